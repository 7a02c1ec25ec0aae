"""Barcodes read from encoder images: each symbology at several angles and
off-centre, inverted, blurred and noisy, several in one scene; candidates of
detect; decoding in a given rectangle; scan lines and score; the quiet zone;
Code 39's options; the single-type reader."""
import math

import numpy as np
import pytest

import pyzenv
from tests.inspection.codes_helpers import LINEAR, blur, modules, place, scene, symbol, to_mat

ANGLES = [0, 17, 45, 135]


def detect_and_decode(m, reader=None, add_failed=False):
    rd = reader or pyzenv.BarcodeReader()
    out = pyzenv.ZnBarcodeResultVec()
    ok = rd.detect_and_decode(m, out, add_failed)
    return ok, list(out)


def angle_diff(a, b):
    """Difference of two directions in radians, in [0, pi]."""
    d = (a - b) % (2 * math.pi)
    return min(d, 2 * math.pi - d)


@pytest.mark.parametrize("angle", ANGLES)
@pytest.mark.parametrize("bar_type", sorted(LINEAR))
def test_each_symbology_at_any_angle(bar_type, angle):
    fmt, text = LINEAR[bar_type]
    sym = symbol(fmt, text, module=3, height=70)
    img = place(scene(800, 600), sym, 430, 330, angle)
    keep = []
    ok, found = detect_and_decode(to_mat(img, keep))
    assert ok
    assert [(r.code_string, r.barcode_type) for r in found] == [(text, bar_type)]
    r = found[0]
    assert r.error_msg == "" and r.score == 1.0
    # the region: the symbol from its first bar to its last, along the
    # reading direction
    assert abs(r.region.center.x - 430) < 3 and abs(r.region.center.y - 330) < 3
    assert abs(r.region.size.w - sym.shape[1]) < 6
    assert angle_diff(r.region.radian.radian, math.radians(angle)) < math.radians(2)


def test_four_codes_in_one_scene_and_candidates():
    img = scene(800, 600)
    placed = [(pyzenv.kBarTypeCode128, 200, 150, 10), (pyzenv.kBarTypeEAN13, 600, 150, 100),
              (pyzenv.kBarTypeCode39, 200, 430, 160), (pyzenv.kBarTypeUPCA, 590, 440, 45)]
    for t, x, y, a in placed:
        place(img, symbol(*LINEAR[t], module=2, height=60), x, y, a)
    keep = []
    m = to_mat(img, keep)
    rects = pyzenv.RotateRect2fVec()
    assert pyzenv.BarcodeReader().detect(m, rects)
    assert len(rects) == 4
    for _, x, y, a in placed:
        near = [r for r in rects if abs(r.center.x - x) <= 12 and abs(r.center.y - y) <= 12]
        assert len(near) == 1
        # the width runs along the reading direction
        assert angle_diff(near[0].radian.radian % math.pi, math.radians(a) % math.pi) < math.radians(5) or \
            angle_diff(near[0].radian.radian % math.pi, math.radians(a) % math.pi) > math.radians(175)
    ok, found = detect_and_decode(m)
    assert ok
    assert sorted((r.code_string, r.barcode_type) for r in found) == sorted((LINEAR[t][1], t) for t, *_ in placed)


@pytest.mark.parametrize("noise", [0.0, 25.0])
def test_no_candidate_in_an_empty_or_noisy_scene(noise):
    keep = []
    m = to_mat(scene(noise=noise), keep)
    rects = pyzenv.RotateRect2fVec()
    rects.push_back(pyzenv.RotateRect2f())
    assert not pyzenv.BarcodeReader().detect(m, rects)
    assert len(rects) == 0
    out = pyzenv.ZnBarcodeResultVec(2)
    assert not pyzenv.BarcodeReader().detect_and_decode(m, out, True)
    assert len(out) == 0


@pytest.mark.parametrize("case", ["inverted", "blurred", "noisy", "small", "low contrast"])
def test_hard_images(case):
    fmt, text = LINEAR[pyzenv.kBarTypeCode128]
    module = 2 if case == "small" else 3
    img = scene(light=20 if case == "inverted" else 225, noise=12.0 if case == "noisy" else 0.0)
    dark, light = {"inverted": (225, 20), "low contrast": (120, 160)}.get(case, (25, 225))
    if case == "low contrast":
        img[:] = 160
    place(img, symbol(fmt, text, module=module, height=60, margin=10), 320, 240, 17, dark=dark, light=light)
    if case == "blurred":
        img = blur(img, 3)
    keep = []
    ok, found = detect_and_decode(to_mat(img, keep))
    assert ok and [r.code_string for r in found] == [text]


