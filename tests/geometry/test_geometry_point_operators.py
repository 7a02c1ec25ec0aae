"""The typed point and vector operators: result types (mixed int and float
give float), values with int wrapping, and NotImplemented with no error
pending for every failure: wrong types, order, None, counts, numbers of the
wrong kind or beyond their range."""
import math

import pytest

import _pyzenv as m
import pyzenv

P2f, P2i, V2f, V2i = pyzenv.Point2f, pyzenv.Point2i, pyzenv.Vector2f, pyzenv.Vector2i


@pytest.mark.parametrize("fn, a, b, cls, expected", [
    ("vector2f_eq_point2f", V2f(1, 2), P2f(1, 2), bool, True),
    ("vector2i_eq_point2i", V2i(1, 2), P2i(1, 3), bool, False),
    ("vector2f_add_point2f", V2f(1, 2), P2f(0.5, 1), P2f, (1.5, 3)),
    ("vector2i_add_point2i", V2i(1, 2), P2i(2 ** 31 - 1, 1), P2i, (-2 ** 31, 3)),
    ("point2i_add_vector2f", P2i(1, 2), V2f(0.5, 0.5), P2f, (1.5, 2.5)),
    ("vector2f_add_point2i", V2f(0.5, 0.5), P2i(1, 2), P2f, (1.5, 2.5)),
    ("point2f_minus_point2f", P2f(3, 4), P2f(1, 1), V2f, (2, 3)),
    ("point2i_minus_point2i", P2i(3, -2 ** 31), P2i(1, 1), V2i, (2, 2 ** 31 - 1)),
    ("point2i_minus_vector2f", P2i(3, 4), V2f(0.5, 1), P2f, (2.5, 3)),
    ("point2f_minus_Point2i", P2f(3.5, 4), P2i(1, 1), V2f, (2.5, 3)),
    ("float_mutiply_point2f", 2, P2f(1.5, -1), P2f, (3, -2)),
    ("int32_mutiply_point2i", 2, P2i(2 ** 30, 3), P2i, (-2 ** 31, 6)),
    ("float_mutiply_vector2f", 0.5, V2f(3, 4), V2f, (1.5, 2)),
    ("int32_mutiply_vector2i", -1, V2i(3, 4), V2i, (-3, -4)),
    ("point2i_mutiply_float", P2i(3, 4), 0.5, P2f, (1.5, 2)),
    ("float_mutiply_point2i", 0.5, P2i(3, 4), P2f, (1.5, 2)),
    ("vector2i_mutiply_float", V2i(3, 4), 0.5, V2f, (1.5, 2)),
    ("float_mutiply_vector2i", math.inf, V2i(1, 0), V2f, (math.inf, math.nan)),
])
def test_results(fn, a, b, cls, expected):
    r = getattr(m, fn)(a, b)
    assert type(r) is cls
    if cls is bool:
        assert r is expected
    else:
        got = (r.x, r.y)
        assert all((math.isnan(e) and math.isnan(g)) or g == e for g, e in zip(got, expected))


@pytest.mark.parametrize("fn, args", [
    ("vector2f_add_point2f", (P2f(1, 2), V2f(1, 2))),
    ("vector2f_add_point2f", (V2f(1, 2), None)),
    ("vector2f_add_point2f", (V2f(1, 2),)),
    ("vector2f_add_point2f", (V2f(1, 2), P2f(0, 0), P2f(0, 0))),
    ("int32_mutiply_point2i", (2.0, P2i(1, 1))),
    ("int32_mutiply_point2i", (2 ** 31, P2i(1, 1))),
    ("float_mutiply_point2f", (1e39, P2f(1, 1))),
    ("point2i_mutiply_float", (P2i(1, 1), "x")),
    ("point2i_minus_point2i", (P2i(1, 1), P2f(1, 1))),
])
def test_failures_give_not_implemented(fn, args):
    assert getattr(m, fn)(*args) is NotImplemented
