/*
 * Drives the push button, its press look and the scroll view through a headless runtime. Touches
 * and wheel turns are injected, a step delivers them, and the widget's state is then checked. Two
 * fixtures rebuild their scene for each test, so counters and scroll offsets start at zero there;
 * the other tests set up what they need themselves. Button and scroll view follow the same focus
 * rule: a touch that begins on the widget stays with it when the finger slides off, and the newest
 * such finger replaces an older one. Coordinates are content units, with y growing downwards.
 */
#include <Headless.h>
#include <Widgets.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Phase;

// A button in the middle of the screen over a background that records what falls through to it.
struct ButtonFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = engine::makeHeadless();
    std::shared_ptr<engine::Rect> below;
    std::shared_ptr<engine::PushButton> button;
    int released = 0;
    int fellThrough = 0;

    void SetUp() override {
        // Added before the button, so the button lies in front and gets the first chance at a
        // touch.
        below = rt->stage().add(engine::make<engine::Rect>(768, 1280));
        below->setPosition(384, 640);
        // Counts a touch and claims it, so any count above zero means that the button let one
        // pass.
        below->touch = [this](engine::TouchEvent&) { return ++fellThrough, true; };
        engine::PushButtonOptions o;
        o.width = 300;
        o.height = 80;
        o.label = "PRESS ME";
        o.onRelease = [this](engine::PushButton&) { ++released; };
        button = rt->stage().add(engine::make<engine::PushButton>(*rt, o));
        button->setPosition(384, 640);
    }
    // Steps after each injected touch, so that one phase is handled before the next is sent and
    // the state can be checked in between.
    void touch(Phase phase, float x, float y, int id = 1) {
        rt->injectTouch(phase, x, y, id);
        rt->step();
    }
};

TEST_F(ButtonFixture, ActsOnceOnAReleaseInsideAndShowsThePressedColourMeanwhile) {
    engine::Color rest = button->background()->fill;
    touch(Phase::Began, 384, 640);
    EXPECT_TRUE(button->isPressed());
    EXPECT_NE(button->background()->fill, rest);
    EXPECT_EQ(released, 0);
    // The button is 300 by 80 around (384, 640), so it covers x 234 to 534 and y 600 to 680. This
    // release is inside, though not where the finger went down.
    touch(Phase::Ended, 390, 650);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(button->background()->fill, rest);
    EXPECT_EQ(fellThrough, 0);
}

TEST_F(ButtonFixture, KeepsTheTouchWhenTheFingerSlidesOffAndBackOn) {
    touch(Phase::Began, 384, 640);
    touch(Phase::Moved, 384, 1000); // off the button, over the background
    EXPECT_FALSE(button->isPressed());
    touch(Phase::Moved, 400, 645);
    EXPECT_TRUE(button->isPressed());
    touch(Phase::Ended, 400, 645);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(fellThrough, 0); // the focus kept every phase on the button
}

// Not acting is only half of it: the focus on finger 1 has to be given up too, so that its next
// touch is free to go elsewhere.
TEST_F(ButtonFixture, DoesNothingOnAReleaseOutsideOrACancel) {
    touch(Phase::Began, 384, 640);
    touch(Phase::Ended, 384, 1000);
    touch(Phase::Began, 384, 640);
    touch(Phase::Cancelled, 384, 640);
    EXPECT_EQ(released, 0);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(rt->focusOf(1), nullptr);
}

TEST_F(ButtonFixture, ADisabledButtonLetsTouchesPass) {
    button->isEnabled = false;
    rt->tapAt(384, 640);
    EXPECT_EQ(released, 0);
    // A tap is a press and a release, and both reach the background.
    EXPECT_EQ(fellThrough, 2);
}

TEST_F(ButtonFixture, DisabledWhileHeldItLetsGoOfTheFocusWithoutActing) {
    touch(Phase::Began, 384, 640);
    button->isEnabled = false;
    // This move is still inside the button, so sliding off cannot be the reason for the lost
    // focus; only the cleared flag can.
    touch(Phase::Moved, 384, 645);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(rt->focusOf(1), nullptr);
    touch(Phase::Ended, 384, 645);
    EXPECT_EQ(released, 0);
}

