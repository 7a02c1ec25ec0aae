// Row kernels of the matchers (match_kernel.h). Compiled as it is, with
// ZN_MATCH_AVX2 and -mavx2, and with ZN_MATCH_AVX512 and -mavx512f: plain
// loops over independent outputs that the compiler turns into vector lanes of
// any width (selects instead of branches, square roots without errno).

#include "inspection/matching/match_kernel.h"

#include <cmath>
#include <cstdint>

#if defined(ZN_MATCH_AVX512)
#include <immintrin.h>
#endif

#if defined(ZN_MATCH_AVX512)
// The macro gives each build its own namespace, so the same definitions compiled three times link
// into one program without clashing. The AVX-512 flag is tested first and wins if both are set.
#define ZN_MATCH_NS kernel_avx512
#elif defined(ZN_MATCH_AVX2)
#define ZN_MATCH_NS kernel_avx2
#else
#define ZN_MATCH_NS kernel_base
#endif

namespace zenv {
namespace matching {
namespace ZN_MATCH_NS {

// The sum is cut back to 16 bits, so it wraps past 65535. Starting from zero, 257 rows of 255 just
// fit (257 * 255 = 65535).
void add_u8(std::uint16_t* __restrict acc, const std::uint8_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + src[i]);
}

std::uint16_t max_u16(const std::uint16_t* __restrict acc, std::size_t n) {
    // Starting at 0 suits unsigned values and makes an empty row return 0.
    std::uint16_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m = acc[i] > m ? acc[i] : m;
    return m;
}

// One block of K outputs of corr_row_f32, held in lanes over all taps.
template <std::size_t K>
inline void corr_block(float* __restrict acc, const float* __restrict src, const float* __restrict taps,
                       std::size_t ntaps) {
    // The local copy is written back only after the last tap, so acc is read and stored once per
    // block instead of once per tap.
    float a[K];
    for (std::size_t j = 0; j < K; ++j) a[j] = acc[j];
    for (std::size_t k = 0; k < ntaps; ++k) {
        const float t = taps[k];
        // Skipping also means an infinite or NaN pixel under a zero tap leaves the sum alone,
        // where 0 * inf would make it NaN. Every block width must skip alike to agree.
        if (t == 0.0f) continue;
        const float* s = src + k;
        for (std::size_t j = 0; j < K; ++j) a[j] += t * s[j];
    }
    for (std::size_t j = 0; j < K; ++j) acc[j] = a[j];
}

// The last output reads src[n + ntaps - 2], so src must hold n + ntaps - 1 floats. Results are
// added to what acc already holds; nothing here clears it.
void corr_row_f32(float* __restrict acc, const float* __restrict src, const float* __restrict taps, std::size_t ntaps,
                  std::size_t n) {
    // Wide blocks, then narrower ones for the rest of the row.
    std::size_t i = 0;
#if defined(ZN_MATCH_AVX512)
    // Each output goes through the same adds in any block width, so the split affects speed and
    // not values. For n = 77 this takes 64, then one block of 8 and five singles; without this
    // loop it is two blocks of 32, one of 8 and five singles.
    for (; i + 64 <= n; i += 64) corr_block<64>(acc + i, src + i, taps, ntaps);
#endif
    for (; i + 32 <= n; i += 32) corr_block<32>(acc + i, src + i, taps, ntaps);
    for (; i + 8 <= n; i += 8) corr_block<8>(acc + i, src + i, taps, ntaps);
    for (; i < n; ++i) corr_block<1>(acc + i, src + i, taps, ntaps);
}

void col_add_f64(double* __restrict s1, double* __restrict s2, const float* __restrict a, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Widening comes before squaring: the square of a float is exact in double, so only the
        // running sum rounds.
        const double v = a[i];
        s1[i] += v;
        s2[i] += v * v;
    }
}

void col_slide_f64(double* __restrict s1, double* __restrict s2, const float* __restrict a, const float* __restrict b,
                   std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double u = a[i], v = b[i];
        // Rounding left by each slide stays in the sums. match_template restarts them with
        // col_add_f64 at the top of every block of rows, which limits how far it builds up.
        s1[i] += u - v;
        s2[i] += u * u - v * v;
    }
}

