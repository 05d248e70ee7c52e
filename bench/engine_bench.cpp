// One headless frame of a busy scene: about 300 pictures and 50 running tweens, update and render
// measured apart.
#include <Headless.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

using namespace engine;

namespace {

std::shared_ptr<Picture> makePicture(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 120, 60, 200));
    return std::make_shared<Picture>(s);
}

void populate(Runtime& rt) {
    auto pic = makePicture(92, 98);
    auto sheet = ImageSheet::grid(pic, 46, 49, 4);
    auto& layer = rt.sceneLayer();
    for (int i = 0; i < 300; ++i) {
        auto img = i % 2 ? layer.add(make<Image>(pic, 92, 98)) : layer.add(make<Image>(sheet, 1 + i % 4, 92, 98));
        img->setPosition(static_cast<float>((i * 37) % 768), static_cast<float>((i * 53) % 1280));
        img->alpha = 0.9f;
        img->tint = Color::rgb255(255, 200, 180);
    }
    for (int i = 0; i < 50; ++i) {
        auto r = layer.add(make<Rect>(40, 40));
        r->setPosition(static_cast<float>(i * 15), 100);
        // Long tweens stay running for the whole benchmark.
        rt.tweens().to(r, {.x = 700, .alpha = 0.2f}, {.time = 1e9, .tag = "bench"});
    }
}

void BM_FrameUpdate(benchmark::State& state) {
    auto rt = makeHeadless({.render = false, .width = 540, .height = 960});
    populate(*rt);
    for (auto _ : state) rt->step();
}
BENCHMARK(BM_FrameUpdate);

void BM_FrameRender(benchmark::State& state) {
    auto rt = makeHeadless({.render = false, .width = 540, .height = 960});
    populate(*rt);
    rt->step();
    for (auto _ : state) rt->renderFrame();
}
BENCHMARK(BM_FrameRender)->Unit(benchmark::kMillisecond);

} // namespace
