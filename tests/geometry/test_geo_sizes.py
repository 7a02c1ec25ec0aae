"""Size2f and Size2i: construction, single-precision inline arithmetic,
areas and the unsigned members."""
import math

import numpy as np
import pytest

import _pyzenv as m
from pyzenv import Size2f, Size2i

SIZE2F_PROTOTYPES = [
    "lumenfold::geometry::Size2f::Size2f()",
    "lumenfold::geometry::Size2f::Size2f(lumenfold::geometry::Size2f::Elem,lumenfold::geometry::Size2f::Elem)",
]
SIZE2I_PROTOTYPES = [
    "lumenfold::geometry::Size2i::Size2i()",
    "lumenfold::geometry::Size2i::Size2i(lumenfold::geometry::Size2i::Elem,lumenfold::geometry::Size2i::Elem)",
]


def wh(s):
    return (s.w, s.h)


def test_defaults():
    for s in (Size2f(), Size2i()):
        assert wh(s) == (0, 0) and s.area() == 0
    assert isinstance(Size2i().area(), int) and isinstance(Size2f().area(), float)


@pytest.mark.parametrize("entry,args,prototypes", [
    ("new_Size2f", (3,), SIZE2F_PROTOTYPES),
    ("new_Size2f", (1e39, 1), SIZE2F_PROTOTYPES),
    ("new_Size2i", (-1, 5), SIZE2I_PROTOTYPES),
    ("new_Size2i", (4294967296, 5), SIZE2I_PROTOTYPES),
    ("new_Size2i", (1.0, 5), SIZE2I_PROTOTYPES),
])
def test_constructor_refusals(entry, args, prototypes, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == overload_text(entry, prototypes)


def test_unsigned_extent():
    assert wh(Size2i(4294967295, 5)) == (4294967295, 5)
    s = Size2i()
    with pytest.raises(OverflowError) as err:
        s.w = -1
    assert str(err.value) == "in method 'Size2i_w_set', argument 2 of type 'lumenfold::geometry::Size2i::Elem'"
    with pytest.raises(TypeError) as err:
        s.w = 2.0
    assert str(err.value) == "in method 'Size2i_w_set', argument 2 of type 'lumenfold::geometry::Size2i::Elem'"
    with pytest.raises(OverflowError):
        s.h = 4294967296


@pytest.mark.parametrize("w,h,area", [(65536, 65536, 0), (4294967295, 2, 4294967294), (3, 7, 21)])
def test_size2i_area_wraps_modulo_2_32(w, h, area):
    assert Size2i(w, h).area() == area


def test_size2f_area_is_a_float32_product():
    assert Size2f(3, 0.1).area() == 0.30000001192092896
    assert Size2f(3, 0.1).area() == float(np.float32(3) * np.float32(0.1))


def test_scaling_and_division_in_single_precision():
    s = Size2f(0.1, 3)
    t = s * 3
    assert wh(t) == (float(np.float32(0.1) * np.float32(3)), 9.0)
    assert wh(s) == (float(np.float32(0.1)), 3.0)
    assert wh(s / 3) == (float(np.float32(0.1) / np.float32(3)), 1.0)


def test_division_by_zero_follows_ieee():
    s = Size2f(2, 0)
    q = s / 0.0
    assert q.w == math.inf and math.isnan(q.h)
    s /= 0.0
    assert s.w == math.inf and math.isnan(s.h)
    n = Size2f(-2, 1) / 0.0
    assert n.w == -math.inf


def test_compound_operators_keep_the_object():
    s = Size2f(1.5, 2)
    alias = s
    s *= 2
    assert s.this == alias.this and wh(alias) == (3.0, 4.0)
    assert s.thisown and not alias.thisown
    s /= 4
    assert wh(s) == (0.75, 1.0)


@pytest.mark.parametrize("entry,operand,exc", [
    ("Size2f___imul__", "x", TypeError),
    ("Size2f___itruediv__", Size2f(), TypeError),
    ("Size2f___imul__", 1e39, OverflowError),
])
def test_compound_operator_refusals(entry, operand, exc):
    s = Size2f(1, 1)
    with pytest.raises(exc) as err:
        getattr(m, entry)(s, operand)
    assert str(err.value) == "in method '%s', argument 2 of type 'lumenfold::geometry::Size2f::Elem'" % entry
    assert s.thisown


def test_equality():
    assert Size2f(1, 2) == Size2f(1, 2) and not Size2f(1, 2) == Size2f(2, 1)
    assert Size2i(1, 2) == Size2i(1, 2)
    assert (Size2f(1, 2) == Size2i(1, 2)) is False
    assert m.Size2f___eq__(Size2f(), 1) is NotImplemented


def test_unsupported_arithmetic():
    for op in (lambda: 2 * Size2f(1, 1), lambda: Size2f(1, 1) * Size2f(1, 1), lambda: Size2f(1, 1) // 2,
               lambda: Size2i(1, 1) * 2, lambda: Size2i(1, 1) / 2):
        with pytest.raises(TypeError, match="unsupported operand"):
            op()
    assert m.Size2f___mul__(Size2f(), Size2f()) is NotImplemented
    assert m.Size2f___truediv__(Size2f()) is NotImplemented
