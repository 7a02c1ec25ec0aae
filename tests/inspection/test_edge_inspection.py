"""Edge inspection on scenes of known answers: a straight and a circular
edge (pixels of nearly exact coverage, contrast 100 of 8-bit levels,
Gaussian noise of sigma 2, seeded) with bumps of 1 to 5 px to either side
and a stretch without contrast, inspected as a single edge and, on a light
band, as an edge pair, on every depth of tests/inspection/depths.py. The
defects come back with their side, calipers, size and position within one
pitch and area within 10 %; the stretch as a gap; the fit stays within 0.05
px of the edge; the results are the same on one thread and on all."""
import functools
import math

import numpy as np
import pytest

import pyzenv
from tests.imgproc.ops_helpers import set_threads
from tests.inspection import edge_scenes as es
from tests.inspection.depths import DEPTHS

P, Radian = pyzenv.Point2f, pyzenv.Radian
LEFT, RIGHT, GAP = pyzenv.kEdgeFlawLeftDefect, pyzenv.kEdgeFlawRightDefect, pyzenv.kEdgeFlawGap
PITCH = 5.0

# Bumps along the profile: (first caliper, calipers, px along the search
# direction); the stretch without contrast covers calipers 46 to 49.
BUMPS = [(5, 4, 1.0), (14, 6, -2.0), (25, 3, 3.0), (34, 6, -5.0), (53, 4, 4.0)]
STRETCH = (46, 4)


def defect_params(lo=0.5):
    return pyzenv.EdgePositionDefectParams(lo, 1000.0, True, 0.0, 1000.0, True, 0.0, 1.0e6)


def flaws(vec):
    return [(f.flaw_type, f.start_calip_index, f.end_calip_index, f.size, f.area, f.pos.x, f.pos.y) for f in vec]


# ---- a straight edge ---------------------------------------------------------------------------

SHAPE = (240, 400)
ANGLE = math.radians(3.0)                 # the edge's direction
ORIGIN = (200.3, 120.4)                   # a point of the edge
T = (math.cos(ANGLE), math.sin(ANGLE))
U = (-T[1], T[0])                         # the calipers' search direction
LENGTH = 301.0                            # 60 calipers of 5 px, the group centred


def along_of(k):
    """The profile position (from the segment's middle) of caliper k's start."""
    return -150.0 + PITCH * k


def straight_part(bumps=BUMPS, stretch=STRETCH):
    yy, xx = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    along = (xx - ORIGIN[0]) * T[0] + (yy - ORIGIN[1]) * T[1]
    light = math.atan2(-U[1], -U[0])      # light on the -u side
    part = es.light_part(SHAPE, ORIGIN, light)
    for first, count, b in bumps:
        inside = (along >= along_of(first)) & (along < along_of(first + count))
        moved = es.light_part(SHAPE, (ORIGIN[0] + b * U[0], ORIGIN[1] + b * U[1]), light)
        part = np.where(inside, moved, part)
    if stretch:
        inside = (along >= along_of(stretch[0])) & (along < along_of(stretch[0] + stretch[1]))
        part = np.where(inside, 0.0, part)
    return part


def line_set(offset=0.6, height=40):
    """A set parallel to the edge, `offset` px off it along u."""
    c = (ORIGIN[0] + offset * U[0], ORIGIN[1] + offset * U[1])
    s = pyzenv.LineProfileCaliperSet()
    assert s.set_lineseg(pyzenv.Segment2f(P(c[0] - LENGTH / 2 * T[0], c[1] - LENGTH / 2 * T[1]),
                                          P(c[0] + LENGTH / 2 * T[0], c[1] + LENGTH / 2 * T[1])))
    s.set_caliper_height(height)
    s.set_caliper_width(int(PITCH))
    s.set_caliper_space(0)
    return s


