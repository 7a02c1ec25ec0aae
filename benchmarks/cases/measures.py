"""Geometry measures and set operations against Shapely: the convex hull of
1,000 and 100,000 random points (coordinates exact in float32; equal vertex
sets), and the four overlays of two polygons of 100 to 100,000 vertices
(overlapping circles, offset part outlines, stars whose boundaries cross O(n)
times, grids of squares with holes) and of a 10-vertex rectangle cutting a
100,000-vertex outline (areas equal to float32 precision, the same numbers of
polygons and holes); and the four overlays of shapes whose segments come near
each other many times (a zigzag against a thin band, a traced staircase
against its moved copy, a star against its turned copy); and of shapes whose
boundaries cross or run side by side thousands of times, where the
rounding of the crossings decides (hatchings of slanted strokes, a star off
the origin against its turned copy, stairs of one-pixel steps, a buffered
coast, int stars, int zigzags against a band one unit high, random stars,
sets of Voronoi cells and combs against turned copies; counts as the pair's
rounded arrangement gives them). One thread; goal: at least as fast as
Shapely per call, 0.7 for the overlays from 1,000 vertices and for the near
and crossing shapes, 0.2 for the rectangle.

Differential tables (equality gate only, no timing goal): the minimum-area
rectangle (area and containment), convex hull, envelope, centroid, distance and
perimeter of random stars, regular polygons about the origin and off it and
ellipses (closed forms), float and int rows, against Shapely's equivalents;
any difference beyond 1e-5 relative to the shape's extent fails. And the
overlays' differential table: seeded adversarial pairs of every family of
tests/geometry/overlay_families.py, every result valid, its area within the
rounding bound and its polygon and hole counts as Shapely's; and small int
shapes far from the origin (2^16 to 2^31 - 64, every quadrant), each overlay
the one near the origin moved there."""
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


REL = 1e-5


def _regular(n, r, cx, cy):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def _random_star(rnd, scale, cx, cy):
    # one vertex in each of n equal sectors, so that the polygon is simple
    n = rnd.randint(3, 40)
    angles = [2 * math.pi * (k + rnd.uniform(0.05, 0.95)) / n for k in range(n)]
    radii = [scale * rnd.uniform(0.2, 1.0) for _ in range(n)]
    return [(cx + rho * math.cos(a), cy + rho * math.sin(a)) for a, rho in zip(angles, radii)]


def _differential_shapes():
    """(label, float32 points) of the tables: regular polygons about the origin
    (vertices such as 1.2e-15 beside 8.66) and off it, and seeded random stars
    of very different sizes and places."""
    shapes = []
    for n in (3, 4, 5, 6, 7, 8, 12, 17, 64):
        for cx, cy in ((0.0, 0.0), (0.3, -0.7), (1e4, -3e3)):
            for r in (1.0, 50.0, 1e3):
                shapes.append(("regular %d-gon r=%g at (%g, %g)" % (n, r, cx, cy), _f32(_regular(n, r, cx, cy))))
    rnd = random.Random(56)
    for k in range(120):
        scale = rnd.choice((1e-2, 1.0, 50.0, 1e3, 1e5))
        cx, cy = rnd.choice(((0.0, 0.0), (rnd.uniform(-1e3, 1e3), rnd.uniform(-1e3, 1e3)), (3e5, -2e5)))
        shapes.append(("random star %d" % k, _f32(_random_star(rnd, scale, cx, cy))))
    return shapes


def _int_shapes():
    """(label, integer points) of the int rows: regular polygons and stars
    rounded to integers, about the origin and off it."""
    shapes = []
    for n in (3, 5, 6, 8, 13):
        for cx, cy in ((0, 0), (1000, -700)):
            for r in (10, 1000, 100000):
                pts = [(round(x), round(y)) for x, y in _regular(n, r, cx, cy)]
                shapes.append(("int regular %d-gon r=%d at (%d, %d)" % (n, r, cx, cy), pts))
    rnd = random.Random(57)
    for k in range(40):
        pts = [(round(x), round(y)) for x, y in _random_star(rnd, rnd.choice((20, 3000, 10 ** 6)), 0, 0)]
        if len(set(pts)) >= 3:
            shapes.append(("int random star %d" % k, pts))
    return shapes


