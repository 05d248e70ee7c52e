// Drawing at 540 x 960 headless: a play frame with the scenery moving and a column falling, drawn
// where it changed and drawn whole; a frame where nothing moved; a level-up tint change; the
// menu's title; and start-up to the first frame. Counters: pixels redrawn per frame and the share
// of frames drawn whole. And the kernel that lays the see-through black behind the well, and
// the merging of a frame's damaged boxes.
#include "game.h"
#include "global.h"
#include "startup.h"

#include <Blend.h>
#include <Damage.h>
#include <Headless.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::unique_ptr<engine::Runtime> runtime(bool render) {
    engine::HeadlessOptions h;
    h.render = render;
    h.width = 540;
    h.height = 960;
    auto rt = engine::makeHeadless(h);
    startup::prepare(*rt, Config{});
    return rt;
}

std::shared_ptr<game> playing(engine::Runtime& rt) {
    auto g = game::create(rt);
    rt.sceneLayer().insert(g);
    g->run();
    rt.run(70);
    return g;
}

struct Damage {
    int64_t pixels = 0, whole = 0, frames = 0;
    void add(const engine::RenderStats& s) {
        pixels += s.damagedPixels;
        whole += s.wholeFrame;
        ++frames;
    }
    void report(benchmark::State& state) const {
        if (frames == 0) return;
        state.counters["px/frame"] = static_cast<double>(pixels) / frames;
        state.counters["whole"] = static_cast<double>(whole) / frames;
    }
};

void playFrame(benchmark::State& state, bool tracked) {
    auto rt = runtime(true);
    auto g = playing(*rt);
    rt->renderer()->setDamageTracking(tracked);
    Damage d;
    for (auto _ : state) {
        // Keep the column in the air so that every frame is a falling one.
        if (g->current_tiles_view->row > 10) {
            g->current_tiles_view->row = 1;
            g->current_tiles_view->setPosition();
        }
        rt->step();
        d.add(rt->renderer()->stats);
    }
    d.report(state);
}

void BM_Draw_PlayFrameDamaged(benchmark::State& state) {
    playFrame(state, true);
}
BENCHMARK(BM_Draw_PlayFrameDamaged)->Unit(benchmark::kMicrosecond);

void BM_Draw_PlayFrameWhole(benchmark::State& state) {
    playFrame(state, false);
}
BENCHMARK(BM_Draw_PlayFrameWhole)->Unit(benchmark::kMicrosecond);

void BM_Draw_NothingMoved(benchmark::State& state) {
    auto rt = runtime(true);
    auto g = playing(*rt);
    for (auto _ : state)
        rt->renderFrame();
}
BENCHMARK(BM_Draw_NothingMoved)->Unit(benchmark::kMicrosecond);

void BM_Draw_LevelUpTint(benchmark::State& state) {
    auto rt = runtime(true);
    auto g = playing(*rt);
    int index = 1;
    Damage d;
    for (auto _ : state) {
        index = index % 8 + 1;
        g->setLevelTint(index);
        rt->renderFrame();
        d.add(rt->renderer()->stats);
    }
    d.report(state);
}
BENCHMARK(BM_Draw_LevelUpTint)->Unit(benchmark::kMicrosecond);

void BM_Draw_MenuTitle(benchmark::State& state) {
    auto rt = runtime(true);
    rt->scenes().go("scripts/menu");
    rt->run(2);
    Damage d;
    int frames = 0;
    for (auto _ : state) {
        // The menu opens a game by itself after 19.6 s; go back before it does.
        if (++frames % 1000 == 0) {
            state.PauseTiming();
            rt->scenes().go("scripts/menu");
            rt->run(2);
            state.ResumeTiming();
        }
        rt->step();
        d.add(rt->renderer()->stats);
    }
    d.report(state);
}
BENCHMARK(BM_Draw_MenuTitle)->Unit(benchmark::kMicrosecond);

void BM_Draw_SeeThroughFill(benchmark::State& state) {
    // The rectangle behind the well at 540 x 960: 392 x 836 pixels of black at alpha 0.6.
    constexpr int kW = 392, kH = 836;
    std::vector<uint32_t> canvas(static_cast<size_t>(kW) * kH, 0xFF203040u);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            engine::fillPixels(canvas.data() + static_cast<size_t>(y) * kW, kW, 0x99000000u);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.counters["px"] = kW * kH;
}
BENCHMARK(BM_Draw_SeeThroughFill)->Unit(benchmark::kMicrosecond);

void BM_MergeDamage(benchmark::State& state) {
    // A frame's damage: rows of a scrolled list, each row's five pieces at their old place and
    // their new one 9 pixels up, plus sparks scattered over the screen.
    const int rows = static_cast<int>(state.range(0));
    std::vector<engine::PixelBox> boxes;
    for (int r = 0; r < rows; ++r)
        for (int piece = 0; piece < 5; ++piece)
            for (int shift : {0, -9}) {
                int x = 20 + piece * 100, y = 100 + r * 52 % 800 + shift;
                boxes.push_back({x, y, x + 80, y + 40});
            }
    uint32_t seed = 7;
    for (int i = 0; i < rows; ++i) {
        seed = seed * 1664525u + 1013904223u;
        int x = static_cast<int>(seed % 530), y = static_cast<int>((seed >> 10) % 950);
        boxes.push_back({x, y, x + 6, y + 6});
    }
    for (auto _ : state) {
        auto work = boxes;
        engine::mergeDamage(work, 12);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["boxes"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_MergeDamage)->Arg(16)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        auto rt = runtime(true);
        startup::begin(*rt, "");
        rt->step();
        benchmark::DoNotOptimize(rt->renderer()->stats.drawCalls);
    }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace
