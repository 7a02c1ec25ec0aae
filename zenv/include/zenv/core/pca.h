#pragma once

// Principal component analysis of a sample set.
//
// The samples are the rows (kDataAsRow) or the columns (kDataAsCol) of a
// single-channel matrix of any depth: N samples of d values. The analysis
// centres them on their mean (with kUseAge, or when `mean` is not empty, on
// the mean given: d values as a row or a column) and solves the eigenproblem
// of the d x d covariance matrix, or of the N x N scrambled one when N < d,
// whose eigenvectors are mapped back into the sample space. Results have
// depth 64F for 64F data and 32F otherwise:
//   eigenvalues   the K largest eigenvalues of the covariance (scale 1/N),
//                 descending, as a K x 1 column;
//   eigenvectors  the matching unit eigenvectors as the rows of a K x d
//                 matrix, each with its largest component (the first of
//                 equals) positive;
//   mean          1 x d for row samples, d x 1 for column samples.
// K is min(N, d), capped by max_components when that is positive, or the
// fewest leading components whose eigenvalues hold the fraction
// retained_variance (clamped to [0, 1]) of the total, at least one.
//
// project gives (x − mean) · Eᵀ per sample (rows in, rows out; for column
// samples E · (x − mean), columns in, columns out) and back_project
// y · E + mean (Eᵀ · y + mean). The layout is read from the mean's shape.
// Empty or unusable arguments raise ArgumentsError.
//
// The copy constructor, the destructor and the assignment are inline and
// exported entry points of every binary that compiles them.

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS PCA {
public:
    enum Flags { kDataAsRow = 0, kDataAsCol = 1, kUseAge = 2 };

    PCA();
    PCA(const Mat &data, const Mat &mean, Flags flags, int max_components = 0);
    PCA(const Mat &data, const Mat &mean, Flags flags, double retained_variance);
    PCA(const PCA &other);
    PCA &operator=(const PCA &other);

    // Analyses data into the members; returns this object.
    PCA &operator()(const Mat &data, const Mat &mean, Flags flags, int max_components = 0);
    PCA &operator()(const Mat &data, const Mat &mean, Flags flags, double retained_variance);

    Mat project(const Mat &vec) const;
    void project(const Mat &vec, Mat &result) const;
    Mat back_project(const Mat &vec) const;
    void back_project(const Mat &vec, Mat &result) const;

    virtual ~PCA();

    Mat eigenvectors;
    Mat eigenvalues;
    Mat mean;
};

// The analysis of the rows of data: mean (used when not empty) and
// eigenvectors, and eigenvalues in the four-matrix forms.
ZENV_EXPORTS void pca_compute(const Mat &data, Mat &mean, Mat &eigenvectors, int max_components = 0);
ZENV_EXPORTS void pca_compute(const Mat &data, Mat &mean, Mat &eigenvectors, Mat &eigenvalues,
                              int max_components = 0);
ZENV_EXPORTS void pca_compute(const Mat &data, Mat &mean, Mat &eigenvectors, double retained_variance);
ZENV_EXPORTS void pca_compute(const Mat &data, Mat &mean, Mat &eigenvectors, Mat &eigenvalues,
                              double retained_variance);
// PCA::project and PCA::back_project over the mean and eigenvectors given.
ZENV_EXPORTS void pca_project(const Mat &data, const Mat &mean, const Mat &eigenvectors, Mat &result);
ZENV_EXPORTS void pca_back_project(const Mat &data, const Mat &mean, const Mat &eigenvectors, Mat &result);

#ifndef SWIG

__attribute__((used)) inline PCA::PCA(const PCA &other)
    : eigenvectors(other.eigenvectors), eigenvalues(other.eigenvalues), mean(other.mean) {}

__attribute__((used)) inline PCA &PCA::operator=(const PCA &other) {
    eigenvectors = other.eigenvectors;
    eigenvalues = other.eigenvalues;
    mean = other.mean;
    return *this;
}

__attribute__((used)) inline PCA::~PCA() {}

#endif  // SWIG

}  // namespace zenv
