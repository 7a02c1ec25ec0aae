"""Photometric stereo: a Lambertian spherical cap under 4 and 8 lights
(normals, albedo, gradients, height and curvatures against the surface it
was rendered from), the refusals of a run, the getters' forms and views, the
calibration on a rendered specular sphere, the entries' dispatch and texts,
copies, and results after their owners."""
import ctypes
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, read
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import ROOT, exported_copy_members, overload_text, run_python

S = "zenv::PhotometricStero::"
MATS = "std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &"
TYPES = ("std::vector< zenv::PhotometricStero::ResultType,std::allocator< zenv::PhotometricStero::ResultType > >"
         " const &")
ANGLES = "std::vector< lumenfold::geometry::Radian,std::allocator< lumenfold::geometry::Radian > > const &"
CALIB_ANGLES = "std::vector< lumenfold::geometry::Radian,std::allocator< lumenfold::geometry::Radian > > &"


# ---- scenes -------------------------------------------------------------------

def series(images):
    v = pyzenv.ZnMatVec()
    for a in images:
        v.append(mat(a))
    return v


def radians(values):
    v = pyzenv.RadianVec()
    for a in values:
        v.append(pyzenv.Radian(float(a)))
    return v


def kinds(*values):
    v = pyzenv.ZnPhotometricResultTypeVec()
    for k in values:
        v.append(k)
    return v


def light(slant, tilt):
    return np.array([math.sin(slant) * math.cos(tilt), math.sin(slant) * math.sin(tilt), math.cos(slant)])


def default_lights(n):
    return [light(math.pi / 4, 2 * math.pi * i / n) for i in range(n)]


class Cap:
    """A spherical cap of radius R rising toward the camera, its rim where the
    normal leans 40° from +z, on a flat background: heights, unit normals and
    albedo per pixel."""

    def __init__(self, side=128, R=60.0, rim=math.radians(40), centre=(63.3, 64.6), albedo=(0.8, 0.5)):
        yy, xx = np.mgrid[0:side, 0:side].astype(np.float64)
        dx, dy = xx - centre[0], yy - centre[1]
        d2 = dx * dx + dy * dy
        self.inside = d2 <= (R * math.sin(rim)) ** 2
        s = np.sqrt(np.maximum(R * R - d2, 0))
        self.height = np.where(self.inside, s - R * math.cos(rim), 0.0)
        self.cap = R * (1 - math.cos(rim))
        n = np.stack([dx / R, dy / R, s / R], axis=-1)
        self.normal = np.where(self.inside[..., None], n, np.array([0.0, 0.0, 1.0]))
        self.albedo = np.where(self.inside, albedo[0], albedo[1])
        self.R = R
        self.centre = (int(round(centre[1])), int(round(centre[0])))

    def images(self, lights, dtype=np.float32, scale=1.0):
        out = []
        for l in lights:
            v = self.albedo * np.maximum(self.normal @ l, 0) * scale
            out.append(np.rint(v).astype(dtype) if np.dtype(dtype).kind == "u" else v.astype(dtype))
        return out


@pytest.fixture(scope="module")
def cap():
    return Cap()


def solved(images, *lists):
    s = z.new_PhotometricStero()
    assert z.PhotometricStero_photometric_stereo(s, series(images), *lists) is True
    return s


def angle_deg(a, b):
    c = np.clip(np.sum(a * b, axis=-1) / (np.linalg.norm(a, axis=-1) * np.linalg.norm(b, axis=-1)), -1, 1)
    return np.degrees(np.arccos(c))


# ---- the solver against the surface it sees -------------------------------------

@pytest.mark.parametrize("n,dtype,scale", [(4, np.float32, 1.0), (8, np.float32, 1.0), (8, np.uint8, 255.0),
                                           (4, np.uint16, 60000.0), (3, np.float64, 1.0)])
