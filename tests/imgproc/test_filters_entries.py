"""The filter entries as Python sees them: prototype lists and count texts,
the dispatchers' order, the argument probes, and the values the shorter
forms pass."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.imgproc.filter_helpers import F32, U8, Inputs, image

M, MC, MR = "zenv::Mat", "zenv::Mat const &", "zenv::Mat &"


def forms(name, full, required):
    """Prototypes of a library function with defaults: the full list, then
    one parameter fewer down to the required ones."""
    return [f"zenv::{name}({','.join(full[:n])})" for n in range(len(full), required - 1, -1)]


ADAPT_INT = [MC, MR, "double", "zenv::AdaptiveThresholdTypes", "zenv::ThresholdTypes", "int", "double"]
ADAPT_SIZE = [MC, MR, "double", "zenv::AdaptiveThresholdTypes", "zenv::AdaptiveThresholdForegroundTypes",
              "zenv::Size const &", "double"]
MORPH = [MC, MR, "zenv::MorphologyTypes", MC, "zenv::Point", "int", "zenv::BorderTypes", "zenv::Scalar const &"]
ERODE = [MC, MR, MC, "zenv::Point", "int", "zenv::BorderTypes", "zenv::Scalar const &"]
REGION_MORPH = ["lumenfold::geometry::MultiPolygon2i const &", "lumenfold::geometry::MultiPolygon2i &",
                "zenv::MorphologyTypes", "zenv::Size const &", "zenv::MorphShapes"]
INTEGRAL = [MC, MR, "zenv::OutputArray", "zenv::OutputArray", "int", "int"]

OVERLOADS = {
    "adaptive_threshold": (forms("adaptive_threshold", ADAPT_INT, 6) + forms("adaptive_threshold", ADAPT_SIZE, 6), 7),
    "box_filter": (forms("box_filter", [MC, MR, "int", "zenv::Size", "zenv::Point", "bool", "zenv::BorderTypes"], 4), 7),
    "sqr_box_filter": (forms("sqr_box_filter", [MC, MR, "int", "zenv::Size", "zenv::Point", "bool",
                                                "zenv::BorderTypes"], 4), 7),
    "filter2d": (forms("filter2d", [MC, MR, "int", MC, "zenv::Point", "double", "zenv::BorderTypes"], 4), 7),
    "separable_filter2d": (forms("separable_filter2d", [MC, MR, "int", MC, MC, "zenv::Point", "double",
                                                        "zenv::BorderTypes"], 5), 8),
    "gaussian_blur": (forms("gaussian_blur", [MC, MR, "zenv::Size", "double", "double", "zenv::BorderTypes"], 4), 6),
    "bilateral_filter": (forms("bilateral_filter", [MC, MR, "int", "double", "double", "zenv::BorderTypes"], 5), 6),
    "sobel": (forms("sobel", [MC, MR, "int", "int", "int", "int", "double", "double", "zenv::BorderTypes"], 5), 9),
    "scharr": (forms("scharr", [MC, MR, "int", "int", "int", "double", "double", "zenv::BorderTypes"], 5), 8),
    "laplacian": (forms("laplacian", [MC, MR, "int", "int", "double", "double", "zenv::BorderTypes"], 3), 7),
    "spatial_gradient": (forms("spatial_gradient", [MC, MR, MR, "zenv::BorderTypes"], 3), 4),
    "canny": (forms("canny", [MC, MR, "double", "double", "int", "bool"], 4), 6),
    "get_gaussian_kernel": (forms("get_gaussian_kernel", ["int", "double", "int"], 2), 3),
    "get_derivatives_kernels": (forms("get_derivatives_kernels", [MR, MR, "int", "int", "int", "bool", "int"], 5), 7),
    "get_gabor_kernel": (forms("get_gabor_kernel", ["zenv::Size", "double", "double", "double", "double", "double",
                                                    "int"], 5), 7),
    "erode": (forms("erode", ERODE, 3), 7),
    "dilate": (forms("dilate", ERODE, 3), 7),
    "morphology": (forms("morphology", MORPH, 4) + forms("morphology", REGION_MORPH, 4), 8),
    "get_structuring_element": (forms("get_structuring_element", ["zenv::MorphShapes", "zenv::Size", "zenv::Point"],
                                      2), 3),
    "integral": (forms("integral", INTEGRAL, 4) + forms("integral", INTEGRAL[:3] + ["int", "int"], 3) +
                 forms("integral", [MC, MR, "int"], 2), 6),
}


def overload_text(name):
    protos = OVERLOADS[name][0]
    return (f"Wrong number or type of arguments for overloaded function '{name}'.\n  Possible C/C++ prototypes are:\n"
            + "".join(f"    {p}\n" for p in protos))


@pytest.mark.parametrize("name", sorted(OVERLOADS))
def test_overload_and_count_texts(name):
    fn = getattr(z, name)
    with pytest.raises(TypeError) as e:
        fn()
    assert str(e.value) == overload_text(name)
    most = OVERLOADS[name][1]
    with pytest.raises(TypeError) as e:
        fn(*([None] * (most + 1)))
    assert str(e.value) == (f"{name} expected at most {most} arguments, got {most + 1}\n"
                            f"Additional information:\n" + overload_text(name))


@pytest.mark.parametrize("name,count", [("threshold", 5), ("auto_threshold", 3), ("median_blur", 3),
                                        ("stack_blur", 3)])
def test_fixed_count_texts(name, count):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * (count + 1)))
    assert str(e.value) == f"{name} expected {count} arguments, got {count + 1}"


@pytest.fixture
def mat():
    return Inputs()


@pytest.fixture
def img(mat):
    return mat(image((9, 10), U8, seed=1))


def test_argument_texts_of_fixed_entries(img):
    d = pyzenv.Mat()
    cases = [
        (lambda: z.threshold(None, d, 1, 2, 0), ValueError,
         "invalid null reference in method 'threshold', argument 1 of type 'zenv::Mat const &'"),
        (lambda: z.threshold(img, None, 1, 2, 0), ValueError,
         "invalid null reference in method 'threshold', argument 2 of type 'zenv::Mat &'"),
        (lambda: z.threshold(pyzenv.ZnSize(1, 1), d, 1, 2, 0), TypeError,
         "in method 'threshold', argument 1 of type 'zenv::Mat const &'"),
        (lambda: z.threshold(img, d, 10 ** 400, 2, 0), TypeError, "in method 'threshold', argument 3 of type 'double'"),
        (lambda: z.threshold(img, d, 1, 2, 1.0), TypeError,
         "in method 'threshold', argument 5 of type 'zenv::ThresholdTypes'"),
        (lambda: z.threshold(img, d, 1, 2, 2 ** 40), OverflowError,
         "in method 'threshold', argument 5 of type 'zenv::ThresholdTypes'"),
        (lambda: z.auto_threshold(img, d, "x"), TypeError, "in method 'auto_threshold', argument 3 of type 'double'"),
        (lambda: z.median_blur(img, None, 3), ValueError,
         "invalid null reference in method 'median_blur', argument 2 of type 'zenv::Mat &'"),
        (lambda: z.median_blur(img, d, 2 ** 31), OverflowError, "in method 'median_blur', argument 3 of type 'int'"),
        (lambda: z.median_blur(img, d, 3.0), TypeError, "in method 'median_blur', argument 3 of type 'int'"),
        (lambda: z.stack_blur(img, d, (3, 3)), TypeError, "in method 'stack_blur', argument 3 of type 'zenv::Size'"),
        (lambda: z.stack_blur(img, d, None), ValueError,
         "invalid null reference in method 'stack_blur', argument 3 of type 'zenv::Size'"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc) as e:
            call()
        assert str(e.value) == text


def probes(img):
    """Calls that every dispatcher refuses with its overload text: None in
    each position, a float for an int, 2**31, 10**400, 1 as a bool, tuples
    for ZnSize and ZnPoint, a Mat for an adapter."""
    d, k = pyzenv.Mat(), pyzenv.Mat()
    sz, pt = pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(-1, -1)
    return [
        ("box_filter", (img, d, -1, (3, 3))), ("box_filter", (img, d, -1, sz, (0, 0))),
        ("box_filter", (img, d, -1, sz, pt, 1)), ("box_filter", (img, d, 2 ** 31, sz)),
        ("box_filter", (img, d, -1.0, sz)), ("box_filter", (img, None, -1, sz)),
        ("sqr_box_filter", (None, d, -1, sz)), ("filter2d", (img, d, -1, k, pt, 10 ** 400)),
        ("filter2d", (img, d, -1, None)), ("separable_filter2d", (img, d, -1, k)),
        ("gaussian_blur", (img, d, (3, 3), 1.0)), ("gaussian_blur", (img, d, sz, 10 ** 400)),
        ("gaussian_blur", (img, None, sz, 1.0)), ("bilateral_filter", (img, d, 5.0, 1.0, 1.0)),
        ("bilateral_filter", (img, d, 2 ** 31, 1.0, 1.0)), ("sobel", (img, d, -1, 1, 0, 3.0)),
        ("sobel", (img, d, -1, 1)), ("laplacian", (img, d, 2 ** 31)), ("laplacian", (img, d, 1.5)),
        ("canny", (img, d, 1, 2, 3, 1)), ("canny", (img, d, "1", 2)), ("spatial_gradient", (img, d, None)),
        ("get_gaussian_kernel", (3.0, 1.0)), ("get_derivatives_kernels", (d, k, 1, 0, 3, 0)),
        ("get_derivatives_kernels", (None, k, 1, 0, 3)), ("get_gabor_kernel", ((3, 3), 1.0, 0.0, 1.0, 1.0)),
        ("get_gabor_kernel", (sz, 1.0, 0.0, 10 ** 400, 1.0)), ("erode", (img, d)), ("erode", (img, d, k, pt, 2.0)),
        ("dilate", (img, None, k)), ("dilate", (img, d, k, (0, 0))), ("morphology", (img, d, 0, k, pt, 1, 0, (1, 1))),
        ("morphology", (img, d, 2 ** 31, k)), ("get_structuring_element", (0, (3, 3))),
        ("get_structuring_element", (0, sz, (1, 1))), ("integral", (img, d, d)), ("integral", (img,)),
        ("integral", (img, d, None)), ("integral", (img, d, 1.0)), ("adaptive_threshold", (img, d, 1, 0, 0, 3.0)),
        ("adaptive_threshold", (img, d, 1, 0, 0, None)), ("adaptive_threshold", (img, d, 1, 0.0, 0, 3)),
        ("adaptive_threshold", (img, d, 1, 0, 2 ** 31, 3)), ("adaptive_threshold", (img, d, 1, 0, 0, 3, "x")),
        ("adaptive_threshold", (img, d, 1, 0, 0)),
    ]


def test_probes_end_in_the_overload_text(img):
    for name, args in probes(img):
        with pytest.raises(TypeError) as e:
            getattr(z, name)(*args)
        assert str(e.value) == overload_text(name), (name, args)


def same(a, b, dtype=U8, cn=1):
    np.testing.assert_array_equal(read(a, dtype, cn), read(b, dtype, cn))


def test_shorter_forms_pass_the_documented_values(mat):
    a = mat(image((12, 13), U8, seed=2))
    k = mat(np.array([[1, 2, 0], [0, 1, 1]], F32))
    r = mat(np.array([[1, 2, 1]], F32))
    sz, pt = pyzenv.ZnSize(3, 5), pyzenv.ZnPoint(-1, -1)
    d1, d2 = pyzenv.Mat(), pyzenv.Mat()
    pairs = [
        (lambda d: z.box_filter(a, d, -1, sz), lambda d: z.box_filter(a, d, -1, sz, pt, True, 4)),
        (lambda d: z.sqr_box_filter(a, d, -1, sz), lambda d: z.sqr_box_filter(a, d, -1, sz, pt, True, 4)),
        (lambda d: z.filter2d(a, d, -1, k), lambda d: z.filter2d(a, d, -1, k, pt, 0.0, 4)),
        (lambda d: z.separable_filter2d(a, d, -1, r, r), lambda d: z.separable_filter2d(a, d, -1, r, r, pt, 0.0, 4)),
        (lambda d: z.gaussian_blur(a, d, sz, 1.5), lambda d: z.gaussian_blur(a, d, sz, 1.5, 0.0, 4)),
        (lambda d: z.bilateral_filter(a, d, 5, 10, 2), lambda d: z.bilateral_filter(a, d, 5, 10.0, 2.0, 4)),
        (lambda d: z.sobel(a, d, -1, 1, 0), lambda d: z.sobel(a, d, -1, 1, 0, 3, 1.0, 0.0, 4)),
        (lambda d: z.scharr(a, d, -1, 1, 0), lambda d: z.scharr(a, d, -1, 1, 0, 1.0, 0.0, 4)),
        (lambda d: z.laplacian(a, d, -1), lambda d: z.laplacian(a, d, -1, 1, 1.0, 0.0, 4)),
        (lambda d: z.canny(a, d, 50, 150), lambda d: z.canny(a, d, 50, 150, 3, False)),
        (lambda d: z.erode(a, d, k), lambda d: z.erode(a, d, k, pt, 1, 0, z.morphology_default_border_value())),
        (lambda d: z.dilate(a, d, k), lambda d: z.dilate(a, d, k, pt, 1, 0, z.morphology_default_border_value())),
        (lambda d: z.morphology(a, d, 2, k),
         lambda d: z.morphology(a, d, 2, k, pt, 1, 0, z.morphology_default_border_value())),
        (lambda d: z.adaptive_threshold(a, d, 255, 0, 0, 5), lambda d: z.adaptive_threshold(a, d, 255, 0, 0, 5, 0.0)),
        (lambda d: z.adaptive_threshold(a, d, 255, 0, 1, sz),
         lambda d: z.adaptive_threshold(a, d, 255, 0, 1, sz, 0.0)),
        (lambda d: z.integral(a, d), lambda d: z.integral(a, d, -1)),
    ]
    for short, full in pairs:
        assert short(d1) is None and full(d2) is None
        same(d1, d2, {0: U8, 3: np.int16, 4: np.int32, 5: F32, 6: np.float64}[d1.depth()])
    assert z.get_gaussian_kernel(5, 1).type() == z.ZN_64FC1
    kx, ky = pyzenv.Mat(), pyzenv.Mat()
    z.get_derivatives_kernels(kx, ky, 1, 0, 3)
    assert kx.type() == z.ZN_32FC1 and read(kx, F32).ravel().tolist() == [-1, 0, 1]
    g1 = z.get_gabor_kernel(sz, 1.0, 0.5, 3.0, 1.0)
    g2 = z.get_gabor_kernel(sz, 1.0, 0.5, 3.0, 1.0, 1.5707963267948966, z.ZN_64F)
    same(g1, g2, np.float64)
    assert g1.this.own() and g1 is not g2
    s = z.get_structuring_element(z.kMorphologyCross, sz)
    same(s, z.get_structuring_element(z.kMorphologyCross, sz, pt))
    assert s.this.own()


def test_adaptive_threshold_argument_six_picks_the_family(mat):
    a = mat(image((10, 10), U8, seed=3))
    d1, d2 = pyzenv.Mat(), pyzenv.Mat()
    # 2 as argument 5 is kThresholdTruncate (refused by the library) with an
    # int block size, and kAdaptiveThresholdForegroundEqual with a ZnSize.
    with pytest.raises(ValueError):
        z.adaptive_threshold(a, d1, 255, 0, 2, 3)
    z.adaptive_threshold(a, d2, 255, 0, 2, pyzenv.ZnSize(3, 3), 300.0)
    assert (read(d2, U8) == 255).all()


def test_integral_dispatch_takes_adapters_before_ints(mat):
    a = mat(image((4, 5), U8, seed=4))
    s = pyzenv.Mat()
    sq, t = pyzenv.Mat(), pyzenv.Mat()
    z.integral(a, s, z.new__OutputArray(sq))
    assert (sq.rows, sq.cols, sq.depth()) == (5, 6, 6)
    z.integral(a, s, z.new__InputOutputArray(sq), z.new__OutputArray(t))
    assert (t.rows, t.cols) == (5, 6)
    z.integral(a, s, z.new__OutputArray(sq), 6)
    assert s.depth() == 6
    z.integral(a, s, 6)
    assert s.depth() == 6


def test_enumeration_values_pass_unchanged(mat):
    a = mat(image((5, 5), U8))
    with pytest.raises(ValueError):  # 5 is no kind; the library refuses it
        z.threshold(a, pyzenv.Mat(), 1, 2, 5)
    with pytest.raises(ValueError):
        z.box_filter(a, pyzenv.Mat(), -1, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint(-1, -1), True, 99)
    assert z.kFilterscharr == -1 and z.kCannyL2Gradient == -2147483648
    assert [z.kMorphologyRect, z.kMorphologyCross, z.kMorphologyCircle, z.kMorphologyEllipse] == [0, 1, 2, 3]


def test_huge_sizes_and_empty_images_in_a_separate_interpreter():
    from tests.helpers import run_python
    code = r'''
import numpy as np, _pyzenv as z, pyzenv
a = pyzenv.from_numpy(np.zeros((4, 5), np.uint8))
d = pyzenv.Mat()
big = 2 ** 31 - 1
calls = [
    lambda: z.box_filter(a, d, -1, pyzenv.ZnSize(big, 1)),
    lambda: z.sqr_box_filter(a, d, -1, pyzenv.ZnSize(1, big)),
    lambda: z.gaussian_blur(a, d, pyzenv.ZnSize(big, 3), 1.0),
    lambda: z.gaussian_blur(a, d, pyzenv.ZnSize(0, 0), 1e300),
    lambda: z.median_blur(a, d, big),
    lambda: z.stack_blur(a, d, pyzenv.ZnSize(big, big)),
    lambda: z.bilateral_filter(a, d, big, 1.0, 1.0),
    lambda: z.bilateral_filter(a, d, 0, 1.0, 1e300),
    lambda: z.get_gaussian_kernel(big, 1.0),
    lambda: z.get_gabor_kernel(pyzenv.ZnSize(big, big), 1.0, 0.0, 1.0, 1.0),
    lambda: z.get_gabor_kernel(pyzenv.ZnSize(0, 0), 1e300, 0.0, 1.0, 1.0),
    lambda: z.get_structuring_element(0, pyzenv.ZnSize(big, big)),
    lambda: z.erode(a, d, pyzenv.Mat(), pyzenv.ZnPoint(-1, -1), big),
    lambda: z.adaptive_threshold(a, d, 255, 0, 0, big),
]
empty = pyzenv.Mat()
calls += [lambda f=f: f() for f in (
    lambda: z.threshold(empty, d, 1, 2, 0), lambda: z.box_filter(empty, d, -1, pyzenv.ZnSize(3, 3)),
    lambda: z.median_blur(empty, d, 3), lambda: z.canny(empty, d, 1, 2), lambda: z.erode(empty, d, empty),
    lambda: z.integral(empty, d), lambda: z.auto_threshold(empty, d, 1.0), lambda: z.stack_blur(empty, d, pyzenv.ZnSize(3, 3)))]
for c in calls:
    try:
        c()
    except ValueError:
        continue
    raise SystemExit("accepted")
print("ok", d.empty())
'''
    rc, out, err = run_python(code)
    assert rc == 0 and out.strip() == "ok True", err
