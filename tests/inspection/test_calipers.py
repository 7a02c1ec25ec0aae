"""The calipers at work: defaults and refused settings, single edges and
pairs against the NumPy reference (tests/inspection/caliper_reference.py),
orders, polarities, thresholds and scores, mask regions, the runs that
return False or raise, result records and containers, views of the
caliper's objects, the annular caliper and the measure pairs, and results
independent of the thread count."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.helpers import run_python
from tests.imgproc.ops_helpers import pointers, set_threads
from tests.inspection import caliper_reference as ref

P, Radian = pyzenv.Point2f, pyzenv.Radian


def rect(cx, cy, w, h, angle=0.0):
    return pyzenv.RotateRect2f(P(cx, cy), pyzenv.Size2f(w, h), Radian(angle))


def as_tuple(r):
    return (r.center.x, r.center.y, r.size.w, r.size.h, r.radian.radian)


KEEP = []


def mat(a):
    """A Mat over the array's elements (kept alive for the session)."""
    a = np.ascontiguousarray(a)
    KEEP.append(a)
    return over(a)


def single_results(c):
    out = []
    for i in range(c.get_result_num()):
        r = pyzenv.CaliperSingleEdgeResult()
        assert c.get_caliper_result(i, r) is True
        out.append(r)
    return out


def dual_results(c):
    out = []
    for i in range(c.get_result_num()):
        r = pyzenv.CaliperDualEdgeResult()
        assert c.get_caliper_result(i, r) is True
        out.append(r)
    return out


def samples_of(img, r):
    """The reference's samples of a rectangle given as a RotateRect2f (in
    float32 positions, as the library holds them)."""
    t = tuple(float(np.float32(v)) for v in as_tuple(r))
    X, Y = ref.grid(t)
    return ref.bilinear(img, X, Y), t


def scene(seed=0):
    """A 200 x 200 8U scene of three straight edges and a bar, noise sigma 2."""
    v = ref.step_scene((200, 200), (60.3, 0), 0.05)
    v += ref.bar_scene((200, 200), (120.6, 0), -0.03, 14.2, dark=0, contrast=-50)
    return ref.to_u8(v, noise=2.0, seed=seed)


# ---- settings ------------------------------------------------------------------------------------

def test_defaults():
    c = pyzenv.CaliperSingleEdge()
    assert (c.get_edge_polarity(), c.get_sensitivity_threshold(), c.get_contrast_threshold(),
            c.get_filter_half_size(), c.get_max_result_num(), c.get_edge_order()) == (2, 0.0, 5.0, 4, 1, 0)
    enabled = [getattr(c, "is_function_%s_enabled" % s)() for s in
               ("contrast", "center_distance", "center_offset", "polarity", "light_polarity", "dark_polarity")]
    assert enabled == [True, False, False, False, False, False]
    v, t = pointers(pyzenv.ZnVec4d, 4)
    w, (u,) = pointers(pyzenv.ZnVec1d, 1)
    c.get_function_contrast(*t, u)
    assert [v[k] for k in range(4)] + [w[0]] == [0.0, 0.0, 255.0, 1.0, 1.0]
    assert c.get_result_num() == 0 and c.get_project_image().empty() and len(c.get_mask_region()) == 0
    d = pyzenv.CaliperDualEdge()
    assert (d.get_edge1_polarity(), d.get_edge2_polarity(), d.get_edge_pair_width(), d.get_contrast_threshold(),
            d.get_filter_half_size(), d.get_max_result_num()) == (0, 1, 20.0, 5.0, 4, 1)
    assert d.is_function_contrast_enabled() and not d.is_function_straddle_enabled()
    a = pyzenv.AnnularCaliper()
    assert (a.get_edge_polarity(), a.is_angle_normalization(), a.get_edge_sort_type(), a.get_result_num()) == \
        (2, True, z.kCaliperEdgeSortByScore, 0)
    m = pyzenv.CaliperMeasurePairs()
    assert (m.get_edge1_polarity(), m.get_edge2_polarity(), m.get_contrast_threshold(), m.get_filter_half_size(),
            m.get_select_type()) == (0, 1, 5.0, 4, 0)


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("cls,setter,getter,good,bad", [
    ("CaliperSingleEdge", "set_sensitivity_threshold", "get_sensitivity_threshold", [0, 55.5, 100], [-1, 100.5, NAN]),
    ("CaliperSingleEdge", "set_contrast_threshold", "get_contrast_threshold", [0, 12, 1e6], [-0.1, INF, NAN]),
    ("CaliperSingleEdge", "set_filter_half_size", "get_filter_half_size", [1, 2, 64], [0, -3, 65]),
    ("CaliperSingleEdge", "set_max_result_num", "get_max_result_num", [1, 7, 2**31 - 1], [0, -1]),
    ("CaliperDualEdge", "set_edge_pair_width", "get_edge_pair_width", [0.5, 40], [0, -1, NAN, INF]),
    ("CaliperDualEdge", "set_contrast_threshold", "get_contrast_threshold", [0, 3], [-1, NAN]),
    ("CaliperDualEdge", "set_filter_half_size", "get_filter_half_size", [3], [0, 100]),
    ("CaliperDualEdge", "set_max_result_num", "get_max_result_num", [2], [0]),
    ("AnnularCaliper", "set_sensitivity_threshold", "get_sensitivity_threshold", [20], [101]),
    ("AnnularCaliper", "set_contrast_threshold", "get_contrast_threshold", [9], [-2]),
    ("AnnularCaliper", "set_filter_half_size", "get_filter_half_size", [6], [0]),
    ("AnnularCaliper", "set_max_result_num", "get_max_result_num", [3], [0]),
    ("CaliperMeasurePairs", "set_filter_half_size", "get_filter_half_size", [5], [0, 65]),
])
def test_setters_take_and_refuse(cls, setter, getter, good, bad):
    c = getattr(pyzenv, cls)()
    for value in good:
        assert getattr(c, setter)(value) is True
        assert getattr(c, getter)() == value
    for value in bad:
        before = getattr(c, getter)()
        assert getattr(c, setter)(value) is False
        assert getattr(c, getter)() == before


