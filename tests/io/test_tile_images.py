"""Tiling: n cells to a row or a column, cells of the largest image, each
image at its cell's top-left corner and the fill everywhere else, compared
pixel by pixel with the layout built in NumPy; refusals leave the
destination as it was."""
import numpy as np
import pytest

import pyzenv
from tests.io.test_image_files import array_of, mat_of


def expected(arrays, n, horizontal, fill):
    cell_h = max(a.shape[0] for a in arrays)
    cell_w = max(a.shape[1] for a in arrays)
    along = min(n, len(arrays))
    across = -(-len(arrays) // along)
    rows, cols = (across, along) if horizontal else (along, across)
    cn = arrays[0].shape[2] if arrays[0].ndim == 3 else 1
    out = np.empty((rows * cell_h, cols * cell_w) + ((cn,) if cn > 1 else ()), arrays[0].dtype)
    out[...] = np.array(fill[:cn], dtype=out.dtype) if cn > 1 else fill[0]
    for i, a in enumerate(arrays):
        c, r = (i % along, i // along) if horizontal else (i // along, i % along)
        out[r * cell_h:r * cell_h + a.shape[0], c * cell_w:c * cell_w + a.shape[1]] = a
    return out


def images(shapes, dtype, seed=4):
    rng = np.random.default_rng(seed)
    return [rng.integers(1, 100, s).astype(dtype) for s in shapes]


@pytest.mark.parametrize("order", [pyzenv.kTileOrderHorizontal, pyzenv.kTileOrderVertical])
@pytest.mark.parametrize("n", [1, 2, 3, 7])
@pytest.mark.parametrize("shapes,dtype", [
    ([(3, 5), (4, 2), (1, 1)], np.uint8),            # different sizes: cells of the largest
    ([(2, 3, 3), (5, 1, 3), (2, 2, 3), (1, 4, 3)], np.uint8),
    ([(2, 2), (2, 2), (2, 2), (2, 2), (2, 2)], np.float32),  # a last row or column left partly empty
])
def test_layout_pixel_by_pixel(order, n, shapes, dtype):
    arrays = images(shapes, dtype)
    dst = pyzenv.Mat()
    fill = (250.0, 251.0, 252.0, 253.0)
    assert pyzenv.tile_images(pyzenv.ZnMatVec([mat_of(a) for a in arrays]), dst, n, order, pyzenv.ZnScalar(*fill))
    horizontal = order == pyzenv.kTileOrderHorizontal
    np.testing.assert_array_equal(array_of(dst), expected(arrays, n, horizontal, fill))


def test_the_default_fill_is_zero():
    arrays = images([(1, 3), (2, 1)], np.uint16)
    dst = pyzenv.Mat()
    assert pyzenv.tile_images(pyzenv.ZnMatVec([mat_of(a) for a in arrays]), dst, 2, pyzenv.kTileOrderHorizontal)
    np.testing.assert_array_equal(array_of(dst), expected(arrays, 2, True, (0, 0, 0, 0)))


@pytest.mark.parametrize("mats,n", [
    ([], 2),                                                           # no images
    ([np.zeros((2, 2), np.uint8)], 0),
    ([np.zeros((2, 2), np.uint8)], -3),
    ([np.zeros((2, 2), np.uint8), np.zeros((2, 2), np.uint16)], 2),    # mixed depths
    ([np.zeros((2, 2), np.uint8), np.zeros((2, 2, 3), np.uint8)], 2),  # mixed channels
])
def test_refusals_leave_the_destination(mats, n):
    dst = mat_of(np.full((1, 2), 9, np.uint8))
    assert not pyzenv.tile_images(pyzenv.ZnMatVec([mat_of(a) for a in mats]), dst, n, pyzenv.kTileOrderVertical)
    np.testing.assert_array_equal(array_of(dst), [[9, 9]])


def test_a_layout_beyond_int_is_refused():
    # One row of 40000 cells of 60000 columns each: 2.4e9 columns.
    wide = pyzenv.Mat(1, 60000, 0)
    dst = pyzenv.Mat()
    assert not pyzenv.tile_images(pyzenv.ZnMatVec([wide] * 40000), dst, 40000, pyzenv.kTileOrderHorizontal)
    assert dst.empty()
