"""1-D symbols rendered here and damaged as labels in the world are: short
bars anywhere on a page or in a camera frame, a highlight on the symbol, a
light stroke drawn down it, the symbol round a cylinder, blur across the
bars, a Code 128 symbol downscaled to a pixel and a bit a module, a UPC-E
symbol of a few gray levels saved as JPEG, EAN-13 and UPC-A symbols in
perspective (and JPEG) read by the reader of all seven 1-D types, print-like
UPC-A photographs read by it. Each image is read by ours (BarcodeReader's
detect_and_decode) and by zxing-cpp with the same symbologies.

`python -m tests.inspection.code_families [--jobs N] [--family F] [--dump
PATH]` runs every family and prints per family: images, reads of ours and of
the peer, reads the peer alone makes, reads ours alone makes, and misreads
(a result whose text, as its number, is not the symbol's) of ours alone and
of both; `--hash` prints a digest of ours' full outputs (texts, types,
scores, regions, errors) per family. The tests read slices of it."""
import argparse
import hashlib
import sys
from multiprocessing import Pool

import numpy as np
import zxingcpp
from PIL import Image
from scipy import ndimage

import pyzenv
from tests.inspection.code_scenes import _jpeg as jpeg, paint, printed, to_u8 as u8
from tests.inspection.codes_helpers import upc_a

F = zxingcpp.BarcodeFormat
# Our bar type and the peer's format of each writer's format name.
TYPES = {"Code128": (pyzenv.kBarTypeCode128, F.Code128), "Code39": (pyzenv.kBarTypeCode39, F.Code39),
         "Code93": (pyzenv.kBarTypeCode93, F.Code93), "EAN13": (pyzenv.kBarTypeEAN13, F.EAN13),
         "EAN8": (pyzenv.kBarTypeEAN8, F.EAN8), "UPCA": (pyzenv.kBarTypeUPCA, F.UPCA),
         "UPCE": (pyzenv.kBarTypeUPCE, F.UPCE)}
LINEAR = list(TYPES)
EAN_UPC = ["EAN13", "EAN8", "UPCA", "UPCE"]
SEVEN = "seven"
DARK, LIGHT = 25.0, 225.0


# ---- symbols ------------------------------------------------------------------------

def random_text(fmt, rng):
    """A text of the symbology drawn by rng, in the writer's form (the check
    digit added by the writer)."""
    while True:
        if fmt in EAN_UPC:
            n = {"EAN13": 12, "EAN8": 7, "UPCA": 11, "UPCE": 7}[fmt]
            body = "".join(str(d) for d in rng.integers(0, 10, n))
            if fmt == "UPCE":
                body = "0" + body[1:]
        elif fmt == "Code39":
            alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"
            body = "".join(alphabet[k] for k in rng.integers(0, len(alphabet), int(rng.integers(4, 9))))
        elif fmt == "Code93":
            alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-."
            body = "".join(alphabet[k] for k in rng.integers(0, len(alphabet), int(rng.integers(4, 9))))
        else:
            body = "".join(chr(int(c)) for c in rng.integers(33, 127, int(rng.integers(5, 12))))
        try:
            return zxingcpp.create_barcode(body, getattr(F, fmt)).text
        except ValueError:      # digits UPC-E cannot hold
            continue


def module_row(fmt, text):
    """The symbol's modules from its first bar to its last, 1.0 light and 0.0
    dark."""
    code = zxingcpp.create_barcode(text, getattr(F, fmt))
    m = np.array(zxingcpp.write_barcode_to_image(code, scale=1, add_quiet_zones=False, add_hrt=False))
    return m[0] / 255.0


def gtin(text, fmt):
    """A text as the number it stands for: EAN and UPC texts as their GTIN-13
    (EAN-8 as itself), so that an EAN-13 text starting with 0 and the UPC-A
    text of the same symbol, or a UPC-E text and its expansion, are one."""
    if fmt in ("UPCA", "UPCE", "EAN13") and text.isdigit():
        if fmt == "UPCE" and len(text) == 8:
            text = upc_a(text)
        if len(text) == 12:
            text = "0" + text
    return text


