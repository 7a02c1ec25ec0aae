"""ZnSize, ZnSize2f, ZnSize2d: construction, measures and members."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv as z

INT_MIN = -2 ** 31
NAN = float("nan")
INF = float("inf")
SIZE_CLASSES = [("ZnSize", "int"), ("ZnSize2f", "float"), ("ZnSize2d", "double")]


def f32(x):
    return float(np.float32(x))


def size_prototypes(t):
    s = "zenv::Size_< %s >" % t
    return [s + "::Size_()", s + "::Size_(%s,%s)" % (t, t), s + "::Size_(%s const &)" % s,
            s + "::Size_(lumenfold::geometry::Size2f const &)", s + "::Size_(lumenfold::geometry::Size2i const &)",
            s + "::Size_(%s &&)" % s, s + "::Size_(zenv::Point const &)"]


def wh(s):
    return (s.width, s.height)


def test_default_and_number_sizes():
    s = z.ZnSize()
    assert wh(s) == (0, 0) and s.empty() and s.area() == 0 and math.isnan(s.aspect_ratio())
    s = z.ZnSize(3, 4)
    assert (s.area(), s.aspect_ratio(), s.empty()) == (12, 0.75, False)
    assert type(s.area()) is int and type(s.width) is int
    s = z.ZnSize(-1, 5)
    assert s.empty() and s.area() == -5
    assert z.ZnSize(5, 0).aspect_ratio() == INF
    assert wh(z.ZnSize(True, 2)) == (1, 2)
    assert math.isinf(z.ZnSize2f(INF, 1).width)
    assert wh(z.ZnSize2f(1, 2)) == (1.0, 2.0) and type(z.ZnSize2f(1, 2).width) is float


@pytest.mark.parametrize("w,h,area", [(65536, 65536, 0), (65536, 32768, INT_MIN), (-65536, 32768, INT_MIN),
                                      (46341, 46341, -2147479015)])
def test_int_area_wraps_without_a_check(w, h, area):
    assert z.ZnSize(w, h).area() == area


def test_floating_areas_are_rounded_in_their_type():
    assert z.ZnSize2f(3.0, 0.1).area() == 0.30000001192092896
    assert z.ZnSize2d(3.0, 0.1).area() == 0.30000000000000004


@pytest.mark.parametrize("cls,w,h,empty", [
    ("ZnSize2f", NAN, 5, False), ("ZnSize2f", NAN, 0, True), ("ZnSize2d", 1, -0.0, True),
    ("ZnSize2d", 1e-300, 1e-300, False), ("ZnSize", 0, 7, True),
])
def test_empty(cls, w, h, empty):
    assert getattr(z, cls)(w, h).empty() is empty


@pytest.mark.parametrize("cls,t", SIZE_CLASSES)
@pytest.mark.parametrize("arg", [None, "size", z.ZnPoint2f(), z.Point2i(1, 2)])
def test_size_one_argument_refusals(cls, t, arg, overload_text):
    if arg == "size":  # a size of another element type
        arg = z.ZnSize2f() if t == "int" else z.ZnSize()
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(arg)
    assert str(err.value) == overload_text("new_" + cls, size_prototypes(t))


@pytest.mark.parametrize("cls,args", [("ZnSize", (2 ** 31, 1)), ("ZnSize", (1.5, 2)), ("ZnSize2f", (1e39, 1)),
                                      ("ZnSize2d", (10 ** 400, 1)), ("ZnSize", (1,))])
def test_size_number_refusals(cls, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(*args)
    assert str(err.value) == overload_text("new_" + cls, size_prototypes(dict(SIZE_CLASSES)[cls]))


def test_size_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.new_ZnSize2d(1, 2, 3)
    assert str(err.value) == count_text("new_ZnSize2d", 2, 3, size_prototypes("double"))


@pytest.mark.parametrize("source,expected", [
    (z.Size2f(2.9, -2.9), {"ZnSize": (2, -2), "ZnSize2f": (f32(2.9), f32(-2.9)),
                           "ZnSize2d": (f32(2.9), f32(-2.9))}),
    (z.Size2f(NAN, 3e9), {"ZnSize": (INT_MIN, INT_MIN)}),
    (z.Size2i(4294967295, 1), {"ZnSize": (-1, 1), "ZnSize2f": (4294967296.0, 1.0),
                               "ZnSize2d": (4294967295.0, 1.0)}),
    (z.ZnPoint(2 ** 24 + 1, -3), {"ZnSize": (2 ** 24 + 1, -3), "ZnSize2f": (16777216.0, -3.0),
                                  "ZnSize2d": (16777217.0, -3.0)}),
])
def test_size_conversions(source, expected):
    for cls, value in expected.items():
        assert wh(getattr(z, cls)(source)) == value


def test_size_copy_is_independent():
    s = z.ZnSize(3, 4)
    c = z.ZnSize(s)
    c.width = 10
    assert wh(s) == (3, 4) and s.thisown


def test_size_members():
    s = z.ZnSize2f()
    m.ZnSize2f_width_set(s, 0.1)
    assert m.ZnSize2f_width_get(s) == 0.10000000149011612
    s = z.ZnSize(3, 4)
    for value, exc in [(2 ** 31, OverflowError), (1.0, TypeError)]:
        with pytest.raises(exc) as err:
            m.ZnSize_width_set(s, value)
        assert str(err.value) == "in method 'ZnSize_width_set', argument 2 of type 'int'"
    with pytest.raises(OverflowError) as err:
        m.ZnSize2f_height_set(z.ZnSize2f(), -1e39)
    assert str(err.value) == "in method 'ZnSize2f_height_set', argument 2 of type 'float'"
    assert wh(s) == (3, 4)
    assert m.ZnSize_width_set(None, 5) is None
    with pytest.raises(TypeError) as err:
        m.ZnSize_width_set(s)
    assert str(err.value) == "ZnSize_width_set expected 2 arguments, got 1"


@pytest.mark.parametrize("entry,text", [
    ("ZnSize_area", "in method 'ZnSize_area', argument 1 of type 'zenv::Size_< int > const *'"),
    ("ZnSize2f_empty", "in method 'ZnSize2f_empty', argument 1 of type 'zenv::Size_< float > const *'"),
    ("ZnSize2d_width_get", "in method 'ZnSize2d_width_get', argument 1 of type 'zenv::Size_< double > *'"),
])
def test_size_none_as_self(entry, text):
    with pytest.raises(TypeError) as err:
        getattr(m, entry)(None)
    assert str(err.value) == text


def test_size_deletion():
    assert m.delete_ZnSize(None) is None
    with pytest.raises(TypeError) as err:
        m.delete_ZnSize2d(z.ZnSize())
    assert str(err.value) == "in method 'delete_ZnSize2d', argument 1 of type 'zenv::Size_< double > *'"
