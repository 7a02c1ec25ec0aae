"""The shared code samples (photos and generated symbols no one here made)
damaged as a camera or a printer damages them, read by ours and by zxing-cpp
with each folder's one symbology: scaled, turned (a few degrees, quarter
turns, every 7 degrees), padded, blurred, noisy, at a third of their contrast,
saved as JPEG of quality 35 and 10-30, inverted, mirrored, lit from one
corner, tilted in perspective, downscaled to a third or so, blurred by
motion, salted and peppered, grown by dot gain, and with a bar drawn down
the image (all of it, or the top half or more). A result
whose text is not the image's is a misread (worse than a miss); an image whose
text the peer reads and ours does not is a peer-only read.

`python -m tests.inspection.code_damage [--jobs N] [--kind K] [--folder F]
[--dump PATH]` runs the whole sweep (every kind on every sample, every 7
degree turn, and those turns with noise, blur or light from one corner), or
the kinds and folders named, and prints one row per kind; the tests read a
seeded slice of it."""
import argparse
import ctypes
import glob
import os
import sys
from multiprocessing import Pool

import numpy as np
import zxingcpp
from scipy import ndimage

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT
from tests.inspection.codes_helpers import upc_a

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

SAMPLES = os.environ.get("ZN_CODE_SAMPLES") or os.path.join(
    os.path.dirname(__file__), os.pardir, os.pardir, os.pardir, "shared", "code_samples")
F = zxingcpp.BarcodeFormat
KINDS = {"code128": (F.Code128, pyzenv.kBarTypeCode128), "code39": (F.Code39, pyzenv.kBarTypeCode39),
         "ean13": (F.EAN13, pyzenv.kBarTypeEAN13), "ean8": (F.EAN8, pyzenv.kBarTypeEAN8),
         "upca": (F.UPCA, pyzenv.kBarTypeUPCA), "upce": (F.UPCE, pyzenv.kBarTypeUPCE),
         "qrcode": (F.QRCode, None), "datamatrix": (F.DataMatrix, None)}


def normal(text, kind):
    text = text.replace("\r\n", "\n")
    return upc_a(text) if kind in ("upca", "upce") else text


def samples():
    """[(folder, name, gray pixels, expected text)] of every sample."""
    out = []
    for folder in sorted(os.listdir(SAMPLES)) if os.path.isdir(SAMPLES) else []:
        if folder.split("-")[0] not in KINDS:
            continue
        for path in sorted(glob.glob(os.path.join(SAMPLES, folder, "*"))):
            stem, ext = os.path.splitext(path)
            if ext.lower() not in (".png", ".jpg", ".jpeg") or not os.path.exists(stem + ".txt"):
                continue
            with open(stem + ".txt", "rb") as f:
                want = normal(f.read().decode("utf-8", "surrogateescape"), folder.split("-")[0])
            out.append((folder, os.path.basename(path), gray_pixels(path), want))
    return out


def gray_pixels(path):
    m = pyzenv.imread(path, pyzenv.kImreadGrayscale)
    return pixels(m)


def pixels(m):
    assert m.type() == pyzenv.ZN_8UC1 and m.is_continuous()
    out = np.empty((m.rows, m.cols), np.uint8)
    if out.size:
        ctypes.memmove(out.ctypes.data, int(m.data), out.nbytes)
    return out


# ---- damage ------------------------------------------------------------------------

def u8(a):
    return np.ascontiguousarray(np.clip(np.rint(a), 0, 255).astype(np.uint8))


def background(a):
    """The median of the image's border pixels."""
    return float(np.median(np.concatenate([a[0], a[-1], a[:, 0], a[:, -1]])))


def scaled(a, f):
    """Resampled by `f` (bilinear; smoothed first when shrinking)."""
    src = a.astype(np.float32)
    if f < 1:
        src = ndimage.gaussian_filter(src, 0.4 / f, mode="nearest")
    return u8(ndimage.zoom(src, f, order=1, mode="nearest"))


