"""Fit models: minimal samples, exact shapes from exact points, robust fits,
orthogonal distances against NumPy, index lists, settings, dispatch texts,
borrowed results and the abstract base's entries."""
import math
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, overload_text, read
from tests.calib3d.test_shapes3d import P, xyz
from tests.core.expr_helpers import over
from tests.helpers import TEST_EXT

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

RNG = np.random.default_rng(5)
MODELS = ["LineFitModel", "CircleFitModel", "EllipseFitModel", "PlaneFitModel", "SphereFitModel"]
PLANAR = MODELS[:3]
INTS = "std::vector< int,std::allocator< int > > const &"


def idx(values):
    return _zntest.int_vector(list(values))


# ---- shapes and their points ------------------------------------------------

def line_points(n, noise=0.0):
    t = RNG.uniform(-50, 50, n)
    p0, d = np.array([10.0, -4.0]), np.array([0.6, 0.8])
    return p0 + t[:, None] * d + noise * RNG.normal(size=(n, 1)) * np.array([-0.8, 0.6])


def circle_points(n, noise=0.0):
    a = RNG.uniform(0, 2 * np.pi, n)
    r = 20 + noise * RNG.normal(size=n)
    return np.c_[5 + r * np.cos(a), -3 + r * np.sin(a)]


ELLIPSE = (30.0, -10.0, 25.0, 10.0, 0.5)  # centre, semi-axes, angle


def ellipse_points(n, noise=0.0):
    cx, cy, a, b, th = ELLIPSE
    t = RNG.uniform(0, 2 * np.pi, n)
    x, y = a * np.cos(t), b * np.sin(t)
    pts = np.c_[cx + x * np.cos(th) - y * np.sin(th), cy + x * np.sin(th) + y * np.cos(th)]
    return pts + noise * RNG.normal(size=pts.shape)


PLANE_N = np.array([0.2, -0.3, 0.9]) / np.linalg.norm([0.2, -0.3, 0.9])


def plane_points(n, noise=0.0):
    u = np.cross(PLANE_N, [1, 0, 0])
    u /= np.linalg.norm(u)
    v = np.cross(PLANE_N, u)
    s, t = RNG.uniform(-20, 20, (2, n))
    return np.array([1.0, 2.0, 3.0]) + s[:, None] * u + t[:, None] * v + noise * RNG.normal(size=(n, 1)) * PLANE_N


def sphere_points(n, noise=0.0):
    d = RNG.normal(size=(n, 3))
    d /= np.linalg.norm(d, axis=1)[:, None]
    return np.array([1.0, -2.0, 4.0]) + d * (7 + noise * RNG.normal(size=(n, 1)))


POINTS = dict(zip(MODELS, [line_points, circle_points, ellipse_points, plane_points, sphere_points]))


def truth_distance(model, pts):
    """Signed orthogonal distances of the true shapes (NumPy)."""
    if model == "LineFitModel":
        return (pts - [10.0, -4.0]) @ np.array([-0.8, 0.6])
    if model == "CircleFitModel":
        return np.hypot(pts[:, 0] - 5, pts[:, 1] + 3) - 20
    if model == "PlaneFitModel":
        return (pts - [1.0, 2.0, 3.0]) @ PLANE_N
    if model == "SphereFitModel":
        return np.linalg.norm(pts - [1.0, -2.0, 4.0], axis=1) - 7
    return ellipse_distance(pts, ELLIPSE)


def ellipse_distance(pts, e):
    """Dense sampling of the ellipse, then a local minimisation (NumPy)."""
    cx, cy, a, b, th = e
    u = (pts[:, 0] - cx) * np.cos(th) + (pts[:, 1] - cy) * np.sin(th)
    v = -(pts[:, 0] - cx) * np.sin(th) + (pts[:, 1] - cy) * np.cos(th)
    t = np.linspace(0, 2 * np.pi, 20001)
    d = np.hypot(u[:, None] - a * np.cos(t), v[:, None] - b * np.sin(t))
    k = d.argmin(axis=1)
    best = t[k]
    for _ in range(30):  # Newton on the squared distance along the curve
        x, y = a * np.cos(best), b * np.sin(best)
        dx, dy = -a * np.sin(best), b * np.cos(best)
        ddx, ddy = -x, -y
        g = (x - u) * dx + (y - v) * dy
        h = dx * dx + dy * dy + (x - u) * ddx + (y - v) * ddy
        best = best - g / h
    dist = np.hypot(u - a * np.cos(best), v - b * np.sin(best))
    return np.where((u / a) ** 2 + (v / b) ** 2 > 1, dist, -dist)


