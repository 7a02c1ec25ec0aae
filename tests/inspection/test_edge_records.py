"""The records of the edge inspections: the flaw record and its container,
the annulus section and its container, the caliper edge sets, and the fit,
position-defect and gap parameters (overload texts, defaults by position,
number and bool targets, setters that refuse what would be invalid, copies,
views and None as a member value)."""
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

P, Radian, G = pyzenv.Point2f, pyzenv.Radian, "lumenfold::geometry::"
DEFECT_TYPES = ["double", "double", "bool", "double", "double", "bool", "double", "double", "bool", "bool",
                "zenv::EdgeFlawSortType", "int"]
DEFECT_DEFAULTS = [4.0, 1000.0, True, 10.0, 1000.0, True, 10.0, 1000.0, False, False, z.kEdgeFlawSortByPos, 1000]
GAP_TYPES = ["bool", "double", "double", "int", "bool", "zenv::EdgeFlawSortType"]
GAP_DEFAULTS = [True, 3.0, 1000.0, 1000, False, z.kEdgeFlawSortByPos]
FIT_TYPES = ["bool", "int", "bool", "bool"]


def prototypes(cls, types):
    return ["zenv::%s::%s(%s)" % (cls, cls, ",".join(types[:k])) for k in range(len(types), -1, -1)]


def doubles(n):
    return pointers(pyzenv.ZnVec4d, n)


def bools(n):
    ptrs = [_zntest.bool_pointer(False) for _ in range(n)]
    return ptrs


def defect_values(p):
    v, (a, b) = doubles(2)
    out = []
    for getter in (p.get_defect_distance, None, p.get_defect_size, None, p.get_defect_area):
        if getter:
            getter(a, b)
            out += [v[0], v[1]]
    return [out[0], out[1], p.get_defect_size_enabled(), out[2], out[3], p.get_defect_area_enabled(), out[4],
            out[5], p.get_filter_left_defect_enabled(), p.get_filter_right_defect_enabled(),
            p.get_defects_sort_type(), p.get_defect_max_num()]


def gap_values(p):
    v, (a, b) = doubles(2)
    p.get_gap_size(a, b)
    return [p.get_gap_enabled(), v[0], v[1], p.get_gap_maxnum(), p.get_ignore_gap_end_enabled(),
            p.get_gaps_sort_type()]


GIVEN_DEFECT = [1.5, 20.0, False, 2.0, 30.0, False, 3.0, 40.0, True, True, z.kEdgeFlawSortByArea, 7]
GIVEN_GAP = [False, 2.0, 50.0, 9, True, z.kEdgeFlawSortBySize]


@pytest.mark.parametrize("k", range(13))
def test_defect_parameters_take_the_defaults_beyond_the_given(k):
    p = pyzenv.EdgePositionDefectParams(*GIVEN_DEFECT[:k])
    assert defect_values(p) == GIVEN_DEFECT[:k] + DEFECT_DEFAULTS[k:]


@pytest.mark.parametrize("k", range(7))
def test_gap_parameters_take_the_defaults_beyond_the_given(k):
    assert gap_values(pyzenv.EdgeGapParams(*GIVEN_GAP[:k])) == GIVEN_GAP[:k] + GAP_DEFAULTS[k:]


@pytest.mark.parametrize("args,want", [((), (False, 5, False, False)), ((True,), (True, 5, False, False)),
                                       ((True, 8), (True, 8, False, False)), ((False, 3, True), (False, 3, True, False)),
                                       ((True, 2, True, True), (True, 2, True, True))])
def test_fit_parameter_forms(args, want):
    p = pyzenv.EdgeFitParams(*args)
    assert (p.get_filter_outliers_enabled(), p.get_fit_distance_filter(), p.get_rescore_enabled(),
            p.get_refit_enabled()) == want


