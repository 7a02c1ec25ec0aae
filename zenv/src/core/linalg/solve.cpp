// Inversion and linear equation solving by decomposition method.

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <algorithm>
#include <complex>
#include <vector>
#include <cfloat>
#include <limits>

#include "core/linalg/eigen_mat.h"
#include "core/linalg/linalg.h"
#include "core/system/raise.h"
#include "zenv/core/linalg.h"

namespace zenv {
namespace detail {

namespace {

// Inverts matrices, solves linear systems and finds eigenvalues, with the numerical work done by
// Eigen in double precision. Inversion and solving share one path: the public function forwards to
// its counterpart in detail, which checks the arguments and lets solve_by pick the solver,
// inversion being a solve against the identity. A solver that finds no solution returns false, and
// the caller then writes a zero matrix of the result's shape. The two eigenvalue functions stand
// apart from that path; they put the eigenvalues in descending order and give the eigenvectors as
// rows with a fixed sign or phase.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_method(const char* func, int line) {
    throw_library_error<exceptions::ArgumentsError>("Unsupported decomposition method", func, kFile, line);
}

// Matches whole values, not single bits, so kDecompNormal passes alone or joined with
// kDecompCholeshy. solve_by depends on this check, because its default branch hands whatever it
// does not recognise to solve_square, which would run LU.
bool known_method(int method) {
    switch (method) {
        case kDecompLU:
        case kDecompSVD:
        case kDecompEIG:
        case kDecompCholeshy:
        case kDecompQR:
        case kDecompNormal:
        case kDecompNormal | kDecompCholeshy:
            return true;
        default:
            return false;
    }
}

// Relative cut-off below which singular values (eigenvalue magnitudes) count
// as zero.
double cut_off(double largest, Eigen::Index rows, Eigen::Index cols) {
    // For a 3 x 3 matrix whose largest value is 2 the limit is 2 * 3 * 2.2e-16, about 1.3e-15. A
    // zero matrix gets the limit 0.
    return largest * static_cast<double>(std::max(rows, cols)) * std::numeric_limits<double>::epsilon();
}

// Solves a x = b for square a by LU or Cholesky; false when a is singular.
bool solve_square(const RowMatrixXd& a, const RowMatrixXd& b, int base, RowMatrixXd& x) {
    if (base == kDecompCholeshy) {
        // LLT reads only the lower triangle and fails when the matrix is not positive definite, so
        // an invertible but indefinite matrix also ends in false here.
        Eigen::LLT<RowMatrixXd> llt(a);
        if (llt.info() != Eigen::Success) return false;
        x = llt.solve(b);
        return true;
    }
    // Full pivoting reveals the rank, which isInvertible relies on; solving without that test
    // would divide by pivots that are zero or close to it.
    Eigen::FullPivLU<RowMatrixXd> lu(a);
    if (!lu.isInvertible()) return false;
    x = lu.solve(b);
    return true;
}

// x = pinv(a) b through the singular values of a; returns w_min / w_max.
double solve_svd(const RowMatrixXd& a, const RowMatrixXd& b, RowMatrixXd& x) {
    const unsigned opts = Eigen::ComputeThinU | Eigen::ComputeThinV;
    Eigen::MatrixXd u, v;
    Eigen::VectorXd w;
    // Divide and conquer pays off on larger matrices, while Jacobi suits small ones. Both branches
    // leave thin factors in u, v and w, so the code after them is shared.
    if (std::min(a.rows(), a.cols()) > 16) {
        Eigen::BDCSVD<Eigen::MatrixXd> svd(a, opts);
        u = svd.matrixU(), v = svd.matrixV(), w = svd.singularValues();
    } else {
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, opts);
        u = svd.matrixU(), v = svd.matrixV(), w = svd.singularValues();
    }
    const double wmax = w.size() ? w(0) : 0.0;
    const double tol = cut_off(wmax, a.rows(), a.cols());
    Eigen::VectorXd winv(w.size());
    // Directions at or below the limit get weight 0 instead of a huge reciprocal, which is what
    // makes the product a pseudo-inverse. Singular values (4, 0) give the weights (0.25, 0).
    for (Eigen::Index i = 0; i < w.size(); ++i) winv(i) = w(i) > tol && w(i) > 0.0 ? 1.0 / w(i) : 0.0;
    x = v * winv.asDiagonal() * (u.transpose() * b);
    // Singular values come sorted in descending order, so the last one is the smallest. With no
    // values at all wmax is 0 and the index is not evaluated.
    return wmax > 0.0 ? w(w.size() - 1) / wmax : 0.0;
}

// x = pinv(a) b for symmetric a through its eigenvalues; returns the ratio of
// the smallest to the largest magnitude.
double solve_eig(const RowMatrixXd& a, const RowMatrixXd& b, RowMatrixXd& x) {
    // This solver reads only the lower triangle, so the upper one has no influence on the result.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(a);
    const Eigen::VectorXd& l = es.eigenvalues();
    // The extremes are taken over magnitudes because eigenvalues can be negative: -3 and 1 give
    // the ratio 1 / 3. The reciprocals below use l itself and so keep the sign.
    const Eigen::VectorXd mag = l.cwiseAbs();
    const double lmax = mag.maxCoeff(), lmin = mag.minCoeff();
    const double tol = cut_off(lmax, a.rows(), a.cols());
    Eigen::VectorXd linv(l.size());
    for (Eigen::Index i = 0; i < l.size(); ++i) linv(i) = mag(i) > tol && mag(i) > 0.0 ? 1.0 / l(i) : 0.0;
    const Eigen::MatrixXd& v = es.eigenvectors();
    x = v * linv.asDiagonal() * (v.transpose() * b);
    return lmax > 0.0 ? lmin / lmax : 0.0;
}

// The minimum-norm least-squares solution of a full-rank a; false when a is
// rank-deficient.
bool solve_qr(const RowMatrixXd& a, const RowMatrixXd& b, RowMatrixXd& x) {
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(a);
    // Full rank means the smaller of the two extents: a 5 x 2 matrix needs rank 2, and so does a 2
    // x 5 one.
    if (cod.rank() < std::min(a.rows(), a.cols())) return false;
    x = cod.solve(b);
    return true;
}

// Solves a x = b by `method`; false when the method finds no solution. The
// ratio of SVD and EIG goes to *ratio.
bool solve_by(const RowMatrixXd& a, const RowMatrixXd& b, int method, RowMatrixXd& x, double* ratio) {
    const bool square = a.rows() == a.cols();
    if (method & kDecompNormal) {
        // Multiplying by the transpose makes the system square, so a 5 x 2 matrix becomes a 2 x 2
        // system and needs no shape test. Clearing the flag leaves either Cholesky or a value that
        // solve_square treats as LU.
        const RowMatrixXd at = a.transpose();
        return solve_square(at * a, at * b, method & ~kDecompNormal, x);
    }
    switch (method) {
        case kDecompSVD: {
            const double r = solve_svd(a, b, x);
            if (ratio) *ratio = r;
            return true;
        }
        case kDecompEIG: {
            if (!square) return false;
            const double r = solve_eig(a, b, x);
            if (ratio) *ratio = r;
            return true;
        }
        case kDecompQR:
            return solve_qr(a, b, x);
        default:
            // LU and Cholesky arrive here. The shape is tested first, so a non-square matrix
            // yields false without reaching the factorisation.
            return square && solve_square(a, b, method, x);
    }
}

}  // namespace

