"""The entries of the profile caliper sets, edge score parameters, edge
widths and shape finders: counts and order, overload dispatch and its texts,
argument conversions and their texts, None in each place, enumerations passed
on unchecked, number targets, records and their views, the shared-pointer
holders of the sets, and the exported copy members."""
import ctypes
import glob
import os
import re
import sys

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT, check_overload_counts, exported_copy_members, overload_text
from tests.imgproc.ops_helpers import pointers

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

LIB = glob.glob(os.path.join(os.path.dirname(z.__file__), "libzenv.so*"))[0]
P, Radian, G = pyzenv.Point2f, pyzenv.Radian, "lumenfold::geometry::"

ORDER = {
    "ProfileCaliperSet": ["set_caliper_height", "get_caliper_height", "set_caliper_width", "get_caliper_width",
                          "set_caliper_space", "get_caliper_space", "get_caliper_rects", "get_type", "delete",
                          "swigregister"],
    "LineProfileCaliperSet": ["new", "set_lineseg", "get_lineseg", "set_roi", "get_roi", "get_caliper_rects",
                              "get_type", "delete", "swigregister", "swiginit"],
    "CircleProfileCaliperSet": ["new", "set_arc", "get_arc", "set_roi", "get_roi", "get_caliper_rects", "get_type",
                                "delete", "swigregister", "swiginit"],
    "SingleEdgeScoreParams": ["new", "delete", "enable_first_edge", "get_first_edge_enabled", "enable_strongest_edge",
                              "get_strongest_edge_enabled", "set_score_threshold", "get_score_threshold",
                              "swigregister", "swiginit"],
    "DualEdgeScoreParams": ["new", "delete", "set_single_edge_score_param", "get_single_edge_score_param",
                            "enable_pair_size", "get_pair_size_enabled", "set_pair_size", "get_pair_size",
                            "swigregister", "swiginit"],
    "EdgeWidth": ["new", "delete", "width_seg_set", "width_seg_get", "width_set", "width_get", "swigregister",
                  "swiginit"],
    "EdgeWidthMeasureResult": ["new", "delete", "edges_points_set", "edges_points_get", "edges_width_set",
                               "edges_width_get", "max_width_id_set", "max_width_id_get", "min_width_id_set",
                               "min_width_id_get", "clear", "swigregister", "swiginit"],
    "EdgeWidthMeasure": ["new", "delete", "set_dual_edge_type", "get_dual_edge_type", "set_profile_caliperset",
                         "get_profile_caliperset", "set_find_direction", "get_find_direction", "set_edge_polarity",
                         "get_edge1_polarity", "get_edge2_polarity", "set_contrast_threshold",
                         "get_contrast_threshold", "set_sensitivity_threshold", "get_sensitivity_threshold",
                         "set_filter_half_size", "get_filter_half_size", "set_edge_score_param",
                         "get_edge_score_param", "set_edge_width_range", "get_edge_width_range", "execute",
                         "get_measure_result", "swigregister", "swiginit"],
    "AnnularEdgeWidthMeasureResult": ["new", "width_set", "width_get", "edge_angles_set", "edge_angles_get",
                                      "delete", "swigregister", "swiginit"],
    "AnnularEdgeWidthMeasure": ["new", "delete", "set_edge_polarity", "get_edge_polarity", "set_contrast_threshold",
                                "get_contrast_threshold", "set_sensitivity_threshold", "get_sensitivity_threshold",
                                "set_filter_half_size", "get_filter_half_size", "execute", "get_edges_num",
                                "get_width", "get_specifies_edges_width", "swigregister", "swiginit"],
}
COMMON = ["set_edge_polarity", "get_edge_polarity", "set_edge_threshold", "get_edge_threshold", "set_edge_order",
          "get_edge_order", "set_edge_width", "get_edge_width", "set_caliper_auto", "is_caliper_auto",
          "set_caliper_width", "get_caliper_width", "set_caliper_space", "get_caliper_space"]
for finder in ("FindLine", "FindCircle"):
    ORDER[finder] = (["new", "delete", "set_roi", "get_roi"] + COMMON + ["set_outliers_ratio", "get_outliers_ratio",
                     "set_mask_region", "get_mask_region", "execute", "get_edge_points", "get_caliper_rects",
                     "swigregister", "swiginit"])
ORDER["FindEllipse"] = (["new", "delete", "set_roi", "get_roi"] + COMMON +
                        ["set_fit_constraint", "get_fit_constraint", "set_expected_orientation",
                         "get_expected_orientation", "set_mask_region", "get_mask_region", "execute",
                         "get_edge_points", "get_caliper_rects", "swigregister", "swiginit"])
ORDER["FindEdgePair"] = ["new", "delete", "set_profile_caliperset", "get_profile_caliperset", "enable_pair_size",
                         "get_pair_size_enabled", "set_pair_size", "get_pair_size", "set_find_direction",
                         "get_find_direction", "set_contrast_percent_threshold", "get_contrast_percent_threshold",
                         "set_contrast_threshold", "get_contrast_threshold", "set_edge_polarity",
                         "get_edge1_polarity", "get_edge2_polarity", "set_filter_half_size", "get_filter_half_size",
                         "set_outlier_ratio", "get_outlier_ratio", "set_mask_region", "get_mask_region", "execute",
                         "get_caliper_rects", "get_edge1_points", "get_edge2_points", "get_line_edge_pair",
                         "get_arc_edge_pair", "swigregister", "swiginit"]


def entries_of(cls):
    longer = [c for c in ORDER if c != cls and c.startswith(cls)]
    return [k for k, v in vars(z).items() if callable(v) and (
            (k.startswith(cls + "_") and not any(k.startswith(c + "_") for c in longer))
            or k in ("new_" + cls, "delete_" + cls))]


def name(cls, entry):
    return "%s_%s" % (entry, cls) if entry in ("new", "delete") else "%s_%s" % (cls, entry)


def text(entry, n, type_text):
    return re.escape("in method '%s', argument %d of type '%s'" % (entry, n, type_text))


