"""Records of the archive format seen from Python: their bytes, class versions
per type and archive, reads in place, short reads, and Mats as TIFF blocks
(every depth and channel count bit for bit, refusals that write nothing)."""
import ctypes
import io
import random
import struct
import sys

import numpy as np
import pytest
import tifffile

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, run_python
from tests.io.archive_helpers import buffer_of, reader, to_bytes, written

sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

V = struct.pack("<I", 0)  # a class version


def test_probes_carry_any_bytes():
    data = bytes(range(256)) + b"\x00\xff\x80"
    assert to_bytes(buffer_of(data)) == data
    assert to_bytes(buffer_of(b"")) == b""


@pytest.mark.parametrize("objects,expected", [
    (lambda: [pyzenv.Point2f(1.5, -2)], struct.pack("<ff", 1.5, -2)),
    (lambda: [pyzenv.ZnPoint2f(1, 2), pyzenv.ZnPoint2f(3, 4)], V + struct.pack("<ffff", 1, 2, 3, 4)),
    (lambda: [pyzenv.ZnPoint2f(1, 2), pyzenv.ZnPoint2d(3, 4)], V + struct.pack("<ff", 1, 2) + V + struct.pack("<dd", 3, 4)),
    (lambda: [pyzenv.ZnVec3b(255, 0, 128)], V + b"\xff\x00\x80"),
    (lambda: [pyzenv.ZnScalar(1, 2, 3, 4)], V + struct.pack("<4d", 1, 2, 3, 4)),
    (lambda: [pyzenv.ZnRect(1, 2, -3, 4), pyzenv.Range(5, 6)], V + struct.pack("<4i", 1, 2, -3, 4) + V + struct.pack("<ii", 5, 6)),
    (lambda: [pyzenv.ZnPoint3(1, 2, 3), pyzenv.ZnSize(4, 5)], V + struct.pack("<3i", 1, 2, 3) + V + struct.pack("<ii", 4, 5)),
    (lambda: [pyzenv.Polygon2f()], bytes(16)),
    (lambda: [pyzenv.Mat()], V + bytes(8)),
    (lambda: [pyzenv.Radian(0.5), pyzenv.Size2i(3, 4)], struct.pack("<f", 0.5) + struct.pack("<ii", 3, 4)),
])
def test_record_bytes(objects, expected):
    assert written(*objects()) == expected


def test_each_archive_writes_a_version_once_per_type():
    ar = pyzenv.BinaryOutputArchive()
    view = ar.write(pyzenv.ZnPoint(1, 2))
    view.write(pyzenv.ZnPoint(3, 4))
    assert to_bytes(ar.pop_buffer()) == V + struct.pack("<4i", 1, 2, 3, 4)
    ar.write(pyzenv.ZnPoint(5, 6))
    assert to_bytes(ar.pop_buffer()) == V + struct.pack("<ii", 5, 6)  # a popped buffer is a whole archive
    other = pyzenv.BinaryOutputArchive()
    other.write(pyzenv.ZnPoint(5, 6))
    assert other.pop_buffer().byte_size() == 12


def test_reads_consume_a_version_once_per_type_and_input_archive():
    data = written(pyzenv.ZnVec3b(1, 2, 3), pyzenv.ZnVec3b(4, 5, 6))
    assert len(data) == 4 + 3 + 3
    ia = reader(data)
    first, second = pyzenv.ZnVec3b(), pyzenv.ZnVec3b()
    view = ia.read(first)
    assert ia.byte_size() == 3
    view & second  # through a view: the same archive, the version already read
    assert [first[i] for i in range(3)] == [1, 2, 3] and [second[i] for i in range(3)] == [4, 5, 6]
    assert ia.byte_size() == 0
    ia.reset_buffer(buffer_of(data))
    ia.read(first)
    assert ia.byte_size() == 3 and [first[i] for i in range(3)] == [1, 2, 3]


