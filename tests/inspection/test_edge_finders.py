"""Behaviour of the profile caliper sets, edge widths and finders: layouts,
dual-edge types and width indices, annular widths, the edge-pair finder on
both kinds of set, failures that leave the outputs untouched, masks, edge
orders, the cap on samples, and views that outlive what lent them."""
import math
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over
from tests.helpers import TEST_EXT, run_python
from tests.inspection import edge_scenes as es

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

P, Radian = pyzenv.Point2f, pyzenv.Radian
SHAPE = (120, 160)


def mat(part, seed=0):
    return pyzenv.from_numpy(es.scene(part, seed=seed))


def band(x0, x1, shape=SHAPE):
    """Light where x0 <= x < x1 (exact coverage of vertical edges)."""
    return es.light_part(shape, (x0, 0), 0.0) - es.light_part(shape, (x1, 0), 0.0)


def line_set(y=60.0, x0=10.0, x1=150.0, height=60, width=10, space=5):
    """Calipers along a horizontal segment, searching toward +y."""
    s = pyzenv.LineProfileCaliperSet()
    assert s.set_lineseg(pyzenv.Segment2f(P(x0, y), P(x1, y)))
    assert s.set_caliper_height(height) and s.set_caliper_width(width) and s.set_caliper_space(space)
    return s


def across_set(x=80.0, height=100):
    """Calipers along a vertical segment from the top: they search toward -x,
    across vertical edges."""
    s = pyzenv.LineProfileCaliperSet()
    assert s.set_lineseg(pyzenv.Segment2f(P(x, 20), P(x, 100)))
    assert s.set_caliper_height(height)
    return s


def widths_of(m):
    r = pyzenv.EdgeWidthMeasureResult()
    assert m.get_measure_result(r)
    return r, [[w.width for w in ws] for ws in r.edges_width]


# ---- layouts ---------------------------------------------------------------------------------------

def test_line_set_layout():
    s = line_set(x0=10, x1=150, width=10, space=5)
    rects = s.get_caliper_rects()
    # (140 + 5) // 15 = 9 calipers, the group centred on the segment
    assert len(rects) == 9
    xs = [r.center.x for r in rects]
    assert np.allclose(np.diff(xs), 15) and math.isclose((xs[0] + xs[-1]) / 2, 80.0, abs_tol=1e-4)
    r = rects[0]
    # searching at +90 degrees to the segment: w the caliper height, h its width
    assert (r.size.w, r.size.h) == (60.0, 10.0) and math.isclose(r.radian.radian, math.pi / 2, abs_tol=1e-6)
    roi = pyzenv.RotateRect2f()
    s.get_roi(roi)
    assert (roi.center.x, roi.center.y, roi.size.w, roi.size.h) == (80.0, 60.0, 140.0, 60.0)
    assert s.set_caliper_width(200) and len(s.get_caliper_rects()) == 0


def test_circle_set_layout():
    s = pyzenv.CircleProfileCaliperSet()
    assert s.set_roi(P(80, 60), 20.0, 40.0, Radian(0.0), Radian(math.pi))
    arc = s.get_arc()
    assert (arc.radius, s.get_caliper_height()) == (30.0, 20)
    rects = s.get_caliper_rects()
    assert len(rects) > 3
    for r in rects:                                    # radial, outward, centred on the arc
        phi = math.atan2(r.center.y - 60, r.center.x - 80)
        assert math.isclose(math.hypot(r.center.x - 80, r.center.y - 60), 30.0, abs_tol=1e-3)
        assert math.isclose(math.remainder(r.radian.radian - phi, 2 * math.pi), 0.0, abs_tol=1e-5)
        assert 0 < phi < math.pi
    steps = np.diff([math.atan2(r.center.y - 60, r.center.x - 80) for r in rects]) * 30
    assert np.allclose(steps, s.get_caliper_width() + s.get_caliper_space(), atol=1e-3)


def test_layouts_beyond_the_sample_cap_raise():
    s = pyzenv.LineProfileCaliperSet()
    assert s.set_lineseg(pyzenv.Segment2f(P(0, 0), P(2e7, 0)))
    assert s.set_caliper_height(100) and s.set_caliper_width(1) and s.set_caliper_space(0)
    with pytest.raises(ValueError):
        s.get_caliper_rects()
    m = pyzenv.EdgeWidthMeasure(s)
    with pytest.raises(ValueError):
        m.execute(mat(band(40, 60)))
    f = pyzenv.FindLine()
    assert f.set_roi(pyzenv.RotateRect2f(P(0, 0), pyzenv.Size2f(4e7, 4e4), Radian(0.0)))
    seg = pyzenv.Segment2f(P(1, 2), P(3, 4))
    with pytest.raises(ValueError):
        f.execute(mat(band(40, 60)), seg)
    assert (seg.first.x, seg.second.y) == (1.0, 4.0)


