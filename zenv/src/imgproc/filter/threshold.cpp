// Thresholds: fixed, Otsu and triangle, adaptive, automatic.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imgproc/filter/engine.h"
#include "imgproc/filter/kernels.h"
#include "imgproc/filter/value_counts.h"
#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/imgproc/filter.h"
#include "zenv/imgproc/threshold.h"

namespace zenv {
namespace {

using filter::refuse;

// Maps image elements to output values by comparing them with one global threshold, with a local
// mean, or with the valleys of the histogram. The global path may first derive its threshold from
// the 256-bin histogram, then picks a row loop by element depth. The adaptive paths compute an
// 8-bit mean image and reduce the comparison to a table over the pixel difference. The valley path
// builds a table from grey value to segment number. Arguments are checked before any output is
// written, and rows are then processed in parallel, each independent of the others.
const char kFile[] = ZN_SOURCE_FILE;

// Otsu: the t that maximises the between-class variance of {v <= t} and
// {v > t}, the first of equal maxima.
double otsu(const std::vector<std::int64_t>& h) {
    // The totals let the loop below get the upper class by subtraction, so one pass over the bins
    // is enough.
    double total = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += static_cast<double>(h[static_cast<size_t>(v)]);
        sum += static_cast<double>(v) * static_cast<double>(h[static_cast<size_t>(v)]);
    }
    // Starting below zero lets a split with a variance of 0 still be taken.
    double w0 = 0, s0 = 0, best = -1;
    int t_best = 0;
    // Bin 255 is left out as a split, since nothing could lie above it.
    for (int t = 0; t < 255; ++t) {
        w0 += static_cast<double>(h[static_cast<size_t>(t)]);
        s0 += static_cast<double>(t) * static_cast<double>(h[static_cast<size_t>(t)]);
        const double w1 = total - w0;
        // An empty class has no mean, and dividing by its weight would be a division by zero. An
        // image of one single value never gets past this line, so its threshold is 0.
        if (w0 == 0 || w1 == 0) continue;
        const double m0 = s0 / w0, m1 = (sum - s0) / w1;
        const double var = w0 * w1 * (m0 - m1) * (m0 - m1);
        // The strict comparison keeps the first of equal maxima. With 10 pixels at 50 and 10 at
        // 200, each t from 50 to 199 gives 10 * 10 * 150 * 150 = 2250000, and 50 is returned.
        if (var > best) {
            best = var;
            t_best = t;
        }
    }
    return t_best;
}

// Triangle: the line from the histogram's peak to its far end (the side with
// the longer tail); the threshold is the bin farthest below that line.
double triangle(const std::vector<std::int64_t>& h) {
    int lo = 0, hi = 255, peak = 0;
    while (lo < 256 && h[static_cast<size_t>(lo)] == 0) ++lo;
    // An empty histogram has no peak or tail. Leaving here also keeps the scan from the upper end
    // from running on nothing.
    if (lo == 256) return 0;
    while (hi > 0 && h[static_cast<size_t>(hi)] == 0) --hi;
    // Of several equally high bins the lowest becomes the peak.
    for (int v = 0; v < 256; ++v)
        if (h[static_cast<size_t>(v)] > h[static_cast<size_t>(peak)]) peak = v;
    // Both ends move out by one bin where there is room, so that the line starts from an empty bin
    // of height 0.
    if (lo > 0) --lo;
    if (hi < 255) ++hi;
    bool flip = false;
    std::vector<double> g(256);
    for (int v = 0; v < 256; ++v) g[static_cast<size_t>(v)] = static_cast<double>(h[static_cast<size_t>(v)]);
    // On equal tails the lower side is used and nothing is mirrored.
    if (peak - lo < hi - peak) {
        // The long tail lies above the peak: mirror so that it lies below.
        flip = true;
        // Bin v moves to 255 - v, so the ends must be mapped the same way. A peak at 10 with its
        // far end at 200 becomes a peak at 245 with its far end at 55.
        std::reverse(g.begin(), g.end());
        lo = 255 - hi;
        peak = 255 - peak;
    }
    if (lo == peak) return flip ? 255 - peak : peak;
    // The line runs from (lo, 0) to (peak, a). The distance of a bin below it is proportional to a
    // * v + b * g[v] less the constant a * lo, which can't change the order and is dropped. With
    // lo = 0, peak = 4 and a = 8, a count of 1 in bin 2 scores 16 - 4 = 12, while the peak itself
    // scores 32 - 32 = 0.
    const double a = g[static_cast<size_t>(peak)], b = lo - peak;
    double best = -1;
    int t = lo;
    // The peak scores a * lo, which is at least 0, so the initial best of -1 is always replaced
    // and t ends up above lo.
    for (int v = lo + 1; v <= peak; ++v) {
        const double d = a * v + b * g[static_cast<size_t>(v)];
        if (d > best) {
            best = d;
            t = v;
        }
    }
    // The result is one bin nearer the tail than the bin found. For t = 100 this returns 99
    // unmirrored; mirrored, the bin found is 155 and 256 - 100 = 156 is returned. As t is at least
    // lo + 1 here, it can't fall below 0.
    --t;
    if (flip) t = 255 - t;
    return t;
}

// Serves the integer depths and double; float has its own specialisation below. The destination
// must already have the size and type of the source, and may be the very same elements, since each
// output depends on just the input at its own place. An integer threshold must not be NaN, or the
// conversion to T would be undefined.
template <class T>
void threshold_rows(const Mat& src, Mat& dst, double thresh, double maxval, int kind) {
    const size_t n = static_cast<size_t>(src.cols) * src.channels();
    const T mv = detail::saturate<T>(maxval);
    // Integer depths compare with the largest value not above thresh (the
    // same set of pixels as the strict comparison), clamped to the depth.
    T t;
    // These flag integer thresholds outside the depth's range: all means every possible value lies
    // above, none that no value does.
    bool all, none;
    if (std::is_integral<T>::value) {
        // For 8-bit data, 99.7 becomes 99, so 100 is above and 99 is not. A threshold of -0.5
        // floors to -1 and sets all, and 255 or more sets none. Infinite thresholds end up in the
        // same two cases.
        const double f = std::floor(thresh);
        all = f < static_cast<double>(std::numeric_limits<T>::min());
        none = f >= static_cast<double>(std::numeric_limits<T>::max());
        // The cast is reached just for values inside the range of T, as converting an out-of-range
        // double to an integer is undefined.
        t = all ? std::numeric_limits<T>::min() : (none ? std::numeric_limits<T>::max() : static_cast<T>(f));
    } else {
        all = none = false;
        t = static_cast<T>(thresh);
    }
    // Truncation in integer depths writes the floored and clamped value: 99 for a threshold of
    // 99.7, and 0 for -5 in 8 bits.
    const T trunc_to = std::is_integral<T>::value ? t : static_cast<T>(thresh);
    const detail::Work work = filter::rows_work(src.rows, n, 2 * sizeof(T), 0);
    detail::parallel_run(0, src.rows, work, [&, n0 = n, t0 = t, mv0 = mv, to0 = trunc_to](std::int64_t lo, std::int64_t hi) {
        // Locals of the body: read through the closure, a store of an output
        // byte could change them, and the compiler would keep a branch (and
        // a reload) per element.
        const size_t n = n0;
        const T t = t0, mv = mv0, trunc_to = to0;
        for (std::int64_t y = lo; y < hi; ++y) {
            const T* p = reinterpret_cast<const T*>(src.ptr(static_cast<int>(y)));
            T* o = reinterpret_cast<T*>(dst.ptr(static_cast<int>(y)));
            // The clamped t can't express the case where everything is above: for 8-bit data and a
            // threshold of -1, t is 0, and a pixel of 0 would fail the test p > t.
            if (all || none) {
                const bool above = all;
                for (size_t i = 0; i < n; ++i) {
                    const T v = p[i];
                    switch (kind) {
                        case kThresholdBinary: o[i] = above ? mv : T(0); break;
                        case kThresholdBinaryInverse: o[i] = above ? T(0) : mv; break;
                        case kThresholdTruncate: o[i] = above ? trunc_to : v; break;
                        case kThresholdToZero: o[i] = above ? v : T(0); break;
                        default: o[i] = above ? T(0) : v; break;
                    }
                }
                continue;
            }
            // The kind is chosen once per row, which leaves a single comparison in each inner
            // loop.
            switch (kind) {
                case kThresholdBinary:
                    for (size_t i = 0; i < n; ++i) o[i] = p[i] > t ? mv : T(0);
                    break;
                case kThresholdBinaryInverse:
                    for (size_t i = 0; i < n; ++i) o[i] = p[i] > t ? T(0) : mv;
                    break;
                case kThresholdTruncate:
                    for (size_t i = 0; i < n; ++i) o[i] = p[i] > t ? trunc_to : p[i];
                    break;
                case kThresholdToZero:
                    for (size_t i = 0; i < n; ++i) o[i] = p[i] > t ? p[i] : T(0);
                    break;
                default:
                    for (size_t i = 0; i < n; ++i) o[i] = p[i] > t ? T(0) : p[i];
                    break;
            }
        }
    });
}

// Floating depths compare in double, so that thresh is not rounded first.
template <>
void threshold_rows<float>(const Mat& src, Mat& dst, double thresh, double maxval, int kind) {
    const size_t n = static_cast<size_t>(src.cols) * src.channels();
    // The rounded threshold tf is used just as the value that truncation writes, not for
    // comparing.
    const float mv = static_cast<float>(maxval), tf = static_cast<float>(thresh);
    detail::parallel_run(0, src.rows, filter::rows_work(src.rows, n, 8, 0), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            const float* p = reinterpret_cast<const float*>(src.ptr(static_cast<int>(y)));
            float* o = reinterpret_cast<float*>(dst.ptr(static_cast<int>(y)));
            for (size_t i = 0; i < n; ++i) {
                // A float pixel of 0.1 is slightly larger than the double 0.1 and counts as above;
                // a threshold rounded to float would make the two equal. A NaN pixel compares
                // false, so it is treated as not above.
                const bool above = static_cast<double>(p[i]) > thresh;
                switch (kind) {
                    case kThresholdBinary: o[i] = above ? mv : 0.0f; break;
                    case kThresholdBinaryInverse: o[i] = above ? 0.0f : mv; break;
                    case kThresholdTruncate: o[i] = above ? tf : p[i]; break;
                    case kThresholdToZero: o[i] = above ? p[i] : 0.0f; break;
                    default: o[i] = above ? 0.0f : p[i]; break;
                }
            }
        }
    });
}

