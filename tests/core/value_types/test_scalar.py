"""ZnScalar: construction, checked element access, all, mul, conj, is_real,
and its standing as a ZnVec4d and ZnMatx41d."""
import math
import struct

import pytest

import _pyzenv as m
import pyzenv as z

NAN = float("nan")
S = "zenv::Scalar_< double >"
SCALAR_PROTOTYPES = [S + "::Scalar_()", S + "::Scalar_(double,double,double,double)",
                     S + "::Scalar_(double,double,double)", S + "::Scalar_(double,double)",
                     S + "::Scalar_(double)", S + "::Scalar_(%s const &)" % S, S + "::Scalar_(%s &&)" % S]
MUL_PROTOTYPES = [S + "::mul(%s const &,double) const" % S, S + "::mul(%s const &) const" % S]


def vals(s):
    return tuple(s[i] for i in range(4))


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


@pytest.mark.parametrize("args,expected", [
    ((), (0, 0, 0, 0)), ((1,), (1, 0, 0, 0)), ((1, 2), (1, 2, 0, 0)), ((1, 2, 3), (1, 2, 3, 0)),
    ((1, 2, 3, 4), (1, 2, 3, 4)), ((True,), (1, 0, 0, 0)), ((0.5, -1e300), (0.5, -1e300, 0, 0)),
])
def test_construction(args, expected):
    s = z.ZnScalar(*args)
    assert vals(s) == expected and all(type(v) is float for v in vals(s))


def test_copy_is_independent():
    s = z.ZnScalar(1, 2, 3, 4)
    c = z.ZnScalar(s)
    c[0] = 9
    assert vals(s) == (1, 2, 3, 4) and c[0] == 9 and s.thisown


@pytest.mark.parametrize("args", [(None,), ("1",), (z.ZnVec4d(1, 2, 3, 4),), (10 ** 400,), (1, "2")])
def test_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_ZnScalar(*args)
    assert str(err.value) == overload_text("new_ZnScalar", SCALAR_PROTOTYPES)


def test_five_numbers(count_text):
    with pytest.raises(TypeError) as err:
        m.new_ZnScalar(1, 2, 3, 4, 5)
    assert str(err.value) == count_text("new_ZnScalar", 4, 5, SCALAR_PROTOTYPES)


@pytest.mark.parametrize("entry,line,func,args", [
    ("ZnScalar___getitem__", 2164, "zenv::Scalar_<double>::get", (4,)),
    ("ZnScalar___getitem__", 2164, "zenv::Scalar_<double>::get", (-1,)),
    ("ZnScalar___setitem__", 2171, "zenv::Scalar_<double>::set", (4, 1.0)),
    ("ZnScalar___setitem__", 2171, "zenv::Scalar_<double>::set", (-2147483648, 1.0)),
])
def test_index_check(entry, line, func, args, capfd):
    s = z.ZnScalar(1, 2, 3, 4)
    with pytest.raises(RuntimeError) as err:
        getattr(m, entry)(s, *args)
    e = err.value
    assert str(e) == "CHECK (unsigned)i < 4 FAIL"
    assert (e.code, e.func, e.file, e.line) == (-20007, func, "core/impl/types.impl", line)
    assert capfd.readouterr().err == "fatal[core/impl/types.impl(%d)]: CHECK (unsigned)i < 4 FAIL.\n" % line
    assert vals(s) == (1, 2, 3, 4)


@pytest.mark.parametrize("entry,args,exc,text", [
    ("ZnScalar___getitem__", (2 ** 31,), OverflowError, "in method 'ZnScalar___getitem__', argument 2 of type 'int'"),
    ("ZnScalar___getitem__", (1.0,), TypeError, "in method 'ZnScalar___getitem__', argument 2 of type 'int'"),
    ("ZnScalar___setitem__", (7, "a"), TypeError, "in method 'ZnScalar___setitem__', argument 3 of type 'double'"),
    ("ZnScalar___setitem__", (1.5, 1.0), TypeError, "in method 'ZnScalar___setitem__', argument 2 of type 'int'"),
    ("ZnScalar___setitem__", (1,), TypeError, "ZnScalar___setitem__ expected 3 arguments, got 2"),
])
def test_element_argument_errors(entry, args, exc, text):
    s = z.ZnScalar(1, 2, 3, 4)
    with pytest.raises(exc) as err:
        getattr(m, entry)(s, *args)
    assert str(err.value) == text
    assert vals(s) == (1, 2, 3, 4)


