#pragma once

// Linear-algebra services that other parts of the library call: the inverse
// by decomposition method (Mat::inv and invert), the equation solver and the
// general matrix product (Mat * Mat and gemm). Private to the library.
//
// Operands are single-channel 32F or 64F matrices of at most two dimensions;
// any other type, or an empty operand, raises exceptions::ArgumentsError.
// Results keep the operands' type and are stored through Mat::create, so a
// destination may be one of the operands.

#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

// dst = the inverse of src (rows x cols; dst gets cols x rows) by `method`, a
// DecompTypes value:
//  - kDecompLU, kDecompCholeshy: square src only; 1, or 0 and a zero dst
//    when src is singular (not positive definite for Cholesky) or not square;
//  - kDecompSVD, kDecompEIG (symmetric src): the pseudo-inverse, singular
//    values (eigenvalue magnitudes) below max * max(rows, cols) * eps cut off;
//    returns min / max of them (0 for a zero matrix; a non-square src with
//    kDecompEIG gives 0 and a zero dst);
//  - kDecompQR: the pseudo-inverse of a full-rank src of any shape, 1; 0 and
//    a zero dst when src is rank-deficient;
//  - kDecompNormal (alone or added to kDecompLU/kDecompCholeshy): solves the
//    normal equations (srcᵀsrc) dst = srcᵀ; 1, or 0 and a zero dst when they
//    are singular.
// Any other method raises ArgumentsError.
double invert_matrix(const Mat& src, Mat& dst, int method);

// Solves src1 · dst = src2 (src1 m x n, src2 m x k, dst n x k) by `method`,
// the methods of invert_matrix; kDecompSVD, kDecompQR and kDecompNormal give
// least-squares solutions of over-determined systems. Returns false, with a
// zero dst, where invert_matrix returns 0; SVD and EIG always succeed.
bool solve_matrix(const Mat& src1, const Mat& src2, Mat& dst, int method);

// dst = alpha · op(src1) · op(src2) + beta · op(src3), op transposing its
// operand where `flags` (GemmFlags) has kGemm1T, kGemm2T or kGemm3T. src1 and
// src2 share one type, which dst gets; src3 is read only when beta is not 0
// and it is not empty, and must then have the type and the shape of the
// product. Computed in the operands' own precision, single-threaded, by the
// AVX2 build of the kernel where the processor has AVX2.
void gemm_matrix(const Mat& src1, const Mat& src2, double alpha, const Mat& src3, double beta, Mat& dst,
                 int flags);

}  // namespace detail
}  // namespace zenv
