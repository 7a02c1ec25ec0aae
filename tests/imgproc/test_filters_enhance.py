"""Contrast, gamma, emphasis, illumination correction and scaling against
their formulas; bool results for refused input; the entries' texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.filter_helpers import F32, F64, I16, U16, U8, Inputs, correlate, image, store


@pytest.fixture
def mat():
    return Inputs()


RANGE = {U8: (0, 255), U16: (0, 65535), I16: (-32768, 32767), F32: (0, 1), F64: (0, 1)}


@pytest.mark.parametrize("dtype,cn", [(U8, 1), (U8, 3), (U16, 1), (I16, 2), (F32, 1), (F64, 1)])
def test_contrast_gamma_and_scale_against_formulas(mat, dtype, cn):
    a = image((9, 14) if cn == 1 else (9, 14, cn), dtype, seed=1)
    lo, hi = RANGE[dtype]
    af = a.astype(F64)
    d = pyzenv.Mat()
    low, high = (float(np.percentile(af, 10)), float(np.percentile(af, 90)))
    assert z.contrast_enhance(mat(a), d, low, high) is True
    np.testing.assert_allclose(read(d, dtype, cn), store((af - low) * (hi - lo) / (high - low) + lo, dtype),
                               rtol=1e-6, atol=0)
    assert z.scale_image(mat(a), d, 1.5, -7) is None
    np.testing.assert_allclose(read(d, dtype, cn), store(af * 1.5 - 7, dtype), rtol=1e-6, atol=0)
    if dtype != I16:
        assert z.gamma_transform(mat(a), d, 0.5, 2, 3) is True
        u = af / hi
        ref = 2 * hi * np.sign(u) * np.abs(u) ** 0.5 + 3
        np.testing.assert_allclose(read(d, dtype, cn), store(ref, dtype), rtol=1e-6, atol=0)


@pytest.mark.parametrize("dtype,low,high", [(U8, 50, 150), (U8, -1e308, 1e308), (U16, 100, 300), (I16, -3, 5)])
def test_contrast_enhance_rounds_exact_ties_half_to_even(mat, dtype, low, high):
    """The formula's exact value, rounded half to even: 8-bit 60, 100 and 140
    over 50 ... 150 are 25.5, 127.5 and 229.5, so 26, 128 and 230."""
    from fractions import Fraction
    lo, hi = RANGE[dtype]
    a = np.array([[0, 1, 2, 3, 4, 60, 100, 140, 149, 150, 151, 200, 255]], dtype)
    d = pyzenv.Mat()
    assert z.contrast_enhance(mat(a), d, low, high) is True
    exact = [(Fraction(int(v)) - Fraction(low)) * (hi - lo) / (Fraction(high) - Fraction(low)) + lo for v in a[0]]
    want = [min(max(round(x), lo), hi) for x in exact]   # round(): half to even
    assert read(d, dtype).ravel().tolist() == want


def test_refused_settings_give_false_and_leave_the_destination(mat):
    a = image((6, 6), U8)
    keep = np.full((2, 3), 5, U8)
    d = mat(keep.copy())
    for call in (lambda: z.contrast_enhance(mat(a), d, 10, 10), lambda: z.contrast_enhance(pyzenv.Mat(), d, 0, 1),
                 lambda: z.contrast_enhance(mat(a), d, float("nan"), 1),
                 lambda: z.gamma_transform(mat(a), d, 0, 1, 0), lambda: z.gamma_transform(mat(a.astype(I16)), d, 1, 1, 0),
                 lambda: z.emphasize(mat(a), d, pyzenv.ZnSize(0, 3), 1.0),
                 lambda: z.emphasize(mat(a), d, pyzenv.ZnSize(3, 3), float("inf")),
                 lambda: z.illumination_correction(mat(a), d, 0.0),
                 lambda: z.illumination_correction(mat(a), d, mat(np.ones((5, 6), U8))),
                 lambda: z.illumination_correction(pyzenv.Mat(), d, 3.0)):
        assert call() is False
        np.testing.assert_array_equal(read(d, U8), keep)
    with pytest.raises(ValueError):
        z.scale_image(pyzenv.Mat(), d, 1, 0)


@pytest.mark.parametrize("dtype", [U8, U16, F32])
def test_emphasize_against_the_box_mean(mat, dtype):
    a = image((17, 19), dtype, seed=2)
    d = pyzenv.Mat()
    assert z.emphasize(mat(a), d, pyzenv.ZnSize(5, 3), 1.5) is True
    mean = correlate(a, np.ones((3, 5)) / 15.0)
    ref = a.astype(F64) + 1.5 * (a.astype(F64) - mean)
    got = read(d, dtype)
    if dtype == F32:
        np.testing.assert_allclose(got, ref, rtol=1e-5, atol=1e-3)
    else:
        assert np.abs(got.astype(F64) - store(ref, dtype).astype(F64)).max() <= 1


def test_illumination_correction_flattens_a_gradient(mat):
    yy, xx = np.mgrid[:64, :80]
    shading = 0.5 + xx / 160.0 + yy / 256.0
    pattern = 100 + 20 * ((xx // 8 + yy // 8) % 2)
    a = (pattern * shading).astype(U8)
    d = pyzenv.Mat()
    assert z.illumination_correction(mat(a), d, mat((shading * 200).astype(F32))) is True
    flat = read(d, U8).astype(F64)
    # Dividing by the reference takes the shading away up to the rounding.
    assert np.abs(flat / flat.mean() - pattern / pattern.mean()).max() < 0.03
    assert z.illumination_correction(mat(a), d, 12.0) is True
    smooth = read(d, U8).astype(F64)
    left, right = smooth[8:56, 8:24].mean(), smooth[8:56, 56:72].mean()
    assert abs(left - right) < 0.1 * abs(a[8:56, 8:24].mean() - a[8:56, 56:72].mean()) + 2


def test_entries(mat):
    a, d = mat(image((4, 4), U8)), pyzenv.Mat()
    for call, exc, text in [
        (lambda: z.contrast_enhance(a, d, 1), TypeError, "contrast_enhance expected 4 arguments, got 3"),
        (lambda: z.gamma_transform(a, None, 1, 1, 1), ValueError,
         "invalid null reference in method 'gamma_transform', argument 2 of type 'zenv::Mat &'"),
        (lambda: z.emphasize(a, d, (3, 3), 1.0), TypeError, "in method 'emphasize', argument 3 of type 'zenv::Size const &'"),
        (lambda: z.emphasize(a, d, pyzenv.ZnSize(3, 3), 1e39), OverflowError,
         "in method 'emphasize', argument 4 of type 'float'"),
        (lambda: z.scale_image(a, d, "x", 1), TypeError, "in method 'scale_image', argument 3 of type 'double'"),
        (lambda: z.contrast_enhance(None, d, "x", 1), ValueError,
         "invalid null reference in method 'contrast_enhance', argument 1 of type 'zenv::Mat const &'"),
    ]:
        with pytest.raises(exc) as e:
            call()
        assert str(e.value) == text
    text = ("Wrong number or type of arguments for overloaded function 'illumination_correction'.\n"
            "  Possible C/C++ prototypes are:\n"
            "    zenv::illumination_correction(zenv::Mat const &,zenv::Mat &,double)\n"
            "    zenv::illumination_correction(zenv::Mat const &,zenv::Mat &,zenv::Mat const &)\n")
    for args in [(a, d, None), (a, d, "x"), (a, d)]:
        with pytest.raises(TypeError) as e:
            z.illumination_correction(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.illumination_correction(a, d, 1.0, 2)
    assert str(e.value) == ("illumination_correction expected at most 3 arguments, got 4\nAdditional information:\n"
                            + text)
    assert z.illumination_correction(a, d, 2) is True
    assert z.emphasize(a, d, pyzenv.ZnSize(3, 3), float("nan")) is False
