"""Typed element access: the 28 accessors Mat_at_vec1c ... Mat_at_vec4d, their
dispatch, the element addresses of the five index forms, the checks of the
inline Mat::at, and the element proxies they return."""
import ctypes
import struct
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, run_python

sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

# Suffix letter: channel depth code, bytes per channel, struct format.
CHANNEL = {"c": (1, 1, "b"), "b": (0, 1, "B"), "s": (3, 2, "h"), "w": (2, 2, "H"),
           "i": (4, 4, "i"), "f": (5, 4, "f"), "d": (6, 8, "d")}
# The 28 accessors in the order of the method table.
SUFFIXES = ["%d%s" % (n, t) for t in "cbswifd" for n in (1, 2, 3, 4)]


def mat_type(suffix):
    return CHANNEL[suffix[1]][0] + (int(suffix[0]) - 1) * 8


def accessor(suffix):
    return getattr(z, "Mat_at_vec" + suffix)


def address(proxy):
    return int(proxy.this)


def no_match_text(suffix):
    name = "Vec" + suffix
    forms = ["(int)", "()", "(int) const", "() const", "(int,int)", "(int,int) const", "(int,int,int)",
             "(int,int,int) const", "(int const *)", "(int const *) const", "(zenv::Point)", "(zenv::Point) const"]
    return ("Wrong number or type of arguments for overloaded function 'Mat_at_vec%s'.\n"
            "  Possible C/C++ prototypes are:\n" % suffix +
            "".join("    zenv::Mat::at< zenv::%s >%s\n" % (name, f) for f in forms))


def test_entries_stand_in_method_table_order():
    names = [k for k in vars(z) if k.startswith("Mat_at_vec")]
    assert names == ["Mat_at_vec" + s for s in SUFFIXES]
    assert [k for k in vars(pyzenv.Mat) if k.startswith("at_vec")] == ["at_vec" + s for s in SUFFIXES]


class OnlyIndex:
    def __index__(self):
        return 1


class SubMat(pyzenv.Mat):
    pass


