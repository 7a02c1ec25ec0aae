#pragma once

#include <cstdint>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/vector.h"

namespace lumenfold {
namespace geometry {

// Free operators that mix point and vector classes. A mixed int/float
// operation widens the int operand to float and gives a float result.

// The float vector from b to a.
LUMENFOLD_EXPORTS Vector2f operator-(const Point2i &a, const Point2f &b);

// Equality of a vector's and a point's coordinates (exact).
LUMENFOLD_EXPORTS bool operator==(const Vector2f &v, const Point2f &p);
LUMENFOLD_EXPORTS bool operator==(const Vector2i &v, const Point2i &p);
// A point moved by a vector; int sums wrap modulo 2^32.
LUMENFOLD_EXPORTS Point2f operator+(const Vector2f &v, const Point2f &p);
LUMENFOLD_EXPORTS Point2i operator+(const Vector2i &v, const Point2i &p);
LUMENFOLD_EXPORTS Point2f operator+(const Point2i &p, const Vector2f &v);
LUMENFOLD_EXPORTS Point2f operator+(const Vector2f &v, const Point2i &p);
// The vector from b to a; a point moved back by a vector.
LUMENFOLD_EXPORTS Vector2f operator-(const Point2f &a, const Point2f &b);
LUMENFOLD_EXPORTS Vector2i operator-(const Point2i &a, const Point2i &b);
LUMENFOLD_EXPORTS Point2f operator-(const Point2i &p, const Vector2f &v);
LUMENFOLD_EXPORTS Vector2f operator-(const Point2f &a, const Point2i &b);
// Scaling by a number on either side; int products wrap modulo 2^32.
LUMENFOLD_EXPORTS Point2f operator*(const float &s, const Point2f &p);
LUMENFOLD_EXPORTS Point2i operator*(const int32_t &s, const Point2i &p);
LUMENFOLD_EXPORTS Vector2f operator*(const float &s, const Vector2f &v);
LUMENFOLD_EXPORTS Vector2i operator*(const int32_t &s, const Vector2i &v);
LUMENFOLD_EXPORTS Point2f operator*(const Point2i &p, const float &s);
LUMENFOLD_EXPORTS Point2f operator*(const float &s, const Point2i &p);
LUMENFOLD_EXPORTS Vector2f operator*(const Vector2i &v, const float &s);
LUMENFOLD_EXPORTS Vector2f operator*(const float &s, const Vector2i &v);

}  // namespace geometry
}  // namespace lumenfold
