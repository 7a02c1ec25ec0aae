// The measuring tools of range images: height statistics, plane
// estimation and volume. Rules in zenv/calib3d/range_image.h.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calib3d/fit/plane_scatter.h"
#include "calib3d/range/range_pixels.h"
#include "core/parallel/parallel.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/calib3d/range_image.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using detail::V3;

namespace {

constexpr int kStripes = 32;

// One stripe's partial result, on a cache line of its own so that stripes
// on different threads do not share lines.
template <class T>
struct alignas(64) Slot {
    T v{};
};

// Runs visit(stripe, x, y, point) over the used pixels of the rectangle that
// hold a value, rows in kStripes fixed stripes on the thread pool, so that
// per-stripe results merged in stripe order do not depend on the thread
// count. False when the image or the mask cannot be read or nothing of the
// rectangle lies in it.
template <class Visit>
bool walk_used(const RangeImage &image, const geo::Rect2i &rect, const Mat &mask, const geo::Point2i &offset,
               int &stripes, Visit &&visit) {
    detail::RangeView view;
    int x0, y0, x1, y1;
    if (!detail::mask_usable(mask) || !view.read(image) ||
        !detail::clip_rect(rect, view.cols(), view.rows(), x0, y0, x1, y1))
        return false;
    const detail::MaskView used(mask, offset);
    stripes = std::min(kStripes, y1 - y0);
    const double work = double(y1 - y0) * double(x1 - x0) * 10 * detail::Work::kNsPerOp;
    detail::parallel_run(0, stripes, stripes, detail::Work::nanoseconds(work), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t s = lo; s < hi; ++s) {
            const int r0 = y0 + int((y1 - y0) * s / stripes), r1 = y0 + int((y1 - y0) * (s + 1) / stripes);
            for (int y = r0; y < r1; ++y)
                for (int x = x0; x < x1; ++x) {
                    V3 q;
                    if (used.used(x, y) && view.point(x, y, q)) visit(int(s), x, y, q);
                }
        }
    });
    return true;
}

// Puts a[k] in its sorted place for every k of the ascending [k0, k1), all
// within [lo, hi): the middle one first, then each side's on its side.
void select_all(std::vector<double> &a, size_t lo, size_t hi, const size_t *k0, const size_t *k1) {
    if (k0 == k1) return;
    const size_t *mid = k0 + (k1 - k0) / 2;
    std::nth_element(a.begin() + long(lo), a.begin() + long(*mid), a.begin() + long(hi));
    select_all(a, lo, *mid, k0, mid);
    select_all(a, *mid + 1, hi, mid + 1, k1);
}

}  // namespace

// ---- HeightCalculator --------------------------------------------------------

