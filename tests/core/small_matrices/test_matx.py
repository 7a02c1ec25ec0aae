"""The ZnMatx classes: construction, val, element access, rows and columns,
the diagonal, transposition, dot products and element-wise products and
quotients."""
import gc
import math
import re
import struct

import pytest

import _pyzenv
import pyzenv
from tests.helpers import run_python
from .vecx_helpers import MATX_CLASSES, count_text, matx_info, matx_values, overload_text, matx_prototypes

MATX_LINES = {2: 456, 3: 464, 4: 472, 5: 480, 6: 488, 7: 497, 8: 506, 9: 515, 10: 525, 12: 535, 14: 545, 16: 556}
ENTRIES = ["_all", "_zeros", "_ones", "_eye", "_randu", "_randn", "_dot", "_ddot", "_row", "_col", "_diag", "_t",
           "_inv", "_solve", "_mul", "_div", "___call__", "new_", "_val_set", "_val_get", "delete_", "_swigregister",
           "_swiginit"]
NOT_IN_41D = {"_dot", "_ddot", "_row", "_col", "_t", "_inv", "_solve"}


def mat(name, *args):
    return getattr(pyzenv, name)(*args)


def entry(name, suffix):
    return suffix + name if suffix.endswith("_") and suffix[0] != "_" else name + suffix


def of_matx_class(name):
    m = re.match(r"(?:new_|delete_)?(ZnMatx\d1[df])(?:_|$)", name)
    return bool(m) and m.group(1) in MATX_CLASSES


def test_method_table_order():
    found = [n for n in _pyzenv.__dict__ if of_matx_class(n) and callable(getattr(_pyzenv, n))]
    expected = []
    for name in MATX_CLASSES:
        expected += [entry(name, s) for s in ENTRIES if not (name == "ZnMatx41d" and s in NOT_IN_41D)]
    assert found == expected


def test_constants():
    found = [(n, getattr(_pyzenv, n)) for n in _pyzenv.__dict__
             if of_matx_class(n) and not callable(getattr(_pyzenv, n))]
    expected = []
    for name in MATX_CLASSES:
        m = matx_info(name)[0]
        expected += [(name + "_rows", m), (name + "_cols", 1), (name + "_channels", m), (name + "_shortdim", 1)]
    assert found == expected
    assert all(type(v) is int for _, v in found)


# ---- construction ------------------------------------------------------------

@pytest.mark.parametrize("name", MATX_CLASSES)
def test_overload_text(name):
    text = overload_text("new_" + name, matx_prototypes(name))
    assert len(text) == (1842 if name.endswith("f") else 1971)
    for args in [[1] * 11, [1] * 13, [1] * 15, [1.0, "x"], ["1", 2, 3]]:
        with pytest.raises(TypeError) as info:
            getattr(_pyzenv, "new_" + name)(*args)
        assert str(info.value) == text
    with pytest.raises(TypeError) as info:
        getattr(_pyzenv, "new_" + name)(*([1] * 17))
    assert str(info.value) == count_text("new_" + name, 16, 17, matx_prototypes(name))


@pytest.mark.parametrize("name,args,expected", [
    ("ZnMatx31f", (), [0.0, 0.0, 0.0]),
    ("ZnMatx41d", (), [0.0] * 4),
    ("ZnMatx31f", (2.5,), [2.5, 0.0, 0.0]),
    ("ZnMatx31f", (True,), [1.0, 0.0, 0.0]),
    ("ZnMatx31f", (1, 2), [1.0, 2.0, 0.0]),
    ("ZnMatx31d", (1.0, 2.0, 3.0), [1.0, 2.0, 3.0]),
    ("ZnMatx41d", (1, 2.5, True), [1.0, 2.5, 1.0, 0.0]),
    ("ZnMatx41f", (7, 8), [7.0, 8.0, 0.0, 0.0]),
    ("ZnMatx21f", (0.1, 0.2), [0.100000001490116119384765625, 0.20000000298023223876953125]),
    ("ZnMatx41f", (3.4028234663852886e38, 0), [3.4028234663852886e38, 0.0, 0.0, 0.0]),
    ("ZnMatx41d", (1e39, 0, 0), [1e39, 0.0, 0.0, 0.0]),
    ("ZnMatx31d", (1e39,), [1e39, 0.0, 0.0]),
])
def test_values_then_zeros(name, args, expected, quiet):
    assert matx_values(mat(name, *args)) == expected


