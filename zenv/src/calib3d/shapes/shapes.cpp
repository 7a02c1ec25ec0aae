// The 3-D shapes: construction (normals and directions made unit length),
// validity and the members that measure. Rules in zenv/calib3d/geometry3d.h.

#include <cmath>
#include <limits>

#include "calib3d/shapes/vec3.h"
#include "zenv/calib3d/geometry3d.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using detail::V3;

namespace {

// Builds the 3-D shapes, tells whether they are usable and measures against them. The constructors
// that take values start from the default state and go through update, which stores what it is
// given and refuses nothing; directions are scaled to unit length where possible. Unusable input
// therefore shows up in valid(), which the distance, foot and angle members ask first, answering
// NaN when it fails. Their formulas depend on that check: with a unit normal or direction, a dot
// or cross product is already a length.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN fails the first comparison and infinity the second test.
bool positive_finite(double v) { return v > 0 && std::isfinite(v); }

// The circumcentre of four points: the solution of 2 (p_i - p_1) . c =
// |p_i|^2 - |p_1|^2 (i = 2, 3, 4), relative to p_1 for accuracy. False for
// coplanar points (or nearly so, relative to their spread).
bool circumcentre(const V3 &p1, const V3 &p2, const V3 &p3, const V3 &p4, V3 &c) {
    // For (0,0,0), (2,0,0), (0,2,0) and (0,0,2), det is 8 and num is (16,16,16), so c is num / 16
    // = (1,1,1), at distance sqrt(3) from all four points.
    const V3 a = p2 - p1, b = p3 - p1, d = p4 - p1;
    const double det = a.dot(b.cross(d));
    const double scale = a.norm() * b.norm() * d.norm();
    // det is six times the signed volume of the tetrahedron. Dividing by the three edge lengths
    // would remove its size, so the limit means the same for small and large figures. The negated
    // comparison also refuses NaN and coinciding points, where both sides are 0.
    if (!(std::fabs(det) > 1e-12 * scale) || !std::isfinite(det)) return false;
    // c - p1 = (|a|^2 (b x d) + |b|^2 (d x a) + |d|^2 (a x b)) / (2 det)
    const V3 num = b.cross(d) * a.dot(a) + d.cross(a) * b.dot(b) + a.cross(b) * d.dot(d);
    c = p1 + num * (1 / (2 * det));
    return c.finite();
}

}  // namespace

// ---- the base -----------------------------------------------------------

Geometry3DBase::Geometry3DBase() : geometry_type_(kUnkown) {}
Geometry3DBase::~Geometry3DBase() {}
Geometry3DBase::GeometryType Geometry3DBase::geometry_type() const { return geometry_type_; }

// ---- Plane3D ------------------------------------------------------------

Plane3D::Plane3D() : Geometry3DBase(kPlane3D), point_(0, 0, 0), norm_(0, 0, 0) {}
Plane3D::Plane3D(const Point3d &point, const Vec3d &norm) : Plane3D() { update(point, norm); }
// The order of the points sets the side the normal faces: (0,0,0), (1,0,0), (0,1,0) give (0,0,1),
// and swapping the last two gives (0,0,-1). A zero cross product, from points on one line, leaves
// the plane invalid.
Plane3D::Plane3D(const Point3d &p1, const Point3d &p2, const Point3d &p3) : Plane3D() {
    const V3 a(p1), b(p2), c(p3);
    update(p1, (b - a).cross(c - a).vec());
}
Plane3D::~Plane3D() {}

void Plane3D::update(const Point3d &point, const Vec3d &norm) {
    point_ = point;
    // A zero normal stays zero and a non-finite one does not become finite, so valid() fails for
    // both.
    norm_ = detail::unit_or_same(V3(norm)).vec();
}

bool Plane3D::valid() const { return V3(point_).finite() && detail::is_unit(V3(norm_)); }

double Plane3D::distance(const Point3d &point) const {
    if (!valid()) return kNaN;
    // Signed: positive on the side the normal points to, negative on the other. perpendicular_foot
    // needs this sign.
    return V3(norm_).dot(V3(point) - V3(point_));
}

