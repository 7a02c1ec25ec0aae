// Scalar functions: the float cube root and a polynomial arctangent in
// degrees.

#include <cmath>

#include "zenv/core/dft.h"

namespace zenv {

float cube_root(float val) { return std::cbrt(val); }

// atan(t) for 0 <= t <= 1 by an odd polynomial of degree 9 (absolute error
// below 1e-5 radians), in degrees; the octant and quadrant follow from the
// signs and magnitudes of x and y.
float fast_atan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    if (ax == 0.f && ay == 0.f) return 0.f;
    const bool steep = ay > ax;
    const float t = steep ? ax / ay : ay / ax;
    const float t2 = t * t;
    const float deg = 57.29577951308232f;
    float a = t * (0.9998660f + t2 * (-0.3302995f + t2 * (0.1801410f + t2 * (-0.0851330f + t2 * 0.0208351f)))) * deg;
    if (steep) a = 90.f - a;
    if (x < 0.f) a = 180.f - a;
    if (y < 0.f) a = 360.f - a;
    return a >= 360.f ? 0.f : a;
}

}  // namespace zenv
