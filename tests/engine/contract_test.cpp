// What the engine promises callers: touches whose focus ends with them, callbacks that die with their
// owner, dispatch that does not shift under a handler, and a modal stack.
#include <Bound.h>
#include <Headless.h>
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

using namespace engine;

namespace {

// Hands back the same object the parent now holds, so callers may drop the result and the box
// stays on the display. Boxes added to a group later lie above earlier ones: where two overlap,
// the later one is offered the touch first, which several tests below rely on.
std::shared_ptr<Rect> box(Group& parent, float x, float y, float w, float h) {
    auto r = parent.add(make<Rect>(w, h));
    r->setPosition(x, y);
    return r;
}

// A press-and-hold control that takes the focus and tells what it heard.
std::shared_ptr<Rect> holder(Runtime& rt, Group& parent, std::vector<std::string>& log,
                             const std::string& name, bool releasesItself) {
    auto r = box(parent, 100, 100, 100, 100);
    // Captures the rect as a raw pointer: a shared_ptr held by the rect's own handler would form a
    // cycle and keep it alive for good. The log and the runtime are captured by reference, so both
    // must outlive any touch sent to the rect.
    r->touch = [&rt, &log, name, releasesItself, raw = r.get()](TouchEvent& e) {
        log.push_back(name + ":" + phaseName(e.phase));
        if (e.phase == Phase::Began) rt.setFocus(raw, e.id);
        // Lets go from inside the handler, while the ending event is still being delivered.
        // Callers switch this on and off to show that the focus ends the same way with and without
        // it.
        if (releasesItself && (e.phase == Phase::Ended || e.phase == Phase::Cancelled))
            rt.setFocus(nullptr, e.id);
        return true;
    };
    return r;
}

} // namespace

// The key never calls setFocus to take the touch; returning true for the began phase is what gives
// it the focus. Both moves leave the key and the second lands on the dimming layer, so a wrongly
// routed event would show up as an "under:" entry or in leftovers.
TEST(TouchFocus, AnObjectThatTakesATouchAtItsStartKeepsItUnlessItLetsGoOrHandsItOver) {
    struct Case {
        const char* what;
        // Null in the "kept" case, hence the check before it is called. The touch id 1 used by the
        // other two is the one injectTouch gives when no id is passed.
        std::function<void(Runtime&, DisplayObject& pager)> onMove; // what the holder does on its first move
        std::vector<std::string> heard;
    };
    std::vector<Case> cases{
        {"kept", nullptr, {"key:began", "key:moved", "key:moved", "key:ended"}},
        {"let go", [](Runtime& rt, DisplayObject&) { rt.setFocus(nullptr, 1); }, {"key:began", "key:moved"}},
        {"handed over",
         [](Runtime& rt, DisplayObject& pager) { rt.setFocus(&pager, 1); },
         {"key:began", "key:moved", "key:cancelled", "pager:moved", "pager:ended"}},
    };
    for (const Case& c : cases) {
        auto rt = makeHeadless();
        std::vector<std::string> heard;
        int leftovers = 0;
        // Counts what no object took. The counter is never zero after the increment, so the
        // listener returns true on each call.
        rt->addTouchListener([&](TouchEvent&) { return bool(++leftovers); });
        auto under = box(rt->sceneLayer(), 400, 640, 800, 1280); // a dimming layer beneath everything
        under->touch = [&](TouchEvent& e) {
            return heard.push_back(std::string("under:") + phaseName(e.phase)), true;
        };
        auto pager = box(rt->sceneLayer(), 700, 100, 10, 10);
        pager->touch = [&](TouchEvent& e) {
            return heard.push_back(std::string("pager:") + phaseName(e.phase)), true;
        };
        auto key = box(rt->sceneLayer(), 100, 100, 50, 50);
        bool first = true;
        key->touch = [&](TouchEvent& e) {
            heard.push_back(std::string("key:") + phaseName(e.phase));
            // The phase is tested first, so the began event does not use up the flag.
            // std::exchange clears it before onMove runs, so a cancel that setFocus sends back
            // into this same handler, or a later move, cannot start onMove again.
            if (e.phase == Phase::Moved && std::exchange(first, false) && c.onMove) c.onMove(*rt, *pager);
            return true;
        };
        rt->injectTouch(Phase::Began, 100, 100);
        rt->injectTouch(Phase::Moved, 100, 20);  // off the key
        rt->injectTouch(Phase::Moved, 400, 900); // over the dimming layer
        rt->injectTouch(Phase::Ended, 400, 900);
        rt->step();
        EXPECT_EQ(heard, c.heard) << c.what;
        EXPECT_EQ(leftovers, 0) << c.what;
        EXPECT_EQ(rt->focusOf(1), nullptr) << c.what;
    }
}

