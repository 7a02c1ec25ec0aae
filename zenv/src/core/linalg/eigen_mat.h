#pragma once

// The one bridge between matrix headers and Eigen, private to the library.
//
// Linear algebra takes single-channel 32F or 64F matrices of at most two
// dimensions. `to_eigen` copies such a matrix into a row-major double matrix;
// solvers and decompositions work in double and hand their results back with
// `from_eigen`, which gives the destination its shape and type through
// `Mat::create` and converts each element on the way. The products, which
// keep the element type, map the headers' own storage instead (`map_rows`).
//
// Any other element type, more than two dimensions or an empty matrix raises
// exceptions::ArgumentsError with the caller's function name.

#ifndef EIGEN_DONT_PARALLELIZE
#define EIGEN_DONT_PARALLELIZE
#endif
#include <Eigen/Core>

#include <cmath>

#include "zenv/core/array.h"
#include "zenv/core/defs.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

using RowMatrixXd = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

template <class T>
using RowMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

template <class T>
using RowMap = Eigen::Map<RowMatrix<T>, Eigen::Unaligned, Eigen::OuterStride<>>;

template <class T>
using ConstRowMap = Eigen::Map<const RowMatrix<T>, Eigen::Unaligned, Eigen::OuterStride<>>;

// The element type of a header (flags masked with the type bits).
inline int mat_type(const Mat& m) { return m.flags & 0xFFF; }

// True for a header that describes no elements.
bool mat_is_empty(const Mat& m);

// Raises ArgumentsError unless m is a non-empty single-channel 32F or 64F
// matrix of at most two dimensions. `what` names the argument in the text.
void require_float_matrix(const Mat& m, const char* func, const char* what);

// A copy of a checked matrix (require_float_matrix) in double.
RowMatrixXd to_eigen(const Mat& m, const char* func, const char* what);

// A double copy of a non-empty matrix of at most two dimensions, any depth
// and channel count: rows x (cols · channels), channels interleaved as
// stored. Anything else raises ArgumentsError naming `what`.
RowMatrixXd to_eigen_any(const Mat& m, const char* func, const char* what);

// The same as one row of all elements, in row-major order.
Eigen::RowVectorXd to_eigen_flat(const Mat& m, const char* func, const char* what);

// Gives dst the shape of e and the type (ZN_32FC1 or ZN_64FC1) through
// create, then stores e's elements converted to that type.
void from_eigen(const RowMatrixXd& e, Mat& dst, int type);

// Gives dst rows x cols zeros of the type.
void set_zero_matrix(Mat& dst, int rows, int cols, int type);

// Copies the elements of src into dst, which has src's shape and type.
void copy_elements(const Mat& src, Mat& dst);

// Gives the output array src's shape and type and copies src's elements
// into it.
void write_output(const Mat& src, const _OutputArray& dst);

// The elements of a checked matrix of element type T, in place.
template <class T>
ConstRowMap<T> map_rows(const Mat& m) {
    return ConstRowMap<T>(reinterpret_cast<const T*>(m.data), m.rows, m.cols,
                          Eigen::OuterStride<>(static_cast<Eigen::Index>(m.step.p[0] / sizeof(T))));
}

template <class T>
RowMap<T> map_rows_mut(Mat& m) {
    return RowMap<T>(reinterpret_cast<T*>(m.data), m.rows, m.cols,
                     Eigen::OuterStride<>(static_cast<Eigen::Index>(m.step.p[0] / sizeof(T))));
}

// Turns v so that its component of largest magnitude (the first of equals)
// is positive: eigenvectors come out with one sign on every platform.
template <class V>
void fix_sign(V&& v) {
    Eigen::Index k = 0;
    for (Eigen::Index i = 1; i < v.size(); ++i) {
        if (std::abs(v(i)) > std::abs(v(k))) k = i;
    }
    if (v(k) < 0) v = -v;
}

}  // namespace detail
}  // namespace zenv
