#pragma once

// Sub-pixel sampling: corner refinement and rectangle extraction.

#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// Moves each corner to the point where the image gradients of the window
// around it are orthogonal to the lines from it (a 2 x 2 least-squares solve
// per step). win_size: half sizes of the window (at least 1 x 1);
// zero_zone: half sizes of a dead centre left out of the sums (negative:
// none; smaller than win_size). criteria: at most max_count steps (kCount)
// and/or until a step is shorter than epsilon (kEps). A corner whose step
// fails (flat window) stays where it is; one that would leave its window is
// put back. The image: one channel of depth 8U, 16U, 16S, 32F or 64F. The
// corners: a 32FC2 vector (N x 1 or 1 x N), rewritten in place.
ZENV_EXPORTS void corner_sub_pix(const Mat& image, InputOutputArray corners, Size win_size, Size zero_zone,
                                 TermCriteria criteria);
// The same for the geometry library's points, rewritten in place (the
// vector is never resized).
ZENV_EXPORTS void corner_sub_pix(const Mat& image, std::vector<lumenfold::geometry::Point2f>& corners,
                                 Size win_size, Size zero_zone, TermCriteria criteria);
// The patch_size rectangle of image centred on `center` (its pixel (x, y)
// reads the image at center + (x − (w − 1) / 2, y − (h − 1) / 2)),
// bilinear, the image's edges replicated. patch_type: -1 for the image's
// depth, else the depth of the patch (8U, 16U, 16S, 32F or 64F; a type with
// the image's channel count is accepted as well).
ZENV_EXPORTS void get_rect_sub_pix(const Mat& image, Size patch_size, Point2f center, Mat& patch,
                                   int patch_type = -1);

}  // namespace zenv
