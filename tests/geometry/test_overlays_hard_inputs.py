"""Overlays of polygon sets on hard inputs, against what Shapely 2.2 gives
(kept as literals): pieces meeting at corners around a region they enclose,
a hole touching its shell, axis-aligned float crossings that must land on
the input coordinates, coordinates of very different magnitude; and valid
input read as given against the same shape sent through the repair."""
import pytest

import _pyzenv as m
from tests.geometry import relation_helpers as h


def sq(x, y, s):
    return [(x, y), (x + s, y), (x + s, y + s), (x, y + s)]


def summary(out):
    return len(out), sum(len(p.inners) for p in out), m.area(out)


def overlay(fn, k, a, b):
    out = getattr(m, "return_" + fn)(a, b) if fn in ("union_areal", "sym_difference") else None
    if out is None:
        import pyzenv
        out = getattr(pyzenv, "MultiPolygon2" + k)()
        getattr(m, fn)(a, b, out)
    return out


CELLS_A = [(sq(0, 0, 10), sq(3, 3, 4)), (sq(15, 0, 10), sq(18, 3, 4))]
CELLS_B = [(sq(6, 6, 10), sq(9, 9, 4)), (sq(21, 6, 10), sq(24, 9, 4))]


def cells(k, cs):
    return h.multi_polygon(k, [h.polygon(k, s, hole) for s, hole in cs])


CELL_RESULTS = {
    "intersection": (3, 0, 32),
    "difference": (4, 0, 136),
    "union_areal": (1, 4, 304),
    # the pieces of either side meet at corners around the holes' remains:
    # eight polygons, no holes (not pieces joined at points around a hole)
    "sym_difference": (8, 0, 272),
}


# int polygon sets have the intersection row alone
@pytest.mark.parametrize("fn, k", [(fn, "f") for fn in CELL_RESULTS] + [("intersection", "i")])
def test_cells_with_holes_meeting_at_corners(fn, k):
    expected = CELL_RESULTS[fn]
    assert summary(overlay(fn, k, cells(k, CELLS_A), cells(k, CELLS_B))) == expected


@pytest.mark.parametrize("k", "fi")
def test_squares_meeting_at_corners_around_a_gap(k):
    a = h.multi_polygon(k, [h.polygon(k, sq(1, 0, 1)), h.polygon(k, sq(2, 1, 1))])
    b = h.multi_polygon(k, [h.polygon(k, sq(1, 2, 1)), h.polygon(k, sq(0, 1, 1))])
    out = m.return_union_areal(a, b) if k == "f" else overlay("intersection", k, a, a)
    assert summary(out) == ((4, 0, 4) if k == "f" else (2, 0, 2))


def test_hole_touching_its_shell_stays_a_hole():
    p = h.polygon("f", sq(0, 0, 10), [(0, 5), (4, 3), (4, 7)])
    assert summary(m.return_union_areal(p, h.ring("f", sq(20, 20, 1)))) == (2, 1, 93)


def test_axis_aligned_float_crossings_land_on_the_input_coordinates():
    s = 1.37
    a = h.polygon("f", [(x * s, y * s) for x, y in sq(0, 0, 10)], [(x * s, y * s) for x, y in sq(3, 3, 4)])
    b = h.polygon("f", [(x * s, y * s) for x, y in sq(6, 6, 10)], [(x * s, y * s) for x, y in sq(9, 9, 4)])
    out = overlay("intersection", "f", a, b)
    assert len(out) == 1 and len(out[0].inners) == 0
    assert m.area(out) == pytest.approx(26.27659561004657, rel=1e-6)
    assert {(p.x, p.y) for p in out[0].outer} == {
        (8.220000267028809, 9.59000015258789), (8.220000267028809, 13.699999809265137),
        (9.59000015258789, 8.220000267028809), (9.59000015258789, 9.59000015258789),
        (12.329999923706055, 12.329999923706055), (12.329999923706055, 13.699999809265137),
        (13.699999809265137, 8.220000267028809), (13.699999809265137, 12.329999923706055)}


@pytest.mark.parametrize("fn, expected", [
    ("intersection", (1, 0, 3.999999914318324e-06)),
    ("difference", (1, 1, 4e12)),
    ("union_areal", (1, 0, 4e12)),
    ("sym_difference", (1, 1, 4e12)),
])
def test_coordinates_of_very_different_magnitude(fn, expected):
    big, tiny = h.ring("f", sq(-1e6, -1e6, 2e6)), h.ring("f", sq(1e-3, 1e-3, 2e-3))
    n, holes, area = summary(overlay(fn, "f", big, tiny))
    assert (n, holes) == expected[:2]
    assert area == pytest.approx(expected[2], rel=1e-6)


