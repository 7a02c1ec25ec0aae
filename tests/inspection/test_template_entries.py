"""Template matching's Python face: the entries of the model, its trained
data, the search ranges, the runtime, the results and the point features;
one table of the overloaded entries (prototype lists, counts, the values of
the short forms read back); the texts of the plain entries; settings and
their refusals; None and deleted objects in a fresh interpreter."""
import ctypes
import glob
import os
import re

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.helpers import exported_copy_members, run_python
from tests.imgproc.ops_helpers import pointers
from tests.inspection.matching_helpers import rotate_rect, trained_plate

PREFIXES = ("TemplateMatchModel", "TemplateMatchDof", "TemplateMatchRuntime", "TemplateMatchResultSet",
            "TemplateMatchResult", "PointFeat", "PointFeatArraySet")


def entries():
    names = set()
    for k, v in vars(z).items():
        if not callable(v):
            continue
        for p in PREFIXES:
            if k.startswith(p + "_") or k in ("new_" + p, "delete_" + p):
                names.add(k)
    return names


def test_entry_count_and_constants():
    assert len(entries()) == 137
    assert [z.TemplateMatchRuntime_kQuick, z.TemplateMatchRuntime_kFine, z.TemplateMatchRuntime_kRobustFine] == [0, 1, 2]


def protos(cls, *forms):
    return ["zenv::%s::%s" % (cls, f) for f in forms]


M, D, R = "TemplateMatchModel", "TemplateMatchDof", "TemplateMatchRuntime"
RAD = "lumenfold::geometry::Radian const &"
# entry: (prototypes in message order, largest argument count)
OVERLOADS = {
    "TemplateMatchModel_train": (protos(M, "train(zenv::Mat const &,zenv::Mat const &,double,double)",
                                        "train(zenv::Mat const &,lumenfold::geometry::RotateRect2f const,double,double)",
                                        "train(zenv::Mat const &,zenv::Mat const &,zenv::Mat const &,double,double)",
                                        "train(zenv::Mat const &,zenv::Mat const &,lumenfold::geometry::RotateRect2f const,double,double)"), 6),
    "TemplateMatchModel_get_train_features": (
        ["zenv::TemplateMatchModel::get_train_features(zenv::PointFeatArraySet &,zenv::PointFeatArraySet &,zenv::PointFeatArraySet &,bool) const",
         "zenv::TemplateMatchModel::get_train_features(zenv::PointFeatArraySet &,zenv::PointFeatArraySet &,zenv::PointFeatArraySet &) const"], 5),
    "TemplateMatchDof_set_nominal_rotate": (protos(D, "set_nominal_rotate(%s)" % RAD, "set_nominal_rotate()"), 2),
    "TemplateMatchDof_set_zone_rotate": (protos(D, "set_zone_rotate(%s,%s,%s)" % (RAD, RAD, RAD),
                                                "set_zone_rotate(%s,%s)" % (RAD, RAD), "set_zone_rotate(%s)" % RAD,
                                                "set_zone_rotate()"), 4),
    "TemplateMatchRuntime_set_dof": (protos(R, "set_dof(zenv::TemplateMatchDof const &)", "set_dof()"), 2),
    "TemplateMatchRuntime_execute": (protos(R, "execute(zenv::Mat const &,lumenfold::geometry::Rect2f const &)",
                                            "execute(zenv::Mat const &,lumenfold::geometry::MultiPolygon2f const &)"), 3),
}
for name, arg in [("granularity", "double"), ("granularity_fine", "double"), ("downsample_ratio", "double"),
                  ("noise_thre", "unsigned char"), ("total_grad_mag_thre", "long"),
                  ("total_grad_mag_relative_thre", "double"), ("auto_select_granularity", "bool"),
                  ("auto_select_downsample_ratio", "bool"), ("auto_select_noiseThre", "bool"),
                  ("auto_select_total_grad_mag_thre", "bool")]:
    OVERLOADS["TemplateMatchModel_set_" + name] = (protos(M, "set_%s(%s)" % (name, arg), "set_%s()" % name), 2)
