#pragma once

// The raster core of drawing: what one call covers, gathered per row, then
// blended into the image in one step.
//
// A call collects full-coverage runs and partly covered pixels (anti-aliased
// edges) for the rows of the image; overlaps merge, a pixel keeping its
// largest coverage, so every pixel is blended at most once per call. The
// blend then computes, per channel, dst + a * coverage * (colour - dst) in
// double, saturated to the depth (round half to even). With opacity 1 and no
// partial pixels the runs are written with the colour directly.

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "zenv/core/detail/line_raster.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {
namespace draw_detail {

using raster::RealPoint;

// Largest pen radius honoured as given; wider pens cover every pixel within
// this distance of the path, which reaches across any image (2^31 px).
constexpr double kMaxPenRadius = 4.0e9;

// The pen of one call: thickness t >= 1 (pixels within t/2 of the path),
// or filled; line type 4, 8 or 16 (anti-aliased).
struct Pen {
    int thickness = 1;
    int line_type = 8;
    bool filled = false;

    bool aa() const { return line_type == 16; }
    double radius() const;
};

// The checks every drawing call shares; false when the call draws nothing
// and reports failure.
bool usable_image(const Mat& image);
bool make_pen(int thickness, int line_type, Pen* pen);
bool usable_opacity(float opacity);

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Pixels x0 .. x1 - 1 of row y at full coverage (clipped here). Calls for
    // different rows may run concurrently.
    void span(int y, int x0, int x1);
    // One pixel at coverage c in (0, 1] (clipped here).
    void pixel(int y, int x, float c);

    bool touched() const { return touched_.load(std::memory_order_relaxed); }

    // Blends what was gathered into the image.
    void blend(Mat& image, const Scalar& colour, float opacity);

private:
    struct Row {
        std::vector<std::pair<int, int>> spans;
        std::vector<std::pair<int, float>> partial;
    };
    int width_, height_;
    std::vector<Row> rows_;
    std::atomic<bool> touched_{false};
};

// ---- the pen on paths (stroke.cpp) -------------------------------------------

// A closed segment with the pen: thickness 1 by the line rasteriser (4- or
// 8-connected), thicker as the pixels within t/2 (a capsule), anti-aliased
// with coverage from the distance to the ideal pen.
void stroke_segment(Canvas& canvas, RealPoint a, RealPoint b, const Pen& pen);
// A polyline, closed when `closed` (the closing segment added).
void stroke_path(Canvas& canvas, const std::vector<RealPoint>& points, bool closed, const Pen& pen);
// A circle's outline, exact per row for thick and anti-aliased pens.
void stroke_circle(Canvas& canvas, double cx, double cy, double r, const Pen& pen);
// An area by the centre rule; anti-aliased, its outlines also get the 1-px
// anti-aliased pen.
void fill_area(Canvas& canvas, const raster::Area& area, const std::vector<std::vector<RealPoint> >& outlines,
               const Pen& pen);

// Points of the ellipse centre + R(c, s) (a cos t, b sin t) for t from start
// over sweep, within 0.1 px of the curve, sampled only where the curve comes
// within `reach` of the image; each piece a separate polyline.
std::vector<std::vector<RealPoint> > ellipse_pieces(double cx, double cy, double a, double b, double c, double s,
                                                    double start, double sweep, int width, int height, double reach);

bool finite(double v);

}  // namespace draw_detail
}  // namespace zenv