def test_measure_pairs_contrast_threshold_takes_anything():
    m = pyzenv.CaliperMeasurePairs()
    assert m.set_contrast_threshold(12) is None and m.get_contrast_threshold() == 12.0
    m.set_contrast_threshold(-3)
    assert m.get_contrast_threshold() == 0.0


# ---- single edges against the reference -----------------------------------------------------------

@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32])
@pytest.mark.parametrize("geometry", [(100, 60, 180, 20, 0.0), (100.3, 70.7, 170, 15.5, 0.04),
                                      (101, 99, 160, 31, math.pi + 0.02), (90, 90, 150, 9, -0.3)])
def test_single_edges_match_the_reference(dtype, geometry):
    img = scene(1).astype(dtype) * (3 if dtype != np.uint8 else 1)
    r = rect(*geometry)
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(20)
    c.set_contrast_threshold(15)
    assert c.execute(mat(img), r) is True
    samples, t = samples_of(img, r)
    expected = ref.single(samples, t, threshold=15, max_num=20, polarity=2, full=ref.full_range(dtype))
    got = single_results(c)
    assert len(got) == len(expected) >= 3
    for g, (offset, contrast, pol, score) in zip(got, expected):
        assert abs(g.offset - offset) < 1e-3
        assert abs(g.contrast - contrast) < 1e-3 * max(1.0, contrast)
        assert g.polarity == pol and abs(g.score - score) < 1e-5
        x, y = ref.point_at(t, g.offset)
        assert abs(g.edge_point.x - x) < 1e-3 and abs(g.edge_point.y - y) < 1e-3
        assert 0 < g.sensitivity <= 100
    assert max(g.sensitivity for g in got) == 100.0
    proj, deriv = ref.analyse(samples, 4)
    assert np.allclose(read(c.get_project_image(), np.float32)[0], proj, atol=1e-3 * (3 if dtype != np.uint8 else 1))
    assert np.allclose(read(c.get_contrast_image(), np.float32)[0], deriv, atol=1e-3 * 3)


def test_edge_angles_follow_the_gradient():
    for normal in (0.3, 2.0, -1.2, math.pi):
        img = ref.to_u8(ref.step_scene((120, 120), (60, 60), normal))
        c = pyzenv.CaliperSingleEdge()
        assert c.execute(mat(img), rect(60, 60, 60, 10, normal + 0.1))
        (e,) = single_results(c)
        assert e.polarity == 0
        assert abs(math.remainder(e.angle.radian - normal, 2 * math.pi)) < 0.02
        assert -math.pi < e.angle.radian <= math.pi
        # the opposite search direction meets the edge from light to dark
        assert c.execute(mat(img), rect(60, 60, 60, 10, normal + math.pi))
        (e,) = single_results(c)
        assert e.polarity == 1 and abs(math.remainder(e.angle.radian - normal, 2 * math.pi)) < 0.02


def edges_scene():
    """Steps up at x = 30 (contrast 40), 70 (80) and down at 110 (100) along a 150-wide caliper."""
    x = np.arange(160)
    row = 20 + 40 * (x >= 30) + 80 * (x >= 70) - 100 * (x >= 110)
    return np.tile(row, (20, 1)).astype(np.uint8)


def offsets(c):
    """The image columns of the edges of a caliper centred on column 79.5."""
    return [r.offset + 79.5 for r in single_results(c)]


def near(got, expected):
    return len(got) == len(expected) and all(abs(a - b) < 0.05 for a, b in zip(got, expected))


