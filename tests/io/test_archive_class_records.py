"""Records of the library's classes seen from Python: the template-match
model, the pose, the 3-D shapes, the range image and its measuring tools,
the camera types and the 2-D code decoders. Their bytes
(composed from the records they nest), class versions inside the outer record
at a type's first occurrence, reads in place field by field, refusals that
write or change nothing."""
import math
import struct
import sys
import textwrap

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import euler, mat, pose, read, rt
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import ROOT, TEST_EXT, run_python
from tests.io.archive_helpers import reader, to_bytes, written

sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

V = struct.pack("<I", 0)  # a class version


def block(m):
    """The Mat record of m without its version."""
    return written(m)[4:]


def some_pose():
    return pose(euler(0.3, -0.2, 1.1), [1.5, -2.0, 30.0])


def intrinsics():
    return pyzenv.CameraIntrinParamNoneLinear(640, 480, 800, 810, 320.5, 240.25, -0.1, 0.01, 0.001, -0.002, 0.003)


# ---- Lengths: a second record of the same object is shorter by its versions -

@pytest.mark.parametrize("make,versions", [
    (pyzenv.TemplateMatchModel, 1),
    (pyzenv.CalibBoardModel, 1),
    (intrinsics, 2),                    # itself, Mat
    (pyzenv.CameraModel, 4),            # itself, intrinsics, Mat, pose
    (pyzenv.PointPairCameraModel, 2),   # itself, Mat
    (pyzenv.Pose3DRT, 2),               # itself, Mat
    (pyzenv.Sphere3D, 2),               # itself, Point3d
    (pyzenv.Plane3D, 3),                # itself, Point3d, Vec3d
    (pyzenv.Box3D, 4),                  # itself, pose, Mat, Vec3d
    (pyzenv.Cylinder3D, 3),             # itself, pose, Mat
    (pyzenv.CameraModelPack, 7),        # itself, camera model, intrinsics, Mat, pose, point pair, size
    (lambda: ranged(np.ones((3, 4))), 2),  # itself, Mat
    (pyzenv.Plane3DEstimator, 3),       # itself, Size, Mat
    (pyzenv.HeightCalculator, 2),       # itself, Mat
    (pyzenv.VolumeCalculator, 2),       # itself, Mat
    (pyzenv.DMCodeDecoder, 1),
    (pyzenv.QRCodeDecoder, 1),
    (pyzenv.ZnvCode2DDecoder, 2),       # itself, DMCodeDecoder
])
def test_a_second_record_carries_no_versions(make, versions):
    obj = make()
    one, two = written(obj), written(obj, obj)
    assert two[:len(one)] == one
    assert len(two) - len(one) == len(one) - 4 * versions


def test_fixed_lengths():
    assert len(written(pyzenv.CalibBoardModel())) == 29
    assert len(written(pyzenv.DMCodeDecoder(), pyzenv.QRCodeDecoder())) == 84
    assert len(written(pyzenv.ZnvCode2DDecoder())) == 46
    ia = reader(written(pyzenv.ZnvCode2DDecoder()) + b"tail")
    ia.read(pyzenv.ZnvCode2DDecoder())
    assert ia.byte_size() == 4  # the read consumed 46 bytes


# ---- Poses ------------------------------------------------------------------

def test_a_pose_is_its_matrix():
    p = some_pose()
    assert written(p) == V + written(p.get_rt_matrix())
    back = pyzenv.Pose3DRT()
    reader(written(p)).read(back)
    assert np.array_equal(rt(back), rt(p))


@pytest.mark.parametrize("m", [
    mat(np.eye(2)),                                   # not 3 x 4 or 4 x 4
    mat(np.eye(4) * 2),                               # not a rotation
    mat(np.r_[np.eye(4)[:3], [[0, 0, 1, 1]]]),        # last row
    mat(np.full((4, 4), np.nan)),
    pyzenv.Mat(),
])
def test_a_matrix_that_is_no_pose_is_refused(m):
    target = some_pose()
    before = rt(target)
    ia = reader(V + written(m) + struct.pack("<ii", 7, 8))
    with pytest.raises(ValueError):
        ia.read(target)
    assert np.array_equal(rt(target), before)
    p = pyzenv.Point2i()
    ia.read(p)  # the matrix was consumed: the next record follows
    assert (p.x, p.y) == (7, 8)


def test_a_pose_written_as_32f_loads_as_64f():
    p = some_pose()
    as32 = mat(rt(p), np.float32)
    back = pyzenv.Pose3DRT()
    reader(V + written(as32)).read(back)
    assert np.allclose(rt(back), rt(p), atol=1e-6) and read(back.get_rt_matrix(), np.float64).dtype == np.float64


