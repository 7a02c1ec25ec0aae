// Linear filters: box sums, correlation with a kernel, separable kernels,
// Gaussian smoothing and the derivative filters.

#include <algorithm>
#include <climits>
#include <cmath>

#include "imgproc/filter/engine.h"
#include "imgproc/filter/kernels.h"
#include "core/parallel/parallel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace {

using filter::refuse;

const char kFile[] = ZN_SOURCE_FILE;
// Every depth but 16F.
const unsigned kLinearDepths = 0x7Fu;
// Shared limit for matrix kernels, boxes and Gaussian sizes. Two sides at the limit multiply to
// 2^32, which no int holds, so the code below forms such products in long long or double.
const int kMaxKernelSide = 1 << 16;

// A negative ddepth means the source's own depth. sqr_box_filter wants another default, so
// box_common replaces a negative value before it calls this.
int output_depth(int ddepth, int sdepth, const char* func) {
    if (ddepth < 0) return sdepth;
    if (ddepth > ZN_64F) refuse("The output depth must be -1 or one of ZN_8U ... ZN_64F", func, kFile, __LINE__);
    return ddepth;
}

// Resolves each coordinate on its own, so one may be -1 and the other given. Width 5 gives 2, and
// width 4 also gives 2, the element right of the middle. This must run before a filter::Source is
// built: the margins there are anchor and side - 1 - anchor, and the range check keeps both from
// being negative.
void resolve_anchor(Point& anchor, int kw, int kh, const char* func) {
    if (anchor.x == -1) anchor.x = kw / 2;
    if (anchor.y == -1) anchor.y = kh / 2;
    if (anchor.x < 0 || anchor.x >= kw || anchor.y < 0 || anchor.y >= kh)
        refuse("The anchor must lie inside the kernel (or be -1)", func, kFile, __LINE__);
}

// The coefficients of a single-channel kernel matrix, row by row.
std::vector<double> kernel_values(const Mat& k, const char* func) {
    if (k.empty() || k.dims != 2 || k.channels() != 1 || k.depth() == ZN_16F)
        refuse("A kernel must be a non-empty single-channel matrix", func, kFile, __LINE__);
    // The product is taken in long long because two sides of 65536 would overflow an int. The
    // limit of 2^22 coefficients admits 2048 x 2048, for example, while a single row may still
    // reach 65536.
    if (k.rows > kMaxKernelSide || k.cols > kMaxKernelSide || static_cast<long long>(k.rows) * k.cols > (1 << 22))
        refuse("The kernel is too large", func, kFile, __LINE__);
    detail::check_storage(k, func);
    std::vector<double> v;
    v.reserve(static_cast<size_t>(k.rows) * k.cols);
    for (int y = 0; y < k.rows; ++y) {
        const uchar* p = k.ptr(y);
        for (int x = 0; x < k.cols; ++x) {
            double d = 0;
            detail::with_depth(k.depth(), [&](auto t) {
                using T = decltype(t);
                // 16F was refused above; this branch exists because with_depth instantiates the
                // lambda for that type too.
                if constexpr (std::is_same<T, detail::half>::value) {
                    d = 0;
                } else {
                    d = static_cast<double>(reinterpret_cast<const T*>(p)[x]);
                }
            });
            // A NaN or infinity would spread into the absolute sum from which the callers choose
            // their sum type.
            if (!std::isfinite(d)) refuse("Kernel coefficients must be finite", func, kFile, __LINE__);
            v.push_back(d);
        }
    }
    return v;
}

// True when each coefficient is a whole number of magnitude at most 2^24 = 16777216. The limit
// also guarantees that cast_all<int> and taps_of<int> convert without overflow or loss.
bool integral(const std::vector<double>& k) {
    for (double v : k)
        if (v != std::floor(v) || std::fabs(v) > 1 << 24) return false;
    return true;
}

// The largest gain of a kernel: source values within +-m give sums, partial ones included, within
// m times this. For {-1, 0, 1} it is 2, though the plain sum is 0.
double abs_sum(const std::vector<double>& k) {
    double s = 0;
    for (double v : k) s += std::fabs(v);
    return s;
}

