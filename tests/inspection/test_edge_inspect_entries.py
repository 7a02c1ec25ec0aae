"""The entries of the edge inspections SingleEdgeInspect and DualEdgeInspect:
counts and order, argument conversions and their texts (the self types as
the library's constness prints them), None in each place, enumerations
passed on unchecked, base models of any shape type, the result holder (None,
either kind), copies handed out by the getters, the caliper set copied in
and written back by kind, the cap on samples and the exported copy members."""
import ctypes
import glob
import os
import re

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import exported_copy_members, run_python

LIB = glob.glob(os.path.join(os.path.dirname(z.__file__), "libzenv.so*"))[0]
P, Radian, G = pyzenv.Point2f, pyzenv.Radian, "lumenfold::geometry::"
COMMON = ["set_profile_caliperset", "get_profile_caliperset", "set_find_direction", "get_find_direction"]
SETTINGS = ["set_contrast_threshold", "get_contrast_threshold", "set_filter_half_size", "get_filter_half_size",
            "set_edge_score_param", "get_edge_score_param", "enable_edge_fit", "get_edge_fit_enabled",
            "set_edge_base_model", "get_edge_base_model", "set_edge_fit_param", "get_edge_fit_param",
            "set_defect_params", "get_defect_params", "set_gap_params", "get_gap_params", "execute",
            "get_inspect_result", "swigregister", "swiginit"]
ORDER = {
    "SingleEdgeInspect": ["new", "delete"] + COMMON + ["set_edge_polarity", "get_edge_polarity"] + SETTINGS,
    "DualEdgeInspect": ["new", "delete"] + COMMON + ["set_edge_polarity", "get_edge1_polarity",
                                                     "get_edge2_polarity"] + SETTINGS,
}


def entries_of(cls):
    return [k for k, v in vars(z).items() if callable(v) and (k.startswith(cls + "_") or k in ("new_" + cls,
                                                                                                 "delete_" + cls))]


def text(entry, n, type_text):
    return re.escape("in method '%s', argument %d of type '%s'" % (entry, n, type_text))


def line_set():
    s = pyzenv.LineProfileCaliperSet()
    s.set_lineseg(pyzenv.Segment2f(P(10, 40), P(110, 40)))
    return s


def circle_set():
    s = pyzenv.CircleProfileCaliperSet()
    s.set_arc(pyzenv.Arc2f(P(180, 60), 30, Radian(0.0), Radian(3.0)))
    return s


def scene():
    """On a dark ground: light below y = 40.5 left of x = 120 (under the line
    set) and a light disc of radius 30 about (180, 60) (under the circle
    set)."""
    yy, xx = np.mgrid[0:120, 0:240].astype(float)
    light = ((yy > 40.5) & (xx < 120)) | (np.hypot(xx - 180, yy - 60) < 30)
    return pyzenv.from_numpy(np.where(light, 160, 60).astype(np.uint8))


def single(cset=None):
    return pyzenv.SingleEdgeInspect(cset or line_set())


def dual(cset=None):
    return pyzenv.DualEdgeInspect(cset or line_set())


def test_entry_counts_and_order():
    assert sum(len(entries_of(c)) for c in ORDER) == 57
    for cls, entries in ORDER.items():
        assert entries_of(cls) == ["%s_%s" % (e, cls) if e in ("new", "delete") else "%s_%s" % (cls, e)
                                   for e in entries], cls


def test_forms_constant():
    assert (z.kEdgeInspectSingleLine, z.kEdgeInspectSingleCircle) == (0, 1)


# ---- arguments ------------------------------------------------------------------------------------

