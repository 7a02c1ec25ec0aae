// Filter kernels: Gaussian, derivative and Gabor kernels.

#include "imgproc/filter/kernels.h"

#include <cmath>
#include <cstdlib>

#include "imgproc/filter/engine.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/base_defs.h"
#include "zenv/imgproc/filter.h"

namespace zenv {
namespace filter {

namespace {
// Computes filter coefficients in double and returns them as plain vectors or as Mats of ZN_32F or
// ZN_64F. The public Gaussian and derivative getters check their arguments, call the vector
// functions and convert through column, so rounding to float comes last, after any normalization.
// The Gabor kernel is two-dimensional and is written straight into its Mat. The vector functions
// do not check their input: callers must keep n positive and the derivative order within what
// ksize allows.
const char kFile[] = ZN_SOURCE_FILE;
}

std::vector<double> gaussian_weights(int n, double sigma) {
    // Gives 0.5 for n = 1, 0.8 for n = 3 and 1.1 for n = 5, so s2 cannot become zero on this path.
    if (sigma <= 0) sigma = 0.3 * ((n - 1) * 0.5 - 1) + 0.8;
    std::vector<double> w(static_cast<size_t>(n));
    // For an even n the centre falls between two elements: n = 4 gives c = 1.5 and two equal
    // middle weights.
    const double c = (n - 1) * 0.5, s2 = 2.0 * sigma * sigma;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double x = i - c;
        w[static_cast<size_t>(i)] = std::exp(-x * x / s2);
        sum += w[static_cast<size_t>(i)];
    }
    for (double& v : w) v /= sum;
    return w;
}

int gaussian_size(double sigma, int depth) {
    // For sigma 1.1 on 8U this is floor(6.6 + 1.5) = 8, which the | 1 below turns into 9, so that
    // the kernel has a centre element.
    const double n = std::floor(sigma * (depth == ZN_8U ? 3 : 4) * 2 + 1 + 0.5);
    // Tested as a double before the cast to int, and negated so that NaN also ends up here.
    // Callers must handle the -1.
    if (!(n < 1 << 20)) return -1;
    return static_cast<int>(n) | 1;
}

std::vector<double> derivative_kernel(int order, int ksize) {
    if (ksize == -1) return order == 0 ? std::vector<double>{3, 10, 3} : std::vector<double>{-1, 0, 1};
    // Orders 1 and 2 return three coefficients although ksize is 1, so callers should take the
    // length from the vector and not from ksize.
    if (ksize == 1) {
        if (order == 0) return {1};
        if (order == 1) return {-1, 0, 1};
        return {1, -2, 1};
    }
    std::vector<double> k{1};
    // Convolves k with the pair [a, b], which lengthens it by one. Starting from [1], the ksize -
    // 1 calls below give ksize coefficients.
    auto conv = [&k](double a, double b) {
        std::vector<double> r(k.size() + 1, 0.0);
        for (size_t i = 0; i < k.size(); ++i) {
            r[i] += k[i] * a;
            r[i + 1] += k[i] * b;
        }
        k.swap(r);
    };
    // For ksize 3 and order 1, one smoothing step gives [1 1] and one difference gives [-1 0 1].
    // With an order of ksize or more this loop would not run and the result would be longer than
    // ksize.
    for (int i = 0; i < ksize - 1 - order; ++i) conv(1, 1);
    for (int i = 0; i < order; ++i) conv(-1, 1);
    return k;
}

void check_derivative(int dx, int dy, int ksize, const char* func) {
    if (dx < 0 || dy < 0 || dx + dy <= 0) refuse("The derivative orders must be >= 0 and not both 0", func, kFile, __LINE__);
    if (ksize == -1) {
        if (dx + dy != 1) refuse("The Scharr kernel takes one first derivative (dx + dy == 1)", func, kFile, __LINE__);
        return;
    }
    if (ksize != 1 && ksize != 3 && ksize != 5 && ksize != 7)
        refuse("The kernel size must be 1, 3, 5, 7 or kFilterscharr", func, kFile, __LINE__);
    // Each order is tested by itself, so dx = 2 with dy = 2 passes for size 3. Size 1 has its own
    // limit because its coefficients are fixed lists that end at order 2.
    if (ksize == 1 ? (dx > 2 || dy > 2) : (dx >= ksize || dy >= ksize))
        refuse("The derivative order must be below the kernel size (at most 2 for size 1)", func, kFile, __LINE__);
}

}  // namespace filter

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// Makes an n x 1 Mat, so each coefficient is element 0 of its own row and is reached through
// ptr(i).
Mat column(const std::vector<double>& v, int ktype, const char* func) {
    if (ktype != ZN_32F && ktype != ZN_64F) filter::refuse("The kernel type must be ZN_32F or ZN_64F", func, kFile, __LINE__);
    Mat k(static_cast<int>(v.size()), 1, ktype);
    for (size_t i = 0; i < v.size(); ++i) {
        if (ktype == ZN_32F) reinterpret_cast<float*>(k.ptr(static_cast<int>(i)))[0] = static_cast<float>(v[i]);
        else reinterpret_cast<double*>(k.ptr(static_cast<int>(i)))[0] = v[i];
    }
    return k;
}

}  // namespace

