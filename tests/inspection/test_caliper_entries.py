"""The entries of the calipers, their records and the measure pairs: counts
and order, argument conversions and their texts, enumerations passed on
unchecked, the scoring functions' targets, the records' members and views,
and the exported copy members."""
import ctypes
import glob
import os
import re
import sys

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, exported_copy_members
from tests.imgproc.ops_helpers import pointers

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

CLASSES = {
    "CaliperSingleEdgeResult": 18, "CaliperSingleEdge": 48, "CaliperDualEdgeResult": 24, "CaliperDualEdge": 61,
    "AnnularCaliper": 22, "CaliperMeasurePairsResults": 20, "CaliperMeasurePairs": 16,
}
SINGLE_SCORES = ["contrast", "center_distance", "center_offset", "polarity", "light_polarity", "dark_polarity"]
DUAL_SCORES = ["contrast", "center_distance", "center_offset", "center_distance_norm", "center_offset_norm",
               "width_norm", "width_diff_norm", "width_diff_norm_abs", "straddle", "average_gray"]
LIB = glob.glob(os.path.join(os.path.dirname(z.__file__), "libzenv.so*"))[0]


def entries_of(cls):
    longer = [c for c in CLASSES if c != cls and c.startswith(cls)]
    return [k for k, v in vars(z).items() if callable(v) and (
            (k.startswith(cls + "_") and not any(k.startswith(c + "_") for c in longer))
            or k in ("new_" + cls, "delete_" + cls))]


def rect(cx=20.0, cy=10.0, w=30.0, h=8.0, angle=0.0):
    return pyzenv.RotateRect2f(pyzenv.Point2f(cx, cy), pyzenv.Size2f(w, h), pyzenv.Radian(angle))


def text(entry, n, type_text):
    return re.escape("in method '%s', argument %d of type '%s'" % (entry, n, type_text))


def test_entry_counts():
    counts = {c: len(entries_of(c)) for c in CLASSES}
    assert counts == CLASSES
    assert sum(counts.values()) == 209


def test_single_edge_entries_in_declaration_order():
    scoring = [f % s for s in SINGLE_SCORES for f in ("enable_function_%s", "is_function_%s_enabled",
                                                      "set_function_%s", "get_function_%s")]
    members = (["set_edge_polarity", "get_edge_polarity", "set_sensitivity_threshold", "get_sensitivity_threshold",
                "set_contrast_threshold", "get_contrast_threshold", "set_filter_half_size", "get_filter_half_size",
                "set_max_result_num", "get_max_result_num", "set_edge_order", "get_edge_order"] + scoring +
               ["set_mask_region", "get_mask_region", "execute", "get_result_num", "get_caliper_result",
                "get_project_image", "get_contrast_image", "clear_result"])
    names = entries_of("CaliperSingleEdge")
    assert names[:2] == ["new_CaliperSingleEdge", "delete_CaliperSingleEdge"]
    assert names[-2:] == ["CaliperSingleEdge_swigregister", "CaliperSingleEdge_swiginit"]
    assert names[2:-2] == ["CaliperSingleEdge_" + m for m in members]


def test_dual_edge_scoring_entries():
    names = [n for n in entries_of("CaliperDualEdge") if "function" in n]
    expected = []
    for s in DUAL_SCORES:
        expected += ["enable_function_%s" % s, "is_function_%s_enabled" % s]
        if s != "straddle":
            expected += ["set_function_%s" % s, "get_function_%s" % s]
    assert names == ["CaliperDualEdge_" + e for e in expected]


def test_constants():
    assert [z.EdgeOrderType_kBestScore, z.EdgeOrderType_kFirstEdge, z.EdgeOrderType_kLastEdge] == [0, 1, 2]
    assert [z.CaliperMeasurePairs_SelectType_kAll, z.CaliperMeasurePairs_SelectType_kFirstOnly,
            z.CaliperMeasurePairs_SelectType_kLastOnly] == [0, 1, 2]
    keys = list(vars(z))
    order = ["EdgePolarityType_kBoth", "EdgeOrderType_kBestScore", "EdgeOrderType_kLastEdge",
             "kFindDirectionLeftToRight", "kCaliperEdgeSortByScore", "CaliperMeasurePairs_SelectType_kAll",
             "CaliperMeasurePairs_SelectType_kLastOnly"]
    assert sorted(order, key=keys.index) == order


