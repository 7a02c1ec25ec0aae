"""In-place point arithmetic: coordinate by coordinate, int points wrapping
and dividing as the int value types do (a zero divisor raises
ZeroDivisionError and changes nothing, also in a fresh interpreter), a point
combined with itself, a borrowed point carrying the change into its owner."""
import math

import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import run_python


@pytest.mark.parametrize("fn, q, expected", [
    ("add_point", (2, -3), (7, 4)), ("subtract_point", (2, -3), (3, 10)),
    ("multiply_point", (2, -3), (10, -21)), ("divide_point", (2, -3), (3, -2)),
])
def test_point_forms(fn, q, expected):
    p = pyzenv.Point2i(5, 7)
    assert getattr(m, fn)(p, pyzenv.Point2i(*q)) is None
    assert (p.x, p.y) == expected
    f = pyzenv.Point2f(5, 7)
    getattr(m, fn)(f, pyzenv.Point2f(*q))
    exact = {"add_point": (7, 4), "subtract_point": (3, 10), "multiply_point": (10, -21),
             "divide_point": (2.5, -7 / 3)}[fn]
    assert (f.x, f.y) == pytest.approx(exact)


def test_value_forms_and_wrapping():
    p = pyzenv.Point2i(2 ** 31 - 1, -5)
    m.add_value(p, 1)
    assert (p.x, p.y) == (-2 ** 31, -4)
    m.divide_value(p, 3)
    assert (p.x, p.y) == (-715827883, -1)
    f = pyzenv.Point2f(1, 2)
    m.multiply_value(f, 2)  # an int with a Point2f is taken as a float
    assert (f.x, f.y) == (2, 4)
    m.divide_value(f, 0)
    assert math.isinf(f.x) and math.isinf(f.y)
    with pytest.raises(TypeError):
        m.add_value(pyzenv.Point2i(0, 0), 2 ** 31)
    with pytest.raises(TypeError):
        m.add_value(pyzenv.Point2i(0, 0), 1.5)


def test_a_point_with_itself_and_a_borrowed_point():
    p = pyzenv.Point2i(3, 4)
    m.multiply_point(p, p)
    assert (p.x, p.y) == (9, 16)
    c = pyzenv.Circle2f(pyzenv.Point2f(1, 1), 2)
    m.add_value(c.center, 1)
    assert (c.center.x, c.center.y) == (2, 2)


@pytest.mark.parametrize("call", ["m.divide_point(p, pyzenv.Point2i(0, 1))", "m.divide_value(p, 0)",
                                  "m.divide_value(pyzenv.Point2i(-2**31, 0), -1)"])
def test_zero_divisors_in_a_subprocess(call):
    code = ("import _pyzenv as m, pyzenv\np = pyzenv.Point2i(6, 8)\ntry:\n    %s\nexcept ZeroDivisionError:\n"
            "    print('ZeroDivisionError', p.x, p.y)\n" % call)
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.strip() == "ZeroDivisionError 6 8"
