"""The validity and simplicity rules that the geometry libraries share (the
OGC simple-features rules, as Shapely/GEOS answer them), as a table of
constructed cases: (name, kind, shell or path, holes, valid, simple). The
tests read the answers as literals; the benchmarks' equality gate asks
Shapely the same questions."""
from tests.geometry import relation_helpers as h

SHELL = [(0, 0), (10, 0), (10, 10), (0, 10)]

# The rules every geometry library shares (the OGC simple-features rules, as
# Shapely/GEOS answer them): (name, kind, shell or path, holes, valid, simple).
RULES = [
    # line strings: two distinct points make one valid; crossings, spikes and
    # repeats do not make it invalid, only not simple
    ("line", "line", [(0, 0), (10, 10)], (), True, True),
    ("line crossing itself", "line", [(0, 0), (10, 10), (10, 0), (0, 10)], (), True, False),
    ("line with a repeated point", "line", [(0, 0), (5, 5), (5, 5), (10, 0)], (), True, True),
    ("line of one distinct point", "line", [(5, 5), (5, 5)], (), False, True),
    ("line turning straight back", "line", [(0, 0), (10, 0), (5, 0)], (), True, False),
    ("line ending on itself", "line", [(0, 0), (10, 0), (10, 10), (5, 0)], (), True, False),
    ("closed line", "line", [(0, 0), (10, 0), (10, 10), (0, 0)], (), True, True),
    ("line through its start", "line", [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0), (5, -5)], (), True, False),
    ("empty line", "line", [], (), True, True),
    # rings: three distinct points, no contact with itself; repeats allowed
    ("ring", "ring", SHELL, (), True, True),
    ("ring with a repeated vertex", "ring", [(0, 0), (10, 0), (10, 0), (10, 10), (0, 10), (0, 0)], (), True, True),
    ("ring touching itself", "ring", [(0, 0), (10, 0), (10, 10), (5, 0), (0, 10)], (), False, False),
    ("ring running back", "ring", [(0, 0), (10, 0), (5, 0)], (), False, False),
    ("ring with a pinch", "ring", [(0, 0), (10, 0), (5, 5), (10, 10), (0, 10), (5, 5)], (), False, False),
    ("bow-tie", "ring", [(0, 0), (10, 10), (10, 0), (0, 10)], (), False, False),
    ("empty ring", "ring", [], (), True, True),
    # polygons
    ("empty polygon", "polygon", [], (), True, True),
    ("polygon with a repeated vertex", "polygon", [(0, 0), (10, 0), (10, 0), (10, 10), (0, 10), (0, 0)], (),
     True, True),
    ("hole that is its own shell", "polygon", SHELL, (SHELL,), False, True),
    ("holes sharing an edge", "polygon", SHELL, ([(2, 2), (4, 2), (4, 4), (2, 4)], [(4, 2), (6, 2), (6, 4), (4, 4)]),
     False, True),
    ("holes sharing an edge, slanted", "polygon", SHELL,
     ([(0, 5), (5, 2), (5, 8)], [(5, 2), (10, 5), (5, 8)]), False, True),
    ("holes touching at a point", "polygon", SHELL,
     ([(2, 2), (4, 2), (4, 4), (2, 4)], [(4, 4), (6, 4), (6, 6), (4, 6)]), True, True),
    ("hole touching the shell at a vertex", "polygon", SHELL, ([(0, 0), (4, 2), (2, 4)],), True, True),
    ("hole touching the shell on an edge", "polygon", SHELL, ([(5, 0), (7, 2), (3, 2)],), True, True),
    ("hole touching the shell four times", "polygon", SHELL, ([(5, 0), (10, 5), (5, 10), (0, 5)],), False, True),
    ("holes nested", "polygon", SHELL, ([(1, 1), (9, 1), (9, 9), (1, 9)], [(3, 3), (6, 3), (6, 6), (3, 6)]),
     False, True),
    ("hole outside", "polygon", SHELL, ([(20, 20), (21, 20), (21, 21)],), False, True),
    ("hole touching the shell from outside", "polygon", SHELL, ([(10, 5), (12, 4), (12, 6)],), False, True),
    ("shell touching itself", "polygon", [(0, 0), (10, 0), (10, 10), (5, 0), (0, 10)], (), False, False),
    ("holes meeting at one point", "polygon", SHELL, ([(2, 2), (8, 2), (5, 5)], [(5, 5), (8, 8), (2, 8)]),
     True, True),
    ("chain of touches cutting the interior", "polygon", SHELL,
     ([(0, 5), (3, 3), (5, 5), (3, 7)], [(5, 5), (7, 3), (10, 5), (7, 7)]), False, True),
    ("hole crossing the shell", "polygon", SHELL, ([(8, 4), (12, 4), (12, 6), (8, 6)],), False, True),
    ("hole of two points", "polygon", SHELL, ([(2, 2), (5, 2)],), False, False),
]


def shape(k, kind, outer, holes):
    """The case as a line string, ring or polygon of number kind k."""
    if kind == "line":
        return h.line_string(k, outer)
    if kind == "ring":
        return h.ring(k, outer)
    return h.polygon(k, outer, *holes)


def moved(points, dx, dy, s):
    return [(x * s + dx, y * s + dy) for x, y in points]
