#pragma once

// The one line rasteriser of the vision library, beside the polygon
// rasteriser: the pixels of a closed segment in three modes. C++ only.
//
// Along the major axis (x when |dx| >= |dy|, else y) the segment a-b covers
// the pixel steps round(a) .. round(b) (round(v) = floor(v + 0.5)); at each
// step the minor coordinate is the segment's, rounded the same way:
// - kConnected8: those pixels, an 8-connected run (Bresenham's);
// - kConnected4: the same pixels plus, at every diagonal step, the one of the
//   two corner pixels whose centre lies nearer the line (on a tie the one
//   that steps along the major axis first), a 4-connected run;
// - kCrossed: every pixel whose half-open square [x - 0.5, x + 0.5) x
//   [y - 0.5, y + 0.5) holds a point of the segment (the squares partition
//   the plane, so a segment through a pixel corner takes one pixel there).
// Integer endpoints are computed exactly (128-bit); other endpoints in
// double, relative to the segment clipped to the image first. Only pixels in
// [0, width) x [0, height) are visited, each once, and the work grows with
// the clipped length only: endpoints may lie anywhere. A segment with a
// non-finite coordinate covers nothing.

#include <functional>

#include "zenv/core/exports.h"

namespace zenv {
namespace raster {

enum class LineMode { kConnected4, kConnected8, kCrossed };

// Calls emit(y, x0, x1) for runs of pixels x0 .. x1 - 1 of row y; runs never
// overlap, and the runs of one row may come in several calls.
ZENV_EXPORTS void line_spans(double ax, double ay, double bx, double by, LineMode mode, int width, int height,
                             const std::function<void(int y, int x0, int x1)>& emit);

}  // namespace raster
}  // namespace zenv
