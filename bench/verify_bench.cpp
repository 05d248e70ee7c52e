// The cost of checking a recorded game: a long bot game played through the play scene once, then
// read and played back as zandrix-verify does, in this process. The counter is CPU time per
// minute of play; the child's start-up comes on top (measure zandrix-verify itself for that).
#include "GameReplay.h"
#include "global.h"
#include "playgame.h"
#include "support/bot.h"
#include "support/harness.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

const std::string& longGame() {
    static const std::string text = [] {
        harness::Options o;
        o.seed = 2026;
        auto rt = harness::gameRuntime(o);
        rt->scenes().go("scripts/playgame");
        rt->run(1);
        auto* scene = dynamic_cast<playgame::Scene*>(rt->scenes().current());
        bot::Options bo;
        bo.greedyColumns = 700; // long, and still an end
        bo.pauseOneIn = 2000;
        bo.resumeWithKey = true;
        bot::Player player(*rt, scene->groupGame, bo);
        player.playToEnd();
        std::string file = rt->files().readDocument(gameReplay::kFileName).value_or("");
        // Kept for timing the verifier as a process: zandrix-verify /tmp/zandrix-long-game.replay
        std::ofstream("/tmp/zandrix-long-game.replay", std::ios::binary) << file;
        return file;
    }();
    return text;
}

void BM_VerifyLongGame(benchmark::State& state) {
    const std::string& text = longGame();
    gameReplay::Outcome out;
    for (auto _ : state) {
        auto read = gameReplay::read(text);
        out = gameReplay::verify(*read.replay, harness::resourceDir());
        benchmark::DoNotOptimize(out.score);
    }
    if (!out.ok) state.SkipWithError(out.error.c_str());
    double minutes = static_cast<double>(out.frames) / 60.0 / 60.0;
    state.counters["play_minutes"] = minutes;
    state.counters["records"] = static_cast<double>(gameReplay::read(text).replay->records.size());
    // The time of one play-back over its minutes of play: seconds per minute of play.
    state.counters["per_play_minute"] = benchmark::Counter(
        minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VerifyLongGame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