// Tells true in-place use from other overlap: each element of a must share its address with the
// same element of b. The row step is irrelevant when there is one row.
bool same_elements(const Mat& a, const Mat& b) {
    return a.data == b.data && a.type() == b.type() && a.rows == b.rows && a.cols == b.cols &&
           (a.rows == 1 || a.step[0] == b.step[0]);
}

}  // namespace

// Returns the threshold applied, which is the computed one when an automatic method is asked for.
// Channels are not told apart: each element is compared on its own.
double threshold(const Mat& src, Mat& dst, double thresh, double maxval, ThresholdTypes type) {
    static const char kFunc[] = "threshold";
    filter::check_source(src, kFunc, (1u << ZN_8U) | (1u << ZN_8S) | (1u << ZN_16U) | (1u << ZN_16S) |
                                         (1u << ZN_32S) | (1u << ZN_32F) | (1u << ZN_64F),
                         kFile, __LINE__);
    // The type carries two things: a kind in the masked bits and, outside them, at most one
    // automatic method.
    const int kind = type & kThresholdMask, auto_bits = type & ~kThresholdMask;
    if (kind > kThresholdToZeroInverse) refuse("Unknown threshold type", kFunc, kFile, __LINE__);
    if (auto_bits != 0 && auto_bits != kThresholdOtsu && auto_bits != kThresholdTriangle)
        refuse("Unknown threshold flags (kThresholdOtsu and kThresholdTriangle exclude each other)", kFunc, kFile,
               __LINE__);
    // An automatic method overwrites thresh, so a NaN passed in is refused just when the caller's
    // own value will be used.
    if (auto_bits) {
        if (src.depth() != ZN_8U || src.channels() != 1)
            refuse("Otsu and triangle thresholds need an 8-bit single-channel source", kFunc, kFile, __LINE__);
    } else if (std::isnan(thresh)) {
        refuse("The threshold must not be NaN", kFunc, kFile, __LINE__);
    }
    if (std::isnan(maxval)) refuse("The maximum value must not be NaN", kFunc, kFile, __LINE__);
    if (auto_bits) {
        const std::vector<std::int64_t> h = filter::value_counts(src, Mat());
        thresh = auto_bits == kThresholdOtsu ? otsu(h) : triangle(h);
    }
    // Element by element, so the very source may be the destination; any
    // other overlap goes through a fresh matrix.
    dst.create(src.rows, src.cols, src.type());
    Mat* target = &dst;
    Mat tmp;
    // The overlap test has to follow create, which may give dst other storage than it came with.
    if (!same_elements(src, dst) && filter::overlaps(dst, src)) {
        tmp.create(src.rows, src.cols, src.type());
        target = &tmp;
    }
    detail::with_depth(src.depth(), [&](auto t) {
        using T = decltype(t);
        // The half type is dropped at compile time, so no row loop is instantiated for it; the
        // source check above doesn't list that depth.
        if constexpr (!std::is_same<T, detail::half>::value) threshold_rows<T>(src, *target, thresh, maxval, kind);
    });
    if (target == &tmp) tmp.copy_to(dst);
    return thresh;
}

