// Smallest enclosing and largest inscribed circles of point sets and
// geometry objects.

#include <algorithm>
#include <cmath>
#include <queue>

#include "imgproc/contours/contours_internal.h"
#include "core/mat/mat_internal.h"
#include "zenv/imgproc/contours.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using contours::Pt;
namespace kernels = lumenfold::geometry::kernels;

namespace {

// Appends rather than replaces, so the parts of a multi-shape gather in one list and end up in one
// circle. Coordinates are widened to double, which holds float and int values exactly.
template <class Seq>
void add_points(const Seq& seq, std::vector<Pt>& out) {
    for (const auto& p : seq) out.push_back(Pt{double(p.x), double(p.y)});
}

template <class S>
void add_segment(const S& s, std::vector<Pt>& out) {
    out.push_back(Pt{double(s.first.x), double(s.first.y)});
    out.push_back(Pt{double(s.second.x), double(s.second.y)});
}

// The points whose enclosing circle is the shape's; false for shapes that
// have none (infinite ones, angles, sizes, vectors). Circles, ellipses and
// arcs are answered analytically through `direct`.
bool enclosing_input(const geo::IGeometry& g, std::vector<Pt>& pts, contours::Circle& direct, bool& analytic) {
    // Set on entry so that every path that fills `pts` leaves it false; the caller then computes
    // the circle from the points instead of reading `direct`.
    analytic = false;
    switch (g.type()) {
        case geo::IGeometry::kPoint2f: {
            const auto& p = static_cast<const geo::Point2f&>(g);
            pts.push_back(Pt{p.x, p.y});
            return true;
        }
        case geo::IGeometry::kPoint2i: {
            const auto& p = static_cast<const geo::Point2i&>(g);
            pts.push_back(Pt{double(p.x), double(p.y)});
            return true;
        }
        case geo::IGeometry::kSegment2f: add_segment(static_cast<const geo::Segment2f&>(g), pts); return true;
        case geo::IGeometry::kSegment2i: add_segment(static_cast<const geo::Segment2i&>(g), pts); return true;
        case geo::IGeometry::kLineString2f: add_points(static_cast<const geo::LineString2f&>(g), pts); return true;
        case geo::IGeometry::kLineString2i: add_points(static_cast<const geo::LineString2i&>(g), pts); return true;
        case geo::IGeometry::kMultiPoint2f: add_points(static_cast<const geo::MultiPoint2f&>(g), pts); return true;
        case geo::IGeometry::kMultiPoint2i: add_points(static_cast<const geo::MultiPoint2i&>(g), pts); return true;
        // The parts of a multi-shape are pooled without any separation, as an enclosing circle
        // depends only on which points exist, not on how they are joined.
        case geo::IGeometry::kMultiSegment2f:
            for (const auto& s : static_cast<const geo::MultiSegment2f&>(g)) add_segment(s, pts);
            return true;
        case geo::IGeometry::kMultiLineString2f:
            for (const auto& l : static_cast<const geo::MultiLineString2f&>(g)) add_points(l, pts);
            return true;
        case geo::IGeometry::kMultiLineString2i:
            for (const auto& l : static_cast<const geo::MultiLineString2i&>(g)) add_points(l, pts);
            return true;
        case geo::IGeometry::kArc2f: {
            // A sweep of at least half a turn: the arc's own circle; less: the
            // circle on the chord, which holds the whole arc.
            const auto& a = static_cast<const geo::Arc2f&>(g);
            // Example for the chord case: radius 1, start 0 and a sweep of a quarter turn give the
            // ends (1, 0) and (0, 1). Their circle has centre (0.5, 0.5) and radius 0.707, and the
            // middle of the arc, (0.707, 0.707), is only 0.293 from that centre.
            const double sweep = a.angle().radian;
            if (sweep >= M_PI || sweep == 0) {
                direct.center = Pt{a.center.x, a.center.y};
                // A zero sweep is a single point, so the radius becomes 0 and the centre moves
                // from the arc's centre to the point at the start angle.
                direct.radius = sweep == 0 ? 0 : a.radius;
                if (sweep == 0) direct.center = Pt{a.center.x + a.radius * std::cos(a.start_angle.radian),
                                                   a.center.y + a.radius * std::sin(a.start_angle.radian)};
                analytic = true;
                return true;
            }
            for (double t : {double(a.start_angle.radian), double(a.start_angle.radian) + sweep})
                pts.push_back(Pt{a.center.x + a.radius * std::cos(t), a.center.y + a.radius * std::sin(t)});
            return true;
        }
        default: break;
    }
    // Types the switch doesn't list are reduced to a common form here, and whatever is neither
    // round nor polygonal is refused.
    const contours::Shape s = contours::shape_of(g);
    if (s.kind == contours::Shape::kCircle || s.kind == contours::Shape::kEllipse) {
        direct.center = s.center;
        // The circle around an ellipse shares its centre and reaches the ends of the longer
        // semi-axis, whatever the rotation: 3 and 5 give radius 5.
        direct.radius = std::max(s.a, s.b);
        analytic = true;
        return true;
    }
    if (s.kind != contours::Shape::kPolygonal) return false;
    // Only the outer ring, at index 0, counts: holes lie within it and can't widen the circle. The
    // empty test must come first because `polygon[0]` needs a ring to exist.
    for (const auto& polygon : s.polygons)
        if (!polygon.empty()) pts.insert(pts.end(), polygon[0].begin(), polygon[0].end());
    return true;
}

// Largest inscribed circle by cell subdivision on the signed outline
// distance: square cells are split while the best distance a cell could hold
// (its centre's distance plus half its diagonal) beats the best found by
// more than the precision (a ten-thousandth of the larger side).
bool inscribed(const kernels::Outline& outline, contours::Circle& out) {
    // The bounds start inverted, so an outline without any points still has xmin above xmax after
    // the loop and is refused below.
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    for (const auto& polygon : outline.polygons)
        if (!polygon.empty())
            for (const Pt& p : polygon[0]) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
                xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
                ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
            }
    if (!(xmin <= xmax)) return false;
    const double w = xmax - xmin, h = ymax - ymin;
    // A flat outline has no interior. Refusing it here also keeps the cell size above zero,
    // without which the grid loops would never advance. A 100 by 10 box gets 10 cells of side 10.
    if (!(std::min(w, h) > 0)) return false;
    // At most about a thousand first cells along the longer side.
    const double size = std::max(std::min(w, h), std::max(w, h) / 1024);
    const double precision = std::max(w, h) * 1e-4;
    struct Cell {
        // `x`, `y` is the cell's centre, `half` is half its side, `d` is the signed distance at
        // the centre and `best` is an upper bound for any point of the cell. The bound holds
        // because the distance can't change by more than the length moved: d = 2 and half = 5 give
        // at most 2 + 7.07 = 9.07.
        double x, y, half, d, best;
    };
    // Built once, before any cell is made, because each cell needs a distance query.
    const kernels::OutlineIndex index(outline);
    if (!index.ok()) return false;
    // With `half` at 0 the bound equals the distance itself, which is how the single-point guesses
    // below are expressed.
    auto make = [&](double x, double y, double half) {
        const double d = index.distance(Pt{x, y});
        return Cell{x, y, half, d, d + half * M_SQRT2};
    };
    // Puts the cell with the largest bound on top of the queue, so the most promising area is
    // split first.
    auto less = [](const Cell& a, const Cell& b) { return a.best < b.best; };
    std::priority_queue<Cell, std::vector<Cell>, decltype(less)> queue(less);
    // The last row and column may reach past the box. That does no harm, since points outside the
    // outline have a negative distance and can't win.
    for (double x = xmin; x < xmax; x += size)
        for (double y = ymin; y < ymax; y += size) queue.push(make(x + size / 2, y + size / 2, size / 2));
    // A good starting value matters for speed: the higher `best.d` is at the outset, the more
    // cells are dropped without being split.
    Cell best = make(xmin + w / 2, ymin + h / 2, 0);
    // The area centroid is often a good first guess.
    double m00 = 0, m10 = 0, m01 = 0;
    for (const auto& polygon : outline.polygons)
        for (size_t r = 0; r < polygon.size(); ++r) {
            const auto b = kernels::boundary_sums(polygon[r].data(), polygon[r].size());
            // Makes the outer ring add and the holes subtract, whichever way each ring winds. With
            // an outer sum of 100, a hole of 4 gets sign -1 and a hole of -4 gets sign 1, so both
            // leave 96.
            const double sign = ((b.m00 >= 0) == (r == 0)) ? 1 : -1;
            m00 += sign * b.m00, m10 += sign * b.m10, m01 += sign * b.m01;
        }
    // Guards the divisions. The centroid may fall in a hole or outside a bent shape; its distance
    // is then low and the box centre stays as the guess.
    if (m00 > 0) {
        const Cell c = make(m10 / m00, m01 / m00, 0);
        if (c.d > best.d) best = c;
    }
    // The cap bounds the work at 2^20 cells. If it is reached, the best centre so far is used,
    // though the precision may not have been met.
    for (long visits = 0; !queue.empty() && visits < (1L << 20); ++visits) {
        const Cell c = queue.top();
        queue.pop();
        if (c.d > best.d) best = c;
        // Once the top cell fails this test, the others fail too, as their bounds are no larger
        // and `best.d` never drops; the loop then just empties the queue.
        if (c.best - best.d <= precision) continue;
        // The four children tile the parent exactly. A cell at (10, 10) with half 4 gives q = 2
        // and centres (8, 8), (8, 12), (12, 8) and (12, 12), each with half 2.
        const double q = c.half / 2;
        for (int dx : {-1, 1})
            for (int dy : {-1, 1}) queue.push(make(c.x + dx * q, c.y + dy * q, q));
    }
    // No candidate lay strictly inside the outline, so there is no circle and `out` is left as it
    // was.
    if (!(best.d > 0)) return false;
    out.center = Pt{best.x, best.y};
    out.radius = best.d;
    return true;
}