# Calls that no candidate takes: the failed-overload text, nothing else.
NO_MATCH = [
    ("no argument", lambda m: ()),
    ("float index", lambda m: (m, 1.0)),
    ("float column", lambda m: (m, 0, 1.5)),
    ("index beyond 32 bits", lambda m: (m, 2 ** 31)),
    ("__index__ only", lambda m: (m, OnlyIndex())),
    ("float point", lambda m: (m, pyzenv.ZnPoint2f(1, 1))),
    ("geometry point", lambda m: (m, pyzenv.Point2i(1, 1))),
    ("tuple", lambda m: (m, (1, 1))),
    ("None as column", lambda m: (m, 0, None)),
    ("None as third index", lambda m: (m, 0, 0, None)),
    ("proxy of another class", lambda m: (pyzenv.ZnVec1b(1), 0)),
    ("point as matrix", lambda m: (pyzenv.ZnPoint(0, 0), 0, 0)),
]


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_dispatch(suffix):
    at = accessor(suffix)
    n = int(suffix[0])
    m = pyzenv.Mat(3, 4, mat_type(suffix))
    data = int(m.data)
    esz = n * CHANNEL[suffix[1]][1]
    text = no_match_text(suffix)
    for label, args in NO_MATCH:
        with pytest.raises(TypeError) as err:
            at(*args(m))
        assert str(err.value) == text, label
    with pytest.raises(TypeError) as err:
        at(m, 0, 0, 0, 0)
    assert str(err.value) == ("Mat_at_vec%s expected at most 4 arguments, got 5\nAdditional information:\n" % suffix
                              + text)
    assert address(at(m)) == address(at(m, 0)) == data
    assert address(at(m, True)) == data + esz
    assert address(at(m, False)) == data
    assert address(at(m, 2, 3)) == data + 2 * 4 * esz + 3 * esz
    assert address(at(m, pyzenv.ZnPoint(3, 2))) == data + 2 * 4 * esz + 3 * esz
    assert address(at(m, pyzenv.ZnVec2i(1, 2)(0))) == data + 6 * esz
    sub = SubMat(3, 4, mat_type(suffix))
    assert address(at(sub, 1)) == int(sub.data) + esz
    assert address(at(m, 11)) == data + 11 * esz
    # A proxy of the accessor's class, a new one per call, that owns nothing.
    p, q = at(m, 1, 1), at(m, 1, 1)
    assert type(p) is getattr(pyzenv, "ZnVec" + suffix) and p is not q and not p.thisown
    # None as the index array of a matrix whose element size matches.
    with pytest.raises(ValueError) as err:
        at(m, None)
    assert str(err.value) == ("invalid null reference in method 'Mat_at_vec%s', argument 2 of type 'int const *'"
                              % suffix)
    # None as the matrix, in every calling form.
    for args in [(None,), (None, 0), (None, 0, 0), (None, 0, 0, 0), (None, None), (None, pyzenv.ZnPoint(0, 0)),
                 (None, pyzenv.ZnVec2i(0, 0)(0))]:
        with pytest.raises(TypeError) as err:
            at(*args)
        assert str(err.value) == "in method 'Mat_at_vec%s', argument 1 of type 'zenv::Mat *'" % suffix


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_channels_read_and_write_the_element(suffix):
    at = accessor(suffix)
    n = int(suffix[0])
    _, size, fmt = CHANNEL[suffix[1]]
    m = pyzenv.Mat(2, 3, mat_type(suffix), pyzenv.ZnScalar(0))
    p = at(m, 1, 2)
    for k in range(n):
        p[k] = 10 + k
    # The bytes of element 5 in the matrix, and the other forms.
    raw = struct.unpack("<%d%s" % (n, fmt), ctypes.string_at(int(m.data) + 5 * n * size, n * size))
    assert list(raw) == [10 + k for k in range(n)]
    for q in (at(m, 5), at(m, pyzenv.ZnPoint(2, 1)), at(m, pyzenv.ZnVec2i(1, 2)(0))):
        got = [ord(v) if suffix[1] == "c" else v for v in (q[k] for k in range(n))]
        assert got == [10 + k for k in range(n)]


def test_writes_reach_the_matrix_and_its_views():
    a = np.zeros((4, 5, 3), np.uint8)
    m = pyzenv.from_numpy(a)
    view = z.Mat_roi(m, 1, 1, 3, 2)
    p = z.Mat_at_vec3b(view, 1, 2)
    p[0], p[2] = 7, 200
    assert list(a[2, 3]) == [7, 0, 200]
    assert z.Mat_at_vec3b(m, 2, 3)[2] == 200
    z.Mat_at_vec1b(m, 0, 4)[0] = 9  # byte 4 of row 0: channel 1 of pixel 1
    assert a[0, 1, 1] == 9
    del p
    assert list(a[2, 3]) == [7, 0, 200]


def make_3d(dims, mtype):
    return z.new_Mat(_zntest.int_vector(dims), mtype)


def region(rows, cols, mtype, x, y, w, h):
    return z.Mat_roi(pyzenv.Mat(rows, cols, mtype), x, y, w, h)


