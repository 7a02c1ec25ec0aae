"""Sub-pixel sampling: get_rect_sub_pix against NumPy, corner_sub_pix's
accuracy on checker corners, the points it rewrites, and the entries' texts."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.helpers import run_python

from . import warp_oracle as ref

P, R = pyzenv.Point2f, pyzenv.Radian
U8, F32, F64 = np.uint8, np.float32, np.float64


# ---- get_rect_sub_pix ----------------------------------------------------------

@pytest.mark.parametrize("dtype, ptype, out", [(U8, -1, U8), (F32, -1, F32), (U8, 5, F32), (U8, 6, F64),
                                               (F64, 0, U8), (U8, 5 + 16, F32)])
@pytest.mark.parametrize("centre", [(5.25, 4.5), (0.3, -1.7), (14.9, 10.2)])
def test_get_rect_sub_pix_is_bilinear_with_replicated_edges(img, dtype, ptype, out, centre):
    g = np.random.default_rng(0)
    a = (g.random((12, 15, 3)) * 255).astype(dtype)
    patch = pyzenv.Mat()
    assert pyzenv.get_rect_sub_pix(img(a), pyzenv.ZnSize(6, 5), pyzenv.ZnPoint2f(*centre), patch, ptype) is None
    y, x = np.mgrid[0:5, 0:6].astype(float)
    want, _ = ref.sample(a, x + centre[0] - 2.5, y + centre[1] - 2, 1, 1)
    got = read(patch, out, 3).astype(float)
    tol = 1 if out == U8 else 1e-4
    assert np.abs(got - ref.saturate(want.astype(np.float32) if out != U8 else want, out)).max() <= tol


def test_get_rect_sub_pix_defaults_and_refusals(img):
    a = img(np.arange(48, dtype=U8).reshape(6, 8))
    p4, p5 = pyzenv.Mat(), pyzenv.Mat()
    pyzenv.get_rect_sub_pix(a, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint2f(2, 2), p4)
    pyzenv.get_rect_sub_pix(a, pyzenv.ZnSize(3, 3), pyzenv.ZnPoint2f(2, 2), p5, -1)
    assert np.array_equal(read(p4, U8), read(p5, U8)) and read(p4, U8).tolist() == [[9, 10, 11], [17, 18, 19],
                                                                                    [25, 26, 27]]
    for args in ((pyzenv.ZnSize(0, 3), pyzenv.ZnPoint2f(2, 2), p4, -1),
                 (pyzenv.ZnSize(3, 3), pyzenv.ZnPoint2f(math.nan, 2), p4, -1),
                 (pyzenv.ZnSize(3, 3), pyzenv.ZnPoint2f(2, 2), p4, 4),         # 32S
                 (pyzenv.ZnSize(3, 3), pyzenv.ZnPoint2f(2, 2), p4, 8 * 2)):    # 3 channels of a gray image
        with pytest.raises(ValueError):
            pyzenv.get_rect_sub_pix(a, *args)
    with pytest.raises(ValueError, match="2\\^26"):
        pyzenv.get_rect_sub_pix(a, pyzenv.ZnSize(2**31 - 1, 2**31 - 1), pyzenv.ZnPoint2f(2, 2), p4)



RECT = ("Wrong number or type of arguments for overloaded function 'get_rect_sub_pix'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    zenv::get_rect_sub_pix(zenv::Mat const &,zenv::Size,zenv::Point2f,zenv::Mat &,int)\n"
        "    zenv::get_rect_sub_pix(zenv::Mat const &,zenv::Size,zenv::Point2f,zenv::Mat &)\n")
S = pyzenv.ZnSize


@pytest.mark.parametrize("args", [
    lambda m: (m, S(1, 1), P(1, 1), m),
    lambda m: (m, S(1, 1), pyzenv.ZnPoint2f(1, 1), m, 1.0),
    lambda m: (m, S(1, 1), pyzenv.ZnPoint2f(1, 1)),
    lambda m: (m, (1, 1), pyzenv.ZnPoint2f(1, 1), m),
    lambda m: (m, S(1, 1), pyzenv.ZnPoint2f(1, 1), None),
])
def test_get_rect_sub_pix_refusals(img, args):
    with pytest.raises(TypeError) as e:
        z.get_rect_sub_pix(*args(img(np.zeros((4, 4), U8))))
    assert str(e.value) == RECT
    with pytest.raises(TypeError) as e:
        z.get_rect_sub_pix(*([None] * 6))
    assert str(e.value) == "get_rect_sub_pix expected at most 5 arguments, got 6\nAdditional information:\n" + RECT


# ---- corner_sub_pix ------------------------------------------------------------------

def corner_image(cx, cy, size=40, blur=1.0):
    """A checker corner at (cx, cy) as a lens would image it: bright where
    right of and below it, or left of and above it, each edge a Gaussian
    blurred step."""
    c = np.arange(size, dtype=float)
    step = np.vectorize(lambda d: 0.5 * (1 + math.erf(d / (blur * math.sqrt(2)))))
    fx = step(c - cx)[None, :]                       # share right of cx
    fy = step(c - cy)[:, None]                       # share below cy
    return ((fx * fy + (1 - fx) * (1 - fy)) * 200 + 20).astype(F32)


@pytest.mark.parametrize("true", [(19.3, 20.6), (18.75, 19.1), (20.45, 20.45)])
def test_corner_sub_pix_finds_a_checker_corner(img, true):
    a = corner_image(*true)
    crit = pyzenv.TermCriteria(3, 40, 0.001)
    pts = pyzenv.Point2fVec([P(20, 20), P(round(true[0]) + 1.0, round(true[1]) - 1.0)])
    pyzenv.corner_sub_pix(img(a), pts, pyzenv.ZnSize(5, 5), pyzenv.ZnSize(-1, -1), crit)
    for p in pts:
        assert abs(p.x - true[0]) < 0.05 and abs(p.y - true[1]) < 0.05
    # The adapter form over a 32FC2 column, on an 8-bit image, with a dead zone.
    col = np.array([[[20.0, 20.0]], [[19.0, 21.0]]], F32)
    pyzenv.corner_sub_pix(img(a.astype(U8)), pyzenv._InputOutputArray(img(col)), pyzenv.ZnSize(5, 5),
                          pyzenv.ZnSize(1, 1), crit)
    assert np.abs(col.reshape(2, 2) - np.array(true)).max() < 0.1


def test_corner_sub_pix_leaves_points_on_flat_ground_and_refuses_bad_arguments(img):
    flat = img(np.full((20, 20), 7, F32))
    ring = pyzenv.Ring2f([P(10, 10), P(12.5, 9.25)])
    pyzenv.corner_sub_pix(flat, ring, pyzenv.ZnSize(3, 3), pyzenv.ZnSize(-1, -1), pyzenv.TermCriteria(1, 5, 0))
    assert [(p.x, p.y) for p in ring] == [(10, 10), (12.5, 9.25)]
    pts = pyzenv.Point2fVec([P(10, 10)])
    for win, zero, crit in ((pyzenv.ZnSize(0, 3), pyzenv.ZnSize(-1, -1), pyzenv.TermCriteria(1, 5, 0)),
                            (pyzenv.ZnSize(3, 3), pyzenv.ZnSize(3, 3), pyzenv.TermCriteria(1, 5, 0)),
                            (pyzenv.ZnSize(3, 3), pyzenv.ZnSize(-1, -1), pyzenv.TermCriteria(0, 5, 0)),
                            (pyzenv.ZnSize(3, 3), pyzenv.ZnSize(-1, -1), pyzenv.TermCriteria(1, 2**27, 0))):
        with pytest.raises(ValueError):
            pyzenv.corner_sub_pix(flat, pts, win, zero, crit)
    with pytest.raises(ValueError):
        pyzenv.corner_sub_pix(img(np.zeros((5, 5, 3), U8)), pts, pyzenv.ZnSize(1, 1), pyzenv.ZnSize(-1, -1),
                              pyzenv.TermCriteria(1, 5, 0))


def test_views_held_across_corner_refinement_become_copies(img):
    a = img(corner_image(19.3, 20.6))
    pts = pyzenv.Point2fVec([P(20, 20)])
    view = pts[0]
    pyzenv.corner_sub_pix(a, pts, pyzenv.ZnSize(5, 5), pyzenv.ZnSize(-1, -1), pyzenv.TermCriteria(3, 40, 1e-3))
    assert (view.x, view.y) == (20, 20) and abs(pts[0].x - 19.3) < 0.05


CORNER = ("Wrong number or type of arguments for overloaded function 'corner_sub_pix'.\n"
          "  Possible C/C++ prototypes are:\n"
          "    zenv::corner_sub_pix(zenv::Mat const &,zenv::InputOutputArray,zenv::Size,zenv::Size,zenv::TermCriteria)\n"
          "    zenv::corner_sub_pix(zenv::Mat const &,std::vector< lumenfold::geometry::Point2f,std::allocator< "
          "lumenfold::geometry::Point2f > > &,zenv::Size,zenv::Size,zenv::TermCriteria)\n")
S, T = pyzenv.ZnSize, pyzenv.TermCriteria


@pytest.mark.parametrize("name, args, text", [
    ("corner_sub_pix", lambda m: (m, m, S(1, 1), S(1, 1), T()), CORNER),
    ("corner_sub_pix", lambda m: (m, [P(1, 1)], S(1, 1), S(1, 1), T()), CORNER),
    ("corner_sub_pix", lambda m: (m, pyzenv.Point2fList(), S(1, 1), S(1, 1), T()), CORNER),
    ("corner_sub_pix", lambda m: (m, pyzenv.ZnPoint2fVec(), S(1, 1), S(1, 1), T()), CORNER),
    ("corner_sub_pix", lambda m: (m, pyzenv._InputOutputArray(m), S(1, 1), S(1, 1), None), CORNER),
    ("corner_sub_pix", lambda m: (m, pyzenv.Point2fVec(), S(1, 1), S(1, 1)), CORNER),
    ("get_rect_sub_pix", lambda m: (m, S(1, 1), P(1, 1), m), RECT),
    ("get_rect_sub_pix", lambda m: (m, S(1, 1), pyzenv.ZnPoint2f(1, 1), m, 1.0), RECT),
    ("get_rect_sub_pix", lambda m: (m, S(1, 1), pyzenv.ZnPoint2f(1, 1)), RECT),
])
def test_subpix_refusals_end_in_the_overload_text(img, name, args, text):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*args(img(np.zeros((4, 4), U8))))
    assert str(e.value) == text


@pytest.mark.parametrize("name, text", [("corner_sub_pix", CORNER), ("get_rect_sub_pix", RECT)])
def test_subpix_too_many_arguments(name, text):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * 6))
    assert str(e.value) == "%s expected at most 5 arguments, got 6\nAdditional information:\n%s" % (name, text)


def test_corner_sub_pix_tries_the_adapter_first(img):
    # An adapter over a list of geometry points would also convert to the
    # vector type nowhere; the adapter form is chosen for the adapter proxy.
    col = np.array([[[20.0, 20.0]]], F32)
    pyzenv.corner_sub_pix(img(corner_image(19.3, 20.6)), pyzenv._InputOutputArray(img(col)), S(5, 5), S(-1, -1),
                          T(3, 40, 1e-3))
    assert abs(col[0, 0, 0] - 19.3) < 0.05


