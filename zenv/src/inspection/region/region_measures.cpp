// Region measures (from runs: area, centres, moments, orientation, elliptic
// axes, boxes; from the outline: hulls, rectangles, circles, shape
// factors), features, grey statistics, selection, sorting, contours and
// shape transforms.

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/mat/mat_internal.h"
#include "imgproc/contours/contours_internal.h"
#include "imgproc/sampling/shape_cover.h"
#include "inspection/region/region_list.h"
#include "zenv/imgproc/contours.h"
#include "zenv/inspection/region.h"

namespace zenv {

namespace {

using detail::region_error;
using detail::RegionList;
using detail::RegionPart;
using contours::Pt;
namespace geo = lumenfold::geometry;
namespace kernels = lumenfold::geometry::kernels;

constexpr double kPi = 3.14159265358979323846;

// Area, centroid and central second moments (per pixel) from runs.
struct RunMoments {
    double area = 0, cx = 0, cy = 0, mu20 = 0, mu02 = 0, mu11 = 0;
};

RunMoments moments_of(const runs::PixelSet& s) {
    RunMoments m;
    if (s.empty()) return m;
    double sx = 0, sy = 0, n = 0;
    for (const runs::Run& r : s.runs) {
        const double len = double(r.x1) - r.x0;
        n += len;
        sx += len * (double(r.x0) + double(r.x1) - 1) * 0.5;
        sy += len * r.y;
    }
    m.area = n;
    m.cx = sx / n;
    m.cy = sy / n;
    double a20 = 0, a02 = 0, a11 = 0;
    for (const runs::Run& r : s.runs) {
        const double len = double(r.x1) - r.x0;
        const double mx = (double(r.x0) + double(r.x1) - 1) * 0.5 - m.cx, dy = r.y - m.cy;
        a20 += len * mx * mx + len * (len * len - 1) / 12.0;
        a02 += len * dy * dy;
        a11 += len * mx * dy;
    }
    m.mu20 = a20 / n;
    m.mu02 = a02 / n;
    m.mu11 = a11 / n;
    return m;
}

double orientation_of(const RunMoments& m) {
    if (m.area == 0) return 0;
    return 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
}

// Semi-axes of the ellipse of the same second moments.
void axes_of(const RunMoments& m, double& a, double& b) {
    const double h = 0.5 * (m.mu20 + m.mu02), d = std::sqrt(0.25 * (m.mu20 - m.mu02) * (m.mu20 - m.mu02) + m.mu11 * m.mu11);
    a = 2 * std::sqrt(std::max(0.0, h + d));
    b = 2 * std::sqrt(std::max(0.0, h - d));
}

// Points of the outer borders (pixel centres, tracing order) and their
// closed path lengths.
struct Outline {
    std::vector<Pt> points;
    double length = 0;
};

Outline outline_of(const runs::PixelSet& s) {
    Outline o;
    for (const runs::Border& b : runs::trace(s)) {
        if (b.hole) continue;
        std::vector<Pt> pts;
        pts.reserve(b.points.size());
        for (const Point& p : b.points) pts.push_back(Pt{double(p.x), double(p.y)});
        o.length += pts.size() > 1 ? kernels::path_length(pts.data(), pts.size(), true) : 0.0;
        o.points.insert(o.points.end(), pts.begin(), pts.end());
    }
    return o;
}

// The corners of every run's pixel squares: their hull is the hull of the
// pixels as areas.
std::vector<Pt> corner_hull(const runs::PixelSet& s) {
    std::vector<Pt> pts;
    pts.reserve(s.runs.size() * 4);
    for (const runs::Run& r : s.runs) {
        pts.push_back(Pt{r.x0 - 0.5, r.y - 0.5});
        pts.push_back(Pt{r.x1 - 0.5, r.y - 0.5});
        pts.push_back(Pt{r.x0 - 0.5, r.y + 0.5});
        pts.push_back(Pt{r.x1 - 0.5, r.y + 0.5});
    }
    std::vector<Pt> hull;
    for (size_t i : kernels::convex_hull(pts.data(), pts.size(), true)) hull.push_back(pts[i]);
    return hull;
}

double polygon_area(const std::vector<Pt>& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Pt& a = p[i];
        const Pt& b = p[(i + 1) % p.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return std::fabs(s) * 0.5;
}

kernels::MinRect min_rect_of(const runs::PixelSet& s) {
    const std::vector<Pt> hull = corner_hull(s);
    return kernels::min_area_rect(hull.data(), hull.size());
}

// The hull of the pixel centres as a closed ring (the geometry library's
// result orientation).
geo::Ring2i centre_hull(const runs::PixelSet& s) {
    std::vector<Pt> pts;
    pts.reserve(s.runs.size() * 2);
    for (const runs::Run& r : s.runs) {
        pts.push_back(Pt{double(r.x0), double(r.y)});
        if (r.x1 - 1 != r.x0) pts.push_back(Pt{double(r.x1 - 1), double(r.y)});
    }
    geo::Ring2i ring;
    for (size_t i : kernels::convex_hull(pts.data(), pts.size(), true))
        ring.push_back(geo::Point2i(int(pts[i].x), int(pts[i].y)));
    if (!ring.empty()) ring.push_back(ring.front());
    return ring;
}

contours::Circle outer_circle(const runs::PixelSet& s) {
    contours::Circle c;
    std::vector<Pt> pts;
    for (const auto& p : centre_hull(s)) pts.push_back(Pt{double(p.x), double(p.y)});
    contours::enclosing_circle(pts, c);
    return c;
}

geo::Circle2f inner_circle_of(const runs::PixelSet& s) {
    geo::Circle2f c;
    if (s.empty()) return c;
    if (!max_inscribed_circle(runs::to_polygons(s), c)) {
        // One pixel or a line: a circle of radius 0 at the centroid.
        const RunMoments m = moments_of(s);
        c = geo::Circle2f(geo::Point2f(float(m.cx), float(m.cy)), 0.0f);
    }
    return c;
}

int holes_count(const runs::PixelSet& s) { return int(runs::holes(s).size()); }

double circularity_of(const runs::PixelSet& s) {
    if (s.empty()) return 0;
    const RunMoments m = moments_of(s);
    double r2 = 0;
    for (const Pt& p : outline_of(s).points) r2 = std::max(r2, (p.x - m.cx) * (p.x - m.cx) + (p.y - m.cy) * (p.y - m.cy));
    return r2 > 0 ? std::min(1.0, m.area / (kPi * r2)) : 1.0;
}

double roundness_of(const runs::PixelSet& s) {
    if (s.empty()) return 0;
    const RunMoments m = moments_of(s);
    const Outline o = outline_of(s);
    if (o.points.empty()) return 0;
    double sum = 0;
    for (const Pt& p : o.points) sum += std::hypot(p.x - m.cx, p.y - m.cy);
    const double mean = sum / double(o.points.size());
    if (!(mean > 0)) return 1.0;
    double var = 0;
    for (const Pt& p : o.points) {
        const double d = std::hypot(p.x - m.cx, p.y - m.cy) - mean;
        var += d * d;
    }
    return 1.0 - std::sqrt(var / double(o.points.size())) / mean;
}

double convexity_of(const runs::PixelSet& s) {
    if (s.empty()) return 0;
    const double hull = polygon_area(corner_hull(s));
    return hull > 0 ? double(s.area()) / hull : 0;
}

double compactness_of(const runs::PixelSet& s) {
    if (s.empty()) return 0;
    const double l = outline_of(s).length;
    return l * l / (4 * kPi * double(s.area()));
}

double rectangularity_of(const runs::PixelSet& s) {
    if (s.empty()) return 0;
    const kernels::MinRect r = min_rect_of(s);
    const double a = r.width * r.height;
    return a > 0 ? std::min(1.0, double(s.area()) / a) : 0;
}

geo::Rect2i box_of(const runs::PixelSet& s) {
    const Rect b = s.bounds();
    return geo::Rect2i(geo::Point2i(b.x, b.y), b.width, b.height);
}

geo::Point2f geom_center_of(const runs::PixelSet& s) {
    if (s.empty()) return geo::Point2f();
    const Rect b = s.bounds();
    return geo::Point2f(float(b.x + (b.width - 1) * 0.5), float(b.y + (b.height - 1) * 0.5));
}

geo::RotateRect2f rotate_rect_of(const kernels::MinRect& r) {
    return geo::RotateRect2f(geo::Point2f(float(r.center.x), float(r.center.y)),
                             geo::Size2f(float(r.width), float(r.height)), geo::Radian(float(r.angle)));
}

double feature_of(const RegionPart& part, int f) {
    const runs::PixelSet& s = part.set;
    using R = Region;
    switch (f) {
        case R::kMaxArea: {
            double best = 0;
            for (const runs::PixelSet& c : runs::components(s, 8)) best = std::max(best, double(c.area()));
            return best;
        }
        case R::kLabel: return part.label;
        case R::kArea: return double(s.area());
        case R::kRow: return geom_center_of(s).y;
        case R::kColumn: return geom_center_of(s).x;
        case R::kWidth: return s.bounds().width;
        case R::kHeight: return s.bounds().height;
        case R::kRow1: return s.bounds().y;
        case R::kColumn1: return s.bounds().x;
        case R::kRow2: return s.empty() ? 0 : s.bounds().y + s.bounds().height - 1;
        case R::kColumn2: return s.empty() ? 0 : s.bounds().x + s.bounds().width - 1;
        case R::kCircularity: return circularity_of(s);
        case R::kCompactness: return compactness_of(s);
        case R::kBoundaryLength: return outline_of(s).length;
        case R::kConvexity: return convexity_of(s);
        case R::kRectangularity: return rectangularity_of(s);
        case R::kOuterRadius: return s.empty() ? 0 : outer_circle(s).radius;
        case R::kInnerRadius: return inner_circle_of(s).radius;
        case R::kInnerWidth: return runs::largest_block(s).width;
        case R::kInnerHeight: return runs::largest_block(s).height;
        case R::kRoundness: return roundness_of(s);
        case R::kConnectNum: return double(runs::components(s, 8).size());
        case R::kHolesNum: return holes_count(s);
        case R::kOrientation: return orientation_of(moments_of(s));
        case R::kMassCenterRow: return moments_of(s).cy;
        case R::kMassCenterColumn: return moments_of(s).cx;
        case R::kMinAreaRectLongSide: return s.empty() ? 0 : min_rect_of(s).width;
        case R::kMinAreaRectShortSide: return s.empty() ? 0 : min_rect_of(s).height;
        case R::kMinAreaRectCenterRow: return s.empty() ? 0 : min_rect_of(s).center.y;
        case R::kMinAreaRectCenterColumn: return s.empty() ? 0 : min_rect_of(s).center.x;
        case R::kMinAreaRectAngle: return s.empty() ? 0 : min_rect_of(s).angle;
        case R::kMomentX2nd: return moments_of(s).mu20;
        case R::kMomentY2nd: return moments_of(s).mu02;
        default: break;
    }
    region_error("Unknown region feature", "zenv::Region::region_features", __LINE__);
}

template <class T, class F>
std::vector<T> per_region(const Region& r, F f) {
    std::vector<T> out;
    for (const RegionPart& p : RegionList::of(r).parts) out.push_back(f(p.set));
    return out;
}

// The pixels a geometry shape covers, unclipped.
runs::PixelSet pixels_of(const geo::IGeometry& shape) {
    Rect window;
    runs::PixelSet set;
    if (cover::shape_window(shape, window, "shape")) cover::shape_pixels(shape, window, false, set);
    return set;
}

// Calls f(value) for every pixel of the set inside a one-channel image.
template <class T, class F>
void visit(const Mat& image, const runs::PixelSet& s, F f) {
    for (const runs::Run& r : s.runs) {
        if (r.y < 0 || r.y >= image.rows) continue;
        const int a = std::max(r.x0, 0), b = std::min(r.x1, image.cols);
        const T* row = reinterpret_cast<const T*>(image.ptr(r.y));
        for (int x = a; x < b; ++x) f(double(row[x]));
    }
}

template <class F>
bool visit_any(const Mat& image, const runs::PixelSet& s, F f) {
    switch (image.depth()) {
        case ZN_8U: visit<uchar>(image, s, f); return true;
        case ZN_8S: visit<schar>(image, s, f); return true;
        case ZN_16U: visit<ushort>(image, s, f); return true;
        case ZN_16S: visit<short>(image, s, f); return true;
        case ZN_32S: visit<int>(image, s, f); return true;
        case ZN_32F: visit<float>(image, s, f); return true;
        case ZN_64F: visit<double>(image, s, f); return true;
        default: return false;
    }
}

bool gray_image(const Mat& image) { return !image.empty() && image.dims <= 2 && image.channels() == 1; }

}  // namespace

std::vector<double> Region::area() const {
    return per_region<double>(*this, [](const runs::PixelSet& s) { return double(s.area()); });
}

std::vector<geo::Point2f> Region::mass_center() const {
    return per_region<geo::Point2f>(*this, [](const runs::PixelSet& s) {
        const RunMoments m = moments_of(s);
        return geo::Point2f(float(m.cx), float(m.cy));
    });
}

std::vector<geo::Point2f> Region::geom_center() const { return per_region<geo::Point2f>(*this, geom_center_of); }

std::vector<double> Region::x_second_moment() const {
    return per_region<double>(*this, [](const runs::PixelSet& s) { return moments_of(s).mu20; });
}

std::vector<double> Region::y_second_moment() const {
    return per_region<double>(*this, [](const runs::PixelSet& s) { return moments_of(s).mu02; });
}

std::vector<geo::Radian> Region::orientation() const {
    return per_region<geo::Radian>(*this,
                                   [](const runs::PixelSet& s) { return geo::Radian(float(orientation_of(moments_of(s)))); });
}

std::vector<double> Region::circularity() const { return per_region<double>(*this, circularity_of); }
std::vector<double> Region::roundness() const { return per_region<double>(*this, roundness_of); }
std::vector<double> Region::convexity() const { return per_region<double>(*this, convexity_of); }
std::vector<double> Region::compactness() const { return per_region<double>(*this, compactness_of); }
std::vector<double> Region::rectangularity() const { return per_region<double>(*this, rectangularity_of); }
std::vector<geo::Rect2i> Region::bounding_box() const { return per_region<geo::Rect2i>(*this, box_of); }

std::vector<geo::RotateRect2f> Region::min_area_rect() const {
    return per_region<geo::RotateRect2f>(*this, [](const runs::PixelSet& s) {
        return s.empty() ? geo::RotateRect2f() : rotate_rect_of(min_rect_of(s));
    });
}

std::vector<geo::Rect2i> Region::inner_rectangle() const {
    return per_region<geo::Rect2i>(*this, [](const runs::PixelSet& s) {
        const Rect b = runs::largest_block(s);
        return geo::Rect2i(geo::Point2i(b.x, b.y), b.width, b.height);
    });
}

std::vector<geo::Circle2f> Region::bounding_circle() const {
    return per_region<geo::Circle2f>(*this, [](const runs::PixelSet& s) {
        if (s.empty()) return geo::Circle2f();
        const contours::Circle c = outer_circle(s);
        return geo::Circle2f(geo::Point2f(float(c.center.x), float(c.center.y)), float(c.radius));
    });
}

std::vector<geo::Circle2f> Region::inner_circle() const { return per_region<geo::Circle2f>(*this, inner_circle_of); }

std::vector<geo::Ellipse2f> Region::elliptic_axis() const {
    return per_region<geo::Ellipse2f>(*this, [](const runs::PixelSet& s) {
        const RunMoments m = moments_of(s);
        double a = 0, b = 0;
        axes_of(m, a, b);
        return geo::Ellipse2f(geo::Point2f(float(m.cx), float(m.cy)), float(a), float(b),
                              geo::Radian(float(orientation_of(m))));
    });
}

std::vector<geo::Ring2i> Region::convex_hull() const { return per_region<geo::Ring2i>(*this, centre_hull); }

std::vector<double> Region::region_features(FeatureType feature) const {
    if (feature < kMaxArea || feature > kMomentY2nd)
        region_error("Unknown region feature", "zenv::Region::region_features", __LINE__);
    std::vector<double> out;
    for (const RegionPart& p : RegionList::of(*this).parts) out.push_back(feature_of(p, feature));
    return out;
}

bool Region::min_max_gray(const Mat& image, std::vector<uchar>& mins, std::vector<uchar>& maxs) const {
    if (!gray_image(image) || image.depth() != ZN_8U) return false;
    std::vector<uchar> lo, hi;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        int a = 256, b = -1;
        visit<uchar>(image, p.set, [&](double v) {
            a = std::min(a, int(v));
            b = std::max(b, int(v));
        });
        lo.push_back(uchar(b < 0 ? 0 : a));
        hi.push_back(uchar(b < 0 ? 0 : b));
    }
    mins.swap(lo);
    maxs.swap(hi);
    return true;
}

bool Region::mean_gray(const Mat& image, std::vector<double>& means) const {
    std::vector<double> sd;
    return mean_std_dev_gray(image, means, sd);
}

bool Region::mean_std_dev_gray(const Mat& image, std::vector<double>& means, std::vector<double>& std_devs) const {
    if (!gray_image(image) || image.depth() == ZN_16F) return false;
    std::vector<double> mu, sd;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        double n = 0, sum = 0;
        visit_any(image, p.set, [&](double v) {
            n += 1;
            sum += v;
        });
        const double mean = n > 0 ? sum / n : 0;
        double ss = 0;
        visit_any(image, p.set, [&](double v) { ss += (v - mean) * (v - mean); });
        mu.push_back(mean);
        sd.push_back(n > 0 ? std::sqrt(ss / n) : 0);
    }
    means.swap(mu);
    std_devs.swap(sd);
    return true;
}