@pytest.mark.parametrize("order,polarity,expected", [
    (z.EdgeOrderType_kBestScore, 2, [109.5, 69.5, 29.5]),
    (z.EdgeOrderType_kFirstEdge, 2, [29.5, 69.5, 109.5]),
    (z.EdgeOrderType_kLastEdge, 2, [109.5, 69.5, 29.5]),
    (z.EdgeOrderType_kFirstEdge, 0, [29.5, 69.5]),
    (z.EdgeOrderType_kLastEdge, 0, [69.5, 29.5]),
    (z.EdgeOrderType_kBestScore, 1, [109.5]),
])
def test_orders_and_polarities(order, polarity, expected):
    c = pyzenv.CaliperSingleEdge()
    c.set_edge_order(order)
    c.set_edge_polarity(polarity)
    c.set_max_result_num(10)
    assert c.execute(mat(edges_scene()), rect(79.5, 9.5, 150, 20))
    assert near(offsets(c), expected)
    c.set_max_result_num(1)
    assert c.execute(mat(edges_scene()), rect(79.5, 9.5, 150, 20))
    assert near(offsets(c), expected[:1])


def test_thresholds():
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(10)
    c.set_edge_order(z.EdgeOrderType_kFirstEdge)
    img = mat(edges_scene())
    c.set_contrast_threshold(50)
    assert c.execute(img, rect(79.5, 9.5, 150, 20)) and len(offsets(c)) == 2
    c.set_contrast_threshold(0)
    c.set_sensitivity_threshold(60)        # the step of 40 is 40 % of the strongest
    assert c.execute(img, rect(79.5, 9.5, 150, 20)) and len(offsets(c)) == 2
    sens = [r.sensitivity for r in single_results(c)]
    assert sens[1] == 100.0 and abs(sens[0] - 80.0) < 1.0


def test_scoring_functions_weight_the_score():
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(10)
    img = mat(edges_scene())
    r = rect(79.5, 9.5, 150, 20)
    # prefer edges near the caliper's centre (offset 0 at x = 79.5)
    c.enable_function_center_distance(True)
    assert c.set_function_center_distance(0, 1, 80, 0, 3)
    assert c.execute(img, r)
    got = single_results(c)
    assert abs(got[0].offset + 79.5 - 69.5) < 0.05
    for e in got:
        f_contrast = min(1.0, e.contrast / 255)
        f_distance = max(0.0, 1 - abs(e.offset) / 80)
        assert abs(e.score - (f_contrast * f_distance ** 3) ** (1 / 4)) < 1e-9
    # a zero weight leaves a function out; no function: score 1
    c.enable_function_contrast(False)
    assert c.set_function_center_distance(0, 1, 80, 0, 0)
    assert c.execute(img, r) and {e.score for e in single_results(c)} == {1.0}
    # polarity: light-to-dark edges score 0
    c.enable_function_polarity(True)
    assert c.execute(img, r)
    assert {e.polarity: e.score for e in single_results(c)} == {0: 1.0, 1: 0.0}


def test_light_and_dark_side_functions():
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(10)
    c.enable_function_contrast(False)
    c.enable_function_light_polarity(True)
    assert c.execute(mat(edges_scene()), rect(79.5, 9.5, 150, 20))
    by_place = {int(e.offset + 80): e.score for e in single_results(c)}
    # light sides: 60, 140 and 140 (the step down's light side lies before it)
    assert abs(by_place[30] - 60 / 255) < 1e-6 and abs(by_place[70] - 140 / 255) < 1e-6
    assert abs(by_place[110] - 140 / 255) < 1e-6


# ---- grey units of the depth ---------------------------------------------------------------------

def three_levels(dtype, levels, rows=40):
    """Columns 0-19, 20-39 and 40-59 at three grey levels."""
    img = np.full((rows, 60), levels[0], dtype)
    img[:, 20:] = levels[1]
    img[:, 40:] = levels[2]
    return mat(img)


@pytest.mark.parametrize("dtype, levels, full", [
    (np.uint16, (10000, 10300, 40000), 65535.0),   # a step of 300 (1.2 8-bit levels) before one of 29700
    (np.uint8, (40, 46, 156), 255.0),
    (np.float32, (1000.0, 1300.0, 9000.0), 255.0),  # beyond 255 both score 1: the stronger contrast wins
])
def test_the_stronger_edge_wins_on_every_depth(dtype, levels, full):
    c = pyzenv.CaliperSingleEdge()
    assert c.execute(three_levels(dtype, levels), rect(30, 20, 50, 10))
    (e,) = single_results(c)
    assert e.edge_point.x == pytest.approx(39.5, abs=0.05)
    assert e.contrast == pytest.approx(levels[2] - levels[1], rel=1e-4)
    assert e.score == pytest.approx(min(1.0, e.contrast / full), rel=1e-6)


