"""Hand-eye calibration: the four kinds on exact stations (four-axis robots
with set_delta_z and with the SCARA extra poses), the image form on rendered
boards, the result record, borrowed results, argument texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, overload_text, pose, render_chessboard, rodrigues, rt, view_poses
from tests.calib3d.test_single_calib import COLS, DIST, H, ROWS, SPACING, TRUE, W
from tests.helpers import run_python

EYE_TO_HAND = (z.kIsEyeToHandSixAxisRobot, z.kIsEyeToHandFourAxisRobot)
FOUR = (z.kIsEyeToHandFourAxisRobot, z.kIsEyeInHandFourAxisRobot)


def rigid(R, t):
    m = np.eye(4)
    m[:3, :3], m[:3, 3] = R, t
    return m


def rz(a):
    return rodrigues([0, 0, a])


def inv(m):
    return np.linalg.inv(m)


def as_pose(m):
    return pose(m[:3, :3], m[:3, 3])


def pose_error(got, want):
    d = inv(want) @ got
    return np.arccos(np.clip((np.trace(d[:3, :3]) - 1) / 2, -1, 1)), np.linalg.norm(got[:3, 3] - want[:3, 3])


def truth(kind):
    """X (what get_xxx_in_camera gives) and Z (get_obj_in_xxx)."""
    if kind in EYE_TO_HAND:  # the base in the camera, the board in the tool
        return rigid(rodrigues([2.6, 0.3, -0.2]), [120, -80, 1500]), rigid(rodrigues([0.1, -0.05, 0.4]), [-60, -40, 35])
    # the tool in the camera, the board in the base
    return rigid(rodrigues([0.05, -0.1, 1.2]), [30, -20, 140]), rigid(rodrigues([0.02, 0.03, 0.5]), [600, 150, -20])


def stations(kind, count=10, seed=0):
    """Robot poses (tool in base) and the board in the camera at each."""
    rng = np.random.default_rng(seed)
    X, Z = truth(kind)
    out = []
    for _ in range(count):
        if kind in FOUR:
            R = rz(rng.uniform(-0.8, 0.8))
        else:
            R = rodrigues(rng.uniform(-0.35, 0.35, 3)) @ (rodrigues([np.pi, 0, 0]) if kind not in EYE_TO_HAND else
                                                           np.eye(3))
        t = [rng.uniform(400, 700), rng.uniform(-150, 150), rng.uniform(200, 400)]
        T = rigid(R, t)
        C = X @ T @ Z if kind in EYE_TO_HAND else X @ inv(T) @ Z
        out.append((T, C))
    return out


def run(kind, data, delta_z=None, scara=None):
    c = z.new_HandEyeCalib(kind)
    for k, (T, C) in enumerate(data):
        assert z.HandEyeCalib_add_robot_camera_data(c, k, as_pose(T), as_pose(C)) is None
    if delta_z is not None:
        z.HandEyeCalib_set_delta_z(c, delta_z)
    if scara is not None:
        setter = (z.HandEyeCalib_set_scara_fix_ambiguity_data_handtoeye if kind in EYE_TO_HAND else
                  z.HandEyeCalib_set_scara_fix_ambiguity_data_handineye)
        setter(c, *[as_pose(m) for m in scara])
    return c


def offset(kind, X, Z):
    """The z the four-axis motions do not see: the board's z in the tool, or the camera's z in the tool."""
    return Z[2, 3] if kind in EYE_TO_HAND else inv(X)[2, 3]


def check(c, kind, tol=1e-6):
    assert z.HandEyeCalib_calibrate(c) is True
    r = z.HandEyeCalib_get_handeye_result(c)
    assert z.HandEyeResult_is_valid(r) is True and z.HandEyeResult_get_handeye_type(r) == kind
    X, Z = truth(kind)
    for got, want in ((rt(z.HandEyeResult_get_xxx_in_camera(r)), X), (rt(z.HandEyeResult_get_obj_in_xxx(r)), Z)):
        angle, dist = pose_error(got, want)
        assert angle < tol and dist < tol * 1000, (angle, dist)
    assert z.HandEyeResult_get_max_position_error(r) < tol * 1000
    assert z.HandEyeResult_get_max_rotation_error(r) < tol
    assert z.HandEyeResult_get_mean_position_error(r) <= z.HandEyeResult_get_max_position_error(r)
    assert z.HandEyeResult_get_mean_rotation_error(r) <= z.HandEyeResult_get_max_rotation_error(r)
    assert z.HandEyeResult_get_delta_z(r) == pytest.approx(offset(kind, X, Z), abs=tol * 1000)
    return r


@pytest.mark.parametrize("kind", [z.kIsEyeToHandSixAxisRobot, z.kIsEyeInHandSixAxisRobot])
def test_six_axis_kinds_on_exact_stations(kind):
    data = stations(kind)
    c = run(kind, data)
    check(c, kind)
    views = z.HandEyeCalib_get_all_camera_view_pose(c)
    assert sorted(views.keys()) == list(range(10))
    p = z.new_Pose3DRT()
    assert z.HandEyeCalib_get_camera_view_pose(c, 3, p) is True
    np.testing.assert_allclose(rt(p), data[3][1], atol=1e-9)
    assert z.HandEyeCalib_get_camera_view_pose(c, 99, p) is False
    # The pose form calibrates no camera.
    assert z.CameraModel_is_valid(z.HandEyeCalib_get_camera_model(c)) is False


@pytest.mark.parametrize("kind", FOUR)
def test_four_axis_kinds_take_the_offset_from_set_delta_z(kind):
    X, Z = truth(kind)
    check(run(kind, stations(kind), delta_z=offset(kind, X, Z)), kind)
    # Another delta z moves both results along z and nothing else.
    c = run(kind, stations(kind), delta_z=offset(kind, X, Z) + 7)
    assert z.HandEyeCalib_calibrate(c) is True
    r = z.HandEyeCalib_get_handeye_result(c)
    assert z.HandEyeResult_get_delta_z(r) == pytest.approx(offset(kind, X, Z) + 7, abs=1e-6)
    assert z.HandEyeResult_get_max_position_error(r) < 1e-3


def test_scara_poses_fix_the_offset_eye_to_hand():
    kind = z.kIsEyeToHandFourAxisRobot
    X, Z = truth(kind)
    laid = rigid(rodrigues([0.0, 0.0, 0.3]), [550, 40, -12])  # the board laid off the tool, in the base
    touch = rigid(rz(1.1), laid[:3, 3])
    check(run(kind, stations(kind), delta_z=99.0, scara=[touch, X @ laid]), kind)


def test_scara_poses_fix_the_offset_eye_in_hand():
    kind = z.kIsEyeInHandFourAxisRobot
    X, Z = truth(kind)
    touches = [rigid(rz(0.2 * k), (Z @ np.r_[p, 0, 1])[:3]) for k, p in enumerate([(0, 0), (100, 0), (0, 80)])]
    check(run(kind, stations(kind), delta_z=-50.0, scara=touches), kind)


def test_image_form_calibrates_the_camera():
    kind = z.kIsEyeToHandSixAxisRobot
    X, Z = truth(kind)
    c = z.new_HandEyeCalib(kind)
    z.HandEyeCalib_set_calibboard(c, z.new_CalibBoardModel(z.CalibBoardModel_kChessBoard, 0, COLS, ROWS, SPACING))
    for k, (R, t) in enumerate(view_poses(10, COLS, ROWS, SPACING, DIST, seed=21)):
        C = rigid(R, t)
        T = inv(X) @ C @ inv(Z)
        img = render_chessboard(TRUE, R, t, COLS, ROWS, SPACING, W, H)
        z.HandEyeCalib_add_robot_camera_data(c, k, as_pose(T), mat(img, np.uint8))
    assert z.HandEyeCalib_calibrate(c) is True
    r = z.HandEyeCalib_get_handeye_result(c)
    for got, want in ((rt(z.HandEyeResult_get_xxx_in_camera(r)), X), (rt(z.HandEyeResult_get_obj_in_xxx(r)), Z)):
        angle, dist = pose_error(got, want)
        assert angle < 2e-3 and dist < 2.0, (angle, dist)
    model = z.HandEyeCalib_get_camera_model(c)
    assert z.CameraModel_is_valid(model) is True
    # Each call gives a model of its own.
    assert z.HandEyeCalib_get_camera_model(c) is not model


def test_refusals():
    kind = z.kIsEyeToHandSixAxisRobot
    data = stations(kind)
    assert z.HandEyeCalib_calibrate(run(kind, data[:2])) is False
    # Pure turns about one axis do not fix a six-axis rotation.
    flat = [(rigid(rz(0.3 * k), [500 + k, 0, 300]), None) for k in range(5)]
    X, Z = truth(kind)
    flat = [(T, X @ T @ Z) for T, _ in flat]
    assert z.HandEyeCalib_calibrate(run(kind, flat)) is False
    for bad in (7, -1):
        c = run(bad, data)
        assert z.HandEyeCalib_calibrate(c) is False
        r = z.HandEyeCalib_get_handeye_result(c)
        assert z.HandEyeResult_is_valid(r) is False and z.HandEyeResult_get_handeye_type(r) == -1
    # A board that is not found.
    c = z.new_HandEyeCalib(kind)
    for k in range(3):
        z.HandEyeCalib_add_robot_camera_data(c, k, as_pose(data[k][0]), mat(np.zeros((40, 40)), np.uint8))
    assert z.HandEyeCalib_calibrate(c) is False


def test_new_result_record():
    r = z.new_HandEyeResult()
    assert z.HandEyeResult_is_valid(r) is False and z.HandEyeResult_get_handeye_type(r) == z.kNoHandEyeType
    assert [getattr(z, "HandEyeResult_get_" + n)(r) for n in (
        "mean_position_error", "mean_rotation_error", "max_position_error", "max_rotation_error", "delta_z")] == [0] * 5
    assert np.array_equal(rt(z.HandEyeResult_get_xxx_in_camera(r)), np.eye(4))


def test_entry_texts():
    with pytest.raises(TypeError) as e:
        z.new_HandEyeCalib(2.0)
    assert str(e.value) == "in method 'new_HandEyeCalib', argument 1 of type 'zenv::HandEyeType const &'"
    with pytest.raises(OverflowError) as e:
        z.new_HandEyeCalib(2 ** 40)
    assert str(e.value) == "in method 'new_HandEyeCalib', argument 1 of type 'zenv::HandEyeType const &'"
    c = z.new_HandEyeCalib(z.kIsEyeInHandFourAxisRobot)
    text = overload_text("HandEyeCalib_add_robot_camera_data",
                         "zenv::HandEyeCalib::add_robot_camera_data(int,zenv::Pose3DRT const &,zenv::Mat const &)",
                         "zenv::HandEyeCalib::add_robot_camera_data(int,zenv::Pose3DRT const &,zenv::Pose3DRT const &)")
    p = z.new_Pose3DRT()
    for args in [(c, 0, p), (c, 0.0, p, p), (c, 0, None, p), (c, 0, p, None), (c, 0, p, pyzenv.ZnPoint3d())]:
        with pytest.raises(TypeError) as e:
            z.HandEyeCalib_add_robot_camera_data(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.HandEyeCalib_add_robot_camera_data(c, 0, p, p, p)
    assert str(e.value) == ("HandEyeCalib_add_robot_camera_data expected at most 4 arguments, got 5\n"
                            "Additional information:\n" + text)
    assert z.HandEyeCalib_set_delta_z(c, 5) is None and z.HandEyeCalib_set_delta_z(c, 5.0) is None
    with pytest.raises(TypeError, match="in method 'HandEyeCalib_set_delta_z', argument 2 of type 'double'"):
        z.HandEyeCalib_set_delta_z(c, "5")


def test_borrowed_results_outlive_the_calibrator():
    code = """
import numpy as np
import _pyzenv as z
from tests.calib3d.test_handeye import run, stations
kind = z.kIsEyeToHandSixAxisRobot
c = run(kind, stations(kind))
assert z.HandEyeCalib_calibrate(c)
r = z.HandEyeCalib_get_handeye_result(c)
x = z.HandEyeResult_get_xxx_in_camera(r)
views = z.HandEyeCalib_get_all_camera_view_pose(c)
del r
z.delete_HandEyeCalib(c)
del c
import gc; gc.collect()
print(z.Pose3DRT_get_translation(x).rows, len(views))
"""
    rc, out, err = run_python(code, extra_path=["."])
    assert rc == 0, err
    assert out.split() == ["3", "10"]
