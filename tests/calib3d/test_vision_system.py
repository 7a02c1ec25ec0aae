"""Vision-system calibration: the target rendered in NumPy (tilted, blurred
by a Gaussian point spread), the measures against the rendering's truth, the
record's members and their texts, the calibrator's forms."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import overload_text, rodrigues
from tests.core.expr_helpers import over
from tests.helpers import run_python

W, H = 800, 600
F = 1500.0
SIGMA = 1.5
WHITE, DARK = (200.0, 190.0, 180.0), (40.0, 45.0, 50.0)
TURN = np.radians(5)


def target_dark(bx, by):
    """True where the target is dark (board units: the dot spacing)."""
    ix, iy = np.rint(bx), np.rint(by)
    dots = ((bx - ix) ** 2 + (by - iy) ** 2 <= 0.25 ** 2) & (np.abs(ix) <= 3) & (np.abs(iy) <= 3)
    u = np.cos(TURN) * (bx - 6.5) + np.sin(TURN) * by
    v = -np.sin(TURN) * (bx - 6.5) + np.cos(TURN) * by
    return dots | ((np.abs(u) <= 2) & (np.abs(v) <= 2))


def scene(tilt=(5.0, 0.0), spin=0.1, distance=50.0):
    """The board's pose in the camera and the homography board -> pixels."""
    R = rodrigues(np.radians([tilt[0], tilt[1], 0.0])) @ rodrigues([0, 0, spin])
    t = np.array([0.3, -0.2, distance])
    K = np.array([[F, 0, (W - 1) / 2], [0, F, (H - 1) / 2], [0, 0, 1]])
    return R, K @ np.c_[R[:, :2], t]


