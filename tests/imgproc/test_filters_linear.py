"""Box, kernel, separable, Gaussian and derivative filters against NumPy
oracles per depth and border; regions of interest, aliasing, refusals."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.filter_helpers import (BORDERS, DEPTH_OF, F32, F64, I16, I32, U16, U8, Inputs, channels,
                                          correlate, image, pad, store)


@pytest.fixture
def mat():
    return Inputs()


def check(got, ref, dtype):
    ref = np.asarray(ref)
    if np.issubdtype(dtype, np.integer):
        np.testing.assert_array_equal(got, store(ref, dtype))
    else:
        tol = 1e-5 if dtype == F32 else 1e-12
        np.testing.assert_allclose(got, ref, rtol=tol, atol=tol * max(1.0, float(np.abs(ref).max())))


def box_ref(a, kw, kh, anchor, normalize, border, squares=False):
    v = a.astype(np.float64)
    if squares:
        v = v * v
    k = np.ones((kh, kw))
    out = correlate(v if v.ndim == 2 else v, k, anchor, border) if v.ndim == 2 else np.stack(
        [correlate(v[..., c], k, anchor, border) for c in range(v.shape[2])], axis=-1)
    return out / (kw * kh) if normalize else out


@pytest.mark.parametrize("dtype", [U8, I16, U16, F32, F64])
@pytest.mark.parametrize("border", BORDERS)
def test_box_filter_per_depth_and_border(mat, dtype, border):
    a = image((9, 11), dtype, seed=3)
    for ksize, anchor, normalize in [((3, 3), (-1, -1), True), ((5, 2), (4, 0), False), ((1, 7), (0, 2), True)]:
        dst = pyzenv.Mat()
        z.box_filter(mat(a), dst, -1, pyzenv.ZnSize(*ksize), pyzenv.ZnPoint(*anchor), normalize, border)
        anc = None if anchor == (-1, -1) else anchor
        check(read(dst, dtype), box_ref(a, ksize[0], ksize[1], anc, normalize, border), dtype)


@pytest.mark.parametrize("dtype,ddepth,out", [(U8, -1, F64), (U8, z.ZN_32F, F32), (F32, -1, F32), (I16, -1, F64)])
def test_sqr_box_filter_depths(mat, dtype, ddepth, out):
    a = image((8, 7, 3), dtype, seed=4)
    dst = pyzenv.Mat()
    z.sqr_box_filter(mat(a), dst, ddepth, pyzenv.ZnSize(3, 5))
    assert dst.depth() == {F64: 6, F32: 5}[out]
    check(read(dst, out, 3), box_ref(a, 3, 5, None, True, z.kBorderDefault, squares=True), out)


def test_box_filter_normalised_integers_round_half_to_even(mat):
    # Window sums 1 and 3 over 2 pixels: 0.5 -> 0, 1.5 -> 2.
    a = np.array([[0, 1, 0, 3, 0]], np.uint8)
    dst = pyzenv.Mat()
    z.box_filter(mat(a), dst, -1, pyzenv.ZnSize(2, 1), pyzenv.ZnPoint(0, 0), True, z.kBorderConstant)
    np.testing.assert_array_equal(read(dst, U8), [[0, 0, 2, 2, 0]])


@pytest.mark.parametrize("dtype,ddepth,out", [(U8, -1, U8), (U8, z.ZN_16S, I16), (U8, z.ZN_32F, F32),
                                              (U16, z.ZN_64F, F64), (F32, -1, F32), (F64, -1, F64), (I32, -1, I32)])
@pytest.mark.parametrize("border", [z.kBorderConstant, z.kBorderReflect101, z.kBorderWrap])
def test_filter2d_against_correlation(mat, dtype, ddepth, out, border):
    a = image((10, 9), dtype, seed=5) // (2 ** 20 if dtype == I32 else 1)
    for k, anchor, delta in [(np.array([[1, -2, 0], [3, 0, 1]], F32), (-1, -1), 0.0),
                             (np.array([[0.25, 0.5], [0.125, 0.0625]], F64), (1, 0), 3.5),
                             (np.array([[2.0]], F32), (0, 0), -7)]:
        dst = pyzenv.Mat()
        z.filter2d(mat(a), dst, ddepth, mat(k), pyzenv.ZnPoint(*anchor), delta, border)
        anc = None if anchor == (-1, -1) else anchor
        ref = correlate(a, k.astype(F64), anc, border) + delta
        got = read(dst, out)
        if np.issubdtype(out, np.integer) and not np.all(k == np.round(k)):
            # Real weights on integer images: within one step.
            assert np.abs(got.astype(F64) - store(ref, out).astype(F64)).max() <= 1
        else:
            check(got, ref, out)


@pytest.mark.parametrize("shape", [(1, 7), (6, 1), (1, 1)])
@pytest.mark.parametrize("border", [z.kBorderReflect101, z.kBorderReflect])
def test_filter2d_on_a_single_row_or_column(mat, shape, border):
    # a lone row or column reflects onto itself
    a = image(shape, F32, seed=8)
    k = np.array([[1, -2, 0.5], [3, 0, 1], [0.25, 2, -1]], F32)
    dst = pyzenv.Mat()
    z.filter2d(mat(a), dst, -1, mat(k), pyzenv.ZnPoint(-1, -1), 0.0, border)
    check(read(dst, F32), correlate(a, k.astype(F64), None, border), F32)


@pytest.mark.parametrize("dtype", [U8, I16, F32])
def test_separable_filter2d_has_no_rounding_between_passes(mat, dtype):
    a = image((12, 13, 2), dtype, seed=6)
    kx, ky = np.array([[1, 1, 1]], F32) / 3, np.array([[0.5], [0.5]], F32)
    dst = pyzenv.Mat()
    z.separable_filter2d(mat(a), dst, z.ZN_64F, mat(kx), mat(ky), pyzenv.ZnPoint(2, 1), 0.25, z.kBorderReplicate)
    k2 = np.outer(ky.ravel(), kx.ravel()).astype(F64)
    ref = np.stack([correlate(a[..., c], k2, (2, 1), z.kBorderReplicate) for c in range(2)], -1) + 0.25
    np.testing.assert_allclose(read(dst, F64, 2), ref, rtol=1e-6, atol=1e-4)


def gauss1(n, sigma):
    x = np.arange(n) - (n - 1) / 2
    w = np.exp(-x * x / (2 * sigma * sigma))
    return w / w.sum()


@pytest.mark.parametrize("dtype", [U8, U16, F32, F64])
def test_gaussian_blur_against_separable_weights(mat, dtype):
    a = image((20, 17), dtype, seed=7)
    dst = pyzenv.Mat()
    z.gaussian_blur(mat(a), dst, pyzenv.ZnSize(7, 5), 1.5, 0.8)
    ref = correlate(a, np.outer(gauss1(5, 0.8), gauss1(7, 1.5)))
    got = read(dst, dtype)
    if np.issubdtype(dtype, np.integer):
        assert np.abs(got.astype(F64) - ref).max() <= 1.0
    else:
        check(got, ref, dtype)


@pytest.mark.parametrize("sigma,depth,size", [(2.0, U8, 13), (2.0, F32, 17), (0.5, U8, 5), (1.0, F64, 9)])
def test_gaussian_size_from_sigma(mat, sigma, depth, size):
    # An impulse shows the kernel that was used.
    a = np.zeros((41, 41), depth)
    a[20, 20] = 200
    dst = pyzenv.Mat()
    z.gaussian_blur(mat(a), dst, pyzenv.ZnSize(0, 0), sigma)
    got = read(dst, depth)
    ref = 200 * np.outer(gauss1(size, sigma), gauss1(size, sigma))
    full = np.zeros((41, 41))
    r = size // 2
    full[20 - r:21 + r, 20 - r:21 + r] = ref
    assert np.abs(got.astype(F64) - full).max() <= (1.0 if depth == U8 else 1e-4)


def test_gaussian_sigma_from_size(mat):
    k = read(z.get_gaussian_kernel(7, 0), F64)
    np.testing.assert_allclose(k.ravel(), gauss1(7, 0.3 * ((7 - 1) * 0.5 - 1) + 0.8), rtol=1e-12)
    k32 = z.get_gaussian_kernel(5, 1.2, z.ZN_32F)
    assert (k32.rows, k32.cols, k32.type()) == (5, 1, z.ZN_32FC1)


SOBEL_1D = {(0, 3): [1, 2, 1], (1, 3): [-1, 0, 1], (2, 3): [1, -2, 1], (0, 5): [1, 4, 6, 4, 1],
            (1, 5): [-1, -2, 0, 2, 1], (2, 5): [1, 0, -2, 0, 1], (0, 1): [1], (1, 1): [-1, 0, 1],
            (2, 1): [1, -2, 1], (0, -1): [3, 10, 3], (1, -1): [-1, 0, 1],
            (1, 7): [-1, -4, -5, 0, 5, 4, 1], (0, 7): [1, 6, 15, 20, 15, 6, 1]}


@pytest.mark.parametrize("dx,dy,ksize", [(1, 0, 3), (0, 1, 3), (1, 1, 3), (2, 0, 5), (0, 2, 1), (1, 0, 1),
                                         (1, 0, 7), (1, 0, z.kFilterscharr), (0, 1, z.kFilterscharr)])
@pytest.mark.parametrize("dtype,ddepth,out", [(U8, z.ZN_16S, I16), (U8, -1, U8), (F32, -1, F32), (I16, z.ZN_32F, F32)])
def test_sobel_against_kernels(mat, dx, dy, ksize, dtype, ddepth, out):
    a = image((11, 12), dtype, seed=8) // (64 if dtype == I16 else 1)
    dst = pyzenv.Mat()
    z.sobel(mat(a), dst, ddepth, dx, dy, ksize, 1.0, 0.0, z.kBorderReplicate)
    k = np.outer(SOBEL_1D[(dy, ksize)], SOBEL_1D[(dx, ksize)]).astype(F64)
    check(read(dst, out), correlate(a, k, None, z.kBorderReplicate), out)


def test_scale_delta_and_scharr(mat):
    a = image((9, 9), U8, seed=9)
    d1, d2 = pyzenv.Mat(), pyzenv.Mat()
    z.scharr(mat(a), d1, z.ZN_32F, 0, 1, 0.5, 2.0)
    z.sobel(mat(a), d2, z.ZN_32F, 0, 1, z.kFilterscharr, 0.5, 2.0)
    ref = 0.5 * correlate(a, np.outer([-1, 0, 1], [3, 10, 3]).astype(F64)) + 2.0
    check(read(d1, F32), ref, F32)
    np.testing.assert_array_equal(read(d1, F32), read(d2, F32))


@pytest.mark.parametrize("ksize", [1, 3, 5, 7])
def test_laplacian(mat, ksize):
    a = image((13, 10), U8, seed=10)
    dst = pyzenv.Mat()
    z.laplacian(mat(a), dst, z.ZN_32F, ksize)
    if ksize == 1:
        k = np.array([[0, 1, 0], [1, -4, 1], [0, 1, 0]], F64)
    elif ksize == 3:
        k = np.array([[2, 0, 2], [0, -8, 0], [2, 0, 2]], F64)
    else:
        d2, d0 = np.array(SOBEL_1D.get((2, ksize), [1, 2, -1, -4, -1, 2, 1])), np.array(SOBEL_1D[(0, ksize)])
        k = np.outer(d0, d2) + np.outer(d2, d0)
    check(read(dst, F32), correlate(a, k), F32)


def test_spatial_gradient_matches_sobel(mat):
    a = image((10, 14), U8, seed=11)
    gx, gy, sx, sy = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.spatial_gradient(mat(a), gx, gy)
    z.sobel(mat(a), sx, z.ZN_16S, 1, 0)
    z.sobel(mat(a), sy, z.ZN_16S, 0, 1)
    np.testing.assert_array_equal(read(gx, I16), read(sx, I16))
    np.testing.assert_array_equal(read(gy, I16), read(sy, I16))


def test_derivative_kernels(mat):
    kx, ky = pyzenv.Mat(), pyzenv.Mat()
    z.get_derivatives_kernels(kx, ky, 1, 2, 5)
    assert kx.type() == z.ZN_32FC1
    np.testing.assert_array_equal(read(kx, F32).ravel(), SOBEL_1D[(1, 5)])
    np.testing.assert_array_equal(read(ky, F32).ravel(), [1, 0, -2, 0, 1])
    z.get_derivatives_kernels(kx, ky, 1, 0, 3, True, z.ZN_64F)
    np.testing.assert_array_equal(read(kx, F64).ravel(), [-0.5, 0, 0.5])
    np.testing.assert_array_equal(read(ky, F64).ravel(), [0.25, 0.5, 0.25])


def test_gabor_kernel_formula():
    k = z.get_gabor_kernel(pyzenv.ZnSize(7, 5), 2.0, 0.3, 4.0, 0.5, 0.25)
    assert (k.rows, k.cols, k.type()) == (5, 7, z.ZN_64FC1)
    y, x = np.mgrid[-2:3, -3:4]
    xr, yr = x * np.cos(0.3) + y * np.sin(0.3), -x * np.sin(0.3) + y * np.cos(0.3)
    ref = np.exp(-0.5 * (xr ** 2 / 4 + yr ** 2 / 16)) * np.cos(2 * np.pi * xr / 4 + 0.25)
    np.testing.assert_allclose(read(k, F64), ref, rtol=1e-12, atol=1e-15)
    k2 = z.get_gabor_kernel(pyzenv.ZnSize(0, 0), 1.0, 0.0, 3.0, 1.0)
    assert (k2.rows, k2.cols) == (7, 7)


@pytest.mark.parametrize("border", BORDERS)
def test_region_of_interest_reads_parent_unless_isolated(mat, border):
    whole = image((12, 14), U8, seed=12)
    parent = mat(whole)
    view = pyzenv.Mat(parent, pyzenv.ZnRect(3, 2, 6, 5))
    k = np.array([[1, 2, 1], [0, 1, 0], [1, 0, 3]], F32)
    dst, iso = pyzenv.Mat(), pyzenv.Mat()
    z.filter2d(view, dst, z.ZN_32F, mat(k), pyzenv.ZnPoint(-1, -1), 0, border)
    z.filter2d(view, iso, z.ZN_32F, mat(k), pyzenv.ZnPoint(-1, -1), 0, border | z.kBorderIsolated)
    from_parent = correlate(whole, k.astype(F64), None, border)[2:7, 3:9]
    check(read(dst, F32), from_parent, F32)
    check(read(iso, F32), correlate(whole[2:7, 3:9], k.astype(F64), None, border), F32)


def test_source_as_destination(mat):
    a = image((15, 16), U8, seed=13)
    src = mat(a.copy())
    ref = pyzenv.Mat()
    z.gaussian_blur(mat(a), ref, pyzenv.ZnSize(5, 5), 1.2)
    z.gaussian_blur(src, src, pyzenv.ZnSize(5, 5), 1.2)
    np.testing.assert_array_equal(read(src, U8), read(ref, U8))
    # A view of the source that overlaps it shifted.
    whole = mat(a.copy())
    left, right = pyzenv.Mat(whole, pyzenv.ZnRect(0, 0, 10, 15)), pyzenv.Mat(whole, pyzenv.ZnRect(2, 0, 10, 15))
    expect = pyzenv.Mat()
    z.box_filter(left, expect, -1, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(-1, -1), True, z.kBorderReplicate | z.kBorderIsolated)
    z.box_filter(left, right, -1, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(-1, -1), True, z.kBorderReplicate | z.kBorderIsolated)
    np.testing.assert_array_equal(read(right, U8), read(expect, U8))


def test_results_do_not_depend_on_thread_count(mat):
    a = image((300, 257, 3), F32, seed=14)
    outs = []
    for n in (1, 4):
        z.set_thread_num(n)
        b, g = pyzenv.Mat(), pyzenv.Mat()
        z.box_filter(mat(a), b, -1, pyzenv.ZnSize(9, 31))
        z.gaussian_blur(mat(a), g, pyzenv.ZnSize(0, 0), 3.0)
        outs.append((read(b, F32, 3), read(g, F32, 3)))
    z.set_thread_num(-1)
    for x, y in zip(outs[0], outs[1]):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("call", [
    lambda s, d, k: z.box_filter(s, d, -1, pyzenv.ZnSize(0, 3)),
    lambda s, d, k: z.box_filter(s, d, 9, pyzenv.ZnSize(3, 3)),
    lambda s, d, k: z.box_filter(s, d, -1, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(3, 0)),
    lambda s, d, k: z.box_filter(s, d, -1, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(-1, -1), True, z.kBorderTransparent),
    lambda s, d, k: z.box_filter(s, d, -1, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(-1, -1), True, 99),
    lambda s, d, k: z.filter2d(s, d, -1, pyzenv.Mat()),
    lambda s, d, k: z.gaussian_blur(s, d, pyzenv.ZnSize(4, 3), 1.0),
    lambda s, d, k: z.gaussian_blur(s, d, pyzenv.ZnSize(0, 0), 0.0),
    lambda s, d, k: z.sobel(s, d, -1, 0, 0),
    lambda s, d, k: z.sobel(s, d, -1, 3, 0, 3),
    lambda s, d, k: z.sobel(s, d, -1, 1, 0, 9),
    lambda s, d, k: z.scharr(s, d, -1, 1, 1),
    lambda s, d, k: z.laplacian(s, d, -1, 2),
    lambda s, d, k: z.spatial_gradient(s, d, d),
    lambda s, d, k: z.get_gaussian_kernel(0, 1.0),
    lambda s, d, k: z.get_gaussian_kernel(3, 1.0, z.ZN_8U),
    lambda s, d, k: z.get_gabor_kernel(pyzenv.ZnSize(3, 3), 0.0, 0.0, 1.0, 1.0),
])
def test_bad_arguments_leave_the_destination_untouched(mat, call):
    src = mat(image((6, 6), U8))
    keep = np.arange(12, dtype=np.uint8).reshape(3, 4)
    dst = mat(keep.copy())
    with pytest.raises(ValueError):
        call(src, dst, None)
    np.testing.assert_array_equal(read(dst, U8), keep)


def test_empty_source_is_refused(mat):
    with pytest.raises(ValueError):
        z.box_filter(pyzenv.Mat(), pyzenv.Mat(), -1, pyzenv.ZnSize(3, 3))
    with pytest.raises(ValueError):
        z.gaussian_blur(pyzenv.Mat(), pyzenv.Mat(), pyzenv.ZnSize(3, 3), 1.0)
