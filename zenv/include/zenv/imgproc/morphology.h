#pragma once

// Morphology of images: erosion and dilation by a structuring element, the
// compound operations, and the structuring elements. Rules in
// docs/ARCHITECTURE.md, "Image filters".

#include <cfloat>

#include "lumenfold/geometry/polygon.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// Minimum over the non-zero elements of the structuring element (an empty
// kernel: 3 x 3), iterations times. The default border value (every element
// DBL_MAX) never wins; another constant border value is saturated to the
// depth, channel k taking element k.
ZENV_EXPORTS void erode(const Mat& src, Mat& dst, const Mat& kernel, Point anchor = Point(-1, -1), int iterations = 1,
                        BorderTypes border_type = kBorderConstant,
                        const Scalar& border_value = Scalar(DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX));
// Maximum over the non-zero elements of the structuring element.
ZENV_EXPORTS void dilate(const Mat& src, Mat& dst, const Mat& kernel, Point anchor = Point(-1, -1), int iterations = 1,
                         BorderTypes border_type = kBorderConstant,
                         const Scalar& border_value = Scalar(DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX));
// Erosion, dilation, opening, closing, gradient, top hat, black hat
// (differences saturated) or hit-or-miss (8-bit single-channel source,
// kernel of 1 = foreground, -1 = background, 0 = either).
ZENV_EXPORTS void morphology(const Mat& src, Mat& dst, MorphologyTypes op, const Mat& kernel,
                             Point anchor = Point(-1, -1), int iterations = 1,
                             BorderTypes border_type = kBorderConstant,
                             const Scalar& border_value = Scalar(DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX));
// The same operations on the pixels of an integer region set: the pixels
// whose centres the polygons cover, morphed by the element of the given size
// and shape (anchored at its centre), traced back into polygons through the
// centres of their boundary pixels. dst may be src.
ZENV_EXPORTS void morphology(const lumenfold::geometry::MultiPolygon2i& src, lumenfold::geometry::MultiPolygon2i& dst,
                             MorphologyTypes op, const Size& ksize, MorphShapes shape = kMorphologyRect);
// An 8-bit structuring element of 0 and 1 of the given shape and size.
ZENV_EXPORTS Mat get_structuring_element(MorphShapes shape, Size ksize, Point anchor = Point(-1, -1));

}  // namespace zenv
