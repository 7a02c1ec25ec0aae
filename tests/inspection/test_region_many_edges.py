"""Regions and masks of shapes with many short edges (a vertex at every pixel
of their long sides): a shape standing upright covers the pixels of the same
shape lying down, transposed, however tall it is; sets of many such
polygons with holes, and the polygons of tall ellipses, cover the pixels of
the brute-force rule. The tallest shapes run in a subprocess: a rasteriser
whose work grows with rows times edges would not get through them."""
from fractions import Fraction

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import ROOT, run_python

P, Pf, S = pyzenv.Point2i, pyzenv.Point2f, pyzenv.Size2f

TALL = r'''
import numpy as np
import _pyzenv as z
import pyzenv as pz
from tests.core.expr_helpers import read

N = 1 << 18


def sets(shape, kind):
    out = pz.MultiPolygon2i() if kind == "i" else pz.MultiPolygon2f()
    pz.convert_to_multipolygon(out, shape, *(() if kind == "i" else (1.0,)))
    return out


def pixels(shape):
    return read(pz.Region(shape).to_mat(pz.ZnSize(0, 0)), np.uint8)


def drawn(shape, rows, cols):
    holder = np.zeros((rows, cols), np.uint8)
    m = pz.from_numpy(holder)
    args = (True, -1) if isinstance(shape, pz.MultiPolygon2i) else (-1,)
    assert z.draw(m, shape, pz.ZnScalar(255), *args)
    return holder


# A one-pixel strip on the pixel grid, and a wider one turned a little (its
# vertices off the grid), each standing and lying down.
for width, cx, cy, turn in ((1, 10.5, N / 2, 0.0), (1.5, 10.25, N / 2 + 0.3, 1e-4)):
    for kind in ("i", "f"):
        standing = sets(pz.RotateRect2f(pz.Point2f(cx, cy), pz.Size2f(width, N), pz.Radian(turn)), kind)
        lying = sets(pz.RotateRect2f(pz.Point2f(cy, cx), pz.Size2f(N, width), pz.Radian(-turn)), kind)
        assert len(standing[0].outer) >= 2 * N
        for a, b in ((standing, lying), (standing[0], lying[0]), (standing[0].outer, lying[0].outer)):
            tall = pixels(a)
            assert tall.shape[0] > N and tall.sum() > 255 * N
            z.set_thread_num(1)
            one = pixels(a)
            z.set_thread_num(0)
            assert np.array_equal(tall, one), (width, kind, "threads")
            assert np.array_equal(tall, pixels(b).T), (width, kind, type(a).__name__)
        assert np.array_equal(drawn(standing, N + 4, 16), drawn(lying, 16, N + 4).T), (width, kind, "drawn")
print("ok")
'''


def test_tall_many_edged_shapes_cover_the_lying_ones_transposed():
    code, out, err = run_python(TALL, extra_path=[ROOT])
    assert code == 0 and out.strip() == "ok", err


# ---- brute force -----------------------------------------------------------------

def covered(rings, shape, scale=1):
    """Pixels (x, y) of `shape` whose centre lies inside the first ring or on
    its boundary, less the open insides of the others, by the even-odd rule in
    exact integers (vertices and centres in units of 1 / scale)."""
    h, w = shape
    Y, X = np.mgrid[0:h, 0:w].astype(np.int64) * scale

    def side(ring):
        ring = np.asarray(ring, np.int64)
        a, b = ring, np.roll(ring, -1, axis=0)
        inside = np.zeros(shape, bool)
        on = np.zeros(shape, bool)
        for (ax, ay), (bx, by) in zip(a, b):
            cross = (bx - ax) * (Y - ay) - (by - ay) * (X - ax)
            on |= (cross == 0) & (X >= min(ax, bx)) & (X <= max(ax, bx)) & (Y >= min(ay, by)) & (Y <= max(ay, by))
            if ay != by:
                lhs, rhs = (X - ax) * (by - ay), (Y - ay) * (bx - ax)
                inside ^= ((ay > Y) != (by > Y)) & ((lhs < rhs) if by > ay else (lhs > rhs))
        return inside & ~on, on

    inside, on = side(rings[0])
    mask = inside | on
    for hole in rings[1:]:
        hin, _ = side(hole)
        mask &= ~hin
    return mask


def zigzag(x0, y0, height, width, step=1):
    """A column with a vertex at every `step` rows of both sides, the right
    side bulging out by a pixel at every other vertex."""
    right = [(x0 + width + (k // step) % 2, y0 + k) for k in range(0, height + 1, step)]
    left = [(x0, y0 + k) for k in range(height, -1, -step)]
    return right + left


def test_stacked_many_edged_polygons_with_holes_cover_the_rule():
    # Eighty columns on ten rows of bands, each with a many-edged hole; the
    # columns of a band overlap the next band's.
    polygons = []
    for k in range(80):
        x0, y0 = 3 + (k % 8) * 7, 2 + (k // 8) * 9
        shell = zigzag(x0, y0, 12, 5)
        hole = zigzag(x0 + 2, y0 + 3, 6, 1)
        polygons.append((shell, hole))
    region = pyzenv.MultiPolygon2i()
    for shell, hole in polygons:
        p = pyzenv.Polygon2i()
        p.outer = pyzenv.Ring2i([P(x, y) for x, y in shell])
        p.inners = pyzenv.Ring2iVec([pyzenv.Ring2i([P(x, y) for x, y in hole])])
        region.push_back(p)
    shape = (100, 64)
    want = np.zeros(shape, bool)
    for shell, hole in polygons:
        want |= covered([shell, hole], shape)
    got = read(pyzenv.Region(region).to_mat(pyzenv.ZnSize(shape[1], shape[0])), np.uint8) != 0
    assert np.array_equal(got, want)
    holder = np.zeros(shape, np.uint8)
    z.Mat_set_to(pyzenv.from_numpy(holder), pyzenv._InputArray(255.0), region)
    assert np.array_equal(holder != 0, want)


@pytest.mark.parametrize("kind", ["i", "f"])
@pytest.mark.parametrize("turn", [0.0, 0.3])
def test_polygons_of_tall_ellipses_cover_the_rule(kind, turn):
    e = pyzenv.Ellipse2f(Pf(50.25, 150.5), S(5, 290), pyzenv.Radian(turn))
    sets = pyzenv.MultiPolygon2i() if kind == "i" else pyzenv.MultiPolygon2f()
    pyzenv.convert_to_multipolygon(sets, e, *(() if kind == "i" else (0.5,)))
    ring = [(p.x, p.y) for p in sets[0].outer]
    assert len(ring) > 400
    scale = 1 if kind == "i" else 1 << 20  # float vertices on the rasteriser's grid of 2^-20 px
    fixed = [(round(Fraction(x) * scale), round(Fraction(y) * scale)) for x, y in ring]
    shape = (305, 100)
    got = read(pyzenv.Region(sets).to_mat(pyzenv.ZnSize(shape[1], shape[0])), np.uint8) != 0
    assert np.array_equal(got, covered([fixed], shape, scale))