SCORE = "zenv::SingleEdgeScoreParams const &"
ARGUMENTS = [
    ("new_SingleEdgeInspect", None, (None,), ValueError, 1, "zenv::ProfileCaliperSet const &"),
    ("new_SingleEdgeInspect", None, (pyzenv.SingleEdgeScoreParams(),), TypeError, 1,
     "zenv::ProfileCaliperSet const &"),
    ("new_DualEdgeInspect", None, (None,), ValueError, 1, "zenv::ProfileCaliperSet const &"),
    ("SingleEdgeInspect_set_profile_caliperset", single, (None,), ValueError, 2, "zenv::ProfileCaliperSet const &"),
    ("SingleEdgeInspect_get_profile_caliperset", single, (None,), ValueError, 2, "zenv::ProfileCaliperSet &"),
    ("SingleEdgeInspect_set_find_direction", single, (2**31,), OverflowError, 2, "zenv::FindDirectionType"),
    ("SingleEdgeInspect_set_find_direction", single, (1.0,), TypeError, 2, "zenv::FindDirectionType"),
    ("SingleEdgeInspect_set_edge_polarity", single, (2**31,), OverflowError, 2, "zenv::EdgePolarityType"),
    ("SingleEdgeInspect_set_contrast_threshold", single, ("5",), TypeError, 2, "double"),
    ("SingleEdgeInspect_set_filter_half_size", single, (2**31,), OverflowError, 2, "int"),
    ("SingleEdgeInspect_set_edge_score_param", single, (None,), ValueError, 2, SCORE),
    ("SingleEdgeInspect_set_edge_score_param", single, (pyzenv.DualEdgeScoreParams(),), TypeError, 2, SCORE),
    ("SingleEdgeInspect_enable_edge_fit", single, (1,), TypeError, 2, "bool"),
    ("SingleEdgeInspect_set_edge_base_model", single, (None,), ValueError, 2, G + "IGeometry const &"),
    ("SingleEdgeInspect_set_edge_base_model", single, (pyzenv.Matrix3f(),), TypeError, 2, G + "IGeometry const &"),
    ("SingleEdgeInspect_set_edge_base_model", single, (pyzenv.Point2fVec(),), TypeError, 2,
     G + "IGeometry const &"),
    ("SingleEdgeInspect_set_edge_base_model", single, (pyzenv.Mat(),), TypeError, 2, G + "IGeometry const &"),
    ("SingleEdgeInspect_get_edge_base_model", single, (None,), ValueError, 2, G + "IGeometry &"),
    ("SingleEdgeInspect_set_edge_fit_param", single, (None,), ValueError, 2, "zenv::EdgeFitParams const &"),
    ("SingleEdgeInspect_set_defect_params", single, (None,), ValueError, 2,
     "zenv::EdgePositionDefectParams const &"),
    ("SingleEdgeInspect_set_gap_params", single, (None,), ValueError, 2, "zenv::EdgeGapParams const &"),
    ("SingleEdgeInspect_set_gap_params", single, (pyzenv.EdgePositionDefectParams(),), TypeError, 2,
     "zenv::EdgeGapParams const &"),
    ("SingleEdgeInspect_execute", single, (None,), ValueError, 2, "zenv::Mat const &"),
    ("SingleEdgeInspect_get_inspect_result", single, (pyzenv.LineDualEdgeInspectResult(),), TypeError, 2,
     "std::shared_ptr< zenv::SingleEdgeInspectResultBase > &"),
    ("DualEdgeInspect_set_edge_polarity", dual, (0, 2**31), OverflowError, 3, "zenv::EdgePolarityType"),
    ("DualEdgeInspect_set_edge_score_param", dual, (pyzenv.SingleEdgeScoreParams(),), TypeError, 2,
     "zenv::DualEdgeScoreParams const &"),
    ("DualEdgeInspect_set_edge_base_model", dual, (pyzenv.Segment2f(), None), ValueError, 3,
     G + "IGeometry const &"),
    ("DualEdgeInspect_get_edge_base_model", dual, (None, pyzenv.Segment2f()), ValueError, 2, G + "IGeometry &"),
    ("DualEdgeInspect_set_gap_params", dual, (None,), ValueError, 2, "zenv::EdgeGapParams const &"),
    ("DualEdgeInspect_execute", dual, (None,), ValueError, 2, "zenv::Mat const &"),
    ("DualEdgeInspect_get_inspect_result", dual, (pyzenv.LineSingleEdgeInspectResult(),), TypeError, 2,
     "std::shared_ptr< zenv::DualEdgeInspectResultBase > &"),
]


