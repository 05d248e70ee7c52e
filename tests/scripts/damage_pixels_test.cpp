// Frames redrawn only where they changed match frames drawn whole, pixel for pixel within rounding,
// on the screens the game shows: the consent screen, the menu as its title plays, a clearing in
// play and the pause dialog opening over it, and the new tints of a level-up.
#include "game.h"
#include "global.h"
#include "leaderboard.h"
#include "support/bot.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct DamagePixels : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = [] {
        harness::Options o;
        o.render = true;
        return harness::gameRuntime(o);
    }();
    int frames = 0, partial = 0;

    // Steps n frames; after each, draws the same frame whole and compares the two.
    void stepAndCompare(int n, const std::string& what) {
        for (int i = 0; i < n; ++i) {
            rt->step();
            ++frames;
            partial += !rt->renderer()->stats.wholeFrame;
            auto damaged = rt->framePixels();
            rt->renderer()->invalidate();
            rt->renderFrame();
            auto whole = rt->framePixels();
            ASSERT_EQ(damaged.size(), whole.size());
            for (size_t p = 0; p < whole.size(); ++p) {
                int worst = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(static_cast<int>((damaged[p] >> shift) & 255) -
                                                     static_cast<int>((whole[p] >> shift) & 255)));
                ASSERT_LE(worst, 1) << what << ", frame " << i << ", pixel (" << p % rt->pixelWidth() << ", "
                                    << p / rt->pixelWidth() << ")";
            }
        }
    }
};

TEST_F(DamagePixels, ConsentScreen) {
    rt->scenes().go("gdpr", {{"next", std::string("scripts/load")}});
    stepAndCompare(120, "consent");
    EXPECT_GT(partial, 0);
}

TEST_F(DamagePixels, MenuWhileItsTitlePlays) {
    rt->scenes().go("scripts/menu");
    stepAndCompare(200, "menu opening");
    // Later moments of the title, a few seconds apart.
    for (int moment = 0; moment < 3; ++moment) {
        rt->advance(4000);
        stepAndCompare(60, "menu at moment " + std::to_string(moment));
    }
    EXPECT_GT(partial, frames / 2);
}

TEST_F(DamagePixels, PlayThroughAClearingAndThePauseDialog) {
    bot::loadSounds(*rt);
    auto g = game::create(*rt);
    rt->sceneLayer().insert(g);
    g->run();
    rt->run(30);
    // Half a well, then a column that completes a row.
    bot::stageRowClear(*rt, *g->grid_view, *g->current_tiles_view);
    for (int i = 0; i < 3; ++i)
        g->keyRight();
    stepAndCompare(5, "column moved");
    g->keyDrop();
    int found = 0;
    g->onScored = [&](int, int, long long) { ++found; };
    for (int i = 0; i < 600 && found == 0; ++i)
        stepAndCompare(1, "column dropping");
    ASSERT_GT(found, 0);
    stepAndCompare(120, "clearing");
    g->pause();
    stepAndCompare(90, "pause dialog");
    EXPECT_GT(partial, frames / 2);
    bot::endGame(g);
}

TEST_F(DamagePixels, PlayAcrossLevelUpTints) {
    bot::loadSounds(*rt);
    auto g = game::create(*rt);
    rt->sceneLayer().insert(g);
    g->run();
    rt->run(30);
    // Long enough at each level for the shades of the old tint to be let go.
    for (int level : {2, 3, 1}) {
        g->setLevelTint(level);
        stepAndCompare(130, "level tint " + std::to_string(level));
    }
    bot::endGame(g);
}

TEST_F(DamagePixels, LeaderboardScrollingAHundredRows) {
    rt.reset();
    harness::Options o;
    o.render = true;
    o.config.scoreServiceUrl = "http://127.0.0.1:1/"; // nothing listens: the kept lists are shown
    rt = harness::gameRuntime(o);
    harness::keepLeaderboardLists(*rt, 100);
    rt->scenes().go("scripts/leaderboard");
    auto* scene = dynamic_cast<leaderboard::Scene*>(rt->scenes().current());
    ASSERT_NE(scene, nullptr);
    for (int i = 0; i < 600 && !scene->Board[0].list; ++i)
        rt->step();
    ASSERT_TRUE(scene->Board[0].list);
    stepAndCompare(30, "fading in");
    // Wheel notches of odd sizes down past a few rows, then a drag back up.
    for (float notch : {-9.f, -31.f, -120.f, 47.f}) {
        for (int i = 0; i < 8; ++i) {
            rt->injectWheel(384, 650, notch);
            stepAndCompare(1, "wheel " + std::to_string(notch));
        }
    }
    EXPECT_LT(scene->Board[0].list->scrollOffset(), -200);
    EXPECT_GT(partial, frames / 2);
}

} // namespace