def _extent(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return max(max(map(abs, xs)), max(map(abs, ys)), max(xs) - min(xs), max(ys) - min(ys))


def _close(a, b, scale):
    return abs(a - b) <= REL * max(abs(b), scale)


def _table_check(labels, scales, check):
    """A compare function over parallel result lists: the first row whose
    check fails is named."""
    def compare(ours, peer):
        if len(ours) != len(peer):
            return "%d results against %d" % (len(ours), len(peer))
        for label, scale, o, p in zip(labels, scales, ours, peer):
            msg = check(o, p, scale)
            if msg:
                return "%s: %s" % (label, msg)
        return None
    return compare


def _rect_contains(rect, points):
    """Whether every point lies in the rotated rectangle (cx, cy, w, h, angle),
    allowing the float rounding of its corners."""
    cx, cy, w, h, ang = rect
    c, s = math.cos(ang), math.sin(ang)
    slack = 8 * 2.0 ** -24 * (abs(cx) + abs(cy) + w + h)
    for x, y in points:
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        if abs(u) > w / 2 + slack or abs(v) > h / 2 + slack:
            return False
    return True


def _differential_rows(peer_name):
    import numpy as np
    import shapely
    from shapely.geometry import LineString, MultiPolygon, Point, Polygon

    import _pyzenv
    import pyzenv

    rows = []
    # valid shapes only: the measures of invalid ones are another table's
    shapes = [s for s in _differential_shapes() if Polygon(s[1]).is_valid]
    labels = [s[0] for s in shapes]
    scales = [_extent(s[1]) for s in shapes]
    rings = [pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in pts]) for _, pts in shapes]
    polys = []
    for r in rings:
        p = pyzenv.Polygon2f()
        p.outer = r
        polys.append(p)
    speers = [Polygon(pts) for _, pts in shapes]
    # pairs of shapes for the distance and multi-polygon rows: each with the
    # next one moved right by three extents
    shifted = []
    for (_, pts), scale in zip(shapes, scales):
        shifted.append(_f32([(x + 3 * scale, y + 0.5 * scale) for x, y in pts]))
    srings = [pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in pts]) for pts in shifted]
    spolys = [Polygon(pts) for pts in shifted]
    nxt = lambda lst, i: lst[(i + 1) % len(lst)]

    def rect_tuple(r):
        return (float(r.center.x), float(r.center.y), float(r.size.w), float(r.size.h), float(r.radian.radian))

    def check_rect(o, p, scale):
        rect, points = o
        area = rect[2] * rect[3]
        peer_area, outside, half_perimeter = p
        # GEOS's rectangle can leave a vertex outside by a rounding error; its
        # area is then compared as if grown by that distance on every side
        if not abs(area - peer_area) <= REL * peer_area + 2 * outside * half_perimeter:
            return "area %r against %r" % (area, peer_area)
        if not _rect_contains(rect, points):
            return "a vertex lies outside the rectangle %r" % (rect,)
        return None

    # minimum-area rectangles of rings, polygons and two-member polygon sets
    def mar_ours():
        out = [(rect_tuple(_pyzenv.return_min_area_rect(r)), pts) for r, (_, pts) in zip(rings, shapes)]
        out += [(rect_tuple(_pyzenv.return_min_area_rect(p)), pts) for p, (_, pts) in zip(polys, shapes)]
        for i, (p, (_, pts)) in enumerate(zip(polys, shapes)):
            q = pyzenv.Polygon2f()
            q.outer = srings[(i + 1) % len(srings)]
            mp = pyzenv.MultiPolygon2f()
            mp.append(p)
            mp.append(q)
            out.append((rect_tuple(_pyzenv.return_min_area_rect(mp)), pts + nxt(shifted, i)))
        return out

    def peer_rect(g):
        r = shapely.minimum_rotated_rectangle(g)
        outside = max(r.distance(Point(c)) for c in shapely.get_coordinates(g))
        return r.area, outside, r.length / 2

    def mar_peer():
        out = [peer_rect(g) for g in speers] * 2
        out += [peer_rect(MultiPolygon([g, nxt(spolys, i)])) for i, g in enumerate(speers)]
        return out

    rows.append(Case(
        area="measures", name="return_min_area_rect, differential table", ours=mar_ours, peer=mar_peer,
        peer_name=peer_name + ", shapely.minimum_rotated_rectangle", size="%d shapes x 3 forms" % len(shapes),
        compare=_table_check(labels * 2 + ["set of " + s for s in labels], scales * 3, check_rect)))

    # ellipses against their closed forms: the rectangle is the one of the
    # axes, the envelope has half-extents sqrt(w^2 cos^2 + h^2 sin^2), ...
    rnd = random.Random(58)
    ellipses = []
    for k in range(60):
        w = float(np.float32(rnd.choice((1e-2, 1.0, 10.7, 500.0)) * rnd.uniform(0.2, 1.0)))
        h = float(np.float32(w * rnd.uniform(0.1, 1.0)))
        cx, cy = (float(np.float32(v)) for v in rnd.choice(((0.0, 0.0), (0.3, -0.7), (1e4, -3e3))))
        ang = float(np.float32(rnd.choice((0.0, math.pi / 2, rnd.uniform(-math.pi, math.pi)))))
        ellipses.append((cx, cy, w, h, ang))
    ellipses.append((0.0, 0.0, float(np.float32(10.7)), float(np.float32(5.3)), 0.0))
    elabels = ["ellipse %r" % (e,) for e in ellipses]
    escales = [abs(e[0]) + abs(e[1]) + 2 * e[2] for e in ellipses]
    eobjs = [pyzenv.Ellipse2f(pyzenv.Point2f(cx, cy), w, h, pyzenv.Radian(ang)) for cx, cy, w, h, ang in ellipses]

    def ell_ours():
        out = []
        for e in eobjs:
            r = _pyzenv.return_min_area_rect(e)
            env = _pyzenv.return_envelope(e)
            c = _pyzenv.centroid(e)
            out.append((sorted((r.size.w, r.size.h)), (r.center.x, r.center.y),
                        (env.min_corner.x, env.min_corner.y, env.min_corner.x + env.size.w,
                         env.min_corner.y + env.size.h), (c.x, c.y)))
        return out

    def ell_peer():
        out = []
        for cx, cy, w, h, ang in ellipses:
            ex = math.sqrt((w * math.cos(ang)) ** 2 + (h * math.sin(ang)) ** 2)
            ey = math.sqrt((w * math.sin(ang)) ** 2 + (h * math.cos(ang)) ** 2)
            out.append((sorted((2 * w, 2 * h)), (cx, cy), (cx - ex, cy - ey, cx + ex, cy + ey), (cx, cy)))
        return out

    def check_ellipse(o, p, scale):
        for what, a, b in zip(("sides", "centre", "envelope", "centroid"), o, p):
            for x, y in zip(a, b):
                if not _close(x, y, scale):
                    return "%s %r against %r" % (what, a, b)
        return None

    rows.append(Case(
        area="measures", name="min_area_rect, envelope, centroid of ellipses, differential table",
        ours=ell_ours, peer=ell_peer, peer_name="closed forms", size="%d ellipses" % len(ellipses),
        compare=_table_check(elabels, escales, check_ellipse)))

    def scalar_check(o, p, scale):
        if isinstance(o, tuple):
            for x, y in zip(o, p):
                if not _close(x, y, scale):
                    return "%r against %r" % (o, p)
            return None
        return None if _close(o, p, scale) else "%r against %r" % (o, p)

    def hull_check(o, p, scale):
        a, b = set(o), set(p)
        return None if a == b else "hull vertex sets differ: %d against %d" % (len(a), len(b))

    ishapes = [s for s in _int_shapes() if Polygon(s[1]).is_valid]
    ilabels = [s[0] for s in ishapes]
    iscales = [_extent(s[1]) for s in ishapes]
    irings = [pyzenv.Ring2i([pyzenv.Point2i(x, y) for x, y in pts]) for _, pts in ishapes]
    ipeers = [Polygon(pts) for _, pts in ishapes]
    ishifted = [[(x + 3 * int(sc), y + int(sc) // 2) for x, y in pts] for (_, pts), sc in zip(ishapes, iscales)]
    iring_sh = [pyzenv.Ring2i([pyzenv.Point2i(x, y) for x, y in pts]) for pts in ishifted]
    ipeer_sh = [Polygon(pts) for pts in ishifted]

    def bounds_of(env):
        return (env.min_corner.x, env.min_corner.y, env.min_corner.x + env.size.w, env.min_corner.y + env.size.h)

    for kind, rs, ps, lab, sc, rs_sh, ps_sh in (
            ("float", rings, speers, labels, scales, srings, spolys),
            ("int", irings, ipeers, ilabels, iscales, iring_sh, ipeer_sh)):
        tables = (
            ("return_convex_hull", lambda rs=rs: [[(p.x, p.y) for p in _pyzenv.return_convex_hull(r)] for r in rs],
             lambda ps=ps: [[tuple(c) for c in shapely.get_coordinates(shapely.convex_hull(g))] for g in ps],
             hull_check),
            ("return_envelope", lambda rs=rs: [bounds_of(_pyzenv.return_envelope(r)) for r in rs],
             lambda ps=ps: [tuple(g.bounds) for g in ps], scalar_check),
            ("centroid", lambda rs=rs: [(lambda c: (c.x, c.y))(_pyzenv.centroid(r)) for r in rs],
             lambda ps=ps: [(lambda c: (c.x, c.y))(shapely.centroid(g)) for g in ps], scalar_check),
            ("perimeter", lambda rs=rs: [_pyzenv.perimeter(r) for r in rs],
             lambda ps=ps: [g.length for g in ps], scalar_check),
            ("distance", lambda rs=rs, sh=rs_sh: [_pyzenv.distance(r, nxt(sh, i)) for i, r in enumerate(rs)],
             lambda ps=ps, sh=ps_sh: [shapely.distance(g, nxt(sh, i)) for i, g in enumerate(ps)], scalar_check),
        )
        for name, ours, peer, check in tables:
            rows.append(Case(
                area="measures", name="%s, differential table, %s" % (name, kind), ours=ours, peer=peer,
                peer_name=peer_name, size="%d shapes" % len(rs), compare=_table_check(lab, sc, check)))
    return rows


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
    rows += _measure_rows(peer_name)
    rows += _crossing_rows(peer_name)
    rows += _overlay_rows(peer_name)
    rows += _near_overlay_rows(peer_name)
    rows += _crossing_overlay_rows(peer_name)
    rows += _differential_rows(peer_name)
    rows += _validity_rows(peer_name)
    rows += _overlay_differential_rows(peer_name)
    return rows


MEASURE_SIZES = (10, 100, 1000, 10000)
OVERLAY_SIZES = (100, 1000, 10000, 100000)


def _measure_rows(peer_name):
    """area, perimeter and centroid of a sampled circle (a Ring2f) against
    Shapely; goal 0.5 at every size."""
    import shapely
    from shapely.geometry import Polygon

    import _pyzenv
    import pyzenv

    rows = []
    for n in MEASURE_SIZES:
        pts = _f32(_regular(n, 100.0, 0.3, -0.7))
        ring = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in pts])
        g = Polygon(pts)
        for name, ours, peer in (
                ("area", lambda r=ring: _pyzenv.area(r), lambda g=g: float(shapely.area(g))),
                ("perimeter", lambda r=ring: _pyzenv.perimeter(r), lambda g=g: float(shapely.length(g))),
                ("centroid", lambda r=ring: (lambda c: (c.x, c.y))(_pyzenv.centroid(r)),
                 lambda g=g: (lambda c: (c.x, c.y))(shapely.centroid(g)))):
            rows.append(Case(
                area="measures", name="%s, sampled circle" % name, ours=ours, peer=peer,
                peer_name=peer_name + ", shapely.%s" % {"perimeter": "length"}.get(name, name),
                size="%d vertices, Ring2f" % n, tol=1e-6, goal=0.5))
    return rows


def _grid(n, offset, scale):
    """A polygon set of about n vertices: squares with a square hole each, on
    a grid; (shell, hole) pairs."""
    cells = max(1, round(n / 8))
    side = math.ceil(math.sqrt(cells))
    out = []
    for c in range(cells):
        x, y = (c % side) * 15 + offset, (c // side) * 15 + offset
        shell = [(x, y), (x + 10, y), (x + 10, y + 10), (x, y + 10)]
        hole = [(x + 3, y + 3), (x + 3, y + 7), (x + 7, y + 7), (x + 7, y + 3)]
        out.append(([(u * scale, v * scale) for u, v in shell], [(u * scale, v * scale) for u, v in hole]))
    return out


def _round_half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def _overlay_match(integer):
    """Compares our polygon set with Shapely's result: areas within 1e-6
    relative, the same numbers of polygons and holes. Shapely's vertices are
    first put in our result type, as ours are: float32 (nearest), or int
    (to nearest, ties away from zero), then repeated points and rings of
    under three points dropped."""
    import numpy as np
    def rings_of(geom):
        import shapely
        polys = [p for p in shapely.get_parts(geom) if p.geom_type == "Polygon" and not p.is_empty]
        return [[list(p.exterior.coords)] + [list(h.coords) for h in p.interiors] for p in polys]

    def cleaned(ring):
        out = []
        for x, y in ring:
            q = (_round_half_away(x), _round_half_away(y)) if integer else (
                float(np.float32(x)), float(np.float32(y)))
            if not out or out[-1] != q:
                out.append(q)
        distinct = len(out) - (1 if len(out) > 1 and out[0] == out[-1] else 0)
        return out if distinct >= 3 else None

    def shoelace(ring):
        return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1])) / 2

    def compare(ours, peer):
        import _pyzenv
        polys = []
        for p in rings_of(peer):
            outer = cleaned(p[0])
            if outer is None:
                continue
            polys.append([outer] + [h for h in (cleaned(h) for h in p[1:]) if h is not None])
        area = sum(abs(shoelace(p[0])) - sum(abs(shoelace(h)) for h in p[1:]) for p in polys)
        holes = sum(len(p) - 1 for p in polys)
        our_area, our_holes = _pyzenv.area(ours), sum(len(p.inners) for p in ours)
        if len(ours) != len(polys) or our_holes != holes:
            return "%d polygons with %d holes against %d with %d" % (len(ours), our_holes, len(polys), holes)
        if abs(our_area - area) > 1e-6 * max(1.0, abs(area)):
            return "areas differ: %r against %r" % (our_area, area)
        return None
    return compare


