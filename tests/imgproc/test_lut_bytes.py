"""The byte-to-byte table look-up's vector path against NumPy: every index
value, lengths that leave a tail, region views with row gaps, 8S sources,
a view as its own destination, and the same bytes on one thread and on all."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.ops_helpers import set_threads

RNG = np.random.default_rng(25)


@pytest.mark.parametrize("dtype", [np.uint8, np.int8])
@pytest.mark.parametrize("shape", [(1, 1), (3, 67), (257, 129, 3), (1200, 1001)])
def test_every_byte_through_the_table(mat, dtype, shape):
    src = RNG.integers(0, 256, shape).astype(np.uint8)
    src.reshape(-1)[:256] = np.arange(256)[:src.size]
    src = src.view(dtype)
    table = RNG.integers(0, 256, 256).astype(np.uint8)
    cn = shape[2] if len(shape) == 3 else 1
    want = table[src.view(np.uint8) ^ (0x80 if dtype == np.int8 else 0)]
    out = pyzenv.Mat()
    z.lut(mat(src), mat(table.reshape(1, 256)), out)
    np.testing.assert_array_equal(read(out, np.uint8, cn), want)
    try:
        set_threads(1)
        z.lut(mat(src), mat(table.reshape(1, 256)), out)
    finally:
        set_threads(-1)
    np.testing.assert_array_equal(read(out, np.uint8, cn), want)


def test_region_views_and_their_own_destination(mat):
    base = RNG.integers(0, 256, (90, 301)).astype(np.uint8)
    table = (255 - np.arange(256)).astype(np.uint8)
    m = mat(base)
    view = pyzenv.Mat(m, pyzenv.ZnRect(3, 5, 263, 71))   # rows of 263 bytes with gaps between them
    out = pyzenv.Mat()
    z.lut(view, mat(table.reshape(1, 256)), out)
    np.testing.assert_array_equal(read(out, np.uint8), 255 - base[5:76, 3:266])
    before = base.copy()
    z.lut(view, mat(table.reshape(1, 256)), view)     # written into the view's bytes in its parent
    np.testing.assert_array_equal(read(view, np.uint8), 255 - before[5:76, 3:266])
    np.testing.assert_array_equal(base[5:76, 3:266], 255 - before[5:76, 3:266])
