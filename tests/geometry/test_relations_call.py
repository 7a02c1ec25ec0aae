"""The call path of the eight relation functions: the pair-table matrix of
every relation over the twenty argument types (those whose classes the
module has), argument counts, None and non-proxies, the acceptance rule, the
tie-breaks and the null-reference ValueError."""
import pytest

import _pyzenv as m
import pyzenv
from tests.geometry import relation_helpers as h
from tests.geometry.test_relation_table import RELATIONS, TABLE
from tests.helpers import run_python

NS = "lumenfold::geometry::"


def prototype_list(rel):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % rel +
            "".join("    %s%s(%s%s const &,%s%s const &)\n" % (NS, rel, NS, a, NS, b) for a, b in TABLE[rel]))


def _sample(name):
    """A small object of each argument type whose class the module has."""
    P = {"f": pyzenv.Point2f, "i": pyzenv.Point2i}
    cls = getattr(pyzenv, name, None)
    if cls is None:
        return None
    s = name[-1]
    pt = P[s]
    if name.startswith(("Point", "Vector")):
        return cls(1, 2)
    if name == "Line2f":
        return cls(1.0, 1.0, -1.0)
    if name.startswith(("LineString", "Ring")):
        return cls([pt(0, 0), pt(4, 0), pt(4, 4)])
    if name.startswith("Polygon"):
        return h.polygon(s, [(0, 0), (4, 0), (4, 4)])
    if name.startswith("MultiPolygon"):
        return h.multi_polygon(s, [h.polygon(s, [(0, 0), (4, 0), (4, 4)])])
    if name.startswith("Rect"):
        return cls(pt(0, 0), pt(2, 2))
    if name.startswith("RotateRect"):
        return cls(pt(1, 1), 2, 2)
    if name.startswith("Circle"):
        return cls(pt(1, 1), 1.0)
    if name == "Ellipse2f":
        return cls(pt(1, 1), 2.0, 1.0)
    return None


TYPES = sorted({t for rows in TABLE.values() for row in rows for t in row})
SAMPLES = {}
for _t in TYPES:
    try:
        _s = _sample(_t)
    except (TypeError, AttributeError, NotImplementedError):
        _s = None
    if _s is not None:
        SAMPLES[_t] = _s


@pytest.mark.parametrize("rel", RELATIONS)
def test_pair_matrix(rel):
    """Rows answer a bool; every other pair of the twenty types raises the
    prototype list."""
    fn = getattr(m, rel)
    rows = set(TABLE[rel])
    assert len(SAMPLES) >= 4
    for a, x in SAMPLES.items():
        for b, y in SAMPLES.items():
            if (a, b) in rows:
                assert fn(x, y) in (True, False), (a, b)
            else:
                with pytest.raises(TypeError) as e:
                    fn(x, y)
                assert str(e.value) == prototype_list(rel), (a, b)


@pytest.mark.parametrize("rel", RELATIONS)
@pytest.mark.parametrize("count", [0, 1, 3, 4])
def test_argument_counts(rel, count):
    fn = getattr(m, rel)
    p = pyzenv.Point2f(0, 0)
    with pytest.raises(TypeError) as e:
        fn(*[p] * count)
    text = prototype_list(rel)
    if count > 2:
        text = "%s expected at most 2 arguments, got %d\nAdditional information:\n%s" % (rel, count, text)
    assert str(e.value) == text


@pytest.mark.parametrize("rel", RELATIONS)
@pytest.mark.parametrize("args", [
    (None, pyzenv.Point2f(0, 0)), (pyzenv.Point2f(0, 0), None), (None, None), (1, 2), ("a", pyzenv.Point2f(0, 0)),
    ((0.0, 0.0), (0.0, 0.0)), ([pyzenv.Point2f(0, 0)], [pyzenv.Point2f(0, 0)]), (pyzenv.Point2f(0, 0), pyzenv.Point2i(0, 0)),
    (pyzenv.Size2f(1, 1), pyzenv.Size2f(1, 1)),
])
def test_no_row_for_none_and_non_proxies(rel, args):
    with pytest.raises(TypeError) as e:
        getattr(m, rel)(*args)
    assert str(e.value) == prototype_list(rel)


