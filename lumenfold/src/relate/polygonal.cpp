// The polygonal family of the relation engine: points, line strings and
// areas (rings, polygons, multi-polygons, rectangles and rotated rectangles
// as polygons). Exact filters of our own answer what they can prove, reading
// the caller's storage in place; the rest goes to Boost.Geometry's DE-9IM
// matrix on a corrected copy (bg/relate.h).

#include <cmath>

#include "bg/relate.h"
#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// Location of a point in the other shape.
Location locate(const Shape &s, const Pt &p) {
    switch (s.dim) {
    case Dim::kArea:
        if (s.box) {
            // in the rectangle's own frame
            const double dx = p.x - s.cx, dy = p.y - s.cy;
            const double u = std::fabs(dx * s.cs + dy * s.sn), v = std::fabs(-dx * s.sn + dy * s.cs);
            if (s.sn == 0 && s.cs == 1) {
                // axis-aligned: compare with the exact corners
                const Pt lo = s.own[0], hi = s.own[2];
                if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y) return Location::kExterior;
                if (p.x == lo.x || p.x == hi.x || p.y == lo.y || p.y == hi.y) return Location::kBoundary;
                return Location::kInterior;
            }
            if (u > s.hw || v > s.hh) return Location::kExterior;
            if (u == s.hw || v == s.hh) return Location::kBoundary;
            return Location::kInterior;
        }
        return locate_in_area(s.area, p);
    case Dim::kLines: return locate_on_lines(s.lines, p);
    case Dim::kPoints:
        for (const Pt &q : s.points)
            if (q == p) return Location::kInterior;
        return Location::kExterior;
    case Dim::kEmpty: break;
    }
    return Location::kExterior;
}

void index_boundary(const Shape &s, ChainIndex &index) {
    if (s.dim == Dim::kArea) {
        for (const auto &polygon : s.area.polygons)
            for (const PointRun &ring : polygon) index.add(ring, true);
    } else {
        for (const PointRun &line : s.lines) index.add(line, false);
    }
}

// With boundaries proved apart, each ring or line string of a lies wholly
// inside b's interior or wholly outside b. Finds whether all of them lie
// inside, whether an outer ring (or line string) does, and whether any does.
struct Inside {
    bool all = true, any_outer = false, any = false;
};
Inside parts_inside(const Shape &a, const Shape &b) {
    Inside r;
    if (a.dim == Dim::kArea) {
        for (const auto &polygon : a.area.polygons) {
            for (std::size_t k = 0; k < polygon.size(); ++k) {
                const bool in = locate(b, polygon[k][0]) == Location::kInterior;
                r.all = r.all && in;
                r.any = r.any || in;
                if (k == 0) r.any_outer = r.any_outer || in;
            }
        }
    } else {
        for (const PointRun &line : a.lines) {
            const bool in = locate(b, line[0]) == Location::kInterior;
            r.all = r.all && in;
            r.any = r.any || in;
            r.any_outer = r.any_outer || in;
        }
    }
    return r;
}

}  // namespace

bool relate_polygonal(Relation rel, const Shape &a, const Shape &b) {
    const Envelope ea = a.envelope(), eb = b.envelope();
    if (!ea.meets(eb)) return by_parts(rel, false, false, false, false, a.dim, b.dim);

    if (a.dim == Dim::kPoints && a.points.size() == 1 && b.dim != Dim::kPoints)
        return answer_point(rel, locate(b, a.points[0]), true, b.dim);
    if (b.dim == Dim::kPoints && b.points.size() == 1 && a.dim != Dim::kPoints)
        return answer_point(rel, locate(a, b.points[0]), false, a.dim);
    if (a.dim == Dim::kPoints && b.dim == Dim::kPoints) {
        bool a_in_b = true, b_in_a = true, meet = false;
        for (const Pt &p : a.points) {
            const bool in = locate(b, p) != Location::kExterior;
            a_in_b = a_in_b && in;
            meet = meet || in;
        }
        for (const Pt &p : b.points) b_in_a = b_in_a && locate(a, p) != Location::kExterior;
        return by_parts(rel, meet, meet, a_in_b, b_in_a, a.dim, b.dim);
    }

    const bool line_pair = a.dim == Dim::kLines && b.dim == Dim::kLines;
    if (a.dim != Dim::kPoints && b.dim != Dim::kPoints &&
        !(line_pair && (rel == Relation::kCrosses || rel == Relation::kOverlaps || rel == Relation::kTouches))) {
        ChainIndex ia, ib;
        index_boundary(a, ia);
        index_boundary(b, ib);
        const Contact contact = ia.meet(ib);
        if (contact == Contact::kProper) return by_parts(rel, true, true, false, false, a.dim, b.dim);
        if (contact == Contact::kApart) {
            if (line_pair) return by_parts(rel, false, false, false, false, a.dim, b.dim);
            Inside ab, ba;  // a's parts in b, b's parts in a
            ab.all = ba.all = false;
            if (b.dim == Dim::kArea) ab = parts_inside(a, b);
            if (a.dim == Dim::kArea) ba = parts_inside(b, a);
            // a lies in b when all its parts do and no part of b lies inside
            // a (a hole of b, or another member of b, would cut into a); they
            // meet when an outer ring of either lies inside the other
            const bool a_in_b = ab.all && !ba.any;
            const bool b_in_a = ba.all && !ab.any;
            const bool meet = ab.any_outer || ba.any_outer;
            return by_parts(rel, meet, meet, a_in_b, b_in_a, a.dim, b.dim);
        }
    }
    return bg::relate_by_matrix(rel, a, b);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
