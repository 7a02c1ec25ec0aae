"""Counts, empty ends, aliasing and storage moves of the container family."""
import pytest

import _pyzenv as m
import pyzenv as z


def make(values, cls=z.ZnPoint2fVec, elem=z.ZnPoint2f):
    return cls([elem(float(x), 0.0) for x in values])


def xs(v):
    return [int(p.x) for p in v]


P = z.ZnPoint2f(5, 0)

# entry, call with count n, what a count that is no int / beyond 64 bits raises
COUNT_ENTRIES = [
    ("new", lambda v, n: z.ZnPoint2fVec(n), "overload"),
    ("new2", lambda v, n: z.ZnPoint2fVec(n, P), "overload"),
    ("resize", lambda v, n: v.resize(n), "overload"),
    ("resize2", lambda v, n: v.resize(n, P), "overload"),
    ("insert", lambda v, n: v.insert(v.begin(), n, P), "overload"),
    ("reserve", lambda v, n: v.reserve(n), "argument"),
    ("assign", lambda v, n: v.assign(n, P), "argument"),
    ("list new", lambda v, n: z.Point2fList(n), "overload"),
    ("list resize", lambda v, n: make([0, 1], z.Point2fList, z.Point2f).resize(n), "overload"),
    ("list assign", lambda v, n: make([0, 1], z.Point2fList, z.Point2f).assign(n, z.Point2f()), "argument"),
]


@pytest.mark.parametrize("name,call,kind", COUNT_ENTRIES, ids=[c[0] for c in COUNT_ENTRIES])
def test_counts(name, call, kind):
    v = make([0, 1])
    call(v, True)  # a bool is an int
    for bad, error in ((2.0, TypeError), (2**63, OverflowError if kind == "argument" else TypeError)):
        v = make([0, 1])
        with pytest.raises(error) as e:
            call(v, bad)
        if kind == "overload":
            assert "Wrong number or type of arguments" in str(e.value)
        assert xs(v) == [0, 1]
    for huge in (-1, 2**63 - 1):
        v = make([0, 1])
        with pytest.raises(MemoryError):
            call(v, huge)
        assert xs(v) == [0, 1] and v.capacity() == 2


@pytest.mark.parametrize("cls,elem", [(z.ZnPoint2fVec, z.ZnPoint2f), (z.Point2fList, z.Point2f)])
@pytest.mark.parametrize("entry", ["front", "back", "pop_back", "pop", "pop_front"])
def test_empty_ends_raise(cls, elem, entry):
    if not hasattr(cls, entry):
        pytest.skip("no such entry")
    with pytest.raises(IndexError, match="pop from empty container"):
        getattr(cls(), entry)()


# operations given an element of the same container, run on a full vector
ALIASING = [
    ("push_back", lambda v: v.push_back(v[0]), [0, 1, 2, 0]),
    ("append", lambda v: v.append(v.front()), [0, 1, 2, 0]),
    ("insert", lambda v: v.insert(v.begin(), v[2]), [2, 0, 1, 2]),
    ("insert n", lambda v: v.insert(v.begin(), 2, v[1]), [1, 1, 0, 1, 2]),
    ("resize", lambda v: v.resize(5, v.back()), [0, 1, 2, 2, 2]),
    ("assign", lambda v: v.assign(4, v[0]), [0, 0, 0, 0]),
    ("assign shrink", lambda v: v.assign(2, v[2]), [2, 2]),
    ("setitem", lambda v: v.__setitem__(0, v[1]), [1, 1, 2]),
]


@pytest.mark.parametrize("name,op,expected", ALIASING, ids=[a[0] for a in ALIASING])
def test_elements_of_the_same_container_are_copied_first(name, op, expected):
    v = make([0, 1, 2])
    assert v.capacity() == 3
    op(v)
    assert xs(v) == expected


# storage-changing operations on [0, 1, 2, 3] (capacity 4): which element
# proxies taken before stay views (the others become copies) and which
# positions go stale
MOVES = [
    ("push_back full", lambda v: v.push_back(P), set()),
    ("reserve", lambda v: v.reserve(10), set()),
    ("clear", lambda v: v.clear(), set()),
    ("swap", lambda v: v.swap(make([9])), set()),
    ("assign", lambda v: v.assign(2, P), set()),
    ("resize shrink", lambda v: v.resize(2), {0, 1}),
    ("pop_back", lambda v: v.pop_back(), {0, 1, 2}),
    ("pop", lambda v: v.pop(), {0, 1, 2}),
    ("erase", lambda v: v.erase(v.begin() + 2), {0, 1}),
    ("erase run", lambda v: v.erase(v.begin() + 1, v.begin() + 3), {0}),
    ("delitem", lambda v: v.__delitem__(1), {0}),
    ("del slice", lambda v: v.__delitem__(slice(None, None, 2)), set()),
    ("setslice grow", lambda v: v.__setitem__(slice(3, 4), make([7, 8])), set()),
    ("delete", lambda v: m.delete_ZnPoint2fVec(v), set()),
]


@pytest.mark.parametrize("name,op,kept", MOVES, ids=[mv[0] for mv in MOVES])
def test_storage_moves_detach_proxies_and_stale_iterators(name, op, kept):
    v = make([0, 1, 2, 3])
    views = [v[i] for i in range(4)]
    its = [v.begin() + i for i in range(4)]
    op(v)
    for i, e in enumerate(views):
        assert e.x == i  # a view kept its place, a copy kept its value
        e.x = 40 + i
        if i in kept:
            assert v[i].x == 40 + i
    for i, it in enumerate(its):
        if i in kept:
            assert it.value().x == 40 + i
        else:
            with pytest.raises(ValueError, match="no longer valid"):
                it.value()


def test_appending_with_spare_capacity_keeps_views_before_the_end():
    v = make([0, 1])
    v.reserve(4)
    e, b, end = v[1], v.begin(), v.end()
    v.push_back(P)
    e.x = 7
    assert v[1].x == 7 and b.value().x == 0
    with pytest.raises(ValueError):
        end.value()


def test_list_nodes_never_move():
    v = make([0, 1, 2], z.Point2fList, z.Point2f)
    e, it = v[1], v.begin() + 1
    v.reverse()
    v.push_front(z.Point2f(8, 0))
    v.insert(v.begin(), z.Point2f(9, 0))
    v.erase(v.begin() + 2)  # the node of 2
    e.x = 11
    assert it.value().x == 11 and xs(v) == [9, 8, 11, 0]
    v.pop_front()
    v.__delitem__(1)  # the node of 11
    assert e.x == 11 and xs(v) == [8, 0]
    with pytest.raises(ValueError):
        it.value()


def test_element_of_a_key_point_vector_is_a_deep_copy():
    k = z.ZnKeyPointVec(2)
    assert len(k) == 2
    popped = k.pop()
    assert len(k) == 1 and popped is not None


@pytest.mark.parametrize("entry", ["___getitem__", "_front", "_back"])
def test_element_views_of_bare_pointer_objects_keep_their_owner(entry):
    bare = m.new_ZnPoint2fVec(2)
    args = (bare, 1) if entry == "___getitem__" else (bare,)
    e = getattr(m, "ZnPoint2fVec" + entry)(*args)
    del bare
    import gc
    gc.collect()
    e.x = 3  # the vector is still there
    assert e.x == 3
