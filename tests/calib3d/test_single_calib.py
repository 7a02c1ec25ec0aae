"""Single-camera calibration: accuracy from noisy features over twenty seeds,
a strong wide-angle lens on full, partial and sparse boards against a SciPy
least-squares reference, chessboard detection on rendered views and
calibration from them, the results' getters, borrowed and owned results,
argument texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import (mat, overload_text, project, read, reference_calibration, render_chessboard,
                                        rodrigues, rt, view_poses)
from tests.calib3d.test_camera import point2f_vec, point3f_vec, vec_points
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import run_python

W, H = 1280, 1024
TRUE = (1500.0, 1500.0, 640.0, 512.0, -0.2, 0.0, 0.0, 0.0, 0.0)
COLS, ROWS, SPACING, DIST = 15, 11, 20.0, 800.0
BOARD = np.array([[i * SPACING, j * SPACING, 0] for j in range(ROWS) for i in range(COLS)], float)


def features(img, board=BOARD):
    return z.new_CameraViewFeatures(point2f_vec(img), point3f_vec(board))


def intrinsics_of(model):
    iv = pyzenv.ZnVec2i()
    outs = [pyzenv.ZnMatx11d() for _ in range(9)]
    z.CameraIntrinParamNoneLinear_get_param(z.CameraModel_get_camera_param(model), iv(0), iv(1), *[o.val for o in outs])
    return (iv[0], iv[1]), np.array([matx_values(o)[0] for o in outs])


def calibrate_points(views, ignore_tangent=True):
    c = z.new_SingleCameraCalib(z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H)), False)
    z.SingleCameraCalib_set_ignore_tangent_dist(c, ignore_tangent)
    for k, img in enumerate(views):
        assert z.SingleCameraCalib_add_view_feature(c, k, features(img)) is True
    assert z.SingleCameraCalib_calibrate(c) is True
    return c


def rms_bound(sigma, views, ignore_tangent=True):
    p = (7 if ignore_tangent else 9) + 6 * views
    n = views * len(BOARD)
    return 1.2 * sigma * np.sqrt(2) * np.sqrt(1 - p / (2 * n))


def test_calibration_accuracy_over_twenty_seeds():
    sigma = 0.1
    diag = np.hypot(W, H)
    for seed in range(20):
        rng = np.random.default_rng(seed)
        poses = view_poses(20, COLS, ROWS, SPACING, DIST, seed=seed)
        views = [project(TRUE, R, t, BOARD) + rng.normal(0, sigma, (len(BOARD), 2)) for R, t in poses]
        c = calibrate_points(views)
        _, got = intrinsics_of(z.SingleCameraCalib_get_camera_model(c))
        assert z.SingleCameraCalib_get_rms(c) <= rms_bound(sigma, 20), seed
        assert abs(got[0] / TRUE[0] - 1) < 1e-3 and abs(got[1] / TRUE[1] - 1) < 1e-3, (seed, got)
        assert np.hypot(got[2] - TRUE[2], got[3] - TRUE[3]) < 1e-3 * diag, (seed, got)


def test_exact_features_give_the_exact_camera_and_poses():
    poses = view_poses(6, COLS, ROWS, SPACING, DIST, seed=4)
    views = [project(TRUE, R, t, BOARD) for R, t in poses]
    c = calibrate_points(views)
    size, got = intrinsics_of(z.SingleCameraCalib_get_camera_model(c))
    assert size == (W, H)
    assert np.allclose(got, TRUE, rtol=1e-4, atol=1e-4)
    assert z.SingleCameraCalib_get_rms(c) < 1e-3 and z.SingleCameraCalib_get_max_err(c) < 3e-3
    for k, (R, t) in enumerate(poses):
        p = z.new_Pose3DRT()
        assert z.SingleCameraCalib_get_view_pose(c, k, p) is True
        assert np.allclose(rt(p)[:3, :3], R, atol=1e-5) and np.allclose(rt(p)[:3, 3], t, atol=1e-2)
        w = z.new_Pose3DRT()
        assert z.SingleCameraCalib_get_world_coordinate(c, k, w) is True
        assert np.allclose(rt(w), np.linalg.inv(rt(p)), atol=1e-9)
        proj = pyzenv.Point2fVec()
        assert z.SingleCameraCalib_get_view_project_pts(c, k, proj) is True
        assert np.allclose(vec_points(proj), views[k], atol=3e-3)
        r = pyzenv.ZnMatx11d(-1)
        assert z.SingleCameraCalib_get_view_rms(c, k, r.val) is True and matx_values(r)[0] < 1e-3
        assert z.SingleCameraCalib_get_view_max_err(c, k, r.val) is True and matx_values(r)[0] < 3e-3
    assert z.SingleCameraCalib_get_view_pose(c, 99, z.new_Pose3DRT()) is False


# A strong wide-angle lens: about 110 degrees across the diagonal, the
# corners of the image pulled in by a quarter.
WIDE_W, WIDE_H = 1280, 960
WIDE = (720.0, 720.0, 639.5, 479.5, -0.30, 0.09, 0.0, 0.0, 0.0)


def wide_angle_views(layout, seed, count, sigma, cols=11, rows=8, spacing=30.0):
    """`count` views of a board of cols x rows corners seen by the WIDE camera:
    tilted 10 to 50 degrees, turned any way about their normal, 300 to 700
    away; "full" boards wholly in the image near its middle, "partial" ones
    anywhere (the corners outside the image dropped), "sparse" ones partial
    with about a third of their corners kept; at least 8 corners a view.
    Pixels with Gaussian noise of sigma, rounded to single precision as the
    features hold them. Returns [(pixels, board points)] and the poses."""
    rng = np.random.default_rng(seed)
    board = np.array([[i * spacing, j * spacing, 0] for j in range(rows) for i in range(cols)], float)
    centre = np.array([(cols - 1) * spacing / 2, (rows - 1) * spacing / 2, 0])
    views, poses = [], []
    while len(views) < count:
        a = rng.uniform(0, 2 * np.pi)
        tilt = np.radians(rng.uniform(10, 50))
        R = rodrigues(tilt * np.array([np.cos(a), np.sin(a), 0])) @ rodrigues([0, 0, rng.uniform(-np.pi, np.pi)])
        d = rng.uniform(300, 700)
        off = rng.uniform(-0.3, 0.3, 2) if layout == "full" else rng.uniform([-1.1, -0.8], [1.1, 0.8])
        t = np.array([off[0] * d, off[1] * d, d]) - R @ centre
        if ((board @ R.T + t)[:, 2] <= 0).any():
            continue
        img = project(WIDE, R, t, board)
        keep = (img[:, 0] >= 0) & (img[:, 0] <= WIDE_W - 1) & (img[:, 1] >= 0) & (img[:, 1] <= WIDE_H - 1)
        if layout == "full" and not keep.all():
            continue
        if layout == "sparse":
            keep &= rng.random(len(board)) < 0.35
        if keep.sum() < 8:
            continue
        px = img[keep] + rng.normal(0, sigma, (keep.sum(), 2))
        views.append((np.float32(px).astype(float), board[keep]))
        poses.append((R, t))
    return views, poses


def calibrate_wide(views):
    c = z.new_SingleCameraCalib(z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(WIDE_W, WIDE_H)), False)
    z.SingleCameraCalib_set_ignore_tangent_dist(c, True)
    for k, (px, board) in enumerate(views):
        assert z.SingleCameraCalib_add_view_feature(c, k, features(px, board)) is True
    ok = z.SingleCameraCalib_calibrate(c)
    return ok, intrinsics_of(z.SingleCameraCalib_get_camera_model(c))[1], z.SingleCameraCalib_get_rms(c)


def wide_reference(views, poses, sigma):
    """The reference from the truth, and whether it fits the views at the
    noise level with standard errors of fx, fy, cx, cy within 2 % of f."""
    got, rms, err = reference_calibration(views, WIDE, poses, errors=True)
    n = sum(len(px) for px, _ in views)
    bound = max(1.2 * sigma * np.sqrt(2) * np.sqrt(1 - (7 + 6 * len(views)) / (2 * n)), 1e-3)
    return got, rms <= bound and (err[:4] <= 0.02 * got[0]).all()


def wide_angle_specs(count=360):
    """(layout, seed, views, sigma) of the seeded sets: the layouts in turn,
    5 to 20 views, exact and noisy (sigma 0.3 to 1 px) sets in turn."""
    rng = np.random.default_rng(2024)
    out = []
    for i in range(count):
        sigma = 0.0 if (i // 3) % 2 == 0 else round(float(rng.uniform(0.3, 1.0)), 3)
        out.append((("full", "partial", "sparse")[i % 3], 5000 + i, int(rng.integers(5, 21)), sigma))
    return out


# Exact partial and sparse boards on which a start from the closed form
# alone was refused (no real focal length, or a run that ends off the
# camera); sets on which it ended 20 to 160 px off the camera's linear
# intrinsics at an RMS error of 1.3 to 2.2 px and was accepted; one whose
# run ends off the camera while a view keeps its mirrored pose; sets that
# only a start of the image's size reaches; then every 12th set of the
# seeded ones.
WIDE_SETS = [("partial", 1, 6, 0.0), ("partial", 10, 6, 0.0), ("partial", 24, 6, 0.0), ("sparse", 17, 6, 0.0),
             ("sparse", 21, 6, 0.0), ("partial", 60, 6, 0.0), ("partial", 64, 6, 0.0),
             ("partial", 5007, 6, 0.0), ("partial", 5247, 5, 0.0), ("sparse", 5020, 10, 0.0),
             ("partial", 5052, 15, 0.536), ("sparse", 5131, 7, 0.715),
             ("partial", 47, 6, 0.0), ("sparse", 5185, 6, 0.772), ("sparse", 5872, 5, 0.0),
             ("partial", 5943, 9, 0.0)] + wide_angle_specs()[::12]


@pytest.mark.parametrize("layout,seed,count,sigma", WIDE_SETS)
def test_wide_angle_sets_give_the_reference(layout, seed, count, sigma):
    views, poses = wide_angle_views(layout, seed, count, sigma)
    ref, well_posed = wide_reference(views, poses, sigma)
    assert well_posed
    ok, got, rms = calibrate_wide(views)
    assert ok is True
    assert np.abs(got[:4] - ref[:4]).max() <= 0.05, (got[:6], ref[:6])


def test_two_views_use_the_reduced_closed_form():
    v = (1200.0, 1200.0, 639.5, 511.5, 0, 0, 0, 0, 0)
    poses = view_poses(2, COLS, ROWS, SPACING, DIST, seed=2)
    views = [project(v, R, t, BOARD) for R, t in poses]
    c = calibrate_points(views)
    _, got = intrinsics_of(z.SingleCameraCalib_get_camera_model(c))
    assert abs(got[0] / 1200 - 1) < 1e-3 and z.SingleCameraCalib_get_rms(c) < 0.01


def test_calibrate_refuses_without_views_and_keeps_results():
    c = z.new_SingleCameraCalib(z.new_CameraModel(), False)
    assert z.SingleCameraCalib_calibrate(c) is False
    assert z.SingleCameraCalib_add_view_feature(c, 0, z.new_CameraViewFeatures()) is False
    # Views without an image size and no valid model to start from.
    assert z.SingleCameraCalib_add_view_feature(c, 0, features(project(TRUE, *view_poses(1, COLS, ROWS, SPACING,
                                                                                         DIST)[0], BOARD))) is True
    assert z.SingleCameraCalib_calibrate(c) is False
    assert z.SingleCameraCalib_get_rms(c) == 0


@pytest.fixture(scope="module")
def rendered():
    v = (1500.0, 1500.0, 640.0, 512.0, -0.2, 0, 0, 0, 0)
    poses = view_poses(20, COLS, ROWS, SPACING, DIST, seed=11)
    return v, poses, [render_chessboard(v, R, t, COLS, ROWS, SPACING, W, H) for R, t in poses]


def test_chessboard_corners_on_rendered_views(rendered):
    v, poses, images = rendered
    board = z.new_CalibBoardModel(z.CalibBoardModel_kChessBoard, z.CalibBoardModel_kWhite, COLS, ROWS, SPACING)
    errs = []
    for (R, t), img in zip(poses[:6], images[:6]):
        f = z.new_CameraViewFeatures()
        assert z.CalibBoardModel_detect(board, mat(img, np.uint8), f) is True
        got = vec_points(z.CameraViewFeatures_get_image_pts(f))
        errs.append(got - project(v, R, t, BOARD))
    errs = np.concatenate(errs)
    assert np.sqrt(np.mean(np.sum(errs ** 2, axis=1))) <= 0.05


def test_calibration_from_rendered_views(rendered):
    v, poses, images = rendered
    c = z.new_SingleCameraCalib(z.new_CameraModel(), False)
    z.SingleCameraCalib_set_ignore_tangent_dist(c, True)
    assert z.SingleCameraCalib_set_calibboard(c, z.new_CalibBoardModel(z.CalibBoardModel_kChessBoard, 0, COLS, ROWS,
                                                                       SPACING)) is True
    for k, img in enumerate(images):
        assert z.SingleCameraCalib_add_view_image(c, k, mat(img, np.uint8)) is True
    assert z.SingleCameraCalib_calibrate(c) is True
    size, got = intrinsics_of(z.SingleCameraCalib_get_camera_model(c))
    assert size == (W, H)
    # The detection error stands for sigma.
    errs = []
    for k, (R, t) in enumerate(poses):
        f = z.new_CameraViewFeatures()
        assert z.SingleCameraCalib_get_view_feature(c, k, f) is True
        errs.append(vec_points(z.CameraViewFeatures_get_image_pts(f)) - project(v, R, t, BOARD))
    sigma = np.sqrt(np.mean(np.concatenate(errs) ** 2))
    assert z.SingleCameraCalib_get_rms(c) <= max(rms_bound(sigma, 20), 1e-3)
    assert abs(got[0] / v[0] - 1) < 1e-3 and abs(got[1] / v[1] - 1) < 1e-3
    assert np.hypot(got[2] - v[2], got[3] - v[3]) < 1e-3 * np.hypot(W, H)


def test_entry_texts():
    with pytest.raises(TypeError, match="in method 'new_SingleCameraCalib', argument 2 of type 'bool'"):
        z.new_SingleCameraCalib(z.new_CameraModel(), 1)
    c = z.new_SingleCameraCalib(z.new_CameraModel(), True)
    with pytest.raises(TypeError, match="in method 'SingleCameraCalib_get_view_rms', argument 3 of type 'double &'"):
        z.SingleCameraCalib_get_view_rms(c, 0, 0.0)
    with pytest.raises(ValueError, match="invalid null reference in method 'SingleCameraCalib_get_view_rms', "
                                         "argument 3 of type 'double &'"):
        z.SingleCameraCalib_get_view_rms(c, 0, None)
    with pytest.raises(ValueError, match="invalid null reference in method 'SingleCameraCalib_get_view_pose', "
                                         "argument 3 of type 'zenv::Pose3DRT &'"):
        z.SingleCameraCalib_get_view_pose(c, 0, None)
    with pytest.raises(OverflowError, match="in method 'SingleCameraCalib_add_view_image', argument 2 of type 'int'"):
        z.SingleCameraCalib_add_view_image(c, 2 ** 33, pyzenv.Mat())
    text = overload_text("SingleCameraCalib_get_camera_model", "zenv::SingleCameraCalib::get_camera_model() const",
                         "zenv::SingleCameraCalib::get_camera_model()")
    with pytest.raises(TypeError) as e:
        z.SingleCameraCalib_get_camera_model()
    assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.SingleCameraCalib_get_camera_model(c, 1)
    assert str(e.value).endswith("\nAdditional information:\n" + text)
    assert z.SingleCameraCalib_get_ignore_tangent_dist(c) is False


def test_borrowed_model_changes_the_calibrator_and_outlives_it():
    c = z.new_SingleCameraCalib(z.new_CameraModel(), False)
    m = z.SingleCameraCalib_get_camera_model(c)
    z.Pose3DRT_translate(z.CameraModel_get_camera_pose(m), 1, 2, 3)
    assert np.array_equal(rt(z.CameraModel_get_camera_pose(z.SingleCameraCalib_get_camera_model(c)))[:3, 3], [1, 2, 3])
    code = """
