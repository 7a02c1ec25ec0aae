"""Circle2f, Circle2i, Ellipse2f and Arc2f: construction and dispatch,
members, measures, foci, bounding boxes and the corrected and normalised
forms."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv
from pyzenv import Arc2f, Circle2f, Circle2i, Ellipse2f, Point2f, Point2i, Radian, Size2f
from tests.geometry.conftest import ctor, member

f32 = np.float32
TWO_PI_F = 6.2831855


def ellipse_prototypes():
    t = lambda name: member("Ellipse2f", name)  # noqa: E731
    r = "lumenfold::geometry::Radian"
    return [ctor("Ellipse2f"), ctor("Ellipse2f", t("Point"), "float", "float", r),
            ctor("Ellipse2f", t("Point"), "float", "float"), ctor("Ellipse2f", t("Point"), t("Axis"), r),
            ctor("Ellipse2f", t("Point"), t("Axis")), ctor("Ellipse2f", *[t("Point const &")] * 3),
            ctor("Ellipse2f", "float", "float", "float", t("Point")), ctor("Ellipse2f", "float", "float", "float"),
            ctor("Ellipse2f", "float", "float")]


PROTOTYPES = {
    "new_Circle2f": [ctor("Circle2f"), ctor("Circle2f", member("Circle2f", "Point"), "float")],
    "new_Circle2i": [ctor("Circle2i"), ctor("Circle2i", member("Circle2i", "Point"), "float")],
    "new_Ellipse2f": ellipse_prototypes(),
    "new_Arc2f": [ctor("Arc2f"), ctor("Arc2f", member("Arc2f", "Point"), "float", "lumenfold::geometry::Radian",
                                      "lumenfold::geometry::Radian")],
    "Arc2f_norm": ["lumenfold::geometry::Arc2f::norm(float)", "lumenfold::geometry::Arc2f::norm()"],
}


def xy(p):
    return (p.x, p.y)


def ellipse(e):
    return (e.center.x, e.center.y, e.axis.w, e.axis.h, e.radian.radian)


@pytest.mark.parametrize("entry,args", [
    ("new_Circle2f", (Point2f(),)),
    ("new_Circle2f", (Point2i(), 1.0)),
    ("new_Circle2f", (None, 1.0)),
    ("new_Circle2f", (Point2f(), 1e39)),
    ("new_Circle2i", (Point2f(), 1.0)),
    ("new_Ellipse2f", (1.0,)),
    ("new_Ellipse2f", (Point2f(), Size2f(), 0.5)),
    ("new_Ellipse2f", (Point2f(), Point2f())),
    ("new_Ellipse2f", (Point2f(), Point2f(), None)),
    ("new_Ellipse2f", (1.0, 2.0, 3.0, Point2i())),
    ("new_Arc2f", (Point2f(),)),
    ("new_Arc2f", (Point2f(), 3)),
    ("new_Arc2f", (Point2f(1, 2), 3.0, 0.5, 2.0)),
    ("new_Arc2f", (Point2f(1, 2), 3.0, Radian(0.5), None)),
    ("Arc2f_norm", (Arc2f(), "x")),
    ("Arc2f_norm", (Arc2f(), None)),
])
def test_overload_refusals(entry, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == overload_text(entry, PROTOTYPES[entry])


@pytest.mark.parametrize("entry,most", [("new_Circle2f", 2), ("new_Circle2i", 2), ("new_Ellipse2f", 4),
                                        ("new_Arc2f", 4), ("Arc2f_norm", 2)])
def test_too_many_arguments(entry, most, arity_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*([1.0] * (most + 1)))
    assert str(err.value) == arity_text(entry, most, most + 1, PROTOTYPES[entry])


@pytest.mark.parametrize("make", [
    lambda: Circle2f(Point2f(), -1), lambda: Circle2i(Point2i(), -0.5),
    lambda: Ellipse2f(Point2f(), -1.0, 2.0), lambda: Ellipse2f(Point2f(), Size2f(1, -2)),
    lambda: Ellipse2f(-1.0, 2.0), lambda: Ellipse2f(1.0, 2.0, -1.0),
    lambda: Arc2f(Point2f(), -3, Radian(0), Radian(1)),
])
def test_negative_radii_and_axes_are_refused(make):
    with pytest.raises(ValueError, match="must not be negative"):
        make()


class TestCircles:
    def test_defaults(self):
        for c in (Circle2f(), Circle2i()):
            assert (xy(c.center), c.radius) == ((0, 0), 0.0) and type(c.radius) is float
        assert (Circle2f().type(), Circle2i().type()) == (24, 25)

    def test_int_circle_keeps_a_float_radius(self):
        assert Circle2i(Point2i(1, 2), 2.5).radius == 2.5
        c = Circle2i(Point2i(1, 2), 3)
        assert c.radius == 3.0 and type(c.radius) is float
        c.radius = 2.5
        assert c.radius == 2.5

    @pytest.mark.parametrize("cls,point", [(Circle2f, Point2f), (Circle2i, Point2i)])
    def test_measures(self, cls, point):
        c = cls(point(1, 1), 2.0)
        assert c.area() == float(f32(4 * math.pi)) and c.perimeter() == float(f32(4 * math.pi))
        assert cls(point(), 0.1).area() == float(f32(math.pi * 0.1 * float(f32(0.1))))

    def test_members(self):
        c = Circle2f(Point2f(1, 2), 3)
        c.center.y = 5
        p = Point2f(7, 8)
        c.center = p
        p.x = 0
        assert (xy(c.center), c.radius) == ((7, 8), 3)
        with pytest.raises(TypeError) as err:
            m.Circle2f_radius_set(c, "3")
        assert str(err.value) == "in method 'Circle2f_radius_set', argument 2 of type 'float'"
        with pytest.raises(OverflowError) as err:
            m.Circle2f_radius_set(c, 1e39)
        assert str(err.value) == "in method 'Circle2f_radius_set', argument 2 of type 'float'"
        with pytest.raises(TypeError) as err:
            m.Circle2i_center_set(Circle2i(), Point2f())
        assert str(err.value) == ("in method 'Circle2i_center_set', argument 2 of type "
                                  "'lumenfold::geometry::Circle2i::Point *'")

    def test_equality(self):
        assert Circle2f(Point2f(1, 2), 3) == Circle2f(Point2f(1, 2), 3.0)
        assert Circle2f(Point2f(1, 2), 3) != Circle2f(Point2f(1, 2), 3.0000002)
        assert m.Circle2f___eq__(Circle2f(), Circle2i()) is NotImplemented
        assert m.Circle2i___eq__(Circle2i(), None) is NotImplemented


class TestEllipses:
    @pytest.mark.parametrize("make,expected", [
        (lambda: Ellipse2f(), (0, 0, 0, 0, 0)),
        (lambda: Ellipse2f(2.0, 3.0), (0, 0, 2, 3, 0)),
        (lambda: Ellipse2f(2, 3, 4.0), (0, 0, 4, 6, 0)),
        (lambda: Ellipse2f(2, 3, 0.25, Point2f(1, 2)), (1, 2, 1, 1.5, 0)),
        (lambda: Ellipse2f(Point2f(1, 2), 2.0, 3.0), (1, 2, 2, 3, 0)),
        (lambda: Ellipse2f(Point2f(1, 2), 2, 3, Radian(0.5)), (1, 2, 2, 3, 0.5)),
        (lambda: Ellipse2f(Point2f(1, 2), Size2f(2, 3)), (1, 2, 2, 3, 0)),
        (lambda: Ellipse2f(Point2f(1, 2), Size2f(2, 3), Radian(-1)), (1, 2, 2, 3, -1)),
        (lambda: Ellipse2f(Point2f(1, 1), Point2f(1, 3), Point2f(-2, 1)), (1, 1, 2, 3, float(f32(math.pi / 2)))),
        (lambda: Ellipse2f(Point2f(0, 0), Point2f(3, 4), Point2f(-4, 3)), (0, 0, 5, 5, float(f32(math.atan2(4, 3))))),
    ])
    def test_forms(self, make, expected):
        e = make()
        assert ellipse(e) == expected and e.type() == 32

    @pytest.mark.parametrize("axis,area", [((2.0, 3.0), 18.84955596923828), ((1.0, 1.0), 3.1415927410125732),
                                           ((0, 0), 0.0), ((0.1, 0.3), float(f32(f32(0.3) * f32(0.1)) * f32(3.1415927)))])
    def test_area_is_single_precision(self, axis, area):
        assert Ellipse2f(Point2f(), Size2f(*axis)).area() == area

    @pytest.mark.parametrize("e,foci,ecc", [
        (Ellipse2f(Point2f(1, 1), 5.0, 3.0), ((-3, 1), (5, 1)), 0.8),
        (Ellipse2f(Point2f(1, 1), 3.0, 5.0), ((1, -3), (1, 5)), 0.8),
        (Ellipse2f(Point2f(0, 0), 5.0, 3.0, Radian(float(f32(math.pi / 2)))), ((0, -4), (0, 4)), 0.8),
        (Ellipse2f(Point2f(2, 2), 2.0, 2.0), ((2, 2), (2, 2)), 0.0),
        (Ellipse2f(), ((0, 0), (0, 0)), 0.0),
    ])
    def test_foci_and_eccentricity(self, e, foci, ecc):
        f = e.focus()
        assert isinstance(f, pyzenv.Segment2f) and f.thisown
        assert (xy(f.first), xy(f.second)) == foci
        assert e.ecc() == float(f32(ecc))

    @pytest.mark.parametrize("e,expected", [
        (Ellipse2f(Point2f(10, 20), 4.0, 2.0), (6, 18, 8, 4)),
        (Ellipse2f(Point2f(10, 20), 4.0, 2.0, Radian(float(f32(math.pi / 2)))), (8, 16, 4, 8)),
        (Ellipse2f(Point2f(0, 0), 2.0, 2.0, Radian(0.7)), (-2, -2, 4, 4)),
        (Ellipse2f(Point2f(0, 0), 4.0, 2.0, Radian(float(f32(math.pi / 4)))),
         (-math.sqrt(10), -math.sqrt(10), 2 * math.sqrt(10), 2 * math.sqrt(10))),
    ])
    def test_bounding_box_of_the_turned_ellipse(self, e, expected):
        b = e.bounding_box()
        assert (b.min_corner.x, b.min_corner.y, b.size.w, b.size.h) == pytest.approx(expected, abs=1e-5)
        assert isinstance(b, pyzenv.Rect2f) and b.thisown

    @pytest.mark.parametrize("axis,radian,expected", [
        ((1, 3), 0.0, (3, 1, float(f32(math.pi / 2)))),
        ((3, 1), -0.5, (3, 1, float(f32(math.pi - 0.5)))),
        ((1, 3), float(f32(math.pi / 2)), (3, 1, 0.0)),
        ((3, 1), 7.0, (3, 1, float(f32(7.0 - 2 * math.pi)))),
        ((2, 2), 4.0, (2, 2, float(f32(4.0 - math.pi)))),
    ])
    def test_correct_changes_the_ellipse_in_place(self, axis, radian, expected):
        e = Ellipse2f(Point2f(1, 2), Size2f(*axis), Radian(radian))
        c = m.Ellipse2f_correct(e)
        assert c is not e and not c.thisown
        assert ellipse(e)[2:] == pytest.approx(expected, abs=1e-7) and ellipse(c) == ellipse(e)
        c.center.x = 9
        assert e.center.x == 9

    def test_eq(self):
        assert Ellipse2f(2.0, 3.0) == Ellipse2f(Point2f(), Size2f(2, 3))
        assert m.Ellipse2f___eq__(Ellipse2f(), Circle2f()) is NotImplemented
        with pytest.raises(TypeError) as err:
            m.Ellipse2f_correct(Circle2f())
        assert str(err.value) == "in method 'Ellipse2f_correct', argument 1 of type 'lumenfold::geometry::Ellipse2f *'"
        with pytest.raises(TypeError) as err:
            m.Ellipse2f_axis_set(Ellipse2f(), Point2f())
        assert str(err.value) == ("in method 'Ellipse2f_axis_set', argument 2 of type "
                                  "'lumenfold::geometry::Ellipse2f::Axis *'")


class TestArcs:
    def test_defaults(self):
        a = Arc2f()
        assert (xy(a.center), a.radius, a.start_angle.radian, a.end_angle.radian) == ((0, 0), 0, 0, 0)
        assert a.type() == 22 and a.length() == 0.0 and a.angle().radian == 0.0

    @pytest.mark.parametrize("start,end,radius", [(0.5, 2.0, 3), (2.0, 0.5, 3), (-1.0, 7.5, 0.1), (0.1, 0.1, 1)])
    def test_angle_and_length(self, start, end, radius):
        a = Arc2f(Point2f(1, 2), radius, Radian(start), Radian(end))
        d = f32(end) - f32(start)
        angle = Radian(float(d)).norm(TWO_PI_F).radian
        assert a.angle().radian == angle and a.angle().thisown
        assert a.length() == float(f32(angle) * f32(radius))
        assert 0 <= angle < 2 * math.pi

    def test_norm_maps_both_angles_and_returns_a_view(self):
        a = Arc2f(Point2f(1, 2), 3, Radian(-0.5), Radian(7.0))
        n = m.Arc2f_norm(a)
        assert n is not a and not n.thisown
        assert (a.start_angle.radian, a.end_angle.radian) == (Radian(-0.5).norm(TWO_PI_F).radian,
                                                               Radian(7.0).norm(TWO_PI_F).radian)
        b = Arc2f(Point2f(1, 2), 3, Radian(-0.5), Radian(7.0))
        m.Arc2f_norm(b, TWO_PI_F)
        assert a == b
        m.Arc2f_norm(b, 2)
        assert (b.start_angle.radian, b.end_angle.radian) == (Radian(a.start_angle.radian).norm(2).radian,
                                                              Radian(a.end_angle.radian).norm(2).radian)
        n.radius = 5
        assert a.radius == 5

    @pytest.mark.parametrize("period", [0.0, -1.0, math.inf, math.nan])
    def test_norm_refuses_a_bad_period_and_changes_nothing(self, period):
        a = Arc2f(Point2f(1, 2), 3, Radian(-0.5), Radian(7.0))
        with pytest.raises(ValueError, match="the period must be a positive finite number"):
            a.norm(period)
        assert (a.start_angle.radian, a.end_angle.radian) == (-0.5, 7.0)

    def test_members(self):
        a = Arc2f(Point2f(1, 2), 3, Radian(0.5), Radian(2.0))
        a.center.x = 4
        p, r = Point2f(5, 6), Radian(1.0)
        a.center, a.start_angle = p, r
        p.x, r.radian = 0, 0
        assert (xy(a.center), a.start_angle.radian) == ((5, 6), 1.0)
        with pytest.raises(TypeError) as err:
            m.Arc2f_start_angle_set(a, 0.5)
        assert str(err.value) == "in method 'Arc2f_start_angle_set', argument 2 of type 'lumenfold::geometry::Radian *'"
        with pytest.raises(OverflowError) as err:
            m.Arc2f_radius_set(a, 1e39)
        assert str(err.value) == "in method 'Arc2f_radius_set', argument 2 of type 'float'"

    def test_eq(self):
        a = Arc2f(Point2f(1, 2), 3, Radian(0.5), Radian(2.0))
        assert a == Arc2f(Point2f(1, 2), 3.0, Radian(0.5), Radian(2.0))
        assert a != Arc2f(Point2f(1, 2), 3.0, Radian(0.5), Radian(2.0 + 6.2831855))
        assert m.Arc2f___eq__(a, 5) is NotImplemented and m.Arc2f___eq__(a, None) is NotImplemented
