// Sharpness evaluation of an image region (zenv/imgproc/sharpness.h): mean
// squared step differences, self-correlation, Gaussian-derivative gradient
// energy and difference-of-Gaussians band energy. Sums over pixels are made
// row by row and the row sums added in row order, so results do not depend
// on the thread count.

#include "zenv/imgproc/sharpness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/range.h"
#include "zenv/imgproc/filter.h"

namespace zenv {

struct EvaluateImageSharpness::Impl {
    SharpnessMethod method = kGradientEnergy;
    int step_x = 1;
    int step_y = 1;
    double smooth_x = 1.0;
    double smooth_y = 1.0;
    double band_low = 1.0;
    double band_high = 3.0;
    double result = 0.0;
};

namespace {

// Largest Gaussian sigma the smoothing measures take (a kernel of at most
// 2 * 4 * 128 + 1 taps).
const double kMaxSigma = 128.0;

bool valid_sigma(double s) { return std::isfinite(s) && s > 0 && s <= kMaxSigma; }

// Writes (a, b) to (x, y) when ok; returns ok.
template <class T>
bool store_pair(bool ok, T a, T b, T& x, T& y) {
    if (ok) {
        x = a;
        y = b;
    }
    return ok;
}

// Half the Gaussian kernel: four sigma, rounded up.
int gaussian_radius(double sigma) { return static_cast<int>(std::ceil(4.0 * sigma)); }

// The region clipped to the image: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct Region {
    int x0, y0, x1, y1;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

bool clip(const lumenfold::geometry::Rect2i& roi, int rows, int cols, Region& r) {
    const std::int64_t x = roi.min_corner.x, y = roi.min_corner.y;
    const std::int64_t x1 = std::min<std::int64_t>(x + roi.size.w, cols);
    const std::int64_t y1 = std::min<std::int64_t>(y + roi.size.h, rows);
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    if (x0 >= x1 || y0 >= y1) return false;
    r = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
    return true;
}

// Elements x0 * cn ... x1 * cn - 1 of row y as doubles.
void read_row(const Mat& m, int y, const Region& r, double* out) {
    const int cn = m.channels();
    const size_t n = static_cast<size_t>(r.width()) * static_cast<size_t>(cn);
    detail::with_depth(m.depth(), [&](auto t) {
        using T = decltype(t);
        const T* p = reinterpret_cast<const T*>(m.ptr(y)) + static_cast<size_t>(r.x0) * static_cast<size_t>(cn);
        for (size_t i = 0; i < n; ++i) out[i] = detail::to_double(p[i]);
    });
}

// Sum over rows 0 .. rows - 1 of row_sum(row, scratch), each row summed by
// one thread, the row sums added in row order; a row's sum costs ops
// operations.
template <class F>
double sum_rows(int rows, size_t scratch, double ops, F row_sum) {
    std::vector<double> sums(static_cast<size_t>(rows), 0.0);
    detail::parallel_run(0, rows, detail::Work::ops(ops * rows), [&](std::int64_t lo, std::int64_t hi) {
        std::vector<double> buf(scratch);
        for (std::int64_t y = lo; y < hi; ++y) sums[static_cast<size_t>(y)] = row_sum(static_cast<int>(y), buf.data());
    });
    double total = 0.0;
    for (double s : sums) total += s;
    return total;
}

// Mean of f(I(p), I(p + s), I(p + taps * s)) over the positions whose
// pixels p ... p + taps * s lie inside the region, along x (s = (sx, 0))
// plus along y (s = (0, sy)); a direction without such positions adds
// nothing, and neither having any gives false.
template <class F>
bool lag_measure(const Mat& img, const Region& r, std::int64_t sx, std::int64_t sy, int taps, F f, double& result) {
    const int cn = img.channels();
    const std::int64_t w = r.width(), h = r.height();
    const bool use_h = sx > 0 && taps * sx < w, use_v = sy > 0 && taps * sy < h;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(cn);
    const size_t dx = static_cast<size_t>(use_h ? sx : 0) * static_cast<size_t>(cn), far = dx * static_cast<size_t>(taps);
    double sum_h = 0, sum_v = 0;
    if (use_h)
        sum_h = sum_rows(static_cast<int>(h), n, 8.0 * n, [&](int y, double* a) {
            read_row(img, r.y0 + y, r, a);
            double s = 0;
            for (size_t i = 0; i + far < n; ++i) s += f(a[i], a[i + dx], a[i + far]);
            return s;
        });
    if (use_v)
        sum_v = sum_rows(static_cast<int>(h - taps * sy), 3 * n, 12.0 * n, [&](int y, double* a) {
            double *b = a + n, *c = taps > 1 ? b + n : b;
            read_row(img, r.y0 + y, r, a);
            read_row(img, r.y0 + y + static_cast<int>(sy), r, b);
            if (taps > 1) read_row(img, r.y0 + y + static_cast<int>(taps * sy), r, c);
            double s = 0;
            for (size_t i = 0; i < n; ++i) s += f(a[i], b[i], c[i]);
            return s;
        });
    const double count_h = use_h ? static_cast<double>(w - taps * sx) * static_cast<double>(h) * cn : 0;
    const double count_v = use_v ? static_cast<double>(w) * static_cast<double>(h - taps * sy) * cn : 0;
    if (count_h <= 0 && count_v <= 0) return false;
    result = (count_h > 0 ? sum_h / count_h : 0.0) + (count_v > 0 ? sum_v / count_v : 0.0);
    return true;
}

// Mean of (I(p + s) - I(p))^2 over the pairs inside the region.
bool step_differ(const Mat& img, const Region& r, std::int64_t sx, std::int64_t sy, double& result) {
    return lag_measure(img, r, sx, sy, 1, [](double a, double b, double) { return (b - a) * (b - a); }, result);
}

// Mean of I(p) * (I(p + s) - I(p + 2s)) over the positions whose three
// pixels lie inside the region.
bool self_correlation(const Mat& img, const Region& r, std::int64_t sx, std::int64_t sy, double& result) {
    return lag_measure(img, r, sx, sy, 2, [](double a, double b, double c) { return a * (b - c); }, result);
}

// The region with margins of mx columns and my rows, as far as the image
// reaches (a view's parent included, as for every filter that reads around
// a view), converted to 32F; `inner` is the region's place inside it. The
// window's first pixel (each channel; 0 where it is not finite) is taken off
// every pixel: the smoothing measures do not change under a constant offset,
// and a flat image then gives exactly 0 instead of the rounding left by
// kernels whose taps do not sum to exactly 1.
Mat window_32f(const Mat& img, const Region& r, int mx, int my, Region& inner) {
    Size whole;
    Point ofs;
    img.locate_roi(whole, ofs);
    const int wx0 = static_cast<int>(std::max<std::int64_t>(std::int64_t(r.x0) - mx, -std::int64_t(ofs.x)));
    const int wy0 = static_cast<int>(std::max<std::int64_t>(std::int64_t(r.y0) - my, -std::int64_t(ofs.y)));
    const int wx1 = static_cast<int>(std::min<std::int64_t>(std::int64_t(r.x1) + mx, std::int64_t(whole.width) - ofs.x));
    const int wy1 = static_cast<int>(std::min<std::int64_t>(std::int64_t(r.y1) + my, std::int64_t(whole.height) - ofs.y));
    Mat window = img;
    window.adjust_roi(-wy0, wy1 - img.rows, -wx0, wx1 - img.cols);
    Mat f;
    detail::convert_scale(window, f, ZN_32F);
    inner = {r.x0 - wx0, r.y0 - wy0, r.x1 - wx0, r.y1 - wy0};
    const int cn = f.channels();
    float base[4] = {0, 0, 0, 0};
    const float* first = reinterpret_cast<const float*>(f.ptr(0));
    for (int c = 0; c < cn; ++c) base[c] = std::isfinite(first[c]) ? first[c] : 0.0f;
    const size_t n = static_cast<size_t>(f.cols) * static_cast<size_t>(cn);
    for (int y = 0; y < f.rows; ++y) {
        float* p = reinterpret_cast<float*>(f.ptr(y));
        for (size_t i = 0; i < n; ++i) p[i] -= base[i % static_cast<size_t>(cn)];
    }
    return f;
}

Mat gaussian(const Mat& f, double sx, double sy) {
    Mat g;
    gaussian_blur(f, g, Size(2 * gaussian_radius(sx) + 1, 2 * gaussian_radius(sy) + 1), sx, sy, kBorderReflect101);
    return g;
}

// Mean over every element of the 32F matrices of f(values at one element).
template <class F>
double mean_of(const Mat& a, const Mat& b, F f) {
    const size_t n = static_cast<size_t>(a.cols) * static_cast<size_t>(a.channels());
    const double total = sum_rows(a.rows, 0, 6.0 * n, [&](int y, double*) {
        const float* p = reinterpret_cast<const float*>(a.ptr(y));
        const float* q = reinterpret_cast<const float*>(b.ptr(y));
        double s = 0;
        for (size_t i = 0; i < n; ++i) s += f(static_cast<double>(p[i]), static_cast<double>(q[i]));
        return s;
    });
    return total / (static_cast<double>(a.rows) * static_cast<double>(n));
}

// Mean of gx^2 + gy^2, gx and gy the central differences of the image
// smoothed by the Gaussian of (sigma_x, sigma_y); the image around the
// region takes part where it exists.
double gradient_energy(const Mat& img, const Region& r, double sx, double sy) {
    Region in{};
    const Mat f = window_32f(img, r, gaussian_radius(sx) + 1, gaussian_radius(sy) + 1, in);
    const Mat g = gaussian(f, sx, sy);
    const Mat region = g(Range(in.y0, in.y1), Range(in.x0, in.x1));
    Mat gx, gy;
    sobel(region, gx, ZN_32F, 1, 0, 1, 0.5, 0, kBorderReflect101);
    sobel(region, gy, ZN_32F, 0, 1, 1, 0.5, 0, kBorderReflect101);
    return mean_of(gx, gy, [](double a, double b) { return a * a + b * b; });
}

// Mean of (G_low * I - G_high * I)^2, the image around the region taking
// part where it exists.
double band_energy(const Mat& img, const Region& r, double low, double high) {
    Region in{};
    const int margin = gaussian_radius(high);
    const Mat f = window_32f(img, r, margin, margin, in);
    const Mat fine = gaussian(f, low, low), coarse = gaussian(f, high, high);
    const Range rows(in.y0, in.y1), cols(in.x0, in.x1);
    return mean_of(fine(rows, cols), coarse(rows, cols), [](double a, double b) { return (a - b) * (a - b); });
}

}  // namespace

EvaluateImageSharpness::EvaluateImageSharpness() : impl_(std::make_shared<Impl>()) {}

EvaluateImageSharpness::~EvaluateImageSharpness() {}

bool EvaluateImageSharpness::set_sharpness_method(SharpnessMethod method) {
    if (method < kStepDiffer || method > kBandPassFilter) return false;
    impl_->method = method;
    return true;
}

EvaluateImageSharpness::SharpnessMethod EvaluateImageSharpness::get_sharpness_method() const { return impl_->method; }

bool EvaluateImageSharpness::set_differ_step(int step_x, int step_y) {
    return store_pair(step_x >= 0 && step_y >= 0 && (step_x > 0 || step_y > 0), step_x, step_y, impl_->step_x,
                      impl_->step_y);
}

void EvaluateImageSharpness::get_differ_step(int& step_x, int& step_y) const {
    store_pair(true, impl_->step_x, impl_->step_y, step_x, step_y);
}

bool EvaluateImageSharpness::set_gradient_smooth_sigma(double sigma_x, double sigma_y) {
    return store_pair(valid_sigma(sigma_x) && valid_sigma(sigma_y), sigma_x, sigma_y, impl_->smooth_x,
                      impl_->smooth_y);
}

void EvaluateImageSharpness::get_gradient_smooth_sigma(double& sigma_x, double& sigma_y) const {
    store_pair(true, impl_->smooth_x, impl_->smooth_y, sigma_x, sigma_y);
}

bool EvaluateImageSharpness::set_bandpass_filter_range(double sigma_low, double sigma_high) {
    return store_pair(valid_sigma(sigma_low) && valid_sigma(sigma_high) && sigma_low < sigma_high, sigma_low,
                      sigma_high, impl_->band_low, impl_->band_high);
}

void EvaluateImageSharpness::get_bandpass_filter_range(double& sigma_low, double& sigma_high) const {
    store_pair(true, impl_->band_low, impl_->band_high, sigma_low, sigma_high);
}

bool EvaluateImageSharpness::execute(const Mat& image, const lumenfold::geometry::Rect2i& roi) {
    Impl& s = *impl_;
    s.result = 0.0;
    Region r{};
    if (image.empty() || image.dims != 2 || image.channels() > 4 || image.depth() > ZN_16F ||
        !clip(roi, image.rows, image.cols, r))
        return false;
    detail::check_storage(image, "EvaluateImageSharpness::execute");
    double result = 0.0;
    switch (s.method) {
        case kStepDiffer:
            if (!step_differ(image, r, s.step_x, s.step_y, result)) return false;
            break;
        case kSelfCorrelation:
            if (!self_correlation(image, r, s.step_x, s.step_y, result)) return false;
            break;
        case kGradientEnergy: result = gradient_energy(image, r, s.smooth_x, s.smooth_y); break;
        default: result = band_energy(image, r, s.band_low, s.band_high); break;
    }
    s.result = result;
    return true;
}

double EvaluateImageSharpness::get_result() const { return impl_->result; }

}  // namespace zenv
