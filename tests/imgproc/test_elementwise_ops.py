"""Element-wise array operations against NumPy: arithmetic (saturation and
ties, zero divisors, masks, scalars, overlapping destinations, regions of
interest), mathematical functions, extremes, bitwise operations,
comparisons and range checks."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import saturate
from tests.imgproc.ops_helpers import DTYPES, FLOAT_DTYPES, INT_DTYPES, ia, ioa, oa, over, read, set_threads

RNG = np.random.default_rng(21)


def sample(dtype, shape=(5, 7), cn=1):
    """Values over the whole range of the type, its ends included."""
    shape = shape + ((cn,) if cn > 1 else ())
    if np.dtype(dtype).kind == "f":
        a = RNG.uniform(-1e3, 1e3, shape).astype(dtype)
        a.flat[:3] = [0.0, -0.0, 0.5]
        return a
    info = np.iinfo(dtype)
    a = RNG.integers(info.min, info.max, shape, endpoint=True, dtype=np.int64).astype(dtype)
    a.flat[:2] = [info.min, info.max]
    return a


def run(fn, arrays, *extra, cn=1, dtype=None, shape=None):
    """Calls fn(adapters..., dst adapter, *extra) and reads the destination."""
    d = pyzenv.Mat()
    fn(*[ia(over(a)) for a in arrays], oa(d), *extra)
    return read(d, dtype or arrays[0].dtype, cn)


def exact(op, a, b):
    """An exact integer (or IEEE) result saturated to a's type."""
    if a.dtype.kind == "f":
        return op(a, b)
    return saturate(op(a.astype(np.int64), b.astype(np.int64)), a.dtype)


@pytest.mark.parametrize("cn", [1, 3])
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("name, op", [("add", np.add), ("subtract", np.subtract),
                                      ("absdiff", lambda a, b: np.abs(a - b))])
def test_exact_operations_saturate(name, op, dtype, cn):
    a, b = sample(dtype, cn=cn), sample(dtype, cn=cn)
    got = run(getattr(z, name), [a, b], cn=cn)
    np.testing.assert_array_equal(got, exact(op, a, b))