def _pair_rows():
    """{(function, type 1, type 2)} of the geometry table."""
    import os
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "geometry", "relations.tsv")
    with open(path) as f:
        return {tuple(line.split("\t")[:3]) for line in f if line.strip() and not line.startswith("#")}


def _crossing_rows(peer_name):
    """The points where a line string meets a polygon's boundary
    (intersection into a MultiPoint2f): a zigzag of n vertices across a part
    outline of n vertices, about 2n crossings, against
    shapely.intersection(line, polygon.exterior); the point sets equal
    within 1e-3 (both compute in double; ours rounds to float32)."""
    import shapely
    from scipy.spatial import cKDTree

    import _pyzenv
    import pyzenv

    rows = []
    R = 10000.0
    for n in (1000, 100000):
        zig = _f32([(-1.2 * R + 2.4 * R * i / n, (0.9 if i % 2 else -0.9) * R * (1 + 0.1 * math.sin(i)))
                    for i in range(n)])
        ring = _f32(outline(n, R, 0, 0))
        line = pyzenv.LineString2f([pyzenv.Point2f(x, y) for x, y in zig])
        poly = pyzenv.Polygon2f()
        poly.outer = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in ring])
        boundary = shapely.LinearRing(ring)
        sline = shapely.LineString(zig)

        def ours(line=line, poly=poly):
            out = pyzenv.MultiPoint2f()
            _pyzenv.intersection(line, poly, out)
            return [(p.x, p.y) for p in out]

        def peer(sline=sline, boundary=boundary):
            return [(p.x, p.y) for p in shapely.intersection(sline, boundary).geoms]

        def compare(a, b):
            if len(a) != len(b):
                return "%d points against %d" % (len(a), len(b))
            if not a:
                return None
            far = max(cKDTree(b).query(a)[0].max(), cKDTree(a).query(b)[0].max())
            return None if far <= 1e-3 else "a point %.3g from the other set's nearest" % far

        rows.append(Case(area="measures", name="intersection points, zigzag across an outline",
                         ours=ours, peer=peer, peer_name=peer_name + ", shapely.intersection(line, ring)",
                         size="%d and %d vertices, float32" % (n, n), compare=compare, goal=1.0))
    return rows


