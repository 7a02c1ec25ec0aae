#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/size.h"

namespace lumenfold {
namespace geometry {

struct Rect2f;
struct Rect2i;
struct Ring2f;
struct Ring2i;

// A rectangle of size (w, h) centred on `center` and turned by `radian`:
// w lies along the angle. Corners are center + R * (+-w/2, +-h/2) with
// R = [[cos, -sin], [sin, cos]], in double; an angle that is the float
// nearest a multiple of pi/2 turns exactly. A negative width or height raises
// std::invalid_argument.
struct LUMENFOLD_EXPORTS RotateRect2f final : public IGeometry {
    typedef Point2f Point;
    typedef Size2f Size;
    typedef int Elem;
    typedef Rect2f Rect;
    typedef Ring2f Ring;

    RotateRect2f() : center(), size(), radian(0.0f) {}
    RotateRect2f(Point center, Size size, Radian radian = Radian(0.0f));
    RotateRect2f(Point center, Elem w, Elem h, Radian radian = Radian(0.0f));

    bool operator==(const RotateRect2f &other) const;
    IGeometry::GeometryType type() const override;
    float area() const { return size.h * size.w; }
    float perimeter() const {
        const float s = size.h + size.w;
        return s + s;
    }
    // The closed ring of the corners, in the library's result orientation.
    Ring2f to_ring() const;
    Rect2f bounding_box() const;
    float long_side() const;
    float short_side() const;
    // The same rectangle with w >= h and the angle in [0, pi).
    RotateRect2f norm() const;
    // The same rectangle in the form the vision library's rotated-rectangle
    // results take: the angle in [-pi/2, 0), w the side along it (a
    // rectangle with a non-finite angle is returned as it is).
    RotateRect2f norm_compatible_zenv() const;

    Point center;
    Size size;
    Radian radian;
};

// The int rotated rectangle: an int centre and an unsigned size; area and
// perimeter wrap modulo 2^32; corners and the bounding box round to nearest,
// ties away from zero.
struct LUMENFOLD_EXPORTS RotateRect2i final : public IGeometry {
    typedef Point2i Point;
    typedef Size2i Size;
    typedef int Elem;
    typedef Rect2i Rect;
    typedef Ring2i Ring;

    RotateRect2i() : center(), size(), radian(0.0f) {}
    RotateRect2i(Point center, Size size, Radian radian = Radian(0.0f));
    RotateRect2i(Point center, Elem w, Elem h, Radian radian = Radian(0.0f));

    bool operator==(const RotateRect2i &other) const;
    IGeometry::GeometryType type() const override;
    unsigned int area() const { return size.h * size.w; }
    unsigned int perimeter() const { return (size.h + size.w) * 2u; }
    Ring2i to_ring() const;
    Rect2i bounding_box() const;
    unsigned int long_side() const;
    unsigned int short_side() const;

    Point center;
    Size size;
    Radian radian;
};

}  // namespace geometry
}  // namespace lumenfold
