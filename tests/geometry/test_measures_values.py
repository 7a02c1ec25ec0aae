"""What the geometry measures and set operations compute: overlays of
overlapping squares in every areal family and number kind, crossings,
analytic lines and circles, the area identity and distance 0 of random
polygons, traced rings that touch themselves or carry spikes, aliasing of
outputs with inputs, and the editing functions."""
import math
import random

import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h


def P(k, x, y):
    return getattr(pyzenv, "Point2" + k)(x, y)


def square(family, k, x, y, side):
    """A square of one areal family with its minimum corner at (x, y)."""
    pts = [(x, y), (x + side, y), (x + side, y + side), (x, y + side)]
    if family == "Ring":
        return h.ring(k, pts)
    if family == "Polygon":
        return h.polygon(k, pts)
    if family == "Rect":
        return getattr(pyzenv, "Rect2" + k)(P(k, x, y), P(k, x + side, y + side))
    if family == "RotateRect":
        return getattr(pyzenv, "RotateRect2" + k)(P(k, x + side // 2, y + side // 2), side, side, pyzenv.Radian(0))
    return h.multi_polygon(k, [h.polygon(k, pts)])


FAMILIES = ["Ring", "Polygon", "Rect", "RotateRect", "MultiPolygon"]
OVERLAYS = {"intersection": 25, "union_areal": 175, "difference": 75, "sym_difference": 150}


def _areal_rows():
    from tests.geometry.test_measure_table import FUNCTIONS
    for fn, expected in OVERLAYS.items():
        for _, params, _ in FUNCTIONS[fn]:
            a, b = params[0], params[1]
            fa, fb = a[:-2], b[:-2]
            if fa in FAMILIES and fb in FAMILIES:
                yield fn, fa, fb, a[-1], expected


@pytest.mark.parametrize("fn, fa, fb, k, expected", list(_areal_rows()))
def test_overlapping_squares(fn, fa, fb, k, expected):
    a, b = square(fa, k, 0, 0, 10), square(fb, k, 5, 5, 10)
    out = getattr(pyzenv, "MultiPolygon2" + k)()
    getattr(m, fn)(a, b, out)
    assert m.area(out) == expected
    if fn in ("union_areal", "sym_difference"):
        assert m.area(getattr(m, "return_" + fn)(a, b)) == expected


@pytest.mark.parametrize("k", "fi")
def test_overlay_results_are_closed_and_in_the_result_orientation(k):
    out = m.return_union_areal(square("Ring", k, 0, 0, 10), square("Ring", k, 5, 5, 10))
    ring = out[0].outer
    pts = [(p.x, p.y) for p in ring]
    assert pts[0] == pts[-1]
    shoelace = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:]))
    assert shoelace < 0


@pytest.mark.parametrize("k", "fi")
def test_a_line_through_a_square_crosses_twice(k):
    line = h.line_string(k, [(-5, 5), (20, 5)])
    out = getattr(pyzenv, "MultiPoint2" + k)()
    m.intersection(line, square("Ring", k, 0, 0, 10), out)
    assert sorted((p.x, p.y) for p in out) == [(0, 5), (10, 5)]
    m.intersection(line, h.line_string(k, [(3, 0), (3, 10)]), out)  # replaced, not appended
    assert [(p.x, p.y) for p in out] == [(3, 5)]


