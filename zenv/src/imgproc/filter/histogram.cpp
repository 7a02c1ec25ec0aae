// Histograms: the record's bins, counting, equalization and specification.
//
// Integer images are counted value by value (256 or 65536 counters per
// channel): each stripe of rows counts into tables of its own, which are added
// into the image's tables under a lock (integer sums: exact in any order).
// Bins, totals and moments then come from the value tables, so they are exact
// and independent of the thread count. 32F images are binned pixel by pixel;
// each stripe (a fixed stripe count) takes its mean and squared deviations in
// two passes, and the stripes are combined in stripe order.

#include "zenv/imgproc/histogram.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <mutex>
#include <vector>

#include "imgproc/filter/engine.h"
#include "imgproc/filter/value_counts.h"
#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/transform.h"

namespace zenv {
namespace {

using filter::refuse;
using filter::value_counts;

const char kFile[] = ZN_SOURCE_FILE;
const unsigned kCountDepths = (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_16S) | (1u << ZN_32F);
const unsigned kMapDepths = (1u << ZN_8U) | (1u << ZN_16U);
const int kMaxBins = 1 << 26;
// 32F images: bins counted in per-stripe tables up to this many; beyond it
// one stripe counts straight into the result.
const int kStripeTableBins = 1 << 18;

// Bin layout: bins equal slices of [lo, hi).
struct Layout {
    int bins = 0;
    int lo = 0;
    int hi = 0;
    std::int64_t range() const { return static_cast<std::int64_t>(hi) - lo; }
    bool operator==(const Layout& o) const { return bins == o.bins && lo == o.lo && hi == o.hi; }
};

void check_layout(const Layout& l, const char* func, int line) {
    if (l.bins < 1) refuse("bin_num must be at least 1", func, kFile, line);
    if (l.bins > kMaxBins) refuse("bin_num must be at most 2^26", func, kFile, line);
    if (l.range() < 1 || l.range() > INT_MAX)
        refuse("hist_max - hist_min must be positive and fit in an int", func, kFile, line);
    if (l.bins > l.range()) refuse("bin_num must not exceed hist_max - hist_min", func, kFile, line);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// The record's settings and bin vectors for a checked layout.
void set_layout(Histogram& h, const Layout& l) {
    const std::int64_t range = l.range();
    std::vector<int> mins(static_cast<size_t>(l.bins)), maxs(mins.size()), mids(mins.size());
    for (std::int64_t i = 0; i < l.bins; ++i) {
        const std::int64_t a = l.lo + ceil_div(i * range, l.bins);
        const std::int64_t b = l.lo + ceil_div((i + 1) * range, l.bins) - 1;
        mins[static_cast<size_t>(i)] = static_cast<int>(a);
        maxs[static_cast<size_t>(i)] = static_cast<int>(b);
        mids[static_cast<size_t>(i)] = static_cast<int>(floor_div(a + b, 2));
    }
    h.bin_num = l.bins;
    h.hist_min = l.lo;
    h.hist_max = l.hi;
    h.hist_range = static_cast<int>(range);
    h.bin_min.swap(mins);
    h.bin_max.swap(maxs);
    h.bin_mid.swap(mids);
}

// What was counted: counts per bin, their number, mean and sum of squared
// deviations from the mean.
struct Tally {
    std::vector<std::int64_t> bins;
    std::int64_t n = 0;
    double mean = 0.0;
    double m2 = 0.0;
};

// a's moments combined with those of n values of mean `mean` and squared
// deviations m2 (the pairwise update).
void merge_moments(Tally& a, std::int64_t n, double mean, double m2) {
    if (n == 0) return;
    if (a.n == 0) {
        a.n = n;
        a.mean = mean;
        a.m2 = m2;
        return;
    }
    const double na = static_cast<double>(a.n), nb = static_cast<double>(n), total = na + nb;
    const double d = mean - a.mean;
    a.mean += d * nb / total;
    a.m2 += m2 + d * d * na * nb / total;
    a.n += n;
}

// a += b.
void merge(Tally& a, const Tally& b) {
    for (size_t i = 0; i < a.bins.size(); ++i) a.bins[i] += b.bins[i];
    merge_moments(a, b.n, b.mean, b.m2);
}

bool mask_fits(const Mat& mask, int rows, int cols) {
    return mask.empty() ||
           (mask.dims == 2 && mask.type() == ZN_8UC1 && mask.rows == rows && mask.cols == cols);
}

// ---- Value tables of integer images -----------------------------------------

// Counters per channel: 256 for 8-bit, 65536 for 16-bit depths.
int values_of(int depth) { return depth == ZN_8U ? 256 : 65536; }
// The value of counter 0.
int lowest_of(int depth) { return depth == ZN_16S ? -32768 : 0; }

template <class T>
inline unsigned slot(T v) {
    return static_cast<unsigned>(static_cast<int>(v) - static_cast<int>(std::numeric_limits<T>::min()));
}

// n 8-bit values counted into kLanes tables of 256 counters: sixteen a step,
// read as two 64-bit words, neighbours in different tables (so that equal
// neighbours do not wait on one counter). One counter store per value is
// the limit of this loop.
template <int kLanes>
inline void count_bytes(const uchar* p, size_t n, std::uint32_t* t) {
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        std::uint64_t w[2];
        std::memcpy(w, p + x, sizeof(w));
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < 8; ++k) ++t[((8 * h + k) % kLanes) * 256 + ((w[h] >> (8 * k)) & 0xFF)];
    }
    for (; x < n; ++x) ++t[p[x]];
}

// Rows [y0, y1) of img counted into out (channels x values) through tables of
// the stripe's own; lanes > 1 spreads neighbouring single-channel pixels over
// that many tables, so that equal neighbours do not wait on one counter.
template <class T, int kLanes>
void count_rows(const Mat& img, const Mat& mask, int y0, int y1, std::int64_t* out, std::mutex& mu) {
    const size_t kv = values_of(img.depth());
    const int cn = img.channels();
    const size_t cols = static_cast<size_t>(img.cols);
    const size_t table = kv * static_cast<size_t>(cn);
    std::vector<std::uint32_t> t(table * kLanes, 0);
    std::uint64_t pending = 0;
    auto flush = [&]() {
        std::lock_guard<std::mutex> lock(mu);
        for (int l = 0; l < kLanes; ++l) {
            const std::uint32_t* s = t.data() + table * l;
            for (size_t i = 0; i < table; ++i) out[i] += s[i];
        }
        std::fill(t.begin(), t.end(), 0u);
        pending = 0;
    };
    for (int y = y0; y < y1; ++y) {
        if (pending + cols > 0xFFFFFFFFu) flush();
        pending += cols;
        const T* p = reinterpret_cast<const T*>(img.ptr(y));
        const uchar* m = mask.empty() ? nullptr : mask.ptr(y);
        std::uint32_t* t0 = t.data();
        if (cn == 1) {
            std::uint32_t* t1 = t0 + table * (kLanes > 1 ? 1 : 0);
            std::uint32_t* t2 = t0 + table * (kLanes > 2 ? 2 : 0);
            std::uint32_t* t3 = t0 + table * (kLanes > 3 ? 3 : 0);
            size_t x = 0;
            if (!m && std::is_same<T, uchar>::value && kLanes == 8) {
                count_bytes<kLanes>(reinterpret_cast<const uchar*>(p), cols, t0);
            } else if (!m) {
                for (; x + 4 <= cols; x += 4) {
                    ++t0[slot(p[x])];
                    ++t1[slot(p[x + 1])];
                    ++t2[slot(p[x + 2])];
                    ++t3[slot(p[x + 3])];
                }
                for (; x < cols; ++x) ++t0[slot(p[x])];
            } else {
                for (; x + 4 <= cols; x += 4) {
                    t0[slot(p[x])] += m[x] != 0;
                    t1[slot(p[x + 1])] += m[x + 1] != 0;
                    t2[slot(p[x + 2])] += m[x + 2] != 0;
                    t3[slot(p[x + 3])] += m[x + 3] != 0;
                }
                for (; x < cols; ++x) t0[slot(p[x])] += m[x] != 0;
            }
        } else {
            for (size_t x = 0; x < cols; ++x) {
                const std::uint32_t inc = m ? (m[x] != 0) : 1u;
                const T* px = p + x * static_cast<size_t>(cn);
                for (int c = 0; c < cn; ++c) t0[kv * static_cast<size_t>(c) + slot(px[c])] += inc;
            }
        }
    }
    flush();
}

// Value counts added into out (channels x values). Integer sums: the pool
// chooses the stripes (one on a single thread), each counting into tables of
// its own, at least as tall as clearing and adding in its tables is worth.
void add_value_counts(const Mat& img, const Mat& mask, std::vector<std::int64_t>& out) {
    const int rows = img.rows;
    std::mutex mu;
    // A count incremented per value; a stripe's tables cleared and added in.
    const double values = static_cast<double>(rows) * img.cols * img.channels();
    const double table_ops = (img.depth() == ZN_8U ? 8 * 256 : 65536) * 2.0 * img.channels();
    const double row_ops = 1.5 * static_cast<double>(img.cols) * img.channels();
    const detail::Work work =
        (detail::Work::bytes(values * img.elem_size1() + (mask.empty() ? 0.0 : 1.0 * rows * img.cols)) +
         detail::Work::ops(1.5 * values))
            .min_stripe(static_cast<std::int64_t>(std::ceil(4 * table_ops / std::max(row_ops, 1.0))));
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        const int y0 = static_cast<int>(lo), y1 = static_cast<int>(hi);
        switch (img.depth()) {
            case ZN_8U:
                if (img.channels() == 1)
                    count_rows<uchar, 8>(img, mask, y0, y1, out.data(), mu);
                else
                    count_rows<uchar, 1>(img, mask, y0, y1, out.data(), mu);
                break;
            case ZN_16U: count_rows<ushort, 1>(img, mask, y0, y1, out.data(), mu); break;
            default: count_rows<short, 1>(img, mask, y0, y1, out.data(), mu); break;
        }
    });
}

