#pragma once

// Spectral transforms (discrete Fourier and cosine transforms, the product of
// two spectra), the transform size query and two scalar functions.
//
// The transforms take non-empty 2-D matrices of depth 32F or 64F. The layout
// of their results (the packed conjugate-symmetric form of a real spectrum)
// is described in docs/ARCHITECTURE.md, "Spectral transforms".

#include <cmath>

#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

// Forward (or, with kDftInverse, inverse) discrete Fourier transform of the
// whole matrix (2-D: rows, then columns) or of each row (kDftRows).
// nonzero_rows > 0: forward, only the first nonzero_rows input rows are read
// (the rest count as zero); inverse, only the first nonzero_rows output rows
// are computed (the rest are zero).
ZENV_EXPORTS void dft(const Mat& src, Mat& dst, DftFlags flags = kDftDefault, int nonzero_rows = 0);
// dft with kDftInverse added to the flags.
ZENV_EXPORTS void idft(const Mat& src, Mat& dst, DftFlags flags = kDftDefault, int nonzero_rows = 0);
// Orthonormal DCT-II of a single-channel matrix (2-D, or each row with
// kDctRows); with kDctInverse its inverse, the orthonormal DCT-III.
ZENV_EXPORTS void dct(const Mat& src, Mat& dst, DftFlags flags = kDftDefault);
// dct with kDctInverse added to the flags.
ZENV_EXPORTS void idct(const Mat& src, Mat& dst, DftFlags flags = kDftDefault);
// Element-wise product of two spectra of equal size and type, packed
// (one channel; per row with kDftRows) or complex (two channels); with
// conj_b the product with the complex conjugate of b.
ZENV_EXPORTS void mul_spectrums(const Mat& a, const Mat& b, Mat& c, DftFlags flags, bool conj_b = false);
// The smallest 2^p * 3^q * 5^r not below vecsize; -1 for vecsize <= 0 and
// above the largest such int.
ZENV_EXPORTS int get_optimal_dft_size(int vecsize);
// The real cube root.
ZENV_EXPORTS float cube_root(float val);
// The double cube root, computed where it is compiled.
inline double cube_root(double val) { return std::cbrt(val); }
// The angle of the vector (x, y) in degrees, in [0, 360), within 0.05.
ZENV_EXPORTS float fast_atan2(float y, float x);

}  // namespace zenv
