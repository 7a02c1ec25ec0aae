"""The basic blob analysis: ExtractBlobs (settings, regions of interest,
mask and offset, morphology steps and their expansion), BlobHierarchies
(view, filters, sort, drawing, polygons, navigation) and Blob holders
(measures, None for no relative, lifetimes in a fresh interpreter),
ZnBlobVec elements, and the entries' texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests import helpers
from tests.core.expr_helpers import over, read
from tests.helpers import run_python
from tests.inspection.region_helpers import blob_scene, components, dilate, rect_offsets

P = pyzenv.Point2i
OVERLOADS = {
    "ExtractBlobs_segment_thresh": (["zenv::ExtractBlobs::segment_thresh(int,bool)",
                                     "zenv::ExtractBlobs::segment_thresh(int)"], 3),
    "ExtractBlobs_execute": (["zenv::ExtractBlobs::execute(zenv::Mat const &,lumenfold::geometry::Rect2i const &)",
                              "zenv::ExtractBlobs::execute(zenv::Mat const &,lumenfold::geometry::Circle2f const &)",
                              "zenv::ExtractBlobs::execute(zenv::Mat const &,lumenfold::geometry::Ring2i const &)"], 3),
    "BlobHierarchies_draw_blob": (["zenv::BlobHierarchies::draw_blob(zenv::Mat &,int) const",
                                   "zenv::BlobHierarchies::draw_blob(zenv::Mat &) const"], 3),
}


def text(name):
    return helpers.overload_text(name, OVERLOADS[name][0])


@pytest.fixture
def scene():
    return blob_scene()


def mat(a):
    return over(np.ascontiguousarray(a)).clone()


def whole(a):
    return pyzenv.Rect2i(P(0, 0), a.shape[1], a.shape[0])


def hierarchy(a, conn=None, **kw):
    e = pyzenv.ExtractBlobs()
    if conn is not None:
        e.connectivity_type(conn)
    assert e.execute(mat(a), kw.get("roi", whole(a)))
    return e.get_blob_hierarchies()


def box(r):
    return (r.min_corner.x, r.min_corner.y, r.size.w, r.size.h)


@pytest.mark.parametrize("name", sorted(OVERLOADS))
def test_overload_texts(name):
    helpers.check_overload_counts(getattr(z, name), name, OVERLOADS[name][0], OVERLOADS[name][1])


def test_constants_and_probes(scene):
    assert z.BlobHierarchies_KBBoxY == 7 and not hasattr(z, "BlobHierarchies_kBBoxY")
    assert (z.BlobHierarchies_kWholeImageBlob, z.BlobHierarchies_kGrayScale, z.BlobHierarchies_kPerimeter) == (0, 1, 11)
    assert (z.ExtractBlobs_kDilate3x1, z.ExtractBlobs_kClose3x3, z.ExtractBlobs_kClose) == (0, 11, 15)
    e = pyzenv.ExtractBlobs()
    img = mat(scene)
    for args in [(e, 128, 1), (e, 1.5), (e, 2 ** 31)]:
        with pytest.raises(TypeError) as ei:
            z.ExtractBlobs_segment_thresh(*args)
        assert str(ei.value) == text("ExtractBlobs_segment_thresh")
    for roi in (pyzenv.Rect2f(), pyzenv.Circle2i(), pyzenv.Polygon2i(), pyzenv.Ring2f(), pyzenv.RotateRect2i(), None):
        with pytest.raises(TypeError) as ei:
            z.ExtractBlobs_execute(e, img, roi)
        assert str(ei.value) == text("ExtractBlobs_execute")
    assert z.ExtractBlobs_execute(e, img, pyzenv.Circle2f(pyzenv.Point2f(6, 6), 5))
    assert z.ExtractBlobs_execute(e, img, pyzenv.Ring2i())  is False
    h = e.get_blob_hierarchies()
    assert h is None
    z.ExtractBlobs_execute(e, img, whole(scene))
    h = e.get_blob_hierarchies()
    fixed = [
        (lambda: z.ExtractBlobs_morph_ops(e, [0, 2]), TypeError,
         "in method 'ExtractBlobs_morph_ops', argument 2 of type 'std::vector< zenv::ExtractBlobs::MorphOpType,"
         "std::allocator< zenv::ExtractBlobs::MorphOpType > > const &'"),
        (lambda: z.ExtractBlobs_set_mask(e, None), ValueError,
         "invalid null reference in method 'ExtractBlobs_set_mask', argument 2 of type 'zenv::Mat const &'"),
        (lambda: z.ExtractBlobs_get_morph_ops_vec(None, 14, pyzenv.ZnSize(3, 3)), ValueError,
         "invalid null reference in method 'ExtractBlobs_get_morph_ops_vec', argument 1 of type 'std::vector< "
         "zenv::ExtractBlobs::MorphOpType,std::allocator< zenv::ExtractBlobs::MorphOpType > > &'"),
        (lambda: z.ExtractBlobs_set_minimum_area(e, 2 ** 31), OverflowError,
         "in method 'ExtractBlobs_set_minimum_area', argument 2 of type 'int'"),
        (lambda: z.BlobHierarchies_get_blob(h, "1"), TypeError,
         "in method 'BlobHierarchies_get_blob', argument 2 of type 'int'"),
        (lambda: z.BlobHierarchies_get_blob(h, 2 ** 40), OverflowError,
         "in method 'BlobHierarchies_get_blob', argument 2 of type 'int'"),
        (lambda: z.BlobHierarchies_sort(h, 1, 1), TypeError, "in method 'BlobHierarchies_sort', argument 3 of type 'bool'"),
        (lambda: z.BlobHierarchies_to_multipolygon(h, None), ValueError,
         "invalid null reference in method 'BlobHierarchies_to_multipolygon', argument 2 of type "
         "'lumenfold::geometry::MultiPolygon2i &'"),
        (lambda: z.BlobHierarchies_to_multipolygon(h, pyzenv.MultiPolygon2f()), TypeError,
         "in method 'BlobHierarchies_to_multipolygon', argument 2 of type 'lumenfold::geometry::MultiPolygon2i &'"),
        (lambda: z.Blob_area(h), TypeError, "in method 'Blob_area', argument 1 of type 'zenv::Blob const *'"),
        (lambda: z.Blob_filtered(h), TypeError, "in method 'Blob_filtered', argument 1 of type 'zenv::Blob *'"),
        (lambda: z.Blob_parent(e), TypeError, "in method 'Blob_parent', argument 1 of type 'zenv::Blob const *'"),
        (lambda: z.BlobHierarchies_blob_count(None), TypeError,
         "in method 'BlobHierarchies_blob_count', argument 1 of type 'zenv::BlobHierarchies const *'"),
    ]
    for call, exc, msg in fixed:
        with pytest.raises(exc) as ei:
            call()
        assert str(ei.value) == msg
    with pytest.raises(TypeError) as ei:
        z.BlobHierarchies_draw_blob(h, None)
    assert str(ei.value) == text("BlobHierarchies_draw_blob")
    z.BlobHierarchies_set_filter(h, z.BlobHierarchies_kArea, 10, 500.5)
    z.delete_ExtractBlobs(None)


def test_hierarchy_and_navigation(scene):
    h = hierarchy(scene)
    blobs = list(h.get_all_blobs())
    # The background outside the hole, the ring, its hole, the inner blob,
    # the L and the pixel.
    assert [(b.id(), b.label(), b.area()) for b in blobs] == [
        (0, 0, 24 * 26 - 82 - 24), (1, 255, 56), (2, 0, 24), (3, 255, 1), (4, 255, 24), (5, 255, 1)]
    assert h.connectivity_type() == z.BlobHierarchies_kWholeImageBlob and h.minimum_blob_area() == 0
    top = h.first_top()
    assert top.id() == 0 and h.last_top().id() == 0 and top.parent() is None and top.next_sibling() is None
    assert (top.child_count(), top.first_child().id(), top.last_child().id()) == (3, 1, 5)
    ring = top.first_child()
    assert ring.prev_sibling() is None and ring.next_sibling().id() == 4 and ring.next_sibling().next_sibling().id() == 5
    assert ring.first_child().first_child().id() == 3 and blobs[3].first_child() is None
    a, b = top.first_child(), top.first_child()
    assert a is not b and a.id() == b.id()
    del a
    assert b.area() == 56
    assert blobs[0].clipped() and not blobs[1].clipped()
    assert h.get_blob(6) is None and h.get_blob(-1) is None
    g = hierarchy(scene, z.BlobHierarchies_kGrayScale)
    assert [(b.label(), b.area()) for b in g.get_all_blobs()] == [(255, 56), (0, 24), (255, 1), (255, 24), (255, 1)]
    assert (g.first_top().id(), g.last_top().id(), g.first_top().next_sibling().id()) == (0, 4, 3)


def test_measures(scene):
    h = hierarchy(scene, z.BlobHierarchies_kGrayScale)
    labels, n = components(scene >= 128, 8)
    fg = [b for b in h.get_all_blobs() if b.label() == 255]
    assert len(fg) == n
    for k, b in enumerate(fg):
        mask = labels == k + 1
        ys, xs = np.nonzero(mask)
        assert b.area() == mask.sum() and isinstance(b.area(), float)
        assert box(b.get_bbox()) == (xs.min(), ys.min(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1)
        c = b.get_mass_center()
        assert (c.x, c.y) == pytest.approx((xs.mean(), ys.mean()), abs=1e-5)
        assert (b.get_x_moment(), b.get_y_moment()) == pytest.approx((xs.var(), ys.var()))
        assert b.get_avg_gray_val() == pytest.approx(scene[mask].mean())
        assert b.get_stddiv_gray_val() == pytest.approx(scene[mask].std())
        assert (b.get_min_gray_val(), b.get_max_gray_val()) == (scene[mask].min(), scene[mask].max())
        assert b.get_inner_points().size() == mask.sum()
        assert isinstance(b.get_angle(), pyzenv.Radian) and isinstance(b.get_boundary_length(), int)
        assert b.filtered() is False
    ring = fg[0]
    assert (ring.get_boundary_length(), ring.get_perimeter()) == (32, pytest.approx(32))
    assert ring.get_region().inners.size() == 1 and ring.get_min_area_bbox().area() == pytest.approx(81)
    c1, c2 = ring.get_contour(), ring.get_contour()
    assert c1 is not c2 and c1.size() == c2.size() == 33
    assert isinstance(ring.get_principal_bbox(), pyzenv.RotateRect2f)
    assert ring.get_circularity() > 0 and ring.get_roundness() > 0 and ring.get_compactness() > 1
    assert ring.get_elongation() == pytest.approx(1)


def test_view_filters_sort_drawing(scene):
    h = hierarchy(scene, z.BlobHierarchies_kGrayScale)
    other = h  # every holder sees the view
    h.set_filter(z.BlobHierarchies_kLabel, 255, 255)
    h.set_filter(z.BlobHierarchies_kArea, 100, 2)  # bounds in either order
    assert [b.area() for b in other.get_all_blobs()] == [56, 24]
    assert all(b.filtered() for b in h.get_all_blobs())
    h.sort(z.BlobHierarchies_kArea, False)
    assert [b.area() for b in h.get_all_blobs()] == [24, 56] and h.get_blob(0).area() == 24
    h.clear_filters()
    assert [b.area() for b in h.get_all_blobs()] == [1, 1, 24, 24, 56]  # stable
    h.sort(z.BlobHierarchies_KBBoxY, True)
    assert [b.get_bbox().min_corner.y for b in h.get_all_blobs()] == [22, 14, 6, 4, 2]
    h.clear_sort()
    h.set_filter(z.BlobHierarchies_kChildrenCount, 1, 5)
    assert [b.id() for b in h.get_all_blobs()] == [0, 1]
    h.clear_filters()
    for bad in (lambda: h.set_filter(12, 0, 1), lambda: h.sort(-1, False)):
        with pytest.raises(ValueError):
            bad()
    one = mat(np.zeros(scene.shape, np.uint8))
    assert h.draw_blob(one)
    assert np.array_equal(read(one, np.uint8) != 0, scene >= 128)
    first = mat(np.zeros(scene.shape, np.uint8))
    assert h.draw_blob(first, 1)
    assert (read(first, np.uint8) != 0).sum() == 56
    polys = pyzenv.MultiPolygon2i()
    assert h.to_multipolygon(polys) and polys.size() == 4
    assert h.get_contours().size() == 5 and h.get_contours() is not h.get_contours()
    h.set_filter(z.BlobHierarchies_kArea, 1000, 2000)
    assert not h.to_multipolygon(polys) and h.first_top() is None and h.blob_count() == 0
    v = h.get_all_blobs()
    v.push_back(None)
    assert h.blob_count() == 0 and v[0] is None


def test_extractor_settings(scene):
    e = pyzenv.ExtractBlobs()
    e.connectivity_type(z.BlobHierarchies_kGrayScale)
    e.segment_thresh(190)
    e.execute(mat(scene), whole(scene))
    assert [b.area() for b in e.get_blob_hierarchies().get_all_blobs()] == [56, 24, 1, 1]
    e.segment_thresh(190, True)
    e.execute(mat(scene), whole(scene))
    assert e.get_blob_hierarchies().get_blob(0).area() == 24 * 26 - 58 - 24  # the ring's inside apart
    e.segment_thresh(128)
    e.set_minimum_area(2)
    e.execute(mat(scene), whole(scene))
    h = e.get_blob_hierarchies()
    assert [b.area() for b in h.get_all_blobs()] == [56, 24, 24] and h.minimum_blob_area() == 2
    e.set_minimum_area(0)
    # A Rect2i is a pixel range; a circle covers by the shape rule.
    e.execute(mat(scene), pyzenv.Rect2i(P(0, 0), 10, 24))
    assert [b.area() for b in e.get_blob_hierarchies().get_all_blobs() if b.label()] == [47, 1, 24]
    # Mask at an offset: the mask's (0, 0) lands on image (-2, 0).
    mask = np.zeros((24, 14), np.uint8)
    mask[:, 2:12] = 1
    assert e.set_mask(mat(mask)) and not e.set_mask(mat(np.zeros((4, 4), np.float32)))
    e.set_mask_offset(P(-2, 0))
    e.execute(mat(scene), whole(scene))
    assert [b.area() for b in e.get_blob_hierarchies().get_all_blobs() if b.label()] == [47, 1, 24]
    e.clear_mask()
    e.execute(mat(scene), whole(scene))
    assert e.get_blob_hierarchies().blob_count() == 5
    # Morphology steps and their expansion into 3 x 1 and 1 x 3 steps.
    v = pyzenv.ZnBlobMorphOpTypeVec()
    assert z.ExtractBlobs_get_morph_ops_vec(v, z.ExtractBlobs_kOpen, pyzenv.ZnSize(5, 3))
    assert list(v) == [3, 3, 4, 0, 0, 1]
    for op, size in [(z.ExtractBlobs_kDilate, (4, 3)), (z.ExtractBlobs_kDilate3x1, (3, 3)), (z.ExtractBlobs_kErode, (0, 1))]:
        assert not z.ExtractBlobs_get_morph_ops_vec(v, op, pyzenv.ZnSize(*size))
    assert list(v) == [3, 3, 4, 0, 0, 1]
    assert z.ExtractBlobs_get_morph_ops_vec(v, z.ExtractBlobs_kDilate, pyzenv.ZnSize(3, 3))
    assert list(v) == [0, 1]
    e.morph_ops(v)
    e.connectivity_type(z.BlobHierarchies_kWholeImageBlob)
    e.execute(mat(scene), whole(scene))
    fg = np.zeros(scene.shape, np.uint8)
    e.get_blob_hierarchies().draw_blob(pyzenv.Mat())
    h = e.get_blob_hierarchies()
    h.set_filter(z.BlobHierarchies_kLabel, 255, 255)
    out = mat(fg)
    h.draw_blob(out)
    assert np.array_equal(read(out, np.uint8) != 0, dilate(scene >= 128, rect_offsets(3, 3)) & ~np.zeros_like(fg, bool))
    with pytest.raises(ValueError):
        e.connectivity_type(7)
    with pytest.raises(ValueError):
        e.morph_ops(pyzenv.ZnBlobMorphOpTypeVec([16]))


def test_blob_vectors_and_holders(scene):
    h = hierarchy(scene)
    v = h.get_all_blobs()
    x, y = v[1], v[1]
    assert x is not y and x.id() == y.id() == 1 and not hasattr(x, "__swig_container")
    assert [b.id() for b in v] == list(range(6))
    w = pyzenv.ZnBlobVec(2)
    assert w[0] is None and w.front() is None and w.pop() is None
    assert all(b is not None for b in w)  # iteration wraps empty elements as holders
    w.append(x)
    w.push_back(None)
    assert w[1].id() == 1 and w[2] is None
    d = pyzenv.Blob()
    assert d.empty() and d.id() == -1 and d.parent() is None and d.area() == 0
    del v, h
    assert x.area() == 56 and x.first_child().area() == 24


CASES = {
    "holders outlive hierarchy and extractor": """
