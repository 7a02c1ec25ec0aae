"""The fixed cost of the binding's call path: a flat call, proxy
construction through the companion module, overload dispatch, a translated
library exception, element access, a getter, operators, and the NumPy
bridge's conversion. Each row is measured against a floor of Python's own in
the same run: `abs(-3)` for a call, `complex(1.0, 2.0)` for making an object,
`1 // 0` caught for an exception, `astype(uint8)` for the conversion.

The small rows run their statement LOOP times per timed call (as timeit
does), so that the ratio compares the calls and not the runner's own call of
the row.
"""
import numpy as np

import _pyzenv
import pyzenv
from case import Case

LOOP = 100


def looped(stmt, **names):
    """A function that runs `stmt` LOOP times; it returns the value of the
    last run of an expression (None for a statement)."""
    if stmt.startswith("try"):
        body = "\n".join("        " + line for line in stmt.splitlines())
        src = "def run():\n    for _ in range(%d):\n%s\n" % (LOOP, body)
    else:
        src = "def run():\n    for _ in range(%d):\n        r = %s\n    return r\n" % (LOOP, stmt)
    scope = dict(names, pyzenv=pyzenv, _pyzenv=_pyzenv)
    exec(compile(src, "<binding: %s>" % stmt.splitlines()[0], "exec"), scope)
    return scope["run"]


def try_floor_division(a, b):
    return "try:\n    %s // %s\nexcept ZeroDivisionError:\n    pass" % (a, b)


def mat_bytes(m):
    import ctypes
    n = int(m.dataend) - int(m.data)
    return ctypes.string_at(int(m.data), n)


def same_bytes(mat, array):
    return None if mat_bytes(mat) == array.tobytes() else "the Mat's bytes differ from astype(uint8)"


def cases():
    calls = "%d calls" % LOOP
    p, v = pyzenv.Point2f(1, 2), pyzenv.Vector2f(0.5, 0.25)
    vec = pyzenv.ZnVec3f(1, 2, 3)
    abs_floor = looped("abs(-3)")
    complex_floor = looped("complex(1.0, 2.0)")
    rows = [
        Case("binding", "flat call div_up(7, 2)", looped("_pyzenv.div_up(7, 2)"), abs_floor, "abs(-3)",
             calls, tol=None, goal=4),
        Case("binding", "Point2f(1, 2)", looped("pyzenv.Point2f(1, 2)"), complex_floor, "complex(1.0, 2.0)",
             calls, tol=None, goal=4),
        Case("binding", "ZnVec3f(1, 2, 3)", looped("pyzenv.ZnVec3f(1, 2, 3)"), complex_floor,
             "complex(1.0, 2.0)", calls, tol=None, goal=4),
        Case("binding", "new_ZnVec3f()", looped("_pyzenv.new_ZnVec3f()"), complex_floor, "complex(1.0, 2.0)",
             calls, tol=None),
        Case("binding", "translated exception div_up(1, 0)",
             looped("try:\n    _pyzenv.div_up(1, 0)\nexcept ZeroDivisionError:\n    pass"),
             looped(try_floor_division("one", "zero"), one=1, zero=0), "try: 1 // 0", calls, tol=None, goal=4),
        Case("binding", "element access ZnVec3f[1]", looped("vec[1]", vec=vec), abs_floor, "abs(-3)", calls,
             tol=None),
        Case("binding", "getter Point2f.x", looped("p.x", p=p), abs_floor, "abs(-3)", calls, tol=None),
        Case("binding", "Point2f + Vector2f (new object)", looped("p + v", p=p, v=v), complex_floor,
             "complex(1.0, 2.0)", calls, tol=None),
        Case("binding", "in-place Point2f += Vector2f", looped("q.__iadd__(v)", q=pyzenv.Point2f(0, 0), v=v),
             complex_floor, "complex(1.0, 2.0)", calls, tol=None),
    ]
    a = np.random.default_rng(10).integers(-40000, 40000, size=(4096, 4096)).astype(np.int16)
    rows.append(Case("binding", "from_numpy int16 (one pass)", lambda: pyzenv.from_numpy(a),
                     lambda: a.astype(np.uint8), "astype(uint8)", "4096x4096 int16", compare=same_bytes,
                     goal=1.2))
    return rows