# ---- 3-D shapes -------------------------------------------------------------

P3, V3 = pyzenv.ZnPoint3d, pyzenv.ZnVec3d


def triple(*v):
    return struct.pack("<3d", *v)


def shapes():
    """(shape, its record in a fresh archive)."""
    p = some_pose()
    pose = V + V + block(p.get_rt_matrix())  # the pose's and the Mat's versions
    return [
        (pyzenv.Plane3D(P3(1, 2, 3), V3(0, 0, 2)), V + struct.pack("<i", 1) + V + triple(1, 2, 3) + V + triple(0, 0, 1)),
        (pyzenv.Sphere3D(P3(1, 2, 3), 4.5), V + struct.pack("<i", 2) + V + triple(1, 2, 3) + struct.pack("<d", 4.5)),
        (pyzenv.Line3D(P3(1, 2, 3), V3(0, 4, 0)), V + struct.pack("<i", 3) + V + triple(1, 2, 3) + V + triple(0, 1, 0)),
        (pyzenv.LineSeg3D(P3(1, 2, 3), P3(-4, 5, 6)), V + struct.pack("<i", 4) + V + triple(1, 2, 3) + triple(-4, 5, 6)),
        (pyzenv.Circle3D(P3(1, 2, 3), V3(0, 0, 1), 2.5),
         V + struct.pack("<i", 5) + V + triple(1, 2, 3) + V + triple(0, 0, 1) + struct.pack("<d", 2.5)),
        (pyzenv.AlignedBox3D(P3(1, 2, 3), V3(4, 5, 6)), V + struct.pack("<i", 6) + V + triple(1, 2, 3) + V + triple(4, 5, 6)),
        (pyzenv.Box3D(p, V3(4, 5, 6)), V + struct.pack("<i", 7) + pose + V + triple(4, 5, 6)),
        (pyzenv.Cylinder3D(p, 7.0, 1.5), V + struct.pack("<i", 8) + pose + struct.pack("<dd", 7.0, 1.5)),
    ]


def read_back(obj, expected):
    """A new object of obj's class read from obj's record, which must be
    `expected`; it writes the same bytes again."""
    data = written(obj)
    assert data == expected
    back = type(obj)()
    reader(data).read(back)
    assert written(back) == data
    return back


@pytest.mark.parametrize("index", range(8))
def test_shape_records(index):
    shape, expected = shapes()[index]
    back = read_back(shape, expected)
    assert back.geometry_type() == shape.geometry_type() == index + 1


def test_shape_examples():
    sphere = pyzenv.Sphere3D(P3(1, 2, 3), 4.5)
    assert len(written(sphere)) == 44 and len(written(sphere, sphere)) == 44 + 36
    p = some_pose()
    box = pyzenv.Box3D(p, V3(4, 5, 6))
    # After a standalone pose, a box carries neither a pose nor a Mat version.
    assert written(p, box) == written(p) + V + struct.pack("<i", 7) + block(p.get_rt_matrix()) + V + triple(4, 5, 6)
    back = pyzenv.Box3D()
    ia = reader(written(p, box))
    ia.read(pyzenv.Pose3DRT())
    ia & back
    assert np.array_equal(rt(back.pose()), rt(p)) and [back.size()[i] for i in range(3)] == [4, 5, 6]
    c = back.center()
    assert (c.x, c.y, c.z) == tuple(rt(p)[:3, 3])


def test_a_loaded_shape_takes_the_stored_geometry_type():
    plane = pyzenv.Plane3D(P3(1, 2, 3), V3(0, 0, 1))
    line = pyzenv.Line3D(P3(0, 0, 0), V3(1, 0, 0))
    reader(written(plane)).read(line)  # the same fields: type, point, vector
    assert line.geometry_type() == pyzenv.Geometry3DBase.kPlane3D
    pt, n = line.point(), line.norm()
    assert (pt.x, pt.y, pt.z, n[0], n[1], n[2]) == (1, 2, 3, 0, 0, 1)


def test_shape_values_field_by_field():
    cyl = pyzenv.Cylinder3D()
    reader(written(pyzenv.Cylinder3D(some_pose(), 7.0, 1.5))).read(cyl)
    assert (cyl.height(), cyl.radius()) == (7.0, 1.5) and np.array_equal(rt(cyl.pose()), rt(some_pose()))
    seg = pyzenv.LineSeg3D()
    reader(written(pyzenv.LineSeg3D(P3(1, 2, 3), P3(-4, 5, 6)))).read(seg)
    a, b = seg.point1(), seg.point2()
    assert (a.x, a.y, a.z, b.x, b.y, b.z) == (1, 2, 3, -4, 5, 6)
    sph = pyzenv.Sphere3D()
    reader(written(pyzenv.Sphere3D(P3(1, 2, 3), 4.5))).read(sph)
    c = sph.center()
    assert (c.x, c.y, c.z, sph.radius(), sph.valid()) == (1, 2, 3, 4.5, True)


