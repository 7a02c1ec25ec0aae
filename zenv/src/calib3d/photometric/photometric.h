#pragma once

// The computations of photometric stereo: the lights, the per-pixel solve,
// the height, the curvatures and the 8-bit views. Rules in
// zenv/calib3d/photometric_stero.h.

#include <vector>

#include "lumenfold/geometry/radian.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {
namespace photometric {

// Whether the images form a series: all non-empty, 2-D, one channel, of one
// size and one depth among 8U, 16U, 32F and 64F.
bool is_series(const std::vector<Mat>& images);

// The lights of n images: the given slants and tilts, or for an empty list
// slants of 45° and tilts 2πi/n. Fills the angles used, the n × 3 light
// matrix L and the 3 × n solver (LᵀL)⁻¹Lᵀ (64F). False for a list of another
// length, an angle that is not finite, or lights in one plane through the
// origin.
bool make_lights(int n, const std::vector<lumenfold::geometry::Radian>& slants,
                 const std::vector<lumenfold::geometry::Radian>& tilts,
                 std::vector<lumenfold::geometry::Radian>& used_slants,
                 std::vector<lumenfold::geometry::Radian>& used_tilts, Mat& lights, Mat& solver);

// The per-pixel results asked for (null: not wanted), each a new matrix:
// albedo 32FC1, normal 32FC3, gradient and normalised gradient 32FC2.
struct SolveOutputs {
    Mat* albedo = nullptr;
    Mat* normal = nullptr;
    Mat* gradient = nullptr;
    Mat* normalized_gradient = nullptr;
};
void solve(const std::vector<Mat>& images, const Mat& solver, float precision, const SolveOutputs& out);

// The height of a 32FC2 gradient, integrated in the Fourier domain.
Mat integrate(const Mat& gradient);

// The derivative kernels of size ksize (normalised, 32F): smoothing, first
// and second order.
void derivative_kernels(int ksize, Mat& smooth, Mat& first, Mat& second);
// hx, hy, hxx, hxy, hyy of a 32FC1 height by those kernels.
std::vector<Mat> derivatives(const Mat& height, const Mat& smooth, const Mat& first, const Mat& second);
// The mean (gauss = false) or Gaussian curvature from the derivatives.
Mat curvature(const std::vector<Mat>& d, bool gauss);

// 8UC1 / 8UC3 views.
enum class View { kStretch, kNormal, kSigned };
Mat view_8u(const Mat& m, View kind);

}  // namespace photometric
}  // namespace detail
}  // namespace zenv
