"""Fits of lines, circles and ellipses: exact points, outliers, degenerate
sets, and the dispatchers' prototype lists and trial orders."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python
from tests.imgproc.contour_helpers import multipoint_f

MP = "lumenfold::geometry::MultiPoint2f const &"
LINE = ["zenv::fit_line(%s,lumenfold::geometry::Line2f &,zenv::FitMode,double)",
        "zenv::fit_line(%s,lumenfold::geometry::Line2f &,zenv::FitMode)",
        "zenv::fit_line(%s,lumenfold::geometry::Line2f &)",
        "zenv::fit_line(%s,lumenfold::geometry::Point2f &,lumenfold::geometry::Vector2f &,zenv::FitMode,double)",
        "zenv::fit_line(%s,lumenfold::geometry::Point2f &,lumenfold::geometry::Vector2f &,zenv::FitMode)",
        "zenv::fit_line(%s,lumenfold::geometry::Point2f &,lumenfold::geometry::Vector2f &)"]
CIRCLE = ["zenv::fit_circle(%s,lumenfold::geometry::Circle2f &,zenv::FitMode,double)",
          "zenv::fit_circle(%s,lumenfold::geometry::Circle2f &,zenv::FitMode)",
          "zenv::fit_circle(%s,lumenfold::geometry::Circle2f &)",
          "zenv::fit_circle(%s,lumenfold::geometry::Circle2f &,double,zenv::FitMode,double)",
          "zenv::fit_circle(%s,lumenfold::geometry::Circle2f &,double,zenv::FitMode)",
          "zenv::fit_circle(%s,lumenfold::geometry::Circle2f &,double)"]
ELLIPSE = ["zenv::fit_ellipse(%s,lumenfold::geometry::Ellipse2f &,zenv::FitMode,double)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Ellipse2f &,zenv::FitMode)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Ellipse2f &)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::RotateRect2f &,zenv::FitMode,double)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::RotateRect2f &,zenv::FitMode)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::RotateRect2f &)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Ellipse2f &,bool,lumenfold::geometry::Radian const &)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Ellipse2f &,bool)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Point2f &,zenv::Size2f &,lumenfold::geometry::Radian &,zenv::FitMode,double)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Point2f &,zenv::Size2f &,lumenfold::geometry::Radian &,zenv::FitMode)",
           "zenv::fit_ellipse(%s,lumenfold::geometry::Point2f &,zenv::Size2f &,lumenfold::geometry::Radian &)"]


def overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % (p % MP) for p in prototypes))


def circle_points(cx, cy, r, n=40, start=0.0, sweep=2 * math.pi):
    return [(cx + r * math.cos(start + sweep * k / n), cy + r * math.sin(start + sweep * k / n)) for k in range(n)]


def ellipse_points(cx, cy, a, b, angle, n=60):
    c, s = math.cos(angle), math.sin(angle)
    return [(cx + a * math.cos(t) * c - b * math.sin(t) * s, cy + a * math.cos(t) * s + b * math.sin(t) * c)
            for t in (2 * math.pi * k / n for k in range(n))]


def with_outliers(pts, fraction=0.2, seed=1, spread=30.0):
    g = np.random.default_rng(seed)
    pts = list(pts)
    for i in g.choice(len(pts), int(len(pts) * fraction), replace=False):
        pts[i] = (pts[i][0] + g.uniform(5, spread), pts[i][1] + g.uniform(5, spread))
    return pts


def line_error(line, a, b, c):
    """Largest gap between two unit-normal lines over x in [0, 100]."""
    n = math.hypot(line.a, line.b)
    got = [line.a / n, line.b / n, line.c / n]
    if got[0] * a + got[1] * b < 0:
        got = [-v for v in got]
    return max(abs(got[0] - a), abs(got[1] - b)) * 100 + abs(got[2] - c)


def test_line_of_exact_points():
    pts = multipoint_f([(x, 2 * x + 1) for x in range(10)])
    line = pyzenv.Line2f(0, 0, 0)
    assert pyzenv.fit_line(pts, line) is True
    a, b = 2 / math.sqrt(5), -1 / math.sqrt(5)
    assert line_error(line, a, b, 1 / math.sqrt(5)) < 1e-4
    assert math.isclose(math.hypot(line.a, line.b), 1, rel_tol=1e-6)
    p, v = pyzenv.Point2f(), pyzenv.Vector2f()
    assert pyzenv.fit_line(pts, p, v) is True
    assert math.isclose(p.x, 4.5, abs_tol=1e-4) and math.isclose(p.y, 10, abs_tol=1e-4)
    assert math.isclose(v.x, 1 / math.sqrt(5), rel_tol=1e-5) and math.isclose(v.y, 2 / math.sqrt(5), rel_tol=1e-5)


@pytest.mark.parametrize("mode", [pyzenv.kHuber, pyzenv.kTukey])
def test_line_with_outliers(mode):
    pts = multipoint_f(with_outliers([(x, 0.5 * x + 3) for x in range(50)]))
    robust, plain = pyzenv.Line2f(0, 0, 0), pyzenv.Line2f(0, 0, 0)
    pyzenv.fit_line(pts, plain)
    assert pyzenv.fit_line(pts, robust, mode, 1.5) is True
    a, b, c = 0.5 / math.hypot(0.5, 1), -1 / math.hypot(0.5, 1), 3 / math.hypot(0.5, 1)
    assert line_error(robust, a, b, c) < (0.05 if mode == pyzenv.kTukey else 1.0) < line_error(plain, a, b, c)


def test_circle_of_exact_points_and_known_radius():
    c = pyzenv.Circle2f()
    assert pyzenv.fit_circle(multipoint_f(circle_points(30, -20, 12.5)), c) is True
    assert abs(c.center.x - 30) < 1e-4 and abs(c.center.y + 20) < 1e-4 and abs(c.radius - 12.5) < 1e-4
    # An arc of a quarter turn still gives the circle.
    assert pyzenv.fit_circle(multipoint_f(circle_points(3, 4, 100, 25, 0.3, math.pi / 2)), c) is True
    assert abs(c.radius - 100) < 1e-3
    assert pyzenv.fit_circle(multipoint_f(circle_points(5, 5, 9.0, 12)), c, 9.0) is True
    assert c.radius == 9.0 and abs(c.center.x - 5) < 1e-4


@pytest.mark.parametrize("mode", [pyzenv.kHuber, pyzenv.kTukey])
def test_circle_and_ellipse_with_outliers(mode):
    c = pyzenv.Circle2f()
    pts = multipoint_f(with_outliers(circle_points(50, 50, 20, 80)))
    assert pyzenv.fit_circle(pts, c, mode, 1.5) is True
    tol = 0.05 if mode == pyzenv.kTukey else 1.0
    assert abs(c.center.x - 50) < tol and abs(c.radius - 20) < tol
    plain = pyzenv.Circle2f()
    pyzenv.fit_circle(pts, plain)
    assert abs(plain.radius - 20) + abs(plain.center.x - 50) > tol
    e = pyzenv.Ellipse2f()
    assert pyzenv.fit_ellipse(multipoint_f(with_outliers(ellipse_points(0, 0, 30, 10, 0.4, 100))), e, mode, 1.5) is True
    assert abs(e.axis.w - 30) < 3 * tol and abs(e.axis.h - 10) < 3 * tol and abs(e.radian.radian - 0.4) < 0.05


@pytest.mark.parametrize("a, b, angle", [(30, 10, 0.4), (10, 30, 0.4), (20, 5, 2.9), (8, 8.5, 0)])
def test_ellipse_of_exact_points(a, b, angle):
    pts = multipoint_f(ellipse_points(7, -3, a, b, angle))
    e = pyzenv.Ellipse2f()
    assert pyzenv.fit_ellipse(pts, e) is True
    w, h = max(a, b), min(a, b)
    want = (angle + (0 if a >= b else math.pi / 2)) % math.pi
    assert abs(e.center.x - 7) < 1e-4 and abs(e.center.y + 3) < 1e-4
    assert abs(e.axis.w - w) < 1e-4 and abs(e.axis.h - h) < 1e-4
    assert min(abs(e.radian.radian - want), math.pi - abs(e.radian.radian - want)) < 1e-4
    box = pyzenv.RotateRect2f()
    assert pyzenv.fit_ellipse(pts, box) is True
    assert abs(box.size.w - 2 * w) < 1e-3 and abs(box.size.h - 2 * h) < 1e-3
    centre, axes, turn = pyzenv.Point2f(), pyzenv.ZnSize2f(), pyzenv.Radian(0.0)
    assert pyzenv.fit_ellipse(pts, centre, axes, turn) is True
    assert abs(axes.width - w) < 1e-4 and abs(axes.height - h) < 1e-4 and turn.radian == e.radian.radian


def test_ellipse_with_fixed_orientation():
    pts = multipoint_f(ellipse_points(0, 0, 12, 4, 0.0))
    e = pyzenv.Ellipse2f()
    assert pyzenv.fit_ellipse(pts, e, True) is True          # overload 8: angle 0
    assert e.radian.radian == 0 and abs(e.axis.w - 12) < 1e-4 and abs(e.axis.h - 4) < 1e-4
    turned = multipoint_f(ellipse_points(1, 2, 12, 4, 1.0))
    assert pyzenv.fit_ellipse(turned, e, True, pyzenv.Radian(1.0)) is True
    assert e.radian.radian == pyzenv.Radian(1.0).radian and abs(e.axis.w - 12) < 1e-3 and abs(e.center.y - 2) < 1e-4
    # Held at a quarter turn more, the axes trade places.
    assert pyzenv.fit_ellipse(turned, e, True, pyzenv.Radian(1.0 + math.pi / 2)) is True
    assert abs(e.axis.w - 4) < 1e-3 and abs(e.axis.h - 12) < 1e-3
    # The same proxy as output and angle: the angle is read before it is written.
    e.radian = pyzenv.Radian(1.0)
    assert pyzenv.fit_ellipse(turned, e, True, e.radian) is True and abs(e.axis.w - 12) < 1e-3


@pytest.mark.parametrize("pts", [[], [(1, 1)], [(1, 1)] * 10, [(0, 0), (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)],
                                 [(0, 0), (1, float("nan")), (2, 2)]])
def test_too_few_or_degenerate_points_leave_outputs_untouched(pts):
    mp = multipoint_f(pts)
    line, circle, ellipse = pyzenv.Line2f(1, 2, 3), pyzenv.Circle2f(pyzenv.Point2f(7, 7), 7), pyzenv.Ellipse2f()
    if len(set(pts)) < 2 or any(map(math.isnan, sum(pts, ()))):
        assert pyzenv.fit_line(mp, line) is False and (line.a, line.b, line.c) == (1, 2, 3)
    assert pyzenv.fit_circle(mp, circle) is False and circle.radius == 7 and circle.center.x == 7
    assert pyzenv.fit_ellipse(mp, ellipse) is False and ellipse.axis.w == 0


def test_unnamed_modes_and_bad_constants():
    code = """
