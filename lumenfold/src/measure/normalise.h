#pragma once

// The one normalisation of areal input that the measures and set operations
// share. Rings are read as given (open or closed, either orientation, as
// find_contours traces them through pixel centres) and cleaned on a copy:
// repeated points dropped, zero-width spikes removed, a ring that touches or
// crosses itself split into simple loops there. Loops running the way of
// the ring's largest loop are shells; loops running the other way are holes
// of the shell they lie in, or shells of their own when they lie in none.
// Every loop of a hole ring is a hole. Holes that lie in no shell take
// nothing away and are dropped; loops that bound no area are dropped.

#include <vector>

#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace detail {

using Loop = std::vector<Pt>;  // open ring, at least three points
struct CleanPolygon {
    Loop shell;
    std::vector<Loop> holes;
};
using CleanArea = std::vector<CleanPolygon>;

// The normalised polygons of an areal shape (nothing for other dimensions),
// every point taken relative to `origin`: an int overlay reads repaired
// operands from an integer point near both, so the points where a ring
// crosses itself are found to the precision of the shapes' own size.
CleanArea normalise(const Shape &s, const Pt &origin = Pt{0, 0});

// Whether a ring passes a point twice (equal points, zeros of either sign
// alike).
bool has_repeats(const Loop &ring);

// Splits a ring at every point it passes twice: each return to a point
// closes a loop. A ring without repeated points is one loop.
void split_at_repeats(const Loop &ring, std::vector<Loop> &loops);

// Whether `loop` lies inside `shell`: its first point off the shell's
// boundary decides (exactly); a loop wholly on the boundary is outside.
bool loop_inside(const Loop &loop, const Loop &shell);

// Shoelace sum of an open ring (twice the signed area, positive
// counter-clockwise with y up).
double shoelace(const Loop &ring);

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
