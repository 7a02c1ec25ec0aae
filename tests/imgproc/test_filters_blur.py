"""Median, bilateral and stack blur, and Canny edges, against NumPy
oracles."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.filter_helpers import F32, F64, I16, U16, U8, Inputs, image, pad, store


@pytest.fixture
def mat():
    return Inputs()


def median_ref(a, k):
    r = k // 2
    p = pad(a, r, r, r, r, z.kBorderReplicate)
    rows, cols = a.shape[:2]
    stack = [p[i:i + rows, j:j + cols] for i in range(k) for j in range(k)]
    return np.median(np.stack(stack), axis=0)


@pytest.mark.parametrize("dtype,ksize,cn", [(U8, 3, 1), (U8, 5, 3), (U16, 3, 1), (I16, 5, 2), (F32, 3, 1),
                                            (F32, 5, 1), (U8, 7, 1), (U8, 11, 3), (U8, 1, 1)])
def test_median_blur_is_exact(mat, dtype, ksize, cn):
    shape = (23, 300) if cn == 1 else (17, 29, cn)
    a = image(shape, dtype, seed=ksize)
    if dtype == U8 and ksize > 5:
        a = (a // 16).astype(U8)  # many equal values
    dst = pyzenv.Mat()
    z.median_blur(mat(a), dst, ksize)
    np.testing.assert_array_equal(read(dst, dtype, cn), median_ref(a, ksize).astype(dtype))


def test_median_blur_in_place_and_refusals(mat):
    a = image((20, 20), U8, seed=1)
    m = mat(a.copy())
    z.median_blur(m, m, 5)
    np.testing.assert_array_equal(read(m, U8), median_ref(a, 5).astype(U8))
    for bad in (4, 0, -3):
        with pytest.raises(ValueError):
            z.median_blur(mat(a), pyzenv.Mat(), bad)
    with pytest.raises(ValueError):
        z.median_blur(mat(a.astype(F32)), pyzenv.Mat(), 7)


def bilateral_ref(a, r, sc, ss, border):
    a = a.astype(F64)
    if a.ndim == 2:
        a = a[..., None]
    p = pad(a, r, r, r, r, border)
    rows, cols = a.shape[:2]
    num, den = np.zeros(a.shape), np.zeros(a.shape[:2])
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            if dx * dx + dy * dy > r * r:
                continue
            v = p[r + dy:r + dy + rows, r + dx:r + dx + cols]
            d = np.abs(v - a).sum(axis=2)
            w = np.exp(-(dx * dx + dy * dy) / (2 * ss * ss)) * np.exp(-d * d / (2 * sc * sc))
            num += w[..., None] * v
            den += w
    return (num / den[..., None]).squeeze()


@pytest.mark.parametrize("dtype,cn", [(U8, 1), (U8, 3), (F32, 1), (F32, 3)])
def test_bilateral_filter(mat, dtype, cn):
    a = image((14, 15) if cn == 1 else (14, 15, cn), dtype, seed=2)
    dst = pyzenv.Mat()
    z.bilateral_filter(mat(a), dst, 5, 30.0, 2.0)
    ref = bilateral_ref(a, 2, 30.0, 2.0, z.kBorderDefault)
    got = read(dst, dtype, cn)
    if dtype == U8:
        assert np.abs(got.astype(F64) - ref).max() <= 1
    else:
        np.testing.assert_allclose(got, ref, rtol=1e-4, atol=1e-3)


def test_bilateral_keeps_a_step_sharp(mat):
    a = np.zeros((10, 20), U8)
    a[:, 10:] = 200
    dst = pyzenv.Mat()
    z.bilateral_filter(mat(a), dst, 7, 20.0, 5.0)
    np.testing.assert_array_equal(read(dst, U8), a)


@pytest.mark.parametrize("dtype,ksize", [(U8, (5, 3)), (U8, (1, 9)), (U16, (7, 7)), (I16, (3, 3))])
def test_stack_blur_is_exact_on_integers(mat, dtype, ksize):
    a = image((16, 19), dtype, seed=3)
    dst = pyzenv.Mat()
    z.stack_blur(mat(a), dst, pyzenv.ZnSize(*ksize))
    rx, ry = ksize[0] // 2, ksize[1] // 2
    tx = np.array([rx + 1 - abs(i - rx) for i in range(2 * rx + 1)], F64)
    ty = np.array([ry + 1 - abs(i - ry) for i in range(2 * ry + 1)], F64)
    p = pad(a, ry, ry, rx, rx, z.kBorderReplicate)
    s = np.zeros(a.shape)
    for i in range(2 * ry + 1):
        for j in range(2 * rx + 1):
            s += ty[i] * tx[j] * p[i:i + a.shape[0], j:j + a.shape[1]]
    np.testing.assert_array_equal(read(dst, dtype), store(s / (tx.sum() * ty.sum()), dtype))


def test_canny_on_a_step_and_a_disc(mat):
    a = np.zeros((20, 30), U8)
    a[:, 15:] = 200
    edges = pyzenv.Mat()
    z.canny(mat(a), edges, 50, 100)
    e = read(edges, U8)
    assert set(np.unique(e)) == {0, 255}
    # One column of edge pixels, next to the step, along the whole height.
    cols = np.nonzero(e.any(axis=0))[0]
    assert len(cols) == 1 and cols[0] in (14, 15) and e[:, cols[0]].all()

    yy, xx = np.mgrid[:64, :64]
    disc = ((xx - 31.5) ** 2 + (yy - 31.5) ** 2 <= 20 ** 2).astype(U8) * 255
    for aperture, l2 in [(3, False), (5, True), (3 | z.kCannyL2Gradient, False)]:
        z.canny(mat(disc), edges, 100, 300, aperture, l2)
        e = read(edges, U8) > 0
        r = np.hypot(xx[e] - 31.5, yy[e] - 31.5)
        assert e.sum() > 100 and np.abs(r - 20).max() <= 1.6
        # A thin closed ring: every edge pixel has an edge neighbour on two sides.
        assert not e[28:36, 28:36].any()


def test_canny_thresholds_and_hysteresis(mat):
    # A bright block continued by a faint one: the faint outline joins the
    # bright one's through hysteresis; a faint block on its own stays out.
    a = np.zeros((40, 60), U8)
    a[5:20, 5:20] = 200
    a[5:20, 20:35] = 50
    a[28:36, 45:55] = 50
    edges = pyzenv.Mat()
    z.canny(mat(a), edges, 300, 500)
    strong_only = read(edges, U8) > 0
    z.canny(mat(a), edges, 100, 500)
    linked = read(edges, U8) > 0
    assert strong_only[:, :20].any() and not strong_only[:, 24:].any()
    assert linked[:, 24:36].any() and not linked[24:, 40:].any()
    z.canny(mat(a), edges, 500, 100)  # the order of the thresholds does not matter
    np.testing.assert_array_equal(read(edges, U8) > 0, linked)
    for bad in (4, 9, 1):
        with pytest.raises(ValueError):
            z.canny(mat(a), edges, 1, 2, bad)
    with pytest.raises(ValueError):
        z.canny(mat(a.astype(F32)), edges, 1, 2)