// Only the finger that last pressed the button counts: an older one is let go, and one that began
// elsewhere neither presses nor acts, wherever it goes.
TEST_F(ButtonFixture, FollowsOnlyTheNewestFingerThatPressedIt) {
    struct Step {
        Phase phase;
        float y;
        int id;
        bool pressed;
        // The total since the case began, not the number of releases in this step.
        int released;
    };
    struct Case {
        const char* name;
        // When false, the background's handler is taken away. Nothing then claims the finger that
        // begins at y 1000, and the button has to refuse it by itself when it slides on.
        bool backgroundTakesTouches;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"a second finger takes over",
         true,
         {{Phase::Began, 640, 1, true, 0},
          {Phase::Began, 650, 2, true, 0},
          {Phase::Ended, 640, 1, true, 0},
          {Phase::Ended, 650, 2, false, 1}}},
        {"a finger that began beside the button slides on",
         false,
         {{Phase::Began, 1000, 1, false, 0},
          {Phase::Moved, 640, 1, false, 0},
          {Phase::Ended, 640, 1, false, 0}}},
    };
    for (const auto& c : cases) {
        released = 0;
        // The handler is not put back between cases, so a case with false also changes the ones
        // after it and belongs at the end of the list.
        if (!c.backgroundTakesTouches) below->touch = nullptr;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            touch(st.phase, 384, st.y, st.id);
            EXPECT_EQ(button->isPressed(), st.pressed) << c.name << ", step " << i;
            EXPECT_EQ(released, st.released) << c.name << ", step " << i;
        }
    }
}

TEST(PushButton, OutlinedHasATransparentFillAndIsPressedAnywhereInside) {
    auto rt = engine::makeHeadless();
    int released = 0;
    engine::PushButtonOptions o;
    o.width = 400;
    o.height = 66;
    o.label = "EXIT";
    o.filled = false;
    o.onRelease = [&](engine::PushButton&) { ++released; };
    auto button = rt->stage().add(engine::make<engine::PushButton>(*rt, o));
    button->setPosition(384, 640);
    EXPECT_EQ(button->background()->fill.a, 0.f);
    EXPECT_GT(button->background()->strokeWidth, 0.f);
    EXPECT_EQ(button->label()->color, o.color);
    // The button covers x 184 to 584 and y 607 to 673. The point (194, 670) is 10 from its left
    // edge and 3 from its lower one, so a hit area the size of the label would miss it.
    rt->tapAt(384 - 190, 640 + 30); // a corner, far from the label
    EXPECT_EQ(released, 1);
}

TEST(PressLook, EveryLookFollowsTheSameSteps) {
    // In order x, y, xScale and yScale. The two scales differ, so a look that mixes them up or
    // falls back to 1 is caught.
    const engine::RestPose rest{100, 200, 1, 0.5f};
    struct Step {
        Phase phase;
        bool inside;
        bool pressed; // the look afterwards
        // The value follow() should return: true for a release inside, which is when the caller
        // runs the button's action.
        bool acts;
    };
    const std::vector<Step> steps = {
        {Phase::Began, true, true, false}, {Phase::Moved, false, false, false},
        {Phase::Moved, true, true, false}, {Phase::Ended, true, false, true},
        {Phase::Began, true, true, false}, {Phase::Ended, false, false, false},
        {Phase::Began, true, true, false}, {Phase::Cancelled, true, false, false},
    };
    struct Case {
        std::string name;
        engine::PressLook look;
        float shift, drop;
    };
    const std::vector<Case> cases = {
        {"buttons", engine::PressLook::moved(4, 0.04f), 4, 0.04f},
        {"message box", engine::PressLook::moved(5), 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Group button;
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& st = steps[i];
            EXPECT_EQ(c.look.follow(button, rest, st.phase, st.inside), st.acts);
            // The expected pose is worked out from rest, not from the pose before, so repeated
            // presses must not creep. The first look gives 104, 204, 0.96 and 0.46 while pressed,
            // and 100, 200, 1 and 0.5 again afterwards.
            const float d = st.pressed ? c.shift : 0, drop = st.pressed ? c.drop : 0;
            EXPECT_FLOAT_EQ(button.x, rest.x + d);
            EXPECT_FLOAT_EQ(button.y, rest.y + d);
            EXPECT_FLOAT_EQ(button.xScale, rest.xScale - drop);
            EXPECT_FLOAT_EQ(button.yScale, rest.yScale - drop);
        }
    }
    // A look that recolours leaves the button where it stands.
    std::vector<bool> colours;
    engine::PressLook recolouring;
    recolouring.recolour = [&](bool pressed) { colours.push_back(pressed); };
    engine::Group button;
    button.setPosition(7, 9);
    // The button stands at (7, 9) while rest says (100, 200), so any write to its position, even
    // one back to rest, would show. The comparison of colours below also demands exactly one
    // recolour call for each step.
    for (const auto& st : steps)
        EXPECT_EQ(recolouring.follow(button, rest, st.phase, st.inside), st.acts);
    EXPECT_EQ(button.x, 7);
    EXPECT_EQ(button.y, 9);
    std::vector<bool> expected;
    for (const auto& st : steps)
        expected.push_back(st.pressed);
    EXPECT_EQ(colours, expected);
}

