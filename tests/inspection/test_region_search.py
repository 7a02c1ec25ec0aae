"""Region search: settings with their short forms and refusals, training
with clipped rectangles and masks, the search on rendered scenes at
VeryFine (position, angle, size), polarity, orderings, the confusion and
overlap thresholds, empty scenes, results outliving their set and search,
and the entries' texts."""
import math
import re

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over
from tests.helpers import run_python
from tests.inspection.matching_helpers import angle_error
from tests.inspection.scenes import BG, FG, render

W, H = 320, 256
RS = pyzenv.RegionSearch


def trained(size=64, **settings):
    side = int(size * 1.5)
    img = render(side, side, [(side / 2, side / 2, 0.0, 1.0)], size=size, noise=2.0, seed=1)
    rs = RS()
    c = side // 2
    assert rs.train(over(img), pyzenv.ZnRect(c - size // 2 - 4, c - size // 2 - 4, size + 8, size + 8),
                    pyzenv.ZnPoint2f(c, c))
    rs.set_scale_enabled(False)
    assert rs.set_accuracy(RS.AccuracyVeryFine)
    for name, value in settings.items():
        getattr(rs, name)(*value) if isinstance(value, tuple) else getattr(rs, name)(value)
    return rs, float(c)


def found(rs, img, rect=None):
    assert rs.execute(over(img), rect or pyzenv.ZnRect(0, 0, img.shape[1], img.shape[0])) is True
    s = rs.get_result_set()
    assert s.get_results_num() == rs.get_result_num()
    return [s.get_result(i) for i in range(s.get_results_num())]


def test_constants_and_defaults():
    assert (RS.AlgorithmLinearSearch, RS.AlgorithmLinearCNLPAS) == (1, 2)
    assert (RS.AccuracyVeryFine, RS.AccuracyFine, RS.AccuracyCoarse) == (1, 2, 4)
    rs = RS()
    assert (rs.get_accept_threshold(), rs.get_confusion_threshold(), rs.get_overlap_threshold(),
            rs.get_num_to_find()) == (0.8, 1.0, 0.6, 1)
    assert all(getattr(rs, g)() is True for g in ("get_auto_pyramid_layers", "get_auto_rotate_step",
                                                    "get_scale_enabled", "get_auto_scale_step",
                                                    "get_ignore_polarity", "get_is_full_image"))
    a, b = pyzenv.Radian(1), pyzenv.Radian(2)
    assert rs.get_rotate_extent(a, b) is None and (a.radian, b.radian) == (0.0, 0.0)


def test_short_forms_and_refusals():
    rs = RS()
    for name, short, value in [("accept_threshold", 0.8, 0.5), ("confusion_threshold", 1.0, 0.9),
                               ("overlap_threshold", 0.6, 0.2), ("num_to_find", 1, 3)]:
        assert getattr(rs, "set_" + name)(value) is True and getattr(rs, "get_" + name)() == value
        assert getattr(rs, "set_" + name)() is True and getattr(rs, "get_" + name)() == short
    for setter, getter in [("set_auto_pyramid_layers", "get_auto_pyramid_layers"),
                           ("set_auto_rotate_step", "get_auto_rotate_step"), ("set_scale_enabled", "get_scale_enabled"),
                           ("set_auto_scale_step", "get_auto_scale_step"), ("set_ignore_polarity", "get_ignore_polarity"),
                           ("enable_full_image", "get_is_full_image")]:
        assert getattr(rs, setter)(False) is None and getattr(rs, getter)() is False
        assert getattr(rs, setter)() is None and getattr(rs, getter)() is True
    assert rs.set_rotate_extent(pyzenv.Radian(-1)) is True
    a, b = pyzenv.Radian(), pyzenv.Radian()
    rs.get_rotate_extent(a, b)
    assert (a.radian, b.radian) == (-1.0, 0.0)
    assert rs.set_rotate_extent() is True
    for call in [lambda: rs.set_algorithm(3), lambda: rs.set_accuracy(3), lambda: rs.set_pyramid_layers(0),
                 lambda: rs.set_rotate_extent(pyzenv.Radian(1), pyzenv.Radian(0)),
                 lambda: rs.set_rotate_step(pyzenv.Radian(0)), lambda: rs.set_scale_step(-1.0),
                 lambda: rs.set_accept_threshold(2.0), lambda: rs.set_num_to_find(0)]:
        assert call() is False
    assert rs.get_algorithm() == 1 and rs.get_accuracy() == 2 and rs.get_rotate_step().radian == 0.0
    assert rs.set_pyramid_layers(3) and rs.get_pyramid_layers() == 3 and rs.get_auto_pyramid_layers() is False
    assert rs.set_rotate_step(pyzenv.Radian(0.1)) and rs.get_auto_rotate_step() is False
    assert rs.set_scale_step(0.05) and rs.get_scale_step() == 0.05


def test_training_clips_and_reads_back():
    img = render(100, 80, [(50, 40, 0.0, 1.0)], size=40, seed=2)
    rs = RS()
    assert rs.train(over(img), pyzenv.ZnRect(-10, 60, 50, 50), pyzenv.ZnPoint2f(5, 70)) is True
    r = pyzenv.ZnRect()
    assert rs.get_train_rect_region(r) and (r.x, r.y, r.width, r.height) == (0, 60, 40, 20)
    for name, shape in [("src", (80, 100)), ("model", (20, 40)), ("mask", (20, 40))]:
        m = pyzenv.Mat()
        assert getattr(rs, "get_train_%s_image" % name)(m) and (m.rows, m.cols) == shape
    o = pyzenv.ZnPoint2f()
    assert rs.get_model_origin(o) and (o.x, o.y) == (5.0, 70.0)
    for rect in [pyzenv.ZnRect(200, 0, 10, 10), pyzenv.ZnRect(0, 0, 0, 5), pyzenv.ZnRect(-50, -50, 20, 20)]:
        assert rs.train(over(img), rect, o) is False
    assert rs.is_trained() and rs.train(over(img), over(np.zeros((3, 3), np.uint8)), r, o) is False
    rs.untrain()
    assert rs.is_trained() is False and rs.get_model_origin(o) is False
    assert rs.execute(over(img), pyzenv.ZnRect(0, 0, 100, 80)) is False


@pytest.mark.parametrize("x, y, deg, scale", [(151.3, 120.6, 0.0, 1.0), (101.7, 88.25, 0.0, 1.0),
                                                 (160.4, 128.8, 23.0, 1.0), (160.2, 127.9, -41.5, 1.0),
                                                 (158.6, 130.1, 12.0, 1.06), (162.3, 125.4, 0.0, 0.93)])
def test_very_fine_accuracy(x, y, deg, scale):
    rs, _ = trained(set_rotate_extent=(pyzenv.Radian(-0.8), pyzenv.Radian(0.8)), set_scale_enabled=(scale != 1.0))
    img = render(W, H, [(x, y, math.radians(deg), scale)], seed=3, ss=8)
    res = found(rs, img)
    assert len(res) == 1
    r = res[0]
    p = r.get_position()
    assert abs(p.x - x) <= 0.1 and abs(p.y - y) <= 0.1, (p.x - x, p.y - y)
    assert math.degrees(angle_error(r.get_rotate().radian, math.radians(deg))) <= 0.1
    assert r.get_size() == pytest.approx(scale, abs=0.005) and r.is_accepted() and r.get_score() > 0.95


# Parts drawn near the ends of the rotate extent (a little beyond those of a
# narrower one): every turn is reported inside [low, low + 2 pi) for a whole
# turn, inside [low, high] for a narrower extent.
@pytest.mark.parametrize("low, high, turns", [
    (-math.pi, math.pi, [2.9, 3.0, 3.1, 3.14, -3.1, -3.14]),
    (-1.0, 0.5, [-1.003, -0.99, 0.49, 0.503]),
])
def test_turns_lie_in_the_extent_searched(low, high, turns):
    spots = [(70.0, 75.0), (200.0, 75.0), (330.0, 75.0), (70.0, 225.0), (200.0, 225.0), (330.0, 225.0)]
    parts = [(x + 0.3, y - 0.2, a, 1.0) for (x, y), a in zip(spots, turns)]
    rs, _ = trained(set_rotate_extent=(pyzenv.Radian(low), pyzenv.Radian(high)), set_num_to_find=len(parts))
    lo_, hi_ = pyzenv.Radian(), pyzenv.Radian()
    rs.get_rotate_extent(lo_, hi_)
    lo, hi = lo_.radian, hi_.radian
    whole = hi - lo >= 2 * math.pi - 1e-6
    res = found(rs, render(400, 300, parts, seed=15))
    assert len(res) == len(parts)
    for x, y, a, _ in parts:
        r = min(res, key=lambda r: math.hypot(r.get_position().x - x, r.get_position().y - y))
        t = r.get_rotate().radian
        assert (lo <= t < lo + 2 * math.pi) if whole else (lo <= t <= hi), (a, t)
        assert angle_error(t, a) <= 0.005, (a, t)


@pytest.mark.parametrize("algorithm", [RS.AlgorithmLinearSearch, RS.AlgorithmLinearCNLPAS])
def test_algorithms_agree(algorithm):
    rs, _ = trained(set_algorithm=algorithm, set_num_to_find=3)
    img = render(W, H, [(80.0, 70.0, 0.0, 1.0), (230.0, 170.0, 0.0, 1.0)], seed=4)
    pos = sorted((round(r.get_position().x), round(r.get_position().y)) for r in found(rs, img))
    assert pos == [(80, 70), (230, 170)]


def test_masked_model():
    side = 96
    img = render(side, side, [(48, 48, 0.0, 1.0)], size=64, noise=2.0, seed=1)
    mask = np.zeros_like(img)
    mask[16:48, 16:80] = 255
    rs = RS()
    assert rs.train(over(img), over(mask), pyzenv.ZnRect(10, 10, 76, 76), pyzenv.ZnPoint2f(48, 48))
    rs.set_scale_enabled(False)
    m = pyzenv.Mat()
    assert rs.get_train_mask_image(m) and (m.rows, m.cols) == (76, 76)
    scene = render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=5)
    scene[130:, :] = BG          # the lower half of the plate gone: the masked part still matches
    res = found(rs, scene)
    assert len(res) == 1 and abs(res[0].get_position().x - 150) <= 0.3


