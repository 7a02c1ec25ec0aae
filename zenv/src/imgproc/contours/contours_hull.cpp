// Convex hulls of point arrays, polygon approximation by the end-point fit,
// and the largest inner rectangle of integer polygons.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgproc/contours/contours_internal.h"
#include "core/mat/mat_internal.h"
#include "zenv/imgproc/contours.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using contours::Pt;
namespace kernels = lumenfold::geometry::kernels;

namespace {

// Writes the chosen points as an N x 1 array of the input's type.
void write_points(const std::vector<Pt>& pts, const std::vector<size_t>& keep, bool integer, OutputArray out) {
    Mat m(int(keep.size()), 1, integer ? ZN_32SC2 : ZN_32FC2);
    for (size_t i = 0; i < keep.size(); ++i) {
        const Pt& p = pts[keep[i]];
        if (integer) {
            int* q = reinterpret_cast<int*>(m.ptr(int(i)));
            q[0] = int(p.x);
            q[1] = int(p.y);
        } else {
            float* q = reinterpret_cast<float*>(m.ptr(int(i)));
            q[0] = float(p.x);
            q[1] = float(p.y);
        }
    }
    if (keep.empty()) out.release();
    else out.assign(m);
}

}  // namespace

void points_convex_hull(InputArray points, OutputArray hull, bool clockwise, bool return_points) {
    bool integer = true;
    const std::vector<Pt> pts = contours::points_of(points, "zenv::points_convex_hull", &integer);
    // Clockwise as drawn on an image (y down) is a positive shoelace sum.
    const std::vector<size_t> h = kernels::convex_hull(pts.data(), pts.size(), !clockwise);
    if (return_points) {
        write_points(pts, h, integer, hull);
        return;
    }
    if (h.empty()) {
        hull.release();
        return;
    }
    Mat m(int(h.size()), 1, ZN_32SC1);
    for (size_t i = 0; i < h.size(); ++i) *reinterpret_cast<int*>(m.ptr(int(i))) = int(h[i]);
    hull.assign(m);
}

void approx_poly_dp(InputArray curve, OutputArray approx, double epsilon, bool closed) {
    bool integer = true;
    const std::vector<Pt> pts = contours::points_of(curve, "zenv::approx_poly_dp", &integer);
    write_points(pts, kernels::end_point_fit(pts.data(), pts.size(), epsilon, closed), integer, approx);
}

void approx_poly_dp(const std::vector<geo::Point2i>& curve, std::vector<geo::Point2i>& approx, double epsilon,
                    bool closed) {
    const std::vector<Pt> pts = contours::points_of(curve);
    std::vector<geo::Point2i> out;
    for (size_t i : kernels::end_point_fit(pts.data(), pts.size(), epsilon, closed)) out.push_back(curve[i]);
    approx.swap(out);
}

namespace {

// The largest block of pixels of a set (the engine's), as the rectangle
// through the centres of the block's corner pixels (width and height one
// less than the pixel counts); a zero rectangle for no pixels.
geo::Rect2i block_rect(const runs::PixelSet& set) {
    if (set.empty()) return geo::Rect2i();
    const Rect b = runs::largest_block(set);
    return geo::Rect2i(geo::Point2i(b.x, b.y), b.width - 1, b.height - 1);
}

geo::MultiPolygon2i one(const geo::Polygon2i& p) {
    geo::MultiPolygon2i m;
    m.push_back(p);
    return m;
}

}  // namespace

void max_area_inner_rect(const geo::Ring2i& ring, geo::Rect2i& rect) {
    geo::Polygon2i p;
    p.outer = ring;
    rect = block_rect(runs::rasterise(one(p), "ring"));
}

void max_area_inner_rect(const geo::Polygon2i& polygon, geo::Rect2i& rect) {
    rect = block_rect(runs::rasterise(one(polygon), "polygon"));
}

void max_area_inner_rect(const geo::MultiPolygon2i& polygons, std::vector<geo::Rect2i>& rects) {
    std::vector<geo::Rect2i> out;
    out.reserve(polygons.size());
    for (const geo::Polygon2i& p : polygons) out.push_back(block_rect(runs::rasterise(one(p), "polygon")));
    rects.swap(out);
}

}  // namespace zenv
