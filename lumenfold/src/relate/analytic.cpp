// The analytic family of the relation engine, in double: infinite lines,
// ellipses, circles (disks) with every kind, rectangles and rotated
// rectangles with circles in their own frame.

#include <algorithm>
#include <cmath>

#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

double sq(double v) { return v * v; }

// Projects c onto the line through a and b, then clamps t to [0, 1] so that a point past an end is
// measured to that end: for a = (0,0), b = (4,0), c = (6,3), t falls from 1.5 to 1 and the result
// is 4 + 9 = 13. A zero-length segment takes t = 0, the distance to a.
double dist2_to_segment(const Pt &c, const Pt &a, const Pt &b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((c.x - a.x) * dx + (c.y - a.y) * dy) / len2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    return sq(a.x + t * dx - c.x) + sq(a.y + t * dy - c.y);
}

bool lines(Relation rel, const Shape &a, const Shape &b) {
    // Products of float coefficients are exact in double.
    const bool parallel = a.la * b.lb == b.la * a.lb;
    // Both products with lc are needed: for two horizontal lines la is 0 in each, so the first
    // compares 0 with 0 and only the second tells them apart.
    const bool same = parallel && a.la * b.lc == b.la * a.lc && a.lb * b.lc == b.lb * a.lc;
    switch (rel) {
    case Relation::kEquals: return same;
    case Relation::kIntersects: return !parallel || same;
    case Relation::kDisjoint: return parallel && !same;
    // Lines have no ends, so wherever they meet their interiors meet too, and kTouches comes out
    // false.
    default: return by_parts(rel, !parallel || same, !parallel || same, same, same, Dim::kLines, Dim::kLines);
    }
}

bool line_ellipse(Relation rel, const Shape &line, const Shape &e) {
    // The line in the ellipse's frame, scaled to the unit circle.
    const double A = e.ew * (line.la * e.cs + line.lb * e.sn);
    const double B = e.eh * (-line.la * e.sn + line.lb * e.cs);
    const double C = line.la * e.cx + line.lb * e.cy + line.lc;
    // The line is now A u + B v + C = 0, whose squared distance from the origin is C² / (A² + B²);
    // multiplying out avoids the division. Equality is tangency and counts as meeting.
    const bool meet = C * C <= A * A + B * B;
    return rel == Relation::kDisjoint ? !meet : (rel == Relation::kIntersects ? meet : false);
}

// A disk d against a point set, answered as if the disk were first.
bool disk_with(Relation rel, const Shape &d, const Shape &o, bool disk_first) {
    const Pt c{d.cx, d.cy};
    const double r2 = d.r * d.r;
    bool meet, interiors, d_in_o, o_in_d;
    if (o.dim == Dim::kPoints && o.points.size() == 1) {
        const double dist2 = sq(o.points[0].x - c.x) + sq(o.points[0].y - c.y);
        const Location loc = dist2 < r2 ? Location::kInterior : (dist2 == r2 ? Location::kBoundary : Location::kExterior);
        // The point comes first exactly when the disk does not, hence the negation.
        return answer_point(rel, loc, !disk_first, Dim::kArea);
    }
    if (o.kind == OperandKind::kCircle && o.dim == Dim::kArea) {
        const double dist = std::hypot(o.cx - c.x, o.cy - c.y);
        meet = dist <= d.r + o.r;
        interiors = dist < d.r + o.r;
        d_in_o = dist + d.r <= o.r;
        o_in_d = dist + o.r <= d.r;
        // Compared by parameters, since the sums above round: with huge radii a small centre
        // distance would vanish in them and both containments would hold.
        if (rel == Relation::kEquals) return d.cx == o.cx && d.cy == o.cy && d.r == o.r;
    } else if (o.dim == Dim::kArea && o.box) {
        const double dx = c.x - o.cx, dy = c.y - o.cy;
        const double u = std::fabs(dx * o.cs + dy * o.sn), v = std::fabs(-dx * o.sn + dy * o.cs);
        // Squared distance from the centre to the box, 0 when the centre is inside.
        const double gap2 = sq(std::max(u - o.hw, 0.0)) + sq(std::max(v - o.hh, 0.0));
        meet = gap2 <= r2;
        interiors = gap2 < r2;
        d_in_o = u + d.r <= o.hw && v + d.r <= o.hh;
        // The corner farthest from the centre decides: with both centres equal, hw = 3, hh = 4 and
        // r = 5, 9 + 16 <= 25 holds.
        o_in_d = sq(u + o.hw) + sq(v + o.hh) <= r2;
    } else {
        double near2 = INFINITY, far2 = 0;
        const auto visit_run = [&](const PointRun &run, bool closed) {
            const std::size_t n = run.size();
            for (std::size_t i = 0; i < n; ++i) {
                const Pt p = run[i];
                far2 = std::max(far2, sq(p.x - c.x) + sq(p.y - c.y));
                // A closed ring also gets the edge from its last point back to the first; a single
                // point has no edge and is measured by itself.
                if (i + 1 < n || (closed && n > 1)) near2 = std::min(near2, dist2_to_segment(c, p, run[i + 1 < n ? i + 1 : 0]));
                else if (n == 1) near2 = std::min(near2, sq(p.x - c.x) + sq(p.y - c.y));
            }
        };
        if (o.dim == Dim::kArea) {
            double outer_far2 = 0;
            for (const auto &polygon : o.area.polygons) {
                // Hole edges count for the nearest distance, because they bound the area as well.
                for (const PointRun &ring : polygon) visit_run(ring, true);
                // Containment in the disk needs only the outer ring's vertices: the disk is
                // convex, and holes remove area. Each polygon must have a ring 0.
                for (std::size_t i = 0; i < polygon[0].size(); ++i) {
                    const Pt p = polygon[0][i];
                    outer_far2 = std::max(outer_far2, sq(p.x - c.x) + sq(p.y - c.y));
                }
            }
            const Location loc = locate_in_area(o.area, c);
            meet = loc != Location::kExterior || near2 <= r2;
            interiors = loc != Location::kExterior || near2 < r2;
            // An edge may touch the circle from outside, but none may come nearer than the radius.
            d_in_o = loc == Location::kInterior && near2 >= r2;
            o_in_d = outer_far2 <= r2;
        } else {
            for (const PointRun &run : o.lines) visit_run(run, false);
            for (const Pt &p : o.points) {
                const double dist2 = sq(p.x - c.x) + sq(p.y - c.y);
                near2 = std::min(near2, dist2);
                far2 = std::max(far2, dist2);
            }
            meet = near2 <= r2;
            interiors = near2 < r2;
            d_in_o = false;
            o_in_d = far2 <= r2;
        }
    }
    if (disk_first) return by_parts(rel, meet, interiors, d_in_o, o_in_d, Dim::kArea, o.dim);
    // Swapping the operands swaps the two containments and the dimensions; meeting is symmetric.
    return by_parts(rel, meet, interiors, o_in_d, d_in_o, o.dim, Dim::kArea);
}

}  // namespace

