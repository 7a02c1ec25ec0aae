"""Records cut short. A read that runs out of bytes stops with the short-read
error and has consumed what was left; nothing is rolled back: the members
read before the cut keep their new values (a member cut inside holds the
bytes that came), the later ones their old values, and a list already has
its new length. What is read whole (a Mat, and with it a pose, a text, an
enumeration) changes only once it is complete. Every record family, cut at
every member boundary and inside every member."""
import struct

import numpy as np
import pytest

import pyzenv
from tests.calib3d.calib_helpers import euler, mat, pose
from tests.io.archive_helpers import reader, written

SHORT = r"^Failed to read \d+ bytes from input stream! Read \d+$"

P2f, P2i, P3, V3 = pyzenv.Point2f, pyzenv.Point2i, pyzenv.ZnPoint3d, pyzenv.ZnVec3d


# ---- The two plain cases ----------------------------------------------------

def test_a_point_cut_after_its_x_keeps_the_new_x():
    target = P2i(-7, -8)
    ia = reader(struct.pack("<i", 1234))
    with pytest.raises(RuntimeError) as err:
        ia.read(target)
    assert str(err.value) == "Failed to read 4 bytes from input stream! Read 0"
    assert (target.x, target.y) == (1234, -8)


def test_a_point_read_after_a_raw_read_takes_the_next_bytes():
    data = bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88])
    ia = reader(data)
    ia.read("abc", 3)
    target = P2i(-7, -8)
    with pytest.raises(RuntimeError) as err:
        ia.read(target)
    assert str(err.value) == "Failed to read 4 bytes from input stream! Read 1"
    assert ia.byte_size() == 0
    assert target.x == struct.unpack("<i", data[3:7])[0]
    # y was cut inside: its first byte came, the others are still -8's
    assert target.y == struct.unpack("<i", data[7:] + struct.pack("<i", -8)[1:])[0]


# ---- Every family, cut everywhere -----------------------------------------------

def whole_blocks(data, whole=()):
    """The spans [start, end) of what a read takes whole: each Mat block (its
    u64 length and TIFF file), and the fields given: a text (its length and
    bytes) or the offset of an enumeration (4 bytes; negative: from the
    end)."""
    spans = []
    at = data.find(b"II*\x00")
    while at >= 0:
        n = struct.unpack_from("<Q", data, at - 8)[0]
        spans.append((at - 8, at + n))
        at = data.find(b"II*\x00", at + n)
    for field in whole:
        if isinstance(field, int):
            start = field % len(data)
            spans.append((start, start + 4))
        else:
            text = struct.pack("<Q", len(field)) + field
            start = data.index(text)
            spans.append((start, start + len(text)))
    return spans


def after_cut(old, new, cut, spans):
    """The record of the target once `cut` bytes of `new` were read into a
    target whose record was `old` (the same layout): the new bytes up to the
    cut, or up to the start of a block that the cut falls inside; the old
    bytes after."""
    c = min([s for s, e in spans if s < cut < e], default=cut)
    return new[:c] + old[c:]


