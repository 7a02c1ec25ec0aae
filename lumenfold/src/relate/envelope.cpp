// The one pass over a run of the caller's points that refuses non-finite
// coordinates and finds the envelope: a portable loop, an SSE2 build (the
// x86-64 baseline) and, for the library's own point arrays, an AVX2 build
// chosen once per process by CPU feature. All give the same envelope.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "detail/cpu.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// The envelope of n coordinate pairs of type T, `stride` bytes apart, into
// four accumulators; false when a coordinate is NaN.
template <class T>
bool scan_pairs(const char *base, std::size_t stride, std::size_t n, Envelope &env) {
    T xmin[2], xmax[2], ymin[2], ymax[2];
    const T *first = reinterpret_cast<const T *>(base);
    xmin[0] = xmin[1] = xmax[0] = xmax[1] = first[0];
    ymin[0] = ymin[1] = ymax[0] = ymax[1] = first[1];
    bool nan = false;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const T *p = reinterpret_cast<const T *>(base + i * stride);
        const T *q = reinterpret_cast<const T *>(base + (i + 1) * stride);
        nan |= (p[0] != p[0]) | (p[1] != p[1]) | (q[0] != q[0]) | (q[1] != q[1]);
        xmin[0] = p[0] < xmin[0] ? p[0] : xmin[0];
        xmax[0] = p[0] > xmax[0] ? p[0] : xmax[0];
        ymin[0] = p[1] < ymin[0] ? p[1] : ymin[0];
        ymax[0] = p[1] > ymax[0] ? p[1] : ymax[0];
        xmin[1] = q[0] < xmin[1] ? q[0] : xmin[1];
        xmax[1] = q[0] > xmax[1] ? q[0] : xmax[1];
        ymin[1] = q[1] < ymin[1] ? q[1] : ymin[1];
        ymax[1] = q[1] > ymax[1] ? q[1] : ymax[1];
    }
    if (i < n) {
        const T *p = reinterpret_cast<const T *>(base + i * stride);
        nan |= (p[0] != p[0]) | (p[1] != p[1]);
        xmin[0] = p[0] < xmin[0] ? p[0] : xmin[0];
        xmax[0] = p[0] > xmax[0] ? p[0] : xmax[0];
        ymin[0] = p[1] < ymin[0] ? p[1] : ymin[0];
        ymax[0] = p[1] > ymax[0] ? p[1] : ymax[0];
    }
    env.merge(Envelope{double(std::min(xmin[0], xmin[1])), double(std::min(ymin[0], ymin[1])),
                       double(std::max(xmax[0], xmax[1])), double(std::max(ymax[0], ymax[1]))});
    return !nan;
}

#if defined(__SSE2__)
// The same scan with x and y side by side in one SSE register: float pairs
// by minps/maxps (NaN caught by an unordered compare), int pairs widened to
// doubles (SSE2 has no 32-bit integer minimum).
bool scan_floats_sse(const char *base, std::size_t stride, std::size_t n, Envelope &env) {
    const auto load = [&](std::size_t i) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + i * stride)));
    };
    __m128 lo = load(0), hi = lo, nan = _mm_setzero_ps();
    __m128 lo2 = lo, hi2 = lo;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const __m128 p = load(i), q = load(i + 1);
        nan = _mm_or_ps(nan, _mm_or_ps(_mm_cmpunord_ps(p, p), _mm_cmpunord_ps(q, q)));
        lo = _mm_min_ps(lo, p);
        hi = _mm_max_ps(hi, p);
        lo2 = _mm_min_ps(lo2, q);
        hi2 = _mm_max_ps(hi2, q);
    }
    if (i < n) {
        const __m128 p = load(i);
        nan = _mm_or_ps(nan, _mm_cmpunord_ps(p, p));
        lo = _mm_min_ps(lo, p);
        hi = _mm_max_ps(hi, p);
    }
    lo = _mm_min_ps(lo, lo2);
    hi = _mm_max_ps(hi, hi2);
    float l[4], h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    env.merge(Envelope{l[0], l[1], h[0], h[1]});
    return (_mm_movemask_ps(nan) & 3) == 0;
}

bool scan_ints_sse(const char *base, std::size_t stride, std::size_t n, Envelope &env) {
    // each pair widened to two doubles at once (exact), then minpd/maxpd
    const auto load = [&](std::size_t i) {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + i * stride)));
    };
    __m128d lo = load(0), hi = lo, lo2 = lo, hi2 = lo;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const __m128d p = load(i), q = load(i + 1);
        lo = _mm_min_pd(lo, p);
        hi = _mm_max_pd(hi, p);
        lo2 = _mm_min_pd(lo2, q);
        hi2 = _mm_max_pd(hi2, q);
    }
    if (i < n) {
        const __m128d p = load(i);
        lo = _mm_min_pd(lo, p);
        hi = _mm_max_pd(hi, p);
    }
    lo = _mm_min_pd(lo, lo2);
    hi = _mm_max_pd(hi, hi2);
    double l[2], h[2];
    _mm_storeu_pd(l, lo);
    _mm_storeu_pd(h, hi);
    env.merge(Envelope{l[0], l[1], h[0], h[1]});
    return true;
}

