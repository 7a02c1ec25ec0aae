"""Range images and their measuring tools: the plane of a tilted range image
recovered by every sample type, volumes and counts of a box, height
statistics against NumPy, the range filter's fills and the height transform
on a tilted plane with a box (also in place), the entries' dispatch and
texts, and borrowed results after their owners."""
import math
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, overload_text, read
from tests.calib3d.test_shapes3d import P, V, xyz
from tests.core.expr_helpers import over
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import ROOT, TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

RES = (0.5, 0.25, 0.01)  # x, y, z resolution
OFF = (10.0, -4.0, 1.0)


def range_image(values, offset=OFF, resolution=RES):
    r = z.new_RangeImage()
    assert z.RangeImage_set_image_data(r, mat(values)) is True
    z.RangeImage_set_offset(r, *offset)
    z.RangeImage_set_resolution(r, *resolution)
    return r


def tilted(rows=40, cols=50, dtype=np.float64, a=0.1, b=0.2, c=3.0):
    """Values whose points lie on z = a x + b y + c."""
    yy, xx = np.mgrid[0:rows, 0:cols]
    x, y = OFF[0] + xx * RES[0], OFF[1] + yy * RES[1]
    return ((a * x + b * y + c - OFF[2]) / RES[2]).astype(dtype)


def plane_of(a, b, c):
    n = np.array([-a, -b, 1.0]) / math.sqrt(a * a + b * b + 1)
    return z.new_Plane3D(P(0.0, 0.0, c), V(*n))


def flat_plane(height=0.0):
    return z.new_Plane3D(P(0.0, 0.0, height), V(0.0, 0.0, 1.0))


def rect(x, y, w, h):
    return pyzenv.Rect2i(pyzenv.Point2i(x, y), w, h)


def dbl():
    cell = pyzenv.ZnMatx11d(0)
    return cell, cell.val


def points_of(values, offset=OFF, resolution=RES):
    yy, xx = np.mgrid[0:values.shape[0], 0:values.shape[1]]
    return (offset[0] + xx * resolution[0], offset[1] + yy * resolution[1], offset[2] + values * resolution[2])


# ---- range images ---------------------------------------------------------------

@pytest.mark.parametrize("values,ok", [
    (np.zeros((3, 4), np.float32), True), (np.zeros((3, 4)), True), (np.zeros((3, 4), np.uint16), True),
    (np.zeros((3, 4), np.uint8), False), (np.zeros((3, 4), np.int32), False)])
def test_image_types(values, ok):
    r = z.new_RangeImage()
    assert z.RangeImage_set_image_data(r, mat(values)) is ok
    assert z.RangeImage_empty(r) is (not ok)
    assert z.RangeImage_set_image_data(r, pyzenv.Mat()) is False
    assert z.RangeImage_set_image_data(r, pyzenv.Mat(3, 4, pyzenv.ZN_32FC2)) is False


def test_image_sharing_clone_and_numbers():
    a = np.arange(12, dtype=np.float32).reshape(3, 4)
    m = over(a)
    r = z.new_RangeImage()
    assert z.RangeImage_set_image_data(r, m) is True
    shared = z.RangeImage_get_image_data(r)
    a[0, 0] = 7
    assert read(shared, np.float32)[0, 0] == 7  # shares the caller's pixels
    assert z.RangeImage_set_image_data(r, m, True) is True
    a[0, 0] = 9
    assert read(z.RangeImage_get_image_data(r), np.float32)[0, 0] == 7  # a copy of its own
    z.RangeImage_set_offset(r, 1, 2, 3)
    z.RangeImage_set_resolution(r, 0.5, 0.25, 0.125)
    c = z.RangeImage_clone(r)
    z.RangeImage_set_offset(r, 0, 0, 0)
    cells = [dbl() for _ in range(6)]
    z.RangeImage_get_offset(c, *[v for _, v in cells[:3]])
    z.RangeImage_get_resolution(c, *[v for _, v in cells[3:]])
    assert [matx_values(cell)[0] for cell, _ in cells] == [1.0, 2.0, 3.0, 0.5, 0.25, 0.125]
    size = z.RangeImage_size(c)
    assert (size.width, size.height) == (4, 3)
    with pytest.raises(TypeError, match=r"argument 2 of type 'double &'"):
        z.RangeImage_get_offset(c, 0.0, 0.0, 0.0)


