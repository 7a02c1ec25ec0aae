#pragma once

// The relation engine's way into Boost.Geometry: what the exact filters
// cannot prove is answered from Boost's DE-9IM matrix of corrected copies.

#include "relate/shape.h"

namespace lumenfold {
namespace geometry {
namespace bg {

// `rel` of a and b (neither empty) from the DE-9IM matrix Boost computes for
// copies in double: points as a multi-point, line strings as a
// multi-linestring, areas as a corrected multi-polygon.
//
// Boost 1.74 decides the side of a point by a product in double, exact for
// integer coordinates up to 2^25 in magnitude; beyond that only the answers
// the exact filters give in front of it are exact (to 2^31).
bool relate_by_matrix(detail::Relation rel, const detail::Shape &a, const detail::Shape &b);

}  // namespace bg
}  // namespace geometry
}  // namespace lumenfold