namespace {

// The local mean of an 8-bit image over a bw x bh block (box or Gaussian),
// rounded to 8 bits, the image's own border replicated.
Mat local_mean(const Mat& src, int method, int bw, int bh) {
    // An 8-bit mean keeps the difference from a pixel a whole number in -255 ... 255, which the
    // table in compare_with_mean depends on.
    Mat mean;
    const BorderTypes border = static_cast<BorderTypes>(kBorderReplicate | kBorderIsolated);
    if (method == kAdaptiveThresholdMeanC) box_filter(src, mean, ZN_8U, Size(bw, bh), Point(-1, -1), true, border);
    else gaussian_blur(src, mean, Size(bw, bh), 0, 0, border);
    return mean;
}

// Writes mv where pred holds for the difference of pixel and mean, and 0 elsewhere. The predicate
// runs once per possible difference and not per pixel, so it may depend on the difference alone.
// The mean must have the size of src.
template <class Pred>
void compare_with_mean(const Mat& src, const Mat& mean, Mat& dst, uchar mv, Pred pred) {
    // The 511 possible differences src - mean decide through one table.
    uchar tab[511];
    // The offset of 255 makes the index non-negative: pixel 10 against mean 200 gives -190 and
    // reads entry 65.
    for (int d = -255; d <= 255; ++d) tab[d + 255] = pred(d) ? mv : 0;
    filter::Output out(dst, src.rows, src.cols, ZN_8UC1, {&src});
    Mat& o = out.mat();
    const size_t n = static_cast<size_t>(src.cols);
    detail::parallel_run(0, src.rows, filter::rows_work(src.rows, n, 3, 1), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            const uchar* p = src.ptr(static_cast<int>(y));
            const uchar* m = mean.ptr(static_cast<int>(y));
            uchar* q = o.ptr(static_cast<int>(y));
            for (int x = 0; x < src.cols; ++x) q[x] = tab[p[x] - m[x] + 255];
        }
    });
    out.finish();
}