def outline(n, r, cx, cy):
    """A smooth part outline of n vertices: a radius swelling and shrinking
    with three and seven lobes about (cx, cy)."""
    out = []
    for i in range(n):
        t = 2 * math.pi * i / n
        rho = r * (1 + 0.15 * math.cos(3 * t) + 0.05 * math.sin(7 * t))
        out.append((cx + rho * math.cos(t), cy + rho * math.sin(t)))
    return out


def cut_rectangle(r):
    """A 10-vertex rectangle (corners, and three more points along the top
    and the bottom) from 0.55 r to 1.45 r in x and -0.25 r to 0.25 r in y:
    it cuts the outline's lobe at angle 0 (radius 1.15 r there)."""
    xs = [0.55 * r, 0.775 * r, 1.0 * r, 1.225 * r, 1.45 * r]
    return [(x, -0.25 * r) for x in xs] + [(x, 0.25 * r) for x in reversed(xs)]


_TABLE = None


def _overlay_pair_rows(rows, peer_name, name, a, b, sa, sb, size, goal, k, heavy=False, note="", table=None,
                       repeat=None):
    """Appends the rows of the four overlays of a and b (Shapely's sa and sb)
    that the geometry table has for their types."""
    import shapely

    import _pyzenv
    import pyzenv

    global _TABLE
    if table is None:
        _TABLE = _TABLE or _pair_rows()
        table = _TABLE
    Multi = getattr(pyzenv, "MultiPolygon2" + k)
    for ours_name, peer_fn in OVERLAYS:
        if (ours_name, type(a).__name__, type(b).__name__) not in table:
            continue  # no such pair (MultiPolygon2i has intersection alone)
        if ours_name.startswith("return_"):
            ours = lambda f=getattr(_pyzenv, ours_name), a=a, b=b: f(a, b)
        else:
            def ours(f=getattr(_pyzenv, ours_name), a=a, b=b, M=Multi):
                out = M()
                f(a, b, out)
                return out
        rows.append(Case(
            area="measures", name="%s, %s" % (ours_name, name), ours=ours,
            peer=lambda f=getattr(shapely, peer_fn), a=sa, b=sb: f(a, b),
            peer_name=peer_name + ", shapely.%s" % peer_fn,
            size="%s, %s" % (size, "float32" if k == "f" else "int32"),
            compare=_overlay_match(k == "i"), goal=goal, smoke=not heavy, note=note, repeat=repeat))


