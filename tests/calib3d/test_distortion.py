"""Distortion grids and the grid-based distortion of images, points,
polygons and regions: the lattice and its order, the displaced and stretched
grids (every cell convex), the dispatchers' forms and texts, the mesh mapping
against SciPy's linear grid interpolation, the thin-plate spline, round trips
through every strength, nothing beyond the mesh or where it folds, aliasing."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, point2f_seq, read
from tests.core.expr_helpers import over

W, H = 640, 480
MP = "lumenfold::geometry::MultiPoint2f"


def grids(*args, size=(W, H)):
    g1, g2 = pyzenv.MultiPoint2f(), pyzenv.MultiPoint2f()
    assert z.get_distortion_grids(pyzenv.ZnSize(*size), g1, g2, *args) is True
    return g1, g2


def pts(g):
    return np.array([[p.x, p.y] for p in g], float)


def multipoint(a):
    return point2f_seq(pyzenv.MultiPoint2f, a)


def ring(a):
    return point2f_seq(pyzenv.Ring2f, a)


def polygon(outer, *holes):
    p = pyzenv.Polygon2f()
    p.outer = ring(outer)
    for h in holes:
        p.inners.append(ring(h))
    return p


def poly_pts(p):
    return [pts(p.outer)] + [pts(h) for h in p.inners]


def map_points(a, g1, g2, kind=None, everywhere=True):
    """The images of the points; with everywhere=False, NaN where the mapping
    gives none (the output point then keeps what it held)."""
    out = []
    for x, y in a:
        q = pyzenv.Point2f(-7, -7)
        args = (pyzenv.Point2f(float(x), float(y)), q, g1, g2) + (() if kind is None else (kind,))
        ok = z.point_distortion(*args)
        assert ok is True or (not everywhere and ok is False and (q.x, q.y) == (-7, -7))
        out.append((q.x, q.y) if ok else (np.nan, np.nan))
    return np.array(out, float)


# ---- the grids ---------------------------------------------------------------

def test_lattice_layout_order_and_default_strength():
    g1, g2 = grids()
    a, b = pts(g1), pts(g2)
    assert len(a) == 25
    j, i = np.mgrid[0:5, 0:5]
    np.testing.assert_allclose(a, np.c_[i.ravel() * (W - 1) / 4, j.ravel() * (H - 1) / 4], atol=1e-4)
    d = np.abs(b - a)
    s = 0.02 * np.hypot(W, H)
    assert d.max() <= s + 1e-3 and d.max() > 0.5 * s
    # The same seed gives the same grid, another seed another.
    assert np.array_equal(pts(grids(-1.0, 1)[1]), b)
    assert not np.array_equal(pts(grids(-1.0, 2)[1]), b)


def test_strength_is_capped_below_folding_and_stretch_is_affine():
    a, b = map(pts, grids(1000.0, 3, 9))
    assert np.abs(b - a).max() <= 0.45 * (H - 1) / 8 + 1e-3
    a, b = map(pts, grids(20.0, 3, 4, z.kDistortionStretch))
    c = np.array([(W - 1) / 2, (H - 1) / 2])
    scale = (b - c)[a != c] / (a - c)[a != c]
    sx = (b - c)[:, 0][a[:, 0] != c[0]] / (a - c)[:, 0][a[:, 0] != c[0]]
    sy = (b - c)[:, 1][a[:, 1] != c[1]] / (a - c)[:, 1][a[:, 1] != c[1]]
    assert np.ptp(sx) < 1e-5 and np.ptp(sy) < 1e-5 and scale.size
    assert 0 < abs(sx[0] - 1) <= 20 / (np.hypot(W, H) / 2) + 1e-6


@pytest.mark.parametrize("size,args", [
    ((0, 480), ()), ((640, 1), ()), ((640, 480), (1.0, 1, 1)), ((640, 480), (float("inf"),)),
    ((640, 480), (float("nan"),)), ((640, 480), (-1.0, 1, 5, 7)),
])
def test_grids_refused_leave_the_grids(size, args):
    g1, g2 = multipoint([(1, 2)]), multipoint([(3, 4)])
    assert z.get_distortion_grids(pyzenv.ZnSize(*size), g1, g2, *args) is False
    assert pts(g1).tolist() == [[1, 2]] and pts(g2).tolist() == [[3, 4]]


def test_lattice_size_is_capped():
    g1, g2 = pyzenv.MultiPoint2f(), pyzenv.MultiPoint2f()
    with pytest.raises(ValueError, match="^n asks for 8193 x 8193"):
        z.get_distortion_grids(pyzenv.ZnSize(W, H), g1, g2, -1.0, 1, 8193)
    assert len(g1) == 0


def test_grids_dispatch_forms_and_defaults():
    size = pyzenv.ZnSize(W, H)
    ref = [pts(g) for g in grids(-1.0, 1, 5, 0)]
    assert all(np.array_equal(pts(a), b) for a, b in zip(grids(), ref))
    # An int as the strength is the float.
    assert np.array_equal(pts(grids(2)[1]), pts(grids(2.0)[1]))
    g1, g2 = pyzenv.MultiPoint2f(), pyzenv.MultiPoint2f()
    for seed in (0, 4294967295):
        assert z.get_distortion_grids(size, g1, g2, -1.0, seed) is True
    # An element of a container is filled in place.
    v = pyzenv.MultiPoint2fVec(2)
    assert z.get_distortion_grids(size, v[0], v[1], -1.0, 1, 3) is True
    assert len(v[0]) == 9 and len(v[1]) == 9


GRID_TEXT = ("Wrong number or type of arguments for overloaded function 'get_distortion_grids'.\n"
             "  Possible C/C++ prototypes are:\n" + "".join(
                 "    zenv::get_distortion_grids(zenv::Size const &,%s &,%s &%s)\n" % (MP, MP, tail) for tail in (
                     ",float,unsigned int,int,zenv::DistortionTypes", ",float,unsigned int,int",
                     ",float,unsigned int", ",float", "")))


@pytest.mark.parametrize("args", [
    (), ("size",), ("size", "g"), ("size", "g", None), (None, "g", "g"), ("size2f", "g", "g"),
    ("size", "vec", "g"), ("size", "g", [(0, 0)]), ("size", "ring", "g"), ("size", "g", "g", 1.0, -1),
    ("size", "g", "g", 1.0, 4294967296), ("size", "g", "g", 1e39), ("size", "g", "g", 1.0, 1, 2.0),
    ("size", "g", "g", 1.0, 1, 5, 2 ** 31), ("size", "g", "g", 1.0, 1, 5, "0"),
])
def test_grids_refusals(args):
    objs = {"size": pyzenv.ZnSize(W, H), "size2f": pyzenv.ZnSize2f(W, H), "g": pyzenv.MultiPoint2f(),
            "vec": pyzenv.Point2fVec(), "ring": pyzenv.Ring2f()}
    with pytest.raises(TypeError) as e:
        z.get_distortion_grids(*[objs.get(a, a) if isinstance(a, str) and a in objs else a for a in args])
    assert str(e.value) == GRID_TEXT


def test_grids_count_error_keeps_the_prototypes():
    g = pyzenv.MultiPoint2f()
    with pytest.raises(TypeError) as e:
        z.get_distortion_grids(pyzenv.ZnSize(W, H), g, g, 1.0, 1, 5, 0, 0)
    assert str(e.value) == "get_distortion_grids expected at most 7 arguments, got 8\nAdditional information:\n" + \
        GRID_TEXT


# ---- the mappings --------------------------------------------------------------

FIRST = {"image_distortion": "zenv::Mat const &,zenv::Mat &",
         "point_distortion": "lumenfold::geometry::Point2f const &,lumenfold::geometry::Point2f &",
         "polygon_distortion": "lumenfold::geometry::Polygon2f const &,lumenfold::geometry::Polygon2f &",
         "region_distortion": "lumenfold::geometry::MultiPolygon2f const &,lumenfold::geometry::MultiPolygon2f &"}
MAKE = {"image_distortion": pyzenv.Mat, "point_distortion": pyzenv.Point2f, "polygon_distortion": pyzenv.Polygon2f,
        "region_distortion": pyzenv.MultiPolygon2f}
WRONG = {"image_distortion": pyzenv.Point2f, "point_distortion": pyzenv.ZnPoint2f,
         "polygon_distortion": pyzenv.Polygon2i, "region_distortion": pyzenv.Polygon2f}


def map_text(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n"
            "    zenv::%s(%s,%s const &,%s const &,zenv::DistortionTypes)\n    zenv::%s(%s,%s const &,%s const &)\n"
            % (name, name, FIRST[name], MP, MP, name, FIRST[name], MP, MP))


@pytest.mark.parametrize("name", sorted(FIRST))
@pytest.mark.parametrize("case", ["three", "none_first", "wrong_first", "none_grid", "vec_grid", "list_grid",
                                  "float_kind", "big_kind", "six"])
def test_mapping_refusals(name, case):
    g = pyzenv.MultiPoint2f()
    a, b = MAKE[name](), MAKE[name]()
    args = {"three": (a, b, g), "none_first": (None, b, g, g), "wrong_first": (WRONG[name](), b, g, g),
            "none_grid": (a, b, g, None), "vec_grid": (a, b, pyzenv.Point2fVec(), g), "list_grid": (a, b, [], g),
            "float_kind": (a, b, g, g, 1.0), "big_kind": (a, b, g, g, 2 ** 31), "six": (a, b, g, g, 0, 0)}[case]
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*args)
    text = map_text(name)
    if case == "six":
        text = "%s expected at most 5 arguments, got 6\nAdditional information:\n" % name + text
    assert str(e.value) == text


@pytest.fixture(scope="module")
def lattice():
    return grids(-1.0, 7, 5)


def test_mesh_mapping_is_scipys_linear_grid_interpolation(lattice):
    from scipy.interpolate import RegularGridInterpolator
    g1, g2 = lattice
    a, b = pts(g1), pts(g2)
    xs, ys = a[:5, 0], a[::5, 1]
    disp = (b - a).reshape(5, 5, 2)
    f = RegularGridInterpolator((ys, xs), disp, method="linear")
    rng = np.random.default_rng(1)
    q = np.c_[rng.uniform(0, W - 1, 300), rng.uniform(0, H - 1, 300)]
    # Hard inputs: the nodes, the cell edges, the image corners.
    q = np.r_[q, a, [[xs[1], 37.5], [300.25, ys[2]], [W - 1, H - 1], [0, H - 1]]]
    want = q + f(q[:, ::-1])
    got = map_points(q, g1, g2)
    np.testing.assert_allclose(got, np.float32(want), atol=2e-4)
    # Every node lands on its node.
    np.testing.assert_array_equal(map_points(a, g1, g2), b)


def test_round_trip_beyond_the_mesh_and_the_same_grid_twice(lattice):
    g1, g2 = lattice
    rng = np.random.default_rng(2)
    q = np.c_[rng.uniform(0, W - 1, 400), rng.uniform(0, H - 1, 400)].astype(np.float32)
    back = map_points(map_points(q, g1, g2), g2, g1)
    assert np.abs(back - q).max() < 0.01
    # Beyond the grid the mapping gives nothing: no cell holds the point.
    out = np.array([[-1, 100], [W, 100], [300, -0.5], [300, H - 0.5], [-40, -40]], np.float32)
    assert np.isnan(map_points(out, g1, g2, everywhere=False)).all()
    wide = np.c_[rng.uniform(-40, W + 40, 400), rng.uniform(-40, H + 40, 400)].astype(np.float32)
    for g in (g1, g2):
        np.testing.assert_array_equal(map_points(wide, g, g), wide)
    # kDistortionStretch maps the same way; 5, no distortion kind, is refused.
    np.testing.assert_array_equal(map_points(q[:20], g1, g2, z.kDistortionStretch), map_points(q[:20], g1, g2))
    assert z.point_distortion(pyzenv.Point2f(1, 2), pyzenv.Point2f(), g1, g2, 5) is False


def test_spline_for_other_grids():
    rng = np.random.default_rng(3)
    a = rng.uniform(0, 500, (7, 2))
    b = a + rng.uniform(-10, 10, a.shape)
    g1, g2 = multipoint(a), multipoint(b)
    np.testing.assert_allclose(map_points(a, g1, g2), b, atol=2e-3)
    # An affine pair of grids maps affinely everywhere.
    A = np.array([[1.1, 0.2], [-0.1, 0.9]])
    c = a @ A.T + [5, -3]
    q = rng.uniform(0, 500, (50, 2))
    np.testing.assert_allclose(map_points(q, g1, multipoint(c)), q @ A.T + [5, -3], atol=2e-3)


@pytest.mark.parametrize("a,b", [
    ([(0, 0), (1, 1), (2, 2), (3, 3)], [(0, 0), (1, 1), (2, 2), (3, 3)]),  # on one line
    ([(0, 0), (5, 0), (0, 5), (0, 5)], [(0, 0), (5, 0), (0, 5), (1, 5)]),  # a repeated point
    ([(0, 0), (5, 0)], [(0, 0), (5, 0)]),                                    # too few
    ([(0, 0), (5, 0), (0, 5)], [(0, 0), (5, 0)]),                            # lengths differ
    ([(0, 0), (5, 0), (0, float("nan"))], [(0, 0), (5, 0), (0, 5)]),         # not finite
])
def test_grids_without_a_mapping(a, b):
    out = pyzenv.Point2f(7, 7)
    assert z.point_distortion(pyzenv.Point2f(1, 1), out, multipoint(a), multipoint(b)) is False
    assert (out.x, out.y) == (7, 7)


def test_a_folded_lattice_maps_nothing_where_it_folds():
    # Point (1, 1) of a 5 x 5 lattice of step 10 pushed past its right
    # neighbour: the cells around it fold and lie over their neighbours.
    a = np.array([[i * 10.0, j * 10.0] for j in range(5) for i in range(5)])
    b = a.copy()
    b[6] = [22, 10]
    g1, g2 = multipoint(a), multipoint(b)
    far = np.array([[35, 35], [31.5, 38], [40, 40], [5, 35], [38, 2]], float)
    np.testing.assert_array_equal(map_points(far, g1, g2), far)
    np.testing.assert_array_equal(map_points(far, g2, g1), far)
    near = np.array([[15, 5], [5, 15], [21, 8], [12, 12], [25, 5]], float)
    assert np.isnan(map_points(near, g1, g2, everywhere=False)).all()
    assert np.isnan(map_points(near, g2, g1, everywhere=False)).all()
    # The image maps the same way: nothing where the grid folds.
    dst = pyzenv.Mat()
    assert z.image_distortion(mat(np.full((41, 41), 100, np.uint8)), dst, g1, g2) is True
    img = read(dst, np.uint8)
    assert img[35, 35] == 100 and img[5, 15] == 0 and img[8, 21] == 0


def test_seven_rows_of_faults():
    """Points and images through strong grids, and points that are not
    numbers."""
    g1, g2 = grids(1000.0, 4, 5)
    q = pyzenv.Point2f(-7, -7)
    # The inverse of a point is a point whose image is the point.
    rng = np.random.default_rng(4)
    pts = np.r_[[[136, 368]], np.c_[rng.uniform(0, W - 1, 2000), rng.uniform(0, H - 1, 2000)]].astype(np.float32)
    back = map_points(pts, g2, g1, everywhere=False)
    mapped = ~np.isnan(back[:, 0])
    assert mapped.mean() > 0.9
    np.testing.assert_allclose(map_points(back[mapped], g1, g2), pts[mapped], rtol=0, atol=0.01)
    # Every pixel whose source lies in the image is filled.
    h1, h2 = grids(1000.0, 1, 5, size=(320, 240))
    dst = pyzenv.Mat()
    assert z.image_distortion(mat(np.full((240, 320), 100, np.uint8)), dst, h1, h2) is True
    img = read(dst, np.uint8)
    ys, xs = np.mgrid[0:240, 0:320]
    src = map_points(np.c_[xs.ravel(), ys.ravel()], h2, h1, everywhere=False).reshape(240, 320, 2)
    inside = (src[..., 0] >= 0) & (src[..., 0] <= 319) & (src[..., 1] >= 0) & (src[..., 1] <= 239)
    assert inside.mean() > 0.9
    assert (img[inside] == 100).all() and (img[np.isnan(src[..., 0])] == 0).all()
    # Not a number, on a mesh and on the spline.
    spline = (multipoint([(0, 0), (50, 0), (0, 50), (40, 45), (20, 10)]),
              multipoint([(1, 0), (52, 1), (0, 49), (41, 47), (21, 10)]))
    for v in (float("nan"), float("inf"), -float("inf")):
        for a, b in ((g1, g2), (g2, g1)) + (spline,):
            assert z.point_distortion(pyzenv.Point2f(v, 3), q, a, b) is False
            assert z.point_distortion(pyzenv.Point2f(3, v), q, a, b) is False
        poly, out = polygon([(10, 10), (v, 20), (20, 30)]), polygon([(1, 1), (2, 2), (1, 2)])
        assert z.polygon_distortion(poly, out, g1, g2) is False
        assert poly_pts(out)[0].tolist() == [[1, 1], [2, 2], [1, 2]]
    assert (q.x, q.y) == (-7, -7)


def cell_turns(g, n):
    """The turn of every cell corner: (next - corner) x (previous - corner)."""
    p = pts(g).reshape(n, n, 2)
    quad = np.stack([p[:-1, :-1], p[:-1, 1:], p[1:, 1:], p[1:, :-1]], axis=2)  # a, b, c, d per cell
    nxt, prv = np.roll(quad, -1, axis=2) - quad, np.roll(quad, 1, axis=2) - quad
    return nxt[..., 0] * prv[..., 1] - nxt[..., 1] * prv[..., 0]


@pytest.mark.parametrize("n", [3, 5, 9])
@pytest.mark.parametrize("share", [0.1, 0.5, 1.0, 1e4, -1])
@pytest.mark.parametrize("kind", [z.kDistortionGrid, z.kDistortionStretch])
def test_round_trips_through_every_strength(n, share, kind):
    cap = 0.45 * (H - 1) / (n - 1)
    strength = -1.0 if share < 0 else share * cap
    rng = np.random.default_rng(n)
    for seed in range(2):
        g1, g2 = grids(strength, seed, n, kind)
        # Every cell convex with room to spare.
        assert cell_turns(g2, n).min() >= (W - 1) / (n - 1) * (H - 1) / (n - 1) / 8 * (1 - 1e-4)
        p = np.r_[pts(g1), [[0, 100], [W - 1, 17.5], [300.5, H - 1]],
                  np.c_[rng.uniform(0, W - 1, 300), rng.uniform(0, H - 1, 300)]].astype(np.float32)
        np.testing.assert_allclose(map_points(map_points(p, g1, g2), g2, g1), p, rtol=0, atol=0.01)
        q = map_points(p, g2, g1, everywhere=False)
        ok = ~np.isnan(q[:, 0])
        assert ok.mean() > 0.5
        np.testing.assert_allclose(map_points(q[ok], g1, g2), p[ok], rtol=0, atol=0.01)


def test_polygons_and_regions_vertex_by_vertex(lattice):
    g1, g2 = lattice
    outer = [(50, 50), (400, 60), (380, 300), (60, 320), (50, 50)]
    hole = [(100, 100), (150, 100), (150, 150), (100, 100)]
    p = polygon(outer, hole)
    out = pyzenv.Polygon2f()
    assert z.polygon_distortion(p, out, g1, g2) is True
    got = poly_pts(out)
    np.testing.assert_array_equal(got[0], map_points(outer, g1, g2))
    np.testing.assert_array_equal(got[1], map_points(hole, g1, g2))
    region = pyzenv.MultiPolygon2f()
    region.append(p)
    region.append(polygon([(10, 10), (30, 10), (20, 30)]))
    r_out = pyzenv.MultiPolygon2f()
    assert z.region_distortion(region, r_out, g1, g2) is True
    assert len(r_out) == 2
    np.testing.assert_array_equal(poly_pts(r_out[0])[0], got[0])
    np.testing.assert_array_equal(poly_pts(r_out[1])[0], map_points([(10, 10), (30, 10), (20, 30)], g1, g2))


def test_one_object_as_input_and_output(lattice):
    g1, g2 = lattice
    p = pyzenv.Point2f(123.5, 45.25)
    sep = pyzenv.Point2f()
    z.point_distortion(p, sep, g1, g2)
    assert z.point_distortion(p, p, g1, g2) is True and (p.x, p.y) == (sep.x, sep.y)
    poly = polygon([(50, 50), (400, 60), (380, 300), (50, 50)], [(100, 100), (150, 100), (150, 150), (100, 100)])
    sep = pyzenv.Polygon2f()
    z.polygon_distortion(poly, sep, g1, g2)
    assert z.polygon_distortion(poly, poly, g1, g2) is True
    assert all(np.array_equal(a, b) for a, b in zip(poly_pts(poly), poly_pts(sep)))
    region = pyzenv.MultiPolygon2f()
    region.append(polygon([(50, 50), (400, 60), (380, 300), (50, 50)]))
    sep = pyzenv.MultiPolygon2f()
    z.region_distortion(region, sep, g1, g2)
    assert z.region_distortion(region, region, g1, g2) is True
    assert np.array_equal(poly_pts(region[0])[0], poly_pts(sep[0])[0])
    # One grid object as both grids: the identity.
    q = pyzenv.Point2f()
    assert z.point_distortion(pyzenv.Point2f(3.5, 4.5), q, g2, g2) is True and (q.x, q.y) == (3.5, 4.5)
    # An element proxy of a container as the output is written in place.
    v = pyzenv.Polygon2fVec(1)
    assert z.polygon_distortion(poly, v[0], g1, g2) is True and len(v[0].outer) == 4


def source_image(dtype=np.uint8, channels=1, noise=5.0):
    rng = np.random.default_rng(4)
    y, x = np.mgrid[0:H, 0:W]
    base = 128 + 60 * np.sin(x / 17.0) * np.cos(y / 23.0)
    img = base[..., None] + rng.normal(0, noise, (H, W, channels))
    if channels == 1:
        img = img[..., 0]
    return np.clip(img, 0, 255).astype(dtype)


def inverse_map(g1, g2):
    """Every pixel's source position, through the point mapping from grid2 to grid1."""
    ys, xs = np.mgrid[0:H, 0:W]
    q = np.c_[xs.ravel(), ys.ravel()]
    back = np.empty((len(q), 2))
    p, out = pyzenv.Point2f(), pyzenv.Point2f()
    for k, (x, y) in enumerate(q):
        p.x, p.y = float(x), float(y)
        back[k] = (out.x, out.y) if z.point_distortion(p, out, g2, g1) else (np.nan, np.nan)
    return back[:, 0].reshape(H, W), back[:, 1].reshape(H, W)


