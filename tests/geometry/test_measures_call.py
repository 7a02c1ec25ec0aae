"""The call path of the geometry measures and set operations, generated from
their rows: per function, every row of its table answers with its result
type and every other combination of the argument types raises the exact
prototype list; counts, None, non-proxies and number arguments."""
import itertools

import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h
from tests.geometry.test_measure_table import FUNCTIONS

NS = "lumenfold::geometry::"
TYPES = ["Point2f", "Point2i", "Vector2f", "Vector2i", "Line2f", "LineString2f", "LineString2i", "Ring2f", "Ring2i",
         "Polygon2f", "Polygon2i", "Rect2f", "Rect2i", "RotateRect2f", "RotateRect2i", "Circle2f", "Circle2i",
         "Ellipse2f", "MultiPolygon2f", "MultiPolygon2i", "Segment2f", "Segment2i", "MultiPoint2f",
         "MultiPoint2i", "MultiSegment2f", "Radian", "MultiLineString2f", "MultiLineString2i", "Arc2f"]
SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4)]


NUMBERS = {"size_t": 8, "float const &": 1.5, "float": 2.5, "GeoConvertToIntStrategy": 1, "int32_t const &": 3}


def sample(name):
    """A non-empty object of every geometry type of the tables (a number for
    the number parameters)."""
    if name in NUMBERS:
        return NUMBERS[name]
    s = name[-1]
    pt = getattr(pyzenv, "Point2" + s) if s in "fi" else None
    if name.startswith(("Point", "Vector")):
        return getattr(pyzenv, name)(1, 2)
    if name == "Line2f":
        return pyzenv.Line2f(1.0, 1.0, -1.0)
    if name.startswith("MultiPoint"):
        return getattr(pyzenv, name)([pt(1, 1)])
    if name.startswith(("LineString", "Ring")):
        return getattr(pyzenv, name)([pt(x, y) for x, y in SQUARE])
    if name.startswith("Polygon"):
        return h.polygon(s, SQUARE)
    if name.startswith("MultiPolygon"):
        return h.multi_polygon(s, [h.polygon(s, SQUARE)])
    if name.startswith("Rect"):
        return getattr(pyzenv, name)(pt(0, 0), pt(4, 4))
    if name.startswith("RotateRect"):
        return getattr(pyzenv, name)(pt(2, 2), 4, 2, pyzenv.Radian(0.5))
    if name.startswith("Circle"):
        return getattr(pyzenv, name)(pt(2, 2), 3)
    if name == "Ellipse2f":
        return pyzenv.Ellipse2f(pt(2, 2), pyzenv.Size2f(3, 2), pyzenv.Radian(0.25))
    if name.startswith("Segment"):
        return getattr(pyzenv, name)(pt(0, 5), pt(4, 6))
    if name == "MultiSegment2f":
        return pyzenv.MultiSegment2f()
    if name.startswith("MultiLineString"):
        ls = getattr(pyzenv, "LineString2" + s)([pt(x, y) for x, y in SQUARE])
        mls = getattr(pyzenv, name)()
        getattr(m, "LineString2" + s + "Vec_push_back")(mls, ls)
        return mls
    if name == "Arc2f":
        return pyzenv.Arc2f(pt(1, 1), 2, pyzenv.Radian(0), pyzenv.Radian(1))
    return pyzenv.Radian(1.0)


def prototypes(fn):
    text = ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % fn)
    for _, params, _ in FUNCTIONS[fn]:
        decl = [NS + p if p == "GeoConvertToIntStrategy" else p if p in NUMBERS else
                NS + p[:-2] + " &" if p.endswith(" &") else NS + p + " const &" for p in params]
        text += "    %s%s(%s)\n" % (NS, fn, ",".join(decl))
    return text


def bare(p):
    return p if p in NUMBERS else p[:-2] if p.endswith(" &") else p


PY_RESULT = {"float": float, "int": int, "unsigned int": int, "bool": bool, "void": type(None),
             "GeoIsSampleFailType": int}


