#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

// Free operators that mix point and vector classes. A mixed int/float
// operation widens the int operand to float and gives a float result.

// The float vector from b to a.
LUMENFOLD_EXPORTS Vector2f operator-(const Point2i &a, const Point2f &b);

}  // namespace geometry
}  // namespace lumenfold
