"""The Mat header: constants, the empty header, copies that share storage,
deletion, and the data-member accessors."""
import ctypes
import gc
import weakref

import numpy as np
import pytest

import _pyzenv as z
import pyzenv


@pytest.fixture
def image():
    a = np.arange(24, dtype=np.uint8).reshape(2, 4, 3)
    return a, pyzenv.from_numpy(a)


@pytest.mark.parametrize("name,value", [
    ("Mat_kMagicVal", 0x42FF0000), ("Mat_kAutoStep", 0), ("Mat_kContinuousFlag", 0x4000),
    ("Mat_kSubMatrixFlag", 0x8000), ("Mat_kMagicMask", -65536), ("Mat_kTypeMask", 0xFFF), ("Mat_kDepthMask", 7),
    ("DepthTypes_kDepth_Original", -1), ("DepthTypes_kDepth_U8", 0), ("DepthTypes_kDepth_S8", 1),
    ("DepthTypes_kDepth_U16", 2), ("DepthTypes_kDepth_S16", 3), ("DepthTypes_kDepth_S32", 4),
    ("DepthTypes_kDepth_F32", 5), ("DepthTypes_kDepth_F64", 6),
])
def test_constants(name, value):
    assert getattr(z, name) == value


def test_empty_header():
    m = pyzenv.Mat()
    assert m.thisown
    assert (m.flags, m.dims, m.rows, m.cols) == (z.Mat_kMagicVal, 0, 0, 0)
    assert (m.data, m.datastart, m.dataend, m.datalimit, m.allocator, m.u) == (None,) * 6


def test_copy_shares_the_elements(image):
    a, m = image
    c = pyzenv.Mat(m)
    assert (c.flags, c.dims, c.rows, c.cols) == (m.flags, m.dims, m.rows, m.cols)
    assert int(c.data) == int(m.data) == a.ctypes.data
    assert int(c.u) == int(m.u)
    c.rows = 1  # the copy is a header of its own
    assert m.rows == 2


def test_copy_of_an_empty_header_is_empty():
    c = pyzenv.Mat(pyzenv.Mat())
    assert (c.dims, c.rows, c.cols, c.data, c.u) == (0, 0, 0, None, None)


def test_new_mat_signatures():
    with pytest.raises(TypeError) as err:
        z.new_Mat(None)
    assert str(err.value).startswith("Wrong number or type of arguments for overloaded function 'new_Mat'.")


def test_storage_lives_until_the_last_header_goes():
    a = np.arange(6, dtype=np.uint8).reshape(2, 3)
    alive = weakref.ref(a)
    headers = [z.from_numpy(a)]
    del a
    headers += [z.new_Mat(headers[0]) for _ in range(3)]
    for h in headers[:-1]:
        z.delete_Mat(h)
        gc.collect()
        assert alive() is not None
    assert ctypes.string_at(int(z.Mat_data_get(headers[-1])), 6) == bytes(range(6))
    z.delete_Mat(headers[-1])
    assert alive() is None


def test_use_after_delete_raises(image):
    _, m = image
    z.delete_Mat(m)
    assert z.delete_Mat(m) is None
    with pytest.raises(TypeError) as err:
        z.Mat_rows_get(m)
    assert str(err.value) == "in method 'Mat_rows_get', argument 1 of type 'zenv::Mat *'"


def test_none_as_self():
    assert z.delete_Mat(None) is None
    assert z.Mat_flags_set(None, 5) is None
    with pytest.raises(OverflowError):
        z.Mat_flags_set(None, 2**31)  # the value is still converted
    for entry in ("Mat_flags_get", "Mat_data_get", "Mat_size_get", "Mat_step_get"):
        with pytest.raises(TypeError) as err:
            getattr(z, entry)(None)
        assert str(err.value) == "in method '%s', argument 1 of type 'zenv::Mat *'" % entry


@pytest.mark.parametrize("member", ["flags", "dims", "rows", "cols"])
def test_int_members(image, member):
    _, m = image
    getattr(z, "Mat_%s_set" % member)(m, -7)
    assert getattr(z, "Mat_%s_get" % member)(m) == -7
    for bad, exc in ((2**31, OverflowError), ("1", TypeError), (1.0, TypeError)):
        with pytest.raises(exc) as err:
            getattr(z, "Mat_%s_set" % member)(m, bad)
        assert str(err.value) == "in method 'Mat_%s_set', argument 2 of type 'int'" % member


@pytest.mark.parametrize("args,text", [
    ((1,), "Mat_rows_set expected 2 arguments, got 1"),
    ((1, 2, 3), "Mat_rows_set expected 2 arguments, got 3"),
])
def test_setter_argument_count(args, text):
    with pytest.raises(TypeError) as err:
        z.Mat_rows_set(*args)
    assert str(err.value) == text


@pytest.mark.parametrize("entry,args", [
    ("Mat_rows_get", (None, None)), ("Mat_step_get", ()), ("delete_Mat", (None, None)),
    ("Mat_swigregister", ()), ("Mat_set_default_allocator", ()), ("Mat_get_std_allocator", (None,)),
    ("Mat_get_default_allocator", (None,)),
])
def test_fixed_arity_is_refused_by_the_interpreter(entry, args):
    with pytest.raises(TypeError, match=r"takes (no arguments|exactly one argument)"):
        getattr(z, entry)(*args)


