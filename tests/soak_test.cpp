// The bot plays whole games through touches, from many seeds, while the well's invariants and the
// score are checked after every landing. ZANDRIX_SOAK_GAMES sets the number of games.
#include "game.h"

#include "Function.h"
#include "global.h"
#include "support/bot.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int gamesToPlay() {
    const char* v = std::getenv("ZANDRIX_SOAK_GAMES");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 200;
}

struct GameReport {
    bot::Stats stats;
    long long score = 0;
    int level = 0;
    int landings = 0;
    int steps = 0;
};

// One game to its game-over dialog; checks run after every landing and every scored step.
GameReport playOne(engine::Runtime& rt, uint32_t seed, bot::Strategy strategy, int greedyColumns) {
    auto g = bot::newGame(rt, seed);
    GameReport report;
    long long credited = 0;
    int lastChain = 0, stepsOfLanding = 0;
    g->onLanded = [&] {
        ++report.landings;
        // Only a landing that cleared nothing ends the chain.
        if (report.landings > 1 && stepsOfLanding == 0) lastChain = 0;
        stepsOfLanding = 0;
        std::string fault = bot::checkWell(*g);
        EXPECT_EQ(fault, "") << "seed " << seed << ", landing " << report.landings;
    };
    g->onScored = [&](int n, int chain, long long points) {
        ++report.steps;
        ++stepsOfLanding;
        EXPECT_GE(n, 3);
        EXPECT_EQ(chain, lastChain + 1) << "seed " << seed;
        EXPECT_EQ(points, static_cast<long long>(2 * n - 3) * chain) << "seed " << seed;
        lastChain = chain;
        credited += points;
    };
    g->run();

    bot::Options bo;
    bo.strategy = strategy;
    bo.seed = seed;
    bo.greedyColumns = greedyColumns;
    bo.pauseOneIn = 400;
    bot::Player player(rt, g, bo);
    EXPECT_TRUE(player.playToEnd()) << "seed " << seed << " did not end";
    EXPECT_EQ(g->score, credited) << "seed " << seed;
    EXPECT_EQ(global.TotalScores, g->score);
    EXPECT_EQ(g->grid_view->group_effect->numChildren(), 78u);
    EXPECT_EQ(g->textScore->text(), Function::formatNumber(g->score, 5));
    report.stats = player.stats();
    report.score = g->score;
    report.level = g->level;
    bot::endGame(g);
    return report;
}

TEST(Soak, TheBotPlaysWholeGamesThroughTouches) {
    const int games = gamesToPlay();
    auto t0 = std::chrono::steady_clock::now();
    int64_t frames = 0;
    long long best = 0;
    int columns = 0, levels = 0, maxLevel = 0, steps = 0, pauses = 0, pushes = 0;
    std::unique_ptr<engine::Runtime> rt;
    for (int i = 0; i < games; ++i) {
        // A fresh start-up now and then; in between, game after game in one runtime, as in play.
        if (i % 25 == 0) {
            harness::Options o;
            o.fps = 60;
            rt = harness::gameRuntime(o);
            bot::loadSounds(*rt);
        }
        // Mostly quick random games; every tenth a greedy one that lives long enough to level up,
        // and then gives up so that it ends.
        auto strategy = i % 10 == 0 ? bot::Strategy::Greedy : bot::Strategy::Random;
        GameReport r = playOne(*rt, static_cast<uint32_t>(1000 + i), strategy, 150);
        if (::testing::Test::HasFailure()) break;
        frames += r.stats.frames;
        columns += r.stats.columns;
        pauses += r.stats.pauses;
        pushes += r.stats.pushes;
        steps += r.steps;
        levels += r.level;
        maxLevel = std::max(maxLevel, r.level);
        best = std::max(best, r.score);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("soak: %d games, %lld frames, %d columns (%d pushed), %d clearing steps, %d level-ups (max "
                "level %d), "
                "best %lld, %d pauses, %.1f s\n",
                games, static_cast<long long>(frames), columns, pushes, steps, levels, maxLevel, best, pauses,
                secs);
    EXPECT_GT(levels, 0);
}

} // namespace