def test_image_dispatch_texts():
    r, m = z.new_RangeImage(), mat(np.zeros((2, 2)))
    set_forms = ("zenv::RangeImage::set_image_data(zenv::Mat const &,bool)",
                 "zenv::RangeImage::set_image_data(zenv::Mat const &)")
    for args in [(r, m, 1), (r, None), (r,)]:
        with pytest.raises(TypeError) as e:
            z.RangeImage_set_image_data(*args)
        assert str(e.value) == overload_text("RangeImage_set_image_data", *set_forms)
    get_forms = ("zenv::RangeImage::get_image_data() const", "zenv::RangeImage::get_image_data()")
    with pytest.raises(TypeError) as e:
        z.RangeImage_get_image_data()
    assert str(e.value) == overload_text("RangeImage_get_image_data", *get_forms)
    with pytest.raises(TypeError) as e:
        z.RangeImage_get_image_data(r, r)
    assert str(e.value).startswith("RangeImage_get_image_data expected at most 1 arguments, got 2\n"
                                   "Additional information:\n")


# ---- plane estimation -----------------------------------------------------------

@pytest.mark.parametrize("kind", [0, 1, 2])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_tilted_plane_recovered_by_every_sample_type(kind, dtype):
    values = tilted(dtype=dtype)
    r = range_image(values)
    e = z.new_Plane3DEstimator()
    z.Plane3DEstimator_set_points_sample_type(e, kind)
    z.Plane3DEstimator_set_keep_fit_points(e)
    plane = z.new_Plane3D()
    assert z.Plane3DEstimator_execute(e, r, rect(-5, -5, 100, 100), plane) is True
    n = xyz(z.Plane3D_norm(plane))
    tol = 1e-9 if dtype == np.float64 else 1e-5
    assert np.allclose(n, np.array([-0.1, -0.2, 1]) / math.sqrt(1.05), atol=tol)
    assert abs(z.Plane3D_distance(plane, P(0.0, 0.0, 3.0))) < tol * 10
    if dtype == np.float64:
        assert z.Plane3DEstimator_get_rms(e) < 1e-9
    pts = z.Plane3DEstimator_get_fitted_points(e)
    assert len(pts) == values.size
    # A list of pixels, as a container or a geometry built on one.
    listed = pyzenv.Point2iVec()
    for x, y in [(0, 0), (10, 3), (4, 30), (45, 39), (20, 20), (-3, 2)]:
        listed.append(pyzenv.Point2i(x, y))
    plane2 = z.new_Plane3D()
    assert z.Plane3DEstimator_execute(e, r, listed, plane2) is True
    assert np.allclose(xyz(z.Plane3D_norm(plane2)), n, atol=tol)
    assert len(pts) == 5  # the pixel outside the image is left out


def test_plane_estimation_mask_window_and_refusals():
    values = tilted()
    values[10:14, 10:14] += 500  # a bump the mask leaves out
    r = range_image(values)
    e = z.new_Plane3DEstimator()
    mask = np.full((40, 50), 255, np.uint8)
    mask[8:16, 8:16] = 0
    assert z.Plane3DEstimator_set_mask(e, mat(mask)) is True
    plane = z.new_Plane3D()
    assert z.Plane3DEstimator_execute(e, r, rect(0, 0, 50, 40), plane) is True
    assert z.Plane3DEstimator_get_rms(e) < 1e-9
    # The mask read at the pixel less the offset: moved, the bump comes back.
    z.Plane3DEstimator_set_mask_offset(e, pyzenv.Point2i(-20, -20))
    assert z.Plane3DEstimator_execute(e, r, rect(0, 0, 50, 40), plane) is True
    assert z.Plane3DEstimator_get_rms(e) > 0.1
    for w, h, ok in [(3, 5, True), (2, 3, False), (3, 0, False), (-1, 3, False)]:
        assert z.Plane3DEstimator_set_neighbor_window(e, pyzenv.ZnSize(w, h)) is ok
    win = z.Plane3DEstimator_get_neighbor_window(e)
    assert (win.width, win.height) == (3, 5)
    z.Plane3DEstimator_clear_mask(e)
    assert z.Plane3DEstimator_execute(e, r, rect(0, 0, 2, 1), plane) is False  # two points
    assert z.Plane3DEstimator_execute(e, r, rect(60, 0, 5, 5), plane) is False  # beside the image


