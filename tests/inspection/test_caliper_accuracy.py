"""Accuracy of the calipers on scenes whose pixels hold their exact
coverage (contrast 100 of 8-bit levels, Gaussian noise of sigma 2, seeded):
edges across the caliper at 16 angles and 5 offsets with tilts up to 10
degrees, bars of widths of at least four smoothing sigmas, and radial edges
along arcs; each on every depth of tests/inspection/depths.py with the
bounds of 8U. RMS and largest errors are printed (pytest -s shows them); the
same runs give the same results on one thread and on all."""
import math

import numpy as np
import pytest

import pyzenv
from tests.imgproc.ops_helpers import set_threads
from tests.inspection import caliper_reference as ref
from tests.inspection.depths import DEPTHS

P, Radian = pyzenv.Point2f, pyzenv.Radian
ANGLES = [k * 2 * math.pi / 16 + 0.1 for k in range(16)]
OFFSETS = [-6.3, -2.7, 0.4, 3.1, 5.9]


def rect(cx, cy, w, h, angle):
    return pyzenv.RotateRect2f(P(cx, cy), pyzenv.Size2f(w, h), Radian(angle))


def report(name, errors):
    e = np.asarray(errors)
    print("%s: %d cases, RMS %.4f px, max %.4f px" % (name, e.size, math.sqrt(np.mean(e * e)), np.abs(e).max()))
    return np.abs(e).max()


def edge_errors(projection, depth=DEPTHS[0], seed=11):
    rng = np.random.default_rng(seed)
    errors = []
    for k, theta in enumerate(ANGLES):
        for j, off in enumerate(OFFSETS):
            tilt = math.radians(rng.uniform(-10, 10))
            # the caliper's numbers as it holds them (float)
            cx, cy = (float(np.float32(40 + rng.uniform(-0.5, 0.5))) for _ in range(2))
            theta = float(np.float32(theta))
            u = (math.cos(theta), math.sin(theta))
            p0 = (cx + off * u[0], cy + off * u[1])
            img = depth.image(ref.step_scene((80, 80), p0, theta + tilt), noise=2.0, seed=100 * k + j)
            c = depth.tune(pyzenv.CaliperSingleEdge())
            assert c.execute(depth.mat(img), rect(cx, cy, 40, projection, theta))
            e = pyzenv.CaliperSingleEdgeResult()
            assert c.get_caliper_result(0, e)
            n = (math.cos(theta + tilt), math.sin(theta + tilt))
            # the edge line meets the centre line at this offset from the centre
            truth = ((p0[0] - cx) * n[0] + (p0[1] - cy) * n[1]) / (u[0] * n[0] + u[1] * n[1])
            errors.append(e.offset - truth)
    return errors


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_edges(depth):
    assert report("edges %s, projection 20" % depth, edge_errors(20, depth)) <= 0.05
    report("edges %s, projection 10" % depth, edge_errors(10, depth))


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_bar_widths(depth):
    rng = np.random.default_rng(12)
    errors = []
    for k, theta in enumerate(ANGLES):
        for j, width in enumerate([8.0, 9.7, 12.4, 16.0, 21.3]):
            tilt = math.radians(rng.uniform(-10, 10))
            cx, cy = 40 + rng.uniform(-0.5, 0.5), 40 + rng.uniform(-0.5, 0.5)
            u = (math.cos(theta), math.sin(theta))
            start = (cx - width / 2 * u[0], cy - width / 2 * u[1])
            img = depth.image(ref.bar_scene((80, 80), start, theta + tilt, width), noise=2.0, seed=300 + 10 * k + j)
            d = depth.tune(pyzenv.CaliperDualEdge())
            assert d.execute(depth.mat(img), rect(cx, cy, 50, 20, theta))
            r = pyzenv.CaliperDualEdgeResult()
            assert d.get_caliper_result(0, r)
            errors.append(r.two_edge_width - width / math.cos(tilt))
    assert report("bar widths %s, projection 20" % depth, errors) <= 0.05


@pytest.mark.parametrize("depth", DEPTHS, ids=str)
def test_annular_edges(depth):
    rng = np.random.default_rng(13)
    errors = []
    for k, phi in enumerate(ANGLES):
        center = (60 + rng.uniform(-0.5, 0.5), 60 + rng.uniform(-0.5, 0.5))
        img = depth.mat(depth.image(ref.wedge_scene((120, 120), center, phi), noise=2.0, seed=500 + k))
        for j, radius in enumerate([25.0, 32.5, 40.0, 47.5, 52.0]):
            a = depth.tune(pyzenv.AnnularCaliper())
            arc = pyzenv.Arc2f(P(*center), radius, Radian(phi - 0.4 + 0.05 * j), Radian(phi + 0.5))
            assert a.execute(img, arc, 10.0)
            e = pyzenv.CaliperSingleEdgeResult()
            assert a.get_caliper_result(0, e)
            errors.append(math.remainder(e.angle.radian - phi, 2 * math.pi) * radius)
    assert report("annular edges %s, px of arc" % depth, errors) <= 0.05


def test_one_and_all_threads_agree():
    try:
        set_threads(1)
        one = edge_errors(20, seed=21)
    finally:
        set_threads(-1)
    assert edge_errors(20, seed=21) == one