# ---- argument conversions -------------------------------------------------------------------------

S, D, A, M = "CaliperSingleEdge", "CaliperDualEdge", "AnnularCaliper", "CaliperMeasurePairs"
SELF = {S: pyzenv.CaliperSingleEdge, D: pyzenv.CaliperDualEdge, A: pyzenv.AnnularCaliper,
        M: pyzenv.CaliperMeasurePairs}


def call(cls, method, *args):
    return getattr(z, "%s_%s" % (cls, method))(SELF[cls](), *args)


IMG = pyzenv.Mat(5, 5, z.ZN_8UC1)
R = rect()
ARC = pyzenv.Arc2f(pyzenv.Point2f(5, 5), 3.0, pyzenv.Radian(0.0), pyzenv.Radian(1.0))

# (class, method, arguments after self, exception, argument number, type text)
ARGUMENT_CASES = [
    (S, "set_edge_polarity", (1.0,), TypeError, 2, "zenv::EdgePolarityType"),
    (S, "set_edge_polarity", (2**31,), OverflowError, 2, "zenv::EdgePolarityType"),
    (S, "set_edge_order", ("1",), TypeError, 2, "zenv::EdgeOrderType"),
    (S, "set_edge_order", (-2**31 - 1,), OverflowError, 2, "zenv::EdgeOrderType"),
    (S, "set_filter_half_size", (2**31,), OverflowError, 2, "int"),
    (S, "set_max_result_num", (3.0,), TypeError, 2, "int"),
    (S, "set_sensitivity_threshold", (10**400,), TypeError, 2, "double"),
    (S, "set_contrast_threshold", ("1",), TypeError, 2, "double"),
    (S, "execute", (None, R), ValueError, 2, "zenv::Mat const &"),
    (S, "execute", (R, R), TypeError, 2, "zenv::Mat const &"),
    (S, "execute", (IMG, None), ValueError, 3, "lumenfold::geometry::RotateRect2f const &"),
    (S, "execute", (IMG, pyzenv.Rect2f()), TypeError, 3, "lumenfold::geometry::RotateRect2f const &"),
    (S, "get_caliper_result", (-1, pyzenv.CaliperSingleEdgeResult()), OverflowError, 2, "unsigned int"),
    (S, "get_caliper_result", (2**32, pyzenv.CaliperSingleEdgeResult()), OverflowError, 2, "unsigned int"),
    (S, "get_caliper_result", (0.0, pyzenv.CaliperSingleEdgeResult()), TypeError, 2, "unsigned int"),
    (S, "get_caliper_result", (0, None), ValueError, 3, "zenv::CaliperSingleEdgeResult &"),
    (S, "get_caliper_result", (0, pyzenv.CaliperDualEdgeResult()), TypeError, 3, "zenv::CaliperSingleEdgeResult &"),
    (S, "set_mask_region", (pyzenv.Polygon2f(),), TypeError, 2, "lumenfold::geometry::MultiPolygon2f const &"),
    (S, "set_mask_region", (None,), ValueError, 2, "lumenfold::geometry::MultiPolygon2f const &"),
    (S, "enable_function_light_polarity", (1,), TypeError, 2, "bool"),
    (S, "set_function_dark_polarity", (1, 2, "3", 4, 5), TypeError, 4, "double"),
    (S, "set_function_light_polarity", (1, 2, 3, 4, None), TypeError, 6, "double"),
    (S, "get_function_center_offset", (0.0, None, None, None, None), TypeError, 2, "double &"),
    (D, "set_edge_polarity", (1.0, 0), TypeError, 2, "zenv::EdgePolarityType"),
    (D, "set_edge_polarity", (0, 2**31), OverflowError, 3, "zenv::EdgePolarityType"),
    (D, "set_edge_pair_width", (10**400,), TypeError, 2, "double"),
    (D, "set_filter_half_size", (2**31,), OverflowError, 2, "int"),
    (D, "set_max_result_num", (None,), TypeError, 2, "int"),
    (D, "execute", (None, R), ValueError, 2, "zenv::Mat const &"),
    (D, "execute", (IMG, None), ValueError, 3, "lumenfold::geometry::RotateRect2f const &"),
    (D, "get_caliper_result", (-1, pyzenv.CaliperDualEdgeResult()), OverflowError, 2, "unsigned int"),
    (D, "get_caliper_result", (0, None), ValueError, 3, "zenv::CaliperDualEdgeResult &"),
    (D, "get_caliper_result", (0, pyzenv.CaliperSingleEdgeResult()), TypeError, 3, "zenv::CaliperDualEdgeResult &"),
    (D, "set_mask_region", (pyzenv.Polygon2f(),), TypeError, 2, "lumenfold::geometry::MultiPolygon2f const &"),
    (D, "enable_function_straddle", (1,), TypeError, 2, "bool"),
    (D, "set_function_width_diff_norm", (1, 2, 3, 4, 5, 6, 7, 8, 9, "x"), TypeError, 11, "double"),
    (D, "get_function_average_gray", (0.0, None, None, None, None), TypeError, 2, "double &"),
    (A, "enable_angle_normalization", (1,), TypeError, 2, "bool"),
    (A, "set_edge_sort_type", (1.5,), TypeError, 2, "zenv::CaliperEdgeSortType"),
    (A, "set_edge_polarity", (2**31,), OverflowError, 2, "zenv::EdgePolarityType"),
    (A, "execute", (None, ARC, 1.0), ValueError, 2, "zenv::Mat const &"),
    (A, "execute", (IMG, None, 1.0), ValueError, 3, "lumenfold::geometry::Arc2f const &"),
    (A, "execute", (IMG, R, 1.0), TypeError, 3, "lumenfold::geometry::Arc2f const &"),
    (A, "execute", (IMG, ARC, 1e39), OverflowError, 4, "float"),
    (A, "execute", (IMG, ARC, "1"), TypeError, 4, "float"),
    (A, "get_caliper_result", (-1, pyzenv.CaliperSingleEdgeResult()), OverflowError, 2, "unsigned int"),
    (A, "get_caliper_result", (0, None), ValueError, 3, "zenv::CaliperSingleEdgeResult &"),
    (M, "set_select_type", (2**31,), OverflowError, 2, "zenv::CaliperMeasurePairs::SelectType"),
    (M, "set_select_type", (1.0,), TypeError, 2, "zenv::CaliperMeasurePairs::SelectType"),
    (M, "set_contrast_threshold", (10**400,), TypeError, 2, "double"),
    (M, "set_filter_half_size", (2**31,), OverflowError, 2, "int"),
    (M, "set_edge_polarity", (0, 1.0), TypeError, 3, "zenv::EdgePolarityType"),
    (M, "execute", (IMG, R, None), ValueError, 4, "zenv::CaliperMeasurePairsResults &"),
    (M, "execute", (IMG, R, pyzenv.CaliperDualEdgeResult()), TypeError, 4, "zenv::CaliperMeasurePairsResults &"),
    (M, "execute", (None, R, None), ValueError, 2, "zenv::Mat const &"),
    (M, "set_mask_region", (None,), ValueError, 2, "lumenfold::geometry::MultiPolygon2f const &"),
]


