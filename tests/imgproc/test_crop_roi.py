"""Region cropping: the pixels each kind of shape covers, the bounding-box
crop and its mask, the flags, the False results and the entry's dispatch."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read

P, PI = pyzenv.Point2f, pyzenv.Point2i
U8 = np.uint8


@pytest.fixture
def image():
    a = (np.arange(20 * 24) % 250 + 1).astype(U8).reshape(20, 24)
    return a, over(a)


def lattice(pred, h=20, w=24):
    y, x = np.mgrid[0:h, 0:w]
    return pred(x, y)


def holed():
    p = pyzenv.Polygon2i()
    p.outer = pyzenv.Ring2i([PI(1, 1), PI(9, 1), PI(9, 9), PI(1, 9)])
    inners = pyzenv.Ring2iVec()
    inners.push_back(pyzenv.Ring2i([PI(3, 3), PI(7, 3), PI(7, 7), PI(3, 7)]))
    p.inners = inners
    return p


SHAPES = [
    ("Rect2i", lambda: pyzenv.Rect2i(PI(2, 3), 4, 5), lattice(lambda x, y: (x >= 2) & (x <= 6) & (y >= 3) & (y <= 8))),
    ("Rect2f", lambda: pyzenv.Rect2f(P(2.5, 3.2), 4.0, 5.0),
     lattice(lambda x, y: (x >= 2.5) & (x <= 6.5) & (y >= 3.2) & (y <= 8.2))),
    ("Circle2f", lambda: pyzenv.Circle2f(P(10, 9), 3.0), lattice(lambda x, y: (x - 10) ** 2 + (y - 9) ** 2 <= 9)),
    ("Ellipse2f", lambda: pyzenv.Ellipse2f(P(11, 10), pyzenv.Size2f(6, 3), pyzenv.Radian(0)),
     lattice(lambda x, y: ((x - 11) / 6.0) ** 2 + ((y - 10) / 3.0) ** 2 <= 1)),
    ("RotateRect2f", lambda: pyzenv.RotateRect2f(P(12, 10), pyzenv.Size2f(8, 4), pyzenv.Radian(math.pi / 2)),
     lattice(lambda x, y: (np.abs(x - 12) <= 2) & (np.abs(y - 10) <= 4))),
    ("Polygon2i", lambda: holed(),
     lattice(lambda x, y: ((x >= 1) & (x <= 9) & (y >= 1) & (y <= 9)) & ~((x > 3) & (x < 7) & (y > 3) & (y < 7)))),
    ("Segment2i", lambda: pyzenv.Segment2i(PI(1, 2), PI(8, 2)), lattice(lambda x, y: (y == 2) & (x >= 1) & (x <= 8))),
    ("LineString2f", lambda: pyzenv.LineString2f([P(1, 1), P(1, 5), P(6, 5)]),
     lattice(lambda x, y: ((x == 1) & (y >= 1) & (y <= 5)) | ((y == 5) & (x >= 1) & (x <= 6)))),
    ("Point2f", lambda: P(3.4, 4.6), lattice(lambda x, y: (x == 3) & (y == 5))),
    ("MultiPoint2i", lambda: pyzenv.MultiPoint2i([PI(0, 0), PI(5, 7), PI(30, 1)]),
     lattice(lambda x, y: ((x == 0) & (y == 0)) | ((x == 5) & (y == 7)))),
    ("Ray2f", lambda: pyzenv.Ray2f(P(20.0, 3.0), pyzenv.Vector2f(1.0, 0.0)),
     lattice(lambda x, y: (y == 3) & (x >= 20))),
    ("Line2f", lambda: pyzenv.Line2f(0.0, 1.0, -4.0), lattice(lambda x, y: y == 4)),        # y = 4
]


@pytest.mark.parametrize("name, make, covered", SHAPES, ids=[s[0] for s in SHAPES])
def test_pixels_each_shape_covers(image, name, make, covered):
    a, src = image
    dst, mask = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.crop_roi(src, make(), dst, mask, False, True)            # the whole frame
    assert np.array_equal(read(mask, U8) == 255, covered)
    assert (read(mask, U8)[~covered] == 0).all()
    ys, xs = np.nonzero(covered)
    assert pyzenv.crop_roi(src, make(), dst, mask)                          # the bounding box
    box = (slice(ys.min(), ys.max() + 1), slice(xs.min(), xs.max() + 1))
    assert np.array_equal(read(dst, U8), a[box]) and np.array_equal(read(mask, U8) == 255, covered[box])


def test_arcs_cover_the_pixels_along_them(image):
    _, src = image
    dst, mask = pyzenv.Mat(), pyzenv.Mat()
    arc = pyzenv.Arc2f(P(10, 10), 5.0, pyzenv.Radian(0), pyzenv.Radian(math.pi / 2))
    assert pyzenv.crop_roi(src, arc, dst, mask, False, True)
    ys, xs = np.nonzero(read(mask, U8))
    d = np.hypot(xs - 10, ys - 10)
    assert (np.abs(d - 5) <= 0.75).all() and (xs >= 9).all() and (ys >= 9).all()
    assert {(15, 10), (10, 15)} <= set(zip(xs.tolist(), ys.tolist()))


def test_flags(image):
    a, src = image
    rect = pyzenv.Rect2i(PI(2, 2), 3, 3)
    circle = pyzenv.Circle2f(P(6, 6), 2.0)
    dst, mask = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.crop_roi(src, circle, dst, mask, True)
    inside = read(mask, U8) == 255
    assert (read(dst, U8)[~inside] == 0).all() and np.array_equal(read(dst, U8)[inside], a[4:9, 4:9][inside])
    assert pyzenv.crop_roi(src, circle, dst, mask, True, False, True)       # inverted: the region cleared
    assert (read(dst, U8)[inside] == 0).all() and np.array_equal(read(mask, U8) == 255, ~inside)
    seg = pyzenv.Segment2f(P(1, 1), P(9, 4))
    counts = []
    for flag in (False, True):
        assert pyzenv.crop_roi(src, seg, dst, mask, False, True, False, flag)
        counts.append(int((read(mask, U8) == 255).sum()))
    assert counts[1] == 9 and counts[0] > 9          # 8-connected: one pixel per column; crossed: more
    assert pyzenv.crop_roi(src, rect, dst, mask) and (dst.cols, dst.rows) == (4, 4)


@pytest.mark.parametrize("make", [lambda: pyzenv.Radian(1.0), lambda: pyzenv.Vector2f(1.0, 2.0),
                                  lambda: pyzenv.Size2i(3, 4), lambda: pyzenv.Circle2f(P(-50, -50), 2.0),
                                  lambda: pyzenv.Point2f(math.nan, 1.0)])
def test_regions_covering_nothing_give_false(image, make):
    _, src = image
    dst, mask = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.crop_roi(src, make(), dst, mask) is False and dst.empty() and mask.empty()
    assert pyzenv.crop_roi(pyzenv.Mat(), pyzenv.Rect2i(PI(0, 0), 2, 2), dst, mask) is False


CROP = ("Wrong number or type of arguments for overloaded function 'crop_roi'.\n  Possible C/C++ prototypes are:\n"
        + "".join("    zenv::crop_roi(zenv::Mat const &,lumenfold::geometry::IGeometry const &,zenv::Mat &,zenv::Mat &%s)\n"
                  % (",bool" * n) for n in (4, 3, 2, 1, 0)))


@pytest.mark.parametrize("args", [
    lambda s: (s, pyzenv.Point2fVec(), pyzenv.Mat(), pyzenv.Mat()),
    lambda s: (s, pyzenv.ZnRect(0, 0, 2, 2), pyzenv.Mat(), pyzenv.Mat()),
    lambda s: (s, (1, 2), pyzenv.Mat(), pyzenv.Mat()),
    lambda s: (s, P(1, 1), pyzenv.Mat(), pyzenv.Mat(), 1),
    lambda s: (None, P(1, 1), pyzenv.Mat(), pyzenv.Mat()),
    lambda s: (s, None, pyzenv.Mat(), pyzenv.Mat()),
    lambda s: (s, P(1, 1), pyzenv.Mat()),
])
def test_crop_roi_refusals(image, args):
    with pytest.raises(TypeError) as e:
        z.crop_roi(*args(image[1]))
    assert str(e.value) == CROP


def test_crop_roi_count_text_and_defaults(image):
    with pytest.raises(TypeError) as e:
        z.crop_roi(*([None] * 9))
    assert str(e.value) == "crop_roi expected at most 8 arguments, got 9\nAdditional information:\n" + CROP
    _, src = image
    circle = pyzenv.Circle2f(P(6, 6), 2.0)
    results = []
    for flags in ((), (False,), (False, False), (False, False, False), (False, False, False, False)):
        dst, mask = pyzenv.Mat(), pyzenv.Mat()
        assert pyzenv.crop_roi(src, circle, dst, mask, *flags)
        results.append((read(dst, U8), read(mask, U8)))
    assert all(np.array_equal(r[0], results[0][0]) and np.array_equal(r[1], results[0][1]) for r in results)
    dst, mask = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.crop_roi(src, circle, dst, mask, True, False, True)
    assert (read(dst, U8)[read(mask, U8) == 0] == 0).all()
