"""Warps, their matrices, remap, resize, translate, rotate and shear: results
against a NumPy reading of the sampling rules, matrices recovered from point
pairs, the False results, and the entries' dispatch."""
import math
from fractions import Fraction

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import Inputs, over, read
from tests.helpers import run_python

from . import warp_oracle as ref

P, R = pyzenv.Point2f, pyzenv.Radian
U8, U16, S16, F32, F64 = np.uint8, np.uint16, np.int16, np.float32, np.float64
DEPTHS = [U8, U16, S16, F32, F64]
TOL = {U8: 1, U16: 1, S16: 1, F32: 1e-3, F64: 1e-9}


class Images(Inputs):
    """Mats over arrays the holder keeps alive, and reads of results."""

    @staticmethod
    def read(m, like):
        cn = like.shape[2] if like.ndim == 3 else 1
        return read(m, like.dtype, cn)


@pytest.fixture
def img():
    return Images()


def picture(h, w, dtype, cn=1, seed=0):
    g = np.random.default_rng(seed)
    shape = (h, w) + ((cn,) if cn > 1 else ())
    if np.dtype(dtype).kind == "f":
        return (g.random(shape) * 200 - 50).astype(dtype)
    info = np.iinfo(dtype)
    return g.integers(info.min, int(info.max) + 1, shape).astype(dtype)


def close(got, want, dtype):
    diff = np.abs(got.astype(np.float64) - ref.saturate(want, dtype).astype(np.float64))
    assert diff.max(initial=0) <= TOL[dtype], diff.max()


def mat64(rows):
    return over(np.array(rows, np.float64)).clone()     # owns its elements


def size(w, h):
    return pyzenv.ZnSize(w, h)


def scalar(*v):
    return pyzenv.ZnScalar(*(list(v) + [0.0] * (4 - len(v))))


def invert_affine(m):
    full = np.vstack([np.asarray(m, np.float64), [0, 0, 1]])
    return np.linalg.inv(full)[:2]


# ---- positions far beyond the source ---------------------------------------
# Under the rules that repeat, a position of any size reads the pixel the rule
# names; the oracle works in exact integers (the whole part of a double
# position as a Python int) and sums the taps in the exact path's order.

WRAP, REFLECT, REFLECT101 = z.kBorderWrap, z.kBorderReflect, z.kBorderReflect101


def rule_index(p, n, mode):
    if 0 <= p < n:
        return p
    if mode == WRAP:
        return p % n
    period = 2 * n if mode == REFLECT else max(2 * n - 2, 1)
    r = p % period
    return r if r < n else period - 1 - r if mode == REFLECT else period - r


def exact_taps(v, method):
    """(whole position, weight) of the taps of an axis at the double v."""
    f = Fraction(v)
    if method == 0:
        return [(math.floor(f + Fraction(1, 2)), 1.0)]
    i = math.floor(f)
    t = float(f - i)
    if method == 2:
        a = -0.75
        d0, d1, d2, d3 = 1 + t, t, 1 - t, 2 - t
        w = [((a * d0 - 5 * a) * d0 + 8 * a) * d0 - 4 * a, ((a + 2) * d1 - (a + 3)) * d1 * d1 + 1,
             ((a + 2) * d2 - (a + 3)) * d2 * d2 + 1, ((a * d3 - 5 * a) * d3 + 8 * a) * d3 - 4 * a]
        return [(i - 1 + k, w[k]) for k in range(4)]
    return [(i, 1 - t), (i + 1, t)]


def exact_sample(src, xs, ys, method, mode, dtype):
    h, w = src.shape
    out = np.zeros((len(ys), len(xs)), dtype)
    for r, vy in enumerate(ys):
        for c, vx in enumerate(xs):
            acc = 0.0
            for py, wy in exact_taps(vy, method):
                for px, wx in exact_taps(vx, method):
                    if wy != 0 and wx != 0:
                        acc += (wy * wx) * float(src[rule_index(py, h, mode), rule_index(px, w, mode)])
            out[r, c] = ref.saturate(np.array(acc), dtype)
    return out