// Crosses both ways a touch can end with a holder that releases the focus itself and one that does
// nothing. In all four cases the runtime must have dropped the focus by the end of that touch, and
// the next tap must go to whatever lies under it.
TEST(TouchFocus, EndsWithItsTouchWhateverTheHolderDid) {
    struct Case {
        const char* what;
        Phase end;
        bool releasesItself;
    };
    for (const Case& c :
         {Case{"ended, released", Phase::Ended, true}, Case{"ended, kept", Phase::Ended, false},
          Case{"cancelled, released", Phase::Cancelled, true},
          Case{"cancelled, kept", Phase::Cancelled, false}}) {
        auto rt = makeHeadless();
        std::vector<std::string> log;
        auto held = holder(*rt, rt->sceneLayer(), log, "held", c.releasesItself);
        auto other = box(rt->sceneLayer(), 400, 400, 100, 100);
        int otherHeard = 0;
        other->touch = [&](TouchEvent&) { return ++otherHeard, true; };
        rt->injectTouch(Phase::Began, 100, 100);
        rt->step();
        EXPECT_EQ(rt->focusOf(1), held.get()) << c.what;
        rt->injectTouch(c.end, 100, 100);
        rt->step();
        EXPECT_EQ(rt->focusOf(1), nullptr) << c.what;
        rt->tapAt(400, 400);
        // Two events make up the tap, its start and its end. A focus left on the held object would
        // draw them away from this one. There is no step in between, so tapAt has delivered both
        // by the time it returns.
        EXPECT_EQ(otherHeard, 2) << c.what;
    }
}

// The item is made with releasesItself on, so on hearing its cancel it calls setFocus(nullptr) for
// the very touch the list is taking. The list must still hear the move and the end, which means a
// release made by the old holder during the handover must not undo the new holder's focus.
TEST(TouchFocus, TakingItFromAnotherObjectSendsThatObjectACancel) {
    auto rt = makeHeadless();
    std::vector<std::string> log;
    auto list = box(rt->sceneLayer(), 100, 100, 300, 300);
    // Added after the list at the same position, so it lies on top and gets the began event
    // although the list covers the same point.
    auto item = holder(*rt, rt->sceneLayer(), log, "item", true);
    list->touch = [&](TouchEvent& e) {
        return log.push_back(std::string("list:") + phaseName(e.phase)), true;
    };
    rt->injectTouch(Phase::Began, 100, 100);
    rt->step();
    rt->setFocus(list.get(), 1); // the list takes the drag over
    rt->injectTouch(Phase::Moved, 100, 160);
    rt->injectTouch(Phase::Ended, 100, 160);
    rt->step();
    EXPECT_EQ(log, (std::vector<std::string>{"item:began", "item:cancelled", "list:moved", "list:ended"}));
    EXPECT_EQ(rt->focusOf(1), nullptr);
}

// The held flag tells a handler whether an event belongs to a touch it has the focus of. The began
// event comes before the focus is given and so is not marked, while the later move and even the
// cancel of touch 1 are.
TEST(TouchFocus, AHolderHearsItsOwnTouchAsHeldAndAStrayFingerAsNot) {
    auto rt = makeHeadless();
    std::vector<std::string> heard;
    auto key = box(rt->sceneLayer(), 100, 100, 100, 100);
    key->touch = [&](TouchEvent& e) {
        heard.push_back(std::to_string(e.id) + ":" + phaseName(e.phase) + (e.held ? ":held" : ""));
        return true;
    };
    auto list = box(rt->sceneLayer(), 600, 600, 100, 100);
    list->touch = [](TouchEvent&) { return true; };
    rt->injectTouch(Phase::Began, 100, 100, 1);
    rt->injectTouch(Phase::Moved, 110, 100, 1);
    rt->injectTouch(Phase::Began, 400, 100, 2); // on nothing: nobody holds it
    // Returning true for a move does not give the focus: touch 2 began on nothing, so it goes to
    // whatever lies beneath it at the time, and its end reaches the key unmarked as well.
    rt->injectTouch(Phase::Moved, 100, 100, 2); // slides onto the key
    rt->step();
    // The cancel reaches the key from here, before touch 2 ends, which is why "1:cancelled:held"
    // stands ahead of "2:ended" in the expected list.
    rt->setFocus(list.get(), 1);
    rt->injectTouch(Phase::Ended, 100, 100, 2);
    rt->step();
    EXPECT_EQ(heard, (std::vector<std::string>{"1:began", "1:moved:held", "2:moved", "1:cancelled:held",
                                               "2:ended"}));
}

