"""RotatedRect: construction, corners, bounding rectangle, member views and
the ZnPoint2fVec element runs that points() writes into."""
import ctypes
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv as z
from tests.helpers import run_python

INF, NAN = float("inf"), float("nan")
PROTOTYPES = ["zenv::RotatedRect::RotatedRect()",
              "zenv::RotatedRect::RotatedRect(zenv::Point2f const &,zenv::Size2f const &,float)",
              "zenv::RotatedRect::RotatedRect(zenv::Point2f const &,zenv::Point2f const &,zenv::Point2f const &)"]
POINTS_REFUSAL = "in method 'RotatedRect_points', argument 2 of type 'zenv::Point2f []'"


def P(x, y):
    return z.ZnPoint2f(x, y)


def state(r):
    return (r.center.x, r.center.y, r.size.width, r.size.height, r.angle)


def corners(r, n=4):
    v = z.ZnPoint2fVec(n)
    r.points(v[0])
    return [(p.x, p.y) for p in v]


def test_construction():
    assert state(z.RotatedRect()) == (0, 0, 0, 0, 0.0)
    r = z.RotatedRect(P(1, 2), z.ZnSize2f(-3, 4), 400)
    assert state(r) == (1, 2, -3, 4, 400.0)
    assert math.isinf(z.RotatedRect(P(0, 0), z.ZnSize2f(1, 1), INF).angle)
    assert z.RotatedRect(P(0, 0), z.ZnSize2f(1, 1), 0.1).angle == float(np.float32(0.1))


@pytest.mark.parametrize("args", [
    (P(0, 0), z.ZnSize2f(), 1e39),
    (P(0, 0), P(0, 0), 3.0),
    (P(0, 0), z.ZnSize2f()),
    (z.Point2f(0, 0), z.ZnSize2f(), 0.0),
    (P(0, 0), z.Size2f(1, 1), 0.0),
    (None, z.ZnSize2f(), 0.0),
    (P(0, 0), P(1, 0), z.ZnPoint(1, 1)),
])
def test_constructor_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_RotatedRect(*args)
    assert str(err.value) == overload_text("new_RotatedRect", PROTOTYPES)


@pytest.mark.parametrize("corners,n,t", [(False, 1, "zenv::Point2f const &"), (False, 2, "zenv::Size2f const &"),
                                          (True, 1, "zenv::Point2f const &"), (True, 2, "zenv::Point2f const &"),
                                          (True, 3, "zenv::Point2f const &")])
def test_constructor_freed_arguments(corners, n, t):
    # a freed proxy passes the dispatcher's type test; the chosen form then finds no object
    args = [P(0, 0), P(2, 0), P(2, 1)] if corners else [P(0, 0), z.ZnSize2f(2, 1), 0.0]
    getattr(m, "delete_" + type(args[n - 1]).__name__)(args[n - 1])
    with pytest.raises(ValueError) as err:
        m.new_RotatedRect(*args)
    assert str(err.value) == "invalid null reference in method 'new_RotatedRect', argument %d of type '%s'" % (n, t)


def test_constructor_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.new_RotatedRect(P(0, 0), P(1, 0), P(1, 1), P(0, 1))
    assert str(err.value) == count_text("new_RotatedRect", 3, 4, PROTOTYPES)


@pytest.mark.parametrize("center,size,angle,expected", [
    ((10, 10), (4, 2), 0, [(8, 9), (12, 9), (12, 11), (8, 11)]),
    ((10, 10), (4, 2), 90, [(11, 8), (11, 12), (9, 12), (9, 8)]),
    ((10, 10), (4, 2), -270, [(11, 8), (11, 12), (9, 12), (9, 8)]),
    ((0, 0), (2, 2), 180, [(1, 1), (-1, 1), (-1, -1), (1, -1)]),
    ((0, 0), (-4, 2), 0, [(2, -1), (-2, -1), (-2, 1), (2, 1)]),
])
def test_corners_of_axis_aligned_rectangles_are_exact(center, size, angle, expected):
    r = z.RotatedRect(P(*center), z.ZnSize2f(*size), angle)
    assert corners(r) == expected


def test_corners_of_a_turned_rectangle():
    r = z.RotatedRect(P(5, -3), z.ZnSize2f(6, 2), 30)
    t = math.radians(30)
    u = (math.cos(t) * 3, math.sin(t) * 3)
    v = (-math.sin(t) * 1, math.cos(t) * 1)
    expected = [(5 - u[0] - v[0], -3 - u[1] - v[1]), (5 + u[0] - v[0], -3 + u[1] - v[1]),
                (5 + u[0] + v[0], -3 + u[1] + v[1]), (5 - u[0] + v[0], -3 - u[1] + v[1])]
    for got, want in zip(corners(r), expected):
        assert got == (float(np.float32(want[0])), float(np.float32(want[1])))


@pytest.mark.parametrize("center,size,angle", [((5, -3), (6, 2), 30), ((0.5, 0.25), (1, 7), -120),
                                               ((100, 40), (3, 3), 179.5), ((1, 1), (2, 5), 90)])
