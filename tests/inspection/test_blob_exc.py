"""Known answers of the extended blob analysis: extraction (segmentation
modes, morphology, connectivity types, hierarchy, filters, sort, fill-up,
regions of interest), the measures against formulas and NumPy, drawing,
polygons and BlobExc's region logic, static forms aliased included."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.inspection.region_helpers import blob_scene, components, dilate, erode, holes, rect_offsets, zntest


def box(r):
    return (r.min_corner.x, r.min_corner.y, r.size.w, r.size.h)


def mat(a):
    return over(np.ascontiguousarray(a)).clone()


def blob_mask(b, shape):
    return read(b.to_mat(pyzenv.ZnSize(shape[1], shape[0])), np.uint8) != 0


def listed(e):
    return [e.get_blob(i) for i in range(e.blob_count())]


@pytest.fixture
def scene():
    return blob_scene()


def extractor(thresh=128, conn=None):
    e = pyzenv.ExtractBlobsExc()
    e.set_segment_thresh(thresh)
    if conn is not None:
        e.set_connectivity_type(conn)
    return e


def test_parts_and_measures_against_numpy(scene):
    e = extractor()
    assert e.execute(mat(scene))
    labels, n = components(scene >= 128, 8)
    got = listed(e)
    assert len(got) == n == 4
    for k, b in enumerate(got):
        mask = labels == k + 1
        ys, xs = np.nonzero(mask)
        assert b.id() == k and b.label() == 255 and not b.filtered()
        assert b.area() == mask.sum()
        assert box(b.get_bbox()) == (xs.min(), ys.min(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1)
        c = b.get_mass_center()
        assert (c.x, c.y) == pytest.approx((xs.mean(), ys.mean()), abs=1e-5)
        g = b.get_geom_center()
        assert (g.x, g.y) == pytest.approx(((xs.min() + xs.max()) / 2, (ys.min() + ys.max()) / 2))
        mu20, mu02 = ((xs - xs.mean()) ** 2).mean(), ((ys - ys.mean()) ** 2).mean()
        mu11 = ((xs - xs.mean()) * (ys - ys.mean())).mean()
        assert (b.get_x_moment(), b.get_y_moment()) == pytest.approx((mu20, mu02))
        lo, hi = np.linalg.eigvalsh([[mu20, mu11], [mu11, mu02]])
        assert (b.get_min_moment(), b.get_max_moment()) == pytest.approx((lo, hi), abs=1e-9)
        assert b.get_angle().radian == pytest.approx(0.5 * np.arctan2(2 * mu11, mu20 - mu02), abs=1e-6)
        assert np.array_equal(blob_mask(b, scene.shape), mask)
        assert b.get_inner_points().size() == mask.sum()
        assert b.cover_point(pyzenv.ZnPoint2f(float(xs[0]), float(ys[0])))
        assert not b.cover_point(pyzenv.ZnPoint2f(-5.0, 0.0))
    ring, _, l_shape, pixel = got
    assert (ring.holes_num(), ring.connect_num(), l_shape.holes_num()) == (1, 1, 0)
    # A 9 x 9 square ring: 32 outline points, closed length 32.
    assert (ring.get_boundary_length(), ring.get_perimeter()) == (32, pytest.approx(32))
    assert isinstance(ring.get_boundary_length(), int) and isinstance(ring.area(), float)
    assert ring.get_region().inners.size() == 1 and ring.get_all_regions().size() == 1
    assert (pixel.area(), pixel.get_perimeter(), pixel.get_max_inscribed_circle().radius) == (1, 0, 0)
    assert ring.get_min_area_rect().area() == pytest.approx(81)
    assert ring.get_rectangularity() == pytest.approx(56 / 81)
    assert ring.get_convexity() == pytest.approx(56 / 81)
    assert ring.get_elongation() == pytest.approx(1)
    assert l_shape.get_elongation() > 1
    circle = ring.get_min_enclosing_circle()
    assert circle.radius == pytest.approx(4 * np.sqrt(2), abs=1e-3)


@pytest.mark.parametrize("conn, expect", [
    # (label, area, parent) in list order
    (z.kForegroundOnly, [(255, 56, -1), (255, 1, 0), (255, 24, -1), (255, 1, -1)]),
    (z.kBlobAndHole, [(255, 56, -1), (0, 24, 0), (255, 1, 1), (255, 24, -1), (255, 1, -1)]),
    (z.kSingleWholeImageBlob, [(255, 82, -1)]),
])
def test_connectivity_types_and_hierarchy(scene, conn, expect):
    e = extractor(conn=conn)
    e.execute(mat(scene))
    assert all(b.parent() == -1 for b in listed(e))  # before cal_blob_hierarchies
    e.cal_blob_hierarchies()
    assert [(b.label(), b.area(), b.parent()) for b in listed(e)] == expect


def test_all_blobs_and_navigation(scene):
    e = extractor(conn=z.kAllBlobs)
    e.execute(mat(scene))
    e.cal_blob_hierarchies()
    got = listed(e)
    # The background outside the hole, the ring, its hole, the inner blob,
    # the L and the pixel (raster order of first pixels).
    assert [(b.label(), b.area()) for b in got] == [(0, 24 * 26 - 82 - 24), (255, 56), (0, 24), (255, 1), (255, 24),
                                                    (255, 1)]
    outside, ring, hole, inner = got[:4]
    assert [ring.parent(), hole.parent(), inner.parent(), got[4].parent(), got[5].parent()] == [0, 1, 2, 0, 0]
    assert (outside.first_child(), outside.last_child(), outside.children_count()) == (1, 5, 3)
    assert zntest.int_vector_values(outside.all_children()) == [1, 4, 5]
    assert (ring.prev_sibling(), ring.next_sibling(), got[4].prev_sibling(), got[5].next_sibling()) == (-1, 4, 1, -1)
    assert (inner.first_child(), inner.children_count(), zntest.int_vector_values(inner.all_children())) == (-1, 0, [])
    assert outside.all_children() is not outside.all_children()


def test_segmentation_modes():
    rng = np.random.default_rng(3)
    a = rng.integers(0, 256, (30, 40)).astype(np.uint8)
    m = mat(a)

    def fg(e):
        e.set_connectivity_type(z.kSingleWholeImageBlob)
        e.execute(m)
        return blob_mask(e.get_blob(0), a.shape) if e.blob_count() else np.zeros(a.shape, bool)

    e = pyzenv.ExtractBlobsExc()
    e.set_segment_thresh(100)
    assert np.array_equal(fg(e), a >= 100)
    e.set_segment_thresh(100, True)
    assert np.array_equal(fg(e), a < 100)
    e.set_segment_thresh_range(50, 90)
    assert np.array_equal(fg(e), (a >= 50) & (a <= 90))
    e.set_segment_thresh_range(50, 90, True)
    assert np.array_equal(fg(e), (a < 50) | (a > 90))
    e.set_segment_mean_std_dev(0.5, 1.0)
    mean, sd = a.mean(), a.std()
    assert np.array_equal(fg(e), (a >= mean - 0.5 * sd) & (a <= mean + sd))
    e.set_segment_mean_std_dev(0.5, 1.0, True)
    assert np.array_equal(fg(e), ~((a >= mean - 0.5 * sd) & (a <= mean + sd)))
    e.set_segment_adaptive(5, 3.0)
    want = pyzenv.Mat()
    z.adaptive_threshold(m, want, 255, z.kAdaptiveThresholdMeanC, z.kThresholdBinary, 5, 3.0)
    assert np.array_equal(fg(e), read(want, np.uint8) != 0)
    # Adaptive segmentation reads 8-bit images only.
    e.set_segment_adaptive(5)
    assert not e.execute(mat(a.astype(np.float32))) and e.blob_count() == 0
    for bad in (lambda: e.set_segment_adaptive(4), lambda: e.set_segment_adaptive(1),
                lambda: e.set_segment_mean_std_dev(float("nan"), 1)):
        with pytest.raises(ValueError):
            bad()


def test_regions_of_interest(scene):
    e = extractor()
    e.execute(mat(scene), pyzenv.Rect2i(pyzenv.Point2i(0, 0), 11, 11))
    assert [b.area() for b in listed(e)] == [56, 1]
    # A Rect2i is a pixel range: a width of 10 stops before column 10.
    e.execute(mat(scene), pyzenv.Rect2i(pyzenv.Point2i(0, 0), 10, 24))
    assert [b.area() for b in listed(e)] == [56 - 9, 1, 24]
    e.execute(mat(scene), pyzenv.Circle2f(pyzenv.Point2f(6, 6), 1.2))
    assert [b.area() for b in listed(e)] == [1]
    assert not e.execute(mat(scene), pyzenv.Rect2i(pyzenv.Point2i(100, 100), 5, 5)) and e.blob_count() == 0
    assert not e.execute(pyzenv.Mat()) and e.blob_count() == 0


def test_morphology_steps(scene):
    e = extractor()
    e.add_morph_ops(z.kMorphologyDilate, z.kMorphologyRect, pyzenv.ZnSize(3, 3))
    e.set_connectivity_type(z.kSingleWholeImageBlob)
    e.execute(mat(scene))
    want = dilate(scene >= 128, rect_offsets(3, 3))
    assert np.array_equal(blob_mask(e.get_blob(0), scene.shape), want)
    e.add_morph_ops(z.kMorphologyErode, z.kMorphologyRect, pyzenv.ZnSize(3, 3))
    e.execute(mat(scene))
    assert np.array_equal(blob_mask(e.get_blob(0), scene.shape), erode(want, rect_offsets(3, 3)))
    e.clear_morph_ops()
    e.execute(mat(scene))
    assert e.get_blob(0).area() == 82
    for bad in [(99, 0, pyzenv.ZnSize(3, 3)), (0, 9, pyzenv.ZnSize(3, 3)), (0, 0, pyzenv.ZnSize(0, 3)),
                (0, 0, pyzenv.ZnSize(1 << 14, 1 << 14))]:
        with pytest.raises(ValueError):
            e.add_morph_ops(*bad)


def test_filters_sort_minimum_area(scene):
    e = extractor()
    e.add_filter(z.ExtractBlobsExc_kArea, 2, 100)
    e.execute(mat(scene))
    assert [(b.area(), b.id(), b.filtered()) for b in listed(e)] == [(56, 0, True), (24, 1, True)]
    e.add_filter(z.ExtractBlobsExc_kBBoxHeight, 7, 7)
    e.execute(mat(scene))
    assert [b.area() for b in listed(e)] == [24]
    e.set_filter_logic(z.ExtractBlobsExc_kOr)
    e.execute(mat(scene))
    assert [b.area() for b in listed(e)] == [56, 24]
    e.clear_filters()
    e.add_filter(z.ExtractBlobsExc_kArea, 2, 100, True)
    e.execute(mat(scene))
    assert [b.area() for b in listed(e)] == [1, 1]
    e.clear_filters()
    e.set_sort(z.ExtractBlobsExc_kArea, True)
    e.execute(mat(scene))
    # Stable: the two single pixels keep their raster order (ids 1 and 3).
    assert [(b.area(), b.id()) for b in listed(e)] == [(56, 0), (24, 2), (1, 1), (1, 3)]
    e.set_sort(z.ExtractBlobsExc_kBBoxY)
    e.execute(mat(scene))
    assert [b.get_bbox().min_corner.y for b in listed(e)] == [2, 6, 14, 22]
    e.clear_sort()
    e.set_minimum_area(2)
    e.execute(mat(scene))
    assert [b.area() for b in listed(e)] == [56, 24]
    with pytest.raises(ValueError):
        e.add_filter(20, 0, 1)
    with pytest.raises(ValueError):
        e.set_sort(-1)
    with pytest.raises(ValueError):
        e.set_filter_logic(2)
    with pytest.raises(ValueError):
        e.set_connectivity_type(7)


def test_fill_up_bounds(scene):
    e = extractor(conn=z.kBlobAndHole)
    e.set_fill_up(True, 0, 24)
    e.execute(mat(scene))
    # The hole (24 pixels with the blob it holds: 25) stays above 24.
    assert [b.area() for b in listed(e)] == [56, 24, 1, 24, 1]
    e.set_fill_up(True, 25, 25)
    e.execute(mat(scene))
    assert [b.area() for b in listed(e)] == [81, 24, 1]
    e.set_fill_up(False, 25, 25)
    e.execute(mat(scene))
    assert e.blob_count() == 5


def test_drawing_and_polygons(scene):
    e = extractor(conn=z.kBlobAndHole)
    e.execute(mat(scene))
    one = mat(np.zeros(scene.shape, np.uint8))
    e.draw_blob(one)
    assert np.array_equal(read(one, np.uint8) != 0, (scene >= 128))
    only = mat(np.zeros(scene.shape, np.uint8))
    e.draw_blob(only, 3)
    assert np.array_equal(read(only, np.uint8) != 0, components(scene >= 128)[0] == 3)
    colour = pyzenv.Mat()
    e.draw_blob(colour)
    px = read(colour, np.uint8, 3)
    assert px.shape == (23, 23, 3) and px[2, 2].any() and not px[5, 5].any()
    e.draw_blob(one, 99)  # beyond the list: nothing drawn
    polys = pyzenv.MultiPolygon2i()
    assert e.to_multipolygon(polys) and polys.size() == 4
    assert e.to_multipolygon(polys, True) and polys.size() == 5
    contours = e.get_contours()
    assert contours.size() == 5
    empty = extractor(255)
    empty.execute(mat(np.zeros((4, 4), np.uint8)))
    assert not empty.to_multipolygon(polys) and polys.size() == 0


def test_gray_values(scene):
    e = extractor()
    e.set_cal_gray_val(True)
    e.execute(mat(scene))
    ring = e.get_blob(0)
    assert (ring.get_min_gray_val(), ring.get_max_gray_val(), ring.get_mean_gray_val(),
            ring.get_std_dev_gray_val()) == (200, 200, 200, 0)
    other = mat((scene.astype(np.float32) + np.arange(26, dtype=np.float32)))
    vals = (scene.astype(np.float32) + np.arange(26))[2:11, 2:11][scene[2:11, 2:11] == 200]
    assert ring.get_mean_gray_val(other) == pytest.approx(vals.mean())
    assert ring.get_std_dev_gray_val(other) == pytest.approx(vals.std())
    with pytest.raises(ValueError):
        ring.get_mean_gray_val(mat(np.zeros((4, 4, 3), np.uint8)))
    assert pyzenv.BlobExc(pyzenv.Circle2f(pyzenv.Point2f(3, 3), 2)).get_max_gray_val() == 0.0


def test_region_logic(scene):
    a = pyzenv.BlobExc(pyzenv.Rect2i(pyzenv.Point2i(0, 0), 6, 4))
    b = pyzenv.BlobExc(pyzenv.Rect2i(pyzenv.Point2i(3, 2), 6, 4))
    ma, mb = blob_mask(a, (10, 10)), blob_mask(b, (10, 10))
    v = pyzenv.ZnBlobExcVec()
    v.push_back(a)
    v.push_back(b)
    out = pyzenv.BlobExc()
    for fn, want in [(pyzenv.BlobExc.blob_union, ma | mb), (pyzenv.BlobExc.blob_intersection, ma & mb)]:
        fn(v, out)
        assert np.array_equal(blob_mask(out, (10, 10)), want)
    for fn, want in [(pyzenv.BlobExc.blob_difference, ma & ~mb), (pyzenv.BlobExc.blob_symm_difference, ma ^ mb)]:
        fn(a, b, out)
        assert np.array_equal(blob_mask(out, (10, 10)), want)
    c = pyzenv.BlobExc(a)
    c.union_with(b)
    assert np.array_equal(blob_mask(c, (10, 10)), ma | mb)
    assert np.array_equal(blob_mask(a, (10, 10)), ma)  # the copy it came from is unchanged
    c = a.clone()
    c.intersection_with(b)
    assert c.area() == (ma & mb).sum() == 12  # a Rect2i covers its closed box: 7 x 5 pixels
    out = pyzenv.BlobExc()
    pyzenv.BlobExc.blob_complement(a, out, pyzenv.Range(0, 6), pyzenv.Range(0, 8))
    assert out.area() == 6 * 8 - 35
    # Static forms whose output is an input: the input is read as it was.
    x = pyzenv.BlobExc(a)
    pyzenv.BlobExc.blob_difference(x, b, x)
    assert np.array_equal(blob_mask(x, (10, 10)), ma & ~mb)
    y = pyzenv.BlobExc(b)
    pyzenv.BlobExc.blob_symm_difference(a, y, y)
    assert np.array_equal(blob_mask(y, (10, 10)), ma ^ mb)
    pyzenv.BlobExc.blob_union(v, v[0])
    assert np.array_equal(blob_mask(v[0], (10, 10)), ma | mb)
    # Fill-up bounds, connection, morphology.
    ring = pyzenv.BlobExc(mat(scene), 128)
    filled = pyzenv.BlobExc()
    # A BlobExc's hole counts its own pixels (the blob inside it is the
    # BlobExc's too), as Region's fill_up does.
    pyzenv.BlobExc.blob_fill_up(ring, filled, 0, 23)
    assert filled.area() == ring.area() == 82
    pyzenv.BlobExc.blob_fill_up(ring, ring, 24, 24)
    assert ring.area() == 82 + 24 and ring.holes_num() == 0
    parts = pyzenv.ZnBlobExcVec()
    ring.connection(parts)
    assert [p.area() for p in parts] == [81, 24, 1] and [p.id() for p in parts] == [0, 1, 2]
    ring.connection(parts, z.kAllBlobs, pyzenv.Range(0, 12), pyzenv.Range(0, 12))
    assert sorted(p.area() for p in parts) == [144 - 81, 81]
    with pytest.raises(ValueError):
        ring.connection(parts, 5)
    with pytest.raises(ValueError):
        ring.complement(pyzenv.Range(3, 3))
    m = pyzenv.BlobExc(mat(scene), 128)
    m.morphology(z.kMorphologyDilate, z.kMorphologyRect, pyzenv.ZnSize(3, 3))
    assert np.array_equal(blob_mask(m, scene.shape), dilate(scene >= 128, rect_offsets(3, 3)))
    with pytest.raises(ValueError):
        m.morphology(42, 0, pyzenv.ZnSize(3, 3))
    with pytest.raises(ValueError):
        m.to_mat(pyzenv.ZnSize(1 << 14, 1 << 14))
    assert pyzenv.BlobExc().to_mat().empty()
