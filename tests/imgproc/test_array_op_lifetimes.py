"""Array operations in a separate interpreter: outputs whose owners were
dropped or moved, and a library error from every kind of form, each raised
as a Python exception with its record and with written outputs kept."""
from tests.helpers import run_python

PRELUDE = """
import numpy as np, _pyzenv as z, pyzenv
def mat(a):
    return pyzenv.from_numpy(np.ascontiguousarray(a, np.uint8))
"""


def check(code):
    rc, out, err = run_python(PRELUDE + code)
    assert rc == 0, err
    return out


def test_pointer_outputs_keep_their_vectors():
    out = check("""
lo = pyzenv.ZnVec2d()(0)
hi = pyzenv.ZnVec2d()(1)   # owners dropped at once: the pointers keep them
m = mat([[3, 9, 1]])
z.min_max_loc(m, lo, hi)
i = pyzenv.ZnVec2i()(1)
z.min_max_idx(m, None, None, None, i)
import gc; gc.collect()
print(pyzenv.ZnVec2d.__name__, 'ok')
""")
    assert "ok" in out


def test_point_vector_elements_write_live_storage_only():
    out = check("""
pts = pyzenv.ZnPointVec(2)
p = pts[1]
del pts                      # the element keeps its vector
z.min_max_loc(mat([[5, 0, 7]]), None, None, p, None)
print(p.x, p.y)
pts = pyzenv.ZnPointVec(1)
q = pts[0]
pts.resize(10000)            # storage moved: q is no longer an element of it
z.check_range(mat([[0, 200]]), True, q, 0.0, 100.0)
print(q.x, q.y, pts[0].x, pts[0].y)
""")
    assert out.split() == ["1", "0", "1", "0", "0", "0"]


def test_library_errors_of_every_form_kind_raise():
    out = check("""
a, b = mat(np.ones((2, 2))), mat(np.ones((3, 3)))
ia = z.new__InputArray
calls = [
    ("one form", lambda: z.absdiff(ia(a), ia(b), z.new__OutputArray(pyzenv.Mat()))),
    ("dispatched, None result", lambda: z.add(ia(a), ia(b), z.new__OutputArray(pyzenv.Mat()))),
    ("expression result", lambda: z.min(a, b)),
    ("bool result", lambda: z.check_range(a, False, None, 5.0)),
    ("Scalar result", lambda: z.sum(pyzenv.Mat(2, 2, 32))),
    ("single argument", lambda: z.count_non_zero(pyzenv.Mat(2, 2, 8))),
    ("pointer outputs", lambda: z.min_max_loc(pyzenv.Mat(2, 2, 8), pyzenv.ZnVec2d()(0))),
]
for label, fn in calls:
    try:
        fn()
    except ValueError as e:
        assert isinstance(e.code, int), label
        assert e.func.startswith("zenv::") and e.file.startswith("zenv/src/") and e.line > 0, label
        print("raised", label)
    else:
        print("no error", label)
p = pyzenv.Point2i(9, 9)
try:
    z.check_range(mat([[1, 7]]), False, p, 0.0, 5.0)
except ValueError:
    print("kept", p.x, p.y)
""")
    lines = out.splitlines()
    assert [l for l in lines if l.startswith("no error")] == []
    assert len([l for l in lines if l.startswith("raised")]) == 7
    assert lines[-1] == "kept 1 0"