@pytest.mark.parametrize("entry,types,bad", [
    ("new_EdgeFitParams", FIT_TYPES, [(1,), (True, 2**31), (True, 5.0)]),
    ("new_EdgePositionDefectParams", DEFECT_TYPES, [(4.0, 1000.0, 1), ("4",), (1, 2, True, 3, 4, True, 5, 6, False,
                                                                                False, 2**31)]),
    ("new_EdgeGapParams", GAP_TYPES, [(1,), (True, "3"), (True, 3, 4, 2**31)]),
])
def test_constructor_overload_texts(entry, types, bad):
    cls = entry[4:]
    protos = prototypes(cls, types)
    for args in bad:
        with pytest.raises(TypeError) as e:
            getattr(z, entry)(*args)
        assert str(e.value) == overload_text(entry, protos)
    check_overload_counts(getattr(z, entry), entry, protos, len(types), fewest=1)


def test_bools_stand_for_numbers_and_ints_for_doubles():
    assert defect_values(pyzenv.EdgePositionDefectParams(True))[0] == 1.0
    assert defect_values(pyzenv.EdgePositionDefectParams(4, 1000))[:2] == [4.0, 1000.0]
    assert gap_values(pyzenv.EdgeGapParams(True, True))[1] == 1.0
    assert gap_values(pyzenv.EdgeGapParams(True, 3, 1000))[1:3] == [3.0, 1000.0]


def test_number_and_bool_targets():
    p = pyzenv.EdgePositionDefectParams()
    import ctypes
    m1, m2 = pyzenv.ZnMatx11d(), pyzenv.ZnMatx11d()
    t1, t2 = z.ZnMatx11d_val_get(m1), z.ZnMatx11d_val_get(m2)
    assert p.get_defect_distance(t1, t2) is None
    assert (ctypes.c_double.from_address(int(t1)).value, ctypes.c_double.from_address(int(t2)).value) == (4.0, 1000.0)
    left, right = bools(2)
    p.enable_filter_right_defect(True)
    assert p.get_filter_defect_enabled(left, right) is None
    assert (_zntest.bool_value(left), _zntest.bool_value(right)) == (False, True)
    head = "in method 'EdgePositionDefectParams_get_filter_defect_enabled', argument 3 of type 'bool &'"
    with pytest.raises(ValueError, match="^" + re.escape("invalid null reference " + head) + "$"):
        p.get_filter_defect_enabled(left, None)
    with pytest.raises(TypeError, match="^" + re.escape(head) + "$"):
        p.get_filter_defect_enabled(left, True)
    with pytest.raises(TypeError, match="argument 2 of type 'double &'"):
        p.get_defect_distance(1.0, 2.0)
    with pytest.raises(ValueError, match=re.escape("invalid null reference in method 'EdgeGapParams_get_gap_size', "
                                                   "argument 3 of type 'double &'")):
        pyzenv.EdgeGapParams().get_gap_size(doubles(1)[1][0], None)


@pytest.mark.parametrize("make,setter,args", [
    (pyzenv.EdgePositionDefectParams, "set_defect_distance", (5.0, 4.0)),
    (pyzenv.EdgePositionDefectParams, "set_defect_size", (-1.0, 4.0)),
    (pyzenv.EdgePositionDefectParams, "set_defect_area", (float("nan"), 4.0)),
    (pyzenv.EdgePositionDefectParams, "set_defect_max_num", (-1,)),
    (pyzenv.EdgeGapParams, "set_gap_size", (3.0, 2.0)),
    (pyzenv.EdgeGapParams, "set_gap_maxnum", (-5,)),
    (pyzenv.EdgeFitParams, "set_fit_distance_filter", (0,)),
])
def test_setters_refuse_and_store_nothing(make, setter, args):
    p = make()
    look = defect_values if make is pyzenv.EdgePositionDefectParams else gap_values \
        if make is pyzenv.EdgeGapParams else (lambda q: q.get_fit_distance_filter())
    before = look(p)
    assert getattr(p, setter)(*args) is False
    assert look(p) == before
    if make is not pyzenv.EdgeFitParams:
        assert p.is_valid() is True