Vec3d Plane3D::axis_aligned_distance(const Point3d &point) const {
    if (!valid()) return detail::nan3().vec();
    const double d = distance(point);
    double out[3];
    for (int k = 0; k < 3; ++k) {
        const double nk = norm_.val[k];
        // Subtracting d / nk from coordinate k lands on the plane. With normal (0.6, 0, 0.8) and d
        // = 2.4 the result is (4, infinity, 3). An axis parallel to the plane gives infinity even
        // for a point in the plane.
        out[k] = nk == 0 ? kInf : d / nk;
    }
    return Vec3d(out[0], out[1], out[2]);
}

Point3d Plane3D::perpendicular_foot(const Point3d &point) const {
    if (!valid()) return detail::nan3().point();
    // Stepping back along the normal by the signed distance reaches the plane from either side.
    return (V3(point) - V3(norm_) * distance(point)).point();
}

geo::Radian Plane3D::tilt() const {
    if (!valid()) return geo::Radian(float(kNaN));
    const V3 n(norm_);
    // The angle from the +z axis to the normal, from 0 to pi. atan2 stays accurate near both ends,
    // where an arc cosine of n.z would lose digits. A normal of (0.6, 0, 0.8) gives about 0.6435.
    return geo::Radian(float(std::atan2(std::sqrt(n.x * n.x + n.y * n.y), n.z)));
}

geo::Radian Plane3D::rotation() const {
    if (!valid()) return geo::Radian(float(kNaN));
    // The heading of the normal in the xy plane, counted from +x. For a normal along z both
    // arguments are zero and the angle carries no meaning.
    return geo::Radian(float(std::atan2(norm_.val[1], norm_.val[0])));
}

double Plane3D::offset() const {
    if (!valid()) return kNaN;
    // The plane is the set of x with norm . x = offset, so this is its signed distance from the
    // origin along the normal.
    return V3(norm_).dot(V3(point_));
}

Vec3d Plane3D::norm() const { return norm_; }
// The plane stays the same set of points, but distance and offset change sign and tilt becomes pi
// - tilt.
void Plane3D::reverse_norm() { norm_ = (-V3(norm_)).vec(); }
Point3d Plane3D::plane_point() const { return point_; }

geo::Radian Plane3D::plane_angle(const Plane3D &plane1, const Plane3D &plane2) {
    if (!plane1.valid() || !plane2.valid()) return geo::Radian(float(kNaN));
    const V3 a(plane1.norm_), b(plane2.norm_);
    // The angle between the normals, from 0 to pi, rather than the acute angle between the planes:
    // reversing one normal turns an angle a into pi - a.
    return geo::Radian(float(std::atan2(a.cross(b).norm(), a.dot(b))));
}

// ---- Line3D -------------------------------------------------------------

Line3D::Line3D() : Geometry3DBase(kLine3D), point_(0, 0, 0), norm_(0, 0, 0) {}
Line3D::Line3D(const Point3d &point, const Vec3d &norm) : Line3D() { update(point, norm); }
// Coinciding points give a zero direction, hence an invalid line.
Line3D::Line3D(const Point3d &p1, const Point3d &p2) : Line3D() { update(p1, (V3(p2) - V3(p1)).vec()); }
Line3D::~Line3D() {}

void Line3D::update(const Point3d &point, const Vec3d &norm) {
    point_ = point;
    norm_ = detail::unit_or_same(V3(norm)).vec();
}

bool Line3D::valid() const { return V3(point_).finite() && detail::is_unit(V3(norm_)); }

double Line3D::distance(const Point3d &point) const {
    if (!valid()) return kNaN;
    // For a unit direction the cross product's length is the distance itself. On the x axis, the
    // point (5, 3, 4) gives (0, 4, -3), so 5.
    return (V3(point) - V3(point_)).cross(V3(norm_)).norm();
}

Point3d Line3D::perpendicular_foot(const Point3d &point) const {
    if (!valid()) return detail::nan3().point();
    const V3 d(norm_), p0(point_);
    // The dot product is the signed run along the line from point_ to the foot.
    return (p0 + d * d.dot(V3(point) - p0)).point();
}