FAR = [(1.1e9, 0.0), (1.1e9 + 0.25, 1.5), (3e9 + 0.5, -3e9 - 0.75), (-3e9, 1e30), (1e30, -1e30),
       (2.0 ** 52 + 1, 2.0), (-(2.0 ** 31) - 0.5, 2.0 ** 40 + 0.75)]
FAR_MODES = [WRAP, REFLECT, REFLECT101]


def far_source(dtype):
    return (np.arange(30).reshape(3, 10) * 3 + 10).astype(dtype)


def test_a_wrapped_row_read_at_1_1e9_gives_the_pixel_of_its_remainder(img):
    row = np.arange(10, 101, 10, dtype=U8).reshape(1, 10)
    dst = pyzenv.Mat()
    assert pyzenv.warp_affine(img(row), dst, mat64([[1, 0, -1.1e9], [0, 1, 0]]), size(3, 1), 0, WRAP)
    assert read(dst, U8).tolist() == [[10, 20, 30]]


@pytest.mark.parametrize("dtype", [U8, U16, F32])
@pytest.mark.parametrize("mode", FAR_MODES)
@pytest.mark.parametrize("method", [0, 1, 2])
def test_warp_affine_far_out_reads_the_pixels_the_rule_names(img, dtype, mode, method):
    a = far_source(dtype)
    for cx, cy in FAR:
        dst = pyzenv.Mat()
        assert pyzenv.warp_affine(img(a), dst, mat64([[1, 0, -cx], [0, 1, -cy]]), size(4, 2), method, mode)
        want = exact_sample(a, [x + cx for x in range(4)], [y + cy for y in range(2)], method, mode, dtype)
        assert np.array_equal(read(dst, dtype), want), (cx, cy)


@pytest.mark.parametrize("dtype", [U8, U16, F32])
@pytest.mark.parametrize("mode", FAR_MODES)
def test_warp_perspective_far_out_reads_the_pixels_the_rule_names(img, dtype, mode):
    a = far_source(dtype)
    for cx, cy in FAR:
        dst = pyzenv.Mat()
        assert pyzenv.warp_perspective(img(a), dst, mat64([[1, 0, -cx], [0, 1, -cy], [0, 0, 1]]), size(4, 2), 1,
                                       mode)
        want = exact_sample(a, [x + cx for x in range(4)], [y + cy for y in range(2)], 1, mode, dtype)
        assert np.array_equal(read(dst, dtype), want), (cx, cy)


@pytest.mark.parametrize("dtype", [U8, U16, F32])
@pytest.mark.parametrize("mode", FAR_MODES)
@pytest.mark.parametrize("method", [0, 1])
def test_remap_far_out_reads_the_pixels_the_rule_names(img, dtype, mode, method):
    a = far_source(dtype)
    far = np.array([1.1e9, 3e9, -3e9, 1e30, -1e30, 2.0 ** 31, -2.0 ** 33 - 512, 4.5], F32)
    mx = np.tile(far, (len(far), 1))
    my = mx.T.copy()
    dst = pyzenv.Mat()
    assert pyzenv.remap(img(a), dst, img(mx), img(my), method, mode)
    want = exact_sample(a, [float(v) for v in far], [float(v) for v in far], method, mode, dtype)
    assert np.array_equal(read(dst, dtype), want)


@pytest.mark.parametrize("isolated", [0, 16])
def test_far_positions_of_a_region_view_wrap_over_its_parent_unless_isolated(img, isolated):
    whole = far_source(F32)
    view = img(whole)(pyzenv.Range(1, 3), pyzenv.Range(3, 7))
    dst = pyzenv.Mat()
    assert pyzenv.warp_affine(view, dst, mat64([[1, 0, -3e9 - 0.5], [0, 1, 0]]), size(2, 2), 1, WRAP | isolated)
    source, ofs = (whole[1:3, 3:7], 0) if isolated else (whole, 3)
    xs = [x + 3e9 + 0.5 + ofs for x in range(2)]
    want = exact_sample(source, xs, [float(y + (0 if isolated else 1)) for y in range(2)], 1, WRAP, F32)
    assert np.array_equal(read(dst, F32), want)


