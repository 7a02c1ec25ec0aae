"""Shape tests: simplicity with its failure code, validity with every
failure bit that applies, and the three rectangle tests, in both number
kinds. Non-finite coordinates are reported, never raised."""
import math

import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h

SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4)]


def ring(k, pts):
    return h.ring(k, pts)


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("name, build, bits", [
    ("valid", lambda k: ring(k, SQUARE), 0),
    ("valid closed", lambda k: ring(k, SQUARE + SQUARE[:1]), 0),
    ("empty", lambda k: ring(k, []), m.kEmpty),
    ("duplicate", lambda k: ring(k, [(0, 0), (4, 0), (4, 0), (4, 4), (0, 4)]), m.kDuplicatePoints),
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
    ("bad hole", lambda k: h.polygon(k, [(0, 0), (20, 0), (20, 20), (0, 20)], [(2, 2), (4, 2)]),
     m.kFewPoints | m.kPolygonInnersFailure),
    ("bad outer", lambda k: h.polygon(k, [(0, 0), (4, 4), (4, 0), (0, 4)]),
     m.kSelfIntersections | m.kPolygonOuterFailure),
])
def test_validity_table(k, name, build, bits):
    g = build(k)
    assert m.return_is_valid(g) == bits, name
    assert m.is_valid(g) is (bits == 0)


def test_non_finite_coordinates_are_invalid_not_errors():
    r = ring("f", [(0, 0), (4, 0), (math.nan, 4)])
    assert m.return_is_valid(r) == m.kInvalidCoordinate
    assert m.is_valid(r) is False and m.is_simple(r) is False
    assert m.return_is_simple(r) != 0


@pytest.mark.parametrize("k", "fi")
def test_simplicity(k):
    assert m.is_simple(h.line_string(k, [(0, 0), (4, 0), (4, 4)]))
    assert m.is_simple(h.line_string(k, [(0, 0), (4, 0), (4, 4), (0, 0)]))  # closed
    assert m.is_simple(h.line_string(k, [(0, 0), (4, 0), (4, 0), (4, 4)]))  # repeats are no failure
    codes = {m.return_is_simple(g) for g in (
        h.line_string(k, []), h.line_string(k, [(1, 1)]), h.line_string(k, [(0, 0), (4, 0), (2, 0)]),
        h.line_string(k, [(0, 0), (4, 4), (4, 0), (0, 4)]))}
    assert 0 not in codes and len(codes) == 4  # one code per failure kind
    assert m.return_is_simple(ring(k, SQUARE)) == 0
    assert not m.is_simple(ring(k, [(0, 0), (4, 4), (4, 0), (0, 4)]))
    assert m.is_simple(h.polygon(k, [(0, 0), (20, 0), (20, 20), (0, 20)], [(2, 2), (4, 2), (4, 4)]))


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
