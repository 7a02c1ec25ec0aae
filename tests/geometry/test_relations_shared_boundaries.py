"""Relations of shapes that share boundaries, with coordinates of very
different magnitude in one shape (8.66 beside 1.2e-15, as in regular
polygons about the origin): identical shapes, reversed or from another
vertex, shapes sharing edges, runs of edges or a vertex from inside and
outside, and line strings along the boundary. Every relation is checked both
ways against the answers of the usual DE-9IM meaning (as Shapely gives
them), kept here as literals."""
import numpy as np
import pytest

import pyzenv as g
from tests.geometry.relation_helpers import line_string, multi_polygon, polygon, ring
from tests.geometry.test_relations_semantics import check

EQUAL = "01111000"


def shape(k, operand):
    """Our operand of ("ring" | "polygon" | "multi", [[shell, holes...], ...])
    or ("line", points)."""
    kind, body = operand
    if kind == "line":
        return line_string(k, body)
    if kind == "ring":
        return ring(k, body[0][0])
    if kind == "polygon":
        return polygon(k, *body[0])
    return multi_polygon(k, [polygon(k, *rings) for rings in body])


def hexagon(r=10.0):
    t = 2 * np.pi * np.arange(6) / 6
    return [(float(np.float32(r * np.cos(a))), float(np.float32(r * np.sin(a)))) for a in t]


@pytest.mark.parametrize("turn", ["itself", "closed", "reversed", "from vertex 2"])
def test_hexagon_about_the_origin_equals_itself(turn):
    pts = hexagon()
    other = {"itself": pts, "closed": pts + pts[:1], "reversed": pts[::-1], "from vertex 2": pts[2:] + pts[:2]}[turn]
    a, b = g.Ring2f([g.Point2f(*p) for p in pts]), g.Ring2f([g.Point2f(*p) for p in other])
    check(a, b, EQUAL)
    check(b, a, EQUAL)
    check(polygon("f", pts), multi_polygon("f", [polygon("f", other)]), EQUAL)


@pytest.mark.parametrize("edges", [1, 2, 3])
def test_line_along_the_hexagon_is_covered_not_within(edges):
    pts = hexagon()
    for start in range(6):
        path = [pts[(start + i) % 6] for i in range(edges + 1)]
        line, area = line_string("f", path), ring("f", pts)
        check(line, area, "01010001")
        check(area, line, "01000001")


