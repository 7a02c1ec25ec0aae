"""The ZnVec classes as classes: their entries, constants, registration,
deletion and the column-matrix casts."""
import re

import pytest

import _pyzenv
import pyzenv
from .vecx_helpers import VEC_CLASSES, values, vec_info

ENTRIES = ["_all", "_mul", "_conj", "_cross", "___call__", "___getitem__", "___setitem__"]


def of_vec_class(name):
    m = re.match(r"(?:new_|delete_)?(ZnVec\d[a-z])(?:_|$)", name)
    return bool(m) and m.group(1) in VEC_CLASSES


def test_method_table_order():
    functions = [n for n in _pyzenv.__dict__ if of_vec_class(n) and callable(getattr(_pyzenv, n))]
    expected = []
    for name in VEC_CLASSES:
        expected += [name + e for e in ENTRIES] + ["new_" + name, "delete_" + name,
                                                   name + "_swigregister", name + "_swiginit"]
    assert functions == expected


def test_constants():
    found = [(n, getattr(_pyzenv, n)) for n in _pyzenv.__dict__
             if of_vec_class(n) and not callable(getattr(_pyzenv, n))]
    expected = []
    for name in VEC_CLASSES:
        expected += [(name + "_channels", vec_info(name)[0]), (name + "__dummy_enum_finalizer", 0)]
    assert found == expected
    assert all(type(v) is int for _, v in found)


@pytest.mark.parametrize("name", ["ZnVec3b", "ZnVec2w", "ZnVec4c", "ZnVec1d"])
def test_delete(name):
    n, _, _, short = vec_info(name)
    delete = getattr(_pyzenv, "delete_" + name)
    v = getattr(pyzenv, name)()
    assert delete(None) is None
    with pytest.raises(TypeError) as info:
        delete(pyzenv.ZnVec3i())
    assert str(info.value) == "in method 'delete_%s', argument 1 of type 'zenv::Vec< %s,%d > *'" % (name, short, n)
    assert delete(v) is None
    assert not v.this.own()
    delete(v)  # a second delete frees nothing


def test_delete_waits_for_the_references_of_a_vector():
    v = pyzenv.ZnVec3b(1, 2, 3)
    ref = v(0)
    assert not ref.own()
    _pyzenv.delete_ZnVec3b(v)
    # the vector is freed only once its references are gone
    assert values(pyzenv.ZnVec3b(ref), 3) == [1, 2, 3]


def test_swigregister():
    class K:
        def __init__(self):
            raise AssertionError("results are made without the initialiser")

    try:
        assert _pyzenv.ZnVec2w_swigregister((K,)) is None
        r = _pyzenv.ZnVec2w_all(1)
        assert type(r) is K
    finally:
        _pyzenv.ZnVec2w_swigregister(pyzenv.ZnVec2w)
    assert type(_pyzenv.ZnVec2w_all(1)) is pyzenv.ZnVec2w
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnVec1s_swigregister((pyzenv.ZnVec1s, pyzenv.ZnVec1s))
    assert str(info.value) == "swigregister expected 1 arguments, got 2"
    with pytest.raises(TypeError) as info:
        _pyzenv.ZnVec1f_swigregister(())
    assert str(info.value) == "swigregister expected 1 arguments, got 0"


def test_vectors_pass_as_their_column_matrix():
    v, w = pyzenv.ZnVec3f(1, 2, 3), pyzenv.ZnVec3f(4, 5, 6)
    assert _pyzenv.ZnMatx31f_dot(v, w) == 32.0
    assert isinstance(v, pyzenv.ZnMatx31f)
    with pytest.raises(TypeError):
        _pyzenv.ZnMatx31f_dot(pyzenv.ZnVec3d(), w)
    with pytest.raises(TypeError):
        _pyzenv.ZnMatx31f_dot(pyzenv.ZnVec4f(), w)
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::Vec< float,3 > const \\*'"):
        _pyzenv.ZnVec3f___getitem__(pyzenv.ZnMatx31f(), 0)
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::Vec< float,3 > \\*'"):
        _pyzenv.delete_ZnVec3f(pyzenv.ZnMatx31f())
