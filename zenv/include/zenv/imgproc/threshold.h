#pragma once

// Thresholds: fixed (with Otsu's or the triangle threshold computed from the
// histogram), adaptive against the local mean, and automatic from the minima
// of the smoothed histogram. Rules in docs/ARCHITECTURE.md, "Image filters".

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// dst = src compared with thresh (strictly greater) by the base kind
// type & kThresholdMask; kThresholdOtsu or kThresholdTriangle computes thresh
// from the 256-bin histogram of an 8-bit single-channel source. Returns the
// threshold used.
ZENV_EXPORTS double threshold(const Mat& src, Mat& dst, double thresh, double maxval, ThresholdTypes type);
// Binary threshold of an 8-bit single-channel image against its local mean
// (or Gaussian mean) over block_size x block_size, minus c.
ZENV_EXPORTS void adaptive_threshold(const Mat& src, Mat& dst, double max_value, AdaptiveThresholdTypes adaptive_method,
                                     ThresholdTypes threshold_type, int block_size, double c = 0);
// Pixels lighter, darker, within or beyond c of their local mean over a
// block of the given size.
ZENV_EXPORTS void adaptive_threshold(const Mat& src, Mat& dst, double max_value, AdaptiveThresholdTypes adaptive_method,
                                     AdaptiveThresholdForegroundTypes foreground, const Size& block_size,
                                     double c = 0);
// dst = the index of the histogram segment each pixel falls in; segments end
// at the minima of the histogram smoothed by a Gaussian of sigma.
ZENV_EXPORTS void auto_threshold(const Mat& src, Mat& dst, double sigma);

}  // namespace zenv