for suffix in ("", "_x", "_y"):
    OVERLOADS["TemplateMatchDof_set_nominal_size" + suffix] = (
        protos(D, "set_nominal_size%s(double)" % suffix, "set_nominal_size%s()" % suffix), 2)
    OVERLOADS["TemplateMatchDof_set_zone_size" + suffix] = (
        protos(D, "set_zone_size%s(double,double,double)" % suffix, "set_zone_size%s(double,double)" % suffix,
               "set_zone_size%s(double)" % suffix, "set_zone_size%s()" % suffix), 4)
for name, arg in [("accept_threshold", "double"), ("num_to_find", "long"), ("ignore_polarity", "bool")]:
    OVERLOADS["TemplateMatchRuntime_set_" + name] = (protos(R, "set_%s(%s)" % (name, arg), "set_%s()" % name), 2)


def overload_text(name):
    lines, _ = OVERLOADS[name]
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in lines))


@pytest.mark.parametrize("name", sorted(OVERLOADS))
def test_overload_texts(name):
    _, most = OVERLOADS[name]
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * (most + 1)))
    assert str(e.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n" % (name, most, most + 1)
                            + overload_text(name))
    with pytest.raises(TypeError) as e:
        getattr(z, name)()
    assert str(e.value) == overload_text(name)


def radians(*rs):
    return [r.radian for r in rs]


def read_rotate(d):
    rs = [pyzenv.Radian() for _ in range(3)]
    assert d.get_rotate(*rs) is True
    return radians(*rs)


def read_size(d, suffix=""):
    v, ps = pointers(pyzenv.ZnVec3d, 3)
    assert getattr(d, "get_size" + suffix)(*ps) is True
    return [v[0], v[1], v[2]]


TWO_PI = 6.2831854820251465


def test_short_forms_pass_their_values():
    m = pyzenv.TemplateMatchModel()
    for name, value, read in [("granularity", 3.0, 3.0), ("granularity_fine", 2, 2.0), ("downsample_ratio", 1.5, 1.5),
                              ("noise_thre", 40, 40), ("total_grad_mag_thre", 7, 7),
                              ("total_grad_mag_relative_thre", 0.5, 0.5)]:
        assert getattr(m, "set_" + name)(value) is True and getattr(m, "get_" + name)() == read
    for name, default in [("granularity", 2.0), ("granularity_fine", 1.0), ("downsample_ratio", 1.0), ("noise_thre", 10),
                          ("total_grad_mag_thre", 500), ("total_grad_mag_relative_thre", 0.1)]:
        assert getattr(m, "set_" + name)() is True and getattr(m, "get_" + name)() == default
    for name in ("granularity", "downsample_ratio", "noiseThre", "total_grad_mag_thre"):
        assert getattr(m, "set_auto_select_" + name)(False) is None
        assert getattr(m, "get_auto_select_" + name)() is False
        assert getattr(m, "set_auto_select_" + name)() is None and getattr(m, "get_auto_select_" + name)() is True
    d = pyzenv.TemplateMatchDof()
    assert read_rotate(d) == [0.0, 0.0, 0.0] and read_size(d) == [1.0, 1.0, 1.0]
    a, b = pyzenv.Radian(-0.5), pyzenv.Radian(0.25)
    assert d.set_zone_rotate(a, b) is True and read_rotate(d)[1:] == [-0.5, 0.25]
    assert d.set_zone_rotate(a) is True and read_rotate(d)[1:] == [-0.5, 0.0]
    assert d.set_zone_rotate() is True and read_rotate(d) == [0.0, 0.0, 0.0]
    assert d.set_nominal_rotate(pyzenv.Radian(0.5)) and read_rotate(d)[0] == 0.5
    assert d.set_nominal_rotate() and read_rotate(d)[0] == 0.0
    assert d.set_zone_size_y(0.5) is True and read_size(d, "_y") == [1.0, 0.5, 1.0]
    assert d.set_zone_size_x(0.5, 2) and read_size(d, "_x") == [1.0, 0.5, 2.0]
    assert d.set_nominal_size(2) and read_size(d)[0] == 2.0 and d.set_nominal_size(True) and read_size(d)[0] == 1.0
    assert d.set_nominal_size_x() and read_size(d, "_x")[0] == 1.0
    r = pyzenv.TemplateMatchRuntime()
    assert (r.get_accept_threshold(), r.get_num_to_find(), r.get_ignore_polarity(), r.get_iou_threshold(),
            r.get_search_mode(), r.get_time_limit()) == (0.8, 1, False, 0.5, z.TemplateMatchRuntime_kFine, 0)
    assert r.set_accept_threshold(0.5) and r.set_num_to_find(4) and r.set_ignore_polarity(True) is None
    assert r.set_accept_threshold() is True and r.set_num_to_find() is True and r.set_ignore_polarity() is None
    assert (r.get_accept_threshold(), r.get_num_to_find(), r.get_ignore_polarity()) == (0.8, 1, False)
    assert r.set_dof() is True and r.set_search_mode(7) is None and r.get_search_mode() == 7