h = e.get_blob_hierarchies()
b = h.first_top().first_child()
v = h.get_all_blobs()
del e, h
gc.collect()
print(b.area(), b.parent().area(), v[3].area(), b.first_child().first_child().get_mass_center().x)
""",
    "empty holders, None, deleted proxies, double deletes": """
h = e.get_blob_hierarchies()
b = h.first_top()
holder = list(pyzenv.ZnBlobVec(1))[0]
for call in (lambda: holder.area(), lambda: z.Blob_area(None), lambda: z.BlobHierarchies_blob_count(None)):
    try:
        call()
    except TypeError as ex:
        print(ex)
z.delete_Blob(b)
z.delete_Blob(b)
try:
    b.area()
except TypeError as ex:
    print(ex)
z.delete_BlobHierarchies(h)
z.delete_BlobHierarchies(h)
z.delete_ExtractBlobs(e)
z.delete_ExtractBlobs(e)
try:
    e.execute(img, pyzenv.Rect2i())
except TypeError as ex:
    print(str(ex).splitlines()[0])
print("quiet")
""",
    "a new result per execute": """
h1 = e.get_blob_hierarchies()
e.segment_thresh(250)
e.execute(img, pyzenv.Rect2i(pyzenv.Point2i(0, 0), 26, 24))
h2 = e.get_blob_hierarchies()
print(h1.blob_count(), h2.blob_count())
e.execute(pyzenv.Mat(), pyzenv.Rect2i())
print(e.get_blob_hierarchies(), h2.blob_count())
""",
}

EXPECT = {
    "holders outlive hierarchy and extractor": ["56.0 518.0 1.0 6.0"],
    "empty holders, None, deleted proxies, double deletes": [
        "in method 'Blob_area', argument 1 of type 'zenv::Blob const *'",
        "in method 'Blob_area', argument 1 of type 'zenv::Blob const *'",
        "in method 'BlobHierarchies_blob_count', argument 1 of type 'zenv::BlobHierarchies const *'",
        "in method 'Blob_area', argument 1 of type 'zenv::Blob const *'",
        "in method 'ExtractBlobs_execute', argument 1 of type 'zenv::ExtractBlobs *'", "quiet"],
    "a new result per execute": ["6 2", "None 2"],
}

PRELUDE = """
import gc
import numpy as np
import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over
from tests.inspection.region_helpers import blob_scene
a = blob_scene()
img = over(a).clone()
e = pyzenv.ExtractBlobs()
e.execute(img, pyzenv.Rect2i(pyzenv.Point2i(0, 0), 26, 24))
"""


@pytest.mark.parametrize("case", sorted(CASES))
def test_lifetimes(case):
    from tests.helpers import ROOT
    code, out, err = run_python(PRELUDE + CASES[case], extra_path=[ROOT])
    assert code == 0, err
    assert out.splitlines() == EXPECT[case], err
