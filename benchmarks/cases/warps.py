"""Geometric transforms of 2048 x 2048 and 4096 x 4096 images, uint8 and
float32, one thread on both sides: resize (bilinear x0.5 and x1.5, area x0.5)
against scikit-image and scipy.ndimage, warp_affine (bilinear, constant
border, 10 degrees and x1.1) against ndimage.affine_transform and
skimage.transform.warp; remap and rotate reported alone. Outputs are checked
first: uint8 within 1 LSB, float32 within 1e-5 of the value range, and ours
on one thread byte-equal to ours on all threads. Colour rows: 8U cvt_color
BGR to gray and BGR to RGB against the NumPy formula, held to twice the
memory floor (a copy of the source). Resize rows against Pillow, one thread
on both sides: kInterNearest against NEAREST (the same pixels) and
kInterArea keeping the height against BOX (whose pixels differ: see the
rows' note)."""
import math

import numpy as np

import _pyzenv
import pyzenv

from case import Case

SIDES = (2048, 4096)
DEPTH = {np.dtype(np.uint8): 0, np.dtype(np.float32): 5, np.dtype(np.float64): 6}


def _mat_over(a):
    a = np.ascontiguousarray(a)
    holder = pyzenv.from_numpy(a.view(np.uint8).reshape(a.shape[0], -1))
    return pyzenv.Mat(a.shape[0], a.shape[1], DEPTH[a.dtype], holder.data), (a, holder)


class _View:
    """A NumPy view of a single-channel Mat's elements; it keeps the Mat."""

    def __init__(self, m, dtype):
        self.m = m
        self.__array_interface__ = {"shape": (m.rows, m.cols), "typestr": np.dtype(dtype).str,
                                    "data": (int(m.data), False), "version": 3,
                                    "strides": (int(m.step1()) * np.dtype(dtype).itemsize, np.dtype(dtype).itemsize)}


def _threads(n, fn):
    before = _pyzenv.get_thread_num()
    _pyzenv.set_thread_num(n)
    try:
        return fn()
    finally:
        _pyzenv.set_thread_num(before)


def _ours(call, dtype):
    """Our call on one thread, returning the result's elements."""
    def run():
        dst = pyzenv.Mat()
        assert call(dst)
        return np.asarray(_View(dst, dtype))
    one = lambda: _threads(1, run)
    one.all_threads = run
    return one


def _compare(ours, dtype, mask=None, lim=None):
    """Peer within 1 LSB (uint8) or 1e-5 of the range (float32; lim when
    given), over mask when given; and ours on all threads byte-equal to ours
    on one."""
    def cmp(a, b):
        b = np.asarray(b, np.float64)
        if a.shape != b.shape:
            return "shapes %s and %s" % (a.shape, b.shape)
        d = np.abs(a.astype(np.float64) - (np.rint(b) if dtype == np.uint8 else b))
        if mask is not None:
            d = d[mask]
        bound = lim if lim is not None else 1.0 if dtype == np.uint8 else 1e-5 * 255
        if d.max(initial=0) > bound:
            return "largest difference %.3g" % d.max()
        if not np.array_equal(a, ours.all_threads()):
            return "ours on 1 thread != ours on all threads"
        return None
    return cmp


def _ndimage(name, *args, **kwargs):
    def run():
        import scipy.ndimage
        return getattr(scipy.ndimage, name)(*args, **kwargs)
    return run


def _skimage(path, *args, **kwargs):
    def run():
        import importlib
        mod, fn = path.rsplit(".", 1)
        return getattr(importlib.import_module(mod), fn)(*args, **kwargs)
    return run


