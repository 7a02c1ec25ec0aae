#pragma once

// The vision library's one pixel-set model and its one boundary tracer, for
// regions, contours and the conversions between shapes and pixels. C++ only.
//
// A pixel set is a list of runs: row y, columns x0 .. x1 - 1, sorted by row
// then column, disjoint and not touching within a row. Foreground is
// 8-connected, background (and so every hole) 4-connected. A pixel (x, y)
// is the unit square centred on the integer point (x, y); boundaries run
// through the centres of the boundary pixels.
//
// The tracer follows borders (Suzuki and Abe) on a zero-padded copy of the
// set: every outer border and every hole border, in raster order of their
// first pixels, with the border that encloses each. Points are the centres
// of the border's pixels in tracing order, each pixel once per visit (a
// one-pixel-wide line is traced out and back); an isolated pixel is one
// point. Outer borders have a negative shoelace sum sum(x_i * y_i+1 -
// x_i+1 * y_i) (counter-clockwise as drawn on an image), hole borders a
// positive one: the geometry library's result orientation.

#include <cstdint>
#include <vector>

#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {
namespace runs {

struct Run {
    int y;
    int x0;
    int x1;  // one past the last column
};

struct PixelSet {
    std::vector<Run> runs;

    bool empty() const { return runs.empty(); }
    // Number of pixels.
    std::int64_t area() const;
    // Smallest rectangle holding every pixel (last row and column in); a zero
    // rectangle for an empty set.
    Rect bounds() const;
};

// Work beyond this many pixels of one shape's bounding box raises ValueError.
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

// The nonzero pixels of a one-channel 8-bit or 32-bit integer image; with
// `value`, the pixels equal to it.
ZENV_EXPORTS PixelSet from_mask(const Mat& image);
ZENV_EXPORTS PixelSet from_mask(const Mat& image, int value);
// The pixels whose centres a polygon set covers (inside or on a boundary;
// the rasteriser's rule), unclipped. A bounding box beyond kMaxPixels raises
// ValueError naming `what`.
ZENV_EXPORTS PixelSet rasterise(const lumenfold::geometry::MultiPolygon2i& shape, const char* what = "shape");
// Sets the set's pixels of an 8UC1 mask to value (clipped to the mask).
ZENV_EXPORTS void paint(const PixelSet& set, Mat& mask, uchar value = 255);

// One traced border.
struct Border {
    std::vector<Point> points;
    bool hole = false;
    int parent = -1;  // index of the enclosing border, -1 for none
};

// Every border of a pixel set, with offset added to each point.
ZENV_EXPORTS std::vector<Border> trace(const PixelSet& set, Point offset = Point());
// Every border of an image's nonzero pixels (8UC1, or 32SC1).
ZENV_EXPORTS std::vector<Border> trace(const Mat& image, Point offset = Point());

// A pixel set's regions as polygons: each outer border a shell with the hole
// borders directly inside it; rings closed (first point repeated), in the
// geometry library's result orientation. A one-pixel region is a ring of its
// point twice.
ZENV_EXPORTS lumenfold::geometry::MultiPolygon2i to_polygons(const PixelSet& set);
ZENV_EXPORTS lumenfold::geometry::MultiPolygon2i to_polygons(const std::vector<Border>& borders);

}  // namespace runs
}  // namespace zenv