// Two touches held by one object and a third held by another show that releaseTouches goes by
// holder. The released touches stay silent until they end: they are not offered to the object
// under them, nor to the runtime listener.
TEST(TouchFocus, ReleasingAnObjectsTouchesLetsGoOfThoseAloneAndNobodyHearsTheirRest) {
    auto rt = makeHeadless();
    std::vector<std::string> heard;
    int leftovers = 0;
    rt->addTouchListener([&](TouchEvent&) { return bool(++leftovers); });
    auto key = box(rt->sceneLayer(), 100, 100, 100, 100);
    key->touch = [&](TouchEvent& e) { return heard.push_back("key:" + std::to_string(e.id)), true; };
    auto other = box(rt->sceneLayer(), 600, 600, 100, 100);
    other->touch = [&](TouchEvent& e) { return heard.push_back("other:" + std::to_string(e.id)), true; };
    EXPECT_FALSE(rt->holdsTouch(*key));
    rt->injectTouch(Phase::Began, 100, 100, 1);
    rt->injectTouch(Phase::Began, 110, 100, 2);
    rt->injectTouch(Phase::Began, 600, 600, 3);
    rt->step();
    EXPECT_TRUE(rt->holdsTouch(*key));
    rt->releaseTouches(*key);
    EXPECT_FALSE(rt->holdsTouch(*key));
    EXPECT_TRUE(rt->holdsTouch(*other));
    // Drops the began entries and whatever the key may have heard during the release, so the final
    // check covers just the moves and ends that follow.
    heard.clear();
    for (int id : {1, 2, 3})
        rt->injectTouch(Phase::Moved, 100, 100, id); // all three over the key now
    for (int id : {1, 2, 3})
        rt->injectTouch(Phase::Ended, 100, 100, id);
    rt->step();
    // Touch 3 is over the key but still goes to its holder, once for the move and once for the
    // end. Touches 1 and 2 are over the key too and add nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"other:3", "other:3"}));
    EXPECT_EQ(leftovers, 0);
    EXPECT_FALSE(rt->holdsTouch(*other)); // ended with its touch
}

// A handler that registers a listener of its own kind must not have it called for the event being
// delivered, or a listener that adds another could keep one delivery going without end. The same
// steps run for keys, frames and text.
TEST(Dispatch, AListenerAddedDuringDeliveryFirstHearsTheNextEvent) {
    struct Case {
        const char* what;
        std::function<void(Runtime&)> send;
        std::function<void(Runtime&, std::function<void()>)> listen;
    };
    std::vector<Case> cases{
        {"key", [](Runtime& rt) { rt.injectKey("a"); },
         [](Runtime& rt, std::function<void()> f) {
             rt.addKeyListener([f](const KeyEvent&) { return f(), false; });
         }},
        {"frame", [](Runtime&) {}, [](Runtime& rt, std::function<void()> f) { rt.addFrameListener(f); }},
        {"text", [](Runtime& rt) { rt.injectText("é"); },
         [](Runtime& rt, std::function<void()> f) {
             rt.addTextListener([f](const TextEvent&) { return f(), false; });
         }},
    };
    for (const Case& c : cases) {
        auto rt = makeHeadless();
        int late = 0;
        bool added = false;
        c.listen(*rt, [&] {
            // The comma puts both the registration and the flag under the if, so one late listener
            // is added however many events arrive. With a second one the expected count of 1 would
            // no longer be tied to a single registration.
            if (!added) c.listen(*rt, [&] { late++; }), added = true;
        });
        c.send(*rt);
        rt->step();
        EXPECT_EQ(late, 0) << c.what;
        c.send(*rt);
        rt->step();
        EXPECT_EQ(late, 1) << c.what;
    }
}

// Removal is a state of the whole subtree, not of the direct child alone. The leaf never leaves
// inner, yet it counts as removed whenever inner is off the display and is live again as soon as
// inner is inserted anywhere live. The local pointers keep the objects in memory meanwhile.
TEST(Removal, ClearingAGroupMarksItsSubtreeAndPuttingItBackRevivesIt) {
    auto rt = makeHeadless();
    auto outer = rt->sceneLayer().add(make<Group>());
    auto inner = outer->add(make<Group>());
    auto leaf = inner->add(make<Rect>(10, 10));
    outer->clear();
    EXPECT_TRUE(inner->isRemoved());
    EXPECT_TRUE(leaf->isRemoved());
    outer->insert(inner);
    EXPECT_FALSE(inner->isRemoved());
    EXPECT_FALSE(leaf->isRemoved());
    inner->removeFromParent();
    EXPECT_TRUE(leaf->isRemoved());
    rt->sceneLayer().insert(inner);
    EXPECT_FALSE(leaf->isRemoved());
}

// Starts a callback bound to an owner that bumps ran whenever it runs.
struct Bound {
    const char* what;
    // The owner decides how long the callback may run; target is the object that the touch handler
    // and the tween act on, and the other kinds ignore it. Keeping the two apart lets a test end
    // the owner while the target stays on the display.
    std::function<void(Runtime&, ScriptedHttp&, const Owner&, const ObjectPtr& target, int&)> start;
};

