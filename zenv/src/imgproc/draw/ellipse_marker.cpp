// draw_ellipse (centre and axes, rotated rectangles, geometry ellipses) and
// the markers of draw and draw_marker.

#include <cmath>

#include "imgproc/draw/canvas.h"
#include "zenv/imgproc/drawing.h"

namespace zenv {

namespace g = lumenfold::geometry;
using draw_detail::Canvas;
using draw_detail::Pen;
using draw_detail::RealPoint;

namespace draw_detail {
// Draws ellipses and point markers. The ellipse calls turn centre, axes and angle into doubles
// with a cosine and sine and pass them to draw_round, or to the draw overload for Ellipse2f. The
// marker calls convert their points to RealPoint and meet in draw_markers, which checks every
// argument, gathers all markers on one Canvas and blends once, so overlapping markers do not build
// up opacity. begin and draw_round are defined in shapes.cpp, so their signatures have to change
// in both places together.
bool begin(const Mat& image, int thickness, int line_type, float opacity, Pen* pen);
// a and b are semi-axes, c and s the cosine and sine of the turn. The circle flag allows the exact
// outline of stroke_circle for whole circles.
bool draw_round(Mat& image, double cx, double cy, double a, double b, double c, double s, double start, double sweep,
                bool circle, const Scalar& colour, int thickness, int line_type, float opacity);
}  // namespace draw_detail

namespace {

constexpr double kPi = 3.141592653589793;

template <class Box>
bool draw_inscribed(Mat& image, const Box& box, const Scalar& colour, int thickness, LineType line_type, float opacity) {
    // The box holds full side lengths, so they are halved into semi-axes: a 40 by 20 box gives 20
    // and 10.
    double c, s;
    raster::turn_of(box.radian.radian, &c, &s);
    // A non-finite angle is turned into a NaN cosine, which draw_round refuses in its finiteness
    // check, whatever turn_of produced.
    if (!std::isfinite(box.radian.radian)) c = NAN;
    return draw_detail::draw_round(image, box.center.x, box.center.y, 0.5 * static_cast<double>(box.size.w),
                                   0.5 * static_cast<double>(box.size.h), c, s, 0.0, 2 * kPi, false, colour, thickness,
                                   line_type, opacity);
}

// One marker at (x, y) into the canvas, `size` pixels across: its ends lie
// (size - 1) / 2 from the centre.
void marker(Canvas& canvas, double x, double y, int type, double size, const Pen& pen) {
    // Size 11 gives h = 5, so a marker at x = 20 runs from 15 to 25, which is 11 pixel centres.
    // Size 1 gives 0, and all ends fall on the centre.
    const double h = 0.5 * (size - 1);
    using Path = std::vector<RealPoint>;
    auto segment = [&](double ax, double ay, double bx, double by) {
        draw_detail::stroke_segment(canvas, RealPoint{ax, ay}, RealPoint{bx, by}, pen);
    };
    // The filled form passes the ring twice: as an area without holes, and as the outline that
    // fill_area needs for anti-aliased edges.
    auto closed = [&](const Path& ring) {
        if (pen.filled) {
            raster::Area area;
            area.real_polygons.push_back(raster::RealPolygon{ring, {}});
            draw_detail::fill_area(canvas, area, {ring}, pen);
        } else {
            draw_detail::stroke_path(canvas, ring, true, pen);
        }
    };
    switch (type) {
        case kMarkerCircle:
            if (pen.filled) {
                raster::Area area;
                raster::EllipseArea e;
                e.cx = x;
                e.cy = y;
                e.a = e.b = h;
                area.ellipses.push_back(e);
                std::vector<Path> outline;
                // The outline serves only the anti-aliased edge, so other pens skip the sampling.
                // The reach of 2.0 covers the half-pixel pen radius and the soft rim around it.
                if (pen.aa())
                    outline = draw_detail::ellipse_pieces(x, y, h, h, 1, 0, 0, 2 * kPi, canvas.width(), canvas.height(), 2.0);
                draw_detail::fill_area(canvas, area, outline, pen);
            } else {
                draw_detail::stroke_circle(canvas, x, y, h, pen);
            }
            break;
        case kMarkerCross:
            // The two strokes share the centre, but both go to the same canvas, so that pixel is
            // still blended once.
            segment(x - h, y, x + h, y);
            segment(x, y - h, x, y + h);
            break;
        case kMarkerTiltedCross:
            segment(x - h, y - h, x + h, y + h);
            segment(x - h, y + h, x + h, y - h);
            break;
        case kMarkerStar:
            segment(x - h, y, x + h, y);
            segment(x, y - h, x, y + h);
            segment(x - h, y - h, x + h, y + h);
            segment(x - h, y + h, x + h, y - h);
            break;
        case kMarkerDiamond:
            closed({{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}});
            break;
        case kMarkerSquare:
            closed({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}});
            break;
        case kMarkerTriangleUp:
            // Rows grow downwards, so y - h is the top: the apex lies there and the base spans the
            // full width at y + h.
            closed({{x, y - h}, {x + h, y + h}, {x - h, y + h}});
            break;
        default:  // kMarkerTriangleDown
            closed({{x, y + h}, {x - h, y - h}, {x + h, y - h}});
            break;
    }
}

// Relies on the marker values being contiguous from kMarkerCircle to kMarkerTriangleDown. Without
// this test, marker() would draw an unknown value as a downward triangle through its default case.
bool known_marker(int type) { return type >= kMarkerCircle && type <= kMarkerTriangleDown; }
// These shapes consist of loose strokes and enclose no area, so draw_markers refuses them with a
// filled pen.
bool open_marker(int type) { return type == kMarkerCross || type == kMarkerTiltedCross || type == kMarkerStar; }

// Markers at points: every point checked first, markers wholly off the
// image skipped before any work.
bool draw_markers(Mat& image, const std::vector<RealPoint>& points, const Scalar& colour, int type, int size, int thickness,
                  int line_type, float opacity) {
    Pen pen;
    // begin has to run first, because the next check reads pen.filled.
    if (!draw_detail::begin(image, thickness, line_type, opacity, &pen)) return false;
    if (!known_marker(type) || size <= 0 || (pen.filled && open_marker(type))) return false;
    // One non-finite point rejects the whole call before a canvas exists, so no subset of the
    // markers is drawn.
    for (const RealPoint& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    Canvas canvas(image.cols, image.rows);
    // Half the marker size plus the pen and a margin, rounded generously: size 11 with thickness 3
    // and no anti-aliasing gives 5.5 + 1.5 + 1 = 8.
    const double half = 0.5 * size + (pen.aa() ? pen.radius() + 1.5 : pen.radius() + 1.0);
    for (const RealPoint& p : points) {
        // The margin is applied per axis, so a marker whose centre is off the image is still drawn
        // when its strokes can reach in.
        if (p.x + half < 0 || p.y + half < 0 || p.x - half > image.cols || p.y - half > image.rows) continue;
        marker(canvas, p.x, p.y, type, size, pen);
    }
    canvas.blend(image, colour, opacity);
    // An empty list, or markers that are all off the image, counts as success; blend() returns
    // early when nothing was touched.
    return true;
}

template <class Points>
std::vector<RealPoint> points_of(const Points& pts) {
    std::vector<RealPoint> out;
    out.reserve(pts.size());
    for (const auto& p : pts) out.push_back(RealPoint{static_cast<double>(p.x), static_cast<double>(p.y)});
    return out;
}

}  // namespace

// A single point takes the same path as a list, with one element, so both obey the same checks.
bool draw(Mat &image, const g::Point2i &point, const Scalar &colour, MarkerType marker_type, int marker_size, int thickness,
          LineType line_type, float opacity) {
    return draw_markers(image, {RealPoint{static_cast<double>(point.x), static_cast<double>(point.y)}}, colour, marker_type,
                        marker_size, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Point2f &point, const Scalar &colour, MarkerType marker_type, int marker_size, int thickness,
          LineType line_type, float opacity) {
    return draw_markers(image, {RealPoint{static_cast<double>(point.x), static_cast<double>(point.y)}}, colour, marker_type,
                        marker_size, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::MultiPoint2i &points, const Scalar &colour, MarkerType marker_type, int marker_size,
          int thickness, LineType line_type, float opacity) {
    return draw_markers(image, points_of(points), colour, marker_type, marker_size, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::MultiPoint2f &points, const Scalar &colour, MarkerType marker_type, int marker_size,
          int thickness, LineType line_type, float opacity) {
    return draw_markers(image, points_of(points), colour, marker_type, marker_size, thickness, line_type, opacity);
}
bool draw_marker(Mat &image, Point position, const Scalar &colour, MarkerType marker_type, int marker_size, int thickness,
                 LineType line_type, float opacity) {
    return draw_markers(image, {RealPoint{static_cast<double>(position.x), static_cast<double>(position.y)}}, colour,
                        marker_type, marker_size, thickness, line_type, opacity);
}

bool draw_ellipse(Mat &image, const Point &center, const Size &axes, const g::Radian &angle, const g::Radian &start,
                  const g::Radian &end, const Scalar &colour, int thickness, LineType line_type, int shift, float opacity) {
    // The shift counts fractional bits in the centre and axes. With shift 4 the unit is 1/16, so a
    // coordinate of 163 means 10.1875.
    if (shift < 0 || shift > 16) return false;
    const double unit = std::ldexp(1.0, -shift);
    double c, s;
    raster::turn_of(angle.radian, &c, &s);
    if (!std::isfinite(angle.radian)) c = NAN;
    const double sweep = raster::sweep_of(start.radian, end.radian);
    // The axes are used as semi-axes without halving, unlike the side lengths of a rotated
    // rectangle in draw_inscribed. The angles are not scaled by the shift.
    return draw_detail::draw_round(image, center.x * unit, center.y * unit, axes.width * unit, axes.height * unit, c, s,
                                   start.radian, sweep, false, colour, thickness, line_type, opacity);
}
bool draw_ellipse(Mat &image, const g::RotateRect2i &box, const Scalar &colour, int thickness, LineType line_type,
                  float opacity) {
    return draw_inscribed(image, box, colour, thickness, line_type, opacity);
}
bool draw_ellipse(Mat &image, const g::RotateRect2f &box, const Scalar &colour, int thickness, LineType line_type,
                  float opacity) {
    return draw_inscribed(image, box, colour, thickness, line_type, opacity);
}
// Forwards to draw, so both names give the same pixels and the same refusals.
bool draw_ellipse(Mat &image, const g::Ellipse2f &shape, const g::Radian &start, const g::Radian &end, const Scalar &colour,
                  int thickness, LineType line_type, float opacity) {
    return draw(image, shape, start, end, colour, thickness, line_type, opacity);
}

}  // namespace zenv
