"""Lifetime of the shape types' views and setters: borrowed results keep
their owner alive, class-typed setters refuse None, delete_IGeometry
releases every shape as its own class. Each runs in a separate
interpreter, since a fault here would take the process down."""
import pytest

from tests.helpers import run_python

P = "pyzenv.Point2f(1, 2)"
PI = "pyzenv.Point2i(1, 2)"
RING = "pyzenv.Ring2f([pyzenv.Point2f(0, 0), pyzenv.Point2f(4, 0), pyzenv.Point2f(4, 4), pyzenv.Point2f(0, 4)])"
# A polygon with one hole, built in one expression.
HOLED = ("(lambda p, r, v: (setattr(p, 'outer', r), v.push_back(pyzenv.Ring2f([pyzenv.Point2f(1, 1), "
         "pyzenv.Point2f(2, 1), pyzenv.Point2f(2, 2)])), setattr(p, 'inners', v), p)[-1])"
         "(pyzenv.Polygon2f(), %s, pyzenv.Ring2fVec())" % RING)

# (owner expression, view expression over `o`, a number read through `v`)
VIEWS = [
    ("pyzenv.Segment2f(%s, pyzenv.Point2f(3, 4))" % P, "m.Point2fPair_first_get(o)", "v.x"),
    ("pyzenv.Segment2i(%s, pyzenv.Point2i(3, 4))" % PI, "m.Point2iPair_second_get(o)", "v.y"),
    ("pyzenv.Ray2f(%s, pyzenv.Vector2f(3, 4))" % P, "o.start", "v.x"),
    ("pyzenv.Ray2i(%s, pyzenv.Vector2i(3, 4))" % PI, "o.direction", "v.y"),
    ("pyzenv.Rect2f(%s, 3, 4)" % P, "o.min_corner", "v.x"),
    ("pyzenv.Rect2i(%s, 3, 4)" % PI, "o.size", "v.w"),
    ("pyzenv.RotateRect2f(%s, 3, 4, pyzenv.Radian(0.5))" % P, "o.radian", "v.radian"),
    ("pyzenv.RotateRect2i(%s, 3, 4)" % PI, "o.center", "v.x"),
    ("pyzenv.Circle2f(%s, 3)" % P, "o.center", "v.y"),
    ("pyzenv.Circle2i(%s, 3)" % PI, "o.center", "v.y"),
    ("pyzenv.Ellipse2f(%s, 3.0, 4.0)" % P, "o.axis", "v.h"),
    ("pyzenv.Ellipse2f(%s, 3.0, 4.0)" % P, "m.Ellipse2f_correct(o)", "v.axis.w + v.radian.radian"),
    ("pyzenv.Arc2f(%s, 3, pyzenv.Radian(0.5), pyzenv.Radian(2.0))" % P, "o.end_angle", "v.radian"),
    ("pyzenv.Arc2f(%s, 3, pyzenv.Radian(0.5), pyzenv.Radian(2.0))" % P, "m.Arc2f_norm(o)", "v.radius"),
    (HOLED, "o.outer", "m.Point2fVec___getitem__(v, 2).x + len(v)"),
    (HOLED, "o.inners", "m.Point2fVec___getitem__(m.Ring2fVec___getitem__(v, 0), 1).y + len(v)"),
    ("pyzenv.Polygon2i()", "o.outer", "len(v)"),
]


@pytest.mark.parametrize("release", ["del o", "m.delete_IGeometry(o); del o"])
def test_views_outlive_their_owner(release):
    # The owner goes first; its storage must stay until the view is gone.
    # Freed memory is filled (MALLOC_PERTURB_) and reused by fresh shapes, so
    # a view reading released storage would see other values.
    code = """
import gc, _pyzenv as m, pyzenv
for owner, view, read in %r:
    o = eval(owner)
    v = eval(view)
    expected = eval(read)
    %s
    gc.collect()
    junk = [eval(owner) for _ in range(100)]
    for j in junk:
        m.delete_IGeometry(j)
    assert eval(read) == expected, (owner, view)
    del v
    gc.collect()
print("ok")
""" % (VIEWS, release)
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3", "MALLOC_PERTURB_": "165"})
    assert rc == 0 and out.strip() == "ok", err


