"""Mat construction (the 23 forms of new_Mat in dispatch order), headers over
outside memory, and raw byte access: Mat_ptr, Mat_from_chars, Mat_to_chars."""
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

U8C3 = z.ZN_8UC3


def bytes_of(m):
    n = z.Mat_total(m) * z.Mat_elem_size(m)
    return ctypes.string_at(int(z.Mat_data_get(m)), n)


@pytest.fixture
def src():
    a = np.arange(20, dtype=np.uint8).reshape(4, 5)
    return a, pyzenv.from_numpy(a)


# Each probe: arguments (made from the fixture matrix m), then the expected
# rows, columns, type and first byte (None: not checked).
PROBES = [
    ("empty", lambda m: (), (0, 0, 0, None)),
    ("ints", lambda m: (3, 4, U8C3), (3, 4, U8C3, None)),
    ("depth and channels", lambda m: (3, 4, z.DepthTypes_kDepth_U8, 3), (3, 4, U8C3, None)),
    ("ints and a scalar", lambda m: (3, 4, U8C3, pyzenv.ZnScalar(7, 8, 9)), (3, 4, U8C3, 7)),
    ("ints and None", lambda m: (3, 4, z.ZN_8UC1, None), (3, 4, z.ZN_8UC1, None)),
    ("depth, channels, scalar", lambda m: (2, 2, 0, 3, pyzenv.ZnScalar(300)), (2, 2, U8C3, 255)),
    ("depth, channels, None", lambda m: (2, 2, 0, 3, None), (2, 2, U8C3, None)),
    ("depth, channels, data, step", lambda m: (2, 2, 0, 1, z.Mat_ptr(m, 1), 5), (2, 2, 0, 5)),
    ("size", lambda m: (pyzenv.ZnSize(4, 3), 0), (3, 4, 0, None)),
    ("size and scalar", lambda m: (pyzenv.ZnSize(4, 3), 0, pyzenv.ZnScalar(6)), (3, 4, 0, 6)),
    ("size and None", lambda m: (pyzenv.ZnSize(4, 3), 0, None), (3, 4, 0, None)),
    ("size, data, step", lambda m: (pyzenv.ZnSize(2, 2), 0, z.Mat_ptr(m, 2), 5), (2, 2, 0, 10)),
    ("vector", lambda m: (_zntest.int_vector([2, 3]), 0), (2, 3, 0, None)),
    ("vector and scalar", lambda m: (_zntest.int_vector([2, 3]), 0, pyzenv.ZnScalar(4)), (2, 3, 0, 4)),
    ("vector and data", lambda m: (_zntest.int_vector([2, 5]), 0, z.Mat_ptr(m, 1)), (2, 5, 0, 5)),
    ("copy", lambda m: (m,), (4, 5, 0, 0)),
    ("rows of a view", lambda m: (m, pyzenv.Range(1, 3)), (2, 5, 0, 5)),
    ("rows and columns", lambda m: (m, pyzenv.Range(1, 3), pyzenv.Range(2, 4)), (2, 2, 0, 7)),
    ("rectangle", lambda m: (m, pyzenv.ZnRect(1, 2, 3, 2)), (2, 3, 0, 11)),
    ("ints and data", lambda m: (2, 5, 0, z.Mat_ptr(m, 2)), (2, 5, 0, 10)),
    ("ints, data, step", lambda m: (2, 2, 0, z.Mat_ptr(m, 2), 5), (2, 2, 0, 10)),
]


@pytest.mark.parametrize("name,make,expected", PROBES, ids=[p[0] for p in PROBES])
def test_new_mat_forms(src, name, make, expected):
    _, m = src
    h = z.new_Mat(*make(m))
    rows, cols, typ, first = expected
    assert (z.Mat_rows_get(h), z.Mat_cols_get(h), z.Mat_type(h)) == (rows, cols, typ)
    if first is not None:
        assert bytes_of(h)[0] == first


def test_range_vector_view(src):
    _, m = src
    v = pyzenv.ZnRangeVec()
    v.append(pyzenv.Range(1, 2))
    v.append(pyzenv.Range.all())
    h = pyzenv.Mat(m, v)
    assert (h.rows, h.cols, bytes_of(h)) == (1, 5, bytes(range(5, 10)))


