#pragma once

// Sub-pixel sampling: corner refinement and rectangle extraction.

#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// The patch_size rectangle of image centred on `center` (its pixel (x, y)
// reads the image at center + (x − (w − 1) / 2, y − (h − 1) / 2)),
// bilinear, the image's edges replicated. patch_type: -1 for the image's
// depth, else the depth of the patch (8U, 16U, 16S, 32F or 64F; a type with
// the image's channel count is accepted as well).
ZENV_EXPORTS void get_rect_sub_pix(const Mat& image, Size patch_size, Point2f center, Mat& patch,
                                   int patch_type = -1);

}  // namespace zenv