// The tally of one channel's value counts in a layout.
Tally tally_values(const std::int64_t* counts, int depth, const Layout& l) {
    Tally t;
    t.bins.assign(static_cast<size_t>(l.bins), 0);
    const std::int64_t lowest = lowest_of(depth), kv = values_of(depth);
    const std::int64_t v0 = std::max<std::int64_t>(lowest, l.lo);
    const std::int64_t v1 = std::min<std::int64_t>(lowest + kv, l.hi);
    const std::int64_t range = l.range();
    std::int64_t s1 = 0;
    for (std::int64_t v = v0; v < v1; ++v) {
        const std::int64_t c = counts[v - lowest];
        if (!c) continue;
        t.bins[static_cast<size_t>((v - l.lo) * l.bins / range)] += c;
        t.n += c;
        s1 += c * v;
    }
    if (t.n == 0) return t;
    t.mean = static_cast<double>(s1) / static_cast<double>(t.n);
    for (std::int64_t v = v0; v < v1; ++v) {
        const std::int64_t c = counts[v - lowest];
        if (!c) continue;
        const double d = static_cast<double>(v) - t.mean;
        t.m2 += static_cast<double>(c) * d * d;
    }
    return t;
}

// ---- 32F images ---------------------------------------------------------------

// The tally of channel ch of a 32F image in a layout: bins per stripe; each
// stripe's mean and squared deviations from it in two passes over its rows
// (accurate wherever the values lie in the range), the stripes' moments
// combined in stripe order.
Tally tally_float(const Mat& img, int ch, const Mat& mask, const Layout& l) {
    const int rows = img.rows, cn = img.channels();
    const size_t cols = static_cast<size_t>(img.cols);
    const bool striped = l.bins <= kStripeTableBins;
    const std::int64_t stripes = striped ? filter::stripe_count(rows, l.bins <= 4096 ? 32 : 256) : 1;
    const double lo = l.lo, hi = l.hi, scale = static_cast<double>(l.bins) / static_cast<double>(l.range());
    const std::int64_t last = l.bins - 1;
    Tally t;
    t.bins.assign(static_cast<size_t>(l.bins), 0);
    std::vector<std::int64_t> ns(static_cast<size_t>(stripes), 0);
    std::vector<double> means(ns.size(), 0.0), m2s(ns.size(), 0.0);
    std::mutex mu;
    // Two passes over the stripe's values of the channel, a bin each.
    const double values = static_cast<double>(rows) * static_cast<double>(cols);
    const detail::Work work = detail::Work::bytes(2 * values * img.elem_size1() * cn) + detail::Work::ops(8 * values);
    detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t k = a; k < b; ++k) {
            const int y0 = static_cast<int>(k * rows / stripes), y1 = static_cast<int>((k + 1) * rows / stripes);
            // f(v) for every counted value of the stripe, in row order.
            auto each = [&](auto&& f) {
                for (int y = y0; y < y1; ++y) {
                    const float* p = reinterpret_cast<const float*>(img.ptr(y)) + ch;
                    const uchar* m = mask.empty() ? nullptr : mask.ptr(y);
                    for (size_t x = 0; x < cols; ++x) {
                        const double v = p[x * static_cast<size_t>(cn)];
                        if ((m && !m[x]) || !(v >= lo && v < hi)) continue;
                        f(v);
                    }
                }
            };
            std::vector<std::int64_t> own(striped ? static_cast<size_t>(l.bins) : 0, 0);
            std::int64_t* bins = striped ? own.data() : t.bins.data();
            std::int64_t n = 0;
            double first = 0.0, sum = 0.0;
            each([&](double v) {
                ++bins[std::min(static_cast<std::int64_t>((v - lo) * scale), last)];
                if (n++ == 0) first = v;
                sum += v - first;
            });
            if (n > 0) {
                const double mean = first + sum / static_cast<double>(n);
                double dev = 0.0, sq = 0.0;
                each([&](double v) {
                    const double d = v - mean;
                    dev += d;
                    sq += d * d;
                });
                ns[static_cast<size_t>(k)] = n;
                means[static_cast<size_t>(k)] = mean;
                m2s[static_cast<size_t>(k)] = std::max(0.0, sq - dev * dev / static_cast<double>(n));
            }
            if (striped) {
                std::lock_guard<std::mutex> lock(mu);
                for (size_t i = 0; i < own.size(); ++i) t.bins[i] += own[i];
            }
        }
    });
    for (size_t k = 0; k < ns.size(); ++k) merge_moments(t, ns[k], means[k], m2s[k]);
    return t;
}

