"""Polygon2f/2i and the multi-geometries: construction, the outer and inner
rings, measures with holes, and the vector bases of the multi-types."""
import pytest

import _pyzenv as m
import pyzenv
from pyzenv import (MultiLineString2f, MultiLineString2i, MultiPolygon2f, MultiPolygon2i, MultiSegment2f,
                    Point2f, Point2i, Polygon2f, Polygon2i, Ring2f, Ring2fVec, Ring2i, Ring2iVec, Segment2f)
from tests.geometry.conftest import ctor, member

G = "lumenfold::geometry::"


def prototypes(cls, part, conversion=None, with_list=True):
    t = member(cls, part)
    forms = [ctor(cls)] + ([ctor(cls, G + conversion + " const &")] if conversion else [])
    forms.append(ctor(cls, "std::initializer_list< %s > const &" % t))
    if with_list:
        forms.append(ctor(cls, "std::list< %s,std::allocator< %s > > const &" % (t, t)))
    return forms


PROTOTYPES = {
    "Polygon2f": prototypes("Polygon2f", "Ring", "Polygon2i"),
    "Polygon2i": prototypes("Polygon2i", "Ring"),
    "MultiPolygon2f": prototypes("MultiPolygon2f", "Polygon", "MultiPolygon2i"),
    "MultiPolygon2i": prototypes("MultiPolygon2i", "Polygon"),
    "MultiLineString2f": prototypes("MultiLineString2f", "LineString", "MultiLineString2i", False),
    "MultiLineString2i": prototypes("MultiLineString2i", "LineString", None, False),
    "MultiSegment2f": prototypes("MultiSegment2f", "Segment", None, False),
}
IDENTIFIERS = {"Polygon2f": 18, "Polygon2i": 19, "MultiPolygon2f": 30, "MultiPolygon2i": 31,
               "MultiLineString2f": 36, "MultiLineString2i": 37, "MultiSegment2f": 34}


def ring(points, cls=Ring2f, P=Point2f):
    return cls([P(*p) for p in points])


def pts(r):
    get = m.Point2fVec___getitem__ if isinstance(r, Ring2f) else m.Point2iVec___getitem__
    return [(get(r, i).x, get(r, i).y) for i in range(len(r))]


def square(x, y, side):
    return [(x, y), (x + side, y), (x + side, y + side), (x, y + side)]


def holed(cls=Polygon2f, ring_cls=Ring2f, vec_cls=Ring2fVec, P=Point2f):
    p = cls()
    p.outer = ring(square(0, 0, 10), ring_cls, P)
    inners = vec_cls()
    inners.push_back(ring(square(2, 2, 2), ring_cls, P))
    inners.push_back(ring(square(6, 6, 1)[::-1], ring_cls, P))
    p.inners = inners
    return p


@pytest.mark.parametrize("name", sorted(PROTOTYPES))
def test_default_construction_and_identifiers(name, arity_text):
    obj = getattr(pyzenv, name)()
    assert obj.type() == IDENTIFIERS[name] == getattr(m, name + "_type")(obj)
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + name)(obj, obj)
    assert str(err.value) == arity_text("new_" + name, 1, 2, PROTOTYPES[name])


@pytest.mark.parametrize("name,arg", [
    ("Polygon2f", None), ("Polygon2f", "ring_list"), ("Polygon2f", "ring"), ("Polygon2f", "self"),
    ("Polygon2i", "other"), ("MultiPolygon2f", "polygon_list"), ("MultiPolygon2f", "polygon"),
    ("MultiPolygon2i", "other"), ("MultiLineString2f", None), ("MultiLineString2i", "other"),
    ("MultiSegment2f", "segment_list"),
])
def test_constructor_refusals(name, arg, overload_text):
    value = {"ring_list": [Ring2f()], "ring": Ring2f(), "self": Polygon2f(), "other": Polygon2f(),
             "polygon_list": [Polygon2f()], "polygon": Polygon2f(),
             "segment_list": [Segment2f()]}.get(arg, arg)
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + name)(value)
    assert str(err.value) == overload_text("new_" + name, PROTOTYPES[name])


def test_empty_polygon():
    p = Polygon2f()
    assert len(p.outer) == 0 and len(p.inners) == 0
    assert p.area() == 0.0 and p.perimeter() == 0.0


@pytest.mark.parametrize("make", [lambda: holed(), lambda: holed(Polygon2i, Ring2i, Ring2iVec, Point2i),
                                  lambda: Polygon2f(holed(Polygon2i, Ring2i, Ring2iVec, Point2i))])
def test_area_subtracts_holes_and_perimeter_sums_rings(make):
    p = make()
    assert p.area() == 100.0 - 4.0 - 1.0
    assert p.perimeter() == 40.0 + 8.0 + 4.0


