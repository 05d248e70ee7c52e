// One frame of the play scene through the scene manager, as the window shows it at 540 x 960:
// input, timers, tweens, sprites, the fall and the scenery, then drawing.
#include "Function.h"
#include "global.h"
#include "playgame.h"
#include "startup.h"

#include <Headless.h>
#include <benchmark/benchmark.h>

namespace {

constexpr int kFramesPerGame = 3000; // well before a column-less game could fill the well

std::unique_ptr<engine::Runtime> playRuntime(bool render) {
    engine::HeadlessOptions o;
    o.render = render;
    o.width = 540;
    o.height = 960;
    auto rt = engine::makeHeadless(o);
    startup::prepare(*rt, Config{});
    for (const auto& name : global.list_audio)
        global.audio[name] = rt->mixer().load("audio/" + name + global.ext_audio, false);
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    return rt;
}

void playFrames(benchmark::State& state, bool render, bool paused) {
    auto rt = playRuntime(render);
    if (paused) rt->injectKey("backspace");
    int frames = 0;
    for (auto _ : state) {
        rt->step();
        if (++frames % kFramesPerGame == 0) {
            // A fresh game, so every measured frame is one of a game in progress.
            state.PauseTiming();
            rt->scenes().go("scripts/reload");
            rt->run(3);
            if (paused) rt->injectKey("backspace");
            state.ResumeTiming();
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlaySceneFrame(benchmark::State& state) {
    playFrames(state, true, false);
}
void BM_PlaySceneFramePaused(benchmark::State& state) {
    playFrames(state, true, true);
}
void BM_PlaySceneFrameNoRender(benchmark::State& state) {
    playFrames(state, false, false);
}

} // namespace

BENCHMARK(BM_PlaySceneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaySceneFramePaused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaySceneFrameNoRender)->Unit(benchmark::kMicrosecond);