def test_defaults_follow_the_depth_and_settings_are_the_images_own():
    img, r = three_levels(np.uint16, (10000, 10300, 40000)), rect(30, 20, 50, 10)
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(5)
    assert c.execute(img, r) and near(offsets_at(c, 30), [39.5])   # 300 is below 5 levels of 257
    c.set_contrast_threshold(5)                                     # 5 of the image's values
    assert c.get_contrast_threshold() == 5.0
    assert c.execute(img, r) and near(offsets_at(c, 30), [39.5, 19.5])
    assert [e.score for e in single_results(c)] == pytest.approx([29700 / 65535, 300 / 65535])
    assert c.set_function_contrast(0, 0, 255, 1, 1)                 # a ramp to 255 of the image's values
    assert c.execute(img, r) and [e.score for e in single_results(c)] == [1.0, 1.0]
    assert near(offsets_at(c, 30), [39.5, 19.5])                    # equal scores: the stronger first
    c.set_edge_order(z.EdgeOrderType_kFirstEdge)
    assert c.execute(img, r) and near(offsets_at(c, 30), [19.5, 39.5])
    d = pyzenv.CaliperDualEdge()
    d.set_max_result_num(2)
    d.set_contrast_threshold(5)
    bars = np.full((20, 90), 10000, np.uint16)
    bars[:, 8:18] = 10655                                           # a faint bar (1 %), then a strong one
    bars[:, 40:60] = 50000
    assert d.execute(mat(bars), rect(45, 10, 86, 20))
    assert [round(q.two_edge_width, 2) for q in dual_results(d)] == [20.0, 10.0]
    assert d.set_function_contrast(0, 0, 255, 1, 1)
    assert d.execute(mat(bars), rect(45, 10, 86, 20))
    assert [(q.score, round(q.two_edge_width, 2)) for q in dual_results(d)] == [(1.0, 20.0), (1.0, 10.0)]


def offsets_at(c, centre):
    return [r.offset + centre for r in single_results(c)]


# ---- runs that return False or raise ------------------------------------------------------------

def negative_height():
    r = rect(100, 60, 100, 5)
    r.size.h = -5.0           # a member set directly is not checked
    return r


def test_runs_that_return_false_clear_the_results():
    img = scene()
    good = rect(100, 60, 180, 20)
    cases = [
        lambda c: c.execute(pyzenv.Mat(), good),
        lambda c: c.execute(mat(np.dstack([img] * 3)), good),
        lambda c: c.execute(mat(img.astype(np.int16)), good),
        lambda c: c.execute(mat(img.astype(np.float64)), good),
        lambda c: c.execute(mat(img), rect(500, 500, 40, 10)),
        lambda c: c.execute(mat(img), rect(-30, 60, 20, 10, 0.5)),
        lambda c: c.execute(mat(img), rect(100, 60, 2.4, 10)),
        lambda c: c.execute(mat(img), rect(100, 60, 100, 0.4)),
        lambda c: c.execute(mat(img), rect(100, 60, NAN, 10)),
        lambda c: c.execute(mat(img), negative_height()),
        lambda c: (c.set_edge_polarity(7), c.execute(mat(img), good))[1],
        lambda c: (c.set_edge_order(3), c.execute(mat(img), good))[1],
    ]
    for case in cases:
        c = pyzenv.CaliperSingleEdge()
        assert c.execute(mat(img), good) and c.get_result_num() == 1
        assert case(c) is False
        assert c.get_result_num() == 0 and c.get_project_image().empty() and c.get_contrast_image().empty()
    d = pyzenv.CaliperDualEdge()
    assert d.execute(mat(img), good) and d.get_result_num() == 1
    d.set_edge_polarity(0, 5)
    assert d.execute(mat(img), good) is False and d.get_result_num() == 0


def test_a_rectangle_beyond_the_cap_raises_before_changing_anything():
    c = pyzenv.CaliperSingleEdge()
    assert c.execute(mat(scene()), rect(100, 60, 180, 20)) and c.get_result_num() == 1
    for image in (mat(scene()), pyzenv.Mat()):
        with pytest.raises(ValueError, match="rect asks for 8193 x 8193 pixels, more than 2\\^26"):
            c.execute(image, rect(100, 60, 8193, 8193))
        assert c.get_result_num() == 1
    assert c.execute(pyzenv.Mat(), rect(0, 0, 8192, 8192)) is False          # exactly 2^26: no raise
    for tool, call in ((pyzenv.CaliperDualEdge(), lambda t, r: t.execute(pyzenv.Mat(), r)),
                       (pyzenv.CaliperMeasurePairs(),
                        lambda t, r: t.execute(pyzenv.Mat(), r, pyzenv.CaliperMeasurePairsResults()))):
        with pytest.raises(ValueError, match="rect asks for"):
            call(tool, rect(0, 0, 1e12, 2))
    with pytest.raises(ValueError, match="arc and width asks for"):
        pyzenv.AnnularCaliper().execute(pyzenv.Mat(), pyzenv.Arc2f(P(0, 0), 1e7, Radian(0), Radian(6)), 10.0)


