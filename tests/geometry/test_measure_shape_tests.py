"""Shape tests: validity and simplicity by the shared rules (the table in
validity_rules.py), the failure bits and codes, and the three rectangle
tests, in both number kinds. Non-finite coordinates are reported, never
raised."""
import math

import pytest

import _pyzenv as m
from tests.geometry import relation_helpers as h
from tests.geometry.validity_rules import RULES, moved, shape

SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4)]


def ring(k, pts):
    return h.ring(k, pts)


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("place", [(0, 0, 1), (-5, -5, 1), (123456, -654321, 1), (0, 0, 1000)],
                         ids=["origin", "centred", "far", "large"])
@pytest.mark.parametrize("name, kind, outer, holes, valid, simple", RULES, ids=[r[0] for r in RULES])
def test_validity_and_simplicity_rules(k, place, name, kind, outer, holes, valid, simple):
    dx, dy, s = place
    g = shape(k, kind, moved(outer, dx, dy, s), [moved(hole, dx, dy, s) for hole in holes])
    assert m.is_valid(g) is valid and (m.return_is_valid(g) == 0) is valid
    assert m.is_simple(g) is simple and (m.return_is_simple(g) == 0) is simple


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("name, build, bits", [
    ("valid closed", lambda k: ring(k, SQUARE + SQUARE[:1]), 0),
    ("few points", lambda k: ring(k, [(0, 0), (4, 0)]), m.kFewPoints),
    ("collinear", lambda k: ring(k, [(0, 0), (4, 0), (8, 0)]), m.kWrongTopologicalDimension | m.kSpikes),
    ("spike", lambda k: ring(k, [(0, 0), (4, 0), (4, 2), (8, 2), (4, 2), (4, 4), (0, 4)]),
     m.kSpikes | m.kSelfIntersections),
    ("bowtie", lambda k: ring(k, [(0, 0), (4, 4), (4, 0), (0, 4)]), m.kSelfIntersections),
    ("hole outside", lambda k: h.polygon(k, SQUARE, [(10, 10), (12, 10), (12, 12)]),
     m.kInteriorRingsOutside),
    ("nested holes", lambda k: h.polygon(k, [(0, 0), (20, 0), (20, 20), (0, 20)],
                                         [(2, 2), (18, 2), (18, 18), (2, 18)], [(5, 5), (8, 5), (8, 8)]),
     m.kNestedInteriorRings),
    ("hole its own shell", lambda k: h.polygon(k, SQUARE, SQUARE), m.kSelfIntersections),
    ("bad hole", lambda k: h.polygon(k, [(0, 0), (20, 0), (20, 20), (0, 20)], [(2, 2), (4, 2)]),
     m.kFewPoints | m.kPolygonInnersFailure),
    ("empty hole", lambda k: h.polygon(k, [(0, 0), (20, 0), (20, 20), (0, 20)], []),
     m.kEmpty | m.kPolygonInnersFailure),
    ("bad outer", lambda k: h.polygon(k, [(0, 0), (4, 4), (4, 0), (0, 4)]),
     m.kSelfIntersections | m.kPolygonOuterFailure),
    ("line of one point", lambda k: h.line_string(k, [(1, 1)]), m.kFewPoints),
])
def test_validity_bits(k, name, build, bits):
    g = build(k)
    assert m.return_is_valid(g) == bits, name


def test_non_finite_coordinates_are_invalid_not_errors():
    r = ring("f", [(0, 0), (4, 0), (math.nan, 4)])
    assert m.return_is_valid(r) == m.kInvalidCoordinate
    assert m.is_valid(r) is False and m.is_simple(r) is False
    assert m.return_is_simple(r) != 0


@pytest.mark.parametrize("k", "fi")
def test_simplicity_codes(k):
    codes = {m.return_is_simple(g) for g in (
        h.line_string(k, [(0, 0), (4, 0), (2, 0)]), h.line_string(k, [(0, 0), (4, 4), (4, 0), (0, 4)]))}
    assert 0 not in codes and len(codes) == 2  # one code per failure kind
    # a ring of one distinct point cannot meet itself; one of two runs back
    assert m.is_simple(ring(k, [(3, 3), (3, 3), (3, 3)])) and not m.is_valid(ring(k, [(3, 3), (3, 3), (3, 3)]))
    assert m.return_is_simple(ring(k, [(0, 0), (4, 0)])) == m.return_is_simple(h.line_string(k, [(0, 0), (4, 0), (2, 0)]))


def test_exact_on_float_coordinates_of_mixed_magnitude():
    # a hexagon about the origin (values such as 1.2e-15 beside 8.66) with a
    # hole touching it at one vertex, and one whose vertex lies a float step
    # inside the shell's edge
    import numpy as np
    t = 2 * np.pi * np.arange(6) / 6
    hexagon = [(float(np.float32(10 * np.cos(a))), float(np.float32(10 * np.sin(a)))) for a in t]
    x0, y0 = hexagon[0]
    assert m.is_valid(h.polygon("f", hexagon, [(x0, y0), (2, 1), (2, -1)]))
    # the same hole with its touching vertex moved out by one float step
    out = float(np.nextafter(np.float32(x0), np.float32(np.inf)))
    assert not m.is_valid(h.polygon("f", hexagon, [(out, y0), (2, 1), (2, -1)]))


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("pts, rect, axial, rotated", [
    (SQUARE, True, True, False),
    (SQUARE[::-1] + SQUARE[-1:], True, True, False),
    ([(0, 0), (3, 4), (-1, 7), (-4, 3)], True, False, True),
    ([(0, 0), (4, 0), (4, 4)], False, False, False),
    ([(0, 0), (4, 0), (5, 4), (0, 4)], False, False, False),
    ([(0, 0), (4, 0), (4, 4), (0, 4), (0, 2)], False, False, False),
    ([], False, False, False),
])
def test_rectangle_tests(k, pts, rect, axial, rotated):
    r = ring(k, pts)
    assert (m.is_rect(r), m.is_axial_rect(r), m.is_rotate_rect(r)) == (rect, axial, rotated)


def test_float_rectangles_within_a_relative_tolerance():
    c, s = math.cos(0.3), math.sin(0.3)
    pts = [(100 * c, 100 * s), (100 * c - 50 * s, 100 * s + 50 * c), (-50 * s, 50 * c), (0, 0)]
    assert m.is_rotate_rect(ring("f", pts))