def test_lambertian_cap(cap, n, dtype, scale):
    lights = default_lights(n) if n != 3 else [light(0.5, 0.3), light(0.6, 2.4), light(0.7, 4.4)]
    lists = () if n != 3 else (kinds(), radians([0.5, 0.6, 0.7]), radians([0.3, 2.4, 4.4]))
    s = solved(cap.images(lights, dtype, scale), *lists)
    normal = read(z.PhotometricStero_get_normal(s), np.float32, 3)
    albedo = read(z.PhotometricStero_get_albedo(s), np.float32)
    err = angle_deg(normal.astype(np.float64), cap.normal)
    assert np.median(err[cap.inside]) < 1.0 and np.median(err[~cap.inside]) < 1.0
    assert np.allclose(albedo / scale, cap.albedo, rtol=0.01)
    grad = read(z.PhotometricStero_get_gradient(s), np.float32, 2)
    nz = cap.normal[..., 2]
    want = np.stack([-cap.normal[..., 0] / nz, -cap.normal[..., 1] / nz], axis=-1)
    assert np.median(np.abs(grad - want)) < 0.02
    norm_grad = read(z.PhotometricStero_get_normalized_gradient(s), np.float32, 2)
    assert np.allclose(norm_grad, -normal[..., :2], atol=1e-6)
    # The height: the cap's rise over the background within 2 %.
    h = read(z.PhotometricStero_get_height(s), np.float32)
    assert abs(h.mean()) < 1e-3
    rise = h[cap.centre] - np.median(h[~cap.inside])
    assert abs(rise - cap.cap) < 0.02 * cap.cap
    # Curvatures: a dome toward the camera, H < 0 and K > 0 near its top;
    # H = -1/R and K = 1/R² once the derivative kernels damp the ringing the
    # gradient's jump at the rim leaves at the highest frequencies.
    top = (slice(cap.centre[0] - 8, cap.centre[0] + 9), slice(cap.centre[1] - 8, cap.centre[1] + 9))
    far = np.abs(np.arange(128) - 63.5) > 55
    for scale_ in (1, 3, 5, 7):
        mean = read(z.PhotometricStero_get_mean_shape(s, False, scale_), np.float32)
        gauss = read(z.PhotometricStero_get_gauss_shape(s, False, scale_), np.float32)
        assert np.median(mean[top]) < 0 < np.median(gauss[top])
        if scale_ >= 5:
            assert np.allclose(np.median(mean[top]), -1 / cap.R, rtol=0.05)
            assert np.allclose(np.median(gauss[top]), 1 / cap.R ** 2, rtol=0.05)
            assert np.abs(mean[far][:, far]).max() < 1e-3 and np.abs(gauss[far][:, far]).max() < 1e-5


def test_peer_formulas_and_dark_pixels():
    """ρn = pinv(L) I per pixel, as NumPy computes it, on random lights and
    images with shadows, dark pixels and normals that face away."""
    rng = np.random.default_rng(3)
    n, rows, cols = 6, 9, 13
    sl, ti = rng.uniform(0.2, 1.2, n), rng.uniform(0, 6.28, n)
    images = [rng.uniform(0, 1, (rows, cols)).astype(np.float32) for _ in range(n)]
    for a in images:
        a[0, :4] = 0          # dark: albedo 0
        a[1, :3] = -0.5       # a normal that faces away
    L = np.array([light(float(np.float32(a)), float(np.float32(b))) for a, b in zip(sl, ti)])
    g = np.linalg.pinv(L) @ np.stack([a.astype(np.float64).ravel() for a in images])
    alb = np.linalg.norm(g, axis=0)
    s = z.new_PhotometricStero()
    assert z.PhotometricStero_set_precision(s, 0.05) is True
    assert z.PhotometricStero_photometric_stereo(s, series(images), kinds(), radians(sl), radians(ti))
    assert np.allclose(read(z.PhotometricStero_get_albedo(s), np.float32).ravel(), alb, rtol=1e-5, atol=1e-6)
    nrm = read(z.PhotometricStero_get_normal(s), np.float32, 3).reshape(-1, 3)
    dark = alb < 0.05
    assert dark.sum() >= 4
    want = np.where(dark[:, None], [0.0, 0.0, 1.0], (g / np.where(dark, 1, alb)).T)
    assert np.allclose(nrm, want, atol=1e-5)
    grad = read(z.PhotometricStero_get_gradient(s), np.float32, 2).reshape(-1, 2)
    facing = ~dark & (want[:, 2] > 0)
    assert (~facing & ~dark).any()  # some normals face away
    wg = np.where(facing[:, None], -want[:, :2] / np.where(facing, want[:, 2], 1)[:, None], 0.0)
    assert np.allclose(grad, wg, rtol=1e-4, atol=1e-4)