Mat get_gaussian_kernel(int ksize, double sigma, int ktype) {
    static const char kFunc[] = "get_gaussian_kernel";
    if (ksize <= 0 || ksize > (1 << 20)) filter::refuse("The kernel size must lie in 1 ... 2^20", kFunc, kFile, __LINE__);
    // Zero and negative values pass, since gaussian_weights derives sigma from ksize for them; a
    // NaN would spread into every weight.
    if (!std::isfinite(sigma)) filter::refuse("Sigma must be finite", kFunc, kFile, __LINE__);
    if (ktype != ZN_32F && ktype != ZN_64F) filter::refuse("The kernel type must be ZN_32F or ZN_64F", kFunc, kFile, __LINE__);
    return column(filter::gaussian_weights(ksize, sigma), ktype, kFunc);
}

void get_derivatives_kernels(Mat& kx, Mat& ky, int dx, int dy, int ksize, bool normalize, int ktype) {
    static const char kFunc[] = "get_derivatives_kernels";
    if (ktype != ZN_32F && ktype != ZN_64F) filter::refuse("The kernel type must be ZN_32F or ZN_64F", kFunc, kFile, __LINE__);
    if (dx < 0 || dy < 0) filter::refuse("The derivative orders must be >= 0", kFunc, kFile, __LINE__);
    if (ksize == -1) {
        if (dx + dy != 1) filter::refuse("The Scharr kernel takes one first derivative (dx + dy == 1)", kFunc, kFile, __LINE__);
    } else if (dx + dy > 0) {
        filter::check_derivative(dx, dy, ksize, kFunc);
    } else if (ksize != 1 && ksize != 3 && ksize != 5 && ksize != 7) {
        filter::refuse("The kernel size must be 1, 3, 5, 7 or kFilterscharr", kFunc, kFile, __LINE__);
    }
    auto make = [&](int order) {
        std::vector<double> k = filter::derivative_kernel(order, ksize);
        if (normalize) {
            // Smoothing kernels sum to 1; a derivative of order d loses the
            // factor 2^d of its differences.
            const double s = ksize == -1 ? (order == 0 ? 16.0 : 2.0)
                                         : std::ldexp(1.0, static_cast<int>(k.size()) - 1 - order);
            for (double& v : k) v /= s;
        }
        return column(k, ktype, kFunc);
    };
    // Both kernels are built before either output is assigned.
    Mat a = make(dx), b = make(dy);
    kx = a;
    ky = b;
}

Mat get_gabor_kernel(Size ksize, double sigma, double theta, double lambd, double gamma, double psi, int ktype) {
    static const char kFunc[] = "get_gabor_kernel";
    if (ktype != ZN_32F && ktype != ZN_64F) filter::refuse("The kernel type must be ZN_32F or ZN_64F", kFunc, kFile, __LINE__);
    if (!(sigma > 0) || !(gamma > 0) || !(lambd > 0) || !std::isfinite(sigma) || !std::isfinite(gamma) ||
        !std::isfinite(lambd) || !std::isfinite(theta) || !std::isfinite(psi))
        filter::refuse("Sigma, gamma and the wavelength must be positive and every parameter finite", kFunc, kFile,
                       __LINE__);
    const double sx = sigma, sy = sigma / gamma, c = std::cos(theta), s = std::sin(theta);
    int xmax, ymax;
    if (ksize.width > 0) {
        // An even size grows by one: width 4 gives xmax = 2 and 5 columns, keeping a centre
        // element.
        xmax = ksize.width / 2;
    } else {
        // Covers three sigmas along both rotated axes. With sigma 2, gamma 0.5 and theta 0, sy is
        // 4, so xmax = 6 and ymax = 12, a kernel 13 wide and 25 high.
        const double e = std::ceil(std::max(std::fabs(3 * sx * c), std::fabs(3 * sy * s)));
        // Checked before the cast, because converting a double beyond the range of int is
        // undefined.
        if (!(e < 1 << 12)) filter::refuse("The kernel is too large", kFunc, kFile, __LINE__);
        xmax = static_cast<int>(e);
    }
    if (ksize.height > 0) {
        ymax = ksize.height / 2;
    } else {
        const double e = std::ceil(std::max(std::fabs(3 * sx * s), std::fabs(3 * sy * c)));
        if (!(e < 1 << 12)) filter::refuse("The kernel is too large", kFunc, kFile, __LINE__);
        ymax = static_cast<int>(e);
    }
    // Sizes given by the caller have not been limited until here.
    if (xmax > 1 << 12 || ymax > 1 << 12) filter::refuse("The kernel is too large", kFunc, kFile, __LINE__);
    const int w = 2 * xmax + 1, h = 2 * ymax + 1;
    Mat k(h, w, ktype);
    const double ex = -0.5 / (sx * sx), ey = -0.5 / (sy * sy), f = 2 * 3.14159265358979323846 / lambd;
    for (int y = -ymax; y <= ymax; ++y) {
        for (int x = -xmax; x <= xmax; ++x) {
            // Rotates the offset by theta: the cosine wave runs along xr, and gamma stretches or
            // narrows the envelope along yr. The centre value is cos(psi), and the kernel is not
            // normalized.
            const double xr = x * c + y * s, yr = -x * s + y * c;
            const double v = std::exp(ex * xr * xr + ey * yr * yr) * std::cos(f * xr + psi);
            if (ktype == ZN_32F) reinterpret_cast<float*>(k.ptr(y + ymax))[x + xmax] = static_cast<float>(v);
            else reinterpret_cast<double*>(k.ptr(y + ymax))[x + xmax] = v;
        }
    }
    return k;
}

}  // namespace zenv