# ---- The range image and its measuring tools ---------------------------------

def ranged(values, offset=(10.0, -4.0, 1.0), resolution=(0.5, 0.25, 0.01)):
    r = pyzenv.RangeImage()
    assert r.set_image_data(mat(values))
    r.set_offset(*offset)
    r.set_resolution(*resolution)
    return r


def mask8(rows=6, cols=7):
    return mat(np.arange(rows * cols).reshape(rows, cols) % 3 * 100, np.uint8)


def tools():
    """(tool, its record in a fresh archive) with settings other than the
    defaults."""
    m = mask8()
    est = pyzenv.Plane3DEstimator()
    est.set_keep_fit_points(True)
    est.set_points_sample_type(pyzenv.Plane3DEstimator.kNeighborhoodMedian)
    assert est.set_neighbor_window(pyzenv.ZnSize(5, 3)) and est.set_mask(m)
    est.set_mask_offset(pyzenv.Point2i(-3, 12))
    hc = pyzenv.HeightCalculator()
    hc.set_height_filter_type(pyzenv.HeightCalculator.kExcludeValuesInRange)
    assert hc.set_tail_frac(0.1, 0.2) and hc.set_height_range(-1.5, 2.5) and hc.set_mask(m)
    hc.set_mask_offset(pyzenv.Point2i(4, -5))
    hc.need_histogram(True)
    vc = pyzenv.VolumeCalculator()
    assert vc.set_mask(m) and vc.set_minimum_height(0.25)
    vc.set_mask_offset(pyzenv.Point2i(7, 8))
    return [
        (est, V + b"\x01" + struct.pack("<i", 2) + V + struct.pack("<ii", 5, 3) + written(m)
         + struct.pack("<ii", -3, 12)),
        (hc, V + struct.pack("<i4dii", 2, 0.1, 0.2, -1.5, 2.5, 4, -5) + written(m) + b"\x01"),
        (vc, V + written(m) + struct.pack("<iid", 7, 8, 0.25)),
    ]


def settings(tool):
    """What the getters without out-arguments say of a tool's settings."""
    off = tool.get_mask_offset()
    out = [(off.x, off.y), read(tool.get_mask(), np.uint8).tolist() if not tool.get_mask().empty() else None]
    if isinstance(tool, pyzenv.Plane3DEstimator):
        w = tool.get_neighbor_window()
        out += [tool.keep_fit_points(), tool.get_points_sample_type(), (w.width, w.height)]
    elif isinstance(tool, pyzenv.HeightCalculator):
        out += [tool.get_height_filter_type(), tool.get_need_histogram()]
    else:
        out += [tool.get_minimum_height()]
    return out


@pytest.mark.parametrize("index", range(3))
def test_tool_records(index):
    tool, expected = tools()[index]
    assert settings(read_back(tool, expected)) == settings(tool)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.uint16])
def test_range_image_record(dtype):
    values = (np.arange(12).reshape(3, 4) * 7 + 1).astype(dtype)
    if dtype != np.uint16:
        values[1, 2] = np.nan
    r = ranged(values)
    data = written(r)
    # Its values, then the offsets x, y, z and the resolutions x, y, z.
    assert data == V + written(mat(values)) + struct.pack("<6d", 10.0, -4.0, 1.0, 0.5, 0.25, 0.01)
    back = pyzenv.RangeImage()
    assert back.set_image_data(mat(np.zeros((2, 2))))
    view = back.get_image_data()  # the member itself: it shows the loaded image
    reader(data).read(back)
    got = read(view, dtype)
    assert got.dtype == dtype and np.array_equal(got, values, equal_nan=dtype != np.uint16)
    assert written(back) == data


def test_a_loaded_range_image_measures_as_its_source():
    from tests.calib3d.test_range_images import plane_of, rect, tilted
    r = ranged(tilted(), resolution=(0.5, 0.25, 0.01))
    back = pyzenv.RangeImage()
    reader(written(r)).read(back)
    est = pyzenv.Plane3DEstimator()
    p1, p2 = pyzenv.Plane3D(), pyzenv.Plane3D()
    assert est.execute(r, rect(0, 0, 50, 40), p1) and est.execute(back, rect(0, 0, 50, 40), p2)
    assert written(p1) == written(p2)
    hc = pyzenv.HeightCalculator()
    assert hc.execute(back, rect(0, 0, 50, 40), plane_of(0.1, 0.2, 3.0)) and abs(hc.get_maximum()) < 1e-9


