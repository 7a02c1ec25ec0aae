"""Regions and masks of shapes with many short edges (a vertex at every pixel
of their long sides): a shape standing upright covers the pixels of the same
shape lying down, transposed, however tall it is; sets of many such
polygons with holes, and the polygons of tall ellipses, cover the pixels of
the brute-force rule, and so do shapes whose lowest vertices sit on pixel
centres (tips, needles, a hole's tip) and shapes of upright walls, alone on
their rows or beside another polygon, as regions and as fills of 8U, 16U and
32F (the rule checked against Shapely where it takes the polygon). The
tallest shapes run in a subprocess: a rasteriser whose work grows with rows
times edges would not get through them."""
from fractions import Fraction

import numpy as np
import pytest
import shapely

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.helpers import ROOT, run_python

P, Pf, S = pyzenv.Point2i, pyzenv.Point2f, pyzenv.Size2f

TALL = r'''
import numpy as np
import _pyzenv as z
import pyzenv as pz
from tests.core.expr_helpers import over, read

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


# ---- vertices where a pixel comes from an edge's far end -------------------------

# Rings (outer first, then holes) whose lowest vertices fall on pixel centres
# in the ways a row can meet them: a tip where both edges end, a needle of no
# width, tips beside a level run, a repeated tip, tips off the grid, a hole's
# tip, the needle's tip on the image's last row, rings of one and two points.
VERTEX_CASES = {
    "tip": [[(2, 1), (12, 1), (7, 9)]],
    "needle": [[(2, 2), (10, 2), (10, 5), (6, 5), (6, 11), (6, 5), (2, 5)]],
    "two tips": [[(1, 1), (13, 1), (10, 8), (7, 3), (4, 8)]],
    "level bottom": [[(2, 1), (12, 1), (9, 7), (8, 7), (5, 7)]],
    "repeated tip": [[(2, 1), (12, 1), (7, 9), (7, 9), (7, 9)]],
    "tip between columns": [[(2, 1), (12, 1), (7.5, 9)]],
    "tip between rows": [[(2, 1), (12, 1), (7, 8.5)]],
    "hole's tip": [[(0, 0), (16, 0), (16, 13), (0, 13)], [(4, 3), (12, 3), (8, 10)]],
    "one point": [[(5, 5)]],
    "two points": [[(3, 2), (7, 9)]],
}
BESIDE = [(20, 0), (24, 0), (24, 12), (20, 12)]  # a second polygon on the same rows


def _off_grid(ring):
    """The ring with a vertex a quarter pixel along its first edge when that
    edge is level: the same shape, but no longer on the integer grid."""
    (x0, y0), (x1, y1) = ring[0], ring[1 % len(ring)]
    return [ring[0], (x0 + 0.25, y0)] + ring[1:] if y0 == y1 and x1 > x0 else ring


def _integral(rings):
    return all(v == int(v) for r in rings for p in r for v in p)


def _assert_covers_the_rule(polygons, kind):
    """The polygons (lists of rings in pixels, on a half-pixel grid) as one
    set of int or float vertices cover the pixels of the rule, as a region and
    as fills of 8U, 16U and 32F; the rule agrees with Shapely where Shapely
    takes the polygon."""
    shape = (12, 26)
    want = np.zeros(shape, bool)
    Y, X = np.mgrid[0:shape[0], 0:shape[1]]
    for p in polygons:
        rule = covered([[(round(2 * x), round(2 * y)) for x, y in r] for r in p], shape, 2)
        peer = shapely.Polygon(p[0], p[1:]) if len(p[0]) > 2 else None
        if peer is not None and peer.is_valid:
            assert np.array_equal(rule, shapely.covers(peer, shapely.points(X, Y)))
        want |= rule
    point, ring, poly_cls, multi_cls = ((P, pyzenv.Ring2i, pyzenv.Polygon2i, pyzenv.MultiPolygon2i) if kind == "i"
                                        else (Pf, pyzenv.Ring2f, pyzenv.Polygon2f, pyzenv.MultiPolygon2f))
    region = multi_cls()
    for p in polygons:
        q = poly_cls()
        q.outer = ring([point(x, y) for x, y in p[0]])
        for h in p[1:]:
            q.inners.push_back(ring([point(x, y) for x, y in h]))
        region.push_back(q)
    got = read(pyzenv.Region(region).to_mat(pyzenv.ZnSize(shape[1], shape[0])), np.uint8) != 0
    assert np.array_equal(got, want)
    args = (True, -1) if kind == "i" else (z.kFilled,)
    for dtype in (np.uint8, np.uint16, np.float32):
        holder = np.zeros(shape, dtype)
        assert z.draw(over(holder), region, pyzenv.ZnScalar(255), *args) is True
        assert np.array_equal(holder == 255, want), dtype


def _kinds(cases):
    return [(name, kind) for name, rings in cases.items() for kind in ("i", "f") if kind == "f" or _integral(rings)]


@pytest.mark.parametrize("beside", [False, True], ids=["alone", "beside"])
@pytest.mark.parametrize("name,kind", _kinds(VERTEX_CASES))
def test_vertices_on_pixel_centres_cover_the_rule(name, kind, beside):
    rings = [_off_grid(r) if kind == "f" else r for r in VERTEX_CASES[name]]
    _assert_covers_the_rule([rings] + ([[BESIDE]] if beside else []), kind)


# ---- upright walls --------------------------------------------------------------

# Shapes whose rows repeat the row above while no edge starts or ends: walls
# ending at different rows, a frame round a hole, sides traced through every
# pixel (runs of collinear vertices, one repeated), walls between columns,
# and an upright side beside a sloped one.
WALL_CASES = {
    "towers": [[(1, 1), (4, 1), (4, 9), (7, 9), (7, 4), (10, 4), (10, 11), (1, 11)]],
    "frame": [[(0, 0), (14, 0), (14, 11), (0, 11)], [(3, 2), (11, 2), (11, 8), (3, 8)]],
    "traced": [[(2, 0)] + [(2, y) for y in range(1, 11)] + [(2, 10), (6, 10), (6, 5), (9, 5), (9, 4)]
               + [(x, 4) for x in range(10, 14)] + [(13, 0)]],
    "between columns": [[(1.5, 0.5), (8.5, 0.5), (8.5, 10.5), (1.5, 10.5)]],
    "comb": [[(0, 0), (12, 0), (12, 10), (9, 10), (9, 3), (6, 3), (6, 10), (3, 10), (3, 3), (0, 3)]],
    "slope beside": [[(1, 1), (11, 1), (11, 11), (1, 4)]],
}


@pytest.mark.parametrize("beside", [False, True], ids=["alone", "beside"])
@pytest.mark.parametrize("name,kind", _kinds(WALL_CASES))
def test_upright_walls_cover_the_rule(name, kind, beside):
    rings = [_off_grid(r) if kind == "f" else r for r in WALL_CASES[name]]
    _assert_covers_the_rule([rings] + ([[BESIDE]] if beside else []), kind)