# (owner expression, setter entry, declared value type)
SETTERS = [
    ("pyzenv.Ray2f(%s, pyzenv.Vector2f())" % P, "Ray2f_start_set", "lumenfold::geometry::Ray2f::Point *"),
    ("pyzenv.Ray2i(%s, pyzenv.Vector2i())" % PI, "Ray2i_direction_set", "lumenfold::geometry::Ray2i::Vector *"),
    ("pyzenv.Rect2f()", "Rect2f_min_corner_set", "lumenfold::geometry::Rect2f::Point *"),
    ("pyzenv.Rect2i()", "Rect2i_size_set", "lumenfold::geometry::Rect2i::Size *"),
    ("pyzenv.RotateRect2f()", "RotateRect2f_center_set", "lumenfold::geometry::RotateRect2f::Point *"),
    ("pyzenv.RotateRect2f()", "RotateRect2f_radian_set", "lumenfold::geometry::Radian *"),
    ("pyzenv.RotateRect2i()", "RotateRect2i_size_set", "lumenfold::geometry::RotateRect2i::Size *"),
    ("pyzenv.Circle2f()", "Circle2f_center_set", "lumenfold::geometry::Circle2f::Point *"),
    ("pyzenv.Circle2i()", "Circle2i_center_set", "lumenfold::geometry::Circle2i::Point *"),
    ("pyzenv.Ellipse2f()", "Ellipse2f_axis_set", "lumenfold::geometry::Ellipse2f::Axis *"),
    ("pyzenv.Ellipse2f()", "Ellipse2f_radian_set", "lumenfold::geometry::Radian *"),
    ("pyzenv.Arc2f()", "Arc2f_center_set", "lumenfold::geometry::Arc2f::Point *"),
    ("pyzenv.Arc2f()", "Arc2f_start_angle_set", "lumenfold::geometry::Radian *"),
    ("pyzenv.Arc2f()", "Arc2f_end_angle_set", "lumenfold::geometry::Radian *"),
    ("pyzenv.Polygon2f()", "Polygon2f_outer_set", "lumenfold::geometry::Polygon2f::Ring *"),
    ("pyzenv.Polygon2f()", "Polygon2f_inners_set", "lumenfold::geometry::Polygon2f::RingList *"),
    ("pyzenv.Polygon2i()", "Polygon2i_outer_set", "lumenfold::geometry::Polygon2i::Ring *"),
    ("pyzenv.Polygon2i()", "Polygon2i_inners_set", "lumenfold::geometry::Polygon2i::RingList *"),
]


def test_class_typed_setters_refuse_none():
    code = """
import _pyzenv as m, pyzenv
for owner, entry, declared in %r:
    o = eval(owner)
    before = pyzenv.IGeometry.type_name(o)
    try:
        getattr(m, entry)(o, None)
    except ValueError as e:
        assert str(e) == "invalid null reference in method '%%s', argument 2 of type '%%s'" %% (entry, declared), str(e)
    else:
        raise AssertionError(entry)
    # None as self stays quiet: nothing is converted into a missing object.
    getattr(m, entry)(None, getattr(m, entry.replace("_set", "_get"))(o))
print("ok")
""" % (SETTERS,)
    rc, out, err = run_python(code)
    assert rc == 0 and out.strip() == "ok", err