def _scan_of_every_pair(ea, eb, round_point):
    """The meeting points of two segment lists as a scan of every pair finds
    them, in its order, each once after rounding: a proper crossing at
    a + t (b - a) in doubles, touching ends where they lie (orientations
    exact, as the library's)."""
    from fractions import Fraction

    def orient(a, b, c):
        d = (Fraction(b[0]) - Fraction(a[0])) * (Fraction(c[1]) - Fraction(a[1])) - \
            (Fraction(b[1]) - Fraction(a[1])) * (Fraction(c[0]) - Fraction(a[0]))
        return (d > 0) - (d < 0)

    def in_box(a, b, c):
        return min(a[0], b[0]) <= c[0] <= max(a[0], b[0]) and min(a[1], b[1]) <= c[1] <= max(a[1], b[1])

    def on(a, b, c):
        return in_box(a, b, c) and orient(a, b, c) == 0

    found = []
    for a, b in ea:
        for c, d in eb:
            if max(a[0], b[0]) < min(c[0], d[0]) or max(c[0], d[0]) < min(a[0], b[0]) or \
                    max(a[1], b[1]) < min(c[1], d[1]) or max(c[1], d[1]) < min(a[1], b[1]):
                continue
            o1, o2, o3, o4 = orient(a, b, c), orient(a, b, d), orient(c, d, a), orient(c, d, b)
            if o1 * o2 > 0 or o3 * o4 > 0:
                continue
            if o1 * o2 < 0 and o3 * o4 < 0:
                dx, dy, ex, ey = b[0] - a[0], b[1] - a[1], d[0] - c[0], d[1] - c[1]
                t = ((c[0] - a[0]) * ey - (c[1] - a[1]) * ex) / (dx * ey - dy * ex)
                found.append((a[0] + t * dx, a[1] + t * dy))
                continue
            found += [q for q, s, e in ((a, c, d), (b, c, d), (c, a, b), (d, a, b)) if on(s, e, q)]
    out, seen = [], set()
    for q in map(round_point, found):
        if q not in seen:
            seen.add(q)
            out.append(q)
    return out


@pytest.mark.parametrize("k", "fi")
def test_many_crossings_come_as_a_scan_of_every_pair_finds_them(k):
    """A zigzag across a traced square whose stretches lie along its sides,
    through its corners and across it: large enough for the tree of boxes,
    the same points in the same order as the scan of every pair."""
    import numpy as np
    rng = random.Random(4)
    square_pts = [(x, 0) for x in range(0, 60)] + [(60, y) for y in range(0, 60)] + \
        [(x, 60) for x in range(60, 0, -1)] + [(0, y) for y in range(60, 0, -1)]
    zig = [(-5, -5), (0, 0), (0, 13), (7, 13)]
    for i in range(150):
        zig.append((rng.randint(-10, 70), rng.choice([rng.randint(-10, 70), 0, 60])))
    ring = h.ring(k, square_pts)
    line = h.line_string(k, zig)
    out = getattr(pyzenv, "MultiPoint2" + k)()
    m.intersection(line, ring, out)
    closed = square_pts + square_pts[:1]
    ea = [(tuple(map(float, p)), tuple(map(float, q))) for p, q in zip(zig, zig[1:])]
    eb = [(tuple(map(float, p)), tuple(map(float, q))) for p, q in zip(closed, closed[1:])]
    if k == "f":
        want = _scan_of_every_pair(ea, eb, lambda q: (float(np.float32(q[0])), float(np.float32(q[1]))))
    else:
        away = lambda v: int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))
        want = _scan_of_every_pair(ea, eb, lambda q: (away(q[0]), away(q[1])))
    assert len(ea) * len(eb) > 4096 and len(want) > 100
    assert [(p.x, p.y) for p in out] == want


@pytest.mark.parametrize("k", "fi")
def test_point_rows(k):
    out = getattr(pyzenv, "MultiPoint2" + k)()
    m.intersection(P(k, 10, 3), square("Ring", k, 0, 0, 10), out)  # on the boundary
    assert [(p.x, p.y) for p in out] == [(10, 3)]
    m.intersection(P(k, 11, 3), square("Ring", k, 0, 0, 10), out)
    assert len(out) == 0


