// Conversion of elements between depths: dst = saturate(src * alpha + beta),
// computed in double, for every pair of the eight depths.

#include <emmintrin.h>

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "core/utility"
#include "core/mat/dest.h"
#include "core/mat/mat_internal.h"
#include "core/mat/mat_walk.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

namespace {

template <class S, class D>
void convert_run(const S* s, D* d, size_t n, double alpha, double beta, const D* lut) {
    if constexpr (sizeof(S) == 1) {
        if (lut) {  // 8-bit sources: every result precomputed
            for (size_t i = 0; i < n; ++i) d[i] = lut[static_cast<unsigned char>(s[i])];
            return;
        }
    }
    if (alpha == 1.0 && beta == 0.0) {
        for (size_t i = 0; i < n; ++i) d[i] = saturate<D>(to_double(s[i]));
        return;
    }
    for (size_t i = 0; i < n; ++i) d[i] = saturate<D>(to_double(s[i]) * alpha + beta);
}

// Floats to integers of at most 16 bits without scaling: clamping and
// rounding in float give the same values as in double (every float and the
// bounds are exact in both), four lanes at a time.
template <class D>
inline D saturate_small(float v, float lo, float hi) {
    const float c = v > lo ? v : lo;
    const float e = c < hi ? c : hi;
    const float r = (e + 12582912.0f) - 12582912.0f;  // 1.5 * 2^23: half to even
    return static_cast<D>(static_cast<int>(v == v ? r : 0.0f));
}

template <class D>
bool convert_float_small(const float* s, D* d, size_t n, double alpha, double beta) {
    if (alpha != 1.0 || beta != 0.0) return false;
    const float lo = static_cast<float>(std::numeric_limits<D>::min());
    const float hi = static_cast<float>(std::numeric_limits<D>::max());
    for (size_t i = 0; i < n; ++i) d[i] = saturate_small<D>(s[i], lo, hi);
    return true;
}

template <class S, class D>
bool convert_fast(const S*, D*, size_t, double, double) {
    return false;
}
// Floats to bytes, 16 at a time with SSE2 (part of every x86-64): clamp to
// [0, 255] (max/min give the bound for NaN; the ordered mask then makes it
// 0), round half to even by the conversion (the default rounding mode), pack.
template <>
bool convert_fast<float, uchar>(const float* s, uchar* d, size_t n, double a, double b) {
    if (a != 1.0 || b != 0.0) return false;
    size_t i = 0;
    const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f);
    auto clamp = [&](const float* p) {
        const __m128 v = _mm_loadu_ps(p);
        const __m128 c = _mm_min_ps(_mm_max_ps(v, lo), hi);
        return _mm_cvtps_epi32(_mm_and_ps(c, _mm_cmpord_ps(v, v)));
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i w0 = _mm_packs_epi32(clamp(s + i), clamp(s + i + 4));
        const __m128i w1 = _mm_packs_epi32(clamp(s + i + 8), clamp(s + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(w0, w1));
    }
    const float flo = 0.0f, fhi = 255.0f;
    for (; i < n; ++i) d[i] = saturate_small<uchar>(s[i], flo, fhi);
    return true;
}
template <>
bool convert_fast<float, signed char>(const float* s, signed char* d, size_t n, double a, double b) {
    return convert_float_small(s, d, n, a, b);
}
template <>
bool convert_fast<float, ushort>(const float* s, ushort* d, size_t n, double a, double b) {
    return convert_float_small(s, d, n, a, b);
}
template <>
bool convert_fast<float, short>(const float* s, short* d, size_t n, double a, double b) {
    return convert_float_small(s, d, n, a, b);
}

}  // namespace

void convert_scale(const Mat& src, Mat& dst, int ddepth, double alpha, double beta) {
    static const char kFunc[] = "zenv::Mat::convert_to";
    check_storage(src, kFunc);
    const int sdepth = src.depth();
    if (ddepth < 0) ddepth = sdepth;
    ddepth &= ZN_MAT_DEPTH_MASK;
    const int cn = src.channels();
    const int dtype = ddepth | ((cn - 1) << ZN_CN_SHIFT);
    const Mat keep(src);
    if (sdepth == ddepth && alpha == 1.0 && beta == 0.0) {
        copy_mat(keep, dst);
        return;
    }
    if (keep.own_dims() == 0) {
        dst.release();
        dst.flags = (dst.flags & ~Mat::kTypeMask) | dtype;
        return;
    }
    // Each element is read before its result is written, so a destination
    // that is the source's very elements needs no temporary.
    const bool alias = shares_bytes(keep, dst) && !(dst.type() == dtype && same_elements(keep, dst));
    Destination target(dst, alias, keep.own_dims(), keep.own_sizes(), dtype);
    Mat& out = target.out();
    check_storage(out, kFunc);
    const size_t scn = static_cast<size_t>(cn);
    const Mat* ms[2] = {&keep, &out};
    const size_t sizes[2] = {get_elem_size(keep.type()), get_elem_size(dtype)};
    with_depth(sdepth, [&](auto szero) {
        using S = decltype(szero);
        with_depth(ddepth, [&](auto dzero) {
            using D = decltype(dzero);
            std::vector<D> lut;
            if constexpr (std::is_same<S, uchar>::value || std::is_same<S, signed char>::value) {
                lut.resize(256);
                for (int v = 0; v < 256; ++v) {
                    const S x = static_cast<S>(static_cast<unsigned char>(v));
                    lut[static_cast<size_t>(v)] = saturate<D>(to_double(x) * alpha + beta);
                }
            }
            const D* table = lut.empty() ? nullptr : lut.data();
            walk(ms, sizes, static_cast<double>(scn), [&](uchar* const* p, size_t n) {
                const S* sp = reinterpret_cast<const S*>(p[0]);
                D* dp = reinterpret_cast<D*>(p[1]);
                if (!convert_fast(sp, dp, n * scn, alpha, beta)) convert_run(sp, dp, n * scn, alpha, beta, table);
            });
        });
    });
    target.finish();
}

}  // namespace detail
}  // namespace zenv
