"""Annulus spreading: the rectangle against the closed-form positions, the
round trip, sizes, False results and the entries' dispatch."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read
from tests.core.small_matrices.vecx_helpers import matx_values
from tests.helpers import run_python

from . import warp_oracle as ref

P, R, S = pyzenv.Point2f, pyzenv.Radian, pyzenv.ZnSize
F32, U8 = np.float32, np.uint8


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
    ("warp_circle_spread", lambda m: (m, pyzenv.Mat(), S(3, 3), P(1, 1), 1, 2, R(0), R(1))),   # the inverse's order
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


# ---- WarpCirclePolar ------------------------------------------------------------------

def test_polar_object_holds_its_annulus():
    w = pyzenv.WarpCirclePolar()
    c, a1, a2 = P(9, 9), R(9), R(9)
    r1, r2 = pyzenv.ZnMatx11d(7), pyzenv.ZnMatx11d(7)
    assert z.WarpCirclePolar_get_annular(w, c, r1.val, r2.val, a1, a2) is None
    assert (c.x, c.y, matx_values(r1)[0], matx_values(r2)[0], a1.radian, a2.radian) == (0, 0, 0, 1, 0,
                                                                                  f32(2 * math.pi))
    w = pyzenv.WarpCirclePolar(P(3, 4), 2, 10, R(0.5), R(1.5))           # ints as radii
    z.WarpCirclePolar_get_annular(w, c, None, r2.val, None, a2)
    assert (c.x, c.y, matx_values(r2)[0], a2.radian) == (3, 4, 10, f32(1.5))
    z.WarpCirclePolar_get_annular(w, c)
    assert w.set_annular(P(1, 1), 5, 5, R(0), R(1)) is False           # equal radii: the annulus is kept
    z.WarpCirclePolar_get_annular(w, c, r1.val)
    assert (c.x, matx_values(r1)[0]) == (3, 2)
    copy = pyzenv.WarpCirclePolar(w)
    assert w.set_annular(P(1, 1), 5, 6, R(0), R(1))
    z.WarpCirclePolar_get_annular(copy, c)
    assert (c.x, c.y) == (3, 4)


@pytest.mark.parametrize("size", [(40, 12), (1, 1)])
def test_points_map_both_ways(size):
    w = pyzenv.WarpCirclePolar(P(30, 25), 5, 17, R(-0.4), R(2.6))
    S_ = S(*size)
    for x, y in ((0, 0), (12.5, 3.25), (39, 11), (20, 6)):
        cart, back = P(), P()
        assert w.polar_to_cart(S_, P(x, y), cart)
        W, H = size
        t = f32(-0.4) + ((f32(2.6) - f32(-0.4)) * x / (W - 1) if W > 1 else 0)
        r = 5 + (12 * y / (H - 1) if H > 1 else 0)
        assert abs(cart.x - (30 + r * math.cos(t))) < 1e-4 and abs(cart.y - (25 + r * math.sin(t))) < 1e-4
        if W > 1:
            assert w.cart_to_polar(S_, cart, back)
            assert abs(back.x - x) < 1e-4 and abs(back.y - y) < 1e-4
    assert w.polar_to_cart(S(0, 3), P(1, 1), P()) is False
    assert w.cart_to_polar(S(4, 3), P(math.nan, 1), P()) is False


def test_polygon_sets_are_densified_and_rounded():
    w = pyzenv.WarpCirclePolar(P(50, 50), 10, 30, R(0), R(math.pi))
    rect = pyzenv.MultiPolygon2f()
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([P(0, 0), P(20, 0), P(20, 10), P(0, 10), P(0, 0)])
    rect.push_back(poly)
    out = pyzenv.MultiPolygon2f()
    assert w.polar_to_cart(S(41, 21), rect, out)
    ring = [(p.x, p.y) for p in out[0].outer]
    assert len(ring) == 61 and ring[0] == ring[-1]                        # 60 one-pixel pieces, closed
    steps = np.hypot(*np.diff(np.array(ring), axis=0).T)
    assert steps.max() < 3.2                                              # each piece at most 1 px before mapping
    back = pyzenv.MultiPolygon2f()
    assert w.cart_to_polar(S(41, 21), out, back)
    pts = np.array([(p.x, p.y) for p in back[0].outer])
    on_edge = np.minimum(np.minimum(np.abs(pts[:, 0]), np.abs(pts[:, 0] - 20)),
                         np.minimum(np.abs(pts[:, 1]), np.abs(pts[:, 1] - 10)))
    assert on_edge.max() < 0.03 and np.allclose(pts[0], (0, 0), atol=1e-4)     # chords sag below 0.03 px
    ints = pyzenv.MultiPolygon2i()
    p2 = pyzenv.Polygon2i()
    p2.outer = pyzenv.Ring2i([pyzenv.Point2i(0, 0), pyzenv.Point2i(2, 0), pyzenv.Point2i(2, 2)])
    ints.push_back(p2)
    got = pyzenv.MultiPolygon2i()
    assert w.polar_to_cart(S(41, 21), ints, got)
    vals = [(p.x, p.y) for p in got[0].outer]
    assert len(vals) == 2 + 2 + 3 and vals[0] == (60, 50)                 # open ring stays open; (10, 0) -> (60, 50)
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function "
                                        "'WarpCirclePolar_cart_to_polar'"):
        z.WarpCirclePolar_cart_to_polar(w, S(4, 4), P(1, 1), pyzenv.MultiPolygon2f())


def test_views_held_across_polygon_writes_become_copies():
    w = pyzenv.WarpCirclePolar(P(50, 50), 10, 30, R(0), R(math.pi))
    src = pyzenv.MultiPolygon2f()
    poly = pyzenv.Polygon2f()
    poly.outer = pyzenv.Ring2f([P(0, 0), P(4, 0), P(4, 4)])
    src.push_back(poly)
    out = pyzenv.MultiPolygon2f()
    out.push_back(poly)
    view = out[0]
    assert not view.thisown
    assert w.polar_to_cart(S(41, 21), src, out)
    assert view.thisown  # the element view became an owned copy before the write
    assert len(view.outer) == 3 and len(out[0].outer) > 3


def test_object_spreads_like_the_functions(img):
    a = img(smooth(60, 60, U8))
    w = pyzenv.WarpCirclePolar(P(30, 30), 6, 25, R(0.2), R(5.0))
    d1, d2, d3, d4 = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    assert w.circle_spread(a, d1, S(50, 20))
    assert pyzenv.warp_circle_spread(a, d2, P(30, 30), 6, 25, R(0.2), R(5.0), S(50, 20))
    assert np.array_equal(read(d1, U8), read(d2, U8))
    assert w.circle_spread_inv(d1, d3, S(60, 60), 2, 1, pyzenv.ZnScalar(3))
    assert pyzenv.warp_circle_spread_inv(d1, d4, S(60, 60), P(30, 30), 6, 25, R(0.2), R(5.0), 2, 1,
                                         pyzenv.ZnScalar(3))
    assert np.array_equal(read(d3, U8), read(d4, U8))
    assert w.circle_spread(a, d1, S(50, 20), 99) is False


def test_polar_object_lifetimes_in_a_fresh_interpreter():
    code = """
