"""The Moments record and moments of images and polygons against the
formulas and NumPy; the entries' dispatch."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.imgproc.contour_helpers import Images, ring_f, ring_i

RAW = ["m00", "m10", "m01", "m20", "m11", "m02", "m30", "m21", "m12", "m03"]
CENTRAL = ["mu20", "mu11", "mu02", "mu30", "mu21", "mu12", "mu03"]
NORMAL = ["nu20", "nu11", "nu02", "nu30", "nu21", "nu12", "nu03"]
MOMENTS_PROTOTYPES = [
    "zenv::moments(zenv::InputArray,bool)",
    "zenv::moments(zenv::InputArray)",
    "zenv::moments(std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > > const &)",
    "zenv::moments(std::vector< lumenfold::geometry::Point2f,std::allocator< lumenfold::geometry::Point2f > > const &)",
]


def overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))


def reference(a):
    """Raw, central and normalised moments of an array by their definitions."""
    ys, xs = np.mgrid[:a.shape[0], :a.shape[1]].astype(float)
    a = a.astype(float)
    raw = {"m%d%d" % (p, q): float((a * xs**p * ys**q).sum()) for p in range(4) for q in range(4) if p + q <= 3}
    cx, cy = raw["m10"] / raw["m00"], raw["m01"] / raw["m00"]
    out = dict(raw)
    for p, q in [(2, 0), (1, 1), (0, 2), (3, 0), (2, 1), (1, 2), (0, 3)]:
        mu = float((a * (xs - cx)**p * (ys - cy)**q).sum())
        out["mu%d%d" % (p, q)] = mu
        out["nu%d%d" % (p, q)] = mu / raw["m00"] ** (1 + (p + q) / 2)
    return out


def check(m, ref, rtol):
    """Each moment within rtol of the largest reference moment of its kind and
    order (central moments cancel)."""
    for name in RAW + CENTRAL + NORMAL:
        kind, order = name[:-2], int(name[-2]) + int(name[-1])
        scale = max(abs(v) for k, v in ref.items() if k[:-2] == kind and int(k[-2]) + int(k[-1]) == order)
        assert abs(getattr(m, name) - ref[name]) <= rtol * scale, name


@pytest.fixture
def img():
    return Images()


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.float64])
def test_image_moments_against_definitions(img, dtype):
    a = (np.random.default_rng(3).random((37, 53)) * 100).astype(dtype)
    m = pyzenv.moments(pyzenv._InputArray(img.array(a, dtype)))
    check(m, reference(a), 1e-9)


def test_binary_flag_counts_every_nonzero_pixel(img):
    a = np.random.default_rng(5).integers(0, 4, (300, 70)).astype(np.uint8)
    m = pyzenv.moments(pyzenv._InputArray(img.array(a)), True)
    check(m, reference((a != 0).astype(float)), 1e-9)
    assert pyzenv.moments(pyzenv._InputArray(img.array(a))).m00 == float(a.sum())


@pytest.mark.parametrize("cols", [15, 16, 2048, 2064, 2101, 4099, 16384, 16385, 20000, 65536])
@pytest.mark.parametrize("binary", [False, True])
def test_row_sums_of_8_bit_rows_are_exact(img, cols, binary):
    """One row: its raw moments are its integer sums, whatever the width
    (the widest rows of 255 pass 2^63 in the sum of x^3 v)."""
    rng = np.random.default_rng(cols)
    a = rng.integers(0, 256, (1, cols)).astype(np.uint8)
    a[0, -min(cols, 9000):] = 255
    a[0, ::7] = 0
    m = pyzenv.moments(pyzenv._InputArray(img.array(a)), binary)
    v = [int(t) for t in ((a[0] != 0) if binary else a[0])]
    sums = [sum(t * x ** k for x, t in enumerate(v)) for k in range(4)]
    if cols <= 16384:
        assert [m.m00, m.m10, m.m20, m.m30] == [float(t) for t in sums]
    else:
        assert [m.m00, m.m10, m.m20, m.m30] == pytest.approx([float(t) for t in sums], rel=1e-12)
    assert m.m01 == m.m11 == m.m21 == m.m02 == m.m12 == m.m03 == 0


def test_results_do_not_depend_on_threads(img):
    a = np.random.default_rng(7).integers(0, 256, (1000, 300)).astype(np.uint8)
    adapter = pyzenv._InputArray(img.array(a))
    old = z.get_thread_num()
    try:
        z.set_thread_num(1)
        one = [getattr(pyzenv.moments(adapter), n) for n in RAW]
        z.set_thread_num(8)
        many = [getattr(pyzenv.moments(adapter), n) for n in RAW]
    finally:
        z.set_thread_num(old)
    assert one == many


RECT = [(1, 2), (4, 2), (4, 7), (1, 7)]


def integral(p, a, b):
    return (b ** (p + 1) - a ** (p + 1)) / (p + 1)


@pytest.mark.parametrize("make", [
    lambda img, pts: ring_i(pts),
    lambda img, pts: ring_f(pts),
    lambda img, pts: pyzenv._InputArray(img.points(pts)),
    lambda img, pts: pyzenv._InputArray(img.points(pts, np.float32)),
])
@pytest.mark.parametrize("pts", [RECT, RECT[::-1], RECT + RECT[:1]], ids=["ccw", "cw", "closed"])
def test_polygon_moments_any_orientation_or_closure(img, make, pts):
    m = pyzenv.moments(make(img, pts))
    for name in RAW:
        p, q = int(name[1]), int(name[2])
        assert math.isclose(getattr(m, name), integral(p, 1, 4) * integral(q, 2, 7), rel_tol=1e-12), name
    assert math.isclose(m.mu11, 0, abs_tol=1e-9) and math.isclose(m.mu20, 3**3 * 5 / 12, rel_tol=1e-12)


def test_record_constructors_and_members():
    zero = pyzenv.Moments()
    assert all(getattr(zero, n) == 0 for n in RAW + CENTRAL + NORMAL)
    m = pyzenv.Moments(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)
    assert [getattr(m, n) for n in RAW] == [float(i) for i in range(1, 11)]
    assert m.mu20 == 4 - 2 * 2 and m.nu20 == m.mu20
    m.m00 = 5
    assert m.m00 == 5.0 and m.mu20 == 0.0 and isinstance(m.m00, float)
    for bad in [tuple(range(9)), tuple(range(11))[:10][:-1] + ("x",)]:
        with pytest.raises(TypeError, match="new_Moments"):
            z.new_Moments(*bad)
    with pytest.raises(TypeError, match="at most 10 arguments"):
        z.new_Moments(*range(11))
    with pytest.raises(TypeError, match=r"argument 2 of type 'double'"):
        z.Moments_m00_set(m, "1")
    with pytest.raises(TypeError, match=r"argument 1 of type 'zenv::Moments \*'"):
        z.Moments_nu03_get(pyzenv.Mat())


def test_results_are_independent(img):
    ring = ring_i(RECT)
    a, b = pyzenv.moments(ring), pyzenv.moments(ring)
    a.m00 = -1
    ring.append(pyzenv.Point2i(9, 9))
    assert b.m00 == 15.0 and a is not b


def test_dispatch(img):
    text = overload_text("moments", MOMENTS_PROTOTYPES)
    for args in [(), (None,), (pyzenv.Mat(),), ([(0, 0)],), (pyzenv.Polygon2f(),),
                 (pyzenv._InputArray(pyzenv.Mat()), 1)]:
        with pytest.raises(TypeError) as info:
            pyzenv.moments(*args)
        assert str(info.value) == text
    with pytest.raises(TypeError) as info:
        pyzenv.moments(1, 2, 3)
    assert str(info.value) == "moments expected at most 2 arguments, got 3\nAdditional information:\n" + text
    with pytest.raises(ValueError, match="one-channel"):
        pyzenv.moments(pyzenv._InputArray(img.array(np.zeros((2, 2, 3)))))
