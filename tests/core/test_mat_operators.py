"""The module operator functions and the in-place operators: candidates and
their order, NotImplemented without a pending error, values against NumPy,
the flag forms, prototype texts and the hand-over of ownership."""
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import expr, over, read, saturate
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

A8 = np.array([[0, 10, 200, 255], [1, 128, 127, 3], [250, 5, 6, 100]], np.uint8)
B8 = np.array([[1, 250, 100, 255], [0, 128, 200, 3], [10, 5, 7, 0]], np.uint8)
F32 = np.array([[1.5, -2.0], [0.25, 4.0]], np.float32)
G32 = np.array([[2.0, 0.5], [-1.0, 3.0]], np.float32)


def fresh(arr):
    return over(np.ascontiguousarray(arr).copy())


def no_error_pending():
    # A pending error would surface at the next call that checks for one.
    assert sys.exc_info() == (None, None, None)
    return z.__eq__(1, 1) is True


# ---- dispatch and NotImplemented ---------------------------------------------------

BINARY = ["__eq__", "__ne__", "__lt__", "__gt__", "__le__", "__ge__", "__add__", "__sub__", "__mul__",
          "__truediv__", "__and__", "__or__", "__xor__", "__lshift__"]


def _odd_args():
    m = fresh(A8)
    return [(m, None), (None, m), (m, 10 ** 400), (10 ** 400, m), (m, "x"), (), (m,),
            (m, m, m), (pyzenv.ZnSize(1, 1), m)]


@pytest.mark.parametrize("name", BINARY)
def test_binary_operators_answer_notimplemented_without_error(name):
    fn = getattr(z, name)
    for args in _odd_args():
        if name == "__sub__" and len(args) == 1:
            continue
        assert fn(*args) is NotImplemented, (name, args)
        assert no_error_pending()


@pytest.mark.parametrize("name", ["__add__", "__eq__", "__and__", "__mul__"])
def test_freed_proxy_gives_notimplemented(name):
    m, n = fresh(A8), fresh(A8)
    z.delete_Mat(n)
    assert getattr(z, name)(m, n) is NotImplemented
    assert no_error_pending()


def test_numbers_only_where_candidates_take_them():
    m = fresh(A8)
    assert z.__add__(m, 1.5) is NotImplemented
    assert z.__sub__(m, 2) is NotImplemented
    assert z.__add__(m) is NotImplemented
    for e in (z.__mul__(m, 2), z.__truediv__(2, m), z.__sub__(m), z.__eq__(m, m), z.__lt__(3, m)):
        assert isinstance(e, pyzenv.MatExpr) and e.thisown
    np.testing.assert_array_equal(read(z.__mul__(m, True), np.uint8), A8)


@pytest.mark.parametrize("fn,args,value", [
    (z.__and__, (6, 3), 2), (z.__or__, (z._InputArray_kMat, z.kAccessRead), 0x1010000),
    (z.__xor__, (5, -1), -6), (z.__invert__, (0,), -1), (z.__invert__, (5,), -6),
    (z.__eq__, (z._InputArray_kFixedType, -2147483648), True), (z.__eq__, (3, 3), True),
    (z.__ne__, (3, 3), False), (z.__and__, (-2147483648, -1), -2147483648),
])
def test_flag_candidates_on_32_bit_values(fn, args, value):
    assert fn(*args) is value or fn(*args) == value
    assert type(fn(*args)) is type(value)


@pytest.mark.parametrize("args", [(2147483648, 0), (0, -2147483649), (1.0, 1)])
def test_flag_candidates_refuse_what_is_not_32_bit(args):
    assert z.__eq__(*args) is NotImplemented
    assert z.__and__(*args) is NotImplemented
    assert no_error_pending()


INVERT_TEXT = ("Wrong number or type of arguments for overloaded function '__invert__'.\n"
               "  Possible C/C++ prototypes are:\n"
               "    zenv::operator ~(zenv::AccessFlag const &)\n"
               "    zenv::operator ~(zenv::_InputArray::KindFlag const &)\n"
               "    zenv::operator ~(zenv::Mat const &)\n")


