"""Geometry relations: the eight relations on Polygon2f and Polygon2i pairs of
10, 100 and 1000 vertices per ring, in four cases (boundaries crossing, one
inside the other, a shared edge, one in the other's hole), and of 100,000
vertices in four (overlapping circles, offset part outlines, a 10-vertex
rectangle cutting an outline, and, for the five relations that follow the
boundaries where they touch, a 5-vertex box inside a square traced by
100,000 points that shares two of its sides), on integer coordinates so that float32, int32
and Shapely hold the same points. The peer
is the faster of Shapely's method `a.<rel>(b)` and function
`shapely.<rel>(a, b)`; the goal is to be at least as fast in every row.
No pair table has `crosses` for two polygons: its rows take the outer ring of
the first polygon as a closed line string.

Differential table (equality gate only, no timing goal): the eight
relations both ways, wherever the pair table has the two types, against
Shapely on shapes that share boundaries and hold coordinates of very
different magnitude: regular polygons and sampled circles about the origin
and off it (3-200 vertices, radii 1e-3 to 1e6) as Ring, Polygon (a hole
touching the shell) and MultiPolygon, against themselves (reversed, from
another vertex), a half-size copy, triangles and fans sharing an edge, a
vertex or a run of edges from inside and outside, and a vertex, an edge, two
edges and a chord; float32 and the same shapes rounded to int32. Any
differing answer fails."""
import math
import random
import timeit

from case import Case

RELATIONS = ["disjoint", "intersects", "within", "covered_by", "equals", "crosses", "overlaps", "touches"]
SIZES = [10, 100, 1000]
LARGE = 100000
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


