// Hand-eye calibration (zenv/calib3d/handeye.h).

#include "zenv/calib3d/handeye.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "calib3d/calib/calibrate.h"
#include "calib3d/calib/lm.h"
#include "calib3d/camera/camera_access.h"
#include "calib3d/pose/rigid.h"

namespace zenv {

using detail::Rigid;

namespace {

// A range test, so the robot kinds must stay consecutive in the enumeration, with these two at its
// ends.
bool known_kind(HandEyeType t) { return t >= kIsEyeToHandSixAxisRobot && t <= kIsEyeInHandFourAxisRobot; }
bool four_axis(HandEyeType t) { return t == kIsEyeToHandFourAxisRobot || t == kIsEyeInHandFourAxisRobot; }
bool in_hand(HandEyeType t) { return t == kIsEyeInHandSixAxisRobot || t == kIsEyeInHandFourAxisRobot; }

// The trace of a rotation is 1 + 2 cos(angle). A quarter turn about z has trace 1, so c = 0 and
// the angle is pi/2. The result is in radians from 0 to pi.
double rotation_angle(const double R[9]) {
    // Rounding can push the cosine slightly past 1 for nearly equal rotations, and acos would then
    // return NaN.
    const double c = std::max(-1.0, std::min(1.0, (R[0] + R[4] + R[8] - 1) / 2));
    return std::acos(c);
}

// Many small increments let rounding pull the matrix away from a true rotation; this puts it back
// on the nearest one.
void orthonormalise(Rigid& a) {
    double R[9];
    detail::nearest_rotation(a.R, R);
    std::copy(R, R + 9, a.R);
}

// Translation by the gauge along z: Tz(m).
Rigid shift_z(double m) {
    // Relies on a default Rigid being the identity, as only the z shift is set.
    Rigid r;
    r.t[2] = m;
    return r;
}

// C_i = X · M_i · Z: the motions between stations give X (A X = X B with
// A = C_i C_j⁻¹, B = M_i M_j⁻¹), then Z from every station.
bool closed_form(const std::vector<Rigid>& M, const std::vector<Rigid>& C, bool four, Rigid& X, Rigid& Z) {
    // Every pair of stations gives one motion: three stations give 3, four give 6. M and C must
    // have the same length and order.
    const size_t n = M.size();
    std::vector<Rigid> A, B;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            // In this product Z cancels: C_i C_j⁻¹ = X M_i Z Z⁻¹ M_j⁻¹ X⁻¹, which is X B X⁻¹. That
            // is why X can be solved before Z is known.
            A.push_back(detail::compose(C[i], detail::inverse(C[j])));
            B.push_back(detail::compose(M[i], detail::inverse(M[j])));
        }
    Eigen::Matrix3d RX;
    if (!four) {
        // Rotation axes: α = R_X β, by the orthogonal Procrustes solution.
        Eigen::Matrix3d Hm = Eigen::Matrix3d::Zero();
        for (size_t k = 0; k < A.size(); ++k) {
            double a[3], b[3];
            detail::vector_from_rotation(A[k].R, a);
            detail::vector_from_rotation(B[k].R, b);
            // Sums b aᵀ over the motions. Longer rotation vectors weigh more, so small turns,
            // whose axes are poorly known, count for little.
            Hm += Eigen::Vector3d(b[0], b[1], b[2]) * Eigen::RowVector3d(a[0], a[1], a[2]);
        }
        Eigen::JacobiSVD<Eigen::Matrix3d> svd(Hm, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const Eigen::Vector3d s = svd.singularValues();
        // The axes must span two directions. If all are parallel, only s(0) is nonzero and a turn
        // of X about that axis would stay free. A third direction is not needed, because a
        // rotation is fixed by two.
        if (!(s(1) > 1e-9 * s(0)) || !(s(0) > 0)) return false;
        Eigen::Matrix3d D = Eigen::Matrix3d::Identity();
        // Flips the weakest direction when the plain product would be a reflection, so RX has
        // determinant +1.
        D(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
        RX = svd.matrixV() * D * svd.matrixU().transpose();
        // Translation: (R_A − I) t_X = R_X t_B − t_A.
        Eigen::MatrixXd L(3 * A.size(), 3);
        Eigen::VectorXd rhs(3 * A.size());
        for (size_t k = 0; k < A.size(); ++k) {
            const Eigen::Vector3d tb(B[k].t[0], B[k].t[1], B[k].t[2]);
            const Eigen::Vector3d q = RX * tb;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) L(3 * k + r, c) = A[k].R[r * 3 + c] - (r == c ? 1 : 0);
                rhs(3 * k + r) = q(r) - A[k].t[r];
            }
        }
        // A least-squares solution over all motions, which uses the RX just found.
        const Eigen::Vector3d t = L.colPivHouseholderQr().solve(rhs);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) X.R[r * 3 + c] = RX(r, c);
            X.t[r] = t(r);
        }
    } else {
        // Every B turns about z: the camera's motions turn about a = R_X e_z,
        // and R_X = R0 Rz(φ) with R0 e_z = a.
        Eigen::Vector3d a = Eigen::Vector3d::Zero();
        double den = 0;
        std::vector<double> theta(A.size());
        for (size_t k = 0; k < A.size(); ++k) {
            double av[3];
            detail::vector_from_rotation(A[k].R, av);
            // For a turn about z, R[3] is the sine and R[0] the cosine, so the angle keeps its
            // sign.
            theta[k] = std::atan2(B[k].R[3], B[k].R[0]);
            // Weighted by the signed angle so that opposite turns support each other: angles 0.5
            // and -0.5 give opposite rotation vectors, yet both add 0.25 times the same axis.
            a += theta[k] * Eigen::Vector3d(av[0], av[1], av[2]);
            den += theta[k] * theta[k];
        }
        // Without any turn between stations there is no axis to find.
        if (!(den > 1e-12) || !(a.norm() > 0)) return false;
        a.normalize();
        // Starts from a unit axis that is not close to a, so the cross product cannot vanish. For
        // a = (0, 0, 1) the x axis is taken, and e1 = (0, -1, 0), e2 = (1, 0, 0).
        const Eigen::Vector3d e1 = (std::fabs(a(0)) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY())
                                       .cross(a)
                                       .normalized();
        const Eigen::Vector3d e2 = a.cross(e1);
        Eigen::Matrix3d R0;
        R0.col(0) = e1;
        R0.col(1) = e2;
        R0.col(2) = a;
        // In R0's frame: (Rz(θ) − I) w − Rz(φ) t_B = −R0ᵀ t_A in x and y, for
        // (w_x, w_y, cos φ, sin φ); w_z is the part the motions do not see.
        Eigen::MatrixXd L(2 * A.size(), 4);
        Eigen::VectorXd rhs(2 * A.size());
        for (size_t k = 0; k < A.size(); ++k) {
            const double c = std::cos(theta[k]), s = std::sin(theta[k]);
            const double tx = B[k].t[0], ty = B[k].t[1];
            const Eigen::Vector3d sa = R0.transpose() * Eigen::Vector3d(A[k].t[0], A[k].t[1], A[k].t[2]);
            // cos φ and sin φ are treated as separate unknowns, which keeps the system linear.
            // Each motion gives two rows, so at least two motions are needed for the four
            // unknowns.
            L.row(2 * k) << c - 1, -s, -tx, ty;
            L.row(2 * k + 1) << s, c - 1, -ty, -tx;
            rhs(2 * k) = -sa(0);
            rhs(2 * k + 1) = -sa(1);
        }
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(L);
        // For example, stations that turn without shifting sideways have tx = ty = 0, which
        // empties the last two columns and leaves φ open.
        if (qr.rank() < 4) return false;
        const Eigen::Vector4d u = qr.solve(rhs);
        // Only the ratio of the two values counts, so they need not satisfy cos² + sin² = 1
        // exactly.
        const double phi = std::atan2(u(3), u(2));
        Eigen::Matrix3d Rz;
        Rz << std::cos(phi), -std::sin(phi), 0, std::sin(phi), std::cos(phi), 0, 0, 0, 1;
        RX = R0 * Rz;
        // The unseen component is set to 0 for now; calibrate() settles it through the offset
        // along z.
        const Eigen::Vector3d t = R0 * Eigen::Vector3d(u(0), u(1), 0);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) X.R[r * 3 + c] = RX(r, c);
            X.t[r] = t(r);
        }
    }
    // Z from every station: M_i⁻¹ X⁻¹ C_i, averaged.
    const Rigid Xi = detail::inverse(X);
    double Rs[9] = {0}, ts[3] = {0};
    for (size_t i = 0; i < n; ++i) {
        const Rigid z = detail::compose(detail::inverse(M[i]), detail::compose(Xi, C[i]));
        // The rotations are summed without dividing, since a positive factor does not change the
        // nearest rotation; the translations need the true mean.
        for (int k = 0; k < 9; ++k) Rs[k] += z.R[k];
        for (int k = 0; k < 3; ++k) ts[k] += z.t[k] / static_cast<double>(n);
    }
    detail::nearest_rotation(Rs, Z.R);
    std::copy(ts, ts + 3, Z.t);
    return true;
}

