#pragma once

// Shapes in space. Rules in docs/architecture/calib3d.md, "Conventions" and
// "3-D shapes".
//
// Geometry3DBase holds the one 32-bit geometry type that geometry_type()
// reports; each shape sets its own in its constructors, and copies carry it.
// The shapes are plain values in double; their fields (public to the library
// side, in archive order after the geometry type):
//   Plane3D       a point on the plane, the unit normal
//   Line3D        a point on the line, the unit direction
//   LineSeg3D     the two end points
//   Sphere3D      the centre, the radius
//   Circle3D      the centre, the unit normal of its plane, the radius
//   AlignedBox3D  the centre, the full edge lengths along x, y, z
//   Box3D         the pose (the box's frame in the reference frame; the centre
//                 is its translation), the full edge lengths along its axes
//   Cylinder3D    the pose (centre at its translation, axis along its z), the
//                 height, the radius
// Normals and directions are stored unit length; a zero or non-finite one is
// kept as given and makes the shape not valid(). Default shapes are empty
// (zero normals, directions, sizes and radii) and not valid().
//
// Measures: Plane3D::distance is signed (positive on the normal's side),
// Sphere3D::distance is signed (positive outside); Line3D::distance is the
// unsigned distance. axis_aligned_distance gives, per axis, how far the point
// lies from the shape along that axis (the plane: the point's coordinate
// minus that of the plane's point with the same other two coordinates; the
// sphere: the signed distance, positive outside, to the nearest surface
// point on the axis-parallel line through the point), inf where that line
// misses the shape. An invalid shape measures NaN.

#include "lumenfold/geometry/radian.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/matx.h"
#include "zenv/core/types.h"

namespace zenv {

class ZENV_EXPORTS Geometry3DBase {
public:
    enum GeometryType {
        kUnkown = 0,
        kPlane3D = 1,
        kSphere3D = 2,
        kLine3D = 3,
        kLineSeg3D = 4,
        kCircle3D = 5,
        kAlignedBox3D = 6,
        kBox3D = 7,
        kCylinder3D = 8,
    };

    // kUnkown.
    Geometry3DBase();
#ifndef SWIG
    Geometry3DBase(const Geometry3DBase &other);
    Geometry3DBase &operator=(const Geometry3DBase &other);
#endif
    virtual ~Geometry3DBase();
    virtual GeometryType geometry_type() const;

#ifndef SWIG
    // Library side: a shape's constructors set it; an archive load stores
    // what it reads.
    GeometryType geometry_type_;

protected:
    explicit Geometry3DBase(GeometryType type) : geometry_type_(type) {}
#endif
};

class ZENV_EXPORTS Plane3D : public Geometry3DBase {
public:
    Plane3D();
    // The plane through `point` with normal `norm` (normalised).
    Plane3D(const Point3d &point, const Vec3d &norm);
    // The plane through three points, normal (p2 - p1) x (p3 - p1), point p1.
    Plane3D(const Point3d &p1, const Point3d &p2, const Point3d &p3);
#ifndef SWIG
    Plane3D(const Plane3D &other);
    Plane3D &operator=(const Plane3D &other);
#endif
    ~Plane3D() override;

    void update(const Point3d &point, const Vec3d &norm);
    bool valid() const;
    double distance(const Point3d &point) const;
    Vec3d axis_aligned_distance(const Point3d &point) const;
    Point3d perpendicular_foot(const Point3d &point) const;
    // The angle of the normal to +z, in [0, pi].
    lumenfold::geometry::Radian tilt() const;
    // The azimuth of the normal, from +x toward +y, in (-pi, pi].
    lumenfold::geometry::Radian rotation() const;
    // n . p0.
    double offset() const;
    Vec3d norm() const;
    void reverse_norm();
    Point3d plane_point() const;
    // The angle between the two normals, in [0, pi].
    static lumenfold::geometry::Radian plane_angle(const Plane3D &plane1, const Plane3D &plane2);

#ifndef SWIG
    Point3d point_;
    Vec3d norm_;
#endif
};

class ZENV_EXPORTS Line3D : public Geometry3DBase {
public:
    Line3D();
    Line3D(const Point3d &point, const Vec3d &norm);
    // The line through p1 toward p2.
    Line3D(const Point3d &p1, const Point3d &p2);
#ifndef SWIG
    Line3D(const Line3D &other);
    Line3D &operator=(const Line3D &other);
#endif
    ~Line3D() override;