def test_polarity():
    rs, _ = trained()
    img = ((FG + BG) - render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=6).astype(np.int32)).astype(np.uint8)
    assert len(found(rs, img)) == 1
    rs.set_ignore_polarity(False)
    assert found(rs, img) == []


def test_orderings_and_thresholds():
    rs, _ = trained(set_num_to_find=5, set_accept_threshold=0.6)
    poses = [(70.0, 60.0, 0.0, 1.0), (220.0, 70.0, 0.0, 1.0), (130.0, 190.0, 0.0, 1.0)]
    img = render(W, H, poses, seed=7)
    img[40:80, 200:215] = BG      # spoil one plate a little
    s = (found(rs, img), rs.get_result_set())[1]
    res = [s.get_result(i) for i in range(s.get_results_num())]
    assert len(res) == 3
    s.order_by_positonX()
    assert [round(s.get_result(i).get_position().x) for i in range(3)] == [70, 130, 220]
    s.order_by_positonY()
    assert [round(s.get_result(i).get_position().y) for i in range(3)] == [60, 70, 190]
    s.order_by_score()
    scores = [s.get_result(i).get_score() for i in range(3)]
    assert scores == sorted(scores, reverse=True)
    s.order_by_angle()
    s.order_by_size()
    assert s.get_results_num() == 3
    # confusion: the first match reaching it ends the search
    rs.set_confusion_threshold(0.9)
    assert len(found(rs, img)) == 1
    rs.set_confusion_threshold()
    # overlap: two plates whose rectangles overlap
    img2 = render(W, H, [(100.0, 120.0, 0.0, 1.0), (160.0, 120.0, 0.0, 1.0)], seed=8)
    assert len(found(rs, img2)) == 2
    rs.set_overlap_threshold(0.05)
    assert len(found(rs, img2)) == 1


