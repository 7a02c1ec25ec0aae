"""Relations of line strings that cross themselves, and of shapes holding
long runs of one repeated point (what a resized point vector holds). A
crossing of two line strings proves nothing about `within`, `covered_by` and
`equals`: the other may run along the same stretch elsewhere. A run of
repeats changes no answer and costs time in proportion to its length, not
to its square. The answers of the usual DE-9IM meaning (as Shapely gives
them) are kept as literals, in the order of `check`."""
import pytest

import _pyzenv as m
import pyzenv as g

from tests.geometry.relation_helpers import line_string, polygon
from tests.geometry.test_relations_semantics import check
from tests.helpers import ROOT, run_python

X = [(0, 0), (4, 4), (4, 0), (0, 4)]
BOWTIE = X + X[:1]
STAR = [(0, 0), (2, 6), (4, 0), (-1, 4), (5, 4), (0, 0)]


@pytest.mark.parametrize("k", ["f", "i"])
@pytest.mark.parametrize("what, a, b, a_with_b, b_with_a", [
    ("X, itself", X, X, "01111000", "01111000"),
    ("X, reversed", X, X[::-1], "01111000", "01111000"),
    ("bowtie, from another vertex", BOWTIE, BOWTIE[1:] + BOWTIE[1:2], "01111000", "01111000"),
    ("star, reversed", STAR, STAR[::-1], "01111000", "01111000"),
    ("X, drawn with its crossing as a vertex", X, [(0, 0), (2, 2), (4, 4), (4, 0), (2, 2), (0, 4)],
     "01111000", "01111000"),
    ("X's first two edges, X", X[:3], X, "01110000", "01000000"),
    ("a stretch across the crossing, X", [(1, 1), (3, 3)], X, "01110000", "01000000"),
    ("X with a tail, X", X + [(0, 6)], X, "01000000", "01110000"),
])
def test_line_strings_that_cross_themselves(k, what, a, b, a_with_b, b_with_a):
    la, lb = line_string(k, a), line_string(k, b)
    check(la, lb, a_with_b)
    check(lb, la, b_with_a)


# Every relation row between line strings, rings, polygons and
# multi-polygons, on the triangle (0, 0), (5, 7), (9, 1) and a turned copy
# (with itself, and against a triangle sharing its edge from (0, 0)), once
# plain and once with one vertex repeated 200,000 times; both must give
# the same answers. Quadratic in the run, one row would take hours.
REPEATS = r"""
import sys
import _pyzenv as m
import pyzenv as g
from tests.geometry.test_relation_table import TABLE

REL = sys.argv[1] if len(sys.argv) > 1 else %r
N = 200000
SHAPES = {"a": [(0, 0), (5, 7), (9, 1)], "b": [(0, 0), (9, 1), (4, -6)]}


def run(k, pts, n):
    P = getattr(g, "Point2" + k)
    kind = "LineString2" + k
    v = getattr(g, kind)()
    v.resize(n + len(pts) - 1)
    v[0] = P(*pts[0])  # the first point, n times over
    for i, xy in enumerate(pts[1:]):
        v[n + i] = P(*xy)
    return v


def shape(t, k, pts, n):
    line = run(k, pts, n)
    if t == "LineString":
        return line
    r = getattr(g, "Ring2" + k)()
    m.convert(line, r)
    if t == "Ring":
        return r
    p = getattr(g, "Polygon2" + k)()
    p.outer = r
    if t == "Polygon":
        return p
    mp = getattr(g, "MultiPolygon2" + k)()
    getattr(m, "Polygon2" + k + "Vec_push_back")(mp, p)
    return mp


TYPES = ("LineString", "Ring", "Polygon", "MultiPolygon")
bad = []
for ta, tb in sorted(TABLE[REL]):
    if ta[:-2] not in TYPES or tb[:-2] not in TYPES:
        continue
    k = ta[-1]
    for first, second in (("a", "a"), ("a", "b")):
        want = getattr(m, REL)(shape(ta[:-2], k, SHAPES[first], 1), shape(tb[:-2], k, SHAPES[second], 1))
        got = getattr(m, REL)(shape(ta[:-2], k, SHAPES[first], N), shape(tb[:-2], k, SHAPES[second], N))
        if got != want:
            bad.append((ta, tb, first, second, want, got))
print(bad)
"""


@pytest.mark.parametrize("rel", ["disjoint", "intersects", "within", "covered_by", "equals", "crosses", "overlaps",
                                 "touches"])
def test_runs_of_a_repeated_point_change_nothing_and_take_no_time_by_their_square(rel):
    code, out, err = run_python(REPEATS % rel, extra_path=[ROOT])
    assert code == 0, err
    assert out.strip() == "[]"



# Small random shapes on a coarse grid (shared vertices, collinear edges,
# touching corners), each vertex repeated 1 to 70 times in succession,
# against Shapely on the shapes without the repeats. Line strings that are
# not simple are left out: on those GEOS and the usual boundary rule part
# ways (an end lying inside the string's own interior).
def _repeated(rng, pts):
    return [p for p in pts for _ in range(rng.choice([1, 1, 2, 5, 70]))]


