"""Shape finders and edge widths on a 2048 x 2048 8U scene (exact-coverage
outlines, contrast 100, noise of sigma 2, seeded, light blots over parts of
the outlines): `FindLine` over 160 px (16 calipers) and 2000 px (200),
`FindCircle` over arcs of 24 and 360 calipers, and `EdgeWidthMeasure` over a
line set of 1,000 calipers across a light band of varying width.

The peer lays out the same calipers, samples all of them with one
scipy.ndimage.map_coordinates(order=1, mode='nearest') call, finds each
caliper's edges with the NumPy reference of the caliper tests
(tests/inspection/caliper_reference.py), and fits by the same consensus in
NumPy: every minimal sample while there are at most 1,024 (else 1,024 drawn
by SplitMix64 from the same seed), the least truncated squared distances,
then least squares over the inliers (total least squares for lines, the
geometric circle fit) until they stop changing. Widths: the pair of the
highest mean score (dark to light, then light to dark, both at least 20 %
of 255 levels). The gate: segment ends, centres and radii, and widths within
1e-3 px; ours on one thread equal to ours on all. Goal: ten times the peer
on one thread. The shorter rows also run on the same scene in the other
depths of the tests (tests/inspection/depths.py: 16U scaled by 257 and in
12 bits, 32F in 0-255 and 0-1, the narrow ones with the thresholds in their
own values).
"""
import math

import numpy as np

import pyzenv

from case import Case
from tests.inspection import caliper_reference as ref
from tests.inspection import edge_scenes as es
from tests.inspection.depths import DEPTHS

SIDE = 2048
HALF = 4            # the edge width (filter half size)
THRESHOLD = 5.0     # the edge threshold (contrast)
BAND = max(1.0, HALF / 2)
RATIO = 0.3
HYPOTHESES = 1024
P, Radian = pyzenv.Point2f, pyzenv.Radian

LINE_Y, LINE_SLOPE = 1800.3, math.tan(math.radians(0.5))
BIG = ((1024.4, 900.3), 573.3)
SMALL = ((200.2, 200.6), 40.3)
WIDTH_Y = 1650.0


def _part():
    shape = (SIDE, SIDE)
    normal = math.atan2(1.0, -LINE_SLOPE)               # light below the line y = LINE_Y + slope (x - 1024)
    part = es.light_part(shape, (1024, LINE_Y), normal)
    part = np.maximum(part, es.disc_part(shape, *BIG))
    part = np.maximum(part, es.disc_part(shape, *SMALL))
    # a light band 20 px wide at x = 1024, widening by 1 px every 500 px
    upper = es.light_part(shape, (1024, WIDTH_Y - 10), math.atan2(1.0, 0.001))
    lower = es.light_part(shape, (1024, WIDTH_Y + 10), math.atan2(1.0, -0.001))
    part = np.maximum(part, upper - lower)
    # blots: outliers under some calipers of the line and of the circles
    part[1790:1812, 300:360] = 1.0
    part[1790:1812, 1500:1520] = 0.0
    part[880:920, 1560:1640] = 0.0
    part[185:215, 236:252] = 1.0
    return part


# ---- the peer ---------------------------------------------------------------------------------------

def _spacing(length, width=10, space=5, automatic=True):
    """(caliper width, centres along the profile) of the finders' layout."""
    if automatic:
        count = math.floor(length) if length < 5 else max(5, math.floor(length / 10 + 0.5))
        pitch = length / count
        return max(1.0, 0.75 * pitch), pitch / 2 + pitch * np.arange(count)
    count = math.floor((length - width) / (width + space)) + 1
    span = count * width + (count - 1) * space
    return float(width), (length - span) / 2 + width / 2 + (width + space) * np.arange(count)


def _across(width):
    m = max(1, math.floor(width + 0.5))
    return (np.arange(m) + 0.5) * (width / m) - width / 2


def _line_rows(x0, y0, x1, y1, height, spacing):
    """Axis points and directions (count x 4) and sample grids (count, m, n)
    of calipers along a segment, searching at +90 degrees to it."""
    width, centres = spacing
    length = math.hypot(x1 - x0, y1 - y0)
    dx, dy = (x1 - x0) / length, (y1 - y0) / length
    ux, uy = -dy, dx
    n = math.floor(height + 0.5)
    s = -height / 2 + 0.5 + np.arange(n)
    t = _across(width)
    cx, cy = x0 + centres * dx, y0 + centres * dy
    X = cx[:, None, None] + t[None, :, None] * dx + s[None, None, :] * ux
    Y = cy[:, None, None] + t[None, :, None] * dy + s[None, None, :] * uy
    axis = np.stack([cx, cy, np.full_like(cx, ux), np.full_like(cx, uy)], axis=1)
    return axis, X, Y, s[0]


