"""Radian: construction, single-precision sums, normalisation, degrees."""
import math

import numpy as np
import pytest

import _pyzenv as m
from pyzenv import Radian

TWO_PI_F32 = float(np.float32(6.2831855))


def f32(x):
    return float(np.float32(x))


def test_construction():
    assert Radian() == Radian(0.0)
    assert Radian(1).radian == 1.0
    assert Radian(0.1).radian == f32(0.1)


@pytest.mark.parametrize("args", [("a",), (Radian(),), (1e39,), (None,)])
def test_constructor_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Radian(*args)
    assert str(err.value) == overload_text("new_Radian", ["lumenfold::geometry::Radian::Radian(float)",
                                                          "lumenfold::geometry::Radian::Radian()"])


def test_too_many_constructor_arguments():
    with pytest.raises(TypeError, match="new_Radian expected at most 1 arguments, got 2"):
        m.new_Radian(1.0, 2.0)


def test_sum_and_difference_are_float32_and_new():
    a, b = Radian(0.1), Radian(0.2)
    s, d = a + b, a - b
    assert s.radian == float(np.float32(0.1) + np.float32(0.2))
    assert d.radian == float(np.float32(0.1) - np.float32(0.2))  # self minus the other
    assert (b - a).radian == -d.radian
    assert (a.radian, b.radian) == (f32(0.1), f32(0.2))
    assert s.thisown and s.this != a.this


def test_compound_sum_keeps_the_object():
    a = Radian(0.1)
    alias = a
    a += Radian(0.2)
    assert alias.radian == float(np.float32(0.1) + np.float32(0.2))
    assert a.this == alias.this
    a -= Radian(0.3)
    assert alias.radian == float(np.float32(0.1) + np.float32(0.2) - np.float32(0.3))


@pytest.mark.parametrize("value,period,expected", [
    (1.0, None, 1.0),
    (-1.0, None, f32(np.float64(np.float32(-1.0)) + np.float64(np.float32(6.2831855)))),
    (7.0, None, f32(7.0 - TWO_PI_F32)),
    (2 * TWO_PI_F32, None, 0.0),
    (-4 * TWO_PI_F32, None, 0.0),
    (-1e-9, None, 0.0),  # rounds up to the period, which wraps to 0
    (5.0, 2.0, 1.0),
    (-0.5, 2.0, 1.5),
    (-7.5, 3.0, 1.5),
])
def test_norm(value, period, expected):
    r = Radian(value)
    n = r.norm() if period is None else r.norm(period)
    assert n.radian == expected
    assert 0.0 <= n.radian < (TWO_PI_F32 if period is None else period)
    assert r.radian == f32(value)


def test_norm_default_is_the_float32_two_pi():
    r = Radian(-100.0)
    assert r.norm() == r.norm(6.2831855)
    assert r.norm() == r.norm(TWO_PI_F32)


@pytest.mark.parametrize("period", [0.0, -1.0, float("inf"), float("nan")])
def test_norm_refuses_a_bad_period(period):
    with pytest.raises(ValueError, match="period must be a positive finite number"):
        Radian(1.0).norm(period)


def test_norm_overload_text(overload_text):
    with pytest.raises(TypeError) as err:
        m.Radian_norm(Radian(), "x")
    assert str(err.value) == overload_text("Radian_norm", ["lumenfold::geometry::Radian::norm(float) const",
                                                           "lumenfold::geometry::Radian::norm() const"])


def test_degrees():
    assert Radian.FromDegree(180).radian == f32(math.pi)
    assert m.Radian_FromDegree(90.0).thisown
    assert Radian(f32(math.pi)).degree() == 180.0
    assert Radian(1.0).degree() == f32(180 / math.pi)


def test_from_degree_returns_a_view_of_self():
    r = Radian()
    view = r.from_degree(90.0)
    assert view.radian == r.radian == f32(math.pi / 2)
    assert view.this == r.this and not view.thisown and r.thisown
    view.radian = 2.0
    assert r.radian == 2.0
    r.radian = 3.0
    assert view.radian == 3.0


def test_negation_and_comparison():
    r = Radian(0.5)
    n = -r
    assert n.radian == -0.5 and r.radian == 0.5 and n.thisown
    assert Radian(0.5) == Radian(0.5) and Radian(0.5) != Radian(0.25)
    assert (Radian(0.5) == 0.5) is False and (Radian(0.5) != 0.5) is True
    with pytest.raises(TypeError, match="unsupported operand"):
        Radian(0.5) + 0.5
    for entry, args in [("Radian___eq__", (Radian(), 1.0)), ("Radian___ne__", (Radian(),)),
                        ("Radian___neg__", (None,)), ("Radian___add__", (Radian(), None)),
                        ("Radian___sub__", (1.0, Radian()))]:
        assert getattr(m, entry)(*args) is NotImplemented


@pytest.mark.parametrize("entry,operand,exc,text", [
    ("Radian___iadd__", 1.0, TypeError,
     "in method 'Radian___iadd__', argument 2 of type 'lumenfold::geometry::Radian const &'"),
    ("Radian___isub__", None, ValueError,
     "invalid null reference in method 'Radian___isub__', argument 2 of type 'lumenfold::geometry::Radian const &'"),
])
def test_compound_refusals(entry, operand, exc, text):
    r = Radian(1.0)
    with pytest.raises(exc) as err:
        getattr(m, entry)(r, operand)
    assert str(err.value) == text
    assert r.thisown and r.radian == 1.0


@pytest.mark.parametrize("call,exc,text", [
    (lambda: m.Radian_FromDegree("x"), TypeError, "in method 'Radian_FromDegree', argument 1 of type 'float'"),
    (lambda: m.Radian_FromDegree(1e39), OverflowError, "in method 'Radian_FromDegree', argument 1 of type 'float'"),
    (lambda: m.Radian_from_degree(Radian(), "x"), TypeError,
     "in method 'Radian_from_degree', argument 2 of type 'float'"),
    (lambda: m.Radian_radian_set(Radian(), 1e39), OverflowError,
     "in method 'Radian_radian_set', argument 2 of type 'float'"),
])
def test_float_argument_errors(call, exc, text):
    with pytest.raises(exc) as err:
        call()
    assert str(err.value) == text


def test_fromdegree_takes_one_argument():
    for args in ((), (1.0, 2.0)):
        with pytest.raises(TypeError):
            m.Radian_FromDegree(*args)


def test_nan_and_infinity_pass_through():
    assert math.isnan(Radian(float("nan")).radian)
    assert math.isnan(Radian(float("inf")).norm().radian)