// The conversion to int is exact only for kernels that passed integral(); the conversion to float
// may round a coefficient.
template <class WT>
std::vector<WT> cast_all(const std::vector<double>& k) {
    std::vector<WT> r(k.size());
    for (size_t i = 0; i < k.size(); ++i) r[i] = static_cast<WT>(k[i]);
    return r;
}

// The type in which coefficients and running sums are held, chosen once per call by sum_type.
enum class SumType { Int, Float, Double };

// Exact int sums for integer kernels over 8- and 16-bit sources while they
// cannot overflow; float sums where source and result fit them; double else.
SumType sum_type(int sdepth, int ddepth, bool int_kernel, double bound) {
    // Relies on the order of the depth codes, where the 8- and 16-bit depths come up to ZN_16S. A
    // 3 x 3 kernel of ones over values up to 255 is bounded by 2295 and sums in int; with
    // coefficients of 1/9 it falls through to the float test.
    if (int_kernel && sdepth <= ZN_16S && bound <= static_cast<double>(INT_MAX)) return SumType::Int;
    // Float has 24 significant bits, too few for 32S values, so 32S and 64F sources sum in double,
    // as does a 64F result from any source that was not summed in int.
    if (sdepth != ZN_32S && sdepth != ZN_64F && ddepth != ZN_64F) return SumType::Float;
    return SumType::Double;
}

// Writes into `target`, already created with the result's shape and depth.
void separable_into(const Mat& src, Mat& target, const std::vector<double>& kx, const std::vector<double>& ky,
                    Point anchor, double scale, double delta, int border) {
    const int kw = static_cast<int>(kx.size()), kh = static_cast<int>(ky.size());
    const int ddepth = target.depth();
    // The margins are the rows before and after the anchor, then the columns before and after it.
    // Each pair adds up to the kernel length minus 1: length 5 with anchor 1 needs 1 before and 3
    // after.
    filter::Source s(src, border, anchor.y, kh - 1 - anchor.y, anchor.x, kw - 1 - anchor.x);
    const bool ik = integral(kx) && integral(ky);
    // The two passes multiply their gains. With values up to 255 and the kernels {-1, 0, 1} and
    // {1, 2, 1} the bound is 255 * 2 * 4 = 2040. scale and delta are left out, as they are handed
    // to the run separately from the kernels.
    const double bound = filter::depth_max_abs(src.depth()) * abs_sum(kx) * abs_sum(ky);
    switch (sum_type(src.depth(), ddepth, ik, bound)) {
        case SumType::Int:
            filter::run_separable<int>(s, target, cast_all<int>(kx), cast_all<int>(ky), anchor.x, anchor.y, scale,
                                       delta);
            break;
        case SumType::Float:
            filter::run_separable<float>(s, target, cast_all<float>(kx), cast_all<float>(ky), anchor.x, anchor.y,
                                         scale, delta);
            break;
        default:
            filter::run_separable<double>(s, target, kx, ky, anchor.x, anchor.y, scale, delta);
            break;
    }
}

// Wraps separable_into for a single destination: the rows are written to out.mat(), and finish()
// comes after the last of them. spatial_gradient calls separable_into directly because it has two
// outputs to hold open.
void separable(const Mat& src, Mat& dst, int ddepth, const std::vector<double>& kx, const std::vector<double>& ky,
               Point anchor, double scale, double delta, int border) {
    filter::Output out(dst, src.rows, src.cols, ZN_MAKETYPE(ddepth, src.channels()), {&src});
    separable_into(src, out.mat(), kx, ky, anchor, scale, delta, border);
    out.finish();
}

// Turns the row-by-row coefficients into (row, column, weight) entries; with kw = 3, index 5
// becomes row 1, column 2. Zeros are dropped, which saves work (a four-neighbour Laplacian keeps 5
// of 9) and means a NaN in the source under a zero coefficient does not reach the sum.
template <class WT>
std::vector<filter::Tap<WT>> taps_of(const std::vector<double>& k, int kw) {
    std::vector<filter::Tap<WT>> t;
    for (size_t i = 0; i < k.size(); ++i)
        if (k[i] != 0) t.push_back({static_cast<int>(i) / kw, static_cast<int>(i) % kw, static_cast<WT>(k[i])});
    return t;
}

