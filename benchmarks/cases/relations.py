"""Geometry relations: the eight relations on Polygon2f and Polygon2i pairs of
10, 100 and 1000 vertices per ring, in four cases (boundaries crossing, one
inside the other, a shared edge, one in the other's hole), on integer
coordinates so that float32, int32 and Shapely hold the same points. The peer
is the faster of Shapely's method `a.<rel>(b)` and function
`shapely.<rel>(a, b)`; the goal is to be at least as fast in every row.
No pair table has `crosses` for two polygons: its rows take the outer ring of
the first polygon as a closed line string."""
import math
import timeit

from case import Case

RELATIONS = ["disjoint", "intersects", "within", "covered_by", "equals", "crosses", "overlaps", "touches"]
SIZES = [10, 100, 1000]
R = 10000


def _arc(n, r, cx=0, cy=0, a0=0.0, a1=2 * math.pi, closed_arc=False):
    """n points on a circle (or an arc, both ends included), rounded to integers."""
    steps = n - 1 if closed_arc else n
    return [(round(cx + r * math.cos(a0 + (a1 - a0) * i / steps)), round(cy + r * math.sin(a0 + (a1 - a0) * i / steps)))
            for i in range(n)]


def _pairs(n):
    """(case name, rings of a, rings of b): the first ring is the outer one."""
    return [
        ("crossing", [_arc(n, R)], [_arc(n, R, R // 2, 0)]),
        ("inside", [_arc(n, R // 2)], [_arc(n, R)]),
        ("shared edge", [_arc(n, R, a0=0, a1=math.pi, closed_arc=True)],
         [_arc(n, R, a0=math.pi, a1=2 * math.pi, closed_arc=True)]),
        ("in hole", [_arc(n, R // 4)], [_arc(n, R), _arc(n, R // 2)]),
    ]


def _faster(*calls):
    best = None
    for call in calls:
        t = min(timeit.repeat(call, number=50, repeat=3))
        if best is None or t < best[0]:
            best = (t, call)
    return best[1]


def _envelope_note(rel, a, b):
    """The cause of the rows Shapely answers from the envelopes it keeps in
    its geometries; ours keep none, so every call reads every vertex."""
    (ax0, ay0, ax1, ay1), (bx0, by0, bx1, by1) = a.bounds, b.bounds
    if rel in ("within", "covered_by") and not (bx0 <= ax0 and ax1 <= bx1 and by0 <= ay0 and ay1 <= by1):
        settled = True
    elif rel == "equals" and a.bounds != b.bounds:
        settled = True
    else:
        settled = False
    return "shapely answers from its cached envelopes; ours reads every vertex per call" if settled else ""


def cases():
    import shapely
    from shapely.geometry import LineString, Polygon

    import _pyzenv
    import pyzenv

    rows = []
    if not hasattr(pyzenv, "Polygon2f"):
        return rows  # the polygon classes are not in the module yet
    for n in SIZES:
        for name, ra, rb in _pairs(n):
            sa, sb = Polygon(ra[0], ra[1:]), Polygon(rb[0], rb[1:])
            sl = LineString(ra[0] + ra[0][:1])
            for kind in ("2f", "2i"):
                P = getattr(pyzenv, "Point" + kind)
                Ring = getattr(pyzenv, "Ring" + kind)
                Poly = getattr(pyzenv, "Polygon" + kind)
                RingVec = getattr(pyzenv, "Ring" + kind + "Vec")

                def polygon(rings):
                    p = Poly()
                    p.outer = Ring([P(x, y) for x, y in rings[0]])
                    if rings[1:]:
                        holes = RingVec()
                        for hole in rings[1:]:
                            holes.push_back(Ring([P(x, y) for x, y in hole]))
                        p.inners = holes
                    return p

                a, b = polygon(ra), polygon(rb)
                line = getattr(pyzenv, "LineString" + kind)([P(x, y) for x, y in ra[0] + ra[0][:1]])
                for rel in RELATIONS:
                    fn = getattr(_pyzenv, rel)
                    first, sfirst = (line, sl) if rel == "crosses" else (a, sa)
                    method = getattr(sfirst, rel)
                    function = getattr(shapely, rel)
                    peer = _faster(lambda m=method, o=sb: m(o), lambda f=function, s=sfirst, o=sb: bool(f(s, o)))
                    rows.append(Case(
                        area="relations",
                        name="%s, %s" % (rel, name),
                        ours=lambda fn=fn, a=first, b=b: fn(a, b),
                        peer=lambda p=peer: bool(p()),
                        peer_name="shapely %s (GEOS %s), the faster of a.%s(b) and shapely.%s(a, b)" % (
                            shapely.__version__, shapely.geos_version_string, rel, rel),
                        size="%d vertices per ring, %s" % (n, "float32" if kind == "2f" else "int32"),
                        goal=1.0,
                        note=_envelope_note(rel, sfirst, sb),
                    ))
    return rows