def rect(cx=40.0, cy=30.0, w=60.0, h=20.0, angle=0.0):
    return pyzenv.RotateRect2f(P(cx, cy), pyzenv.Size2f(w, h), Radian(angle))


def doubles(n):
    vec, ptrs = pointers(pyzenv.ZnVec4d, n)
    return vec, ptrs


def test_entry_counts_and_order():
    assert sum(len(entries_of(c)) for c in ORDER) == 234
    for cls, entries in ORDER.items():
        assert entries_of(cls) == [name(cls, e) for e in entries], cls


def test_constants():
    assert (z.ProfileCaliperSet_kLineSeg, z.ProfileCaliperSet_kCircleArc) == (0, 1)
    assert (z.CaliperDirectionType_kInnerToOuter, z.CaliperDirectionType_kOuterToInner) == (0, 1)
    assert [z.FindEllipse_kLeastSquare, z.FindEllipse_kHuber, z.FindEllipse_kTukey,
            z.FindEllipse_kExpectedOrientation] == [0, 1, 2, 3]
    keys = list(vars(z))
    # at their places: the profile shapes after the dual-edge selections, the
    # caliper directions after the caliper sort keys, then the ellipse fits
    order = ["kDualEdgeInnerDiameter", "ProfileCaliperSet_kLineSeg", "kCaliperEdgeSortByScore",
             "CaliperDirectionType_kInnerToOuter", "FindEllipse_kLeastSquare"]
    assert [keys.index(k) for k in order] == sorted(keys.index(k) for k in order)


# ---- overloads ------------------------------------------------------------------------------------

def F(cls, member, *params, const=False):
    return "zenv::%s::%s(%s)%s" % (cls, member, ",".join(params), " const" if const else "")


MAT, SEG, ARC, MP = "zenv::Mat const &", G + "Segment2f &", G + "Arc2f &", G + "MultiPoint2f &"
BOOLV = "std::vector< bool,std::allocator< bool > > *"
OVERLOADS = [("FindLine_set_caliper_auto", [F("FindLine", "set_caliper_auto", "bool"),
                                            F("FindLine", "set_caliper_auto")], 2),
             ("FindLine_set_outliers_ratio", [F("FindLine", "set_outliers_ratio", "double"),
                                              F("FindLine", "set_outliers_ratio")], 2),
             ("FindLine_execute", [F("FindLine", "execute", MAT, SEG, "double *"),
                                   F("FindLine", "execute", MAT, SEG)], 4),
             ("FindLine_get_edge_points", [F("FindLine", "get_edge_points", MP, BOOLV, const=True),
                                           F("FindLine", "get_edge_points", MP, const=True)], 3),
             ("FindCircle_set_roi", [F("FindCircle", "set_roi", G + "Arc2f const &", "double"),
                                     F("FindCircle", "set_roi", G + "Point2f const &", "double", "double",
                                       G + "Radian", G + "Radian")], 6),
             ("FindCircle_get_roi", [F("FindCircle", "get_roi", ARC, "double &", const=True),
                                     F("FindCircle", "get_roi", G + "Point2f &", "double &", "double &",
                                       G + "Radian &", G + "Radian &")], 6),
             ("FindCircle_set_caliper_auto", [F("FindCircle", "set_caliper_auto", "bool"),
                                              F("FindCircle", "set_caliper_auto")], 2),
             ("FindCircle_set_outliers_ratio", [F("FindCircle", "set_outliers_ratio", "double"),
                                                F("FindCircle", "set_outliers_ratio")], 2),
             ("FindCircle_execute", [F("FindCircle", "execute", MAT, ARC, "double *"),
                                     F("FindCircle", "execute", MAT, ARC)], 4),
             ("FindCircle_get_edge_points", [F("FindCircle", "get_edge_points", MP, BOOLV, const=True),
                                             F("FindCircle", "get_edge_points", MP, const=True)], 3),
             ("FindEllipse_set_caliper_auto", [F("FindEllipse", "set_caliper_auto", "bool"),
                                               F("FindEllipse", "set_caliper_auto")], 2),
             ("new_SingleEdgeScoreParams", [F("SingleEdgeScoreParams", "SingleEdgeScoreParams", *a) for a in
                                            (("bool", "bool", "int"), ("bool", "bool"), ("bool",), ())], 3),
             ("new_DualEdgeScoreParams", [F("DualEdgeScoreParams", "DualEdgeScoreParams", *a) for a in
                                          (("zenv::SingleEdgeScoreParams const &", "bool", "double"),
                                           ("zenv::SingleEdgeScoreParams const &", "bool"),
                                           ("zenv::SingleEdgeScoreParams const &",), ())], 3)]


@pytest.mark.parametrize("entry,prototypes,most", OVERLOADS, ids=[o[0] for o in OVERLOADS])
def test_overload_texts(entry, prototypes, most):
    fn = getattr(z, entry)
    if not entry.startswith("new_"):
        # None as self passes the test: the wrong second argument fails it
        with pytest.raises(TypeError) as e:
            fn(None, "x")
        assert str(e.value) == overload_text(entry, prototypes)
    # the constructors have a form without arguments: None as the first fails
    check_overload_counts(fn, entry, prototypes, most, fewest=int(entry.startswith("new_")))


IMG = pyzenv.from_numpy(__import__("numpy").zeros((40, 60), "uint8"))


@pytest.mark.parametrize("call", [
    lambda f: z.FindLine_set_caliper_auto(f, 1), lambda f: z.FindLine_set_outliers_ratio(f, "0.3"),
    lambda f: z.FindLine_execute(f, IMG, None), lambda f: z.FindLine_execute(f, IMG, pyzenv.Segment2f(), 0.5),
    lambda f: z.FindLine_execute(f, None, pyzenv.Segment2f()),
    lambda f: z.FindLine_get_edge_points(f, pyzenv.MultiPoint2f(), [True]),
    lambda f: z.FindLine_set_outliers_ratio(f, 10**400)])
def test_dispatch_refusals_end_in_the_overload_text(call):
    with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function"):
        call(pyzenv.FindLine())


