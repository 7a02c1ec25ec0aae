"""2-D codes read from encoder images: QR and Data Matrix at several angles
and off-centre, inverted and mirrored, blurred and noisy, with module widths
in and out of a set range; photographs of Data Matrix symbols of light
modules on a dark plate; inside given rings; training and its reset; the
model types; the separate decoder; the time limit."""
import numpy as np
import pytest
import zxingcpp

import pyzenv
from tests.inspection.code_photos import inverted_dm, light_on_dark
from tests.inspection.codes_helpers import _zntest, blur, modules, place, scene, to_mat

ANGLES = [0, 17, 45, 135]
TEXTS = {"QRCode": "zenv QR 0123", "DataMatrix": "zenv DM 4567"}


def decoder(fmt):
    return pyzenv.QRCodeDecoder() if fmt == "QRCode" else pyzenv.DMCodeDecoder()


def execute(dec, m, rings=None):
    out = pyzenv.ZnCode2DResultVec()
    ok = dec.execute(m, rings if rings is not None else pyzenv.Ring2fVec(), out)
    return ok, list(out)


def code_scene(fmt, module=4, angle=0.0, cx=420, cy=170, invert=False, mirror=False, text=None, **kw):
    sym = np.kron(modules(fmt, text or TEXTS[fmt]), np.ones((module, module)))
    img = scene(light=20 if invert else 225, **kw)
    dark, light = (225.0, 20.0) if invert else (25.0, 225.0)
    place(img, sym, cx, cy, angle, dark=dark, light=light, mirror=mirror)
    return img, sym


def corners(cx, cy, w, h, angle):
    a = np.deg2rad(angle)
    c, s = np.cos(a), np.sin(a)
    pts = [(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)]
    return [(cx + c * x - s * y, cy + s * x + c * y) for x, y in pts]


@pytest.mark.parametrize("angle", ANGLES)
@pytest.mark.parametrize("fmt", ["QRCode", "DataMatrix"])
def test_codes_at_any_angle_off_centre(fmt, angle):
    img, sym = code_scene(fmt, angle=angle)
    keep = []
    ok, found = execute(decoder(fmt), to_mat(img, keep))
    assert ok and len(found) == 1
    r = found[0]
    assert r.valid and r.code_string == TEXTS[fmt]
    assert bytes(_zntest.number_vector_values(r.raw_result)) == TEXTS[fmt].encode()
    ring = [(p.x, p.y) for p in r.boundary]
    assert len(ring) == 5 and ring[0] == ring[-1]
    # each corner within two modules of a corner of the symbol
    true = corners(420, 170, sym.shape[1], sym.shape[0], angle)
    for x, y in ring[:4]:
        assert min(np.hypot(x - tx, y - ty) for tx, ty in true) < 8


@pytest.mark.parametrize("fmt", ["QRCode", "DataMatrix"])
@pytest.mark.parametrize("case", ["inverted", "mirrored", "blurred", "noisy", "small"])
def test_hard_images(fmt, case):
    img, _ = code_scene(fmt, module=2 if case == "small" else 4, angle=10, invert=case == "inverted",
                        mirror=case == "mirrored", noise=10.0 if case == "noisy" else 0.0)
    if case == "blurred":
        img = blur(img, 3)
    keep = []
    ok, found = execute(decoder(fmt), to_mat(img, keep))
    assert ok and [r.code_string for r in found] == [TEXTS[fmt]]


@pytest.mark.parametrize("polarity,found", [(pyzenv.Code2DPolarity_kDarkInLight, False),
                                            (pyzenv.Code2DPolarity_kLightInDark, True),
                                            (pyzenv.Code2DPolarity_kAnyPolarity, True)])
def test_polarity(polarity, found):
    img, _ = code_scene("QRCode", invert=True)
    keep = []
    dec = pyzenv.QRCodeDecoder()
    dec.set_polarity(polarity)
    assert dec.get_polarity() == polarity
    assert execute(dec, to_mat(img, keep))[0] == found


