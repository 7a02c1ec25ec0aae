"""The NumPy bridge from_numpy: refusals in their order, zero-copy views of
writeable 8-bit arrays that keep the array alive, copies and conversions of
everything else."""
import ctypes
import gc
import weakref

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python


def channels(m):
    return ((m.flags >> 3) & 0x1FF) + 1


def mat_bytes(m):
    """The Mat's elements as bytes, read from its memory."""
    n = int(m.dataend) - int(m.data)
    assert n == m.rows * m.cols * channels(m)
    return ctypes.string_at(int(m.data), n)


@pytest.mark.parametrize("obj,exc,text", [
    ([[1, 2], [3, 4]], TypeError, "Expected a numpy.ndarray"),
    (None, TypeError, "Expected a numpy.ndarray"),
    (memoryview(b"ab"), TypeError, "Expected a numpy.ndarray"),
    (np.zeros(4, np.uint8), ValueError, "Only support array to be 2 dims or 3 dims. Current dims = 1"),
    (np.zeros((), np.uint8), ValueError, "Only support array to be 2 dims or 3 dims. Current dims = 0"),
    (np.zeros((1, 1, 1, 1), np.float32), ValueError,
     "Only support array to be 2 dims or 3 dims. Current dims = 4"),  # dims before type
    (np.zeros((4, 4), np.float32), TypeError, "Only support interger array."),
    (np.zeros((4, 4), np.bool_), TypeError, "Only support interger array."),
    (np.zeros((4, 4), object), TypeError, "Only support interger array."),
    (np.zeros((2, 2, 4), np.float64), TypeError, "Only support interger array."),  # type before channels
    (np.zeros((480, 640, 4), np.uint8), ValueError,
     "Only support array chanels to be 1 or 3. Current channels = 4"),
    (np.zeros((2, 2, 0), np.uint8), ValueError, "Only support array chanels to be 1 or 3. Current channels = 0"),
    (np.zeros((0, 1, 2**32 - 1), np.uint8), ValueError,
     "Only support array chanels to be 1 or 3. Current channels = -1"),  # the extent as a 32-bit int
])
def test_refusals_in_order(obj, exc, text):
    with pytest.raises(exc) as err:
        pyzenv.from_numpy(obj)
    assert type(err.value) is exc
    assert str(err.value) == text


@pytest.mark.parametrize("shape", [(2**31, 0), (0, 2**31), (0, 1, 2**32 + 1), (0, 1, 2**33 + 3)])
def test_extents_of_2_31_or_more_are_refused(shape):
    with pytest.raises(ValueError, match=r"^Array extents must be below 2\^31\. Current shape = \("):
        pyzenv.from_numpy(np.empty(shape, np.uint8))


@pytest.mark.parametrize("shape,cn", [((480, 640), 1), ((480, 640, 3), 3), ((480, 640, 1), 1), ((1, 1), 1)])
@pytest.mark.parametrize("dtype", [np.uint8, np.int8])
def test_writeable_8bit_array_gives_a_view(shape, cn, dtype):
    a = np.arange(np.prod(shape), dtype=np.int64).astype(dtype).reshape(shape)
    m = pyzenv.from_numpy(a)
    assert m.thisown
    assert (m.dims, m.rows, m.cols, channels(m)) == (2, shape[0], shape[1], cn)
    assert m.flags & 0xFFF == (cn - 1) * 8  # ZN_8UC1 or ZN_8UC3, whatever the sign
    assert m.flags & ~0xFFF & 0xFFFFFFFF == 0x42FF4000  # magic and continuous
    assert int(m.data) == a.ctypes.data
    a.flat[0] = 7
    assert mat_bytes(m) == a.tobytes()


def test_signed_bytes_are_read_as_their_bits():
    m = pyzenv.from_numpy(np.array([[-1, -128, 127]], np.int8))
    assert mat_bytes(m) == bytes([255, 128, 127])