def _arc_rows(cx, cy, r, a1, height, spacing):
    """The same for radial calipers along an arc, each line radial."""
    width, centres = spacing
    n = math.floor(height + 0.5)
    s = -height / 2 + 0.5 + np.arange(n)
    t = _across(width)
    phi = a1 + centres / r
    p = phi[:, None] + t[None, :] / r
    X = cx + (r + s[None, None, :]) * np.cos(p)[:, :, None]
    Y = cy + (r + s[None, None, :]) * np.sin(p)[:, :, None]
    axis = np.stack([cx + r * np.cos(phi), cy + r * np.sin(phi), np.cos(phi), np.sin(phi)], axis=1)
    return axis, X, Y, s[0]


def _blocks(img, X, Y):
    from scipy import ndimage
    flat = ndimage.map_coordinates(img, [Y.ravel(), X.ravel()], order=1, mode="nearest", output=np.float64)
    return flat.reshape(X.shape)


def _best_edges(img, rows, level=1.0):
    """Per caliper the edge of the best score (both polarities; the first of
    equal scores): its point. `level`: one 8-bit level in the image's
    values."""
    axis, X, Y, s0 = rows
    blocks = _blocks(img, X, Y)
    pts = []
    for k in range(len(axis)):
        _, deriv = ref.analyse(blocks[k], HALF)
        best = None
        for _, pos, contrast, _ in ref.find_edges(deriv, THRESHOLD * level):
            if best is None or contrast > best[1]:
                best = (pos, contrast)
        if best is not None:
            off = s0 + best[0]
            pts.append((axis[k, 0] + off * axis[k, 2], axis[k, 1] + off * axis[k, 3]))
    return np.array(pts, float)


def _samples(n, k):
    """The minimal samples: all of them in order while there are at most
    HYPOTHESES, else HYPOTHESES drawn by SplitMix64."""
    if math.comb(n, k) <= HYPOTHESES:
        import itertools
        return np.array(list(itertools.combinations(range(n), k)), int)
    mask, state, out = (1 << 64) - 1, 0x243F6A8885A308D3, []
    for _ in range(HYPOTHESES):
        pick = []
        while len(pick) < k:
            state = (state + 0x9E3779B97F4A7C15) & mask
            z = state
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
            v = (z ^ (z >> 31)) % n
            if v not in pick:
                pick.append(v)
        out.append(sorted(pick))
    return np.array(out, int)


def _consensus(pts, k, hypotheses, distance, refine, band=BAND, ratio=RATIO):
    """The model of least truncated cost, refined over its inliers until they
    stop changing (8 rounds at most); None when too few inliers."""
    models, ok = hypotheses(pts[_samples(len(pts), k)])
    d = distance(models[:, None, :], pts[None, :, :])
    cost = np.where(ok, np.minimum(d * d, band * band).sum(axis=1), np.inf)
    best = models[int(np.argmin(cost))]
    inl = np.abs(distance(best, pts)) <= band
    for _ in range(8):
        if inl.sum() < k:
            break
        best = refine(pts[inl].astype(np.float32).astype(float), best)
        now = np.abs(distance(best, pts)) <= band
        if (now == inl).all():
            break
        inl = now
    if inl.sum() < max(k, math.ceil((1 - ratio) * len(pts) - 1e-9)):
        return None
    return best


def _line_distance(m, p):
    return (p[..., 0] - m[..., 0]) * m[..., 3] - (p[..., 1] - m[..., 1]) * m[..., 2]


def _line_hypotheses(s):
    p, q = s[:, 0], s[:, 1]
    length = np.hypot(*(q - p).T)
    ok = length > 0
    safe = np.where(ok, length, 1.0)
    return np.concatenate([p, (q - p) / safe[:, None]], axis=1), ok


def _line_refine(p, model):
    c = p.mean(axis=0)
    w, v = np.linalg.eigh(np.cov((p - c).T, bias=True))
    d = v[:, 1]
    if d @ model[2:] < 0:
        d = -d
    return np.array([c[0], c[1], d[0], d[1]])


def _circle_distance(m, p):
    return np.hypot(p[..., 0] - m[..., 0], p[..., 1] - m[..., 1]) - m[..., 2]


