// Contour measures (length, area, box, point test) and the shape factors of
// geometry objects.

#include <algorithm>
#include <climits>
#include <cmath>

#include "imgproc/contours/contours_internal.h"
#include "core/mat/mat_internal.h"
#include "relate/exact.h"
#include "zenv/imgproc/contours.h"

namespace zenv {

using contours::Pt;
namespace kernels = lumenfold::geometry::kernels;
namespace geo = lumenfold::geometry;

namespace {

// Measures contours given as point lists and rates geometry objects by shape factors. The contour
// functions turn their input into double points through points_of and leave the sums, lengths and
// point location to the geometry kernels; bounding_rect also scans 8-bit images itself. Each shape
// factor starts with factors_of, which builds a Shape with its area and perimeter, and gives 0 or
// false when the area is not positive, before anything is divided by it. Polygonal shapes then go
// through moments, hulls or outline samples, while circles and ellipses mostly take closed forms.
// No state is kept between calls.
constexpr char kFile[] = ZN_SOURCE_FILE;

}  // namespace

double arc_length(InputArray curve, bool closed) {
    const std::vector<Pt> p = contours::points_of(curve, "zenv::arc_length");
    return kernels::path_length(p.data(), p.size(), closed);
}

double arc_length(const std::vector<geo::Point2i>& curve, bool closed) {
    const std::vector<Pt> p = contours::points_of(curve);
    return kernels::path_length(p.data(), p.size(), closed);
}

// The sign of m00 follows the direction in which the points run, so only the oriented form tells
// the two directions apart. The area is that of the polygon through the points, not a pixel count:
// a square with corners at 0 and 4 gives 16, although it touches 5 x 5 pixels.
double contour_area(InputArray contour, bool oriented) {
    const std::vector<Pt> p = contours::points_of(contour, "zenv::contour_area");
    const double a = kernels::boundary_sums(p.data(), p.size()).m00;
    return oriented ? a : std::fabs(a);
}

// A non-empty 8UC1 array is read as a mask whose nonzero pixels are boxed; other input must be a
// point list. An empty array of whatever type skips the mask branch and ends as a zero rectangle.
Rect bounding_rect(InputArray array) {
    if (!array.empty() && array.type() == ZN_8UC1) {
        const Mat m = array.get_mat();
        if (m.dims > 2)
            detail::bad_argument("The image must be two-dimensional", "zenv::bounding_rect", kFile, __LINE__);
        int xmin = INT_MAX, xmax = -1, ymin = INT_MAX, ymax = -1;
        for (int y = 0; y < m.rows; ++y) {
            const uchar* row = m.ptr(y);
            int a = 0, b = m.cols - 1;
            while (a < m.cols && !row[a]) ++a;
            // Skipping blank rows here is what lets the scan from the right run without a bound:
            // it stops at row[a] at the latest.
            if (a == m.cols) continue;
            while (!row[b]) --b;
            xmin = std::min(xmin, a);
            xmax = std::max(xmax, b);
            ymin = std::min(ymin, y);
            // Rows are visited in ascending order, so the last one with a nonzero pixel is the
            // maximum.
            ymax = y;
        }
        if (ymax < 0) return Rect();
        // Both ends are inclusive, hence the + 1: columns 3 to 7 give a width of 5.
        return Rect(xmin, ymin, xmax - xmin + 1, ymax - ymin + 1);
    }
    bool integer = true;
    const std::vector<Pt> p = contours::points_of(array, "zenv::bounding_rect", &integer);
    if (p.empty()) return Rect();
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (const Pt& q : p) {
        xmin = std::min(xmin, q.x);
        xmax = std::max(xmax, q.x);
        ymin = std::min(ymin, q.y);
        ymax = std::max(ymax, q.y);
    }
    if (!integer) {  // the pixels the points fall in
        // A cast to int would round towards zero and put -0.5 in pixel 0; floor puts it in pixel
        // -1.
        xmin = std::floor(xmin);
        ymin = std::floor(ymin);
        xmax = std::floor(xmax);
        ymax = std::floor(ymax);
        if (!(xmin >= INT_MIN && xmax <= INT_MAX && ymin >= INT_MIN && ymax <= INT_MAX))
            detail::bad_argument("The points lie beyond the int range", "zenv::bounding_rect", kFile, __LINE__);
    }
    // The size is taken in double because the span of two int coordinates may not fit an int: x
    // from -2000000000 to 2000000000 gives 4000000001, which is refused below.
    const double w = xmax - xmin + 1, h = ymax - ymin + 1;
    if (w > INT_MAX || h > INT_MAX)
        detail::bad_argument("The box of the points is wider than the int range", "zenv::bounding_rect", kFile, __LINE__);
    return Rect(int(xmin), int(ymin), int(w), int(h));
}

// The result is positive inside, 0 on the boundary and negative outside; with measure_dist it is
// scaled by the distance to the nearest edge. An empty contour counts as outside, infinitely far
// away when distances are asked for.
double point_polygon_test(InputArray contour, Point2f pt, bool measure_dist) {
    const std::vector<Pt> p = contours::points_of(contour, "zenv::point_polygon_test");
    if (p.empty()) return measure_dist ? -INFINITY : -1;
    const Pt q{pt.x, pt.y};
    const geo::detail::Location where = geo::detail::locate_in_ring(geo::detail::PointRun(p.data(), p.size()), q);
    const double sign = where == geo::detail::Location::kInterior ? 1 : where == geo::detail::Location::kExterior ? -1 : 0;
    if (!measure_dist || sign == 0) return sign;
    double best = INFINITY;
    // The modulo adds the closing edge from the last point to the first; a single point becomes an
    // edge of zero length.
    for (size_t i = 0; i < p.size(); ++i) best = std::min(best, kernels::segment_distance(p[i], p[(i + 1) % p.size()], q));
    return sign * best;
}

namespace {

struct Factors {
    contours::Shape shape;
    double area = 0;
    double perimeter = 0;
};

Factors factors_of(const geo::IGeometry& g) {
    Factors f;
    f.shape = contours::shape_of(g);
    f.area = f.shape.area();
    f.perimeter = f.shape.perimeter();
    return f;
}

// The kernel returns indices into the outline, so they are mapped back to points here. The outer
// rings of all polygons are pooled, so the hull of a multi-polygon also spans the gaps between its
// parts.
std::vector<Pt> hull_points(const contours::Shape& s) {
    const std::vector<Pt> p = s.outline_points();
    std::vector<Pt> h;
    for (size_t i : kernels::convex_hull(p.data(), p.size())) h.push_back(p[i]);
    return h;
}

// Area-weighted centroid and second central moments of a shape with area.
void second_moments(const contours::Shape& s, double& cx, double& cy, double& mu20, double& mu11, double& mu02) {
    double m00 = 0, m10 = 0, m01 = 0, m20 = 0, m11 = 0, m02 = 0;
    for (const auto& polygon : s.polygons)
        for (size_t r = 0; r < polygon.size(); ++r) {
            kernels::BoundarySums b = kernels::boundary_sums(polygon[r].data(), polygon[r].size());
            // Outer rings add, holes take away, whatever their orientation.
            const double sign = ((b.m00 >= 0) == (r == 0)) ? 1 : -1;
            // A hole with m00 = -4 gets sign 1 and one with m00 = 4 gets sign -1, so both
            // contribute -4. The total therefore equals the area before clamping, and the callers'
            // check for a positive area also protects the divisions by m00 below.
            m00 += sign * b.m00;
            m10 += sign * b.m10;
            m01 += sign * b.m01;
            m20 += sign * b.m20;
            m11 += sign * b.m11;
            m02 += sign * b.m02;
        }
    cx = m10 / m00;
    cy = m01 / m00;
    // These are the raw sums moved to the centroid, not divided by the area; orientation needs
    // just their ratios.
    mu20 = m20 - cx * m10;
    mu11 = m11 - cx * m01;
    mu02 = m02 - cy * m01;
}

}  // namespace

// A unit square gives 4 pi / 16, about 0.785. The perimeter includes the edges of holes, so a hole
// lowers the value twice, through the area and through the length.
double circularity(const geo::IGeometry& shape) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0) || !(f.perimeter > 0)) return 0;
    if (f.shape.kind == contours::Shape::kCircle) return 1;
    return 4 * M_PI * f.area / (f.perimeter * f.perimeter);
}

