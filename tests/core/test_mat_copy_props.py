"""Mat copies, conversion and fills through the array adapters, the
properties and measures, and the companion classes MatSize, MatStep,
MatDataAutoLock and BufferPoolController."""
import ctypes
import gc

import numpy as np
import pytest

import _pyzenv as z
import pyzenv


def values(m, dtype):
    n = z.Mat_total(m) * z.Mat_channels(m)
    return np.frombuffer(ctypes.string_at(int(m.data), n * np.dtype(dtype).itemsize), dtype)


@pytest.fixture
def img():
    a = np.arange(12, dtype=np.uint8).reshape(3, 4)
    return a, pyzenv.from_numpy(a)


def test_clone_and_copy_to(img):
    a, m = img
    c = z.Mat_clone(m)
    assert int(c.data) != int(m.data) and values(c, np.uint8).tolist() == list(range(12))
    out = pyzenv.Mat()
    z.Mat_copy_to(m, pyzenv._OutputArray(out))
    assert values(out, np.uint8).tolist() == list(range(12))
    inout = pyzenv.Mat(3, 4, 0, pyzenv.ZnScalar(100))
    mask = pyzenv.from_numpy((a % 2).astype(np.uint8))
    z.Mat_copy_to(m, pyzenv._InputOutputArray(inout), mask)
    assert values(inout, np.uint8).tolist() == [x if x % 2 else 100 for x in range(12)]


@pytest.mark.parametrize("args", [lambda m: (m,), lambda m: (pyzenv._OutputArray(m), None), lambda m: ()])
def test_copy_to_no_match(img, args):
    with pytest.raises(TypeError, match="overloaded function 'Mat_copy_to'"):
        z.Mat_copy_to(img[1], *args(img[1]))


@pytest.mark.parametrize("rtype,alpha,beta,dtype,expected", [
    (z.ZN_32F, 1.0, 0.0, np.float32, [0, 1, 2, 3]),
    (z.ZN_32F, 2, None, np.float32, [0, 2, 4, 6]),
    (z.ZN_8S, -50.5, 0.0, np.int8, [0, -50, -101 + 0, -128]),
    (z.ZN_16U, 0.5, 0.25, np.uint16, [0, 1, 1, 2]),
    (z.ZN_64F, 1.0, -1.5, np.float64, [-1.5, -0.5, 0.5, 1.5]),
    (-1, 100.0, 0.0, np.uint8, [0, 100, 200, 255]),
])
def test_convert_to(img, rtype, alpha, beta, dtype, expected):
    _, m = img
    out = pyzenv.Mat()
    args = (alpha,) if beta is None else (alpha, beta)
    z.Mat_convert_to(m, pyzenv._OutputArray(out), rtype, *args)
    assert values(out, dtype)[:4].tolist() == expected


def test_assign_to(img):
    _, m = img
    n = pyzenv.Mat()
    z.Mat_assign_to(m, n)
    assert int(n.data) == int(m.data)
    z.Mat_assign_to(m, n, z.ZN_16S)
    assert z.Mat_type(n) == z.ZN_16SC1 and values(n, np.int16)[11] == 11


def test_set_to_forms(img):
    a, m = img
    r = z.Mat_set_to(m, 3)
    assert r is not m and not r.this.own() and int(r.data) == int(m.data)
    assert (a == 3).all()
    z.Mat_set_to(m, True)
    assert (a == 1).all()
    mask = pyzenv.from_numpy(np.eye(3, 4, dtype=np.uint8))
    z.Mat_set_to(m, 300.0, mask)
    assert a[1, 1] == 255 and a[1, 2] == 1
    c3 = pyzenv.Mat(2, 2, z.ZN_16SC3)
    z.Mat_set_to(c3, pyzenv.ZnScalar(-40000, 2.5, 3.5))
    assert values(c3, np.int16)[:3].tolist() == [-32768, 2, 4]
    z.Mat_set_to(c3, pyzenv._InputArray(7.0))
    assert values(c3, np.int16).tolist() == [7] * 12
    del m
    gc.collect()
    assert r.rows == 3  # the result keeps its matrix alive


