"""Seeded adversarial overlays and their check against Shapely, shared by the
overlay tests (a small table) and the benchmark gate (larger runs).

A shape is a list of polygons, each a list of rings (the shell first), as
coordinate lists. The families: regular polygons about the origin (vertex
counts divisible by 4, whose vertices on the axes lie at 6e-15 instead of
0), arcs of them, shared and collinear edges, a vertex on an edge, identical
and reversed operands, offsets of 1e-7 and 1e-12 relative, slivers and
spikes, scales from 1e-6 to 1e9, integer shapes up to 2^31 - 1 and thin
triangles spanning 2^30, combs and zigzags, concentric circles, and polygon
sets whose members touch at points. Each case is run for the four overlays
in every operand form the geometry table has (ring, polygon, polygon set;
float and int).

The check: every result polygon valid by our `is_valid`, the result valid
by Shapely's, the area within what rounding the result to its type
explains of Shapely's exact area, and the numbers of polygons and holes
equal to Shapely's: for int results, those of its fixed-precision overlay
(snap rounding to the unit grid, `grid_size=1`); for float results, those of
its exact answer rounded to float32 where that answer stays valid."""
import math
import os
import random

import numpy as np

FUNCTIONS = {"intersection": "intersection", "difference": "difference",
             "union_areal": "union", "sym_difference": "symmetric_difference"}
INT_MAX = 2 ** 31 - 1


# ---------------------------------------------------------------- shapes

def regular(n, r, phase=0.0, cx=0.0, cy=0.0):
    return [(cx + r * math.cos(2 * math.pi * i / n + phase), cy + r * math.sin(2 * math.pi * i / n + phase))
            for i in range(n)]


def star(rnd, scale, cx=0.0, cy=0.0, n=None):
    """A simple polygon with one vertex in each of n equal sectors."""
    n = n or rnd.randint(3, 24)
    angles = [2 * math.pi * (k + rnd.uniform(0.05, 0.95)) / n for k in range(n)]
    return [(cx + scale * rnd.uniform(0.2, 1.0) * math.cos(a), cy + scale * rnd.uniform(0.2, 1.0) * math.sin(a))
            for a in angles]


def comb(teeth, width, depth, gap, x0=0.0, y0=0.0):
    """A comb: a base bar with `teeth` teeth of the given width upwards."""
    pts = [(x0, y0)]
    x = x0
    step = width + gap
    right = x0 + teeth * step - gap
    pts.append((right, y0))
    top = y0 + 1 + depth
    for t in range(teeth - 1, -1, -1):
        xl = x0 + t * step
        pts += [(xl + width, top), (xl, top)]
        if t:
            pts += [(xl, y0 + 1), (xl - gap, y0 + 1)]
    return pts


def zigzag(count, amplitude, length, thickness, x0=0.0, y0=0.0):
    """A zigzag band: a polyline of `count` legs thickened upwards."""
    low = [(x0 + length * i / count, y0 + (amplitude if i % 2 else 0.0)) for i in range(count + 1)]
    return low + [(x, y + thickness) for x, y in reversed(low)]


def shoelace(ring):
    """Signed area: exact for ints, correctly rounded for float32 values
    (their products are exact in double)."""
    terms = [x0 * y1 - x1 * y0 if isinstance(x0, int) else math.fsum((x0 * y1, -x1 * y0))
             for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1])]
    return (sum(terms) if all(isinstance(t, int) for t in terms) else math.fsum(terms)) / 2


def area(shape):
    return math.fsum(abs(shoelace(p[0])) - math.fsum(abs(shoelace(h)) for h in p[1:]) for p in shape)


# ---------------------------------------------------------------- types

def to_f32(ring):
    a = np.asarray(ring, dtype=np.float64).astype(np.float32)
    return [(float(x), float(y)) for x, y in a]


def round_half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def to_int(ring):
    return [(max(-INT_MAX, min(INT_MAX, round_half_away(x))), max(-INT_MAX, min(INT_MAX, round_half_away(y))))
            for x, y in ring]


def in_type(shape, k):
    conv = to_f32 if k == "f" else to_int
    return [[conv(r) for r in poly] for poly in shape]


