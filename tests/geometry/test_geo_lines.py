"""Line2f: the five constructions, the coefficients, the nearest point to the
origin, the azimuth and the intersections with vertical and horizontal
lines."""
import math

import numpy as np
import pytest

import _pyzenv as m
from pyzenv import Line2f, Point2f, Ray2f, Segment2f, Segment2i, Point2i, Vector2f, Vector2i
from tests.geometry.conftest import ctor, member

PROTOTYPES = [
    ctor("Line2f", *[member("Line2f", "Elem")] * 3),
    ctor("Line2f", member("Line2f", "Point const &"), member("Line2f", "Point const &")),
    ctor("Line2f", member("Line2f", "Point const &"), member("Line2f", "Vector const &")),
    ctor("Line2f", member("Line2f", "Segment const &")),
    ctor("Line2f", "lumenfold::geometry::Segment2i const &"),
]


def abc(line):
    return (line.a, line.b, line.c)


@pytest.mark.parametrize("make,expected", [
    (lambda: Line2f(1, 2, 3), (1, 2, 3)),
    (lambda: Line2f(Point2f(1, 2), Point2f(4, 6)), (4, -3, 2)),
    (lambda: Line2f(Point2f(1, 2), Vector2f(3, 4)), (4, -3, 2)),
    (lambda: Line2f(Segment2f(Point2f(1, 2), Point2f(4, 6))), (4, -3, 2)),
    (lambda: Line2f(Segment2i(Point2i(1, 2), Point2i(4, 6))), (4, -3, 2)),
    (lambda: Line2f(Point2f(0, 0.1), Point2f(1, 0.1)), (0, -1, float(np.float32(0.1)))),
])
def test_constructors(make, expected):
    line = make()
    assert abc(line) == expected and line.type() == 10 and m.Line2f_type(line) == 10


@pytest.mark.parametrize("args", [
    (), (1,), (Line2f(1, 2, 3),), (Ray2f(Point2f(), Vector2f(1, 0)),), (Point2f(),),
    (Point2f(), Vector2i()), (Point2f(), None), (1e39, 0, 0), (0, 1e39, 0), (0, 0, 1e39), (1, 2, "3"),
])
def test_overload_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Line2f(*args)
    assert str(err.value) == overload_text("new_Line2f", PROTOTYPES)


def test_too_many_arguments(arity_text):
    with pytest.raises(TypeError) as err:
        m.new_Line2f(1, 2, 3, 4)
    assert str(err.value) == arity_text("new_Line2f", 3, 4, PROTOTYPES)


def test_coefficients_are_floats_and_never_normalised():
    line = Line2f(2, 4, 6)
    line.b = 0.1
    assert abc(line) == (2, 0.10000000149011612, 6)
    line.a = math.inf
    assert line.a == math.inf
    with pytest.raises(OverflowError) as err:
        line.a = 1e39
    assert str(err.value) == "in method 'Line2f_a_set', argument 2 of type 'lumenfold::geometry::Line2f::Elem'"
    with pytest.raises(TypeError) as err:
        m.Line2f_c_set(line, "x")
    assert str(err.value) == "in method 'Line2f_c_set', argument 2 of type 'lumenfold::geometry::Line2f::Elem'"


@pytest.mark.parametrize("line,point", [
    (Line2f(1, 1, -2), (1, 1)),
    (Line2f(0, 2, -6), (0, 3)),
    (Line2f(Point2f(-5, 4), Point2f(5, 4)), (0, 4)),
    (Line2f(3, 4, 0), (0, 0)),
])
def test_passing_point_is_nearest_the_origin(line, point):
    p = line.passing_point()
    assert (p.x, p.y) == point and p.thisown


@pytest.mark.parametrize("line,azimuth", [
    (Line2f(Point2f(0, 0), Point2f(1, 0)), 0.0),
    (Line2f(Point2f(1, 0), Point2f(0, 0)), math.pi),
    (Line2f(Point2f(0, 0), Vector2f(0, -1)), -math.pi / 2),
    (Line2f(Point2f(0, 0), Vector2f(1, 1)), math.pi / 4),
])
def test_azimuth_follows_the_construction(line, azimuth):
    assert line.azimuth().radian == float(np.float32(azimuth))


def test_intersections():
    line = Line2f(Point2f(0, 1), Point2f(2, 2))
    p = line.intersection_by_x(4)
    q = line.intersection_by_y(0.5)
    assert (p.x, p.y) == (4, 3) and (q.x, q.y) == (-1, 0.5)
    with pytest.raises(TypeError) as err:
        m.Line2f_intersection_by_x(line, None)
    assert str(err.value) == ("in method 'Line2f_intersection_by_x', argument 2 of type "
                              "'lumenfold::geometry::Line2f::Elem'")


def test_parallel_queries_give_ieee_results():
    vertical = Line2f(1, 0, -2)
    horizontal = Line2f(0, 1, -3)
    p = vertical.intersection_by_x(5)
    assert p.x == 5 and p.y == -math.inf
    assert math.isnan(vertical.intersection_by_x(2).y)
    assert horizontal.intersection_by_y(4).x == -math.inf
    degenerate = Line2f(0, 0, 1).passing_point()
    assert math.isnan(degenerate.x) or math.isinf(degenerate.x)