// A 400 x 300 view holding ten 100-high blocks: 1000 of content, so it scrolls by at most 700.
struct ScrollFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = engine::makeHeadless();
    std::shared_ptr<engine::ScrollView> view;

    void SetUp() override {
        view = rt->stage().add(engine::make<engine::ScrollView>(*rt, 400, 300));
        view->setPosition(384, 500); // spans y 350 to 650
        // Blocks are 90 high and start 100 apart, so the last one ends at 900 + 90 = 990. The
        // scroll offset therefore runs from 0 down to 300 - 990 = -690.
        for (int i = 0; i < 10; ++i) {
            auto block = view->content()->add(engine::make<engine::Rect>(400, 90));
            // With the anchor at zero, y is the block's upper edge and not its middle.
            block->anchorX = block->anchorY = 0;
            block->y = static_cast<float>(100 * i);
        }
    }
    // Half the way is covered by the move and the other half by the release, so Ended must scroll
    // as well: 600 to 400 gives -100 after the move and -200 at the end. The drag has to start
    // between y 350 and 650, or the view does not take it.
    void drag(float fromY, float toY) {
        rt->injectTouch(Phase::Began, 384, fromY);
        rt->step();
        rt->injectTouch(Phase::Moved, 384, (fromY + toY) / 2);
        rt->step();
        rt->injectTouch(Phase::Ended, 384, toY);
        rt->step();
    }
};

TEST_F(ScrollFixture, ContentStartsAtTheTopOfTheView) {
    EXPECT_FLOAT_EQ(view->contentHeight(), 990);
    EXPECT_FLOAT_EQ(view->content()->children().front()->contentBounds().yMin, 350);
}

TEST_F(ScrollFixture, FollowsTheFingerAndStopsAtBothEnds) {
    struct Case {
        float from, to, expected;
    };
    // Each drag starts where the one before ended.
    for (Case c : std::vector<Case>{{600, 400, -200},
                                    {600, 550, -250},
                                    {400, 600, -50},
                                    {360, 640, 0},
                                    {640, 360, -280},
                                    {640, 360, -560},
                                    {640, 360, -690}}) {
        drag(c.from, c.to);
        // Offsets add up from drag to drag. The fourth would reach -50 + 280 = 230 and is held at
        // 0; the last would reach -560 - 280 = -840 and is held at -690.
        EXPECT_FLOAT_EQ(view->scrollOffset(), c.expected) << c.from << " -> " << c.to;
    }
}

TEST_F(ScrollFixture, TakesTheFocusSoTheDragGoesOnOutsideTheView) {
    rt->injectTouch(Phase::Began, 384, 600);
    rt->step();
    rt->injectTouch(Phase::Moved, 384, 100); // above the view
    rt->step();
    // The finger went up by 500, which is short of the limit of 690, so the whole distance must
    // show.
    EXPECT_FLOAT_EQ(view->scrollOffset(), -500);
    rt->injectTouch(Phase::Ended, 384, 100);
    rt->step();
    EXPECT_EQ(rt->focusOf(1), nullptr);
}

