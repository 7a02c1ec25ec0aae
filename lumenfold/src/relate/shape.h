#pragma once

// What an operand is as a point set, after the engine's rules: empty, points,
// line strings, or an area (polygons with holes); circles, lines, ellipses
// and rectangles keep their analytic description beside it.

#include <vector>

#include "relate/exact.h"
#include "relate/relate.h"

namespace lumenfold {
namespace geometry {
namespace detail {

enum class Dim { kEmpty = -1, kPoints = 0, kLines = 1, kArea = 2 };

struct Shape {
    Shape() = default;
    Shape(const Shape &) = delete;  // its runs may point into itself
    Shape &operator=(const Shape &) = delete;

    Dim dim = Dim::kEmpty;
    OperandKind kind = OperandKind::kPoint;

    // analytic descriptions, valid by kind
    double cx = 0, cy = 0, r = 0;         // circle (r > 0)
    double la = 0, lb = 0, lc = 0;        // line
    double hw = 0, hh = 0, cs = 1, sn = 0;  // box: half sizes and frame about (cx, cy)
    double ew = 0, eh = 0;                // ellipse semi-axes (cs, sn: its angle)
    bool box = false;                     // a rectangle or rotated rectangle of full dimension

    std::vector<Pt> points;           // Dim::kPoints
    std::vector<PointRun> lines;      // Dim::kLines
    Area area;                        // Dim::kArea
    Pt own[4];                        // storage for corners or a segment of our own
    std::vector<Pt> store;            // storage for the segments of degenerate members

    Envelope env = Envelope::none();  // of the points, lines or outer rings
    bool scanned = false;             // env found and coordinates checked ahead
};

// Builds the shape of an operand; throws std::invalid_argument for
// non-finite numbers and negative radii, sizes or semi-axes.
void make_shape(const Operand &o, Shape &s);

// Refuses non-finite coordinates of a run of points and widens `env` to it,
// in one pass (std::invalid_argument).
void check_run(const PointRun &run, Envelope &env);

// What the envelopes of two non-empty shapes settle: 1 or 0, or -1 when
// they settle nothing (they meet; `within` and `covered_by` need a's inside
// b's, `equals` the two equal).
int by_envelopes(Relation rel, const Envelope &ea, const Envelope &eb);

// The relation families.
bool relate_analytic(Relation rel, const Shape &a, const Shape &b);
bool relate_polygonal(Relation rel, const Shape &a, const Shape &b);

// The answer of `rel` from what is known of the pair: whether they meet,
// whether their interiors meet, whether a is covered by b and b by a, and
// their dimensions. Line-with-line `crosses` and `overlaps` need more and
// are never asked of it.
bool by_parts(Relation rel, bool meet, bool interiors_meet, bool a_in_b, bool b_in_a, Dim da, Dim db);

// The answer for a single point a (or b, when `point_first` is false) that
// lies at `loc` relative to the other operand, of higher dimension.
bool answer_point(Relation rel, Location loc, bool point_first, Dim other);

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