@pytest.mark.parametrize("call", [
    lambda m, d, r: m.set_granularity(0.5), lambda m, d, r: m.set_granularity(float("nan")),
    lambda m, d, r: m.set_downsample_ratio(100), lambda m, d, r: m.set_total_grad_mag_thre(-1),
    lambda m, d, r: m.set_total_grad_mag_relative_thre(1.5), lambda m, d, r: m.set_dataset_width_height_fixed(0, 5),
    lambda m, d, r: m.set_dataset_width_height_fixed(1 << 14, 1 << 13),
    lambda m, d, r: d.set_zone_rotate(pyzenv.Radian(1), pyzenv.Radian(0)),
    lambda m, d, r: d.set_zone_rotate(pyzenv.Radian(0), pyzenv.Radian(1), pyzenv.Radian(0)),
    lambda m, d, r: d.set_zone_size(1.2, 1.1), lambda m, d, r: d.set_zone_size(0.9, 1.1, 1.0),
    lambda m, d, r: d.set_nominal_size(0), lambda m, d, r: d.set_nominal_rotate(pyzenv.Radian(float("inf"))),
    lambda m, d, r: r.set_accept_threshold(1.5), lambda m, d, r: r.set_num_to_find(0),
    lambda m, d, r: r.set_iou_threshold(-0.1), lambda m, d, r: r.set_time_limit(-1),
])
def test_refused_settings_store_nothing(call):
    m, d, r = pyzenv.TemplateMatchModel(), pyzenv.TemplateMatchDof(), pyzenv.TemplateMatchRuntime()
    before = (m.get_granularity(), m.get_downsample_ratio(), m.get_total_grad_mag_thre(),
              m.get_total_grad_mag_relative_thre(), read_rotate(d), read_size(d), r.get_accept_threshold(),
              r.get_num_to_find(), r.get_iou_threshold(), r.get_time_limit())
    assert call(m, d, r) is False
    assert before == (m.get_granularity(), m.get_downsample_ratio(), m.get_total_grad_mag_thre(),
                      m.get_total_grad_mag_relative_thre(), read_rotate(d), read_size(d), r.get_accept_threshold(),
                      r.get_num_to_find(), r.get_iou_threshold(), r.get_time_limit())


def text(entry, n, type_):
    return re.escape("in method '%s', argument %d of type '%s'" % (entry, n, type_))