def test_rows_setter_changes_only_rows(image):
    _, m = image
    data, end = int(m.data), int(m.dataend)
    m.rows = 7
    assert (m.rows, m.cols, int(m.data), int(m.dataend)) == (7, 4, data, end)


@pytest.mark.parametrize("member,type_text", [
    ("data", "uchar *"), ("datastart", "uchar const *"), ("dataend", "uchar const *"),
    ("datalimit", "uchar const *"), ("allocator", "zenv::MatAllocator *"), ("u", "zenv::MatData *"),
])
def test_pointer_members(image, member, type_text):
    _, m = image
    get, set_ = getattr(z, "Mat_%s_get" % member), getattr(z, "Mat_%s_set" % member)
    other = pyzenv.from_numpy(np.zeros((1, 1), np.uint8))
    value = z.Mat_get_std_allocator() if member == "allocator" else get(other)
    set_(m, value)
    assert int(get(m)) == int(value)
    set_(m, None)
    assert get(m) is None
    with pytest.raises(TypeError) as err:
        set_(m, 5)
    assert str(err.value) == "in method 'Mat_%s_set', argument 2 of type '%s'" % (member, type_text)


@pytest.mark.parametrize("member", ["data", "datastart", "dataend", "datalimit", "allocator", "u"])
@pytest.mark.parametrize("self_is_none", [False, True])
def test_pointer_setters_clear_the_value_ownership(image, member, self_is_none):
    _, m = image
    value = z.Mat_get_std_allocator() if member == "allocator" else getattr(z, "Mat_%s_get" % member)(m)
    if member == "u":
        # The record pointer is a view that keeps its header alive; a view
        # never takes ownership of what it could free.
        with pytest.raises(ValueError):
            value.acquire()
    else:
        value.acquire()
    try:
        getattr(z, "Mat_%s_set" % member)(None if self_is_none else m, value)
        assert not value.own()
    finally:
        value.disown()  # the object belongs to the library whatever the setter did


def test_size_setter_keeps_the_value_ownership(image):
    _, m = image
    other = pyzenv.from_numpy(np.zeros((5, 6), np.uint8))
    s = other.size  # a view of other's header, which never takes ownership
    z.Mat_size_set(m, s)
    assert not s.this.own()


def test_a_stored_record_outlives_its_other_headers():
    a, b = np.zeros((2, 2), np.uint8), np.arange(4, dtype=np.uint8).reshape(2, 2)
    a_alive, b_alive = weakref.ref(a), weakref.ref(b)
    m, other = pyzenv.from_numpy(a), pyzenv.from_numpy(b)
    del a, b
    m.u = other.u
    m.u = other.u  # the same record again takes no second reference
    z.delete_Mat(other)
    gc.collect()
    assert b_alive() is not None  # m names b's record now
    assert a_alive() is not None  # and m's elements may still be a's
    del m
    gc.collect()
    assert b_alive() is None


def test_data_pointers_span_the_elements(image):
    a, m = image
    assert int(m.data) == int(m.datastart) == a.ctypes.data
    assert int(m.dataend) == int(m.datalimit) == a.ctypes.data + a.nbytes


@pytest.mark.parametrize("cols,member,reach", [
    (4, "data", 4), (3, "data", 3), (4, "datastart", 4), (4, "dataend", 0), (4, "datalimit", 0),
])
def test_data_pointers_reach_the_end_of_the_storage(cols, member, reach):
    m = pyzenv.from_numpy(np.arange(cols, dtype=np.uint8).reshape(1, cols))
    p = getattr(m, member)
    if reach >= 4:
        v = pyzenv.ZnVec4b(p)
        assert [v[i] for i in range(4)] == [0, 1, 2, 3]
    else:
        with pytest.raises(ValueError, match="the pointer reaches %d elements, 4 are read" % reach):
            pyzenv.ZnVec4b(p)


def test_data_pointer_outside_the_record_reaches_nothing(image):
    _, m = image
    m.u = None  # the header keeps its elements but names no storage record
    with pytest.raises(ValueError, match="the pointer reaches 0 elements"):
        pyzenv.ZnVec1b(m.data)


def test_size_and_step_are_views_and_step_is_read_only(image):
    _, m = image
    assert "zenv::MatSize *" in repr(m.size) and "zenv::MatStep *" in repr(m.step)
    assert not hasattr(z, "Mat_step_set")
    with pytest.raises(AttributeError):
        m.step = m.step
    with pytest.raises(ValueError) as err:
        z.Mat_size_set(m, None)
    assert str(err.value) == "invalid null reference in method 'Mat_size_set', argument 2 of type 'zenv::MatSize *'"


def test_allocator_entries():
    std = z.Mat_get_std_allocator()
    assert "zenv::MatAllocator *" in repr(std) and not std.own()
    assert int(z.Mat_get_default_allocator()) == int(std)
    assert z.Mat_set_default_allocator(None) is None  # back to the standard one
    assert int(z.Mat_get_default_allocator()) == int(std)
    z.Mat_set_default_allocator(std)
    assert int(z.Mat_get_default_allocator()) == int(std)
    with pytest.raises(TypeError) as err:
        z.Mat_set_default_allocator(5)
    assert str(err.value) == "in method 'Mat_set_default_allocator', argument 1 of type 'zenv::MatAllocator *'"
