/*
 * Drives libUI buttons with injected touches and checks what their owners hear, what reaches the
 * objects beneath, how the button looks while held, and which sounds are played. The fixture makes
 * a new runtime for each test; a test builds a button from options, puts it on the stage at rest
 * and sends it one touch phase per frame. Owners are lambdas that count or record events in the
 * test's locals. Positions are centres on a 768 x 1280 stage, and the expected hits follow from
 * them.
 */
#include "global.h"
#include "libUI.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using engine::Phase;

namespace {

class ButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = harness::gameRuntime();
        // The global table outlives a test while the runtime does not, so the click is loaded
        // again from the new runtime's mixer.
        global.audio["click"] = rt->mixer().load("audio/click.mp3", false);
    }

    libUI::ButtonOptions rectOptions(float w = 200, float h = 80) {
        libUI::ButtonOptions o;
        o.width = w;
        o.height = h;
        o.text = "OK";
        o.font = global.bmf["pixel"];
        o.textColor = {0, 0, 0, 1};
        return o;
    }

    // At rest at (x, y) on the stage.
    std::shared_ptr<libUI::Button> place(std::shared_ptr<libUI::Button> b, float x, float y,
                                         float scale = 1) {
        b->dx = x;
        b->dy = y;
        b->dxScale = b->dyScale = scale;
        // restLook() brings position and scale to the d-values, so these have to be set before it.
        b->restLook();
        rt->stage().insert(b);
        return b;
    }

    void touch(Phase phase, float x, float y) {
        rt->injectTouch(phase, x, y);
        // One step for each injected touch gives every phase a frame of its own before the caller
        // checks anything.
        rt->step();
    }

    // Counts over everything the mixer has played so far, so a caller interested in one gesture
    // subtracts an earlier reading.
    int clicks() {
        auto played = harness::mixer(*rt).played();
        return static_cast<int>(std::count(played.begin(), played.end(), "click"));
    }

    std::unique_ptr<engine::Runtime> rt;
};

struct Step {
    Phase phase;
    float x, y;
};

// ownerHears holds the phases as the button passes them on, which can differ from those injected:
// a release at x 490, 6 past the right edge at 484, is heard as Cancelled and runs no action.
struct GestureCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Phase> ownerHears;
    int actions;
};

// The button is 200 x 80 at (384, 640): x 284..484, y 600..680.
const std::vector<GestureCase> kGestures = {
    {"tap inside", {{Phase::Began, 384, 640}, {Phase::Ended, 390, 645}}, {Phase::Began, Phase::Ended}, 1},
    {"slide off, release outside",
     {{Phase::Began, 384, 640}, {Phase::Moved, 384, 800}, {Phase::Ended, 384, 800}},
     {Phase::Began, Phase::Moved, Phase::Cancelled},
     0},
    {"release just past the right edge",
     {{Phase::Began, 384, 640}, {Phase::Ended, 490, 640}},
     {Phase::Began, Phase::Cancelled},
     0},
    {"slide off and back on",
     {{Phase::Began, 384, 640}, {Phase::Moved, 100, 640}, {Phase::Moved, 400, 650}, {Phase::Ended, 400, 650}},
     {Phase::Began, Phase::Moved, Phase::Moved, Phase::Ended},
     1},
    {"cancelled by the system",
     {{Phase::Began, 384, 640}, {Phase::Cancelled, 384, 640}},
     {Phase::Began, Phase::Cancelled},
     0},
    // A release that reaches a button the touch did not begin on is passed on as a release.
    {"begun elsewhere, released on it",
     {{Phase::Began, 384, 900}, {Phase::Moved, 384, 640}, {Phase::Ended, 384, 640}},
     {Phase::Moved, Phase::Ended},
     1},
};

