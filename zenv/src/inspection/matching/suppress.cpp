// IoU suppression of posed model rectangles (suppress.h).

#include "inspection/matching/suppress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zenv/core/detail/polygon_raster.h"

namespace zenv {
namespace matching {
namespace {

// Scores pairs of posed rectangles by shared area and keeps matches greedily. iou orders both
// corner lists counter-clockwise, clips one polygon against the other and compares areas;
// suppress_overlaps calls it for a candidate against the quads already kept. quad_mask is a
// separate path that rasterises one quad over its bounding box. The functions share no state, so
// results depend on the arguments alone.
struct P {
    double x, y;
};

// Shoelace sum, whose sign gives the winding: (0,0), (1,0), (1,1), (0,1) yields +1 and the reverse
// order -1. An empty polygon yields 0.
double signed_area(const std::vector<P>& poly) {
    double a = 0;
    for (size_t i = 0, n = poly.size(); i < n; ++i) {
        const P& p = poly[i];
        const P& q = poly[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

std::vector<P> corners(const Quad& q) {
    std::vector<P> p(4);
    for (int i = 0; i < 4; ++i) p[i] = {q.xy[2 * i], q.xy[2 * i + 1]};
    // A mirroring pose turns the corners clockwise. clip_convex keeps the side where the cross
    // product is not negative, so a clockwise clip polygon would throw away its own interior.
    if (signed_area(p) < 0) std::reverse(p.begin(), p.end());
    return p;
}

// The part of the convex polygon `subject` inside the convex,
// counter-clockwise polygon `clip` (Sutherland-Hodgman).
std::vector<P> clip_convex(std::vector<P> subject, const std::vector<P>& clip) {
    for (size_t e = 0, n = clip.size(); e < n && !subject.empty(); ++e) {
        const P a = clip[e], b = clip[(e + 1) % n];
        auto side = [&](const P& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
        std::vector<P> out;
        for (size_t i = 0, m = subject.size(); i < m; ++i) {
            const P p = subject[i], q = subject[(i + 1) % m];
            const double sp = side(p), sq = side(q);
            if (sp >= 0) out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                // The signs differ here, so the divisor cannot be zero: sp = 3 and sq = -1 put the
                // crossing at t = 0.75 of the way from p to q.
                const double t = sp / (sp - sq);
                out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
        subject.swap(out);
    }
    return subject;
}

}  // namespace

Quad posed_rect(double x0, double y0, double x1, double y1, const double m[6]) {
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    Quad q;
    for (int i = 0; i < 4; ++i) {
        q.xy[2 * i] = m[0] * xs[i] + m[1] * ys[i] + m[2];
        q.xy[2 * i + 1] = m[3] * xs[i] + m[4] * ys[i] + m[5];
    }
    return q;
}

double iou(const Quad& a, const Quad& b) {
    const std::vector<P> pa = corners(a), pb = corners(b);
    const double area_a = std::fabs(signed_area(pa)), area_b = std::fabs(signed_area(pb));
    const std::vector<P> inter = clip_convex(pa, pb);
    const double ai = inter.size() >= 3 ? std::fabs(signed_area(inter)) : 0.0;
    const double uni = area_a + area_b - ai;
    // The negated test also catches NaN areas. Two unit squares half a side apart share 0.5 of a
    // union of 1.5, giving 1/3.
    if (!(uni > 0)) return 0.0;
    return std::min(1.0, std::max(0.0, ai / uni));
}

std::vector<int> suppress_overlaps(const std::vector<Quad>& quads, const std::vector<int>& order, double threshold,
                                   int limit) {
    std::vector<int> kept;
    for (int i : order) {
        if (limit > 0 && static_cast<int>(kept.size()) >= limit) break;
        bool ok = true;
        // Only kept matches suppress others, so a dropped match cannot remove a weaker one that
        // overlaps it alone.
        for (int k : kept)
            if (iou(quads[static_cast<size_t>(i)], quads[static_cast<size_t>(k)]) > threshold) {
                ok = false;
                break;
            }
        if (ok) kept.push_back(i);
    }
    return kept;
}

Mat quad_mask(const Quad& q, int& x0, int& y0) {
    double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (int j = 0; j < 4; ++j) {
        lx = std::fmin(lx, q.xy[2 * j]), hx = std::fmax(hx, q.xy[2 * j]);
        ly = std::fmin(ly, q.xy[2 * j + 1]), hy = std::fmax(hy, q.xy[2 * j + 1]);
    }
    x0 = static_cast<int>(std::floor(lx)), y0 = static_cast<int>(std::floor(ly));
    // Both end columns count: corners from 2.3 to 5.6 give x0 = 2 and w = 5, columns 2 to 6.
    const int w = static_cast<int>(std::ceil(hx)) - x0 + 1, h = static_cast<int>(std::ceil(hy)) - y0 + 1;
    if (w <= 0 || h <= 0 || static_cast<std::int64_t>(w) * h > (std::int64_t(1) << 26)) return Mat();
    Mat mask(h, w, ZN_8UC1, Scalar(0));
    raster::Area area;
    raster::RealPolygon poly;
    for (int j = 0; j < 4; ++j) poly.outer.push_back({q.xy[2 * j] - x0, q.xy[2 * j + 1] - y0});
    area.real_polygons.push_back(poly);
    raster::write_mask(area, mask);
    return mask;
}

}  // namespace matching
}  // namespace zenv