# ---- records, containers and views ----------------------------------------------------------------

def test_result_records():
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(3)
    assert c.execute(mat(edges_scene()), rect(79.5, 9.5, 150, 20)) and c.get_result_num() == 3
    r = pyzenv.CaliperSingleEdgeResult()
    r.score = 0.5
    for index in (3, 4, 2**32 - 1):
        assert c.get_caliper_result(index, r) is False and r.score == 0.5
    v = pyzenv.ZnCaliperSingleEdgeResultVec(2)
    assert c.get_caliper_result(0, v[0]) is True
    assert v[0].score == single_results(c)[0].score and v[1].score == 0.0
    c.clear_result()
    assert c.get_result_num() == 0 and c.get_caliper_result(0, r) is False
    assert not c.get_project_image().empty()            # the images stay


def test_views_of_the_caliper():
    c = pyzenv.CaliperSingleEdge()
    m1, m2 = c.get_mask_region(), c.get_mask_region()
    m1.push_back(pyzenv.Polygon2f())
    assert len(m2) == 1 and int(m1.this) == int(m2.this)
    assert int(c.get_project_image().this) == int(c.get_project_image().this)
    assert c.execute(mat(scene()), rect(100, 60, 180, 20))
    image = c.get_project_image()
    del m1, m2
    assert image.cols == 180 and image.rows == 1 and len(c.get_mask_region()) == 1


def test_mask_regions():
    img = mat(edges_scene())
    r = rect(79.5, 9.5, 150, 20)
    c = pyzenv.CaliperSingleEdge()
    c.set_max_result_num(10)
    c.set_edge_order(z.EdgeOrderType_kFirstEdge)
    shell = pyzenv.Ring2f([P(60, -5), P(80, -5), P(80, 30), P(60, 30)])
    mask = pyzenv.MultiPolygon2f()
    poly = pyzenv.Polygon2f()
    poly.outer = shell
    mask.push_back(poly)
    c.set_mask_region(mask)
    mask.clear()                                       # the caliper holds a copy
    assert len(c.get_mask_region()) == 1
    assert c.execute(img, r)
    assert near(offsets(c), [29.5, 109.5])             # the step at 70 lies under the mask
    # masking some rows leaves the projection of the others
    rows = np.tile(np.arange(160, dtype=np.float32), (20, 1))
    rows[10:] += 50
    half = pyzenv.MultiPolygon2f()
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([P(-10, 9.6), P(200, 9.6), P(200, 40), P(-10, 40)])
    half.push_back(poly)
    c.set_mask_region(half)
    assert c.execute(mat(rows), r)
    assert np.allclose(read(c.get_project_image(), np.float32)[0], np.arange(5, 155) + 0.0, atol=1e-4)
    # everything masked: no samples
    poly.outer = pyzenv.Ring2f([P(-10, -10), P(200, -10), P(200, 40), P(-10, 40)])
    whole = pyzenv.MultiPolygon2f()
    whole.push_back(poly)
    c.set_mask_region(whole)
    assert c.execute(mat(rows), r) is False


def test_set_mask_region_turns_views_into_copies():
    c = pyzenv.CaliperSingleEdge()
    mask = pyzenv.MultiPolygon2f()
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([P(1, 1), P(5, 1), P(5, 5)])
    mask.push_back(poly)
    c.set_mask_region(mask)
    element = c.get_mask_region()[0]
    c.set_mask_region(pyzenv.MultiPolygon2f())
    assert len(element.outer) == 3                     # a copy now, readable
    c.set_mask_region(c.get_mask_region())             # its own region: unchanged
    assert len(c.get_mask_region()) == 0


def test_the_projection_image_as_the_image():
    c = pyzenv.CaliperSingleEdge()
    assert c.execute(mat(edges_scene()), rect(79.5, 9.5, 150, 20))
    copy = read(c.get_project_image(), np.float32)
    assert c.execute(c.get_project_image(), rect(74.5, 0, 150, 1)) is True
    (e,) = single_results(c)
    d = pyzenv.CaliperSingleEdge()
    assert d.execute(mat(copy), rect(74.5, 0, 150, 1))
    assert single_results(d)[0].offset == e.offset


