"""The grid calibration and its model pack: each kind from features, the
mappings both ways, rectification against SciPy's map_coordinates of the same
maps, maps rebuilt for new parameters, the parameter getters, dispatch and
argument texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, overload_text, point2f_seq, project, read, view_poses
from tests.calib3d.test_camera import point2f_vec, vec_points
from tests.core.small_matrices.vecx_helpers import matx_values

W, H = 640, 480
CAM = (800.0, 800.0, 320.0, 240.0, -0.1, 0.0, 0.0, 0.0, 0.0)
COLS, ROWS, SPACING = 9, 7, 10.0
WORLD = np.array([[i * SPACING, j * SPACING] for j in range(ROWS) for i in range(COLS)], float)


def calib_from_features(kind, views, ref=None):
    c = z.new_CameraCalib()
    z.CameraCalib_set_calib_type(c, kind)
    assert z.CameraCalib_set_grid_scale(c, SPACING) is True
    for k, img in enumerate(views):
        assert z.CameraCalib_add_view_feature(c, k, point2f_vec(img), point2f_vec(WORLD), pyzenv.ZnSize(W, H)) is True
    if ref is not None:
        assert z.CameraCalib_set_reference_view(c, ref) is True
    assert z.CameraCalib_calibrate(c) is True
    return c


def multipoint(pts):
    return point2f_seq(pyzenv.MultiPoint2f, pts)


@pytest.mark.parametrize("kind", [z.kTranslationRotationScale, z.kAffine, z.kPerspective])
def test_linear_kinds_map_the_reference_plane(kind):
    H_true = {z.kTranslationRotationScale: np.array([[3.0, -1.0, 100], [1.0, 3.0, 80], [0, 0, 1]]),
              z.kAffine: np.array([[3.0, 0.5, 100], [-0.4, 2.5, 80], [0, 0, 1]]),
              z.kPerspective: np.array([[3.0, 0.5, 100], [-0.4, 2.5, 80], [1e-3, 5e-4, 1]])}[kind]
    q = np.c_[WORLD, np.ones(len(WORLD))] @ H_true.T
    img = q[:, :2] / q[:, 2:]
    c = calib_from_features(kind, [img + 5, img])
    z.CameraCalib_set_reference_view(c, 1)
    assert z.CameraCalib_calibrate(c) is True
    assert z.CameraCalib_get_rms(c) < 1e-3
    pack = z.CameraCalib_get_camera_model(c)
    assert z.CameraModelPack_is_valid(pack) is True
    assert z.CameraModelPack_get_calib_type(pack) == kind
    out = pyzenv.MultiPoint2f()
    assert z.CameraModelPack_world_plane_points_to_image(pack, multipoint(WORLD), out) is True
    assert np.allclose(vec_points(out), img, atol=1e-3)
    back = pyzenv.MultiPoint2f()
    assert z.CameraModelPack_image_points_to_world_plane(pack, multipoint(img), back) is True
    assert np.allclose(vec_points(back), WORLD, atol=1e-3)
    iv, model = pyzenv.ZnVec2i(), pyzenv.Mat()
    assert z.CameraModelPack_get_linear_param(pack, iv(0), iv(1), model) is True
    assert (iv[0], iv[1]) == (W, H)
    assert np.allclose(read(model, np.float64), H_true, rtol=1e-4, atol=1e-6)
    assert z.CameraModelPack_get_nonlinear_param(pack, iv(0), iv(1), pyzenv.Mat(), pyzenv.Mat()) is False
    proj = pyzenv.Point2fVec()
    assert z.CameraCalib_get_view_project_pts(c, 1, proj) is True
    assert np.allclose(vec_points(proj), img, atol=1e-3)


def nonlinear_calib():
    poses = view_poses(8, COLS, ROWS, SPACING, 150.0, seed=3)
    views = [project(CAM, R, t, np.c_[WORLD, np.zeros(len(WORLD))]) for R, t in poses]
    return calib_from_features(z.kNoneLinear, views, ref=2), poses


def test_nonlinear_kind_recovers_the_camera_and_the_reference_plane():
    c, poses = nonlinear_calib()
    pack = z.CameraCalib_get_camera_model(c)
    iv = pyzenv.ZnVec2i()
    outs = [pyzenv.ZnMatx11d() for _ in range(9)]
    assert z.CameraModelPack_get_nonlinear_param(pack, iv(0), iv(1), *[o.val for o in outs]) is True
    got = np.array([matx_values(o)[0] for o in outs])
    assert np.allclose(got, CAM, rtol=1e-4, atol=1e-4)
    R, t = poses[2]
    X = np.c_[WORLD, np.zeros(len(WORLD))]
    img = project(CAM, R, t, X)
    p = pyzenv.Point2f()
    assert z.CameraModelPack_world_plane_point_to_image(pack, pyzenv.ZnPoint3f(*map(float, X[10])), p) is True
    assert np.allclose([p.x, p.y], img[10], atol=1e-3)
    assert z.CameraModelPack_world_plane_point_to_image(pack, pyzenv.Point2f(*map(float, X[10, :2])), p) is True
    assert np.allclose([p.x, p.y], img[10], atol=1e-3)
    w = pyzenv.Point2f()
    assert z.CameraModelPack_image_point_to_world_plane(pack, pyzenv.Point2f(*map(float, img[20])), w) is True
    assert np.allclose([w.x, w.y], WORLD[20], atol=1e-3)
    # The pixel scale starts as the reference view's board units per pixel.
    assert 0 < z.CameraModelPack_get_pixel_scale(pack) < 1


def test_rectify_equals_map_coordinates_of_its_maps_and_follows_new_parameters():
    from scipy import ndimage
    c, _ = nonlinear_calib()
    pack = z.CameraCalib_get_camera_model(c)
    assert z.CameraModelPack_set_pixel_scale(pack, 0.5) is True
    assert z.CameraModelPack_init_rectify_map(pack) is True
    size = z.CameraModelPack_get_rectify_size(pack)
    src = np.random.default_rng(0).integers(0, 256, (H, W)).astype(np.uint8)
    dst = pyzenv.Mat()
    assert z.CameraModelPack_rectify(pack, mat(src, np.uint8), dst) is True
    got = read(dst, np.uint8)
    assert got.shape == (size.height, size.width)
    # The same rectified pixel (u, v) through the pack's own mapping.
    ys, xs = np.mgrid[0:size.height:7, 0:size.width:7]
    # Read the world origin from a known corner: pixel (0, 0) of the rectified
    # image shows the footprint's smallest x and y.
    world = []
    pw = pyzenv.Point2f()
    corners = [(0, 0), (W - 1, 0), (W - 1, H - 1), (0, H - 1)]
    for u, v in corners:
        assert z.CameraModelPack_image_point_to_world_plane(pack, pyzenv.Point2f(u, v), pw) is True
        world.append((pw.x, pw.y))
    x0, y0 = np.min(world, axis=0)
    mp = multipoint(np.c_[x0 + xs.ravel() * 0.5, y0 + ys.ravel() * 0.5])
    out = pyzenv.MultiPoint2f()
    assert z.CameraModelPack_world_plane_points_to_image(pack, mp, out) is True
    uv = vec_points(out)
    expect = ndimage.map_coordinates(src.astype(float), [uv[:, 1], uv[:, 0]], order=1, mode="constant", cval=0)
    inside = (uv[:, 0] > 1) & (uv[:, 1] > 1) & (uv[:, 0] < W - 2) & (uv[:, 1] < H - 2)
    diff = np.abs(got[ys, xs].ravel()[inside].astype(float) - expect[inside])
    assert diff.max() <= 1.5
    # A new scale rebuilds the maps.
    assert z.CameraModelPack_set_pixel_scale(pack, 1.0) is True
    assert z.CameraModelPack_rectify(pack, mat(src, np.uint8), dst) is True
    assert abs(dst.cols - size.width / 2) <= 1 and abs(dst.rows - size.height / 2) <= 1


def test_pack_defaults_and_refusals():
    pack = z.new_CameraModelPack()
    assert z.CameraModelPack_is_valid(pack) is False
    assert z.CameraModelPack_set_pixel_scale(pack, 0) is False and z.CameraModelPack_get_pixel_scale(pack) == 1.0
    assert z.CameraModelPack_set_camera_size(pack, 640, 480) is True
    assert z.CameraModelPack_set_camera_size(pack, pyzenv.ZnSize(0, 480)) is False
    s = z.CameraModelPack_get_camera_size(pack)
    s.width = 5
    assert z.CameraModelPack_get_camera_size(pack).width == 640
    assert z.CameraModelPack_rectify(pack, mat(np.zeros((4, 4)), np.uint8), pyzenv.Mat()) is False
    assert z.CameraModelPack_image_point_to_world_plane(pack, pyzenv.Point2f(), pyzenv.Point2f()) is False
    with pytest.raises(TypeError) as e:
        z.CameraModelPack_set_camera_size(pack, 640)
    assert str(e.value) == overload_text("CameraModelPack_set_camera_size",
                                         "zenv::CameraModelPack::set_camera_size(int,int)",
                                         "zenv::CameraModelPack::set_camera_size(zenv::Size const &)")
    with pytest.raises(TypeError) as e:
        z.CameraModelPack_image_points_to_world_plane(pack, pyzenv.Point2fVec(), pyzenv.MultiPoint2f())
    assert "argument 2 of type 'lumenfold::geometry::MultiPoint2f const &'" in str(e.value)
    with pytest.raises(ValueError, match="invalid null reference in method 'CameraModelPack_get_linear_param', "
                                         "argument 2 of type 'int &'"):
        z.CameraModelPack_get_linear_param(pack, None, None, pyzenv.Mat())


def test_grid_calibration_entries():
    c = z.new_CameraCalib()
    assert z.CameraCalib_calibrate(c) is False
    assert z.CameraCalib_set_grid_size(c, 11, 8) is True
    g = z.CameraCalib_get_grid_size(c)
    assert (g.width, g.height) == (11, 8)
    assert z.CameraCalib_set_grid_size(c, pyzenv.ZnSize(5, 4)) is True
    with pytest.raises(TypeError) as e:
        z.CameraCalib_set_grid_size(c, 2 ** 40, 8)
    assert str(e.value) == overload_text("CameraCalib_set_grid_size", "zenv::CameraCalib::set_grid_size(int,int)",
                                         "zenv::CameraCalib::set_grid_size(zenv::Size const &)")
    z.CameraCalib_set_board_type(c, 7)
    assert z.CameraCalib_get_board_type(c) == 7
    assert z.CameraCalib_set_grid_scale(c, -1) is False and z.CameraCalib_get_grid_scale(c) == 1.0
    assert z.CameraCalib_set_reference_view(c, 3) is False
    assert (z.CameraCalib_kZNBoarRect, z.CameraCalib_kChessBoard) == (0, 1)
    assert (z.kTranslationRotationScale, z.kAffine, z.kPerspective, z.kNoneLinear) == (0, 1, 2, 3)
    with pytest.raises(ValueError, match="invalid null reference in method 'CameraCalib_add_view_feature', "
                                         "argument 5 of type 'zenv::Size const &'"):
        z.CameraCalib_add_view_feature(c, 0, pyzenv.Point2fVec(), pyzenv.Point2fVec(), None)
    with pytest.raises(OverflowError, match="argument 2 of type 'zenv::CameraCalib::BoardType'"):
        z.CameraCalib_set_board_type(c, 2 ** 40)
