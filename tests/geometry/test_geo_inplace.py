"""In-place operators of the geometry value types hand self's ownership over
exactly as it was."""
import pytest

import _pyzenv as m
from tests.helpers import run_python
from pyzenv import Point2f, Point2i, Radian, Size2f, Vector2f, Vector2i

# class, valid operand per in-place entry, a refused operand
CASES = [
    ("Point2f", Point2f, {"__iadd__": Vector2f(1, 1), "__isub__": Vector2f(1, 1), "__imul__": 2.0,
                          "__itruediv__": 2.0}, "x"),
    ("Point2i", Point2i, {"__iadd__": Vector2i(1, 1), "__isub__": Vector2i(1, 1), "__imul__": 2,
                          "__itruediv__": 2}, 1.5),
    ("Vector2f", Vector2f, {"__iadd__": Vector2f(1, 1), "__isub__": Vector2f(1, 1), "__imul__": 2.0,
                            "__itruediv__": 2.0}, Vector2i()),
    ("Vector2i", Vector2i, {"__iadd__": Vector2i(1, 1), "__isub__": Vector2i(1, 1), "__imul__": 2,
                            "__itruediv__": 2}, Vector2f()),
    ("Size2f", Size2f, {"__imul__": 2.0, "__itruediv__": 2.0}, Size2f()),
    ("Radian", Radian, {"__iadd__": Radian(1), "__isub__": Radian(1)}, 1.0),
]
ENTRIES = [(name, cls, op, good, bad) for name, cls, ops, bad in CASES for op, good in ops.items()]


def make(cls):
    return cls(4) if cls is Radian else cls(4, 6)


@pytest.mark.parametrize("name,cls,op,good,bad", ENTRIES)
def test_owner_hands_ownership_to_the_result(name, cls, op, good, bad):
    self_ = make(cls)
    result = getattr(m, name + "_" + op)(self_, good)
    assert result.this == self_.this
    assert result.thisown and not self_.thisown


@pytest.mark.parametrize("name,cls,op,good,bad", ENTRIES)
def test_refused_operand_keeps_ownership(name, cls, op, good, bad):
    self_ = make(cls)
    with pytest.raises(TypeError):
        getattr(m, name + "_" + op)(self_, bad)
    assert self_.thisown


def test_borrowed_self_gives_a_borrowed_result():
    # A second owner would free the pair's storage twice: run apart.
    code = """
import _pyzenv as m, pyzenv
from pyzenv import Point2f, Point2i, Radian, Vector2f, Vector2i
cases = [("Point2f", Point2f(4, 6), [("__iadd__", Vector2f(1, 1)), ("__isub__", Vector2f(1, 1)),
                                     ("__imul__", 2.0), ("__itruediv__", 2.0)]),
         ("Point2i", Point2i(4, 6), [("__iadd__", Vector2i(1, 1)), ("__isub__", Vector2i(1, 1)),
                                     ("__imul__", 2), ("__itruediv__", 2)]),
         ("Radian", Radian(4), [("__iadd__", Radian(1)), ("__isub__", Radian(1))])]
for name, value, ops in cases:
    for op, operand in ops:
        pair = getattr(pyzenv, name + "Pair")(value, value)
        view = pair.first
        result = getattr(m, name + "_" + op)(view, operand)
        print(name, op, result.thisown, view.thisown, result.this == view.this)
        del pair, view, result
print("done")
"""
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[-1] == "done" and len(lines) == 11
    assert all(line.endswith("False False True") for line in lines[:-1]), out


def test_old_name_stays_valid_after_the_new_owner_goes():
    code = """
import _pyzenv as m, pyzenv
for i in range(500):
    p = pyzenv.Point2f(1, 2)
    q = p
    p += pyzenv.Vector2f(1, 1)
    del p
    assert (q.x, q.y) == (2.0, 3.0)
    r = pyzenv.Point2f(1, 2)
    s = r
    r += pyzenv.Vector2f(1, 1)
    m.delete_Point2f(r)              # freed only once s is gone
    assert (s.x, s.y) == (2.0, 3.0)
print("ok")
"""
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0 and out.strip() == "ok", err


def test_in_place_on_a_member_view_never_frees_the_owner_s_storage():
    code = """
import pyzenv
for i in range(500):
    pair = pyzenv.Point2iPair(pyzenv.Point2i(1, 2), pyzenv.Point2i(3, 4))
    f = pair.first
    f += pyzenv.Vector2i(1, 1)
    f *= 2
    assert (pair.first.x, pair.first.y) == (4, 6)
    del pair
    assert (f.x, f.y) == (4, 6)
    del f
print("ok")
"""
    rc, out, err = run_python(code, env={"MALLOC_CHECK_": "3"})
    assert rc == 0 and out.strip() == "ok", err
