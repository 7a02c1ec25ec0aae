"""The edge inspection results: entries and their order, new results, clear()
through the virtual table, views and copying setters, the argument texts of
the bases and the line and circle kinds, None, the shared-pointer holders
(use counts, base functions and base deletes on derived proxies, one release
per holder) and the exported members of the bases."""
import ctypes
import re
import sys

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, exported_copy_members, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

P, Radian, G = pyzenv.Point2f, pyzenv.Radian, "lumenfold::geometry::"
LINE_T, ARC_T = G + "Segment2f," + G + "RotateRect2f", G + "Arc2f,CircularAnnulusSection"
SELF_TEXT = {
    "SingleEdgeInspectResultBase": "zenv::SingleEdgeInspectResultBase *",
    "LineSingleEdgeInspectResult": "zenv::SingleEdgeInspectResult< %s > *" % LINE_T,
    "CircleSingleEdgeInspectResult": "zenv::SingleEdgeInspectResult< %s > *" % ARC_T,
    "DualEdgeInspectResultBase": "zenv::DualEdgeInspectResultBase *",
    "LineDualEdgeInspectResult": "zenv::DualEdgeInspectResult< %s > *" % LINE_T,
    "CircleDualEdgeInspectResult": "zenv::DualEdgeInspectResult< %s > *" % ARC_T,
}
KINDS = ["LineSingleEdgeInspectResult", "CircleSingleEdgeInspectResult", "LineDualEdgeInspectResult",
         "CircleDualEdgeInspectResult"]
FLAWS = "std::vector< zenv::EdgeFlaw,std::allocator< zenv::EdgeFlaw > > *"
RECTS = "std::vector< %sRotateRect2f,std::allocator< %sRotateRect2f > > *" % (G, G)
SECTIONS = "std::vector< zenv::CircularAnnulusSection,std::allocator< zenv::CircularAnnulusSection > > *"


def base_of(cls):
    return "SingleEdgeInspectResultBase" if "Single" in cls else "DualEdgeInspectResultBase"


def dual(cls):
    return "Dual" in cls


def fits_of(cls):
    return ["fit_result_edge1", "fit_result_edge2"] if dual(cls) else ["fit_result"]


def flaws_of(cls):
    return ["defects_edge1", "defects_edge2", "gaps"] if dual(cls) else ["defects", "gaps"]


def regions_of(cls):
    return ["defect_regions_edge1", "defect_regions_edge2", "gap_regions"] if dual(cls) else \
        ["defect_regions", "gap_regions"]


def region_vec(cls):
    return pyzenv.RotateRect2fVec if cls.startswith("Line") else pyzenv.ZnCircularAnnulusSectionVec


def region_item(cls):
    return pyzenv.RotateRect2f(P(1, 2), pyzenv.Size2f(3, 4), Radian(0.5)) if cls.startswith("Line") \
        else pyzenv.CircularAnnulusSection()


def a_fit(cls, k=1.0):
    if cls.startswith("Line"):
        return pyzenv.Segment2f(P(k, 2 * k), P(3 * k, 4 * k))
    return pyzenv.Arc2f(P(k, 2 * k), 3 * k, Radian(0.25 * k), Radian(0.5 * k))


def fit_values(f):
    if isinstance(f, pyzenv.Segment2f):
        return (f.first.x, f.first.y, f.second.x, f.second.y)
    return (f.center.x, f.center.y, f.radius, f.start_angle.radian, f.end_angle.radian)


def get(cls, obj, member):
    owner = base_of(cls) if member in flaws_of(cls) + ["edges"] else cls
    return getattr(z, "%s_%s_get" % (owner, member))(obj)


def put(cls, obj, member, value):
    owner = base_of(cls) if member in flaws_of(cls) + ["edges"] else cls
    return getattr(z, "%s_%s_set" % (owner, member))(obj, value)


