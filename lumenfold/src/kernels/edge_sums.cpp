// Edge sums of rings and line strings read in place: shoelace sums, first
// moments and lengths in one pass, a portable loop and an AVX2 build that
// give the same bits (see kernels.h).

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "detail/cpu.h"
#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

namespace {

constexpr std::size_t kLanes = 8;

// The lane of edge i: even edges in lanes 0-3, odd ones in lanes 4-7, so
// that eight consecutive edges fill the lanes of two four-wide vectors.
inline std::size_t lane_of(std::size_t i) { return (i & 1) * 4 + ((i >> 1) & 3); }

// Eight lane sums of each kind.
struct Lanes {
    double area2[kLanes] = {}, mx[kLanes] = {}, my[kLanes] = {}, length[kLanes] = {};
    double bad = 0;  // NaN once a coordinate is not finite

    template <unsigned W>
    void add(std::size_t i, const Pt &p, const Pt &q, const Pt &o) {
        const std::size_t lane = lane_of(i);
        const double x0 = p.x - o.x, y0 = p.y - o.y, x1 = q.x - o.x, y1 = q.y - o.y;
        if (W & (kEdgeArea | kEdgeMoments)) {
            const double c = x0 * y1 - x1 * y0;
            area2[lane] += c;
            if (W & kEdgeMoments) {
                mx[lane] += (x0 + x1) * c;
                my[lane] += (y0 + y1) * c;
            }
        }
        if (W & kEdgeLength) {
            const double dx = x1 - x0, dy = y1 - y0;
            length[lane] += std::sqrt(dx * dx + dy * dy);
        }
        bad += (p.x - p.x) + (p.y - p.y);
    }

    static double sum(const double *v) {
        return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
    }

    EdgeSums total() const {
        EdgeSums s;
        s.area2 = sum(area2);
        s.mx = sum(mx);
        s.my = sum(my);
        s.length = sum(length);
        s.finite = bad == 0;
        return s;
    }
};

#if defined(__x86_64__)
// x and y of the eight points from element k on of the library's 16-byte
// points (x and y 8 bytes into each), widened to double exactly and taken
// relative to the origin (ox, oy): xe, ye the
// even points k, k + 2, k + 4, k + 6; xo, yo the odd ones. Loads at two
// offsets and blends pair them up, in-lane shuffles part x from y; `bad`
// collects x * 0 of the floats (NaN for a coordinate that is not finite).
struct Block {
    __m256d xe, ye, xo, yo;
};

template <bool Int>
__attribute__((target("avx2"))) inline void load_block(const char *e, std::size_t k, const __m256d &ox,
                                                       const __m256d &oy, __m256 &bad, Block &b) {
    const float *f = reinterpret_cast<const float *>(e + k * 16);
    // [x0 y0 _ _ x1 y1 _ _] from 8 bytes into point 0 and [_ _ x2 y2 _ _ x3 y3]
    // from point 2 blend to [x0 y0 x2 y2 | x1 y1 x3 y3] (no shuffle unit)
    const __m256 s0 = _mm256_blend_ps(_mm256_loadu_ps(f + 2), _mm256_loadu_ps(f + 8), 0xcc);
    const __m256 s1 = _mm256_blend_ps(_mm256_loadu_ps(f + 18), _mm256_loadu_ps(f + 24), 0xcc);
    // [x0 x2 x4 x6 | x1 x3 x5 x7] and the same of y
    const __m256 x = _mm256_shuffle_ps(s0, s1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 y = _mm256_shuffle_ps(s0, s1, _MM_SHUFFLE(3, 1, 3, 1));
    if (Int) {
        b.xe = _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_castps_si256(x)));
        b.xo = _mm256_cvtepi32_pd(_mm256_extracti128_si256(_mm256_castps_si256(x), 1));
        b.ye = _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_castps_si256(y)));
        b.yo = _mm256_cvtepi32_pd(_mm256_extracti128_si256(_mm256_castps_si256(y), 1));
    } else {
        const __m256 zero = _mm256_setzero_ps();
        bad = _mm256_add_ps(bad, _mm256_add_ps(_mm256_mul_ps(x, zero), _mm256_mul_ps(y, zero)));
        b.xe = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
        b.xo = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
        b.ye = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
        b.yo = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
    }
    b.xe = _mm256_sub_pd(b.xe, ox);
    b.xo = _mm256_sub_pd(b.xo, ox);
    b.ye = _mm256_sub_pd(b.ye, oy);
    b.yo = _mm256_sub_pd(b.yo, oy);
}

