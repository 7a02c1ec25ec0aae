#pragma once

#include "lumenfold/geometry/igeometry.h"

namespace zn {
namespace geometry {

// Destroys and frees a shape given through its base, as the class that its
// type() names (the base has no virtual destructor). Null frees nothing.
void release_shape(lumenfold::geometry::IGeometry *shape);

}  // namespace geometry
}  // namespace zn