// The library's Point2f and Point2i arrays: 16-byte elements whose last 8
// bytes hold x and y. Eight points per step: four 32-byte loads of two whole
// elements each, x and y of four points gathered into one register by a
// shuffle. Returns the number of points scanned (a multiple of eight).
constexpr std::size_t kElement = 16;
constexpr std::size_t kLead = 8;

__attribute__((target("avx2"))) std::size_t scan_floats_avx2(const char *base, std::size_t n, Envelope &env,
                                                             bool &nan) {
    const char *e = base - kLead;
    const std::size_t blocks = n / 8 * 8;
    if (!blocks) return 0;
    __m256 lo = _mm256_set1_ps(INFINITY), hi = _mm256_set1_ps(-INFINITY), lo2 = lo, hi2 = hi;
    __m256 bad = _mm256_setzero_ps();
    for (std::size_t i = 0; i < blocks; i += 8) {
        const float *f = reinterpret_cast<const float *>(e + i * kElement);
        const __m256 u = _mm256_shuffle_ps(_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8), _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 v = _mm256_shuffle_ps(_mm256_loadu_ps(f + 16), _mm256_loadu_ps(f + 24), _MM_SHUFFLE(3, 2, 3, 2));
        bad = _mm256_or_ps(bad, _mm256_cmp_ps(u, v, _CMP_UNORD_Q));
        lo = _mm256_min_ps(lo, u);
        hi = _mm256_max_ps(hi, u);
        lo2 = _mm256_min_ps(lo2, v);
        hi2 = _mm256_max_ps(hi2, v);
    }
    alignas(32) float l[8], h[8];
    _mm256_store_ps(l, _mm256_min_ps(lo, lo2));
    _mm256_store_ps(h, _mm256_max_ps(hi, hi2));
    Envelope r{l[0], l[1], h[0], h[1]};
    for (int k = 2; k < 8; k += 2) r.merge(Envelope{l[k], l[k + 1], h[k], h[k + 1]});
    env.merge(r);
    nan = _mm256_movemask_ps(bad) != 0;
    return blocks;
}

__attribute__((target("avx2"))) std::size_t scan_ints_avx2(const char *base, std::size_t n, Envelope &env) {
    const char *e = base - kLead;
    const std::size_t blocks = n / 8 * 8;
    if (!blocks) return 0;
    __m256i lo = _mm256_set1_epi32(0x7fffffff), hi = _mm256_set1_epi32(-0x7fffffff - 1), lo2 = lo, hi2 = hi;
    for (std::size_t i = 0; i < blocks; i += 8) {
        const float *f = reinterpret_cast<const float *>(e + i * kElement);
        const __m256i u = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8), _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256i v = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_loadu_ps(f + 16), _mm256_loadu_ps(f + 24), _MM_SHUFFLE(3, 2, 3, 2)));
        lo = _mm256_min_epi32(lo, u);
        hi = _mm256_max_epi32(hi, u);
        lo2 = _mm256_min_epi32(lo2, v);
        hi2 = _mm256_max_epi32(hi2, v);
    }
    alignas(32) int l[8], h[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(l), _mm256_min_epi32(lo, lo2));
    _mm256_store_si256(reinterpret_cast<__m256i *>(h), _mm256_max_epi32(hi, hi2));
    Envelope r{double(l[0]), double(l[1]), double(h[0]), double(h[1])};
    for (int k = 2; k < 8; k += 2) r.merge(Envelope{double(l[k]), double(l[k + 1]), double(h[k]), double(h[k + 1])});
    env.merge(r);
    return blocks;
}

#endif

// Scans points [from, n) of a run of int or float pairs.
bool scan_rest(const PointRun &run, std::size_t from, Envelope &env) {
    const std::size_t n = run.size() - from;
    if (n == 0) return true;
    const char *base = run.raw() + from * run.stride();
#if defined(__SSE2__)
    return run.integer() ? scan_ints_sse(base, run.stride(), n, env) : scan_floats_sse(base, run.stride(), n, env);
#else
    return run.integer() ? scan_pairs<int>(base, run.stride(), n, env) : scan_pairs<float>(base, run.stride(), n, env);
#endif
}

}  // namespace

void check_run(const PointRun &run, Envelope &env) {
    const std::size_t n = run.size();
    if (n == 0) return;
    bool ok = true;
    if (run.doubles()) {
        Envelope e = Envelope::none();
        for (std::size_t i = 0; i < n; ++i) {
            const Pt p = run.doubles()[i];
            ok = ok && p.x == p.x && p.y == p.y;
            e.add(p);
        }
        env.merge(e);
    } else {
        std::size_t done = 0;
#if defined(__SSE2__)
        if (run.stride() == kElement && run.lead() == kLead && has_avx2()) {
            bool nan = false;
            done = run.integer() ? scan_ints_avx2(run.raw(), n, env) : scan_floats_avx2(run.raw(), n, env, nan);
            ok = !nan;
        }
#endif
        ok = scan_rest(run, done, env) && ok;
    }
    // Infinities end up in the envelope. Zeros of either sign compare
    // equal; the envelope keeps +0, whichever order the lanes met them in.
    if (!ok || !(std::isfinite(env.xmin) && std::isfinite(env.xmax) && std::isfinite(env.ymin) &&
                 std::isfinite(env.ymax)))
        throw std::invalid_argument("geometry relation: a coordinate is not finite");
    env.xmin += 0.0;
    env.ymin += 0.0;
    env.xmax += 0.0;
    env.ymax += 0.0;
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
