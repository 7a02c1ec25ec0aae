// Pose from correspondences (calib3d/camera/pose_estimate.h).

#include "calib3d/camera/pose_estimate.h"

#include <Eigen/Dense>
#include <cmath>

#include "calib3d/calib/determinacy.h"
#include "calib3d/calib/lm.h"
#include "calib3d/pose/rotation.h"

namespace zenv {
namespace detail {

namespace {

// Hartley's normalisation: centroid to the origin, mean distance √2.
void normaliser(const std::vector<Vec2>& p, double T[9]) {
    // Needs a non-empty list, because the mean distance divides by its size; homography_dlt
    // ensures this by demanding four pairs first.
    const auto [mx, my] = mean_of(p);
    double d = 0;
    for (const Vec2& q : p) d += std::hypot(q[0] - mx, q[1] - my);
    d /= p.size();
    // For (0,0) and (4,0) the centroid is (2,0) and the mean distance 2, so s ≈ 0.707 and the
    // points land at ±1.414. Coincident points have distance 0 and keep scale 1, which avoids a
    // division by zero.
    const double s = d > 0 ? std::sqrt(2.0) / d : 1;
    const double m[9] = {s, 0, -s * mx, 0, s, -s * my, 0, 0, 1};
    for (int i = 0; i < 9; ++i) T[i] = m[i];
}

// The largest coordinate's size.
template <class V>
double magnitude(const std::vector<V>& a) {
    // Feeds the determinacy tests, which need the size of the raw coordinates to judge how much of
    // a small singular value may be rounding.
    double m = 0;
    for (const V& q : a)
        for (double c : q) m = std::max(m, std::fabs(c));
    return m;
}

bool all_finite(const std::vector<Vec2>& a) {
    for (const Vec2& q : a)
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
    return true;
}

bool all_finite(const std::vector<Vec3>& a) {
    for (const Vec3& q : a)
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) return false;
    return true;
}

}  // namespace

void nearest_rotation(const double M[9], double R[9]) {
    Eigen::Matrix3d m;
    // M is copied whole before R is written, so both may be the same array.
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = M[i];
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    // U Vᵀ is the nearest orthogonal matrix but may be a reflection. Flipping the third column
    // fixes the sign at least cost, because Eigen sorts the singular values in descending order
    // and the third is the smallest.
    if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0) d(2, 2) = -1;
    const Eigen::Matrix3d r = svd.matrixU() * d * svd.matrixV().transpose();
    for (int i = 0; i < 9; ++i) R[i] = r(i / 3, i % 3);
}

bool homography_dlt(const std::vector<Vec2>& src, const std::vector<Vec2>& dst, double H[9]) {
    const int n = static_cast<int>(src.size());
    if (n < 4 || static_cast<int>(dst.size()) != n || !all_finite(src) || !all_finite(dst)) return false;
    double Ts[9], Td[9];
    // Each side gets its own normalisation. Without it the columns of A would mix products of
    // pixel coordinates with ones, and its singular values would say little about the layout.
    normaliser(src, Ts);
    normaliser(dst, Td);
    Eigen::MatrixXd A(2 * n, 9);
    for (int i = 0; i < n; ++i) {
        const double x = Ts[0] * src[i][0] + Ts[2], y = Ts[4] * src[i][1] + Ts[5];
        const double u = Td[0] * dst[i][0] + Td[2], v = Td[4] * dst[i][1] + Td[5];
        // Each pair gives two equations linear in H: the first row is (h0 x + h1 y + h2) - u (h6 x
        // + h7 y + h8) = 0, the second the same for v.
        A.row(2 * i) << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
        A.row(2 * i + 1) << 0, 0, 0, x, y, 1, -v * x, -v * y, -v;
    }
    // The full V is required: with four pairs A is 8 x 9, and the null vector is the ninth column,
    // which a thin decomposition would leave out.
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
    // Four pairs yield only eight singular values, so the ninth is passed as 0 below. If s(7) is
    // close to zero too, a second independent H fits the pairs and neither can be preferred.
    const Eigen::VectorXd s = svd.singularValues();
    // The null space must be one-dimensional: four of the points in general
    // position beyond their rounding, and beyond what their misfit leaves.
    if (!null_space_determined(s(7), s(0), s.size() > 8 ? s(8) : 0.0,
                               magnitude(src) * Ts[0] + magnitude(dst) * Td[0]))
        return false;
    const Eigen::VectorXd h = svd.matrixV().col(8);
    Eigen::Matrix3d Hn, Tsm, Tdm;
    for (int i = 0; i < 9; ++i) {
        Hn(i / 3, i % 3) = h(i);
        Tsm(i / 3, i % 3) = Ts[i];
        Tdm(i / 3, i % 3) = Td[i];
    }
    // Undoes the normalisation: raw source to normalised source, through Hn, then back from
    // normalised to raw destination.
    Eigen::Matrix3d Hm = Tdm.inverse() * Hn * Tsm;
    // Division by the last entry gives H[8] = 1. When it is negligible against the rest, meaning
    // the source origin maps to infinity or nearly so, the norm is used instead and H[8] is not 1.
    const double scale = std::fabs(Hm(2, 2)) > 1e-12 * Hm.norm() ? Hm(2, 2) : Hm.norm();
    Hm /= scale;
    if (!Hm.allFinite()) return false;
    for (int i = 0; i < 9; ++i) H[i] = Hm(i / 3, i % 3);
    return true;
}

