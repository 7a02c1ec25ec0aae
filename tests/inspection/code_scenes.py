"""Hard code scenes for the reading tests and the benchmark gate: symbols of
zxing-cpp's writer rendered at any module width (1.5 pixels and up), turned,
tilted in perspective, blurred, noisy, low in contrast, unevenly lit or
inverted, in scenes of any size; damaged symbols; images without codes. Each
scene comes with the text it holds and the reader to use."""
import numpy as np
import zxingcpp
from scipy import ndimage

import _pyzenv as z
import pyzenv

# The symbologies: the writer's format, a text, and our reader of it (a
# barcode type, or the decoder class).
SYMBOLOGIES = {
    "Code128": ("ZN-128 test", pyzenv.kBarTypeCode128),
    "Code39": ("ZENV39", pyzenv.kBarTypeCode39),
    "Code93": ("ZENV93", pyzenv.kBarTypeCode93),
    "EAN13": ("5901234123457", pyzenv.kBarTypeEAN13),
    "EAN8": ("96385074", pyzenv.kBarTypeEAN8),
    "UPCA": ("036000291452", pyzenv.kBarTypeUPCA),
    "UPCE": ("01234565", pyzenv.kBarTypeUPCE),
    "QRCode": ("zenv QR 0123", pyzenv.QRCodeDecoder),
    "MicroQRCode": ("zenv 12", pyzenv.QRCodeDecoder),
    "DataMatrix": ("zenv DM 4567", pyzenv.DMCodeDecoder),
}
LINEAR = [f for f, (_, r) in SYMBOLOGIES.items() if isinstance(r, int)]
MATRIX = [f for f, (_, r) in SYMBOLOGIES.items() if not isinstance(r, int)]
DARK, LIGHT = 25.0, 225.0


def modules(fmt, text=None):
    """The symbol at one pixel per module, 1.0 light, 0.0 dark; a 1-D symbol
    as bars `0.3` of its length high (EAN and UPC: their own proportion)."""
    text = text or SYMBOLOGIES[fmt][0]
    code = zxingcpp.create_barcode(text, getattr(zxingcpp.BarcodeFormat, fmt))
    m = np.array(zxingcpp.write_barcode_to_image(code, scale=1, add_quiet_zones=False, add_hrt=False)) / 255.0
    if fmt in LINEAR:
        tall = 0.7 if fmt in ("EAN13", "EAN8", "UPCA", "UPCE") else 0.3
        m = np.repeat(m[:1], max(8, int(round(tall * m.shape[1]))), axis=0)
    return m


def quiet(fmt):
    """The quiet zone in modules."""
    return 10 if fmt in LINEAR else 4


def extent(fmt, module, text=None):
    """(width, height) in pixels of the symbol with its quiet zone."""
    m = modules(fmt, text)
    q = quiet(fmt)
    return ((m.shape[1] + 2 * q) * module, (m.shape[0] + (0 if fmt in LINEAR else 2 * q)) * module)