def draw(img, row, module, height, cx, cy, angle=0.0, tilt=0.0, tilt_axis=0, cylinder=0.0, dark=DARK,
         light=LIGHT, ss=3):
    """Draws the 1-D symbol of module `row` into img (float) centred on
    (cx, cy): modules `module` pixels wide, bars `height` pixels high, turned
    by `angle` degrees, its plane tilted by `tilt` degrees about its
    horizontal (tilt_axis 0) or vertical (1) middle line and seen in
    perspective from twice its diagonal, or (cylinder > 0) wrapped round a
    cylinder seen from afar whose visible half-circumference is `cylinder`
    times the symbol's half-length (the modules shrink toward its ends);
    each pixel the mean of ss x ss samples."""
    n = len(row)
    length = n * module
    # The cylinder's radius (in image pixels) over which the symbol's half
    # length runs as an arc of `cylinder` radians seen edge-on.
    radius = (length / 2) / np.sin(min(cylinder, 1.45)) if cylinder > 0 else 0

    def shade(X, Y):
        if cylinder > 0:
            # Seen x on the cylinder: the arc length from its middle.
            s = np.clip(X / radius, -1, 1)
            X = np.where(np.abs(X) < radius, radius * np.arcsin(s), 1e9)
            X = X * (length / 2) / (radius * min(cylinder, 1.45))
        # (a hair past ties, so that edges on a sample fall alike)
        u, v = X / module + n / 2 + 1e-9, Y + height / 2 + 1e-9
        inside = (u >= 0) & (u < n) & (v >= 0) & (v < height)
        val = np.ones(u.shape)
        val[inside] = row[u[inside].astype(int)]
        return val
    return paint(img, cx, cy, np.hypot(length, height), shade, angle, tilt, tilt_axis, dark, light, ss)


def across_blur(img, width, angle):
    """A box blur `width` pixels long along the direction `angle` (degrees)
    alone: across the bars of a symbol read along it (motion of the camera
    along the symbol, or a print smeared along it)."""
    a = np.deg2rad(angle)
    n = int(np.ceil(width)) + 2
    offsets = np.linspace(-width / 2, width / 2, 4 * n)
    out = np.zeros_like(img)
    for t in offsets:
        out += ndimage.shift(img, (t * np.sin(a), t * np.cos(a)), order=1, mode="nearest")
    return out / len(offsets)


# ---- the families ---------------------------------------------------------------------
# Each case: (image, our types (writer's format names, or SEVEN), text, the
# symbol's format). Each family makes its k-th case from a generator of
# its own.

def symbol(rng, fmt, modules):
    """A random text of the symbology, its module row, a module width drawn
    from the range `modules` (pixels) and the symbol's length in pixels."""
    text = random_text(fmt, rng)
    row = module_row(fmt, text)
    module = rng.uniform(*modules)
    return text, row, module, len(row) * module


