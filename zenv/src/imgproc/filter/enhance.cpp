// Contrast, gamma and illumination: 8-bit point transforms through a table
// of all 256 values and zenv::lut, other depths value by value.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imgproc/filter/engine.h"
#include "imgproc/filter/lanes.h"
#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/transform.h"
#include "zenv/imgproc/enhance.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace {

const char kFile[] = ZN_SOURCE_FILE;
const unsigned kPointDepths = (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_16S) | (1u << ZN_32F) | (1u << ZN_64F);

bool usable(const Mat& src, unsigned depths) {
    return !src.empty() && src.dims == 2 && src.rows > 0 && src.cols > 0 && ((depths >> src.depth()) & 1u);
}

// The depth's value range for the stretches: integer limits, 0 ... 1 for
// floating depths.
void range_of(int depth, double& lo, double& hi) {
    switch (depth) {
        case ZN_8U: lo = 0; hi = 255; break;
        case ZN_16U: lo = 0; hi = 65535; break;
        case ZN_16S: lo = -32768; hi = 32767; break;
        default: lo = 0; hi = 1; break;
    }
}

// dst (src's shape and type) = saturate(f(value)), value by value; 8-bit
// sources through a table of all 256 values and zenv::lut.
template <class F>
void point_transform(const Mat& src, Mat& dst, F f) {
    detail::check_storage(src, "point transform");
    if (src.depth() == ZN_8U) {
        Mat table(1, 256, ZN_8UC1);
        for (int v = 0; v < 256; ++v) table.ptr(0)[v] = detail::saturate<uchar>(f(static_cast<double>(v)));
        lut(src, table, dst);
        return;
    }
    filter::Output out(dst, src.rows, src.cols, src.type(), {});
    Mat target = out.mat();
    Mat tmp;
    const bool same = src.data == target.data && src.step[0] == target.step[0];
    if (!same && filter::overlaps(src, target)) {
        tmp.create(src.rows, src.cols, src.type());
        target = tmp;
    }
    const size_t n = static_cast<size_t>(src.cols) * src.channels();
    detail::with_depth(src.depth(), [&](auto t) {
        using T = decltype(t);
        if constexpr (!std::is_same<T, detail::half>::value) {
            detail::parallel_run(0, src.rows, filter::rows_work(src.rows, n, 2 * sizeof(T), 10),
                                 [&](std::int64_t lo, std::int64_t hi) {
                for (std::int64_t y = lo; y < hi; ++y) {
                    const T* p = reinterpret_cast<const T*>(src.ptr(static_cast<int>(y)));
                    T* q = reinterpret_cast<T*>(target.ptr(static_cast<int>(y)));
                    for (size_t i = 0; i < n; ++i) q[i] = detail::saturate<T>(f(static_cast<double>(p[i])));
                }
            });
        }
    });
    if (target.data == tmp.data && !tmp.empty()) tmp.copy_to(dst);
}

// Per-channel means: each row summed on its own (rows are stripes), then the
// row sums added in row order, so the result does not depend on the threads.
std::vector<double> channel_means(const Mat& m) {
    const int cn = m.channels(), rows = m.rows, cols = m.cols;
    std::vector<double> rowsums(static_cast<size_t>(rows) * cn, 0.0);
    detail::with_depth(m.depth(), [&](auto t) {
        using T = decltype(t);
        if constexpr (!std::is_same<T, detail::half>::value) {
            detail::parallel_run(0, rows, filter::rows_work(rows, static_cast<size_t>(cols) * cn, sizeof(T), 1),
                                 [&](std::int64_t lo, std::int64_t hi) {
                for (std::int64_t y = lo; y < hi; ++y) {
                    const T* p = reinterpret_cast<const T*>(m.ptr(static_cast<int>(y)));
                    double* s = rowsums.data() + static_cast<size_t>(y) * cn;
                    for (int x = 0; x < cols; ++x)
                        for (int c = 0; c < cn; ++c) s[c] += static_cast<double>(p[static_cast<size_t>(x) * cn + c]);
                }
            });
        }
    });
    std::vector<double> mean(static_cast<size_t>(cn), 0.0);
    for (int y = 0; y < rows; ++y)
        for (int c = 0; c < cn; ++c) mean[static_cast<size_t>(c)] += rowsums[static_cast<size_t>(y) * cn + c];
    for (double& v : mean) v /= static_cast<double>(rows) * cols;
    return mean;
}

