"""Range and TermCriteria."""
import ctypes
import math

import pytest

import _pyzenv as m
import pyzenv as z

INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
NAN, INF = float("nan"), float("inf")
RANGE_PROTOTYPES = ["zenv::Range::Range()", "zenv::Range::Range(int,int)"]
TERM_PROTOTYPES = ["zenv::TermCriteria::TermCriteria()", "zenv::TermCriteria::TermCriteria(int,int,double)"]


@pytest.mark.parametrize("args,start,end,size,empty", [
    ((), 0, 0, 0, True),
    ((3, 3), 3, 3, 0, True),
    ((5, 2), 5, 2, -3, False),
    ((1, 10), 1, 10, 9, False),
    ((INT_MIN, INT_MAX), INT_MIN, INT_MAX, -1, False),
    ((INT_MAX, INT_MIN), INT_MAX, INT_MIN, 1, False),
])
def test_range(args, start, end, size, empty):
    r = z.Range(*args)
    assert (r.start, r.end, r.size(), r.empty()) == (start, end, size, empty)


def test_range_all():
    r = z.Range.all()
    assert (r.start, r.end, r.size(), r.empty()) == (INT_MIN, INT_MAX, -1, False)
    assert r.thisown
    with pytest.raises(TypeError):
        m.Range_all(1)


@pytest.mark.parametrize("args", [(1,), (1.0, 2), (2 ** 31, 0), (None, None)])
def test_range_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_Range(*args)
    assert str(err.value) == overload_text("new_Range", RANGE_PROTOTYPES)


def test_range_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.new_Range(1, 2, 3)
    assert str(err.value) == count_text("new_Range", 2, 3, RANGE_PROTOTYPES)


def test_range_members():
    r = z.Range(1, 2)
    with pytest.raises(OverflowError) as err:
        m.Range_start_set(r, 2 ** 31)
    assert str(err.value) == "in method 'Range_start_set', argument 2 of type 'int'"
    assert r.start == 1
    r.end = -7
    assert r.size() == -8
    assert m.Range_end_set(None, 3) is None
    with pytest.raises(TypeError) as err:
        m.Range_size(None)
    assert str(err.value) == "in method 'Range_size', argument 1 of type 'zenv::Range const *'"
    with pytest.raises(TypeError) as err:
        m.delete_Range(z.TermCriteria())
    assert str(err.value) == "in method 'delete_Range', argument 1 of type 'zenv::Range *'"
    assert m.delete_Range(None) is None


def test_term_criteria_constants():
    assert (m.TermCriteria_kCount, m.TermCriteria_kMaxIter, m.TermCriteria_kEps) == (1, 1, 2)


def test_term_criteria_construction():
    t = z.TermCriteria()
    assert (t.type, t.max_count, t.epsilon) == (0, 0, 0.0) and not t.is_valid()
    t = z.TermCriteria(1, 10, 1)
    assert t.epsilon == 1.0 and type(t.epsilon) is float
    t = z.TermCriteria(-5, -1, NAN)
    assert (t.type, t.max_count) == (-5, -1) and math.isnan(t.epsilon)


@pytest.mark.parametrize("triple,valid", [
    ((1, 10, 0.0), True), ((1, 0, 0.5), False), ((2, 0, 0.5), True), ((2, 0, NAN), False),
    ((2, 0, INF), True), ((2, 0, -1.0), True), ((3, 0, NAN), False), ((3, 5, NAN), True),
    ((0, 10, 0.5), False), ((4, 10, 0.5), False), ((1, -1, 0.5), False), ((-1, 1, NAN), True),
])
def test_is_valid(triple, valid):
    assert z.TermCriteria(*triple).is_valid() is valid


@pytest.mark.parametrize("args", [(1, 2), (1.0, 2, 3.0), (1, 2, "e"), (1, 2, 10 ** 400)])
def test_term_criteria_refusals(args, overload_text):
    with pytest.raises(TypeError) as err:
        m.new_TermCriteria(*args)
    assert str(err.value) == overload_text("new_TermCriteria", TERM_PROTOTYPES)


def test_term_criteria_count_error(count_text):
    with pytest.raises(TypeError) as err:
        m.new_TermCriteria(1, 2, 3, 4)
    assert str(err.value) == count_text("new_TermCriteria", 3, 4, TERM_PROTOTYPES)


@pytest.mark.parametrize("entry,args,exc,text", [
    ("TermCriteria_epsilon_set", (z.TermCriteria(), "x"), TypeError,
     "in method 'TermCriteria_epsilon_set', argument 2 of type 'double'"),
    ("TermCriteria_max_count_set", (z.TermCriteria(), -2 ** 31 - 1), OverflowError,
     "in method 'TermCriteria_max_count_set', argument 2 of type 'int'"),
    ("TermCriteria_type_get", (None,), TypeError,
     "in method 'TermCriteria_type_get', argument 1 of type 'zenv::TermCriteria *'"),
    ("TermCriteria_is_valid", (None,), TypeError,
     "in method 'TermCriteria_is_valid', argument 1 of type 'zenv::TermCriteria const *'"),
    ("delete_TermCriteria", (z.Range(),), TypeError,
     "in method 'delete_TermCriteria', argument 1 of type 'zenv::TermCriteria *'"),
])
def test_term_criteria_errors(entry, args, exc, text):
    with pytest.raises(exc) as err:
        getattr(m, entry)(*args)
    assert str(err.value) == text


@pytest.mark.parametrize("symbol", [
    # Range: the constructors (), (int, int) and copy, assignment, the destructor, all, size, empty, the table
    "_ZN4zenv5RangeC1Ev", "_ZN4zenv5RangeC1Eii", "_ZN4zenv5RangeC1ERKS0_", "_ZN4zenv5RangeaSERKS0_",
    "_ZN4zenv5RangeD1Ev", "_ZN4zenv5Range3allEv", "_ZNK4zenv5Range4sizeEv", "_ZNK4zenv5Range5emptyEv",
    "_ZTVN4zenv5RangeE",
    # TermCriteria: the constructors (), (int, int, double) and copy, assignment, the destructor, is_valid
    "_ZN4zenv12TermCriteriaC1Ev", "_ZN4zenv12TermCriteriaC1Eiid", "_ZN4zenv12TermCriteriaC1ERKS0_",
    "_ZN4zenv12TermCriteriaaSERKS0_", "_ZN4zenv12TermCriteriaD1Ev", "_ZNK4zenv12TermCriteria8is_validEv",
    "_ZTVN4zenv12TermCriteriaE",
])
def test_inline_members_are_exported_by_the_module(symbol):
    assert hasattr(ctypes.CDLL(m.__file__), symbol)
