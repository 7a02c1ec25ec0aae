"""Image filters against SciPy's ndimage and scikit-image, one thread on both
sides, at 2048 x 2048 and 4096 x 4096 in uint8 and float32: 3 x 3 and 15 x 15
erosion, the Gaussian of sigma 2 (13 x 13, reflect-101), 3 x 3 and 5 x 5
medians (goal: ten times faster than each peer), the box filter and Sobel
(ratios reported), and 8-bit thresholds, fixed and Otsu, against the copy
floor (within 2x of it; Otsu reads the image twice, so its floor counts 1.5
copies). Sources and destinations are NumPy arrays seen by Mats; uint8
Gaussians are checked within one step of the peer's float64 result."""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.core.expr_helpers import over

SIDES = (2048, 4096)
RNG = np.random.default_rng(7)
TEN_TIMES = 0.1


def _ndi():
    import scipy.ndimage
    return scipy.ndimage


def _ski():
    import skimage.filters
    import skimage.morphology
    return skimage


def _within_one(a, b):
    d = np.abs(np.asarray(a, np.float64) - np.asarray(b, np.float64)).max()
    return None if d <= 1.0 else "largest difference %g" % d


def _close(rel):
    def cmp(a, b):
        a, b = np.asarray(a, np.float64), np.asarray(b, np.float64)
        d = np.abs(a - b).max() / max(1.0, np.abs(b).max())
        return None if d <= rel else "relative difference %.3g" % d
    return cmp


class Buffers:
    def __init__(self, dtype, side):
        self.a = (RNG.integers(0, 256, (side, side)).astype(np.uint8) if dtype == np.uint8
                  else RNG.standard_normal((side, side)).astype(np.float32) * 50)
        self.src = over(self.a)
        self.copy = np.empty_like(self.a)

    def out(self, dtype=None):
        o = np.empty(self.a.shape, dtype or self.a.dtype)
        return o, over(o)

    def floor(self):
        np.copyto(self.copy, self.a)
        return self.copy


def _call(fn, arr):
    def run():
        fn()
        return arr
    return run


def cases():
    rows = []
    for side in SIDES:
        for dt in (np.uint8, np.float32):
            b = Buffers(dt, side)
            a, src = b.a, b.src
            size = "%dx%d %s" % (side, side, np.dtype(dt).name)
            common = dict(threads=True, one_thread=True, smoke=side == 2048 and dt == np.uint8)

            for k in (3, 15):
                o, m = b.out()
                ker = pyzenv.Mat(k, k, z.ZN_8UC1, pyzenv.ZnScalar(1))
                for border, peer, name in [
                        (z.kBorderReplicate,
                         lambda a=a, k=k: _ndi().grey_erosion(a, size=(k, k), mode="nearest"),
                         "ndimage.grey_erosion(mode='nearest')"),
                        (z.kBorderReflect,
                         lambda a=a, k=k: _ski().morphology.erosion(a, np.ones((k, k), bool)),
                         "skimage.morphology.erosion")]:
                    ours = _call(lambda src=src, m=m, ker=ker, border=border: z.erode(
                        src, m, ker, pyzenv.ZnPoint(-1, -1), 1, border), o)
                    rows.append(Case("filters", "erode %dx%d" % (k, k), ours, peer, name, size, tol=0,
                                     goal=TEN_TIMES, **common))

            o, m = b.out()
            ours = _call(lambda src=src, m=m: z.gaussian_blur(src, m, pyzenv.ZnSize(13, 13), 2.0, 2.0,
                                                              z.kBorderReflect101), o)
            gcmp = _within_one if dt == np.uint8 else _close(1e-5)
            rows += [
                Case("filters", "gaussian_blur sigma 2, 13x13", ours,
                     lambda a=a: _ndi().gaussian_filter(a, 2.0, truncate=3.0, mode="mirror", output=np.float64),
                     "ndimage.gaussian_filter(truncate=3, mode='mirror')", size, tol=None, compare=gcmp,
                     goal=TEN_TIMES, **common),
                Case("filters", "gaussian_blur sigma 2, 13x13", ours,
                     lambda a=a: _ski().filters.gaussian(a, sigma=2.0, truncate=3.0, mode="mirror",
                                                         preserve_range=True),
                     "skimage.filters.gaussian", size, tol=None, compare=gcmp, goal=TEN_TIMES, **common),
            ]
            for k in (3, 5):
                o, m = b.out()
                ours = _call(lambda src=src, m=m, k=k: z.median_blur(src, m, k), o)
                rows += [
                    Case("filters", "median_blur %dx%d" % (k, k), ours,
                         lambda a=a, k=k: _ndi().median_filter(a, size=k, mode="nearest"),
                         "ndimage.median_filter(mode='nearest')", size, tol=0, goal=TEN_TIMES, **common),
                    Case("filters", "median_blur %dx%d" % (k, k), ours,
                         lambda a=a, k=k: _ski().filters.median(a, np.ones((k, k), bool), mode="nearest"),
                         "skimage.filters.median", size, tol=0, goal=TEN_TIMES, **common),
                ]
            o, m = b.out(np.float32)
            ours = _call(lambda src=src, m=m: z.box_filter(src, m, z.ZN_32F, pyzenv.ZnSize(5, 5),
                                                           pyzenv.ZnPoint(-1, -1), True, z.kBorderReflect), o)
            rows.append(Case("filters", "box_filter 5x5 (to float32)", ours,
                             lambda a=a: _ndi().uniform_filter(a.astype(np.float32), 5, mode="reflect"),
                             "ndimage.uniform_filter", size, tol=None, compare=_close(1e-5), **common))
            sdt = np.int16 if dt == np.uint8 else np.float32
            o, m = b.out(sdt)
            ours = _call(lambda src=src, m=m, sdt=sdt: z.sobel(src, m, -1 if sdt == np.float32 else z.ZN_16S, 1, 0,
                                                                3, 1.0, 0.0, z.kBorderReflect), o)
            rows.append(Case("filters", "sobel dx 3x3", ours,
                             lambda a=a, sdt=sdt: _ndi().sobel(a, axis=1, mode="reflect", output=sdt),
                             "ndimage.sobel", size, tol=None if sdt == np.float32 else 0,
                             compare=_close(1e-5) if sdt == np.float32 else None, **common))
            if dt == np.uint8:
                o, m = b.out()
                ours = _call(lambda src=src, m=m: z.threshold(src, m, 127, 255, z.kThresholdBinary), o)
                rows.append(Case("filters", "threshold binary", ours,
                                 lambda a=a: np.where(a > 127, np.uint8(255), np.uint8(0)), "numpy.where", size,
                                 tol=0, floor=b.floor, floor_goal=2.0, **common))
                o2, m2 = b.out()
                ours = _call(lambda src=src, m=m2: z.threshold(src, m, 0, 255, z.kThresholdBinary | z.kThresholdOtsu),
                             o2)

                def otsu_peer(a=a):
                    import skimage.filters
                    return (a > skimage.filters.threshold_otsu(a)).astype(np.uint8) * np.uint8(255)
                rows.append(Case("filters", "threshold Otsu", ours, otsu_peer, "a > skimage threshold_otsu", size,
                                 tol=0, floor=b.floor, floor_goal=3.0,
                                 note="floor goal 2 x 1.5 copies (histogram pass, then the threshold pass)",
                                 **common))
    return rows
