// Per-element matrix transforms of the channel vectors, scaled absolute
// values and table look-up (zenv/core/transform.h).

#include "zenv/core/transform.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/elementwise/lut_kernel.h"
#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;
// 16-bit scaled absolute values of at least this many elements try the
// float lanes (their check costs about as much as 2^16 elements).
const double kFloatLanesFrom = 1 << 20;

// The 16-bit scaled absolute values of n elements, sixteen at a time:
// x alpha + beta in doubles (product, then sum, as the scalar code rounds
// them), its magnitude clamped to 255 and rounded half to even by the
// conversion (the rounding mode is never changed). For finite alpha and beta
// no value is NaN, so these are the bytes of saturate<uchar>. Returns the
// elements done (a multiple of 16); the caller does the rest.
template <bool kSigned>
__attribute__((target("avx2"))) size_t scale_abs_16_avx2(const ushort* s, uchar* d, size_t n, double alpha,
                                                         double beta) {
    const __m256d va = _mm256_set1_pd(alpha), vb = _mm256_set1_pd(beta), top = _mm256_set1_pd(255.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i quads[4] = {lo, _mm_srli_si128(lo, 8), hi, _mm_srli_si128(hi, 8)};
        __m128i r[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i w = kSigned ? _mm_cvtepi16_epi32(quads[k]) : _mm_cvtepu16_epi32(quads[k]);
            __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(w), va), vb);
            x = _mm256_min_pd(_mm256_andnot_pd(sign, x), top);
            r[k] = _mm256_cvtpd_epi32(x);
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), bytes);
    }
    return i;
}

// The same in single-precision lanes, eight at a time: x alpha + beta in
// floats of alpha and beta. Exact only where it gives the double lanes'
// bytes for every 16-bit input (float_lanes_exact checks that per call).
template <bool kSigned>
__attribute__((target("avx2"))) size_t scale_abs_16_avx2_float(const ushort* s, uchar* d, size_t n, float alpha,
                                                               float beta) {
    const __m256 va = _mm256_set1_ps(alpha), vb = _mm256_set1_ps(beta), top = _mm256_set1_ps(255.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i halves[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8))};
        __m256i r[2];
        for (int k = 0; k < 2; ++k) {
            const __m256i w = kSigned ? _mm256_cvtepi16_epi32(halves[k]) : _mm256_cvtepu16_epi32(halves[k]);
            __m256 x = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(w), va), vb);
            x = _mm256_min_ps(_mm256_andnot_ps(sign, x), top);
            r[k] = _mm256_cvtps_epi32(x);
        }
        // packs works within 128-bit lanes: put the four quarters back in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), bytes);
    }
    return i;
}

// Whether the float lanes give the double lanes' bytes for every one of
// the 65536 16-bit inputs (and so for any image).
template <bool kSigned>
bool float_lanes_exact(double alpha, double beta) {
    std::vector<ushort> all(65536);
    for (size_t v = 0; v < all.size(); ++v) all[v] = static_cast<ushort>(v);
    std::vector<uchar> exact(all.size()), lanes(all.size());
    scale_abs_16_avx2<kSigned>(all.data(), exact.data(), all.size(), alpha, beta);
    scale_abs_16_avx2_float<kSigned>(all.data(), lanes.data(), all.size(), static_cast<float>(alpha),
                                     static_cast<float>(beta));
    return exact == lanes;
}

// The elements of a one-channel two-dimensional matrix as doubles, row by row.
std::vector<double> matrix_values(const Mat& m, const char* func) {
    detail::check_storage(m, func);
    if (m.dims > 2 || m.channels() != 1 || m.empty())
        detail::refuse_args("The transformation matrix must be two-dimensional with one channel", func, kFile, __LINE__);
    Mat d;
    detail::convert_scale(m, d, ZN_64F);
    std::vector<double> v(static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols));
    for (int r = 0; r < m.rows; ++r)
        std::memcpy(v.data() + static_cast<size_t>(r) * static_cast<size_t>(m.cols), d.ptr(r),
                    static_cast<size_t>(m.cols) * sizeof(double));
    return v;
}

