"""Constructions: minimum-area rectangles, sampling on curves, segments of
rings, interpolation along line strings (with the caps on the work one call
may ask for), the discrete Frechet distance, simplification that never
empties a ring, appending, and the vision library's line clipping and arc
crossings."""
import math

import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h
from tests.helpers import run_python


def pts(g):
    return [(p.x, p.y) for p in g]


def test_min_area_rect():
    r = m.return_min_area_rect(h.ring("f", [(0, 0), (4, 0), (4, 2), (0, 2), (2, 1)]))
    assert (r.center.x, r.center.y, r.size.w, r.size.h) == (2, 1, 4, 2)
    out = pyzenv.RotateRect2f()
    m.min_area_rect(pyzenv.Ellipse2f(pyzenv.Point2f(1, 1), pyzenv.Size2f(1, 3), pyzenv.Radian(0)), out)
    assert (out.size.w, out.size.h) == (6, 2) and out.radian.radian == pytest.approx(math.pi / 2)
    with pytest.raises(RuntimeError):
        m.return_min_area_rect(pyzenv.Ring2f())


def _f32(v):
    import numpy as np
    return float(np.float32(v))


def _brute_min_rect_area(points):
    """The smallest area of the enclosing rectangles along the directions of
    all point pairs, in double: the minimum has a side along a hull edge, and
    every direction gives an enclosing rectangle."""
    best = math.inf
    for i, (ax, ay) in enumerate(points):
        for bx, by in points[i + 1:]:
            d = math.hypot(bx - ax, by - ay)
            if d == 0:
                continue
            c, s = (bx - ax) / d, (by - ay) / d
            us = [x * c + y * s for x, y in points]
            vs = [-x * s + y * c for x, y in points]
            best = min(best, (max(us) - min(us)) * (max(vs) - min(vs)))
    return best


def _inside_rect(r, points):
    """Every point on the inner side of each side of r, allowing the float
    rounding of its corners."""
    corners = [(p.x, p.y) for p in r.to_ring()][:4]
    slack = 8 * 2.0 ** -24 * max(abs(v) for c in corners for v in c)
    # the corners' orientation, whichever way the ring turns
    sign = 1 if sum(corners[i - 1][0] * corners[i][1] - corners[i][0] * corners[i - 1][1] for i in range(4)) > 0 else -1
    for i in range(4):
        (ax, ay), (bx, by) = corners[i], corners[(i + 1) % 4]
        d = math.hypot(bx - ax, by - ay)
        for x, y in points:
            if sign * ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) < -slack * d:
                return False
    return True


HEPTAGON = [(_f32(0.3 + 50 * math.cos(2 * math.pi * k / 7)), _f32(-0.7 + 50 * math.sin(2 * math.pi * k / 7)))
            for k in range(7)]


def _random_star(seed):
    import random
    rnd = random.Random(seed)
    n = rnd.randint(3, 30)
    angles = [2 * math.pi * (k + rnd.uniform(0.05, 0.95)) / n for k in range(n)]
    scale = rnd.choice((0.01, 1.0, 37.5, 1e4))
    radii = [scale * rnd.uniform(0.2, 1) for _ in range(n)]
    return [(_f32(rho * math.cos(a) + 3.3), _f32(rho * math.sin(a))) for a, rho in zip(angles, radii)]


@pytest.mark.parametrize("points", [HEPTAGON] + [_random_star(s) for s in range(12)],
                         ids=["heptagon"] + ["star%d" % s for s in range(12)])
def test_min_area_rect_keeps_fractional_sides(points):
    ring = h.ring("f", points)
    poly = pyzenv.Polygon2f()
    poly.outer = ring
    mp = pyzenv.MultiPolygon2f()
    mp.append(poly)
    for g in (ring, poly, mp):
        r = m.return_min_area_rect(g)
        assert r.size.w * r.size.h == pytest.approx(_brute_min_rect_area(points), rel=1e-5)
        assert _inside_rect(r, points)


