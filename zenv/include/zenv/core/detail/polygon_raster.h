#pragma once

// The one polygon rasteriser of the vision library: masks of polygon sets for
// copies and fills under a region, drawing, and regions of interest from
// geometry objects. C++ only.
//
// Rule: a pixel (x, y) is covered when its centre, the point (x, y), lies
// inside a shape or on its boundary. A polygon is its outer ring with the
// open interiors of its holes taken out, so the holes' boundaries stay
// covered; a set covers the union of its shapes. Rings are taken as given:
// open or closed, either orientation, each ring's inside by the even-odd
// rule. Integer rings are exact: crossings of edges with a pixel row are
// rationals compared in 128-bit integer arithmetic. Rings of double vertices
// go the same exact way on a grid of 2^-20 px: a ring whose vertices are all
// integers in the int range takes the integer path unchanged (so the same
// spans); any other ring is first clipped to the image widened by one pixel
// (which changes no pixel of the image) and its vertices are then rounded to
// the grid. Ellipses and elliptic sectors are covered row by row from the
// closed-form span of each row. Results are clipped to the image; coordinates
// may lie anywhere. Work grows with the vertices, the clipped rows, and on
// each row the edges that reach it and its runs: edges are sorted once by
// their first row and a sweep keeps those that reach the current row (a shape
// of many short edges standing upright costs what it costs lying down).
// Shapes with a non-finite number cover nothing.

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

struct RealPoint {
    double x;
    double y;
};

using RealRing = std::vector<RealPoint>;

struct RealPolygon {
    RealRing outer;
    std::vector<RealRing> holes;
};

// The closed ellipse of semi-axes a (along the direction (cos_angle,
// sin_angle), a positive angle turning +x toward +y) and b about (cx, cy);
// with sweep below 2*pi only its sector from the parameter angle `start` over
// `sweep` (parameter t is the point centre + R (a cos t, b sin t)), the two
// radii included. Negative semi-axes count by magnitude; a zero semi-axis
// makes a segment, covered where pixel centres lie on it.
struct EllipseArea {
    double cx = 0, cy = 0;
    double a = 0, b = 0;
    double cos_angle = 1, sin_angle = 0;
    double start = 0;
    double sweep = 7.0;  // >= 2*pi: the whole ellipse
};

// A set of shapes covered together (the union of all).
struct Area {
    std::vector<Polygon> polygons;
    std::vector<RealPolygon> real_polygons;
    std::vector<EllipseArea> ellipses;

    bool empty() const { return polygons.empty() && real_polygons.empty() && ellipses.empty(); }
};

// The rings of a geometry polygon set.
ZENV_EXPORTS std::vector<Polygon> from_geometry(const lumenfold::geometry::MultiPolygon2i& region);

// Calls emit(y, x0, x1) for every maximal run of covered pixels x0 .. x1 - 1
// of row y, rows in [0, height), columns in [0, width). Rows are handed out
// in stripes on the thread pool: emit may run concurrently for different rows,
// never for the same row, and the runs of one row come in increasing x.
ZENV_EXPORTS void row_spans(const std::vector<Polygon>& polygons, int width, int height,
                            const std::function<void(int y, int x0, int x1)>& emit);
ZENV_EXPORTS void row_spans(const Area& area, int width, int height,
                            const std::function<void(int y, int x0, int x1)>& emit);

// The same over the window of columns [x, x + width) and rows [y, y + height):
// coordinates are the polygons' own; x1 may be x + width, which must fit an
// int.
ZENV_EXPORTS void window_spans(const std::vector<Polygon>& polygons, int x, int y, int width, int height,
                               const std::function<void(int y, int x0, int x1)>& emit);

ZENV_EXPORTS void window_spans(const Area& area, int x, int y, int width, int height,
                               const std::function<void(int y, int x0, int x1)>& emit);

// A run of covered pixels x0 .. x1 - 1 of row y.
struct RowRun {
    int y;
    int x0;
    int x1;
};

// The runs window_spans hands out, all in one list in the order of their rows
// (and of x within a row), whatever the number of threads.
ZENV_EXPORTS std::vector<RowRun> window_runs(const std::vector<Polygon>& polygons, int x, int y, int width,
                                             int height);
ZENV_EXPORTS std::vector<RowRun> window_runs(const Area& area, int x, int y, int width, int height);

// Sets the covered pixels of an 8UC1 mask to value; the others are left as
// they are.
ZENV_EXPORTS void write_mask(const std::vector<Polygon>& polygons, Mat& mask, uchar value = 255);
ZENV_EXPORTS void write_mask(const Area& area, Mat& mask, uchar value = 255);

}  // namespace raster
}  // namespace zenv

namespace lumenfold {
namespace geometry {
struct Rect2i;
struct Rect2f;
struct RotateRect2i;
struct RotateRect2f;
struct Circle2i;
struct Circle2f;
struct Ellipse2f;
struct Arc2f;
}  // namespace geometry
}  // namespace lumenfold

namespace zenv {
namespace raster {

// The areal geometry shapes as parts of an Area, by the same rule. Rectangles
// span [x, x + w] x [y, y + h]; rotated rectangles turn their w side by their
// angle (an angle that is the float nearest a multiple of pi/2 turns
// exactly); circles and ellipses are exact per row; an arc is its sector, from
// the start angle turning +x toward +y to the end angle (a whole turn or more
// of difference: the disc).
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Rect2i& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Rect2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::RotateRect2i& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::RotateRect2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Circle2i& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Circle2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Ellipse2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Arc2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Ring2i& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Ring2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Polygon2i& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::Polygon2f& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::MultiPolygon2i& shape);
ZENV_EXPORTS void add_shape(Area& area, const lumenfold::geometry::MultiPolygon2f& shape);

// The sector of an ellipse between two parameter angles (start, then turning
// +x toward +y to end; a whole turn or more: the whole ellipse).
ZENV_EXPORTS void add_ellipse_sector(Area& area, const lumenfold::geometry::Ellipse2f& shape, double start,
                                     double end);

// cos and sin of an angle, exact where the angle is the float nearest a
// multiple of pi/2.
ZENV_EXPORTS void turn_of(float radian, double* c, double* s);

// The sweep from start to end turning +x toward +y: in [0, 2*pi), or 2*pi
// and more for a whole turn (a difference of a whole turn or more).
ZENV_EXPORTS double sweep_of(double start, double end);

}  // namespace raster
}  // namespace zenv