bool pose_from_homography(const double H[9], double R[9], double t[3]) {
    // H ~ [r1 r2 t]: the scale from the mean length of the first two columns.
    const double n1 = std::sqrt(H[0] * H[0] + H[3] * H[3] + H[6] * H[6]);
    const double n2 = std::sqrt(H[1] * H[1] + H[4] * H[4] + H[7] * H[7]);
    // A zero column means one plane axis has no image, so no rotation column can be formed; the
    // negated form also refuses NaN.
    if (!(n1 > 0) || !(n2 > 0)) return false;
    // For H = diag(2, 2, 10) both lengths are 2, so lambda = 0.5, r1 and r2 become the unit x and
    // y axes and t = (0, 0, 5). With -10 in the corner lambda turns to -0.5, which keeps t_z at 5
    // and reverses r1 and r2.
    double lambda = 2 / (n1 + n2);
    // The plane lies in front of the camera: t_z > 0.
    if (H[8] * lambda < 0) lambda = -lambda;
    double M[9];
    double r1[3] = {H[0] * lambda, H[3] * lambda, H[6] * lambda};
    double r2[3] = {H[1] * lambda, H[4] * lambda, H[7] * lambda};
    // The third axis is the cross product of the other two, which makes the frame right-handed. r1
    // and r2 are only roughly perpendicular for measured data, hence the nearest_rotation that
    // follows.
    const double r3[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2], r1[0] * r2[1] - r1[1] * r2[0]};
    for (int i = 0; i < 3; ++i) {
        M[i * 3] = r1[i];
        M[i * 3 + 1] = r2[i];
        M[i * 3 + 2] = r3[i];
        t[i] = H[i * 3 + 2] * lambda;
    }
    nearest_rotation(M, R);
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(R[i])) return false;
    return std::isfinite(t[0] + t[1] + t[2]);
}

bool refine_pose(const Intrinsics& cam, const std::vector<Vec2>& pixels, const std::vector<Vec3>& object, double R[9],
                 double t[3], int iterations) {
    // Layout of the state: the row-major rotation in 0 to 8 and the translation in 9 to 11. R and
    // t stay untouched until the solver succeeds.
    double state[12], saved[12];
    for (int i = 0; i < 9; ++i) state[i] = R[i];
    for (int i = 0; i < 3; ++i) state[9 + i] = t[i];
    LmProblem p;
    p.global_count = 0;
    p.block_count = 1;
    // Six parameters for twelve stored numbers: three for a rotation increment and three for the
    // translation, so a step cannot stretch or shear the rotation to first order.
    p.block_size = 6;
    p.evaluate = [&](int, std::vector<double>& r, std::vector<double>&, std::vector<double>& jb) {
        const int n = static_cast<int>(pixels.size());
        r.resize(2 * n);
        jb.resize(12 * n);
        for (int i = 0; i < n; ++i) {
            // RX is kept apart from the translation because pose_jacobian needs the rotated point
            // alone: the increment turns R X and leaves t out of it.
            double RX[3], P[3], u, v, jp[6];
            const double zero[3] = {0, 0, 0};
            rigid_apply(state, zero, object[i].data(), RX);
            for (int k = 0; k < 3; ++k) P[k] = RX[k] + state[9 + k];
            // A point at or behind the camera has no pixel, so the whole evaluation fails rather
            // than dropping that point and changing the number of residuals.
            if (!project_camera_point(cam, P, u, v, jp)) return false;
            r[2 * i] = u - pixels[i][0];
            r[2 * i + 1] = v - pixels[i][1];
            pose_jacobian(jp, RX, &jb[12 * i]);
        }
        return true;
    };
    // The same residuals as in evaluate but without derivatives, for when only the error is
    // wanted. Both must keep the same order and sign, or the error and the step would belong to
    // different problems.
    p.residuals = [&](int, std::vector<double>& r) {
        const int n = static_cast<int>(pixels.size());
        r.resize(2 * n);
        for (int i = 0; i < n; ++i) {
            double P[3], u, v;
            rigid_apply(state, state + 9, object[i].data(), P);
            if (!project_camera_point(cam, P, u, v)) return false;
            r[2 * i] = u - pixels[i][0];
            r[2 * i + 1] = v - pixels[i][1];
        }
        return true;
    };
    p.save = [&]() { std::copy(state, state + 12, saved); };
    p.restore = [&]() { std::copy(saved, saved + 12, state); };
    p.apply = [&](const double*, const double* const* db) {
        // The increment multiplies from the left, matching the derivatives from pose_jacobian;
        // applying it on the right would make the steps wrong. The product goes through Rn because
        // state is also an input of mul3.
        double dR[9], Rn[9];
        rotation_from_vector(db[0], dR);
        mul3(dR, state, Rn);
        std::copy(Rn, Rn + 9, state);
        for (int k = 0; k < 3; ++k) state[9 + k] += db[0][3 + k];
    };
    LmSettings settings;
    settings.max_iterations = iterations;
    const LmResult res = levenberg_marquardt(p, settings);
    if (!res.ok || !res.determined()) return false;
    // Keep the rotation exactly orthonormal after the updates.
    nearest_rotation(state, R);
    for (int i = 0; i < 3; ++i) t[i] = state[9 + i];
    return true;
}