// ---- Writing records -------------------------------------------------------------

// The record's counts and statistics after adding t (to its own when
// accumulating): refused when a count would not fit an int.
void store(Histogram& h, const Layout& l, Tally t, bool accumulate, const char* func) {
    if (accumulate && !h.bin_count.empty()) {
        Layout own;
        own.bins = h.bin_num;
        own.lo = h.hist_min;
        own.hi = h.hist_max;
        if (!(own == l) || h.bin_count.size() != static_cast<size_t>(l.bins) || h.total < 0)
            refuse("accumulate needs a record of the same bin_num, hist_min and hist_max", func, kFile, __LINE__);
        Tally old;
        old.bins.assign(h.bin_count.begin(), h.bin_count.end());
        old.n = h.total;
        old.mean = h.mean;
        old.m2 = h.std_dev * h.std_dev * static_cast<double>(h.total);
        merge(old, t);
        t = std::move(old);
    }
    if (t.n > INT_MAX) refuse("the counted pixels do not fit the record's int counts", func, kFile, __LINE__);
    std::vector<int> counts(t.bins.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        if (t.bins[i] < 0 || t.bins[i] > INT_MAX)
            refuse("the counted pixels do not fit the record's int counts", func, kFile, __LINE__);
        counts[i] = static_cast<int>(t.bins[i]);
    }
    set_layout(h, l);
    h.bin_count.swap(counts);
    h.total = static_cast<int>(t.n);
    h.mean = t.n ? t.mean : 0.0;
    h.std_dev = t.n ? std::sqrt(t.m2 / static_cast<double>(t.n)) : 0.0;
}