// The area is compared with that of the enclosing circle: a square of side 2 has radius sqrt(2)
// and gives 4 / (2 pi), about 0.637. For an ellipse the longer semi-axis is the radius, so the
// result is the shorter axis over the longer.
double circularity_geom(const geo::IGeometry& shape) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0)) return 0;
    double r = 0;
    if (f.shape.kind == contours::Shape::kCircle || f.shape.kind == contours::Shape::kEllipse) {
        r = std::max(f.shape.a, f.shape.b);
    } else {
        contours::Circle c;
        if (!contours::enclosing_circle(f.shape.outline_points(), c)) return 0;
        r = c.radius;
    }
    return r > 0 ? f.area / (M_PI * r * r) : 0;
}

// Works on the distances from the centroid to points of the outline: distance is their mean, sigma
// their standard deviation, value is 1 - sigma / mean, and sides is the largest deviation from the
// mean. On false the outputs are left untouched.
bool roundness(const geo::IGeometry& shape, double& distance, double& sigma, double& value, double& sides) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0)) return false;
    double cx = f.shape.center.x, cy = f.shape.center.y;
    std::vector<Pt> outline;
    if (f.shape.kind == contours::Shape::kPolygonal) {
        double mu20, mu11, mu02;
        second_moments(f.shape, cx, cy, mu20, mu11, mu02);
        // The outer rings sampled evenly along their length.
        const double step = f.perimeter / 4096;
        // Vertices alone would weigh a short edge as much as a long one, so points are spread
        // along the edges. With a perimeter of 40 the step is 40 / 4096, and an edge of length 10
        // gets 1024 samples. Holes count in the perimeter but are not sampled.
        for (const auto& polygon : f.shape.polygons) {
            const std::vector<Pt>& r = polygon[0];
            for (size_t i = 0; i < r.size(); ++i) {
                const Pt &a = r[i], &b = r[(i + 1) % r.size()];
                const double len = std::hypot(b.x - a.x, b.y - a.y);
                // At least one sample keeps the start of a zero-length edge. The end point is left
                // out because the next edge starts with it.
                const int n = std::max(1, int(std::ceil(len / step)));
                for (int k = 0; k < n; ++k)
                    outline.push_back(Pt{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
            }
        }
    } else {
        outline = f.shape.outline_points();
    }
    double sum = 0;
    for (const Pt& p : outline) sum += std::hypot(p.x - cx, p.y - cy);
    const double mean = sum / double(outline.size());
    double var = 0, largest = 0;
    for (const Pt& p : outline) {
        const double d = std::hypot(p.x - cx, p.y - cy) - mean;
        var += d * d;
        largest = std::max(largest, std::fabs(d));
    }
    const double s = std::sqrt(var / double(outline.size()));
    distance = mean;
    sigma = s;
    value = mean > 0 ? 1 - s / mean : 0;
    sides = largest;
    return true;
}

// Holes and dents reduce the area but not the hull: a 2 x 2 square without one 1 x 1 corner gives
// 3 / 3.5, about 0.857.
double convexity(const geo::IGeometry& shape) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0)) return 0;
    if (f.shape.kind != contours::Shape::kPolygonal) return 1;
    const std::vector<Pt> h = hull_points(f.shape);
    const double hull_area = std::fabs(kernels::boundary_sums(h.data(), h.size()).m00);
    return hull_area > 0 ? f.area / hull_area : 0;
}