// Both tests that go through this list also have a "kept" case, in which the callback must run at
// least once during pokeEveryListener. A new kind therefore needs its event sent there, or must
// come due within the 500 ms it advances.
std::vector<Bound> everyBoundKind() {
    return {
        {"timer", [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&,
                     int& ran) { rt.timers().after(o, 50, [&ran] { ran++; }); }},
        {"frame listener", [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&,
                              int& ran) { rt.addFrameListener(o, [&ran] { ran++; }); }},
        {"key listener",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             rt.addKeyListener(o, [&ran](const KeyEvent&) { return bool(++ran); });
         }},
        {"first key listener",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             rt.addFirstKeyListener(o, [&ran](const KeyEvent&) { return bool(++ran); });
         }},
        {"touch listener",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             rt.addTouchListener(o, [&ran](TouchEvent&) { return bool(++ran); });
         }},
        {"tap listener",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             rt.addTapListener(o, [&ran](const TapEvent&) { return bool(++ran); });
         }},
        {"wheel listener",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             rt.addWheelListener(o, [&ran](const WheelEvent&) { return bool(++ran); });
         }},
        {"text listener",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             rt.addTextListener(o, [&ran](const TextEvent&) { return bool(++ran); });
         }},
        {"system listener", [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&,
                               int& ran) { rt.addSystemListener(o, [&ran](const SystemEvent&) { ran++; }); }},
        {"http completion",
         [](Runtime& rt, ScriptedHttp& http, const Owner& o, const ObjectPtr&, int& ran) {
             // A delay of 2 puts the answer on the third poll, so the request is still under way
             // when the owner ends after a single step. The answer is given for a URL prefix,
             // which is how it serves the request for /x.
             http.answer("http://127.0.0.1/", {.delayFrames = 2});
             rt.http().get(o, "http://127.0.0.1/x", 1000, [&ran](const HttpResponse&) { ran++; });
         }},
        {"plain callback bound to it",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             // Heard through a listener that has no owner, as a widget holds its callback.
             rt.addFrameListener(bound(o, [&ran] { ran++; }));
         }},
        {"object touch handler, bound",
         [](Runtime&, ScriptedHttp&, const Owner& o, const ObjectPtr& target, int& ran) {
             target->setPosition(700, 1200); // where pokeEveryListener taps
             // With a removed owner that is also the target, the tap would miss anyway. The
             // telling cases are a target put back, or one whose owner is a separate Lifetime:
             // there the object is on the display and just the binding keeps the handler from
             // running.
             target->touch = bound(o, [&ran](TouchEvent&) { return bool(++ran); });
         }},
        {"tween completion, bound",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr& target, int& ran) {
             // Ends well inside the 500 ms of pokeEveryListener. When the owner is a separate
             // Lifetime, the target is still live and the tween runs on to its end, so it is the
             // completion alone that has to be dropped.
             rt.tweens().to(target, {.y = 1.f},
                            {.time = 100, .onComplete = bound(o, [&ran](DisplayObject&) { ran++; })});
         }},
        {"audio notice",
         [](Runtime& rt, ScriptedHttp&, const Owner& o, const ObjectPtr&, int& ran) {
             auto sound = rt.mixer().load("audio/click.mp3", false);
             rt.mixer().play(o, sound, 0, 0, [&ran](int, bool) { ran++; });
         }},
    };
}

// Every kind of input once, on a spot no object takes, so each listener kind has its event.
void pokeEveryListener(Runtime& rt) {
    rt.injectKey("a");
    rt.injectText("a");
    rt.injectWheel(700, 1200, 10);
    rt.injectSystem(SystemEventType::ApplicationResume);
    // Serves the touch listeners and the tap listener at once. It reaches them because the spot is
    // empty, except when the bound touch handler has moved its target here to catch it.
    rt.tapAt(700, 1200);
    // Lets time pass for the kinds that wait on no input: the 50 ms timer, the frame listeners,
    // the delayed answer, the 100 ms tween and the sound.
    rt.advance(500);
}

struct LiveRun {
    std::unique_ptr<Runtime> rt = makeHeadless();
    // Borrowed: the runtime owns the client after setHttp, so the pointer is good for as long as
    // rt is. It is read from h before the move, which leaves h null.
    ScriptedHttp* http = nullptr;
    LiveRun() {
        auto h = std::make_unique<ScriptedHttp>();
        http = h.get();
        rt->setHttp(std::move(h));
    }
};

// Runs each kind of callback against each way an owner's life can end. The test keeps its own
// pointers to parent and part, so the part is still in memory after its removal: what silences the
// callbacks is the end of its life on the display, not its destruction.
TEST(Owners, CallbacksOfAnOwnerWhoseLifeEndedNeverRun) {
    struct Ending {
        const char* how;
        std::function<void(Group& parent, const ObjectPtr& part)> end; // null: the owner lives on
    };
    std::vector<Ending> endings{
        {"kept", nullptr},
        {"its parent removed from the display",
         [](Group& parent, const ObjectPtr&) { parent.removeFromParent(); }},
        {"removed from its parent", [](Group& parent, const ObjectPtr& part) { parent.remove(part.get()); }},
        {"its parent cleared", [](Group& parent, const ObjectPtr&) { parent.clear(); }},
        {"removed and put back before its callbacks were due",
         [](Group& parent, const ObjectPtr& part) {
             // The part is live again when the input arrives, so a check of its present state
             // would let the old callbacks through. They have to be tied to the life it had when
             // they were bound.
             part->removeFromParent();
             parent.insert(part);
         }},
    };
    for (const Bound& kind : everyBoundKind()) {
        for (const Ending& ending : endings) {
            LiveRun run;
            auto parent = run.rt->sceneLayer().add(make<Group>());
            auto part = parent->add(make<Rect>(1, 1));
            int ran = 0;
            // The part is both owner and target here, and turns into an Owner at the call.
            kind.start(*run.rt, *run.http, part, part, ran);
            run.rt->step();
            // Some kinds, such as the frame listener, have already run in the first step.
            // Comparing with this count instead of zero shows that nothing ran after the ending.
            int before = ran;
            if (ending.end) ending.end(*parent, part);
            pokeEveryListener(*run.rt);
            if (ending.end)
                EXPECT_EQ(ran, before) << kind.what << ", owner " << ending.how;
            else
                EXPECT_GT(ran, before) << kind.what << ", owner " << ending.how;
        }
    }
}

