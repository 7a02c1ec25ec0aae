// Row kernels of the matchers (match_kernel.h). Compiled as it is, with
// ZN_MATCH_AVX2 and -mavx2, and with ZN_MATCH_AVX512 and -mavx512f: plain
// loops over independent outputs that the compiler turns into vector lanes of
// any width (selects instead of branches, square roots without errno).

#include "inspection/matching/match_kernel.h"

#include <cmath>

#if defined(ZN_MATCH_AVX512)
#define ZN_MATCH_NS kernel_avx512
#elif defined(ZN_MATCH_AVX2)
#define ZN_MATCH_NS kernel_avx2
#else
#define ZN_MATCH_NS kernel_base
#endif

namespace zenv {
namespace matching {
namespace ZN_MATCH_NS {

void add_u8(std::uint16_t* __restrict acc, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + src[i]);
}

std::uint16_t max_u16(const std::uint16_t* __restrict acc, std::size_t n) {
    std::uint16_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m = acc[i] > m ? acc[i] : m;
    return m;
}

// One block of K outputs of corr_row_f32, held in lanes over all taps.
template <std::size_t K>
inline void corr_block(float* __restrict acc, const float* __restrict src, const float* __restrict taps,
                       std::size_t ntaps) {
    float a[K];
    for (std::size_t j = 0; j < K; ++j) a[j] = acc[j];
    for (std::size_t k = 0; k < ntaps; ++k) {
        const float t = taps[k];
        if (t == 0.0f) continue;
        const float* s = src + k;
        for (std::size_t j = 0; j < K; ++j) a[j] += t * s[j];
    }
    for (std::size_t j = 0; j < K; ++j) acc[j] = a[j];
}

void corr_row_f32(float* __restrict acc, const float* __restrict src, const float* __restrict taps, std::size_t ntaps,
                  std::size_t n) {
    // Wide blocks, then narrower ones for the rest of the row.
    std::size_t i = 0;
#if defined(ZN_MATCH_AVX512)
    for (; i + 64 <= n; i += 64) corr_block<64>(acc + i, src + i, taps, ntaps);
#endif
    for (; i + 32 <= n; i += 32) corr_block<32>(acc + i, src + i, taps, ntaps);
    for (; i + 8 <= n; i += 8) corr_block<8>(acc + i, src + i, taps, ntaps);
    for (; i < n; ++i) corr_block<1>(acc + i, src + i, taps, ntaps);
}

void col_add_f64(double* __restrict s1, double* __restrict s2, const float* __restrict a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double v = a[i];
        s1[i] += v;
        s2[i] += v * v;
    }
}

void col_slide_f64(double* __restrict s1, double* __restrict s2, const float* __restrict a, const float* __restrict b,
                   std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double u = a[i], v = b[i];
        s1[i] += u - v;
        s2[i] += u * u - v * v;
    }
}

void window_diff_f64(double* __restrict d, const double* __restrict p, std::size_t w, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) d[i] = p[i + w] - p[i];
}

void tm_terms(double* __restrict ii, double* __restrict i0, double* __restrict tc, const double* __restrict s1,
              const double* __restrict s2, double t, double wsum, bool first, std::size_t n) {
    if (first)
        for (std::size_t i = 0; i < n; ++i) ii[i] = i0[i] = tc[i] = 0.0;
    for (std::size_t i = 0; i < n; ++i) ii[i] += s2[i];
    if (wsum > 0)
        for (std::size_t i = 0; i < n; ++i) {
            i0[i] += s2[i] - s1[i] * s1[i] / wsum;
            tc[i] += t * s1[i] / wsum;
        }
}

void tm_values(float* __restrict out, const float* __restrict ti, const double* __restrict ii,
               const double* __restrict i0, const double* __restrict tc, int mode, double tt, double t0,
               std::size_t n) {
    switch (mode) {
        case 0:  // SqDiff, never below 0
            for (std::size_t i = 0; i < n; ++i) {
                const double v = tt - 2 * static_cast<double>(ti[i]) + ii[i];
                out[i] = static_cast<float>(v < 0 ? 0.0 : v);
            }
            break;
        case 1:  // SqDiffNormed
            for (std::size_t i = 0; i < n; ++i) {
                const double d = std::sqrt(tt * ii[i]), v = (tt - 2 * static_cast<double>(ti[i]) + ii[i]) / d;
                out[i] = static_cast<float>(d > 0 ? v : 0.0);
            }
            break;
        case 2:  // CCorr
            for (std::size_t i = 0; i < n; ++i) out[i] = ti[i];
            break;
        case 3:  // CCorrNormed
            for (std::size_t i = 0; i < n; ++i) {
                const double d = std::sqrt(tt * ii[i]), v = static_cast<double>(ti[i]) / d;
                out[i] = static_cast<float>(d > 0 ? v : 0.0);
            }
            break;
        case 4:  // CCoeff
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(ti[i]) - tc[i]);
            break;
        default: {  // CCoeffNormed; flat windows: sums of squares within rounding of 0
            const bool ft = t0 <= 1e-12 * (tt > 1.0 ? tt : 1.0);
            for (std::size_t i = 0; i < n; ++i) {
                const bool fi = i0[i] <= 1e-7 * (ii[i] > 1.0 ? ii[i] : 1.0);
                const double v = (static_cast<double>(ti[i]) - tc[i]) / std::sqrt(t0 * i0[i]);
                out[i] = static_cast<float>(ft ? (fi ? 1.0 : 0.0) : fi ? 0.0 : v);
            }
            break;
        }
    }
}

}  // namespace ZN_MATCH_NS
}  // namespace matching
}  // namespace zenv
