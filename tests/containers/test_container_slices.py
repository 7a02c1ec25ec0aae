"""Item and slice protocol of the vector family against Python lists: every
slice of containers of 0 to 5 elements read, deleted and assigned, bounds and
steps of every kind, 64-bit extremes included."""
import itertools

import pytest

import _pyzenv as m
import pyzenv as z

BOUNDS = [None] + list(range(-7, 8)) + [100, -100]
STEPS = [None, 1, 2, 3, -1, -2, -3, 2**63 - 1, -(2**63 - 1), -2**63]


def make(values):
    return z.ZnPoint2fVec([z.ZnPoint2f(float(x), 0.0) for x in values])


def xs(v):
    return [int(p.x) for p in v]


@pytest.mark.parametrize("n", range(6))
def test_slice_read_and_delete_match_lists(n):
    ref = list(range(n))
    v = make(ref)
    for start, stop, step in itertools.product(BOUNDS, BOUNDS, STEPS):
        s = slice(start, stop, step)
        assert xs(v[s]) == ref[s], s
        w, r = make(ref), list(ref)
        del w[s]
        del r[s]
        assert xs(w) == r, s


@pytest.mark.parametrize("n", range(6))
def test_slice_assignment_matches_lists(n):
    ref = list(range(n))
    for start, stop, step in itertools.product(BOUNDS, BOUNDS, STEPS):
        s = slice(start, stop, step)
        count = len(ref[s])
        for m_ in {count, 1, 3}:
            new = list(range(10, 10 + m_))
            r, w = list(ref), make(ref)
            try:
                r[s] = new
            except ValueError:
                with pytest.raises(ValueError, match="attempt to assign sequence of size %d to extended slice of size %d"
                                   % (m_, count)):
                    w[s] = make(new)
                assert xs(w) == ref
                continue
            w[s] = make(new)
            assert xs(w) == r, (s, new)


@pytest.mark.parametrize("op", ["read", "delete", "assign"])
def test_step_zero_changes_nothing(op):
    v = make([0, 1, 2])
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        if op == "read":
            v[::0]
        elif op == "delete":
            del v[::0]
        else:
            v[::0] = make([1])
    assert xs(v) == [0, 1, 2]


@pytest.mark.parametrize("component", [1.0, "a", 2**63, -2**63 - 1, 2**64])
@pytest.mark.parametrize("where", ["start", "stop", "step"])
def test_bad_slice_components_raise_first(component, where):
    v = make([0, 1, 2])
    s = slice(*[component if w == where else None for w in ("start", "stop", "step")])
    error = TypeError if isinstance(component, (float, str)) else OverflowError
    for action in (lambda: v[s], lambda: v.__delitem__(s), lambda: v.__setitem__(s, make([]))):
        with pytest.raises(error):
            action()
    assert xs(v) == [0, 1, 2]


@pytest.mark.parametrize("index,expected", [(-3, 0), (True, 1), (2, 2), (-1, 2)])
def test_index_read(index, expected):
    assert make([0, 1, 2])[index].x == expected


@pytest.mark.parametrize("index", [3, -4, 2**63 - 1, -2**63])
def test_index_out_of_range(index):
    v = make([0, 1, 2])
    for action in (lambda: v[index], lambda: v.__delitem__(index), lambda: v.__setitem__(index, z.ZnPoint2f())):
        with pytest.raises(IndexError, match="index out of range"):
            action()
    assert xs(v) == [0, 1, 2]


def test_range_forms_count_negative_bounds_as_zero():
    v = make([0, 1, 2])
    assert xs(m.ZnPoint2fVec___getslice__(v, -1, 2)) == [0, 1]
    assert xs(m.ZnPoint2fVec___getslice__(v, 5, 10)) == []
    m.ZnPoint2fVec___delslice__(v, 2, 1)
    assert xs(v) == [0, 1, 2]
    m.ZnPoint2fVec___setslice__(v, 1, 2)
    assert xs(v) == [0, 2]
    m.ZnPoint2fVec___setslice__(v, -5, 100, make([7]))
    assert xs(v) == [7]


@pytest.mark.parametrize("target", [slice(1, 3), slice(None), slice(None, None, -1), slice(0, 0), slice(3, None)])
def test_assigning_the_container_to_itself_copies_first(target):
    ref = [0, 1, 2, 3]
    v, r = make(ref), list(ref)
    r[target] = list(r)
    v[target] = v
    assert xs(v) == r


def test_slice_results_are_owned_copies():
    v = make([0, 1, 2])
    s = v[::2]
    s[0].x = 9
    assert xs(v) == [0, 1, 2] and xs(s) == [9, 2]
    assert s.capacity() == 2
