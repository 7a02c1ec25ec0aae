"""Damaged archives of every type with a record, read back in a process of
their own with its address space capped: each read succeeds or raises
RuntimeError or ValueError; anything else (MemoryError included) is printed
as a failure. Run by tests/io/test_archive_fuzz.py."""
import random
import struct
import sys

import os

import pyzenv as p

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from tests.helpers import cap_address_space  # noqa: E402
from tests.io.archive_helpers import buffer_of, to_bytes  # noqa: E402

cap_address_space(4 << 30)

P2f, P2i = p.Point2f, p.Point2i


def mat(rows, cols, typ, seed):
    import ctypes
    m = p.Mat(rows, cols, typ)
    n = rows * cols * m.elem_size()
    ctypes.memmove(int(m.data), random.Random(seed).randbytes(n), n)
    return m


def ring_f():
    return p.Ring2f([P2f(0, 0), P2f(4, 0), P2f(4, 4)])


def ring_i():
    return p.Ring2i([P2i(0, 0), P2i(4, 0), P2i(4, 4)])


def polygon_f():
    poly = p.Polygon2f()
    poly.outer = ring_f()
    poly.inners = p.Ring2fVec([ring_f(), ring_f()])
    return poly


def polygon_i():
    poly = p.Polygon2i()
    poly.outer = ring_i()
    poly.inners = p.Ring2iVec([ring_i()])
    return poly


def multi(cls, item):
    m = cls()
    m.push_back(item())
    m.push_back(item())
    return m


SAMPLES = [
    (p.Radian, lambda: p.Radian(0.5)),
    (p.Vector2f, lambda: p.Vector2f(1, 2)),
    (p.Vector2i, lambda: p.Vector2i(1, 2)),
    (P2f, lambda: P2f(1, 2)),
    (P2i, lambda: P2i(1, 2)),
    (p.Segment2f, lambda: p.Segment2f(P2f(1, 2), P2f(3, 4))),
    (p.Segment2i, lambda: p.Segment2i(P2i(1, 2), P2i(3, 4))),
    (p.Line2f, lambda: p.Line2f(1, 2, 3)),
    (p.Ray2f, lambda: p.Ray2f(P2f(1, 2), p.Vector2f(1, 0))),
    (p.Ray2i, lambda: p.Ray2i(P2i(1, 2), p.Vector2i(1, 0))),
    (p.Size2f, lambda: p.Size2f(1, 2)),
    (p.Size2i, lambda: p.Size2i(1, 2)),
    (p.Rect2f, lambda: p.Rect2f(P2f(1, 2), p.Size2f(3, 4))),
    (p.Rect2i, lambda: p.Rect2i(P2i(1, 2), p.Size2i(3, 4))),
    (p.RotateRect2f, lambda: p.RotateRect2f(P2f(1, 2), p.Size2f(3, 4), p.Radian(0.5))),
    (p.RotateRect2i, lambda: p.RotateRect2i(P2i(1, 2), p.Size2i(3, 4), p.Radian(0.5))),
    (p.Arc2f, lambda: p.Arc2f(P2f(1, 2), 3, p.Radian(0), p.Radian(1))),
    (p.Circle2f, lambda: p.Circle2f(P2f(1, 2), 3)),
    (p.Circle2i, lambda: p.Circle2i(P2i(1, 2), 3)),
    (p.Ellipse2f, lambda: p.Ellipse2f(P2f(1, 2), p.Size2f(3, 4))),
    (p.Point2fVec, lambda: p.Point2fVec([P2f(1, 2), P2f(3, 4)])),
    (p.Point2iVec, lambda: p.Point2iVec([P2i(1, 2), P2i(3, 4)])),
    (p.LineString2f, lambda: p.LineString2f([P2f(1, 2), P2f(3, 4)])),
    (p.LineString2i, lambda: p.LineString2i([P2i(1, 2), P2i(3, 4)])),
    (p.Ring2f, ring_f),
    (p.Ring2i, ring_i),
    (p.MultiPoint2f, lambda: p.MultiPoint2f([P2f(1, 2)])),
    (p.MultiPoint2i, lambda: p.MultiPoint2i([P2i(1, 2)])),
    (p.MultiSegment2f, lambda: multi(p.MultiSegment2f, lambda: p.Segment2f(P2f(1, 2), P2f(3, 4)))),
    (p.Ring2fVec, lambda: p.Ring2fVec([ring_f(), ring_f()])),
    (p.Ring2iVec, lambda: p.Ring2iVec([ring_i()])),
    (p.Polygon2f, polygon_f),
    (p.Polygon2i, polygon_i),
    (p.MultiPolygon2f, lambda: multi(p.MultiPolygon2f, polygon_f)),
    (p.MultiPolygon2i, lambda: multi(p.MultiPolygon2i, polygon_i)),
    (p.ZnPoint, lambda: p.ZnPoint(1, 2)),
    (p.ZnPoint2f, lambda: p.ZnPoint2f(1, 2)),
    (p.ZnPoint2d, lambda: p.ZnPoint2d(1, 2)),
    (p.ZnPoint3, lambda: p.ZnPoint3(1, 2, 3)),
    (p.ZnPoint3f, lambda: p.ZnPoint3f(1, 2, 3)),
    (p.ZnPoint3d, lambda: p.ZnPoint3d(1, 2, 3)),
    (p.ZnVec3b, lambda: p.ZnVec3b(1, 2, 3)),
    (p.ZnVec3f, lambda: p.ZnVec3f(1, 2, 3)),
    (p.ZnVec3d, lambda: p.ZnVec3d(1, 2, 3)),
    (p.ZnSize, lambda: p.ZnSize(1, 2)),
    (p.ZnSize2f, lambda: p.ZnSize2f(1, 2)),
    (p.ZnSize2d, lambda: p.ZnSize2d(1, 2)),
    (p.ZnScalar, lambda: p.ZnScalar(1, 2, 3, 4)),
    (p.ZnRect, lambda: p.ZnRect(1, 2, 3, 4)),
    (p.Range, lambda: p.Range(1, 2)),
    (p.Mat, lambda: mat(3, 5, 16, 1)),       # 8UC3: RGB
    (p.Mat, lambda: mat(4, 2, 5 + 8 * 6, 2)),  # 32FC7: grey and extra samples
]