// Holds the rules shared by both adaptive_threshold overloads, with func naming the caller in the
// message. A block side of 1 passes here; the overload with a single block size adds its own
// minimum of 3.
void check_adaptive(const Mat& src, double max_value, int method, double c, int bw, int bh, const char* func) {
    filter::check_source(src, func, 1u << ZN_8U, kFile, __LINE__);
    if (src.channels() != 1) refuse("The source must be 8-bit with one channel", func, kFile, __LINE__);
    if (method != kAdaptiveThresholdMeanC && method != kAdaptiveThresholdGaussianC)
        refuse("Unknown adaptive method", func, kFile, __LINE__);
    // Odd sides give the block a centre pixel. The limit 65536 is itself even, so the largest side
    // accepted is 65535.
    if (bw < 1 || bh < 1 || bw % 2 == 0 || bh % 2 == 0 || bw > 1 << 16 || bh > 1 << 16)
        refuse("The block size must be odd and positive", func, kFile, __LINE__);
    if (std::isnan(max_value) || std::isnan(c)) refuse("max_value and c must not be NaN", func, kFile, __LINE__);
}

}  // namespace

// Compares each pixel with its local mean lowered by c. With a mean of 100 and c = 5, a pixel of
// 96 has difference -4, which is above -5, and gets max_value; a pixel of 95 gets 0. The inverse
// type negates the same test, so the two types select complementary pixels.
void adaptive_threshold(const Mat& src, Mat& dst, double max_value, AdaptiveThresholdTypes adaptive_method,
                        ThresholdTypes threshold_type, int block_size, double c) {
    static const char kFunc[] = "adaptive_threshold";
    check_adaptive(src, max_value, adaptive_method, c, block_size, block_size, kFunc);
    if (block_size < 3) refuse("The block size must be odd and at least 3", kFunc, kFile, __LINE__);
    if (threshold_type != kThresholdBinary && threshold_type != kThresholdBinaryInverse)
        refuse("The threshold type must be kThresholdBinary or kThresholdBinaryInverse", kFunc, kFile, __LINE__);
    // The mean goes into its own matrix before any output is written, so the comparison sees means
    // of the unmodified source.
    const Mat mean = local_mean(src, adaptive_method, block_size, block_size);
    const uchar mv = detail::saturate<uchar>(max_value);
    // src > mean - c, decided on the integer difference src - mean.
    if (threshold_type == kThresholdBinary)
        compare_with_mean(src, mean, dst, mv, [c](int d) { return d > -c; });
    else
        compare_with_mean(src, mean, dst, mv, [c](int d) { return !(d > -c); });
}