def test_element_write():
    s = z.ZnScalar()
    for i in range(4):
        s[i] = i + 0.5
    assert vals(s) == (0.5, 1.5, 2.5, 3.5)


def test_all_mul_conj():
    assert vals(z.ZnScalar.all(2.5)) == (2.5,) * 4
    with pytest.raises(TypeError) as err:
        m.ZnScalar_all("x")
    assert str(err.value) == "in method 'ZnScalar_all', argument 1 of type 'double'"
    a, b = z.ZnScalar(1, 2, 3, 4), z.ZnScalar(2, 2, 2, 2)
    assert vals(a.mul(b, 0.5)) == (1, 2, 3, 4)
    assert vals(a.mul(b)) == (2, 4, 6, 8)
    # the pair product first, then the scale
    assert z.ZnScalar(1e308).mul(z.ZnScalar(10), 0.1)[0] == math.inf
    c = z.ZnScalar(1, 0, 2, -3).conj()
    assert vals(c) == (1, 0, -2, 3) and math.copysign(1, c[1]) == -1
    payload = struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000123))[0]
    n = z.ZnScalar(0, payload).conj()
    assert bits(n[1]) == 0xFFF8000000000123


@pytest.mark.parametrize("args", [(z.ZnScalar(), None), (z.ZnScalar(),), (z.ZnScalar(), z.ZnScalar(), "s"),
                                  (z.ZnScalar(), z.ZnVec4d())])
def test_mul_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.ZnScalar_mul(*args)
    assert str(err.value) == overload_text("ZnScalar_mul", MUL_PROTOTYPES)


@pytest.mark.parametrize("entry,make,n", [
    ("new_ZnScalar", lambda s: (s,), 1),
    ("ZnScalar_mul", lambda s: (z.ZnScalar(1), s), 2),
    ("ZnScalar_mul", lambda s: (z.ZnScalar(1), s, 2.0), 2),
])
def test_freed_scalar_argument(entry, make, n):
    # a freed proxy passes the dispatcher's type test; the chosen form then finds no object
    s = z.ZnScalar(1, 2, 3, 4)
    m.delete_ZnScalar(s)
    with pytest.raises(ValueError) as err:
        getattr(m, entry)(*make(s))
    assert str(err.value) == "invalid null reference in method '%s', argument %d of type '%s const &'" % (entry, n, S)


def test_mul_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.ZnScalar_mul(z.ZnScalar(), z.ZnScalar(), 1.0, 2.0)
    assert str(err.value) == count_text("ZnScalar_mul", 3, 4, MUL_PROTOTYPES)


@pytest.mark.parametrize("values,real", [((5, -0.0, 0, 0), True), ((NAN, 0, 0, 0), True),
                                         ((5, NAN, 0, 0), False), ((0, 0, 0, 1e-300), False)])
def test_is_real(values, real):
    assert z.ZnScalar(*values).is_real() is real


def test_scalar_passes_as_vec4d_and_matx41d_but_not_back():
    s = z.ZnScalar(1, 2, 3, 4)
    assert isinstance(s, z.ZnVec4d)
    r = z.ZnVec4d(2, 2, 2, 2).mul(s)
    assert [r[i] for i in range(4)] == [2, 4, 6, 8]
    # as the 4 x 1 matrix, on either side of the matrix sum and difference
    v = z.ZnVec4d(s, z.ZnMatx41d(10, 20, 30, 40), z.Matx_AddOp())
    assert [v[i] for i in range(4)] == [11, 22, 33, 44]
    v = z.ZnVec4d(z.ZnMatx41d(10, 20, 30, 40), s, z.Matx_SubOp())
    assert [v[i] for i in range(4)] == [9, 18, 27, 36]
    assert isinstance(m.ZnMatx41d_mul(z.ZnMatx41d(1, 1, 1, 1), s), z.ZnMatx41d)
    with pytest.raises(TypeError):
        m.ZnScalar_mul(s, z.ZnMatx41d())


@pytest.mark.parametrize("entry,text", [
    ("ZnScalar_conj", "in method 'ZnScalar_conj', argument 1 of type 'zenv::Scalar_< double > const *'"),
    ("ZnScalar_is_real", "in method 'ZnScalar_is_real', argument 1 of type 'zenv::Scalar_< double > const *'"),
])
def test_none_as_self(entry, text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(None)
    assert str(err.value) == text
    assert m.delete_ZnScalar(None) is None
    with pytest.raises(TypeError) as err:
        m.delete_ZnScalar(z.ZnVec4d())
    assert str(err.value) == "in method 'delete_ZnScalar', argument 1 of type 'zenv::Scalar_< double > *'"