def test_conversion_copies_every_ring():
    pi = holed(Polygon2i, Ring2i, Ring2iVec, Point2i)
    pf = Polygon2f(pi)
    assert pts(pf.outer) == [tuple(map(float, q)) for q in square(0, 0, 10)]
    assert [pts(r) for r in pf.inners] == [pts(r) for r in pi.inners]
    mp = MultiPolygon2i()
    m.Polygon2iVec_push_back(mp, pi)
    assert m.Polygon2fVec_size(MultiPolygon2f(mp)) == 1
    ml = MultiLineString2i()
    m.LineString2iVec_push_back(ml, pyzenv.LineString2i(Point2i(1, 2), Point2i(3, 4)))
    ml_f = MultiLineString2f(ml)
    assert [(q.x, q.y) for q in m.LineString2fVec___getitem__(ml_f, 0)] == [(1, 2), (3, 4)]


class TestRings:
    def test_outer_setter_copies(self):
        p = Polygon2f()
        r = ring(square(0, 0, 2))
        p.outer = r
        m.Point2fVec_push_back(r, Point2f(9, 9))
        r_first = m.Point2fVec___getitem__(r, 0)
        r_first.x = 5
        assert pts(p.outer) == [tuple(map(float, q)) for q in square(0, 0, 2)]

    def test_outer_view_edits_the_polygon(self):
        p = Polygon2f()
        m.Point2fVec_push_back(m.Polygon2f_outer_get(p), Point2f(1, 2))
        m.Point2fVec_push_back(p.outer, Point2f(3, 4))
        assert pts(p.outer) == [(1, 2), (3, 4)]

    def test_inners_view_edits_the_polygon(self):
        p = Polygon2f()
        view = m.Polygon2f_inners_get(p)
        assert isinstance(view, Ring2fVec) and not view.thisown
        m.Ring2fVec_push_back(view, ring(square(0, 0, 1)))
        assert len(p.inners) == 1 and pts(p.inners[0])[1] == (1, 0)

    def test_inners_setter_takes_only_a_ring_vector(self):
        p = Polygon2f()
        with pytest.raises(TypeError) as err:
            m.Polygon2f_inners_set(p, [ring(square(0, 0, 1))])
        assert str(err.value) == ("in method 'Polygon2f_inners_set', argument 2 of type "
                                  "'lumenfold::geometry::Polygon2f::RingList *'")
        with pytest.raises(TypeError) as err:
            m.Polygon2i_outer_set(Polygon2i(), Ring2f())
        assert str(err.value) == ("in method 'Polygon2i_outer_set', argument 2 of type "
                                  "'lumenfold::geometry::Polygon2i::Ring *'")
        v = Ring2fVec()
        v.push_back(ring(square(0, 0, 1)))
        m.Polygon2f_inners_set(p, v)
        v.push_back(ring(square(0, 0, 1)))
        assert len(p.inners) == 1

    def test_assigning_a_polygon_its_own_rings_changes_nothing(self):
        p = holed()
        m.Polygon2f_outer_set(p, m.Polygon2f_outer_get(p))
        m.Polygon2f_inners_set(p, m.Polygon2f_inners_get(p))
        assert pts(p.outer) == [tuple(map(float, q)) for q in square(0, 0, 10)]
        assert len(p.inners) == 2 and p.area() == 95.0


class TestMultiTypes:
    def test_multi_polygon_is_its_polygon_vector(self):
        mp = MultiPolygon2f()
        m.Polygon2fVec_push_back(mp, holed())
        m.Polygon2fVec_append(mp, Polygon2f())
        assert m.Polygon2fVec_size(mp) == 2 and len(mp) == 2
        assert m.Polygon2fVec___getitem__(mp, 0).area() == 95.0

    def test_multi_segment_is_its_segment_vector(self):
        ms = MultiSegment2f()
        m.Segment2fVec_push_back(ms, Segment2f(Point2f(1, 2), Point2f(3, 4)))
        s = m.Segment2fVec___getitem__(ms, 0)
        assert (s.length(), m.Point2fPair_second_get(s).y) == (2.8284270763397217, 4.0)

    def test_front_insertion_keeps_every_polygon_whole(self):
        v = pyzenv.Polygon2fVec()
        for k in range(3):
            v.push_back(holed())
            m.Point2fVec_push_back(m.Polygon2fVec___getitem__(v, k).outer, Point2f(k, k))
        v.insert(v.begin(), holed())
        assert [len(v[i].outer) for i in range(4)] == [4, 5, 5, 5]
        assert [pts(v[i].outer)[-1] for i in range(1, 4)] == [(0, 0), (1, 1), (2, 2)]
        assert all(len(v[i].inners) == 2 for i in range(4)) and v[0].area() == 95.0
