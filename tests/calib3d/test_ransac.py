"""RANSAC fitters: settings and their refusals, the five models through 30 %
outliers, the cases that give False, the model copied in and lent out, the
seeds from the C runtime's rand(), and borrowed models after their owners
(in subprocesses)."""
import ctypes
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat
from tests.calib3d.test_fit_models import MODELS, POINTS, close_to_truth, result
from tests.helpers import ROOT, run_python

FITTERS = ["RansacFit" + m[:-len("FitModel")] for m in MODELS]
RNG = np.random.default_rng(3)
LIBC = ctypes.CDLL(None)


def with_outliers(model, n=200, share=0.3):
    pts = POINTS[model](n, noise=0.0)
    bad = RNG.choice(n, size=int(n * share), replace=False)
    pts[bad] += RNG.uniform(5, 40, size=(len(bad), pts.shape[1])) * RNG.choice([-1, 1], size=(len(bad), pts.shape[1]))
    return pts, bad


@pytest.mark.parametrize("fitter,model", zip(FITTERS, MODELS))
def test_settings(fitter, model):
    f = getattr(z, "new_" + fitter)()
    get_t, set_t = getattr(z, fitter + "_get_inner_thresh"), getattr(z, fitter + "_set_inner_thresh")
    get_n, set_n = getattr(z, fitter + "_get_iter_num"), getattr(z, fitter + "_set_iter_num")
    assert (get_t(f), get_n(f)) == (0.5, 10)
    assert set_t(f, -0.1) is False and get_t(f) == 0.5
    assert set_t(f, 2) is True and get_t(f) == 2.0
    assert set_t(f, 0) is True and get_t(f) == 0.0
    assert set_t(f, math.nan) is True and math.isnan(get_t(f))  # NaN is not below zero: stored
    assert set_n(f, -1) is False and get_n(f) == 10
    assert set_n(f, 0) is True and get_n(f) == 0
    with pytest.raises(OverflowError, match=r"^in method '%s_set_iter_num', argument 2 of type 'int'$" % fitter):
        set_n(f, 2 ** 31)
    with pytest.raises(TypeError, match=r"^in method '%s_set_iter_num', argument 2 of type 'int'$" % fitter):
        set_n(f, 1.0)
    with pytest.raises(ValueError, match=r"^invalid null reference in method '%s_set_fit_model', argument 2 of type "
                                         r"'zenv::%s const &'$" % (fitter, model)):
        getattr(z, fitter + "_set_fit_model")(f, None)
    other = z.new_SphereFitModel() if model != "SphereFitModel" else z.new_PlaneFitModel()
    with pytest.raises(TypeError, match=r"^in method '%s_set_fit_model', argument 2 of type 'zenv::%s const &'$"
                       % (fitter, model)):
        getattr(z, fitter + "_set_fit_model")(f, other)
    with pytest.raises(TypeError, match=r"^in method '%s_get_fitted_model', argument 1 of type "
                                         r"'zenv::RansacFit< zenv::%s > const \*'$" % (fitter, model)):
        getattr(z, fitter + "_get_fitted_model")(other)


@pytest.mark.parametrize("fitter,model", zip(FITTERS, MODELS))
def test_fits_through_outliers(fitter, model):
    pts, bad = with_outliers(model)
    f = getattr(z, "new_" + fitter)()
    getattr(z, fitter + "_set_inner_thresh")(f, 0.05)
    getattr(z, fitter + "_set_iter_num")(f, 300)
    LIBC.srand(7)
    assert getattr(z, fitter + "_execute")(f, mat(pts)) is True
    m = getattr(z, fitter + "_get_fitted_model")(f)
    assert close_to_truth(model, m, 1e-3 if model != "EllipseFitModel" else 3e-3)
    # The same seed of rand() repeats the run exactly.
    first = result(model, m)
    LIBC.srand(7)
    assert getattr(z, fitter + "_execute")(f, mat(pts)) is True
    assert all(np.array_equal(a, b) for a, b in zip(np.atleast_1d(first), np.atleast_1d(result(model, m))))


def test_execute_gives_false():
    f = z.new_RansacFitLine()
    pts = mat(POINTS["LineFitModel"](20))
    assert z.RansacFitLine_execute(f, pyzenv.Mat()) is False
    assert z.RansacFitLine_execute(f, mat(np.zeros((1, 2)))) is False  # fewer rows than a sample
    assert z.RansacFitLine_execute(f, pts.reshape(2, 10)) is False  # two channels
    z.RansacFitLine_set_iter_num(f, 0)
    assert z.RansacFitLine_execute(f, pts) is False
    z.RansacFitLine_set_iter_num(f, 10)
    z.RansacFitLine_set_inner_thresh(f, 0)  # strict: no inlier
    assert z.RansacFitLine_execute(f, pts) is False
    z.RansacFitLine_set_inner_thresh(f, math.nan)
    assert z.RansacFitLine_execute(f, pts) is False
    z.RansacFitLine_set_inner_thresh(f, 0.5)
    assert z.RansacFitLine_execute(f, pts) is True
    # n equal to k: every iteration samples both points.
    assert z.RansacFitLine_execute(f, mat(POINTS["LineFitModel"](2))) is True