# ---- The library's classes: read, then used --------------------------------

def some_pose():
    pose = p.Pose3DRT()
    pose.rotate(p.ZnPoint3d(1, 2, 3), p.ZnVec3d(0.3, -0.5, 0.8), p.Radian(0.7))
    return pose.translate(1, 2, 30)


def intrinsics():
    return p.CameraIntrinParamNoneLinear(64, 48, 80, 81, 32, 24, -0.1, 0.01, 0.001, -0.002, 0.003)


def camera_model():
    return p.CameraModel(intrinsics(), "cam\0", some_pose())


def point_pair():
    pp = p.PointPairCameraModel(p.PointPairCameraModel.kAffine)
    m = p.Mat(3, 3, 6)
    import ctypes
    ctypes.memmove(int(m.data), struct.pack("<9d", 2, 0.1, 5, -0.1, 2, 7, 0, 0, 1), 72)
    pp.set_model(m)
    return pp


def pack():
    """A calibrated pack (the calibration keeps it)."""
    from tests.calib3d.test_camera_pack import nonlinear_calib
    import _pyzenv
    global _calib
    _calib, _ = nonlinear_calib()
    return _pyzenv.CameraCalib_get_camera_model(_calib)


def decoder(cls):
    def make():
        d = cls()
        d.set_module_width_range(3, 9)
        d.set_polarity(2)
        return d
    return make


def trained_model():
    from tests.inspection.matching_helpers import trained_plate
    return trained_plate(size=24)[0]


def range_image():
    import ctypes
    r = p.RangeImage()
    values = struct.pack("<48f", *(1 + 0.5 * k for k in range(48)))
    m = p.Mat(6, 8, 5)  # 32FC1
    ctypes.memmove(int(m.data), values, len(values))
    r.set_image_data(m)
    r.set_offset(1, -2, 0.5)
    r.set_resolution(0.5, 0.25, 0.01)
    return r


