"""Making a proxy through its class: the built-in `__init__` that every
registered class with SWIG's plain constructor form gets makes the same calls
as that form (new_<Class>, then <Class>_swiginit), so arguments, texts,
ownership and subclasses behave as before."""
import types

import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import run_python


def proxy_classes():
    return [c for c in vars(pyzenv).values()
            if isinstance(c, type) and hasattr(m, c.__name__ + "_swiginit") and "__init__" in vars(c)]


def test_every_plain_constructor_is_replaced():
    classes = proxy_classes()
    assert len(classes) > 100
    left = [c.__name__ for c in classes
            if isinstance(vars(c)["__init__"], types.FunctionType)
            and vars(c)["__init__"].__code__.co_names == ("_pyzenv", c.__name__ + "_swiginit", "new_" + c.__name__)
            and vars(c)["__init__"].__code__.co_flags & 0x04]
    assert left == []


@pytest.mark.parametrize("cls, args, check", [
    ("Point2f", (1, 2), lambda o: (o.x, o.y) == (1.0, 2.0)),
    ("Point2f", (), lambda o: (o.x, o.y) == (0.0, 0.0)),
    ("ZnVec3f", (1, 2, 3), lambda o: (o[0], o[1], o[2]) == (1.0, 2.0, 3.0)),
    ("ZnVec3f", (), lambda o: (o[0], o[1], o[2]) == (0.0, 0.0, 0.0)),
])
def test_construction_gives_an_owned_object_with_its_values(cls, args, check):
    obj = getattr(pyzenv, cls)(*args)
    assert type(obj) is getattr(pyzenv, cls)
    assert obj.thisown is True
    assert type(obj.this).__name__ == "SwigPyObject"
    assert check(obj)


@pytest.mark.parametrize("cls, args", [
    ("Point2f", ("a", "b")),
    ("Point2f", (1, 2, 3, 4, 5)),
    ("ZnVec3f", (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)),
    ("ZnVec3f", (None,)),
])
def test_wrong_arguments_raise_the_constructors_own_text(cls, args):
    with pytest.raises(Exception) as direct:
        getattr(m, "new_" + cls)(*args)
    with pytest.raises(type(direct.value)) as through_class:
        getattr(pyzenv, cls)(*args)
    assert str(through_class.value) == str(direct.value)


@pytest.mark.parametrize("call, text", [
    (lambda: pyzenv.Point2f(x=1), "Point2f.__init__() got an unexpected keyword argument 'x'"),
    (lambda: pyzenv.Point2f.__init__(), "Point2f.__init__() missing 1 required positional argument: 'self'"),
])
def test_calls_a_python_init_refuses_are_refused_alike(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == text


class Doubled(pyzenv.Point2f):
    def __init__(self, a):
        super().__init__(a, 2 * a)
        self.extra = a


class Plain(pyzenv.Point2f):
    pass


class Unbound(pyzenv.Point2f):
    def __init__(self):
        pyzenv.Point2f.__init__(self, 5, 6)


@pytest.mark.parametrize("make, x, y", [
    (lambda: Doubled(3), 3.0, 6.0),
    (lambda: Plain(7, 8), 7.0, 8.0),
    (lambda: Unbound(), 5.0, 6.0),
])
def test_subclasses_construct_through_the_base(make, x, y):
    obj = make()
    assert isinstance(obj, pyzenv.Point2f) and (obj.x, obj.y) == (x, y)
    assert obj.thisown is True
    assert pyzenv.Point2f(x, y) == obj


def test_init_names_itself_and_binds():
    init = pyzenv.Point2f.__init__
    assert (init.__name__, init.__qualname__) == ("__init__", "Point2f.__init__")
    p = pyzenv.Point2f(1, 2)
    bound = p.__init__
    assert bound.__self__ is p and bound.__func__ is init
    assert "Point2f.__init__" in repr(init)


def test_abstract_classes_keep_their_refusal():
    abstract = [c for c in vars(pyzenv).values()
                if isinstance(c, type) and "__init__" in vars(c)
                and isinstance(vars(c)["__init__"], types.FunctionType)
                and "AttributeError" in vars(c)["__init__"].__code__.co_names]
    assert abstract
    for c in abstract:
        with pytest.raises(AttributeError, match="No constructor defined"):
            c()


@pytest.mark.parametrize("made", ["pyzenv.Mat()", "None", "3", "object()"])
def test_initialiser_refuses_a_second_object_that_is_no_pointer_object(made):
    # an instance that already has its pointer object gets another chained
    # behind it: anything but a pointer object is refused, the instance stays
    rc, out, err = run_python(
        "import _pyzenv, pyzenv\n"
        "m = pyzenv.Mat(2, 3, pyzenv.ZN_8UC1)\n"
        "try:\n"
        "    _pyzenv.AlignedBox3D_swiginit(m, %s)\n"
        "except TypeError as e:\n"
        "    print(e)\n"
        "print(m.rows, m.cols)\n" % made)
    assert (rc, out.splitlines()) == (0, ["Attempt to append a non SwigPyObject", "2 3"]), err