@pytest.mark.parametrize("fmt", ["QRCode", "DataMatrix"])
@pytest.mark.parametrize("module,margin", [(3, 0), (6, 0), (6, 1), (6, 2)])
def test_inverted_symbol_filling_its_image(fmt, module, margin):
    # Light modules on dark, the image cut at the symbol or a module or two
    # beyond it: no room around for a quiet zone of the candidates' own.
    sym = np.kron(modules(fmt, TEXTS[fmt], margin), np.ones((module, module)))
    img = np.ascontiguousarray(np.rint(20 + 210 * (1 - sym)).astype(np.uint8))
    keep = []
    m = to_mat(img, keep)
    for polarity, texts in [(pyzenv.Code2DPolarity_kAnyPolarity, [TEXTS[fmt]]),
                            (pyzenv.Code2DPolarity_kLightInDark, [TEXTS[fmt]]),
                            (pyzenv.Code2DPolarity_kDarkInLight, [])]:
        dec = decoder(fmt)
        dec.set_polarity(polarity)
        ok, found = execute(dec, m)
        assert ok == bool(texts) and [r.code_string for r in found] == texts
    # The corners are the symbol's, whichever pass read it.
    ring = [(p.x, p.y) for p in found_any(fmt, m).boundary]
    h, w = img.shape
    inner = margin * module
    for x, y in ring[:4]:
        assert min(np.hypot(x - tx, y - ty) for tx in (inner, w - inner) for ty in (inner, h - inner)) < 2 * module


def found_any(fmt, m):
    ok, found = execute(decoder(fmt), m)
    assert ok and len(found) == 1
    return found[0]


@pytest.mark.parametrize("factor", [2, 3])
def test_inverted_small_data_matrix(factor):
    # The writer's 8 x 32 symbol with its one-module quiet zone, enlarged
    # with soft edges (bilinear) and inverted: under 40 pixels high, it is
    # read only in the black and white of the whole image inverted, which
    # is zxing-cpp's read too.
    from scipy import ndimage
    code = zxingcpp.create_barcode("Hello World", zxingcpp.BarcodeFormat.DataMatrix)
    sym = np.array(zxingcpp.write_barcode_to_image(code, scale=1, add_quiet_zones=True)).astype(float)
    img = np.ascontiguousarray(255 - np.clip(np.rint(ndimage.zoom(sym, factor, order=1, grid_mode=True,
                                                                    mode="nearest")), 0, 255).astype(np.uint8))
    peer = [b.text for b in zxingcpp.read_barcodes(img, formats=zxingcpp.BarcodeFormat.DataMatrix)]
    assert peer == ["Hello World"]
    keep = []
    ok, found = execute(pyzenv.DMCodeDecoder(), to_mat(img, keep))
    assert ok and [r.code_string for r in found] == ["Hello World"]


# Photographs of a symbol marked light on a dark plate, taken close up: the
# frame's side, the plate's margin in modules, the turn and the tilt in
# degrees, the blur in pixels. zxing-cpp reads each.
LIGHT_ON_DARK = [
    (560, 0.5, -15, 0, 1.0),
    (560, 2, -15, 15, 2.0),
    (800, 0.5, 20, 0, 1.0),
    (800, 2, -15, 0, 1.0),
    (800, 2, 20, 15, 2.0),
    (1040, 0.5, -15, 0, 2.0),
    (1040, 0.5, 20, 0, 1.0),
    (1040, 2, 20, 15, 1.0),
    # Small frames (no smaller copy of the image to search).
    (240, 2, 20, 0, 1.0),
    (320, 0.5, 20, 15, 2.0),
    (320, 2, -15, 0, 1.0),
    (400, 2, -15, 15, 1.0),
    (480, 2, -15, 0, 1.0),
]


@pytest.mark.parametrize("side,margin,turn,tilt,blur_px", LIGHT_ON_DARK)
def test_light_on_dark_data_matrix_photographs(side, margin, turn, tilt, blur_px):
    # Modules of 10 to 40 pixels: the inverted search trying harder over
    # the pyramid's smaller copies reads them, as zxing-cpp's does; in a
    # small frame, trying harder over a third-size copy.
    img = light_on_dark("Hello World", side, margin, turn, tilt, blur_px, seed=side + int(10 * margin) + turn + tilt)
    peer = [b.text for b in zxingcpp.read_barcodes(img, formats=zxingcpp.BarcodeFormat.DataMatrix)]
    assert peer == ["Hello World"]
    keep = []
    m = to_mat(img, keep)
    for polarity, texts in [(pyzenv.Code2DPolarity_kAnyPolarity, ["Hello World"]),
                            (pyzenv.Code2DPolarity_kLightInDark, ["Hello World"])]:
        dec = pyzenv.DMCodeDecoder()
        dec.set_polarity(polarity)
        ok, found = execute(dec, m)
        assert ok and [r.code_string for r in found] == texts


