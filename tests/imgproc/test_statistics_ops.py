"""Sums, means, deviations, non-zero elements and extremes against NumPy:
masks, regions (boundary, hole, off-image), NaN, empty inputs, first
occurrences, outputs through pointer objects and vector elements, and the
thread-count rule."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.imgproc.ops_helpers import DTYPES, over, pointers, polygon_set, read, set_threads

RNG = np.random.default_rng(107)


def sample(dtype, shape=(6, 9), cn=1):
    shape = shape + ((cn,) if cn > 1 else ())
    if np.dtype(dtype).kind == "f":
        return RNG.uniform(-1e4, 1e4, shape).astype(dtype)
    info = np.iinfo(dtype)
    return RNG.integers(info.min, info.max, shape, endpoint=True, dtype=np.int64).astype(dtype)


def scalar(s):
    return [s[i] for i in range(4)]


def padded(values):
    return list(values) + [0.0] * (4 - len(values))


def region_mask(shape, region):
    mask = np.zeros(shape, np.uint8)
    z.Mat_set_to(over(mask), pyzenv._InputArray(255.0), region)
    return mask != 0


REGION = polygon_set([[(1, 1), (7, 1), (7, 4), (1, 4)], [(2, 1), (6, 1), (6, 4), (2, 4)]],
                     [[(-5, 5), (2, 5), (2, 20), (-5, 20)]])


def as_channels(a, cn=None):
    """The values as rows of channels: an image (rows, cols[, cn]) or the
    selected elements of one ((k,) or (k, cn))."""
    cn = cn or (a.shape[-1] if a.ndim == 3 else 1)
    return a.reshape(-1, cn)


@pytest.mark.parametrize("cn", [1, 3])
@pytest.mark.parametrize("dtype", DTYPES)
def test_sum_mean_and_deviation(dtype, cn):
    a = sample(dtype, cn=cn)
    flat = as_channels(a).astype(np.float64)
    exact_sum = as_channels(a).astype(np.int64).sum(0) if np.dtype(dtype).kind != "f" else flat.sum(0)
    assert scalar(z.sum(over(a))) == pytest.approx(padded(exact_sum), rel=1e-12)
    if np.dtype(dtype).kind != "f":
        assert scalar(z.sum(over(a))) == padded(exact_sum.astype(np.float64))  # exact
    assert scalar(z.mean(over(a))) == pytest.approx(padded(flat.mean(0)), rel=1e-12)
    m, s = pyzenv.ZnScalar(), pyzenv.ZnScalar()
    assert z.mean_std_dev(over(a), m, s) is None
    assert scalar(m) == pytest.approx(padded(flat.mean(0)), rel=1e-12)
    assert scalar(s) == pytest.approx(padded(flat.std(0)), rel=1e-9)
    mm, sm = pyzenv.Mat(), pyzenv.Mat()
    z.mean_std_dev(over(a), mm, sm)
    assert read(mm, np.float64).ravel().tolist() == pytest.approx(flat.mean(0).tolist(), rel=1e-12)
    assert read(sm, np.float64).ravel().tolist() == pytest.approx(flat.std(0).tolist(), rel=1e-9)


@pytest.mark.parametrize("dtype", [np.uint8, np.int32, np.float32])
def test_masks_and_regions_select(dtype):
    a = sample(dtype, cn=2)
    mask = (RNG.integers(0, 3, a.shape[:2]) == 0).astype(np.uint8) * 9
    sel = as_channels(a[mask != 0], 2).astype(np.float64)
    assert scalar(z.sum(over(a), over(mask))) == pytest.approx(padded(sel.sum(0)), rel=1e-12)
    assert scalar(z.mean(over(a), over(mask))) == pytest.approx(padded(sel.mean(0)), rel=1e-12)
    m, s = pyzenv.ZnScalar(), pyzenv.ZnScalar()
    z.mean_std_dev(over(a), m, s, over(mask))
    assert scalar(s) == pytest.approx(padded(sel.std(0)), rel=1e-9)
    inside = region_mask(a.shape[:2], REGION)
    # The region: the shell's boundary counts, the hole's interior does not,
    # the second polygon is clipped to the image.
    assert inside[1, 1] and inside[4, 7] and inside[1, 4] and inside[2, 2] and not inside[2, 4]
    assert inside[5, 0] and inside[5, 2] and not inside[5, 3] and inside.sum() == 7 * 4 - 3 * 2 + 3
    sel = as_channels(a[inside], 2).astype(np.float64)
    assert scalar(z.sum(over(a), REGION)) == pytest.approx(padded(sel.sum(0)), rel=1e-12)
    assert scalar(z.mean(over(a), REGION)) == pytest.approx(padded(sel.mean(0)), rel=1e-12)
    z.mean_std_dev(over(a), m, s, REGION)
    assert scalar(m) == pytest.approx(padded(sel.mean(0)), rel=1e-12)
    assert scalar(s) == pytest.approx(padded(sel.std(0)), rel=1e-9)


def test_nothing_selected_gives_zeros():
    a = sample(np.int16)
    off = polygon_set([[(100, 100), (120, 100), (120, 130)]])
    none = np.zeros(a.shape, np.uint8)
    for sel in (over(none), off):
        assert scalar(z.sum(over(a), sel)) == [0, 0, 0, 0]
        assert scalar(z.mean(over(a), sel)) == [0, 0, 0, 0]
    for src in (pyzenv.Mat(), pyzenv.Mat(0, 4, 5)):
        assert scalar(z.sum(src)) == [0, 0, 0, 0]
        assert z.count_non_zero(src) == 0
    v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
    p, q = pyzenv.Point2i(5, 5), pyzenv.Point2i(5, 5)
    z.min_max_loc(over(a), lo, hi, p, q, over(none))
    assert (v[0], v[1], p.x, p.y, q.x, q.y) == (0, 0, -1, -1, -1, -1)
    ivec, (i, j) = pointers(pyzenv.ZnVec2i, 2)
    z.min_max_idx(over(a), lo, hi, i, j, over(none))
    assert (ivec[0], ivec[1]) == (-1, -1)
    z.min_max_loc(over(a), lo, hi, p, q, off)
    assert (p.x, q.x) == (-1, -1)


def test_sum_results_are_new_scalars():
    m = over(np.ones((2, 2), np.uint8))
    s1, s2 = z.sum(m), z.sum(m, pyzenv.Mat())
    s1[0] = 99
    assert s2[0] == 4 and s1.this != s2.this


def test_integer_sums_are_exact_where_doubles_are_not():
    a = np.full((1, 3), 2 ** 31 - 1, np.int32)
    a[0, 1] = -(2 ** 31)
    a[0, 2] = 1
    assert z.sum(over(a))[0] == 0.0
    m, s = pyzenv.ZnScalar(), pyzenv.ZnScalar()
    z.mean_std_dev(over(np.array([[10 ** 9 + 1, 10 ** 9 + 3]], np.int32)), m, s)
    assert (m[0], s[0]) == (10 ** 9 + 2, 1.0)


def test_more_than_four_channels_refused_for_scalars():
    m = pyzenv.Mat(2, 2, 32)  # 8UC5
    with pytest.raises(ValueError, match="at most 4"):
        z.sum(m)
    mm, sm = pyzenv.Mat(), pyzenv.Mat()
    z.mean_std_dev(m, mm, sm)
    assert (mm.rows, mm.cols) == (5, 1)


@pytest.mark.parametrize("dtype", DTYPES)
def test_count_and_find_non_zero(dtype):
    a = sample(dtype)
    a[RNG.integers(0, 2, a.shape) == 0] = 0
    if np.dtype(dtype).kind == "f":
        a[0, 0] = np.nan
        a[0, 1] = -0.0
    assert z.count_non_zero(over(a)) == np.count_nonzero(a)
    d = pyzenv.Mat()
    assert z.find_non_zero(over(a), d) is None
    ys, xs = np.nonzero(a)
    got = read(d, np.int32, 2).reshape(-1, 2)
    np.testing.assert_array_equal(got, np.stack([xs, ys], 1))
    assert d.type() == 12 and d.cols == 1
    with pytest.raises(ValueError, match="one channel"):
        z.count_non_zero(over(np.zeros((2, 2, 2), np.uint8)))


@pytest.mark.parametrize("dtype", DTYPES)
def test_extremes_first_occurrence(dtype):
    a = sample(dtype, (70, 1100))  # several blocks
    lo_v, hi_v = a.min(), a.max()
    a[a == lo_v] = lo_v + 1 if np.dtype(dtype).kind != "f" else lo_v
    a[50, 3] = a[60, 1000] = a.min()
    a[40, 7] = a[65, 9] = a.max()
    v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
    p, q = pyzenv.ZnPoint(), pyzenv.ZnPoint()
    z.min_max_loc(over(a), lo, hi, p, q)
    flat_min, flat_max = int(np.argmin(a)), int(np.argmax(a))
    assert (v[0], v[1]) == (float(a.min()), float(a.max()))
    assert (p.x, p.y, q.x, q.y) == (flat_min % 1100, flat_min // 1100, flat_max % 1100, flat_max // 1100)
    ivec, (i, j) = pointers(pyzenv.ZnVec2i, 2)
    z.min_max_idx(over(a), None, None, i, j)
    assert (ivec[0], ivec[1]) == (flat_min, flat_max)


def test_min_max_idx_writes_int_pointers():
    a = np.array([[3, 1, 5], [1, 5, 0]], np.uint8)
    v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
    ivec, (i, j) = pointers(pyzenv.ZnVec2i, 2)
    z.min_max_idx(over(a), lo, hi, i, j)
    assert (v[0], v[1], ivec[0], ivec[1]) == (0, 5, 5, 2)
    z.min_max_idx(over(a), lo, hi, i, j, over(np.array([[1, 1, 0], [1, 0, 0]], np.uint8)))
    assert (v[0], v[1], ivec[0], ivec[1]) == (1, 3, 1, 0)


def test_extremes_ignore_nan_and_take_masks_and_regions():
    a = RNG.uniform(-5, 5, (6, 9))
    a[0, 0] = np.nan
    a[3, 3] = np.nan
    v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
    p, q = pyzenv.Point2i(), pyzenv.Point2i()
    z.min_max_loc(over(a), lo, hi, p, q)
    assert (v[0], v[1]) == (np.nanmin(a), np.nanmax(a))
    inside = region_mask(a.shape, REGION) & ~np.isnan(a)
    z.min_max_loc(over(a), lo, hi, p, q, REGION)
    masked = np.where(inside, a, np.inf)
    k = int(np.argmin(masked))
    assert (v[0], p.x, p.y) == (masked.min(), k % 9, k // 9)
    mask = np.zeros(a.shape, np.uint8)
    mask[2:4, 2:5] = 1
    z.min_max_loc(over(a), lo, hi, p, q, over(mask))
    sel = np.where((mask != 0) & ~np.isnan(a), a, -np.inf)
    k = int(np.argmax(sel))
    assert (v[1], q.x, q.y) == (sel.max(), k % 9, k // 9)
    all_nan = np.full((2, 2), np.nan)
    z.min_max_loc(over(all_nan), lo, hi, p, q)
    assert (v[0], v[1], p.x, q.y) == (0, 0, -1, -1)
    with pytest.raises(ValueError, match="one channel"):
        z.min_max_loc(over(np.zeros((2, 2, 2))), lo)


def test_places_written_into_a_point_vector_element():
    pts = pyzenv.ZnPointVec(2)
    a = np.array([[4, 1], [9, 2]], np.uint8)
    z.min_max_loc(over(a), None, None, pts[0], pts[1])
    assert [(p.x, p.y) for p in pts] == [(1, 0), (0, 1)]


def test_statistics_do_not_depend_on_the_thread_count():
    a = RNG.uniform(-1e6, 1e6, (999, 517, 3)).astype(np.float32)
    b = RNG.integers(0, 255, (1500, 1000), dtype=np.uint8)
    mask = (RNG.integers(0, 2, (999, 517)) * 255).astype(np.uint8)
    results = []
    for n in (1, 8):
        set_threads(n)
        try:
            m, s = pyzenv.ZnScalar(), pyzenv.ZnScalar()
            z.mean_std_dev(over(a), m, s)
            v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
            p, q = pyzenv.ZnPoint(), pyzenv.ZnPoint()
            z.min_max_loc(over(b), lo, hi, p, q)
            results.append((scalar(z.sum(over(a))), scalar(z.sum(over(a), over(mask))), scalar(m), scalar(s),
                            v[0], v[1], p.x, p.y, q.x, q.y, z.count_non_zero(over(b))))
        finally:
            set_threads(-1)
    assert results[0] == results[1]


def test_byte_kernels_on_large_arrays():
    # Large enough for the vector loops, their counters and several blocks.
    a = RNG.integers(0, 256, (777, 1333), dtype=np.uint8)
    a[RNG.integers(0, 4, a.shape) == 0] = 0
    a[500, 17] = 255
    a[100, 3] = 0
    assert z.sum(over(a))[0] == int(a.sum(dtype=np.int64))
    m, s = pyzenv.ZnScalar(), pyzenv.ZnScalar()
    z.mean_std_dev(over(a), m, s)
    assert m[0] == pytest.approx(a.mean(dtype=np.float64), rel=1e-13)
    assert s[0] == pytest.approx(a.std(dtype=np.float64), rel=1e-12)
    assert z.count_non_zero(over(a)) == np.count_nonzero(a)
    v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
    p, q = pyzenv.ZnPoint(), pyzenv.ZnPoint()
    z.min_max_loc(over(a), lo, hi, p, q)
    i, j = int(a.argmin()), int(a.argmax())
    assert (v[0], v[1], p.x, p.y, q.x, q.y) == (0, 255, i % 1333, i // 1333, j % 1333, j // 1333)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_float_extremes_skip_nan_on_long_runs(dtype):
    a = RNG.uniform(-50, 50, (300, 777)).astype(dtype)
    a[RNG.integers(0, 5, a.shape) == 0] = np.nan
    a[0, :5] = np.nan  # the first values of the first block
    v, (lo, hi) = pointers(pyzenv.ZnVec2d, 2)
    p, q = pyzenv.ZnPoint(), pyzenv.ZnPoint()
    z.min_max_loc(over(a), lo, hi, p, q)
    i, j = int(np.nanargmin(a)), int(np.nanargmax(a))
    assert (v[0], v[1]) == (float(np.nanmin(a)), float(np.nanmax(a)))
    assert (p.x, p.y, q.x, q.y) == (i % 777, i // 777, j % 777, j // 777)