import _pyzenv as z
c = z.new_SingleCameraCalib(z.new_CameraModel(), False)
m = z.SingleCameraCalib_get_camera_model(c)
z.delete_SingleCameraCalib(c)
del c
import gc; gc.collect()
print(z.CameraModel_is_valid(m))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["False"]


def test_board_model_constructor_forms_and_detection_refusals():
    protos = ["zenv::CalibBoardModel::CalibBoardModel(%s)" % ",".join(
        ["zenv::CalibBoardModel::BoardType", "zenv::CalibBoardModel::BoardBackGround", "int", "int", "double",
         "double"][:k]) for k in range(6, -1, -1)]
    for args in [(0, 0, 7.0), (0, 0, 7, 7, "x"), ("a",)]:
        with pytest.raises(TypeError) as e:
            z.new_CalibBoardModel(*args)
        assert str(e.value) == overload_text("new_CalibBoardModel", *protos)
    board = z.new_CalibBoardModel(9)
    f = z.new_CameraViewFeatures()
    img = np.full((64, 64), 200, np.uint8)
    assert z.CalibBoardModel_detect(board, mat(img, np.uint8), f) is False
    chess = z.new_CalibBoardModel(3, 0, 7, 7)
    assert z.CalibBoardModel_detect(chess, mat(img, np.uint8), f) is False
    assert z.CalibBoardModel_detect(chess, pyzenv.Mat(), f) is False
    with pytest.raises(ValueError, match="invalid null reference in method 'CalibBoardModel_detect', "
                                         "argument 3 of type 'zenv::CameraViewFeatures &'"):
        z.CalibBoardModel_detect(chess, mat(img, np.uint8), None)