def test_lines_circles_and_ellipses():
    p = pyzenv.Point2f()
    m.intersection(pyzenv.Line2f(1, 0, -3), pyzenv.Line2f(0, 1, -4), p)
    assert (p.x, p.y) == (3, 4)
    m.intersection(pyzenv.Line2f(1, 0, -3), pyzenv.Line2f(2, 0, -4), p)  # parallel: IEEE quotients
    assert not math.isfinite(p.x) and not math.isfinite(p.y)
    out = pyzenv.MultiPoint2f()
    m.intersection(pyzenv.Line2f(1, 0, -3), pyzenv.Circle2f(P("f", 0, 0), 5), out)
    assert sorted((q.x, q.y) for q in out) == [(3, -4), (3, 4)]
    m.intersection(pyzenv.Circle2f(P("f", 0, 0), 5), pyzenv.Line2f(1, 0, -5), out)  # tangent
    assert [(q.x, q.y) for q in out] == [(5, 0)]
    m.intersection(pyzenv.Line2f(1, 0, -6), pyzenv.Circle2f(P("f", 0, 0), 5), out)
    assert len(out) == 0
    e = pyzenv.Ellipse2f(P("f", 1, 1), pyzenv.Size2f(4, 2), pyzenv.Radian(math.pi / 2))
    m.intersection(pyzenv.Line2f(0, 1, -1), e, out)  # the major axis runs along y
    assert sorted((round(q.x, 5), round(q.y, 5)) for q in out) == [(-1, 1), (3, 1)]
    assert m.distance(pyzenv.Line2f(1, 0, -3), pyzenv.Line2f(2, 0, -4)) == 1
    assert m.distance(pyzenv.Line2f(1, 0, -3), pyzenv.Line2f(0, 1, 0)) == 0
    assert m.distance(pyzenv.Line2f(1, 0, -20), square("Ring", "f", 0, 0, 10)) == 10


@pytest.mark.parametrize("k", "fi")
def test_distances(k):
    sq = square("Polygon", k, 0, 0, 10)
    C = getattr(pyzenv, "Circle2" + k)
    assert m.distance(C(P(k, 20, 5), 4), sq) == 6
    assert m.distance(C(P(k, 5, 5), 1), sq) == 0  # inside
    assert m.distance(C(P(k, 0, 0), 1), C(P(k, 6, 8), 2)) == 7
    assert m.distance(P(k, 5, 5), sq) == 0
    assert m.distance(P(k, 13, 14), sq) == 5
    seg = getattr(pyzenv, "Segment2" + k)(P(k, 0, 20), P(k, 10, 20))
    assert m.distance(seg, sq) == 10 and m.distance(sq, seg) == 10
    assert type(m.distance(P(k, 0, 0), P(k, 3, 4))) is float and m.distance(P(k, 0, 0), P(k, 3, 4)) == 5


def test_float_results_are_single_precision():
    d = m.distance(pyzenv.Point2f(0, 0), pyzenv.Point2f(0.1, 0))
    assert d == 0.10000000149011612


@pytest.mark.parametrize("k", "fi")
def test_random_polygons_area_identity_and_distance(k):
    rnd = random.Random(7)
    for _ in range(40):
        def star(cx, cy):
            n = rnd.randint(3, 12)
            angles = sorted(rnd.uniform(0, 2 * math.pi) for _ in range(n))
            return h.ring(k, [(round(cx + r * math.cos(t)), round(cy + r * math.sin(t)))
                              for t in angles for r in [rnd.uniform(5, 30)]])
        a, b = star(0, 0), star(rnd.uniform(-40, 40), rnd.uniform(-40, 40))
        ua, ia = m.return_union_areal(a, b), getattr(pyzenv, "MultiPolygon2" + k)()
        m.intersection(a, b, ia)
        lhs, rhs = m.area(ua) + m.area(ia), m.area(a) + m.area(b)
        # measures read a ring as given, overlays its repaired form: the
        # identity holds for valid rings (rounding may make a star cross itself)
        if k == "f" and m.is_valid(a) and m.is_valid(b):
            assert lhs == pytest.approx(rhs, rel=1e-5)
        assert (m.distance(a, b) == 0) == m.intersects(a, b)