def render(img, mods, module, cx, cy, angle=0.0, tilt=0.0, tilt_axis=0, dark=DARK, light=LIGHT, ss=3):
    """Draws the module image `mods` into `img` centred on (cx, cy): modules
    `module` pixels wide, turned by `angle` degrees (+x toward +y), the
    symbol's plane tilted by `tilt` degrees about its x axis (tilt_axis 0) or
    y axis (1) and seen in perspective from twice its diagonal; each pixel
    the mean of ss x ss samples."""
    h, w = mods.shape
    a, t = np.deg2rad(angle), np.deg2rad(tilt)
    ca, sa, ct, st = np.cos(a), np.sin(a), np.cos(t), np.sin(t)
    dist = 2.0 * np.hypot(w, h) * module
    r = np.hypot(w, h) * module / 2 * (1 + abs(st)) + 4
    x0, x1 = max(0, int(cx - r)), min(img.shape[1], int(cx + r) + 2)
    y0, y1 = max(0, int(cy - r)), min(img.shape[0], int(cy + r) + 2)
    if x0 >= x1 or y0 >= y1:
        return img
    off = (np.arange(ss) + 0.5) / ss - 0.5
    ys, xs = np.mgrid[y0:y1, x0:x1].astype(float)
    acc = np.zeros(ys.shape)
    for oy in off:
        for ox in off:
            dx, dy = xs + ox - cx, ys + oy - cy
            # into the symbol's frame, then out of the perspective
            x, y = ca * dx + sa * dy, -sa * dx + ca * dy
            if tilt_axis == 0:
                Y = y * dist / (dist * ct - y * st)
                X = x * (dist + Y * st) / dist
            else:
                X = x * dist / (dist * ct - x * st)
                Y = y * (dist + X * st) / dist
            u, v = X / module + w / 2, Y / module + h / 2
            inside = (u >= 0) & (u < w) & (v >= 0) & (v < h)
            val = np.ones(u.shape)
            val[inside] = mods[v[inside].astype(int), u[inside].astype(int)]
            acc += val
    acc /= ss * ss
    covered = acc < 1
    region = img[y0:y1, x0:x1]
    region[covered] = (dark + (light - dark) * acc)[covered]
    return img


def scene(width, height, light=LIGHT):
    return np.full((height, width), float(light), np.float32)


def degrade(img, blur=0.0, noise=0.0, uneven=0.0, seed=0):
    """Gaussian blur of `blur` pixels, Gaussian noise of `noise` levels, light
    falling to (1 - uneven) of itself across the image (a diagonal ramp)."""
    if blur:
        img = ndimage.gaussian_filter(img, blur, mode="nearest")
    if uneven:
        h, w = img.shape
        ramp = 1 - uneven * (np.add.outer(np.arange(h) / h, np.arange(w) / w) / 2)
        img = img * ramp
    if noise:
        img = img + np.random.default_rng(seed).normal(0, noise, img.shape)
    return img


def to_u8(img):
    return np.ascontiguousarray(np.clip(np.rint(img), 0, 255).astype(np.uint8))


def code_scene(fmt, module=3.0, angle=0.0, size=None, fill=None, tilt=0.0, tilt_axis=0, blur=0.0, noise=0.0,
               contrast=None, uneven=0.0, inverted=False, text=None, seed=0):
    """One symbol in a scene: `size` (w, h) with the symbol at its middle, or
    (fill) an image the symbol fills to that share of its longer side, or
    (neither) the symbol with its quiet zone. `contrast`: the levels between
    dark and light (around the middle gray)."""
    mods = modules(fmt, text)
    dark, light = DARK, LIGHT
    if contrast:
        dark, light = 128 - contrast / 2, 128 + contrast / 2
    if inverted:
        dark, light = light, dark
    w, h = extent(fmt, module, text)
    if fill:
        sw, sh = mods.shape[1] * module, mods.shape[0] * module
        side = max(sw, sh) / fill
        size = (int(np.ceil(side if sw >= sh else sw + (side - sh))), int(np.ceil(side if sh > sw else sh + (side - sw))))
    if size is None:
        size = (int(np.ceil(w)) + 2, int(np.ceil(h)) + 2)
    img = scene(size[0], size[1], light)
    render(img, mods, module, size[0] / 2, size[1] / 2, angle, tilt, tilt_axis, dark, light)
    return to_u8(degrade(img, blur, noise, uneven, seed))


# ---- damaged symbols and images without codes --------------------------------------

