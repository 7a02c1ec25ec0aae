"""Cameras: the intrinsics record (constructors, the matrices in sync with the
nine doubles, refusals, copies), the camera model (dispatch, borrowed
getters), the pose estimate and the plane mappings against NumPy."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, overload_text, point2f_seq, pose, read, rodrigues, rt
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import run_python

VALUES = (1500.0, 1490.0, 640.5, 511.25, -0.2, 0.05, 0.001, -0.002, 0.01)
NEW_INTR = ["zenv::CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear()",
            "zenv::CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(int,int)"] + [
    "zenv::CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(int,int,%s)" % ",".join(["double"] * k)
    for k in range(9, 3, -1)] + [
    "zenv::CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(int,int,zenv::Mat const &,zenv::Mat const &)"]
NEW_MODEL = ["zenv::CameraModel::CameraModel()",
             "zenv::CameraModel::CameraModel(zenv::CameraIntrinParamNoneLinear const &,std::string const &,"
             "zenv::Pose3DRT const &)",
             "zenv::CameraModel::CameraModel(zenv::CameraIntrinParamNoneLinear const &,std::string const &)",
             "zenv::CameraModel::CameraModel(zenv::CameraIntrinParamNoneLinear const &)"]


def params(intr):
    """The size and the nine doubles, through the pointer form of get_param."""
    iv = pyzenv.ZnVec2i()
    outs = [pyzenv.ZnMatx11d(-1) for _ in range(9)]
    assert z.CameraIntrinParamNoneLinear_get_param(intr, iv(0), iv(1), *[o.val for o in outs]) is None
    return (iv[0], iv[1]), tuple(matx_values(o)[0] for o in outs)


def k_matrix(v):
    return np.array([[v[0], 0, v[2]], [0, v[1], v[3]], [0, 0, 1]])


def project(v, R, t, X):
    """The pinhole projection with Brown-Conrady distortion, in NumPy."""
    P = (R @ np.asarray(X, float).T).T + t
    x, y = P[:, 0] / P[:, 2], P[:, 1] / P[:, 2]
    fx, fy, cx, cy, k1, k2, p1, p2, k3 = v
    r2 = x * x + y * y
    rad = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
    xd = x * rad + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * rad + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([fx * xd + cx, fy * yd + cy], axis=1)


def point2f_vec(pts):
    return point2f_seq(pyzenv.Point2fVec, pts)


def point3f_vec(pts):
    v = pyzenv.ZnPoint3fVec()
    for x, y, w in pts:
        v.append(pyzenv.ZnPoint3f(float(x), float(y), float(w)))
    return v


def vec_points(v):
    return np.array([[p.x, p.y] for p in v], float).reshape(-1, 2)


@pytest.mark.parametrize("given", [4, 5, 7, 9])
def test_long_constructor_fills_the_rest_with_zeros(given):
    intr = z.new_CameraIntrinParamNoneLinear(640, 480, *VALUES[:given])
    size, got = params(intr)
    assert size == (640, 480)
    assert got == VALUES[:given] + (0.0,) * (9 - given)
    assert np.array_equal(read(z.CameraIntrinParamNoneLinear_get_intrinsic(intr), np.float64), k_matrix(got))
    assert np.array_equal(read(z.CameraIntrinParamNoneLinear_get_distoration(intr), np.float64),
                          [[got[4], got[5], got[6], got[7], got[8]]])


def test_setters_keep_matrices_and_doubles_in_sync_and_refuse_bad_matrices():
    intr = z.new_CameraIntrinParamNoneLinear(640, 480, *VALUES)
    k = k_matrix((800, 820, 300, 200))
    assert z.CameraIntrinParamNoneLinear_set_intrinsic(intr, mat(k, np.float32)) is True
    assert params(intr)[1][:4] == (800, 820, 300, 200) and params(intr)[1][4:] == VALUES[4:]
    assert z.CameraIntrinParamNoneLinear_set_distoration(intr, mat([[0.1], [0.2], [0.3], [0.4]])) is True
    assert params(intr)[1][4:] == (0.1, 0.2, 0.3, 0.4, 0.0)
    before = params(intr)
    skew = k.copy()
    skew[0, 1] = 1
    for bad in [skew, np.eye(2), k * np.array([[-1], [1], [1]]), np.where(k == 800, np.nan, k)]:
        assert z.CameraIntrinParamNoneLinear_set_intrinsic(intr, mat(bad)) is False
    for bad in [np.zeros((1, 3)), np.zeros((2, 5)), [[0, 0, np.inf, 0, 0]]]:
        assert z.CameraIntrinParamNoneLinear_set_distoration(intr, mat(bad)) is False
    assert params(intr) == before
    with pytest.raises(ValueError, match="invalid null reference in method 'CameraIntrinParamNoneLinear_set_intrinsic'"):
        z.CameraIntrinParamNoneLinear_set_intrinsic(intr, None)


def test_matrix_constructor_validity_and_size():
    k, d = k_matrix(VALUES), np.array([VALUES[4:]])
    intr = z.new_CameraIntrinParamNoneLinear(1280, 1024, mat(k), mat(d))
    assert params(intr) == ((1280, 1024), VALUES)
    assert z.CameraIntrinParamNoneLinear_is_valid(intr) is True
    assert z.CameraIntrinParamNoneLinear_is_valid(z.new_CameraIntrinParamNoneLinear()) is False
    assert z.CameraIntrinParamNoneLinear_is_valid(z.new_CameraIntrinParamNoneLinear(0, 480, 1, 1, 0, 0)) is False
    with pytest.raises(ValueError, match="the camera matrix must be 3 x 3"):
        z.new_CameraIntrinParamNoneLinear(640, 480, mat(np.eye(2)), mat(d))
    with pytest.raises(ValueError, match="width and height must not be negative"):
        z.CameraIntrinParamNoneLinear_set_size(intr, -1, 5)
    iv = pyzenv.ZnVec2i()
    z.CameraIntrinParamNoneLinear_set_size(intr, 7, 9)
    z.CameraIntrinParamNoneLinear_get_size(intr, iv(0), iv(1))
    assert (iv[0], iv[1]) == (7, 9)
    with pytest.raises(TypeError, match="argument 2 of type 'int &'"):
        z.CameraIntrinParamNoneLinear_get_size(intr, 0, iv(1))
    with pytest.raises(OverflowError, match="argument 2 of type 'int'"):
        z.CameraIntrinParamNoneLinear_set_size(intr, 2 ** 31, 1)


@pytest.mark.parametrize("args", [(640.0, 480), (640, 480, 1.0), (640, 480, None, pyzenv.Mat()), (1,),
                                  (640, 480, 1, 2, 3)])
def test_intrinsics_dispatch_texts(args):
    with pytest.raises(TypeError) as e:
        z.new_CameraIntrinParamNoneLinear(*args)
    assert str(e.value) == overload_text("new_CameraIntrinParamNoneLinear", *NEW_INTR)


def test_model_constructors_getters_and_copies():
    intr = z.new_CameraIntrinParamNoneLinear(1280, 1024, *VALUES)
    p = pose(rodrigues([0.1, 0.2, 0.3]), [1, 2, 3])
    m = z.new_CameraModel(intr, "left", p)
    got = z.CameraModel_get_camera_param(m)
    assert params(got) == ((1280, 1024), VALUES)
    assert np.array_equal(rt(z.CameraModel_get_camera_pose(m)), rt(p))
    # The getters lend the model's own members.
    z.CameraIntrinParamNoneLinear_set_size(got, 10, 20)
    assert params(z.CameraModel_get_camera_param(m))[0] == (10, 20)
    z.Pose3DRT_translate(z.CameraModel_get_camera_pose(m), 1, 1, 1)
    assert np.array_equal(rt(z.CameraModel_get_camera_pose(m))[:3, 3], [2, 3, 4])
    # The model copied the intrinsics it was given.
    assert params(intr)[0] == (1280, 1024)
    assert z.CameraModel_is_valid(z.new_CameraModel()) is False
    assert z.CameraModel_is_valid(z.new_CameraModel(intr)) is True


@pytest.mark.parametrize("args", [(None,), ("x",), (pyzenv.CameraIntrinParamNoneLinear(), b"left"),
                                  (pyzenv.CameraIntrinParamNoneLinear(), "left", None)])
def test_model_dispatch_texts(args):
    with pytest.raises(TypeError) as e:
        z.new_CameraModel(*args)
    assert str(e.value) == overload_text("new_CameraModel", *NEW_MODEL)


def test_borrowed_intrinsics_outlive_their_model():
    code = """
