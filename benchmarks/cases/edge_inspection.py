"""Edge inspection on a 2048 x 2048 8U scene (exact-coverage outlines,
contrast 100, noise of sigma 2, seeded): a light band 20 px wide along a
line set of 200 calipers and a light ring 20 px wide along a circle set of
360, both with bumps of 1 to 5 px on either edge and stretches without
contrast. `SingleEdgeInspect` inspects the first edge of each, and
`DualEdgeInspect` both as a pair; the fit filters outliers beyond 1 px.

The peer samples the same calipers with one scipy.ndimage.map_coordinates
call (the peer of the edge finders), finds each caliper's edges with the
NumPy reference of the caliper tests, takes the first edge (pair) whose
score reaches 20, fits by the edge finders' NumPy consensus with the fit
distance as its band, and finds the runs of defects and gaps in NumPy. The
gate: the same flaws (types and caliper spans), sizes within 1e-3 px and
areas within 1e-3 px per px of the run (the mean distance within 1e-3 px:
our fits are held in floats); ours on one thread equal to ours on all. Goal: ten times the peer on one
thread. The line set's rows also run on the same scene in the other depths
of the tests (tests/inspection/depths.py: 16U scaled by 257 and in 12 bits,
32F in 0-255 and 0-1, the narrow ones with the thresholds in their own
values).
"""
import math

import numpy as np

import pyzenv

from case import Case
from cases import edge_finders as ef
from tests.inspection import caliper_reference as ref
from tests.inspection import edge_scenes as es
from tests.inspection.depths import DEPTHS

SIDE = 2048
WIDTH = 10                    # caliper width (space 0): the pitch
HEIGHT = 50
FILTER = 1                    # the fit distance filter
DISTANCE = (0.5, 1000.0)      # the defect-distance pair
P, Radian = pyzenv.Point2f, pyzenv.Radian

LINE = ((24.0, 1500.4), (2024.0, 1500.4))     # 200 calipers; the band below, from y = 1500.4
CENTRE, RADIUS = (1024.3, 700.6), 573.0        # 360 calipers; the ring outward from r = 573
BAND = 20.0
# (first caliper, calipers, px along the search direction) per edge, and the
# stretches without contrast
LINE_BUMPS = ([(12, 3, 2.0), (40, 6, -3.0), (90, 2, 5.0), (150, 5, -1.5)], [(60, 4, 3.0), (120, 8, -2.0)])
LINE_STRETCHES = [(100, 6), (180, 3)]
RING_BUMPS = ([(20, 4, 3.0), (100, 10, -2.0), (250, 3, 4.0)], [(60, 5, -3.0), (300, 7, 2.5)])
RING_STRETCHES = [(200, 8)]


def _spans(first, count):
    return first * WIDTH, (first + count) * WIDTH


def _line_part():
    yy, xx = np.mgrid[0:SIDE, 0:SIDE].astype(float)
    along = xx - LINE[0][0]
    part = np.zeros((SIDE, SIDE))
    for edge, sign in ((0, 1.0), (1, -1.0)):
        y0 = LINE[0][1] + edge * BAND
        side = es.light_part((SIDE, SIDE), (0.0, y0), math.pi / 2 if sign > 0 else -math.pi / 2)
        for first, count, b in LINE_BUMPS[edge]:
            lo, hi = _spans(first, count)
            moved = es.light_part((SIDE, SIDE), (0.0, y0 + b), math.pi / 2 if sign > 0 else -math.pi / 2)
            side = np.where((along >= lo) & (along < hi), moved, side)
        part = part + side
    part = np.clip(part - 1.0, 0.0, 1.0)
    for first, count in LINE_STRETCHES:
        lo, hi = _spans(first, count)
        part[:, (xx[0] >= LINE[0][0] + lo) & (xx[0] < LINE[0][0] + hi)] = 0.0
    return part


