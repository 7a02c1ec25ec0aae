"""Convex hulls, polygon approximation and inner rectangles: known answers,
brute force, aliasing, caps and the dispatchers."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import run_python
from tests.imgproc.contour_helpers import Images, mat_points, polygon_i, ring_i, shoelace

VEC = "std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > >"


def overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))


HULL = ["zenv::points_convex_hull(zenv::InputArray,zenv::OutputArray,bool,bool)",
        "zenv::points_convex_hull(zenv::InputArray,zenv::OutputArray,bool)",
        "zenv::points_convex_hull(zenv::InputArray,zenv::OutputArray)"]
APPROX = ["zenv::approx_poly_dp(zenv::InputArray,zenv::OutputArray,double,bool)",
          "zenv::approx_poly_dp(%s const &,%s &,double,bool)" % (VEC, VEC)]
INNER = ["zenv::max_area_inner_rect(lumenfold::geometry::Ring2i const &,lumenfold::geometry::Rect2i &)",
         "zenv::max_area_inner_rect(lumenfold::geometry::Polygon2i const &,lumenfold::geometry::Rect2i &)",
         "zenv::max_area_inner_rect(lumenfold::geometry::MultiPolygon2i const &,std::vector< lumenfold::geometry::Rect2i,std::allocator< lumenfold::geometry::Rect2i > > &)"]


@pytest.fixture
def img():
    return Images()


def brute_hull(pts):
    pts = sorted(set(pts))
    out = set()
    for a in pts:
        for b in pts:
            if a == b:
                continue
            cross = [(b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]) for q in pts]
            if all(c >= 0 for c in cross) and all(
                    c != 0 or min(a, b) <= q <= max(a, b) for c, q in zip(cross, pts)):
                out |= {a, b}
    return out


@pytest.mark.parametrize("seed", range(6))
def test_hull_against_brute_force(img, seed):
    g = np.random.default_rng(seed)
    pts = [tuple(p) for p in g.integers(-15, 15, (30, 2)).tolist()]
    out = pyzenv.Mat()
    pyzenv.points_convex_hull(pyzenv._InputArray(img.points(pts)), pyzenv._OutputArray(out))
    got = mat_points(out)
    assert set(got) == brute_hull(pts) and len(got) == len(set(got))
    assert shoelace(got) < 0 and got[0] == min(got)
    pyzenv.points_convex_hull(pyzenv._InputArray(img.points(pts)), pyzenv._OutputArray(out), True)
    assert shoelace(mat_points(out)) > 0
    pyzenv.points_convex_hull(pyzenv._InputArray(img.points(pts)), pyzenv._OutputArray(out), False, False)
    idx = read(out, np.int32).ravel().tolist()
    assert out.type() == 4 and [pts[i] for i in idx] == got


def test_hull_of_float_points_and_in_place(img):
    m = img.points([(0.5, 0.5), (2.5, 0.5), (1.5, 1.0), (2.5, 2.5), (0.5, 2.5)], np.float32)
    pyzenv.points_convex_hull(pyzenv._InputArray(m), pyzenv._OutputArray(m))
    assert m.type() == 13 and read(m, np.float32, 2).reshape(-1, 2).tolist() == [[0.5, 0.5], [0.5, 2.5], [2.5, 2.5], [2.5, 0.5]]


def test_approximation(img):
    zigzag = [(0, 0), (1, 0), (2, 1), (3, 0), (4, 0), (10, 0), (10, 10), (0, 10)]
    out = pyzenv.Mat()
    pyzenv.approx_poly_dp(pyzenv._InputArray(img.points(zigzag)), pyzenv._OutputArray(out), 1.5, True)
    assert mat_points(out) == [(0, 0), (10, 0), (10, 10), (0, 10)]
    pyzenv.approx_poly_dp(pyzenv._InputArray(img.points(zigzag)), pyzenv._OutputArray(out), 0.5, False)
    assert mat_points(out) == [(0, 0), (2, 1), (3, 0), (10, 0), (10, 10), (0, 10)]
    ring = ring_i(zigzag)
    line = pyzenv.LineString2i()
    pyzenv.approx_poly_dp(ring, line, 2, True)
    assert [(p.x, p.y) for p in line] == [(0, 0), (10, 0), (10, 10), (0, 10)]
    pyzenv.approx_poly_dp(ring, ring, 2.0, True)       # one object in and out
    assert [(p.x, p.y) for p in ring] == [(0, 0), (10, 0), (10, 10), (0, 10)]
    for eps in [0.0, -1.0, float("nan")]:
        vec = pyzenv.Point2iVec()
        pyzenv.approx_poly_dp(ring_i(zigzag), vec, eps, True)
        assert len(vec) == len(zigzag)


@pytest.mark.parametrize("shape, want", [
    (lambda: ring_i([(0, 0), (10, 0), (10, 10), (0, 10)]), (0, 0, 10, 10)),
    (lambda: ring_i([(0, 0), (9, 0), (9, 3), (3, 3), (3, 9), (0, 9)]), (0, 0, 9, 3)),
    (lambda: polygon_i([(0, 0), (20, 0), (20, 9), (0, 9)], [(5, 0), (7, 0), (7, 9), (5, 9)]), (7, 0, 13, 9)),
    (lambda: ring_i([(0, 0), (8, 0), (0, 8)]), (0, 0, 4, 4)),
    (lambda: ring_i([(3, 3)]), (3, 3, 0, 0)),
])
def test_inner_rectangles(shape, want):
    r = pyzenv.Rect2i()
    pyzenv.max_area_inner_rect(shape(), r)
    assert (r.min_corner.x, r.min_corner.y, r.size.w, r.size.h) == want


def test_inner_rectangles_of_a_multi_polygon():
    mp = pyzenv.MultiPolygon2i()
    mp.push_back(polygon_i([(0, 0), (4, 0), (4, 2), (0, 2)]))
    mp.push_back(polygon_i([(10, 10), (12, 10), (12, 15), (10, 15)]))
    rects = pyzenv.Rect2iVec()
    rects.push_back(pyzenv.Rect2i())
    rects.push_back(pyzenv.Rect2i())
    rects.push_back(pyzenv.Rect2i())
    pyzenv.max_area_inner_rect(mp, rects)
    assert [(r.min_corner.x, r.min_corner.y, r.size.w, r.size.h) for r in rects] == [(0, 0, 4, 2), (10, 10, 2, 5)]


def test_huge_ring_is_refused_in_a_fresh_interpreter():
    rc, out, err = run_python("""
