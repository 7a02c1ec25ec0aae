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
namespace raster {
struct RowRun;
}  // namespace raster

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
// The set of the rasteriser's runs (raster::window_runs: in order, and apart
// within a row).
ZENV_EXPORTS PixelSet from_rows(const std::vector<raster::RowRun>& rows);
// Sets the set's pixels of an 8UC1 mask to value (clipped to the mask).
ZENV_EXPORTS void paint(const PixelSet& set, Mat& mask, uchar value = 255);

// ---- The region engine: every operation below takes and gives normalised
// sets (sorted, disjoint, not touching within a row) and works in O(runs).

// Sorts runs and merges the overlapping or touching ones of a row.
ZENV_EXPORTS PixelSet normalised(std::vector<Run> runs);

// Set operations, row by row.
ZENV_EXPORTS PixelSet unite(const PixelSet& a, const PixelSet& b);
ZENV_EXPORTS PixelSet intersect(const PixelSet& a, const PixelSet& b);
ZENV_EXPORTS PixelSet subtract(const PixelSet& a, const PixelSet& b);
ZENV_EXPORTS PixelSet symmetric_difference(const PixelSet& a, const PixelSet& b);
ZENV_EXPORTS PixelSet unite(const std::vector<const PixelSet*>& sets);
// The set moved by (dx, dy); a result beyond the int range raises ValueError.
ZENV_EXPORTS PixelSet translate(const PixelSet& set, int dx, int dy);
// The pixels of `frame` (a rectangle, last row and column in) that the set
// does not hold.
ZENV_EXPORTS PixelSet complement(const PixelSet& set, const Rect& frame);
// The rectangle's pixels.
ZENV_EXPORTS PixelSet rectangle(const Rect& rect);
// The largest rectangle of pixels the set holds (histogram stack over the
// column bands its runs cover, row by row: the work of its runs, not of its
// bounding box; the first found in raster order of its last row); a zero
// rectangle for no pixels.
ZENV_EXPORTS Rect largest_block(const PixelSet& set);
// Whether the set holds the pixel (x, y).
ZENV_EXPORTS bool contains(const PixelSet& set, int x, int y);

// A structuring element as row runs: row dy, columns [dx0, dx1), relative
// to its anchor.
struct ElementRun {
    int dy;
    int dx0;
    int dx1;
};
// The element of get_structuring_element for a MorphShapes value and a
// size, anchored at its centre.
ZENV_EXPORTS std::vector<ElementRun> element_runs(int shape, Size size);
// The disc of radius r (side 2r + 1): the pixels within distance r of its
// centre.
ZENV_EXPORTS std::vector<ElementRun> disc_runs(int r);
// Dilation (the union of the set shifted by every element pixel, the element
// mirrored through its anchor as the image operations do) and erosion (the
// pixels where the element, placed at them, lies inside the set). A w x h
// rectangle takes the widen-then-sliding-rows path; a set that fills its
// box densely is worked on bit rows. A result whose box exceeds kMaxPixels
// raises ValueError.
ZENV_EXPORTS PixelSet dilate(const PixelSet& set, const std::vector<ElementRun>& element);
ZENV_EXPORTS PixelSet erode(const PixelSet& set, const std::vector<ElementRun>& element);
ZENV_EXPORTS PixelSet dilate_rect(const PixelSet& set, int w, int h);
ZENV_EXPORTS PixelSet erode_rect(const PixelSet& set, int w, int h);

// The one labeller: union-find over the overlapping runs of adjacent rows
// (4- or 8-connected), row bands in parallel, components numbered 0 ... N - 1
// in raster order of their first pixel after the merge. Writes each run's
// component into `labels` (one per run) and returns N.
ZENV_EXPORTS int label_runs(const PixelSet& set, int connectivity, std::vector<int>& labels);
// The components themselves, in that order.
ZENV_EXPORTS std::vector<PixelSet> components(const PixelSet& set, int connectivity);
// The holes of a set: the 4-connected background components that do not
// reach the set's bounding box's outside, in raster order.
ZENV_EXPORTS std::vector<PixelSet> holes(const PixelSet& set);

// The pixels of a one-channel image of any depth with lo <= v <= hi (NaN
// never), or outside that range with `invert`; rows in parallel stripes.
ZENV_EXPORTS PixelSet threshold(const Mat& image, double lo, double hi, bool invert);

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
