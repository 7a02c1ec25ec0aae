#pragma once

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"

namespace lumenfold {
namespace geometry {

struct Vector2f;

// An angle in radians, measured from +x toward +y. The float constructor
// stores its value unchanged; equality compares the stored values exactly.
struct LUMENFOLD_EXPORTS Radian final : public IGeometry {
    static Radian FromDegree(float degree);

    IGeometry::GeometryType type() const override;

    explicit Radian(float radian);
    Radian() : Radian(0.0f) {}

    bool operator==(const Radian &other) const;
    bool operator!=(const Radian &other) const { return !(*this == other); }
    Radian operator-() const;
    Radian &operator-=(const Radian &other) {
        radian -= other.radian;
        return *this;
    }
    Radian &operator+=(const Radian &other) {
        radian += other.radian;
        return *this;
    }
    Radian operator-(const Radian &other) const { return Radian(radian - other.radian); }
    Radian operator+(const Radian &other) const { return Radian(radian + other.radian); }

    // The same angle in [0, period). The period must be positive and finite.
    Radian norm(float period = 6.2831855f) const;
    float degree() const;
    Radian &from_degree(float degree);
    // (cos, sin) of the angle.
    Vector2f unit_vector() const;

    float radian;
};

}  // namespace geometry
}  // namespace lumenfold
