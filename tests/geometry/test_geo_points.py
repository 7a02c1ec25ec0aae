"""Point2f and Point2i: construction, members, operators, and the free
Point2i_minus_point2f."""
import math

import numpy as np
import pytest

import _pyzenv as m
from pyzenv import Point2f, Point2i, Vector2f, Vector2i

F32_MAX_BEYOND = 1e39
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1

POINT2F_PROTOTYPES = [
    "lumenfold::geometry::Point2f::Point2f()",
    "lumenfold::geometry::Point2f::Point2f(lumenfold::geometry::Point2i const &)",
    "lumenfold::geometry::Point2f::Point2f(lumenfold::geometry::Point2f::Elem const &,"
    "lumenfold::geometry::Point2f::Elem const &)",
    "lumenfold::geometry::Point2f::Point2f(lumenfold::geometry::Point2f::Vector const &)",
]
POINT2I_PROTOTYPES = [
    "lumenfold::geometry::Point2i::Point2i()",
    "lumenfold::geometry::Point2i::Point2i(lumenfold::geometry::Point2i::Elem const &,"
    "lumenfold::geometry::Point2i::Elem const &)",
    "lumenfold::geometry::Point2i::Point2i(lumenfold::geometry::Point2i::Vector const &)",
]


def xy(p):
    return (p.x, p.y)


def test_default_points_are_zero():
    assert xy(Point2f()) == (0.0, 0.0)
    assert xy(Point2i()) == (0, 0)
    assert isinstance(Point2i().x, int) and isinstance(Point2f().x, float)


def test_constructor_forms():
    assert xy(Point2f(1, 2)) == (1.0, 2.0)
    assert xy(Point2f(Point2i(3, -4))) == (3.0, -4.0)
    assert xy(Point2f(Vector2f(0.5, 1.5))) == (0.5, 1.5)
    assert xy(Point2i(Vector2i(7, 8))) == (7, 8)
    assert math.isinf(Point2f(float("inf"), 0.0).x)