# The smallest pairs that were answered wrongly while pieces of shared
# boundary were located by a rounded midpoint: (what, a, b, answers of a with
# b, of b with a), float32 coordinates.
SMALLEST = [
    ('200-gon ring with ring: itself',
     ('ring', [[[(918831.625, 0.0), (918378.1875, 28861.197265625), (5.626221016852284e-11, 918831.625)]]]),
     ('ring', [[[(918831.625, 0.0), (918378.1875, 28861.197265625), (5.626221016852284e-11, 918831.625)]]]),
     '01111000', '01111000'),
    ('200-gon ring with ring: reversed',
     ('ring', [[[(918831.625, 0.0), (918378.1875, 28861.197265625), (5.626221016852284e-11, 918831.625)]]]),
     ('ring', [[[(5.626221016852284e-11, 918831.625), (918378.1875, 28861.197265625), (918831.625, 0.0)]]]),
     '01111000', '01111000'),
    ('200-gon polygon with polygon: reversed',
     ('polygon',
      [[[(918831.625, 0.0), (5.626221016852284e-11, 918831.625), (-649712.0625, -649712.0625)],
        [(-649712.0625, -649712.0625), (-314491.75, -334899.71875), (-334899.71875, -314491.75)]]]),
     ('polygon',
      [[[(-649712.0625, -649712.0625), (5.626221016852284e-11, 918831.625), (918831.625, 0.0)],
        [(-334899.71875, -314491.75), (-314491.75, -334899.71875), (-649712.0625, -649712.0625)]]]),
     '01111000', '01111000'),
    ('200-gon multi with multi: from vertex 125',
     ('multi',
      [[[(918831.625, 0.0), (918378.1875, 28861.197265625), (5.626221016852284e-11, 918831.625)]],
       [[(-568322.5625, -1109012.5), (-567869.1875, -1080151.375), (-568322.5625, -1051290.125)]]]),
     ('multi',
      [[[(918831.625, 0.0), (918378.1875, 28861.197265625), (5.626221016852284e-11, 918831.625)]],
       [[(-568322.5625, -1109012.5), (-567869.1875, -1080151.375), (-568322.5625, -1051290.125)]]]),
     '01111000', '01111000'),
    ('16-gon ring with multi: 2 edges shared from inside',
     ('ring',
      [[[(28102.7421875, 28102.7421875), (15209.0947265625, 36718.00390625),
         (2.433573958668389e-12, 39743.28125)]]]),
     ('multi',
      [[[(28102.7421875, 28102.7421875), (15209.0947265625, 36718.00390625),
         (2.433573958668389e-12, 39743.28125)]]]),
     '01111000', '01111000'),
    ('16-gon ring with line: two edges',
     ('ring', [[[(39743.28125, 0.0), (28102.7421875, 28102.7421875), (2.433573958668389e-12, 39743.28125)]]]),
     ('line', [(28102.7421875, 28102.7421875), (2.433573958668389e-12, 39743.28125)]),
     '01000001', '01010001'),
    ('16-gon polygon with line: two edges',
     ('polygon',
      [[[(28102.7421875, 28102.7421875), (2.433573958668389e-12, 39743.28125),
         (15209.0947265625, -36718.00390625)],
        [(28102.7421875, 28102.7421875), (7604.54736328125, 18359.001953125),
         (18359.001953125, 7604.54736328125)]]]),
     ('line', [(28102.7421875, 28102.7421875), (2.433573958668389e-12, 39743.28125)]),
     '01000001', '01010001'),
    ('8-gon ring with ring: edge shared from outside',
     ('ring',
      [[[(39895.24609375, 0.0), (-28210.19921875, -28210.19921875), (-7.32863769670189e-12, -39895.24609375)]]]),
     ('ring',
      [[[(-7.32863769670189e-12, -39895.24609375), (-28210.19921875, -28210.19921875),
         (-23978.669921875, -57889.62890625)]]]),
     '01000001', '01000001'),
    ('8-gon ring with line: edge',
     ('ring',
      [[[(39895.24609375, 0.0), (-28210.19921875, -28210.19921875), (-7.32863769670189e-12, -39895.24609375)]]]),
     ('line', [(-28210.19921875, -28210.19921875), (-7.32863769670189e-12, -39895.24609375)]),
     '01000001', '01010001'),
    ('8-gon polygon with line: edge',
     ('polygon',
      [[[(39895.24609375, 0.0), (-28210.19921875, 28210.19921875), (-28210.19921875, -28210.19921875),
         (-7.32863769670189e-12, -39895.24609375)],
        [(-28210.19921875, -28210.19921875), (-3.664318848350945e-12, -19947.623046875),
         (-19947.623046875, 2.442879232233963e-12)]]]),
     ('line', [(-28210.19921875, -28210.19921875), (-7.32863769670189e-12, -39895.24609375)]),
     '01000001', '01010001'),
    ('100-gon polygon with multi: 18 edges shared from outside',
     ('polygon',
      [[[(50528.140625, 0.0), (-48055.1171875, 15614.0537109375), (-50528.140625, 6.187912595517764e-12),
         (-34588.890625, -36833.4296875)],
        [(-48055.1171875, 15614.0537109375), (-24470.353515625, 6282.91845703125),
         (-23489.9375, 9300.32421875)]]]),
     ('multi',
      [[[(-48055.1171875, 15614.0537109375), (-50528.140625, 6.187912595517764e-12),
         (-34588.890625, -36833.4296875)]]]),
     '01000000', '01110000'),
    ('16-gon ring with ring: 2 edges shared from inside',
     ('ring',
      [[[(-1.310821533203125, 1.310821533203125), (-1.8537814617156982, 2.2702274990494284e-16),
         (1.7126708030700684, -0.7094115018844604)]]]),
     ('ring',
      [[[(-1.310821533203125, 1.310821533203125), (-1.8537814617156982, 2.2702274990494284e-16), (0.0, 0.0)]]]),
     '01000000', '01110000'),
    ('3-gon ring with polygon: edge shared from inside',
     ('ring',
      [[[(4.69025182723999, 8.123754501342773), (-9.38050365447998, 1.148780387900646e-15),
         (4.69025182723999, -8.123754501342773)]]]),
     ('polygon',
      [[[(-9.38050365447998, 1.148780387900646e-15), (4.69025182723999, -8.123754501342773), (0.0, 0.0)]]]),
     '01000000', '01110000'),
    ('3-gon ring with line: chord',
     ('ring',
      [[[(4.69025182723999, 8.123754501342773), (-9.38050365447998, 1.148780387900646e-15),
         (4.69025182723999, -8.123754501342773)]]]),
     ('line', [(-9.38050365447998, 1.148780387900646e-15), (4.69025182723999, 8.123754501342773)]),
     '01000001', '01010001'),
    ('3-gon polygon with multi: vertex shared from inside',
     ('polygon',
      [[[(4.69025182723999, 8.123754501342773), (-9.38050365447998, 1.148780387900646e-15),
         (4.69025182723999, -8.123754501342773)],
        [(-9.38050365447998, 1.148780387900646e-15), (2.345125913619995, -4.061877250671387),
         (2.345125913619995, 4.061877250671387)]]]),
     ('multi',
      [[[(-9.38050365447998, 1.148780387900646e-15), (2.345125913619995, -4.061877250671387),
         (1.8761006593704224, 3.2495017051696777)]]]),
     '01000001', '01000001'),
    ('3-gon multi with line: chord',
     ('multi',
      [[[(4.69025182723999, 8.123754501342773), (-9.38050365447998, 1.148780387900646e-15),
         (4.69025182723999, -8.123754501342773)]],
       [[(4.69025182723999, 8.123754501342773), (18.76100730895996, 16.247509002685547),
         (4.69025182723999, 24.37126350402832)]]]),
     ('line', [(-9.38050365447998, 1.148780387900646e-15), (4.69025182723999, 8.123754501342773)]),
     '01000001', '01010001'),
    ('8-gon multi with ring: edge shared from inside',
     ('multi',
      [[[(0.0777786374092102, 0.0), (-0.0777786374092102, 9.525136127600211e-18),
         (-0.054997801780700684, -0.054997801780700684)]],
       [[(-0.10055947303771973, -0.054997801780700684), (-0.0777786374092102, 9.525136127600211e-18),
         (-0.10055947303771973, 0.054997801780700684)]]]),
     ('ring',
      [[[(-0.0777786374092102, 9.525136127600211e-18), (-0.054997801780700684, -0.054997801780700684),
         (0.0, 0.0)]]]),
     '01000000', '01110000'),
    ('64-gon multi with polygon: edge shared from outside',
     ('multi',
      [[[(3370.152099609375, 0.0), (2.063622981263863e-13, 3370.152099609375),
         (-330.3326721191406, 3353.924072265625)]],
       [[(10061.771484375, 330.3326721191406), (10078.0, 660.6653442382812), (10061.771484375, 990.998046875)]]]),
     ('polygon',
      [[[(-330.3326721191406, 3353.924072265625), (2.063622981263863e-13, 3370.152099609375),
         (-280.78277587890625, 5715.46484375)]]]),
     '01000001', '01000001'),
]