@pytest.mark.parametrize("case", ["two images", "sizes", "types", "empty", "channels", "int32", "slants",
                                  "tilts", "nan", "kind 8", "kind -1", "coplanar", "one direction"])
def test_refusals_change_nothing(cap, case):
    imgs = cap.images(default_lights(4))
    s = solved(imgs)
    before = read(z.PhotometricStero_get_albedo(s), np.float32)
    lists, images = [], series(imgs)
    if case == "two images":
        images = series(imgs[:2])
    elif case == "sizes":
        images = series(imgs[:3] + [imgs[3][:-1]])
    elif case == "types":
        images = series(imgs[:3] + [imgs[3].astype(np.float64)])
    elif case == "empty":
        images = series(imgs[:3])
        images.append(pyzenv.Mat())
    elif case == "channels":
        images = pyzenv.ZnMatVec()
        for _ in range(3):
            images.append(pyzenv.Mat(4, 4, pyzenv.ZN_32FC2))
    elif case == "int32":
        images = series([a.astype(np.int32) for a in imgs])
    elif case == "slants":
        lists = [kinds(), radians([0.5] * 3)]
    elif case == "tilts":
        lists = [kinds(), radians([]), radians([0, 1, 2, 3, 4])]
    elif case == "nan":
        lists = [kinds(), radians([0.5, 0.5, math.nan, 0.5])]
    elif case == "kind 8":
        lists = [kinds(1, 8)]
    elif case == "kind -1":
        lists = [kinds(-1)]
    elif case == "coplanar":          # every light in the image plane
        lists = [kinds(), radians([math.pi / 2] * 4)]
    elif case == "one direction":
        lists = [kinds(), radians([0.3] * 4), radians([1.0] * 4)]
    assert z.PhotometricStero_photometric_stereo(s, images, *lists) is False
    assert np.array_equal(read(z.PhotometricStero_get_albedo(s), np.float32), before)


def test_results_asked_for_and_computed_later(cap):
    imgs = cap.images(default_lights(5))
    full = solved(imgs)
    fresh = z.new_PhotometricStero()
    for get in (z.PhotometricStero_get_albedo, z.PhotometricStero_get_gradient, z.PhotometricStero_get_mean_shape):
        assert get(fresh).empty()  # nothing before the first run
    for kind in range(1, 8):
        s = solved(imgs, kinds(kind))
        for get, cn in [(z.PhotometricStero_get_albedo, 1), (z.PhotometricStero_get_normal, 3),
                        (z.PhotometricStero_get_gradient, 2), (z.PhotometricStero_get_normalized_gradient, 2),
                        (z.PhotometricStero_get_height, 1), (z.PhotometricStero_get_mean_shape, 1),
                        (z.PhotometricStero_get_gauss_shape, 1)]:
            assert np.array_equal(read(get(s), np.float32, cn), read(get(full), np.float32, cn)), (kind, get)
    # A run makes new images: those handed out before keep their values.
    held = z.PhotometricStero_get_albedo(full)
    kept = read(held, np.float32)
    assert z.PhotometricStero_photometric_stereo(full, series([a * 2 for a in imgs]))
    assert np.array_equal(read(held, np.float32), kept)
    assert np.allclose(read(z.PhotometricStero_get_albedo(full), np.float32), 2 * kept, rtol=1e-6)


