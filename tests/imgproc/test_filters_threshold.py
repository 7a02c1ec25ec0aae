"""Fixed, Otsu and triangle thresholds, adaptive thresholds of both
families and the automatic threshold, against NumPy."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.filter_helpers import F32, F64, I16, U16, U8, Inputs, correlate, image, pad, store


@pytest.fixture
def mat():
    return Inputs()


def thresh_ref(a, t, mv, kind, dtype):
    above = a.astype(F64) > t
    if np.issubdtype(dtype, np.integer):
        tv = np.clip(np.floor(t), np.iinfo(dtype).min, np.iinfo(dtype).max)
        mvv = store(np.array(mv, F64), dtype)
    else:
        tv, mvv = t, mv
    return {z.kThresholdBinary: np.where(above, mvv, 0), z.kThresholdBinaryInverse: np.where(above, 0, mvv),
            z.kThresholdTruncate: np.where(above, tv, a), z.kThresholdToZero: np.where(above, a, 0),
            z.kThresholdToZeroInverse: np.where(above, 0, a)}[kind].astype(dtype)


KINDS = [z.kThresholdBinary, z.kThresholdBinaryInverse, z.kThresholdTruncate, z.kThresholdToZero,
         z.kThresholdToZeroInverse]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("dtype,t,mv", [(U8, 100.5, 200), (U8, 100, 300), (U8, -5, 7), (U8, 255, 9), (I16, -40.2, 1000),
                                        (U16, 30000, 65535), (F32, 0.25, 1.5), (F64, -3.0, 2.0)])
def test_threshold_kinds(mat, kind, dtype, t, mv):
    a = image((7, 33, 2), dtype, seed=1)
    dst = pyzenv.Mat()
    got_t = z.threshold(mat(a), dst, t, mv, kind)
    assert isinstance(got_t, float) and got_t == t
    np.testing.assert_array_equal(read(dst, dtype, 2), thresh_ref(a, t, mv, kind, dtype))


def otsu_ref(a):
    h = np.bincount(a.ravel(), minlength=256).astype(F64)
    v = np.arange(256)
    best, tb = -1, 0
    for t in range(255):
        w0, w1 = h[:t + 1].sum(), h[t + 1:].sum()
        if w0 == 0 or w1 == 0:
            continue
        m0, m1 = (h[:t + 1] * v[:t + 1]).sum() / w0, (h[t + 1:] * v[t + 1:]).sum() / w1
        var = w0 * w1 * (m0 - m1) ** 2
        if var > best:
            best, tb = var, t
    return tb


def test_otsu_splits_two_populations(mat):
    g = np.random.default_rng(2)
    a = np.concatenate([g.normal(60, 10, 3000), g.normal(170, 15, 2000)]).clip(0, 255).astype(U8).reshape(50, 100)
    dst = pyzenv.Mat()
    t = z.threshold(mat(a), dst, 0, 255, z.kThresholdBinary | z.kThresholdOtsu)
    assert t == otsu_ref(a) and 90 < t < 140
    np.testing.assert_array_equal(read(dst, U8), np.where(a > t, 255, 0))


def test_triangle_threshold_lies_on_the_tail(mat):
    g = np.random.default_rng(3)
    a = np.concatenate([g.normal(40, 5, 8000), g.uniform(60, 250, 2000)]).clip(0, 255).astype(U8).reshape(100, 100)
    dst = pyzenv.Mat()
    t = z.threshold(mat(a), dst, 0, 1, z.kThresholdBinary | z.kThresholdTriangle)
    assert 45 < t < 80
    np.testing.assert_array_equal(read(dst, U8), (a > t).astype(U8))
    mirrored = (255 - a).astype(U8)
    t2 = z.threshold(mat(mirrored), dst, 0, 1, z.kThresholdBinary | z.kThresholdTriangle)
    assert abs((255 - t2) - t) <= 2


@pytest.mark.parametrize("src,kind", [
    (np.zeros((4, 4), U8), 5), (np.zeros((4, 4), U8), z.kThresholdOtsu | z.kThresholdTriangle),
    (np.zeros((4, 4), F32), z.kThresholdOtsu), (np.zeros((4, 4, 3), U8), z.kThresholdTriangle),
    (np.zeros((4, 4), U8), 32)])
def test_threshold_refusals(mat, src, kind):
    keep = np.full((2, 2), 7, U8)
    dst = mat(keep.copy())
    with pytest.raises(ValueError):
        z.threshold(mat(src), dst, 1, 2, kind)
    np.testing.assert_array_equal(read(dst, U8), keep)
    with pytest.raises(ValueError):
        z.threshold(mat(np.zeros((3, 3), U8)), dst, float("nan"), 1, 0)


def test_threshold_in_place_and_on_a_shifted_view(mat):
    a = image((10, 12), U8, seed=4)
    m = mat(a.copy())
    z.threshold(m, m, 128, 255, z.kThresholdToZero)
    np.testing.assert_array_equal(read(m, U8), np.where(a > 128, a, 0))
    whole = mat(a.copy())
    left, right = pyzenv.Mat(whole, pyzenv.ZnRect(0, 0, 8, 10)), pyzenv.Mat(whole, pyzenv.ZnRect(3, 0, 8, 10))
    z.threshold(left, right, 100, 1, z.kThresholdBinary)
    np.testing.assert_array_equal(read(right, U8), (a[:, :8] > 100).astype(U8))


def local_mean(a, bw, bh, gaussian):
    if gaussian:
        def g1(n):
            s = 0.3 * ((n - 1) * 0.5 - 1) + 0.8
            x = np.arange(n) - (n - 1) / 2
            w = np.exp(-x * x / (2 * s * s))
            return w / w.sum()
        ref = correlate(a, np.outer(g1(bh), g1(bw)), None, z.kBorderReplicate)
    else:
        ref = correlate(a, np.ones((bh, bw)) / (bw * bh), None, z.kBorderReplicate)
    return store(ref, U8).astype(F64)


@pytest.mark.parametrize("method", [z.kAdaptiveThresholdMeanC, z.kAdaptiveThresholdGaussianC])
def test_adaptive_threshold_int_family(mat, method):
    a = image((21, 26), U8, seed=5)
    dst = pyzenv.Mat()
    z.adaptive_threshold(mat(a), dst, 255, method, z.kThresholdBinary, 5, 3.5)
    mean = local_mean(a, 5, 5, method == z.kAdaptiveThresholdGaussianC)
    got = read(dst, U8)
    if method == z.kAdaptiveThresholdMeanC:
        np.testing.assert_array_equal(got, np.where(a > mean - 3.5, 255, 0))
    else:
        assert (got != np.where(a > mean - 3.5, 255, 0)).mean() < 0.02
    z.adaptive_threshold(mat(a), dst, 9, method, z.kThresholdBinaryInverse, 7)
    assert set(np.unique(read(dst, U8))) <= {0, 9}


@pytest.mark.parametrize("fg,pred", [
    (z.kAdaptiveThresholdForegroundLight, lambda d, c: d > c),
    (z.kAdaptiveThresholdForegroundDark, lambda d, c: -d > c),
    (z.kAdaptiveThresholdForegroundEqual, lambda d, c: np.abs(d) <= c),
    (z.kAdaptiveThresholdForegroundNotEqual, lambda d, c: np.abs(d) > c)])
def test_adaptive_threshold_size_family(mat, fg, pred):
    a = image((18, 23), U8, seed=6)
    dst = pyzenv.Mat()
    z.adaptive_threshold(mat(a), dst, 200, z.kAdaptiveThresholdMeanC, fg, pyzenv.ZnSize(7, 3), 4.0)
    d = a.astype(F64) - local_mean(a, 7, 3, False)
    np.testing.assert_array_equal(read(dst, U8), np.where(pred(d, 4.0), 200, 0))


@pytest.mark.parametrize("call", [
    lambda s, d: z.adaptive_threshold(s, d, 255, 0, 0, 4),
    lambda s, d: z.adaptive_threshold(s, d, 255, 0, 0, 1),
    lambda s, d: z.adaptive_threshold(s, d, 255, 2, 0, 3),
    lambda s, d: z.adaptive_threshold(s, d, 255, 0, z.kThresholdTruncate, 3),
    lambda s, d: z.adaptive_threshold(s, d, 255, 0, 4, pyzenv.ZnSize(3, 3)),
    lambda s, d: z.adaptive_threshold(s, d, 255, 0, 0, pyzenv.ZnSize(2, 3)),
    lambda s, d: z.auto_threshold(s, d, -1.0),
])
def test_adaptive_refusals(mat, call):
    with pytest.raises(ValueError):
        call(mat(np.zeros((5, 5), U8)), pyzenv.Mat())


def test_auto_threshold_labels_histogram_segments(mat):
    g = np.random.default_rng(7)
    a = np.concatenate([g.normal(40, 6, 4000), g.normal(120, 6, 4000), g.normal(210, 6, 4000)])
    a = a.clip(0, 255).astype(U8).reshape(120, 100)
    dst = pyzenv.Mat()
    z.auto_threshold(mat(a), dst, 4.0)
    lab = read(dst, U8)
    assert set(np.unique(lab)) == {0, 1, 2}
    for k, centre in enumerate((40, 120, 210)):
        assert np.all(lab[np.abs(a.astype(int) - centre) < 12] == k)
    # Labels grow with the value.
    order = np.argsort(a.ravel(), kind="stable")
    assert np.all(np.diff(lab.ravel()[order].astype(int)) >= 0)
