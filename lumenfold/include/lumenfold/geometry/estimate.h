#pragma once

// Estimation of plane transforms from point correspondences, shared by the
// vision library's matrix builders and the geometry library's own.

#include <cstddef>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/point.h"

namespace lumenfold {
namespace geometry {

// The affine map a (2 x 3, row-major: u = a0 x + a1 y + a2, v = a3 x + a4 y
// + a5) taking src[i] to dst[i]: exact for three pairs, least squares for
// more. False (a untouched) for fewer than three pairs, a non-finite
// coordinate, or sources on one line.
LUMENFOLD_EXPORTS bool estimate_affine(const Point2f *src, const Point2f *dst, std::size_t n, double a[6]);

// The projective map h (3 x 3, row-major, h8 = 1 where it can be) taking
// src[i] to dst[i]: exact for four pairs, least squares of the normalised
// direct linear transform for more. False (h untouched) for fewer than four
// pairs, a non-finite coordinate, or configurations that do not fix the map
// (three of four points on one line, all points on one line).
LUMENFOLD_EXPORTS bool estimate_perspective(const Point2f *src, const Point2f *dst, std::size_t n, double h[9]);

}  // namespace geometry
}  // namespace lumenfold
