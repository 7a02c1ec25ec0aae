#pragma once

// Arrays of rotated regions: grids of copies of one rotated rectangle, and
// the image regions under a list of them.

#include <vector>

#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS ROIArray {
public:
    // Replaces `rects` by cols x rows copies of `seed`, row by row: copy (i,
    // j) is centred on seed.center + R(angle) · (i · x_step, j · y_step) and
    // turned by seed's angle + angle (the grid turns with its copies; a
    // positive angle turns +x toward +y). False, rects untouched, for fewer
    // than one column or row or a non-finite seed or angle; more than 2^26
    // copies raise exceptions::ArgumentsError.
    bool gen_rrect_array(const lumenfold::geometry::RotateRect2f& seed, int cols, int rows, int x_step, int y_step,
                         const lumenfold::geometry::Radian& angle,
                         std::vector<lumenfold::geometry::RotateRect2f>& rects);
    // Replaces `images` by one image per rectangle, each a matrix of its
    // own. upright: the rectangle's content turned upright, round(w) x
    // round(h) pixels (bilinear; pixels beyond the image are 0); otherwise
    // the pixels of the image whose centres lie in the rectangle's bounding
    // box (an empty matrix where it misses the image). False, images
    // untouched, for an image the sampler cannot read or a rectangle whose
    // size is not finite or below one pixel when upright.
    bool crop_image(const std::vector<lumenfold::geometry::RotateRect2f>& rects, const Mat& image,
                    std::vector<Mat>& images, bool upright);
};

}  // namespace zenv
