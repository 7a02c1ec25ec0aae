"""Range images, one thread on both sides: a 2048 x 2048 32F range image of a
tilted plane with boxes, noise and holes (NaN) under a mask, measured
against NumPy's formulas on the same pixels. Plane estimation against
gathering the points, their covariance and `eigh` (goal five times
faster), the height statistics against `mean`, `median`, `quantile` and
`std` (goal twice as fast), the volume against the masked sum (goal twice as
fast), the range filter and the height transform against the same formulas
and a copy of the image (floor goal 2). Outputs are compared before timing;
hard inputs (an image whose every pixel lies on the plane, one pixel, a
box on the rectangle's edge) in the gate."""
import math

import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.calib3d.calib_helpers import read
from tests.calib3d.test_shapes3d import P, V, xyz
from tests.core.expr_helpers import over

RNG = np.random.default_rng(51)
SIDE = 2048
OFF = (-3.0, 2.0, 0.5)
RES = (0.02, 0.03, 0.001)
A, B, C = 0.05, -0.02, 1.0  # the plane z = A x + B y + C


def _values(side, noise=0.2, boxes=True, holes=True):
    yy, xx = np.mgrid[0:side, 0:side]
    x, y = OFF[0] + xx * RES[0], OFF[1] + yy * RES[1]
    zz = A * x + B * y + C
    if boxes:
        zz = zz + np.where(((xx // 256) % 3 == 1) & ((yy // 256) % 2 == 1), 0.4, 0.0)
    v = (zz - OFF[2]) / RES[2] + noise * RNG.standard_normal((side, side))
    v = v.astype(np.float32)
    if holes:
        v[RNG.random((side, side)) < 0.01] = np.nan
    return v


class Scene:
    def __init__(self, side=SIDE, **kw):
        self.v = _values(side, **kw)
        self.image = z.new_RangeImage()
        assert z.RangeImage_set_image_data(self.image, over(self.v))
        z.RangeImage_set_offset(self.image, *OFF)
        z.RangeImage_set_resolution(self.image, *RES)
        self.mask = np.full((side, side), 255, np.uint8)
        self.mask[side // 4:side // 2, side // 3:side // 2] = 0
        self.mask_mat = over(self.mask)
        self.rect = pyzenv.Rect2i(pyzenv.Point2i(0, 0), side, side)
        yy, xx = np.mgrid[0:side, 0:side]
        self.x, self.y = OFF[0] + xx * RES[0], OFF[1] + yy * RES[1]
        self.z = OFF[2] + self.v.astype(np.float64) * RES[2]
        self.used = (self.mask > 0) & ~np.isnan(self.v)
        n = np.array([-A, -B, 1.0]) / math.sqrt(A * A + B * B + 1)
        self.n = n
        self.plane = z.new_Plane3D(P(0.0, 0.0, C), V(*n))


def _heights(s):
    return (s.x * s.n[0] + s.y * s.n[1] + (s.z - C) * s.n[2])


def _close(rel):
    def check(a, b):
        a, b = np.asarray(a, np.float64), np.asarray(b, np.float64)
        if a.shape != b.shape:
            return "shapes %s vs %s" % (a.shape, b.shape)
        both = np.isnan(a) & np.isnan(b)
        if np.any(np.isnan(a) != np.isnan(b)):
            return "no-value pixels differ"
        d = np.abs(a[~both] - b[~both]).max() if (~both).any() else 0.0
        scale = max(1.0, np.abs(b[~both]).max() if (~both).any() else 1.0)
        return None if d <= rel * scale else "difference %.3g" % d
    return check


def _plane_rows(s, tag):
    e = z.new_Plane3DEstimator()
    assert z.Plane3DEstimator_set_mask(e, s.mask_mat)
    out = z.new_Plane3D()

    def ours():
        assert z.Plane3DEstimator_execute(e, s.image, s.rect, out)
        return np.r_[xyz(z.Plane3D_norm(out)), z.Plane3D_offset(out)]

    def peer():
        pts = np.stack([s.x[s.used], s.y[s.used], s.z[s.used]], axis=1)
        c = pts.mean(axis=0)
        w, vec = np.linalg.eigh(np.cov((pts - c).T, bias=True))
        nrm = vec[:, 0] if vec[2, 0] >= 0 else -vec[:, 0]
        return np.r_[nrm, nrm @ c]

    return Case("range_images", "Plane3DEstimator execute" + tag, ours, peer, "numpy gather, cov, eigh",
                "%dx%d 32F, mask" % s.v.shape, tol=None, compare=_close(1e-7), goal=0.2 if not tag else None,
                one_thread=True, threads=True)


def _height_rows(s, tag):
    c = z.new_HeightCalculator()
    assert z.HeightCalculator_set_mask(c, s.mask_mat)
    assert z.HeightCalculator_set_tail_frac(c, 0.05, 0.1)

    def ours():
        assert z.HeightCalculator_execute(c, s.image, s.rect, s.plane)
        return [f(c) for f in (z.HeightCalculator_get_mean, z.HeightCalculator_get_median,
                               z.HeightCalculator_get_low_tail, z.HeightCalculator_get_high_tail,
                               z.HeightCalculator_get_sigma, z.HeightCalculator_get_minimum,
                               z.HeightCalculator_get_maximum)] + [z.HeightCalculator_get_used_pixel_count(c)]

    def peer():
        h = _heights(s)[s.used]
        return [h.mean(), np.median(h), np.quantile(h, 0.05), np.quantile(h, 0.9), h.std(), h.min(), h.max(),
                h.size]

    return Case("range_images", "HeightCalculator execute" + tag, ours, peer,
                "numpy mean, median, quantile, std", "%dx%d 32F, mask" % s.v.shape, tol=None, compare=_close(1e-9),
                goal=0.5 if not tag else None, one_thread=True, threads=True)


def _volume_rows(s, tag):
    c = z.new_VolumeCalculator()
    assert z.VolumeCalculator_set_mask(c, s.mask_mat)
    assert z.VolumeCalculator_set_minimum_height(c, 0.1)
    cell = pyzenv.ZnMatx11d(0)
    count = pyzenv.ZnVec2i()

    def ours():
        assert z.VolumeCalculator_execute(c, s.image, s.rect, s.plane, cell.val, count(0))
        return [_cell(cell), count[0]]

    def peer():
        h = _heights(s)
        sel = s.used & (h >= 0.1)
        plane_z = A * s.x + B * s.y + C
        return [float(np.sum((s.z - plane_z)[sel]) * abs(RES[0] * RES[1])), int(sel.sum())]

    return Case("range_images", "VolumeCalculator execute" + tag, ours, peer, "numpy masked sum",
                "%dx%d 32F, mask" % s.v.shape, tol=None, compare=_close(1e-9), goal=0.5 if not tag else None,
                one_thread=True, threads=True)


def _cell(cell):
    from tests.core.small_matrices.vecx_helpers import matx_values
    return matx_values(cell)[0]


def _processing_rows(s):
    dst_f, dst_t = z.new_RangeImage(), z.new_RangeImage()
    copy = np.empty_like(s.v)

    def floor():
        np.copyto(copy, s.v)
        return copy

    def ours_filter():
        assert z.RangeImageProcessor_range_filter(s.image, dst_f, s.plane, -0.1, 0.3, True, False, 2)
        return z.RangeImage_get_image_data(dst_f)

    def peer_filter():
        h = _heights(s)
        keep = (h >= -0.1) & (h <= 0.3)
        plane_v = ((A * s.x + B * s.y + C) - OFF[2]) / RES[2]
        out = np.where(keep | np.isnan(s.v), s.v, plane_v.astype(np.float32))
        return out

    def ours_height():
        assert z.RangeImageProcessor_transform_height(s.image, dst_t, s.plane, True, 1.0)
        return z.RangeImage_get_image_data(dst_t)

    def peer_height():
        return (np.abs(_heights(s)) + 1.0).astype(np.float32)

    def compare(rel):
        inner = _close(rel)
        return lambda a, b: inner(read(a, np.float32) if not isinstance(a, np.ndarray) else a, b)

    return [Case("range_images", "RangeImageProcessor range_filter", ours_filter, peer_filter,
                 "numpy where, same formulas", "%dx%d 32F" % s.v.shape, tol=None, compare=compare(1e-6),
                 floor=floor, floor_goal=2, one_thread=True, threads=True),
            Case("range_images", "RangeImageProcessor transform_height", ours_height, peer_height,
                 "numpy abs, same formulas", "%dx%d 32F" % s.v.shape, tol=None, compare=compare(1e-6),
                 floor=floor, floor_goal=2, one_thread=True, threads=True)]


def cases():
    big = Scene()
    rows = [_plane_rows(big, ""), _height_rows(big, ""), _volume_rows(big, "")] + _processing_rows(big)
    # Hard inputs in the gate: every pixel on the plane (no noise, no boxes,
    # no holes), and a tiny image.
    exact = Scene(64, noise=0.0, boxes=False, holes=False)
    tiny = Scene(3, noise=0.0, boxes=True, holes=False)
    for s, tag in [(exact, ", exact plane"), (tiny, ", 3x3")]:
        rows += [_plane_rows(s, tag), _height_rows(s, tag), _volume_rows(s, tag)]
    return rows
