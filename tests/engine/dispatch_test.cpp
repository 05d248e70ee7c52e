// Touch dispatch: what a finger reaches, in what order, and what survives changes mid-dispatch.
#include <Headless.h>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// Adds a rectangle whose anchor, left at its default, sits at (x, y). The parent holds a reference
// too, so a caller may drop the returned one and the object stays on the stage.
std::shared_ptr<Rect> box(Group& parent, float x, float y, float w, float h) {
    auto r = parent.add(make<Rect>(w, h));
    r->setPosition(x, y);
    return r;
}

struct DispatchTest : ::testing::Test {
    std::unique_ptr<Runtime> rt = makeHeadless();
    // Initialised from rt, so it has to stay declared below it: members are set up in declaration
    // order.
    Group& stage = rt->sceneLayer();
    std::vector<std::string> log;
    // Makes a handler that logs "name:phase" and returns the given result, true meaning the touch
    // is taken. Name and result are copied into the handler, since it runs long after this call
    // has returned.
    TouchHandler logger(const std::string& name, bool result) {
        return [this, name, result](TouchEvent& e) {
            log.push_back(name + ":" + phaseName(e.phase));
            return result;
        };
    }
};

} // namespace

TEST_F(DispatchTest, TopMostHandlerStopsTheEventWhenItReturnsTrue) {
    auto below = box(stage, 100, 100, 100, 100);
    // Added later at the same point, so it lies on top of the larger box and is asked first.
    auto above = box(stage, 100, 100, 50, 50);
    below->touch = logger("below", true);
    above->touch = logger("above", true);
    rt->injectTouch(Phase::Began, 100, 100);
    rt->step();
    EXPECT_EQ(log, (std::vector<std::string>{"above:began"}));
}

TEST_F(DispatchTest, UnhandledEventFallsThroughToObjectsBelowThenRuntimeListeners) {
    auto below = box(stage, 100, 100, 100, 100);
    auto above = box(stage, 100, 100, 50, 50);
    below->touch = logger("below", false);
    above->touch = logger("above", false);
    rt->addTouchListener(logger("runtime", true));
    rt->injectTouch(Phase::Began, 100, 100);
    rt->step();
    EXPECT_EQ(log, (std::vector<std::string>{"above:began", "below:began", "runtime:began"}));
}

TEST_F(DispatchTest, TransparentAndInvisibleObjectsTakeTouchesOnlyWhenHitTestable) {
    struct Case {
        float alpha;
        bool visible;
        bool hitTestable;
        bool reached;
    };
    // The last row sets the boundary: an alpha of 0.01 still takes touches without the flag, while
    // an alpha of exactly 0 needs it.
    for (const Case& c :
         {Case{0.f, true, false, false}, Case{0.f, true, true, true}, Case{1.f, false, false, false},
          Case{1.f, false, true, true}, Case{0.01f, true, false, true}}) {
        auto r = box(stage, 300, 300, 80, 80);
        r->alpha = c.alpha;
        r->isVisible = c.visible;
        r->takesTouchesWhenHidden = c.hitTestable;
        bool reached = false;
        // The assignment is also the return value, so the handler notes the touch and takes it in
        // one go.
        r->touch = [&](TouchEvent&) { return reached = true; };
        rt->injectTouch(Phase::Began, 300, 300);
        // Lifts the finger again, so the next case begins with a fresh press.
        rt->injectTouch(Phase::Ended, 300, 300);
        rt->step();
        EXPECT_EQ(reached, c.reached)
            << "alpha " << c.alpha << " visible " << c.visible << " hit " << c.hitTestable;
        // Without this the boxes would pile up on one spot, and an older one, whose handler refers
        // to a flag of a finished loop round, could be reached.
        r->removeFromParent();
    }
}

TEST_F(DispatchTest, FocusSendsLaterPhasesOfThatTouchAloneToTheOwner) {
    auto button = box(stage, 100, 100, 50, 50);
    auto other = box(stage, 400, 400, 50, 50);
    other->touch = logger("other", true);
    // The button captures the finger at its press and gives it back at its release, each time for
    // e.id alone. The id goes into the log to show that finger 2 is never heard here.
    button->touch = [&](TouchEvent& e) {
        log.push_back(std::string("button:") + phaseName(e.phase) + ":" + std::to_string(e.id));
        if (e.phase == Phase::Began) rt->setFocus(button.get(), e.id);
        if (e.phase == Phase::Ended) rt->setFocus(nullptr, e.id);
        return true;
    };
    rt->injectTouch(Phase::Began, 100, 100, 1);
    rt->injectTouch(Phase::Began, 400, 400, 2); // a second finger elsewhere is not captured
    rt->injectTouch(Phase::Moved, 400, 400, 1); // finger 1 moved over the other object
    rt->injectTouch(Phase::Ended, 400, 400, 1);
    rt->injectTouch(Phase::Ended, 400, 400, 2);
    rt->step();
    // Both "other" entries come from finger 2. Finger 1 moved and ended on that same spot, yet
    // those phases went to the button that holds its focus.
    EXPECT_EQ(log, (std::vector<std::string>{"button:began:1", "other:began", "button:moved:1",
                                             "button:ended:1", "other:ended"}));
}

