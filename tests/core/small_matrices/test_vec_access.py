"""Element access of the ZnVec classes: __getitem__, __setitem__ and the
element references of __call__, with their checks, texts and conversions."""
import gc
import math

import pytest

import _pyzenv
import pyzenv
from .vecx_helpers import VEC_CLASSES, char_of, count_text, overload_text, values, vec_info

# the name the runtime shows for each element pointer type: the last name its
# descriptor lists
POINTER_TYPE = {"b": "uint8_t *", "c": "char *", "s": "int16_t *", "w": "uint16_t *",
                "i": "int *", "f": "float *", "d": "double *"}


def call_prototypes(name):
    n, _, _, short = vec_info(name)
    cls = "zenv::Vec< %s,%d >" % (short, n)
    return [cls + "::operator ()(int) const", cls + "::operator ()(int)"]


@pytest.mark.parametrize("name", VEC_CLASSES)
def test_every_index_outside_the_vector_fails_its_check(name, check_fails):
    n, _, full, _ = vec_info(name)
    v = getattr(pyzenv, name)()
    stem = "zenv::Vec<%s,%d>::" % (full, n)
    cond = "(unsigned)i < (unsigned)cn"
    check_fails(lambda: v[n], 1012, cond, stem + "get")
    check_fails(lambda: v[-1], 1012, cond, stem + "get")
    check_fails(lambda: v.__setitem__(n, 1), 1019, cond, stem + "set")
    check_fails(lambda: v(n), 1004, cond, stem + "operator ()")
    check_fails(lambda: v(-2**31), 1004, cond, stem + "operator ()")
    assert values(v, n) == [0] * n


def test_get_and_set():
    v = pyzenv.ZnVec3b(7, 8, 9)
    assert (v[0], v[2], v[True]) == (7, 9, 8)
    assert v.__setitem__(0, 255) is None
    assert values(v, 3) == [255, 8, 9]


def test_iteration_stops_at_the_check():
    v = pyzenv.ZnVec2i(1, 2)
    seen = []
    with pytest.raises(RuntimeError, match="CHECK"):
        for x in v:
            seen.append(x)
    assert seen == [1, 2]


@pytest.mark.parametrize("name,value,exc", [
    ("ZnVec3b", 256, OverflowError), ("ZnVec3b", -1, OverflowError), ("ZnVec3b", "a", TypeError),
    ("ZnVec3b", 1.0, TypeError), ("ZnVec3c", 128, OverflowError), ("ZnVec3c", "AB", TypeError),
    ("ZnVec3c", "\u00e9", TypeError), ("ZnVec3c", "\udcff", TypeError), ("ZnVec3c", b"A", TypeError),
    ("ZnVec3s", 32768, OverflowError), ("ZnVec3s", -32769, OverflowError), ("ZnVec3s", None, TypeError),
    ("ZnVec2w", 65536, OverflowError), ("ZnVec2w", -1, OverflowError), ("ZnVec2w", 1.0, TypeError),
    ("ZnVec3i", 2**31, OverflowError), ("ZnVec3i", 2.0, TypeError), ("ZnVec3i", "1", TypeError),
    ("ZnVec3f", 1e39, OverflowError), ("ZnVec3f", 10**39, OverflowError), ("ZnVec3f", 10**400, TypeError),
    ("ZnVec3d", 10**400, TypeError), ("ZnVec3d", "1", TypeError),
])
def test_refused_values_store_nothing(name, value, exc, quiet):
    n, _, full, _ = vec_info(name)
    v = getattr(pyzenv, name)()
    before = values(v, n)
    with pytest.raises(exc) as info:
        v[n] = value  # a bad value is reported before a bad index
    assert str(info.value) == "in method '%s___setitem__', argument 3 of type '%s'" % (name, full)
    assert values(v, n) == before


@pytest.mark.parametrize("name,value,stored", [
    ("ZnVec4w", 65535, 65535), ("ZnVec4s", -32768, -32768), ("ZnVec1w", True, 1), ("ZnVec1s", False, 0),
    ("ZnVec2w", 40000, 40000), ("ZnVec2s", -1, -1), ("ZnVec3i", -2**31, -2**31),
    ("ZnVec3f", 0.1, 0.100000001490116119384765625), ("ZnVec3f", float("inf"), math.inf),
    ("ZnVec3f", 3.4028234663852886e38, 3.4028234663852886e38), ("ZnVec3d", 7, 7.0),
])
def test_stored_values_read_back(name, value, stored):
    v = getattr(pyzenv, name)()
    v[0] = value
    assert v[0] == stored and type(v[0]) is type(stored)


def test_char_elements_read_as_one_character():
    c = pyzenv.ZnVec3c()
    c[0] = "A"
    c[1] = ""
    c[2] = -1
    assert (c[0], c[1], c[2]) == ("A", "\x00", "\udcff")
    c[1] = 65
    c[2] = None
    assert (c[1], c[2]) == ("A", "\x00")
    c[0] = -128
    assert c[0] == char_of(-128) == "\udc80"


def test_char_value_from_an_element_reference():
    c = pyzenv.ZnVec3c(66, 0, 67)
    d = pyzenv.ZnVec3c()
    d[0] = c(0)  # "B" and its terminator lie inside c
    assert d[0] == "B"
    with pytest.raises(TypeError, match="argument 3 of type 'char'"):
        d[1] = c(2)  # no terminator inside c: refused rather than read beyond


