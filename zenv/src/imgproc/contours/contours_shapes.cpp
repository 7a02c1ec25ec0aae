// Shapes of geometry objects for the shape factors, point lists of arrays,
// and the smallest enclosing circle.

#include <algorithm>
#include <cmath>
#include <random>

#include "imgproc/contours/contours_internal.h"
#include "core/mat/mat_internal.h"

namespace zenv {
namespace contours {

namespace geo = lumenfold::geometry;

// Turns arrays and geometry objects into double-precision points and shapes, and finds the
// smallest circle round a point set. shape_of picks one of two forms by the object's type: lists
// of rings for polygonal objects, or centre, semi-axes and angle for circles and ellipses. The
// Shape methods then branch on kind to give area, perimeter and outline points. enclosing_circle
// works on any point list, such as those outline points, and reduces it to hull vertices before
// growing a circle over them.
std::vector<Pt> points_of(InputArray array, const char* func, bool* integer) {
    std::vector<Pt> out;
    // This return comes before integer is written, so a caller that reads the flag has to
    // initialise it.
    if (array.empty()) return out;
    const Mat m = array.get_mat();
    const int t = m.type();
    if (m.dims > 2 || (t != ZN_32SC2 && t != ZN_32FC2) || (m.rows != 1 && m.cols != 1))
        detail::bad_argument("The points must be an N x 1 or 1 x N array of 32SC2 or 32FC2", func,
                             ZN_SOURCE_FILE, __LINE__);
    if (integer) *integer = t == ZN_32SC2;
    out.reserve(m.total());
    // One double loop serves both layouts, and taking the pointer anew for each row keeps an N x 1
    // array correct when its rows are not adjacent in memory. Conversion to double is exact for
    // int and float alike.
    for (int y = 0; y < m.rows; ++y) {
        const uchar* row = m.ptr(y);
        for (int x = 0; x < m.cols; ++x) {
            if (t == ZN_32SC2) {
                const int* p = reinterpret_cast<const int*>(row) + 2 * x;
                out.push_back(Pt{double(p[0]), double(p[1])});
            } else {
                const float* p = reinterpret_cast<const float*>(row) + 2 * x;
                out.push_back(Pt{double(p[0]), double(p[1])});
            }
        }
    }
    return out;
}

namespace {

template <class R>
std::vector<Pt> ring_points(const R& ring) {
    std::vector<Pt> out;
    out.reserve(ring.size());
    for (const auto& p : ring) out.push_back(Pt{double(p.x), double(p.y)});
    return out;
}

// The outer ring has to go in first: area and outline_points tell it from the holes by index 0
// alone.
template <class P>
void add_polygon(Shape& s, const P& polygon) {
    std::vector<std::vector<Pt>> rings;
    rings.push_back(ring_points(polygon.outer));
    for (const auto& h : polygon.inners) rings.push_back(ring_points(h));
    s.polygons.push_back(std::move(rings));
}

template <class R>
void add_ring(Shape& s, const R& ring) {
    s.polygons.push_back({ring_points(ring)});
}

// Ramanujan's second approximation of an ellipse's circumference.
double ellipse_perimeter(double a, double b) {
    // Without this test a zero-sized ellipse would compute 0 / 0 below.
    if (a + b == 0) return 0;
    // For non-negative axes h lies between 0 and 1, so the root is taken of a value from 1 to 4.
    // Equal axes give h = 0 and exactly the circle's 2 pi a; axes 3 and 1 give h = 0.25 and a
    // length of about 13.365.
    const double h = (a - b) * (a - b) / ((a + b) * (a + b));
    return M_PI * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
}

}  // namespace

// The casts rely on type() naming the object's real class. Polygonal cases break out of the switch
// and get their kind at the end, whereas circles and ellipses set theirs and return at once. An
// unlisted type keeps kNone, whose area and perimeter are 0.
Shape shape_of(const geo::IGeometry& g) {
    Shape s;
    switch (g.type()) {
        case geo::IGeometry::kRing2f: add_ring(s, static_cast<const geo::Ring2f&>(g)); break;
        case geo::IGeometry::kRing2i: add_ring(s, static_cast<const geo::Ring2i&>(g)); break;
        case geo::IGeometry::kRect2f: add_ring(s, static_cast<const geo::Rect2f&>(g).to_ring()); break;
        case geo::IGeometry::kRect2i: add_ring(s, static_cast<const geo::Rect2i&>(g).to_ring()); break;
        case geo::IGeometry::kRotateRect2f: add_ring(s, static_cast<const geo::RotateRect2f&>(g).to_ring()); break;
        case geo::IGeometry::kRotateRect2i: add_ring(s, static_cast<const geo::RotateRect2i&>(g).to_ring()); break;
        case geo::IGeometry::kPolygon2f: add_polygon(s, static_cast<const geo::Polygon2f&>(g)); break;
        case geo::IGeometry::kPolygon2i: add_polygon(s, static_cast<const geo::Polygon2i&>(g)); break;
        case geo::IGeometry::kMultiPolygon2f:
            for (const auto& p : static_cast<const geo::MultiPolygon2f&>(g)) add_polygon(s, p);
            break;
        case geo::IGeometry::kMultiPolygon2i:
            for (const auto& p : static_cast<const geo::MultiPolygon2i&>(g)) add_polygon(s, p);
            break;
        case geo::IGeometry::kCircle2f: {
            const auto& c = static_cast<const geo::Circle2f&>(g);
            s.kind = Shape::kCircle;
            s.center = Pt{c.center.x, c.center.y};
            s.a = s.b = c.radius;
            return s;
        }
        case geo::IGeometry::kCircle2i: {
            const auto& c = static_cast<const geo::Circle2i&>(g);
            s.kind = Shape::kCircle;
            s.center = Pt{double(c.center.x), double(c.center.y)};
            s.a = s.b = c.radius;
            return s;
        }
        case geo::IGeometry::kEllipse2f: {
            const auto& e = static_cast<const geo::Ellipse2f&>(g);
            s.kind = Shape::kEllipse;
            s.center = Pt{e.center.x, e.center.y};
            s.a = e.axis.w;
            s.b = e.axis.h;
            s.angle = e.radian.radian;
            return s;
        }
        default: return s;  // points, lines, curves and sizes have no area
    }
    s.kind = Shape::kPolygonal;
    return s;
}

double Shape::area() const {
    switch (kind) {
        case kCircle:
        case kEllipse: return M_PI * a * b;
        case kPolygonal: {
            double total = 0;
            for (const auto& polygon : polygons)
                for (size_t r = 0; r < polygon.size(); ++r) {
                    // The absolute value is taken per ring, so the direction of a ring does not
                    // matter. A 10 x 10 outer ring with a 4 x 4 hole gives 100 - 16 = 84.
                    const double m = std::fabs(kernels::boundary_sums(polygon[r].data(), polygon[r].size()).m00);
                    total += r == 0 ? m : -m;
                }
            // Holes that outweigh their outer rings would make the total negative; it is held at
            // 0, which callers treat as no area.
            return std::max(total, 0.0);
        }
        default: return 0;
    }
}

double Shape::perimeter() const {
    switch (kind) {
        case kCircle: return 2 * M_PI * a;
        case kEllipse: return ellipse_perimeter(a, b);
        case kPolygonal: {
            double total = 0;
            // Hole edges count as well: the 10 x 10 square with a 4 x 4 hole has 40 + 16 = 56.
            for (const auto& polygon : polygons)
                for (const auto& ring : polygon) total += kernels::path_length(ring.data(), ring.size(), true);
            return total;
        }
        default: return 0;
    }
}

// Outer rings are appended one after another with no mark between them, so for several polygons
// the result is a set of points and not one closed contour.
std::vector<Pt> Shape::outline_points() const {
    std::vector<Pt> out;
    if (kind == kPolygonal) {
        for (const auto& polygon : polygons)
            if (!polygon.empty()) out.insert(out.end(), polygon[0].begin(), polygon[0].end());
    } else if (kind == kCircle || kind == kEllipse) {
        const int n = 1024;
        const double c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < n; ++i) {
            // The samples are even in the parameter t, not in arc length, so on a long ellipse
            // they crowd near the ends of the longer axis.
            const double t = 2 * M_PI * i / n;
            const double u = a * std::cos(t), v = b * std::sin(t);
            // The point (u, v) in the ellipse's own axes is turned by the angle and moved to the
            // centre: at t = 0 an angle of pi / 2 puts it at (center.x, center.y + a).
            out.push_back(Pt{center.x + u * c - v * s, center.y + u * s + v * c});
        }
    }
    return out;
}

namespace {

// The slack keeps points that define the circle from being rejected through rounding. The absolute
// part still works at radius 0, where the relative part vanishes.
bool covers(const Circle& c, const Pt& p) {
    return std::hypot(p.x - c.center.x, p.y - c.center.y) <= c.radius * (1 + 1e-12) + 1e-12;
}

Circle from_two(const Pt& a, const Pt& b) {
    Circle c;
    c.center = Pt{(a.x + b.x) / 2, (a.y + b.y) / 2};
    c.radius = std::hypot(a.x - b.x, a.y - b.y) / 2;
    return c;
}

// The circle through three points; for (nearly) collinear points the one on
// the two farthest apart.
Circle from_three(const Pt& a, const Pt& b, const Pt& p) {
    // Working relative to a makes the first point the origin. For (0,0), (4,0) and (0,3) this
    // gives d = 24, an offset of (2, 1.5) and a radius of 2.5.
    const double bx = b.x - a.x, by = b.y - a.y, cx = p.x - a.x, cy = p.y - a.y;
    const double d = 2 * (bx * cy - by * cx);
    if (std::fabs(d) < 1e-300) {
        // d is four times the triangle's signed area, and dividing by it here would overflow or
        // fail. The pair with the largest circle is the one farthest apart, and for collinear
        // points its circle holds the third.
        Circle c1 = from_two(a, b), c2 = from_two(a, p), c3 = from_two(b, p);
        if (c2.radius > c1.radius) c1 = c2;
        if (c3.radius > c1.radius) c1 = c3;
        return c1;
    }
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
    Circle c;
    c.center = Pt{a.x + ux, a.y + uy};
    c.radius = std::hypot(ux, uy);
    return c;
}

}  // namespace

bool enclosing_circle(const std::vector<Pt>& input, Circle& out) {
    std::vector<Pt> p;
    p.reserve(input.size());
    // Infinite and NaN coordinates are dropped, so the result covers the finite points; if none
    // remain, out is left unchanged.
    for (const Pt& q : input)
        if (std::isfinite(q.x) && std::isfinite(q.y)) p.push_back(q);
    if (p.empty()) return false;
    // Only the hull's vertices can lie on the circle.
    const std::vector<size_t> h = kernels::convex_hull(p.data(), p.size());
    std::vector<Pt> q;
    for (size_t i : h) q.push_back(p[i]);
    // Random order keeps restarts of the loops below rare, which makes the expected time linear in
    // the hull size; the constant seed makes repeated calls on the same input agree.
    std::mt19937 rng(0x5eed);
    std::shuffle(q.begin(), q.end(), rng);
    Circle c;
    c.center = q[0];
    // Before each step c holds the points q[0] to q[i - 1]. A point outside it must lie on the
    // boundary of the new circle, so the search restarts with q[i] fixed, then with q[i] and q[j],
    // and at last with three points.
    for (size_t i = 1; i < q.size(); ++i) {
        if (covers(c, q[i])) continue;
        c = Circle{q[i], 0};
        // Take (0,0), (4,0), (0,3) in that order. The first two give centre (2,0) and radius 2,
        // which misses (0,3). Restarting there, (0,0) gives radius 1.5, (4,0) is outside and gives
        // centre (2,1.5) and radius 2.5, and (0,0) is then covered.
        for (size_t j = 0; j < i; ++j) {
            if (covers(c, q[j])) continue;
            c = from_two(q[i], q[j]);
            for (size_t k = 0; k < j; ++k)
                if (!covers(c, q[k])) c = from_three(q[i], q[j], q[k]);
        }
    }
    out = c;
    return true;
}

}  // namespace contours
}  // namespace zenv