SHAPES = [
    "pyzenv.Segment2f(%s, pyzenv.Point2f(3, 4))" % P, "pyzenv.Segment2i()", "pyzenv.Line2f(1, 2, 3)",
    "pyzenv.Ray2f(%s, pyzenv.Vector2f())" % P, "pyzenv.Ray2i(%s, pyzenv.Vector2i())" % PI,
    "pyzenv.Rect2f(%s, 3, 4)" % P, "pyzenv.Rect2i()", "pyzenv.RotateRect2f()", "pyzenv.RotateRect2i()",
    "pyzenv.Arc2f()", "pyzenv.Circle2f()", "pyzenv.Circle2i()", "pyzenv.Ellipse2f(2.0, 3.0)",
    RING, "pyzenv.Ring2i([pyzenv.Point2i(1, 2)])", "pyzenv.LineString2f(%s, %s)" % (P, P),
    "pyzenv.LineString2i([%s])" % PI, "pyzenv.MultiPoint2f([%s])" % P, "pyzenv.MultiPoint2i([%s])" % PI,
    HOLED, "pyzenv.Polygon2i(); o.outer = pyzenv.Ring2i([%s])" % PI,
    "pyzenv.MultiPolygon2f(); m.Polygon2fVec_push_back(o, %s)" % HOLED,
    "pyzenv.MultiPolygon2i(); m.Polygon2iVec_push_back(o, pyzenv.Polygon2i())",
    "pyzenv.MultiLineString2f(); m.LineString2fVec_push_back(o, pyzenv.LineString2f(%s, %s))" % (P, P),
    "pyzenv.MultiLineString2i(); m.LineString2iVec_push_back(o, pyzenv.LineString2i(%s, %s))" % (PI, PI),
    "pyzenv.MultiSegment2f(); m.Segment2fVec_push_back(o, pyzenv.Segment2f())",
]


@pytest.mark.parametrize("shape", SHAPES)
def test_delete_igeometry_releases_the_shape_as_its_class(shape):
    code = """
import gc, _pyzenv as m, pyzenv
for i in range(2000):
    o = %s
    m.delete_IGeometry(o)
    try:
        o.type()
    except TypeError:
        pass
    else:
        raise AssertionError("the proxy still holds its object")
gc.collect()
print("ok")
""" % shape
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0 and out.strip() == "ok", err


def test_delete_igeometry_frees_all_storage():
    # Every part of a multi-polygon (its polygons, their outer and inner
    # rings, their points) goes back to the allocator: the process does not
    # grow while many are built and released through the base.
    code = """
import resource, _pyzenv as m, pyzenv
P = pyzenv.Point2f
def build():
    mp = pyzenv.MultiPolygon2f()
    for k in range(20):
        p = pyzenv.Polygon2f()
        p.outer = pyzenv.Ring2f([P(i, k) for i in range(200)])
        holes = pyzenv.Ring2fVec()
        for j in range(5):
            holes.push_back(pyzenv.Ring2f([P(i, j) for i in range(100)]))
        p.inners = holes
        m.Polygon2fVec_push_back(mp, p)
    return mp
for _ in range(30):
    m.delete_IGeometry(build())
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for _ in range(300):
    m.delete_IGeometry(build())
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(grown)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    # 300 leaked multi-polygons would hold about 60 MB.
    assert int(out) < 20000, out


def test_delete_of_a_base_class_given_a_shape_frees_nothing():
    # A container's or pair's delete given a shape that only casts to it
    # leaves the shape whole and owned.
    code = """
import gc, _pyzenv as m, pyzenv
P = pyzenv.Point2f
cases = [
    (lambda: pyzenv.Ring2f([P(1, 2)]), "delete_Point2fVec", lambda o: m.Point2fVec_size(o)),
    (lambda: pyzenv.LineString2i([pyzenv.Point2i(1, 2)]), "delete_Point2iVec", lambda o: m.Point2iVec_size(o)),
    (lambda: pyzenv.MultiPolygon2f(), "delete_Polygon2fVec", lambda o: m.Polygon2fVec_size(o)),
    (lambda: pyzenv.MultiSegment2f(), "delete_Segment2fVec", lambda o: m.Segment2fVec_size(o)),
    (lambda: pyzenv.Segment2f(P(1, 2), P(3, 4)), "delete_Point2fPair", lambda o: o.first.x),
    (lambda: pyzenv.Polygon2f().outer, "delete_Point2fVec", lambda o: len(o)),
]
for make, delete, read in cases:
    o = make()
    before = read(o)
    getattr(m, delete)(o)
    assert read(o) == before and o.type() > 0, delete
    del o
    gc.collect()
print("ok")
"""
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0 and out.strip() == "ok", err
