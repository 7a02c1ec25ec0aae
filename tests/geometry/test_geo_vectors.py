"""Vector2f and Vector2i, and the angle's unit vector."""
import math

import numpy as np
import pytest

import _pyzenv as m
from pyzenv import Point2f, Point2i, Radian, Vector2f, Vector2i

VECTOR2F_PROTOTYPES = [
    "lumenfold::geometry::Vector2f::Vector2f()",
    "lumenfold::geometry::Vector2f::Vector2f(lumenfold::geometry::Vector2f::Elem const &,"
    "lumenfold::geometry::Vector2f::Elem const &)",
    "lumenfold::geometry::Vector2f::Vector2f(lumenfold::geometry::Vector2f::Point const &)",
    "lumenfold::geometry::Vector2f::Vector2f(lumenfold::geometry::Vector2i const &)",
    "lumenfold::geometry::Vector2f::Vector2f(lumenfold::geometry::Vector2f const &)",
]
VECTOR2I_PROTOTYPES = [
    "lumenfold::geometry::Vector2i::Vector2i()",
    "lumenfold::geometry::Vector2i::Vector2i(lumenfold::geometry::Vector2i::Elem const &,"
    "lumenfold::geometry::Vector2i::Elem const &)",
    "lumenfold::geometry::Vector2i::Vector2i(lumenfold::geometry::Point2i const &)",
    "lumenfold::geometry::Vector2i::Vector2i(lumenfold::geometry::Vector2i const &)",
]


def xy(v):
    return (v.x, v.y)


def f32(x):
    return float(np.float32(x))


def test_constructor_forms():
    assert xy(Vector2f()) == (0.0, 0.0) and xy(Vector2i()) == (0, 0)
    assert xy(Vector2f(Point2f(1, 2))) == (1.0, 2.0)
    assert xy(Vector2f(Vector2i(-3, 4))) == (-3.0, 4.0)
    assert xy(Vector2i(Point2i(5, 6))) == (5, 6)
    src = Vector2f(1, 2)
    copy = Vector2f(src)
    copy.x = 9
    assert xy(src) == (1.0, 2.0) and copy.this != src.this