def single(img, cset, model=None, depth=DEPTHS[0]):
    """An inspection with the fit (outliers beyond 1 px filtered), or with
    the base model given, of an image of `depth`."""
    insp = depth.tune(pyzenv.SingleEdgeInspect(cset))
    assert insp.set_defect_params(defect_params())
    assert insp.set_edge_fit_param(pyzenv.EdgeFitParams(True, 1, False, False))
    if model is not None:
        insp.enable_edge_fit(False)
        assert insp.set_edge_base_model(model)
    assert insp.execute(depth.mat(img))
    return insp


def true_line():
    return pyzenv.Segment2f(P(ORIGIN[0] - 200 * T[0], ORIGIN[1] - 200 * T[1]),
                            P(ORIGIN[0] + 200 * T[0], ORIGIN[1] + 200 * T[1]))


def expect_bumps(found, bumps, edge_point, radius=None):
    """Each bump as one defect: side, calipers, size and centre within one
    pitch, area within 10 %."""
    assert len(found) == len(bumps), found
    for (kind, first, last, size, area, x, y), (k0, count, b) in zip(found, bumps):
        assert kind == (LEFT if b > 0 else RIGHT)
        assert (first, last) == (k0, k0 + count - 1)
        assert abs(size - count * PITCH) <= PITCH
        assert abs(area - abs(b) * count * PITCH) <= 0.1 * abs(b) * count * PITCH
        ex, ey = edge_point((k0 + count / 2) * PITCH)
        assert math.hypot(x - ex, y - ey) <= PITCH


def straight_point(s):
    a = -150.0 + s
    return ORIGIN[0] + a * T[0], ORIGIN[1] + a * T[1]


@functools.lru_cache(maxsize=None)
def straight_part_of():
    return straight_part()


@pytest.fixture(scope="module")
def straight():
    return es.scene(straight_part_of(), seed=11)


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_straight_edge_defects_and_gap(depth):
    """Against the true edge as the base model: every bump, the 1 px one
    too, and the gap."""
    res = pyzenv.LineSingleEdgeInspectResult()
    img = depth.scene(straight_part_of(), seed=11)
    assert single(img, line_set(), true_line(), depth).get_inspect_result(res)
    expect_bumps(flaws(res.defects), BUMPS, straight_point)
    assert [(g[0], g[1], g[2]) for g in flaws(res.gaps)] == [(GAP, STRETCH[0], STRETCH[0] + STRETCH[1] - 1)]
    assert abs(res.gaps[0].size - STRETCH[1] * PITCH) < 1e-9
    # One region per flaw: along the edge over the run, across it from the
    # edge to the bump.
    for f, r in zip(res.defects, res.defect_regions):
        assert abs(r.size.w - f.size) < 1e-3 and abs(math.remainder(r.radian.radian - ANGLE, math.pi)) < 1e-3
    assert [round(r.size.h) for r in res.defect_regions] == [1, 2, 3, 5, 4]
    assert len(res.gap_regions) == 1 and res.gap_regions[0].size.h == 40


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_straight_fit_with_defects(depth):
    """Bumps of 2 px and more lie beyond the fit distance filter of 1 px: the
    fit stays on the edge, and the defects are those against the true edge
    (a 1 px bump would sit on the filter's bound and pull the fit)."""
    img = depth.scene(straight_part(bumps=BUMPS[1:]), seed=12)
    res = pyzenv.LineSingleEdgeInspectResult()
    assert single(img, line_set(), None, depth).get_inspect_result(res)
    seg = res.fit_result
    for p in (seg.first, seg.second):
        assert abs((p.x - ORIGIN[0]) * U[0] + (p.y - ORIGIN[1]) * U[1]) < 0.05
    expect_bumps(flaws(res.defects), BUMPS[1:], straight_point)
    assert [(g[1], g[2]) for g in flaws(res.gaps)] == [(STRETCH[0], STRETCH[0] + STRETCH[1] - 1)]


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
@pytest.mark.parametrize("b", [1.0, 2.0, 3.0, 4.0, 5.0])
def test_straight_single_bump_sides(b, depth):
    """One bump of each height, to either side, against the fit (the 1 px
    bump against the true edge)."""
    for sign in (1, -1):
        bump = [(20, 5, sign * b)]
        img = depth.scene(straight_part(bumps=bump, stretch=None), seed=20 + int(b))
        res = pyzenv.LineSingleEdgeInspectResult()
        assert single(img, line_set(), true_line() if b < 2 else None, depth).get_inspect_result(res)
        expect_bumps(flaws(res.defects), bump, straight_point)
        assert len(res.gaps) == 0


