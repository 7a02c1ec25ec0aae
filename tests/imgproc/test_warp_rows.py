"""Bilinear affine rows and separable resize rows on images wide enough for
the vectorised row kernels: whole blocks from nearby taps, blocks whose taps
spread wide, blocks at the source's edges, region views, and the thread
count."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read

from . import warp_oracle as ref
from .test_warps import Images, close, invert_affine, mat64, picture, size

U8, U16, S16, F32 = np.uint8, np.uint16, np.int16, np.float32


@pytest.fixture
def img():
    return Images()


def turned(deg, scale, shift=(0.0, 0.0), centre=(40.0, 30.0)):
    """Source-to-destination matrix: a turn and a scale about centre, then a shift."""
    c, s = math.cos(math.radians(deg)) * scale, math.sin(math.radians(deg)) * scale
    cx, cy = centre
    return [[c, -s, cx - c * cx + s * cy + shift[0]], [s, c, cy - s * cx - c * cy + shift[1]]]


# Turns and scales: nearby taps (up to five source rows per block of eight
# pixels), taps that spread over more than 16 columns or 5 rows, steep turns.
MATRICES = {
    "scale": turned(0, 1.1),
    "10deg": turned(10, 1.1),
    "30deg": turned(30, 0.8, (3.25, -2.5)),
    "80deg": turned(80, 1.0),
    "shrink": turned(10, 0.3),
    "enlarge": turned(-25, 2.5, (-20.0, 7.0)),
}


@pytest.mark.parametrize("dtype", [U8, F32])
@pytest.mark.parametrize("border", [0, 1, 5])
@pytest.mark.parametrize("name", list(MATRICES))
def test_bilinear_rows_against_the_rules(img, dtype, border, name):
    a = picture(61, 83, dtype)
    m = MATRICES[name]
    before = picture(70, 90, dtype, seed=1)
    dst = img(before.copy())
    assert pyzenv.warp_affine(img(a), dst, mat64(m), size(90, 70), 1, border, pyzenv.ZnScalar(17, 0, 0, 0))
    got = img.kept[-2]
    sx, sy = ref.affine_positions(invert_affine(m), 90, 70)
    want, skip = ref.sample(a, sx, sy, 1, border, (17, 0, 0, 0))
    if border == 5:
        assert np.array_equal(got[skip], before[skip])
        close(got[~skip], want[..., 0][~skip], dtype)
    else:
        close(got, want[..., 0], dtype)


@pytest.mark.parametrize("dtype", [U8, F32])
@pytest.mark.parametrize("isolated", [0, 16])
def test_region_view_rows_read_the_parent_unless_isolated(img, dtype, isolated):
    whole = picture(80, 100, dtype)
    roi = img(whole)(pyzenv.Range(10, 60), pyzenv.Range(20, 84))
    m = turned(12, 1.2, (4.0, -3.0), (32.0, 25.0))
    dst = pyzenv.Mat()
    assert pyzenv.warp_affine(roi, dst, mat64(m), size(64, 50), 1, 1 | isolated)
    sx, sy = ref.affine_positions(invert_affine(m), 64, 50)
    if isolated:
        want, _ = ref.sample(whole[10:60, 20:84], sx, sy, 1, 1)
    else:
        want, _ = ref.sample(whole, sx + 20, sy + 10, 1, 1)
    close(read(dst, dtype), want[..., 0], dtype)


def test_nan_beside_integer_positions_stays_out(img):
    a = picture(40, 50, F32)
    a[::7, ::5] = np.nan
    dst = pyzenv.Mat()
    assert pyzenv.warp_affine(img(a), dst, mat64([[1, 0, 3], [0, 1, 2]]), size(50, 40), 1)
    got = read(dst, F32)
    assert np.array_equal(got[2:, 3:], a[:-2, :-3], equal_nan=True)
    assert (got[:2] == 0).all() and (got[:, :3] == 0).all()


@pytest.mark.parametrize("dtype", [U8, U16, S16, F32])
@pytest.mark.parametrize("cn", [1, 3])
@pytest.mark.parametrize("shape, method", [((22, 33), 1), ((67, 100), 1), ((90, 20), 1), ((22, 33), 3),
                                           ((30, 47), 3)])
def test_resize_rows_against_the_rules(img, dtype, cn, shape, method):
    a = picture(45, 67, dtype, cn)
    dst = pyzenv.Mat()
    assert pyzenv.resize(img(a), dst, size(shape[1], shape[0]), 0, 0, method)
    want = ref.resize(a, shape[1], shape[0], method)
    close(Images.read(dst, np.zeros(shape + ((cn,) if cn > 1 else ()), dtype)), want, dtype)


def test_resize_to_sizes_in_turn_keeps_each_result(img):
    """A thread rescaling to more sizes, methods and channel counts in turn
    than it keeps tables for gets each result to the bit, whatever came
    before (the sets replaced, found again)."""
    calls = [(cn, w, h, m) for cn in (1, 3) for w, h in ((33, 22), (100, 45), (20, 90), (68, 45), (50, 45))
             for m in (1, 3)]
    src = {cn: img(picture(45, 67, U8, cn)) for cn in (1, 3)}

    def run(order):
        out = {}
        for cn, w, h, m in order:
            d = pyzenv.Mat()
            assert pyzenv.resize(src[cn], d, size(w, h), 0, 0, m)
            out[(cn, w, h, m)] = Images.read(d, np.zeros((h, w) + ((cn,) if cn > 1 else ()), U8))
        return out

    first = run(calls)
    for order in (calls[::-1], calls[::2] + calls[1::2] + calls[:3]):
        for key, got in run(order).items():
            assert np.array_equal(got, first[key]), key


@pytest.mark.parametrize("dtype", [U8, F32])
def test_rows_do_not_depend_on_the_thread_count(img, dtype):
    a = picture(300, 301, dtype)
    src = img(a)
    calls = [
        lambda d: pyzenv.warp_affine(src, d, mat64(turned(10, 1.1, centre=(150, 150))), size(301, 300), 1, 0),
        lambda d: pyzenv.warp_affine(src, d, mat64(turned(40, 0.35, centre=(150, 150))), size(301, 300), 1, 1),
        lambda d: pyzenv.resize(src, d, size(0, 0), 1.5, 1.5, 1),
        lambda d: pyzenv.resize(src, d, size(0, 0), 0.5, 0.5, 1),
    ]
    outs = []
    before = z.get_thread_num()
    try:
        for n in (1, 8):
            z.set_thread_num(n)
            run = []
            for call in calls:
                d = pyzenv.Mat()
                assert call(d)
                run.append(read(d, dtype))
            outs.append(run)
    finally:
        z.set_thread_num(before)
    assert all(np.array_equal(x, y) for x, y in zip(*outs))