import pyzenv
pts = pyzenv.MultiPoint2f([pyzenv.Point2f(float(i), float(i % 3)) for i in range(10)])
for args in [(7,), (-1,), (1, 0.0), (2, float('nan'))]:
    try:
        pyzenv.fit_line(pts, pyzenv.Line2f(0, 0, 0), *args)
    except ValueError as e:
        print(e)
try:
    pyzenv.fit_circle(pts, pyzenv.Circle2f(), -2.0)
except ValueError as e:
    print(e)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == ["Unknown fit mode 7", "Unknown fit mode -1", "The clipping constant must be positive",
                                "The clipping constant must be positive", "The radius must be positive and finite"]


@pytest.fixture
def fit_args():
    return {"mp": multipoint_f(circle_points(0, 0, 5, 30)), "c": pyzenv.Circle2f(), "e": pyzenv.Ellipse2f(),
            "r": pyzenv.RotateRect2f(), "line": pyzenv.Line2f(0, 0, 0)}


@pytest.mark.parametrize("call, check", [
    # (3 args) a float is the known radius, an int the mode.
    (lambda a: pyzenv.fit_circle(a["mp"], a["c"], 2.0), lambda a: a["c"].radius == 2.0),
    (lambda a: pyzenv.fit_circle(a["mp"], a["c"], 2), lambda a: abs(a["c"].radius - 5) < 1e-4),
    (lambda a: pyzenv.fit_circle(a["mp"], a["c"], 1, 2), lambda a: abs(a["c"].radius - 5) < 1e-4),
    (lambda a: pyzenv.fit_circle(a["mp"], a["c"], 0.5, 1), lambda a: a["c"].radius == 0.5),
    (lambda a: pyzenv.fit_circle(a["mp"], a["c"], 3.0, 0, 2.0), lambda a: a["c"].radius == 3.0),
    # A bool in third place holds the orientation; an int is a mode.
    (lambda a: pyzenv.fit_ellipse(a["mp"], a["e"], True), lambda a: a["e"].radian.radian == 0),
    (lambda a: pyzenv.fit_ellipse(a["mp"], a["e"], 1), lambda a: abs(a["e"].axis.w - 5) < 1e-3),
    (lambda a: pyzenv.fit_ellipse(a["mp"], a["e"], True, 0.5), lambda a: abs(a["e"].axis.w - 5) < 1e-3),
    (lambda a: pyzenv.fit_ellipse(a["mp"], a["r"], 2), lambda a: abs(a["r"].size.w - 10) < 1e-3),
    (lambda a: pyzenv.fit_line(a["mp"], a["line"], True), lambda a: True),
])
def test_trial_orders(fit_args, call, check):
    assert call(fit_args) is True and check(fit_args)