# (matrix, accessor, arguments, byte offset from data, in units of the row
# step and of single bytes).
ADDRESSES = [
    ("continuous, linear", lambda: pyzenv.Mat(3, 4, z.ZN_32FC3), "3f", (5,), (0, 60)),
    ("3x4 region, linear", lambda: region(10, 10, z.ZN_32FC3, 2, 3, 4, 3), "3f", (5,), (1, 12)),
    ("3x4 region, row and column", lambda: region(10, 10, z.ZN_32FC3, 2, 3, 4, 3), "3f", (2, 3), (2, 36)),
    ("one-row region, linear", lambda: z.Mat_row(pyzenv.Mat(10, 12, z.ZN_32FC3), 4), "3f", (5,), (0, 60)),
    ("one-column region, linear", lambda: z.Mat_col(pyzenv.Mat(10, 10, z.ZN_32FC3), 3), "3f", (2,), (2, 0)),
    ("Vec1b over 8UC3", lambda: pyzenv.Mat(3, 4, z.ZN_8UC3), "1b", (1, 11), (1, 11)),
    ("Vec1f over 32SC1", lambda: pyzenv.Mat(3, 4, z.ZN_32SC1), "1f", (2, 1), (2, 4)),
    ("Vec1d over 32FC2, linear", lambda: pyzenv.Mat(3, 4, z.ZN_32FC2), "1d", (7,), (0, 56)),
    ("Vec2i over 32SC4", lambda: pyzenv.Mat(3, 10, z.ZN_32SC4), "2i", (1, 19), (1, 152)),
    ("3-D by three indices", lambda: make_3d([2, 3, 4], z.ZN_8UC1), "1b", (1, 2, 3), (0, 12 + 8 + 3)),
    ("3-D by index array", lambda: make_3d([2, 3, 4], z.ZN_8UC1), "1b", "array", (0, 12 + 8 + 3)),
    ("point", lambda: pyzenv.Mat(3, 4, z.ZN_16SC2), "2s", pyzenv.ZnPoint(3, 2), (2, 12)),
]


@pytest.mark.parametrize("make,suffix,args,offset", [a[1:] for a in ADDRESSES], ids=[a[0] for a in ADDRESSES])
def test_element_addresses(make, suffix, args, offset):
    m = make()
    if args == "array":
        v = pyzenv.ZnVec3i(1, 2, 3)
        args = (v(0),)
    elif not isinstance(args, tuple):
        args = (args,)
    p = accessor(suffix)(m, *args)
    row_step = z.Mat_step1(m, 0) * z.Mat_elem_size1(m)
    assert address(p) == int(z.Mat_data_get(m)) + offset[0] * row_step + offset[1]


def test_vec1f_reads_the_bits_of_an_int_matrix():
    m = pyzenv.Mat(1, 2, z.ZN_32SC1)
    bits = struct.unpack("<i", struct.pack("<f", 1.5))[0]
    z.Mat_at_vec1i(m, 0, 1)[0] = bits
    assert z.Mat_at_vec1f(m, 0, 1)[0] == 1.5
    assert z.Mat_at_vec1f(m, 1)[0] == 1.5


U8 = lambda: pyzenv.Mat(3, 4, z.ZN_8UC1)  # noqa: E731
EMPTY = lambda: pyzenv.Mat()  # noqa: E731
THREE = lambda: make_3d([2, 3, 4], z.ZN_8UC1)  # noqa: E731
AT_ROW = "(unsigned)(i1 * DataType<_Tp>::channels) < (unsigned)(size.p[1] * channels())"
AT_PT = "(unsigned)(pt.x * DataType<_Tp>::channels) < (unsigned)(size.p[1] * channels())"
AT_DEPTH = "ZN_ELEM_SIZE1(traits::Depth<_Tp>::value) == elem_size1()"
AT_LINEAR = "(unsigned)i0 < (unsigned)(size.p[0] * size.p[1])"
P = pyzenv.ZnPoint

