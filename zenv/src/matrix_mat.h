#pragma once

// Reading and writing the small matrices of plane transforms (2 x 3 affine
// or 3 x 3 homogeneous) held in a Mat. The shape, depth and channel count
// are checked before any element is read.

#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// Depths a transform matrix may have.
enum TransformDepths { kTransform32F = 1, kTransform64F = 2, kTransformAnyFloat = 3 };

// The elements of a 2 x 3 or 3 x 3 single-channel 2-D matrix whose depth is
// one of `depths`, as a row-major 3 x 3 array (a 2 x 3 gets the row 0, 0, 1).
// False, with `out` untouched, for any other shape, depth or channel count.
bool read_transform_mat(const Mat& m, double out[9], int depths = kTransformAnyFloat);

// Writes the first `rows` (2 or 3) rows of the row-major 3 x 3 `h` into `m`
// as a rows x 3 single-channel matrix of `depth` (ZN_32F or ZN_64F).
void write_transform_mat(const double h[9], int rows, int depth, Mat& m);

}  // namespace detail
}  // namespace zenv
