#include "geometry/release.h"

#include <stdexcept>
#include <string>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/size.h"
#include "lumenfold/geometry/vector.h"

namespace zn {
namespace geometry {

// The shape classes the module wraps, one row each; their identifier is
// IGeometry::k<name>.
#define ZN_RELEASABLE_SHAPES(X) \
    X(Radian)                   \
    X(Size2f)                   \
    X(Size2i)                   \
    X(Point2f)                  \
    X(Point2i)                  \
    X(Vector2f)                 \
    X(Vector2i)

void release_shape(lumenfold::geometry::IGeometry *shape) {
    namespace lg = lumenfold::geometry;
    if (!shape) return;
    switch (shape->type()) {
#define ZN_RELEASE_CASE(name)                       \
    case lg::IGeometry::k##name:                    \
        delete static_cast<lg::name *>(shape);      \
        return;
        ZN_RELEASABLE_SHAPES(ZN_RELEASE_CASE)
#undef ZN_RELEASE_CASE
    default:
        break;
    }
    throw std::logic_error("delete_IGeometry: no release rule for geometry type " +
                           std::to_string(static_cast<int>(shape->type())));
}

}  // namespace geometry
}  // namespace zn
