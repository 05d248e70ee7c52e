// The pixel kernels: the vector paths give what the one-pixel formulas give.
#include <Blend.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace engine;

namespace {

TEST(Blend, TintingARunMatchesTintingEachPixel) {
    std::mt19937 random(5);
    std::vector<uint32_t> src{0x00000000u, 0x00FFFFFFu, 0xFFFFFFFFu, 0x01FFFFFFu,
                              0xFF000000u, 0x80FF8040u, 0xFE010203u, 0x7F7F7F7Fu};
    for (int i = 0; i < 200; ++i)
        src.push_back(random());
    // White leaves the colours alone; black and odd tints reach every lane.
    for (uint32_t tint : {0xFFFFFFu, 0x000000u, 0xFF8040u, 0x12F0A5u, 0x01FE7Fu}) {
        // Lengths that end the run on each lane of a vector and past it.
        for (size_t n : {size_t{1}, size_t{3}, size_t{4}, size_t{7}, src.size()}) {
            std::vector<uint32_t> out(n, 0xDEADBEEFu);
            tintPixels(out.data(), src.data(), n, tint);
            for (size_t k = 0; k < n; ++k)
                ASSERT_EQ(out[k], tintPixel(src[k], tint))
                    << std::hex << src[k] << " tint " << tint << " n " << n;
        }
    }
}

TEST(Blend, AFlatFillMatchesLayingTheColourOverEachPixel) {
    std::mt19937 random(9);
    std::vector<uint32_t> canvas;
    for (int i = 0; i < 203; ++i)
        canvas.push_back(random() | 0xFF000000u);
    // Premultiplied colours: the see-through black behind the well, clear, barely there, opaque.
    for (uint32_t color : {0x99000000u, 0x00000000u, 0x01010000u, 0x80402010u, 0xFEFE7F01u, 0xFF336699u}) {
        for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, canvas.size()}) {
            std::vector<uint32_t> out(canvas.begin(), canvas.begin() + static_cast<std::ptrdiff_t>(n));
            fillPixels(out.data(), static_cast<int>(n), color);
            for (size_t k = 0; k < n; ++k)
                ASSERT_EQ(out[k], over(color, canvas[k], 255)) << std::hex << color << " over " << canvas[k];
        }
    }
}

} // namespace
