#pragma once

// Overlays snap-rounded to the grid of the result's number type: the int
// grid (nearest, ties away from zero) or the float32 values (nearest, ties
// to even). Where the exact overlay, rounded point by point, would not be
// valid in that type (two crossings round onto one point, a rounded point
// lands on the other side of an edge, two pieces come to share an edge),
// the operands' edges are snap-rounded first (every edge routed through the
// grid points of the cells it passes that hold a vertex or a crossing), and
// the overlay is read from the arrangement of the rounded edges: its faces
// labelled inside or outside each operand by winding numbers, the result's
// boundary the edges between a face kept and a face not kept, its polygons
// the connected pieces of the faces kept. Every result vertex lies on the
// grid, and the result is valid there: stretches of zero width are gone,
// pieces that come to share an edge are one polygon.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "clip/overlay.h"
#include "relate/exact.h"

namespace lumenfold {
namespace geometry {
namespace clip {

// The values that round to one grid value: an interval, each end in it or
// not as the rounding breaks ties there; an infinite end bounds nothing.
struct Cell {
    double lo, hi;
    bool lo_closed, hi_closed;
    bool holds(double v) const {
        return (v > lo || (v == lo && lo_closed)) && (v < hi || (v == hi && hi_closed));
    }
};

// The grid of a result type: ints, or float32 values.
class Grid {
public:
    explicit Grid(bool integer) : integer_(integer) {}
    bool integer() const { return integer_; }
    // v rounded as the result's writer rounds it (within the type's range)
    double round(double v) const {
        return (integer_ ? std::round(v) : static_cast<double>(static_cast<float>(v))) + 0.0;
    }
    detail::Pt snap(const detail::Pt &p) const { return detail::Pt{round(p.x), round(p.y)}; }
    bool on(const detail::Pt &p) const { return round(p.x) == p.x && round(p.y) == p.y; }
    // The grid values next to c.
    double below(double c) const {
        return integer_ ? c - 1 : static_cast<double>(std::nextafter(static_cast<float>(c), -INFINITY));
    }
    double above(double c) const {
        return integer_ ? c + 1 : static_cast<double>(std::nextafter(static_cast<float>(c), INFINITY));
    }
    // The values that round to the grid value c: ints take halves away from
    // zero, floats to the even neighbour (halfway between two floats is exact
    // in double).
    Cell rounding_cell(double c) const {
        if (integer_) return Cell{c - 0.5, c + 0.5, c > 0, c < 0};
        return cell(c);
    }
    // The cell of c as snap rounding reads it, to tell the edges that pass
    // through it: the values that round to c, but for ints the interval
    // [c - 1/2, c + 1/2) on either side of zero, as GEOS's snap rounding
    // has its pixels (the two differ at a half alone).
    Cell cell(double c) const {
        if (integer_) return Cell{c - 0.5, c + 0.5, true, false};
        const float f = static_cast<float>(c);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        const bool even = (bits & 1u) == 0;
        return Cell{(c + below(c)) / 2, (c + above(c)) / 2, even, even};
    }

private:
    bool integer_;
};

// The grid point the proper crossing of segments p1-p2 and q1-q2 rounds
// to, found exactly; `estimate` (when given) the crossing to double
// precision (relative to its own size, however small). With `pixel`, the
// grid point whose cell() holds it: an int crossing at a half goes up, as
// in GEOS's fixed-precision overlay (whose pixels cell() has), not away
// from zero as the result's writer rounds.
detail::Pt crossing_cell(const Grid &g, const detail::Pt &p1, const detail::Pt &p2, const detail::Pt &q1,
                         const detail::Pt &q2, detail::Pt *estimate = nullptr, bool pixel = false);

// How far the rounding goes. Each kind rounds the edges of both operands
// alike, whatever the operation: the four operations of a pair read the
// faces of one arrangement. kPointwise: every crossing rounded onto its
// own two segments, and more (the cells of the crossings of rounded edges
// made hot) only as far as rounded edges cross: the exact arrangement
// rounded point by point, made valid. kFull: every cell that holds a vertex
// or a crossing is hot, for every edge, at once (as GEOS's fixed-precision
// overlay rounds). kPointwiseUnlessChanged: pointwise, unless rounded edges
// cross or the intersection, difference or union differs from the exact
// one's rings rounded point by point (`exact`, by operation, each ring with
// its interior to the left): rounding merges, splits or turns over pieces
// there, which full snap rounding resolves.
// With `contacts`, the proper crossings and the touches of the two
// operands' rings as the walk found them (a: a segment of the first
// operand's rings in turn, polygon by polygon and shell first, b of the
// second's), so that snap rounding need not search for them again.
struct Rounding {
    enum Kind { kPointwise, kFull, kPointwiseUnlessChanged } kind = kPointwise;
    std::vector<detail::Loop> exact[3];
    bool contacts = false;
    std::vector<detail::ChainIndex::Touch> crossings, touches;
};

// The overlay of two polygon sets (rings simple, holes inside their shells;
// the members of a set may overlap: their union is read), every vertex on
// the grid of ints (`integer`) or of float32 values. Shells with a negative
// shoelace sum, holes positive, rings open.
detail::CleanArea snap_overlay(Op op, const detail::CleanArea &a, const detail::CleanArea &b, bool integer,
                               const Rounding &rounding = Rounding());

// A polygon set made valid on the grid: its rings snap-rounded as above and
// read back as the region they bound (the union of its members).
detail::CleanArea snap_rounded(const detail::CleanArea &a, bool integer);

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
