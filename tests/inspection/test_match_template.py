"""Free template matching: the six modes against a NumPy oracle on random
8U and 32F inputs of one to four channels, masked forms, a cut-out found,
flat windows, refusals before anything is written, a result that is a view
of an input, and the entry's dispatch and texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read

RNG = np.random.default_rng(5)
MODES = [z.kTMSqDiff, z.kTMSqDiffNormed, z.kTMCCorr, z.kTMCCorrNormed, z.kTMCCoeff, z.kTMCCoeffNormed]


def oracle(img, tmpl, mode, mask=None):
    """The six formulas in float64, channels summed, weights `mask`."""
    img = img.astype(np.float64).reshape(img.shape[0], img.shape[1], -1)
    t = tmpl.astype(np.float64).reshape(tmpl.shape[0], tmpl.shape[1], -1)
    h, w, cn = t.shape
    if mask is None:
        m = np.ones_like(t)
    else:
        m = mask.astype(np.float64).reshape(h, w, -1)
        if mask.dtype == np.uint8:
            m = (m != 0).astype(np.float64)
        m = np.broadcast_to(m, t.shape)
    oh, ow = img.shape[0] - h + 1, img.shape[1] - w + 1

    def windows(weights, a):
        """Per channel, sum over the taps (j, i) of weights[j, i] times a
        shifted by (j, i)."""
        acc = np.zeros((oh, ow, cn))
        for j in range(h):
            for i in range(w):
                acc += weights[j, i] * a[j:j + oh, i:i + ow]
        return acc
    ti = windows(m * t, img).sum(axis=-1)
    tt = (m * t * t).sum()
    s2 = windows(m, img * img)
    ii = s2.sum(axis=-1)
    n = m.sum(axis=(0, 1))
    st, s1 = (m * t).sum(axis=(0, 1)), windows(m, img)
    t0 = ((m * t * t).sum(axis=(0, 1)) - st * st / n).sum()
    i0 = (s2 - s1 * s1 / n).sum(axis=-1)
    tc = (st * s1 / n).sum(axis=-1)
    with np.errstate(invalid="ignore", divide="ignore"):
        if mode == z.kTMSqDiff:
            return tt - 2 * ti + ii
        if mode == z.kTMSqDiffNormed:
            d = np.sqrt(tt * ii)
            return np.where(d > 0, (tt - 2 * ti + ii) / d, 0)
        if mode == z.kTMCCorr:
            return ti
        if mode == z.kTMCCorrNormed:
            d = np.sqrt(tt * ii)
            return np.where(d > 0, ti / d, 0)
        if mode == z.kTMCCoeff:
            return ti - tc
        return np.where(np.sqrt(t0 * i0) > 0, (ti - tc) / np.sqrt(t0 * i0), 0)


def ours(img, tmpl, mode, mask=None):
    out = pyzenv.Mat()
    args = (over(img), over(tmpl), out, mode) + ((over(mask),) if mask is not None else ())
    assert z.match_template(*args) is None
    assert (out.rows, out.cols, out.type()) == (img.shape[0] - tmpl.shape[0] + 1, img.shape[1] - tmpl.shape[1] + 1, 5)
    return read(out, np.float32)


def compare(a, b):
    scale = max(1.0, float(np.abs(b).max()))
    return float(np.abs(a - b).max()) / scale


@pytest.mark.parametrize("dtype", [np.uint8, np.float32])
@pytest.mark.parametrize("cn", [1, 2, 3, 4])
@pytest.mark.parametrize("side", [5, 23])
def test_modes_against_the_oracle(dtype, cn, side):
    shape = (40, 47) + ((cn,) if cn > 1 else ())
    tshape = (side, side + 2) + ((cn,) if cn > 1 else ())
    if dtype == np.uint8:
        img, tmpl = RNG.integers(0, 256, shape).astype(np.uint8), RNG.integers(0, 256, tshape).astype(np.uint8)
    else:
        img, tmpl = RNG.random(shape, np.float32), RNG.random(tshape, np.float32)
    for mode in MODES:
        assert compare(ours(img, tmpl, mode), oracle(img, tmpl, mode)) <= 1e-4, mode


@pytest.mark.parametrize("mask_kind", ["u8", "f32", "f32cn"])
def test_masked_modes(mask_kind):
    img = RNG.random((30, 33, 3), np.float32)
    tmpl = RNG.random((7, 9, 3), np.float32)
    if mask_kind == "u8":
        mask = (RNG.random((7, 9)) > 0.3).astype(np.uint8) * 7
    elif mask_kind == "f32":
        mask = RNG.random((7, 9), np.float32)
    else:
        mask = RNG.random((7, 9, 3), np.float32)
    for mode in MODES:
        assert compare(ours(img, tmpl, mode, mask), oracle(img, tmpl, mode, mask)) <= 1e-4, mode
    # an empty mask is no mask
    out1, out2 = pyzenv.Mat(), pyzenv.Mat()
    z.match_template(over(img), over(tmpl), out1, z.kTMCCoeffNormed)
    z.match_template(over(img), over(tmpl), out2, z.kTMCCoeffNormed, pyzenv.Mat())
    assert np.array_equal(read(out1, np.float32), read(out2, np.float32))


def test_large_template_takes_the_spectral_road():
    img = RNG.random((120, 130), np.float32)
    tmpl = RNG.random((40, 45), np.float32)
    for mode in MODES:
        assert compare(ours(img, tmpl, mode), oracle(img, tmpl, mode)) <= 1e-4, mode


@pytest.mark.parametrize("dtype, cn, shape, tside", [
    (np.float32, 1, (75, 203), (3, 6)),      # direct: rows of 198 outputs (wide lane blocks and the tails)
    (np.uint8, 2, (70, 150), (4, 5)),
    (np.float32, 1, (300, 283), (20, 21)),   # spectral in tiles, the last ones partial
    (np.uint8, 3, (261, 300), (17, 23)),
])
def test_wide_rows_and_tiled_spectra(dtype, cn, shape, tside):
    rng = np.random.default_rng(shape[1])
    full = (shape[0] + 3, shape[1] + 5) + ((cn,) if cn > 1 else ())
    big = rng.integers(0, 256, full).astype(np.uint8) if dtype == np.uint8 else rng.random(full, np.float32)
    img = big[2:2 + shape[0], 3:3 + shape[1]]
    view = over(big)(pyzenv.ZnRect(3, 2, shape[1], shape[0]))   # its rows apart in memory
    tmpl = np.ascontiguousarray(img[40:40 + tside[0], 50:50 + tside[1]])
    # the cross term alone and the full formula (the others share both)
    for mode in [z.kTMCCorr, z.kTMCCoeffNormed]:
        out = pyzenv.Mat()
        z.match_template(view, over(tmpl), out, mode)
        got = read(out, np.float32)
        assert compare(got, oracle(img, tmpl, mode)) <= 1e-4, mode
        if mode == z.kTMCCoeffNormed:
            assert abs(got[40, 50] - 1.0) < 1e-5


def test_cut_out_is_found():
    img = RNG.integers(0, 256, (50, 60)).astype(np.uint8)
    tmpl = img[12:30, 20:41].copy()
    sq = ours(img, tmpl, z.kTMSqDiff)
    cc = ours(img, tmpl, z.kTMCCoeffNormed)
    assert sq[12, 20] == 0.0 and np.unravel_index(np.argmin(sq), sq.shape) == (12, 20)
    assert abs(cc[12, 20] - 1.0) < 1e-6 and np.unravel_index(np.argmax(cc), cc.shape) == (12, 20)


def test_flat_windows():
    img = np.full((20, 20), 7, np.uint8)
    img[10:, 10:] = RNG.integers(0, 256, (10, 10))
    flat_t = np.full((4, 4), 3, np.uint8)
    assert ours(img, flat_t, z.kTMCCoeffNormed)[0, 0] == 1.0
    t = RNG.integers(0, 256, (4, 4)).astype(np.uint8)
    assert ours(img, t, z.kTMCCoeffNormed)[0, 0] == 0.0
    zero = np.zeros((20, 20), np.uint8)
    assert (ours(zero, t, z.kTMCCorrNormed) == 0).all() and (ours(zero, t, z.kTMSqDiffNormed) == 0).all()


@pytest.mark.parametrize("make", [
    lambda: (np.zeros((5, 5), np.uint8), np.zeros((6, 2), np.uint8), None, z.kTMSqDiff),
    lambda: (np.zeros((5, 5), np.uint8), np.zeros((2, 2), np.float32), None, z.kTMSqDiff),
    lambda: (np.zeros((5, 5), np.uint8), np.zeros((2, 2), np.uint8), np.zeros((3, 2), np.uint8), z.kTMSqDiff),
    lambda: (np.zeros((5, 5), np.uint8), np.zeros((2, 2), np.uint8), None, 6),
    lambda: (np.zeros((5, 5), np.uint8), np.zeros((2, 2), np.uint8), None, -1),
    lambda: (np.zeros((5, 5), np.int16), np.zeros((2, 2), np.int16), None, z.kTMSqDiff),
])
def test_refusals_write_nothing(make):
    img, tmpl, mask, mode = make()
    out = pyzenv.Mat(3, 3, 0)
    before = out.data
    args = (over(img), over(tmpl), out, mode) + ((over(mask),) if mask is not None else ())
    with pytest.raises(ValueError):
        z.match_template(*args)
    assert (out.rows, out.cols, out.type()) == (3, 3, 0) and out.data == before


def test_result_into_a_view_of_an_input():
    img = RNG.random((20, 24), np.float32)
    tmpl = img[3:8, 4:10].copy()
    expected = oracle(img, tmpl, z.kTMCCorr)
    m = over(img)
    view = m(pyzenv.ZnRect(0, 0, 19, 16))       # the result's shape, over the image's own bytes
    z.match_template(m, over(tmpl), view, z.kTMCCorr)
    assert compare(img[:16, :19], expected) <= 1e-5


@pytest.mark.parametrize("args", [
    lambda a, b, o: (a, b, o, 2**31), lambda a, b, o: (a, b, o, 1.0), lambda a, b, o: (a, b, None, 0),
    lambda a, b, o: (a, b, o, 0, None), lambda a, b, o: (a, b, o), lambda a, b, o: (a, b, o, 0, o, o),
])
def test_dispatch(args):
    a = over(np.zeros((5, 5), np.uint8))
    with pytest.raises(TypeError) as e:
        z.match_template(*args(a, a, pyzenv.Mat()))
    assert ("Wrong number or type of arguments for overloaded function 'match_template'.\n"
            "  Possible C/C++ prototypes are:\n"
            "    zenv::match_template(zenv::Mat const &,zenv::Mat const &,zenv::Mat &,zenv::TemplateMatchModes,zenv::Mat const &)\n"
            "    zenv::match_template(zenv::Mat const &,zenv::Mat const &,zenv::Mat &,zenv::TemplateMatchModes)\n") in str(e.value)


def test_mode_seven_reaches_the_library():
    a = over(np.zeros((5, 5), np.uint8))
    with pytest.raises(ValueError, match="The matching mode must be 0 to 5"):
        z.match_template(a, a, pyzenv.Mat(), 7)