# ---- warp_affine, warp_perspective ----------------------------------------

@pytest.mark.parametrize("dtype", DEPTHS)
@pytest.mark.parametrize("cn", [1, 3, 4])
@pytest.mark.parametrize("method", [0, 1, 2])
def test_identity_warp_is_exact(img, dtype, cn, method):
    a = picture(9, 11, dtype, cn)
    dst = pyzenv.Mat()
    assert pyzenv.warp_affine(img(a), dst, mat64([[1, 0, 0], [0, 1, 0]]), size(11, 9), method)
    assert np.array_equal(Images.read(dst, a), a)


AFFINE = [[0.9, -0.3, 2.5], [0.35, 1.1, -1.25]]


@pytest.mark.parametrize("dtype", DEPTHS)
@pytest.mark.parametrize("method, border", [(0, 0), (1, 0), (2, 0), (3, 0), (1, 1), (1, 2), (1, 3), (1, 4), (2, 4),
                                            (0, 3)])
def test_warp_affine_against_the_rules(img, dtype, method, border):
    a = picture(13, 17, dtype, 2)
    dst = pyzenv.Mat()
    value = (7, -3, 0, 0)
    assert pyzenv.warp_affine(img(a), dst, mat64(AFFINE), size(19, 15), method, border, scalar(*value))
    sx, sy = ref.affine_positions(invert_affine(AFFINE), 19, 15)
    want, _ = ref.sample(a, sx, sy, method, border, ref.saturate(np.array(value, float), dtype))   # value saturated
    close(Images.read(dst, np.zeros((15, 19, 2), dtype)), want, dtype)


@pytest.mark.parametrize("dtype", [U8, F32])
def test_warp_perspective_against_the_rules_behind_the_projection_included(img, dtype):
    # Destination pixels with x / 2 + 4 y / 5 ≤ 10 come from behind the projection.
    h = np.linalg.inv([[0.01, 0.002, 0.0], [0.001, 0.01, 0.0], [0.0005, 0.0008, -0.01]])
    a = picture(20, 24, dtype, 3)
    dst = pyzenv.Mat()
    assert pyzenv.warp_perspective(img(a), dst, mat64(h), size(60, 50), 1, 0, scalar(9, 8, 7))
    inv = np.linalg.inv(h)
    y, x = np.mgrid[0:50, 0:60].astype(np.float64)
    u, v, w = (inv[r, 0] * x + inv[r, 1] * y + inv[r, 2] for r in range(3))
    behind = w <= 0
    assert behind.any()
    with np.errstate(divide="ignore", invalid="ignore"):
        sx, sy = np.where(behind, np.nan, u / w), np.where(behind, np.nan, v / w)
    want, _ = ref.sample(a, sx, sy, 1, 0, (9, 8, 7))
    close(Images.read(dst, np.zeros((50, 60, 3), dtype)), want, dtype)


def test_transparent_border_leaves_the_pixels_without_a_full_neighbourhood(img):
    a = picture(10, 10, U8)
    before = np.full((10, 10), 77, U8)
    dst = img(before.copy())
    m = [[1, 0, 2.5], [0, 1, -1.5]]
    assert pyzenv.warp_affine(img(a), dst, mat64(m), size(10, 10), 1, 5)
    sx, sy = ref.affine_positions(invert_affine(m), 10, 10)
    want, skip = ref.sample(a, sx, sy, 1, 5)
    got = img.kept[-2]
    assert np.array_equal(got[skip], before[skip]) and skip.any() and (~skip).any()
    close(got[~skip], want[..., 0][~skip], U8)


