// Roots of cubics and of polynomials.

#include <cmath>
#include <complex>
#include <vector>

#include "core/linalg/eigen_mat.h"
#include "core/system/raise.h"
#include "zenv/core/linalg.h"

namespace zenv {

namespace {

// Finds the real roots of a cubic in closed form and all complex roots of a polynomial by
// iteration. Both entry points flatten the coefficients to doubles, compute in double and store
// the roots in the type of the input. They read the coefficients in opposite orders: solve_cubic
// from the highest power down, solve_poly from the constant term up.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// The coefficients of a row or column vector, in order.
std::vector<double> coefficients(const Mat& m, const char* func) {
    const detail::RowMatrixXd c = detail::to_eigen(m, func, "The coefficients");
    if (c.rows() != 1 && c.cols() != 1) bad_argument("The coefficients must be a row or a column", func, __LINE__);
    return std::vector<double>(c.data(), c.data() + c.size());
}

// The real roots of a x^2 + b x + c; -1 when every coefficient is 0.
int quadratic(double a, double b, double c, double* x) {
    if (a == 0) {
        // With a and b both 0 the equation is c = 0, which holds for every x (-1) or for none (0).
        if (b == 0) return c == 0 ? -1 : 0;
        x[0] = -c / b;
        return 1;
    }
    const double d = b * b - 4 * a * c;
    if (d < 0) return 0;
    // b and the root are added with equal signs, which avoids the cancellation of the textbook
    // formula; the other root follows from the product c / a. For x^2 - 3x + 2, q is -0.5 * (-3 -
    // 1) = 2, giving 2 / 1 = 2 and 2 / 2 = 1.
    const double q = -0.5 * (b + std::copysign(std::sqrt(d), b));
    if (q == 0) {  // b and c are 0: a double root at 0
        x[0] = x[1] = 0;
    } else {
        x[0] = q / a;
        x[1] = c / q;
    }
    return 2;
}

// The real roots of x^3 + a x^2 + b x + c.
int monic_cubic(double a, double b, double c, double* x) {
    // Substituting x = t - a / 3 removes the square term and leaves t^3 - 3 q t + 2 r = 0. The
    // sign of d = q^3 - r^2 then tells three real roots from one.
    const double q = (a * a - 3 * b) / 9;
    const double r = (2 * a * a * a - 9 * a * b + 27 * c) / 54;
    const double q3 = q * q * q;
    const double d = q3 - r * r;
    // A triple root. Handled apart because the next branch would divide 0 by 0.
    if (q3 == 0 && r == 0) {
        x[0] = x[1] = x[2] = -a / 3;
        return 3;
    }
    if (d >= 0) {
        const double ratio = r / std::sqrt(q3);
        // Rounding can push the ratio slightly outside -1..1, where acos gives NaN.
        const double theta = std::acos(ratio < -1 ? -1 : (ratio > 1 ? 1 : ratio));
        const double s = -2 * std::sqrt(q);
        const double pi2 = 2 * std::acos(-1.0);
        // The roots are not sorted. For x^3 - 6x^2 + 11x - 6, q is 1/3, r is 0 and theta is pi /
        // 2, and the roots come out as 1, 3, 2.
        x[0] = s * std::cos(theta / 3) - a / 3;
        x[1] = s * std::cos((theta + pi2) / 3) - a / 3;
        x[2] = s * std::cos((theta - pi2) / 3) - a / 3;
        return 3;
    }
    // Adding magnitudes and setting the sign afterwards avoids cancellation, and as -d is positive
    // here, e is not 0 in the division below. For x^3 - 1, q is 0 and r is -0.5, so e is cbrt(0.5
    // + 0.5) = 1 and the root is 1.
    double e = std::cbrt(std::sqrt(-d) + std::fabs(r));
    if (r > 0) e = -e;
    x[0] = e + q / e - a / 3;
    return 1;
}

}  // namespace

int solve_cubic(InputArray coeffs, OutputArray roots) {
    const char* func = "solve_cubic";
    const Mat cm = coeffs.get_mat();
    const std::vector<double> c = coefficients(cm, func);
    double x[3] = {0, 0, 0};
    int n;
    // Three coefficients imply a leading 1.
    if (c.size() == 3) {
        n = monic_cubic(c[0], c[1], c[2], x);
    } else if (c.size() == 4) {
        if (c[0] == 0) {
            n = quadratic(c[1], c[2], c[3], x);
        } else {
            n = monic_cubic(c[1] / c[0], c[2] / c[0], c[3] / c[0], x);
        }
    } else {
        // This call does not return, so n is set on every path that goes on.
        bad_argument("A cubic takes 3 or 4 coefficients", func, __LINE__);
    }
    // For n = -1, when every x is a root, the output is empty and only the return value tells this
    // from having no root.
    detail::RowMatrixXd r(n > 0 ? n : 0, 1);
    for (int i = 0; i < n; ++i) r(i, 0) = x[i];
    Mat out;
    detail::from_eigen(r, out, detail::mat_type(cm));
    detail::write_output(out, roots);
    return n;
}

double solve_poly(InputArray coeffs, OutputArray roots, int max_iters) {
    const char* func = "solve_poly";
    if (max_iters < 0) bad_argument("max_iters must not be negative", func, __LINE__);
    if (max_iters > (1 << 26)) bad_argument("max_iters must not exceed 2^26", func, __LINE__);
    const Mat cm = coeffs.get_mat();
    std::vector<double> c = coefficients(cm, func);
    while (!c.empty() && c.back() == 0) c.pop_back();
    // The loop above dropped zero coefficients of the highest powers, so c.back() is a nonzero
    // divisor below. A constant or all-zero polynomial has degree 0 and yields no roots and a
    // residual of 0.
    const int n = c.empty() ? 0 : static_cast<int>(c.size()) - 1;
    using C = std::complex<double>;
    std::vector<C> z(static_cast<size_t>(n));
    // Monic coefficients, and starting points spread on a spiral.
    std::vector<double> a(c.size());
    for (size_t i = 0; i < c.size(); ++i) a[i] = c[i] / c.back();
    // The starting points have to be complex: with real coefficients, real estimates would stay
    // real and could never reach a complex pair.
    const C seed(0.4, 0.9);
    C p = 1;
    for (int i = 0; i < n; ++i, p *= seed) z[static_cast<size_t>(i)] = p;
    auto value = [&](C x) {
        C v = 0;
        for (int k = n; k >= 0; --k) v = v * x + a[static_cast<size_t>(k)];
        return v;
    };
    for (int it = 0; it < max_iters && n > 0; ++it) {
        double change = 0, size = 0;
        // One sweep corrects each estimate by p(z) over the product of its distances to the
        // others. The update is in place, so later roots already use the new values.
        for (int i = 0; i < n; ++i) {
            C den = 1;
            for (int j = 0; j < n; ++j) {
                if (j != i) den *= z[static_cast<size_t>(i)] - z[static_cast<size_t>(j)];
            }
            // Two equal estimates make the product 0; a tiny value replaces it to avoid dividing
            // by zero.
            if (den == C(0)) den = C(1e-300);
            const C step = value(z[static_cast<size_t>(i)]) / den;
            z[static_cast<size_t>(i)] -= step;
            change = std::fmax(change, std::abs(step));
            size = std::fmax(size, std::abs(z[static_cast<size_t>(i)]));
        }
        // The limit grows with the largest root, because a fixed one would lie below the rounding
        // error of large roots.
        if (!(change > 1e-15 * (1 + size))) break;
    }
    double residual = 0;
    // value() evaluates the monic polynomial, so the leading coefficient is multiplied back in to
    // get the error in the caller's scale.
    for (int i = 0; i < n; ++i) residual = std::fmax(residual, std::abs(value(z[static_cast<size_t>(i)])) * std::fabs(c.back()));
    const int depth = detail::mat_type(cm);
    Mat out;
    // One row per root, with the real part in the first channel and the imaginary part in the
    // second.
    out.create(n, 1, ZN_MAKETYPE(depth, 2));
    for (int i = 0; i < n; ++i) {
        uchar* q = out.data + out.step.p[0] * static_cast<size_t>(i);
        if (depth == ZN_64F) {
            reinterpret_cast<double*>(q)[0] = z[static_cast<size_t>(i)].real();
            reinterpret_cast<double*>(q)[1] = z[static_cast<size_t>(i)].imag();
        } else {
            reinterpret_cast<float*>(q)[0] = static_cast<float>(z[static_cast<size_t>(i)].real());
            reinterpret_cast<float*>(q)[1] = static_cast<float>(z[static_cast<size_t>(i)].imag());
        }
    }
    detail::write_output(out, roots);
    return residual;
}

}  // namespace zenv
