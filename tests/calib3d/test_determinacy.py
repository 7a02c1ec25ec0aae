"""Data that do not determine what an estimator estimates: every estimator
on degenerate layouts (collinear, coincident or coplanar points, three of
four points on a line, too few points, views or stations, parallel views or
motions, numbers that are not finite). Each run either gives False and
leaves its outputs as they were, or gives True with an answer within a
stated tolerance of the truth; the well-posed layout must give the truth."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, point2f_seq, project, read, rodrigues, rt, view_poses
from tests.calib3d.test_camera import point2f_vec, point3f_vec
from tests.calib3d import test_handeye as he
from tests.calib3d.test_fit_models import MODELS, POINTS, close_to_truth, idx, result
from tests.calib3d.test_multi_calib import CAM1, IN0, intrinsics, model_vec
from tests.calib3d.test_single_calib import BOARD, COLS, DIST, H, ROWS, SPACING, TRUE, W, features
from tests.core.small_matrices.vecx_helpers import matx_values

NAN = float("nan")
RNG = np.random.default_rng(67)


def angle_between(Ra, Rb):
    return np.degrees(np.arccos(np.clip((np.trace(Ra.T @ Rb) - 1) / 2, -1, 1)))


# ---- each estimator: run(layout) -> (result, error from the truth, outputs unchanged) ------

def pnp(layout, k1=-0.18):
    v = (1500.0, 1500.0, 640.0, 512.0, k1, 0, 0, 0, 0)
    model = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H, *v))
    R, t = rodrigues([0.3, -0.2, 0.1]), np.array([-20.0, 10.0, 500.0])
    X = {"general": np.c_[BOARD[:54, :2], np.zeros(54)],
         "3-D": np.c_[BOARD[:30, :2], RNG.uniform(-40, 40, 30)],
         "three of four collinear": np.array([[0, 0, 0], [100, 0, 0], [200, 0, 0], [50, 120, 0]], float),
         "collinear": np.array([[i * 30.0, i * 10.0, 0] for i in range(8)]),
         "coincident": np.zeros((6, 3)),
         "too few": BOARD[:3],
         "not finite": BOARD[:20]}[layout]
    img = project(v, R, t, X)
    if layout == "not finite":
        img[4, 0] = NAN
    out = z.new_Pose3DRT()
    ok = z.CameraModel_compute_obj_pose(model, point2f_vec(img), point3f_vec(X), out)
    got = rt(out)
    return ok, max(angle_between(got[:3, :3], R) / 1e-3, np.abs(got[:3, 3] - t).max() / 0.05), \
        np.array_equal(got, np.eye(4))


PAIR_MAPS = {
    z.PointPairCameraModel_kTranslation: np.array([[1, 0, 40.0], [0, 1, -25], [0, 0, 1]]),
    z.PointPairCameraModel_kTranslationRotationScale: np.array([[1.8, -0.6, 100], [0.6, 1.8, 50], [0, 0, 1]]),
    z.PointPairCameraModel_kAffine: np.array([[2.0, 0.3, 100], [-0.4, 1.8, 50], [0, 0, 1]]),
    z.PointPairCameraModel_kPerspective: np.array([[2.0, 0.3, 100], [-0.4, 1.8, 50], [1e-4, 2e-4, 1]]),
}


def apply(Hm, p):
    q = np.c_[p, np.ones(len(p))] @ Hm.T
    return q[:, :2] / q[:, 2:]


def point_pair(kind, layout):
    xs = RNG.uniform(-100, 100, 12)
    w = {"general": RNG.uniform(-100, 100, (12, 2)),
         "collinear": np.c_[xs, 0.37 * xs + 3.1],
         "three of four collinear": np.array([[0, 0], [10.3, 3.7], [20.6, 7.4], [5, 40]]),
         "coincident": np.tile([[12.5, -7.25]], (6, 1)),
         "too few": RNG.uniform(-100, 100, ({z.PointPairCameraModel_kTranslation: 0}.get(kind, 1), 2)),
         "not finite": np.r_[RNG.uniform(-100, 100, (11, 2)), [[NAN, 1]]]}[layout]
    w = np.float32(w).astype(float)
    img = apply(PAIR_MAPS[kind], w) + RNG.normal(0, 0.01, w.shape)
    m = z.new_PointPairCameraModel(kind)
    before = np.diag([2.0, 3.0, 1.0])
    assert z.PointPairCameraModel_set_model(m, mat(before)) is True
    rms = pyzenv.ZnMatx11d(-1)
    ok = z.PointPairCameraModel_calib(m, point2f_vec(img), point2f_vec(w), rms.val)
    # The map off the points' line too.
    probe = np.array([[50, -50], [-80, 60], [0, 0], [90, 90]], float)
    out = pyzenv.Point2fVec()
    z.PointPairCameraModel_world_plane_points_to_image(m, point2f_vec(probe), out)
    got = np.array([[p.x, p.y] for p in out])
    unchanged = np.array_equal(read(z.PointPairCameraModel_get_model(m), np.float64), before) and \
        matx_values(rms)[0] == -1
    return ok, np.abs(got - apply(PAIR_MAPS[kind], probe)).max() / 0.1, unchanged


def views_of(layout, count=6, seed=2, sigma=0.1):
    """Board views for the calibrations: (pixels, board points) per view."""
    rng = np.random.default_rng(seed)
    poses = view_poses(count, COLS, ROWS, SPACING, DIST, seed=seed)
    board = BOARD
    if layout == "one view":
        poses = poses[:1]
    elif layout == "parallel views":
        R, t = poses[0]
        poses = [(R, t), (R, t + [30, -20, 100]), (R, t + [-40, 10, 60])]
    elif layout == "collinear":
        board = BOARD[:COLS]
    elif layout == "too few":
        board = BOARD[[0, 1, COLS]]
    out = []
    for R, t in poses:
        img = project(TRUE, R, t, board) + rng.normal(0, sigma, (len(board), 2))
        if layout == "not finite" and not out:
            img[3, 1] = NAN
        out.append((img, board))
    return out


def intrinsics_error(got, want=TRUE):
    return max(np.abs(np.asarray(got[:4]) - want[:4]).max() / (0.01 * want[0]), 0)


def single(layout):
    c = z.new_SingleCameraCalib(z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H)), False)
    for k, (img, board) in enumerate(views_of(layout)):
        z.SingleCameraCalib_add_view_feature(c, k, features(img, board))
    ok = z.SingleCameraCalib_calibrate(c)
    got = intrinsics(z.SingleCameraCalib_get_camera_model(c))
    return ok, intrinsics_error(got), not got.any() and z.SingleCameraCalib_get_rms(c) == 0


def multi(layout):
    """Two cameras: camera 0 sees six general views and the layout's, camera
    1 (the one the layout is about) the layout's alone."""
    rng = np.random.default_rng(5)
    general = view_poses(6, COLS, ROWS, SPACING, DIST, seed=2)
    R, t = general[0]
    own = {"general": general[1:], "one view": general[:1],
           "parallel views": [(R, t), (R, t + [30, -20, 100]), (R, t + [-40, 10, 60])]}[layout]
    c = z.new_MultiCamerasCalib(model_vec(2), 0)
    for cam, keyed in ((0, list(enumerate(general)) + list(enumerate(own, 10))), (1, list(enumerate(own, 10)))):
        for key, (Rb, tb) in keyed:
            board = np.linalg.inv(IN0[cam]) @ he.rigid(Rb, tb)  # the board in this camera
            img = project((TRUE, CAM1)[cam], board[:3, :3], board[:3, 3], BOARD)
            assert z.MultiCamerasCalib_add_camera_view(c, cam, key, features(img + rng.normal(0, 0.05, img.shape)))
    ok = z.MultiCamerasCalib_calibrate(c)
    model = pyzenv.CameraModel()
    assert z.MultiCamerasCalib_get_camera_model(c, 1, model)
    got = intrinsics(model)
    return ok, intrinsics_error(got, CAM1), not got.any()