// Here c is a tolerance around the mean, with the opposite sign to the other overload: for a mean
// of 100 and c = 5, light starts at 106 and dark ends at 94. With c of at least 0, each pixel is
// exactly one of light, dark and equal.
void adaptive_threshold(const Mat& src, Mat& dst, double max_value, AdaptiveThresholdTypes adaptive_method,
                        AdaptiveThresholdForegroundTypes foreground, const Size& block_size, double c) {
    static const char kFunc[] = "adaptive_threshold";
    check_adaptive(src, max_value, adaptive_method, c, block_size.width, block_size.height, kFunc);
    if (foreground < kAdaptiveThresholdForegroundLight || foreground > kAdaptiveThresholdForegroundNotEqual)
        refuse("Unknown foreground type", kFunc, kFile, __LINE__);
    const Mat mean = local_mean(src, adaptive_method, block_size.width, block_size.height);
    const uchar mv = detail::saturate<uchar>(max_value);
    switch (foreground) {
        case kAdaptiveThresholdForegroundLight:
            compare_with_mean(src, mean, dst, mv, [c](int d) { return d > c; });
            break;
        case kAdaptiveThresholdForegroundDark:
            compare_with_mean(src, mean, dst, mv, [c](int d) { return -d > c; });
            break;
        case kAdaptiveThresholdForegroundEqual:
            // A negative c matches no pixel here, and makes the not-equal case below match every
            // pixel.
            compare_with_mean(src, mean, dst, mv, [c](int d) { return std::abs(d) <= c; });
            break;
        default:
            compare_with_mean(src, mean, dst, mv, [c](int d) { return std::abs(d) > c; });
            break;
    }
}

