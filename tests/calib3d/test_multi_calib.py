"""Multi-camera calibration: exact rigs (relative poses, a chain through a
middle camera, another reference), the noise floor, the results' getters,
borrowed results after their calibrator, argument texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import overload_text, project, rodrigues, rt, view_poses
from tests.calib3d.test_camera import point2f_vec, vec_points
from tests.calib3d.test_single_calib import BOARD, COLS, DIST, H, ROWS, SPACING, TRUE, W, features
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import run_python

CAM1 = (1400.0, 1420.0, 630.0, 500.0, -0.1, 0.02, 0.0, 0.0, 0.0)
CAM2 = (1600.0, 1600.0, 650.0, 520.0, -0.15, 0.0, 0.0, 0.0, 0.0)


def rigid(R, t):
    m = np.eye(4)
    m[:3, :3], m[:3, 3] = R, t
    return m


# Camera 1 in camera 0, camera 2 in camera 1: small turns, a baseline of 60.
IN0 = [np.eye(4), rigid(rodrigues([0.02, -0.06, 0.01]), [60, 5, 3]), None]
IN0[2] = IN0[1] @ rigid(rodrigues([-0.01, -0.05, 0.02]), [55, -4, 2])
CAMS = [TRUE, CAM1, CAM2]


def rig_views(count, seed, sigma=0.0, cams=3):
    """views[c][k]: board points of view k in camera c (the board placed in
    camera 0 by view_poses, shifted toward the rig's middle)."""
    rng = np.random.default_rng(seed)
    out = [[] for _ in range(cams)]
    for R, t in view_poses(count, COLS, ROWS, SPACING, DIST, seed=seed):
        board_in0 = rigid(R, t + [40, 0, 0])
        for c in range(cams):
            m = np.linalg.inv(IN0[c]) @ board_in0
            img = project(CAMS[c], m[:3, :3], m[:3, 3], BOARD)
            out[c].append(img + rng.normal(0, sigma, img.shape) if sigma else img)
    return out


def model_vec(count):
    v = pyzenv.ZnCameraModelVec()
    for _ in range(count):
        v.append(z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H)))
    return v


def calibrator(views, keys=None, reference=0):
    c = z.new_MultiCamerasCalib(model_vec(len(views)), reference)
    for cam, vs in enumerate(views):
        for k, img in enumerate(vs):
            if keys is None or k in keys[cam]:
                assert z.MultiCamerasCalib_add_camera_view(c, cam, k, features(img)) is True
    return c


def intrinsics(model):
    iv = pyzenv.ZnVec2i()
    outs = [pyzenv.ZnMatx11d() for _ in range(9)]
    z.CameraIntrinParamNoneLinear_get_param(z.CameraModel_get_camera_param(model), iv(0), iv(1), *[o.val for o in outs])
    return np.array([matx_values(o)[0] for o in outs])


def close_intrinsics(got, want):
    """fx, fy, cx, cy to 1e-5; the distortion to 5e-4 (k3 lies in a flat
    valley of the cost, moved by the features' single precision)."""
    np.testing.assert_allclose(got[:4], want[:4], rtol=1e-5)
    np.testing.assert_allclose(got[4:], want[4:], atol=5e-4)


def pose_error(got, want):
    """Rotation angle (radians) and translation distance between two 4 x 4 poses."""
    d = np.linalg.inv(want) @ got
    angle = np.arccos(np.clip((np.trace(d[:3, :3]) - 1) / 2, -1, 1))
    return angle, np.linalg.norm(got[:3, 3] - want[:3, 3])


@pytest.mark.parametrize("reference", [0, 1, 7])
def test_exact_rig_gives_the_relative_poses(reference):
    views = rig_views(12, seed=3, cams=2)
    c = calibrator(views, reference=reference)
    assert z.MultiCamerasCalib_calibrate(c) is True
    ref = reference if reference < 2 else 0
    poses = z.MultiCamerasCalib_get_pose_in_ref(c)
    assert sorted(poses.keys()) == [0, 1]
    for cam in (0, 1):
        want = np.linalg.inv(IN0[ref]) @ IN0[cam]
        angle, dist = pose_error(rt(poses[cam]), want)
        assert angle < 1e-6 and dist < 1e-6 * DIST, (cam, angle, dist)
        m = pyzenv.CameraModel()
        assert z.MultiCamerasCalib_get_camera_model(c, cam, m) is True
        close_intrinsics(intrinsics(m), CAMS[cam])
        np.testing.assert_allclose(rt(z.CameraModel_get_camera_pose(m)), rt(poses[cam]), atol=1e-12)
    assert z.MultiCamerasCalib_get_rms(c) < 1e-4


