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


def paint(img, cx, cy, diag, shade, angle=0.0, tilt=0.0, tilt_axis=0, dark=DARK, light=LIGHT, ss=3):
    """Paints a flat symbol into `img` centred on (cx, cy): `shade(X, Y)`
    gives its light (0.0 dark to 1.0 light, 1.0 off the symbol) at points
    of its plane (pixels from its centre, arrays); the plane turned by
    `angle` degrees (+x toward +y), tilted by `tilt` degrees about its x
    axis (tilt_axis 0) or y axis (1) and seen in perspective from twice the
    symbol's diagonal `diag`; each pixel the mean of ss x ss samples."""
    a, t = np.deg2rad(angle), np.deg2rad(tilt)
    ca, sa, ct, st = np.cos(a), np.sin(a), np.cos(t), np.sin(t)
    dist = 2.0 * diag
    r = diag / 2 * (1 + abs(st)) + 4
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
            acc += shade(X, Y)
    acc /= ss * ss
    covered = acc < 1
    region = img[y0:y1, x0:x1]
    region[covered] = (dark + (light - dark) * acc)[covered]
    return img


def render(img, mods, module, cx, cy, angle=0.0, tilt=0.0, tilt_axis=0, dark=DARK, light=LIGHT, ss=3):
    """Draws the module image `mods` into `img` centred on (cx, cy): modules
    `module` pixels wide, turned, tilted and seen as `paint` says."""
    h, w = mods.shape

    def shade(X, Y):
        u, v = X / module + w / 2, Y / module + h / 2
        inside = (u >= 0) & (u < w) & (v >= 0) & (v < h)
        val = np.ones(u.shape)
        val[inside] = mods[v[inside].astype(int), u[inside].astype(int)]
        return val
    return paint(img, cx, cy, np.hypot(w, h) * module, shade, angle, tilt, tilt_axis, dark, light, ss)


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


# ---- print-like photographs of EAN and UPC symbols, scenes without codes -------------

PRINTED = ("EAN13", "UPCA", "UPCE")


def _jpeg(img, quality):
    import io
    from PIL import Image
    buf = io.BytesIO()
    Image.fromarray(img).save(buf, "JPEG", quality=int(quality))
    buf.seek(0)
    with Image.open(buf) as im:
        return np.ascontiguousarray(np.asarray(im.convert("L")))


def _field(rng, h, w, beta):
    """Noise with a 1 / f^beta power spectrum (clouds, stone, paper), unit
    standard deviation."""
    f = np.fft.fftfreq(h)[:, None] ** 2 + np.fft.fftfreq(w)[None, :] ** 2
    f[0, 0] = 1
    spectrum = (rng.normal(size=(h, w)) + 1j * rng.normal(size=(h, w))) / f ** (beta / 2)
    spectrum[0, 0] = 0
    a = np.real(np.fft.ifft2(spectrum))
    return (a - a.mean()) / (a.std() + 1e-9)


def _projected(back):
    """The point map (x, y) -> (u, v) of the 3 x 3 homography `back`."""
    def to(x, y):
        d = back[2, 0] * x + back[2, 1] * y + back[2, 2]
        return (back[0, 0] * x + back[0, 1] * y + back[0, 2]) / d, (back[1, 0] * x + back[1, 1] * y + back[1, 2]) / d
    return to


def _labelled(package, art, per, margin, to_art, paper, ink):
    """`package` with the writer's art (0 to 255, `per` pixels a module) on
    it as a printed label, ink on paper, `margin` modules of paper round
    it: image points to art pixels by `to_art(x, y)`; each pixel the mean
    of 2 x 2 samples."""
    h, w = package.shape
    ah, aw = art.shape
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    img = np.zeros((h, w))
    for oy in (-0.25, 0.25):
        for ox in (-0.25, 0.25):
            u, v = to_art(xx + ox, yy + oy)
            label = (u > -margin * per) & (u < aw + margin * per) & (v > -margin * per) & (v < ah + margin * per)
            val = ndimage.map_coordinates(art, [v, u], order=1, mode="constant", cval=255.0)
            img += np.where(label, ink + (paper - ink) * val / 255.0, package)
    return img / 4


