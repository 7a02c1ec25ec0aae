"""What the relations answer: tables per relation for both number kinds,
inside, on the boundary, outside, crossing, shared edges, holes,
multi-polygons, lines and ellipses, and areal equality across the areal
types. Each case gives the eight answers in the order disjoint, intersects,
within, covered_by, equals, crosses, overlaps, touches; those of the
relations that have a row for the pair are checked."""
import math

import pytest

import _pyzenv as m
import pyzenv as g
from tests.geometry.relation_helpers import multi_polygon, polygon, ring
from tests.geometry.test_relation_table import RELATIONS, TABLE


def _need(*names):
    missing = [n for n in names if not hasattr(g, n)]
    if missing:
        pytest.skip("no class yet: " + ", ".join(missing))


def check(a, b, want):
    ta, tb = type(a).__name__, type(b).__name__
    got, expect = "", ""
    for rel, w in zip(RELATIONS, want):
        if (ta, tb) in TABLE[rel]:
            got += "1" if getattr(m, rel)(a, b) else "0"
            expect += w
    assert expect, (ta, tb)
    assert got == expect, (ta, tb)


KINDS = ["f", "i"]


def pt(k, x, y):
    return getattr(g, "Point2" + k)(x, y)


SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]


@pytest.mark.parametrize("k", KINDS)
@pytest.mark.parametrize("p, want", [
    ((3, 4), "01010001"),    # on the circle: covered, not within
    ((1, 1), "01110000"),
    ((4, 4), "10000000"),
])
def test_point_and_circle(k, p, want):
    check(pt(k, *p), getattr(g, "Circle2" + k)(pt(k, 0, 0), 5.0), want)


@pytest.mark.parametrize("k", KINDS)
def test_circles(k):
    C = getattr(g, "Circle2" + k)
    check(C(pt(k, 0, 0), 5.0), C(pt(k, 10, 0), 5.0), "01000001")    # tangent
    check(C(pt(k, 1, 0), 2.0), C(pt(k, 0, 0), 5.0), "01110000")
    check(C(pt(k, 0, 0), 5.0), C(pt(k, 0, 0), 5.0), "01111000")
    check(C(pt(k, 0, 0), 1.0), C(pt(k, 5, 0), 1.0), "10000000")


@pytest.mark.parametrize("k", KINDS)
def test_rectangles_points_and_circles(k):
    R, RR, C = (getattr(g, n + k) for n in ("Rect2", "RotateRect2", "Circle2"))
    rect = R(pt(k, 0, 0), pt(k, 10, 10))
    check(pt(k, 10, 5), rect, "01010001")          # on an edge
    check(pt(k, 5, 5), rect, "01110000")
    check(pt(k, 11, 5), rect, "10000000")
    check(rect, R(pt(k, 10, 0), pt(k, 20, 10)), "01000001")
    turned = RR(pt(k, 5, 5), 10, 10)
    check(pt(k, 10, 5), turned, "01010001")
    check(pt(k, 5, 5), turned, "01110000")
    diamond = RR(pt(k, 0, 0), 10, 10, g.Radian(math.pi / 4))    # corners near (+-7.07, 0), (0, +-7.07)
    check(pt(k, 6, 0), diamond, "01110000")
    check(pt(k, 4, 4), diamond, "10000000")
    check(C(pt(k, 0, 0), 4.0), diamond, "01110000")
    check(C(pt(k, 0, 0), 6.0), diamond, "01000010")
    check(C(pt(k, 5, 5), 5.0), rect, "01110000")     # a disk touching the sides inside
    check(C(pt(k, 5, 5), 6.0), rect, "01000010")
    check(rect, C(pt(k, 5, 5), 8.0), "01110000")
    check(rect, turned, "01111000")                 # the same square
    check(rect, rect, "01111000")


def test_rectangle_overlaps():
    for k in KINDS:
        R = getattr(g, "Rect2" + k)
        a = R(pt(k, 0, 0), pt(k, 10, 10))
        check(a, R(pt(k, 5, 5), pt(k, 15, 15)), "01000010")
        check(a, R(pt(k, 10, 0), pt(k, 20, 10)), "01000001")   # a shared edge
        check(a, R(pt(k, 2, 2), pt(k, 4, 4)), "01000000")
        check(R(pt(k, 2, 2), pt(k, 4, 4)), a, "01110000")


def test_lines():
    L = g.Line2f
    check(L(0.0, 1.0, 0.0), L(0.0, 2.0, -2.0), "10000000")        # parallel, apart
    check(L(0.0, 1.0, 0.0), L(0.0, -3.0, 0.0), "01111000")        # proportional
    check(L(1.0, -1.0, 0.0), L(0.0, 1.0, 0.0), "01000100")        # crossing
    check(L(0.0, 0.0, 1.0), L(0.0, 1.0, 0.0), "10000000")         # a = b = 0: empty


