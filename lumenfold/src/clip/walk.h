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
    // Loops of our own (normalised input).
    explicit Rings(detail::CleanArea area);
    // The rings of an operand of a ring kind.
    explicit Rings(const detail::Operand &o);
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

private:
    void add_loops();
    void build(bool whole, bool *plain);
    bool check() const;

    const detail::Operand *given_ = nullptr;
    mutable detail::CleanArea area_;
    mutable bool area_read_ = false;
    detail::ChainIndex index_;
    std::vector<detail::PointRun> runs_;
    std::vector<std::size_t> first_run_;  // per polygon, and one past the last
    std::vector<char> left_;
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
// plans. False when the boundaries meet where the walk cannot tell the
// order of the points exactly; the caller then runs the overlay in Clipper.
bool walk(Op op, const Rings &a, const Rings &b, std::vector<PlannedPolygon> &out);

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