def printed(fmt, k):
    """The k-th print-like photograph of an EAN-13, UPC-A or UPC-E symbol:
    (image, text). A symbol of random digits as printed (the writer's
    digits under its bars, its quiet zones) on paper, 1.2 to 3 pixels per
    module, turned a few degrees (a fifth of them a quarter turn more),
    tilted in perspective, on a package's print; blurred by about half a
    module, lit unevenly (a ramp and a shadow), noisy, saved as JPEG of
    quality 45 to 85."""
    rng = np.random.default_rng(9000 + 97 * PRINTED.index(fmt) + k)
    digits = {"EAN13": 12, "UPCA": 11, "UPCE": 7}[fmt]
    while True:
        body = "".join(str(d) for d in rng.integers(0, 10, digits))
        if fmt == "UPCE":
            body = "0" + body[1:]
        try:
            code = zxingcpp.create_barcode(body, getattr(zxingcpp.BarcodeFormat, fmt))
            break
        except ValueError:  # digits UPC-E cannot hold
            pass
    per = 4  # the art's pixels per module
    art = np.array(zxingcpp.write_barcode_to_image(code, scale=per, add_quiet_zones=True, add_hrt=True)).astype(float)
    ah, aw = art.shape
    module = rng.uniform(1.2, 3.0)
    wide = aw / per * module / rng.uniform(0.35, 0.8)
    w, h = int(wide), int(wide * rng.uniform(0.6, 1.3))
    f = module / per
    turn = np.deg2rad(rng.uniform(-8, 8)) + (np.pi / 2 if rng.random() < 0.2 else 0)
    tx, ty = np.sin(np.deg2rad(rng.uniform(-30, 30))), np.sin(np.deg2rad(rng.uniform(-15, 15)))
    cx, cy = w * rng.uniform(0.35, 0.65), h * rng.uniform(0.35, 0.65)
    # Art pixel to image pixel: scaled about its centre, in perspective, turned.
    scale = np.array([[f, 0, -f * aw / 2], [0, f, -f * ah / 2], [0, 0, 1.0]])
    persp = np.array([[1, 0, 0], [0, 1, 0], [tx / (3 * w), ty / (3 * h), 1]])
    turned = np.array([[np.cos(turn), -np.sin(turn), cx], [np.sin(turn), np.cos(turn), cy], [0, 0, 1]])
    back = np.linalg.inv(turned @ persp @ scale)
    package = 120 + 70 * ndimage.gaussian_filter(_field(rng, h, w, 2.5), 2)
    paper, ink = rng.uniform(200, 245), rng.uniform(10, 60)
    img = _labelled(package, art, per, 6, _projected(back), paper, ink)
    img = ndimage.gaussian_filter(img, module * rng.uniform(0.3, 0.55))
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    gx, gy = rng.uniform(-0.35, 0.35, 2)
    sx, sy = rng.uniform(0, w), rng.uniform(0, h)
    shadow = 0.25 * rng.random() * np.exp(-(((xx - sx) / (0.3 * w)) ** 2 + ((yy - sy) / (0.3 * h)) ** 2))
    img = img * (1 + gx * (xx / w - 0.5) + gy * (yy / h - 0.5) - shadow)
    img += rng.normal(0, rng.uniform(1.5, 5), img.shape)
    return _jpeg(to_u8(img), rng.uniform(45, 85)), code.text