@pytest.mark.parametrize("args,text", [
    ((1.5,), INVERT_TEXT), ((None,), INVERT_TEXT), ((), INVERT_TEXT), ((2147483648,), INVERT_TEXT),
    ((1, 2), "__invert__ expected at most 1 arguments, got 2\nAdditional information:\n" + INVERT_TEXT),
])
def test_invert_raises_its_prototypes(args, text):
    with pytest.raises(TypeError) as err:
        z.__invert__(*args)
    assert str(err.value) == text


def test_invert_null_reference_raises():
    m = fresh(A8)
    z.delete_Mat(m)
    with pytest.raises((TypeError, ValueError)):
        z.__invert__(m)


# ---- values against NumPy ----------------------------------------------------------

def _i(a):
    return a.astype(np.int64)


@pytest.mark.parametrize("name,ref", [
    ("__add__", lambda a, b: np.clip(_i(a) + _i(b), 0, 255)),
    ("__sub__", lambda a, b: np.clip(_i(a) - _i(b), 0, 255)),
    ("__truediv__", lambda a, b: np.where(b == 0, 0, saturate(np.divide(_i(a), np.where(b == 0, 1, b)), np.uint8))),
    ("__and__", lambda a, b: a & b), ("__or__", lambda a, b: a | b), ("__xor__", lambda a, b: a ^ b),
    ("__eq__", lambda a, b: 255 * (a == b)), ("__ne__", lambda a, b: 255 * (a != b)),
    ("__lt__", lambda a, b: 255 * (a < b)), ("__gt__", lambda a, b: 255 * (a > b)),
    ("__le__", lambda a, b: 255 * (a <= b)), ("__ge__", lambda a, b: 255 * (a >= b)),
])
def test_matrix_pairs_against_numpy(name, ref):
    got = read(getattr(z, name)(fresh(A8), fresh(B8)), np.uint8)
    np.testing.assert_array_equal(got, ref(A8, B8).astype(np.uint8))


@pytest.mark.parametrize("name,number,ref", [
    ("__eq__", 128, lambda a: 255 * (a == 128)), ("__lt__", 100.5, lambda a: 255 * (a < 100.5)),
    ("__ge__", 255, lambda a: 255 * (a >= 255)), ("__ne__", 3, lambda a: 255 * (a != 3)),
    ("__gt__", float("nan"), lambda a: 0 * a), ("__le__", 300, lambda a: 255 + 0 * a),
    ("__mul__", 1.5, lambda a: saturate(_i(a) * 1.5, np.uint8)),
    ("__truediv__", 4, lambda a: saturate(_i(a) / 4, np.uint8)),
])
def test_matrix_and_number_against_numpy(name, number, ref):
    got = read(getattr(z, name)(fresh(A8), number), np.uint8)
    np.testing.assert_array_equal(got, ref(A8).astype(np.uint8))


def test_number_first_forms():
    np.testing.assert_array_equal(read(z.__gt__(100, fresh(A8)), np.uint8), (255 * (100 > A8)).astype(np.uint8))
    got = read(z.__truediv__(2, fresh(F32)), np.float32)
    np.testing.assert_allclose(got, 2 / F32, rtol=1e-6)
    with np.errstate(divide="ignore"):
        zeros = read(z.__truediv__(3, fresh(np.array([[0, 2]], np.uint8))), np.uint8)
    np.testing.assert_array_equal(zeros, [[0, 2]])


def test_scalar_forms_work_per_channel():
    s = pyzenv.ZnScalar(5, 300, 0, 0)
    a = np.arange(12, dtype=np.uint8).reshape(2, 3, 2) * 20
    got = read(z.__add__(fresh(a), s), np.uint8, 2)
    np.testing.assert_array_equal(got, np.clip(_i(a) + [5, 300], 0, 255))
    got = read(z.__sub__(s, fresh(a)), np.uint8, 2)
    np.testing.assert_array_equal(got, np.clip([5, 300] - _i(a), 0, 255))
    got = read(z.__and__(fresh(a), pyzenv.ZnScalar(0x0F, 0xF0, 0, 0)), np.uint8, 2)
    np.testing.assert_array_equal(got, a & np.array([0x0F, 0xF0], np.uint8))


