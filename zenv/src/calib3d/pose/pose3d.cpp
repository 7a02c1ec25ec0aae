// Rigid 3-D poses (zenv/calib3d/pose3d.h): one 4 x 4 64F matrix [R t; 0 1].

#include "zenv/calib3d/pose3d.h"

#include <cmath>
#include <string>

#include "calib3d/pose/rotation.h"
#include "core/system/raise.h"
#include "imgproc/geometry/transform_mat.h"

namespace zenv {

namespace {

// Keeps a rigid pose as 16 row-major doubles in rt_ and builds, edits and applies it. Matrix
// arguments pass through the read helpers into local arrays, and the pose is written only after
// the checks succeed, so a refused edit leaves it as it was. Constructors and the methods taking
// plain numbers throw through refuse, while set_rotation and set_translation_mat return false.
// Turns and pose chaining both end in compose, where the left factor acts last.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

bool all_finite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A 3 x 3 rotation: orthonormal within 1e-6, determinant positive.
bool is_rotation(const double R[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Dot product of columns i and j, expected to be 1 for i == j and 0 otherwise. A
            // matrix scaled by 1.001 gives about 1.002 on the diagonal and is refused.
            const double d = R[i] * R[j] + R[3 + i] * R[3 + j] + R[6 + i] * R[6 + j];
            if (std::fabs(d - (i == j ? 1 : 0)) > 1e-6) return false;
        }
    const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                       R[2] * (R[3] * R[7] - R[4] * R[6]);
    // Orthonormal columns leave a determinant near +1 or -1, so the sign alone tells a rotation
    // from a reflection: diag(1, 1, -1) passes the loop above and fails here.
    return det > 0;
}

bool read_small(const Mat& m, int rows, int cols, double* out) { return detail::read_small_mat(m, rows, cols, out); }

// Three elements as 3 x 1 or 1 x 3.
bool read_vector3(const Mat& m, double v[3]) {
    // On a non-finite element v is already filled when this returns false, so callers read into a
    // local array, not into the pose.
    return (read_small(m, 3, 1, v) || read_small(m, 1, 3, v)) && all_finite(v, 3);
}

// A rotation as a 3 x 3 matrix or a rotation vector.
bool read_rotation(const Mat& m, double R[9]) {
    // An accepted matrix is used as given, without being orthonormalized again. A rejected 3 x 3
    // is not retried as a vector.
    if (read_small(m, 3, 3, R)) return all_finite(R, 9) && is_rotation(R);
    double r[3];
    if (!read_vector3(m, r)) return false;
    // The vector's length is the angle: (0, 0, π/2) gives R[1] = -1 and R[3] = 1, taking x to y,
    // and a zero vector gives the identity.
    detail::rotation_from_vector(r, R);
    return true;
}

// Callers index the result as e[row * 4 + col], so the matrix must be 64F with its rows stored
// without gaps.
double* elements(Mat& m) { return reinterpret_cast<double*>(m.data); }
const double* elements(const Mat& m) { return reinterpret_cast<const double*>(m.data); }

Mat identity4() {
    Mat m(4, 4, ZN_64FC1);
    double* e = elements(m);
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) e[i] = i % 5 == 0 ? 1 : 0;
    return m;
}

void set_rt_elements(double* e, const double R[9], const double t[3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) e[i * 4 + j] = R[i * 3 + j];
        e[i * 4 + 3] = t[i];
    }
    e[12] = e[13] = e[14] = 0;
    e[15] = 1;
}

// C = A · B for 4 x 4 rigid matrices (the last row stays exact).
void compose(const double* A, const double* B, double* C) {
    // A local buffer, because transform and rotate_about pass the same array as B and C; writing C
    // directly would overwrite elements that later rows still read.
    double out[16];
    // B's last row is taken to be (0, 0, 0, 1), so A's translation enters only at j == 3.
    // Translations of 2 and 3 along x give out[3] = 1 * 3 + 2 = 5.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = A[i * 4] * B[j] + A[i * 4 + 1] * B[4 + j] + A[i * 4 + 2] * B[8 + j] + (j == 3 ? A[i * 4 + 3] : 0);
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
    for (int i = 0; i < 16; ++i) C[i] = out[i];
}

void inverse(const double* A, double* C) {
    double out[16];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i * 4 + j] = A[j * 4 + i];
        // This is -Rᵀt, an inverse only while R is orthonormal. A quarter turn about z with t =
        // (1, 2, 0) gives (-2, 1, 0).
        out[i * 4 + 3] = -(A[i] * A[3] + A[4 + i] * A[7] + A[8 + i] * A[11]);
    }
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
    for (int i = 0; i < 16; ++i) C[i] = out[i];
}

