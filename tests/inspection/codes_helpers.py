"""Code images for the code-reading tests (and the benchmark scenes):
symbols rendered by zxing-cpp's writer, scaled to a module width, placed into
gray scenes at any angle with NumPy."""
import sys

import numpy as np
import zxingcpp

import pyzenv
from tests.helpers import TEST_EXT

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
try:
    import _zntest  # noqa: E402
except ImportError:     # the benchmarks do without the test-only extension
    _zntest = None

# One text per symbology, and the writer's format names.
LINEAR = {
    pyzenv.kBarTypeCode128: ("Code128", "ZN-128 test"),
    pyzenv.kBarTypeCode39: ("Code39", "ZENV39"),
    pyzenv.kBarTypeCode93: ("Code93", "ZENV93"),
    pyzenv.kBarTypeEAN13: ("EAN-13", "5901234123457"),
    pyzenv.kBarTypeEAN8: ("EAN-8", "96385074"),
    pyzenv.kBarTypeUPCA: ("UPC-A", "036000291452"),
    pyzenv.kBarTypeUPCE: ("UPC-E", "01234565"),
}


def modules(fmt, text, margin=0):
    """The symbol of the writer's format name ("Code128", "EAN-13", "QRCode",
    ...) at one pixel per module (a 1-D symbol one row high), 1.0 light,
    0.0 dark, with `margin` light modules around (a 1-D symbol: before and
    after)."""
    code = zxingcpp.create_barcode(text, getattr(zxingcpp.BarcodeFormat, fmt.replace("-", "")))
    m = np.array(zxingcpp.write_barcode_to_image(code, scale=1, add_quiet_zones=False, add_hrt=False)) / 255.0
    if code.format in (zxingcpp.BarcodeFormat.QRCode, zxingcpp.BarcodeFormat.MicroQRCode,
                       zxingcpp.BarcodeFormat.DataMatrix):
        return np.pad(m, margin, constant_values=1.0)
    return np.pad(m[:1], ((0, 0), (margin, margin)), constant_values=1.0)


def symbol(fmt, text, module=3, height=60, margin=0):
    """The symbol with modules `module` pixels wide; a 1-D symbol `height`
    pixels high."""
    m = modules(fmt, text, margin)
    if m.shape[0] == 1:
        m = np.repeat(m, max(1, int(round(height / module))), axis=0)
    return np.kron(m, np.ones((module, module)))


def scene(width=640, height=480, light=225, noise=0.0, seed=1):
    img = np.full((height, width), float(light))
    if noise:
        img += np.random.default_rng(seed).normal(0, noise, img.shape)
    return img


def place(img, sym, cx, cy, angle=0.0, dark=25.0, light=225.0, mirror=False):
    """Draws the symbol (values 0 dark ... 1 light) into img centred on
    (cx, cy), turned by `angle` degrees (+x toward +y), bilinear."""
    h, w = sym.shape
    a = np.deg2rad(angle)
    c, s = np.cos(a), np.sin(a)
    r = np.hypot(w, h) / 2 + 2
    x0, x1 = max(0, int(cx - r)), min(img.shape[1], int(cx + r) + 2)
    y0, y1 = max(0, int(cy - r)), min(img.shape[0], int(cy + r) + 2)
    if x0 >= x1 or y0 >= y1:
        return img
    ys, xs = np.mgrid[y0:y1, x0:x1].astype(float)
    dx, dy = xs - cx, ys - cy
    u = c * dx + s * dy + w / 2 - 0.5
    v = -s * dx + c * dy + h / 2 - 0.5
    if mirror:
        u = (w - 1) - u
    inside = (u >= -0.5) & (u <= w - 0.5) & (v >= -0.5) & (v <= h - 0.5)
    uc, vc = np.clip(u, 0, w - 1), np.clip(v, 0, h - 1)
    u0, v0 = np.minimum(np.floor(uc).astype(int), w - 2 if w > 1 else 0), np.minimum(np.floor(vc).astype(int), h - 2 if h > 1 else 0)
    fu, fv = uc - u0, vc - v0
    u1, v1 = np.minimum(u0 + 1, w - 1), np.minimum(v0 + 1, h - 1)
    val = (sym[v0, u0] * (1 - fu) * (1 - fv) + sym[v0, u1] * fu * (1 - fv) + sym[v1, u0] * (1 - fu) * fv
           + sym[v1, u1] * fu * fv)
    region = img[y0:y1, x0:x1]
    region[inside] = (dark + (light - dark) * val)[inside]
    return img


def blur(img, k=3):
    """A k x k box blur (edges replicated)."""
    p = k // 2
    padded = np.pad(img, p, mode="edge")
    out = np.zeros_like(img)
    for dy in range(k):
        for dx in range(k):
            out += padded[dy:dy + img.shape[0], dx:dx + img.shape[1]]
    return out / (k * k)


def to_mat(img, keep):
    """An 8UC1 Mat over a uint8 copy of img; the array is appended to keep."""
    a = np.ascontiguousarray(np.clip(np.rint(img), 0, 255).astype(np.uint8))
    keep.append(a)
    return pyzenv.from_numpy(a)


def upc_a(text):
    """A UPC-A or UPC-E text in the form zxing-cpp and ours agree on: zxing-cpp
    names the symbols by their 13-digit GTIN, ours by their 12 or 8 printed
    digits; all become the 12 digits of UPC-A."""
    if len(text) == 13 and text.isdigit() and text[0] == "0":
        return text[1:]
    if len(text) == 8 and text.isdigit() and text[0] in "01":
        ns, d, check = text[0], text[1:7], text[7]
        if d[5] in "012":
            return ns + d[0:2] + d[5] + "0000" + d[2:5] + check
        if d[5] == "3":
            return ns + d[0:3] + "00000" + d[3:5] + check
        if d[5] == "4":
            return ns + d[0:4] + "00000" + d[4] + check
        return ns + d[0:5] + "0000" + d[5] + check
    return text
