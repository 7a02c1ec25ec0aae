"""IGeometry: the type identifiers, the type queries, the conversion of every
shape to the base, and delete_IGeometry."""
import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import run_python

IDENTIFIERS = {
    "Radian": 0, "Size2f": 2, "Size2i": 3, "Point2f": 4, "Point2i": 5, "Vector2f": 6, "Vector2i": 7,
    "Segment2f": 8, "Segment2i": 9, "Line2f": 10, "Ray2f": 12, "Ray2i": 13, "Ring2f": 14, "Ring2i": 15,
    "Rect2f": 16, "Rect2i": 17, "Polygon2f": 18, "Polygon2i": 19, "RotateRect2f": 20, "RotateRect2i": 21,
    "Arc2f": 22, "Circle2f": 24, "Circle2i": 25, "LineString2f": 26, "LineString2i": 27,
    "MultiPoint2f": 28, "MultiPoint2i": 29, "MultiPolygon2f": 30, "MultiPolygon2i": 31, "Ellipse2f": 32,
    "MultiSegment2f": 34, "MultiLineString2f": 36, "MultiLineString2i": 37,
}

# The shape classes, each with a way to build one.
SHAPES = {
    "Radian": lambda: pyzenv.Radian(0.5),
    "Size2f": lambda: pyzenv.Size2f(1, 2),
    "Size2i": lambda: pyzenv.Size2i(1, 2),
    "Point2f": lambda: pyzenv.Point2f(1, 2),
    "Point2i": lambda: pyzenv.Point2i(1, 2),
    "Vector2f": lambda: pyzenv.Vector2f(1, 2),
    "Vector2i": lambda: pyzenv.Vector2i(1, 2),
    "Segment2f": lambda: pyzenv.Segment2f(pyzenv.Point2f(1, 2), pyzenv.Point2f(3, 4)),
    "Segment2i": lambda: pyzenv.Segment2i(),
    "Line2f": lambda: pyzenv.Line2f(1, 2, 3),
    "Ray2f": lambda: pyzenv.Ray2f(pyzenv.Point2f(1, 2), pyzenv.Vector2f(1, 0)),
    "Ray2i": lambda: pyzenv.Ray2i(pyzenv.Point2i(1, 2), pyzenv.Vector2i(1, 0)),
    "Rect2f": lambda: pyzenv.Rect2f(pyzenv.Point2f(1, 2), 3, 4),
    "Rect2i": lambda: pyzenv.Rect2i(),
    "RotateRect2f": lambda: pyzenv.RotateRect2f(),
    "RotateRect2i": lambda: pyzenv.RotateRect2i(),
    "Arc2f": lambda: pyzenv.Arc2f(),
    "Circle2f": lambda: pyzenv.Circle2f(),
    "Circle2i": lambda: pyzenv.Circle2i(),
    "Ellipse2f": lambda: pyzenv.Ellipse2f(2.0, 3.0),
    "Ring2f": lambda: pyzenv.Ring2f([pyzenv.Point2f(1, 2)]),
    "Ring2i": lambda: pyzenv.Ring2i(),
    "LineString2f": lambda: pyzenv.LineString2f(),
    "LineString2i": lambda: pyzenv.LineString2i([pyzenv.Point2i(1, 2)]),
    "MultiPoint2f": lambda: pyzenv.MultiPoint2f(),
    "MultiPoint2i": lambda: pyzenv.MultiPoint2i(),
    "Polygon2f": lambda: pyzenv.Polygon2f(),
    "Polygon2i": lambda: pyzenv.Polygon2i(),
    "MultiPolygon2f": lambda: pyzenv.MultiPolygon2f(),
    "MultiPolygon2i": lambda: pyzenv.MultiPolygon2i(),
    "MultiLineString2f": lambda: pyzenv.MultiLineString2f(),
    "MultiLineString2i": lambda: pyzenv.MultiLineString2i(),
    "MultiSegment2f": lambda: pyzenv.MultiSegment2f(),
}


def test_identifier_constants():
    assert len(IDENTIFIERS) == 33 and set(SHAPES) == set(IDENTIFIERS)
    for name, value in IDENTIFIERS.items():
        assert getattr(m, "IGeometry_k" + name) == value
    assert len(set(IDENTIFIERS.values())) == 33
    assert not {1, 11, 23, 33, 35} & set(IDENTIFIERS.values())