@pytest.mark.parametrize("entry,own,args,error,n,type_text", ARGUMENTS,
                         ids=["%s-%d" % (a[0], i) for i, a in enumerate(ARGUMENTS)])
def test_argument_texts(entry, own, args, error, n, type_text):
    prefix = "invalid null reference " if error is ValueError else ""
    head = (own(),) if own else ()
    with pytest.raises(error, match="^" + re.escape(prefix) + text(entry, n, type_text) + "$"):
        getattr(z, entry)(*head, *args)


# Self as the library's constness prints it: const for the const members,
# plain for the others (get_edge_score_param and get_edge_base_model too).
SELF_CASES = [("get_profile_caliperset", "const ", (line_set(),)), ("set_profile_caliperset", "", (line_set(),)),
              ("get_find_direction", "const ", ()), ("get_contrast_threshold", "const ", ()),
              ("get_filter_half_size", "const ", ()), ("get_edge_score_param", "", ()),
              ("get_edge_fit_enabled", "const ", ()), ("get_edge_base_model", "", (pyzenv.Segment2f(),)),
              ("get_edge_fit_param", "const ", ()), ("get_defect_params", "const ", ()),
              ("get_gap_params", "const ", ()), ("execute", "", (scene(),)),
              ("get_inspect_result", "const ", (None,)), ("enable_edge_fit", "", (True,))]


@pytest.mark.parametrize("cls", ["SingleEdgeInspect", "DualEdgeInspect"])
@pytest.mark.parametrize("method,const,args", SELF_CASES, ids=[c[0] for c in SELF_CASES])
def test_self_texts(cls, method, const, args):
    entry = "%s_%s" % (cls, method)
    if method == "get_edge_base_model" and cls == "DualEdgeInspect":
        args = args * 2
    other = single() if cls == "DualEdgeInspect" else dual()
    for bad in (other, P(), 1, None):
        with pytest.raises(TypeError, match="^" + text(entry, 1, "zenv::%s %s*" % (cls, const)) + "$"):
            getattr(z, entry)(bad, *args)


@pytest.mark.parametrize("entry,count", [("DualEdgeInspect_set_edge_polarity", 3),
                                         ("DualEdgeInspect_set_edge_base_model", 3),
                                         ("DualEdgeInspect_get_edge_base_model", 3),
                                         ("SingleEdgeInspect_set_edge_base_model", 2),
                                         ("SingleEdgeInspect_get_inspect_result", 2)])
def test_fixed_argument_counts(entry, count):
    with pytest.raises(TypeError, match="^" + re.escape("%s expected %d arguments, got %d" % (entry, count, count - 1))):
        getattr(z, entry)(*([None] * (count - 1)))


def test_constructors_take_exactly_a_caliper_set():
    for cls in (pyzenv.SingleEdgeInspect, pyzenv.DualEdgeInspect):
        assert isinstance(cls(pyzenv.LineProfileCaliperSet()), cls)
        assert isinstance(cls(pyzenv.CircleProfileCaliperSet()), cls)
        for args in ((), (line_set(), line_set())):
            with pytest.raises(TypeError):
                cls(*args)


# ---- settings ---------------------------------------------------------------------------------------

