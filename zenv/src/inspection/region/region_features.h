#pragma once

// The measures of one pixel set, computed once and kept: the one feature
// module of regions and blobs (Region's measures, BlobExc's and Blob's
// measures, the blob filters and sorts). A Features object refers to a set
// it does not own; every measure is computed at its first use (thread-safe)
// and kept for later ones. See docs/architecture/regions.md (measures) and
// docs/architecture/blobs.md.

#include <cstdint>
#include <mutex>
#include <vector>

#include "imgproc/contours/contours_internal.h"
#include "lumenfold/geometry/shapes.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace features {

using Pt = contours::Pt;

// Area, centroid and central second moments (per pixel, of the pixel
// centres) from runs.
struct Moments {
    double area = 0, cx = 0, cy = 0, mu20 = 0, mu02 = 0, mu11 = 0;
};

class Features {
public:
    explicit Features(const runs::PixelSet& set) : set_(set) {}
    Features(const Features&) = delete;
    Features& operator=(const Features&) = delete;

    const runs::PixelSet& set() const { return set_; }
    bool empty() const { return set_.empty(); }

    // Pixel count and box (last row and column in; zero for no pixels).
    double area() const;
    const Rect& bounds() const;
    const Moments& moments() const;
    // 1/2 atan2(2 mu11, mu20 - mu02), radians, +x toward +y.
    double orientation() const;
    // Eigenvalues of the moment matrix, smallest first.
    void principal_moments(double& lo, double& hi) const;
    // Semi-axes of the ellipse of the same second moments (2 sqrt(lambda)).
    void axes(double& a, double& b) const;
    // Ratio of the principal axes of the pixel squares' second moments (a w x h
    // block gives max(w, h) / min(w, h); a disc about 1); 0 for no pixels.
    double elongation() const;
    // Centre of the box.
    lumenfold::geometry::Point2f geom_center() const;

    // Every border (outer and hole) in the tracer's order.
    const std::vector<runs::Border>& borders() const;
    // The outer borders' points (pixel centres, tracing order), their count
    // and closed path lengths.
    const std::vector<Pt>& outline() const;
    std::int64_t outline_count() const;
    double outline_length() const;
    // The polygons of the set (runs::to_polygons).
    const lumenfold::geometry::MultiPolygon2i& polygons() const;

    // Hull of the pixel squares and its smallest rectangle.
    const std::vector<Pt>& corner_hull() const;
    const lumenfold::geometry::kernels::MinRect& min_rect() const;
    // The closed ring of the hull of the pixel centres.
    const lumenfold::geometry::Ring2i& centre_hull() const;
    // Smallest circle around the pixel centres; largest circle inside the
    // traced outline (radius 0 at the centroid for lines and single pixels).
    const contours::Circle& outer_circle() const;
    const lumenfold::geometry::Circle2f& inner_circle() const;
    // The rectangle along the principal axes around the pixel squares.
    const lumenfold::geometry::RotateRect2f& principal_box() const;
    // Largest rectangle of pixels (runs::largest_block).
    const Rect& largest_block() const;
    // 8-connected parts and holes.
    int components() const;
    int holes() const;

    // The shape factors (0 for no pixels).
    double circularity() const;
    double roundness() const;
    double convexity() const;
    double compactness() const;
    double rectangularity() const;

private:
    const runs::PixelSet& set_;
    template <class T>
    struct Slot {
        mutable std::once_flag once;
        mutable T value{};
    };
    Slot<Rect> bounds_;
    Slot<Moments> moments_;
    Slot<std::vector<runs::Border>> borders_;
    struct OutlineData {
        std::vector<Pt> points;
        double length = 0;
    };
    Slot<OutlineData> outline_;
    Slot<lumenfold::geometry::MultiPolygon2i> polygons_;
    Slot<std::vector<Pt>> corner_hull_;
    Slot<lumenfold::geometry::kernels::MinRect> min_rect_;
    Slot<lumenfold::geometry::Ring2i> centre_hull_;
    Slot<contours::Circle> outer_circle_;
    Slot<lumenfold::geometry::Circle2f> inner_circle_;
    Slot<lumenfold::geometry::RotateRect2f> principal_box_;
    Slot<Rect> largest_block_;
    Slot<int> components_;
    Slot<int> holes_;
};

// Moments of a set without keeping them.
Moments moments_of(const runs::PixelSet& s);

// The rotated rectangle of a smallest rectangle.
lumenfold::geometry::RotateRect2f rotate_rect_of(const lumenfold::geometry::kernels::MinRect& r);

}  // namespace features
}  // namespace zenv
