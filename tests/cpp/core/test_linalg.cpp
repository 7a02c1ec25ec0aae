// The library's linear-algebra services for its own callers: the inverse by
// decomposition method, the equation solver and the general product, with
// both builds of the product kernel.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zenv/core/defs.h"
#include "zenv/core/exceptions.h"
#include "zenv/core/mat.h"
#include "core/linalg/gemm_kernel.h"
#include "core/linalg/kmeans_kernel.h"
#include "core/linalg/linalg.h"

#include "expect.h"

namespace {

using zenv::Mat;
using zenv::detail::gemm_matrix;
using zenv::detail::invert_matrix;
using zenv::detail::solve_matrix;
using zn_test::expect;

// Builds a matrix from values listed row by row. A type other than ZN_64FC1 is written as float,
// so callers pass one of the two single-channel float types. A list shorter than rows * cols
// leaves the remaining elements unset, and a longer one would write past the last row.
Mat make(int rows, int cols, int type, std::initializer_list<double> values) {
    Mat m;
    m.create(rows, cols, type);
    int i = 0;
    for (double v : values) {
        // Rows are found through the byte stride, not by assuming packed storage. With 3 columns,
        // i = 4 lands in row 4 / 3 = 1, column 4 % 3 = 1.
        uchar* row = m.data + m.step.p[0] * static_cast<size_t>(i / cols);
        if (type == ZN_64FC1) {
            reinterpret_cast<double*>(row)[i % cols] = v;
        } else {
            reinterpret_cast<float*>(row)[i % cols] = static_cast<float>(v);
        }
        ++i;
    }
    return m;
}

// Reads one element widened to double, which is exact for both supported types. The indices are
// not checked.
double at(const Mat& m, int r, int c) {
    const uchar* row = m.data + m.step.p[0] * static_cast<size_t>(r);
    // The low 12 bits of flags carry depth and channel count together; the higher bits must be
    // masked off before comparing with a type code.
    if ((m.flags & 0xFFF) == ZN_64FC1) return reinterpret_cast<const double*>(row)[c];
    return reinterpret_cast<const float*>(row)[c];
}

// Shape and type are compared first, since at() would otherwise read outside the matrix or take
// the bytes for the wrong type. A tolerance of 0 asks for exact equality.
bool near(const Mat& m, int rows, int cols, int type, std::initializer_list<double> values, double tol) {
    if (m.rows != rows || m.cols != cols || (m.flags & 0xFFF) != type) return false;
    int i = 0;
    for (double v : values) {
        if (std::fabs(at(m, i / cols, i % cols) - v) > tol) return false;
        ++i;
    }
    return true;
}

// A matrix without elements passes too, because the loops do not run; checks that care about the
// shape test rows and cols beside it.
bool all_zero(const Mat& m) {
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            if (at(m, r, c) != 0.0) return false;
    return true;
}

// Turns a call into the code of the library exception it raises, or 0 when it returns normally.
// Exceptions of other families pass through and end the test.
template <class F>
int error_code(F f) {
    try {
        f();
    } catch (const zenv::exceptions::Exception& e) {
        return e.err_code();
    }
    return 0;
}

void test_invert() {
    for (int type : {ZN_32FC1, ZN_64FC1}) {
        // The determinant is 4 * 6 - 7 * 2 = 10, so the exact inverse is {6, -7, -2, 4} / 10, the
        // values expected from each method below.
        const Mat a = make(2, 2, type, {4, 7, 2, 6});
        // Plain Cholesky is missing here because this matrix is not symmetric. Combined with
        // kDecompNormal it applies, since the product of the transpose with the matrix is
        // symmetric and positive definite.
        const std::vector<int> methods = {zenv::kDecompLU, zenv::kDecompQR, zenv::kDecompNormal,
                                          zenv::kDecompNormal + zenv::kDecompCholeshy};
        for (int method : methods) {
            Mat inv;
            const double r = invert_matrix(a, inv, method);
            expect(r == 1.0, "invert returns 1 by method " + std::to_string(method));
            expect(near(inv, 2, 2, type, {0.6, -0.7, -0.2, 0.4}, 1e-5), "inverse by method " + std::to_string(method));
        }
        Mat inv;
        const double r = invert_matrix(a, inv, zenv::kDecompSVD);
        expect(near(inv, 2, 2, type, {0.6, -0.7, -0.2, 0.4}, 1e-5), "inverse by SVD");
        // The transpose times the matrix is {20, 40, 40, 85}, with eigenvalues near 104.04 and
        // 0.961. The singular values are their roots, so the ratio is the root of 0.961 / 104.04,
        // about 0.096.
        expect(r > 0.09 && r < 0.1, "SVD inverse returns w_min / w_max");

        // Symmetric with determinant 4 * 3 - 2 * 2 = 8, so the inverse is {3, -2, -2, 4} / 8.
        const Mat spd = make(2, 2, type, {4, 2, 2, 3});
        expect(invert_matrix(spd, inv, zenv::kDecompCholeshy) == 1.0 &&
                   near(inv, 2, 2, type, {0.375, -0.25, -0.25, 0.5}, 1e-6),
               "Cholesky inverse of a positive definite matrix");
        expect(invert_matrix(spd, inv, zenv::kDecompEIG) > 0.0 &&
                   near(inv, 2, 2, type, {0.375, -0.25, -0.25, 0.5}, 1e-6),
               "EIG inverse of a symmetric matrix");
        // The matrix is invertible, but its eigenvalues are 3 and -1. The second Cholesky pivot
        // would be 1 - 2 * 2 = -3, which has no real root, so the method has to report failure.
        expect(invert_matrix(make(2, 2, type, {1, 2, 2, 1}), inv, zenv::kDecompCholeshy) == 0.0 && all_zero(inv),
               "Cholesky of an indefinite matrix reports failure");

        // Singular and non-square sources: zero results of the transposed shape.
        const Mat singular = make(2, 2, type, {1, 2, 2, 4});
        for (int method : {zenv::kDecompLU, zenv::kDecompCholeshy, zenv::kDecompQR, zenv::kDecompNormal}) {
            // The destination starts with another shape and a non-zero value, so stale contents
            // cannot pass for the expected zeros.
            inv = make(1, 1, type, {5});
            expect(invert_matrix(singular, inv, method) == 0.0 && inv.rows == 2 && inv.cols == 2 && all_zero(inv),
                   "singular source by method " + std::to_string(method) + " gives 0 and zeros");
        }
        // The matrix is v times its transpose for v = (1, 2) with squared length 5, so its
        // pseudo-inverse is the matrix divided by 25: 1 / 25 = 0.04. Rounding may leave a tiny
        // ratio instead of exactly 0, hence the bound.
        expect(invert_matrix(singular, inv, zenv::kDecompSVD) < 1e-6 &&
                   near(inv, 2, 2, type, {0.04, 0.08, 0.08, 0.16}, 1e-6),
               "SVD of a singular source gives the pseudo-inverse and a ratio near 0");
        // The squared length is 1 + 4 + 4 = 9, so the pseudo-inverse is the transposed column
        // divided by 9, of shape 1 x 3.
        const Mat column = make(3, 1, type, {1, 2, 2});
        for (int method : {zenv::kDecompSVD, zenv::kDecompQR, zenv::kDecompNormal}) {
            expect(invert_matrix(column, inv, method) != 0.0 &&
                       near(inv, 1, 3, type, {1.0 / 9, 2.0 / 9, 2.0 / 9}, 1e-6),
                   "pseudo-inverse of a column by method " + std::to_string(method));
        }
        // These methods need a square source. A wrong shape is reported by a 0 result with zeros
        // of the transposed shape, not by an exception.
        for (int method : {zenv::kDecompLU, zenv::kDecompCholeshy, zenv::kDecompEIG}) {
            expect(invert_matrix(column, inv, method) == 0.0 && inv.rows == 1 && inv.cols == 3 && all_zero(inv),
                   "column by method " + std::to_string(method) + " reports failure");
        }
        // The destination may be the source.
        Mat same = make(2, 2, type, {4, 7, 2, 6});
        // The result may not overwrite elements that the decomposition still has to read.
        invert_matrix(same, same, zenv::kDecompLU);
        expect(near(same, 2, 2, type, {0.6, -0.7, -0.2, 0.4}, 1e-5), "in-place inverse");
    }
    Mat out;
    expect(error_code([&] { invert_matrix(make(2, 2, ZN_64FC1, {1, 0, 0, 1}), out, 99); }) == -20003,
           "unknown method raises ArgumentsError");
    expect(error_code([&] { invert_matrix(Mat(), out, zenv::kDecompLU); }) == -20003, "empty source raises");
    Mat ints;
    ints.create(2, 2, ZN_32SC1);
    expect(error_code([&] { invert_matrix(ints, out, zenv::kDecompLU); }) == -20003, "integer source raises");
    Mat two_channels;
    two_channels.create(2, 2, ZN_64FC2);
    // The depth is a supported one here, so the refusal must come from the channel count.
    expect(error_code([&] { invert_matrix(two_channels, out, zenv::kDecompLU); }) == -20003,
           "two-channel source raises");
}

void test_solve() {
    // A line fitted to the points (0, 6), (1, 0) and (2, 0). The normal equations are 3p + 3q = 6
    // and 3p + 5q = 0, which give p = 5 and q = -3.
    const Mat a = make(3, 2, ZN_64FC1, {1, 0, 1, 1, 1, 2});
    const Mat b = make(3, 1, ZN_64FC1, {6, 0, 0});
    Mat x;
    for (int method : {zenv::kDecompSVD, zenv::kDecompQR, zenv::kDecompNormal}) {
        expect(solve_matrix(a, b, x, method) && near(x, 2, 1, ZN_64FC1, {5, -3}, 1e-9),
               "least squares by method " + std::to_string(method));
    }
    // x still holds 5 and -3 from the loop above, so the failing call itself must write the zeros.
    expect(!solve_matrix(a, b, x, zenv::kDecompLU) && x.rows == 2 && x.cols == 1 && all_zero(x),
           "LU of an over-determined system reports failure");
    const Mat singular = make(2, 2, ZN_32FC1, {1, 2, 2, 4});
    // The second row is twice the first, but the right side is not, so no solution exists. The
    // destination was 64-bit before and must take the type of the sources even on failure.
    expect(!solve_matrix(singular, make(2, 1, ZN_32FC1, {1, 1}), x, zenv::kDecompLU) && all_zero(x) &&
               (x.flags & 0xFFF) == ZN_32FC1,
           "singular system gives false and zeros");
    // Mismatched operands raise an exception; the false result is kept for systems that cannot be
    // solved.
    expect(error_code([&] { solve_matrix(a, make(2, 1, ZN_64FC1, {1, 1}), x, zenv::kDecompLU); }) == -20003,
           "row count mismatch raises");
    expect(error_code([&] { solve_matrix(a, make(3, 1, ZN_32FC1, {1, 1, 1}), x, zenv::kDecompSVD); }) == -20003,
           "type mismatch raises");
}

// Checks d = alpha * a * b + beta * c. The operands are small integers, which both float types
// hold exactly, so the comparisons use a tolerance of 0.
void test_gemm() {
    for (int type : {ZN_32FC1, ZN_64FC1}) {
        const Mat a = make(2, 3, type, {1, 2, 3, 4, 5, 6});
        const Mat b = make(3, 2, type, {1, 0, 0, 1, 1, 1});
        const Mat c = make(2, 2, type, {1, 2, 3, 4});
        Mat d;
        gemm_matrix(a, b, 1.0, Mat(), 0.0, d, 0);
        // First element: (1, 2, 3) times the column (1, 0, 1) is 4.
        expect(near(d, 2, 2, type, {4, 5, 10, 11}, 0), "plain product");
        gemm_matrix(a, b, 2.0, c, -1.0, d, 0);
        // Each element is twice the plain product minus c: 2 * 4 - 1 = 7 and 2 * 11 - 4 = 18.
        expect(near(d, 2, 2, type, {7, 8, 17, 18}, 0), "alpha and beta");
        gemm_matrix(a, b, 1.0, c, 1.0, d, zenv::kGemm3T);
        // The transposed c is {1, 3, 2, 4}, so the top right element is 5 + 3 = 8 instead of 5 + 2
        // = 7.
        expect(near(d, 2, 2, type, {5, 8, 12, 15}, 0), "transposed third operand");
        gemm_matrix(a, a, 1.0, Mat(), 0.0, d, zenv::kGemm2T);
        expect(near(d, 2, 2, type, {14, 32, 32, 77}, 0), "second factor transposed");
        gemm_matrix(a, a, 1.0, Mat(), 0.0, d, zenv::kGemm1T);
        expect(near(d, 3, 3, type, {17, 22, 27, 22, 29, 36, 27, 36, 45}, 0), "first factor transposed");
        gemm_matrix(b, a, 1.0, Mat(), 0.0, d, zenv::kGemm1T | zenv::kGemm2T);
        // Transposing both factors in swapped order yields the transpose of the plain product, {4,
        // 10, 5, 11}.
        expect(near(d, 2, 2, type, {4, 10, 5, 11}, 0), "both factors transposed");
        // With beta 0 neither the misfitting 5 x 5 shape nor the unset elements of the third
        // operand may matter.
        gemm_matrix(a, b, 1.0, make(5, 5, type, {}), 0.0, d, 0);
        expect(near(d, 2, 2, type, {4, 5, 10, 11}, 0), "third operand ignored when beta is 0");
        Mat same = make(2, 2, type, {1, 2, 3, 4});
        gemm_matrix(same, same, 1.0, same, 1.0, same, 0);
        // The square is {7, 10, 15, 22}, and adding the matrix itself gives {8, 12, 18, 26}.
        // Writing an element before the operands are fully read would spoil later sums.
        expect(near(same, 2, 2, type, {8, 12, 18, 26}, 0), "destination aliasing every operand");
        expect(error_code([&] { gemm_matrix(a, a, 1.0, Mat(), 0.0, d, 0); }) == -20003, "inner sizes differ");
        expect(error_code([&] { gemm_matrix(a, b, 1.0, a, 1.0, d, 0); }) == -20003, "third operand shape");
    }
    expect(error_code([&] {
               Mat d;
               gemm_matrix(make(1, 1, ZN_32FC1, {1}), make(1, 1, ZN_64FC1, {1}), 1.0, Mat(), 0.0, d, 0);
           }) == -20003,
           "factors of two types raise");
}

// The two builds of the kernel agree to rounding on a product large enough to
// take Eigen's blocked path.
void test_kernel_builds() {
    const int n = 97;
    std::vector<double> a(n * n), b(n * n), d1(n * n), d2(n * n);
    for (int i = 0; i < n * n; ++i) {
        a[i] = std::sin(i * 0.37);
        b[i] = std::cos(i * 0.11);
    }
    zenv::detail::GemmJob<double> job{};
    // The steps count elements, not bytes. The flag at the end of each operand marks it as
    // transposed, which is set for b alone.
    job.a = {a.data(), n, n, n, false};
    job.b = {b.data(), n, n, n, true};
    // The third operand may be null because job{} leaves beta at zero.
    job.c = {nullptr, 0, 0, 0, false};
    job.alpha = 1.5;
    job.d = d1.data();
    job.d_step = n;
    zenv::detail::gemm_base::run(job);
    // The AVX2 build may run only where the processor has those instructions. The job is reused
    // with another destination, so both builds see identical input.
    if (__builtin_cpu_supports("avx2")) {
        job.d = d2.data();
        zenv::detail::gemm_avx2::run(job);
        double worst = 0;
        for (int i = 0; i < n * n; ++i) worst = std::fmax(worst, std::fabs(d1[i] - d2[i]));
        expect(worst < 1e-12, "the AVX2 build agrees with the baseline build");
    }
    double ref = 0;
    // Element (5, 7) of the product, computed directly. As b is transposed, row 5 of a meets row 7
    // of b instead of a column of b.
    for (int k = 0; k < n; ++k) ref += a[5 * n + k] * b[7 * n + k];
    expect(std::fabs(d1[5 * n + 7] - 1.5 * ref) < 1e-12, "baseline kernel element");
}

// The k-means assignment kernel: both builds give the same labels and the
// same distance bits, for centre counts around the vector widths, with ties
// going to the first centre.
void test_kmeans_kernel_builds() {
    // Eight floats fill an AVX2 register, so the counts include some below, equal to and just
    // above a multiple of 8, to reach both full vectors and remainders.
    for (int k : {1, 3, 4, 7, 8, 16, 17, 40}) {
        const int n = 257, d = 5;
        std::vector<float> x(static_cast<size_t>(n) * d), ct(static_cast<size_t>(d) * k), dp(k), d1(n), d2(n);
        std::vector<int> l1(n), l2(n);
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(i * 0.731) * 4);
        // Points are stored one after another, but centres by coordinate: coordinate j of centre c
        // is at j * k + c.
        for (size_t i = 0; i < ct.size(); ++i) ct[i] = static_cast<float>(std::cos(i * 1.37) * 4);
        if (k > 1) {
            // The last centre becomes a copy of the first, so the two tie for each point and the
            // label k - 1 may not appear.
            for (int j = 0; j < d; ++j) ct[static_cast<size_t>(j) * k + k - 1] = ct[static_cast<size_t>(j) * k];
        }
        zenv::detail::kmeans_base::nearest_rows(x.data(), n, d, ct.data(), k, dp.data(), l1.data(), d1.data());
        bool right = true;
        for (int i = 0; i < n; ++i) {
            int best = 0;
            float least = 0;
            for (int c = 0; c < k; ++c) {
                float s = 0;
                for (int j = 0; j < d; ++j) {
                    const float t = x[static_cast<size_t>(i) * d + j] - ct[static_cast<size_t>(j) * k + c];
                    // The sum is kept in float and in coordinate order, as the exact comparison
                    // with the kernel's distance below depends on the rounding of each addition.
                    s += t * t;
                }
                // The strict comparison keeps the earlier centre on a tie.
                if (c == 0 || s < least) least = s, best = c;
            }
            right = right && l1[i] == best && d1[i] == least;
        }
        expect(right, "baseline k-means kernel: nearest centres, k = " + std::to_string(k));
        if (__builtin_cpu_supports("avx2")) {
            zenv::detail::kmeans_avx2::nearest_rows(x.data(), n, d, ct.data(), k, dp.data(), l2.data(), d2.data());
            // Comparing the memory asks for equal bits, which is stricter than the rounding
            // tolerance allowed for the product kernels.
            expect(l1 == l2 && std::memcmp(d1.data(), d2.data(), sizeof(float) * n) == 0,
                   "the AVX2 k-means kernel agrees bit for bit, k = " + std::to_string(k));
        }
    }
}

}  // namespace

int main() {
    test_invert();
    test_solve();
    test_gemm();
    test_kernel_builds();
    test_kmeans_kernel_builds();
    return zn_test::report();
}