@pytest.mark.parametrize("call,exc,text", [
    (lambda v: _pyzenv.ZnVec3b___getitem__(v, 1.0), TypeError, "in method 'ZnVec3b___getitem__', argument 2 of type 'int'"),
    (lambda v: _pyzenv.ZnVec3b___getitem__(v, slice(0, 1)), TypeError, "in method 'ZnVec3b___getitem__', argument 2 of type 'int'"),
    (lambda v: _pyzenv.ZnVec3b___getitem__(v, 2**31), OverflowError, "in method 'ZnVec3b___getitem__', argument 2 of type 'int'"),
    (lambda v: _pyzenv.ZnVec3b___getitem__(pyzenv.ZnVec3c(), 0), TypeError,
     "in method 'ZnVec3b___getitem__', argument 1 of type 'zenv::Vec< uchar,3 > const *'"),
    (lambda v: _pyzenv.ZnVec3b___setitem__(pyzenv.ZnMatx31f(), 0, 1), TypeError,
     "in method 'ZnVec3b___setitem__', argument 1 of type 'zenv::Vec< uchar,3 > *'"),
    (lambda v: _pyzenv.ZnVec3b___setitem__(v, None, 1), TypeError, "in method 'ZnVec3b___setitem__', argument 2 of type 'int'"),
    (lambda v: _pyzenv.ZnVec3b___setitem__(v, 5, 300), OverflowError,
     "in method 'ZnVec3b___setitem__', argument 3 of type 'unsigned char'"),
    (lambda v: _pyzenv.ZnVec3b___getitem__(v), TypeError, "ZnVec3b___getitem__ expected 2 arguments, got 1"),
    (lambda v: _pyzenv.ZnVec3b___setitem__(v, 0), TypeError, "ZnVec3b___setitem__ expected 3 arguments, got 2"),
    (lambda v: _pyzenv.ZnVec2s___getitem__(pyzenv.ZnVec2w(), 0), TypeError,
     "in method 'ZnVec2s___getitem__', argument 1 of type 'zenv::Vec< short,2 > const *'"),
])
def test_argument_errors(call, exc, text, quiet):
    v = pyzenv.ZnVec3b(7, 8, 9)
    with pytest.raises(exc) as info:
        call(v)
    assert type(info.value) is exc and str(info.value) == text
    assert values(v, 3) == [7, 8, 9]


@pytest.mark.parametrize("name", ["ZnVec3b", "ZnVec3c", "ZnVec2w", "ZnVec3s", "ZnVec1i", "ZnVec4f", "ZnVec3d"])
def test_call_refusals_give_the_overload_text(name, quiet):
    v = getattr(pyzenv, name)()
    entry = name + "___call__"
    protos = call_prototypes(name)
    for args in [(v,), (v, 1.0), (v, 2**31), (v, None), (pyzenv.ZnMatx31f(), 0), ()]:
        with pytest.raises(TypeError) as info:
            getattr(_pyzenv, entry)(*args)
        assert str(info.value) == overload_text(entry, protos)
    with pytest.raises(TypeError) as info:
        getattr(_pyzenv, entry)(v, 1, 2)
    assert str(info.value) == count_text(entry, 2, 3, protos)


@pytest.mark.parametrize("name", VEC_CLASSES)
def test_element_references_address_the_elements(name):
    n, letter, _, _ = vec_info(name)
    v = getattr(pyzenv, name)()
    refs = [v(i) for i in range(n)]
    assert all(("of type '%s'" % POINTER_TYPE[letter]) in repr(r) for r in refs)
    assert not any(r.own() for r in refs)
    size = {"b": 1, "c": 1, "s": 2, "w": 2, "i": 4, "f": 4, "d": 8}[letter]
    assert [int(r) - int(refs[0]) for r in refs] == [i * size for i in range(n)]
    assert int(v(n - 1)) == int(refs[-1])


def test_references_see_later_stores():
    v = pyzenv.ZnVec3d(1, 2, 3)
    p = v(1)
    v[1] = 5.0
    assert values(pyzenv.ZnVec2d(p), 2) == [5.0, 3.0]


def test_reference_keeps_its_vector_alive():
    v = pyzenv.ZnVec4s(1, -2, 3, -4)
    p = v(0)
    del v
    gc.collect()
    filler = [pyzenv.ZnVec4s(9, 9, 9, 9) for _ in range(50)]
    assert values(pyzenv.ZnVec4s(p), 4) == [1, -2, 3, -4]
    del filler


@pytest.mark.parametrize("call,text", [
    (lambda: _pyzenv.ZnVec3b___getitem__(None, 0), "in method 'ZnVec3b___getitem__', argument 1 of type 'zenv::Vec< uchar,3 > const *'"),
    (lambda: _pyzenv.ZnVec3b___setitem__(None, 0, 1), "in method 'ZnVec3b___setitem__', argument 1 of type 'zenv::Vec< uchar,3 > *'"),
    (lambda: _pyzenv.ZnVec3b___call__(None, 0), "in method 'ZnVec3b___call__', argument 1 of type 'zenv::Vec< uchar,3 > *'"),
    (lambda: _pyzenv.ZnVec2w___getitem__(None, 0), "in method 'ZnVec2w___getitem__', argument 1 of type 'zenv::Vec< ushort,2 > const *'"),
    (lambda: _pyzenv.ZnVec3f___call__(None, 0), "in method 'ZnVec3f___call__', argument 1 of type 'zenv::Vec< float,3 > *'"),
])
def test_none_as_the_vector_is_refused(call, text, quiet):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


def test_a_deleted_vector_is_refused():
    v = pyzenv.ZnVec3b(1, 2, 3)
    _pyzenv.delete_ZnVec3b(v)
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::Vec< uchar,3 > const \\*'"):
        v[0]
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::Vec< uchar,3 > \\*'"):
        v(0)
