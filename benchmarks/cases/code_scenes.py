"""The hard code scenes (tests/inspection/code_scenes.py), read by ours (the
symbology's one reader, as tests/inspection/code_scenes.py reads) and by
zxing-cpp's read_barcodes with the one format: every symbology at module
widths 1.5, 2, 3, 6 and 12 pixels, filling 95 % of its image, in a 4096 x 4096
scene; every 1-D symbology at every angle in 5 degree steps; 2-D codes tilted
in perspective up to 40 degrees; blur up to 1.5 pixels, noise of 15 levels,
40 levels of contrast, uneven light, inversion; damaged 1-D symbols (strokes,
cut bars, smudges); 1,000 images without codes. Each row's gate: ours reads
every code with its text and nothing else (damaged symbols: no other text;
images without codes: nothing); the name gives the images ours and the peer
read. Timed: the whole set, one thread on both sides.

Then rows held to the peer's time, each image timed on its own (the row's
ratio the median over its images of ours / peer, one thread on both sides):
print-like photographs of EAN-13, UPC-A and UPC-E symbols (1.2 to 3 pixels
per module, blurred, tilted, unevenly lit, JPEG; the gate: ours misreads none
and reads every image the peer reads), UPC-A labels photographed on packages
among print (the same gate), and images without codes (textures,
text, photographs) read by the seven 1-D types, the QR decoder (QR and Micro
QR) and the Data Matrix decoder (the gate: no result on either side);
print-like photographs of sheets of four Data Matrix symbols in a 2 x 2
layout (the gate: ours misreads none and reads every code the peer reads)
and photographs without codes that are hard on a 2-D search (keyboards, book
spines, pages of text, a line of large print turned a quarter turn) read by
the QR and the Data Matrix decoders (tests/inspection/code_photos.py)."""
import importlib.metadata

import numpy as np
import zxingcpp

from case import Case
import pyzenv
from tests.inspection.code_scenes import (LINEAR, MATRIX, PRINTED, SCENERY, SYMBOLOGIES, code_free, code_scene, damaged,
                                          expected, extent, peer_read, photographed, printed, read, scenery)
from tests.inspection.code_photos import CODE_FREE, dm_grid
from tests.inspection.codes_helpers import upc_a

PEER = "zxing-cpp %s" % importlib.metadata.version("zxing-cpp")
DEGRADED = {"blur 0.5": dict(blur=0.5), "blur 1": dict(blur=1.0), "blur 1.5": dict(blur=1.5),
            "noise 15": dict(noise=15), "contrast 40": dict(contrast=40), "uneven light": dict(uneven=0.6),
            "inverted": dict(inverted=True)}


def _sets():
    """{row name: [(image, format, text or None)]} (None: damaged, any
    result must be the symbol's text; no format: an image without codes)."""
    sets = {}
    for module in (1.5, 2, 3, 6, 12):
        sets["module %g px" % module] = [(code_scene(f, module), f, expected(f)) for f in SYMBOLOGIES]
    sets["filling 95 %"] = [(code_scene(f, m, fill=0.95), f, expected(f)) for f in SYMBOLOGIES for m in (2, 6)]
    sets["module 2 px in 4096x4096"] = [(code_scene(f, 2, size=(4096, 4096)), f, expected(f)) for f in SYMBOLOGIES]
    angles = []
    for f in LINEAR:
        w, h = extent(f, 2)
        side = int(np.hypot(w, h)) + 4
        angles += [(code_scene(f, 2, angle=a, size=(side, side)), f, expected(f)) for a in range(0, 360, 5)]
    sets["1-D every 5 degrees"] = angles
    tilted = []
    for f in MATRIX:
        w, h = extent(f, 4)
        for t in (10, 20, 30, 40):
            for axis in (0, 1):
                tilted.append((code_scene(f, 4, angle=15, tilt=t, tilt_axis=axis, size=(int(w * 1.6), int(h * 1.6))),
                               f, expected(f)))
    sets["2-D tilted to 40 degrees"] = tilted
    for name, kw in DEGRADED.items():
        rows = []
        for f in SYMBOLOGIES:
            w, h = extent(f, 3)
            rows.append((code_scene(f, 3, angle=10, size=(int(w * 1.3) + 20, int(h * 1.3) + 20), **kw), f, expected(f)))
        sets[name] = rows
    sets["damaged 1-D"] = [(damaged(f, kind, seed=s), f, None) for f in LINEAR for kind in ("strokes", "cut", "smudges")
                           for s in range(5)]
    formats = ["Code128", "EAN13", "Code39", "QRCode", "DataMatrix"]
    sets["1000 images without codes"] = [(code_free(k), formats[k % len(formats)], "") for k in range(1000)]
    return sets