def test_light_on_dark_data_matrix_scenes_read_as_the_peer_reads_them():
    # Photographs of light-on-dark symbols (marked parts, white print on
    # black) of 10 to 32 modules at 3 to 8 pixels, filling the frame or on a
    # surface, upright or at any turn, in frames of 320 to 800 pixels: every
    # text zxing-cpp reads, ours reads, and nothing reads as another text.
    missed, misread = [], []
    for k in range(32):
        img, text = inverted_dm(k)
        peer = [b.text for b in zxingcpp.read_barcodes(img, formats=zxingcpp.BarcodeFormat.DataMatrix)]
        keep = []
        ok, found = execute(pyzenv.DMCodeDecoder(), to_mat(img, keep))
        texts = [r.code_string for r in found]
        misread += [(k, texts)] if set(texts) - {text} else []
        missed += [k] if text in peer and text not in texts else []
    assert not misread and not missed, (misread, missed)


@pytest.mark.parametrize("module,found", [(3, True), (8, False)])
@pytest.mark.parametrize("fmt", ["QRCode", "DataMatrix"])
def test_module_width_range(fmt, module, found):
    img, _ = code_scene(fmt, module=module, cx=320, cy=240)
    keep = []
    dec = decoder(fmt)
    assert dec.set_module_width_range(2, 4)
    assert execute(dec, to_mat(img, keep))[0] == found
    assert dec.set_module_width_range(-1, -1)
    assert execute(dec, to_mat(img, keep))[0]


def test_module_width_range_setter():
    dec = pyzenv.DMCodeDecoder()
    lo, hi = pyzenv.ZnVec2i(), None
    v = pyzenv.ZnVec2i(0, 0)
    dec.get_module_width_range(v(0), v(1))
    assert (v[0], v[1]) == (-1, -1)
    for bad in [(0, 3), (4, 3), (1, 257), (-1, 3), (-2, -2)]:
        assert not dec.set_module_width_range(*bad)
    assert dec.set_module_width_range(2, 9)
    dec.get_module_width_range(v(0), v(1))
    assert (v[0], v[1]) == (2, 9)
    del lo, hi


def test_several_codes_and_rings():
    img = scene(800, 600)
    qr = np.kron(modules("QRCode", "first"), np.ones((4, 4)))
    place(img, qr, 200, 200, 30)
    place(img, np.kron(modules("QRCode", "second"), np.ones((4, 4))), 600, 400, 80)
    keep = []
    m = to_mat(img, keep)
    ok, found = execute(pyzenv.QRCodeDecoder(), m)
    assert ok and sorted(r.code_string for r in found) == ["first", "second"]
    rings = pyzenv.Ring2fVec()
    for (x0, y0, x1, y1) in [(480, 280, 720, 520), (20, 400, 200, 580), (100, 100, 300, 300)]:
        rings.push_back(pyzenv.Ring2f([pyzenv.Point2f(x0, y0), pyzenv.Point2f(x1, y0), pyzenv.Point2f(x1, y1),
                                       pyzenv.Point2f(x0, y1)]))
    ok, found = execute(pyzenv.QRCodeDecoder(), m, rings)
    assert ok and [(r.valid, r.code_string) for r in found] == [(True, "second"), (False, ""), (True, "first")]
    empty = found[1]
    assert [(p.x, p.y) for p in empty.boundary] == [(20, 400), (200, 400), (200, 580), (20, 580), (20, 400)]


def test_ring_cuts_the_code():
    img, _ = code_scene("QRCode", cx=320, cy=240)
    keep = []
    half = pyzenv.Ring2f([pyzenv.Point2f(200, 100), pyzenv.Point2f(320, 100), pyzenv.Point2f(320, 380),
                          pyzenv.Point2f(200, 380)])
    rings = pyzenv.Ring2fVec()
    rings.push_back(half)
    ok, found = execute(pyzenv.QRCodeDecoder(), to_mat(img, keep), rings)
    assert not ok and len(found) == 1 and not found[0].valid


@pytest.mark.parametrize("model,found", [(pyzenv.Code2DModelType_kQR, True), (pyzenv.Code2DModelType_kMicroQR, False),
                                         (pyzenv.Code2DModelType_kAnyType, True), (99, True)])
def test_qr_model_types(model, found):
    img, _ = code_scene("QRCode")
    keep = []
    dec = pyzenv.QRCodeDecoder()
    dec.set_model_type(model)
    assert execute(dec, to_mat(img, keep))[0] == found


def test_each_decoder_reads_its_kind_only():
    qr, _ = code_scene("QRCode")
    dm, _ = code_scene("DataMatrix")
    keep = []
    qm, dmm = to_mat(qr, keep), to_mat(dm, keep)
    assert execute(pyzenv.QRCodeDecoder(), qm)[0] and not execute(pyzenv.QRCodeDecoder(), dmm)[0]
    assert execute(pyzenv.DMCodeDecoder(), dmm)[0] and not execute(pyzenv.DMCodeDecoder(), qm)[0]
    z = pyzenv.ZnvCode2DDecoder()
    ok, found = execute(z, dmm)
    assert ok and found[0].code_string == TEXTS["DataMatrix"]