def result(model, m):
    """The fitted shape's numbers, in the truth's terms."""
    if model == "LineFitModel":
        pt, vec = z.LineFitModel_get_line_pt(m), z.LineFitModel_get_line_vector(m)
        return np.array([pt.x, pt.y]), np.array([vec.x, vec.y])
    if model == "CircleFitModel":
        c = z.CircleFitModel_get_result(m)
        return np.array([c.center.x, c.center.y, c.radius])
    if model == "EllipseFitModel":
        r = z.EllipseFitModel_get_result(m)
        return np.array([r.center.x, r.center.y, r.size.w / 2, r.size.h / 2, r.radian.radian])
    if model == "PlaneFitModel":
        p = z.PlaneFitModel_get_result(m)
        return xyz(z.Plane3D_plane_point(p)), xyz(z.Plane3D_norm(p))
    s = z.SphereFitModel_get_result(m)
    return np.r_[xyz(z.Sphere3D_center(s)), z.Sphere3D_radius(s)]


def close_to_truth(model, m, tol):
    got = result(model, m)
    if model == "LineFitModel":
        pt, vec = got
        return abs((pt - [10.0, -4.0]) @ np.array([-0.8, 0.6])) < tol * 50 and np.allclose(vec, [0.6, 0.8], atol=tol)
    if model == "CircleFitModel":
        return np.allclose(got, [5, -3, 20], atol=tol * 20)
    if model == "EllipseFitModel":
        return np.allclose(got, ELLIPSE, atol=tol * 30)
    if model == "PlaneFitModel":
        pt, n = got
        return abs((pt - [1.0, 2.0, 3.0]) @ PLANE_N) < tol * 20 and np.allclose(n, PLANE_N, atol=tol)
    return np.allclose(got, [1, -2, 4, 7], atol=tol * 7)


# ---- the tests ----------------------------------------------------------------

@pytest.mark.parametrize("model,k", zip(MODELS, [2, 3, 5, 3, 4]))
def test_minimal_samples_and_exact_shapes(model, k):
    m = getattr(z, "new_" + model)()
    assert getattr(z, model + "_get_min_sample_num")(m) == k
    assert z.FitModelBase_get_min_sample_num(m) == k
    pts = POINTS[model](40)
    data = mat(pts)
    assert getattr(z, model + "_init_model")(m, data, idx(range(k))) is True
    # Planar results are held in single precision; the spatial ones in double.
    tol = 1e-5 if model in PLANAR else 1e-9
    assert close_to_truth(model, m, tol)
    m2 = getattr(z, "new_" + model)()
    assert getattr(z, model + "_fit")(m2, data) is True
    assert close_to_truth(model, m2, tol)
    # 32-bit points and the channel layout fit the same shapes.
    m3 = getattr(z, "new_" + model)()
    assert z.FitModelBase_fit(m3, mat(pts.astype(np.float32)).reshape(pts.shape[1], pts.shape[0]), idx([])) is True
    assert close_to_truth(model, m3, 1e-4)