def test_geometry_constants_follow_cvar_in_order():
    names = list(vars(m))
    start = names.index("cvar") + 1
    expected = (["IGeometry_k" + n for n in IDENTIFIERS]
                + ["kRoundToNearestInt", "kRetainIntPart", "kNoFailure", "kEmpty", "kDuplicatePoints",
                   "kSpikes", "kSelfIntersections", "kPolygonOuterFailure", "kPolygonInnersFailure",
                   "kFewPoints", "kWrongTopologicalDimension", "kInvalidCoordinate", "kWrongOrientation",
                   "kInteriorRingsOutside", "kNestedInteriorRings", "Matrix3f_kSide"])
    assert names[start:start + len(expected)] == expected
    assert [getattr(m, n) for n in expected[33:]] == [0, 1, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512,
                                                       1024, 2048, 3]


@pytest.mark.parametrize("name", sorted(SHAPES))
def test_type_queries_agree(name):
    shape = SHAPES[name]()
    assert getattr(m, name + "_type")(shape) == IDENTIFIERS[name]
    assert m.IGeometry_type(shape) == IDENTIFIERS[name]
    assert shape.type() == getattr(m, "IGeometry_k" + name)
    assert m.IGeometry_type_name(shape) == name
    assert not hasattr(m, name + "_type_name")


@pytest.mark.parametrize("make,text", [
    (lambda: pyzenv.Matrix3f(), "lumenfold::geometry::IGeometry const *"),
    (lambda: pyzenv.Point2fPair(), "lumenfold::geometry::IGeometry const *"),
    (lambda: None, "lumenfold::geometry::IGeometry const *"),
])
def test_non_shapes_are_refused_by_the_base(make, text):
    with pytest.raises(TypeError) as err:
        m.IGeometry_type_name(make())
    assert str(err.value) == "in method 'IGeometry_type_name', argument 1 of type '%s'" % text


def test_shapes_do_not_stand_in_for_each_other():
    with pytest.raises(TypeError) as err:
        m.Point2f_type(pyzenv.Point2i())
    assert str(err.value) == "in method 'Point2f_type', argument 1 of type 'lumenfold::geometry::Point2f const *'"


def test_base_has_no_constructor():
    assert not hasattr(m, "new_IGeometry")
    assert not hasattr(m, "IGeometry_swiginit")


def test_delete_igeometry_of_owned_shape_clears_the_proxy():
    v = pyzenv.Vector2f(1, 2)
    assert m.delete_IGeometry(v) is None
    with pytest.raises(TypeError, match="argument 1 of type 'lumenfold::geometry::Vector2f const \\*'"):
        v.length()
    assert m.delete_IGeometry(None) is None


def test_delete_igeometry_of_borrowed_shape_frees_nothing():
    pair = pyzenv.Point2fPair(pyzenv.Point2f(3, 4), pyzenv.Point2f(5, 6))
    m.delete_IGeometry(pair.first)
    assert (pair.first.x, pair.first.y) == (3.0, 4.0)


def test_delete_igeometry_releases_each_class_once():
    # glibc aborts on a double or mismatched free under MALLOC_CHECK_=3.
    code = """
import gc, _pyzenv as m, pyzenv
makers = [lambda: pyzenv.Radian(1.0), lambda: pyzenv.Size2f(1, 2), lambda: pyzenv.Size2i(1, 2),
          lambda: pyzenv.Point2f(1, 2), lambda: pyzenv.Point2i(1, 2), lambda: pyzenv.Vector2f(1, 2),
          lambda: pyzenv.Vector2i(1, 2)]
for i in range(3000):
    for make in makers:
        s = make()
        m.delete_IGeometry(s)
        del s
gc.collect()
print("ok")
"""
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0 and out.strip() == "ok", err


# Binary operator entries of the geometry classes (plus the module-level
# operator function). The overloaded ones go through a generated dispatcher,
# whose count error must not stay pending under the NotImplemented it returns.
OVERLOADED_OPERATORS = {"Point2f___eq__", "Point2f___mul__", "Point2i___eq__", "Point2i___mul__",
                        "Vector2f___mul__", "Vector2i___mul__"}
BINARY_OPERATORS = sorted(
    [name for name in vars(m)
     if name.split("_")[0] in set(SHAPES) | {"Matrix3f"}
     and name.endswith(("___eq__", "___ne__", "___add__", "___sub__", "___mul__", "___truediv__"))]
    + ["Point2i_minus_point2f"])


def test_binary_operator_table_is_complete():
    assert OVERLOADED_OPERATORS < set(BINARY_OPERATORS)
    assert len(BINARY_OPERATORS) == 39


@pytest.mark.parametrize("entry", BINARY_OPERATORS)
def test_binary_operators_given_too_many_arguments_return_notimplemented(entry):
    p = pyzenv.Point2f(1, 2)
    assert getattr(m, entry)(p, p, p) is NotImplemented
    assert getattr(m, entry)(None, None, None, None) is NotImplemented
