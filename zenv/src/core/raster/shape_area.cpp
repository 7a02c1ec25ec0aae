// The areal geometry shapes as parts of a rasteriser Area: corner rings in
// double for rectangles, closed-form ellipses and sectors for circles,
// ellipses and arcs, rings as given (integer rings as integer polygons).

#include <cmath>

#include "lumenfold/geometry/shapes.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {
namespace raster {

namespace {

constexpr double kPi = 3.141592653589793;

// Copies the points in order and adds no closing point; an empty input gives an empty ring. Float
// coordinates widen to double without changing value.
template <class Points>
RealRing real_ring(const Points& points) {
    RealRing ring;
    ring.reserve(points.size());
    for (const auto& p : points) ring.push_back(RealPoint{static_cast<double>(p.x), static_cast<double>(p.y)});
    return ring;
}

template <class P>
RealPolygon real_polygon(const P& p) {
    RealPolygon out;
    out.outer = real_ring(p.outer);
    for (const auto& h : p.inners) out.holes.push_back(real_ring(h));
    return out;
}

// Integer rings stay integer: the rasteriser's path for rings of doubles
// whose vertices are all ints is this one, without the round trip.
template <class Points>
Ring int_ring(const Points& points) {
    Ring ring;
    ring.reserve(points.size());
    // Brace initialisation refuses narrowing, so using this template on floating-point coordinates
    // fails to compile instead of truncating them.
    for (const auto& p : points) ring.push_back(IntPoint{p.x, p.y});
    return ring;
}

Polygon int_polygon(const lumenfold::geometry::Polygon2i& p) {
    Polygon out;
    out.outer = int_ring(p.outer);
    out.holes.reserve(p.inners.size());
    for (const auto& h : p.inners) out.holes.push_back(int_ring(h));
    return out;
}

// Walks the corners around the perimeter. The parameters are double, so integer rectangles are
// converted before x + w and y + h are formed and those sums cannot overflow int.
void add_box(Area& area, double x, double y, double w, double h) {
    area.real_polygons.push_back(RealPolygon{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, {}});
}

// Rotates the half-extent corner offsets about the centre, in the same corner order as add_box.
// With centre (0, 0), w = 4, h = 2 and a quarter turn (c = 0, s = 1), the offset (-2, -1) lands on
// (1, -2) exactly, because turn_of returns whole values there.
void add_turned_box(Area& area, double cx, double cy, double w, double h, float radian) {
    double c, s;
    turn_of(radian, &c, &s);
    const double hw = 0.5 * w, hh = 0.5 * h;
    RealRing ring;
    for (const auto& k : {std::make_pair(-1.0, -1.0), std::make_pair(1.0, -1.0), std::make_pair(1.0, 1.0),
                          std::make_pair(-1.0, 1.0)}) {
        const double u = k.first * hw, v = k.second * hh;
        ring.push_back(RealPoint{cx + u * c - v * s, cy + u * s + v * c});
    }
    area.real_polygons.push_back(RealPolygon{ring, {}});
}

}  // namespace

// Gives the cosine and sine of an angle, with exact 0, 1 and -1 when the float is the closest one
// to a multiple of a quarter turn. Plain cos and sin would leave tiny residues there and tilt
// edges that should be axis-aligned.
void turn_of(float radian, double* c, double* s) {
    const double r = static_cast<double>(radian);
    const double k = std::nearbyint(r / (0.5 * kPi));
    // The multiple is rounded to float before comparing, since radian already carries that
    // rounding. The finite and magnitude checks come first and keep the cast to long below in
    // range.
    if (std::isfinite(r) && std::fabs(k) < 1.0e6 && static_cast<float>(k * (0.5 * kPi)) == radian) {
        // The mask also wraps negative turns: k = -1 gives q = 3, so cosine 0 and sine -1.
        const long q = static_cast<long>(k) & 3;
        *c = q == 0 ? 1.0 : q == 2 ? -1.0 : 0.0;
        *s = q == 1 ? 1.0 : q == 3 ? -1.0 : 0.0;
        return;
    }
    *c = std::cos(r);
    *s = std::sin(r);
}

// Reduces an angle pair to a sweep from 0 to 2 * kPi in the increasing direction: 0 to -kPi/2
// becomes 3*kPi/2, and equal angles give 0.
double sweep_of(double start, double end) {
    const double d = end - start;
    if (!std::isfinite(d)) return std::nan("");
    // Must precede fmod, which would turn an exact full turn into 0.
    if (std::fabs(d) >= 2 * kPi) return 2 * kPi;
    double m = std::fmod(d, 2 * kPi);
    if (m < 0) m += 2 * kPi;
    // A tiny negative remainder plus 2 * kPi can round up to 2 * kPi; without this, a nearly empty
    // sweep would become a full one.
    if (m >= 2 * kPi) m = 0;
    return m;
}

void add_shape(Area& area, const lumenfold::geometry::Rect2i& r) {
    add_box(area, r.min_corner.x, r.min_corner.y, r.size.w, r.size.h);
}
void add_shape(Area& area, const lumenfold::geometry::Rect2f& r) {
    add_box(area, r.min_corner.x, r.min_corner.y, r.size.w, r.size.h);
}
void add_shape(Area& area, const lumenfold::geometry::RotateRect2i& r) {
    add_turned_box(area, r.center.x, r.center.y, r.size.w, r.size.h, r.radian.radian);
}
void add_shape(Area& area, const lumenfold::geometry::RotateRect2f& r) {
    add_turned_box(area, r.center.x, r.center.y, r.size.w, r.size.h, r.radian.radian);
}
void add_shape(Area& area, const lumenfold::geometry::Circle2i& c) {
    EllipseArea e;
    e.cx = c.center.x;
    e.cy = c.center.y;
    e.a = e.b = c.radius;
    area.ellipses.push_back(e);
}
void add_shape(Area& area, const lumenfold::geometry::Circle2f& c) {
    EllipseArea e;
    e.cx = c.center.x;
    e.cy = c.center.y;
    e.a = e.b = c.radius;
    area.ellipses.push_back(e);
}
// The span of exactly 2 * kPi takes the full-turn branch of sweep_of.
void add_shape(Area& area, const lumenfold::geometry::Ellipse2f& s) {
    add_ellipse_sector(area, s, 0.0, 2 * kPi);
}
// The start angle is stored unreduced; only the end is folded, into the sweep. The axis values are
// used as a and b without halving.
void add_ellipse_sector(Area& area, const lumenfold::geometry::Ellipse2f& s, double start, double end) {
    EllipseArea e;
    e.cx = s.center.x;
    e.cy = s.center.y;
    e.a = s.axis.w;
    e.b = s.axis.h;
    turn_of(s.radian.radian, &e.cos_angle, &e.sin_angle);
    e.start = start;
    e.sweep = sweep_of(start, end);
    area.ellipses.push_back(e);
}
void add_shape(Area& area, const lumenfold::geometry::Arc2f& a) {
    EllipseArea e;
    e.cx = a.center.x;
    e.cy = a.center.y;
    e.a = e.b = a.radius;
    e.start = a.start_angle.radian;
    e.sweep = sweep_of(a.start_angle.radian, a.end_angle.radian);
    area.ellipses.push_back(e);
}
void add_shape(Area& area, const lumenfold::geometry::Ring2i& r) { area.polygons.push_back(Polygon{int_ring(r), {}}); }
void add_shape(Area& area, const lumenfold::geometry::Ring2f& r) { area.real_polygons.push_back(RealPolygon{real_ring(r), {}}); }
void add_shape(Area& area, const lumenfold::geometry::Polygon2i& p) { area.polygons.push_back(int_polygon(p)); }
void add_shape(Area& area, const lumenfold::geometry::Polygon2f& p) { area.real_polygons.push_back(real_polygon(p)); }
// Appends each member as its own polygon; an empty collection leaves the area unchanged.
void add_shape(Area& area, const lumenfold::geometry::MultiPolygon2i& m) {
    for (const auto& p : m) add_shape(area, p);
}
void add_shape(Area& area, const lumenfold::geometry::MultiPolygon2f& m) {
    for (const auto& p : m) add_shape(area, p);
}

}  // namespace raster
}  // namespace zenv