@pytest.mark.parametrize("model", MODELS)
def test_distances_against_numpy(model):
    m = getattr(z, "new_" + model)()
    pts = POINTS[model](30)
    assert getattr(z, model + "_fit")(m, mat(pts)) is True
    probe = pts + RNG.normal(size=pts.shape) * 3
    out = pyzenv.Mat()
    assert getattr(z, model + "_distance")(m, mat(probe), out) is True
    assert (out.rows, out.cols, out.type()) == (30, 1, 6)
    tol = 1e-3 if model in PLANAR else 1e-9
    assert np.allclose(read(out, np.float64)[:, 0], truth_distance(model, probe), atol=tol)
    # An index list selects rows, in its order; an empty one every row.
    assert z.FitModelBase_distance(m, mat(probe), out, idx([4, 2, 2])) is True
    assert np.allclose(read(out, np.float64)[:, 0], truth_distance(model, probe[[4, 2, 2]]), atol=tol)
    # A destination of that shape and type is written in place: a view keeps
    # showing its array.
    buf = np.zeros((30, 1))
    assert getattr(z, model + "_distance")(m, mat(probe), over(buf)) is True
    assert np.allclose(buf[:, 0], truth_distance(model, probe), atol=tol)
    # So is a column of a wider array, row by row: its neighbours stay.
    wide = np.full((30, 3), 7.0)
    holder = pyzenv.from_numpy(wide.view(np.uint8).reshape(30, -1))
    column = pyzenv.Mat(30, 1, 6, holder.data, 24)
    assert getattr(z, model + "_distance")(m, mat(probe), column) is True
    assert np.allclose(wide[:, 0], truth_distance(model, probe), atol=tol)
    assert (wide[:, 1:] == 7.0).all()


@pytest.mark.parametrize("model", MODELS)
def test_refusals_leave_the_model(model):
    m = getattr(z, "new_" + model)()
    pts = POINTS[model](20)
    assert getattr(z, model + "_fit")(m, mat(pts)) is True
    before = result(model, m)
    dim = pts.shape[1]
    nan = pts.copy()
    nan[3, 0] = np.nan
    k = z.FitModelBase_get_min_sample_num(m)
    for data, ids in [(mat(pts), [0, -1] + list(range(2, k))), (mat(pts), [0, 20] + list(range(2, k))),
                      (mat(pts), list(range(k - 1))), (mat(nan), []), (mat(pts[:, :dim - 1]), []),
                      (mat(pts.astype(np.int32)), []), (mat(np.repeat(pts[:1], k + 2, axis=0)), []),
                      (pyzenv.Mat(), [])]:
        assert z.FitModelBase_init_model(m, data, idx(ids)) is False
        assert z.FitModelBase_fit(m, data, idx(ids)) is False
    assert z.FitModelBase_distance(m, mat(pts), pyzenv.Mat(), idx([25])) is False
    after = result(model, m)
    assert all(np.array_equal(a, b) for a, b in zip(np.atleast_1d(before), np.atleast_1d(after)))


def test_degenerate_samples():
    line = z.new_LineFitModel()
    assert z.LineFitModel_init_model(line, mat([[1, 1], [1, 1]]), idx([])) is False
    circle = z.new_CircleFitModel()
    assert z.CircleFitModel_init_model(circle, mat([[0, 0], [1, 1], [2, 2]]), idx([])) is False  # collinear
    plane = z.new_PlaneFitModel()
    assert z.PlaneFitModel_init_model(plane, mat([[0, 0, 0], [1, 1, 1], [2, 2, 2]]), idx([])) is False
    sphere = z.new_SphereFitModel()
    assert z.SphereFitModel_init_model(sphere, mat([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]), idx([])) is False
    # New models hold no shape: distance refuses.
    for model in MODELS:
        m = getattr(z, "new_" + model)()
        assert z.FitModelBase_distance(m, mat(POINTS[model](5)), pyzenv.Mat(), idx([])) is False


@pytest.mark.parametrize("model", PLANAR)
def test_robust_modes_and_settings(model):
    m = getattr(z, "new_" + model)()
    assert getattr(z, model + "_get_fit_mode")(m) == z.kLeastSquare
    assert getattr(z, model + "_get_clip_factor")(m) == 1.0
    for bad in (0, -0.1, math.nan, math.inf, 1e300, 1e-50):
        assert getattr(z, model + "_set_clip_factor")(m, bad) is False
    assert getattr(z, model + "_get_clip_factor")(m) == 1.0
    assert getattr(z, model + "_set_clip_factor")(m, 2) is True and getattr(z, model + "_get_clip_factor")(m) == 2.0
    pts = POINTS[model](200, noise=0.01)
    pts[:40] += RNG.uniform(10, 30, size=(40, 2))  # 20 % gross outliers
    getattr(z, model + "_set_fit_mode")(m, z.kTukey)
    assert getattr(z, model + "_fit")(m, mat(pts)) is True
    assert close_to_truth(model, m, 2e-3)
    getattr(z, model + "_set_fit_mode")(m, 7)  # stored as given; fits then refuse
    assert getattr(z, model + "_get_fit_mode")(m) == 7
    assert getattr(z, model + "_fit")(m, mat(pts)) is False
    with pytest.raises(OverflowError, match=r"^in method '%s_set_fit_mode', argument 2 of type 'zenv::FitMode'$" % model):
        getattr(z, model + "_set_fit_mode")(m, 2 ** 40)
    with pytest.raises(TypeError, match=r"^in method '%s_set_fit_mode', argument 2 of type 'zenv::FitMode'$" % model):
        getattr(z, model + "_set_fit_mode")(m, 1.0)
    with pytest.raises(TypeError, match=r"^in method '%s_set_clip_factor', argument 2 of type 'double'$" % model):
        getattr(z, model + "_set_clip_factor")(m, "1")


