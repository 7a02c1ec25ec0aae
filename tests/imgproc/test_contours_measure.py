"""Contour measures (length, area, box, point test) and the shape factors of
geometry objects; the entries' argument rules."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.imgproc.contour_helpers import Images, polygon_i, ring_f, ring_i

SQUARE = [(0, 0), (4, 0), (4, 4), (0, 4)]


@pytest.fixture
def img():
    return Images()


def arr(img, pts, dtype=np.int32):
    return pyzenv._InputArray(img.points(pts, dtype))


@pytest.mark.parametrize("dtype", [np.int32, np.float32])
def test_length_and_area(img, dtype):
    a = arr(img, SQUARE, dtype)
    assert pyzenv.arc_length(a, True) == 16 and pyzenv.arc_length(a, False) == 12
    assert pyzenv.contour_area(a) == 16 and pyzenv.contour_area(a, True) == 16
    assert pyzenv.contour_area(arr(img, SQUARE[::-1], dtype), True) == -16
    assert pyzenv.arc_length(ring_i(SQUARE), True) == 16
    assert pyzenv.arc_length(pyzenv.LineString2i([pyzenv.Point2i(0, 0), pyzenv.Point2i(3, 4)]), False) == 5
    # Row vectors of points, and nothing.
    row = pyzenv._InputArray(img.array(np.array([SQUARE], np.int32), np.int32).reshape(2, 1))
    assert pyzenv.contour_area(row) == 16
    assert pyzenv.contour_area(pyzenv._InputArray(pyzenv.Mat())) == 0


def test_bounding_rect_of_points_and_pixels(img):
    r = pyzenv.bounding_rect(arr(img, [(3, 7), (-2, 5), (4, 9)]))
    assert (r.x, r.y, r.width, r.height) == (-2, 5, 7, 5)
    r = pyzenv.bounding_rect(arr(img, [(0.5, 1.5), (2.25, 3.0)], np.float32))
    assert (r.x, r.y, r.width, r.height) == (0, 1, 3, 3)
    a = np.zeros((6, 8), np.uint8)
    a[2, 3] = a[4, 6] = 1
    adapter = pyzenv._InputArray(img.array(a))
    r, r2 = pyzenv.bounding_rect(adapter), pyzenv.bounding_rect(adapter)
    assert (r.x, r.y, r.width, r.height) == (3, 2, 4, 3) and r is not r2
    r2.x = 99
    assert r.x == 3
    with pytest.raises(TypeError, match=r"in method 'bounding_rect', argument 1 of type 'zenv::InputArray'"):
        pyzenv.bounding_rect(pyzenv.Mat())
    with pytest.raises(ValueError, match="32SC2 or 32FC2"):
        pyzenv.bounding_rect(pyzenv._InputArray(img.array(np.zeros((3, 3)), np.float64)))


@pytest.mark.parametrize("pt, flag, want", [
    ((2, 2), False, 1.0), ((2, 2), True, 2.0), ((1, 3), True, 1.0),
    ((4, 2), False, 0.0), ((4, 2), True, 0.0), ((6, 1), True, -2.0), ((-3, 8), True, -5.0), ((7, 7), False, -1.0),
])
def test_point_polygon_test(img, pt, flag, want):
    assert pyzenv.point_polygon_test(arr(img, SQUARE), pyzenv.ZnPoint2f(*pt), flag) == want


def test_point_polygon_test_arguments(img):
    a = arr(img, SQUARE)
    with pytest.raises(TypeError, match=r"argument 3 of type 'bool'"):
        pyzenv.point_polygon_test(a, pyzenv.ZnPoint2f(1, 1), 1)
    with pytest.raises(TypeError, match=r"argument 2 of type 'zenv::Point2f'"):
        pyzenv.point_polygon_test(a, pyzenv.Point2f(1, 1), True)


def regular(n, r=10.0):
    return [(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def test_shape_factors_of_known_shapes():
    gon = ring_f(regular(128))
    want = math.pi / (128 * math.tan(math.pi / 128))
    assert math.isclose(pyzenv.circularity(gon), want, rel_tol=1e-6)
    assert math.isclose(pyzenv.compactness(gon), 1 / want, rel_tol=1e-6)
    assert math.isclose(pyzenv.convexity(gon), 1, rel_tol=1e-9)
    assert math.isclose(pyzenv.circularity_geom(gon), 128 * math.sin(2 * math.pi / 128) / 2 / math.pi, rel_tol=1e-6)
    circle = pyzenv.Circle2f(pyzenv.Point2f(3, 4), 2)
    assert [pyzenv.circularity(circle), pyzenv.compactness(circle), pyzenv.convexity(circle),
            pyzenv.circularity_geom(circle)] == [1, 1, 1, 1]
    assert math.isclose(pyzenv.rectangularity(circle), math.pi / 4)
    rect = pyzenv.RotateRect2f(pyzenv.Point2f(0, 0), 4, 2, pyzenv.Radian(0.5))
    assert math.isclose(pyzenv.rectangularity(rect), 1, rel_tol=1e-6)
    assert math.isclose(pyzenv.circularity(rect), 4 * math.pi * 8 / 144, rel_tol=1e-6)
    # An L: half of its hull's corner missing.
    ell = ring_i([(0, 0), (4, 0), (4, 2), (2, 2), (2, 4), (0, 4)])
    assert math.isclose(pyzenv.convexity(ell), 12 / 14) and math.isclose(pyzenv.rectangularity(ell), 12 / 16)
    # A polygon with a hole: areas subtract, perimeters add.
    holed = polygon_i([(0, 0), (10, 0), (10, 10), (0, 10)], [(4, 4), (6, 4), (6, 6), (4, 6)])
    assert math.isclose(pyzenv.circularity(holed), 4 * math.pi * 96 / 48**2)


@pytest.mark.parametrize("shape", [
    pyzenv.Radian(1.0), pyzenv.Size2f(3, 4), pyzenv.Point2f(1, 2), pyzenv.Segment2f(pyzenv.Point2f(0, 0), pyzenv.Point2f(1, 1)),
    pyzenv.LineString2f(), pyzenv.Ring2f(), ring_i([(0, 0), (5, 5), (9, 9)]), pyzenv.MultiPolygon2i(),
])
def test_shapes_without_area_give_zero(shape):
    for f in [pyzenv.circularity, pyzenv.circularity_geom, pyzenv.convexity, pyzenv.compactness, pyzenv.rectangularity]:
        assert f(shape) == 0
    angle = pyzenv.Radian(7.0)
    assert pyzenv.orientation(shape, angle) is False and angle.radian == 7.0


def test_roundness_writes_its_four_outputs():
    outs = [pyzenv.ZnMatx11d(-1) for _ in range(4)]
    assert pyzenv.roundness(pyzenv.Circle2f(pyzenv.Point2f(1, 1), 5), *[o.val for o in outs]) is True
    got = [matx_values(o)[0] for o in outs]
    assert math.isclose(got[0], 5, rel_tol=1e-12) and got[1] < 1e-9 and math.isclose(got[2], 1) and got[3] < 1e-9
    square = ring_i([(0, 0), (10, 0), (10, 10), (0, 10)])
    assert pyzenv.roundness(square, *[o.val for o in outs]) is True
    mean, sigma, value, largest = [matx_values(o)[0] for o in outs]
    assert 5 < mean < 5 * math.sqrt(2) and 0 < sigma and math.isclose(value, 1 - sigma / mean)
    assert math.isclose(largest, max(mean - 5, 5 * math.sqrt(2) - mean), rel_tol=1e-3)
    before = [matx_values(o)[0] for o in outs]
    assert pyzenv.roundness(pyzenv.Point2f(0, 0), *[o.val for o in outs]) is False
    assert [matx_values(o)[0] for o in outs] == before


def test_roundness_arguments():
    outs = [pyzenv.ZnMatx11d().val for _ in range(4)]
    circle = pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1)
    with pytest.raises(TypeError, match=r"in method 'roundness', argument 2 of type 'double &'"):
        pyzenv.roundness(circle, 0.0, 0.0, 0.0, 0.0)
    with pytest.raises(ValueError, match=r"invalid null reference in method 'roundness', argument 5 of type 'double &'"):
        pyzenv.roundness(circle, outs[0], outs[1], outs[2], None)
    with pytest.raises(ValueError, match=r"invalid null reference in method 'circularity', argument 1 of type "
                                         r"'lumenfold::geometry::IGeometry const &'"):
        pyzenv.circularity(None)
    with pytest.raises(TypeError, match=r"argument 1 of type 'lumenfold::geometry::IGeometry const &'"):
        pyzenv.circularity(pyzenv.Matrix3f())


@pytest.mark.parametrize("shape, want", [
    (pyzenv.RotateRect2f(pyzenv.Point2f(5, 5), 8, 2, pyzenv.Radian(0.3)), 0.3),
    (pyzenv.RotateRect2f(pyzenv.Point2f(5, 5), 2, 8, pyzenv.Radian(0.3)), 0.3 + math.pi / 2),
    (pyzenv.Rect2i(pyzenv.Point2i(0, 0), 2, 6), math.pi / 2),
    (pyzenv.Ellipse2f(pyzenv.Point2f(0, 0), 3, 1, pyzenv.Radian(-0.5)), math.pi - 0.5),
])
def test_orientation_of_elongated_shapes(shape, want):
    angle = pyzenv.Radian(0.0)
    assert pyzenv.orientation(shape, angle) is True
    assert math.isclose(angle.radian, want, rel_tol=1e-5)


@pytest.mark.parametrize("shape", [
    pyzenv.Rect2f(pyzenv.Point2f(0, 0), 3, 3), pyzenv.Circle2f(pyzenv.Point2f(0, 0), 1), ring_f(regular(12)),
])
def test_isotropic_shapes_have_no_orientation(shape):
    angle = pyzenv.Radian(2.0)
    assert pyzenv.orientation(shape, angle) is False and angle.radian == 2.0
    with pytest.raises(TypeError, match=r"argument 2 of type 'lumenfold::geometry::Radian &'"):
        pyzenv.orientation(shape, 1.0)


ARC_PROTOTYPES = ["zenv::arc_length(zenv::InputArray,bool)",
                  "zenv::arc_length(std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > > const &,bool)"]
AREA_PROTOTYPES = ["zenv::contour_area(zenv::InputArray,bool)", "zenv::contour_area(zenv::InputArray)"]


@pytest.mark.parametrize("name, prototypes, args", [
    ("arc_length", ARC_PROTOTYPES, ()), ("arc_length", ARC_PROTOTYPES, ("a",)),
    ("arc_length", ARC_PROTOTYPES, ("ring_f", False)), ("arc_length", ARC_PROTOTYPES, ([(0, 0)], False)),
    ("arc_length", ARC_PROTOTYPES, ("ring_i", 1)), ("contour_area", AREA_PROTOTYPES, ("mat",)),
    ("contour_area", AREA_PROTOTYPES, (None,)), ("contour_area", AREA_PROTOTYPES, ("a", 1)),
])
def test_overload_texts(img, name, prototypes, args):
    objects = {"a": arr(img, SQUARE), "ring_f": ring_f(SQUARE), "ring_i": ring_i(SQUARE), "mat": pyzenv.Mat()}
    args = tuple(objects.get(a, a) if isinstance(a, str) else a for a in args)
    text = ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))
    with pytest.raises(TypeError) as info:
        getattr(pyzenv, name)(*args)
    assert str(info.value) == text
    with pytest.raises(TypeError) as info:
        getattr(z, name)(1, 2, 3)
    assert str(info.value) == "%s expected at most 2 arguments, got 3\nAdditional information:\n%s" % (name, text)
