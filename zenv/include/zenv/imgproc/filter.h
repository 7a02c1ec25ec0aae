#pragma once

// Linear, blur and derivative filters, edge detection and filter kernels.
//
// Common rules (docs/ARCHITECTURE.md, "Image filters"): sources are
// non-empty two-dimensional matrices; ddepth -1 means the source depth; an
// anchor of -1 is the kernel's centre; kernels are correlated, not flipped;
// borders are read through border_interpolate (kBorderTransparent refused,
// kBorderIsolated keeps a view from reading its parent). Bad arguments raise
// exceptions::ArgumentsError before the destination is touched; the
// destination may be the source.

#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

// Sum (normalize: mean) over a ksize box around each pixel, by running sums.
ZENV_EXPORTS void box_filter(const Mat& src, Mat& dst, int ddepth, Size ksize, Point anchor = Point(-1, -1),
                             bool normalize = true, BorderTypes border_type = kBorderDefault);
// box_filter of the squared values; ddepth -1 gives 64F for integer sources.
ZENV_EXPORTS void sqr_box_filter(const Mat& src, Mat& dst, int ddepth, Size ksize, Point anchor = Point(-1, -1),
                                 bool normalize = true, BorderTypes border_type = kBorderDefault);
// Correlation with a single-channel kernel, plus delta.
ZENV_EXPORTS void filter2d(const Mat& src, Mat& dst, int ddepth, const Mat& kernel, Point anchor = Point(-1, -1),
                           double delta = 0, BorderTypes border_type = kBorderDefault);
// Correlation with kernel_x along the rows, then kernel_y down the columns
// (no rounding between the passes), plus delta.
ZENV_EXPORTS void separable_filter2d(const Mat& src, Mat& dst, int ddepth, const Mat& kernel_x, const Mat& kernel_y,
                                     Point anchor = Point(-1, -1), double delta = 0,
                                     BorderTypes border_type = kBorderDefault);

// Gaussian smoothing; a size of 0 follows from sigma, a sigma <= 0 from the
// size; sigma_y 0 takes sigma_x.
ZENV_EXPORTS void gaussian_blur(const Mat& src, Mat& dst, Size ksize, double sigma_x, double sigma_y = 0,
                                BorderTypes border_type = kBorderDefault);
// Edge-preserving smoothing over a disc of diameter d (d <= 0: from
// sigma_space), weighted by distance and by colour difference.
ZENV_EXPORTS void bilateral_filter(const Mat& src, Mat& dst, int d, double sigma_color, double sigma_space,
                                   BorderTypes border_type = kBorderDefault);
// Median over a ksize x ksize square (odd ksize), border replicated.
ZENV_EXPORTS void median_blur(const Mat& src, Mat& dst, int ksize);
// Stack blur: the triangular (tent) kernel of the given odd size, border
// replicated; exact on integer images.
ZENV_EXPORTS void stack_blur(const Mat& src, Mat& dst, Size ksize);

// Derivative of order (dx, dy) with the extended Sobel kernel of ksize 1, 3,
// 5 or 7, or the Scharr kernel (ksize kFilterscharr), scaled, plus delta.
ZENV_EXPORTS void sobel(const Mat& src, Mat& dst, int ddepth, int dx, int dy, int ksize = 3, double scale = 1,
                        double delta = 0, BorderTypes border_type = kBorderDefault);
// First derivative with the Scharr kernel.
ZENV_EXPORTS void scharr(const Mat& src, Mat& dst, int ddepth, int dx, int dy, double scale = 1, double delta = 0,
                         BorderTypes border_type = kBorderDefault);
// Sum of the second derivatives in x and y.
ZENV_EXPORTS void laplacian(const Mat& src, Mat& dst, int ddepth, int ksize = 1, double scale = 1, double delta = 0,
                            BorderTypes border_type = kBorderDefault);
// First derivatives in x and y of an 8-bit image with the 3x3 Sobel kernel,
// as 16S.
ZENV_EXPORTS void spatial_gradient(const Mat& src, Mat& dx, Mat& dy, BorderTypes border_type = kBorderDefault);
// Canny edges of an 8-bit single-channel image: 255 on edges, 0 elsewhere.
// aperture_size & 0x7FFFFFFF is the Sobel size (3, 5, 7); its top bit
// (kCannyL2Gradient) or l2_gradient selects the L2 gradient magnitude.
ZENV_EXPORTS void canny(const Mat& image, Mat& edges, double threshold1, double threshold2, int aperture_size = 3,
                        bool l2_gradient = false);

// A ksize x 1 Gaussian kernel of depth ktype (32F or 64F) whose weights sum
// to 1.
ZENV_EXPORTS Mat get_gaussian_kernel(int ksize, double sigma, int ktype = 6);
// The row and column kernels of the derivative of order (dx, dy).
ZENV_EXPORTS void get_derivatives_kernels(Mat& kx, Mat& ky, int dx, int dy, int ksize, bool normalize = false,
                                          int ktype = 5);
// The real Gabor kernel.
ZENV_EXPORTS Mat get_gabor_kernel(Size ksize, double sigma, double theta, double lambd, double gamma,
                                  double psi = 1.5707963267948966, int ktype = 6);

}  // namespace zenv
