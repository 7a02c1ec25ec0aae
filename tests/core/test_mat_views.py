"""Mat views, shapes and storage: regions, ROI location, reshaping,
diagonals, create, growth, reference counts, and pins that keep element bytes
for pointer objects."""
import ctypes
import gc
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402


@pytest.fixture
def grid():
    a = np.arange(20, dtype=np.uint8).reshape(4, 5)
    return a, pyzenv.from_numpy(a)


def first(v):
    return ctypes.string_at(int(v.data), 1)[0]


# (entry, arguments after m) -> rows, cols, first element.
REGIONS = [
    ("Mat_row", (2,), (1, 5, 10)),
    ("Mat_col", (4,), (4, 1, 4)),
    ("Mat_row_range", (1, 3), (2, 5, 5)),
    ("Mat_row_range", (pyzenv.Range(1, 3),), (2, 5, 5)),
    ("Mat_col_range", (0, 2), (4, 2, 0)),
    ("Mat_col_range", (pyzenv.Range(3, 5),), (4, 2, 3)),
    ("Mat_roi", (1, 2, 3, 2), (2, 3, 11)),
    ("Mat___call__", (pyzenv.ZnRect(1, 2, 3, 2),), (2, 3, 11)),
    ("Mat___call__", (pyzenv.Rect2i(pyzenv.Point2i(1, 2), pyzenv.Size2i(3, 2)),), (2, 3, 11)),
    ("Mat___call__", (pyzenv.Range(1, 3), pyzenv.Range(0, 2)), (2, 2, 5)),
    ("Mat_diag", (), (4, 1, 0)),
    ("Mat_diag", (-1,), (3, 1, 5)),
    ("Mat_diag", (2,), (3, 1, 2)),
]


@pytest.mark.parametrize("entry,args,expected", REGIONS)
def test_regions(grid, entry, args, expected):
    a, m = grid
    v = getattr(z, entry)(m, *args)
    assert v.thisown and (v.rows, v.cols, first(v)) == expected
    z.Mat_set_to(v, 200)  # writes through to the source
    assert (a == 200).sum() == v.rows * v.cols


@pytest.mark.parametrize("entry,args", [
    ("Mat_row", (2147483647,)), ("Mat_col", (2147483647,)), ("Mat_row", (-1,)), ("Mat_roi", (3, 0, 3, 1)),
    ("Mat_row_range", (3, 2)), ("Mat_diag", (5,)),
])
def test_regions_outside_the_source(grid, entry, args):
    with pytest.raises(ValueError):
        getattr(z, entry)(grid[1], *args)


@pytest.mark.parametrize("entry,args", [
    ("Mat___call__", ()), ("Mat___call__", (3,)), ("Mat___call__", (None,)), ("Mat_row_range", ()),
    ("Mat_row_range", (None,)), ("Mat_row_range", ("ranges",)), ("Mat_row_range", (1, 2, 3)),
])
def test_region_dispatch_no_match(grid, entry, args):
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function '%s'" % entry):
        getattr(z, entry)(grid[1], *args)


def test_locate_and_adjust_roi(grid):
    a, m = grid
    v = z.Mat_roi(m, 1, 2, 3, 2)
    size, ofs = pyzenv.ZnSize(), pyzenv.ZnPoint()
    z.Mat_locate_roi(v, size, ofs)
    assert (size.width, size.height, ofs.x, ofs.y) == (5, 4, 1, 2)
    r = z.Mat_adjust_roi(v, 1, 5, 2, 0)  # clipped to the whole array
    assert r is not v and not r.this.own() and (v.rows, v.cols, first(v)) == (3, 4, 5)
    del v
    gc.collect()
    assert r.rows == 3  # the result keeps its header alive
    with pytest.raises(ValueError, match="invalid null reference in method 'Mat_locate_roi', argument 2"):
        z.Mat_locate_roi(m, None, ofs)