TEST_F(ScrollFixture, FollowsOnlyTheNewestFingerThatBeganOnIt) {
    drag(600, 400);
    ASSERT_FLOAT_EQ(view->scrollOffset(), -200);
    auto finger = [&](Phase phase, float y, int id) {
        rt->injectTouch(phase, 384, y, id);
        rt->step();
    };
    // Begun below the view, a finger sliding up over it is not the view's.
    finger(Phase::Began, 800, 1);
    finger(Phase::Moved, 500, 1);
    finger(Phase::Ended, 500, 1);
    EXPECT_FLOAT_EQ(view->scrollOffset(), -200);
    // A second finger takes over; the first one moves nothing any more.
    finger(Phase::Began, 600, 1);
    finger(Phase::Began, 500, 2);
    // Going from 600 to 400 would add another -200 if finger 1 still counted.
    finger(Phase::Moved, 400, 1);
    EXPECT_FLOAT_EQ(view->scrollOffset(), -200);
    // Finger 2 is measured from its own start: 300 - 500 = -200, on top of the -200 already there.
    finger(Phase::Moved, 300, 2);
    EXPECT_FLOAT_EQ(view->scrollOffset(), -400);
    finger(Phase::Ended, 400, 1);
    finger(Phase::Ended, 300, 2);
    EXPECT_FLOAT_EQ(view->scrollOffset(), -400);
}

TEST_F(ScrollFixture, ScrollsByTheWheelOnlyWhenThePointerIsOverIt) {
    rt->injectWheel(384, 500, -120);
    rt->step();
    EXPECT_FLOAT_EQ(view->scrollOffset(), -120);
    rt->injectWheel(384, 900, -120); // below the view
    rt->step();
    EXPECT_FLOAT_EQ(view->scrollOffset(), -120);
    // The sum is -120 + 500 = 380, which the upper limit brings back to 0.
    rt->injectWheel(384, 500, 500);
    rt->step();
    EXPECT_FLOAT_EQ(view->scrollOffset(), 0);
    view->isVisible = false;
    // The pointer is over the hidden view's box; if the view still listened, the offset would
    // become -120.
    rt->injectWheel(384, 500, -120);
    rt->step();
    EXPECT_FLOAT_EQ(view->scrollOffset(), 0);
}

TEST_F(ScrollFixture, ClipsTouchesToItsBox) {
    view->scrollTo(0);
    // Content below the box is cut away: a drag there is not the view's.
    rt->injectTouch(Phase::Began, 384, 800);
    rt->step();
    EXPECT_EQ(rt->focusOf(1), nullptr);
}

TEST(ScrollView, ContentShorterThanTheViewNeverMoves) {
    auto rt = engine::makeHeadless();
    auto view = rt->stage().add(engine::make<engine::ScrollView>(*rt, 400, 300));
    view->setPosition(384, 500);
    auto block = view->content()->add(engine::make<engine::Rect>(400, 100));
    block->anchorX = block->anchorY = 0;
    // Taking the content's height from the view's gives 300 - 100 = +200, which is no usable lower
    // limit. The offset has to stay at 0 in both directions.
    view->scrollBy(-50);
    EXPECT_FLOAT_EQ(view->scrollOffset(), 0);
    view->scrollBy(50);
    EXPECT_FLOAT_EQ(view->scrollOffset(), 0);
}

TEST(ScrollView, StopsListeningToTheWheelWhenDestroyed) {
    auto rt = engine::makeHeadless();
    auto view = rt->stage().add(engine::make<engine::ScrollView>(*rt, 400, 300));
    view->setPosition(384, 640);
    int heard = 0;
    rt->addWheelListener([&](const engine::WheelEvent&) { return ++heard > 0; });
    // The stage and the local pointer both hold the view, so both must let go before it is
    // destroyed.
    view->removeFromParent();
    view.reset();
    // Over where the view stood: a listener left behind would take it first (and touch freed memory).
    rt->injectWheel(384, 640, -100);
    rt->step();
    EXPECT_EQ(heard, 1);
}

} // namespace