def test_reads_overwrite_targets_in_place():
    ia = reader(written(pyzenv.Ring2f([pyzenv.Point2f(i, i) for i in range(3)]),
                        pyzenv.Circle2f(pyzenv.Point2f(1, 2), 2.5),
                        pyzenv.Segment2f(pyzenv.Point2f(1, 2), pyzenv.Point2f(3, 4))))
    ls = pyzenv.LineString2f([pyzenv.Point2f(9, 9)] * 10)
    ia.read(ls)
    assert [(p.x, p.y) for p in ls] == [(0, 0), (1, 1), (2, 2)]
    c = pyzenv.Circle2i()
    ia.read(c)
    assert (c.center.x, c.radius) == (int.from_bytes(struct.pack("<f", 1.0), "little"), 2.5)
    r = pyzenv.Rect2f()
    ia & r
    assert (r.min_corner.x, r.min_corner.y, r.size.w, r.size.h) == (1, 2, 3, 4)


def test_reading_into_a_container_releases_its_element_views():
    vec = pyzenv.Point2fVec([pyzenv.Point2f(7, 8)])
    elem = vec[0]
    reader(written(pyzenv.Point2fVec([pyzenv.Point2f(i, 0) for i in range(100)]))).read(vec)
    assert len(vec) == 100 and (elem.x, elem.y) == (7, 8)  # the element view became a copy


@pytest.mark.parametrize("make,data,text", [
    (pyzenv.Point2f, b"abc", "Failed to read 4 bytes from input stream! Read 3"),
    (pyzenv.ZnPoint, b"", "Failed to read 4 bytes from input stream! Read 0"),
    (pyzenv.ZnPoint, V + b"\x01", "Failed to read 4 bytes from input stream! Read 1"),
    (pyzenv.Mat, V + struct.pack("<Q", 100) + b"xy", "Failed to read 100 bytes from input stream! Read 2"),
    (pyzenv.Point2fVec, struct.pack("<Q", 2**62), "Failed to read 18446744073709551615 bytes from input stream! Read 0"),
    (pyzenv.Ring2iVec, struct.pack("<Q", 10**15) + bytes(16), "Failed to read 8000000000000000 bytes from input stream! Read 16"),
])
def test_short_reads(make, data, text):
    with pytest.raises(RuntimeError) as err:
        reader(data).read(make())
    assert str(err.value) == text


# ---- Mats -------------------------------------------------------------------

ELEM = [1, 1, 2, 2, 4, 4, 8, 2]


def mat_of(rows, cols, depth, cn, seed):
    m = pyzenv.Mat(rows, cols, depth + 8 * (cn - 1))
    n = rows * cols * cn * ELEM[depth]
    data = random.Random(seed).randbytes(n)
    ctypes.memmove(int(m.data), data, n)
    return m, data


def mat_data(m):
    n = m.rows * m.cols * m.elem_size()
    return ctypes.string_at(int(m.data), n)


@pytest.mark.parametrize("cn", [1, 3, 4, 7, 512])
@pytest.mark.parametrize("depth", range(8))
def test_mats_round_trip_bit_for_bit(depth, cn):
    rows, cols = (3, 2) if cn == 512 else (17, 23)
    m, data = mat_of(rows, cols, depth, cn, depth * 1000 + cn)
    if depth in (5, 6):  # NaN payloads and infinities among the values
        ctypes.memmove(int(m.data), struct.pack("<IIQ", 0x7FC12345, 0xFF800000, 0x7FF0000000000001)[:ELEM[depth] * 2], ELEM[depth] * 2)
        data = mat_data(m)
    ar = pyzenv.BinaryOutputArchive()
    ar.write(m).write(m)
    ia = pyzenv.BinaryInputArchive(ar.pop_buffer())
    target = pyzenv.Mat(2, 2, 0)
    same = target
    first = pyzenv.Mat()
    ia.read(first) & target
    assert target is same and ia.byte_size() == 0
    for back in (first, target):
        assert (back.rows, back.cols, back.type()) == (rows, cols, m.type())
        assert mat_data(back) == data


def test_a_mat_record_holds_a_tiff_file():
    m, _ = mat_of(2, 3, 0, 3, 1)
    data = written(m)
    length = struct.unpack("<Q", data[4:12])[0]
    assert data[:4] == V and length == len(data) - 12 and data[12:16] == b"II*\x00"
    assert written(m, m)[len(data):] == data[4:]  # the same block again, without a version


