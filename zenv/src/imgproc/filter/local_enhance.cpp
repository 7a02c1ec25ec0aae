// Local enhancement: a self-guided filter (box means) gives the
// edge-preserving base, a Gaussian the fine detail band; the bands are
// recombined with their gains and mapped onto the full scale through the
// clip window. Formulas in docs/ARCHITECTURE.md, "Local enhancement".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parallel/parallel.h"
#include "imgproc/filter/engine.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/imgproc/filter.h"
#include "zenv/imgproc/local_enhance.h"

namespace zenv {
namespace {

const int kMaxDetailSize = 255;
const int kMaxRoughSize = 4095;
const float kMaxScale = 1000.0f;
// The guided filter's regulariser: (kEdgeLevel * full scale)^2. Windows whose
// spread lies well below this level are smoothed, stronger edges kept.
const double kEdgeLevel = 0.1;
// Largest magnitude of a 32F source's finite values.
const float kMaxMagnitude = 1e15f;
// The distribution of the enhanced values: bins between their extremes, and
// the fixed number of row stripes whose counts are added in order.
const int kBins = 16384;
const int kStripes = 16;

bool rate_pair(float low, float high) { return low >= 0.0f && high <= 1.0f && low < high; }

// Runs f(row index) over the rows, in stripes of the pool (each row written
// by one stripe only); f reads and writes a float per value of the row's n
// and does ops operations on it.
template <class F>
void for_rows(int rows, size_t n, double ops, F f) {
    detail::parallel_run(0, rows, filter::rows_work(rows, n, 8, ops), [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) f(static_cast<int>(y));
    });
}

float* row(Mat& m, int y) { return reinterpret_cast<float*>(m.ptr(y)); }
const float* row(const Mat& m, int y) { return reinterpret_cast<const float*>(m.ptr(y)); }

// Per-channel means of the finite values of a 32F matrix (0 for a channel
// without any): each row summed on its own, the row sums added in row order
// (independent of the thread count).
std::vector<double> channel_means(const Mat& m) {
    const int cn = m.channels(), rows = m.rows, cols = m.cols;
    std::vector<double> sums(static_cast<size_t>(rows) * cn, 0.0), counts(sums.size(), 0.0);
    for_rows(rows, static_cast<size_t>(cols) * cn, 3, [&](int y) {
        const float* p = row(m, y);
        double* s = sums.data() + static_cast<size_t>(y) * cn;
        double* k = counts.data() + static_cast<size_t>(y) * cn;
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < cn; ++c) {
                const float v = p[static_cast<size_t>(x) * cn + c];
                if (std::isfinite(v)) {
                    s[c] += v;
                    k[c] += 1;
                }
            }
    });
    std::vector<double> mean(static_cast<size_t>(cn), 0.0), count(static_cast<size_t>(cn), 0.0);
    for (int y = 0; y < rows; ++y)
        for (int c = 0; c < cn; ++c) {
            mean[static_cast<size_t>(c)] += sums[static_cast<size_t>(y) * cn + c];
            count[static_cast<size_t>(c)] += counts[static_cast<size_t>(y) * cn + c];
        }
    for (int c = 0; c < cn; ++c)
        if (count[static_cast<size_t>(c)] > 0) mean[static_cast<size_t>(c)] /= count[static_cast<size_t>(c)];
    return mean;
}

// Whether every finite value of a 32F matrix lies within +-limit.
bool finite_values_within(const Mat& m, float limit) {
    const size_t n = static_cast<size_t>(m.cols) * m.channels();
    std::vector<char> ok(static_cast<size_t>(m.rows), 1);
    for_rows(m.rows, n, 3, [&](int y) {
        const float* p = row(m, y);
        bool in = true;
        for (size_t i = 0; i < n; ++i) in &= !(std::fabs(p[i]) > limit && std::isfinite(p[i]));
        ok[static_cast<size_t>(y)] = in;
    });
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

// Non-finite values take their channel's mean: they carry no detail and
// spread nothing through the filters.
void replace_non_finite(Mat& m, const std::vector<double>& mean) {
    const int cn = m.channels();
    const size_t n = static_cast<size_t>(m.cols) * cn;
    for_rows(m.rows, n, 2, [&](int y) {
        float* p = row(m, y);
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(p[i])) p[i] = static_cast<float>(mean[i % static_cast<size_t>(cn)]);
    });
}

