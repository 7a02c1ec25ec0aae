"""Robust fitting, one thread on both sides: the RANSAC line and circle
fitters (10^4 points, 30 % outliers, 100 iterations) against scikit-image's
ransac (max_trials=100, stop_probability=1; the same inlier sets exactly and
the final models within 1e-6; goal three times faster, which the required
shuffle of every point in every iteration bounds), the fit models' fits of
10^5 points against LineModelND, CircleModel and EllipseModel.estimate and
NumPy's SVD plane (within 1e-6; goal five times faster, three for the
circle, which ours refines geometrically after the algebraic fit), and the
models' distances of 10^5 points against the same models' residuals
(unsigned; ours signed; goal twice as fast, a hundred times for the
ellipse). Hard inputs are compared in the gate without a goal: shapes far
from the origin, tiny ones, minimal point sets and short arcs."""
import numpy as np

import _pyzenv as z

from case import Case
from tests.calib3d.calib_helpers import mat
from tests.core.expr_helpers import over

RNG = np.random.default_rng(2024)


def _line_points(n, noise):
    t = RNG.uniform(-100, 100, n)
    d = np.array([0.6, 0.8])
    return np.array([20.0, -10.0]) + t[:, None] * d + noise * RNG.normal(size=(n, 1)) * np.array([-0.8, 0.6])


def _circle_points(n, noise):
    a = RNG.uniform(0, 2 * np.pi, n)
    r = 40 + noise * RNG.normal(size=n)
    return np.c_[5 + r * np.cos(a), -3 + r * np.sin(a)]


def _ellipse_points(n, noise):
    t = RNG.uniform(0, 2 * np.pi, n)
    x, y = 50 * np.cos(t), 20 * np.sin(t)
    th = 0.4
    pts = np.c_[30 + x * np.cos(th) - y * np.sin(th), -10 + x * np.sin(th) + y * np.cos(th)]
    return pts + noise * RNG.normal(size=pts.shape)


def _plane_points(n, noise):
    nrm = np.array([0.2, -0.3, 0.9]) / np.linalg.norm([0.2, -0.3, 0.9])
    u = np.cross(nrm, [1, 0, 0])
    u /= np.linalg.norm(u)
    v = np.cross(nrm, u)
    s, t = RNG.uniform(-50, 50, (2, n))
    return np.array([1.0, 2.0, 3.0]) + s[:, None] * u + t[:, None] * v + noise * RNG.normal(size=(n, 1)) * nrm


def _with_outliers(pts, away, share=0.3):
    """Moves a share of the points by 5 to 30 along `away(points)` (unit
    directions off the shape), either way."""
    pts = pts.copy()
    bad = RNG.choice(len(pts), size=int(len(pts) * share), replace=False)
    pts[bad] += away(pts[bad]) * (RNG.uniform(5, 30, len(bad)) * RNG.choice([-1, 1], len(bad)))[:, None]
    return pts


def _off_line(p):
    return np.tile([-0.8, 0.6], (len(p), 1))


def _off_circle(p):
    d = p - [5, -3]
    return d / np.linalg.norm(d, axis=1)[:, None]


def _line_of(m):
    pt, v = z.LineFitModel_get_line_pt(m), z.LineFitModel_get_line_vector(m)
    return np.array([pt.x, pt.y], float), np.array([v.x, v.y], float)


def _circle_of(m):
    c = z.CircleFitModel_get_result(m)
    return np.array([c.center.x, c.center.y, c.radius], float)


def _ellipse_of(m):
    r = z.EllipseFitModel_get_result(m)
    return np.array([r.center.x, r.center.y, r.size.w / 2, r.size.h / 2, r.radian.radian], float)


def _same_line(scale):
    def check(a, b):
        (pa, da), (pb, db) = a[:2], b[:2]
        if len(a) > 2 and not np.array_equal(a[2], b[2]):
            return "inlier sets differ: %d vs %d" % (a[2].sum(), b[2].sum())
        if abs(1 - abs(da @ db) / np.linalg.norm(da) / np.linalg.norm(db)) > 1e-6:
            return "directions differ: %s vs %s" % (da, db)
        off = abs((pb - pa) @ np.array([-da[1], da[0]])) / np.linalg.norm(da)
        return None if off <= 1e-6 * scale else "lines %g apart" % off
    return check


def _same_params(tol, scale):
    def check(a, b):
        if isinstance(a, tuple):
            if not np.array_equal(a[1], b[1]):
                return "inlier sets differ: %d vs %d" % (a[1].sum(), b[1].sum())
            a, b = a[0], b[0]
        return None if np.allclose(a, b, rtol=tol, atol=tol * scale) else "%s vs %s" % (a, b)
    return check


