// Regions of interest from geometry shapes (zenv/imgproc/crop.h), on the
// library's polygon and line rasterisers.

#include "zenv/imgproc/crop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mat/dest.h"
#include "lumenfold/geometry/shapes.h"
#include "zenv/core/detail/line_raster.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {

namespace {

namespace geo = lumenfold::geometry;
using raster::LineMode;

// The covered pixels of a shape, written into an 8UC1 mask of the image's size.
class Coverage {
public:
    Coverage(Mat& mask, LineMode mode) : mask_(mask), mode_(mode) {}

    void segment(double ax, double ay, double bx, double by) {
        raster::line_spans(ax, ay, bx, by, mode_, mask_.cols, mask_.rows, [this](int y, int x0, int x1) {
            std::fill(mask_.ptr(y) + x0, mask_.ptr(y) + x1, uchar(255));
        });
    }
    template <class Points>
    void polyline(const Points& pts, bool closed) {
        if (pts.size() == 1) point(pts[0].x, pts[0].y);
        for (size_t i = 0; i + 1 < pts.size(); ++i) segment(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
        if (closed && pts.size() > 2) segment(pts.back().x, pts.back().y, pts[0].x, pts[0].y);
    }
    void point(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const double px = std::floor(x + 0.5), py = std::floor(y + 0.5);
        if (px >= 0 && px < mask_.cols && py >= 0 && py < mask_.rows)
            mask_.ptr(static_cast<int>(py))[static_cast<int>(px)] = 255;
    }
    // A line or ray: a segment long enough to leave the image.
    void ray(double x, double y, double dx, double dy, bool both_ways) {
        const double n = std::hypot(dx, dy);
        if (!(n > 0) || !std::isfinite(n)) return;
        const double far = 4.0 * (std::fabs(x) + std::fabs(y) + mask_.cols + mask_.rows) + 4;
        const double ux = dx / n * far, uy = dy / n * far;
        segment(both_ways ? x - ux : x, both_ways ? y - uy : y, x + ux, y + uy);
    }
    // The arc as a polyline whose pieces are at most half a pixel long.
    void arc(const geo::Arc2f& a) {
        const double r = a.radius, t0 = a.start_angle.radian, t1 = a.end_angle.radian;
        if (!std::isfinite(r) || !std::isfinite(t0) || !std::isfinite(t1)) return;
        double sweep = t1 - t0;
        if (std::fabs(sweep) >= 2 * M_PI) sweep = 2 * M_PI;
        const double len = std::fabs(sweep * r);
        const double steps = std::min(std::ceil(len / 0.5) + 1, 1e6);
        double px = a.center.x + r * std::cos(t0), py = a.center.y + r * std::sin(t0);
        for (int k = 1; k <= static_cast<int>(steps); ++k) {
            const double t = t0 + sweep * k / steps;
            const double qx = a.center.x + r * std::cos(t), qy = a.center.y + r * std::sin(t);
            segment(px, py, qx, qy);
            px = qx;
            py = qy;
        }
    }

private:
    Mat& mask_;
    LineMode mode_;
};

// Adds the region to `area` (areal shapes) or to `cover` (the others).
// False for shapes that cover nothing by nature.
bool add_region(const geo::IGeometry& g, raster::Area& area, Coverage& cover) {
    using T = geo::IGeometry;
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
            const double a = l.a, b = l.b, c = l.c, n2 = a * a + b * b;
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
            for (const auto& p : static_cast<const geo::MultiPolygon2f&>(g)) raster::add_shape(area, p);
            return true;
        case T::kMultiPolygon2i:
            for (const auto& p : static_cast<const geo::MultiPolygon2i&>(g)) raster::add_shape(area, p);
            return true;
    }
    return false;
}

}  // namespace

bool crop_roi(const Mat& src, const lumenfold::geometry::IGeometry& region, Mat& dst, Mat& mask, bool zero_outside,
              bool full_frame, bool invert, bool connected8) {
    if (src.empty() || src.dims != 2) return false;
    Mat cover(src.rows, src.cols, ZN_8UC1, Scalar(0));
    raster::Area area;
    Coverage lines(cover, connected8 ? LineMode::kConnected8 : LineMode::kCrossed);
    if (!add_region(region, area, lines)) return false;
    if (!area.empty()) raster::write_mask(area, cover, 255);
    // The covered pixels' bounding box.
    int x0 = src.cols, x1 = -1, y0 = src.rows, y1 = -1;
    for (int y = 0; y < src.rows; ++y) {
        const uchar* m = cover.ptr(y);
        int first = -1, last = -1;
        for (int x = 0; x < src.cols; ++x)
            if (m[x]) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0) return false;
    const Range rows = full_frame ? Range(0, src.rows) : Range(y0, y1 + 1);
    const Range cols = full_frame ? Range(0, src.cols) : Range(x0, x1 + 1);
    Mat out_mask = cover(rows, cols).clone();
    if (invert) {
        for (int y = 0; y < out_mask.rows; ++y) {
            uchar* m = out_mask.ptr(y);
            for (int x = 0; x < out_mask.cols; ++x) m[x] = static_cast<uchar>(255 - m[x]);
        }
    }
    Mat out = src(rows, cols).clone();
    if (zero_outside) {
        const size_t esz = out.elem_size();
        for (int y = 0; y < out.rows; ++y) {
            uchar* p = out.ptr(y);
            const uchar* m = out_mask.ptr(y);
            for (int x = 0; x < out.cols; ++x)
                if (!m[x]) std::fill(p + x * esz, p + (x + 1) * esz, uchar(0));
        }
    }
    detail::deliver(out, dst);
    detail::deliver(out_mask, mask);
    return true;
}

}  // namespace zenv
