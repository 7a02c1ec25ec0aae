"""Local enhancement: the parameter record's defaults and setter rules, the
result against a NumPy version of the band formulas, the clip windows, and
the sources it refuses."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import ROOT, run_python
from tests.imgproc.filter_helpers import DEPTH_OF, F32, F64, I16, U16, U8, correlate, image, store

FULL = {U8: 255.0, U16: 65535.0, F32: 1.0}
P = pyzenv.ImgEnhancementLEPParam


def pair(getter, param):
    v = pyzenv.ZnVec2f(-1, -1)
    assert getter(param, v(0), v(1)) is None
    return v[0], v[1]


def params(detail=3, rough=31, fine_gain=2.0, rough_gain=1.5, keep=0.7, clip=None, rates=None):
    p = P()
    assert p.set_detail_feat_size(detail) and p.set_rough_feat_size(rough)
    assert p.set_detail_enhance_scale(fine_gain) and p.set_rough_enhance_scale(rough_gain)
    assert p.set_base_keep_rate(keep)
    if clip is not None:
        assert p.set_clip_type(clip)
    if rates is not None:
        setter = p.set_fs_keep_rate if clip == z.ImgEnhancementLEPParam_kClipByFullScaleRate else p.set_cdf_keep_rate
        assert setter(*rates)
    return p


def enhanced_values(a, detail, rough, fine_gain, rough_gain, keep, full):
    """The enhanced values before the clip window, in float64."""
    i = a.astype(F64)
    r = rough // 2 * 2 + 1
    box = np.ones((r, r)) / (r * r)
    eps = (0.1 * full) ** 2
    mean, mean_sq = correlate(i, box), correlate(i * i, box)
    var = np.maximum(mean_sq - mean * mean, 0)
    gain = var / (var + eps)
    base = correlate(gain, box) * i + correlate(mean * (1 - gain), box)
    d = detail // 2 * 2 + 1
    if d > 1:
        sigma = 0.3 * ((d - 1) / 2 - 1) + 0.8
        x = np.arange(d) - d // 2
        g = np.exp(-x * x / (2 * sigma * sigma))
        g /= g.sum()
        smooth = correlate(i, np.outer(g, g))
    else:
        smooth = i
    m = i.mean(axis=(0, 1))
    return m + keep * (base - m) + rough_gain * (smooth - base) + fine_gain * (i - smooth)


def run(mat, a, p):
    d = pyzenv.Mat()
    assert z.img_enhancement_LEP(mat(a), d, p) is True
    cn = a.shape[2] if a.ndim == 3 else 1
    assert (d.rows, d.cols, d.channels(), d.depth()) == (a.shape[0], a.shape[1], cn, DEPTH_OF[a.dtype.type])
    return read(d, a.dtype, cn)


def test_defaults():
    p = P()
    assert (p.get_detail_feat_size(), p.get_rough_feat_size(), p.get_detail_enhance_scale(),
            p.get_rough_enhance_scale(), p.get_base_keep_rate(), p.get_clip_type()) == \
        (3, 31, 2.0, 1.5, pytest.approx(0.7), z.ImgEnhancementLEPParam_kClipByCDFRate)
    assert pair(z.ImgEnhancementLEPParam_get_cdf_keep_rate, p) == (pytest.approx(0.005), pytest.approx(0.995))
    assert pair(z.ImgEnhancementLEPParam_get_fs_keep_rate, p) == (0.0, 1.0)


INF, NAN = float("inf"), float("nan")


@pytest.mark.parametrize("name, good, bad", [
    ("detail_feat_size", [1, 2, 255], [0, -3, 256, 2**31 - 1]),
    ("rough_feat_size", [1, 64, 4095], [0, 4096, -2**31]),
    ("detail_enhance_scale", [0.0, 0.25, 1000.0], [-0.5, 1000.5, INF, -INF, NAN]),
    ("rough_enhance_scale", [0.0, 7.0, 1000.0], [-1e-6, 1e30, INF, NAN]),
    ("base_keep_rate", [0.0, 0.5, 1.0], [-0.01, 1.01, INF, NAN]),
    ("clip_type", [1, 0], [2, 7, -1]),
])
def test_setters_keep_the_value_they_refuse(name, good, bad):
    p = P()
    get, put = getattr(p, "get_" + name), getattr(p, "set_" + name)
    for v in good:
        assert put(v) is True
        assert get() == v
        for w in bad:
            assert put(w) is False
            assert get() == v


@pytest.mark.parametrize("name", ["cdf_keep_rate", "fs_keep_rate"])
def test_rate_pair_setters(name):
    p = P()
    put, get = getattr(p, "set_" + name), getattr(z, "ImgEnhancementLEPParam_get_" + name)
    assert put(0.25, 0.5) is True
    for low, high in [(0.5, 0.5), (0.6, 0.4), (-0.1, 0.5), (0.1, 1.5), (NAN, 0.5), (0.1, NAN), (0, INF)]:
        assert put(low, high) is False
        assert pair(get, p) == (0.25, 0.5)
    assert put(0, 1) is True and pair(get, p) == (0.0, 1.0)


@pytest.mark.parametrize("dtype, value", [(U8, 77), (U16, 40000), (F32, 0.375)])
@pytest.mark.parametrize("cn", [1, 3])
@pytest.mark.parametrize("clip", [0, 1])
def test_flat_image_stays_flat(mat, dtype, value, cn, clip):
    a = np.full((20, 23) if cn == 1 else (20, 23, cn), value, dtype)
    np.testing.assert_array_equal(run(mat, a, params(clip=clip)), a)


@pytest.mark.parametrize("dtype, cn", [(U8, 1), (U8, 4), (U16, 1), (F32, 3)])
def test_unit_gains_give_the_source_back(mat, dtype, cn):
    a = image((31, 27, cn) if cn > 1 else (31, 27), dtype, seed=4)
    if dtype == F32:
        a = np.abs(a) / np.abs(a).max()
    p = params(fine_gain=1, rough_gain=1, keep=1, clip=z.ImgEnhancementLEPParam_kClipByFullScaleRate)
    got = run(mat, a, p)
    if dtype == F32:
        np.testing.assert_allclose(got, a, atol=2e-6)
    else:
        np.testing.assert_array_equal(got, a)


@pytest.mark.parametrize("dtype, cn, detail, rough, rates", [
    (U8, 1, 3, 31, (0.0, 1.0)),
    (U8, 3, 5, 8, (0.1, 0.8)),
    (U16, 1, 1, 11, (0.2, 0.9)),
    (U8, 1, 8, 1, (0.0, 1.0)),
    (F32, 2, 7, 15, (0.05, 0.95)),
])
def test_full_scale_window_against_the_band_formulas(mat, dtype, cn, detail, rough, rates):
    # A shaded pattern with noise: every band carries something.
    yy, xx = np.mgrid[:37, :41]
    g = np.random.default_rng(7)
    base = 0.2 + 0.5 * xx / 41 + 0.1 * ((xx // 9 + yy // 7) % 2)
    values = base[..., None] + 0.03 * g.standard_normal((37, 41, cn))
    a = (np.clip(values, 0, 1) * FULL[dtype]).astype(dtype)
    if cn == 1:
        a = a[..., 0]
    p = params(detail, rough, 2.5, 1.25, 0.4, z.ImgEnhancementLEPParam_kClipByFullScaleRate, rates)
    e = enhanced_values(a, detail, rough, 2.5, 1.25, 0.4, FULL[dtype])
    low, high = rates[0] * FULL[dtype], rates[1] * FULL[dtype]
    want = (e - low) * FULL[dtype] / (high - low)
    got = run(mat, a, p)
    if dtype == F32:
        np.testing.assert_allclose(got, np.clip(want, 0, 1), atol=1e-4)
    else:
        diff = np.abs(got.astype(F64) - store(want, dtype).astype(F64))
        assert diff.max() <= 1 and (diff == 0).mean() > 0.98


@pytest.mark.parametrize("rates", [(0.1, 0.9), (0.0, 0.5), (0.3, 1.0)])
def test_distribution_window_clips_the_given_fractions(mat, rates):
    a = image((64, 80), U8, seed=3)
    p = params(clip=z.ImgEnhancementLEPParam_kClipByCDFRate, rates=rates)
    got = run(mat, a, p)
    e = enhanced_values(a, 3, 31, 2.0, 1.5, 0.7, 255.0)
    low, high = np.quantile(e, rates)
    # Below the low value: 0; above the high one: 255; between: stretched.
    assert abs((got == 0).mean() - rates[0]) < 0.01 and abs((got == 255).mean() - (1 - rates[1])) < 0.01
    inside = (e > low + 1) & (e < high - 1)
    want = store((e - low) * 255 / (high - low), U8)
    assert np.abs(got[inside].astype(int) - want[inside]).max() <= 2


def test_enhancement_lifts_detail_over_shading(mat):
    yy, xx = np.mgrid[:96, :96]
    shading = 60 + 120 * xx / 95.0
    detail = 6 * ((xx // 3 + yy // 3) % 2)
    a = (shading + detail).astype(U8)
    p = params(detail=7, rough=21, fine_gain=3.0, rough_gain=1.0, keep=0.3,
               clip=z.ImgEnhancementLEPParam_kClipByFullScaleRate)
    got = run(mat, a, p).astype(F64)
    src = a.astype(F64)

    def amplitude(x):  # checker amplitude against the local mean
        return np.abs(x - correlate(x, np.ones((6, 6)) / 36))[12:-12, 12:-12].mean()

    assert amplitude(got) > 2.5 * amplitude(src)
    # The shading's span shrinks towards keep_rate of what it was.
    span = lambda x: x[:, 80:90].mean() - x[:, 6:16].mean()  # noqa: E731
    assert 0.2 * span(src) < span(got) < 0.45 * span(src)


def test_results_do_not_depend_on_threads_and_destination_may_be_the_source(mat):
    a = image((301, 257, 3), U8, seed=9)
    outs = []
    for n in (1, 4, 0):
        z.set_thread_num(n)
        outs.append(run(mat, a, P()))
    z.set_thread_num(0)
    assert all(np.array_equal(outs[0], o) for o in outs[1:])
    m = mat(a.copy())
    assert z.img_enhancement_LEP(m, m, P()) is True
    np.testing.assert_array_equal(read(m, U8, 3), outs[0])


def test_region_view_source(mat):
    a = image((40, 50), U8, seed=5)
    view = pyzenv.Mat(mat(a), pyzenv.ZnRect(7, 5, 30, 20))
    d = pyzenv.Mat()
    assert z.img_enhancement_LEP(view, d, P()) is True
    np.testing.assert_array_equal(read(d, U8), run(mat, a[5:25, 7:37].copy(), P()))


@pytest.mark.parametrize("clip", [0, 1])
def test_non_finite_values_take_the_mean(mat, clip):
    a = np.abs(image((24, 24), F32, seed=6)) / 200
    bad = np.zeros(a.shape, bool)
    bad[3, 4] = bad[10, 11] = bad[20, 2] = True
    filled = np.where(bad, np.float32(a[~bad].astype(F64).mean()), a)
    a[bad] = [np.nan, np.inf, -np.inf]
    got = run(mat, a, params(clip=clip))
    assert np.isfinite(got).all() and got.min() >= 0 and got.max() <= 1
    np.testing.assert_allclose(got, run(mat, filled, params(clip=clip)), atol=1e-6)


@pytest.mark.parametrize("source", [
    lambda mat: pyzenv.Mat(),
    # finite values whose squares would overflow the float window statistics
    lambda mat: mat(np.array([[0.5, 2e15], [0.25, 0.75]], F32)),
    lambda mat: mat(np.array([[0.5, -3e38], [np.nan, 0.75]], F32)),
    lambda mat: mat(np.zeros((4, 4), I16)),
    lambda mat: mat(np.zeros((4, 4), F64)),
    lambda mat: pyzenv.Mat(4, 4, 32)  # five channels,
])
def test_refused_sources_give_false_and_leave_the_destination(mat, source):
    keep = np.full((2, 3), 9, U8)
    d = mat(keep.copy())
    assert z.img_enhancement_LEP(source(mat), d, P()) is False
    np.testing.assert_array_equal(read(d, U8), keep)


def test_windows_far_wider_than_the_image():
    # Windows hundreds of times wider than images of one or a few pixels fold
    # their borders over and over (the widest settings once, on one pixel):
    # flat images and single pixels under the full-scale window come back as
    # they were, every other value stays in range.
    code = """
