#pragma once

// The one damped least-squares (Levenberg-Marquardt) core of the
// calibrations and pose estimates. The parameters are a global part (the
// camera's intrinsics, say) and independent blocks of equal size (one pose
// per view). A block's residuals depend on the global part and on that block
// only, so the normal equations are solved through the Schur complement of
// the block-diagonal part: one small dense solve per block and one dense
// solve of the global size.
//
// The problem computes, for the current state, each block's residuals and
// their Jacobians with respect to the global and block increments, and
// applies increments (on a manifold where it likes: the poses here turn by a
// small rotation vector on the left). Global parameters can be held fixed.

#include <functional>
#include <vector>

namespace zenv {
namespace detail {

struct LmProblem {
    int global_count = 0;  // number of global parameters
    int block_count = 0;   // number of blocks
    int block_size = 0;    // parameters of each block
    // Residuals of block b (size m), with J_g (m x global_count, row-major)
    // and J_b (m x block_size, row-major). Return false when the state is
    // unusable (a point behind the camera, say); the step is then refused.
    std::function<bool(int b, std::vector<double>& r, std::vector<double>& jg, std::vector<double>& jb)> evaluate;
    // Residuals only (the Jacobians may be skipped); defaults to evaluate.
    std::function<bool(int b, std::vector<double>& r)> residuals;
    // State access for trial steps: save, restore, and apply increments.
    std::function<void()> save;
    std::function<void()> restore;
    std::function<void(const double* dg, const double* const* db)> apply;
    std::vector<bool> fixed;  // global parameters held, size global_count (empty: none)
    // Asked after every accepted step (when given): true ends the run there.
    std::function<bool()> stop;
};

struct LmSettings {
    int max_iterations = 100;
    double relative_tolerance = 1e-12;  // stop when the cost falls by less than this share
    double step_tolerance = 1e-12;      // or the step's norm relative to the parameters' scale
};

struct LmResult {
    double cost = 0;  // sum of squared residuals at the end
    int residual_count = 0;
    int iterations = 0;
    bool ok = false;  // the state was usable at the start and the solves succeeded
    // The least eigenvalue of the final normal equations scaled to a unit
    // diagonal (blocks and the reduced system of the free global
    // parameters): near 0 when the data leave a combination of parameters
    // free (see determined()).
    double conditioning = 0;
    // The residuals fix every free parameter.
    bool determined() const { return conditioning > 1e-12; }
    // The variances of the global parameters at the end (0 for held ones):
    // σ² (JᵀJ)⁻¹ reduced to them, σ² the cost per degree of freedom.
    std::vector<double> variance;
};

LmResult levenberg_marquardt(const LmProblem& problem, const LmSettings& settings = LmSettings());

}  // namespace detail
}  // namespace zenv
