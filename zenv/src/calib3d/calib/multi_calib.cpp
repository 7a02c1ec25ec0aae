// Calibration of several cameras (zenv/calib3d/multi_calib.h).

#include "zenv/calib3d/multi_calib.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "calib3d/calib/calibrate.h"
#include "calib3d/calib/determinacy.h"
#include "calib3d/calib/lm.h"
#include "calib3d/camera/camera_access.h"
#include "calib3d/pose/rigid.h"

namespace zenv {

using GPoint = lumenfold::geometry::Point2f;

namespace {

// Pairs pixels and board points by index and stops at the shorter of the two lists, so both
// vectors have equal length. Later loops run over the pixels and index the board points with the
// same counter.
detail::CalibView view_of(const CameraViewFeatures& f) {
    detail::CalibView v;
    std::vector<GPoint> ip;
    std::vector<Point3f> bp;
    f.get_features(ip, bp);
    for (size_t i = 0; i < ip.size() && i < bp.size(); ++i) {
        v.pixels.push_back({ip[i].x, ip[i].y});
        v.board.push_back({bp[i].x, bp[i].y, bp[i].z});
    }
    return v;
}

// One camera's start: its intrinsics and the board in the camera for each
// of its view keys.
struct CameraStart {
    detail::Intrinsics cam;
    // After a successful start_camera this holds the same keys as views, so a key found in one can
    // be looked up in the other with at().
    std::map<int, detail::Rigid> board;
    std::map<int, detail::CalibView> views;
    int width = 0, height = 0;
};

// Two ways to a start: a model with valid parameters keeps its intrinsics and only a pose is
// estimated per view, otherwise calibrate_camera gives intrinsics and poses together. A single
// view whose pose fails refuses the camera.
bool start_camera(const CameraModel& model, const std::map<int, CameraViewFeatures>& features, CameraStart& out) {
    if (features.empty()) return false;
    const CameraIntrinParamNoneLinear& param = model.get_camera_param();
    param.get_size(out.width, out.height);
    for (const auto& e : features) {
        out.views[e.first] = view_of(e.second);
        // The model's own size wins. Only when it lacks one does the first view in key order with
        // positive dimensions supply it; after that the test is false and later views cannot
        // change it.
        if ((out.width <= 0 || out.height <= 0) && e.second.image_width_ > 0 && e.second.image_height_ > 0) {
            out.width = static_cast<int>(e.second.image_width_);
            out.height = static_cast<int>(e.second.image_height_);
        }
    }
    std::vector<detail::CalibView> views;
    for (const auto& e : out.views) views.push_back(e.second);
    if (!detail::views_fix_intrinsics(views)) return false;
    if (param.is_valid()) {
        out.cam = detail::intrinsics_of(param);
        for (const auto& e : out.views) {
            detail::Rigid r;
            if (!detail::estimate_pose(out.cam, e.second.pixels, e.second.board, r.R, r.t)) return false;
            out.board[e.first] = r;
        }
        return true;
    }
    detail::CalibResult res;
    if (!detail::calibrate_camera(views, out.width, out.height, false, detail::Intrinsics{}, false, res)) return false;
    out.cam = res.cam;
    // views was filled by walking out.views in key order, so walking the same map again matches
    // the k-th pose to its key.
    size_t k = 0;
    for (const auto& e : out.views) out.board[e.first] = res.poses[k++];
    return true;
}

}  // namespace

// One feature map is made per model, which is why camera indices are checked against
// features_.size(). The reference index is stored as given; calibrate() checks its range.
MultiCamerasCalib::MultiCamerasCalib(const std::vector<CameraModel>& models, int reference)
    : reference_(reference),
      models_(models),
      features_(models.size()),
      board_(CalibBoardModel::kChessBoard),
      view_count_(0),
      rms_(0),
      max_err_(0) {}

MultiCamerasCalib::~MultiCamerasCalib() {}

bool MultiCamerasCalib::set_calibboard(const CalibBoardModel& board) {
    board_ = board;
    return true;
}

// A second call with the same camera and view replaces the earlier features. The view key is what
// links cameras: equal keys mean the same placement of the board.
bool MultiCamerasCalib::add_camera_view(int camera, int view, const CameraViewFeatures& features) {
    if (camera < 0 || static_cast<size_t>(camera) >= features_.size() || !features.is_valid()) return false;
    features_[camera][view] = features;
    return true;
}

// Detection uses the board held at the time of the call, so set_calibboard must come first. A
// later board does not re-detect images already added.
bool MultiCamerasCalib::add_camera_view(int camera, int view, const Mat& image) {
    if (camera < 0 || static_cast<size_t>(camera) >= features_.size()) return false;
    CameraViewFeatures f;
    if (!board_.detect(image, f)) return false;
    features_[camera][view] = f;
    return true;
}

// Works on local copies of the starts and the state. Members are written only after the last check
// has passed, so a false return leaves the models and earlier results as they were.
bool MultiCamerasCalib::calibrate() {
    const int C = static_cast<int>(models_.size());
    if (C == 0 || features_.size() != models_.size()) return false;
    // A reference index outside the range falls back to camera 0.
    const int ref = reference_ >= 0 && reference_ < C ? reference_ : 0;
    std::vector<CameraStart> start(C);
    for (int c = 0; c < C; ++c)
        if (!start_camera(models_[c], features_[c], start[c])) return false;
    // Each camera in the reference camera, through a view key it shares with
    // a camera placed before it.
    std::vector<detail::Rigid> in_ref(C);
    std::vector<bool> placed(C, false);
    placed[ref] = true;
    // Each pass places one camera and then starts over, so chains work: if cameras 0 and 1 share
    // view 3, and 1 and 2 share view 7, camera 2 is reached through 1 without sharing a view with
    // 0. The loop ends when a pass places nobody. Nothing assigns in_ref[ref], so this relies on a
    // default Rigid being the identity.
    for (bool grew = true; grew;) {
        grew = false;
        for (int c = 0; c < C && !grew; ++c) {
            if (placed[c]) continue;
            for (int p = 0; p < C && !grew; ++p) {
                if (!placed[p]) continue;
                for (const auto& e : start[c].board) {
                    auto it = start[p].board.find(e.first);
                    if (it == start[p].board.end()) continue;
                    // Read from right to left: from camera c to the board, from the board to
                    // camera p, from camera p to the reference camera.
                    in_ref[c] = detail::compose(in_ref[p], detail::compose(it->second, detail::inverse(e.second)));
                    placed[c] = grew = true;
                    break;
                }
            }
        }
    }
    // A camera with no chain of shared views to the reference has no defined pose, so the whole
    // calibration is refused.
    for (int c = 0; c < C; ++c)
        if (!placed[c]) return false;
    // The view keys, each with the cameras that saw it and the board in the
    // reference camera from the first of them.
    std::set<int> key_set;
    for (const CameraStart& s : start)
        for (const auto& e : s.views) key_set.insert(e.first);
    // Sorted and without duplicates; b below is a position in this list, not a view key. Keys 2, 5
    // and 9 become blocks 0, 1 and 2.
    const std::vector<int> keys(key_set.begin(), key_set.end());
    const int V = static_cast<int>(keys.size());
    std::vector<std::vector<int>> seen(V);
    std::vector<detail::Rigid> board(V);
    for (int b = 0; b < V; ++b) {
        for (int c = 0; c < C; ++c)
            if (start[c].views.count(keys[b])) seen[b].push_back(c);
        // The list cannot be empty, since each key was taken from the views of at least one
        // camera.
        const int c0 = seen[b].front();
        board[b] = detail::compose(in_ref[c0], start[c0].board.at(keys[b]));
    }
    // Parameters: the nine intrinsics of every camera, then the reference
    // camera in each other camera (6 each); a block per view key.
    std::vector<detail::Intrinsics> cams(C);
    std::vector<detail::Rigid> ext(C);  // the reference camera in camera c
    for (int c = 0; c < C; ++c) {
        cams[c] = start[c].cam;
        ext[c] = detail::inverse(in_ref[c]);
    }
    // The reference camera has no extrinsic parameters, and this closes the gap it leaves. With
    // ref 1 and three cameras, camera 0 gets slot 0 and camera 2 gets slot 1. Call it only for c
    // != ref.
    const auto slot = [ref](int c) { return c < ref ? c : c - 1; };
    // Three cameras give 27 + 12 = 39 parameters. Leaving out the reference pose fixes the common
    // frame; otherwise moving all cameras and boards together would not change any residual.
    const int G = 9 * C + 6 * (C - 1);
    auto saved_cams = cams;
    auto saved_ext = ext;
    auto saved_board = board;
    detail::LmProblem p;
    p.global_count = G;
    p.block_count = V;
    p.block_size = 6;
    // The one routine behind both callbacks: jg and jb are either both given or both null. It
    // reads cams, ext and board by reference, so it evaluates whatever state apply or restore left
    // there. A point that cannot be projected makes it return false, and the solver then refuses
    // the step.
    const auto residuals = [&](int b, std::vector<double>& r, std::vector<double>* jg, std::vector<double>* jb) {
        size_t m = 0;
        for (int c : seen[b]) m += start[c].views.at(keys[b]).pixels.size();
        r.resize(2 * m);
        if (jg) {
            // Each row writes only the columns of its own camera, so the others must already be
            // zero. jb needs 12 values per point, two rows of six.
            jg->assign(2 * m * G, 0.0);
            jb->resize(12 * m);
        }
        const detail::Rigid& B = board[b];
        const double zero[3] = {0, 0, 0};
        size_t row = 0;
        for (int c : seen[b]) {
            const detail::CalibView& v = start[c].views.at(keys[b]);
            const detail::Rigid& E = ext[c];
            for (size_t i = 0; i < v.pixels.size(); ++i, ++row) {
                double BX[3], Y[3], EY[3], P[3], u, w, jp[6], ji[18];
                // Rotated with a zero translation because pose_jacobian needs the rotated point
                // before the translation is added. The same holds for EY below.
                detail::rigid_apply(B.R, zero, v.board[i].data(), BX);
                for (int k = 0; k < 3; ++k) Y[k] = BX[k] + B.t[k];
                detail::rigid_apply(E.R, zero, Y, EY);
                for (int k = 0; k < 3; ++k) P[k] = EY[k] + E.t[k];
                if (!detail::project_camera_point(cams[c], P, u, w, jg ? jp : nullptr, jg ? ji : nullptr)) return false;
                r[2 * row] = u - v.pixels[i][0];
                r[2 * row + 1] = w - v.pixels[i][1];
                if (!jg) continue;
                // Rows are G wide and stored one after the other, so a point's u row is followed
                // directly by its v row. In ji the first nine values belong to u and the last nine
                // to v.
                double* g0 = &(*jg)[2 * row * G];
                double* g1 = g0 + G;
                for (int k = 0; k < 9; ++k) {
                    g0[9 * c + k] = ji[k];
                    g1[9 * c + k] = ji[9 + k];
                }
                if (c != ref) {
                    double J[12];
                    detail::pose_jacobian(jp, EY, J);
                    for (int k = 0; k < 6; ++k) {
                        g0[9 * C + 6 * slot(c) + k] = J[k];
                        g1[9 * C + 6 * slot(c) + k] = J[6 + k];
                    }
                }
                // The board's increments act before the camera's rotation.
                double jpR[6];
                // Chain rule: the camera point changes with the reference-frame point through E.R,
                // so the 2x3 projection Jacobian is multiplied by E.R on the right. The camera's
                // translation is constant here and drops out.
                for (int a = 0; a < 2; ++a)
                    for (int k = 0; k < 3; ++k)
                        jpR[a * 3 + k] = jp[a * 3] * E.R[k] + jp[a * 3 + 1] * E.R[3 + k] + jp[a * 3 + 2] * E.R[6 + k];
                detail::pose_jacobian(jpR, BX, &(*jb)[12 * row]);
            }
        }
        return true;
    };
    p.evaluate = [&](int b, std::vector<double>& r, std::vector<double>& jg, std::vector<double>& jb) {
        return residuals(b, r, &jg, &jb);
    };
    p.residuals = [&](int b, std::vector<double>& r) { return residuals(b, r, nullptr, nullptr); };
    // The solver saves before each trial step and restores when the step is refused, so all three
    // parts of the state must be copied together.
    p.save = [&]() {
        saved_cams = cams;
        saved_ext = ext;
        saved_board = board;
    };
    p.restore = [&]() {
        cams = saved_cams;
        ext = saved_ext;
        board = saved_board;
    };
    // The offsets must match the Jacobian columns filled in residuals. With ref 1 and three
    // cameras, camera 2 takes its extrinsic increment from 27 + 6 = 33 onwards.
    p.apply = [&](const double* dg, const double* const* db) {
        for (int c = 0; c < C; ++c) {
            for (int k = 0; k < 9; ++k) cams[c].v[k] += dg[9 * c + k];
            if (c != ref) detail::increment(ext[c], dg + 9 * C + 6 * slot(c), dg + 9 * C + 6 * slot(c) + 3);
        }
        for (int b = 0; b < V; ++b) detail::increment(board[b], db[b], db[b] + 3);
    };
    detail::LmSettings settings;
    settings.max_iterations = 200;
    const detail::LmResult res = detail::levenberg_marquardt(p, settings);
    // ok is false only when the starting state could not be evaluated or had no finite cost.
    // Running out of iterations leaves it true, so the checks below have to judge the result.
    if (!res.ok) return false;
    // Written as !(x > 0) so that a NaN is refused too. 9 * c is where this camera's intrinsics
    // begin among the global parameters.
    for (int c = 0; c < C; ++c)
        if (!(cams[c].v[0] > 0) || !(cams[c].v[1] > 0) || !detail::intrinsics_determined(res, 9 * c, cams[c]))
            return false;
    // The errors must be ones the cameras explain (the cost is over both
    // coordinates of every point).
    std::vector<detail::Vec2> observed;
    for (int b = 0; b < V; ++b)
        for (int c : seen[b]) {
            const std::vector<detail::Vec2>& px = start[c].views.at(keys[b]).pixels;
            observed.insert(observed.end(), px.begin(), px.end());
        }
    // Dividing by points, not coordinates, gives the RMS distance per point: errors (3, 4) and (0,
    // 0) give sqrt(25 / 2), about 3.54. The empty test comes first and keeps the division from
    // being by zero.
    if (observed.empty() ||
        !detail::residual_consistent(std::sqrt(res.cost / observed.size()), detail::rms_spread(observed)))
        return false;
    // Many small increments can let rounding build up in the matrices, so they are brought back to
    // rotations before poses are derived from them. The result goes through a separate R so the
    // input is not overwritten while it is read.
    for (int c = 0; c < C; ++c) {
        double R[9];
        detail::nearest_rotation(ext[c].R, R);
        std::copy(R, R + 9, ext[c].R);
    }
    for (detail::Rigid& B : board) {
        double R[9];
        detail::nearest_rotation(B.R, R);
        std::copy(R, R + 9, B.R);
    }
    // Results. Map entries are assigned in place: nodes that borrowed
    // proxies point into stay where they are.
    for (int c = 0; c < C; ++c) {
        CameraIntrinParamNoneLinear& param = models_[c].get_camera_param();
        if (start[c].width > 0 && start[c].height > 0) param.set_size(start[c].width, start[c].height);
        param.set_values(cams[c].v);
        param.set_calibrated(true);
        // ext takes reference coordinates into camera c; the published pose is the inverse, the
        // camera in the reference frame.
        const Pose3DRT pose = detail::pose_of(detail::inverse(ext[c]));
        models_[c].set_camera_pose(pose);
        pose_in_ref_[c] = pose;
    }
    double sum = 0;
    size_t count = 0;
    // Reset here because the loop only ever raises it, and a second run would otherwise keep the
    // old maximum.
    max_err_ = 0;
    for (int b = 0; b < V; ++b) {
        // Holds the points of all cameras that saw the view, by ascending camera index and then in
        // feature order.
        std::vector<GPoint> pts;
        double vs = 0, vmax = 0;
        size_t vn = 0;
        for (int c : seen[b]) {
            const detail::Rigid in_cam = detail::compose(ext[c], board[b]);
            features_[c][keys[b]].pose_ = detail::pose_of(in_cam);
            const detail::CalibView& v = start[c].views.at(keys[b]);
            for (size_t i = 0; i < v.pixels.size(); ++i) {
                double P[3], u = NAN, w = NAN;
                detail::rigid_apply(in_cam.R, in_cam.t, v.board[i].data(), P);
                detail::project_camera_point(cams[c], P, u, w);
                pts.push_back(GPoint(static_cast<float>(u), static_cast<float>(w)));
                const double e2 = (u - v.pixels[i][0]) * (u - v.pixels[i][0]) + (w - v.pixels[i][1]) * (w - v.pixels[i][1]);
                vs += e2;
                vmax = std::max(vmax, std::sqrt(e2));
                ++vn;
            }
        }
        projected_[keys[b]] = pts;
        view_rms_[keys[b]] = vn ? std::sqrt(vs / vn) : 0;
        view_max_err_[keys[b]] = vmax;
        max_err_ = std::max(max_err_, vmax);
        // The total is built from squared sums, so views weigh by their number of points. One
        // point with error 4 and another view of 15 exact points give sqrt(16 / 16) = 1, not the
        // mean 2 of the view values.
        sum += vs;
        count += vn;
    }
    rms_ = count ? std::sqrt(sum / count) : 0;
    view_count_ = V;
    return true;
}

bool MultiCamerasCalib::get_camera_model(int camera, CameraModel& model) const {
    if (camera < 0 || static_cast<size_t>(camera) >= models_.size()) return false;
    model = models_[camera];
    return true;
}

std::vector<CameraModel> MultiCamerasCalib::get_all_camera_model() const { return models_; }

// Refers to the live member: later add_camera_view calls and a successful calibrate() show through
// it.
const std::vector<std::map<int, CameraViewFeatures>>& MultiCamerasCalib::get_all_view_feature() const {
    return features_;
}

// Keyed by camera index, the reference included, and empty until a calibration has succeeded.
const std::map<int, Pose3DRT>& MultiCamerasCalib::get_pose_in_ref() const { return pose_in_ref_; }
double MultiCamerasCalib::get_rms() { return rms_; }
double MultiCamerasCalib::get_max_err() { return max_err_; }

bool MultiCamerasCalib::get_view_project_pts(int view, std::vector<GPoint>& points) const {
    return detail::copy_entry(projected_, view, points);
}

bool MultiCamerasCalib::get_view_rms(int view, double& rms) const {
    return detail::copy_entry(view_rms_, view, rms);
}

// Keyed by the caller's view keys, not by block position.
const std::map<int, double>& MultiCamerasCalib::get_all_view_rms() const { return view_rms_; }

bool MultiCamerasCalib::get_view_max_err(int view, double& max_err) const {
    return detail::copy_entry(view_max_err_, view, max_err);
}

const std::map<int, double>& MultiCamerasCalib::get_all_view_max_err() const { return view_max_err_; }

}  // namespace zenv