def test_circle_dispatch():
    f = pyzenv.FindCircle()
    arc = pyzenv.Arc2f(P(50, 50), 20.0, Radian(0.0), Radian(6.2831855))
    assert f.set_roi(arc, 5) is True
    a, d = pyzenv.Arc2f(), doubles(1)
    f.get_roi(a, d[1][0])
    assert (a.radius, d[0][0]) == (20.0, 5.0)
    ang = Radian(0.5)
    assert f.set_roi(P(50, 50), 10.0, 30.0, ang, Radian(1.0)) is True
    ang.radian = 2.0                                      # passed as a copy
    c, (v, (r1, r2)), a1, a2 = P(), doubles(2), Radian(), Radian()
    assert f.get_roi(c, r1, r2, a1, a2) is None
    assert (c.x, v[0], v[1], a1.radian, a2.radian) == (50.0, 10.0, 30.0, 0.5, 1.0)
    for bad in ((P(50, 50), 10.0, 30.0, None, ang), (arc,), (arc, None), (arc, pyzenv.Arc2f())):
        with pytest.raises(TypeError, match="^Wrong number or type of arguments"):
            f.set_roi(*bad)
    for bad in ((pyzenv.Arc2f(), 0.0), (pyzenv.Arc2f(), None), (None, r1)):
        with pytest.raises(TypeError, match="^Wrong number or type of arguments"):
            f.get_roi(*bad)
    assert f.set_caliper_auto() is True and f.is_caliper_auto() is True
    assert f.set_caliper_auto(False) is True and f.is_caliper_auto() is False
    assert f.set_outliers_ratio(1) is True and f.get_outliers_ratio() == 1.0
    assert f.set_outliers_ratio() is True and f.get_outliers_ratio() == 0.3


def test_score_parameter_forms():
    s = pyzenv.SingleEdgeScoreParams
    cases = [((), (True, False, 20)), ((False,), (False, False, 20)), ((True, True), (True, True, 20)),
             ((False, True, 7), (False, True, 7))]
    for args, want in cases:
        p = s(*args)
        assert (p.get_first_edge_enabled(), p.get_strongest_edge_enabled(), p.get_score_threshold()) == want
    for bad in ((1,), (True, False, 20.0), (True, False, 2**31), (None,)):
        with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function "
                                            "'new_SingleEdgeScoreParams'"):
            s(*bad)
    d = pyzenv.DualEdgeScoreParams()
    inner = d.get_single_edge_score_param()
    assert (d.get_pair_size_enabled(), d.get_pair_size()) == (False, 10.0)
    assert (inner.get_first_edge_enabled(), inner.get_strongest_edge_enabled(), inner.get_score_threshold()) == \
        (True, False, 20)
    one = s(False, True, 5)
    d = pyzenv.DualEdgeScoreParams(one, True, 3)
    one.set_score_threshold(60)                       # copied in
    assert (d.get_pair_size_enabled(), d.get_pair_size(), d.get_single_edge_score_param().get_score_threshold()) == \
        (True, 3.0, 5)
    copy = d.get_single_edge_score_param()
    assert copy is not d.get_single_edge_score_param()
    copy.enable_strongest_edge(False)
    assert d.get_single_edge_score_param().get_strongest_edge_enabled() is True
    d.set_single_edge_score_param(copy)
    assert d.get_single_edge_score_param().get_strongest_edge_enabled() is False
    for bad in ((None,), (pyzenv.DualEdgeScoreParams(),), (one, 1), (one, True, 10**400)):
        with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function "
                                            "'new_DualEdgeScoreParams'"):
            pyzenv.DualEdgeScoreParams(*bad)
    p = s()
    assert p.set_score_threshold(101) is False and p.set_score_threshold(0) is True and p.get_score_threshold() == 0
    assert d.set_pair_size(2) is True and d.get_pair_size() == 2.0 and d.set_pair_size(0) is False


# ---- argument texts -------------------------------------------------------------------------------

def line_set():
    return pyzenv.LineProfileCaliperSet()


def circle_set():
    return pyzenv.CircleProfileCaliperSet()