def cuts(n, spans):
    """Every cut, but inside a block only a few."""
    inside = {c for s, e in spans for c in range(s + 1, e)}
    few = {c for s, e in spans for c in (s + 1, s + 9, (s + e) // 2, e - 1) if s < c < e}
    return sorted({c for c in range(n) if c not in inside} | few)


def ring_f(*pts):
    return pyzenv.Ring2f([P2f(x, y) for x, y in pts])


def ring_i(*pts):
    return pyzenv.Ring2i([P2i(x, y) for x, y in pts])


def polygon_f(k):
    p = pyzenv.Polygon2f()
    p.outer = ring_f((k, 1.5), (2.25, k), (k, -k))
    p.inners = pyzenv.Ring2fVec([ring_f((0.5, k), (k, 3.75)), ring_f((k, k))])
    return p


def polygon_i(k):
    p = pyzenv.Polygon2i()
    p.outer = ring_i((k, 1), (2, -k), (k, 3 * k))
    p.inners = pyzenv.Ring2iVec([ring_i((5, k))])
    return p


def multi(cls, *items):
    m = cls()
    for item in items:
        m.push_back(item)
    return m


def pose_a():
    return pose(euler(0.3, -0.2, 1.1), [1.5, -2.0, 30.0])


def pose_b():
    return pose(euler(-0.7, 0.4, 0.2), [-8.25, 4.5, 12.0])


def u8(seed, shape=(5, 6)):
    return mat(np.random.default_rng(seed).integers(0, 256, shape), np.uint8)


def ranged(seed):
    r = pyzenv.RangeImage()
    assert r.set_image_data(mat(np.random.default_rng(seed).random((4, 5)), np.float32))
    r.set_offset(seed + 0.5, -seed, 1.25)
    r.set_resolution(0.5 * seed, 0.25, 0.01 * seed)
    return r


def estimator(k):
    e = pyzenv.Plane3DEstimator()
    e.set_keep_fit_points(bool(k % 2))
    e.set_points_sample_type(k % 3)
    assert e.set_neighbor_window(pyzenv.ZnSize(2 * k + 1, 2 * k + 3)) and e.set_mask(u8(k))
    e.set_mask_offset(P2i(-k, 3 * k))
    return e


def height_calculator(k):
    c = pyzenv.HeightCalculator()
    c.set_height_filter_type(k % 3)
    assert c.set_tail_frac(0.01 * k, 0.02 * k) and c.set_height_range(-1.5 * k, 2.5 * k) and c.set_mask(u8(k))
    c.set_mask_offset(P2i(4 * k, -5))
    c.need_histogram(bool(k % 2))
    return c


def volume_calculator(k):
    c = pyzenv.VolumeCalculator()
    assert c.set_mask(u8(k)) and c.set_minimum_height(0.125 * k)
    c.set_mask_offset(P2i(7, -8 * k))
    return c


def intrinsics(k):
    return pyzenv.CameraIntrinParamNoneLinear(640 + k, 480 - k, 800 + k, 810 - k, 320.5 + k, 240.25 - k,
                                              -0.1 * k, 0.01 * k, 0.001 * k, -0.002 * k, 0.003 * k)


def point_pair(k):
    kinds = pyzenv.PointPairCameraModel.kPerspective, pyzenv.PointPairCameraModel.kAffine
    pp = pyzenv.PointPairCameraModel(kinds[k % 2])
    assert pp.set_model(mat([[2.0 + k, 0.1, 5 * k], [-0.1, 2 - 0.5 * k, 7], [0, 0, 1]]))
    return pp


def pack(k):
    p = pyzenv.CameraModelPack()
    if k:
        assert p.set_pixel_scale(0.25 * k) and p.set_camera_size(64 * k, 48 * k)
    return p


def decoder(cls, k):
    d = cls()
    if k:
        d.set_module_width_range(3, 9)
        d.set_polarity(2)
    return d


# (name, the maker of the target (given 0) and of the object written (given
# 1), the fields read whole besides Mats: texts and enumerations); both
# records have the same layout.
FAMILIES = [
    # geometry shapes
    ("Radian", lambda k: pyzenv.Radian([0.5, -1.75][k]), ()),
    ("Point2i", lambda k: [P2i(-1, -2), P2i(0x11223344, -0x55667788)][k], ()),
    ("Segment2f", lambda k: pyzenv.Segment2f(P2f(1.1 + k, 2.2), P2f(-3.3, 4.4 * k)), ()),
    ("Line2f", lambda k: pyzenv.Line2f(1.5 + k, -2.5, 3.25 * k), ()),
    ("Circle2i", lambda k: pyzenv.Circle2i(P2i(-9 + 99 * k, 7), 2.5 + k), ()),
    ("Arc2f", lambda k: pyzenv.Arc2f(P2f(1.5, 2 - k), 3 + k, pyzenv.Radian(0.1 * k), pyzenv.Radian(1 + k)), ()),
    ("RotateRect2i", lambda k: pyzenv.RotateRect2i(P2i(1 + k, -2), pyzenv.Size2i(3, 40 * k), pyzenv.Radian(0.5 - k)), ()),
    ("Ellipse2f", lambda k: pyzenv.Ellipse2f(P2f(1.5 + k, 2), pyzenv.Size2f(3.5, 4 - k)), ()),
    # value types
    ("ZnPoint", lambda k: pyzenv.ZnPoint(-1 + 300 * k, 77 - k), ()),
    ("ZnPoint3d", lambda k: P3(1.5 + k, -2.25, 3e10 * k), ()),
    ("ZnSize2f", lambda k: pyzenv.ZnSize2f(1.5 + k, -2.5 * k), ()),
    ("ZnRect", lambda k: pyzenv.ZnRect(1 + k, -2, 300 * k, 4), ()),
    ("ZnScalar", lambda k: pyzenv.ZnScalar(1.5 + k, -2, 3.25 * k, 1e-3 + k), ()),
    ("ZnVec3b", lambda k: pyzenv.ZnVec3b(*[(1, 2, 3), (250, 128, 7)][k]), ()),
    ("ZnVec3d", lambda k: V3(0.5 + k, -1, 2.75 * k), ()),
    ("Range", lambda k: pyzenv.Range(-5 + 1000 * k, 6 + k), ()),
    # lists of the same lengths (other lengths: below)
    ("Ring2f", lambda k: ring_f((k, 1.5), (2.5, -k), (3.25 + k, 4)), ()),
    ("MultiPoint2i", lambda k: pyzenv.MultiPoint2i([P2i(k, -1), P2i(300 * k, 4)]), ()),
    ("MultiSegment2f", lambda k: multi(pyzenv.MultiSegment2f, pyzenv.Segment2f(P2f(k, 2), P2f(3, -k)),
                                       pyzenv.Segment2f(P2f(5.5, k), P2f(k, 8.25))), ()),
    ("Ring2iVec", lambda k: pyzenv.Ring2iVec([ring_i((k, 2), (3, -k)), ring_i((9 * k, 1))]), ()),
    ("Polygon2f", lambda k: polygon_f(7.5 * k - 1), ()),
    ("MultiPolygon2i", lambda k: multi(pyzenv.MultiPolygon2i, polygon_i(k - 3), polygon_i(40 * k)), ()),
    # Mat
    ("Mat", lambda k: u8(k), ()),
    # 3-D shapes, poses, range images and measuring tools
    ("Plane3D", lambda k: pyzenv.Plane3D(P3(1 + k, 2, -3 * k), V3(0, 1 - k, 1)), (4,)),
    ("Sphere3D", lambda k: pyzenv.Sphere3D(P3(1, 2 + k, 3), 4.5 + k), (4,)),
    ("Circle3D", lambda k: pyzenv.Circle3D(P3(k, 2, 3), V3(1 - k, 0, k), 2.5 * (k + 1)), (4,)),
    ("LineSeg3D", lambda k: pyzenv.LineSeg3D(P3(1, 2 * k, 3), P3(-4, 5, 6 + k)), (4,)),
    ("Pose3DRT", lambda k: [pose_a, pose_b][k](), ()),
    ("Box3D", lambda k: pyzenv.Box3D([pose_a, pose_b][k](), V3(4, 5 + k, 6)), (4,)),
    ("Cylinder3D", lambda k: pyzenv.Cylinder3D([pose_a, pose_b][k](), 7.0 - k, 1.5 + k), (4,)),
    ("RangeImage", lambda k: ranged(k + 1), ()),
    ("Plane3DEstimator", lambda k: estimator(k + 1), (5,)),
    ("HeightCalculator", lambda k: height_calculator(k + 1), (4,)),
    ("VolumeCalculator", lambda k: volume_calculator(k + 1), ()),
    # camera models and decoders
    ("CalibBoardModel", lambda k: pyzenv.CalibBoardModel(3 * k, 1 - k, 5 + k, 4 + k, 0.5 + k, 0.4), (4, 8)),
    ("CameraIntrinParamNoneLinear", lambda k: intrinsics(k), ()),
    ("CameraModel", lambda k: pyzenv.CameraModel(intrinsics(k), ["cam1", "c\0m2"][k], [pose_a, pose_b][k]()),
     (b"c\0m2",)),
    ("PointPairCameraModel", lambda k: point_pair(k), (4,)),
    ("CameraModelPack", lambda k: pack(k), (-4,)),
    ("DMCodeDecoder", lambda k: decoder(pyzenv.DMCodeDecoder, k), (9, 22)),
    ("ZnvCode2DDecoder", lambda k: decoder(pyzenv.ZnvCode2DDecoder, k), (13, 26)),
]


@pytest.mark.parametrize("make, whole", [f[1:] for f in FAMILIES], ids=[f[0] for f in FAMILIES])
def test_a_cut_record_keeps_what_was_read(make, whole):
    old, new = written(make(0)), written(make(1))
    spans = whole_blocks(new, whole)
    assert len(old) == len(new) and whole_blocks(old) == whole_blocks(new) and old != new
    wrong = []
    for cut in cuts(len(new), spans):
        target = make(0)
        ia = reader(new[:cut])
        with pytest.raises(RuntimeError, match=SHORT):
            ia.read(target)
        if ia.byte_size() != 0 or written(target) != after_cut(old, new, cut, spans):
            wrong.append(cut)
    assert not wrong, "cuts whose target is not as read: %s" % wrong


# ---- Lists of other lengths ----------------------------------------------------

@pytest.mark.parametrize("cls, item, width, old_n, new_n", [
    (pyzenv.Point2fVec, lambda i: P2f(i + 0.5, -i - 0.25), 8, 4, 2),
    (pyzenv.LineString2i, lambda i: P2i(100 * i + 1, -i - 7), 8, 1, 3),
    (pyzenv.MultiSegment2f, lambda i: pyzenv.Segment2f(P2f(i + 1, 2), P2f(-3, i + 0.5)), 16, 2, 3),
])
def test_a_cut_list_has_its_new_length(cls, item, width, old_n, new_n):
    """Once its count was read a list has the new length: the elements
    before the cut new, the rest old or default (all zeros)."""
    def make(n, k):
        v = cls()
        for i in range(n):
            v.push_back(item(10 * k + i))
        return v

    old, new = written(make(old_n, 0)), written(make(new_n, 1))
    resized = new[:8] + (old[8:] + bytes(width * new_n))[:width * new_n]
    for cut in range(len(new)):
        target = make(old_n, 0)
        with pytest.raises(RuntimeError, match=SHORT):
            reader(new[:cut]).read(target)
        assert written(target) == (old if cut < 8 else new[:cut] + resized[cut:]), cut


def test_a_cut_list_of_rings():
    """Each ring is resized as it is reached."""
    old = pyzenv.Ring2fVec([ring_f((1, 1), (2, 2), (3, 3))])
    new = pyzenv.Ring2fVec([ring_f((7, 8)), ring_f((9, 10), (11, 12))])
    data = written(new)
    target = pyzenv.Ring2fVec(old)
    with pytest.raises(RuntimeError, match=SHORT):
        reader(data[:8]).read(target)
    assert written(target) == written(pyzenv.Ring2fVec([old[0], pyzenv.Ring2f()]))
    cut = 8 + 16 + 8 + 4  # the first ring, the second's count, the x of its first point
    target = pyzenv.Ring2fVec(old)
    with pytest.raises(RuntimeError, match=SHORT):
        reader(data[:cut]).read(target)
    assert written(target) == written(pyzenv.Ring2fVec([new[0], ring_f((9, 0), (0, 0))]))
