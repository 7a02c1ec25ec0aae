#pragma once

// The private bridge to Clipper (libpolyclipping), the engine of the
// polygon overlays: operands and results as polygons in double
// (measure/normalise.h's CleanArea), Clipper's integer types kept inside.

#include "measure/normalise.h"

namespace lumenfold {
namespace geometry {
namespace clip {

enum class Op { kIntersection, kDifference, kUnion, kSymDifference };

// The overlay of two polygon sets, each polygon valid (a shell and the
// holes inside it; the members of a set need not be disjoint: their union
// is read). Both are mapped onto Clipper's 64-bit grid by one power of two
// that puts the largest coordinate below 2^61, so every float32 and int
// coordinate maps exactly unless the operands span more than 61 bits. The
// result is in the form Shapely/GEOS give: polygons whose interiors are
// connected, a hole touching its shell or another hole at one point at
// most; shells with a negative shoelace sum, holes positive, rings open.
detail::CleanArea overlay(Op op, const detail::CleanArea &a, const detail::CleanArea &b);

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