def _ring_layout():
    circumference = 2 * math.pi * RADIUS
    count = int((circumference - WIDTH) // WIDTH) + 1
    return count, (circumference - count * WIDTH) / 2


def _ring_part():
    count, start = _ring_layout()
    yy, xx = np.mgrid[0:SIDE, 0:SIDE].astype(float)
    a = np.mod(np.arctan2(yy - CENTRE[1], xx - CENTRE[0]), 2 * math.pi)
    inside_of = []
    for edge in (0, 1):
        r0 = RADIUS + edge * BAND
        disc = es.disc_part((SIDE, SIDE), CENTRE, r0)
        for first, n, b in RING_BUMPS[edge]:
            lo, hi = ((start + s) / RADIUS for s in _spans(first, n))
            disc = np.where((a >= lo) & (a < hi), es.disc_part((SIDE, SIDE), CENTRE, r0 + b), disc)
        inside_of.append(disc)
    part = inside_of[1] - inside_of[0]
    for first, n in RING_STRETCHES:
        lo, hi = ((start + s) / RADIUS for s in _spans(first, n))
        part = np.where((a >= lo) & (a < hi), 0.0, part)
    return np.clip(part, 0.0, 1.0)


def _part():
    return np.maximum(_line_part(), _ring_part())


# ---- ours -------------------------------------------------------------------------------------------

def _line_set():
    s = pyzenv.LineProfileCaliperSet()
    s.set_lineseg(pyzenv.Segment2f(P(*LINE[0]), P(*LINE[1])))
    return s


def _circle_set():
    s = pyzenv.CircleProfileCaliperSet()
    s.set_arc(pyzenv.Arc2f(P(*CENTRE), RADIUS, Radian(0.0), Radian(2 * math.pi)))
    return s


def _configured(kind, cset, tune):
    cset.set_caliper_height(HEIGHT)
    cset.set_caliper_width(WIDTH)
    cset.set_caliper_space(0)
    insp = tune(kind(cset))
    insp.set_defect_params(pyzenv.EdgePositionDefectParams(*DISTANCE, True, 0.0, 1.0e6, True, 0.0, 1.0e9))
    insp.set_edge_fit_param(pyzenv.EdgeFitParams(True, FILTER, False, False))
    return insp


def _flaws(vec):
    return [(f.flaw_type, f.start_calip_index, f.end_calip_index, f.size, f.area) for f in vec]


def _as_is(tool):
    return tool


def _single_ours(mat, cset, result, tune=_as_is):
    insp = _configured(pyzenv.SingleEdgeInspect, cset, tune)

    def run():
        assert insp.execute(mat) and insp.get_inspect_result(result)
        return [_flaws(result.defects), _flaws(result.gaps)]
    return run


def _dual_ours(mat, cset, result, tune=_as_is):
    insp = _configured(pyzenv.DualEdgeInspect, cset, tune)

    def run():
        assert insp.execute(mat) and insp.get_inspect_result(result)
        return [_flaws(result.defects_edge1), _flaws(result.defects_edge2), _flaws(result.gaps)]
    return run


# ---- the peer ------------------------------------------------------------------------------------

def _edges(img, rows, level):
    """Per caliper its edges that count: (offset, polarity along u: +1 dark
    to light, -1 light to dark), in order along u: a contrast of at least
    51 levels (`level` one level in the image's values), the score of 20 %
    of 255 levels (the narrow rows set that level as the threshold)."""
    axis, X, Y, s0 = rows
    blocks = ef._blocks(img, X, Y)
    out = []
    for k in range(len(axis)):
        _, deriv = ref.analyse(blocks[k], ef.HALF)
        out.append([(s0 + pos, sign) for _, pos, c, sign in ref.find_edges(deriv, ef.THRESHOLD * level)
                    if c >= 51 * level])
    return out


def _fit(kind, pts):
    band = float(FILTER)
    if kind == "line":
        return ef._consensus(pts, 2, ef._line_hypotheses, ef._line_distance, ef._line_refine, band, 1.0)
    return ef._consensus(pts, 3, ef._circle_hypotheses, ef._circle_distance, ef._circle_refine, band, 1.0)


def _crossings(kind, model, axis):
    c, u = axis[:, :2], axis[:, 2:]
    if kind == "line":
        p, d = model[:2], model[2:]
        den = u[:, 0] * d[1] - u[:, 1] * d[0]
        return ((p[0] - c[:, 0]) * d[1] - (p[1] - c[:, 1]) * d[0]) / den
    w = c - model[:2]
    b = (u * w).sum(axis=1)
    root = np.sqrt(b * b - ((w * w).sum(axis=1) - model[2] ** 2))
    s1, s2 = -b - root, -b + root
    return np.where(np.abs(s1) <= np.abs(s2), s1, s2)


def _runs(mask):
    """(first, last) of each run of True."""
    m = np.concatenate([[False], mask, [False]]).astype(np.int8)
    edges = np.flatnonzero(np.diff(m))
    return list(zip(edges[0::2], edges[1::2] - 1))


def _defects(offsets, found, model_offsets):
    d = np.where(found, offsets - model_offsets, 0.0)
    ad = np.abs(d)
    hit = found & (ad >= DISTANCE[0]) & (ad <= DISTANCE[1])
    out = []
    for side, kind in ((1, pyzenv.kEdgeFlawLeftDefect), (-1, pyzenv.kEdgeFlawRightDefect)):
        for a, b in _runs(hit & (np.sign(d) == side)):
            out.append((int(a), kind, int(b), (b - a + 1) * float(WIDTH), float(ad[a:b + 1].sum()) * WIDTH))
    out.sort()
    return [(kind, a, b, size, area) for a, kind, b, size, area in out]


def _gaps(found):
    return [(pyzenv.kEdgeFlawGap, int(a), int(b), (b - a + 1) * float(WIDTH), (b - a + 1) * float(WIDTH) * HEIGHT)
            for a, b in _runs(~found)]


def _rows(kind):
    if kind == "line":
        (x0, y0), (x1, y1) = ((float(np.float32(v)) for v in p) for p in LINE)
        return ef._line_rows(x0, y0, x1, y1, HEIGHT, ef._spacing(x1 - x0, WIDTH, 0, False))
    circumference = float(np.float32(RADIUS)) * 2 * math.pi
    return ef._arc_rows(*(float(np.float32(v)) for v in CENTRE), float(np.float32(RADIUS)), 0.0, HEIGHT,
                        ef._spacing(circumference, WIDTH, 0, False))


def _peer(img, kind, dual, level=1.0):
    rows = _rows(kind)
    axis = rows[0]

    def run():
        per = _edges(img, rows, level)
        n = len(per)
        chosen = [np.full(n, np.nan), np.full(n, np.nan)]
        for k, edges in enumerate(per):
            if dual:
                # the first dark-to-light edge followed by a light-to-dark one
                for i, (o1, s1) in enumerate(edges):
                    nxt = [o2 for o2, s2 in edges[i + 1:] if s1 > 0 and s2 < 0]
                    if nxt:
                        chosen[0][k], chosen[1][k] = o1, nxt[0]
                        break
            elif edges:
                chosen[0][k] = edges[0][0]
        tracks = chosen[:2] if dual else chosen[:1]
        out = []
        for offsets in tracks:
            found = ~np.isnan(offsets)
            pts = axis[found, :2] + offsets[found, None] * axis[found, 2:]
            model = _fit(kind, pts)
            out.append(_defects(offsets, found, _crossings(kind, model, axis)))
        out.append(_gaps(~np.isnan(tracks[0])))
        return out
    return run


def _compare(ours, peer):
    if len(ours) != len(peer):
        return "%d lists, the peer %d" % (len(ours), len(peer))
    for i, (a, b) in enumerate(zip(ours, peer)):
        if [f[:3] for f in a] != [f[:3] for f in b]:
            return "list %d: flaws %s against %s" % (i, [f[:3] for f in a], [f[:3] for f in b])
        for fa, fb in zip(a, b):
            # sizes within 1e-3 px; areas as mean distances (area / size)
            # within 1e-3 px
            if abs(fa[3] - fb[3]) > 1e-3 or abs(fa[4] - fb[4]) > 1e-3 * fb[3]:
                return "list %d: %s against %s" % (i, fa, fb)
    return None


def cases():
    part = _part()
    img = es.scene(part, seed=44)
    mat = pyzenv.from_numpy(img)
    common = dict(peer_name="NumPy reference + ndimage.map_coordinates + NumPy consensus and runs", goal=0.1,
                  threads=True, one_thread=True, compare=_compare)
    rows = []
    for kind, make, size in (("line", _line_set, "200 calipers"), ("circle", _circle_set, "360 calipers")):
        line = kind == "line"
        rows.append(Case("edge_inspection", "SingleEdgeInspect",
                         _single_ours(mat, make(), pyzenv.LineSingleEdgeInspectResult() if line
                                      else pyzenv.CircleSingleEdgeInspectResult()),
                         _peer(img, kind, False), size="%s set, %s, 2048x2048 8U" % (kind, size), **common))
        rows.append(Case("edge_inspection", "DualEdgeInspect",
                         _dual_ours(mat, make(), pyzenv.LineDualEdgeInspectResult() if line
                                    else pyzenv.CircleDualEdgeInspectResult()),
                         _peer(img, kind, True), size="%s set, %s, 2048x2048 8U" % (kind, size), **common))
    common.pop("goal")
    for d in DEPTHS[1:]:
        img = d.scene(part, seed=44)
        mat = d.mat(img)
        size = "line set, 200 calipers, 2048x2048 %s" % d
        rows.append(Case("edge_inspection", "SingleEdgeInspect",
                         _single_ours(mat, _line_set(), pyzenv.LineSingleEdgeInspectResult(), d.tune),
                         _peer(img, "line", False, d.scale), size=size, **common))
        rows.append(Case("edge_inspection", "DualEdgeInspect",
                         _dual_ours(mat, _line_set(), pyzenv.LineDualEdgeInspectResult(), d.tune),
                         _peer(img, "line", True, d.scale), size=size, **common))
    return rows
