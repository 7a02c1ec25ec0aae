"""Accuracy of the shape finders and edge widths on scenes whose pixels
hold (nearly) their exact coverage by a half-plane, a disc, a ring or an
ellipse (contrast 100 of 8-bit levels, Gaussian noise of sigma 2, seeded):
lines through a 160 px region with 16 calipers, circles, ellipses of axis
ratio at most 0.8, the same with a fifth of the calipers occluded by a light
blot, and the widths of rings; each on every depth of
tests/inspection/depths.py with the bounds of 8U. RMS and largest errors are
printed (pytest -s shows them); the same runs give the same results on one
thread and on all."""
import math

import numpy as np
import pytest

import pyzenv
from tests.imgproc.ops_helpers import set_threads
from tests.inspection import edge_scenes as es
from tests.inspection.depths import DEPTHS

EIGHT = DEPTHS[0]

P, Radian = pyzenv.Point2f, pyzenv.Radian
SHAPE = (200, 200)


def report(name, errors):
    e = np.abs(np.asarray(errors, float))
    print("%s: %d values, RMS %.4f, max %.4f" % (name, e.size, math.sqrt(np.mean(e * e)), e.max()))
    return e.max()


def angle_diff(a, b, period=math.pi):
    return abs(math.remainder(a - b, period))


def occlude(part, distance, rects, inner):
    """Covers the outline inside a fifth of the calipers (consecutive, from
    the second): where the signed distance from the true outline lies in
    [-2, 6] within a caliper's box, the pixel takes the inner value, so the
    edge those calipers find lies 6 px outside the outline."""
    yy, xx = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    hidden = np.zeros(SHAPE, bool)
    count = round(len(rects) / 5)
    for r in rects[1:1 + count]:
        c, s = math.cos(r.radian.radian), math.sin(r.radian.radian)
        along = (xx - r.center.x) * c + (yy - r.center.y) * s
        across = -(xx - r.center.x) * s + (yy - r.center.y) * c
        hidden |= (np.abs(along) <= r.size.w / 2) & (np.abs(across) <= r.size.h / 2)
    hidden &= (distance >= -2) & (distance <= 6)
    return np.where(hidden, inner, part)


def coords():
    yy, xx = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    return xx, yy


# ---- lines ----------------------------------------------------------------------------------------

def line_case(k, occluded=False, depth=EIGHT):
    rng = np.random.default_rng(40 + k)
    roi_angle = rng.uniform(-math.pi, math.pi)
    tilt = math.radians(rng.uniform(-8, 8))
    c = (100 + rng.uniform(-0.5, 0.5), 100 + rng.uniform(-0.5, 0.5))
    off = rng.uniform(-4, 4)
    u = (math.cos(roi_angle), math.sin(roi_angle))
    v = (-u[1], u[0])                                   # the search direction of the calipers
    p0 = (c[0] + off * v[0], c[1] + off * v[1])
    normal = roi_angle + math.pi / 2 + tilt
    n = (math.cos(normal), math.sin(normal))
    f = depth.tune(pyzenv.FindLine())
    assert f.set_roi(pyzenv.RotateRect2f(P(*c), pyzenv.Size2f(160, 40), Radian(roi_angle)))
    assert len(f.get_caliper_rects()) == 16
    part = es.light_part(SHAPE, p0, normal)
    if occluded:
        xx, yy = coords()
        part = occlude(part, -((xx - p0[0]) * n[0] + (yy - p0[1]) * n[1]), f.get_caliper_rects(), 1.0)
    seg = pyzenv.Segment2f()
    assert f.execute(depth.mat(depth.scene(part, seed=1000 + k)), seg)
    dist = [(p.x - p0[0]) * n[0] + (p.y - p0[1]) * n[1] for p in (seg.first, seg.second)]
    found = math.atan2(seg.second.y - seg.first.y, seg.second.x - seg.first.x)
    return dist, math.degrees(angle_diff(found, normal - math.pi / 2))


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
@pytest.mark.parametrize("occluded", [False, True], ids=["clear", "occluded"])
def test_lines(occluded, depth):
    dist, ang = [], []
    for k in range(24):
        d, a = line_case(k, occluded, depth)
        dist += d
        ang.append(a)
    label = "lines %s%s" % (depth, ", 20 % occluded" if occluded else "")
    assert report(label + ", px", dist) <= 0.05
    assert report(label + ", degrees", ang) <= 0.05


# ---- circles --------------------------------------------------------------------------------------

