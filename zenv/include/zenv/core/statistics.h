#pragma once

// Whole-array statistics: sums, means and deviations, non-zero elements,
// extreme values and their places.
//
// A selection narrows what is counted: a mask (8U, one channel, the source's
// extents; empty: every element) or a region (a set of integer polygons over a
// 2-D source; a pixel counts when its centre lies inside a polygon or on its
// boundary). Results per channel; integer sources are summed exactly, floating
// ones in double over blocks fixed by the source's extents, so results never
// depend on the thread count. Deviations are population deviations. With
// nothing selected, sums, means and deviations are 0, extremes 0, places
// (-1, -1) and indices -1. Extremes take one channel, ignore NaN and report
// the first place in row-major order. Refusals raise
// exceptions::ArgumentsError.

#include "core/utility"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// Per-channel sums (at most four channels).
ZENV_EXPORTS Scalar sum(const Mat& src, const Mat& mask = Mat());
ZENV_EXPORTS Scalar sum(const Mat& src, const lumenfold::geometry::MultiPolygon2i& region);
// Per-channel means (at most four channels).
ZENV_EXPORTS Scalar mean(const Mat& src, const Mat& mask = Mat());
ZENV_EXPORTS Scalar mean(const Mat& src, const lumenfold::geometry::MultiPolygon2i& region);
// Per-channel means and deviations: as cn x 1 64F columns, or as Scalars
// (at most four channels; the others 0).
ZENV_EXPORTS void mean_std_dev(const Mat& src, Mat& mean, Mat& stddev, const Mat& mask = Mat());
ZENV_EXPORTS void mean_std_dev(const Mat& src, Scalar& mean, Scalar& stddev, const Mat& mask = Mat());
ZENV_EXPORTS void mean_std_dev(const Mat& src, Scalar& mean, Scalar& stddev,
                               const lumenfold::geometry::MultiPolygon2i& region);
// The number of non-zero elements of a one-channel array (NaN counts).
ZENV_EXPORTS int count_non_zero(const Mat& src);
// The places (x, y) of the non-zero elements of a one-channel 2-D array in
// row-major order, as an N x 1 32SC2 array.
ZENV_EXPORTS void find_non_zero(const Mat& src, Mat& idx);
// The smallest and largest values and their first places (x: column, y: row,
// the row counting every outer index); null outputs are skipped.
ZENV_EXPORTS void min_max_loc(const Mat& src, double* min_val, double* max_val = 0, Point* min_loc = 0,
                              Point* max_loc = 0, const Mat& mask = Mat());
ZENV_EXPORTS void min_max_loc(const Mat& src, double& min_val, double& max_val, lumenfold::geometry::Point2i& min_loc,
                              lumenfold::geometry::Point2i& max_loc, const Mat& mask = Mat());
ZENV_EXPORTS void min_max_loc(const Mat& src, double& min_val, double& max_val, lumenfold::geometry::Point2i& min_loc,
                              lumenfold::geometry::Point2i& max_loc, const lumenfold::geometry::MultiPolygon2i& region);
// The same with row-major element indices in place of places.
ZENV_EXPORTS void min_max_idx(const Mat& src, double* min_val, double* max_val = 0, int* min_idx = 0,
                              int* max_idx = 0, const Mat& mask = Mat());

}  // namespace zenv
