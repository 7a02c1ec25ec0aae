"""Calipers on a 2048 x 2048 scene of anti-aliased stripes (8U and 32F):
1,000 calipers at random centres and angles, of 40 x 10 and 100 x 20
samples, each run by a call from Python and read back (single edges, edge
pairs, measure pairs, and annular calipers along arcs of 40 and 100 px by
10 and 20 px); at 100 x 20 also the same scene in the other depths of the
tests (tests/inspection/depths.py: 16U scaled by 257 and in 12 bits, 32F in
0-1, the narrow ones with the thresholds in their own values).

The peer is the NumPy reference of the tests
(tests/inspection/caliper_reference.py) with its sampling done by one
scipy.ndimage.map_coordinates(order=1, mode='nearest') over all grids. The
gate: the edges' offsets within 1e-3 px and the projections of the first
calipers within 1e-3 grey; ours on one thread equal to ours on all. Goal: ten
times the peer on one thread at 100 x 20; 40 x 10 reported.
"""
import math

import numpy as np

import pyzenv

from case import Case
from tests.inspection import caliper_reference as ref
from tests.inspection.depths import DEPTHS

SIDE = 2048
COUNT = 1000
SIZES = [(40, 10), (100, 20)]


def _scene():
    y, x = np.mgrid[:SIDE, :SIDE].astype(np.float32)

    def stripes(angle, period):
        d = (x * math.cos(angle) + y * math.sin(angle)) % period
        return np.clip(np.minimum(d, period / 2 - d) + 0.5, 0, 1) * np.clip(period / 2 - d + 0.5, 0, 1)
    v = 40 + 90 * np.clip(stripes(0.31, 47.0), 0, 1) + 70 * np.clip(stripes(1.9, 71.0), 0, 1)
    return np.rint(v).astype(np.uint8)


def _f32(v):
    return float(np.float32(v))


def _rects(w, h, seed):
    g = np.random.default_rng(seed)
    out = []
    for _ in range(COUNT):
        cx, cy = g.uniform(120, SIDE - 120, 2)
        out.append((_f32(cx), _f32(cy), float(w), float(h), _f32(g.uniform(-math.pi, math.pi))))
    return out


def _arcs(length, width, seed):
    g = np.random.default_rng(seed)
    out = []
    for _ in range(COUNT):
        cx, cy = g.uniform(200, SIDE - 200, 2)
        radius = g.uniform(40, 120)
        start = g.uniform(0, 2 * math.pi)
        out.append((_f32(cx), _f32(cy), _f32(radius), _f32(start), _f32(start + length / radius), float(width)))
    return out


def _rect(t):
    return pyzenv.RotateRect2f(pyzenv.Point2f(t[0], t[1]), pyzenv.Size2f(t[2], t[3]), pyzenv.Radian(t[4]))


def _samples(img, grids):
    """One map_coordinates call over every grid; the blocks back."""
    from scipy import ndimage
    X = np.concatenate([g[0].ravel() for g in grids])
    Y = np.concatenate([g[1].ravel() for g in grids])
    flat = ndimage.map_coordinates(img, [Y, X], order=1, mode="nearest", output=np.float64)
    out, k = [], 0
    for g in grids:
        out.append(flat[k:k + g[0].size].reshape(g[0].shape))
        k += g[0].size
    return out


# ---- the four tools ---------------------------------------------------------------------------------

def _as_is(tool):
    return tool


def _single_ours(mat, rects, tune=_as_is):
    rs = [_rect(t) for t in rects]

    def run():
        c, r = tune(pyzenv.CaliperSingleEdge()), pyzenv.CaliperSingleEdgeResult()
        c.set_max_result_num(2)
        out = []
        for rect in rs:
            c.execute(mat, rect)
            row = []
            for i in range(c.get_result_num()):
                c.get_caliper_result(i, r)
                row.append((r.offset, r.score))
            out.append(row)
        return out
    return run


def _single_peer(img, rects, threshold=5.0, full=255.0):
    def run():
        blocks = _samples(img, [ref.grid(t) for t in rects])
        return [[(e[0], e[3]) for e in ref.single(b, t, threshold=threshold, polarity=2, max_num=2, full=full)]
                for b, t in zip(blocks, rects)]
    return run