def test_a_loaded_tool_has_the_settings_and_keeps_its_results():
    from tests.calib3d.test_range_images import flat_plane, rect
    image = ranged(np.arange(20.0).reshape(4, 5) * 100)
    hc, _ = tools()[1]
    hc.set_height_filter_type(pyzenv.HeightCalculator.kDisableHeightFilter)
    hc.clear_mask()
    assert hc.execute(image, rect(0, 0, 5, 4), flat_plane(1.0))
    stats = (hc.get_mean(), hc.get_median(), hc.get_sigma(), hc.get_used_pixel_count())
    assert stats[3] == 20
    data = written(hc)
    assert (hc.get_mean(), hc.get_median(), hc.get_sigma(), hc.get_used_pixel_count()) == stats
    fresh = pyzenv.HeightCalculator()
    reader(data).read(fresh)
    assert settings(fresh) == settings(hc)
    assert (fresh.get_mean(), fresh.get_median(), fresh.get_sigma(), fresh.get_used_pixel_count()) == (0, 0, 0, 0)
    # A calculator loaded with other settings keeps what it measured.
    reader(written(pyzenv.HeightCalculator())).read(hc)
    assert (hc.get_mean(), hc.get_median(), hc.get_sigma(), hc.get_used_pixel_count()) == stats
    assert not hc.get_need_histogram()
    est = pyzenv.Plane3DEstimator()
    est.set_keep_fit_points(True)
    plane = pyzenv.Plane3D()
    assert est.execute(image, rect(0, 0, 5, 4), plane)
    rms, pts = est.get_rms(), est.get_fitted_points()
    reader(written(pyzenv.Plane3DEstimator())).read(est)
    assert not est.keep_fit_points() and est.get_rms() == rms and len(pts) == 20


@pytest.mark.parametrize("cls", [pyzenv.Plane3DEstimator, pyzenv.HeightCalculator, pyzenv.VolumeCalculator])
def test_empty_masks_stay_empty(cls):
    tool = cls()
    assert tool.set_mask(mask8())
    empty = written(cls())
    assert V + bytes(8) in empty  # the Mat record of an empty mask: its version, the length 0
    reader(empty).read(tool)
    assert tool.get_mask().empty()


def test_settings_the_setters_refuse_load_as_stored_and_execute_refuses_them():
    from tests.calib3d.test_range_images import flat_plane, rect
    image = ranged(np.ones((4, 5)))
    plane = flat_plane(0.0)
    # Tail fractions beyond [0, 0.5), an enumeration no constant names.
    hc = pyzenv.HeightCalculator()
    reader(V + struct.pack("<i4dii", 9, 0.7, -1.0, 0, 0, 0, 0) + V + bytes(8) + b"\x00").read(hc)
    assert hc.get_height_filter_type() == 9
    assert not hc.execute(image, rect(0, 0, 5, 4), plane) and hc.get_used_pixel_count() == 0
    assert hc.set_tail_frac(0.1, 0.1) and hc.execute(image, rect(0, 0, 5, 4), plane)
    # A mask that is not 8UC1.
    wide = written(mat(np.ones((4, 5)), np.uint16))
    vc = pyzenv.VolumeCalculator()
    reader(V + wide + struct.pack("<iid", 0, 0, 0.0)).read(vc)
    assert not vc.get_mask().empty()
    cell = pyzenv.ZnMatx11d(0)
    assert not vc.execute(image, rect(0, 0, 5, 4), plane, cell.val)
    est = pyzenv.Plane3DEstimator()
    reader(V + b"\x00" + struct.pack("<i", 0) + V + struct.pack("<ii", 3, 3) + wide + bytes(8)).read(est)
    assert not est.execute(image, rect(0, 0, 5, 4), pyzenv.Plane3D())
    pts = pyzenv.Point2iVec([pyzenv.Point2i(0, 0), pyzenv.Point2i(4, 0), pyzenv.Point2i(0, 3)])
    assert not est.execute(image, pts, pyzenv.Plane3D())
    # A range image of a type set_image_data refuses: kept, measured by nothing.
    r = pyzenv.RangeImage()
    reader(V + written(mat(np.ones((4, 5)), np.uint8)) + struct.pack("<6d", 0, 0, 0, 1, 1, 1)).read(r)
    assert not r.empty() and not pyzenv.HeightCalculator().execute(r, rect(0, 0, 5, 4), plane)
    # Offsets and resolutions the setters refuse: every tool measures nothing.
    cell = pyzenv.ZnMatx11d(0)
    for numbers in [(float("nan"), 0, 0, 1, 1, 1), (0, 0, 0, 1, 0, 1), (0, 0, 0, 1, 1, -1)]:
        reader(V + written(mat(np.ones((4, 5)))) + struct.pack("<6d", *numbers)).read(r)
        assert not pyzenv.HeightCalculator().execute(r, rect(0, 0, 5, 4), plane)
        assert not pyzenv.VolumeCalculator().execute(r, rect(0, 0, 5, 4), plane, cell.val)
        assert not pyzenv.Plane3DEstimator().execute(r, rect(0, 0, 5, 4), pyzenv.Plane3D())