// A destination of src's extents with the given type; a temporary first
// when it shares bytes with src (unless `in_place`: the kernel reads each
// element before it writes its result there, and dst is src's very
// elements) or with `other` (the table of a look-up).
detail::Destination output(const Mat& src, Mat& dst, int type, bool in_place = false, const Mat* other = nullptr) {
    const bool alias = (detail::shares_bytes(src, dst) && !(in_place && detail::same_elements(src, dst))) ||
                       (other && detail::shares_bytes(*other, dst));
    return detail::Destination(dst, alias, src.own_dims(), src.own_sizes(), type);
}

}  // namespace

void transform(const Mat& src, Mat& dst, const Mat& m) {
    const char* func = "transform";
    detail::check_storage(src, func);
    const int scn = src.channels();
    const std::vector<double> mv = matrix_values(m, func);
    const int dcn = m.rows;
    if (m.cols != scn && m.cols != scn + 1)
        detail::refuse_args("The matrix must have as many columns as the source has channels, or one more", func,
                            kFile, __LINE__);
    if (dcn > ZN_CN_MAX) detail::refuse_args("Too many destination channels", func, kFile, __LINE__);
    if (src.depth() > ZN_64F) detail::refuse_args("Unsupported depth", func, kFile, __LINE__);
    const Mat s = src;
    detail::Destination o = output(s, dst, ZN_MAKETYPE(s.depth(), dcn));
    Mat& d = o.out();
    const bool affine = m.cols == scn + 1;
    const int mc = m.cols;
    detail::for_depth(s.depth(), [&](auto zero) {
        using T = decltype(zero);
        const Mat* ms[2] = {&s, &d};
        const size_t esz[2] = {s.elem_size(), d.elem_size()};
        detail::Runs<2> runs(ms, esz);
        runs.run(3.0 * dcn * mc, [&](std::int64_t, uchar** p, size_t n) {
            const T* a = reinterpret_cast<const T*>(p[0]);
            T* b = reinterpret_cast<T*>(p[1]);
            for (size_t i = 0; i < n; ++i) {
                const T* v = a + i * static_cast<size_t>(scn);
                T* w = b + i * static_cast<size_t>(dcn);
                for (int r = 0; r < dcn; ++r) {
                    const double* row = mv.data() + static_cast<size_t>(r) * static_cast<size_t>(mc);
                    double acc = affine ? row[scn] : 0.0;
                    for (int c = 0; c < scn; ++c) acc += row[c] * static_cast<double>(v[c]);
                    w[r] = detail::saturate<T>(acc);
                }
            }
        });
    });
    o.finish();
}

void perspective_transform(const Mat& src, Mat& dst, const Mat& m) {
    const char* func = "perspective_transform";
    detail::check_storage(src, func);
    const int cn = src.channels();
    if ((src.depth() != ZN_32F && src.depth() != ZN_64F) || (cn != 2 && cn != 3))
        detail::refuse_args("The source must be 32F or 64F with 2 or 3 channels", func, kFile, __LINE__);
    const std::vector<double> mv = matrix_values(m, func);
    if (m.rows != cn + 1 || m.cols != cn + 1)
        detail::refuse_args("The matrix must be (channels + 1) x (channels + 1)", func, kFile, __LINE__);
    const Mat s = src;
    detail::Destination o = output(s, dst, s.type());
    Mat& d = o.out();
    const int k = cn + 1;
    auto body = [&](auto zero) {
        using T = decltype(zero);
        const Mat* ms[2] = {&s, &d};
        const size_t esz[2] = {s.elem_size(), d.elem_size()};
        detail::Runs<2> runs(ms, esz);
        runs.run(3.0 * k * k + 4, [&](std::int64_t, uchar** p, size_t n) {
            const T* a = reinterpret_cast<const T*>(p[0]);
            T* b = reinterpret_cast<T*>(p[1]);
            for (size_t i = 0; i < n; ++i) {
                const T* v = a + i * static_cast<size_t>(cn);
                double x[4];
                for (int r = 0; r < k; ++r) {
                    const double* row = mv.data() + static_cast<size_t>(r) * static_cast<size_t>(k);
                    double acc = row[cn];
                    for (int c = 0; c < cn; ++c) acc += row[c] * static_cast<double>(v[c]);
                    x[r] = acc;
                }
                const double w = x[cn];
                T* out = b + i * static_cast<size_t>(cn);
                for (int c = 0; c < cn; ++c) out[c] = static_cast<T>(w != 0.0 ? x[c] / w : 0.0);
            }
        });
    };
    if (s.depth() == ZN_32F) body(0.0f);
    else body(0.0);
    o.finish();
}