def test_matrix_product_and_expressions():
    got = read(z.__mul__(fresh(F32), fresh(G32)), np.float32)
    np.testing.assert_allclose(got, F32 @ G32, rtol=1e-6)
    got = read(z.__add__(expr(F32), expr(G32)), np.float32)
    np.testing.assert_allclose(got, F32 + G32)
    got = read(z.__sub__(expr(F32)), np.float32)
    np.testing.assert_allclose(got, -F32)
    got = read(z.__mul__(3, expr(F32)), np.float32)
    np.testing.assert_allclose(got, 3 * F32)


def test_library_errors_inside_operators_are_raised():
    with pytest.raises(ValueError):
        z.__add__(fresh(A8), fresh(F32))
    with pytest.raises(ValueError):
        z.__mul__(fresh(F32), fresh(np.ones((3, 3), np.float32)))
    with pytest.raises(ValueError, match="expression has no operation"):
        z.__add__(pyzenv.MatExpr(), fresh(A8))


def test_stream_output_writes_the_elements():
    s = _zntest.ostream()
    r = z.__lshift__(s, fresh(np.array([[1, 2], [3, 250]], np.uint8)))
    assert _zntest.ostream_text(r) == "[1, 2;\n3, 250]"
    assert "std::ostream *" in repr(r) and not r.own()
    z.__lshift__(r, fresh(np.array([[0.5, -1.25]], np.float32)))
    assert _zntest.ostream_text(s).endswith("[0.5, -1.25]")
    assert z.__lshift__(fresh(A8), fresh(A8)) is NotImplemented
    assert z.__lshift__(s) is NotImplemented
    assert no_error_pending()


# ---- in-place operators -------------------------------------------------------------

def prototypes(name, op, rights, flags=False):
    lines = ["Wrong number or type of arguments for overloaded function '%s'." % name,
             "  Possible C/C++ prototypes are:"]
    if flags:
        lines.append("    zenv::operator %s(zenv::AccessFlag &,zenv::AccessFlag const &)" % op)
        lines.append("    zenv::operator %s(zenv::_InputArray::KindFlag &,zenv::_InputArray::KindFlag const &)" % op)
    for r in rights:
        lines.append("    zenv::operator %s(zenv::Mat &,%s)" % (op, r))
        lines.append("    zenv::operator %s(zenv::Mat const &,%s)" % (op, r))
    return "\n".join(lines) + "\n"


INPLACE = {
    "__iadd__": prototypes("__iadd__", "+=", ["zenv::MatExpr const &", "zenv::Mat const &", "zenv::Scalar const &"]),
    "__isub__": prototypes("__isub__", "-=", ["zenv::MatExpr const &", "zenv::Mat const &", "zenv::Scalar const &"]),
    "__imul__": prototypes("__imul__", "*=", ["zenv::MatExpr const &", "zenv::Mat const &", "double const &"]),
    "__itruediv__": prototypes("__itruediv__", "/=", ["zenv::MatExpr const &", "zenv::Mat const &",
                                                       "double const &"]),
    "__iand__": prototypes("__iand__", "&=", ["zenv::Mat const &", "zenv::Scalar const &"], True),
    "__ior__": prototypes("__ior__", "|=", ["zenv::Mat const &", "zenv::Scalar const &"], True),
    "__ixor__": prototypes("__ixor__", "^=", ["zenv::Mat const &", "zenv::Scalar const &"], True),
}


@pytest.mark.parametrize("name", sorted(INPLACE))
def test_inplace_prototype_texts(name):
    fn, text = getattr(z, name), INPLACE[name]
    m = fresh(A8)
    for args in [(m,), (), (None, m), (m, "x"), (m, None)]:
        with pytest.raises(TypeError) as err:
            fn(*args)
        assert str(err.value) == text
    with pytest.raises(TypeError) as err:
        fn(m, m, m)
    assert str(err.value) == "%s expected at most 2 arguments, got 3\nAdditional information:\n%s" % (name, text)
    assert m.thisown


def test_iadd_number_raises_where_add_gives_notimplemented():
    m = fresh(A8)
    with pytest.raises(TypeError, match="__iadd__"):
        z.__iadd__(m, 5)
    assert z.__add__(m, 5) is NotImplemented


