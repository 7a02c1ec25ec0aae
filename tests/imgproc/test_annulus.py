"""Annulus spreading: the rectangle against the closed-form positions, the
round trip, sizes, False results and the entries' dispatch."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read

from . import warp_oracle as ref

P, R, S = pyzenv.Point2f, pyzenv.Radian, pyzenv.ZnSize
F32, U8 = np.float32, np.uint8


@pytest.fixture
def img():
    kept = []

    def make(arr):
        a = np.ascontiguousarray(arr)
        kept.append(a)
        return over(a)
    return make


def smooth(h, w, dtype):
    y, x = np.mgrid[0:h, 0:w].astype(float)
    return (120 + 60 * np.sin(x / 7.0) * np.cos(y / 5.0)).astype(dtype)


def f32(v):
    return float(np.float32(v))


@pytest.mark.parametrize("a1, a2", [(0.3, 2.2), (2.0, -1.0)])
def test_spread_columns_follow_the_angle_rows_the_radius(img, a1, a2):
    a = smooth(60, 70, F32)
    dst = pyzenv.Mat()
    assert pyzenv.warp_circle_spread(img(a), dst, P(33, 29), 5, 20, R(a1), R(a2), S(40, 16), 2, 1)
    t = f32(a1) + (f32(a2) - f32(a1)) * np.arange(40) / 39
    r = 5 + 15 * np.arange(16) / 15
    sx = np.float32(33) + r[:, None] * np.cos(t)[None]
    sy = np.float32(29) + r[:, None] * np.sin(t)[None]
    want, _ = ref.sample(a, sx, sy, 2, 1)
    assert np.abs(read(dst, F32) - want[..., 0]).max() < 1e-3


def test_round_trip_within_two_lsb(img):
    a = smooth(80, 80, U8)
    rect, back = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.warp_circle_spread(img(a), rect, P(40, 40), 10, 30, R(0), R(2 * math.pi - 0.01), S(0, 0))
    assert (rect.cols, rect.rows) == (math.ceil(f32(2 * math.pi - 0.01) * 30 - 1e-9) + 1, 21)
    assert pyzenv.warp_circle_spread_inv(rect, back, S(80, 80), P(40, 40), 10, 30, R(0),
                                         R(2 * math.pi - 0.01))
    y, x = np.mgrid[0:80, 0:80]
    rr = np.hypot(x - 40, y - 40)
    t = np.mod(np.arctan2(y - 40, x - 40), 2 * math.pi)
    inside = (rr >= 11) & (rr <= 29) & (t > 0.05) & (t < 2 * math.pi - 0.06)
    got = read(back, U8).astype(int)
    assert np.abs(got - a)[inside].max() <= 2
    assert (got[rr < 9] == 0).all()


def test_inverse_default_size_and_border_value(img):
    rect = img(np.full((10, 20), 50, U8))
    out = pyzenv.Mat()
    assert pyzenv.warp_circle_spread_inv(rect, out, S(0, 0), P(12, 15), 3, 8, R(0), R(math.pi), 1, 0,
                                         pyzenv.ZnScalar(7))
    assert (out.cols, out.rows) == (21, 24)
    got = read(out, U8)
    assert got[15 + 5, 12] == 50 and got[15 - 5, 12] == 7 and got[15, 12] == 7


@pytest.mark.parametrize("r1, r2, a1, a2", [(5, 5, 0, 1), (5, 9, 1, 1), (-1, 9, 0, 1), (5, math.nan, 0, 1),
                                            (5, 9, 0, 7)])
def test_false_for_degenerate_annuli(img, r1, r2, a1, a2):
    a = img(np.zeros((10, 10), U8))
    assert pyzenv.warp_circle_spread(a, pyzenv.Mat(), P(5, 5), r1, r2, R(a1), R(a2), S(4, 4)) is False
    assert pyzenv.warp_circle_spread_inv(a, pyzenv.Mat(), S(4, 4), P(5, 5), r1, r2, R(a1), R(a2)) is False


def protos(name, head):
    tail = ["zenv::InterMethod", "zenv::BorderTypes", "zenv::Scalar const &"]
    return ["zenv::%s(%s)" % (name, ",".join(head + tail[:n])) for n in (3, 2, 1, 0)]


ANN = ["lumenfold::geometry::Point2f const &", "double", "double", "lumenfold::geometry::Radian const &",
       "lumenfold::geometry::Radian const &"]
TEXT = {
    "warp_circle_spread": protos("warp_circle_spread", ["zenv::Mat const &", "zenv::Mat &"] + ANN + ["zenv::Size"]),
    "warp_circle_spread_inv": protos("warp_circle_spread_inv",
                                     ["zenv::Mat const &", "zenv::Mat &", "zenv::Size const &"] + ANN),
}
TEXT = {k: ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % k
            + "".join("    %s\n" % p for p in v)) for k, v in TEXT.items()}


@pytest.mark.parametrize("name, args", [
    ("warp_circle_spread", lambda m: (m, pyzenv.Mat(), P(1, 1), 1, 2, R(0), R(1))),
    ("warp_circle_spread", lambda m: (m, pyzenv.Mat(), P(1, 1), 1, 2, R(0), R(1), (3, 3))),
    ("warp_circle_spread", lambda m: (m, pyzenv.Mat(), P(1, 1), 10**400, 2, R(0), R(1), S(3, 3))),
    ("warp_circle_spread", lambda m: (m, pyzenv.Mat(), P(1, 1), 1, 2, 0.0, R(1), S(3, 3))),
    ("warp_circle_spread", lambda m: (m, None, P(1, 1), 1, 2, R(0), R(1), S(3, 3))),
    ("warp_circle_spread", lambda m: (m, pyzenv.Mat(), P(1, 1), 1, 2, R(0), R(1), S(3, 3), 1.0)),
    ("warp_circle_spread_inv", lambda m: (m, pyzenv.Mat(), P(1, 1), 1, 2, R(0), R(1), S(3, 3))),
    ("warp_circle_spread_inv", lambda m: (m, pyzenv.Mat(), S(3, 3), P(1, 1), 1, 2, R(0), R(1), 1, 0.0)),
])
def test_annulus_refusals(img, name, args):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*args(img(np.zeros((4, 4), U8))))
    assert str(e.value) == TEXT[name]


@pytest.mark.parametrize("name", sorted(TEXT))
def test_annulus_count_text_and_defaults(img, name):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * 12))
    assert str(e.value) == "%s expected at most 11 arguments, got 12\nAdditional information:\n%s" % (name, TEXT[name])
    a = img(smooth(30, 30, U8))
    fn = getattr(pyzenv, name)
    head = ((P(15, 15), 3, 12, R(0), R(3), S(20, 10)) if name == "warp_circle_spread"
            else (S(30, 30), P(15, 15), 3, 12, R(0), R(3)))
    outs = []
    for tail in ((), (1,), (1, 0), (1, 0, pyzenv.ZnScalar(0, 0, 0, 0))):
        d = pyzenv.Mat()
        assert fn(a, d, *head, *tail)
        outs.append(read(d, U8))
    assert all(np.array_equal(o, outs[0]) for o in outs)
    assert fn(a, pyzenv.Mat(), *head, 99) is False          # an unknown method reaches the library