def test_estimator_dispatch():
    e, r, plane = z.new_Plane3DEstimator(), range_image(tilted()), z.new_Plane3D()
    forms = ("zenv::Plane3DEstimator::execute(zenv::RangeImage const &,std::vector< lumenfold::geometry::Point2i,"
             "std::allocator< lumenfold::geometry::Point2i > > const &,zenv::Plane3D &)",
             "zenv::Plane3DEstimator::execute(zenv::RangeImage const &,lumenfold::geometry::Rect2i const &,"
             "zenv::Plane3D &)")
    for args in [(e, r, [pyzenv.Point2i(0, 0)] * 3, plane), (e, r, rect(0, 0, 5, 5), None)]:
        with pytest.raises(TypeError) as err:
            z.Plane3DEstimator_execute(*args)
        assert str(err.value) == overload_text("Plane3DEstimator_execute", *forms)
    ring = pyzenv.Ring2i()
    for x, y in [(0, 0), (9, 0), (9, 9), (0, 9)]:
        ring.append(pyzenv.Point2i(x, y))
    assert z.Plane3DEstimator_execute(e, r, ring, plane) is True
    with pytest.raises(TypeError) as err:
        z.Plane3DEstimator_set_keep_fit_points(e, 0)
    assert str(err.value) == overload_text("Plane3DEstimator_set_keep_fit_points",
                                           "zenv::Plane3DEstimator::set_keep_fit_points(bool)",
                                           "zenv::Plane3DEstimator::set_keep_fit_points()")
    z.Plane3DEstimator_set_points_sample_type(e, 7)
    assert z.Plane3DEstimator_get_points_sample_type(e) == 7
    with pytest.raises(OverflowError):
        z.Plane3DEstimator_set_points_sample_type(e, 2 ** 40)


# ---- volume ------------------------------------------------------------------------

def box_image(dtype=np.float64):
    values = np.zeros((20, 30), dtype)
    values[5:9, 10:14] = 2 / RES[2]  # a box 4 x 4 pixels high 2 on z = OFF z
    return values


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.uint16])
def test_volume_of_a_box(dtype):
    values = box_image(dtype)
    if dtype == np.uint16:
        values += 100  # 0 is no value in 16U: the floor lies at z 1 + 100 * 0.01
    r = range_image(values)
    floor = OFF[2] + (100 * RES[2] if dtype == np.uint16 else 0)
    c = z.new_VolumeCalculator()
    assert z.VolumeCalculator_set_minimum_height(c, 1) is True
    cell, v = dbl()
    count = pyzenv.ZnVec2i()
    assert z.VolumeCalculator_execute(c, r, rect(0, 0, 30, 20), flat_plane(floor), v, count(0)) is True
    assert matx_values(cell)[0] == pytest.approx(32 * RES[0] * RES[1], rel=1e-6)
    assert count[0] == 16
    # Below the minimum height nothing counts; None leaves the count alone.
    assert z.VolumeCalculator_set_minimum_height(c, 5.0) is True
    assert z.VolumeCalculator_execute(c, r, rect(0, 0, 30, 20), flat_plane(floor), v, None) is True
    assert matx_values(cell)[0] == 0
    assert z.VolumeCalculator_set_minimum_height(c, float("nan")) is False
    assert z.VolumeCalculator_get_minimum_height(c) == 5.0
    wall = z.new_Plane3D(P(0.0, 0.0, 0.0), V(1.0, 0.0, 0.0))
    assert z.VolumeCalculator_execute(c, r, rect(0, 0, 30, 20), wall, v) is False


def test_volume_dispatch():
    c, r, plane = z.new_VolumeCalculator(), range_image(box_image()), flat_plane()
    _, v = dbl()
    forms = ("zenv::VolumeCalculator::execute(zenv::RangeImage const &,lumenfold::geometry::Rect2i const &,"
             "zenv::Plane3D const &,double &,int *)",
             "zenv::VolumeCalculator::execute(zenv::RangeImage const &,lumenfold::geometry::Rect2i const &,"
             "zenv::Plane3D const &,double &)")
    for args in [(c, r, rect(0, 0, 3, 3), plane, 0.0), (c, r, rect(0, 0, 3, 3), plane, v, 0),
                 (c, r, rect(0, 0, 3, 3), None, v)]:
        with pytest.raises(TypeError) as err:
            z.VolumeCalculator_execute(*args)
        assert str(err.value) == overload_text("VolumeCalculator_execute", *forms)


