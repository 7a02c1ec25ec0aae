"""Ordering of polygon and point sets: rows and columns grouped by the
tolerance, the reversing flags, the key features, defaults, a destination
that is the source, and refusals (unnamed values, flags that are not bools,
mixed types)."""
import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h

GRID = [(31, 2), (10, 0), (20, 41), (0, 38), (9, 39), (40, 1)]


def points(k, xy):
    return getattr(pyzenv, "MultiPoint2" + k)([getattr(pyzenv, "Point2" + k)(x, y) for x, y in xy])


def xy(g):
    return [(p.x, p.y) for p in g]


@pytest.mark.parametrize("k", "fi")
@pytest.mark.parametrize("args, expected", [
    ((0,), [(10, 0), (31, 2), (40, 1), (0, 38), (9, 39), (20, 41)]),
    ((0, True), [(0, 38), (9, 39), (20, 41), (10, 0), (31, 2), (40, 1)]),
    ((0, False, True), [(40, 1), (31, 2), (10, 0), (20, 41), (9, 39), (0, 38)]),
    ((0, False, False, 1.0), [(10, 0), (40, 1), (31, 2), (0, 38), (9, 39), (20, 41)]),
    ((1, False, False, 15.0), [(10, 0), (40, 1), (31, 2), (0, 38), (9, 39), (20, 41)]),  # one column
    ((1, False, False, 5.0), [(0, 38), (10, 0), (9, 39), (20, 41), (31, 2), (40, 1)]),
])
def test_points_in_rows_and_columns(k, args, expected):
    src = points(k, GRID)
    dst = getattr(pyzenv, "MultiPoint2" + k)()
    assert m.sort_geometry(src, dst, *args) is True
    assert xy(dst) == expected
    assert xy(src) == GRID  # the source is only read


def test_polygons_by_feature_and_in_place():
    tri = [h.polygon("f", [(x, y), (x + 4, y), (x, y + s)]) for x, y, s in [(50, 0, 2), (0, 0, 40), (20, 30, 2)]]
    mp = h.multi_polygon("f", tri)
    m.sort_geometry(mp, mp, m.kSortGeomBBoxYminXmin, 0)  # the destination may be the source
    assert [p.outer[0].x for p in mp] == [0, 50, 20]
    m.sort_geometry(mp, mp, m.kSortGeomMassCenter, 0, False, False, 10.0)
    assert [p.outer[0].x for p in mp] == [50, 0, 20]  # the tall triangle's centroid lies at y = 13.3
    out = pyzenv.MultiPolygon2i()
    mi = h.multi_polygon("i", [h.polygon("i", [(9, 0), (10, 0), (10, 1)]), h.polygon("i", [(0, 0), (1, 0), (1, 1)])])
    assert m.sort_geometry(mi, out, m.kSortGeomYmaxXmax, 1) is True and [p.outer[0].x for p in out] == [0, 9]


def test_refusals():
    src, dst = points("f", GRID), pyzenv.MultiPoint2f()
    with pytest.raises(ValueError):
        m.sort_geometry(src, dst, 2)
    with pytest.raises(ValueError):
        m.sort_geometry(h.multi_polygon("f", []), pyzenv.MultiPolygon2f(), 8, 0)
    for bad in [(src, dst, 0, 1), (src, pyzenv.MultiPoint2i(), 0), (src, dst, 0.0), (src, None, 0),
                (src, dst, 2 ** 31), (src, dst, 0, False, False, 1.0, 5)]:
        with pytest.raises(TypeError):
            m.sort_geometry(*bad)
    assert len(dst) == 0


def test_prototype_list():
    with pytest.raises(TypeError) as e:
        m.sort_geometry()
    lines = str(e.value).split("\n")
    assert len(lines) == 19 and lines[-1] == ""
    assert lines[2] == ("    zenv::sort_geometry(lumenfold::geometry::MultiPolygon2f const &,lumenfold::geometry::"
                        "MultiPolygon2f &,zenv::MultipolygonSortFeat,int,bool,bool,double)")
    assert lines[-2] == ("    zenv::sort_geometry(lumenfold::geometry::MultiPoint2i const &,lumenfold::geometry::"
                         "MultiPoint2i &,int)")