def test_infinities_and_nan():
    got = matx_values(pyzenv.ZnMatx41f(float("inf"), float("-inf"), float("nan")))
    assert got[:2] == [math.inf, -math.inf] and math.isnan(got[2]) and got[3] == 0.0


@pytest.mark.parametrize("args", [(1e39,), (3.4028235e38, 0, 0), (1e39, 0, 0, 0, 0, 0), (10**400,)])
def test_out_of_range_floats_end_in_the_overload_error(args, quiet):
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnMatx41f(*args)


@pytest.mark.parametrize("name", MATX_CLASSES)
def test_more_values_than_rows_fail(name, check_fails):
    m, t = matx_info(name)
    for k in [k for k in MATX_LINES if k > m]:
        check_fails(lambda: mat(name, *([0] * k)), MATX_LINES[k], "channels >= %d" % k,
                    "zenv::Matx<%s,%d,1>::Matx" % (t, m))


def test_pointer_constructor():
    a = pyzenv.ZnMatx31f(1, 2, 3)
    b = pyzenv.ZnMatx31f(a.val)
    a.val = pyzenv.ZnMatx31f(7, 7, 7).val
    assert matx_values(b) == [1.0, 2.0, 3.0]
    assert matx_values(pyzenv.ZnMatx21f(pyzenv.ZnMatx41f(1, 2, 3, 4).val)) == [1.0, 2.0]
    assert matx_values(pyzenv.ZnMatx21f(a(1))) == [7.0, 7.0]
    with pytest.raises(ValueError) as info:
        pyzenv.ZnMatx31f(a(1))
    assert str(info.value) == ("in method 'new_ZnMatx31f', argument 1 of type 'float const *': "
                               "the pointer reaches 2 elements, 3 are read")
    with pytest.raises(ValueError) as info:
        pyzenv.ZnMatx31f(None)
    assert str(info.value) == "invalid null reference in method 'new_ZnMatx31f', argument 1 of type 'float const *'"


@pytest.mark.parametrize("cls,arg", [
    ("ZnMatx31d", lambda: pyzenv.ZnMatx31f().val),
    ("ZnMatx31f", lambda: pyzenv.ZnMatx31f()),
    ("ZnMatx31f", lambda: pyzenv.ZnVec3f()),
    ("ZnMatx31f", lambda: [1, 2, 3]),
])
def test_no_copy_and_no_list_constructor(cls, arg, quiet):
    with pytest.raises(TypeError, match="Wrong number or type"):
        getattr(pyzenv, cls)(arg())


def test_bits_survive_the_pointer_constructor():
    nan = struct.unpack("<f", struct.pack("<I", 0x7FC00123))[0]
    src = pyzenv.ZnMatx21f(-0.0, nan)
    dst = pyzenv.ZnMatx21f(src.val)
    got = matx_values(dst)
    assert math.copysign(1.0, got[0]) == -1.0
    assert struct.pack("<f", got[1]) == struct.pack("<I", 0x7FC00123)


# ---- element-wise combining constructors -------------------------------------

@pytest.mark.parametrize("name,a,b,op,expected", [
    ("ZnMatx31f", [1, 2, 3], [1, 2, 3], "SubOp", [0.0, 0.0, 0.0]),
    ("ZnMatx21d", [1, 1], [0, -0.0], "DivOp", [math.inf, -math.inf]),
    ("ZnMatx11f", [3e38], [3e38], "AddOp", [math.inf]),
    ("ZnMatx11d", [3e38], [3e38], "AddOp", [6e38]),
    ("ZnMatx11f", [0.1], [0.2], "AddOp", [0.30000001192092896]),
    ("ZnMatx31f", [5, 6, 7], [1, 2, 3], "SubOp", [4.0, 4.0, 4.0]),
    ("ZnMatx31f", [1, 2, 3], [5, 6, 7], "SubOp", [-4.0, -4.0, -4.0]),
    ("ZnMatx41d", [1, 2, 3, 4], [2, 2, 2, 2], "MulOp", [2.0, 4.0, 6.0, 8.0]),
    ("ZnMatx21f", [1, 0], [4, 0], "DivOp", [0.25, math.nan]),
])
def test_combining_constructors(name, a, b, op, expected):
    got = matx_values(mat(name, mat(name, *a), mat(name, *b), getattr(pyzenv, "Matx_" + op)()))
    assert all((math.isnan(x) and math.isnan(y)) or x == y for x, y in zip(got, expected))