@pytest.mark.parametrize("entry, args, exc, n, type_", [
    ("TemplateMatchModel_set_dataset_width_height_fixed", (2**31, 1), OverflowError, 2, "int"),
    ("TemplateMatchModel_set_dataset_width_height_fixed", (1.5, 1), TypeError, 2, "int"),
    ("TemplateMatchModel_set_dataset_width_height_fixed", (1, 2**31), OverflowError, 3, "int"),
    ("TemplateMatchModel_get_model_origin", (None,), ValueError, 2, "zenv::Point2f &"),
    ("TemplateMatchModel_get_model_origin", (pyzenv.Point2f(),), TypeError, 2, "zenv::Point2f &"),
    ("TemplateMatchModel_get_train_src_image", (None,), ValueError, 2, "zenv::Mat &"),
    ("TemplateMatchModel_get_train_mask_image", (1,), TypeError, 2, "zenv::Mat &"),
    ("TemplateMatchDof_get_rotate", (None, None, None), ValueError, 2, "lumenfold::geometry::Radian &"),
    ("TemplateMatchDof_get_size", (1.0, 2.0, 3.0), TypeError, 2, "double &"),
    ("TemplateMatchDof_get_size_x", (None, None, None), ValueError, 2, "double &"),
    ("TemplateMatchRuntime_set_model", (None,), ValueError, 2, "zenv::TemplateMatchModel const &"),
    ("TemplateMatchRuntime_set_model", (pyzenv.TemplateMatchDof(),), TypeError, 2, "zenv::TemplateMatchModel const &"),
    ("TemplateMatchRuntime_set_search_mode", (2**31,), OverflowError, 2, "zenv::TemplateMatchRuntime::SearchMode"),
    ("TemplateMatchRuntime_set_time_limit", (2**31,), OverflowError, 2, "long"),
    ("TemplateMatchRuntime_set_time_limit", (1.5,), TypeError, 2, "long"),
    ("TemplateMatchRuntime_set_iou_threshold", ("x",), TypeError, 2, "double"),
    ("TemplateMatchRuntime_execute_GPU", (None, pyzenv.Rect2f()), ValueError, 2, "zenv::Mat const &"),
    ("TemplateMatchRuntime_execute_GPU", (pyzenv.Mat(), pyzenv.MultiPolygon2f()), TypeError, 3,
     "lumenfold::geometry::Rect2f const &"),
    ("TemplateMatchResultSet_get_result", (2**31,), OverflowError, 2, "long"),
    ("TemplateMatchResultSet_get_result", (1.0,), TypeError, 2, "long"),
    ("TemplateMatchResult_get_feature", (None,), ValueError, 2, "zenv::PointFeatArraySet const &"),
])
def test_plain_entry_texts(entry, args, exc, n, type_):
    self_ = {"TemplateMatchModel": pyzenv.TemplateMatchModel, "TemplateMatchDof": pyzenv.TemplateMatchDof,
             "TemplateMatchRuntime": pyzenv.TemplateMatchRuntime,
             "TemplateMatchResultSet": pyzenv.TemplateMatchResultSet,
             "TemplateMatchResult": pyzenv.TemplateMatchResult}[entry.split("_")[0]]()
    with pytest.raises(exc, match=("invalid null reference " if exc is ValueError else "") + text(entry, n, type_)):
        getattr(z, entry)(self_, *args)


@pytest.mark.parametrize("call", [
    lambda m, img: z.TemplateMatchModel_set_noise_thre(m, 256), lambda m, img: z.TemplateMatchModel_set_noise_thre(m, -1),
    lambda m, img: z.TemplateMatchModel_set_total_grad_mag_thre(m, 2**31),
    lambda m, img: z.TemplateMatchModel_set_auto_select_granularity(m, 1),
    lambda m, img: z.TemplateMatchModel_train(m, img, None, 1.0, 2.0),
    lambda m, img: z.TemplateMatchModel_get_train_features(m, *[pyzenv.PointFeatArraySet()] * 3, 0),
    lambda m, img: z.TemplateMatchDof_set_zone_rotate(pyzenv.TemplateMatchDof(), 0.5),
    lambda m, img: z.TemplateMatchRuntime_set_num_to_find(pyzenv.TemplateMatchRuntime(), 2**31),
    lambda m, img: z.TemplateMatchRuntime_set_ignore_polarity(pyzenv.TemplateMatchRuntime(), 1),
    lambda m, img: z.TemplateMatchRuntime_set_dof(pyzenv.TemplateMatchRuntime(), None),
    lambda m, img: z.TemplateMatchRuntime_execute(pyzenv.TemplateMatchRuntime(), img, pyzenv.RotateRect2f()),
])
def test_type_tests_of_dispatchers(call):
    m = pyzenv.TemplateMatchModel()
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function"):
        call(m, pyzenv.Mat())
    assert m.get_noise_thre() == 10 and m.get_auto_select_granularity() is True