def test_a_range_image_whose_values_cannot_be_encoded_writes_nothing():
    r = ranged(np.ones((3, 4)))
    cube = z.new_Mat(_zntest.int_vector([2, 3, 4]), 0)
    z.Mat_assign_to(cube, r.get_image_data())  # the image is the member itself
    ar = pyzenv.BinaryOutputArchive()
    with pytest.raises(RuntimeError, match="Error when encode Mat to tif."):
        ar.write(r)
    ar.write(pyzenv.RangeImage())  # no version was registered by the failure
    assert to_bytes(ar.pop_buffer()) == V + V + bytes(8) + struct.pack("<6d", 0, 0, 0, 1, 1, 1)


# ---- Camera types -----------------------------------------------------------

def test_board_record():
    board = pyzenv.CalibBoardModel(pyzenv.CalibBoardModel.kChessBoard, pyzenv.CalibBoardModel.kBlack, 9, 6, 0.02, 0.4)
    data = written(board)
    assert data == V + struct.pack("<iiiid?", 3, 1, 9, 6, 0.02, True)
    back = pyzenv.CalibBoardModel()
    reader(data).read(back)
    assert written(back) == data


def test_intrinsics_round_trip_field_by_field():
    ip = intrinsics()
    data = written(ip)
    K, D = ip.get_intrinsic(), ip.get_distoration()
    nine = (800, 810, 320.5, 240.25, -0.1, 0.01, 0.001, -0.002, 0.003)
    assert data == V + struct.pack("<ii9d", 640, 480, *nine) + V + block(K) + block(D) + b"\x00"
    back = pyzenv.CameraIntrinParamNoneLinear()
    reader(data).read(back)
    iv = pyzenv.ZnVec2i()
    outs = [pyzenv.ZnMatx11d() for _ in range(9)]
    back.get_param(iv(0), iv(1), *[o.val for o in outs])
    assert (iv[0], iv[1]) == (640, 480) and [matx_values(o)[0] for o in outs] == list(nine)
    assert np.array_equal(read(back.get_intrinsic(), np.float64), read(K, np.float64)) and np.array_equal(read(back.get_distoration(), np.float64), read(D, np.float64))


@pytest.mark.parametrize("name", ["", "default", "a\0b\0", "kamera \u00e9"])
def test_camera_model_names(name):
    ip, p = intrinsics(), some_pose()
    cm = pyzenv.CameraModel(ip, name, p)
    raw = name.encode()
    data = written(cm)
    assert data == V + struct.pack("<Q", len(raw)) + raw + written(ip) + V + block(p.get_rt_matrix())
    back = pyzenv.CameraModel(pyzenv.CameraIntrinParamNoneLinear(), "another name")
    reader(data).read(back)
    assert written(back) == data
    assert np.array_equal(rt(back.get_camera_pose()), rt(p))


def test_point_pair_model():
    pp = pyzenv.PointPairCameraModel(pyzenv.PointPairCameraModel.kAffine)
    m = np.array([[3.0, 0.5, 100], [-0.4, 2.5, 80], [0, 0, 1]])
    assert pp.set_model(mat(m))
    data = written(pp)
    assert data == V + struct.pack("<i", 2) + written(mat(m))
    back = pyzenv.PointPairCameraModel()
    reader(data).read(back)
    assert back.get_calib_type() == 2 and np.array_equal(read(back.get_model(), np.float64), m)


def test_pack_record_order():
    pack = pyzenv.CameraModelPack()
    assert pack.set_pixel_scale(0.25) and pack.set_camera_size(640, 480)
    identity = pyzenv.Pose3DRT()
    expected = (V + written(pyzenv.CameraModel())                   # versions of the model, intrinsics, Mat, pose
                + V + struct.pack("<i", 3) + block(pyzenv.Mat())    # point pair: no Mat version
                + struct.pack("<d", 0.25)
                + V + struct.pack("<iiii", 640, 480, 0, 0)          # camera size, rectify size
                + b"\x00"                                           # not calibrated
                + block(identity.get_rt_matrix()) + block(pyzenv.Mat())  # pose, rectification origin
                + struct.pack("<i", 3))
    assert written(pack) == expected


