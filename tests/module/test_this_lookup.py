"""How the module finds the object behind an argument: proxies, raw pointer
objects, subclasses, objects whose `this` is computed, and everything that has
no `this` at all. (That the lookup makes no exception on the way is counted by
tests/cpp/module/test_this_lookup.cpp.)"""
import weakref

import pytest

import _pyzenv as m
import pyzenv

SELF_TEXT = "in method 'Point2f_x_get', argument 1 of type 'lumenfold::geometry::Point2f *'"


class SubPoint(pyzenv.Point2f):
    pass


class ThisProperty:
    def __init__(self, target):
        self.target = target

    @property
    def this(self):
        return self.target.this


class ThisRaises:
    @property
    def this(self):
        raise RuntimeError("no object here")


class ThisByGetattr:
    def __init__(self, target):
        self.target = target

    def __getattr__(self, name):
        if name == "this":
            return self.target.this
        raise AttributeError(name)


class IntWithThis(int):
    """A subclass of a built-in is looked up like any other object."""
    def __new__(cls, value, target):
        obj = super().__new__(cls, value)
        obj.target = target
        return obj

    @property
    def this(self):
        return self.target.this


class Chain:
    """`this` is itself a proxy instance: its own `this` is followed."""
    def __init__(self, target):
        self.this = target


@pytest.fixture
def point():
    return pyzenv.Point2f(1.5, -2)


@pytest.mark.parametrize("wrap", [
    lambda p: p,
    lambda p: p.this,
    lambda p: ThisProperty(p),
    lambda p: ThisByGetattr(p),
    lambda p: IntWithThis(3, p),
    lambda p: Chain(p),
    lambda p: weakref.proxy(p),
], ids=["proxy", "raw pointer object", "this property", "this by __getattr__", "int subclass with this",
        "this is a proxy", "weak proxy"])
def test_objects_that_carry_a_point(point, wrap):
    arg = wrap(point)
    assert m.Point2f_x_get(arg) == 1.5
    m.Point2f_x_set(arg, 4.0)
    assert point.x == 4.0


def test_proxies_of_subclasses():
    s = SubPoint(3, 4)
    assert (s.x, s.y) == (3.0, 4.0)
    assert m.Point2f_y_get(s) == 4.0
    assert s == pyzenv.Point2f(3, 4)
    assert isinstance(s + pyzenv.Vector2f(1, 1), pyzenv.Point2f)


@pytest.mark.parametrize("arg", [
    7, 2.5, 1j, True, "text", b"bytes", [], (), {}, object(), ThisRaises(), Chain(5), pyzenv.Vector2f(1, 2),
], ids=lambda a: type(a).__name__)
def test_objects_without_a_point_are_refused(arg):
    with pytest.raises(TypeError) as err:
        m.Point2f_x_get(arg)
    assert str(err.value) == SELF_TEXT


def test_none_as_self_and_as_a_value(point):
    with pytest.raises(TypeError) as err:
        m.Point2f_x_get(None)
    assert str(err.value) == SELF_TEXT
    assert m.Point2f_x_set(None, 1.0) is None  # a setter stays quiet
    assert m.Point2f___eq__(point, None) is NotImplemented


@pytest.mark.parametrize("make,values", [
    (lambda: pyzenv.Point2f(1, 2), (1.0, 2.0)),
    (lambda: pyzenv.Point2f(pyzenv.Point2i(3, -4)), (3.0, -4.0)),
    (lambda: pyzenv.Point2f(pyzenv.Vector2f(5, 6)), (5.0, 6.0)),
])
def test_overloads_given_numbers_or_proxies_pick_their_form(make, values):
    p = make()
    assert (p.x, p.y) == values


def test_vector_constructor_skips_the_operator_forms_for_numbers():
    v = pyzenv.ZnVec3f(1, 2, 3)
    assert (v[0], v[1], v[2]) == (1.0, 2.0, 3.0)
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function 'new_ZnVec3f'"):
        pyzenv.ZnVec3f(1, "2", 3)