TEST_F(ButtonTest, GesturesReachTheOwnerAndActOnlyOnARelease) {
    for (const auto& c : kGestures) {
        SCOPED_TRACE(c.name);
        std::vector<Phase> heard;
        int actions = 0;
        auto look = libUI::pressLook(*rt, [&](libUI::Button&) { ++actions; });
        auto o = rectOptions();
        // The wrapper notes the phase and returns the answer of pressLook's handler, so the button
        // behaves as if that handler were its owner directly.
        o.onEvent = [&](engine::TouchEvent& e) {
            heard.push_back(e.phase);
            return look(e);
        };
        auto b = place(libUI::newButton(*rt, o), 384, 640);
        int clicksBefore = clicks();
        for (const auto& s : c.steps)
            touch(s.phase, s.x, s.y);
        EXPECT_EQ(heard, c.ownerHears);
        EXPECT_EQ(actions, c.actions);
        // The click sounds exactly as often as the action runs, so an abandoned press is silent.
        EXPECT_EQ(clicks() - clicksBefore, c.actions);
        EXPECT_NE(rt->focusOf(1), b.get());
        // However the gesture ended, the focus is given up and the button is back at its resting
        // place and scale.
        EXPECT_EQ(rt->focusOf(1), nullptr);
        EXPECT_FLOAT_EQ(b->x, 384);
        EXPECT_FLOAT_EQ(b->y, 640);
        EXPECT_FLOAT_EQ(b->xScale, 1);
        // The handlers refer to locals of this pass, and the next button takes the same spot, so
        // this one must leave the stage first.
        b->removeFromParent();
    }
}

TEST_F(ButtonTest, PressLookFollowsTheFinger) {
    auto o = rectOptions();
    o.onEvent = libUI::pressLook(*rt, {});
    // A resting scale other than 1 shows that the press look starts from the button's own scale.
    auto b = place(libUI::newButton(*rt, o), 384, 640, 0.8f);

    touch(Phase::Began, 384, 640);
    EXPECT_EQ(rt->focusOf(1), b.get());
    // While pressed the button sits 4 units further right and down, 384 to 388 and 640 to 644, and
    // shrinks from 0.8 to 0.76.
    EXPECT_FLOAT_EQ(b->x, 388);
    EXPECT_FLOAT_EQ(b->y, 644);
    EXPECT_FLOAT_EQ(b->xScale, 0.76f);
    EXPECT_FLOAT_EQ(b->yScale, 0.76f);

    // The finger is still down but far below the button, so the resting look returns before any
    // release.
    touch(Phase::Moved, 384, 900);
    EXPECT_FLOAT_EQ(b->x, 384);
    EXPECT_FLOAT_EQ(b->xScale, 0.8f);

    // Coming back over the button brings the pressed look back without a new Began.
    touch(Phase::Moved, 384, 645);
    EXPECT_FLOAT_EQ(b->y, 644);
    EXPECT_FLOAT_EQ(b->yScale, 0.76f);
}

TEST_F(ButtonTest, ADisabledButtonSwallowsTouchesAndTellsNoOne) {
    int beneath = 0, leftover = 0, owner = 0;
    // The floor is as large as the stage, so it counts any touch the button lets through, wherever
    // it lands.
    auto floor = engine::make<engine::Rect>(768, 1280);
    floor->setPosition(384, 640);
    floor->touch = [&](engine::TouchEvent&) {
        ++beneath;
        return true;
    };
    rt->stage().insert(floor);
    rt->addTouchListener([&](engine::TouchEvent&) {
        ++leftover;
        return true;
    });
    auto o = rectOptions();
    o.onEvent = [&](engine::TouchEvent&) {
        ++owner;
        return true;
    };
    auto b = place(libUI::newButton(*rt, o), 384, 640);

    b->setEnabled(false);
    touch(Phase::Began, 384, 640);
    touch(Phase::Moved, 390, 640);
    touch(Phase::Ended, 390, 640);
    // All three counts stay at zero: a disabled button still takes the touch, and neither the
    // floor nor the runtime's listener gets it.
    EXPECT_EQ(owner, 0);
    EXPECT_EQ(beneath, 0);
    EXPECT_EQ(leftover, 0);
    EXPECT_NE(rt->focusOf(1), b.get());

    b->setEnabled(true);
    touch(Phase::Began, 384, 640);
    touch(Phase::Ended, 384, 640);
    // One for Began and one for Ended.
    EXPECT_EQ(owner, 2);
    EXPECT_EQ(beneath, 0);

    // Off the button the floor hears it.
    touch(Phase::Began, 384, 100);
    EXPECT_EQ(beneath, 1);
}

