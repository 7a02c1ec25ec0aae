"""ZnPoint, ZnPoint2f, ZnPoint2d and ZnPoint3, ZnPoint3f, ZnPoint3d:
construction, products, containment and member access."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv as z

INT_MIN = -2 ** 31
NAN = float("nan")
INF = float("inf")

POINT_CLASSES = [("ZnPoint", "int"), ("ZnPoint2f", "float"), ("ZnPoint2d", "double")]
POINT3_CLASSES = [("ZnPoint3", "int"), ("ZnPoint3f", "float"), ("ZnPoint3d", "double")]


def f32(x):
    return float(np.float32(x))


def point_prototypes(t):
    p = "zenv::Point_< %s >" % t
    return [p + "::Point_()", p + "::Point_(%s,%s)" % (t, t), p + "::Point_(%s const &)" % p,
            p + "::Point_(%s &&)" % p, p + "::Point_(zenv::Size_< %s > const &)" % t,
            p + "::Point_(zenv::Vec< %s,2 > const &)" % t,
            p + "::Point_(lumenfold::geometry::Point2i const &)", p + "::Point_(lumenfold::geometry::Point2f const &)"]


def point3_prototypes(t):
    p = "zenv::Point3_< %s >" % t
    return [p + "::Point3_()", p + "::Point3_(%s,%s,%s)" % (t, t, t), p + "::Point3_(%s const &)" % p,
            p + "::Point3_(%s &&)" % p, p + "::Point3_(zenv::Vec< %s,3 > const &)" % t]


def xy(p):
    return (p.x, p.y)


def xyz(p):
    return (p.x, p.y, p.z)


# ---- two-dimensional points -------------------------------------------------

@pytest.mark.parametrize("cls,args,expected", [
    ("ZnPoint", (), (0, 0)),
    ("ZnPoint", (3, -4), (3, -4)),
    ("ZnPoint", (True, 2), (1, 2)),
    ("ZnPoint2f", (INF, 0), (INF, 0.0)),
    ("ZnPoint2f", (0.1, 0), (0.10000000149011612, 0.0)),
    ("ZnPoint2d", (0.1, -2), (0.1, -2.0)),
])
def test_point_from_numbers(cls, args, expected):
    p = getattr(z, cls)(*args)
    assert xy(p) == expected
    assert type(p.x) is type(expected[0])


@pytest.mark.parametrize("cls,t", POINT_CLASSES)
@pytest.mark.parametrize("args", [(1.5, 2), (2 ** 31, 0), (None,), (5,), ("a", 1)])
def test_point_refusals_end_in_the_prototype_list(cls, t, args, overload_text):
    if t != "int" and args in [(1.5, 2), (2 ** 31, 0)]:
        args = (3.5e38, 0) if t == "float" else (10 ** 400, 0)
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(*args)
    assert str(err.value) == overload_text("new_" + cls, point_prototypes(t))


@pytest.mark.parametrize("cls,other", [("ZnPoint", "ZnPoint2f"), ("ZnPoint2f", "ZnPoint"),
                                       ("ZnPoint2d", "ZnPoint"), ("ZnPoint", "ZnSize2f")])
def test_point_classes_do_not_stand_in_for_each_other(cls, other, overload_text):
    t = dict(POINT_CLASSES)[cls]
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(getattr(z, other)())
    assert str(err.value) == overload_text("new_" + cls, point_prototypes(t))


def test_point_three_arguments_give_the_count_error_then_the_list(count_text):
    with pytest.raises(TypeError) as err:
        m.new_ZnPoint(1, 2, 3)
    assert str(err.value) == count_text("new_ZnPoint", 2, 3, point_prototypes("int"))


@pytest.mark.parametrize("gx,gy,expected", [
    (2.7, -2.7, (2, -2)),
    (3e9, 0, (INT_MIN, 0)),
    (-3e9, 1, (INT_MIN, 1)),
    (NAN, 0, (INT_MIN, 0)),
    (2147483520.0, -0.99, (2147483520, 0)),
])
def test_int_point_truncates_a_geometry_float_point(gx, gy, expected):
    assert xy(z.ZnPoint(z.Point2f(gx, gy))) == expected


def test_points_from_sizes_vectors_and_geometry_points():
    assert xy(z.ZnPoint(z.ZnSize(3, 4))) == (3, 4)
    assert xy(z.ZnPoint(z.Point2i(7, 8))) == (7, 8)
    assert xy(z.ZnPoint(z.ZnVec2i(5, 6))) == (5, 6)
    assert xy(z.ZnPoint2f(z.ZnVec2f(0.5, 1.5))) == (0.5, 1.5)
    assert xy(z.ZnPoint2d(z.ZnVec2d(0.1, 0.2))) == (0.1, 0.2)
    assert xy(z.ZnPoint2f(z.ZnSize2f(0.1, 2))) == (f32(0.1), 2.0)
    # an int point to float rounds to the nearest float; to double it is exact
    assert xy(z.ZnPoint2f(z.Point2i(2 ** 24 + 1, -3))) == (16777216.0, -3.0)
    assert xy(z.ZnPoint2d(z.Point2i(2 ** 24 + 1, -3))) == (16777217.0, -3.0)
    assert xy(z.ZnPoint2d(z.Point2f(0.1, 0))) == (f32(0.1), 0.0)


@pytest.mark.parametrize("cls", [c for c, _ in POINT_CLASSES])
def test_point_copy_is_independent(cls):
    p = getattr(z, cls)(1, 2)
    q = getattr(z, cls)(p)
    q.x = 9
    assert xy(p) == (1, 2) and q.x == 9
    assert p.thisown


@pytest.mark.parametrize("cls,value,exc", [
    ("ZnPoint", 2 ** 31, OverflowError), ("ZnPoint", "a", TypeError), ("ZnPoint", 1.0, TypeError),
    ("ZnPoint2f", 1e39, OverflowError), ("ZnPoint2f", "a", TypeError), ("ZnPoint2d", 10 ** 400, TypeError),
])
def test_point_setter_refusals(cls, value, exc):
    t = dict(POINT_CLASSES)[cls]
    p = getattr(z, cls)(1, 2)
    with pytest.raises(exc) as err:
        getattr(m, cls + "_x_set")(p, value)
    assert str(err.value) == "in method '%s_x_set', argument 2 of type '%s'" % (cls, t)
    assert p.x == 1


def test_point_products():
    a, b = z.ZnPoint(32768, 0), z.ZnPoint(65536, 0)
    assert a.dot(b) == INT_MIN and type(a.dot(b)) is int
    assert a.ddot(b) == 2147483648.0
    assert b.dot(b) == 0
    for cls, _ in POINT_CLASSES:
        p, q = getattr(z, cls)(1, 2), getattr(z, cls)(3, 4)
        assert p.cross(q) == -2.0 and type(p.cross(q)) is float
    p = z.ZnPoint2f(0.1, 0.2)
    assert p.dot(p) == 0.05000000447034836
    assert p.ddot(p) == 0.05000000149011613
    d = z.ZnPoint2d(0.1, 0.2)
    assert d.dot(d) == d.ddot(d) == 0.1 * 0.1 + 0.2 * 0.2


@pytest.mark.parametrize("point,rect,inside", [
    (z.ZnPoint(0, 0), z.ZnRect(0, 0, 1, 1), True),
    (z.ZnPoint(1, 0), z.ZnRect(0, 0, 1, 1), False),
    (z.ZnPoint(0, 1), z.ZnRect(0, 0, 1, 1), False),
    (z.ZnPoint(-1, 0), z.ZnRect(0, 0, 1, 1), False),
    (z.ZnPoint(0, 0), z.ZnRect(0, 0, 0, 1), False),
    (z.ZnPoint(2147483647, 0), z.ZnRect(2147483647, 0, 1, 1), False),  # the right edge wraps
    (z.ZnPoint2f(2.5, 0), z.ZnRect2f(2.1, -1, 5, 5), False),  # 2.5 rounds to 2
    (z.ZnPoint2f(3.5, 0), z.ZnRect2f(3.6, -1, 5, 5), True),  # 3.5 rounds to 4
    (z.ZnPoint2f(-0.5, 0), z.ZnRect2f(-0.2, -1, 5, 5), True),  # -0.5 rounds to 0
    (z.ZnPoint2d(0.4, 0.4), z.ZnRect2d(0.2, 0.2, 1, 1), False),
    (z.ZnPoint2d(0.6, 0.6), z.ZnRect2d(0.2, 0.2, 1, 1), True),
    (z.ZnPoint2f(NAN, 0), z.ZnRect2f(-3e9, -1, 6e9, 5), True),  # NaN becomes INT_MIN
    (z.ZnPoint2f(0, 0), z.ZnRect2f(NAN, -1, 5, 5), False),
])
def test_point_inside(point, rect, inside):
    assert point.inside(rect) is inside


@pytest.mark.parametrize("entry,args,exc,text", [
    ("ZnPoint_dot", (z.ZnPoint(), None), ValueError,
     "invalid null reference in method 'ZnPoint_dot', argument 2 of type 'zenv::Point_< int > const &'"),
    ("ZnPoint_cross", (z.ZnPoint(), z.ZnPoint2f()), TypeError,
     "in method 'ZnPoint_cross', argument 2 of type 'zenv::Point_< int > const &'"),
    ("ZnPoint_inside", (z.ZnPoint(), z.ZnRect2f()), TypeError,
     "in method 'ZnPoint_inside', argument 2 of type 'zenv::Rect_< int > const &'"),
    ("ZnPoint2d_inside", (z.ZnPoint2d(), None), ValueError,
     "invalid null reference in method 'ZnPoint2d_inside', argument 2 of type 'zenv::Rect_< double > const &'"),
    ("ZnPoint2f_ddot", (None, z.ZnPoint2f()), TypeError,
     "in method 'ZnPoint2f_ddot', argument 1 of type 'zenv::Point_< float > const *'"),
    ("ZnPoint_x_get", (None,), TypeError, "in method 'ZnPoint_x_get', argument 1 of type 'zenv::Point_< int > *'"),
    ("ZnPoint_dot", (z.ZnPoint(),), TypeError, "ZnPoint_dot expected 2 arguments, got 1"),
])
def test_point_argument_errors(entry, args, exc, text):
    with pytest.raises(exc) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == text


def test_point_quiet_none_and_deletion():
    assert m.delete_ZnPoint(None) is None
    assert m.ZnPoint_x_set(None, 5) is None
    with pytest.raises(OverflowError):
        m.ZnPoint_x_set(None, 2 ** 31)  # the value is still converted
    p = z.ZnPoint(1, 2)
    m.delete_ZnPoint(p)
    with pytest.raises(TypeError) as err:
        p.dot(z.ZnPoint())
    assert str(err.value) == "in method 'ZnPoint_dot', argument 1 of type 'zenv::Point_< int > const *'"
    assert m.delete_ZnPoint(p) is None
    with pytest.raises(TypeError) as err:
        m.delete_ZnPoint(z.ZnPoint2f())
    assert str(err.value) == "in method 'delete_ZnPoint', argument 1 of type 'zenv::Point_< int > *'"


# ---- three-dimensional points ----------------------------------------------

@pytest.mark.parametrize("cls,t", POINT3_CLASSES)
def test_point3_construction(cls, t):
    c = getattr(z, cls)
    assert xyz(c()) == (0, 0, 0)
    assert xyz(c(1, -2, True)) == (1, -2, 1)
    p = c(4, 5, 6)
    q = c(p)
    q.z = 7
    assert xyz(p) == (4, 5, 6) and q.z == 7
    vec = {"int": z.ZnVec3i, "float": z.ZnVec3f, "double": z.ZnVec3d}[t]
    assert xyz(c(vec(4, 5, 6))) == (4, 5, 6)


@pytest.mark.parametrize("cls,t", POINT3_CLASSES)
@pytest.mark.parametrize("args", [(1, 2), (None,), ("a", 2, 3), (z.ZnPoint(),)])
def test_point3_refusals(cls, t, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(*args)
    assert str(err.value) == overload_text("new_" + cls, point3_prototypes(t))


@pytest.mark.parametrize("cls,args", [("ZnPoint3", (1.0, 2, 3)), ("ZnPoint3", (2 ** 31, 0, 0)),
                                      ("ZnPoint3", (z.ZnPoint3f(),)), ("ZnPoint3f", (3.5e38, 0, 0)),
                                      ("ZnPoint3d", (10 ** 400, 0, 0))])
def test_point3_number_and_class_refusals(cls, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(*args)
    assert str(err.value) == overload_text("new_" + cls, point3_prototypes(dict(POINT3_CLASSES)[cls]))


def test_point3_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.new_ZnPoint3(1, 2, 3, 4)
    assert str(err.value) == count_text("new_ZnPoint3", 3, 4, point3_prototypes("int"))


def test_point3_products():
    a, b = z.ZnPoint3(32768, 0, 0), z.ZnPoint3(65536, 0, 0)
    assert a.dot(b) == INT_MIN and a.ddot(b) == 2147483648.0
    assert xyz(z.ZnPoint3(65536, 0, 0).cross(z.ZnPoint3(0, 65536, 0))) == (0, 0, 0)
    for cls, _ in POINT3_CLASSES:
        c = getattr(z, cls)
        ex, ey = c(1, 0, 0), c(0, 1, 0)
        assert xyz(ex.cross(ey)) == (0, 0, 1)
        assert xyz(ey.cross(ex)) == (0, 0, -1)
        assert xyz(ex) == (1, 0, 0) and ex.cross(ey).thisown
    f = z.ZnPoint3f(0.1, 0.2, 0.3)
    x, y, w = np.float32(0.1), np.float32(0.2), np.float32(0.3)
    assert f.dot(f) == float((x * x + y * y) + w * w)
    assert f.ddot(f) == (float(x) ** 2 + float(y) ** 2) + float(w) ** 2
    g = z.ZnPoint3f(0.3, 0.1, 0.7)
    expected = (y * np.float32(0.7) - w * np.float32(0.1), w * np.float32(0.3) - x * np.float32(0.7),
                x * np.float32(0.1) - y * np.float32(0.3))
    assert xyz(f.cross(g)) == tuple(float(v) for v in expected)


def test_point3_values_and_errors():
    assert math.isnan(z.ZnPoint3f(NAN, 0, 0).x)
    p = z.ZnPoint3(1, 2, 3)
    with pytest.raises(OverflowError) as err:
        m.ZnPoint3_z_set(p, 2 ** 31)
    assert str(err.value) == "in method 'ZnPoint3_z_set', argument 2 of type 'int'"
    with pytest.raises(TypeError) as err:
        m.ZnPoint3d_z_set(z.ZnPoint3d(), 10 ** 400)
    assert str(err.value) == "in method 'ZnPoint3d_z_set', argument 2 of type 'double'"
    with pytest.raises(ValueError) as err:
        m.ZnPoint3_dot(p, None)
    assert str(err.value) == ("invalid null reference in method 'ZnPoint3_dot', argument 2 of type "
                              "'zenv::Point3_< int > const &'")
    with pytest.raises(TypeError) as err:
        m.ZnPoint3_cross(p, z.ZnPoint3f())
    assert str(err.value) == "in method 'ZnPoint3_cross', argument 2 of type 'zenv::Point3_< int > const &'"
    assert m.delete_ZnPoint3(None) is None
    assert m.ZnPoint3_x_set(None, 5) is None
    assert xyz(p) == (1, 2, 3)
