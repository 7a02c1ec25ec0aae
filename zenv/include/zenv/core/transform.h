#pragma once

// Per-element matrix transforms of the channel vectors, scaled absolute
// values and table look-up.

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// Each element's channel vector v (scn channels) becomes m * v (m dcn x scn)
// or m * [v; 1] (m dcn x (scn + 1)), computed in double and saturated to
// src's depth; dst has dcn channels.
ZENV_EXPORTS void transform(const Mat& src, Mat& dst, const Mat& m);
// Each element's 2 or 3 coordinates (32F or 64F) x become the first ones of
// m * [x; 1] divided by its last (m (n + 1) x (n + 1)); w = 0 gives 0.
ZENV_EXPORTS void perspective_transform(const Mat& src, Mat& dst, const Mat& m);
// dst (8U, src's extents and channels) = saturate(|src * alpha + beta|).
ZENV_EXPORTS void convert_scale_abs(const Mat& src, Mat& dst, double alpha = 1, double beta = 0);
// dst (src's extents and channels, lut's depth) = lut[src] for 8U or 8S
// sources (8S indexed by value + 128); lut has 256 elements of one channel
// (for every channel) or of src's channel count (per channel).
ZENV_EXPORTS void lut(const Mat& src, const Mat& lut, Mat& dst);

}  // namespace zenv
