"""Misuse that could take the interpreter down, each run in a separate
interpreter: None as self, empty ends, impossible counts, foreign, stale and
end positions, reads past open iterators, views of elements whose storage
went away."""
import _pyzenv as m
import pytest

from tests.containers.family_table import INSTANCES
from tests.helpers import run_python

NONE_AS_SELF = r"""
import _pyzenv as m, pyzenv
quiet = ("delete_", "_get_allocator")
for cls in CLASSES:
    for name in [k for k in vars(m) if (k.startswith(cls + "_") or k == "delete_" + cls)
                 and not k.endswith(("_swiginit", "_swigregister"))]:
        f = getattr(m, name)
        for args in ((None,), (None, 0), (None, 0, 0), (None, 0, 0, 0)):
            try:
                r = f(*args)
            except TypeError:
                continue
            except Exception as e:
                raise SystemExit("%s%r raised %r" % (name, args, e))
            if r is NotImplemented and name.endswith(("___eq__", "___ne__", "___add__", "___sub__")):
                continue
            if not name.endswith(quiet) and not name.startswith(quiet):
                raise SystemExit("%s%r returned %r" % (name, args, r))
print("ok")
"""


@pytest.mark.parametrize("classes", [["ZnPoint2fVec", "ZnMatVec"], ["Point2fList", "Point2iVecVec", "ZnBarTypeVec"],
                                     ["ZnIntDoubleMap", "SwigPyIterator"]])
def test_none_as_self_raises_type_error(classes):
    rc, out, err = run_python(NONE_AS_SELF.replace("CLASSES", repr(classes)))
    assert rc == 0 and out.strip() == "ok", err + out


CASES = {
    "empty front": "z.ZnPoint2fVec().front()",
    "empty back of a list": "z.Point2fList().back()",
    "empty pop_back": "z.ZnMatVec().pop_back()",
    "empty pop_front": "z.Point2iList().pop_front()",
    "reserve(-1)": "z.ZnPoint2fVec().reserve(-1)",
    "negative list count": "z.Point2fList(-1)",
    "huge list count": "z.Point2iList(2**62)",
    "huge list resize": "z.Point2iList().resize(2**40)",
    "erase(end())": "v = z.ZnPoint2fVec(3); v.erase(v.end())",
    "erase(end()) of a list": "v = z.Point2fList(3); v.erase(v.end())",
    "map erase(end())": "d = z.ZnIntDoubleMap({1: 2.0}); d.erase(d.end())",
    "foreign position": "v = z.ZnPoint2fVec(3); v.erase(z.ZnPoint2fVec(3).begin())",
    "foreign list position": "v = z.Point2fList(3); v.erase(z.Point2fList(3).begin())",
    "foreign map position": "d = z.ZnIntDoubleMap({1: 2.0}); d.erase(z.ZnIntDoubleMap({1: 2.0}).begin())",
    "read past an open iterator": "it = z.ZnPoint2fVec(3).end(); it.value()",
    "read past rend": "it = z.ZnPoint2fVec(3).rend(); it.value()",
    "open iterator over an empty vector": "z.ZnPoint2fVec().begin().value()",
    "stale iterator after clear": "v = z.ZnPoint2fVec(3); it = v.begin(); v.clear(); it.value()",
    "stale map position": "d = z.ZnIntDoubleMap({1: 2.0}); it = d.begin(); d.clear(); it.value()",
    "index -2**63": "z.ZnPoint2fVec(3)[-2**63]",
}


@pytest.mark.parametrize("code", list(CASES.values()), ids=list(CASES))
def test_misuse_raises(code):
    rc, out, err = run_python("import pyzenv as z\ntry:\n    %s\nexcept (IndexError, ValueError, MemoryError, "
                              "StopIteration, TypeError):\n    print('raised')\n" % code.replace("; ", "\n    "))
    assert rc == 0 and out.strip() == "raised", err


def test_slice_step_of_the_minimum_int():
    rc, out, err = run_python("import pyzenv as z\nv = z.ZnPoint2fVec([z.ZnPoint2f(i, 0) for i in range(3)])\n"
                              "print(len(v[::-(2**63)]), v[::-(2**63)][0].x)\n"
                              "v[::-(2**63)] = z.ZnPoint2fVec([z.ZnPoint2f(7, 0)])\n"
                              "del v[::-(2**63)]\nprint([p.x for p in v])\n")
    assert rc == 0 and out.split("\n")[:2] == ["1 2.0", "[0.0, 1.0]"], err