# a valid shape read as given, and the same region sent through the repair
# by a zero-width spike, a point passed twice or its closing point repeated
SHELL = [(0, 0), (8, 0), (8, 6), (4, 9), (0, 6)]
REPAIRED = [
    [(0, 0), (8, 0), (11, 0), (8, 0), (8, 6), (4, 9), (0, 6)],      # spike
    [(0, 0), (8, 0), (8, 6), (4, 9), (4, 9), (0, 6), (0, 0)],       # repeats
    [(0, 0), (8, 0), (8, 6), (4, 9), (0, 6), (0, 0), (0, 0)],       # closing point twice
]


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("fn", ["intersection", "difference", "union_areal", "sym_difference"])
@pytest.mark.parametrize("other", REPAIRED)
def test_read_as_given_and_repaired_agree(k, fn, other):
    cut = h.ring(k, [(4, -2), (12, 4), (4, 12), (-3, 4)])
    a, b = h.ring(k, SHELL), h.ring(k, other)
    given, repaired = overlay(fn, k, a, cut), overlay(fn, k, b, cut)
    assert summary(given) == summary(repaired)
    assert [sorted((p.x, p.y) for p in q.outer) for q in given] == \
        [sorted((p.x, p.y) for p in q.outer) for q in repaired]


def test_invalid_input_keeps_its_repair():
    # a bow-tie's lobes, a hole outside its shell: as the normalisation leaves them
    bowtie = h.ring("f", [(0, 0), (10, 10), (10, 0), (0, 10)])
    assert summary(m.return_union_areal(bowtie, h.ring("f", sq(20, 0, 1)))) == (3, 0, 51)
    outside = h.polygon("f", sq(0, 0, 4), [(10, 10), (12, 10), (12, 12)])
    assert summary(m.return_sym_difference(outside, h.ring("f", sq(2, 2, 4)))) == (2, 0, 24)


# valid operands whose boundaries meet along edges and at vertices (the
# overlay traced along them cuts at those input points): (polygons, holes,
# area) of each overlay as Shapely 2.2 gives them
CONTACTS = {
    "edge shared whole": (sq(0, 0, 4), [], sq(4, 0, 4),
                          [(0, 0, 0), (1, 0, 16), (1, 0, 32), (1, 0, 32)]),
    "edge shared in part": (sq(0, 0, 4), [], sq(4, 2, 4),
                            [(0, 0, 0), (1, 0, 16), (1, 0, 32), (1, 0, 32)]),
    "corners touching": (sq(0, 0, 4), [], sq(4, 4, 4),
                         [(0, 0, 0), (1, 0, 16), (2, 0, 32), (2, 0, 32)]),
    "the same ring reversed": (sq(0, 0, 4), [], sq(0, 0, 4)[::-1],
                               [(1, 0, 16), (0, 0, 0), (1, 0, 16), (0, 0, 0)]),
    "filling the hole": (sq(0, 0, 8), [sq(2, 2, 4)], sq(2, 2, 4),
                         [(0, 0, 0), (1, 1, 48), (1, 0, 64), (1, 0, 64)]),
    "vertex on an edge, crossing": (sq(0, 0, 8), [], [(8, 4), (12, 2), (12, 10), (4, 10)],
                                    [(1, 0, 5.333333333333334), (1, 0, 58.666666666666664),
                                     (1, 0, 98.66666666666667), (2, 0, 93.33333333333334)]),
    "along and across": (sq(0, 0, 6), [], [(2, 0), (4, 0), (8, 3), (4, 6), (3, 9), (-2, 3)],
                         [(1, 0, 31.35), (4, 0, 4.65), (1, 0, 48.15), (7, 0, 16.8)]),
}
FUNCTIONS = ["intersection", "difference", "union_areal", "sym_difference"]


@pytest.mark.parametrize("name, k", [(name, k) for name in CONTACTS for k in "fi"
                                     if k == "f" or all(float(c[2]).is_integer() for c in CONTACTS[name][3])])
def test_boundaries_meeting_along_edges_and_at_vertices(name, k):
    a, holes, b, expected = CONTACTS[name]
    pa = h.polygon(k, a, *holes) if holes else h.ring(k, a)
    for fn, (n, nh, area) in zip(FUNCTIONS, expected):
        out = overlay(fn, k, pa, h.ring(k, b))
        assert summary(out)[:2] == (n, nh), fn
        assert m.area(out) == pytest.approx(area, rel=1e-6, abs=1e-9), fn