# ---- height statistics ------------------------------------------------------------

def test_step_image_statistics_against_numpy():
    values = np.zeros((30, 40))
    values[:, 25:] = 3 / RES[2]
    values[2:5, 2:9] = np.nan  # no value
    values[20:, :6] = 1.5 / RES[2]
    r = range_image(values)
    mask = np.full((30, 40), 255, np.uint8)
    mask[:, 30:] = 0
    c = z.new_HeightCalculator()
    assert z.HeightCalculator_set_mask(c, mat(mask)) is True
    assert z.HeightCalculator_set_tail_frac(c, 0.1, 0.2) is True
    box = rect(1, 1, 36, 28)
    assert z.HeightCalculator_execute(c, r, box, flat_plane(OFF[2])) is True
    sel = values[1:29, 1:37] * RES[2]
    sel = sel[(mask[1:29, 1:37] > 0) & ~np.isnan(sel)]
    assert z.HeightCalculator_get_used_pixel_count(c) == sel.size
    assert z.HeightCalculator_get_mean(c) == pytest.approx(sel.mean(), abs=1e-12)
    assert z.HeightCalculator_get_median(c) == np.median(sel)
    assert z.HeightCalculator_get_minimum(c) == sel.min()
    assert z.HeightCalculator_get_maximum(c) == sel.max()
    assert z.HeightCalculator_get_sigma(c) == pytest.approx(sel.std(), abs=1e-12)
    assert z.HeightCalculator_get_low_tail(c) == pytest.approx(np.quantile(sel, 0.1), abs=1e-12)
    assert z.HeightCalculator_get_high_tail(c) == pytest.approx(np.quantile(sel, 0.8), abs=1e-12)
    # The height filter: only the values in [1, 2].
    assert z.HeightCalculator_set_height_range(c, 1, 2) is True
    z.HeightCalculator_set_height_filter_type(c, z.HeightCalculator_kIncludeValuesInRange)
    assert z.HeightCalculator_execute(c, r, box, flat_plane(OFF[2])) is True
    assert z.HeightCalculator_get_used_pixel_count(c) == np.count_nonzero((sel >= 1) & (sel <= 2))
    z.HeightCalculator_set_height_filter_type(c, z.HeightCalculator_kExcludeValuesInRange)
    assert z.HeightCalculator_execute(c, r, box, flat_plane(OFF[2])) is True
    assert z.HeightCalculator_get_used_pixel_count(c) == np.count_nonzero((sel < 1) | (sel > 2))


def _many_heights(kind):
    """Images of more than 2^16 used pixels: noise over boxes, heavy ties, a
    few heights far out (most bins empty), in 32F, 64F and 16U."""
    rng = np.random.default_rng(5)
    shape = (310, 290)
    if kind == "boxes":
        values = tilted(*shape, dtype=np.float32) + rng.normal(0, 0.3, shape).astype(np.float32)
        values[100:200, 50:120] += 40
        values[rng.random(shape) < 0.02] = np.nan
        return values, plane_of(0.1, 0.2, 3.0)
    if kind == "ties":
        values = np.full(shape, 300, np.uint16)
        values[:, 150:] = 500
        values[::7, ::3] = 0  # no value
        return values, flat_plane(OFF[2])
    values = rng.normal(0, 1e-3, shape)
    values[5, 5:9] = 1e9
    values[7, 3] = -1e8
    return values, flat_plane(OFF[2])