PCS = "zenv::ProfileCaliperSet const &"
MPG = G + "MultiPolygon2f const &"
ARGUMENTS = [
    # entry, self factory, arguments, error, argument number, type text
    ("new_EdgeWidthMeasure", None, ("x",), TypeError, 1, PCS),
    ("new_EdgeWidthMeasure", None, (None,), ValueError, 1, PCS),
    ("new_EdgeWidthMeasure", None, (pyzenv.SingleEdgeScoreParams(),), TypeError, 1, PCS),
    ("new_FindEdgePair", None, (None,), ValueError, 1, PCS),
    ("new_FindEdgePair", None, (rect(),), TypeError, 1, PCS),
    ("EdgeWidthMeasure_set_profile_caliperset", "measure", (None,), ValueError, 2, PCS),
    ("EdgeWidthMeasure_get_profile_caliperset", "measure", (None,), ValueError, 2, "zenv::ProfileCaliperSet &"),
    ("EdgeWidthMeasure_get_edge_width_range", "measure", (None, None), ValueError, 2, "double &"),
    ("EdgeWidthMeasure_get_edge_width_range", "measure", (1.0, 1.0), TypeError, 2, "double &"),
    ("EdgeWidthMeasure_execute", "measure", (None,), ValueError, 2, "zenv::Mat const &"),
    ("EdgeWidthMeasure_get_measure_result", "measure", (None,), ValueError, 2, "zenv::EdgeWidthMeasureResult &"),
    ("EdgeWidthMeasure_set_edge_score_param", "measure", (None,), ValueError, 2,
     "zenv::DualEdgeScoreParams const &"),
    ("EdgeWidthMeasure_set_edge_score_param", "measure", (pyzenv.SingleEdgeScoreParams(),), TypeError, 2,
     "zenv::DualEdgeScoreParams const &"),
    ("EdgeWidthMeasure_set_dual_edge_type", "measure", (2**31,), OverflowError, 2, "zenv::DualEdgeType"),
    ("EdgeWidthMeasure_set_edge_polarity", "measure", (0, 2**31), OverflowError, 3, "zenv::EdgePolarityType"),
    ("EdgeWidthMeasureResult_edges_width_set", "result", ([],), TypeError, 2,
     "std::vector< zenv::EdgeWidthSet,std::allocator< zenv::EdgeWidthSet > > *"),
    ("EdgeWidthMeasureResult_edges_points_set", "result", (pyzenv.ZnEdgeWidthVecVev(),), TypeError, 2,
     "std::vector< lumenfold::geometry::MultiPoint2f,std::allocator< lumenfold::geometry::MultiPoint2f > > *"),
    ("EdgeWidthMeasureResult_max_width_id_set", "result", (2**31,), OverflowError, 2, "int"),
    ("EdgeWidth_width_seg_set", "width", ((1, 2),), TypeError, 2, G + "Segment2f *"),
    ("EdgeWidth_width_set", "width", (10**400,), TypeError, 2, "double"),
    ("AnnularEdgeWidthMeasure_execute", "annular", (IMG, None, 1.0), ValueError, 3, G + "Arc2f const &"),
    ("AnnularEdgeWidthMeasure_execute", "annular", (IMG, pyzenv.Arc2f(), 1e39), OverflowError, 4, "float"),
    ("AnnularEdgeWidthMeasure_get_specifies_edges_width", "annular", (0, 1, None), ValueError, 4,
     "zenv::AnnularEdgeWidthMeasureResult &"),
    ("AnnularEdgeWidthMeasure_get_specifies_edges_width", "annular", (2**31, 1, None), OverflowError, 2, "int"),
    ("AnnularEdgeWidthMeasure_get_width", "annular", (0, None), ValueError, 3, "zenv::AnnularEdgeWidthMeasureResult &"),
    ("AnnularEdgeWidthMeasureResult_edge_angles_set", "annular_result", ((Radian(), Radian()),), TypeError, 2,
     "std::pair< lumenfold::geometry::Radian,lumenfold::geometry::Radian > *"),
    ("AnnularEdgeWidthMeasureResult_width_set", "annular_result", (0.5,), TypeError, 2, G + "Radian *"),
    ("ProfileCaliperSet_set_caliper_height", "line", ("1",), TypeError, 2, "int"),
    ("ProfileCaliperSet_set_caliper_space", "line", (2**31,), OverflowError, 2, "int"),
    ("LineProfileCaliperSet_set_lineseg", "line", (None,), ValueError, 2, G + "Segment2f const &"),
    ("LineProfileCaliperSet_get_roi", "line", (pyzenv.Rect2f(),), TypeError, 2, G + "RotateRect2f &"),
    ("CircleProfileCaliperSet_set_roi", "circle", (P(), 1.0, "2", Radian(), Radian()), TypeError, 4, "double"),
    ("CircleProfileCaliperSet_get_roi", "circle", (P(), 0.0, None, Radian(), Radian()), TypeError, 3, "double &"),
    ("CircleProfileCaliperSet_get_roi", "circle", (P(), None, None, Radian(), Radian()), ValueError, 3,
     "double &"),
    ("CircleProfileCaliperSet_set_arc", "circle", (pyzenv.Circle2f(),), TypeError, 2, G + "Arc2f const &"),
    ("FindLine_set_roi", "find_line", (None,), ValueError, 2, G + "RotateRect2f const &"),
    ("FindLine_get_roi", "find_line", (None,), ValueError, 2, G + "RotateRect2f &"),
    ("FindLine_set_mask_region", "find_line", (None,), ValueError, 2, MPG),
    ("FindLine_set_mask_region", "find_line", (pyzenv.Polygon2f(),), TypeError, 2, MPG),
    ("FindLine_set_edge_polarity", "find_line", (2**31,), OverflowError, 2, "zenv::EdgePolarityType"),
    ("FindCircle_set_edge_order", "find_circle", (1.0,), TypeError, 2, "zenv::EdgeOrderType"),
    ("FindCircle_set_mask_region", "find_circle", (None,), ValueError, 2, MPG),
    ("FindEllipse_set_roi", "find_ellipse", (None, Radian(), Radian(), 1.0, 0), ValueError, 2,
     G + "Ellipse2f const &"),
    ("FindEllipse_set_roi", "find_ellipse", (pyzenv.Ellipse2f(), None, Radian(), 1.0, 0), ValueError, 3,
     G + "Radian const &"),
    ("FindEllipse_set_roi", "find_ellipse", (pyzenv.Ellipse2f(), Radian(), Radian(), 1.0, 2**31), OverflowError, 6,
     "zenv::CaliperDirectionType"),
    ("FindEllipse_get_roi", "find_ellipse", (pyzenv.Ellipse2f(), Radian(), Radian(), 1.0, None), TypeError, 5,
     "double &"),
    ("FindEllipse_get_roi", "find_ellipse", (pyzenv.Ellipse2f(), Radian(), Radian(), None, None), ValueError, 5,
     "double &"),
    ("FindEllipse_execute", "find_ellipse", (None, pyzenv.Ellipse2f()), ValueError, 2, "zenv::Mat const &"),
    ("FindEllipse_execute", "find_ellipse", (IMG, None), ValueError, 3, G + "Ellipse2f &"),
    ("FindEllipse_get_edge_points", "find_ellipse", (None,), ValueError, 2, G + "MultiPoint2f &"),
    ("FindEllipse_set_expected_orientation", "find_ellipse", (0.5,), TypeError, 2, G + "Radian const &"),
    ("FindEllipse_set_fit_constraint", "find_ellipse", (2**31,), OverflowError, 2,
     "zenv::FindEllipse::FitConstraint"),
    ("FindEdgePair_set_edge_polarity", "pair", (0, 2**31), OverflowError, 3, "zenv::EdgePolarityType"),
    ("FindEdgePair_enable_pair_size", "pair", (1,), TypeError, 2, "bool"),
    ("FindEdgePair_get_edge1_points", "pair", (None, None), ValueError, 2, G + "MultiPoint2f &"),
    ("FindEdgePair_get_edge2_points", "pair", (pyzenv.MultiPoint2f(), [True]), TypeError, 3, BOOLV),
    ("FindEdgePair_get_line_edge_pair", "pair", (pyzenv.Segment2f(), None), ValueError, 3, G + "Segment2f &"),
    ("FindEdgePair_get_arc_edge_pair", "pair", (None, pyzenv.Arc2f()), ValueError, 2, G + "Arc2f &"),
    ("FindEdgePair_get_profile_caliperset", "pair", (None,), ValueError, 2, "zenv::ProfileCaliperSet &"),
    ("FindEdgePair_execute", "pair", (None,), ValueError, 2, "zenv::Mat const &"),
    ("DualEdgeScoreParams_set_single_edge_score_param", "dual", (None,), ValueError, 2,
     "zenv::SingleEdgeScoreParams const &"),
    ("DualEdgeScoreParams_set_pair_size", "dual", ("2",), TypeError, 2, "double"),
    ("SingleEdgeScoreParams_enable_first_edge", "single", (1,), TypeError, 2, "bool"),
    ("SingleEdgeScoreParams_set_score_threshold", "single", (2**31,), OverflowError, 2, "int"),
]
SELVES = {
    "measure": lambda: pyzenv.EdgeWidthMeasure(line_set()), "result": pyzenv.EdgeWidthMeasureResult,
    "width": pyzenv.EdgeWidth, "annular": pyzenv.AnnularEdgeWidthMeasure,
    "annular_result": pyzenv.AnnularEdgeWidthMeasureResult, "line": line_set, "circle": circle_set,
    "find_line": pyzenv.FindLine, "find_circle": pyzenv.FindCircle, "find_ellipse": pyzenv.FindEllipse,
    "pair": lambda: pyzenv.FindEdgePair(line_set()), "dual": pyzenv.DualEdgeScoreParams,
    "single": pyzenv.SingleEdgeScoreParams,
}


