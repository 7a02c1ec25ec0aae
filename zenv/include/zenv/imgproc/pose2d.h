#pragma once

// 2-D poses: a pose is a 3 x 3 single-channel double matrix [[a, b, tx],
// [c, d, ty], [0, 0, 1]] that maps local coordinates (x, y, 1) to world
// coordinates; a 2 x 3 matrix (the first two rows) is accepted as input.
// Results are written as 3 x 3 64FC1.
//
// The plain forms move the pose in the world: the elementary transform,
// taken about the given point, multiplies the pose from the left. The
// `_local` forms move it in its own frame: the transform, about the local
// origin, multiplies the pose from the right. Rotations turn +x toward +y;
// a slant turns the x axis by `x_angle` and the y axis by `y_angle` (equal
// angles rotate); a reflection mirrors across the line through `p1` and `p2`
// (`_local`: through the local origin and `p`).
//
// Each function returns false, with `result` unchanged, when an input pose
// is malformed (not 2 x 3 or 3 x 3, not one channel of doubles, a 3 x 3
// whose last row is not (0, 0, 1), a non-finite element) or singular, or
// when the result would be: a zero scale, a slant whose axes coincide, a
// mirror line through two equal points, or elements beyond the double
// range. The shape and type of a matrix are checked before any element is
// read. Inputs are read whole before `result` is written, so `result` may
// be an input.

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

ZENV_EXPORTS bool pose2d_compose(const Mat& pose1, const Mat& pose2, Mat& result);
ZENV_EXPORTS bool pose2d_invert(const Mat& pose, Mat& result);
ZENV_EXPORTS bool pose2d_reflect(const Mat& pose, const lumenfold::geometry::Point2f& p1,
                                 const lumenfold::geometry::Point2f& p2, Mat& result);
ZENV_EXPORTS bool pose2d_reflect_local(const Mat& pose, const lumenfold::geometry::Point2f& p, Mat& result);
ZENV_EXPORTS bool pose2d_rotate(const Mat& pose, const lumenfold::geometry::Point2f& center,
                                const lumenfold::geometry::Radian& angle, Mat& result);
ZENV_EXPORTS bool pose2d_rotate_local(const Mat& pose, const lumenfold::geometry::Radian& angle, Mat& result);
ZENV_EXPORTS bool pose2d_scale(const Mat& pose, const lumenfold::geometry::Point2f& center, double sx, double sy,
                               Mat& result);
ZENV_EXPORTS bool pose2d_scale_local(const Mat& pose, double sx, double sy, Mat& result);
ZENV_EXPORTS bool pose2d_slant(const Mat& pose, const lumenfold::geometry::Point2f& center,
                               const lumenfold::geometry::Radian& x_angle, const lumenfold::geometry::Radian& y_angle,
                               Mat& result);
ZENV_EXPORTS bool pose2d_slant_local(const Mat& pose, const lumenfold::geometry::Radian& x_angle,
                                     const lumenfold::geometry::Radian& y_angle, Mat& result);
ZENV_EXPORTS bool pose2d_translate(const Mat& pose, double tx, double ty, Mat& result);
ZENV_EXPORTS bool pose2d_translate_local(const Mat& pose, double tx, double ty, Mat& result);

}  // namespace zenv