def filled(cls):
    """A result with a value in every member."""
    r = getattr(pyzenv, cls)()
    for k, fit in enumerate(fits_of(cls)):
        put(cls, r, fit, a_fit(cls, k + 1.0))
    for name in flaws_of(cls):
        get(cls, r, name).push_back(pyzenv.EdgeFlaw())
    for name in regions_of(cls):
        get(cls, r, name).push_back(region_item(cls))
    get(cls, r, "edges").estimate_pts.push_back(pyzenv.MultiPoint2f())
    return r


def held_object(proxy):
    """The address of the object a proxy's holder points at."""
    return ctypes.c_void_p.from_address(int(proxy.this)).value


# ---- entries ----------------------------------------------------------------------------

def entries_of(cls):
    return [k for k, v in vars(z).items() if callable(v) and (k.startswith(cls + "_") or k in ("new_" + cls,
                                                                                                 "delete_" + cls))]


def test_entries():
    expected = {}
    for cls in KINDS:
        members = fits_of(cls) + regions_of(cls)
        expected[cls] = {"new_" + cls, "delete_" + cls, cls + "_clear", cls + "_swigregister", cls + "_swiginit"} | \
            {"%s_%s_%s" % (cls, m, a) for m in members for a in ("get", "set")}
    for base in ("SingleEdgeInspectResultBase", "DualEdgeInspectResultBase"):
        members = ["edges"] + flaws_of(base)
        expected[base] = {"delete_" + base, base + "_clear", base + "_swigregister"} | \
            {"%s_%s_%s" % (base, m, a) for m in members for a in ("get", "set")}
    assert sum(len(v) for v in expected.values()) == 72
    for cls, names in expected.items():
        assert set(entries_of(cls)) == names, cls
    assert not hasattr(z, "new_SingleEdgeInspectResultBase") and not hasattr(z, "DualEdgeInspectResultBase_swiginit")
    # grouped by class, in declaration order: base, line, circle
    keys = list(vars(z))
    for group in (["SingleEdgeInspectResultBase", "LineSingleEdgeInspectResult", "CircleSingleEdgeInspectResult"],
                  ["DualEdgeInspectResultBase", "LineDualEdgeInspectResult", "CircleDualEdgeInspectResult"]):
        spans = [sorted(keys.index(e) for e in expected[c]) for c in group]
        assert all(s[-1] - s[0] == len(s) - 1 for s in spans)
        assert [s[0] for s in spans] == sorted(s[0] for s in spans)


@pytest.mark.parametrize("cls", KINDS)
def test_new_results(cls):
    r = getattr(pyzenv, cls)()
    assert isinstance(r, getattr(pyzenv, base_of(cls)))
    for name in flaws_of(cls):
        assert type(get(cls, r, name)) is pyzenv.ZnEdgeFlawVec and len(get(cls, r, name)) == 0
    for name in regions_of(cls):
        assert type(get(cls, r, name)) is region_vec(cls) and len(get(cls, r, name)) == 0
    edges = get(cls, r, "edges")
    assert type(edges) is (pyzenv.CaliperDualEdgeSet if dual(cls) else pyzenv.CaliperEdgeSet)
    assert len(edges.estimate_pts) == 0
    for name in fits_of(cls):
        f = get(cls, r, name)
        assert fit_values(f) == (0.0,) * (4 if cls.startswith("Line") else 5)
    with pytest.raises(TypeError, match=re.escape("new_%s() takes no arguments (1 given)" % cls)):
        getattr(z, "new_" + cls)(None)


@pytest.mark.parametrize("cls", KINDS)
@pytest.mark.parametrize("through_base", [False, True])
def test_clear_keeps_the_fits(cls, through_base):
    r = filled(cls)
    before = [fit_values(get(cls, r, f)) for f in fits_of(cls)]
    assert len(set(before)) == len(before) and before[0] != fit_values(a_fit(cls, 0.0))
    get(cls, r, flaws_of(cls)[-1])[0].size = 6.5
    flaw, region = get(cls, r, flaws_of(cls)[-1])[0], get(cls, r, regions_of(cls)[-1])[0]
    assert not flaw.thisown and not region.thisown
    assert getattr(z, (base_of(cls) if through_base else cls) + "_clear")(r) is None
    for name in flaws_of(cls) + regions_of(cls):
        assert len(get(cls, r, name)) == 0, name
    # element views lent by the emptied vectors became copies of their elements
    assert flaw.thisown and region.thisown and flaw.size == 6.5
    line = cls.startswith("Line")
    assert (region.size.h if line else region.radial_scale) == (4.0 if line else 1.0)
    assert len(get(cls, r, "edges").estimate_pts) == 0
    assert [fit_values(get(cls, r, f)) for f in fits_of(cls)] == before


