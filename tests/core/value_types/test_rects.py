"""ZnRect, ZnRect2f, ZnRect2d: construction, corners, area with its check,
containment and members."""
import pytest

import _pyzenv as m
import pyzenv as z

INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
NAN = float("nan")
RECT_CLASSES = [("ZnRect", "int"), ("ZnRect2f", "float"), ("ZnRect2d", "double")]
AREA_CHECK = "!std::numeric_limits<_Tp>::is_integer || width == 0 || result / width == height"


def rect_prototypes(t):
    r = "zenv::Rect_< %s >" % t
    return [r + "::Rect_()", r + "::Rect_(%s,%s,%s,%s)" % (t, t, t, t), r + "::Rect_(%s const &)" % r,
            r + "::Rect_(%s &&)" % r, r + "::Rect_(zenv::Point const &,zenv::Size_< %s > const &)" % t,
            r + "::Rect_(zenv::Point const &,zenv::Point const &)"]


def fields(r):
    return (r.x, r.y, r.width, r.height)


def xy(p):
    return (p.x, p.y)


def P(x, y):
    return z.ZnPoint(x, y)


def test_default_rect():
    r = z.ZnRect()
    assert fields(r) == (0, 0, 0, 0)
    assert r.empty() and r.area() == 0 and xy(r.tl()) == (0, 0) and xy(r.br()) == (0, 0)
    assert not r.contains(P(0, 0))


def test_int_rect_queries():
    r = z.ZnRect(1, 2, 3, 4)
    assert xy(r.tl()) == (1, 2) and xy(r.br()) == (4, 6)
    s = r.size()
    assert isinstance(s, z.ZnSize) and (s.width, s.height) == (3, 4) and s.thisown
    assert r.area() == 12 and type(r.area()) is int
    assert isinstance(r.tl(), z.ZnPoint) and r.tl().thisown


@pytest.mark.parametrize("rect,point,inside", [
    (z.ZnRect(1, 2, 3, 4), (1, 2), True),
    (z.ZnRect(1, 2, 3, 4), (4, 2), False),
    (z.ZnRect(1, 2, 3, 4), (3, 5), True),
    (z.ZnRect(1, 2, 3, 4), (3, 6), False),
    (z.ZnRect(1, 2, 3, 4), (0, 3), False),
    (z.ZnRect(2147483647, 0, 1, 1), (2147483647, 0), False),  # x + width wraps
    (z.ZnRect2f(0.5, 0.5, 1, 1), (1, 1), True),
    (z.ZnRect2f(0.5, 0.5, 1, 1), (0, 1), False),
    (z.ZnRect2f(0.5, 0.5, 1, 1), (2, 1), False),
    (z.ZnRect2f(0, 0, 1, 1), (1, 0), False),
    (z.ZnRect2f(NAN, 0, 2, 2), (0, 0), False),
    (z.ZnRect2f(16777216, 0, 4, 1), (16777219, 0), False),  # the point rounds to 2^24 + 4 in float
    (z.ZnRect2d(16777216, 0, 4, 1), (16777219, 0), True),
])
def test_contains(rect, point, inside):
    assert rect.contains(P(*point)) is inside


@pytest.mark.parametrize("cls,args,expected", [
    ("ZnRect", (P(5, 6), z.ZnSize(7, 8)), (5, 6, 7, 8)),
    ("ZnRect", (P(5, 1), P(2, 7)), (2, 1, 3, 6)),
    ("ZnRect", (P(2, 7), P(5, 1)), (2, 1, 3, 6)),
    ("ZnRect", (P(INT_MIN, 0), P(INT_MAX, 0)), (INT_MIN, 0, -1, 0)),
    ("ZnRect2f", (P(2 ** 24 + 1, 0), z.ZnSize2f(0.5, 1)), (16777216.0, 0.0, 0.5, 1.0)),
    ("ZnRect2f", (P(2 ** 24 + 1, 0), P(0, 0)), (0.0, 0.0, 16777216.0, 0.0)),
    ("ZnRect2d", (P(2 ** 24 + 1, 0), P(0, 0)), (0.0, 0.0, 16777217.0, 0.0)),
    ("ZnRect2d", (P(-3, 4), z.ZnSize2d(0.1, 0.2)), (-3.0, 4.0, 0.1, 0.2)),
])
def test_rect_from_points_and_sizes(cls, args, expected):
    assert fields(getattr(z, cls)(*args)) == expected