// An Owner made from a part that is off the display is gone from the start, but one made after the
// part is put back belongs to the new life. The 50 ms timer then fires once within the 100 ms,
// although the part changed groups in between.
TEST(Owners, AnObjectPutBackHasANewLifeThatCallbacksBoundAfterwardsReach) {
    LiveRun run;
    auto parent = run.rt->sceneLayer().add(make<Group>());
    auto part = parent->add(make<Rect>(1, 1));
    part->removeFromParent();
    EXPECT_TRUE(Owner(part).isGone());
    parent->insert(part);
    EXPECT_FALSE(part->isRemoved());
    int ran = 0;
    run.rt->timers().after(part, 50, [&ran] { ran++; });
    // Moving a live object to another group keeps its life: nothing was removed.
    auto other = run.rt->sceneLayer().add(make<Group>());
    other->insert(part);
    run.rt->advance(100);
    EXPECT_EQ(ran, 1);
}

// The same kinds as for display objects, now owned by a plain Lifetime. The target stays on the
// display throughout, so nothing but the lifetime can stop a callback. Renewing counts as an
// ending for whatever was bound before it.
TEST(Owners, AnyClassHoldingALifetimeOwnsCallbacksThatEndWithIt) {
    struct Ending {
        const char* how;
        std::function<void(std::optional<Lifetime>&)> end;
    };
    std::vector<Ending> endings{
        {"kept", nullptr},
        {"ended", [](std::optional<Lifetime>& life) { life->end(); }},
        {"renewed", [](std::optional<Lifetime>& life) { life->renew(); }},
        {"its holder gone", [](std::optional<Lifetime>& life) { life.reset(); }},
    };
    for (const Bound& kind : everyBoundKind()) {
        for (const Ending& ending : endings) {
            LiveRun run;
            auto target = run.rt->sceneLayer().add(make<Rect>(1, 1));
            // Held in an optional so that reset can destroy it in place, as happens when the
            // object holding a Lifetime goes away.
            std::optional<Lifetime> life{std::in_place};
            int ran = 0;
            kind.start(*run.rt, *run.http, *life, target, ran);
            run.rt->step();
            int before = ran;
            if (ending.end) ending.end(life);
            pokeEveryListener(*run.rt);
            if (ending.end)
                EXPECT_EQ(ran, before) << kind.what << ", lifetime " << ending.how;
            else
                EXPECT_GT(ran, before) << kind.what << ", lifetime " << ending.how;
        }
    }
}

// A part that answers bound member calls: how it was called and what it gives back.
struct Part : Rect {
    Part() : Rect(1, 1) {}
    std::string heard;
    int pressed(const std::string& name, int times) {
        heard += name;
        // Gives a result other than 0 for the counts used below, so a call that got through (2
        // gives 3, 4 gives 5) cannot be mistaken for a dropped one, which gives 0.
        return times + 1;
    }
    bool touched(TouchEvent& e) {
        heard += phaseName(e.phase);
        return true;
    }
};

// A bound member call has to return something even when its object's life is over: a
// value-initialized result, 0 for the int and false for the bool. The member itself must not run,
// which the empty heard string proves.
TEST(Owners, ABoundMemberCallReachesItsObjectUntilItsLifeEndsThenGivesTheDefault) {
    struct Ending {
        const char* how;
        std::function<void(Group& parent, const std::shared_ptr<Part>& part)> end;
    };
    const std::vector<Ending> endings{
        {"kept", nullptr},
        {"removed", [](Group&, const std::shared_ptr<Part>& part) { part->removeFromParent(); }},
        {"its parent cleared", [](Group& parent, const std::shared_ptr<Part>&) { parent.clear(); }},
        {"removed and put back",
         [](Group& parent, const std::shared_ptr<Part>& part) {
             part->removeFromParent();
             parent.insert(part);
         }},
    };
    for (const Ending& ending : endings) {
        auto rt = makeHeadless();
        auto parent = rt->sceneLayer().add(make<Group>());
        auto part = parent->add(make<Part>());
        std::function<int(const std::string&, int)> press = bound(part, &Part::pressed);
        TouchHandler touch = bound(part, &Part::touched);
        // Bound again after the ending: a new life reaches a callback bound to it.
        if (ending.end) ending.end(*parent, part);
        TouchEvent e;
        e.phase = Phase::Ended;
        int pressedResult = press("ok", 2);
        bool touchedResult = touch(e);
        if (ending.end) {
            EXPECT_EQ(pressedResult, 0) << ending.how;
            EXPECT_FALSE(touchedResult) << ending.how;
            EXPECT_EQ(part->heard, "") << ending.how;
        } else {
            EXPECT_EQ(pressedResult, 3);
            EXPECT_TRUE(touchedResult);
            EXPECT_EQ(part->heard, "okended");
        }
        // True for the kept part and for the one put back. Binding anew reaches the present life,
        // while the earlier press stays dead for the part that was removed in between.
        if (!part->isRemoved()) {
            std::function<int(const std::string&, int)> again = bound(part, &Part::pressed);
            EXPECT_EQ(again("new", 4), 5) << ending.how;
        }
    }
}

