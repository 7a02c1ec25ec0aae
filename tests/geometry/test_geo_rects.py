"""Rect2f, Rect2i, RotateRect2f and RotateRect2i: construction and dispatch,
members, corners, measures, bounding boxes and normal forms."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv
from pyzenv import (Point2f, Point2i, Radian, Rect2f, Rect2i, RotateRect2f, RotateRect2i, Size2f, Size2i,
                    Vector2f)
from tests.geometry.conftest import ctor, member

f32 = np.float32


def rect_prototypes(cls, conversion):
    t = lambda name: member(cls, name)  # noqa: E731
    forms = [ctor(cls)] + ([ctor(cls, "lumenfold::geometry::Rect2i const &")] if conversion else [])
    return forms + [ctor(cls, t("Point"), t("Size")), ctor(cls, t("Point"), t("Elem const &"), t("Elem const &")),
                    ctor(cls, t("Point const &"), t("Point const &"))]


def rotate_prototypes(cls):
    t = lambda name: member(cls, name)  # noqa: E731
    r = "lumenfold::geometry::Radian"
    return [ctor(cls), ctor(cls, t("Point"), t("Size"), r), ctor(cls, t("Point"), t("Size")),
            ctor(cls, t("Point"), t("Elem"), t("Elem"), r), ctor(cls, t("Point"), t("Elem"), t("Elem"))]


PROTOTYPES = {
    "new_Rect2f": rect_prototypes("Rect2f", True),
    "new_Rect2i": rect_prototypes("Rect2i", False),
    "new_RotateRect2f": rotate_prototypes("RotateRect2f"),
    "new_RotateRect2i": rotate_prototypes("RotateRect2i"),
}


def xy(p):
    return (p.x, p.y)


def box(r):
    return xy(r.min_corner) + (r.size.w, r.size.h)


@pytest.mark.parametrize("entry,args", [
    ("new_Rect2f", (Rect2f(),)),
    ("new_Rect2f", (Point2f(), Vector2f())),
    ("new_Rect2f", (Point2f(), Size2i())),
    ("new_Rect2f", (Point2f(), None)),
    ("new_Rect2f", (Point2f(), 1e39, 1)),
    ("new_Rect2i", (Rect2i(),)),
    ("new_Rect2i", (Point2i(), 1.5, 2)),
    ("new_Rect2i", (Point2i(), 2**31, 2)),
    ("new_RotateRect2f", (Point2f(),)),
    ("new_RotateRect2f", (Point2f(), 3.0, 4.0)),
    ("new_RotateRect2f", (Point2f(), 2**31, 4)),
    ("new_RotateRect2f", (Point2f(), 3, 4, Size2f())),
    ("new_RotateRect2f", (Point2f(), Size2f(), 3)),
    ("new_RotateRect2f", (Point2f(), Size2f(), 0.5)),
    ("new_RotateRect2f", (Point2i(), Size2f())),
    ("new_RotateRect2i", (Point2i(), Size2f())),
    ("new_RotateRect2i", (Point2i(), 3, 4.0)),
])
def test_overload_refusals(entry, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == overload_text(entry, PROTOTYPES[entry])


@pytest.mark.parametrize("entry,most", [("new_Rect2f", 3), ("new_Rect2i", 3), ("new_RotateRect2f", 4),
                                        ("new_RotateRect2i", 4)])
def test_too_many_arguments(entry, most, arity_text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(*([1] * (most + 1)))
    assert str(err.value) == arity_text(entry, most, most + 1, PROTOTYPES[entry])


class TestRectangles:
    @pytest.mark.parametrize("make,expected", [
        (lambda: Rect2f(), (0, 0, 0, 0)),
        (lambda: Rect2i(), (0, 0, 0, 0)),
        (lambda: Rect2f(Rect2i(Point2i(-1, 2), Size2i(3, 4))), (-1, 2, 3, 4)),
        (lambda: Rect2f(Point2f(1, 2), Size2f(3, 4)), (1, 2, 3, 4)),
        (lambda: Rect2f(Point2f(1, 2), 3, 4), (1, 2, 3, 4)),
        (lambda: Rect2f(Point2f(4, 6), Point2f(1, 2)), (1, 2, 3, 4)),
        (lambda: Rect2f(Point2f(1, 6), Point2f(4, 2)), (1, 2, 3, 4)),
        (lambda: Rect2f(Point2f(0.1, 0), Point2f(0.3, 0)), (f32(0.1), 0, f32(f32(0.3) - np.float64(f32(0.1))), 0)),
        (lambda: Rect2i(Point2i(1, 2), Size2i(3, 4)), (1, 2, 3, 4)),
        (lambda: Rect2i(Point2i(1, 2), 3, 4), (1, 2, 3, 4)),
        (lambda: Rect2i(Point2i(4, 2), Point2i(1, 6)), (1, 2, 3, 4)),
        (lambda: Rect2i(Point2i(-2**31, -2**31), Point2i(2**31 - 1, 0)), (-2**31, -2**31, 2**32 - 1, 2**31)),
    ])
    def test_constructors(self, make, expected):
        r = make()
        assert box(r) == tuple(float(v) if isinstance(r, Rect2f) else v for v in expected)
        assert r.type() == (16 if isinstance(r, Rect2f) else 17)

    @pytest.mark.parametrize("make", [lambda: Rect2f(Point2f(), -1, 2), lambda: Rect2f(Point2f(), Size2f(1, -2)),
                                      lambda: Rect2i(Point2i(), 1, -2)])
    def test_negative_sizes_are_refused(self, make):
        with pytest.raises(ValueError, match="the width and height must not be negative"):
            make()

    def test_corners_and_measures(self):
        r = Rect2f(Point2f(1, 2), 3, 0.5)
        assert [xy(c) for c in (r.xmin_ymin(), r.xmax_ymin(), r.xmax_ymax(), r.xmin_ymax())] == \
            [(1, 2), (4, 2), (4, 2.5), (1, 2.5)]
        assert (r.area(), r.perimeter(), r.long_side(), r.short_side()) == (1.5, 7.0, 3.0, 0.5)
        assert all(type(v) is float for v in (r.area(), r.perimeter(), r.long_side(), r.short_side()))
        q = Rect2i(Point2i(1, 2), 3, 5)
        assert (q.area(), q.perimeter(), q.long_side(), q.short_side()) == (15, 16, 5, 3)
        assert all(type(v) is int for v in (q.area(), q.perimeter()))
        f = Rect2f(Point2f(0, 0), 0.1, 0.2)
        assert f.area() == float(f32(0.1) * f32(0.2))

    @pytest.mark.parametrize("corner,size,values", [
        ((0, 0), (65536, 65536), dict(area=0, perimeter=262144)),
        ((0, 0), (65536, 65537), dict(area=65536)),
        ((0, 0), (2**32 - 1, 1), dict(area=-1, perimeter=0, long_side=-1, short_side=1)),
        ((2**31 - 1, 0), (1, 1), dict(xmax_ymin=(-2**31, 0))),
        ((5, -2**31), (3, 2**32 - 1), dict(xmax_ymax=(8, 2**31 - 1), xmin_ymax=(5, 2**31 - 1))),
    ])
    def test_int_rectangle_wraps_modulo_2_32(self, corner, size, values):
        r = Rect2i(Point2i(*corner), Size2i(*size))
        for name, value in values.items():
            got = getattr(r, name)()
            assert (xy(got) if isinstance(value, tuple) else got) == value, name

    def test_members_are_views_and_setters_copy(self):
        r = Rect2f(Point2f(1, 2), 3, 4)
        r.min_corner.x = 10
        r.size.h = 7
        corner = r.xmin_ymin()
        corner.x = 99
        assert box(r) == (10, 2, 3, 7)
        p, s = Point2f(5, 6), Size2f(1, 1)
        r.min_corner, r.size = p, s
        p.x, s.w = 0, 0
        assert box(r) == (5, 6, 1, 1)
        with pytest.raises(TypeError) as err:
            m.Rect2f_min_corner_set(r, Point2i())
        assert str(err.value) == ("in method 'Rect2f_min_corner_set', argument 2 of type "
                                  "'lumenfold::geometry::Rect2f::Point *'")

    def test_equality_is_exact(self):
        assert Rect2f(Point2f(1, 2), 3, 4) == Rect2f(Point2f(4, 6), Point2f(1, 2))
        assert Rect2f(Point2f(1, 2), 3, 4) != Rect2f(Point2f(1, 2), 3, 4.000001)
        assert Rect2i(Point2i(1, 2), 3, 4) == Rect2i(Point2i(1, 2), Size2i(3, 4))

    @pytest.mark.parametrize("entry,other", [("Rect2f___eq__", 5), ("Rect2f___eq__", None),
                                             ("Rect2f___eq__", Rect2i()), ("Rect2i___eq__", Rect2f()),
                                             ("RotateRect2f___eq__", None), ("RotateRect2f___eq__", 5),
                                             ("RotateRect2f___eq__", RotateRect2i())])
    def test_eq_with_another_kind_is_notimplemented(self, entry, other):
        cls = getattr(pyzenv, entry.split("_")[0])
        assert getattr(m, entry)(cls(), other) is NotImplemented
        assert getattr(m, entry)(cls()) is NotImplemented


class TestRotatedRectangles:
    def test_defaults(self):
        for r in (RotateRect2f(), RotateRect2i()):
            assert (xy(r.center), r.size.w, r.size.h, r.radian.radian) == ((0, 0), 0, 0, 0.0)
        assert RotateRect2f().area() == 0.0 and RotateRect2f().perimeter() == 0.0
        assert RotateRect2i().area() == 0 and type(RotateRect2i().area()) is int
        assert (RotateRect2f().type(), RotateRect2i().type()) == (20, 21)
        assert not hasattr(m, "RotateRect2i_norm") and not hasattr(m, "RotateRect2i_norm_compatible_zenv")

    @pytest.mark.parametrize("make,expected", [
        (lambda: RotateRect2f(Point2f(1, 2), Size2f(3, 4)), (1, 2, 3, 4, 0.0)),
        (lambda: RotateRect2f(Point2f(1, 2), Size2f(3, 4), Radian(0.5)), (1, 2, 3, 4, 0.5)),
        (lambda: RotateRect2f(Point2f(1, 2), 3, 4), (1, 2, 3, 4, 0.0)),
        (lambda: RotateRect2f(Point2f(1, 2), True, 4, Radian(-1)), (1, 2, 1, 4, -1.0)),
        (lambda: RotateRect2i(Point2i(1, 2), Size2i(2**32 - 1, 4)), (1, 2, 2**32 - 1, 4, 0.0)),
        (lambda: RotateRect2i(Point2i(1, 2), 2**31 - 1, 4, Radian(2)), (1, 2, 2**31 - 1, 4, 2.0)),
    ])
    def test_constructors(self, make, expected):
        r = make()
        assert (r.center.x, r.center.y, r.size.w, r.size.h, r.radian.radian) == expected

    @pytest.mark.parametrize("make", [lambda: RotateRect2f(Point2f(), -3, 4), lambda: RotateRect2i(Point2i(), 3, -4),
                                      lambda: RotateRect2f(Point2f(), Size2f(-1, 1))])
    def test_negative_sizes_are_refused(self, make):
        with pytest.raises(ValueError, match="the width and height must not be negative"):
            make()

    @pytest.mark.parametrize("w,h,area,perimeter", [
        (3.0, 4.0, 12.0, 14.0),
        (0.1, 0.2, 0.020000001415610313, 0.6000000238418579),
    ])
    def test_float_area_and_perimeter_are_single_precision(self, w, h, area, perimeter):
        r = RotateRect2f(Point2f(5, 5), Size2f(w, h), Radian(1.0))
        assert (r.area(), r.perimeter()) == (area, perimeter)

    @pytest.mark.parametrize("w,h,area,perimeter", [
        (65536, 65536, 0, 262144), (65536, 65537, 65536, 262146), (2**31, 2**31, 0, 0), (3, 4, 12, 14),
    ])
    def test_int_area_and_perimeter_wrap_modulo_2_32(self, w, h, area, perimeter):
        r = RotateRect2i(Point2i(), Size2i(w, h))
        assert (r.area(), r.perimeter()) == (area, perimeter)

    def test_sides(self):
        r = RotateRect2f(Point2f(), Size2f(3, 7))
        assert (r.long_side(), r.short_side()) == (7.0, 3.0)
        q = RotateRect2i(Point2i(), Size2i(2**32 - 1, 2))
        assert (q.long_side(), q.short_side()) == (2**32 - 1, 2)

    @pytest.mark.parametrize("degrees,expected", [
        (0, (8, 19, 4, 2)),
        (90, (9, 18, 2, 4)),
        (180, (8, 19, 4, 2)),
        (30, (10 - 2 * math.cos(math.pi / 6) - 0.5, 20 - 1 - math.cos(math.pi / 6),
              4 * math.cos(math.pi / 6) + 1, 2 + 2 * math.cos(math.pi / 6))),
    ])
    def test_bounding_box(self, degrees, expected):
        r = RotateRect2f(Point2f(10, 20), Size2f(4, 2), Radian.FromDegree(degrees))
        assert box(r.bounding_box()) == pytest.approx(expected, abs=2e-6)
        if degrees % 90 == 0:
            assert box(r.bounding_box()) == expected
        # The int box spans the corners rounded to nearest.
        q = RotateRect2i(Point2i(10, 20), Size2i(4, 2), Radian.FromDegree(degrees))
        x0, y0 = (math.floor(v + 0.5) for v in expected[:2])
        x1, y1 = (math.floor(v + 0.5) for v in (expected[0] + expected[2], expected[1] + expected[3]))
        assert box(q.bounding_box()) == (x0, y0, x1 - x0, y1 - y0)

    @pytest.mark.parametrize("size,radian,normed,zenv", [
        ((4, 2), 0.0, ((4, 2), 0.0), ((2, 4), -1.5707963705062866)),
        ((2, 4), 0.0, ((4, 2), 1.5707963705062866), ((4, 2), -1.5707963705062866)),
        ((4, 2), 1.5707963705062866, ((4, 2), 1.5707963705062866), ((4, 2), -1.5707963705062866)),
        ((4, 2), -0.5, ((4, 2), float(f32(math.pi - 0.5))), ((4, 2), -0.5)),
        ((4, 2), 0.5, ((4, 2), 0.5), ((2, 4), float(f32(0.5 - math.pi / 2)))),
        ((4, 2), math.pi, ((4, 2), 0.0), ((2, 4), -1.5707963705062866)),
        ((2, 4), 7.0, ((4, 2), float(f32(7.0 + math.pi / 2 - 2 * math.pi))),
         ((4, 2), float(f32(7.0 - 2 * math.pi - math.pi / 2)))),
    ])
    def test_normal_forms(self, size, radian, normed, zenv):
        r = RotateRect2f(Point2f(1, 2), Size2f(*size), Radian(radian))
        for got, (wh, angle) in ((r.norm(), normed), (r.norm_compatible_zenv(), zenv)):
            assert (got.size.w, got.size.h) == wh and got.radian.radian == pytest.approx(angle, abs=1e-6)
            assert xy(got.center) == (1, 2) and got.thisown
        assert 0 <= r.norm().radian.radian < math.pi
        assert -math.pi / 2 - 1e-7 <= r.norm_compatible_zenv().radian.radian < 0
        assert (r.size.w, r.size.h, r.radian.radian) == (size[0], size[1], float(f32(radian)))

    def test_members_are_views_and_setters_copy(self):
        r = RotateRect2f(Point2f(1, 2), Size2f(3, 4), Radian(0.5))
        r.center.x = 10
        r.radian.radian = 1.0
        assert (xy(r.center), r.radian.radian) == ((10, 2), 1.0)
        p, s, a = Point2f(5, 6), Size2f(7, 8), Radian(2.0)
        r.center, r.size, r.radian = p, s, a
        p.x, s.w, a.radian = 0, 0, 0
        assert (xy(r.center), r.size.w, r.radian.radian) == ((5, 6), 7, 2.0)
        with pytest.raises(TypeError) as err:
            m.RotateRect2i_size_set(RotateRect2i(), Size2f())
        assert str(err.value) == ("in method 'RotateRect2i_size_set', argument 2 of type "
                                  "'lumenfold::geometry::RotateRect2i::Size *'")
        with pytest.raises(TypeError) as err:
            m.RotateRect2f_area(RotateRect2i())
        assert str(err.value) == ("in method 'RotateRect2f_area', argument 1 of type "
                                  "'lumenfold::geometry::RotateRect2f const *'")

    def test_equality_is_exact(self):
        a = RotateRect2f(Point2f(1, 2), Size2f(3, 4), Radian(0.5))
        assert a == RotateRect2f(Point2f(1, 2), 3, 4, Radian(0.5))
        assert a != RotateRect2f(Point2f(1, 2), Size2f(3, 4), Radian(0.5 + 1e-7))
        assert RotateRect2i(Point2i(1, 2), 3, 4) == RotateRect2i(Point2i(1, 2), Size2i(3, 4))


def ring_points(ring):
    get = m.Point2fVec___getitem__ if isinstance(ring, pyzenv.Ring2f) else m.Point2iVec___getitem__
    return [(get(ring, i).x, get(ring, i).y) for i in range(len(ring))]


def turned(cx, cy, w, h, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    local = [(-w / 2, -h / 2), (-w / 2, h / 2), (w / 2, h / 2), (w / 2, -h / 2)]
    return [(cx + c * u - s * v, cy + s * u + c * v) for u, v in local]


def shoelace(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:]))


@pytest.mark.parametrize("make,corners", [
    (lambda: Rect2f(Point2f(1, 2), 3, 4), [(1, 2), (1, 6), (4, 6), (4, 2)]),
    (lambda: Rect2i(Point2i(1, 2), 3, 4), [(1, 2), (1, 6), (4, 6), (4, 2)]),
    (lambda: RotateRect2f(Point2f(10, 20), Size2f(4, 2)), [(8, 19), (8, 21), (12, 21), (12, 19)]),
    (lambda: RotateRect2f(Point2f(10, 20), Size2f(4, 2), Radian.FromDegree(90)),
     [(11, 18), (9, 18), (9, 22), (11, 22)]),
    (lambda: RotateRect2f(Point2f(10, 20), Size2f(4, 2), Radian.FromDegree(30)), turned(10, 20, 4, 2, 30)),
    (lambda: RotateRect2i(Point2i(10, 20), Size2i(4, 2), Radian.FromDegree(90)),
     [(11, 18), (9, 18), (9, 22), (11, 22)]),
    (lambda: RotateRect2i(Point2i(10, 20), Size2i(4, 2), Radian.FromDegree(30)),
     [(9, 18), (8, 20), (11, 22), (12, 20)]),
])
def test_to_ring_gives_the_closed_corner_ring(make, corners):
    ring = make().to_ring()
    got = ring_points(ring)
    assert ring.thisown and len(got) == 5 and got[0] == got[4]
    if isinstance(ring, pyzenv.Ring2f):
        assert [v for p in got[:4] for v in p] == pytest.approx([v for p in corners for v in p], abs=2e-6)
    else:
        assert got[:4] == corners
    assert shoelace(got) < 0


@pytest.mark.parametrize("angle", [math.inf, -math.inf, math.nan, 1e30])
def test_non_finite_and_huge_angles_give_defined_results(angle):
    r = RotateRect2f(Point2f(1, 2), Size2f(3, 4), Radian(angle))
    n, z = r.norm(), r.norm_compatible_zenv()
    assert (n.size.w, n.size.h) == (4, 3)
    if math.isfinite(angle):
        assert 0 <= n.radian.radian < math.pi and -math.pi / 2 - 1e-7 <= z.radian.radian < 0
    else:
        assert math.isnan(n.radian.radian) and (z.size.w, z.size.h) == (3, 4)
        assert repr(z.radian.radian) == repr(r.radian.radian)
    q = RotateRect2i(Point2i(1, 2), Size2i(3, 4), Radian(angle))
    corners = ring_points(q.to_ring())
    assert len(corners) == 5 and (math.isfinite(angle) or corners == [(0, 0)] * 5)
    assert isinstance(q.bounding_box(), Rect2i) and isinstance(r.bounding_box(), Rect2f)
