"""Regions from NumPy masks and back, and brute-force oracles of the region
engine (connectivity, morphology, holes) on small masks."""
import sys
from collections import deque

import numpy as np

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.helpers import TEST_EXT

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest as zntest  # noqa: E402

ORIGIN = 64  # masks are drawn with this offset so negative coordinates fit


def blob_scene():
    """A square ring holding a small blob, an L and a lone pixel."""
    a = np.zeros((24, 26), np.uint8)
    a[2:11, 2:11] = 200
    a[4:9, 4:9] = 0
    a[6, 6] = 220
    a[14:21, 3:5] = 180
    a[19:21, 3:10] = 180
    a[22, 22] = 255
    return a


def region_of(mask, lo=1, hi=255):
    """A Region of the nonzero pixels of a uint8 mask (a copy of it)."""
    return pyzenv.Region(over(np.ascontiguousarray(mask, np.uint8)).clone(), lo, hi)


def mask_of(region, shape):
    """The region drawn at its own coordinates into an array of `shape`."""
    m = region.to_mat(pyzenv.ZnSize(shape[1], shape[0]))
    return read(m, np.uint8)


def pixels(region, shape):
    """A Region's pixels as a boolean mask (whatever their label), from its
    run lists."""
    runs = [zntest.short_vector([]) for _ in range(3)]
    region.get_region_runs(*runs)
    out = np.zeros(shape, bool)
    for y, a, b in zip(*(zntest.number_vector_values(v) for v in runs)):
        if 0 <= y < shape[0]:
            out[y, max(a, 0):max(b + 1, 0)] = True
    return out


def parts(region, shape):
    """Each region of a Region as a boolean mask."""
    return [pixels(region.get_region(i), shape) for i in range(region.size())]


def neighbours(connectivity):
    if connectivity == 4:
        return [(-1, 0), (1, 0), (0, -1), (0, 1)]
    return [(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dy, dx) != (0, 0)]


def components(mask, connectivity=8):
    """Labels 1..N of the mask's components in raster order of their first
    pixel (breadth-first), 0 elsewhere."""
    mask = np.asarray(mask, bool)
    labels = np.zeros(mask.shape, np.int32)
    n = 0
    h, w = mask.shape
    for y in range(h):
        for x in range(w):
            if mask[y, x] and not labels[y, x]:
                n += 1
                labels[y, x] = n
                todo = deque([(y, x)])
                while todo:
                    cy, cx = todo.popleft()
                    for dy, dx in neighbours(connectivity):
                        ny, nx = cy + dy, cx + dx
                        if 0 <= ny < h and 0 <= nx < w and mask[ny, nx] and not labels[ny, nx]:
                            labels[ny, nx] = n
                            todo.append((ny, nx))
    return labels, n


def holes(mask):
    """The 4-connected background components that do not reach the border of
    the mask padded by one pixel."""
    padded = np.pad(np.asarray(mask, bool), 1)
    labels, n = components(~padded, 4)
    return [(labels == k)[1:-1, 1:-1] for k in range(2, n + 1)]


def dilate(mask, offsets):
    """Dilation: the union of the mask shifted by every element offset (dy,
    dx), as the image operation with the element mirrored."""
    mask = np.asarray(mask, bool)
    out = np.zeros_like(mask)
    h, w = mask.shape
    for dy, dx in offsets:
        src = mask[max(0, dy):h + min(0, dy), max(0, dx):w + min(0, dx)]
        out[max(0, -dy):h + min(0, -dy), max(0, -dx):w + min(0, -dx)] |= src
    return out


def erode(mask, offsets):
    """Erosion: pixels where every element offset lands inside the mask
    (outside the array counts as background)."""
    mask = np.asarray(mask, bool)
    out = np.ones_like(mask)
    h, w = mask.shape
    for dy, dx in offsets:
        shifted = np.zeros_like(mask)
        shifted[max(0, -dy):h + min(0, -dy), max(0, -dx):w + min(0, -dx)] = mask[max(0, dy):h + min(0, dy), max(0, dx):w + min(0, dx)]
        out &= shifted
    return out


def rect_offsets(w, h):
    """Offsets (dy, dx) of a w x h rectangle anchored at its centre: the image
    operation reads src(y + dy, x + dx)."""
    return [(j - h // 2, i - w // 2) for j in range(h) for i in range(w)]


def disc_offsets(r):
    return [(dy, dx) for dy in range(-r, r + 1) for dx in range(-r, r + 1) if dx * dx + dy * dy <= r * r]


def blobs(shape, seed, density=0.5):
    rng = np.random.default_rng(seed)
    return (rng.random(shape) < density).astype(np.uint8) * 255
