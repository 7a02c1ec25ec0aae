// Single-camera calibration core (calib3d/calib/calibrate.h).

#include "calib3d/calib/calibrate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "calib3d/calib/determinacy.h"
#include "calib3d/calib/lm.h"
#include "calib3d/pose/rotation.h"

namespace zenv {
namespace detail {

namespace {

bool planar(const CalibView& v) {
    for (const Vec3& p : v.board)
        if (p[2] != 0) return false;
    return true;
}

// The homography of a view's board (X, Y) onto pixels normalised by
// (p - c) / s.
bool view_homography(const CalibView& v, double cx, double cy, double s, double H[9]) {
    std::vector<Vec2> src(v.board.size()), dst(v.pixels.size());
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = {v.board[i][0], v.board[i][1]};
        dst[i] = {(v.pixels[i][0] - cx) / s, (v.pixels[i][1] - cy) / s};
    }
    return homography_dlt(src, dst, H);
}

}  // namespace

bool closed_form_intrinsics(const std::vector<CalibView>& views, int width, int height, Intrinsics& cam) {
    if (width <= 0 || height <= 0) return false;
    const double cx0 = (width - 1) / 2.0, cy0 = (height - 1) / 2.0, s = std::max(width, height);
    std::vector<std::array<double, 9>> hs;
    for (const CalibView& v : views) {
        if (v.pixels.size() < 4 || !planar(v)) continue;
        std::array<double, 9> H;
        if (view_homography(v, cx0, cy0, s, H.data())) {
            const double n = std::sqrt(std::inner_product(H.begin(), H.end(), H.begin(), 0.0));
            for (double& e : H) e /= n;
            hs.push_back(H);
        }
    }
    if (hs.empty()) return false;
    double fx, fy, cx, cy;
    // hiᵀ B hj with B = (B11, B22, B13, B23, B33), B12 = 0.
    auto row = [](const std::array<double, 9>& H, int i, int j, double* v) {
        const double a1 = H[i], a2 = H[3 + i], a3 = H[6 + i], b1 = H[j], b2 = H[3 + j], b3 = H[6 + j];
        v[0] = a1 * b1;
        v[1] = a2 * b2;
        v[2] = a1 * b3 + a3 * b1;
        v[3] = a2 * b3 + a3 * b2;
        v[4] = a3 * b3;
    };
    if (hs.size() >= 3) {
        Eigen::MatrixXd A(2 * hs.size(), 5);
        for (size_t k = 0; k < hs.size(); ++k) {
            double v12[5], v11[5], v22[5];
            row(hs[k], 0, 1, v12);
            row(hs[k], 0, 0, v11);
            row(hs[k], 1, 1, v22);
            for (int c = 0; c < 5; ++c) {
                A(2 * k, c) = v12[c];
                A(2 * k + 1, c) = v11[c] - v22[c];
            }
        }
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
        Eigen::VectorXd b = svd.matrixV().col(4);
        if (b(0) < 0) b = -b;
        if (!(b(0) > 0) || !(b(1) > 0)) return false;
        cx = -b(2) / b(0);
        cy = -b(3) / b(1);
        const double mu = b(4) + cx * b(2) + cy * b(3);
        if (!(mu > 0)) return false;
        fx = std::sqrt(mu / b(0));
        fy = std::sqrt(mu / b(1));
    } else {
        // f² from h1ᵀ B h2 = 0 and h1ᵀ B h1 = h2ᵀ B h2 with B = diag(w, w, 1).
        double num = 0, den = 0;
        for (const auto& H : hs) {
            double v12[5], v11[5], v22[5];
            row(H, 0, 1, v12);
            row(H, 0, 0, v11);
            row(H, 1, 1, v22);
            const double a1 = v12[0] + v12[1], c1 = v12[4];
            const double a2 = (v11[0] + v11[1]) - (v22[0] + v22[1]), c2 = v11[4] - v22[4];
            num += a1 * c1 + a2 * c2;
            den += a1 * a1 + a2 * a2;
        }
        if (!(den > 0)) return false;
        const double w = -num / den;
        if (!(w > 0)) return false;
        fx = fy = 1 / std::sqrt(w);
        cx = cy = 0;
    }
    const double v[9] = {fx * s, fy * s, cx * s + cx0, cy * s + cy0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(v[i])) return false;
        cam.v[i] = v[i];
    }
    return true;
}

bool views_fix_intrinsics(const std::vector<CalibView>& views) {
    int constraints = 0;
    for (const CalibView& v : views) constraints += planar(v) ? 2 : 4;
    return constraints >= 4;
}

bool intrinsics_determined(const LmResult& run, int first, const Intrinsics& cam) {
    if (!run.determined() || run.variance.size() < static_cast<size_t>(first + 4)) return false;
    const double f = std::max(cam.fx(), cam.fy());
    for (int k = 0; k < 4; ++k)
        if (!(std::sqrt(run.variance[first + k]) <= 0.02 * f)) return false;
    return true;
}

