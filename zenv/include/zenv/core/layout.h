#pragma once

// Joining, repeating and bordering matrices.

#include <vector>

#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// dst = the matrices side by side (equal rows and type).
ZENV_EXPORTS void hconcat(const Mat* src, int nsrc, Mat& dst);
ZENV_EXPORTS void hconcat(const Mat& src1, const Mat& src2, Mat& dst);
ZENV_EXPORTS void hconcat(const std::vector<Mat>& src, Mat& dst);
// dst = the matrices one above the other (equal columns and type).
ZENV_EXPORTS void vconcat(const Mat* src, int nsrc, Mat& dst);
ZENV_EXPORTS void vconcat(const Mat& src1, const Mat& src2, Mat& dst);
ZENV_EXPORTS void vconcat(const std::vector<Mat>& src, Mat& dst);

// dst = src repeated ny times down and nx times across.
ZENV_EXPORTS void repeat(const Mat& src, int ny, int nx, Mat& dst);
ZENV_EXPORTS Mat repeat(const Mat& src, int ny, int nx);

// dst = src with top, bottom, left and right rows and columns added, filled
// by border_type (zenv/core/border.h; kBorderConstant: value). A view
// without kBorderIsolated reads its parent's pixels where they exist.
ZENV_EXPORTS void copy_make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right,
                                   BorderTypes border_type, const Scalar& value = Scalar());

}  // namespace zenv