@pytest.mark.parametrize("cls", KINDS)
def test_views_reach_the_result_and_setters_copy(cls):
    r = getattr(pyzenv, cls)()
    for name in flaws_of(cls):
        view = get(cls, r, name)
        assert not hasattr(view, "__swig_container")
        view.push_back(pyzenv.EdgeFlaw())
        assert len(get(cls, r, name)) == 1                      # the result's own vector
        put(cls, r, name, get(cls, r, name))                     # assigning the member to itself
        assert len(get(cls, r, name)) == 1
        given = pyzenv.ZnEdgeFlawVec(3)
        put(cls, r, name, given)
        given.push_back(pyzenv.EdgeFlaw())
        given[0].size = 5.0
        assert len(get(cls, r, name)) == 3 and get(cls, r, name)[0].size == 0.0
    assert [len(get(cls, r, name)) for name in flaws_of(cls)] == [3] * len(flaws_of(cls))
    for name in regions_of(cls):
        view = get(cls, r, name)
        assert not hasattr(view, "__swig_container")
        view.push_back(region_item(cls))
        put(cls, r, name, get(cls, r, name))
        assert len(get(cls, r, name)) == 1
        given = region_vec(cls)()
        given.push_back(region_item(cls))
        given.push_back(region_item(cls))
        put(cls, r, name, given)
        given.push_back(region_item(cls))
        assert len(get(cls, r, name)) == 2
    for k, name in enumerate(fits_of(cls)):
        fit = a_fit(cls, 5.0 + k)
        put(cls, r, name, fit)
        want = fit_values(fit)
        if cls.startswith("Line"):
            fit.first.x = 99.0
        else:
            fit.radius, fit.end_angle.radian = 99.0, 3.0
        assert fit_values(get(cls, r, name)) == want
    if dual(cls):                                                # the two fits are two members
        a, b = fits_of(cls)
        put(cls, r, a, a_fit(cls, 7.0))
        assert fit_values(get(cls, r, b)) == fit_values(a_fit(cls, 6.0))
        put(cls, r, b, a_fit(cls, 8.0))
        assert fit_values(get(cls, r, a)) == fit_values(a_fit(cls, 7.0))
        one, two = get(cls, r, "defects_edge1"), get(cls, r, "defects_edge2")
        one.push_back(pyzenv.EdgeFlaw())
        assert (len(one), len(two)) == (4, 3)
    edges = pyzenv.CaliperDualEdgeSet() if dual(cls) else pyzenv.CaliperEdgeSet()
    edges.estimate_pts.push_back(pyzenv.MultiPoint2f())
    put(cls, r, "edges", edges)
    edges.estimate_pts.push_back(pyzenv.MultiPoint2f())
    assert len(get(cls, r, "edges").estimate_pts) == 1
    get(cls, r, "edges").estimate_pts.push_back(pyzenv.MultiPoint2f())
    assert len(get(cls, r, "edges").estimate_pts) == 2


def test_fit_views_write_into_the_result():
    r = pyzenv.LineSingleEdgeInspectResult()
    z.LineSingleEdgeInspectResult_fit_result_get(r).second.y = 4.5
    assert r.fit_result.second.y == 4.5
    c = pyzenv.CircleDualEdgeInspectResult()
    z.CircleDualEdgeInspectResult_fit_result_edge2_get(c).radius = 2.5
    assert (c.fit_result_edge1.radius, c.fit_result_edge2.radius) == (0.0, 2.5)


# ---- argument texts and None ------------------------------------------------------------

