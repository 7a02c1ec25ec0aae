"""Sub-pixel sampling: get_rect_sub_pix against NumPy, its defaults,
refusals and the entry's texts."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read
from tests.helpers import run_python

from . import warp_oracle as ref

P, R = pyzenv.Point2f, pyzenv.Radian
U8, F32, F64 = np.uint8, np.float32, np.float64


@pytest.fixture
def img():
    kept = []

    def make(arr):
        a = np.ascontiguousarray(arr)
        kept.append(a)
        return over(a)
    return make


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
