"""A view (a member, an element, a reference result) never takes ownership of
the object it shows: that would free memory inside its owner, or free it
twice. Giving up ownership of an owned object and taking it back still work.
Each form runs in a separate interpreter: without the rule it crashes."""
import pytest

from tests.helpers import run_python

REFUSED = "ValueError: a view into another object cannot take ownership of its object"

TAKE_OWNERSHIP = {
    "thisown = True": "v.thisown = True",
    "this.own(1)": "v.this.own(1)",
    "this.own(True)": "v.this.own(True)",
    "this.acquire()": "v.this.acquire()",
}

VIEWS = {
    "member of a value type": ("o = pyzenv.RotatedRect()", "o.center"),
    "element of a pair": ("o = pyzenv.Point2fPair()", "o.first"),
    "in-place result of a member": ("o = pyzenv.Point2fPair()", "o.second.__iadd__(pyzenv.Vector2f(1, 1))"),
}


@pytest.mark.parametrize("view", VIEWS)
@pytest.mark.parametrize("take", TAKE_OWNERSHIP)
def test_a_view_refuses_ownership_and_stays_borrowed(view, take):
    make_owner, make_view = VIEWS[view]
    code = f"""
import gc, pyzenv
{make_owner}
v = {make_view}
try:
    {TAKE_OWNERSHIP[take]}
except ValueError as e:
    print("ValueError:", e)
print("own", v.thisown, v.this.own())
v.this.own(0)                     # giving up what it never had changes nothing
print("own", v.thisown)
del o; gc.collect()               # the view keeps its owner alive
print(v.x if hasattr(v, "x") else v.this)
del v; gc.collect()
print("done")
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == REFUSED
    assert lines[1:3] == ["own False False", "own False"]
    assert lines[-1] == "done"


def test_owned_objects_give_up_ownership_and_take_it_back():
    code = """
import gc, pyzenv
p = pyzenv.Point2f(1, 2)
p.thisown = False
print(p.thisown)
p.thisown = True
print(p.thisown)
p.this.disown()
print(p.this.own(1), p.this.own())
p.this.own(0)
p.this.acquire()
print(p.thisown, p.x)
del p; gc.collect()               # freed once, by its owner
print("done")
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == ["False", "True", "False True", "True 1.0", "done"]