def cases():
    rows = []
    g = np.random.default_rng(0)
    for side in SIDES:
        smoke = side == SIDES[0]
        for dtype in (np.uint8, np.float32):
            # A smooth picture with texture: the peers' and our rounding agree.
            y, x = np.mgrid[0:side, 0:side].astype(np.float32)
            base = 127.5 + 60 * np.sin(x / 37.0) * np.cos(y / 23.0) + g.normal(0, 20, (side, side))
            a = np.clip(base, 0, 255).astype(dtype)
            src, keep = _mat_over(a)
            size = "%dx%d %s" % (side, side, "8UC1" if dtype == np.uint8 else "32FC1")
            for f in (0.5, 1.5):
                n = int(round(side * f))
                ours = _ours(lambda d, src=src, f=f: _pyzenv.resize(src, d, pyzenv.ZnSize(0, 0), f, f, 1), dtype)
                ours.keep = keep
                rows += [
                    Case("warps", "resize bilinear x%g" % f, ours,
                         _skimage("skimage.transform.resize", a, (n, n), order=1, anti_aliasing=False,
                                  preserve_range=True, mode="edge"),
                         "skimage.transform.resize", size, tol=None, compare=_compare(ours, dtype), goal=0.1,
                         smoke=smoke),
                    Case("warps", "resize bilinear x%g" % f, ours,
                         _ndimage("zoom", a, f, order=1, grid_mode=True, mode="nearest"),
                         "ndimage.zoom", size, tol=None, compare=_compare(ours, dtype), goal=0.1, smoke=smoke),
                ]
            ours = _ours(lambda d, src=src: _pyzenv.resize(src, d, pyzenv.ZnSize(0, 0), 0.5, 0.5, 3), dtype)
            ours.keep = keep
            rows.append(Case("warps", "resize area x0.5", ours,
                             _skimage("skimage.transform.downscale_local_mean", a, (2, 2)),
                             "skimage downscale_local_mean", size, tol=None, compare=_compare(ours, dtype),
                             goal=0.1, smoke=smoke))
            # 10 degrees and x1.1 about the centre; M maps source to destination.
            c = (side - 1) / 2.0
            th = math.radians(10)
            fwd = np.array([[1.1 * math.cos(th), -1.1 * math.sin(th), 0], [1.1 * math.sin(th), 1.1 * math.cos(th), 0],
                            [0, 0, 1]])
            fwd[:2, 2] = [c, c] - fwd[:2, :2] @ [c, c]
            inv = np.linalg.inv(fwd)
            m, mk = _mat_over(fwd[:2])
            ours = _ours(lambda d, src=src, m=m, side=side: _pyzenv.warp_affine(src, d, m, pyzenv.ZnSize(side, side), 1, 0),
                         dtype)
            ours.keep = (keep, mk)
            # ndimage works in (row, column): swap the axes of the inverse.
            swap = np.array([[0, 1, 0], [1, 0, 0], [0, 0, 1]])
            inv_rc = swap @ inv @ swap
            # Pixels whose four taps lie inside the source: skimage's constant
            # border differs from a border per tap at the edge.
            yy, xx = np.mgrid[0:side, 0:side].astype(np.float64)
            sx = inv[0, 0] * xx + inv[0, 1] * yy + inv[0, 2]
            sy = inv[1, 0] * xx + inv[1, 1] * yy + inv[1, 2]
            inside = (sx >= 0) & (sx <= side - 1) & (sy >= 0) & (sy <= side - 1)
            rows += [
                Case("warps", "warp_affine bilinear 10deg x1.1", ours,
                     _ndimage("affine_transform", a, inv_rc, order=1, mode="grid-constant",
                              output=np.float64),
                     "ndimage.affine_transform", size, tol=None, compare=_compare(ours, dtype), goal=0.1,
                     smoke=smoke),
                Case("warps", "warp_affine bilinear 10deg x1.1", ours,
                     _skimage("skimage.transform.warp", a, inv, order=1, mode="constant", preserve_range=True),
                     "skimage.transform.warp", size, tol=None,
                     compare=_compare(ours, dtype, inside, None if dtype == np.uint8 else 0.1), goal=0.1,
                     smoke=smoke, note="" if dtype == np.uint8 else
                     "skimage maps float32 images through float32 positions: within 0.1 of 255"),
            ]
            # Reported alone: remap through the same positions, rotate by 10 degrees.
            mx, my = sx.astype(np.float32), sy.astype(np.float32)
            m1, k1 = _mat_over(mx)
            m2, k2 = _mat_over(my)
            ours = _ours(lambda d, src=src, m1=m1, m2=m2: _pyzenv.remap(src, d, m1, m2, 1, 0), dtype)
            ours.keep = (keep, k1, k2)
            rows.append(Case("warps", "remap bilinear (two 32FC1 maps)", ours, None, "", size, smoke=smoke))
            ours = _ours(lambda d, src=src: _pyzenv.rotate(src, d, pyzenv.Radian(th), 1), dtype)
            ours.keep = keep
            rows.append(Case("warps", "rotate bilinear 10deg", ours, None, "", size, smoke=smoke))
    return rows + colour_cases() + pillow_cases()