// The path for kernels that are not split into a row and a column. The taps keep their positions,
// so the kernel is not mirrored as a convolution would do. k must hold kh * kw values, row by row.
void correlate(const Mat& src, Mat& dst, int ddepth, const std::vector<double>& k, int kh, int kw, Point anchor,
               double scale, double delta, int border) {
    filter::Output out(dst, src.rows, src.cols, ZN_MAKETYPE(ddepth, src.channels()), {&src});
    filter::Source s(src, border, anchor.y, kh - 1 - anchor.y, anchor.x, kw - 1 - anchor.x);
    const double bound = filter::depth_max_abs(src.depth()) * abs_sum(k);
    switch (sum_type(src.depth(), ddepth, integral(k), bound)) {
        case SumType::Int:
            filter::run_correlation<int>(s, out.mat(), taps_of<int>(k, kw), kh, kw, anchor.x, anchor.y, scale, delta);
            break;
        case SumType::Float:
            filter::run_correlation<float>(s, out.mat(), taps_of<float>(k, kw), kh, kw, anchor.x, anchor.y, scale,
                                           delta);
            break;
        default:
            filter::run_correlation<double>(s, out.mat(), taps_of<double>(k, kw), kh, kw, anchor.x, anchor.y, scale,
                                            delta);
            break;
    }
    out.finish();
}

// ---- box sums -------------------------------------------------------------

template <class D, class AT>
void store_box(const AT* acc, D* out, size_t n, bool normalize, double area) {
    if (normalize) {
        // One division per value instead of a multiplication by a rounded 1 / area: nine values of
        // 255 give 2295 / 9 = 255 exactly.
        for (size_t i = 0; i < n; ++i) out[i] = detail::saturate<D>(static_cast<double>(acc[i]) / area);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = detail::saturate<D>(static_cast<double>(acc[i]));
    }
}

// Chooses the output type once per row, so that the loops of store_box run on a fixed type. The
// 16F case compiles to nothing; output_depth keeps that depth from getting here.
template <class AT>
void store_box_row(const AT* acc, uchar* out, size_t n, int ddepth, bool normalize, double area) {
    detail::with_depth(ddepth, [&](auto t) {
        using D = decltype(t);
        if constexpr (!std::is_same<D, detail::half>::value)
            store_box(acc, reinterpret_cast<D*>(out), n, normalize, area);
    });
}