def test_search_rect_and_full_image():
    rs, _ = trained(set_num_to_find=3)
    img = render(W, H, [(70.0, 60.0, 0.0, 1.0), (220.0, 170.0, 0.0, 1.0)], seed=9)
    rs.enable_full_image(False)
    res = found(rs, img, pyzenv.ZnRect(150, 100, 500, 500))
    r = rs.get_search_rect()
    assert (r.x, r.y, r.width, r.height) == (150, 100, 170, 156)
    assert len(res) == 1 and round(res[0].get_position().x) == 220
    assert rs.execute(over(img), pyzenv.ZnRect(400, 400, 10, 10)) is False
    rs.enable_full_image()
    assert len(found(rs, img, pyzenv.ZnRect(0, 0, 1, 1))) == 2


def test_empty_scene_and_lifetimes():
    rs, _ = trained()
    assert found(rs, render(W, H, [], seed=10)) == []
    res = found(rs, render(W, H, [(150.0, 120.0, 0.0, 1.0)], seed=11))
    s = rs.get_result_set()
    v = s.get_results()
    r = s.get_result(0)
    with pytest.raises(IndexError):
        s.get_result(1)
    t, reg = r.get_transform(), r.get_match_region()
    assert (t.rows, t.cols, t.type()) == (2, 3, 6) and reg.type() == 0 and reg.rows >= 72
    v.append(r)
    assert len(s.get_results()) == 1
    del s, rs
    assert r.get_score() == res[0].get_score() and v[0].get_position().x == r.get_position().x
    e = pyzenv.RegionSearchResultSet()
    assert e.get_results_num() == 0 and e.reset() is None and len(e.get_results()) == 0