def _dual_ours(mat, rects, tune=_as_is):
    rs = [_rect(t) for t in rects]

    def run():
        c, r = tune(pyzenv.CaliperDualEdge()), pyzenv.CaliperDualEdgeResult()
        c.set_max_result_num(2)
        out = []
        for rect in rs:
            c.execute(mat, rect)
            row = []
            for i in range(c.get_result_num()):
                c.get_caliper_result(i, r)
                row.append((r.edge1_point_offset, r.edge2_point_offset, r.score))
            out.append(row)
        return out
    return run


def _dual_peer(img, rects, threshold=5.0, full=255.0):
    def run():
        blocks = _samples(img, [ref.grid(t) for t in rects])
        return [[(p[0], p[1], p[3]) for p in ref.dual(b, t, threshold=threshold, max_num=2, full=full)]
                for b, t in zip(blocks, rects)]
    return run


def _pairs_ours(mat, rects, tune=_as_is):
    rs = [_rect(t) for t in rects]

    def run():
        m, res = tune(pyzenv.CaliperMeasurePairs()), pyzenv.CaliperMeasurePairsResults()
        out = []
        for rect in rs:
            m.execute(mat, rect, res)
            out.append(len(res.edge1_pts))
        return out
    return run


def _pairs_peer(img, rects, threshold=5.0):
    def run():
        blocks = _samples(img, [ref.grid(t) for t in rects])
        return [len(ref.measure_pairs(b, t, threshold=threshold)) for b, t in zip(blocks, rects)]
    return run


def _annular_ours(mat, arcs, tune=_as_is):
    objs = [(pyzenv.Arc2f(pyzenv.Point2f(a[0], a[1]), a[2], pyzenv.Radian(a[3]), pyzenv.Radian(a[4])), a[5])
            for a in arcs]

    def run():
        c, r = tune(pyzenv.AnnularCaliper()), pyzenv.CaliperSingleEdgeResult()
        c.enable_angle_normalization(False)
        out = []
        for arc, width in objs:
            c.execute(mat, arc, width)
            row = []
            for i in range(c.get_result_num()):
                c.get_caliper_result(i, r)
                row.append((r.angle.radian * arc.radius, r.score))
            out.append(row)
        return out
    return run


def _annular_peer(img, arcs, threshold=5.0, full=255.0):
    def run():
        grids = [ref.annular_grid(a[:2], a[2], a[3], a[4], a[5]) for a in arcs]
        blocks = _samples(img, grids)
        out = []
        for b, g, a in zip(blocks, grids, arcs):
            cols = g[2].size
            rect = (0, 0, float(cols), float(b.shape[0]), 0)
            row = []
            for offset, _, _, score in ref.single(b, rect, threshold=threshold, polarity=2, max_num=1, full=full):
                pos = offset + cols / 2 - 0.5
                row.append(((g[2][0] + (g[2][-1] - g[2][0]) * pos / (cols - 1)) * a[2], score))
            out.append(row)
        return out
    return run


def _compare_offsets(tol):
    """Per caliper the same edges (their positions, the last item their
    score) within tol; a near tie of scores chosen the other way (the
    scores agreeing within 1e-6) passes."""
    def compare(ours, peer):
        if len(ours) != len(peer):
            return "%d calipers, the peer %d" % (len(ours), len(peer))
        for k, (a, b) in enumerate(zip(ours, peer)):
            if len(a) != len(b):
                return "caliper %d: %d edges, the peer %d" % (k, len(a), len(b))
            same = all(abs(x - y) <= tol for ea, eb in zip(a, b) for x, y in zip(ea[:-1], eb[:-1]))
            tie = all(abs(ea[-1] - eb[-1]) <= 1e-6 for ea, eb in zip(a, b))
            if not same and not tie:
                return "caliper %d: %s against %s" % (k, a, b)
        return None
    return compare


