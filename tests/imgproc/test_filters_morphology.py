"""Erosion, dilation, compound operations, structuring elements and
integral images against NumPy."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.filter_helpers import F32, F64, I16, I32, U16, U8, Inputs, image, pad

DMAX = 1.7976931348623157e308


@pytest.fixture
def mat():
    return Inputs()


def morph_ref(a, k, anchor, erode, border, value=None):
    kh, kw = k.shape
    ax, ay = anchor if anchor is not None else (kw // 2, kh // 2)
    if border == z.kBorderConstant and value is None:
        value = np.inf if erode else -np.inf
    p = pad(a, ay, kh - 1 - ay, ax, kw - 1 - ax, border, 0 if value is None else value)
    rows, cols = a.shape[:2]
    out = np.full(a.shape, np.inf if erode else -np.inf)
    for i in range(kh):
        for j in range(kw):
            if k[i, j]:
                w = p[i:i + rows, j:j + cols]
                out = np.minimum(out, w) if erode else np.maximum(out, w)
    return out


def element(shape, w, h):
    return read(z.get_structuring_element(shape, pyzenv.ZnSize(w, h)), U8)


@pytest.mark.parametrize("dtype", [U8, I16, U16, F32, F64])
@pytest.mark.parametrize("kernel", ["rect3", "rect15x9", "cross5", "ellipse7x5", "circle9", "odd"])
@pytest.mark.parametrize("erode", [True, False])
def test_erode_dilate_per_shape(mat, dtype, kernel, erode):
    a = image((23, 31, 2), dtype, seed=1)
    k = {"rect3": np.ones((3, 3), U8), "rect15x9": np.ones((9, 15), U8),
         "cross5": element(z.kMorphologyCross, 5, 5), "ellipse7x5": element(z.kMorphologyEllipse, 7, 5),
         "circle9": element(z.kMorphologyCircle, 9, 9), "odd": np.array([[1, 0, 1, 1], [0, 0, 1, 0]], U8)}[kernel]
    dst = pyzenv.Mat()
    (z.erode if erode else z.dilate)(mat(a), dst, mat(k))
    ref = np.stack([morph_ref(a[..., c], k, None, erode, z.kBorderConstant) for c in range(2)], -1)
    np.testing.assert_array_equal(read(dst, dtype, 2), ref.astype(dtype))


@pytest.mark.parametrize("border", [z.kBorderReplicate, z.kBorderReflect, z.kBorderReflect101, z.kBorderWrap])
def test_anchor_iterations_and_borders(mat, border):
    a = image((17, 19), U8, seed=2)
    k = np.ones((3, 4), U8)
    dst = pyzenv.Mat()
    z.erode(mat(a), dst, mat(k), pyzenv.ZnPoint(0, 2), 2, border)
    once = morph_ref(a, k, (0, 2), True, border)
    twice = morph_ref(once, k, (0, 2), True, border)
    np.testing.assert_array_equal(read(dst, U8), twice.astype(U8))


def test_border_values(mat):
    a = np.full((5, 6), 100, U8)
    dst = pyzenv.Mat()
    k = pyzenv.Mat()  # empty: 3 x 3
    z.erode(mat(a), dst, k, pyzenv.ZnPoint(-1, -1), 1, z.kBorderConstant, pyzenv.ZnScalar(7))
    ref = np.full((5, 6), 100, U8)
    ref[0, :] = ref[-1, :] = ref[:, 0] = ref[:, -1] = 7
    np.testing.assert_array_equal(read(dst, U8), ref)
    z.dilate(mat(a), dst, k, pyzenv.ZnPoint(-1, -1), 1, z.kBorderConstant, pyzenv.ZnScalar(300))
    ref[ref == 7] = 255
    np.testing.assert_array_equal(read(dst, U8), ref)
    # The default value never wins, for either operation and any depth.
    for op in (z.erode, z.dilate):
        for dt in (U8, F32, I16):
            op(mat(a.astype(dt)), dst, k)
            np.testing.assert_array_equal(read(dst, dt), a.astype(dt))
    v = z.morphology_default_border_value()
    assert [v[i] for i in range(4)] == [DMAX] * 4
    v[0] = 1.0
    assert z.morphology_default_border_value()[0] == DMAX


@pytest.mark.parametrize("op", range(7))
def test_compound_operations(mat, op):
    a = image((20, 24), U8, seed=3)
    k = element(z.kMorphologyEllipse, 5, 5)
    dst = pyzenv.Mat()
    z.morphology(mat(a), dst, op, mat(k), pyzenv.ZnPoint(-1, -1), 1, z.kBorderReplicate)
    e = lambda x: morph_ref(x, k, None, True, z.kBorderReplicate)
    d = lambda x: morph_ref(x, k, None, False, z.kBorderReplicate)
    af = a.astype(F64)
    ref = [e(af), d(af), d(e(af)), e(d(af)), d(af) - e(af), af - d(e(af)), e(d(af)) - af][op]
    np.testing.assert_array_equal(read(dst, U8), np.clip(ref, 0, 255).astype(U8))


def test_hit_or_miss_finds_isolated_pixels(mat):
    a = np.zeros((9, 9), U8)
    a[2, 2] = a[6, 5] = 255
    a[4, 4] = a[4, 5] = 255
    k = np.array([[0, -1, 0], [-1, 1, -1], [0, -1, 0]], np.int32)
    dst = pyzenv.Mat()
    z.morphology(mat(a), dst, z.kMorphologyHitMiss, mat(k))
    ref = np.zeros((9, 9), U8)
    ref[2, 2] = ref[6, 5] = 255
    np.testing.assert_array_equal(read(dst, U8), ref)
    with pytest.raises(ValueError):
        z.morphology(mat(a), dst, z.kMorphologyHitMiss, mat(np.array([[2]], np.int32)))


def test_structuring_elements():
    np.testing.assert_array_equal(element(z.kMorphologyRect, 3, 2), np.ones((2, 3)))
    cross = read(z.get_structuring_element(z.kMorphologyCross, pyzenv.ZnSize(5, 3), pyzenv.ZnPoint(1, 0)), U8)
    np.testing.assert_array_equal(cross, [[1, 1, 1, 1, 1], [0, 1, 0, 0, 0], [0, 1, 0, 0, 0]])
    np.testing.assert_array_equal(element(z.kMorphologyEllipse, 3, 3), [[0, 1, 0], [1, 1, 1], [0, 1, 0]])
    e = element(z.kMorphologyEllipse, 9, 5)
    yy, xx = np.mgrid[:5, :9]
    np.testing.assert_array_equal(e, (((xx - 4) / 4.0) ** 2 + ((yy - 2) / 2.0) ** 2 <= 1).astype(U8))
    c = element(z.kMorphologyCircle, 9, 7)
    yy, xx = np.mgrid[:7, :9]
    np.testing.assert_array_equal(c, ((xx - 4) ** 2 + (yy - 3) ** 2 <= 9).astype(U8))
    for shape, size, anchor in [(9, (3, 3), (-1, -1)), (0, (0, 3), (-1, -1)), (0, (3, 3), (3, 0))]:
        with pytest.raises(ValueError):
            z.get_structuring_element(shape, pyzenv.ZnSize(*size), pyzenv.ZnPoint(*anchor))


def test_morphology_aliasing_and_refusals(mat):
    a = image((12, 12), U8, seed=4)
    m = mat(a.copy())
    z.dilate(m, m, pyzenv.Mat())
    np.testing.assert_array_equal(read(m, U8), morph_ref(a, np.ones((3, 3)), None, False, z.kBorderConstant))
    keep = np.full((2, 2), 3, U8)
    d = mat(keep.copy())
    for call in (lambda: z.erode(mat(a), d, pyzenv.Mat(), pyzenv.ZnPoint(5, 5)),
                 lambda: z.erode(mat(a), d, pyzenv.Mat(), pyzenv.ZnPoint(-1, -1), -1),
                 lambda: z.morphology(mat(a), d, 8, pyzenv.Mat()),
                 lambda: z.dilate(mat(a), d, pyzenv.Mat(), pyzenv.ZnPoint(-1, -1), 1, z.kBorderTransparent)):
        with pytest.raises(ValueError):
            call()
        np.testing.assert_array_equal(read(d, U8), keep)


def integral_ref(a):
    s = np.zeros((a.shape[0] + 1, a.shape[1] + 1) + a.shape[2:])
    s[1:, 1:] = a.astype(F64).cumsum(0).cumsum(1)
    return s


def tilted_ref(a):
    rows, cols = a.shape[:2]
    t = np.zeros((rows + 1, cols + 1) + a.shape[2:])
    for Y in range(rows + 1):
        for X in range(cols + 1):
            for y in range(Y):
                lo, hi = max(0, X - 1 - (Y - 1 - y)), min(cols - 1, X - 1 + (Y - 1 - y))
                if lo <= hi:
                    t[Y, X] += a[y, lo:hi + 1].astype(F64).sum(axis=0)
    return t


class Out:
    def __init__(self):
        self.m = pyzenv.Mat()
        self.adapter = z.new__OutputArray(self.m)


@pytest.mark.parametrize("dtype,cn", [(U8, 1), (U16, 2), (F32, 1), (F64, 3), (I32, 1)])
def test_integral_sums_squares_and_tilted(mat, dtype, cn):
    a = image((7, 9) if cn == 1 else (7, 9, cn), dtype, seed=5)
    if dtype == I32:
        a //= 4096
    s, sq, t = pyzenv.Mat(), Out(), Out()
    z.integral(mat(a), s, sq.adapter, t.adapter)
    sd = {U8: I32, U16: I32, F32: F64, F64: F64, I32: F64}[dtype]
    assert s.depth() == {I32: 4, F64: 6}[sd] and sq.m.depth() == 6 and (s.rows, s.cols) == (8, 10)
    tol = dict(rtol=1e-12) if dtype in (F32, F64) else dict(rtol=0)
    np.testing.assert_allclose(read(s, sd, cn), integral_ref(a), **tol)
    np.testing.assert_allclose(read(sq.m, F64, cn), integral_ref(a.astype(F64) ** 2), **tol)
    np.testing.assert_allclose(read(t.m, sd, cn), tilted_ref(a), **tol)


def test_integral_depths(mat):
    a = image((5, 6), U8, seed=6)
    s = pyzenv.Mat()
    z.integral(mat(a), s, z.ZN_64F)
    np.testing.assert_array_equal(read(s, F64), integral_ref(a))
    sq = Out()
    z.integral(mat(a), s, sq.adapter, z.ZN_32F, z.ZN_32S)
    np.testing.assert_array_equal(read(sq.m, I32), integral_ref(a.astype(F64) ** 2))
    # A depth too narrow for the largest possible sum is refused.
    big = mat(np.zeros((3000, 3000), U8))
    with pytest.raises(ValueError):
        z.integral(big, s, z.ZN_32S)
    z.integral(big, s)
    assert s.depth() == z.ZN_64F
    for bad in (z.ZN_8U, z.ZN_16S, 9):
        with pytest.raises(ValueError):
            z.integral(mat(a), s, bad)
    with pytest.raises(ValueError):
        z.integral(mat(a.astype(F32)), s, z.ZN_32S)