import pyzenv, _pyzenv as z
w = pyzenv.WarpCirclePolar()
z.delete_WarpCirclePolar(w)
z.delete_WarpCirclePolar(w)
print(z.delete_WarpCirclePolar(None))
for call in (lambda: z.WarpCirclePolar_set_annular(w, pyzenv.Point2f(), 1, 2, pyzenv.Radian(0), pyzenv.Radian(1)),
             lambda: z.WarpCirclePolar_circle_spread(w, pyzenv.Mat(), pyzenv.Mat(), pyzenv.ZnSize(2, 2)),
             lambda: z.WarpCirclePolar_get_annular(None, pyzenv.Point2f())):
    try:
        call()
    except TypeError as e:
        print(e)
try:
    z.WarpCirclePolar_get_annular(pyzenv.WarpCirclePolar(), pyzenv.Point2f(), 1.5)
except TypeError as e:
    print(str(e).splitlines()[0])
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.splitlines() == [
        "None",
        "in method 'WarpCirclePolar_set_annular', argument 1 of type 'zenv::WarpCirclePolar *'",
        "in method 'WarpCirclePolar_circle_spread', argument 1 of type 'zenv::WarpCirclePolar *'",
        "in method 'WarpCirclePolar_get_annular', argument 1 of type 'zenv::WarpCirclePolar const *'",
        "Wrong number or type of arguments for overloaded function 'WarpCirclePolar_get_annular'."]