def test_point_container_fits():
    mp = pyzenv.MultiPoint2f()
    for x, y in circle_points(12):
        mp.append(pyzenv.Point2f(float(x), float(y)))
    m = z.new_CircleFitModel()
    assert z.CircleFitModel_fit(m, mp) is True and close_to_truth("CircleFitModel", m, 1e-4)
    for model, make in (("PlaneFitModel", plane_points), ("SphereFitModel", sphere_points)):
        v = pyzenv.ZnPoint3dVec()
        for p in make(10):
            v.append(P(*p))
        m = getattr(z, "new_" + model)()
        assert getattr(z, model + "_fit")(m, v) is True and close_to_truth(model, m, 1e-9)
        assert getattr(z, model + "_fit")(m, pyzenv.ZnPoint3dVec()) is False


def test_line_results():
    m = z.new_LineFitModel()
    pts = line_points(10)
    assert z.LineFitModel_fit(m, mat(pts)) is True
    t = (pts - [10.0, -4.0]) @ np.array([0.6, 0.8])
    seg = z.LineFitModel_get_clipped_segment(m)
    ends = np.array([[seg.first.x, seg.first.y], [seg.second.x, seg.second.y]])
    expect = np.array([[10.0, -4.0] + t.min() * np.array([0.6, 0.8]), [10.0, -4.0] + t.max() * np.array([0.6, 0.8])])
    assert np.allclose(ends, expect, atol=1e-4)
    line = z.LineFitModel_get_result(m)
    assert abs(line.a * 10.0 + line.b * -4.0 + line.c) < 1e-4 * math.hypot(line.a, line.b)
    # The point and the direction are views of the model; the line a copy.
    pt, old = z.LineFitModel_get_line_pt(m), z.LineFitModel_get_line_pt(m).y
    assert z.LineFitModel_fit(m, mat(pts + [0, 100])) is True
    assert pt.y == pytest.approx(old + 100, abs=1e-3)
    assert abs(line.a * 10.0 + line.b * -4.0 + line.c) < 1e-4 * math.hypot(line.a, line.b)


def test_borrowed_results_show_the_model():
    m = z.new_CircleFitModel()
    res = z.CircleFitModel_get_result(m)
    assert res.radius == 0.0
    assert z.CircleFitModel_fit(m, mat(circle_points(10))) is True
    assert res.radius == pytest.approx(20, abs=1e-4)
    e = z.new_EllipseFitModel()
    box = z.EllipseFitModel_get_result(e)
    assert z.EllipseFitModel_fit(e, mat(ellipse_points(20))) is True
    ell = z.EllipseFitModel_get_ellipse(e)
    assert box.size.w == pytest.approx(50, abs=1e-3) and ell.axis.w == pytest.approx(25, abs=1e-3)
    p = z.new_PlaneFitModel()
    plane = z.PlaneFitModel_get_result(p)
    assert z.Plane3D_valid(plane) is False  # a new model's plane is empty
    assert z.PlaneFitModel_fit(p, mat(plane_points(10))) is True
    assert z.Plane3D_valid(plane) is True and np.allclose(xyz(z.Plane3D_norm(plane)), PLANE_N)


