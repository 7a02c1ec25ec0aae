"""Connected components against a breadth-first oracle: both connectivities,
both label types, statistics and centroids, label views written in place,
refusals before anything is written."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.inspection.region_helpers import blobs, components


@pytest.mark.parametrize("seed,density", [(1, 0.3), (2, 0.5), (3, 0.7)])
@pytest.mark.parametrize("connectivity", [4, 8])
@pytest.mark.parametrize("ltype,dtype", [(z.ZN_32S, np.int32), (z.ZN_16U, np.uint16)])
def test_labels_match_breadth_first(seed, density, connectivity, ltype, dtype):
    m = blobs((37, 45), seed, density)
    labels = pyzenv.Mat()
    n = z.connected_components(over(m), labels, connectivity, ltype)
    want, count = components(m != 0, connectivity)
    assert n == count + 1
    np.testing.assert_array_equal(read(labels, dtype), want)


def test_stats_and_centroids():
    m = blobs((31, 29), 9, 0.45)
    m[0, :] = 0  # some background everywhere around
    labels, stats, cents = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    n = z.connected_components_with_stats(over(m), labels, pyzenv._OutputArray(stats), pyzenv._OutputArray(cents))
    want, count = components(m != 0, 8)
    assert n == count + 1 and (stats.rows, stats.cols, cents.rows, cents.cols) == (n, 5, n, 2)
    s, c = read(stats, np.int32), read(cents, np.float64)
    for k in range(n):
        ys, xs = np.nonzero(want == k)
        assert list(s[k]) == [xs.min(), ys.min(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1, len(xs)]
        np.testing.assert_allclose(c[k], [xs.mean(), ys.mean()], rtol=1e-12)
    # An input-output adapter serves too, and every algorithm runs the one labeller.
    for algo in range(-1, 6):
        l2, s2, c2 = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
        assert z.connected_components_with_stats(over(m), l2, pyzenv._InputOutputArray(s2),
                                                 pyzenv._OutputArray(c2), 8, z.ZN_32S, algo) == n
        np.testing.assert_array_equal(read(s2, np.int32), s)


def test_labels_view_written_in_place_and_defaults():
    m = blobs((20, 24), 4, 0.5)
    store = np.full((20, 30), -7, np.int32)
    view = over(store)
    sub = pyzenv.Mat(view, pyzenv.ZnRect(3, 0, 24, 20))
    n = z.connected_components(over(m), sub)
    want, count = components(m != 0, 8)
    np.testing.assert_array_equal(store[:, 3:27], want)
    assert (store[:, :3] == -7).all() and (store[:, 27:] == -7).all() and n == count + 1
    full = np.ones((5, 5), np.uint8)
    labels, stats, cents = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    assert z.connected_components_with_stats(over(full), labels, pyzenv._OutputArray(stats),
                                             pyzenv._OutputArray(cents)) == 2
    assert list(read(stats, np.int32)[0]) == [0, 0, 0, 0, 0] and np.isnan(read(cents, np.float64)[0]).all()


@pytest.mark.parametrize("args", [(4, 7), (8, z.ZN_8U), (6, z.ZN_32S), (8, z.ZN_32S, 6), (8, z.ZN_32S, -2)])
def test_refusals_before_writing(args):
    m = blobs((8, 8), 1)
    labels = pyzenv.Mat()
    with pytest.raises(ValueError):
        z.connected_components(over(m), labels, *args)
    assert labels.empty()


def test_too_many_labels_for_16u():
    m = np.zeros((600, 600), np.uint8)
    m[::2, ::2] = 1  # 90000 isolated pixels
    labels = pyzenv.Mat()
    with pytest.raises(ValueError):
        z.connected_components(over(m), labels, 8, z.ZN_16U)
    assert labels.empty()
    assert z.connected_components(over(m), labels, 8, z.ZN_32S) == 90001


def test_threads_identical():
    m = blobs((512, 300), 8, 0.5)
    before = z.get_thread_num()
    try:
        z.set_thread_num(1)
        a = pyzenv.Mat()
        z.connected_components(over(m), a, 4)
        z.set_thread_num(8)
        b = pyzenv.Mat()
        z.connected_components(over(m), b, 4)
    finally:
        z.set_thread_num(before)
    np.testing.assert_array_equal(read(a, np.int32), read(b, np.int32))


def _comb(shape):
    """Bars joined only along the bottom, dots between them: components that
    meet far below their first rows."""
    m = np.zeros(shape, np.uint8)
    m[:, ::3] = 9
    m[-2, :] = 9
    m[shape[0] // 2, 1::6] = 9
    return m


@pytest.mark.parametrize("pattern", ["comb", "blobs", "spanning"])
@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32])
@pytest.mark.parametrize("connectivity", [4, 8])
def test_tall_images_labelled_in_stripes(pattern, dtype, connectivity):
    # Spanning: about the density where components start to cross the image,
    # so that many meet only stripes below their first rows.
    if pattern == "comb":
        m = _comb((203, 67))
    elif pattern == "blobs":
        m = blobs((203, 67), 6, 0.55)
    else:
        m = blobs((130, 160), 6, 0.59 if connectivity == 4 else 0.41)
    image = m.astype(dtype)
    fg = m != 0
    if dtype == np.float32:
        image[5::7, ::5] = np.nan  # never selected
        fg &= ~np.isnan(image)
    want, count = components(fg, connectivity)
    before = z.get_thread_num()
    try:
        for threads in (1, 8):
            z.set_thread_num(threads)
            labels, stats = pyzenv.Mat(), pyzenv.Mat()
            n = z.connected_components_with_stats(over(image), labels, pyzenv._OutputArray(stats),
                                                  pyzenv._OutputArray(pyzenv.Mat()), connectivity, z.ZN_32S)
            assert n == count + 1
            np.testing.assert_array_equal(read(labels, np.int32), want)
            np.testing.assert_array_equal(read(stats, np.int32)[:, 4], np.bincount(want.ravel(), minlength=n))
    finally:
        z.set_thread_num(before)


def test_large_labels_streamed_out_match_small_ones():
    # Labels past 8 MiB go out a row at a time past the caches (here into a
    # view whose rows start off the 16-byte grid); the 16-bit labels of the
    # same image, half the bytes, are written in place.
    m = blobs((1450, 1461), 12, 0.02)
    small = pyzenv.Mat()
    n = z.connected_components(over(m), small, 4, z.ZN_16U)
    store = np.full((1450, 1466), -7, np.int32)
    sub = pyzenv.Mat(over(store), pyzenv.ZnRect(3, 0, 1461, 1450))
    assert z.connected_components(over(m), sub, 4, z.ZN_32S) == n > 30000
    np.testing.assert_array_equal(store[:, 3:1464], read(small, np.uint16))
    assert (store[:, :3] == -7).all() and (store[:, 1464:] == -7).all()
