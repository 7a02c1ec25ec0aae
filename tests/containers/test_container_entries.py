"""Every container class of the instance table: its entries in method-table
order, the one-argument entries, and the type texts V, W and E of its
messages and prototypes."""
import re

import pytest

import _pyzenv as m
import pyzenv  # noqa: F401  (registers the proxy classes)

from tests.containers.family_table import (INSTANCES, LIST_ENTRIES, VECTOR_ENTRIES, entry_name)

ONE_ARGUMENT = {"size", "empty", "__len__", "__bool__", "__nonzero__", "clear", "get_allocator", "capacity",
                "pop_back", "pop", "front", "back", "iterator", "begin", "end", "rbegin", "rend", "pop_front",
                "reverse"}

ids = [i.cls for i in INSTANCES]


def entries(inst):
    return LIST_ENTRIES if inst.kind == "list" else VECTOR_ENTRIES


def test_entry_count():
    assert sum(len(entries(i)) for i in INSTANCES) == 24 * 35 + 1 * 35 + 21 * 35 + 5 * 35 + 2
    assert len([k for k in vars(m) if k.startswith("ZnIntDoubleMap_") or k.endswith("_ZnIntDoubleMap")]) == 33
    assert len([k for k in vars(m) if k.startswith("SwigPyIterator_") or k.endswith("_SwigPyIterator")]) == 18


@pytest.mark.parametrize("inst", INSTANCES, ids=ids)
def test_entries_in_method_table_order(inst):
    names = [k for k in vars(m) if k.startswith(inst.cls + "_") or k in ("new_" + inst.cls, "delete_" + inst.cls)]
    assert names == [entry_name(inst.cls, e) for e in entries(inst)]


@pytest.mark.parametrize("inst", INSTANCES, ids=ids)
def test_one_argument_entries(inst):
    for e in entries(inst):
        if e in ONE_ARGUMENT:
            with pytest.raises(TypeError, match="takes exactly one argument"):
                getattr(m, entry_name(inst.cls, e))(1, 2)


def argument_text(entry, n, type_text):
    return re.escape("in method '%s', argument %d of type '%s'" % (entry, n, type_text))


@pytest.mark.parametrize("inst", INSTANCES, ids=ids)
def test_self_and_member_type_texts(inst):
    c, v, w = inst.cls, inst.v, inst.w
    with pytest.raises(TypeError, match=argument_text(c + "_size", 1, v + " const *")):
        getattr(m, c + "_size")(1)
    with pytest.raises(TypeError, match=argument_text(c + "_clear", 1, v + " *")):
        getattr(m, c + "_clear")([])
    with pytest.raises(TypeError, match=argument_text(c + "_swap", 2, inst.v_arg + " &")):
        getattr(m, c + "_swap")(getattr(pyzenv, c)(), [])
    with pytest.raises(ValueError, match="invalid null reference " + argument_text(c + "_swap", 2, inst.v_arg + " &")):
        getattr(m, c + "_swap")(getattr(pyzenv, c)(), None)
    with pytest.raises(TypeError, match=argument_text(c + "_assign", 2, w + "::size_type")):
        getattr(m, c + "_assign")(getattr(pyzenv, c)(), 2.0, None)
    with pytest.raises(OverflowError, match=argument_text(c + "___getslice__", 2, w + "::difference_type")):
        getattr(m, c + "___getslice__")(getattr(pyzenv, c)(), 2**63, 0)


@pytest.mark.parametrize("inst", INSTANCES, ids=ids)
def test_prototype_texts(inst):
    c, v, w = inst.cls, inst.v, inst.w
    with pytest.raises(TypeError) as e:
        getattr(m, "new_" + c)(2**70)
    name = v.split("<")[0].split("::")[-1]
    assert str(e.value) == (
        "Wrong number or type of arguments for overloaded function 'new_%s'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    %s::%s()\n    %s::%s(%s const &)\n    %s::%s(%s::size_type)\n"
        "    %s::%s(%s::size_type,%s::value_type const &)\n" % (c, v, name, v, name, inst.v_arg, v, name, w, v, name, w, w))
    with pytest.raises(TypeError) as e:
        getattr(m, c + "___setitem__")(getattr(pyzenv, c)(), 1.5)
    seq = "std::%s< %s,std::allocator< %s > > const &" % (name, inst.e, inst.e)
    assert "%s::__setitem__(PySliceObject *,%s)\n" % (v, seq) in str(e.value)
    assert "%s::__setitem__(%s::difference_type,%s::value_type const &)\n" % (v, w, w) in str(e.value)


@pytest.mark.parametrize("inst", [i for i in INSTANCES if i.alloc], ids=[i.cls for i in INSTANCES if i.alloc])
def test_allocator_handle_names_its_type(inst):
    a = getattr(m, inst.cls + "_get_allocator")(getattr(pyzenv, inst.cls)())
    assert "Swig Object of type '%s'" % inst.alloc in repr(a)
    # a handle also without a container, where the class's Part says so; the
    # core vectors refuse None as self like every other entry
    if inst.group in ("zn_vectors", "zn_shared_vectors"):
        with pytest.raises(TypeError) as e:
            getattr(m, inst.cls + "_get_allocator")(None)
        assert str(e.value) == "in method '%s_get_allocator', argument 1 of type '%s const *'" % (inst.cls, inst.v)
    else:
        assert "Swig Object of type '%s'" % inst.alloc in repr(getattr(m, inst.cls + "_get_allocator")(None))
