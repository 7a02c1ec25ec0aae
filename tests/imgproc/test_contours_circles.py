"""Smallest enclosing and largest inscribed circles in their three forms,
against known answers; the dispatchers."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.imgproc.contour_helpers import Images, multipoint_f, polygon_i, ring_f, ring_i

SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]
ELL = [(0, 0), (4, 0), (4, 2), (2, 2), (2, 4), (0, 4)]
VEC = "std::vector< lumenfold::geometry::Point2f,std::allocator< lumenfold::geometry::Point2f > > const &"


def prototypes(name):
    return ["zenv::%s(zenv::InputArray,zenv::Point2f &,float &)" % name,
            "zenv::%s(%s,lumenfold::geometry::Point2f &,float &)" % (name, VEC),
            "zenv::%s(lumenfold::geometry::IGeometry const &,lumenfold::geometry::Circle2f &)" % name]


def overload_text(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes(name)))


@pytest.fixture
def img():
    return Images()


def three_forms(img, name, pts):
    """The circle by the array, vector and geometry forms: three (cx, cy, r)."""
    f = getattr(pyzenv, name)
    out = []
    centre, radius = pyzenv.ZnPoint2f(), pyzenv.ZnMatx11f()
    assert f(pyzenv._InputArray(img.points(pts, np.float32)), centre, radius.val) is True
    out.append((centre.x, centre.y, matx_values(radius)[0]))
    gp, radius = pyzenv.Point2f(), pyzenv.ZnMatx11f()
    assert f(ring_f(pts), gp, radius.val) is True
    out.append((gp.x, gp.y, matx_values(radius)[0]))
    c = pyzenv.Circle2f()
    assert f(ring_i(pts), c) is True
    out.append((c.center.x, c.center.y, c.radius))
    return out


def close(got, want, tol):
    return all(abs(g - w) <= tol for g, w in zip(got, want))


def test_enclosing_circles_of_a_square_and_an_l(img):
    for got in three_forms(img, "min_enclosing_circle", SQUARE):
        assert close(got, (5, 5, 5 * math.sqrt(2)), 1e-5)
    for got in three_forms(img, "min_enclosing_circle", ELL):
        assert close(got, (2, 2, 2 * math.sqrt(2)), 1e-5)


def test_inscribed_circles_of_a_square_and_an_l(img):
    for got in three_forms(img, "max_inscribed_circle", SQUARE):
        assert close(got, (5, 5, 5), 1e-3)
    r = 4 - 2 * math.sqrt(2)     # touches both outer sides and the inner corner
    for got in three_forms(img, "max_inscribed_circle", ELL):
        assert close(got, (r, r, r), 2e-3)


def test_inscribed_circle_avoids_holes():
    c = pyzenv.Circle2f()
    holed = polygon_i([(0, 0), (20, 0), (20, 10), (0, 10)], [(8, 2), (12, 2), (12, 8), (8, 8)])
    assert pyzenv.max_inscribed_circle(holed, c) is True
    assert abs(c.radius - 4) < 2e-3 and (c.center.x < 8 or c.center.x > 12)


def test_random_points_lie_in_the_enclosing_circle():
    g = np.random.default_rng(2)
    pts = g.normal(0, 10, (500, 2))
    c = pyzenv.Circle2f()
    assert pyzenv.min_enclosing_circle(multipoint_f(pts.tolist()), c) is True
    d = np.hypot(pts[:, 0] - c.center.x, pts[:, 1] - c.center.y)
    assert d.max() <= c.radius * (1 + 1e-6) and (np.abs(d - c.radius) < 1e-4 * c.radius).sum() >= 2


@pytest.mark.parametrize("shape, enclosing, inscribed", [
    (pyzenv.Circle2f(pyzenv.Point2f(1, 2), 3), (1, 2, 3), (1, 2, 3)),
    (pyzenv.Ellipse2f(pyzenv.Point2f(1, 2), 5, 2, pyzenv.Radian(0.7)), (1, 2, 5), (1, 2, 2)),
    (pyzenv.Segment2f(pyzenv.Point2f(0, 0), pyzenv.Point2f(6, 8)), (3, 4, 5), None),
    (pyzenv.Point2i(3, 4), (3, 4, 0), None),
    (pyzenv.Arc2f(pyzenv.Point2f(0, 0), 2, pyzenv.Radian(0.0), pyzenv.Radian(math.pi / 2)), (1, 1, math.sqrt(2)), None),
    (pyzenv.Arc2f(pyzenv.Point2f(0, 0), 2, pyzenv.Radian(0.0), pyzenv.Radian(4.0)), (0, 0, 2), None),
    (pyzenv.Rect2f(pyzenv.Point2f(0, 0), 6, 2), (3, 1, math.sqrt(10)), (3, 1, 1)),
    (pyzenv.Line2f(1, 1, 1), None, None), (pyzenv.Radian(1.0), None, None), (pyzenv.MultiPoint2f(), None, None),
])
def test_geometry_forms(shape, enclosing, inscribed):
    for name, want in [("min_enclosing_circle", enclosing), ("max_inscribed_circle", inscribed)]:
        c = pyzenv.Circle2f(pyzenv.Point2f(9, 9), 9)
        ok = getattr(pyzenv, name)(shape, c)
        assert ok is (want is not None)
        if want is None:
            assert (c.center.x, c.radius) == (9, 9)
        else:
            assert close((c.center.x, c.center.y, c.radius), want, 2e-3)


@pytest.mark.parametrize("name", ["min_enclosing_circle", "max_inscribed_circle"])
def test_dispatch(img, name):
    f = getattr(pyzenv, name)
    adapter = pyzenv._InputArray(img.points(SQUARE, np.float32))
    for args in [(), (ring_f(SQUARE),), (pyzenv.Point2fVec(), pyzenv.Circle2f()), (adapter, pyzenv.Point2f(), pyzenv.ZnMatx11f().val),
                 (pyzenv.Point2fVec(), pyzenv.ZnPoint2f(), pyzenv.ZnMatx11f().val), (pyzenv.Mat(), pyzenv.ZnPoint2f(), pyzenv.ZnMatx11f().val),
                 (ring_f(SQUARE), pyzenv.Point2f(), 1.0), (None, pyzenv.Circle2f()), (pyzenv.Matrix3f(), pyzenv.Circle2f())]:
        with pytest.raises(TypeError) as info:
            f(*args)
        assert str(info.value) == overload_text(name)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(1, 2, 3, 4)
    assert str(info.value) == "%s expected at most 3 arguments, got 4\nAdditional information:\n%s" % (name, overload_text(name))
    # A multi-point passes as a shape (a point set, without area), and as its
    # own points (read as one ring by the inscribed circle).
    c = pyzenv.Circle2f()
    assert f(multipoint_f(SQUARE), c) is (name == "min_enclosing_circle")
    radius = pyzenv.ZnMatx11f()
    assert f(multipoint_f(SQUARE), pyzenv.Point2f(), radius.val) is True
