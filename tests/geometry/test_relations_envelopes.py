"""The pass over each operand's points that finds its envelope and refuses
non-finite coordinates, ahead of everything else: at every position of
rings of every length up to a few blocks of eight, the one vertex that
reaches the other shape decides, and a NaN or infinity anywhere (holes
included) raises."""
import math

import pytest

import _pyzenv as m
import pyzenv as g
from tests.geometry.relation_helpers import multi_polygon, polygon, ring

SQUARE = [(0, 0), (100, 0), (100, 100), (0, 100)]

# The four ways to turn the picture: the reaching vertex meets each side of
# the square in turn, so that it sets each envelope bound in turn.
TURNS = [lambda x, y: (x, y), lambda x, y: (y, x), lambda x, y: (100 - x, y), lambda x, y: (x, 100 - y)]


def _star(n, k, cx, angle, turn):
    """n points on a circle of radius 10 about (cx, 50), vertex k pushed
    radially to (100, 50); turned by `turn`."""
    pts = []
    for i in range(n):
        t = angle + 2 * math.pi * (i - k) / n
        pts.append((100, 50) if i == k else (round(cx + 10 * math.cos(t)), round(50 + 10 * math.sin(t))))
    return [turn(x, y) for x, y in pts]


@pytest.mark.parametrize("kind", ["f", "i"])
@pytest.mark.parametrize("turn", range(4))
def test_reaching_vertex_at_every_position(kind, turn):
    square = polygon(kind, [TURNS[turn](x, y) for x, y in SQUARE])
    for n in range(3, 27):
        for k in range(n):
            inner = ring(kind, _star(n, k, 50, 0.0, TURNS[turn]))
            outer = ring(kind, _star(n, k, 150, math.pi, TURNS[turn]))
            where = (n, k)
            # inside, touching the side from within: covered, within
            assert m.covered_by(inner, square) and m.within(inner, square), where
            assert not m.equals(inner, square), where
            # outside, touching the side at the one vertex
            assert not m.disjoint(outer, square) and m.touches(outer, square), where
            assert not m.within(outer, square), where


BAD = [float("nan"), float("inf"), -float("inf")]


@pytest.mark.parametrize("bad", BAD, ids=["nan", "inf", "-inf"])
def test_non_finite_anywhere_raises(bad):
    for n in (3, 7, 8, 9, 16, 17, 25):
        pts = [(50 + 10 * math.cos(2 * math.pi * i / n), 50 + 10 * math.sin(2 * math.pi * i / n)) for i in range(n)]
        for k in range(n):
            for xy in (0, 1):
                spoilt = [(bad, y) if i == k and xy == 0 else (x, bad) if i == k else (x, y)
                          for i, (x, y) in enumerate(pts)]
                far = polygon("f", [(x + 1000, y) for x, y in SQUARE])  # envelopes apart
                with pytest.raises(ValueError):
                    m.disjoint(ring("f", spoilt), far)
                with pytest.raises(ValueError):
                    m.within(far, polygon("f", SQUARE, spoilt))  # in a hole
                with pytest.raises(ValueError):
                    m.equals(multi_polygon("f", [polygon("f", SQUARE), polygon("f", spoilt)]), far)


@pytest.mark.parametrize("kind", ["f", "i"])
def test_envelopes_settle_and_holes_do_not_count(kind):
    big = polygon(kind, [(x * 3, y * 3) for x, y in SQUARE], [(10, 10), (290, 10), (290, 290), (10, 290)])
    small = polygon(kind, SQUARE)
    # the hole spans nearly the whole envelope, which is the outer ring's
    assert m.within(small, big) is False and m.disjoint(small, big) is False
    assert m.equals(big, polygon(kind, [(x * 3, y * 3) for x, y in SQUARE])) is False
    far = polygon(kind, [(x + 1000, y) for x, y in SQUARE])
    assert (m.disjoint(far, big), m.intersects(far, big), m.within(far, big), m.equals(far, big)) == \
        (True, False, False, False)
    # the same shapes as line strings and multi-points
    line = getattr(g, "LineString2" + kind)([getattr(g, "Point2" + kind)(x + 1000, y) for x, y in SQUARE])
    assert m.disjoint(line, big) is True