// Treats the points as one closed ring without holes, so their order matters here, unlike for the
// enclosing circle.
bool inscribed_points(const std::vector<Pt>& ring, contours::Circle& c) {
    kernels::Outline o;
    o.polygons.push_back({ring});
    return inscribed(o, c);
}

}  // namespace

// `center` and `radius` are written only on success; on false they keep their earlier values. The
// other overloads here follow the same rule.
bool min_enclosing_circle(InputArray points, Point2f& center, float& radius) {
    contours::Circle c;
    if (!contours::enclosing_circle(contours::points_of(points, "zenv::min_enclosing_circle"), c)) return false;
    center = Point2f(float(c.center.x), float(c.center.y));
    radius = float(c.radius);
    return true;
}

bool min_enclosing_circle(const std::vector<geo::Point2f>& points, geo::Point2f& center, float& radius) {
    contours::Circle c;
    if (!contours::enclosing_circle(contours::points_of(points), c)) return false;
    center.x = float(c.center.x);
    center.y = float(c.center.y);
    radius = float(c.radius);
    return true;
}

bool min_enclosing_circle(const geo::IGeometry& shape, geo::Circle2f& circle) {
    std::vector<Pt> pts;
    contours::Circle c;
    bool analytic = false;
    if (!enclosing_input(shape, pts, c, analytic)) return false;
    // The point-based step is skipped for analytic answers, since `pts` is then empty and `c`
    // already holds the result.
    if (!analytic && !contours::enclosing_circle(pts, c)) return false;
    circle.center.x = float(c.center.x);
    circle.center.y = float(c.center.y);
    circle.radius = float(c.radius);
    return true;
}

