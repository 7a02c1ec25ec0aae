#pragma once

// Distance sums over two raw element buffers, computed in the module itself.
// The float sums add element by element in ascending order, each step
// rounded to single precision (no regrouping, no fused multiply-add); the
// byte sum is exact in 64 bits. A count of 0 or below reads nothing and
// gives 0.

#include "zenv/core/interface.h"

namespace zenv {

// Sum of |a[i] - b[i]|.
float norm_l1(const float* a, const float* b, int n);
long long norm_l1(const uchar* a, const uchar* b, int n);
// Sum of (a[i] - b[i])^2.
float norm_l2_sqr(const float* a, const float* b, int n);

}  // namespace zenv