// The pose residual of a station: the predicted board pose against the
// observed one, the rotation scaled to the length unit by `scale`.
void pose_residual(const Rigid& P, const Rigid& C, double scale, double* r) {
    // What remains of the prediction after undoing the observation; its rotation part is the
    // identity when the two agree.
    const Rigid D = detail::compose(P, detail::inverse(C));
    double w[3];
    detail::vector_from_rotation(D.R, w);
    for (int k = 0; k < 3; ++k) {
        // Radians times a length give an arc: 0.01 rad at scale 500 counts as 5 units, comparable
        // with the translation part.
        r[k] = w[k] * scale;
        // The plain difference of positions is used, not the translation of D, which would also
        // contain the effect of the rotation error.
        r[3 + k] = P.t[k] - C.t[k];
    }
}

}  // namespace

HandEyeResult::HandEyeResult()
    : mean_position_error_(0),
      mean_rotation_error_(0),
      max_position_error_(0),
      max_rotation_error_(0),
      delta_z_(0),
      valid_(false),
      type_(kNoHandEyeType) {}

HandEyeResult::~HandEyeResult() {}
// Becomes true only in a result stored by a successful HandEyeCalib::calibrate().
bool HandEyeResult::is_valid() const { return valid_; }
const Pose3DRT& HandEyeResult::get_xxx_in_camera() const { return xxx_in_camera_; }
const Pose3DRT& HandEyeResult::get_obj_in_xxx() const { return obj_in_xxx_; }
double HandEyeResult::get_mean_position_error() const { return mean_position_error_; }
double HandEyeResult::get_mean_rotation_error() const { return mean_rotation_error_; }
double HandEyeResult::get_max_position_error() const { return max_position_error_; }
double HandEyeResult::get_max_rotation_error() const { return max_rotation_error_; }
HandEyeType HandEyeResult::get_handeye_type() const { return type_; }
double HandEyeResult::get_delta_z() const { return delta_z_; }

