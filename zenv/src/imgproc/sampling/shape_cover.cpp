// The pixels a geometry shape covers, on the library's polygon and line
// rasterisers.

#include "imgproc/sampling/shape_cover.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/mat/mat_internal.h"
#include "lumenfold/geometry/shapes.h"
#include "zenv/core/detail/line_raster.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {
namespace cover {

namespace {

namespace geo = lumenfold::geometry;
using raster::LineMode;

// The covered pixels of a shape, written into an 8UC1 mask of the image's size.
class Coverage {
public:
    // The mask's pixel (0, 0) is the shape's pixel (ox, oy).
    Coverage(Mat& mask, LineMode mode, int ox, int oy) : mask_(mask), mode_(mode), ox_(ox), oy_(oy) {}

    // Endpoints arrive in the shape's coordinates and lose the offset here, so callers pass them
    // unshifted. Each reported span fills columns [x0, x1) of row y. Pixels hit twice are simply
    // set to 255 again, so pieces that share an end or cross each other need no special care.
    void segment(double ax, double ay, double bx, double by) {
        raster::line_spans(ax - ox_, ay - oy_, bx - ox_, by - oy_, mode_, mask_.cols, mask_.rows, [this](int y, int x0, int x1) {
            std::fill(mask_.ptr(y) + x0, mask_.ptr(y) + x1, uchar(255));
        });
    }
    template <class Points>
    void polyline(const Points& pts, bool closed) {
        // A single point makes no segment, so it is marked as a pixel of its own.
        if (pts.size() == 1) point(pts[0].x, pts[0].y);
        // Writing i + 1 < size, not i < size - 1, keeps the unsigned arithmetic from wrapping on
        // an empty sequence, which then draws nothing.
        for (size_t i = 0; i + 1 < pts.size(); ++i) segment(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
        // With two points the closing segment would only retrace the one already drawn.
        if (closed && pts.size() > 2) segment(pts.back().x, pts.back().y, pts[0].x, pts[0].y);
    }
    // Marks the pixel whose centre is nearest, halves going up: 2.5 gives 3 and -2.5 gives -2.
    // Positions outside the mask are dropped.
    void point(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        // The values stay in double until the range test below has passed, because casting a
        // double that does not fit an int is undefined.
        const double px = std::floor(x + 0.5) - ox_, py = std::floor(y + 0.5) - oy_;
        if (px >= 0 && px < mask_.cols && py >= 0 && py < mask_.rows)
            mask_.ptr(static_cast<int>(py))[static_cast<int>(px)] = 255;
    }
    // A line or ray: a segment long enough to leave the image.
    void ray(double x, double y, double dx, double dy, bool both_ways) {
        const double n = std::hypot(dx, dy);
        // Written as !(n > 0) so that a NaN length is turned away along with a zero one; without a
        // usable direction nothing is drawn.
        if (!(n > 0) || !std::isfinite(n)) return;
        // No mask pixel is farther from the start than the sum in brackets, so four times that
        // surely leaves the image. For a 100 x 50 mask and a start at mask position (10, 20) the
        // length is 4 * 180 + 4 = 724 pixels.
        const double far = 4.0 * (std::fabs(x - ox_) + std::fabs(y - oy_) + mask_.cols + mask_.rows) + 4;
        const double ux = dx / n * far, uy = dy / n * far;
        // A line runs the same length backwards from the given point, while a ray begins at it.
        segment(both_ways ? x - ux : x, both_ways ? y - uy : y, x + ux, y + uy);
    }
    // The arc as a polyline whose pieces are at most half a pixel long.
    void arc(const geo::Arc2f& a) {
        const double r = a.radius, t0 = a.start_angle.radian, t1 = a.end_angle.radian;
        if (!std::isfinite(r) || !std::isfinite(t0) || !std::isfinite(t1)) return;
        double sweep = t1 - t0;
        // A full turn or more is drawn once around. The sign of the sweep is lost here, which does
        // not matter since the whole circle is covered either way.
        if (std::fabs(sweep) >= 2 * M_PI) sweep = 2 * M_PI;
        const double len = std::fabs(sweep * r);
        // A quarter turn of radius 10 is 15.7 pixels long and gets 32 + 1 = 33 pieces of about
        // 0.48 pixel. A zero length still gives one step, so the start point is drawn. The cap
        // bounds the work for huge arcs, whose pieces then grow longer than half a pixel.
        const double steps = std::min(std::ceil(len / 0.5) + 1, 1e6);
        double px = a.center.x + r * std::cos(t0), py = a.center.y + r * std::sin(t0);
        for (int k = 1; k <= static_cast<int>(steps); ++k) {
            // The angle is computed afresh from k, not accumulated, so rounding errors do not add
            // up along the arc.
            const double t = t0 + sweep * k / steps;
            const double qx = a.center.x + r * std::cos(t), qy = a.center.y + r * std::sin(t);
            segment(px, py, qx, qy);
            px = qx;
            py = qy;
        }
    }

private:
    // Held by reference: the mask must outlive this object, and drawing changes the caller's
    // pixels.
    Mat& mask_;
    LineMode mode_;
    // Whole pixels, so subtracting the offset after rounding in point() gives the same pixel as
    // rounding in image coordinates.
    int ox_, oy_;
};

// Adds the region to `area` (areal shapes) or to `cover` (the others);
// with `probe`, only areal shapes are added. False for shapes that cover
// nothing by nature.
bool add_region(const geo::IGeometry& g, raster::Area& area, Coverage& cover, bool probe) {
    using T = geo::IGeometry;
    if (probe) {
        // Which kind the shape is: areal shapes go into `area`, the others
        // only report that they cover something.
        switch (g.type()) {
            case T::kRadian:
            case T::kSize2f:
            case T::kSize2i:
            case T::kVector2f:
            case T::kVector2i:
                return false;
            case T::kRect2f:
            case T::kRect2i:
            case T::kRotateRect2f:
            case T::kRotateRect2i:
            case T::kCircle2f:
            case T::kCircle2i:
            case T::kEllipse2f:
            case T::kRing2f:
            case T::kRing2i:
            case T::kPolygon2f:
            case T::kPolygon2i:
            case T::kMultiPolygon2f:
            case T::kMultiPolygon2i:
                // Areal shapes leave this switch and are added to `area` by the one below, just as
                // without `probe`.
                break;
            default:
                // Returning here means `cover` is never drawn on while probing, so the caller can
                // hand in one with an empty mask.
                return true;
        }
    }
    switch (g.type()) {
        case T::kRadian:
        case T::kSize2f:
        case T::kSize2i:
        case T::kVector2f:
        case T::kVector2i:
            return false;
        case T::kPoint2f: {
            const auto& p = static_cast<const geo::Point2f&>(g);
            cover.point(p.x, p.y);
            return true;
        }
        case T::kPoint2i: {
            const auto& p = static_cast<const geo::Point2i&>(g);
            cover.point(p.x, p.y);
            return true;
        }
        case T::kMultiPoint2f:
            for (const auto& p : static_cast<const geo::MultiPoint2f&>(g)) cover.point(p.x, p.y);
            return true;
        case T::kMultiPoint2i:
            for (const auto& p : static_cast<const geo::MultiPoint2i&>(g)) cover.point(p.x, p.y);
            return true;
        case T::kSegment2f: {
            const auto& s = static_cast<const geo::Segment2f&>(g);
            cover.segment(s.first.x, s.first.y, s.second.x, s.second.y);
            return true;
        }
        case T::kSegment2i: {
            const auto& s = static_cast<const geo::Segment2i&>(g);
            cover.segment(s.first.x, s.first.y, s.second.x, s.second.y);
            return true;
        }
        case T::kMultiSegment2f:
            for (const auto& s : static_cast<const geo::MultiSegment2f&>(g))
                cover.segment(s.first.x, s.first.y, s.second.x, s.second.y);
            return true;
        case T::kRay2f: {
            const auto& r = static_cast<const geo::Ray2f&>(g);
            // The direction may have any length above zero, as ray() normalises it.
            cover.ray(r.start.x, r.start.y, r.direction.x, r.direction.y, false);
            return true;
        }
        case T::kRay2i: {
            const auto& r = static_cast<const geo::Ray2i&>(g);
            cover.ray(r.start.x, r.start.y, r.direction.x, r.direction.y, false);
            return true;
        }
        case T::kLine2f: {
            // a x + b y + c = 0: the foot of the origin, along (-b, a).
            const auto& l = static_cast<const geo::Line2f&>(g);
            // For 3x + 4y - 25 = 0, n2 is 25, the foot is (75 / 25, 100 / 25) = (3, 4) and the
            // direction is (-4, 3). Dividing by n2 lets the coefficients come in any scale.
            const double a = l.a, b = l.b, c = l.c, n2 = a * a + b * b;
            // With a and b both zero, or NaN, there is no line to draw. The answer is still true:
            // the kind of shape can cover pixels, this one just covers none.
            if (!(n2 > 0)) return true;
            cover.ray(-a * c / n2, -b * c / n2, -b, a, true);
            return true;
        }
        case T::kLineString2f:
            cover.polyline(static_cast<const geo::LineString2f&>(g), false);
            return true;
        case T::kLineString2i:
            cover.polyline(static_cast<const geo::LineString2i&>(g), false);
            return true;
        case T::kMultiLineString2f:
            for (const auto& s : static_cast<const geo::MultiLineString2f&>(g)) cover.polyline(s, false);
            return true;
        case T::kMultiLineString2i:
            for (const auto& s : static_cast<const geo::MultiLineString2i&>(g)) cover.polyline(s, false);
            return true;
        case T::kArc2f:
            cover.arc(static_cast<const geo::Arc2f&>(g));
            return true;
        // From here on the shapes are areal: they only collect in `area` and leave `cover` alone,
        // and shape_pixels turns the area into pixels afterwards.
        case T::kRect2f: raster::add_shape(area, static_cast<const geo::Rect2f&>(g)); return true;
        case T::kRect2i: raster::add_shape(area, static_cast<const geo::Rect2i&>(g)); return true;
        case T::kRotateRect2f: raster::add_shape(area, static_cast<const geo::RotateRect2f&>(g)); return true;
        case T::kRotateRect2i: raster::add_shape(area, static_cast<const geo::RotateRect2i&>(g)); return true;
        case T::kCircle2f: raster::add_shape(area, static_cast<const geo::Circle2f&>(g)); return true;
        case T::kCircle2i: raster::add_shape(area, static_cast<const geo::Circle2i&>(g)); return true;
        case T::kEllipse2f: raster::add_shape(area, static_cast<const geo::Ellipse2f&>(g)); return true;
        case T::kRing2f: raster::add_shape(area, static_cast<const geo::Ring2f&>(g)); return true;
        case T::kRing2i: raster::add_shape(area, static_cast<const geo::Ring2i&>(g)); return true;
        case T::kPolygon2f: raster::add_shape(area, static_cast<const geo::Polygon2f&>(g)); return true;
        case T::kPolygon2i: raster::add_shape(area, static_cast<const geo::Polygon2i&>(g)); return true;
        case T::kMultiPolygon2f:
            // The polygons all go into the same area, so they are rasterised together in one call.
            for (const auto& p : static_cast<const geo::MultiPolygon2f&>(g)) raster::add_shape(area, p);
            return true;
        case T::kMultiPolygon2i:
            for (const auto& p : static_cast<const geo::MultiPolygon2i&>(g)) raster::add_shape(area, p);
            return true;
    }
    return false;
}

}  // namespace

// Works in two passes: a probe sorts the shape into areal or not, then either the collected area
// is rasterised directly or the lines and points are drawn into a mask. False means a kind that
// covers nothing by nature; a shape that merely misses the window gives true with an empty set.
bool shape_pixels(const geo::IGeometry& shape, const Rect& window, bool connected8, runs::PixelSet& out) {
    out.runs.clear();
    raster::Area area;
    Mat none;
    Coverage probe(none, LineMode::kCrossed, 0, 0);
    if (!add_region(shape, area, probe, true)) return false;
    // Tested after the probe, so the returned value depends on the shape alone and not on the
    // window.
    if (window.width <= 0 || window.height <= 0) return true;
    if (!area.empty()) {
        // The window's corner goes into the call itself, so no translation follows as it does for
        // the mask below.
        out = runs::from_rows(raster::window_runs(area, window.x, window.y, window.width, window.height));
        return true;
    }
    // One byte per window pixel, all zero at first. An areal shape whose area came out empty also
    // gets here; it draws nothing, so its result is empty.
    Mat mask(window.height, window.width, ZN_8UC1, Scalar(0));
    Coverage lines(mask, connected8 ? LineMode::kConnected8 : LineMode::kCrossed, window.x, window.y);
    add_region(shape, area, lines, false);
    // Moves the mask's runs back into image coordinates: with a window at (100, 50), image point
    // (103, 52) sets mask pixel (3, 2), which becomes (103, 52) again.
    out = runs::translate(runs::from_mask(mask), window.x, window.y);
    return true;
}

// Gathers the bounding box of the shape in double, then widens it to whole pixels. `window` is
// written only on success; false means the shape has no finite box.
bool shape_window(const geo::IGeometry& g, Rect& window, const char* what) {
    using T = geo::IGeometry;
    // The box starts inside out, so the first point sets all four bounds, and a shape without
    // points leaves x0 > x1 for the test at the end to catch.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    // Grows the box by a point, or by a square of half-width r around it. The old bound comes
    // first in min and max, so a NaN coordinate compares false and leaves the bound as it was.
    auto add = [&](double x, double y, double r = 0) {
        x0 = std::min(x0, x - r);
        x1 = std::max(x1, x + r);
        y0 = std::min(y0, y - r);
        y1 = std::max(y1, y + r);
    };
    auto seq = [&](const auto& pts) {
        for (const auto& p : pts) add(p.x, p.y);
    };
    auto rect = [&](const auto& r) {
        add(r.min_corner.x, r.min_corner.y);
        // Widened to double before adding, so integer corners and sizes cannot overflow. A
        // negative size also works, since add() takes the corners in either order.
        add(double(r.min_corner.x) + r.size.w, double(r.min_corner.y) + r.size.h);
    };
    // Half the diagonal reaches the corners at every angle, so the rotation need not be looked at:
    // a 6 x 8 rectangle gets a radius of 5.
    auto turned = [&](const auto& r) { add(r.center.x, r.center.y, 0.5 * std::hypot(double(r.size.w), double(r.size.h))); };
    auto circle = [&](const auto& c) { add(c.center.x, c.center.y, std::fabs(double(c.radius))); };
    auto seg = [&](const auto& s) {
        add(s.first.x, s.first.y);
        add(s.second.x, s.second.y);
    };
    auto polys = [&](const auto& ps) {
        // The outer rings are enough for a box, as holes lie within them.
        for (const auto& p : ps) seq(p.outer);
    };
    switch (g.type()) {
        case T::kPoint2f: add(static_cast<const geo::Point2f&>(g).x, static_cast<const geo::Point2f&>(g).y); break;
        case T::kPoint2i: add(static_cast<const geo::Point2i&>(g).x, static_cast<const geo::Point2i&>(g).y); break;
        case T::kMultiPoint2f: seq(static_cast<const geo::MultiPoint2f&>(g)); break;
        case T::kMultiPoint2i: seq(static_cast<const geo::MultiPoint2i&>(g)); break;
        case T::kLineString2f: seq(static_cast<const geo::LineString2f&>(g)); break;
        case T::kLineString2i: seq(static_cast<const geo::LineString2i&>(g)); break;
        case T::kRing2f: seq(static_cast<const geo::Ring2f&>(g)); break;
        case T::kRing2i: seq(static_cast<const geo::Ring2i&>(g)); break;
        case T::kMultiLineString2f:
            for (const auto& s : static_cast<const geo::MultiLineString2f&>(g)) seq(s);
            break;
        case T::kMultiLineString2i:
            for (const auto& s : static_cast<const geo::MultiLineString2i&>(g)) seq(s);
            break;
        case T::kSegment2f: seg(static_cast<const geo::Segment2f&>(g)); break;
        case T::kSegment2i: seg(static_cast<const geo::Segment2i&>(g)); break;
        case T::kMultiSegment2f:
            for (const auto& s : static_cast<const geo::MultiSegment2f&>(g)) seg(s);
            break;
        case T::kRect2f: rect(static_cast<const geo::Rect2f&>(g)); break;
        case T::kRect2i: rect(static_cast<const geo::Rect2i&>(g)); break;
        case T::kRotateRect2f: turned(static_cast<const geo::RotateRect2f&>(g)); break;
        case T::kRotateRect2i: turned(static_cast<const geo::RotateRect2i&>(g)); break;
        case T::kCircle2f: circle(static_cast<const geo::Circle2f&>(g)); break;
        case T::kCircle2i: circle(static_cast<const geo::Circle2i&>(g)); break;
        case T::kEllipse2f: {
            const auto& e = static_cast<const geo::Ellipse2f&>(g);
            // The larger axis value serves as radius in both directions, which keeps the box
            // independent of the ellipse's rotation.
            add(e.center.x, e.center.y, std::max(std::fabs(double(e.axis.w)), std::fabs(double(e.axis.h))));
            break;
        }
        case T::kArc2f: {
            const auto& a = static_cast<const geo::Arc2f&>(g);
            // Takes the box of the whole circle, whatever the angles, so it may be larger than the
            // arc needs.
            add(a.center.x, a.center.y, std::fabs(double(a.radius)));
            break;
        }
        case T::kPolygon2f: seq(static_cast<const geo::Polygon2f&>(g).outer); break;
        case T::kPolygon2i: seq(static_cast<const geo::Polygon2i&>(g).outer); break;
        case T::kMultiPolygon2f: polys(static_cast<const geo::MultiPolygon2f&>(g)); break;
        case T::kMultiPolygon2i: polys(static_cast<const geo::MultiPolygon2i&>(g)); break;
        // Rays and lines end up here because they have no finite extent, as do the kinds that have
        // no position.
        default: return false;
    }
    // The negated comparisons catch the inside-out box of a shape without points; the rest catches
    // infinite coordinates.
    if (!(x0 <= x1) || !(y0 <= y1) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) ||
        !std::isfinite(y1))
        return false;
    // A pixel of margin on each side for crossed lines.
    const double fx0 = std::floor(x0) - 1, fy0 = std::floor(y0) - 1, fx1 = std::ceil(x1) + 1, fy1 = std::ceil(y1) + 1;
    // Checked in double before any cast: the product could overflow an int, and the limits keep
    // every edge just within the int range.
    if ((fx1 - fx0 + 1) * (fy1 - fy0 + 1) > double(runs::kMaxPixels) || fx0 < -2147483000.0 || fy0 < -2147483000.0 ||
        fx1 > 2147483000.0 || fy1 > 2147483000.0)
        detail::bad_argument(std::string("The ") + what + " spans more than 2^26 pixels",
                             "zenv::cover::shape_window", ZN_SOURCE_FILE, __LINE__);
    // Both end pixels count, hence the + 1. A point at (5.3, 7) gives columns 4 to 7 and rows 6 to
    // 8, so the window is Rect(4, 6, 4, 3).
    window = Rect(int(fx0), int(fy0), int(fx1 - fx0 + 1), int(fy1 - fy0 + 1));
    return true;
}

}  // namespace cover
}  // namespace zenv
