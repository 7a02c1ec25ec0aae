"""Colour conversion and demosaicing: every family against its formula or a
round trip, the layouts of 4:2:0 and 4:2:2 images, demosaiced flat colours,
refusals, and the entries' dispatch."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import read

U8, U16, F32 = np.uint8, np.uint16, np.float32
MAX = {U8: 255, U16: 65535, F32: 1.0}


def colours(dtype, shape=(16, 16, 3), seed=0):
    g = np.random.default_rng(seed)
    if dtype == F32:
        return g.random(shape).astype(F32)
    return g.integers(0, MAX[dtype] + 1, shape).astype(dtype)


def cvt(img, a, code, *rest):
    dst = pyzenv.Mat()
    assert pyzenv.cvt_color(img(a), dst, code, *rest) is None
    cn = dst.channels()
    return read(dst, a.dtype, cn)


# ---- channel order, alpha, gray ------------------------------------------------

@pytest.mark.parametrize("dtype", [U8, U16, F32])
@pytest.mark.parametrize("code, scn, pick, alpha", [
    ("kColorBGR2RGB", 3, [2, 1, 0], None), ("kColorRGB2BGR", 3, [2, 1, 0], None),
    ("kColorBGR2BGRA", 3, [0, 1, 2], "max"), ("kColorBGR2RGBA", 3, [2, 1, 0], "max"),
    ("kColorBGRA2BGR", 4, [0, 1, 2], None), ("kColorRGBA2BGR", 4, [2, 1, 0], None),
    ("kColorBGRA2RGBA", 4, [2, 1, 0, 3], None),
])
def test_channel_order_and_alpha(img, dtype, code, scn, pick, alpha):
    a = colours(dtype, (5, 7, scn))
    got = cvt(img, a, getattr(pyzenv, code))
    want = a[..., pick]
    if alpha:
        want = np.concatenate([want, np.full(a.shape[:2] + (1,), MAX[dtype], dtype)], axis=2)
    assert np.array_equal(got, want)


def test_alpha_value_and_channel_count(img):
    a = colours(U8, (3, 4, 3))
    got = cvt(img, a, pyzenv.kColorBGR2RGB, 4, pyzenv.ZnScalar(7))
    assert np.array_equal(got[..., 3], np.full((3, 4), 7)) and np.array_equal(got[..., :3], a[..., ::-1])
    got = cvt(img, a[..., 0].copy(), pyzenv.kColorGray2BGR, 4)
    assert np.array_equal(got, np.dstack([a[..., 0]] * 3 + [np.full((3, 4), 255, U8)]))
    with pytest.raises(ValueError):
        cvt(img, a, pyzenv.kColorBGR2Gray, 3)


@pytest.mark.parametrize("dtype", [U8, U16])
@pytest.mark.parametrize("code, scn, bidx", [("kColorBGR2Gray", 3, 0), ("kColorRGB2Gray", 3, 2),
                                             ("kColorBGRA2Gray", 4, 0), ("kColorRGBA2Gray", 4, 2)])
def test_gray_is_the_14_bit_formula_exactly(img, dtype, code, scn, bidx):
    a = colours(dtype, (9, 11, scn))
    b, g, r = (a[..., k].astype(np.int64) for k in (bidx, 1, 2 - bidx))
    want = (b * 1868 + g * 9617 + r * 4899 + 8192) >> 14
    assert np.array_equal(cvt(img, a, getattr(pyzenv, code)), want)


def test_gray_of_float_images(img):
    a = colours(F32, (6, 6, 3))
    want = 0.114 * a[..., 0] + 0.587 * a[..., 1] + 0.299 * a[..., 2]
    assert np.allclose(cvt(img, a, pyzenv.kColorBGR2Gray), want, atol=1e-6)
    g = cvt(img, a[..., 1].copy(), pyzenv.kColorGray2BGRA)
    assert np.array_equal(g, np.dstack([a[..., 1]] * 3 + [np.ones((6, 6), F32)]))


# ---- 565 and 555 ------------------------------------------------------------------

@pytest.mark.parametrize("bits", [565, 555])
def test_16_bit_packing(img, bits):
    a = np.array([[[255, 0, 0], [0, 255, 0], [0, 0, 255], [8, 132, 248]]], U8)   # B, G, R
    packed = cvt(img, a, getattr(pyzenv, "kColorBGR2BGR%d" % bits))
    words = packed[..., 0].astype(int) | (packed[..., 1].astype(int) << 8)
    if bits == 565:
        want = [0x001F, 0x07E0, 0xF800, (8 >> 3) | ((132 >> 2) << 5) | ((248 >> 3) << 11)]
    else:
        want = [0x001F, 0x03E0, 0x7C00, (8 >> 3) | ((132 >> 3) << 5) | ((248 >> 3) << 10)]
    assert words[0].tolist() == want
    back = cvt(img, packed, getattr(pyzenv, "kColorBGR%d2RGB" % bits))
    assert np.abs(back[..., ::-1].astype(int) - a).max() <= 7
    assert np.array_equal(cvt(img, packed, getattr(pyzenv, "kColorBGR%d2BGR" % bits))[0, :3],
                          [[255, 0, 0], [0, 255, 0], [0, 0, 255]])


def test_555_alpha_bit_and_gray(img):
    a = np.array([[[10, 20, 30, 200], [10, 20, 30, 5]]], U8)
    packed = cvt(img, a, pyzenv.kColorBGRA2BGR555)
    assert (packed[0, :, 1] >> 7).tolist() == [1, 0]
    assert cvt(img, packed, pyzenv.kColorBGR5552BGRA)[0, :, 3].tolist() == [255, 0]
    gray = np.array([[0, 100, 255]], U8)
    assert np.abs(cvt(img, cvt(img, gray, pyzenv.kColorGray2BGR565), pyzenv.kColorBGR5652Gray).astype(int)
                  - gray).max() <= 4


# ---- colour spaces ------------------------------------------------------------------

# 8-bit round trips lose what the 8-bit encodings cannot hold: XYZ's Z and
# YUV's V saturate for some colours (so those are left out), 180 (or 256)
# hue steps and one-unit a*, b* steps move dark or saturated colours by a few
# levels (so Lab and Luv are checked on mid tones). The bounds are the worst
# cases over 65536 random colours; float images round-trip to 1e-5.
SPACES = [("XYZ", 3, "in range"), ("YCrCb", 1, "all"), ("YUV", 2, "in range"), ("HSV", 4, "all"),
          ("HLS", 5, "all"), ("Lab", 5, "mid"), ("Luv", 5, "mid"), ("HSVFull", 3, "all"), ("HLSFull", 4, "all")]


@pytest.mark.parametrize("space, lsb, domain", SPACES)
@pytest.mark.parametrize("order", ["BGR", "RGB"])
def test_colour_space_round_trips(img, space, lsb, domain, order):
    full = space.endswith("Full")
    name = space[:-4] if full else space
    there = getattr(pyzenv, "kColor%s2%s%s" % (order, name, "Full" if full else ""))
    back = getattr(pyzenv, "kColor%s2%s%s" % (name, order, "Full" if full else ""))
    a = colours(U8, (128, 128, 3))
    err = np.abs(cvt(img, cvt(img, a, there), back).astype(int) - a).max(axis=2)
    forward = cvt(img, a.astype(F32) / 255, there)
    keep = {"all": np.ones(err.shape, bool), "mid": (a >= 64).all(axis=2),
            "in range": ((forward <= 1) & (forward >= 0)).all(axis=2) if name != "XYZ" else (forward <= 1).all(axis=2)}
    if name == "YUV":
        keep["in range"] = ((forward[..., 1:] >= 0) & (forward[..., 1:] <= 1)).all(axis=2)
    assert err[keep[domain]].max() <= lsb
    f = colours(F32, (16, 16, 3))
    assert np.abs(cvt(img, cvt(img, f, there), back) - f).max() <= 1e-5


@pytest.mark.parametrize("space", ["Lab", "Luv"])
def test_linear_lab_and_luv_round_trip(img, space):
    f = colours(F32, (16, 16, 3))
    there, back = getattr(pyzenv, "kColorLBGR2%s" % space), getattr(pyzenv, "kColor%s2LBGR" % space)
    assert np.abs(cvt(img, cvt(img, f, there), back) - f).max() <= 1e-4


@pytest.mark.parametrize("code, bgr, want", [
    ("kColorBGR2HSV", [0, 0, 1], [0, 1, 1]), ("kColorBGR2HSV", [1, 0, 0], [240, 1, 1]),
    ("kColorBGR2HLS", [0, 1, 0], [120, 0.5, 1]),
    ("kColorBGR2Lab", [1, 1, 1], [100, 0, 0]), ("kColorBGR2Luv", [1, 1, 1], [100, 0, 0]),
    ("kColorBGR2XYZ", [1, 1, 1], [0.950456, 1.0, 1.088754]),
    ("kColorBGR2Lab", [0, 0, 1], [53.24, 80.09, 67.20]),       # sRGB red in D65 Lab
    ("kColorBGR2YCrCb", [0, 0, 1], [0.299, 0.5 + 0.701 * 0.713, 0.5 - 0.299 * 0.564]),
])
def test_colour_space_values_of_float_images(img, code, bgr, want):
    got = cvt(img, np.array([[bgr]], F32), getattr(pyzenv, code))[0, 0]
    assert np.allclose(got, want, atol=2e-2 if "Lab" in code and bgr[2] == 1 and bgr[0] == 0 else 1e-4)


def test_8_bit_scales_of_hue_lab_and_luv(img):
    red = np.array([[[0, 0, 255], [255, 0, 0]]], U8)
    assert cvt(img, red, pyzenv.kColorBGR2HSV)[0].tolist() == [[0, 255, 255], [120, 255, 255]]
    assert cvt(img, red, pyzenv.kColorBGR2HSVFull)[0, 1].tolist() == [171, 255, 255]
    white = np.full((1, 1, 3), 255, U8)
    assert cvt(img, white, pyzenv.kColorBGR2Lab)[0, 0].tolist() == [255, 128, 128]
    assert cvt(img, white, pyzenv.kColorBGR2Luv)[0, 0].tolist() == [255, 97, 136]      # (0 + 134) 255 / 354 = 96.5


# ---- YUV layouts -----------------------------------------------------------------------

def blocks(seed=0):
    """An 8 x 12 BGR image of flat 2 x 2 blocks, so chroma sharing loses nothing."""
    g = np.random.default_rng(seed)
    return np.repeat(np.repeat(g.integers(20, 236, (4, 6, 3)).astype(U8), 2, 0), 2, 1)


@pytest.mark.parametrize("order", ["BGR", "RGB", "BGRA", "RGBA"])
@pytest.mark.parametrize("layout", ["I420", "YV12"])
def test_420_round_trip(img, order, layout):
    a = blocks()
    if "A" in order:
        a = np.dstack([a, np.full(a.shape[:2], 9, U8)])
    planes = cvt(img, a, getattr(pyzenv, "kColor%s2YUV_%s" % (order, layout)))
    assert planes.shape == (12, 12)
    back = cvt(img, planes, getattr(pyzenv, "kColorYUV2%s_%s" % (order, layout)))
    assert np.abs(back[..., :3].astype(int) - a[..., :3]).max() <= 2
    assert np.array_equal(cvt(img, planes, pyzenv.kColorYUV2GrayI420), planes[:8])


def test_420_layouts_read_the_same_colours(img):
    a = blocks(1)
    i420 = cvt(img, a, pyzenv.kColorBGR2YUV_I420)
    y, u, v = i420[:8], i420[8:10].reshape(-1), i420[10:12].reshape(-1)
    nv12 = np.vstack([y, np.stack([u, v], 1).reshape(4, 12)])
    nv21 = np.vstack([y, np.stack([v, u], 1).reshape(4, 12)])
    yv12 = np.vstack([y, v.reshape(2, 12), u.reshape(2, 12)])
    want = cvt(img, i420, pyzenv.kColorYUV2BGR_I420)
    for planes, code in ((nv12, "NV12"), (nv21, "NV21"), (yv12, "YV12"), (i420, "IYUV")):
        assert np.array_equal(cvt(img, planes, getattr(pyzenv, "kColorYUV2BGR_" + code)), want)
        rgba = cvt(img, planes, getattr(pyzenv, "kColorYUV2RGBA_" + code))
        assert np.array_equal(rgba[..., 2::-1], want) and (rgba[..., 3] == 255).all()


def bt601(y, u, v):
    c, d, e = 1.164 * (y - 16.0), u - 128.0, v - 128.0
    return np.clip(np.rint(np.stack([c + 2.018 * d, c - 0.813 * e - 0.391 * d, c + 1.596 * e], -1)), 0, 255)


@pytest.mark.parametrize("layout, order", [("UYVY", "uyvy"), ("YUY2", "yuyv"), ("YVYU", "yvyu")])
def test_422_layouts(img, layout, order):
    g = np.random.default_rng(2)
    yy, uu, vv = g.integers(16, 236, (3, 4)), g.integers(16, 240, (3, 2)), g.integers(16, 240, (3, 2))
    data = np.zeros((3, 2, 4), U8)
    for k, ch in enumerate(order):
        src = {"y": None, "u": uu, "v": vv}[ch]
        data[..., k] = src if src is not None else yy[:, (0 if order[:k].count("y") == 0 else 1)::2]
    packed = data.reshape(3, 4, 2)
    want = bt601(yy, np.repeat(uu, 2, 1), np.repeat(vv, 2, 1))
    assert np.array_equal(cvt(img, packed, getattr(pyzenv, "kColorYUV2BGR_" + layout)), want)
    assert np.array_equal(cvt(img, packed, getattr(pyzenv, "kColorYUV2RGBA_" + layout))[..., :3], want[..., ::-1])
    gray = "kColorYUV2GrayUYVY" if layout == "UYVY" else "kColorYUV2GrayYUY2"
    assert np.array_equal(cvt(img, packed, getattr(pyzenv, gray)), yy)


# ---- premultiplied alpha ----------------------------------------------------------------

def test_premultiplied_alpha_round_trip(img):
    a = colours(U8, (8, 8, 4))
    a[..., 3] = np.maximum(a[..., 3], 128)
    m = cvt(img, a, pyzenv.kColorRGBA2mRGBA)
    assert np.array_equal(m[..., :3], np.rint(a[..., :3] * (a[..., 3:] / 255.0)).astype(U8))
    back = cvt(img, m, pyzenv.kColormRGBA2RGBA)
    assert np.abs(back.astype(int) - a).max() <= 1
    assert cvt(img, np.array([[[9, 9, 9, 0]]], U8), pyzenv.kColormRGBA2RGBA).tolist() == [[[0, 0, 0, 0]]]


# ---- demosaicing ---------------------------------------------------------------------------

PATTERN = {"RG": ((2, 1), (1, 0)), "GR": ((1, 2), (0, 1)), "BG": ((0, 1), (1, 2)), "GB": ((1, 0), (2, 1))}


def mosaic(bgr, pattern):
    h, w = bgr.shape[:2]
    out = np.zeros((h, w), bgr.dtype)
    cells = PATTERN[pattern]
    for y in range(2):
        for x in range(2):
            out[y::2, x::2] = bgr[y::2, x::2, cells[y][x]]
    return out


@pytest.mark.parametrize("dtype", [U8, U16])
@pytest.mark.parametrize("pattern", ["RG", "GR", "BG", "GB"])
@pytest.mark.parametrize("suffix", ["", "_VNG", "_EA"])
def test_demosaiced_flat_colours_are_exact(img, dtype, pattern, suffix):
    colour = np.array([30, 140, 220], dtype) * (257 if dtype == U16 else 1)
    raw = mosaic(np.broadcast_to(colour, (9, 10, 3)).copy(), pattern)
    for fn in (pyzenv.demosaicing, pyzenv.cvt_color):
        dst = pyzenv.Mat()
        fn(img(raw), dst, getattr(pyzenv, "kColorBayer%s2BGR%s" % (pattern, suffix)))
        assert np.array_equal(read(dst, dtype, 3), np.broadcast_to(colour, (9, 10, 3)))
        dst = pyzenv.Mat()
        fn(img(raw), dst, getattr(pyzenv, "kColorBayer%s2RGB%s" % (pattern, suffix)))
        assert np.array_equal(read(dst, dtype, 3), np.broadcast_to(colour[::-1], (9, 10, 3)))


def test_demosaic_gray_and_alpha_and_smooth_ramps(img):
    y, x = np.mgrid[0:12, 0:14]
    bgr = np.dstack([10 + 3 * x, 20 + 2 * x + 2 * y, 30 + 4 * y]).astype(U8)
    raw = mosaic(bgr, "RG")
    dst = pyzenv.Mat()
    pyzenv.demosaicing(img(raw), dst, pyzenv.kColorBayerRG2BGR)
    got = read(dst, U8, 3).astype(int)
    assert np.abs(got[1:-1, 1:-1] - bgr[1:-1, 1:-1]).max() <= 1      # linear ramps: bilinear is exact inside
    pyzenv.demosaicing(img(raw), dst, pyzenv.kColorBayerRG2Gray)
    gray = (got[..., 0] * 1868 + got[..., 1] * 9617 + got[..., 2] * 4899) / 16384
    assert np.abs(read(dst, U8).astype(int) - gray).max() <= 1
    pyzenv.demosaicing(img(raw), dst, pyzenv.kColorBayerRG2BGRA)
    assert (read(dst, U8, 4)[..., 3] == 255).all()
    for code in ("kColorBayerRG2BGR_EA", "kColorBayerRG2BGR_VNG"):
        pyzenv.demosaicing(img(raw), dst, getattr(pyzenv, code))
        assert np.abs(read(dst, U8, 3).astype(int)[2:-2, 2:-2] - bgr[2:-2, 2:-2]).max() <= 2


def test_edge_aware_methods_keep_a_vertical_edge_sharper(img):
    bgr = np.zeros((10, 10, 3), U8)
    bgr[:, 5:] = 200
    raw = mosaic(bgr, "GB")
    errs = {}
    for suffix in ("", "_EA", "_VNG"):
        dst = pyzenv.Mat()
        pyzenv.demosaicing(img(raw), dst, getattr(pyzenv, "kColorBayerGB2BGR" + suffix))
        errs[suffix] = np.abs(read(dst, U8, 3).astype(int) - bgr).sum()
    assert errs["_EA"] < errs[""] and errs["_VNG"] < errs[""]


# ---- refusals -----------------------------------------------------------------------------

@pytest.mark.parametrize("code", [42, 43, 109, 110, 113, 114, -1, 143, 2**31 - 1])
def test_unknown_codes_raise(img, code):
    with pytest.raises(ValueError, match="unknown colour conversion code"):
        pyzenv.cvt_color(img(colours(U8, (2, 2, 3))), pyzenv.Mat(), code)


@pytest.mark.parametrize("make, code", [
    (lambda: colours(U8, (2, 2, 1)), "kColorBGR2Gray"),            # channels
    (lambda: colours(U8, (2, 2, 3)), "kColorBGRA2BGR"),
    (lambda: colours(U16, (2, 2, 3)), "kColorBGR2HSV"),            # depth
    (lambda: colours(U16, (2, 2, 3)), "kColorBGR2BGR565"),
    (lambda: np.zeros((2, 2, 3), np.int16), "kColorBGR2RGB"),
    (lambda: np.zeros((5, 4), U8), "kColorYUV2BGR_NV12"),          # 4:2:0 shape
    (lambda: np.zeros((3, 3, 3), U8), "kColorBGR2YUV_I420"),
    (lambda: np.zeros((4, 4, 3), U8), "kColorBayerBG2BGR"),
    (lambda: np.zeros((4, 4), np.float32), "kColorBayerBG2BGR"),
])
def test_sources_a_conversion_cannot_take_raise(img, make, code):
    with pytest.raises(ValueError):
        pyzenv.cvt_color(img(make()), pyzenv.Mat(), getattr(pyzenv, code))


def test_demosaicing_takes_bayer_codes_only(img):
    with pytest.raises(ValueError, match="Bayer codes only"):
        pyzenv.demosaicing(img(np.zeros((4, 4), U8)), pyzenv.Mat(), pyzenv.kColorBGR2Gray)
    with pytest.raises(ValueError):
        pyzenv.cvt_color(pyzenv.Mat(), pyzenv.Mat(), pyzenv.kColorBGR2Gray)


def test_in_place_conversion_writes_the_array(img):
    a = colours(U8, (4, 5, 3))
    arr = a.copy()
    m = img(arr)
    pyzenv.cvt_color(m, m, pyzenv.kColorBGR2RGB)
    assert np.array_equal(img.kept[-1], a[..., ::-1])          # the array behind the matrix holds the result


def test_destination_may_be_the_source(img):
    a = colours(U8, (4, 5, 3))
    m = img(a.copy())
    pyzenv.cvt_color(m, m, pyzenv.kColorBGR2Gray)
    assert m.channels() == 1
    b = a.astype(np.int64)
    assert np.array_equal(read(m, U8), (b[..., 0] * 1868 + b[..., 1] * 9617 + b[..., 2] * 4899 + 8192) >> 14)


def test_results_do_not_depend_on_the_thread_count(img):
    a = colours(U8, (300, 301, 3))
    raw = mosaic(a, "BG")
    outs = []
    before = z.get_thread_num()
    try:
        for n in (1, 8):
            z.set_thread_num(n)
            r = []
            for src, code in ((a, pyzenv.kColorBGR2Lab), (a, pyzenv.kColorBGR2HSV), (raw, pyzenv.kColorBayerBG2BGR_VNG)):
                d = pyzenv.Mat()
                pyzenv.cvt_color(img(src), d, code)
                r.append(read(d, U8, 3))
            outs.append(r)
    finally:
        z.set_thread_num(before)
    assert all(np.array_equal(x, y) for x, y in zip(*outs))


# ---- dispatch ---------------------------------------------------------------------------------

CVT = ("Wrong number or type of arguments for overloaded function 'cvt_color'.\n  Possible C/C++ prototypes are:\n"
       "    zenv::cvt_color(zenv::Mat const &,zenv::Mat &,zenv::ColorConversionCodes,int,zenv::Scalar)\n"
       "    zenv::cvt_color(zenv::Mat const &,zenv::Mat &,zenv::ColorConversionCodes,int)\n"
       "    zenv::cvt_color(zenv::Mat const &,zenv::Mat &,zenv::ColorConversionCodes)\n")
DEMOSAIC = ("Wrong number or type of arguments for overloaded function 'demosaicing'.\n"
            "  Possible C/C++ prototypes are:\n"
            "    zenv::demosaicing(zenv::Mat const &,zenv::Mat &,zenv::ColorConversionCodes,int)\n"
            "    zenv::demosaicing(zenv::Mat const &,zenv::Mat &,zenv::ColorConversionCodes)\n")


@pytest.mark.parametrize("name, args, text", [
    ("cvt_color", lambda m: (m, pyzenv.Mat(), 6.0), CVT),
    ("cvt_color", lambda m: (m, pyzenv.Mat(), 2**31), CVT),
    ("cvt_color", lambda m: (None, pyzenv.Mat(), 6), CVT),
    ("cvt_color", lambda m: (m, None, 6), CVT),
    ("cvt_color", lambda m: (m, pyzenv.Mat(), 6, 0, pyzenv.Mat()), CVT),
    ("cvt_color", lambda m: (m, pyzenv.Mat()), CVT),
    ("demosaicing", lambda m: (m, pyzenv.Mat(), 46, 0.0), DEMOSAIC),
    ("demosaicing", lambda m: (m, pyzenv.Mat()), DEMOSAIC),
])
def test_refused_arguments_end_in_the_overload_text(img, name, args, text):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*args(img(np.zeros((2, 2, 3), U8))))
    assert str(e.value) == text


@pytest.mark.parametrize("name, n, text", [("cvt_color", 6, CVT), ("demosaicing", 5, DEMOSAIC)])
def test_too_many_arguments(name, n, text):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([None] * n))
    assert str(e.value) == "%s expected at most %d arguments, got %d\nAdditional information:\n%s" % (name, n - 1, n,
                                                                                                       text)


def test_short_forms_and_codes_as_ints(img):
    a = colours(U8, (3, 3, 3))
    full = cvt(img, a, 4, 0, pyzenv.ZnScalar(0, 0, 0, 0))
    assert np.array_equal(cvt(img, a, 4), full) and np.array_equal(cvt(img, a, 4, 0), full)
    a4 = colours(U8, (3, 3, 4))
    assert np.array_equal(cvt(img, a4, True), cvt(img, a4, 1))        # True is code 1
    raw = np.zeros((4, 4), U8)
    d1, d2 = pyzenv.Mat(), pyzenv.Mat()
    pyzenv.demosaicing(img(raw), d1, 46)
    pyzenv.demosaicing(img(raw), d2, 46, 0)
    assert np.array_equal(read(d1, U8, 3), read(d2, U8, 3))