@pytest.mark.parametrize("entry,own,args,error,n,type_text", ARGUMENTS,
                         ids=["%s-%d" % (a[0], i) for i, a in enumerate(ARGUMENTS)])
def test_argument_texts(entry, own, args, error, n, type_text):
    prefix = "invalid null reference " if error is ValueError else ""
    head = (SELVES[own](),) if own else ()
    with pytest.raises(error, match="^" + re.escape(prefix) + text(entry, n, type_text) + "$"):
        getattr(z, entry)(*head, *args)


SELF_CASES = [("ProfileCaliperSet", "get_caliper_rects", "const ", ()),
              ("ProfileCaliperSet", "get_caliper_height", "", ()),
              ("ProfileCaliperSet", "get_type", "const ", ()), ("ProfileCaliperSet", "set_caliper_space", "", (1,)),
              ("LineProfileCaliperSet", "get_lineseg", "const ", ()),
              ("CircleProfileCaliperSet", "set_arc", "", (pyzenv.Arc2f(),)),
              ("EdgeWidthMeasure", "get_measure_result", "const ", (pyzenv.EdgeWidthMeasureResult(),)),
              ("EdgeWidthMeasure", "execute", "", (IMG,)),
              ("AnnularEdgeWidthMeasure", "get_edges_num", "const ", ()),
              ("AnnularEdgeWidthMeasure", "set_contrast_threshold", "", (1.0,)),
              ("FindLine", "get_caliper_rects", "const ", ()), ("FindLine", "set_roi", "", (rect(),)),
              ("FindCircle", "get_mask_region", "const ", ()),
              ("FindEllipse", "get_roi", "const ", (pyzenv.Ellipse2f(), Radian(), Radian(), doubles(1)[1][0],
                                                    _zntest.flag_pointer("direction", 0))),
              ("FindEllipse", "get_expected_orientation", "const ", ()),
              ("FindEdgePair", "get_profile_caliperset", "", (line_set(),)),
              ("FindEdgePair", "get_pair_size", "const ", ()),
              ("SingleEdgeScoreParams", "get_score_threshold", "const ", ()),
              ("DualEdgeScoreParams", "set_pair_size", "", (1.0,))]


@pytest.mark.parametrize("cls,method,const,args", SELF_CASES)
def test_self_texts(cls, method, const, args):
    entry = "%s_%s" % (cls, method)
    for bad in (pyzenv.Point2f(), 1, None):
        with pytest.raises(TypeError, match="^" + text(entry, 1, "zenv::%s %s*" % (cls, const)) + "$"):
            getattr(z, entry)(bad, *args)


COUNTS = [("FindEdgePair_set_edge_polarity", 3), ("FindEdgePair_get_edge1_points", 3), ("FindEllipse_execute", 3),
          ("FindEllipse_set_roi", 6), ("EdgeWidthMeasure_set_edge_width_range", 3),
          ("AnnularEdgeWidthMeasure_get_specifies_edges_width", 4), ("CircleProfileCaliperSet_set_roi", 6),
          ("EdgeWidthMeasureResult_max_width_id_set", 2)]


@pytest.mark.parametrize("entry,count", COUNTS)
def test_fixed_argument_counts(entry, count):
    with pytest.raises(TypeError, match=re.escape("%s expected %d arguments, got %d" % (entry, count, count - 1))):
        getattr(z, entry)(*([None] * (count - 1)))


@pytest.mark.parametrize("entry", ["new_EdgeWidthMeasure", "new_FindEdgePair"])
def test_constructors_from_a_set_take_exactly_one_argument(entry):
    for args in ((), (line_set(), line_set())):
        with pytest.raises(TypeError):
            getattr(z, entry)(*args)


def test_enumerations_pass_unchecked():
    m = pyzenv.EdgeWidthMeasure(line_set())
    m.set_dual_edge_type(9)
    m.set_edge_polarity(7, True)
    assert (m.get_dual_edge_type(), m.get_edge1_polarity(), m.get_edge2_polarity()) == (9, 7, 1)
    assert m.set_find_direction(7) is False and m.get_find_direction() == 0
    assert m.execute(IMG) is False                      # names no dual-edge type
    f = pyzenv.FindLine()
    f.set_edge_order(5)
    assert f.get_edge_order() == 5 and f.set_edge_polarity(9) is False
    e = pyzenv.FindEllipse()
    e.set_fit_constraint(7)
    assert e.get_fit_constraint() == 7 and type(e.get_fit_constraint()) is int
    a = pyzenv.AnnularEdgeWidthMeasure()
    a.set_edge_polarity(3)
    assert a.get_edge_polarity() == 3
    assert a.get_width(9, pyzenv.AnnularEdgeWidthMeasureResult()) is False


