"""Template matching, free template matching and region search, one thread
on both sides. Rendered 1280 x 1024 8-bit scenes (tests/inspection/
scenes.py) with models of 64, 128 and 256 pixels; match_template on a
1024 x 1024 float32 image with templates of 16 to 128 pixels against
skimage.feature.match_template (CCoeffNormed; within 1e-4, goal half its
time) and a SciPy oracle for other modes (reported).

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

import _pyzenv as z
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
    return rows + _template_rows() + _region_rows()


# ---- free template matching and region search -------------------------------

TM_SIDE = 1024
TM_SIZES = (16, 32, 64, 128)


def _tm_oracle(img, tmpl, mode):
    """The six formulas through scipy.signal.fftconvolve and cumulative sums
    (float64), the peer of the modes skimage does not offer."""
    from scipy.signal import fftconvolve
    h, w = tmpl.shape
    img = img.astype(np.float64)
    t = tmpl.astype(np.float64)
    ti = fftconvolve(img, t[::-1, ::-1], mode="valid")

    def window(a):
        c = np.pad(np.cumsum(np.cumsum(a, 0), 1), ((1, 0), (1, 0)))
        return c[h:, w:] - c[:-h, w:] - c[h:, :-w] + c[:-h, :-w]
    s1, s2 = window(img), window(img * img)
    n, st, stt = h * w, t.sum(), (t * t).sum()
    with np.errstate(invalid="ignore", divide="ignore"):
        if mode == z.kTMSqDiff:
            return stt - 2 * ti + s2
        if mode == z.kTMSqDiffNormed:
            return (stt - 2 * ti + s2) / np.sqrt(stt * s2)
        if mode == z.kTMCCorr:
            return ti
        if mode == z.kTMCCorrNormed:
            return ti / np.sqrt(stt * s2)
        if mode == z.kTMCCoeff:
            return ti - st * s1 / n
        return (ti - st * s1 / n) / np.sqrt((stt - st * st / n) * (s2 - s1 * s1 / n))


def _close(limit):
    def check(o, p):
        p = np.asarray(p, np.float64)
        d = float(np.abs(o - p).max()) / max(1.0, float(np.abs(p).max()))
        return None if d <= limit else "outputs differ by %.2e (relative)" % d
    return check


def _template_rows():
    import _pyzenv as zz
    rng = np.random.default_rng(3)
    img = rng.random((TM_SIDE, TM_SIDE), np.float32)
    src = over(img)
    crossover = "direct below %d taps, spectral from there" % _crossover()
    rows = []
    for side in TM_SIZES:
        tmpl = np.ascontiguousarray(img[100:100 + side, 200:200 + side])
        out = pyzenv.Mat()
        label = "%dx%d float32, template %d" % (TM_SIDE, TM_SIDE, side)

        def ours(t=over(tmpl), out=out, mode=z.kTMCCoeffNormed):
            zz.match_template(src, t, out, mode)
            return read(out, np.float32)

        def peer(t=tmpl):
            import skimage.feature
            return skimage.feature.match_template(img, t)
        rows.append(Case("matching", "match_template CCoeffNormed, template %d" % side, ours, peer,
                         "skimage.feature.match_template", label, tol=None, compare=_close(1e-4), goal=0.5,
                         one_thread=True, threads=True, smoke=side in (16, 64),
                         note=crossover if side == 16 else ""))
        for mode, name in [(z.kTMSqDiff, "SqDiff"), (z.kTMCCorrNormed, "CCorrNormed"), (z.kTMCCoeff, "CCoeff")]:
            if side not in (16, 64):
                continue

            def ours(t=over(tmpl), out=out, mode=mode):
                zz.match_template(src, t, out, mode)
                return read(out, np.float32)
            rows.append(Case("matching", "match_template %s, template %d" % (name, side), ours,
                             lambda t=tmpl, mode=mode: _tm_oracle(img, t, mode),
                             "scipy.signal.fftconvolve + cumulative sums", label, tol=None, compare=_close(1e-4),
                             one_thread=True, smoke=False))
    return rows


def _crossover():
    return 300


def _region(size, rotate):
    side = int(size * 1.5)
    img = render(side, side, [(side / 2, side / 2, 0.0, 1.0)], size=size, noise=2.0, seed=1)
    rs = pyzenv.RegionSearch()
    c = side // 2
    rs.train(over(img), pyzenv.ZnRect(c - size // 2 - 4, c - size // 2 - 4, size + 8, size + 8), pyzenv.ZnPoint2f(c, c))
    rs.set_scale_enabled(False)
    rs.set_accuracy(pyzenv.RegionSearch.AccuracyVeryFine)
    if rotate:
        rs.set_rotate_extent(pyzenv.Radian(-math.pi), pyzenv.Radian(math.pi))
    model = pyzenv.Mat()
    rs.get_train_model_image(model)
    return rs, read(model, np.uint8), float(c - (c - size // 2 - 4))


def _region_origin(rs, mat):
    rs.execute(mat, pyzenv.ZnRect(0, 0, W, H))
    s = rs.get_result_set()
    if s.get_results_num() < 1:
        return None
    p = s.get_result(0).get_position()
    return np.array([p.x, p.y])


def _region_accuracy(rs, size, rotate):
    rng = np.random.default_rng(size + 7)
    pos, ang = [], []
    for k in range(50):
        x, y = rng.uniform(size, W - size), rng.uniform(size, H - size)
        a = rng.uniform(-math.pi, math.pi) if rotate else 0.0
        img = render(W, H, [(x, y, a, 1.0)], size=size, seed=k, ss=8)
        p = _region_origin(rs, over(img))
        if p is None:
            pos.append(float("inf"))
            continue
        pos.append(math.hypot(p[0] - x, p[1] - y))
        if rotate:
            ang.append(math.degrees(angle_error(rs.get_result_set().get_result(0).get_rotate().radian, a)))
    text = "position mean %.3f max %.3f px" % (np.mean(pos), np.max(pos))
    if rotate:
        text += ", angle mean %.3f max %.3f deg" % (np.mean(ang), np.max(ang))
    return text


def _region_rows():
    rows = []
    for size in SIZES:
        rs, model, off = _region(size, False)
        x, y = 611.37, 488.62
        img = render(W, H, [(x, y, 0.0, 1.0)], size=size, seed=size + 3, ss=8)
        mat = over(img)
        label = "%dx%d uint8, model %d" % (W, H, size)
        rows.append(Case("matching", "region search translation, model %d" % size,
                         lambda rs=rs, m=mat: _region_origin(rs, m),
                         lambda img=img, t=model, off=off: _ncc_peak(img, t) + (off - (t.shape[1] - 1) / 2.0),
                         "skimage.feature.match_template + parabola", label, tol=None, compare=_within(0.25),
                         goal=0.1, one_thread=True, threads=True, smoke=size == 64,
                         note=_region_accuracy(rs, size, False) if size == 64 else ""))
        rr, _, _ = _region(size, True)
        img = render(W, H, [(x, y, 1.234, 1.0)], size=size, seed=size + 4, ss=8)
        mat = over(img)
        rows.append(Case("matching", "region search turns, model %d" % size, lambda rs=rr, m=mat: _region_origin(rs, m),
                         size=label, tol=None, one_thread=True, threads=True, smoke=False,
                         note=_region_accuracy(rr, size, True) if size == 64 else ""))
    return rows
