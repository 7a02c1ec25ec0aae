#pragma once

// Copying under a mask, exchanging, transposing, flipping, turning, sorting
// and reducing matrices.

#include <utility>

#include "zenv/core/array.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"

namespace zenv {

// The codes vertical_rotate takes are the kRotate... constants
// (zenv/imgproc/defs.h).
enum VerticalRotateFlags : int;

// dst = src where mask (8U, one channel or src's, of src's extents) is not
// zero; an empty mask copies everything. A destination created afresh is
// zeroed outside the mask.
ZENV_EXPORTS void copy_to(InputArray src, OutputArray dst, const Mat& mask = Mat());

// The standard swap stays visible beside the array forms.
using std::swap;
ZENV_EXPORTS void swap(MatExpr& a, MatExpr& b);
// Exchanges the two headers (the elements stay where they are).
ZENV_EXPORTS void swap(Mat& a, Mat& b);

// dst = the transpose of src (two-dimensional).
ZENV_EXPORTS void transpose(const Mat& src, Mat& dst);
// dst = src with its rows reversed (kVertical), its columns reversed
// (kHorizontal), both (kBoth), transposed (kFlip45) or transposed about the
// anti-diagonal (kFlip135).
ZENV_EXPORTS void flip(const Mat& src, Mat& dst, FlipFlags flip_code);
// dst = src turned by kRotate90Clockwise, kRotate180 or
// kRotate90CounterClockwise; other codes return false and leave dst alone.
ZENV_EXPORTS bool vertical_rotate(const Mat& src, Mat& dst, VerticalRotateFlags rotate_code);

// Sorts each row (kSortEveryRow) or column (kSortEveryColumn) of a
// one-channel matrix, ascending or (kSortDescending) descending; stable, NaN
// last either way.
ZENV_EXPORTS void sort(InputArray src, OutputArray dst, SortFlags flags);
// The same order as sort, as 32S indices into each row or column.
ZENV_EXPORTS void sort_idx(InputArray src, OutputArray dst, SortFlags flags);

// dst = src reduced to one row (dim 0) or one column (dim 1) by sum, mean,
// maximum or minimum per channel, in the depth of dtype. dtype < 0: extremes
// keep src's depth, sums and means are 32S for integer sources and 64F for
// floating ones. Integer sources sum exactly in 64 bits, floating ones in
// double; the result is saturated to the destination's depth.
ZENV_EXPORTS void reduce(const Mat& src, Mat& dst, int dim, ReduceTypes rtype, int dtype = -1);

}  // namespace zenv