def test_number_targets():
    m = pyzenv.EdgeWidthMeasure(line_set())
    v, (lo, hi) = doubles(2)
    assert m.get_edge_width_range(lo, hi) is None and v[0] == 0.0 and v[1] == float("inf")
    assert m.set_edge_width_range(2, 30) is True and m.set_edge_width_range(5, 4) is False
    m.get_edge_width_range(lo, hi)
    assert (v[0], v[1]) == (2.0, 30.0)
    f = pyzenv.FindEllipse()
    assert f.set_roi(pyzenv.Ellipse2f(P(50, 40), 30.0, 20.0, Radian(0.2)), Radian(0.5), Radian(2.0), 12,
                     z.CaliperDirectionType_kOuterToInner) is True
    e, a1, a2, (w, (length,)) = pyzenv.Ellipse2f(), Radian(), Radian(), doubles(1)
    direction = _zntest.flag_pointer("direction", 0)
    assert f.get_roi(e, a1, a2, length, direction) is None
    assert (e.axis.w, e.axis.h, a1.radian, a2.radian, w[0], _zntest.flag_value(direction)) == \
        (30.0, 20.0, 0.5, 2.0, 12.0, 1)
    with pytest.raises(TypeError, match=text("FindEllipse_get_roi", 6, "zenv::CaliperDirectionType &")):
        f.get_roi(e, a1, a2, length, _zntest.flag_pointer("access", 0))
    with pytest.raises(ValueError, match="invalid null reference " + text("FindEllipse_get_roi", 6,
                                                                           "zenv::CaliperDirectionType &")):
        f.get_roi(e, a1, a2, length, None)
    s = circle_set()
    assert s.set_roi(P(5, 6), 10.0, 30.0, Radian(0.1), Radian(0.2)) is True
    c, (v, (r1, r2)), b1, b2 = P(), doubles(2), Radian(), Radian()
    s.get_roi(c, r1, r2, b1, b2)
    assert (c.x, c.y, v[0], v[1]) == (5.0, 6.0, 10.0, 30.0)
    assert (b1.radian, b2.radian) == (pytest.approx(0.1), pytest.approx(0.2))


def test_execute_targets_and_flags():
    import numpy as np
    img = np.full((60, 120), 60, np.uint8)
    img[30:, :] = 160
    f = pyzenv.FindLine()
    assert f.set_roi(rect(60, 30, 100, 30))
    seg, (v, (rms,)) = pyzenv.Segment2f(), doubles(1)
    v[0] = -1.0
    holder = pyzenv.from_numpy(img)
    assert f.execute(holder, seg, rms) is True and 0.0 <= v[0] < 0.1
    assert f.execute(holder, seg, None) is True and f.execute(holder, seg) is True
    flags = _zntest.bool_vector([])
    pts = pyzenv.MultiPoint2f()
    assert f.get_edge_points(pts, flags) is True
    assert len(pts) == 10 and _zntest.bool_vector_values(flags) == [True] * 10
    assert f.get_edge_points(pts, None) is True and f.get_edge_points(pts) is True


# ---- records -------------------------------------------------------------------------------------

def test_edge_width_records():
    w = pyzenv.EdgeWidth()
    assert w.width == 0.0 and (w.width_seg.first.x, w.width_seg.second.y) == (0.0, 0.0)
    view = z.EdgeWidth_width_seg_get(w)
    view.first.x = 4.0
    assert w.width_seg.first.x == 4.0
    s = pyzenv.Segment2f(P(1, 2), P(3, 4))
    z.EdgeWidth_width_seg_set(w, s)
    s.first.x = 9.0
    assert (w.width_seg.first.x, w.width_seg.second.y) == (1.0, 4.0)
    z.EdgeWidth_width_set(w, 3)
    assert w.width == 3.0 and type(w.width) is float
    r = pyzenv.EdgeWidthMeasureResult()
    assert (r.max_width_id, r.min_width_id, len(r.edges_points), len(r.edges_width)) == (0, 0, 0, 0)
    widths = z.EdgeWidthMeasureResult_edges_width_get(r)
    assert type(widths) is pyzenv.ZnEdgeWidthVecVev and not hasattr(widths, "__swig_container")
    widths.append([w, pyzenv.EdgeWidth()])
    assert len(r.edges_width) == 1 and r.edges_width[0][0].width == 3.0
    z.EdgeWidthMeasureResult_edges_width_set(r, z.EdgeWidthMeasureResult_edges_width_get(r))
    z.EdgeWidthMeasureResult_edges_points_set(r, z.EdgeWidthMeasureResult_edges_points_get(r))
    assert len(r.edges_width[0]) == 2 and len(r.edges_points) == 0
    other = pyzenv.ZnEdgeWidthVecVev([[w]])
    z.EdgeWidthMeasureResult_edges_width_set(r, other)
    other.append([])
    assert len(r.edges_width) == 1
    for entry in ("EdgeWidthMeasureResult_edges_points_set", "EdgeWidthMeasureResult_edges_width_set"):
        with pytest.raises(ValueError, match="invalid null reference"):
            getattr(z, entry)(r, None)
    assert z.EdgeWidthMeasureResult_max_width_id_set(None, 3) is None
    r.clear()
    assert (r.max_width_id, r.min_width_id, len(r.edges_width)) == (-1, -1, 0)