double invert_matrix(const Mat& src, Mat& dst, int method) {
    const char* func = "invert";
    const RowMatrixXd a = to_eigen(src, func, "The source");
    if (!known_method(method)) bad_method(func, __LINE__);
    const int type = mat_type(src);
    RowMatrixXd x;
    // Only the SVD and EIG branches overwrite this, so the other methods report 1 on success.
    double ratio = 1.0;
    // The identity has as many rows as the source, so a 3 x 2 source gives a 2 x 3 result with the
    // methods that accept non-square input. The zero matrix written on failure has that same
    // shape, and the return value 0 marks the failure.
    if (!solve_by(a, RowMatrixXd::Identity(a.rows(), a.rows()), method, x, &ratio)) {
        set_zero_matrix(dst, static_cast<int>(a.cols()), static_cast<int>(a.rows()), type);
        return 0.0;
    }
    from_eigen(x, dst, type);
    return ratio;
}

bool solve_matrix(const Mat& src1, const Mat& src2, Mat& dst, int method) {
    const char* func = "solve";
    const RowMatrixXd a = to_eigen(src1, func, "The matrix of the system");
    const RowMatrixXd b = to_eigen(src2, func, "The right-hand side");
    if (!known_method(method)) bad_method(func, __LINE__);
    const int type = mat_type(src1);
    if (mat_type(src2) != type) {
        throw_library_error<exceptions::ArgumentsError>("The right-hand side must have the type of the matrix", func,
                                                        kFile, __LINE__);
    }
    if (b.rows() != a.rows()) {
        throw_library_error<exceptions::ArgumentsError>(
            "The right-hand side must have as many rows as the matrix of the system", func, kFile, __LINE__);
    }
    RowMatrixXd x;
    // The ratio is not wanted here, hence the null pointer, which solve_by tests before writing.
    // The solution has one row per column of a and one column per right-hand side.
    if (!solve_by(a, b, method, x, nullptr)) {
        set_zero_matrix(dst, static_cast<int>(a.cols()), static_cast<int>(b.cols()), type);
        return false;
    }
    from_eigen(x, dst, type);
    return true;
}

}  // namespace detail