void convert_scale_abs(const Mat& src, Mat& dst, double alpha, double beta) {
    const char* func = "convert_scale_abs";
    detail::check_storage(src, func);
    if (src.depth() > ZN_64F) detail::refuse_args("Unsupported depth", func, kFile, __LINE__);
    const Mat s = src;
    const int cn = s.channels();
    detail::Destination o = output(s, dst, ZN_MAKETYPE(ZN_8U, cn), s.depth() <= ZN_8S);
    Mat& d = o.out();
    const Mat* ms[2] = {&s, &d};
    const size_t esz[2] = {s.elem_size(), d.elem_size()};
    detail::Runs<2> runs(ms, esz);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const bool wide = s.depth() >= ZN_16U && s.depth() <= ZN_16S;
    if (wide && avx2 && std::isfinite(alpha) && std::isfinite(beta)) {
        // 16-bit values computed in vector lanes: cheaper than building
        // and reading a table of 65536 entries.
        // Large sources in float lanes (twice as many per instruction) where
        // they are exact for every input, which is checked first.
        const bool is_signed = s.depth() == ZN_16S;
        const bool lanes = static_cast<double>(s.total()) * cn >= kFloatLanesFrom &&
                           (is_signed ? float_lanes_exact<true>(alpha, beta) : float_lanes_exact<false>(alpha, beta));
        const float fa = static_cast<float>(alpha), fb = static_cast<float>(beta);
        runs.run(lanes ? 0.125 * cn : 0.25 * cn, [&](std::int64_t, uchar** p, size_t n) {
            const ushort* a = reinterpret_cast<const ushort*>(p[0]);
            uchar* b = p[1];
            const size_t count = n * static_cast<size_t>(cn);
            size_t i = lanes ? (is_signed ? scale_abs_16_avx2_float<true>(a, b, count, fa, fb)
                                          : scale_abs_16_avx2_float<false>(a, b, count, fa, fb))
                             : (is_signed ? scale_abs_16_avx2<true>(a, b, count, alpha, beta)
                                          : scale_abs_16_avx2<false>(a, b, count, alpha, beta));
            for (; i < count; ++i) {
                const double x = is_signed ? static_cast<double>(static_cast<short>(a[i])) : static_cast<double>(a[i]);
                b[i] = detail::saturate<uchar>(std::fabs(x * alpha + beta));
            }
        });
    } else if (s.depth() <= ZN_16S) {
        // Every source value's result, looked up: 256 entries for 8-bit
        // sources, 65536 for 16-bit ones (indexed by the element's bits).
        std::vector<uchar> table(wide ? 65536 : 256);
        const int sdepth = s.depth();
        const std::int64_t entries = static_cast<std::int64_t>(table.size());
        detail::parallel_run(0, entries, detail::Work::ops(8.0 * static_cast<double>(entries)),
                             [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t v = lo; v < hi; ++v) {
                double x;
                switch (sdepth) {
                    case ZN_8S: x = static_cast<signed char>(static_cast<uchar>(v)); break;
                    case ZN_16S: x = static_cast<short>(static_cast<ushort>(v)); break;
                    default: x = static_cast<double>(v); break;
                }
                table[static_cast<size_t>(v)] = detail::saturate<uchar>(std::fabs(x * alpha + beta));
            }
        });
        const uchar* t = table.data();
        runs.run(cn, [&](std::int64_t, uchar** p, size_t n) {
            uchar* b = p[1];
            const size_t count = n * static_cast<size_t>(cn);
            if (wide) {
                const ushort* a = reinterpret_cast<const ushort*>(p[0]);
                for (size_t i = 0; i < count; ++i) b[i] = t[a[i]];
            } else {
                const uchar* a = p[0];
                for (size_t i = 0; i < count; ++i) b[i] = t[a[i]];
            }
        });
    } else {
        detail::for_depth(s.depth(), [&](auto zero) {
            using T = decltype(zero);
            runs.run(8.0 * cn, [&](std::int64_t, uchar** p, size_t n) {
                const T* a = reinterpret_cast<const T*>(p[0]);
                uchar* b = p[1];
                const size_t count = n * static_cast<size_t>(cn);
                for (size_t i = 0; i < count; ++i)
                    b[i] = detail::saturate<uchar>(std::fabs(static_cast<double>(a[i]) * alpha + beta));
            });
        });
    }
    o.finish();
}