def test_validity():
    assert pyzenv.EdgePositionDefectParams().is_valid() and pyzenv.EdgeGapParams().is_valid()
    assert pyzenv.EdgePositionDefectParams(5.0, 4.0).is_valid() is False        # the constructor stores what it gets
    assert pyzenv.EdgeGapParams(True, 1.0, 2.0, -1).is_valid() is False
    assert pyzenv.EdgeGapParams(True, 1.0, float("inf")).is_valid() is True
    p = pyzenv.EdgePositionDefectParams(1, 2, True, 3, 4, True, 5, 6, False, False, 7)
    assert p.is_valid() is False
    p.set_defects_sort_type(z.kEdgeFlawSortBySize)
    assert p.is_valid() is True
    assert p.set_defects_sort_type(7) is None and p.get_defects_sort_type() == 0   # refused: nothing stored
    with pytest.raises(OverflowError, match="argument 2 of type 'zenv::EdgeFlawSortType'"):
        p.set_defects_sort_type(2**31)
    assert p.set_defect_distance(0.0, float("inf")) is True and p.set_defect_max_num(0) is True


@pytest.mark.parametrize("cls,change", [
    ("EdgeFitParams", lambda p: p.enable_rescore(True)),
    ("EdgePositionDefectParams", lambda p: p.set_defect_area(1.0, 2.0)),
    ("EdgeGapParams", lambda p: p.enable_ignore_gap_end(True)),
    ("CaliperEdgeSet", lambda p: p.fit_pts.push_back(pyzenv.MultiPoint2f())),
    ("CaliperDualEdgeSet", lambda p: p.fit_pts_edge2.push_back(pyzenv.MultiPoint2f())),
])
def test_exported_copies_are_independent(cls, change):
    import ctypes
    lib = z.__file__
    _, copy, assign, destroy = exported_copy_members(lib, "_ZN4zenv%d%s" % (len(cls), cls))
    p, q = getattr(pyzenv, cls)(), getattr(pyzenv, cls)()
    change(p)
    look = {"EdgeFitParams": lambda o: o.get_rescore_enabled(),
            "EdgePositionDefectParams": lambda o: defect_values(o)[6:8],
            "EdgeGapParams": lambda o: o.get_ignore_gap_end_enabled(),
            "CaliperEdgeSet": lambda o: len(o.fit_pts),
            "CaliperDualEdgeSet": lambda o: len(o.fit_pts_edge2)}[cls]
    assert look(p) != look(q)
    assert assign(int(q.this), int(p.this)) == int(q.this) and look(q) == look(p)
    held = (ctypes.c_double * 64)()
    copy(ctypes.addressof(held), int(p.this))
    change(p)                                          # the copy shares nothing with its source
    destroy(ctypes.addressof(held))
    assert look(q) != look(p) or cls.startswith("Edge")


# ---- the flaw record, the annulus section and their containers -------------------------------------

def test_edge_flaw_record():
    f = pyzenv.EdgeFlaw()
    assert (f.pos.x, f.pos.y, f.area, f.size, f.start_calip_index, f.end_calip_index, f.flaw_type) == \
        (0.0, 0.0, 0.0, 0.0, 0, 0, 0)
    z.EdgeFlaw_flaw_type_set(f, z.kEdgeFlawGap)
    assert f.flaw_type == 7
    z.EdgeFlaw_flaw_type_set(f, 4)
    assert f.flaw_type == 4
    z.EdgeFlaw_area_set(f, 3)
    assert f.area == 3.0 and type(f.area) is float
    p = P(1, 2)
    z.EdgeFlaw_pos_set(f, p)
    p.x = 9.0
    assert f.pos.x == 1.0
    z.EdgeFlaw_pos_get(f).y = 5.0
    assert f.pos.y == 5.0
    with pytest.raises(TypeError, match=re.escape("in method 'EdgeFlaw_pos_set', argument 2 of type '%sPoint2f *'"
                                                  % G)):
        z.EdgeFlaw_pos_set(f, (1, 2))
    with pytest.raises(OverflowError, match="argument 2 of type 'int'"):
        z.EdgeFlaw_start_calip_index_set(f, 2**31)
    with pytest.raises(ValueError, match="invalid null reference"):
        z.EdgeFlaw_pos_set(f, None)
    assert z.EdgeFlaw_area_set(None, 1.0) is None