def _circle_hypotheses(s):
    a, b, q = s[:, 0], s[:, 1], s[:, 2]
    bx, by, cx, cy = b[:, 0] - a[:, 0], b[:, 1] - a[:, 1], q[:, 0] - a[:, 0], q[:, 1] - a[:, 1]
    d = 2 * (bx * cy - by * cx)
    ok = np.abs(d) > 1e-12
    d = np.where(ok, d, 1.0)
    b2, c2 = bx * bx + by * by, cx * cx + cy * cy
    ux, uy = (cy * b2 - by * c2) / d, (bx * c2 - cx * b2) / d
    return np.stack([a[:, 0] + ux, a[:, 1] + uy, np.hypot(ux, uy)], axis=1), ok


def _circle_refine(p, model):
    A = np.column_stack([p, np.ones(len(p))])
    sol = np.linalg.lstsq(A, -(p * p).sum(axis=1), rcond=None)[0]
    c = np.array([-sol[0] / 2, -sol[1] / 2, 0.0])
    c[2] = math.sqrt(c[0] ** 2 + c[1] ** 2 - sol[2])
    for _ in range(50):                                  # Gauss-Newton on |p - c| - r
        dx, dy = p[:, 0] - c[0], p[:, 1] - c[1]
        d = np.hypot(dx, dy)
        J = np.column_stack([-dx / d, -dy / d, -np.ones(len(p))])
        step = np.linalg.lstsq(J, -(d - c[2]), rcond=None)[0]
        c = c + step
        if np.abs(step).max() < 1e-10:
            break
    return c


def _clip(model, cx, cy, hw, hh):
    """The line inside the axis-aligned region of centre (cx, cy), from its
    end nearer the start of w."""
    px, py, dx, dy = model
    if dx < 0 or (dx == 0 and dy < 0):
        dx, dy = -dx, -dy
    lo, hi = -math.inf, math.inf
    for p, d, h in ((px - cx, dx, hw), (py - cy, dy, hh)):
        if d != 0:
            a, b = sorted(((-h - p) / d, (h - p) / d))
            lo, hi = max(lo, a), min(hi, b)
    return (px + lo * dx, py + lo * dy, px + hi * dx, py + hi * dy)


# ---- the rows ---------------------------------------------------------------------------------------

def _line_roi(length):
    return (1024.0, LINE_Y, float(length), 40.0)


def _find_line_ours(mat, roi, tune=lambda f: f):
    f = tune(pyzenv.FindLine())
    f.set_roi(pyzenv.RotateRect2f(P(roi[0], roi[1]), pyzenv.Size2f(roi[2], roi[3]), Radian(0.0)))
    seg = pyzenv.Segment2f()

    def run():
        assert f.execute(mat, seg)
        return [seg.first.x, seg.first.y, seg.second.x, seg.second.y]
    return run


def _find_line_peer(img, roi, level=1.0):
    cx, cy, w, h = (float(np.float32(v)) for v in roi)

    def run():
        pts = _best_edges(img, _line_rows(cx - w / 2, cy, cx + w / 2, cy, h, _spacing(w)), level)
        model = _consensus(pts, 2, _line_hypotheses, _line_distance, _line_refine)
        return list(_clip(model, cx, cy, w / 2, h / 2))
    return run


def _find_circle_ours(mat, circle, r, half_sweep, tune=lambda f: f):
    f = tune(pyzenv.FindCircle())
    f.set_roi(pyzenv.Arc2f(P(*circle[0]), r, Radian(-half_sweep), Radian(half_sweep)), 30.0)
    arc = pyzenv.Arc2f()

    def run():
        assert f.execute(mat, arc)
        return [arc.center.x, arc.center.y, arc.radius]
    return run


def _find_circle_peer(img, circle, r, half_sweep, level=1.0):
    cx, cy = (float(np.float32(v)) for v in circle[0])
    r, a = float(np.float32(r)), float(np.float32(half_sweep))

    def run():
        pts = _best_edges(img, _arc_rows(cx, cy, r, -a, 30.0, _spacing(2 * a * r)), level)
        return list(_consensus(pts, 3, _circle_hypotheses, _circle_distance, _circle_refine))
    return run


WIDTH_SET = (24.0, WIDTH_Y, 2024.0, WIDTH_Y)