def test_centres_centroids_and_envelopes():
    poly = h.polygon("f", [(0, 0), (10, 0), (10, 10), (0, 10)], [(0, 0), (5, 0), (5, 10), (0, 10)])
    c = m.centroid(poly)  # the hole takes the left half away
    assert (c.x, c.y) == (7.5, 5)
    assert (m.center(poly).x, m.center(poly).y) == (5, 5)
    line_ring = h.ring("f", [(0, 0), (4, 0)])  # no area: length-weighted
    assert (m.centroid(line_ring).x, m.centroid(line_ring).y) == (2, 0)
    ci = m.centroid(pyzenv.Circle2i(P("i", 3, -4), 2))
    assert type(ci) is pyzenv.Point2i and (ci.x, ci.y) == (3, -4)
    r = pyzenv.Rect2f()
    assert m.envelope(h.line_string("f", [(1, 2), (-3, 5)]), r) is None
    assert (r.min_corner.x, r.min_corner.y, r.size.w, r.size.h) == (-3, 2, 4, 3)
    e = m.return_envelope(pyzenv.Ellipse2f(P("f", 0, 0), pyzenv.Size2f(4, 2), pyzenv.Radian(math.pi / 2)))
    assert (round(e.size.w, 5), round(e.size.h, 5)) == (4, 8)
    ri = m.return_envelope(pyzenv.RotateRect2i(P("i", 0, 0), 4, 2, pyzenv.Radian(0)))
    assert (ri.min_corner.x, ri.min_corner.y, ri.size.w, ri.size.h) == (-2, -1, 4, 2)


@pytest.mark.parametrize("fn, arg", [
    ("return_envelope", lambda: pyzenv.Ring2f()),
    ("centroid", lambda: pyzenv.Polygon2i()),
    ("center", lambda: pyzenv.MultiPolygon2f()),
])
def test_empty_shapes_have_no_envelope_or_centre(fn, arg):
    with pytest.raises(RuntimeError):
        getattr(m, fn)(arg())


def test_measures_of_empty_and_degenerate_shapes():
    assert m.area(pyzenv.Ring2f()) == 0 and m.perimeter(pyzenv.Ring2i()) == 0
    assert m.length(pyzenv.LineString2f()) == 0
    assert m.area(h.ring("f", [(0, 0), (4, 0), (8, 0)])) == 0
    assert m.is_empty(pyzenv.Polygon2f()) and not m.is_empty(square("Polygon", "f", 0, 0, 1))
    with pytest.raises(RuntimeError):
        m.distance(pyzenv.Ring2f(), pyzenv.Point2f(0, 0))
    with pytest.raises(ValueError):
        m.distance(pyzenv.Point2f(math.nan, 0), pyzenv.Point2f(0, 0))


def test_rect2i_measures_wrap():
    r = pyzenv.Rect2i(P("i", 0, 0), pyzenv.Size2i(65536, 65537))
    assert m.area(r) == (65536 * 65537) % 2 ** 32
    big = pyzenv.Rect2i(P("i", 0, 0), pyzenv.Size2i(2 ** 31, 2 ** 31))
    assert m.perimeter(big) == 0


def test_products_and_azimuths():
    assert m.dot_product(P("i", 2 ** 30, 0), P("i", 4, 0)) == 0  # wraps modulo 2^32
    assert m.cross_product(P("i", 1, 0), P("i", 0, 1)) == 1
    assert m.cross_product(P("f", 0.1, 0), P("f", 0, 1)) == 0.10000000149011612
    assert m.azimuth(P("f", 1, 1), P("f", 1, 3)).radian == pytest.approx(math.pi / 2)
    assert m.azimuth(pyzenv.Vector2i(1, 0), pyzenv.Vector2i(0, -1)).radian == pytest.approx(-math.pi / 2)
    assert m.azimuth(pyzenv.Vector2f(-1, 0)).radian == pytest.approx(math.pi)
    v = m.vertical(P("f", 5, 5), pyzenv.Line2f(0, 1, -1))
    assert (v.x, v.y) == (5, 1)
    with pytest.raises(ValueError):
        m.vertical(pyzenv.Line2f(0, 0, 1), P("f", 5, 5))