// ---- Mapping values ------------------------------------------------------------

// dst (src's shape and type) = maps[channel][value] for an 8U or 16U source;
// maps holds channels x values entries.
template <class T>
void apply_maps(const Mat& src, Mat& dst, const std::vector<T>& maps) {
    const int cn = src.channels();
    const size_t kv = values_of(src.depth());
    if (src.depth() == ZN_8U) {
        Mat table(1, 256, ZN_MAKETYPE(ZN_8U, cn));
        uchar* q = table.ptr(0);
        for (size_t v = 0; v < 256; ++v)
            for (int c = 0; c < cn; ++c) q[v * cn + c] = static_cast<uchar>(maps[kv * c + v]);
        lut(src, table, dst);
        return;
    }
    filter::Output out(dst, src.rows, src.cols, src.type(), {&src});
    Mat& target = out.mat();
    const size_t cols = static_cast<size_t>(src.cols);
    detail::parallel_run(0, src.rows, filter::rows_work(src.rows, cols * src.channels(), 4, 1), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            const ushort* p = reinterpret_cast<const ushort*>(src.ptr(static_cast<int>(y)));
            ushort* q = reinterpret_cast<ushort*>(target.ptr(static_cast<int>(y)));
            if (cn == 1) {
                for (size_t x = 0; x < cols; ++x) q[x] = static_cast<ushort>(maps[p[x]]);
            } else {
                for (size_t x = 0; x < cols; ++x)
                    for (int c = 0; c < cn; ++c) {
                        const size_t i = x * cn + c;
                        q[i] = static_cast<ushort>(maps[kv * c + p[i]]);
                    }
            }
        }
    });
    out.finish();
}

