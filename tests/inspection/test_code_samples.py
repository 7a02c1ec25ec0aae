"""The shared code samples beside the clone (photos and generated symbols no
one here made; ZN_CODE_SAMPLES names another folder), inverted (light codes
on dark) and at a third of their contrast, read with each folder's one
symbology. Every image zxing-cpp's own search reads (it tries inverted
images by default), ours reads too, and nothing reads as another text. The
samples as they are belong to the benchmarks' gate."""
import ctypes
import glob
import os

import numpy as np
import pytest
import zxingcpp

import pyzenv
from tests.inspection.codes_helpers import upc_a

SAMPLES = os.environ.get("ZN_CODE_SAMPLES") or os.path.join(
    os.path.dirname(__file__), os.pardir, os.pardir, os.pardir, "shared", "code_samples")
F = zxingcpp.BarcodeFormat
KINDS = {"code128": (F.Code128, pyzenv.kBarTypeCode128), "code39": (F.Code39, pyzenv.kBarTypeCode39),
         "ean13": (F.EAN13, pyzenv.kBarTypeEAN13), "upca": (F.UPCA, pyzenv.kBarTypeUPCA),
         "upce": (F.UPCE, pyzenv.kBarTypeUPCE), "qrcode": (F.QRCode, None), "datamatrix": (F.DataMatrix, None)}
CHANGES = {"inverted": lambda a: 255 - a, "low contrast": lambda a: (a * 0.35 + 90).astype(np.uint8)}
FOLDERS = sorted(os.path.basename(d) for d in glob.glob(os.path.join(SAMPLES, "*"))
                 if os.path.isdir(d) and os.path.basename(d).split("-")[0] in KINDS)


def normal(text, kind):
    text = text.replace("\r\n", "\n")
    return upc_a(text) if kind in ("upca", "upce") else text


def gray_pixels(path):
    m = pyzenv.imread(path, pyzenv.kImreadGrayscale)
    assert m.type() == pyzenv.ZN_8UC1 and m.is_continuous()
    out = np.empty((m.rows, m.cols), np.uint8)
    ctypes.memmove(out.ctypes.data, int(m.data), out.nbytes)
    return out


def ours(img, kind):
    m = pyzenv.from_numpy(img)
    if KINDS[kind][1] is None:
        dec = pyzenv.QRCodeDecoder() if kind == "qrcode" else pyzenv.DMCodeDecoder()
        out = pyzenv.ZnCode2DResultVec()
        dec.execute(m, pyzenv.Ring2fVec(), out)
        return [r.code_string for r in out if r.valid]
    rd = pyzenv.BarcodeReader()
    rd.set_barcode_types(pyzenv.ZnBarTypeVec([KINDS[kind][1]]))
    out = pyzenv.ZnBarcodeResultVec()
    rd.detect_and_decode(m, out, False)
    return [r.code_string for r in out]


@pytest.mark.skipif(not FOLDERS, reason="no code samples beside the project")
@pytest.mark.parametrize("change", sorted(CHANGES))
@pytest.mark.parametrize("folder", FOLDERS)
def test_changed_samples_read_as_the_peer_reads_them(folder, change):
    kind = folder.split("-")[0]
    missed, misread = [], []
    for path in sorted(glob.glob(os.path.join(SAMPLES, folder, "*.*"))):
        if os.path.splitext(path)[1].lower() not in (".png", ".jpg", ".jpeg"):
            continue
        with open(os.path.splitext(path)[0] + ".txt", "rb") as f:
            want = normal(f.read().decode("utf-8", "surrogateescape"), kind)
        img = np.ascontiguousarray(CHANGES[change](gray_pixels(path)))
        found = [normal(t, kind) for t in ours(img, kind)]
        peer = [normal(b.text, kind) for b in zxingcpp.read_barcodes(img, formats=KINDS[kind][0],
                                                                     text_mode=zxingcpp.TextMode.Plain)]
        misread += [os.path.basename(path)] if any(t != want and t not in peer for t in found) else []
        missed += [os.path.basename(path)] if want in peer and want not in found else []
    assert not misread and not missed, (misread, missed)
