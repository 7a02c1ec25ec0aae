"""Regions and connected components on 2048 x 2048 and 4096 x 4096 binary
8-bit images: thresholded smooth noise, 20 discs, 50 % random pixels.

- connected_components (4- and 8-connected) against scipy.ndimage.label and
  skimage.measure.label: labels identical (both number in raster order of
  the first pixel). Ours on one thread (random pixels: all threads), the
  same on all threads; the floor writes an int32 image of the same size.
- connected_components_with_stats against ndimage.label + find_objects +
  bincount (boxes, areas, centroids); the Region pipeline new_Region ->
  connection -> bounding_box, mass_center against skimage's regionprops
  (bbox, centroid) on the label image.
- Morphology: rectangles 3 x 3, 15 x 15 and the disc of radius 7 against
  ndimage.binary_dilation / binary_erosion with the same element; ours from
  the region to the mask through to_mat.
- Set operations of two regions against NumPy's logical operations on the
  masks.
- A region of many short edges: the one-pixel strip of N = 65,536 rows that
  convert_to_multipolygon makes of a rotated rectangle (a vertex at every
  pixel of its long sides, 2N + 1 points) standing upright, against ours on
  the same strip lying down (the peer column is ours: Pillow and scikit-image
  take time by the square of the height on the standing strip); the regions
  must be each other's transpose, and the ratio near 1.
"""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case

SIDES = (2048, 4096)