struct Acc {
    __m256d area2, mx, my, length;
};

// Adds the four edges (x0, y0) -> (x1, y1) lane by lane (coordinates
// relative to the origin).
template <unsigned W>
__attribute__((target("avx2"))) inline void add_edges(Acc &a, const __m256d &x0, const __m256d &y0, const __m256d &x1,
                                                      const __m256d &y1) {
    if (W & (kEdgeArea | kEdgeMoments)) {
        const __m256d c = _mm256_sub_pd(_mm256_mul_pd(x0, y1), _mm256_mul_pd(x1, y0));
        a.area2 = _mm256_add_pd(a.area2, c);
        if (W & kEdgeMoments) {
            a.mx = _mm256_add_pd(a.mx, _mm256_mul_pd(_mm256_add_pd(x0, x1), c));
            a.my = _mm256_add_pd(a.my, _mm256_mul_pd(_mm256_add_pd(y0, y1), c));
        }
    }
    if (W & kEdgeLength) {
        const __m256d dx = _mm256_sub_pd(x1, x0), dy = _mm256_sub_pd(y1, y0);
        a.length = _mm256_add_pd(a.length, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy))));
    }
}

// Edges i -> i + 1 for i < k, k a multiple of eight with points up to
// k + 7 in the run, eight per step (even edges in lanes 0-3, odd ones in 4-7); the odd
// edges' end points are the even points shifted by one, the last taken from
// the next block. Returns k, the first edge left to the portable loop.
template <unsigned W, bool Int>
__attribute__((target("avx2"))) std::size_t edges_avx2(const char *raw, std::size_t n, const Pt &o, Lanes &lanes) {
    if (n < 16) return 0;
    const char *e = raw - 8;
    const __m256d ox = _mm256_set1_pd(o.x), oy = _mm256_set1_pd(o.y);
    Acc even, odd;
    even.area2 = even.mx = even.my = even.length = _mm256_setzero_pd();
    odd = even;
    __m256 bad = _mm256_setzero_ps();
    Block cur, next;
    load_block<Int>(e, 0, ox, oy, bad, cur);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 8) {
        load_block<Int>(e, i + 8, ox, oy, bad, next);
        const __m256d sx = _mm256_permute4x64_pd(_mm256_blend_pd(cur.xe, next.xe, 1), _MM_SHUFFLE(0, 3, 2, 1));
        const __m256d sy = _mm256_permute4x64_pd(_mm256_blend_pd(cur.ye, next.ye, 1), _MM_SHUFFLE(0, 3, 2, 1));
        add_edges<W>(even, cur.xe, cur.ye, cur.xo, cur.yo);
        add_edges<W>(odd, cur.xo, cur.yo, sx, sy);
        cur = next;
    }
    _mm256_storeu_pd(lanes.area2, even.area2);
    _mm256_storeu_pd(lanes.area2 + 4, odd.area2);
    _mm256_storeu_pd(lanes.mx, even.mx);
    _mm256_storeu_pd(lanes.mx + 4, odd.mx);
    _mm256_storeu_pd(lanes.my, even.my);
    _mm256_storeu_pd(lanes.my + 4, odd.my);
    _mm256_storeu_pd(lanes.length, even.length);
    _mm256_storeu_pd(lanes.length + 4, odd.length);
    float b[8];
    _mm256_storeu_ps(b, bad);
    for (float v : b) lanes.bad += double(v);
    return i;
}

