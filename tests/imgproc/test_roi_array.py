"""ROI arrays: grids of rotated rectangles, the crops under them, the
containers the calls fill, lifetimes in a fresh interpreter, and the
entries' texts."""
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


# ---- ROIArray ---------------------------------------------------------------------------

def rrect(cx, cy, w, h, a):
    return pyzenv.RotateRect2f(P(cx, cy), pyzenv.Size2f(w, h), R(a))


def test_gen_rrect_array_lays_a_turned_grid(img):
    out = pyzenv.RotateRect2fVec([rrect(0, 0, 1, 1, 0)] * 3)
    roi = pyzenv.ROIArray()
    assert roi.gen_rrect_array(rrect(10, 20, 6, 4, 0.1), 3, 2, 8, 5, R(math.pi / 2), out)
    assert len(out) == 6
    c, s = math.cos(np.float32(math.pi / 2)), math.sin(np.float32(math.pi / 2))
    for k, r in enumerate(out):
        i, j = k % 3, k // 3
        assert math.isclose(r.center.x, 10 + c * 8 * i - s * 5 * j, abs_tol=1e-4)
        assert math.isclose(r.center.y, 20 + s * 8 * i + c * 5 * j, abs_tol=1e-4)
        assert (r.size.w, r.size.h) == (6, 4) and math.isclose(r.radian.radian, 0.1 + math.pi / 2, rel_tol=1e-6)
    before = len(out)
    assert roi.gen_rrect_array(rrect(0, 0, 1, 1, 0), 0, 2, 1, 1, R(0), out) is False and len(out) == before
    assert roi.gen_rrect_array(rrect(0, 0, 1, 1, 0), 2, 2, 1, 1, R(math.nan), out) is False
    with pytest.raises(ValueError):
        roi.gen_rrect_array(rrect(0, 0, 1, 1, 0), 2**14, 2**14, 1, 1, R(0), out)


def test_crop_image_upright_and_bounding(img):
    a = (np.arange(30 * 40) % 251).astype(U8).reshape(30, 40)
    rects = pyzenv.RotateRect2fVec([rrect(10, 8, 6, 4, 0), rrect(20, 15, 8, 4, math.pi / 2), rrect(-50, -50, 3, 3, 0)])
    out = pyzenv.ZnMatVec()
    roi = pyzenv.ROIArray()
    assert roi.crop_image(rects, img(a), out, True)
    assert len(out) == 3
    for k, (cx, cy, w, h, ang) in enumerate([(10, 8, 6, 4, 0), (20, 15, 8, 4, math.pi / 2)]):
        c, s = math.cos(np.float32(ang)), math.sin(np.float32(ang))
        y, x = np.mgrid[0:h, 0:w].astype(float)
        u, v = x - (w - 1) / 2, y - (h - 1) / 2
        want, _ = ref.sample(a, cx + c * u - s * v, cy + s * u + c * v, 1)
        assert np.abs(read(out[k], U8).astype(int) - ref.saturate(want[..., 0], U8)).max() <= 1
    assert (out[1].cols, out[1].rows) == (8, 4) and (read(out[2], U8) == 0).all()
    assert roi.crop_image(rects, img(a), out, False)
    assert np.array_equal(read(out[0], U8), a[6:11, 7:14]) and out[2].empty()
    assert roi.crop_image(pyzenv.RotateRect2fVec([rrect(5, 5, 0.2, 3, 0)]), img(a), out, True) is False
    assert roi.crop_image(rects, pyzenv.Mat(), out, True) is False and len(out) == 3


def test_roi_array_texts_and_lifetimes(img):
    roi = pyzenv.ROIArray()
    with pytest.raises(TypeError) as e:
        z.ROIArray_crop_image(roi, [rrect(0, 0, 1, 1, 0)], pyzenv.Mat(), pyzenv.ZnMatVec(), True)
    assert str(e.value) == ("in method 'ROIArray_crop_image', argument 2 of type 'std::vector< lumenfold::geometry::"
                            "RotateRect2f,std::allocator< lumenfold::geometry::RotateRect2f > > const &'")
    with pytest.raises(TypeError, match="argument 5 of type 'bool'"):
        z.ROIArray_crop_image(roi, pyzenv.RotateRect2fVec(), pyzenv.Mat(), pyzenv.ZnMatVec(), 1)
    with pytest.raises(ValueError) as e:
        z.ROIArray_crop_image(roi, pyzenv.RotateRect2fVec(), pyzenv.Mat(), None, True)
    assert str(e.value) == ("invalid null reference in method 'ROIArray_crop_image', argument 4 of type "
                            "'std::vector< zenv::Mat,std::allocator< zenv::Mat > > &'")
    with pytest.raises(TypeError, match="argument 3 of type 'int'"):
        z.ROIArray_gen_rrect_array(roi, rrect(0, 0, 1, 1, 0), 2.5, 1, 1, 1, R(0), pyzenv.RotateRect2fVec())
    with pytest.raises(TypeError, match="ROIArray_gen_rrect_array expected 8 arguments, got 7"):
        z.ROIArray_gen_rrect_array(roi, rrect(0, 0, 1, 1, 0), 1, 1, 1, 1, R(0))
    assert z.delete_ROIArray(None) is None


def test_roi_array_in_a_fresh_interpreter():
    code = """
import pyzenv, _pyzenv as z, numpy as np
roi = pyzenv.ROIArray()
out = pyzenv.RotateRect2fVec()
roi.gen_rrect_array(pyzenv.RotateRect2f(pyzenv.Point2f(5, 5), pyzenv.Size2f(2, 2), pyzenv.Radian(0)), 2, 1, 3, 3,
                    pyzenv.Radian(0), out)
view = out[1]
imgs = pyzenv.ZnMatVec([pyzenv.Mat(2, 2, 0)])
held = imgs[0]
roi.crop_image(out, pyzenv.Mat(20, 20, 0, pyzenv.ZnScalar(9)), imgs, False)
roi.gen_rrect_array(pyzenv.RotateRect2f(pyzenv.Point2f(0, 0), pyzenv.Size2f(1, 1), pyzenv.Radian(0)), 50, 50, 1, 1,
                    pyzenv.Radian(0), out)
print(view.center.x, held.rows, len(imgs), imgs[0].rows)
z.delete_ROIArray(roi)
z.delete_ROIArray(roi)
for call in (lambda: z.ROIArray_crop_image(roi, out, pyzenv.Mat(), imgs, True),
             lambda: z.ROIArray_gen_rrect_array(None, out[0], 1, 1, 1, 1, pyzenv.Radian(0), out)):
    try:
        call()
    except TypeError as e:
        print(e)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == "8.0 2 2 3"          # the held views kept their elements; 3 x 3 pixel centres in a 2 x 2 box
    assert lines[1] == "in method 'ROIArray_crop_image', argument 1 of type 'zenv::ROIArray *'"
    assert lines[2] == "in method 'ROIArray_gen_rrect_array', argument 1 of type 'zenv::ROIArray *'"