def _overlay_rows(peer_name):
    """The four overlays of valid shapes: overlapping circles, offset part
    outlines, crossing stars (boundaries crossing O(n) times) and grids of
    squares with holes, float and int; goal 1.0 at 100 vertices, 0.7 above.
    Circles and outlines also at 100,000 vertices; and a 10-vertex rectangle
    cutting a 100,000-vertex outline (a region of interest), goal 0.2."""
    import shapely
    from shapely.geometry import MultiPolygon, Polygon

    import _pyzenv
    import pyzenv

    rows = []
    table = _pair_rows()

    def overlay_rows(name, a, b, sa, sb, size, goal, k, heavy=False, note=""):
        _overlay_pair_rows(rows, peer_name, name, a, b, sa, sb, size, goal, k, heavy, note, table)

    for n in OVERLAY_SIZES:
        for k in "fi":
            P, Ring, Poly, Multi = (getattr(pyzenv, c + "2" + k) for c in ("Point", "Ring", "Polygon", "MultiPolygon"))
            conv = _f32 if k == "f" else (lambda pts: [(round(x), round(y)) for x, y in pts])
            r = 100.0 if k == "f" else 10000.0
            cases = [
                ("overlapping circles", conv(_circle(n, r, 0)), conv(_circle(n, r, r / 2))),
                ("offset outlines", conv(outline(n, r, 0, 0)), conv(outline(n, r, 0.13 * r, 0.07 * r))),
            ]
            if n <= 10000:
                cases.append(("crossing stars", conv(_star(n, r, 0)), conv(_star(n, r, math.pi / n))))

            def ring(pts):
                return Ring([P(x, y) for x, y in pts])

            def grid_ours(g):
                mp = Multi()
                for shell, hole in g:
                    p = Poly()
                    p.outer = ring(shell)
                    holes = getattr(pyzenv, "Ring2" + k + "Vec")()
                    holes.push_back(ring(hole))
                    p.inners = holes
                    mp.append(p)
                return mp

            operands = [(name, ring(a), ring(b), Polygon(a), Polygon(b)) for name, a, b in cases]
            if n <= 10000:
                scale = 1.37 if k == "f" else 1
                grids = [[(conv(s), conv(h)) for s, h in _grid(n, off, scale)] for off in (0, 6)]
                operands.append(("grids of squares with holes", grid_ours(grids[0]), grid_ours(grids[1]),
                                 MultiPolygon([Polygon(s, [h]) for s, h in grids[0]]),
                                 MultiPolygon([Polygon(s, [h]) for s, h in grids[1]])))
            for name, a, b, sa, sb in operands:
                heavy = name == "crossing stars" and n >= 10000
                overlay_rows(name, a, b, sa, sb, "2 x %d vertices" % n, 1.0 if n <= 100 else 0.7, k, heavy=heavy,
                             note="left out of the smoke gate: Shapely takes about a second per call" if heavy else "")
            if n == OVERLAY_SIZES[-1]:
                rect = conv(cut_rectangle(r))
                part = conv(outline(n, r, 0, 0))
                overlay_rows("rectangle cutting an outline", ring(rect), ring(part), Polygon(rect),
                             Polygon(part), "10 and %d vertices" % n, 0.2, k)
    return rows


def zigzag_teeth(teeth, length=9000.0, height=10.0, thick=1.0):
    """A zigzag band of `teeth` teeth: a polyline from x 0 to `length` going
    between y 0 and `height`, thickened upwards by `thick`."""
    legs = 2 * teeth
    low = [(length * i / legs, height if i % 2 else 0.0) for i in range(legs + 1)]
    return low + [(x, y + thick) for x, y in reversed(low)]


def traced_staircase(width, seed=5):
    """A staircase two pixels thick, `width` pixels long (steps 3 to 60
    pixels wide, one up or down), traced through its pixel centres: every
    pixel a vertex, a diagonal move at each step; 2 x width vertices."""
    return pixel_stairs(width, seed, thick=1, steps=(3, 60))


def _turned(points, angle):
    c, s = math.cos(angle), math.sin(angle)
    return [(x * c - y * s, x * s + y * c) for x, y in points]


def _near_overlay_rows(peer_name):
    """The four overlays of shapes whose segments come near each other or
    along each other many times, where the result's rounding is checked
    against every segment near a rounded point: a zigzag of 300 to 3,000
    teeth (x 0 to 9,000, y 0 to 10, 1 thick) against a thin band (y 5 to
    5.5), float, and in int ten times as large (and at its own size, 300
    teeth); a traced staircase outline against
    its copy moved by (0.5, 1), sharing long straight stretches; a star
    against its copy turned 0.01 rad. Goal 0.7; the star from 10,000
    vertices and the 80,000-vertex staircase are left out of the smoke gate
    and timed in fewer repeats (Shapely takes seconds per call, minutes at
    100,000 vertices)."""
    from shapely.geometry import Polygon

    import pyzenv

    rows = []
    conv = {"f": _f32, "i": lambda pts: [(round(x), round(y)) for x, y in pts]}

    def add(name, k, a, b, size, heavy=False, repeat=None):
        ring = lambda pts: getattr(pyzenv, "Ring2" + k)([getattr(pyzenv, "Point2" + k)(x, y) for x, y in pts])
        a, b = conv[k](a), conv[k](b)
        note = "left out of the smoke gate: Shapely takes seconds per call" if heavy else ""
        if repeat == 1:
            note = "left out of the smoke gate, timed once: Shapely takes minutes per call"
        _overlay_pair_rows(rows, peer_name, name, ring(a), ring(b), Polygon(a), Polygon(b), size, 0.7, k,
                           heavy=heavy, note=note, repeat=repeat)

    band = [(-10.0, 5.0), (9010.0, 5.0), (9010.0, 5.5), (-10.0, 5.5)]
    for teeth in (300, 1000, 3000):
        for k in "fi":
            # in int ten times as large: on the unit grid the thin legs of
            # 3,000 teeth collapse, and the overlays are no longer Shapely's
            # exact answer rounded
            s = 1 if k == "f" else 10
            add("zigzag against a thin band", k, [(s * x, s * y) for x, y in zigzag_teeth(teeth)],
                [(s * x, s * y) for x, y in band], "%d teeth (%d vertices) and 4" % (teeth, 4 * teeth + 2))
    # and in int at its own size where the unit grid keeps its legs (from
    # 1,000 teeth they collapse onto each other: ours is then no longer
    # Shapely's exact answer rounded, nor has the counts of its grid_size=1
    # overlay)
    add("zigzag against a thin band at its own size", "i", zigzag_teeth(300), band, "300 teeth (1202 vertices) and 4")
    for width in (4000, 40000):
        stairs = traced_staircase(width)
        add("traced staircase against its copy moved by (0.5, 1)", "f", stairs,
            [(x + 0.5, y + 1) for x, y in stairs], "2 x %d vertices" % len(stairs), heavy=width > 4000,
            repeat=5 if width > 4000 else None)
    for n in (1000, 10000, 100000):
        star = _star(n, 100.0, 0)
        add("star against its copy turned 0.01 rad", "f", star, _turned(star, 0.01), "2 x %d vertices" % n,
            heavy=n >= 10000, repeat=1 if n >= 100000 else 3 if n >= 10000 else None)
    return rows