def nonlinear_pack():
    from tests.calib3d.test_camera_pack import nonlinear_calib
    c, _ = nonlinear_calib()
    return c, z.CameraCalib_get_camera_model(c)


def test_a_loaded_pack_maps_and_rectifies_as_its_source():
    c, pack = nonlinear_pack()
    data = written(pack)
    img = np.random.default_rng(3).integers(0, 256, (480, 640), np.uint8)
    src = mat(img)
    first = pyzenv.Mat()
    assert pack.rectify(src, first)
    # A pack with maps of its own: loading replaces the parameters, and the
    # maps follow them.
    back = pyzenv.CameraModelPack()
    assert back.set_pixel_scale(2.0) and back.set_camera_size(64, 48)
    reader(data).read(back)
    assert back.is_valid() and back.get_calib_type() == 3
    assert back.get_pixel_scale() == pack.get_pixel_scale()
    sz = back.get_camera_size()
    assert (sz.width, sz.height) == (640, 480)
    w1, w2 = pyzenv.Point2f(), pyzenv.Point2f()
    assert pack.image_point_to_world_plane(pyzenv.Point2f(100, 200), w1)
    assert back.image_point_to_world_plane(pyzenv.Point2f(100, 200), w2)
    assert (w1.x, w1.y) == (w2.x, w2.y)
    again = pyzenv.Mat()
    assert back.rectify(src, again)
    assert np.array_equal(read(again, np.uint8), read(first, np.uint8))
    assert written(back) == written(pack)  # the rectification origin of both
    del c


def test_a_mat_that_cannot_be_encoded_writes_nothing_of_the_outer_record():
    pp = pyzenv.PointPairCameraModel()
    cube = z.new_Mat(_zntest.int_vector([2, 3, 4]), 0)
    z.Mat_assign_to(cube, pp.get_model())  # the model is the member itself
    ar = pyzenv.BinaryOutputArchive()
    ar.write(pyzenv.ZnPoint(1, 2))
    with pytest.raises(RuntimeError, match="Error when encode Mat to tif."):
        ar.write(pp)
    with pytest.raises(RuntimeError):
        ar & pp
    ar.write(pyzenv.PointPairCameraModel())  # no version was registered by the failures
    assert to_bytes(ar.pop_buffer()) == (V + struct.pack("<ii", 1, 2)
                                         + V + struct.pack("<i", 3) + V + bytes(8))


# ---- Decoders ---------------------------------------------------------------

def fields(trained=0, version=-1, polarity=0, mirrory=0, lo=-1, hi=-1, control=2, amp=1.0, red=-1.0, inc=-1, model=1):
    return struct.pack("<?ii?iiiffii", trained, version, polarity, mirrory, lo, hi, control, amp, red, inc, model)


def test_decoder_records():
    dm = pyzenv.DMCodeDecoder()
    assert dm.set_module_width_range(3, 9)
    dm.set_polarity(pyzenv.Code2DPolarity_kDarkInLight)
    f = fields(polarity=2, lo=3, hi=9)
    assert len(f) == 38
    assert written(dm) == V + f
    assert written(pyzenv.QRCodeDecoder()) == V + fields(model=0)
    # Each class its own version; a ZnvCode2DDecoder is its DMCodeDecoder's
    # record, whose version a later DMCodeDecoder does not repeat.
    base = _zntest.decoder_base(dm)
    assert written(dm, base, dm) == V + f + V + f + f
    znv = pyzenv.ZnvCode2DDecoder()
    assert written(znv, dm) == V + V + fields() + f
    back = pyzenv.DMCodeDecoder()
    reader(V + f).read(back)
    v = pyzenv.ZnVec2i()
    back.get_module_width_range(v(0), v(1))
    assert (v[0], v[1], back.get_polarity()) == (3, 9, 2)


def test_the_base_row_reads_into_a_decoders_base_part():
    qr = pyzenv.QRCodeDecoder()
    base = _zntest.decoder_base(qr)  # qr keeps it alive
    data = V + fields(polarity=1, lo=4, hi=4, model=1)
    ia = reader(data)
    ia & base
    assert ia.byte_size() == 0 and qr.get_polarity() == 1
    assert written(qr) == data