def circle_case(k, occluded=False, annulus=True, depth=EIGHT):
    rng = np.random.default_rng(70 + k)
    c = (100 + rng.uniform(-3, 3), 100 + rng.uniform(-3, 3))
    r = rng.uniform(30, 70)
    f = depth.tune(pyzenv.FindCircle())
    f.set_edge_polarity(pyzenv.EdgePolarityType_kLightToDark)
    guess = (round(c[0]), round(c[1]))
    if annulus:
        assert f.set_roi(P(*guess), r - 10, r + 10, Radian(0.0), Radian(2 * math.pi))
    else:
        assert f.set_roi(pyzenv.Arc2f(P(*guess), round(r), Radian(-math.pi), Radian(math.pi)), 20.0)
    part = es.disc_part(SHAPE, c, r)
    if occluded:
        xx, yy = coords()
        part = occlude(part, np.hypot(xx - c[0], yy - c[1]) - r, f.get_caliper_rects(), 1.0)
    arc = pyzenv.Arc2f()
    assert f.execute(depth.mat(depth.scene(part, seed=2000 + k)), arc)
    return [arc.center.x - c[0], arc.center.y - c[1]], [arc.radius - r]


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
@pytest.mark.parametrize("occluded,annulus", [(False, True), (False, False), (True, True)],
                         ids=["annulus", "arc", "occluded"])
def test_circles(occluded, annulus, depth):
    centre, radius = [], []
    for k in range(12):
        c, r = circle_case(k, occluded, annulus, depth)
        centre += c
        radius += r
    label = "circles %s (%s)" % (depth, "occluded" if occluded else "annulus" if annulus else "arc")
    assert report(label + ", centre px", centre) <= 0.05
    assert report(label + ", radius px", radius) <= 0.05


# ---- ellipses -------------------------------------------------------------------------------------

def ellipse_case(k, occluded=False, depth=EIGHT):
    rng = np.random.default_rng(90 + k)
    c = (100 + rng.uniform(-2, 2), 100 + rng.uniform(-2, 2))
    a = rng.uniform(40, 70)
    b = a * rng.uniform(0.45, 0.8)
    theta = rng.uniform(-math.pi / 2, math.pi / 2)
    f = depth.tune(pyzenv.FindEllipse())
    guess = pyzenv.Ellipse2f(P(round(c[0]), round(c[1])), pyzenv.Size2f(round(a), round(b)), Radian(theta + 0.02))
    assert f.set_roi(guess, Radian(0.0), Radian(2 * math.pi), 20.0, pyzenv.CaliperDirectionType_kInnerToOuter)
    part = es.ellipse_part(SHAPE, c, a, b, theta)
    if occluded:
        xx, yy = coords()
        cs, sn = math.cos(theta), math.sin(theta)
        x, y = (xx - c[0]) * cs + (yy - c[1]) * sn, -(xx - c[0]) * sn + (yy - c[1]) * cs
        sampson = (x * x / a / a + y * y / b / b - 1) / np.hypot(2 * x / a / a, 2 * y / b / b)
        part = occlude(part, sampson, f.get_caliper_rects(), 1.0)
    e = pyzenv.Ellipse2f()
    assert f.execute(depth.mat(depth.scene(part, seed=3000 + k)), e)
    return ([e.center.x - c[0], e.center.y - c[1], e.axis.w - a, e.axis.h - b],
            [math.degrees(angle_diff(e.radian.radian, theta))])


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
@pytest.mark.parametrize("occluded", [False, True], ids=["clear", "occluded"])
def test_ellipses(occluded, depth):
    px, deg = [], []
    for k in range(12):
        p, d = ellipse_case(k, occluded, depth)
        px += p
        deg += d
    label = "ellipses %s%s" % (depth, ", 20 % occluded" if occluded else "")
    assert report(label + ", centre and axes px", px) <= 0.05
    assert report(label + ", degrees", deg) <= 0.05


# ---- ring widths ----------------------------------------------------------------------------------

def ring_widths(k, depth=EIGHT):
    rng = np.random.default_rng(120 + k)
    c = (100 + rng.uniform(-1, 1), 100 + rng.uniform(-1, 1))
    r1 = rng.uniform(30, 50)
    width = rng.uniform(8, 20)
    part = es.disc_part(SHAPE, c, r1 + width) - es.disc_part(SHAPE, c, r1)
    img = depth.mat(depth.scene(part, seed=4000 + k))
    s = pyzenv.CircleProfileCaliperSet()
    assert s.set_caliper_width(20) and s.set_caliper_space(2)
    assert s.set_roi(P(*c), r1 - 8, r1 + width + 8, Radian(0.0), Radian(2 * math.pi))
    m = depth.tune(pyzenv.EdgeWidthMeasure(s))
    assert m.execute(img)
    res = pyzenv.EdgeWidthMeasureResult()
    assert m.get_measure_result(res)
    got = [w.width for ws in res.edges_width for w in ws]
    assert len(got) == len(s.get_caliper_rects())
    return [g - width for g in got]


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_ring_widths(depth):
    errors = []
    for k in range(8):
        errors += ring_widths(k, depth)
    assert report("ring widths %s, px" % depth, errors) <= 0.05


def test_one_and_all_threads_agree():
    def run():
        return (line_case(3, True), circle_case(4, True), ellipse_case(5, True), ring_widths(2))
    try:
        set_threads(1)
        one = run()
    finally:
        set_threads(-1)
    assert run() == one