VIEWS = r"""
import gc, pyzenv as z, _pyzenv as m
v = z.ZnPoint2fVec([z.ZnPoint2f(i, i) for i in range(4)])
e, f, g = v[1], v.front(), v.back()
v.clear()
junk = [z.ZnPoint2fVec(64) for _ in range(50)]
print(e.x, f.x, g.x)
v = z.ZnPoint2fVec([z.ZnPoint2f(i, i) for i in range(4)])
w = z.ZnPoint2fVec([z.ZnPoint2f(9, 9)])
e = v[2]
v.swap(w)
print(e.x, len(v), len(w))
e = w[3]
m.delete_ZnPoint2fVec(w)
del v, w
gc.collect()
junk = [z.ZnPoint2fVec(64) for _ in range(50)]
e.y = 5
print(e.x, e.y)
k = z.ZnKeyPointVec(3)
kk = k[1]
k.resize(100)
print(type(kk).__name__)
"""


def test_views_of_elements_whose_storage_went_away():
    rc, out, err = run_python(VIEWS)
    assert rc == 0, err
    assert out.split("\n")[:3] == ["1.0 0.0 3.0", "2.0 1 4", "3.0 5.0"]


LYING = r"""
import numpy as np
import _pyzenv as m, pyzenv

class LenRaises:
    def __len__(self):
        raise ValueError("no length")
    def __getitem__(self, i):
        return 0

class LenGrows:
    reads = 0
    def __len__(self):
        self.reads += 1
        return 2 * self.reads
    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return 0

class LenShrinks:
    def __init__(self):
        self.n = 3
    def __len__(self):
        n, self.n = self.n, 0
        return n
    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        return 0

class ItemRaises:
    def __len__(self):
        return 2
    def __getitem__(self, i):
        raise KeyError(i)

class HugeLen:
    def __len__(self):
        return 2**62
    def __getitem__(self, i):
        if i > 2:
            raise IndexError(i)
        return 0

LIES = [lambda: np.array(2), LenRaises, LenGrows, LenShrinks, ItemRaises, HugeLen, lambda: np.zeros((2, 2))]
results = []
for cls in CLASSES:
    C = getattr(pyzenv, cls)
    calls = [("new_" + cls, lambda s: getattr(m, "new_" + cls)(s)),
             (cls + "___setitem__", lambda s: getattr(m, cls + "___setitem__")(C(), slice(0, 0), s)),
             (cls + "___setslice__", lambda s: getattr(m, cls + "___setslice__")(C(), 0, 0, s))]
    for name, call in calls:
        for make in LIES:
            lie = make()
            try:
                call(lie)
                results.append("%s(%s) returned" % (name, type(lie).__name__))
            except TypeError as e:
                if name not in str(e):
                    results.append("%s(%s): %s" % (name, type(lie).__name__, e))
            except Exception as e:
                results.append("%s(%s) raised %r" % (name, type(lie).__name__, e))
print(results)
"""


@pytest.mark.parametrize("classes", [
    [i.cls for i in INSTANCES if i.kind == "enum"],
    [i.cls for i in INSTANCES if i.kind == "vector" and i.group == "zn_vectors"],
    [i.cls for i in INSTANCES if i.kind in ("list", "nested") or i.group == "zn_geometry_vectors"],
], ids=["enumerations", "core vectors", "geometry vectors and lists"])
def test_sequences_that_lie_are_refused(classes):
    """A sequence whose length cannot be read (a 0-d array, a __len__ that
    raises), whose length changes while it is read, or whose items cannot be
    fetched is refused with the entry's TypeError, in the constructors and
    the slice assignments."""
    rc, out, err = run_python(LYING.replace("CLASSES", repr(classes)))
    assert rc == 0, err[-3000:]
    assert out.strip() == "[]"


