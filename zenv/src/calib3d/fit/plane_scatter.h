#pragma once

// The least-squares plane of points from their mean and scatter, shared by
// the plane model and the plane estimate of range images (which sums the
// scatter over pixels without keeping the points).

#include "calib3d/shapes/vec3.h"
#include "zenv/calib3d/geometry3d.h"

namespace zenv {
namespace detail {

// A fitted normal faces +z; a vertical plane's faces +y, then +x.
inline V3 face_up(const V3 &n) {
    const bool flip = n.z < 0 || (n.z == 0 && (n.y < 0 || (n.y == 0 && n.x < 0)));
    return flip ? -n : n;
}

// Adds the products of a point (about the points' mean) to the scatter
// s = (xx, xy, xz, yy, yz, zz).
inline void add_scatter(const V3 &q, double s[6]) {
    s[0] += q.x * q.x;
    s[1] += q.x * q.y;
    s[2] += q.x * q.z;
    s[3] += q.y * q.y;
    s[4] += q.y * q.z;
    s[5] += q.z * q.z;
}

// The plane through `mean` whose normal is the direction of least spread
// of the scatter (facing +z); false for (nearly) collinear points or
// numbers that are not finite.
bool plane_from_scatter(const V3 &mean, const double s[6], Plane3D &plane);

}  // namespace detail
}  // namespace zenv
