"""BlobExc and ExtractBlobsExc as Python sees them: prototype lists, count
texts, the dispatchers' order and defaults, argument probes, constants and
the fixed argument texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests import helpers
from tests.core.expr_helpers import over

B = "zenv::BlobExc::"
E = "zenv::ExtractBlobsExc::"
BV = "std::vector< zenv::BlobExc,std::allocator< zenv::BlobExc > >"
RNG = "zenv::Range const &"
OVERLOADS = {
    "new_BlobExc": ([B + "BlobExc()", B + "BlobExc(zenv::BlobExc const &)", B + "BlobExc(zenv::BlobExc &&)",
                     B + "BlobExc(zenv::Mat const &,int,int,bool,lumenfold::geometry::IGeometry const &)",
                     B + "BlobExc(zenv::Mat const &,int,int,bool)", B + "BlobExc(zenv::Mat const &,int,int)",
                     B + "BlobExc(zenv::Mat const &,int)", B + "BlobExc(zenv::Mat const &)",
                     B + "BlobExc(lumenfold::geometry::IGeometry const &)"], 5),
    "BlobExc_complement": ([B + f"complement({RNG},{RNG})", B + f"complement({RNG})", B + "complement()"], 3),
    "BlobExc_blob_complement": ([B + f"blob_complement(zenv::BlobExc const &,zenv::BlobExc &,{RNG},{RNG})",
                                 B + f"blob_complement(zenv::BlobExc const &,zenv::BlobExc &,{RNG})",
                                 B + "blob_complement(zenv::BlobExc const &,zenv::BlobExc &)"], 4),
    "BlobExc_fill_up": ([B + "fill_up(double,double)", B + "fill_up(double)", B + "fill_up()"], 3),
    "BlobExc_blob_fill_up": ([B + "blob_fill_up(zenv::BlobExc const &,zenv::BlobExc &,double,double)",
                              B + "blob_fill_up(zenv::BlobExc const &,zenv::BlobExc &,double)",
                              B + "blob_fill_up(zenv::BlobExc const &,zenv::BlobExc &)"], 4),
    "BlobExc_connection": ([B + f"connection({BV} &,zenv::BlobConnectivityType,{RNG},{RNG}) const",
                            B + f"connection({BV} &,zenv::BlobConnectivityType,{RNG}) const",
                            B + f"connection({BV} &,zenv::BlobConnectivityType) const",
                            B + f"connection({BV} &) const"], 5),
    "BlobExc_to_mat": ([B + "to_mat(zenv::Size const &) const", B + "to_mat() const"], 2),
    "ExtractBlobsExc_set_segment_thresh": ([E + "set_segment_thresh(int,bool)", E + "set_segment_thresh(int)"], 3),
    "ExtractBlobsExc_set_segment_thresh_range": ([E + "set_segment_thresh_range(int,int,bool)",
                                                  E + "set_segment_thresh_range(int,int)"], 4),
    "ExtractBlobsExc_set_segment_mean_std_dev": ([E + "set_segment_mean_std_dev(double,double,bool)",
                                                  E + "set_segment_mean_std_dev(double,double)"], 4),
    "ExtractBlobsExc_set_segment_adaptive": ([E + "set_segment_adaptive(int,double,bool)",
                                              E + "set_segment_adaptive(int,double)",
                                              E + "set_segment_adaptive(int)"], 4),
    "ExtractBlobsExc_add_filter": ([E + "add_filter(zenv::ExtractBlobsExc::FilterType,double,double,bool)",
                                    E + "add_filter(zenv::ExtractBlobsExc::FilterType,double,double)"], 5),
    "ExtractBlobsExc_set_sort": ([E + "set_sort(zenv::ExtractBlobsExc::FilterType,bool)",
                                  E + "set_sort(zenv::ExtractBlobsExc::FilterType)"], 3),
    "ExtractBlobsExc_set_fill_up": ([E + "set_fill_up(bool,double,double)", E + "set_fill_up(bool,double)",
                                     E + "set_fill_up(bool)", E + "set_fill_up()"], 4),
    "ExtractBlobsExc_set_cal_gray_val": ([E + "set_cal_gray_val(bool)", E + "set_cal_gray_val()"], 2),
    "ExtractBlobsExc_execute": ([E + "execute(zenv::Mat const &,lumenfold::geometry::IGeometry const &)",
                                 E + "execute(zenv::Mat const &)"], 3),
    "ExtractBlobsExc_draw_blob": ([E + "draw_blob(zenv::Mat &,int) const", E + "draw_blob(zenv::Mat &) const"], 3),
    "ExtractBlobsExc_to_multipolygon": ([E + "to_multipolygon(lumenfold::geometry::MultiPolygon2i &,bool) const",
                                         E + "to_multipolygon(lumenfold::geometry::MultiPolygon2i &) const"], 3),
}
for _g in ("min", "max", "mean", "std_dev"):
    OVERLOADS[f"BlobExc_get_{_g}_gray_val"] = ([B + f"get_{_g}_gray_val(zenv::Mat const &) const",
                                                B + f"get_{_g}_gray_val() const"], 2)


def overload_text(name):
    return helpers.overload_text(name, OVERLOADS[name][0])


@pytest.mark.parametrize("name", sorted(OVERLOADS))
def test_overload_and_count_texts(name):
    # new_BlobExc and the set_fill_up/set_cal_gray_val forms take no argument
    # after self at all, so the probe of too few starts one higher there.
    fewest = {"new_BlobExc": 1, "ExtractBlobsExc_set_fill_up": 2, "ExtractBlobsExc_set_cal_gray_val": 2}
    helpers.check_overload_counts(getattr(z, name), name, OVERLOADS[name][0], OVERLOADS[name][1],
                                  fewest=fewest.get(name, 0))


@pytest.fixture
def img():
    a = np.zeros((12, 14), np.uint8)
    a[2:6, 3:9] = 200
    a[8:11, 1:4] = 100
    return over(a).clone()


def test_constants():
    assert (z.kSingleWholeImageBlob, z.kForegroundOnly, z.kAllBlobs, z.kBlobAndHole) == (-1, 0, 1, 2)
    names = ["kLabel", "kArea", "kAngle", "kBBoxCenterX", "kBBoxCenterY", "kBBoxX", "kBBoxY", "kBBoxBottomRightX",
             "kBBoxBottomRightY", "kBBoxWidth", "kBBoxHeight", "kMassCenterX", "kMassCenterY", "kMinRectLongSide",
             "kMinRectShortSide", "kMinRectCenterX", "kMinRectCenterY", "kMinRectAngle", "kCircularity",
             "kRectangularity"]
    assert [getattr(z, "ExtractBlobsExc_" + n) for n in names] == list(range(20))
    assert (z.ExtractBlobsExc_kAnd, z.ExtractBlobsExc_kOr) == (0, 1)
    assert not hasattr(z, "BlobExtractMode")


def test_constructor_dispatch_and_defaults(img):
    area = lambda *a: pyzenv.BlobExc(*a).area()
    assert area(img) == area(img, 128) == area(img, 128, 255) == area(img, 128, 255, False) == 24
    assert area(img, 10) == area(img, 10, 255, False) == 33
    assert area(img, 10, 150) == 9 and area(img, 10, 150, True) == 12 * 14 - 9
    assert area(img, 1, 255, False, pyzenv.Rect2i(pyzenv.Point2i(0, 0), 4, 11)) == 8 + 9
    for shape in (pyzenv.Polygon2i(), pyzenv.Circle2f(pyzenv.Point2f(5, 5), 2), pyzenv.Rect2i(pyzenv.Point2i(1, 1), 3, 2),
                  pyzenv.Ring2i()):
        pyzenv.BlobExc(shape)
    assert area(pyzenv.Circle2f(pyzenv.Point2f(5, 5), 2)) == 13
    b = pyzenv.BlobExc(img)
    c = pyzenv.BlobExc(b)  # the copy form; b stays usable
    assert b.area() == c.area() == 24
    d = pyzenv.BlobExc()
    assert d.empty() and d.label() == 0 and d.id() == -1 and d.area() == 0
    for bad in [(None,), (img, 1.5), (img, 2 ** 31), (img, 1, 2, 1), (img, None, 1), (5,), ("x",),
                (pyzenv.Matrix3f(),)]:
        with pytest.raises(TypeError) as e:
            pyzenv.BlobExc(*bad)
        assert str(e.value) == overload_text("new_BlobExc"), bad


def test_member_defaults(img):
    b = pyzenv.BlobExc(img, 1)
    assert b.to_mat().rows == 11 and b.to_mat().cols == 9
    assert b.to_mat(pyzenv.ZnSize(20, 30)).rows == 30
    assert b.to_mat() is not b.to_mat()
    whole = pyzenv.BlobExc(b)
    whole.complement()
    parts = pyzenv.BlobExc(b)
    parts.complement(pyzenv.Range(0, 0), pyzenv.Range(0, 0))
    assert whole.area() == parts.area() == 9 * 8 - 33
    rows = pyzenv.BlobExc(b)
    rows.complement(pyzenv.Range(0, 4))
    assert rows.area() == 4 * 8 - 2 * 6
    v, w = pyzenv.ZnBlobExcVec(), pyzenv.ZnBlobExcVec()
    b.connection(v)
    b.connection(w, z.kForegroundOnly, pyzenv.Range(0, 0), pyzenv.Range(0, 0))
    assert v.size() == w.size() == 2
    b.connection(v, -1)
    assert v.size() == 1 and v[0].area() == 33
    out = pyzenv.BlobExc()
    pyzenv.BlobExc.blob_fill_up(b, out)
    assert out.area() == 33
    for g in ("min", "max", "mean", "std_dev"):
        one, two = getattr(b, f"get_{g}_gray_val"), getattr(b, f"get_{g}_gray_val")
        assert isinstance(one(), float) and one() == two(img)
    assert b.get_mean_gray_val(img) == pytest.approx((24 * 200 + 9 * 100) / 33)


def test_fixed_entry_texts(img):
    b = pyzenv.BlobExc(img)
    e = pyzenv.ExtractBlobsExc()
    v = pyzenv.ZnBlobExcVec()
    cases = [
        (lambda: z.BlobExc_union_with(b, None), ValueError,
         "invalid null reference in method 'BlobExc_union_with', argument 2 of type 'zenv::BlobExc const &'"),
        (lambda: z.BlobExc_union_with(b, img), TypeError,
         "in method 'BlobExc_union_with', argument 2 of type 'zenv::BlobExc const &'"),
        (lambda: z.BlobExc_union_with(img, b), TypeError,
         "in method 'BlobExc_union_with', argument 1 of type 'zenv::BlobExc *'"),
        (lambda: z.BlobExc_morphology(b, 1.5, 0, pyzenv.ZnSize(3, 3)), TypeError,
         "in method 'BlobExc_morphology', argument 2 of type 'zenv::MorphologyTypes'"),
        (lambda: z.BlobExc_morphology(b, 0, 2 ** 31, pyzenv.ZnSize(3, 3)), OverflowError,
         "in method 'BlobExc_morphology', argument 3 of type 'zenv::MorphShapes'"),
        (lambda: z.BlobExc_morphology(b, 0, 0, None), ValueError,
         "invalid null reference in method 'BlobExc_morphology', argument 4 of type 'zenv::Size const &'"),
        (lambda: z.BlobExc_cover_point(b, pyzenv.Point2f(1, 1)), TypeError,
         "in method 'BlobExc_cover_point', argument 2 of type 'zenv::Point2f const &'"),
        (lambda: z.BlobExc_blob_union([b, b], b), TypeError,
         f"in method 'BlobExc_blob_union', argument 1 of type '{BV} const &'"),
        (lambda: z.BlobExc_blob_union(v, None), ValueError,
         "invalid null reference in method 'BlobExc_blob_union', argument 2 of type 'zenv::BlobExc &'"),
        (lambda: z.BlobExc_blob_intersection(None, b), ValueError,
         f"invalid null reference in method 'BlobExc_blob_intersection', argument 1 of type '{BV} const &'"),
        (lambda: z.BlobExc_blob_difference(b, b, img), TypeError,
         "in method 'BlobExc_blob_difference', argument 3 of type 'zenv::BlobExc &'"),
        (lambda: z.BlobExc_blob_symm_difference(img, b, b), TypeError,
         "in method 'BlobExc_blob_symm_difference', argument 1 of type 'zenv::BlobExc const &'"),
        (lambda: z.BlobExc_parent(5), TypeError, "in method 'BlobExc_parent', argument 1 of type 'zenv::BlobExc const *'"),
        (lambda: z.ExtractBlobsExc_get_blob(e, 1.0), TypeError,
         "in method 'ExtractBlobsExc_get_blob', argument 2 of type 'int'"),
        (lambda: z.ExtractBlobsExc_add_morph_ops(e, 0, 0, None), ValueError,
         "invalid null reference in method 'ExtractBlobsExc_add_morph_ops', argument 4 of type 'zenv::Size const &'"),
        (lambda: z.ExtractBlobsExc_add_morph_ops(e, 0, 0, (3, 3)), TypeError,
         "in method 'ExtractBlobsExc_add_morph_ops', argument 4 of type 'zenv::Size const &'"),
        (lambda: z.ExtractBlobsExc_set_minimum_area(e, 2 ** 31), OverflowError,
         "in method 'ExtractBlobsExc_set_minimum_area', argument 2 of type 'int'"),
        (lambda: z.ExtractBlobsExc_set_connectivity_type(e, 1.0), TypeError,
         "in method 'ExtractBlobsExc_set_connectivity_type', argument 2 of type 'zenv::BlobConnectivityType'"),
        (lambda: z.ExtractBlobsExc_set_filter_logic(e, None), TypeError,
         "in method 'ExtractBlobsExc_set_filter_logic', argument 2 of type 'zenv::ExtractBlobsExc::FilterLogic'"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as ei:
            call()
        assert str(ei.value) == text
    for name, args in [("BlobExc_area", (b, b)), ("BlobExc_union_with", (b,)), ("BlobExc_morphology", (b, 0, 0)),
                       ("BlobExc_blob_difference", (b, b))]:
        with pytest.raises(TypeError) as ei:
            getattr(z, name)(*args)
        assert name in str(ei.value)


def test_dispatcher_probes(img):
    b = pyzenv.BlobExc(img)
    e = pyzenv.ExtractBlobsExc()
    probes = [
        ("BlobExc_fill_up", (b, "5")), ("BlobExc_fill_up", (b, 10 ** 400)),
        ("BlobExc_blob_fill_up", (b, None)), ("BlobExc_complement", (b, None)),
        ("BlobExc_connection", (b, [])), ("BlobExc_connection", (b, pyzenv.ZnBlobExcVec(), 2 ** 31)),
        ("BlobExc_connection", (b, pyzenv.ZnBlobExcVec(), 0, (0, 1))),
        ("BlobExc_to_mat", (b, None)), ("BlobExc_get_mean_gray_val", (b, None)),
        ("BlobExc_get_min_gray_val", (b, 1)),
        ("ExtractBlobsExc_set_segment_thresh", (e, 1.5)), ("ExtractBlobsExc_set_segment_thresh", (e, 2 ** 31)),
        ("ExtractBlobsExc_set_segment_thresh", (e, 1, 1)),
        ("ExtractBlobsExc_add_filter", (e, z.ExtractBlobsExc_kArea, 10.0, 500.0, 1)),
        ("ExtractBlobsExc_set_sort", (e, None)), ("ExtractBlobsExc_set_fill_up", (e, 1)),
        ("ExtractBlobsExc_execute", (e, img, pyzenv.Matrix3f())), ("ExtractBlobsExc_execute", (e, None)),
        ("ExtractBlobsExc_execute", (e, img, None)),
        ("ExtractBlobsExc_to_multipolygon", (e, pyzenv.Polygon2iVec())), ("ExtractBlobsExc_to_multipolygon", (e, [])),
        ("ExtractBlobsExc_draw_blob", (e, img, 1.5)),
    ]
    for name, args in probes:
        with pytest.raises(TypeError) as ei:
            getattr(z, name)(*args)
        assert str(ei.value) == overload_text(name), (name, args)
    # Ints stand for doubles; any shape but Matrix3f is a region of interest.
    e.add_filter(z.ExtractBlobsExc_kArea, 10, 500)
    for shape in (pyzenv.Point2i(3, 3), pyzenv.Segment2f(), pyzenv.MultiPolygon2i(), pyzenv.Rect2f(),
                  pyzenv.Circle2f(pyzenv.Point2f(5, 5), 4)):
        assert z.ExtractBlobsExc_execute(e, img, shape) in (True, False)


def test_extractor_defaults(img):
    e = pyzenv.ExtractBlobsExc()
    assert e.execute(img) and e.blob_count() == 1  # v >= 128 by default
    e.set_segment_thresh(100)
    assert e.execute(img) and e.blob_count() == 2
    e.set_segment_thresh(100, True)
    e.execute(img)
    assert e.blob_count() == 1 and e.get_blob(0).area() == 12 * 14 - 33
    e.set_segment_adaptive(15)
    e2 = pyzenv.ExtractBlobsExc()
    e2.set_segment_adaptive(15, 0.0, False)
    e.execute(img), e2.execute(img)
    assert [e.get_blob(i).area() for i in range(e.blob_count())] == \
        [e2.get_blob(i).area() for i in range(e2.blob_count())]
    # set_fill_up() and set_cal_gray_val() switch off.
    ring = np.zeros((9, 9), np.uint8)
    ring[1:8, 1:8] = 255
    ring[3:6, 3:6] = 0
    r = over(ring).clone()
    e = pyzenv.ExtractBlobsExc()
    e.set_fill_up(True, 0, 100)
    e.set_cal_gray_val(True)
    e.execute(r)
    assert e.get_blob(0).area() == 49 and e.get_blob(0).get_mean_gray_val() == pytest.approx(40 * 255 / 49)
    e.set_fill_up()
    e.set_cal_gray_val()
    e.execute(r)
    assert e.get_blob(0).area() == 40 and e.get_blob(0).get_mean_gray_val() == 0.0
    e.set_connectivity_type(7 - 7)
    c1, c2 = e.get_contours(), e.get_contours()
    assert c1 is not c2 and c1.size() == c2.size() == 1
    assert e.get_all_blobs().size() == 1
    for index in (1, -1, 2 ** 31 - 1):
        with pytest.raises(IndexError):
            e.get_blob(index)
