"""The filters' vectorised row paths against NumPy: float separable sums in
the kernel's order (several output rows per pass, any remainder), erosion
and dilation streamed down the columns, integer box sums (direct and
sliding windows) and emphasize over them; one thread and several."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read, saturate
from tests.imgproc.filter_helpers import F32, F64, I16, U16, U8, image, pad
from tests.imgproc.test_filters_linear import box_ref
from tests.imgproc.test_filters_morphology import morph_ref


@pytest.fixture(params=[1, 3], ids=["1 thread", "3 threads"])
def threads(request):
    z.set_thread_num(request.param)
    yield request.param
    z.set_thread_num(-1)


def in_order(a, kx, ky, border):
    """Separable correlation in float32, each tap added in turn."""
    rows, cols = a.shape
    p = pad(a, len(ky) // 2, len(ky) - 1 - len(ky) // 2, len(kx) // 2, len(kx) - 1 - len(kx) // 2, border).astype(F32)
    h = kx[0] * p[:, :cols]
    for t in range(1, len(kx)):
        h = h + kx[t] * p[:, t:t + cols]
    v = ky[0] * h[:rows]
    for t in range(1, len(ky)):
        v = v + ky[t] * h[t:t + rows]
    return v


@pytest.mark.parametrize("rows", [1, 6, 9])
@pytest.mark.parametrize("kh", [1, 3, 4, 13])
@pytest.mark.parametrize("dtype,delta", [(U8, 0.0), (F32, 0.0), (F32, 0.5)])
def test_float_separable_sums_in_kernel_order(mat, threads, rows, kh, dtype, delta):
    a = image((rows, 37), dtype, seed=rows + kh)
    g = np.random.default_rng(kh)
    kx = (g.random(5) / 3).astype(F32)
    ky = (g.random(kh) / 3).astype(F32)
    dst = pyzenv.Mat()
    z.separable_filter2d(mat(a), dst, -1, mat(kx[None, :]), mat(ky[:, None]), pyzenv.ZnPoint(-1, -1), delta,
                         z.kBorderReflect)
    ref = in_order(a, kx, ky, z.kBorderReflect)
    ref = saturate(ref, U8) if dtype == U8 else (ref.astype(F64) + delta).astype(F32)
    np.testing.assert_array_equal(read(dst, dtype), ref)


@pytest.mark.parametrize("dtype", [U8, F32, F64])
@pytest.mark.parametrize("kh", [1, 2, 4, 5, 9, 40])
@pytest.mark.parametrize("erode", [True, False])
def test_rectangles_stream_down_the_columns(mat, threads, dtype, kh, erode):
    a = image((47, 21), dtype, seed=kh)
    k = np.ones((kh, 3), U8)
    dst = pyzenv.Mat()
    (z.erode if erode else z.dilate)(mat(a), dst, mat(k), pyzenv.ZnPoint(-1, -1), 1, z.kBorderReplicate)
    ref = morph_ref(a, k, None, erode, z.kBorderReplicate)
    np.testing.assert_array_equal(read(dst, dtype), ref.astype(dtype))


@pytest.mark.parametrize("dtype,cn", [(U8, 1), (I16, 3), (U16, 2)])
@pytest.mark.parametrize("kw,kh", [(24, 2), (25, 3), (31, 1), (1, 30)])
def test_integer_box_sums_are_exact(mat, threads, dtype, cn, kw, kh):
    a = image((29, 40) + ((cn,) if cn > 1 else ()), dtype, seed=kw)
    dst = pyzenv.Mat()
    z.box_filter(mat(a), dst, z.ZN_64F, pyzenv.ZnSize(kw, kh), pyzenv.ZnPoint(-1, -1), False, z.kBorderReflect)
    np.testing.assert_array_equal(read(dst, F64, cn), box_ref(a, kw, kh, None, False, z.kBorderReflect))
    if dtype == U8:
        z.sqr_box_filter(mat(a), dst, z.ZN_64F, pyzenv.ZnSize(kw, kh), pyzenv.ZnPoint(-1, -1), False,
                         z.kBorderReflect)
        np.testing.assert_array_equal(read(dst, F64, cn),
                                      box_ref(a, kw, kh, None, False, z.kBorderReflect, squares=True))


@pytest.mark.parametrize("dtype,cn,ksize,factor", [
    (U8, 1, (7, 7), 1.5), (U8, 3, (3, 5), -0.75), (U8, 1, (40, 3), 1e30),
    (U16, 1, (5, 5), 2.0), (U16, 2, (17, 17), 0.3),   # sums beyond 2^24: the mean divided in double
    (I16, 1, (9, 3), 1.25)])
def test_emphasize_is_the_float_formula_over_the_box_mean(mat, threads, dtype, cn, ksize, factor):
    a = image((23, 31) + ((cn,) if cn > 1 else ()), dtype, seed=ksize[0])
    d, mean = pyzenv.Mat(), pyzenv.Mat()
    assert z.emphasize(mat(a), d, pyzenv.ZnSize(*ksize), factor) is True
    z.box_filter(mat(a), mean, z.ZN_32F, pyzenv.ZnSize(*ksize), pyzenv.ZnPoint(-1, -1), True, z.kBorderDefault)
    v, f = a.astype(F32), np.float32(factor)
    with np.errstate(over="ignore"):
        x = v + f * (v - read(mean, F32, cn))
    np.testing.assert_array_equal(read(d, dtype, cn), saturate(x.astype(F64), dtype))
