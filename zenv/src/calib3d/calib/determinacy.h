#pragma once

// The tests by which the estimators of the family decide that their data
// determine what they estimate, before they report success. Rules in
// docs/architecture/calib3d.md, "Determinacy".

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zenv {
namespace detail {

// The relative rounding of single precision: the points, features and grids
// of the interface are floats, so a layout is only as exact as they are.
constexpr double kSingleEps = 0x1p-24;

// True when points spread along their least direction: its RMS spread
// (from `least`, the least eigenvalue of their centred scatter, over
// `count` points) above 1e-6 of the largest one and above 16 units of
// rounding of `magnitude`, the largest coordinate's size.
inline bool spread_determined(double least, double largest, double count, double magnitude) {
    const double lo = std::sqrt(std::max(least, 0.0) / count), hi = std::sqrt(std::max(largest, 0.0) / count);
    return lo > 1e-6 * hi && lo > 16 * kSingleEps * magnitude;
}

// True when the least singular value `s` that a linear start needs (of a
// normalised design matrix whose largest is `s0`) stands above the rounding
// of coordinates of relative size `magnitude` (their largest size over
// their spread, both sides summed) and above twice `next`, the singular
// value the data's own misfit leaves (0 for an exact system).
inline bool null_space_determined(double s, double s0, double next, double magnitude) {
    return s > 16 * kSingleEps * magnitude * s0 && s > 2 * next;
}

// The mean of points (not empty).
inline std::array<double, 2> mean_of(const std::vector<std::array<double, 2>>& p) {
    double mx = 0, my = 0;
    for (const auto& q : p) {
        mx += q[0];
        my += q[1];
    }
    return {mx / p.size(), my / p.size()};
}

// The RMS distance of points from their mean.
inline double rms_spread(const std::vector<std::array<double, 2>>& p) {
    if (p.empty()) return 0;
    const auto [mx, my] = mean_of(p);
    double s = 0;
    for (const auto& q : p) s += (q[0] - mx) * (q[0] - mx) + (q[1] - my) * (q[1] - my);
    return std::sqrt(s / p.size());
}

// True when a fit's RMS error is one the model explains: at most 5 % of the
// RMS spread of the observations. A larger one is a minimum that does not
// fit the data, not their noise.
inline bool residual_consistent(double rms, double spread) { return rms <= 0.05 * spread; }

}  // namespace detail
}  // namespace zenv