def dedup(ring):
    out = []
    for p in ring:
        if not out or out[-1] != p:
            out.append(p)
    while len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def shapely_shape(shape):
    from shapely.geometry import MultiPolygon, Polygon
    return MultiPolygon([Polygon(p[0], p[1:]) for p in shape]) if len(shape) != 1 else Polygon(shape[0][0],
                                                                                                shape[0][1:])


def valid_shape(shape):
    """Whether Shapely holds the shape valid (the families' operands are
    meant to be; the rare one that rounding to int spoils is left out)."""
    import shapely
    try:
        return all(len(dedup(r)) >= 3 for p in shape for r in p) and bool(shapely.is_valid(shapely_shape(shape)))
    except Exception:
        return False


# ---------------------------------------------------------------- families

def _f_regular(rnd, k):
    counts = (4, 8, 12, 16, 20, 24, 32, 44, 64, 100, 128)
    r = 100.0 if k == "f" else rnd.choice((1000.0, 1e6))
    n1, n2 = rnd.choice(counts), rnd.choice(counts)
    r2 = rnd.choice((r, r, r * rnd.uniform(0.5, 1.5), r * (1 + 1e-7)))
    a, b = regular(n1, r), regular(n2, r2, rnd.choice((0.0, 0.0, math.pi / n2)))
    if rnd.random() < 0.6:  # arcs: a few vertices of each, in order around
        a = [a[i] for i in sorted(rnd.sample(range(n1), min(n1, rnd.randint(3, 6))))]
        b = [b[i] for i in sorted(rnd.sample(range(n2), min(n2, rnd.randint(3, 6))))]
    return [[a]], [[b]]


def _f_shared(rnd, k):
    s = rnd.choice((1.0, 1.37, 1e-3)) if k == "f" else rnd.choice((1, 1000))
    if rnd.random() < 0.5:  # rectangles on a small grid: shared and collinear edges
        def rect():
            x0, x1 = sorted(rnd.sample(range(7), 2))
            y0, y1 = sorted(rnd.sample(range(7), 2))
            return [(x0 * s, y0 * s), (x1 * s, y0 * s), (x1 * s, y1 * s), (x0 * s, y1 * s)]
        return [[rect()]], [[rect()]]
    # triangles on one slanted line, on either side or the same side
    px, py, dx, dy = rnd.randint(-5, 5), rnd.randint(-5, 5), rnd.randint(1, 4), rnd.randint(-4, 4)
    t = sorted(rnd.sample(range(-6, 7), 4))
    on = [((px + u * dx) * s, (py + u * dy) * s) for u in t]
    apex = lambda side: ((px + 2 * dx - side * dy * 5) * s, (py + 2 * dy + side * dx * 5) * s)
    a = [on[0], on[2], apex(1)]
    b = [on[1], on[3], apex(rnd.choice((1, -1)))]
    return [[a]], [[b]]