// A bound call keeps no claim on its object between calls but holds it during one. Without that
// hold, a handler that removes its own object would go on running with the object already
// destroyed.
TEST(Owners, ABoundCallHoldsItsObjectThroughACallThatRemovesIt) {
    auto rt = makeHeadless();
    auto part = rt->sceneLayer().add(make<Part>());
    std::weak_ptr<Part> watch = part;
    bool aliveAfterRemoval = false;
    std::function<void()> closeItself = bound(part, [&] {
        rt->sceneLayer().remove(watch.lock().get()); // the layer held the last reference
        aliveAfterRemoval = !watch.expired();
    });
    // Leaves the layer as the sole owner. If the binding kept a strong reference of its own, the
    // object would survive the removal and the expired check after the call would fail.
    part.reset();
    closeItself();
    EXPECT_TRUE(aliveAfterRemoval);
    EXPECT_TRUE(watch.expired());
    closeItself(); // dropped: its object is gone
}

// A dropped touch handler returns false, which reads as "not taken", so the touch falls through to
// the box below. If it returned true, an object with a dead owner would go on blocking what it
// covers.
TEST(Owners, ABoundHandlerWhoseOwnerIsGoneLetsTheTouchGoOnBeneath) {
    auto rt = makeHeadless();
    bool beneath = false;
    auto below = box(rt->sceneLayer(), 100, 100, 100, 100);
    below->touch = [&](TouchEvent&) { return beneath = true; };
    auto above = box(rt->sceneLayer(), 100, 100, 100, 100);
    std::optional<Lifetime> life{std::in_place};
    above->touch = bound(*life, [](TouchEvent&) { return true; });
    rt->tapAt(100, 100);
    EXPECT_FALSE(beneath);
    life.reset();
    rt->tapAt(100, 100);
    EXPECT_TRUE(beneath);
}

// The completion is not bound to any owner here, so it is the tween itself that ends with its
// target's life. With 500 ms given to a 200 ms tween, one that had merely paused or gone on after
// the part was put back would have reached 100.
TEST(Owners, ATweenEndsWithoutItsCompletionOnceItsTargetIsRemovedEvenIfPutBack) {
    for (bool putBack : {false, true}) {
        LiveRun run;
        auto parent = run.rt->sceneLayer().add(make<Group>());
        auto part = parent->add(make<Rect>(1, 1));
        bool completed = false;
        run.rt->tweens().to(part, {.x = 100.f},
                            {.time = 200, .onComplete = [&](DisplayObject&) { completed = true; }});
        run.rt->step();
        part->removeFromParent();
        if (putBack) parent->insert(part);
        run.rt->advance(500);
        EXPECT_FALSE(completed) << putBack;
        EXPECT_LT(part->x, 100.f) << putBack;
    }
}

TEST(Owners, ASpriteHandlerMayClearItselfAndStillUseWhatItCaptured) {
    auto rt = makeHeadless();
    auto sheet = ImageSheet::grid(nullptr, 10, 10, 4);
    auto sprite =
        rt->sceneLayer().add(make<Sprite>(*rt, sheet, std::vector<SpriteSequence>{{"run", {1, 2}, 0, 1}}));
    auto heard = std::make_shared<std::vector<std::string>>();
    // The 64 characters are too long for the string's inline storage in the common libraries, so
    // the text sits on the heap. A closure destroyed while running would then leave freed memory
    // to be read, not a copy that still looks right.
    sprite->onSprite = [heard, captured = std::string(64, 'x')](SpriteEvent& e) {
        e.target->onSprite = nullptr; // ends this closure's own std::function
        heard->push_back(captured);   // the copy being run still holds what it captured
    };
    sprite->play();
    rt->run(5);
    // One entry also shows that clearing the handler took effect: no later sprite event reached
    // it.
    ASSERT_EQ(heard->size(), 1u);
    EXPECT_EQ(heard->front(), std::string(64, 'x'));
}