# ---- edge widths -------------------------------------------------------------------------------------

def test_dual_edge_types_on_two_bars():
    # bars 30..45 and 90..120; toward -x each reads dark to light, then light to dark
    img = mat(band(30, 45) + band(90, 120), seed=1)
    m = pyzenv.EdgeWidthMeasure(across_set(height=140))
    r = pyzenv.EdgeWidthMeasureResult()
    assert (r.max_width_id, r.min_width_id) == (0, 0)
    assert m.get_measure_result(r) is True and (r.max_width_id, r.min_width_id, len(r.edges_width)) == (-1, -1, 0)
    m.set_edge_polarity(z.EdgePolarityType_kDarkToLight, z.EdgePolarityType_kLightToDark)
    for kind, want in {z.kDualEdgeOuter: 90.0, z.kDualEdgeInner: 15.0, z.kDualEdgeMaxScore: None}.items():
        m.set_dual_edge_type(kind)
        assert m.execute(img)
        r, got = widths_of(m)
        assert len(got) == len(across_set().get_caliper_rects()) and all(len(w) == 1 for w in got)
        flat = [w[0] for w in got]
        if want is not None:
            assert np.allclose(flat, want, atol=0.1), kind
        else:                                          # equal contrasts: any pair of the walk
            assert all(min(abs(w - 15), abs(w - 30), abs(w - 90)) < 0.1 for w in flat)
        assert (r.max_width_id, r.min_width_id) == (int(np.argmax(flat)), int(np.argmin(flat)))
        pts, seg = r.edges_points[0], r.edges_width[0][0].width_seg
        assert len(pts) == 2 and (seg.first.x, seg.second.x) == (pts[0].x, pts[1].x)
        assert math.isclose(seg.length(), flat[0], rel_tol=1e-6)
    # the width range drops the pairs outside it: nothing left, indices -1
    assert m.set_edge_width_range(40.0, 50.0)
    m.set_dual_edge_type(z.kDualEdgeMaxScore)
    assert m.execute(img)
    r, got = widths_of(m)
    assert all(w == [] for w in got) and (r.max_width_id, r.min_width_id) == (-1, -1)
    # polarities the other way round pair the dark gap between the bars
    assert m.set_edge_width_range(0.0, 1000.0)
    m.set_edge_polarity(z.EdgePolarityType_kLightToDark, z.EdgePolarityType_kDarkToLight)
    assert m.execute(img) and np.allclose([w[0] for w in widths_of(m)[1]], 45.0, atol=0.1)


@pytest.mark.parametrize("direction,polarities,width", [
    (z.kFindDirectionLeftToRight, (0, 1), 30.0),     # walking toward -x: the bar at 90..120 first
    (z.kFindDirectionRightToLeft, (0, 1), 15.0),     # walking toward +x: the bar at 30..45 first
    (z.kFindDirectionCenterOutward, (1, 1), 40.0),   # from x = 80 out: both edges of 60..100 light to dark
    (z.kFindDirectionCenterOutward, (0, 1), None),
    (z.kFindDirectionOutsideIn, (0, 0), 40.0),
])
def test_find_directions_read_polarity_along_the_walk(direction, polarities, width):
    part = band(60, 100) if direction in (z.kFindDirectionCenterOutward, z.kFindDirectionOutsideIn) \
        else band(30, 45) + band(90, 120)
    m = pyzenv.EdgeWidthMeasure(across_set(height=140))
    assert m.set_edge_score_param(pyzenv.DualEdgeScoreParams(pyzenv.SingleEdgeScoreParams(True, False, 20)))
    assert m.set_find_direction(direction)
    m.set_edge_polarity(*polarities)
    assert m.execute(mat(part, seed=2))
    got = widths_of(m)[1]
    if width is None:
        assert all(w == [] for w in got)
    else:
        assert np.allclose([w[0] for w in got], width, atol=0.1)


