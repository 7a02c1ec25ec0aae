"""Photometric stereo, one thread on both sides: 8 float32 images of 1024 x
1024 (spherical caps on a flat background under 8 lights). The per-pixel
solve (albedo, normals, gradients) against NumPy's `pinv(L) @ I` with the
same formulas (goal three times faster), and the height (the gradients, then
their Fourier-domain integration) against the same on NumPy's FFT (goal
as fast). Outputs are compared before timing; hard inputs in the gate: a
1 x 1 series, an odd 97 x 61 series with dark pixels and normals facing away,
16-bit images of large values, three lights."""
import math

import numpy as np

import _pyzenv as z
import pyzenv

from case import Case

SIDE = 1024
PRECISION = 1e-3


def _lights(n, slant=math.pi / 4):
    s = np.full(n, slant, np.float32)
    t = np.array([2 * math.pi * i / n for i in range(n)], np.float32)
    return s, t


def _unit(s, t):
    s, t = s.astype(np.float64), t.astype(np.float64)
    return np.stack([np.sin(s) * np.cos(t), np.sin(s) * np.sin(t), np.cos(s)], axis=1)


def _scene(rows, cols, n, dtype=np.float32, scale=1.0, caps=((0.5, 0.5, 0.3),), rng=None):
    """n images of caps (centre as fractions of the side, radius as a fraction
    of the smaller side) on a flat background, optionally with noise."""
    yy, xx = np.mgrid[0:rows, 0:cols].astype(np.float64)
    normal = np.zeros((rows, cols, 3))
    normal[..., 2] = 1
    albedo = np.full((rows, cols), 0.5)
    for fx, fy, fr in caps:
        R = fr * min(rows, cols) / math.sin(math.radians(40))
        dx, dy = xx - fx * cols, yy - fy * rows
        d2 = dx * dx + dy * dy
        inside = d2 <= (R * math.sin(math.radians(40))) ** 2
        s = np.sqrt(np.maximum(R * R - d2, 0))
        normal = np.where(inside[..., None], np.stack([dx / R, dy / R, s / R], axis=-1), normal)
        albedo = np.where(inside, 0.8, albedo)
    sl, ti = _lights(n)
    L = _unit(sl, ti)
    images = []
    for l in L:
        v = albedo * np.maximum(normal @ l, 0) * scale
        if rng is not None:
            v = v + rng.normal(0, 0.01 * scale, v.shape)
        images.append(np.clip(np.rint(v), 0, 65535).astype(dtype) if np.dtype(dtype).kind == "u" else v.astype(dtype))
    return images, sl, ti


class _View:
    """A NumPy view of a float32 Mat's elements; it keeps the Mat."""

    def __init__(self, m, cn):
        self.m = m
        self.__array_interface__ = {"shape": (m.rows, m.cols, cn) if cn > 1 else (m.rows, m.cols),
                                    "typestr": "<f4", "data": (int(m.data), False), "version": 3}


def _mat_over(a, keep):
    holder = pyzenv.from_numpy(a.view(np.uint8).reshape(a.shape[0], -1))
    keep.append((a, holder))
    depth = {np.dtype(np.uint8): 0, np.dtype(np.uint16): 2, np.dtype(np.float32): 5, np.dtype(np.float64): 6}
    return pyzenv.Mat(a.shape[0], a.shape[1], depth[a.dtype], holder.data)


