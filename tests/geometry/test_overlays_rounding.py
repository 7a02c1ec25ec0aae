"""Overlays whose results must stay valid once their new points are put in
the result's number type: near-coincident vertices of regular polygons made
with sin/cos, crossings closer than one step of the type, thin triangles
spanning 2^31, a zigzag across a thin band, and a seeded differential table of adversarial families
against Shapely (valid by our `is_valid` and Shapely's, area within what
rounding explains, polygon and hole counts as Shapely's rounded or
fixed-precision answer)."""
import math
import random

import pytest
import shapely

from tests.geometry import overlay_families as fam


def regular_arc(n, indices, r=100.0):
    return [(r * math.cos(2 * math.pi * i / n), r * math.sin(2 * math.pi * i / n)) for i in indices]


def moved(points, dx, dy):
    return [(x + dx, y + dy) for x, y in points]


def quarter_turn(points):
    """The points in float32 turned a quarter about the origin, exactly."""
    return [(-y, x) for x, y in fam.to_f32(points)]


H = 2 ** 30

# (overlay, operand forms, type, ring a, ring b, polygons, holes); the
# counts are Shapely's: its exact answer rounded to float32 for the float
# rows, its fixed-precision overlay on the unit grid for the int rows
CASES = {
    # float rings: vertices on the axes at 6e-15 instead of 0
    "arcs meeting near the y axis": (
        "intersection", "Ring", "Ring", "f",
        [(2.8327693855456464e-14, 100), (-10.45284652709961, 99.45218658447266),
         (-99.45218658447266, 10.45284652709961)],
        [(70.71067810058594, 70.71067810058594), (6.1232337864698064e-15, 100),
         (-70.71067810058594, 70.71067810058594)], 1, 0),
    "arcs meeting near the x axis": (
        "difference", "Ring", "Ring", "f",
        [(-100, 5.665538771091293e-14), (-97.81475830078125, -20.791168212890625),
         (-95.10565185546875, -30.90169906616211)],
        [(-100, 1.2246467572939613e-14), (-1.8369701782925893e-14, -100),
         (70.71067810058594, -70.71067810058594)], 1, 0),
    "octagon and 44-gon arcs": (
        "union_areal", "Ring", "Ring", "f", regular_arc(8, (1, 2, 3)), regular_arc(44, (10, 11, 12)), 1, 0),
    "arcs at the 1e-6 scale": (
        "difference", "Ring", "Ring", "f",
        [(9.999999974752427e-07, 0.0), (6.123234271811569e-23, 9.999999974752427e-07),
         (-9.999999974752427e-07, 1.2246468543623137e-22)],
        [(8.412535521529207e-07, 5.406408263297635e-07), (2.8327694708253826e-22, 9.999999974752427e-07),
         (-5.406408263297635e-07, 8.412535521529207e-07), (9.096319786294771e-07, -4.154150019530789e-07)], 2, 0),
    # a 44-gon and the same moved by 1e-10: four slivers, valid in float32
    "slivers of a move by 1e-12 relative": (
        "difference", "MultiPolygon", "Ring", "f", fam.regular(44, 100.0),
        moved(fam.regular(44, 100.0), 4.566340268215741e-12, -9.989568894308576e-11), 4, 0),
    # a 16-gon minus its exact quarter turn: four slivers 1e-13 wide whose
    # crossings' errors in double are wider; measured again from the
    # segment ends next to them, they stay valid in float32
    "16-gon minus its quarter turn": (
        "difference", "Ring", "Ring", "f", fam.regular(16, 1234.5), quarter_turn(fam.regular(16, 1234.5)), 4, 0),
    "16-gon and its quarter turn apart": (
        "sym_difference", "Polygon", "Ring", "f", fam.regular(16, 1234.5), quarter_turn(fam.regular(16, 1234.5)),
        8, 0),
    # int rings: crossings closer than one unit round onto one point
    "point passed twice in a union": (
        "union_areal", "Ring", "Ring", "i", [(-989, 147), (-1000, -6), (-184, -983)],
        [(-1059, 29), (-1052, 121), (-994, 70)], 2, 0),
    "point passed twice in a difference": (
        "difference", "Ring", "Ring", "i", [(283, 959), (-399, 917), (-895, 446), (-972, -234)],
        [(-310, 624), (-607, 342), (-647, 682)], 1, 1),
    "pieces sharing an edge": (
        "sym_difference", "Polygon", "Polygon", "i", [(-399, 917), (-895, 446), (62, -998)],
        [(-151, 1152), (-771, 564), (-292, 1301)], 1, 0),
    "zero-width spike": (
        "intersection", "MultiPolygon", "MultiPolygon", "i", [(-77765, 7257), (-55505, 9899), (-71456, 18665)],
        [(-62111, 15131), (-67230, 27727), (-64851, 14687), (-65766, 19649), (-117082, -17212)], 1, 0),
    "thin triangles crossing at the origin": (
        "union_areal", "Ring", "Ring", "i", [(-H, -H), (H, H - 1), (H, H)], [(-H, H), (H - 1, -H), (H, -H)], 2, 0),
}


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("reverse", [False, True], ids=["as given", "a reversed"])
def test_results_valid_in_their_type(name, reverse):
    fn, fa, fb, k, a, b, polygons, holes = CASES[name]
    a, b = fam.in_type([[a[::-1] if reverse else a]], k), fam.in_type([[b]], k)
    case = (name, k, a, b)
    assert fam.check(case, fn, fa, fb) is None
    out = fam.run(fn, fam.operand(a, fa, k), fam.operand(b, fb, k), k)
    assert (len(out), sum(len(p.inners) for p in out)) == (polygons, holes)