def test_precision(cap):
    s = solved(cap.images(default_lights(4)))
    assert z.PhotometricStero_get_precision(s) == pytest.approx(1e-3)
    for bad in (0.0, -1.0, math.nan):
        assert z.PhotometricStero_set_precision(s, bad) is False
    assert z.PhotometricStero_get_precision(s) == pytest.approx(1e-3)
    assert z.PhotometricStero_set_precision(s, 3) is True
    assert z.PhotometricStero_get_precision(s) == 3.0
    # Every pixel is dark now: flat normals and no gradient.
    n = read(z.PhotometricStero_get_normal(s), np.float32, 3)
    assert np.array_equal(n[..., 2], np.ones(n.shape[:2], np.float32)) and not n[..., :2].any()
    assert not read(z.PhotometricStero_get_height(s), np.float32).any()
    with pytest.raises(OverflowError, match=r"argument 2 of type 'float'"):
        z.PhotometricStero_set_precision(s, 1e39)


def test_views(cap):
    s = solved(cap.images(default_lights(4)))
    albedo = read(z.PhotometricStero_get_albedo(s), np.float32).astype(np.float64)
    lo, hi = albedo.min(), albedo.max()
    want = np.clip(np.rint((albedo - lo) * (255 / (hi - lo))), 0, 255)
    assert np.abs(read(z.PhotometricStero_get_albedo(s, True), np.uint8) - want).max() <= 1
    normal = read(z.PhotometricStero_get_normal(s), np.float32, 3).astype(np.float64)
    got = read(z.PhotometricStero_get_normal(s, True), np.uint8, 3).astype(np.float64)
    assert np.abs(got - np.rint((normal + 1) * 127.5)).max() <= 1
    h8 = read(z.PhotometricStero_get_height(s, True), np.uint8)
    assert h8.min() == 0 and h8.max() == 255 and h8[cap.centre] == 255
    mean = read(z.PhotometricStero_get_mean_shape(s, False, 3), np.float32).astype(np.float64)
    m8 = read(z.PhotometricStero_get_mean_shape(s, True, 3), np.uint8).astype(np.float64)
    assert np.abs(m8 - np.rint(127.5 * (1 + mean / np.abs(mean).max()))).max() <= 1
    assert m8[cap.centre] < 128
    gauss = read(z.PhotometricStero_get_gauss_shape(s, False, 5), np.float32).astype(np.float64)
    g8 = read(z.PhotometricStero_get_gauss_shape(s, True, 5), np.uint8).astype(np.float64)
    assert np.abs(g8 - np.rint(127.5 * (1 + gauss / np.abs(gauss).max()))).max() <= 1


@pytest.mark.parametrize("scale", [0, 2, 9, -1])
def test_shape_scale_refused(cap, scale):
    s = solved(cap.images(default_lights(4)))
    for get in (z.PhotometricStero_get_mean_shape, z.PhotometricStero_get_gauss_shape):
        with pytest.raises(ValueError, match="The scale must be 1, 3, 5 or 7"):
            get(s, False, scale)


# ---- calibration on a specular sphere --------------------------------------------

class Sphere:
    """A chrome-like sphere: a diffuse part and the saturated reflection of a
    small round light (3° across) where the normal halves light and view."""

    def __init__(self, side=400, R=150.0, centre=(201.3, 196.7)):
        yy, xx = np.mgrid[0:side, 0:side].astype(np.float64)
        dx, dy = (xx - centre[0]) / R, (yy - centre[1]) / R
        d2 = dx * dx + dy * dy
        self.inside = d2 <= 1
        self.n = np.stack([dx, dy, np.sqrt(np.maximum(1 - d2, 0))], axis=-1)
        self.R, self.centre = R, centre

    def image(self, l):
        h = l + np.array([0.0, 0.0, 1.0])
        h /= np.linalg.norm(h)
        diffuse = 0.6 * 255 * np.maximum(self.n @ l, 0)
        spot = (self.n @ h) >= math.cos(math.radians(3))
        return np.where(self.inside, np.where(spot, 255, np.rint(diffuse)), 0).astype(np.uint8)