@pytest.mark.parametrize("bar_type", [pyzenv.kBarTypeEAN13, pyzenv.kBarTypeCode128])
@pytest.mark.parametrize("width", [6, 12])
def test_a_strip_of_code_reads_either_way_round(bar_type, width):
    # A code cut out as a strip a few pixels high, too narrow for the
    # candidate search: read along the image's rows and, upright, along its
    # columns, from its start to its end.
    fmt, text = LINEAR[bar_type]
    strip = 30 + 200 * np.tile(np.repeat(modules(fmt, text, margin=10)[0], 3), (width, 1))
    for img, angle in ((strip, 0.0), (strip.T, math.pi / 2), (strip.T[::-1], -math.pi / 2)):
        keep = []
        ok, found = detect_and_decode(to_mat(img, keep))
        assert ok and [(r.code_string, r.barcode_type) for r in found] == [(text, bar_type)]
        assert angle_diff(found[0].region.radian.radian, angle) < 0.05


def test_inverted_bars_need_more_than_the_fast_model():
    fmt, text = LINEAR[pyzenv.kBarTypeCode93]
    img = place(scene(light=20), symbol(fmt, text, margin=10), 320, 240, 0, dark=225, light=20)
    keep = []
    m = to_mat(img, keep)
    rd = pyzenv.BarcodeReader()
    rd.set_decode_model_type(pyzenv.kBarDecodeModelTypeFast)
    assert not detect_and_decode(m, rd)[0]
    for model in (pyzenv.kBarDecodeModelTypeStandard, pyzenv.kBarDecodeModelTypeAdvance):
        rd.set_decode_model_type(model)
        assert [r.code_string for r in detect_and_decode(m, rd)[1]] == [text]


def test_failed_candidates_with_the_switch():
    fmt, text = LINEAR[pyzenv.kBarTypeEAN8]
    img = scene()
    place(img, symbol(fmt, text), 150, 240, 0)
    place(img, symbol(*LINEAR[pyzenv.kBarTypeCode39]), 450, 240, 0)
    keep = []
    m = to_mat(img, keep)
    rd = pyzenv.BarcodeReader()
    types = pyzenv.ZnBarTypeVec([pyzenv.kBarTypeEAN8])
    rd.set_barcode_types(types)
    ok, found = detect_and_decode(m, rd, add_failed=False)
    assert ok and [r.code_string for r in found] == [text]
    ok, found = detect_and_decode(m, rd, add_failed=True)
    assert ok and len(found) == 2
    failed = [r for r in found if r.error_msg]
    assert len(failed) == 1
    f = failed[0]
    assert f.score == 0 and f.code_string == "" and f.barcode_type == pyzenv.kBarTypeNone
    assert abs(f.region.center.x - 450) < 20


def rect(cx, cy, w, h, angle_deg):
    return pyzenv.RotateRect2f(pyzenv.Point2f(cx, cy), pyzenv.Size2f(w, h), pyzenv.Radian(math.radians(angle_deg)))


@pytest.mark.parametrize("turn", [0, 90])
def test_decode_in_a_rectangle_either_way_round(turn):
    fmt, text = LINEAR[pyzenv.kBarTypeCode128]
    sym = symbol(fmt, text, height=60)
    img = place(scene(), sym, 320, 240, 30)
    keep = []
    res = pyzenv.BarcodeResult()
    res.code_string = "old"
    w, h = sym.shape[1] + 10, 60
    r = rect(320, 240, w, h, 30) if turn == 0 else rect(320, 240, h, w, 120)
    assert pyzenv.BarcodeReader().decode(to_mat(img, keep), r, res)
    assert (res.code_string, res.barcode_type, res.error_msg) == (text, pyzenv.kBarTypeCode128, "")
    assert angle_diff(res.region.radian.radian, math.radians(30)) < math.radians(2)