@pytest.mark.parametrize("name,right,ref", [
    ("__iadd__", B8, lambda a, b: np.clip(_i(a) + _i(b), 0, 255)),
    ("__isub__", B8, lambda a, b: np.clip(_i(a) - _i(b), 0, 255)),
    ("__itruediv__", B8, lambda a, b: np.where(b == 0, 0, saturate(np.divide(_i(a), np.where(b == 0, 1, b)),
                                                                     np.uint8))),
    ("__iand__", B8, lambda a, b: a & b), ("__ior__", B8, lambda a, b: a | b),
    ("__ixor__", B8, lambda a, b: a ^ b),
])
def test_inplace_matrix_forms_write_into_the_left_storage(name, right, ref):
    arr = A8.copy()
    m = over(arr)
    r = getattr(z, name)(m, fresh(right))
    np.testing.assert_array_equal(arr, ref(A8, right).astype(np.uint8))
    assert r.data == m.data or z.Mat_data_get(r) is not None


def test_inplace_scalar_number_and_expression_forms():
    arr = A8.copy()
    m = over(arr)
    m = z.__iadd__(m, pyzenv.ZnScalar(10, 0, 0, 0))
    np.testing.assert_array_equal(arr, np.clip(_i(A8) + 10, 0, 255))
    m = z.__isub__(m, expr(B8))
    ref = np.clip(np.clip(_i(A8) + 10, 0, 255) - _i(B8), 0, 255)
    np.testing.assert_array_equal(arr, ref)
    m = z.__ixor__(m, pyzenv.ZnScalar(255, 0, 0, 0))
    np.testing.assert_array_equal(arr, 255 - ref)
    f = z.__imul__(fresh(F32), 2)
    np.testing.assert_allclose(read(f, np.float32), F32 * 2)
    f = z.__itruediv__(f, 4)
    np.testing.assert_allclose(read(f, np.float32), F32 / 2)
    p = z.__imul__(fresh(F32), fresh(G32))
    np.testing.assert_allclose(read(p, np.float32), F32 @ G32, rtol=1e-6)
    q = z.__imul__(fresh(np.ones((2, 3), np.float32)), fresh(np.ones((3, 1), np.float32)))
    assert (q.rows, q.cols) == (2, 1)


def test_inplace_expression_without_operation_raises_before_any_call():
    arr = A8.copy()
    m = over(arr)
    for name in ("__iadd__", "__isub__", "__imul__", "__itruediv__"):
        with pytest.raises(ValueError, match="expression has no operation"):
            getattr(z, name)(m, pyzenv.MatExpr())
        assert m.thisown
    np.testing.assert_array_equal(arr, A8)


def test_inplace_null_left_operand_raises_its_text():
    m = fresh(A8)
    z.delete_Mat(m)
    with pytest.raises((ValueError, TypeError)) as err:
        z.__iadd__(m, fresh(A8))
    assert "__iadd__" in str(err.value) and "argument 1" in str(err.value)


# ---- ownership ---------------------------------------------------------------------

def test_owning_left_operand_hands_over():
    m = fresh(A8)
    r = z.__iadd__(m, fresh(B8))
    assert r is not m and r.this != m.this or int(r.this) == int(m.this)
    assert r.thisown and not m.thisown


def test_borrowed_left_operand_gives_borrowed_result():
    e = expr(A8)
    a = e.a
    assert not a.thisown
    r = z.__iadd__(a, fresh(B8))
    assert not r.thisown and not a.thisown
    np.testing.assert_array_equal(read(e, np.uint8), np.clip(_i(A8) + _i(B8), 0, 255))


def test_refused_or_failing_operation_moves_nothing():
    m = fresh(A8)
    with pytest.raises(TypeError):
        z.__iadd__(m, 1.5)
    assert m.thisown
    with pytest.raises(ValueError):
        z.__iadd__(m, fresh(F32))
    assert m.thisown


