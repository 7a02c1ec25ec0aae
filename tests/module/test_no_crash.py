"""Every entry of the module, given arguments of every kind (objects of all
classes, pointer objects, freed objects, None, numbers out of range, text),
raises a Python exception or returns: it never takes the interpreter down.
The sweep runs in a separate interpreter."""
import pytest

from tests.helpers import run_python, sanitized

SWEEP = r"""
import random, sys
import _pyzenv as m
import pyzenv  # registers the proxy classes

random.seed(SEED)
names = [k for k, v in vars(m).items() if callable(v) and k != "SWIG_PyInstanceMethod_New"
         and not k.endswith(("_swigregister", "_swiginit"))]

def attempt(f, *args):
    try:
        return f(*args)
    except Exception:
        return None

# an object of every class that can be made without arguments, and the
# views and pointer objects their accessors hand out
samples = [o for o in (attempt(getattr(m, k)) for k in names if k.startswith("new_")) if o is not None]
for k in names:
    if k.endswith(("_get", "___call__", "_front", "_back", "___getitem__")):
        for s in list(samples):
            for extra in ((), (0,)):
                r = attempt(getattr(m, k), s, *extra)
                if r is not None and not isinstance(r, (int, float, str, bool, tuple, list)):
                    samples.append(r)
# (sizes are large enough to fail allocation at once, never ones that would
# succeed slowly; BIG is smaller under AddressSanitizer, whose operator new
# ends the process on a request it cannot serve instead of throwing)
values = samples + [None, 0, 1, -1, 3, BIG, -2**31 - 1, 2**64, 1.5, -0.0, float("nan"), float("inf"),
                    "ab", "", "\u00e9", b"x", [1, 2], (1.0, 2.0), object()]

for name in names:
    if name.startswith("delete_"):
        continue
    f = getattr(m, name)
    for _ in range(CALLS):
        attempt(f, *(random.choice(values) for _ in range(random.randint(0, 5))))

deletes = [k for k in names if k.startswith("delete_")]

# objects whose delete_ entry freed them, and borrowed views deleted under
# their owner
for k in [k for k in names if k.startswith("new_")]:
    cls = k[4:]
    delete = getattr(m, "delete_" + cls, None)
    obj = attempt(getattr(m, k))
    if obj is None or delete is None:
        continue
    views = [v for v in (attempt(getattr(m, g), obj) for g in names
                         if g.startswith(cls + "_") and g.endswith("_get")) if v is not None]
    delete(obj)
    for g in names:
        if g.startswith(cls + "_"):
            for args in ((obj,), (obj, obj), (obj, 1), (obj, 0.5)):
                attempt(getattr(m, g), *args)
    for v in views:
        for d in random.sample(deletes, min(8, len(deletes))):
            attempt(getattr(m, d), v)
print("swept", len(names), "entries with", len(samples), "sample objects")
"""


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_random_arguments_never_crash(seed):
    code = SWEEP.replace("SEED", str(seed)).replace("CALLS", "150").replace("BIG", "2**12" if sanitized() else "2**40")
    rc, out, err = run_python(code)
    assert rc == 0, err[-2000:]
    assert out.startswith("swept")
