"""WKT text: round trips of points, line strings and polygons bit for bit
(0.1f, 123456.79f, NaN, infinities, holes, empty shapes), tags in any case,
the integer-literal rule of the type query, and a generated fuzz table of
broken texts run in a subprocess: each call succeeds or raises ValueError,
and the target is unchanged when it raises."""
import math
import struct

import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h
from tests.helpers import run_python


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def bits(values):
    return [struct.pack("f", v) for v in values]


@pytest.mark.parametrize("x, y", [(0.1, -2.5), (123456.79, 1e-30), (math.nan, math.inf), (-math.inf, 3.4e38)])
def test_points_read_back_bit_for_bit(x, y):
    p = pyzenv.Point2f(x, y)
    text = m.geometry_to_wkt(p)
    q = pyzenv.Point2f()
    assert m.geometry_read_wkt(text, q) is None
    assert bits([q.x, q.y]) == bits([p.x, p.y])


def test_written_forms():
    assert m.geometry_to_wkt(pyzenv.Point2f(0.1, 2)) == "POINT(0.1 2)"
    assert m.geometry_to_wkt(pyzenv.Point2i(-3, 4)) == "POINT(-3 4)"
    assert m.geometry_to_wkt(h.line_string("i", [(0, 0), (1, 2)])) == "LINESTRING(0 0,1 2)"
    assert m.geometry_to_wkt(pyzenv.LineString2f()) == "LINESTRING EMPTY"
    assert m.geometry_to_wkt(pyzenv.Polygon2f()) == "POLYGON EMPTY"
    # an open ring is written with its closing point
    poly = h.polygon("i", [(0, 0), (4, 0), (4, 4)], [(1, 1), (2, 1), (2, 2), (1, 1)])
    assert m.geometry_to_wkt(poly) == "POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"


@pytest.mark.parametrize("k", "fi")
def test_polygons_and_line_strings_round_trip(k):
    poly = h.polygon(k, [(0, 0), (10, 0), (10, 10), (0, 0)], [(1, 1), (2, 1), (2, 2), (1, 1)])
    back = getattr(pyzenv, "Polygon2" + k)()
    m.geometry_read_wkt(m.geometry_to_wkt(poly), back)
    assert m.geometry_to_wkt(back) == m.geometry_to_wkt(poly) and len(back.inners) == 1
    empty = getattr(pyzenv, "LineString2" + k)()
    m.geometry_read_wkt("linestring empty", empty)
    assert len(empty) == 0


def test_integer_targets_take_integral_numbers_only():
    p = pyzenv.Point2i(7, 7)
    m.geometry_read_wkt("point(1e3 -4.0)", p)
    assert (p.x, p.y) == (1000, -4)
    for text in ("POINT(1.5 2)", "POINT(3000000000 0)", "POINT(nan 0)", "POINT EMPTY"):
        with pytest.raises(ValueError) as e:
            m.geometry_read_wkt(text, p)
        assert "position" in str(e.value)
        assert (p.x, p.y) == (1000, -4)


@pytest.mark.parametrize("text, code", [
    ("POINT(1 2)", "IGeometry_kPoint2i"), ("point(1 2.0)", "IGeometry_kPoint2f"),
    ("LINESTRING(0 0,1 1)", "IGeometry_kLineString2i"), ("POLYGON((0 0,1 0,1 1,0 0))", "IGeometry_kPolygon2i"),
    ("MULTIPOINT((0 0),(1 1e0))", "IGeometry_kMultiPoint2f"), ("MultiPolygon EMPTY", "IGeometry_kMultiPolygon2i"),
    ("MULTILINESTRING((0 0,1 1))", "IGeometry_kMultiLineString2i"),
])
def test_type_queries(text, code):
    assert m.wkt_geometry_type(text) == getattr(m, code)
    assert m.wkt_geoemtry_type_name(text) == code[len("IGeometry_k"):]


def test_type_queries_refuse_unreadable_text():
    for text in ("", "CIRCLE(1 2)", "POINT((1 2)", "POINT(1 x)"):
        with pytest.raises(ValueError):
            m.wkt_geometry_type(text)


VALID = ["POINT(1.5 -2)", "LINESTRING(0 0,1 1,2 0.5)", "POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))"]


def fuzz_texts():
    out = []
    for v in VALID:
        out += [v[:i] for i in range(len(v))]
    out += ["POINT(1e400 0)", "POINT(" + "9" * 400 + " 0)", "POINT(1 2\x00)", "POINT(1\x00 2)",
            "POLYGON(" * 50 + ")" * 50, "POINT(1 2))", "POLYGON((0 0,1 0,1 1,0 0)", "LINESTRING()",
            "POINT(\u00e9 1)", "\u00ff\u00fe", "POINT(1,2)", "POINT(--1 2)", "POINT(1e 2)", "POINT(.e1 2)",
            "LINESTRING(0 0,)", "POLYGON(())"]
    return out


def test_fuzz_table_in_a_subprocess():
    code = """
import _pyzenv as m, pyzenv
texts = %r
targets = [pyzenv.Point2f, pyzenv.Point2i, pyzenv.LineString2f, pyzenv.LineString2i, pyzenv.Polygon2f,
           pyzenv.Polygon2i]
bad = []
for text in texts:
    for cls in targets:
        g = cls()
        before = m.geometry_to_wkt(g)
        try:
            m.geometry_read_wkt(text, g)
        except ValueError:
            if m.geometry_to_wkt(g) != before:
                bad.append((text, cls.__name__, 'changed'))
        except Exception as e:
            bad.append((text, cls.__name__, type(e).__name__))
    try:
        m.wkt_geometry_type(text)
    except ValueError:
        pass
    except Exception as e:
        bad.append((text, 'type', type(e).__name__))
print(bad)
""" % (fuzz_texts(),)
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.strip() == "[]"


def test_none_and_bytes():
    p = pyzenv.Point2f(5, 5)
    with pytest.raises(ValueError, match="invalid null reference in method 'geometry_read_wkt', argument 1"):
        m.geometry_read_wkt(None, p)
    with pytest.raises(TypeError, match="Wrong number or type of arguments"):
        m.geometry_read_wkt(b"POINT(1 2)", p)
    with pytest.raises(TypeError, match="Wrong number or type of arguments"):
        m.geometry_read_wkt("POINT(1 2)", pyzenv.Ring2f())
    with pytest.raises(ValueError):
        m.wkt_geometry_type(None)
    assert (p.x, p.y) == (5, 5)


@pytest.mark.parametrize("text, x, y", [
    # a decimal just above the midpoint of two floats: rounded once, up
    ("POINT(1.0000000596046447753906251 0)", 1 + 2.0 ** -23, 0.0),
    # the smallest subnormal, and beyond the float range
    ("POINT(1.4e-45 -1e39)", 2.0 ** -149, -math.inf),
    ("POINT(-1e-999 1e999)", -0.0, math.inf),
    ("POINT(0.000000000000000000000000000000000000000000000000001e51 -0e400)", 1.0, -0.0),
])
def test_float_targets_round_each_decimal_once(text, x, y):
    p = pyzenv.Point2f()
    m.geometry_read_wkt(text, p)
    assert bits([p.x, p.y]) == bits([x, y])