def test_diameters_on_a_circle_set():
    c, radius = (80.0, 60.0), 35.2
    img = mat(es.disc_part(SHAPE, c, radius), seed=3)
    s = pyzenv.CircleProfileCaliperSet()
    # 14 calipers 15 px apart fill the turn, so opposite ones meet on a diameter
    mid = 14 * 15 / (2 * math.pi)
    assert s.set_roi(P(*c), mid - 10, mid + 10, Radian(0.0), Radian(2 * math.pi))
    m = pyzenv.EdgeWidthMeasure(s)
    m.set_edge_polarity(z.EdgePolarityType_kLightToDark, z.EdgePolarityType_kLightToDark)
    m.set_dual_edge_type(z.kDualEdgeOuterDiameter)
    assert m.execute(img)
    r, got = widths_of(m)
    n = len(s.get_caliper_rects())
    assert len(got) == n // 2
    assert np.allclose([w[0] for w in got], 2 * radius, atol=0.1)
    m.set_dual_edge_type(z.kDualEdgeInnerDiameter)
    assert m.execute(img) and np.allclose([w[0] for w in widths_of(m)[1]], 2 * radius, atol=0.1)
    assert m.set_profile_caliperset(across_set())
    assert m.execute(img) is False                     # diameters need a circle set


def test_annular_widths_are_angles():
    c = (80.0, 60.0)
    yy, xx = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    phi = np.arctan2(yy - c[1], xx - c[0])
    part = ((phi > 0.3) & (phi < 0.9)).astype(float)   # a light wedge of 0.6 rad
    img = mat(part, seed=4)
    a = pyzenv.AnnularEdgeWidthMeasure()
    arc = pyzenv.Arc2f(P(*c), 40.0, Radian(0.0), Radian(1.5))
    assert a.execute(img, arc, 8.0) and a.get_edges_num() == 2
    r = pyzenv.AnnularEdgeWidthMeasureResult()
    for kind in (z.kDualEdgeMaxScore, z.kDualEdgeOuter, z.kDualEdgeInner):
        assert a.get_width(kind, r)
        assert math.isclose(r.width.radian, 0.6, abs_tol=0.01)
        assert (math.isclose(r.edge_angles.first.radian, 0.3, abs_tol=0.01)
                and math.isclose(r.edge_angles.second.radian, 0.9, abs_tol=0.01))
    assert a.get_specifies_edges_width(0, 1, r) and math.isclose(r.width.radian, 0.6, abs_tol=0.01)
    r.width = Radian(9.0)
    for first, second in [(0, 2), (-1, 1), (2, 0), (1, 1 << 30)]:
        assert a.get_specifies_edges_width(first, second, r) is False
        assert r.width.radian == 9.0
    assert a.get_width(z.kDualEdgeOuterDiameter, r) is False and r.width.radian == 9.0


# ---- the edge-pair finder ----------------------------------------------------------------------------

def test_edge_pair_on_a_line_set():
    tilt = math.radians(3)
    left = es.light_part(SHAPE, (60, 60), tilt)
    right = es.light_part(SHAPE, (95, 60), tilt)
    img = mat(left - right, seed=5)                      # a slanted light bar 35 px wide
    f = pyzenv.FindEdgePair(across_set(height=140))
    f.set_edge_polarity(z.EdgePolarityType_kDarkToLight, z.EdgePolarityType_kLightToDark)
    a, b = pyzenv.Segment2f(), pyzenv.Segment2f()
    assert f.get_line_edge_pair(a, b) is False          # before a run
    assert f.execute(img)
    assert f.get_line_edge_pair(a, b) is True
    n = (math.cos(tilt), math.sin(tilt))
    for seg, p0 in ((a, (95, 60)), (b, (60, 60))):      # toward -x: the right edge first
        for p in (seg.first, seg.second):
            assert abs((p.x - p0[0]) * n[0] + (p.y - p0[1]) * n[1]) < 0.1
    arcs = pyzenv.Arc2f(), pyzenv.Arc2f()
    assert f.get_arc_edge_pair(*arcs) is False
    pts, flags = pyzenv.MultiPoint2f(), _zntest.bool_vector([])
    assert f.get_edge1_points(pts, flags) and len(pts) == len(f.get_caliper_rects())


def test_edge_pair_on_a_circle_set():
    c = (80.4, 60.3)
    img = mat(es.disc_part(SHAPE, c, 40.0) - es.disc_part(SHAPE, c, 25.0), seed=6)
    s = pyzenv.CircleProfileCaliperSet()
    assert s.set_roi(P(80, 60), 15.0, 50.0, Radian(0.0), Radian(2 * math.pi))
    f = pyzenv.FindEdgePair(s)
    assert f.execute(img)
    a, b = pyzenv.Arc2f(), pyzenv.Arc2f()
    assert f.get_arc_edge_pair(a, b)
    for arc, radius in ((a, 25.0), (b, 40.0)):
        assert math.hypot(arc.center.x - c[0], arc.center.y - c[1]) < 0.05 and abs(arc.radius - radius) < 0.05
    assert f.get_line_edge_pair(pyzenv.Segment2f(), pyzenv.Segment2f()) is False
    # the percent threshold drops edges weaker than that part of the strongest
    weak = es.disc_part(SHAPE, c, 40.0) - 0.2 * es.disc_part(SHAPE, c, 25.0)
    assert f.set_contrast_percent_threshold(50)
    assert f.execute(mat(weak, seed=7)) is False