@pytest.mark.parametrize("kind", ["boxes", "ties", "outliers"])
def test_statistics_of_many_heights_against_numpy(kind):
    values, plane = _many_heights(kind)
    r = range_image(values)
    rows, cols = values.shape
    mask = np.full((rows, cols), 255, np.uint8)
    mask[40:90, 30:70] = 0
    c = z.new_HeightCalculator()
    assert z.HeightCalculator_set_mask(c, mat(mask)) is True
    z.HeightCalculator_set_mask_offset(c, pyzenv.Point2i(3, -2))  # mask pixel (x, y) covers image (x + 3, y - 2)
    assert z.HeightCalculator_set_tail_frac(c, 0.05, 0.1) is True
    assert z.HeightCalculator_execute(c, r, rect(-4, 1, cols + 10, rows), plane) is True
    used = np.zeros((rows, cols), bool)
    used[:rows - 2, 3:] = mask[2:, :cols - 3] > 0
    used[:1] = False  # above the rectangle
    x, y, zz = points_of(values.astype(np.float64))
    nv = np.array(xyz(z.Plane3D_norm(plane)))
    p0 = np.array(xyz(z.Plane3D_plane_point(plane)))
    h = (x - p0[0]) * nv[0] + (y - p0[1]) * nv[1] + (zz - p0[2]) * nv[2]
    held = ~np.isnan(values.astype(np.float64)) & (values != 0 if values.dtype == np.uint16 else True)
    sel = h[used & held]
    assert sel.size > 2 ** 16
    assert z.HeightCalculator_get_used_pixel_count(c) == sel.size
    assert z.HeightCalculator_get_median(c) == np.median(sel)
    assert z.HeightCalculator_get_minimum(c) == sel.min()
    assert z.HeightCalculator_get_maximum(c) == sel.max()
    scale = max(1.0, np.abs(sel).max())
    assert z.HeightCalculator_get_low_tail(c) == pytest.approx(np.quantile(sel, 0.05), abs=1e-12 * scale)
    assert z.HeightCalculator_get_high_tail(c) == pytest.approx(np.quantile(sel, 0.9), abs=1e-12 * scale)
    assert z.HeightCalculator_get_mean(c) == pytest.approx(sel.mean(), rel=1e-12, abs=1e-12)
    assert z.HeightCalculator_get_sigma(c) == pytest.approx(sel.std(), rel=1e-12, abs=1e-12)


def test_height_settings_and_histogram():
    c = z.new_HeightCalculator()
    for low, high, ok in [(0, 0.49, True), (0.5, 0.1, False), (-0.1, 0.1, False), (float("nan"), 0, False)]:
        assert z.HeightCalculator_set_tail_frac(c, low, high) is ok
    for lo, hi, ok in [(1, 2, True), (2, 1, False), (0, float("inf"), False)]:
        assert z.HeightCalculator_set_height_range(c, lo, hi) is ok
    hist = _zntest.ulonglong_vector([])
    assert z.HeightCalculator_compute_histogram(c, 4, 0.0, 4.0, hist) is False  # nothing kept
    z.HeightCalculator_need_histogram(c)
    assert z.HeightCalculator_get_need_histogram(c) is True
    values = np.zeros((4, 4))
    values[:, 2:] = 2.5 / RES[2]
    assert z.HeightCalculator_execute(c, range_image(values), rect(0, 0, 4, 4), flat_plane(OFF[2])) is True
    assert z.HeightCalculator_compute_histogram(c, 4, 0.0, 4.0, hist) is True
    assert _zntest.ulonglong_vector_values(hist) == [8, 0, 8, 0]
    with pytest.raises(ValueError, match="bin_num"):
        z.HeightCalculator_compute_histogram(c, 2 ** 27, 0.0, 1.0, hist)
    with pytest.raises(OverflowError):
        z.HeightCalculator_compute_histogram(c, 2 ** 31, 0.0, 1.0, hist)
    with pytest.raises(TypeError):
        z.HeightCalculator_need_histogram(c, 1)
    z.HeightCalculator_need_histogram(c, False)
    assert z.HeightCalculator_get_need_histogram(c) is False


@pytest.mark.parametrize("setter,args,text", [
    ("set_offset", (float("nan"), 0, 0), "the offset must be finite"),
    ("set_offset", (0, float("inf"), 0), "the offset must be finite"),
    ("set_offset", (0, 0, -float("inf")), "the offset must be finite"),
    ("set_resolution", (0, 0, 0), "the resolution must be positive and finite"),
    ("set_resolution", (0.5, -0.25, 0.01), "the resolution must be positive and finite"),
    ("set_resolution", (0.5, 0.25, float("nan")), "the resolution must be positive and finite"),
    ("set_resolution", (float("inf"), 0.25, 0.01), "the resolution must be positive and finite"),
])
def test_offsets_and_resolutions_that_make_no_points_are_refused(setter, args, text):
    r = range_image(np.ones((3, 4)))
    with pytest.raises(ValueError, match=text):
        getattr(z, "RangeImage_" + setter)(r, *args)
    cells = [dbl() for _ in range(6)]
    z.RangeImage_get_offset(r, *[v for _, v in cells[:3]])
    z.RangeImage_get_resolution(r, *[v for _, v in cells[3:]])
    assert tuple(matx_values(cell)[0] for cell, _ in cells) == OFF + RES