import pyzenv
ring = pyzenv.Ring2i([pyzenv.Point2i(0, 0), pyzenv.Point2i(2**31 - 1, 0), pyzenv.Point2i(0, 2**31 - 1)])
try:
    pyzenv.max_area_inner_rect(ring, pyzenv.Rect2i())
except ValueError as e:
    print(e)
""")
    assert rc == 0 and out.strip() == "The ring spans more than 2^26 pixels", err


@pytest.mark.parametrize("name, prototypes, args, most", [
    ("points_convex_hull", HULL, ("in", "out", 1), 4), ("points_convex_hull", HULL, ("mat", "out"), 4),
    ("points_convex_hull", HULL, ("in", "in"), 4), ("points_convex_hull", HULL, ("in",), 4),
    ("approx_poly_dp", APPROX, ("in", "out", 2.0), 4), ("approx_poly_dp", APPROX, ("ring_f", "ring", 1.0, True), 4),
    ("approx_poly_dp", APPROX, ("in", "ring", 1.0, True), 4), ("approx_poly_dp", APPROX, ("ring", "ring", 10**400, True), 4),
    ("max_area_inner_rect", INNER, ("multi", "rect"), 2), ("max_area_inner_rect", INNER, ("polygon", "rects"), 2),
    ("max_area_inner_rect", INNER, ("ring_f", "rect"), 2),
])
def test_overload_texts(img, name, prototypes, args, most):
    objects = {"in": pyzenv._InputArray(img.points([(0, 0)])), "out": pyzenv._OutputArray(pyzenv.Mat()),
               "mat": pyzenv.Mat(), "ring": ring_i([(0, 0)]), "ring_f": pyzenv.Ring2f(), "multi": pyzenv.MultiPolygon2i(),
               "rect": pyzenv.Rect2i(), "polygon": pyzenv.Polygon2i(), "rects": pyzenv.Rect2iVec()}
    args = tuple(objects[a] if isinstance(a, str) else a for a in args)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(*args)
    assert str(info.value) == overload_text(name, prototypes)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(*range(most + 1))
    assert str(info.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (
        name, most, most + 1, overload_text(name, prototypes))