@pytest.mark.parametrize("cls,method,args,error,n,type_text", ARGUMENT_CASES,
                         ids=["%s_%s-%d" % (c[0], c[1], i) for i, c in enumerate(ARGUMENT_CASES)])
def test_argument_texts(cls, method, args, error, n, type_text):
    entry = "%s_%s" % (cls, method)
    prefix = "invalid null reference " if error is ValueError else ""
    with pytest.raises(error, match="^" + re.escape(prefix) + text(entry, n, type_text) + "$"):
        call(cls, method, *args)


FIVE = tuple(pointers(pyzenv.ZnVec1d, 1)[1][0] for _ in range(5))
SELF_CASES = [(S, "execute", "", (IMG, R)), (S, "get_result_num", "const ", ()),
              (S, "get_function_contrast", "const ", FIVE),
              (S, "is_function_dark_polarity_enabled", "", ()),
              (S, "get_caliper_result", "const ", (0, pyzenv.CaliperSingleEdgeResult())),
              (S, "set_mask_region", "", (pyzenv.MultiPolygon2f(),)),
              (D, "execute", "", (IMG, R)), (D, "get_result_num", "const ", ()),
              (D, "is_function_straddle_enabled", "", ()), (D, "get_function_contrast", "const ", FIVE),
              (D, "get_project_image", "const ", ()), (A, "is_angle_normalization", "", ()),
              (A, "get_edge_sort_type", "", ()), (A, "get_caliper_results", "const ", ()),
              (A, "get_result_num", "const ", ()), (A, "set_max_result_num", "", (1,)),
              (M, "get_select_type", "const ", ()), (M, "execute", "", (IMG, R, pyzenv.CaliperMeasurePairsResults())),
              (M, "get_mask_region", "const ", ()), (M, "set_contrast_threshold", "", (1.0,))]