@pytest.mark.parametrize("what, a, b, ab, ba", SMALLEST, ids=[c[0] for c in SMALLEST])
def test_smallest_shared_boundaries(what, a, b, ab, ba):
    check(shape("f", a), shape("f", b), ab)
    check(shape("f", b), shape("f", a), ba)


@pytest.mark.parametrize("k", ["f", "i"])
@pytest.mark.parametrize("a, b", [
    # the lowest vertex of the ring sits inside a run of collinear edges
    ([(3, 0), (4, 0), (0, 2), (1, 0)], [(0, 2), (1, 0), (3, 0), (4, 0)]),
    ([(3, 0), (4, 0), (0, 2), (1, 0), (1, 0)], [(0, 2), (1, 0), (3, 0), (3, 0), (4, 0)]),
    ([(0, 2), (4, 0), (3, 0), (1, 0)], [(3, 0), (1, 0), (0, 2), (4, 0)]),
])
def test_collinear_runs_at_the_lowest_vertex(k, a, b):
    check(ring(k, a), ring(k, b), EQUAL)
    check(polygon(k, b), ring(k, a), EQUAL)
    below = ring(k, [(1, 0), (4, 0), (2, -3)])
    check(ring(k, a), below, "01000001")
    check(below, polygon(k, b), "01000001")


