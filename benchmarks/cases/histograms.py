"""Point transforms and emphasis of 8-bit images, one thread on both sides,
at 2048 x 2048 and 4096 x 4096: gamma_transform, scale_image and
contrast_enhance (one and three channels) against numpy.take of the same
256-entry table (within 2x of the copy floor), and emphasize against
ndimage.uniform_filter(mode='mirror') plus the formula (within one step;
goal ten times faster); histogram against numpy.bincount (goal ten times
faster) and histogram_equalization against skimage.exposure.equalize_hist
(timing only: ours is checked against a NumPy reading of our mapping)."""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.core.expr_helpers import over
from tests.helpers import TEST_EXT

SIDES = (2048, 4096)
RNG = np.random.default_rng(11)


def _sat(v):
    return np.clip(np.rint(v), 0, 255).astype(np.uint8)


def _within_one(a, b):
    d = np.abs(np.asarray(a, np.int32) - np.asarray(b, np.int32)).max()
    return None if d <= 1 else "largest difference %d" % d


def cases():
    rows = []
    v = np.arange(256, dtype=np.float64)
    tables = {
        "gamma_transform 0.5": (lambda s, d: z.gamma_transform(s, d, 0.5, 1.0, 0.0),
                                _sat(255 * (v / 255) ** 0.5)),
        "scale_image x1.5 - 20": (lambda s, d: z.scale_image(s, d, 1.5, -20.0), _sat(v * 1.5 - 20)),
        "contrast_enhance 40..200": (lambda s, d: z.contrast_enhance(s, d, 40.0, 200.0),
                                     _sat((v - 40) * 255 / 160)),
    }
    for side in SIDES:
        for cn in (1, 3):
            shape = (side, side) + ((cn,) if cn > 1 else ())
            a = RNG.integers(0, 256, shape).astype(np.uint8)
            src = over(a)
            copy = np.empty_like(a)
            size = "%dx%d uint8%s" % (side, side, "x3" if cn > 1 else "")

            def floor(a=a, copy=copy):
                np.copyto(copy, a)
                return copy
            for name, (call, table) in tables.items():
                out = np.empty_like(a)
                m = over(out)

                def ours(call=call, src=src, m=m, out=out):
                    call(src, m)
                    return out
                rows.append(Case("histograms", name, ours, lambda a=a, t=table: np.take(t, a), "numpy.take", size,
                                 tol=0, floor=floor, floor_goal=2.0, threads=True, one_thread=True,
                                 smoke=side == 2048))
            if cn == 1:
                out = np.empty_like(a)
                m = over(out)

                def ours(src=src, m=m, out=out):
                    z.emphasize(src, m, pyzenv.ZnSize(7, 7), 1.5)
                    return out

                def peer(a=a):
                    import scipy.ndimage
                    mean = scipy.ndimage.uniform_filter(a.astype(np.float32), 7, mode="mirror")
                    return _sat(a + 1.5 * (a - mean))
                rows.append(Case("histograms", "emphasize 7x7 x1.5", ours, peer,
                                 "ndimage.uniform_filter(mode='mirror') + formula", size, tol=None,
                                 compare=_within_one, goal=0.1, threads=True, one_thread=True, smoke=side == 2048))
    return rows + _histogram_rows()


def _bin_counts(h):
    """The record's counts (the test extension reads std::vector<int>)."""
    import sys
    if TEST_EXT not in sys.path:
        sys.path.insert(0, TEST_EXT)
    import _zntest
    return np.array(_zntest.int_vector_values(h.bin_count), np.int64)


def _equalized(a):
    """Our equalization mapping of an 8-bit image, in NumPy."""
    h = np.bincount(a.ravel(), minlength=256).astype(np.int64)
    cdf, n, first = np.cumsum(h), h.sum(), h[np.nonzero(h)[0][0]]
    u = np.clip((cdf - first).astype(np.float64) * 255 / (n - first), 0, 255)
    return np.rint(u).astype(np.uint8)[a]


def _histogram_rows():
    rows = []
    for side in SIDES:
        a = RNG.integers(0, 256, (side, side)).astype(np.uint8)
        src = over(a)
        seq = pyzenv.ZnMatVec()
        seq.push_back(src)
        record = pyzenv.Histogram()
        size = "%dx%d uint8" % (side, side)

        def ours(seq=seq, record=record):
            z.histogram(seq, record, 256, 0, 256)
            return _bin_counts(record)
        rows.append(Case("histograms", "histogram 256 bins", ours,
                         lambda a=a: np.bincount(a.ravel(), minlength=256).astype(np.int64), "numpy.bincount", size,
                         tol=0, goal=0.1, threads=True, one_thread=True, smoke=side == 2048))
        # Low contrast, so that the mapping moves every value.
        low = (a // 4 + 60).astype(np.uint8)
        expected = _equalized(low)
        out = np.empty_like(low)
        m = over(out)

        def ours(src=over(low), m=m, out=out):
            z.histogram_equalization(src, m)
            return out

        def peer(low=low):
            import skimage.exposure
            return skimage.exposure.equalize_hist(low)
        rows.append(Case("histograms", "histogram_equalization", ours, peer, "skimage.exposure.equalize_hist", size,
                         compare=lambda o, p, e=expected: None if np.array_equal(o, e) else "differs from the mapping",
                         threads=True, one_thread=True, smoke=side == 2048,
                         note="timing only: ours checked against a NumPy reading of our mapping"))
    return rows
