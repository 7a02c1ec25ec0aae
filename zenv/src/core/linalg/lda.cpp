// Linear discriminant analysis: the model, projection into its subspace and
// reconstruction from it.

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/linalg/eigen_mat.h"
#include "core/system/raise.h"
#include "zenv/core/lda.h"

namespace zenv {

namespace {

// Fits a linear discriminant model and maps samples into and out of a subspace. Fitting gathers
// the samples as rows of doubles, groups them by label, builds the within-class and between-class
// scatter matrices and solves a generalized eigenproblem for the directions that best separate the
// classes. The resulting vectors are kept in the object, and project and reconstruct need them, so
// compute has to run first. The static functions take the basis and mean from the caller instead,
// and both routes end in the same subspace helper.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_argument(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// One sample per list element, each flattened in row-major order; a list of
// one matrix holds one sample per row.
detail::RowMatrixXd samples_of(const std::vector<Mat>& list, const char* func) {
    if (list.empty()) bad_argument("The sample list is empty", func, __LINE__);
    if (list.size() == 1) return detail::to_eigen_any(list[0], func, "The samples");
    detail::RowMatrixXd x;
    for (size_t i = 0; i < list.size(); ++i) {
        const Eigen::RowVectorXd row = detail::to_eigen_flat(list[i], func, "A sample");
        // The first sample fixes the width, and each later one is checked against it before its
        // row is assigned.
        if (i == 0) x.resize(static_cast<Eigen::Index>(list.size()), row.size());
        if (row.size() != x.cols()) bad_argument("The samples must have the same number of elements", func, __LINE__);
        x.row(static_cast<Eigen::Index>(i)) = row;
    }
    return x;
}

// Rows of x as a d-column matrix: a single array of d elements is one row.
detail::RowMatrixXd rows_of(const Mat& m, Eigen::Index d, const char* func, const char* what) {
    detail::RowMatrixXd x = detail::to_eigen_any(m, func, what);
    if (x.cols() != d) {
        // A different shape is accepted only when the total is d: with d = 4 a 4x1 column becomes
        // one row, while a 4x2 matrix holds 8 values and is refused.
        if (x.size() != d) bad_argument(std::string(what) + " must have rows of " + std::to_string(d) + " values",
                                        func, __LINE__);
        // The map points into x's own storage, so eval copies the values out before x is replaced.
        x = Eigen::Map<const detail::RowMatrixXd>(x.data(), 1, d).eval();
    }
    return x;
}

Mat to_mat(const detail::RowMatrixXd& e) {
    Mat out;
    detail::from_eigen(e, out, ZN_64FC1);
    return out;
}

// W holds one basis vector per column, d x k. Projecting n samples gives (x - mu) · W, which is n
// x k; going back gives x · Wᵀ + mu, which is n x d. An empty mean counts as zero.
Mat subspace(const Mat& W, const Mat& mean, const Mat& src, bool back, const char* func) {
    const detail::RowMatrixXd w = detail::to_eigen_any(W, func, "The eigenvectors");
    const Eigen::Index d = w.rows(), k = w.cols();
    const Eigen::RowVectorXd mu = detail::mat_is_empty(mean) ? Eigen::RowVectorXd::Zero(d)
                                                              : detail::to_eigen_flat(mean, func, "The mean");
    if (mu.size() != d) bad_argument("The mean must have one value per row of the eigenvectors", func, __LINE__);
    detail::RowMatrixXd y;
    if (back) {
        const detail::RowMatrixXd x = rows_of(src, k, func, "The projections");
        y.noalias() = x * w.transpose();
        y.rowwise() += mu;
    } else {
        detail::RowMatrixXd x = rows_of(src, d, func, "The samples");
        x.rowwise() -= mu;
        y.noalias() = x * w;
    }
    return to_mat(y);
}

}  // namespace

// A count of zero or less sets no limit, and compute then keeps as many directions as the classes
// and dimensions allow.
LDA::LDA(int num_components) : num_components_(num_components) {}

LDA::LDA(InputArrayOfArrays src, InputArray labels, int num_components) : num_components_(num_components) {
    compute(src, labels);
}

LDA::LDA(const std::vector<Mat>& src, const Mat& labels, int num_components) : num_components_(num_components) {
    compute(src, labels);
}

LDA::~LDA() {}

void LDA::compute(InputArrayOfArrays src, InputArray labels) {
    // A vector of matrices is read as a list of samples; any other input becomes a list of one,
    // which samples_of reads as one sample per row.
    if (src.kind() == _InputArray::kStdVectorMat) {
        std::vector<Mat> list;
        src.get_mat_vector(list);
        compute(list, labels.get_mat());
        return;
    }
    compute(std::vector<Mat>{src.get_mat()}, labels.get_mat());
}

void LDA::compute(const std::vector<Mat>& src, const Mat& labels) {
    const char* func = "LDA::compute";
    const detail::RowMatrixXd x = samples_of(src, func);
    const Eigen::RowVectorXd lab = detail::to_eigen_flat(labels, func, "The labels");
    const Eigen::Index n = x.rows(), d = x.cols();
    if (lab.size() != n) bad_argument("There must be one label per sample", func, __LINE__);

    // Classes in ascending label order.
    std::map<double, std::vector<Eigen::Index>> classes;
    // Labels 5, 2, 5 give class 2 with row 1 and class 5 with rows 0 and 2. NaN has to be refused
    // before it becomes a key, since it would break the map's ordering.
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!std::isfinite(lab(i))) bad_argument("The labels must be finite", func, __LINE__);
        classes[lab(i)].push_back(i);
    }
    const Eigen::Index c = static_cast<Eigen::Index>(classes.size());
    if (c < 2) bad_argument("The samples must belong to at least two classes", func, __LINE__);

    const Eigen::RowVectorXd mu = x.colwise().mean();
    Eigen::MatrixXd sw = Eigen::MatrixXd::Zero(d, d), sb = Eigen::MatrixXd::Zero(d, d);
    // sb sums the class means' outer products about the overall mean, weighted by class size; sw
    // sums the samples' about their own class mean. For one-dimensional classes {0, 2} and {4, 6},
    // mu is 3 and the class means are 1 and 5, so sb = 2 · 4 + 2 · 4 = 16 and sw = 4.
    for (const auto& cls : classes) {
        Eigen::RowVectorXd mc = Eigen::RowVectorXd::Zero(d);
        for (Eigen::Index i : cls.second) mc += x.row(i);
        mc /= static_cast<double>(cls.second.size());
        const Eigen::RowVectorXd dm = mc - mu;
        sb.noalias() += static_cast<double>(cls.second.size()) * dm.transpose() * dm;
        for (Eigen::Index i : cls.second) {
            const Eigen::RowVectorXd dx = x.row(i) - mc;
            sw.noalias() += dx.transpose() * dx;
        }
    }
    // A small multiple of the mean within-class variance keeps Sw definite
    // when the samples span fewer than d dimensions.
    double level = sw.trace() / static_cast<double>(d);
    // With one sample per class sw is zero, so the level comes from sb; if all samples are equal
    // too, it falls to 1. The negated test also catches NaN.
    if (!(level > 0)) level = sb.trace() / static_cast<double>(d);
    if (!(level > 0)) level = 1.0;
    sw.diagonal().array() += 1e-10 * level;

    // Solves sb · v = λ · sw · v. The solver factors sw by Cholesky, which is why sw must be
    // positive definite.
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> es(sb, sw);
    if (es.info() != Eigen::Success) {
        detail::throw_library_error<exceptions::MathError>("The eigenvalue iteration did not converge", func, kFile,
                                                           __LINE__);
    }
    // The weighted deviations of the c class means sum to zero, so sb has rank at most c - 1 and
    // further directions separate nothing. Three classes in 10 dimensions give k = 2;
    // num_components_ can only lower that.
    Eigen::Index k = std::min(c - 1, d);
    if (num_components_ > 0 && num_components_ < k) k = num_components_;
    detail::RowMatrixXd vectors(d, k), values(1, k);
    for (Eigen::Index j = 0; j < k; ++j) {
        // Eigen returns eigenvalues in increasing order, so counting down from column d - 1 puts
        // the strongest direction first. Its vectors are scaled to vᵀ · sw · v = 1, hence the
        // separate step to unit length.
        Eigen::VectorXd v = es.eigenvectors().col(d - 1 - j);
        v.normalize();
        detail::fix_sign(v);
        vectors.col(j) = v;
        values(0, j) = es.eigenvalues()(d - 1 - j);
    }
    // The members change only here, so a call that raises in the checks or the solver leaves the
    // previous model in place.
    eigenvectors_ = to_mat(vectors);
    eigenvalues_ = to_mat(values);
}