@pytest.mark.parametrize("cls,method,const,args", SELF_CASES)
def test_self_texts(cls, method, const, args):
    entry = "%s_%s" % (cls, method)
    for bad in (pyzenv.Point2f(), 1):
        with pytest.raises(TypeError, match="^" + text(entry, 1, "zenv::%s %s*" % (cls, const)) + "$"):
            getattr(z, entry)(bad, *args)
    with pytest.raises(TypeError, match="^" + text(entry, 1, "zenv::%s %s*" % (cls, const)) + "$"):
        getattr(z, entry)(None, *args)


# entry, the fixed count with self
COUNTS = [("CaliperSingleEdge_execute", 3), ("CaliperSingleEdge_get_caliper_result", 3),
          ("CaliperSingleEdge_set_max_result_num", 2), ("CaliperSingleEdge_set_function_center_distance", 6),
          ("CaliperSingleEdge_get_function_contrast", 6), ("CaliperDualEdge_set_edge_polarity", 3),
          ("CaliperDualEdge_set_function_width_diff_norm", 11), ("CaliperDualEdge_get_function_width_diff_norm", 11),
          ("CaliperDualEdge_enable_function_straddle", 2), ("AnnularCaliper_execute", 4),
          ("CaliperMeasurePairs_execute", 4), ("CaliperSingleEdgeResult_score_set", 2),
          ("CaliperMeasurePairsResults_edge1_pts_set", 2)]


@pytest.mark.parametrize("entry,count", COUNTS)
def test_fixed_argument_counts(entry, count):
    with pytest.raises(TypeError, match=re.escape("%s expected %d arguments, got %d" % (entry, count, count - 1))):
        getattr(z, entry)(*([None] * (count - 1)))


@pytest.mark.parametrize("entry", ["new_CaliperSingleEdge", "new_CaliperDualEdgeResult", "new_AnnularCaliper",
                                   "new_CaliperMeasurePairsResults"])
def test_constructors_take_no_arguments(entry):
    with pytest.raises(TypeError):
        getattr(z, entry)(1)


def test_enumerations_pass_unchecked():
    c = pyzenv.CaliperSingleEdge()
    assert c.set_edge_polarity(7) is None and c.get_edge_polarity() == 7
    assert c.set_edge_order(True) is None and c.get_edge_order() == 1 and type(c.get_edge_order()) is int
    d = pyzenv.CaliperDualEdge()
    d.set_edge_polarity(7, 0)
    assert (d.get_edge1_polarity(), d.get_edge2_polarity()) == (7, 0)
    d.set_edge_polarity(True, False)
    assert (d.get_edge1_polarity(), d.get_edge2_polarity()) == (1, 0)
    a = pyzenv.AnnularCaliper()
    a.set_edge_sort_type(5)
    assert a.get_edge_sort_type() == 5
    m = pyzenv.CaliperMeasurePairs()
    m.set_select_type(7)
    m.set_edge_polarity(0, 1)
    assert (m.get_select_type(), m.get_edge1_polarity(), m.get_edge2_polarity()) == (7, 0, 1)


