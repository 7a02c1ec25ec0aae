"""Conversions between geometry types, rounding to integers, and rotation,
scaling and translation: the rectangle's corner ring, rounding ties and
truncation, identities and inverses of the transforms, the rectangle cases
(a rotated Rect is a RotateRect, a scaled RotateRect its corner ring,
negative factors normalise), outputs that are also inputs."""
import math

import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h


def pts(g):
    return [(p.x, p.y) for p in g]


@pytest.mark.parametrize("k", "fi")
def test_rectangles_convert_to_their_corner_ring(k):
    P = getattr(pyzenv, "Point2" + k)
    rect = getattr(pyzenv, "Rect2" + k)(P(1, 2), P(4, 6))
    ring = getattr(pyzenv, "Ring2" + k)()
    assert m.convert(rect, ring) is None
    assert pts(ring) == [(1, 2), (1, 6), (4, 6), (4, 2), (1, 2)]
    poly = h.polygon(k, [(9, 9), (10, 9), (10, 10)], [(9.5 if k == "f" else 9, 9), (10, 9), (10, 10)])
    m.convert(rect, poly)
    assert pts(poly.outer) == pts(ring) and len(poly.inners) == 0
    m.convert(rect, poly.outer)  # a borrowed target carries the change into its owner
    assert pts(poly.outer) == pts(ring)


def test_conversions_between_kinds():
    ls = h.line_string("i", [(1, 2), (3, 4)])
    ring = pyzenv.Ring2i()
    m.convert(ls, ring)
    assert pts(ring) == [(1, 2), (3, 4)]
    ringf = pyzenv.Ring2f()
    m.convert(ring, ringf)
    assert pts(ringf) == [(1.0, 2.0), (3.0, 4.0)]
    v = pyzenv.Vector2f()
    m.convert(pyzenv.Point2f(1.5, -2), v)
    assert (v.x, v.y) == (1.5, -2)
    c = pyzenv.Circle2f()
    m.convert(pyzenv.Arc2f(pyzenv.Point2f(1, 2), 3, pyzenv.Radian(0), pyzenv.Radian(1)), c)
    assert (c.center.x, c.center.y, c.radius) == (1, 2, 3)
    same = h.ring("f", [(0, 0), (1, 1)])
    m.convert(same, same)
    assert pts(same) == [(0, 0), (1, 1)]


@pytest.mark.parametrize("strategy, expected", [
    (None, [(2, -2), (3, -3), (0, 0)]),
    (m.kRoundToNearestInt, [(2, -2), (3, -3), (0, 0)]),
    (m.kRetainIntPart, [(1, -1), (2, -2), (0, 0)]),
])
def test_convert_to_int_rounding(strategy, expected):
    line = h.line_string("f", [(1.5, -1.5), (2.5, -2.5), (math.nan, 0.25)])
    out = m.convert_to_int(line) if strategy is None else m.convert_to_int(line, strategy)
    assert type(out) is pyzenv.LineString2i and pts(out) == expected


def test_convert_to_int_saturates_keeps_every_point_and_refuses_other_strategies():
    out = m.convert_to_int(h.line_string("f", [(1e20, -1e20), (0.4, 0.4), (0.4, 0.4)]))
    assert pts(out) == [(2 ** 31 - 1, -2 ** 31), (0, 0), (0, 0)]
    with pytest.raises(ValueError):
        m.convert_to_int(pyzenv.Point2f(1, 1), 2)
    with pytest.raises(TypeError):
        m.convert_to_int(pyzenv.Point2f(1, 1), 2 ** 31)
    r = m.convert_to_int(pyzenv.Rect2f(pyzenv.Point2f(0.5, 1.5), 2.5, 3.5))
    assert (r.min_corner.x, r.min_corner.y, r.size.w, r.size.h) == (1, 2, 3, 4)


def test_rotation():
    p = m.transform_rotate(pyzenv.Point2f(1, 0), pyzenv.Radian(math.pi / 2))
    assert (round(p.x, 6), round(p.y, 6)) == (0, 1)  # +x toward +y
    rr = m.transform_rotate(pyzenv.Rect2f(pyzenv.Point2f(0, 0), 4, 2), pyzenv.Radian(math.pi))
    assert type(rr) is pyzenv.RotateRect2f
    assert (round(rr.center.x, 5), round(rr.center.y, 5), rr.size.w, rr.size.h) == (-2, -1, 4, 2)
    assert rr.radian.radian == pytest.approx(math.pi)
    twice = m.transform_rotate(rr, pyzenv.Radian(0.5))
    assert twice.radian.radian == pytest.approx(math.pi + 0.5)
    ri = m.transform_rotate(h.ring("i", [(10, 0), (0, 10)]), pyzenv.Radian(math.pi / 2))
    assert pts(ri) == [(0, 10), (-10, 0)]
    with pytest.raises(TypeError):
        m.transform_rotate(pyzenv.Point2f(1, 0), 0.5)


def test_scaling_and_translation():
    sq = pyzenv.Rect2f(pyzenv.Point2f(1, 1), 2, 3)
    s = m.transform_scale(sq, -2, 1)
    assert (s.min_corner.x, s.min_corner.y, s.size.w, s.size.h) == (-6, 1, 4, 3)
    corner_ring = m.transform_scale(pyzenv.RotateRect2f(pyzenv.Point2f(0, 0), 2, 2, pyzenv.Radian(0)), 2, 3)
    assert type(corner_ring) is pyzenv.Ring2f and len(corner_ring) == 5
    assert sorted(set(pts(corner_ring))) == [(-2, -3), (-2, 3), (2, -3), (2, 3)]
    v = m.transform_translate(pyzenv.Vector2f(1, 2), 5, 5)
    assert (v.x, v.y) == (1, 2)  # vectors ignore translation
    line = h.line_string("i", [(1, 2), (3, 4)])
    moved = m.transform_translate(line, 0.5, -0.5)
    assert pts(moved) == [(2, 2), (4, 4)]  # rounded, ties away from zero
    back = m.transform_translate(m.transform_translate(h.line_string("f", [(1, 2)]), 3, -4), -3, 4)
    assert pts(back) == [(1, 2)]
    e = m.transform_translate(pyzenv.Ellipse2f(pyzenv.Point2f(0, 0), 3, 1, pyzenv.Radian(0.2)), 1, 1)
    assert (e.center.x, e.center.y, e.axis.w, e.axis.h) == (1, 1, 3, 1)
    inf = m.transform_scale(pyzenv.Point2f(1, 1), math.inf, 1)
    assert math.isinf(inf.x)
    with pytest.raises(TypeError):
        m.transform_scale(pyzenv.Point2f(1, 1), 1e39, 1)


@pytest.mark.parametrize("fn, extra", [("transform_rotate", (pyzenv.Radian(0),)), ("transform_scale", (1, 1)),
                                       ("transform_translate", (0, 0))])
def test_identities(fn, extra):
    poly = h.polygon("f", [(0, 0), (4, 0), (4, 4)], [(1, 1), (2, 1), (2, 2)])
    out = getattr(m, fn)(poly, *extra)
    assert pts(out.outer) == pts(poly.outer) and pts(out.inners[0]) == pts(poly.inners[0])
    assert out is not poly
