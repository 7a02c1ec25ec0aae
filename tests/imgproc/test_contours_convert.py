"""Conversions: rings as pixel chains, shapes as pixel polygons and as
outlines of bounded steps, rings with points inserted; caps and the
dispatchers."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python
from tests.imgproc.contour_helpers import Images, polygon_i, ring_f, ring_i, shoelace

G = "lumenfold::geometry::"


def overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))


def connected_prototypes():
    out = []
    for src, dst in [("MultiPolygon2i", "MultiPolygon2i"), ("MultiPolygon2f", "MultiPolygon2i"),
                     ("Polygon2i", "Polygon2i"), ("Polygon2f", "Polygon2i"), ("Ring2f", "Ring2i"), ("Ring2i", "Ring2i")]:
        base = "zenv::convert_to_connected(%s%s const &,%s%s &" % (G, src, G, dst)
        out += [base + ",bool,int)", base + ",bool)", base + ")"]
    return out


MULTI = (["zenv::convert_to_multipolygon(%sMultiPolygon2i &,%s%s const &)" % (G, G, s)
          for s in ("Rect2f", "RotateRect2f", "Circle2f", "Ellipse2f")]
         + ["zenv::convert_to_multipolygon(%sMultiPolygon2f &,%sRect2f const &,float)" % (G, G),
            "zenv::convert_to_multipolygon(%sMultiPolygon2f &,%sRect2f const &)" % (G, G),
            "zenv::convert_to_multipolygon(%sMultiPolygon2f &,%sRotateRect2f const &,float)" % (G, G),
            "zenv::convert_to_multipolygon(%sMultiPolygon2f &,%sRotateRect2f const &)" % (G, G),
            "zenv::convert_to_multipolygon(%sMultiPolygon2f &,%sCircle2f const &,float)" % (G, G),
            "zenv::convert_to_multipolygon(%sMultiPolygon2f &,%sEllipse2f const &,float)" % (G, G)])
COMPLEMENT = ["zenv::complement_ring(%sRing2f const &,float)" % G, "zenv::complement_ring(%sRing2f const &)" % G,
              "zenv::complement_ring(%sRing2i const &,float)" % G, "zenv::complement_ring(%sRing2i const &)" % G]


def pts(ring):
    return [(p.x, p.y) for p in ring]


@pytest.mark.parametrize("connectivity", [4, 8])
def test_rings_become_pixel_chains(connectivity):
    src = ring_f([(0.4, 0.2), (7.6, 3.0), (2.0, 9.5)])
    dst = pyzenv.Ring2i()
    z.convert_to_connected(src, dst, True, connectivity)
    got = pts(dst)
    assert got[0] == got[-1] == (0, 0) and {(8, 3), (2, 10)} <= set(got)
    steps = {(b[0] - a[0], b[1] - a[1]) for a, b in zip(got, got[1:])}
    allowed = {(1, 0), (-1, 0), (0, 1), (0, -1)} | ({(1, 1), (1, -1), (-1, 1), (-1, -1)} if connectivity == 8 else set())
    assert steps <= allowed
    if connectivity == 4:
        assert len(got) - 1 == 8 + 3 + 6 + 7 + 2 + 10
    z.convert_to_connected(src, dst, False, connectivity)   # truncated vertices
    assert {(7, 3), (2, 9)} <= set(pts(dst))


def test_polygons_and_aliasing():
    p = polygon_i([(0, 0), (4, 0), (4, 4), (0, 4)], [(1, 1), (3, 1), (3, 3), (1, 3)])
    z.convert_to_connected(p, p)                      # one object in and out
    assert len(pts(p.outer)) == 17 and len(pts(p.inners[0])) == 9
    mp = pyzenv.MultiPolygon2f()
    q = pyzenv.Polygon2f()
    q.outer = ring_f([(0, 0), (2, 2), (0, 2)])
    mp.push_back(q)
    out = pyzenv.MultiPolygon2i()
    pyzenv.convert_to_connected(mp, out, True, 8)
    assert pts(out[0].outer) == [(0, 0), (1, 1), (2, 2), (1, 2), (0, 2), (0, 1), (0, 0)]
    with pytest.raises(ValueError, match="The connectivity must be 4 or 8, not 6"):
        pyzenv.convert_to_connected(mp, out, True, 6)


def test_integer_shapes_are_their_traced_pixels():
    img = Images()
    for shape, mask in [
        (pyzenv.Circle2f(pyzenv.Point2f(10, 10), 6.5),
         lambda x, y: (x - 10) ** 2 + (y - 10) ** 2 <= 6.5 ** 2),
        (pyzenv.Ellipse2f(pyzenv.Point2f(12, 9), 8, 3, pyzenv.Radian(0.5)),
         lambda x, y: (((x - 12) * math.cos(0.5) + (y - 9) * math.sin(0.5)) / 8) ** 2
         + ((-(x - 12) * math.sin(0.5) + (y - 9) * math.cos(0.5)) / 3) ** 2 <= 1 + 1e-9),
        (pyzenv.Rect2f(pyzenv.Point2f(2.5, 3), 7, 4.5), lambda x, y: (x >= 2.5) & (x <= 9.5) & (y >= 3) & (y <= 7.5)),
    ]:
        y, x = np.mgrid[:25, :25]
        want = pyzenv.MultiPolygon2i()
        pyzenv.find_contours(img.array(mask(x, y).astype(np.uint8)), want)
        got = pyzenv.MultiPolygon2i()
        pyzenv.convert_to_multipolygon(got, shape)
        assert len(got) == len(want) == 1 and pts(got[0].outer) == pts(want[0].outer)


@pytest.mark.parametrize("shape, step, most", [
    (pyzenv.Circle2f(pyzenv.Point2f(0, 0), 10), 1.0, 1.0),
    (pyzenv.Ellipse2f(pyzenv.Point2f(5, 5), 20, 4, pyzenv.Radian(1.0)), 2.0, 2.0),
    (pyzenv.Rect2f(pyzenv.Point2f(0, 0), 10, 3), 1.0, 1.0),
    (pyzenv.RotateRect2f(pyzenv.Point2f(0, 0), 10, 3, pyzenv.Radian(0.3)), 0.7, 0.7),
    (pyzenv.Circle2f(pyzenv.Point2f(0, 0), 10), float("inf"), 20 * math.sqrt(3) / 2 * 1.0001),
])
def test_float_outlines_keep_their_steps(shape, step, most):
    mp = pyzenv.MultiPolygon2f()
    z.convert_to_multipolygon(mp, shape, step)
    ring = pts(mp[0].outer)
    assert ring[0] == ring[-1] and shoelace(ring) < 0
    assert max(math.dist(a, b) for a, b in zip(ring, ring[1:])) <= most * (1 + 1e-5)
    if isinstance(shape, pyzenv.Circle2f):
        assert all(abs(math.hypot(*p) - 10) < 1e-4 for p in ring)


def test_complemented_rings():
    r = ring_f([(0, 0), (3.0, 0), (3.0, 2.5)])
    out = pyzenv.complement_ring(r)
    got = pts(out)
    assert got[0] == got[-1] == (0, 0) and out is not r and len(pts(r)) == 3
    assert max(math.dist(a, b) for a, b in zip(got, got[1:])) <= 1 + 1e-6
    assert [p for p in got if p in [(0, 0), (3.0, 0), (3.0, 2.5)]][:3] == [(0, 0), (3.0, 0), (3.0, 2.5)]
    ri = pyzenv.complement_ring(ring_i([(0, 0), (5, 0), (5, 5), (0, 0)]), 2.0)
    assert isinstance(ri, pyzenv.Ring2i)
    assert pts(ri) == [(0, 0), (2, 0), (3, 0), (5, 0), (5, 2), (5, 3), (5, 5), (4, 4), (3, 3), (1, 1), (0, 0)]
    assert pts(pyzenv.complement_ring(pyzenv.Ring2f())) == []


@pytest.mark.parametrize("step", [0.0, -1.0, float("nan")])
def test_bad_steps_are_refused(step):
    with pytest.raises(ValueError, match="The step must be positive"):
        pyzenv.complement_ring(ring_f([(0, 0), (1, 0), (1, 1)]), step)
    with pytest.raises(ValueError, match="The step must be positive"):
        z.convert_to_multipolygon(pyzenv.MultiPolygon2f(), pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1), step)


def test_caps_in_a_fresh_interpreter():
    rc, out, err = run_python("""