def test_region_sources_read_the_parent_unless_isolated(img):
    whole = picture(12, 12, F64)
    roi = img(whole)(pyzenv.Range(3, 8), pyzenv.Range(2, 9))
    m = mat64([[1, 0, 1.5], [0, 1, 2.0]])
    sx, sy = ref.affine_positions(invert_affine([[1, 0, 1.5], [0, 1, 2.0]]), 7, 5)
    dst = pyzenv.Mat()
    assert pyzenv.warp_affine(roi, dst, m, size(7, 5), 1, 1)
    want, _ = ref.sample(whole, sx + 2, sy + 3, 1, 1)
    close(read(dst, F64), want[..., 0], F64)
    assert pyzenv.warp_affine(roi, dst, m, size(7, 5), 1, 1 | 16)
    want, _ = ref.sample(whole[3:8, 2:9], sx, sy, 1, 1)
    close(read(dst, F64), want[..., 0], F64)


def test_destination_may_be_the_source(img):
    a = picture(8, 8, U8)
    m = img(a.copy())
    assert pyzenv.warp_affine(m, m, mat64([[0, 1, 0], [1, 0, 0]]), size(8, 8), 0)
    assert np.array_equal(read(m, U8), a.T)


@pytest.mark.parametrize("args", [
    lambda img: (pyzenv.Mat(), pyzenv.Mat(), mat64(AFFINE), size(4, 4)),                       # empty source
    lambda img: (img(np.zeros((4, 4), np.int32)), pyzenv.Mat(), mat64(AFFINE), size(4, 4)),      # 32S
    lambda img: (img(np.zeros((4, 4, 5), U8)), pyzenv.Mat(), mat64(AFFINE), size(4, 4)),         # 5 channels
    lambda img: (img(np.zeros((4, 4), U8)), pyzenv.Mat(), mat64([[1, 2, 0], [2, 4, 0]]), size(4, 4)),  # singular
    lambda img: (img(np.zeros((4, 4), U8)), pyzenv.Mat(), mat64([[1, 0], [0, 1]]), size(4, 4)),  # 2 x 2
    lambda img: (img(np.zeros((4, 4), U8)), pyzenv.Mat(), mat64(AFFINE), size(4, 4), 5),         # method
    lambda img: (img(np.zeros((4, 4), U8)), pyzenv.Mat(), mat64(AFFINE), size(4, 4), 1, 6),      # border
    lambda img: (img(np.zeros((4, 4), U8)), pyzenv.Mat(), mat64([[np.nan, 0, 0], [0, 1, 0]]), size(4, 4)),
])
def test_warp_affine_returns_false_for_what_it_cannot_handle(img, args):
    a = args(img)
    assert pyzenv.warp_affine(*a) is False
    assert a[1].empty()


def test_warp_perspective_false_for_singular_and_non_square_matrices(img):
    a = img(np.zeros((4, 4), U8))
    assert pyzenv.warp_perspective(a, pyzenv.Mat(), mat64([[1, 0, 0], [0, 1, 0], [1, 0, 0]]), size(4, 4)) is False
    assert pyzenv.warp_perspective(a, pyzenv.Mat(), mat64(AFFINE), size(4, 4)) is False


def test_results_do_not_depend_on_the_thread_count(img):
    a = picture(300, 301, U8, 3)
    outs = []
    before = z.get_thread_num()
    try:
        for n in (1, 8):
            z.set_thread_num(n)
            d1, d2, d3 = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
            pyzenv.warp_affine(img(a), d1, mat64(AFFINE), size(280, 290), 2)
            pyzenv.resize(img(a), d2, size(0, 0), 0.37, 0.61, 3)
            pyzenv.rotate(img(a), d3, R(0.3), 1, False)
            outs.append([read(d, U8, 3) for d in (d1, d2, d3)])
    finally:
        z.set_thread_num(before)
    assert all(np.array_equal(x, y) for x, y in zip(*outs))


# ---- matrices -------------------------------------------------------------

def pvec(points):
    return pyzenv.Point2fVec([P(float(x), float(y)) for x, y in points])