def _validity_cases(seed):
    """(kind, shell or path, holes) of the validity gate: the shared rule
    table about the origin and off it, then seeded random polygons with
    holes (inside, crossing, outside, touching), bow-ties, spikes and
    repeated points."""
    from tests.geometry.validity_rules import RULES, moved
    out = []
    for _, kind, outer, holes, _, _ in RULES:
        for dx, dy, s in ((0, 0, 1), (-5, -5, 1), (123456, -654321, 1), (0.25, -0.5, 1e-3)):
            out.append((kind, moved(outer, dx, dy, s), [moved(h, dx, dy, s) for h in holes]))
    rnd = random.Random(seed)
    for _ in range(300):
        scale = rnd.choice((1.0, 50.0, 1e4))
        shell = _random_star(rnd, scale, 0.0, 0.0)
        holes = []
        for _ in range(rnd.randint(0, 3)):
            r = scale * rnd.uniform(0.05, 0.5)
            holes.append(_random_star(rnd, r, rnd.uniform(-scale, scale) * 0.6, rnd.uniform(-scale, scale) * 0.6))
        what = rnd.random()
        if what < 0.15:  # a spike: out to a point and straight back
            i = rnd.randrange(len(shell))
            x, y = shell[i]
            shell[i + 1:i + 1] = [(x * 1.5, y * 1.5), (x, y)]
        elif what < 0.3:  # repeated points
            i = rnd.randrange(len(shell))
            shell.insert(i, shell[i])
        elif what < 0.4:  # a bow-tie
            shell = [(0, 0), (scale, scale), (scale, 0), (0, scale)]
        elif what < 0.5 and holes:  # a hole touching the shell at a vertex
            holes[0][0] = shell[0]
        kind = rnd.choice(("polygon", "polygon", "ring", "line"))
        out.append((kind, shell, holes if kind == "polygon" else []))
    return out


def _validity_rows(peer_name):
    import shapely
    from shapely.geometry import LinearRing, LineString, Polygon

    import _pyzenv
    from tests.geometry.validity_rules import shape

    rows = []
    cases = _validity_cases(59)

    def peer_geometry(kind, outer, holes):
        if kind == "line":
            return LineString(outer) if outer else LineString()
        if kind == "ring":
            return LinearRing(outer) if outer else LinearRing()
        return Polygon(outer, holes) if outer else Polygon()

    for k in "fi":
        chosen = []
        for kind, outer, holes in cases:
            if k == "i":
                outer = [(round(x), round(y)) for x, y in outer]
                holes = [[(round(x), round(y)) for x, y in h] for h in holes]
            else:
                outer, holes = _f32(outer), [_f32(h) for h in holes]
            try:
                peer_geometry(kind, outer, holes)
            except Exception:  # Shapely cannot hold it (a ring of under four coordinates)
                continue
            chosen.append((kind, outer, holes))
        ours_shapes = [shape(k, kind, outer, holes) for kind, outer, holes in chosen]
        peer_shapes = [peer_geometry(*c) for c in chosen]
        labels = ["%s %r holes %r" % c for c in chosen]

        def check(o, p, scale):
            return None if o == p else "(valid, simple) %r against %r" % (o, p)

        rows.append(Case(
            area="measures", name="is_valid, is_simple, differential table, %s" % ("float" if k == "f" else "int"),
            ours=lambda s=ours_shapes: [(_pyzenv.is_valid(g), _pyzenv.is_simple(g)) for g in s],
            peer=lambda s=peer_shapes: [(bool(g.is_valid), bool(g.is_simple)) for g in s],
            peer_name=peer_name + ", is_valid, is_simple", size="%d shapes" % len(chosen),
            compare=_table_check(labels, [0.0] * len(labels), check)))

    import pyzenv
    for n in (100, 1000, 10000):
        pts = _f32(_regular(n, 100.0, 0.3, -0.7))
        poly = pyzenv.Polygon2f()
        poly.outer = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in pts])
        rows.append(Case(
            area="measures", name="is_valid, valid polygon", ours=lambda g=poly: _pyzenv.is_valid(g),
            peer=lambda g=Polygon(pts): bool(shapely.is_valid(g)), peer_name=peer_name + ", shapely.is_valid",
            size="%d vertices, float32" % n, goal=1.0))
    return rows


