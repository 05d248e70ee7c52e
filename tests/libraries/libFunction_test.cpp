/*
 * Checks the libFunction helpers on headless runtimes: scale factors taken from a window's
 * stretch, the timer registry, and the binding and removal of objects. The timer tests file
 * handles from rt->timers().after in a TimerRegistry, move the clock with advance or step, and
 * read from captured counters or lists which callbacks ran. The registry acts on timers through
 * their handles, so a timer can be cancelled by way of one copy of the registry and seen as
 * cancelled through another.
 */
#include "libFunction.h"

#include <Headless.h>
#include <gtest/gtest.h>

using namespace libFunction;

TEST(GetScale, FactorsKeepProportionsOnAnUnevenStretch) {
    struct Case {
        double sx, sy, h, v, d;
    };
    // Both factors are divided by the larger one, and the distortion is the gap between the
    // results. For 0.75 and 0.6 that gives 1 and 0.6 / 0.75 = 0.8, with a distortion of 0.2.
    for (const Case& c :
         {Case{0.5, 0.5, 1, 1, 0}, Case{0.75, 0.6, 1, 0.8, 0.2}, Case{0.4, 0.5, 0.8, 1, 0.2}}) {
        Scale s = getScale(c.sx, c.sy);
        EXPECT_NEAR(s.horizontal, c.h, 1e-12) << c.sx << "," << c.sy;
        EXPECT_NEAR(s.vertical, c.v, 1e-12);
        EXPECT_NEAR(s.distortion, c.d, 1e-12);
    }
}

TEST(GetScale, ComesFromTheWindowStretch) {
    // 384 x 640 is the content area's own shape: no distortion.
    auto rt = engine::makeHeadless({.width = 384, .height = 640});
    Scale even = getScale(*rt);
    EXPECT_NEAR(even.distortion, 0, 1e-6);
    auto wide = engine::makeHeadless({.width = 1024, .height = 1280});
    Scale s = getScale(*wide);
    EXPECT_DOUBLE_EQ(s.vertical, 1);
    // 384 / 1024 = 0.375 across and 640 / 1280 = 0.5 down; divided by the larger, the horizontal
    // factor is 0.75 and the vertical one 1.
    EXPECT_NEAR(s.horizontal, 0.75, 1e-6);
}

TEST(TimerRegistry, RemoveCancelsNumberedAndNamedAndGivesAnEmptyOne) {
    auto rt = engine::makeHeadless();
    int fired = 0;
    TimerRegistry reg;
    reg.append(rt->timers().after(10, [&] { fired++; }));
    reg.append(rt->timers().after(20, [&] { fired++; }));
    reg.put("delayEnabled", rt->timers().after(30, [&] { fired++; }));
    // The copy keeps the handles, since reg itself is replaced by an empty registry on the next
    // line.
    TimerRegistry old = reg;
    reg = removeArrayTimer(reg);
    rt->advance(100);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(reg.size(), 0u);
    for (auto& h : old.numbered)
        EXPECT_TRUE(h.isCancelled());
}

TEST(TimerRegistry, PauseLeavesFiredTimersAloneAndHoldsTheOthers) {
    auto rt = engine::makeHeadless({.fps = 50});
    std::vector<int> fired;
    TimerRegistry reg;
    reg.append(rt->timers().after(20, [&] { fired.push_back(1); }));
    reg.append(rt->timers().after(200, [&] { fired.push_back(2); }));
    rt->advance(40);
    ASSERT_EQ(fired, std::vector<int>{1});
    pauseArrayTimer(reg);
    EXPECT_FALSE(reg.numbered[0].isPaused());
    EXPECT_TRUE(reg.numbered[1].isPaused());
    rt->advance(1000);
    EXPECT_EQ(fired, std::vector<int>{1});
    resumeArrayTimer(reg);
    // The 1000 ms spent paused do not count: 40 of the 200 ms had run before the pause, so 160 are
    // left.
    rt->advance(160);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(TimerRegistry, NamedSlotReplacesWithoutCancelling) {
    auto rt = engine::makeHeadless();
    int first = 0, second = 0;
    TimerRegistry reg;
    reg.put("completeRemove", rt->timers().after(10, [&] { first++; }));
    // Taking over the name does not stop the timer that had it, so both callbacks run.
    reg.put("completeRemove", rt->timers().after(10, [&] { second++; }));
    rt->advance(50);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// The handle a name gives up stays reachable: a paused registry resumes it, a cleared one cancels it.
TEST(TimerRegistry, HandleGivenUpByANameStillPausesResumesAndCancels) {
    auto rt = engine::makeHeadless({.fps = 50});
    int first = 0;
    TimerRegistry reg;
    reg.put("delayEnabled", rt->timers().after(100, [&] { first++; }));
    pauseArrayTimer(reg);
    reg.put("delayEnabled", rt->timers().after(100, [] {}));
    rt->advance(200);
    EXPECT_EQ(first, 0);
    // The first timer no longer has a name, but it was paused through the registry and would never
    // fire if the resume passed it by.
    resumeArrayTimer(reg);
    rt->advance(200);
    EXPECT_EQ(first, 1);

    int third = 0;
    reg.put("delayEnabled", rt->timers().after(100, [&] { third++; }));
    reg.put("delayEnabled", rt->timers().after(100, [] {}));
    reg = removeArrayTimer(reg);
    rt->advance(200);
    EXPECT_EQ(third, 0);
}

TEST(TimerRegistry, RunOutTimersLeaveAsNewOnesArrive) {
    auto rt = engine::makeHeadless();
    TimerRegistry reg;
    for (int i = 0; i < 1000; ++i) {
        reg.append(rt->timers().after(10, [] {}));
        rt->step();
    }
    // Spent handles have to be dropped as new ones are appended; otherwise the size would have
    // reached 1000 here.
    EXPECT_LE(reg.size(), 2u);
}

TEST(Bindings, SecondBindingKeepsTheFirstAndRemovalOfNoneDoesNothing) {
    auto rt = engine::makeHeadless();
    auto r = rt->sceneLayer().add(engine::make<engine::Rect>(100, 100));
    r->setPosition(50, 50);
    std::string who;
    addEventListener("touch", r,
                     engine::TouchHandler([&](engine::TouchEvent&) { return who = "first", true; }));
    addEventListener("touch", r,
                     engine::TouchHandler([&](engine::TouchEvent&) { return who = "second", true; }));
    // No tap handler was bound, so this must leave the touch binding in place; the touch injected
    // next proves it.
    removeEventListener("tap", r);
    rt->injectTouch(engine::Phase::Began, 50, 50);
    rt->step();
    EXPECT_EQ(who, "first");
    removeEventListener("touch", r);
    EXPECT_FALSE(r->touch);
}

TEST(RemoveObject, RemovesOnceAndLeavesAbsentOrRemovedObjectsAlone) {
    auto rt = engine::makeHeadless();
    engine::ObjectPtr r = rt->sceneLayer().add(engine::make<engine::Rect>(1, 1));
    // A second reference, because r becomes null on removal and the object's state is still to be
    // checked.
    engine::ObjectPtr keep = r;
    r = removeObject(r);
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(keep->isRemoved());
    // An object already removed comes back unchanged, whereas a removal that takes effect returns
    // null.
    EXPECT_EQ(removeObject(keep), keep);
    EXPECT_EQ(removeObject(nullptr), nullptr);
}
