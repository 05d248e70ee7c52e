// The cost of play: the clearing pass over a full well, whole bot-driven games with rendering off,
// and one play-screen frame at 540 x 960, its update and its drawing measured apart.
#include "game.h"

#include "global.h"
#include "startup.h"

// The bot lives with the tests; the benchmark target builds only this directory, so it is
// compiled in here.
#include "support/bot.h"

#include <Headless.h>
#include <benchmark/benchmark.h>

namespace {

std::unique_ptr<engine::Runtime> gameRuntime(bool render, uint32_t seed = 0) {
    engine::HeadlessOptions h;
    h.fps = 60;
    h.render = render;
    h.seed = seed;
    auto rt = engine::makeHeadless(h);
    startup::prepare(*rt, Config{});
    bot::loadSounds(*rt);
    return rt;
}

// Every cell filled with kinds that line up nowhere.
void fillQuiet(engine::Runtime& rt, grid_view& grid, int fromRow = 1) {
    for (int r = fromRow; r <= grid.max_row; ++r)
        for (int c = 1; c <= grid.max_col; ++c)
            bot::putJewel(rt, grid, r, c, (2 * r + c) % 6 + 1);
}

void BM_ClearingPass_FullWellNoLines(benchmark::State& state) {
    auto rt = gameRuntime(false);
    auto grid = grid_view::create(*rt);
    fillQuiet(*rt, *grid);
    for (auto _ : state)
        benchmark::DoNotOptimize(grid->findLines());
}
BENCHMARK(BM_ClearingPass_FullWellNoLines);

void BM_ClearingPass_FullWellAllOneKind(benchmark::State& state) {
    auto rt = gameRuntime(false);
    auto grid = grid_view::create(*rt);
    for (int r = 1; r <= grid->max_row; ++r)
        for (int c = 1; c <= grid->max_col; ++c)
            bot::putJewel(*rt, *grid, r, c, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(grid->findLines());
}
BENCHMARK(BM_ClearingPass_FullWellAllOneKind);

// Gravity over a full well with the bottom half emptied.
void BM_Gravity_HalfWell(benchmark::State& state) {
    auto rt = gameRuntime(false);
    auto grid = grid_view::create(*rt);
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 1; r <= 8; ++r)
            for (int c = 1; c <= grid->max_col; ++c) {
                auto& cell = grid->cell(r, c);
                cell.value = (2 * r + c) % 6 + 1;
                cell.tiles = std::make_shared<tile_sprite>(*rt, cell.value);
            }
        for (int r = 9; r <= grid->max_row; ++r)
            for (int c = 1; c <= grid->max_col; ++c)
                grid->cell(r, c) = {grid->cell(r, c).x, grid->cell(r, c).y, r, c, 0, {}};
        state.ResumeTiming();
        grid->move({});
    }
}
BENCHMARK(BM_Gravity_HalfWell);

// Whole games from the first column to the game-over dialog, one after another in one runtime
// (start-up is not counted), as the soak plays them.
void BM_HeadlessGame(benchmark::State& state) {
    auto strategy = state.range(0) == 0 ? bot::Strategy::Random : bot::Strategy::Greedy;
    auto rt = gameRuntime(false);
    uint32_t seed = 1;
    int64_t frames = 0;
    for (auto _ : state) {
        auto g = bot::newGame(*rt, seed);
        g->run();
        bot::Options o;
        o.strategy = strategy;
        o.seed = seed++;
        o.greedyColumns = 150;
        bot::Player player(*rt, g, o);
        player.playToEnd();
        frames += player.stats().frames;
        bot::endGame(g);
    }
    state.SetItemsProcessed(state.iterations()); // games
    state.counters["frames/game"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessGame)->Arg(0)->Arg(1)->ArgNames({"greedy"})->Unit(benchmark::kMillisecond);

// A busy play screen: a well two-thirds full, a column falling, scenery moving.
std::shared_ptr<game> busyScreen(engine::Runtime& rt) {
    auto g = game::create(rt);
    rt.sceneLayer().insert(g);
    fillQuiet(rt, *g->grid_view, 8);
    g->run();
    rt.run(70);
    return g;
}

void BM_PlayFrame_Update(benchmark::State& state) {
    auto rt = gameRuntime(false);
    auto g = busyScreen(*rt);
    for (auto _ : state) {
        // Keep the column in the air so that every frame is a falling one.
        g->current_tiles_view->row = 1;
        g->current_tiles_view->setPosition();
        rt->step();
    }
}
BENCHMARK(BM_PlayFrame_Update);

void BM_PlayFrame_Render(benchmark::State& state) {
    auto rt = gameRuntime(true);
    auto g = busyScreen(*rt);
    for (auto _ : state)
        rt->renderFrame();
}
BENCHMARK(BM_PlayFrame_Render)->Unit(benchmark::kMicrosecond);

} // namespace
