// PhotometricSteroCalib: the lights of a photometric-stereo set-up from the
// highlights on a specular sphere. Rules in zenv/calib3d/photometric_stero.h.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "calib3d/photometric/photometric.h"
#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/point_sequence.h"
#include "zenv/calib3d/photometric_stero.h"
#include "zenv/core/arithm.h"
#include "zenv/imgproc/contours.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

namespace geo = lumenfold::geometry;

namespace {

// The sphere in the per-pixel maximum of the images: the largest outer
// border of the pixels >= threshold, the circle fitted through its pixels'
// centres widened by half a pixel to their outer edge.
bool find_sphere(const std::vector<Mat> &images, int threshold, float &cx, float &cy, float &radius) {
    // The running maximum is written into top itself, so it starts as a clone and the caller's
    // first image keeps its pixels.
    Mat top = images[0].clone();
    for (size_t i = 1; i < images.size(); ++i) max(top, images[i], top);
    const runs::PixelSet set = runs::threshold(top, threshold, std::numeric_limits<double>::infinity(), false);
    if (set.empty()) return false;
    const std::vector<runs::Border> borders = runs::trace(set);
    const runs::Border *best = nullptr;
    // Starting below zero lets even a border of zero area become the first candidate; the point
    // count is tested after the loop.
    double best_area = -1;
    for (const runs::Border &b : borders) {
        if (b.hole) continue;
        // Shoelace sum, twice the signed area, with the modulo closing the polygon. The corners
        // (0,0), (2,0), (2,2), (0,2) add 0 + 4 + 4 + 0 = 8, an area of 4. Doubled areas are enough
        // for a comparison.
        double twice = 0;
        for (size_t i = 0, n = b.points.size(); i < n; ++i) {
            const Point &p = b.points[i], &q = b.points[(i + 1) % n];
            twice += double(p.x) * q.y - double(q.x) * p.y;
        }
        // The sign depends only on the direction in which the border runs, hence the absolute
        // value. Of two equal areas the first one traced wins.
        if (std::fabs(twice) > best_area) {
            best_area = std::fabs(twice);
            best = &b;
        }
    }
    // A circle needs at least three points, so a speck of one or two pixels ends the search here.
    if (!best || best->points.size() < 3) return false;
    geo::MultiPoint2f points;
    points.reserve(best->points.size());
    for (const Point &p : best->points) points.push_back(geo::Point2f(float(p.x), float(p.y)));
    geo::Circle2f circle;
    if (!fit_circle(points, circle)) return false;
    cx = circle.center.x;
    cy = circle.center.y;
    radius = circle.radius + 0.5f;
    return std::isfinite(cx) && std::isfinite(cy) && std::isfinite(radius) && radius > 0;
}

// Averages the coordinates of the pixels inside the circle that reach the threshold. Each such
// pixel counts once, whatever its brightness. Without one it returns false and leaves mx and my
// unset.
template <class T>
bool centroid_of(const Mat &image, double threshold, float cx, float cy, float r, double &mx, double &my) {
    // The circle's bounding box, clipped to the image. For a circle wholly outside the image the
    // range is empty, so the loops do not run and the count stays 0.
    const int y0 = std::max(0, int(std::floor(cy - r))), y1 = std::min(image.rows - 1, int(std::ceil(cy + r)));
    const int x0 = std::max(0, int(std::floor(cx - r))), x1 = std::min(image.cols - 1, int(std::ceil(cx + r)));
    const double r2 = double(r) * r;
    double sx = 0, sy = 0, count = 0;
    for (int y = y0; y <= y1; ++y) {
        const T *p = reinterpret_cast<const T *>(image.data + size_t(y) * image.step.p[0]);
        const double dy = y - double(cy);
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - double(cx);
            // The negated comparison also drops a NaN pixel, which would pass a plain "less than
            // threshold" test.
            if (dx * dx + dy * dy > r2 || !(double(p[x]) >= threshold)) continue;
            sx += x;
            sy += y;
            count += 1;
        }
    }
    if (count == 0) return false;
    mx = sx / count;
    my = sy / count;
    return true;
}

// The centroid of the sphere's pixels >= threshold in one image.
bool highlight(const Mat &image, double threshold, float cx, float cy, float r, double &mx, double &my) {
    // calibration runs is_series first, so the default case is reached by 64F images only.
    switch (image.depth()) {
    case ZN_8U: return centroid_of<uchar>(image, threshold, cx, cy, r, mx, my);
    case ZN_16U: return centroid_of<unsigned short>(image, threshold, cx, cy, r, mx, my);
    case ZN_32F: return centroid_of<float>(image, threshold, cx, cy, r, mx, my);
    default: return centroid_of<double>(image, threshold, cx, cy, r, mx, my);
    }
}

}  // namespace

