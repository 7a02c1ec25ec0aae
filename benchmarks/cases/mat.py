"""Mat core: copies (clone), conversions with scale and shift, saturating
conversion back to 8 bits, masked copies and fills on a 4096 x 4096 8UC1 and
a 2048 x 2048 8UC3 image (also a region of it), against NumPy doing the same
(`copy`, `(a * alpha + beta).astype`, `clip(rint(...))`, `copyto(where=)`);
and the polygon rasteriser against Shapely 2's `intersects_xy` at the pixel
centres (1,000 vertices with a hole, 4096 x 4096), once the polygon classes
have their Python face. Copies should stay within 2x of NumPy, conversions
at least 2x faster than NumPy, the rasteriser at least 20x faster than
Shapely."""
import math

import numpy as np

from case import Case


class _View:
    """The elements of a Mat as a NumPy array that keeps the Mat alive."""

    def __init__(self, m, dtype, shape):
        self.m = m
        self.__array_interface__ = {"data": (int(m.data), False), "typestr": np.dtype(dtype).str,
                                    "shape": tuple(shape), "version": 3}


def _array(m, dtype, shape):
    return np.asarray(_View(m, dtype, shape))


def _images():
    rng = np.random.default_rng(7)
    gray = rng.integers(0, 256, (4096, 4096), dtype=np.uint8)
    color = rng.integers(0, 256, (2048, 2048, 3), dtype=np.uint8)
    return [("4096x4096 8UC1", gray), ("2048x2048 8UC3", color)]


def cases():
    import _pyzenv as z
    import pyzenv

    rows = []
    for size, a in _images():
        m = pyzenv.from_numpy(a)
        cn = 1 if a.ndim == 2 else a.shape[2]
        shape = a.shape
        region = z.Mat_roi(m, 16, 16, a.shape[1] - 32, a.shape[0] - 32)
        ra = a[16:-16, 16:-16]
        mask_np = (np.add.outer(np.arange(a.shape[0]), np.arange(a.shape[1])) % 3 == 0).astype(np.uint8)
        mask = pyzenv.from_numpy(mask_np)
        where = mask_np.astype(bool) if cn == 1 else mask_np.astype(bool)[..., None]
        f = (a.astype(np.float32) * 1.37 - 40.25)
        fm = pyzenv.Mat(a.shape[0], a.shape[1], z.ZN_32F | ((cn - 1) << 3))
        _array(fm, np.float32, shape)[...] = f

        def clone(m=m, shape=shape):
            return _array(z.Mat_clone(m), np.uint8, shape)

        def clone_roi(region=region, shape=ra.shape):
            return _array(z.Mat_clone(region), np.uint8, shape)

        def to_float(m=m, shape=shape):
            out = pyzenv.Mat()
            z.Mat_convert_to(m, pyzenv._OutputArray(out), z.ZN_32F, 1.5, 2.0)
            return _array(out, np.float32, shape)

        def to_bytes(fm=fm, shape=shape):
            out = pyzenv.Mat()
            z.Mat_convert_to(fm, pyzenv._OutputArray(out), z.ZN_8U)
            return _array(out, np.uint8, shape)

        def masked_copy(m=m, mask=mask, shape=shape):
            out = pyzenv.Mat()
            z.Mat_copy_to(m, pyzenv._OutputArray(out), mask)
            return _array(out, np.uint8, shape)

        def np_masked_copy(a=a, where=where):
            out = np.zeros_like(a)
            np.copyto(out, a, where=where)
            return out

        target = a.copy()
        tm = pyzenv.from_numpy(target)
        target_np = a.copy()

        def masked_fill(tm=tm, mask=mask, target=target):
            z.Mat_set_to(tm, 7.0, mask)
            return target

        def np_masked_fill(t=target_np, where=where):
            np.copyto(t, 7, where=where)
            return t

        rows += [
            Case("mat", "clone", clone, lambda a=a: a.copy(), "numpy copy", size, goal=2.0, threads=True),
            Case("mat", "clone of a region", clone_roi, lambda ra=ra: ra.copy(), "numpy copy", size, goal=2.0,
                 threads=True),
            Case("mat", "8U -> 32F, alpha 1.5, beta 2", to_float,
                 lambda a=a: (a * 1.5 + 2.0).astype(np.float32), "numpy (a*alpha+beta).astype", size, goal=0.5,
                 threads=True),
            Case("mat", "32F -> 8U saturating", to_bytes,
                 lambda f=f: np.clip(np.rint(f), 0, 255).astype(np.uint8), "numpy clip(rint())", size, goal=0.5,
                 threads=True),
            Case("mat", "masked copy", masked_copy, np_masked_copy, "numpy copyto(where=)", size, goal=2.0,
                 threads=True),
            Case("mat", "masked fill", masked_fill, np_masked_fill, "numpy copyto(where=)", size, goal=2.0),
        ]

    raster = _raster_case(z, pyzenv)
    if raster is not None:
        rows.append(raster)
    return rows


def _ring(n, r, cx, cy, phase=0.0):
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n + phase
        rr = r * (1 + 0.15 * math.sin(7 * t))
        pts.append((round(cx + rr * math.cos(t)), round(cy + rr * math.sin(t))))
    return pts


def _raster_case(z, pyzenv):
    """The rasteriser row (None where polygon sets cannot be built from Python)."""
    outer, hole = _ring(700, 1900, 2048, 2048), _ring(300, 700, 2100, 1990, 0.3)
    try:
        P, Ring = pyzenv.Point2i, pyzenv.Ring2i
        poly = pyzenv.Polygon2i()
        poly.outer = Ring([P(x, y) for x, y in outer])
        poly.inners = pyzenv.Ring2iVec([Ring([P(x, y) for x, y in hole])])
        region = pyzenv.MultiPolygon2i()
        region.push_back(poly)
    except (AttributeError, TypeError, ValueError, NotImplementedError):
        return None
    value = pyzenv._InputArray(255.0)
    state = {}

    def ours():
        m = pyzenv.Mat(4096, 4096, z.ZN_8UC1, pyzenv.ZnScalar(0))
        z.Mat_set_to(m, value, region)
        return _array(m, np.uint8, (4096, 4096)) != 0

    def peer():
        import shapely
        from shapely.geometry import Polygon
        if not state:
            state["shape"] = Polygon(outer, [hole])
            shapely.prepare(state["shape"])
            ys, xs = np.mgrid[0:4096, 0:4096]
            state["xy"] = (xs.ravel().astype(float), ys.ravel().astype(float))
        return shapely.intersects_xy(state["shape"], *state["xy"]).reshape(4096, 4096)

    return Case("mat", "rasterise 1000 vertices with a hole", ours, peer, "shapely intersects_xy", "4096x4096",
                goal=0.05, threads=True)