def short_bars(rng, k):
    """A symbol whose bars are 4, 6, 10, 20 or 40 pixels high at one of 11
    heights of a 300- or 800-pixel page, across its middle or off it."""
    fmt = LINEAR[k % len(LINEAR)]
    text = random_text(fmt, rng)
    row = module_row(fmt, text)
    side = (300, 800)[(k // len(LINEAR)) % 2]
    module = min(side * 0.7 / (len(row) + 20), (2.0, 3.0)[k % 2] if side == 800 else 2.0)
    module = max(module, 1.5 if side == 300 else 2.0)
    height = (4, 6, 10, 20, 40)[(k // 14) % 5]
    at = ((k // 70) % 11 + 0.5) / 11
    img = np.full((side, side), LIGHT)
    cx = side / 2 + rng.uniform(-0.1, 0.1) * side
    draw(img, row, module, height, cx, at * side)
    return (u8(img), [fmt], text, fmt)


def short_bars_in_a_frame(rng, k):
    """A symbol with bars 15 pixels high at a random place of a 1280 x 960
    frame, a few degrees off the rows, with a little noise."""
    fmt = LINEAR[k % len(LINEAR)]
    text = random_text(fmt, rng)
    row = module_row(fmt, text)
    module = rng.uniform(2.0, 3.5)
    length = len(row) * module
    img = np.full((960, 1280), rng.uniform(180, 235))
    cx = rng.uniform(length / 2 + 20, 1280 - length / 2 - 20)
    cy = rng.uniform(12, 948)
    draw(img, row, module, 15, cx, cy, angle=rng.uniform(-3, 3), light=img[0, 0])
    img += rng.normal(0, 3, img.shape)
    return (u8(img), [fmt], text, fmt)


def highlighted(rng, k):
    """An EAN or UPC symbol with a Gaussian highlight (its spread 5 to 20 %
    of the symbol's length, +40 to +100 levels, saturating nothing) at a
    random place along it."""
    fmt = EAN_UPC[k % 4]
    text, row, module, length = symbol(rng, fmt, (1.8, 4.0))
    w, h = int(length + 40 * module), int(0.7 * length + 30)
    img = np.full((h, w), 150.0)
    angle = rng.uniform(-10, 10)
    draw(img, row, module, 0.6 * length, w / 2, h / 2, angle=angle, dark=20.0, light=150.0)
    yy, xx = np.mgrid[0:h, 0:w]
    spread = rng.uniform(0.05, 0.2) * length
    hx = w / 2 + rng.uniform(-0.45, 0.45) * length
    hy = h / 2 + rng.uniform(-0.2, 0.2) * length
    img += rng.uniform(40, 100) * np.exp(-((xx - hx) ** 2 + (yy - hy) ** 2) / (2 * spread ** 2))
    img = ndimage.gaussian_filter(img, 0.5) + rng.normal(0, 2, img.shape)
    return (u8(img), [fmt], text, fmt)


def stroked(rng, k, dark=False):
    """A light stroke 1.25 to 1.75 modules wide (`dark`: a dark one 1 to 2
    modules wide) drawn down an EAN or UPC symbol, all its height, at a
    random place along it."""
    fmt = EAN_UPC[k % 4]
    text, row, module, length = symbol(rng, fmt, (2.0, 4.0))
    w, h = int(length + 40 * module), int(0.7 * length + 30)
    img = np.full((h, w), LIGHT)
    angle = rng.uniform(-5, 5)
    draw(img, row, module, 0.6 * length, w / 2, h / 2, angle=angle)
    at = w / 2 + rng.uniform(-0.47, 0.47) * length
    half = (rng.uniform(0.5, 1.0) if dark else rng.uniform(0.625, 0.875)) * module
    yy, xx = np.mgrid[0:h, 0:w]
    # Down the bars, turned with them.
    d = (xx - at) * np.cos(np.deg2rad(angle)) + (yy - h / 2) * np.sin(np.deg2rad(angle))
    cover = np.clip(half + 0.5 - np.abs(d), 0, 1)
    img = img * (1 - cover) + (DARK if dark else LIGHT) * cover
    img = ndimage.gaussian_filter(img, 0.6) + rng.normal(0, 2, img.shape)
    return (u8(img), [fmt], text, fmt)


def printed_art(fmt, text, module):
    """The symbol as the writer prints it (its digits under the bars, its
    guards longer, its quiet zones) at `module` pixels a module, 0.0 dark
    to 1.0 light, a little soft, with a margin of light."""
    code = zxingcpp.create_barcode(text, getattr(F, fmt))
    per = 4
    art = np.array(zxingcpp.write_barcode_to_image(code, scale=per, add_quiet_zones=True, add_hrt=True)) / 255.0
    art = ndimage.zoom(ndimage.gaussian_filter(art, 0.3 * per), module / per, order=1)
    return np.pad(art, 12, constant_values=1.0)


def stroked_printed(rng, k):
    """A light stroke 1.25 to 1.75 modules wide drawn down an EAN or UPC
    symbol as the writer prints it (2 to 4 pixels a module), all its
    height, at a random place along its bars; a little blurred, noisy."""
    fmt = EAN_UPC[k % 4]
    text = random_text(fmt, rng)
    module = rng.uniform(2.0, 4.0)
    art = printed_art(fmt, text, module)
    h, w = art.shape
    n = len(module_row(fmt, text))
    img = DARK + (LIGHT - DARK) * art
    at = w / 2 + rng.uniform(-0.47, 0.47) * n * module
    half = rng.uniform(0.625, 0.875) * module
    cover = np.clip(half + 0.5 - np.abs(np.arange(w) - at), 0, 1)[None, :]
    img = img * (1 - cover) + LIGHT * cover
    img = ndimage.gaussian_filter(img, 0.5) + rng.normal(0, 2, img.shape)
    return (u8(img), [fmt], text, fmt)


def dark_stroked(rng, k):
    return stroked(rng, k, dark=True)


def on_a_cylinder(rng, k):
    """A symbol wrapped round a cylinder (its ends at 50 to 80 degrees of
    the curve), a little blurred and noisy."""
    fmt = LINEAR[k % len(LINEAR)]
    text, row, module, length = symbol(rng, fmt, (2.5, 4.5))
    w, h = int(length + 30 * module), int(0.5 * length + 40)
    img = np.full((h, w), LIGHT)
    draw(img, row, module, 0.4 * length, w / 2, h / 2, angle=rng.uniform(-4, 4),
         cylinder=np.deg2rad(rng.uniform(50, 80)))
    img = ndimage.gaussian_filter(img, rng.uniform(0.4, 0.9)) + rng.normal(0, 3, img.shape)
    return (u8(img), [fmt], text, fmt)


def blurred_across(rng, k):
    """An EAN or UPC symbol (1.5 to 4 pixels a module) blurred across its
    bars: by a box 1.25 to 1.75 modules long, a Gaussian of 0.35 to 0.7
    modules, or a box 0.5 to 1.25 modules long, in turn; turned a little,
    noisy."""
    fmt = EAN_UPC[k % 4]
    text, row, module, length = symbol(rng, fmt, (1.5, 4.0))
    w, h = int(length + 40 * module), int(0.6 * length + 30)
    img = np.full((h, w), LIGHT)
    angle = rng.uniform(-6, 6)
    draw(img, row, module, 0.5 * length, w / 2, h / 2, angle=angle)
    kind = k % 3
    if kind == 1:
        img = ndimage.gaussian_filter(img, rng.uniform(0.35, 0.7) * module)
    else:
        img = across_blur(img, (rng.uniform(1.25, 1.75) if kind == 0 else rng.uniform(0.5, 1.25)) * module, angle)
    img = img + rng.normal(0, rng.uniform(1, 6), img.shape)
    return (u8(img), [fmt], text, fmt)


def blurred_printed(rng, k):
    """An EAN or UPC symbol as the writer prints it (its digits under the
    bars, its guards longer, its quiet zones), 1.2 to 3 pixels a module,
    blurred across its bars by a box 1.25 to 1.75 modules long, noisy,
    saved as JPEG of quality 60 to 95."""
    fmt = EAN_UPC[k % 4]
    text = random_text(fmt, rng)
    module = rng.uniform(1.2, 3.0)
    img = DARK + (LIGHT - DARK) * printed_art(fmt, text, module)
    img = across_blur(img, rng.uniform(1.25, 1.75) * module, 0)
    img = img + rng.normal(0, rng.uniform(1, 5), img.shape)
    return (jpeg(u8(img), rng.uniform(60, 95)), [fmt], text, fmt)


def downscaled(rng, k):
    """A Code 128 (or Code 39, Code 93) symbol drawn at 4 pixels a module and
    downscaled to 1.2 to 1.4 pixels a module (area mean), turned a little."""
    fmt = ("Code128", "Code128", "Code39", "Code93")[k % 4]
    text = random_text(fmt, rng)
    row = module_row(fmt, text)
    length = len(row) * 4
    w, h = int(length + 80), int(0.3 * length + 60)
    img = np.full((h, w), LIGHT)
    draw(img, row, 4, 0.25 * length, w / 2, h / 2, angle=rng.uniform(-4, 4))
    f = rng.uniform(1.2, 1.4) / 4
    small = Image.fromarray(u8(img)).resize((int(w * f), int(h * f)), Image.BOX)
    return (np.ascontiguousarray(np.asarray(small)), [fmt], text, fmt)


def faint_jpeg(rng, k):
    """An EAN or UPC symbol (UPC-E most) of 10 to 20 gray levels' contrast,
    noisy, saved as JPEG of quality 30 to 80."""
    fmt = ("UPCE", "UPCE", "EAN8", "UPCA", "EAN13")[k % 5]
    text, row, module, length = symbol(rng, fmt, (2.0, 4.0))
    w, h = int(length + 40 * module), int(0.7 * length + 30)
    base = rng.uniform(90, 180)
    img = np.full((h, w), base)
    c = rng.uniform(10, 20)
    draw(img, row, module, 0.6 * length, w / 2, h / 2, angle=rng.uniform(-8, 8), dark=base - c, light=base)
    img = img + rng.normal(0, rng.uniform(0.5, 2), img.shape)
    return (jpeg(u8(img), rng.uniform(30, 80)), [fmt], text, fmt)


def seven_in_perspective(rng, k):
    """An EAN-13 or UPC-A symbol tilted 20 to 50 degrees in perspective,
    turned, blurred a little, half of them saved as JPEG, read by the
    reader of all seven 1-D types."""
    fmt = ("EAN13", "EAN13", "UPCA")[k % 3]
    text, row, module, length = symbol(rng, fmt, (1.8, 3.5))
    w, h = int(1.3 * length + 40), int(1.0 * length + 40)
    img = np.full((h, w), LIGHT)
    draw(img, row, module, 0.7 * length, w / 2, h / 2, angle=rng.uniform(-15, 15),
         tilt=rng.uniform(20, 50) * rng.choice([-1, 1]), tilt_axis=int(rng.integers(2)))
    img = ndimage.gaussian_filter(img, rng.uniform(0.3, 0.8)) + rng.normal(0, 2, img.shape)
    img = u8(img)
    if k % 2:
        img = jpeg(img, rng.uniform(25, 70))
    return (img, SEVEN, text, fmt)


def seven_photographs(rng, k):
    """Print-like EAN-13 and UPC-A photographs (as the benchmark scenes make
    them), under light falling across them, read by the reader of all seven
    1-D types."""
    fmt = ("UPCA", "EAN13")[k % 2]
    img, text = printed(fmt, 100 + int(rng.integers(0, 100000)))
    h, w = img.shape
    yy, xx = np.mgrid[0:h, 0:w]
    fall = 1 - rng.uniform(0, 0.6) * (xx / w if rng.integers(2) else yy / h)
    img = u8(img * fall)
    if k % 3 == 0:
        img = jpeg(img, rng.uniform(20, 50))
    return (img, SEVEN, text, fmt)


FAMILIES = {
    "short bars": (short_bars, 770),
    "short bars in a frame": (short_bars_in_a_frame, 140),
    "highlight": (highlighted, 400),
    "stroke down": (stroked, 400),
    "dark stroke down": (dark_stroked, 200),
    "stroke down, printed": (stroked_printed, 400),
    "cylinder": (on_a_cylinder, 280),
    "blur across": (blurred_across, 400),
    "blur across, printed": (blurred_printed, 400),
    "downscaled": (downscaled, 200),
    "faint JPEG": (faint_jpeg, 200),
    "seven, perspective": (seven_in_perspective, 300),
    "seven, photographs": (seven_photographs, 100),
}


def case(family, k, seed=0):
    """The k-th image of a family (each drawn by a generator of its own):
    (image, our types, text, the symbol's format)."""
    return FAMILIES[family][0](np.random.default_rng([seed, sum(map(ord, family)), k]), k)


def cases(family, count=None, seed=0):
    return [case(family, k, seed) for k in range(FAMILIES[family][1] if count is None else count)]


# ---- reading ----------------------------------------------------------------------------

def ours_full(img, types):
    """Ours' every record: (type, text, score, region centre, size and angle,
    error), rounded to 1e-3."""
    rd = pyzenv.BarcodeReader()
    if types != SEVEN:
        rd.set_barcode_types(pyzenv.ZnBarTypeVec([TYPES[t][0] for t in types]))
    out = pyzenv.ZnBarcodeResultVec()
    rd.detect_and_decode(pyzenv.from_numpy(np.ascontiguousarray(img)), out, True)
    return [(r.barcode_type, r.code_string, round(r.score, 3), round(r.region.center.x, 3),
             round(r.region.center.y, 3), round(r.region.size.w, 3), round(r.region.size.h, 3),
             round(r.region.radian.radian, 3), r.error_msg) for r in out]


OUR_FORMAT = {v[0]: k for k, v in TYPES.items()}
PEER_FORMAT = {v[1]: k for k, v in TYPES.items()}


def ours(img, types):
    """[(format name, text)] ours reads."""
    return [(OUR_FORMAT[r[0]], r[1]) for r in ours_full(img, types) if not r[8]]


def peer(img, types):
    formats = tuple(TYPES[t][1] for t in (LINEAR if types == SEVEN else types))
    found = zxingcpp.read_barcodes(img, formats=formats, text_mode=zxingcpp.TextMode.Plain)
    return [(PEER_FORMAT.get(b.format, str(b.format)), b.text) for b in found]


def outcome(case):
    """(ours read, peer read, ours' wrong texts, peer's wrong texts)."""
    img, types, text, fmt = case
    want = gtin(text, fmt)
    mine = [gtin(t, f) for f, t in ours(img, types)]
    theirs = [gtin(t, f) for f, t in peer(img, types)]
    return (want in mine, want in theirs, sorted({t for t in mine if t != want}),
            sorted({t for t in theirs if t != want}))


def _run(job):
    family, index, case = job
    return family, index, outcome(case)


def _digest(job):
    family, index, case = job
    return family, index, repr(ours_full(case[0], case[1]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--family", action="append", help="only these families (repeatable)")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--count", type=int, help="images per family (default: each family's own)")
    ap.add_argument("--dump", help="also write every image's outcome to this file, one a line")
    ap.add_argument("--hash", action="store_true", help="print a digest of ours' outputs per family")
    args = ap.parse_args()
    names = [f for f in FAMILIES if not args.family or f in args.family]
    jobs = [(f, k, c) for f in names for k, c in enumerate(cases(f, args.count, seed=args.seed))]
    with Pool(args.jobs) as pool:
        if args.hash:
            rows = sorted(pool.imap(_digest, jobs, chunksize=4))
            for f in names:
                h = hashlib.sha256("\n".join(r[2] for r in rows if r[0] == f).encode()).hexdigest()[:16]
                print("%-24s %s" % (f, h))
            if args.dump:
                with open(args.dump, "w") as out:
                    out.writelines("%s|%d|%s\n" % r for r in rows)
            return
        results = sorted(pool.imap(_run, jobs, chunksize=4))
    if args.dump:
        with open(args.dump, "w") as out:
            for f, k, (o, p, wo, wp) in results:
                out.write("%s|%d|%d|%d|%s|%s\n" % (f, k, o, p, " ".join(wo), " ".join(wp)))
    print("%-24s %6s %6s %6s %9s %9s %11s %10s" % ("family", "images", "ours", "peer", "peer-only", "ours-only",
                                                   "misr. ours", "misr. both"))
    for f in names:
        rows = [r[2] for r in results if r[0] == f]
        print("%-24s %6d %6d %6d %9d %9d %11d %10d" % (
            f, len(rows), sum(r[0] for r in rows), sum(r[1] for r in rows), sum(r[1] and not r[0] for r in rows),
            sum(r[0] and not r[1] for r in rows), sum(bool(r[2]) and not r[3] for r in rows),
            sum(bool(r[2]) and bool(r[3]) for r in rows)))
    for f, k, (o, p, wo, wp) in results:
        if wo:
            print("misread: %s #%d ours %r peer %r" % (f, k, wo, wp))
    for f, k, (o, p, wo, wp) in results:
        if p and not o:
            print("peer-only: %s #%d" % (f, k))


if __name__ == "__main__":
    sys.exit(main())