TRACED = [  # a ring traced through pixel centres: a square blob, a one-pixel
            # line out of it and back (a spike), and a second blob that
            # touches the first at one corner
    (0, 0), (2, 0), (2, 1), (5, 1), (2, 1), (2, 2), (3, 2), (4, 2), (4, 4), (3, 4), (2, 4), (2, 2), (1, 2), (0, 2)]


@pytest.mark.parametrize("k", "fi")
def test_traced_ring_touching_itself_with_a_spike(k):
    ring = h.ring(k, TRACED)
    # measures read the ring as given (as Shapely): both lobes run one way,
    # the spike adds no area and its length there and back
    assert m.area(ring) == 8
    assert m.perimeter(ring) == 22
    assert (m.centroid(ring).x, m.centroid(ring).y) == (2, 2)
    # overlays repair it first
    out = m.return_union_areal(ring, square("Ring", k, 10, 10, 1))
    assert m.area(out) == 9
    assert m.area(m.return_union_areal(ring, ring)) == 8
    assert m.distance(ring, P(k, 5, 1)) == 0  # on the spike


@pytest.mark.parametrize("z0, z1", [(0.0, 0.0), (0.0, -0.0), (-0.0, 0.0)])
def test_lobes_touching_at_zero_of_either_sign(z0, z1):
    # two lobes running opposite ways that meet at the origin, passed twice:
    # as given their areas cancel (as Shapely measures them); the overlay's
    # repair splits the ring there into two shells
    ring = h.ring("f", [(z0, 0), (4, -2), (4, 2), (z1, 0), (-4, -2), (-4, 2)])
    assert m.area(ring) == 0
    assert m.area(m.return_union_areal(ring, ring)) == 16


def test_bowtie_and_holes_outside():
    # measured as given, as Shapely: the bow-tie's lobes cancel (its centroid
    # is then that of its boundary), a hole subtracts its area wherever it
    # lies; the overlays repair first (lobes kept, the hole dropped)
    bowtie = h.ring("f", [(0, 0), (10, 10), (10, 0), (0, 10)])
    assert m.area(bowtie) == 0
    assert (m.centroid(bowtie).x, m.centroid(bowtie).y) == (5, 5)
    assert m.area(m.return_union_areal(bowtie, bowtie)) == 50
    outside = h.polygon("f", [(0, 0), (4, 0), (4, 4), (0, 4)], [(10, 10), (12, 10), (12, 12)])
    assert m.area(outside) == 14
    assert m.area(m.return_union_areal(outside, square("Ring", "f", 0, 0, 1))) == 16


# area, perimeter and centroid of valid shapes as Shapely 2.2 computes them
# (float32 coordinates; our results are float32)
MEASURED = [
    ("Ring", "f", [(0, 0), (0, 4), (3, 4), (3, 0)], [], 12.0, 14.0, (1.5, 2.0)),
    ("Ring", "f", [(0.5, 0.25), (7.75, 1.5), (2.125, 6.0), (0.5, 0.25)], [],
     19.828125, 20.535693453251596, (3.4583333333333335, 2.5833333333333335)),
    ("Ring", "i", [(-3, -2), (9, -1), (11, 8), (-2, 6)], [], 104.0, 42.47634322234964,
     (3.8685897435897436, 2.8108974358974357)),
    ("Ring", "f", [(1e6, 1e6), (1e6 + 3, 1e6), (1e6 + 3, 1e6 + 2), (1e6, 1e6 + 2)], [], 6.0, 10.0,
     (1000001.5, 1000001.0)),
    ("Ring", "f", [(1e-3, 2e-3), (4e-3, 2e-3), (4e-3, 6e-3)], [], 6.000000220723447e-06, 0.012000000150874258,
     (0.003000000142492354, 0.0033333334140479565)),
    ("Polygon", "f", [(0, 0), (10, 0), (10, 8), (0, 8)], [[(2, 2), (2, 5), (6, 5), (6, 2)]], 68.0, 50.0,
     (5.176470588235294, 4.088235294117647)),
    ("MultiPolygon", "f", [[(0, 0), (4, 0), (4, 4), (0, 4)], [(10, 10), (13, 10), (11.5, 12.5)]], [],
     19.75, 24.8309518948453, (3.8037974683544302, 3.6772151898734178)),
]