def _overlay_differential_rows(peer_name):
    """The overlays' differential table (the tests' families, larger runs):
    seeded adversarial pairs of every family, float and int, the four
    overlays each in one operand form pair; every result valid by our
    is_valid and Shapely's, its area within what rounding explains, its
    polygon and hole counts as Shapely's (see tests/geometry/overlay_families.py)."""
    import random

    from tests.geometry import overlay_families as fam

    rows = []

    def add(name, cases, seed):
        rnd = random.Random(seed)
        items = [(c, ov) for c in cases for ov in fam.overlays(c, rnd)]
        labels = ["%s %s(%s, %s)" % (c[0], ov[0], ov[1], ov[2]) for c, ov in items]
        for k in "fi":
            chosen = [(label, c, ov) for label, (c, ov) in zip(labels, items) if c[1] == k]
            if not chosen:
                continue

            def ours(chosen=chosen):
                return [fam.check(c, *ov, counts=(c[0].rsplit(" ", 2)[0], c[1]) not in fam.COUNTS_DIFFER)
                        for _, c, ov in chosen]
            rows.append(Case(
                area="measures", name="overlays, differential table, %s" % name, ours=ours,
                peer=lambda n=len(chosen): [None] * n, peer_name=peer_name + ", exact and grid_size=1 overlays",
                size="%d overlays, %s" % (len(chosen), "float32" if k == "f" else "int32"),
                compare=_table_check([label for label, _, _ in chosen], [0.0] * len(chosen),
                                     lambda o, p, scale: o), timed=False))

    for name in fam.FAMILIES:
        add(name, fam.cases(2026, 30, [name]), name)
    add("concentric circles to 100,000 vertices", fam.cases(2027, 3, ["concentric circles"], big=True), "big")

    # small int shapes far from the origin: each overlay moved by 2^16 to
    # 2^31 - 64 in every quadrant is the one near the origin moved there
    pairs = fam.small_int_pairs(2026, 60)
    checks = [(label, a, b, fn, q) for label, a, b in pairs for fn in fam.FUNCTIONS for q in fam.QUADRANTS]
    labels = ["%s %s in (%+d, %+d)" % (label, fn, q[0], q[1]) for label, _, _, fn, q in checks]

    def far(checks=checks):
        return [fam.offset_check(a, b, fn, q) for _, a, b, fn, q in checks]
    rows.append(Case(
        area="measures", name="overlays, differential table, small shapes far from the origin", ours=far,
        peer=lambda n=len(checks): [None] * n, peer_name=peer_name + ", exact and grid_size=1 overlays",
        size="%d overlays at %d offsets, int32" % (len(checks), len(fam.OFFSETS)),
        compare=_table_check(labels, [0.0] * len(checks), lambda o, p, scale: o), timed=False))
    return rows


# ---------------------------------------------------------------- crossing and near-parallel shapes

def hatching(strokes, width=3.0, gap=7.0, slant=0.5, pieces=5):
    """A comb of `strokes` slanted strokes, each `width` wide and as long as
    the comb is wide, leaning `slant` per unit of height, on a bar below;
    each long side of a stroke cut into `pieces` segments."""
    step, length = width + gap, strokes * (width + gap)
    out = [(0.0, -width), (strokes * step - gap, -width)]
    for t in range(strokes - 1, -1, -1):
        x0 = t * step
        out += [(x0 + width + slant * length * i / pieces, length * i / pieces) for i in range(pieces + 1)]
        out += [(x0 + slant * length * i / pieces, length * i / pieces) for i in range(pieces, -1, -1)]
    return out


def turned_about(points, angle, cx, cy):
    c, s = math.cos(angle), math.sin(angle)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


