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

namespace lumenfold {
namespace geometry {
namespace clip {

// The rings of one operand made ready for the walk: one chain index of all
// of them, and the side each one keeps its interior on.
// `apart()` tells whether the walk may read them: every coordinate finite,
// every ring simple (three distinct points at least, no spike, no contact
// with itself), no two rings in contact, every hole inside its shell and
// outside the other holes, and no polygon inside another's interior. A
// ring dropped on reading (`whole` false) makes them not apart.
class Rings {
public:
    explicit Rings(detail::CleanArea area, bool whole = true);
    Rings(const Rings &) = delete;
    Rings &operator=(const Rings &) = delete;

    bool apart() const { return apart_; }
    const detail::CleanArea &area() const { return area_; }
    const detail::ChainIndex &index() const { return index_; }
    // The points of run r of the index (polygon by polygon, shell first).
    const detail::Loop &loop(std::size_t r) const { return *runs_[r]; }
    // Whether the interior lies left of run r (y up) read in its order.
    bool left(std::size_t r) const { return left_[r] != 0; }

private:
    bool check() const;

    detail::CleanArea area_;
    detail::ChainIndex index_;
    std::vector<const detail::Loop *> runs_;
    std::vector<std::size_t> first_run_;  // per polygon, and one past the last
    std::vector<char> left_;
    bool apart_ = false;
};

// The overlay of two operands that are both apart(), in the result's form
// (shells clockwise, holes counter-clockwise, y up; rings open). False
// when the boundaries meet where the walk cannot tell the order of the
// points exactly; the caller then runs the overlay in Clipper.
bool walk(Op op, const Rings &a, const Rings &b, detail::CleanArea &out);

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
