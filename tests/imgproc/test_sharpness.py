"""The sharpness evaluator: settings and their refusals, the four measures
against NumPy formulas, regions clipped to the image, measures falling under
blur, results independent of the thread count, the entries' texts, and None
or deleted evaluators in a fresh interpreter."""
import ctypes
import glob
import math
import os

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import exported_copy_members, run_python
from tests.imgproc.filter_helpers import F32, F64, I16, U8, U16, correlate, image
from tests.imgproc.ops_helpers import pointers, set_threads

E = pyzenv.EvaluateImageSharpness
METHODS = [E.kStepDiffer, E.kSelfCorrelation, E.kGradientEnergy, E.kBandPassFilter]


def rect(x, y, w, h):
    return pyzenv.Rect2i(pyzenv.Point2i(x, y), w, h)


def evaluate(mat, a, method, region=None, **settings):
    e = E()
    assert e.set_sharpness_method(method)
    for name, values in settings.items():
        assert getattr(e, "set_" + name)(*values)
    assert e.execute(mat(a), region or rect(0, 0, a.shape[1], a.shape[0])) is True
    return e.get_result()


def test_constants_in_order():
    assert [z.EvaluateImageSharpness_kStepDiffer, z.EvaluateImageSharpness_kSelfCorrelation,
            z.EvaluateImageSharpness_kGradientEnergy, z.EvaluateImageSharpness_kBandPassFilter] == [0, 1, 2, 3]
    names = [k for k in vars(z) if k.startswith("EvaluateImageSharpness_k")]
    assert names == ["EvaluateImageSharpness_kStepDiffer", "EvaluateImageSharpness_kSelfCorrelation",
                     "EvaluateImageSharpness_kGradientEnergy", "EvaluateImageSharpness_kBandPassFilter"]


def settings(e):
    iv, (ix, iy) = pointers(pyzenv.ZnVec2i, 2)
    gv, (gx, gy) = pointers(pyzenv.ZnVec2d, 2)
    bv, (bl, bh) = pointers(pyzenv.ZnVec2d, 2)
    assert e.get_differ_step(ix, iy) is None
    assert e.get_gradient_smooth_sigma(gx, gy) is None
    assert e.get_bandpass_filter_range(bl, bh) is None
    return e.get_sharpness_method(), (iv[0], iv[1]), (gv[0], gv[1]), (bv[0], bv[1])


def test_defaults():
    e = E()
    assert settings(e) == (E.kGradientEnergy, (1, 1), (1.0, 1.0), (1.0, 3.0))
    assert type(e.get_result()) is float and e.get_result() == 0.0


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("setter,values,accepted", [
    ("sharpness_method", (E.kBandPassFilter,), True),
    ("sharpness_method", (E.kStepDiffer,), True),
    ("sharpness_method", (7,), False),
    ("sharpness_method", (-1,), False),
    ("differ_step", (2, 3), True),
    ("differ_step", (0, 4), True),
    ("differ_step", (5, 0), True),
    ("differ_step", (0, 0), False),
    ("differ_step", (-1, 2), False),
    ("differ_step", (2, -2**31), False),
    ("gradient_smooth_sigma", (2, 3), True),           # ints are taken as doubles
    ("gradient_smooth_sigma", (0.5, 128.0), True),
    ("gradient_smooth_sigma", (0.0, 1.0), False),
    ("gradient_smooth_sigma", (1.0, -1.0), False),
    ("gradient_smooth_sigma", (1.0, 128.5), False),
    ("gradient_smooth_sigma", (NAN, 1.0), False),
    ("gradient_smooth_sigma", (1.0, INF), False),
    ("bandpass_filter_range", (0.5, 6), True),
    ("bandpass_filter_range", (2.0, 2.0), False),
    ("bandpass_filter_range", (3.0, 2.0), False),
    ("bandpass_filter_range", (0.0, 2.0), False),
    ("bandpass_filter_range", (1.0, 129.0), False),
    ("bandpass_filter_range", (NAN, 2.0), False),
])
def test_setters_validate_and_refusals_change_nothing(setter, values, accepted):
    e = E()
    before = settings(e)
    assert getattr(z, "EvaluateImageSharpness_set_" + setter)(e, *values) is accepted
    after = settings(e)
    if not accepted:
        assert after == before
    else:
        stored = {"sharpness_method": after[0], "differ_step": after[1], "gradient_smooth_sigma": after[2],
                  "bandpass_filter_range": after[3]}[setter]
        assert stored == (values[0] if len(values) == 1 else tuple(values))