def test_untrained_getters_leave_their_outputs():
    m = pyzenv.TemplateMatchModel()
    p, img = pyzenv.ZnPoint2f(3, 4), pyzenv.Mat(2, 2, 0)
    sets = [pyzenv.PointFeatArraySet() for _ in range(3)]
    assert m.get_model_origin(p) is False and (p.x, p.y) == (3.0, 4.0)
    for name in ("src", "result", "model", "mask"):
        assert getattr(m, "get_train_%s_image" % name)(img) is False and img.rows == 2
    assert m.get_train_features(*sets) is False and m.get_train_info() == "" and m.get_train_info_ID() == 0
    assert m.get_train_affine_from_unit_sq().empty() and m.is_trained() is False


def test_training_keeps_its_inputs_and_untrain_forgets():
    m, img = trained_plate()
    assert m.is_trained()
    o = pyzenv.ZnPoint2f()
    assert m.get_model_origin(o) and (o.x, o.y) == (48.0, 48.0)
    src = pyzenv.Mat()
    assert m.get_train_src_image(src) and np.array_equal(read(src, np.uint8), img)
    mask, model, result = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    assert m.get_train_mask_image(mask) and m.get_train_model_image(model) and m.get_train_result_image(result)
    assert (mask.rows, mask.cols) == (model.rows, model.cols) == (result.rows, result.cols) == (83, 83)
    a1, a2 = m.get_train_affine_from_unit_sq(), m.get_train_affine_from_unit_sq()
    assert a1.this != a2.this and (a1.rows, a1.cols, a1.type()) == (2, 3, 6)
    assert "coarse level" in m.get_train_info() and m.get_train_info_ID() > 0
    r = rotate_rect(48, 48, 30, 30, 0.3)
    m.train(over(img), r, 48.0, 48.0)
    assert (r.center.x, r.size.w, r.radian.radian) == (48.0, 30.0, pytest.approx(0.3))
    m.untrain()
    assert m.is_trained() is False and m.get_model_origin(o) is False


@pytest.mark.parametrize("args", [
    lambda img: (pyzenv.Mat(), rotate_rect(5, 5, 4, 4), 0.0, 0.0),
    lambda img: (over(img), rotate_rect(48, 48, 0.4, 10), 48.0, 48.0),
    lambda img: (over(img), rotate_rect(48, 48, 60, 60), float("nan"), 0.0),
    lambda img: (over(img), over(np.zeros((4, 4), np.uint8)), 48.0, 48.0),
    lambda img: (over(img), over(np.zeros_like(img)), 48.0, 48.0),
    lambda img: (over(np.dstack([img, img]).copy()), rotate_rect(48, 48, 60, 60), 48.0, 48.0),
    lambda img: (over(np.full_like(img, 9)), rotate_rect(48, 48, 60, 60), 48.0, 48.0),
])
def test_refused_training_stores_nothing(args):
    m, img = trained_plate()
    before = m.get_train_info_ID()
    assert m.train(*args(img)) is False
    assert m.is_trained() and m.get_train_info_ID() == before


def test_training_rectangle_too_large_raises():
    m = pyzenv.TemplateMatchModel()
    with pytest.raises(ValueError, match="the training rectangle"):
        m.train(over(np.zeros((8, 8), np.uint8)), rotate_rect(4, 4, 1e5, 1e5), 4.0, 4.0)


def test_dont_care_mask_removes_features():
    m, img = trained_plate()
    c, f, a = (pyzenv.PointFeatArraySet() for _ in range(3))
    m.get_train_features(c, f, a, False)
    everything = sum(len(ch) for ch in a.point_features)
    care = np.zeros_like(img)
    care[:, 48:] = 255
    assert m.train(over(img), over(care), rotate_rect(48, 48, 83, 83), 48.0, 48.0)
    m.get_train_features(c, f, a, False)
    left = [p.pt.x for ch in a.point_features for p in ch]
    assert 0 < len(left) < everything and max(left) < 48.5