def masked(tool):
    tool.set_mask(mat(5, 7, 0, 11))
    tool.set_mask_offset(P2i(-1, 2))
    return tool


def estimator():
    e = masked(p.Plane3DEstimator())
    e.set_keep_fit_points(True)
    e.set_points_sample_type(p.Plane3DEstimator.kNeighborhood)
    e.set_neighbor_window(p.ZnSize(3, 5))
    return e


def height_calculator():
    c = masked(p.HeightCalculator())
    c.set_tail_frac(0.1, 0.2)
    c.set_height_range(-1, 1)
    c.set_height_filter_type(p.HeightCalculator.kIncludeValuesInRange)
    c.need_histogram(True)
    return c


def volume_calculator():
    c = masked(p.VolumeCalculator())
    c.set_minimum_height(0.25)
    return c


small = mat(24, 32, 0, 9)
_pack = pack()


def use_pose(o):
    o.get_rotation(), o.get_translation(), o.return_invert()


def use_board(o):
    o.detect(small, p.CameraViewFeatures())


def use_intrinsics(o):
    o.is_valid(), o.get_intrinsic(), o.get_distoration()


def use_camera(o):
    out = p.Point2fVec()
    o.is_valid()
    o.world_plane_points_to_image(some_pose(), p.ZnPoint3fVec([p.ZnPoint3f(1, 2, 0)]), out)
    o.image_to_world_plane(some_pose(), small, p.Mat(), 0.5, p.ZnSize(16, 12))


def use_point_pair(o):
    out = p.Point2fVec()
    o.image_points_to_world_plane(p.Point2fVec([P2f(1, 2)]), out)
    o.image_to_world_plane(small, p.Mat(), 0.5, p.ZnSize(16, 12))


def use_pack(o):
    w = P2f()
    o.is_valid(), o.image_point_to_world_plane(P2f(10, 20), w), o.world_plane_point_to_image(P2f(1, 2), w)
    o.rectify(small, p.Mat())


def use_decoder(o):
    o.execute(small, p.Ring2fVec(), p.ZnCode2DResultVec())


def use_model(o):
    rt = p.TemplateMatchRuntime()
    if rt.set_model(o):
        rt.execute(small, p.Rect2f(P2f(0, 0), 31.0, 23.0))


SAMPLES += [
    (p.TemplateMatchModel, p.TemplateMatchModel),
    (p.TemplateMatchModel, trained_model),
    (p.Pose3DRT, some_pose),
    (p.Plane3D, lambda: p.Plane3D(p.ZnPoint3d(1, 2, 3), p.ZnVec3d(0, 0, 2))),
    (p.Sphere3D, lambda: p.Sphere3D(p.ZnPoint3d(1, 2, 3), 4.5)),
    (p.Line3D, lambda: p.Line3D(p.ZnPoint3d(1, 2, 3), p.ZnVec3d(0, 3, 4))),
    (p.LineSeg3D, lambda: p.LineSeg3D(p.ZnPoint3d(1, 2, 3), p.ZnPoint3d(-4, 5, 6))),
    (p.Circle3D, lambda: p.Circle3D(p.ZnPoint3d(1, 2, 3), p.ZnVec3d(0, 0, 1), 2.5)),
    (p.AlignedBox3D, lambda: p.AlignedBox3D(p.ZnPoint3d(1, 2, 3), p.ZnVec3d(4, 5, 6))),
    (p.Box3D, lambda: p.Box3D(some_pose(), p.ZnVec3d(4, 5, 6))),
    (p.Cylinder3D, lambda: p.Cylinder3D(some_pose(), 7.0, 1.5)),
    (p.CalibBoardModel, lambda: p.CalibBoardModel(3, 1, 5, 4, 0.5, 0.4)),
    (p.CameraIntrinParamNoneLinear, intrinsics),
    (p.CameraModel, camera_model),
    (p.PointPairCameraModel, point_pair),
    (p.CameraModelPack, lambda: _pack),
    (p.DMCodeDecoder, decoder(p.DMCodeDecoder)),
    (p.QRCodeDecoder, decoder(p.QRCodeDecoder)),
    (p.ZnvCode2DDecoder, decoder(p.ZnvCode2DDecoder)),
]