// A new object searches for the sphere itself, at threshold 40, and holds no position until one is
// found or set.
PhotometricSteroCalib::PhotometricSteroCalib()
    : sphere_radius_(0), sphere_center_(), find_sphere_model_(true), has_sphere_(false), find_threshold_(40) {}

// Settles on one sphere for the whole series, then turns the highlight of each image into one
// light direction. An image without a highlight fails the whole call. The two lists are assigned
// after the last image, so they keep their old contents when it returns false.
bool PhotometricSteroCalib::calibration(const std::vector<Mat> &images, std::vector<geo::Radian> &slants,
                                        std::vector<geo::Radian> &tilts, int threshold) {
    if (!detail::photometric::is_series(images)) return false;
    float cx, cy, r;
    if (find_sphere_model_) {
        if (!find_sphere(images, find_threshold_, cx, cy, r)) return false;
        // The found sphere is stored at once, so get_sphere_position reports it even if a
        // highlight is missing further down.
        sphere_center_.x = cx;
        sphere_center_.y = cy;
        sphere_radius_ = r;
        has_sphere_ = true;
    } else if (has_sphere_) {
        // With the search off, the sphere is the one from set_sphere_position or from an earlier
        // successful search.
        cx = sphere_center_.x;
        cy = sphere_center_.y;
        r = sphere_radius_;
    } else {
        return false;
    }
    const double kTwoPi = 6.283185307179586;
    std::vector<geo::Radian> s, t;
    for (const Mat &image : images) {
        double mx, my;
        if (!highlight(image, threshold, cx, cy, r, mx, my)) return false;
        // The sphere's normal at the highlight, and the view direction
        // (0, 0, 1) reflected about it.
        double nx = (mx - cx) / r, ny = (my - cy) / r;
        // nx and ny are the highlight's offset from the centre in units of the radius, which for a
        // sphere seen along z are the x and y of its unit normal.
        const double d2 = nx * nx + ny * ny;
        // An offset longer than 1 is pulled back to the rim, where the normal lies in the image
        // plane. d2 keeps its value, so both components are divided by the same length.
        if (d2 > 1) {
            nx /= std::sqrt(d2);
            ny /= std::sqrt(d2);
        }
        // Rounding at the rim can leave a tiny negative number, which the max keeps away from the
        // square root.
        const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        // The reflection 2(n·v)n − v for v = (0, 0, 1). With radius 50 and a highlight 25 pixels
        // right of the centre, n = (0.5, 0, 0.866) and the light is (0.866, 0, 0.5): slant 60°,
        // tilt 0, twice the 30° lean of the normal.
        const double lx = 2 * nz * nx, ly = 2 * nz * ny, lz = 2 * nz * nz - 1;
        double tilt = std::atan2(ly, lx);
        // atan2 returns negative angles for half of the circle; a full turn is added to these, so
        // −90° becomes 270°.
        if (tilt < 0) tilt += kTwoPi;
        // The clamp keeps acos within its domain when rounding carries lz just past ±1.
        s.push_back(geo::Radian(float(std::acos(std::min(1.0, std::max(-1.0, lz))))));
        t.push_back(geo::Radian(float(tilt)));
    }
    slants = s;
    tilts = t;
    return true;
}

// The threshold is checked before anything is stored, so a refused call changes neither setting. A
// known sphere is kept: switching the search off makes calibration reuse it, or fail if there is
// none.
bool PhotometricSteroCalib::set_find_sphere_model(bool find, int threshold) {
    if (threshold < 0) return false;
    find_sphere_model_ = find;
    find_threshold_ = threshold;
    return true;
}

bool PhotometricSteroCalib::get_find_sphere_model() const { return find_sphere_model_; }

// Also turns the search off, since calibration would otherwise replace the given sphere with a
// found one. A refused position, including a NaN or infinite one, changes nothing.
bool PhotometricSteroCalib::set_sphere_position(const geo::Point2f &center, const float &radius) {
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius) || !(radius > 0))
        return false;
    sphere_center_.x = center.x;
    sphere_center_.y = center.y;
    sphere_radius_ = radius;
    has_sphere_ = true;
    find_sphere_model_ = false;
    return true;
}

// Returns false and leaves both outputs alone until a sphere has been found or set.
bool PhotometricSteroCalib::get_sphere_position(geo::Point2f &center, float &radius) const {
    if (!has_sphere_) return false;
    center.x = sphere_center_.x;
    center.y = sphere_center_.y;
    radius = sphere_radius_;
    return true;
}

}  // namespace zenv