void view_errors(const Intrinsics& cam, const std::vector<CalibView>& views, CalibResult& out) {
    out.projected.assign(views.size(), {});
    out.view_rms.assign(views.size(), 0);
    out.view_max.assign(views.size(), 0);
    double sum = 0;
    int n = 0;
    out.max_err = 0;
    for (size_t k = 0; k < views.size(); ++k) {
        double vs = 0;
        for (size_t i = 0; i < views[k].pixels.size(); ++i) {
            double P[3], u = NAN, v = NAN;
            rigid_apply(out.poses[k].R, out.poses[k].t, views[k].board[i].data(), P);
            project_camera_point(cam, P, u, v);
            out.projected[k].push_back({u, v});
            const double e2 = (u - views[k].pixels[i][0]) * (u - views[k].pixels[i][0]) +
                              (v - views[k].pixels[i][1]) * (v - views[k].pixels[i][1]);
            vs += e2;
            out.view_max[k] = std::max(out.view_max[k], std::sqrt(e2));
        }
        const size_t m = views[k].pixels.size();
        out.view_rms[k] = m ? std::sqrt(vs / m) : 0;
        out.max_err = std::max(out.max_err, out.view_max[k]);
        sum += vs;
        n += static_cast<int>(m);
    }
    out.rms = n ? std::sqrt(sum / n) : 0;
    out.points = n;
}

bool calibrate_camera(const std::vector<CalibView>& views, int width, int height, bool use_guess,
                      const Intrinsics& guess, bool ignore_tangent, CalibResult& out) {
    if (views.empty()) return false;
    for (const CalibView& v : views)
        if (v.pixels.size() < 4 || v.pixels.size() != v.board.size()) return false;
    if (!views_fix_intrinsics(views)) return false;
    Intrinsics cam;
    if (use_guess) {
        cam = guess;
    } else if (!closed_form_intrinsics(views, width, height, cam)) {
        return false;
    }
    if (ignore_tangent) cam.v[6] = cam.v[7] = 0;
    // Poses of the views under the starting intrinsics.
    std::vector<ViewPose> poses(views.size());
    for (size_t k = 0; k < views.size(); ++k)
        if (!estimate_pose(cam, views[k].pixels, views[k].board, poses[k].R, poses[k].t)) return false;
    // One run over the nine intrinsics and 6 per view.
    const int V = static_cast<int>(views.size());
    Intrinsics saved_cam = cam;
    std::vector<ViewPose> saved_poses = poses;
    LmProblem p;
    p.global_count = 9;
    p.block_count = V;
    p.block_size = 6;
    p.fixed.assign(9, false);
    if (ignore_tangent) p.fixed[6] = p.fixed[7] = true;
    p.evaluate = [&](int b, std::vector<double>& r, std::vector<double>& jg, std::vector<double>& jb) {
        const CalibView& v = views[b];
        const ViewPose& ps = poses[b];
        const int n = static_cast<int>(v.pixels.size());
        r.resize(2 * n);
        jg.resize(18 * n);
        jb.resize(12 * n);
        const double zero[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            double RX[3], P[3], u, vv, jp[6];
            rigid_apply(ps.R, zero, v.board[i].data(), RX);
            for (int k = 0; k < 3; ++k) P[k] = RX[k] + ps.t[k];
            if (!project_camera_point(cam, P, u, vv, jp, &jg[18 * i])) return false;
            r[2 * i] = u - v.pixels[i][0];
            r[2 * i + 1] = vv - v.pixels[i][1];
            pose_jacobian(jp, RX, &jb[12 * i]);
        }
        return true;
    };
    p.residuals = [&](int b, std::vector<double>& r) {
        const CalibView& v = views[b];
        const int n = static_cast<int>(v.pixels.size());
        r.resize(2 * n);
        for (int i = 0; i < n; ++i) {
            double P[3], u, vv;
            rigid_apply(poses[b].R, poses[b].t, v.board[i].data(), P);
            if (!project_camera_point(cam, P, u, vv)) return false;
            r[2 * i] = u - v.pixels[i][0];
            r[2 * i + 1] = vv - v.pixels[i][1];
        }
        return true;
    };
    p.save = [&]() {
        saved_cam = cam;
        saved_poses = poses;
    };
    p.restore = [&]() {
        cam = saved_cam;
        poses = saved_poses;
    };
    p.apply = [&](const double* dg, const double* const* db) {
        for (int k = 0; k < 9; ++k) cam.v[k] += dg[k];
        for (int b = 0; b < V; ++b) {
            double dR[9], Rn[9];
            rotation_from_vector(db[b], dR);
            mul3(dR, poses[b].R, Rn);
            std::copy(Rn, Rn + 9, poses[b].R);
            for (int k = 0; k < 3; ++k) poses[b].t[k] += db[b][3 + k];
        }
    };
    LmSettings settings;
    settings.max_iterations = 200;
    const LmResult res = levenberg_marquardt(p, settings);
    if (!res.ok || !(cam.v[0] > 0) || !(cam.v[1] > 0) || !intrinsics_determined(res, 0, cam)) return false;
    for (ViewPose& ps : poses) {
        double R[9];
        nearest_rotation(ps.R, R);
        std::copy(R, R + 9, ps.R);
    }
    CalibResult result;
    result.cam = cam;
    result.poses = poses;
    result.parameters = (ignore_tangent ? 7 : 9) + 6 * V;
    view_errors(cam, views, result);
    std::vector<Vec2> seen;
    for (const CalibView& v : views) seen.insert(seen.end(), v.pixels.begin(), v.pixels.end());
    if (!residual_consistent(result.rms, rms_spread(seen))) return false;
    out = std::move(result);
    return true;
}

}  // namespace detail
}  // namespace zenv
