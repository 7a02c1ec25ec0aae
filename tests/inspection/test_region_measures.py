"""Region measures against formulas and NumPy: rectangles, discs and rotated
rectangles; features; grey statistics; selection, sorting, contours and
shape transforms."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over
from tests.helpers import run_python
from tests.inspection.region_helpers import components, holes, mask_of, parts, region_of

from tests.inspection.region_helpers import zntest as _zntest
SHAPE = (64, 80)


def values(v):
    return _zntest.number_vector_values(v)


def block(x, y, w, h):
    m = np.zeros(SHAPE, np.uint8)
    m[y:y + h, x:x + w] = 255
    return m


def disc(cx, cy, r):
    yy, xx = np.mgrid[:SHAPE[0], :SHAPE[1]]
    return (((xx - cx) ** 2 + (yy - cy) ** 2) <= r * r).astype(np.uint8) * 255


def rotated(cx, cy, w, h, angle):
    yy, xx = np.mgrid[:SHAPE[0], :SHAPE[1]]
    c, s = math.cos(angle), math.sin(angle)
    u = (xx - cx) * c + (yy - cy) * s
    v = -(xx - cx) * s + (yy - cy) * c
    return ((np.abs(u) <= w / 2) & (np.abs(v) <= h / 2)).astype(np.uint8) * 255


def numpy_moments(m):
    ys, xs = np.nonzero(m)
    cx, cy = xs.mean(), ys.mean()
    mu20, mu02, mu11 = ((xs - cx) ** 2).mean(), ((ys - cy) ** 2).mean(), ((xs - cx) * (ys - cy)).mean()
    return len(xs), cx, cy, mu20, mu02, mu11


@pytest.mark.parametrize("m", [block(5, 7, 20, 9), disc(40, 30, 12), rotated(40, 32, 40, 12, 0.5),
                               block(3, 3, 1, 1)], ids=["block", "disc", "rotated", "pixel"])
def test_moment_measures_match_numpy(m):
    r = region_of(m)
    n, cx, cy, mu20, mu02, mu11 = numpy_moments(m)
    assert values(r.area()) == [n]
    c = r.mass_center()[0]
    assert (c.x, c.y) == pytest.approx((cx, cy), abs=1e-4)
    assert values(r.x_second_moment()) == pytest.approx([mu20])
    assert values(r.y_second_moment()) == pytest.approx([mu02])
    want = 0.5 * math.atan2(2 * mu11, mu20 - mu02)
    assert r.orientation()[0].radian == pytest.approx(want, abs=1e-5)
    ys, xs = np.nonzero(m)
    box = r.bounding_box()[0]
    assert (box.min_corner.x, box.min_corner.y, box.size.w, box.size.h) == (
        xs.min(), ys.min(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1)
    g = r.geom_center()[0]
    assert (g.x, g.y) == ((xs.min() + xs.max()) / 2, (ys.min() + ys.max()) / 2)
    lam = 0.5 * (mu20 + mu02) + math.sqrt(0.25 * (mu20 - mu02) ** 2 + mu11 ** 2)
    ell = _zntest.shape_vector_values(r.elliptic_axis())[0]
    assert ell[:3] == pytest.approx((cx, cy, 2 * math.sqrt(lam)), rel=1e-5)


def test_rectangle_shape_factors():
    r = region_of(block(10, 10, 20, 8))
    assert values(r.rectangularity()) == pytest.approx([1.0])
    assert values(r.convexity()) == pytest.approx([1.0])
    rect = r.min_area_rect()[0]
    assert sorted([rect.size.w, rect.size.h]) == pytest.approx([8, 20])
    assert (rect.center.x, rect.center.y) == pytest.approx((19.5, 13.5))
    inner = r.inner_rectangle()[0]
    assert (inner.min_corner.x, inner.min_corner.y, inner.size.w, inner.size.h) == (10, 10, 20, 8)
    hull = [(p.x, p.y) for p in r.convex_hull()[0]]
    assert hull[0] == hull[-1] and set(hull) == {(10, 10), (29, 10), (29, 17), (10, 17)}
    assert values(r.region_features(z.Region_kWidth)) == [20]
    assert values(r.region_features(z.Region_kRow2)) == [17]
    assert values(r.region_features(z.Region_kBoundaryLength)) == pytest.approx([2 * (19 + 7)])


def largest_area(mask):
    """The largest area of a rectangle of set pixels, by brute force."""
    h, w = mask.shape
    ones = np.pad(mask > 0, ((1, 0), (1, 0))).cumsum(0).cumsum(1)
    best = 0
    for y0 in range(h):
        for y1 in range(y0 + 1, h + 1):
            for x0 in range(w):
                for x1 in range(x0 + 1, w + 1):
                    area = (y1 - y0) * (x1 - x0)
                    if area > best and ones[y1, x1] - ones[y0, x1] - ones[y1, x0] + ones[y0, x0] == area:
                        best = area
    return best


@pytest.mark.parametrize("seed", range(4))
def test_inner_rectangle_is_a_largest_one(seed):
    rng = np.random.default_rng(seed)
    mask = (rng.random((12, 14)) < 0.75).astype(np.uint8) * 255
    mask[3:9, 2:6] = 255
    inner = region_of(mask).inner_rectangle()[0]
    x, y, w, h = inner.min_corner.x, inner.min_corner.y, inner.size.w, inner.size.h
    assert w * h == largest_area(mask) and (mask[y:y + h, x:x + w] > 0).all()


def test_inner_rectangle_of_pixels_far_apart():
    # Two squares 10^6 pixels apart: the search takes the runs, not the
    # bounding box (10^12 pixels, which took hours).
    code = """