def _gray_numpy(a):
    b, g, r = (a[..., k].astype(np.int32) for k in range(3))
    return ((b * 1868 + g * 9617 + r * 4899 + 8192) >> 14).astype(np.uint8)


class _View3:
    """A NumPy view of an 8-bit Mat with channels."""

    def __init__(self, m, cn):
        self.m = m
        shape = (m.rows, m.cols, cn) if cn > 1 else (m.rows, m.cols)
        self.__array_interface__ = {"shape": shape, "typestr": "|u1", "data": (int(m.data), False), "version": 3}


def colour_cases():
    """8U cvt_color BGR to gray and BGR to RGB, 4096 x 4096, one thread,
    against the NumPy formula; the floor is a copy of the source's bytes."""
    rows = []
    g = np.random.default_rng(1)
    side = 4096
    a = g.integers(0, 256, (side, side, 3), dtype=np.uint8)
    holder = pyzenv.from_numpy(a.reshape(side, -1))
    src = pyzenv.Mat(side, side, 16, holder.data)
    for name, code, cn, peer in (("cvt_color BGR2Gray", _pyzenv.kColorBGR2Gray, 1, lambda: _gray_numpy(a)),
                                 ("cvt_color BGR2RGB", _pyzenv.kColorBGR2RGB, 3, lambda: a[..., ::-1].copy())):
        # One destination for every call, as a loop over frames would keep.
        def run(code=code, cn=cn, dst=pyzenv.Mat()):
            _pyzenv.cvt_color(src, dst, code)
            return np.asarray(_View3(dst, cn))
        ours = lambda run=run: _threads(1, run)
        ours.keep = (a, holder)

        def cmp(x, y, run=run):
            x = x.copy()                   # the next call writes the same destination
            if not np.array_equal(x, y):
                return "largest difference %d" % np.abs(x.astype(int) - y).max()
            return None if np.array_equal(x, run()) else "ours on 1 thread != ours on all threads"
        rows.append(Case("warps", name, ours, peer, "numpy formula", "%dx%d 8UC3" % (side, side), tol=None,
                         compare=cmp, floor=lambda: a.copy(), floor_goal=2.0, smoke=False))
    return rows


# ---- resizes against Pillow -------------------------------------------------

PIL_MODES = {(np.dtype(np.uint8), 1): "L", (np.dtype(np.uint8), 3): "RGB", (np.dtype(np.uint8), 4): "RGBA",
             (np.dtype(np.float32), 1): "F"}
PIL_TYPES = {"L": 0, "RGB": 16, "RGBA": 24, "F": 5}
NEAREST_SIZES = ((640, 360), (960, 540), (1280, 720), (1280, 1080), (3840, 2160))
AREA_WIDTHS = (1280, 1919)
PIL_NEAREST, PIL_BOX = 0, 4  # Pillow's Image.Resampling.NEAREST and .BOX


class _Pixels:
    """A NumPy view of a Mat's pixels (any depth, with channels)."""

    def __init__(self, m, dtype, cn):
        self.m = m
        it = np.dtype(dtype).itemsize
        shape = (m.rows, m.cols) + ((cn,) if cn > 1 else ())
        strides = (int(m.step1()) * it, cn * it) + ((it,) if cn > 1 else ())
        self.__array_interface__ = {"shape": shape, "typestr": np.dtype(dtype).str, "data": (int(m.data), False),
                                    "strides": strides, "version": 3}