# ---- the measures against NumPy --------------------------------------------------------------

def step_differ(a, sx, sy):
    a = a.astype(F64)
    total = 0.0
    if 0 < sx < a.shape[1]:
        total += np.mean((a[:, sx:] - a[:, :-sx]) ** 2)
    if 0 < sy < a.shape[0]:
        total += np.mean((a[sy:] - a[:-sy]) ** 2)
    return total


def self_correlation(a, sx, sy):
    a = a.astype(F64)
    total = 0.0
    w, h = a.shape[1], a.shape[0]
    if 0 < 2 * sx < w:
        total += np.mean(a[:, :w - 2 * sx] * (a[:, sx:w - sx] - a[:, 2 * sx:]))
    if 0 < 2 * sy < h:
        total += np.mean(a[:h - 2 * sy] * (a[sy:h - sy] - a[2 * sy:]))
    return total


def gaussian(a, sx, sy):
    def taps(s):
        r = math.ceil(4 * s)
        k = np.exp(-np.arange(-r, r + 1) ** 2 / (2 * s * s))
        return k / k.sum()
    return correlate(a, np.outer(taps(sy), taps(sx)))


def central(a):
    p = np.pad(a, 1, mode="reflect")
    return (p[1:-1, 2:] - p[1:-1, :-2]) / 2, (p[2:, 1:-1] - p[:-2, 1:-1]) / 2


@pytest.mark.parametrize("dtype", [U8, U16, I16, F32, F64])
@pytest.mark.parametrize("steps", [(1, 1), (2, 0), (0, 3), (3, 2)])
def test_step_measures_against_formulas(mat, dtype, steps):
    a = image((23, 31), dtype, seed=3)
    got = evaluate(mat, a, E.kStepDiffer, differ_step=steps)
    assert math.isclose(got, step_differ(a, *steps), rel_tol=1e-12)
    got = evaluate(mat, a, E.kSelfCorrelation, differ_step=steps)
    assert math.isclose(got, self_correlation(a, *steps), rel_tol=1e-9, abs_tol=1e-9 * np.var(a.astype(F64)))


@pytest.mark.parametrize("sigmas", [(1.0, 1.0), (0.7, 2.5)])
def test_gradient_energy_against_formula(mat, sigmas):
    a = image((26, 21), U8, seed=4)
    gx, gy = central(gaussian(a.astype(F64), *sigmas))
    got = evaluate(mat, a, E.kGradientEnergy, gradient_smooth_sigma=sigmas)
    assert math.isclose(got, np.mean(gx ** 2 + gy ** 2), rel_tol=1e-4)


def test_band_energy_against_formula(mat):
    a = image((24, 27), F32, seed=5)
    band = gaussian(a.astype(F64), 0.8, 0.8) - gaussian(a.astype(F64), 2.0, 2.0)
    got = evaluate(mat, a, E.kBandPassFilter, bandpass_filter_range=(0.8, 2.0))
    assert math.isclose(got, np.mean(band ** 2), rel_tol=1e-4)


def test_channels_count_every_element(mat):
    a = image((15, 17, 3), U8, seed=6)
    for method in METHODS:
        alone = [evaluate(mat, np.ascontiguousarray(a[..., c]), method) for c in range(3)]
        assert math.isclose(evaluate(mat, a, method), np.mean(alone), rel_tol=1e-5)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("dtype,shape,value", [(U8, (40, 37), 200), (U16, (40, 37), 10000), (F32, (40, 37), 1e4),
                                               (F64, (40, 37, 3), 7.25)])