def apply(m, pts):
    m = np.asarray(m)
    out = []
    for x, y in pts:
        v = m @ np.array([x, y, 1.0])
        out.append((v[0] / v[2], v[1] / v[2]) if len(v) == 3 else (v[0], v[1]))
    return out


SRC4 = [(0, 0), (8, 0), (8, 4), (0, 4), (2, 6), (5, 1)]


@pytest.mark.parametrize("n", [3, 6])
def test_get_affine_mat_recovers_the_matrix(n):
    m = np.array([[0.5, -0.25, 3.0], [0.75, 1.25, -2.0]])
    out = pyzenv.Mat()
    assert pyzenv.get_affine_mat(pvec(SRC4[:n]), pvec(apply(m, SRC4[:n])), out)
    assert np.abs(read(out, F64) - m).max() < 1e-9


def test_get_affine_mat_least_squares_of_noisy_pairs():
    g = np.random.default_rng(1)
    src = g.random((40, 2)) * 100
    m = np.array([[1.1, 0.2, 5.0], [-0.3, 0.9, 1.0]])
    dst = np.array(apply(m, src)) + g.normal(0, 0.01, (40, 2))
    out = pyzenv.Mat()
    assert pyzenv.get_affine_mat(pvec(src), pvec(dst), out)
    a = np.hstack([src.astype(np.float32).astype(np.float64), np.ones((40, 1))])
    want = np.linalg.lstsq(a, dst.astype(np.float32).astype(np.float64), rcond=None)[0].T
    assert np.abs(read(out, F64) - want).max() < 1e-6


@pytest.mark.parametrize("n", [4, 6])
def test_get_perspective_mat_recovers_the_matrix(n):
    h = np.array([[1.0, 0.25, 2.0], [-0.5, 0.75, 1.0], [0.0625, 0.03125, 1.0]])
    src = SRC4[:n]
    out = pyzenv.Mat()
    assert pyzenv.get_perspective_mat(pvec(src), pvec(apply(h, src)), out)
    assert np.abs(read(out, F64) - h).max() < 1e-6


def test_get_perspective_mat_exact_pairs_recover_to_1e_9():
    h = np.array([[2.0, 0.5, 1.0], [0.25, 1.0, -3.0], [0.0, 0.0, 1.0]])
    src = SRC4[:4]
    out = pyzenv.Mat()
    assert pyzenv.get_perspective_mat(pvec(src), pvec(apply(h, src)), out)
    assert np.abs(read(out, F64) - h).max() < 1e-9


@pytest.mark.parametrize("func, src, dst", [
    ("get_affine_mat", [(0, 0), (1, 1), (2, 2)], [(0, 0), (1, 0), (0, 1)]),         # on one line
    ("get_affine_mat", [(0, 0), (1, 0)], [(0, 0), (1, 0)]),                         # too few
    ("get_affine_mat", [(0, 0), (1, 0), (0, 1)], [(0, 0), (1, 0)]),                 # lengths differ
    ("get_affine_mat", [(0, 0), (0, 0), (0, 0)], [(0, 0), (1, 0), (0, 1)]),         # one point
    ("get_perspective_mat", [(0, 0), (1, 0), (2, 0), (0, 1)], [(0, 0), (1, 0), (2, 0), (0, 1)]),  # 3 on a line
    ("get_perspective_mat", [(0, 0), (1, 0), (1, 1)], [(0, 0), (1, 0), (1, 1)]),    # too few
    ("get_perspective_mat", [(0, 0), (1, 0), (1, 1), (0, 1)], [(0, 0)] * 4),        # collapses
    ("get_perspective_mat", [(0, 0), (1, 0), (1, 1), (math.nan, 1)], [(0, 0), (1, 0), (1, 1), (0, 1)]),
])
def test_matrix_builders_false_when_degenerate(func, src, dst):
    out = pyzenv.Mat()
    assert getattr(pyzenv, func)(pvec(src), pvec(dst), out) is False
    assert out.empty()


