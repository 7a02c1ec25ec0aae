"""Per-element transforms, scaled absolute values, table look-up and polar
coordinates against NumPy."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read, saturate


RNG = np.random.default_rng(13)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.float64])
@pytest.mark.parametrize("affine", [False, True])
def test_transform(mat, dtype, affine):
    src = RNG.integers(0, 200, (4, 5, 3)).astype(dtype)
    m = RNG.standard_normal((2, 4 if affine else 3)) * 3
    out = pyzenv.Mat()
    assert z.transform(mat(src), out, mat(m)) is None
    x = src.astype(np.float64)
    want = x @ m[:, :3].T + (m[:, 3] if affine else 0)
    got = read(out, dtype, 2)
    if np.issubdtype(dtype, np.integer):
        np.testing.assert_array_equal(got, saturate(want, dtype))
    else:
        np.testing.assert_allclose(got, want.astype(dtype), rtol=1e-6 if dtype == np.float32 else 1e-12)
    with pytest.raises(ValueError):
        z.transform(mat(src), out, mat(np.ones((2, 5))))


def test_transform_in_place_and_errors(mat):
    src = np.arange(12, dtype=np.float64).reshape(2, 2, 3)
    m = mat(src).clone()
    z.transform(m, m, mat(np.eye(3)[::-1].copy()))
    np.testing.assert_array_equal(read(m, np.float64, 3), src[..., ::-1])
    with pytest.raises(TypeError, match="^transform expected 3 arguments, got 2$"):
        z.transform(m, m)
    with pytest.raises(ValueError, match="^invalid null reference in method 'transform', argument 1 of type"):
        z.transform(None, m, m)
    with pytest.raises(TypeError, match="^in method 'transform', argument 3 of type 'zenv::Mat const &'$"):
        z.transform(m, m, 1)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("cn", [2, 3])
def test_perspective_transform(mat, dtype, cn):
    pts = RNG.standard_normal((3, 4, cn)).astype(dtype)
    h = RNG.standard_normal((cn + 1, cn + 1))
    out = pyzenv.Mat()
    z.perspective_transform(mat(pts), out, mat(h))
    x = np.concatenate([pts.astype(np.float64), np.ones(pts.shape[:2] + (1,))], axis=2) @ h.T
    want = x[..., :cn] / x[..., cn:]
    np.testing.assert_allclose(read(out, dtype, cn), want, rtol=1e-4 if dtype == np.float32 else 1e-12)
    # w = 0 gives 0.
    flat = np.zeros((cn + 1, cn + 1))
    flat[0, 0] = 1
    z.perspective_transform(mat(pts), out, mat(flat))
    assert not read(out, dtype, cn).any()
    with pytest.raises(ValueError):
        z.perspective_transform(mat(pts.astype(np.int32)), out, mat(h))


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.int16, np.int32, np.float32, np.float64])
def test_convert_scale_abs(mat, dtype):
    info = np.iinfo(dtype) if np.issubdtype(dtype, np.integer) else None
    lo, hi = (info.min, info.max) if info else (-300, 300)
    src = RNG.integers(lo, hi, (7, 9), endpoint=True).astype(dtype)
    out = pyzenv.Mat()
    for args in [(), (0.5,), (-1.5, 3.25), (True, 3)]:
        z.convert_scale_abs(mat(src), out, *args)
        alpha, beta = (list(args) + [1.0, 0.0][len(args):])
        want = saturate(np.abs(src.astype(np.float64) * alpha + beta), np.uint8)
        np.testing.assert_array_equal(read(out, np.uint8), want)
    for args in [("a",), (1.0, None), ()]:
        with pytest.raises(TypeError, match="overloaded function 'convert_scale_abs'"):
            z.convert_scale_abs(mat(src), *args) if args else z.convert_scale_abs(mat(src))


@pytest.mark.parametrize("dtype", [np.uint16, np.int16])
@pytest.mark.parametrize("alpha, beta", [
    (0.5, 0.0),                 # every odd value a tie, rounded to even
    (-0.25, 3.25),              # ties of the other sign
    (1 / 3, -0.5),              # products that round
    (1e-3, 254.5),              # just below and above the clamp
    (3e5, -1e300),              # far beyond the byte range
    (5e-324, 0.0),              # a subnormal scale
    (np.nan, 1.0), (1.0, np.inf), (-np.inf, 0.0),  # not finite: the table's values
])
def test_convert_scale_abs_of_every_16_bit_value(mat, dtype, alpha, beta):
    # All 65536 values, in rows of an odd width (runs with tails).
    src = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(dtype)[:65535].reshape(257, 255)
    out = pyzenv.Mat()
    z.convert_scale_abs(mat(src), out, alpha, beta)
    with np.errstate(invalid="ignore", over="ignore"):
        values = np.abs(src.astype(np.float64) * alpha + beta)
    want = saturate(np.where(np.isnan(values), 0.0, values), np.uint8)  # NaN gives 0
    np.testing.assert_array_equal(read(out, np.uint8), want)
    # A view with gaps between rows gives the same bytes.
    z.convert_scale_abs(mat(src)(pyzenv.Range(1, 200), pyzenv.Range(3, 250)), out, alpha, beta)
    np.testing.assert_array_equal(read(out, np.uint8), want[1:200, 3:250])


@pytest.mark.parametrize("sdtype", [np.uint8, np.int8])
@pytest.mark.parametrize("tdtype", [np.uint8, np.int16, np.float32, np.float64])
def test_lut(mat, sdtype, tdtype):
    src = RNG.integers(-128 if sdtype == np.int8 else 0, 128 if sdtype == np.int8 else 256, (6, 7, 3)).astype(sdtype)
    offset = 128 if sdtype == np.int8 else 0
    table = RNG.integers(-100, 100, 256).astype(tdtype)
    out = pyzenv.Mat()
    assert z.lut(mat(src), mat(table.reshape(1, 256)), out) is None
    np.testing.assert_array_equal(read(out, tdtype, 3), table[src.astype(int) + offset])
    per = RNG.integers(0, 100, (1, 256, 3)).astype(tdtype)
    z.lut(mat(src), mat(per), out)
    idx = src.astype(int) + offset
    np.testing.assert_array_equal(read(out, tdtype, 3), np.stack([per[0, idx[..., c], c] for c in range(3)], axis=2))


def test_lut_refusals(mat):
    src = mat(np.zeros((2, 2), np.uint8))
    out = pyzenv.Mat()
    for s, t in [(mat(np.zeros((2, 2), np.uint16)), mat(np.zeros((1, 256), np.uint8))),
                 (src, mat(np.zeros((1, 255), np.uint8))), (src, mat(np.zeros((1, 256, 2), np.uint8)))]:
        with pytest.raises(ValueError):
            z.lut(s, t, out)
    with pytest.raises(ValueError, match="^invalid null reference in method 'lut', argument 3 of type 'zenv::Mat &'"):
        z.lut(src, src, None)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("degrees", [False, True])
def test_polar_round_trip(mat, dtype, degrees):
    x = RNG.standard_normal((9, 11)).astype(dtype)
    y = RNG.standard_normal((9, 11)).astype(dtype)
    x[0, :4] = [0, 0, -1, 1]
    y[0, :4] = [0, -0.0, 0, 0]
    mag, ang = pyzenv.Mat(), pyzenv.Mat()
    z.cart_to_polar(mat(x), mat(y), mag, ang, degrees)
    xd, yd = x.astype(np.float64), y.astype(np.float64)
    want_ang = np.mod(np.arctan2(yd, xd), 2 * np.pi)
    if degrees:
        want_ang = np.degrees(want_ang)
    got_mag, got_ang = read(mag, dtype), read(ang, dtype)
    np.testing.assert_array_equal(got_mag, np.hypot(xd, yd).astype(dtype))
    np.testing.assert_allclose(got_ang, want_ang, rtol=1e-6 if dtype == np.float32 else 1e-14, atol=1e-6)
    assert (got_ang >= 0).all() and (got_ang < (360 if degrees else 2 * np.pi)).all()
    phase, m2 = pyzenv.Mat(), pyzenv.Mat()
    z.phase(mat(x), mat(y), phase, degrees)
    np.testing.assert_array_equal(read(phase, dtype), got_ang)
    z.magnitude(mat(x), mat(y), m2)
    np.testing.assert_array_equal(read(m2, dtype), got_mag)
    bx, by = pyzenv.Mat(), pyzenv.Mat()
    z.polar_to_cart(mag, ang, bx, by, degrees)
    tol = 1e-5 if dtype == np.float32 else 1e-12
    np.testing.assert_allclose(read(bx, dtype), x, atol=tol)
    np.testing.assert_allclose(read(by, dtype), y, atol=tol)


def test_polar_forms(mat):
    x = mat(np.ones((2, 2), np.float32))
    m, a = pyzenv.Mat(), pyzenv.Mat()
    z.cart_to_polar(x, x, m, a)
    assert read(a, np.float32)[0, 0] == np.float32(np.pi / 4)
    z.phase(x, x, a, True)
    assert read(a, np.float32)[0, 0] == 45
    for f, args in [(z.phase, (x, x, a, 1)), (z.cart_to_polar, (x, x, m, a, 0)), (z.cart_to_polar, (x, x, m))]:
        with pytest.raises(TypeError, match="Wrong number or type of arguments"):
            f(*args)
    with pytest.raises(TypeError, match="^magnitude expected 3 arguments, got 2$"):
        z.magnitude(x, x)
    with pytest.raises(ValueError, match="^invalid null reference in method 'magnitude', argument 3"):
        z.magnitude(x, x, None)
    with pytest.raises(ValueError):
        z.magnitude(mat(np.ones((2, 2), np.int32)), mat(np.ones((2, 2), np.int32)), m)