def test_enumeration_items_beyond_32_bits_fail_the_item_test():
    for args in (([2**31],), (2, 2**31)):
        with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function"):
            m.new_ZnBarTypeVec(*args)
    v = m.new_ZnBarTypeVec([1, 2])
    with pytest.raises(TypeError, match="overloaded function 'ZnBarTypeVec___setitem__'"):
        m.ZnBarTypeVec___setitem__(v, slice(0, 1), [2**31])
    with pytest.raises(OverflowError, match="argument 3"):
        m.ZnBarTypeVec_assign(v, 2, 2**31)


def test_none_as_self_is_refused_before_a_foreign_iterator():
    other = m.new_ZnBarTypeVec([1, 2])
    with pytest.raises(TypeError) as e:
        m.ZnBarTypeVec_erase(None, m.ZnBarTypeVec_begin(other))
    assert str(e.value) == "in method 'ZnBarTypeVec_erase', argument 1 of type 'std::vector< zenv::BarType > *'"



# An element proxy deleted while views into the element are alive: the
# element stays in its container, and when the storage later moves the views
# go on reading the element's values (from a copy the deleted proxy keeps
# until they are gone), never the released storage. Each setup defines the
# container `v`, the element proxy `e`, its `delete`, `view(e)` and `read(p)`,
# and `add(c)`, which appends an element of other values (the storage the
# change frees is then handed out again with those values in it); with the
# values `read` must give.
DELETED_ELEMENTS = {
    "caliper-result-member": ("""
def result(x):
    r = pyzenv.CaliperDualEdgeResult()
    r.center_point = P(x, x + 1)
    return r
C = pyzenv.ZnCaliperDualEdgeResultVec
v = C()
v.append(result(3))
e, delete = m.ZnCaliperDualEdgeResultVec_front(v), m.delete_CaliperDualEdgeResult
view, read = m.CaliperDualEdgeResult_center_point_get, lambda p: (p.x, p.y)
add = lambda c: c.append(result(90))
""", (3.0, 4.0)),
    "polygon-outer-ring": ("""
def polygon(x):
    g = pyzenv.Polygon2f()
    g.outer = pyzenv.Ring2f([P(x, 2), P(3, 4), P(5, 0)])
    return g
C = pyzenv.Polygon2fVec
v = C()
v.push_back(polygon(1))
e, delete = m.Polygon2fVec___getitem__(v, 0), m.delete_Polygon2f
view, read = m.Polygon2f_outer_get, lambda p: [(q.x, q.y) for q in p]
add = lambda c: c.push_back(polygon(90))
""", [(1.0, 2.0), (3.0, 4.0), (5.0, 0.0)]),
    "ring-element-point": ("""
C = pyzenv.Ring2fVec
v = C()
v.push_back(pyzenv.Ring2f([P(5, 6), P(7, 9)]))
e, delete = m.Ring2fVec___getitem__(v, 0), m.delete_Ring2f
view, read = lambda e: m.Point2fVec___getitem__(e, 1), lambda p: (p.x, p.y)
add = lambda c: c.push_back(pyzenv.Ring2f([P(90, 90), P(90, 90)]))
""", (7.0, 9.0)),
}
DELETED_ELEMENT_RUN = """
import gc, _pyzenv as m, pyzenv
P = pyzenv.Point2f
SETUP
p = view(e)
delete(e)
try:
    view(e)
except TypeError:
    pass
else:
    raise SystemExit("the deleted proxy still gives views")
CHANGE
gc.collect()
refill = [C() for _ in range(50)]
for c in refill:
    add(c)
print(read(p))
del p
gc.collect()
print("ok")
"""


@pytest.mark.parametrize("change", ["for _ in range(40): add(v)", "v.clear(); add(v)",
                                    "getattr(m, 'delete_' + type(v).__name__)(v); del v"],
                         ids=["grown", "cleared", "released"])
@pytest.mark.parametrize("case", list(DELETED_ELEMENTS), ids=list(DELETED_ELEMENTS))
def test_views_of_a_deleted_element_proxy_follow_its_storage(case, change):
    setup, expected = DELETED_ELEMENTS[case]
    code = DELETED_ELEMENT_RUN.replace("SETUP", setup).replace("CHANGE", change)
    rc, out, err = run_python(code, env={"MALLOC_PERTURB_": "165"})
    assert rc == 0, err
    assert out.split("\n")[:2] == [repr(expected), "ok"], out + err
