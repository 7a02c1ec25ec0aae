// Transposed products and the matrix utilities: symmetric completion,
// identity, determinant and trace.

#include <Eigen/LU>

#include <cstring>
#include <string>

#include "core/linalg/eigen_mat.h"
#include "core/linalg/elements.h"
#include "core/system/raise.h"
#include "zenv/core/linalg.h"

namespace zenv {

namespace {

// Computes scaled products of a matrix with its own transpose, and offers small operations on
// square or diagonal structure. The product and the determinant go through double-precision Eigen
// copies and so work on single matrices of real numbers, while the other functions walk the
// elements in place by byte address and handle several channels. Those in-place functions take the
// row step into account, so rows need not be contiguous.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Gives a writable pointer even from a const Mat, and addresses two dimensions only. The caller
// keeps r and c in range, as nothing is checked here.
uchar* element(const Mat& m, int r, int c) {
    return m.data + m.step.p[0] * static_cast<size_t>(r) + ZN_ELEM_SIZE(m.flags) * static_cast<size_t>(c);
}

}  // namespace

void mul_transposed(const Mat& src, Mat& dst, bool a_ta, const Mat& delta, double scale, int dtype) {
    const char* func = "mul_transposed";
    detail::RowMatrixXd a = detail::to_eigen(src, func, "The source");
    // A negative dtype asks for the type of the source.
    if (dtype < 0) dtype = detail::mat_type(src);
    if (dtype != ZN_32FC1 && dtype != ZN_64FC1) bad_argument("The result type must be 32F or 64F", func, __LINE__);
    if (!detail::mat_is_empty(delta)) {
        const detail::RowMatrixXd d = detail::to_eigen(delta, func, "The delta matrix");
        // The shapes are tried from the most specific to the single element: a full matrix is
        // subtracted element by element, one row from every row, one column from every column. For
        // a 3 x 2 source the delta can be 3 x 2, 1 x 2, 3 x 1 or 1 x 1.
        if (d.rows() == a.rows() && d.cols() == a.cols()) {
            a -= d;
        } else if (d.rows() == 1 && d.cols() == a.cols()) {
            a.rowwise() -= d.row(0);
        } else if (d.cols() == 1 && d.rows() == a.rows()) {
            a.colwise() -= d.col(0);
        } else if (d.rows() == 1 && d.cols() == 1) {
            a.array() -= d(0, 0);
        } else {
            bad_argument("The delta matrix must have the source's shape, one row, one column or one element", func,
                         __LINE__);
        }
    }
    detail::RowMatrixXd r;
    // For a 3 x 2 source the first form gives a 2 x 2 result, the second a 3 x 3 one.
    if (a_ta) {
        r.noalias() = a.transpose() * a;
    } else {
        r.noalias() = a * a.transpose();
    }
    r *= scale;
    detail::from_eigen(r, dst, dtype);
}

void complete_symm(Mat& m, bool lower_to_upper) {
    const char* func = "complete_symm";
    if (m.dims == 0) return;
    if (m.dims != 2 || m.rows != m.cols) bad_argument("The matrix must be square", func, __LINE__);
    const size_t esz = ZN_ELEM_SIZE(m.flags);
    for (int i = 0; i < m.rows; ++i) {
        // Visits only the pairs above the diagonal, so each is copied once and the diagonal stays
        // as it is. With lower_to_upper, element (0, 2) is taken from (2, 0). Copying bytes makes
        // this work for any element type.
        for (int j = i + 1; j < m.cols; ++j) {
            if (lower_to_upper) {
                std::memcpy(element(m, i, j), element(m, j, i), esz);
            } else {
                std::memcpy(element(m, j, i), element(m, i, j), esz);
            }
        }
    }
}

void set_identity(Mat& mtx, const Scalar& s) {
    const char* func = "set_identity";
    if (mtx.dims == 0) return;
    if (mtx.dims != 2) bad_argument("The matrix must have two dimensions", func, __LINE__);
    const int depth = detail::depth_of(mtx), cn = detail::channels_of(mtx);
    if (depth == ZN_16F) bad_argument("The matrix must not have 16F depth", func, __LINE__);
    // A Scalar has four values, one for each channel.
    if (cn > 4) bad_argument("The matrix must have at most 4 channels", func, __LINE__);
    // no element to write: a matrix of 2^31 rows and no column is not walked row by row
    if (mtx.rows == 0 || mtx.cols == 0) return;
    const size_t esz1 = ZN_ELEM_SIZE1(depth);
    for (int r = 0; r < mtx.rows; ++r) {
        // Clears one row at a time, so bytes between the end of a row and the next step are not
        // touched.
        std::memset(element(mtx, r, 0), 0, esz1 * static_cast<size_t>(cn) * static_cast<size_t>(mtx.cols));
        // In a tall matrix the rows past the last column have no diagonal element and stay zero: a
        // 3 x 2 matrix gets s at (0, 0) and (1, 1) only.
        if (r < mtx.cols) {
            uchar* p = element(mtx, r, r);
            for (int c = 0; c < cn; ++c) detail::store_element(p + esz1 * static_cast<size_t>(c), depth, s.val[c]);
        }
    }
}

double determinant(const Mat& mtx) {
    const char* func = "determinant";
    const detail::RowMatrixXd a = detail::to_eigen(mtx, func, "The matrix");
    if (a.rows() != a.cols()) bad_argument("The matrix must be square", func, __LINE__);
    // The determinant is the product of the pivots with the sign of the row and column exchanges;
    // full pivoting costs more than partial pivoting but is more accurate.
    return Eigen::FullPivLU<detail::RowMatrixXd>(a).determinant();
}

Scalar trace(const Mat& mtx) {
    const char* func = "trace";
    Scalar s(0, 0, 0, 0);
    // An empty matrix gives zeros and raises nothing.
    if (detail::mat_is_empty(mtx)) return s;
    if (mtx.dims != 2) bad_argument("The matrix must have two dimensions", func, __LINE__);
    const int depth = detail::depth_of(mtx), cn = detail::channels_of(mtx);
    if (depth == ZN_16F) bad_argument("The matrix must not have 16F depth", func, __LINE__);
    if (cn > 4) bad_argument("The matrix must have at most 4 channels", func, __LINE__);
    const size_t esz1 = ZN_ELEM_SIZE1(depth);
    // The matrix need not be square: a 2 x 5 one sums two elements. Channels are summed
    // separately, and the unused entries of s stay 0.
    const int n = mtx.rows < mtx.cols ? mtx.rows : mtx.cols;
    for (int i = 0; i < n; ++i) {
        const uchar* p = element(mtx, i, i);
        for (int c = 0; c < cn; ++c) s.val[c] += detail::read_element(p + esz1 * static_cast<size_t>(c), depth);
    }
    return s;
}

}  // namespace zenv
