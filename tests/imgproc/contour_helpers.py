"""Small builders shared by the contour tests: images from text, point
arrays as Mats, container contents as tuples."""
import numpy as np

import pyzenv
from tests.core.expr_helpers import over, read


class Images:
    """Mats over arrays the holder keeps alive."""

    def __init__(self):
        self.kept = []

    def array(self, arr, dtype=np.uint8):
        a = np.ascontiguousarray(np.asarray(arr, dtype))
        self.kept.append(a)
        return over(a)

    def text(self, rows, dtype=np.uint8):
        """'#' (or a digit: its value) on '.' background."""
        a = np.array([[0 if c == "." else (255 if c == "#" else int(c)) for c in r] for r in rows], dtype)
        return self.array(a, dtype)

    def points(self, pts, dtype=np.int32):
        """An N x 1 two-channel Mat of points."""
        a = np.asarray(pts, dtype).reshape(-1, 1, 2)
        return self.array(a, dtype)


def chains(vv):
    return [[(p.x, p.y) for p in c] for c in vv]


def links(h):
    return [tuple(v[k] for k in range(4)) for v in h]


def mat_points(m):
    return [tuple(p) for p in read(m, np.int32, 2).reshape(-1, 2)]


def shoelace(pts):
    return sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1] for i in range(len(pts)))


def ring_i(pts):
    return pyzenv.Ring2i([pyzenv.Point2i(*p) for p in pts])


def ring_f(pts):
    return pyzenv.Ring2f([pyzenv.Point2f(*p) for p in pts])


def multipoint_f(pts):
    return pyzenv.MultiPoint2f([pyzenv.Point2f(float(x), float(y)) for x, y in pts])


def polygon_i(outer, *holes):
    p = pyzenv.Polygon2i()
    p.outer = ring_i(outer)
    for h in holes:
        p.inners.push_back(ring_i(h))
    return p