class Problem:
    def __init__(self, images, sl, ti):
        self.keep = []
        self.images = [np.ascontiguousarray(a) for a in images]
        self.stack = np.stack(self.images).reshape(len(images), -1)
        self.vec = pyzenv.ZnMatVec()
        for a in self.images:
            self.vec.append(_mat_over(a, self.keep))
        self.slants, self.tilts = pyzenv.RadianVec(), pyzenv.RadianVec()
        for a, b in zip(sl, ti):
            self.slants.append(pyzenv.Radian(float(a)))
            self.tilts.append(pyzenv.Radian(float(b)))
        self.M = np.linalg.pinv(_unit(sl, ti)).astype(np.float32)
        self.shape = self.images[0].shape
        self.solver = z.new_PhotometricStero()

    def kinds(self, *k):
        v = pyzenv.ZnPhotometricResultTypeVec()
        for x in k:
            v.append(x)
        return v

    # NumPy: ρn = pinv(L) @ I, then the same per-pixel formulas as ours.
    def peer_solve(self, want_normal=True):
        g = self.M @ (self.stack if self.stack.dtype == np.float32 else self.stack.astype(np.float32))
        a = np.sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2])
        lit = a >= np.float32(PRECISION)
        inv = np.where(lit, np.float32(1) / np.where(lit, a, 1), np.float32(0))
        nx, ny = g[0] * inv, g[1] * inv
        nz = np.where(lit, g[2] * inv, np.float32(1))
        facing = lit & (nz > 0)
        iz = np.where(facing, np.float32(1) / np.where(facing, nz, 1), np.float32(0))
        grad = np.stack([np.where(facing, -nx * iz, 0), np.where(facing, -ny * iz, 0)], axis=-1)
        h, w = self.shape
        if not want_normal:
            return grad.reshape(h, w, 2)
        return a.reshape(h, w), np.stack([nx, ny, nz], axis=-1).reshape(h, w, 3), grad.reshape(h, w, 2)

    def ours_solve(self):
        s = self.solver
        assert z.PhotometricStero_photometric_stereo(s, self.vec, self.kinds(1, 2, 3), self.slants, self.tilts)
        return (z.PhotometricStero_get_albedo(s), z.PhotometricStero_get_normal(s),
                z.PhotometricStero_get_gradient(s))

    def peer_height(self):
        grad = self.peer_solve(want_normal=False).astype(np.float64)
        h, w = self.shape
        wx = 2 * np.pi * np.fft.fftfreq(w)
        wy = 2 * np.pi * np.fft.fftfreq(h)
        if w % 2 == 0:
            wx[w // 2] = 0
        if h % 2 == 0:
            wy[h // 2] = 0
        WX, WY = np.meshgrid(wx, wy)
        d = WX * WX + WY * WY
        f = np.divide(1.0, d, out=np.zeros_like(d), where=d > 0)
        U = np.fft.fft2(grad[..., 0] + 1j * grad[..., 1])
        return np.fft.ifft2(U * (-WY - 1j * WX) * f).real

    def ours_height(self):
        s = self.solver
        assert z.PhotometricStero_photometric_stereo(s, self.vec, self.kinds(5), self.slants, self.tilts)
        return z.PhotometricStero_get_height(s)


def _compare_solve(ours, peer):
    for m, p, cn, name in zip(ours, peer, (1, 3, 2), ("albedo", "normal", "gradient")):
        a = np.asarray(_View(m, cn)).astype(np.float64)
        b = np.asarray(p, np.float64)
        if a.shape != b.shape:
            return "%s: shapes %s vs %s" % (name, a.shape, b.shape)
        d = np.abs(a - b)
        tol = 2e-5 * np.maximum(1.0, np.abs(b))
        if name == "gradient":
            tol = 1e-4 * np.maximum(1.0, np.abs(b)) ** 2
        if (d > tol).any():
            return "%s: difference %.3g" % (name, d.max())
    return None


def _compare_height(ours, peer):
    a = np.asarray(_View(ours, 1)).astype(np.float64)
    b = np.asarray(peer, np.float64)
    if a.shape != b.shape:
        return "shapes %s vs %s" % (a.shape, b.shape)
    d = np.abs(a - b).max()
    return None if d <= 1e-4 * max(1.0, np.abs(b).max()) else "difference %.3g" % d


def _rows(p, tag, size, goals):
    return [Case("photometric", "photometric_stereo albedo, normals, gradients" + tag, p.ours_solve, p.peer_solve,
                 "numpy pinv(L) @ I, same formulas", size, tol=None, compare=_compare_solve,
                 goal=goals[0], one_thread=True, threads=True),
            Case("photometric", "photometric_stereo height (gradients, Fourier integration)" + tag, p.ours_height,
                 p.peer_height, "numpy pinv(L) @ I, numpy.fft", size, tol=None, compare=_compare_height,
                 goal=goals[1], one_thread=True, threads=True)]


def cases():
    rng = np.random.default_rng(51)
    caps = ((0.3, 0.3, 0.15), (0.7, 0.35, 0.12), (0.45, 0.72, 0.2))
    big = Problem(*_scene(SIDE, SIDE, 8, caps=caps, rng=rng))
    rows = _rows(big, "", "8 x %dx%d 32F" % (SIDE, SIDE), (0.33, 1.0))
    # Hard inputs in the gate: one pixel; an odd size whose corners are dark
    # (albedo 0) and whose noise turns some normals away; large 16-bit
    # values; the fewest lights.
    tiny = Problem(*_scene(1, 1, 4))
    odd_images, sl, ti = _scene(97, 61, 6, caps=((0.5, 0.5, 0.45),), rng=np.random.default_rng(7))
    for a in odd_images:
        a[:5, :5] = 0
        a[-3:, -4:] = np.float32(0.3) * np.sign(np.arange(a[-3:, -4:].size).reshape(3, 4) % 2 - 0.5)
    odd = Problem(odd_images, sl, ti)
    wide = Problem(*_scene(40, 64, 5, dtype=np.uint16, scale=60000.0))
    few = Problem(*_scene(33, 32, 3))
    for prob, tag, size in [(tiny, ", 1x1", "4 x 1x1 32F"), (odd, ", 97x61 dark and away", "6 x 97x61 32F"),
                            (wide, ", 16U", "5 x 40x64 16U"), (few, ", 3 lights", "3 x 33x32 32F")]:
        rows += _rows(prob, tag, size, (None, None))
    return rows