// Running sums (64-bit integer and floating sums): along each row a window
// sum moved by one add and one subtract per element, down the columns a sum
// of window rows kept the same way. Stripes depend only on the row count, so
// rounding of the floating sums does not depend on the thread count.
template <class AT>
void box_sums(const filter::Source& s, Mat& dst, int kw, int kh, int ay, bool squares, bool normalize) {
    const int rows = s.rows(), cols = s.cols(), cn = s.channels();
    const size_t rowlen = static_cast<size_t>(cols) * cn;
    const int ddepth = dst.depth();
    const double area = static_cast<double>(kw) * kh;
    // Fixed stripes: each restarts its running sums.
    detail::parallel_run(0, rows, filter::stripe_count(rows), filter::rows_work(rows, rowlen, 2 * sizeof(AT), 6),
                         [&](std::int64_t lo, std::int64_t hi) {
        // Each stripe owns its buffers: pad is one source row with its borders, ring the window
        // sums of the kh rows now under the box, colsum their total per element. ring grows with
        // the box height times the row length.
        std::vector<AT> pad(s.padded_len()), ring(rowlen * static_cast<size_t>(kh)), colsum(rowlen);
        auto hsum = [&](int y, AT* h) {
            s.load(y, pad.data());
            AT* p = pad.data();
            // Squares in place, in the sum type. hsum reloads pad on each call, so no row is
            // squared twice.
            if (squares)
                for (size_t i = 0; i < pad.size(); ++i) p[i] = p[i] * p[i];
            // Channels are interleaved, so each one slides its own window in steps of cn.
            for (int c = 0; c < cn; ++c) {
                AT acc = 0;
                for (int k = 0; k < kw; ++k) acc += p[static_cast<size_t>(k) * cn + c];
                h[c] = acc;
                for (int x = 1; x < cols; ++x) {
                    // Moves the window by one pixel: with kw = 3, x = 1 adds padded pixel 3 and
                    // drops pixel 0. pad must therefore hold cols + kw - 1 pixels.
                    acc += p[static_cast<size_t>(x + kw - 1) * cn + c] - p[static_cast<size_t>(x - 1) * cn + c];
                    h[static_cast<size_t>(x) * cn + c] = acc;
                }
            }
        };
        // The top row of the first window. It is negative near the top of the image, where load()
        // has to supply border rows.
        const int first = static_cast<int>(lo) - ay;
        std::fill(colsum.begin(), colsum.end(), AT(0));
        // Fills ring slots 0 to kh - 1 with the whole first window; later rows only replace one
        // slot each.
        for (int k = 0; k < kh; ++k) {
            AT* h = ring.data() + static_cast<size_t>(k) * rowlen;
            hsum(first + k, h);
            for (size_t i = 0; i < rowlen; ++i) colsum[i] += h[i];
        }
        for (int y = static_cast<int>(lo); y < hi; ++y) {
            if (y > lo) {
                // The row leaving the window makes room for the one entering.
                const int leaving = y - 1 - ay, entering = y - ay + kh - 1;
                // A row's slot is its distance from first, modulo kh. With kh = 3, ay = 1 and lo =
                // 0, first is -1: at y = 1 row -1 leaves slot 0 and row 2 takes it, and at y = 4
                // row 2 leaves from that same slot, (2 + 1) % 3 = 0.
                AT* h = ring.data() + static_cast<size_t>((leaving - first) % kh) * rowlen;
                // The old sums must be subtracted before hsum overwrites the slot with the
                // entering row.
                for (size_t i = 0; i < rowlen; ++i) colsum[i] -= h[i];
                hsum(entering, h);
                for (size_t i = 0; i < rowlen; ++i) colsum[i] += h[i];
            }
            store_box_row(colsum.data(), dst.ptr(y), rowlen, ddepth, normalize, area);
        }
    });
}

// Exact int sums: the column sums first (whole rows, vectorised), then the
// window slid along them (filter::BoxRowSums).
void box_int_sums(const filter::Source& s, Mat& dst, int kw, int kh, int ay, bool squares, bool normalize) {
    const size_t rowlen = static_cast<size_t>(s.cols()) * s.channels();
    const int ddepth = dst.depth();
    const double area = static_cast<double>(kw) * kh;
    // No fixed stripe count here, unlike box_sums: int sums are exact, so where the rows are split
    // cannot change the result.
    detail::parallel_run(0, s.rows(), filter::rows_work(s.rows(), rowlen, 2 + dst.elem_size1(), 3, kh),
                         [&](std::int64_t lo, std::int64_t hi) {
        // The sums object starts at this stripe's first row and moves on with each next(), so the
        // loop has to call it exactly once per row, in order.
        filter::BoxRowSums sums(s, kw, kh, ay, static_cast<int>(lo), squares);
        for (std::int64_t y = lo; y < hi; ++y)
            store_box_row(sums.next(), dst.ptr(static_cast<int>(y)), rowlen, ddepth, normalize, area);
    });
}