def _pil_image(a, mode):
    """The Pillow image of `a`, made once, at the peer's first call (outside
    the timed calls)."""
    made = []

    def get():
        if not made:
            from PIL import Image
            made.append(Image.fromarray(a, mode))
        return made[0]
    return get


def _area_model(a, dw):
    """kInterArea along the rows in double: each destination pixel the mean
    of the source footprint [i s, (i + 1) s) (s = width / dw), each source
    pixel weighed by the part of it the footprint covers."""
    sw = a.shape[1]
    s = sw / dw
    k = int(np.ceil(s)) + (0 if s == int(s) else 1)
    lo = np.arange(dw) * s
    j0 = np.floor(lo).astype(int)
    out = np.zeros((a.shape[0], dw) + a.shape[2:])
    for t in range(k):
        j = j0 + t
        w = np.clip(np.minimum(lo + s, j + 1) - np.maximum(lo, j), 0, None) / s
        w = w.reshape((1, dw) + (1,) * (a.ndim - 2))
        out += w * a[:, np.minimum(j, sw - 1)].astype(np.float64)
    return out


def pillow_cases():
    """1920 x 1080 images resized on one thread by us and by Pillow."""
    rows = []
    g = np.random.default_rng(3)
    for (dtype, cn), mode in PIL_MODES.items():
        shape = (1080, 1920) + ((cn,) if cn > 1 else ())
        a = g.integers(0, 256, shape).astype(dtype) if dtype == np.uint8 else \
            (g.standard_normal(shape) * 50).astype(dtype)
        holder = pyzenv.from_numpy(a.view(np.uint8).reshape(1080, -1))
        src = pyzenv.Mat(1080, 1920, PIL_TYPES[mode], holder.data)
        image = _pil_image(a, mode)
        size = "1920x1080 %s" % {"L": "8UC1", "RGB": "8UC3", "RGBA": "8UC4", "F": "32FC1"}[mode]

        def ours_for(w, h, method, src=src, dtype=dtype, cn=cn):
            # One destination for every call, as a loop over frames would keep.
            def run(dst=pyzenv.Mat()):
                assert _pyzenv.resize(src, dst, pyzenv.ZnSize(w, h), 0, 0, method)
                return np.asarray(_Pixels(dst, dtype, cn))
            run.keep = (a, holder)
            return run

        def same(x, y):
            y = np.asarray(y)
            return None if x.shape == y.shape and np.array_equal(x, y) else "pixels differ from Pillow's"

        for w, h in NEAREST_SIZES:
            rows.append(Case("warps", "resize nearest to %dx%d" % (w, h), ours_for(w, h, _pyzenv.kInterNearest),
                             lambda image=image, w=w, h=h: image().resize((w, h), PIL_NEAREST), "Pillow resize NEAREST",
                             size, tol=None, compare=same, goal=1.0, threads=True, one_thread=True, smoke=w == 640))
        if mode == "RGBA":
            continue  # Pillow's BOX weighs RGBA premultiplied by alpha
        for w in AREA_WIDTHS:
            def footprint(x, y, w=w, a=a, dtype=dtype):
                want = _area_model(a, w)
                d = np.abs(x.astype(np.float64) - (np.rint(want) if dtype == np.uint8 else want))
                bound = 1.0 if dtype == np.uint8 else 1e-5 * np.abs(want).max()
                return None if d.max(initial=0) <= bound else "largest difference from the footprint mean %.3g" % d.max()
            rows.append(Case("warps", "resize area to %dx1080" % w, ours_for(w, 1080, _pyzenv.kInterArea),
                             lambda image=image, w=w: image().resize((w, 1080), PIL_BOX), "Pillow resize BOX", size,
                             tol=None, compare=footprint, goal=1.0, threads=True, one_thread=True, smoke=w == 1280,
                             note="Pillow's BOX weighs each source pixel whose centre lies in the footprint "
                                  "by one, ours by the part of it the footprint covers: ours checked against "
                                  "the footprint mean in NumPy"))
    return rows