// Both answers fall due in the same poll, and the first completion cancels the second. A client
// that gathers its finished requests before calling them must look again before each call, or the
// cancelled one would still run.
TEST(Http, ACancelFromAnotherCompletionInTheSamePollIsHonoured) {
    auto rt = makeHeadless();
    auto http = std::make_unique<ScriptedHttp>();
    http->answer("http://127.0.0.1/", {.status = 200, .body = "ok"});
    ScriptedHttp& scripted = *http;
    rt->setHttp(std::move(http));
    int second = 0, first = 0;
    int secondId = 0;
    rt->http().get("http://127.0.0.1/a", 1000, [&](const HttpResponse&) {
        first++;
        // Read when the completion runs, not when the lambda is made. By then the second get has
        // filled in secondId, since the client answers during a poll and not inside get.
        rt->http().cancel(secondId);
    });
    secondId = rt->http().get("http://127.0.0.1/b", 1000, [&](const HttpResponse&) { second++; });
    rt->step();
    rt->run(5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(scripted.active(), 0u);
}

TEST(Http, TheCurlClientHonoursACancelInsideOneBatchToo) {
    // Two requests to a port nobody listens on fail in the same poll.
    auto rt = makeHeadless();
    int ran = 0, secondId = 0;
    rt->http().get("http://127.0.0.1:9/", 2000, [&](const HttpResponse&) {
        ran++;
        rt->http().cancel(secondId);
    });
    secondId = rt->http().get("http://127.0.0.1:9/", 2000, [&](const HttpResponse&) { ran++; });
    // Real sockets take an unknown number of frames to fail, so it steps until no request is
    // active, with 200 steps as the limit. The five frames after it give a wrongly kept completion
    // the time to show.
    for (int i = 0; i < 200 && rt->http().active() > 0; ++i)
        rt->step();
    rt->run(5);
    EXPECT_EQ(ran, 1);
}

TEST(ScriptedHttp, AnswersFailsDelaysAndHangsAsScripted) {
    struct Case {
        const char* url;
        int frames; // polls until the answer
        bool isError;
        int status;
    };
    auto http = std::make_unique<ScriptedHttp>();
    http->answer("http://s/", {.status = 200, .body = "top"});
    http->answer("http://s/late", {.status = 503, .delayFrames = 3});
    http->answer("http://s/down", {.fails = true});
    http->answer("http://s/hang", {.neverAnswers = true});
    for (const Case& c : {Case{"http://s/x", 1, false, 200}, Case{"http://s/late", 4, false, 503},
                          Case{"http://s/down", 1, true, 0}, Case{"http://other/", 1, true, 0}}) {
        std::optional<HttpResponse> got;
        http->get(c.url, 1000, [&](const HttpResponse& r) { got = r; });
        // Polls one time fewer than the answer needs. A delay of 3 answers on the fourth poll, so
        // three polls must leave got empty. With frames at 1 the loop does nothing, and the check
        // after it shows that get does not answer on the spot.
        for (int i = 1; i < c.frames; ++i)
            http->poll();
        EXPECT_FALSE(got) << c.url;
        http->poll();
        ASSERT_TRUE(got) << c.url;
        EXPECT_EQ(got->isError, c.isError) << c.url;
        EXPECT_EQ(got->status, c.status) << c.url;
    }
    bool hung = false;
    int id = http->get("http://s/hang", 1000, [&](const HttpResponse&) { hung = true; });
    for (int i = 0; i < 100; ++i)
        http->poll();
    EXPECT_FALSE(hung);
    EXPECT_EQ(http->active(), 1u);
    // Takes effect at once: the active count is back to 0 without another poll.
    http->cancel(id);
    EXPECT_EQ(http->active(), 0u);
}

TEST(ModalStack, PushingALayerCancelsThePressBeneathAndTheFlagFollowsTheStack) {
    auto rt = makeHeadless();
    std::vector<bool> changes;
    rt->onModalChange = [&](bool any) { changes.push_back(any); };
    std::vector<std::string> log;
    auto button = holder(*rt, rt->sceneLayer(), log, "button", true);
    rt->injectTouch(Phase::Began, 100, 100);
    rt->step();
    auto outer = rt->overlay().add(make<Group>());
    auto inner = rt->overlay().add(make<Group>());
    rt->pushModal(outer);
    // No step comes between the push and this check, so the cancel is delivered inside pushModal
    // itself.
    EXPECT_EQ(log, (std::vector<std::string>{"button:began", "button:cancelled"}));
    rt->pushModal(inner);
    rt->popModal(inner.get());
    EXPECT_TRUE(rt->hasModal());
    rt->popModal(outer.get());
    EXPECT_FALSE(rt->hasModal());
    rt->pushModal(outer);
    outer->removeFromParent(); // a layer taken off the screen leaves the stack too
    rt->step();
    EXPECT_FALSE(rt->hasModal());
    rt->pushModal(outer);
    rt->pushModal(inner);
    rt->clearModals(); // what a new scene does with the dialogs of the one before
    EXPECT_FALSE(rt->hasModal());
    rt->clearModals();
    // The callback tells of changes between none and some, not of each push and pop. Pushing inner
    // over outer, popping it again and clearing an empty stack therefore add nothing, and each
    // true is followed by the false of the pop, the removal or the clear.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false, true, false}));
}

// The box takes its tap by returning true, so the runtime listener hears nothing of it. The second
// tap lands on empty space and is the one counted.
TEST(RuntimeListeners, TapsNoObjectTakesReachTheRuntime) {
    auto rt = makeHeadless();
    auto taker = box(rt->sceneLayer(), 100, 100, 100, 100);
    taker->tap = [](TapEvent&) { return true; };
    int leftovers = 0;
    rt->addTapListener([&](const TapEvent&) { return ++leftovers, true; });
    rt->tapAt(100, 100);
    EXPECT_EQ(leftovers, 0);
    rt->tapAt(500, 500);
    EXPECT_EQ(leftovers, 1);
}

TEST(TextInput, RecordedTextReplaysOnItsFrame) {
    std::string dir = makeTempDir("text");
    std::string file = dir + "/rec.jsonl";
    std::vector<std::string> heard;
    {
        RuntimeOptions o;
        o.headless = true;
        o.render = false;
        o.documentsDir = dir;
        o.recordPath = file;
        // Lives in its own block so that the recording runtime is destroyed before the file is
        // read back and replayed.
        Runtime rt(o);
        rt.startTextInput();
        rt.addTextListener([&](const TextEvent& e) { return heard.push_back(e.text), true; });
        rt.run(3);
        // Injected after three frames, so it belongs to the next one: the recorded line says frame
        // 4, and the replay must deliver it on frame 4 as well.
        rt.injectText("é");
        rt.run(2);
    }
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, R"({"frame":4,"type":"text","text":"é"})");
    RuntimeOptions o;
    o.headless = true;
    o.render = false;
    o.documentsDir = dir;
    o.replayPath = file;
    Runtime rt(o);
    int64_t frame = 0;
    rt.addTextListener(
        [&](const TextEvent& e) { return heard.push_back(e.text), frame = rt.frameNumber(), true; });
    rt.run(6);
    // One entry from the live run and one from the replay, as both listeners write to the same
    // list.
    EXPECT_EQ(heard, (std::vector<std::string>{"é", "é"}));
    EXPECT_EQ(frame, 4);
}