void lut(const Mat& src, const Mat& lut, Mat& dst) {
    const char* func = "lut";
    detail::check_storage(src, func);
    detail::check_storage(lut, func);
    const int cn = src.channels(), lcn = lut.channels();
    if (src.depth() != ZN_8U && src.depth() != ZN_8S)
        detail::refuse_args("The source must be 8-bit", func, kFile, __LINE__);
    if (lut.total() != 256 || (lcn != 1 && lcn != cn) || !lut.is_continuous())
        detail::refuse_args("The table must be 256 continuous elements of one channel or the source's channels", func,
                            kFile, __LINE__);
    if (lut.depth() > ZN_64F) detail::refuse_args("Unsupported table depth", func, kFile, __LINE__);
    const Mat s = src, t = lut;
    detail::Destination o = output(s, dst, ZN_MAKETYPE(t.depth(), cn), t.elem_size1() == 1, &t);
    Mat& d = o.out();
    const Mat* ms[2] = {&s, &d};
    const size_t esz[2] = {s.elem_size(), d.elem_size()};
    detail::Runs<2> runs(ms, esz);
    const unsigned bias = s.depth() == ZN_8S ? 128u : 0u;
    const size_t e1 = t.elem_size1();
    if (e1 == 1 && lcn == 1 && detail::lut8_build() != detail::Lut8Build::kBase) {
        // Bytes to bytes through one table (indexed by the byte: an 8S
        // table is reordered so).
        uchar bytes[256];
        for (unsigned v = 0; v < 256; ++v) bytes[v] = t.data[v ^ bias];
        runs.run(0.25 * cn, [&](std::int64_t, uchar** p, size_t n) {
            detail::lut8_run(bytes, p[0], p[1], n * static_cast<size_t>(cn));
        });
        o.finish();
        return;
    }
    if (e1 == 1 && lcn == 1 && !bias && s.total() * static_cast<size_t>(cn) >= (size_t(1) << 20)) {
        // Two bytes per look-up: a table of every byte pair's two results.
        std::vector<ushort> pairs(65536);
        for (unsigned hi = 0; hi < 256; ++hi)
            for (unsigned lo = 0; lo < 256; ++lo) {
                const uchar out[2] = {t.data[lo], t.data[hi]};
                std::memcpy(&pairs[hi << 8 | lo], out, 2);
            }
        const ushort* pt = pairs.data();
        runs.run(0.5 * cn, [&](std::int64_t, uchar** p, size_t n) {
            const uchar* a = p[0];
            uchar* b = p[1];
            const size_t count = n * static_cast<size_t>(cn);
            size_t i = 0;
            for (; i + 2 <= count; i += 2) {
                ushort key, v;
                std::memcpy(&key, a + i, 2);
                v = pt[key];
                std::memcpy(b + i, &v, 2);
            }
            for (; i < count; ++i) b[i] = t.data[a[i]];
        });
        o.finish();
        return;
    }
    auto gather = [&](auto zero) {
        using E = decltype(zero);
        // Indexed by the byte (8S: its value + 128, i.e. the byte ^ 0x80).
        const E* table = reinterpret_cast<const E*>(t.data);
        runs.run(cn, [&](std::int64_t, uchar** p, size_t n) {
            const uchar* a = p[0];
            E* b = reinterpret_cast<E*>(p[1]);
            const size_t count = n * static_cast<size_t>(cn);
            if (lcn == 1) {
                if (bias)
                    for (size_t i = 0; i < count; ++i) b[i] = table[a[i] ^ 0x80u];
                else
                    for (size_t i = 0; i < count; ++i) b[i] = table[a[i]];
            } else {
                for (size_t i = 0; i < count; ++i)
                    b[i] = table[static_cast<size_t>(a[i] ^ bias) * static_cast<size_t>(cn) + i % static_cast<size_t>(cn)];
            }
        });
    };
    switch (e1) {
        case 1: gather(uchar(0)); break;
        case 2: gather(ushort(0)); break;
        case 4: gather(std::uint32_t(0)); break;
        default: gather(std::uint64_t(0)); break;
    }
    o.finish();
}

}  // namespace zenv