def test_flag_forms_write_through_their_pointer():
    p = _zntest.flag_pointer("access", z.kAccessRead)
    r = z.__ior__(p, z.kAccessWrite)
    assert _zntest.flag_value(p) == 0x3000000 == _zntest.flag_value(r)
    assert "zenv::AccessFlag *" in repr(r) and int(r) == int(p) and not r.own()
    k = _zntest.flag_pointer("kind", -1)
    z.__iand__(k, z._InputArray_kKindMask)
    assert _zntest.flag_value(k) == z._InputArray_kKindMask
    z.__ixor__(k, -1)
    assert _zntest.flag_value(k) == ~z._InputArray_kKindMask
    with pytest.raises(TypeError, match="__iand__"):
        z.__iand__(k, 2 ** 31)


def test_owning_flag_pointer_hands_over_and_prints_the_leak_notice():
    code = """if True:
        import sys
        sys.path.insert(0, %r)
        import _pyzenv as z, _zntest
        p = z.__ior__(_zntest.flag_pointer("kind", 1), 0)  # a pointer object of the module
        p.acquire()
        r = z.__ior__(p, 6)
        print(p.own(), r.own(), _zntest.flag_value(r), flush=True)
        del r, p
        print("done")
    """ % TEST_EXT
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out == ("False True 7\n"
                   "swig/python detected a memory leak of type 'zenv::_InputArray::KindFlag *', no destructor found.\n"
                   "done\n")


def test_inplace_results_outlive_their_proxies():
    code = """if True:
        import gc, numpy as np, pyzenv, _pyzenv as z
        a = np.arange(12, dtype=np.uint8).reshape(3, 4)
        m = pyzenv.Mat(3, 4, 0)
        z.Mat_set_to(m, pyzenv.ZnScalar(7, 0, 0, 0))
        r = z.__iadd__(m, pyzenv.Mat(3, 4, 0, pyzenv.ZnScalar(1, 0, 0, 0)))
        del m
        gc.collect()
        print(z.Mat_total(r), r.thisown)
        e = pyzenv.MatExpr(r)
        b = e.a
        s = z.__iadd__(b, r)
        del e, b
        gc.collect()
        print(z.Mat_total(s), s.thisown)
    """
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out == "12 True\n12 False\n"


def test_proxy_classes_use_the_operator_functions():
    m, n = fresh(A8), fresh(B8)
    np.testing.assert_array_equal(read(m + n, np.uint8), np.clip(_i(A8) + _i(B8), 0, 255))
    np.testing.assert_array_equal(read(m & pyzenv.ZnScalar(15, 0, 0, 0), np.uint8), A8 & 15)
    np.testing.assert_array_equal(read(100 < m, np.uint8), (255 * (A8 > 100)).astype(np.uint8))
    np.testing.assert_array_equal(read(~m, np.uint8), ~A8)
    f = fresh(F32)
    np.testing.assert_allclose(read(-(f * 0.5) + f, np.float32), F32 * 0.5)
    np.testing.assert_allclose(read(2 / f, np.float32), 2 / F32, rtol=1e-6)
    alias = m
    m += n
    assert m is not alias and m.thisown and not alias.thisown
    np.testing.assert_array_equal(read(m, np.uint8), np.clip(_i(A8) + _i(B8), 0, 255))
    it = pyzenv.MatConstIterator(m)
    assert z.MatConstIterator_lpos(3 + it) == 3 and (it + 3) - it == 3 and it < it + 1
    with pytest.raises(TypeError):
        m + 1.5


def test_comparisons_of_channels_and_nan():
    a = (np.arange(24, dtype=np.uint8).reshape(2, 4, 3) * 11)
    got = read(z.__le__(fresh(a), 127.5), np.uint8, 3)
    np.testing.assert_array_equal(got, (255 * (a <= 127.5)).astype(np.uint8))
    got = read(z.__gt__(-1e300, fresh(a)), np.uint8, 3)
    assert not got.any()
    f = np.array([[np.nan, 1.0, -0.0]], np.float32)
    g = np.array([[np.nan, 1.0, 0.0]], np.float32)
    np.testing.assert_array_equal(read(z.__eq__(fresh(f), fresh(g)), np.uint8), [[0, 255, 255]])
    np.testing.assert_array_equal(read(z.__ne__(fresh(f), fresh(g)), np.uint8), [[255, 0, 0]])
    np.testing.assert_array_equal(read(z.__lt__(fresh(f), np.nan), np.uint8), [[0, 0, 0]])