@pytest.mark.parametrize("fn", ["difference", "sym_difference"])
@pytest.mark.parametrize("n", [4, 8, 16, 32, 64, 100])
def test_quarter_turns_keep_the_slivers_shapely_finds(n, fn):
    # a regular polygon against its exact quarter turns: slivers far thinner
    # than their crossings' errors in double. Every result is valid and
    # keeps at least the pieces of Shapely's answer rounded to float32 (its
    # overlay, in double, drops some of the thinnest: a square minus its
    # quarter turn is empty there, three slivers here)
    short = []
    for r in (1.0, 1234.5, 1e4):
        a = fam.to_f32(fam.regular(n, r))
        b = a
        for turns in (1, 2, 3):
            b = [(-y, x) for x, y in b]
            case = ("quarter turns", "f", [[a]], [[b]])
            assert fam.check(case, fn, "Ring", "Polygon", counts=False) is None
            out = fam.run(fn, fam.operand([[a]], "Ring", "f"), fam.operand([[b]], "Polygon", "f"), "f")
            exact = getattr(shapely, fam.FUNCTIONS[fn])(fam.shapely_shape([[a]]), fam.shapely_shape([[b]]))
            rounded, faithful = fam._rounded(exact, "f")
            if faithful and len(out) < len(rounded):
                short.append((r, turns, len(out), len(rounded)))
    assert short == []


@pytest.mark.parametrize("fn", fam.FUNCTIONS)
@pytest.mark.parametrize("phase", [0.0, math.pi / 1000], ids=["vertices shared", "vertices between"])
def test_int_circles_of_30000_and_1000_vertices(fn, phase):
    # valid and within the area bound; the slivers' count is left out (see
    # fam.COUNTS_DIFFER)
    a = fam.in_type([[fam.regular(30000, 10000.0)]], "i")
    b = fam.in_type([[fam.regular(1000, 10000.0, phase)]], "i")
    assert fam.check(("circles", "i", a, b), fn, "Ring", "Ring", counts=False) is None


@pytest.mark.parametrize("fn, polygons", [("difference", 0), ("sym_difference", 100)])
def test_int_circle_slivers_as_the_fixed_precision_overlay(fn, polygons):
    # the 100-gon's vertices lie within a unit of the 1000-gon's edges: the
    # slivers between them collapse as in Shapely's grid_size=1 overlay
    # (where a crossing lies exactly on a half, its pixel is the one above)
    a = fam.in_type([[fam.regular(100, 10000.0)]], "i")
    b = fam.in_type([[fam.regular(1000, 10000.0, math.pi / 1000)]], "i")
    assert fam.check(("circles", "i", a, b), fn, "Ring", "Ring") is None
    out = fam.run(fn, fam.operand(a, "Ring", "i"), fam.operand(b, "Ring", "i"), "i")
    assert len(out) == polygons