def turned(a, degrees):
    """Turned about its centre on a canvas that holds it whole, the corners
    filled with the background (quarter turns exactly, as np.rot90)."""
    if degrees % 90 == 0:
        return np.ascontiguousarray(np.rot90(a, int(degrees // 90) % 4))
    return u8(ndimage.rotate(a.astype(np.float32), degrees, reshape=True, order=1, mode="constant",
                             cval=background(a)))


def padded(a, share=0.25):
    p = max(4, int(share * max(a.shape)))
    return np.ascontiguousarray(np.pad(a, p, constant_values=np.uint8(round(background(a)))))


def blurred(a, sigma):
    return u8(ndimage.gaussian_filter(a.astype(np.float32), sigma, mode="nearest"))


def noisy(a, sigma, rng):
    return u8(a + rng.normal(0, sigma, a.shape))


def corner_lit(a, rng):
    """Light falling from one corner (chosen by rng) to 30 % at the opposite
    one."""
    h, w = a.shape
    cy, cx = (0, h - 1)[rng.integers(2)], (0, w - 1)[rng.integers(2)]
    yy, xx = np.mgrid[0:h, 0:w]
    d = np.hypot(yy - cy, xx - cx) / max(1.0, np.hypot(h - 1, w - 1))
    return u8(a * (1 - 0.7 * d))


def jpeg(a, quality):
    buf = _zntest.uchar_vector([])
    assert pyzenv.imencode(".jpg", pyzenv._InputArray(pyzenv.from_numpy(np.ascontiguousarray(a))), buf,
                           _zntest.int_vector([z.kImwriteJpegQuality, quality]))
    return pixels(pyzenv.imdecode(buf, pyzenv.kImreadGrayscale))


def tilted(a, degrees, axis):
    """The image's plane tilted by `degrees` about its horizontal (axis 0) or
    vertical (1) middle line and seen in perspective from twice its
    diagonal (bilinear, the background beyond it)."""
    h, w = a.shape
    t = np.deg2rad(degrees)
    dist = 2.0 * np.hypot(w, h)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    x, y = xx - (w - 1) / 2, yy - (h - 1) / 2
    if axis:
        x, y = y, x
    # Back from the view onto the tilted plane.
    Y = y * dist / (dist * np.cos(t) - y * np.sin(t))
    X = x * (dist + Y * np.sin(t)) / dist
    if axis:
        X, Y = Y, X
    return u8(ndimage.map_coordinates(a.astype(np.float32), [Y + (h - 1) / 2, X + (w - 1) / 2], order=1,
                                      mode="constant", cval=background(a)))


def motion_blurred(a, length, degrees):
    """Blurred along a line of `length` pixels turned by `degrees`."""
    n = int(np.ceil(length)) | 1
    k = np.zeros((n, n), np.float32)
    c = n // 2
    for s in np.linspace(-length / 2, length / 2, 4 * n):
        k[int(round(c + s * np.sin(np.deg2rad(degrees)))), int(round(c + s * np.cos(np.deg2rad(degrees))))] += 1
    return u8(ndimage.convolve(a.astype(np.float32), k / k.sum(), mode="nearest"))


def salt_and_pepper(a, share, rng):
    out = a.copy()
    hit = rng.random(a.shape) < share
    out[hit] = np.where(rng.random(int(hit.sum())) < 0.5, 0, 255).astype(np.uint8)
    return out


def dot_gain(a, size):
    """Dark areas grown (a gray erosion over size x size), softened by half a
    pixel of blur."""
    return blurred(ndimage.grey_erosion(a, size=(size, size)), 0.5)


def bar_drawn(a, at, share, dark, top=1.0):
    """A bar `share` of the width wide drawn down the image at `at` of its
    width (dark or light: the image's 2nd or 98th percentile), over the top
    `top` of its height."""
    h, w = a.shape
    out = a.copy()
    bw = max(1, int(round(share * w)))
    x0 = int(round(at * w - bw / 2))
    out[:max(1, int(round(top * h))), max(0, x0):x0 + bw] = np.percentile(a, 2 if dark else 98)
    return out


# Each kind: its name and the changed images of one sample (rng seeded per
# sample and kind).
KINDS_OF_DAMAGE = {
    "scaled": lambda a, rng: [scaled(a, f) for f in (0.5, 0.7, 1.4, 2.0)],
    "turned a little": lambda a, rng: [turned(a, d) for d in (-7, -3, 3, 7)],
    "quarter turns": lambda a, rng: [turned(a, d) for d in (90, 180, 270)],
    "padded": lambda a, rng: [padded(a)],
    "blur 1": lambda a, rng: [blurred(a, 1.0)],
    "blur 1.5-2": lambda a, rng: [blurred(a, rng.uniform(1.5, 2.0))],
    "noise 10": lambda a, rng: [noisy(a, 10, rng)],
    "noise 20-30": lambda a, rng: [noisy(a, rng.uniform(20, 30), rng)],
    "a third of the contrast": lambda a, rng: [u8(128 + (a.astype(np.float32) - 128) / 3)],
    "JPEG 35": lambda a, rng: [jpeg(a, 35)],
    "inverted": lambda a, rng: [255 - a],
    "mirrored": lambda a, rng: [np.ascontiguousarray(a[:, ::-1])],
    "lit from a corner": lambda a, rng: [corner_lit(a, rng)],
    "tilted 10-40": lambda a, rng: [tilted(a, rng.uniform(10, 40) * rng.choice([-1, 1]), k) for k in (0, 1)],
    "JPEG 10-30": lambda a, rng: [jpeg(a, int(rng.integers(10, 31)))],
    "downscaled 0.35-0.5": lambda a, rng: [scaled(a, rng.uniform(0.35, 0.5))],
    "motion blur": lambda a, rng: [motion_blurred(a, rng.uniform(2, 5), rng.uniform(0, 180))],
    "salt and pepper": lambda a, rng: [salt_and_pepper(a, rng.uniform(0.01, 0.04), rng)],
    "dot gain": lambda a, rng: [dot_gain(a, int(rng.integers(2, 4)))],
    "bars drawn down": lambda a, rng: [bar_drawn(a, at, rng.uniform(0.02, 0.04), dark, top)
                                       for at, dark in ((0.5, True), (0.6, False))
                                       for top in (1.0, rng.uniform(0.5, 0.7))],
}
SEVENS = list(range(7, 360, 7))
# The hard damages, one of them with each 7 degree turn.
HARD = {"noise 20-30": KINDS_OF_DAMAGE["noise 20-30"], "blur 1.5-2": KINDS_OF_DAMAGE["blur 1.5-2"],
        "lit from a corner": KINDS_OF_DAMAGE["lit from a corner"]}


def sweep_kinds():
    """{kind: changed images of one sample}, the every-7-degree turns among
    them, plain and with one of the hard damages each (chosen by rng)."""
    kinds = dict(KINDS_OF_DAMAGE)
    kinds["every 7 degrees"] = lambda a, rng: [turned(a, d) for d in SEVENS]

    def hard_turns(a, rng):
        names = sorted(HARD)
        return [HARD[names[rng.integers(len(names))]](turned(a, d), rng)[0] for d in SEVENS]
    kinds["every 7 degrees, damaged"] = hard_turns
    return kinds


def rng_of(kind, folder, name):
    return np.random.default_rng([sum(map(ord, kind)), sum(map(ord, folder)), sum(map(ord, name))])


# ---- reading -------------------------------------------------------------------------

def ours(img, kind):
    m = pyzenv.from_numpy(np.ascontiguousarray(img))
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


def peer(img, kind):
    return [b.text for b in zxingcpp.read_barcodes(img, formats=KINDS[kind][0], text_mode=zxingcpp.TextMode.Plain)]


def outcome(img, kind, want, others=()):
    """(ours read, peer read, ours' wrong texts) of one image; `others` are
    the texts of other codes in the sample (both sides read them on it)."""
    mine = [normal(t, kind) for t in ours(img, kind)]
    theirs = [normal(t, kind) for t in peer(img, kind)]
    wrong = sorted({t for t in mine if t != want and t not in others})
    return want in mine, want in theirs, wrong


def other_texts(img, kind, want):
    """Texts besides the expected one that both sides read in a sample (a
    second code in the image)."""
    mine = {normal(t, kind) for t in ours(img, kind)}
    theirs = {normal(t, kind) for t in peer(img, kind)}
    return tuple(sorted((mine & theirs) - {want}))


def _one(job):
    kind_name, folder, name, img, want = job
    kind = folder.split("-")[0]
    others = other_texts(img, kind, want)
    rows = []
    for k, changed in enumerate(sweep_kinds()[kind_name](img, rng_of(kind_name, folder, name))):
        got, theirs, wrong = outcome(changed, kind, want, others)
        rows.append((kind_name, folder, name, k, got, theirs, wrong))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--kind", action="append", help="only these kinds (repeatable)")
    ap.add_argument("--folder", action="append", help="only these folders (repeatable)")
    ap.add_argument("--dump", help="also write every image's outcome to this file, one a line")
    args = ap.parse_args()
    data = [s for s in samples() if not args.folder or s[0] in args.folder]
    kinds = [k for k in sweep_kinds() if not args.kind or k in args.kind]
    jobs = [(k, folder, name, img, want) for k in kinds for folder, name, img, want in data]
    with Pool(args.jobs) as pool:
        results = [r for rows in pool.imap(_one, jobs, chunksize=2) for r in rows]
    if args.dump:
        with open(args.dump, "w") as f:
            for r in results:
                f.write("%s|%s|%s|%d|%d|%d|%s\n" % (r[0], r[1], r[2], r[3], r[4], r[5], " ".join(r[6])))
    print("%-26s %7s %7s %7s %9s %9s %9s" % ("kind", "images", "ours", "peer", "misreads", "peer-only", "ours-only"))
    total = [0] * 6
    for k in kinds:
        rows = [r for r in results if r[0] == k]
        n = len(rows)
        o = sum(r[4] for r in rows)
        p = sum(r[5] for r in rows)
        mis = sum(bool(r[6]) for r in rows)
        po = sum(r[5] and not r[4] for r in rows)
        oo = sum(r[4] and not r[5] for r in rows)
        for i, v in enumerate((n, o, p, mis, po, oo)):
            total[i] += v
        print("%-26s %7d %7d %7d %9d %9d %9d" % (k, n, o, p, mis, po, oo))
    print("%-26s %7d %7d %7d %9d %9d %9d" % ("all", *total))
    for r in results:
        if r[6]:
            print("misread: %s %s/%s #%d: %r" % (r[0], r[1], r[2], r[3], r[6]))
    for r in results:
        if r[5] and not r[4]:
            print("peer-only: %s %s/%s #%d" % (r[0], r[1], r[2], r[3]))


if __name__ == "__main__":
    main()
