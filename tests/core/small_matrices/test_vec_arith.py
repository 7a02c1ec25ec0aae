"""all, mul, conj and cross of the ZnVec classes: element rules per element
type, argument texts, the cross check and the new results."""
import math

import pytest

import _pyzenv
import pyzenv
from .vecx_helpers import VEC_CLASSES, values, vec_info


def vec(name, *args):
    return getattr(pyzenv, name)(*args)


@pytest.mark.parametrize("name,alpha,expected", [
    ("ZnVec3b", 255, 255), ("ZnVec3b", True, 1), ("ZnVec2c", "A", 65), ("ZnVec2c", "", 0),
    ("ZnVec2c", None, 0), ("ZnVec2c", -128, -128), ("ZnVec4s", -32768, -32768), ("ZnVec1w", 65535, 65535),
    ("ZnVec4i", 7, 7), ("ZnVec2f", float("inf"), math.inf), ("ZnVec2f", 0.1, 0.100000001490116119384765625),
    ("ZnVec3d", 2.5, 2.5),
])
def test_all(name, alpha, expected):
    n = vec_info(name)[0]
    v = getattr(_pyzenv, name + "_all")(alpha)
    assert type(v) is getattr(pyzenv, name)
    assert values(v, n) == [expected] * n


@pytest.mark.parametrize("name,alpha,exc", [
    ("ZnVec3b", 256, OverflowError), ("ZnVec3b", -1, OverflowError), ("ZnVec3b", 2**40, OverflowError),
    ("ZnVec3b", 1.0, TypeError), ("ZnVec2c", 128, OverflowError), ("ZnVec4c", "AB", TypeError),
    ("ZnVec4c", "\u00e9", TypeError), ("ZnVec4c", 1.0, TypeError), ("ZnVec4c", b"A", TypeError),
    ("ZnVec1s", 32768, OverflowError), ("ZnVec1w", 65536, OverflowError), ("ZnVec1i", 2**31, OverflowError),
    ("ZnVec1i", 1.5, TypeError), ("ZnVec2f", 1e39, OverflowError), ("ZnVec2d", "1", TypeError),
    ("ZnVec2d", 10**400, TypeError),
])
def test_all_refuses_values(name, alpha, exc):
    full = vec_info(name)[2]
    with pytest.raises(exc) as info:
        getattr(_pyzenv, name + "_all")(alpha)
    assert type(info.value) is exc
    assert str(info.value) == "in method '%s_all', argument 1 of type '%s'" % (name, full)


@pytest.mark.parametrize("name,a,b,expected", [
    ("ZnVec3b", [200, 2, 0], [2, 100, 7], [255, 200, 0]),
    ("ZnVec3c", [100, -128, 11], [3, -1, 11], [44, -128, 121]),
    ("ZnVec2s", [200, -200], [200, 200], [32767, -32768]),
    ("ZnVec2w", [300, 65535], [300, 2], [65535, 65535]),
    ("ZnVec2w", [65535, 2], [65535, 2], [65535, 4]),
    ("ZnVec3i", [65536, 2, 3], [65536, 5, -1], [0, 10, -3]),
    ("ZnVec2i", [-2**31, 2**31 - 1], [-1, 2**31 - 1], [-2**31, 1]),
    ("ZnVec2f", [2.0**100, 3], [2.0**100, 0.5], [math.inf, 1.5]),
    ("ZnVec2d", [1e200, -3], [1e200, 0.5], [math.inf, -1.5]),
])
def test_mul(name, a, b, expected):
    va, vb = vec(name, *a), vec(name, *b)
    mul = getattr(_pyzenv, name + "_mul")
    assert values(mul(va, vb), len(a)) == expected
    assert values(mul(vb, va), len(a)) == expected
    assert values(va, len(a)) == a


@pytest.mark.parametrize("name,a,expected", [
    ("ZnVec4b", [1, 1, 0, 255], [1, 255, 0, 1]),
    ("ZnVec3c", [5, -128, 127], [5, -128, -127]),
    ("ZnVec2s", [7, -32768], [7, -32768]),
    ("ZnVec2w", [9, 1], [9, 65535]),
    ("ZnVec4i", [5, -2**31, 1, 0], [5, -2**31, -1, 0]),
    ("ZnVec1b", [200], [200]),
    ("ZnVec1d", [-4.5], [-4.5]),
])
def test_conj(name, a, expected):
    v = vec(name, *a)
    assert values(getattr(_pyzenv, name + "_conj")(v), len(a)) == expected
    assert values(v, len(a)) == a


def test_conj_flips_float_signs():
    r = pyzenv.ZnVec4f(1, 0, -2, float("nan")).conj()
    assert (r[0], r[1], r[2]) == (1.0, 0.0, 2.0)
    assert math.copysign(1.0, r[1]) == -1.0
    assert math.isnan(r[3]) and math.copysign(1.0, r[3]) == -math.copysign(1.0, float("nan"))


@pytest.mark.parametrize("name", ["ZnVec3b", "ZnVec3c", "ZnVec3s", "ZnVec3w"])
def test_cross_of_small_integer_elements_is_zero(name):
    r = getattr(_pyzenv, name + "_cross")(vec(name, 1, 2, 3), vec(name, 4, 5, 6))
    assert values(r, 3) == [0, 0, 0]