import _pyzenv as z
import pyzenv
m = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(640, 480, 1, 2, 3, 4))
p = z.CameraModel_get_camera_param(m)
q = z.CameraModel_get_camera_pose(m)
del m
import gc; gc.collect()
z.CameraIntrinParamNoneLinear_set_size(p, 5, 6)
print(z.CameraIntrinParamNoneLinear_is_valid(p), z.Pose3DRT_get_rt_matrix(q).rows)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["True", "4"]


def board_points(cols=9, rows=6, s=20.0):
    return np.array([[i * s, j * s, 0] for j in range(rows) for i in range(cols)], float)


@pytest.mark.parametrize("layout", ["planar", "general"])
def test_pose_estimate_recovers_exact_data(layout):
    v = VALUES
    intr = z.new_CameraIntrinParamNoneLinear(1280, 1024, *v)
    model = z.new_CameraModel(intr)
    R, t = rodrigues([0.3, -0.4, 0.2]), np.array([-60.0, -40.0, 600.0])
    X = board_points()
    if layout == "general":
        X[:, 2] = np.random.default_rng(1).uniform(-30, 30, len(X))
    img = project(v, R, t, X)
    out = z.new_Pose3DRT()
    assert z.CameraModel_compute_obj_pose(model, point2f_vec(img), point3f_vec(X), out) is True
    got = rt(out)
    # The image points are floats: the pose is as exact as they are.
    assert np.abs(got[:3, :3] - R).max() < 1e-5 and np.abs(got[:3, 3] - t).max() < 1e-3
    reproj = project(v, got[:3, :3], got[:3, 3], X)
    assert np.abs(reproj - np.float32(img)).max() < 1e-3