// dst = src / background * mean(background), channel by channel, saturated;
// a background of 0 or less gives 0.
bool divide_by_background(const Mat& src, Mat& dst, const Mat& background) {
    const std::vector<double> mean = channel_means(background);
    Mat bg;
    detail::convert_scale(background, bg, ZN_64F);
    Mat s;
    detail::convert_scale(src, s, ZN_64F);
    Mat out(src.rows, src.cols, src.type());
    const int cn = src.channels();
    const size_t n = static_cast<size_t>(src.cols) * cn;
    detail::with_depth(src.depth(), [&](auto t) {
        using T = decltype(t);
        if constexpr (!std::is_same<T, detail::half>::value) {
            detail::parallel_run(0, src.rows, filter::rows_work(src.rows, n, 16 + sizeof(T), 5),
                                 [&](std::int64_t lo, std::int64_t hi) {
                for (std::int64_t y = lo; y < hi; ++y) {
                    const double* p = reinterpret_cast<const double*>(s.ptr(static_cast<int>(y)));
                    const double* b = reinterpret_cast<const double*>(bg.ptr(static_cast<int>(y)));
                    T* q = reinterpret_cast<T*>(out.ptr(static_cast<int>(y)));
                    for (size_t i = 0; i < n; ++i)
                        q[i] = detail::saturate<T>(b[i] > 0 ? p[i] / b[i] * mean[i % static_cast<size_t>(cn)] : 0.0);
                }
            });
        }
    });
    detail::copy_mat(out, dst);
    return true;
}

}  // namespace

bool contrast_enhance(const Mat& src, Mat& dst, double low, double high) {
    if (!usable(src, kPointDepths) || !std::isfinite(low) || !std::isfinite(high) || !(low < high)) return false;
    double lo, hi;
    range_of(src.depth(), lo, hi);
    // In the order of the formula, (v - low) * (hi - lo) / (high - low) + lo,
    // so that a value whose exact result is a tie (127.5) is one and rounds
    // half to even; a scale factor rounded first would move it off the tie.
    // Limits so far apart that the product or the span overflow take the
    // same ratio from halves.
    const double range = hi - lo, span = high - low;
    point_transform(src, dst, [=](double v) {
        const double p = (v - low) * range;
        if (std::isfinite(p) && std::isfinite(span)) return p / span + lo;
        return (v * 0.5 - low * 0.5) / (high * 0.5 - low * 0.5) * range + lo;
    });
    return true;
}

bool gamma_transform(const Mat& src, Mat& dst, double gamma, double gain, double offset) {
    const unsigned depths = (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_32F) | (1u << ZN_64F);
    if (!usable(src, depths) || !std::isfinite(gamma) || !(gamma > 0) || !std::isfinite(gain) ||
        !std::isfinite(offset))
        return false;
    double lo, hi;
    range_of(src.depth(), lo, hi);
    point_transform(src, dst, [=](double v) {
        const double u = v / hi;
        const double g = u < 0 ? -std::pow(-u, gamma) : std::pow(u, gamma);
        return gain * hi * g + offset;
    });
    return true;
}

namespace {

// v + factor (v - m) in float, saturated to the depth, over one row.
template <class T>
void emphasize_row(const T* p, const float* m, float factor, float* x, T* q, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(p[i]);
        x[i] = v + factor * (v - m[i]);
    }
    if constexpr (std::is_same<T, uchar>::value) {
        filter::lanes::f32_to_u8(x, q, n);
    } else {
        for (size_t i = 0; i < n; ++i) q[i] = detail::saturate<T>(static_cast<double>(x[i]));
    }
}

