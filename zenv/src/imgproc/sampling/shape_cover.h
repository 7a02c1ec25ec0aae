#pragma once

// The pixels a geometry shape covers (the 33-shape rule), shared by regions
// of interest, regions and blobs. Areal shapes (rectangles, rotated
// rectangles, circles, ellipses, rings, polygons and their sets) cover the
// pixels whose centres lie inside or on them; segments, rays, lines, line
// strings, arcs and their sets the pixels they cross (or an 8-connected run
// with connected8); points the pixel they lie in.

#include "lumenfold/geometry/igeometry.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace cover {

// The covered pixels within `window` (in the shape's own coordinates), as
// runs. False for shapes that cover nothing by nature (angles, sizes,
// vectors). A linear shape's window must not exceed runs::kMaxPixels.
bool shape_pixels(const lumenfold::geometry::IGeometry& shape, const Rect& window, bool connected8,
                  runs::PixelSet& out);

// A window holding every pixel the shape covers; false for shapes without a
// finite extent (lines, rays, angles, sizes, vectors, no points, or a
// non-finite coordinate). A window beyond runs::kMaxPixels raises
// ValueError naming `what`.
bool shape_window(const lumenfold::geometry::IGeometry& shape, Rect& window, const char* what);

}  // namespace cover
}  // namespace zenv
