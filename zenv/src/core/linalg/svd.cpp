// The singular value decomposition and its back substitution.

#include <Eigen/SVD>

#include <algorithm>
#include <limits>

#include "core/linalg/eigen_mat.h"
#include "core/system/raise.h"
#include "zenv/core/svd.h"

namespace zenv {

namespace {

// Computes singular value decompositions and uses them to solve linear systems. The compute
// overloads and the call operator all go through decompose, which picks an Eigen algorithm, fixes
// the signs and writes the results in the source's type. back_subst takes such factors, either the
// object's own or ones passed in, and multiplies a right-hand side by the pseudo-inverse they
// describe.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Decomposes src into w (descending, k x 1), u and vt (unless no_uv; full
// with full_uv), with deterministic signs.
void decompose(const Mat& src, Mat& w, Mat* u, Mat* vt, int flags, const char* func) {
    const detail::RowMatrixXd a = detail::to_eigen(src, func, "The source");
    // Read before any output is written, so the type is still right if an output is the same
    // matrix as src.
    const int type = detail::mat_type(src);
    // Both pointers must be given for the factors to be computed. Without them, or with kNoUV,
    // outputs that do exist are released below, so no factors of an earlier call stay behind.
    const bool want_uv = !(flags & SVD::kNoUV) && u && vt;
    const bool full = (flags & SVD::kFullUV) != 0;
    unsigned opts = 0;
    if (want_uv) opts = full ? (Eigen::ComputeFullU | Eigen::ComputeFullV) : (Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXd s;
    Eigen::MatrixXd U, V;
    if (std::min(a.rows(), a.cols()) > 16) {
        Eigen::BDCSVD<Eigen::MatrixXd> svd(a, opts);
        s = svd.singularValues();
        if (want_uv) U = svd.matrixU(), V = svd.matrixV();
    } else {
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, opts);
        s = svd.singularValues();
        if (want_uv) U = svd.matrixU(), V = svd.matrixV();
    }
    detail::from_eigen(s, w, type);
    if (!want_uv) {
        if (u) u->release();
        if (vt) vt->release();
        return;
    }
    // Each column of V (row of vt) gets its largest component positive; the
    // column of U paired with it follows. Null-space columns of a full U
    // beyond V's count are fixed on their own.
    for (Eigen::Index j = 0; j < V.cols(); ++j) {
        Eigen::Index k = 0;
        for (Eigen::Index i = 1; i < V.rows(); ++i) {
            if (std::abs(V(i, j)) > std::abs(V(k, j))) k = i;
        }
        // Negating both columns of a pair leaves the product U * S * VT unchanged. A full V can
        // have more columns than U: for a 2 x 5 source U has 2 and V has 5, so columns 2 to 4 have
        // no partner to flip.
        if (V(k, j) < 0) {
            V.col(j) = -V.col(j);
            if (j < U.cols()) U.col(j) = -U.col(j);
        }
    }
    // This loop runs only when U has more columns than V, as with a full decomposition of a 5 x 2
    // source, where it handles columns 2 to 4.
    for (Eigen::Index j = V.cols(); j < U.cols(); ++j) {
        Eigen::Index k = 0;
        for (Eigen::Index i = 1; i < U.rows(); ++i) {
            if (std::abs(U(i, j)) > std::abs(U(k, j))) k = i;
        }
        if (U(k, j) < 0) U.col(j) = -U.col(j);
    }
    detail::from_eigen(U, *u, type);
    detail::from_eigen(V.transpose(), *vt, type);
}

}  // namespace

SVD& SVD::operator()(const Mat& src, Flags flags) {
    decompose(src, w, &u, &vt, flags, "SVD");
    return *this;
}

void SVD::compute(const Mat& src, Mat& w, Mat& u, Mat& vt, Flags flags) {
    decompose(src, w, &u, &vt, flags, "compute");
}

void SVD::compute(const Mat& src, Mat& w, Flags flags) { decompose(src, w, nullptr, nullptr, flags, "compute"); }

void SVD::back_subst(const Mat& w, const Mat& u, const Mat& vt, const Mat& rhs, Mat& dst) {
    const char* func = "back_subst";
    const detail::RowMatrixXd W = detail::to_eigen(w, func, "The singular values");
    const detail::RowMatrixXd U = detail::to_eigen(u, func, "The left factor");
    const detail::RowMatrixXd VT = detail::to_eigen(vt, func, "The right factor");
    const int type = detail::mat_type(u);
    if (detail::mat_type(w) != type || detail::mat_type(vt) != type) {
        bad_argument("The factors must have one type", func, __LINE__);
    }
    if (W.rows() != 1 && W.cols() != 1) bad_argument("The singular values must be a row or a column", func, __LINE__);
    const Eigen::Index k = W.size();
    // Larger factors are fine, because only the first k columns of U and the first k rows of VT
    // are used; full factors therefore work as well as thin ones.
    if (U.cols() < k || VT.rows() < k) bad_argument("The factors are too small for the singular values", func, __LINE__);
    const Eigen::Index m = U.rows(), n = VT.cols();
    detail::RowMatrixXd B;
    // With an empty right-hand side the identity takes its place, and dst receives the n x m
    // pseudo-inverse itself.
    if (detail::mat_is_empty(rhs)) {
        B = detail::RowMatrixXd::Identity(m, m);
    } else {
        B = detail::to_eigen(rhs, func, "The right-hand side");
        if (detail::mat_type(rhs) != type) bad_argument("The right-hand side must have the factors' type", func, __LINE__);
        if (B.rows() != m) bad_argument("The right-hand side must have as many rows as the left factor", func, __LINE__);
    }
    // The values come from the caller and need not be sorted or positive, so the largest magnitude
    // is searched for instead of taking the first entry.
    const double wmax = W.size() ? W.cwiseAbs().maxCoeff() : 0.0;
    const double tol = wmax * static_cast<double>(std::max(m, n)) * std::numeric_limits<double>::epsilon();
    Eigen::VectorXd winv(k);
    for (Eigen::Index i = 0; i < k; ++i) {
        // W is a single row or a single column, so its elements lie one after another and a flat
        // index reaches them in both layouts.
        const double s = W.data()[i];
        winv(i) = std::abs(s) > tol && s != 0.0 ? 1.0 / s : 0.0;
    }
    // The brackets apply the factors from the right, so the intermediate results have only k rows
    // and no n x m matrix is formed.
    const detail::RowMatrixXd X =
        VT.topRows(k).transpose() * (winv.asDiagonal() * (U.leftCols(k).transpose() * B));
    detail::from_eigen(X, dst, type);
}

void SVD::back_subst(const Mat& rhs, Mat& dst) const { back_subst(w, u, vt, rhs, dst); }

void svd_decomp(const Mat& src, Mat& w, Mat& u, Mat& vt, SVD::Flags flags) { SVD::compute(src, w, u, vt, flags); }

void svd_back_subst(const Mat& w, const Mat& u, const Mat& vt, const Mat& rhs, Mat& dst) {
    SVD::back_subst(w, u, vt, rhs, dst);
}

}  // namespace zenv