def test_cameras_chain_through_shared_views():
    # Camera 2 shares views with camera 1 only; camera 0 with camera 1 only.
    views = rig_views(15, seed=5)
    keys = [set(range(0, 8)), set(range(4, 15)), set(range(10, 15))]
    c = calibrator(views, keys)
    assert z.MultiCamerasCalib_calibrate(c) is True
    poses = z.MultiCamerasCalib_get_pose_in_ref(c)
    for cam in range(3):
        angle, dist = pose_error(rt(poses[cam]), IN0[cam])
        assert angle < 1e-6 and dist < 1e-6 * DIST, (cam, angle, dist)
    # Every view's pose is the board in that camera, on its features.
    feats = z.MultiCamerasCalib_get_all_view_feature(c)
    assert len(feats) == 3 and sorted(feats[2].keys()) == list(range(10, 15))
    per_view = z.MultiCamerasCalib_get_all_view_rms(c)
    assert sorted(per_view.keys()) == list(range(15))
    # The projected points of a view run over the cameras that saw it, in order.
    pts = pyzenv.Point2fVec()
    assert z.MultiCamerasCalib_get_view_project_pts(c, 12, pts) is True
    np.testing.assert_allclose(vec_points(pts), np.r_[views[1][12], views[2][12]], atol=2e-3)
    r = pyzenv.ZnMatx11d(-1)
    assert z.MultiCamerasCalib_get_view_rms(c, 12, r.val) is True and 0 <= matx_values(r)[0] < 1e-4
    assert z.MultiCamerasCalib_get_view_max_err(c, 12, r.val) is True and 0 <= matx_values(r)[0] < 1e-3
    assert z.MultiCamerasCalib_get_view_rms(c, 99, r.val) is False


def test_noise_floor_of_the_joint_run():
    sigma = 0.1
    views = rig_views(15, seed=8, sigma=sigma, cams=2)
    c = calibrator(views)
    assert z.MultiCamerasCalib_calibrate(c) is True
    cams, keys = 2, 15
    p = 9 * cams + 6 * (cams - 1) + 6 * keys
    n = cams * keys * len(BOARD)
    assert z.MultiCamerasCalib_get_rms(c) <= 1.2 * sigma * np.sqrt(2) * np.sqrt(1 - p / (2 * n))
    assert z.MultiCamerasCalib_get_max_err(c) >= z.MultiCamerasCalib_get_rms(c)
    angle, dist = pose_error(rt(z.MultiCamerasCalib_get_pose_in_ref(c)[1]), IN0[1])
    assert angle < 1e-3 and dist < 0.5


def test_given_intrinsics_start_the_run():
    views = rig_views(6, seed=9, cams=2)
    models = pyzenv.ZnCameraModelVec()
    for v in CAMS[:2]:
        models.append(z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H, *v)))
    c = z.new_MultiCamerasCalib(models, 0)
    for cam in range(2):
        for k, img in enumerate(views[cam]):
            z.MultiCamerasCalib_add_camera_view(c, cam, k, features(img))
    assert z.MultiCamerasCalib_calibrate(c) is True
    got = z.MultiCamerasCalib_get_all_camera_model(c)
    assert isinstance(got, pyzenv.ZnCameraModelVec) and len(got) == 2
    close_intrinsics(intrinsics(got[1]), CAM1)
    # The copy is the caller's own.
    z.CameraModel_set_camera_pose(got[0], z.new_Pose3DRT())
    z.Pose3DRT_translate(z.CameraModel_get_camera_pose(got[0]), 5, 5, 5)
    m = pyzenv.CameraModel()
    z.MultiCamerasCalib_get_camera_model(c, 0, m)
    assert np.array_equal(rt(z.CameraModel_get_camera_pose(m)), np.eye(4))


def test_refusals_keep_the_calibrator():
    views = rig_views(4, seed=1, cams=2)
    c = z.new_MultiCamerasCalib(model_vec(2), 0)
    assert z.MultiCamerasCalib_calibrate(c) is False
    assert z.MultiCamerasCalib_add_camera_view(c, 2, 0, features(views[0][0])) is False
    assert z.MultiCamerasCalib_add_camera_view(c, -1, 0, features(views[0][0])) is False
    assert z.MultiCamerasCalib_add_camera_view(c, 0, 0, z.new_CameraViewFeatures()) is False
    assert z.MultiCamerasCalib_add_camera_view(c, 0, 0, pyzenv.Mat()) is False
    # No view shared between the cameras.
    for k in range(4):
        z.MultiCamerasCalib_add_camera_view(c, k % 2, k, features(views[k % 2][k]))
    assert z.MultiCamerasCalib_calibrate(c) is False
    assert z.MultiCamerasCalib_get_rms(c) == 0 and len(z.MultiCamerasCalib_get_pose_in_ref(c)) == 0
    assert z.MultiCamerasCalib_get_camera_model(c, 2, pyzenv.CameraModel()) is False
    assert z.MultiCamerasCalib_get_view_project_pts(c, 0, pyzenv.Point2fVec()) is False


