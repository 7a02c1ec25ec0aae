"""The four overlays of one pair are the faces of one rounded arrangement:
the symmetric difference is the union less the intersection, the
difference lies in it, and the intersection and the symmetric difference
make up the union, point for point, also where rounding to the result's
grid merges or closes pieces (combs of strokes one unit apart crossing a
turned copy, whose gaps close on the unit grid)."""
import math

import pytest
import shapely

from tests.geometry import overlay_families as fam


def results(k, a, b):
    oa, ob = fam.operand(a, fam.forms_of(a)[0], k), fam.operand(b, fam.forms_of(b)[0], k)
    out = {fn: fam._ours_shape(fam.run(fn, oa, ob, k)) for fn in fam.FUNCTIONS}
    return {fn: fam.shapely_shape(r) if r else shapely.Polygon() for fn, r in out.items()}


def disagreement(k, a, b):
    """The area by which the four overlays of a and b fail to be one
    partition of the plane, relative to the union's."""
    g = results(k, a, b)
    union, inter, diff, sym = g["union_areal"], g["intersection"], g["difference"], g["sym_difference"]
    scale = max(union.area, 1e-300)
    return max(shapely.symmetric_difference(sym, shapely.difference(union, inter)).area,
               shapely.difference(diff, sym).area,
               shapely.symmetric_difference(shapely.union(inter, sym), union).area,
               shapely.intersection(inter, sym).area) / scale


def turned_comb(teeth, angle):
    a = fam.comb(teeth, 2, 10, 1)
    c, s = math.cos(angle), math.sin(angle)
    return fam.in_type([[a]], "i"), fam.in_type([[[(x * c - y * s + 2, x * s + y * c) for x, y in a]]], "i")


@pytest.mark.parametrize("teeth, angle", [(4, 0.2), (6, 0.1), (6, 0.2), (8, 0.1), (11, 0.05), (11, 0.1), (11, 0.2)])
def test_int_combs_against_a_turned_copy(teeth, angle):
    a, b = turned_comb(teeth, angle)
    assert disagreement("i", a, b) == 0


@pytest.mark.parametrize("k", "fi")
def test_the_families_pairs(k):
    # int results on the unit grid agree exactly; float32 ones up to
    # Shapely's own overlays of them in double
    tolerance = 0 if k == "i" else 1e-12
    disagree = []
    for c in fam.cases(5, 6):
        if c[1] != k or (k == "i" and any(len(s) > 1 for s in c[2:])):
            continue  # (int polygon sets have the intersection alone)
        d = disagreement(k, c[2], c[3])
        if d > tolerance:
            disagree.append((c[0], d))
    assert disagree == []