void box_common(const char* func, const Mat& src, Mat& dst, int ddepth, Size ksize, Point anchor, bool normalize,
                int border, bool squares) {
    filter::check_source(src, func, kLinearDepths, kFile, __LINE__);
    const int sdepth = src.depth();
    // Squares of integers soon outgrow their own depth, so the default result for integer sources
    // is 64F; 32F and 64F sources keep theirs. This has to precede output_depth, which would turn
    // a negative value into the source's depth.
    if (squares && ddepth < 0) ddepth = sdepth <= ZN_32S ? ZN_64F : sdepth;
    ddepth = output_depth(ddepth, sdepth, func);
    if (ksize.width <= 0 || ksize.height <= 0 || ksize.width > kMaxKernelSide || ksize.height > kMaxKernelSide)
        refuse("The box size must be positive (at most 65536 a side)", func, kFile, __LINE__);
    resolve_anchor(anchor, ksize.width, ksize.height, func);
    // Called for its check alone, so that a bad border mode is refused before Output receives dst.
    filter::border_mode(border, func, kFile, __LINE__);
    filter::Output out(dst, src.rows, src.cols, ZN_MAKETYPE(ddepth, src.channels()), {&src});
    filter::Source s(src, border, anchor.y, ksize.height - 1 - anchor.y, anchor.x, ksize.width - 1 - anchor.x);
    // Floating sources have no useful bound on their sums, so they go straight to double.
    if (sdepth == ZN_32F || sdepth == ZN_64F) {
        box_sums<double>(s, out.mat(), ksize.width, ksize.height, anchor.y, squares, normalize);
    } else {
        const double m = filter::depth_max_abs(sdepth);
        // The largest possible window sum picks the cheapest exact type. For squares of values up
        // to 255, a 181 x 181 box reaches 65025 * 32761 = 2130284025 and fits an int, while 182 x
        // 182 goes to 64-bit sums. The limit 9.2e18 lies just under 2^63; squares of 32-bit values
        // near 2^31 exceed it from two elements on and are summed in double.
        const double bound = (squares ? m * m : m) * ksize.width * ksize.height;
        if (bound <= static_cast<double>(INT_MAX))
            box_int_sums(s, out.mat(), ksize.width, ksize.height, anchor.y, squares, normalize);
        else if (bound < 9.2e18)
            box_sums<std::int64_t>(s, out.mat(), ksize.width, ksize.height, anchor.y, squares, normalize);
        else
            box_sums<double>(s, out.mat(), ksize.width, ksize.height, anchor.y, squares, normalize);
    }
    out.finish();
}

}  // namespace

// With normalize the sum is divided by the full box area even at the image edge, since border
// elements count as part of the window. guided_base in local_enhance.cpp takes its window means
// from here.
void box_filter(const Mat& src, Mat& dst, int ddepth, Size ksize, Point anchor, bool normalize,
                BorderTypes border_type) {
    box_common("box_filter", src, dst, ddepth, ksize, anchor, normalize, border_type, false);
}

// Squares each element before summing, so normalize gives the mean of the squares, not the square
// of the mean.
void sqr_box_filter(const Mat& src, Mat& dst, int ddepth, Size ksize, Point anchor, bool normalize,
                    BorderTypes border_type) {
    box_common("sqr_box_filter", src, dst, ddepth, ksize, anchor, normalize, border_type, true);
}

void filter2d(const Mat& src, Mat& dst, int ddepth, const Mat& kernel, Point anchor, double delta,
              BorderTypes border_type) {
    static const char kFunc[] = "filter2d";
    filter::check_source(src, kFunc, kLinearDepths, kFile, __LINE__);
    ddepth = output_depth(ddepth, src.depth(), kFunc);
    // The coefficients are copied out here and the kernel's sizes are passed by value, so the
    // kernel matrix is not read again once correlate starts to write.
    const std::vector<double> k = kernel_values(kernel, kFunc);
    resolve_anchor(anchor, kernel.cols, kernel.rows, kFunc);
    if (!std::isfinite(delta)) refuse("delta must be finite", kFunc, kFile, __LINE__);
    filter::border_mode(border_type, kFunc, kFile, __LINE__);
    correlate(src, dst, ddepth, k, kernel.rows, kernel.cols, anchor, 1.0, delta, border_type);
}