    void update(const Point3d &point, const Vec3d &norm);
    bool valid() const;
    double distance(const Point3d &point) const;
    Point3d perpendicular_foot(const Point3d &point) const;
    Vec3d norm() const;
    Point3d point() const;

#ifndef SWIG
    Point3d point_;
    Vec3d norm_;
#endif
};

class ZENV_EXPORTS LineSeg3D : public Geometry3DBase {
public:
    LineSeg3D();
    // From `point` along `norm` (normalised) by `length` (negative: backward).
    LineSeg3D(const Point3d &point, const Vec3d &norm, double length);
    LineSeg3D(const Point3d &p1, const Point3d &p2);
#ifndef SWIG
    LineSeg3D(const LineSeg3D &other);
    LineSeg3D &operator=(const LineSeg3D &other);
#endif
    ~LineSeg3D() override;

    void update(const Point3d &p1, const Point3d &p2);
    bool valid() const;
    // The unit direction from point1 to point2 (zero when they coincide).
    Vec3d norm() const;
    Point3d point1() const;
    Point3d point2() const;
    double length() const;

#ifndef SWIG
    Point3d point1_;
    Point3d point2_;
#endif
};

class ZENV_EXPORTS Sphere3D : public Geometry3DBase {
public:
    Sphere3D();
    Sphere3D(const Point3d &center, double radius);
    // The sphere through four points (radius 0 when they are coplanar).
    Sphere3D(const Point3d &p1, const Point3d &p2, const Point3d &p3, const Point3d &p4);
#ifndef SWIG
    Sphere3D(const Sphere3D &other);
    Sphere3D &operator=(const Sphere3D &other);
#endif
    ~Sphere3D() override;

    void update(const Point3d &center, double radius);
    bool valid() const;
    Point3d center() const;
    double radius() const;
    double distance(const Point3d &point) const;
    Vec3d axis_aligned_distance(const Point3d &point) const;

#ifndef SWIG
    Point3d center_;
    double radius_;
#endif
};

class ZENV_EXPORTS Circle3D : public Geometry3DBase {
public:
    Circle3D();
    Circle3D(const Point3d &center, const Vec3d &norm, double radius);
#ifndef SWIG
    Circle3D(const Circle3D &other);
    Circle3D &operator=(const Circle3D &other);
#endif
    ~Circle3D() override;

    void update(const Point3d &center, const Vec3d &norm, double radius);
    bool valid() const;
    Vec3d norm() const;
    Point3d center() const;
    double radius() const;

#ifndef SWIG
    Point3d center_;
    Vec3d norm_;
    double radius_;
#endif
};

class ZENV_EXPORTS AlignedBox3D : public Geometry3DBase {
public:
    AlignedBox3D();
    // The centre and the full edge lengths.
    AlignedBox3D(const Point3d &center, const Vec3d &size);
    // The box spanned by two opposite corners.
    AlignedBox3D(const Point3d &corner1, const Point3d &corner2);
#ifndef SWIG
    AlignedBox3D(const AlignedBox3D &other);
    AlignedBox3D &operator=(const AlignedBox3D &other);
#endif
    ~AlignedBox3D() override;

    void update(const Point3d &center, const Vec3d &size);
    bool valid() const;
    Point3d center() const;
    Vec3d size() const;

#ifndef SWIG
    Point3d center_;
    Vec3d size_;
#endif
};

class ZENV_EXPORTS Box3D : public Geometry3DBase {
public:
    Box3D();
    Box3D(const Pose3DRT &pose, const Vec3d &size);
#ifndef SWIG
    Box3D(const Box3D &other);
    Box3D &operator=(const Box3D &other);
#endif
    ~Box3D() override;

    void update(const Pose3DRT &pose, const Vec3d &size);
    bool valid() const;
    Pose3DRT pose() const;
    Point3d center() const;
    Vec3d size() const;

#ifndef SWIG
    Pose3DRT pose_;
    Vec3d size_;
#endif
};

class ZENV_EXPORTS Cylinder3D : public Geometry3DBase {
public:
    Cylinder3D();
    Cylinder3D(const Pose3DRT &pose, double height, double radius);
#ifndef SWIG
    Cylinder3D(const Cylinder3D &other);
    Cylinder3D &operator=(const Cylinder3D &other);
#endif
    ~Cylinder3D() override;