def _large_pairs(n):
    """The region-of-interest cases at n vertices: overlapping circles,
    offset part outlines, and a 10-vertex rectangle cutting an outline."""
    from cases.measures import cut_rectangle, outline
    rnd = lambda pts: [(round(x), round(y)) for x, y in pts]
    return [
        ("overlapping circles", [_arc(n, R)], [_arc(n, R, R // 2, 0)]),
        ("offset outlines", [rnd(outline(n, R, 0, 0))], [rnd(outline(n, R, 0.13 * R, 0.07 * R))]),
        ("rectangle cutting an outline", [rnd(cut_rectangle(R))], [rnd(outline(n, R, 0, 0))]),
        ("box in a traced square, two sides shared",
         [[(-R, -R), (R // 25, -R), (R // 25, R // 10), (-R // 2, R // 10), (-R, R // 10)]], [_traced_square(n, R)]),
    ]


def _traced_square(n, r):
    """The square -r .. r traced by n points spaced evenly along its sides
    (a boundary a region tool gives), counter-clockwise from (-r, -r)."""
    side = n // 4
    out = []
    for k, ((x0, y0), (x1, y1)) in enumerate([((-r, -r), (r, -r)), ((r, -r), (r, r)), ((r, r), (-r, r)),
                                               ((-r, r), (-r, -r))]):
        out += [(round(x0 + (x1 - x0) * i / side), round(y0 + (y1 - y0) * i / side)) for i in range(side)]
    return out


def _faster(*calls, number=50):
    best = None
    for call in calls:
        t = min(timeit.repeat(call, number=number, repeat=3))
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
    pairs = [(n, p) for n in SIZES for p in _pairs(n)] + [(LARGE, p) for p in _large_pairs(LARGE)]
    for n, (name, ra, rb) in pairs:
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
                if name.startswith("box") and rel in ("disjoint", "intersects", "equals"):
                    continue  # settled by envelopes or a first vertex; the case is about the shared sides
                fn = getattr(_pyzenv, rel)
                first, sfirst = (line, sl) if rel == "crosses" else (a, sa)
                method = getattr(sfirst, rel)
                function = getattr(shapely, rel)
                peer = _faster(lambda m=method, o=sb: m(o), lambda f=function, s=sfirst, o=sb: bool(f(s, o)),
                               number=1 if n >= LARGE else 50)
                rows.append(Case(
                    area="relations",
                    name="%s, %s" % (rel, name),
                    ours=lambda fn=fn, a=first, b=b: fn(a, b),
                    peer=lambda p=peer: bool(p()),
                    peer_name="shapely %s (GEOS %s), the faster of a.%s(b) and shapely.%s(a, b)" % (
                        shapely.__version__, shapely.geos_version_string, rel, rel),
                    size="%s, %s" % ("10 and %d vertices" % n if name.startswith("rectangle") else
                                     "5 and %d vertices" % n if name.startswith("box") else
                                     "%d vertices per ring" % n, "float32" if kind == "2f" else "int32"),
                    goal=1.0,
                    note=_envelope_note(rel, sfirst, sb) or (
                        "shapely (GEOS) stops at the first vertex of the outline that settles the answer; ours reads "
                        "every vertex per call (a non-finite coordinate anywhere raises)"
                        if name.startswith("rectangle") and rel in ("disjoint", "intersects", "touches") else ""),
                ))
    rows += differential_rows()
    return rows


# ---- differential table: shapes that share boundaries ------------------------

def _regular(n, r, cx, cy, phase=0.0):
    return [(cx + r * math.cos(phase + 2 * math.pi * i / n), cy + r * math.sin(phase + 2 * math.pi * i / n))
            for i in range(n)]


def _scaled(points, c, t):
    return [(c[0] + (x - c[0]) * t, c[1] + (y - c[1]) * t) for x, y in points]


def _shared_boundary_pairs(rnd, count):
    """(label, a, b) of the differential table, in float64 coordinates that the
    caller rounds to the type's own. A shape is ("point", (x, y)),
    ("line", points) or ("ring" | "polygon" | "multi", [[shell, holes...],
    ...]): regular polygons and sampled circles about the origin and off it
    (3-200 vertices, radii 1e-3 to 1e6) with themselves, reversed, from
    another start vertex, a half-size copy inside, triangles and fans that
    share an edge, a vertex or a run of edges from inside and outside; a
    vertex, an edge, two edges and a chord against each form of the shape."""
    out = []
    for _ in range(count):
        n = rnd.choice((3, 4, 5, 6, 7, 8, 12, 16, 31, 64, 100, 200, rnd.randint(3, 200)))
        r = 10.0 ** rnd.uniform(-3, 6)
        c = rnd.choice(((0.0, 0.0), (0.0, 0.0), (r * rnd.uniform(-3, 3), r * rnd.uniform(-3, 3)),
                        (rnd.uniform(-1e5, 1e5), rnd.uniform(-1e5, 1e5))))
        phase = rnd.choice((0.0, 0.0, math.pi / n, rnd.uniform(0, 2 * math.pi)))
        s = _regular(n, r, c[0], c[1], phase)
        i = rnd.randrange(n)
        at = lambda k: s[(i + k) % n]
        mid = ((at(0)[0] + at(1)[0]) / 2, (at(0)[1] + at(1)[1]) / 2)
        out_dir = lambda p, t: (p[0] + (p[0] - c[0]) * t, p[1] + (p[1] - c[1]) * t)
        k = max(2, rnd.randint(2, max(2, n // 4)))
        v = at(0)
        perp = (-(v[1] - c[1]) * 0.2, (v[0] - c[0]) * 0.2)
        far = out_dir(v, 0.5)
        # the hole of the polygon form touches the shell at vertex i
        hole = [at(0), _scaled([at(1)], c, 0.5)[0], _scaled([at(-1)], c, 0.5)[0]]
        # a second member of the polygon set: the shape mirrored through a vertex
        j = rnd.randrange(n)
        mirrored = [(2 * s[j][0] - x, 2 * s[j][1] - y) for x, y in s]
        apex = math.cos(min(k, n // 4 or 1) * math.pi / n)
        partners = [
            ("itself", s),
            ("reversed", s[::-1]),
            ("from vertex %d" % i, s[i:] + s[:i]),
            ("half size inside", _scaled(s, c, 0.5)),
            ("edge shared from outside", [at(1), at(0), out_dir(mid, 0.7)]),
            ("edge shared from inside", [at(0), at(1), c]),
            ("vertex shared from outside", [v, (far[0] + perp[0], far[1] + perp[1]), (far[0] - perp[0], far[1] - perp[1])]),
            ("vertex shared from inside", [v, _scaled([at(1)], c, 0.5)[0], _scaled([at(-1)], c, 0.4)[0]]),
            ("%d edges shared from inside" % k, [at(m) for m in range(k + 1)] + [c]),
            ("%d edges shared from outside" % k,
             [at(m) for m in range(k + 1)] + [out_dir(_scaled([at(k // 2)], c, 1.0)[0], 2.0 / max(apex, 0.3))]),
        ]
        lines = [
            ("vertex", ("point", v)),
            ("edge", ("line", [at(0), at(1)])),
            ("two edges", ("line", [at(0), at(1), at(2)])),
            ("chord", ("line", [at(0), at(k)])),
        ]
        what = "%d-gon r=%.4g at (%.4g, %.4g) phase %.3g" % (n, r, c[0], c[1], phase)
        plain = lambda shell, form: (form, [[shell]])
        for form in ("ring", "polygon", "multi"):
            own = {
                "ring": lambda shell, turn: ("ring", [[shell]]),
                "polygon": lambda shell, turn: ("polygon", [[shell, turn(hole)]]),
                "multi": lambda shell, turn: ("multi", [[shell], [turn(mirrored)]]),
            }[form]
            a = own(s, lambda ring: ring)
            for name, shell in partners:
                if name == "itself":
                    b = own(shell, lambda ring: ring)
                elif name == "reversed":
                    b = own(shell, lambda ring: ring[::-1])
                elif name.startswith("from vertex"):
                    b = own(shell, lambda ring: ring[1:] + ring[:1])
                else:
                    b = plain(shell, rnd.choice(("ring", "polygon", "multi")))
                out.append(("%s %s, %s" % (form, what, name), a, b))
            for name, b in lines:
                out.append(("%s %s, %s" % (form, what, name), a, b))
    return out


def _round_shape(shape, conv):
    kind, body = shape
    if kind == "point":
        return (kind, conv([body])[0])
    if kind == "line":
        return (kind, conv(body))
    return (kind, [[conv(ring) for ring in polygon] for polygon in body])


def _ours_shape(shape, k):
    import pyzenv
    P = getattr(pyzenv, "Point2" + k)
    kind, body = shape
    if kind == "point":
        return P(*body)
    if kind == "line":
        return getattr(pyzenv, "LineString2" + k)([P(x, y) for x, y in body])
    Ring = getattr(pyzenv, "Ring2" + k)

    def polygon(rings):
        p = getattr(pyzenv, "Polygon2" + k)()
        p.outer = Ring([P(x, y) for x, y in rings[0]])
        if rings[1:]:
            holes = getattr(pyzenv, "Ring2" + k + "Vec")()
            for h in rings[1:]:
                holes.push_back(Ring([P(x, y) for x, y in h]))
            p.inners = holes
        return p

    if kind == "ring":
        return Ring([P(x, y) for x, y in body[0][0]])
    if kind == "polygon":
        return polygon(body[0])
    mp = getattr(pyzenv, "MultiPolygon2" + k)()
    for rings in body:
        mp.append(polygon(rings))
    return mp


def _peer_shape(shape):
    from shapely.geometry import LineString, MultiPolygon, Point, Polygon
    kind, body = shape
    if kind == "point":
        return Point(body)
    if kind == "line":
        return LineString(body)
    polygons = [Polygon(rings[0], rings[1:]) for rings in body]
    return polygons[0] if kind != "multi" else MultiPolygon(polygons)


def _differential_pairs(k, seed=55, count=110):
    """(labels, type-name pairs, our operand pairs, Shapely's) of the type kind k ("f", "i"):
    pairs that Shapely holds valid on both sides and whose shapes keep their
    dimension after rounding."""
    import numpy as np
    import shapely

    def f32(points):
        return [tuple(float(v) for v in np.asarray(p, dtype=np.float32)) for p in points]

    def i32(points):
        return [(int(round(x)), int(round(y))) for x, y in points]

    rnd = random.Random(seed)
    labels, shapes, ours, peers = [], [], [], []
    for label, a, b in _shared_boundary_pairs(rnd, count):
        a, b = _round_shape(a, f32 if k == "f" else i32), _round_shape(b, f32 if k == "f" else i32)
        try:
            pa, pb = _peer_shape(a), _peer_shape(b)
        except Exception:  # Shapely cannot hold it (a ring rounded to under four coordinates)
            continue
        if not (shapely.is_valid(pa) and shapely.is_valid(pb)) or pa.is_empty or pb.is_empty:
            continue
        if a[0] == "line" and pa.length == 0 or a[0] not in ("point", "line") and pa.area == 0:
            continue
        if b[0] == "line" and pb.length == 0 or b[0] not in ("point", "line") and pb.area == 0:
            continue
        labels.append(label)
        shapes.append((_type_name(a, k), _type_name(b, k)))
        ours.append((_ours_shape(a, k), _ours_shape(b, k)))
        peers.append((pa, pb))
    return labels, shapes, ours, peers


def _pair_table():
    """{(relation, type 1, type 2)} of the relations' table."""
    import os
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "geometry", "relations.tsv")
    with open(path) as f:
        return {tuple(line.split()) for line in f if line.strip() and not line.startswith("#")}


def _type_name(shape, k):
    return {"point": "Point", "line": "LineString", "ring": "Ring", "polygon": "Polygon",
            "multi": "MultiPolygon"}[shape[0]] + "2" + k


def differential_rows():
    """The eight relations both ways over the shared-boundary table, ours
    against Shapely's, float and int types: every relation the pair table
    has for the two types."""
    import shapely

    import _pyzenv
    rows = []
    table = _pair_table()
    for k in "fi":
        labels, shapes, ours, peers = _differential_pairs(k)
        # per pair and way: [(relation, ours, Shapely's)] of the rows the table has
        asked = []
        for (a, b), (ta, tb) in zip(ours, shapes):
            ways = []
            for x, y, tx, ty in ((a, b, ta, tb), (b, a, tb, ta)):
                ways.append([r for r in RELATIONS if (r, tx, ty) in table])
            asked.append(ways)

        def ours_answers(pairs=ours, asked=asked):
            return [[[bool(getattr(_pyzenv, r)(x, y)) for r in rels] for (x, y), rels in zip(((a, b), (b, a)), ways)]
                    for (a, b), ways in zip(pairs, asked)]

        def peer_answers(pairs=peers, asked=asked):
            return [[[bool(getattr(shapely, r)(x, y)) for r in rels] for (x, y), rels in zip(((a, b), (b, a)), ways)]
                    for (a, b), ways in zip(pairs, asked)]

        def compare(o, p, labels=labels, asked=asked):
            bad = [(lab, way, rels[r], x[w][r], y[w][r])
                   for lab, x, y, ways in zip(labels, o, p, asked) for w, (way, rels) in enumerate(zip(("a, b", "b, a"), ways))
                   for r in range(len(rels)) if x[w][r] != y[w][r]]
            if not bad:
                return None
            return "%d of %d answers differ; first: %s (%s) %s: %r against %r" % (
                (len(bad), sum(len(w) for ways in asked for w in ways)) + bad[0])

        count = sum(len(w) for ways in asked for w in ways)
        rows.append(Case(
            area="relations", name="eight relations both ways, shared boundaries, differential table",
            ours=ours_answers, peer=peer_answers,
            peer_name="shapely %s (GEOS %s)" % (shapely.__version__, shapely.geos_version_string),
            size="%d pairs, %d answers, %s" % (len(ours), count, "float32" if k == "f" else "int32"),
            compare=compare))
    return rows