def test_flat_images_give_exactly_zero(mat, method, dtype, shape, value):
    a = np.full(shape, value, dtype)
    settings = dict(gradient_smooth_sigma=(0.7, 2.3), bandpass_filter_range=(0.6, 5.5))
    assert evaluate(mat, a, method, rect(3, 4, 20, 20), **settings) == 0.0
    if dtype == F32 and method != E.kBandPassFilter:
        # A non-finite first pixel of the smoothed window that never reaches the region.
        a[0, 0] = np.nan
        assert evaluate(mat, a, method, rect(5, 5, 20, 20)) == 0.0


# ---- regions -------------------------------------------------------------------------------

@pytest.mark.parametrize("method", METHODS)
def test_regions_are_clipped_to_the_image(mat, method):
    a = image((40, 50), U8, seed=7)
    inside = evaluate(mat, a, method, rect(10, 5, 30, 20))
    # The same pixels reached from a rectangle that overhangs the image.
    corner = evaluate(mat, a, method, rect(35, 30, 1000, 1000))
    assert math.isclose(corner, evaluate(mat, a, method, rect(35, 30, 15, 10)), rel_tol=1e-12)
    assert math.isclose(evaluate(mat, a, method, rect(-8, -9, 58, 49)), evaluate(mat, a, method), rel_tol=1e-12)
    if method in (E.kStepDiffer, E.kSelfCorrelation):
        # Pairs lie inside the region: the region alone as an image gives the same.
        assert math.isclose(inside, evaluate(mat, np.ascontiguousarray(a[5:25, 10:40]), method), rel_tol=1e-12)
    else:
        # The smoothing reads the image around the region.
        assert not math.isclose(inside, evaluate(mat, np.ascontiguousarray(a[5:25, 10:40]), method), rel_tol=1e-6)


@pytest.mark.parametrize("method", METHODS)
def test_a_view_reads_its_parent_around_the_region(mat, method):
    a = image((40, 50), U8, seed=10)
    view = pyzenv.Mat(mat(a), pyzenv.Range(6, 30), pyzenv.Range(9, 41))
    whole = evaluate(mat, a, method, rect(9, 6, 32, 24))
    assert evaluate(lambda m: m, view, method, rect(0, 0, 32, 24)) == whole
    # A rectangle overhanging the view is clipped to the view, not to its parent.
    assert evaluate(lambda m: m, view, method, rect(-5, -5, 100, 100)) == whole


@pytest.mark.parametrize("region", [(50, 0, 5, 5), (0, 40, 5, 5), (-5, 0, 5, 5), (3, 3, 0, 7), (3, 3, 7, 0),
                                    (2**31 - 1, 2**31 - 1, 4, 4)])
def test_empty_regions_give_false_and_reset_the_result(mat, region):
    a = image((40, 50), U8, seed=8)
    e = E()
    assert e.execute(mat(a), rect(0, 0, 50, 40)) is True and e.get_result() > 0
    assert e.execute(mat(a), rect(*region)) is False
    assert e.get_result() == 0.0


def test_unusable_images_and_regions_without_pairs_give_false(mat):
    e = E()
    assert e.execute(pyzenv.Mat(), rect(0, 0, 5, 5)) is False
    a = image((6, 6), U8)
    e.set_sharpness_method(E.kStepDiffer)
    assert e.set_differ_step(6, 6) and e.execute(mat(a), rect(0, 0, 6, 6)) is False
    assert e.set_differ_step(5, 0) and e.execute(mat(a), rect(0, 0, 6, 6)) is True
    e.set_sharpness_method(E.kSelfCorrelation)
    assert e.set_differ_step(3, 3) and e.execute(mat(a), rect(0, 0, 6, 6)) is False
    e.set_sharpness_method(E.kGradientEnergy)
    assert e.execute(mat(a), rect(2, 2, 1, 1)) is True   # one pixel is a region


