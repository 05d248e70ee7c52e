// What the renderer's files share: the frame's draw items and cached layers, and the arithmetic
// of pixels, colours and signatures. Internal to the renderer.
#pragma once

#include "Blend.h"
#include "Renderer.h"
#include "ScaledPictures.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace engine {

// Pixel coordinates stay far inside int; anything beyond is off the canvas anyway.
inline float clampCoord(float v) {
    return std::clamp(v, -1e7f, 1e7f);
}

// The first pixel whose centre lies at or after v.
inline int pixelEdge(float v) {
    return static_cast<int>(std::ceil(clampCoord(v) - 0.5f));
}

// Pixels whose centres lie in [a, b); a sliver that covers no centre still gets one pixel, as SDL's
// rectangles do, so thin lines never vanish.
inline std::pair<int, int> coverPixels(float a, float b) {
    int i0 = pixelEdge(a), i1 = pixelEdge(b);
    if (i1 <= i0 && b > a) {
        i0 = static_cast<int>(std::floor(clampCoord((a + b) / 2)));
        i1 = i0 + 1;
    }
    return {i0, i1};
}

enum class ItemKind : uint8_t { Rect, Circle, Picture, Layer };

// One object of the frame as it is drawn: where, in which colours, under which clip.
struct Renderer::DrawItem {
    const DisplayObject* obj = nullptr;
    ItemKind kind = ItemKind::Rect;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Color fill, stroke;   // alpha applied; a picture's tint is its fill
    float wx = 0, wy = 0; // stroke widths in pixels
    std::shared_ptr<Picture> picture;
    bool hasFrame = false;
    SheetFrame frame;
    int clip = 0;
    PixelBox box;        // the pixels it may touch, within its clip
    bool opaque = false; // covers every pixel of its box with an opaque colour
    uint64_t sig = 0;    // changes whenever its pixels may
};

// A group drawn once into its own premultiplied pixels, covering box, kept where they are not clear.
struct Renderer::Layer {
    PixelBox box;
    uint64_t sig = 0;
    uint64_t frame = 0;
    Spans spans;
    std::vector<uint32_t> pixels;
};

inline Color multiply(const Color& a, const Color& b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

inline SDL_Color toSdl(const Color& c) {
    auto cv = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return {cv(c.r), cv(c.g), cv(c.b), cv(c.a)};
}

inline uint32_t toPremultiplied(const Color& c) {
    SDL_Color s = toSdl(c);
    return premultiply(s.a, s.r, s.g, s.b);
}

inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

inline uint64_t bitsOf(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline uint64_t colorBits(const SDL_Color& c) {
    return static_cast<uint64_t>(c.r) << 24 | static_cast<uint64_t>(c.g) << 16 |
           static_cast<uint64_t>(c.b) << 8 | c.a;
}

// Where a picture (or a frame of its sheet) drawn over the box lands: the source rectangle and
// the whole pixels it covers. False when nothing shows.
bool placePicture(const Picture& pic, const SheetFrame* frame, float left, float top, float w, float h,
                  SDL_Rect& src, int& x0, int& y0, int& pw, int& ph);

} // namespace engine