def _widths_ours(mat, tune=lambda m: m):
    s = pyzenv.LineProfileCaliperSet()
    s.set_lineseg(pyzenv.Segment2f(P(*WIDTH_SET[:2]), P(*WIDTH_SET[2:])))
    s.set_caliper_height(60)
    s.set_caliper_width(2)
    s.set_caliper_space(0)
    m = tune(pyzenv.EdgeWidthMeasure(s))
    r = pyzenv.EdgeWidthMeasureResult()

    def run():
        assert m.execute(mat) and m.get_measure_result(r)
        return [[w.width for w in ws] for ws in r.edges_width]
    return run


def _widths_peer(img, level=1.0, unit=1.0):
    """Edges of at least 51 levels (a score of 20 % of 255 levels: the
    narrow rows set it as the threshold), scored over the depth's range
    (255 levels of `unit`), the best pair (equal scores by contrast)."""
    def run():
        axis, X, Y, s0 = _line_rows(*WIDTH_SET, 60, _spacing(2000.0, 2, 0, False))
        blocks = _blocks(img, X, Y)
        out = []
        for k in range(len(axis)):
            _, deriv = ref.analyse(blocks[k], HALF)
            edges = [(pos, min(1.0, c / (255.0 * unit)), 0 if sign > 0 else 1, c)
                     for _, pos, c, sign in ref.find_edges(deriv, THRESHOLD * level) if c >= 51 * level]
            best = None
            for i, a in enumerate(edges):
                for b in edges[i + 1:]:
                    if a[2] == 0 and b[2] == 1:
                        score = ((a[1] + b[1]) / 2, (a[3] + b[3]) / 2)
                        if best is None or score > best[0]:
                            best = (score, abs(b[0] - a[0]))
            out.append([] if best is None else [best[1]])
        return out
    return run


def _compare_lists(tol):
    def compare(ours, peer):
        if len(ours) != len(peer):
            return "%d values, the peer %d" % (len(ours), len(peer))
        for k, (a, b) in enumerate(zip(ours, peer)):
            a, b = (np.atleast_1d(np.asarray(v, float)) for v in (a, b))
            if a.shape != b.shape or np.abs(a - b).max(initial=0) > tol:
                return "item %d: %s against %s" % (k, a.tolist(), b.tolist())
        return None
    return compare


def cases():
    part = _part()
    img = es.scene(part, seed=7)
    mat = pyzenv.from_numpy(img)
    common = dict(peer_name="NumPy reference + ndimage.map_coordinates + NumPy consensus", goal=0.1,
                  threads=True, one_thread=True, compare=_compare_lists(1e-3))
    rows = []
    for length, count in ((160, 16), (2000, 200)):
        roi = _line_roi(length)
        rows.append(Case("edge_finders", "FindLine", _find_line_ours(mat, roi), _find_line_peer(img, roi),
                         size="%d px, %d calipers, 2048x2048 8U" % (length, count), **common))
    # arcs of 6 and 6.28 rad holding 24 and 360 automatic calipers
    for circle, r, half_sweep, count in ((SMALL, 40.0, 3.0, 24), (BIG, 573.0, 3.14, 360)):
        rows.append(Case("edge_finders", "FindCircle", _find_circle_ours(mat, circle, r, half_sweep),
                         _find_circle_peer(img, circle, r, half_sweep),
                         size="r %.0f, %d calipers, 2048x2048 8U" % (r, count), **common))
    rows.append(Case("edge_finders", "EdgeWidthMeasure", _widths_ours(mat), _widths_peer(img),
                     size="1,000 calipers of 2 x 60, 2048x2048 8U", **common))
    common.pop("goal")
    roi = _line_roi(160)
    for d in DEPTHS[1:]:
        img = d.scene(part, seed=7)
        mat = d.mat(img)
        rows.append(Case("edge_finders", "FindLine", _find_line_ours(mat, roi, d.tune),
                         _find_line_peer(img, roi, d.scale), size="160 px, 16 calipers, 2048x2048 %s" % d, **common))
        rows.append(Case("edge_finders", "FindCircle", _find_circle_ours(mat, SMALL, 40.0, 3.0, d.tune),
                         _find_circle_peer(img, SMALL, 40.0, 3.0, d.scale),
                         size="r 40, 24 calipers, 2048x2048 %s" % d, **common))
        rows.append(Case("edge_finders", "EdgeWidthMeasure", _widths_ours(mat, d.tune),
                         _widths_peer(img, d.scale, d.unit), size="1,000 calipers of 2 x 60, 2048x2048 %s" % d,
                         **common))
    return rows