def test_vectors_are_accepted_as_operands():
    v, w = pyzenv.ZnVec3f(1, 2, 3), pyzenv.ZnVec3f(2, 2, 2)
    r = pyzenv.ZnMatx31f(v, w, pyzenv.Matx_MulOp())
    assert type(r) is pyzenv.ZnMatx31f and matx_values(r) == [2.0, 4.0, 6.0]
    r = pyzenv.ZnMatx31f(pyzenv.ZnMatx31f(1, 1, 1), v, pyzenv.Matx_AddOp())
    assert matx_values(r) == [2.0, 3.0, 4.0]


@pytest.mark.parametrize("args", [
    lambda: (pyzenv.ZnMatx31f(), pyzenv.ZnMatx31f(), None),
    lambda: (pyzenv.ZnMatx31f(), 1, pyzenv.Matx_AddOp()),
    lambda: (pyzenv.ZnMatx31f(), pyzenv.ZnMatx31f(), pyzenv.Matx_TOp()),
    lambda: (pyzenv.ZnMatx31f(), pyzenv.ZnMatx31f(), pyzenv.Matx_ScaleOp()),
    lambda: (pyzenv.ZnMatx31f(), pyzenv.ZnMatx31f(), pyzenv.Matx_MatMulOp()),
    lambda: (pyzenv.ZnMatx31d(), pyzenv.ZnMatx31f(), pyzenv.Matx_AddOp()),
    lambda: (pyzenv.ZnVec3d(), pyzenv.ZnMatx31f(), pyzenv.Matx_AddOp()),
    lambda: (pyzenv.ZnMatx31f().diag(), pyzenv.ZnMatx31f(), pyzenv.Matx_AddOp()),
])
def test_combining_constructors_refuse_other_objects(args, quiet):
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnMatx31f(*args())


# ---- val -----------------------------------------------------------------

def test_val_copies_between_matrices():
    a, b = pyzenv.ZnMatx31f(1, 2, 3), pyzenv.ZnMatx31f()
    p = a.val
    assert "of type 'float *'" in repr(p) and not p.own()
    b.val = p
    a.val = pyzenv.ZnMatx31f(9, 9, 9).val
    assert matx_values(b) == [1.0, 2.0, 3.0]
    assert int(a.val) == int(a(0))
    b.val = b.val
    assert matx_values(b) == [1.0, 2.0, 3.0]


def test_val_keeps_its_matrix_alive():
    p = pyzenv.ZnMatx41d(1, 2, 3, 4).val
    gc.collect()
    filler = [pyzenv.ZnMatx41d(9, 9, 9, 9) for _ in range(50)]
    assert matx_values(pyzenv.ZnMatx41d(p)) == [1.0, 2.0, 3.0, 4.0]
    del filler


@pytest.mark.parametrize("call,exc,text", [
    (lambda a: _pyzenv.ZnMatx31f_val_set(a, None), ValueError, "invalid null reference in variable 'val' of type 'float [3*1]'"),
    (lambda a: _pyzenv.ZnMatx31f_val_set(a, 1.0), TypeError, "in method 'ZnMatx31f_val_set', argument 2 of type 'float [3*1]'"),
    (lambda a: _pyzenv.ZnMatx31f_val_set(a, [1, 2, 3]), TypeError, "in method 'ZnMatx31f_val_set', argument 2 of type 'float [3*1]'"),
    (lambda a: _pyzenv.ZnMatx31d_val_set(pyzenv.ZnMatx31d(), a.val), TypeError,
     "in method 'ZnMatx31d_val_set', argument 2 of type 'double [3*1]'"),
    (lambda a: _pyzenv.ZnMatx21d_val_set(pyzenv.ZnMatx21d(), 1), TypeError,
     "in method 'ZnMatx21d_val_set', argument 2 of type 'double [2*1]'"),
    (lambda a: _pyzenv.ZnMatx31f_val_set(pyzenv.ZnVec3d(), a.val), TypeError,
     "in method 'ZnMatx31f_val_set', argument 1 of type 'zenv::Matx< float,3,1 > *'"),
    (lambda a: _pyzenv.ZnMatx31f_val_set(a), TypeError, "ZnMatx31f_val_set expected 2 arguments, got 1"),
    (lambda a: _pyzenv.ZnMatx31f_val_set(a, a(1)), ValueError,
     "in method 'ZnMatx31f_val_set', argument 2 of type 'float [3*1]': the pointer reaches 2 elements, 3 are read"),
    (lambda a: _pyzenv.ZnMatx41f_val_set(pyzenv.ZnMatx41f(), a.val), ValueError,
     "in method 'ZnMatx41f_val_set', argument 2 of type 'float [4*1]': the pointer reaches 3 elements, 4 are read"),
    (lambda a: _pyzenv.ZnMatx31f_val_get(pyzenv.ZnMatx31d()), TypeError,
     "in method 'ZnMatx31f_val_get', argument 1 of type 'zenv::Matx< float,3,1 > *'"),
])
def test_val_errors(call, exc, text):
    a = pyzenv.ZnMatx31f(1, 2, 3)
    with pytest.raises(exc) as info:
        call(a)
    assert type(info.value) is exc and str(info.value) == text
    assert matx_values(a) == [1.0, 2.0, 3.0]


