#pragma once

// Polar coordinates, angles and magnitudes of coordinate pairs held in two
// matrices of one extent and float depth (32F or 64F). Angles run from +x
// toward +y, in radians in [0, 2pi) or, with angle_in_degrees, degrees in
// [0, 360). Magnitudes are correctly rounded (32F through double).

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

ZENV_EXPORTS void cart_to_polar(const Mat& x, const Mat& y, Mat& magnitude, Mat& angle, bool angle_in_degrees = false);
ZENV_EXPORTS void polar_to_cart(const Mat& magnitude, const Mat& angle, Mat& x, Mat& y, bool angle_in_degrees = false);
ZENV_EXPORTS void phase(const Mat& x, const Mat& y, Mat& angle, bool angle_in_degrees = false);
ZENV_EXPORTS void magnitude(const Mat& x, const Mat& y, Mat& magnitude);

}  // namespace zenv