def test_annulus_section():
    s = pyzenv.CircularAnnulusSection()
    a = s.arc
    assert (s.radial_scale, a.center.x, a.center.y, a.radius, a.start_angle.radian, a.end_angle.radian) == \
        (1.0, 0.0, 0.0, 0.0, 0.0, 0.0)
    z.CircularAnnulusSection_radial_scale_set(s, 2)
    assert s.radial_scale == 2.0
    arc = pyzenv.Arc2f(P(1, 2), 3.0, Radian(0.5), Radian(1.5))
    z.CircularAnnulusSection_arc_set(s, arc)
    arc.radius = 9.0
    assert (s.arc.radius, s.arc.end_angle.radian) == (3.0, 1.5)
    z.CircularAnnulusSection_arc_get(s).radius = 4.0
    assert s.arc.radius == 4.0
    with pytest.raises(TypeError, match=re.escape("argument 2 of type '%sArc2f *'" % G)):
        z.CircularAnnulusSection_arc_set(s, pyzenv.Circle2f())
    with pytest.raises(TypeError, match="argument 2 of type 'double'"):
        z.CircularAnnulusSection_radial_scale_set(s, "2")
    with pytest.raises(ValueError, match="invalid null reference"):
        z.CircularAnnulusSection_arc_set(s, None)
    v = pyzenv.ZnCircularAnnulusSectionVec()
    v.append(s)
    s.radial_scale = 7.0
    assert v[0].radial_scale == 2.0


def test_flaw_container_views():
    v = pyzenv.ZnEdgeFlawVec(2)
    pos = v[0].pos
    pos.x = 3.0
    assert v[0].pos.x == 3.0
    for _ in range(100):                               # the storage moves: the view becomes a copy
        v.push_back(pyzenv.EdgeFlaw())
    assert pos.x == 3.0 and v[0].pos.x == 3.0


@pytest.mark.parametrize("cls,members,vec", [
    ("CaliperEdgeSet", ["caplier_results", "estimate_pts", "fit_pts"], None),
    ("CaliperDualEdgeSet", ["caliper_edges", "estimate_pts", "fit_pts_edge1", "fit_pts_edge2"], None),
])
def test_caliper_edge_sets(cls, members, vec):
    s = getattr(pyzenv, cls)()
    for name in members:
        segments = name in ("caplier_results", "caliper_edges")
        kind = pyzenv.MultiSegment2fVec if segments else pyzenv.MultiPoint2fVec
        item = pyzenv.MultiSegment2f if segments else pyzenv.MultiPoint2f
        get, put = getattr(z, "%s_%s_get" % (cls, name)), getattr(z, "%s_%s_set" % (cls, name))
        view = get(s)
        assert type(view) is kind and len(view) == 0
        view.push_back(item())
        assert len(get(s)) == 1                         # a view of the set's own vector
        put(s, get(s))
        assert len(get(s)) == 1
        given = kind()
        given.push_back(item())
        given.push_back(item())
        put(s, given)
        given.push_back(item())
        assert len(get(s)) == 2                         # the setter copies
        other = pyzenv.MultiPoint2fVec() if segments else pyzenv.MultiSegment2fVec()
        with pytest.raises(TypeError, match="argument 2 of type 'std::vector< lumenfold::geometry::Multi"):
            put(s, other)
        with pytest.raises(TypeError):
            put(s, [item()])
        with pytest.raises(ValueError, match="invalid null reference"):
            put(s, None)
    assert getattr(z, cls + "_clear")(s) is None
    assert all(len(getattr(s, name)) == 0 for name in members)