double invert(const Mat& src, Mat& dst, DecompTypes flags) { return detail::invert_matrix(src, dst, flags); }

bool solve(const Mat& src1, const Mat& src2, Mat& dst, DecompTypes flags) {
    return detail::solve_matrix(src1, src2, dst, flags);
}

namespace {

// Turns v so that its component of largest modulus (the first of equals) is
// real and positive.
template <class V>
void normalise_sign(V&& v) {
    // Eigenvectors are defined only up to a factor, so fixing one component makes the output
    // repeatable. The factor |pivot| / pivot has modulus 1 and keeps the length: a pivot of -0.8
    // gives -1, and a pivot of 3i gives -i, which turns 3i into 3.
    Eigen::Index k = 0;
    for (Eigen::Index i = 1; i < v.size(); ++i) {
        if (std::abs(v(i)) > std::abs(v(k))) k = i;
    }
    const auto pivot = v(k);
    if (std::abs(pivot) == 0) return;
    v *= std::abs(pivot) / pivot;
}

const char* square_text = "The matrix must be square";

}  // namespace

bool eigen(const Mat& src, Mat& eigenvalues, OutputArray eigenvectors) {
    const char* func = "eigen";
    const detail::RowMatrixXd a = detail::to_eigen(src, func, "The matrix");
    if (a.rows() != a.cols()) {
        detail::throw_library_error<exceptions::ArgumentsError>(square_text, func, ZN_SOURCE_FILE, __LINE__);
    }
    const int type = detail::mat_type(src);
    const bool want_vectors = eigenvectors.needed();
    // Only the lower triangle of the matrix is read, so symmetry is a precondition that nothing
    // here verifies. Vectors are computed only on request.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(
        a, want_vectors ? Eigen::ComputeEigenvectors : Eigen::EigenvaluesOnly);
    const Eigen::Index n = a.rows();
    // Eigen gives ascending values; the results are descending.
    detail::RowMatrixXd values(n, 1);
    for (Eigen::Index i = 0; i < n; ++i) values(i, 0) = es.eigenvalues()(n - 1 - i);
    detail::from_eigen(values, eigenvalues, type);
    if (want_vectors) {
        detail::RowMatrixXd vectors(n, n);
        for (Eigen::Index i = 0; i < n; ++i) {
            // The reversed index is the one used for the values, so row i belongs to values(i).
            // With n = 3, row 0 comes from Eigen's column 2.
            vectors.row(i) = es.eigenvectors().col(n - 1 - i).transpose();
            normalise_sign(vectors.row(i));
        }
        Mat out;
        detail::from_eigen(vectors, out, type);
        detail::write_output(out, eigenvectors);
    }
    return true;
}