# ---- finders -----------------------------------------------------------------------------------------

def test_failed_runs_leave_the_outputs_untouched():
    flat = pyzenv.from_numpy(np.full(SHAPE, 90, np.uint8))
    f = pyzenv.FindLine()
    assert f.set_roi(pyzenv.RotateRect2f(P(80, 60), pyzenv.Size2f(100, 30), Radian(0.0)))
    seg = pyzenv.Segment2f(P(1, 2), P(3, 4))
    pts = pyzenv.MultiPoint2f()
    assert f.get_edge_points(pts) is False              # before a run
    for img in (flat, pyzenv.Mat()):
        assert f.execute(img, seg) is False
        assert (seg.first.x, seg.first.y, seg.second.x, seg.second.y) == (1.0, 2.0, 3.0, 4.0)
    c = pyzenv.FindCircle()
    assert c.set_roi(P(80, 60), 20.0, 40.0, Radian(0.0), Radian(math.pi))
    arc = pyzenv.Arc2f(P(7, 8), 9.0, Radian(0.1), Radian(0.2))
    assert c.execute(flat, arc) is False and (arc.center.x, arc.radius) == (7.0, 9.0)
    e = pyzenv.FindEllipse()
    ell = pyzenv.Ellipse2f(P(7, 8), pyzenv.Size2f(5, 4), Radian(0.3))
    assert e.execute(flat, ell) is False and (ell.center.x, ell.axis.w) == (7.0, 5.0)


def test_outliers_ratio_and_inlier_flags():
    # a step at y = 60 and, under three of the ten calipers, one at y = 70
    part = es.light_part(SHAPE, (0, 60), math.pi / 2)
    part[:, 30:60] = es.light_part(SHAPE, (0, 70), math.pi / 2)[:, 30:60]
    img = mat(part, seed=8)
    f = pyzenv.FindLine()
    assert f.set_roi(pyzenv.RotateRect2f(P(80, 62), pyzenv.Size2f(100, 30), Radian(0.0)))
    seg = pyzenv.Segment2f()
    assert f.execute(img, seg)
    assert abs(seg.first.y - 60) < 0.05 and abs(seg.second.y - 60) < 0.05
    assert (seg.first.x, seg.second.x) == (30.0, 130.0)          # clipped to the region
    pts, flags = pyzenv.MultiPoint2f(), _zntest.bool_vector([])
    assert f.get_edge_points(pts, flags)
    out = [abs(p.y - 70) < 0.5 for p in pts]
    assert sum(out) >= 2 and _zntest.bool_vector_values(flags) == [not o for o in out]
    assert f.set_outliers_ratio(0.1)
    seg2 = pyzenv.Segment2f(P(1, 2), P(3, 4))
    assert f.execute(img, seg2) is False and seg2.first.x == 1.0
    assert f.get_edge_points(pts, flags)
    assert _zntest.bool_vector_values(flags) == [False] * len(pts)


@pytest.mark.parametrize("dtype, scale, faint", [
    (np.uint16, 257.0, 2.55),     # a bar of 1 % of the range, below the threshold of 5 levels
    (np.float32, 10.0, 40.0),     # both bars beyond 255 of the image's values: equal scores
])
def test_the_stronger_bar_wins_on_every_depth(dtype, scale, faint):
    """A faint light bar at y 25-32 above a strong one at y 50-70 (noise of
    sigma 1 level): every tool takes the strong bar."""
    v = 60 + faint * (es.light_part(SHAPE, (0, 25), math.pi / 2) - es.light_part(SHAPE, (0, 32), math.pi / 2))
    v += 100 * (es.light_part(SHAPE, (0, 50), math.pi / 2) - es.light_part(SHAPE, (0, 70), math.pi / 2))
    v += np.random.default_rng(10).normal(0, 1, SHAPE)
    img = (v * scale).astype(dtype) if dtype == np.float32 else np.rint(v * scale).astype(dtype)
    img = over(img).clone()
    f = pyzenv.FindLine()
    f.set_edge_polarity(z.EdgePolarityType_kDarkToLight)
    assert f.set_roi(pyzenv.RotateRect2f(P(80, 55), pyzenv.Size2f(100, 80), Radian(0.0)))
    seg = pyzenv.Segment2f()
    assert f.execute(img, seg) and abs(seg.first.y - 50) < 0.1 and abs(seg.second.y - 50) < 0.1
    cset = line_set(y=50.0, height=80)
    _, widths = widths_of_run(pyzenv.EdgeWidthMeasure(cset), img)
    assert np.allclose([w for ws in widths for w in ws], 20.0, atol=0.1)
    pair = pyzenv.FindEdgePair(cset)
    a, b = pyzenv.Segment2f(), pyzenv.Segment2f()
    assert pair.execute(img) and pair.get_line_edge_pair(a, b)
    assert abs(a.first.y - 50) < 0.1 and abs(b.first.y - 70) < 0.1
    insp = pyzenv.SingleEdgeInspect(cset)
    insp.set_edge_polarity(z.EdgePolarityType_kDarkToLight)
    assert insp.set_edge_score_param(pyzenv.SingleEdgeScoreParams(False, True, 0))
    res = pyzenv.LineSingleEdgeInspectResult()
    assert insp.execute(img) and insp.get_inspect_result(res)
    assert np.allclose([p.y for pts in res.edges.estimate_pts for p in pts], 50.0, atol=0.1)