def test_three_corners_give_the_rectangle_back(center, size, angle):
    r = z.RotatedRect(P(*center), z.ZnSize2f(*size), angle)
    v = z.ZnPoint2fVec(4)
    r.points(v[0])
    back = z.RotatedRect(v[0], v[1], v[2])
    assert back.center.x == pytest.approx(center[0], abs=1e-5)
    assert back.center.y == pytest.approx(center[1], abs=1e-5)
    assert back.size.width == pytest.approx(size[0], rel=1e-6)
    assert back.size.height == pytest.approx(size[1], rel=1e-6)
    assert back.angle == pytest.approx(angle, abs=1e-4)


def test_three_corner_constructor():
    # sides (3, 4) and (-4, 3): perpendicular, both of length 5
    r = z.RotatedRect(P(0, 0), P(3, 4), P(-1, 7))
    assert (r.center.x, r.center.y) == (-0.5, 3.5)
    assert (r.size.width, r.size.height) == (5.0, 5.0)
    assert r.angle == float(np.float32(math.degrees(math.atan2(4, 3))))
    # a side of length zero takes the angle from the other side
    r = z.RotatedRect(P(1, 1), P(1, 1), P(1, 3))
    assert (r.size.width, r.size.height, r.angle) == (0.0, 2.0, 0.0)
    assert state(z.RotatedRect(P(2, 2), P(2, 2), P(2, 2))) == (2, 2, 0, 0, 0.0)
    # angles stay in (-180, 180]
    assert z.RotatedRect(P(0, 0), P(-1, 0), P(-1, -1)).angle == 180.0


@pytest.mark.parametrize("pts", [((0, 0), (1, 0), (2, 1)), ((0, 0), (NAN, 0), (1, 1)),
                                 ((INF, 0), (1, 0), (1, 1))])
def test_three_corner_constructor_refuses_non_rectangles(pts):
    with pytest.raises(ValueError) as err:
        z.RotatedRect(*(P(*p) for p in pts))
    assert err.value.code == -20003 and err.value.func == "zenv::RotatedRect::RotatedRect"


@pytest.mark.parametrize("center,size,angle,rect", [
    ((10, 10), (4, 2), 0, (8, 9, 5, 3)),
    ((10.5, 10.5), (4, 2), 0, (8, 9, 6, 4)),
    ((0, 0), (2, 2), 45, (-2, -2, 5, 5)),
    ((0, 0), (0, 0), 0, (0, 0, 1, 1)),
    ((-3.25, 7), (1, 1), 90, (-4, 6, 3, 3)),
])
def test_bounding_rect(center, size, angle, rect):
    b = z.RotatedRect(P(*center), z.ZnSize2f(*size), angle).bounding_rect()
    assert isinstance(b, z.ZnRect) and b.thisown
    assert (b.x, b.y, b.width, b.height) == rect


@pytest.mark.parametrize("center,size", [((NAN, 0), (1, 1)), ((0, 0), (INF, 1)), ((3e9, 0), (1, 1)),
                                         ((0, 0), (5e9, 1))])
def test_bounding_rect_refusals(center, size):
    r = z.RotatedRect(P(*center), z.ZnSize2f(*size), 0)
    with pytest.raises(ValueError) as err:
        r.bounding_rect()
    assert err.value.func == "zenv::RotatedRect::bounding_rect"


def test_points_writes_into_a_vector_run():
    r = z.RotatedRect(P(10, 10), z.ZnSize2f(4, 2), 0)
    v = z.ZnPoint2fVec(6)
    r.points(v[2])
    assert [(p.x, p.y) for p in v] == [(0, 0), (0, 0), (8, 9), (12, 9), (12, 11), (8, 11)]
    w = z.ZnPoint2fVec(4)
    r.points(w.front())
    assert (w[3].x, w[3].y) == (8, 11)


@pytest.mark.parametrize("target", ["lone", "view", "short", "last", "none", "number", "other"])
def test_points_refuses_what_cannot_hold_four_points(target):
    r = z.RotatedRect(P(10, 10), z.ZnSize2f(4, 2), 0)
    v = z.ZnPoint2fVec(4)
    arg = {"lone": P(1, 2), "view": r.center, "short": v[1], "last": v[-1], "none": None, "number": 5,
           "other": z.ZnPoint()}[target]
    with pytest.raises(TypeError) as err:
        m.RotatedRect_points(r, arg)
    assert str(err.value) == POINTS_REFUSAL
    assert [(p.x, p.y) for p in v] == [(0, 0)] * 4
    assert (r.center.x, r.center.y) == (10, 10)


def test_member_views_write_through_and_setters_copy():
    r = z.RotatedRect(P(1, 2), z.ZnSize2f(3, 4), 5)
    c = m.RotatedRect_center_get(r)
    assert not c.thisown
    c.x = 5
    assert m.RotatedRect_center_get(r).x == 5
    r.size.height = 9
    assert r.size.height == 9
    q = P(7, 8)
    r.center = q
    q.x = 100
    assert (r.center.x, r.center.y) == (7, 8)
    s = z.ZnSize2f(1, 1)
    r.size = s
    s.width = 50
    assert r.size.width == 1