@pytest.mark.parametrize("entry,args,prototypes", [
    ("new_Vector2f", (Point2i(),), VECTOR2F_PROTOTYPES),
    ("new_Vector2f", (None,), VECTOR2F_PROTOTYPES),
    ("new_Vector2i", (1.0, 2.0), VECTOR2I_PROTOTYPES),
    ("new_Vector2i", (Vector2f(),), VECTOR2I_PROTOTYPES),
    ("new_Vector2i", (None,), VECTOR2I_PROTOTYPES),
])
def test_constructor_refusals(entry, args, prototypes, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == overload_text(entry, prototypes)


def test_arithmetic():
    v, w = Vector2f(1, 2), Vector2f(3, -4)
    assert xy(v + w) == (4.0, -2.0) and xy(v - w) == (-2.0, 6.0) and xy(-v) == (-1.0, -2.0)
    assert v * w == -5.0 and isinstance(v * w, float)
    assert Vector2i(1, 2) * Vector2i(3, -4) == -5 and isinstance(Vector2i(1, 2) * Vector2i(3, 4), int)
    assert xy(v * 2) == (2.0, 4.0) and xy(v / 4) == (0.25, 0.5)
    assert xy(Vector2i(5, -5) / 2) == (3, -3)
    assert xy(v) == (1.0, 2.0)
    assert xy(-Vector2i(-2 ** 31, 1)) == (-2 ** 31, -1)  # negation wraps
    assert xy(Vector2f(0.1, 0) * 3)[0] == float(np.float32(0.1) * np.float32(3))


@pytest.mark.parametrize("x,y,length", [(3, 4, 5.0), (0, 0, 0.0), (-5, 12, 13.0), (1, 1, f32(math.sqrt(2)))])
def test_length(x, y, length):
    assert Vector2f(x, y).length() == length
    assert Vector2i(x, y).length() == length
    assert isinstance(Vector2i(x, y).length(), float)


def test_length_does_not_overflow_for_large_ints():
    assert Vector2i(2 ** 31 - 1, 2 ** 31 - 1).length() == f32(math.hypot(2 ** 31 - 1, 2 ** 31 - 1))


@pytest.mark.parametrize("x,y,angle", [
    (1, 0, 0.0), (0, 1, math.pi / 2), (-1, 0, math.pi), (0, -1, -math.pi / 2), (1, 1, math.pi / 4),
    (-3, -3, -3 * math.pi / 4), (0, 0, 0.0),
])
def test_azimuth_measures_from_x_toward_y(x, y, angle):
    for v in (Vector2f(x, y), Vector2i(x, y)):
        az = v.azimuth()
        assert isinstance(az, Radian) and az.thisown
        assert az.radian == f32(angle)


def test_azimuth_of_negative_zero_is_pi_not_minus_pi():
    assert Vector2f(-1, -0.0).azimuth().radian == f32(math.pi)


@pytest.mark.parametrize("angle,expected", [
    (0.0, (1.0, 0.0)),
    (math.pi / 2, (0.0, 1.0)),
    (math.pi, (-1.0, 0.0)),
    (-math.pi / 4, (math.sqrt(0.5), -math.sqrt(0.5))),
    (7 * math.pi / 2, (0.0, -1.0)),
])
def test_unit_vector(angle, expected):
    r = Radian(angle)
    u = r.unit_vector()
    assert isinstance(u, Vector2f) and u.thisown
    assert xy(u) == pytest.approx(expected, abs=1e-6)
    u.x = 7
    assert r.radian == f32(angle)


def test_unit_vector_none_self():
    with pytest.raises(TypeError) as err:
        m.Radian_unit_vector(None)
    assert str(err.value) == "in method 'Radian_unit_vector', argument 1 of type 'lumenfold::geometry::Radian const *'"


def test_unsupported_operands():
    for op in (lambda: 2 * Vector2f(), lambda: Vector2f() + Vector2i(), lambda: Vector2f() // 2):
        with pytest.raises(TypeError, match="unsupported operand"):
            op()
    assert (Vector2f() == Point2i()) is False
    for entry, args in [("Vector2f___neg__", (None,)), ("Vector2f___mul__", (Vector2f(), Vector2i())),
                        ("Vector2i___mul__", (Vector2i(), 1.5)), ("Vector2i___add__", (Vector2i(), None)),
                        ("Vector2f___truediv__", (Vector2f(), "2"))]:
        assert getattr(m, entry)(*args) is NotImplemented


@pytest.mark.parametrize("entry,operand,exc,text", [
    ("Vector2f___imul__", Vector2f(), TypeError,
     "in method 'Vector2f___imul__', argument 2 of type 'lumenfold::geometry::Vector2f::Elem'"),
    ("Vector2i___iadd__", None, ValueError,
     "invalid null reference in method 'Vector2i___iadd__', argument 2 of type 'lumenfold::geometry::Vector2i const &'"),
    ("Vector2i___isub__", Vector2f(), TypeError,
     "in method 'Vector2i___isub__', argument 2 of type 'lumenfold::geometry::Vector2i const &'"),
])
def test_compound_operator_refusals(entry, operand, exc, text):
    v = Vector2f(1, 1) if entry.startswith("Vector2f") else Vector2i(1, 1)
    with pytest.raises(exc) as err:
        getattr(m, entry)(v, operand)
    assert str(err.value) == text
    assert v.thisown


def test_compound_operators():
    v = Vector2i(1, 2)
    alias = v
    v += Vector2i(1, 1)
    v -= Vector2i(0, 3)
    v *= 3
    v /= 2
    assert xy(v) == (3, 0) and v.this == alias.this


def test_setters():
    v = Vector2f()
    with pytest.raises(TypeError) as err:
        v.x = "1"
    assert str(err.value) == "in method 'Vector2f_x_set', argument 2 of type 'lumenfold::geometry::Vector2f::Elem'"
    w = Vector2i()
    with pytest.raises(TypeError):
        w.y = 1.0
    with pytest.raises(OverflowError):
        w.y = -2 ** 31 - 1