// The reciprocal of circularity for shapes with area, so it grows as the outline gets longer: a
// unit square gives 16 / (4 pi), about 1.273.
double compactness(const geo::IGeometry& shape) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0)) return 0;
    if (f.shape.kind == contours::Shape::kCircle) return 1;
    return f.perimeter * f.perimeter / (4 * M_PI * f.area);
}

// Gives the direction of the longer axis in [0, pi), since an axis has no front or back. Returns
// false and leaves angle alone when there is no area or no preferred direction, as for a circle or
// a square.
bool orientation(const geo::IGeometry& shape, geo::Radian& angle) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0)) return false;
    double theta = 0;
    if (f.shape.kind == contours::Shape::kCircle) return false;
    if (f.shape.kind == contours::Shape::kEllipse) {
        if (f.shape.a == f.shape.b) return false;
        theta = f.shape.angle + (f.shape.a > f.shape.b ? 0 : M_PI / 2);
    } else {
        double cx, cy, mu20, mu11, mu02;
        second_moments(f.shape, cx, cy, mu20, mu11, mu02);
        const double scale = std::fabs(mu20) + std::fabs(mu02);
        // The tolerance is relative to the moments, so the test does not depend on the size of the
        // shape. Both conditions are needed: equal mu20 and mu02 with a clear mu11 still mean a
        // diagonal axis.
        if (std::fabs(mu20 - mu02) <= 1e-12 * scale && std::fabs(mu11) <= 1e-12 * scale) return false;
        // An upright 4 x 2 rectangle has mu11 = 0 and mu20 > mu02, which gives 0; turned to 2 x 4,
        // the difference is negative, atan2 gives pi and theta is pi / 2.
        theta = 0.5 * std::atan2(2 * mu11, mu20 - mu02);
    }
    theta = std::fmod(theta, M_PI);
    if (theta < 0) theta += M_PI;
    float t = float(theta);
    // Narrowing to float can round an angle just below pi up to float(pi); that is the same axis
    // as 0, and mapping it there keeps the range half open.
    if (t >= float(M_PI)) t = 0;
    angle.radian = t;
    return true;
}

// The area is divided by that of the smallest rectangle round the hull: a right triangle with legs
// 3 and 4 gives 6 / 12. An ellipse fills pi a b of its 4 a b box, hence pi / 4 whatever its axes.
double rectangularity(const geo::IGeometry& shape) {
    const Factors f = factors_of(shape);
    if (!(f.area > 0)) return 0;
    if (f.shape.kind != contours::Shape::kPolygonal) return M_PI / 4;
    const std::vector<Pt> h = hull_points(f.shape);
    const kernels::MinRect r = kernels::min_area_rect(h.data(), h.size());
    const double a = r.width * r.height;
    return a > 0 ? f.area / a : 0;
}

}  // namespace zenv
