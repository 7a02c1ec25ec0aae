"""histogram, histogram_equalization and histogram_specification: counts and
statistics against NumPy, the equalization and specification mappings
against a NumPy reading of their rules, refusals, and the three dispatchers'
trial orders and texts."""
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import TEST_EXT
from tests.imgproc.filter_helpers import F32, I16, U8, U16, image

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

TOP = {U8: 255, U16: 65535}


def counts_of(h):
    return _zntest.int_vector_values(h.bin_count)


def oracle(values, n, lo, hi):
    """Counts, total, mean and population std of the values in [lo, hi)."""
    v = np.concatenate([np.asarray(a, np.float64).ravel() for a in values])
    v = v[(v >= lo) & (v < hi)]
    idx = np.minimum(np.floor((v - lo) * n / (hi - lo)).astype(np.int64), n - 1)
    counts = np.bincount(idx, minlength=n)
    return list(counts), len(v), (v.mean() if len(v) else 0.0), (v.std() if len(v) else 0.0)


def check(h, expected, n, lo, hi, rel=1e-12):
    counts, total, mean, std = expected
    assert (h.bin_num, h.hist_min, h.hist_max, h.hist_range) == (n, lo, hi, hi - lo)
    assert counts_of(h) == counts and h.total == total
    assert h.mean == pytest.approx(mean, rel=rel, abs=1e-9)
    assert h.std_dev == pytest.approx(std, rel=rel, abs=1e-9)


def matvec(mat, arrays):
    v = pyzenv.ZnMatVec()
    for a in arrays:
        v.push_back(mat(a))
    return v


@pytest.mark.parametrize("dtype,n,lo,hi", [
    (U8, 256, 0, 256), (U8, 10, 20, 230), (U8, 3, -100, 1000), (U16, 64, 0, 65536), (U16, 7, 300, 40000),
    (I16, 65536, -32768, 32768), (I16, 9, -1000, 1001), (F32, 16, -80, 80),
])
def test_sequence_counts_and_statistics(mat, dtype, n, lo, hi):
    arrays = [image((23, 37), dtype, seed=s) for s in (1, 2, 3)]
    h = pyzenv.Histogram()
    assert z.histogram(matvec(mat, arrays), h, n, lo, hi) is None
    check(h, oracle(arrays, n, lo, hi), n, lo, hi, rel=1e-12 if dtype != F32 else 1e-9)
    # A mask selects the counted pixels of every image.
    m = (image((23, 37), U8, seed=9) > 100).astype(U8)
    z.histogram(matvec(mat, arrays), h, n, lo, hi, mat(m * 7))
    check(h, oracle([a[m > 0] for a in arrays], n, lo, hi), n, lo, hi, rel=1e-12 if dtype != F32 else 1e-9)


@pytest.mark.parametrize("dtype", [U8, U16, F32])
def test_accumulate_adds_counts_and_merges_the_moments(mat, dtype):
    a, b = image((31, 17), dtype, seed=4), image((5, 40), dtype, seed=5)
    lo, hi = (0, 256) if dtype == U8 else ((0, 65536) if dtype == U16 else (-150, 150))
    h = pyzenv.Histogram()
    z.histogram(matvec(mat, [a]), h, 32, lo, hi, pyzenv.Mat(), True)  # a record without counts starts anew
    z.histogram(matvec(mat, [b]), h, 32, lo, hi, pyzenv.Mat(), True)
    check(h, oracle([a, b], 32, lo, hi), 32, lo, hi, rel=1e-9)
    z.histogram(matvec(mat, [b]), h, 32, lo, hi, pyzenv.Mat(), False)
    check(h, oracle([b], 32, lo, hi), 32, lo, hi, rel=1e-9)


