// Angles: conversion to and from degrees, normalisation, unit vectors.
#include "lumenfold/geometry/radian.h"

#include <cmath>
#include <stdexcept>

#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

namespace {
constexpr double kPiD = 3.14159265358979323846;
}

Radian Radian::FromDegree(float degree) { return Radian(static_cast<float>(degree * (kPiD / 180.0))); }

IGeometry::GeometryType Radian::type() const { return kRadian; }

Radian::Radian(float value) : radian(value) {}

bool Radian::operator==(const Radian &other) const { return radian == other.radian; }

Radian Radian::operator-() const { return Radian(-radian); }

Radian Radian::norm(float period) const {
    if (!(period > 0.0f) || std::isinf(period))
        throw std::invalid_argument("Radian::norm: the period must be a positive finite number");
    // fmod is exact; the shift into [0, period) is one rounding in double.
    double r = std::fmod(static_cast<double>(radian), static_cast<double>(period));
    if (r < 0.0) r += period;
    float result = static_cast<float>(r);
    if (result >= period) result = 0.0f;  // a tiny negative angle rounds up to the period
    return Radian(result);
}

float Radian::degree() const { return static_cast<float>(radian * (180.0 / kPiD)); }

Radian &Radian::from_degree(float degree) {
    radian = static_cast<float>(degree * (kPiD / 180.0));
    return *this;
}

Vector2f Radian::unit_vector() const {
    const double r = radian;
    return Vector2f(static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)));
}

}  // namespace geometry
}  // namespace lumenfold
