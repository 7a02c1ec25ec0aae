#pragma once

// The scan-line fill shared by flood_fill and the magic wand.

#include <vector>

#include "zenv/core/mat.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace selection {

// The range test of a fill: every channel of a pixel within [ref - lo,
// ref + up], ref the seed's value (fixed) or the neighbour's.
struct FillRule {
    double lo[4] = {0, 0, 0, 0};
    double up[4] = {0, 0, 0, 0};
    bool fixed = false;
    int connectivity = 4;
};

// Fills from the seed over `mask`, H x W 8UC1 (a view of a framed mask, or
// the wand's output itself) whose pixel (x, y) stands for image pixel
// (x, y): nonzero pixels block, filled ones get `mark`. Returns the filled
// runs (image coordinates, in the order found). The image is read only; an
// explicit span stack, no recursion; work follows the filled pixels.
std::vector<runs::Run> fill(const Mat& image, Mat& mask, Point seed, const FillRule& rule, uchar mark);

}  // namespace selection
}  // namespace zenv