def photographed(k):
    """The k-th stand-in of a phone photograph of a product's UPC-A label:
    (image, text). A 640 x 480 frame (800 x 600 for a third of them) of a
    package's print (blocks of ink, lines of text of many sizes, a logo,
    rules) with the label on it: the symbol of random digits as printed
    (the writer's digits under its bars, its quiet zones, on white paper),
    a third to two thirds of the frame wide (1.2 to 3 pixels per module),
    turned, tilted in perspective, bent round a can for a third of them;
    out of focus by a third to half a module, light falling across the
    frame with a highlight, noise, saved as JPEG of quality 50 to 85."""
    rng = np.random.default_rng(9500 + k)
    body = "".join(str(d) for d in rng.integers(0, 10, 11))
    code = zxingcpp.create_barcode(body, zxingcpp.BarcodeFormat.UPCA)
    per = 4  # the art's pixels per module
    art = np.array(zxingcpp.write_barcode_to_image(code, scale=per, add_quiet_zones=True, add_hrt=True)).astype(float)
    ah, aw = art.shape
    w, h = (800, 600) if k % 3 == 2 else (640, 480)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    # The package's print.
    package = np.full((h, w), rng.uniform(120, 230))
    for _ in range(int(rng.integers(3, 9))):
        x0, y0 = rng.uniform(-0.2, 1) * w, rng.uniform(-0.2, 1) * h
        inside = (xx >= x0) & (xx < x0 + rng.uniform(0.1, 0.6) * w) & (yy >= y0) & (yy < y0 + rng.uniform(0.05, 0.4) * h)
        package[inside] = rng.uniform(20, 240)
    cx, cy, r = rng.uniform(0.1, 0.9) * w, rng.uniform(0.1, 0.9) * h, rng.uniform(0.05, 0.15) * w
    package[np.hypot(xx - cx, yy - cy) < r] = rng.uniform(0, 255)
    for _ in range(int(rng.integers(1, 5))):
        y0 = int(rng.integers(0, h - 4))
        package[y0:y0 + int(rng.integers(1, 4)), :] = rng.uniform(0, 80)
    ink = np.ascontiguousarray(np.clip(package, 0, 255).astype(np.uint8))
    m = pyzenv.from_numpy(ink)   # drawn into through the view
    words = ["NET WT 12 OZ", "Nutrition Facts", "Ingredients:", "sugar, milk", "KEEP REFRIGERATED", "Best before",
             "www.example.com", "100% NATURAL", "Serving size 1 cup", "Calories 120", "Made in USA", "LOT 4471"]
    for _ in range(int(rng.integers(4, 14))):
        z.draw(m, str(rng.choice(words)), pyzenv.Point2i(int(rng.integers(0, w - 60)), int(rng.integers(12, h))),
               pyzenv.ZnScalar(float(rng.choice([rng.uniform(0, 60), rng.uniform(200, 255)]))),
               float(rng.uniform(0.4, 1.6)), int(rng.integers(0, 8)), int(rng.integers(1, 3)))
    package = ink.astype(float)
    # The label: art pixel to image pixel, scaled about its centre, bent,
    # in perspective, turned.
    module = rng.uniform(1.2, 3.0)
    f = module / per
    turn = np.deg2rad(rng.uniform(-12, 12)) + (np.pi / 2 if rng.random() < 0.15 else 0)
    tx, ty = np.sin(np.deg2rad(rng.uniform(-30, 30))), np.sin(np.deg2rad(rng.uniform(-20, 20)))
    lx, ly = w * rng.uniform(0.3, 0.7), h * rng.uniform(0.3, 0.7)
    persp = np.array([[1, 0, 0], [0, 1, 0], [tx / (3 * w), ty / (3 * h), 1]])
    turned = np.array([[np.cos(turn), -np.sin(turn), lx], [np.sin(turn), np.cos(turn), ly], [0, 0, 1]])
    back = np.linalg.inv(turned @ persp)
    # A can's radius in image pixels (none: flat).
    radius = rng.uniform(0.6, 1.2) * aw * f if k % 3 == 1 else 0
    paper, dark = rng.uniform(200, 245), rng.uniform(10, 60)
    flat = _projected(back)

    def to_art(x, y):
        px, py = flat(x, y)
        if radius:
            px = np.where(np.abs(px) < radius, radius * np.arcsin(np.clip(px / radius, -1, 1)), 1e9)
        return px / f + aw / 2, py / f + ah / 2
    img = _labelled(package, art, per, 3, to_art, paper, dark)
    img = ndimage.gaussian_filter(img, module * rng.uniform(0.3, 0.5))
    gx, gy = rng.uniform(-0.3, 0.3, 2)
    hx, hy = rng.uniform(0, w), rng.uniform(0, h)
    light = 1 + gx * (xx / w - 0.5) + gy * (yy / h - 0.5)
    light += 0.25 * rng.random() * np.exp(-(((xx - hx) / (0.15 * w)) ** 2 + ((yy - hy) / (0.15 * h)) ** 2))
    img = img * light + rng.normal(0, rng.uniform(1.5, 5), img.shape)
    return _jpeg(to_u8(img), rng.uniform(50, 85)), code.text


