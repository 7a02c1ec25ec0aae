"""Geometry measures and set operations against Shapely: the convex hull of
1,000 and 100,000 random points (coordinates exact in float32; equal vertex
sets), and the four overlays of two 1,000-vertex polygons in two cases
(overlapping circles, stars whose boundaries cross O(n) times; areas equal to
float32 precision). One thread; goal: at least as fast as Shapely per call."""
import math
import random

from case import Case

OVERLAYS = [("intersection", "intersection"), ("difference", "difference"),
            ("return_union_areal", "union"), ("return_sym_difference", "symmetric_difference")]


def _circle(n, r, cx):
    return [(cx + r * math.cos(2 * math.pi * i / n), r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def _star(n, r, phase):
    return [((r if i % 2 else r * 0.6) * math.cos(2 * math.pi * i / n + phase),
             (r if i % 2 else r * 0.6) * math.sin(2 * math.pi * i / n + phase)) for i in range(n)]


def _f32(points):
    import numpy as np
    return [tuple(float(v) for v in np.asarray(p, dtype=np.float32)) for p in points]


def _same_vertex_set(ours, peer):
    a = {(p.x, p.y) for p in ours}
    b = set(peer)
    return None if a == b else "hull vertex sets differ: %d against %d" % (len(a), len(b))


def _area_match(ours, peer):
    import _pyzenv
    a = _pyzenv.area(ours)
    return None if abs(a - peer) <= 1e-5 * max(1.0, abs(peer)) else "areas differ: %r against %r" % (a, peer)


def cases():
    import shapely
    from shapely.geometry import MultiPoint, Polygon

    import _pyzenv
    import pyzenv

    rows = []
    peer_name = "shapely %s (GEOS %s)" % (shapely.__version__, shapely.geos_version_string)
    rnd = random.Random(12)
    for n in (1000, 100000):
        pts = _f32([(rnd.uniform(-1000, 1000), rnd.uniform(-1000, 1000)) for _ in range(n)])
        ring = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in pts])
        mp = MultiPoint(pts)
        rows.append(Case(
            area="measures", name="return_convex_hull, random points",
            ours=lambda r=ring: _pyzenv.return_convex_hull(r),
            peer=lambda g=mp: [tuple(c) for c in shapely.convex_hull(g).exterior.coords],
            peer_name=peer_name + ", shapely.convex_hull", size="%d points, float32" % n,
            compare=_same_vertex_set, goal=1.0))
    for case, ra, rb in (("overlapping circles", _circle(1000, 100, 0), _circle(1000, 100, 50)),
                         ("crossing stars", _star(1000, 100, 0), _star(1000, 100, math.pi / 1000))):
        ra, rb = _f32(ra), _f32(rb)
        a = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in ra])
        b = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in rb])
        sa, sb = Polygon(ra), Polygon(rb)
        for ours_name, peer_fn in OVERLAYS:
            if ours_name.startswith("return_"):
                ours = lambda f=getattr(_pyzenv, ours_name), a=a, b=b: f(a, b)
            else:
                def ours(f=getattr(_pyzenv, ours_name), a=a, b=b):
                    out = pyzenv.MultiPolygon2f()
                    f(a, b, out)
                    return out
            rows.append(Case(
                area="measures", name="%s, %s" % (ours_name, case), ours=ours,
                peer=lambda f=getattr(shapely, peer_fn), a=sa, b=sb: f(a, b).area,
                peer_name=peer_name + ", shapely.%s" % peer_fn, size="2 x 1000 vertices, float32",
                compare=_area_match, goal=1.0))
    return rows