def _norm(text, fmt):
    return upc_a(text) if fmt in ("UPCA", "UPCE") else text


def _outcome(found, fmt, text):
    """(read, misread) of one image."""
    want = _norm(expected(fmt), fmt) if text is None else _norm(text, fmt)
    found = [_norm(t, fmt) for t in found]
    if text == "":
        return False, bool(found)
    return want in found, any(t != want for t in found)


def _check(items):
    def compare(ours, peer):
        bad = []
        for k, ((_, fmt, text), found) in enumerate(zip(items, ours)):
            got, wrong = _outcome(found, fmt, text)
            if wrong:
                bad.append("image %d (%s): %r" % (k, fmt, found))
            elif text and not got:
                bad.append("image %d (%s) not read" % (k, fmt))
        return "; ".join(bad[:5]) if bad else None
    return compare


def _count(results, items):
    return sum(_outcome(found, fmt, text)[0] for (_, fmt, text), found in zip(items, results))


def cases():
    rows = []
    for name, items in _sets().items():
        ours = lambda items=items: [read(img, fmt) for img, fmt, _ in items]
        peer = lambda items=items: [peer_read(img, fmt) for img, fmt, _ in items]
        if items[0][2] == "":
            label = "%s: results ours %d, peer %d" % (name, sum(map(bool, ours())), sum(map(bool, peer())))
        elif items[0][2] is None:
            label = "%s: read ours %d, peer %d of %d" % (name, _count(ours(), items), _count(peer(), items), len(items))
        else:
            label = "%s: read ours %d, peer %d of %d" % (name, _count(ours(), items), _count(peer(), items), len(items))
        rows.append(Case("code_scenes", label, ours, peer, PEER, "%d images" % len(items), tol=0.0,
                         compare=_check(items), threads=True, one_thread=True))
    return rows + cases_held_to_peer()


F = zxingcpp.BarcodeFormat
PLAIN = zxingcpp.TextMode.Plain
# Our reader of a set of images without codes, and the peer's formats.
SCENERY_READERS = {
    "seven 1-D types": (lambda: pyzenv.BarcodeReader(), F.Code128 | F.Code39 | F.Code93 | F.EAN13 | F.EAN8 | F.UPCA | F.UPCE),
    "QR": (pyzenv.QRCodeDecoder, F.QRCode | F.MicroQRCode),
    "Data Matrix": (pyzenv.DMCodeDecoder, F.DataMatrix),
}


def _reading(arr, make, formats):
    """(ours, peer) reading one image and returning the texts, as timed."""
    m = pyzenv.from_numpy(arr)
    reader = make()
    if isinstance(reader, pyzenv.BarcodeReader):
        out = pyzenv.ZnBarcodeResultVec()

        def ours():
            reader.detect_and_decode(m, out, False)
            return [r.code_string for r in out]
    else:
        out, rings = pyzenv.ZnCode2DResultVec(), pyzenv.Ring2fVec()

        def ours():
            reader.execute(m, rings, out)
            return [r.code_string for r in out if r.valid]

    def peer():
        return [b.text for b in zxingcpp.read_barcodes(arr, formats=formats, text_mode=PLAIN)]
    return ours, peer


def _set_row(name, parts, compare, size):
    def ours():
        return [o() for o, _ in parts]

    def peer():
        return [p() for _, p in parts]
    return Case("code_scenes", name, ours, peer, PEER, size, tol=0.0, compare=compare, goal=1.0, threads=True,
                one_thread=True, parts=parts)


def _printed_check(wants):
    def compare(ours, peer):
        bad = []
        for k, (want, a, b) in enumerate(zip(wants, ours, peer)):
            a, b = [upc_a(t) for t in a], [upc_a(t) for t in b]
            if any(t != want for t in a):
                bad.append("image %d misread: %r" % (k, a))
            elif want in b and want not in a:
                bad.append("image %d read by the peer only" % k)
        return "; ".join(bad) if bad else None
    return compare