// The shoelace sums alone in AVX-512, eight points a step: one permute
// gathers x and y of points k ... k + 7 as [x0 x2 x4 x6 x1 x3 x5 x7 | y ...],
// so that vector lane m is lane m of the sums (even edges in 0-3, odd ones in
// 4-7) and one accumulator adds each lane's terms in the order of the AVX2
// build; the edges' end points are the same lanes permuted with the next
// block's first point. The floats need no test of their own: a coordinate
// that is not finite makes the term of the edge it starts infinite or NaN
// (the terms of finite floats cannot overflow a double), and its lane's sum
// with it.
template <bool Int>
__attribute__((target("avx512f"))) inline void load_block512(const char *e, std::size_t k, const __m512i &gather,
                                                             const __m512d &ox, const __m512d &oy, __m512d &x,
                                                             __m512d &y) {
    const float *f = reinterpret_cast<const float *>(e + k * 16);
    const __m512 xy = _mm512_permutex2var_ps(_mm512_loadu_ps(f), gather, _mm512_loadu_ps(f + 16));
    // the halves by the compiler's vector built-in and the widening in its
    // zero-masked form: GCC 12's plain intrinsics for them start from an
    // undefined register and warn
    const __m256 lo = __builtin_shufflevector(xy, xy, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 hi = __builtin_shufflevector(xy, xy, 8, 9, 10, 11, 12, 13, 14, 15);
    if (Int) {
        x = _mm512_maskz_cvtepi32_pd(0xff, _mm256_castps_si256(lo));
        y = _mm512_maskz_cvtepi32_pd(0xff, _mm256_castps_si256(hi));
    } else {
        x = _mm512_maskz_cvtps_pd(0xff, lo);
        y = _mm512_maskz_cvtps_pd(0xff, hi);
    }
    x = _mm512_sub_pd(x, ox);
    y = _mm512_sub_pd(y, oy);
}

template <bool Int>
__attribute__((target("avx512f"))) std::size_t area_avx512(const char *raw, std::size_t n, const Pt &o, Lanes &lanes) {
    if (n < 16) return 0;
    const char *e = raw - 8;
    // float j of point p is float 4 p + j; x at 2, y at 3
    alignas(64) static const int gather_idx[16] = {2, 10, 18, 26, 6, 14, 22, 30, 3, 11, 19, 27, 7, 15, 23, 31};
    alignas(64) static const long long shift_idx[8] = {4, 5, 6, 7, 1, 2, 3, 8};
    const __m512i gather = _mm512_load_si512(gather_idx), shift = _mm512_load_si512(shift_idx);
    const __m512d ox = _mm512_set1_pd(o.x), oy = _mm512_set1_pd(o.y);
    __m512d acc = _mm512_setzero_pd(), x, y, nx, ny;
    load_block512<Int>(e, 0, gather, ox, oy, x, y);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 8) {
        load_block512<Int>(e, i + 8, gather, ox, oy, nx, ny);
        const __m512d x1 = _mm512_permutex2var_pd(x, shift, nx), y1 = _mm512_permutex2var_pd(y, shift, ny);
        acc = _mm512_add_pd(acc, _mm512_sub_pd(_mm512_mul_pd(x, y1), _mm512_mul_pd(x1, y)));
        x = nx;
        y = ny;
    }
    _mm512_storeu_pd(lanes.area2, acc);
    if (!Int)
        for (double v : lanes.area2) lanes.bad += v * 0;
    return i;
}
#endif

template <unsigned W>
EdgeSums sums_of(const detail::PointRun &run, bool ring, const Pt &o) {
    const std::size_t n = run.size();
    Lanes lanes;
    if (n == 0) return lanes.total();
    std::size_t i = 0;
#if defined(__x86_64__)
    if (!run.doubles() && run.stride() == 16 && run.lead() == 8) {
        if (W == kEdgeArea && detail::has_avx512())
            i = run.integer() ? area_avx512<true>(run.raw(), n, o, lanes) : area_avx512<false>(run.raw(), n, o, lanes);
        else if (detail::has_avx2())
            i = run.integer() ? edges_avx2<W, true>(run.raw(), n, o, lanes)
                              : edges_avx2<W, false>(run.raw(), n, o, lanes);
    }
#endif
    run.with([&](auto at) {
        for (; i + 1 < n; ++i) lanes.add<W>(i, at(i), at(i + 1), o);
        if (ring) lanes.add<W>(i, at(n - 1), at(0), o);
        else lanes.bad += (at(n - 1).x - at(n - 1).x) + (at(n - 1).y - at(n - 1).y);
        return 0;
    });
    return lanes.total();
}

}  // namespace

EdgeSums edge_sums(const detail::PointRun &run, bool ring, const Pt &origin, unsigned sums) {
    switch (sums) {
    case kEdgeArea: return sums_of<kEdgeArea>(run, ring, origin);
    case kEdgeLength: return sums_of<kEdgeLength>(run, ring, origin);
    case kEdgeArea | kEdgeMoments: return sums_of<kEdgeArea | kEdgeMoments>(run, ring, origin);
    default: return sums_of<kEdgeArea | kEdgeMoments | kEdgeLength>(run, ring, origin);
    }
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