def test_decode_elsewhere_fails_with_a_reason():
    keep = []
    res = pyzenv.BarcodeResult()
    res.code_string = "old"
    assert not pyzenv.BarcodeReader().decode(to_mat(scene(), keep), rect(100, 100, 80, 40, 0), res)
    assert res.code_string == "" and res.error_msg != "" and res.score == 0


@pytest.mark.parametrize("lines,score", [(1, 1.0), (10, 0.5), (4, 0.5)])
def test_scan_lines_and_score(lines, score):
    """The end of the code is wiped over its lower half: the scan lines there
    read nothing (with one line, the middle one reads)."""
    fmt, text = LINEAR[pyzenv.kBarTypeCode128]
    sym = symbol(fmt, text, height=80)
    img = place(scene(), sym, 320, 240, 0)
    x1 = 320 + sym.shape[1] // 2
    img[241:281, x1 - 40:x1 + 1] = 225
    keep = []
    rd = pyzenv.BarcodeReader()
    assert rd.set_num_scanlines(lines)
    res = pyzenv.BarcodeResult()
    assert rd.decode(to_mat(img, keep), rect(320, 240, sym.shape[1] + 20, 80, 0), res)
    assert res.code_string == text and res.score == pytest.approx(score)


def test_scan_line_counts_outside_the_range_are_refused():
    rd = pyzenv.BarcodeReader()
    assert rd.get_num_scanlines() == 10
    for n in (0, 257, -1):
        assert not rd.set_num_scanlines(n)
    assert rd.set_num_scanlines(256) and rd.get_num_scanlines() == 256


@pytest.mark.parametrize("quiet_zone", [True, False])
def test_quiet_zone(quiet_zone):
    """A code cut out right at its bars is read either way (the image edge
    counts as light); a mark three modules after the last bar, outside the
    rectangle, is refused with the quiet zone on and read with it off."""
    fmt, text = LINEAR[pyzenv.kBarTypeCode128]
    sym = symbol(fmt, text, height=60)
    w = sym.shape[1]
    edge = place(scene(), sym, w / 2 - 0.5, 240, 0)   # first bar in column 0
    marked = place(scene(), sym, 300, 240, 0)
    marked[205:276, int(300 + w / 2) + 8:int(300 + w / 2) + 17] = 25
    keep = []
    zr = pyzenv.ZnvBarcodeReader()
    zr.set_enable_quiet_zone(quiet_zone)
    rd = pyzenv.BarcodeReader()
    rd.get_decode_param(pyzenv.kBarTypeCode128).enable_quiet_zone = quiet_zone
    for img, cx in ((edge, w / 2), (marked, 300)):
        m = to_mat(img, keep)
        for reader in (zr, rd):
            res = pyzenv.BarcodeResult()
            ok = reader.decode(m, rect(cx, 240, w + 12, 60, 0), res)
            if img is marked and quiet_zone:
                assert not ok and res.error_msg == "the quiet zone of the barcode is missing"
            else:
                assert ok and res.code_string == text
    if quiet_zone:
        assert not detect_and_decode(to_mat(marked, keep), rd)[0]


def code39_check(text):
    alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"
    return alphabet[sum(alphabet.index(c) for c in text) % 43]


@pytest.mark.parametrize("mode,expected", [
    (pyzenv.kBarCheckSumTypeCheckNone, "ZENV39" + code39_check("ZENV39")),
    (pyzenv.kBarCheckSumTypeVerify, "ZENV39"),
    (pyzenv.kBarCheckSumTypeVerifyAndTransmit, "ZENV39" + code39_check("ZENV39")),
])
def test_code39_check_character(mode, expected):
    img = place(scene(), symbol("Code39", "ZENV39" + code39_check("ZENV39")), 320, 240, 0)
    keep = []
    rd = pyzenv.BarcodeReader()
    p = pyzenv.BarDecodeParamCode39()
    p.check_sum_character = mode
    assert rd.set_decode_param(p)
    assert [r.code_string for r in detect_and_decode(to_mat(img, keep), rd)[1]] == [expected]


