// Principal component analysis: the analysis, projection and back
// projection, and the free functions over them.

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/linalg/eigen_mat.h"
#include "core/system/raise.h"
#include "zenv/core/pca.h"

namespace zenv {

namespace {

// Finds the principal axes of a set of samples and maps vectors to and from the space they span.
// The analysis centres the samples, takes the eigenpairs of their covariance in double precision,
// and stores the leading ones in the PCA object with one eigenvector per row. Projection and back
// projection share one routine that needs only the mean and the eigenvectors, so the free
// functions can call it without a PCA object. The layout of the samples, as rows or columns, is
// not stored separately but read back from the shape of the mean.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// How many components are kept: a count, or a share of the variance.
struct Keep {
    // Selects which of the two fields below is read; the other is ignored.
    bool by_variance;
    // A value below 1, or one not below the number of eigenpairs, keeps all of them.
    int count;
    // Clamped to 0..1 before use.
    double variance;
};

void analyse(PCA& pca, const Mat& data, const Mat& mean, int flags, Keep keep) {
    const char* func = "PCA";
    if (data.channels() != 1) bad_argument("The data must have one channel", func, __LINE__);
    const bool as_col = (flags & PCA::kDataAsCol) != 0;
    detail::RowMatrixXd a = detail::to_eigen_any(data, func, "The data");
    // From here on each row of a is one sample, whatever the caller's layout.
    if (as_col) a.transposeInPlace();
    const Eigen::Index n = a.rows(), d = a.cols();
    // Anything but 64F data gives 32F results, although the computation is in double.
    const int type = data.depth() == ZN_64F ? ZN_64FC1 : ZN_32FC1;

    Eigen::RowVectorXd mu;
    // A mean that is not empty is used even without the flag. The pca_compute functions pass their
    // in-out mean here, so a mean left over from an earlier call is taken as given and not
    // computed anew.
    if ((flags & PCA::kUseAge) || !detail::mat_is_empty(mean)) {
        mu = detail::to_eigen_flat(mean, func, "The mean");
        if (mu.size() != d) bad_argument("The mean must have one value per sample component", func, __LINE__);
    } else {
        mu = a.colwise().mean();
    }
    a.rowwise() -= mu;

    // Eigenpairs of the covariance (1/N) AᵀA, through the smaller of AᵀA
    // (d x d) and the scrambled AAᵀ (N x N), whose eigenvectors u map to Aᵀu.
    const bool scrambled = n < d;
    const double scale = 1.0 / static_cast<double>(n);
    detail::RowMatrixXd c;
    if (scrambled) {
        c.noalias() = a * a.transpose();
    } else {
        c.noalias() = a.transpose() * a;
    }
    c *= scale;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(c);
    if (es.info() != Eigen::Success) {
        detail::throw_library_error<exceptions::MathError>("The eigenvalue iteration did not converge", func, kFile,
                                                           __LINE__);
    }
    const Eigen::Index m = c.rows();
    Eigen::VectorXd values(m);
    // The solver sorts its eigenvalues in increasing order, so they are read backwards to put the
    // largest first. Rounding can leave a tiny negative value where the covariance has a zero,
    // hence the clamp.
    for (Eigen::Index i = 0; i < m; ++i) values(i) = std::max(es.eigenvalues()(m - 1 - i), 0.0);

    Eigen::Index k = m;
    if (keep.by_variance) {
        const double share = std::min(std::max(keep.variance, 0.0), 1.0);
        const double total = values.sum();
        // At least one component is kept, even when the data has no variance at all. With
        // eigenvalues 6, 3, 1 and a share of 0.8 the goal is 8: the sum goes from 6 to 9 and two
        // components are kept.
        k = 1;
        if (total > 0) {
            double sum = values(0);
            while (k < m && sum < share * total) sum += values(k++);
        }
    } else if (keep.count > 0 && keep.count < m) {
        k = keep.count;
    }

    detail::RowMatrixXd vectors(k, d);
    for (Eigen::Index i = 0; i < k; ++i) {
        // Uses the same reversed index as the eigenvalues, which keeps each vector paired with its
        // value.
        const Eigen::VectorXd u = es.eigenvectors().col(m - 1 - i);
        if (scrambled) {
            // Maps an eigenvector of the small matrix back to sample space. Its length there is no
            // longer 1, so it is normalised; for a zero eigenvalue it can vanish, and the row then
            // stays as it is to avoid dividing by zero.
            Eigen::VectorXd v = a.transpose() * u;
            const double norm = v.norm();
            if (norm > 0) v /= norm;
            vectors.row(i) = v.transpose();
        } else {
            vectors.row(i) = u.transpose();
        }
        detail::fix_sign(vectors.row(i));
    }
    detail::RowMatrixXd mean_out = mu;
    // The mean leaves in the caller's orientation, and transform depends on that to recognise
    // column samples.
    if (as_col) mean_out.transposeInPlace();
    detail::from_eigen(vectors, pca.eigenvectors, type);
    detail::from_eigen(values.head(k), pca.eigenvalues, type);
    detail::from_eigen(mean_out, pca.mean, type);
}

// Projection (back) of vec on the analysis given by mean and vectors.
// The result is written into out through create, so a destination of the
// right shape and type keeps its storage (and may be vec itself).
void transform(const Mat& mean, const Mat& vectors, const Mat& vec, bool back, const char* func, Mat& out) {
    if (detail::mat_is_empty(vectors) || detail::mat_is_empty(mean)) {
        bad_argument("The analysis is empty", func, __LINE__);
    }
    const detail::RowMatrixXd e = detail::to_eigen(vectors, func, "The eigenvectors");
    const Eigen::RowVectorXd mu = detail::to_eigen_flat(mean, func, "The mean");
    const Eigen::Index k = e.rows(), d = e.cols();
    if (mu.size() != d) bad_argument("The mean and the eigenvectors must have one value per component", func, __LINE__);
    // A d x 1 mean marks samples stored as columns. When d is 1 the shape says nothing, and the
    // vectors are taken as rows.
    const bool as_col = mean.cols == 1 && mean.rows == d && d > 1;
    if (vec.channels() != 1) bad_argument("The vectors must have one channel", func, __LINE__);
    // A working copy in double, so the mean can be subtracted in place without changing vec.
    detail::RowMatrixXd x = detail::to_eigen_any(vec, func, "The vectors");
    if (as_col) x.transposeInPlace();
    // Going back, the input holds k coefficients per vector; going forward, it holds d sample
    // components.
    const Eigen::Index width = back ? k : d;
    if (x.cols() != width) {
        bad_argument(back ? "Each vector must have one value per component kept"
                          : "Each vector must have one value per sample component",
                     func, __LINE__);
    }
    detail::RowMatrixXd y;
    if (back) {
        // Coefficients weight the rows of e, then the mean is restored. Five vectors of k = 2 with
        // d = 3 give 5 x 2 times 2 x 3, hence 5 x 3; when k is below d the result is in general an
        // approximation of the original samples.
        y.noalias() = x * e;
        y.rowwise() += mu;
    } else {
        // The mean has to go before the product, since the axes describe deviations from it.
        x.rowwise() -= mu;
        y.noalias() = x * e.transpose();
    }
    if (as_col) y.transposeInPlace();
    // The result takes the type of the eigenvectors, not that of vec.
    detail::from_eigen(y, out, detail::mat_type(vectors));
}

// Copies the analysis' mean and eigenvectors (and eigenvalues) out.
void hand_out(const PCA& pca, Mat& mean, Mat& eigenvectors, Mat* eigenvalues) {
    detail::write_output(pca.mean, _OutputArray(mean));
    detail::write_output(pca.eigenvectors, _OutputArray(eigenvectors));
    if (eigenvalues) detail::write_output(pca.eigenvalues, _OutputArray(*eigenvalues));
}

}  // namespace

PCA::PCA() {}

PCA::PCA(const Mat& data, const Mat& mean_in, Flags flags, int max_components) {
    operator()(data, mean_in, flags, max_components);
}

PCA::PCA(const Mat& data, const Mat& mean_in, Flags flags, double retained_variance) {
    operator()(data, mean_in, flags, retained_variance);
}

// The type of the last argument picks the overload and with it the meaning: 1 keeps one component,
// while 1.0 keeps as many as it takes to reach the whole variance.
PCA& PCA::operator()(const Mat& data, const Mat& mean_in, Flags flags, int max_components) {
    analyse(*this, data, mean_in, flags, Keep{false, max_components, 0.0});
    return *this;
}

PCA& PCA::operator()(const Mat& data, const Mat& mean_in, Flags flags, double retained_variance) {
    analyse(*this, data, mean_in, flags, Keep{true, 0, retained_variance});
    return *this;
}

Mat PCA::project(const Mat& vec) const {
    Mat out;
    transform(mean, eigenvectors, vec, false, "PCA::project", out);
    return out;
}

void PCA::project(const Mat& vec, Mat& result) const {
    transform(mean, eigenvectors, vec, false, "PCA::project", result);
}

Mat PCA::back_project(const Mat& vec) const {
    Mat out;
    transform(mean, eigenvectors, vec, true, "PCA::back_project", out);
    return out;
}

void PCA::back_project(const Mat& vec, Mat& result) const {
    transform(mean, eigenvectors, vec, true, "PCA::back_project", result);
}

void pca_compute(const Mat& data, Mat& mean, Mat& eigenvectors, int max_components) {
    // The analysis is complete before hand_out writes, so reading mean as input and overwriting it
    // as output do not conflict.
    PCA pca(data, mean, PCA::kDataAsRow, max_components);
    hand_out(pca, mean, eigenvectors, nullptr);
}

void pca_compute(const Mat& data, Mat& mean, Mat& eigenvectors, Mat& eigenvalues, int max_components) {
    PCA pca(data, mean, PCA::kDataAsRow, max_components);
    hand_out(pca, mean, eigenvectors, &eigenvalues);
}

void pca_compute(const Mat& data, Mat& mean, Mat& eigenvectors, double retained_variance) {
    PCA pca(data, mean, PCA::kDataAsRow, retained_variance);
    hand_out(pca, mean, eigenvectors, nullptr);
}

void pca_compute(const Mat& data, Mat& mean, Mat& eigenvectors, Mat& eigenvalues, double retained_variance) {
    PCA pca(data, mean, PCA::kDataAsRow, retained_variance);
    hand_out(pca, mean, eigenvectors, &eigenvalues);
}

// Needs a mean and eigenvectors in the layout the analysis produces; the shape of mean decides
// whether data holds its vectors as rows or columns.
void pca_project(const Mat& data, const Mat& mean, const Mat& eigenvectors, Mat& result) {
    transform(mean, eigenvectors, data, false, "pca_project", result);
}

void pca_back_project(const Mat& data, const Mat& mean, const Mat& eigenvectors, Mat& result) {
    transform(mean, eigenvectors, data, true, "pca_back_project", result);
}

}  // namespace zenv