@pytest.mark.parametrize("line, want", [
    ((1.0, 0.0, -1.0), "01000100"),     # x = 1 crosses
    ((0.0, 1.0, -1.0), "01000001"),     # y = 1 is tangent
    ((0.0, 1.0, -1.5), "10000000"),     # y = 1.5 misses
    ((1.0, 0.0, -2.0), "01000001"),     # x = 2 is tangent
])
def test_line_and_ellipse(line, want):
    e = g.Ellipse2f(g.Point2f(0, 0), 2.0, 1.0)
    check(g.Line2f(*line), e, want)
    check(e, g.Line2f(*line), want)


def test_turned_ellipse():
    e = g.Ellipse2f(g.Point2f(0, 0), 2.0, 1.0, g.Radian(math.pi / 2))
    check(g.Line2f(0.0, 1.0, -1.9), e, "01000100")
    check(g.Line2f(1.0, 0.0, -1.1), e, "10000000")


@pytest.mark.parametrize("k", KINDS)
def test_polygons(k):
    _need("Ring2" + k, "Polygon2" + k)
    square = polygon(k, SQUARE)
    check(polygon(k, [(2, 2), (4, 2), (4, 4), (2, 4)]), square, "01110000")
    check(square, polygon(k, [(5, 5), (15, 5), (15, 15), (5, 15)]), "01000010")
    check(square, polygon(k, [(10, 0), (20, 0), (20, 10), (10, 10)]), "01000001")   # shared edge
    check(square, polygon(k, [(10, 10), (12, 10), (12, 12)]), "01000001")          # corner contact
    holed = polygon(k, SQUARE, [(1, 1), (6, 1), (6, 6), (1, 6)])
    check(polygon(k, [(2, 2), (4, 2), (4, 4), (2, 4)]), holed, "10000000")           # in the hole
    check(holed, square, "01110000")
    # equal across start vertex, orientation and closure
    check(square, polygon(k, [(10, 10), (10, 0), (0, 0), (0, 10), (10, 10)]), "01111000")
    check(ring(k, SQUARE), polygon(k, [(0, 10), (0, 0), (10, 0), (10, 10)]), "01111000")


@pytest.mark.parametrize("k", KINDS)
def test_points_and_line_strings_with_rings(k):
    _need("Ring2" + k, "LineString2" + k)
    sq = ring(k, SQUARE)
    LS = getattr(g, "LineString2" + k)
    check(pt(k, 5, 0), sq, "01010001")     # a point on an edge: covered, not within
    check(pt(k, 5, 5), sq, "01110000")
    check(pt(k, 11, 5), sq, "10000000")
    check(LS([pt(k, -5, 5), pt(k, 15, 5)]), sq, "01000100")
    check(LS([pt(k, 2, 2), pt(k, 8, 8)]), sq, "01110000")
    check(LS([pt(k, 0, 0), pt(k, 10, 0)]), sq, "01010001")


@pytest.mark.parametrize("k", KINDS)
def test_areal_equality_across_types(k):
    _need("Ring2" + k, "Polygon2" + k)
    R, RR = getattr(g, "Rect2" + k), getattr(g, "RotateRect2" + k)
    shapes = [ring(k, SQUARE), polygon(k, list(reversed(SQUARE))), R(pt(k, 0, 0), pt(k, 10, 10)),
              RR(pt(k, 5, 5), 10, 10), ring(k, SQUARE[2:] + SQUARE[:2] + [SQUARE[2]])]
    for a in shapes:
        for b in shapes:
            assert m.equals(a, b) is True, (a, b)


def test_multi_polygons():
    _need("MultiPolygon2f", "Polygon2f", "Ring2f")
    k = "f"
    a = polygon(k, SQUARE)
    b = polygon(k, [(20, 0), (30, 0), (30, 10), (20, 10)])
    mp = multi_polygon(k, [a, b])
    check(mp, polygon(k, [(2, 2), (4, 2), (4, 4), (2, 4)]), "01000000")
    assert m.within(a, mp) is True
    assert m.equals(mp, multi_polygon(k, [b, a])) is True
    assert m.touches(mp, polygon(k, [(10, 0), (20, 0), (20, 10), (10, 10)])) is True
    assert m.disjoint(mp, pt(k, 15, 5)) is True


def test_values_refused():
    with pytest.raises(ValueError):
        m.intersects(g.Circle2f(g.Point2f(0, 0), -1.0), g.Point2f(0, 0))
    with pytest.raises(ValueError):
        m.within(g.Point2f(float("nan"), 0), g.Circle2f(g.Point2f(0, 0), 1.0))
    with pytest.raises(ValueError):
        m.disjoint(g.Line2f(float("inf"), 0.0, 0.0), g.Line2f(0.0, 1.0, 0.0))


def test_exact_near_the_int_range():
    _need("Ring2i")
    r = ring("i", [(0, 0), (2000000000, 1999999999), (0, 1999999999)])
    assert m.covered_by(g.Point2i(1999999999, 1999999998), r) is False   # one unit outside
    assert m.covered_by(g.Point2i(1999999998, 1999999998), r) is True