@pytest.mark.parametrize("entry,value,exc,text", [
    ("RotatedRect_center_set", None, ValueError,
     "invalid null reference in method 'RotatedRect_center_set', argument 2 of type 'zenv::Point2f *'"),
    ("RotatedRect_size_set", None, ValueError,
     "invalid null reference in method 'RotatedRect_size_set', argument 2 of type 'zenv::Size2f *'"),
    ("RotatedRect_center_set", z.Point2f(1, 1), TypeError,
     "in method 'RotatedRect_center_set', argument 2 of type 'zenv::Point2f *'"),
    ("RotatedRect_size_set", z.ZnSize(1, 1), TypeError,
     "in method 'RotatedRect_size_set', argument 2 of type 'zenv::Size2f *'"),
    ("RotatedRect_angle_set", 1e39, OverflowError, "in method 'RotatedRect_angle_set', argument 2 of type 'float'"),
    ("RotatedRect_angle_set", "1", TypeError, "in method 'RotatedRect_angle_set', argument 2 of type 'float'"),
])
def test_setter_refusals(entry, value, exc, text):
    r = z.RotatedRect(P(1, 2), z.ZnSize2f(3, 4), 5)
    with pytest.raises(exc) as err:
        getattr(m, entry)(r, value)
    assert str(err.value) == text
    assert state(r) == (1, 2, 3, 4, 5)


def test_none_as_self():
    assert m.RotatedRect_center_set(None, P(1, 1)) is None
    assert m.RotatedRect_angle_set(None, 1.0) is None
    assert m.delete_RotatedRect(None) is None
    for entry, t in [("RotatedRect_center_get", "zenv::RotatedRect *"),
                     ("RotatedRect_bounding_rect", "zenv::RotatedRect const *")]:
        with pytest.raises(TypeError) as err:
            getattr(m, entry)(None)
        assert str(err.value) == "in method '%s', argument 1 of type '%s'" % (entry, t)
    v = z.ZnPoint2fVec(4)
    with pytest.raises(TypeError) as err:
        m.RotatedRect_points(None, v[0])
    assert str(err.value) == "in method 'RotatedRect_points', argument 1 of type 'zenv::RotatedRect const *'"


def test_views_outlive_their_rectangle_and_vector():
    code = """
import gc
import pyzenv as z
r = z.RotatedRect(z.ZnPoint2f(1, 2), z.ZnSize2f(3, 4), 5)
c, s = r.center, r.size
del r
gc.collect()
junk = [z.RotatedRect(z.ZnPoint2f(-9, -9), z.ZnSize2f(-9, -9), -9) for _ in range(1000)]
c.x = 11
print(c.x, c.y, s.width, s.height)
r = z.RotatedRect(z.ZnPoint2f(1, 2), z.ZnSize2f(3, 4), 5)
c = r.center
z._pyzenv.delete_RotatedRect(r)   # explicit delete: the view keeps the object until it goes
junk = [z.RotatedRect(z.ZnPoint2f(-9, -9), z.ZnSize2f(-9, -9), -9) for _ in range(1000)]
print(c.x, c.y)
v = z.ZnPoint2fVec(4)
e = v[3]
del v
gc.collect()
e.y = 4
print(e.x, e.y)
v = z.ZnPoint2fVec(4)
e = v.front()
r = z.RotatedRect(z.ZnPoint2f(10, 10), z.ZnSize2f(4, 2), 0)
r.points(e)
print(e.x, e.y)
z._pyzenv.delete_ZnPoint2fVec(v)   # explicit delete: the view becomes a copy of its element
try:
    r.points(e)
except (TypeError, ValueError):
    print("refused")
print(e.x, e.y)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split("\n")[:6] == ["11.0 2.0 3.0 4.0", "1.0 2.0", "0.0 4.0", "8.0 9.0", "refused", "8.0 9.0"]


def test_results_beyond_the_float_range_become_infinite():
    r = z.RotatedRect(P(3e38, 0), z.ZnSize2f(3e38, 2), 0)
    c = corners(r)
    assert c[0] == (float(np.float32(1.5e38)), -1.0) and c[1] == (INF, -1.0)
    with pytest.raises(ValueError):
        r.bounding_rect()
    wide = z.RotatedRect(P(-3e38, 0), P(3e38, 0), P(3e38, 1))
    assert (wide.center.x, wide.size.width, wide.size.height, wide.angle) == (0.0, INF, 1.0, 0.0)


@pytest.mark.parametrize("symbol", [
    "_ZN4zenv11RotatedRectC1Ev", "_ZN4zenv11RotatedRectC1ERKNS_6Point_IfEERKNS_5Size_IfEEf",
    "_ZN4zenv11RotatedRectC1ERKS0_", "_ZN4zenv11RotatedRectaSERKS0_", "_ZN4zenv11RotatedRectD1Ev",
    "_ZTVN4zenv11RotatedRectE",
])
def test_inline_members_are_exported_by_the_module(symbol):
    # the constructors, assignment, destructor and table the module compiles in
    assert hasattr(ctypes.CDLL(m.__file__), symbol)
