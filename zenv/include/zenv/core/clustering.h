#pragma once

// Clustering and statistics: k-means, the covariance matrix of a sample set,
// the Mahalanobis distance and the peak signal-to-noise ratio.

#include "zenv/core/array.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/kmeans_defs.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// Clusters the samples of data into K groups by Lloyd iterations and returns
// the compactness of the best of `attempts` runs: the sum over the samples of
// the squared distance to their centre. Samples are the rows of a 32F matrix
// (d = cols · channels), or the points of a one-row or one-column 32F list
// of channels-sized elements. Each run starts from k-means++ centres
// (kKmeansPPCenters), from K distinct samples drawn with uniform(int) from
// the_rng() (kKmeansRandomCenters), or, for the first run with
// kKmeansUseInitialLabels, from the centres of the labels given in
// best_labels (N 32S values in [0, K)). A run stops after criteria.max_count
// iterations (kCount; 100 without it) or when no centre moves by more than
// criteria.epsilon (kEps). best_labels receives the N x 1 32S labels of the
// best run, centers (when given) its K x d 32F centres. K < 1, K > N,
// attempts < 1 and every other unusable argument raise ArgumentsError.
ZENV_EXPORTS double kmeans(InputArray data, int K, InputOutputArray best_labels, TermCriteria criteria, int attempts,
                           KmeansFlags flags, OutputArray centers = zenv::no_array());

// The covariance matrix of the samples, the rows (kCovarRows) or the columns
// (kCovarCols) of a single-channel matrix of any depth. kCovarNormal gives
// the d x d matrix scale · Aᵀ·A of the centred samples A (N x d); without it
// (kCovarScrambled) the N x N matrix scale · A·Aᵀ. scale is 1/N with
// kCovarScale, else 1. mean is the 1 x d row (d x 1 column for kCovarCols)
// of the sample means in ctype, or with kCovarUseAvg the mean given, which
// is then left as it is. covar has depth ctype (ZN_32F or ZN_64F).
ZENV_EXPORTS void calc_covar_matrix(const Mat& samples, Mat& covar, Mat& mean, CovarFlags flags,
                                    int ctype = ZN_64F);

// sqrt((v1 − v2)ᵀ · icovar · (v1 − v2)) for two single-channel 32F or 64F
// vectors of d elements and a d x d matrix of the same type.
ZENV_EXPORTS double mahalanobis(InputArray v1, InputArray v2, InputArray icovar);

// 10 · log10(R² / MSE), MSE the mean squared difference over all elements of
// two non-empty arrays of one size and type; +inf for equal arrays.
ZENV_EXPORTS double psnr(const Mat& src1, const Mat& src2, double R = 255.0);

}  // namespace zenv