def test_image_is_sampled_at_the_inverse_map(lattice):
    from scipy import ndimage
    g1, g2 = lattice
    src = source_image(np.float32)
    dst = pyzenv.Mat()
    assert z.image_distortion(mat(src), dst, g1, g2) is True
    got = read(dst, np.float32)
    assert got.shape == (H, W)
    mx, my = inverse_map(g1, g2)
    want = ndimage.map_coordinates(src, [my, mx], order=1, mode="constant", cval=0)
    inner = (mx > 1) & (my > 1) & (mx < W - 2) & (my < H - 2)
    assert np.abs(got - want)[inner].max() < 0.05
    # Pixels that map nowhere are 0.
    assert np.isnan(mx).any() and (got[np.isnan(mx)] == 0).all()
    # Content at f(p) is the source at p: there and back gives the source
    # again (a smooth one: twice bilinear smooths noise).
    smooth = source_image(np.float32, noise=0)
    there, back = pyzenv.Mat(), pyzenv.Mat()
    assert z.image_distortion(mat(smooth), there, g1, g2) is True
    assert z.image_distortion(there, back, g2, g1) is True
    r = read(back, np.float32)
    src = smooth
    core = np.zeros_like(inner)
    core[40:-40, 40:-40] = True
    assert np.abs(r - src)[core].mean() < 0.5