SLANTS = np.radians([30, 40, 50, 60, 35, 45, 55, 25])
TILTS = np.radians([0, 47, 95, 130, 181, 226, 272, 318])


@pytest.fixture(scope="module")
def sphere():
    return Sphere()


def angles(v):
    return np.array([a.radian for a in v])


def close_angles(got, want, deg):
    d = np.angle(np.exp(1j * (got - want)))
    return np.degrees(np.abs(d)).max() < deg


@pytest.mark.parametrize("step", [2, 1])
def test_calibration_finds_the_lights(sphere, step):
    slants_in, tilts_in = SLANTS[::step], TILTS[::step]  # 4 and 8 lights around the sphere
    imgs = series([sphere.image(light(a, b)) for a, b in zip(slants_in, tilts_in)])
    c = z.new_PhotometricSteroCalib()
    assert z.PhotometricSteroCalib_get_find_sphere_model(c) is True
    slants, tilts = radians([9.0]), radians([])
    assert z.PhotometricSteroCalib_calibration(c, imgs, slants, tilts) is True
    assert close_angles(angles(slants), slants_in, 0.5)
    assert close_angles(angles(tilts), tilts_in, 0.5)
    assert ((angles(tilts) >= 0) & (angles(tilts) < 2 * math.pi)).all()
    # The sphere found is kept as the position.
    centre, cell = pyzenv.Point2f(), pyzenv.ZnMatx11f()
    assert z.PhotometricSteroCalib_get_sphere_position(c, centre, cell.val) is True
    assert abs(centre.x - sphere.centre[0]) < 0.2 and abs(centre.y - sphere.centre[1]) < 0.2
    assert abs(matx_values(cell)[0] - sphere.R) < 0.3
    # The lights found drive the solver.
    s = z.new_PhotometricStero()
    assert z.PhotometricStero_photometric_stereo(s, imgs, kinds(1), slants, tilts) is True


def test_calibration_with_a_given_sphere_and_refusals(sphere):
    imgs = series([sphere.image(light(a, b)) for a, b in zip(SLANTS[:4], TILTS[:4])])
    c = z.new_PhotometricSteroCalib()
    centre, cell = pyzenv.Point2f(), pyzenv.ZnMatx11f()
    assert z.PhotometricSteroCalib_get_sphere_position(c, centre, cell.val) is False
    p = pyzenv.Point2f(*map(float, sphere.centre))
    for bad in (0.0, -3.0, math.inf, math.nan):
        assert z.PhotometricSteroCalib_set_sphere_position(c, p, bad) is False
    assert z.PhotometricSteroCalib_set_sphere_position(c, pyzenv.Point2f(math.nan, 1.0), 5.0) is False
    assert z.PhotometricSteroCalib_get_find_sphere_model(c) is True
    assert z.PhotometricSteroCalib_set_sphere_position(c, p, sphere.R) is True
    assert z.PhotometricSteroCalib_get_find_sphere_model(c) is False
    slants, tilts = radians([]), radians([])
    assert z.PhotometricSteroCalib_calibration(c, imgs, slants, tilts) is True
    assert close_angles(angles(slants), SLANTS[:4], 0.5) and close_angles(angles(tilts), TILTS[:4], 0.5)
    # No highlight in an image (the threshold above every value), a blank
    # series, mixed types: false, the lists as they were.
    before = list(angles(slants))
    assert z.PhotometricSteroCalib_calibration(c, imgs, slants, tilts, 256) is False
    blank = series([np.zeros((50, 50), np.uint8)] * 3)
    assert z.PhotometricSteroCalib_set_find_sphere_model(c, True) is True
    assert z.PhotometricSteroCalib_calibration(c, blank, slants, tilts) is False
    mixed = series([np.zeros((50, 50), np.uint8), np.zeros((50, 50), np.float32)])
    assert z.PhotometricSteroCalib_calibration(c, mixed, slants, tilts) is False
    assert z.PhotometricSteroCalib_calibration(c, pyzenv.ZnMatVec(), slants, tilts) is False
    assert list(angles(slants)) == before
    assert z.PhotometricSteroCalib_set_find_sphere_model(c, True, -1) is False
    # Finding turned off with no position set.
    fresh = z.new_PhotometricSteroCalib()
    assert z.PhotometricSteroCalib_set_find_sphere_model(fresh, False, 7) is True
    assert z.PhotometricSteroCalib_calibration(fresh, imgs, slants, tilts) is False


