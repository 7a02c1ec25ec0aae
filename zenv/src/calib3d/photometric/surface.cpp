// The surface of photometric stereo: the height integrated from the
// gradient, its curvatures and the 8-bit views. Rules in
// zenv/calib3d/photometric_stero.h.

#include <cmath>
#include <cstdint>
#include <vector>

#include "calib3d/photometric/photometric.h"
#include "core/parallel/parallel.h"
#include "zenv/core/dft.h"
#include "zenv/core/statistics.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace detail {
namespace photometric {

namespace {

// The angular frequency of index k of an n-point transform, in [−π, π); the
// Nyquist frequency of an even length counts as 0 (a derivative has no
// component there).
float frequency(int k, int n) {
    // Indices in the upper half stand for negative frequencies. For n = 4 the indices 0 to 3 give
    // 0, π/2, 0 and −π/2; for n = 5 the signed indices are 0, 1, 2, −2, −1.
    if (2 * k == n) return 0.0f;
    const int s = 2 * k < n ? k : k - n;
    return static_cast<float>(6.283185307179586 * s / n);
}

// The row is located by the byte step and not by cols, as a matrix may have padding between its
// rows.
template <class T>
T* row(Mat& m, int y) {
    return reinterpret_cast<T*>(m.data + size_t(y) * m.step.p[0]);
}

template <class T>
const T* row(const Mat& m, int y) {
    return reinterpret_cast<const T*>(m.data + size_t(y) * m.step.p[0]);
}

}  // namespace

// One complex transform handles both slopes, with p as the real and q as the imaginary part. The
// part of the gradient that belongs to no surface contributes only imaginary values to the
// inverse, so taking the real part removes it. The transform treats the surface as periodic, with
// opposite edges joined.
Mat integrate(const Mat& gradient) {
    const int rows = gradient.rows, cols = gradient.cols;
    // U = F(p + iq); the height's spectrum is the least-squares solution
    // U · (−ωy − iωx) / (ωx² + ωy²), whose real inverse is the height.
    Mat spectrum;
    dft(gradient, spectrum);
    std::vector<float> wx(static_cast<size_t>(cols));
    for (int k = 0; k < cols; ++k) wx[size_t(k)] = frequency(k, cols);
    const Work work = Work::bytes(16.0 * rows * cols) + Work::ops(2.0 * rows * cols);
    parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t yy = lo; yy < hi; ++yy) {
            const float wy = frequency(int(yy), rows);
            float* u = row<float>(spectrum, int(yy));
            for (int j = 0; j < cols; ++j) {
                const float fx = wx[size_t(j)];
                const float d = fx * fx + wy * wy;
                // At zero frequency the slopes say nothing about the height, and the division
                // would be by zero. The factor 0 fixes the free constant so that the height has
                // mean 0.
                const float f = d > 0.0f ? 1.0f / d : 0.0f;
                // Both parts are read before either is overwritten, because the spectrum is
                // updated in place and each new part needs both old ones.
                const float a = u[2 * j], b = u[2 * j + 1];
                u[2 * j] = (b * fx - a * wy) * f;
                u[2 * j + 1] = -(a * fx + b * wy) * f;
            }
        }
    });
    Mat height;
    idft(spectrum, height, DftFlags(kDftScale | kDftRealOutput));
    return height;
}

// The first call yields the first-order kernel together with its order 0 partner, which becomes
// the smoothing kernel. The partner from the second call is dropped, so one smoothing kernel
// serves all derivatives.
void derivative_kernels(int ksize, Mat& smooth, Mat& first, Mat& second) {
    Mat unused;
    get_derivatives_kernels(first, smooth, 1, 0, ksize, true, ZN_32F);
    get_derivatives_kernels(second, unused, 2, 0, ksize, true, ZN_32F);
}

std::vector<Mat> derivatives(const Mat& height, const Mat& smooth, const Mat& first, const Mat& second) {
    // Pairs of x kernel and y kernel in the order hx, hy, hxx, hxy, hyy. curvature reads the
    // results by these positions, so the order must not change.
    const Mat* pairs[5][2] = {{&first, &smooth}, {&smooth, &first}, {&second, &smooth}, {&first, &first},
                              {&smooth, &second}};
    std::vector<Mat> d(5);
    for (int k = 0; k < 5; ++k) separable_filter2d(height, d[size_t(k)], ZN_32F, *pairs[k][0], *pairs[k][1]);
    return d;
}

// Both formulas divide by powers of w2 = 1 + hx² + hy², which is at least 1, so flat ground needs
// no special case. Where the slopes are 0, hxx = hyy = 2 and hxy = 0, the Gaussian curvature is 4
// and the mean curvature 2.
Mat curvature(const std::vector<Mat>& d, bool gauss) {
    const int rows = d[0].rows, cols = d[0].cols;
    Mat out(rows, cols, ZN_32FC1);
    const Work work = Work::bytes(24.0 * rows * cols) + Work::ops(4.0 * rows * cols);
    parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t yy = lo; yy < hi; ++yy) {
            const int y = int(yy);
            const float *hx = row<float>(d[0], y), *hy = row<float>(d[1], y), *hxx = row<float>(d[2], y),
                        *hxy = row<float>(d[3], y), *hyy = row<float>(d[4], y);
            float* o = row<float>(out, y);
            if (gauss) {
                for (int j = 0; j < cols; ++j) {
                    const float w2 = 1.0f + hx[j] * hx[j] + hy[j] * hy[j];
                    o[j] = (hxx[j] * hyy[j] - hxy[j] * hxy[j]) / (w2 * w2);
                }
            } else {
                for (int j = 0; j < cols; ++j) {
                    const float px = hx[j], py = hy[j];
                    const float w2 = 1.0f + px * px + py * py;
                    const float num = (1.0f + py * py) * hxx[j] - 2.0f * px * py * hxy[j] + (1.0f + px * px) * hyy[j];
                    o[j] = num / (2.0f * w2 * std::sqrt(w2));
                }
            }
        }
    });
    return out;
}

Mat view_8u(const Mat& m, View kind) {
    // These values serve the normal view as they are: a component of −1 maps to 0 and one of 1 to
    // 255.
    double alpha = 127.5, beta = 127.5;
    if (kind != View::kNormal) {
        double lo = 0, hi = 0;
        min_max_loc(m, &lo, &hi);
        if (kind == View::kStretch) {
            // The smallest value maps to 0 and the largest to 255. For a range of 2 to 6, alpha is
            // 63.75 and beta −127.5. A constant matrix gets alpha 0 and comes out black.
            alpha = hi > lo ? 255.0 / (hi - lo) : 0.0;
            beta = -lo * alpha;
        } else {
            // One scale for both signs keeps zero at mid-grey. With a range of −2 to 1, alpha is
            // 63.75, so −2 maps to 0 and 1 to about 191. If all values are 0, the whole view is
            // mid-grey.
            const double top = std::fmax(std::fabs(lo), std::fabs(hi));
            alpha = top > 0 ? 127.5 / top : 0.0;
        }
    }
    Mat out;
    m.convert_to(out, ZN_MAKETYPE(ZN_8U, m.channels()), alpha, beta);
    return out;
}

}  // namespace photometric
}  // namespace detail
}  // namespace zenv