def test_numbers_are_converted():
    c = pyzenv.CaliperSingleEdge()
    assert c.set_contrast_threshold(12) is True and c.get_contrast_threshold() == 12.0
    d = pyzenv.CaliperDualEdge()
    assert d.set_edge_pair_width(12) is True and type(d.get_edge_pair_width()) is float
    a = pyzenv.AnnularCaliper()
    assert a.execute(IMG, ARC, float("inf")) is False     # passed on, refused by the library
    with pytest.raises(OverflowError):
        a.execute(IMG, ARC, -1e39)


# ---- the scoring functions' parameters ----------------------------------------------------------

@pytest.mark.parametrize("cls,name,n", [(S, s, 5) for s in SINGLE_SCORES] +
                         [(D, s, 10 if s == "width_diff_norm" else 5) for s in DUAL_SCORES if s != "straddle"])
def test_scoring_parameters_round_trip(cls, name, n):
    c = SELF[cls]()
    values = [0.1 * k for k in range(n)]
    for k in range(0, n, 5):
        values[k], values[k + 1], values[k + 2], values[k + 3], values[k + 4] = -2.0 - k, 0.25, 3.0 + k, 0.75, 2
    assert getattr(c, "set_function_" + name)(*values) is True
    vec, targets = pointers(pyzenv.ZnVec4d, 4)
    rest = [pointers(pyzenv.ZnVec4d, 4) for _ in range(2)]
    all_targets = targets + rest[0][1] + rest[1][1]
    assert getattr(c, "get_function_" + name)(*all_targets[:n]) is None
    got = [vec[k] for k in range(4)] + [rest[0][0][k] for k in range(4)] + [rest[1][0][k] for k in range(4)]
    assert got[:n] == [float(v) for v in values]
    for enabled in (True, False):
        getattr(c, "enable_function_" + name)(enabled)
        assert getattr(c, "is_function_%s_enabled" % name)() is enabled


@pytest.mark.parametrize("values", [(1, 0, 1, 1, 1), (2, 0, 1, 1, 1), (0, -0.1, 1, 1, 1), (0, 0, 1, 1.5, 1),
                                    (0, 0, 1, 1, -1), (0, float("nan"), 1, 1, 1), (0, 0, float("inf"), 1, 1)])
def test_scoring_parameters_refused(values):
    c = pyzenv.CaliperSingleEdge()
    before = pointers(pyzenv.ZnVec4d, 4), pointers(pyzenv.ZnVec1d, 1)
    c.get_function_contrast(*before[0][1], before[1][1][0])
    assert c.set_function_contrast(*values) is False
    after = pointers(pyzenv.ZnVec4d, 4), pointers(pyzenv.ZnVec1d, 1)
    c.get_function_contrast(*after[0][1], after[1][1][0])
    assert [after[0][0][k] for k in range(4)] == [before[0][0][k] for k in range(4)]
    assert after[1][0][0] == before[1][0][0]


def test_a_null_target_writes_nothing():
    c = pyzenv.CaliperSingleEdge()
    v, (p1, p2, p3, p4) = pointers(pyzenv.ZnVec4d, 4)
    with pytest.raises(ValueError, match="invalid null reference " + text(
            "CaliperSingleEdge_get_function_polarity", 4, "double &")):
        c.get_function_polarity(p1, p2, None, p3, p4)
    assert [v[k] for k in range(4)] == [0.0] * 4
    d = pyzenv.CaliperDualEdge()
    targets = [pointers(pyzenv.ZnVec1d, 1)[1][0] for _ in range(10)]
    targets[9] = None
    with pytest.raises(ValueError, match="invalid null reference " + text(
            "CaliperDualEdge_get_function_width_diff_norm", 11, "double &")):
        d.get_function_width_diff_norm(*targets)


def test_a_target_given_twice_holds_the_last_value():
    c = pyzenv.CaliperSingleEdge()
    assert c.set_function_center_offset(-5, 0.5, 5, 1, 2)
    v, (p,) = pointers(pyzenv.ZnVec1d, 1)
    c.get_function_center_offset(p, p, p, p, p)
    assert v[0] == 2.0


def test_float_targets_are_refused():
    c = pyzenv.CaliperSingleEdge()
    f = pyzenv.ZnVec2f()
    with pytest.raises(TypeError):
        c.get_function_contrast(f(0), f(1), f(0), f(1), f(0))


# ---- records ----------------------------------------------------------------------------------