Mat LDA::project(InputArray src) { return project(src.get_mat()); }

// The model stores no mean, so the samples are multiplied by the basis without centring.
Mat LDA::project(const Mat& src) {
    if (detail::mat_is_empty(eigenvectors_)) bad_argument("The model is empty", "LDA::project", __LINE__);
    return subspace(eigenvectors_, Mat(), src, false, "LDA::project");
}

Mat LDA::reconstruct(InputArray src) { return reconstruct(src.get_mat()); }

// Takes rows of k values, as project returns them, and gives rows of d values; no mean is added,
// matching project.
Mat LDA::reconstruct(const Mat& src) {
    if (detail::mat_is_empty(eigenvectors_)) bad_argument("The model is empty", "LDA::reconstruct", __LINE__);
    return subspace(eigenvectors_, Mat(), src, true, "LDA::reconstruct");
}

Mat LDA::subspace_project(InputArray W, InputArray mean, InputArray src) {
    return subspace(W.get_mat(), mean.get_mat(), src.get_mat(), false, "LDA::subspace_project");
}

Mat LDA::subspace_project(const Mat& W, const Mat& mean, const Mat& src) {
    return subspace(W, mean, src, false, "LDA::subspace_project");
}

// Works from its arguments alone, so W need not come from compute.
Mat LDA::subspace_reconstruct(InputArray W, InputArray mean, InputArray src) {
    return subspace(W.get_mat(), mean.get_mat(), src.get_mat(), true, "LDA::subspace_reconstruct");
}

Mat LDA::subspace_reconstruct(const Mat& W, const Mat& mean, const Mat& src) {
    return subspace(W, mean, src, true, "LDA::subspace_reconstruct");
}

}  // namespace zenv