def test_features_of_a_square_lie_on_its_outline():
    from tests.inspection.scenes import render_square
    img = render_square(100, 100, 50.3, 49.6, 40, noise=1.0)
    m = pyzenv.TemplateMatchModel()
    assert m.train(over(img), rotate_rect(50, 50, 70, 70), 50.0, 50.0)
    sets = [pyzenv.PointFeatArraySet() for _ in range(3)]
    assert m.get_train_features(*sets, False)
    for s in sets:
        pts = np.array([(p.pt.x, p.pt.y, 2.0 ** p.pyr_level) for ch in s.point_features for p in ch])
        assert len(pts) > 8 and len(s.chains_info) == len(s.point_features)
        # distance to the square's outline (x in [30.3, 70.3], y in [29.6, 69.6]), away from the
        # corners that the pixels round off (1.5 pixels of the feature's level)
        dx = np.abs(pts[:, 0] - 50.3) - 20.0
        dy = np.abs(pts[:, 1] - 49.6) - 20.0
        dist = np.where((dx > 0) & (dy > 0), np.hypot(dx, dy), np.abs(np.maximum(dx, dy)))
        away = np.hypot(dx, dy) > 1.5 * pts[:, 2]
        assert away.sum() > 0.6 * len(pts) and dist[away].max() <= 0.5
    # the model frame puts the origin at (0, 0)
    m.get_train_features(*sets)
    xs = [p.pt.x for ch in sets[2].point_features for p in ch]
    assert min(xs) == pytest.approx(-19.7, abs=0.5) and max(xs) == pytest.approx(20.3, abs=0.5)


def test_module_copy_members_share_the_implementation():
    lib = glob.glob(os.path.join(os.path.dirname(z.__file__), "libzenv.so*"))[0]
    for cls, mangled in [(pyzenv.TemplateMatchModel, "_ZN4zenv18TemplateMatchModel"),
                         (pyzenv.TemplateMatchDof, "_ZN4zenv16TemplateMatchDof"),
                         (pyzenv.TemplateMatchRuntime, "_ZN4zenv20TemplateMatchRuntime"),
                         (pyzenv.TemplateMatchResultSet, "_ZN4zenv22TemplateMatchResultSet"),
                         (pyzenv.TemplateMatchResult, "_ZN4zenv19TemplateMatchResult")]:
        _, copy, assign, destroy = exported_copy_members(z.__file__, mangled, lib)
        p, q = cls(), cls()
        held = (ctypes.c_double * 8)()
        copy(ctypes.addressof(held), int(p.this))
        assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
        assign(int(q.this), int(q.this))
        destroy(ctypes.addressof(held))
        if cls is pyzenv.TemplateMatchModel:
            assert q.set_noise_thre(99) and p.get_noise_thre() == 99
        elif cls is pyzenv.TemplateMatchDof:
            assert q.set_nominal_size(3) and read_size(p)[0] == 3.0
        elif cls is pyzenv.TemplateMatchRuntime:
            assert q.set_num_to_find(6) and p.get_num_to_find() == 6
        del p
        assert q.this is not None


NONE_AND_DELETED = r"""
import _pyzenv as m, pyzenv as z
for cls, entry in [("TemplateMatchModel", "is_trained"), ("TemplateMatchDof", "set_nominal_size"),
                   ("TemplateMatchRuntime", "get_num_to_find"), ("TemplateMatchResultSet", "get_results_num"),
                   ("TemplateMatchResult", "get_score"), ("PointFeatArraySet", "point_features_get")]:
    try:
        getattr(m, cls + "_" + entry)(None)
        print("no error")
    except TypeError as e:
        print("TypeError" if "argument 1 of type" in str(e) or "overloaded" in str(e) else e)
    o = getattr(z, cls)()
    getattr(m, "delete_" + cls)(o)
    try:
        getattr(m, cls + "_" + entry)(o)
        print("no error")
    except TypeError:
        print("TypeError")
    print(getattr(m, "delete_" + cls)(None))
"""


def test_none_and_deleted_objects_in_a_subprocess():
    rc, out, err = run_python(NONE_AND_DELETED)
    assert rc == 0, err
    assert out.split() == ["TypeError", "TypeError", "None"] * 6