// The self-guided filter of I over a side x side window: per window
// a = var / (var + eps), b = mean (1 - a); base = box(a) I + box(b).
Mat guided_base(const Mat& img, int side, double eps) {
    const Size ksize(side, side);
    const int rows = img.rows;
    const size_t n = static_cast<size_t>(img.cols) * img.channels();
    Mat sq(img.rows, img.cols, img.type());
    for_rows(rows, n, 1, [&](int y) {
        const float* p = row(img, y);
        float* q = row(sq, y);
        for (size_t i = 0; i < n; ++i) q[i] = p[i] * p[i];
    });
    Mat mean, mean_sq;
    box_filter(img, mean, ZN_32F, ksize);
    box_filter(sq, mean_sq, ZN_32F, ksize);
    const float e = static_cast<float>(eps);
    for_rows(rows, n, 4, [&](int y) {
        float* m = row(mean, y);
        float* s = row(mean_sq, y);
        for (size_t i = 0; i < n; ++i) {
            const float var = std::max(s[i] - m[i] * m[i], 0.0f);
            const float a = var / (var + e);
            s[i] = a;
            m[i] = m[i] * (1.0f - a);
        }
    });
    Mat mean_a, mean_b;
    box_filter(mean_sq, mean_a, ZN_32F, ksize);
    box_filter(mean, mean_b, ZN_32F, ksize);
    for_rows(rows, n, 4, [&](int y) {
        const float* p = row(img, y);
        float* a = row(mean_a, y);
        const float* b = row(mean_b, y);
        for (size_t i = 0; i < n; ++i) a[i] = a[i] * p[i] + b[i];
    });
    return mean_a;
}

// The values at the cumulative fractions low_rate and high_rate of the
// finite values of m, from a histogram of kBins bins between their extremes
// (linear inside a bin). Returns false when m holds fewer than two distinct
// finite values or the two values coincide.
bool clip_window(const Mat& m, float low_rate, float high_rate, double& low, double& high) {
    const int rows = m.rows;
    const size_t n = static_cast<size_t>(m.cols) * m.channels();
    const int stripes = std::min(kStripes, rows);
    // Stripe k starts at row floor(k rows / stripes): k from its first row.
    auto stripe_of = [&](std::int64_t first) {
        return static_cast<size_t>((first * stripes + rows - 1) / rows);
    };
    std::vector<float> lo(static_cast<size_t>(stripes), INFINITY), hi(static_cast<size_t>(stripes), -INFINITY);
    const detail::Work pass = filter::rows_work(rows, n, 4, 3);
    detail::parallel_run(0, rows, stripes, pass, [&](std::int64_t a, std::int64_t b) {
        const size_t k = stripe_of(a);
        float l = INFINITY, h = -INFINITY;
        for (std::int64_t y = a; y < b; ++y) {
            const float* p = row(m, static_cast<int>(y));
            for (size_t i = 0; i < n; ++i)
                if (std::isfinite(p[i])) {
                    l = std::min(l, p[i]);
                    h = std::max(h, p[i]);
                }
        }
        lo[k] = l;
        hi[k] = h;
    });
    const double vmin = *std::min_element(lo.begin(), lo.end());
    const double vmax = *std::max_element(hi.begin(), hi.end());
    if (!(vmin < vmax)) return false;
    const double to_bin = kBins / (vmax - vmin);
    std::vector<std::uint32_t> counts(static_cast<size_t>(stripes) * kBins, 0u);
    detail::parallel_run(0, rows, stripes, pass, [&](std::int64_t a, std::int64_t b) {
        std::uint32_t* c = counts.data() + stripe_of(a) * kBins;
        for (std::int64_t y = a; y < b; ++y) {
            const float* p = row(m, static_cast<int>(y));
            for (size_t i = 0; i < n; ++i)
                if (std::isfinite(p[i]))
                    ++c[std::min(static_cast<int>((p[i] - vmin) * to_bin), kBins - 1)];
        }
    });
    std::vector<std::uint64_t> hist(kBins, 0u);
    std::uint64_t total = 0;
    for (int s = 0; s < stripes; ++s)
        for (int b = 0; b < kBins; ++b) hist[static_cast<size_t>(b)] += counts[static_cast<size_t>(s) * kBins + b];
    for (std::uint64_t c : hist) total += c;
    auto quantile = [&](float rate) {
        const double target = static_cast<double>(rate) * static_cast<double>(total);
        double before = 0;
        for (int b = 0; b < kBins; ++b) {
            const double c = static_cast<double>(hist[static_cast<size_t>(b)]);
            if (c > 0 && before + c >= target) return vmin + (b + (target - before) / c) / to_bin;
            before += c;
        }
        return vmax;
    };
    low = quantile(low_rate);
    high = quantile(high_rate);
    return low < high;
}