def test_repaired_operands_give_valid_results():
    # self-crossing rings are repaired and overlaid by Clipper, its result
    # snap-rounded like the others
    import _pyzenv as m
    rnd = random.Random(5)
    invalid = []
    for _ in range(150):
        k = rnd.choice("fi")
        scale = rnd.choice((10, 1000)) if k == "i" else rnd.choice((1.0, 1e-3))
        a, b = ([[[(rnd.uniform(-1, 1) * scale, rnd.uniform(-1, 1) * scale) for _ in range(rnd.randint(4, 9))]]]
                for _ in range(2))
        a, b = fam.in_type(a, k), fam.in_type(b, k)
        for fn in fam.FUNCTIONS:
            out = fam.run(fn, fam.operand(a, "Ring", k), fam.operand(b, "Polygon", k), k)
            if not all(m.is_valid(p) for p in out):
                invalid.append((fn, k, a, b))
    assert invalid == []


# The differential table: a few seeded cases of every family, every
# overlay in one operand form pair each; larger runs are rows of the
# benchmark gate.
TABLE = fam.cases(78, 4)


def _rows(family, k):
    rnd = random.Random(family + k)
    rows = [c for c in TABLE if c[0].startswith(family + " ") and c[1] == k]
    return [(c, ov) for c in rows for ov in fam.overlays(c, rnd)]


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("family", fam.FAMILIES)
def test_differential_against_shapely(family, k):
    counts = (family, k) not in fam.COUNTS_DIFFER
    failed = [(case[0],) + ov + (fam.check(case, *ov, counts=counts),) for case, ov in _rows(family, k)]
    assert [f for f in failed if f[-1] is not None] == []


def zigzag(teeth, scale):
    """A zigzag band of `teeth` teeth (x 0 to 30 per tooth, y 0 to 10, 1
    thick) and a thin band across its legs (y 5 to 5.5), both scaled."""
    legs = 2 * teeth
    low = [(15.0 * i, 10.0 if i % 2 else 0.0) for i in range(legs + 1)]
    ring = low + [(x, y + 1) for x, y in reversed(low)]
    band = [(-10.0, 5.0), (15.0 * legs + 10, 5.0), (15.0 * legs + 10, 5.5), (-10.0, 5.5)]
    return [[(scale * x, scale * y) for x, y in ring]], [[(scale * x, scale * y) for x, y in band]]


# Every crossing lies on a straight band edge between two others, so the
# symmetric difference keeps both halves of the edge at each rounded point;
# in int ten times as large the two edges of a leg come within 1.5 units of
# each other, at their own size within one (with 150 teeth, more such pairs
# than the operand's check keeps).
@pytest.mark.parametrize("fn", fam.FUNCTIONS)
@pytest.mark.parametrize("k, scale, teeth", [("f", 1.0, 12), ("f", 100.0 / 3, 12), ("i", 10, 12), ("i", 1, 12),
                                             ("i", 1, 150)],
                         ids=["float", "float far out", "int x10", "int", "int crowded"])
def test_zigzag_across_a_thin_band_is_the_exact_answer_rounded(fn, k, scale, teeth):
    a, b = zigzag(teeth, scale)
    case = ("zigzag", k, fam.in_type([a], k), fam.in_type([b], k))
    assert fam.check(case, fn, "Ring", "Ring") is None
    out = fam.run(fn, fam.operand(case[2], "Ring", k), fam.operand(case[3], "Ring", k), k)
    exact = getattr(shapely, fam.FUNCTIONS[fn])(fam.shapely_shape(case[2]), fam.shapely_shape(case[3]))
    rounded, faithful = fam._rounded(exact, k)
    assert faithful and fam.canonical(fam._ours_shape(out)) == fam.canonical(rounded)


# Two triangles whose crossings round so that an edge from a rounded point
# would cross another such edge or a stretch that stays: asked against each
# other, they send the overlay to snap rounding.
@pytest.mark.parametrize("k, a, b, fn, fa, fb", [
    ("f", [(-0.84, -0.08), (-0.64, -0.44), (-0.42, -0.54)], [(-0.74, -0.26), (1.11, -0.9), (1.02, -0.63)],
     "difference", "Ring", "MultiPolygon"),
    ("i", [(-44, -66), (46, -20), (-12, -100)], [(17, -60), (78, 101), (39, -4)], "union_areal", "Ring", "Polygon"),
])
def test_edges_from_rounded_points_that_would_cross(k, a, b, fn, fa, fb):
    case = ("", k, fam.in_type([[a]], k), fam.in_type([[b]], k))
    assert fam.check(case, fn, fa, fb) is None