def test_keywords_refused():
    with pytest.raises(TypeError):
        m.equals(a=pyzenv.Point2f(0, 0), b=pyzenv.Point2f(0, 0))


def test_points_and_vectors_compare_component_wise():
    P2f, P2i, V2f, V2i = pyzenv.Point2f, pyzenv.Point2i, pyzenv.Vector2f, pyzenv.Vector2i
    assert m.equals(P2f(1, 2), P2f(1, 2)) is True
    assert m.equals(P2f(1, 2), P2f(2, 1)) is False
    assert m.equals(P2f(1.5, 2), V2f(1.5, 2)) is True
    assert m.equals(V2i(-3, 4), P2i(-3, 4)) is True
    assert m.equals(V2i(-3, 4), V2i(-3, 5)) is False
    assert m.equals(P2f(0.0, 0.0), P2f(-0.0, 0.0)) is True
    assert m.intersects(P2i(3, 4), P2i(3, 4)) is True and m.disjoint(P2i(3, 4), P2i(3, 5)) is True
    p = P2f(1, 2)
    assert m.within(p, p) is True and m.covered_by(p, p) is True


def test_acceptance_rule():
    """The proxy object itself, a subclass instance and a proxy carrying
    proxy objects of several types pass; the first matching row wins."""
    class Sub(pyzenv.Point2f):
        pass

    a, b = pyzenv.Point2f(1, 2), Sub(1, 2)
    assert m.equals(a.this, b) is True
    assert m.equals(b, a.this) is True
    # one object holding a Vector2f proxy object and then a Point2f one
    both = pyzenv.Vector2f(5, 6)
    m.Point2f_swiginit(both, m.new_Point2f(1, 2))
    # equals row 1 (Point2f, Point2f) comes before row 41 (Vector2f, Point2f)
    assert m.equals(both, pyzenv.Point2f(1, 2)) is True
    # with a Vector2f second, row 2 (Point2f, Vector2f) before row 42
    assert m.equals(both, pyzenv.Vector2f(1, 2)) is True
    assert m.equals(both, pyzenv.Vector2f(5, 6)) is False
    # ownership stays with the proxies
    assert a.thisown and b.thisown


def test_pair_wrapper_converts_afresh():
    """A `this` computed by Python code is looked up again by the pair
    wrapper; an object that changes in between gets the argument TypeError."""
    class Fickle:
        def __init__(self):
            self.calls = 0

        @property
        def this(self):
            self.calls += 1
            return pyzenv.Point2f(0, 0).this if self.calls == 1 else pyzenv.Size2f(1, 1).this

    with pytest.raises(TypeError) as e:
        m.equals(Fickle(), pyzenv.Point2f(0, 0))
    assert str(e.value) == "in method 'equals', argument 1 of type 'lumenfold::geometry::Point2f const &'"


def test_this_given_to_a_class_later_is_seen():
    """A class that gains an attribute `this` after its instances were
    looked up (here a property that leads to a Size2f) is looked up anew."""
    class Later(pyzenv.Point2f):
        pass

    a, p = Later(0, 0), pyzenv.Point2f(0, 0)
    assert m.equals(a, p) is True
    Later.this = property(lambda self: pyzenv.Size2f(1, 1).this)
    with pytest.raises(TypeError):
        m.equals(a, p)
    del Later.this
    assert m.equals(a, p) is True
    # and a proxy object taken out of the instance's dictionary leaves none
    del a.__dict__["this"]
    with pytest.raises(TypeError):
        m.equals(p, a)