// The clock counts in seconds and moves by frames, not by real time. 50 frames at 50 fps add
// exactly 1, and 30 frames at the default rate of 60 add 0.5 to the given start of 1000.
TEST(WallClock, HeadlessStartsWhereToldAndRunsWithTheFrames) {
    auto rt = makeHeadless({.fps = 50});
    EXPECT_DOUBLE_EQ(rt->wallClock(), static_cast<double>(kDefaultClockStart));
    rt->run(50);
    EXPECT_DOUBLE_EQ(rt->wallClock(), static_cast<double>(kDefaultClockStart) + 1);
    RuntimeOptions o;
    o.headless = true;
    o.render = false;
    o.documentsDir = makeTempDir("clock");
    o.clockStart = 1000;
    Runtime set(o);
    set.run(30);
    EXPECT_DOUBLE_EQ(set.wallClock(), 1000.5);
}

TEST(Timers, AShortRepeatingTimerFiresAsOftenAsItsPeriodFits) {
    struct Case {
        int fps;
        double period;
        int frames;
        int fired;
    };
    // Six frames at 60 fps last 100 ms, which holds ten periods of 10 ms but two of 40 ms. A
    // single frame of about 16.7 ms holds three of 5 ms. So a timer may fire several times in a
    // frame, and the time left over has to carry into the next: one fire per frame would give 6,
    // not 10.
    for (const Case& c : {Case{60, 10, 6, 10}, Case{30, 10, 3, 10}, Case{60, 40, 6, 2}, Case{60, 5, 1, 3}}) {
        auto rt = makeHeadless({.fps = c.fps});
        int fired = 0;
        // The final 0 sets no limit on the repeats.
        rt->timers().after(
            c.period, [&] { fired++; }, 0);
        rt->run(c.frames);
        EXPECT_EQ(fired, c.fired) << c.fps << " fps, " << c.period << " ms";
    }
}

TEST(Sprites, AdvanceInTheOrderTheyWereMade) {
    auto rt = makeHeadless();
    auto sheet = ImageSheet::grid(nullptr, 10, 10, 4);
    std::vector<int> order;
    std::vector<std::shared_ptr<Sprite>> sprites;
    for (int i = 0; i < 6; ++i) {
        auto s = rt->sceneLayer().add(
            make<Sprite>(*rt, sheet, std::vector<SpriteSequence>{{"a", {1, 2, 3, 4}, 0, 0}}));
        s->onSprite = [&order, i](SpriteEvent& e) {
            if (e.phase == SpritePhase::Next) order.push_back(i);
        };
        s->play();
        sprites.push_back(s);
    }
    rt->run(2);
    // An ASSERT, not an EXPECT, because it has to end the test before the loop below indexes
    // entries that may not exist.
    ASSERT_GE(order.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

// Heard once, with the first frame already drawn, whether frames are drawn or not.
TEST(FirstFrame, IsHeardOnceAfterTheFirstFrameWasDrawn) {
    for (bool render : {true, false}) {
        auto rt = makeHeadless({.render = render, .width = 40, .height = 40});
        auto r = box(rt->stage(), kContentWidth / 2, kContentHeight / 2, kContentWidth, kContentHeight);
        r->fill = {1, 0, 0, 1};
        std::vector<int64_t> heard;
        uint32_t middle = 0;
        rt->onFirstFrame = [&] {
            heard.push_back(rt->frameNumber());
            // Without rendering there are no pixels and middle stays 0, so the index is guarded.
            // In the 40 by 40 frame the pixel at row 20, column 20 is entry 820.
            if (auto px = rt->framePixels(); !px.empty()) middle = px[20 * 40 + 20];
        };
        rt->run(3);
        EXPECT_EQ(heard, std::vector<int64_t>{1}) << "render " << render;
        if (render) {
            // Opaque red with alpha in the top byte, matching the fill of the box. It proves that
            // the frame was drawn before the callback ran.
            EXPECT_EQ(middle, 0xFFFF0000u);
        }
    }
}
