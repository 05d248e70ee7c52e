// Headless frames, update and render measured apart: a busy scene of about 300 small pictures and
// 50 running tweens, and a play-screen-like scene of big layers with transparency.
#include <Headless.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace engine;

namespace {

// Every pixel gets the same colour with alpha 200 of 255, so drawing the picture has to blend over
// its whole area.
std::shared_ptr<Picture> makePicture(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 120, 60, 200));
    return std::make_shared<Picture>(s);
}

// A picture whose pixels come from shade(x, y) as 0xAARRGGBB.
template <class F> std::shared_ptr<Picture> paintPicture(int w, int h, F shade) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) {
        // pitch counts bytes and may exceed w * 4 when rows are padded, so the row address is
        // worked out in bytes before the cast to pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x)
            row[x] = shade(x, y);
    }
    return std::make_shared<Picture>(s);
}

// Channels must be within 0 to 255: nothing is masked, so a larger value would spill into the
// channel above. The casts come before the shifts because an alpha of 128 or more shifted by 24
// does not fit a signed int.
uint32_t argb(int a, int r, int g, int b) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

void populate(Runtime& rt) {
    auto pic = makePicture(92, 98);
    auto sheet = ImageSheet::grid(pic, 46, 49, 4);
    auto& layer = rt.sceneLayer();
    for (int i = 0; i < 300; ++i) {
        // Odd i shows the whole picture, even i a 46 x 49 quarter of it at twice its size. As i is
        // even there, 1 + i % 4 picks frames 1 and 3.
        auto img =
            i % 2 ? layer.add(make<Image>(pic, 92, 98)) : layer.add(make<Image>(sheet, 1 + i % 4, 92, 98));
        // The steps 37 and 53 share no factor with 768 and 1280, so the pictures scatter without
        // repeating a place: i = 21 lands at 9, 1113.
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

// Like the play screen: three full-screen layers with transparency (a glow that is partly
// transparent everywhere, a mostly empty board frame, a faded wash), a wide city strip twice,
// and 40 jewel tiles at sub-pixel positions, some tinted.
void populateLayers(Runtime& rt) {
    auto glow = paintPicture(768, 1280, [](int x, int y) {
        // Alpha runs from 40 at the top to 199 at the bottom, so no pixel is fully clear or fully
        // opaque.
        return argb(40 + y * 160 / 1280, 60 + x * 100 / 768, 40, 140 + y * 80 / 1280);
    });
    auto frame = paintPicture(768, 1280, [](int x, int y) {
        bool border =
            (x >= 20 && x < 26) || (x >= 560 && x < 566) || (y >= 40 && y < 46) || (y >= 1230 && y < 1236);
        bool box = x >= 600 && x < 740 && ((y >= 80 && y < 84) || (y >= 260 && y < 264));
        return border || box ? argb(220, 230, 240, 255) : 0u;
    });
    auto wash = paintPicture(768, 1280, [](int x, int y) { return argb(255, 20 + x % 7, 30, 60 + y % 11); });
    auto city = paintPicture(1683, 360, [](int x, int y) {
        // Integer division gives each 37-pixel building one roof height: x = 150 is building 4,
        // and 4 * 53 % 180 = 32 puts its roof at row 152.
        int roof = 120 + (x / 37 * 53) % 180;
        return y >= roof ? argb(255, 30, 40 + (x / 37) % 5 * 10, 70) : 0u;
    });
    auto tiles = paintPicture(368, 196, [](int x, int y) {
        float dx = x % 92 - 45.5f, dy = y % 98 - 48.5f;
        float d = std::sqrt(dx * dx + dy * dy);
        // A disc of radius 44 whose edge fades over one pixel: alpha is 255 up to d = 43, 127 at
        // 43.5 and 0 from 44.
        int a = static_cast<int>(std::clamp((44.f - d) * 255.f, 0.f, 255.f));
        return argb(a, 80 + x % 92, 60 + y % 98, 200);
    });
    auto sheet = ImageSheet::grid(tiles, 92, 98, 8);

    auto& layer = rt.sceneLayer();
    auto full = [&](const std::shared_ptr<Picture>& p, float alpha, Color tint) {
        auto img = layer.add(make<Image>(p, 768, 1280));
        img->setPosition(384, 640);
        img->alpha = alpha;
        img->tint = tint;
    };
    full(glow, 1.f, Color{});
    for (int i = 0; i < 2; ++i) {
        auto strip = layer.add(make<Image>(city, 1683, 360));
        // The strips sit at 600, 900 and 249.7, 1020; the second falls between pixels.
        strip->setPosition(600.f - i * 350.3f, 900.f + i * 120);
        if (i == 1) strip->tint = Color::rgb255(120, 140, 255);
    }
    full(frame, 0.9f, Color::rgb255(255, 230, 200));
    for (int i = 0; i < 40; ++i) {
        auto tile = layer.add(make<Image>(sheet, 1 + i % 7, 92, 98));
        tile->setPosition(60.3f + (i % 6) * 92, 150.7f + (i / 6) * 98);
        if (i % 5 == 0) tile->tint = Color::rgb255(255, 255, 160);
    }
    // The wash's own pixels are opaque; its transparency comes from this 0.35.
    full(wash, 0.35f, Color{});
}

void BM_FrameUpdate(benchmark::State& state) {
    auto rt = makeHeadless({.render = false, .width = 540, .height = 960});
    populate(*rt);
    for (auto _ : state)
        rt->step();
}
BENCHMARK(BM_FrameUpdate);

void BM_FrameRender(benchmark::State& state) {
    auto rt = makeHeadless({.render = false, .width = 540, .height = 960});
    populate(*rt);
    // The only step comes before the timed loop, which then draws without updating the scene in
    // between.
    rt->step();
    for (auto _ : state)
        rt->renderFrame();
}
BENCHMARK(BM_FrameRender)->Unit(benchmark::kMillisecond);

void BM_FrameRenderLayers(benchmark::State& state) {
    auto rt = makeHeadless({.render = false, .width = 540, .height = 960});
    populateLayers(*rt);
    rt->step();
    for (auto _ : state)
        rt->renderFrame();
}
BENCHMARK(BM_FrameRenderLayers)->Unit(benchmark::kMillisecond);

} // namespace