void separable_filter2d(const Mat& src, Mat& dst, int ddepth, const Mat& kernel_x, const Mat& kernel_y, Point anchor,
                        double delta, BorderTypes border_type) {
    static const char kFunc[] = "separable_filter2d";
    filter::check_source(src, kFunc, kLinearDepths, kFile, __LINE__);
    ddepth = output_depth(ddepth, src.depth(), kFunc);
    const std::vector<double> kx = kernel_values(kernel_x, kFunc), ky = kernel_values(kernel_y, kFunc);
    // Either shape serves for either direction, because kernel_values flattens both: 1 x 5 and 5 x
    // 1 give the same five values. That is why the lengths below come from kx and ky and not from
    // the matrices.
    if ((kernel_x.rows != 1 && kernel_x.cols != 1) || (kernel_y.rows != 1 && kernel_y.cols != 1))
        refuse("Each separable kernel must be a single row or column", kFunc, kFile, __LINE__);
    resolve_anchor(anchor, static_cast<int>(kx.size()), static_cast<int>(ky.size()), kFunc);
    if (!std::isfinite(delta)) refuse("delta must be finite", kFunc, kFile, __LINE__);
    filter::border_mode(border_type, kFunc, kFile, __LINE__);
    separable(src, dst, ddepth, kx, ky, anchor, 1.0, delta, border_type);
}

void gaussian_blur(const Mat& src, Mat& dst, Size ksize, double sigma_x, double sigma_y, BorderTypes border_type) {
    static const char kFunc[] = "gaussian_blur";
    filter::check_source(src, kFunc, kLinearDepths, kFile, __LINE__);
    if (!std::isfinite(sigma_x) || !std::isfinite(sigma_y)) refuse("Sigma must be finite", kFunc, kFile, __LINE__);
    // Sigma x = 2 with sigma y = 0 smooths both directions with 2. This must come before the sizes
    // are derived, or a height of 0 would find no sigma to use.
    if (sigma_y <= 0) sigma_y = sigma_x;
    int kw = ksize.width, kh = ksize.height;
    if (kw <= 0 && sigma_x > 0) kw = filter::gaussian_size(sigma_x, src.depth());
    if (kh <= 0 && sigma_y > 0) kh = filter::gaussian_size(sigma_y, src.depth());
    // A given odd size passes with a sigma of 0, the form local_enhance.cpp uses; a size of 0
    // without a positive sigma is still 0 here and is refused. Odd sides make kw / 2 and kh / 2
    // the exact centre.
    if (kw <= 0 || kh <= 0 || kw % 2 == 0 || kh % 2 == 0 || kw > kMaxKernelSide || kh > kMaxKernelSide)
        refuse("The kernel size must be odd and positive, or 0 with a positive sigma", kFunc, kFile, __LINE__);
    filter::border_mode(border_type, kFunc, kFile, __LINE__);
    separable(src, dst, src.depth(), filter::gaussian_weights(kw, sigma_x), filter::gaussian_weights(kh, sigma_y),
              Point(kw / 2, kh / 2), 1.0, 0.0, border_type);
}

namespace {

// Common body of sobel and scharr: the kernel of order dx runs along the rows and that of order dy
// down the columns.
void derivative(const char* func, const Mat& src, Mat& dst, int ddepth, int dx, int dy, int ksize, double scale,
                double delta, int border) {
    filter::check_source(src, func, kLinearDepths, kFile, __LINE__);
    ddepth = output_depth(ddepth, src.depth(), func);
    filter::check_derivative(dx, dy, ksize, func);
    if (!std::isfinite(scale) || !std::isfinite(delta)) refuse("scale and delta must be finite", func, kFile, __LINE__);
    filter::border_mode(border, func, kFile, __LINE__);
    std::vector<double> kx = filter::derivative_kernel(dx, ksize), ky = filter::derivative_kernel(dy, ksize);
    // The centre comes from the lengths of the returned kernels, since ksize may be -1 (scharr)
    // and is then no length. scale is passed on and not multiplied into the kernels, so
    // whole-number kernels stay whole and can still be summed in int.
    separable(src, dst, ddepth, kx, ky, Point(static_cast<int>(kx.size()) / 2, static_cast<int>(ky.size()) / 2),
              scale, delta, border);
}

}  // namespace