def test_pose_form_and_rotation_matrix():
    out = pyzenv.Mat()
    assert pyzenv.get_affine_mat(P(2, 3), R(0.25), P(10, -1), R(0.25 + math.pi / 2), out)
    m = read(out, F64)
    assert np.allclose(apply(m, [(2, 3), (3, 3)]), [(10, -1), (10, 0)], atol=1e-6)
    rot = pyzenv.get_rotation_mat2d(P(4, 5), R(math.pi / 2), 2)
    assert rot.type() == 6 and (rot.rows, rot.cols) == (2, 3) and rot.thisown
    assert read(rot, F64).tolist() == [[0, -2, 14], [2, 0, -3]]        # quarter turn exact, +x toward +y
    c, s = math.cos(0.3), math.sin(0.3)
    got = read(pyzenv.get_rotation_mat2d(P(1, 2), R(0.3), 1), F64)
    want = [[c, -s, 1 - (c - 2 * s)], [s, c, 2 - (s + 2 * c)]]
    assert np.allclose(got, np.array(want, np.float32 if False else np.float64), atol=1e-7)


@pytest.mark.parametrize("kind", ["Ring2f", "MultiPoint2f", "LineString2f"])
def test_point_lists_from_shapes(kind):
    pts = [(0, 0), (4, 0), (0, 4)]
    shape = getattr(pyzenv, kind)([P(float(x), float(y)) for x, y in pts])
    out = pyzenv.Mat()
    assert pyzenv.get_affine_mat(shape, pvec([(1, 1), (5, 1), (1, 5)]), out)
    assert np.allclose(read(out, F64), [[1, 0, 1], [0, 1, 1]])


# ---- remap, resize ----------------------------------------------------------

@pytest.mark.parametrize("dtype", [U8, F32])
def test_remap_with_one_map_and_with_two_matches_the_rules(img, dtype):
    g = np.random.default_rng(3)
    a = picture(15, 16, dtype, 3)
    mx = (g.random((9, 11)) * 20 - 2).astype(F32)
    my = (g.random((9, 11)) * 19 - 2).astype(F32)
    mx[0, 0] = np.nan
    want, _ = ref.sample(a, mx.astype(F64), my.astype(F64), 2, 2, (5, 6, 7))
    for maps in ((img(np.dstack([mx, my])), pyzenv.Mat()), (img(mx), img(my))):
        dst = pyzenv.Mat()
        assert pyzenv.remap(img(a), dst, *maps, 2, 2, scalar(5, 6, 7))
        got = Images.read(dst, np.zeros((9, 11, 3), dtype))
        close(got, want, dtype)


@pytest.mark.parametrize("maps", [
    lambda img: (img(np.zeros((3, 3), F64)), pyzenv.Mat()),
    lambda img: (img(np.zeros((3, 3), F32)), pyzenv.Mat()),
    lambda img: (img(np.zeros((3, 3), F32)), img(np.zeros((3, 4), F32))),
    lambda img: (pyzenv.Mat(), pyzenv.Mat()),
])
def test_remap_false_for_maps_it_cannot_read(img, maps):
    assert pyzenv.remap(img(np.zeros((4, 4), U8)), pyzenv.Mat(), *maps(img)) is False


@pytest.mark.parametrize("dtype", DEPTHS)
@pytest.mark.parametrize("method", [0, 1, 2, 3])
@pytest.mark.parametrize("shape", [(8, 12), (37, 23), (15, 15)])
def test_resize_against_the_rules(img, dtype, method, shape):
    a = picture(17, 19, dtype, 2)
    dst = pyzenv.Mat()
    assert pyzenv.resize(img(a), dst, size(shape[1], shape[0]), 0, 0, method)
    want = ref.resize(a, shape[1], shape[0], method)
    close(Images.read(dst, np.zeros(shape + (2,), dtype)), want, dtype)