@pytest.mark.parametrize("name,a,b,expected", [
    ("ZnVec3d", [1, 0, 0], [0, 1, 0], [0.0, 0.0, 1.0]),
    ("ZnVec3d", [0, 1, 0], [1, 0, 0], [0.0, 0.0, -1.0]),
    ("ZnVec3f", [1, 2, 3], [4, 5, 6], [-3.0, 6.0, -3.0]),
    ("ZnVec3i", [1, 2, 3], [4, 5, 6], [-3, 6, -3]),
    ("ZnVec3i", [65536, 0, 0], [0, 65536, 0], [0, 0, 0]),
    ("ZnVec3i", [2**31 - 1, 0, 1], [0, 2, 0], [-2, 0, -2]),
])
def test_cross_product(name, a, b, expected):
    assert values(getattr(_pyzenv, name + "_cross")(vec(name, *a), vec(name, *b)), 3) == expected


def test_float_cross_rounds_each_product():
    x = 1 + 2.0**-12
    # x * x is 1 + 2^-11 + 2^-24 exactly; in float it rounds to 1 + 2^-11
    # before 1 is subtracted (a fused multiply-add would keep the 2^-24)
    assert values(pyzenv.ZnVec3f(0, x, 1).cross(pyzenv.ZnVec3f(0, 1, x)), 3) == [2.0**-11, 0.0, 0.0]


@pytest.mark.parametrize("name", [c for c in VEC_CLASSES if vec_info(c)[0] != 3])
def test_cross_fails_unless_three_elements(name, check_fails):
    n, _, full, _ = vec_info(name)
    v = vec(name)
    check_fails(lambda: getattr(_pyzenv, name + "_cross")(v, v), 952, "cn == 3",
                "zenv::Vec<%s,%d>::cross" % (full, n))


def test_cross_argument_errors_come_before_the_check(quiet):
    v = pyzenv.ZnVec2b()
    with pytest.raises(ValueError) as info:
        _pyzenv.ZnVec2b_cross(v, None)
    assert str(info.value) == "invalid null reference in method 'ZnVec2b_cross', argument 2 of type 'zenv::Vec< uchar,2 > const &'"
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnVec2b_cross(v, pyzenv.ZnVec3b())
    assert str(info.value) == "in method 'ZnVec2b_cross', argument 2 of type 'zenv::Vec< uchar,2 > const &'"


@pytest.mark.parametrize("name", ["ZnVec3b", "ZnVec2w", "ZnVec4c", "ZnVec4i", "ZnVec3f"])
def test_argument_texts(name, quiet):
    n, _, full, short = vec_info(name)
    v, other = vec(name), pyzenv.ZnMatx21d()
    cls, long_cls = "zenv::Vec< %s,%d >" % (short, n), "zenv::Vec< %s,%d >" % (full, n)
    cases = [
        (lambda: getattr(_pyzenv, name + "_mul")(other, v), TypeError,
         "in method '%s_mul', argument 1 of type '%s const *'" % (name, cls)),
        (lambda: getattr(_pyzenv, name + "_mul")(v, other), TypeError,
         "in method '%s_mul', argument 2 of type '%s const &'" % (name, long_cls)),
        (lambda: getattr(_pyzenv, name + "_mul")(v, None), ValueError,
         "invalid null reference in method '%s_mul', argument 2 of type '%s const &'" % (name, long_cls)),
        (lambda: getattr(_pyzenv, name + "_conj")(other), TypeError,
         "in method '%s_conj', argument 1 of type '%s const *'" % (name, cls)),
        (lambda: getattr(_pyzenv, name + "_cross")(other, v), TypeError,
         "in method '%s_cross', argument 1 of type '%s const *'" % (name, cls)),
        (lambda: getattr(_pyzenv, name + "_cross")(v, other), TypeError,
         "in method '%s_cross', argument 2 of type '%s const &'" % (name, cls)),
        (lambda: getattr(_pyzenv, name + "_mul")(v), TypeError, "%s_mul expected 2 arguments, got 1" % name),
        (lambda: getattr(_pyzenv, name + "_cross")(v, v, v), TypeError, "%s_cross expected 2 arguments, got 3" % name),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as info:
            call()
        assert type(info.value) is exc and str(info.value) == text


@pytest.mark.parametrize("call,text", [
    (lambda v: _pyzenv.ZnVec3b_mul(None, v), "in method 'ZnVec3b_mul', argument 1 of type 'zenv::Vec< uchar,3 > const *'"),
    (lambda v: _pyzenv.ZnVec3b_conj(None), "in method 'ZnVec3b_conj', argument 1 of type 'zenv::Vec< uchar,3 > const *'"),
    (lambda v: _pyzenv.ZnVec3b_cross(None, v), "in method 'ZnVec3b_cross', argument 1 of type 'zenv::Vec< uchar,3 > const *'"),
    (lambda v: _pyzenv.ZnVec3i_cross(None, pyzenv.ZnVec3i()), "in method 'ZnVec3i_cross', argument 1 of type 'zenv::Vec< int,3 > const *'"),
])
def test_none_as_the_vector_is_refused(call, text, quiet):
    with pytest.raises(TypeError) as info:
        call(pyzenv.ZnVec3b())
    assert str(info.value) == text


def test_results_are_new_vectors():
    a = pyzenv.ZnVec2i(3, 4)
    r1, r2 = a.mul(a), a.mul(a)
    assert r1 is not r2 and r1.this.own() and int(r1.this) != int(r2.this)
    r1[0] = 0
    assert (a[0], r2[0]) == (3, 9)
    assert a.conj() is not a