def test_defaults():
    s, d = single(), dual()
    for i in (s, d):
        assert (i.get_find_direction(), i.get_contrast_threshold(), i.get_filter_half_size(),
                i.get_edge_fit_enabled()) == (pyzenv.kFindDirectionLeftToRight, 5.0, 4, True)
        f = i.get_edge_fit_param()
        assert (f.get_filter_outliers_enabled(), f.get_fit_distance_filter(), f.get_rescore_enabled(),
                f.get_refit_enabled()) == (False, 5, False, False)
        assert i.get_defect_params().get_defect_max_num() == 1000 and i.get_gap_params().get_gap_enabled()
    assert s.get_edge_polarity() == pyzenv.EdgePolarityType_kBoth
    assert (d.get_edge1_polarity(), d.get_edge2_polarity()) == (pyzenv.EdgePolarityType_kDarkToLight,
                                                                 pyzenv.EdgePolarityType_kLightToDark)
    assert s.get_edge_score_param().get_first_edge_enabled()
    assert d.get_edge_score_param().get_single_edge_score_param().get_score_threshold() == 20


def test_setters_return_what_the_library_says():
    s = single()
    assert s.set_edge_polarity(pyzenv.EdgePolarityType_kDarkToLight) is None
    assert s.enable_edge_fit(False) is None and s.get_edge_fit_enabled() is False
    assert s.set_find_direction(7) is False and s.get_find_direction() == 0
    assert s.set_find_direction(pyzenv.kFindDirectionCenterOutward) is True
    assert s.set_contrast_threshold(5) is True and s.get_contrast_threshold() == 5.0
    assert s.set_contrast_threshold(-1.0) is False and s.get_contrast_threshold() == 5.0
    assert s.set_filter_half_size(0) is False and s.set_filter_half_size(6) is True
    assert s.set_edge_polarity(7) is None and s.get_edge_polarity() == 7      # passed on unchecked
    assert s.execute(scene()) is False                                        # no such polarity
    d = dual()
    assert d.set_edge_polarity(1, 0) is None and (d.get_edge1_polarity(), d.get_edge2_polarity()) == (1, 0)
    # Parameters that are not valid are refused and nothing is stored.
    bad = pyzenv.EdgePositionDefectParams(5.0, 1.0)
    assert bad.is_valid() is False
    for i in (s, d):
        assert i.set_defect_params(bad) is False and i.get_defect_params().is_valid()
        assert i.set_gap_params(pyzenv.EdgeGapParams(True, 3.0, 1000.0, -1)) is False
        assert i.get_gap_params().get_gap_maxnum() == 1000
        assert i.set_defect_params(pyzenv.EdgePositionDefectParams(1.0, 9.0)) is True


def test_getters_hand_out_copies():
    s = single()
    p = s.get_edge_score_param()
    p.enable_strongest_edge(True)
    assert s.get_edge_score_param().get_strongest_edge_enabled() is False
    assert s.set_edge_score_param(p) is True and s.get_edge_score_param().get_strongest_edge_enabled() is True
    a, b = s.get_edge_fit_param(), s.get_edge_fit_param()
    assert int(a.this) != int(b.this) and a.get_fit_distance_filter() == b.get_fit_distance_filter()
    d = dual()
    q = d.get_edge_score_param()
    q.set_pair_size(3.0)
    assert d.get_edge_score_param().get_pair_size() == 10.0


BASE_MODELS = [pyzenv.Segment2f(P(0, 0), P(10, 1)), pyzenv.Line2f(1.0, 2.0, 3.0),
               pyzenv.Arc2f(P(1, 2), 3.0, Radian(0.5), Radian(1.5)), pyzenv.Circle2f(P(4, 5), 6.0)]