# Every check line of Mat::at that a call can reach, each with a failing case,
# and the checks of elem_size and ptr on the way: (matrix, accessor,
# arguments, line, condition, function).
CHECKS = [
    (THREE, "1b", (0, 0), 698, "dims <= 2", "at"),
    (EMPTY, "1b", (0, 0), 699, "data", "at"),
    (U8, "1b", (3, 0), 700, "(unsigned)i0 < (unsigned)size.p[0]", "at"),
    (U8, "1b", (-1, 0), 700, "(unsigned)i0 < (unsigned)size.p[0]", "at"),
    (U8, "1b", (0, 4), 701, AT_ROW, "at"),
    (U8, "1b", (0, -1), 701, AT_ROW, "at"),
    (U8, "3b", (0, 2), 701, AT_ROW, "at"),
    (lambda: pyzenv.Mat(3, 10, z.ZN_32SC4), "2i", (0, 20), 701, AT_ROW, "at"),
    (lambda: pyzenv.Mat(2, 8, z.ZN_8UC1), "4b", (0, 2 ** 30 + 1), 701, AT_ROW, "at"),
    (U8, "1s", (0, 0), 702, AT_DEPTH, "at"),
    (lambda: pyzenv.Mat(3, 4, z.ZN_32FC2), "1d", (0, 0), 702, AT_DEPTH, "at"),
    (THREE, "1b", (P(0, 0),), 720, "dims <= 2", "at"),
    (EMPTY, "1b", (P(0, 0),), 721, "data", "at"),
    (U8, "1b", (P(0, 3),), 722, "(unsigned)pt.y < (unsigned)size.p[0]", "at"),
    (U8, "1b", (P(4, 0),), 723, AT_PT, "at"),
    (U8, "1b", (P(-1, 0),), 723, AT_PT, "at"),
    (U8, "1w", (P(0, 0),), 724, AT_DEPTH, "at"),
    (THREE, "1b", (0,), 742, "dims <= 2", "at"),
    (EMPTY, "1b", (), 743, "data", "at"),
    (U8, "1b", (12,), 744, AT_LINEAR, "at"),
    (U8, "1b", (-1,), 744, AT_LINEAR, "at"),
    (U8, "1b", (-2 ** 31,), 744, AT_LINEAR, "at"),
    (lambda: pyzenv.Mat(3, 4, z.ZN_8UC3), "1b", (0,), 745, "elem_size() == sizeof(_Tp)", "at"),
    (EMPTY, "1b", (0, 0, 0), 495, "res != 0", "elem_size"),
    (EMPTY, "1b", "array", 495, "res != 0", "elem_size"),
    (THREE, "1s", (0, 0, 0), 772, "elem_size() == sizeof(_Tp)", "at"),
    (THREE, "1s", "array", 786, "elem_size() == sizeof(_Tp)", "at"),
    (U8, "1b", (0, 0, 0), 598, "dims >= 3", "ptr"),
    (THREE, "1b", (1, 3, 0), 601, "(unsigned)i1 < (unsigned)size.p[1]", "ptr"),
    (U8, "1b", "array", 647, "(unsigned)idx[i] < (unsigned)size.p[i]", "ptr"),
]


@pytest.mark.parametrize("make,suffix,args,line,condition,func", CHECKS,
                         ids=["%d-%s-%s" % (c[3], c[1], c[2] if isinstance(c[2], str) else len(c[2]))
                              for c in CHECKS])
def test_checks(make, suffix, args, line, condition, func, capfd):
    m = make()
    if args == "array":
        v = pyzenv.ZnVec3i(9, 9, 9)
        args = (v(0),)
    capfd.readouterr()
    with pytest.raises(RuntimeError) as err:
        accessor(suffix)(m, *args)
    assert str(err.value) == "CHECK %s FAIL" % condition
    assert (err.value.file, err.value.line, err.value.func) == ("core/mat.inl", line, "zenv::Mat::" + func)
    assert capfd.readouterr().err == "fatal[core/mat.inl(%d)]: CHECK %s FAIL.\n" % (line, condition)


def test_index_arrays_shorter_than_the_dimensions():
    three = make_3d([2, 3, 4], z.ZN_8UC1)
    with pytest.raises(ValueError, match="argument 2 of type 'int const \\*' holds fewer indices than the dimensions"):
        z.Mat_at_vec1b(three, pyzenv.ZnVec2i(0, 0)(0))
    with pytest.raises(ValueError, match="holds fewer indices"):
        z.Mat_at_vec1b(three, pyzenv.ZnVec3i(0, 0, 0)(1))
    m = pyzenv.Mat(3, 4, 0)
    assert address(z.Mat_at_vec1b(m, pyzenv.ZnVec3i(0, 2, 1)(1))) == int(m.data) + 2 * 4 + 1