def test_min_area_rect_of_heptagon_and_ellipse():
    # the regular heptagon of radius 50: its rectangle's area (Shapely gives the same)
    r = m.return_min_area_rect(h.ring("f", HEPTAGON))
    assert r.area() == pytest.approx(9266.54, rel=1e-5)
    assert r.long_side() != int(r.long_side())
    e = pyzenv.Ellipse2f(pyzenv.Point2f(0.5, -2), 10.7, 5.3, pyzenv.Radian(0.25))
    r = m.return_min_area_rect(e)
    assert (r.long_side(), r.short_side()) == pytest.approx((21.4, 10.6), rel=1e-6)
    assert (r.center.x, r.center.y) == (0.5, -2)


def test_sampling_on_the_curve():
    ring = m.sampling(pyzenv.Circle2f(pyzenv.Point2f(1, 2), 3), 16)
    assert len(ring) == 17 and pts(ring)[0] == pts(ring)[-1] == (4, 2)
    assert all(abs(math.hypot(x - 1, y - 2) - 3) < 1e-5 for x, y in pts(ring))
    e = pyzenv.Ellipse2f(pyzenv.Point2f(0, 0), pyzenv.Size2f(4, 2), pyzenv.Radian(0.5))
    c, s = math.cos(0.5), math.sin(0.5)
    for x, y in pts(m.sampling(e, 10)):
        u, v = x * c + y * s, -x * s + y * c
        assert (u / 4) ** 2 + (v / 2) ** 2 == pytest.approx(1, abs=1e-5)
    assert len(m.sampling(e, 0)) == 0 and len(m.sampling(e, True)) == 2


@pytest.mark.parametrize("code", [
    "_pyzenv.sampling(pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1), 2**64 - 1)",
    "_pyzenv.sampling(pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1), 2**26 + 1)",
    "_pyzenv.line_interpolate(pyzenv.LineString2f([pyzenv.Point2f(0, 0), pyzenv.Point2f(1e6, 0)]), 1e-6,"
    " pyzenv.MultiPoint2f())",
])
def test_caps_in_a_subprocess(code):
    rc, out, err = run_python("import _pyzenv, pyzenv\ntry:\n    %s\nexcept ValueError as e:\n    print('ValueError', e)\n"
                              % code)
    assert rc == 0 and out.startswith("ValueError"), err


def test_segment_sampling_covers_every_edge():
    p = h.polygon("i", [(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)], [(1, 1), (2, 1), (2, 2)])
    segs = m.segment_sampling(p)
    assert type(segs) is pyzenv.MultiSegment2f and len(segs) == 7
    assert (segs[3].first.x, segs[3].first.y, segs[3].second.x, segs[3].second.y) == (0, 4, 0, 0)


@pytest.mark.parametrize("k", "fi")
def test_line_interpolate(k):
    line = h.line_string(k, [(0, 0), (10, 0), (10, 10)])
    p = getattr(pyzenv, "Point2" + k)()
    for d, expected in ((5, (5, 0)), (15, (10, 5)), (-3, (0, 0)), (99, (10, 10)), (math.inf, (10, 10))):
        m.line_interpolate(line, d, p)
        assert (p.x, p.y) == expected
    mp = getattr(pyzenv, "MultiPoint2" + k)([getattr(pyzenv, "Point2" + k)(7, 7)])
    m.line_interpolate(line, 6, mp)
    assert pts(mp) == [(6, 0), (10, 2), (10, 8)]
    for bad in (0, -1, math.nan):
        with pytest.raises(ValueError):
            m.line_interpolate(line, bad, mp)
    with pytest.raises(TypeError):
        m.line_interpolate(line, 1e39, mp)


def test_discrete_frechet_distance():
    a = h.line_string("f", [(0, 0), (1, 0), (2, 0)])
    b = h.line_string("f", [(0, 1), (2, 1)])
    assert m.discrete_frechet_distance(a, b) == pytest.approx(math.sqrt(2))
    assert m.discrete_frechet_distance(a, a) == 0
    assert type(m.discrete_frechet_distance(h.line_string("i", [(0, 0)]), h.line_string("i", [(3, 4)]))) is float
    with pytest.raises(RuntimeError):
        m.discrete_frechet_distance(pyzenv.LineString2f(), a)