@pytest.mark.parametrize("cls,args", [
    ("ZnRect2f", (P(0, 0), z.ZnSize(1, 1))),
    ("ZnRect2f", (z.ZnPoint2f(), z.ZnPoint2f())),
    ("ZnRect", (1, 2, 3)),
    ("ZnRect", (None,)),
    ("ZnRect", (z.ZnRect2f(),)),
    ("ZnRect", (1, 2, 3, 2 ** 31)),
    ("ZnRect", (1.0, 2, 3, 4)),
    ("ZnRect2f", (1e39, 0, 0, 0)),
    ("ZnRect2d", (P(0, 0), None)),
])
def test_rect_refusals(cls, args, overload_text):
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + cls)(*args)
    assert str(err.value) == overload_text("new_" + cls, rect_prototypes(dict(RECT_CLASSES)[cls]))


def test_rect_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.new_ZnRect(1, 2, 3, 4, 5)
    assert str(err.value) == count_text("new_ZnRect", 4, 5, rect_prototypes("int"))


def test_rect_copy_is_independent():
    r = z.ZnRect(1, 2, 3, 4)
    c = z.ZnRect(r)
    c.x = 100
    assert fields(r) == (1, 2, 3, 4) and r.thisown


@pytest.mark.parametrize("w,h,area", [(65536, -32768, INT_MIN), (0, 12345, 0), (0, INT_MIN, 0),
                                      (-1, INT_MAX, -INT_MAX), (46340, 46340, 2147395600)])
def test_area_in_range(w, h, area):
    assert z.ZnRect(0, 0, w, h).area() == area


@pytest.mark.parametrize("w,h", [(65536, 32768), (-1, INT_MIN), (INT_MIN, -1), (46341, 46341),
                                 (INT_MIN, INT_MIN)])
def test_area_overflow_fails_the_check(w, h, capfd):
    r = z.ZnRect(7, 8, w, h)
    with pytest.raises(RuntimeError) as err:
        r.area()
    e = err.value
    assert str(e) == "CHECK %s FAIL" % AREA_CHECK
    assert (e.code, e.func, e.file, e.line) == (-20007, "zenv::Rect_<int>::area", "core/impl/types.impl", 1789)
    assert capfd.readouterr().err == "fatal[core/impl/types.impl(1789)]: CHECK %s FAIL.\n" % AREA_CHECK
    assert fields(r) == (7, 8, w, h)


def test_floating_rects():
    r = z.ZnRect2f(-1.5, 2.7, 3, 4)
    assert xy(r.tl()) == (-1, 2) and xy(r.br()) == (1, 6)
    s = r.size()
    assert isinstance(s, z.ZnSize2f) and (s.width, s.height) == (3.0, 4.0)
    assert z.ZnRect2f(0, 0, 3.0, 0.1).area() == 0.30000001192092896
    assert z.ZnRect2d(0, 0, 3.0, 0.1).area() == 0.30000000000000004
    n = z.ZnRect2f(NAN, 0, 2, 2)
    assert not n.empty() and n.tl().x == INT_MIN
    assert z.ZnRect2d(3e9, -3e9, 1, 1).tl().x == INT_MIN
    assert z.ZnRect2d(2147483647.0, 0, 0.5, 0.5).br().x == 2147483647
    assert z.ZnRect2d(2147483647.0, 0, 1, 1).br().x == INT_MIN
    assert z.ZnRect(INT_MAX, 0, 1, 1).br().x == INT_MIN
    assert z.ZnRect2f(0, 0, NAN, 0).empty() and not z.ZnRect2f(0, 0, NAN, 1).empty()


def test_rect_members():
    r = z.ZnRect(1, 2, 3, 4)
    with pytest.raises(OverflowError) as err:
        m.ZnRect_x_set(r, 2 ** 31)
    assert str(err.value) == "in method 'ZnRect_x_set', argument 2 of type 'int'"
    with pytest.raises(TypeError) as err:
        m.ZnRect_height_set(r, "3")
    assert str(err.value) == "in method 'ZnRect_height_set', argument 2 of type 'int'"
    with pytest.raises(OverflowError) as err:
        m.ZnRect2f_width_set(z.ZnRect2f(), 1e39)
    assert str(err.value) == "in method 'ZnRect2f_width_set', argument 2 of type 'float'"
    assert fields(r) == (1, 2, 3, 4)
    f = z.ZnRect2f()
    f.height = 0.1
    assert f.height == 0.10000000149011612
    assert m.ZnRect_y_set(None, 3) is None


