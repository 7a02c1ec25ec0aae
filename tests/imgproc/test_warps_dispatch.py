"""The entries of the geometric transforms: argument counts, dispatch, the
values passed for omitted arguments, and the error texts."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read

P, R = pyzenv.Point2f, pyzenv.Radian
VEC = "std::vector< lumenfold::geometry::Point2f,std::allocator< lumenfold::geometry::Point2f > > const &"
M, MO = "zenv::Mat const &", "zenv::Mat &"


def overload_text(name, *protos):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in protos))


def prototypes(name, params, shortest):
    return ["zenv::%s(%s)" % (name, ",".join(params[:n])) for n in range(len(params), shortest - 1, -1)]


WARP = [M, MO, M, "zenv::Size", "zenv::InterMethod", "zenv::BorderTypes", "zenv::Scalar const &"]
REMAP = [M, MO, M, M, "zenv::InterMethod", "zenv::BorderTypes", "zenv::Scalar const &"]
RESIZE = [M, MO, "zenv::Size", "double", "double", "zenv::InterMethod"]
TRANSLATE = [M, MO, "double", "double", "zenv::InterMethod", "bool", "zenv::Scalar const &"]
ROTATE = [M, MO, "lumenfold::geometry::Radian const &", "zenv::InterMethod", "bool"]
SHEAR = [M, MO, "zenv::Size", "zenv::ShearMode", "lumenfold::geometry::Radian const &", "zenv::InterMethod"]
TEXTS = {
    "warp_affine": overload_text("warp_affine", *prototypes("warp_affine", WARP, 4)),
    "warp_perspective": overload_text("warp_perspective", *prototypes("warp_perspective", WARP, 4)),
    "remap": overload_text("remap", *prototypes("remap", REMAP, 4)),
    "resize": overload_text("resize", *prototypes("resize", RESIZE, 3)),
    "translate": overload_text("translate", *prototypes("translate", TRANSLATE, 4)),
    "rotate": overload_text("rotate", *prototypes("rotate", ROTATE, 3)),
    "shear": overload_text("shear", *prototypes("shear", SHEAR, 5)),
    "get_affine_mat": overload_text(
        "get_affine_mat", "zenv::get_affine_mat(%s,%s,zenv::Mat &)" % (VEC, VEC),
        "zenv::get_affine_mat(lumenfold::geometry::Point2f const &,lumenfold::geometry::Radian const &,"
        "lumenfold::geometry::Point2f const &,lumenfold::geometry::Radian const &,zenv::Mat &)"),
}
MOST = {"warp_affine": 7, "warp_perspective": 7, "remap": 7, "resize": 6, "translate": 7, "rotate": 5, "shear": 6,
        "get_affine_mat": 5}


def src8(img):
    return img(np.arange(48, dtype=np.uint8).reshape(6, 8))


def pts(*xy):
    return pyzenv.Point2fVec([P(float(x), float(y)) for x, y in xy])


S = pyzenv.ZnSize
EYE = np.array([[1.0, 0, 0], [0, 1, 0]])

# Each row: entry, a function of the image maker giving the arguments.
OVERLOAD_REFUSALS = [
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE))),                              # too few
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE), (8, 6))),                      # tuple size
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE), pyzenv.ZnSize2f(8, 6))),
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE), S(8, 6), 1.0)),                # float method
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE), S(8, 6), 2**31)),
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE), S(8, 6), 1, 0, None)),
    ("warp_affine", lambda im: (src8(im), pyzenv.Mat(), im(EYE), S(8, 6), 1, 0, pyzenv.ZnVec4d())),
    ("warp_affine", lambda im: (None, pyzenv.Mat(), im(EYE), S(8, 6))),
    ("warp_perspective", lambda im: (src8(im), None, im(np.eye(3)), S(8, 6))),
    ("remap", lambda im: (src8(im), pyzenv.Mat(), None, pyzenv.Mat())),
    ("remap", lambda im: (src8(im), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), 1, 0, None)),
    ("resize", lambda im: (src8(im), pyzenv.Mat(), (4, 3))),
    ("resize", lambda im: (src8(im), pyzenv.Mat(), S(0, 0), 10**400)),
    ("resize", lambda im: (src8(im), pyzenv.Mat(), S(4, 3), 0.0, 0.0, 1.5)),
    ("translate", lambda im: (src8(im), pyzenv.Mat(), 1, 2, 1, 1)),                            # 1 as bool
    ("translate", lambda im: (src8(im), pyzenv.Mat(), 10**400, 0)),
    ("rotate", lambda im: (src8(im), pyzenv.Mat(), 0.5)),                                      # float angle
    ("rotate", lambda im: (src8(im), pyzenv.Mat(), R(0.5), 1, 1)),
    ("rotate", lambda im: (src8(im), pyzenv.Mat(), R(0.5), -2**31 - 1)),
    ("shear", lambda im: (src8(im), pyzenv.Mat(), S(0, 0), 0)),
    ("shear", lambda im: (src8(im), pyzenv.Mat(), S(0, 0), 0, 0.3)),
    ("shear", lambda im: (src8(im), pyzenv.Mat(), S(0, 0), 2**31, R(0.3))),
    ("get_affine_mat", lambda im: ([P(0, 0), P(1, 0), P(0, 1)], pts((0, 0), (1, 0), (0, 1)), pyzenv.Mat())),
    ("get_affine_mat", lambda im: (pyzenv.ZnPoint2fVec(), pts(), pyzenv.Mat())),
    ("get_affine_mat", lambda im: (P(0, 0), R(0), P(1, 1), pyzenv.Mat())),
    ("get_affine_mat", lambda im: (pyzenv.ZnPoint2f(0, 0), R(0), P(1, 1), R(0), pyzenv.Mat())),
    ("get_affine_mat", lambda im: (P(0, 0), 0.0, P(1, 1), R(0), pyzenv.Mat())),
]


@pytest.mark.parametrize("name, args", OVERLOAD_REFUSALS)
def test_refused_arguments_end_in_the_overload_text(img, name, args):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*args(img))
    assert str(e.value) == TEXTS[name]


@pytest.mark.parametrize("name", sorted(MOST))
def test_too_many_arguments_give_the_count_text_and_the_overloads(name):
    n = MOST[name] + 1
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * n))
    assert str(e.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (
        name, MOST[name], n, TEXTS[name])


# Shorter forms pass the library's defaults: each short call gives the result
# of the full call with the values written out.
SHORT_FORMS = [
    ("warp_affine", lambda im: (im(EYE * 0.7), S(9, 7)), [(), (1,), (1, 0), (1, 0, "zero")]),
    ("warp_perspective", lambda im: (im(np.array([[0.7, 0, 1], [0, 0.7, 0], [0, 0.01, 1]])), S(9, 7)),
     [(), (1,), (1, 0), (1, 0, "zero")]),
    ("remap", lambda im: (im(np.dstack(np.mgrid[0:7, 0:9][::-1]).astype(np.float32) * 0.7 - 0.5), pyzenv.Mat()),
     [(), (1,), (1, 0), (1, 0, "zero")]),
    ("resize", lambda im: (S(5, 4),), [(), (0.0,), (0.0, 0.0), (0.0, 0.0, 1)]),
    ("resize", lambda im: (S(0, 0), 0.5), [(0.5,), (0.5, 1)]),
    ("translate", lambda im: (3, -2.5), [(), (1,), (1, True), (1, True, "zero")]),
    ("rotate", lambda im: (R(0.3),), [(), (1,), (1, True)]),
    ("shear", lambda im: (S(0, 0), pyzenv.kShearVertical, R(0.3)), [(), (1,)]),
]


@pytest.mark.parametrize("name, middle, tails", SHORT_FORMS)
def test_shorter_forms_pass_the_defaults(img, name, middle, tails):
    fn = getattr(pyzenv, name)
    results = []
    for tail in tails:
        tail = tuple(pyzenv.ZnScalar(0, 0, 0, 0) if t == "zero" else t for t in tail)
        dst = pyzenv.Mat()
        assert fn(src8(img), dst, *middle(img), *tail)
        results.append(read(dst, np.uint8))
    assert all(np.array_equal(r, results[0]) for r in results)


def test_enumerations_reach_the_library_unchanged(img):
    # 99 names no method: the library sees it and refuses; True is method 1.
    a = src8(img)
    d1, d2 = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.warp_affine(a, d1, img(EYE), S(8, 6), 99) is False
    assert pyzenv.warp_affine(a, d1, img(EYE * 0.5), S(8, 6), True)
    assert pyzenv.warp_affine(a, d2, img(EYE * 0.5), S(8, 6), 1)
    assert np.array_equal(read(d1, np.uint8), read(d2, np.uint8))
    assert pyzenv.shear(a, d1, S(0, 0), 9, R(0.2)) is False
    assert pyzenv.resize(a, d1, S(4, 3), 1, 2) and (d1.cols, d1.rows) == (4, 3)
    assert pyzenv.resize(a, d1, S(0, 0), 2) is False        # the second factor is 0.0


def test_single_form_entries():
    with pytest.raises(TypeError, match=r"get_perspective_mat expected 3 arguments, got 2"):
        z.get_perspective_mat(pts(), pts())
    with pytest.raises(TypeError) as e:
        z.get_perspective_mat([P(0, 0)], pts(), pyzenv.Mat())
    assert str(e.value) == "in method 'get_perspective_mat', argument 1 of type '%s'" % VEC
    with pytest.raises(ValueError) as e:
        z.get_perspective_mat(pts(), None, pyzenv.Mat())
    assert str(e.value) == "invalid null reference in method 'get_perspective_mat', argument 2 of type '%s'" % VEC
    with pytest.raises(TypeError) as e:
        z.get_perspective_mat(pts(), pts(), 3)
    assert str(e.value) == "in method 'get_perspective_mat', argument 3 of type 'zenv::Mat &'"
    with pytest.raises(TypeError) as e:
        z.get_rotation_mat2d(pyzenv.ZnPoint2f(0, 0), R(0), 1.0)
    assert str(e.value) == "in method 'get_rotation_mat2d', argument 1 of type 'lumenfold::geometry::Point2f const &'"
    with pytest.raises(ValueError) as e:
        z.get_rotation_mat2d(P(0, 0), None, 1.0)
    assert str(e.value) == ("invalid null reference in method 'get_rotation_mat2d', argument 2 of type "
                            "'lumenfold::geometry::Radian const &'")
    for bad in ("1", 10**400):
        with pytest.raises(TypeError) as e:
            z.get_rotation_mat2d(P(0, 0), R(0), bad)
        assert str(e.value) == "in method 'get_rotation_mat2d', argument 3 of type 'double'"
    with pytest.raises(TypeError, match=r"get_rotation_mat2d expected 3 arguments, got 4"):
        z.get_rotation_mat2d(P(0, 0), R(0), 1, 1)
    m = z.get_rotation_mat2d(P(0, 0), R(0), 2)      # an int scale is a double
    assert read(m, np.float64).tolist() == [[2, 0, 0], [0, 2, 0]]


def test_mixed_point_list_classes():
    out = pyzenv.Mat()
    src = pyzenv.MultiPoint2f([P(0, 0), P(2, 0), P(0, 2)])
    assert pyzenv.get_affine_mat(src, pts((1, 1), (3, 1), (1, 3)), out)
    assert pyzenv.get_perspective_mat(pyzenv.Ring2f([P(0, 0), P(2, 0), P(2, 2), P(0, 2)]),
                                      pyzenv.LineString2f([P(0, 0), P(4, 0), P(4, 4), P(0, 4)]), out)
    assert np.allclose(read(out, np.float64), [[2, 0, 0], [0, 2, 0], [0, 0, 1]])
    with pytest.raises(TypeError):
        pyzenv.get_perspective_mat(pyzenv.Point2fList(), pts(), out)
