#include "geometry/release.h"

#include "lumenfold/geometry/shapes.h"

namespace zn {
namespace geometry {

void release_shape(lumenfold::geometry::IGeometry *shape) {
    namespace lg = lumenfold::geometry;
    if (!shape) return;
    // One case per shape type of the library's identifier table; each frees
    // the whole object (its vectors, rings and parts) as its own class.
    switch (shape->type()) {
#define ZN_RELEASE_CASE(name, value)           \
    case lg::IGeometry::k##name:               \
        delete static_cast<lg::name *>(shape); \
        return;
        LUMENFOLD_GEOMETRY_TYPES(ZN_RELEASE_CASE)
#undef ZN_RELEASE_CASE
    }
}

}  // namespace geometry
}  // namespace zn