def _f_vertex_on_edge(rnd, k):
    s = rnd.choice((1.0, 0.01, 1e5)) if k == "f" else rnd.choice((1, 3, 1000))
    a = [(2 * rnd.randint(-50, 50), 2 * rnd.randint(-50, 50)) for _ in range(3)]
    if abs(shoelace(a)) < 1:
        a = [(0, 0), (100, 0), (0, 100)]
    i = rnd.randrange(3)
    m = ((a[i][0] + a[i - 1][0]) // 2, (a[i][1] + a[i - 1][1]) // 2)
    b = [m, (rnd.randint(-120, 120), rnd.randint(-120, 120)), (rnd.randint(-120, 120), rnd.randint(-120, 120))]
    return [[[(x * s, y * s) for x, y in a]]], [[[(x * s, y * s) for x, y in b]]]


def _f_identical(rnd, k):
    scale = 100.0 if k == "f" else 1000.0
    a = star(rnd, scale) if rnd.random() < 0.5 else regular(rnd.choice((8, 12, 44)), scale)
    return [[a]], [[a[::-1] if rnd.random() < 0.5 else list(a)]]


def _f_offsets(rnd, k):
    scale = rnd.choice((1.0, 100.0, 1e4)) if k == "f" else rnd.choice((1e6, 1e9))
    a = star(rnd, scale) if rnd.random() < 0.5 else regular(rnd.choice((8, 12, 20, 44)), scale)
    rel = rnd.choice((1e-7, 1e-12))
    if rnd.random() < 0.5:
        ang = rnd.uniform(0, 2 * math.pi)
        b = [(x + rel * scale * math.cos(ang), y + rel * scale * math.sin(ang)) for x, y in a]
    else:
        c, s_ = math.cos(rel), math.sin(rel)
        b = [(x * c - y * s_, x * s_ + y * c) for x, y in a]
    return [[a]], [[b]]


def _f_slivers(rnd, k):
    scale = 100.0 if k == "f" else 1e5
    w = scale * rnd.choice((1e-6, 1e-5, 1e-3))
    if k == "i":
        w = rnd.choice((1, 2, 3))
    ang = rnd.uniform(0, math.pi)
    c, s_ = math.cos(ang), math.sin(ang)
    # a thin triangle (a sliver) across a star, or a star with one sharp spike
    sliver = [(-scale * c, -scale * s_), (scale * c - w * s_, scale * s_ + w * c), (scale * c, scale * s_)]
    other = star(rnd, scale * 0.8)
    if rnd.random() < 0.5:
        i = rnd.randrange(len(other))
        x, y = other[i]
        other[i + 1:i + 1] = [(x * 3 + w, y * 3), (x + w * 0.5, y)]
    if rnd.random() < 0.3:
        other = [(x + w * 2, y) for x, y in sliver]
    return [[sliver]], [[other]]


def _f_scales(rnd, k):
    if k == "f":
        scale = rnd.choice((1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9))
        off = rnd.choice((0.0, scale * 0.3, scale * 1e3 if scale < 1e6 else 0.0))
    else:
        scale = rnd.choice((10.0, 1e4, 1e8, INT_MAX / 2))
        off = 0.0
    return [[star(rnd, scale, off, off)]], [[star(rnd, scale, off + scale * 0.3, off)]]


def _f_big_int(rnd, k):
    if k == "f" or rnd.random() < 0.5:
        big = INT_MAX if k == "i" else 2.0 ** 30
        return [[star(rnd, big)]], [[star(rnd, big)]]
    h = 2 ** 30
    d = rnd.randint(1, 3)
    a = [(-h, -h), (h, h - d), (h, h)]
    b = [(-h, h), (h - d, -h), (h, -h)] if rnd.random() < 0.5 else [(-h + d, -h), (h, h + d), (h, h + 2 * d)]
    return [[a]], [[b]]


def _f_combs(rnd, k):
    teeth = rnd.randint(2, 12)
    u = 1.0 if k == "f" else rnd.choice((1, 7))
    a = comb(teeth, 2 * u, 10 * u, 1 * u)
    what = rnd.random()
    if what < 0.35:
        b = [(x + rnd.choice((0.5, 1.0, 1.5)) * u, y + 3 * u) for x, y in a]
    elif what < 0.7:
        ang = rnd.choice((1e-7, 1e-3, 0.1, math.pi / 2))
        c, s_ = math.cos(ang), math.sin(ang)
        b = [(x * c - y * s_ + 2 * u, x * s_ + y * c) for x, y in a]
    else:
        b = zigzag(rnd.randint(3, 20), 5 * u, teeth * 3 * u, 1.5 * u, -u, 4 * u)
    return [[a]], [[b]]


def _f_circles(rnd, k, big=False):
    r = 100.0 if k == "f" else 10000.0
    sizes = (1000, 3000, 30000, 100000) if big else (100, 300, 1000)
    n1 = rnd.choice(sizes)
    n2 = rnd.choice((n1, 1000, 300, 100))
    r2 = rnd.choice((r, r * (1 + 1e-7), r * 0.999))
    return [[regular(n1, r)]], [[regular(n2, r2, rnd.choice((0.0, math.pi / n2)))]]


def _f_touching(rnd, k):
    s = rnd.choice((1.0, 2.5)) if k == "f" else rnd.choice((1, 100))
    cells = [(i, j) for i in range(4) for j in range(4) if (i + j) % 2 == 0 and rnd.random() < 0.8]
    if len(cells) < 2:
        cells = [(0, 0), (1, 1)]
    a = [[[(i * s, j * s), ((i + 1) * s, j * s), ((i + 1) * s, (j + 1) * s), (i * s, (j + 1) * s)]]
         for i, j in cells]
    if rnd.random() < 0.5:
        b = [[star(rnd, 2 * s, 2 * s, 2 * s)]]
    else:
        b = [[[(i * s + s / 2, j * s), ((i + 1) * s + s / 2, j * s), ((i + 1) * s + s / 2, (j + 1) * s),
               (i * s + s / 2, (j + 1) * s)]] for i, j in cells[: len(cells) // 2 + 1]]
    return a, b


def _f_holes(rnd, k):
    # a polygon with holes against a star or a regular polygon
    scale = 100.0 if k == "f" else 10000.0
    shell = regular(rnd.choice((8, 12, 16, 44)), scale)
    holes = [regular(4 * rnd.randint(1, 5), scale * 0.3, 0.1, scale * 0.4 * math.cos(t), scale * 0.4 * math.sin(t))
             for t in (0.5, 2.6, 4.4)[: rnd.randint(1, 3)]]
    other = star(rnd, scale) if rnd.random() < 0.5 else regular(rnd.choice((4, 8, 20)), scale * 0.55)
    return [[shell] + [h[::-1] for h in holes]], [[other]]


FAMILIES = {
    "regular polygons": _f_regular,
    "shared and collinear edges": _f_shared,
    "vertex on an edge": _f_vertex_on_edge,
    "identical and reversed": _f_identical,
    "offsets": _f_offsets,
    "slivers and spikes": _f_slivers,
    "scales": _f_scales,
    "big integers": _f_big_int,
    "combs and zigzags": _f_combs,
    "concentric circles": _f_circles,
    "touching polygon sets": _f_touching,
    "polygons with holes": _f_holes,
}


# ---------------------------------------------------------------- operands and forms

def _pair_table():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "geometry", "relations.tsv")) as f:
        return {tuple(line.split("\t")[:3]) for line in f if line.strip() and not line.startswith("#")}


_TABLE = None


def forms_of(shape):
    """The operand forms a shape can take: a ring (one polygon without
    holes), a polygon (one polygon), a polygon set (any)."""
    if len(shape) > 1:
        return ["MultiPolygon"]
    if len(shape[0]) > 1:
        return ["Polygon", "MultiPolygon"]
    return ["Ring", "Polygon", "MultiPolygon"]


def operand(shape, form, k):
    import pyzenv as g
    P = getattr(g, "Point2" + k)
    Ring = getattr(g, "Ring2" + k)

    def ring(pts):
        return Ring([P(x, y) for x, y in pts])

    def polygon(rings):
        p = getattr(g, "Polygon2" + k)()
        p.outer = ring(rings[0])
        if len(rings) > 1:
            vec = getattr(g, "Ring2" + k + "Vec")()
            for h in rings[1:]:
                vec.push_back(ring(h))
            p.inners = vec
        return p
    if form == "Ring":
        return ring(shape[0][0])
    if form == "Polygon":
        return polygon(shape[0])
    import _pyzenv as m
    mp = getattr(g, "MultiPolygon2" + k)()
    for p in shape:
        getattr(m, "Polygon2" + k + "Vec_push_back")(mp, polygon(p))
    return mp


def run(fn, a, b, k):
    import _pyzenv as m
    import pyzenv as g
    if fn in ("union_areal", "sym_difference"):
        return getattr(m, "return_" + fn)(a, b)
    out = getattr(g, "MultiPolygon2" + k)()
    getattr(m, fn)(a, b, out)
    return out


def cases(seed, count, families=None, big=False):
    """`count` seeded cases per family and type: (label, k, shape a, shape b)
    with coordinates in the type, both operands valid."""
    rnd = random.Random(seed)
    out = []
    for name in families or FAMILIES:
        make = FAMILIES[name]
        for k in "fi":
            made = tries = 0
            while made < count and tries < 20 * count:
                tries += 1
                a, b = make(rnd, k, big) if make is _f_circles else make(rnd, k)
                a, b = in_type(a, k), in_type(b, k)
                if not (valid_shape(a) and valid_shape(b)):
                    continue
                out.append(("%s %d (%s)" % (name, made, k), k, a, b))
                made += 1
    return out


def overlays(case, rnd):
    """The overlays of one case: (fn, form a, form b) for every function, in
    one operand form pair the table has (chosen by rnd)."""
    global _TABLE
    if _TABLE is None:
        _TABLE = _pair_table()
    _, k, a, b = case
    out = []
    for fn in FUNCTIONS:
        key = fn if fn == "intersection" or fn == "difference" else "return_" + fn
        pairs = [(fa, fb) for fa in forms_of(a) for fb in forms_of(b)
                 if (key, fa + "2" + k, fb + "2" + k) in _TABLE]
        if pairs:
            out.append((fn,) + rnd.choice(pairs))
    return out


# ---------------------------------------------------------------- the check

def _pixel(v, k):
    """The largest rounding step of the type at magnitude v."""
    if k == "i":
        return 1.0
    return 2.0 ** (math.frexp(max(abs(v), 1e-38))[1] - 24)


def _ours_shape(out):
    return [[[(p.x, p.y) for p in poly.outer]] + [[(p.x, p.y) for p in h] for h in poly.inners] for poly in out]


def _counts(geom):
    import shapely
    polys = [p for p in shapely.get_parts(geom) if p.geom_type == "Polygon" and not p.is_empty]
    return len(polys), sum(len(p.interiors) for p in polys)


def _rounded(geom, k):
    """Shapely's exact answer with its vertices put in the type: repeated
    points, and rings of under three points or no area, dropped; and
    whether every ring kept keeps its orientation."""
    import shapely
    conv = to_f32 if k == "f" else to_int
    polys = []
    kept = True

    def ring(coords):
        nonlocal kept
        r = dedup(conv(coords))
        if len(r) < 3 or shoelace(r) == 0:
            return None
        kept = kept and (shoelace(r) > 0) == (shoelace(dedup(coords)) > 0)
        return r
    for p in shapely.get_parts(geom):
        if p.geom_type != "Polygon" or p.is_empty:
            continue
        shell = ring(list(p.exterior.coords))
        if shell is None:
            continue
        polys.append([shell] + [h for h in (ring(list(r.coords)) for r in p.interiors) if h is not None])
    return polys, kept


# Where the numbers of pieces are not compared: int overlays of concentric
# circles, whose difference is a band of slivers thinner than one unit.
# Snap rounding leaves them valid and within the area bound, but which
# slivers survive depends on details of the snapping in which GEOS's
# fixed-precision overlay and ours differ (GEOS tests a pixel against the
# pieces of a segment between crossings rounded to double, so a segment
# passing exactly through a pixel's corner may miss it there): their counts
# may differ by a few percent.
COUNTS_DIFFER = {("concentric circles", "i")}


def check(case, fn, fa, fb, counts=True):
    """None when our overlay passes, else what fails; `counts`: whether the
    numbers of polygons and holes are compared."""
    _, k, a, b = case
    return check_result(case, fn, run(fn, operand(a, fa, k), operand(b, fb, k), k), counts=counts)


def check_result(case, fn, out, exact=None, counts=True):
    """The same for our result `out` of the overlay fn of the case (Shapely's
    `exact` answer where at hand)."""
    import shapely
    import _pyzenv as m
    _, k, a, b = case
    bad = [i for i, p in enumerate(out) if not m.is_valid(p)]
    if bad:
        return "polygon %d invalid by is_valid: %r" % (bad[0], _ours_shape(out)[bad[0]])
    ours = _ours_shape(out)
    ours_geom = shapely_shape(ours) if ours else None
    if ours and not shapely.is_valid(ours_geom):
        return "invalid by Shapely (%s)" % shapely.is_valid_reason(ours_geom)
    sa, sb = shapely_shape(a), shapely_shape(b)
    if exact is None:
        exact = getattr(shapely, FUNCTIONS[fn])(sa, sb)
    our_area = area(_ours_shape(out))
    extent = max([abs(c) for s in (a, b) for p in s for r in p for pt in r for c in pt] + [1e-30])
    length = max(float(exact.length), float(ours_geom.length) if ours else 0.0)
    bound = 2 * length * _pixel(extent, k) + 1e-30
    if abs(our_area - float(exact.area)) > bound:
        return "area %r against %r (bound %g)" % (our_area, float(exact.area), bound)
    if not counts:
        return None
    n = len(out), sum(len(p.inners) for p in out)
    pair = pair_rounded_counts(case)
    if pair is not None:
        expected = pair[fn]
        if n != expected:
            return "%d polygons with %d holes against %d with %d" % (n + expected)
    elif k == "i":
        # rounding merges or splits pieces: as the fixed-precision overlay
        expected = _counts(getattr(shapely, FUNCTIONS[fn])(sa, sb, grid_size=1))
        if n != expected and not through_pixel_corner(a, b):
            return "%d polygons with %d holes against %d with %d (grid_size=1)" % (n + expected)
    return None


def _segments(shape):
    return [(r[i], r[(i + 1) % len(r)]) for p in shape for r in p for i in range(len(r)) if r[i] != r[(i + 1) % len(r)]]


def through_pixel_corner(a, b):
    """Whether a segment of int shapes a and b runs exactly through a corner
    of a hot pixel (of a vertex, or of a crossing, halves rounding up as in
    GEOS's pixels). GEOS tests its pixels against the pieces of a segment
    between crossings computed in double, so there the rounding of a
    crossing decides whether the segment is snapped to the pixel; the
    snap-rounded overlay tests the exact segment, and the two can keep a
    sliver more or fewer."""
    from fractions import Fraction
    segs = _segments(a) + _segments(b)
    hot = {p for p, _ in segs}
    for (p1, p2) in _segments(a):
        for (q1, q2) in _segments(b):
            if max(p1[0], p2[0]) < min(q1[0], q2[0]) or max(q1[0], q2[0]) < min(p1[0], p2[0]) or \
                    max(p1[1], p2[1]) < min(q1[1], q2[1]) or max(q1[1], q2[1]) < min(p1[1], p2[1]):
                continue
            dx, dy, ex, ey = p2[0] - p1[0], p2[1] - p1[1], q2[0] - q1[0], q2[1] - q1[1]
            den = dx * ey - dy * ex
            if den == 0:
                continue
            t = Fraction((q1[0] - p1[0]) * ey - (q1[1] - p1[1]) * ex, den)
            u = Fraction((q1[0] - p1[0]) * dy - (q1[1] - p1[1]) * dx, den)
            if 0 <= t <= 1 and 0 <= u <= 1:
                x, y = p1[0] + t * dx, p1[1] + t * dy
                hot.add((math.floor(x + Fraction(1, 2)), math.floor(y + Fraction(1, 2))))
    corners = {(2 * cx + sx, 2 * cy + sy) for cx, cy in hot for sx in (-1, 1) for sy in (-1, 1)}
    for (x1, y1), (x2, y2) in segs:
        for X, Y in corners:
            if min(2 * x1, 2 * x2) <= X <= max(2 * x1, 2 * x2) and min(2 * y1, 2 * y2) <= Y <= max(2 * y1, 2 * y2) \
                    and (x2 - x1) * (Y - 2 * y1) == (y2 - y1) * (X - 2 * x1):
                return True
    return False


_PAIR_COUNTS = {}


def pair_rounded_counts(case):
    """The numbers of polygons and holes of the four overlays of a pair
    where Shapely's exact intersection, difference and union all stay valid
    rounded point by point (each ring keeping its orientation): those of the
    three rounded, and for the symmetric difference those of the rounded
    union less the rounded intersection (the faces of one rounded
    arrangement); else None (the pair is snap-rounded, all four alike)."""
    import shapely
    _, k, a, b = case
    key = (k, repr(a), repr(b))
    if key not in _PAIR_COUNTS:
        sa, sb = shapely_shape(a), shapely_shape(b)
        shapes, counts = {}, {}
        for fn in ("intersection", "difference", "union_areal"):
            rounded, faithful = _rounded(getattr(shapely, FUNCTIONS[fn])(sa, sb), k)
            if not faithful or (rounded and not shapely.is_valid(shapely_shape(rounded))):
                counts = None
                break
            shapes[fn] = shapely_shape(rounded) if rounded else shapely.Polygon()
            counts[fn] = len(rounded), sum(len(p) - 1 for p in rounded)
        if counts is not None:
            counts["sym_difference"] = _counts(shapely.difference(shapes["union_areal"], shapes["intersection"]))
        if len(_PAIR_COUNTS) > 4096:
            _PAIR_COUNTS.clear()
        _PAIR_COUNTS[key] = counts
    return _PAIR_COUNTS[key]


# ---------------------------------------------------------------- small int shapes far from the origin

# An int overlay is exact at any offset: moving both operands by an integer
# vector moves the result by that vector. The one exception is the rounding
# rule's halves (away from zero), which round the other way across zero, so
# the reference is the same overlay near the origin in the same quadrant.
OFFSETS = (2 ** 16, 2 ** 24, 2 ** 26, 2 ** 28, 2 ** 29, 2 ** 30, 2 ** 31 - 64)
QUADRANTS = ((1, 1), (-1, 1), (-1, -1), (1, -1))
NEAR = 1024  # the reference's offset: shapes within ±64 keep their signs there


def moved(shape, dx, dy):
    return [[[(x + dx, y + dy) for x, y in r] for r in p] for p in shape]


def small_int_shape(rnd):
    """A triangle, band, regular n-gon, row of teeth or coast of integer
    points within ±45 of the origin."""
    kind = rnd.choice(("triangle", "band", "n-gon", "teeth", "coast"))
    if kind == "triangle":
        return kind, [[[(rnd.randint(-20, 20), rnd.randint(-20, 20)) for _ in range(3)]]]
    if kind == "band":
        x0, x1 = sorted(rnd.sample(range(-25, 26), 2))
        y0, y1 = sorted(rnd.sample(range(-25, 26), 2))
        s = rnd.choice((0, 0, 1, 3))  # slanted by s
        return kind, [[[(x0, y0), (x1, y0 + s), (x1, y1 + s), (x0, y1)]]]
    if kind == "n-gon":
        n, r = rnd.randint(5, 20), rnd.uniform(5, 30)
        return kind, [[to_int(regular(n, r, rnd.uniform(0, 1), rnd.uniform(-5, 5), rnd.uniform(-5, 5)))]]
    if kind == "teeth":
        t, w, h = rnd.randint(2, 10), rnd.randint(1, 3), rnd.randint(3, 8)
        pts = [(0, 0)]
        for i in range(t):
            pts += [(i * 2 * w + w, h + rnd.randint(0, 2)), (i * 2 * w + 2 * w, 0)]
        return kind, [[[(x - t * w, y - h // 2) for x, y in pts[:-1]] + [(t * w, -h // 2 - 2), (-t * w, -h // 2 - 2)]]]
    return kind, [[to_int(star(rnd, rnd.uniform(10, 40), n=rnd.randint(10, 40)))]]


def small_int_pairs(seed, count):
    """`count` seeded pairs (label, shape a, shape b) of small int shapes,
    the second moved by up to 8 in x and y; both valid."""
    rnd = random.Random(seed)
    out = []
    while len(out) < count:
        ka, a = small_int_shape(rnd)
        kb, b = small_int_shape(rnd)
        b = moved(b, rnd.randint(-8, 8), rnd.randint(-8, 8))
        if valid_shape(a) and valid_shape(b):
            out.append(("%s against %s %d" % (ka, kb, len(out)), a, b))
    return out


def canonical(shape):
    """A shape's polygons and rings in one order, each ring from its least point."""
    def ring(r):
        r = dedup([tuple(p) for p in r])
        i = r.index(min(r))
        return tuple(r[i:] + r[:i])
    return sorted((ring(p[0]), sorted(ring(h) for h in p[1:])) for p in shape)


def offset_check(a, b, fn, quadrant, offsets=OFFSETS):
    """None when the int overlay of a and b (rings) moved by (±off, ±off) in
    the quadrant is the same overlay near the origin moved there, valid, and
    that one passes check() (its counts compared in the positive quadrant
    alone: GEOS rounds halves up, so at negative coordinates its
    fixed-precision overlay may differ from ours where a crossing lies on
    a half); else what fails."""
    import shapely
    sx, sy = quadrant
    ref_case = ("near", "i", moved(a, sx * NEAR, sy * NEAR), moved(b, sx * NEAR, sy * NEAR))
    msg = check(ref_case, fn, "Ring", "Ring", counts=quadrant == (1, 1))
    if msg:
        return "near the origin: " + msg
    ref = _ours_shape(run(fn, operand(ref_case[2], "Ring", "i"), operand(ref_case[3], "Ring", "i"), "i"))
    for off in offsets:
        dx, dy = sx * (off - NEAR), sy * (off - NEAR)
        out = _ours_shape(run(fn, operand(moved(ref_case[2], dx, dy), "Ring", "i"),
                              operand(moved(ref_case[3], dx, dy), "Ring", "i"), "i"))
        if out and not shapely.is_valid(shapely_shape(out)):
            return "at %d: invalid (%s)" % (off, shapely.is_valid_reason(shapely_shape(out)))
        if canonical(moved(out, -dx, -dy)) != canonical(ref):
            return "at %d: %d polygons, area %r, against %d, area %r near the origin" % (
                off, len(out), area(out), len(ref), area(ref))
    return None
