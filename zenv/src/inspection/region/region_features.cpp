// The measures of one pixel set, computed once and kept (see
// region_features.h): from runs the area, box, moments and the axes; from
// the traced outline the lengths, hulls, rectangles, circles and the shape
// factors.

#include "inspection/region/region_features.h"

#include <algorithm>
#include <cmath>

#include "zenv/imgproc/contours.h"

namespace zenv {
namespace features {

namespace {

namespace geo = lumenfold::geometry;
namespace kernels = lumenfold::geometry::kernels;

constexpr double kPi = 3.14159265358979323846;

// Each measure has its own flag, and concurrent first callers wait until the value is stored, so
// the returned reference stays valid and unchanged for the life of the object. If compute throws,
// the flag stays unset and the next call tries again. A compute may ask for other measures, but
// must not lead back to its own, since entering the same flag twice from inside cannot complete.
template <class T, class F>
const T& once(std::once_flag& flag, T& value, F compute) {
    std::call_once(flag, [&] { value = compute(); });
    return value;
}

// Shoelace sum over the corners, with the modulo joining the last point to the first, so the list
// must not need a closing point. The absolute value accepts either direction. Corners (0,0),
// (2,0), (2,1), (0,1) sum to 4 and give area 2; an empty list gives 0.
double polygon_area(const std::vector<Pt>& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Pt& a = p[i];
        const Pt& b = p[(i + 1) % p.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return std::fabs(s) * 0.5;
}

}  // namespace

Moments moments_of(const runs::PixelSet& s) {
    Moments m;
    // Without pixels n would be 0 and the divisions below would give NaN; the caller gets all
    // zeros instead.
    if (s.empty()) return m;
    double sx = 0, sy = 0, n = 0;
    for (const runs::Run& r : s.runs) {
        const double len = double(r.x1) - r.x0;
        n += len;
        // Sum of the pixel centres x0 ... x1 - 1 as length times their middle, x1 being exclusive.
        // The run 2 ... 5 holds pixels 2, 3 and 4: 3 * (2 + 5 - 1) / 2 = 9.
        sx += len * (double(r.x0) + double(r.x1) - 1) * 0.5;
        sy += len * r.y;
    }
    m.area = n;
    m.cx = sx / n;
    m.cy = sy / n;
    // The second pass needs the finished centroid, because the deviations are taken from it.
    double a20 = 0, a02 = 0, a11 = 0;
    for (const runs::Run& r : s.runs) {
        const double len = double(r.x1) - r.x0;
        const double mx = (double(r.x0) + double(r.x1) - 1) * 0.5 - m.cx, dy = r.y - m.cy;
        // The first term moves the whole run to its middle, the second is the spread of its pixels
        // around that middle. Three pixels deviate by -1, 0 and 1, which is 2 in squares, and 3 *
        // (9 - 1) / 12 = 2.
        a20 += len * mx * mx + len * (len * len - 1) / 12.0;
        a02 += len * dy * dy;
        // dy is constant along a run and the deviations around its middle cancel, so the middle
        // alone carries the mixed term.
        a11 += len * mx * dy;
    }
    m.mu20 = a20 / n;
    m.mu02 = a02 / n;
    m.mu11 = a11 / n;
    return m;
}

geo::RotateRect2f rotate_rect_of(const kernels::MinRect& r) {
    return geo::RotateRect2f(geo::Point2f(float(r.center.x), float(r.center.y)),
                             geo::Size2f(float(r.width), float(r.height)), geo::Radian(float(r.angle)));
}

double Features::area() const { return double(set_.area()); }

const Rect& Features::bounds() const {
    return once(bounds_.once, bounds_.value, [&] { return set_.bounds(); });
}

const Moments& Features::moments() const {
    return once(moments_.once, moments_.value, [&] { return moments_of(set_); });
}

// The half angle lies within -pi/2 ... pi/2, as an axis has no direction. When both moment terms
// are 0, as for a single pixel, atan2 gives 0.
double Features::orientation() const {
    const Moments& m = moments();
    if (m.area == 0) return 0;
    return 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
}

// Closed form for a symmetric 2 x 2 matrix: half the trace, minus and plus the root. With mu20 =
// 4, mu02 = 1 and mu11 = 0, h is 2.5 and d is 1.5, giving 1 and 4. Rounding can push h - d just
// below 0, and axes() takes its root, hence the clamp.
void Features::principal_moments(double& lo, double& hi) const {
    const Moments& m = moments();
    const double h = 0.5 * (m.mu20 + m.mu02);
    const double d = std::sqrt(0.25 * (m.mu20 - m.mu02) * (m.mu20 - m.mu02) + m.mu11 * m.mu11);
    lo = std::max(0.0, h - d);
    hi = std::max(0.0, h + d);
}

// A filled ellipse has variance a^2 / 4 along a semi-axis a, so the semi-axis is twice the root. a
// is the larger one and lies along orientation().
void Features::axes(double& a, double& b) const {
    double lo = 0, hi = 0;
    principal_moments(lo, hi);
    a = 2 * std::sqrt(hi);
    b = 2 * std::sqrt(lo);
}

// The added 1/12 also keeps the divisor above 0 for one-pixel-wide lines. For a 4 x 1 block hi is
// 15/12 and lo is 0, so the ratio is sqrt(16/1) = 4.
double Features::elongation() const {
    if (set_.empty()) return 0;
    double lo = 0, hi = 0;
    principal_moments(lo, hi);
    // A pixel square adds 1/12 to the variance of its centre in every
    // direction: a w x h block has w^2 / 12 and h^2 / 12.
    return std::sqrt((hi + 1.0 / 12) / (lo + 1.0 / 12));
}

// Coordinates name pixel centres, so the middle is half of width - 1 from the left. x = 2 with
// width 4 covers pixels 2 ... 5 and gives 3.5.
geo::Point2f Features::geom_center() const {
    if (set_.empty()) return geo::Point2f();
    const Rect& b = bounds();
    return geo::Point2f(float(b.x + (b.width - 1) * 0.5), float(b.y + (b.height - 1) * 0.5));
}

// outline(), polygons() and holes() all read this one trace, so the set is traced once however
// many of them are asked for.
const std::vector<runs::Border>& Features::borders() const {
    return once(borders_.once, borders_.value, [&] { return runs::trace(set_); });
}

// The points of separate outer borders follow each other in one list without a separator, so use
// it as a point set and not as one path. The length is gathered in the same pass, while the start
// of each border is still known.
const std::vector<Pt>& Features::outline() const {
    return once(outline_.once, outline_.value, [&] {
               OutlineData o;
               for (const runs::Border& b : borders()) {
                   if (b.hole) continue;
                   const size_t first = o.points.size();
                   for (const Point& p : b.points) o.points.push_back(Pt{double(p.x), double(p.y)});
                   const size_t n = o.points.size() - first;
                   // Each border is closed on its own, so no distance between separate parts
                   // enters the sum. A border of one point adds nothing.
                   if (n > 1) o.length += kernels::path_length(o.points.data() + first, n, true);
               }
               return o;
           }).points;
}

std::int64_t Features::outline_count() const { return std::int64_t(outline().size()); }

double Features::outline_length() const {
    // Called to fill the slot; the length is stored beside the points and must not be read before
    // that.
    outline();
    return outline_.value.length;
}

const geo::MultiPolygon2i& Features::polygons() const {
    return once(polygons_.once, polygons_.value, [&] { return runs::to_polygons(borders()); });
}

// A pixel reaches half a unit to each side of its centre, and x1 is exclusive, so the run 2 ... 5
// in row 1 spans x 1.5 ... 4.5 and y 0.5 ... 1.5. The corners of the run ends are enough, as the
// pixels between them cannot lie on the outside of the hull.
const std::vector<Pt>& Features::corner_hull() const {
    return once(corner_hull_.once, corner_hull_.value, [&] {
        std::vector<Pt> pts;
        pts.reserve(set_.runs.size() * 4);
        for (const runs::Run& r : set_.runs) {
            pts.push_back(Pt{r.x0 - 0.5, r.y - 0.5});
            pts.push_back(Pt{r.x1 - 0.5, r.y - 0.5});
            pts.push_back(Pt{r.x0 - 0.5, r.y + 0.5});
            pts.push_back(Pt{r.x1 - 0.5, r.y + 0.5});
        }
        std::vector<Pt> hull;
        for (size_t i : kernels::convex_hull(pts.data(), pts.size(), true)) hull.push_back(pts[i]);
        return hull;
    });
}

const kernels::MinRect& Features::min_rect() const {
    return once(min_rect_.once, min_rect_.value, [&] {
        const std::vector<Pt>& hull = corner_hull();
        return hull.empty() ? kernels::MinRect() : kernels::min_area_rect(hull.data(), hull.size());
    });
}

const geo::Ring2i& Features::centre_hull() const {
    return once(centre_hull_.once, centre_hull_.value, [&] {
        std::vector<Pt> pts;
        pts.reserve(set_.runs.size() * 2);
        for (const runs::Run& r : set_.runs) {
            pts.push_back(Pt{double(r.x0), double(r.y)});
            // A run of one pixel has the same first and last centre; it is added once.
            if (r.x1 - 1 != r.x0) pts.push_back(Pt{double(r.x1 - 1), double(r.y)});
        }
        geo::Ring2i ring;
        for (size_t i : kernels::convex_hull(pts.data(), pts.size(), true))
            ring.push_back(geo::Point2i(int(pts[i].x), int(pts[i].y)));
        if (!ring.empty()) ring.push_back(ring.front());
        return ring;
    });
}

// The smallest circle around the hull's corners also holds every centre inside the hull, so the
// much shorter ring can stand for all pixels. Its repeated closing point does not change the
// circle.
const contours::Circle& Features::outer_circle() const {
    return once(outer_circle_.once, outer_circle_.value, [&] {
        contours::Circle c;
        std::vector<Pt> pts;
        for (const auto& p : centre_hull()) pts.push_back(Pt{double(p.x), double(p.y)});
        contours::enclosing_circle(pts, c);
        return c;
    });
}

const geo::Circle2f& Features::inner_circle() const {
    return once(inner_circle_.once, inner_circle_.value, [&] {
        geo::Circle2f c;
        if (set_.empty()) return c;
        if (!max_inscribed_circle(polygons(), c)) {
            // One pixel or a line: a circle of radius 0 at the centroid.
            const Moments& m = moments();
            c = geo::Circle2f(geo::Point2f(float(m.cx), float(m.cy)), 0.0f);
        }
        return c;
    });
}

const geo::RotateRect2f& Features::principal_box() const {
    return once(principal_box_.once, principal_box_.value, [&] {
        // With no corners the limits below would stay infinite and the centre would become NaN.
        if (set_.empty()) return geo::RotateRect2f();
        const double t = orientation(), c = std::cos(t), s = std::sin(t);
        double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
        // Projects the corners on the two axes. The extremes of a projection fall on hull points,
        // so the inner pixels need not be looked at. The middle of the extremes is then turned
        // back into image coordinates.
        for (const Pt& p : corner_hull()) {
            const double u = p.x * c + p.y * s, v = -p.x * s + p.y * c;
            u0 = std::min(u0, u);
            u1 = std::max(u1, u);
            v0 = std::min(v0, v);
            v1 = std::max(v1, v);
        }
        const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
        return geo::RotateRect2f(geo::Point2f(float(um * c - vm * s), float(um * s + vm * c)),
                                 geo::Size2f(float(u1 - u0), float(v1 - v0)), geo::Radian(float(t)));
    });
}

const Rect& Features::largest_block() const {
    return once(largest_block_.once, largest_block_.value, [&] { return runs::largest_block(set_); });
}

int Features::components() const {
    return once(components_.once, components_.value, [&] {
        std::vector<int> labels;
        return runs::label_runs(set_, 8, labels);
    });
}

int Features::holes() const {
    return once(holes_.once, holes_.value, [&] {
        int n = 0;
        for (const runs::Border& b : borders()) n += b.hole ? 1 : 0;
        return n;
    });
}

// Compares the area with that of the circle around the centroid through the farthest outline
// point.
double Features::circularity() const {
    if (set_.empty()) return 0;
    const Moments& m = moments();
    double r2 = 0;
    for (const Pt& p : outline()) r2 = std::max(r2, (p.x - m.cx) * (p.x - m.cx) + (p.y - m.cy) * (p.y - m.cy));
    // The radius runs to pixel centres while the area counts whole pixels, so small sets exceed 1
    // and are capped: a 2 x 1 block has area 2 against pi * 0.25. A single pixel has radius 0 and
    // counts as 1.
    return r2 > 0 ? std::min(1.0, m.area / (kPi * r2)) : 1.0;
}

// One minus the standard deviation of the outline's distances from the centroid, relative to their
// mean; equal distances give 1. A mean of 0, as for a single pixel, is answered before the
// division.
double Features::roundness() const {
    if (set_.empty()) return 0;
    const Moments& m = moments();
    const std::vector<Pt>& o = outline();
    if (o.empty()) return 0;
    double sum = 0;
    for (const Pt& p : o) sum += std::hypot(p.x - m.cx, p.y - m.cy);
    const double mean = sum / double(o.size());
    if (!(mean > 0)) return 1.0;
    double var = 0;
    for (const Pt& p : o) {
        const double d = std::hypot(p.x - m.cx, p.y - m.cy) - mean;
        var += d * d;
    }
    return 1.0 - std::sqrt(var / double(o.size())) / mean;
}

// Both areas are measured in pixel squares, so a full rectangle gives 1. Three pixels in an L have
// a hull of area 3.5 and give 3 / 3.5, about 0.86.
double Features::convexity() const {
    if (set_.empty()) return 0;
    const double hull = polygon_area(corner_hull());
    return hull > 0 ? area() / hull : 0;
}

// Squared outline length over 4 pi times the area, which is 1 for an ideal circle and grows for
// ragged or long shapes. The length joins pixel centres, so a single pixel has length 0 and gives
// 0.
double Features::compactness() const {
    if (set_.empty()) return 0;
    const double l = outline_length();
    return l * l / (4 * kPi * area());
}

double Features::rectangularity() const {
    if (set_.empty()) return 0;
    const kernels::MinRect& r = min_rect();
    const double a = r.width * r.height;
    return a > 0 ? std::min(1.0, area() / a) : 0;
}

}  // namespace features
}  // namespace zenv
