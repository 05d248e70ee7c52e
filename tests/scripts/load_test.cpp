/*
 * Runs the loading screen on a simulated clock and checks what it shows, how it treats the back
 * key, and what it leaves in shared state once the menu has taken over. Each test opens the screen
 * by its scene name on a new runtime, then moves time on with step, run or advance. The pointer
 * that open() returns must not be used after the menu follows, so later checks go through the
 * scene manager, global and Key_board.
 */
#include "load.h"

#include "global.h"
#include "libKeyboard.h"
#include "menu.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

struct LoadFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();

    load::Scene* open() {
        // The cast below gives null when the scene is missing or of another type, so tests assert
        // on the result before using it.
        rt->scenes().go("scripts/load");
        return dynamic_cast<load::Scene*>(rt->scenes().find("scripts/load"));
    }
};

TEST_F(LoadFixture, TheZStandsStillOnItsLastJewelUntilTheScreenIsLeft) {
    load::Scene* scene = open();
    ASSERT_NE(scene, nullptr);
    const auto& z = *scene->char_title;
    EXPECT_FLOAT_EQ(z.x, 384);
    EXPECT_FLOAT_EQ(z.y, 640);
    EXPECT_FLOAT_EQ(z.xScale, 0.7f * static_cast<float>(_dxScale));
    ASSERT_FALSE(z.tiles.empty());
    // The checks come before each step, so the first pass sees the screen as it opened; the name
    // check after the loop covers the state after the 17th step.
    for (int frame = 0; frame < 17; ++frame) { // all of the 300 ms wait
        EXPECT_EQ(z.alpha, 1.f);
        for (const auto& tile : z.tiles) {
            EXPECT_EQ(tile->sheetFrame(), 6);
            EXPECT_FALSE(tile->isPlaying());
        }
        rt->step();
    }
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
}

TEST_F(LoadFixture, TheBackKeyIsIgnoredAndTheMenuStillFollows) {
    ASSERT_NE(open(), nullptr);
    rt->run(5);
    rt->injectKey("backspace");
    rt->step();
    EXPECT_FALSE(rt->quitRequested());
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
    // Six frames have gone by already, so 300 ms more takes the clock past the wait.
    rt->advance(300);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_EQ(rt->scenes().find("scripts/load"), nullptr);
}

TEST_F(LoadFixture, WithNoSavedFilesTheDefaultsHoldAndTheBestScoreIsZero) {
    ASSERT_NE(open(), nullptr);
    rt->advance(320);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_TRUE(global.isMusic());
    EXPECT_TRUE(global.isSound());
    EXPECT_DOUBLE_EQ(global.volumeMusic(), 0.7);
    EXPECT_DOUBLE_EQ(global.volumeSound(), 1);
    EXPECT_EQ(global.language(), "en");
    EXPECT_EQ(global.highScore(), 0);
    auto* menu = dynamic_cast<menu::Scene*>(rt->scenes().current());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->txtHiscore->text(), "00000");
}

TEST_F(LoadFixture, ReservesTheChannelsAndLoadsEverySoundByName) {
    ASSERT_NE(open(), nullptr);
    rt->advance(320);
    const auto& calls = harness::mixer(*rt).calls;
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const auto& c) { return c.op == "reserve" && c.channel == 20; }));
    // The two checks need each other: equal sizes alone would miss a wrong name, and the check by
    // name alone would miss an extra entry.
    EXPECT_EQ(global.audio.size(), global.list_audio.size());
    for (const auto& name : global.list_audio)
        EXPECT_EQ(global.audio.count(name), 1u) << name;
}

TEST_F(LoadFixture, LeavingCancelsTheSharedTimersAndEveryTween) {
    ASSERT_NE(open(), nullptr);
    auto target = rt->stage().add(engine::make<engine::Rect>(10, 10));
    // The timer and the tween both last 5000 ms, far longer than the 320 ms run, so if they have
    // stopped by then, it was not because they ran out.
    auto pending = rt->timers().after(5000, [] {});
    global.timer.put("delayEnabled", pending);
    rt->tweens().to(target, {.x = 500}, {.time = 5000});
    rt->advance(320);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_TRUE(pending.isCancelled());
    // The tween has already moved the target part of the way, so its place now is the reference; a
    // tween still alive would move it during the next 1000 ms.
    float stoppedAt = target->x;
    rt->advance(1000);
    EXPECT_EQ(target->x, stoppedAt);
}

TEST_F(LoadFixture, BuildsTheOneKeyboardHiddenAboveEveryScene) {
    // The global has to start empty, or finding a keyboard later would not show that this load
    // built it.
    EXPECT_FALSE(Key_board);
    ASSERT_NE(open(), nullptr);
    rt->advance(320);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
    ASSERT_TRUE(Key_board);
    const auto& view = *Key_board->view;
    EXPECT_EQ(view.parent(), &rt->overlay());
    EXPECT_EQ(view.y, 640);
    EXPECT_EQ(view.alpha, 0);
    EXPECT_FALSE(Key_board->isShow);
    EXPECT_EQ(Key_board->keyboard_name, "alpha1");
    auto keyboard = Key_board;
    load::makeKeyboard(*rt); // there is only ever one
    EXPECT_EQ(Key_board, keyboard);
}

} // namespace