def test_a_loaded_decoder_keeps_the_trained_variant():
    from tests.inspection.test_code2d_reading import code_scene, execute, strings, to_mat
    keep = []
    samples = pyzenv.ZnMatVec()
    for k, text in enumerate(["one", "two"]):
        img, _ = code_scene("DataMatrix", text=text, angle=5 + 20 * k)
        samples.push_back(to_mat(img, keep))
    inverted = to_mat(code_scene("DataMatrix", invert=True)[0], keep)
    dec = pyzenv.ZnvCode2DDecoder()
    assert dec.train(samples, pyzenv.Ring2fVec(), strings())
    data = written(dec)
    assert data[8] == 1  # trained, after the two versions
    back = pyzenv.ZnvCode2DDecoder()
    reader(data).read(back)
    assert back.get_polarity() == pyzenv.Code2DPolarity_kDarkInLight
    assert execute(back, samples[1])[0] and not execute(back, inverted)[0]
    assert written(back) == data
    back.reset_trained_params()
    assert execute(back, inverted)[0]


# ---- The template-match model ----------------------------------------------

@pytest.fixture(scope="module")
def plate():
    from tests.inspection.matching_helpers import trained_plate
    return trained_plate()


def test_a_model_record_is_its_stream(plate):
    model, img = plate
    data = written(model)
    length = struct.unpack("<Q", data[4:12])[0]
    assert data[:4] == V and length == len(data) - 12 and data[12:16] == b"ZNTM"
    assert written(model, model)[len(data):] == data[4:]


def test_a_loaded_model_finds_what_its_source_finds(plate):
    from tests.inspection.matching_helpers import runtime, search
    model, img = plate
    back = pyzenv.TemplateMatchModel()
    reader(written(model)).read(back)
    assert back.is_trained()
    o1, o2 = pyzenv.ZnPoint2f(), pyzenv.ZnPoint2f()
    assert model.get_model_origin(o1) and back.get_model_origin(o2) and (o1.x, o1.y) == (o2.x, o2.y)
    image = pyzenv.Mat()
    assert back.get_train_src_image(image) and np.array_equal(read(image, np.uint8), img)
    scene = np.full((200, 260), 128, np.uint8)
    scene[40:40 + img.shape[0], 90:90 + img.shape[1]] = img
    a, b = search(runtime(model), scene), search(runtime(back), scene)
    assert len(a) == len(b) == 1
    assert (a[0].get_score(), a[0].get_transform() is not None) == (b[0].get_score(), True)
    assert np.array_equal(read(a[0].get_transform(), np.float64), read(b[0].get_transform(), np.float64))
    assert written(back) == written(model)


@pytest.mark.parametrize("stream", [b"", b"ZNTM", b"not a model stream", b"ZNTM\x02\x00\x00\x00"])
def test_a_model_block_it_cannot_read_raises_valueerror(plate, stream):
    model, _ = plate
    target = pyzenv.TemplateMatchModel()
    reader(written(model)).read(target)
    before = written(target)
    ia = reader(V + struct.pack("<Q", len(stream)) + stream + struct.pack("<ii", 7, 8))
    with pytest.raises(ValueError, match="Malformed template match model stream"):
        ia.read(target)
    assert written(target) == before  # the model as it was
    p = pyzenv.Point2i()
    ia.read(p)  # the block was consumed
    assert (p.x, p.y) == (7, 8)


def test_a_truncated_model_block(plate):
    model, _ = plate
    data = written(model)
    target = pyzenv.TemplateMatchModel()
    with pytest.raises(RuntimeError, match="Failed to read %d bytes from input stream! Read %d"
                       % (len(data) - 12, len(data) - 22)):
        reader(data[:-10]).read(target)
    assert not target.is_trained()
    cut = bytearray(data)
    cut[4:12] = struct.pack("<Q", len(data) - 22)  # a block of the first bytes only
    with pytest.raises(ValueError):
        reader(bytes(cut[:-10])).read(target)
    assert not target.is_trained()


# Where the fields of a model record lie: the record's version and block
# length, the stream's fixed header, the trained part up to the features.
HEADER = 4 + 8 + 4 + 4 + 1 + 3 * 8 + 1 + 3 * 4 + 8 + 8 + 4 + 1
FEATURE = 4 + 4 + 4 * 8 + 1 + 2 * 8 + 4


def model_fields(data):
    """Offsets in a trained model's record: the origin, the coarse level's
    first feature, the dataset size."""
    at = HEADER + 8 + 3 * 6 * 8 - 2 * 8  # origin, frame, unit square, rectangle
    coarse, _, _ = struct.unpack_from("<iii", data, at)
    at += 12
    at += 8 + struct.unpack_from("<Q", data, at)[0]  # the information text
    levels = struct.unpack_from("<Q", data, at)[0]
    at += 8
    first = []
    for _ in range(levels):
        chains = struct.unpack_from("<Q", data, at)[0]
        at += 8
        first.append(None)
        for _ in range(chains):
            n = struct.unpack_from("<Q", data, at)[0]
            at += 8
            if first[-1] is None and n:
                first[-1] = at
            at += n * FEATURE
        at += 8 + struct.unpack_from("<Q", data, at)[0]
    return {"origin": HEADER, "feature": first[coarse], "dataset": 4 + 8 + 4 + 4 + 1 + 3 * 8}