def grid_calibration(kind, layout):
    """The grid calibration of a model pack: the free parameters are those
    of its kind, so one view fixes a plane's map but not a camera."""
    c = z.new_CameraCalib()
    z.CameraCalib_set_calib_type(c, kind)
    for k, (img, board) in enumerate(views_of(layout, sigma=0.02)):
        z.CameraCalib_add_view_feature(c, k, point2f_vec(img), point2f_vec(board[:, :2]), pyzenv.ZnSize(W, H))
    ok = z.CameraCalib_calibrate(c)
    pack = z.CameraCalib_get_camera_model(c)
    # Error: how far the pack maps the first view's board from its pixels.
    img, board = views_of(layout, sigma=0)[0]
    out = pyzenv.MultiPoint2f()
    mapped = z.CameraModelPack_world_plane_points_to_image(pack, point2f_seq(pyzenv.MultiPoint2f, board[:, :2]), out)
    # (a plane's map leaves the lens distortion out: within a few pixels)
    tol = 5.0 if kind == z.kPerspective else 0.5
    err = np.abs(np.array([[p.x, p.y] for p in out]) - img).max() / tol if mapped else np.inf
    return ok, err, not z.CameraModelPack_is_valid(pack)


def handeye(layout):
    kind = z.kIsEyeInHandSixAxisRobot
    X, Z = he.truth(kind)
    rng = np.random.default_rng(3)
    data = []
    count = 2 if layout == "too few" else 8
    for k in range(count):
        R = {"parallel motions": he.rz(rng.uniform(-0.8, 0.8)), "no turns": np.eye(3)}.get(
            layout, rodrigues(rng.uniform(-0.35, 0.35, 3)))
        T = he.rigid(R, [rng.uniform(400, 700), rng.uniform(-150, 150), rng.uniform(200, 400)])
        C = X @ np.linalg.inv(T) @ Z
        C = he.rigid(rodrigues(rng.normal(0, 2e-4, 3)) @ C[:3, :3], C[:3, 3] + rng.normal(0, 0.02, 3))
        data.append((T, C))
    c = z.new_HandEyeCalib(kind)
    for k, (T, C) in enumerate(data):
        z.HandEyeCalib_add_robot_camera_data(c, k, he.as_pose(T), he.as_pose(C))
    ok = z.HandEyeCalib_calibrate(c)
    r = z.HandEyeCalib_get_handeye_result(c)
    angle, dist = he.pose_error(rt(z.HandEyeResult_get_xxx_in_camera(r)), X)
    return ok, max(angle / 2e-3, dist / 2.0), not z.HandEyeResult_is_valid(r)