def test_deleted_proxy_gives_the_null_reference_error():
    code = """if True:
    import _pyzenv as m, pyzenv
    p, q = pyzenv.Point2f(1, 2), pyzenv.Point2f(1, 2)
    m.delete_Point2f(p)
    for args, n in (((p, q), 1), ((q, p), 2)):
        try:
            m.equals(*args)
        except ValueError as e:
            assert str(e) == ("invalid null reference in method 'equals', argument %d of type "
                              "'lumenfold::geometry::Point2f const &'" % n), str(e)
        else:
            raise SystemExit("no error")
    v = pyzenv.Vector2i(1, 1)
    m.delete_Vector2i(v)
    try:
        m.equals(pyzenv.Point2i(1, 1), v)
    except ValueError as e:
        assert "argument 2 of type 'lumenfold::geometry::Vector2i const &'" in str(e)
    print("ok")
"""
    rc, out, err = run_python(code)
    assert rc == 0 and out.strip() == "ok", err


def _carrying(first, second_ctor_entry, *args):
    """`first` with a second proxy object made by entry `second_ctor_entry`."""
    getattr(m, second_ctor_entry.replace("new_", "") + "_swiginit")(first, getattr(m, second_ctor_entry)(*args))
    return first


@pytest.mark.parametrize("rel, make, other, want", [
    # intersects: row 5 (Point2f, Rect2f) before row 61 (Rect2f, Rect2f);
    # the point lies outside the rectangle, the rectangles overlap
    ("intersects", lambda: _carrying(pyzenv.Rect2f(pyzenv.Point2f(0, 0), pyzenv.Point2f(4, 4)), "new_Point2f", 9.0, 9.0),
     lambda: pyzenv.Rect2f(pyzenv.Point2f(1, 1), pyzenv.Point2f(3, 3)), False),
    # disjoint: row 1 (Point2f, Point2f) before row 85 (Circle2f, Point2f)
    ("disjoint", lambda: _carrying(pyzenv.Circle2f(pyzenv.Point2f(0, 0), 5.0), "new_Point2f", 9.0, 9.0),
     lambda: pyzenv.Point2f(1, 1), True),
    # within with the mixed object second: row 5 (Point2f, Rect2f) before row 7
    ("within", lambda: pyzenv.Point2f(1, 1),
     lambda: _carrying(pyzenv.Circle2f(pyzenv.Point2f(50, 50), 1.0), "new_Rect2f", m.new_Point2f(0, 0), m.new_Point2f(4, 4)),
     True),
])
def test_first_matching_row_wins(rel, make, other, want):
    assert getattr(m, rel)(make(), other()) is want


def _square(x0, y0, side, k="f"):
    return h.polygon(k, [(x0, y0), (x0 + side, y0), (x0 + side, y0 + side), (x0, y0 + side)])


def _with_second(obj, other):
    """`obj` carrying `other`'s proxy object beside its own; `other` stays
    alive as long as `obj` through the chain."""
    getattr(m, type(other).__name__ + "_swiginit")(obj, other.this)
    return obj


def test_first_matching_row_wins_with_polygons():
    for name in ("Ring2f", "Polygon2f", "MultiPolygon2f"):
        if not hasattr(pyzenv, name):
            pytest.skip("no class yet: " + name)
    square, far = _square(0, 0, 4), _square(20, 20, 4)
    pair = h.multi_polygon("f", [square, far])
    # intersects: row 5 (Point2f, Rect2f) before row 47 (Polygon2f, Rect2f)
    obj = _with_second(_square(0, 0, 4), pyzenv.Point2f(9, 9))
    assert m.intersects(obj, pyzenv.Rect2f(pyzenv.Point2f(1, 1), pyzenv.Point2f(3, 3))) is False
    # disjoint: row 1 (Point2f, Point2f) before row 100 (MultiPolygon2f, Point2f)
    obj = _with_second(h.multi_polygon("f", [square]), pyzenv.Point2f(9, 9))
    assert m.disjoint(obj, pyzenv.Point2f(1, 1)) is True
    # equals, the object second: row 16 (Polygon2f, Polygon2f) before row 48
    obj = _with_second(_square(0, 0, 4), h.multi_polygon("f", [square, far]))
    assert m.equals(_square(0, 0, 4), obj) is True
    # equals, the object first: row 46 (MultiPolygon2f, MultiPolygon2f) before row 48
    assert m.equals(obj, pair) is True
