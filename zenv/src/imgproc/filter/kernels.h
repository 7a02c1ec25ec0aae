#pragma once

// The kernels of the linear filters as plain coefficient lists.

#include <vector>

namespace zenv {
namespace filter {

// Gaussian weights of an odd or even length n summing to 1; sigma <= 0 is
// taken from n: 0.3 * ((n - 1) / 2 - 1) + 0.8.
std::vector<double> gaussian_weights(int n, double sigma);
// The kernel length a Gaussian of this sigma gets on a source of this depth:
// round(sigma * 6 + 1) | 1 for 8U (three sigmas each side), round(sigma * 8
// + 1) | 1 otherwise.
int gaussian_size(double sigma, int depth);
// The 1-D derivative kernel of order `order` of the extended Sobel family:
// ksize 1 (orders 0, 1, 2: [1], [-1 0 1], [1 -2 1]), 3, 5, 7 (the binomial
// smoothing of length ksize - order convolved with order differences), or
// ksize -1 (Scharr: [3 10 3], [-1 0 1]). Integer coefficients.
std::vector<double> derivative_kernel(int order, int ksize);
// Refuses derivative orders and sizes the family does not have.
void check_derivative(int dx, int dy, int ksize, const char* func);

}  // namespace filter
}  // namespace zenv