TEST_F(DispatchTest, ObjectRemovedByAnEarlierHandlerIsNotCalled) {
    auto below = box(stage, 100, 100, 100, 100);
    auto above = box(stage, 100, 100, 50, 50);
    below->touch = logger("below", true);
    above->touch = [&](TouchEvent&) {
        // Returning false lets the touch fall through, so it is the removal, not a taken event,
        // that must keep the lower handler quiet.
        below->removeFromParent();
        log.push_back("above");
        return false;
    };
    rt->injectTouch(Phase::Began, 100, 100);
    rt->step();
    EXPECT_EQ(log, (std::vector<std::string>{"above"}));
}

TEST_F(DispatchTest, HandlerMayRemoveItsOwnObject) {
    auto self = box(stage, 100, 100, 50, 50);
    std::weak_ptr<Rect> watch = self;
    self->touch = [&](TouchEvent& e) {
        // Reached through the event because self is already null when the handler runs. The object
        // has to outlive this call although its parent lets go of it here.
        e.target->removeFromParent();
        return true;
    };
    // Leaves the parent with the last lasting reference, so watch expires only if dispatch keeps
    // none once the step is over.
    self.reset();
    rt->injectTouch(Phase::Began, 100, 100);
    rt->step();
    EXPECT_TRUE(watch.expired());
}

TEST(Dispatch, TapIsAPressAndReleaseCloseTogether) {
    auto rt = makeHeadless({.fps = 50}); // 20 ms frames: the hold times below are exact
    auto r = box(rt->sceneLayer(), 200, 200, 200, 200);
    int taps = 0;
    // Counts the tap and returns true, since the count is above 0 after the increment.
    r->tap = [&](TapEvent&) { return ++taps > 0; };
    struct Case {
        float release; // where the finger lets go, along one axis, pressed at 200
        double holdMs; // from the press's frame to the release's
        int taps;
    };
    // At most 10 units away along either axis and at most 500 ms.
    const Case cases[] = {{205, 60, 1}, {210, 60, 1},  {211, 60, 0},  {190, 60, 1},  {189, 60, 0},
                          {260, 60, 0}, {200, 500, 1}, {200, 520, 0}, {200, 2000, 0}};
    // The box is 200 units wide, so a release at 260 is still on it: distance turns that case
    // down, not leaving the object.
    for (const Case& c : cases) {
        for (bool alongY : {false, true}) {
            taps = 0;
            rt->injectTouch(Phase::Began, 200, 200);
            rt->step();
            // For a hold of 500 ms this advances 480 ms, 24 frames, and the step with the release
            // is the 25th; 520 ms is one frame too many.
            rt->advance(c.holdMs - 20); // the release's own frame is the last 20 ms
            rt->injectTouch(Phase::Ended, alongY ? 200 : c.release, alongY ? c.release : 200);
            rt->step();
            EXPECT_EQ(taps, c.taps) << (alongY ? "y " : "x ") << c.release << " after " << c.holdMs << " ms";
        }
    }
}

TEST_F(DispatchTest, ScaledAndAnchoredObjectsAreHitWhereTheyAreDrawn) {
    auto group = stage.add(make<Group>());
    // The group's scale applies to its child: 100 units become 200 across and 50 down. The point
    // (110, 160) would be a hit if yScale were ignored, and (310, 120) lies just past the right
    // edge.
    group->setPosition(100, 100);
    group->xScale = 2;
    group->yScale = 0.5f;
    auto r = group->add(make<Rect>(100, 100));
    r->anchorX = r->anchorY = 0;
    bool hit = false;
    r->touch = [&](TouchEvent&) { return hit = true; };
    // Drawn from (100, 100) to (300, 150).
    for (auto [x, y, expected] :
         {std::tuple{290.f, 140.f, true}, {110.f, 160.f, false}, {310.f, 120.f, false}}) {
        hit = false;
        rt->injectTouch(Phase::Began, x, y);
        rt->step();
        EXPECT_EQ(hit, expected) << x << "," << y;
    }
}

TEST_F(DispatchTest, FirstKeyListenersHearKeysBeforeOlderOnesAndMayTakeThem) {
    std::vector<std::string> heard;
    // Builds a listener that notes every key it hears but takes "back" alone, and that only when
    // told to, so the "a" key travels through all three.
    auto listener = [&heard](const std::string& name, bool takes) {
        return [&heard, name, takes](const KeyEvent& e) {
            heard.push_back(name + ":" + e.keyName);
            return takes && e.keyName == "back";
        };
    };
    rt->addKeyListener(listener("old", false));
    // Added after "old" and still heard before it; the handle is kept for the removal below.
    auto first = rt->addFirstKeyListener(listener("first", true));
    rt->addKeyListener(listener("young", false));
    rt->injectKey("a");
    rt->injectKey("back");
    rt->step();
    // With the taker gone, the second "back" reaches the two ordinary listeners, in the order they
    // were added.
    rt->removeListener(first);
    rt->injectKey("back");
    rt->step();
    EXPECT_EQ(heard, (std::vector<std::string>{"first:a", "old:a", "young:a", "first:back", "old:back",
                                               "young:back"}));
}
