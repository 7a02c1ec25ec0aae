"""Shared pieces of the template-matching tests: a trained plate model and
the calls that set a runtime up."""
import math

import numpy as np

import pyzenv
from tests.core.expr_helpers import over
from tests.inspection.scenes import render

MODEL_SIZE = 64


def rotate_rect(cx, cy, w, h, angle=0.0):
    r = pyzenv.RotateRect2f()
    r.center = pyzenv.Point2f(cx, cy)
    r.size = pyzenv.Size2f(w, h)
    r.radian = pyzenv.Radian(angle)
    return r


def full_rect(img):
    return pyzenv.Rect2f(pyzenv.Point2f(0, 0), img.shape[1] - 1.0, img.shape[0] - 1.0)


def trained_plate(size=MODEL_SIZE, noise=2.0, seed=1):
    """A model of the plate trained on its own rendering: origin at the
    plate's centre."""
    side = int(size * 1.5)
    img = render(side, side, [(side / 2, side / 2, 0.0, 1.0)], size=size, noise=noise, seed=seed)
    model = pyzenv.TemplateMatchModel()
    assert model.train(over(img), rotate_rect(side / 2, side / 2, size * 1.3, size * 1.3), side / 2, side / 2)
    return model, img


def runtime(model, rotate=None, size=None, **settings):
    rt = pyzenv.TemplateMatchRuntime()
    assert rt.set_model(model)
    dof = pyzenv.TemplateMatchDof()
    if rotate:
        assert dof.set_zone_rotate(pyzenv.Radian(rotate[0]), pyzenv.Radian(rotate[1]))
    if size:
        assert dof.set_zone_size(*size)
    assert rt.set_dof(dof)
    for name, value in settings.items():
        getattr(rt, "set_" + name)(value)
    return rt


def search(rt, img, region=None):
    m = over(np.ascontiguousarray(img))
    assert rt.execute(m, region or full_rect(img)) is True
    s = rt.get_result_set()
    return [s.get_result(i) for i in range(s.get_results_num())]


def angle_error(a, b):
    d = (a - b) % (2 * math.pi)
    return min(d, 2 * math.pi - d)