def test_annular_result_record():
    r = pyzenv.AnnularEdgeWidthMeasureResult()
    assert r.width.radian == 0.0 and (r.edge_angles.first.radian, r.edge_angles.second.radian) == (0.0, 0.0)
    a = Radian(0.5)
    z.AnnularEdgeWidthMeasureResult_width_set(r, a)
    a.radian = 1.0
    assert r.width.radian == 0.5
    pair = z.AnnularEdgeWidthMeasureResult_edge_angles_get(r)
    pair.first = Radian(0.25)
    assert r.edge_angles.first.radian == 0.25
    z.AnnularEdgeWidthMeasureResult_edge_angles_set(r, z.AnnularEdgeWidthMeasureResult_edge_angles_get(r))
    assert r.edge_angles.first.radian == 0.25
    z.AnnularEdgeWidthMeasureResult_edge_angles_set(r, pyzenv.RadianPair(Radian(1.0), Radian(2.0)))
    assert (r.edge_angles.first.radian, r.edge_angles.second.radian) == (1.0, 2.0)
    for entry in ("AnnularEdgeWidthMeasureResult_width_set", "AnnularEdgeWidthMeasureResult_edge_angles_set"):
        with pytest.raises(ValueError, match="invalid null reference"):
            getattr(z, entry)(r, None)
        assert getattr(z, entry)(None, a if "width" in entry else pyzenv.RadianPair()) is None


def test_setters_return_what_the_library_says():
    a = pyzenv.AnnularEdgeWidthMeasure()
    assert a.set_contrast_threshold(5.0) is None and a.set_sensitivity_threshold(5.0) is True
    assert a.set_filter_half_size(0) is False and a.get_filter_half_size() == 4
    s = line_set()
    assert s.set_caliper_height(0) is False and s.set_caliper_width(0) is False and s.set_caliper_space(-1) is False
    assert s.set_caliper_space(0) is True and s.get_caliper_space() == 0
    assert s.set_roi(rect(w=0.5)) is False and s.set_roi(rect(h=0.5)) is False
    c = circle_set()
    assert c.set_arc(pyzenv.Arc2f(P(), 0.0, Radian(), Radian())) is False
    assert c.set_roi(P(), 10.0, 10.5, Radian(), Radian()) is False and c.set_roi(P(), -1.0, 5.0, Radian(), Radian()) is False
    f = pyzenv.FindLine()
    assert f.set_edge_order(1) is None and f.set_edge_width(65) is False and f.set_outliers_ratio(1.5) is False
    e = pyzenv.FindEllipse()
    assert e.set_caliper_auto() is None and e.set_caliper_auto(False) is None and e.is_caliper_auto() is False
    assert e.set_expected_orientation(Radian(0.5)) is None
    got = e.get_expected_orientation()
    got.radian = 2.0
    assert e.get_expected_orientation().radian == 0.5
    p = pyzenv.FindEdgePair(circle_set())
    assert p.enable_pair_size(True) is None and p.get_pair_size_enabled() is True
    assert p.set_contrast_percent_threshold(101) is False and p.set_outlier_ratio(-0.1) is False
    m = pyzenv.EdgeWidthMeasure(line_set())
    q = m.get_edge_score_param()
    q.enable_pair_size(True)
    assert m.get_edge_score_param().get_pair_size_enabled() is False
    assert m.set_edge_score_param(q) is True and m.get_edge_score_param().get_pair_size_enabled() is True


# ---- shared-pointer holders ---------------------------------------------------------------------

def test_sets_reach_the_base_through_their_holders():
    s, c = line_set(), circle_set()
    assert (z.ProfileCaliperSet_get_type(s), z.LineProfileCaliperSet_get_type(s)) == (0, 0)
    assert (z.ProfileCaliperSet_get_type(c), z.CircleProfileCaliperSet_get_type(c)) == (1, 1)
    assert z.ProfileCaliperSet_set_caliper_height(s, 33) is True
    assert z.ProfileCaliperSet_get_caliper_height(s) == 33           # the object the proxy holds
    assert z.delete_ProfileCaliperSet(s) is None                      # releases only the temporary holder
    assert z.ProfileCaliperSet_get_caliper_height(s) == 33
    assert z.LineProfileCaliperSet_set_lineseg(s, pyzenv.Segment2f(P(0, 0), P(50, 0))) is True
    assert len(z.ProfileCaliperSet_get_caliper_rects(s)) == 3
    with pytest.raises(TypeError, match=text("LineProfileCaliperSet_set_lineseg", 1, "zenv::LineProfileCaliperSet *")):
        z.LineProfileCaliperSet_set_lineseg(c, pyzenv.Segment2f())
    with pytest.raises(TypeError, match=text("CircleProfileCaliperSet_get_arc", 1,
                                             "zenv::CircleProfileCaliperSet const *")):
        z.CircleProfileCaliperSet_get_arc(s)
    assert z.delete_LineProfileCaliperSet(s) is None
    with pytest.raises(TypeError, match=text("ProfileCaliperSet_get_type", 1, "zenv::ProfileCaliperSet const *")):
        z.ProfileCaliperSet_get_type(s)
    assert z.delete_LineProfileCaliperSet(s) is None and z.delete_ProfileCaliperSet(None) is None
    with pytest.raises(TypeError):
        z.delete_CircleProfileCaliperSet(line_set())


def test_sets_given_to_measures_are_copied_and_written_back_by_kind():
    s = line_set()
    s.set_lineseg(pyzenv.Segment2f(P(0, 0), P(100, 0)))
    m, f = pyzenv.EdgeWidthMeasure(s), pyzenv.FindEdgePair(s)
    s.set_caliper_height(7)
    out = line_set()
    assert m.get_profile_caliperset(out) is True and out.get_caliper_height() == 20
    assert f.get_profile_caliperset(out) is True and out.get_lineseg().second.x == 100.0
    c = circle_set()
    c.set_caliper_width(3)
    assert m.get_profile_caliperset(c) is False and f.get_profile_caliperset(c) is False
    assert c.get_caliper_width() == 3                                  # nothing written
    assert z.EdgeWidthMeasure_set_profile_caliperset(m, c) is True
    assert m.get_profile_caliperset(c) is True and m.get_profile_caliperset(out) is False
    del s, c
    assert len(z.FindEdgePair_get_caliper_rects(f)) == 7


