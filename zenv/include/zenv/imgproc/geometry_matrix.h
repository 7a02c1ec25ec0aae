#pragma once

// Transform matrices of the geometry library in and out of Mats.

#include "lumenfold/geometry/matrix3f.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// Writes `matrix` into `mat` as a 32FC1 matrix: all three rows when `full`,
// else the 2 x 3 affine part. False, `mat` untouched, when the affine part
// is asked for but the last row is not exactly (0, 0, 1): that form would
// drop the projective row.
ZENV_EXPORTS bool geometry_matrix3f_to_mat(const lumenfold::geometry::Matrix3f &matrix, Mat &mat, bool full = true);
// Reads a 2 x 3 (last row taken as 0, 0, 1) or 3 x 3 single-channel 32F or
// 64F matrix into `matrix`. False, `matrix` untouched, for any other shape,
// depth or channel count, and for a finite element beyond the float range.
ZENV_EXPORTS bool mat_to_geometry_matrix3f(const Mat &mat, lumenfold::geometry::Matrix3f &matrix);

}  // namespace zenv