@pytest.mark.parametrize("entry,args,prototypes", [
    ("new_Point2i", (1.0, 2), POINT2I_PROTOTYPES),
    ("new_Point2i", (Point2f(),), POINT2I_PROTOTYPES),
    ("new_Point2i", (Point2i(),), POINT2I_PROTOTYPES),
    ("new_Point2i", (Vector2f(),), POINT2I_PROTOTYPES),
    ("new_Point2i", (2 ** 31, 0), POINT2I_PROTOTYPES),
    ("new_Point2f", (Point2f(),), POINT2F_PROTOTYPES),
    ("new_Point2f", (F32_MAX_BEYOND, 0.0), POINT2F_PROTOTYPES),
    ("new_Point2f", (None,), POINT2F_PROTOTYPES),
    ("new_Point2f", (1.0,), POINT2F_PROTOTYPES),
])
def test_constructor_refusals(entry, args, prototypes, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == overload_text(entry, prototypes)


def test_products_and_scaling():
    p, q = Point2f(1.5, 2), Point2f(2, 3)
    assert p * q == 9.0 and isinstance(p * q, float)
    assert xy(p * 2) == (3.0, 4.0)
    assert xy(p * True) == (1.5, 2.0)
    assert Point2i(2, 3) * Point2i(4, 5) == 23
    assert isinstance(Point2i(2, 3) * Point2i(4, 5), int)
    assert xy(p / 2) == (0.75, 1.0)
    assert xy(p) == (1.5, 2.0)


def test_float_arithmetic_is_single_precision():
    p = Point2f(0.1, 0.2) + Vector2f(0.2, 0.1)
    assert p.x == float(np.float32(0.1) + np.float32(0.2))
    assert Point2f(0.1, 0.3) * Point2f(3, 0.1) == float(np.float32(0.1) * np.float32(3)
                                                       + np.float32(0.3) * np.float32(0.1))


def test_moves_by_vectors():
    assert xy(Point2f(1, 2) + Vector2f(0.5, -1)) == (1.5, 1.0)
    assert xy(Point2i(1, 2) - Vector2i(5, 5)) == (-4, -3)


def test_comparisons():
    assert Point2f(1, 2) == Point2f(1, 2)
    assert not Point2f(1, 2) == Point2f(1, 2.5)
    assert Point2f(1, 2) == Vector2f(1, 2)
    assert Point2i(1, 2) == Vector2i(1, 2)
    assert (Point2f(1, 2) == None) is False  # noqa: E711
    assert (Point2f(1, 2) == Point2i(1, 2)) is False
    assert Point2f(1, 2) != Point2f(2, 1)


@pytest.mark.parametrize("a,d,expected", [
    ((7, -7), 2, (4, -4)),       # ties away from zero
    ((5, -5), -2, (-3, 3)),
    ((6, 10), 4, (2, 3)),        # 1.5 -> 2, 2.5 -> 3
    ((7, 9), 3, (2, 3)),
    ((INT_MIN, INT_MAX), 1, (INT_MIN, INT_MAX)),
    ((INT_MAX, INT_MIN), 2, (1073741824, -1073741824)),
])
def test_integer_division_rounds_to_nearest(a, d, expected):
    assert xy(Point2i(*a) / d) == expected
    assert xy(Vector2i(*a) / d) == expected


@pytest.mark.parametrize("cls", [Point2i, Vector2i])
@pytest.mark.parametrize("a,d", [((1, 2), 0), ((0, 0), 0), ((INT_MIN, 0), -1), ((0, INT_MIN), -1)])
def test_integer_division_errors_raise_zero_division(cls, a, d):
    obj = cls(*a)
    with pytest.raises(ZeroDivisionError):
        obj / d
    with pytest.raises(ZeroDivisionError):
        getattr(m, cls.__name__ + "___truediv__")(obj, d)
    owned = cls(*a)
    with pytest.raises(ZeroDivisionError):
        owned /= d
    assert owned.thisown and xy(owned) == a  # unchanged, still owned


def test_float_division_by_zero_follows_ieee():
    p = Point2f(1, 0) / 0.0
    assert p.x == math.inf and math.isnan(p.y)


def test_integer_arithmetic_wraps():
    assert xy(Point2i(INT_MAX, INT_MIN) + Vector2i(1, -1)) == (INT_MIN, INT_MAX)
    assert xy(Point2i(65536, 3) * 65536) == (0, 196608)
    assert Point2i(65536, 0) * Point2i(65536, 0) == 0


def test_point2i_division_by_float_is_unsupported():
    with pytest.raises(TypeError, match="unsupported operand"):
        Point2i(4, 4) / 2.0


@pytest.mark.parametrize("entry,args", [
    ("Point2f___eq__", (Point2f(), 1.0)),
    ("Point2f___eq__", (Point2f(), None)),
    ("Point2f___add__", (Point2f(), 1.0)),
    ("Point2f___add__", (Point2f(), Point2f())),
    ("Point2f___sub__", (Point2f(), Vector2i())),
    ("Point2f___mul__", (Point2f(), "2")),
    ("Point2f___mul__", (Point2f(), Point2i())),
    ("Point2f___mul__", (Point2f(),)),
    ("Point2f___truediv__", (Point2f(), F32_MAX_BEYOND)),
    ("Point2i___truediv__", (Point2i(), 2.0)),
    ("Point2i___mul__", (Point2i(), 2 ** 31)),
    ("Point2i___eq__", (Point2i(), Vector2f())),
    ("Point2i___add__", (None, Vector2i())),
])
def test_operators_return_notimplemented_on_argument_errors(entry, args):
    assert getattr(m, entry)(*args) is NotImplemented


def test_python_fallbacks_for_unsupported_operands():
    for op in (lambda: Point2f() + Point2f(), lambda: 2 * Point2f(), lambda: Point2f() + Point2i(),
               lambda: Point2i() - Point2i()):
        with pytest.raises(TypeError, match="unsupported operand"):
            op()


@pytest.mark.parametrize("entry,operand,exc,text", [
    ("Point2f___iadd__", 1.0, TypeError,
     "in method 'Point2f___iadd__', argument 2 of type 'lumenfold::geometry::Point2f::Vector const &'"),
    ("Point2f___iadd__", None, ValueError, "invalid null reference in method 'Point2f___iadd__', "
                                           "argument 2 of type 'lumenfold::geometry::Point2f::Vector const &'"),
    ("Point2f___isub__", Vector2i(), TypeError,
     "in method 'Point2f___isub__', argument 2 of type 'lumenfold::geometry::Point2f::Vector const &'"),
    ("Point2f___imul__", Point2f(), TypeError,
     "in method 'Point2f___imul__', argument 2 of type 'lumenfold::geometry::Point2f::Elem'"),
    ("Point2f___imul__", F32_MAX_BEYOND, OverflowError,
     "in method 'Point2f___imul__', argument 2 of type 'lumenfold::geometry::Point2f::Elem'"),
    ("Point2i___itruediv__", 2 ** 31, OverflowError,
     "in method 'Point2i___itruediv__', argument 2 of type 'lumenfold::geometry::Point2i::Elem'"),
    ("Point2i___imul__", 2.0, TypeError,
     "in method 'Point2i___imul__', argument 2 of type 'lumenfold::geometry::Point2i::Elem'"),
])
def test_compound_operators_raise(entry, operand, exc, text):
    self_ = Point2f(1, 2) if entry.startswith("Point2f") else Point2i(1, 2)
    with pytest.raises(exc) as err:
        getattr(m, entry)(self_, operand)
    assert str(err.value) == text
    assert self_.thisown  # a refused operand leaves self's ownership alone


def test_compound_operators_change_in_place():
    p = Point2f(1, 2)
    p += Vector2f(1, 1)
    p -= Vector2f(0.5, 0.5)
    p *= 4
    p /= 2
    assert xy(p) == (3.0, 5.0)


def test_setters():
    p = Point2f()
    p.x = float("nan")
    p.y = float("inf")
    assert math.isnan(p.x) and p.y == math.inf
    with pytest.raises(OverflowError) as err:
        p.x = F32_MAX_BEYOND
    assert str(err.value) == "in method 'Point2f_x_set', argument 2 of type 'lumenfold::geometry::Point2f::Elem'"
    q = Point2i()
    with pytest.raises(TypeError) as err:
        q.y = 1.0
    assert str(err.value) == "in method 'Point2i_y_set', argument 2 of type 'lumenfold::geometry::Point2i::Elem'"
    with pytest.raises(OverflowError):
        q.x = 2 ** 31
    q.x = INT_MIN
    assert q.x == INT_MIN


def test_point2i_minus_point2f():
    a, b = Point2i(3, 4), Point2f(0.5, 1.5)
    v = m.Point2i_minus_point2f(a, b)
    assert isinstance(v, Vector2f) and v.thisown
    assert xy(v) == (2.5, 2.5)
    assert xy(a) == (3, 4) and xy(b) == (0.5, 1.5)
    assert m.Point2i_minus_point2f(b, a) is NotImplemented
    assert m.Point2i_minus_point2f(a) is NotImplemented
    assert m.Point2i_minus_point2f(a, None) is NotImplemented


def test_none_as_self():
    with pytest.raises(TypeError) as err:
        m.Point2f_type(None)
    assert str(err.value) == "in method 'Point2f_type', argument 1 of type 'lumenfold::geometry::Point2f const *'"
    with pytest.raises(TypeError) as err:
        m.Point2i_x_get(None)
    assert str(err.value) == "in method 'Point2i_x_get', argument 1 of type 'lumenfold::geometry::Point2i *'"
    with pytest.raises(TypeError) as err:
        m.Point2f___iadd__(None, Vector2f())
    assert str(err.value) == "in method 'Point2f___iadd__', argument 1 of type 'lumenfold::geometry::Point2f *'"
    assert m.Point2f_x_set(None, 1.0) is None
    assert m.delete_Point2i(None) is None
    assert m.Point2f___add__(None, Vector2f()) is NotImplemented