Vec3d Line3D::norm() const { return norm_; }
Point3d Line3D::point() const { return point_; }

// ---- LineSeg3D ----------------------------------------------------------

LineSeg3D::LineSeg3D() : Geometry3DBase(kLineSeg3D), point1_(0, 0, 0), point2_(0, 0, 0) {}
LineSeg3D::LineSeg3D(const Point3d &point, const Vec3d &norm, double length) : LineSeg3D() {
    V3 d;
    const V3 p(point);
    // A zero direction puts both ends on the same point, which valid() then rejects. A negative
    // length places the second end on the opposite side.
    update(point, detail::unit(V3(norm), d) ? (p + d * length).point() : point);
}
LineSeg3D::LineSeg3D(const Point3d &p1, const Point3d &p2) : LineSeg3D() { update(p1, p2); }
LineSeg3D::~LineSeg3D() {}

void LineSeg3D::update(const Point3d &p1, const Point3d &p2) {
    point1_ = p1;
    point2_ = p2;
}

bool LineSeg3D::valid() const {
    const V3 a(point1_), b(point2_);
    // Compares the largest coordinate difference rather than the length, because squaring very
    // small differences can underflow to 0 for ends that do differ.
    return a.finite() && b.finite() && (b - a).max_abs() > 0;
}

Vec3d LineSeg3D::norm() const {
    V3 d(0, 0, 0);
    // unit leaves d alone when the ends coincide, so the result is then the zero vector.
    detail::unit(V3(point2_) - V3(point1_), d);
    return d.vec();
}

Point3d LineSeg3D::point1() const { return point1_; }
Point3d LineSeg3D::point2() const { return point2_; }
double LineSeg3D::length() const { return (V3(point2_) - V3(point1_)).norm(); }

// ---- Sphere3D -----------------------------------------------------------

Sphere3D::Sphere3D() : Geometry3DBase(kSphere3D), center_(0, 0, 0), radius_(0) {}
Sphere3D::Sphere3D(const Point3d &center, double radius) : Sphere3D() { update(center, radius); }
Sphere3D::Sphere3D(const Point3d &p1, const Point3d &p2, const Point3d &p3, const Point3d &p4) : Sphere3D() {
    const V3 a(p1);
    V3 c;
    // Any of the four points would give the radius. Without a circumcentre the sphere takes the
    // mean of the points and radius 0, which keeps it invalid.
    if (circumcentre(a, V3(p2), V3(p3), V3(p4), c)) {
        update(c.point(), (a - c).norm());
    } else {
        update(((a + V3(p2) + V3(p3) + V3(p4)) * 0.25).point(), 0);
    }
}
Sphere3D::~Sphere3D() {}

void Sphere3D::update(const Point3d &center, double radius) {
    center_ = center;
    radius_ = radius;
}

bool Sphere3D::valid() const { return V3(center_).finite() && positive_finite(radius_); }
Point3d Sphere3D::center() const { return center_; }
double Sphere3D::radius() const { return radius_; }

double Sphere3D::distance(const Point3d &point) const {
    if (!valid()) return kNaN;
    // Zero on the surface, negative inside, down to -radius at the centre.
    return (V3(point) - V3(center_)).norm() - radius_;
}

Vec3d Sphere3D::axis_aligned_distance(const Point3d &point) const {
    if (!valid()) return detail::nan3().vec();
    const V3 d = V3(point) - V3(center_);
    double out[3];
    for (int k = 0; k < 3; ++k) {
        // The line through the point along axis k meets the sphere where the
        // k-th offset is +-h, h the half chord.
        const double across = d.dot(d) - d[k] * d[k];
        const double h2 = radius_ * radius_ - across;
        // Negative when the point lies between the two crossings, infinity when the line misses
        // the sphere. With radius 5 and offset (10, 3, 0), along x the half chord is sqrt(25 - 9)
        // = 4 and the result 6; along y, h2 is 25 - 100, so infinity.
        out[k] = h2 < 0 ? kInf : std::fabs(d[k]) - std::sqrt(h2);
    }
    return Vec3d(out[0], out[1], out[2]);
}

