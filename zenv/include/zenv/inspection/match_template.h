#pragma once

// Free template matching: the template compared with the image at every
// position where it fits, by one of six measures (formulas in
// docs/architecture/matching.md, "Free template matching").

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// image: 8U or 32F, 1 to 4 channels; templ: the image's type, no larger
// than it; result: 32F of (H - h + 1) x (W - w + 1), element (y, x) for the
// template's top-left corner at (x, y); mask: empty, or 8U or 32F of the
// template's size with one channel or the template's, weighting every sum.
// Bad inputs throw ArgumentsError before anything is written.
ZENV_EXPORTS void match_template(const Mat &image, const Mat &templ, Mat &result, TemplateMatchModes method,
                                 const Mat &mask = Mat());

}  // namespace zenv