@pytest.mark.parametrize("bad", [float("inf"), -float("inf")])
def test_statistics_that_are_not_numbers_make_a_false_run(bad):
    c = z.new_HeightCalculator()
    z.HeightCalculator_need_histogram(c)
    values = np.arange(12.0).reshape(3, 4)
    assert z.HeightCalculator_execute(c, range_image(values), rect(0, 0, 4, 3), flat_plane(OFF[2])) is True
    before = [getattr(z, "HeightCalculator_get_" + g)(c) for g in ("mean", "median", "sigma", "used_pixel_count")]
    values[1, 1] = bad
    assert z.HeightCalculator_execute(c, range_image(values), rect(0, 0, 4, 3), flat_plane(OFF[2])) is False
    assert [getattr(z, "HeightCalculator_get_" + g)(c) for g in ("mean", "median", "sigma", "used_pixel_count")] == \
        before
    hist = _zntest.ulonglong_vector([])
    assert z.HeightCalculator_compute_histogram(c, 12, 0.0, 0.12, hist) is True
    assert sum(_zntest.ulonglong_vector_values(hist)) == 12  # the heights of the last run


# ---- processing -------------------------------------------------------------------

def box_on_tilt():
    values = tilted(30, 40)
    values[10:16, 12:20] += 2 / RES[2]
    values[0, 0] = np.nan
    return values


def heights(values, a=0.1, b=0.2, c=3.0):
    x, y, zz = points_of(values)
    return (zz - (a * x + b * y + c)) / math.sqrt(a * a + b * b + 1)


@pytest.mark.parametrize("inplace", [False, True])
@pytest.mark.parametrize("keep,fill_invalid,fill", [(True, False, 0), (True, True, 1), (False, False, 2),
                                                    (True, False, 2)])
def test_range_filter(inplace, keep, fill_invalid, fill):
    values = box_on_tilt()
    src = range_image(values)
    dst = src if inplace else z.new_RangeImage()
    plane = plane_of(0.1, 0.2, 3.0)
    assert z.RangeImageProcessor_range_filter(src, dst, plane, -0.5, 1.0, keep, fill_invalid, fill) is True
    out = read(z.RangeImage_get_image_data(dst), np.float64)
    h = heights(values)
    inside = (h >= -0.5) & (h <= 1.0)
    kept = inside if keep else ~inside & ~np.isnan(h)
    assert np.array_equal(out[kept], values[kept])
    if not fill_invalid:
        assert np.isnan(out[0, 0])
    outer = ~kept & ~np.isnan(h)
    got_h = heights(out)
    if fill == 0:
        assert np.all(out[outer] == 0)
    elif fill == 1:
        near = np.where(np.abs(h - (-0.5)) <= np.abs(h - 1.0), -0.5, 1.0)
        assert np.allclose(got_h[outer], near[outer], atol=1e-9)
        assert abs(got_h[0, 0]) < 1e-9  # no value: the plane, within the range
    else:
        assert np.allclose(got_h[outer], 0, atol=1e-9)
    cells = [dbl() for _ in range(3)]
    z.RangeImage_get_resolution(dst, *[v for _, v in cells])
    assert [matx_values(cell)[0] for cell, _ in cells] == list(RES)


@pytest.mark.parametrize("inplace", [False, True])
def test_transform_height(inplace):
    values = box_on_tilt()
    src = range_image(values)
    dst = src if inplace else z.new_RangeImage()
    plane = plane_of(0.1, 0.2, 3.0)
    assert z.RangeImageProcessor_transform_height(src, dst, plane, True, 5) is True
    out = read(z.RangeImage_get_image_data(dst), np.float64)
    h = heights(values)
    assert np.allclose(out[~np.isnan(h)], np.abs(h[~np.isnan(h)]) + 5, atol=1e-9)
    assert np.isnan(out[0, 0])
    cells = [dbl() for _ in range(6)]
    z.RangeImage_get_offset(dst, *[v for _, v in cells[:3]])
    z.RangeImage_get_resolution(dst, *[v for _, v in cells[3:]])
    assert [matx_values(cell)[0] for cell, _ in cells] == [OFF[0], OFF[1], 0.0, RES[0], RES[1], 1.0]


