#pragma once

// Mapping an annulus of an image onto a rectangle and back. Columns of the
// rectangle follow the angle, rows the radius: column x of a W-column
// rectangle lies at angle a1 + (a2 − a1) · x / (W − 1), row y of an H-row
// one at radius r1 + (r2 − r1) · y / (H − 1) (a single column or row at a1,
// r1); angles in radians, a positive sweep turning +x toward +y. The
// annulus point of (angle t, radius r) is center + r · (cos t, sin t).
// Sampling follows the rules of docs/ARCHITECTURE.md, "Geometric image
// transforms". False for an empty or unreadable source, a non-finite
// parameter, a negative radius, equal radii, equal angles or a sweep beyond
// one turn.

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// The annulus of src spread into dst. dsize with a side of 0 or less: the
// outer arc's length and the radial width in pixels, plus one each.
ZENV_EXPORTS bool warp_circle_spread(const Mat& src, Mat& dst, const lumenfold::geometry::Point2f& center,
                                     double r1, double r2, const lumenfold::geometry::Radian& a1,
                                     const lumenfold::geometry::Radian& a2, Size dsize,
                                     InterMethod flags = kInterLinear, BorderTypes border_mode = kBorderConstant,
                                     const Scalar& border_value = Scalar());
// The rectangle src wrapped back onto the annulus of a dsize image (a side of
// 0 or less: the size that reaches the annulus's outer edge from the
// origin). Pixels off the annulus take the border rule at the rectangle's
// edges.
ZENV_EXPORTS bool warp_circle_spread_inv(const Mat& src, Mat& dst, const Size& dsize,
                                         const lumenfold::geometry::Point2f& center, double r1, double r2,
                                         const lumenfold::geometry::Radian& a1,
                                         const lumenfold::geometry::Radian& a2, InterMethod flags = kInterLinear,
                                         BorderTypes border_mode = kBorderConstant,
                                         const Scalar& border_value = Scalar());

}  // namespace zenv