def test_mat_keeps_the_array_alive():
    a = np.arange(12, dtype=np.uint8).reshape(3, 4)
    alive = weakref.ref(a)
    m = pyzenv.from_numpy(a)
    del a
    gc.collect()
    assert alive() is not None
    assert mat_bytes(m) == bytes(range(12))
    copy = pyzenv.Mat(m)  # a second header over the same storage
    del m
    gc.collect()
    assert alive() is not None
    assert mat_bytes(copy) == bytes(range(12))
    del copy
    gc.collect()
    assert alive() is None


def test_delete_mat_releases_the_array():
    a = np.zeros((2, 2), np.uint8)
    alive = weakref.ref(a)
    m = z.from_numpy(a)
    del a
    z.delete_Mat(m)
    assert alive() is None


def test_view_of_another_array_keeps_its_base():
    base = np.arange(30, dtype=np.uint8).reshape(5, 6).copy()  # owns its memory
    alive = weakref.ref(base)
    m = pyzenv.from_numpy(base[1:3])  # C-contiguous rows of base
    assert int(m.data) == base.ctypes.data + 6
    del base
    gc.collect()
    assert alive() is not None
    assert mat_bytes(m) == bytes(range(6, 18))


def test_read_only_array_is_copied():
    a = np.arange(6, dtype=np.uint8).reshape(2, 3)
    a.setflags(write=False)
    alive = weakref.ref(a)
    m = pyzenv.from_numpy(a)
    assert int(m.data) != a.ctypes.data
    del a
    gc.collect()
    assert alive() is None  # nothing refers to it
    assert mat_bytes(m) == bytes(range(6))


@pytest.mark.parametrize("make", [
    lambda a: a[:, ::2],               # a strided slice
    lambda a: a[::-1],                 # negative strides
    lambda a: a.T,                     # transposed
    lambda a: np.asfortranarray(a),
    lambda a: np.broadcast_to(a[:1], a.shape),  # zero strides, read-only
    lambda a: a.reshape(4, 3, 1)[:, ::2],
])
def test_other_layouts_are_converted(make):
    a = np.arange(12, dtype=np.uint8).reshape(4, 3)
    view = make(a)
    m = pyzenv.from_numpy(view)
    shape = view.shape
    assert (m.rows, m.cols, channels(m)) == (shape[0], shape[1], shape[2] if len(shape) == 3 else 1)
    expected = np.ascontiguousarray(view).tobytes()
    assert mat_bytes(m) == expected
    a[...] = 99  # the Mat has storage of its own
    assert mat_bytes(m) == expected


@pytest.mark.parametrize("dtype", [np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64,
                                   np.intc, np.uintc, np.longlong, np.ulonglong])
def test_wider_integers_are_converted_modulo_256(dtype):
    info = np.iinfo(dtype)
    values = [v for v in (0, 1, 255, 256, 300, 65535, info.max, -1, -256, -300, info.min) if info.min <= v <= info.max]
    a = np.array([values], dtype=dtype)
    m = pyzenv.from_numpy(a)
    assert (m.rows, m.cols, channels(m)) == (1, len(values), 1)
    assert mat_bytes(m) == bytes(v % 256 for v in values)
    assert mat_bytes(m) == a.astype(np.uint8).tobytes()


def test_three_channel_int16_image():
    a = (np.arange(2 * 3 * 3, dtype=np.int16) * 37 - 100).reshape(2, 3, 3)
    m = pyzenv.from_numpy(a)
    assert (m.rows, m.cols, channels(m)) == (2, 3, 3)
    assert mat_bytes(m) == a.astype(np.uint8).tobytes()


def test_byte_swapped_array():
    a = np.array([[1, 258, -1]], dtype=">i2")
    assert mat_bytes(pyzenv.from_numpy(a)) == bytes([1, 2, 255])


@pytest.fixture
def default_threads():
    yield
    z.set_thread_num(-1)


def unaligned_int32(rows, cols):
    raw = np.zeros(rows * cols * 4 + 1, np.uint8)
    a = np.frombuffer(raw.data, dtype=np.int32, count=rows * cols, offset=1).reshape(rows, cols)
    a.flags.writeable = True
    return a