def test_views_outlive_a_deleted_caliper():
    code = """
import numpy as np, pyzenv, _pyzenv as z
img = pyzenv.from_numpy(np.tile((np.arange(64) > 30).astype(np.uint8) * 200, (8, 1)))
for cls in (pyzenv.CaliperSingleEdge, pyzenv.CaliperDualEdge):
    c = cls()
    assert c.execute(img, pyzenv.RotateRect2f(pyzenv.Point2f(32, 4), pyzenv.Size2f(60, 6), pyzenv.Radian(0.0)))
    p, q, m = c.get_project_image(), c.get_contrast_image(), c.get_mask_region()
    getattr(z, "delete_" + cls.__name__)(c)
    del c
    junk = [pyzenv.Mat(8, 8, 0) for _ in range(200)]
    print(p.cols, q.cols, len(m))
v = pyzenv.ZnCaliperSingleEdgeResultVec(3)
e = v[1]
del v
e.score = 4.0
print(e.score)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["60", "60", "0", "60", "60", "0", "4.0"]


def test_results_do_not_depend_on_the_thread_count():
    img = mat(scene(3))
    rng = np.random.default_rng(5)
    rects = [rect(*rng.uniform(40, 160, 2), 60, 12, rng.uniform(-3, 3)) for _ in range(40)]

    def run():
        out = []
        for r in rects:
            c = pyzenv.CaliperSingleEdge()
            c.set_max_result_num(5)
            c.set_filter_half_size(2)
            c.execute(img, r)
            out.append([(e.offset, e.contrast, e.score, e.angle.radian) for e in single_results(c)])
            d = pyzenv.CaliperDualEdge()
            d.execute(img, r)
            out.append([(e.two_edge_width, e.score) for e in dual_results(d)])
        return out
    try:
        set_threads(1)
        one = run()
    finally:
        set_threads(-1)
    assert run() == one


# ---- dual edges -------------------------------------------------------------------------------------

def bars_row(n=200):
    """Light bars on a dark row: [40, 52), [100, 130), [150, 158)."""
    x = np.arange(n)
    return (30 + 150 * (((x >= 40) & (x < 52)) | ((x >= 100) & (x < 130)) | ((x >= 150) & (x < 158)))).astype(np.uint8)


def test_dual_edges_match_the_reference():
    img = ref.to_u8(ref.bar_scene((200, 200), (70.4, 0), 0.02, 23.3), noise=2, seed=4)
    for geometry in [(100, 100, 120, 20, 0.0), (100, 90, 130, 11, math.pi / 2 - 1.55)]:
        r = rect(*geometry)
        d = pyzenv.CaliperDualEdge()
        d.set_max_result_num(3)
        assert d.execute(mat(img), r)
        samples, t = samples_of(img, r)
        expected = ref.dual(samples, t, max_num=3)
        got = dual_results(d)
        assert len(got) == len(expected) >= 1
        for g, (o1, o2, width, score) in zip(got, expected):
            assert abs(g.edge1_point_offset - o1) < 1e-3 and abs(g.edge2_point_offset - o2) < 1e-3
            assert abs(g.two_edge_width - width) < 1e-3 and abs(g.score - score) < 1e-5
            assert abs(g.center_offset - (o1 + o2) / 2) < 1e-3
            x, y = ref.point_at(t, g.center_offset)
            assert abs(g.center_point.x - x) < 1e-3 and abs(g.center_point.y - y) < 1e-3
    assert abs(got[0].two_edge_width - 23.3 / math.cos(0.02) * math.cos(0.0)) < 0.5


def test_dual_pairs_are_chosen_greedily_without_overlap():
    img = mat(np.tile(bars_row(), (10, 1)))
    r = rect(99.5, 4.5, 200, 10)
    d = pyzenv.CaliperDualEdge()
    d.set_max_result_num(5)
    assert d.execute(img, r)
    widths = sorted(round(p.two_edge_width) for p in dual_results(d))
    assert widths == [8, 12, 30]
    # the expected width chooses among them
    d.set_max_result_num(1)
    d.enable_function_contrast(False)
    d.enable_function_width_diff_norm_abs(True)
    for expected in (12, 30, 8):
        assert d.set_edge_pair_width(expected)
        assert d.execute(img, r) and round(dual_results(d)[0].two_edge_width) == expected
    # straddle: the pair that spans the centre (x = 99.5): [100, 130) does not, only wide pairs do
    d.enable_function_width_diff_norm_abs(False)
    d.enable_function_straddle(True)
    d.set_edge_polarity(z.EdgePolarityType_kBoth, z.EdgePolarityType_kBoth)
    assert d.execute(img, r)
    (p,) = dual_results(d)
    assert p.edge1_point_offset <= 0 <= p.edge2_point_offset and p.score == 1.0


def test_dual_polarities_and_width_functions():
    img = mat(np.tile(255 - bars_row(), (10, 1)))         # dark bars
    r = rect(99.5, 4.5, 200, 10)
    d = pyzenv.CaliperDualEdge()
    d.set_max_result_num(5)
    assert d.execute(img, r) and sorted(round(p.two_edge_width) for p in dual_results(d)) == [20, 48]
    d.set_edge_polarity(z.EdgePolarityType_kLightToDark, z.EdgePolarityType_kDarkToLight)
    assert d.execute(img, r) and sorted(round(p.two_edge_width) for p in dual_results(d)) == [8, 12, 30]
    d.enable_function_contrast(False)
    d.enable_function_width_diff_norm(True)
    # narrower than expected scores 1, wider 0
    assert d.set_function_width_diff_norm(-1, 1, 0, 1, 1, 0, 0, 0.001, 0, 1)
    d.set_edge_pair_width(13)
    assert d.execute(img, r)
    scores = {round(p.two_edge_width): p.score for p in dual_results(d)}
    assert scores == {8: 1.0, 12: 1.0, 30: 0.0}
    d.enable_function_width_diff_norm(False)
    d.enable_function_average_gray(True)
    assert d.set_function_average_gray(0, 1, 255, 0, 1)      # darker between: better
    d.set_max_result_num(1)
    assert d.execute(img, r) and dual_results(d)[0].score == pytest.approx(1 - 75 / 255, abs=1e-3)


# ---- annular caliper ----------------------------------------------------------------------------

def annular_results(a):
    out = []
    for i in range(a.get_result_num()):
        r = pyzenv.CaliperSingleEdgeResult()
        assert a.get_caliper_result(i, r) is True
        out.append(r)
    return out


def test_annular_edges_along_an_arc():
    center, phi = (100.2, 99.7), 1.1
    img = mat(ref.to_u8(ref.wedge_scene((200, 200), center, phi)))
    a = pyzenv.AnnularCaliper()
    arc = pyzenv.Arc2f(P(*center), 60.0, Radian(0.5), Radian(1.8))
    assert a.execute(img, arc, 10.0)
    (e,) = annular_results(a)
    assert e.polarity == 0 and abs(e.angle.radian - phi) * 60 < 0.05
    assert abs(e.edge_point.x - (center[0] + 60 * math.cos(e.angle.radian))) < 0.01
    assert abs(e.edge_point.y - (center[1] + 60 * math.sin(e.angle.radian))) < 0.01
    assert abs(e.offset - (e.angle.radian - 1.15) * 60) < 0.05
    # the whole circle: the wedge's other edge, light to dark, at phi + pi
    a.set_max_result_num(5)
    a.set_edge_sort_type(z.kCaliperEdgeSortByDirection)
    whole = pyzenv.Arc2f(P(*center), 50.0, Radian(7.0), Radian(7.0 + 2 * math.pi))
    assert a.execute(img, whole, 6.0)
    got = annular_results(a)
    # from 7.0 (0.717 in [0, 2 pi)) the arc meets phi first, from dark to light
    assert [e.polarity for e in got] == [0, 1]
    assert all(0 <= e.angle.radian < 2 * math.pi for e in got)
    assert abs(got[0].angle.radian - phi) * 50 < 0.1 and abs(got[1].angle.radian - (phi + math.pi)) * 50 < 0.1
    a.enable_angle_normalization(False)
    assert a.execute(img, whole, 6.0)
    raw = annular_results(a)
    assert abs(raw[0].angle.radian - (phi + 2 * math.pi)) * 50 < 0.1
    assert abs(raw[1].angle.radian - (phi + 3 * math.pi)) * 50 < 0.1
    # by score: the same two edges
    a.set_edge_sort_type(z.kCaliperEdgeSortByScore)
    assert a.execute(img, whole, 6.0) and len(annular_results(a)) == 2
    a.set_edge_polarity(z.EdgePolarityType_kLightToDark)
    assert a.execute(img, whole, 6.0) and [e.polarity for e in annular_results(a)] == [1]


def test_annular_result_lists_are_copies():
    img = mat(ref.to_u8(ref.wedge_scene((200, 200), (100, 100), 1.0)))
    a = pyzenv.AnnularCaliper()
    assert a.execute(img, pyzenv.Arc2f(P(100, 100), 40.0, Radian(0.5), Radian(1.5)), 8.0)
    first, second = a.get_caliper_results(), a.get_caliper_results()
    assert type(first) is pyzenv.ZnCaliperSingleEdgeResultVec and len(first) == 1
    first[0].score = -1.0
    assert second[0].score != -1.0 and annular_results(a)[0].score != -1.0
    assert a.execute(img, pyzenv.Arc2f(P(100, 100), 40.0, Radian(0.5), Radian(0.5)), 8.0) is False
    assert len(a.get_caliper_results()) == 0 and a.get_result_num() == 0


@pytest.mark.parametrize("arc,width", [((100, 100, 40, 0.5, 0.52), 8.0), ((100, 100, 40, 0, 1), -8.0),
                                       ((100, 100, 40, 0, 1), 0.4), ((100, 100, 3, 0, 1), 10.0),
                                       ((NAN, 100, 40, 0, 1), 8.0), ((900, 900, 40, 0, 1), 8.0)])
def test_annular_runs_that_return_false(arc, width):
    img = mat(ref.to_u8(ref.wedge_scene((200, 200), (100, 100), 1.0)))
    a = pyzenv.AnnularCaliper()
    cx, cy, r, s, e = arc
    assert a.execute(img, pyzenv.Arc2f(P(cx, cy), r, Radian(s), Radian(e)), width) is False
    negative = pyzenv.Arc2f(P(100, 100), 40, Radian(0), Radian(1))
    negative.radius = -40.0   # a member set directly is not checked
    assert a.execute(img, negative, 8.0) is False


# ---- measure pairs --------------------------------------------------------------------------------

def test_measure_pairs():
    import sys
    from tests.helpers import TEST_EXT
    if TEST_EXT not in sys.path:
        sys.path.insert(0, TEST_EXT)
    import _zntest
    img = mat(np.tile(bars_row(), (10, 1)))
    r = rect(99.5, 4.5, 200, 10)
    m = pyzenv.CaliperMeasurePairs()
    res = pyzenv.CaliperMeasurePairsResults()
    assert m.execute(img, r, res) is True
    dv = _zntest.number_vector_values
    assert [round(v, 3) for v in dv(res.intral_distances)] == [12.0, 30.0, 8.0]
    assert [round(v, 3) for v in dv(res.inter_distances)] == [48.0, 20.0]
    assert [round(p.x, 2) for p in res.edge1_pts] == [39.5, 99.5, 149.5]
    assert [round(p.x, 2) for p in res.edge2_pts] == [51.5, 129.5, 157.5]
    assert list(res.edge1_polarities) == [0, 0, 0] and list(res.edge2_polarities) == [1, 1, 1]
    assert [round(v) for v in dv(res.edge1_contrasts)] == [150, 150, 150]
    for select, widths in ((z.CaliperMeasurePairs_SelectType_kFirstOnly, [12.0]),
                           (z.CaliperMeasurePairs_SelectType_kLastOnly, [8.0])):
        m.set_select_type(select)
        assert m.execute(img, r, res)
        assert [round(v, 3) for v in dv(res.intral_distances)] == widths and dv(res.inter_distances) == []
    # the other polarities pair the gaps between the bars
    m.set_select_type(z.CaliperMeasurePairs_SelectType_kAll)
    m.set_edge_polarity(z.EdgePolarityType_kLightToDark, z.EdgePolarityType_kDarkToLight)
    assert m.execute(img, r, res)
    assert [round(v, 3) for v in dv(res.intral_distances)] == [48.0, 20.0]
    # a view of the record's points taken before a run becomes a copy
    point = res.edge1_pts[0]
    m.set_select_type(9)
    assert m.execute(img, r, res) is False
    assert len(res.edge1_pts) == 0 and dv(res.intral_distances) == [] and round(point.x, 2) == 51.5
    z.CaliperMeasurePairsResults_inter_distances_set(res, pyzenv.CaliperMeasurePairsResults().intral_distances)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
def test_integer_images_sample_as_their_float_copies(dtype):
    # the 32F rows of 8U and 16U sources give the bits of the converted image,
    # inside (vector blocks) and at the image's edges (pixel by pixel)
    img = (scene(7).astype(np.uint32) * (1 if dtype == np.uint8 else 257)).astype(dtype)
    rng = np.random.default_rng(8)
    for _ in range(30):
        r = rect(*rng.uniform(-10, 210, 2), rng.uniform(20, 120), rng.uniform(1, 30), rng.uniform(-4, 4))
        c, f = pyzenv.CaliperSingleEdge(), pyzenv.CaliperSingleEdge()
        a, b = c.execute(mat(img), r), f.execute(mat(img.astype(np.float32)), r)
        assert a == b
        if a:
            assert np.array_equal(read(c.get_project_image(), np.float32), read(f.get_project_image(), np.float32))


def test_annular_integer_images_spread_as_their_float_copies():
    img = ref.to_u8(ref.wedge_scene((200, 200), (100.3, 99.6), 2.0), noise=2, seed=3)
    rng = np.random.default_rng(9)
    for _ in range(20):
        arc = pyzenv.Arc2f(P(*rng.uniform(-20, 220, 2)), rng.uniform(10, 90), Radian(rng.uniform(-7, 7)),
                           Radian(rng.uniform(-7, 7)))
        width = float(rng.uniform(1, 25))
        a, b = pyzenv.AnnularCaliper(), pyzenv.AnnularCaliper()
        a.set_max_result_num(9)
        b.set_max_result_num(9)
        ra, rb = a.execute(mat(img), arc, width), b.execute(mat(img.astype(np.float32)), arc, width)
        assert ra == rb
        assert [(e.offset, e.contrast, e.score) for e in annular_results(a)] == \
            [(e.offset, e.contrast, e.score) for e in annular_results(b)]
