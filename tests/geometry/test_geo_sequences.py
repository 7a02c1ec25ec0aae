"""LineString2f/2i, Ring2f/2i and MultiPoint2f/2i: construction from
sequences, lists and conversions, the point-vector base, and the measures."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv
from pyzenv import (LineString2f, LineString2i, MultiPoint2f, MultiPoint2i, Point2f, Point2i, Ring2f, Ring2i)
from tests.geometry.conftest import ctor, member

f32 = np.float32


def prototypes(cls, conversion=None, two_points=False):
    point = member(cls, "Point")
    forms = [ctor(cls)]
    if conversion:
        forms.append(ctor(cls, "lumenfold::geometry::%s const &" % conversion))
    if two_points:
        forms.append(ctor(cls, point + " const &", point + " const &"))
    forms.append(ctor(cls, "std::initializer_list< %s > const &" % point))
    forms.append(ctor(cls, "std::list< %s,std::allocator< %s > > const &" % (point, point)))
    return forms


PROTOTYPES = {
    "LineString2f": prototypes("LineString2f", "LineString2i", True),
    "LineString2i": prototypes("LineString2i", None, True),
    "Ring2f": prototypes("Ring2f", "Ring2i"),
    "Ring2i": prototypes("Ring2i"),
    "MultiPoint2f": prototypes("MultiPoint2f"),
    "MultiPoint2i": prototypes("MultiPoint2i"),
}
IDENTIFIERS = {"LineString2f": 26, "LineString2i": 27, "Ring2f": 14, "Ring2i": 15, "MultiPoint2f": 28,
               "MultiPoint2i": 29}
POINT = {name: Point2f if name.endswith("2f") else Point2i for name in PROTOTYPES}
VEC = {name: "Point2fVec" if name.endswith("2f") else "Point2iVec" for name in PROTOTYPES}


def pts(seq):
    vec = VEC[type(seq).__name__]
    return [(p.x, p.y) for p in (getattr(m, vec + "___getitem__")(seq, i) for i in range(len(seq)))]


def list_text(name):
    point = member(name, "Point")
    return "std::list< %s,std::allocator< %s > > const &" % (point, point)


@pytest.mark.parametrize("name", sorted(PROTOTYPES))
class TestConstruction:
    def test_default_is_empty(self, name):
        seq = getattr(pyzenv, name)()
        assert len(seq) == 0 and seq.type() == IDENTIFIERS[name]
        assert getattr(m, name + "_type")(seq) == IDENTIFIERS[name]

    @pytest.mark.parametrize("wrap", [list, tuple])
    def test_from_a_sequence_of_points_in_order(self, name, wrap):
        P = POINT[name]
        seq = getattr(pyzenv, name)(wrap([P(1, 2), P(3, 4), P(-5, 6)]))
        assert pts(seq) == [(1, 2), (3, 4), (-5, 6)] and seq.thisown
        assert len(getattr(pyzenv, name)([])) == 0

    def test_from_a_point_list_proxy(self, name):
        P = POINT[name]
        lst = getattr(pyzenv, VEC[name].replace("Vec", "List"))()
        lst.push_back(P(1, 2))
        lst.push_back(P(3, 4))
        seq = getattr(pyzenv, name)(lst)
        assert pts(seq) == [(1, 2), (3, 4)] and len(lst) == 2

    @pytest.mark.parametrize("arg", [
        "other_points", "tuples", "ring_proxy", "vector_proxy", "point", 5,
    ])
    def test_overload_refusals(self, name, arg, overload_text):
        P = POINT[name]
        other = Point2i if P is Point2f else Point2f
        value = {"other_points": [other(1, 2)], "tuples": [(1.0, 2.0)],
                 "ring_proxy": getattr(pyzenv, name)([P(1, 2)]),
                 "vector_proxy": getattr(pyzenv, VEC[name])(), "point": P(1, 2)}.get(arg, arg)
        with pytest.raises(TypeError) as err:
            getattr(m, "new_" + name)(value)
        assert str(err.value) == overload_text("new_" + name, PROTOTYPES[name])

    def test_none_and_none_items(self, name):
        with pytest.raises(ValueError) as err:
            getattr(m, "new_" + name)(None)
        assert str(err.value) == "invalid null reference in method 'new_%s', argument 1 of type '%s'" % (
            name, list_text(name))
        with pytest.raises(TypeError) as err:
            getattr(m, "new_" + name)([POINT[name](0, 0), None])
        assert str(err.value) == "in method 'new_%s', argument 1 of type '%s'" % (name, list_text(name))

    def test_too_many_arguments(self, name, arity_text):
        most = 2 if name.startswith("LineString") else 1
        with pytest.raises(TypeError) as err:
            getattr(m, "new_" + name)(*([POINT[name]()] * (most + 1)))
        assert str(err.value) == arity_text("new_" + name, most, most + 1, PROTOTYPES[name])


def test_two_point_and_conversion_forms(overload_text):
    assert pts(LineString2f(Point2f(1, 2), Point2f(3, 4))) == [(1, 2), (3, 4)]
    assert pts(LineString2i(Point2i(1, 2), Point2i(3, 4))) == [(1, 2), (3, 4)]
    big = 2**31 - 1
    assert pts(LineString2f(LineString2i([Point2i(big, -3)]))) == [(float(f32(big)), -3.0)]
    assert pts(Ring2f(Ring2i([Point2i(1, 2), Point2i(3, 4)]))) == [(1, 2), (3, 4)]
    with pytest.raises(TypeError) as err:
        MultiPoint2f(MultiPoint2i([Point2i(1, 2)]))
    assert str(err.value) == overload_text("new_MultiPoint2f", PROTOTYPES["MultiPoint2f"])
    with pytest.raises(TypeError) as err:
        LineString2f(Point2f(), None)
    assert str(err.value) == overload_text("new_LineString2f", PROTOTYPES["LineString2f"])


def test_sequences_are_their_point_vectors():
    ring = Ring2f([Point2f(0, 0), Point2f(2, 0)])
    m.Point2fVec_push_back(ring, Point2f(2, 2))
    m.Point2fVec_append(ring, Point2f(0, 2))
    assert m.Point2fVec_size(ring) == 4 and ring.area() == 4.0
    m.Point2fVec___getitem__(ring, 0).x = -2
    assert pts(ring)[0] == (-2, 0)
    mp = MultiPoint2i()
    m.Point2iVec_push_back(mp, Point2i(7, 8))
    assert pts(mp) == [(7, 8)]
    with pytest.raises(TypeError):
        m.Point2fVec_push_back(LineString2i(), Point2f())


SQUARE = [(0, 0), (4, 0), (4, 3), (0, 3)]


@pytest.mark.parametrize("points", [
    SQUARE, SQUARE[::-1], SQUARE + SQUARE[:1], (SQUARE + SQUARE[:1])[::-1], SQUARE[2:] + SQUARE[:2],
])
@pytest.mark.parametrize("cls,P", [(Ring2f, Point2f), (Ring2i, Point2i)])
def test_ring_measures_ignore_closure_and_orientation(points, cls, P):
    ring = cls([P(*p) for p in points])
    assert (ring.area(), ring.perimeter()) == (12.0, 14.0)
    assert pts(ring) == [tuple(map(float if P is Point2f else int, p)) for p in points]


@pytest.mark.parametrize("points,area,perimeter", [
    ([], 0.0, 0.0),
    ([(1, 1)], 0.0, 0.0),
    ([(0, 0), (3, 4)], 0.0, 10.0),
    ([(0, 0), (1, 0), (1, 1), (0, 1), (0, 0), (0, 0)], 1.0, 4.0),
    ([(0, 0), (0.1, 0), (0.1, 0.1), (0, 0.1)], float(f32(f32(0.1) * np.float64(f32(0.1)))),
     float(f32(4 * np.float64(f32(0.1))))),
])
def test_ring_measures_edge_cases(points, area, perimeter):
    ring = Ring2f([Point2f(*p) for p in points])
    assert (ring.area(), ring.perimeter()) == (area, perimeter)


@pytest.mark.parametrize("cls,P", [(LineString2f, Point2f), (LineString2i, Point2i)])
def test_line_string_length(cls, P):
    assert cls([P(0, 0), P(3, 4), P(3, 0)]).length() == 9.0
    assert cls().length() == 0.0 and cls([P(1, 1)]).length() == 0.0
    assert type(cls().length()) is float
    assert LineString2f([Point2f(0, 0), Point2f(1, 1)]).length() == float(f32(math.sqrt(2)))
