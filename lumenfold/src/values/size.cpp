// Sizes: the library members; scaling and areas are header code.
#include "lumenfold/geometry/size.h"

namespace lumenfold {
namespace geometry {

Size2f::Size2f(Elem width, Elem height) : w(width), h(height) {}

bool Size2f::operator==(const Size2f &other) const { return w == other.w && h == other.h; }

IGeometry::GeometryType Size2f::type() const { return kSize2f; }

Size2i::Size2i(Elem width, Elem height) : w(width), h(height) {}

bool Size2i::operator==(const Size2i &other) const { return w == other.w && h == other.h; }

IGeometry::GeometryType Size2i::type() const { return kSize2i; }

}  // namespace geometry
}  // namespace lumenfold