TEST_F(ButtonTest, WithoutAnOwnerTouchesPassThrough) {
    int beneath = 0;
    auto floor = engine::make<engine::Rect>(768, 1280);
    floor->setPosition(384, 640);
    floor->touch = [&](engine::TouchEvent&) {
        ++beneath;
        return true;
    };
    rt->stage().insert(floor);
    // No onEvent is set here. Unlike a disabled button, which blocks what lies under it, one
    // without an owner lets the touch go on to the floor.
    place(libUI::newButton(*rt, rectOptions()), 384, 640);
    touch(Phase::Began, 384, 640);
    EXPECT_EQ(beneath, 1);
}

TEST_F(ButtonTest, AnInvisibleRectangleIsPressableOverItsWholeArea) {
    struct Point {
        float x, y;
        bool pressed;
    };
    // 250 x 50 at (384, 640): x 259..509, y 615..665; the caption covers only the middle.
    const std::vector<Point> points = {{262, 618, true}, {506, 662, true},  {384, 640, true},
                                       {506, 618, true}, {250, 640, false}, {384, 670, false}};
    int presses = 0;
    auto o = rectOptions(250, 50);
    // With a fill of zero alpha nothing but the caption is drawn, so the press has to be judged by
    // the rectangle's size. The point (262, 618) is 3 units inside the corner and far from the
    // text.
    o.fillColor = {0, 0, 0, 0};
    o.onEvent = [&](engine::TouchEvent& e) {
        if (e.phase == Phase::Began) ++presses;
        return true;
    };
    place(libUI::newButton(*rt, o), 384, 640);
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        // The count runs on over all the points, so each is judged by its own increase.
        int before = presses;
        touch(Phase::Began, p.x, p.y);
        touch(Phase::Ended, p.x, p.y);
        EXPECT_EQ(presses - before, p.pressed ? 1 : 0);
    }
}

TEST_F(ButtonTest, ACircleIsPressedInsideItsRoundOnly) {
    int presses = 0;
    libUI::ButtonOptions o;
    o.shape = "circle";
    // A point 30 to the right of the centre is within the radius. One 34 right and 34 down is
    // about 48 away, outside it, though neither offset alone exceeds 38.
    o.radius = 38;
    o.text = "X";
    o.font = global.bmf["pixel"];
    o.fontSize = 30;
    o.onEvent = [&](engine::TouchEvent& e) {
        if (e.phase == Phase::Began) ++presses;
        return true;
    };
    place(libUI::newButton(*rt, o), 384, 640);
    touch(Phase::Began, 384 + 30, 640);
    touch(Phase::Ended, 384 + 30, 640);
    touch(Phase::Began, 384 + 34, 640 + 34); // inside the square around it, outside the round
    touch(Phase::Ended, 384 + 34, 640 + 34);
    EXPECT_EQ(presses, 1);
}

TEST_F(ButtonTest, TwoTextButtonShowsExactlyOneCaption) {
    struct Case {
        std::vector<int> indices;
        int shown;
    };
    // Caption 1 shows at first, and only the indices 1 and 2 change it: after {2, 0} or {2, -1}
    // the second caption stays, after {1, 3} the first.
    const std::vector<Case> cases = {{{}, 1}, {{2}, 2}, {{2, 1}, 1}, {{2, 0}, 2}, {{1, 3}, 1}, {{2, -1}, 2}};
    for (const auto& c : cases) {
        auto o = rectOptions(250, 50);
        o.text1 = "MUSIC: ON";
        o.text2 = "MUSIC: OFF";
        auto b = libUI::newButtonTwoText(*rt, o);
        for (int i : c.indices)
            b->setTextAtIndex(i);
        EXPECT_EQ(b->text1->isVisible, c.shown == 1);
        EXPECT_EQ(b->text2->isVisible, c.shown == 2);
    }
}

TEST_F(ButtonTest, CaptionIsCentredOnTheButton) {
    auto b = place(libUI::newButton(*rt, rectOptions()), 384, 640);
    // Without letters the bounds would say nothing about centring, so the test stops here.
    ASSERT_FALSE(b->text1->letter.empty()) << "the pixel font did not load";
    auto box = b->text1->contentBounds();
    EXPECT_NEAR(box.centreX(), 384, 1);
    EXPECT_NEAR(box.centreY(), 640, 1);
}

} // namespace