@pytest.mark.parametrize("field, value", [
    ("feature", struct.pack("<f", 1e30)), ("feature", struct.pack("<f", math.inf)),
    ("feature", struct.pack("<f", -math.inf)), ("feature", struct.pack("<f", math.nan)),
    ("origin", struct.pack("<f", 3e7)),
    # a dataset size the setter refuses (fixed flag off, a size given)
    ("dataset", b"\x00" + struct.pack("<ii", 64, 64)),
])
def test_a_model_with_values_beyond_its_bounds_is_refused(plate, field, value):
    model, _ = plate
    data = written(model)
    at = model_fields(data)[field]
    target = pyzenv.TemplateMatchModel()
    with pytest.raises(ValueError, match="Malformed template match model stream"):
        reader(data[:at] + value + data[at + len(value):]).read(target)
    assert not target.is_trained()


def test_a_model_with_far_features_searches_safely(plate, tmp_path):
    """A feature far from the origin but within the model's bounds: the
    search's response maps, windows and clutter box stay within the image."""
    model, img = plate
    data = written(model)
    at = model_fields(data)["feature"]
    (tmp_path / "model").write_bytes(data[:at] + struct.pack("<f", 1.6e7) + data[at + 4:])
    np.save(tmp_path / "img.npy", img)
    code = textwrap.dedent(f"""
        import numpy as np, pyzenv
        from tests.io.archive_helpers import reader
        from tests.inspection.matching_helpers import runtime, search
        far = pyzenv.TemplateMatchModel()
        reader(open({str(tmp_path / "model")!r}, "rb").read()).read(far)
        img = np.load({str(tmp_path / "img.npy")!r})
        scene = np.full((200, 260), 128, np.uint8)
        scene[40:40 + img.shape[0], 90:90 + img.shape[1]] = img
        for rt in (runtime(far), runtime(far, rotate=(-0.05, 0.05), size=(0.98, 1.02))):
            search(rt, scene)
        print("ok")
    """)
    rc, out, err = run_python(code, extra_path=[ROOT])
    assert rc == 0 and out.split() == ["ok"], err


def test_training_keeps_the_model_within_its_bounds(plate):
    _, img = plate
    from tests.core.expr_helpers import over
    from tests.inspection.matching_helpers import rotate_rect
    side = img.shape[0]
    model = pyzenv.TemplateMatchModel()
    assert not model.train(over(img), rotate_rect(side / 2, side / 2, side * 0.8, side * 0.8), 3e7, side / 2)
    assert not model.is_trained()


def broken_mat_block(data, at):
    """data with the TIFF file of the Mat record at `at` made unreadable."""
    tiff = at + 4 + 8
    assert data[tiff:tiff + 2] == b"II"
    return data[:tiff] + b"XX" + data[tiff + 2:]


def broken_mat(data, last=False):
    """data with the TIFF file of its first (or last) Mat record made
    unreadable."""
    return broken_mat_block(data, (data.rindex if last else data.index)(b"II*\x00") - 12)


def pack_with_scale():
    pk = pyzenv.CameraModelPack()
    assert pk.set_pixel_scale(0.25) and pk.set_camera_size(64, 48)
    return pk


# A record that the library refuses for a value, also in a nested record after
# fields already read, leaves its whole target as it was (a record cut short
# keeps what was read: test_archive_short_reads.py).
@pytest.mark.parametrize("make, record", [
    (intrinsics, lambda: broken_mat_block(written(pyzenv.CameraIntrinParamNoneLinear()), 4 + 8 + 9 * 8)),
    (lambda: pyzenv.Box3D(some_pose(), V3(4, 5, 6)),
     lambda: V + struct.pack("<i", 99) + V + written(mat(np.eye(4) * 2)) + V + triple(7, 8, 9)),
    (lambda: pyzenv.CameraModel(intrinsics(), "cam", some_pose()),
     lambda: broken_mat(written(pyzenv.CameraModel(pyzenv.CameraIntrinParamNoneLinear(), "other", some_pose())))),
    (pyzenv.HeightCalculator, lambda: broken_mat(tools()[1][1])),
    (pyzenv.CameraModelPack, lambda: broken_mat(written(pack_with_scale()), last=True)),
], ids=["field list", "pose in a shape", "Mat in a camera model", "mask of a tool", "Mat in a pack"])
def test_a_record_refused_for_a_value_leaves_its_target_as_it_was(make, record):
    target = make()
    before = written(target)
    with pytest.raises(ValueError):
        reader(record()).read(target)
    assert written(target) == before
