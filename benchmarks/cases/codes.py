"""Code reading on 1280 x 1024 8U encoder scenes, one thread on both sides:
each symbology off-centre, four 1-D codes in one scene, empty scenes, read by
our readers (BarcodeReader.detect_and_decode for 1-D codes, the QR and Data
Matrix decoders' execute for 2-D codes) against read_barcodes of the
registry's zxing-cpp (its default search: rotations, downscaling and
inversion) with the same formats. The texts found are checked first, then
timed. Rotated scenes (17, 45, 135 degrees) are reported with the counts of
both sides, not compared: zxing-cpp reads 1-D codes only near the axes.
Last, the 2-D decoders with a time limit of 1 ms over 4000 x 4000 noise,
held to the limit itself (the goal: at most three times it)."""
import importlib.metadata
import time

import numpy as np

import pyzenv
import zxingcpp

from case import Case
from tests.inspection.codes_helpers import place, scene, upc_a

W, H = 1280, 1024
F = zxingcpp.BarcodeFormat
LINEAR = [(pyzenv.kBarTypeCode128, F.Code128, "ZN-128 bench"), (pyzenv.kBarTypeCode39, F.Code39, "ZENV39"),
          (pyzenv.kBarTypeCode93, F.Code93, "ZENV93"), (pyzenv.kBarTypeEAN13, F.EAN13, "5901234123457"),
          (pyzenv.kBarTypeEAN8, F.EAN8, "96385074"), (pyzenv.kBarTypeUPCA, F.UPCA, "036000291452"),
          (pyzenv.kBarTypeUPCE, F.UPCE, "01234565")]
PEER = "zxing-cpp %s" % importlib.metadata.version("zxing-cpp")