@pytest.mark.parametrize("family, k, outer, holes, area, length, centroid", MEASURED)
def test_measures_of_valid_shapes_as_shapely(family, k, outer, holes, area, length, centroid):
    if family == "MultiPolygon":
        shape = h.multi_polygon(k, [h.polygon(k, p) for p in outer])
    elif family == "Polygon":
        shape = h.polygon(k, outer, *holes)
    else:
        shape = h.ring(k, outer)
    assert m.area(shape) == pytest.approx(area, rel=1e-6)
    assert m.perimeter(shape) == pytest.approx(length, rel=1e-6)
    c = m.centroid(shape)
    assert (c.x, c.y) == pytest.approx(centroid, rel=1e-6)


@pytest.mark.parametrize("bad", [math.inf, math.nan])
def test_measures_refuse_coordinates_that_are_not_finite(bad):
    # past the vector blocks of the edge sums and inside them
    for n, at in ((5, 2), (40, 37), (40, 3)):
        pts = [(math.cos(i), math.sin(i)) for i in range(n)]
        pts[at] = (pts[at][0], bad)
        for fn in (m.area, m.perimeter, m.centroid):
            with pytest.raises(ValueError, match="not finite"):
                fn(h.ring("f", pts))
        with pytest.raises(ValueError, match="not finite"):
            m.length(h.line_string("f", pts))


@pytest.mark.parametrize("k", "fi")
def test_outputs_that_are_also_inputs(k):
    if k == "f":
        a = square("MultiPolygon", k, 0, 0, 10)
        m.union_areal(a, square("MultiPolygon", k, 5, 5, 10), a)
        assert m.area(a) == 175
    b = square("MultiPolygon", k, 0, 0, 10)
    m.intersection(b, b, b)
    assert m.area(b) == 100
    r = h.ring(k, [(0, 0), (4, 0), (2, 1), (4, 4), (0, 4)])
    m.convex_hull(r, r)
    assert [(p.x, p.y) for p in r] == [(0, 0), (0, 4), (4, 4), (4, 0), (0, 0)]


def test_convex_hull_small_inputs():
    assert len(m.return_convex_hull(pyzenv.Ring2f())) == 0
    assert [(p.x, p.y) for p in m.return_convex_hull(h.ring("i", [(1, 1)]))] == [(1, 1), (1, 1)]
    two = m.return_convex_hull(h.ring("i", [(0, 0), (1, 1), (2, 2)]))
    assert [(p.x, p.y) for p in two] == [(0, 0), (2, 2), (0, 0)]


@pytest.mark.parametrize("k", "fi")
def test_editing(k):
    r = h.ring(k, [(0, 0), (0, 4), (4, 4), (4, 4), (4, 0), (0, 0)])
    u = m.return_unique(r)
    assert [(p.x, p.y) for p in u] == [(0, 0), (0, 4), (4, 4), (4, 0), (0, 0)]
    open_ring = h.ring(k, [(0, 0), (4, 0), (4, 4)])
    c = m.return_correct(open_ring)
    pts = [(p.x, p.y) for p in c]
    assert pts[0] == pts[-1] and len(pts) == 4
    assert sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:])) < 0
    assert len(open_ring) == 3  # the return_ form leaves its argument alone
    m.reverse(open_ring)
    assert [(p.x, p.y) for p in open_ring] == [(4, 4), (4, 0), (0, 0)]
    m.clear(open_ring)
    assert len(open_ring) == 0
    e = pyzenv.Ellipse2f(P("f", 0, 0), pyzenv.Size2f(1, 3), pyzenv.Radian(-0.5))
    ce = m.return_correct(e)
    assert ce.axis.w >= ce.axis.h and 0 <= ce.radian.radian < math.pi
