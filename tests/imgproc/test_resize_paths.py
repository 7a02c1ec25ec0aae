"""Resizes by kInterNearest and by kInterArea keeping the height, every depth
and channel count, whole images and views: nearest pixels are copies of
their source pixels (floats with 0 added, so -0 gives +0), exactly; area
rows match the footprint rule. Sizes up and down about the row kernels'
blocks (one to eight loads, and rows that no block serves)."""
import numpy as np
import pytest

import pyzenv
from tests.core.expr_helpers import Inputs, read

from . import warp_oracle as ref

U8, U16, S16, F32, F64 = np.uint8, np.uint16, np.int16, np.float32, np.float64
TOL = {U8: 1, U16: 1, S16: 1, F32: 1e-3, F64: 1e-9}
NEAREST_SIZES = [(1, 1), (1, 5), (7, 3), (24, 40), (13, 101), (40, 150), (29, 1500), (11, 113), (9, 37)]


def picture(h, w, dtype, cn, seed):
    g = np.random.default_rng(seed)
    shape = (h, w, cn)
    if np.dtype(dtype).kind == "f":
        a = (g.random(shape) * 200 - 50).astype(dtype)
        # NaN, infinities, signed zeros and a tiny value among them.
        flat = a.reshape(-1)
        flat[::7] = np.array([np.nan, -0.0, np.inf, -np.inf, 0.0, -1e-40], dtype)[np.arange(flat[::7].size) % 6]
        return a
    info = np.iinfo(dtype)
    return g.integers(info.min, int(info.max) + 1, shape).astype(dtype)


def nearest_index(n_src, n_dst):
    """The source pixel of each destination pixel along one axis, as the
    rule computes it in double."""
    c = (np.arange(n_dst) + 0.5) * (n_src / n_dst) - 0.5
    return np.clip(np.floor(c + 0.5).astype(np.int64), 0, n_src - 1)


def views(img, whole, h, w, cn):
    """The h x w image as a whole image of its own and as a view of a larger
    one (rows a stride apart)."""
    part = whole[1:1 + h, 2:2 + w]
    yield part, img(np.ascontiguousarray(part))
    yield part, img(whole).roi(2, 1, w, h)


@pytest.mark.parametrize("dtype", [U8, U16, S16, F32, F64])
@pytest.mark.parametrize("cn", [1, 2, 3, 4])
def test_nearest_pixels_are_copies(dtype, cn):
    img = Inputs()
    whole = picture(43, 656, dtype, cn, cn)
    for h, w in [(1, 1), (5, 3), (40, 640), (29, 53)]:
        for a, m in views(img, whole, h, w, cn):
            for dh, dw in NEAREST_SIZES:
                dst = pyzenv.Mat()
                assert pyzenv.resize(m, dst, pyzenv.ZnSize(dw, dh), 0, 0, pyzenv.kInterNearest)
                want = a[nearest_index(h, dh)][:, nearest_index(w, dw)]
                if np.dtype(dtype).kind == "f":
                    want = want + dtype(0)
                got = read(dst, dtype, cn).reshape(want.shape)
                assert got.tobytes() == want.tobytes(), (h, w, dh, dw)


@pytest.mark.parametrize("dtype", [U8, U16, S16, F32, F64])
@pytest.mark.parametrize("cn", [1, 2, 3, 4])
def test_area_keeping_the_height_is_the_footprint_mean(dtype, cn):
    img = Inputs()
    g = np.random.default_rng(cn)
    info = np.iinfo(dtype) if np.dtype(dtype).kind in "iu" else None
    whole = (g.integers(info.min, int(info.max) + 1, (16, 140, cn)) if info else
             g.random((16, 140, cn)) * 200 - 50).astype(dtype)
    for a, m in views(img, whole, 13, 131, cn):
        for dw in (130, 96, 87, 44, 33, 26, 9, 1):
            dst = pyzenv.Mat()
            assert pyzenv.resize(m, dst, pyzenv.ZnSize(dw, 13), 0, 0, pyzenv.kInterArea)
            want = ref.saturate(ref.resize(a, dw, 13, 3), dtype).astype(np.float64)
            diff = np.abs(read(dst, dtype, cn).reshape(want.shape).astype(np.float64) - want)
            assert diff.max(initial=0) <= TOL[dtype], (dw, diff.max())
