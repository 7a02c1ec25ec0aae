"""Template matching on rendered 1280 x 1024 8-bit scenes (tests/inspection/
scenes.py), one thread on both sides, models of 64, 128 and 256 pixels.

Translation only: the shape search against skimage.feature.match_template
(normalised correlation of the model image, argmax, a 3-point parabola per
axis): positions agree within 0.25 px; goal ten times faster. Whole turns
and sizes 0.9-1.1: our search alone, its stage times (pyramid and
gradients, response maps, coarse grid, refinement and fit) and its accuracy
over 50 rendered poses (mean and largest error) printed beside the row."""
import ctypes
import glob
import math
import os

import numpy as np

import pyzenv

from case import Case
from tests.core.expr_helpers import over, read
from tests.helpers import BUILD_PYTHON
from tests.inspection.matching_helpers import angle_error, full_rect, runtime, trained_plate
from tests.inspection.scenes import render

W, H = 1280, 1024
SIZES = (64, 128, 256)


def _stage_ms():
    lib = ctypes.CDLL(glob.glob(os.path.join(BUILD_PYTHON, "libzenv.so*"))[0])
    out = (ctypes.c_double * 4)()
    lib.zn_matching_stage_ms(out)
    return list(out)


def _origin(rt, img_mat, rect):
    rt.execute(img_mat, rect)
    s = rt.get_result_set()
    if s.get_results_num() < 1:
        return None
    o = s.get_result(0).get_auxiliary_model_origin1()
    return np.array([o.x, o.y])


def _parabola(c, i):
    """The vertex offset of the parabola through c[i - 1], c[i], c[i + 1]."""
    if i <= 0 or i >= len(c) - 1:
        return 0.0
    den = c[i - 1] - 2 * c[i] + c[i + 1]
    return 0.5 * (c[i - 1] - c[i + 1]) / den if den < 0 else 0.0


def _ncc_peak(img, tmpl):
    import skimage.feature
    r = skimage.feature.match_template(img.astype(np.float32), tmpl.astype(np.float32))
    y, x = np.unravel_index(np.argmax(r), r.shape)
    dx, dy = _parabola(r[y, :], x), _parabola(r[:, x], y)
    h, w = tmpl.shape
    return np.array([x + dx + (w - 1) / 2.0, y + dy + (h - 1) / 2.0])


def _within(limit):
    def check(o, p):
        if o is None:
            return "ours found nothing"
        d = float(np.abs(o - p).max())
        return None if d <= limit else "positions differ by %.3f px" % d
    return check


def _accuracy(model, size, rotate, scale):
    """Mean and largest position and angle errors over 50 rendered poses."""
    rng = np.random.default_rng(size)
    rt = runtime(model, rotate=(-math.pi, math.pi) if rotate else None, size=(0.9, 1.1) if scale else None)
    pos, ang = [], []
    for k in range(50):
        x, y = rng.uniform(size, W - size), rng.uniform(size, H - size)
        a = rng.uniform(-math.pi, math.pi) if rotate else 0.0
        s = rng.uniform(0.9, 1.1) if scale else 1.0
        img = render(W, H, [(x, y, a, s)], size=size, seed=k, ss=8)
        rt.execute(over(img), full_rect(img))
        res = rt.get_result_set()
        if res.get_results_num() < 1:
            pos.append(float("inf"))
            continue
        r = res.get_result(0)
        o = r.get_auxiliary_model_origin1()
        pos.append(math.hypot(o.x - x, o.y - y))
        ang.append(math.degrees(angle_error(r.get_rotation().radian, a)))
    text = "position mean %.3f max %.3f px" % (np.mean(pos), np.max(pos))
    if rotate:
        text += ", angle mean %.3f max %.3f deg" % (np.mean(ang), np.max(ang))
    return text


def cases():
    rows = []
    for size in SIZES:
        model, _ = trained_plate(size)
        # The peer's template: the model image, whose centre is the origin.
        patch = pyzenv.Mat()
        model.get_train_model_image(patch)
        tmpl = read(patch, np.uint8)
        x, y = 611.37, 488.62
        img = render(W, H, [(x, y, 0.0, 1.0)], size=size, seed=size, ss=8)
        mat, rect = over(img), full_rect(img)
        rt = runtime(model)
        label = "%dx%d uint8, model %d" % (W, H, size)
        rows.append(Case("matching", "translation, model %d" % size, lambda rt=rt, m=mat, r=rect: _origin(rt, m, r),
                         lambda img=img, t=tmpl: _ncc_peak(img, t), "skimage.feature.match_template + parabola",
                         label, tol=None, compare=_within(0.25), goal=0.1, one_thread=True, threads=True,
                         smoke=size == 64, note=_accuracy(model, size, False, False) if size == 64 else ""))
        for rotate, scale, name in [(True, False, "turns"), (True, True, "turns and sizes 0.9-1.1")]:
            rt = runtime(model, rotate=(-math.pi, math.pi), size=(0.9, 1.1) if scale else None)
            a = 1.234
            img = render(W, H, [(x, y, a, 1.03 if scale else 1.0)], size=size, seed=size + 1, ss=8)
            mat = over(img)
            _origin(rt, mat, rect)
            stages = _stage_ms()
            note = "stages %s ms" % "/".join("%.1f" % v for v in stages)
            if size == 64:
                note += "; " + _accuracy(model, size, True, scale)
            rows.append(Case("matching", "%s, model %d" % (name, size),
                             lambda rt=rt, m=mat, r=rect: _origin(rt, m, r), size=label, tol=None, one_thread=True,
                             threads=True, smoke=size == 64 and not scale, note=note))
    return rows