def test_pose_estimate_refuses_too_few_or_degenerate_points():
    model = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(640, 480, 500, 500, 320, 240))
    out = z.new_Pose3DRT()
    line = np.array([[i, 0, 0] for i in range(6)], float)
    for img, obj in [(np.zeros((3, 2)), np.zeros((3, 3))), (np.zeros((6, 2)), line),
                     (np.zeros((5, 2)), board_points()[:6])]:
        assert z.CameraModel_compute_obj_pose(model, point2f_vec(img), point3f_vec(obj), out) is False
    assert np.array_equal(rt(out), np.eye(4))


def test_plane_mappings_round_trip():
    v = VALUES
    model = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(1280, 1024, *v))
    R, t = rodrigues([0.2, 0.3, -0.1]), np.array([-50.0, -30.0, 500.0])
    p = pose(R, t)
    X = board_points()
    img = pyzenv.Point2fVec()
    assert z.CameraModel_world_plane_points_to_image(model, p, point3f_vec(X), img) is None
    assert np.allclose(vec_points(img), project(v, R, t, X), atol=1e-3)
    back = pyzenv.MultiPoint2f()
    assert z.CameraModel_image_points_to_world_plane(model, p, img, back) is True
    assert np.allclose(vec_points(back), X[:, :2], atol=2e-3)
    # A point behind the camera projects to NaN.
    behind = pyzenv.Point2fVec()
    z.CameraModel_world_plane_points_to_image(model, p, point3f_vec([[0, 0, -1000]]), behind)
    assert np.isnan(vec_points(behind)).all()


def test_image_to_world_plane_samples_the_plane():
    v = (400.0, 400.0, 99.5, 79.5, 0, 0, 0, 0, 0)
    model = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(200, 160, *v))
    # A fronto-parallel plane at z = 400, its origin at the image centre: one
    # plane unit is one pixel.
    p = pose(np.eye(3), [-99.5 + 20, -79.5 + 10, 400])
    src = np.arange(160 * 200, dtype=np.uint8).reshape(160, 200)
    dst = pyzenv.Mat()
    assert z.CameraModel_image_to_world_plane(model, p, mat(src, np.uint8), dst, 1, pyzenv.ZnSize(30, 20)) is True
    got = read(dst, np.uint8)
    assert got.shape == (20, 30)
    assert np.array_equal(got, src[10:30, 20:50])
    assert z.CameraModel_image_to_world_plane(model, p, mat(src, np.uint8), dst, 0.0, pyzenv.ZnSize(3, 2)) is False
    with pytest.raises(ValueError, match="size"):
        z.CameraModel_image_to_world_plane(model, p, mat(src, np.uint8), dst, 1, pyzenv.ZnSize(1 << 14, 1 << 14))
