// One frame of the leaderboard while its list of 100 rows scrolls under the wheel, drawn as the
// window shows it at 540 x 960; compare with BM_PlaySceneFrame of playscene_bench.cpp.
#include "global.h"
#include "leaderboard.h"
#include "startup.h"
#include "support/harness.h"

#include <Headless.h>
#include <benchmark/benchmark.h>

namespace {

std::unique_ptr<engine::Runtime> leaderboardRuntime(bool render) {
    engine::HeadlessOptions o;
    o.render = render;
    o.width = 540;
    o.height = 960;
    auto rt = engine::makeHeadless(o);
    Config config;
    config.scoreServiceUrl = "http://127.0.0.1:1/"; // nothing listens: the kept lists are shown
    startup::prepare(*rt, config);
    harness::keepLeaderboardLists(*rt, 100);
    rt->scenes().go("scripts/leaderboard");
    auto* scene = dynamic_cast<leaderboard::Scene*>(rt->scenes().current());
    while (scene && !scene->Board[0].list)
        rt->step();
    rt->advance(500);
    return rt;
}

void scrollFrames(benchmark::State& state, bool render) {
    auto rt = leaderboardRuntime(render);
    auto* scene = dynamic_cast<leaderboard::Scene*>(rt->scenes().current());
    if (!scene || !scene->Board[0].list) {
        state.SkipWithError("the leaderboard did not show its list");
        return;
    }
    const auto& list = scene->Board[0].list;
    float step = -9;
    for (auto _ : state) {
        // Down to the last row and back up, a wheel notch a frame: rows keep coming and going.
        float limit = -(list->rowHeight() * static_cast<float>(list->rowCount()) - list->height);
        if (list->scrollOffset() <= limit) step = 9;
        if (list->scrollOffset() >= 0) step = -9;
        rt->injectWheel(384, 650, step);
        rt->step();
    }
    state.counters["rowsBuilt"] = static_cast<double>(list->builtRows().size());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LeaderboardScrollFrame(benchmark::State& state) {
    scrollFrames(state, true);
}
void BM_LeaderboardScrollFrameNoRender(benchmark::State& state) {
    scrollFrames(state, false);
}

} // namespace

BENCHMARK(BM_LeaderboardScrollFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeaderboardScrollFrameNoRender)->Unit(benchmark::kMicrosecond);
