#pragma once

// Correlation of float planes for the matchers: C(y, x) = sum over the
// pairs (plane, kernel) of sum K(j, i) P(y + j, x + i), for every (x, y)
// where the kernels fit. Small kernels directly (row stripes on the pool,
// axpy_f32 lanes), large ones through the library's spectral transforms;
// the crossover is measured (docs/architecture/matching.md).

#include <vector>

#include "zenv/core/mat.h"

namespace zenv {
namespace matching {

// planes: 32FC1 of one size; kernels: 32FC1 of one size no larger. Returns
// 32FC1 of (H - h + 1) x (W - w + 1), possibly a view of a larger matrix.
Mat correlate(const std::vector<Mat>& planes, const std::vector<Mat>& kernels);

// Kernel area (taps) from which correlate takes the spectral road.
int correlation_crossover();

}  // namespace matching
}  // namespace zenv
