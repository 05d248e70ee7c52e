/*
 * Blends, fills and tints runs of 32-bit pixels for a software renderer, in plain, SSE2 and AVX2
 * forms. The choice of kernel is one process-wide value, set to the fastest available on first use
 * and read at the start of a run. Vector loops take whole groups of pixels; what remains goes
 * through the scalar helpers of the header, or through masked AVX2 loads and stores when blending.
 * The vector steps follow the same integer arithmetic as those helpers, so a change to the
 * rounding in one form has to be made in the others too.
 */
#include "Blend.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace engine {

namespace {

#if defined(__SSE2__)
// Four premultiplied pixels over four others. Channels are widened to 16 bits; with a value in
// the high byte, a high multiply by k gives value * k / 256.
inline __m128i over4(__m128i s, __m128i d, __m128i weight, bool weighted) {
    // With a source channel of 64, alpha 128, canvas channel 200 and weight 128 (m = 127), the
    // source becomes 64 * 128 / 256 = 32 and its alpha 64, so the canvas keeps 200 * (256 - 64) /
    // 256 = 150 and the result is 182.
    const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(256);
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
        // Unweighted means a factor of 256 / 256, so the bytes are widened into the low half as
        // they are and the multiply is saved.
        __m128i sc =
            weighted ? _mm_mulhi_epu16(half ? _mm_unpackhi_epi8(zero, s) : _mm_unpacklo_epi8(zero, s), weight)
                     : (half ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero));
        // Alpha is the fourth lane of each pixel; the 0xFF shuffles copy it over the other three.
        // It is taken after weighting, so the canvas gives way only as much as the weighted source
        // covers.
        __m128i inv = _mm_sub_epi16(whole, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sc, 0xFF), 0xFF));
        __m128i dc = half ? _mm_unpackhi_epi8(zero, d) : _mm_unpacklo_epi8(zero, d);
        out[half] = _mm_add_epi16(sc, _mm_mulhi_epu16(dc, inv));
    }
    return _mm_packus_epi16(out[0], out[1]);
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The target attribute allows AVX2 code in these functions whatever the rest of the build targets,
// so they may be reached only after hasAvx2 has answered yes.
#define ZANDRIX_HAS_AVX2_PATH 1
// The same eight pixels at a time, on processors that have AVX2.
__attribute__((target("avx2"))) inline __m256i over8(__m256i s, __m256i d, __m256i weight, bool weighted) {
    const __m256i zero = _mm256_setzero_si256(), whole = _mm256_set1_epi16(256);
    // Picks each widened pixel's alpha into all four of its channels.
    const __m256i alphas = _mm256_setr_epi8(6, -1, 6, -1, 6, -1, 6, -1, 14, -1, 14, -1, 14, -1, 14, -1, 6, -1,
                                            6, -1, 6, -1, 6, -1, 14, -1, 14, -1, 14, -1, 14, -1);
    __m256i out[2];
    for (int half = 0; half < 2; ++half) {
        // Unpacking and packing both work within each 128-bit half of the register, so the pixels
        // come out in their original order without a permute.
        __m256i sc = weighted
                         ? _mm256_mulhi_epu16(
                               half ? _mm256_unpackhi_epi8(zero, s) : _mm256_unpacklo_epi8(zero, s), weight)
                         : (half ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero));
        __m256i inv = _mm256_sub_epi16(whole, _mm256_shuffle_epi8(sc, alphas));
        __m256i dc = half ? _mm256_unpackhi_epi8(zero, d) : _mm256_unpacklo_epi8(zero, d);
        out[half] = _mm256_add_epi16(sc, _mm256_mulhi_epu16(dc, inv));
    }
    return _mm256_packus_epi16(out[0], out[1]);
}

// Eight pixels, or the first `count` of them where the run ends sooner; masked-out source
// pixels read as clear and leave the canvas alone.
__attribute__((target("avx2"))) inline void blend8(uint32_t* dst, const uint32_t* src, __m256i weight,
                                                   bool weighted, int count = 8) {
    const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(static_cast<int>(kOpaqueBlack));
    // A lane is all ones where its index is below count: a count of 3 selects lanes 0, 1 and 2.
    // Masked loads and stores do not touch memory in the other lanes, so a run may end at the edge
    // of its buffer.
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    auto* d = reinterpret_cast<__m256i*>(dst);
    __m256i s = count == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src))
                           : _mm256_maskload_epi32(reinterpret_cast<const int*>(src), lanes);
    __m256i a = _mm256_and_si256(s, alpha);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) return;
    __m256i out = s;
    // Only a full group of opaque, unweighted pixels is copied straight. In a short group the
    // masked-out lanes have alpha 0, so it takes the blend, and the masked store then writes just
    // the chosen lanes.
    if (weighted || _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, alpha)) != -1) {
        __m256i dv =
            count == 8 ? _mm256_loadu_si256(d) : _mm256_maskload_epi32(reinterpret_cast<int*>(dst), lanes);
        out = over8(s, dv, weight, weighted);
    }
    if (count == 8)
        _mm256_storeu_si256(d, out);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), lanes, out);
}

__attribute__((target("avx2"))) void blendPixelsAvx2(uint32_t* dst, const uint32_t* src, int n, uint32_t m) {
    // For m from 0 to 255 the weight runs from 1 to 256. At weight 1 even 255 * 1 / 256 truncates
    // to 0, so m = 0 still leaves the canvas unchanged.
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(m + 1));
    int i = 0;
    for (; i + 8 <= n; i += 8)
        blend8(dst + i, src + i, weight, m != 255);
    if (i < n) blend8(dst + i, src + i, weight, m != 255, n - i);
}

