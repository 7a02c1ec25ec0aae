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