@pytest.mark.parametrize("size,n,seed", [((640, 480), 5, 7), ((300, 300), 9, 3), ((97, 61), 4, 2), ((1100, 90), 3, 5)])
def test_image_rows_follow_the_point_mapping(size, n, seed):
    # The rows of an image are mapped in spans between exactly mapped
    # pixels: a linear ramp sampled through them gives every pixel's source
    # position, which the point mapping gives one by one.
    w, h = size
    g1, g2 = grids(-1.0, seed, n, size=size)
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
    got = []
    for plane in (xs, ys, np.ones_like(xs)):
        out = pyzenv.Mat()
        assert z.image_distortion(mat(plane, np.float64), out, g1, g2) is True
        got.append(read(out, np.float64))
    rows = np.arange(0, h, 7)
    q = np.array([(x, y) for y in rows for x in range(w)], float)
    want = map_points(q, g2, g1, everywhere=False).reshape(len(rows), w, 2)
    inside = got[2][rows] == 1  # all four taps inside the source
    assert inside.mean() > 0.5
    assert (got[2][rows][np.isnan(want[..., 0])] == 0).all()
    for k in range(2):
        np.testing.assert_allclose(got[k][rows][inside], want[..., k][inside], rtol=0, atol=2e-4)


@pytest.mark.parametrize("dtype,channels", [(np.uint8, 1), (np.uint8, 3), (np.uint16, 1), (np.float64, 2)])
def test_image_types_identity_and_aliasing(lattice, dtype, channels):
    g1, g2 = lattice
    src = source_image(dtype, channels)
    m = over(src).clone()
    same = pyzenv.Mat()
    assert z.image_distortion(m, same, g1, g1) is True
    np.testing.assert_array_equal(read(same, dtype, channels), src)
    sep = pyzenv.Mat()
    assert z.image_distortion(m, sep, g1, g2) is True
    assert not np.array_equal(read(sep, dtype, channels), src)
    assert z.image_distortion(m, m, g1, g2) is True
    np.testing.assert_array_equal(read(m, dtype, channels), read(sep, dtype, channels))


def test_images_refused():
    g1, g2 = grids()
    dst = pyzenv.Mat(2, 2, z.ZN_8UC1)
    assert z.image_distortion(pyzenv.Mat(), dst, g1, g2) is False
    assert z.image_distortion(mat(np.zeros((4, 4), np.int32)), dst, g1, g2) is False
    assert z.image_distortion(mat(np.zeros((4, 4), np.uint8)), dst, g1, pyzenv.MultiPoint2f()) is False
    assert (dst.rows, dst.cols) == (2, 2)