__attribute__((target("avx2"))) void fillPixelsAvx2(uint32_t* dst, int n, uint32_t color) {
    const __m256i s = _mm256_set1_epi32(static_cast<int>(color)), weight = _mm256_set1_epi16(256);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d, over8(s, _mm256_loadu_si256(d), weight, false));
    }
    // The last 0 to 7 pixels; m = 255 in the scalar form equals the unweighted vector blend.
    for (; i < n; ++i)
        dst[i] = over(color, dst[i], 255);
}

bool hasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

PixelKernel& kernelInUse() {
    // Relies on pixelKernels listing the fastest kernel last.
    static PixelKernel kernel = pixelKernels().back();
    return kernel;
}

} // namespace

std::vector<PixelKernel> pixelKernels() {
    std::vector<PixelKernel> kernels{PixelKernel::Plain};
#if defined(__SSE2__)
    kernels.push_back(PixelKernel::Sse2);
#endif
#if defined(ZANDRIX_HAS_AVX2_PATH)
    if (hasAvx2()) kernels.push_back(PixelKernel::Avx2);
#endif
    return kernels;
}

PixelKernel pixelKernel() {
    return kernelInUse();
}

void usePixelKernel(PixelKernel kernel) {
    auto all = pixelKernels();
    // A kernel that is not in the list is ignored and the current one stays, since running it
    // could execute instructions the processor lacks.
    if (std::find(all.begin(), all.end(), kernel) != all.end()) kernelInUse() = kernel;
}

void tintPixels(uint32_t* dst, const uint32_t* src, size_t n, uint32_t tint) {
    size_t i = 0;
#if defined(__SSE2__)
    // In 16-bit lanes: each channel times its tint (alpha times 255), then the colours times
    // alpha, each product divided by 255 with the rounding of div255, which stays within 16 bits.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    // Lanes run blue, green, red, alpha from the low end. The 255 in the alpha lane makes the
    // first multiply and divide give alpha back unchanged.
    const __m128i t =
        _mm_set_epi16(255, static_cast<short>(channel(tint, 16)), static_cast<short>(channel(tint, 8)),
                      static_cast<short>(channel(tint, 0)), 255, static_cast<short>(channel(tint, 16)),
                      static_cast<short>(channel(tint, 8)), static_cast<short>(channel(tint, 0)));
    // The largest product, 255 * 255 = 65025, grows to 65153 with the rounding and to 65407 with
    // the shifted part, still below 65536. As a sample, 200 * 128 = 25600 comes out as 100.
    auto div = [&](__m128i x) {
        x = _mm_add_epi16(x, half);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    auto shade = [&](__m128i c) {
        __m128i tinted = div(_mm_mullo_epi16(c, t));
        __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(tinted, 0xFF), 0xFF);
        __m128i out = div(_mm_mullo_epi16(tinted, alpha));
        // Alpha is taken from before the second multiply; otherwise it would be multiplied by
        // itself.
        return _mm_or_si128(_mm_andnot_si128(alphaLanes, out), _mm_and_si128(alphaLanes, tinted));
    };
    // There is no AVX2 form of this loop, so that kernel uses the SSE2 one as well.
    const bool vector = kernelInUse() != PixelKernel::Plain;
    for (; vector && i + 4 <= n; i += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i lo = shade(_mm_unpacklo_epi8(p, zero)), hi = shade(_mm_unpackhi_epi8(p, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        dst[i] = tintPixel(src[i], tint);
}

// n premultiplied pixels over the canvas, weighted by alpha m.
void blendPixels(uint32_t* dst, const uint32_t* src, int n, uint32_t m) {
    [[maybe_unused]] const PixelKernel kernel = kernelInUse();
#if defined(ZANDRIX_HAS_AVX2_PATH)
    if (kernel == PixelKernel::Avx2) {
        blendPixelsAvx2(dst, src, n, m);
        return;
    }
#endif
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(kOpaqueBlack));
    const __m128i weight = _mm_set1_epi16(static_cast<short>(m + 1));
    for (; kernel != PixelKernel::Plain && i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i a = _mm_and_si128(s, alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
        auto* d = reinterpret_cast<__m128i*>(dst + i);
        // Copying matches the formula here: opaque alpha leaves the canvas a factor of 256 - 255 =
        // 1, and 255 * 1 / 256 truncates to 0.
        if (m == 255 && _mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xFFFF)
            _mm_storeu_si128(d, s);
        else
            _mm_storeu_si128(d, over4(s, _mm_loadu_si128(d), weight, m != 255));
    }
#endif
    for (; i < n; ++i)
        if (src[i]) dst[i] = over(src[i], dst[i], m);
}

// n canvas pixels set to one colour.
void setPixels(uint32_t* dst, int n, uint32_t color) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(static_cast<int>(color));
    const bool vector = kernelInUse() != PixelKernel::Plain;
    for (; vector && i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), c);
#endif
    std::fill(dst + i, dst + n, color);
}

// n canvas pixels under one premultiplied colour.
void fillPixels(uint32_t* dst, int n, uint32_t color) {
    // An opaque colour hides the canvas completely, so it is stored without reading what was
    // there.
    if (color >> 24 == 255) {
        setPixels(dst, n, color);
        return;
    }
    [[maybe_unused]] const PixelKernel kernel = kernelInUse();
#if defined(ZANDRIX_HAS_AVX2_PATH)
    if (kernel == PixelKernel::Avx2) {
        fillPixelsAvx2(dst, n, color);
        return;
    }
#endif
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(static_cast<int>(color)), weight = _mm_set1_epi16(256);
    for (; kernel != PixelKernel::Plain && i + 4 <= n; i += 4) {
        auto* d = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(d, over4(s, _mm_loadu_si128(d), weight, false));
    }
#endif
    for (; i < n; ++i)
        dst[i] = over(color, dst[i], 255);
}

} // namespace engine
