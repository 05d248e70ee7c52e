// The pixel kernels: the vector paths give what the one-pixel formulas give.
#include <Blend.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace engine;

namespace {

const char* kernelName(PixelKernel k) {
    return k == PixelKernel::Avx2 ? "AVX2" : k == PixelKernel::Sse2 ? "SSE2" : "plain";
}

// Runs the check once on each kernel this machine has, then leaves the fastest in use.
template <typename Check> void onEveryKernel(Check check) {
    for (PixelKernel k : pixelKernels()) {
        usePixelKernel(k);
        ASSERT_EQ(pixelKernel(), k);
        SCOPED_TRACE(kernelName(k));
        check();
    }
    usePixelKernel(pixelKernels().back());
}

TEST(Blend, EveryKernelTheMachineHasCanBeChosen) {
    auto kernels = pixelKernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(kernels.front(), PixelKernel::Plain);
    EXPECT_EQ(pixelKernel(), kernels.back());
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2; this build machine's has AVX2 as well when it says so.
    EXPECT_NE(std::find(kernels.begin(), kernels.end(), PixelKernel::Sse2), kernels.end());
    __builtin_cpu_init();
    EXPECT_EQ(std::find(kernels.begin(), kernels.end(), PixelKernel::Avx2) != kernels.end(),
              __builtin_cpu_supports("avx2") != 0);
#endif
}

TEST(Blend, ARunOverTheCanvasMatchesLayingEachPixelOverAtEveryWeight) {
    std::mt19937 random(17);
    // Premultiplied pixels, no channel above its alpha: clear, opaque, barely there, and random.
    std::vector<uint32_t> src{0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0x01010101u,
                              0x80402010u, 0xFE0102FDu, 0xFF336699u, 0x7F7F7F7Fu};
    while (src.size() < 203 + 3) {
        uint32_t a = random() % 4 == 0 ? 255 : random() % 256;
        uint32_t p = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            p |= (a ? random() % (a + 1) : 0) << shift;
        // Runs of clear and of opaque pixels take the vector code's short cuts.
        size_t run = random() % 5 == 0 ? 9 : 1;
        for (size_t r = 0; r < run && src.size() < 203 + 3; ++r)
            src.push_back(random() % 7 == 0 ? 0 : p);
    }
    std::vector<uint32_t> canvas;
    for (int i = 0; i < 203 + 8; ++i)
        canvas.push_back(random() | 0xFF000000u);
    onEveryKernel([&] {
        for (uint32_t m : {0u, 1u, 128u, 254u, 255u}) {
            for (int n : {1, 7, 8, 9, 203}) {
                // The run starts at each of a few offsets, so vectors meet it at each alignment.
                for (int offset : {0, 1, 3}) {
                    std::vector<uint32_t> out = canvas;
                    blendPixels(out.data() + 1, src.data() + offset, n, m);
                    ASSERT_EQ(out[0], canvas[0]) << "before the run, weight " << m << " n " << n;
                    for (int k = 0; k < n; ++k)
                        ASSERT_EQ(out[k + 1], over(src[k + offset], canvas[k + 1], m))
                            << std::hex << src[k + offset] << " over " << canvas[k + 1] << std::dec
                            << " weight " << m << " n " << n << " at " << k;
                    for (size_t k = static_cast<size_t>(n) + 1; k < out.size(); ++k)
                        ASSERT_EQ(out[k], canvas[k]) << "past the run, weight " << m << " n " << n;
                }
            }
        }
    });
}

TEST(Blend, TintingARunMatchesTintingEachPixel) {
    std::mt19937 random(5);
    std::vector<uint32_t> src{0x00000000u, 0x00FFFFFFu, 0xFFFFFFFFu, 0x01FFFFFFu,
                              0xFF000000u, 0x80FF8040u, 0xFE010203u, 0x7F7F7F7Fu};
    for (int i = 0; i < 200; ++i)
        src.push_back(random());
    // White leaves the colours alone; black and odd tints reach every lane.
    onEveryKernel([&] {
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
    });
}

TEST(Blend, AFlatFillMatchesLayingTheColourOverEachPixel) {
    std::mt19937 random(9);
    std::vector<uint32_t> canvas;
    for (int i = 0; i < 203; ++i)
        canvas.push_back(random() | 0xFF000000u);
    // Premultiplied colours: the see-through black behind the well, clear, barely there, opaque.
    onEveryKernel([&] {
        for (uint32_t color :
             {0x99000000u, 0x00000000u, 0x01010000u, 0x80402010u, 0xFEFE7F01u, 0xFF336699u}) {
            for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, canvas.size()}) {
                std::vector<uint32_t> out(canvas.begin(), canvas.begin() + static_cast<std::ptrdiff_t>(n));
                fillPixels(out.data(), static_cast<int>(n), color);
                for (size_t k = 0; k < n; ++k)
                    ASSERT_EQ(out[k], over(color, canvas[k], 255))
                        << std::hex << color << " over " << canvas[k];
            }
        }
    });
}

} // namespace
