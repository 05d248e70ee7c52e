// The pixel kernels of the software renderer. Canvas pixels are ARGB8888 words. Scaled pictures
// are kept premultiplied, so a blend is dst = src * m + dst * (1 - srcAlpha * m) for the frame's
// alpha m, in 8-bit steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

inline uint32_t div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline uint32_t channel(uint32_t p, int shift) {
    return (p >> shift) & 255u;
}

// One premultiplied pixel over another, the source weighted by alpha m. Weights go as k / 256 with
// 256 - alpha for the canvas, which is exact at both ends (clear, opaque) and within one step
// between, and lets the vector code below use a single high multiply per step.
inline uint32_t over(uint32_t s, uint32_t d, uint32_t m) {
    uint32_t inv = 256 - (((s >> 24) * (m + 1)) >> 8), out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((channel(s, shift) * (m + 1)) >> 8) + ((channel(d, shift) * inv) >> 8)) << shift;
    return out;
}

inline uint32_t premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    if (a == 0) return 0;
    return a << 24 | div255(r * a) << 16 | div255(g * a) << 8 | div255(b * a);
}

// A straight-alpha pixel tinted by multiplying with tint (0xRRGGBB), then premultiplied.
inline uint32_t tintPixel(uint32_t p, uint32_t tint) {
    uint32_t a = p >> 24;
    if (tint == 0xFFFFFFu) return premultiply(a, channel(p, 16), channel(p, 8), channel(p, 0));
    return premultiply(a, div255(channel(p, 16) * channel(tint, 16)),
                       div255(channel(p, 8) * channel(tint, 8)), div255(channel(p, 0) * channel(tint, 0)));
}

// How the run kernels below go: a pixel at a time, four at a time (SSE2) or eight (AVX2).
enum class PixelKernel { Plain, Sse2, Avx2 };
// The kernels this build and processor can run, slowest first.
std::vector<PixelKernel> pixelKernels();
// The kernel in use, the fastest unless chosen; tests choose each in turn.
PixelKernel pixelKernel();
void usePixelKernel(PixelKernel kernel);

// tintPixel over n pixels.
void tintPixels(uint32_t* dst, const uint32_t* src, size_t n, uint32_t tint);
// n premultiplied pixels over the canvas, weighted by alpha m.
void blendPixels(uint32_t* dst, const uint32_t* src, int n, uint32_t m);
// n canvas pixels set to one colour.
void setPixels(uint32_t* dst, int n, uint32_t color);
// n canvas pixels under one premultiplied colour.
void fillPixels(uint32_t* dst, int n, uint32_t color);

} // namespace engine