def _symbol(fmt, text, module, height=70):
    img = np.array(zxingcpp.write_barcode_to_image(zxingcpp.create_barcode(text, fmt), scale=1,
                                                   add_quiet_zones=False, add_hrt=False)) / 255.0
    if fmt in (F.QRCode, F.DataMatrix):
        return np.kron(img, np.ones((module, module)))
    row = img[:1]
    return np.kron(np.repeat(row, max(1, height // module), axis=0), np.ones((module, module)))


def _scene(items):
    img = scene(W, H)
    for fmt, text, module, cx, cy, angle in items:
        place(img, _symbol(fmt, text, module), cx, cy, angle)
    return np.ascontiguousarray(np.clip(np.rint(img), 0, 255).astype(np.uint8))


def _ours_linear(arr, types):
    m = pyzenv.from_numpy(arr)
    rd = pyzenv.BarcodeReader()
    rd.set_barcode_types(pyzenv.ZnBarTypeVec(types))
    out = pyzenv.ZnBarcodeResultVec()

    def run():
        rd.detect_and_decode(m, out, False)
        return sorted(r.code_string for r in out)
    return run


def _ours_matrix(arr, decoders):
    m = pyzenv.from_numpy(arr)
    rings = pyzenv.Ring2fVec()
    out = pyzenv.ZnCode2DResultVec()

    def run():
        texts = []
        for d in decoders:
            d.execute(m, rings, out)
            texts += [r.code_string for r in out if r.valid]
        return sorted(texts)
    return run


def _peer(arr, formats):
    def run():
        return sorted(b.text for b in zxingcpp.read_barcodes(arr, formats=formats))
    return run


def _same_texts(ours, peer):
    a, b = sorted(map(upc_a, ours)), sorted(map(upc_a, peer))
    return None if a == b else "texts differ: ours %r, peer %r" % (ours, peer)


def _row(name, ours, peer, size, goal=1.5, compared=True, note=""):
    return Case("codes", name, ours, peer, PEER, size, tol=0.0 if compared else None,
                compare=_same_texts if compared else None, goal=goal if compared else None,
                threads=True, one_thread=True, note=note)


def _clutter(img, seed):
    """Label-like clutter: lines of text, boxes and rules, a photo-like
    texture patch (drawn into the float image in place)."""
    import _pyzenv as z
    from scipy import ndimage
    rng = np.random.default_rng(seed)
    h, w = img.shape
    u8 = np.ascontiguousarray(np.clip(img, 0, 255).astype(np.uint8))
    m = pyzenv.from_numpy(u8)
    words = ["LOT 4711", "EXP 2026-04", "Made in EU", "QTY 12", "Ref. 778-A", "batch", "NET WT 500 g", "SERIAL"]
    for k in range(int(h / 40)):
        z.draw(m, " ".join(rng.choice(words, 3)), pyzenv.Point2i(int(rng.integers(0, w // 2)), int(30 + k * 40)),
               pyzenv.ZnScalar(float(rng.integers(10, 80))), float(rng.uniform(0.6, 1.4)), int(rng.integers(0, 8)), 2)
    img[:] = u8
    for _ in range(12):
        x0, y0 = int(rng.integers(0, w - 60)), int(rng.integers(0, h - 60))
        x1, y1 = x0 + int(rng.integers(20, 300)), y0 + int(rng.integers(3, 200))
        img[y0:y1, x0:min(w, x1)] = float(rng.integers(30, 200))
    tex = ndimage.gaussian_filter(rng.normal(0, 1, (h // 3, w // 3)), 2.0)
    img[h - h // 3:, :w // 3] = 128 + 90 * tex / (np.abs(tex).max() + 1e-9)
    return img


def _busy(side, fmt, text, module, kind):
    """A side x side scene: "plain" (the code on a lightly noisy background),
    "cluttered" (the code among label clutter) or "empty" (no code, no
    clutter)."""
    img = scene(side, side, noise=3.0, seed=side)
    if kind == "cluttered":
        _clutter(img, side)
    if kind != "empty":
        sym = _symbol(fmt, text, module)
        cx, cy = 0.62 * side, 0.38 * side
        # A clear quiet zone of ten modules around the code.
        h, w = sym.shape[0] / 2 + 10 * module, sym.shape[1] / 2 + 10 * module
        img[int(cy - h):int(cy + h), int(cx - w):int(cx + w)] = 225
        place(img, sym, cx, cy, 0)
    return np.ascontiguousarray(np.clip(np.rint(img), 0, 255).astype(np.uint8))


def cases():
    rows = []
    for side in (1024, 2048):
        for kind in ("plain", "cluttered", "empty"):
            arr = _busy(side, F.Code128, "ZN-128 scene", 3, kind)
            rows.append(_row("1-D Code128 %s" % kind, _ours_linear(arr, [pyzenv.kBarTypeCode128]), _peer(arr, F.Code128),
                             "%dx%d 8UC1" % (side, side), goal=1.0))
            arr = _busy(side, F.QRCode, "zenv QR scene", 4, kind)
            rows.append(_row("QR Code %s" % kind, _ours_matrix(arr, [pyzenv.QRCodeDecoder()]), _peer(arr, F.QRCode),
                             "%dx%d 8UC1" % (side, side), goal=1.0))
    size = "%dx%d 8UC1" % (W, H)
    for t, fmt, text in LINEAR:
        arr = _scene([(fmt, text, 3, 960, 300, 0)])
        rows.append(_row("1-D %s off-centre" % fmt.name, _ours_linear(arr, [t]), _peer(arr, fmt), size))
    for fmt, dec, text in [(F.QRCode, pyzenv.QRCodeDecoder, "zenv QR bench"),
                           (F.DataMatrix, pyzenv.DMCodeDecoder, "zenv DM bench")]:
        arr = _scene([(fmt, text, 4, 980, 260, 0)])
        rows.append(_row("%s off-centre" % fmt.name, _ours_matrix(arr, [dec()]), _peer(arr, fmt), size))
    four = [(F.Code128, "first code", 2, 300, 250, 0), (F.EAN13, "5901234123457", 3, 950, 250, 90),
            (F.Code39, "THIRD", 3, 330, 760, 180), (F.UPCA, "036000291452", 3, 950, 780, 0)]
    arr = _scene(four)
    types = [pyzenv.kBarTypeCode128, pyzenv.kBarTypeEAN13, pyzenv.kBarTypeCode39, pyzenv.kBarTypeUPCA]
    rows.append(_row("four 1-D codes", _ours_linear(arr, types), _peer(arr, F.Code128 | F.EAN13 | F.Code39 | F.UPCA),
                     size))
    empty = _scene([])
    linear_formats = F.Code128 | F.Code39 | F.Code93 | F.EAN13 | F.EAN8 | F.UPCA | F.UPCE
    rows.append(_row("empty, seven 1-D types", _ours_linear(empty, [t for t, _, _ in LINEAR]),
                     _peer(empty, linear_formats), size))
    rows.append(_row("empty, QR and Data Matrix", _ours_matrix(empty, [pyzenv.QRCodeDecoder(), pyzenv.DMCodeDecoder()]),
                     _peer(empty, F.QRCode | F.DataMatrix), size))
    for angle in (17, 45, 135):
        arr = _scene([(F.Code128, "turned code", 3, 900, 400, angle)])
        ours, peer = _ours_linear(arr, [pyzenv.kBarTypeCode128]), _peer(arr, F.Code128)
        rows.append(_row("1-D Code128 at %d degrees" % angle, ours, peer, size, compared=False,
                         note="found: ours %d, peer %d" % (len(ours()), len(peer()))))
        arr = _scene([(F.DataMatrix, "turned DM", 4, 900, 400, angle)])
        ours, peer = _ours_matrix(arr, [pyzenv.DMCodeDecoder()]), _peer(arr, F.DataMatrix)
        rows.append(_row("Data Matrix at %d degrees" % angle, ours, peer, size, compared=False,
                         note="found: ours %d, peer %d" % (len(ours()), len(peer()))))
    noise = np.random.default_rng(4000).integers(0, 256, (4000, 4000), dtype=np.uint8)
    for dec in (pyzenv.DMCodeDecoder, pyzenv.QRCodeDecoder):
        limited = dec()
        limited.set_time_limit(1)
        rows.append(Case("codes", "%s with a 1 ms time limit over noise" % dec.__name__,
                         _ours_matrix(noise, [limited]), _sleep(0.001), "sleep of the limit, 1 ms",
                         "4000x4000 8UC1", tol=0.0, goal=3.0, threads=True, one_thread=True))
    return rows


def _sleep(seconds):
    def run():
        time.sleep(seconds)
        return []
    return run