@pytest.mark.parametrize("k", "fi")
def test_simplify_never_empties(k):
    line = h.line_string(k, [(0, 0), (1, 1), (2, 0), (3, 1), (4, 0)])
    assert pts(m.return_simplify(line, 5)) == [(0, 0), (4, 0)]
    ring = h.ring(k, [(0, 0), (10, 0), (10, 1), (0, 1), (0, 0)])
    small = m.return_simplify(ring, 1000)
    assert len(small) == 4 and pts(small)[0] == pts(small)[-1]  # three vertices, still closed
    for tol in (0, -1, math.nan):
        r = h.ring(k, [(0, 0), (10, 0), (10, 1), (0, 1)])
        m.simplify(r, tol)
        assert len(r) == 4
    poly = h.polygon(k, [(0, 0), (10, 0), (10, 10), (0, 10)], [(2, 2), (3, 2), (3, 3), (2, 3)])
    m.simplify(poly, 100)
    assert len(poly.outer) == 3 and len(poly.inners[0]) == 3


@pytest.mark.parametrize("k", "fi")
def test_append(k):
    P = getattr(pyzenv, "Point2" + k)
    closed = h.ring(k, [(0, 0), (4, 0), (4, 4), (0, 0)])
    m.append(closed, P(0, 4))
    assert pts(closed) == [(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)]
    mp = getattr(pyzenv, "MultiPoint2" + k)([P(1, 1), P(2, 2)])
    m.append(mp, mp)  # the source is read before it grows
    assert pts(mp) == [(1, 1), (2, 2), (1, 1), (2, 2)]
    line = h.line_string(k, [])
    m.append(line, mp)
    assert len(line) == 4


def test_clip_line_to_segment():
    line = pyzenv.Line2f(0, 1, -2)  # y = 2
    seg = pyzenv.Segment2f()
    points = [pyzenv.Point2f(3, 7), pyzenv.Point2f(-1, 0), pyzenv.Point2f(5, 5)]
    for holder in (pyzenv.MultiPoint2f(points), pyzenv.Ring2f(points), pyzenv.LineString2f(points)):
        assert m.clip_line_to_segment(line, holder, seg) is True
        ends = sorted([(seg.first.x, seg.first.y), (seg.second.x, seg.second.y)])
        assert ends == [(-1, 2), (5, 2)]
    vec = pyzenv.Point2fVec()
    for p in points:
        vec.push_back(p)
    assert m.clip_line_to_segment(line, vec, seg) is True
    assert m.clip_line_to_segment(line, pyzenv.MultiPoint2f(), seg) is False
    assert m.clip_line_to_segment(pyzenv.Line2f(0, 0, 1), vec, seg) is False
    with pytest.raises(TypeError):
        m.clip_line_to_segment(line, points, seg)
    with pytest.raises(TypeError):
        m.clip_line_to_segment(line, vec, None)


def test_inter_between_arcs():
    out = pyzenv.MultiPoint2f([pyzenv.Point2f(9, 9)])
    c1 = pyzenv.Circle2f(pyzenv.Point2f(0, 0), 5)
    c2 = pyzenv.Circle2f(pyzenv.Point2f(8, 0), 5)
    assert m.inter_between_arcs(c1, c2, out) is True
    assert sorted(pts(out)) == [(4, -3), (4, 3)]
    upper = pyzenv.Arc2f(pyzenv.Point2f(0, 0), 5, pyzenv.Radian(0), pyzenv.Radian(math.pi))
    assert m.inter_between_arcs(upper, c2, out) is True
    assert pts(out) == [(4, 3)]
    seg = pyzenv.Segment2f(pyzenv.Point2f(-10, 3), pyzenv.Point2f(0, 3))
    assert m.inter_between_arcs(seg, c1, out) is True and pts(out) == [(-4, 3)]
    assert m.inter_between_arcs(pyzenv.Line2f(1, 0, -5), c1, out) is True and pts(out) == [(5, 0)]
    assert m.inter_between_arcs(seg, pyzenv.Point2f(0, 0), out) is False and len(out) == 0
    with pytest.raises(TypeError):
        m.inter_between_arcs(c1, c2)