// dst (src's shape and depth) = (v - low) * full / (high - low), saturated to
// the depth (0 ... 1 for 32F); without a window (high <= low) the values as
// they are, saturated.
void map_to_full_scale(const Mat& v, Mat& dst, int depth, double full, double low, double high) {
    const double k = high > low ? full / (high - low) : 1.0;
    const double o = high > low ? low : 0.0;
    const size_t n = static_cast<size_t>(v.cols) * v.channels();
    Mat out(v.rows, v.cols, ZN_MAKETYPE(depth, v.channels()));
    detail::with_depth(depth, [&](auto t) {
        using T = decltype(t);
        if constexpr (std::is_same<T, uchar>::value || std::is_same<T, ushort>::value) {
            for_rows(v.rows, n, 4, [&](int y) {
                const float* p = row(v, y);
                T* q = reinterpret_cast<T*>(out.ptr(y));
                for (size_t i = 0; i < n; ++i) q[i] = detail::saturate<T>((p[i] - o) * k);
            });
        } else if constexpr (std::is_same<T, float>::value) {
            for_rows(v.rows, n, 4, [&](int y) {
                const float* p = row(v, y);
                float* q = row(out, y);
                for (size_t i = 0; i < n; ++i) q[i] = static_cast<float>(detail::clamp_nan0((p[i] - o) * k, 0.0, 1.0));
            });
        }
    });
    detail::copy_mat(out, dst);
}

}  // namespace

ImgEnhancementLEPParam::ImgEnhancementLEPParam()
    : detail_feat_size_(3),
      rough_feat_size_(31),
      detail_enhance_scale_(2.0f),
      rough_enhance_scale_(1.5f),
      base_keep_rate_(0.7f),
      clip_type_(kClipByCDFRate),
      cdf_keep_rate_{0.005f, 0.995f},
      fs_keep_rate_{0.0f, 1.0f} {}

bool ImgEnhancementLEPParam::set_detail_feat_size(int size) {
    if (size < 1 || size > kMaxDetailSize) return false;
    detail_feat_size_ = size;
    return true;
}

bool ImgEnhancementLEPParam::set_rough_feat_size(int size) {
    if (size < 1 || size > kMaxRoughSize) return false;
    rough_feat_size_ = size;
    return true;
}

bool ImgEnhancementLEPParam::set_detail_enhance_scale(float scale) {
    if (!(scale >= 0.0f && scale <= kMaxScale)) return false;
    detail_enhance_scale_ = scale;
    return true;
}

bool ImgEnhancementLEPParam::set_rough_enhance_scale(float scale) {
    if (!(scale >= 0.0f && scale <= kMaxScale)) return false;
    rough_enhance_scale_ = scale;
    return true;
}

bool ImgEnhancementLEPParam::set_base_keep_rate(float rate) {
    if (!(rate >= 0.0f && rate <= 1.0f)) return false;
    base_keep_rate_ = rate;
    return true;
}

bool ImgEnhancementLEPParam::set_clip_type(ImgEnhancementLEPParam::ClipType type) {
    if (type != kClipByCDFRate && type != kClipByFullScaleRate) return false;
    clip_type_ = type;
    return true;
}

bool ImgEnhancementLEPParam::set_cdf_keep_rate(float low, float high) {
    if (!rate_pair(low, high)) return false;
    cdf_keep_rate_[0] = low;
    cdf_keep_rate_[1] = high;
    return true;
}

