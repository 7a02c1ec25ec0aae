#pragma once

// Rigid 3-D poses. Rules in docs/architecture/calib3d.md, "Conventions".
//
// A Pose3DRT holds one 4 x 4 single-channel double matrix [R t; 0 1], R a
// rotation (orthonormal, determinant +1) and t a translation. A pose "A in B"
// maps coordinates of frame A into frame B: p_B = R p_A + t. The default pose
// is the identity. Copies own their matrix; the matrix getters return copies.
//
// Matrices taken as input:
// - a whole pose: 3 x 4 or 4 x 4, one channel, 32F or 64F; a 4 x 4 whose
//   last row is not (0, 0, 0, 1) is refused;
// - a rotation: 3 x 3 (orthonormal within 1e-6, determinant positive) or a
//   rotation vector of 3 elements (3 x 1 or 1 x 3; axis times angle in
//   radians), one channel, 32F or 64F;
// - a translation: 3 elements (3 x 1 or 1 x 3), one channel, 32F or 64F.
// Every element must be finite. The constructors raise ArgumentsError for a
// refused matrix; set_rotation and set_translation_mat return false and leave
// the pose as it was. Numbers given directly (set_translation, translate,
// rotate) must be finite (ArgumentsError, the pose unchanged).
//
// Composition: a.return_compose_with(b) is a · b (b's frame mapped through a);
// a.transform(b) sets a := b · a. rotate and translate move the pose in its
// reference frame: rotate left-multiplies by the rotation about `center`
// (Rz · Ry · Rx for the three angles, or `angle` about the axis `axis`, a
// right-hand turn), translate adds to t.

#include "lumenfold/geometry/radian.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/matx.h"
#include "zenv/core/types.h"

namespace zenv {

class ZENV_EXPORTS Pose3DBase {
public:
    // The kinds of pose representation.
    enum class Pose3DType {
        kPoseRTMatrix = 0,
        kPoseAngleAxis = 1,
        kPoseQuad = 2,
    };

    virtual ~Pose3DBase();
    // The pose as a 4 x 4 64F matrix [R t; 0 1].
    virtual Mat get_rt_matrix() const = 0;

#ifndef SWIG
    Pose3DBase();
    Pose3DBase(const Pose3DBase &other);
    Pose3DBase &operator=(const Pose3DBase &other);

protected:
    Pose3DType pose_type_;
#endif
};

class ZENV_EXPORTS Pose3DRT : public Pose3DBase {
public:
    Pose3DRT();
    explicit Pose3DRT(const Mat &rt);
    Pose3DRT(const Pose3DRT &other);
    Pose3DRT(const Mat &rotation, const Mat &translation);
    ~Pose3DRT() override;
#ifndef SWIG
    Pose3DRT &operator=(const Pose3DRT &other);
#endif

    Mat get_rt_matrix() const override;
    // R as 3 x 3 64F and t as 3 x 1 64F.
    Mat get_rotation() const;
    Mat get_translation() const;
    bool set_rotation(const Mat &rotation);
    bool set_translation_mat(const Mat &translation);
    Pose3DRT &set_translation(double x, double y, double z);

    Pose3DRT &invert();
    Pose3DRT return_invert() const;
    Pose3DRT return_compose_with(const Pose3DRT &other) const;
    Pose3DRT &transform(const Pose3DRT &other);

    Pose3DRT &rotate(const Point3d &center, const lumenfold::geometry::Radian &x_angle,
                     const lumenfold::geometry::Radian &y_angle, const lumenfold::geometry::Radian &z_angle);
    Pose3DRT &rotate(const Point3d &center, const Vec3d &axis, const lumenfold::geometry::Radian &angle);
    Pose3DRT &translate(double dx, double dy, double dz);
    Pose3DRT &translate(const Vec3d &offset);
    Pose3DRT &translate(const Point3d &offset);

#ifndef SWIG
    // Library-side access without copies: the 16 elements, row-major.
    const double *data() const { return reinterpret_cast<const double *>(rt_.data); }
    // p_B = R p_A + t.
    Point3d apply(const Point3d &p) const;
    // Sets R (row-major, orthonormal: not checked) and t.
    void set_rt(const double R[9], const double t[3]);

private:
    Mat rt_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline Pose3DBase::Pose3DBase() {}
__attribute__((used)) inline Pose3DBase::Pose3DBase(const Pose3DBase &other) : pose_type_(other.pose_type_) {}
__attribute__((used)) inline Pose3DBase &Pose3DBase::operator=(const Pose3DBase &other) {
    pose_type_ = other.pose_type_;
    return *this;
}
__attribute__((used)) inline Pose3DBase::~Pose3DBase() {}

#endif  // SWIG

}  // namespace zenv
