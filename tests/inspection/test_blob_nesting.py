"""Blob nesting does not depend on the border of the analysed area a blob
touches: for both extractors and every connectivity, the tree of each test
image (parent of every blob, blobs known by their pixels and label) equals
the tree of its flipped and transposed copies, mapped back; and the
known answers of parts on each border."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.inspection.region_helpers import blob_scene

P = pyzenv.Point2i


def crafted():
    """Parts on each border and corner, a part cutting the background in
    two, rings open and closed at the border, nesting three deep."""
    out = []
    for y, x in [(0, 3), (6, 3), (3, 0), (3, 6), (0, 0), (6, 6)]:
        a = np.zeros((7, 7), np.uint8)
        a[y, x] = 255
        out.append(a)
    a = np.zeros((8, 9), np.uint8)
    a[:, 4] = 255                      # cuts the background in two
    a[2, 1] = a[5, 7] = 255            # a part in each piece
    out.append(a)
    a = np.zeros((10, 12), np.uint8)
    a[0:7, 0:7] = 255                  # a ring in the corner, its hole, a dot inside
    a[2:5, 2:5] = 0
    a[3, 3] = 255
    a[4:10, 9] = 255                   # a bar from the bottom border
    out.append(a)
    a = np.zeros((11, 11), np.uint8)
    a[0:11, 0:11] = 255                # the whole area a ring: no background outside
    a[2:9, 2:9] = 0
    a[4:7, 4:7] = 255
    a[5, 5] = 0
    out.append(a)
    a = np.zeros((9, 10), np.uint8)
    a[0:6, 2:8] = 255                  # a U open at the top border
    a[0:4, 4:6] = 0
    out.append(a)
    return out


def random_images(count=24):
    g = np.random.default_rng(66)
    return [np.where(g.random((int(g.integers(5, 13)), int(g.integers(5, 13)))) < g.uniform(0.3, 0.6), 255, 0)
            .astype(np.uint8) for _ in range(count)]


IMAGES = [blob_scene()] + crafted() + random_images()
TRANSFORMS = {
    "flip rows": (lambda a: a[::-1], lambda x, y, h, w: (x, h - 1 - y)),
    "flip columns": (lambda a: a[:, ::-1], lambda x, y, h, w: (w - 1 - x, y)),
    "transpose": (lambda a: a.T, lambda x, y, h, w: (y, x)),
}


def exc_tree(a, conn):
    e = pyzenv.ExtractBlobsExc()
    e.set_connectivity_type(conn)
    assert e.execute(over(np.ascontiguousarray(a)).clone())
    e.cal_blob_hierarchies()
    blobs = [e.get_blob(i) for i in range(e.blob_count())]
    size = pyzenv.ZnSize(a.shape[1], a.shape[0])
    pixels = [list(zip(*np.nonzero(read(b.to_mat(size), np.uint8).T))) for b in blobs]
    return [(b.label(), p) for b, p in zip(blobs, pixels)], [b.parent() for b in blobs]


def hierarchy_tree(a, conn):
    e = pyzenv.ExtractBlobs()
    e.connectivity_type(conn)
    assert e.execute(over(np.ascontiguousarray(a)).clone(), pyzenv.Rect2i(P(0, 0), a.shape[1], a.shape[0]))
    blobs = list(e.get_blob_hierarchies().get_all_blobs())
    parents = [-1 if b.parent() is None else b.parent().id() for b in blobs]
    return [(b.label(), [(p.x, p.y) for p in b.get_inner_points()]) for b in blobs], parents


def tree(extract, a, conn, back=None):
    """{blob: parent blob or None}, a blob being (label, its pixels mapped
    back to the first image)."""
    blobs, parents = extract(a, conn)
    h, w = a.shape
    keys = [(label, frozenset(back(x, y, h, w) if back else (x, y) for x, y in pts)) for label, pts in blobs]
    assert len(set(keys)) == len(keys)
    return {k: (keys[p] if p >= 0 else None) for k, p in zip(keys, parents)}


CONFIGS = [(exc_tree, c) for c in (z.kForegroundOnly, z.kBlobAndHole, z.kAllBlobs, z.kSingleWholeImageBlob)] + \
          [(hierarchy_tree, c) for c in (z.BlobHierarchies_kWholeImageBlob, z.BlobHierarchies_kGrayScale)]


@pytest.mark.parametrize("extract, conn", CONFIGS, ids=["exc foreground", "exc holes", "exc all", "exc single",
                                                        "hierarchy whole", "hierarchy grey"])
@pytest.mark.parametrize("name", sorted(TRANSFORMS))
def test_trees_survive_flips_and_transposition(extract, conn, name):
    turn, back = TRANSFORMS[name]
    for k, a in enumerate(IMAGES):
        assert tree(extract, turn(a), conn, back) == tree(extract, a, conn), "image %d" % k


@pytest.mark.parametrize("y, x", [(0, 1), (2, 1), (1, 0), (1, 2)], ids=["top", "bottom", "left", "right"])
def test_a_part_on_any_border_is_a_child_of_the_background(y, x):
    a = np.zeros((3, 3), np.uint8)
    a[y, x] = 255
    blobs, parents = exc_tree(a, z.kAllBlobs)
    assert [label for label, _ in blobs] == [0, 255] and parents == [-1, 0]


def test_a_part_cutting_the_background_apart_is_top_level():
    a = crafted()[6]
    blobs, parents = exc_tree(a, z.kAllBlobs)
    # the left piece, the bar, the right piece, the dot in each piece
    assert [(label, len(p)) for label, p in blobs] == [(0, 31), (255, 8), (0, 31), (255, 1), (255, 1)]
    assert parents == [-1, -1, -1, 0, 2]
