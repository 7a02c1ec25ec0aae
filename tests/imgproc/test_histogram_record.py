"""The Histogram record: the default record, init's bins and refusals, the 22
accessors' conversions and texts, the int vectors as borrowed pointer
objects, None and deleted proxies."""
import sys

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, exported_copy_members, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

VECTOR = "std::vector< int,std::allocator< int > > *"
NUMBERS = ("bin_num", "hist_min", "hist_max", "hist_range", "mean", "std_dev", "total")
VECTORS = ("bin_min", "bin_max", "bin_mid", "bin_count")


def values(h):
    """The record's members, the vectors as lists."""
    out = {name: getattr(z, f"Histogram_{name}_get")(h) for name in NUMBERS}
    out.update({name: _zntest.int_vector_values(getattr(z, f"Histogram_{name}_get")(h)) for name in VECTORS})
    return out


def bins_oracle(n, lo, hi):
    """Smallest, largest and middle integer value of each equal-width bin."""
    r = hi - lo
    mins = [lo + -(-i * r // n) for i in range(n)]
    maxs = [lo + -(-(i + 1) * r // n) - 1 for i in range(n)]
    return mins, maxs, [(a + b) // 2 for a, b in zip(mins, maxs)]


def test_default_record_is_empty():
    assert values(pyzenv.Histogram()) == dict({k: 0 for k in NUMBERS}, **{k: [] for k in VECTORS})
    assert isinstance(z.Histogram_mean_get(pyzenv.Histogram()), float)


@pytest.mark.parametrize("n,lo,hi", [(256, 0, 256), (16, 0, 256), (3, 0, 10), (4, -10, 10), (5, -7, 3),
                                     (1, -2147483648, -1), (7, 7, 14)])
def test_init_sets_equal_width_bins(n, lo, hi):
    h = pyzenv.Histogram()
    h.mean, h.std_dev, h.total = 2.5, 1.5, 9
    assert z.Histogram_init(h, n, lo, hi) is None
    mins, maxs, mids = bins_oracle(n, lo, hi)
    assert values(h) == {"bin_num": n, "hist_min": lo, "hist_max": hi, "hist_range": hi - lo, "mean": 0.0,
                         "std_dev": 0.0, "total": 0, "bin_min": mins, "bin_max": maxs, "bin_mid": mids,
                         "bin_count": [0] * n}
    # Every integer of the range lies in exactly the bin the value rule names.
    for v in range(max(lo, -50), min(hi, lo + 300)):
        i = (v - lo) * n // (hi - lo)
        assert mins[i] <= v <= maxs[i]


@pytest.mark.parametrize("n,lo,hi,text", [
    (0, 0, 10, "bin_num must be at least 1"),
    (-3, 0, 10, "bin_num must be at least 1"),
    (11, 0, 10, "bin_num must not exceed hist_max - hist_min"),
    (1, 5, 5, "hist_max - hist_min must be positive and fit in an int"),
    (1, 5, 4, "hist_max - hist_min must be positive and fit in an int"),
    (1, -2147483648, 0, "hist_max - hist_min must be positive and fit in an int"),
    (2 ** 26 + 1, 0, 2 ** 30, "bin_num must be at most 2^26"),
])
def test_init_refuses_bad_settings_and_leaves_the_record(n, lo, hi, text):
    h = pyzenv.Histogram()
    h.init(4, 0, 8)
    before = values(h)
    with pytest.raises(ValueError, match=text.replace("^", r"\^")) as e:
        z.Histogram_init(h, n, lo, hi)
    assert e.value.code == -20003
    assert values(h) == before


def test_init_arguments_are_checked_before_the_call():
    h = pyzenv.Histogram()
    with pytest.raises(TypeError) as e:
        z.Histogram_init(h, 4, 0)
    assert str(e.value) == "Histogram_init expected 4 arguments, got 3"
    for k, args in ((2, (4.0, 0, 8)), (3, (4, 0.5, 8)), (4, (4, 0, "8"))):
        with pytest.raises(TypeError) as e:
            z.Histogram_init(h, *args)
        assert str(e.value) == f"in method 'Histogram_init', argument {k} of type 'int'"
    with pytest.raises(OverflowError, match="argument 4 of type 'int'"):
        z.Histogram_init(h, 4, 0, 2 ** 31)
    assert values(h)["bin_num"] == 0


@pytest.mark.parametrize("name,value,stored", [
    ("bin_num", -2 ** 31, -2 ** 31), ("hist_min", 2 ** 31 - 1, 2 ** 31 - 1), ("total", True, 1),
    ("mean", 3, 3.0), ("std_dev", True, 1.0), ("mean", -0.25, -0.25), ("std_dev", 2 ** 53, 2.0 ** 53),
])
def test_number_accessors_round_trip(name, value, stored):
    h = pyzenv.Histogram()
    assert getattr(z, f"Histogram_{name}_set")(h, value) is None
    got = getattr(z, f"Histogram_{name}_get")(h)
    assert got == stored and type(got) is type(stored)


@pytest.mark.parametrize("name,value,error,text", [
    ("bin_num", 2 ** 31, OverflowError, "in method 'Histogram_bin_num_set', argument 2 of type 'int'"),
    ("hist_range", -2 ** 31 - 1, OverflowError, "in method 'Histogram_hist_range_set', argument 2 of type 'int'"),
    ("total", 2.5, TypeError, "in method 'Histogram_total_set', argument 2 of type 'int'"),
    ("mean", "3", TypeError, "in method 'Histogram_mean_set', argument 2 of type 'double'"),
    ("std_dev", 10 ** 400, TypeError, "in method 'Histogram_std_dev_set', argument 2 of type 'double'"),
    ("bin_count", [1, 2], TypeError, f"in method 'Histogram_bin_count_set', argument 2 of type '{VECTOR}'"),
    ("bin_min", pyzenv.Histogram(), TypeError, f"in method 'Histogram_bin_min_set', argument 2 of type '{VECTOR}'"),
])
def test_setters_refuse_other_values(name, value, error, text):
    h = pyzenv.Histogram()
    before = values(h)
    with pytest.raises(error) as e:
        getattr(z, f"Histogram_{name}_set")(h, value)
    assert str(e.value) == text
    assert values(h) == before


@pytest.mark.parametrize("name", VECTORS)
def test_vector_setter_given_none_raises_the_null_reference_error(name):
    h = pyzenv.Histogram()
    h.init(3, 0, 3)
    with pytest.raises(ValueError) as e:
        getattr(z, f"Histogram_{name}_set")(h, None)
    assert str(e.value) == f"invalid null reference in method 'Histogram_{name}_set', argument 2 of type '{VECTOR}'"
    assert len(values(h)[name]) == 3


def test_vector_setter_copies_and_getters_point_into_the_record():
    a, b = pyzenv.Histogram(), pyzenv.Histogram()
    a.init(4, 0, 8)
    z.Histogram_bin_min_set(b, z.Histogram_bin_min_get(a))
    z.Histogram_bin_count_set(b, _zntest.int_vector([5, -6, 7]))
    a.init(2, 100, 104)  # later changes to a's vector do not reach b
    assert values(b)["bin_min"] == [0, 2, 4, 6]
    assert values(b)["bin_count"] == [5, -6, 7]
    p, q = z.Histogram_bin_mid_get(a), z.Histogram_bin_mid_get(a)
    assert int(p) == int(q) and not p.own() and not q.own()
    # A pointer object sees what happens to the record after it was taken.
    a.init(3, 0, 3)
    assert _zntest.int_vector_values(p) == [0, 1, 2]
    del p, q
    assert values(a)["bin_mid"] == [0, 1, 2]
    assert str(type(z.Histogram_bin_count_get(a))) == "<class 'SwigPyObject'>"
    assert VECTOR in repr(z.Histogram_bin_count_get(a))


ENTRIES = [f"Histogram_{name}_get" for name in NUMBERS + VECTORS]


@pytest.mark.parametrize("entry", ENTRIES + ["Histogram_init"])
def test_none_and_deleted_records_raise_the_argument_one_error(entry):
    args = (4, 0, 8) if entry == "Histogram_init" else ()
    text = f"in method '{entry}', argument 1 of type 'zenv::Histogram *'"
    h = pyzenv.Histogram()
    assert z.delete_Histogram(h) is None
    for record in (None, h):
        with pytest.raises(TypeError) as e:
            getattr(z, entry)(record, *args)
        assert str(e.value) == text


def test_none_record_setters_convert_and_store_nothing():
    assert z.Histogram_hist_max_set(None, 5) is None
    assert z.Histogram_bin_count_set(None, _zntest.int_vector([1])) is None
    with pytest.raises(TypeError) as e:
        z.Histogram_hist_max_set(None, "5")
    assert str(e.value) == "in method 'Histogram_hist_max_set', argument 2 of type 'int'"
    assert z.delete_Histogram(None) is None
    h = pyzenv.Histogram()
    z.delete_Histogram(h)
    assert z.delete_Histogram(h) is None  # a second delete frees nothing
    assert z.Histogram_total_set(h, 3) is None


def test_entry_counts_and_the_constructor():
    with pytest.raises(TypeError) as e:
        z.Histogram_total_set(pyzenv.Histogram())
    assert str(e.value) == "Histogram_total_set expected 2 arguments, got 1"
    with pytest.raises(TypeError):
        z.new_Histogram(1)
    with pytest.raises(TypeError):
        z.Histogram_total_get(pyzenv.Histogram(), 1)
    h = z.new_Histogram()
    assert h.own() and values(h)["bin_num"] == 0


def test_vector_pointer_objects_outlive_delete_and_the_proxy():
    code = """if True:
        import gc, sys
        sys.path.insert(0, %r)
        import _pyzenv as z, pyzenv, _zntest
        h = pyzenv.Histogram()
        h.init(3, 0, 6)
        p = z.Histogram_bin_max_get(h)
        c = z.Histogram_bin_count_get(h)
        z.delete_Histogram(h)
        try:
            z.Histogram_bin_max_get(h)
        except TypeError as e:
            print("deleted:", e)
        for _ in range(3):
            junk = [bytearray(64) for _ in range(10000)]
        print(_zntest.int_vector_values(p), _zntest.int_vector_values(c))
        del p
        gc.collect()
        print(_zntest.int_vector_values(c))
        del c
        h = pyzenv.Histogram()
        h.init(2, -4, 4)
        q = h.bin_min
        del h
        gc.collect()
        junk = [bytearray(64) for _ in range(10000)]
        print(_zntest.int_vector_values(q))
        del q
        gc.collect()
        print("done")
    """ % TEST_EXT
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == [
        "deleted: in method 'Histogram_bin_max_get', argument 1 of type 'zenv::Histogram *'",
        "[1, 3, 5] [0, 0, 0]", "[0, 0, 0]", "[-4, 0]", "done"]


def test_copy_assignment_and_destructor_are_exported_and_copy_every_member():
    import ctypes
    mangled = "_ZN4zenv9Histogram"
    lib, copy, assign, destroy = exported_copy_members(z.__file__, mangled)
    assert hasattr(lib, mangled + "D0Ev")
    p, q = pyzenv.Histogram(), pyzenv.Histogram()
    p.init(3, -6, 3)
    p.mean, p.std_dev, p.total = 1.25, 0.5, 7
    z.Histogram_bin_count_set(p, _zntest.int_vector([4, 0, 3]))
    held = (ctypes.c_double * 32)()      # room for the record
    copy(ctypes.addressof(held), int(p.this))
    p.init(1, 0, 1)                      # the copy shares no storage with its source
    assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
    destroy(ctypes.addressof(held))
    assert values(q) == {"bin_num": 3, "hist_min": -6, "hist_max": 3, "hist_range": 9, "mean": 1.25,
                         "std_dev": 0.5, "total": 7, "bin_min": [-6, -3, 0], "bin_max": [-4, -1, 2],
                         "bin_mid": [-5, -2, 1], "bin_count": [4, 0, 3]}
