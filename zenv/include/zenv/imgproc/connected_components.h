#pragma once

// Connected-component labelling of images on the region engine's labelling
// rule (union-find over runs), in row stripes over the image.

#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// Labels the nonzero pixels of a one-channel image: components of
// `connectivity` (4 or 8) numbered 1 ... N in raster order of their first
// pixel, 0 for the background, into labels of `ltype` (ZN_32S or ZN_16U).
// Returns N + 1. Every algorithm value names the same labeller.
ZENV_EXPORTS int connected_components(const Mat& image, Mat& labels, int connectivity, int ltype,
                                      ConnectedComponentsAlgorithmsTypes ccltype);
ZENV_EXPORTS int connected_components(const Mat& image, Mat& labels, int connectivity = 8, int ltype = ZN_32S);
// Also the statistics, (N + 1) x 5 32S in kCCStat order (left, top, width,
// height, area; row 0 the background), and the centroids, (N + 1) x 2 64F
// (x, y).
ZENV_EXPORTS int connected_components_with_stats(const Mat& image, Mat& labels, OutputArray stats,
                                                 OutputArray centroids, int connectivity, int ltype,
                                                 ConnectedComponentsAlgorithmsTypes ccltype);
ZENV_EXPORTS int connected_components_with_stats(const Mat& image, Mat& labels, OutputArray stats,
                                                 OutputArray centroids, int connectivity = 8, int ltype = ZN_32S);

}  // namespace zenv