// Writes segment numbers, not a two-valued image: the valleys of the smoothed histogram cut the
// grey values into ranges numbered from 0 upwards, and each pixel gets the number of its range.
void auto_threshold(const Mat& src, Mat& dst, double sigma) {
    static const char kFunc[] = "auto_threshold";
    filter::check_source(src, kFunc, 1u << ZN_8U, kFile, __LINE__);
    if (src.channels() != 1) refuse("The source must be 8-bit with one channel", kFunc, kFile, __LINE__);
    // Both tests are written negated so that a NaN sigma, which fails every comparison, is refused
    // too.
    if (!(sigma >= 0) || !(sigma <= 256)) refuse("sigma must lie in 0 ... 256", kFunc, kFile, __LINE__);
    // At least one pixel must be counted, since the searches for the lowest and highest values
    // stop at a non-empty bin.
    const std::vector<std::int64_t> h = filter::value_counts(src, Mat());
    std::vector<double> s(256);
    if (sigma > 0) {
        // Smoothed with the Gaussian of sigma, the ends replicated.
        const int r = static_cast<int>(std::ceil(3 * sigma));
        // The window reaches three sigma to each side: sigma = 2 gives r = 6 and 13 weights.
        const std::vector<double> w = filter::gaussian_weights(2 * r + 1, sigma);
        for (int v = 0; v < 256; ++v) {
            double acc = 0;
            for (int k = -r; k <= r; ++k)
                acc += w[static_cast<size_t>(k + r)] * static_cast<double>(h[static_cast<size_t>(std::clamp(v + k, 0, 255))]);
            s[static_cast<size_t>(v)] = acc;
        }
    } else {
        for (int v = 0; v < 256; ++v) s[static_cast<size_t>(v)] = static_cast<double>(h[static_cast<size_t>(v)]);
    }
    // Minima strictly below the left neighbour and not above the right one
    // (the first bin of a flat valley), between the lowest and highest values
    // present; a pixel value above k minima lies in segment k.
    int lo = 0, hi = 255;
    while (h[static_cast<size_t>(lo)] == 0) ++lo;
    while (h[static_cast<size_t>(hi)] == 0) --hi;
    uchar seg[256];
    int k = 0;
    for (int v = 0; v < 256; ++v) {
        // The number is stored before k grows, so a minimum belongs to the segment below it. With
        // a single minimum at 100, values up to 100 map to 0 and values from 101 to 1.
        seg[v] = static_cast<uchar>(std::min(k, 255));
        // The bounds on v also keep v - 1 and v + 1 inside the table. For counts 9, 4, 4, 7 the
        // first 4 is taken and the second is not, as it isn't below its left neighbour.
        if (v > lo && v < hi && s[static_cast<size_t>(v)] < s[static_cast<size_t>(v - 1)] &&
            s[static_cast<size_t>(v)] <= s[static_cast<size_t>(v + 1)])
            ++k;
    }
    filter::Output out(dst, src.rows, src.cols, ZN_8UC1, {&src});
    Mat& o = out.mat();
    detail::parallel_run(0, src.rows, filter::rows_work(src.rows, static_cast<size_t>(src.cols), 2, 1),
                         [&](std::int64_t y0, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const uchar* p = src.ptr(static_cast<int>(y));
            uchar* q = o.ptr(static_cast<int>(y));
            for (int x = 0; x < src.cols; ++x) q[x] = seg[p[x]];
        }
    });
    out.finish();
}

}  // namespace zenv
