#pragma once

// Regions of interest given as geometry shapes.

#include "lumenfold/geometry/igeometry.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// Cuts the pixels `region` covers out of src. Areal shapes (rectangles,
// rotated rectangles, circles, ellipses, rings, polygons and their sets)
// cover the pixels whose centres lie inside or on them; segments, rays,
// lines, line strings, arcs and their sets cover the pixels they cross (or
// an 8-connected run with connected8); points the pixel they lie in. dst gets
// the covered pixels' bounding box of src (a copy), mask an 8UC1 matrix of
// the same size, 255 on covered pixels and 0 elsewhere; a dst or mask of
// its result's size and type is written in place. Flags:
// - zero_outside: dst's pixels outside the region are 0;
// - full_frame: dst and mask have src's size, the region in place;
// - invert: the mask marks the pixels outside the region (within the box,
//   or the frame) and zero_outside clears the region instead;
// - connected8: lines, strings and arcs as 8-connected runs.
// False, dst and mask untouched, when src is empty or not 2-D, or the
// region covers no pixel of src (angles, vectors and sizes cover none).
ZENV_EXPORTS bool crop_roi(const Mat& src, const lumenfold::geometry::IGeometry& region, Mat& dst, Mat& mask,
                           bool zero_outside = false, bool full_frame = false, bool invert = false,
                           bool connected8 = false);

}  // namespace zenv
