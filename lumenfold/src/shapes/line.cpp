// Lines: the five constructions, the point nearest the origin, the azimuth
// and the intersections with vertical and horizontal lines.
#include "lumenfold/geometry/line.h"

#include <cmath>

#include "detail/rounding.h"
#include "lumenfold/geometry/segment.h"

namespace lumenfold {
namespace geometry {

namespace {

// The line through (px, py) along (dx, dy): a = dy, b = -dx,
// c = dx*py - dy*px, each rounded once.
void through(double px, double py, double dx, double dy, float &a, float &b, float &c) {
    a = detail::to_float(dy);
    b = detail::to_float(-dx);
    c = detail::to_float(dx * py - dy * px);
}

template <class P>
void through_points(const P &p, const P &q, float &a, float &b, float &c) {
    const double px = p.x, py = p.y;
    through(px, py, static_cast<double>(q.x) - px, static_cast<double>(q.y) - py, a, b, c);
}

}  // namespace

Line2f::Line2f(Elem a0, Elem b0, Elem c0) : a(a0), b(b0), c(c0) {}

Line2f::Line2f(const Point &p, const Point &q) { through_points(p, q, a, b, c); }

Line2f::Line2f(const Point &p, const Vector &direction) { through(p.x, p.y, direction.x, direction.y, a, b, c); }

Line2f::Line2f(const Segment &segment) { through_points(segment.first, segment.second, a, b, c); }

Line2f::Line2f(const Segment2i &segment) { through_points(segment.first, segment.second, a, b, c); }

IGeometry::GeometryType Line2f::type() const { return kLine2f; }

Point2f Line2f::passing_point() const {
    const double da = a, db = b, dc = c;
    const double n = da * da + db * db;
    return Point2f(detail::to_float(-da * dc / n), detail::to_float(-db * dc / n));
}

Radian Line2f::azimuth() const {
    return Radian(detail::to_float(std::atan2(static_cast<double>(a) + 0.0, -static_cast<double>(b) + 0.0)));
}

Point2f Line2f::intersection_by_x(float x) const {
    return Point2f(x, detail::to_float(-(static_cast<double>(a) * x + c) / static_cast<double>(b)));
}

Point2f Line2f::intersection_by_y(float y) const {
    return Point2f(detail::to_float(-(static_cast<double>(b) * y + c) / static_cast<double>(a)), y);
}

}  // namespace geometry
}  // namespace lumenfold