@pytest.mark.parametrize("dtype", DTYPES)
def test_products_and_quotients_round_once(dtype):
    a, b = sample(dtype), sample(dtype)
    b.flat[3] = 0
    ad, bd = a.astype(np.float64), b.astype(np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        for scale in (1.0, 0.37):
            np.testing.assert_array_equal(run(z.multiply, [a, b], scale), saturate(ad * bd * scale, dtype))
            want = ad * scale / bd
            if np.dtype(dtype).kind != "f":
                want[bd == 0] = 0
            np.testing.assert_array_equal(run(z.divide, [a, b], scale), saturate(want, dtype))
        want = 7.0 / bd
        if np.dtype(dtype).kind != "f":
            want[bd == 0] = 0
        d = pyzenv.Mat()
        z.divide(7, ia(over(b)), oa(d))
        np.testing.assert_array_equal(read(d, dtype), saturate(want, dtype))


def test_ties_round_half_to_even_and_zero_divisors():
    a = np.array([[5, 7, 9, 1, 0, 255]], np.uint8)
    b = np.array([[2, 2, 2, 0, 0, 2]], np.uint8)
    np.testing.assert_array_equal(run(z.divide, [a, b]), [[2, 4, 4, 0, 0, 128]])
    f = np.array([[1.0, -1.0, 0.0]], np.float32)
    got = run(z.divide, [f, np.zeros_like(f)])
    assert got[0, 0] == np.inf and got[0, 1] == -np.inf and np.isnan(got[0, 2])


@pytest.mark.parametrize("dtype", DTYPES)
def test_add_weighted_and_scale_add(dtype):
    a, b = sample(dtype), sample(dtype)
    d = pyzenv.Mat()
    z.add_weighted(over(a), 0.25, over(b), -1.5, 3.5, d)
    want = a.astype(np.float64) * 0.25 + b.astype(np.float64) * -1.5 + 3.5
    np.testing.assert_array_equal(read(d, dtype), saturate(want, dtype))
    z.add_weighted(over(a), 0.5, over(b), 0.5, 0, d, 6)
    np.testing.assert_array_equal(read(d, np.float64), a * 0.5 + b.astype(np.float64) * 0.5)
    z.scale_add(over(a), 2.0, over(b), d)
    np.testing.assert_array_equal(read(d, dtype), saturate(a.astype(np.float64) * 2.0 + b, dtype))


def test_mixed_depths_need_an_output_depth():
    a, b = sample(np.uint8), sample(np.int16)
    with pytest.raises(ValueError, match="depth"):
        run(z.add, [a, b])
    d = pyzenv.Mat()
    z.add(ia(over(a)), ia(over(b)), oa(d), ia(pyzenv.Mat()), 4)
    np.testing.assert_array_equal(read(d, np.int32), a.astype(np.int32) + b)


def test_masks_leave_unselected_outputs_and_zero_fresh_ones():
    a, b = sample(np.uint8, cn=3), sample(np.uint8, cn=3)
    mask = (RNG.integers(0, 2, (5, 7)) * 7).astype(np.uint8)
    sel = mask != 0
    out = np.full((5, 7, 3), 99, np.uint8)
    z.add(ia(over(a)), ia(over(b)), oa(over(out)), ia(over(mask)))
    want = np.where(sel[..., None], exact(np.add, a, b), 99)
    np.testing.assert_array_equal(out, want)
    fresh = pyzenv.Mat()
    z.subtract(ia(over(a)), ia(over(b)), oa(fresh), ia(over(mask)))
    np.testing.assert_array_equal(read(fresh, np.uint8, 3), np.where(sel[..., None], exact(np.subtract, a, b), 0))
    with pytest.raises(ValueError, match="mask"):
        z.add(ia(over(a)), ia(over(b)), oa(pyzenv.Mat()), ia(over(mask.astype(np.int16))))


def test_scalars_apply_per_channel():
    a = sample(np.uint8, cn=3)
    per_channel = np.array([[10, 200, 30]], np.float64)  # one element of three channels
    d = pyzenv.Mat()
    z.add(ia(over(a)), ia(over(per_channel.reshape(3, 1).copy())), oa(d), ia(pyzenv.Mat()), 0)
    np.testing.assert_array_equal(read(d, np.uint8, 3), saturate(a + per_channel.reshape(1, 1, 3), np.uint8))
    d = pyzenv.Mat()
    z.subtract(pyzenv._InputArray(300.0), ia(over(a)), oa(d))
    np.testing.assert_array_equal(read(d, np.uint8, 3), saturate(300.0 - a, np.uint8))


def test_output_over_an_input():
    a, b = sample(np.int16), sample(np.int16)
    want = exact(np.add, a, b)
    z.add(ia(over(a)), ia(over(b)), oa(over(a)))
    np.testing.assert_array_equal(a, want)
    # The same bytes read in another layout: the result goes through a temporary.
    c = np.arange(24, dtype=np.uint8).reshape(4, 6)
    src = over(c)
    shifted = src(pyzenv.ZnRect(1, 0, 5, 4))
    left = src(pyzenv.ZnRect(0, 0, 5, 4))
    want = np.abs(c[:, 1:].astype(int) - c[:, :5]).astype(np.uint8)
    z.absdiff(ia(shifted), ia(left), oa(left))
    np.testing.assert_array_equal(c[:, :5], want)


def test_regions_of_interest():
    big = sample(np.uint16, (8, 9))
    other = sample(np.uint16, (3, 4))
    view = over(big)(pyzenv.ZnRect(2, 3, 4, 3))
    d = pyzenv.Mat()
    z.absdiff(ia(view), ia(over(other)), oa(d))
    np.testing.assert_array_equal(read(d, np.uint16), exact(lambda x, y: np.abs(x - y), big[3:6, 2:6], other))


def test_empty_inputs_give_empty_outputs():
    d = pyzenv.Mat()
    z.add(ia(pyzenv.Mat()), ia(pyzenv.Mat()), oa(d))
    assert d.empty()


def test_half_floats_take_only_bitwise_operations():
    h = pyzenv.Mat(2, 2, 7)
    h.set_to(pyzenv._InputArray(0.0)) if hasattr(h, "set_to") else None
    with pytest.raises(ValueError, match="16F"):
        z.add(ia(h), ia(h), oa(pyzenv.Mat()))
    d = pyzenv.Mat()
    z.bitwise_not(ia(h), oa(d))
    assert d.type() == 7


# ---- mathematical functions --------------------------------------------------------------

@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
@pytest.mark.parametrize("name, ref", [("sqrt", np.sqrt), ("exp", np.exp), ("log", np.log)])
def test_float_functions(name, ref, dtype):
    a = np.array([[0.0, 1.0, 2.0, 0.5, -1.0, np.inf, 1e-30, 88.0]], dtype)
    d = pyzenv.Mat()
    getattr(z, name)(over(a), d)
    with np.errstate(all="ignore"):
        want = ref(a.astype(np.float64)).astype(dtype)
    np.testing.assert_array_equal(read(d, dtype), want)


@pytest.mark.parametrize("name", ["sqrt", "exp", "log"])
def test_float_functions_refuse_integer_arrays(name):
    with pytest.raises(ValueError, match="32F or 64F"):
        getattr(z, name)(over(np.ones((2, 2), np.uint8)), pyzenv.Mat())


@pytest.mark.parametrize("dtype", INT_DTYPES)
def test_integral_powers_of_integers_are_exact(dtype):
    a = sample(dtype)
    for p in (0, 1, 2, 3, -1):
        d = pyzenv.Mat()
        z.pow(over(a), p, d)
        big = a.astype(object) ** p if p >= 0 else None
        if p >= 0:
            want = np.clip(np.array(big.tolist(), dtype=object), np.iinfo(dtype).min, np.iinfo(dtype).max)
            want = want.astype(dtype)
        else:
            with np.errstate(divide="ignore"):
                r = 1.0 / a.astype(np.float64)
            r[a == 0] = 0
            want = saturate(r, dtype)
        np.testing.assert_array_equal(read(d, dtype), want)


def test_float_power():
    a = np.array([[4.0, -8.0, 2.0, 0.0]], np.float32)
    d = pyzenv.Mat()
    z.pow(over(a), 0.5, d)
    with np.errstate(invalid="ignore"):
        np.testing.assert_array_equal(read(d, np.float32), np.power(a.astype(np.float64), 0.5).astype(np.float32))


def test_abs_expression_of_arrays():
    a = np.array([[-128, 127, -1, 0]], np.int8)
    e = z.abs(over(a))
    np.testing.assert_array_equal(read(e.a, np.int8), [[127, 127, 1, 0]])


# ---- extremes, bitwise, comparisons ----------------------------------------------------

@pytest.mark.parametrize("dtype", DTYPES)
def test_min_max_forms(dtype):
    a, b = sample(dtype), sample(dtype)
    for name, ref in (("min", np.minimum), ("max", np.maximum)):
        fn = getattr(z, name)
        d = pyzenv.Mat()
        fn(over(a), over(b), d)
        np.testing.assert_array_equal(read(d, dtype), ref(a, b))
        np.testing.assert_array_equal(run(fn, [a, b]), ref(a, b))
        np.testing.assert_array_equal(read(fn(over(a), over(b)).a, dtype), ref(a, b))
        np.testing.assert_array_equal(read(fn(3, over(a)).a, dtype), ref(a, saturate(np.float64(3), dtype)))


@pytest.mark.parametrize("dtype", DTYPES)
def test_bitwise_on_the_bytes(dtype):
    a, b = sample(dtype, cn=2), sample(dtype, cn=2)
    ab, bb = a.view(np.uint8), b.view(np.uint8)
    for name, ref in (("bitwise_and", np.bitwise_and), ("bitwise_or", np.bitwise_or),
                      ("bitwise_xor", np.bitwise_xor)):
        got = run(getattr(z, name), [a, b], cn=2)
        np.testing.assert_array_equal(got.view(np.uint8), ref(ab, bb))
    got = run(z.bitwise_not, [a], cn=2)
    np.testing.assert_array_equal(got.view(np.uint8), np.invert(ab))
    mask = np.array(RNG.integers(0, 2, (5, 7)), np.uint8)
    out = np.zeros_like(a)
    z.bitwise_xor(ia(over(a)), ia(over(b)), oa(over(out)), ia(over(mask)))
    want = np.where(mask[..., None] != 0, np.bitwise_xor(ab, bb).view(dtype), 0)
    np.testing.assert_array_equal(out, want)


@pytest.mark.parametrize("dtype", DTYPES)
def test_compare_gives_0_or_255_per_channel(dtype):
    a, b = sample(dtype, cn=2), sample(dtype, cn=2)
    b[0, :3] = a[0, :3]
    if np.dtype(dtype).kind == "f":
        a[1, 1, 0] = np.nan
        b[1, 2, 1] = np.nan
    ops = {z.kCmpEQ: np.equal, z.kCmpGT: np.greater, z.kCmpGE: np.greater_equal, z.kCmpLT: np.less,
           z.kCmpLE: np.less_equal, z.kCmpNE: np.not_equal}
    for kind, ref in ops.items():
        got = run(z.compare, [a, b], kind, cn=2, dtype=np.uint8)
        np.testing.assert_array_equal(got, np.where(ref(a, b), 255, 0).astype(np.uint8))


@pytest.mark.parametrize("dtype", DTYPES)
def test_in_range_takes_every_channel(dtype):
    a = sample(dtype, cn=3)
    lo, hi = np.minimum(sample(dtype, cn=3), a), np.maximum(sample(dtype, cn=3), a)
    lo[0, 0, 1] = a[0, 0, 1] + (1 if np.dtype(dtype).kind == "f" else 0)
    if np.dtype(dtype).kind == "f":
        a[2, 2, 2] = np.nan
    got = run(z.in_range, [a, lo, hi], dtype=np.uint8)
    want = np.where(np.all((lo <= a) & (a <= hi), axis=2), 255, 0).astype(np.uint8)
    np.testing.assert_array_equal(got, want)
    # Scalar bounds.
    g = np.array([[1, 5, 9], [10, 0, 4]], np.uint8)
    got = run(z.in_range, [g, np.array([[4.0]]), np.array([[9.0]])], dtype=np.uint8)
    np.testing.assert_array_equal(got, [[0, 255, 255], [0, 0, 255]])


CHECKS = [
    # values, lo, hi, expected, point
    (np.array([[1, 2], [3, 4]], np.uint8), 0, 5, True, (-1, -1)),
    (np.array([[1, 2], [3, 4]], np.uint8), 0, 4, False, (1, 1)),
    (np.array([[1, 2], [3, 4]], np.int32), 2, 5, False, (0, 0)),
    (np.array([[1.0, np.nan], [np.inf, 4.0]], np.float64), -1e308, 1e308, False, (1, 0)),
    (np.array([[1.0, 2.0], [-np.inf, 4.0]], np.float32), -np.inf, np.inf, False, (0, 1)),
    (np.zeros((0, 3), np.float32), 0, 1, True, (-1, -1)),
]


@pytest.mark.parametrize("values, lo, hi, expected, point", CHECKS)
def test_check_range_points(values, lo, hi, expected, point):
    m = over(values) if values.size else pyzenv.Mat(0, 3, 5)
    for p in (pyzenv.ZnPoint(7, 7), pyzenv.Point2i(7, 7)):
        assert z.check_range(m, True, p, lo, hi) is expected
        assert (p.x, p.y) == point
    if not expected:
        p = pyzenv.Point2i(7, 7)
        with pytest.raises(ValueError, match="out of range"):
            z.check_range(m, False, p, lo, hi)
        assert (p.x, p.y) == point  # written before the error


def test_check_range_writes_a_point_vector_element():
    pts = pyzenv.ZnPointVec(3)
    assert z.check_range(over(np.array([[0, 9]], np.uint8)), True, pts[1], 0.0, 5.0) is False
    assert [(p.x, p.y) for p in pts] == [(0, 0), (1, 0), (0, 0)]


@pytest.mark.parametrize("dtype", DTYPES)
def test_patch_nans(dtype):
    a = sample(dtype)
    if np.dtype(dtype).kind == "f":
        a[1, 2] = np.nan
        a[4, 6] = -np.nan
    before = a.copy()
    z.patch_nans(over(a), 5)
    want = np.where(np.isnan(before), 5, before) if np.dtype(dtype).kind == "f" else before
    np.testing.assert_array_equal(a, want)


# ---- threads --------------------------------------------------------------------------------

def test_results_do_not_depend_on_the_thread_count():
    a = RNG.uniform(-100, 100, (700, 333)).astype(np.float32)
    b = RNG.uniform(-100, 100, (700, 333)).astype(np.float32)
    results = []
    for n in (1, 7):
        set_threads(n)
        try:
            out = [run(z.divide, [a, b], 0.3), run(z.absdiff, [a, b])]
            d = pyzenv.Mat()
            z.add_weighted(over(a), 0.3, over(b), 0.7, 1.0, d)
            out.append(read(d, np.float32))
        finally:
            set_threads(-1)
        results.append(out)
    for x, y in zip(*results):
        assert x.tobytes() == y.tobytes()


@pytest.mark.parametrize("cn", [1, 3])
@pytest.mark.parametrize("dtype", DTYPES)
def test_in_range_with_scalar_bounds(dtype, cn):
    a = sample(dtype, (9, 37), cn=cn)
    for lo, hi in ((-100.5, 200.25), (3.0, 3.0), (0.0, -1.0), (-1e300, 1e300), (np.nan, 5.0)):
        got = run(z.in_range, [a, np.array([[lo]]), np.array([[hi]])], dtype=np.uint8)
        inside = (lo <= a.astype(np.float64)) & (a.astype(np.float64) <= hi)
        want = np.where(inside.all(axis=2) if cn > 1 else inside, 255, 0).astype(np.uint8)
        np.testing.assert_array_equal(got, want)


def test_in_range_into_its_own_source():
    a = np.array([[1, 5, 9, 200], [0, 4, 255, 7]], np.uint8)
    want = np.where((a >= 4) & (a <= 9), 255, 0).astype(np.uint8)
    m = over(a)
    z.in_range(ia(m), ia(over(np.array([[4.0]]))), ia(over(np.array([[9.0]]))), oa(m))
    np.testing.assert_array_equal(a, want)


@pytest.mark.parametrize("values, lo, hi, point", [
    (np.array([[3, 4, 5]], np.int16), 3.5, 4.5, (0, 0)),
    (np.array([[4, 4, 5]], np.int16), 3.5, 4.5, (2, 0)),
    (np.array([[4, 5, 6]], np.int32), 4.0, 6.0, (2, 0)),
    (np.array([[4, 5, 6]], np.uint8), np.nan, 6.0, (0, 0)),
    (np.array([[4, 5, 6]], np.float32), -np.inf, np.inf, (-1, -1)),
])
def test_check_range_bounds_between_integers(values, lo, hi, point):
    p = pyzenv.Point2i(7, 7)
    assert z.check_range(over(values), True, p, lo, hi) is (point == (-1, -1))
    assert (p.x, p.y) == point


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.uint16, np.int16])
def test_saturating_kernels_on_long_runs(dtype):
    # Long enough for the vector blocks and their tails, with the edge values.
    a, b = sample(dtype, (3, 1001)), sample(dtype, (3, 1001))
    for name, op in (("add", np.add), ("subtract", np.subtract), ("absdiff", lambda x, y: np.abs(x - y))):
        np.testing.assert_array_equal(run(getattr(z, name), [a, b]), exact(op, a, b))