def test_val_without_a_matrix():
    assert _pyzenv.ZnMatx31f_val_get(None) is None
    a = pyzenv.ZnMatx31f(1, 2, 3)
    assert _pyzenv.ZnMatx31f_val_set(None, a.val) is None
    gone = pyzenv.ZnMatx31f()
    _pyzenv.delete_ZnMatx31f(gone)
    assert _pyzenv.ZnMatx31f_val_get(gone) is None


def test_vectors_and_their_val():
    v = pyzenv.ZnVec3f(1, 2, 3)
    assert int(_pyzenv.ZnMatx31f_val_get(v)) == int(v(0))
    _pyzenv.ZnMatx31f_val_set(v, pyzenv.ZnMatx31f(4, 5, 6).val)
    assert [v[0], v[1], v[2]] == [4.0, 5.0, 6.0]


# ---- element access ------------------------------------------------------------

def call_prototypes(name):
    m, t = matx_info(name)
    cls = "zenv::Matx< %s,%d,1 >::operator ()" % (t, m)
    return [cls + "(int,int) const", cls + "(int,int)", cls + "(int) const", cls + "(int)"]


@pytest.mark.parametrize("name", MATX_CLASSES)
def test_element_access(name, check_fails):
    m, t = matx_info(name)
    a = mat(name, *range(1, m + 1))
    size = 4 if t == "float" else 8
    assert [int(a(i)) - int(a.val) for i in range(m)] == [i * size for i in range(m)]
    assert [int(a(i, 0)) for i in range(m)] == [int(a(i)) for i in range(m)]
    assert "of type '%s *'" % t in repr(a(0)) and not a(0).own()
    assert int(a(False)) == int(a(0))
    function = "zenv::Matx<%s,%d,1>::operator ()" % (t, m)
    one, two = "(unsigned)i < (unsigned)(m + n - 1)", "(unsigned)row_idx < (unsigned)m && (unsigned)col_idx < (unsigned)n"
    check_fails(lambda: a(m), 714, one, function)
    check_fails(lambda: a(-1), 714, one, function)
    check_fails(lambda: a(-2**31), 714, one, function)
    check_fails(lambda: a(0, 1), 698, two, function)
    check_fails(lambda: a(m, 0), 698, two, function)


@pytest.mark.parametrize("name", ["ZnMatx21d", "ZnMatx11f"])
def test_call_refusals(name, quiet):
    a = mat(name)
    fn = getattr(_pyzenv, name + "___call__")
    for args in [(a,), (a, 1.0), (a, "1"), (a, None), (a, 2**31), (None,), (pyzenv.ZnMatx31f(), 0), ()]:
        with pytest.raises(TypeError) as info:
            fn(*args)
        assert str(info.value) == overload_text(name + "___call__", call_prototypes(name))
    with pytest.raises(TypeError) as info:
        fn(a, 0, 0, 0)
    assert str(info.value) == count_text(name + "___call__", 3, 4, call_prototypes(name))


