"""Blob extraction on 2048 x 2048 and 4096 x 4096 8-bit images (smooth
noise and discs, thresholded at a fixed value, 8-connected), and small hard
inputs for the gate.

- ExtractBlobsExc: execute, then every blob's area, box, mass centre and
  orientation read through the Python face, against skimage's
  measure.label(img >= t, connectivity=2) + regionprops forcing area, bbox,
  centroid and orientation. Equal before timing: the count, per blob the
  area, the box (ours inclusive x, y, w, h; the peer's exclusive rows and
  columns), the centroid and the orientation in one convention (ours
  ½·atan2(2μ11, μ20 − μ02) from +x toward +y; the peer's from the row axis),
  in float precision. Ours on one thread, the same on all threads.
- ExtractBlobs + get_all_blobs: the same reads of the hierarchy's foreground
  parts (a label filter on the view), against the same peer.
"""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case

SIDES = (2048, 4096)
THRESH = 128


def _images(side):
    from scipy import ndimage
    g = np.random.default_rng(side + 1)
    noise = ndimage.gaussian_filter(g.standard_normal((side, side)).astype(np.float32), side / 256)
    smooth = np.clip(128 + noise / noise.std() * 60, 0, 255).astype(np.uint8)
    y, x = np.ogrid[:side, :side]
    discs = np.full((side, side), 40, np.uint8)
    for _ in range(40):
        cx, cy, r = g.integers(0, side), g.integers(0, side), g.integers(side // 60, side // 12)
        discs[(x - cx) ** 2 + (y - cy) ** 2 <= r * r] = 220
    return [("smooth noise", smooth), ("discs", discs)]


def _ours(holder):
    e = pyzenv.ExtractBlobsExc()
    e.set_segment_thresh(THRESH)

    def run():
        e.execute(holder)
        out = []
        for b in e.get_all_blobs():
            box, c = b.get_bbox(), b.get_mass_center()
            out.append((b.area(), box.min_corner.x, box.min_corner.y, box.size.w, box.size.h, c.x, c.y,
                        b.get_angle().radian, b.get_x_moment(), b.get_y_moment()))
        return out
    return run


def _ours_basic(holder, shape):
    """ExtractBlobs: the foreground parts of the hierarchy (a label filter
    leaves the holes out of the view), read through get_all_blobs."""
    e = pyzenv.ExtractBlobs()
    e.segment_thresh(THRESH)
    e.connectivity_type(z.BlobHierarchies_kGrayScale)
    roi = pyzenv.Rect2i(pyzenv.Point2i(0, 0), shape[1], shape[0])

    def run():
        e.execute(holder, roi)
        h = e.get_blob_hierarchies()
        out = []
        if h is None:
            return out
        h.set_filter(z.BlobHierarchies_kLabel, 255, 255)
        for b in h.get_all_blobs():
            box, c = b.get_bbox(), b.get_mass_center()
            out.append((b.area(), box.min_corner.x, box.min_corner.y, box.size.w, box.size.h, c.x, c.y,
                        b.get_angle().radian, b.get_x_moment(), b.get_y_moment()))
        return out
    return run


def _peer(a):
    from skimage import measure

    def run():
        lab = measure.label(a >= THRESH, connectivity=2)
        return [(p.area, p.bbox, p.centroid, p.orientation) for p in measure.regionprops(lab)]
    return run


def _compare(ours, peer):
    if len(ours) != len(peer):
        return "count %d vs %d" % (len(ours), len(peer))
    for k, (o, (area, bbox, centroid, orientation)) in enumerate(zip(ours, peer)):
        a, x, y, w, h, cx, cy, angle, mu20, mu02 = o
        if a != area:
            return "blob %d: area %g vs %g" % (k, a, area)
        if (y, x, y + h, x + w) != tuple(int(v) for v in bbox):
            return "blob %d: box differs" % k
        if not np.allclose((cy, cx), centroid, rtol=1e-6, atol=1e-3):
            return "blob %d: centroid differs" % k
        # The peer measures from the row axis toward the columns: ours is
        # pi/2 minus it, modulo pi. A blob without a main axis has none.
        if abs(mu20 - mu02) < 1e-6 * (mu20 + mu02 + 1) and w * h > 1 and abs(angle) < 1e-6:
            continue
        d = (angle - (np.pi / 2 - orientation)) % np.pi
        if min(d, np.pi - d) > 1e-4 and area > 1:
            return "blob %d: orientation %g vs %g" % (k, angle, np.pi / 2 - orientation)
    return None


def _hard():
    """Small inputs for the gate: nothing above the threshold, everything,
    one pixel, a checkerboard (8-connected through corners), single rows and
    columns, nested rings touching the image border."""
    check = ((np.indices((33, 31)).sum(0) % 2) * 255).astype(np.uint8)
    rings = np.zeros((40, 40), np.uint8)
    for k in range(0, 20, 4):
        rings[k:40 - k, k:40 - k] = 255 if k % 8 == 0 else 0
    pixel = np.zeros((7, 9), np.uint8)
    pixel[3, 4] = 200
    rng = np.random.default_rng(5)
    return [("empty", np.zeros((16, 16), np.uint8)), ("full", np.full((16, 16), 255, np.uint8)),
            ("one pixel", pixel), ("checkerboard", check), ("one row", (rng.random((1, 97)) < 0.5) * np.uint8(255)),
            ("one column", (rng.random((97, 1)) < 0.5) * np.uint8(255)), ("nested rings", rings),
            ("random 50%", (rng.random((64, 64)) < 0.5) * np.uint8(255))]


def cases():
    rows = []
    for name, image in _hard():
        a = np.ascontiguousarray(image)
        rows.append(Case("blobs", "ExtractBlobsExc t=%d 8-connected + area, box, centre, angle: %s" % (THRESH, name),
                         _ours(pyzenv.from_numpy(a)), _peer(a), peer_name="skimage label + regionprops",
                         size="%dx%d 8UC1" % a.shape[::-1], compare=_compare, threads=True))
        rows.append(Case("blobs", "ExtractBlobs + get_all_blobs t=%d + area, box, centre, angle: %s" % (THRESH, name),
                         _ours_basic(pyzenv.from_numpy(a), a.shape), _peer(a), peer_name="skimage label + regionprops",
                         size="%dx%d 8UC1" % a.shape[::-1], compare=_compare, threads=True))
    for side in SIDES:
        size = "%dx%d 8UC1" % (side, side)
        for name, image in _images(side):
            a = np.ascontiguousarray(image)
            holder = pyzenv.from_numpy(a)
            rows.append(Case("blobs", "ExtractBlobsExc t=%d 8-connected + area, box, centre, angle: %s" % (THRESH, name),
                             _ours(holder), _peer(a), peer_name="skimage label + regionprops", size=size,
                             compare=_compare, goal=0.2, threads=True, one_thread=True, smoke=side == 2048))
            rows.append(Case("blobs", "ExtractBlobs + get_all_blobs t=%d + area, box, centre, angle: %s" % (THRESH, name),
                             _ours_basic(holder, a.shape), _peer(a), peer_name="skimage label + regionprops", size=size,
                             compare=_compare, goal=0.2, threads=True, one_thread=True, smoke=side == 2048))
    return rows