# (count, rows): count x (rows + 624) against the 2^26 cap (a run at the cap
# itself takes seconds, so only the refusals are here).
@pytest.mark.parametrize("count,rows", [
    (2 ** 30, 20),
    (2 ** 31 - 1, 5),
    (2 ** 26 // 1024 + 1, 400),   # one iteration over the cap, counting the twister's 624 words
])
def test_iteration_count_capped_before_any_work(count, rows):
    f = z.new_RansacFitEllipse()
    pts = mat(POINTS["EllipseFitModel"](rows))
    z.RansacFitEllipse_set_iter_num(f, count)
    before = result("EllipseFitModel", z.RansacFitEllipse_get_fitted_model(f))
    LIBC.srand(11)
    first = LIBC.rand()
    LIBC.srand(11)
    with pytest.raises(ValueError, match=r"^The iteration count gives more than 2\^26 steps over the data$"):
        z.RansacFitEllipse_execute(f, pts)
    # No sample was drawn and the model is untouched; the count stays as stored.
    assert LIBC.rand() == first
    assert np.array_equal(result("EllipseFitModel", z.RansacFitEllipse_get_fitted_model(f)), before)
    assert z.RansacFitEllipse_get_iter_num(f) == count
    # The refusals that come first still give False.
    assert z.RansacFitEllipse_execute(f, pyzenv.Mat()) is False
    assert z.RansacFitEllipse_execute(f, mat(np.zeros((2, 2)))) is False  # fewer rows than a sample


def test_model_copied_in_and_lent_out():
    f = z.new_RansacFitCircle()
    m = z.new_CircleFitModel()
    z.CircleFitModel_set_fit_mode(m, z.kHuber)
    z.RansacFitCircle_set_fit_model(f, m)
    z.CircleFitModel_set_fit_mode(m, z.kTukey)  # later changes stay outside
    lent = z.RansacFitCircle_get_fitted_model(f)
    assert z.CircleFitModel_get_fit_mode(lent) == z.kHuber
    z.CircleFitModel_set_fit_mode(lent, z.kLeastSquare)  # the fitter's own model
    again = z.RansacFitCircle_get_fitted_model(f)
    assert again is not lent and z.CircleFitModel_get_fit_mode(again) == z.kLeastSquare
    del lent, again
    assert z.CircleFitModel_get_fit_mode(z.RansacFitCircle_get_fitted_model(f)) == z.kLeastSquare
    assert z.delete_CircleFitModel(z.RansacFitCircle_get_fitted_model(f)) is None  # borrowed: frees nothing
    assert z.CircleFitModel_get_fit_mode(z.RansacFitCircle_get_fitted_model(f)) == z.kLeastSquare
    assert z.RansacFitPlane_get_fitted_model(None) is None


def test_borrowed_models_and_results_outlive_their_owners():
    code = """
import numpy as np, _pyzenv as z
from tests.calib3d.calib_helpers import mat
from tests.calib3d.test_fit_models import POINTS
f = z.new_RansacFitPlane()
m = z.RansacFitPlane_get_fitted_model(f)
plane = z.PlaneFitModel_get_result(m)
del f, m
assert z.PlaneFitModel_fit(z.RansacFitPlane_get_fitted_model(z.new_RansacFitPlane()), mat(POINTS['PlaneFitModel'](5)))
f = z.new_RansacFitSphere()
s = z.SphereFitModel_get_result(z.RansacFitSphere_get_fitted_model(f))
z.delete_RansacFitSphere(f)
print(z.Plane3D_valid(plane), z.Sphere3D_radius(s))
c = z.new_CircleFitModel()
res = z.CircleFitModel_get_result(c)
z.delete_CircleFitModel(c)
print(res.radius)
for entry, arg in (('RansacFitLine_execute', (mat(np.zeros((3, 2))),)), ('PlaneFitModel_get_result', ()),
                   ('LineFitModel_get_line_pt', ()), ('FitModelBase_get_min_sample_num', ())):
    try:
        getattr(z, entry)(None, *arg)
    except TypeError as e:
        print(e)
"""
    rc, out, err = run_python(code, extra_path=(ROOT,))
    assert rc == 0, err
    assert out.splitlines() == [
        "False 0.0", "0.0",
        "in method 'RansacFitLine_execute', argument 1 of type 'zenv::RansacFit< zenv::LineFitModel > *'",
        "in method 'PlaneFitModel_get_result', argument 1 of type 'zenv::PlaneFitModel const *'",
        "in method 'LineFitModel_get_line_pt', argument 1 of type 'zenv::LineFitModel const *'",
        "in method 'FitModelBase_get_min_sample_num', argument 1 of type 'zenv::FitModelBase *'"]