def test_caliper_rects_are_fresh_copies():
    f = pyzenv.FindLine()
    f.set_roi(rect(60, 30, 100, 30))
    a, b = f.get_caliper_rects(), f.get_caliper_rects()
    assert type(a) is pyzenv.RotateRect2fVec and len(a) == 10
    a[0].center.x = -5.0
    assert b[0].center.x != -5.0 and f.get_caliper_rects()[0].center.x != -5.0
    m1, m2 = z.FindLine_get_mask_region(f), z.FindLine_get_mask_region(f)
    assert type(m1) is pyzenv.MultiPolygon2f and int(m1.this) == int(m2.this)


# ---- exported copy members ------------------------------------------------------------------------

def copy_functions(cls, destructor_lib=None):
    return exported_copy_members(z.__file__, "_ZN4zenv%d%s" % (len(cls), cls), destructor_lib)


@pytest.mark.parametrize("cls,size", [("FindLine", 16), ("FindCircle", 16), ("FindEllipse", 8),
                                      ("FindEdgePair", 4), ("EdgeWidthMeasure", 4)])
def test_exported_copies_share_the_implementation(cls, size):
    _, copy, assign, destroy = copy_functions(cls, LIB if cls not in ("EdgeWidthMeasure",) else None)
    make = (lambda: getattr(pyzenv, cls)(line_set())) if cls in ("FindEdgePair", "EdgeWidthMeasure") else \
        getattr(pyzenv, cls)
    p, q = make(), make()
    held = (ctypes.c_double * size)()
    copy(ctypes.addressof(held), int(p.this))
    assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
    destroy(ctypes.addressof(held))
    setter = "set_filter_half_size" if cls in ("FindEdgePair", "EdgeWidthMeasure") else "set_edge_width"
    assert getattr(p, setter)(9) is True
    assert getattr(q, setter.replace("set_", "get_"))() == 9
    del p
    assert getattr(q, setter.replace("set_", "get_"))() == 9


def test_exported_copies_of_the_finders_keep_their_own_region_and_mask():
    _, copy, assign, destroy = copy_functions("FindLine", LIB)
    p, q = pyzenv.FindLine(), pyzenv.FindLine()
    p.set_roi(rect(1, 2, 30, 40, 0.5))
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([P(0, 0), P(5, 0), P(0, 5)])
    mask = pyzenv.MultiPolygon2f()
    mask.push_back(poly)
    p.set_mask_region(mask)
    assert assign(int(q.this), int(p.this)) == int(q.this)
    got = pyzenv.RotateRect2f()
    q.get_roi(got)
    assert (got.center.y, got.size.h, got.radian.radian) == (2.0, 40.0, 0.5) and len(q.get_mask_region()) == 1
    p.set_roi(rect())
    q.get_roi(got)
    assert got.size.h == 40.0


def address(proxy):
    """The object of a proxy: a set's proxy holds a std::shared_ptr, whose
    first word points at it."""
    a = int(proxy.this)
    if isinstance(proxy, pyzenv.ProfileCaliperSet):
        a = ctypes.c_void_p.from_address(a).value
    return a


@pytest.mark.parametrize("cls", ["EdgeWidth", "SingleEdgeScoreParams", "DualEdgeScoreParams",
                                 "LineProfileCaliperSet", "CircleProfileCaliperSet", "AnnularEdgeWidthMeasure"])
def test_exported_value_copies(cls):
    sets = cls.endswith("ProfileCaliperSet")
    if sets:
        # the sets' destructor is the base's (ProfileCaliperSet)
        lib = ctypes.CDLL(z.__file__)
        mangled = "_ZN4zenv%d%s" % (len(cls), cls)
        copy, assign = getattr(lib, mangled + "C1ERKS0_"), getattr(lib, mangled + "aSERKS0_")
        copy.argtypes = assign.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        assign.restype = ctypes.c_void_p
        destroy = getattr(lib, "_ZN4zenv17ProfileCaliperSetD2Ev")
        destroy.argtypes = [ctypes.c_void_p]
    else:
        _, copy, assign, destroy = copy_functions(cls, LIB if cls == "AnnularEdgeWidthMeasure" else None)
    make = getattr(pyzenv, cls)
    p, q = make(), make()
    if cls == "EdgeWidth":
        p.width, p.width_seg = 2.5, pyzenv.Segment2f(P(1, 2), P(3, 4))
        look = lambda o: (o.width, o.width_seg.first.x, o.width_seg.second.y)  # noqa: E731
    elif cls == "SingleEdgeScoreParams":
        p = make(False, True, 42)
        look = lambda o: (o.get_first_edge_enabled(), o.get_strongest_edge_enabled(), o.get_score_threshold())  # noqa
    elif cls == "DualEdgeScoreParams":
        p = make(pyzenv.SingleEdgeScoreParams(False, True, 42), True, 3.5)
        look = lambda o: (o.get_pair_size_enabled(), o.get_pair_size(),  # noqa: E731
                          o.get_single_edge_score_param().get_score_threshold())
    elif cls == "LineProfileCaliperSet":
        p.set_lineseg(pyzenv.Segment2f(P(1, 2), P(3, 4)))
        p.set_caliper_space(9)
        look = lambda o: (o.get_lineseg().second.y, o.get_caliper_space())  # noqa: E731
    elif cls == "CircleProfileCaliperSet":
        p.set_arc(pyzenv.Arc2f(P(1, 2), 5.0, Radian(0.5), Radian(1.5)))
        p.set_caliper_width(4)
        look = lambda o: (o.get_arc().radius, o.get_arc().end_angle.radian, o.get_caliper_width())  # noqa: E731
    else:
        p.set_filter_half_size(6)
        look = lambda o: (o.get_filter_half_size(),)  # noqa: E731
    assert look(p) != look(q)
    assert assign(address(q), address(p)) == address(q)
    assert look(q) == look(p)
    held = (ctypes.c_double * 64)()
    copy(ctypes.addressof(held), address(p))
    destroy(ctypes.addressof(held))
    assert look(p) == look(q)
