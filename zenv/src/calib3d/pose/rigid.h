#pragma once

// Rigid motions of 3-D space as R (row-major 3 x 3) and t, for the
// calibrations that chain poses: composition, inverse, conversion from and to
// Pose3DRT, and the left increment by a small rotation vector.

#include <algorithm>

#include "calib3d/pose/rotation.h"
#include "zenv/calib3d/pose3d.h"

namespace zenv {
namespace detail {

struct Rigid {
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 0};
};

// a · b: b's frame through a.
inline Rigid compose(const Rigid& a, const Rigid& b) {
    Rigid c;
    mul3(a.R, b.R, c.R);
    for (int i = 0; i < 3; ++i) c.t[i] = a.R[i * 3] * b.t[0] + a.R[i * 3 + 1] * b.t[1] + a.R[i * 3 + 2] * b.t[2] + a.t[i];
    return c;
}

// [Rᵀ −Rᵀt].
inline Rigid inverse(const Rigid& a) {
    Rigid c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.R[i * 3 + j] = a.R[j * 3 + i];
    for (int i = 0; i < 3; ++i) c.t[i] = -(c.R[i * 3] * a.t[0] + c.R[i * 3 + 1] * a.t[1] + c.R[i * 3 + 2] * a.t[2]);
    return c;
}

// R := exp([w]×) R, t := t + dt.
inline void increment(Rigid& a, const double w[3], const double dt[3]) {
    double dR[9], Rn[9];
    rotation_from_vector(w, dR);
    mul3(dR, a.R, Rn);
    std::copy(Rn, Rn + 9, a.R);
    for (int k = 0; k < 3; ++k) a.t[k] += dt[k];
}

inline Rigid rigid_of(const Pose3DRT& pose) {
    Rigid r;
    const double* e = pose.data();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.R[i * 3 + j] = e[i * 4 + j];
        r.t[i] = e[i * 4 + 3];
    }
    return r;
}

inline Pose3DRT pose_of(const Rigid& r) {
    Pose3DRT p;
    p.set_rt(r.R, r.t);
    return p;
}

}  // namespace detail
}  // namespace zenv