# The layouts beyond coincident points and too few of them that leave a fit
# model's shape free.
FIT_DEGENERATE = {"LineFitModel": (), "CircleFitModel": ("collinear",), "EllipseFitModel": ("collinear",),
                  "PlaneFitModel": ("collinear",), "SphereFitModel": ("collinear", "coplanar")}


def fit_model(model, layout):
    """A fit model; the general layout the test's own exact shape."""
    t = RNG.uniform(-50, 50, 30)
    ring = np.c_[np.cos(t), np.sin(t), np.zeros(30)] @ rodrigues([0.3, 0.2, 0]).T
    planar = model in ("LineFitModel", "CircleFitModel", "EllipseFitModel")
    pts = {"general": POINTS[model](30),
           "collinear": np.c_[t, 0.5 * t + 1] if planar else np.outer(t, [0.3, 0.5, 0.8]),
           "coplanar": 15 * ring + [1, 2, 3],
           "coincident": np.tile([[3.0, 4.0]] if planar else [[1.0, 2, 3]], (6, 1)),
           "too few": POINTS[model](z.FitModelBase_get_min_sample_num(getattr(z, "new_" + model)()) - 1)}[layout]
    m = getattr(z, "new_" + model)()
    before = result(model, getattr(z, "new_" + model)())
    ok = z.FitModelBase_fit(m, mat(pts), idx([]))
    after = result(model, m)
    unchanged = all(np.array_equal(a, b) for a, b in zip(np.atleast_1d(before), np.atleast_1d(after)))
    return ok, 0.0 if close_to_truth(model, m, 1e-4) else np.inf, unchanged