def wrong_selves(cls):
    """Objects that are not proxies of `cls` (nor of a class derived from it)."""
    others = [getattr(pyzenv, k)() for k in KINDS if k != cls and (base_of(k) != cls)]
    return others + [pyzenv.Segment2f(), pyzenv.ZnEdgeFlawVec(), 1]


def calls(cls):
    """(entry, arguments after self) of every function of the class taking self."""
    own = []
    if cls in ("SingleEdgeInspectResultBase", "DualEdgeInspectResultBase"):
        members = [("edges", pyzenv.CaliperDualEdgeSet() if "Dual" in cls else pyzenv.CaliperEdgeSet())] + \
            [(m, pyzenv.ZnEdgeFlawVec()) for m in flaws_of(cls)]
    else:
        members = [(m, a_fit(cls)) for m in fits_of(cls)] + [(m, region_vec(cls)()) for m in regions_of(cls)]
    own.append(("%s_clear" % cls, ()))
    for m, value in members:
        own += [("%s_%s_get" % (cls, m), ()), ("%s_%s_set" % (cls, m), (value,))]
    return own


ALL = ["SingleEdgeInspectResultBase", "DualEdgeInspectResultBase"] + KINDS


@pytest.mark.parametrize("cls", ALL)
def test_self_texts(cls):
    for entry, args in calls(cls) + [("delete_" + cls, ())]:
        for bad in wrong_selves(cls):
            with pytest.raises(TypeError) as e:
                getattr(z, entry)(bad, *args)
            assert str(e.value) == "in method '%s', argument 1 of type '%s'" % (entry, SELF_TEXT[cls]), entry


@pytest.mark.parametrize("cls", ALL)
def test_none(cls):
    for entry, args in calls(cls):
        if entry.endswith("_set"):
            assert getattr(z, entry)(None, *args) is None          # self None: nothing assigned
            owner = getattr(pyzenv, cls if cls in KINDS else [k for k in KINDS if base_of(k) == cls][0])()
            with pytest.raises(ValueError) as e:
                getattr(z, entry)(owner, None)
            arg = str(e.value)
            assert arg.startswith("invalid null reference in method '%s', argument 2 of type '" % entry), arg
        else:
            with pytest.raises(TypeError, match=re.escape("in method '%s', argument 1 of type '%s'" %
                                                          (entry, SELF_TEXT[cls]))):
                getattr(z, entry)(None, *args)
    assert getattr(z, "delete_" + cls)(None) is None


SETTER_TEXTS = [
    ("SingleEdgeInspectResultBase_edges_set", "LineSingleEdgeInspectResult", pyzenv.CaliperDualEdgeSet(),
     "zenv::CaliperEdgeSet *"),
    ("SingleEdgeInspectResultBase_defects_set", "CircleSingleEdgeInspectResult", [pyzenv.EdgeFlaw()], FLAWS),
    ("SingleEdgeInspectResultBase_gaps_set", "LineSingleEdgeInspectResult", pyzenv.RotateRect2fVec(), FLAWS),
    ("LineSingleEdgeInspectResult_fit_result_set", "LineSingleEdgeInspectResult", pyzenv.Arc2f(),
     G + "Segment2f *"),
    ("LineSingleEdgeInspectResult_defect_regions_set", "LineSingleEdgeInspectResult",
     pyzenv.ZnCircularAnnulusSectionVec(), RECTS),
    ("CircleSingleEdgeInspectResult_fit_result_set", "CircleSingleEdgeInspectResult", pyzenv.Segment2f(),
     G + "Arc2f *"),
    ("CircleSingleEdgeInspectResult_gap_regions_set", "CircleSingleEdgeInspectResult", pyzenv.RotateRect2fVec(),
     SECTIONS),
    ("DualEdgeInspectResultBase_edges_set", "CircleDualEdgeInspectResult", pyzenv.CaliperEdgeSet(),
     "zenv::CaliperDualEdgeSet *"),
    ("DualEdgeInspectResultBase_defects_edge2_set", "LineDualEdgeInspectResult", (), FLAWS),
    ("LineDualEdgeInspectResult_fit_result_edge2_set", "LineDualEdgeInspectResult", pyzenv.Segment2i(),
     G + "Segment2f *"),
    ("LineDualEdgeInspectResult_defect_regions_edge1_set", "LineDualEdgeInspectResult", [], RECTS),
    ("CircleDualEdgeInspectResult_fit_result_edge1_set", "CircleDualEdgeInspectResult", pyzenv.Circle2f(),
     G + "Arc2f *"),
    ("CircleDualEdgeInspectResult_gap_regions_set", "CircleDualEdgeInspectResult", pyzenv.ZnEdgeFlawVec(), SECTIONS),
]