@pytest.mark.parametrize("make", [
    lambda r: r.astype(np.int16),                                   # contiguous rows in many stripes
    lambda r: r.astype(np.int64).reshape(-1, 400, 3)[:, ::2],       # three channels, strided columns
    lambda r: r.astype(np.uint32)[::-3, ::5],                       # negative row strides
    lambda r: r.astype(">u2").reshape(-1, 600, 2)[:, :, :1],        # other byte order, one channel of two
    lambda r: r.astype(np.int8).T,                                  # 8-bit, transposed
])
@pytest.mark.usefixtures("default_threads")
def test_conversions_over_many_rows_match_astype_on_any_thread_count(make):
    rng = np.random.default_rng(5)
    a = make(rng.integers(-70000, 70000, size=(2400, 1200)))
    want = a.astype(np.uint8).tobytes()
    z.set_thread_num(1)
    one = mat_bytes(pyzenv.from_numpy(a))
    z.set_thread_num(-1)
    assert one == want
    assert mat_bytes(pyzenv.from_numpy(a)) == want


def test_unaligned_elements_are_converted():
    a = unaligned_int32(3, 5)
    a[...] = np.arange(15).reshape(3, 5) * 1000 - 7000
    assert not a.flags.aligned
    assert mat_bytes(pyzenv.from_numpy(a)) == a.astype(np.uint8).tobytes()


@pytest.mark.parametrize("shape", [(0, 5), (5, 0), (0, 0), (0, 4, 3), (3, 0, 1)])
@pytest.mark.parametrize("dtype", [np.uint8, np.int32])
def test_zero_extent_gives_an_empty_mat(shape, dtype):
    m = pyzenv.from_numpy(np.zeros(shape, dtype))
    assert (m.dims, m.rows, m.cols, m.data, m.u) == (0, 0, 0, None, None)


def test_ndarray_subclass_is_accepted():
    class Image(np.ndarray):
        pass

    a = np.arange(6, dtype=np.uint8).reshape(2, 3).view(Image)
    assert int(pyzenv.from_numpy(a).data) == a.ctypes.data


def test_entry_takes_exactly_one_argument():
    with pytest.raises(TypeError, match="takes exactly one argument"):
        z.from_numpy()


def test_numpy_is_imported_again_on_every_call():
    code = r"""
import sys, types
import numpy as np, pyzenv
a = np.zeros((2, 2), np.uint8)
assert pyzenv.from_numpy(a).rows == 2
real = sys.modules["numpy._core._multiarray_umath"]
sys.modules["numpy._core._multiarray_umath"] = types.ModuleType("stand_in")
try:
    pyzenv.from_numpy(a)
except ImportError as e:
    print("raised", type(e).__name__, e)
sys.modules["numpy._core._multiarray_umath"] = real
print("again", pyzenv.from_numpy(a).cols)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == ["raised ImportError numpy._core.multiarray failed to import", "again 2"]
    assert "AttributeError" in err and "_ARRAY_API" in err


def test_exported_function_for_native_callers():
    # from_numpy(PyObject *) called as a native caller would, through ctypes
    code = r"""
import ctypes
import numpy as np, pyzenv, _pyzenv
lib = ctypes.PyDLL(_pyzenv.__file__)
fn = getattr(lib, "_Z10from_numpyP7_object")
fn.restype, fn.argtypes = ctypes.c_void_p, [ctypes.py_object]
a = np.arange(6, dtype=np.uint8).reshape(2, 3)
p = fn(a)
print("mat", bool(p))
for bad in ([1], np.zeros(3, np.uint8)):
    try:
        fn(bad)
    except Exception as e:
        print(type(e).__name__, e)
fn.argtypes = [ctypes.c_void_p]
try:
    fn(None)
except Exception as e:
    print(type(e).__name__, e)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == [
        "mat True",
        "TypeError Expected a numpy.ndarray",
        "ValueError Only support array to be 2 dims or 3 dims. Current dims = 1",
        "TypeError Expected a numpy.ndarray",
    ]
