#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"

namespace lumenfold {
namespace geometry {

// A width and a height. Scaling, division and the area are header code in
// single precision; the constructor stores its values unchanged and equality
// compares them exactly.
struct LUMENFOLD_EXPORTS Size2f final : public IGeometry {
    typedef float Elem;

    Size2f() : w(0), h(0) {}
    Size2f(Elem w, Elem h);

    bool operator==(const Size2f &other) const;
    IGeometry::GeometryType type() const override;

    Size2f operator*(Elem s) const { return Size2f(w * s, h * s); }
    Size2f operator/(Elem s) const { return Size2f(w / s, h / s); }
    Size2f &operator*=(Elem s) {
        w = w * s;
        h = h * s;
        return *this;
    }
    Size2f &operator/=(Elem s) {
        w = w / s;
        h = h / s;
        return *this;
    }
    Elem area() const { return w * h; }

    Elem w;
    Elem h;
};

// An unsigned width and height; the area wraps modulo 2^32.
struct LUMENFOLD_EXPORTS Size2i final : public IGeometry {
    typedef unsigned int Elem;

    Size2i() : w(0), h(0) {}
    Size2i(Elem w, Elem h);

    bool operator==(const Size2i &other) const;
    IGeometry::GeometryType type() const override;

    Elem area() const { return w * h; }

    Elem w;
    Elem h;
};

}  // namespace geometry
}  // namespace lumenfold