def _ransac_rows():
    from skimage.measure import CircleModel, LineModelND, ransac
    rows = []
    n = 10 ** 4
    for kind, pts, model_class, peer_params in [
            ("line", _with_outliers(_line_points(n, 1e-3), _off_line), LineModelND, None),
            ("circle", _with_outliers(_circle_points(n, 1e-3), _off_circle), CircleModel, None)]:
        data = mat(pts)
        fitter = getattr(z, "new_RansacFit" + kind.capitalize())()
        getattr(z, "RansacFit%s_set_inner_thresh" % kind.capitalize())(fitter, 0.5)
        getattr(z, "RansacFit%s_set_iter_num" % kind.capitalize())(fitter, 100)
        execute = getattr(z, "RansacFit%s_execute" % kind.capitalize())
        model = getattr(z, "RansacFit%s_get_fitted_model" % kind.capitalize())(fitter)
        buf = np.zeros((n, 1))
        out = over(buf)  # the residuals written into buf
        distance = z.LineFitModel_distance if kind == "line" else z.CircleFitModel_distance

        def ours(execute=execute, fitter=fitter, model=model, data=data, out=out, buf=buf, distance=distance,
                 kind=kind):
            assert execute(fitter, data)
            distance(model, data, out)
            inliers = np.abs(buf[:, 0]) < 0.5
            return (*_line_of(model), inliers) if kind == "line" else (_circle_of(model), inliers)

        def peer(pts=pts, model_class=model_class, kind=kind):
            m, inliers = ransac(pts, model_class, min_samples=2 if kind == "line" else 3, residual_threshold=0.5,
                                max_trials=100, stop_probability=1, rng=1)
            if kind == "line":
                return m.params[0], m.params[1], inliers
            return np.array(m.params), inliers

        compare = _same_line(200) if kind == "line" else _same_params(1e-6, 40)
        rows.append(Case("fitting", "RansacFit%s execute" % kind.capitalize(), ours, peer,
                         "skimage ransac(%s)" % model_class.__name__, "10^4 points, 30% outliers, 100 iterations",
                         tol=None, compare=compare, goal=0.33, one_thread=True, threads=True))
    return rows


def _fit_rows():
    from skimage.measure import CircleModel, EllipseModel, LineModelND
    n = 10 ** 5
    rows = []
    line_pts = _line_points(n, 0.01)
    line_data = mat(line_pts)
    lm = z.new_LineFitModel()

    def ours_line():
        assert z.LineFitModel_fit(lm, line_data)
        return _line_of(lm)

    def peer_line():
        m = LineModelND()
        m.estimate(line_pts)
        return m.params[0], m.params[1]

    rows.append(Case("fitting", "LineFitModel fit", ours_line, peer_line, "skimage LineModelND.estimate",
                     "10^5 points", tol=None, compare=_same_line(200), goal=0.2, one_thread=True))

    circle_pts = _circle_points(n, 1e-3)
    circle_data = mat(circle_pts)
    cm = z.new_CircleFitModel()

    def ours_circle():
        assert z.CircleFitModel_fit(cm, circle_data)
        return _circle_of(cm)

    def peer_circle():
        m = CircleModel()
        m.estimate(circle_pts)
        return np.array(m.params)

    rows.append(Case("fitting", "CircleFitModel fit (refined)", ours_circle, peer_circle,
                     "skimage CircleModel.estimate (algebraic)", "10^5 points", tol=None,
                     compare=_same_params(1e-6, 40), goal=0.33, one_thread=True,
                     note="ours refines the algebraic circle geometrically"))

    ellipse_pts = _ellipse_points(n, 1e-3)
    ellipse_data = mat(ellipse_pts)
    em = z.new_EllipseFitModel()

    def ours_ellipse():
        assert z.EllipseFitModel_fit(em, ellipse_data)
        return _ellipse_of(em)

    def peer_ellipse():
        m = EllipseModel()
        m.estimate(ellipse_pts)
        xc, yc, a, b, th = m.params
        if a < b:
            a, b, th = b, a, th + np.pi / 2
        return np.array([xc, yc, a, b, th % np.pi])

    rows.append(Case("fitting", "EllipseFitModel fit", ours_ellipse, peer_ellipse, "skimage EllipseModel.estimate",
                     "10^5 points", tol=None, compare=_same_params(1e-6, 50), goal=0.2, one_thread=True))

    plane_pts = _plane_points(n, 0.01)
    plane_data = mat(plane_pts)
    pm = z.new_PlaneFitModel()

    def ours_plane():
        assert z.PlaneFitModel_fit(pm, plane_data)
        p = z.PlaneFitModel_get_result(pm)
        q, v = z.Plane3D_plane_point(p), z.Plane3D_norm(p)
        return np.array([q.x, q.y, q.z, v[0], v[1], v[2]])

    def peer_plane():
        c = plane_pts.mean(axis=0)
        nrm = np.linalg.svd(plane_pts - c, full_matrices=False)[2][2]
        return np.r_[c, nrm if nrm[2] >= 0 else -nrm]

    rows.append(Case("fitting", "PlaneFitModel fit", ours_plane, peer_plane, "numpy SVD plane", "10^5 points",
                     tol=None, compare=_same_params(1e-6, 50), goal=0.2, one_thread=True))
    return rows