def test_code39_check_character_verified():
    img = place(scene(), symbol("Code39", "ZENV39X"), 320, 240, 0)   # X is not the check character
    keep = []
    rd = pyzenv.BarcodeReader()
    p = pyzenv.BarDecodeParamCode39()
    p.check_sum_character = pyzenv.kBarCheckSumTypeVerify
    rd.set_decode_param(p)
    assert not detect_and_decode(to_mat(img, keep), rd)[0]


@pytest.mark.parametrize("full_ascii,expected", [(False, "+Z+E+N+V"), (True, "zenv")])
def test_code39_full_ascii(full_ascii, expected):
    img = place(scene(), symbol("Code39", "+Z+E+N+V"), 320, 240, 0)
    keep = []
    rd = pyzenv.BarcodeReader()
    p = pyzenv.BarDecodeParamCode39()
    p.full_ascii = full_ascii
    rd.set_decode_param(p)
    assert [r.code_string for r in detect_and_decode(to_mat(img, keep), rd)[1]] == [expected]


def test_only_the_types_asked_for_are_read():
    img = place(scene(), symbol(*LINEAR[pyzenv.kBarTypeEAN13]), 320, 240, 0)
    keep = []
    m = to_mat(img, keep)
    rd = pyzenv.BarcodeReader()
    rd.set_barcode_types(pyzenv.ZnBarTypeVec([pyzenv.kBarTypeUPCA, pyzenv.kBarTypeCode128]))
    assert not detect_and_decode(m, rd)[0]
    zr = pyzenv.ZnvBarcodeReader()
    res = pyzenv.BarcodeResult()
    r = rect(320, 240, 220, 60, 0)
    assert not zr.decode(m, r, res)
    assert zr.set_barcode_type(pyzenv.kBarTypeEAN13) and zr.get_barcode_type() == pyzenv.kBarTypeEAN13
    assert zr.decode(m, r, res) and res.code_string == LINEAR[pyzenv.kBarTypeEAN13][1]


def test_colour_and_region_images():
    fmt, text = LINEAR[pyzenv.kBarTypeCode128]
    img = np.clip(place(scene(), symbol(fmt, text), 320, 240, 5), 0, 255).astype(np.uint8)
    colour = np.ascontiguousarray(np.stack([img] * 3, axis=2))
    m = pyzenv.from_numpy(colour)
    assert [r.code_string for r in detect_and_decode(m)[1]] == [text]
    big = np.full((600, 900), 225, np.uint8)
    big[50:530, 100:740] = img
    roi = pyzenv.Mat(pyzenv.from_numpy(big), pyzenv.ZnRect(100, 50, 640, 480))
    ok, found = detect_and_decode(roi)
    assert ok and found[0].code_string == text
    assert abs(found[0].region.center.x - 320) < 3


def test_images_of_other_types_are_refused():
    m = pyzenv.Mat(40, 40, pyzenv.ZN_32FC1)
    rd = pyzenv.BarcodeReader()
    out = pyzenv.ZnBarcodeResultVec(1)
    assert not rd.detect_and_decode(m, out, True) and len(out) == 0
    res = pyzenv.BarcodeResult()
    assert not rd.decode(m, rect(20, 20, 10, 10, 0), res) and res.error_msg
    assert not rd.decode(pyzenv.Mat(), rect(20, 20, 10, 10, 0), res)
    assert not rd.detect(pyzenv.Mat(), pyzenv.RotateRect2fVec())


@pytest.mark.parametrize("r", [rect(20, 20, 0, 10, 0), rect(float("nan"), 20, 10, 10, 0),
                               rect(20, 20, float("inf"), 10, 0)])
def test_degenerate_rectangles(r):
    keep = []
    res = pyzenv.BarcodeResult()
    assert not pyzenv.BarcodeReader().decode(to_mat(scene(), keep), r, res)
    assert res.error_msg


@pytest.mark.parametrize("reader", [pyzenv.BarcodeReader, pyzenv.ZnvBarcodeReader])
def test_huge_rectangles_are_refused_before_any_work(reader):
    keep = []
    res = pyzenv.BarcodeResult()
    with pytest.raises(ValueError, match="region: a rectangle of this size asks for more than 2\\^26 pixels"):
        reader().decode(to_mat(scene(), keep), rect(20, 20, 1e7, 10, 0), res)
    assert reader().decode(to_mat(scene(), keep), rect(20, 20, 1e5, 10, 0), res) is False