DTYPES = [np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64, np.float16]


@pytest.mark.parametrize("cn", [3, 4])
@pytest.mark.parametrize("depth", range(8))
def test_colour_mat_records_hold_rgb_pages_and_older_grey_ones_still_read(depth, cn):
    m, data = mat_of(3, 5, depth, cn, 40 + depth)
    bgr = np.frombuffer(data, DTYPES[depth]).reshape(3, 5, cn)
    record = written(m)
    with tifffile.TiffFile(io.BytesIO(record[12:])) as f:
        page = f.pages[0]
        assert page.photometric == 2
        assert page.asarray().tobytes() == bgr[..., [2, 1, 0, 3][:cn]].tobytes()
    # Records written before stored these depths as a grey page with the
    # Mat's channels as further samples, in its order.
    old = io.BytesIO()
    tifffile.imwrite(old, bgr, photometric="minisblack", planarconfig="contig")
    for block in (record[12:], old.getvalue()):
        back = pyzenv.Mat()
        reader(V + struct.pack("<Q", len(block)) + block).read(back)
        assert (back.rows, back.cols, back.type()) == (3, 5, m.type()) and mat_data(back) == data


def test_a_region_is_stored_as_its_own_pixels():
    m, _ = mat_of(10, 12, 2, 3, 5)
    roi = pyzenv.Mat(m, pyzenv.ZnRect(2, 3, 5, 4))
    back = pyzenv.Mat()
    reader(written(roi)).read(back)
    assert (back.rows, back.cols) == (4, 5) and back.is_continuous()
    assert mat_data(back) == mat_data(roi.clone())


def test_an_empty_record_empties_the_target():
    target, _ = mat_of(3, 3, 0, 1, 2)
    reader(written(pyzenv.Mat())).read(target)
    assert target.empty()


@pytest.mark.parametrize("block", [b"not an image at all", b"II*\x00" + bytes(20), b"MM\x00*" + b"\xff" * 4])
def test_undecodable_blocks_raise_valueerror_and_leave_the_target(block):
    target, data = mat_of(3, 4, 0, 1, 3)
    ia = reader(V + struct.pack("<Q", len(block)) + block + struct.pack("<ii", 7, 8))
    with pytest.raises(ValueError, match="decode"):
        ia.read(target)
    assert mat_data(target) == data and (target.rows, target.cols) == (3, 4)
    p = pyzenv.Point2i()
    ia.read(p)  # the block was consumed: the next record follows
    assert (p.x, p.y) == (7, 8)


@pytest.mark.parametrize("switch", [True, False])
def test_a_mat_that_cannot_be_encoded_writes_nothing(switch):
    cube = z.new_Mat(_zntest.int_vector([2, 3, 4]), 0)
    ar = pyzenv.BinaryOutputArchive()
    ar.write(pyzenv.ZnPoint(1, 2))
    pyzenv.enable_exception(switch)
    try:
        with pytest.raises(RuntimeError) as err:
            ar.write(cube)
        with pytest.raises(RuntimeError):
            ar & cube
    finally:
        pyzenv.enable_exception(True)
    e = err.value
    assert str(e) == "Error when encode Mat to tif."
    assert (e.code, e.func, e.file, e.line) == (-20000, "zenv::Mat::serialize", "core/mat", 1563)
    ar.write(pyzenv.Mat())  # no version was registered by the failures
    assert to_bytes(ar.pop_buffer()) == V + struct.pack("<ii", 1, 2) + V + bytes(8)


def test_a_failed_encoding_prints_nothing():
    code = (
        "import _pyzenv as z, pyzenv, sys\n"
        "sys.path.insert(0, %r)\n"
        "import _zntest\n"
        "ar = pyzenv.BinaryOutputArchive()\n"
        "try:\n"
        "    ar.write(z.new_Mat(_zntest.int_vector([2, 2, 2]), 0))\n"
        "except RuntimeError as e:\n"
        "    print(e)\n" % TEST_EXT)
    rc, out, err = run_python(code)
    assert (rc, out, err) == (0, "Error when encode Mat to tif.\n", "")