def test_copy_form_keeps_the_argument(src):
    _, m = src
    c = pyzenv.Mat(m)
    assert m.thisown and c.thisown and int(c.data) == int(m.data)


def test_headers_over_data_share_the_bytes(src):
    a, m = src
    h = z.new_Mat(2, 2, 0, z.Mat_ptr(m, 1), 5)
    z.Mat_set_to(h, 99)
    assert (a[1:3, :2] == 99).all() and a[1:3, 2:].max() < 99 and a[0].max() < 99


@pytest.mark.parametrize("args", [
    lambda m: ([3, 4], 0),
    lambda m: (3, 2 ** 31, 0),
    lambda m: (3, 4, 0, None, -1),
    lambda m: (None,),
    lambda m: (m, None),
    lambda m: (1, 2, 3, 4, 5, 6, 7),
])
def test_new_mat_no_match(src, args):
    with pytest.raises(TypeError) as err:
        z.new_Mat(*args(src[1]))
    text = str(err.value)
    assert "Wrong number or type of arguments for overloaded function 'new_Mat'." in text
    assert text.endswith("    zenv::Mat::Mat(zenv::Mat &&)\n")


def test_new_mat_too_many_arguments():
    with pytest.raises(TypeError) as err:
        z.new_Mat(1, 2, 3, 4, 5, 6, 7)
    assert str(err.value).startswith("new_Mat expected at most 6 arguments, got 7\nAdditional information:\n")


@pytest.mark.parametrize("args,error", [
    (lambda m: (5, 5, 0, z.Mat_ptr(m, 1)), "reaches fewer bytes"),  # 25 bytes from 15
    (lambda m: (2, 2, 0, z.Mat_ptr(m, 3), 10), "reaches fewer bytes"),
    (lambda m: (-1, 2, 0), "negative extent"),
    (lambda m: (2, 2, 9, 1), "depth"),
    (lambda m: (2, 3, 0, z.Mat_ptr(m, 0), 2), "step"),
    (lambda m: (_zntest.int_vector([2, 2]), 0, z.Mat_ptr(m, 0), z.MatStep_buf_get(pyzenv.MatStep(1))), "step"),
    # a stride buffer holds two strides
    (lambda m: (_zntest.int_vector([2, 2, 2, 2]), 0, z.Mat_ptr(m, 0), z.MatStep_buf_get(pyzenv.MatStep(1))),
     "holds fewer strides than the dimensions need"),
    # objects of a class reach none of their bytes, with a proxy class or
    # without one (an allocator handle: one byte, freed by its deleter)
    (lambda m: (1, 1, 0, z.new_Point2f()), "reaches fewer bytes than the elements"),
    (lambda m: (1, 1, 0, z.ZnKeyPointVec_get_allocator(z.new_ZnKeyPointVec())), "reaches fewer bytes than the elements"),
    (lambda m: (41, 3, z.ZN_32FC1, z.ZnKeyPointVec_get_allocator(z.new_ZnKeyPointVec()), 0),
     "reaches fewer bytes than the elements"),
])
def test_new_mat_refuses(src, args, error):
    with pytest.raises(ValueError, match=error):
        z.new_Mat(*args(src[1]))


# Objects of classes that have no proxy class, as entries hand them out: a
# header's elements over them would overwrite a virtual table, a tree of
# strings or an exception's record.
CLASS_OBJECTS = [
    "z.Mat_get_std_allocator()",
    "z.Mat_get_default_allocator()",
    "(lambda m: (z.Mat_allocator_set(m, z.Mat_get_std_allocator()), z.Mat_allocator_get(m))[1])(z.new_Mat(2, 2, 0))",
    "z.KeyPoint_ext_info_get(z.new_KeyPoint())",
    "z.Label_ext_info_get(z.new_Label())",
    "z.LabelRegion_ext_info_get(z.new_LabelRegion())",
    "z.Exception_get_info(z.new_Exception(7, 'a message', 'func', 'file.cpp', 12))",
    "z.GeometryException_get_info(z.new_GeometryException(7, 'a message', 'func', 'file.cpp', 12))",
]
HEADER_FORMS = [
    "z.new_Mat(1, 8, 0, obj)",
    "z.new_Mat(1, 1, 0, obj)",
    "z.new_Mat(z.new_ZnSize(8, 1), 0, obj)",
    "z.new_Mat(2, 4, z.ZN_8U, 1, obj)",
]