SCENERY = ("textures", "text", "photos")


def scenery(kind, k, width=640, height=480):
    """The k-th image without codes of a kind: "textures" (clouds and stone,
    wood grain, woven cloth, gravel), "text" (lines of print of many sizes,
    rules) or "photos" (lit shapes over a smooth scene, blurred, noisy,
    saved as JPEG)."""
    rng = np.random.default_rng(7000 + 100 * SCENERY.index(kind) + k)
    h, w = height, width
    yy, xx = np.mgrid[0:h, 0:w]
    if kind == "textures":
        sort = k % 4
        if sort == 0:
            return to_u8(128 + rng.uniform(25, 60) * _field(rng, h, w, rng.uniform(1.6, 3.0)))
        if sort == 1:
            a = np.deg2rad(rng.uniform(0, 180))
            grain = np.sin((np.cos(a) * xx + np.sin(a) * yy) / rng.uniform(4, 15) + 6 * _field(rng, h, w, 2.5))
            return to_u8(128 + 50 * grain + 15 * _field(rng, h, w, 1.5))
        if sort == 2:
            p = rng.uniform(3, 9)
            cloth = np.sin(2 * np.pi * xx / p) * np.sin(2 * np.pi * yy / (p * rng.uniform(0.8, 1.25)))
            return to_u8(128 + 60 * cloth + 20 * _field(rng, h, w, 1.0) + 10 * rng.normal(size=(h, w)))
        a = ndimage.gaussian_filter(rng.normal(size=(h, w)), rng.uniform(1.0, 3.0))
        a = (a > np.median(a)).astype(float)
        return to_u8(ndimage.gaussian_filter(60 + 140 * a, 0.8) + 8 * rng.normal(size=(h, w)))
    if kind == "text":
        img = np.full((h, w), int(rng.integers(170, 245)), np.uint8)
        m = pyzenv.from_numpy(img)   # drawn into through the view
        words = ["LOT", "0123", "EXP", "Made", "QTY", "Ref.", "Nutrition", "Facts", "%", "kcal", "batch",
                 "ABCDEFG", "Ingredients:", "sugar", "milk", "WARNING", "||| | ||", "#", "[]", "www", "net"]
        y = 10
        while y < h - 5:
            size = float(rng.uniform(0.35, 1.4))
            line = " ".join(rng.choice(words, int(rng.integers(2, 9))))
            z.draw(m, line, pyzenv.Point2i(int(rng.integers(0, w // 4)), y), pyzenv.ZnScalar(float(rng.integers(0, 90))),
                   size, int(rng.integers(0, 8)), int(rng.integers(1, 3)))
            y += int(22 * size + rng.integers(4, 20))
        a = img.astype(float)
        for _ in range(int(rng.integers(2, 10))):
            x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
            a[y0:y0 + int(rng.integers(1, 4)), x0:x0 + int(rng.integers(20, w))] = rng.integers(0, 80)
        a = ndimage.gaussian_filter(a, rng.uniform(0.3, 1.0))
        return to_u8(a + rng.normal(0, rng.uniform(1, 6), a.shape))
    a = 60 + 120 * (xx / w * rng.uniform(-1, 1) + yy / h * rng.uniform(-1, 1)) ** 2 + 30 * _field(rng, h, w, 3.0)
    for _ in range(int(rng.integers(4, 14))):
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        rx, ry = rng.uniform(10, w / 3), rng.uniform(10, h / 3)
        if rng.integers(2):
            inside = (np.abs(xx - cx) < rx) & (np.abs(yy - cy) < ry)
        else:
            inside = ((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2 < 1
        a[inside] = a[inside] * 0.3 + rng.uniform(20, 235) * 0.7 + 10 * _field(rng, h, w, 2.0)[inside]
    a = ndimage.gaussian_filter(a, rng.uniform(0.6, 2.0)) + rng.normal(0, rng.uniform(2, 12), (h, w))
    return _jpeg(to_u8(a), rng.uniform(40, 90))