def damaged(fmt, kind, module=3.0, seed=0):
    """A 1-D symbol with 3 to 8 strokes (dark or light, up to a module and a
    half thick) drawn across its bars, 1 to 3 cuts through its bars (light
    or dark, one or two modules wide) or 3 to 8 smudges on it."""
    img = code_scene(fmt, module).astype(float)
    rng = np.random.default_rng(seed)
    h, w = img.shape
    if kind == "strokes":
        for _ in range(int(rng.integers(3, 9))):
            y, slope = rng.uniform(0.1, 0.9) * h, rng.uniform(-0.3, 0.3)
            xs = np.arange(w)
            ys = (y + slope * (xs - w / 2)).astype(int)
            t = int(rng.integers(1, int(module) + 2))
            ink = DARK if rng.integers(2) else LIGHT
            for d in range(-(t // 2), t - t // 2):
                ok = (ys + d >= 0) & (ys + d < h)
                img[ys[ok] + d, xs[ok]] = ink
    elif kind == "cut":
        for _ in range(int(rng.integers(1, 4))):
            x = int(rng.uniform(0.1, 0.9) * w)
            img[:, x:x + int(rng.integers(1, 3) * module)] = LIGHT if rng.integers(2) else DARK
    else:
        yy, xx = np.mgrid[0:h, 0:w]
        for _ in range(int(rng.integers(3, 9))):
            cx, cy = rng.uniform(0.1, 0.9) * w, rng.uniform(0.1, 0.9) * h
            blob = np.exp(-(((xx - cx) / (rng.uniform(2, 8) * module)) ** 2 + ((yy - cy) / (rng.uniform(2, 6) * module)) ** 2))
            img = img * (1 - 0.8 * blob) + (DARK if rng.integers(2) else LIGHT) * 0.8 * blob
    return to_u8(img)


def code_free(k, width=320, height=240):
    """The k-th image without codes: text, textures, noise and gratings in
    turn (a seeded variety of each)."""
    rng = np.random.default_rng(1000 + k)
    kind = k % 4
    if kind == 0:
        img = np.full((height, width), int(rng.integers(150, 250)), np.uint8)
        m = pyzenv.from_numpy(img)   # drawn into through the view
        ink = pyzenv.ZnScalar(float(rng.integers(0, 90)))
        words = ["LOT", "0123", "EXP 2026-04", "Made in", "QTY 12", "zenv", "||| ||", "ABCDEF", "Ref. 778"]
        for row in range(int(rng.integers(3, 9))):
            text = " ".join(rng.choice(words, int(rng.integers(1, 4))))
            y = int(20 + row * height / 9)
            z.draw(m, text, pyzenv.Point2i(int(rng.integers(0, width // 3)), y), ink,
                   float(rng.uniform(0.4, 1.2)), int(rng.integers(0, 8)), int(rng.integers(1, 3)))
        return img
    if kind == 1:
        img = ndimage.gaussian_filter(rng.normal(0, 1, (height, width)), float(rng.uniform(1, 6)))
        img = 128 + 100 * img / (np.abs(img).max() + 1e-9)
        return to_u8(img)
    if kind == 2:
        return to_u8(rng.normal(float(rng.uniform(60, 200)), float(rng.uniform(10, 60)), (height, width)))
    period = float(rng.uniform(3, 30))
    a = np.deg2rad(rng.uniform(0, 180))
    yy, xx = np.mgrid[0:height, 0:width]
    phase = (np.cos(a) * xx + np.sin(a) * yy) / period * 2 * np.pi
    wave = np.sin(phase)
    if rng.integers(2):
        wave = np.sign(wave)
    return to_u8(128 + 100 * wave)


# ---- reading ------------------------------------------------------------------------

def read(img, fmt):
    """The texts ours reads in the image with the symbology's reader."""
    ours = SYMBOLOGIES[fmt][1]
    m = pyzenv.from_numpy(img)
    if isinstance(ours, int):
        rd = pyzenv.BarcodeReader()
        rd.set_barcode_types(pyzenv.ZnBarTypeVec([ours]))
        out = pyzenv.ZnBarcodeResultVec()
        rd.detect_and_decode(m, out, False)
        return [r.code_string for r in out]
    out = pyzenv.ZnCode2DResultVec()
    ours().execute(m, pyzenv.Ring2fVec(), out)
    return [r.code_string for r in out if r.valid]


def peer_read(img, fmt):
    return [b.text for b in zxingcpp.read_barcodes(img, formats=getattr(zxingcpp.BarcodeFormat, fmt),
                                                    text_mode=zxingcpp.TextMode.Plain)]


def expected(fmt, text=None):
    """The text ours reports for the symbol."""
    return text or SYMBOLOGIES[fmt][0]