HandEyeCalib::HandEyeCalib(const HandEyeType& type)
    : type_(type), board_(CalibBoardModel::kChessBoard), delta_z_(0) {}

HandEyeCalib::~HandEyeCalib() {}

void HandEyeCalib::set_calibboard(const CalibBoardModel& board) { board_ = board; }

void HandEyeCalib::add_robot_camera_data(int station, const Pose3DRT& robot, const Mat& image) {
    robot_[station] = robot;
    // Cloned because detection runs only in calibrate(), and the caller may reuse the image buffer
    // before then.
    images_[station] = image.clone();
    // A station holds either an image or a given pose, so the later call wins and calibrate()
    // never meets one station twice.
    given_.erase(station);
}

void HandEyeCalib::add_robot_camera_data(int station, const Pose3DRT& robot, const Pose3DRT& camera) {
    robot_[station] = robot;
    given_[station] = camera;
    images_.erase(station);
}

void HandEyeCalib::set_scara_fix_ambiguity_data_handtoeye(const Pose3DRT& touch, const Pose3DRT& view) {
    // The order matters: calibrate() reads the touch pose at index 0 and the view pose at index 1.
    // The number of entries tells it which kind of data it has.
    scara_ = {touch, view};
}

void HandEyeCalib::set_scara_fix_ambiguity_data_handineye(const Pose3DRT& touch1, const Pose3DRT& touch2,
                                                          const Pose3DRT& touch3) {
    // Replaces any hand-to-eye data, as both kinds share scara_.
    scara_ = {touch1, touch2, touch3};
}