OVERLOADS = {
    "RegionSearch_set_rotate_extent": ["zenv::RegionSearch::set_rotate_extent(lumenfold::geometry::Radian const &,lumenfold::geometry::Radian const &)",
                                       "zenv::RegionSearch::set_rotate_extent(lumenfold::geometry::Radian const &)",
                                       "zenv::RegionSearch::set_rotate_extent()"],
    "RegionSearch_train": ["zenv::RegionSearch::train(zenv::Mat const &,zenv::Rect,zenv::Point2f)",
                           "zenv::RegionSearch::train(zenv::Mat const &,zenv::Mat const &,zenv::Rect,zenv::Point2f)"],
}
for _name, _arg in [("auto_pyramid_layers", "bool"), ("auto_rotate_step", "bool"), ("scale_enabled", "bool"),
                    ("auto_scale_step", "bool"), ("accept_threshold", "double"), ("num_to_find", "long"),
                    ("confusion_threshold", "double"), ("overlap_threshold", "double"), ("ignore_polarity", "bool")]:
    OVERLOADS["RegionSearch_set_" + _name] = ["zenv::RegionSearch::set_%s(%s)" % (_name, _arg),
                                              "zenv::RegionSearch::set_%s()" % _name]
OVERLOADS["RegionSearch_enable_full_image"] = ["zenv::RegionSearch::enable_full_image(bool)",
                                               "zenv::RegionSearch::enable_full_image()"]