// Integer images whose window sums fit an int: the box sums and the formula
// row by row, without a mean image. The mean is the sum divided by the area
// in double and rounded to float; where both are below 2^24 one float
// division gives the same value (a quotient rounded to 53 bits, then to 24,
// is the quotient rounded to 24).
template <class T>
void emphasize_rows(const Mat& src, Mat& out, Size ksize, float factor) {
    const int kw = ksize.width, kh = ksize.height;
    filter::Source s(src, kBorderDefault, kh / 2, kh - 1 - kh / 2, kw / 2, kw - 1 - kw / 2);
    const size_t n = static_cast<size_t>(src.cols) * src.channels();
    const double area = static_cast<double>(kw) * kh;
    const bool in_float = filter::depth_max_abs(src.depth()) * area < 16777216.0;
    const float farea = static_cast<float>(area);
    const detail::Work work = filter::rows_work(src.rows, n, 2 * sizeof(T), 8, kh);
    detail::parallel_run(0, src.rows, work, [&, n0 = n, area0 = area, farea0 = farea](std::int64_t lo, std::int64_t hi) {
        // Locals of the body, which the stores cannot change: the loops
        // below vectorise.
        const size_t n = n0;
        const double area = area0;
        const float farea = farea0;
        filter::BoxRowSums sums(s, kw, kh, kh / 2, static_cast<int>(lo), false);
        std::vector<float> mean(n), x(n);
        for (std::int64_t y = lo; y < hi; ++y) {
            const int* acc = sums.next();
            float* m = mean.data();
            if (in_float) {
                for (size_t i = 0; i < n; ++i) m[i] = static_cast<float>(acc[i]) / farea;
            } else {
                for (size_t i = 0; i < n; ++i) m[i] = static_cast<float>(static_cast<double>(acc[i]) / area);
            }
            emphasize_row(reinterpret_cast<const T*>(src.ptr(static_cast<int>(y))), m, factor, x.data(),
                          reinterpret_cast<T*>(out.ptr(static_cast<int>(y))), n);
        }
    });
}

}  // namespace

bool emphasize(const Mat& src, Mat& dst, const Size& ksize, float factor) {
    const unsigned depths = (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_16S) | (1u << ZN_32F);
    if (!usable(src, depths) || ksize.width < 1 || ksize.height < 1 || ksize.width > 1 << 16 ||
        ksize.height > 1 << 16 || !std::isfinite(factor))
        return false;
    detail::check_storage(src, "emphasize");
    Mat out(src.rows, src.cols, src.type());
    const double bound = filter::depth_max_abs(src.depth()) * ksize.width * ksize.height;
    if (src.depth() != ZN_32F && bound <= static_cast<double>(INT_MAX)) {
        switch (src.depth()) {
            case ZN_8U: emphasize_rows<uchar>(src, out, ksize, factor); break;
            case ZN_16U: emphasize_rows<ushort>(src, out, ksize, factor); break;
            default: emphasize_rows<short>(src, out, ksize, factor); break;
        }
        detail::copy_mat(out, dst);
        return true;
    }
    Mat mean;
    box_filter(src, mean, ZN_32F, ksize, Point(-1, -1), true, kBorderDefault);
    const size_t n = static_cast<size_t>(src.cols) * src.channels();
    detail::with_depth(src.depth(), [&](auto t) {
        using T = decltype(t);
        if constexpr (!std::is_same<T, detail::half>::value) {
            detail::parallel_run(0, src.rows, filter::rows_work(src.rows, n, 2 * sizeof(T) + 4, 8),
                                 [&](std::int64_t lo, std::int64_t hi) {
                std::vector<float> x(n);
                for (std::int64_t y = lo; y < hi; ++y)
                    emphasize_row(reinterpret_cast<const T*>(src.ptr(static_cast<int>(y))),
                                  reinterpret_cast<const float*>(mean.ptr(static_cast<int>(y))), factor, x.data(),
                                  reinterpret_cast<T*>(out.ptr(static_cast<int>(y))), n);
            });
        }
    });
    detail::copy_mat(out, dst);
    return true;
}

bool illumination_correction(const Mat& src, Mat& dst, double sigma) {
    const unsigned depths = (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_32F);
    if (!usable(src, depths) || !std::isfinite(sigma) || !(sigma > 0) || sigma > 1024) return false;
    Mat f, background;
    detail::convert_scale(src, f, ZN_32F);
    gaussian_blur(f, background, Size(0, 0), sigma, sigma, static_cast<BorderTypes>(kBorderReflect101 | kBorderIsolated));
    return divide_by_background(src, dst, background);
}

bool illumination_correction(const Mat& src, Mat& dst, const Mat& reference) {
    const unsigned depths = (1u << ZN_8U) | (1u << ZN_16U) | (1u << ZN_32F);
    if (!usable(src, depths) || !usable(reference, depths | (1u << ZN_64F)) || reference.rows != src.rows ||
        reference.cols != src.cols || reference.channels() != src.channels())
        return false;
    return divide_by_background(src, dst, reference);
}

void scale_image(const Mat& src, Mat& dst, double mult, double add) {
    static const char kFunc[] = "scale_image";
    filter::check_source(src, kFunc, 0x7Fu, kFile, __LINE__);
    if (!std::isfinite(mult) || !std::isfinite(add)) filter::refuse("mult and add must be finite", kFunc, kFile, __LINE__);
    point_transform(src, dst, [=](double v) { return v * mult + add; });
}

}  // namespace zenv
