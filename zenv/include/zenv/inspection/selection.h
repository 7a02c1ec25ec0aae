#pragma once

// Pixel selection: flood fill, magic wand, scribble selection and the
// skeleton of a binary image. See docs/architecture/selection.md.

#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// Fills the connected area around the seed: a pixel joins when every
// channel lies in [ref - lo_diff, ref + up_diff], ref being the seed's value
// (kFloodfillFixedRange) or the neighbour it is reached from. flags: low
// byte the connectivity (4 or 8), next byte the mask's fill value (0: 1),
// kFloodfillMaskOnly leaves the image. The mask, empty or (H + 2) x (W + 2)
// 8UC1, blocks at its nonzero pixels and takes the fill value at the filled
// ones. rect, when given, receives the filled pixels' box. Returns the
// number of filled pixels.
ZENV_EXPORTS int flood_fill(Mat& image, Mat& mask, Point seed_point, Scalar new_val, Rect* rect = 0,
                            Scalar lo_diff = Scalar(), Scalar up_diff = Scalar(), int flags = 4);
ZENV_EXPORTS int flood_fill(Mat& image, Point seed_point, Scalar new_val, Rect* rect = 0, Scalar lo_diff = Scalar(),
                            Scalar up_diff = Scalar(), int flags = 4);

// The 8-connected area around the seed whose every channel lies within the
// tolerance of the seed's, as a 0/255 8UC1 mask of the image's size or as
// polygons with holes; a restricting polygon set keeps the selection inside
// it.
ZENV_EXPORTS bool magic_wand_select(const Mat& image, const lumenfold::geometry::Point2i& seed_point,
                                    unsigned int tolerance, Mat& mask);
ZENV_EXPORTS bool magic_wand_select(const Mat& image, const lumenfold::geometry::Point2i& seed_point,
                                    unsigned int tolerance, lumenfold::geometry::MultiPolygon2i& polygons,
                                    const lumenfold::geometry::MultiPolygon2i* within = 0);

// Region growing from two scribbles: the first list marks the foreground,
// the second the background; the selection is the foreground's share.
ZENV_EXPORTS bool scribble_selection(const Mat& image, const std::vector<lumenfold::geometry::Point2i>& foreground,
                                     const std::vector<lumenfold::geometry::Point2i>& background, Mat& mask);
ZENV_EXPORTS bool scribble_selection(const Mat& image, const std::vector<lumenfold::geometry::Point2i>& foreground,
                                     const std::vector<lumenfold::geometry::Point2i>& background,
                                     lumenfold::geometry::MultiPolygon2i& polygons,
                                     const lumenfold::geometry::MultiPolygon2i* within = 0);

// The one-pixel-wide 8-connected skeleton of the nonzero pixels of a
// one-channel image, as 0/255 8UC1 of its size.
ZENV_EXPORTS bool skeleton(const Mat& image, Mat& skeleton);

}  // namespace zenv