def test_call_through_substitutes_and_none(quiet):
    v = pyzenv.ZnVec3f(1, 2, 3)
    assert int(_pyzenv.ZnMatx31f___call__(v, 1)) == int(v(1))
    with pytest.raises(TypeError, match="Wrong number or type"):
        _pyzenv.ZnMatx31f___call__(pyzenv.ZnVec3d(), 1)
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnMatx31d___call__(None, 0)
    assert str(info.value) == "in method 'ZnMatx31d___call__', argument 1 of type 'zenv::Matx< double,3,1 > *'"


# ---- rows and columns --------------------------------------------------------

@pytest.mark.parametrize("name", [n for n in MATX_CLASSES if n != "ZnMatx41d"])
def test_row_and_col(name, check_fails):
    m, t = matx_info(name)
    a = mat(name, *[x + 0.5 for x in range(m)])
    one = "ZnMatx11" + t[0]
    for i in range(m):
        r = getattr(_pyzenv, name + "_row")(a, i)
        assert type(r) is getattr(pyzenv, one) and matx_values(r) == [i + 0.5]
    c = getattr(_pyzenv, name + "_col")(a, 0)
    assert type(c) is type(a) and matx_values(c) == matx_values(a)
    c.val = mat(name).val
    assert matx_values(a) == [x + 0.5 for x in range(m)]
    stem = "zenv::Matx<%s,%d,1>::" % (t, m)
    check_fails(lambda: a.row(m), 665, "(unsigned)i < (unsigned)m", stem + "row")
    check_fails(lambda: a.row(-1), 665, "(unsigned)i < (unsigned)m", stem + "row")
    check_fails(lambda: a.col(1), 672, "(unsigned)j < (unsigned)n", stem + "col")
    check_fails(lambda: a.col(-1), 672, "(unsigned)j < (unsigned)n", stem + "col")


@pytest.mark.parametrize("call,exc,text", [
    (lambda a: _pyzenv.ZnMatx31f_row(a, 2**31), OverflowError, "in method 'ZnMatx31f_row', argument 2 of type 'int'"),
    (lambda a: _pyzenv.ZnMatx31f_col(a, 1.0), TypeError, "in method 'ZnMatx31f_col', argument 2 of type 'int'"),
    (lambda a: _pyzenv.ZnMatx31f_row(pyzenv.ZnMatx31d(), 0), TypeError,
     "in method 'ZnMatx31f_row', argument 1 of type 'zenv::Matx< float,3,1 > const *'"),
    (lambda a: _pyzenv.ZnMatx21d_col(None, 0), TypeError,
     "in method 'ZnMatx21d_col', argument 1 of type 'zenv::Matx< double,2,1 > const *'"),
    (lambda a: _pyzenv.ZnMatx31f_row(a), TypeError, "ZnMatx31f_row expected 2 arguments, got 1"),
])
def test_row_and_col_argument_errors(call, exc, text, quiet):
    a = pyzenv.ZnMatx31f(1, 2, 3)
    with pytest.raises(exc) as info:
        call(a)
    assert type(info.value) is exc and str(info.value) == text


def test_vectors_have_rows():
    assert matx_values(_pyzenv.ZnMatx21d_row(pyzenv.ZnVec2d(3, 4), 1)) == [4.0]


# ---- diagonal -----------------------------------------------------------------

@pytest.mark.parametrize("name", MATX_CLASSES)
def test_diagonal_round_trip(name):
    m, t = matx_info(name)
    a = mat(name, *[x + 1.5 for x in range(m)])
    d = getattr(_pyzenv, name + "_diag")(a)
    assert type(d).__name__ == "SwigPyObject" and d.own()
    assert "of type 'zenv::Matx< %s,zenv::Matx< %s,%d,1 >::shortdim,1 > *'" % (t, t, m) in repr(d)
    back = getattr(_pyzenv, name + "_diag")(d)
    assert type(back) is type(a)
    assert matx_values(back) == [1.5] + [0.0] * (m - 1)