bool mappable(const Mat& src, const Mat& mask) {
    if (src.empty() || src.dims != 2 || src.rows <= 0 || src.cols <= 0 || !((kMapDepths >> src.depth()) & 1u))
        return false;
    detail::check_storage(src, "histogram map");
    if (!mask_fits(mask, src.rows, src.cols)) return false;
    detail::check_storage(mask, "histogram map");
    return true;
}

// A target distribution: counts[k] (> 0) pixels of value values[k], in order.
struct Target {
    std::vector<std::int64_t> counts;
    std::vector<int> values;
    std::int64_t total = 0;
};

// maps[v] for one channel: the first target whose cumulative share reaches
// the share of the source values up to v (compared as exact products).
void specify_channel(const std::int64_t* counts, size_t kv, const Target& t, int top, std::int32_t* map) {
    std::int64_t ns = 0;
    for (size_t v = 0; v < kv; ++v) ns += counts[v];
    __int128 cs = 0, ct = t.counts[0];
    size_t k = 0;
    for (size_t v = 0; v < kv; ++v) {
        cs += counts[v];
        while (k + 1 < t.counts.size() && ct * ns < cs * t.total) ct += t.counts[++k];
        map[v] = std::min(std::max(t.values[k], 0), top);
    }
}

bool specify(const Mat& src, Mat& dst, const Mat& mask, const std::vector<Target>& targets) {
    const std::vector<std::int64_t> counts = value_counts(src, mask);
    const int cn = src.channels();
    const size_t kv = values_of(src.depth());
    if (std::all_of(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(kv), [](std::int64_t c) { return c == 0; }))
        return false;
    std::vector<std::int32_t> maps(kv * cn);
    const int top = static_cast<int>(kv) - 1;
    for (int c = 0; c < cn; ++c)
        specify_channel(counts.data() + kv * c, kv, targets[targets.size() == 1 ? 0 : c], top, maps.data() + kv * c);
    apply_maps(src, dst, maps);
    return true;
}

}  // namespace

