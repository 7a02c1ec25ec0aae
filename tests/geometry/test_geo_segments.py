"""Segment2f, Segment2i, Ray2f and Ray2i: construction and dispatch, the end
points through the pair entries, measures and lines."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv
from pyzenv import Point2f, Point2i, Ray2f, Ray2i, Segment2f, Segment2i, Vector2f, Vector2i
from tests.geometry.conftest import ctor, member

G = "lumenfold::geometry::"
PROTOTYPES = {
    "new_Segment2f": [
        ctor("Segment2f"),
        ctor("Segment2f", G + "Segment2i const &"),
        ctor("Segment2f", member("Segment2f", "Point const &"), member("Segment2f", "Point const &")),
        ctor("Segment2f", member("Segment2f", "Point const &"), member("Segment2f", "Vector const &"), "float const &"),
    ],
    "new_Segment2i": [
        ctor("Segment2i"),
        ctor("Segment2i", member("Segment2i", "Point const &"), member("Segment2i", "Point const &")),
        ctor("Segment2i", member("Segment2i", "Point const &"), member("Segment2i", "Vector const &"), "float const &"),
    ],
    "new_Ray2f": [
        ctor("Ray2f", member("Ray2f", "Point"), member("Ray2f", "Vector const &")),
        ctor("Ray2f", member("Ray2f", "Point const &"), member("Ray2f", "Point const &")),
    ],
    "new_Ray2i": [
        ctor("Ray2i", member("Ray2i", "Point"), member("Ray2i", "Vector const &")),
        ctor("Ray2i", member("Ray2i", "Point const &"), member("Ray2i", "Point const &")),
    ],
}


def xy(p):
    return (p.x, p.y)


def ends(s):
    return xy(m.Point2fPair_first_get(s) if isinstance(s, Segment2f) else m.Point2iPair_first_get(s)), \
        xy(m.Point2fPair_second_get(s) if isinstance(s, Segment2f) else m.Point2iPair_second_get(s))


def test_defaults_and_identifiers():
    assert ends(Segment2f()) == ((0, 0), (0, 0)) and ends(Segment2i()) == ((0, 0), (0, 0))
    assert Segment2f().type() == 8 and Segment2i().type() == 9
    ray_f, ray_i = Ray2f(Point2f(), Vector2f()), Ray2i(Point2i(), Vector2i())
    assert (ray_f.type(), ray_i.type()) == (12, 13)
    assert (m.Segment2f_type(Segment2f()), m.Ray2i_type(ray_i)) == (8, 13)


@pytest.mark.parametrize("make,expected", [
    (lambda: Segment2f(Segment2i(Point2i(1, 2), Point2i(-3, 4))), ((1, 2), (-3, 4))),
    (lambda: Segment2f(Point2f(1, 2), Point2f(3, 4)), ((1, 2), (3, 4))),
    (lambda: Segment2f(Point2f(1, 1), Vector2f(3, 4), 3), ((1, 1), (2.8, 3.4))),
    (lambda: Segment2f(Point2f(1, 1), Vector2f(0, 0), 5.0), ((1, 1), (1, 1))),
    (lambda: Segment2i(Point2i(1, 1), Vector2i(3, 4), 2.5), ((1, 1), (3, 3))),
    (lambda: Segment2i(Point2i(0, 0), Vector2i(1, 1), 0.7071068), ((0, 0), (1, 1))),
    (lambda: Segment2i(Point2i(0, 0), Vector2i(-3, 4), 2.5), ((0, 0), (-2, 2))),
    (lambda: Segment2i(Point2i(2147483640, 0), Vector2i(1, 0), 100), ((2147483640, 0), (2147483647, 0))),
])
def test_constructors(make, expected):
    # Float ends are the float nearest the exact value (one rounding).
    segment = make()
    if isinstance(segment, Segment2f):
        expected = tuple(tuple(float(np.float32(v)) for v in p) for p in expected)
    assert ends(segment) == expected


@pytest.mark.parametrize("entry,args", [
    ("new_Segment2f", (Segment2f(),)),
    ("new_Segment2f", (Point2f(), Point2f(), 3)),
    ("new_Segment2f", (Point2f(), None)),
    ("new_Segment2f", (Point2f(), Vector2f(), 1e39)),
    ("new_Segment2i", (Segment2i(),)),
    ("new_Segment2i", (Point2i(), Point2f())),
    ("new_Ray2f", ()),
    ("new_Ray2f", (Point2f(),)),
    ("new_Ray2f", (Point2f(), Vector2i())),
    ("new_Ray2f", (None, Vector2f())),
    ("new_Ray2f", (Point2i(), Vector2f())),
    ("new_Ray2i", (Point2i(), Point2f())),
])
def test_overload_refusals(entry, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == overload_text(entry, PROTOTYPES[entry])


@pytest.mark.parametrize("entry,most", [("new_Segment2f", 3), ("new_Segment2i", 3), ("new_Ray2f", 2), ("new_Ray2i", 2)])
def test_too_many_arguments(entry, most, arity_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*([Point2f()] * (most + 1)))
    assert str(err.value) == arity_text(entry, most, most + 1, PROTOTYPES[entry])


def test_negative_length_is_refused():
    for make in (lambda: Segment2f(Point2f(), Vector2f(1, 0), -1.0), lambda: Segment2i(Point2i(), Vector2i(1, 0), -1)):
        with pytest.raises(ValueError, match="the length must not be negative"):
            make()


def test_ray_forms():
    r = Ray2f(Point2f(1, 2), Vector2f(3, 4))
    assert (xy(r.start), xy(r.direction)) == ((1, 2), (3, 4))
    r = Ray2f(Point2f(1, 2), Point2f(4, 6))
    assert (xy(r.start), xy(r.direction)) == ((1, 2), (3, 4))
    r = Ray2i(Point2i(-2147483648, 0), Point2i(2147483647, 0))
    assert xy(r.direction) == (2147483647, 0)


def test_ray_members_are_views_and_setters_copy():
    r = Ray2f(Point2f(1, 2), Vector2f(3, 4))
    r.start.x = 10
    r.direction.y = -1
    assert (xy(r.start), xy(r.direction)) == ((10, 2), (3, -1))
    p, v = Point2f(5, 6), Vector2f(7, 8)
    r.start, r.direction = p, v
    p.x, v.x = 0, 0
    assert (xy(r.start), xy(r.direction)) == ((5, 6), (7, 8))
    with pytest.raises(TypeError) as err:
        m.Ray2i_direction_set(Ray2i(Point2i(), Vector2i()), Vector2f())
    assert str(err.value) == "in method 'Ray2i_direction_set', argument 2 of type 'lumenfold::geometry::Ray2i::Vector *'"


@pytest.mark.parametrize("segment,length,azimuth,is_point", [
    (Segment2f(Point2f(1, 1), Point2f(4, 5)), 5.0, math.atan2(4, 3), False),
    (Segment2f(Point2f(1, 1), Point2f(1, 1)), 0.0, 0.0, True),
    (Segment2f(Point2f(0, 0), Point2f(-1, 0)), 1.0, math.pi, False),
    (Segment2f(Point2f(0, 0), Point2f(0, -2)), 2.0, -math.pi / 2, False),
    (Segment2i(Point2i(-2147483648, 0), Point2i(2147483647, 0)), 4294967296.0, 0.0, False),
    (Segment2i(Point2i(3, 3), Point2i(3, 3)), 0.0, 0.0, True),
])
def test_measures(segment, length, azimuth, is_point):
    assert segment.length() == float(np.float32(length)) and type(segment.length()) is float
    assert segment.azimuth().radian == float(np.float32(azimuth))
    assert segment.is_point() is is_point


@pytest.mark.parametrize("make,abc", [
    (lambda: Segment2f(Point2f(1, 2), Point2f(4, 6)).in_line(), (4, -3, 2)),
    (lambda: Segment2i(Point2i(1, 2), Point2i(4, 6)).in_line(), (4, -3, 2)),
    (lambda: Ray2f(Point2f(1, 2), Vector2f(3, 4)).in_line(), (4, -3, 2)),
    (lambda: Ray2i(Point2i(1, 2), Vector2i(3, 4)).in_line(), (4, -3, 2)),
])
def test_in_line_passes_through_the_points(make, abc):
    line = make()
    assert isinstance(line, pyzenv.Line2f) and line.thisown
    assert (line.a, line.b, line.c) == abc
    assert line.azimuth().radian == float(np.float32(math.atan2(4, 3)))


def test_ray_azimuth():
    assert Ray2i(Point2i(), Vector2i(0, 5)).azimuth().radian == float(np.float32(math.pi / 2))
    assert Ray2f(Point2f(), Vector2f(-1, 0)).azimuth().radian == float(np.float32(math.pi))


class TestEndPointsThroughThePairEntries:
    def test_pair_getters_view_the_segment(self):
        s = Segment2f(Point2f(1, 2), Point2f(3, 4))
        first = m.Point2fPair_first_get(s)
        first.x = 10
        m.Point2fPair_second_set(s, Point2f(7, 8))
        assert ends(s) == ((10, 2), (7, 8))
        assert ends(s) == (xy(s.first), xy(s.second))

    def test_copy_of_a_segment_as_a_pair(self):
        s = Segment2f(Point2f(1, 2), Point2f(3, 4))
        pair = pyzenv.Point2fPair(s)
        s.first.x = 0
        assert (xy(pair.first), xy(pair.second)) == ((1, 2), (3, 4))

    def test_int_segment_goes_to_the_int_pair(self):
        s = Segment2i(Point2i(1, 2), Point2i(3, 4))
        assert xy(m.Point2iPair_first_get(s)) == (1, 2)
        with pytest.raises(TypeError) as err:
            m.Point2fPair_first_get(s)
        assert str(err.value) == ("in method 'Point2fPair_first_get', argument 1 of type "
                                  "'std::pair< lumenfold::geometry::Point2f,lumenfold::geometry::Point2f > *'")
        with pytest.raises(TypeError):
            pyzenv.Point2fPair(s)