def test_view_features_record():
    img = np.arange(12.0).reshape(6, 2)
    board = np.c_[np.arange(6.0), np.zeros(6), np.zeros(6)] * 10
    f = features(img, board)
    assert z.CameraViewFeatures_is_valid(f) is True
    assert np.array_equal(vec_points(z.CameraViewFeatures_get_image_pts(f)), img)
    idx = z.CameraViewFeatures_get_indexs(f)
    assert np.isclose(z.CameraViewFeatures_estimate_pixel_scale(f), 10 / np.hypot(2, 2))
    a, b = pyzenv.Point2fVec(), pyzenv.ZnPoint3fVec()
    assert z.CameraViewFeatures_get_features(f, a, b, idx) is None
    assert len(a) == 6 and len(b) == 6
    g = z.new_CameraViewFeatures(point2f_vec(img), point3f_vec(board), idx)
    assert z.CameraViewFeatures_is_valid(g) is True
    with pytest.raises(ValueError, match="the image points and the board points must be as many"):
        z.new_CameraViewFeatures(point2f_vec(img[:3]), point3f_vec(board))
    with pytest.raises(TypeError) as e:
        z.new_CameraViewFeatures(point2f_vec(img))
    assert str(e.value).startswith("Wrong number or type of arguments for overloaded function 'new_CameraViewFeatures'")
