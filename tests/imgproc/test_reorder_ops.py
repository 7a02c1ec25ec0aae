"""Masked copies, swaps, transposes, flips, turns, sorts and reductions
against NumPy, and the dispatch of their forms."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read


SHAPES = {  # dtype, channels: covers element sizes 1, 3, 4, 6, 8, 12, 16 and 24
    "8UC1": (np.uint8, 1), "8UC3": (np.uint8, 3), "16SC3": (np.int16, 3), "32FC1": (np.float32, 1),
    "32SC2": (np.int32, 2), "32FC3": (np.float32, 3), "64FC2": (np.float64, 2), "64FC3": (np.float64, 3),
}


def sample(name, rows=37, cols=45):
    dtype, cn = SHAPES[name]
    a = np.random.default_rng(3).integers(0, 100, (rows, cols, cn)).astype(dtype)
    return a if cn > 1 else a[..., 0]


FLIPS = {
    z.kVertical: lambda a: a[::-1],
    z.kHorizontal: lambda a: a[:, ::-1],
    z.kBoth: lambda a: a[::-1, ::-1],
    z.kFlip45: lambda a: a.swapaxes(0, 1),
    z.kFlip135: lambda a: a[::-1, ::-1].swapaxes(0, 1),
}
TURNS = {z.kRotate90Clockwise: lambda a: np.rot90(a, -1), z.kRotate180: lambda a: np.rot90(a, 2),
         z.kRotate90CounterClockwise: lambda a: np.rot90(a, 1)}


@pytest.mark.parametrize("name", sorted(SHAPES))
def test_flips_turns_and_transpose(mat, name):
    a = sample(name)
    dtype, cn = SHAPES[name]
    out = pyzenv.Mat()
    for code, f in FLIPS.items():
        assert z.flip(mat(a), out, code) is None
        np.testing.assert_array_equal(read(out, dtype, cn), f(a))
    for code, f in TURNS.items():
        assert z.vertical_rotate(mat(a), out, code) is True
        np.testing.assert_array_equal(read(out, dtype, cn), f(a))
    z.transpose(mat(a), out)
    np.testing.assert_array_equal(read(out, dtype, cn), a.swapaxes(0, 1))


MOVES = [(lambda m, o, c=c: z.flip(m, o, c), f) for c, f in FLIPS.items()] + \
        [(lambda m, o, c=c: z.vertical_rotate(m, o, c), f) for c, f in TURNS.items()] + \
        [(z.transpose, lambda a: a.swapaxes(0, 1))]


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32, np.float64])
@pytest.mark.parametrize("cn", [1, 2, 3, 4])
def test_moves_of_every_element_size(mat, dtype, cn):
    # Elements of 1 to 32 bytes; sizes about the register tiles and beyond
    # them, single rows and columns; whole images and views whose rows lie a
    # stride apart.
    g = np.random.default_rng(cn)
    for rows, cols in [(1, 1), (1, 19), (23, 1), (16, 16), (17, 33), (67, 130)]:
        whole = g.integers(0, 30000, (rows + 3, cols + 5, cn)).astype(dtype)
        whole = whole if cn > 1 else whole[..., 0]
        for view in (False, True):
            a = whole[1:1 + rows, 2:2 + cols]
            m = mat(whole).roi(2, 1, cols, rows) if view else mat(a)
            for move, f in MOVES:
                out = pyzenv.Mat()
                move(m, out)
                np.testing.assert_array_equal(read(out, dtype, cn), f(a))


@pytest.mark.parametrize("dtype, rows, cols", [(np.float64, 536, 1030), (np.float64, 1030, 536),
                                               (np.float32, 1040, 1033), (np.uint16, 1520, 1440),
                                               (np.uint8, 2112, 2048), (np.float64, 521, 1031)])
def test_moves_into_large_destinations(mat, dtype, rows, cols):
    # 4 MiB and more: destinations whose rows start on 64-byte boundaries
    # are written by streaming stores, the others not.
    a = np.random.default_rng(rows).integers(0, 30000, (rows, cols)).astype(dtype)
    for move, f in MOVES:
        out = pyzenv.Mat()
        move(mat(a), out)
        np.testing.assert_array_equal(read(out, dtype), f(a))


def test_in_place_regions_and_refusals(mat):
    a = sample("32FC1", 5, 7)
    m = mat(a).clone()
    z.transpose(m, m)
    np.testing.assert_array_equal(read(m, np.float32), a.T)
    z.flip(m, m, z.kBoth)
    np.testing.assert_array_equal(read(m, np.float32), a.T[::-1, ::-1])
    view = mat(a).roi(1, 1, 4, 3)
    out = pyzenv.Mat()
    z.vertical_rotate(view, out, z.kRotate90Clockwise)
    np.testing.assert_array_equal(read(out, np.float32), np.rot90(a[1:4, 1:5], -1))
    before = read(out, np.float32)
    for code in (3, -1, 12345):
        ret = z.vertical_rotate(view, out, code)
        assert ret is False
        np.testing.assert_array_equal(read(out, np.float32), before)
    with pytest.raises(ValueError):
        z.flip(view, out, 5)
    with pytest.raises(OverflowError, match="in method 'flip', argument 3 of type 'zenv::FlipFlags'"):
        z.flip(view, out, 2**31)
    with pytest.raises(TypeError, match="^transpose expected 2 arguments, got 1$"):
        z.transpose(view)
    with pytest.raises(ValueError, match="invalid null reference in method 'transpose', argument 1"):
        z.transpose(None, out)
    with pytest.raises(TypeError, match="in method 'vertical_rotate', argument 3 of type 'zenv::VerticalRotateFlags'"):
        z.vertical_rotate(view, out, 1.0)


def test_copy_to_and_swap(mat):
    src = np.arange(12, dtype=np.uint8).reshape(3, 4)
    mask = (src % 3 == 0).astype(np.uint8)
    dst = pyzenv.Mat()
    z.copy_to(pyzenv._InputArray(mat(src)), pyzenv._OutputArray(dst))
    np.testing.assert_array_equal(read(dst, np.uint8), src)
    fresh = pyzenv.Mat()
    z.copy_to(pyzenv._InputArray(mat(src)), pyzenv._OutputArray(fresh), mat(mask))
    np.testing.assert_array_equal(read(fresh, np.uint8), np.where(mask, src, 0))
    with pytest.raises(TypeError, match="overloaded function 'copy_to'"):
        z.copy_to(mat(src), pyzenv._OutputArray(dst))
    a, b = mat(src), mat(src[:2, :2])
    assert z.swap(a, b) is None
    assert (a.rows, a.cols, b.rows, b.cols) == (2, 2, 3, 4)
    np.testing.assert_array_equal(read(a, np.uint8), src[:2, :2])
    np.testing.assert_array_equal(read(b, np.uint8), src)
    e, f = pyzenv.MatExpr(mat(src)), pyzenv.MatExpr(mat(src[:1]))
    z.swap(e, f)
    assert e.a.rows == 1 and f.a.rows == 3
    for args in [(a, e), (), (a,), (None, None)]:
        with pytest.raises(TypeError, match="(?s)overloaded function .swap.*zenv::swap\\(\\)"):
            z.swap(*args)


SORT_ROWS = np.array([[3.0, np.nan, 1.0, 3.0, -2.0], [np.nan, 0.0, 0.0, -1.0, np.nan]])


@pytest.mark.parametrize("flags", [z.kSortEveryRow, z.kSortEveryColumn, z.kSortEveryRow | z.kSortDescending,
                                   z.kSortEveryColumn | z.kSortDescending])
@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int16, np.uint8])
def test_sort_and_sort_idx(mat, flags, dtype):
    data = SORT_ROWS if dtype in (np.float32, np.float64) else np.nan_to_num(SORT_ROWS, nan=7).clip(0)
    a = np.ascontiguousarray(data.astype(dtype))
    by_col = flags & z.kSortEveryColumn
    desc = flags & z.kSortDescending
    work = a.T if by_col else a
    # Stable order, NaN last in both directions.
    key = np.where(np.isnan(work.astype(float)), np.inf, -work.astype(float) if desc else work.astype(float))
    idx = np.argsort(key, axis=1, kind="stable")
    want_idx = idx.T if by_col else idx
    want = np.take_along_axis(work, idx, 1)
    want = want.T if by_col else want
    out, oi = pyzenv.Mat(), pyzenv.Mat()
    z.sort(pyzenv._InputArray(mat(a)), pyzenv._OutputArray(out), flags)
    z.sort_idx(pyzenv._InputArray(mat(a)), pyzenv._OutputArray(oi), flags)
    np.testing.assert_array_equal(read(out, dtype), want)
    np.testing.assert_array_equal(read(oi, np.int32), want_idx)


def test_sort_argument_errors(mat):
    a = mat(np.zeros((2, 2), np.float32))
    with pytest.raises(OverflowError, match="in method 'sort', argument 3 of type 'zenv::SortFlags'"):
        z.sort(pyzenv._InputArray(a), pyzenv._OutputArray(a), 2**31)
    with pytest.raises(TypeError, match="in method 'sort_idx', argument 1 of type 'zenv::InputArray'"):
        z.sort_idx(a, pyzenv._OutputArray(a), 0)
    with pytest.raises(ValueError):
        z.sort(pyzenv._InputArray(mat(np.zeros((2, 2, 2), np.float32))), pyzenv._OutputArray(pyzenv.Mat()), 0)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.int32, np.float32, np.float64])
@pytest.mark.parametrize("cn", [1, 3])
def test_reduce(mat, dtype, cn):
    a = np.random.default_rng(5).integers(0, 120, (13, 1100, cn)).astype(dtype)
    a = a if cn > 1 else a[..., 0]
    integer = np.issubdtype(dtype, np.integer)
    sum_dtype = np.int32 if integer else np.float64
    out = pyzenv.Mat()
    for dim in (0, 1):
        keep = dict(axis=dim, keepdims=True)
        z.reduce(mat(a), out, dim, z.kReduceSum)
        np.testing.assert_array_equal(read(out, sum_dtype, cn).reshape(-1), a.sum(**keep, dtype=np.float64).reshape(-1))
        z.reduce(mat(a), out, dim, z.kReduceMax)
        np.testing.assert_array_equal(read(out, dtype, cn).reshape(-1), a.max(**keep).reshape(-1))
        z.reduce(mat(a), out, dim, z.kReduceMin, -1)
        np.testing.assert_array_equal(read(out, dtype, cn).reshape(-1), a.min(**keep).reshape(-1))
        z.reduce(mat(a), out, dim, z.kReduceAvg, 6)
        np.testing.assert_allclose(read(out, np.float64, cn).reshape(-1), a.mean(**keep, dtype=np.float64).reshape(-1),
                                   rtol=1e-12)


def test_reduce_refusals(mat):
    a = mat(np.ones((2, 3), np.float32))
    out = pyzenv.Mat()
    for args in [(a, out, 2, z.kReduceSum), (a, out, 0, 7), (pyzenv.Mat(), out, 0, z.kReduceSum)]:
        with pytest.raises(ValueError):
            z.reduce(*args)
    with pytest.raises(TypeError, match="overloaded function 'reduce'"):
        z.reduce(a, out, 0)
