// Single-camera calibration core (calib3d/calib/calibrate.h).

#include "calib3d/calib/calibrate.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "calib3d/calib/calib_start.h"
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
    std::vector<Homography> hs;
    for (const CalibView& v : views) {
        if (v.pixels.size() < 4 || !planar(v)) continue;
        Homography H;
        if (view_homography(v, cx0, cy0, s, H.data())) {
            const double n = std::sqrt(std::inner_product(H.begin(), H.end(), H.begin(), 0.0));
            for (double& e : H) e /= n;
            hs.push_back(H);
        }
    }
    if (hs.empty()) return false;
    double k[4];
    if (!closed_form_from_homographies(hs, k)) return false;
    const double v[9] = {k[0] * s, k[1] * s, k[2] * s + cx0, k[3] * s + cy0, 0, 0, 0, 0, 0};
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

namespace {

// One run of the LM core over the nine intrinsics (p1, p2 held when
// tangential distortion is ignored) and the views' poses, from `cam` and
// `poses`, which it leaves at the end state.
LmResult joint_run(const std::vector<CalibView>& views, bool ignore_tangent, Intrinsics& cam,
                   std::vector<ViewPose>& poses, const std::function<bool(const Intrinsics&)>& stop = nullptr) {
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
    if (stop) p.stop = [&]() { return stop(cam); };
    LmSettings settings;
    settings.max_iterations = 200;
    return levenberg_marquardt(p, settings);
}

// Views of a plane whose pose settled on the wrong one of the two that look
// alike hold the joint run in a local minimum: the views whose mirrored
// pose, refined under the run's intrinsics, fits them better than their
// pose, best first, each with that pose.
std::vector<std::pair<size_t, ViewPose>> mirrored_views(const std::vector<CalibView>& views, const Intrinsics& cam,
                                                        const std::vector<ViewPose>& poses) {
    std::vector<std::pair<double, std::pair<size_t, ViewPose>>> found;
    for (size_t k = 0; k < views.size(); ++k) {
        const CalibView& v = views[k];
        if (!planar(v)) continue;
        Vec3 c = {0, 0, 0};
        for (const Vec3& q : v.board)
            for (int i = 0; i < 3; ++i) c[i] += q[i] / v.board.size();
        ViewPose m;
        mirrored_plane_pose(poses[k].R, poses[k].t, c, m.R, m.t);
        // (A pose in its basin settles within a few steps.)
        if (!refine_pose(cam, v.pixels, v.board, m.R, m.t, 20)) continue;
        const double now = reprojection_rms(cam, v.pixels, v.board, poses[k].R, poses[k].t);
        const double mirrored = reprojection_rms(cam, v.pixels, v.board, m.R, m.t);
        if (mirrored < (1 - 1e-6) * now) found.push_back({mirrored / now, {k, m}});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<size_t, ViewPose>> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// A refined state: the intrinsics, the views' poses and the run's end.
struct Run {
    Intrinsics cam;
    std::vector<ViewPose> poses;
    LmResult res;
};

// Runs from a run's end with one view's pose mirrored, each kept when it
// ends lower; at most as many as there are views.
void escape_mirrored_views(const std::vector<CalibView>& views, bool ignore_tangent, Run& run) {
    for (size_t tries = 0; tries < views.size();) {
        bool better = false;
        for (const auto& [k, m] : mirrored_views(views, run.cam, run.poses)) {
            if (tries++ >= views.size()) break;
            Intrinsics cam = run.cam;
            std::vector<ViewPose> poses = run.poses;
            poses[k] = m;
            LmResult res = joint_run(views, ignore_tangent, cam, poses);
            if (res.ok && res.cost < run.res.cost) {
                run.cam = cam;
                run.poses = std::move(poses);
                run.res = std::move(res);
                better = true;
                break;
            }
        }
        if (!better) break;
    }
}

// A run from one start: the views' poses under it, the joint run, then
// escape_mirrored_views. With `known` (the end of an earlier run), a run
// that comes within 1e-3 of the focal length of its linear intrinsics is
// on its way there and stops: `repeated` is then true.
bool run_from(const std::vector<CalibView>& views, const CalibStart& start, bool ignore_tangent, const Run* known,
              Run& run, bool& repeated) {
    repeated = false;
    Intrinsics cam = start.cam;
    if (ignore_tangent) cam.v[6] = cam.v[7] = 0;
    Intrinsics pinhole = cam;
    std::fill(pinhole.v + 4, pinhole.v + 9, 0.0);
    std::vector<ViewPose> poses(views.size());
    for (size_t k = 0; k < views.size(); ++k) {
        // From the view's homography: K⁻¹H = [r1 r2 t].
        if (k < start.homographies.size() && start.homographies[k][8] != 0) {
            const Homography& H = start.homographies[k];
            double M[9];
            for (int c = 0; c < 3; ++c) {
                M[6 + c] = H[6 + c];
                M[c] = (H[c] - cam.cx() * H[6 + c]) / cam.fx();
                M[3 + c] = (H[3 + c] - cam.cy() * H[6 + c]) / cam.fy();
            }
            if (pose_from_homography(M, poses[k].R, poses[k].t)) {
                // Refined under the start's distortion (kept as it is when
                // the refinement fails).
                ViewPose p = poses[k];
                if (refine_pose(cam, views[k].pixels, views[k].board, p.R, p.t, 10)) poses[k] = p;
                continue;
            }
        }
        // Otherwise the pose estimate (pixels beyond the reach of the
        // start's distortion: without it).
        if (!estimate_pose(cam, views[k].pixels, views[k].board, poses[k].R, poses[k].t) &&
            !estimate_pose(pinhole, views[k].pixels, views[k].board, poses[k].R, poses[k].t))
            return false;
    }
    std::function<bool(const Intrinsics&)> stop;
    if (known)
        stop = [&](const Intrinsics& c) {
            const double tol = 1e-3 * std::max(known->cam.v[0], known->cam.v[1]);
            for (int i = 0; i < 4; ++i)
                if (!(std::fabs(c.v[i] - known->cam.v[i]) <= tol)) return false;
            return repeated = true;
        };
    LmResult res = joint_run(views, ignore_tangent, cam, poses, stop);
    if (!res.ok) return false;
    run.cam = cam;
    run.poses = std::move(poses);
    run.res = std::move(res);
    if (!repeated) escape_mirrored_views(views, ignore_tangent, run);
    return true;
}

// The checks of a determined camera on a run's end, and its results.
bool accept_run(const std::vector<CalibView>& views, bool ignore_tangent, Run& run, CalibResult& out) {
    const Intrinsics& cam = run.cam;
    if (!(cam.v[0] > 0) || !(cam.v[1] > 0) || !intrinsics_determined(run.res, 0, cam)) return false;
    for (ViewPose& ps : run.poses) {
        double R[9];
        nearest_rotation(ps.R, R);
        std::copy(R, R + 9, ps.R);
    }
    CalibResult result;
    result.cam = cam;
    result.poses = run.poses;
    result.parameters = (ignore_tangent ? 7 : 9) + 6 * static_cast<int>(views.size());
    view_errors(cam, views, result);
    std::vector<Vec2> seen;
    for (const CalibView& v : views) seen.insert(seen.end(), v.pixels.begin(), v.pixels.end());
    if (!residual_consistent(result.rms, rms_spread(seen))) return false;
    out = std::move(result);
    return true;
}

}  // namespace

bool calibrate_camera(const std::vector<CalibView>& views, int width, int height, bool use_guess,
                      const Intrinsics& guess, bool ignore_tangent, CalibResult& out) {
    if (views.empty()) return false;
    for (const CalibView& v : views)
        if (v.pixels.size() < 4 || v.pixels.size() != v.board.size()) return false;
    if (!views_fix_intrinsics(views)) return false;
    // Every start is refined; the run that ends lowest is the calibration
    // if it passes the checks (a higher minimum that passes them is not the
    // camera). A run on its way to where an earlier one ended stops early.
    const std::vector<CalibStart> starts = use_guess ? std::vector<CalibStart>{CalibStart{guess, {}}}
                                                     : calibration_starts(views, width, height);
    Run best;
    bool found = false;
    for (const CalibStart& start : starts) {
        Run run;
        bool repeated = false;
        if (run_from(views, start, ignore_tangent, found ? &best : nullptr, run, repeated) && !repeated &&
            (!found || run.res.cost < best.res.cost)) {
            best = std::move(run);
            found = true;
        }
    }
    if (!found) return false;
    return accept_run(views, ignore_tangent, best, out);
}

}  // namespace detail
}  // namespace zenv