# Operands with a hole touching its shell, or two members touching, at a
# vertex that lies inside the other ring's edge (or inside an edge of the
# hole itself): the result's rings meet there too, and must be split there
# as Shapely splits them. Each operand: the rings of one polygon (shell
# first), or a list of members' shells.
TOUCHING = {
    "members touching inside an edge": (
        [[(-20, 4), (3, 4), (3, 27), (-20, 27)], [(2, 27), (6, 34), (-10, 28)]],
        [[(-6, 8), (16, 8), (16, 30), (-6, 30)], [(10, 30), (19, 34), (4, 34)]],
        {"intersection": (3, 0, 195.056946), "difference": (3, 0, 377.943054),
         "union_areal": (1, 1, 891.943054), "sym_difference": (8, 0, 696.886108)}),
    "hole vertex on the other shell's edge": (
        ([(16, -16), (30, -16), (30, -2), (16, -2)], [(21, -16), (18, -7), (17, -7)]),
        ([(4, -7), (34, -7), (34, 23), (4, 23)], [(8, -7), (20, -5), (5, 8)]),
        {"intersection": (1, 0, 61.858974), "difference": (3, 0, 129.641026),
         "union_areal": (1, 2, 936.641026), "sym_difference": (5, 0, 874.782051)}),
    "hole vertex inside the shell's edge": (
        ([(-20, 8), (9, 8), (9, 37), (-20, 37)], [(-11, 8), (4, 35), (-15, 28)]),
        ([(-14, 0), (26, 0), (26, 40), (-14, 40)], [(-12, 0), (-12, 3), (-13, 26)]),
        {"intersection": (3, 0, 465.125470), "difference": (2, 0, 171.874530),
         "union_areal": (1, 3, 1770.374530), "sym_difference": (5, 0, 1305.249060)}),
    "hole touching itself": (
        ([(3, 20), (13, 20), (13, 30), (3, 30)], [(5, 20), (9, 25), (4, 26)]),
        ([(7, 19), (32, 19), (32, 44), (7, 44)], [(16, 19), (10, 41), (11, 36)]),
        {"intersection": (1, 0, 57.005882), "difference": (3, 0, 28.494118),
         "union_areal": (1, 3, 649.494118), "sym_difference": (6, 0, 592.488235)}),
}


@pytest.mark.parametrize("name, fn", [(name, fn) for name in TOUCHING for fn in CELL_RESULTS])
def test_rings_touching_inside_an_edge_are_split_there(name, fn):
    a, b, expected = TOUCHING[name]

    def operand(rings):
        if isinstance(rings, tuple):
            return h.polygon("f", *rings)
        return h.multi_polygon("f", [h.polygon("f", shell) for shell in rings])
    out = overlay(fn, "f", operand(a), operand(b))
    polygons, holes, area = summary(out)
    assert (polygons, holes) == expected[fn][:2]
    assert area == pytest.approx(expected[fn][2], rel=1e-6)
    assert all(m.is_valid(p) for p in out)


# A column two units wide and 200,000 high, its sides in unit steps, that
# crosses itself at the top (a small bow-tie), so it is repaired before the
# overlay: every one of its segments overlaps every other in x. In a fresh
# interpreter, as a repair whose search for crossings grows as the square
# of the vertices would not come back.
TALL = """
import json, sys
import _pyzenv as m, pyzenv
H = 200000
column = [(0, y) for y in range(H + 1)] + [(2, H + 2), (0, H + 2)] + [(2, y) for y in range(H, -1, -1)]
strip = [(1, -5), (2, -5), (2, H // 2), (1, H // 2)]
ring = lambda pts: pyzenv.Ring2i([pyzenv.Point2i(x, y) for x, y in pts])
a, b = ring(column), ring(strip)
out = {}
for fn in ("union_areal", "intersection"):
    r = m.return_union_areal(a, b) if fn == "union_areal" else pyzenv.MultiPolygon2i()
    if fn == "intersection":
        m.intersection(a, b, r)
    out[fn] = [len(r), sum(len(p.inners) for p in r), m.area(r), all(m.is_valid(p) for p in r)]
print(json.dumps(out))
"""


def test_tall_self_crossing_column_repaired_as_shapely():
    import json

    import shapely
    from shapely.geometry import Polygon

    from tests.helpers import run_python
    rc, stdout, stderr = run_python(TALL)
    assert rc == 0, stderr
    got = json.loads(stdout)
    H = 200000
    column = [(0, y) for y in range(H + 1)] + [(2, H + 2), (0, H + 2)] + [(2, y) for y in range(H, -1, -1)]
    a = shapely.make_valid(Polygon(column))
    b = Polygon([(1, -5), (2, -5), (2, H // 2), (1, H // 2)])
    for fn, peer in (("union_areal", shapely.union(a, b)), ("intersection", shapely.intersection(a, b))):
        polygons, holes, area, valid = got[fn]
        parts = [g for g in getattr(peer, "geoms", [peer]) if g.area > 0]
        assert valid
        assert (polygons, holes) == (len(parts), sum(len(g.interiors) for g in parts))
        assert area == pytest.approx(peer.area, rel=1e-12)