def _distance_rows():
    from skimage.measure import CircleModel, EllipseModel, LineModelND
    n = 10 ** 5
    rows = []
    for kind, pts, peer_class in [("Line", _line_points(n, 2.0), LineModelND),
                                  ("Circle", _circle_points(n, 2.0), CircleModel),
                                  ("Ellipse", _ellipse_points(n, 2.0), EllipseModel)]:
        data = mat(pts)
        m = getattr(z, "new_%sFitModel" % kind)()
        assert getattr(z, "%sFitModel_fit" % kind)(m, data)
        peer_model = peer_class()
        if kind == "Line":
            p, d = _line_of(m)
            peer_model.params = (p, d / np.linalg.norm(d))
        elif kind == "Circle":
            peer_model.params = tuple(_circle_of(m))
        else:
            peer_model.params = tuple(_ellipse_of(m))
        buf = np.zeros((n, 1))
        out = over(buf)  # the residuals written into buf
        distance = getattr(z, "%sFitModel_distance" % kind)

        def ours(distance=distance, m=m, data=data, out=out, buf=buf):
            assert distance(m, data, out)
            return np.abs(buf[:, 0])

        def peer(peer_model=peer_model, pts=pts):
            return np.abs(peer_model.residuals(pts))

        rows.append(Case("fitting", "%sFitModel distance" % kind, ours, peer,
                         "skimage %s.residuals" % peer_class.__name__, "10^5 points", tol=1e-6,
                         goal=0.01 if kind == "Ellipse" else 0.5, one_thread=True, threads=True))
    return rows


def _hard_rows():
    from skimage.measure import CircleModel, LineModelND
    rng = np.random.default_rng(7)
    a = rng.uniform(0, 2 * np.pi, 1000)
    arc = rng.uniform(0, 0.3, 1000)
    t = rng.uniform(-1, 1, 1000)
    rows = []
    for what, pts, scale in [
            ("circle far out (1e6, radius 3)", np.c_[1e6 + 3 * np.cos(a), -2e6 + 3 * np.sin(a)], 2e6),
            ("circle of radius 1e-4", np.c_[1e-4 * np.cos(a), 1e-4 * np.sin(a)], 1e-4),
            ("circle through 3 points", np.array([[0.0, 0.0], [2.0, 0.0], [1.0, 1.0]]), 1.0),
            ("short arc (0.3 rad of radius 100)",
             np.c_[100 * np.cos(arc), 100 * np.sin(arc)] + 1e-6 * rng.normal(size=(1000, 2)), 100.0)]:
        data = mat(pts)
        cm = z.new_CircleFitModel()

        def ours(cm=cm, data=data):
            assert z.CircleFitModel_fit(cm, data)
            return _circle_of(cm)

        def peer(pts=pts):
            m = CircleModel()
            m.estimate(pts)
            return np.array(m.params)

        rows.append(Case("fitting", "CircleFitModel fit, " + what, ours, peer, "skimage CircleModel.estimate",
                         "%d points" % len(pts), tol=None, compare=_same_params(1e-6, scale), one_thread=True))
    for what, pts, scale in [("line far out (1e7)", np.c_[1e7 + t, 5e6 + 2 * t], 1e7),
                             ("line through 2 points", np.array([[0.0, 0.0], [1.0, 1.0]]), 1.0)]:
        data = mat(pts)
        lm = z.new_LineFitModel()

        def ours(lm=lm, data=data):
            assert z.LineFitModel_fit(lm, data)
            return _line_of(lm)

        def peer(pts=pts):
            m = LineModelND()
            m.estimate(pts)
            return m.params[0], m.params[1]

        rows.append(Case("fitting", "LineFitModel fit, " + what, ours, peer, "skimage LineModelND.estimate",
                         "%d points" % len(pts), tol=None, compare=_same_line(scale), one_thread=True))
    return rows


def cases():
    return _ransac_rows() + _fit_rows() + _distance_rows() + _hard_rows()