def test_processing_dispatch_and_refusals():
    src, dst, plane = range_image(box_on_tilt()), z.new_RangeImage(), plane_of(0.1, 0.2, 3.0)
    forms = ["zenv::RangeImageProcessor::range_filter(zenv::RangeImage const &,zenv::RangeImage &,"
             "zenv::Plane3D const &,double,double" + tail + ")"
             for tail in (",bool,bool,zenv::RangeImageProcessor::OuterFillType", ",bool,bool", ",bool", "")]
    for args in [(src, dst, plane, 1.0, 2.0, 1), (src, dst, None, 1.0, 2.0), (src, dst)]:
        with pytest.raises(TypeError) as e:
            z.RangeImageProcessor_range_filter(*args)
        assert str(e.value) == overload_text("RangeImageProcessor_range_filter", *forms)
    with pytest.raises(TypeError) as e:
        z.RangeImageProcessor_range_filter(src, dst, plane, 1.0, 2.0, True, True, 2 ** 31)
    assert str(e.value) == overload_text("RangeImageProcessor_range_filter", *forms)
    # Fill 7 reaches the library, which refuses it; so are inverted bounds.
    assert z.RangeImageProcessor_range_filter(src, dst, plane, 1.0, 2.0, True, True, 7) is False
    assert z.RangeImageProcessor_range_filter(src, dst, plane, 2.0, 1.0) is False
    wall = z.new_Plane3D(P(0.0, 0.0, 0.0), V(1.0, 0.0, 0.0))
    assert z.RangeImageProcessor_range_filter(src, dst, wall, -1.0, 1.0, True, False, 2) is False
    assert z.RangeImageProcessor_transform_height(z.new_RangeImage(), dst, plane) is False
    # The class carries nothing: its objects come and go, None deletes nothing.
    assert z.delete_RangeImageProcessor(z.new_RangeImageProcessor()) is None
    assert z.delete_RangeImageProcessor(None) is None
    assert (z.RangeImageProcessor_kFillZero, z.RangeImageProcessor_kFillStaturatedTrunc,
            z.RangeImageProcessor_kFillPlaneValues) == (0, 1, 2)


# ---- borrowed results ----------------------------------------------------------------

def test_views_after_their_owners():
    code = """
import gc, sys
sys.path.insert(0, %r)
import numpy as np, _pyzenv as z, pyzenv
from tests.calib3d.test_range_images import range_image, tilted, rect
r = range_image(tilted())
view = z.RangeImage_get_image_data(r)
del r; gc.collect()
assert (view.rows, view.cols) == (40, 50)
e = z.new_Plane3DEstimator()
z.Plane3DEstimator_set_keep_fit_points(e)
img = range_image(tilted())
plane = z.new_Plane3D()
assert z.Plane3DEstimator_execute(e, img, rect(0, 0, 5, 5), plane)
pts = z.Plane3DEstimator_get_fitted_points(e)
first = pts[0]
x0 = first.x
assert z.Plane3DEstimator_execute(e, img, rect(10, 10, 5, 5), plane)
assert first.x == x0  # a copy of the element it showed
assert pts[0].x != x0
del e; gc.collect()
assert len(pts) == 25
# None as the object is refused, in plain entries and dispatchers alike.
for f, args in [(z.RangeImage_empty, ()), (z.HeightCalculator_get_mean, ()),
                (z.Plane3DEstimator_execute, (img, rect(0, 0, 5, 5), plane)),
                (z.VolumeCalculator_set_minimum_height, (1.0,))]:
    try:
        f(None, *args)
    except TypeError:
        pass
    else:
        raise AssertionError(f.__name__)
print("ok")
""" % ROOT
    rc, out, err = run_python(code, extra_path=[TEST_EXT])
    assert rc == 0 and out.strip() == "ok", err
