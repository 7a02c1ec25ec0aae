"""Pixel selection on 2048 x 2048 and 4096 x 4096 8-bit images (thresholds of
smooth noise, 20 discs).

- flood_fill in fixed range (lo = up = t), 4- and 8-connected, and the magic
  wand's mask, against skimage.segmentation.flood(img, seed, tolerance=t,
  connectivity=1 | 2); fills from a few thousand pixels to most of the
  image; masks equal before timing (the fill's framed mask read without
  its frame outside the timed call, as the wand's mask is). Ours on one
  thread (the fill is sequential), the peer on one thread.
- skeleton against skimage.morphology.skeletonize at 2048 x 2048. The peer's
  thinning is not the two-subiteration rule, so the gate is a NumPy
  reference of our rule in the tests (pixels equal) and, against the peer,
  a subset of the input, thin (the rule removes nothing more from it), the
  same numbers of 8-connected components and of holes; the differing pixel
  count is printed.
"""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case

SIDES = (2048, 4096)


def _grey(side):
    from scipy import ndimage
    g = np.random.default_rng(side + 1)
    smooth = ndimage.gaussian_filter(g.standard_normal((side, side)).astype(np.float32), side / 256)
    smooth = (smooth - smooth.min()) / (smooth.max() - smooth.min()) * 255
    y, x = np.ogrid[:side, :side]
    discs = np.zeros((side, side), np.uint8)
    for k in range(20):
        cx, cy, r = g.integers(0, side), g.integers(0, side), g.integers(side // 40, side // 10)
        discs[(x - cx) ** 2 + (y - cy) ** 2 <= r * r] = 40 + 10 * k
    return [("smooth noise", smooth.astype(np.uint8)), ("20 discs", discs)]


def _fill(a, seed, t, conn):
    work = a.copy()
    holder = pyzenv.from_numpy(work)
    mask = np.zeros((a.shape[0] + 2, a.shape[1] + 2), np.uint8)
    mholder = pyzenv.from_numpy(mask)
    pt, nv, d = pyzenv.ZnPoint(*seed), pyzenv.ZnScalar(0), pyzenv.ZnScalar(t)

    def run():
        mask[:] = 0
        z.flood_fill(holder, mholder, pt, nv, None, d, d, conn | z.kFloodfillFixedRange | z.kFloodfillMaskOnly
                     | (255 << 8))
        return mask
    return run


def _framed_compare(ours, peer):
    # The fill's mask has a one-pixel frame; the peer's has none.
    return None if np.array_equal(ours[1:-1, 1:-1] != 0, peer) else "masks differ"


def _wand(a, seed, t):
    holder = pyzenv.from_numpy(a.copy())
    out = pyzenv.Mat()
    pt = pyzenv.Point2i(*seed)

    def run():
        z.magic_wand_select(holder, pt, t, out)
        return out
    return run


def _mask_compare(ours, peer):
    from tests.core.expr_helpers import read
    return None if np.array_equal(read(ours, np.uint8) != 0, peer) else "masks differ"


def _flood(a, seed, t, conn):
    def run():
        from skimage.segmentation import flood
        return flood(a, (seed[1], seed[0]), tolerance=t, connectivity=conn)
    return run


def _skeleton(a):
    holder = pyzenv.from_numpy(a)
    out = pyzenv.Mat()

    def run():
        z.skeleton(holder, out)
        return out
    return run


def _skeleton_peer(a):
    def run():
        from skimage.morphology import skeletonize
        return skeletonize(a != 0)
    return run


def _skeleton_compare(image):
    def check(ours, peer):
        from skimage import measure
        from tests.core.expr_helpers import read
        ours = read(ours, np.uint8) != 0
        if (ours & (image == 0)).any():
            return "skeleton leaves the input"
        # Thin: the rule removes nothing more from its own result.
        again = pyzenv.Mat()
        z.skeleton(pyzenv.from_numpy(ours.astype(np.uint8)), again)
        if not np.array_equal(read(again, np.uint8) != 0, ours):
            return "skeleton not thin (the rule still removes pixels)"
        for conn, a, b in ((2, ours, peer), (1, ~np.pad(ours, 1), ~np.pad(peer, 1))):
            n1, n2 = measure.label(a, connectivity=conn).max(), measure.label(b, connectivity=conn).max()
            if n1 != n2:
                return "%s %d vs %d" % ("components" if conn == 2 else "holes + 1", n1, n2)
        print("    skeleton pixels differing from the peer: %d" % int((ours != peer).sum()))
        return None
    return check


def cases():
    rows = []
    for side in SIDES:
        size = "%dx%d 8UC1" % (side, side)
        for name, a in _grey(side):
            g = np.random.default_rng(7)
            seed = (int(g.integers(side // 4, side // 2)), int(g.integers(side // 4, side // 2)))
            for t in (10, 60):
                for conn, peer_conn in ((4, 1), (8, 2)):
                    rows.append(Case("selection", "flood_fill fixed %d, t=%d: %s" % (conn, t, name),
                                     _fill(a, seed, t, conn), _flood(a, seed, t, peer_conn),
                                     peer_name="skimage.segmentation.flood", size=size, compare=_framed_compare,
                                     goal=0.2, one_thread=True, smoke=side == 2048))
                rows.append(Case("selection", "magic_wand_select mask, t=%d: %s" % (t, name), _wand(a, seed, t),
                                 _flood(a, seed, t, 2), peer_name="skimage.segmentation.flood", size=size,
                                 compare=_mask_compare, goal=0.2,
                                 one_thread=True, smoke=side == 2048))
        if side == 2048:
            for name, a in _grey(side):
                binary = ((a > 128) if name == "smooth noise" else (a > 0)).astype(np.uint8)
                rows.append(Case("selection", "skeleton: %s" % name, _skeleton(binary), _skeleton_peer(binary),
                                 peer_name="skimage.morphology.skeletonize", size=size,
                                 compare=_skeleton_compare(binary), goal=0.2, threads=True, one_thread=True,
                                 note="the peer's thinning rule differs: pixels compared against our rule in tests"))
    return rows