@pytest.mark.parametrize("model", BASE_MODELS, ids=lambda m: type(m).__name__)
def test_base_models_come_back_into_their_own_type_only(model):
    s = single()
    fresh = type(model)
    if fresh is pyzenv.Line2f:
        fresh = lambda: pyzenv.Line2f(0.0, 0.0, 0.0)  # noqa: E731
    assert s.get_edge_base_model(fresh()) is False                 # none set yet
    assert s.set_edge_base_model(model) is True
    out = fresh()
    assert s.get_edge_base_model(out) is True
    if type(model) is pyzenv.Segment2f:
        assert (out.second.x, out.second.y) == (10.0, 1.0)
    elif type(model) is pyzenv.Line2f:
        assert (out.a, out.b, out.c) == (1.0, 2.0, 3.0)
    elif type(model) is pyzenv.Circle2f:
        assert (out.center.x, out.radius) == (4.0, 6.0)
    if type(model) is pyzenv.Arc2f:
        other = pyzenv.Segment2f(P(0, 0), P(7, 0))
        assert s.get_edge_base_model(other) is False and other.second.x == 7.0
    else:
        other = pyzenv.Arc2f(P(0, 0), 7.0, Radian(0.0), Radian(1.0))
        assert s.get_edge_base_model(other) is False and other.radius == 7.0


def test_base_models_refused():
    s = single()
    for shape in (pyzenv.Point2f(1, 2), pyzenv.Segment2f(), pyzenv.Circle2f(P(1, 1), 0.0),
                  pyzenv.RotateRect2f(), pyzenv.Segment2f(P(0, 0), P(float("inf"), 0))):
        assert s.set_edge_base_model(shape) is False
    d = dual()
    seg, arc = BASE_MODELS[0], BASE_MODELS[2]
    assert d.set_edge_base_model(seg, arc) is True                 # two shapes of different types
    out1, out2 = pyzenv.Segment2f(), pyzenv.Arc2f()
    assert d.get_edge_base_model(out1, out2) is True and out2.radius == 3.0
    # The second refused: nothing stored; the second of another type:
    # nothing written.
    assert d.set_edge_base_model(seg, P(1, 1)) is False
    keep = pyzenv.Segment2f()
    assert d.get_edge_base_model(keep, pyzenv.Segment2f()) is False and keep.second.x == 0.0


# ---- running and results ----------------------------------------------------------------------------

def test_results_by_kind():
    img = scene()
    for cset, mine, other in ((line_set(), pyzenv.LineSingleEdgeInspectResult, pyzenv.CircleSingleEdgeInspectResult),
                              (circle_set(), pyzenv.CircleSingleEdgeInspectResult,
                               pyzenv.LineSingleEdgeInspectResult)):
        s = single(cset)
        res = mine()
        assert s.get_inspect_result(res) is False and len(res.edges.caplier_results) == 0   # before a run
        assert s.get_inspect_result(None) is False
        assert s.execute(img) is True
        assert s.get_inspect_result(None) is True
        wrong = other()
        assert s.get_inspect_result(wrong) is False
        assert len(wrong.edges.caplier_results) == 0 and len(wrong.gaps) == 0
        assert s.get_inspect_result(res) is True and len(res.edges.caplier_results) > 0
        # A run that fails forgets the last result.
        assert s.execute(pyzenv.Mat()) is False and s.get_inspect_result(mine()) is False


def test_dual_results_by_kind():
    img = scene()
    d = dual(line_set())
    d.set_edge_polarity(pyzenv.EdgePolarityType_kDarkToLight, pyzenv.EdgePolarityType_kDarkToLight)
    assert d.execute(img) is False                  # no pair on a single step
    d.set_edge_polarity(pyzenv.EdgePolarityType_kBoth, pyzenv.EdgePolarityType_kBoth)
    assert d.execute(img) is False
    c = dual(circle_set())
    c.set_find_direction(pyzenv.kFindDirectionRightToLeft)
    assert c.get_inspect_result(pyzenv.CircleDualEdgeInspectResult()) is False
    assert c.get_inspect_result(None) is False


def test_caliper_sets_are_copied_and_written_back_by_kind():
    cset = line_set()
    s = single(cset)
    cset.set_caliper_height(5)
    del cset
    assert s.execute(scene()) is True               # the inspector's own copy
    back = pyzenv.LineProfileCaliperSet()
    assert s.get_profile_caliperset(back) is True and back.get_caliper_height() == 20
    assert back.get_lineseg().second.x == 110.0
    circle = pyzenv.CircleProfileCaliperSet()
    assert s.get_profile_caliperset(circle) is False and circle.get_arc().radius == 0.0
    assert s.set_profile_caliperset(circle_set()) is True and s.get_profile_caliperset(circle) is True
    assert circle.get_arc().radius == 30.0