def _nothing(ours, peer):
    bad = ["image %d: ours %r, peer %r" % (k, a, b) for k, (a, b) in enumerate(zip(ours, peer)) if a or b]
    return "; ".join(bad) if bad else None


def cases_held_to_peer():
    rows = []
    for fmt in PRINTED:
        photos = [printed(fmt, k) for k in range(12)]
        wants = [upc_a(t) for _, t in photos]
        make = {"EAN13": pyzenv.kBarTypeEAN13, "UPCA": pyzenv.kBarTypeUPCA, "UPCE": pyzenv.kBarTypeUPCE}[fmt]

        def reader(make=make):
            r = pyzenv.BarcodeReader()
            r.set_barcode_types(pyzenv.ZnBarTypeVec([make]))
            return r
        parts = [_reading(a, reader, getattr(F, fmt)) for a, _ in photos]
        ours = sum(w in map(upc_a, o()) for w, (o, _) in zip(wants, parts))
        peer = sum(w in map(upc_a, p()) for w, (_, p) in zip(wants, parts))
        rows.append(_set_row("print-like %s photographs: read ours %d, peer %d of %d" % (fmt, ours, peer, len(photos)),
                             parts, _printed_check(wants), "%d images" % len(photos)))
    # UPC-A labels photographed on packages among print, as a phone takes
    # them (tests/inspection/code_scenes.py's photographed).
    photos = [photographed(k) for k in range(16)]
    wants = [upc_a(t) for _, t in photos]

    def upca_reader():
        r = pyzenv.BarcodeReader()
        r.set_barcode_types(pyzenv.ZnBarTypeVec([pyzenv.kBarTypeUPCA]))
        return r
    parts = [_reading(a, upca_reader, F.UPCA) for a, _ in photos]
    ours = sum(w in map(upc_a, o()) for w, (o, _) in zip(wants, parts))
    peer = sum(w in map(upc_a, p()) for w, (_, p) in zip(wants, parts))
    rows.append(_set_row("print-like UPC-A photographs on packages: read ours %d, peer %d of %d" % (ours, peer, len(photos)),
                         parts, _printed_check(wants), "%d images" % len(photos)))
    for kind in SCENERY:
        images = [scenery(kind, k) for k in range(8)]
        for reader, (make, formats) in SCENERY_READERS.items():
            parts = [_reading(a, make, formats) for a in images]
            rows.append(_set_row("without codes, %s: %s" % (kind, reader), parts, _nothing,
                                 "%d images 640x480" % len(images)))
    sheets = [dm_grid(k) for k in range(12)]
    parts = [_reading(a, pyzenv.DMCodeDecoder, F.DataMatrix) for a, _ in sheets]
    ours = sum(len(set(t) & set(o())) for (_, t), (o, _) in zip(sheets, parts))
    peer = sum(len(set(t) & set(p())) for (_, t), (_, p) in zip(sheets, parts))
    rows.append(_set_row("print-like 2 x 2 Data Matrix photographs: codes read ours %d, peer %d of %d"
                         % (ours, peer, 4 * len(sheets)), parts, _sheet_check([t for _, t in sheets]),
                         _sizes([a for a, _ in sheets])))
    for kind, make_image in CODE_FREE.items():
        images = [make_image(k) for k in range(8)]
        for reader in ("QR", "Data Matrix"):
            make, formats = SCENERY_READERS[reader]
            parts = [_reading(a, make, formats) for a in images]
            rows.append(_set_row("without codes, %s: %s" % (kind, reader), parts, _nothing, _sizes(images)))
    return rows


def _sizes(images):
    """"n images WxH to WxH", the smallest and the largest."""
    shapes = sorted((a.shape for a in images), key=lambda s: s[0] * s[1])
    return "%d images %dx%d to %dx%d" % (len(images), shapes[0][1], shapes[0][0], shapes[-1][1], shapes[-1][0])


def _sheet_check(texts):
    def compare(ours, peer):
        bad = []
        for k, (want, a, b) in enumerate(zip(texts, ours, peer)):
            if set(a) - set(want):
                bad.append("image %d misread: %r" % (k, a))
            elif (set(b) & set(want)) - set(a):
                bad.append("image %d: codes read by the peer only: %r" % (k, sorted((set(b) & set(want)) - set(a))))
        return "; ".join(bad) if bad else None
    return compare