// The pose ← M · pose, M the rotation R about `center`.
void rotate_about(double* e, const Point3d& center, const double R[9]) {
    const double p[3] = {center.x, center.y, center.z};
    double t[3];
    // t = p - R p keeps the centre fixed, since R p + t = p. For centre (1, 0, 0) and a quarter
    // turn about z, t is (1, -1, 0).
    for (int i = 0; i < 3; ++i) t[i] = p[i] - (R[i * 3] * p[0] + R[i * 3 + 1] * p[1] + R[i * 3 + 2] * p[2]);
    double M[16];
    set_rt_elements(M, R, t);
    compose(M, e, e);
}

}  // namespace

// The other constructors start from this one or clone, so rt_ has its 4 x 4 storage before
// elements are written.
Pose3DRT::Pose3DRT() : rt_(identity4()) { pose_type_ = Pose3DType::kPoseRTMatrix; }

Pose3DRT::Pose3DRT(const Mat& rt) : Pose3DRT() {
    double e[16];
    if (!detail::read_pose_mat(rt, /*accept_32f=*/true, e))
        refuse("the pose must be a 3 x 4 or 4 x 4 single-channel 32F or 64F matrix", "Pose3DRT", __LINE__);
    if (!all_finite(e, 16)) refuse("the pose must hold finite values", "Pose3DRT", __LINE__);
    // Compared exactly, because compose and inverse assume this row and never read it.
    if (e[12] != 0 || e[13] != 0 || e[14] != 0 || e[15] != 1)
        refuse("the last row of a 4 x 4 pose must be (0, 0, 0, 1)", "Pose3DRT", __LINE__);
    const double R[9] = {e[0], e[1], e[2], e[4], e[5], e[6], e[8], e[9], e[10]};
    // Rounding to 32F is about 6e-8 near 1, well inside the 1e-6 tolerance.
    if (!is_rotation(R)) refuse("the pose's rotation must be orthonormal with determinant +1", "Pose3DRT", __LINE__);
    const double t[3] = {e[3], e[7], e[11]};
    set_rt_elements(elements(rt_), R, t);
}

// The clone gives the copy its own elements, which lets return_invert work in place without
// changing its source.
Pose3DRT::Pose3DRT(const Pose3DRT& other) : Pose3DBase(other), rt_(other.rt_.clone()) {}

Pose3DRT::Pose3DRT(const Mat& rotation, const Mat& translation) : Pose3DRT() {
    double R[9], t[3];
    if (!read_rotation(rotation, R))
        refuse("the rotation must be an orthonormal 3 x 3 matrix with determinant +1 or a rotation vector of 3 "
               "finite elements, single-channel 32F or 64F",
               "Pose3DRT", __LINE__);
    if (!read_vector3(translation, t))
        refuse("the translation must hold 3 finite elements (3 x 1 or 1 x 3), single-channel 32F or 64F", "Pose3DRT",
               __LINE__);
    set_rt_elements(elements(rt_), R, t);
}

Pose3DRT::~Pose3DRT() {}

Pose3DRT& Pose3DRT::operator=(const Pose3DRT& other) {
    if (this != &other) {
        Pose3DBase::operator=(other);
        other.rt_.copy_to(rt_);
    }
    return *this;
}

// A clone, so edits to the returned matrix cannot bypass the pose's checks.
Mat Pose3DRT::get_rt_matrix() const { return rt_.clone(); }

Mat Pose3DRT::get_rotation() const {
    Mat m(3, 3, ZN_64FC1);
    const double* e = elements(rt_);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) elements(m)[i * 3 + j] = e[i * 4 + j];
    return m;
}

Mat Pose3DRT::get_translation() const {
    Mat m(3, 1, ZN_64FC1);
    const double* e = elements(rt_);
    for (int i = 0; i < 3; ++i) elements(m)[i] = e[i * 4 + 3];
    return m;
}

// Replaces R and leaves t alone, unlike rotate, which also moves the translation.
bool Pose3DRT::set_rotation(const Mat& rotation) {
    double R[9];
    if (!read_rotation(rotation, R)) return false;
    double* e = elements(rt_);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[i * 4 + j] = R[i * 3 + j];
    return true;
}

