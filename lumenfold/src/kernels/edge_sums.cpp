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

// Four lane sums of each kind.
struct Lanes {
    double area2[4] = {0, 0, 0, 0}, mx[4] = {0, 0, 0, 0}, my[4] = {0, 0, 0, 0}, length[4] = {0, 0, 0, 0};
    double bad = 0;  // NaN once a coordinate is not finite

    template <unsigned W>
    void add(std::size_t lane, const Pt &p, const Pt &q, const Pt &o) {
        if (W & (kEdgeArea | kEdgeMoments)) {
            const double x0 = p.x - o.x, y0 = p.y - o.y, x1 = q.x - o.x, y1 = q.y - o.y;
            const double c = x0 * y1 - x1 * y0;
            area2[lane] += c;
            if (W & kEdgeMoments) {
                mx[lane] += (x0 + x1) * c;
                my[lane] += (y0 + y1) * c;
            }
        }
        if (W & kEdgeLength) {
            const double dx = q.x - p.x, dy = q.y - p.y;
            length[lane] += std::sqrt(dx * dx + dy * dy);
        }
        bad += (p.x - p.x) + (p.y - p.y);
    }

    EdgeSums total() const {
        EdgeSums s;
        s.area2 = (area2[0] + area2[1]) + (area2[2] + area2[3]);
        s.mx = (mx[0] + mx[1]) + (mx[2] + mx[3]);
        s.my = (my[0] + my[1]) + (my[2] + my[3]);
        s.length = (length[0] + length[1]) + (length[2] + length[3]);
        s.finite = bad == 0;
        return s;
    }
};

#if defined(__x86_64__)
// Edges i -> i + 1 for i < n - 4 of the library's 16-byte points (x and y
// 8 bytes into each), four per step: the points of four edges and their
// successors gathered by a shuffle and a lane permutation, widened to
// double exactly. Returns the first edge left to the portable loop.
// x and y of the four points from element k on, widened to double.
template <bool Int>
__attribute__((target("avx2"))) inline void load_four(const char *e, std::size_t k, __m256d &x, __m256d &y) {
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    const float *f = reinterpret_cast<const float *>(e + k * 16);
    __m256 u = _mm256_shuffle_ps(_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8), _MM_SHUFFLE(3, 2, 3, 2));
    u = _mm256_permutevar8x32_ps(u, order);  // x of the four points, then y
    if (Int) {
        x = _mm256_cvtepi32_pd(_mm_castps_si128(_mm256_castps256_ps128(u)));
        y = _mm256_cvtepi32_pd(_mm_castps_si128(_mm256_extractf128_ps(u, 1)));
    } else {
        x = _mm256_cvtps_pd(_mm256_castps256_ps128(u));
        y = _mm256_cvtps_pd(_mm256_extractf128_ps(u, 1));
    }
}

template <unsigned W, bool Int>
__attribute__((target("avx2"))) std::size_t edges_avx2(const char *raw, std::size_t n, const Pt &o, Lanes &lanes) {
    const char *e = raw - 8;
    const __m256d ox = _mm256_set1_pd(o.x), oy = _mm256_set1_pd(o.y);
    __m256d area2 = _mm256_setzero_pd(), mx = area2, my = area2, length = area2, bad = area2;
    std::size_t i = 0;
    for (; i + 4 < n; i += 4) {
        __m256d px, py, qx, qy;
        load_four<Int>(e, i, px, py);
        load_four<Int>(e, i + 1, qx, qy);
        if (W & (kEdgeArea | kEdgeMoments)) {
            const __m256d x0 = _mm256_sub_pd(px, ox), y0 = _mm256_sub_pd(py, oy);
            const __m256d x1 = _mm256_sub_pd(qx, ox), y1 = _mm256_sub_pd(qy, oy);
            const __m256d c = _mm256_sub_pd(_mm256_mul_pd(x0, y1), _mm256_mul_pd(x1, y0));
            area2 = _mm256_add_pd(area2, c);
            if (W & kEdgeMoments) {
                mx = _mm256_add_pd(mx, _mm256_mul_pd(_mm256_add_pd(x0, x1), c));
                my = _mm256_add_pd(my, _mm256_mul_pd(_mm256_add_pd(y0, y1), c));
            }
        }
        if (W & kEdgeLength) {
            const __m256d dx = _mm256_sub_pd(qx, px), dy = _mm256_sub_pd(qy, py);
            length = _mm256_add_pd(length, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy))));
        }
        if (!Int) bad = _mm256_add_pd(bad, _mm256_add_pd(_mm256_sub_pd(px, px), _mm256_sub_pd(py, py)));
    }
    _mm256_storeu_pd(lanes.area2, area2);
    _mm256_storeu_pd(lanes.mx, mx);
    _mm256_storeu_pd(lanes.my, my);
    _mm256_storeu_pd(lanes.length, length);
    double b[4];
    _mm256_storeu_pd(b, bad);
    lanes.bad = (b[0] + b[1]) + (b[2] + b[3]);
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
    if (!run.doubles() && run.stride() == 16 && run.lead() == 8 && detail::has_avx2())
        i = run.integer() ? edges_avx2<W, true>(run.raw(), n, o, lanes) : edges_avx2<W, false>(run.raw(), n, o, lanes);
#endif
    run.with([&](auto at) {
        for (; i + 1 < n; ++i) lanes.add<W>(i & 3, at(i), at(i + 1), o);
        if (ring) lanes.add<W>(i & 3, at(n - 1), at(0), o);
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
