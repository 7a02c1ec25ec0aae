"""Contours of 2048 x 2048 binary images and image moments.

find_contours (tree, every boundary pixel) against
skimage.measure.find_contours(img, 0.5, fully_connected='high'). The peer
draws sub-pixel iso-lines between pixel centres and builds no hierarchy, so
the gate compares what the two agree on, with the image zero-padded for the
peer so that every iso-line closes: the count of contours (shells plus holes,
also from skimage.measure.label of the foreground (8-connected) and of the
background (4-connected)), the boxes (each iso-line's box lies 0.5 outside a
shell's pixel-centre box and 0.5 inside a hole border's), and the traced
pixels (skimage.segmentation.find_boundaries(mode='inner')). Images:
thresholded smooth noise, large shapes with holes, 50 % random pixels.

moments of an 8-bit image against skimage.measure.moments(order=3)
(relative 1e-9), on all threads, the same on one thread.

max_inscribed_circle of outlines of 10^5 vertices and more (a thin rotated
rectangle traced every 0.001, a star with a hole) against
shapely.ops.polylabel at the same precision (a ten-thousandth of the larger
side): the radii within twice that precision.
"""
import numpy as np

import _pyzenv
import pyzenv

from case import Case

SIDE = 2048


def _images():
    g = np.random.default_rng(11)
    from scipy import ndimage
    smooth = ndimage.gaussian_filter(g.standard_normal((SIDE, SIDE)), 6) > 0
    y, x = np.mgrid[:SIDE, :SIDE]
    shapes = np.zeros((SIDE, SIDE), bool)
    for cx, cy, r in [(500, 500, 400), (1500, 600, 300), (1000, 1500, 450)]:
        shapes |= (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    for cx, cy, r in [(500, 500, 150), (1000, 1500, 200), (1500, 600, 50)]:
        shapes &= (x - cx) ** 2 + (y - cy) ** 2 > r * r
    shapes[1800:1900, 100:1900] = True
    shapes[1840:1860, 200:1800] = False
    random = g.random((SIDE, SIDE)) < 0.5
    return [("smooth noise", smooth), ("large shapes", shapes), ("50% random", random)]


def _mat(a):
    a = np.ascontiguousarray(a.astype(np.uint8))
    holder = pyzenv.from_numpy(a)
    return holder, a


def _ours(m):
    def run():
        contours, hierarchy = pyzenv.ZnMatVec(), pyzenv.Mat()
        _pyzenv.find_contours(m, pyzenv._OutputArray(contours), pyzenv._OutputArray(hierarchy),
                              pyzenv.kRetrievalTree, pyzenv.kChainApproxNone)
        return contours, hierarchy
    return run


def _peer(padded):
    def run():
        from skimage import measure
        return measure.find_contours(padded, 0.5, fully_connected="high")
    return run


def _points(m):
    """The points of an N x 1 32SC2 Mat, as an array."""
    class View:
        def __init__(self, mat):
            self.m = mat
            self.__array_interface__ = {"shape": (mat.rows, 2), "typestr": "<i4", "data": (int(mat.data), True),
                                        "version": 3}
    return np.array(View(m)) if m.rows else np.zeros((0, 2), np.int32)


def _compare(image):
    def compare(ours, peer):
        from skimage import measure, segmentation
        contours, hierarchy = ours
        n = len(contours)
        shells = measure.label(image, connectivity=2).max()
        background = measure.label(np.pad(~image, 1, constant_values=True), connectivity=1).max() - 1
        if n != len(peer) or n != shells + background:
            return "%d contours, the peer %d, labels %d + %d" % (n, len(peer), shells, background)
        links = np.array(_View4(hierarchy)) if n else np.zeros((0, 4), np.int32)
        ours_boxes, traced = [], np.zeros((SIDE + 2, SIDE + 2), bool)
        for i in range(n):
            p = _points(contours[i])
            traced[p[:, 1] + 1, p[:, 0] + 1] = True
            lo, hi = p.min(0).astype(float), p.max(0).astype(float)
            hole = _depth(links, i) % 2 == 1
            d = -0.5 if hole else 0.5
            ours_boxes.append((lo[0] - d, lo[1] - d, hi[0] + d, hi[1] + d))
        peer_boxes = [(c[:, 1].min() - 1, c[:, 0].min() - 1, c[:, 1].max() - 1, c[:, 0].max() - 1) for c in peer]
        if sorted(ours_boxes) != sorted(peer_boxes):
            return "the boxes differ"
        inner = segmentation.find_boundaries(np.pad(image, 1).astype(np.uint8), connectivity=1, mode="inner")
        if not np.array_equal(traced, inner):
            return "%d traced pixels differ" % int((traced != inner).sum())
        return None
    return compare


class _View4:
    def __init__(self, m):
        self.m = m
        self.__array_interface__ = {"shape": (m.cols, 4), "typestr": "<i4", "data": (int(m.data), True), "version": 3}


def _depth(links, i):
    d = 0
    while links[i][3] >= 0:
        i = links[i][3]
        d += 1
    return d


def _moments_ours(adapter):
    def run():
        m = _pyzenv.moments(adapter)
        return np.array([m.m00, m.m10, m.m01, m.m20, m.m11, m.m02, m.m30, m.m21, m.m12, m.m03])
    return run


def _moments_peer(a):
    def run():
        from skimage import measure
        M = measure.moments(a, order=3)
        return np.array([M[0, 0], M[0, 1], M[1, 0], M[0, 2], M[1, 1], M[2, 0], M[0, 3], M[1, 2], M[2, 1], M[3, 0]])
    return run


def _outlines():
    """(name, outer ring, holes) of two large outlines."""
    t = np.arange(0, 1, 1e-3 / 220)
    side = np.floor(t * 4).astype(int)
    u = t * 4 - side
    w, h, a = 90.0, 20.0, np.radians(30)
    corners = np.array([[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2], [-w / 2, -h / 2]])
    pts = corners[side] + (corners[side + 1] - corners[side]) * u[:, None]
    rot = np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
    rect = (pts @ rot.T + [3, -40]).astype(np.float32)
    k = np.arange(100000)
    r = np.where(k % 2, 60.0, 100.0) + 5 * np.sin(k / 500)
    phi = 2 * np.pi * k / len(k)
    star = np.stack([r * np.cos(phi), r * np.sin(phi)], 1).astype(np.float32)
    hole = np.stack([20 + 15 * np.cos(phi[::100]), 10 + 15 * np.sin(phi[::100])], 1).astype(np.float32)
    return [("thin rectangle, %d vertices" % len(rect), rect, []), ("star with a hole, 100,000 vertices", star, [hole])]


def _polygon(outer, holes):
    poly = pyzenv.Polygon2f()
    for x, y in outer.tolist():
        poly.outer.push_back(pyzenv.Point2f(x, y))
    for hole in holes:
        ring = pyzenv.Ring2f()
        for x, y in hole.tolist():
            ring.push_back(pyzenv.Point2f(x, y))
        poly.inners.push_back(ring)
    return poly


def _inscribed_ours(poly):
    def run():
        c = pyzenv.Circle2f()
        assert _pyzenv.max_inscribed_circle(poly, c)
        return c.radius
    return run


def _inscribed_peer(outer, holes):
    import shapely
    from shapely.ops import polylabel
    shape = shapely.Polygon(outer.astype(np.float64), [h.astype(np.float64) for h in holes])
    lo, hi = outer.min(0), outer.max(0)
    tolerance = float((hi - lo).max()) * 1e-4

    def run():
        return shape.exterior.distance(polylabel(shape, tolerance)) if not holes else \
            shape.boundary.distance(polylabel(shape, tolerance))

    def compare(ours, peer):
        return None if abs(ours - peer) <= 2 * tolerance else "radius %.6f, the peer's %.6f" % (ours, peer)
    return run, compare


def cases():
    rows = []
    for name, image in _images():
        holder, a = _mat(image)
        padded = np.pad(a, 1)
        rows.append(Case("contours", "find_contours tree, all pixels: %s" % name, _ours(holder), _peer(padded),
                         peer_name="skimage.measure.find_contours", size="%dx%d 8UC1" % (SIDE, SIDE),
                         compare=_compare(image), goal=0.2, smoke=name != "50% random"))
    g = np.random.default_rng(5)
    a = g.integers(0, 256, (SIDE, SIDE)).astype(np.uint8)
    holder, kept = _mat(a)
    adapter = pyzenv._InputArray(holder)
    rows.append(Case("contours", "moments", _moments_ours(adapter), _moments_peer(kept),
                     peer_name="skimage.measure.moments(order=3)", size="%dx%d 8UC1" % (SIDE, SIDE), tol=1e-9,
                     goal=0.2, threads=True))
    for name, outer, holes in _outlines():
        peer, compare = _inscribed_peer(outer, holes)
        rows.append(Case("contours", "max_inscribed_circle, %s" % name, _inscribed_ours(_polygon(outer, holes)), peer,
                         peer_name="shapely.ops.polylabel", size="%d vertices" % (len(outer) + sum(map(len, holes))),
                         compare=compare, goal=1.0))
    return rows
