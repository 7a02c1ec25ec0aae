// Sample statistics: the covariance matrix, the Mahalanobis distance and the
// peak signal-to-noise ratio.

#include <cmath>
#include <limits>
#include <string>

#include "core/linalg/eigen_mat.h"
#include "core/system/raise.h"
#include "zenv/core/clustering.h"

namespace zenv {

namespace {

// Converts matrices to double-precision Eigen matrices, computes statistics on them and hands back
// matrices or plain numbers. Each function checks its flags, types and shapes first and reports a
// mismatch through bad_argument, which throws, so the arithmetic after the checks can rely on
// them. The covariance routine reads or writes the mean depending on a flag; the other two
// functions only read their arguments.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

}  // namespace

void calc_covar_matrix(const Mat& samples, Mat& covar, Mat& mean, CovarFlags flags, int ctype) {
    const char* func = "calc_covar_matrix";
    const bool by_rows = (flags & kCovarRows) != 0;
    const bool by_cols = (flags & kCovarCols) != 0;
    // The comparison refuses two cases at once: neither flag given (false == false) and both given
    // (true == true).
    if (by_rows == by_cols) bad_argument("Exactly one of kCovarRows and kCovarCols must be given", func, __LINE__);
    const int depth = ctype & ZN_MAT_DEPTH_MASK;
    if ((ctype & ~ZN_MAT_DEPTH_MASK) != 0 || (depth != ZN_32F && depth != ZN_64F)) {
        bad_argument("The covariance type must be ZN_32F or ZN_64F", func, __LINE__);
    }
    if (samples.channels() != 1) bad_argument("The samples must have one channel", func, __LINE__);
    detail::RowMatrixXd a = detail::to_eigen_any(samples, func, "The samples");
    // From here on each row is one sample, so n counts samples and d counts components whichever
    // layout came in.
    if (by_cols) a.transposeInPlace();
    const Eigen::Index n = a.rows(), d = a.cols();

    Eigen::RowVectorXd mu;
    if (flags & kCovarUseAvg) {
        mu = detail::to_eigen_flat(mean, func, "The mean");
        if (mu.size() != d) bad_argument("The mean must have one value per sample component", func, __LINE__);
    } else {
        mu = a.colwise().mean();
    }
    a.rowwise() -= mu;
    // The divisor is n, not n - 1. For the one-component samples 1 and 3 the mean is 2, the
    // squared deviations sum to 2, and scaling gives 1.
    const double scale = (flags & kCovarScale) ? 1.0 / static_cast<double>(n) : 1.0;
    detail::RowMatrixXd c;
    // With n = 3 samples of d = 2 components this branch gives a 2 x 2 matrix over the components,
    // the other one a 3 x 3 matrix over the samples.
    if (flags & kCovarNormal) {
        c.noalias() = a.transpose() * a;
    } else {
        c.noalias() = a * a.transpose();
    }
    c *= scale;
    // Both products are symmetric in exact arithmetic; make them so in the
    // stored bits as well.
    c = (0.5 * (c + c.transpose())).eval();
    // A mean supplied by the caller stays untouched; a computed one goes out as 1 x d for row
    // samples and as d x 1 for column samples.
    if (!(flags & kCovarUseAvg)) {
        detail::RowMatrixXd m = mu;
        if (by_cols) m.transposeInPlace();
        detail::from_eigen(m, mean, depth);
    }
    detail::from_eigen(c, covar, depth);
}

double mahalanobis(InputArray v1, InputArray v2, InputArray icovar) {
    const char* func = "mahalanobis";
    const Mat a = v1.get_mat(), b = v2.get_mat(), ic = icovar.get_mat();
    detail::require_float_matrix(a, func, "The first vector");
    detail::require_float_matrix(b, func, "The second vector");
    detail::require_float_matrix(ic, func, "The inverse covariance");
    const int type = detail::mat_type(a);
    if (detail::mat_type(b) != type || detail::mat_type(ic) != type) {
        bad_argument("The vectors and the inverse covariance must have one type", func, __LINE__);
    }
    const Eigen::RowVectorXd x = detail::to_eigen_flat(a, func, "The first vector");
    const Eigen::RowVectorXd y = detail::to_eigen_flat(b, func, "The second vector");
    const Eigen::Index d = x.size();
    if (y.size() != d) bad_argument("The vectors must have the same number of elements", func, __LINE__);
    if (ic.rows != d || ic.cols != d) {
        bad_argument("The inverse covariance must be a d x d matrix for vectors of d elements", func, __LINE__);
    }
    const detail::RowMatrixXd m = detail::to_eigen(ic, func, "The inverse covariance");
    const Eigen::RowVectorXd diff = x - y;
    // A difference of (3, 4) with the identity as m gives q = 25 and a distance of 5.
    const double q = diff * m * diff.transpose();
    return std::sqrt(q);
}

double psnr(const Mat& src1, const Mat& src2, double R) {
    const char* func = "psnr";
    if (src1.type() != src2.type() || src1.dims != src2.dims || src1.rows != src2.rows || src1.cols != src2.cols) {
        bad_argument("The two arrays must have the same size and type", func, __LINE__);
    }
    const detail::RowMatrixXd a = detail::to_eigen_any(src1, func, "The first array");
    const detail::RowMatrixXd b = detail::to_eigen_any(src2, func, "The second array");
    const double mse = (a - b).squaredNorm() / static_cast<double>(a.size());
    // Equal arrays would otherwise divide by zero below. With R = 255 and a mean squared error of
    // 65.025 the quotient is 1000 and the result 30.
    if (mse == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(R * R / mse);
}

}  // namespace zenv