def centre_of(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2


def pixel_stairs(width, seed=3, thick=3, steps=(1, 4)):
    """A band of stairs traced through pixel centres: steps `steps[0]` to
    `steps[1]` pixels wide, one pixel up or down, `thick` pixels high; a
    vertex per pixel (2 x width vertices)."""
    rnd = random.Random(seed)
    heights, h = [], 0
    while len(heights) < width:
        heights += [h] * rnd.randint(*steps)
        h += rnd.choice((1, -1))
    heights = heights[:width]
    return [(float(x), float(y)) for x, y in enumerate(heights)] + \
        [(float(x), float(heights[x] + thick)) for x in reversed(range(width))]


def buffered_coast(steps, distance=3.0, seed=11):
    """A coastline of `steps` unit steps whose heading drifts at random,
    buffered by `distance` (round joins)."""
    from shapely.geometry import LineString
    rnd = random.Random(seed)
    x = y = heading = 0.0
    line = [(x, y)]
    for _ in range(steps):
        heading = max(-1.2, min(1.2, heading + rnd.gauss(0, 0.35)))
        x, y = x + math.cos(heading), y + math.sin(heading)
        line.append((x, y))
    return list(LineString(line).buffer(distance, quad_segs=8).exterior.coords)[:-1]


def star_of_sectors(n, r, seed, inner=0.2):
    """One vertex in each of n equal sectors, at a radius drawn from
    [inner r, r]."""
    rnd = random.Random(seed)
    out = []
    for k in range(n):
        a = 2 * math.pi * (k + rnd.uniform(0.05, 0.95)) / n
        rho = r * rnd.uniform(inner, 1.0)
        out.append((rho * math.cos(a), rho * math.sin(a)))
    return out


def voronoi_cells(cells, seed=5, size=1000.0, shrink=0.98):
    """The Voronoi cells of random points in a square, each shrunk about its
    centroid so that the set is valid."""
    import numpy as np
    import shapely
    from shapely.geometry import MultiPoint, box
    pts = np.random.default_rng(seed).uniform(0, size, (cells, 2))
    square = box(0, 0, size, size)
    out = []
    for p in shapely.get_parts(shapely.voronoi_polygons(MultiPoint(pts), extend_to=square)):
        p = p.intersection(square)
        c = p.centroid
        out.append([(c.x + (x - c.x) * shrink, c.y + (y - c.y) * shrink) for x, y in list(p.exterior.coords)[:-1]])
    return out


def comb_of(teeth, width=2.0, gap=1.0, depth=40.0):
    step = width + gap
    pts = [(0.0, 0.0), (teeth * step - gap, 0.0)]
    for t in range(teeth - 1, -1, -1):
        pts += [(t * step + width, depth), (t * step, depth)]
        if t:
            pts += [(t * step, 2.0), (t * step - gap, 2.0)]
    return pts


def _pair_check(k, a, b, fn):
    """A compare of our overlay with Shapely's by the rules of the pair's
    one rounded arrangement (tests/geometry/overlay_families.py): valid,
    its area within what rounding explains, and its numbers of polygons
    and holes those of Shapely's exact intersection, difference and union
    rounded where all three stay valid (the symmetric difference: the
    rounded union less the rounded intersection), else, for ints, those of
    the fixed-precision overlay."""
    from tests.geometry import overlay_families as fam

    def compare(ours, peer):
        return fam.check_result(("", k, a, b), fn, ours, peer)
    return compare


def _crossing_overlay_rows(peer_name):
    """The four overlays of shapes whose boundaries cross or run side by
    side thousands of times, made by the generators above: hatchings of
    100 and 300 strokes (int) and 100 (float32), the second turned a
    quarter and 0.3 rad about the first's centre; a star of 10^4 and 10^5
    spikes off the origin against its copy turned 0.01 rad about the origin
    (10^5: the intersection alone, timed once); stairs of one-pixel steps
    (67,000 vertices) against their copy moved by (0.5, 1); a buffered
    coast of about 12,600 vertices against its copy turned 0.01 rad about
    its centre; crossing int stars of 10^4 vertices (radius 10^6); int
    zigzags of 100 and 300 teeth against a band one unit high; random stars
    of 1,000 vertices, Voronoi sets of 1,000 and 5,000 cells and combs of
    1,000 and 3,000 teeth against their copies turned 0.01 rad. Goal 0.7."""
    from shapely.geometry import MultiPolygon, Polygon

    import pyzenv

    rows = []
    to_int = lambda pts: [(round(x), round(y)) for x, y in pts]
    conv = {"f": _f32, "i": to_int}

    def add(name, k, a, b, size, heavy=False, repeat=None, functions=None):
        """a and b: lists of rings (one polygon per ring)."""
        a, b = [conv[k](r) for r in a], [conv[k](r) for r in b]
        P, Ring = getattr(pyzenv, "Point2" + k), getattr(pyzenv, "Ring2" + k)
        ring = lambda pts: Ring([P(x, y) for x, y in pts])

        def operand(rings):
            if len(rings) == 1:
                return ring(rings[0]), Polygon(rings[0])
            mp = getattr(pyzenv, "MultiPolygon2" + k)()
            for r in rings:
                poly = getattr(pyzenv, "Polygon2" + k)()
                poly.outer = ring(r)
                mp.append(poly)
            return mp, MultiPolygon([Polygon(r) for r in rings])
        (oa, sa), (ob, sb) = operand(a), operand(b)
        note = "left out of the smoke gate: Shapely takes seconds per call" if heavy else ""
        if repeat == 1:
            note = "left out of the smoke gate, timed once: Shapely takes a minute per call"
        before = len(rows)
        _overlay_pair_rows(rows, peer_name, name, oa, ob, sa, sb, size, 0.7, k, heavy=heavy, note=note,
                           repeat=repeat)
        added = rows[before:]
        del rows[before:]
        for row in added:
            fn = row.name.split(",")[0].replace("return_", "")
            if functions and fn not in functions:
                continue
            row.compare = _pair_check(k, [[r] for r in a], [[r] for r in b], fn)
            rows.append(row)

    for strokes, k, heavy in ((100, "i", False), (300, "i", True), (100, "f", False)):
        h = hatching(strokes)
        add("hatchings of slanted strokes crossing", k, [h], [turned_about(h, math.pi / 2 + 0.3, *centre_of(h))],
            "%d strokes (2 x %d vertices)" % (strokes, len(h)), heavy=heavy, repeat=3 if heavy else None)
    for n, off, repeat, functions in ((10000, (300.0, 200.0), 3, None), (100000, (10.0, 7.0), 1, ("intersection",))):
        star = [(x + off[0], y + off[1]) for x, y in _star(n, 100.0, 0)]
        add("star off the origin against its copy turned 0.01 rad", "f", [star], [_turned(star, 0.01)],
            "2 x %d vertices" % n, heavy=True, repeat=repeat, functions=functions)
    stairs = pixel_stairs(16750)
    add("stairs of one-pixel steps against their copy moved by (0.5, 1)", "f", [stairs],
        [[(x + 0.5, y + 1) for x, y in stairs]], "2 x %d vertices" % len(stairs))
    coast = buffered_coast(4200)
    add("buffered coast against its copy turned 0.01 rad", "f", [coast],
        [turned_about(coast, 0.01, *centre_of(coast))], "2 x %d vertices" % len(coast))
    add("crossing int stars", "i", [_star(10000, 1e6, 0)], [_star(10000, 1e6, math.pi / 10000)],
        "2 x 10000 vertices, radius 10^6", heavy=True, repeat=3)
    for teeth in (100, 300):
        legs = 2 * teeth
        low = [(10.0 * i, 10.0 if i % 2 else 0.0) for i in range(legs + 1)]
        zig = low + [(x, y + 1) for x, y in reversed(low)]
        band = [(-5.0, 5.0), (10.0 * legs + 5, 5.0), (10.0 * legs + 5, 6.0), (-5.0, 6.0)]
        add("int zigzag against a band one unit high", "i", [zig], [band], "%d teeth and 4" % teeth)
    star = star_of_sectors(1000, 100.0, 7)
    add("random star against its copy turned 0.01 rad", "f", [star], [_turned(star, 0.01)], "2 x 1000 vertices")
    for cells in (1000, 5000):
        v = voronoi_cells(cells)
        add("Voronoi cells against their copies turned 0.01 rad", "f", v,
            [turned_about(c, 0.01, 500.0, 500.0) for c in v], "2 x %d cells" % cells, heavy=cells > 1000)
    for teeth in (1000, 3000):
        c = comb_of(teeth)
        add("comb against its copy turned 0.01 rad", "f", [c], [_turned(c, 0.01)], "%d teeth (2 x %d vertices)"
            % (teeth, len(c)))
    return rows
