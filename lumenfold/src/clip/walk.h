#pragma once

// Overlays of two valid operands traced along their boundaries: the
// points where the boundaries meet cut each ring into pieces, each piece
// lies inside, outside or along the other operand as a whole, and the
// pieces an operation keeps are joined at those points into the result's
// rings. Rings and stretches of rings that meet nothing are carried over
// as they are; only the segments that meet the other boundary are cut.

#include <cstddef>
#include <vector>

#include "clip/overlay.h"
#include "clip/snap.h"
#include "relate/exact.h"
#include "relate/relate.h"

namespace lumenfold {
namespace geometry {
namespace clip {

// The rings of one operand made ready for the walk: one chain index of all
// of them, and the side each one keeps its interior on. The rings of a
// ring, polygon or polygon set are read where they lie, without a closing
// point, unless one repeats a point in succession (then all are copied
// without repeats first). `apart()` tells whether the walk may read them:
// every coordinate finite, every ring simple (three distinct points at
// least, no spike, no contact with itself), no two rings in contact, every
// hole inside its shell and outside the other holes, and no polygon inside
// another's interior.
class Rings {
public:
    // Loops of our own (normalised input); `integer`: the overlay's result
    // is of an int type (else float).
    Rings(detail::CleanArea area, bool integer);
    // The rings of an operand of a ring kind.
    Rings(const detail::Operand &o, bool integer);
    Rings(const Rings &) = delete;
    Rings &operator=(const Rings &) = delete;

    bool apart() const { return apart_; }
    // The rings as loops without repeated points, for Clipper (copied out
    // on first use where they are read in place); empty polygons and rings
    // of fewer than three points left out.
    const detail::CleanArea &area() const;
    const detail::ChainIndex &index() const { return index_; }
    // Run r of the index (polygon by polygon, shell first).
    const detail::PointRun &run(std::size_t r) const { return runs_[r]; }
    // Whether the interior lies left of run r (y up) read in its order.
    bool left(std::size_t r) const { return left_[r] != 0; }
    // The pairs of segments of the rings that do not meet but come within
    // a few steps of the result type's grid of each other (found with the
    // check for contacts).
    const std::vector<detail::ChainIndex::Touch> &near_pairs() const { return near_; }
    // Whether there were more such pairs than kept (then they are to be
    // asked of the index along each segment where needed).
    bool crowded() const { return crowded_; }
    // Whether every point is one of the operand's own (read in place or
    // copied): then each lies on the grid of its type.
    bool own_points() const { return own_points_; }

private:
    void add_loops();
    void build(bool whole, bool *plain);
    bool check();

    const detail::Operand *given_ = nullptr;
    mutable detail::CleanArea area_;
    mutable bool area_read_ = false;
    detail::ChainIndex index_;
    std::vector<detail::PointRun> runs_;
    std::vector<std::size_t> first_run_;  // per polygon, and one past the last
    std::vector<char> left_;
    std::vector<detail::ChainIndex::Touch> near_;
    bool crowded_ = false;
    bool integer_ = false;
    bool own_points_ = false;
    bool apart_ = false;
};

// A piece of a result ring: the point where it leaves the other boundary
// (none for a ring carried whole), then `count` vertices of a run from
// index `first` on (around the ring), read forwards or, `back`, from the
// last of them to the first.
struct Piece {
    const detail::PointRun *run;
    std::size_t first, count;
    bool back;
    bool has_node;
    detail::Pt node;
};
using Plan = std::vector<Piece>;  // a closed ring, its interior to the left
struct PlannedPolygon {
    Plan shell;
    std::vector<Plan> holes;
};

// Reads a plan in the result's orientation (shells clockwise, y up: the
// plan backwards): point(p) for a point where the boundaries meet,
// range(run, first, count, reversed) for the vertices [first, first +
// count) of a run (around the ring), read from the last to the first when
// `reversed`.
template <class PointF, class RangeF>
void for_each_result_piece(const Plan &plan, PointF &&point, RangeF &&range) {
    for (std::size_t k = plan.size(); k-- > 0;) {
        const Piece &c = plan[k];
        range(*c.run, c.first, c.count, !c.back);
        if (c.has_node) point(c.node);
    }
}

// Calls f(i) for the indices of the vertices [first, first + count) of a
// run of n points (around the ring), from the last to the first when
// `reversed`.
template <class F>
void for_each_index(std::size_t n, std::size_t first, std::size_t count, bool reversed, F &&f) {
    const std::size_t head = count < n - first ? count : n - first, tail = count - head;
    if (!reversed) {
        for (std::size_t j = first; j < first + head; ++j) f(j);
        for (std::size_t j = 0; j < tail; ++j) f(j);
    } else {
        for (std::size_t j = tail; j-- > 0;) f(j);
        for (std::size_t j = first + head; j-- > first;) f(j);
    }
}

// The overlay of two operands that are both apart(): its polygons as
// plans (kDone), their new points to be rounded to the grid of the result
// type. kSnap where the result would not stay valid so rounded (two new
// points round onto one, or onto an edge, a piece turns over; or an
// operand has a vertex off the grid): the caller runs the snap-rounded
// overlay (clip/snap.h). kFail where the walk cannot trace the result.
// With kSnap, `rounding` says how far the snap-rounded overlay is to
// round: pointwise unless that changes the exact result's numbers of
// polygons and holes (given), fully where a ring turns over or collapses
// onto itself, pointwise where an operand has a vertex off the grid.
enum class WalkResult { kDone, kSnap, kFail };
WalkResult walk(Op op, const Rings &a, const Rings &b, const Grid &grid, std::vector<PlannedPolygon> &out,
                Rounding &rounding);

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