def test_single_image_channels_into_records(mat):
    a = image((19, 21, 3), U8, seed=6)
    keep = pyzenv.Histogram()
    h0, h1, h2 = pyzenv.Histogram(), pyzenv.Histogram(), pyzenv.Histogram()
    h1.init(16, 0, 256)
    h2.init(5, 50, 100)
    m = (image((19, 21), U8, seed=7) & 1).astype(U8)
    assert z.histogram(mat(a), h0, h1, h2, mat(m)) is None
    sel = a[m > 0]
    check(h0, oracle([sel[:, 0]], 256, 0, 256), 256, 0, 256)
    check(h1, oracle([sel[:, 1]], 16, 0, 256), 16, 0, 256)
    check(h2, oracle([sel[:, 2]], 5, 50, 100), 5, 50, 100)
    # A single channel fills record 0 only; one record passed three times
    # ends with the last channel.
    gray = image((8, 9), U16, seed=8)
    keep.init(4, 0, 8)
    fresh = pyzenv.Histogram()
    z.histogram(mat(gray), fresh, keep, keep)
    check(fresh, oracle([gray], 65536, 0, 65536), 65536, 0, 65536)
    z.histogram(mat(gray), h1, keep, keep)  # a record with bins keeps them
    check(h1, oracle([gray], 16, 0, 256), 16, 0, 256)
    assert counts_of(keep) == [0, 0, 0, 0]
    one = pyzenv.Histogram()
    z.histogram(mat(a), one, one, one)
    check(one, oracle([a[..., 2]], 256, 0, 256), 256, 0, 256)
    signed = image((6, 7, 2), I16, seed=3)
    s0, s1 = pyzenv.Histogram(), pyzenv.Histogram()
    z.histogram(mat(signed), s0, s1, keep)
    check(s1, oracle([signed[..., 1]], 65536, -32768, 32768), 65536, -32768, 32768)


def test_float_edges_nan_and_the_last_bin(mat):
    a = np.array([[-1.0, 0.0, 0.999, 1.0, 9.999999, 10.0, np.nan, np.inf]], F32)
    h = pyzenv.Histogram()
    z.histogram(matvec(mat, [a]), h, 10, 0, 10)
    assert counts_of(h) == [2, 1, 0, 0, 0, 0, 0, 0, 0, 1] and h.total == 4


@pytest.mark.parametrize("lo,hi,centre,spread", [
    (-2 ** 30, 2 ** 30 - 1, 3e6, 1.0), (0, 2 ** 31 - 1, 3e3, 2.0), (0, 2 ** 31 - 1, 2.1e9, 3e5), (-100, 100, 50, 1e-3),
])
def test_float_statistics_of_values_far_from_the_range_centre(mat, lo, hi, centre, spread):
    a = (centre + spread * np.random.default_rng(3).standard_normal((300, 70))).astype(F32)
    a[0, 0] = lo  # a first value far from the others
    h = pyzenv.Histogram()
    z.histogram(matvec(mat, [a]), h, 8, lo, hi)
    check(h, oracle([a], 8, lo, hi), 8, lo, hi, rel=1e-11)
    z.histogram(mat(np.dstack([a, a[::-1]])), h, h, h)  # the channel form: the record keeps its bins
    check(h, oracle([a[::-1]], 8, lo, hi), 8, lo, hi, rel=1e-11)


def refusals(mat):
    a, b = image((4, 5), U8), image((5, 4), U8)
    init = pyzenv.Histogram()
    init.init(8, 0, 256)
    return [
        lambda h: z.histogram(matvec(mat, [a, b]), h, 4, 0, 256),
        lambda h: z.histogram(matvec(mat, [a, a.astype(U16)]), h, 4, 0, 256),
        lambda h: z.histogram(matvec(mat, [image((4, 5, 2), U8)]), h, 4, 0, 256),
        lambda h: z.histogram(matvec(mat, [a.astype(np.int32)]), h, 4, 0, 256),
        lambda h: z.histogram(matvec(mat, [a]), h, 4, 0, 256, mat(b)),
        lambda h: z.histogram(matvec(mat, [a]), h, 4, 0, 256, mat(a.astype(U16))),
        lambda h: z.histogram(matvec(mat, []), h, 4, 0, 256, mat(a)),
        lambda h: z.histogram(matvec(mat, [a]), h, 0, 0, 256),
        lambda h: z.histogram(matvec(mat, [a]), h, 4, 0, 128, pyzenv.Mat(), True),
        lambda h: z.histogram(pyzenv.Mat(), h, init, init),
        lambda h: z.histogram(mat(image((4, 5, 4), U8)), h, init, init),
        lambda h: z.histogram(mat(a.astype(F32)), pyzenv.Histogram(), h, h),
        lambda h: z.histogram(mat(a), h, init, init, mat(b)),
    ]