// ---- Circle3D -----------------------------------------------------------

Circle3D::Circle3D() : Geometry3DBase(kCircle3D), center_(0, 0, 0), norm_(0, 0, 0), radius_(0) {}
Circle3D::Circle3D(const Point3d &center, const Vec3d &norm, double radius) : Circle3D() {
    update(center, norm, radius);
}
Circle3D::~Circle3D() {}

void Circle3D::update(const Point3d &center, const Vec3d &norm, double radius) {
    center_ = center;
    norm_ = detail::unit_or_same(V3(norm)).vec();
    radius_ = radius;
}

bool Circle3D::valid() const {
    return V3(center_).finite() && detail::is_unit(V3(norm_)) && positive_finite(radius_);
}
Vec3d Circle3D::norm() const { return norm_; }
Point3d Circle3D::center() const { return center_; }
double Circle3D::radius() const { return radius_; }

// ---- AlignedBox3D -------------------------------------------------------

AlignedBox3D::AlignedBox3D() : Geometry3DBase(kAlignedBox3D), center_(0, 0, 0), size_(0, 0, 0) {}
AlignedBox3D::AlignedBox3D(const Point3d &center, const Vec3d &size) : AlignedBox3D() { update(center, size); }
AlignedBox3D::AlignedBox3D(const Point3d &corner1, const Point3d &corner2) : AlignedBox3D() {
    const V3 a(corner1), b(corner2), d = b - a;
    // Absolute differences allow opposite corners in either order: (1, 5, 0) and (3, 1, 2) give
    // centre (2, 3, 1) and full edge lengths (2, 4, 2). Corners that share a coordinate make an
    // invalid box.
    update(((a + b) * 0.5).point(), Vec3d(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)));
}
AlignedBox3D::~AlignedBox3D() {}

void AlignedBox3D::update(const Point3d &center, const Vec3d &size) {
    center_ = center;
    size_ = size;
}

bool AlignedBox3D::valid() const {
    return V3(center_).finite() && positive_finite(size_.val[0]) && positive_finite(size_.val[1]) &&
           positive_finite(size_.val[2]);
}
Point3d AlignedBox3D::center() const { return center_; }
Vec3d AlignedBox3D::size() const { return size_; }

// ---- Box3D --------------------------------------------------------------

Box3D::Box3D() : Geometry3DBase(kBox3D), pose_(), size_(0, 0, 0) {}
Box3D::Box3D(const Pose3DRT &pose, const Vec3d &size) : Box3D() { update(pose, size); }
Box3D::~Box3D() {}

void Box3D::update(const Pose3DRT &pose, const Vec3d &size) {
    pose_ = pose;
    size_ = size;
}

// Looks at the edge lengths only; the pose takes no part in the answer.
bool Box3D::valid() const {
    return positive_finite(size_.val[0]) && positive_finite(size_.val[1]) && positive_finite(size_.val[2]);
}
Pose3DRT Box3D::pose() const { return pose_; }
// The box's own origin is its centre, so the translation of the pose is the centre.
Point3d Box3D::center() const { return detail::translation_of(pose_).point(); }
Vec3d Box3D::size() const { return size_; }

// ---- Cylinder3D ---------------------------------------------------------

Cylinder3D::Cylinder3D() : Geometry3DBase(kCylinder3D), pose_(), height_(0), radius_(0) {}
Cylinder3D::Cylinder3D(const Pose3DRT &pose, double height, double radius) : Cylinder3D() {
    update(pose, height, radius);
}
Cylinder3D::~Cylinder3D() {}

void Cylinder3D::update(const Pose3DRT &pose, double height, double radius) {
    pose_ = pose;
    height_ = height;
    radius_ = radius;
}

// As for Box3D, only the dimensions count and the pose is not examined.
bool Cylinder3D::valid() const { return positive_finite(height_) && positive_finite(radius_); }
Pose3DRT Cylinder3D::pose() const { return pose_; }
Point3d Cylinder3D::center() const { return detail::translation_of(pose_).point(); }
double Cylinder3D::height() const { return height_; }
double Cylinder3D::radius() const { return radius_; }

}  // namespace zenv
