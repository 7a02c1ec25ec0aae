#pragma once

// Linear discriminant analysis.
//
// The samples come as a list of arrays of d elements each (one sample per
// array, read in row-major order) or as the rows of one matrix (d = cols ·
// channels), any depth; the labels as N values of an integer or floating
// array (any shape). The analysis finds the directions v of the generalised
// symmetric problem Sb · v = λ · (Sw + ε·I) · v, Sb the between-class and Sw
// the within-class scatter matrix and ε a small multiple of Sw's mean
// diagonal that keeps the problem definite. It keeps the num_components
// largest (0, or more than there are: classes − 1, at most d):
//   eigenvectors  d x K, 64F, unit columns, each with its largest component
//                 (the first of equals) positive;
//   eigenvalues   1 x K, 64F, descending.
// project(X) = X · W and reconstruct(Y) = Y · Wᵀ for samples as rows (an
// array of d elements counts as one row), 64F results; subspace_project(W,
// mean, X) = (X − mean) · W and subspace_reconstruct(W, mean, Y) = Y · Wᵀ +
// mean, with the mean's d elements subtracted from (added to) every row.
// Fewer than two classes, mismatched counts and empty arrays raise
// ArgumentsError.
//
// The copy constructor, the assignment, eigenvectors() and eigenvalues() are
// inline and exported entry points of every binary that compiles them.

#include <vector>

#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS LDA {
public:
    explicit LDA(int num_components = 0);
#ifndef SWIG
    LDA(InputArrayOfArrays src, InputArray labels, int num_components = 0);
    LDA(const std::vector<Mat> &src, const Mat &labels, int num_components = 0);
#else
    /* The forms with and without the count are declared one by one: the
       dispatcher tries the list form first among three arguments, the
       adapter form first among two (the parameter names select the
       precedence, core/lda.i). */
    LDA(InputArrayOfArrays src_count, InputArray labels, int num_components);
    LDA(InputArrayOfArrays src, InputArray labels);
    LDA(const std::vector<Mat> &src, const Mat &labels, int num_components);
    LDA(const std::vector<Mat> &src, const Mat &labels);
#endif
    LDA(const LDA &other);
    LDA &operator=(const LDA &other);
    virtual ~LDA();

    void compute(InputArrayOfArrays src, InputArray labels);
    void compute(const std::vector<Mat> &src, const Mat &labels);
    Mat project(InputArray src);
    Mat project(const Mat &src);
    Mat reconstruct(InputArray src);
    Mat reconstruct(const Mat &src);
    Mat eigenvectors() const;
    Mat eigenvalues() const;

    static Mat subspace_project(InputArray W, InputArray mean, InputArray src);
    static Mat subspace_project(const Mat &W, const Mat &mean, const Mat &src);
    static Mat subspace_reconstruct(InputArray W, InputArray mean, InputArray src);
    static Mat subspace_reconstruct(const Mat &W, const Mat &mean, const Mat &src);

protected:
    int num_components_;
    Mat eigenvectors_;
    Mat eigenvalues_;
};

#ifndef SWIG

// The copies share both matrices' data with the source.
__attribute__((used)) inline LDA::LDA(const LDA &other)
    : num_components_(other.num_components_), eigenvectors_(other.eigenvectors_), eigenvalues_(other.eigenvalues_) {}

__attribute__((used)) inline LDA &LDA::operator=(const LDA &other) {
    num_components_ = other.num_components_;
    eigenvectors_ = other.eigenvectors_;
    eigenvalues_ = other.eigenvalues_;
    return *this;
}

__attribute__((used)) inline Mat LDA::eigenvectors() const { return Mat(eigenvectors_); }

__attribute__((used)) inline Mat LDA::eigenvalues() const { return Mat(eigenvalues_); }

#endif  // SWIG

}  // namespace zenv