double reprojection_rms(const Intrinsics& cam, const std::vector<Vec2>& pixels, const std::vector<Vec3>& object,
                        const double R[9], const double t[3]) {
    double sum = 0;
    // The loop runs over the pixels, so object must hold at least as many points. A single point
    // that cannot be projected makes the result infinite, which ranks such a pose behind every
    // finite one.
    for (size_t i = 0; i < pixels.size(); ++i) {
        double P[3], u, v;
        rigid_apply(R, t, object[i].data(), P);
        if (!project_camera_point(cam, P, u, v)) return HUGE_VAL;
        sum += (u - pixels[i][0]) * (u - pixels[i][0]) + (v - pixels[i][1]) * (v - pixels[i][1]);
    }
    return pixels.empty() ? 0 : std::sqrt(sum / pixels.size());
}

bool estimate_pose(const Intrinsics& cam, const std::vector<Vec2>& pixels, const std::vector<Vec3>& object, double R[9],
                   double t[3]) {
    const int n = static_cast<int>(pixels.size());
    if (n < 4 || static_cast<int>(object.size()) != n || !all_finite(pixels) || !all_finite(object)) return false;
    std::vector<Vec2> norm(n);
    // From here on the starting pose is computed in normalised coordinates, free of focal lengths
    // and distortion; the raw pixels return in refine_pose.
    for (int i = 0; i < n; ++i)
        if (!undistort_point(cam, pixels[i][0], pixels[i][1], norm[i][0], norm[i][1])) return false;
    // The object's principal frame: centroid and the axes of its spread.
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    for (const Vec3& q : object) c += Eigen::Vector3d(q[0], q[1], q[2]);
    c /= n;
    Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
    for (const Vec3& q : object) {
        const Eigen::Vector3d d = Eigen::Vector3d(q[0], q[1], q[2]) - c;
        C += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(C);
    const Eigen::Vector3d ev = es.eigenvalues();  // ascending
    // The eigenvalues measure squared spread along the principal axes. A vanishing middle one
    // means a line, around which the object could spin without moving a point.
    if (!(ev(1) > 1e-12 * ev(2)) || !(ev(2) > 0)) return false;  // on one line or one point
    double R0[9], t0[3];
    // The ratio is one of squared lengths, so 1e-10 stands for a thickness of about 1e-5 of the
    // longest extent. Such flat objects must take the homography, because the general DLT has no
    // unique solution for coplanar points.
    if (ev(0) <= 1e-10 * ev(2)) {
        // Coplanar: plane frame E (columns: two in-plane axes, the normal).
        Eigen::Matrix3d E = es.eigenvectors();
        Eigen::Matrix3d B;
        B.col(0) = E.col(2);
        B.col(1) = E.col(1);
        // The third axis is built by a cross product instead of taken from E, whose columns may
        // form a left-handed frame; B must be a proper rotation for Rp Bᵀ to be one.
        B.col(2) = B.col(0).cross(B.col(1));
        std::vector<Vec2> plane(n);
        for (int i = 0; i < n; ++i) {
            const Eigen::Vector3d d = B.transpose() * (Eigen::Vector3d(object[i][0], object[i][1], object[i][2]) - c);
            // The third component, the offset from the plane, is dropped; the test above keeps it
            // tiny.
            plane[i] = {d(0), d(1)};
        }
        double H[9], Rp[9], tp[3];
        // The target is in normalised coordinates, as pose_from_homography expects, so H holds the
        // rotation columns and the translation with no camera matrix mixed in.
        if (!homography_dlt(plane, norm, H) || !pose_from_homography(H, Rp, tp)) return false;
        // X_plane = Bᵀ (X - c): R = Rp Bᵀ, t = tp - R c.
        Eigen::Matrix3d rp;
        for (int i = 0; i < 9; ++i) rp(i / 3, i % 3) = Rp[i];
        const Eigen::Matrix3d r = rp * B.transpose();
        const Eigen::Vector3d tt = Eigen::Vector3d(tp[0], tp[1], tp[2]) - r * c;
        for (int i = 0; i < 9; ++i) R0[i] = r(i / 3, i % 3);
        for (int i = 0; i < 3; ++i) t0[i] = tt(i);
    } else {
        // The 3 x 4 projection has twelve entries but a free scale, so eleven unknowns. Each point
        // gives two equations: five points give ten, six give twelve.
        if (n < 6) return false;
        // DLT of the 3 x 4 projection on normalised coordinates, object
        // points centred and scaled.
        double s = std::sqrt(ev.sum() / n);
        Eigen::MatrixXd A(2 * n, 12);
        for (int i = 0; i < n; ++i) {
            const Eigen::Vector3d X = (Eigen::Vector3d(object[i][0], object[i][1], object[i][2]) - c) / s;
            const double x = norm[i][0], y = norm[i][1];
            A.row(2 * i) << X(0), X(1), X(2), 1, 0, 0, 0, 0, -x * X(0), -x * X(1), -x * X(2), -x;
            A.row(2 * i + 1) << 0, 0, 0, 0, X(0), X(1), X(2), 1, -y * X(0), -y * X(1), -y * X(2), -y;
        }
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
        const Eigen::VectorXd sv = svd.singularValues();
        // The counterpart of the test in homography_dlt: the second smallest of the twelve
        // singular values must stand clear of zero, or more than one projection fits.
        if (!null_space_determined(sv(10), sv(0), sv.size() > 11 ? sv(11) : 0.0,
                                   magnitude(object) / s + magnitude(pixels) / rms_spread(pixels)))
            return false;
        const Eigen::VectorXd p = svd.matrixV().col(11);
        Eigen::Matrix3d M;
        Eigen::Vector3d tt;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) M(i, j) = p(i * 4 + j);
            tt(i) = p(i * 4 + 3);
        }
        double det = M.determinant();
        if (!(std::fabs(det) > 0)) return false;
        // The null vector has arbitrary scale and sign, while a rotation has determinant 1. A
        // determinant of -8 gives scale -2; dividing M and tt by it restores both size and sign
        // together.
        double scale = std::cbrt(std::fabs(det));
        if (det < 0) scale = -scale;
        M /= scale;
        tt /= scale;
        double Mm[9];
        for (int i = 0; i < 9; ++i) Mm[i] = M(i / 3, i % 3);
        double Rr[9];
        nearest_rotation(Mm, Rr);
        Eigen::Matrix3d r;
        for (int i = 0; i < 9; ++i) r(i / 3, i % 3) = Rr[i];
        // Rescaled object: P = M (X - c)/s + tt  →  R X + (tt - R c / s)·…
        // with M ≈ R / s' the object scale folded into the translation.
        const double k = (M.norm() / std::sqrt(3.0));  // ≈ 1 after the cube root
        const Eigen::Vector3d t1 = tt / k * s;
        // The solved translation belongs to the centred, scaled object. Multiplying by s restores
        // its units, and subtracting R c moves the origin from the centroid back to the object's
        // own.
        const Eigen::Vector3d tfin = t1 - r * c;
        for (int i = 0; i < 9; ++i) R0[i] = Rr[i];
        for (int i = 0; i < 3; ++i) t0[i] = tfin(i);
    }
    // The linear start minimises an algebraic error, so both branches end in the same refinement
    // on pixels. The caller's R and t are written only once it succeeds.
    if (!refine_pose(cam, pixels, object, R0, t0)) return false;
    for (int i = 0; i < 9; ++i) R[i] = R0[i];
    for (int i = 0; i < 3; ++i) t[i] = t0[i];
    return true;
}

}  // namespace detail
}  // namespace zenv
