// Timers and tweens on the frame clock.
#include <Headless.h>
#include <gtest/gtest.h>

using namespace engine;

TEST(Clock, FrameClockIsExactlyFrameTimesPeriod) {
    auto rt = makeHeadless({.fps = 30});
    // At 30 frames a second the period is 33.33... ms, which a double cannot hold exactly. Thirty
    // of them must still make 1000, with no rounding error building up from frame to frame.
    rt->run(30);
    EXPECT_DOUBLE_EQ(rt->now(), 1000.0);
}

TEST(Timers, PauseAndResumeKeepTheTimeLeft) {
    auto rt = makeHeadless({.fps = 50}); // 20 ms frames keep the arithmetic exact
    double firedAt = -1;
    // The timer runs for 100 ms, is paused for 1000 and then needs its remaining 200, so it fires
    // at 1300. Until then firedAt keeps its -1.
    auto h = rt->timers().after(300, [&] { firedAt = rt->now(); });
    rt->advance(100);
    h.pause();
    EXPECT_DOUBLE_EQ(h.timeLeft(), 200);
    rt->advance(1000);
    EXPECT_LT(firedAt, 0);
    h.resume();
    rt->advance(200);
    EXPECT_DOUBLE_EQ(firedAt, 1300);
    EXPECT_TRUE(h.isRunOut());
}

TEST(Timers, RepeatingTimerKeepsItsOvershootAndRunsOut) {
    auto rt = makeHeadless({.fps = 50}); // 20 ms frames
    std::vector<double> at;
    std::vector<int> counts;
    auto h = rt->timers().after(
        30,
        [&](TimerEvent& e) {
            at.push_back(rt->now());
            counts.push_back(e.count);
        },
        4);
    // Runs well past the fourth firing at 120 ms, so a fifth would be noticed.
    rt->advance(200);
    // Due at 30, 60, 90 and 120 ms, each counted from the last due time, not from the late frame
    // that fired it: 60 and 120 fall on a frame and fire in it.
    EXPECT_EQ(at, (std::vector<double>{40, 60, 100, 120}));
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(h.isRunOut());
    // A run-out timer ignores pause and cancel.
    h.pause();
    h.cancel();
    EXPECT_FALSE(h.isPaused());
}

TEST(Timers, CancelledTimerNeverFiresAndDropsItsCallback) {
    auto rt = makeHeadless();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    int fired = 0;
    auto h = rt->timers().after(10, [&fired, token] { fired++; });
    // From here the callback's copy is the last owner of the number, so watch expires exactly when
    // the timer lets go of its callback.
    token.reset();
    h.cancel();
    rt->advance(100);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(watch.expired());
}

TEST(Tweens, CancelByTagLeavesOthersRunning) {
    auto rt = makeHeadless();
    auto a = rt->sceneLayer().add(make<Rect>(10, 10));
    auto b = rt->sceneLayer().add(make<Rect>(10, 10));
    int doneA = 0, doneB = 0;
    rt->tweens().to(a, {.x = 100},
                    {.time = 100, .tag = "tran1", .onComplete = [&](DisplayObject&) { doneA++; }});
    rt->tweens().to(b, {.x = 100},
                    {.time = 100, .tag = "other", .onComplete = [&](DisplayObject&) { doneB++; }});
    rt->advance(50);
    rt->tweens().cancel("tran1");
    // The tween is stopped halfway. The object must stay where it was, neither jumping to the
    // target nor going back, and its completion must not be called.
    float stoppedAt = a->x;
    rt->advance(200);
    EXPECT_EQ(doneA, 0);
    EXPECT_EQ(doneB, 1);
    EXPECT_FLOAT_EQ(a->x, stoppedAt);
    EXPECT_FLOAT_EQ(b->x, 100);
}

TEST(Tweens, ReachesTargetThenCompletesOnce) {
    auto rt = makeHeadless({.fps = 50});
    auto r = rt->sceneLayer().add(make<Rect>(10, 10));
    int done = 0;
    rt->tweens().to(r, {.x = 100, .alpha = 0},
                    {.time = 200, .delay = 100, .onComplete = [&](DisplayObject&) { done++; }});
    // This uses up the delay, during which x keeps its starting value. The next 100 ms are half of
    // the 200 ms tween, hence 50, and the last 200 go past its end to show that it completes only
    // once.
    rt->advance(100);
    EXPECT_FLOAT_EQ(r->x, 0);
    rt->advance(100);
    EXPECT_NEAR(r->x, 50, 0.01);
    rt->advance(200);
    EXPECT_FLOAT_EQ(r->x, 100);
    EXPECT_FLOAT_EQ(r->alpha, 0);
    EXPECT_EQ(done, 1);
}

TEST(Tweens, RemovedTargetEndsTheTweenWithoutCompletion) {
    auto rt = makeHeadless();
    auto r = rt->sceneLayer().add(make<Rect>(10, 10));
    int done = 0;
    rt->tweens().to(r, {.x = 100}, {.time = 100, .onComplete = [&](DisplayObject&) { done++; }});
    // One frame lets the tween get under way before its target is taken out of the scene.
    rt->step();
    r->removeFromParent();
    rt->advance(200);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(rt->tweens().running(), 0u);
}

TEST(Sprites, SequenceEndsAfterItsLoopsWithOneEndEvent) {
    auto rt = makeHeadless({.fps = 50});
    // The sheet has no picture behind it; the frame numbers alone are enough here.
    auto sheet = ImageSheet::grid(nullptr, 10, 10, 6);
    auto s = rt->sceneLayer().add(
        make<Sprite>(*rt, sheet, std::vector<SpriteSequence>{{"anim", {1, 2, 3, 4, 5, 6}, 400, 2}}));
    std::vector<SpritePhase> phases;
    s->onSprite = [&](SpriteEvent& e) { phases.push_back(e.phase); };
    s->play();
    rt->advance(100);
    // Six frames share 400 ms, about 66.7 ms each, so 100 ms falls in the second.
    EXPECT_EQ(s->sheetFrame(), 2);
    // Two loops last 800 ms and the clock reaches 900. The Loop event marks only the passage from
    // the first to the second, and the finish sends Ended instead.
    rt->advance(800);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(std::count(phases.begin(), phases.end(), SpritePhase::Ended), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), SpritePhase::Loop), 1);
}
