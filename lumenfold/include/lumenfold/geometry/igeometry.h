#pragma once

#include "lumenfold/geometry/exports.h"

namespace lumenfold {
namespace geometry {

// The shape types and their identifiers, one row each: X(name, value). The
// numbering leaves 1, 11, 23, 33 and 35 unused.
#define LUMENFOLD_GEOMETRY_TYPES(X) \
    X(Radian, 0)                    \
    X(Size2f, 2)                    \
    X(Size2i, 3)                    \
    X(Point2f, 4)                   \
    X(Point2i, 5)                   \
    X(Vector2f, 6)                  \
    X(Vector2i, 7)                  \
    X(Segment2f, 8)                 \
    X(Segment2i, 9)                 \
    X(Line2f, 10)                   \
    X(Ray2f, 12)                    \
    X(Ray2i, 13)                    \
    X(Ring2f, 14)                   \
    X(Ring2i, 15)                   \
    X(Rect2f, 16)                   \
    X(Rect2i, 17)                   \
    X(Polygon2f, 18)                \
    X(Polygon2i, 19)                \
    X(RotateRect2f, 20)             \
    X(RotateRect2i, 21)             \
    X(Arc2f, 22)                    \
    X(Circle2f, 24)                 \
    X(Circle2i, 25)                 \
    X(LineString2f, 26)             \
    X(LineString2i, 27)             \
    X(MultiPoint2f, 28)             \
    X(MultiPoint2i, 29)             \
    X(MultiPolygon2f, 30)           \
    X(MultiPolygon2i, 31)           \
    X(Ellipse2f, 32)                \
    X(MultiSegment2f, 34)           \
    X(MultiLineString2f, 36)        \
    X(MultiLineString2i, 37)

// Common base of every shape type. A shape reports its own identifier
// through type(), the only virtual function of its hierarchy. The base has no
// virtual destructor: shapes are destroyed as their own class.
class LUMENFOLD_EXPORTS IGeometry {
public:
    enum GeometryType {
#define LUMENFOLD_GEOMETRY_ENUMERATOR(name, value) k##name = value,
        LUMENFOLD_GEOMETRY_TYPES(LUMENFOLD_GEOMETRY_ENUMERATOR)
#undef LUMENFOLD_GEOMETRY_ENUMERATOR
    };

    virtual GeometryType type() const = 0;

    // The class name of the shape ("Point2f", ...), a static text; null for
    // an identifier that names no shape type.
    const char *type_name() const;
};

}  // namespace geometry
}  // namespace lumenfold