@pytest.mark.parametrize("entry,cls,value,type_text", SETTER_TEXTS)
def test_setter_value_texts(entry, cls, value, type_text):
    r = filled(cls)
    with pytest.raises(TypeError) as e:
        getattr(z, entry)(r, value)
    assert str(e.value) == "in method '%s', argument 2 of type '%s'" % (entry, type_text)


@pytest.mark.parametrize("entry,count", [
    ("SingleEdgeInspectResultBase_defects_set", 2), ("LineSingleEdgeInspectResult_fit_result_set", 2),
    ("CircleDualEdgeInspectResult_gap_regions_set", 2), ("DualEdgeInspectResultBase_edges_set", 2),
])
def test_setters_take_exactly_two_arguments(entry, count):
    for n in (count - 1, count + 1):
        with pytest.raises(TypeError, match=re.escape("%s expected %d arguments, got %d" % (entry, count, n))):
            getattr(z, entry)(*([None] * n))


@pytest.mark.parametrize("entry", ["SingleEdgeInspectResultBase_clear", "LineDualEdgeInspectResult_gap_regions_get",
                                   "delete_CircleSingleEdgeInspectResult"])
def test_one_argument_entries(entry):
    with pytest.raises(TypeError, match=re.escape("%s() takes exactly one argument (2 given)" % entry)):
        getattr(z, entry)(None, None)


# ---- holders --------------------------------------------------------------------------------

@pytest.mark.parametrize("cls", KINDS)
def test_base_functions_leave_the_holder_as_it_was(cls):
    r = filled(cls)
    base = base_of(cls)
    assert _zntest.use_count(r) == 1
    view = getattr(z, base + "_" + flaws_of(cls)[0] + "_get")(r)
    edges = getattr(z, base + "_edges_get")(r)
    getattr(z, base + "_gaps_set")(r, pyzenv.ZnEdgeFlawVec(2))
    getattr(z, base + "_clear")(r)
    assert _zntest.use_count(r) == 1
    assert len(view) == 0 and len(edges.estimate_pts) == 0
    assert getattr(z, "delete_" + base)(r) is None                 # releases only the temporary base holder
    assert _zntest.use_count(r) == 1 and r.thisown
    view.push_back(pyzenv.EdgeFlaw())
    assert len(get(cls, r, flaws_of(cls)[0])) == 1                  # still the same object
    assert getattr(z, "delete_" + cls)(r) is None
    assert _zntest.use_count(r) == 0
    with pytest.raises(TypeError, match=re.escape("argument 1 of type '%s'" % SELF_TEXT[base])):
        getattr(z, base + "_clear")(r)
    assert getattr(z, "delete_" + cls)(r) is None                  # a second delete releases nothing


def test_views_hold_the_object_not_the_holder():
    r = filled("CircleSingleEdgeInspectResult")
    regions = r.defect_regions
    assert _zntest.use_count(r) == 1
    address = held_object(r)
    z.SingleEdgeInspectResultBase_defects_get(r).push_back(pyzenv.EdgeFlaw())
    assert held_object(r) == address and len(r.defects) == 2 and len(regions) == 1


# ---- exported members -------------------------------------------------------------------------