import pyzenv
P = pyzenv.Point2i
big = pyzenv.Ring2i([P(0, 0), P(2**31 - 1, 0), P(2**31 - 1, 2**31 - 1)])
calls = [
    lambda: pyzenv.complement_ring(pyzenv.Ring2f([pyzenv.Point2f(0, 0), pyzenv.Point2f(1, 0)]), 1e-30),
    lambda: pyzenv.complement_ring(big),
    lambda: pyzenv.convert_to_connected(big, pyzenv.Ring2i()),
    lambda: pyzenv.convert_to_multipolygon(pyzenv.MultiPolygon2i(), pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1e6)),
    lambda: pyzenv.convert_to_multipolygon(pyzenv.MultiPolygon2f(), pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1e6), 1e-3),
]
for call in calls:
    try:
        call()
        print("no error")
    except ValueError as e:
        print(e)
""")
    assert rc == 0, err
    assert out.splitlines() == ["The step gives more than 2^26 points", "The step gives more than 2^26 points",
                                "The shape spans more than 2^26 pixel steps", "The circle covers more than 2^26 pixels",
                                "The step gives more than 2^26 points"]


@pytest.mark.parametrize("name, prototypes, args, most", [
    ("convert_to_connected", connected_prototypes(), ("ring_f", "ring_f"), 4),
    ("convert_to_connected", connected_prototypes(), ("ring_i", "ring_i", 1), 4),
    ("convert_to_connected", connected_prototypes(), ("ring_i", "ring_i", True, 2**31), 4),
    ("convert_to_connected", connected_prototypes(), ("ring_i",), 4),
    ("convert_to_multipolygon", MULTI, ("mp_f", "circle"), 3), ("convert_to_multipolygon", MULTI, ("mp_i", "rect", 1.0), 3),
    ("convert_to_multipolygon", MULTI, ("rect", "mp_f"), 3), ("convert_to_multipolygon", MULTI, ("mp_f", "circle", 1e39), 3),
    ("complement_ring", COMPLEMENT, ("polygon",), 2), ("complement_ring", COMPLEMENT, ("vec",), 2),
    ("complement_ring", COMPLEMENT, ([(0, 0)],), 2),
])
def test_overload_texts(name, prototypes, args, most):
    objects = {"ring_f": pyzenv.Ring2f(), "ring_i": pyzenv.Ring2i(), "mp_f": pyzenv.MultiPolygon2f(),
               "mp_i": pyzenv.MultiPolygon2i(), "circle": pyzenv.Circle2f(), "rect": pyzenv.Rect2f(),
               "polygon": pyzenv.Polygon2f(), "vec": pyzenv.Point2fVec()}
    args = tuple(objects[a] if isinstance(a, str) else a for a in args)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(*args)
    assert str(info.value) == overload_text(name, prototypes)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(*range(most + 1))
    assert str(info.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (
        name, most, most + 1, overload_text(name, prototypes))


def test_trial_orders():
    mp_f = pyzenv.MultiPolygon2f()
    pyzenv.convert_to_multipolygon(mp_f, pyzenv.Rect2f(pyzenv.Point2f(0, 0), 3, 1))
    assert len(pts(mp_f[0].outer)) == 9         # float 1.0 by default
    pyzenv.convert_to_multipolygon(mp_f, pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1), 2)
    assert len(pts(mp_f[0].outer)) == 4
    dst = pyzenv.Ring2i()
    with pytest.raises(ValueError, match="not 1"):      # a bool passes as the int 1
        pyzenv.convert_to_connected(ring_i([(0, 0), (3, 3)]), dst, True, True)
    pyzenv.convert_to_connected(ring_i([(0, 0), (3, 3)]), dst, True, 8)
    assert pts(dst) == [(0, 0), (1, 1), (2, 2), (3, 3), (2, 2), (1, 1), (0, 0)]