void eigen_non_symmetric(const Mat& src, Mat& eigenvalues, OutputArray eigenvectors) {
    const char* func = "eigen_non_symmetric";
    const detail::RowMatrixXd a = detail::to_eigen(src, func, "The matrix");
    if (a.rows() != a.cols()) {
        detail::throw_library_error<exceptions::ArgumentsError>(square_text, func, ZN_SOURCE_FILE, __LINE__);
    }
    const bool want_vectors = eigenvectors.needed();
    Eigen::EigenSolver<Eigen::MatrixXd> es(a, want_vectors);
    if (es.info() != Eigen::Success) {
        detail::throw_library_error<exceptions::MathError>("The eigenvalue iteration did not converge", func,
                                                   ZN_SOURCE_FILE, __LINE__);
    }
    const Eigen::Index n = a.rows();
    const Eigen::VectorXcd& l = es.eigenvalues();
    // The sort works on indices rather than on the values, so that the same order can be applied
    // to the eigenvectors further down.
    std::vector<Eigen::Index> order(static_cast<size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](Eigen::Index x, Eigen::Index y) {
        // Larger real parts come first and ties go to the larger imaginary part, so 1 - 2i, 3 and
        // 1 + 2i become 3, 1 + 2i and 1 - 2i.
        if (l(x).real() != l(y).real()) return l(x).real() > l(y).real();
        return l(x).imag() > l(y).imag();
    });
    const int depth = detail::mat_type(src);
    // A real matrix can have complex eigenvalues, so each result element is a pair of real and
    // imaginary part, even when every imaginary part is 0.
    const int type2 = ZN_MAKETYPE(depth, 2);
    Mat values;
    values.create(static_cast<int>(n), 1, type2);
    for (Eigen::Index i = 0; i < n; ++i) {
        const std::complex<double> v = l(order[static_cast<size_t>(i)]);
        uchar* p = values.data + values.step.p[0] * static_cast<size_t>(i);
        if (depth == ZN_64F) {
            reinterpret_cast<double*>(p)[0] = v.real(), reinterpret_cast<double*>(p)[1] = v.imag();
        } else {
            reinterpret_cast<float*>(p)[0] = static_cast<float>(v.real());
            reinterpret_cast<float*>(p)[1] = static_cast<float>(v.imag());
        }
    }
    eigenvalues.create(static_cast<int>(n), 1, type2);
    detail::copy_elements(values, eigenvalues);
    if (want_vectors) {
        // Eigen assembles the complex vectors on each call of eigenvectors(), so they are fetched
        // once, outside the loop.
        const Eigen::MatrixXcd vec = es.eigenvectors();
        Mat out;
        out.create(static_cast<int>(n), static_cast<int>(n), type2);
        for (Eigen::Index i = 0; i < n; ++i) {
            Eigen::VectorXcd v = vec.col(order[static_cast<size_t>(i)]);
            v.normalize();
            normalise_sign(v);
            uchar* row = out.data + out.step.p[0] * static_cast<size_t>(i);
            for (Eigen::Index j = 0; j < n; ++j) {
                // The parts are interleaved: component j sits at positions 2j and 2j + 1 of its
                // row.
                if (depth == ZN_64F) {
                    reinterpret_cast<double*>(row)[2 * j] = v(j).real();
                    reinterpret_cast<double*>(row)[2 * j + 1] = v(j).imag();
                } else {
                    reinterpret_cast<float*>(row)[2 * j] = static_cast<float>(v(j).real());
                    reinterpret_cast<float*>(row)[2 * j + 1] = static_cast<float>(v(j).imag());
                }
            }
        }
        detail::write_output(out, eigenvectors);
    }
}

}  // namespace zenv