def test_diagonal_dispatch(quiet):
    protos = ["zenv::Matx< double,2,1 >::diag(zenv::Matx< double,2,1 >::diag_type const &)",
              "zenv::Matx< double,2,1 >::diag() const"]
    for args in [(), (pyzenv.ZnMatx31d().diag(),), (1.0,), (pyzenv.ZnMatx21f(),)]:
        with pytest.raises(TypeError) as info:
            _pyzenv.ZnMatx21d_diag(*args)
        assert str(info.value) == overload_text("ZnMatx21d_diag", protos)
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnMatx21d_diag(pyzenv.ZnMatx21d(), pyzenv.ZnMatx21d())
    assert str(info.value) == count_text("ZnMatx21d_diag", 1, 2, protos)
    # a 1x1 matrix is never taken for a diagonal
    assert type(_pyzenv.ZnMatx11d_diag(pyzenv.ZnMatx11d(7))).__name__ == "SwigPyObject"
    assert type(_pyzenv.ZnMatx21f_diag(pyzenv.ZnVec2f(1, 2))).__name__ == "SwigPyObject"
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnMatx11d_diag(None)
    assert "argument 1 of type 'zenv::Matx< double,1,1 > const *'" in str(info.value)


# ---- transposition ------------------------------------------------------------

@pytest.mark.parametrize("name", [n for n in MATX_CLASSES if n != "ZnMatx41d"])
def test_transpose_round_trip(name):
    m, t = matx_info(name)
    nan = float("nan")
    a = mat(name, *([-0.0, nan, 3, 4][:m]))
    row = a.t()
    if m == 1:
        assert type(row) is type(a) and int(row.this) != int(a.this)
    else:
        assert type(row).__name__ == "SwigPyObject" and row.own()
        assert any("of type '%s'" % shown in repr(row)
                   for shown in ("zenv::Matx< %s,1,%d > *" % (t, m), "zenv::Matx1%d%s *" % (m, t[0])))
    back = mat(name, row, pyzenv.Matx_TOp())
    got = matx_values(back)
    assert math.copysign(1.0, got[0]) == -1.0
    if m > 1:
        assert math.isnan(got[1]) and got[2:] == [3.0, 4.0][:m - 2]


def test_transpose_refusals(quiet):
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnMatx21f(pyzenv.ZnMatx21f(), pyzenv.Matx_TOp())
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnMatx21d(pyzenv.ZnMatx21f().t(), pyzenv.Matx_TOp())
    with pytest.raises(TypeError, match="Wrong number or type"):
        pyzenv.ZnMatx21f(pyzenv.ZnMatx21f().t(), pyzenv.Matx_AddOp())
    assert matx_values(pyzenv.ZnMatx11f(pyzenv.ZnVec1f(5), pyzenv.Matx_TOp())) == [5.0]
    assert type(pyzenv.ZnMatx21f(1, 2).t()).__name__ == "SwigPyObject"
    assert matx_values(pyzenv.ZnMatx21f(_pyzenv.ZnMatx21f_t(pyzenv.ZnVec2f(1, 2)), pyzenv.Matx_TOp())) == [1.0, 2.0]
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnMatx21f_t(pyzenv.ZnMatx21d())
    assert str(info.value) == "in method 'ZnMatx21f_t', argument 1 of type 'zenv::Matx< float,2,1 > const *'"


def test_rows_and_diagonals_are_freed_silently():
    # neither has a proxy class: each is freed through the deleter of its
    # type, never reported as a leak
    code = """if True:
        import gc, _pyzenv, pyzenv
        names = %r
        rows = [getattr(pyzenv, n)().t() for n in names if n[6] != "1" and n != "ZnMatx41d"]
        diags = [getattr(_pyzenv, n + "_diag")(getattr(pyzenv, n)()) for n in names]
        assert all(o.own() for o in rows + diags)
        del rows, diags
        gc.collect()
        print("released")
    """ % (MATX_CLASSES,)
    rc, out, err = run_python(code)
    assert (rc, out, err) == (0, "released\n", "")


def test_row_type_of_the_4x1_double_matrix_is_taken():
    # ZnMatx41d has no t(), but its transposing constructor exists
    text = str(pytest.raises(TypeError, _pyzenv.new_ZnMatx41d, *([1] * 11)).value)
    assert "zenv::Matx< double,4,1 >::Matx(zenv::Matx< double,1,4 > const &,zenv::Matx_TOp)" in text


# ---- dot products, products and quotients -------------------------------------