@pytest.mark.parametrize("fn", list(FUNCTIONS))
def test_every_row_answers_with_its_result_type(fn):
    for _, params, result in FUNCTIONS[fn]:
        args = [sample(bare(p)) for p in params]
        got = getattr(m, fn)(*args)
        expected = PY_RESULT.get(result) or getattr(pyzenv, result)
        assert type(got) is expected, (fn, params)


@pytest.mark.parametrize("fn", list(FUNCTIONS))
def test_every_other_combination_gives_the_prototype_list(fn):
    rows = {tuple(bare(p) for p in params) for _, params, _ in FUNCTIONS[fn]}
    arity = len(FUNCTIONS[fn][0][1])
    arities = {len(params) for _, params, _ in FUNCTIONS[fn]}
    objects = {t: sample(t) for t in TYPES + list(NUMBERS)}
    text = prototypes(fn)
    # every combination over the 26 types for one- and two-argument
    # functions; for three, every pair of operands with each out type
    if arity <= 2 or len(arities) > 1:
        combos = itertools.chain.from_iterable(itertools.product(TYPES, repeat=n) for n in arities)
    else:
        outs = sorted({r[2] for r in rows})
        combos = [(a, b, c) for a in TYPES for b in TYPES for c in outs] + [
            (r[0], r[1], c) for r in rows for c in TYPES]
    def accepts(param, key):
        if param == key:
            return True
        # a float parameter takes an int sample too
        return param in ("float const &", "float") and isinstance(NUMBERS.get(key), int)

    for combo in combos:
        if any(len(r) == len(combo) and all(accepts(p, t) for p, t in zip(r, combo)) for r in rows):
            continue
        with pytest.raises(TypeError) as e:
            getattr(m, fn)(*[objects[t] for t in combo])
        assert str(e.value) == text, (fn, combo)


@pytest.mark.parametrize("fn", list(FUNCTIONS))
def test_counts_and_none(fn):
    rows = FUNCTIONS[fn]
    most = max(len(r[1]) for r in rows)
    text = prototypes(fn)
    args = [sample(bare(p)) for p in rows[0][1]]
    with pytest.raises(TypeError) as e:
        getattr(m, fn)()
    assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        getattr(m, fn)(*(args + [args[0]] * (most + 1 - len(args))))
    assert str(e.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n" % (
        fn, most, most + 1)) + text
    for k, p in enumerate(rows[0][1]):
        bads = {"size_t": (None, "x", 3.0, -1, 2 ** 64), "float const &": (None, "x", 1e39, 10 ** 400),
                "float": (None, "x", -1e39, 10 ** 400), "GeoConvertToIntStrategy": (None, 0.0, 2 ** 31, "x"),
                "int32_t const &": (None, 0.0, 2 ** 31, "x")}.get(
            p, (None, 1.5, [args[k]], "x"))
        for bad in bads:
            call = list(args)
            call[k] = bad
            with pytest.raises(TypeError) as e:
                getattr(m, fn)(*call)
            assert str(e.value) == text


def test_container_proxies_are_not_geometry():
    vec = pyzenv.Point2fVec()
    vec.push_back(pyzenv.Point2f(0, 0))
    with pytest.raises(TypeError):
        m.area(vec)
    with pytest.raises(TypeError):
        m.is_empty(vec)


def test_results_are_new_owned_objects():
    r = sample("Ring2f")
    a, b = m.return_envelope(r), m.return_envelope(r)
    assert a is not b and a.this.own() and b.this.own()
    a.size.w = 99
    assert b.size.w == 4
    c = m.centroid(r)
    c.x = 7
    assert m.centroid(r).x == 2


def test_out_parameter_borrowed_from_a_polygon():
    p = h.polygon("f", [(0, 0), (4, 0), (4, 4)])
    m.convex_hull(sample("Ring2f"), p.outer)
    assert len(p.outer) == 5