def affine_3d(layout):
    A = np.array([[1.1, 0.1, 0.2, 5], [0.0, 0.9, -0.1, 2], [0.05, 0.0, 1.2, -1]])
    tilt = rodrigues([0.4, -0.3, 0.2])
    src = {"general": RNG.uniform(0, 10, (20, 3)),
           "coplanar": np.c_[RNG.uniform(0, 10, (20, 2)), np.zeros(20)] @ tilt.T,
           "collinear": np.outer(RNG.uniform(0, 10, 20), [0.3, 0.5, 0.8]),
           "too few": RNG.uniform(0, 10, (3, 3))}[layout]
    src = np.float32(src).astype(float)
    dst = src @ A[:, :3].T + A[:, 3]
    out = mat(np.full((3, 4), 7.0))
    ok = z.get_affine_mat_3d(mat(src, np.float32), mat(dst, np.float32), out)
    got = read(out, np.float64)
    return ok, np.abs(got - A).max() / 1e-3, bool((got == 7).all())


ESTIMATORS = {
    "pose": (pnp, ["general", "3-D", "three of four collinear", "collinear", "coincident", "too few", "not finite"]),
    "pose without distortion": (lambda lay: pnp(lay, 0.0), ["general", "three of four collinear", "collinear"]),
    **{"point pair %d" % k: ((lambda lay, k=k: point_pair(k, lay)),
                             ["general", "collinear", "three of four collinear", "coincident", "too few",
                              "not finite"]) for k in PAIR_MAPS},
    "single camera": (single, ["general", "one view", "parallel views", "collinear", "too few", "not finite"]),
    "two cameras": (multi, ["general", "one view", "parallel views"]),
    "grid, a camera": (lambda lay: grid_calibration(z.kNoneLinear, lay), ["general", "one view", "parallel views"]),
    "grid, a plane": (lambda lay: grid_calibration(z.kPerspective, lay), ["general", "one view", "collinear"]),
    "hand-eye": (handeye, ["general", "parallel motions", "no turns", "too few"]),
    **{m: ((lambda lay, m=m: fit_model(m, lay)),
           ["general"] + [lay for lay in ("collinear", "coplanar") if lay in FIT_DEGENERATE[m]] + ["coincident", "too few"])
       for m in MODELS},
    "3-D affine": (affine_3d, ["general", "coplanar", "collinear", "too few"]),
}
CASES = [(e, lay) for e, (_, layouts) in ESTIMATORS.items() for lay in layouts]
# The layouts that do determine the answer: they must give it.
DETERMINED = {("pose", "3-D"), ("point pair 2", "three of four collinear"), ("point pair 1", "three of four collinear"),
              ("point pair 0", "three of four collinear"), ("point pair 1", "collinear"),
              ("point pair 0", "collinear"), ("point pair 0", "coincident"), ("grid, a plane", "one view")}


@pytest.mark.parametrize("estimator,layout", CASES)
def test_false_or_the_truth(estimator, layout):
    ok, error, unchanged = ESTIMATORS[estimator][0](layout)
    if layout == "general" or (estimator, layout) in DETERMINED:
        assert ok is True and error < 1, (ok, error)
    elif ok:
        assert error < 1, error
    else:
        assert ok is False and unchanged


@pytest.mark.parametrize("estimator,layout", [
    ("pose", "three of four collinear"),                # row 1
    ("point pair 2", "collinear"), ("point pair 3", "collinear"),  # row 2
    ("single camera", "one view"),                     # row 3
    ("single camera", "parallel views"), ("two cameras", "one view"), ("grid, a camera", "one view"),
    ("hand-eye", "parallel motions"), ("3-D affine", "coplanar"),
])
def test_the_undetermined_give_false(estimator, layout):
    ok, _, unchanged = ESTIMATORS[estimator][0](layout)
    assert ok is False and unchanged