DOUBLES = {"CaliperSingleEdgeResult": ["score", "offset", "contrast", "sensitivity"],
           "CaliperDualEdgeResult": ["score", "center_offset", "two_edge_width", "edge1_point_offset",
                                     "edge1_point_contrast", "edge2_point_offset", "edge2_point_contrast"]}
POINTS = {"CaliperSingleEdgeResult": ["edge_point"],
          "CaliperDualEdgeResult": ["center_point", "edge1_point", "edge2_point"]}


@pytest.mark.parametrize("cls", list(DOUBLES))
def test_record_defaults_and_number_members(cls):
    r = getattr(pyzenv, cls)()
    for name in DOUBLES[cls]:
        assert getattr(z, "%s_%s_get" % (cls, name))(r) == 0.0
        assert getattr(z, "%s_%s_set" % (cls, name))(r, 3) is None
        got = getattr(z, "%s_%s_get" % (cls, name))(r)
        assert got == 3.0 and type(got) is float
        with pytest.raises(TypeError, match=text("%s_%s_set" % (cls, name), 2, "double")):
            getattr(z, "%s_%s_set" % (cls, name))(r, 10**400)
        with pytest.raises(TypeError, match=text("%s_%s_set" % (cls, name), 2, "double")):
            getattr(z, "%s_%s_set" % (cls, name))(r, "1")
    for name in POINTS[cls]:
        p = getattr(r, name)
        assert (p.x, p.y) == (0.0, 0.0)
        with pytest.raises(TypeError, match=text("%s_%s_set" % (cls, name), 2, "lumenfold::geometry::Point2f *")):
            getattr(z, "%s_%s_set" % (cls, name))(r, pyzenv.ZnPoint2f(1, 2))


@pytest.mark.parametrize("cls,name", [(c, n) for c in POINTS for n in POINTS[c]])
def test_point_members_are_views_and_setters_copy(cls, name):
    r = getattr(pyzenv, cls)()
    view = getattr(z, "%s_%s_get" % (cls, name))(r)
    view.x = 5.0
    assert getattr(r, name).x == 5.0
    p = pyzenv.Point2f(1.5, 2.5)
    getattr(z, "%s_%s_set" % (cls, name))(r, p)
    p.x = 9.0
    assert (getattr(r, name).x, getattr(r, name).y) == (1.5, 2.5)
    assert (view.x, view.y) == (1.5, 2.5)          # the view taken before the set shows it
    with pytest.raises(ValueError, match="invalid null reference"):
        getattr(z, "%s_%s_set" % (cls, name))(r, None)


def test_single_record_angle_and_polarity():
    r = pyzenv.CaliperSingleEdgeResult()
    assert r.angle.radian == 0.0 and r.polarity == 0
    a = z.CaliperSingleEdgeResult_angle_get(r)
    a.radian = 0.25
    assert r.angle.radian == 0.25
    with pytest.raises(TypeError, match=text("CaliperSingleEdgeResult_angle_set", 2, "lumenfold::geometry::Radian *")):
        z.CaliperSingleEdgeResult_angle_set(r, 0.5)
    z.CaliperSingleEdgeResult_polarity_set(r, 7)
    assert z.CaliperSingleEdgeResult_polarity_get(r) == 7
    z.CaliperSingleEdgeResult_polarity_set(r, True)
    assert r.polarity == 1
    with pytest.raises(OverflowError, match=text("CaliperSingleEdgeResult_polarity_set", 2, "zenv::EdgePolarityType")):
        z.CaliperSingleEdgeResult_polarity_set(r, 2**31)
    with pytest.raises(TypeError, match=text("CaliperSingleEdgeResult_polarity_set", 2, "zenv::EdgePolarityType")):
        z.CaliperSingleEdgeResult_polarity_set(r, 1.0)
    assert r.polarity == 1


@pytest.mark.parametrize("cls", ["CaliperSingleEdgeResult", "CaliperDualEdgeResult"])
def test_record_none_as_self(cls):
    assert getattr(z, "%s_score_set" % cls)(None, 1.0) is None
    assert getattr(z, "delete_" + cls)(None) is None
    with pytest.raises(TypeError, match=text("%s_score_get" % cls, 1, "zenv::%s *" % cls)):
        getattr(z, "%s_score_get" % cls)(None)