def test_single_base_members_are_the_modules():
    lib = ctypes.CDLL(z.__file__)
    libdl = ctypes.CDLL(None)

    class DlInfo(ctypes.Structure):
        _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p), ("sname", ctypes.c_char_p),
                    ("saddr", ctypes.c_void_p)]

    def home(symbol):
        info = DlInfo()
        assert libdl.dladdr(ctypes.cast(getattr(lib, symbol), ctypes.c_void_p), ctypes.byref(info))
        return info.fname.decode()

    single = ["_ZN4zenv27SingleEdgeInspectResultBaseC1Ev", "_ZN4zenv27SingleEdgeInspectResultBaseC1ERKS0_",
              "_ZN4zenv27SingleEdgeInspectResultBaseaSERKS0_", "_ZN4zenv27SingleEdgeInspectResultBaseD1Ev",
              "_ZTVN4zenv27SingleEdgeInspectResultBaseE"]
    assert all(home(s) == z.__file__ for s in single)
    for s in ["_ZN4zenv25DualEdgeInspectResultBaseC1Ev", "_ZN4zenv25DualEdgeInspectResultBaseD1Ev",
              "_ZTVN4zenv25DualEdgeInspectResultBaseE"]:
        assert home(s) != z.__file__, s
    for s in ["_ZN4zenv25DualEdgeInspectResultBaseC1ERKS0_", "_ZN4zenv25DualEdgeInspectResultBaseaSERKS0_"]:
        assert not hasattr(lib, s)


def test_exported_single_base_copies():
    _, copy, assign, destroy = exported_copy_members(z.__file__, "_ZN4zenv27SingleEdgeInspectResultBase")
    p, q = filled("LineSingleEdgeInspectResult"), pyzenv.LineSingleEdgeInspectResult()
    p.defects[0].size = 3.0
    held = (ctypes.c_double * 32)()
    copy(ctypes.addressof(held), held_object(p))
    p.defects[0].size = 4.0
    assert assign(held_object(q), ctypes.addressof(held)) == held_object(q)
    destroy(ctypes.addressof(held))
    # the base part only: flaws and edges copied, regions and fit untouched
    assert (len(q.defects), q.defects[0].size, len(q.gaps), len(q.edges.estimate_pts)) == (1, 3.0, 1, 1)
    assert (len(q.defect_regions), fit_values(q.fit_result)) == (0, (0.0,) * 4)
    assert assign(held_object(q), held_object(q)) == held_object(q) and q.defects[0].size == 3.0


# ---- fresh interpreters -----------------------------------------------------------------------

LIFETIMES = """
import gc, sys
sys.path.insert(0, %r)
import _pyzenv as z, pyzenv, _zntest
r = pyzenv.LineDualEdgeInspectResult()
r.defects_edge1.push_back(pyzenv.EdgeFlaw())
r.defects_edge1[0].size = 2.5
r.gap_regions.push_back(pyzenv.RotateRect2f(pyzenv.Point2f(1, 2), pyzenv.Size2f(3, 4), pyzenv.Radian(0)))
flaws, regions, fit = r.defects_edge1, r.gap_regions, r.fit_result_edge2
edges = z.DualEdgeInspectResultBase_edges_get(r)
z.delete_LineDualEdgeInspectResult(r)
z.delete_LineDualEdgeInspectResult(r)
del r
gc.collect()
junk = [pyzenv.ZnEdgeFlawVec(40) for _ in range(200)]
print(flaws[0].size, regions[0].size.h, fit.second.x, len(edges.estimate_pts))
c = pyzenv.CircleSingleEdgeInspectResult()
c.gaps.push_back(pyzenv.EdgeFlaw())
for _ in range(3):
    z.delete_SingleEdgeInspectResultBase(c)
print(_zntest.use_count(c), len(c.gaps))
z.SingleEdgeInspectResultBase_clear(c)
z.delete_CircleSingleEdgeInspectResult(c)
print(_zntest.use_count(c))
del c
gc.collect()
print("done")
"""


def test_views_after_deletion_and_base_deletes_in_a_fresh_interpreter():
    rc, out, err = run_python(LIFETIMES % TEST_EXT)
    assert rc == 0, err
    assert out.split("\n") == ["2.5 4.0 0.0 0", "1 1", "0", "done", ""]
