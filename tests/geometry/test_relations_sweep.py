"""A sweep of every row of the eight pair tables with empty, one-point,
two-point and zero-size operands: each row gives the documented answer for
the point set its operands are (an empty operand meets nothing, two empty
operands are equal; a degenerate operand is the point or segment it covers).
Rows whose types have no class in the module yet are left out."""
import pytest

import _pyzenv as m
import pyzenv as g
from tests.geometry import relation_helpers as h
from tests.geometry.test_relation_table import RELATIONS, TABLE

P = (2, 3)          # the one point
S = ((1, 3), (3, 3))  # the segment, P at its middle


def _cls(name):
    return getattr(g, name, None)


def forms(name):
    """{form: object} for the forms a type can take: 'empty', 'point' (P) and
    'segment' (S)."""
    s = name[-1]
    pt = _cls("Point2" + s)
    ring, poly = _cls("Ring2" + s), _cls("Polygon2" + s)
    cls = _cls(name)
    if cls is None:
        return {}
    p, s0, s1 = pt(*P), pt(*S[0]), pt(*S[1])
    if name.startswith(("Point", "Vector")):
        return {"point": cls(*P)}
    if name == "Line2f":
        return {"empty": cls(0.0, 0.0, 0.0)}
    if name == "Ellipse2f":
        return {"point": cls(p, 0.0, 0.0)}
    if name.startswith("Circle"):
        return {"point": cls(p, 0.0)}
    if name.startswith("Rect"):
        return {"point": cls(p, 0, 0), "segment": cls(s0, 2, 0)}
    if name.startswith("RotateRect"):
        return {"point": cls(p, 0, 0), "segment": cls(p, 2, 0)}
    if name.startswith("LineString"):
        return {"empty": cls([]), "point": cls([p, p]), "segment": cls([s0, s1])}
    if name.startswith("Ring"):
        return {"empty": cls([]), "point": cls([p]), "segment": cls([s0, p, s1])}
    if name.startswith("Polygon") and ring is not None:
        return {"empty": cls(), "point": h.polygon_of(s, ring([p, p, p])), "segment": h.polygon_of(s, ring([s0, s1]))}
    if name.startswith("MultiPolygon") and poly is not None and ring is not None:
        return {"empty": cls(), "point": h.multi_polygon(s, [h.polygon_of(s, ring([p]))]),
                "segment": h.multi_polygon(s, [h.polygon_of(s, ring([s1, s0])), poly()])}
    return {}


# disjoint intersects within covered_by equals crosses overlaps touches
EXPECTED = {
    ("point", "point"): "01111000",
    ("point", "segment"): "01110000",
    ("segment", "point"): "01000000",
    ("segment", "segment"): "01111000",
}


def expected(fa, fb):
    if "empty" in (fa, fb):
        return "10001000" if fa == fb else "10000000"
    return EXPECTED[(fa, fb)]


def sweep_rows():
    out = []
    for rel in RELATIONS:
        for a, b in TABLE[rel]:
            fa_all, fb_all = forms(a), forms(b)
            for fa, x in fa_all.items():
                for fb, y in fb_all.items():
                    out.append(pytest.param(rel, x, y, fa, fb, id="%s-%s-%s-%s-%s" % (rel, a, b, fa, fb)))
    return out


ROWS = sweep_rows()


def test_sweep_covers_the_present_types():
    assert len(ROWS) > 300


@pytest.mark.parametrize("rel, x, y, fa, fb", ROWS)
def test_degenerate_and_empty_operands(rel, x, y, fa, fb):
    want = expected(fa, fb)[RELATIONS.index(rel)] == "1"
    assert getattr(m, rel)(x, y) is want
