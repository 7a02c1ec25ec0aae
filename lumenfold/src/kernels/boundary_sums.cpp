// Boundary sums of rings by Green's theorem, lengths, and the signed distance
// of a point to an outline (through its index, outline_index.cpp).

#include <algorithm>
#include <cmath>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

BoundarySums boundary_sums(const Pt *points, std::size_t n) {
    BoundarySums s;
    // Fewer than three points enclose no area, so every moment stays 0.
    if (n < 3) return s;
    double a00 = 0, a10 = 0, a01 = 0, a20 = 0, a11 = 0, a02 = 0, a30 = 0, a21 = 0, a12 = 0, a03 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Pt &p = points[i], &q = points[i + 1 == n ? 0 : i + 1];
        const double x0 = p.x, y0 = p.y, x1 = q.x, y1 = q.y;
        // Twice the signed area of the triangle from the origin to p and q, the weight of every
        // term below; a repeated closing point makes p equal q, so a is 0.
        const double a = x0 * y1 - x1 * y0;
        const double xx0 = x0 * x0, xx1 = x1 * x1, yy0 = y0 * y0, yy1 = y1 * y1;
        a00 += a;
        a10 += a * (x0 + x1);
        a01 += a * (y0 + y1);
        a20 += a * (xx0 + x0 * x1 + xx1);
        a11 += a * (x0 * (2 * y0 + y1) + x1 * (y0 + 2 * y1));
        a02 += a * (yy0 + y0 * y1 + yy1);
        a30 += a * (xx0 * x0 + xx0 * x1 + x0 * xx1 + xx1 * x1);
        a21 += a * (xx0 * (3 * y0 + y1) + 2 * x0 * x1 * (y0 + y1) + xx1 * (y0 + 3 * y1));
        a12 += a * (yy0 * (3 * x0 + x1) + 2 * y0 * y1 * (x0 + x1) + yy1 * (x0 + 3 * x1));
        a03 += a * (yy0 * y0 + yy0 * y1 + y0 * yy1 + yy1 * y1);
    }
    // The divisors finish the integrals after the loop. For the unit square (0,0), (1,0), (1,1),
    // (0,1), a is 0, 1, 1, 0: a00 = 2 gives m00 = 1, and a10 = 2 + 1 = 3 gives m10 = 0.5.
    s.m00 = a00 / 2;
    s.m10 = a10 / 6;
    s.m01 = a01 / 6;
    s.m20 = a20 / 12;
    s.m11 = a11 / 24;
    s.m02 = a02 / 12;
    s.m30 = a30 / 20;
    s.m21 = a21 / 60;
    s.m12 = a12 / 60;
    s.m03 = a03 / 20;
    return s;
}

double path_length(const Pt *points, std::size_t n, bool closed) {
    double len = 0;
    // The test is i + 1 < n because n - 1 would wrap around for an empty path.
    for (std::size_t i = 0; i + 1 < n; ++i) len += std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
    if (closed && n > 1) len += std::hypot(points[0].x - points[n - 1].x, points[0].y - points[n - 1].y);
    return len;
}

// Builds the index anew on each call; for many points of one outline, keep one OutlineIndex.
double outline_distance(const Outline &outline, const Pt &p) { return OutlineIndex(outline).distance(p); }

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