import numpy as np, _pyzenv as z, pyzenv
from tests.core.expr_helpers import Inputs, read
mat = Inputs()
calls = [((1, 1), np.uint8, 255, 4095, 255)]
calls += [(shape, dtype, full, 1001, 101) for shape in [(1, 1), (1, 7), (7, 1), (2, 2, 3), (1, 1, 4)]
          for dtype, full in [(np.uint8, 255), (np.uint16, 65535), (np.float32, 1)]]
for shape, dtype, full, rough, detail in calls:
    cn = shape[2] if len(shape) == 3 else 1
    ramp = (np.arange(np.prod(shape)).reshape(shape) * 0.37 % 1 * full).astype(dtype)
    for a in (ramp, np.full(shape, full // 3 if full > 1 else 0.25, dtype)):
        for clip in (0, 1):
            p = pyzenv.ImgEnhancementLEPParam()
            assert p.set_rough_feat_size(rough) and p.set_detail_feat_size(detail) and p.set_clip_type(clip)
            d = pyzenv.Mat()
            assert z.img_enhancement_LEP(mat(a), d, p) is True
            got = read(d, dtype, cn)
            assert got.shape == a.shape and np.isfinite(got.astype(float)).all()
            assert 0 <= got.min() and got.max() <= full
            if (a == a.flat[0]).all() or (clip == 1 and a.size == cn):
                assert np.allclose(got, a, rtol=0, atol=1e-6), (shape, dtype, clip, got)
print("done")
"""
    rc, out, err = run_python(code, extra_path=[ROOT])
    assert rc == 0 and out == "done\n", out + err