void window_diff_f64(double* __restrict d, const double* __restrict p, std::size_t w, std::size_t n) {
    // p needs n + w entries. For 5 columns and w = 3, n is 3 and d[2] = p[5] - p[2], the sum of
    // columns 2 to 4.
    for (std::size_t i = 0; i < n; ++i) d[i] = p[i + w] - p[i];
}

void tm_terms(double* __restrict ii, double* __restrict i0, double* __restrict tc, const double* __restrict s1,
              const double* __restrict s2, double t, double wsum, bool first, std::size_t n) {
    // The sums run over channels, so the first channel must come with `first` set, and tm_values
    // may read them only after the last one.
    if (first)
        for (std::size_t i = 0; i < n; ++i) ii[i] = i0[i] = tc[i] = 0.0;
    for (std::size_t i = 0; i < n; ++i) ii[i] += s2[i];
    // A mask whose weights sum to 0 has no mean to subtract. This skips the division and the
    // channel adds nothing to i0 or tc.
    if (wsum > 0)
        for (std::size_t i = 0; i < n; ++i) {
            // This is the window's sum of squares about its mean: pixels 1, 2, 3 with unit weights
            // give 14 - 6 * 6 / 3 = 2.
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
                // This is the sum of w (T - I)^2 multiplied out. The cross term is rounded to
                // float, so an exact match can land slightly below 0, hence the clamp.
                const double v = tt - 2 * static_cast<double>(ti[i]) + ii[i];
                out[i] = static_cast<float>(v < 0 ? 0.0 : v);
            }
            break;
        case 1:  // SqDiffNormed
            for (std::size_t i = 0; i < n; ++i) {
                // The division runs even when d is 0 or NaN; the select on the next line then
                // drops the result, which keeps the loop free of branches.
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
            // Subtracting tc removes the product of the means, leaving the correlation of the
            // centred template and window.
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(ti[i]) - tc[i]);
            break;
        default: {  // CCoeffNormed; flat windows: sums of squares within rounding of 0
            // The limit scales with the template's energy but not below 1e-12: for tt = 1e6, t0 up
            // to 1e-6 counts as flat.
            const bool ft = t0 <= 1e-12 * (tt > 1.0 ? tt : 1.0);
            for (std::size_t i = 0; i < n; ++i) {
                const bool fi = i0[i] <= 1e-7 * (ii[i] > 1.0 ? ii[i] : 1.0);
                const double v = (static_cast<double>(ti[i]) - tc[i]) / std::sqrt(t0 * i0[i]);
                // Two flat patches score 1, and a single flat one scores 0. In these cases v may
                // be infinite or NaN and is not used.
                out[i] = static_cast<float>(ft ? (fi ? 1.0 : 0.0) : fi ? 0.0 : v);
            }
            break;
        }
    }
}

