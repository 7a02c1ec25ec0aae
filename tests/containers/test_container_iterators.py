"""Iterator objects of the family: bounds of open and closed iterators, steps
of any size, kinds, staleness, positions given to erase and insert, and the
integer-to-double map."""
import pytest

import _pyzenv as m
import pyzenv as z


def make(values, cls=z.ZnPoint2fVec, elem=z.ZnPoint2f):
    return cls([elem(float(x), 0.0) for x in values])


KINDS = [(z.ZnPoint2fVec, z.ZnPoint2f), (z.Point2fList, z.Point2f)]
kind_ids = ["vector", "list"]


@pytest.mark.parametrize("cls,elem", KINDS, ids=kind_ids)
def test_open_iterators_stop_at_the_ends(cls, elem):
    assert list(cls().begin()) == []
    with pytest.raises(StopIteration):
        cls().begin().value()
    with pytest.raises(StopIteration):
        make([0, 1, 2], cls, elem).end().value()
    assert [p.x for p in make([0, 1, 2], cls, elem).begin()] == [0, 1, 2]
    assert [p.x for p in make([0, 1, 2], cls, elem).rbegin()] == [2, 1, 0]
    it = make([0, 1, 2], cls, elem).begin()
    with pytest.raises(StopIteration):
        it.previous()
    with pytest.raises(StopIteration):
        it.next(), it.next(), it.next(), it.next()
    with pytest.raises(StopIteration):
        it.next()


@pytest.mark.parametrize("make_it", [
    lambda: make([0, 1]).iterator(), lambda: make([0, 1], z.Point2fList, z.Point2f).iterator(),
    lambda: z.ZnIntDoubleMap({1: 1.5, 2: 2.5}).key_iterator(), lambda: make([0, 1]).begin()],
    ids=["vector", "list", "map keys", "open"])
def test_an_exhausted_iterator_keeps_stopping(make_it):
    it = make_it()
    assert len(list(it)) == 2
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert it.decr().value() is not None


def test_a_stale_iterator_at_its_end_raises_value_error():
    v = make([0, 1])
    it = v.begin() + 2
    v.erase(v.begin())
    with pytest.raises(ValueError, match="no longer valid"):
        next(it)


@pytest.mark.parametrize("cls,elem", KINDS, ids=kind_ids)
@pytest.mark.parametrize("step", [
    lambda it: it.incr(2**63), lambda it: it.decr(2**64 - 1), lambda it: it.advance(2**63 - 1),
    lambda it: it.advance(-2**63), lambda it: it.__iadd__(2**63 - 1), lambda it: it.__isub__(-2**63),
    lambda it: it.__isub__(2**63 - 1)])
def test_huge_steps_stop_at_an_end(cls, elem, step):
    v = make([0, 1, 2], cls, elem)
    it = v.begin() + 1
    with pytest.raises(StopIteration):
        step(it)
    assert it.equal(v.begin()) or it.equal(v.end())


def test_moved_copies_keep_their_kind_and_step_both_ways():
    v = make([0, 1, 2])
    it = v.iterator()
    j = it + 2
    assert j.value().x == 2 and (j - 1).value().x == 1 and it.value().x == 0
    c = it.copy()
    c.incr(3)
    c.decr(1)
    assert c.value().x == 2
    r = v.rbegin()
    assert (r + 1).value().x == 1 and (r + 1 - 1).value().x == 2
    with pytest.raises(TypeError):
        it + 4


@pytest.mark.parametrize("cls,elem", KINDS, ids=kind_ids)
def test_distance_and_difference(cls, elem):
    v = make([0, 1, 2], cls, elem)
    b, e = v.begin(), v.end()
    assert b.distance(e) == 3 and e.distance(b) == -3
    assert e - b == 3 and b - e == -3
    assert v.rbegin().distance(v.rend()) == 3
    with pytest.raises(ValueError, match="different containers"):
        b.distance(make([0], cls, elem).begin())


def test_kinds_differ_between_forward_reverse_and_classes():
    v = make([0, 1])
    for other in (v.rbegin(), z.ZnPointVec(2).begin(), z.ZnIntDoubleMap().begin()):
        for op in (lambda: v.begin().equal(other), lambda: v.begin().distance(other),
                   lambda: v.begin() == other, lambda: v.begin() != other, lambda: v.begin() - other):
            with pytest.raises(RuntimeError) as e:
                op()
            assert "std::invalid_argument *" in repr(e.value.args[0])
    assert (v.begin() == 3) is False and (v.begin() != None) is True  # noqa: E711


@pytest.mark.parametrize("cls,elem", KINDS, ids=kind_ids)
def test_positions_must_be_live_positions_of_self(cls, elem):
    v, w = make([0, 1, 2], cls, elem), make([5], cls, elem)
    with pytest.raises(ValueError, match="end"):
        v.erase(v.end())
    with pytest.raises(ValueError, match="another container"):
        v.erase(w.begin())
    with pytest.raises(ValueError, match="another container"):
        v.insert(w.begin(), elem())
    with pytest.raises(ValueError, match="first position after last"):
        v.erase(v.begin() + 2, v.begin())
    stale = v.begin() + 1
    v.erase(v.begin())
    if cls is z.ZnPoint2fVec:
        with pytest.raises(ValueError, match="no longer valid"):
            v.erase(stale)
    assert [p.x for p in v] == [1, 2] and [p.x for p in w] == [5]


def test_iterators_keep_their_container_alive():
    it = make([0, 1, 2]).begin()
    import gc
    gc.collect()
    assert [p.x for p in it] == [0, 1, 2]


def test_erase_and_insert_results():
    v = make([0, 1, 2])
    it = v.erase(v.begin() + 2)
    assert it.equal(v.end())
    it = v.insert(v.begin(), z.ZnPoint2f(7, 0))
    assert it.value().x == 7
    assert v.insert(v.begin(), 0, z.ZnPoint2f()) is None
    assert v.erase(v.begin(), v.begin()).equal(v.begin())


def test_map_positions_and_erase():
    d = z.ZnIntDoubleMap({1: 1.5, 2: 2.5, 3: 3.5})
    assert d.begin().distance(d.end()) == 3 and d.end().distance(d.begin()) == -3
    it = d.find(2)
    with pytest.raises(ValueError):
        d.erase(d.end())
    with pytest.raises(ValueError):
        d.erase(z.ZnIntDoubleMap({2: 0.0}).begin())
    with pytest.raises(ValueError):
        d.erase(d.find(3), d.find(1))
    assert dict(d.items()) == {1: 1.5, 2: 2.5, 3: 3.5}
    d.erase(it)
    with pytest.raises(ValueError, match="no longer valid"):
        it.value()
    assert dict(d.items()) == {1: 1.5, 3: 3.5}
    assert d.erase(5) == 0 and d.erase(1) == 1