Region Region::select_shape(const std::vector<SelectFeature>& features, SelectLogic logic) const {
    static const char kFunc[] = "zenv::Region::select_shape";
    if (logic != kAnd && logic != kOr) region_error("Unknown selection logic", kFunc, __LINE__);
    for (const SelectFeature& f : features)
        if (f.feature < kMaxArea || f.feature > kMomentY2nd) region_error("Unknown region feature", kFunc, __LINE__);
    RegionList out;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        bool keep = logic == kAnd;
        for (const SelectFeature& f : features) {
            const double v = feature_of(p, f.feature);
            const bool pass = v >= f.min && v <= f.max;
            keep = logic == kAnd ? keep && pass : keep || pass;
        }
        if (keep) out.parts.push_back(p);
    }
    return RegionList::make(std::move(out));
}

Region Region::sort_region(SortMode mode, int column_first, bool descending, double row_tolerance) const {
    static const char kFunc[] = "zenv::Region::sort_region";
    if (mode < kFirstPoint || mode > kCharacter) region_error("Unknown sort mode", kFunc, __LINE__);
    if (!(row_tolerance >= 0)) region_error("The row tolerance must not be negative", kFunc, __LINE__);
    const RegionList& in = RegionList::of(*this);
    struct Key {
        double y, x;
        bool none;
    };
    std::vector<Key> keys;
    for (const RegionPart& p : in.parts) {
        const runs::PixelSet& s = p.set;
        if (s.empty()) {
            keys.push_back(Key{0, 0, true});
            continue;
        }
        const Rect b = s.bounds();
        const double left = b.x, right = b.x + b.width - 1, top = b.y, bottom = b.y + b.height - 1;
        switch (mode) {
            case kFirstPoint: keys.push_back(Key{double(s.runs.front().y), double(s.runs.front().x0), false}); break;
            case kLastPoint: keys.push_back(Key{double(s.runs.back().y), double(s.runs.back().x1 - 1), false}); break;
            case kLowerLeft: keys.push_back(Key{bottom, left, false}); break;
            case kLowerRight: keys.push_back(Key{bottom, right, false}); break;
            case kUpperLeft: keys.push_back(Key{top, left, false}); break;
            case kUpperRight: keys.push_back(Key{top, right, false}); break;
            default: keys.push_back(Key{top, left, false}); break;
        }
    }
    std::vector<size_t> order(in.parts.size());
    std::iota(order.begin(), order.end(), size_t(0));
    auto before = [&](size_t a, size_t b) {
        const Key &ka = keys[a], &kb = keys[b];
        if (ka.none != kb.none) return kb.none;
        if (column_first) return ka.x != kb.x ? ka.x < kb.x : ka.y < kb.y;
        return ka.y != kb.y ? ka.y < kb.y : ka.x < kb.x;
    };
    if (mode == kCharacter) {
        // Lines of text: regions whose rows overlap the line's rows by at
        // least the tolerance times the smaller height join it; lines top to
        // bottom, regions in a line left to right.
        std::stable_sort(order.begin(), order.end(), before);
        std::vector<int> line(in.parts.size(), -1);
        std::vector<std::pair<double, double>> extents;  // top, bottom of each line
        for (size_t i : order) {
            if (keys[i].none) continue;
            const Rect b = in.parts[i].set.bounds();
            const double top = b.y, bottom = b.y + b.height - 1;
            int found = -1;
            for (size_t k = 0; k < extents.size() && found < 0; ++k) {
                const double overlap = std::min(bottom, extents[k].second) - std::max(top, extents[k].first) + 1;
                const double h = std::min(bottom - top + 1, extents[k].second - extents[k].first + 1);
                if (overlap > 0 && overlap >= row_tolerance * h) found = int(k);
            }
            if (found < 0) {
                found = int(extents.size());
                extents.push_back({top, bottom});
            } else {
                extents[size_t(found)].first = std::min(extents[size_t(found)].first, top);
                extents[size_t(found)].second = std::max(extents[size_t(found)].second, bottom);
            }
            line[i] = found;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (keys[a].none != keys[b].none) return keys[b].none;
            if (line[a] != line[b]) return extents[size_t(line[a])].first < extents[size_t(line[b])].first;
            return keys[a].x < keys[b].x;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
    if (descending) {
        // Reverse the ordered regions; empty ones stay last.
        auto end = std::stable_partition(order.begin(), order.end(), [&](size_t i) { return !keys[i].none; });
        std::reverse(order.begin(), end);
    }
    RegionList out;
    for (size_t i : order) out.parts.push_back(in.parts[i]);
    return RegionList::make(std::move(out));
}

namespace {

// Drops the points of a closed ring where it goes straight on.
void compress_ring(geo::Ring2i& ring) {
    if (ring.size() < 4) return;
    const size_t n = ring.size() - 1;  // without the closing point
    geo::Ring2i out;
    for (size_t i = 0; i < n; ++i) {
        const geo::Point2i& p = ring[(i + n - 1) % n];
        const geo::Point2i& q = ring[i];
        const geo::Point2i& r = ring[(i + 1) % n];
        const long long cross = (long long)(q.x - p.x) * (r.y - q.y) - (long long)(q.y - p.y) * (r.x - q.x);
        const long long dot = (long long)(q.x - p.x) * (r.x - q.x) + (long long)(q.y - p.y) * (r.y - q.y);
        if (cross != 0 || dot <= 0) out.push_back(q);
    }
    if (out.empty()) out.push_back(ring.front());
    out.push_back(out.front());
    ring.swap(out);
}

}  // namespace

std::vector<geo::MultiPolygon2i> Region::find_contours(bool holes, bool simplify) const {
    std::vector<geo::MultiPolygon2i> out;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        geo::MultiPolygon2i m = runs::to_polygons(p.set);
        for (geo::Polygon2i& poly : m) {
            if (!holes) poly.inners.clear();
            if (simplify) {
                compress_ring(poly.outer);
                for (geo::Ring2i& h : poly.inners) compress_ring(h);
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

Region Region::shape_transform(ShapeTransType type) const {
    static const char kFunc[] = "zenv::Region::shape_transform";
    if (type < kConvex || type > kInnerRectangle) region_error("Unknown shape transform", kFunc, __LINE__);
    RegionList out;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        const runs::PixelSet& s = p.set;
        runs::PixelSet t;
        if (!s.empty()) {
            switch (type) {
                case kConvex: {
                    geo::Polygon2i poly;
                    poly.outer = centre_hull(s);
                    t = runs::unite(pixels_of(poly), s);
                    break;
                }
                case kEllipse: {
                    const RunMoments m = moments_of(s);
                    double a = 0, b = 0;
                    axes_of(m, a, b);
                    t = pixels_of(geo::Ellipse2f(geo::Point2f(float(m.cx), float(m.cy)), float(a), float(b),
                                                 geo::Radian(float(orientation_of(m)))));
                    break;
                }
                case kOuterCircle: {
                    const contours::Circle c = outer_circle(s);
                    t = pixels_of(geo::Circle2f(geo::Point2f(float(c.center.x), float(c.center.y)), float(c.radius)));
                    break;
                }
                case kInnerCircle: t = pixels_of(inner_circle_of(s)); break;
                case kBoundingBox: t = runs::rectangle(s.bounds()); break;
                case kMinAreaRect: t = pixels_of(rotate_rect_of(min_rect_of(s))); break;
                default: t = runs::rectangle(runs::largest_block(s)); break;
            }
        }
        out.parts.push_back(RegionPart{std::move(t), p.label});
    }
    return RegionList::make(std::move(out));
}

}  // namespace zenv
