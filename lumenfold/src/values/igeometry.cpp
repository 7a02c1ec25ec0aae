/*
 * Turns the tag from type() into its name by expanding the shared type list into switch cases; an
 * unlisted tag gives null.
 */
#include "lumenfold/geometry/igeometry.h"

namespace lumenfold {
namespace geometry {

const char *IGeometry::type_name() const {
    switch (type()) {
#define LUMENFOLD_GEOMETRY_NAME(name, value) \
    case k##name: return #name;
        LUMENFOLD_GEOMETRY_TYPES(LUMENFOLD_GEOMETRY_NAME)
#undef LUMENFOLD_GEOMETRY_NAME
    }
    return nullptr;
}

}  // namespace geometry
}  // namespace lumenfold