# Run in a separate interpreter: proxies of a 64 MiB matrix after the matrix
# let its storage go, elements that would reach past the storage, None.
LIFETIME = """
import gc, _pyzenv as z, pyzenv
m = pyzenv.Mat(4096, 4096, z.ZN_32FC1, pyzenv.ZnScalar(1.5))  # 64 MiB
p = z.Mat_at_vec1f(m, 4095, 4095)
q = z.Mat_at_vec4f(m, 17, 3)
{action}
gc.collect()
junk = [bytearray(1 << 20) for _ in range(200)]
p[0] = 2.5
c = p(0)  # the channel pointer keeps the proxy, and so the bytes
del p
gc.collect()
import ctypes, struct
print(struct.unpack("f", ctypes.string_at(int(c), 4))[0], q[3])
"""


@pytest.mark.parametrize("action", [
    "z.delete_Mat(m)", "del m", "z.Mat_release(m)", "z.Mat_create(m, 10, 10, 0)",
    "z.Mat_assign_to(pyzenv.Mat(2, 2, 0), m)", "z.Mat_push_back(m, m)",
])
def test_proxies_outlive_the_storage(action):
    rc, out, err = run_python(LIFETIME.format(action=action))
    assert rc == 0, err
    assert out.split() == ["2.5", "1.5"]


def test_deleted_matrix_is_refused_and_freed_with_its_last_proxy():
    rc, out, err = run_python("""
import gc, weakref, _pyzenv as z, pyzenv
m = pyzenv.Mat(3, 4, z.ZN_8UC1, pyzenv.ZnScalar(5))
p = z.Mat_at_vec1b(m, 1, 1)
z.delete_Mat(m)
try:
    z.Mat_at_vec1b(m, 0)
except TypeError as e:
    print(e)
print(p[0])
del p
gc.collect()
print("done")
""")
    assert rc == 0, err
    assert out.splitlines() == ["in method 'Mat_at_vec1b', argument 1 of type 'zenv::Mat *'", "5", "done"]


OUTSIDE = """
import _pyzenv as z, pyzenv
def attempt(f):
    try:
        r = f()
        print("returned", r)
    except Exception as e:
        print(type(e).__name__, e)
odd = pyzenv.Mat(3, 5, z.ZN_8UC1)
attempt(lambda: z.Mat_at_vec2b(odd, 2, 2))
attempt(lambda: z.Mat_at_vec4b(odd, pyzenv.ZnPoint(1, 2)))
print(z.Mat_at_vec2b(odd, 2, 1) is not None)
roi = z.Mat_roi(pyzenv.Mat(4, 6, z.ZN_8UC1), 1, 1, 3, 2)
attempt(lambda: z.Mat_at_vec2b(roi, 1, 1))
print(z.Mat_at_vec2b(roi, 0, 1) is not None)
moved = pyzenv.Mat(2, 2, z.ZN_8UC1)
moved.cols = 1000
attempt(lambda: z.Mat_at_vec1b(moved, 1, 999))
other = pyzenv.Mat(4, 4, z.ZN_8UC1)
moved.size = other.size
moved.cols = 0
moved.flags = moved.flags & ~z.Mat_kContinuousFlag
attempt(lambda: z.Mat_at_vec1b(moved, 3))
attempt(lambda: z.Mat_at_vec1b(None, None))
attempt(lambda: z.Mat_at_vec1b(pyzenv.Mat(3, 4, 0), None))
attempt(lambda: z.Mat_at_vec1b(pyzenv.Mat(3, 4, z.ZN_8UC3), None))
"""


def test_elements_outside_the_storage_and_none():
    rc, out, err = run_python(OUTSIDE)
    assert rc == 0, err
    outside = "IndexError in method 'Mat_at_vec%s', the element reaches outside the matrix's elements"
    assert out.splitlines() == [
        outside % "2b", outside % "4b", "True", outside % "2b", "True",
        # headers whose extents were set beyond their storage are refused before any read
        "ValueError the header's fields do not fit its storage",
        "ValueError the header's fields do not fit its storage",
        "TypeError in method 'Mat_at_vec1b', argument 1 of type 'zenv::Mat *'",
        "ValueError invalid null reference in method 'Mat_at_vec1b', argument 2 of type 'int const *'",
        "RuntimeError CHECK elem_size() == sizeof(_Tp) FAIL",
    ]