def test_caliper_counts_are_capped():
    """A set of more than 2^26 samples raises before anything is made."""
    huge = pyzenv.LineProfileCaliperSet()
    huge.set_lineseg(pyzenv.Segment2f(P(0, 0), P(1.0e9, 0)))
    huge.set_caliper_width(1)
    huge.set_caliper_space(0)
    for i in (single(huge), dual(huge)):
        with pytest.raises(ValueError, match="caliper set"):
            i.execute(scene())
    # A run that raises leaves no result of an earlier run behind.
    s = single()
    assert s.execute(scene()) is True
    s.set_profile_caliperset(huge)
    with pytest.raises(ValueError, match="caliper set"):
        s.execute(scene())
    assert s.get_inspect_result(pyzenv.LineSingleEdgeInspectResult()) is False
    big = pyzenv.EdgePositionDefectParams()
    assert big.set_defect_max_num(2**31 - 1) is True
    s = single()
    assert s.set_defect_params(big) is True and s.execute(scene()) is True


# ---- exported copy members --------------------------------------------------------------------------

@pytest.mark.parametrize("cls", ["SingleEdgeInspect", "DualEdgeInspect"])
def test_exported_copies_share_the_implementation(cls):
    lib, copy, assign, destroy = exported_copy_members(z.__file__, "_ZN4zenv%d%s" % (len(cls), cls), LIB)
    make = getattr(pyzenv, cls)
    p, q = make(line_set()), make(line_set())
    held = (ctypes.c_double * 4)()
    copy(ctypes.addressof(held), int(p.this))
    assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
    destroy(ctypes.addressof(held))
    assert p.set_filter_half_size(9) is True
    assert q.get_filter_half_size() == 9
    del p
    assert q.get_filter_half_size() == 9


# ---- views across a refill ----------------------------------------------------------------------------

VIEWS = r'''
import numpy as np
import pyzenv
P = pyzenv.Point2f
yy, xx = np.mgrid[0:120, 0:240].astype(float)
light = (yy > np.where((xx >= 55) & (xx < 70), 44.0, 40.5)) & (xx < 120)
img = pyzenv.from_numpy(np.where(light, 160, 60).astype(np.uint8))
s = pyzenv.LineProfileCaliperSet()
s.set_lineseg(pyzenv.Segment2f(P(10, 40), P(110, 40)))
insp = pyzenv.SingleEdgeInspect(s)
insp.set_defect_params(pyzenv.EdgePositionDefectParams(1.0, 1000.0, True, 0.0, 1000.0, True, 0.0, 1.0e6))
res = pyzenv.LineSingleEdgeInspectResult()
print(insp.execute(img), insp.get_inspect_result(res), len(res.defects))
flaw, region, points = res.defects[0], res.defect_regions[0], res.edges.estimate_pts[3]
before = (flaw.size, flaw.start_calip_index, region.size.w, len(points))
insp.set_defect_params(pyzenv.EdgePositionDefectParams(100.0, 1000.0))
print(insp.execute(img), insp.get_inspect_result(res), len(res.defects))
print((flaw.size, flaw.start_calip_index, region.size.w, len(points)) == before)
del insp
print(res.fit_result.first.y > 40)
'''


def test_views_held_across_a_refill_in_a_fresh_interpreter():
    """Views into a result's lists, held while get_inspect_result refills it,
    keep what they showed; the result outlives its inspector."""
    rc, out, err = run_python(VIEWS)
    assert rc == 0, err
    assert out.split("\n") == ["True True 1", "True True 0", "True", "True", ""]
