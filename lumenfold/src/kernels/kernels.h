#pragma once

// Shape kernels shared by the geometry library's measures and the vision
// library's contour functions: the convex hull, rotating calipers, the
// end-point fit of polylines, the boundary sums of rings (area, centroid and
// moments by Green's theorem) and the distance of a point to an outline.
// C++ only, over plain double points (every int and float coordinate is one
// exactly). Nothing here runs in parallel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detail/box_tree.h"
#include "relate/exact.h"

namespace lumenfold {
namespace geometry {
namespace kernels {

using detail::Pt;

// Convex hull by Andrew's monotone chain with the exact orientation test.
// Returns the indices of the hull's vertices, no point repeated, collinear
// points left out, starting at the lowest point by (x, y). With `negative`
// the vertices run so that the shoelace sum sum(x_i * y_i+1 - x_i+1 * y_i) is
// negative (the geometry library's outer rings: counter-clockwise as drawn
// on an image, whose y points down), otherwise positive. One distinct point
// gives one index, two give two; NaN coordinates are left out.
std::vector<std::size_t> convex_hull(const Pt *points, std::size_t n, bool negative = true);

// The smallest-area rectangle around a convex polygon (the hull's vertices in
// either orientation), by rotating calipers: one side lies along a hull
// edge. `width` >= `height`; the width runs along `angle` (radians, in
// [0, pi)), the height across. With u the unit vector along the angle and v
// = (-u.y, u.x), corners start at the smallest u and v and go to greater u
// first (a positive shoelace sum). Degenerate hulls give a zero side.
struct MinRect {
    Pt center{0, 0};
    double width = 0;
    double height = 0;
    double angle = 0;
    Pt corners[4];
};
MinRect min_area_rect(const Pt *hull, std::size_t n);

// Greatest distance between two points of a convex polygon (its diameter),
// by rotating calipers over antipodal pairs.
double hull_diameter(const Pt *hull, std::size_t n);

// End-point fit (Ramer, Douglas and Peucker): the indices of the points kept
// when every left-out point lies within `epsilon` of the chord that replaces
// it. An open polyline keeps both ends; a closed one (the last point joins
// the first; a repeated closing point is ignored) starts at point 0 and is
// split at the point farthest from it. Works on an explicit stack: no
// recursion depth. epsilon <= 0 or NaN keeps every point that is not a
// repetition of its predecessor.
std::vector<std::size_t> end_point_fit(const Pt *points, std::size_t n, double epsilon, bool closed);

// Sums over a closed boundary (the last point joins the first; a repeated
// closing point adds nothing), by Green's theorem: the raw moments m_pq =
// integral of x^p y^q over the region, each with the sign of the ring's
// shoelace sum (positive for a positive sum). Terms are accumulated in point
// order, so the result does not depend on anything but the points.
struct BoundarySums {
    double m00 = 0, m10 = 0, m01 = 0, m20 = 0, m11 = 0, m02 = 0, m30 = 0, m21 = 0, m12 = 0, m03 = 0;
};
BoundarySums boundary_sums(const Pt *points, std::size_t n);

// Sums over the edges of a run of points read in place (the caller's Point2f
// or Point2i array, or doubles): edge i joins point i to point i + 1, and in
// a ring the last point to the first (a repeated closing point adds
// nothing). With coordinates taken relative to `origin`: `area2` the
// shoelace sum of the terms c_i = x_i y_i+1 - x_i+1 y_i (twice the signed
// area, positive counter-clockwise with y up), `mx` and `my` the sums of
// (x_i + x_i+1) c_i and (y_i + y_i+1) c_i (six times the first moments),
// `length` the sum of the edges' lengths (of the relative coordinates' differences). Only the sums asked for are
// formed; `finite` is false when a coordinate is not finite. The portable
// loop, the AVX2 build and the AVX-512 build of the shoelace sum alone (for
// the library's 16-byte points) sum the same terms into the same eight
// lanes (even edges i into lane (i / 2) mod 4, odd ones into lane
// 4 + (i / 2) mod 4) and add the lanes in one fixed order: all give the
// same bits.
enum EdgeSum : unsigned { kEdgeArea = 1, kEdgeMoments = 2, kEdgeLength = 4 };
struct EdgeSums {
    double area2 = 0, mx = 0, my = 0, length = 0;
    bool finite = true;
};
EdgeSums edge_sums(const detail::PointRun &run, bool ring, const Pt &origin, unsigned sums);

// Length of a polyline; `closed` adds the segment from the last point back
// to the first.
double path_length(const Pt *points, std::size_t n, bool closed);

// Distance from p to the closed segment a-b.
double segment_distance(const Pt &a, const Pt &b, const Pt &p);

// An outline: polygons, each an outer ring and its holes (rings open or
// closed, either orientation).
struct Outline {
    std::vector<std::vector<std::vector<Pt>>> polygons;
};

// Distance from p to the nearest boundary of the outline, positive where p
// lies inside (outer ring in, holes out), negative outside, 0 on it;
// -infinity for an outline without points.
double outline_distance(const Outline &outline, const Pt &p);

// The same for many points of one outline: the segments in a tree of boxes,
// walked for the nearest one (branch and bound, the same value as the scan
// of every segment) and for those a horizontal ray from the point crosses
// (the winding of each ring, as the area's location gives it). Holds no
// pointer into the outline.
class OutlineIndex {
public:
    explicit OutlineIndex(const Outline &outline);
    // False when a coordinate is not finite (or the outline holds 2^31
    // segments or more): distance() then says nothing.
    bool ok() const { return ok_; }
    double distance(const Pt &p) const;

private:
    struct Segment {
        Pt a, b;
        std::uint32_t ring;
    };
    // Whether p lies in the area's interior (not on a ring, not outside).
    bool inside(const Pt &p) const;

    std::vector<Segment> segments_;  // in the tree's order
    detail::BoxTree tree_;
    // the rings of each polygon: [polygon_begin_[k], polygon_begin_[k + 1])
    std::vector<std::uint32_t> polygon_begin_;
    bool ok_ = true;
};

}  // namespace kernels
}  // namespace geometry
}  // namespace lumenfold