def test_resize_area_halving_is_the_block_mean(img):
    a = picture(64, 48, F32)
    dst = pyzenv.Mat()
    assert pyzenv.resize(img(a), dst, size(0, 0), 0.5, 0.5, 3)
    assert np.allclose(read(dst, F32), a.reshape(32, 2, 24, 2).mean(axis=(1, 3)), atol=1e-5)


@pytest.mark.parametrize("args, want", [
    ((size(0, 0), 0.5, 0.25), (10, 5)),     # factors, rounded
    ((size(0, 0), 1.55, 1.0), (31, 21)),
    ((size(7, 3), 9.0, 9.0), (7, 3)),       # the size wins
    ((size(0, 5), 2.0, 2.0), (40, 42)),     # a side of 0: factors
])
def test_resize_sizes(img, args, want):
    dst = pyzenv.Mat()
    assert pyzenv.resize(img(picture(21, 20, U8)), dst, *args)
    assert (dst.cols, dst.rows) == want


@pytest.mark.parametrize("args", [(size(0, 0),), (size(0, 0), 0.0, 0.0), (size(0, 0), -1.0, 2.0),
                                  (size(0, 0), 0.001, 0.001), (size(0, 0), math.nan, 1.0),
                                  (size(5, 5), 0.0, 0.0, 9)])
def test_resize_false(img, args):
    dst = pyzenv.Mat()
    assert pyzenv.resize(img(picture(21, 20, U8)), dst, *args) is False and dst.empty()


# ---- translate, rotate, shear ------------------------------------------------

@pytest.mark.parametrize("method", [0, 1, 2])
def test_integer_translation_is_slicing(img, method):
    a = picture(10, 12, U16, 3)
    dst = pyzenv.Mat()
    assert pyzenv.translate(img(a), dst, 3, -2, method, True, scalar(1, 2, 3))
    want = np.empty_like(a)
    want[...] = (1, 2, 3)
    want[:8, 3:] = a[2:, :9]
    assert np.array_equal(Images.read(dst, a), want)


@pytest.mark.parametrize("dx, dy, shape, at", [(2.5, 1, (10, 15), (1, 2.5)), (-3, -1.25, (11, 15), (0.75, 0)),
                                               (0, 0, (9, 12), (0, 0))])
def test_translate_without_keeping_the_size_loses_nothing(img, dx, dy, shape, at):
    a = picture(9, 12, F64)
    dst = pyzenv.Mat()
    assert pyzenv.translate(img(a), dst, dx, dy, 1, False)
    assert (dst.rows, dst.cols) == shape
    got = read(dst, F64)
    y, x = np.mgrid[0:shape[0], 0:shape[1]].astype(float)
    want, _ = ref.sample(a, x - at[1], y - at[0], 1)
    assert np.allclose(got, want[..., 0])


@pytest.mark.parametrize("quarters", [1, 2, 3, -1, 4])
@pytest.mark.parametrize("method", [0, 1, 2])
def test_quarter_turns_are_rot90_toward_positive_y(img, quarters, method):
    a = picture(7, 10, U8, 3)
    dst = pyzenv.Mat()
    assert pyzenv.rotate(img(a), dst, R(quarters * math.pi / 2), method, False)
    assert np.array_equal(Images.read(dst, np.rot90(a, -quarters)), np.rot90(a, -quarters))
    b = picture(9, 9, U8)
    assert pyzenv.rotate(img(b), dst, R(quarters * math.pi / 2), method)
    assert np.array_equal(read(dst, U8), np.rot90(b, -quarters))


def test_rotate_keeps_the_size_or_bounds_the_turned_image(img):
    a = picture(20, 30, F32)
    dst = pyzenv.Mat()
    assert pyzenv.rotate(img(a), dst, R(0.5))
    assert (dst.rows, dst.cols) == (20, 30)
    c, s = math.cos(0.5), math.sin(0.5)
    inv = [[c, s, 14.5 - (c * 14.5 + s * 9.5)], [-s, c, 9.5 - (-s * 14.5 + c * 9.5)]]
    want, _ = ref.sample(a, *ref.affine_positions(inv, 30, 20), 1)
    close(read(dst, F32), want[..., 0], F32)
    assert pyzenv.rotate(img(a), dst, R(0.5), 1, False)
    assert (dst.cols, dst.rows) == (math.ceil(29 * c + 19 * s - 1e-6) + 1, math.ceil(29 * s + 19 * c - 1e-6) + 1)