def members(r):
    """The values of a record's members."""
    cls = type(r).__name__
    out = [getattr(r, n) for n in DOUBLES[cls]] + [(getattr(r, n).x, getattr(r, n).y) for n in POINTS[cls]]
    if cls == "CaliperSingleEdgeResult":
        out += [r.angle.radian, r.polarity]
    return out


def filled(cls, base):
    r = getattr(pyzenv, cls)()
    for k, n in enumerate(DOUBLES[cls]):
        setattr(r, n, base + k)
    for k, n in enumerate(POINTS[cls]):
        setattr(r, n, pyzenv.Point2f(base + 10 + k, base + 20 + k))
    if cls == "CaliperSingleEdgeResult":
        r.angle = pyzenv.Radian(base / 8)
        r.polarity = 2
    return r


@pytest.mark.parametrize("cls", ["CaliperSingleEdgeResult", "CaliperDualEdgeResult"])
def test_exported_record_copy_members(cls):
    mangled = "_ZN4zenv%d%s" % (len(cls), cls)
    lib = ctypes.CDLL(z.__file__)
    copy, assign = getattr(lib, mangled + "C1ERKS0_"), getattr(lib, mangled + "aSERKS0_")
    move, move_assign = getattr(lib, mangled + "C1EOS0_"), getattr(lib, mangled + "aSEOS0_")
    for f in (copy, assign, move, move_assign):
        f.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    assign.restype = move_assign.restype = ctypes.c_void_p
    src = filled(cls, 3.0)
    fresh = getattr(pyzenv, cls)()
    for construct in (copy, move):
        target = getattr(pyzenv, cls)()
        # a constructor builds over the object a fresh record holds (plain
        # records: nothing to release first)
        construct(int(target.this), int(src.this))
        assert members(target) == members(src)
    for op in (assign, move_assign):
        target = filled(cls, 50.0)
        assert op(int(target.this), int(src.this)) == int(target.this)
        assert members(target) == members(src)
    assert members(src) == members(filled(cls, 3.0))          # a move leaves its source as it was
    assert members(fresh) == members(getattr(pyzenv, cls)())


def test_exported_caliper_copy_members_share_settings():
    for cls, size in (("CaliperSingleEdge", 64), ("CaliperDualEdge", 48), ("CaliperMeasurePairs", 16)):
        _, copy, assign, destroy = exported_copy_members(z.__file__, "_ZN4zenv%d%s" % (len(cls), cls), LIB)
        p, q = getattr(pyzenv, cls)(), getattr(pyzenv, cls)()
        held = (ctypes.c_double * size)()
        copy(ctypes.addressof(held), int(p.this))
        assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
        destroy(ctypes.addressof(held))
        assert p.set_filter_half_size(7)
        assert q.get_filter_half_size() == 7
        del p
        assert q.get_filter_half_size() == 7


def test_exported_annular_copy_members():
    _, copy, assign, destroy = exported_copy_members(z.__file__, "_ZN4zenv14AnnularCaliper", LIB)
    p, q = pyzenv.AnnularCaliper(), pyzenv.AnnularCaliper()
    p.enable_angle_normalization(False)
    held = (ctypes.c_double * 64)()
    copy(ctypes.addressof(held), int(p.this))
    assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
    destroy(ctypes.addressof(held))
    assert q.is_angle_normalization() is False             # copied
    assert p.set_max_result_num(4) and q.get_max_result_num() == 4   # the held caliper's settings are shared


# ---- the measure-pairs record -----------------------------------------------------------------

DOUBLE_VECTOR = "std::vector< double,std::allocator< double > > *"