def test_fitted_normals_face_up():
    m = z.new_PlaneFitModel()
    flipped = plane_points(3)[::-1].copy()
    assert z.PlaneFitModel_init_model(m, mat(flipped), idx([])) is True
    assert xyz(z.Plane3D_norm(z.PlaneFitModel_get_result(m)))[2] > 0
    wall = np.array([[0, 0, 0], [0, 0, 1], [1, 0, 0], [1, 0, 1.0]])
    assert z.PlaneFitModel_fit(m, mat(wall)) is True
    assert np.array_equal(xyz(z.Plane3D_norm(z.PlaneFitModel_get_result(m))), [0, 1, 0])


FIT = {c: ("zenv::%s::fit(zenv::Mat const &,%s)" % (c, INTS), "zenv::%s::fit(zenv::Mat const &)" % c,
           "zenv::%s::fit(%s)" % (c, "lumenfold::geometry::MultiPoint2f const &" if c in PLANAR else
                                  "std::vector< zenv::Point3d,std::allocator< zenv::Point3d > > const &"))
       for c in MODELS}
DISTANCE = {c: ("zenv::%s::distance(zenv::Mat const &,zenv::Mat &,%s)" % (c, INTS),
                "zenv::%s::distance(zenv::Mat const &,zenv::Mat &)" % c) for c in MODELS}


@pytest.mark.parametrize("model", MODELS)
def test_dispatch_texts(model):
    m = getattr(z, "new_" + model)()
    other = z.new_CircleFitModel() if model != "CircleFitModel" else z.new_LineFitModel()
    data = mat(POINTS[model](6))
    fit, distance = getattr(z, model + "_fit"), getattr(z, model + "_distance")
    for args in [(m,), (), (m, [[1, 2]]), (m, None), (other, data), (m, data, [0, 1]), (m, data, None)]:
        with pytest.raises(TypeError) as e:
            fit(*args)
        assert str(e.value) == overload_text(model + "_fit", *FIT[model])
    with pytest.raises(TypeError) as e:
        fit(m, data, idx([]), 1)
    assert str(e.value) == ("%s_fit expected at most 3 arguments, got 4\nAdditional information:\n" % model
                            + overload_text(model + "_fit", *FIT[model]))
    for args in [(m, data), (m, data, None), (m, data, data, [1])]:
        with pytest.raises(TypeError) as e:
            distance(*args)
        assert str(e.value) == overload_text(model + "_distance", *DISTANCE[model])
    with pytest.raises(TypeError) as e:
        distance(m, data, data, idx([]), 1)
    assert str(e.value).startswith("%s_distance expected at most 4 arguments, got 5\nAdditional information:\n" % model)
    init = getattr(z, model + "_init_model")
    with pytest.raises(TypeError, match=r"^%s_init_model expected 3 arguments, got 2$" % model):
        init(m, data)
    with pytest.raises(TypeError, match=r"^in method '%s_init_model', argument 3 of type '%s'$" % (model, INTS)):
        init(m, data, [0, 1])
    with pytest.raises(ValueError, match=r"^invalid null reference in method '%s_init_model', argument 3 of type '%s'$"
                       % (model, INTS)):
        init(m, data, None)
    with pytest.raises(ValueError, match=r"^invalid null reference in method '%s_init_model', argument 2 of type "
                                         r"'zenv::Mat const &'$" % model):
        init(m, None, idx([]))


def test_base_entries():
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'FitModelBase_distance', argument 3 of "
                                         r"type 'zenv::Mat &'$"):
        z.FitModelBase_distance(z.new_LineFitModel(), mat(line_points(3)), None, idx([]))
    with pytest.raises(TypeError, match=r"^in method 'FitModelBase_fit', argument 3 of type '%s'$" % INTS):
        z.FitModelBase_fit(z.new_LineFitModel(), mat(line_points(3)), (0, 1))
    with pytest.raises(TypeError, match=r"^in method 'FitModelBase_get_min_sample_num', argument 1 of type "
                                         r"'zenv::FitModelBase \*'$"):
        z.FitModelBase_get_min_sample_num(z.new_RansacFitSphere())
    assert not hasattr(z, "new_FitModelBase") and not hasattr(z, "FitModelBase_swiginit")
    assert z.delete_FitModelBase(z.new_SphereFitModel()) is None and z.delete_FitModelBase(None) is None