// Used for four-axis robots only, and only if no touch data for the robot's kind were given.
void HandEyeCalib::set_delta_z(double delta_z) { delta_z_ = delta_z; }

// Solves C_i = X M_i Z for the two fixed poses. It gathers the board pose C and the robot motion M
// of each station, gets a start from closed_form(), refines both poses together and, for a
// four-axis robot, fixes the height the motions leave open. The stored result changes only on
// success.
bool HandEyeCalib::calibrate() {
    if (!known_kind(type_) || robot_.size() < 3) return false;
    const bool four = four_axis(type_), hand = in_hand(type_);
    // The board in the camera at each station: given, or from the images
    // through the camera calibrated from them.
    std::vector<int> keys;
    std::vector<Rigid> M, C;
    std::vector<detail::CalibView> views;  // per station, with images only
    CameraModel camera;
    if (!images_.empty()) {
        std::vector<detail::CalibView> found;
        int width = 0, height = 0;
        for (const auto& e : images_) {
            CameraViewFeatures f;
            // One image without a detected board fails the whole run; the station is not skipped.
            if (!board_.detect(e.second, f)) return false;
            std::vector<lumenfold::geometry::Point2f> ip;
            std::vector<Point3f> bp;
            f.get_features(ip, bp);
            detail::CalibView v;
            for (size_t i = 0; i < ip.size(); ++i) {
                v.pixels.push_back({ip[i].x, ip[i].y});
                v.board.push_back({bp[i].x, bp[i].y, bp[i].z});
            }
            found.push_back(v);
            // The size of the last image is the one used, so all images should have the same size.
            width = e.second.cols;
            height = e.second.rows;
        }
        detail::CalibResult res;
        if (!detail::calibrate_camera(found, width, height, false, detail::Intrinsics{}, false, res)) return false;
        CameraIntrinParamNoneLinear param(width, height);
        param.set_values(res.cam.v);
        param.set_calibrated(true);
        camera.set_camera_param(param);
        // The solver's poses follow the order in which `found` was filled, and images_ is walked
        // again in that same order, so k matches.
        size_t k = 0;
        for (const auto& e : images_) {
            Rigid c;
            std::copy(res.poses[k].R, res.poses[k].R + 9, c.R);
            std::copy(res.poses[k].t, res.poses[k].t + 3, c.t);
            keys.push_back(e.first);
            C.push_back(c);
            views.push_back(found[k]);
            ++k;
        }
    }
    // Stations with given poses come after those with images. views gets no entry for them, which
    // is how a mixed set is recognised below.
    for (const auto& e : given_) {
        keys.push_back(e.first);
        C.push_back(detail::rigid_of(e.second));
    }
    for (int key : keys) {
        // Always present, since both ways of adding a station also store its robot pose.
        const Rigid T = detail::rigid_of(robot_.at(key));
        // With the camera on the hand the robot pose is inverted: X is then tool to camera and Z
        // board to base. With a fixed camera X is base to camera and Z board to tool. The rest of
        // the solution is the same for both.
        M.push_back(hand ? detail::inverse(T) : T);
    }
    if (M.size() < 3) return false;
    Rigid X, Z;
    if (!closed_form(M, C, four, X, Z)) return false;
    // Refinement over X and Z (6 + 6), one block of residuals per station:
    // image errors when every station has its image, else pose errors.
    const bool image_form = views.size() == M.size();
    const detail::Intrinsics cam = detail::intrinsics_of(camera.get_camera_param());
    double scale = 0;
    // The mean distance from camera to board, used to weigh rotation against translation and to
    // size the difference steps.
    for (const Rigid& c : C) scale += std::sqrt(c.t[0] * c.t[0] + c.t[1] * c.t[1] + c.t[2] * c.t[2]) / C.size();
    // A zero scale would erase the rotation residuals and make the translation steps zero.
    if (!(scale > 0)) scale = 1;
    const int n = static_cast<int>(M.size());
    const auto residual = [&](int b, const Rigid& x, const Rigid& z, std::vector<double>& r) {
        // The board in the camera as the current X and Z predict it.
        const Rigid P = detail::compose(x, detail::compose(M[b], z));
        if (!image_form) {
            r.resize(6);
            pose_residual(P, C[b], scale, r.data());
            return true;
        }
        const detail::CalibView& v = views[b];
        r.resize(2 * v.pixels.size());
        for (size_t i = 0; i < v.pixels.size(); ++i) {
            double Q[3], u, w;
            detail::rigid_apply(P.R, P.t, v.board[i].data(), Q);
            // A point that cannot be projected makes the whole station fail, which tells the
            // solver that these poses are unusable.
            if (!detail::project_camera_point(cam, Q, u, w)) return false;
            r[2 * i] = u - v.pixels[i][0];
            r[2 * i + 1] = w - v.pixels[i][1];
        }
        return true;
    };
    // A copy of a pose moved along one of its six parameters: k from 0 to 2 turns it, 3 to 5
    // shifts it. This order must match the one in p.apply.
    const auto moved = [](const Rigid& a, int k, double h) {
        Rigid m = a;
        double w[3] = {0, 0, 0}, d[3] = {0, 0, 0};
        (k < 3 ? w : d)[k % 3] = h;
        detail::increment(m, w, d);
        return m;
    };
    Rigid saved_X = X, saved_Z = Z;
    detail::LmProblem p;
    p.global_count = 12;
    p.block_count = n;
    p.block_size = 0;
    p.fixed.assign(12, false);
    if (four) p.fixed[11] = true;  // Z's z: the gauge the motions do not see
    p.residuals = [&](int b, std::vector<double>& r) { return residual(b, X, Z, r); };
    // The Jacobian comes from central differences, two residual runs for each of the 12
    // parameters. Parameters 0 to 5 belong to X and 6 to 11 to Z, so only one pose is moved at a
    // time.
    p.evaluate = [&](int b, std::vector<double>& r, std::vector<double>& jg, std::vector<double>& jb) {
        if (!residual(b, X, Z, r)) return false;
        const size_t m = r.size();
        jg.assign(m * 12, 0.0);
        jb.clear();
        std::vector<double> rp, rm;
        for (int k = 0; k < 12; ++k) {
            // One millionth of a radian for a turn, and the same fraction of the mean distance for
            // a shift, so that both move the residuals by a similar amount.
            const double h = k % 6 < 3 ? 1e-6 : 1e-6 * scale;
            const bool on_x = k < 6;
            if (!residual(b, on_x ? moved(X, k, h) : X, on_x ? Z : moved(Z, k - 6, h), rp) ||
                !residual(b, on_x ? moved(X, k, -h) : X, on_x ? Z : moved(Z, k - 6, -h), rm))
                return false;
            // Stored by rows: residual i, parameter k at i * 12 + k.
            for (size_t i = 0; i < m; ++i) jg[i * 12 + k] = (rp[i] - rm[i]) / (2 * h);
        }
        return true;
    };
    // Snapshots of both poses, so that a step can be taken back as a whole.
    p.save = [&]() {
        saved_X = X;
        saved_Z = Z;
    };
    p.restore = [&]() {
        X = saved_X;
        Z = saved_Z;
    };
    p.apply = [&](const double* dg, const double* const*) {
        detail::increment(X, dg, dg + 3);
        detail::increment(Z, dg + 6, dg + 9);
    };
    detail::LmSettings settings;
    settings.max_iterations = 200;
    // The stations must fix both poses (a six-axis robot turned about
    // parallel axes only leaves a shift along them free).
    const detail::LmResult run = detail::levenberg_marquardt(p, settings);
    if (!run.ok || !run.determined()) return false;
    // Done before the offset step and the results, both of which build on these rotations.
    orthonormalise(X);
    orthonormalise(Z);
    // The offset along z: X' = X Tz(μ), Z' = Tz(−μ) Z leave every four-axis
    // station's prediction as it is.
    const Rigid Xi = detail::inverse(X);
    double offset = hand ? Xi.t[2] : Z.t[2];  // the camera's z in the tool / the board's z in the tool
    if (four) {
        // The shift that brings the offset to delta_z_: an offset of 12 with delta_z_ = 10 gives
        // mu = 2, and subtracting it below leaves 10.
        double mu = offset - delta_z_;
        if (!hand && scara_.size() == 2) {
            // The board laid off the tool: its origin, seen by the camera, is
            // where the tool's tip touched it.
            const Rigid laid = detail::compose(Xi, detail::rigid_of(scara_[1]));
            // The shift lowers the laid board by mu in the base frame, so its origin ends at the
            // height of the touch.
            mu = laid.t[2] - detail::rigid_of(scara_[0]).t[2];
        } else if (hand && scara_.size() == 3) {
            // Three touches on the board's plane.
            const double nx = Z.R[2], ny = Z.R[5], nz = Z.R[8];
            // A board that stands parallel to the z axis has no single height above a point, so
            // touches could not fix the shift.
            if (!(std::fabs(nz) > 1e-6)) return false;
            mu = 0;
            for (const Pose3DRT& touch : scara_) {
                const Rigid q = detail::rigid_of(touch);
                // Each term is the touch's height above the plane, measured along z, and the three
                // are averaged. Touches 3 units above a level board give mu = -3, and Z then rises
                // by 3.
                mu -= (nx * (q.t[0] - Z.t[0]) + ny * (q.t[1] - Z.t[1]) + nz * (q.t[2] - Z.t[2])) / nz / 3;
            }
        }
        // Both poses must take the same mu, or the predictions that were just fitted would change.
        X = detail::compose(X, shift_z(mu));
        Z = detail::compose(shift_z(-mu), Z);
        offset -= mu;
    }
    // Results.
    HandEyeResult res;
    res.xxx_in_camera_ = detail::pose_of(X);
    res.obj_in_xxx_ = detail::pose_of(Z);
    double pos_sum = 0, rot_sum = 0, pos_max = 0, rot_max = 0;
    for (int b = 0; b < n; ++b) {
        // Errors are taken from the final poses against the observed board poses, also when image
        // errors were minimised. Rotation errors are in radians.
        const Rigid P = detail::compose(X, detail::compose(M[b], Z));
        const Rigid D = detail::compose(P, detail::inverse(C[b]));
        const double pe = std::sqrt((P.t[0] - C[b].t[0]) * (P.t[0] - C[b].t[0]) +
                                    (P.t[1] - C[b].t[1]) * (P.t[1] - C[b].t[1]) +
                                    (P.t[2] - C[b].t[2]) * (P.t[2] - C[b].t[2]));
        const double re = rotation_angle(D.R);
        pos_sum += pe;
        rot_sum += re;
        pos_max = std::max(pos_max, pe);
        rot_max = std::max(rot_max, re);
    }
    res.mean_position_error_ = pos_sum / n;
    res.mean_rotation_error_ = rot_sum / n;
    res.max_position_error_ = pos_max;
    res.max_rotation_error_ = rot_max;
    // For a six-axis robot this is the offset as solved; for a four-axis one it is the value after
    // the shift.
    res.delta_z_ = offset;
    res.valid_ = true;
    res.type_ = type_;
    result_ = res;
    // Holds a calibrated camera only when images were given; with given poses alone it is a
    // default model.
    camera_ = camera;
    // Entries assigned in place: nodes that borrowed proxies point into stay.
    for (size_t i = 0; i < keys.size(); ++i) views_[keys[i]] = detail::pose_of(C[i]);
    return true;
}

// Gives the board's pose in the camera at a station, as used by the last successful calibrate().
bool HandEyeCalib::get_camera_view_pose(int station, Pose3DRT& pose) const {
    return detail::copy_entry(views_, station, pose);
}

const std::map<int, Pose3DRT>& HandEyeCalib::get_all_camera_view_pose() const { return views_; }
CameraModel HandEyeCalib::get_camera_model() const { return camera_; }
const HandEyeResult& HandEyeCalib::get_handeye_result() const { return result_; }

}  // namespace zenv
