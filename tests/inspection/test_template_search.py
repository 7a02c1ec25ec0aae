"""Template matching on rendered scenes: position and angle accuracy over
translations, whole turns and sizes; occlusion; instances kept apart by
IoU; polygon regions; empty scenes; polarity; the results' values and
lifetimes; independence of the thread count."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over
from tests.helpers import run_python
from tests.imgproc.ops_helpers import set_threads
from tests.inspection.matching_helpers import angle_error, full_rect, runtime, search, trained_plate
from tests.inspection.scenes import BG, FG, occlude, render

W, H = 320, 256


@pytest.fixture(scope="module")
def plate():
    return trained_plate()[0]


@pytest.mark.parametrize("x, y", [(160.0, 128.0), (101.3, 77.8), (231.55, 180.45), (70.9, 190.2)])
def test_translations(plate, x, y):
    img = render(W, H, [(x, y, 0.0, 1.0)], seed=int(x))
    found = search(runtime(plate), img)
    assert len(found) == 1
    r = found[0]
    o = r.get_auxiliary_model_origin1()
    assert abs(o.x - x) <= 0.1 and abs(o.y - y) <= 0.1
    assert r.accepted() and r.is_fine_stage() and r.get_score() > 0.9 and r.get_coverage() > 0.9
    assert r.get_fit_error() < 0.3 and r.get_rotation().radian == 0.0


@pytest.mark.parametrize("deg", [37.3, -123.4, 171.2, -179.6, 90.0])
def test_whole_turns(plate, deg):
    x, y, a = 158.4, 131.7, math.radians(deg)
    img = render(W, H, [(x, y, a, 1.0)], seed=3)
    found = search(runtime(plate, rotate=(-math.pi, math.pi)), img)
    assert len(found) == 1
    r = found[0]
    assert abs(r.get_auxiliary_model_origin1().x - x) <= 0.1 and abs(r.get_auxiliary_model_origin1().y - y) <= 0.1
    assert math.degrees(angle_error(r.get_rotation().radian, a)) <= 0.1


# Parts drawn near the ends of the zone searched (a little beyond those of a
# narrower zone): every turn is reported inside [nominal + low, nominal + low
# + period) for a whole turn, inside [nominal + low, nominal + high] for a
# narrower zone, and names the part's own turn (within what lies beyond).
@pytest.mark.parametrize("nominal, low, high, turns", [
    (0.0, -math.pi, math.pi, [2.9, 3.0, 3.1, 3.14, -3.1, -3.14]),
    (1.0, -math.pi, math.pi, [4.1, 4.14, -2.1, -2.14]),
    (0.0, -1.0, 0.5, [-1.003, -0.99, 0.49, 0.503]),
    (3.0, -0.3, 0.3, [2.697, 2.71, 3.29, 3.303 - 2 * math.pi]),
])
def test_turns_lie_in_the_zone_searched(plate, nominal, low, high, turns):
    spots = [(70.0, 75.0), (200.0, 75.0), (330.0, 75.0), (70.0, 225.0), (200.0, 225.0), (330.0, 225.0)]
    parts = [(x + 0.3, y - 0.2, a, 1.0) for (x, y), a in zip(spots, turns)]
    img = render(400, 300, parts, seed=15)
    dof = pyzenv.TemplateMatchDof()
    assert dof.set_nominal_rotate(pyzenv.Radian(nominal))
    assert dof.set_zone_rotate(pyzenv.Radian(low), pyzenv.Radian(high))
    n, lo_, hi_ = pyzenv.Radian(), pyzenv.Radian(), pyzenv.Radian()
    dof.get_rotate(n, lo_, hi_)
    lo, hi = n.radian + lo_.radian, n.radian + hi_.radian
    whole = hi - lo >= 2 * math.pi - 1e-6
    rt = runtime(plate, num_to_find=len(parts))
    assert rt.set_dof(dof)
    found = search(rt, img)
    assert len(found) == len(parts)
    for x, y, a, _ in parts:
        r = min(found, key=lambda r: math.hypot(r.get_auxiliary_model_origin1().x - x,
                                                r.get_auxiliary_model_origin1().y - y))
        t = r.get_rotation().radian
        assert (lo <= t < lo + 2 * math.pi) if whole else (lo <= t <= hi), (a, t)
        assert angle_error(t, a) <= 0.005, (a, t)


@pytest.mark.parametrize("scale, deg", [(0.91, 0.0), (1.08, 25.0), (1.0, -60.0)])
def test_sizes(plate, scale, deg):
    x, y, a = 161.2, 126.6, math.radians(deg)
    img = render(W, H, [(x, y, a, scale)], seed=4)
    found = search(runtime(plate, rotate=(-math.pi, math.pi), size=(0.9, 1.1)), img)
    assert len(found) == 1
    r = found[0]
    assert abs(r.get_auxiliary_model_origin1().x - x) <= 0.1 and abs(r.get_auxiliary_model_origin1().y - y) <= 0.1
    assert math.degrees(angle_error(r.get_rotation().radian, a)) <= 0.1
    assert r.get_size_x() == pytest.approx(scale, abs=0.006) and r.get_aspect() == pytest.approx(1.0)


def test_occluded_plate_is_found(plate):
    x, y = 160.0, 128.0
    img = occlude(render(W, H, [(x, y, 0.4, 1.0)], seed=5), 166, 80, 200, 180)      # a third of the plate
    found = search(runtime(plate, rotate=(-math.pi, math.pi), accept_threshold=0.5), img)
    assert len(found) == 1 and 0.5 <= found[0].get_score() < 0.85
    assert abs(found[0].get_auxiliary_model_origin1().x - x) <= 0.3


def test_instances_apart_and_iou():
    model = trained_plate()[0]
    poses = [(70.0, 70.0, 0.0, 1.0), (140.0, 80.0, 1.0, 1.0), (240.0, 170.0, -2.0, 1.0)]
    img = render(W, H, poses, seed=6)
    found = search(runtime(model, rotate=(-math.pi, math.pi), num_to_find=5), img)
    got = sorted((round(r.get_auxiliary_model_origin1().x), round(r.get_auxiliary_model_origin1().y)) for r in found)
    assert got == [(70, 70), (140, 80), (240, 170)]
    scores = [r.get_score() for r in found]
    assert scores == sorted(scores, reverse=True)
    # the first two overlap: with no overlap allowed one of them goes
    rt = runtime(model, rotate=(-math.pi, math.pi), num_to_find=5)
    assert rt.set_iou_threshold(0.0)
    assert len(search(rt, img)) == 2
    rt.set_num_to_find(1)
    assert len(search(rt, img)) == 1


def test_polygon_region_leaves_one_out(plate):
    img = render(W, H, [(80.0, 128.0, 0.0, 1.0), (240.0, 128.0, 0.0, 1.0)], seed=7)
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([pyzenv.Point2f(*p) for p in [(150, 0), (319, 0), (319, 255), (150, 255)]])
    region = pyzenv.MultiPolygon2f()
    z.Polygon2fVec_push_back(region, poly)
    found = search(runtime(plate, num_to_find=4), img, region)
    assert len(found) == 1 and abs(found[0].get_auxiliary_model_origin1().x - 240) < 0.2
    rect = pyzenv.Rect2f(pyzenv.Point2f(0, 0), 150, 255)
    found = search(runtime(plate, num_to_find=4), img, rect)
    assert len(found) == 1 and abs(found[0].get_auxiliary_model_origin1().x - 80) < 0.2


def test_empty_scene_and_untrained_model(plate):
    img = render(W, H, [], seed=8)
    assert search(runtime(plate, rotate=(-math.pi, math.pi)), img) == []
    rt = pyzenv.TemplateMatchRuntime()
    assert rt.execute(over(img), full_rect(img)) is False
    rt.set_model(pyzenv.TemplateMatchModel())
    assert rt.execute(over(img), full_rect(img)) is False and rt.get_result_set().get_results_num() == 0
    assert runtime(plate).execute(pyzenv.Mat(), pyzenv.Rect2f()) is False


def test_polarity():
    model = trained_plate()[0]
    img = (FG + BG) - render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=9).astype(np.int32)
    img = img.astype(np.uint8)
    assert search(runtime(model), img) == []
    found = search(runtime(model, ignore_polarity=True), img)
    assert len(found) == 1 and abs(found[0].get_auxiliary_model_origin1().x - 150) <= 0.1


@pytest.mark.parametrize("mode", [z.TemplateMatchRuntime_kQuick, z.TemplateMatchRuntime_kRobustFine])
def test_modes(plate, mode):
    img = render(W, H, [(150.3, 120.6, 0.0, 1.0)], seed=10)
    rt = runtime(plate)
    rt.set_search_mode(mode)
    r = search(rt, img)[0]
    err = abs(r.get_auxiliary_model_origin1().x - 150.3)
    assert r.is_fine_stage() is (mode != z.TemplateMatchRuntime_kQuick)
    assert err <= (0.75 if mode == z.TemplateMatchRuntime_kQuick else 0.1)


def test_result_values(plate):
    x, y, a = 160.0, 120.0, 0.5
    img = render(W, H, [(x, y, a, 1.0)], seed=11)
    rt = runtime(plate, rotate=(-math.pi, math.pi))
    r = search(rt, img)[0]
    t = r.get_transform()
    assert (t.rows, t.cols, t.type()) == (2, 3, 6)
    rect = r.match_rect()
    reg = r.match_region()
    assert reg.type() == 0 and abs(reg.cols - rect.size.w) <= 3 and abs(reg.rows - rect.size.h) <= 3
    assert r.match_region().this != reg.this and r.match_rect() is not rect
    o2 = r.get_auxiliary_model_origin2()
    assert abs(o2.x - x) < 2 and abs(o2.y - y) < 2       # the region's centre lies near the plate's centre
    assert r.get_shear_angle() == 0.0 and r.get_model_index() == 0 and r.get_dof_index() == 0
    assert 0 <= r.get_clutter() < 0.5 and r.get_contrast() > 20 and 0 < r.get_eval() <= r.get_score()
    assert 0.8 < r.get_weighted_score() <= 1.0
    sets = [pyzenv.PointFeatArraySet() for _ in range(3)]
    assert plate.get_train_features(*sets)
    posed = r.get_feature(sets[1])
    p0, q0 = sets[1].point_features[0][0], posed.point_features[0][0]
    c, s = math.cos(r.get_rotation().radian), math.sin(r.get_rotation().radian)
    assert q0.pt.x == pytest.approx(x + c * p0.pt.x - s * p0.pt.y, abs=0.2)
    assert len(posed.chains_info) == len(sets[1].chains_info)


def test_results_outlive_their_set_and_runtime(plate):
    img = render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=12)
    rt = runtime(plate)
    search(rt, img)
    s = rt.get_result_set()
    v = s.get_results()
    r = s.get_result(0)
    with pytest.raises(IndexError):
        s.get_result(1)
    with pytest.raises(IndexError):
        s.get_result(-1)
    score = r.get_score()
    rt.execute(over(render(W, H, [], seed=1)), full_rect(img))
    assert s.get_results_num() == 1 and rt.get_result_set().get_results_num() == 0
    v.append(r)
    s2 = s.get_results()
    assert len(v) == 2 and len(s2) == 1
    del s, rt
    assert r.get_score() == score and v[0].get_score() == score
    s = pyzenv.TemplateMatchResultSet()
    assert s.get_results_num() == 0 and len(s.get_results()) == 0 and s.reset() is None


def test_results_do_not_depend_on_the_thread_count(plate):
    img = render(W, H, [(70.0, 70.0, 0.3, 1.0), (220.0, 160.0, 2.0, 1.0)], seed=13)

    def run():
        found = search(runtime(plate, rotate=(-math.pi, math.pi), num_to_find=3), img)
        return [(r.get_auxiliary_model_origin1().x, r.get_auxiliary_model_origin1().y, r.get_rotation().radian,
                 r.get_score()) for r in found]
    try:
        set_threads(1)
        one = run()
    finally:
        set_threads(-1)
    assert run() == one and len(one) == 2


def test_time_limit_keeps_what_it_has(plate):
    img = render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=14)
    rt = runtime(plate, rotate=(-math.pi, math.pi), time_limit=1)
    assert rt.get_time_limit() == 1
    found = search(rt, img)
    assert len(found) <= 1


def test_dataset_size_fixed(plate):
    img = render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=15)
    model = trained_plate()[0]
    assert model.set_dataset_width_height_fixed(100, 100)
    rt = runtime(model)
    assert rt.execute(over(img), full_rect(img)) is False
    assert model.set_dataset_width_height_unfixed()
    assert len(search(rt, img)) == 1