def _compare_profiles(mat, img, rects, inner):
    """The offsets, then the projections of the first 50 calipers."""
    def compare(ours, peer):
        msg = inner(ours, peer)
        if msg:
            return msg
        c = pyzenv.CaliperSingleEdge()
        for k, t in enumerate(rects[:50]):
            c.execute(mat, _rect(t))
            got = _row(c.get_project_image())
            X, Y = ref.grid(t)
            want = ref.bilinear(img, X, Y).mean(axis=0)
            if np.abs(got - want).max() > 1e-3:
                return "caliper %d: projections differ by %g" % (k, np.abs(got - want).max())
        return None
    return compare


def _row(m):
    """The elements of a 1 x n 32F Mat."""
    class View:
        def __init__(self, mat):
            self.m = mat
            self.__array_interface__ = {"shape": (mat.cols,), "typestr": "<f4", "data": (int(mat.data), True),
                                        "version": 3}
    return np.array(View(m), dtype=np.float64)


def cases():
    rows = []
    u8 = _scene()
    f32 = u8.astype(np.float32) * 1.5
    for depth, img in (("8U", u8), ("32F", f32)):
        img = np.ascontiguousarray(img)
        if depth == "8U":
            mat = pyzenv.from_numpy(img)
        else:
            holder = pyzenv.from_numpy(img.view(np.uint8).reshape(SIDE, -1))
            mat = pyzenv.Mat(SIDE, SIDE, pyzenv.ZN_32FC1, holder.data)
            mat.keep = (holder, img)
        for w, h in SIZES:
            size = "%dx%d %s, %d calipers" % (w, h, depth, COUNT)
            goal = 0.1 if (w, h) == (100, 20) else None
            rects = _rects(w, h, seed=w + h)
            common = dict(peer_name="NumPy reference + ndimage.map_coordinates", size=size, goal=goal,
                          threads=True, one_thread=True)
            rows.append(Case("calipers", "single edge", _single_ours(mat, rects), _single_peer(img, rects),
                             compare=_compare_profiles(mat, img, rects, _compare_offsets(1e-3)), **common))
            rows.append(Case("calipers", "dual edge", _dual_ours(mat, rects), _dual_peer(img, rects),
                             compare=_compare_offsets(1e-3), **common))
            rows.append(Case("calipers", "measure pairs", _pairs_ours(mat, rects), _pairs_peer(img, rects),
                             tol=0.0, **common))
            arcs = _arcs(w, h, seed=3 * w + h)
            rows.append(Case("calipers", "annular", _annular_ours(mat, arcs), _annular_peer(img, arcs),
                             compare=_compare_offsets(1e-3), **dict(common, size="%dx%d arc %s, %d calipers" % (
                                 w, h, depth, COUNT))))
    # The other depths at 100 x 20: the peer's thresholds in the image's
    # values; its score scale the depth's range, or the ramp set in the
    # image's values on the narrow rows (the annular caliper has none).
    w, h = SIZES[-1]
    rects, arcs = _rects(w, h, seed=w + h), _arcs(w, h, seed=3 * w + h)
    for d in DEPTHS:
        if d.name in ("8U", "32F"):
            continue
        img = d.image(u8)
        mat = d.mat(img)
        level, unit = d.scale, d.unit
        common = dict(peer_name="NumPy reference + ndimage.map_coordinates", size="%dx%d %s, %d calipers" % (
            w, h, d, COUNT), threads=True, one_thread=True)
        rows.append(Case("calipers", "single edge", _single_ours(mat, rects, d.tune),
                         _single_peer(img, rects, 5 * level, 255 * level), compare=_compare_offsets(1e-3), **common))
        rows.append(Case("calipers", "dual edge", _dual_ours(mat, rects, d.tune),
                         _dual_peer(img, rects, 5 * level, 255 * level), compare=_compare_offsets(1e-3), **common))
        rows.append(Case("calipers", "measure pairs", _pairs_ours(mat, rects, d.tune),
                         _pairs_peer(img, rects, 5 * level), tol=0.0, **common))
        rows.append(Case("calipers", "annular", _annular_ours(mat, arcs, d.tune),
                         _annular_peer(img, arcs, 5 * level, 255 * unit), compare=_compare_offsets(1e-3),
                         **dict(common, size="%dx%d arc %s, %d calipers" % (w, h, d, COUNT))))
    return rows
