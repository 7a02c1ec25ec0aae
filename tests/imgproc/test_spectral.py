"""Spectral transforms against NumPy and the direct formulas, the packed
layout, the size table, the scalar functions and the entries' dispatch."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import Inputs, over, read

F32, F64 = np.float32, np.float64
TOL = {F32: 2e-5, F64: 1e-12}


@pytest.fixture
def mat():
    return Inputs()


def rng_array(shape, dtype, seed=0, complex_=False):
    g = np.random.default_rng(seed)
    a = g.standard_normal(shape + ((2,) if complex_ else ()))
    return a.astype(dtype)


def as_complex(a):
    return a[..., 0] + 1j * a[..., 1]


def close(got, ref, dtype):
    scale = max(1.0, float(np.abs(ref).max()) if np.size(ref) else 1.0)
    assert np.abs(np.asarray(got, np.complex128) - ref).max() <= TOL[dtype] * scale * 10


def pack1(y, n):
    out = np.zeros(n)
    out[0] = y[0].real
    for k in range(1, (n + 1) // 2):
        out[2 * k - 1], out[2 * k] = y[k].real, y[k].imag
    if n % 2 == 0 and n > 1:
        out[n - 1] = y[n // 2].real
    return out


def packed_ref(x, rows_only):
    """The packed spectrum of a real matrix, from NumPy's transforms."""
    m, n = x.shape
    if rows_only:
        return np.array([pack1(np.fft.rfft(r), n) for r in x]).reshape(m, n)
    y = np.fft.fft(np.fft.rfft(x, axis=1), axis=0)
    p = np.zeros((m, n))
    for k in range(1, (n + 1) // 2):
        p[:, 2 * k - 1], p[:, 2 * k] = y[:, k].real, y[:, k].imag
    p[:, 0] = pack1(y[:, 0], m)
    if n % 2 == 0 and n > 1:
        p[:, n - 1] = pack1(y[:, n // 2], m)
    return p


def full_ref(x, rows_only, inverse=False):
    if inverse:
        return np.fft.ifft(x, axis=1) * x.shape[1] if rows_only else np.fft.ifft2(x) * x.size
    return np.fft.fft(x, axis=1) if rows_only else np.fft.fft2(x)


SHAPES = [(1, n) for n in range(1, 65)] + [(1, p) for p in (67, 97, 127, 257, 1009)] + \
    [(2, 1), (5, 1), (16, 1), (67, 1), (3, 5), (4, 6), (7, 8), (8, 9), (6, 67), (97, 10), (12, 16), (33, 31)]


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("rows_only", [False, True])
def test_real_forward_packed_and_complex_match_numpy(mat, dtype, rows_only):
    flags = z.kDftRows if rows_only else 0
    for i, shape in enumerate(SHAPES):
        x = rng_array(shape, dtype, seed=i)
        src, packed, full = mat(x), pyzenv.Mat(), pyzenv.Mat()
        z.dft(src, packed, flags)
        assert (packed.rows, packed.cols, packed.type()) == (shape[0], shape[1], src.type()), shape
        close(read(packed, dtype), packed_ref(x.astype(F64), rows_only), dtype)
        z.dft(src, full, flags | z.kDftComplexOutput)
        close(as_complex(read(full, dtype, 2)), full_ref(x.astype(F64), rows_only), dtype)


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("shape", [(1, 1), (1, 12), (1, 67), (9, 1), (5, 7), (8, 6), (64, 48), (13, 101)])
@pytest.mark.parametrize("rows_only", [False, True])
def test_complex_input_both_directions_match_numpy(mat, dtype, shape, rows_only):
    x = rng_array(shape, dtype, complex_=True)
    xc = as_complex(x.astype(F64))
    flags = z.kDftRows if rows_only else 0
    src = mat(x)
    fwd, inv, inv_scaled, real = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.dft(src, fwd, flags | z.kDftComplexInput)
    close(as_complex(read(fwd, dtype, 2)), full_ref(xc, rows_only), dtype)
    z.idft(src, inv, flags)
    close(as_complex(read(inv, dtype, 2)), full_ref(xc, rows_only, inverse=True), dtype)
    z.dft(src, inv_scaled, flags | z.kDftInverse | z.kDftScale)
    scale = shape[1] if rows_only else shape[0] * shape[1]
    close(as_complex(read(inv_scaled, dtype, 2)), full_ref(xc, rows_only, inverse=True) / scale, dtype)
    z.idft(src, real, flags | z.kDftRealOutput)
    assert real.type() == src.type() - 8
    close(read(real, dtype), full_ref(xc, rows_only, inverse=True).real, dtype)


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("shape", [(1, 1), (1, 2), (1, 15), (1, 16), (1, 67), (7, 1), (8, 1), (5, 6), (6, 5),
                                   (7, 9), (8, 8), (31, 97), (64, 48)])
@pytest.mark.parametrize("rows_only", [False, True])
def test_packed_inverse_matches_numpy_and_round_trips(mat, dtype, shape, rows_only):
    x = rng_array(shape, dtype, seed=3)
    flags = z.kDftRows if rows_only else 0
    spectrum, back, back_complex = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.dft(mat(x), spectrum, flags)
    z.idft(spectrum, back, flags | z.kDftScale)
    assert back.type() == z.ZN_32FC1 if dtype is F32 else back.type() == z.ZN_64FC1
    close(read(back, dtype), x.astype(F64), dtype)
    # The packed form read back as NumPy's full spectrum gives the same inverse.
    z.idft(spectrum, back_complex, flags | z.kDftComplexOutput)
    got = as_complex(read(back_complex, dtype, 2))
    ref = full_ref(full_ref(x.astype(F64), rows_only), rows_only, inverse=True)
    close(got, ref, dtype)
    assert np.all(got.imag == 0)


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("shape", [(40, 32), (64, 128), (32, 8), (17, 4), (2, 64), (16, 2), (128, 16)])
def test_power_of_two_lengths(mat, dtype, shape):
    """Power-of-two widths and heights, transformed sixteen rows or columns at
    a time: odd and even powers, blocks left partly empty, several blocks."""
    x = rng_array(shape, dtype, seed=5)
    x64 = x.astype(F64)
    src = mat(x)
    for rows_only in (False, True):
        flags = z.kDftRows if rows_only else 0
        packed, full, back, real_part = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
        z.dft(src, packed, flags)
        close(read(packed, dtype), packed_ref(x64, rows_only), dtype)
        z.dft(src, full, flags | z.kDftComplexOutput)
        close(as_complex(read(full, dtype, 2)), full_ref(x64, rows_only), dtype)
        z.idft(packed, back, flags | z.kDftScale)
        close(read(back, dtype), x64, dtype)
        z.idft(full, real_part, flags | z.kDftScale | z.kDftRealOutput)
        close(read(real_part, dtype), x64, dtype)
    # Only the first rows of an inverse: as in the whole one, the rest zero.
    whole, part = pyzenv.Mat(), pyzenv.Mat()
    z.idft(packed, whole, z.kDftRows)
    z.idft(packed, part, z.kDftRows, 5)
    w, p = read(whole, dtype), read(part, dtype)
    assert np.array_equal(p[:5], w[:5]) and not p[5:].any()


def test_real_output_of_a_symmetric_complex_spectrum(mat):
    x = rng_array((6, 10), F64)
    full, back = pyzenv.Mat(), pyzenv.Mat()
    z.dft(mat(x), full, z.kDftComplexOutput)
    z.idft(full, back, z.kDftScale | z.kDftRealOutput)
    close(read(back, F64), x, F64)


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("rows_only", [False, True])
@pytest.mark.parametrize("complex_", [False, True])
def test_nonzero_rows(mat, dtype, rows_only, complex_):
    shape, count = (9, 12), 4
    x = rng_array(shape, dtype, complex_=complex_)
    x[count:] = np.nan  # never read in the forward direction
    zeroed = x.copy()
    zeroed[count:] = 0
    flags = (z.kDftRows if rows_only else 0) | (z.kDftComplexOutput if not complex_ else 0)
    cn = 2
    got, ref = pyzenv.Mat(), pyzenv.Mat()
    z.dft(mat(x), got, flags, count)
    z.dft(mat(zeroed), ref, flags)
    assert np.array_equal(read(got, dtype, cn), read(ref, dtype, cn))
    # Inverse: the first rows as in the whole transform, the rest zero.
    spectrum = ref
    whole, part = pyzenv.Mat(), pyzenv.Mat()
    z.idft(spectrum, whole, flags)
    z.idft(spectrum, part, flags, count)
    w, p = read(whole, dtype, cn), read(part, dtype, cn)
    assert np.array_equal(p[:count], w[:count])
    assert not p[count:].any()
    for n in (-1, 0, shape[0], 100):
        everything = pyzenv.Mat()
        z.idft(spectrum, everything, flags, n)
        assert np.array_equal(read(everything, dtype, cn), w)
    whole_real, part_real = pyzenv.Mat(), pyzenv.Mat()
    z.idft(spectrum, whole_real, flags | z.kDftRealOutput)
    z.idft(spectrum, part_real, flags | z.kDftRealOutput, count)
    w, p = read(whole_real, dtype), read(part_real, dtype)
    assert np.array_equal(p[:count], w[:count]) and not p[count:].any()


def test_in_place_transform_changing_type(mat):
    x = rng_array((5, 6), F64)
    m = pyzenv.Mat(mat(x))
    z.dft(m, m, z.kDftComplexOutput)
    close(as_complex(read(m, F64, 2)), np.fft.fft2(x), F64)
    z.idft(m, m, z.kDftScale | z.kDftRealOutput)
    close(read(m, F64), x, F64)


def test_region_sources_are_read_by_their_row_steps(mat):
    x = rng_array((8, 10), F64)
    region = mat(x).roi(1, 2, 6, 5)
    full, cosine = pyzenv.Mat(), pyzenv.Mat()
    z.dft(region, full, z.kDftComplexOutput)
    close(as_complex(read(full, F64, 2)), np.fft.fft2(x[2:7, 1:7]), F64)
    z.dct(region, cosine)
    close(read(cosine, F64), dct_matrix(5) @ x[2:7, 1:7] @ dct_matrix(6).T, F64)


@pytest.mark.parametrize("func", ["dft", "idft", "dct", "idct"])
@pytest.mark.parametrize("case", ["empty", "8U", "3 channels", "32S"])
def test_unsupported_sources_raise(mat, func, case):
    src = {"empty": lambda: pyzenv.Mat(),
           "8U": lambda: mat(np.zeros((4, 4), np.uint8)),
           "3 channels": lambda: mat(np.zeros((4, 4, 3), F32)),
           "32S": lambda: mat(np.zeros((4, 4), np.int32))}[case]()
    dst = pyzenv.Mat()
    with pytest.raises(ValueError) as err:
        getattr(z, func)(src, dst)
    assert err.value.code == -20003 and err.value.func == func
    assert dst.empty()


def test_complex_input_flag_needs_two_channels(mat):
    with pytest.raises(ValueError, match="kDftComplexInput needs a 2-channel source"):
        z.dft(mat(np.zeros((2, 2), F32)), pyzenv.Mat(), z.kDftComplexInput)


def test_dct_refuses_two_channels(mat):
    with pytest.raises(ValueError, match="32F or 64F with 1 channel"):
        z.dct(mat(np.zeros((2, 2, 2), F32)), pyzenv.Mat())


def dct_matrix(n):
    k, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
    d = np.cos(np.pi * (2 * j + 1) * k / (2 * n)) * np.sqrt(2.0 / n)
    d[0] /= np.sqrt(2.0)
    return d


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("shape", [(1, 1), (1, 2), (1, 3), (1, 8), (1, 67), (5, 1), (4, 6), (7, 9), (16, 16),
                                   (10, 97)])
@pytest.mark.parametrize("rows_only", [False, True])
def test_dct_matches_direct_formula_and_round_trips(mat, dtype, shape, rows_only):
    x = rng_array(shape, dtype, seed=7)
    flags = z.kDctRows if rows_only else 0
    ref = x.astype(F64) @ dct_matrix(shape[1]).T
    if not rows_only:
        ref = dct_matrix(shape[0]) @ ref
    y, back, back2 = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.dct(mat(x), y, flags)
    assert y.type() == (5 if dtype is F32 else 6)
    close(read(y, dtype), ref, dtype)
    z.idct(y, back, flags)
    close(read(back, dtype), x.astype(F64), dtype)
    z.dct(y, back2, flags | z.kDctInverse)
    assert np.array_equal(read(back2, dtype), read(back, dtype))


def circular(x, y, conj):
    fy = np.fft.fft2(y)
    return np.real(np.fft.ifft2(np.fft.fft2(x) * (np.conj(fy) if conj else fy)))


@pytest.mark.parametrize("dtype", [F32, F64])
@pytest.mark.parametrize("shape", [(1, 1), (1, 8), (1, 9), (6, 1), (5, 1), (6, 8), (7, 9), (8, 7), (16, 10)])
@pytest.mark.parametrize("conj", [False, True])
@pytest.mark.parametrize("complex_", [False, True])
def test_mul_spectrums_follows_the_convolution_theorem(mat, dtype, shape, conj, complex_):
    x, y = rng_array(shape, dtype, seed=1), rng_array(shape, dtype, seed=2)
    extra = z.kDftComplexOutput if complex_ else 0
    fx, fy, prod, back = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.dft(mat(x), fx, extra)
    z.dft(mat(y), fy, extra)
    z.mul_spectrums(fx, fy, prod, 0, conj)
    assert prod.type() == fx.type()
    z.idft(prod, back, z.kDftScale | z.kDftRealOutput)
    close(read(back, dtype), circular(x.astype(F64), y.astype(F64), conj), dtype)


@pytest.mark.parametrize("conj", [False, True])
def test_mul_spectrums_per_row(mat, conj):
    x, y = rng_array((5, 10), F64, seed=4), rng_array((5, 10), F64, seed=5)
    fx, fy, prod, back = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.dft(mat(x), fx, z.kDftRows)
    z.dft(mat(y), fy, z.kDftRows)
    z.mul_spectrums(fx, fy, prod, z.kDftRows, conj)
    z.idft(prod, back, z.kDftRows | z.kDftScale)
    ref = np.array([np.real(np.fft.ifft(np.fft.fft(a) * (np.conj(np.fft.fft(b)) if conj else np.fft.fft(b))))
                    for a, b in zip(x, y)])
    close(read(back, F64), ref, F64)


@pytest.mark.parametrize("b", [np.zeros((4, 5), F32), np.zeros((4, 4), F64), np.zeros((4, 4, 2), F32)])
def test_mul_spectrums_refuses_mismatched_spectra(mat, b):
    with pytest.raises(ValueError, match="same size and type"):
        z.mul_spectrums(mat(np.zeros((4, 4), F32)), mat(b), pyzenv.Mat(), 0)


def smooth_ref(n):
    m = n
    while True:
        k = m
        for p in (2, 3, 5):
            while k % p == 0:
                k //= p
        if k == 1:
            return m
        m += 1


def test_get_optimal_dft_size():
    for n in range(1, 2000):
        assert z.get_optimal_dft_size(n) == smooth_ref(n), n
    largest = max(2 ** a * 3 ** b * 5 ** c for a in range(31) for b in range(20) for c in range(14)
                  if 2 ** a * 3 ** b * 5 ** c <= 2 ** 31 - 1)
    assert z.get_optimal_dft_size(largest) == largest
    assert z.get_optimal_dft_size(largest - 1) == largest
    assert z.get_optimal_dft_size(largest + 1) == -1
    assert z.get_optimal_dft_size(2 ** 31 - 1) == -1
    assert [z.get_optimal_dft_size(n) for n in (0, -1, -2 ** 31)] == [-1, -1, -1]
    assert z.get_optimal_dft_size(True) == 1


def test_cube_root_overloads():
    assert z.cube_root(27) == 3.0 and z.cube_root(27.0) == 3.0 and z.cube_root(-8) == -2.0
    r = z.cube_root(2.0)
    assert float(np.float32(r)) == r and abs(r - 2 ** (1 / 3)) < 2e-7
    assert z.cube_root(float("inf")) == float("inf") and math.isnan(z.cube_root(float("nan")))
    # Beyond the float range the double overload runs, computed in double.
    for v in (1e39, 10 ** 40, -1e300):
        assert z.cube_root(v) == math.cbrt(float(v))


def overload_text(name, *protos):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n"
            % name + "".join("    zenv::%s(%s)\n" % (name, p) for p in protos))


M, MC = "zenv::Mat const &", "zenv::Mat &"
PROTOS = {
    "dft": [f"{M},{MC},zenv::DftFlags,int", f"{M},{MC},zenv::DftFlags", f"{M},{MC}"],
    "idft": [f"{M},{MC},zenv::DftFlags,int", f"{M},{MC},zenv::DftFlags", f"{M},{MC}"],
    "dct": [f"{M},{MC},zenv::DftFlags", f"{M},{MC}"],
    "idct": [f"{M},{MC},zenv::DftFlags", f"{M},{MC}"],
    "mul_spectrums": [f"{M},{M},{MC},zenv::DftFlags,bool", f"{M},{M},{MC},zenv::DftFlags"],
    "cube_root": ["float", "double"],
}


@pytest.mark.parametrize("name,args", [
    ("dft", "a"), ("idft", "a, None"), ("dft", "a, b, 1.0"), ("dct", "a"), ("idct", "None, b"),
    ("dct", "a, b, 2 ** 31"), ("mul_spectrums", "a, a, b"), ("mul_spectrums", "a, a, b, 0, 1"),
    ("cube_root", ""), ("cube_root", "'x'"), ("cube_root", "10 ** 400"),
])
def test_overload_failures(mat, name, args):
    a, b = mat(np.zeros((2, 2), F32)), pyzenv.Mat()
    with pytest.raises(TypeError) as err:
        eval("z.%s(%s)" % (name, args), {"z": z, "a": a, "b": b})
    assert str(err.value) == overload_text(name, *PROTOS[name])
    assert b.empty()


@pytest.mark.parametrize("name,count", [("dft", 5), ("idft", 5), ("dct", 4), ("idct", 4), ("mul_spectrums", 6),
                                        ("cube_root", 2)])
def test_too_many_arguments(mat, name, count):
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*([mat(np.zeros((2, 2), F32))] * count))
    most = len(PROTOS[name][0].split(","))
    assert str(err.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (
        name, most, count, overload_text(name, *PROTOS[name]))


def test_defaults_and_flags_reach_the_library(mat):
    x = rng_array((4, 6), F64)
    a = mat(x)
    got = {}
    for key, args in {"short": (), "flags": (0,), "all": (0, 0), "scaled": (z.kDftInverse | z.kDftScale,)}.items():
        out = pyzenv.Mat()
        z.dft(a, out, *args)
        got[key] = read(out, F64)
    assert np.array_equal(got["short"], got["flags"]) and np.array_equal(got["short"], got["all"])
    scaled = pyzenv.Mat()
    z.idft(a, scaled, z.kDftScale)
    assert np.array_equal(got["scaled"], read(scaled, F64))
    prod_default, prod_false = pyzenv.Mat(), pyzenv.Mat()
    z.mul_spectrums(a, a, prod_default, 0)
    z.mul_spectrums(a, a, prod_false, 0, False)
    assert np.array_equal(read(prod_default, F64), read(prod_false, F64))


def test_scalar_entry_argument_errors():
    with pytest.raises(OverflowError, match=r"^in method 'get_optimal_dft_size', argument 1 of type 'int'$"):
        z.get_optimal_dft_size(2 ** 31)
    with pytest.raises(TypeError, match=r"^in method 'get_optimal_dft_size', argument 1 of type 'int'$"):
        z.get_optimal_dft_size(5.0)
    with pytest.raises(TypeError, match=r"^fast_atan2 expected 2 arguments, got 1$"):
        z.fast_atan2(1.0)
    with pytest.raises(OverflowError, match=r"^in method 'fast_atan2', argument 1 of type 'float'$"):
        z.fast_atan2(1e39, 1.0)
    with pytest.raises(TypeError, match=r"^in method 'fast_atan2', argument 2 of type 'float'$"):
        z.fast_atan2(1.0, "x")


def test_fast_atan2_error_on_a_degree_grid():
    worst = 0.0
    for deg in range(360):
        for r in (1e-3, 1.0, 1e4):
            t = math.radians(deg)
            y, x = float(np.float32(r * math.sin(t))), float(np.float32(r * math.cos(t)))
            got = z.fast_atan2(y, x)
            assert 0.0 <= got < 360.0
            exact = math.degrees(math.atan2(y, x)) % 360.0
            err = abs(got - exact)
            worst = max(worst, min(err, 360.0 - err))
    assert worst <= 0.05
    assert [z.fast_atan2(0.0, 0.0), z.fast_atan2(0.0, 1.0), z.fast_atan2(1.0, 0.0), z.fast_atan2(0.0, -1.0),
            z.fast_atan2(-1.0, 0.0)] == pytest.approx([0.0, 0.0, 90.0, 180.0, 270.0], abs=0.05)
    assert z.fast_atan2(-1e-30, 1.0) < 360.0


def test_results_do_not_depend_on_the_thread_count(mat):
    cases = [(rng_array((64, 96), F32), 0), (rng_array((67, 101), F64), 0), (rng_array((40, 34), F32), z.kDftRows),
             (rng_array((80, 64), F32), 0)]
    def run():
        out = []
        for x, flags in cases:
            a, f, c, d, i = mat(x), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
            z.dft(a, f, flags)
            z.dft(a, c, flags | z.kDftComplexOutput)
            z.dct(a, d, flags)
            z.idft(f, i, flags)
            out += [read(f, x.dtype), read(c, x.dtype, 2), read(d, x.dtype), read(i, x.dtype)]
        return out
    before = z.get_thread_num()
    try:
        z.set_thread_num(1)
        one = run()
        z.set_thread_num(8)
        eight = run()
    finally:
        z.set_thread_num(before)
    for p, q in zip(one, eight):
        assert p.tobytes() == q.tobytes()