@pytest.mark.parametrize("name", sorted(OVERLOADS))
def test_overload_texts(name):
    most = 5 if name == "RegionSearch_train" else 3 if name == "RegionSearch_set_rotate_extent" else 2
    text = ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in OVERLOADS[name]))
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * (most + 1)))
    assert str(e.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n" % (name, most, most + 1) + text
    with pytest.raises(TypeError) as e:
        getattr(z, name)()
    assert str(e.value) == text


@pytest.mark.parametrize("entry, args, exc, n, type_", [
    ("RegionSearch_execute", (None, pyzenv.ZnRect()), ValueError, 2, "zenv::Mat const &"),
    ("RegionSearch_execute", (pyzenv.Mat(), None), ValueError, 3, "zenv::Rect const &"),
    ("RegionSearch_get_model_origin", (None,), ValueError, 2, "zenv::Point2f &"),
    ("RegionSearch_get_rotate_extent", (None, pyzenv.Radian()), ValueError, 2, "lumenfold::geometry::Radian &"),
    ("RegionSearch_get_rotate_extent", (pyzenv.Radian(), None), ValueError, 3, "lumenfold::geometry::Radian &"),
    ("RegionSearch_get_rotate_extent", (0.5, pyzenv.Radian()), TypeError, 2, "lumenfold::geometry::Radian &"),
    ("RegionSearch_get_train_model_image", (None,), ValueError, 2, "zenv::Mat &"),
    ("RegionSearch_get_train_rect_region", (None,), ValueError, 2, "zenv::Rect &"),
    ("RegionSearch_set_rotate_step", (None,), ValueError, 2, "lumenfold::geometry::Radian const &"),
    ("RegionSearch_set_algorithm", ("x",), TypeError, 2, "zenv::RegionSearch::Algorithm"),
    ("RegionSearch_set_pyramid_layers", (2**31,), OverflowError, 2, "int"),
])
def test_plain_entry_texts(entry, args, exc, n, type_):
    with pytest.raises(exc, match=("invalid null reference " if exc is ValueError else "")
                       + re.escape("in method '%s', argument %d of type '%s'" % (entry, n, type_))):
        getattr(z, entry)(RS(), *args)


@pytest.mark.parametrize("args, exc", [((2**31,), OverflowError), ((1.0,), TypeError)])
def test_result_index_texts(args, exc):
    with pytest.raises(exc, match=re.escape("in method 'RegionSearchResultSet_get_result', argument 2 of type 'long'")):
        z.RegionSearchResultSet_get_result(pyzenv.RegionSearchResultSet(), *args)


def test_dispatch_refusals():
    rs = RS()
    for call in [lambda: z.RegionSearch_set_ignore_polarity(rs, 1), lambda: z.RegionSearch_set_num_to_find(rs, 2**31),
                 lambda: z.RegionSearch_set_num_to_find(rs, 2.0),
                 lambda: z.RegionSearch_train(rs, None, pyzenv.ZnRect(), pyzenv.ZnPoint2f()),
                 lambda: z.RegionSearch_train(rs, pyzenv.Mat(), pyzenv.ZnRect())]:
        with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function"):
            call()
    assert z.RegionSearch_set_accuracy(rs, 3) is False


def test_entry_count():
    names = [k for k, v in vars(z).items() if callable(v) and (
        k == "match_template" or any(k.startswith(p + "_") or k in ("new_" + p, "delete_" + p)
                                     for p in ("RegionSearch", "RegionSearchResultSet", "RegionSearchResult")))]
    assert len(names) == 73


NONE_AND_DELETED = r"""
import _pyzenv as m, pyzenv as z
for cls, entry in [("RegionSearch", "is_trained"), ("RegionSearchResultSet", "get_results_num"),
                   ("RegionSearchResult", "get_score")]:
    try:
        getattr(m, cls + "_" + entry)(None)
    except TypeError:
        print("TypeError")
    o = getattr(z, cls)()
    getattr(m, "delete_" + cls)(o)
    try:
        getattr(m, cls + "_" + entry)(o)
    except TypeError:
        print("TypeError")
    print(getattr(m, "delete_" + cls)(None))
v = z.ZnRegionMatchResultVec(2)
e = v[0]
v.resize(1000)
print(e.get_score())
"""


def test_none_and_deleted_in_a_subprocess():
    rc, out, err = run_python(NONE_AND_DELETED)
    assert rc == 0, err
    assert out.split() == ["TypeError", "TypeError", "None"] * 3 + ["0.0"]