// Containment alone never suffices: an empty operand is vacuously contained, so kWithin,
// kCoveredBy and kEquals also ask for a meeting. kWithin wants the interiors to meet, which
// separates it from kCoveredBy on a boundary.
bool by_parts(Relation rel, bool meet, bool interiors_meet, bool a_in_b, bool b_in_a, Dim da, Dim db) {
    switch (rel) {
    case Relation::kDisjoint: return !meet;
    case Relation::kIntersects: return meet;
    case Relation::kWithin: return a_in_b && interiors_meet;
    case Relation::kCoveredBy: return a_in_b && meet;
    case Relation::kEquals: return da == db && a_in_b && b_in_a && meet;
    case Relation::kTouches: return meet && !interiors_meet && !(da == Dim::kPoints && db == Dim::kPoints);
    case Relation::kOverlaps: return da == db && interiors_meet && !a_in_b && !b_in_a;
    // The operand of lower dimension must reach the other's interior and also leave it, as a line
    // running through a disk does.
    case Relation::kCrosses:
        if (da < db) return interiors_meet && !a_in_b;
        if (da > db) return interiors_meet && !b_in_a;
        return false;
    }
    return false;
}

// A point is contained wherever it meets the other shape, boundary included; the reverse
// containment is passed as false. On a boundary, kCoveredBy and kTouches hold against a disk, but
// kWithin does not.
bool answer_point(Relation rel, Location loc, bool point_first, Dim other) {
    const bool meet = loc != Location::kExterior;
    const bool inner = loc == Location::kInterior;
    if (point_first) return by_parts(rel, meet, inner, meet, false, Dim::kPoints, other);
    return by_parts(rel, meet, inner, false, meet, other, Dim::kPoints);
}

bool relate_analytic(Relation rel, const Shape &a, const Shape &b) {
    if (a.kind == OperandKind::kLine && b.kind == OperandKind::kLine) return lines(rel, a, b);
    if (a.kind == OperandKind::kLine && b.kind == OperandKind::kEllipse) return line_ellipse(rel, a, b);
    // The swap needs no flag, as line_ellipse answers only the symmetric kDisjoint and kIntersects
    // with anything but false.
    if (a.kind == OperandKind::kEllipse && b.kind == OperandKind::kLine) return line_ellipse(rel, b, a);
    if (a.kind == OperandKind::kCircle && a.dim == Dim::kArea) return disk_with(rel, a, b, true);
    if (b.kind == OperandKind::kCircle && b.dim == Dim::kArea) return disk_with(rel, b, a, false);
    // Other pairs get false for every relation, kDisjoint included, so this is no evidence that
    // the shapes meet.
    return false;
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
