"""The read rate on the shared code samples beside the clone (real and
generated images of codes, one symbology per folder, the expected text beside
each image; ZN_CODE_SAMPLES names another copy): every image read by ours
(BarcodeReader.detect_and_decode with the folder's one type, the QR or Data
Matrix decoder's execute without rings) and by zxing-cpp's read_barcodes with
the folder's one format, both in plain text mode, on the same gray pixels.
One row per folder: read, misread and missed images of both sides; the gate
fails on any misread of ours and on any image the peer reads that ours
misses. An image is read when one result carries the expected text (UPC-A as
its 12 printed digits, UPC-E as the UPC-A digits it expands to, CRLF as LF);
a result with another text is a misread, unless the other side reads that
text too on a code apart from the expected one (an image holding two codes). Timed:
each image on its own, one thread on both sides, the read and its texts (as
the codes table times them; the positions the gate compares are read through
the binding's record views, which cost more per record than the peer's); a
row's ratio is the median over its images of ours / peer (the whole folder's
ratio beside). Without the folder the table is skipped."""
import glob
import importlib.metadata
import os

import numpy as np
from PIL import Image

import pyzenv
import zxingcpp

from case import Case
from tests.inspection.codes_helpers import upc_a

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLES = os.environ.get("ZN_CODE_SAMPLES") or os.path.join(ROOT, os.pardir, "shared", "code_samples")
PEER = "zxing-cpp %s" % importlib.metadata.version("zxing-cpp")
F = zxingcpp.BarcodeFormat
# The folder name's symbology: the peer's format, and ours (a barcode type,
# or the decoder class).
KINDS = {"code128": (F.Code128, pyzenv.kBarTypeCode128), "code39": (F.Code39, pyzenv.kBarTypeCode39),
         "code93": (F.Code93, pyzenv.kBarTypeCode93), "ean13": (F.EAN13, pyzenv.kBarTypeEAN13),
         "ean8": (F.EAN8, pyzenv.kBarTypeEAN8), "upca": (F.UPCA, pyzenv.kBarTypeUPCA),
         "upce": (F.UPCE, pyzenv.kBarTypeUPCE), "qrcode": (F.QRCode, pyzenv.QRCodeDecoder),
         "datamatrix": (F.DataMatrix, pyzenv.DMCodeDecoder)}


def normal(text, kind):
    text = text.replace("\r\n", "\n")
    return upc_a(text) if kind in ("upca", "upce") else text


def images(folder):
    """[(gray pixels, expected text)] of a folder."""
    out = []
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        stem, ext = os.path.splitext(path)
        if ext.lower() not in (".png", ".jpg", ".jpeg") or not os.path.exists(stem + ".txt"):
            continue
        with Image.open(path) as im:
            gray = np.ascontiguousarray(np.asarray(im.convert("L")))
        with open(stem + ".txt", "rb") as f:
            expected = f.read().decode("utf-8", "surrogateescape")
        out.append((gray, expected))
    return out


def _ours(mats, kind):
    ours_type = KINDS[kind][1]
    if isinstance(ours_type, int):
        reader = pyzenv.BarcodeReader()
        reader.set_barcode_types(pyzenv.ZnBarTypeVec([ours_type]))
        out = pyzenv.ZnBarcodeResultVec()

        def read(m):
            reader.detect_and_decode(m, out, False)
            return [(r.code_string, r.region.center.x, r.region.center.y) for r in out]
    else:
        decoder, rings, out = ours_type(), pyzenv.Ring2fVec(), pyzenv.ZnCode2DResultVec()

        def read(m):
            decoder.execute(m, rings, out)
            found = []
            for r in out:
                if r.valid:
                    pts = [(p.x, p.y) for p in r.boundary][:4]
                    found.append((r.code_string, sum(x for x, _ in pts) / 4, sum(y for _, y in pts) / 4))
            return found

    def run():
        return [read(m) for m in mats]
    return run


def _texts(mat, array, kind):
    """(ours, peer) reading one image and returning the texts, as timed."""
    fmt, ours_type = KINDS[kind]
    if isinstance(ours_type, int):
        reader = pyzenv.BarcodeReader()
        reader.set_barcode_types(pyzenv.ZnBarTypeVec([ours_type]))
        out = pyzenv.ZnBarcodeResultVec()

        def ours():
            reader.detect_and_decode(mat, out, False)
            return sorted(r.code_string for r in out)
    else:
        decoder, rings, out = ours_type(), pyzenv.Ring2fVec(), pyzenv.ZnCode2DResultVec()

        def ours():
            decoder.execute(mat, rings, out)
            return sorted(r.code_string for r in out if r.valid)

    def peer():
        return sorted(b.text for b in zxingcpp.read_barcodes(array, formats=fmt, text_mode=zxingcpp.TextMode.Plain))
    return ours, peer


def _peer(arrays, kind):
    fmt = KINDS[kind][0]

    def run():
        found = []
        for a in arrays:
            found.append([(b.text, (b.position.top_left.x + b.position.bottom_right.x) / 2,
                           (b.position.top_left.y + b.position.bottom_right.y) / 2)
                          for b in zxingcpp.read_barcodes(a, formats=fmt, text_mode=zxingcpp.TextMode.Plain)])
        return found
    return run


def outcomes(found, expected, kind, peer=None):
    """Per image: "read", "misread" or "missed" (see the module's text)."""
    res = []
    for k, (codes, want) in enumerate(zip(found, expected)):
        want = normal(want, kind)
        hits = [(x, y) for t, x, y in codes if normal(t, kind) == want]
        misread = False
        for t, x, y in codes:
            t = normal(t, kind)
            if t == want:
                continue
            apart = peer is not None and any(
                normal(pt, kind) == t and all(np.hypot(px - hx, py - hy) > 20 for hx, hy in hits)
                for pt, px, py in peer[k])
            misread = misread or not (apart and hits)
        res.append("misread" if misread else "read" if hits else "missed")
    return res


def counts(res):
    return "%d/%d/%d" % (res.count("read"), res.count("misread"), res.count("missed"))


def _check(expected, kind):
    def compare(ours, peer):
        a, b = outcomes(ours, expected, kind, peer), outcomes(peer, expected, kind)
        bad = ["image %d misread" % k for k, r in enumerate(a) if r == "misread"]
        bad += ["image %d read by the peer only" % k for k, (x, y) in enumerate(zip(a, b))
                if y == "read" and x != "read"]
        return "; ".join(bad) if bad else None
    return compare


def cases():
    if not os.path.isdir(SAMPLES):
        return []
    rows = []
    for folder in sorted(d for d in os.listdir(SAMPLES) if os.path.isdir(os.path.join(SAMPLES, d))):
        kind = folder.split("-")[0]
        if kind not in KINDS:
            continue
        data = images(os.path.join(SAMPLES, folder))
        if not data:
            continue
        arrays = [a for a, _ in data]
        expected = [t for _, t in data]
        mats = [pyzenv.from_numpy(a) for a in arrays]
        ours, peer = _ours(mats, kind), _peer(arrays, kind)
        ours_found, peer_found = ours(), peer()
        name = "%s read/misread/missed: ours %s, peer %s" % (
            folder, counts(outcomes(ours_found, expected, kind, peer_found)),
            counts(outcomes(peer_found, expected, kind, ours_found)))
        parts = [_texts(m, a, kind) for m, a in zip(mats, arrays)]
        rows.append(Case("code_samples", name, ours, peer, PEER, "%d images" % len(data), tol=0.0,
                         compare=_check(expected, kind), goal=1.0, threads=True, one_thread=True, parts=parts))
    return rows
