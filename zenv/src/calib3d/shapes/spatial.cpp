// Distances and intersections of points, lines, planes and spheres, and the
// rigid transforms of the 3-D shapes. Rules in zenv/calib3d/spatial.h.

#include <algorithm>
#include <cmath>
#include <limits>

#include "calib3d/shapes/vec3.h"
#include "zenv/calib3d/spatial.h"

namespace zenv {

using detail::V3;

namespace {

// Computes distances between points and shapes, intersections of lines and planes, and shapes
// moved by a pose. Shapes are asked for valid() before their members are used, and an output is
// written as the last step, from values already computed. A false return therefore leaves the
// output as it was, and a transform may have the same object as source and destination. The
// distances have no such flag and give NaN for an invalid shape.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The parameters s, t of the closest points p1 + s d1 and p2 + t d2 of two
// lines with unit directions; false for parallel lines.
bool closest_params(const V3 &p1, const V3 &d1, const V3 &p2, const V3 &d2, double &s, double &t) {
    // The segment w + s d1 - t d2 must be perpendicular to both lines, which gives s - b t = -d
    // and b s - t = -e. For the x axis and the line through (2, -3, 1) along y, w is (-2, 3, -1),
    // so s = 2 and t = 3: the closest points are (2, 0, 0) and (2, 0, 1).
    const V3 w = p1 - p2;
    const double b = d1.dot(d2), d = d1.dot(w), e = d2.dot(w);
    const double den = 1 - b * b;  // |d1 x d2|^2 for unit directions
    // s and t stay unset on this path, so callers must not read them after false.
    if (!(den > 1e-24)) return false;
    s = (b * e - d) / den;
    t = (e - b * d) / den;
    return true;
}

}  // namespace

// ---- distances ----------------------------------------------------------

double distance_3d(const Point3 &point1, const Point3 &point2) {
    // Converting first means the differences are taken in double rather than in the coordinates'
    // own type.
    const V3 a(double(point1.x), double(point1.y), double(point1.z));
    const V3 b(double(point2.x), double(point2.y), double(point2.z));
    return (a - b).norm();
}

double distance_3d(const Point3f &point1, const Point3f &point2) {
    const V3 a(double(point1.x), double(point1.y), double(point1.z));
    const V3 b(double(point2.x), double(point2.y), double(point2.z));
    return (a - b).norm();
}

double distance_3d(const Point3d &point1, const Point3d &point2) { return (V3(point1) - V3(point2)).norm(); }

double distance_3d(const Point3d &point, const Line3D &line) { return line.distance(point); }

// Drops the side that Plane3D::distance encodes in its sign.
double distance_3d(const Point3d &point, const Plane3D &plane) { return std::fabs(plane.distance(point)); }

// Measured to the surface, so a point at the centre is one radius away.
double distance_3d(const Point3d &point, const Sphere3D &sphere) { return std::fabs(sphere.distance(point)); }

double distance_3d(const Line3D &line1, const Line3D &line2) {
    if (!line1.valid() || !line2.valid()) return kNaN;
    const V3 p1(line1.point_), d1(line1.norm_), p2(line2.point_), d2(line2.norm_);
    double s, t;
    // Parallel lines are equally far apart everywhere, so any point of the second line will do.
    if (!closest_params(p1, d1, p2, d2, s, t)) return line1.distance(line2.point_);
    return ((p1 + d1 * s) - (p2 + d2 * t)).norm();
}

// ---- intersections ------------------------------------------------------

bool intersection_3d(const Line3D &line1, const Line3D &line2, Point3d &point) {
    if (!line1.valid() || !line2.valid()) return false;
    const V3 p1(line1.point_), d1(line1.norm_), p2(line2.point_), d2(line2.norm_);
    double s, t;
    if (!closest_params(p1, d1, p2, d2, s, t)) return false;
    const V3 a = p1 + d1 * s, b = p2 + d2 * t;
    const double scale = std::max({1.0, a.max_abs(), b.max_abs()});
    // Rounding keeps computed lines from meeting exactly, so a small gap counts as a meeting. It
    // grows with the coordinates: near 1000 it may be 1e-6. The floor of 1 in scale keeps it from
    // vanishing near the origin.
    if (!((a - b).norm() <= 1e-9 * scale)) return false;
    point = ((a + b) * 0.5).point();
    return true;
}

bool intersection_3d(const Line3D &line, const Plane3D &plane, Point3d &point) {
    if (!line.valid() || !plane.valid()) return false;
    const V3 p(line.point_), d(line.norm_), n(plane.norm_);
    const double den = n.dot(d);
    // den is the cosine of the angle between line and normal. Near zero the line runs parallel to
    // the plane, and a line lying in the plane is refused as well.
    if (!(std::fabs(den) > 1e-12)) return false;
    // For the plane z = 0 and the line from (0, 0, 4) along (0.6, 0, -0.8), den is -0.8 and the
    // step -4 / -0.8 = 5, so q is (3, 0, 0).
    const V3 q = p + d * (-n.dot(p - V3(plane.point_)) / den);
    if (!q.finite()) return false;
    point = q.point();
    return true;
}

bool intersection_3d(const Plane3D &plane1, const Plane3D &plane2, Line3D &line) {
    if (!plane1.valid() || !plane2.valid()) return false;
    const V3 n1(plane1.norm_), n2(plane2.norm_);
    const V3 u = n1.cross(n2);
    const double uu = u.dot(u);
    // uu is the squared sine of the angle between the planes; parallel and coinciding planes both
    // stop here.
    if (!(uu > 1e-24)) return false;
    // The point of the line nearest the origin: a n1 + b n2 with n_i . x = o_i.
    const double o1 = n1.dot(V3(plane1.point_)), o2 = n2.dot(V3(plane2.point_));
    const double c = n1.dot(n2);
    // Solves a + b c = o1 and a c + b = o2, whose determinant 1 - c^2 equals uu. Planes x = 2 and
    // y = 3 have c = 0 and uu = 1, giving the point (2, 3, 0).
    const V3 x = (n1 * (o1 - o2 * c) + n2 * (o2 - o1 * c)) * (1 / uu);
    if (!x.finite()) return false;
    // u is only as long as the sine of the angle; update scales it to unit length.
    line.update(x.point(), u.vec());
    return true;
}

// ---- rigid transforms ---------------------------------------------------

bool transform_3d(const Point3d &src, const Pose3DRT &pose, Point3d &dst) {
    const V3 p(src);
    if (!p.finite()) return false;
    dst = detail::move_by(pose, p).point();
    return true;
}

bool transform_3d(const Line3D &src, const Pose3DRT &pose, Line3D &dst) {
    if (!src.valid()) return false;
    // A position takes the rotation and the translation, a direction the rotation alone.
    const V3 p = detail::move_by(pose, V3(src.point_)), d = detail::rotate_by(pose, V3(src.norm_));
    dst.update(p.point(), d.vec());
    return true;
}

bool transform_3d(const LineSeg3D &src, const Pose3DRT &pose, LineSeg3D &dst) {
    if (!src.valid()) return false;
    const V3 a = detail::move_by(pose, V3(src.point1_)), b = detail::move_by(pose, V3(src.point2_));
    dst.update(a.point(), b.point());
    return true;
}

bool transform_3d(const Plane3D &src, const Pose3DRT &pose, Plane3D &dst) {
    if (!src.valid()) return false;
    // A rotation preserves right angles, so the normal can be turned like any direction.
    const V3 p = detail::move_by(pose, V3(src.point_)), n = detail::rotate_by(pose, V3(src.norm_));
    dst.update(p.point(), n.vec());
    return true;
}

bool transform_3d(const Sphere3D &src, const Pose3DRT &pose, Sphere3D &dst) {
    if (!src.valid()) return false;
    const double r = src.radius_;
    dst.update(detail::move_by(pose, V3(src.center_)).point(), r);
    return true;
}

bool transform_3d(const Circle3D &src, const Pose3DRT &pose, Circle3D &dst) {
    if (!src.valid()) return false;
    const V3 c = detail::move_by(pose, V3(src.center_)), n = detail::rotate_by(pose, V3(src.norm_));
    const double r = src.radius_;
    dst.update(c.point(), n.vec(), r);
    return true;
}

bool transform_3d(const AlignedBox3D &src, const Pose3DRT &pose, Box3D &dst) {
    if (!src.valid()) return false;
    // The box's own frame: axes along the reference axes, origin at the centre.
    double R[9];
    // The rows of e hold four values, the fourth being the translation, so R takes the first three
    // of each. Since the source box is aligned with the reference axes, the pose's rotation
    // becomes the whole orientation of the result.
    const double *e = pose.data();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i * 3 + j] = e[i * 4 + j];
    const V3 c = detail::move_by(pose, V3(src.center_));
    const double t[3] = {c.x, c.y, c.z};
    Pose3DRT moved;
    moved.set_rt(R, t);
    dst.update(moved, src.size_);
    return true;
}

bool transform_3d(const Box3D &src, const Pose3DRT &pose, Box3D &dst) {
    if (!src.valid()) return false;
    // A rigid motion changes the pose and leaves the dimensions alone.
    const Vec3d size = src.size_;
    dst.update(pose.return_compose_with(src.pose_), size);
    return true;
}

bool transform_3d(const Cylinder3D &src, const Pose3DRT &pose, Cylinder3D &dst) {
    if (!src.valid()) return false;
    const double h = src.height_, r = src.radius_;
    dst.update(pose.return_compose_with(src.pose_), h, r);
    return true;
}

}  // namespace zenv