NEW = ("Wrong number or type of arguments for overloaded function 'new_WarpCirclePolar'.\n"
       "  Possible C/C++ prototypes are:\n"
       "    zenv::WarpCirclePolar::WarpCirclePolar()\n"
       "    zenv::WarpCirclePolar::WarpCirclePolar(lumenfold::geometry::Point2f const &,double,double,"
       "lumenfold::geometry::Radian const &,lumenfold::geometry::Radian const &)\n"
       "    zenv::WarpCirclePolar::WarpCirclePolar(zenv::WarpCirclePolar const &)\n")


@pytest.mark.parametrize("args", [(P(1, 1), 2), (P(1, 1), 2, 3), (P(1, 1), 2, 3, R(0)), (None,), (P(1, 1),),
                                  (P(1, 1), 10**400, 3, R(0), R(1))])
def test_new_polar_object_refusals(args):
    with pytest.raises(TypeError) as e:
        z.new_WarpCirclePolar(*args)
    assert str(e.value) == NEW


def test_polar_object_member_texts():
    with pytest.raises(TypeError) as e:
        z.new_WarpCirclePolar(*([None] * 6))
    assert str(e.value) == "new_WarpCirclePolar expected at most 5 arguments, got 6\nAdditional information:\n" + NEW
    w = pyzenv.WarpCirclePolar()
    with pytest.raises(TypeError, match="WarpCirclePolar_set_annular expected 6 arguments, got 5"):
        z.WarpCirclePolar_set_annular(w, P(1, 1), 1, 2, R(0))
    with pytest.raises(TypeError) as e:
        z.WarpCirclePolar_set_annular(w, P(1, 1), "1", 2, R(0), R(1))
    assert str(e.value) == "in method 'WarpCirclePolar_set_annular', argument 3 of type 'double'"
    with pytest.raises(ValueError) as e:
        z.WarpCirclePolar_set_annular(w, None, 1, 2, R(0), R(1))
    assert str(e.value) == ("invalid null reference in method 'WarpCirclePolar_set_annular', argument 2 of type "
                            "'lumenfold::geometry::Point2f const &'")
    with pytest.raises(TypeError, match="in method 'delete_WarpCirclePolar', argument 1 of type "
                                        "'zenv::WarpCirclePolar \\*'"):
        z.delete_WarpCirclePolar(P(1, 1))
    for bad in ((None,), (P(), 1.5), (P(), None, None, 0.5)):
        with pytest.raises(TypeError, match="overloaded function 'WarpCirclePolar_get_annular'"):
            z.WarpCirclePolar_get_annular(w, *bad)
    with pytest.raises(TypeError, match="at most 6 arguments, got 7"):
        z.WarpCirclePolar_get_annular(w, P(), None, None, None, None, None)
    with pytest.raises(TypeError, match="at most 7 arguments, got 8"):
        z.WarpCirclePolar_circle_spread(w, *([None] * 7))