def test_rect_entry_order_setter_before_getter():
    names = [k for k in vars(m) if k.startswith("ZnRect_") and k[7:].split("_")[0] in ("x", "y", "width", "height")]
    assert names == ["ZnRect_x_set", "ZnRect_x_get", "ZnRect_y_set", "ZnRect_y_get", "ZnRect_width_set",
                     "ZnRect_width_get", "ZnRect_height_set", "ZnRect_height_get"]


@pytest.mark.parametrize("entry,args,exc,text", [
    ("ZnRect_contains", (z.ZnRect(), None), ValueError,
     "invalid null reference in method 'ZnRect_contains', argument 2 of type 'zenv::Point const &'"),
    ("ZnRect_contains", (z.ZnRect(), z.ZnPoint2f()), TypeError,
     "in method 'ZnRect_contains', argument 2 of type 'zenv::Point const &'"),
    ("ZnRect2d_contains", (z.ZnRect2d(), None), ValueError,
     "invalid null reference in method 'ZnRect2d_contains', argument 2 of type 'zenv::Point const &'"),
    ("ZnRect2f_tl", (None,), TypeError, "in method 'ZnRect2f_tl', argument 1 of type 'zenv::Rect_< float > const *'"),
    ("ZnRect_contains", (z.ZnRect(),), TypeError, "ZnRect_contains expected 2 arguments, got 1"),
    ("delete_ZnRect", (z.ZnRect2f(),), TypeError, "in method 'delete_ZnRect', argument 1 of type 'zenv::Rect_< int > *'"),
])
def test_rect_argument_errors(entry, args, exc, text):
    with pytest.raises(exc) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == text


def test_records_default_to_zero_and_refuse_each_other():
    for cls in ["ZnPoint", "ZnPoint2f", "ZnPoint2d", "ZnSize", "ZnSize2f", "ZnSize2d"]:
        r = getattr(z, cls)()
        assert all(getattr(r, f) == 0 for f in ("x", "y", "width", "height") if hasattr(r, f))
    for cls in ["ZnRect", "ZnRect2f", "ZnRect2d"]:
        assert fields(getattr(z, cls)()) == (0, 0, 0, 0)
    with pytest.raises(TypeError):
        m.ZnRect_contains(z.ZnRect(), z.ZnSize())
    with pytest.raises(TypeError):
        m.ZnPoint_dot(z.ZnPoint(), z.ZnPoint2f())


def freed(obj):
    """A proxy whose object its delete_ entry already freed."""
    getattr(m, "delete_" + type(obj).__name__)(obj)
    return obj


@pytest.mark.parametrize("entry,make,n,text", [
    ("new_ZnPoint", lambda: (freed(z.Point2f(1, 2)),), 1, "lumenfold::geometry::Point2f const &"),
    ("new_ZnPoint", lambda: (freed(z.ZnVec2i(1, 2)),), 1, "zenv::Vec< int,2 > const &"),
    ("new_ZnPoint2d", lambda: (freed(z.ZnSize2d(1, 2)),), 1, "zenv::Size_< double > const &"),
    ("new_ZnPoint3f", lambda: (freed(z.ZnVec3f(1, 2, 3)),), 1, "zenv::Vec< float,3 > const &"),
    ("new_ZnSize", lambda: (freed(z.Size2i(1, 2)),), 1, "lumenfold::geometry::Size2i const &"),
    ("new_ZnSize2f", lambda: (freed(z.ZnPoint(1, 2)),), 1, "zenv::Point const &"),
    ("new_ZnRect", lambda: (freed(z.ZnRect(1, 2, 3, 4)),), 1, "zenv::Rect_< int > const &"),
    ("new_ZnRect2f", lambda: (P(0, 0), freed(z.ZnSize2f(1, 1))), 2, "zenv::Size_< float > const &"),
    ("new_ZnRect2d", lambda: (P(0, 0), freed(P(1, 1))), 2, "zenv::Point const &"),
    ("ZnPoint_inside", lambda: (P(0, 0), freed(z.ZnRect())), 2, "zenv::Rect_< int > const &"),
    ("ZnRect2f_contains", lambda: (z.ZnRect2f(), freed(P(0, 0))), 2, "zenv::Point const &"),
])
def test_freed_record_passes_the_type_test_then_is_a_null_reference(entry, make, n, text):
    # a freed proxy keeps its type, so it passes the dispatcher's type test; the
    # conversion that follows finds no object behind it
    with pytest.raises(ValueError) as err:
        getattr(m, entry)(*make())
    assert str(err.value) == "invalid null reference in method '%s', argument %d of type '%s'" % (entry, n, text)