def render(Hm, channels=3, factor=5):
    """Point-sampled after a Gaussian PSF: supersampled by an odd factor, so
    that one sample sits on every pixel centre, blurred, then sampled."""
    from scipy import ndimage
    ys, xs = np.mgrid[0:H * factor, 0:W * factor].astype(np.float64)
    xs = xs / factor - (factor // 2) / factor
    ys = ys / factor - (factor // 2) / factor
    Hi = np.linalg.inv(Hm)
    d = Hi[2, 0] * xs + Hi[2, 1] * ys + Hi[2, 2]
    bx = (Hi[0, 0] * xs + Hi[0, 1] * ys + Hi[0, 2]) / d
    by = (Hi[1, 0] * xs + Hi[1, 1] * ys + Hi[1, 2]) / d
    dark = target_dark(bx, by).astype(np.float32)
    del xs, ys, bx, by, d
    blurred = ndimage.gaussian_filter(dark, SIGMA * factor, mode="nearest")[factor // 2::factor, factor // 2::factor]
    img = np.stack([w + (k - w) * blurred for w, k in zip(WHITE, DARK)], axis=-1)[..., :channels]
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def run(img):
    m = over(np.ascontiguousarray(img if img.ndim == 3 else img)).clone()
    r = z.new_VisionSystemCalibResult()
    assert z.VisionSystemCalib_execute(z.new_VisionSystemCalib(), m, r) is True
    return r


@pytest.fixture(scope="module")
def measured():
    R, Hm = scene()
    return R, Hm, run(render(Hm))


def test_verticality_and_pixel_equivalent(measured):
    R, Hm, r = measured
    n = R[:, 2] if R[2, 2] > 0 else -R[:, 2]
    assert z.VisionSystemCalibResult_verticality_x_get(r) == pytest.approx(np.degrees(np.arctan2(n[0], n[2])), abs=0.1)
    assert z.VisionSystemCalibResult_verticality_y_get(r) == pytest.approx(np.degrees(np.arctan2(n[1], n[2])), abs=0.1)
    c = Hm @ [0, 0, 1]
    c = c[:2] / c[2]
    J = (Hm[:2, :2] - np.outer(c, Hm[2, :2])) / Hm[2, 2]
    want = 1 / np.sqrt(abs(np.linalg.det(J)))
    assert z.VisionSystemCalibResult_pixel_equivalent_get(r) == pytest.approx(want, rel=5e-3)
    pos = z.VisionSystemCalibResult_board_pos_get(r)
    assert np.hypot(pos.x - c[0], pos.y - c[1]) < 0.1
    angle = z.VisionSystemCalibResult_board_angle_get(r).radian
    assert angle == pytest.approx(np.arctan2(J[1, 0], J[0, 0]), abs=2e-3)


def test_mtf50_and_channel_means(measured):
    _, _, r = measured
    assert z.VisionSystemCalibResult_mtf_get(r) == pytest.approx(0.1874 / SIGMA, rel=0.05)
    rgb = z.VisionSystemCalibResult_rgb_get(r)
    assert [rgb[k] for k in range(4)] == pytest.approx(list(WHITE) + [0], abs=1)


@pytest.mark.parametrize("tilt,spin", [((0.0, 0.0), 0.0), ((-3.0, 4.0), -0.5), ((0.0, 5.0), 1.7)])
def test_other_poses_and_one_channel(tilt, spin):
    R, Hm = scene(tilt, spin)
    r = run(render(Hm, channels=1))
    n = R[:, 2] if R[2, 2] > 0 else -R[:, 2]
    if tilt != (0.0, 0.0):
        assert z.VisionSystemCalibResult_verticality_x_get(r) == pytest.approx(np.degrees(np.arctan2(n[0], n[2])),
                                                                            abs=0.1)
        assert z.VisionSystemCalibResult_verticality_y_get(r) == pytest.approx(np.degrees(np.arctan2(n[1], n[2])),
                                                                            abs=0.1)
    else:
        assert abs(z.VisionSystemCalibResult_verticality_x_get(r)) < 0.1
    # The square fixes the board's +x whichever way the grid lies.
    J = Hm[:2, :2] - np.outer(Hm[:2, 2] / Hm[2, 2], Hm[2, :2])
    got = z.VisionSystemCalibResult_board_angle_get(r).radian
    assert np.angle(np.exp(1j * (got - np.arctan2(J[1, 0], J[0, 0])))) == pytest.approx(0, abs=2e-3)
    rgb = z.VisionSystemCalibResult_rgb_get(r)
    assert [rgb[k] for k in range(4)] == pytest.approx([WHITE[0], 0, 0, 0], abs=1)


def test_execute_refusals_leave_the_record():
    c = z.new_VisionSystemCalib()
    r = z.new_VisionSystemCalibResult()
    z.VisionSystemCalibResult_mtf_set(r, 7.0)
    for img in (np.full((60, 80), 255, np.uint8), np.zeros((60, 80), np.uint16)):
        assert z.VisionSystemCalib_execute(c, over(img).clone(), r) is False
    assert z.VisionSystemCalib_execute(c, pyzenv.Mat(), r) is False
    assert z.VisionSystemCalib_execute(z.new_VisionSystemCalib(3), over(render(scene()[1], 1)).clone(), r) is False
    assert z.VisionSystemCalibResult_mtf_get(r) == 7.0
    with pytest.raises(ValueError) as e:
        z.VisionSystemCalib_execute(c, pyzenv.Mat(), None)
    assert str(e.value) == ("invalid null reference in method 'VisionSystemCalib_execute', argument 3 of type "
                            "'zenv::VisionSystemCalibResult &'")


def test_calibrator_forms():
    for args in [(), (0,), (z.VisionSystemCalib_kZN_TARN2,), (9,)]:
        assert isinstance(z.new_VisionSystemCalib(*args), object)
    text = overload_text("new_VisionSystemCalib",
                         "zenv::VisionSystemCalib::VisionSystemCalib(zenv::VisionSystemCalib::CalibBoardType)",
                         "zenv::VisionSystemCalib::VisionSystemCalib()")
    for args in [(1.5,), (2 ** 31,), (None,)]:
        with pytest.raises(TypeError) as e:
            z.new_VisionSystemCalib(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.new_VisionSystemCalib(0, 0)
    assert str(e.value) == "new_VisionSystemCalib expected at most 1 arguments, got 2\nAdditional information:\n" + text
    assert z.VisionSystemCalib_kZN_TARN2 == 0


def test_record_members():
    r = z.new_VisionSystemCalibResult()
    for name in ("verticality_x", "verticality_y", "pixel_equivalent", "mtf"):
        assert getattr(z, "VisionSystemCalibResult_%s_get" % name)(r) == 0.0
    pos = z.VisionSystemCalibResult_board_pos_get(r)
    assert (pos.x, pos.y) == (0, 0) and z.VisionSystemCalibResult_board_angle_get(r).radian == 0
    assert [z.VisionSystemCalibResult_rgb_get(r)[k] for k in range(4)] == [0, 0, 0, 0]
    # Setters copy values; the getters lend the members.
    p = pyzenv.Point2f(3, 4)
    z.VisionSystemCalibResult_board_pos_set(r, p)
    p.x = 99
    assert z.VisionSystemCalibResult_board_pos_get(r).x == 3
    z.VisionSystemCalibResult_board_pos_get(r).y = 8
    assert z.VisionSystemCalibResult_board_pos_get(r).y == 8
    z.VisionSystemCalibResult_board_angle_set(r, pyzenv.Radian(0.5))
    assert z.VisionSystemCalibResult_board_angle_get(r).radian == pytest.approx(0.5)
    z.VisionSystemCalibResult_rgb_set(r, pyzenv.ZnScalar(1, 2, 3, 4))
    assert [z.VisionSystemCalibResult_rgb_get(r)[k] for k in range(4)] == [1, 2, 3, 4]
    z.VisionSystemCalibResult_verticality_x_set(r, 1)
    z.VisionSystemCalibResult_verticality_y_set(r, 1.0)
    assert z.VisionSystemCalibResult_verticality_x_get(r) == z.VisionSystemCalibResult_verticality_y_get(r) == 1.0


@pytest.mark.parametrize("member,value,kind,text", [
    ("rgb", pyzenv.ZnVec4d(), TypeError, "in method 'VisionSystemCalibResult_rgb_set', argument 2 of type "
                                         "'zenv::Scalar *'"),
    ("verticality_x", "1", TypeError, "in method 'VisionSystemCalibResult_verticality_x_set', argument 2 of type "
                                      "'double'"),
    ("board_pos", None, ValueError, "invalid null reference in method 'VisionSystemCalibResult_board_pos_set', "
                                    "argument 2 of type 'lumenfold::geometry::Point2f *'"),
    ("board_angle", None, ValueError, "invalid null reference in method 'VisionSystemCalibResult_board_angle_set', "
                                      "argument 2 of type 'lumenfold::geometry::Radian *'"),
    ("rgb", None, ValueError, "invalid null reference in method 'VisionSystemCalibResult_rgb_set', argument 2 of type "
                              "'zenv::Scalar *'"),
])
def test_member_refusals(member, value, kind, text):
    r = z.new_VisionSystemCalibResult()
    with pytest.raises(kind) as e:
        getattr(z, "VisionSystemCalibResult_%s_set" % member)(r, value)
    assert str(e.value) == text


def test_lent_members_outlive_the_record():
    code = """
import _pyzenv as z
r = z.new_VisionSystemCalibResult()
p = z.VisionSystemCalibResult_board_pos_get(r)
a = z.VisionSystemCalibResult_board_angle_get(r)
s = z.VisionSystemCalibResult_rgb_get(r)
z.delete_VisionSystemCalibResult(r)
del r
import gc; gc.collect()
print(z.Point2f_x_get(p), z.Radian_radian_get(a), z.ZnScalar___getitem__(s, 0))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["0.0", "0.0", "0.0"]
