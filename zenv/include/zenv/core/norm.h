#pragma once

// Norms of arrays and of their differences, normalisation, and the distances
// between two sets of row vectors.
//
// Norms are computed over all channels in double: kNormInf the largest
// absolute value, kNormL1 the sum of absolute values, kNormL2 the square root
// of the sum of squares, kNormL2Sqr that sum; kNormHamming and kNormHamming2
// count the differing bits, or bit pairs, of 8U arrays (their only depth).
// With kNormRelative added, the two-array norm is divided by norm(src2) +
// DBL_EPSILON. A mask (8U, one channel, of the arrays' extents) selects the
// elements that count. Refusals raise exceptions::ArgumentsError.

#include "zenv/core/array.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// The norm of src1.
ZENV_EXPORTS double norm(InputArray src1, NormTypes norm_type = kNormL2, InputArray mask = no_array());
// The norm of src1 - src2 (relative with kNormRelative).
ZENV_EXPORTS double norm(InputArray src1, InputArray src2, NormTypes norm_type = kNormL2,
                         InputArray mask = no_array());

// dst = src scaled so that its norm is alpha (kNormInf, kNormL1, kNormL2;
// a zero norm gives zeros), or, with kNormMinMax, mapped linearly so that its
// smallest value goes to min(alpha, beta) and its largest to max(alpha, beta)
// (a constant source gives the lower end). dtype < 0 keeps src's depth,
// otherwise the depth of dtype; the result is saturated. With a mask only the
// selected elements count and are written.
ZENV_EXPORTS void normalize(InputArray src, InputOutputArray dst, double alpha = 1, double beta = 0,
                            NormTypes norm_type = kNormL2, int dtype = -1, InputArray mask = no_array());

// Distances between the rows of src1 (n1 x d) and of src2 (n2 x d), one
// channel, 8U or 32F, by norm_type (kNormL1, kNormL2, kNormL2Sqr, kNormInf;
// kNormHamming and kNormHamming2 for 8U). dtype is 32F (or -1), 32S for the
// Hamming norms of 8U.
// K = 0: dist is the n1 x n2 matrix of all distances, nidx is left alone.
// K > 0: dist (n1 x K) holds the K nearest distances of each row of src1 in
// ascending order (ties: lower index first) and nidx (32S) their row indices
// in src2, padded with -1 (and the largest distance) where src2 has fewer
// selected rows. mask (n1 x n2, 8U) selects the pairs that count. update != 0
// merges into the K results already in dist and nidx. crosscheck (K = 1)
// keeps a pair only when each row is the other's nearest.
ZENV_EXPORTS void batch_distance(const Mat& src1, const Mat& src2, Mat& dist, int dtype, OutputArray nidx,
                                 NormTypes norm_type = kNormL2, int K = 0, const Mat& mask = Mat(), int update = 0,
                                 bool crosscheck = false);

}  // namespace zenv