void bilinear_f32(const float* __restrict data, std::size_t step, const float* __restrict data2, std::size_t step2,
                  int cols, int rows, const double* __restrict xs, const double* __restrict ys, double* __restrict v,
                  double* __restrict v2, unsigned char* __restrict ok, std::size_t n) {
    // Points outside are sampled at (0, 0) and marked; an empty image has none inside.
    if (cols < 1 || rows < 1) {
        // Only ok is written here; v and v2 keep their old contents, so callers must test ok
        // first.
        for (std::size_t i = 0; i < n; ++i) ok[i] = 0;
        return;
    }
    const double xmax = cols - 1, ymax = rows - 1;
    // The top left corner stops one short of the last pixel so that its neighbour exists. With 5
    // columns, x = 4 gives x0 = 3 and fx = 1, which is column 4 exactly.
    const int cx = cols - 2 > 0 ? cols - 2 : 0, cy = rows - 2 > 0 ? rows - 2 : 0;
    // With a single column or row the step to the neighbour is 0, so both corners are the same
    // pixel and nothing past the image is read.
    const std::int64_t dx = cols > 1 ? 1 : 0, dy = rows > 1 ? static_cast<std::int64_t>(step) : 0;
    const std::int64_t dy2 = rows > 1 ? static_cast<std::int64_t>(step2) : 0;
    std::size_t i = 0;
#if defined(ZN_MATCH_AVX512)
    // Eight points at a time: the corners gathered, the same operations.
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    const __m512d vxmax = _mm512_set1_pd(xmax), vymax = _mm512_set1_pd(ymax);
    const __m256i vcx = _mm256_set1_epi32(cx), vcy = _mm256_set1_epi32(cy);
    const __m512i vstep = _mm512_set1_epi64(static_cast<std::int64_t>(step));
    const __m512i vstep2 = _mm512_set1_epi64(static_cast<std::int64_t>(step2));
    const __m512i vdx = _mm512_set1_epi64(dx), vdy = _mm512_set1_epi64(dy), vdy2 = _mm512_set1_epi64(dy2);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The four corners of eight points: loaded when the points fall on eight
    // neighbouring pixels of one row (a row of a model moved with little
    // turn), else gathered.
    auto corners = [&](const float* base, bool along, std::int64_t first, std::int64_t down_by, __m512i at,
                       __m512i down, __m512d fx, __m512d fy) {
        __m512d a, b, c, d;
        if (along) {
            const float* r = base + first;
            a = _mm512_cvtps_pd(_mm256_loadu_ps(r)), b = _mm512_cvtps_pd(_mm256_loadu_ps(r + dx));
            c = _mm512_cvtps_pd(_mm256_loadu_ps(r + down_by)), d = _mm512_cvtps_pd(_mm256_loadu_ps(r + down_by + dx));
        } else {
            const __m256 none = _mm256_setzero_ps();
            a = _mm512_cvtps_pd(_mm512_mask_i64gather_ps(none, 0xFF, at, base, 4));
            b = _mm512_cvtps_pd(_mm512_mask_i64gather_ps(none, 0xFF, _mm512_add_epi64(at, vdx), base, 4));
            const __m512i at1 = _mm512_add_epi64(at, down);
            c = _mm512_cvtps_pd(_mm512_mask_i64gather_ps(none, 0xFF, at1, base, 4));
            d = _mm512_cvtps_pd(_mm512_mask_i64gather_ps(none, 0xFF, _mm512_add_epi64(at1, vdx), base, 4));
        }
        // Multiplies and adds stay separate and in the order of the scalar loop below; a fused
        // operation would round differently and break the equality of the builds.
        const __m512d gx = _mm512_sub_pd(one, fx), gy = _mm512_sub_pd(one, fy);
        const __m512d top = _mm512_add_pd(_mm512_mul_pd(gx, a), _mm512_mul_pd(fx, b));
        const __m512d bottom = _mm512_add_pd(_mm512_mul_pd(gx, c), _mm512_mul_pd(fx, d));
        return _mm512_add_pd(_mm512_mul_pd(gy, top), _mm512_mul_pd(fy, bottom));
    };
    for (; i + 8 <= n; i += 8) {
        __m512d x = _mm512_loadu_pd(xs + i), y = _mm512_loadu_pd(ys + i);
        // Ordered comparisons are false for NaN, so a NaN coordinate counts as outside.
        const __mmask8 in = _mm512_cmp_pd_mask(x, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(y, zero, _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(x, vxmax, _CMP_LE_OQ) & _mm512_cmp_pd_mask(y, vymax, _CMP_LE_OQ);
        // Outside points must be zeroed before the conversion to integers, or their indices would
        // send the loads beyond the image.
        x = _mm512_maskz_mov_pd(in, x), y = _mm512_maskz_mov_pd(in, y);
        const __m256i x0 = _mm256_min_epi32(_mm512_cvttpd_epi32(x), vcx);
        const __m256i y0 = _mm256_min_epi32(_mm512_cvttpd_epi32(y), vcy);
        const __m512d fx = _mm512_sub_pd(x, _mm512_cvtepi32_pd(x0)), fy = _mm512_sub_pd(y, _mm512_cvtepi32_pd(y0));
        const __m512i x64 = _mm512_cvtepi32_epi64(x0), y64 = _mm512_cvtepi32_epi64(y0);
        const int fx0 = _mm256_extract_epi32(x0, 0), fy0 = _mm256_extract_epi32(y0, 0);
        // The eight loaded pixels and their right neighbours must lie in the row: with 16 columns,
        // fx0 may be at most 7.
        const bool along =
            _mm256_movemask_epi8(_mm256_cmpeq_epi32(x0, _mm256_add_epi32(_mm256_set1_epi32(fx0), iota))) == -1 &&
            _mm256_movemask_epi8(_mm256_cmpeq_epi32(y0, _mm256_set1_epi32(fy0))) == -1 && fx0 + 8 + dx <= cols;
        const std::int64_t first = static_cast<std::int64_t>(fy0) * static_cast<std::int64_t>(step) + fx0;
        // The multiply takes the low 32 bits of each lane as signed and gives a 64-bit product, so
        // the row step must fit in a signed 32-bit integer.
        _mm512_storeu_pd(v + i, corners(data, along, first, dy, _mm512_add_epi64(_mm512_mul_epi32(y64, vstep), x64),
                                        vdy, fx, fy));
        if (data2) {
            const std::int64_t first2 = static_cast<std::int64_t>(fy0) * static_cast<std::int64_t>(step2) + fx0;
            _mm512_storeu_pd(v2 + i, corners(data2, along, first2, dy2,
                                             _mm512_add_epi64(_mm512_mul_epi32(y64, vstep2), x64), vdy2, fx, fy));
        }
        for (int k = 0; k < 8; ++k) ok[i + static_cast<std::size_t>(k)] = (in >> k) & 1;
    }
#endif
    // Takes the points left over from the groups of eight, or all of them in the other builds.
    for (; i < n; ++i) {
        const bool in = xs[i] >= 0 && ys[i] >= 0 && xs[i] <= xmax && ys[i] <= ymax;
        // The select precedes the cast because converting NaN or a value too large for int is
        // undefined.
        const double x = in ? xs[i] : 0.0, y = in ? ys[i] : 0.0;
        const int xi = static_cast<int>(x), yi = static_cast<int>(y);
        const int x0 = xi < cx ? xi : cx, y0 = yi < cy ? yi : cy;
        const double fx = x - x0, fy = y - y0;
        const float* r = data + static_cast<std::int64_t>(y0) * static_cast<std::int64_t>(step) + x0;
        // For pixels 10, 20 above 30, 40 with fx = 0.25 and fy = 0.5, the rows give 12.5 and 32.5,
        // and the sample is 22.5.
        v[i] = (1 - fy) * ((1 - fx) * r[0] + fx * r[dx]) + fy * ((1 - fx) * r[dy] + fx * r[dy + dx]);
        if (data2) {
            const float* q = data2 + static_cast<std::int64_t>(y0) * static_cast<std::int64_t>(step2) + x0;
            v2[i] = (1 - fy) * ((1 - fx) * q[0] + fx * q[dx]) + fy * ((1 - fx) * q[dy2] + fx * q[dy2 + dx]);
        }
        ok[i] = in;
    }
}

void pose_row(double px, double py, double s, double c, double sn, double ox, double dv, double* __restrict xs,
              double* __restrict ys, double* __restrict rx, double* __restrict ry, std::size_t n) {
    const double sdv = sn * dv, cdv = c * dv;
    // The signed counter makes u - ox come out right left of the origin; n must fit in an int.
    const int m = static_cast<int>(n);  // a model row's width
    // Only rx is tested, so ry must be given along with it.
    if (rx) {
        for (int u = 0; u < m; ++u) {
            const double du = u - ox;
            const double a = c * du - sdv, b = sn * du + cdv;
            rx[u] = a, ry[u] = b;
            // With p = (100, 50), s = 2, a quarter turn (c = 0, sn = 1), du = 2 and dv = 3, the
            // offset is (-3, 2) and the point (94, 54).
            xs[u] = px + s * a, ys[u] = py + s * b;
        }
        return;
    }
    for (int u = 0; u < m; ++u) {
        const double du = u - ox;
        xs[u] = px + s * (c * du - sdv), ys[u] = py + s * (sn * du + cdv);
    }
}

void slopes_row(const double* __restrict gx, const double* __restrict gy, const double* __restrict rx,
                const double* __restrict ry, double s, bool turn_first, double* __restrict j2, double* __restrict j3,
                std::size_t n) {
    for (std::size_t u = 0; u < n; ++u) {
        // Chain rule on the position p + s r: turning moves r along (-ry, rx), scaled by s, while
        // growing moves the point along r itself. The turn is therefore per radian.
        const double turn = gx[u] * s * (-ry[u]) + gy[u] * s * rx[u], size = gx[u] * rx[u] + gy[u] * ry[u];
        j2[u] = turn_first ? turn : size, j3[u] = size;
    }
}

}  // namespace ZN_MATCH_NS
}  // namespace matching
}  // namespace zenv