bool ImgEnhancementLEPParam::set_fs_keep_rate(float low, float high) {
    if (!rate_pair(low, high)) return false;
    fs_keep_rate_[0] = low;
    fs_keep_rate_[1] = high;
    return true;
}

int ImgEnhancementLEPParam::get_detail_feat_size() const { return detail_feat_size_; }
int ImgEnhancementLEPParam::get_rough_feat_size() const { return rough_feat_size_; }
float ImgEnhancementLEPParam::get_detail_enhance_scale() const { return detail_enhance_scale_; }
float ImgEnhancementLEPParam::get_rough_enhance_scale() const { return rough_enhance_scale_; }
float ImgEnhancementLEPParam::get_base_keep_rate() const { return base_keep_rate_; }
ImgEnhancementLEPParam::ClipType ImgEnhancementLEPParam::get_clip_type() const { return clip_type_; }

void ImgEnhancementLEPParam::get_cdf_keep_rate(float& low, float& high) const {
    low = cdf_keep_rate_[0];
    high = cdf_keep_rate_[1];
}

void ImgEnhancementLEPParam::get_fs_keep_rate(float& low, float& high) const {
    low = fs_keep_rate_[0];
    high = fs_keep_rate_[1];
}

bool img_enhancement_LEP(const Mat& src, Mat& dst, const ImgEnhancementLEPParam& param) {
    const int depth = src.depth();
    if (src.empty() || src.dims != 2 || src.rows <= 0 || src.cols <= 0 || src.channels() > 4 ||
        (depth != ZN_8U && depth != ZN_16U && depth != ZN_32F))
        return false;
    detail::check_storage(src, "img_enhancement_LEP");
    const double full = depth == ZN_8U ? 255.0 : depth == ZN_16U ? 65535.0 : 1.0;
    const int rows = src.rows;
    const size_t n = static_cast<size_t>(src.cols) * src.channels();

    Mat img;
    detail::convert_scale(src, img, ZN_32F);
    // The window statistics square and sum values in float: magnitudes above
    // kMaxMagnitude could overflow them, so such a source is refused.
    if (depth == ZN_32F && !finite_values_within(img, kMaxMagnitude)) return false;
    const std::vector<double> mean = channel_means(img);
    if (depth == ZN_32F) replace_non_finite(img, mean);
    const int base_side = param.get_rough_feat_size() / 2 * 2 + 1;
    const int fine_side = param.get_detail_feat_size() / 2 * 2 + 1;
    Mat out = guided_base(img, base_side, (kEdgeLevel * full) * (kEdgeLevel * full));
    Mat smooth;
    if (fine_side > 1)
        gaussian_blur(img, smooth, Size(fine_side, fine_side), 0.0);
    else
        smooth = img;

    // out = m + keep (base - m) + rough_gain (smooth - base) + fine_gain (img - smooth),
    // m the channel's mean.
    const int cn = src.channels();
    const float keep = param.get_base_keep_rate();
    const float rough_gain = param.get_rough_enhance_scale();
    const float fine_gain = param.get_detail_enhance_scale();
    std::vector<float> offset(n);  // m (1 - keep) along a row, channel by channel
    for (size_t i = 0; i < n; ++i) offset[i] = static_cast<float>(mean[i % static_cast<size_t>(cn)] * (1.0 - keep));
    for_rows(rows, n, 8, [&](int y) {
        const float* p = row(img, y);
        const float* s = row(smooth, y);
        float* b = row(out, y);
        for (size_t i = 0; i < n; ++i)
            b[i] = offset[i] + keep * b[i] + rough_gain * (s[i] - b[i]) +
                   fine_gain * (p[i] - s[i]);
    });

    double low = 0, high = 0;
    float low_rate, high_rate;
    if (param.get_clip_type() == ImgEnhancementLEPParam::kClipByFullScaleRate) {
        param.get_fs_keep_rate(low_rate, high_rate);
        low = low_rate * full;
        high = high_rate * full;
    } else {
        param.get_cdf_keep_rate(low_rate, high_rate);
        if (!clip_window(out, low_rate, high_rate, low, high)) low = high = 0;
    }
    map_to_full_scale(out, dst, depth, full, low, high);
    return true;
}

}  // namespace zenv