def _line(rng, span):
    from shapely.geometry import LineString
    while True:
        pts = [(rng.randint(0, span), rng.randint(0, span)) for _ in range(rng.randint(2, 5))]
        s = LineString(pts)
        if s.length > 0 and s.is_simple:
            return pts, s


def _convex(rng, span):
    from shapely.geometry import MultiPoint, Polygon
    while True:
        hull = MultiPoint([(rng.randint(0, span), rng.randint(0, span)) for _ in range(5)]).convex_hull
        if hull.geom_type == "Polygon":
            pts = [(int(x), int(y)) for x, y in hull.exterior.coords[:-1]]
            return pts, Polygon(pts)


PAIRS = {
    "LineString, LineString": (_line, _line, ["disjoint", "intersects", "within", "covered_by", "equals", "crosses"]),
    "LineString, Polygon": (_line, _convex, ["disjoint", "intersects", "within", "covered_by", "crosses"]),
    "Polygon, Polygon": (_convex, _convex, ["disjoint", "intersects", "within", "covered_by", "equals", "overlaps",
                                            "touches"]),
}


def _ours(k, kind, pts):
    return line_string(k, pts) if kind == "LineString" else polygon(k, pts)


@pytest.mark.parametrize("k", ["f", "i"])
@pytest.mark.parametrize("pair", sorted(PAIRS))
def test_shapes_with_repeated_vertices_agree_with_shapely(k, pair):
    import random

    import shapely
    make_a, make_b, rels = PAIRS[pair]
    kind_a, kind_b = pair.split(", ")
    rng = random.Random(7)
    bad = []
    for _ in range(300):
        span = rng.choice([2, 3, 5, 8])
        (a, sa), (b, sb) = make_a(rng, span), make_b(rng, span)
        if kind_a == kind_b and rng.random() < 0.3:
            b, sb = a[::-1], sa.reverse()   # the same point set, from the other end
        oa, ob = _ours(k, kind_a, _repeated(rng, a)), _ours(k, kind_b, _repeated(rng, b))
        for rel in rels:
            if bool(getattr(m, rel)(oa, ob)) != bool(getattr(shapely, rel)(sa, sb)):
                bad.append((rel, a, b))
        if m.distance(oa, ob) != pytest.approx(shapely.distance(sa, sb), rel=2e-7, abs=1e-12):
            bad.append(("distance", a, b))
    assert bad == []


# Distances over runs of one repeated point and over a path walked to and
# fro: the same as without the repeats, to the bit; and between polygons of
# many vertices: in time that does not grow with the product of the sizes.
DISTANCES = r"""
import _pyzenv as m
import pyzenv as g

N = 200000

out = []
for k in "fi":
    P = getattr(g, "Point2" + k)
    # N times (0, 0) (what a resize fills in), then two more points; and a
    # copy moved away
    a = getattr(g, "LineString2" + k)()
    a.resize(N)
    a.push_back(P(-5, 7))
    a.push_back(P(-9, 1))
    b = m.transform_translate(a, 100, 3)
    plain_a = getattr(g, "LineString2" + k)([P(0, 0), P(-5, 7), P(-9, 1)])
    plain_b = m.transform_translate(plain_a, 100, 3)
    out.append(m.distance(a, b) == m.distance(plain_a, plain_b))
    # to and fro along one segment, N times
    c = getattr(g, "LineString2" + k)([P(3, 4) if i % 2 else P(-2, 1) for i in range(N)])
    out.append(m.distance(c, b) == m.distance(getattr(g, "LineString2" + k)([P(3, 4), P(-2, 1)]), plain_b))
# two disks of radius 100, 100 apart, drawn to 0.001: 628,320 vertices each
disks = []
for x in (0, 300):
    mp = g.MultiPolygon2f()
    m.convert_to_multipolygon(mp, g.Circle2f(g.Point2f(x, 0), 100.0), 0.001)
    disks.append(mp)
out.append(abs(m.distance(*disks) - 100) < 1e-3)
print(out)
"""


def test_distances_over_repeats_and_many_vertices():
    code, out, err = run_python(DISTANCES, extra_path=[ROOT])
    assert code == 0, err
    assert out.strip() == str([True] * 5)


@pytest.mark.parametrize("k", ["f", "i"])
@pytest.mark.parametrize("spread", [1000.0, 1e-3])
def test_distance_of_many_segments_is_the_least_of_each_segment_alone(k, spread):
    """Line strings of 300 segments each, far apart or nearly touching (one
    of each segment's distances the least of many near ties): the distance
    is the least of the distances of each segment alone, which are measured
    pair by pair."""
    import random
    rng = random.Random(3)
    P = getattr(g, "Point2" + k)
    scale = 1000 if k == "i" else 1
    for _ in range(4):
        a = [(round(rng.uniform(0, 1) * scale), round(rng.uniform(0, 1) * scale)) for _ in range(301)]
        b = [(round((1 + spread + rng.uniform(0, 1)) * scale), round(rng.uniform(0, 1) * scale)) for _ in range(301)]
        la = line_string(k, a)
        lb = line_string(k, b)
        each = min(m.distance(getattr(g, "LineString2" + k)([la[i], la[i + 1]]), lb) for i in range(300))
        assert m.distance(la, lb) == each