@pytest.mark.parametrize("case", range(13))
def test_refused_input_raises_and_leaves_the_record(mat, case):
    h = pyzenv.Histogram()
    h.init(4, 0, 256)
    h.total, h.mean = 3, 1.5
    with pytest.raises(ValueError) as e:
        refusals(mat)[case](h)
    assert e.value.code == -20003
    assert (counts_of(h), h.total, h.mean, h.bin_num) == ([0, 0, 0, 0], 3, 1.5, 4)


def test_empty_sequences_and_images_count_nothing(mat):
    h = pyzenv.Histogram()
    z.histogram(pyzenv.ZnMatVec(), h, 3, 0, 3)
    assert counts_of(h) == [0, 0, 0] and (h.total, h.mean, h.std_dev) == (0, 0.0, 0.0)
    h.init(3, 0, 3)
    h.total = 5
    empty = pyzenv.ZnMatVec()
    empty.push_back(pyzenv.Mat())
    z.histogram(empty, h, 3, 0, 3)
    assert counts_of(h) == [0, 0, 0] and h.total == 0


# ---- equalization -------------------------------------------------------------


def equalize_oracle(a, mask=None):
    """The documented mapping, channel by channel, in float64 as the library."""
    top = TOP[a.dtype.type]
    a3 = a.reshape(a.shape[0], a.shape[1], -1)
    out = np.empty_like(a3)
    for c in range(a3.shape[2]):
        ch = a3[..., c]
        sel = ch if mask is None else ch[mask > 0]
        h = np.bincount(sel.ravel(), minlength=top + 1).astype(np.int64)
        cdf, n = np.cumsum(h), h.sum()
        first = h[np.nonzero(h)[0][0]]
        if n == first:
            out[..., c] = ch
            continue
        u = np.clip((cdf - first).astype(np.float64) * top / (n - first), 0, top)
        out[..., c] = np.rint(u).astype(a.dtype)[ch]
    return out.reshape(a.shape)


@pytest.mark.parametrize("dtype", [U8, U16])
def test_a_ramp_equalises_to_itself(mat, dtype):
    top = TOP[dtype]
    ramp = np.linspace(0, top, 256).round().astype(dtype) if dtype == U16 else np.arange(256, dtype=U8)
    a = np.tile(ramp, (3, 1))
    d = pyzenv.Mat()
    assert z.histogram_equalization(mat(a), d) is True
    got = read(d, dtype)
    if dtype == U8:
        np.testing.assert_array_equal(got, a)
    else:
        # 256 equally filled values spread over the whole 16-bit range.
        np.testing.assert_array_equal(got[0], np.rint(np.arange(256) * 65535 / 255).astype(U16))