_image = range_image()
_flat = p.Plane3D(p.ZnPoint3d(0, 0, 0), p.ZnVec3d(0, 0, 1))
_everywhere = p.Rect2i(P2i(-4, -4), 40, 40)


def use_range_image(o):
    o.empty(), o.size(), o.clone()
    p.HeightCalculator().execute(o, _everywhere, _flat)
    p.RangeImageProcessor.transform_height(o, p.RangeImage(), _flat)


def use_estimator(o):
    o.execute(_image, _everywhere, p.Plane3D())
    o.execute(_image, p.Point2iVec([P2i(0, 0), P2i(7, 0), P2i(0, 5), P2i(3, 3)]), p.Plane3D())


def use_height_calculator(o):
    o.execute(_image, _everywhere, _flat)


def use_volume_calculator(o):
    cell = p.ZnMatx11d(0)
    o.execute(_image, _everywhere, _flat, cell.val)


SAMPLES += [
    (p.RangeImage, range_image),
    (p.Plane3DEstimator, estimator),
    (p.HeightCalculator, height_calculator),
    (p.VolumeCalculator, volume_calculator),
]


def use_shape(o):
    o.geometry_type()
    if hasattr(o, "distance"):
        o.distance(p.ZnPoint3d(0.5, -1, 2))


USES = {
    p.Plane3D: use_shape, p.Sphere3D: use_shape, p.Line3D: use_shape, p.LineSeg3D: use_shape,
    p.Circle3D: use_shape, p.AlignedBox3D: use_shape, p.Box3D: use_shape, p.Cylinder3D: use_shape,
    p.TemplateMatchModel: use_model, p.Pose3DRT: use_pose, p.CalibBoardModel: use_board,
    p.CameraIntrinParamNoneLinear: use_intrinsics, p.CameraModel: use_camera, p.PointPairCameraModel: use_point_pair,
    p.CameraModelPack: use_pack, p.DMCodeDecoder: use_decoder, p.QRCodeDecoder: use_decoder,
    p.ZnvCode2DDecoder: use_decoder, p.RangeImage: use_range_image, p.Plane3DEstimator: use_estimator,
    p.HeightCalculator: use_height_calculator, p.VolumeCalculator: use_volume_calculator,
}

failures = []


def attempt(cls, make, data, what):
    buf = buffer_of(data)
    try:
        ia = p.BinaryInputArchive(buf)
        first = make()
        ia.read(first)
        ia.read(make())
    except (RuntimeError, ValueError):
        pass
    except BaseException as e:  # noqa: B902 - every other outcome is a failure
        failures.append("%s %s: %s %s" % (cls.__name__, what, type(e).__name__, e))
        return
    # What was read is used: the objects' operations take any value a record
    # can hold.
    use = USES.get(cls)
    if use is None:
        return
    try:
        use(first)
    except (RuntimeError, ValueError):
        pass
    except BaseException as e:  # noqa: B902 - every other outcome is a failure
        failures.append("%s %s: %s %s" % (cls.__name__, what, type(e).__name__, e))


def raw(obj):
    ar = p.BinaryOutputArchive()
    ar.write(obj).write(obj)
    return to_bytes(ar.pop_buffer())


rng = random.Random(5)
for cls, make in SAMPLES:
    data = raw(make())
    step = max(1, len(data) // 200)
    for cut in range(0, len(data), step):
        attempt(cls, make, data[:cut], "cut at %d" % cut)
    for _ in range(64):
        flipped = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            flipped[rng.randrange(len(flipped))] ^= 1 << rng.randrange(8)
        attempt(cls, make, bytes(flipped), "bits flipped")
    # every 8-byte window set to a huge count
    for at in range(0, max(1, len(data) - 7), max(1, len(data) // 64)):
        for count in (2**31, 2**32 + 1, 2**62, 2**64 - 1):
            huge = bytearray(data)
            huge[at:at + 8] = struct.pack("<Q", count)
            attempt(cls, make, bytes(huge), "count %d at %d" % (count, at))

print("\n".join(failures[:20]))
print("done", len(failures))
sys.stdout.flush()