    void update(const Pose3DRT &pose, double height, double radius);
    bool valid() const;
    Pose3DRT pose() const;
    Point3d center() const;
    double height() const;
    double radius() const;

#ifndef SWIG
    Pose3DRT pose_;
    double height_;
    double radius_;
#endif
};

#ifndef SWIG

// The copies compiled into every binary that uses the shapes.
__attribute__((used)) inline Geometry3DBase::Geometry3DBase(const Geometry3DBase &other)
    : geometry_type_(other.geometry_type_) {}
__attribute__((used)) inline Geometry3DBase &Geometry3DBase::operator=(const Geometry3DBase &other) {
    geometry_type_ = other.geometry_type_;
    return *this;
}

__attribute__((used)) inline Plane3D::Plane3D(const Plane3D &other)
    : Geometry3DBase(other), point_(other.point_), norm_(other.norm_) {}
__attribute__((used)) inline Plane3D &Plane3D::operator=(const Plane3D &other) {
    Geometry3DBase::operator=(other);
    point_ = other.point_; norm_ = other.norm_;
    return *this;
}
__attribute__((used)) inline Line3D::Line3D(const Line3D &other)
    : Geometry3DBase(other), point_(other.point_), norm_(other.norm_) {}
__attribute__((used)) inline Line3D &Line3D::operator=(const Line3D &other) {
    Geometry3DBase::operator=(other);
    point_ = other.point_; norm_ = other.norm_;
    return *this;
}
__attribute__((used)) inline LineSeg3D::LineSeg3D(const LineSeg3D &other)
    : Geometry3DBase(other), point1_(other.point1_), point2_(other.point2_) {}
__attribute__((used)) inline LineSeg3D &LineSeg3D::operator=(const LineSeg3D &other) {
    Geometry3DBase::operator=(other);
    point1_ = other.point1_; point2_ = other.point2_;
    return *this;
}
__attribute__((used)) inline Sphere3D::Sphere3D(const Sphere3D &other)
    : Geometry3DBase(other), center_(other.center_), radius_(other.radius_) {}
__attribute__((used)) inline Sphere3D &Sphere3D::operator=(const Sphere3D &other) {
    Geometry3DBase::operator=(other);
    center_ = other.center_; radius_ = other.radius_;
    return *this;
}
__attribute__((used)) inline Circle3D::Circle3D(const Circle3D &other)
    : Geometry3DBase(other), center_(other.center_), norm_(other.norm_), radius_(other.radius_) {}
__attribute__((used)) inline Circle3D &Circle3D::operator=(const Circle3D &other) {
    Geometry3DBase::operator=(other);
    center_ = other.center_; norm_ = other.norm_; radius_ = other.radius_;
    return *this;
}
__attribute__((used)) inline AlignedBox3D::AlignedBox3D(const AlignedBox3D &other)
    : Geometry3DBase(other), center_(other.center_), size_(other.size_) {}
__attribute__((used)) inline AlignedBox3D &AlignedBox3D::operator=(const AlignedBox3D &other) {
    Geometry3DBase::operator=(other);
    center_ = other.center_; size_ = other.size_;
    return *this;
}
__attribute__((used)) inline Box3D::Box3D(const Box3D &other)
    : Geometry3DBase(other), pose_(other.pose_), size_(other.size_) {}
__attribute__((used)) inline Box3D &Box3D::operator=(const Box3D &other) {
    Geometry3DBase::operator=(other);
    pose_ = other.pose_; size_ = other.size_;
    return *this;
}
__attribute__((used)) inline Cylinder3D::Cylinder3D(const Cylinder3D &other)
    : Geometry3DBase(other), pose_(other.pose_), height_(other.height_), radius_(other.radius_) {}
__attribute__((used)) inline Cylinder3D &Cylinder3D::operator=(const Cylinder3D &other) {
    Geometry3DBase::operator=(other);
    pose_ = other.pose_; height_ = other.height_; radius_ = other.radius_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