void sobel(const Mat& src, Mat& dst, int ddepth, int dx, int dy, int ksize, double scale, double delta,
           BorderTypes border_type) {
    derivative("sobel", src, dst, ddepth, dx, dy, ksize, scale, delta, border_type);
}

void scharr(const Mat& src, Mat& dst, int ddepth, int dx, int dy, double scale, double delta,
            BorderTypes border_type) {
    // The -1 stands in place of a kernel side and is interpreted by check_derivative and
    // derivative_kernel.
    derivative("scharr", src, dst, ddepth, dx, dy, -1, scale, delta, border_type);
}

void laplacian(const Mat& src, Mat& dst, int ddepth, int ksize, double scale, double delta, BorderTypes border_type) {
    static const char kFunc[] = "laplacian";
    filter::check_source(src, kFunc, kLinearDepths, kFile, __LINE__);
    ddepth = output_depth(ddepth, src.depth(), kFunc);
    if (ksize != 1 && ksize != 3 && ksize != 5 && ksize != 7)
        refuse("The kernel size must be 1, 3, 5 or 7", kFunc, kFile, __LINE__);
    if (!std::isfinite(scale) || !std::isfinite(delta)) refuse("scale and delta must be finite", kFunc, kFile, __LINE__);
    filter::border_mode(border_type, kFunc, kFile, __LINE__);
    std::vector<double> k;
    int n = ksize;
    if (ksize == 1) {
        // Size 1 means the four-neighbour kernel, which is 3 x 3, so n has to change with it. The
        // coefficients add up to 0, hence a constant area gives delta.
        k = {0, 1, 0, 1, -4, 1, 0, 1, 0};
        n = 3;
    } else if (ksize == 3) {
        // The same form as the general case below, written out: for {1, 2, 1} and {1, -2, 1} a
        // corner is 1 + 1 = 2, an edge middle -2 + 2 = 0 and the centre -4 - 4 = -8.
        k = {2, 0, 2, 0, -8, 0, 2, 0, 2};
    } else {
        // Second derivative along x smoothed along y, plus the reverse. Each term is separable but
        // their sum is not, so the full n x n kernel is built and sent through correlate.
        const std::vector<double> d2 = filter::derivative_kernel(2, ksize), d0 = filter::derivative_kernel(0, ksize);
        k.assign(static_cast<size_t>(n) * n, 0.0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                k[static_cast<size_t>(y) * n + x] = d0[static_cast<size_t>(y)] * d2[static_cast<size_t>(x)] +
                                                    d2[static_cast<size_t>(y)] * d0[static_cast<size_t>(x)];
    }
    correlate(src, dst, ddepth, k, n, n, Point(n / 2, n / 2), scale, delta, border_type);
}

void spatial_gradient(const Mat& src, Mat& dx, Mat& dy, BorderTypes border_type) {
    static const char kFunc[] = "spatial_gradient";
    filter::check_source(src, kFunc, 1u << ZN_8U, kFile, __LINE__);
    if (src.channels() != 1) refuse("The source must have one channel", kFunc, kFile, __LINE__);
    // Both results are computed before either is finished, so two destinations sharing storage
    // would overwrite one another.
    if (&dx == &dy || filter::overlaps(dx, dy)) refuse("The two destinations must differ", kFunc, kFile, __LINE__);
    filter::border_mode(border_type, kFunc, kFile, __LINE__);
    // Both results from the source as it was, even where a destination is it.
    filter::Output ox(dx, src.rows, src.cols, ZN_16SC1, {&src}), oy(dy, src.rows, src.cols, ZN_16SC1, {&src});
    const std::vector<double> d = filter::derivative_kernel(1, 3), s = filter::derivative_kernel(0, 3);
    // d differentiates and s smooths; exchanging them turns the x gradient into the y gradient.
    separable_into(src, ox.mat(), d, s, Point(1, 1), 1.0, 0.0, border_type);
    separable_into(src, oy.mat(), s, d, Point(1, 1), 1.0, 0.0, border_type);
    // Neither finish() may move above the second separable_into, which still reads src, and dx or
    // dy may be that same matrix.
    ox.finish();
    oy.finish();
}

}  // namespace zenv