@pytest.mark.parametrize("args", [(0.0, "region"), (pyzenv.ZnVec4d(1, 2, 3, 4),), (3, None), ()])
def test_set_to_no_match(img, args):
    args = tuple(pyzenv.Rect2i() if x == "region" else x for x in args)
    with pytest.raises(TypeError, match="overloaded function 'Mat_set_to'"):
        z.Mat_set_to(img[1], *args)


def test_cross_and_dot():
    a = pyzenv.Mat(1, 3, z.ZN_64FC1)
    b = pyzenv.Mat(1, 3, z.ZN_64FC1)
    ctypes.memmove(int(a.data), np.array([1.0, 0, 0]).tobytes(), 24)
    ctypes.memmove(int(b.data), np.array([0, 1.0, 2]).tobytes(), 24)
    assert values(z.Mat_cross(a, b), np.float64).tolist() == [0, -2, 1]
    assert z.Mat_dot(b, b) == 5.0
    with pytest.raises(ValueError, match="invalid null reference in method 'Mat_dot', argument 2"):
        z.Mat_dot(a, None)
    with pytest.raises(TypeError):
        z.Mat_cross(a)
    with pytest.raises(ValueError):
        z.Mat_cross(a, pyzenv.Mat(1, 4, z.ZN_64FC1))


# ---- properties -------------------------------------------------------------------

@pytest.mark.parametrize("typ,depth,cn,esz1", [
    (z.ZN_8UC3, 0, 3, 1), (z.ZN_64FC2, 6, 2, 8), (z.ZN_16FC1, 7, 1, 2), (z.ZN_32SC4, 4, 4, 4),
])
def test_type_queries(typ, depth, cn, esz1):
    m = pyzenv.Mat(2, 3, typ)
    assert (z.Mat_type(m), z.Mat_depth(m), z.Mat_depth_type(m), z.Mat_channels(m)) == (typ, depth, depth, cn)
    assert z.Mat_elem_size1(m) == z.Mat_elem_size_1(m) == esz1
    assert z.Mat_elem_size(m) == esz1 * cn and z.Mat_data_byte_size(m) == 6 * esz1 * cn
    assert (z.Mat_width(m), z.Mat_height(m), z.Mat_is_continuous(m), z.Mat_is_submatrix(m)) == (3, 2, True, False)


def test_flag_word_queries():
    m = pyzenv.Mat()
    m.flags = z.Mat_kMagicVal + z.Mat_kContinuousFlag + z.Mat_kSubMatrixFlag + 16
    assert (z.Mat_type(m), z.Mat_depth(m), z.Mat_channels(m), z.Mat_is_submatrix(m)) == (16, 0, 3, True)
    m.flags = z.Mat_kMagicVal | 0xFF8
    assert z.Mat_channels(m) == 512


def test_elem_size_check_of_an_empty_header(capfd):
    for entry in ("Mat_elem_size", "Mat_data_byte_size"):
        with pytest.raises(RuntimeError) as err:
            getattr(z, entry)(pyzenv.Mat())
        assert str(err.value) == "CHECK res != 0 FAIL" and err.value.line == 495
    capfd.readouterr()
    m = pyzenv.Mat(2, 2, 0)
    m.rows, m.cols = 65536, 65536  # beyond the header's storage
    with pytest.raises(ValueError, match="^the header's fields do not fit its storage$"):
        z.Mat_data_byte_size(m)


def test_measures():
    m = pyzenv.Mat(4, 5, z.ZN_16UC2)
    assert (z.Mat_total(m), z.Mat_total(m, 1), z.Mat_total(m, 0, 1)) == (20, 5, 4)
    assert (z.Mat_step1(m), z.Mat_step1(m, 1)) == (10, 2)
    assert z.Mat_empty(m) is False and z.Mat_empty(pyzenv.Mat()) is True
    row = z.Mat_row(m, 0)
    assert (z.Mat_check_vector(row, 2), z.Mat_check_vector(row, 2, z.ZN_16U), z.Mat_check_vector(row, 2, 5)) == (5, 5, -1)
    assert z.Mat_check_vector(z.Mat_col(m, 0), 2, -1, True) == -1
    assert z.Mat_check_vector(z.Mat_col(m, 0), 2, -1, False) == 4
    with pytest.raises(TypeError):
        z.Mat_check_vector(m, 2, -1, 1)
    with pytest.raises(ValueError):
        z.Mat_step1(m, 2)
    big = pyzenv.Mat(65536, 32769, 0)
    assert z.Mat_total(big) == 65536 * 32769


