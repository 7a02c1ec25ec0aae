"""WKT entries: their forms, overload and count texts, and the text forms:
a str whole, a std::string pointer object in place, a char pointer object
up to its first NUL and never past its known extent."""
import sys

import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

TYPES = ["Point2i", "Point2f", "Polygon2i", "Polygon2f", "LineString2i", "LineString2f"]
READ_ROWS = ["lumenfold::geometry::geometry_read_wkt(std::string const &,lumenfold::geometry::%s &)" % t
             for t in TYPES]
WRITE_ROWS = ["lumenfold::geometry::geometry_to_wkt(lumenfold::geometry::%s const &)" % t for t in TYPES]


@pytest.mark.parametrize("args", [(), ("POINT(1 2)",), (b"POINT(1 2)", pyzenv.Point2f()), ("POINT(1 2)", None),
                                  ("POINT(1 2)", pyzenv.Ring2f()), (1, pyzenv.Point2f())])
def test_read_overload_failure(overload_text, args):
    with pytest.raises(TypeError) as e:
        m.geometry_read_wkt(*args)
    assert str(e.value) == overload_text("geometry_read_wkt", READ_ROWS)


def test_count_texts(arity_text, overload_text):
    with pytest.raises(TypeError) as e:
        m.geometry_read_wkt("POINT(1 2)", pyzenv.Point2f(), 1)
    assert str(e.value) == arity_text("geometry_read_wkt", 2, 3, READ_ROWS)
    with pytest.raises(TypeError) as e:
        m.geometry_to_wkt(pyzenv.Point2f(), 1)
    assert str(e.value) == arity_text("geometry_to_wkt", 1, 2, WRITE_ROWS)
    for args in ((), (None,), (pyzenv.Ring2i(),), ("POINT(1 2)",)):
        with pytest.raises(TypeError) as e:
            m.geometry_to_wkt(*args)
        assert str(e.value) == overload_text("geometry_to_wkt", WRITE_ROWS)
    # the one-argument queries leave a wrong count to the interpreter
    for name in ("wkt_geometry_type", "wkt_geoemtry_type_name"):
        for args in ((), ("POINT(1 2)", 1)):
            with pytest.raises(TypeError) as e:
                getattr(m, name)(*args)
            assert "takes exactly one argument" in str(e.value)


@pytest.mark.parametrize("name", ["wkt_geometry_type", "wkt_geoemtry_type_name"])
def test_query_argument_texts(name):
    text = "in method '%s', argument 1 of type 'std::string const &'" % name
    for bad in (b"POINT(1 2)", 3, pyzenv.Point2f(), "\ud800"):
        with pytest.raises(TypeError) as e:
            getattr(m, name)(bad)
        assert str(e.value) == text
    with pytest.raises(ValueError) as e:
        getattr(m, name)(None)
    assert str(e.value) == "invalid null reference " + text


@pytest.mark.parametrize("cls", TYPES)
def test_every_row_reads_and_writes_its_type(cls):
    texts = {"Point": "POINT(3 -4)", "Polygon": "POLYGON((0 0,5 0,5 5,0 0))", "LineString": "LINESTRING(1 2,3 4)"}
    text = texts[cls[:-2]]
    g = getattr(pyzenv, cls)()
    assert m.geometry_read_wkt(text, g) is None
    assert m.geometry_to_wkt(g) == text


def test_a_str_passes_whole():
    p = pyzenv.Point2f(5, 6)
    # the NUL and what follows it reach the reader
    with pytest.raises(ValueError) as e:
        m.geometry_read_wkt("POINT(1 2)\x00", p)
    assert "'\\x00' at position 10" in str(e.value)
    assert (p.x, p.y) == (5, 6)
    with pytest.raises(ValueError):
        m.wkt_geometry_type("POINT(1 2)\x00 x")


def test_std_string_pointer_objects_are_read_whole():
    p = pyzenv.Point2i()
    m.geometry_read_wkt(_zntest.string_pointer(b"point(7 -8)"), p)
    assert (p.x, p.y) == (7, -8)
    assert m.wkt_geometry_type(_zntest.string_pointer(b"POLYGON EMPTY")) == m.IGeometry_kPolygon2i
    assert m.wkt_geoemtry_type_name(_zntest.string_pointer(b"LINESTRING(0 0.5,1 1)")) == "LineString2f"
    with pytest.raises(ValueError) as e:
        m.geometry_read_wkt(_zntest.string_pointer(b"POINT(1 2)\x00"), p)
    assert "position 10" in str(e.value)
    assert (p.x, p.y) == (7, -8)


def test_char_pointer_objects_end_at_their_first_nul():
    line = pyzenv.LineString2f()
    m.geometry_read_wkt(_zntest.char_pointer(b"LINESTRING(0 0,1.5 2)\x00POINT(1 2)"), line)
    assert m.geometry_to_wkt(line) == "LINESTRING(0 0,1.5 2)"
    assert m.wkt_geometry_type(_zntest.char_pointer(b"POINT(1 2)\x00.5")) == m.IGeometry_kPoint2i


def test_char_pointer_objects_are_read_within_their_extent():
    # element pointers of char vectors carry the extent to the vector's end
    code = """
import _pyzenv as m, pyzenv
out = []
full = m.ZnVec4c___call__(pyzenv.ZnVec4c(80, 79, 73, 78), 0)
ended = m.ZnVec4c___call__(pyzenv.ZnVec4c(80, 0, 73, 78), 0)
p = pyzenv.Point2f(5, 6)
for call in (lambda t: m.geometry_read_wkt(t, p), m.wkt_geometry_type, m.wkt_geoemtry_type_name):
    for text in (full, ended):
        try:
            call(text)
            out.append('ok')
        except ValueError as e:
            out.append(str(e))
print(repr((out, p.x, p.y)))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    texts, x, y = eval(out)
    assert (x, y) == (5, 6)
    for entry, (full, ended) in zip(["geometry_read_wkt", "wkt_geometry_type", "wkt_geoemtry_type_name"],
                                     zip(texts[::2], texts[1::2])):
        assert full == ("in method '%s', argument 1 of type 'std::string const &' holds no NUL within its extent"
                        % entry)
        # "P" alone: read, and refused by the reader
        assert ended.startswith("WKT: ") and "'P' at position 0" in ended
