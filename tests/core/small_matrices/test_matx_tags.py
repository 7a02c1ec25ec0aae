"""The operation tags Matx_AddOp ... Matx_TOp."""
import ctypes
import re

import pytest

import _pyzenv
import pyzenv
from .vecx_helpers import count_text, overload_text

TAGS = ["Matx_AddOp", "Matx_SubOp", "Matx_ScaleOp", "Matx_MulOp", "Matx_DivOp", "Matx_MatMulOp", "Matx_TOp"]


def prototypes(tag):
    return ["zenv::%s::%s()" % (tag, tag), "zenv::%s::%s(zenv::%s const &)" % (tag, tag, tag)]


def test_method_table_order():
    found = [n for n in _pyzenv.__dict__
             if re.match(r"(?:new_|delete_)?(Matx_[A-Za-z]+Op)(?:_swig|$)", n) and callable(getattr(_pyzenv, n))]
    assert found == [e for t in TAGS for e in ("new_" + t, "delete_" + t, t + "_swigregister", t + "_swiginit")]


@pytest.mark.parametrize("tag", TAGS)
def test_construction(tag):
    cls = getattr(pyzenv, tag)
    a = cls()
    b = cls(a)
    assert type(b) is cls and int(a.this) != int(b.this) and a.this.own() and b.this.own()
    other = pyzenv.Matx_SubOp() if tag != "Matx_SubOp" else pyzenv.Matx_AddOp()
    for arg in (None, other, pyzenv.ZnMatx31f()):
        with pytest.raises(TypeError) as info:
            cls(arg)
        assert str(info.value) == overload_text("new_" + tag, prototypes(tag))
    with pytest.raises(TypeError) as info:
        cls(a, a)
    assert str(info.value) == count_text("new_" + tag, 1, 2, prototypes(tag))


@pytest.mark.parametrize("tag", TAGS)
def test_deletion(tag):
    delete = getattr(_pyzenv, "delete_" + tag)
    t = getattr(pyzenv, tag)()
    other = pyzenv.Matx_SubOp() if tag != "Matx_SubOp" else pyzenv.Matx_AddOp()
    assert delete(None) is None
    with pytest.raises(TypeError) as info:
        delete(other)
    assert str(info.value) == "in method 'delete_%s', argument 1 of type 'zenv::%s *'" % (tag, tag)
    assert other.this.own()
    assert delete(t) is None
    assert not t.this.own()
    assert delete(t) is None


def test_registration_takes_a_one_class_tuple():
    assert _pyzenv.Matx_TOp_swigregister((pyzenv.Matx_TOp,)) is None
    with pytest.raises(TypeError) as info:
        _pyzenv.Matx_TOp_swigregister((pyzenv.Matx_TOp, pyzenv.Matx_TOp))
    assert str(info.value) == "swigregister expected 1 arguments, got 2"


@pytest.mark.parametrize("tag", TAGS)
def test_members_are_exported_entry_points(tag):
    # default constructor, copy constructor and copy assignment, by their
    # Itanium names, in the dynamic symbol table of the module
    module = ctypes.CDLL(_pyzenv.__file__)
    scope = "N4zenv%d%s" % (len(tag), tag)
    for symbol in ("_Z%sC1Ev" % scope, "_Z%sC1ERKS0_" % scope, "_Z%saSERKS0_" % scope):
        assert hasattr(module, symbol), symbol
