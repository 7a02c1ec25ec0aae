"""Norms, normalisation, the module's raw-buffer sums and batch distances
against NumPy; dispatch of their forms; refused buffers."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import run_python

IA = pyzenv._InputArray


def np_norm(a, kind):
    a = a.astype(np.float64).ravel()
    return {z.kNormInf: np.abs(a).max(initial=0), z.kNormL1: np.abs(a).sum(), z.kNormL2: np.sqrt((a * a).sum()),
            z.kNormL2Sqr: (a * a).sum()}[kind]


RNG = np.random.default_rng(7)
ARRAYS = {
    "8U": RNG.integers(0, 256, (5, 7, 3), dtype=np.uint8),
    "8S": RNG.integers(-128, 128, (6, 9), dtype=np.int8),
    "16S": RNG.integers(-30000, 30000, (4, 33), dtype=np.int16),
    "32S": RNG.integers(-2**31, 2**31, (3, 5, 2), dtype=np.int32),
    "32F": RNG.standard_normal((17, 19)).astype(np.float32),
    "64F": RNG.standard_normal((8, 8, 4)),
}


@pytest.mark.parametrize("name", sorted(ARRAYS))
@pytest.mark.parametrize("kind", [z.kNormInf, z.kNormL1, z.kNormL2, z.kNormL2Sqr])
def test_norm_against_numpy(mat, name, kind):
    a = ARRAYS[name]
    b = np.roll(a, 1)
    ma, mb = mat(a), mat(b)
    assert z.norm(IA(ma), kind) == pytest.approx(np_norm(a, kind), rel=1e-12)
    diff = a.astype(np.float64) - b.astype(np.float64)
    assert z.norm(IA(ma), IA(mb), kind) == pytest.approx(np_norm(diff, kind), rel=1e-12)
    rel = z.norm(IA(ma), IA(mb), kind | z.kNormRelative)
    assert rel == pytest.approx(np_norm(diff, kind) / (np_norm(b, kind) + np.finfo(float).eps), rel=1e-12)


def test_norm_forms_and_mask(mat):
    a = np.arange(1, 13, dtype=np.float32).reshape(3, 4)
    b = np.zeros_like(a)
    mask = np.zeros((3, 4), np.uint8)
    mask[1, 2] = mask[2, 0] = 1
    ma, mb, mm = mat(a), mat(b), mat(mask)
    l2 = np.sqrt((a.astype(float) ** 2).sum())
    assert z.norm(IA(ma)) == pytest.approx(l2)
    assert z.norm(IA(ma), pyzenv._OutputArray(mb)) == pytest.approx(l2)  # two-array form, L2
    assert z.norm(IA(ma), True) == 12.0  # a bool is an int: kNormInf
    assert z.norm(IA(ma), z.kNormL1, IA(mm)) == 7 + 9
    assert z.norm(IA(ma), IA(mb), z.kNormInf, IA(mm)) == 9
    with pytest.raises(ValueError):
        z.norm(IA(ma), 99)
    for args in [(), (None,), (IA(ma), None), (ma,)]:
        with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function 'norm'"):
            z.norm(*args)
    with pytest.raises(TypeError, match="^norm expected at most 4 arguments, got 5\nAdditional information:\n"):
        z.norm(IA(ma), IA(mb), 4, IA(mm), 1)


@pytest.mark.parametrize("bits", [z.kNormHamming, z.kNormHamming2])
def test_hamming(mat, bits):
    a = ARRAYS["8U"]
    b = a[::-1].copy()
    x = np.bitwise_xor(a, b)
    if bits == z.kNormHamming:
        want = np.unpackbits(x).sum()
    else:
        want = np.unpackbits(((x | (x >> 1)) & 0x55).astype(np.uint8)).sum()
    assert z.norm(IA(mat(a)), IA(mat(b)), bits) == want
    with pytest.raises(ValueError):
        z.norm(IA(mat(ARRAYS["16S"])), bits)


@pytest.mark.parametrize("kind, alpha, beta", [(z.kNormL2, 2.0, 0), (z.kNormL1, 1.0, 0), (z.kNormInf, 5, 0),
                                               (z.kNormMinMax, 10, -10), (z.kNormMinMax, -3, 7)])
def test_normalize_against_numpy(mat, kind, alpha, beta):
    a = ARRAYS["32F"].astype(np.float64)
    dst = pyzenv.Mat()
    z.normalize(IA(mat(a)), pyzenv._InputOutputArray(dst), alpha, beta, kind)
    got = read(dst, np.float64)
    if kind == z.kNormMinMax:
        lo, hi = min(alpha, beta), max(alpha, beta)
        want = (a - a.min()) * (hi - lo) / (a.max() - a.min()) + lo
    else:
        want = a * alpha / np_norm(a, kind)
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12)


def test_normalize_depths_constants_and_mask(mat):
    a = np.array([[0, 50, 100], [150, 200, 250]], np.uint8)
    dst = pyzenv.Mat()
    z.normalize(IA(mat(a)), pyzenv._InputOutputArray(dst), 0, 1, z.kNormMinMax, 6)
    np.testing.assert_allclose(read(dst, np.float64), a / 250.0)
    # dtype -1 keeps the depth, values saturate.
    z.normalize(IA(mat(a)), pyzenv._InputOutputArray(dst), 0, 255 * 2, z.kNormMinMax)
    assert dst.depth() == 0 and read(dst, np.uint8).max() == 255
    # A constant source gives the lower end; a zero norm gives zeros.
    c = np.full((2, 2), 7.0)
    z.normalize(IA(mat(c)), pyzenv._InputOutputArray(dst), 9, 3, z.kNormMinMax)
    assert (read(dst, np.float64) == 3).all()
    z.normalize(IA(mat(np.zeros((2, 2)))), pyzenv._InputOutputArray(dst))
    assert (read(dst, np.float64) == 0).all()
    # NaN takes no part in the extremes and stays NaN.
    z.normalize(IA(mat(np.array([[np.nan, 1.0], [3.0, 5.0]]))), pyzenv._InputOutputArray(dst), 0, 1, z.kNormMinMax)
    np.testing.assert_array_equal(read(dst, np.float64), [[np.nan, 0], [0.5, 1]])
    # Masked: only selected elements count and are written.
    src = np.array([[1.0, 2.0], [3.0, 100.0]])
    mask = np.array([[1, 1], [1, 0]], np.uint8)
    out = np.full((2, 2), -1.0)
    mo = mat(out)
    z.normalize(IA(mat(src)), pyzenv._InputOutputArray(mo), 0, 1, z.kNormMinMax, -1, IA(mat(mask)))
    np.testing.assert_allclose(read(mo, np.float64), [[0, 0.5], [1, -1]])
    for bad in (pyzenv._InputArray(dst), pyzenv._OutputArray(dst)):
        with pytest.raises(TypeError, match="overloaded function 'normalize'"):
            z.normalize(IA(mat(src)), bad)


# ---- the module's sums over raw buffers -------------------------------------------

def test_float_sums_keep_the_element_order():
    zero = pyzenv.ZnVec4f(0, 0, 0, 0)
    assert z.norm_l1(pyzenv.ZnVec4f(2.0**24, 1, 1, 1)(0), zero(0), 4) == 2.0**24
    assert z.norm_l2_sqr(pyzenv.ZnVec4f(2.0**12, 1, 1, 1)(0), zero(0), 4) == 2.0**24
    v = pyzenv.ZnVec4f(1.5, -2.25, 3, 0.125)
    w = pyzenv.ZnVec4f(0.5, 1, -1, 0)
    assert z.norm_l1(v(1), w(1), 3) == 3.25 + 4 + 0.125
    assert z.norm_l2_sqr(v(0), w(0), 2) == 1 + 3.25**2


@pytest.mark.parametrize("n", [0, 1, 63, 64, 65, 127, 128, 129, 1000])
def test_byte_sum_lengths(n):
    a = RNG.integers(0, 256, max(n, 1), dtype=np.uint8)
    b = RNG.integers(0, 256, max(n, 1), dtype=np.uint8)
    ma, mb = pyzenv.from_numpy(a.reshape(1, -1)), pyzenv.from_numpy(b.reshape(1, -1))
    got = z.norm_l1(ma.data, mb.data, n)
    assert type(got) is int and got == int(np.abs(a[:n].astype(int) - b[:n]).sum())


def test_byte_sum_beyond_32_bits():
    ones = pyzenv.Mat(1, 8421505, 0, pyzenv.ZnScalar(255))
    zeros = pyzenv.Mat(1, 8421505, 0, pyzenv.ZnScalar(0))
    assert z.norm_l1(ones.data, zeros.data, 8421504) == 2147483520
    assert z.norm_l1(ones.data, zeros.data, 8421505) == 2147483775


def test_sum_dispatch_and_conversions():
    p = pyzenv.ZnVec4f(1, 2, 3, 4)(0)
    q = pyzenv.from_numpy(np.zeros((1, 4), np.uint8)).data
    assert z.norm_l1(None, None, 0) == 0.0 and type(z.norm_l1(None, None, 0)) is float
    assert z.norm_l1(None, q, 0) == 0 and type(z.norm_l1(None, q, 0)) is int
    assert z.norm_l1(p, p, -5) == 0.0
    with pytest.raises(TypeError, match="overloaded function 'norm_l1'"):
        z.norm_l1(p, q, 1)
    with pytest.raises(TypeError, match="^norm_l1 expected at most 3 arguments, got 4\nAdditional"):
        z.norm_l1(p, p, 1, 1)
    for args, exc, text in [((p, p), TypeError, "norm_l2_sqr expected 3 arguments, got 2"),
                            ((b"abcd", p, 1), TypeError, "in method 'norm_l2_sqr', argument 1 of type 'float const *'"),
                            ((p, p, 2**31), OverflowError, "in method 'norm_l2_sqr', argument 3 of type 'int'"),
                            ((p, p, 3.0), TypeError, "in method 'norm_l2_sqr', argument 3 of type 'int'")]:
        with pytest.raises(exc) as e:
            z.norm_l2_sqr(*args)
        assert str(e.value) == text


@pytest.mark.parametrize("code, text", [
    ("z.norm_l1(None, p, 1)", "invalid null reference in method 'norm_l1', argument 1 of type 'float const *'"),
    ("z.norm_l1(p, None, 2)", "invalid null reference in method 'norm_l1', argument 2 of type 'float const *'"),
    ("z.norm_l1(q, None, 1)", "invalid null reference in method 'norm_l1', argument 2 of type 'uchar const *'"),
    ("z.norm_l2_sqr(None, p, 1)", "invalid null reference in method 'norm_l2_sqr', argument 1 of type 'float const *'"),
    ("z.norm_l1(p, p, 5)", "in method 'norm_l1', argument 1 of type 'float const *': the pointer reaches 4"),
    ("z.norm_l2_sqr(p, pyzenv.ZnVec4f(0, 0, 0, 0)(2), 3)",
     "in method 'norm_l2_sqr', argument 2 of type 'float const *': the pointer reaches 2"),
    ("z.norm_l1(q, q, 9)", "in method 'norm_l1', argument 1 of type 'uchar const *': the pointer reaches 8"),
])
def test_refused_buffers(code, text):
    rc, out, err = run_python(
        "import numpy as np, pyzenv, _pyzenv as z\n"
        "p = pyzenv.ZnVec4f(1, 2, 3, 4)(0)\n"
        "m = pyzenv.Mat(1, 8, 0, pyzenv.ZnScalar(1)); q = m.data\n"
        f"try:\n    {code}\nexcept ValueError as e:\n    print(e)\n")
    assert rc == 0, err
    assert out.startswith(text)


# ---- batch distances ------------------------------------------------------------

def np_dist(a, b, kind):
    d = a.astype(np.float64)[:, None, :] - b.astype(np.float64)[None, :, :]
    if kind == z.kNormL1:
        return np.abs(d).sum(-1)
    if kind == z.kNormInf:
        return np.abs(d).max(-1)
    s = (d * d).sum(-1)
    return np.sqrt(s) if kind == z.kNormL2 else s


@pytest.mark.parametrize("kind", [z.kNormL1, z.kNormL2, z.kNormL2Sqr, z.kNormInf])
def test_batch_distance_full_and_k_nearest(mat, kind):
    a = RNG.standard_normal((9, 5)).astype(np.float32)
    b = RNG.standard_normal((13, 5)).astype(np.float32)
    want = np_dist(a, b, kind).astype(np.float32)
    dist, nidx = pyzenv.Mat(), pyzenv.Mat()
    z.batch_distance(mat(a), mat(b), dist, -1, pyzenv._OutputArray(nidx), kind)
    np.testing.assert_allclose(read(dist, np.float32), want, rtol=1e-6)
    assert nidx.empty()
    z.batch_distance(mat(a), mat(b), dist, -1, pyzenv._OutputArray(nidx), kind, 3)
    order = np.lexsort((np.broadcast_to(np.arange(13), want.shape), want), axis=1)[:, :3]
    np.testing.assert_array_equal(read(nidx, np.int32), order)
    np.testing.assert_array_equal(read(dist, np.float32), np.take_along_axis(want, order, 1))


def test_batch_distance_ties_padding_mask_update_crosscheck(mat):
    a = np.array([[0, 0], [10, 0], [0, 5]], np.float32)
    b = np.array([[1, 0], [-1, 0], [10, 1]], np.float32)
    dist, nidx = pyzenv.Mat(), pyzenv.Mat()
    out = pyzenv._OutputArray(nidx)
    # Ties: lower index first; K beyond the rows pads with -1.
    z.batch_distance(mat(a), mat(b), dist, -1, out, z.kNormL2Sqr, 4)
    np.testing.assert_array_equal(read(nidx, np.int32), [[0, 1, 2, -1], [2, 0, 1, -1], [0, 1, 2, -1]])
    assert read(dist, np.float32)[0, 3] == np.finfo(np.float32).max
    # The mask selects pairs.
    mask = np.ones((3, 3), np.uint8)
    mask[0, 0] = 0
    z.batch_distance(mat(a), mat(b), dist, -1, out, z.kNormL2Sqr, 1, mat(mask))
    np.testing.assert_array_equal(read(nidx, np.int32).ravel(), [1, 2, 0])
    # update merges the new candidates into what is there.
    b2 = np.array([[0, 0.5]], np.float32)
    z.batch_distance(mat(a), mat(b2), dist, -1, out, z.kNormL2Sqr, 1, pyzenv.Mat(), 1)
    np.testing.assert_array_equal(read(nidx, np.int32).ravel(), [0, 2, 0])
    np.testing.assert_array_equal(read(dist, np.float32).ravel(), [0.25, 1, 20.25])
    # crosscheck keeps mutual nearest pairs only: rows 0 and 2 of a both take
    # b[0]; b[0]'s nearest is a[0].
    z.batch_distance(mat(a), mat(b), dist, -1, out, z.kNormL2Sqr, 1, pyzenv.Mat(), 0, True)
    np.testing.assert_array_equal(read(nidx, np.int32).ravel(), [0, 2, -1])


def test_batch_distance_hamming_and_forms(mat):
    a = RNG.integers(0, 256, (4, 16), dtype=np.uint8)
    b = RNG.integers(0, 256, (6, 16), dtype=np.uint8)
    dist, nidx = pyzenv.Mat(), pyzenv.Mat()
    z.batch_distance(mat(a), mat(b), dist, -1, pyzenv._InputOutputArray(nidx), z.kNormHamming)
    want = np.unpackbits(a[:, None, :] ^ b[None, :, :], axis=-1).sum(-1)
    np.testing.assert_array_equal(read(dist, np.int32), want)
    assert dist.type() == 4
    m = mat(a)
    bad = [(m, m, dist, -1, pyzenv._InputArray(nidx)), (m, m, dist, -1, nidx),
           (m, m, pyzenv._OutputArray(dist), -1, pyzenv._OutputArray(nidx)),
           (m, m, dist, 2.0, pyzenv._OutputArray(nidx)), (m, m, dist, -1, pyzenv._OutputArray(nidx), 4, 0, None),
           (m, m, dist, -1, pyzenv._OutputArray(nidx), 4, 0, pyzenv.Mat(), 0, 1), (m, m, dist, -1)]
    for args in bad:
        with pytest.raises(TypeError, match="overloaded function 'batch_distance'"):
            z.batch_distance(*args)
    with pytest.raises(ValueError):
        z.batch_distance(m, m, dist, -1, pyzenv._OutputArray(nidx), z.kNormL2, 2, pyzenv.Mat(), 0, True)
    with pytest.raises(ValueError, match="K is too large"):
        z.batch_distance(m, m, dist, -1, pyzenv._OutputArray(nidx), z.kNormL2, 2**25)