def test_empty_scene_and_other_images():
    keep = []
    out = pyzenv.ZnCode2DResultVec(2)
    dec = pyzenv.DMCodeDecoder()
    assert not dec.execute(to_mat(scene(), keep), pyzenv.Ring2fVec(), out) and len(out) == 0
    out = pyzenv.ZnCode2DResultVec(2)
    assert not dec.execute(pyzenv.Mat(10, 10, pyzenv.ZN_16UC1), pyzenv.Ring2fVec(), out) and len(out) == 0


def strings(texts=()):
    return _zntest.string_vector(list(texts))


@pytest.mark.parametrize("cls", [pyzenv.DMCodeDecoder, pyzenv.ZnvCode2DDecoder])
def test_train_and_reset(cls):
    fmt = "DataMatrix"
    keep = []
    samples = pyzenv.ZnMatVec()
    for k, text in enumerate(["one", "two"]):
        img, _ = code_scene(fmt, text=text, angle=5 + 20 * k)
        samples.push_back(to_mat(img, keep))
    inverted, _ = code_scene(fmt, invert=True)
    inv = to_mat(inverted, keep)
    dec = cls()
    texts = strings(["stale"])
    assert dec.train(samples, pyzenv.Ring2fVec(), texts)
    assert _zntest.string_vector_values(texts) == ["one", "two"]
    # trained on dark modules: that variant alone
    assert dec.get_polarity() == pyzenv.Code2DPolarity_kDarkInLight
    assert execute(dec, samples[1])[0] and not execute(dec, inv)[0]
    dec.reset_trained_params()
    assert dec.get_polarity() == pyzenv.Code2DPolarity_kAnyPolarity
    assert execute(dec, inv)[0]


def test_train_refusals():
    keep = []
    img, _ = code_scene("QRCode")
    dec = pyzenv.QRCodeDecoder()
    texts = strings(["stale"])
    assert not dec.train(pyzenv.ZnMatVec(), pyzenv.Ring2fVec(), texts)
    assert _zntest.string_vector_values(texts) == []
    mats = pyzenv.ZnMatVec()
    mats.push_back(to_mat(img, keep))
    mats.push_back(to_mat(scene(), keep))  # nothing to read
    assert not dec.train(mats, pyzenv.Ring2fVec(), texts)
    rings = pyzenv.Ring2fVec(1)
    assert not dec.train(mats, rings, texts)  # one ring for two images


def test_train_in_rings():
    keep = []
    img, _ = code_scene("QRCode", cx=320, cy=240)
    mats = pyzenv.ZnMatVec()
    mats.push_back(to_mat(img, keep))
    rings = pyzenv.Ring2fVec()
    rings.push_back(pyzenv.Ring2f([pyzenv.Point2f(200, 120), pyzenv.Point2f(440, 120), pyzenv.Point2f(440, 360),
                                   pyzenv.Point2f(200, 360)]))
    texts = strings()
    dec = pyzenv.QRCodeDecoder()
    assert dec.train(mats, rings, texts)
    assert _zntest.string_vector_values(texts) == [TEXTS["QRCode"]]


def test_time_limit():
    dec = pyzenv.QRCodeDecoder()
    assert dec.get_time_limit() == 0
    dec.set_time_limit(250)
    assert dec.get_time_limit() == 250
    z = pyzenv.ZnvCode2DDecoder()
    z.set_time_limit(-3)
    assert z.get_time_limit() == -3
    img, _ = code_scene("QRCode")
    keep = []
    assert execute(dec, to_mat(img, keep))[0]


@pytest.mark.parametrize("fmt", ["QRCode", "DataMatrix"])
@pytest.mark.parametrize("limit,read", [(1, False), (60000, True), (0, True)])
def test_time_limit_bounds_the_whole_image_look(fmt, limit, read):
    # A 4000 x 4000 scene: the whole-image look alone takes far longer than
    # 1 ms, and a limit that passes during it stops it (nothing read from a
    # search begun after it); a generous limit reads what none does.
    img = scene(4000, 4000, noise=8.0)
    place(img, np.kron(modules(fmt, TEXTS[fmt]), np.ones((6, 6))), 2600, 1400, 10)
    keep = []
    m = to_mat(img, keep)
    dec = decoder(fmt)
    dec.set_time_limit(limit)
    ok, found = execute(dec, m)
    assert ok == read and [r.code_string for r in found] == ([TEXTS[fmt]] if read else [])