# ---- a circular edge ----------------------------------------------------------------------------

CSHAPE = (240, 240)
CENTRE, RADIUS = (120.3, 119.6), 80.0
# A set over a whole turn: 100 calipers of 5 px (502.65 px of arc, the group
# centred: the first caliper starts 1.33 px along).
CIRCUMFERENCE = 2 * math.pi * RADIUS
COUNT = int((CIRCUMFERENCE - PITCH) // PITCH) + 1
START = (CIRCUMFERENCE - COUNT * PITCH) / 2
CBUMPS = [(10, 4, 2.0), (30, 6, -3.0), (55, 3, 5.0), (80, 5, -1.0)]
CSTRETCH = (66, 5)


def angle_of(s):
    return (START + s) / RADIUS


def circle_part(bumps=CBUMPS, stretch=CSTRETCH):
    yy, xx = np.mgrid[0:CSHAPE[0], 0:CSHAPE[1]].astype(float)
    a = np.mod(np.arctan2(yy - CENTRE[1], xx - CENTRE[0]), 2 * math.pi)
    part = es.disc_part(CSHAPE, CENTRE, RADIUS)
    for first, count, b in bumps:
        inside = (a >= angle_of(first * PITCH)) & (a < angle_of((first + count) * PITCH))
        part = np.where(inside, es.disc_part(CSHAPE, CENTRE, RADIUS + b), part)
    if stretch:
        inside = (a >= angle_of(stretch[0] * PITCH)) & (a < angle_of((stretch[0] + stretch[1]) * PITCH))
        part = np.where(inside, 0.0, part)
    return part


def circle_set(height=30):
    s = pyzenv.CircleProfileCaliperSet()
    assert s.set_arc(pyzenv.Arc2f(P(CENTRE[0] + 0.4, CENTRE[1] - 0.3), RADIUS, Radian(0.0), Radian(2 * math.pi)))
    s.set_caliper_height(height)
    s.set_caliper_width(int(PITCH))
    s.set_caliper_space(0)
    return s


def circle_point(s):
    a = angle_of(s)
    return CENTRE[0] + RADIUS * math.cos(a), CENTRE[1] + RADIUS * math.sin(a)


@functools.lru_cache(maxsize=None)
def circle_part_of():
    return circle_part()


@pytest.fixture(scope="module")
def circular():
    return es.scene(circle_part_of(), seed=31)


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_circular_edge_defects_and_gap(depth):
    """Against the true circle as the base model."""
    res = pyzenv.CircleSingleEdgeInspectResult()
    img = depth.scene(circle_part_of(), seed=31)
    assert single(img, circle_set(), pyzenv.Circle2f(P(*CENTRE), RADIUS), depth).get_inspect_result(res)
    assert len(res.edges.caplier_results) == COUNT
    expect_bumps(flaws(res.defects), CBUMPS, circle_point)
    assert [(g[0], g[1], g[2]) for g in flaws(res.gaps)] == [(GAP, CSTRETCH[0], CSTRETCH[0] + CSTRETCH[1] - 1)]
    # Sections: about the reference's centre, at the middle of the bump's radial
    # extent, radial_scale that extent over the caliper height.
    for (_, _, b), sec in zip(CBUMPS, res.defect_regions):
        assert abs(sec.arc.radius - (RADIUS + b / 2)) < 0.3
        assert abs(sec.radial_scale - abs(b) / 30) < 0.3 / 30
    assert res.gap_regions[0].radial_scale == 1.0


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_circular_fit_with_defects(depth):
    bumps = [b for b in CBUMPS if abs(b[2]) >= 2]
    img = depth.scene(circle_part(bumps=bumps), seed=32)
    res = pyzenv.CircleSingleEdgeInspectResult()
    assert single(img, circle_set(), None, depth).get_inspect_result(res)
    arc = res.fit_result
    assert math.hypot(arc.center.x - CENTRE[0], arc.center.y - CENTRE[1]) < 0.05
    assert abs(arc.radius - RADIUS) < 0.05
    expect_bumps(flaws(res.defects), bumps, circle_point)


# ---- an edge pair -------------------------------------------------------------------------------

@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_band_pair_defects_per_edge(depth):
    """A light band 16 px wide: edge 1 (dark to light along u) bumped toward
    the band, edge 2 away from it; the stretch is a gap of the pair."""
    width = 16.0
    yy, xx = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    along = (xx - ORIGIN[0]) * T[0] + (yy - ORIGIN[1]) * T[1]
    into = math.atan2(U[1], U[0])

    def edge(offset):
        return es.light_part(SHAPE, (ORIGIN[0] + offset * U[0], ORIGIN[1] + offset * U[1]), into)

    def run(first, count):
        return (along >= along_of(first)) & (along < along_of(first + count))

    upper, lower = edge(0.0), edge(width)
    upper = np.where(run(10, 4), edge(3.0), upper)            # edge 1 moved 3 px along u
    lower = np.where(run(30, 5), edge(width + 2.0), lower)    # edge 2 moved 2 px along u
    part = np.where(run(*STRETCH), 0.0, upper - lower)
    img = depth.scene(part, seed=41)
    insp = depth.tune(pyzenv.DualEdgeInspect(line_set(offset=width / 2, height=50)))
    assert insp.set_defect_params(defect_params())
    assert insp.set_edge_fit_param(pyzenv.EdgeFitParams(True, 1, False, False))
    assert insp.execute(depth.mat(img))
    res = pyzenv.LineDualEdgeInspectResult()
    assert insp.get_inspect_result(res)
    expect_bumps(flaws(res.defects_edge1), [(10, 4, 3.0)], straight_point)
    expect_bumps(flaws(res.defects_edge2), [(30, 5, 2.0)],
                 lambda s: tuple(v + width * u for v, u in zip(straight_point(s), U)))
    assert [(g[0], g[1], g[2]) for g in flaws(res.gaps)] == [(GAP, 46, 49)]
    for seg, off in ((res.fit_result_edge1, 0.0), (res.fit_result_edge2, width)):
        for p in (seg.first, seg.second):
            assert abs((p.x - ORIGIN[0]) * U[0] + (p.y - ORIGIN[1]) * U[1] - off) < 0.05
    assert len(res.edges.caliper_edges) == 60 and len(res.edges.caliper_edges[0]) == 2


# ---- threads ----------------------------------------------------------------------------------------

def everything(res):
    out = [flaws(res.defects), flaws(res.gaps)]
    out.append([[(s.first.x, s.first.y, s.second.x, s.second.y) for s in segs] for segs in res.edges.caplier_results])
    return out


def test_one_thread_and_all_agree(straight, circular):
    for img, cset, make in ((straight, line_set(), pyzenv.LineSingleEdgeInspectResult),
                            (circular, circle_set(), pyzenv.CircleSingleEdgeInspectResult)):
        runs = []
        for n in (1, -1):
            set_threads(n)
            try:
                res = make()
                assert single(img, cset).get_inspect_result(res)
                runs.append(everything(res))
            finally:
                set_threads(-1)
        assert runs[0] == runs[1]
