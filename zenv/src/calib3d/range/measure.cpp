// The measuring tools of range images: height statistics, plane
// estimation and volume. Rules in zenv/calib3d/range_image.h.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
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

}  // namespace

// ---- HeightCalculator --------------------------------------------------------

namespace {

// Heights of one row's values into h, and in ok whether each pixel counts:
// it holds a value, the mask (m, when set) reads non-zero there and the
// height passes the filter (mode 0 none, 1 inside [lo, hi], 2 outside).
struct HeightFilter {
    detail::HeightRows::ZTerm zt;
    int mode;
    double lo, hi;
};

template <class T>
inline void row_heights(const HeightFilter &f, const double *ax, double by, const T *__restrict p,
                        const uchar *__restrict m, int n, double *__restrict h, uchar *__restrict ok) {
    const detail::HeightRows::ZTerm zt = f.zt;
    const double lo = f.lo, hi = f.hi;
    const int mode = f.mode;
    for (int i = 0; i < n; ++i) {
        const T raw = p[i];
        const double v = (ax[i] + by) + zt.of(double(raw));
        const bool in = lo <= v && v <= hi;
        const bool pass = mode == 0 || (mode == 1 ? in : !in);
        h[i] = v;
        ok[i] = uchar(detail::holds_value(raw) && (!m || m[i] != 0) && pass);
    }
}

template <class T>
__attribute__((target("avx2"))) void row_heights_avx2(const HeightFilter &f, const double *ax, double by,
                                                       const T *p, const uchar *m, int n, double *h, uchar *ok) {
    row_heights(f, ax, by, p, m, n, h, ok);
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The heights of the used pixels of a rectangle that pass the height
// filter, in kStripes fixed row stripes: each stripe's heights in row order.
class UsedHeights {
public:
    UsedHeights(const RangeImage &image, const geo::Rect2i &rect, const Mat &mask, const geo::Point2i &offset,
                const Plane3D &plane, const HeightFilter &filter)
        : mask_(mask, offset), filter_(filter) {
        ok_ = detail::mask_usable(mask) && view_.read(image) &&
              detail::clip_rect(rect, view_.cols(), view_.rows(), x0_, y0_, x1_, y1_);
        if (!ok_) return;
        rows_.reset(new detail::HeightRows(view_, plane, x0_, x1_));
        filter_.zt = rows_->z_term();
        stripes_ = std::min(kStripes, y1_ - y0_);
    }
    // False when the image or the mask cannot be read or the rectangle misses
    // the image.
    bool ok() const { return ok_; }
    int stripes() const { return stripes_; }
    // The work of one pass over the rectangle that does `ops` per pixel.
    detail::Work work(double ops) const {
        return detail::Work::ops(double(y1_ - y0_) * double(x1_ - x0_) * (ops + 2));
    }

    // visit(h) for every height of stripe s, in row order.
    template <class Visit>
    void stripe(int s, Visit &&visit) const {
        const int r0 = y0_ + int(std::int64_t(y1_ - y0_) * s / stripes_);
        const int r1 = y0_ + int(std::int64_t(y1_ - y0_) * (s + 1) / stripes_);
        std::vector<double> h(size_t(x1_ - x0_));
        std::vector<uchar> ok(h.size());
        for (int y = r0; y < r1; ++y) {
            int a, b;
            const uchar *m;
            if (!mask_.row(y, x0_, x1_, a, b, m)) continue;
            const double *ax = rows_->column_terms() + (a - x0_);
            const double by = rows_->row_term(y);
            detail::with_range_type(view_.depth(), [&](auto zero) {
                using T = decltype(zero);
                const T *p = rows_->values<T>(y) + (a - x0_);
                if (has_avx2()) row_heights_avx2(filter_, ax, by, p, m, b - a, h.data(), ok.data());
                else row_heights(filter_, ax, by, p, m, b - a, h.data(), ok.data());
            });
            for (int i = 0; i < b - a; ++i)
                if (ok[size_t(i)]) visit(h[size_t(i)]);
        }
    }

private:
    detail::RangeView view_;
    detail::MaskView mask_;
    HeightFilter filter_;
    std::unique_ptr<detail::HeightRows> rows_;
    bool ok_ = false;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0, stripes_ = 0;
};

// Order statistics of many heights: bins of equal width over [min, max]
// (the bin of a value never decreases with the value), counted; a wanted
// rank lies in the bin where the running count passes it, and only the
// heights of those bins are gathered and selected among.
constexpr size_t kRankBins = 1 << 14;
// Fewer heights than this are gathered all and selected directly.
constexpr size_t kBinnedFrom = 1 << 16;

struct Bins {
    double lo, scale;
    size_t bin(double v) const {
        const double f = (v - lo) * scale;
        return f < double(kRankBins - 1) ? size_t(f) : kRankBins - 1;
    }
};

}  // namespace

bool HeightCalculator::execute(const RangeImage &image, const geo::Rect2i &rect, const Plane3D &plane) {
    if (!plane.valid() || !detail::tail_frac_ok(low_tail_frac_) || !detail::tail_frac_ok(high_tail_frac_))
        return false;
    HeightFilter filter;
    filter.mode = height_filter_type_ == kIncludeValuesInRange ? 1 : (height_filter_type_ == kExcludeValuesInRange ? 2 : 0);
    filter.lo = height_min_;
    filter.hi = height_max_;
    const UsedHeights used(image, rect, mask_, mask_offset_, plane, filter);
    if (!used.ok()) return false;
    const int stripes = used.stripes();
    const bool keep = need_histogram_;
    // First pass: each stripe's count, sum, extremes (and heights when kept).
    struct Part {
        size_t n = 0;
        double sum = 0, mn = std::numeric_limits<double>::infinity(), mx = -std::numeric_limits<double>::infinity();
        std::vector<double> kept;
    };
    std::vector<Slot<Part>> parts(static_cast<size_t>(stripes));
    detail::parallel_run(0, stripes, stripes, used.work(6), [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t s = a; s < b; ++s) {
            Part &p = parts[size_t(s)].v;
            used.stripe(int(s), [&](double v) {
                ++p.n;
                p.sum += v;
                p.mn = std::min(p.mn, v);
                p.mx = std::max(p.mx, v);
                if (keep) p.kept.push_back(v);
            });
        }
    });
    size_t n = 0;
    double sum = 0, mn = std::numeric_limits<double>::infinity(), mx = -mn;
    for (const auto &p : parts) {
        n += p.v.n;
        sum += p.v.sum;
        mn = std::min(mn, p.v.mn);
        mx = std::max(mx, p.v.mx);
    }
    if (n == 0) return false;
    const double mean = sum / double(n);
    // The order statistics the tails and the median need.
    const double pl = low_tail_frac_ * double(n - 1), ph = (1 - high_tail_frac_) * double(n - 1);
    const size_t il = std::min(size_t(pl), n - 1), ih = std::min(size_t(ph), n - 1), im = n / 2;
    std::vector<size_t> want = {il, std::min(il + 1, n - 1), ih, std::min(ih + 1, n - 1), im,
                                n % 2 ? im : im - 1};
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    // Second pass: squared deviations per stripe, and the bins' counts.
    const double scale = double(kRankBins) / (mx - mn);
    const bool binned = n >= kBinnedFrom && mx > mn && std::isfinite(mx - mn) && std::isfinite(scale) &&
                        std::isfinite(sum);
    const Bins bins{mn, scale};
    std::vector<Slot<double>> squares(static_cast<size_t>(stripes));
    std::vector<size_t> counts(binned ? kRankBins : 0, 0);
    std::mutex mu;
    detail::parallel_run(0, stripes, stripes, used.work(binned ? 6 : 3), [&](std::int64_t a, std::int64_t b) {
        std::vector<std::uint32_t> own(binned ? kRankBins : 0, 0);
        for (std::int64_t s = a; s < b; ++s) {
            double ss = 0;
            if (binned) {
                used.stripe(int(s), [&](double v) {
                    ss += (v - mean) * (v - mean);
                    ++own[bins.bin(v)];
                });
            } else {
                used.stripe(int(s), [&](double v) { ss += (v - mean) * (v - mean); });
            }
            squares[size_t(s)].v = ss;
        }
        if (!binned) return;
        std::lock_guard<std::mutex> lock(mu);
        for (size_t k = 0; k < kRankBins; ++k) counts[k] += own[k];
    });
    double ss = 0;
    for (const auto &q : squares) ss += q.v;
    // The wanted ranks' values: from the heights of the bins that hold them
    // (binned), else from all heights.
    std::vector<size_t> bin_of(want.size(), 0), below(want.size(), 0);
    std::vector<uchar> slot(binned ? kRankBins : 0, 0xFF);
    size_t slots = 1;
    if (binned) {
        slots = 0;
        size_t run = 0, k = 0;
        for (size_t b = 0; b < kRankBins && k < want.size(); ++b) {
            while (k < want.size() && want[k] < run + counts[b]) {
                if (slot[b] == 0xFF) slot[b] = uchar(slots++);
                bin_of[k] = slot[b];
                below[k] = run;
                ++k;
            }
            run += counts[b];
        }
    }
    std::vector<Slot<std::vector<std::vector<double>>>> gathered(static_cast<size_t>(stripes));
    detail::parallel_run(0, stripes, stripes, used.work(binned ? 4 : 2), [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t s = a; s < b; ++s) {
            std::vector<std::vector<double>> &g = gathered[size_t(s)].v;
            g.resize(slots);
            if (binned) {
                used.stripe(int(s), [&](double v) {
                    const uchar k = slot[bins.bin(v)];
                    if (k != 0xFF) g[k].push_back(v);
                });
            } else {
                used.stripe(int(s), [&](double v) { g[0].push_back(v); });
            }
        }
    });
    std::vector<std::vector<double>> pools(slots);
    for (size_t k = 0; k < slots; ++k)
        for (auto &g : gathered) pools[k].insert(pools[k].end(), g.v[k].begin(), g.v[k].end());
    std::vector<double> value(want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        std::vector<double> &pool = pools[bin_of[k]];
        const size_t r = want[k] - below[k];
        // NaN heights rank last.
        const auto last = std::partition(pool.begin(), pool.end(), [](double v) { return v == v; });
        const size_t numbers = size_t(last - pool.begin());
        if (r < numbers) std::nth_element(pool.begin(), pool.begin() + long(r), last);
        value[k] = pool[r];
    }
    auto at = [&](size_t i) { return value[size_t(std::lower_bound(want.begin(), want.end(), i) - want.begin())]; };
    auto lerp = [&](double pos, size_t i) {
        const double va = at(i), vb = at(std::min(i + 1, n - 1)), t = pos - double(i), d = vb - va;
        return t >= 0.5 ? vb - d * (1 - t) : va + d * t;
    };
    // A statistic that is not a number (heights of infinite values) makes
    // no result: the last run's stay.
    const double stats[7] = {mean, std::sqrt(ss / double(n)), mn, mx, lerp(pl, il), lerp(ph, ih),
                             n % 2 ? at(im) : (at(im - 1) + at(im)) / 2};
    for (double v : stats)
        if (std::isnan(v)) return false;
    if (keep) {
        std::vector<double> all;
        all.reserve(n);
        for (auto &p : parts) all.insert(all.end(), p.v.kept.begin(), p.v.kept.end());
        heights_.swap(all);
    } else {
        std::vector<double>().swap(heights_);
    }
    mean_ = stats[0];
    sigma_ = stats[1];
    minimum_ = stats[2];
    maximum_ = stats[3];
    low_tail_ = stats[4];
    high_tail_ = stats[5];
    median_ = stats[6];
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