@pytest.mark.parametrize("args,shape", [
    ((1,), (4, 5, 1)), ((1, 10), (10, 2, 1)), ((5,), (4, 1, 5)), ((1, 2, "v"), None), ((0, 20), (20, 1, 1)),
])
def test_reshape(grid, args, shape):
    _, m = grid
    if shape is None:
        r = z.Mat_reshape(m, 1, 2, pyzenv.ZnVec2i(2, 10)(0))
        assert (r.dims, r.rows, r.cols) == (2, 2, 10)
        r = z.Mat_reshape(m, 1, _zntest.int_vector([5, -1]))
        assert (r.rows, r.cols) == (5, 4)
        return
    r = z.Mat_reshape(m, *args)
    assert (r.rows, r.cols, z.Mat_channels(r)) == shape
    assert int(r.data) == int(m.data)


@pytest.mark.parametrize("args,error", [
    ((3,), ValueError), ((1, 2, None), ValueError), ((1, 3, pyzenv.ZnVec2i(2, 10)(0)), ValueError),
    ((1, [2, 3]), TypeError),
])
def test_reshape_refusals(grid, args, error):
    with pytest.raises(error):
        z.Mat_reshape(grid[1], *args)


def test_reshape_needs_continuity(grid):
    with pytest.raises(ValueError, match="continuous"):
        z.Mat_reshape(z.Mat_col_range(grid[1], 0, 2), 1, 2)


def test_create_forms_and_reuse():
    m = pyzenv.Mat()
    z.Mat_create(m, 2, 3, 0)
    data = int(m.data)
    z.Mat_create(m, pyzenv.ZnSize(3, 2), 0)  # the same shape: storage kept
    assert int(m.data) == data
    z.Mat_create(m, 2, 3, z.DepthTypes_kDepth_F32, 2)
    assert (m.rows, m.cols, z.Mat_type(m)) == (2, 3, z.ZN_32FC2)
    z.Mat_create(m, _zntest.int_vector([2, 3, 4]), 0)
    assert (m.dims, z.Mat_total(m)) == (3, 24)
    z.Mat_create(m, 2, pyzenv.ZnVec2i(5, 6)(0), 0)
    assert (m.rows, m.cols) == (5, 6)
    with pytest.raises(ValueError):
        z.Mat_create(m, 2, None, 0)
    with pytest.raises(ValueError):
        z.Mat_create(m, 3, pyzenv.ZnVec2i(5, 6)(0), 0)  # three ints from two
    with pytest.raises(TypeError):
        z.Mat_create(m, 2147483648, 1, 0)
    with pytest.raises(ValueError):
        z.Mat_create(m, -1, 1, 0)


def test_growth():
    m = pyzenv.Mat(1, 3, z.ZN_32SC1, pyzenv.ZnScalar(7))
    z.Mat_push_back(m, m)  # of itself
    z.Mat_reserve(m, 10)
    data = int(m.data)
    z.Mat_resize(m, 5, pyzenv.ZnScalar(-1))
    assert int(m.data) == data and m.rows == 5
    row = pyzenv.Mat(1, 3, z.ZN_32SC1, pyzenv.ZnScalar(4))
    z.Mat_push_back_(m, z.Mat_ptr(row, 0))
    assert m.rows == 6
    vals = np.frombuffer(ctypes.string_at(int(m.data), 6 * 12), np.int32).reshape(6, 3)
    assert vals[:, 0].tolist() == [7, 7, -1, -1, -1, 4]
    z.Mat_pop_back(m)
    z.Mat_pop_back(m, 2)
    assert m.rows == 3
    with pytest.raises(ValueError):
        z.Mat_pop_back(m, 4)
    with pytest.raises(ValueError):
        z.Mat_push_back(m, pyzenv.Mat(1, 4, z.ZN_32SC1))
    with pytest.raises(ValueError):
        z.Mat_resize(m, 1 << 40)
    with pytest.raises(OverflowError, match="in method 'Mat_reserve', argument 2 of type 'size_t'"):
        z.Mat_reserve(m, -1)
    with pytest.raises(TypeError):
        z.Mat_resize(m, -1)