@pytest.mark.parametrize("raw", [True, False], ids=["extension alone", "with proxies"])
def test_headers_over_objects_without_proxy_class_are_refused(raw):
    # in a fresh interpreter: the old module crashed on the write
    code = "import _pyzenv as z\n" + ("" if raw else "import pyzenv\n") + """
objs = [%s]
forms = [%s]
for o in objs:
    assert o is not None
    for f in forms:
        try:
            h = f(o)
        except ValueError as e:
            assert "reaches fewer bytes than the elements" in str(e), e
            continue
        z.Mat_set_to(h, z.new_ZnScalar(0))
        print("accepted")
m = z.new_Mat(4, 4, 0)
k = z.new_KeyPoint()
print("ok", z.Mat_rows_get(m))
""" % (", ".join(CLASS_OBJECTS), ", ".join("lambda obj: " + f for f in HEADER_FORMS))
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["ok", "4"]


def test_header_over_an_object_keeps_it_alive():
    code = """
import gc, ctypes, numpy as np, _pyzenv as z, pyzenv
a = np.arange(64, dtype=np.uint8).reshape(8, 8)
m = pyzenv.from_numpy(a)
h = z.new_Mat(2, 8, 0, z.Mat_ptr(m, 3))
del a, m
gc.collect()
big = [bytes(1000) for _ in range(1000)]
print(list(ctypes.string_at(int(z.Mat_data_get(h)), 16)))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.strip() == str(list(range(24, 40)))


def test_header_over_a_replaced_scratch_buffer_is_refused():
    p = z.alloc_singleton_buffer(64)
    assert z.Mat_rows_get(z.new_Mat(2, 2, 0, p)) == 2
    z.alloc_singleton_new_buffer(64)  # replaces the buffer: the old pointer reaches nothing
    with pytest.raises(ValueError):
        z.new_Mat(2, 2, 0, p)


# ---- ptr -----------------------------------------------------------------------

def test_ptr_forms():
    m = pyzenv.Mat(3, 4, U8C3)
    base = int(m.data)
    assert int(z.Mat_ptr(m)) == int(z.Mat_ptr(m, 0)) == base
    assert int(z.Mat_ptr(m, 2)) == base + 24
    assert int(z.Mat_ptr(m, 1, 2)) == base + 18
    idx = pyzenv.ZnVec2i(1, 2)
    assert int(z.Mat_ptr(m, idx(0))) == base + 18
    e = pyzenv.Mat()
    assert z.Mat_ptr(e) is None and z.Mat_ptr(e, 0) is None


@pytest.mark.parametrize("args,line,condition", [
    ((3,), 530, "y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0])"),
    ((-1,), 530, "y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0])"),
    ((1, 4), 561, "(unsigned)i1 < (unsigned)size.p[1]"),
    ((3, 0), 560, "(unsigned)i0 < (unsigned)size.p[0]"),
    ((0, 0, 0), 598, "dims >= 3"),
])
def test_ptr_checks(args, line, condition, capfd):
    m = pyzenv.Mat(3, 4, U8C3)
    with pytest.raises(RuntimeError) as err:
        z.Mat_ptr(m, *args)
    assert str(err.value) == "CHECK %s FAIL" % condition
    assert (err.value.file, err.value.line, err.value.func) == ("core/mat.inl", line, "zenv::Mat::ptr")
    assert "fatal[core/mat.inl(%d)]" % line in capfd.readouterr().err


def test_ptr_checks_of_other_headers(capfd):
    e = pyzenv.Mat()
    with pytest.raises(RuntimeError, match="dims >= 2"):
        z.Mat_ptr(e, 0, 0)
    nodata = pyzenv.Mat(3, 4, 0)
    nodata.data = None
    with pytest.raises(ValueError, match="^the header's fields do not fit its storage$"):
        z.Mat_ptr(nodata, 0, 0)
    three = z.new_Mat(_zntest.int_vector([2, 3, 4]), 0)
    with pytest.raises(RuntimeError) as err:
        z.Mat_ptr(three, 2, 0, 0)
    assert err.value.line == 600
    with pytest.raises(RuntimeError) as err:
        z.Mat_ptr(three, 0, 3, 0)
    assert err.value.line == 601
    with pytest.raises(RuntimeError) as err:
        z.Mat_ptr(three, 1, 2, 4)
    assert err.value.line == 602
    nodata3 = z.new_Mat(_zntest.int_vector([2, 3, 4]), 0)
    z.Mat_data_set(nodata3, None)
    with pytest.raises(ValueError, match="^the header's fields do not fit its storage$"):
        z.Mat_ptr(nodata3, 0, 0, 0)
    with pytest.raises(RuntimeError) as err:
        z.Mat_ptr(e, pyzenv.ZnVec3i(0, 0, 0)(0))
    assert (err.value.line, str(err.value)) == (644, "CHECK d >= 1 && p FAIL")
    with pytest.raises(RuntimeError) as err:
        z.Mat_ptr(three, pyzenv.ZnVec3i(1, 3, 0)(0))
    assert err.value.line == 647
    assert int(z.Mat_ptr(three, pyzenv.ZnVec3i(1, 2, 3)(0))) == int(z.Mat_data_get(three)) + 12 + 8 + 3
    capfd.readouterr()


@pytest.mark.parametrize("arg", [None, "short"])
def test_ptr_index_array_refusals(arg):
    three = z.new_Mat(_zntest.int_vector([2, 3, 4]), 0)
    idx = None if arg is None else pyzenv.ZnVec2i(1, 1)(0)  # two ints for three dimensions
    with pytest.raises(ValueError):
        z.Mat_ptr(three, idx)


@pytest.mark.parametrize("args", [(2 ** 31,), (1.0,), (1, 2, 3, 4)])
def test_ptr_no_match(args):
    with pytest.raises(TypeError, match="overloaded function 'Mat_ptr'"):
        z.Mat_ptr(pyzenv.Mat(3, 4, 0), *args)


# ---- from_chars, to_chars ---------------------------------------------------

def test_from_chars_copies_a_str():
    m = pyzenv.Mat()
    assert z.Mat_from_chars(m, "abcdef", 2, 3, z.DepthTypes_kDepth_U8, 1) is True
    assert bytes_of(m) == b"abcdef"
    assert z.Mat_from_chars(m, "\u00e9", 1, 2, 0, 1, False) is True  # kept by the record, not freed
    gc.collect()
    assert bytes_of(m) == b"\xc3\xa9"
    assert z.Mat_from_chars(m, "abc", 1, 3, 9, 1) is False


@pytest.mark.parametrize("args,error", [
    (("abc", 2, 3, 0, 1), ValueError),  # 6 bytes from a copy of 4
    ((None, 1, 1, 0, 1), None),  # the library refuses: False
    ((b"abc", 1, 3, 0, 1), TypeError),
    (("\ud800", 1, 1, 0, 1), TypeError),
    (("abc", 1, 3, 0, 1, 1), TypeError),
])
def test_from_chars_refusals(args, error):
    m = pyzenv.Mat()
    if error is None:
        assert z.Mat_from_chars(m, *args) is False
    else:
        with pytest.raises(error):
            z.Mat_from_chars(m, *args)


def test_to_chars():
    m = pyzenv.Mat(2, 3, 0, pyzenv.ZnScalar(7))
    z.Mat_to_chars(m, "123456", 6)  # into a copy, discarded
    with pytest.raises(ValueError):
        z.Mat_to_chars(m, "12", 6)  # more than the copy holds
    with pytest.raises(ValueError):
        z.Mat_to_chars(m, "1234567", 5)  # fewer than the elements
    with pytest.raises(OverflowError):
        z.Mat_to_chars(m, "x", -1)
    z.Mat_to_chars(pyzenv.Mat(), None, 0)
    with pytest.raises(TypeError, match="expected 3 arguments, got 2"):
        z.Mat_to_chars(m, "x")
