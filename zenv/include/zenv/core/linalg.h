#pragma once

// Matrix products, matrix utilities, linear solvers and decompositions.
//
// Functions that compute (products, solvers, decompositions) take
// single-channel 32F or 64F matrices of at most two dimensions; any other
// type, and an empty operand, raises exceptions::ArgumentsError. Results keep
// the operands' type unless a function says otherwise and are stored through
// Mat::create, so a destination may be an operand. Work is done in double
// (products in the operands' precision) on one thread.

#include <cstddef>

#include "core/utility"
#include "zenv/core/array.h"
#include "zenv/core/defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// dst = alpha · op(src1) · op(src2) + beta · op(src3), op transposing where
// flags has kGemm1T, kGemm2T, kGemm3T. src3 is read only when beta is not 0
// and src3 is not empty; it must then have the product's type and shape.
ZENV_EXPORTS void gemm(InputArray src1, InputArray src2, double alpha, InputArray src3, double beta,
                       OutputArray dst, GemmFlags flags = kGemmDefault);

// dst = scale · (src − delta)ᵀ(src − delta) when a_ta, else scale · (src −
// delta)(src − delta)ᵀ. delta is empty (none), of src's shape, one row, one
// column or 1 x 1 (repeated over src). dtype is ZN_32F or ZN_64F (with one
// channel); -1 keeps src's type.
ZENV_EXPORTS void mul_transposed(const Mat& src, Mat& dst, bool a_ta, const Mat& delta = Mat(), double scale = 1,
                                 int dtype = -1);

// Copies the lower triangle of a square matrix onto its upper one when
// lower_to_upper, else the upper onto the lower. Any element type.
ZENV_EXPORTS void complete_symm(Mat& m, bool lower_to_upper = false);

// Sets the diagonal of mtx to s (one value per channel, up to 4 channels,
// saturated to the depth) and every other element to 0; the shape is kept.
ZENV_EXPORTS void set_identity(Mat& mtx, const Scalar& s = Scalar(1));

// The determinant of a square matrix (LU with full pivoting, in double).
ZENV_EXPORTS double determinant(const Mat& mtx);

// The sum of the diagonal, per channel (up to 4 channels, any depth); 0 for
// an empty matrix.
ZENV_EXPORTS Scalar trace(const Mat& mtx);

// The inverse (pseudo-inverse) of src by `flags`; see detail::invert_matrix
// (zenv/src/core/linalg/linalg.h): 1 or 0 for LU, Cholesky, QR and the normal
// equations, w_min / w_max for SVD and EIG. dst is cols x rows; a failure
// leaves it zero.
ZENV_EXPORTS double invert(const Mat& src, Mat& dst, DecompTypes flags = kDecompLU);

// Solves src1 · dst = src2 by `flags`; SVD, QR and kDecompNormal give least
// squares. False, with a zero dst, when the system is singular (or, for LU,
// Cholesky and EIG, not square).
ZENV_EXPORTS bool solve(const Mat& src1, const Mat& src2, Mat& dst, DecompTypes flags = kDecompLU);

// The real roots of a cubic: 4 coefficients a x³ + b x² + c x + d (degree
// falls where leading ones are 0), or 3 coefficients x³ + a x² + b x + c, as
// a row or a column. roots gets the roots found as a column of the
// coefficients' type. Returns their count: 0 to 3, or -1 when every
// coefficient is 0.
ZENV_EXPORTS int solve_cubic(InputArray coeffs, OutputArray roots);

// The complex roots of c0 + c1 x + ... + cn xⁿ (leading zero coefficients
// lower the degree), by Durand–Kerner iteration with at most max_iters steps
// (0 to 2^26). roots gets a column of the roots as 2-channel elements (real,
// imaginary) of the coefficients' depth. Returns the largest |p(root)|.
ZENV_EXPORTS double solve_poly(InputArray coeffs, OutputArray roots, int max_iters = 300);

// Eigenvalues of a symmetric matrix (its lower triangle is read), descending,
// as a column; the eigenvectors, when asked for, as the rows of
// eigenvectors, each with its largest component positive. Returns true.
ZENV_EXPORTS bool eigen(const Mat& src, Mat& eigenvalues, OutputArray eigenvectors = zenv::no_array());

// Eigenvalues of a square matrix as a column of 2-channel (real, imaginary)
// elements, sorted by descending real part, then imaginary part; the unit
// eigenvectors as 2-channel rows, each turned so that its largest component is
// real and positive.
ZENV_EXPORTS void eigen_non_symmetric(const Mat& src, Mat& eigenvalues, OutputArray eigenvectors);

// In-place LU decomposition with partial pivoting of the m x m matrix A (rows
// astep bytes apart): U on and above the diagonal, the multipliers of L below,
// rows in pivot order. With b (m x n, rows bstep bytes apart), b is replaced
// by the solution of A x = b. Returns the sign of the row permutation, or 0
// when a pivot is below m · ε · max|A| (A is then partly decomposed).
ZENV_EXPORTS int LU(float* A, size_t astep, int m, float* b, size_t bstep, int n);
ZENV_EXPORTS int LU(double* A, size_t astep, int m, double* b, size_t bstep, int n);

// In-place Cholesky decomposition of the symmetric positive definite m x m
// matrix A: its lower triangle becomes L with L Lᵀ = A (the upper triangle is
// left alone). With b, b is replaced by the solution of A x = b. Returns
// false when A is not positive definite (a pivot below m · ε · max|A|).
ZENV_EXPORTS bool Cholesky(float* A, size_t astep, int m, float* b, size_t bstep, int n);
ZENV_EXPORTS bool Cholesky(double* A, size_t astep, int m, double* b, size_t bstep, int n);

}  // namespace zenv