namespace filter {

std::vector<std::int64_t> value_counts(const Mat& img, const Mat& mask) {
    std::vector<std::int64_t> counts(static_cast<size_t>(values_of(img.depth())) * img.channels(), 0);
    add_value_counts(img, mask, counts);
    return counts;
}

}  // namespace filter

Histogram::Histogram()
    : bin_num(0), hist_min(0), hist_max(0), hist_range(0), mean(0.0), std_dev(0.0), total(0) {}

void Histogram::init(int bin_num_, int hist_min_, int hist_max_) {
    Layout l;
    l.bins = bin_num_;
    l.lo = hist_min_;
    l.hi = hist_max_;
    check_layout(l, "Histogram::init", __LINE__);
    set_layout(*this, l);
    bin_count.assign(static_cast<size_t>(l.bins), 0);
    total = 0;
    mean = 0.0;
    std_dev = 0.0;
}

void histogram(const std::vector<Mat>& srcs, Histogram& hist, int bin_num, int hist_min, int hist_max,
               const Mat& mask, bool accumulate) {
    static const char kFunc[] = "histogram";
    Layout l;
    l.bins = bin_num;
    l.lo = hist_min;
    l.hi = hist_max;
    check_layout(l, kFunc, __LINE__);
    for (const Mat& m : srcs) {
        if (m.dims > 2 || m.channels() != 1 || !((kCountDepths >> m.depth()) & 1u))
            refuse("The images must be two-dimensional 8U, 16U, 16S or 32F with one channel", kFunc, kFile, __LINE__);
        if (m.rows != srcs[0].rows || m.cols != srcs[0].cols || m.type() != srcs[0].type())
            refuse("The images must be of one size and type", kFunc, kFile, __LINE__);
        detail::check_storage(m, kFunc);
    }
    const int rows = srcs.empty() ? 0 : srcs[0].rows, cols = srcs.empty() ? 0 : srcs[0].cols;
    if (!mask.empty() && (srcs.empty() || !mask_fits(mask, rows, cols)))
        refuse("The mask must be 8U with one channel, of the images' size", kFunc, kFile, __LINE__);
    detail::check_storage(mask, kFunc);

    Tally t;
    t.bins.assign(static_cast<size_t>(l.bins), 0);
    if (!srcs.empty() && srcs[0].depth() != ZN_32F) {
        std::vector<std::int64_t> counts(static_cast<size_t>(values_of(srcs[0].depth())), 0);
        for (const Mat& m : srcs)
            if (!m.empty()) add_value_counts(m, mask, counts);
        t = tally_values(counts.data(), srcs[0].depth(), l);
    } else {
        for (const Mat& m : srcs)
            if (!m.empty()) merge(t, tally_float(m, 0, mask, l));
    }
    store(hist, l, std::move(t), accumulate, kFunc);
}

void histogram(const Mat& src, Histogram& hist0, Histogram& hist1, Histogram& hist2, const Mat& mask) {
    static const char kFunc[] = "histogram";
    filter::check_source(src, kFunc, kCountDepths, kFile, __LINE__);
    const int cn = src.channels();
    if (cn > 3) refuse("The image must have 1 to 3 channels", kFunc, kFile, __LINE__);
    if (!mask_fits(mask, src.rows, src.cols))
        refuse("The mask must be 8U with one channel, of the image's size", kFunc, kFile, __LINE__);
    detail::check_storage(mask, kFunc);
    Histogram* records[3] = {&hist0, &hist1, &hist2};
    Layout layouts[3];
    for (int c = 0; c < cn; ++c) {
        const Histogram& h = *records[c];
        Layout& l = layouts[c];
        if (h.bin_num > 0) {
            l.bins = h.bin_num;
            l.lo = h.hist_min;
            l.hi = h.hist_max;
        } else if (src.depth() == ZN_32F) {
            refuse("A 32F image needs records set up by init", kFunc, kFile, __LINE__);
        } else {
            l.lo = lowest_of(src.depth());
            l.hi = l.lo + values_of(src.depth());
            l.bins = values_of(src.depth());
        }
        check_layout(l, kFunc, __LINE__);
    }
    // Every record is computed before any is written: one record passed for
    // several channels ends with the last of them.
    std::vector<Tally> tallies(static_cast<size_t>(cn));
    if (src.depth() == ZN_32F) {
        for (int c = 0; c < cn; ++c) tallies[static_cast<size_t>(c)] = tally_float(src, c, mask, layouts[c]);
    } else {
        const std::vector<std::int64_t> counts = value_counts(src, mask);
        const size_t kv = values_of(src.depth());
        for (int c = 0; c < cn; ++c)
            tallies[static_cast<size_t>(c)] = tally_values(counts.data() + kv * c, src.depth(), layouts[c]);
    }
    for (int c = 0; c < cn; ++c) {
        const Tally& t = tallies[static_cast<size_t>(c)];
        if (t.n > INT_MAX) refuse("the counted pixels do not fit the record's int counts", kFunc, kFile, __LINE__);
    }
    for (int c = 0; c < cn; ++c) store(*records[c], layouts[c], std::move(tallies[static_cast<size_t>(c)]), false, kFunc);
}

