#pragma once

// Library-side access to the camera records for the calibration sources:
// the intrinsics as the projection's parameters and poses from R, t.

#include <cmath>

#include "calib3d/camera/projection.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/pose3d.h"

namespace zenv {
namespace detail {

inline Intrinsics intrinsics_of(const CameraIntrinParamNoneLinear& p) {
    Intrinsics c;
    p.get_values(c.v);
    return c;
}

// R (row-major) and t of a pose.
inline void pose_rt(const Pose3DRT& pose, double R[9], double t[3]) {
    const double* e = pose.data();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) R[i * 3 + j] = e[i * 4 + j];
        t[i] = e[i * 4 + 3];
    }
}

// The point (x, y) of the plane z = 0 of `pose`'s frame (the plane in the
// camera) on the camera ray through normalised (xn, yn): the ray s·(xn, yn,
// 1) in the plane's frame is Rᵀ (s d - t), whose z is 0. False for a ray
// parallel to the plane or meeting it behind the camera.
inline bool ray_on_plane(const Pose3DRT& pose, double xn, double yn, double& x, double& y) {
    const double* e = pose.data();
    const double d[3] = {xn, yn, 1};
    double rd[3], rt[3];
    for (int k = 0; k < 3; ++k) {
        rd[k] = e[k] * d[0] + e[4 + k] * d[1] + e[8 + k] * d[2];
        rt[k] = e[k] * e[3] + e[4 + k] * e[7] + e[8 + k] * e[11];
    }
    if (!(std::fabs(rd[2]) > 1e-15)) return false;
    const double s = rt[2] / rd[2];
    if (!(s > 0)) return false;
    x = s * rd[0] - rt[0];
    y = s * rd[1] - rt[1];
    return std::isfinite(x) && std::isfinite(y);
}

// pose := [R t; 0 1], R exactly orthonormal already.
inline void set_pose(Pose3DRT& pose, const double R[9], const double t[3]) { pose.set_rt(R, t); }

}  // namespace detail
}  // namespace zenv