@pytest.mark.parametrize("name, prototypes, args, most", [
    ("fit_line", LINE, ("mp",), 5), ("fit_line", LINE, ("ring", "line"), 5), ("fit_line", LINE, ("mp", "line", 2**31), 5),
    ("fit_line", LINE, ("mp", "line", 1.5), 5), ("fit_line", LINE, ("list", "line"), 5),
    ("fit_circle", CIRCLE, ("mp", "c", 1.0, 2.0), 5), ("fit_circle", CIRCLE, ("vec", "c"), 5),
    ("fit_circle", CIRCLE, ("mp", None), 5),
    ("fit_ellipse", ELLIPSE, ("mp", "p", "size_g", "angle"), 6), ("fit_ellipse", ELLIPSE, ("mp", "c"), 6),
    ("fit_ellipse", ELLIPSE, ("mp", "e", 0.5), 6),
])
def test_overload_texts(name, prototypes, args, most):
    objects = {"mp": multipoint_f([(0, 0)]), "ring": pyzenv.Ring2f(), "line": pyzenv.Line2f(0, 0, 0),
               "list": [pyzenv.Point2f(0, 0)], "c": pyzenv.Circle2f(), "vec": pyzenv.Point2fVec(),
               "e": pyzenv.Ellipse2f(), "p": pyzenv.Point2f(), "size_g": pyzenv.Size2f(1, 1), "angle": pyzenv.Radian(0.0)}
    args = tuple(objects[a] if isinstance(a, str) else a for a in args)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(*args)
    assert str(info.value) == overload_text(name, prototypes)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(*range(most + 1))
    assert str(info.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (
        name, most, most + 1, overload_text(name, prototypes))