bool histogram_equalization(const Mat& src, Mat& dst, const Mat& mask) {
    if (!mappable(src, mask)) return false;
    const std::vector<std::int64_t> counts = value_counts(src, mask);
    const int cn = src.channels();
    const size_t kv = values_of(src.depth());
    const double top = static_cast<double>(kv - 1);
    std::vector<std::int32_t> maps(kv * cn);
    for (int c = 0; c < cn; ++c) {
        const std::int64_t* h = counts.data() + kv * c;
        std::int32_t* map = maps.data() + kv * c;
        std::int64_t n = 0, first = 0;
        for (size_t v = 0; v < kv; ++v) {
            if (!first && h[v]) first = h[v];
            n += h[v];
        }
        if (n == 0) return false;
        if (n == first) {
            for (size_t v = 0; v < kv; ++v) map[v] = static_cast<std::int32_t>(v);
            continue;
        }
        const double span = static_cast<double>(n - first);
        std::int64_t cdf = 0;
        for (size_t v = 0; v < kv; ++v) {
            cdf += h[v];
            const double u = static_cast<double>(cdf - first) * top / span;
            map[v] = static_cast<std::int32_t>(detail::saturate<ushort>(std::min(std::max(u, 0.0), top)));
        }
    }
    apply_maps(src, dst, maps);
    return true;
}

bool histogram_specification(const Mat& src, Mat& dst, Histogram& hist, const Mat& mask) {
    if (!mappable(src, mask)) return false;
    const size_t k = hist.bin_count.size();
    if (k == 0 || hist.bin_mid.size() != k) return false;
    Target t;
    for (size_t i = 0; i < k; ++i) {
        if (hist.bin_count[i] < 0) return false;
        if (!hist.bin_count[i]) continue;
        t.counts.push_back(hist.bin_count[i]);
        t.values.push_back(hist.bin_mid[i]);
        t.total += hist.bin_count[i];
    }
    if (t.total == 0) return false;
    return specify(src, dst, mask, {t});
}

bool histogram_specification(const Mat& src, Mat& dst, const Mat& reference, const Mat& mask) {
    if (!mappable(src, mask) || reference.empty() || reference.dims != 2 || reference.depth() != src.depth() ||
        (reference.channels() != src.channels() && reference.channels() != 1))
        return false;
    detail::check_storage(reference, "histogram_specification");
    const std::vector<std::int64_t> counts = value_counts(reference, Mat());
    const size_t kv = values_of(src.depth());
    std::vector<Target> targets(static_cast<size_t>(reference.channels()));
    for (size_t c = 0; c < targets.size(); ++c) {
        Target& t = targets[c];
        const std::int64_t* h = counts.data() + kv * c;
        for (size_t v = 0; v < kv; ++v)
            if (h[v]) {
                t.counts.push_back(h[v]);
                t.values.push_back(static_cast<int>(v));
                t.total += h[v];
            }
    }
    return specify(src, dst, mask, targets);
}

}  // namespace zenv