@pytest.mark.parametrize("method", METHODS)
def test_every_measure_falls_as_a_pattern_is_blurred(mat, method):
    y, x = np.mgrid[0:64, 0:64]
    bars = np.where(((x // 6) + (y // 9)) % 2 == 0, 200.0, 40.0)
    results = [evaluate(mat, bars if s == 0 else gaussian(bars, s, s).astype(F64), method)
               for s in (0, 0.8, 1.6, 3.2)]
    assert all(a > b for a, b in zip(results, results[1:])), results


@pytest.mark.parametrize("method", METHODS)
def test_results_do_not_depend_on_the_thread_count(mat, method):
    a = image((301, 257), U16, seed=9)
    region = rect(3, 4, 250, 290)
    try:
        set_threads(1)
        one = evaluate(mat, a, method, region)
    finally:
        set_threads(-1)
    assert evaluate(mat, a, method, region) == one


# ---- entries and texts ---------------------------------------------------------------------

def test_argument_texts():
    e = E()
    iv, (ix, iy) = pointers(pyzenv.ZnVec2i, 2)
    dv, (dx, dy) = pointers(pyzenv.ZnVec2d, 2)
    cases = [
        (TypeError, "in method 'EvaluateImageSharpness_set_sharpness_method', argument 2 of type "
                    "'zenv::EvaluateImageSharpness::SharpnessMethod'", lambda: e.set_sharpness_method(1.0)),
        (OverflowError, "in method 'EvaluateImageSharpness_set_sharpness_method', argument 2 of type "
                        "'zenv::EvaluateImageSharpness::SharpnessMethod'", lambda: e.set_sharpness_method(2**31)),
        (TypeError, "in method 'EvaluateImageSharpness_set_differ_step', argument 3 of type 'int'",
         lambda: e.set_differ_step(1, 2.5)),
        (TypeError, "in method 'EvaluateImageSharpness_set_bandpass_filter_range', argument 2 of type 'double'",
         lambda: e.set_bandpass_filter_range("1", 2)),
        (TypeError, "in method 'EvaluateImageSharpness_get_differ_step', argument 2 of type 'int &'",
         lambda: e.get_differ_step(1, 2)),
        (ValueError, "invalid null reference in method 'EvaluateImageSharpness_get_differ_step', argument 2 of "
                     "type 'int &'", lambda: e.get_differ_step(None, iy)),
        (ValueError, "invalid null reference in method 'EvaluateImageSharpness_get_bandpass_filter_range', "
                     "argument 3 of type 'double &'", lambda: e.get_bandpass_filter_range(dx, None)),
        (TypeError, "in method 'EvaluateImageSharpness_get_gradient_smooth_sigma', argument 2 of type 'double &'",
         lambda: e.get_gradient_smooth_sigma(ix, iy)),
        (ValueError, "invalid null reference in method 'EvaluateImageSharpness_execute', argument 2 of type "
                     "'zenv::Mat const &'", lambda: e.execute(None, rect(0, 0, 1, 1))),
        (ValueError, "invalid null reference in method 'EvaluateImageSharpness_execute', argument 3 of type "
                     "'lumenfold::geometry::Rect2i const &'", lambda: e.execute(pyzenv.Mat(), None)),
        (TypeError, "in method 'EvaluateImageSharpness_execute', argument 3 of type "
                    "'lumenfold::geometry::Rect2i const &'", lambda: e.execute(pyzenv.Mat(), pyzenv.Rect2f())),
        (TypeError, "EvaluateImageSharpness_set_differ_step expected 3 arguments, got 2",
         lambda: z.EvaluateImageSharpness_set_differ_step(e, 1)),
    ]
    for kind, text, call in cases:
        with pytest.raises(kind) as info:
            call()
        assert str(info.value) == text


def test_out_parameters_write_through_pointers_that_reach_one_element():
    e = E()
    assert e.set_differ_step(4, 5) and e.set_bandpass_filter_range(2, 7)
    iv, dv = pyzenv.ZnVec2i(), pyzenv.ZnVec2d()
    e.get_differ_step(iv(1), iv(1))          # the last element: exactly one int left
    e.get_bandpass_filter_range(dv(0), dv(1))
    assert (iv[0], iv[1], dv[0], dv[1]) == (0, 5, 2.0, 7.0)


def test_none_and_deleted_evaluators_in_a_fresh_interpreter():
    code = """
import pyzenv, _pyzenv as z
v = pyzenv.ZnVec2i(); d = pyzenv.ZnVec2d()
r = pyzenv.Rect2i(pyzenv.Point2i(0, 0), 2, 2)
calls = [("set_sharpness_method", (1,)), ("get_sharpness_method", ()), ("set_differ_step", (1, 1)),
         ("get_differ_step", (v(0), v(1))), ("set_gradient_smooth_sigma", (1, 1)),
         ("get_gradient_smooth_sigma", (d(0), d(1))), ("set_bandpass_filter_range", (1, 2)),
         ("get_bandpass_filter_range", (d(0), d(1))), ("execute", (pyzenv.Mat(), r)), ("get_result", ())]
e = pyzenv.EvaluateImageSharpness()
print(z.delete_EvaluateImageSharpness(e), z.delete_EvaluateImageSharpness(e), z.delete_EvaluateImageSharpness(None))
for target in (None, e):
    for name, args in calls:
        try:
            getattr(z, "EvaluateImageSharpness_" + name)(target, *args)
            print("no error", name)
        except TypeError as err:
            print(err)
# Pointer objects keep their vectors alive through the call.
e = pyzenv.EvaluateImageSharpness()
p, q = pyzenv.ZnVec2i()(0), pyzenv.ZnVec2i()(1)
e.set_differ_step(4, 5)
e.get_differ_step(p, q)
del e
print("done")
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == "None None None" and lines[-1] == "done"
    const = {"get_sharpness_method", "get_differ_step", "get_gradient_smooth_sigma", "get_bandpass_filter_range",
             "get_result"}
    names = ["set_sharpness_method", "get_sharpness_method", "set_differ_step", "get_differ_step",
             "set_gradient_smooth_sigma", "get_gradient_smooth_sigma", "set_bandpass_filter_range",
             "get_bandpass_filter_range", "execute", "get_result"]
    expected = ["in method 'EvaluateImageSharpness_%s', argument 1 of type 'zenv::EvaluateImageSharpness %s*'"
                % (n, "const " if n in const else "") for n in names]
    assert lines[1:-1] == expected * 2


def test_out_parameters_keep_their_vectors_alive():
    code = """
import pyzenv, _pyzenv as z
v, w = pyzenv.ZnVec2i(), pyzenv.ZnVec2d()
p, q, r, s = v(0), v(1), w(0), w(1)
z.delete_ZnVec2i(v)
del v, w
junk = [pyzenv.ZnVec2d(9, 9) for _ in range(2000)]
e = pyzenv.EvaluateImageSharpness()
e.set_differ_step(4, 5); e.set_bandpass_filter_range(2, 7)
e.get_differ_step(p, q); e.get_bandpass_filter_range(r, s)
a, b = pyzenv.ZnVec2i(p), pyzenv.ZnVec2d(r)
print(a[0], a[1], b[0], b[1])
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["4", "5", "2.0", "7.0"]


def test_one_argument_entries_take_exactly_the_object():
    for name in ("delete_EvaluateImageSharpness", "EvaluateImageSharpness_get_sharpness_method",
                 "EvaluateImageSharpness_get_result"):
        with pytest.raises(TypeError):
            getattr(z, name)()
    with pytest.raises(TypeError):
        z.new_EvaluateImageSharpness(1)


def test_module_copy_and_assignment_share_the_implementation():
    _, copy, assign, destroy = exported_copy_members(      # the destructor is the library's
        z.__file__, "_ZN4zenv22EvaluateImageSharpness",
        glob.glob(os.path.join(os.path.dirname(z.__file__), "libzenv.so*"))[0])
    p, q = E(), E()
    held = (ctypes.c_double * 8)()      # room for the object
    copy(ctypes.addressof(held), int(p.this))
    assert assign(int(q.this), ctypes.addressof(held)) == int(q.this)
    destroy(ctypes.addressof(held))
    assert p.set_differ_step(7, 8) and q.set_sharpness_method(E.kSelfCorrelation)
    assert settings(q)[:2] == settings(p)[:2] == (E.kSelfCorrelation, (7, 8))
    del p                                # q keeps the shared implementation
    assert settings(q)[:2] == (E.kSelfCorrelation, (7, 8))