bool HeightCalculator::execute(const RangeImage &image, const geo::Rect2i &rect, const Plane3D &plane) {
    if (!plane.valid() || !detail::tail_frac_ok(low_tail_frac_) || !detail::tail_frac_ok(high_tail_frac_))
        return false;
    const detail::Height height(plane);
    const HeightFilterType filter = height_filter_type_;
    const double lo = height_min_, hi = height_max_;
    auto passes = [&](double hgt) {
        if (filter == kIncludeValuesInRange) return lo <= hgt && hgt <= hi;
        if (filter == kExcludeValuesInRange) return !(lo <= hgt && hgt <= hi);
        return true;
    };
    // Two walks: each stripe's count, then its heights at its place in one
    // array, in stripe order.
    std::vector<Slot<size_t>> counts(kStripes);
    int stripes = 0;
    const bool read = walk_used(image, rect, mask_, mask_offset_, stripes, [&](int s, int, int, const V3 &q) {
        if (passes(height(q))) ++counts[size_t(s)].v;
    });
    if (!read) return false;
    std::vector<size_t> at(kStripes + 1, 0);
    for (int s = 0; s < kStripes; ++s) at[size_t(s) + 1] = at[size_t(s)] + counts[size_t(s)].v;
    if (at[kStripes] == 0) return false;
    std::vector<double> h(at[kStripes]);
    std::vector<Slot<size_t>> next(kStripes);
    for (int s = 0; s < kStripes; ++s) next[size_t(s)].v = at[size_t(s)];
    walk_used(image, rect, mask_, mask_offset_, stripes, [&](int s, int, int, const V3 &q) {
        const double v = height(q);
        if (passes(v)) h[next[size_t(s)].v++] = v;
    });
    const size_t n = h.size();
    double sum = 0, mn = h[0], mx = h[0];
    for (double v : h) {
        sum += v;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    const double mean = sum / double(n);
    double ss = 0;
    for (double v : h) ss += (v - mean) * (v - mean);
    if (need_histogram_) heights_ = h;
    else std::vector<double>().swap(heights_);
    mean_ = mean;
    sigma_ = std::sqrt(ss / double(n));
    minimum_ = mn;
    maximum_ = mx;
    // The order statistics the tails and the median need, found by
    // selections on ranges that shrink from the left.
    const double pl = low_tail_frac_ * double(n - 1), ph = (1 - high_tail_frac_) * double(n - 1);
    const size_t il = std::min(size_t(pl), n - 1), ih = std::min(size_t(ph), n - 1), im = n / 2;
    std::vector<size_t> want = {il, std::min(il + 1, n - 1), ih, std::min(ih + 1, n - 1), im,
                                n % 2 ? im : im - 1};
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    select_all(h, 0, n, want.data(), want.data() + want.size());
    auto lerp = [&](double pos, size_t i) {
        const double va = h[i], vb = h[std::min(i + 1, n - 1)], t = pos - double(i), d = vb - va;
        return t >= 0.5 ? vb - d * (1 - t) : va + d * t;
    };
    low_tail_ = lerp(pl, il);
    high_tail_ = lerp(ph, ih);
    median_ = n % 2 ? h[im] : (h[im - 1] + h[im]) / 2;
    used_pixel_count_ = n;
    return true;
}

bool HeightCalculator::compute_histogram(int bin_num, double low, double high, std::vector<unsigned long long> &hist) {
    detail::check_raster_size(bin_num, 1, "bin_num", "zenv::HeightCalculator::compute_histogram");
    if (bin_num <= 0 || !std::isfinite(low) || !std::isfinite(high) || !(low < high) || heights_.empty())
        return false;
    std::vector<unsigned long long> counts(size_t(bin_num), 0);
    const double scale = double(bin_num) / (high - low);
    for (double v : heights_) {
        if (!(v >= low && v < high)) continue;
        const long b = std::min(long(bin_num) - 1, long((v - low) * scale));
        ++counts[size_t(b)];
    }
    hist.swap(counts);
    return true;
}

// ---- Plane3DEstimator --------------------------------------------------------

namespace {

// The point a pixel gives by the sample type: its own, or from the points
// of the valid values in the window around it: their mean, or the point of
// the median z (the mean of the two middle ones). False where the pixel
// (kSinglePoint) or the whole window holds no value.
bool sample_point(const detail::RangeView &view, int x, int y, Plane3DEstimator::PointSampleType type,
                  const Size &window, std::vector<V3> &win, V3 &q) {
    if (type != Plane3DEstimator::kNeighborhood && type != Plane3DEstimator::kNeighborhoodMedian)
        return view.point(x, y, q);
    const int hx = window.width / 2, hy = window.height / 2;
    win.clear();
    for (int yy = std::max(0, y - hy); yy <= std::min(view.rows() - 1, y + hy); ++yy)
        for (int xx = std::max(0, x - hx); xx <= std::min(view.cols() - 1, x + hx); ++xx) {
            V3 p;
            if (view.point(xx, yy, p)) win.push_back(p);
        }
    if (win.empty()) return false;
    if (type == Plane3DEstimator::kNeighborhood) {
        V3 s(0, 0, 0);
        for (const V3 &p : win) s = s + p;
        q = s * (1.0 / double(win.size()));
        return true;
    }
    const size_t n = win.size(), m = n / 2;
    auto by_z = [](const V3 &a, const V3 &b) { return a.z < b.z; };
    std::nth_element(win.begin(), win.begin() + long(m), win.end(), by_z);
    q = win[m];
    if (n % 2 == 0) q = (*std::max_element(win.begin(), win.begin() + long(m), by_z) + q) * 0.5;
    return true;
}

// The plane of the points that visit(fn) hands to fn(stripe, point), in
// three passes that sum per stripe and merge in stripe order: the mean, the
// scatter about it (the plane model's least-squares plane), the RMS of the
// orthogonal residuals. False for fewer than 3 points or collinear ones.
template <class Visit>
bool fit_visited(Visit &&visit, Plane3D &plane, double &rms) {
    std::vector<Slot<double>> counts(kStripes);
    std::vector<Slot<V3>> sums(kStripes);
    visit([&](int s, const V3 &q) {
        counts[size_t(s)].v += 1;
        sums[size_t(s)].v = sums[size_t(s)].v + q;
    });
    double n = 0;
    V3 total(0, 0, 0);
    for (int s = 0; s < kStripes; ++s) {
        n += counts[size_t(s)].v;
        total = total + sums[size_t(s)].v;
    }
    if (n < 3) return false;
    const V3 mean = total * (1 / n);
    std::vector<Slot<std::array<double, 6>>> scatter(kStripes);
    visit([&](int s, const V3 &q) { detail::add_scatter(q - mean, scatter[size_t(s)].v.data()); });
    double sc[6] = {0, 0, 0, 0, 0, 0};
    for (int s = 0; s < kStripes; ++s)
        for (int k = 0; k < 6; ++k) sc[k] += scatter[size_t(s)].v[size_t(k)];
    Plane3D fitted;
    if (!detail::plane_from_scatter(mean, sc, fitted)) return false;
    const detail::Height height(fitted);
    std::vector<Slot<double>> squares(kStripes);
    visit([&](int s, const V3 &q) {
        const double h = height(q);
        squares[size_t(s)].v += h * h;
    });
    double ss = 0;
    for (const auto &v : squares) ss += v.v;
    rms = std::sqrt(ss / n);
    plane = fitted;
    return true;
}

// fit_visited over points already gathered.
bool fit_points(const std::vector<Point3d> &pts, Plane3D &plane, double &rms) {
    return fit_visited(
        [&](auto &&fn) {
            for (const Point3d &p : pts) fn(0, V3(p));
        },
        plane, rms);
}

}  // namespace

bool Plane3DEstimator::execute(const RangeImage &image, const std::vector<geo::Point2i> &points, Plane3D &plane) {
    detail::RangeView view;
    if (!detail::mask_usable(mask_) || !view.read(image)) return false;
    const detail::MaskView used(mask_, mask_offset_);
    std::vector<Point3d> pts;
    std::vector<V3> win;
    for (const geo::Point2i &p : points) {
        V3 q;
        if (p.x < 0 || p.y < 0 || p.x >= view.cols() || p.y >= view.rows() || !used.used(p.x, p.y)) continue;
        if (sample_point(view, p.x, p.y, points_sample_type_, neighbor_window_, win, q)) pts.push_back(q.point());
    }
    double rms = 0;
    if (!fit_points(pts, plane, rms)) return false;
    rms_ = rms;
    if (keep_fit_points_) fitted_points_.swap(pts);
    else std::vector<Point3d>().swap(fitted_points_);
    return true;
}

bool Plane3DEstimator::execute(const RangeImage &image, const geo::Rect2i &rect, Plane3D &plane) {
    detail::RangeView view;
    if (!view.read(image)) return false;
    const PointSampleType type = points_sample_type_;
    const bool single = type != kNeighborhood && type != kNeighborhoodMedian;
    double rms = 0;
    if (single && !keep_fit_points_) {
        // The pixels' own points, summed as they are walked: nothing kept.
        bool read = true;
        int stripes = 0;
        const bool ok = fit_visited(
            [&](auto &&fn) {
                read = read && walk_used(image, rect, mask_, mask_offset_, stripes,
                                         [&](int s, int, int, const V3 &q) { fn(s, q); });
            },
            plane, rms);
        if (!read || !ok) return false;
        rms_ = rms;
        std::vector<Point3d>().swap(fitted_points_);
        return true;
    }
    std::vector<Slot<std::vector<Point3d>>> parts(kStripes);
    const Size window = neighbor_window_;
    int stripes = 0;
    const bool read = walk_used(image, rect, mask_, mask_offset_, stripes, [&](int s, int x, int y, const V3 &q) {
        if (single) {
            parts[size_t(s)].v.push_back(q.point());
            return;
        }
        thread_local std::vector<V3> win;
        V3 r;
        if (sample_point(view, x, y, type, window, win, r)) parts[size_t(s)].v.push_back(r.point());
    });
    if (!read) return false;
    std::vector<Point3d> pts;
    for (const auto &p : parts) pts.insert(pts.end(), p.v.begin(), p.v.end());
    if (!fit_points(pts, plane, rms)) return false;
    rms_ = rms;
    if (keep_fit_points_) fitted_points_.swap(pts);
    else std::vector<Point3d>().swap(fitted_points_);
    return true;
}

// ---- VolumeCalculator --------------------------------------------------------

bool VolumeCalculator::execute(const RangeImage &image, const geo::Rect2i &rect, const Plane3D &plane, double &volume,
                               int *count) {
    if (!plane.valid()) return false;
    const detail::Height height(plane);
    const V3 n = height.normal(), p0 = height.origin();
    if (!(std::fabs(n.z) > 0)) return false;
    const double area = std::fabs(image.resolution_x_ * image.resolution_y_), min_h = minimum_height_;
    std::vector<Slot<double>> sums(kStripes);
    std::vector<Slot<std::int64_t>> counts(kStripes);
    int stripes = 0;
    const bool read = walk_used(image, rect, mask_, mask_offset_, stripes, [&](int s, int, int, const V3 &q) {
        if (!(height(q) >= min_h)) return;
        // The plane's z over (x, y).
        const double pz = p0.z - (n.x * (q.x - p0.x) + n.y * (q.y - p0.y)) / n.z;
        sums[size_t(s)].v += q.z - pz;
        ++counts[size_t(s)].v;
    });
    if (!read) return false;
    double sum = 0;
    std::int64_t c = 0;
    for (int s = 0; s < kStripes; ++s) {
        sum += sums[size_t(s)].v;
        c += counts[size_t(s)].v;
    }
    volume = sum * area;
    if (count) *count = int(std::min<std::int64_t>(c, 0x7FFFFFFF));
    return true;
}

}  // namespace zenv