def test_dot_products():
    assert math.copysign(1.0, _pyzenv.ZnMatx11d_dot(pyzenv.ZnMatx11d(-0.0), pyzenv.ZnMatx11d(1.0))) == 1.0
    a, b = pyzenv.ZnMatx21f(2.0**24, 1), pyzenv.ZnMatx21f(1, 1)
    assert a.dot(b) == 2.0**24
    assert a.ddot(b) == 2.0**24 + 1
    a, b = pyzenv.ZnMatx31d(1, 2, 3), pyzenv.ZnMatx31d(4, 5, 6)
    assert a.dot(b) == a.ddot(b) == 32.0
    assert _pyzenv.ZnMatx31f_dot(pyzenv.ZnVec3f(0.1, 0, 0), pyzenv.ZnVec3f(1, 0, 0)) == 0.100000001490116119384765625


@pytest.mark.parametrize("name,a,b,product,quotient", [
    ("ZnMatx21d", [1, -1], [0, 0], [0.0, -0.0], [math.inf, -math.inf]),
    ("ZnMatx21d", [0, 2], [0, 4], [0.0, 8.0], [math.nan, 0.5]),
    ("ZnMatx21f", [2.0**100, 1], [2.0**100, 3], [math.inf, 3.0], [1.0, 1 / 3.0]),
    ("ZnMatx41d", [1, 2, 3, 4], [4, 3, 2, 1], [4.0, 6.0, 6.0, 4.0], [0.25, 2 / 3.0, 1.5, 4.0]),
])
def test_mul_and_div(name, a, b, product, quotient):
    x, y = mat(name, *a), mat(name, *b)
    p, q = getattr(_pyzenv, name + "_mul")(x, y), getattr(_pyzenv, name + "_div")(x, y)
    assert type(p) is type(q) is type(x)
    f = (lambda v: struct.unpack("<f", struct.pack("<f", v))[0]) if name.endswith("f") else float
    for got, want in [(matx_values(p), product), (matx_values(q), quotient)]:
        assert all((math.isnan(g) and math.isnan(w)) or g == f(w) for g, w in zip(got, want))


def test_vector_operands_give_matrices():
    assert type(_pyzenv.ZnMatx31f_mul(pyzenv.ZnVec3f(1, 2, 3), pyzenv.ZnVec3f(1, 2, 3))) is pyzenv.ZnMatx31f


@pytest.mark.parametrize("call,exc,text", [
    (lambda a: _pyzenv.ZnMatx21d_dot(a), TypeError, "ZnMatx21d_dot expected 2 arguments, got 1"),
    (lambda a: _pyzenv.ZnMatx21d_dot(a, None), ValueError,
     "invalid null reference in method 'ZnMatx21d_dot', argument 2 of type 'zenv::Matx< double,2,1 > const &'"),
    (lambda a: _pyzenv.ZnMatx21d_dot(a, 3.0), TypeError,
     "in method 'ZnMatx21d_dot', argument 2 of type 'zenv::Matx< double,2,1 > const &'"),
    (lambda a: _pyzenv.ZnMatx21d_mul(pyzenv.ZnMatx31d(), a), TypeError,
     "in method 'ZnMatx21d_mul', argument 1 of type 'zenv::Matx< double,2,1 > const *'"),
    (lambda a: _pyzenv.ZnMatx21d_div(a, pyzenv.ZnMatx31d()), TypeError,
     "in method 'ZnMatx21d_div', argument 2 of type 'zenv::Matx< double,2,1 > const &'"),
    (lambda a: _pyzenv.ZnMatx21d_ddot(None, a), TypeError,
     "in method 'ZnMatx21d_ddot', argument 1 of type 'zenv::Matx< double,2,1 > const *'"),
])
def test_dot_and_mul_argument_errors(call, exc, text, quiet):
    with pytest.raises(exc) as info:
        call(pyzenv.ZnMatx21d(1, 2))
    assert type(info.value) is exc and str(info.value) == text


# ---- registration and deletion -------------------------------------------------

def test_delete_and_register():
    a = pyzenv.ZnMatx21f()
    assert _pyzenv.delete_ZnMatx21f(None) is None
    with pytest.raises(TypeError) as info:
        _pyzenv.delete_ZnMatx31f(pyzenv.ZnMatx31d())
    assert str(info.value) == "in method 'delete_ZnMatx31f', argument 1 of type 'zenv::Matx< float,3,1 > *'"
    _pyzenv.delete_ZnMatx21f(a)
    assert not a.this.own()
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnMatx31f_swigregister(())
    assert str(info.value) == "swigregister expected 1 arguments, got 0"