# ---- entries ----------------------------------------------------------------------

def test_run_dispatch_and_texts(cap):
    s = z.new_PhotometricStero()
    imgs = series(cap.images(default_lights(4)))
    protos = [S + "photometric_stereo(%s)" % ",".join([MATS, TYPES, ANGLES, ANGLES][:k]) for k in (4, 3, 2, 1)]
    text = overload_text("PhotometricStero_photometric_stereo", protos)
    for args in [(), (s,), (s, [mat(np.zeros((2, 2), np.float32))] * 3), (s, None), (s, imgs, None),
                 (s, imgs, imgs), (s, imgs, kinds(), [pyzenv.Radian(0.5)]), (s, imgs, kinds(), radians([]), None)]:
        with pytest.raises(TypeError) as e:
            z.PhotometricStero_photometric_stereo(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.PhotometricStero_photometric_stereo(s, imgs, kinds(), radians([]), radians([]), 1)
    assert str(e.value) == ("PhotometricStero_photometric_stereo expected at most 5 arguments, got 6\n"
                            "Additional information:\n" + text)
    # The shorter forms pass empty lists: all results, default lights.
    a = read(z.PhotometricStero_get_albedo(solved(cap.images(default_lights(4)))), np.float32)
    for extra in [(), (kinds(),), (kinds(), radians([])), (kinds(0), radians([]), radians([]))]:
        t = z.new_PhotometricStero()
        assert z.PhotometricStero_photometric_stereo(t, imgs, *extra) is True
        assert np.array_equal(read(z.PhotometricStero_get_albedo(t), np.float32), a)


@pytest.mark.parametrize("name,params", [("get_albedo", ["bool"]), ("get_normal", ["bool"]),
                                         ("get_height", ["bool"]), ("get_mean_shape", ["bool", "int"]),
                                         ("get_gauss_shape", ["bool", "int"])])
def test_getter_dispatch(cap, name, params):
    s = solved(cap.images(default_lights(4)))
    f = getattr(z, "PhotometricStero_" + name)
    text = overload_text("PhotometricStero_" + name,
                         [S + name + "(%s)" % ",".join(params[:k]) for k in range(len(params), -1, -1)])
    bad = [(), (s, 1), (s, None)] + ([(s, True, 1.5), (s, True, 2 ** 31), (s, True, None)] if len(params) > 1 else [])
    for args in bad:
        with pytest.raises(TypeError) as e:
            f(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        f(s, *([False] * (len(params) + 1)))
    assert str(e.value).startswith("PhotometricStero_%s expected at most %d arguments, got %d\nAdditional"
                                   % (name, len(params) + 1, len(params) + 2))
    # Defaults: (false, 1); two calls give two headers over one result.
    cn = 3 if name == "get_normal" else 1
    plain = read(f(s), np.float32, cn)
    assert np.array_equal(read(f(s, False), np.float32, cn), plain)
    if len(params) > 1:
        assert np.array_equal(read(f(s, False, 1), np.float32), plain)
        assert not np.array_equal(read(f(s, False, 3), np.float32), plain)
        assert np.array_equal(read(f(s, True), np.uint8), read(f(s, True, 1), np.uint8))
    one, two = f(s), f(s)
    assert one is not two
    z.delete_Mat(one)
    assert np.array_equal(read(two, np.float32, cn), plain)


def test_calibration_dispatch_and_texts(sphere):
    c = z.new_PhotometricSteroCalib()
    imgs = series([np.zeros((8, 8), np.uint8)] * 2)
    a, b = radians([]), radians([])
    protos = ["zenv::PhotometricSteroCalib::calibration(%s,%s,%s,int)" % (MATS, CALIB_ANGLES, CALIB_ANGLES),
              "zenv::PhotometricSteroCalib::calibration(%s,%s,%s)" % (MATS, CALIB_ANGLES, CALIB_ANGLES)]
    text = overload_text("PhotometricSteroCalib_calibration", protos)
    for args in [(c,), (c, [mat(np.zeros((2, 2), np.uint8))], a, b), (c, imgs, a, b, 2 ** 31), (c, imgs, None, b),
                 (c, imgs, a, [pyzenv.Radian(0.0)]), (c, imgs, a, b, 1.0)]:
        with pytest.raises(TypeError) as e:
            z.PhotometricSteroCalib_calibration(*args)
        assert str(e.value) == text
    with pytest.raises(TypeError) as e:
        z.PhotometricSteroCalib_calibration(c, imgs, a, b, 1, 2)
    assert str(e.value) == ("PhotometricSteroCalib_calibration expected at most 5 arguments, got 6\n"
                            "Additional information:\n" + text)
    ftext = overload_text("PhotometricSteroCalib_set_find_sphere_model",
                          ["zenv::PhotometricSteroCalib::set_find_sphere_model(bool,int)",
                           "zenv::PhotometricSteroCalib::set_find_sphere_model(bool)"])
    for args in [(c,), (c, 1), (c, True, 2 ** 31), (c, None, 3)]:
        with pytest.raises(TypeError) as e:
            z.PhotometricSteroCalib_set_find_sphere_model(*args)
        assert str(e.value) == ftext
    # The defaults: threshold 170 in calibration, 40 for finding the sphere.
    img = sphere.image(light(0.6, 1.0))
    faint = series([np.where(img == 255, 171, img).astype(np.uint8)] * 2)
    assert z.PhotometricSteroCalib_calibration(c, faint, a, b) is True
    assert z.PhotometricSteroCalib_calibration(c, faint, a, b, 172) is False
    flat = series([np.where(img == 255, 255, np.where(sphere.inside, 40, 0)).astype(np.uint8)] * 2)
    centre, cell = pyzenv.Point2f(), pyzenv.ZnMatx11f()
    for args, radius in [((True,), sphere.R), ((True, 41), 7.7)]:
        assert z.PhotometricSteroCalib_set_find_sphere_model(c, *args) is True
        assert z.PhotometricSteroCalib_calibration(c, flat, a, b) is True
        assert z.PhotometricSteroCalib_get_sphere_position(c, centre, cell.val) is True
        assert abs(matx_values(cell)[0] - radius) < 1.0
    # Texts of the plain entries.
    with pytest.raises(TypeError, match=r"argument 3 of type 'float &'"):
        z.PhotometricSteroCalib_get_sphere_position(c, centre, 0.0)
    with pytest.raises(ValueError, match=r"invalid null reference .* argument 3 of type 'float &'"):
        z.PhotometricSteroCalib_get_sphere_position(c, centre, None)
    with pytest.raises(OverflowError, match=r"argument 3 of type 'float'"):
        z.PhotometricSteroCalib_set_sphere_position(c, centre, 1e39)
    with pytest.raises(TypeError, match=r"PhotometricStero_get_precision', argument 1 of type "
                                        r"'zenv::PhotometricStero const \*'"):
        z.PhotometricStero_get_precision(c)


def test_copies_hold_every_member(cap):
    s = solved(cap.images(default_lights(4)), kinds(1, 5))
    assert z.PhotometricStero_set_precision(s, 0.25) is True
    z.PhotometricStero_get_mean_shape(s)
    lib, copy, assign, destroy = exported_copy_members(z.__file__, "_ZN4zenv16PhotometricStero")
    assert hasattr(lib, "_ZN4zenv16PhotometricSteroD0Ev")
    held = (ctypes.c_double * 512)()
    copy(ctypes.addressof(held), int(s))
    t = z.new_PhotometricStero()
    assert assign(int(t), ctypes.addressof(held)) == int(t)
    destroy(ctypes.addressof(held))
    assert z.PhotometricStero_get_precision(t) == 0.25
    for get, cn in [(z.PhotometricStero_get_albedo, 1), (z.PhotometricStero_get_height, 1),
                    (z.PhotometricStero_get_mean_shape, 1), (z.PhotometricStero_get_normal, 3)]:
        assert np.array_equal(read(get(t), np.float32, cn), read(get(s), np.float32, cn))
    lib, copy, assign, destroy = exported_copy_members(z.__file__, "_ZN4zenv21PhotometricSteroCalib")
    c, d = z.new_PhotometricSteroCalib(), z.new_PhotometricSteroCalib()
    assert z.PhotometricSteroCalib_set_sphere_position(c, pyzenv.Point2f(3.5, 4.5), 2.25)
    held = (ctypes.c_double * 8)()
    copy(ctypes.addressof(held), int(c))
    assert assign(int(d), ctypes.addressof(held)) == int(d)
    destroy(ctypes.addressof(held))
    centre, cell = pyzenv.Point2f(), pyzenv.ZnMatx11f()
    assert z.PhotometricSteroCalib_get_sphere_position(d, centre, cell.val) is True
    assert (centre.x, centre.y, matx_values(cell)[0]) == (3.5, 4.5, 2.25)
    assert z.PhotometricSteroCalib_get_find_sphere_model(d) is False


def test_results_after_their_owners_and_none_as_self():
    code = """
import gc, sys
sys.path.insert(0, %r)
import numpy as np, _pyzenv as z, pyzenv
from tests.calib3d.test_photometric import Cap, default_lights, series, solved, radians
from tests.calib3d.calib_helpers import read
cap = Cap()
s = solved(cap.images(default_lights(4)))
h, n = z.PhotometricStero_get_height(s), z.PhotometricStero_get_normal(s)
want = read(h, np.float32)
del s; gc.collect()
assert np.array_equal(read(h, np.float32), want) and read(n, np.float32, 3).shape == (128, 128, 3)
assert z.delete_PhotometricStero(None) is None
c = z.new_PhotometricSteroCalib()
for f, args in [(z.PhotometricStero_photometric_stereo, (series(cap.images(default_lights(4))),)),
                (z.PhotometricStero_get_albedo, ()), (z.PhotometricStero_get_mean_shape, (True, 3)),
                (z.PhotometricStero_get_gradient, ()), (z.PhotometricStero_set_precision, (1.0,)),
                (z.PhotometricStero_get_precision, ()),
                (z.PhotometricSteroCalib_calibration, (pyzenv.ZnMatVec(), radians([]), radians([]))),
                (z.PhotometricSteroCalib_set_find_sphere_model, (True,)),
                (z.PhotometricSteroCalib_get_find_sphere_model, ())]:
    try:
        f(None, *args)
    except TypeError:
        pass
    else:
        raise AssertionError(f.__name__)
t = z.new_PhotometricStero()
z.delete_PhotometricStero(t)
try:
    z.PhotometricStero_get_albedo(t)
except TypeError:
    pass
else:
    raise AssertionError("deleted")
print("ok")
""" % ROOT
    rc, out, err = run_python(code)
    assert rc == 0 and out.strip() == "ok", err