@pytest.mark.parametrize("mode", [0, 1])
def test_shear_moves_rows_or_columns_by_the_tangent(img, mode):
    a = picture(11, 13, F64)
    t = math.tan(np.float32(0.4))     # the angle is a float
    dst = pyzenv.Mat()
    assert pyzenv.shear(img(a), dst, size(0, 0), mode, R(0.4))
    if mode == 0:
        w, h = math.ceil(12 + t * 10 - 1e-6) + 1, 11
    else:
        w, h = 13, math.ceil(10 + t * 12 - 1e-6) + 1
    assert (dst.cols, dst.rows) == (w, h)
    y, x = np.mgrid[0:h, 0:w].astype(float)
    if mode == 0:
        sy = y - (h - 1) / 2 + 5
        sx = x - (w - 1) / 2 + 6 - t * (sy - 5)
    else:
        sx = x - (w - 1) / 2 + 6
        sy = y - (h - 1) / 2 + 5 - t * (sx - 6)
    want, _ = ref.sample(a, sx, sy, 1)
    close(read(dst, F64), want[..., 0], F64)
    assert pyzenv.shear(img(a), dst, size(5, 4), mode, R(0.4)) and (dst.cols, dst.rows) == (5, 4)


@pytest.mark.parametrize("call", [
    lambda a: pyzenv.shear(a, pyzenv.Mat(), size(0, 0), 2, R(0.4)),
    lambda a: pyzenv.shear(a, pyzenv.Mat(), size(0, 0), 0, R(math.pi / 2)),
    lambda a: pyzenv.translate(a, pyzenv.Mat(), math.inf, 0),
    lambda a: pyzenv.rotate(a, pyzenv.Mat(), R(math.nan)),
    lambda a: pyzenv.rotate(a, pyzenv.Mat(), R(0.1), 4),
])
def test_translate_rotate_shear_false(img, call):
    assert call(img(picture(5, 5, U8))) is False


# ---- sizes beyond the work limit ----------------------------------------------

def test_sizes_beyond_the_work_limit_raise_before_allocating():
    code = """
import numpy as np, pyzenv, math
from tests.core.expr_helpers import over
a = np.zeros((4, 4), np.uint8); m = over(a)
big = 2**31 - 1
calls = [
    lambda: pyzenv.warp_affine(m, pyzenv.Mat(), over(np.eye(2, 3)).clone(), pyzenv.ZnSize(big, big)),
    lambda: pyzenv.warp_perspective(m, pyzenv.Mat(), over(np.eye(3)).clone(), pyzenv.ZnSize(big, 2)),
    lambda: pyzenv.resize(m, pyzenv.Mat(), pyzenv.ZnSize(big, big)),
    lambda: pyzenv.resize(m, pyzenv.Mat(), pyzenv.ZnSize(0, 0), 1e12, 1e12),
    lambda: pyzenv.translate(m, pyzenv.Mat(), 1e15, 0.0, 1, False),
    lambda: pyzenv.shear(m, pyzenv.Mat(), pyzenv.ZnSize(big, big), 0, pyzenv.Radian(0.1)),
    lambda: pyzenv.shear(over(np.zeros((100, 100), np.uint8)).clone(), pyzenv.Mat(), pyzenv.ZnSize(0, 0), 0,
                         pyzenv.Radian(1.57079)),
]
for c in calls:
    try:
        c()
    except ValueError as e:
        print("ValueError", "2^26" in str(e))
    else:
        print("no error")
"""
    import os
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    rc, out, err = run_python(code, extra_path=[root])
    assert rc == 0, err
    assert out.split("\n")[:-1] == ["ValueError True"] * 7, out + err