bool Pose3DRT::set_translation_mat(const Mat& translation) {
    double t[3];
    if (!read_vector3(translation, t)) return false;
    double* e = elements(rt_);
    for (int i = 0; i < 3; ++i) e[i * 4 + 3] = t[i];
    return true;
}

Pose3DRT& Pose3DRT::set_translation(double x, double y, double z) {
    const double t[3] = {x, y, z};
    if (!all_finite(t, 3)) refuse("the translation must be finite", "set_translation", __LINE__);
    double* e = elements(rt_);
    for (int i = 0; i < 3; ++i) e[i * 4 + 3] = t[i];
    return *this;
}

Pose3DRT& Pose3DRT::invert() {
    inverse(elements(rt_), elements(rt_));
    return *this;
}

Pose3DRT Pose3DRT::return_invert() const {
    Pose3DRT out(*this);
    out.invert();
    return out;
}

// Computes this · other, so other acts first. If this shifts x by 1 and other is a quarter turn
// about z, (1, 0, 0) goes to (1, 1, 0); this->transform(other) would send it to (0, 2, 0).
Pose3DRT Pose3DRT::return_compose_with(const Pose3DRT& other) const {
    Pose3DRT out;
    compose(elements(rt_), elements(other.rt_), elements(out.rt_));
    return out;
}

// Computes other · this, applying other after the present pose. Passing the pose itself also
// works, as compose buffers its result.
Pose3DRT& Pose3DRT::transform(const Pose3DRT& other) {
    compose(elements(other.rt_), elements(rt_), elements(rt_));
    return *this;
}

Pose3DRT& Pose3DRT::rotate(const Point3d& center, const lumenfold::geometry::Radian& x_angle,
                           const lumenfold::geometry::Radian& y_angle, const lumenfold::geometry::Radian& z_angle) {
    const double v[6] = {center.x, center.y, center.z, x_angle.radian, y_angle.radian, z_angle.radian};
    if (!all_finite(v, 6)) refuse("the centre and the angles must be finite", "rotate", __LINE__);
    double R[9];
    // The turn about x acts first, then y, then z, all about fixed axes through the centre.
    detail::rotation_from_angles(v[3], v[4], v[5], R);
    rotate_about(elements(rt_), center, R);
    return *this;
}

Pose3DRT& Pose3DRT::rotate(const Point3d& center, const Vec3d& axis, const lumenfold::geometry::Radian& angle) {
    const double v[7] = {center.x, center.y, center.z, axis.val[0], axis.val[1], axis.val[2], angle.radian};
    if (!all_finite(v, 7)) refuse("the centre, the axis and the angle must be finite", "rotate", __LINE__);
    const double n = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
    // The squares can underflow or overflow for finite axes: components of 1e-200 give n = 0 and
    // 1e200 gives infinity, and both are refused.
    if (!(n > 0) || !std::isfinite(n)) refuse("the rotation axis must not be zero", "rotate", __LINE__);
    // Only the axis direction counts: (0, 0, 2) with angle π/2 gives r = (0, 0, π/2).
    const double r[3] = {v[3] / n * v[6], v[4] / n * v[6], v[5] / n * v[6]};
    double R[9];
    detail::rotation_from_vector(r, R);
    rotate_about(elements(rt_), center, R);
    return *this;
}

Pose3DRT& Pose3DRT::translate(double dx, double dy, double dz) {
    const double d[3] = {dx, dy, dz};
    if (!all_finite(d, 3)) refuse("the offset must be finite", "translate", __LINE__);
    double* e = elements(rt_);
    // Adding to t shifts along the outer axes, whatever the rotation, like composing a pure
    // translation on the left.
    for (int i = 0; i < 3; ++i) e[i * 4 + 3] += d[i];
    return *this;
}

Pose3DRT& Pose3DRT::translate(const Vec3d& offset) { return translate(offset.val[0], offset.val[1], offset.val[2]); }

Pose3DRT& Pose3DRT::translate(const Point3d& offset) { return translate(offset.x, offset.y, offset.z); }

// Nothing is checked here: the caller must supply a finite, orthonormal R, which invert relies on.
void Pose3DRT::set_rt(const double R[9], const double t[3]) { set_rt_elements(elements(rt_), R, t); }

Point3d Pose3DRT::apply(const Point3d& p) const {
    const double* e = elements(rt_);
    return Point3d(e[0] * p.x + e[1] * p.y + e[2] * p.z + e[3], e[4] * p.x + e[5] * p.y + e[6] * p.z + e[7],
                   e[8] * p.x + e[9] * p.y + e[10] * p.z + e[11]);
}

}  // namespace zenv