@pytest.mark.parametrize("elem,error", [
    (None, "invalid null reference"), ("short", "less than one row"), ("unknown", "no known size"),
])
def test_push_back_element_refusals(elem, error):
    m = pyzenv.Mat(1, 3, z.ZN_32SC1)
    obj = {"None": None, "short": pyzenv.ZnVec2i(1, 2)(0), "unknown": pyzenv.ZnScalar(1)}[str(elem)]
    with pytest.raises(ValueError, match=error):
        z.Mat_push_back_(m, obj)


def test_copy_size_and_references():
    m = pyzenv.Mat(3, 4, 0)
    c = pyzenv.Mat()
    z.Mat_copy_size(c, m)
    assert (c.rows, c.cols, c.data) == (3, 4, None)
    u = int(m.u)
    count = ctypes.c_int.from_address(u + 16)
    z.Mat_addref(m)
    assert count.value == 2
    z.Mat_release(m)
    assert count.value == 1 and m.data is None  # the other reference keeps the record
    z.Mat_deallocate(pyzenv.Mat(2, 2, 0))
    z.Mat_update_continuity_flag(z.Mat_col(pyzenv.Mat(3, 3, 0), 1))


# Pointer objects pin the storage they point into: the bytes stay valid after
# the header lets go of them, whatever it does.
PIN_CODE = """
import ctypes, gc, _pyzenv as z, pyzenv
m = pyzenv.Mat(4096, 4096, z.ZN_32FC1, pyzenv.ZnScalar(1.5))  # 64 MiB
p = z.Mat_ptr(m, 4095)
d = m.data
view = z.Mat_row(m, 10)
{action}
gc.collect()
junk = [bytearray(1 << 20) for _ in range(200)]
import struct
print(struct.unpack('f', ctypes.string_at(int(p), 4))[0], struct.unpack('f', ctypes.string_at(int(d), 4))[0],
      struct.unpack('f', ctypes.string_at(int(view.data), 4))[0])
"""


@pytest.mark.parametrize("action", [
    "z.Mat_release(m)", "z.delete_Mat(m)", "del m", "z.Mat_create(m, 10, 10, 0)", "z.Mat_push_back(m, m)",
    "z.Mat_assign_to(pyzenv.Mat(2, 2, 0), m)", "z.Mat_deallocate(m)",
])
def test_pointer_objects_pin_the_storage(action):
    rc, out, err = run_python(PIN_CODE.format(action=action))
    assert rc == 0, err
    assert out.split() == ["1.5", "1.5", "1.5"]


def test_size_set_keeps_the_source_alive():
    code = """
import gc, numpy as np, _pyzenv as z, pyzenv
m = pyzenv.Mat(2, 3, 0)
other = pyzenv.Mat(7, 9, 0)
z.Mat_size_set(m, other.size)
del other
gc.collect()
junk = [pyzenv.Mat(7, 9, 0) for _ in range(100)]
print(z.MatSize_dims(m.size), z.MatSize___call__(m.size).width)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["2", "9"]


@pytest.mark.parametrize("shape, dims", [("2, 3, 0", 2), ("", 0)])
def test_size_record_outlives_its_deleted_header(shape, dims):
    """A header deleted while its size record is alive is freed with the
    record, which reads it until then."""
    rc, out, err = run_python(f"""
import gc, _pyzenv as z, pyzenv
m = pyzenv.Mat({shape})
sz = z.Mat_size_get(m)
z.delete_Mat(m)
gc.collect()
junk = [pyzenv.Mat(7, 9, 0) for _ in range(100)]
print(z.MatSize_dims(sz), z.MatSize___call__(sz).width)
del sz
gc.collect()
""")
    assert rc == 0, err
    assert out.split()[0] == str(dims)


def test_size_set_refuses_unreadable_records():
    m = pyzenv.Mat(2, 3, 0)
    with pytest.raises(ValueError):
        z.Mat_size_set(m, pyzenv.MatSize())
    with pytest.raises(ValueError):
        z.Mat_size_set(m, pyzenv.MatSize(pyzenv.ZnVec4i(2, 3, 4, 5)(1)))
    with pytest.raises(ValueError, match="invalid null reference"):
        z.Mat_size_set(m, None)