def test_entry_texts():
    with pytest.raises(TypeError, match=r"new_MultiCamerasCalib expected 2 arguments, got 1"):
        z.new_MultiCamerasCalib(model_vec(1))
    vec_text = "std::vector< zenv::CameraModel,std::allocator< zenv::CameraModel > > const &"
    with pytest.raises(TypeError) as e:
        z.new_MultiCamerasCalib([z.new_CameraModel()], 0)
    assert str(e.value) == "in method 'new_MultiCamerasCalib', argument 1 of type '%s'" % vec_text
    with pytest.raises(ValueError) as e:
        z.new_MultiCamerasCalib(None, 0)
    assert str(e.value) == "invalid null reference in method 'new_MultiCamerasCalib', argument 1 of type '%s'" % vec_text
    c = z.new_MultiCamerasCalib(model_vec(1), 0)
    text = overload_text("MultiCamerasCalib_add_camera_view",
                         "zenv::MultiCamerasCalib::add_camera_view(int,int,zenv::CameraViewFeatures const &)",
                         "zenv::MultiCamerasCalib::add_camera_view(int,int,zenv::Mat const &)")
    for args in [(c, 0, 0), (c, 0, 0, None), (c, 0, 0.5, pyzenv.Mat()), (c, 0, 0, z.new_Pose3DRT())]:
        with pytest.raises(TypeError) as e:
            z.MultiCamerasCalib_add_camera_view(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.MultiCamerasCalib_add_camera_view(c, 0, 0, pyzenv.Mat(), 1)
    assert str(e.value) == ("MultiCamerasCalib_add_camera_view expected at most 4 arguments, got 5\n"
                            "Additional information:\n" + text)
    with pytest.raises(TypeError) as e:
        z.MultiCamerasCalib_get_view_rms(c, 0, 0.0)
    assert str(e.value) == "in method 'MultiCamerasCalib_get_view_rms', argument 3 of type 'double &'"
    with pytest.raises(ValueError) as e:
        z.MultiCamerasCalib_get_view_rms(c, 0, None)
    assert str(e.value) == "invalid null reference in method 'MultiCamerasCalib_get_view_rms', argument 3 of type " \
        "'double &'"
    # A ring's point vector is the out-container.
    views = rig_views(3, seed=2, cams=1)
    for k, img in enumerate(views[0]):
        z.MultiCamerasCalib_add_camera_view(c, 0, k, features(img))
    assert z.MultiCamerasCalib_calibrate(c) is True
    ring = pyzenv.Ring2f()
    assert z.MultiCamerasCalib_get_view_project_pts(c, 1, ring) is True and len(ring) == len(BOARD)


def test_borrowed_results_change_the_calibrator_and_outlive_it():
    views = rig_views(4, seed=6, cams=2)
    c = calibrator(views)
    assert z.MultiCamerasCalib_calibrate(c) is True
    rms = z.MultiCamerasCalib_get_all_view_rms(c)
    rms[0] = 42.0
    r = pyzenv.ZnMatx11d()
    assert z.MultiCamerasCalib_get_view_rms(c, 0, r.val) is True and matx_values(r)[0] == 42.0
    code = """
import numpy as np
import _pyzenv as z, pyzenv
from tests.calib3d.test_multi_calib import calibrator, rig_views
c = calibrator(rig_views(4, seed=6, cams=2))
assert z.MultiCamerasCalib_calibrate(c)
poses = z.MultiCamerasCalib_get_pose_in_ref(c)
feats = z.MultiCamerasCalib_get_all_view_feature(c)
errs = z.MultiCamerasCalib_get_all_view_max_err(c)
z.delete_MultiCamerasCalib(c)
del c
import gc; gc.collect()
print(len(poses), len(feats), len(feats[1]), len(errs), sorted(poses.keys()))
"""
    rc, out, err = run_python(code, extra_path=["."])
    assert rc == 0, err
    assert out.split() == ["2", "2", "4", "4", "[0,", "1]"]