# ---- companion classes ------------------------------------------------------

def test_mat_size():
    m = pyzenv.Mat(3, 4, 0)
    s = m.size
    assert z.MatSize_dims(s) == 2 and (s().width, s().height) == (4, 3)
    assert s == pyzenv.Mat(3, 4, z.ZN_8UC3).size and s != pyzenv.Mat(4, 3, 0).size
    assert z.MatSize___eq__(s, None) is NotImplemented and z.MatSize___eq__(s, 5) is NotImplemented
    three = pyzenv.Mat(2, 2, 0)
    z.Mat_create(three, 3, pyzenv.ZnVec3i(2, 3, 4)(0), 0)
    with pytest.raises(RuntimeError) as err:
        three.size()
    assert (str(err.value), err.value.line) == ("CHECK dims() <= 2 FAIL", 947)
    for bad in (pyzenv.MatSize(), pyzenv.MatSize(None), pyzenv.MatSize(pyzenv.ZnVec2i(1, 2)(0))):
        with pytest.raises(ValueError):
            z.MatSize_dims(bad)
        with pytest.raises(ValueError):
            bad()
    with pytest.raises(TypeError):
        pyzenv.MatSize(5)


def test_mat_step():
    assert z.MatStep_buf_get(pyzenv.MatStep()) is not None
    st = pyzenv.MatStep(24)
    buf = ctypes.cast(int(z.MatStep_buf_get(st)), ctypes.POINTER(ctypes.c_uint64))
    assert (buf[0], buf[1]) == (24, 0)
    m = pyzenv.Mat(3, 4, z.ZN_8UC3)
    z.MatStep_buf_set(st, z.MatStep_buf_get(m.step))
    assert (buf[0], buf[1]) == (12, 3)
    with pytest.raises(ValueError, match="invalid null reference in variable 'buf' of type 'size_t \\[2\\]'"):
        z.MatStep_buf_set(st, None)
    for bad in ((-1,), (None,), (1, 2)):
        with pytest.raises(TypeError):
            pyzenv.MatStep(*bad)


def test_mat_data_auto_lock():
    a, b = pyzenv.Mat(2, 2, 0), pyzenv.Mat(2, 2, 0)
    count = ctypes.c_int.from_address(int(a.u) + 20)  # lock_count
    lock = pyzenv.MatDataAutoLock(a.u, b.u)
    assert count.value == 1
    assert sorted([int(lock.u1), int(lock.u2)]) == sorted([int(a.u), int(b.u)])
    del lock
    gc.collect()
    assert count.value == 0
    lone = pyzenv.MatDataAutoLock(None)
    lone.u1 = None
    assert lone.u1 is None
    pyzenv.MatDataAutoLock(None, None)
    with pytest.raises(TypeError):
        pyzenv.MatDataAutoLock()


def test_lock_keeps_its_record():
    code = """
import gc, ctypes, _pyzenv as z, pyzenv
m = pyzenv.Mat(64, 64, 0, pyzenv.ZnScalar(5))
lock = pyzenv.MatDataAutoLock(m.u)
lock.u1 = None  # the holder lets go of what it locked, whatever its fields say
del m
gc.collect()
del lock
gc.collect()
print("ok")
"""
    from tests.helpers import run_python
    rc, out, err = run_python(code)
    assert rc == 0 and out.strip() == "ok", err


def test_buffer_pool_controller_entries():
    assert not hasattr(z, "new_BufferPoolController") and not hasattr(z, "delete_BufferPoolController")
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::BufferPoolController const \\*'"):
        z.BufferPoolController_get_reserved_size(5)