bool max_inscribed_circle(InputArray points, Point2f& center, float& radius) {
    contours::Circle c;
    if (!inscribed_points(contours::points_of(points, "zenv::max_inscribed_circle"), c)) return false;
    center = Point2f(float(c.center.x), float(c.center.y));
    radius = float(c.radius);
    return true;
}

bool max_inscribed_circle(const std::vector<geo::Point2f>& points, geo::Point2f& center, float& radius) {
    contours::Circle c;
    if (!inscribed_points(contours::points_of(points), c)) return false;
    center.x = float(c.center.x);
    center.y = float(c.center.y);
    radius = float(c.radius);
    return true;
}

bool max_inscribed_circle(const geo::IGeometry& shape, geo::Circle2f& circle) {
    const contours::Shape s = contours::shape_of(shape);
    contours::Circle c;
    if (s.kind == contours::Shape::kCircle || s.kind == contours::Shape::kEllipse) {
        // An ellipse with a zero semi-axis is flat and holds no circle. Otherwise the shorter
        // semi-axis limits the radius: 3 and 5 give 3.
        if (!(std::min(s.a, s.b) > 0)) return false;
        c.center = s.center;
        c.radius = std::min(s.a, s.b);
    } else if (s.kind == contours::Shape::kPolygonal) {
        kernels::Outline o;
        // The holes are passed on along with the outer rings, because the circle must stay clear
        // of them too.
        o.polygons = s.polygons;
        if (!inscribed(o, c)) return false;
    } else {
        return false;
    }
    circle.center.x = float(c.center.x);
    circle.center.y = float(c.center.y);
    circle.radius = float(c.radius);
    return true;
}

}  // namespace zenv