@pytest.mark.parametrize("dtype,shape", [(U8, (40, 33)), (U8, (20, 17, 3)), (U16, (25, 19)), (U16, (9, 8, 2))])
def test_equalization_against_the_mapping(mat, dtype, shape):
    a = (image(shape, U8, seed=2) // 3 + 40).astype(dtype) * (1 if dtype == U8 else 97)
    d = pyzenv.Mat()
    assert z.histogram_equalization(mat(a), d) is True
    np.testing.assert_array_equal(read(d, dtype, a.shape[2] if a.ndim == 3 else 1), equalize_oracle(a))
    m = (image(shape[:2], U8, seed=3) > 60).astype(U8)
    assert z.histogram_equalization(mat(a), d, mat(m)) is True
    np.testing.assert_array_equal(read(d, dtype, a.shape[2] if a.ndim == 3 else 1), equalize_oracle(a, m))


def test_equalization_in_place_and_of_a_flat_image(mat):
    a = image((30, 30), U8, seed=5) // 4
    expected = equalize_oracle(a)
    src = mat(a)
    assert z.histogram_equalization(src, src) is True
    np.testing.assert_array_equal(read(src, U8), expected)
    flat = np.full((4, 6), 77, U8)
    d = pyzenv.Mat()
    assert z.histogram_equalization(mat(flat), d) is True
    np.testing.assert_array_equal(read(d, U8), flat)


@pytest.mark.parametrize("call", [
    lambda mat, d: z.histogram_equalization(pyzenv.Mat(), d),
    lambda mat, d: z.histogram_equalization(mat(image((5, 5), F32)), d),
    lambda mat, d: z.histogram_equalization(mat(image((5, 5), I16)), d),
    lambda mat, d: z.histogram_equalization(mat(image((5, 5), U8)), d, mat(image((5, 4), U8))),
    lambda mat, d: z.histogram_equalization(mat(image((5, 5), U8)), d, mat(np.zeros((5, 5), U8))),
    lambda mat, d: z.histogram_specification(mat(image((5, 5), U8)), d, pyzenv.Histogram()),
    lambda mat, d: z.histogram_specification(mat(image((5, 5), U8)), d, mat(image((5, 5), U16))),
    lambda mat, d: z.histogram_specification(mat(image((5, 5), U8)), d, pyzenv.Mat()),
    lambda mat, d: z.histogram_specification(mat(image((5, 5, 3), U8)), d, mat(image((5, 5, 2), U8))),
    lambda mat, d: z.histogram_specification(mat(image((5, 5), F32)), d, mat(image((5, 5), F32))),
])
def test_refused_input_gives_false_and_leaves_the_destination(mat, call):
    keep = np.full((2, 3), 9, U8)
    d = mat(keep.copy())
    assert call(mat, d) is False
    np.testing.assert_array_equal(read(d, U8), keep)


def test_specification_record_checks(mat):
    a = image((5, 5), U8)
    d = pyzenv.Mat()
    h = pyzenv.Histogram()
    h.init(4, 0, 256)
    assert z.histogram_specification(mat(a), d, h) is False  # all counts 0
    z.Histogram_bin_count_set(h, _zntest.int_vector([1, 2, -1, 1]))
    assert z.histogram_specification(mat(a), d, h) is False
    z.Histogram_bin_count_set(h, _zntest.int_vector([1, 2, 3]))
    assert z.histogram_specification(mat(a), d, h) is False  # bin_mid has 4
    z.Histogram_bin_count_set(h, _zntest.int_vector([0, 0, 0, 5]))
    assert z.histogram_specification(mat(a), d, h) is True
    np.testing.assert_array_equal(read(d, U8), np.full((5, 5), 223, U8))


# ---- specification -----------------------------------------------------------------


def specify_oracle(a, counts, values, mask=None):
    """First target k with T(k) * n >= C(v) * N, in integers."""
    counts = np.asarray(counts, np.int64)
    keep = counts > 0
    counts, values = counts[keep], np.asarray(values)[keep]
    top = TOP[a.dtype.type]
    sel = a if mask is None else a[mask > 0]
    cs = np.cumsum(np.bincount(sel.ravel(), minlength=top + 1)).astype(object)
    ct = np.cumsum(counts).astype(object)
    n, total = int(cs[-1]), int(ct[-1])
    k = np.array([next(i for i in range(len(ct)) if ct[i] * n >= c * total or i == len(ct) - 1) for c in cs])
    return np.clip(values[k], 0, top).astype(a.dtype)[a]


@pytest.mark.parametrize("dtype", [U8, U16])
def test_specification_to_its_own_histogram_is_the_identity(mat, dtype):
    a = (image((24, 29), U8, seed=11) // 2).astype(dtype) * (1 if dtype == U8 else 251)
    h0, h1 = pyzenv.Histogram(), pyzenv.Histogram()
    z.histogram(mat(a), h0, h1, h1)
    d = pyzenv.Mat()
    assert z.histogram_specification(mat(a), d, h0) is True
    np.testing.assert_array_equal(read(d, dtype), a)
    assert z.histogram_specification(mat(a), d, mat(a)) is True
    np.testing.assert_array_equal(read(d, dtype), a)


def test_specification_against_the_matching_rule(mat):
    a = image((30, 41), U8, seed=12) // 5
    h = pyzenv.Histogram()
    h.init(8, 0, 256)
    target = [3, 0, 9, 1, 0, 4, 12, 2]
    z.Histogram_bin_count_set(h, _zntest.int_vector(target))
    d = pyzenv.Mat()
    m = (image((30, 41), U8, seed=13) > 90).astype(U8)
    assert z.histogram_specification(mat(a), d, h, mat(m)) is True
    mids = _zntest.int_vector_values(h.bin_mid)
    np.testing.assert_array_equal(read(d, U8), specify_oracle(a, target, mids, m))
    # A reference image: its present values are the targets.
    ref = (image((13, 11), U8, seed=14) // 17 * 17).astype(U8)
    vals = np.arange(256)
    assert z.histogram_specification(mat(a), d, mat(ref)) is True
    np.testing.assert_array_equal(read(d, U8), specify_oracle(a, np.bincount(ref.ravel(), minlength=256), vals))
    # A single-channel reference serves every channel of the source.
    c3 = image((10, 12, 3), U8, seed=15)
    assert z.histogram_specification(mat(c3), d, mat(ref)) is True
    got = read(d, U8, 3)
    for c in range(3):
        np.testing.assert_array_equal(got[..., c], specify_oracle(np.ascontiguousarray(c3[..., c]),
                                                                  np.bincount(ref.ravel(), minlength=256), vals))


# ---- dispatch ----------------------------------------------------------------------

VEC = "std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &"
M, MR, H = "zenv::Mat const &", "zenv::Mat &", "zenv::Histogram &"
PROTOS = {
    "histogram": ([f"({VEC},{H},int,int,int,{M},bool)", f"({VEC},{H},int,int,int,{M})", f"({VEC},{H},int,int,int)",
                   f"({M},{H},{H},{H},{M})", f"({M},{H},{H},{H})"], 7),
    "histogram_equalization": ([f"({M},{MR},{M})", f"({M},{MR})"], 3),
    "histogram_specification": ([f"({M},{MR},{H},{M})", f"({M},{MR},{H})", f"({M},{MR},{M},{M})",
                                 f"({M},{MR},{M})"], 4),
}


def overload_text(name):
    return (f"Wrong number or type of arguments for overloaded function '{name}'.\n  Possible C/C++ prototypes are:\n"
            + "".join(f"    zenv::{name}{p}\n" for p in PROTOS[name][0]))


@pytest.mark.parametrize("name", sorted(PROTOS))
def test_overload_and_count_texts(name):
    fn = getattr(z, name)
    most = PROTOS[name][1]
    for count in range(most):
        with pytest.raises(TypeError) as e:
            fn(*([None] * count))
        assert str(e.value) == overload_text(name)
    with pytest.raises(TypeError) as e:
        fn(*([None] * (most + 1)))
    assert str(e.value) == (f"{name} expected at most {most} arguments, got {most + 1}\n"
                            f"Additional information:\n" + overload_text(name))


def test_histogram_forms_by_count_and_first_argument(mat):
    a = np.arange(12, dtype=U8).reshape(3, 4)
    h, x, y = pyzenv.Histogram(), pyzenv.Histogram(), pyzenv.Histogram()
    m = np.zeros((3, 4), U8)
    m[0] = 1
    z.histogram(mat(a), h, x, y, mat(m))  # five arguments, a Mat first: the image form
    assert h.total == 4 and h.bin_num == 256
    z.histogram(matvec(mat, [a]), h, 4, 0, 12)  # five arguments, a ZnMatVec first
    assert counts_of(h) == [3, 3, 3, 3]
    z.histogram(matvec(mat, [a]), h, 4, 0, 12, mat(m))
    assert counts_of(h) == [3, 1, 0, 0]
    z.histogram(matvec(mat, [a]), h, 4, 0, 12, pyzenv.Mat(), True)
    assert counts_of(h) == [6, 4, 3, 3]
    z.histogram(mat(a), h, x, y, pyzenv.Mat())  # an empty Mat is a Mat
    assert h.total == 12


@pytest.mark.parametrize("args", [
    lambda v, h, m: (v, h, 4, 0, 12, m, 1),
    lambda v, h, m: (v, h, 4, 0.0, 12, m, True),
    lambda v, h, m: (v, h, 4, 0, 2 ** 31, m),
    lambda v, h, m: (v, h, 4, 0, 12, None),
    lambda v, h, m: ([m], h, 4, 0, 12),
    lambda v, h, m: (m, h, h, h, None),
    lambda v, h, m: (m, h, h, None),
    lambda v, h, m: (v, h, h, h),
    lambda v, h, m: (m, h, 4, 0, 12),
])
def test_histogram_probes_end_in_the_overload_text(mat, args):
    v, h, m = matvec(mat, [np.zeros((2, 2), U8)]), pyzenv.Histogram(), mat(np.zeros((2, 2), U8))
    with pytest.raises(TypeError) as e:
        z.histogram(*args(v, h, m))
    assert str(e.value) == overload_text("histogram")


def test_specification_forms_by_the_third_argument(mat):
    a = image((6, 7), U8, seed=21) // 9
    h, dummy = pyzenv.Histogram(), pyzenv.Histogram()
    z.histogram(mat(a), h, dummy, dummy)
    d = pyzenv.Mat()
    for args in ((h,), (h, pyzenv.Mat()), (mat(a),), (mat(a), pyzenv.Mat())):
        d = pyzenv.Mat()
        assert z.histogram_specification(mat(a), d, *args) is True
        np.testing.assert_array_equal(read(d, U8), a)
    for args in ((h, None), (None,), (mat(a), None), (pyzenv.ZnMatVec(),)):
        with pytest.raises(TypeError) as e:
            z.histogram_specification(mat(a), d, *args)
        assert str(e.value) == overload_text("histogram_specification")
    for args in ((None,), (pyzenv.Mat(), None), (h,)):
        with pytest.raises(TypeError) as e:
            z.histogram_equalization(mat(a), *args)
        assert str(e.value) == overload_text("histogram_equalization")
    assert z.histogram_equalization(mat(a), d, pyzenv.Mat()) is True


def test_results_do_not_depend_on_the_thread_count(mat):
    tall = [image((700, 53), F32, seed=31), image((700, 53), F32, seed=32)]
    wide = image((600, 41, 3), U16, seed=33)
    outs = []
    before = z.get_thread_num()
    try:
        for n in (1, 8):
            z.set_thread_num(n)
            h, r = pyzenv.Histogram(), []
            z.histogram(matvec(mat, tall), h, 40, -100, 100)
            r.append((counts_of(h), h.total, h.mean, h.std_dev))
            h0, h1, h2 = pyzenv.Histogram(), pyzenv.Histogram(), pyzenv.Histogram()
            z.histogram(mat(wide), h0, h1, h2)
            r.append([(counts_of(x), x.mean, x.std_dev) for x in (h0, h1, h2)])
            d = pyzenv.Mat()
            z.histogram_equalization(mat(wide), d)
            r.append(read(d, U16, 3).tobytes())
            outs.append(r)
    finally:
        z.set_thread_num(before)
    assert outs[0] == outs[1]
