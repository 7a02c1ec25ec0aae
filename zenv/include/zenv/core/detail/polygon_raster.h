#pragma once

// The one polygon rasteriser of the vision library: masks of polygon sets for
// copies and fills under a region, drawing, and regions of interest from
// geometry objects. C++ only.
//
// Rule: a pixel (x, y) is covered when its centre, the integer point (x, y),
// lies inside a polygon or on its boundary. A polygon is its outer ring with
// the open interiors of its holes taken out, so the holes' boundaries stay
// covered; a polygon set covers the union of its polygons. Rings are taken as
// given: open or closed, either orientation, each ring's inside by the
// even-odd rule. Everything is exact: crossings of edges with a pixel row are
// rationals compared in 128-bit integer arithmetic. Results are clipped to
// the image; coordinates may lie anywhere in the int range.

#include <cstdint>
#include <functional>
#include <vector>

#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace raster {

struct IntPoint {
    int x;
    int y;
};

using Ring = std::vector<IntPoint>;

struct Polygon {
    Ring outer;
    std::vector<Ring> holes;
};

// The rings of a geometry polygon set.
ZENV_EXPORTS std::vector<Polygon> from_geometry(const lumenfold::geometry::MultiPolygon2i& region);

// Calls emit(y, x0, x1) for every maximal run of covered pixels x0 .. x1 - 1
// of row y, rows in [0, height), columns in [0, width). Rows are handed out
// in stripes on the thread pool: emit may run concurrently for different rows,
// never for the same row, and the runs of one row come in increasing x.
ZENV_EXPORTS void row_spans(const std::vector<Polygon>& polygons, int width, int height,
                            const std::function<void(int y, int x0, int x1)>& emit);

// The same over the window of columns [x, x + width) and rows [y, y + height):
// coordinates are the polygons' own; x1 may be x + width, which must fit an
// int.
ZENV_EXPORTS void window_spans(const std::vector<Polygon>& polygons, int x, int y, int width, int height,
                               const std::function<void(int y, int x0, int x1)>& emit);

// Sets the covered pixels of an 8UC1 mask to value; the others are left as
// they are.
ZENV_EXPORTS void write_mask(const std::vector<Polygon>& polygons, Mat& mask, uchar value = 255);

}  // namespace raster
}  // namespace zenv