def _images(side):
    from scipy import ndimage
    g = np.random.default_rng(side)
    smooth = ndimage.gaussian_filter(g.standard_normal((side, side)).astype(np.float32), side / 256) > 0
    y, x = np.ogrid[:side, :side]
    discs = np.zeros((side, side), bool)
    for _ in range(20):
        cx, cy, r = g.integers(0, side), g.integers(0, side), g.integers(side // 40, side // 10)
        discs |= (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    random = g.random((side, side)) < 0.5
    return [("smooth noise", smooth), ("20 discs", discs), ("50% random", random)]


def _mat(a):
    a = np.ascontiguousarray(a.astype(np.uint8))
    return pyzenv.from_numpy(a), a


def _read_int32(mat):
    from tests.core.expr_helpers import read
    return read(mat, np.int32)


def _cc(holder, conn):
    labels = pyzenv.Mat()

    def run():
        n = z.connected_components(holder, labels, conn, z.ZN_32S)
        return n, labels
    return run


def _cc_compare(ours, peer):
    n, labels = ours
    want, count = peer
    if n != count + 1:
        return "count %d vs %d" % (n - 1, count)
    if not np.array_equal(_read_int32(labels), want):
        return "labels differ"
    return None


def _ndimage(a, conn):
    from scipy import ndimage
    structure = np.ones((3, 3), bool) if conn == 8 else None
    out = np.empty(a.shape, np.int32)

    def run():
        count = ndimage.label(a, structure=structure, output=out)
        return out, count
    return run


def _skimage(a, conn):
    from skimage import measure

    def run():
        lab, count = measure.label(a, connectivity=2 if conn == 8 else 1, return_num=True)
        return lab, count
    return run


def _stats(holder):
    labels, stats, cents = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    os, oc = pyzenv._OutputArray(stats), pyzenv._OutputArray(cents)

    def run():
        return z.connected_components_with_stats(holder, labels, os, oc), stats, cents
    return run


def _stats_peer(a):
    from scipy import ndimage
    structure = np.ones((3, 3), bool)
    out = np.empty(a.shape, np.int32)

    def run():
        count = ndimage.label(a, structure=structure, output=out)
        boxes = ndimage.find_objects(out)
        flat = out.ravel()
        area = np.bincount(flat, minlength=count + 1)
        ys, xs = np.indices(a.shape)
        sx = np.bincount(flat, weights=xs.ravel(), minlength=count + 1)
        sy = np.bincount(flat, weights=ys.ravel(), minlength=count + 1)
        s = np.array([[b[1].start, b[0].start, b[1].stop - b[1].start, b[0].stop - b[0].start, ar]
                      for b, ar in zip(boxes, area[1:])], np.int32).reshape(-1, 5)
        c = np.stack([sx[1:] / area[1:], sy[1:] / area[1:]], 1)
        return count + 1, s, c
    return run


def _stats_compare(ours, peer):
    from tests.core.expr_helpers import read
    ours = ours[0], read(ours[1], np.int32)[1:], read(ours[2], np.float64)[1:]
    if ours[0] != peer[0]:
        return "count %d vs %d" % (ours[0], peer[0])
    if not np.array_equal(ours[1], peer[1]):
        return "statistics differ"
    if not np.allclose(ours[2], peer[2], rtol=1e-9, atol=1e-9):
        return "centroids differ"
    return None


def _pipeline(holder):
    def run():
        r = pyzenv.Region(holder, 1)
        parts = r.connection()
        boxes = parts.bounding_box()
        centres = parts.mass_center()
        return ([(b.min_corner.y, b.min_corner.x, b.min_corner.y + b.size.h, b.min_corner.x + b.size.w) for b in boxes],
                [(c.y, c.x) for c in centres])
    return run


def _pipeline_peer(a):
    def run():
        from skimage import measure
        lab = measure.label(a, connectivity=2)
        props = measure.regionprops(lab)
        return [p.bbox for p in props], [p.centroid for p in props]
    return run


def _pipeline_compare(ours, peer):
    if ours[0] != [tuple(int(v) for v in b) for b in peer[0]]:
        return "boxes differ"
    if not np.allclose(np.array(ours[1]), np.array(peer[1]), rtol=1e-5, atol=1e-3):
        return "centres differ"
    return None


ELEMENTS = {"rect 3x3": (np.ones((3, 3), bool), lambda r, op: getattr(r, op + "_rectangle")(pyzenv.ZnSize(3, 3))),
            "rect 15x15": (np.ones((15, 15), bool),
                           lambda r, op: getattr(r, op + "_rectangle")(pyzenv.ZnSize(15, 15))),
            "circle 7": (None, lambda r, op: getattr(r, op + "_circle")(7))}


def _disc(r):
    y, x = np.ogrid[-r:r + 1, -r:r + 1]
    return x * x + y * y <= r * r


def _morph(holder, side, fn, op):
    size = pyzenv.ZnSize(side, side)

    def run():
        r = pyzenv.Region(holder, 1)
        return fn(r, op).to_mat(size)
    return run


def _mask_compare(ours, peer):
    """Our mask (a Mat) against the peer's boolean array, read outside the
    timed call."""
    from tests.core.expr_helpers import read
    return None if np.array_equal(read(ours, np.uint8) != 0, peer) else "masks differ"


def _morph_peer(a, element, op):
    from scipy import ndimage
    f = ndimage.binary_dilation if op == "dilation" else ndimage.binary_erosion

    def run():
        # Erosion: pixels beyond the image are background for both sides.
        return f(a, structure=element, border_value=0)
    return run


def _setop(ra, rb, side, op):
    size = pyzenv.ZnSize(side, side)

    def run():
        return getattr(ra, op)(rb).to_mat(size)
    return run


class _Strip:
    """A strip's region, equal to another when their pixels are (the check
    of one thread against all threads); wrapping it costs the timing
    nothing."""

    def __init__(self, region):
        self.region = region

    def mask(self):
        from tests.core.expr_helpers import read
        return read(self.region.to_mat(pyzenv.ZnSize(0, 0)), np.uint8)

    def __eq__(self, other):
        return np.array_equal(self.mask(), other.mask())

    def __repr__(self):
        return "<strip region of %d pixels>" % int(self.region.area())


def _strip(n, standing):
    centre = pyzenv.Point2f(10.5, n / 2) if standing else pyzenv.Point2f(n / 2, 10.5)
    size = pyzenv.Size2f(1, n) if standing else pyzenv.Size2f(n, 1)
    shape = pyzenv.MultiPolygon2i()
    pyzenv.convert_to_multipolygon(shape, pyzenv.RotateRect2f(centre, size, pyzenv.Radian(0)))
    return lambda: _Strip(pyzenv.Region(shape))


def _transposed_compare(ours, peer):
    return None if np.array_equal(ours.mask(), peer.mask().T) else "the standing strip is not the lying one transposed"


def cases():
    rows = [Case("regions", "Region of a standing 1-px strip, a vertex per pixel", _strip(65536, True),
                 _strip(65536, False), peer_name="ours, the strip lying down", size="N = 65,536 rows, 2N + 1 points",
                 compare=_transposed_compare, goal=2.0, threads=True, one_thread=True,
                 note="the standing strip is 65,536 runs, the lying one a single run")]
    for side in SIDES:
        size = "%dx%d 8UC1" % (side, side)
        images = _images(side)
        for name, image in images:
            holder, a = _mat(image)
            random = name == "50% random"
            floor_src = np.zeros((side, side), np.int32)
            floor_dst = np.empty_like(floor_src)
            floor = lambda s=floor_src, d=floor_dst: np.copyto(d, s)
            for conn in (4, 8):
                rows.append(Case("regions", "connected_components %d: %s" % (conn, name), _cc(holder, conn),
                                 _ndimage(a, conn), peer_name="scipy.ndimage.label", size=size,
                                 compare=_cc_compare, goal=0.2, floor=floor, threads=True, one_thread=not random,
                                 smoke=side == 2048))
            rows.append(Case("regions", "connected_components 8: %s" % name, _cc(holder, 8), _skimage(a, 8),
                             peer_name="skimage.measure.label", size=size, compare=_cc_compare, goal=0.2,
                             floor=floor, one_thread=not random, smoke=False))
            rows.append(Case("regions", "connected_components_with_stats: %s" % name, _stats(holder),
                             _stats_peer(a), peer_name="ndimage.label + find_objects + bincount", size=size,
                             compare=_stats_compare, goal=0.2, threads=True, one_thread=not random,
                             smoke=side == 2048))
            if not random:
                rows.append(Case("regions", "Region -> connection -> boxes, mass centres: %s" % name,
                                 _pipeline(holder), _pipeline_peer(a), peer_name="skimage label + regionprops",
                                 size=size, compare=_pipeline_compare, goal=0.2, one_thread=True,
                                 smoke=side == 2048))
        if side == 2048:
            for name, image in images[:2]:
                holder, a = _mat(image)
                for ename, (element, fn) in ELEMENTS.items():
                    element = _disc(7) if element is None else element
                    for op in ("dilation", "erosion"):
                        rows.append(Case("regions", "%s %s: %s" % (op, ename, name), _morph(holder, side, fn, op),
                                         _morph_peer(a, element, op), peer_name="ndimage.binary_" + op,
                                         size=size, compare=_mask_compare, goal=0.1, one_thread=True))
            (_, a1), (_, a2) = images[0], images[2]
            h1, k1 = _mat(a1)
            h2, k2 = _mat(a2)
            ra, rb = pyzenv.Region(h1, 1), pyzenv.Region(h2, 1)
            for op, np_op in (("union2", np.logical_or), ("intersection", np.logical_and),
                              ("difference", lambda x, y: x & ~y), ("symm_difference", np.logical_xor)):
                rows.append(Case("regions", "%s: smooth noise with 50%% random" % op, _setop(ra, rb, side, op),
                                 lambda x=k1 != 0, y=k2 != 0, f=np_op: f(x, y), peer_name="numpy", size=size,
                                 compare=_mask_compare, one_thread=True,
                                 note="ours includes rendering the result through to_mat"))
    return rows