import pyzenv
a = pyzenv.Region(pyzenv.Mat(3, 2, 0, pyzenv.ZnScalar(255)))
r = a.union2(a.transform_translate(1000000, 1000000))
i = r.inner_rectangle()[0]
print(i.min_corner.x, i.min_corner.y, i.size.w, i.size.h)
"""
    assert run_python(code) == (0, "0 0 2 3\n", "")


def test_disc_shape_factors():
    r = region_of(disc(40, 32, 15))
    circ, = values(r.circularity())
    assert 0.9 < circ <= 1.0
    rnd, = values(r.roundness())
    assert rnd > 0.95
    comp, = values(r.compactness())
    assert 0.8 < comp < 1.2
    (ox, oy, orad), = _zntest.shape_vector_values(r.bounding_circle())
    assert (ox, oy, orad) == pytest.approx((40, 32, 15), abs=0.05)
    (ix, iy, irad), = _zntest.shape_vector_values(r.inner_circle())
    assert (ix, iy) == pytest.approx((40, 32), abs=1.0) and 13.5 < irad <= 15
    assert values(r.region_features(z.Region_kOuterRadius)) == pytest.approx([orad])


def test_rotated_rectangle_orientation_and_rect():
    r = region_of(rotated(40, 32, 44, 10, 0.4))
    assert r.orientation()[0].radian == pytest.approx(0.4, abs=0.03)
    rect = r.min_area_rect()[0]
    assert max(rect.size.w, rect.size.h) == pytest.approx(44, abs=2)
    assert rect.size.w != int(rect.size.w) or rect.size.h != int(rect.size.h)  # fractional sides kept
    assert values(r.rectangularity())[0] > 0.85


def test_features_of_several_regions():
    m = block(2, 2, 6, 6) | block(20, 5, 10, 3) | block(40, 30, 12, 12)
    m[34:38, 44:48] = 0
    r = region_of(m).connection()
    assert r.size() == 3
    assert values(r.region_features(z.Region_kArea)) == [36, 30, 128]
    assert values(r.region_features(z.Region_kHolesNum)) == [0, 0, 1]
    assert values(r.region_features(z.Region_kConnectNum)) == [1, 1, 1]
    assert values(r.region_features(z.Region_kLabel)) == [255, 255, 255]
    assert values(region_of(m).region_features(z.Region_kMaxArea)) == [128]
    with pytest.raises(ValueError):
        r.region_features(99)


def test_grey_statistics():
    img = (np.arange(SHAPE[0] * SHAPE[1]) % 251).astype(np.uint8).reshape(SHAPE)
    m = block(3, 4, 10, 5) | block(30, 30, 6, 6)
    r = region_of(m).connection()
    mat = over(img)
    lo, hi = _zntest.uchar_vector([]), _zntest.uchar_vector([])
    assert r.min_max_gray(mat, lo, hi)
    a, b = img[4:9, 3:13], img[30:36, 30:36]
    assert values(lo) == [a.min(), b.min()] and values(hi) == [a.max(), b.max()]
    mean, sd = r.area(), r.area()
    assert r.mean_std_dev_gray(mat, mean, sd)
    assert values(mean) == pytest.approx([a.mean(), b.mean()])
    assert values(sd) == pytest.approx([a.std(), b.std()])
    m2 = r.area()
    assert r.mean_gray(over(img.astype(np.float32)), m2)
    assert values(m2) == pytest.approx([a.mean(), b.mean()])
    # min_max_gray takes 8-bit images only; a region outside the image gives 0.
    assert not r.min_max_gray(over(img.astype(np.uint16)), lo, hi)
    assert not r.mean_gray(pyzenv.Mat(), m2)
    far = r.transform_translate(1000, 0)
    assert far.mean_gray(mat, m2) and values(m2) == [0, 0]


def test_select_shape():
    m = block(2, 2, 6, 6) | block(20, 5, 10, 3) | block(40, 30, 12, 12)
    r = region_of(m).connection()
    fv = pyzenv.ZnRegionSelectFeatureVec()
    fv.push_back(_zntest.select_feature(z.Region_kArea, 31, 1000))
    assert values(r.select_shape(fv).area()) == [36, 144]
    fv.push_back(_zntest.select_feature(z.Region_kWidth, 0, 8))
    assert values(r.select_shape(fv).area()) == [36]
    assert values(r.select_shape(fv, z.Region_kOr).area()) == [36, 144]
    assert r.select_shape(pyzenv.ZnRegionSelectFeatureVec()).size() == 3
    assert r.select_shape(pyzenv.ZnRegionSelectFeatureVec(), z.Region_kOr).size() == 0
    # Default records: feature kLabel over the whole double range.
    assert r.select_shape(pyzenv.ZnRegionSelectFeatureVec(2)).size() == 3
    with pytest.raises(ValueError):
        r.select_shape(fv, 5)


def test_sort_region():
    m = block(40, 2, 5, 5) | block(2, 3, 5, 5) | block(20, 20, 5, 5) | block(5, 21, 3, 3)
    r = region_of(m).connection()
    first = lambda reg: [(b.min_corner.x, b.min_corner.y) for b in reg.bounding_box()]
    assert first(r) == [(40, 2), (2, 3), (20, 20), (5, 21)]
    assert first(r.sort_region(z.Region_kUpperLeft, 1)) == [(2, 3), (5, 21), (20, 20), (40, 2)]
    assert first(r.sort_region(z.Region_kCharacter)) == [(2, 3), (40, 2), (5, 21), (20, 20)]
    assert first(r.sort_region(z.Region_kCharacter, 0, True)) == [(20, 20), (5, 21), (40, 2), (2, 3)]
    assert first(r.sort_region(z.Region_kLowerRight)) == [(40, 2), (2, 3), (5, 21), (20, 20)]
    with pytest.raises(ValueError):
        r.sort_region(9)


def test_contours_and_shape_transforms():
    m = block(10, 10, 20, 20)
    m[15:20, 15:20] = 0
    r = region_of(m)
    (polys,) = _zntest.shape_vector_values(r.find_contours())
    (outer, inners), = polys
    assert outer[0] == outer[-1] and len(inners) == 1
    (simple,) = _zntest.shape_vector_values(r.find_contours(False, True))
    (outer2, inners2), = simple
    assert inners2 == [] and sorted(set(outer2)) == [(10, 10), (10, 29), (29, 10), (29, 29)]
    assert np.array_equal(mask_of(r.shape_transform(z.Region_kBoundingBox), SHAPE), block(10, 10, 20, 20))
    assert np.array_equal(mask_of(r.shape_transform(z.Region_kConvex), SHAPE), block(10, 10, 20, 20))
    assert np.array_equal(mask_of(r.shape_transform(z.Region_kMinAreaRect), SHAPE), block(10, 10, 20, 20))
    inner = mask_of(r.shape_transform(z.Region_kInnerRectangle), SHAPE)
    assert inner.sum() // 255 == 20 * 10
    circle = mask_of(r.shape_transform(z.Region_kOuterCircle), SHAPE) != 0
    assert circle[m != 0].all()
    with pytest.raises(ValueError):
        r.shape_transform(7)
