#pragma once

// Integral images: sums, squared sums and 45-degree tilted sums over the
// rectangle above and left of each position. Results are (rows + 1) x
// (cols + 1) with a zero first row and column, channel by channel. Depths
// and their limits in docs/ARCHITECTURE.md, "Image filters".

#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

ZENV_EXPORTS void integral(const Mat& src, Mat& sum, OutputArray sqsum, OutputArray tilted, int sdepth = -1,
                           int sqdepth = -1);
ZENV_EXPORTS void integral(const Mat& src, Mat& sum, OutputArray sqsum, int sdepth = -1, int sqdepth = -1);
ZENV_EXPORTS void integral(const Mat& src, Mat& sum, int sdepth = -1);

}  // namespace zenv