def test_measure_pairs_record_members():
    r = pyzenv.CaliperMeasurePairsResults()
    for name in ("edge1_pts", "edge2_pts"):
        v = getattr(r, name)
        assert type(v) is pyzenv.Point2fVec and len(v) == 0
        v.push_back(pyzenv.Point2f(1, 2))
        assert len(getattr(r, name)) == 1
    for name in ("edge1_polarities", "edge2_polarities"):
        v = getattr(r, name)
        assert type(v) is pyzenv.ZNEdgePolarityTypeVec and len(v) == 0
    for name in ("edge1_contrasts", "edge2_contrasts", "inter_distances", "intral_distances"):
        v = getattr(z, "CaliperMeasurePairsResults_%s_get" % name)(r)
        assert "Swig Object of type '%s'" % DOUBLE_VECTOR in repr(v)
        assert _zntest.number_vector_values(v) == []
        with pytest.raises(TypeError, match=text("CaliperMeasurePairsResults_%s_set" % name, 2,
                                                 DOUBLE_VECTOR.replace(" *", " *"))):
            getattr(z, "CaliperMeasurePairsResults_%s_set" % name)(r, [1.0])
    s = pyzenv.CaliperMeasurePairsResults()
    v = pyzenv.Point2fVec([pyzenv.Point2f(3, 4)])
    z.CaliperMeasurePairsResults_edge2_pts_set(s, v)
    v[0].x = 7
    assert s.edge2_pts[0].x == 3
    with pytest.raises(TypeError, match=text("CaliperMeasurePairsResults_edge1_pts_set", 2,
                                             "std::vector< lumenfold::geometry::Point2f,std::allocator< "
                                             "lumenfold::geometry::Point2f > > *")):
        z.CaliperMeasurePairsResults_edge1_pts_set(s, [pyzenv.Point2f()])
    with pytest.raises(TypeError, match=text("CaliperMeasurePairsResults_edge1_polarities_set", 2,
                                             "std::vector< zenv::EdgePolarityType,std::allocator< "
                                             "zenv::EdgePolarityType > > *")):
        z.CaliperMeasurePairsResults_edge1_polarities_set(s, [0])


# ---- the result containers ------------------------------------------------------------------------

def test_result_containers():
    v = pyzenv.ZnCaliperDualEdgeResultVec(3)
    assert [r.score for r in v] == [0.0] * 3
    v[1].score = 2.0                                   # element views write the stored record
    assert v[1].score == 2.0
    for x in v:
        x.score = 9.0                                  # iteration yields copies
    assert [r.score for r in v] == [0.0, 2.0, 0.0]
    nested = pyzenv.ZnCaliperDualEdgeResultVecVec()
    nested.append(v)
    nested.append([])
    inner = nested[0]
    assert type(inner) is tuple and len(inner) == 3 and nested[1] == ()
    inner[1].score = 5.0
    assert nested[0][1].score == 2.0
    v[0].score = 7.0
    assert nested[0][0].score == 0.0                   # appended as a copy
    with pytest.raises(TypeError, match=text("ZnCaliperDualEdgeResultVecVec_append", 2,
                                             "std::vector< std::vector< zenv::CaliperDualEdgeResult > >"
                                             "::value_type const &")):
        nested.append([pyzenv.CaliperDualEdgeResult(), None])
    with pytest.raises(TypeError):
        nested.append(pyzenv.CaliperDualEdgeResult())
    assert len(nested) == 2
    with pytest.raises(ValueError, match="invalid null reference"):
        nested.insert(nested.begin(), None)
    with pytest.raises(TypeError, match="Wrong number or type of arguments"):
        v.insert(v.begin(), None)
    s = pyzenv.ZnCaliperSingleEdgeResultVecVec([[pyzenv.CaliperSingleEdgeResult()] * 2])
    assert len(s[0]) == 2 and type(s[0][0]) is pyzenv.CaliperSingleEdgeResult
    with pytest.raises(IndexError, match="pop from empty container"):
        pyzenv.ZnCaliperSingleEdgeResultVec().pop()


def test_none_as_self_of_the_calipers_and_containers():
    from tests.containers.test_container_misuse import NONE_AS_SELF
    from tests.helpers import run_python
    classes = ["ZnCaliperSingleEdgeResultVec", "ZnCaliperSingleEdgeResultVecVec", "ZnCaliperDualEdgeResultVec",
               "ZnCaliperDualEdgeResultVecVec", "CaliperSingleEdge", "CaliperDualEdge", "AnnularCaliper",
               "CaliperMeasurePairs"]
    rc, out, err = run_python(NONE_AS_SELF.replace("CLASSES", repr(classes)))
    assert rc == 0 and out.strip() == "ok", err + out
