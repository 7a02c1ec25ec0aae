// Rotating calipers over a convex polygon: the smallest-area enclosing
// rectangle and the diameter.

#include <algorithm>
#include <cmath>

#include "kernels/kernels.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

namespace {

double dot(const Pt &a, double ux, double uy) { return a.x * ux + a.y * uy; }

double cross(const Pt &o, const Pt &a, const Pt &b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The polygon with a positive shoelace sum.
std::vector<Pt> positive(const Pt *hull, std::size_t n) {
    std::vector<Pt> p(hull, hull + n);
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
    if (s < 0) std::reverse(p.begin(), p.end());
    return p;
}

}  // namespace

MinRect min_area_rect(const Pt *hull, std::size_t n) {
    MinRect r;
    if (n == 0) return r;
    std::vector<Pt> p = positive(hull, n);
    double best = INFINITY;
    double bu[2] = {1, 0}, lo_u = 0, hi_u = 0, lo_v = 0, hi_v = 0;
    if (n == 1) {
        lo_u = hi_u = p[0].x;
        lo_v = hi_v = p[0].y;
    } else {
        // Pointers to the points farthest along +u, +v and -u; each only moves
        // forward as the edge turns, so the whole walk is linear.
        std::size_t j = 0, k = 0, m = 0;
        bool first = true;
        for (std::size_t i = 0; i < n; ++i) {
            const Pt &a = p[i], &b = p[(i + 1) % n];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            if (!(len > 0)) continue;
            const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
            const double vx = -uy, vy = ux;  // inward for a positive polygon
            if (first) {  // the first edge scans; later ones only step forward
                first = false;
                for (std::size_t q = 1; q < n; ++q) {
                    if (dot(p[q], ux, uy) > dot(p[j], ux, uy)) j = q;
                    if (dot(p[q], vx, vy) > dot(p[k], vx, vy)) k = q;
                    if (dot(p[q], ux, uy) < dot(p[m], ux, uy)) m = q;
                }
            }
            for (std::size_t s = 0; s < n && dot(p[(j + 1) % n], ux, uy) > dot(p[j], ux, uy); ++s) j = (j + 1) % n;
            for (std::size_t s = 0; s < n && dot(p[(k + 1) % n], vx, vy) > dot(p[k], vx, vy); ++s) k = (k + 1) % n;
            for (std::size_t s = 0; s < n && dot(p[(m + 1) % n], ux, uy) < dot(p[m], ux, uy); ++s) m = (m + 1) % n;
            const double u0 = dot(p[m], ux, uy), u1 = dot(p[j], ux, uy);
            const double v0 = dot(a, vx, vy), v1 = dot(p[k], vx, vy);
            const double area = (u1 - u0) * (v1 - v0);
            if (area < best) {
                best = area;
                bu[0] = ux;
                bu[1] = uy;
                lo_u = u0;
                hi_u = u1;
                lo_v = v0;
                hi_v = v1;
            }
        }
        if (!(best < INFINITY)) {  // every point the same
            lo_u = hi_u = p[0].x;
            lo_v = hi_v = p[0].y;
        }
    }
    // The longer side is the width (u and v trade places: v becomes u, -u
    // becomes v).
    double ux = bu[0], uy = bu[1];
    if (hi_v - lo_v > hi_u - lo_u) {
        const double nlo_u = lo_v, nhi_u = hi_v, nlo_v = -hi_u, nhi_v = -lo_u;
        const double nux = -uy, nuy = ux;
        ux = nux;
        uy = nuy;
        lo_u = nlo_u;
        hi_u = nhi_u;
        lo_v = nlo_v;
        hi_v = nhi_v;
    }
    // Width along an angle in [0, pi): turning u by a half turn flips both axes.
    double angle = std::atan2(uy, ux);
    if (angle < 0 || angle >= M_PI) {
        ux = -ux;
        uy = -uy;
        std::swap(lo_u, hi_u);
        lo_u = -lo_u;
        hi_u = -hi_u;
        std::swap(lo_v, hi_v);
        lo_v = -lo_v;
        hi_v = -hi_v;
        angle = std::atan2(uy, ux);
        if (angle >= M_PI || angle < 0) angle = 0;
    }
    const double vx = -uy, vy = ux;
    r.width = hi_u - lo_u;
    r.height = hi_v - lo_v;
    r.angle = angle;
    const double cu = (lo_u + hi_u) / 2, cv = (lo_v + hi_v) / 2;
    r.center = Pt{cu * ux + cv * vx, cu * uy + cv * vy};
    const double us[4] = {lo_u, hi_u, hi_u, lo_u}, vs[4] = {lo_v, lo_v, hi_v, hi_v};
    for (int c = 0; c < 4; ++c) r.corners[c] = Pt{us[c] * ux + vs[c] * vx, us[c] * uy + vs[c] * vy};
    return r;
}

double hull_diameter(const Pt *hull, std::size_t n) {
    if (n < 2) return 0;
    std::vector<Pt> p = positive(hull, n);
    auto dist = [](const Pt &a, const Pt &b) { return std::hypot(a.x - b.x, a.y - b.y); };
    if (n == 2) return dist(p[0], p[1]);
    double best = 0;
    std::size_t j = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const Pt &a = p[i], &b = p[(i + 1) % n];
        for (std::size_t s = 0; s < n && cross(a, b, p[(j + 1) % n]) > cross(a, b, p[j]); ++s) j = (j + 1) % n;
        best = std::max(best, std::max(dist(a, p[j]), dist(b, p[j])));
    }
    return best;
}

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