def widths_of_run(m, img):
    assert m.execute(img)
    return widths_of(m)


def test_edge_orders_and_masks():
    # light bar 50..70 across y: first edge at 50 (dark to light), last at 70
    part = es.light_part(SHAPE, (0, 50), math.pi / 2) - es.light_part(SHAPE, (0, 70), math.pi / 2)
    img = mat(part, seed=9)
    f = pyzenv.FindLine()
    assert f.set_roi(pyzenv.RotateRect2f(P(80, 60), pyzenv.Size2f(100, 40), Radian(0.0)))
    seg = pyzenv.Segment2f()
    for order, y in ((z.EdgeOrderType_kFirstEdge, 50), (z.EdgeOrderType_kLastEdge, 70)):
        f.set_edge_order(order)
        assert f.execute(img, seg) and abs(seg.first.y - y) < 0.05, order
    f.set_edge_order(z.EdgeOrderType_kFirstEdge)
    # a mask over the band y < 60 leaves the edge at 70
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([P(0, 0), P(160, 0), P(160, 60), P(0, 60)])
    mask = pyzenv.MultiPolygon2f()
    mask.push_back(poly)
    f.set_mask_region(mask)
    assert f.execute(img, seg) and abs(seg.first.y - 70) < 0.05
    f.set_edge_polarity(z.EdgePolarityType_kDarkToLight)
    assert f.execute(img, seg) is False                           # the edge at 70 is light to dark


# ---- lifetimes (in a fresh interpreter) ------------------------------------------------------------

LIFETIMES = """
import math, numpy as np, pyzenv, _pyzenv as z
P = pyzenv.Point2f
img = pyzenv.from_numpy(np.tile((np.arange(120) > 60).astype(np.uint8) * 200, (80, 1)))
s = pyzenv.LineProfileCaliperSet()
s.set_lineseg(pyzenv.Segment2f(P(60, 10), P(60, 70)))
s.set_caliper_height(100)
m = pyzenv.EdgeWidthMeasure(s)
m.set_edge_polarity(0, 0)
m.set_dual_edge_type(z.kDualEdgeOuter)
r = pyzenv.EdgeWidthMeasureResult()
print(m.execute(img), m.get_measure_result(r))
widths, points = r.edges_width, r.edges_points
seg = r.edges_width[0][0].width_seg if len(r.edges_width[0]) else pyzenv.EdgeWidth().width_seg
z.delete_EdgeWidthMeasureResult(r)
del r
junk = [pyzenv.ZnEdgeWidthVec(50) for _ in range(200)]
print(len(widths), len(points), seg.first.x >= 0)
f = pyzenv.FindLine()
mask = f.get_mask_region()
z.delete_FindLine(f)
del f
junk = [pyzenv.MultiPolygon2f() for _ in range(200)]
print(len(mask))
c = pyzenv.CircleProfileCaliperSet()
c.set_caliper_width(3)
print(m.get_profile_caliperset(c), c.get_caliper_width())
z.delete_ProfileCaliperSet(c)
print(c.get_caliper_width())
z.delete_CircleProfileCaliperSet(c)
z.delete_CircleProfileCaliperSet(c)
del c
print("done")
"""


def test_views_and_wrong_kind_writes_in_a_fresh_interpreter():
    rc, out, err = run_python(LIFETIMES)
    assert rc == 0, err
    lines = out.split("\n")
    assert lines[0] == "True True" and lines[1].split()[0] == lines[1].split()[1] != "0"
    assert lines[2:] == ["0", "False 3", "3", "done", ""]