SQ = [(0, 0), (8, 0), (8, 8), (0, 8)]
HOLES = [[(1, 1), (3, 1), (3, 3), (1, 3)], [(5, 5), (7, 5), (7, 7), (5, 7)]]


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("other, equal", [
    # the same rings, the holes in another order, from another vertex,
    # either way round: equal without locating anything
    ([SQ[::-1], HOLES[1], HOLES[0][2:] + HOLES[0][:2]], True),
    # the same region drawn with another vertex on an edge: still equal
    ([SQ[:1] + [(4, 0)] + SQ[1:], *HOLES], True),
    # one hole less: not equal
    ([SQ, HOLES[0]], False),
])
def test_equal_areas_drawn_alike_or_not(k, other, equal):
    import _pyzenv as m
    a, b = polygon(k, SQ, *HOLES), polygon(k, *other)
    assert m.equals(a, b) is equal and m.equals(b, a) is equal


@pytest.mark.parametrize("rel", ["within", "covered_by", "equals"])
def test_int_runs_settled_early_keep_the_rules_of_empty_operands(rel):
    # int operands stop reading at the first point outside the other's
    # envelope; empty ones still answer as the rules say
    import _pyzenv as m
    empty, square = ring("i", []), ring("i", SQ)
    f = getattr(m, rel)
    assert f(square, empty) is False and f(empty, square) is False
    assert f(empty, empty) is (rel == "equals")
    assert f(square, ring("i", [(x + 1, y) for x, y in SQ])) is False


def traced_square(side=60):
    """The square 0 .. side traced through every integer point of its sides."""
    return [(x, 0) for x in range(side)] + [(side, y) for y in range(side)] + \
        [(x, side) for x in range(side, 0, -1)] + [(0, y) for y in range(side, 0, -1)]


@pytest.mark.parametrize("k", ["f", "i"])
@pytest.mark.parametrize("what, other, a_with_b, b_with_a", [
    ("box inside on two sides", ("polygon", [[[(0, 0), (20, 0), (20, 10), (0, 10)]]]), "01110000", "01000000"),
    ("box outside on a side", ("polygon", [[[(10, -10), (30, -10), (30, 0), (10, 0)]]]), "01000001", "01000001"),
    ("box across a side", ("polygon", [[[(10, -5), (30, -5), (30, 5), (10, 5)]]]), "01000010", "01000010"),
    ("line along a side", ("line", [(0, 0), (40, 0)]), "01010001", "01000001"),
])
def test_one_edge_along_many_edges_of_a_traced_outline(k, what, other, a_with_b, b_with_a):
    """An edge that lies along dozens of the other shape's edges: each piece
    of it is found along the edge that covers it."""
    traced = ring(k, traced_square())
    a = shape(k, other)
    check(a, traced, a_with_b)
    check(traced, a, b_with_a)
