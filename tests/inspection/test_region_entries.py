"""The region entries as Python sees them: prototype lists, count texts, the
dispatchers' order and defaults, argument probes, constants and the
mended faults (IndexError past size, ValueError for caps and unnamed
enumeration values)."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests import helpers
from tests.core.expr_helpers import over
from tests.inspection.region_helpers import mask_of, region_of

from tests.inspection.region_helpers import zntest as _zntest

SV = "std::vector< short,std::allocator< short > > const &"
REGION_PROTOS = [
    "zenv::Region::Region()",
    "zenv::Region::Region(zenv::Region const &)",
    "zenv::Region::Region(zenv::Region &&)",
    "zenv::Region::Region(zenv::Mat const &,int,int,bool,zenv::Mat const &)",
    "zenv::Region::Region(zenv::Mat const &,int,int,bool)",
    "zenv::Region::Region(zenv::Mat const &,int,int)",
    "zenv::Region::Region(zenv::Mat const &,int)",
    "zenv::Region::Region(zenv::Mat const &)",
    "zenv::Region::Region(zenv::Mat const &,int,int,bool,lumenfold::geometry::IGeometry const &)",
    "zenv::Region::Region(lumenfold::geometry::IGeometry const &)",
    f"zenv::Region::Region({SV},{SV},{SV})",
]
R = "zenv::Region::"
OVERLOADS = {
    "new_Region": (REGION_PROTOS, 5),
    "Region_to_mat": ([R + "to_mat(zenv::Size const &) const", R + "to_mat() const"], 2),
    "Region_morphology": ([R + "morphology(zenv::Region::RegionMorphType,zenv::Size const &,"
                               "zenv::Region::RegionMorphShape) const",
                           R + "morphology(zenv::Region::RegionMorphType,zenv::Size const &) const"], 4),
    "Region_complement": ([R + "complement(lumenfold::geometry::Rect2i const &) const", R + "complement() const"], 2),
    "Region_connection": ([R + "connection(zenv::Region::ConnectivityType,lumenfold::geometry::Rect2i const &) const",
                           R + "connection(zenv::Region::ConnectivityType) const", R + "connection() const"], 3),
    "Region_fill_up": ([R + "fill_up(double,double) const", R + "fill_up(double) const", R + "fill_up() const"], 3),
    "Region_select_shape": ([R + "select_shape(std::vector< zenv::Region::SelectFeature,std::allocator< "
                                 "zenv::Region::SelectFeature > > const &,zenv::Region::SelectLogic) const",
                             R + "select_shape(std::vector< zenv::Region::SelectFeature,std::allocator< "
                                 "zenv::Region::SelectFeature > > const &) const"], 3),
    "Region_sort_region": ([R + "sort_region(zenv::Region::SortMode,int,bool,double) const",
                            R + "sort_region(zenv::Region::SortMode,int,bool) const",
                            R + "sort_region(zenv::Region::SortMode,int) const",
                            R + "sort_region(zenv::Region::SortMode) const"], 5),
    "Region_find_contours": ([R + "find_contours(bool,bool) const", R + "find_contours(bool) const",
                              R + "find_contours() const"], 3),
    "connected_components": ([
        "zenv::connected_components(zenv::Mat const &,zenv::Mat &,int,int,zenv::ConnectedComponentsAlgorithmsTypes)",
        "zenv::connected_components(zenv::Mat const &,zenv::Mat &,int,int)",
        "zenv::connected_components(zenv::Mat const &,zenv::Mat &,int)",
        "zenv::connected_components(zenv::Mat const &,zenv::Mat &)"], 5),
    "connected_components_with_stats": ([
        "zenv::connected_components_with_stats(zenv::Mat const &,zenv::Mat &,zenv::OutputArray,zenv::OutputArray,int,"
        "int,zenv::ConnectedComponentsAlgorithmsTypes)",
        "zenv::connected_components_with_stats(zenv::Mat const &,zenv::Mat &,zenv::OutputArray,zenv::OutputArray,int,"
        "int)",
        "zenv::connected_components_with_stats(zenv::Mat const &,zenv::Mat &,zenv::OutputArray,zenv::OutputArray,int)",
        "zenv::connected_components_with_stats(zenv::Mat const &,zenv::Mat &,zenv::OutputArray,zenv::OutputArray)"], 7),
    "RegionLogicOperation_set_region1": ([
        "zenv::RegionLogicOperation::set_region1(lumenfold::geometry::MultiPolygon2i const &)",
        "zenv::RegionLogicOperation::set_region1(lumenfold::geometry::MultiPolygon2f const &)"], 2),
    "RegionLogicOperation_set_region2": ([
        "zenv::RegionLogicOperation::set_region2(lumenfold::geometry::MultiPolygon2i const &)",
        "zenv::RegionLogicOperation::set_region2(lumenfold::geometry::MultiPolygon2f const &)"], 2),
    "RegionLogicOperation_set_crop_image": ([
        "zenv::RegionLogicOperation::set_crop_image(bool)", "zenv::RegionLogicOperation::set_crop_image()"], 2),
    "RegionLogicOperation_set_keep_image_size": ([
        "zenv::RegionLogicOperation::set_keep_image_size(bool)",
        "zenv::RegionLogicOperation::set_keep_image_size()"], 2),
}


def overload_text(name):
    return helpers.overload_text(name, OVERLOADS[name][0])


@pytest.mark.parametrize("name", sorted(OVERLOADS))
def test_overload_and_count_texts(name):
    # new_Region takes no argument at all (the default constructor).
    helpers.check_overload_counts(getattr(z, name), name, OVERLOADS[name][0], OVERLOADS[name][1],
                                  fewest=1 if name == "new_Region" else 0)


@pytest.fixture
def img():
    a = np.zeros((12, 14), np.uint8)
    a[2:6, 3:9] = 200
    a[8:11, 1:4] = 100
    return over(a).clone()


def pixels(r):
    return mask_of(r, (12, 14)) != 0


def test_region_constructor_dispatch_and_defaults(img):
    base = pixels(pyzenv.Region(img, 128, 255, False))
    for args in [(img,), (img, 128), (img, 128, 255), (img, 128, 255, False), (img, 128, 255, False, pyzenv.Mat())]:
        np.testing.assert_array_equal(pixels(pyzenv.Region(*args)), base)
    np.testing.assert_array_equal(pixels(pyzenv.Region(img, 100)), pixels(pyzenv.Region(img, 100, 255, False)))
    assert pixels(pyzenv.Region(img, 100, 150)).sum() == 9
    assert pixels(pyzenv.Region(img, 100, 150, True)).sum() == 12 * 14 - 9
    # The fifth argument: a mask Mat, or a geometry shape.
    mask = np.zeros((12, 14), np.uint8)
    mask[:, :5] = 1
    np.testing.assert_array_equal(pixels(pyzenv.Region(img, 1, 255, False, over(mask).clone())),
                                  (np.asarray(pixels(pyzenv.Region(img, 1))) & (mask != 0)))
    rect = pyzenv.Rect2i(pyzenv.Point2i(0, 0), 4, 11)
    got = pixels(pyzenv.Region(img, 1, 255, False, rect))
    assert got.sum() == 8 + 9  # centres in columns 0 ... 4, rows 0 ... 11
    assert pixels(pyzenv.Region(pyzenv.Circle2f(pyzenv.Point2f(5, 5), 2))).sum() == 13
    assert pyzenv.Region(pyzenv.Line2f(1, 1, 0)).empty()
    # A copy is independent and the source stays usable.
    r = pyzenv.Region(img)
    c = pyzenv.Region(r)
    del r
    assert c.size() == 1
    for bad in [(img, 1, 2, 1), (img, 1.5), (None,), (img, None, 1), (5,), ("x",), ([1], [2], [3]),
                (img, 2 ** 31)]:
        with pytest.raises(TypeError) as e:
            pyzenv.Region(*bad)
        assert str(e.value) == overload_text("new_Region")


def test_method_defaults(img):
    r = pyzenv.Region(img, 1)
    assert r.to_mat().rows == 11
    assert r.to_mat(pyzenv.ZnSize(20, 30)).rows == 30
    a, b = r.morphology(z.Region_kRegionMorphOpen, pyzenv.ZnSize(3, 3)), r.opening_rectangle(pyzenv.ZnSize(3, 3))
    np.testing.assert_array_equal(pixels(a), pixels(b))
    assert r.connection().size() == r.connection(z.Region_kForegroundOnly, pyzenv.Rect2i()).size() == 2
    np.testing.assert_array_equal(pixels(r.fill_up()), pixels(r.fill_up(0, 1.7976931348623157e+308)))
    (c1,), (c2,) = (_zntest.shape_vector_values(r.find_contours()), _zntest.shape_vector_values(r.find_contours(True, False)))
    assert c1 == c2


def test_fixed_entry_texts(img):
    r = pyzenv.Region(img)
    cases = [
        (lambda: z.Region_get_region(r, -1), OverflowError, "in method 'Region_get_region', argument 2 of type 'size_t'"),
        (lambda: z.Region_get_region(r, 1.0), TypeError, "in method 'Region_get_region', argument 2 of type 'size_t'"),
        (lambda: z.Region_dilation_circle(r, -1), OverflowError,
         "in method 'Region_dilation_circle', argument 2 of type 'size_t'"),
        (lambda: z.Region_dilation_circle(r, 2.0), TypeError,
         "in method 'Region_dilation_circle', argument 2 of type 'size_t'"),
        (lambda: z.Region_concat(r, None), ValueError,
         "invalid null reference in method 'Region_concat', argument 2 of type 'zenv::Region const &'"),
        (lambda: z.Region_dilation_rectangle(r, None), ValueError,
         "invalid null reference in method 'Region_dilation_rectangle', argument 2 of type 'zenv::Size const &'"),
        (lambda: z.Region_get_region_runs(r, [], [], []), TypeError,
         "in method 'Region_get_region_runs', argument 2 of type 'std::vector< short,std::allocator< short > > &'"),
        (lambda: z.Region_cover_point(r, pyzenv.Point2f(1, 1)), TypeError,
         "in method 'Region_cover_point', argument 2 of type 'zenv::Point2f const &'"),
        (lambda: z.Region_transform_translate(r, 2 ** 31, 0), OverflowError,
         "in method 'Region_transform_translate', argument 2 of type 'int'"),
        (lambda: z.Region_region_features(r, 2 ** 40), OverflowError,
         "in method 'Region_region_features', argument 2 of type 'zenv::Region::FeatureType'"),
        (lambda: z.Region_mean_gray(r, img, [0.0]), TypeError,
         "in method 'Region_mean_gray', argument 3 of type 'std::vector< double,std::allocator< double > > &'"),
        (lambda: z.Region_mean_gray(r, None, r.area()), ValueError,
         "invalid null reference in method 'Region_mean_gray', argument 2 of type 'zenv::Mat const &'"),
        (lambda: z.Region_min_max_gray(r, img, r.area(), r.area()), TypeError,
         "in method 'Region_min_max_gray', argument 3 of type 'std::vector< uchar,std::allocator< uchar > > &'"),
        (lambda: z.Region_area(5), TypeError, "in method 'Region_area', argument 1 of type 'zenv::Region const *'"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as e:
            call()
        assert str(e.value) == text
    for name, count in [("Region_get_region", 2), ("Region_get_region_runs", 4), ("Region_transform_translate", 3),
                        ("Region_mean_std_dev_gray", 4)]:
        with pytest.raises(TypeError) as e:
            getattr(z, name)(*([r] * (count + 1)))
        assert str(e.value) == f"{name} expected {count} arguments, got {count + 1}"


def test_dispatcher_probes(img):
    r = pyzenv.Region(img)
    fv = pyzenv.ZnRegionSelectFeatureVec()
    probes = [
        ("Region_to_mat", (r, None)), ("Region_to_mat", (r, (3, 3))),
        ("Region_morphology", (r, 1.5, pyzenv.ZnSize(3, 3))), ("Region_morphology", (r, 2 ** 31, pyzenv.ZnSize(3, 3))),
        ("Region_morphology", (r, 0, None)),
        ("Region_complement", (r, None)), ("Region_connection", (r, 1.0)), ("Region_connection", (r, 0, None)),
        ("Region_fill_up", (r, "x")), ("Region_fill_up", (r, 10 ** 400)),
        ("Region_select_shape", (r, [])), ("Region_select_shape", (r, None)), ("Region_select_shape", (r,)),
        ("Region_sort_region", (r,)), ("Region_sort_region", (r, 0, 0, 1)), ("Region_sort_region", (r, 1.5)),
        ("Region_find_contours", (r, 1)),
        ("connected_components", (img, pyzenv.Mat(), 8.0)), ("connected_components", (img, pyzenv.Mat(), 2 ** 31)),
        ("connected_components_with_stats", (img, pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat())),
    ]
    for name, args in probes:
        with pytest.raises(TypeError) as e:
            getattr(z, name)(*args)
        assert str(e.value) == overload_text(name), (name, args)
    assert z.Region_sort_region(r, 0, 0, False, 1).size() == 1


def test_mended_faults(img):
    r = pyzenv.Region(img, 1).connection()
    with pytest.raises(IndexError):
        r.get_region(2)
    with pytest.raises(IndexError):
        r.get_region(2 ** 64 - 1)
    for call in [lambda: r.dilation_rectangle(pyzenv.ZnSize(10000, 10000)), lambda: r.dilation_rectangle(pyzenv.ZnSize(0, 3)),
                 lambda: r.dilation_circle(5000), lambda: r.to_mat(pyzenv.ZnSize(10000, 10000)),
                 lambda: r.to_mat(pyzenv.ZnSize(0, 5)), lambda: r.morphology(7, pyzenv.ZnSize(3, 3)),
                 lambda: r.morphology(0, pyzenv.ZnSize(3, 3), 1), lambda: r.connection(7),
                 lambda: r.complement(pyzenv.Rect2i(pyzenv.Point2i(0, 0), 10000, 10000)),
                 lambda: r.region_features(33)]:
        with pytest.raises(ValueError):
            call()
    assert not r.min_max_gray(over(np.zeros((3, 3), np.float32)).clone(), _zntest.uchar_vector([]),
                              _zntest.uchar_vector([]))


def test_constants():
    expect = {"Region_kRegionMorphErode": 0, "Region_kRegionMorphClose": 3, "Region_kMorphRect": 0,
              "Region_kMorphCircle": 2, "Region_kSingleWholeImageRegion": -1, "Region_kRegionAndHole": 2,
              "Region_kMaxArea": 0, "Region_kMomentY2nd": 32, "Region_kAnd": 0, "Region_kOr": 1,
              "Region_kConvex": 0, "Region_kInnerRectangle": 6, "Region_kFirstPoint": 0, "Region_kCharacter": 6,
              "RegionLogicOperation_kUnion": 0, "RegionLogicOperation_kSymmetricDifference": 3,
              "kCCLDefault": -1, "kCCLSpaghetti": 5, "kCCStatAera": 4}
    for k, v in expect.items():
        assert getattr(z, k) == v
    assert len([k for k in dir(z) if k.startswith("Region_k")]) == 59


def test_label_size_and_empty():
    r = pyzenv.Region()
    assert r.empty() and r.size() == 0 and r.label() == 0
    assert z.delete_Region(None) is None
