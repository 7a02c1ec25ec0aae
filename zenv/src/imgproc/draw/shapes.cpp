// draw for the geometry shapes: open paths (lines, rays, segments, line
// strings), closed outlines (rings, polygons, rectangles, rotated
// rectangles, contour lists) and the round shapes (circles, ellipses, arcs).

#include <cmath>

#include "imgproc/draw/canvas.h"
#include "zenv/imgproc/drawing.h"

namespace zenv {

namespace g = lumenfold::geometry;
using draw_detail::Canvas;
using draw_detail::Pen;
using draw_detail::RealPoint;

namespace draw_detail {

// Draws geometry shapes by turning each into polylines, an area or ellipse parameters, and sending
// it through draw_open, draw_closed or draw_round. Those three check the pen, image, opacity and
// coordinates before they create a Canvas, then gather strokes or a fill and blend once. Overloads
// that meet a non-finite angle or coefficient pass on a NaN, so the refusal comes from the same
// checks. A return of false means nothing was drawn, while true can also mean that the shape
// missed the image.
bool begin(const Mat& image, int thickness, int line_type, float opacity, Pen* pen) {
    return usable_image(image) && make_pen(thickness, line_type, pen) && usable_opacity(opacity);
}

// An empty list passes; a path without points is not an error.
bool finite_points(const std::vector<RealPoint>& points) {
    for (const RealPoint& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace draw_detail

namespace {

constexpr double kPi = 3.141592653589793;

using Path = std::vector<RealPoint>;
using Paths = std::vector<Path>;

template <class Points>
Path path_of(const Points& points) {
    Path out;
    // Both the integer and the float shapes end up in double here, so the code after this has one
    // coordinate type.
    out.reserve(points.size());
    for (const auto& p : points) out.push_back(RealPoint{static_cast<double>(p.x), static_cast<double>(p.y)});
    return out;
}

bool finite_paths(const Paths& paths) {
    // All paths are checked before the first stroke, so a bad value in the last one still rejects
    // the call as a whole.
    for (const Path& p : paths)
        if (!draw_detail::finite_points(p)) return false;
    return true;
}

// Open paths: kFilled refused.
bool draw_open(Mat& image, const Paths& paths, const Scalar& colour, int thickness, LineType line_type, float opacity) {
    Pen pen;
    // The order matters: begin fills in the pen, and only then can pen.filled be read. make_pen
    // accepts the filled thickness, so open paths have to refuse it here.
    if (!draw_detail::begin(image, thickness, line_type, opacity, &pen) || pen.filled || !finite_paths(paths)) return false;
    Canvas canvas(image.cols, image.rows);
    // All paths share one canvas, so places where they cross are blended once.
    for (const Path& p : paths) draw_detail::stroke_path(canvas, p, false, pen);
    canvas.blend(image, colour, opacity);
    return true;
}

// Closed outlines, filled through the rasteriser's Area.
bool draw_closed(Mat& image, const Paths& rings, const raster::Area& area, const Scalar& colour, int thickness,
                 LineType line_type, float opacity) {
    Pen pen;
    // Only the rings are tested for finite values, not the area. Callers therefore have to build
    // both from the same shape.
    if (!draw_detail::begin(image, thickness, line_type, opacity, &pen) || !finite_paths(rings)) return false;
    Canvas canvas(image.cols, image.rows);
    if (pen.filled) {
        // The rings travel with the area because an anti-aliased fill also strokes them for its
        // soft edge.
        draw_detail::fill_area(canvas, area, rings, pen);
    } else {
        // The flag true adds the closing segment, so rings need not repeat their first point.
        for (const Path& r : rings) draw_detail::stroke_path(canvas, r, true, pen);
    }
    canvas.blend(image, colour, opacity);
    return true;
}

template <class Shape>
bool draw_areal(Mat& image, const Shape& shape, const Paths& rings, const Scalar& colour, int thickness,
                LineType line_type, float opacity) {
    raster::Area area;
    // The area is read only for a filled pen, so stroked shapes skip building it. The test on
    // kFilled has to agree with the thickness that make_pen marks as filled, or a fill would get
    // an empty area.
    if (thickness == kFilled) raster::add_shape(area, shape);
    return draw_closed(image, rings, area, colour, thickness, line_type, opacity);
}

template <class P>
Paths polygon_rings(const P& polygon) {
    // The outer ring comes first, then each hole as a ring of its own, so stroking a polygon
    // outlines its holes too.
    Paths out{path_of(polygon.outer)};
    for (const auto& h : polygon.inners) out.push_back(path_of(h));
    return out;
}

// The far corner is x + w, y + h itself, not one pixel less: x = 10 and w = 5 put the right edge
// at 15. The sums are made in double, so large integer rectangles do not overflow.
Paths box_ring(double x, double y, double w, double h) { return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}; }

Paths turned_box_ring(double cx, double cy, double w, double h, float radian) {
    double c, s;
    raster::turn_of(radian, &c, &s);
    Path ring;
    // The factors walk the corners in the same order as box_ring, so an unturned box gives the
    // same ring up to rounding.
    for (const auto& k : {std::make_pair(-0.5, -0.5), std::make_pair(0.5, -0.5), std::make_pair(0.5, 0.5), std::make_pair(-0.5, 0.5)}) {
        // u and v are offsets from the centre before the turn. With w = 4, h = 2, c = 0 and s = 1,
        // the first corner (-2, -1) turns to (1, -2).
        const double u = k.first * w, v = k.second * h;
        ring.push_back(RealPoint{cx + u * c - v * s, cy + u * s + v * c});
    }
    return {ring};
}

// An infinite line, a ray or a segment as the segment inside the image
// widened by the pen (in double, before any pixel is visited).
bool line_through(const Mat& image, RealPoint p, double dx, double dy, bool ray, double reach, Path* out) {
    // The window is larger than the image by the pen's reach and a little more, so the cut ends
    // and their caps stay out of sight. For 100 columns and a reach of 2 it runs from -4 to 103.
    const double xmin = -reach - 2, ymin = -reach - 2, xmax = image.cols + reach + 1, ymax = image.rows + reach + 1;
    // Points are p + t * (dx, dy). A ray starts at t = 0, a line has no lower limit, and the four
    // sides below narrow the interval.
    double t0 = ray ? 0.0 : -INFINITY, t1 = INFINITY;
    // Each side of the window is a condition on t. With d > 0 it raises the lower end, with d < 0
    // it lowers the upper end; with d = 0 the path runs parallel to that side, and only the sign
    // of q decides.
    auto side = [&](double q, double d) {  // q + t d >= 0
        if (d == 0) return q >= 0;
        const double r = -q / d;
        if (d > 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        return true;
    };
    // For p = (0, 50) and direction (1, 0) in that 100-pixel window, a line gets t from -4 to 103
    // and a ray from 0 to 103. An empty interval has t0 > t1, and writing the test as !(t0 <= t1)
    // also rejects NaN.
    if (!(side(p.x - xmin, dx) && side(xmax - p.x, -dx) && side(p.y - ymin, dy) && side(ymax - p.y, -dy)) || !(t0 <= t1) ||
        !std::isfinite(t0) || !std::isfinite(t1))
        return false;
    *out = {{p.x + t0 * dx, p.y + t0 * dy}, {p.x + t1 * dx, p.y + t1 * dy}};
    // *out is written only on success; callers leave the segment out when this function returns
    // false.
    return true;
}

// Thickness 5 gives 3.5. The value has not been validated at this point, so zero and negative
// thicknesses also get 2.0 and are refused later in draw_open.
double reach_of(int thickness) { return thickness > 1 ? std::min(0.5 * thickness, draw_detail::kMaxPenRadius) + 1.0 : 2.0; }

template <class Ray>
bool draw_ray(Mat& image, const Ray& ray, const Scalar& colour, int thickness, LineType line_type, float opacity) {
    const RealPoint p{static_cast<double>(ray.start.x), static_cast<double>(ray.start.y)};
    const double dx = ray.direction.x, dy = ray.direction.y;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(dx) || !std::isfinite(dy))
        return draw_open(image, {{{NAN, NAN}}}, colour, thickness, line_type, opacity);
    Paths paths;
    Path seg;
    // A zero direction has no line to clip, so the start is passed on as a path of one point.
    // Other directions need no normalising, because t is measured in their own length.
    if (dx == 0 && dy == 0) paths.push_back({p});
    else if (line_through(image, p, dx, dy, true, reach_of(thickness), &seg)) paths.push_back(seg);
    // A ray that misses the image arrives here with no paths; draw_open still checks the pen and
    // image and then returns true.
    return draw_open(image, paths, colour, thickness, line_type, opacity);
}

template <class Seg>
bool draw_segment(Mat& image, const Seg& s, const Scalar& colour, int thickness, LineType line_type, float opacity) {
    // One path of two points, passed on unclipped: the ends are given, unlike those of a line or
    // ray, and the canvas clips the pixels.
    return draw_open(image, {{{static_cast<double>(s.first.x), static_cast<double>(s.first.y)},
                              {static_cast<double>(s.second.x), static_cast<double>(s.second.y)}}},
                     colour, thickness, line_type, opacity);
}

template <class Multi>
Paths paths_of(const Multi& multi) {
    Paths out;
    out.reserve(multi.size());
    // Empty members stay in the list as empty paths, so the result has as many entries as the
    // input.
    for (const auto& l : multi) out.push_back(path_of(l));
    return out;
}

}  // namespace

bool draw(Mat &image, const g::Line2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    const double a = shape.a, b = shape.b, c = shape.c;
    // Checked before the division below, and routed through draw_open so that the call returns
    // false.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
        return draw_open(image, {{{NAN, NAN}}}, colour, thickness, line_type, opacity);
    Paths paths;
    // Worked example: 3x + 4y - 10 = 0 has n2 = 25, the point (1.2, 1.6) and the direction (-4,
    // 3). The point is the one on the line nearest the origin.
    const double n2 = a * a + b * b;
    Path seg;
    // a x + b y + c = 0 runs along (-b, a) through -c (a, b) / (a^2 + b^2);
    // with a = b = 0 there is no line to draw.
    if (n2 > 0 && line_through(image, RealPoint{-c * a / n2, -c * b / n2}, -b, a, false, reach_of(thickness), &seg))
        paths.push_back(seg);
    // With no line to draw, or one that misses the image, the list is empty and the result is true
    // if the other arguments are valid.
    return draw_open(image, paths, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Segment2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_segment(image, shape, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Segment2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_segment(image, shape, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Ray2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_ray(image, shape, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Ray2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_ray(image, shape, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::LineString2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_open(image, {path_of(shape)}, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::LineString2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_open(image, {path_of(shape)}, colour, thickness, line_type, opacity);
}
// The shape goes along twice: itself for building the area when filling, and as a path for
// stroking and soft edges.
bool draw(Mat &image, const g::Ring2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_areal(image, shape, {path_of(shape)}, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Ring2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_areal(image, shape, {path_of(shape)}, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Polygon2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_areal(image, shape, polygon_rings(shape), colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Polygon2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_areal(image, shape, polygon_rings(shape), colour, thickness, line_type, opacity);
}
// The rectangle is outlined through its real corner coordinates; the fill is built from the shape
// itself by add_shape.
bool draw(Mat &image, const g::Rect2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_areal(image, shape, box_ring(shape.min_corner.x, shape.min_corner.y, shape.size.w, shape.size.h), colour,
                      thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Rect2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_areal(image, shape, box_ring(shape.min_corner.x, shape.min_corner.y, shape.size.w, shape.size.h), colour,
                      thickness, line_type, opacity);
}
bool draw(Mat &image, const g::RotateRect2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    // The angle is tested here because draw_areal hands the shape itself to add_shape when
    // filling, before draw_closed looks at the ring.
    if (!std::isfinite(shape.radian.radian)) return draw_open(image, {{{NAN, NAN}}}, colour, thickness, line_type, opacity);
    return draw_areal(image, shape, turned_box_ring(shape.center.x, shape.center.y, shape.size.w, shape.size.h, shape.radian.radian),
                      colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::RotateRect2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    if (!std::isfinite(shape.radian.radian)) return draw_open(image, {{{NAN, NAN}}}, colour, thickness, line_type, opacity);
    return draw_areal(image, shape, turned_box_ring(shape.center.x, shape.center.y, shape.size.w, shape.size.h, shape.radian.radian),
                      colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::MultiPolygon2i &shape, const Scalar &colour, bool filled, int thickness, LineType line_type,
          float opacity) {
    Paths rings;
    for (const auto& p : shape)
        for (Path& r : polygon_rings(p)) rings.push_back(std::move(r));
    raster::Area area;
    Pen pen;
    // The caller's thickness has to be checked before the fill branch replaces it with kFilled;
    // otherwise filled = true with thickness 0 would be accepted.
    if (!draw_detail::begin(image, thickness, line_type, opacity, &pen)) return false;
    // Either the flag or a filled thickness selects the fill.
    if (filled || pen.filled) {
        raster::add_shape(area, shape);
        // The flag fills with the pen's line type; its thickness is checked only.
        return draw_closed(image, rings, area, colour, kFilled, line_type, opacity);
    }
    // The area is still empty here, which is fine because draw_closed reads it only for a filled
    // pen.
    return draw_closed(image, rings, area, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::MultiPolygon2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    // This overload has no fill flag; only thickness kFilled fills it. The rings of all polygons
    // go into one list, so the whole set is blended in one step.
    Paths rings;
    for (const auto& p : shape)
        for (Path& r : polygon_rings(p)) rings.push_back(std::move(r));
    return draw_areal(image, shape, rings, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::MultiLineString2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_open(image, paths_of(shape), colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::MultiLineString2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    return draw_open(image, paths_of(shape), colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const std::vector<std::vector<g::Point2i> > &contours, const Scalar &colour, int thickness,
          LineType line_type, float opacity) {
    Paths rings = paths_of(contours);
    raster::Area area;
    // Each contour becomes a polygon of its own with no holes listed; nesting between contours is
    // not worked out here.
    if (thickness == kFilled)
        for (const Path& r : rings) area.real_polygons.push_back(raster::RealPolygon{r, {}});
    return draw_closed(image, rings, area, colour, thickness, line_type, opacity);
}

// ---- circles, ellipses, arcs ------------------------------------------------------

namespace draw_detail {

// An ellipse (or its arc from start over sweep, 2*pi and more: whole) with
// the pen; filled arcs are sectors.
bool draw_round(Mat& image, double cx, double cy, double a, double b, double c, double s, double start, double sweep,
                bool circle, const Scalar& colour, int thickness, int line_type, float opacity) {
    Pen pen;
    if (!begin(image, thickness, line_type, opacity, &pen)) return false;
    // This also catches the NaN cosine that callers set for a non-finite angle, and a NaN radius
    // that passed their test for negative values.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) ||
        !std::isfinite(s) || !std::isfinite(start) || !std::isfinite(sweep))
        return false;
    // Only the magnitude of the semi-axes counts, so callers for which a negative size is an error
    // have to refuse it themselves, as the circle and arc overloads do.
    a = std::fabs(a);
    b = std::fabs(b);
    // Callers pass exactly 2 * kPi for a full turn, so the test depends on equality; the kPi in
    // ellipse_marker.cpp has to keep the same value.
    const bool whole = sweep >= 2 * kPi;
    Canvas canvas(image.cols, image.rows);
    // How far outside the image the curve can lie and still leave a mark: thickness 3 with
    // anti-aliasing gives 1.5 + 1.5 = 3.
    const double reach = pen.aa() ? pen.radius() + 1.5 : pen.radius() + 1.0;
    if (pen.filled) {
        raster::Area area;
        raster::EllipseArea e;
        e.cx = cx;
        e.cy = cy;
        e.a = a;
        e.b = b;
        e.cos_angle = c;
        e.sin_angle = s;
        e.start = start;
        // Any sweep of 2*pi or more means the whole ellipse; 7.0 lies clearly above 6.283, so
        // rounding cannot turn a full ellipse into a sector.
        e.sweep = whole ? 7.0 : sweep;
        area.ellipses.push_back(e);
        Paths outlines;
        // Only an anti-aliased fill needs outlines, and a reach of 2.0 is enough for its thin edge
        // pen.
        if (pen.aa()) {
            for (Path& p : ellipse_pieces(cx, cy, a, b, c, s, start, whole ? 2 * kPi : sweep, image.cols, image.rows, 2.0)) {
                // The centre in front of the arc turns the closed outline into that of a sector:
                // centre, along the arc, and back to the centre.
                if (!whole) p.insert(p.begin(), RealPoint{cx, cy});
                outlines.push_back(std::move(p));
            }
        }
        fill_area(canvas, area, outlines, pen);
    } else if (circle && whole && !(!pen.aa() && pen.thickness == 1)) {
        // Taken by whole circles with a thick or anti-aliased pen. A plain 1-px circle, an arc and
        // an ellipse go through sampled polylines instead.
        stroke_circle(canvas, cx, cy, a, pen);
    } else {
        // The pieces are stroked open, because the curve may have been cut where it leaves the
        // image, and closing such a piece would draw a chord across it.
        for (const Path& p : ellipse_pieces(cx, cy, a, b, c, s, start, whole ? 2 * kPi : sweep, image.cols, image.rows, reach))
            stroke_path(canvas, p, false, pen);
    }
    canvas.blend(image, colour, opacity);
    return true;
}

}  // namespace draw_detail

bool draw(Mat &image, const g::Ellipse2f &shape, const g::Radian &start, const g::Radian &end, const Scalar &colour,
          int thickness, LineType line_type, float opacity) {
    double c, s;
    // The axis values are passed on as semi-axes without halving; an axis of 20 by 10 spans 40 by
    // 20 pixels.
    raster::turn_of(shape.radian.radian, &c, &s);
    if (!std::isfinite(shape.radian.radian)) c = NAN;
    const double sweep = raster::sweep_of(start.radian, end.radian);
    return draw_detail::draw_round(image, shape.center.x, shape.center.y, shape.axis.w, shape.axis.h, c, s, start.radian,
                                   sweep, false, colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Circle2i &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    // Refused here because draw_round would take the absolute value and draw the circle anyway.
    if (shape.radius < 0) return false;
    return draw_detail::draw_round(image, shape.center.x, shape.center.y, shape.radius, shape.radius, 1, 0, 0, 2 * kPi, true,
                                   colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Circle2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    // A NaN radius is not below zero and passes this line, but draw_round then refuses it.
    if (shape.radius < 0) return false;
    return draw_detail::draw_round(image, shape.center.x, shape.center.y, shape.radius, shape.radius, 1, 0, 0, 2 * kPi, true,
                                   colour, thickness, line_type, opacity);
}
bool draw(Mat &image, const g::Arc2f &shape, const Scalar &colour, int thickness, LineType line_type, float opacity) {
    if (shape.radius < 0) return false;
    // The circle flag is set for arcs as well, but it takes effect only when the sweep makes a
    // full turn. With a filled pen a shorter arc becomes a sector.
    const double sweep = raster::sweep_of(shape.start_angle.radian, shape.end_angle.radian);
    return draw_detail::draw_round(image, shape.center.x, shape.center.y, shape.radius, shape.radius, 1, 0,
                                   shape.start_angle.radian, sweep, true, colour, thickness, line_type, opacity);
}

}  // namespace zenv
