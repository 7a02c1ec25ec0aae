// Canny edges: Sobel derivatives, non-maximum suppression decided in
// integers, hysteresis over 8-connected neighbours (edge_thin.h).

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imgproc/filter/edge_thin.h"
#include "imgproc/filter/engine.h"
#include "imgproc/filter/kernels.h"
#include "core/parallel/parallel.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"
#include "zenv/imgproc/defs.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace {

using filter::refuse;

// Turns a one-channel 8-bit image into a 0 or 255 edge map, passing from integer derivatives to
// magnitudes, to a state per pixel, to the output. The magnitude and state arrays share one layout
// with a one-pixel frame: pixel (y, x) is at (y + 1) * w + x + 1, while the derivative images have
// no frame. Suppression must fill the states before hysteresis runs on them, and only state 2
// becomes an edge.
const char kFile[] = ZN_SOURCE_FILE;

}  // namespace

void canny(const Mat& image, Mat& edges, double threshold1, double threshold2, int aperture_size, bool l2_gradient) {
    static const char kFunc[] = "canny";
    filter::check_source(image, kFunc, 1u << ZN_8U, kFile, __LINE__);
    if (image.channels() != 1) refuse("The image must be 8-bit with one channel", kFunc, kFile, __LINE__);
    // L2 can be asked for by the argument or by a flag bit carried in the aperture size.
    const bool l2 = l2_gradient || (aperture_size & kCannyL2Gradient) != 0;
    // Clears just the top bit; any other extra bit fails the size check below.
    const int ksize = aperture_size & 0x7FFFFFFF;
    if (ksize != 3 && ksize != 5 && ksize != 7) refuse("The aperture size must be 3, 5 or 7", kFunc, kFile, __LINE__);
    if (std::isnan(threshold1) || std::isnan(threshold2)) refuse("The thresholds must not be NaN", kFunc, kFile, __LINE__);
    // The caller may give the thresholds in either order.
    double low = std::min(threshold1, threshold2), high = std::max(threshold1, threshold2);
    const int rows = image.rows, cols = image.cols;

    // Derivatives as exact int sums (the border replicated).
    Mat dx(rows, cols, ZN_32SC1), dy(rows, cols, ZN_32SC1);
    {
        const std::vector<int> d = [&] {
            std::vector<double> k = filter::derivative_kernel(1, ksize);
            return std::vector<int>(k.begin(), k.end());
        }();
        const std::vector<int> s = [&] {
            std::vector<double> k = filter::derivative_kernel(0, ksize);
            return std::vector<int>(k.begin(), k.end());
        }();
        const int r = ksize / 2;
        filter::Source src(image, kBorderReplicate, r, r, r, r);
        // The derivative kernel runs along x for dx and along y for dy, with the smoothing kernel
        // on the other axis.
        filter::run_separable<int>(src, dx, d, s, r, r, 1.0, 0.0);
        filter::run_separable<int>(src, dy, s, d, r, r, 1.0, 0.0);
    }
    // Magnitudes (L1 sums, or squared L2 sums) in a frame one pixel wide.
    const int w = cols + 2;
    // The zero frame gives border pixels neighbours to compare with. The values are 64-bit because
    // squared int derivatives can exceed int.
    std::vector<std::int64_t> mag(static_cast<size_t>(rows + 2) * w, 0);
    const detail::Work work = detail::Work::bytes(16.0 * rows * cols) + detail::Work::ops(4.0 * rows * cols);
    detail::parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t y = lo; y < hi; ++y) {
            const int* a = reinterpret_cast<const int*>(dx.ptr(static_cast<int>(y)));
            const int* b = reinterpret_cast<const int*>(dy.ptr(static_cast<int>(y)));
            std::int64_t* m = mag.data() + static_cast<size_t>(y + 1) * w + 1;
            for (int x = 0; x < cols; ++x) {
                // Widened before multiplying, so the squares are formed in 64 bits.
                const std::int64_t u = a[x], v = b[x];
                m[x] = l2 ? u * u + v * v : std::llabs(u) + std::llabs(v);
            }
        }
    });
    // Integer thresholds: m > t exactly when m > floor(t) (t squared for L2).
    auto int_threshold = [&](double t) -> std::int64_t {
        // A negative threshold lets even magnitude 0 through; squaring it for L2 would turn it
        // into a positive one.
        if (t < 0) return -1;
        // For t = 2.5, L1 compares with 2 and L2 with floor(6.25) = 6, so the squared magnitude 7
        // passes and 6 does not.
        const double v = std::floor(l2 ? t * t : t);
        // Values too large for the type, infinity included, are capped, since converting them
        // would be undefined.
        return v > 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(v);
    };
    const std::int64_t tlow = int_threshold(low), thigh = int_threshold(high);
    // 0: no edge, 1: candidate, 2: edge.
    std::vector<uchar> state(static_cast<size_t>(rows + 2) * w, 0);
    // The derivative stride is passed in ints, not bytes.
    filter::suppress_non_maxima(reinterpret_cast<const int*>(dx.ptr(0)), reinterpret_cast<const int*>(dy.ptr(0)),
                                static_cast<std::ptrdiff_t>(dx.step[0] / sizeof(int)), mag.data(), rows, cols, tlow,
                                thigh, state.data());
    filter::hysteresis(state, cols);
    // The image is no longer read at this point, so edges may be the same Mat.
    edges.create(rows, cols, ZN_8UC1);
    for (int y = 0; y < rows; ++y) {
        const uchar* st = state.data() + static_cast<size_t>(y + 1) * w + 1;
        uchar* q = edges.ptr(y);
        // Candidates that hysteresis left at 1 are dropped here.
        for (int x = 0; x < cols; ++x) q[x] = st[x] == 2 ? 255 : 0;
    }
}

}  // namespace zenv
