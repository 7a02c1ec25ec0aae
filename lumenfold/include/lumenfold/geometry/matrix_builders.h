#pragma once

// Builders of the 3x3 homogeneous matrices of plane transforms. A matrix
// acts on columns (x, y, 1): x' = m00 x + m01 y + m02, y' = m10 x + m11 y +
// m12, w' = m20 x + m21 y + m22. Elements are computed in double and rounded
// once to float. Invalid input (too few or degenerate points, a singular
// matrix, a line without direction) throws std::invalid_argument.

#include <vector>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/line.h"
#include "lumenfold/geometry/matrix3f.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"

namespace lumenfold {
namespace geometry {

// The affine map taking src[i] to dst[i]: exact for three pairs, least
// squares for more. Lists of different lengths, fewer than three pairs,
// non-finite coordinates and sources on one line are refused.
LUMENFOLD_EXPORTS Matrix3f get_affine_transform(const std::vector<Point2f> &src, const std::vector<Point2f> &dst);
// The projective map taking src[i] to dst[i] (m22 = 1 where it can be):
// exact for four pairs, normalised least squares for more. Lists of
// different lengths, fewer than four pairs, non-finite coordinates and
// configurations that do not fix the map are refused.
LUMENFOLD_EXPORTS Matrix3f get_perspective_transform(const std::vector<Point2f> &src,
                                                      const std::vector<Point2f> &dst);
// The inverse; a singular or non-finite matrix, or an inverse beyond the
// float range, is refused.
LUMENFOLD_EXPORTS Matrix3f get_inverse_transform(const Matrix3f &matrix);
// Rotation by `angle` (a positive angle turns +x toward +y) about the
// origin, or about `center`.
LUMENFOLD_EXPORTS Matrix3f get_rotate_transform(const Radian &angle);
LUMENFOLD_EXPORTS Matrix3f get_rotate_transform(const Point2f &center, const Radian &angle);
// Scaling by sx along x and sy along y about the origin, or about `center`.
LUMENFOLD_EXPORTS Matrix3f get_scale_transform(float sx, float sy);
LUMENFOLD_EXPORTS Matrix3f get_scale_transform(const Point2f &center, float sx, float sy);
// Translation by (dx, dy).
LUMENFOLD_EXPORTS Matrix3f get_translate_transform(float dx, float dy);
// Reflection across the line a x + b y + c = 0; a = b = 0 is refused.
LUMENFOLD_EXPORTS Matrix3f get_flip_transform(const Line2f &line);

}  // namespace geometry
}  // namespace lumenfold
