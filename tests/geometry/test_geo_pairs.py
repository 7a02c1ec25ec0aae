"""Point2fPair, Point2iPair and RadianPair."""
import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import run_python
from pyzenv import Point2f, Point2i, Radian

PAIRS = {
    "Point2fPair": ("lumenfold::geometry::Point2f", lambda v: Point2f(v, -v)),
    "Point2iPair": ("lumenfold::geometry::Point2i", lambda v: Point2i(v, -v)),
    "RadianPair": ("lumenfold::geometry::Radian", lambda v: Radian(v)),
}


def pair_type(name):
    elem = PAIRS[name][0]
    return "std::pair< %s,%s >" % (elem, elem)


def prototypes(name):
    t, elem = pair_type(name), PAIRS[name][0]
    return ["%s::pair()" % t, "%s::pair(%s,%s)" % (t, elem, elem), "%s::pair(%s const &)" % (t, t)]


def key(obj):
    return (obj.x, obj.y) if hasattr(obj, "x") else obj.radian


def change(obj):
    if hasattr(obj, "x"):
        obj.x = 99
    else:
        obj.radian = 99.0


@pytest.fixture(params=sorted(PAIRS))
def kind(request):
    name = request.param
    return name, getattr(pyzenv, name), PAIRS[name][1]


def test_default_pairs(kind):
    name, cls, make = kind
    pair = cls()
    assert key(pair.first) == key(pair.second) == key(make(0))


@pytest.mark.parametrize("form", ["tuple", "list", "two"])
def test_construction_copies_the_elements(kind, form):
    name, cls, make = kind
    a, b = make(1), make(2)
    pair = {"tuple": lambda: cls((a, b)), "list": lambda: cls([a, b]), "two": lambda: cls(a, b)}[form]()
    assert key(pair.first) == key(a) and key(pair.second) == key(b)
    assert pair.first.this != a.this and pair.second.this != b.this
    change(a)
    assert key(pair.first) == key(make(1))


def test_copy_of_a_pair(kind):
    name, cls, make = kind
    src = cls(make(3), make(4))
    copy = cls(src)
    assert key(copy.first) == key(make(3)) and copy.first.this != src.first.this


@pytest.mark.parametrize("args_of", [
    lambda make: ((make(1),),),
    lambda make: ((make(1), make(2), make(3)),),
    lambda make: (make(1), None),
    lambda make: (make(1),) * 3,
    lambda make: ("ab",),
])
def test_constructor_refusals(kind, args_of, overload_text):
    name, cls, make = kind
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + name)(*args_of(make))
    assert str(err.value).endswith(overload_text("new_" + name, prototypes(name)))


def test_element_classes_do_not_convert(overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Point2iPair((Point2f(), Point2f()))
    assert str(err.value) == overload_text("new_Point2iPair", prototypes("Point2iPair"))


def test_none_in_the_copy_form(kind):
    name, cls, make = kind
    with pytest.raises(ValueError) as err:
        getattr(m, "new_" + name)(None)
    assert str(err.value) == ("invalid null reference in method 'new_%s', argument 1 of type '%s const &'"
                              % (name, pair_type(name)))
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + name)((None, make(1)))
    assert str(err.value) == "in method 'new_%s', argument 1 of type '%s const &'" % (name, pair_type(name))


def test_getters_are_views_into_the_pair(kind):
    name, cls, make = kind
    pair = cls(make(1), make(2))
    first = pair.first
    assert not first.thisown
    change(first)
    assert key(pair.first) == key(first) != key(make(1))


def test_setters_copy(kind):
    name, cls, make = kind
    pair = cls()
    q = make(7)
    getattr(m, name + "_second_set")(pair, q)
    assert key(pair.second) == key(make(7)) and key(pair.first) == key(make(0))
    change(q)
    assert key(pair.second) == key(make(7))


def test_setter_refusals(kind):
    name, cls, make = kind
    elem, t = PAIRS[name][0], pair_type(name)
    with pytest.raises(ValueError) as err:
        getattr(m, name + "_first_set")(cls(), None)
    assert str(err.value) == "invalid null reference in method '%s_first_set', argument 2 of type '%s *'" % (name, elem)
    with pytest.raises(TypeError) as err:
        getattr(m, name + "_first_set")(cls(), cls())
    assert str(err.value) == "in method '%s_first_set', argument 2 of type '%s *'" % (name, elem)
    with pytest.raises(TypeError) as err:
        getattr(m, name + "_second_get")(make(1))
    assert str(err.value) == "in method '%s_second_get', argument 1 of type '%s *'" % (name, t)
    with pytest.raises(TypeError) as err:
        getattr(m, name + "_first_get")(None)
    assert str(err.value) == "in method '%s_first_get', argument 1 of type '%s *'" % (name, t)
    assert getattr(m, name + "_first_set")(None, make(1)) is None


def test_pairs_are_not_shapes():
    assert not hasattr(m, "Point2fPair_type")
    with pytest.raises(TypeError):
        m.IGeometry_type(pyzenv.RadianPair())


def test_element_view_keeps_the_pair_alive():
    code = """
import gc, pyzenv
pair = pyzenv.Point2fPair(pyzenv.Point2f(1, 2), pyzenv.Point2f(3, 4))
first = pair.first
del pair; gc.collect()
for i in range(1000):
    junk = pyzenv.Point2fPair(pyzenv.Point2f(i, i), pyzenv.Point2f(i, i))
print(first.x, first.y)
"""
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0 and out.strip() == "1.0 2.0", err
