"""Print-like photographs for the 2-D code readers: sheets of Data Matrix
symbols in a 2 x 2 layout, Data Matrix symbols of light modules on dark, and
scenes without codes that are hard on a 2-D search (keyboards, book spines,
pages of text, a line of text turned a quarter turn). Each is drawn flat,
then photographed: seen in perspective, blurred, lit unevenly, noisy and
saved as JPEG. Seeded: the k-th image of a kind is always the same."""
import numpy as np
import zxingcpp
from scipy import ndimage

import _pyzenv as z
import pyzenv
from tests.inspection.code_scenes import _field, _jpeg, to_u8

F = zxingcpp.BarcodeFormat


def dm_modules(text):
    """A square Data Matrix symbol of `text` at one pixel per module, 1.0
    light, 0.0 dark, no quiet zone."""
    code = zxingcpp.create_barcode(text, F.DataMatrix)
    return np.array(zxingcpp.write_barcode_to_image(code, scale=1, add_quiet_zones=False, add_hrt=False)) / 255.0


def _homography(src, dst):
    """The 3 x 3 map taking four points src to four points dst."""
    a = []
    for (x, y), (u, v) in zip(src, dst):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y, -u])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y, -v])
    _, _, vt = np.linalg.svd(np.array(a, float))
    return vt[-1].reshape(3, 3) / vt[-1, -1]


def photograph(art, size, rng, turn=0.0, tilt=20.0, fill=(0.7, 0.95), blur=(0.4, 1.2), background=None,
               light=0.35, noise=(1.5, 6.0), quality=(45, 90)):
    """`art` (a flat gray image, float) photographed into an image of `size`
    (w, h): turned by `turn` degrees (plus up to 4 either way), its plane
    tilted up to `tilt` degrees (its corners moved toward or away from the
    camera), filling a random share `fill` of the frame, over `background`
    (an image of `size`, or a mid gray texture); blurred by `blur` pixels,
    lit by a ramp and a shadow of up to `light` of the light, noisy, JPEG."""
    w, h = size
    ah, aw = art.shape
    share = rng.uniform(*fill)
    scale = share * min(w / aw, h / ah)
    cx, cy = w * rng.uniform(0.4, 0.6), h * rng.uniform(0.4, 0.6)
    a = np.deg2rad(turn + rng.uniform(-4, 4))
    c, s = np.cos(a), np.sin(a)
    corners = [(-aw / 2, -ah / 2), (aw / 2, -ah / 2), (aw / 2, ah / 2), (-aw / 2, ah / 2)]
    # Perspective: each corner moved along its diagonal by the tilt's share.
    t = np.sin(np.deg2rad(rng.uniform(-tilt, tilt))), np.sin(np.deg2rad(rng.uniform(-tilt, tilt)))
    dst = []
    for x, y in corners:
        k = 1 + 0.5 * (t[0] * np.sign(x) + t[1] * np.sign(y))
        x, y = x * k * scale, y * k * scale
        dst.append((cx + c * x - s * y, cy + s * x + c * y))
    src = [(-0.5, -0.5), (aw - 0.5, -0.5), (aw - 0.5, ah - 0.5), (-0.5, ah - 0.5)]
    back = _homography(dst, src)
    if background is None:
        background = 120 + 40 * _field(rng, h, w, 2.2)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    img = np.zeros((h, w))
    # Four samples a pixel.
    for oy in (-0.25, 0.25):
        for ox in (-0.25, 0.25):
            x, y = xx + ox, yy + oy
            d = back[2, 0] * x + back[2, 1] * y + back[2, 2]
            u = (back[0, 0] * x + back[0, 1] * y + back[0, 2]) / d
            v = (back[1, 0] * x + back[1, 1] * y + back[1, 2]) / d
            on = (u > -0.5) & (u < aw - 0.5) & (v > -0.5) & (v < ah - 0.5)
            val = ndimage.map_coordinates(art, [v, u], order=1, mode="nearest")
            img += np.where(on, val, background)
    img = ndimage.gaussian_filter(img / 4, rng.uniform(*blur))
    gx, gy = rng.uniform(-light, light, 2)
    sx, sy = rng.uniform(0, w), rng.uniform(0, h)
    shadow = light * rng.random() * np.exp(-(((xx - sx) / (0.3 * w)) ** 2 + ((yy - sy) / (0.3 * h)) ** 2))
    img = img * (1 + gx * (xx / w - 0.5) + gy * (yy / h - 0.5) - shadow)
    img += rng.normal(0, rng.uniform(*noise), img.shape)
    return _jpeg(to_u8(img), rng.uniform(*quality))


def _words(rng, n):
    words = ["LOT", "0123", "EXP", "Made", "QTY", "Ref.", "Nutrition", "Facts", "kcal", "batch", "ABCDEFG",
             "Ingredients:", "sugar", "milk", "WARNING", "www", "net", "the", "of", "and", "chapter", "page",
             "volume", "II", "Press", "Edition", "1987", "Theory", "History", "Systems"]
    return " ".join(rng.choice(words, n))


def _draw_text(a, text, x, y, ink, size, font=None, thick=1, rng=None):
    """Text drawn into the float image `a` (through a uint8 copy)."""
    u8 = to_u8(a)
    m = pyzenv.from_numpy(u8)
    z.draw(m, text, pyzenv.Point2i(int(x), int(y)), pyzenv.ZnScalar(float(ink)), float(size),
           int(font if font is not None else rng.integers(0, 8)), int(thick))
    a[:] = u8


# ---- 2-D codes ------------------------------------------------------------------------

DM_TEXTS = ["A1-0042", "SN 7731-22", "LOT 2026/04", "P/N 55-0193", "zenv DM", "Hello World", "0123456789",
            "QTY 12 EA", "REV C", "ID 9F3A"]


def dm_grid(k):
    """The k-th photograph of a sheet of four Data Matrix symbols in a 2 x 2
    layout (a label of one part's codes: symbols of 12 to 22 modules, two
    to eight modules apart, a caption under each on some sheets), and its
    four texts."""
    rng = np.random.default_rng(5100 + k)
    texts = [str(t) for t in rng.choice(DM_TEXTS, 4, replace=False)]
    syms = [dm_modules(t) for t in texts]
    per = 8  # art pixels per module
    gap = int(rng.integers(2, 9)) * per
    quiet = 3 * per
    sh = max(s.shape[0] for s in syms) * per
    sw = max(s.shape[1] for s in syms) * per
    caption = rng.random() < 0.5
    # A caption two modules under its symbol, as wide as the symbol at most.
    size = min(1.2, sw / (18.0 * max(len(t) for t in texts)))
    cell_h = sh + gap + (int(2 * per + 30 * size) if caption else 0)
    ah, aw = 2 * quiet + 2 * cell_h - gap, 2 * quiet + 2 * sw + gap
    paper, ink = rng.uniform(190, 245), rng.uniform(10, 60)
    art = np.full((ah, aw), paper)
    for i, (t, s) in enumerate(zip(texts, syms)):
        x0, y0 = quiet + (i % 2) * (sw + gap), quiet + (i // 2) * cell_h
        big = np.kron(s, np.ones((per, per)))
        art[y0:y0 + big.shape[0], x0:x0 + big.shape[1]] = ink + (paper - ink) * big
        if caption:
            _draw_text(art, t, x0, y0 + big.shape[0] + 2 * per + 22 * size, ink, size, 0, 2)
    module = rng.uniform(3.0, 6.0)  # pixels a module in the photograph
    fill = module / per * max(aw, ah)
    w, h = [(640, 480), (800, 600), (1024, 768)][k % 3]
    share = min(0.95, fill / min(w, h))
    return photograph(art, (w, h), rng, turn=rng.uniform(-10, 10), tilt=22, fill=(share * 0.95, share),
                      blur=(0.4, 0.15 * module + 0.5)), texts


def inverted_dm(k):
    """The k-th photograph of a Data Matrix symbol of light modules on a
    dark part (marked into metal, printed white on black): 10 to 32 modules
    a side, 3 to 8 pixels a module, with a dark quiet zone of one to six
    modules around it on a lighter or darker surface, or (every fourth)
    filling the frame, cut within a module of its edge; and its text."""
    rng = np.random.default_rng(5300 + k)
    text = DM_TEXTS[k % len(DM_TEXTS)] + ("" if k < len(DM_TEXTS) else " %d" % k)
    s = dm_modules(text)
    per = 8
    filling = k % 4 == 0
    margin = int(per * (rng.uniform(0, 1) if filling else [0, 1, 2, 4, 6][k % 5] + 1))
    dark, light = rng.uniform(15, 70), rng.uniform(150, 235)
    big = np.kron(s, np.ones((per, per)))
    art = np.full((big.shape[0] + 2 * margin, big.shape[1] + 2 * margin), dark)
    art[margin:margin + big.shape[0], margin:margin + big.shape[1]] = light + (dark - light) * big
    if filling:
        # Scaled to the frame (bilinear), blurred, noisy, JPEG.
        f = rng.uniform(3.0, 8.0) / per
        img = ndimage.zoom(art, f, order=1, grid_mode=True, mode="nearest")
        img = ndimage.gaussian_filter(img, rng.uniform(0.3, 0.8)) + rng.normal(0, rng.uniform(1.5, 5), img.shape)
        return _jpeg(to_u8(img), rng.uniform(50, 90)), text
    module = rng.uniform(3.0, 8.0)
    w, h = [(320, 240), (640, 480), (800, 600)][k % 3]
    share = min(0.9, module / per * max(art.shape) / min(w, h))
    background = rng.uniform(60, 200) + 20 * _field(rng, h, w, 2.2)
    return photograph(art, (w, h), rng, turn=rng.uniform(-180, 180) if k % 2 else rng.uniform(-8, 8), tilt=18,
                      fill=(share * 0.9, share), background=background, blur=(0.4, 0.15 * module + 0.4)), text


def light_on_dark(text, side, margin, turn=0.0, tilt=0.0, blur=1.0, seed=0):
    """A photograph `side` pixels square of a Data Matrix symbol of `text`
    in light modules on a dark plate with `margin` modules of plate around
    it, seen from close up (the plate as wide as 85 to 100 % of the frame,
    on a dark surface): turned by `turn` degrees (and up to 4 more), tilted
    up to `tilt` degrees, blurred by `blur` pixels, noisy, JPEG."""
    rng = np.random.default_rng(seed)
    per = 8
    big = np.kron(dm_modules(text), np.ones((per, per)))
    dark, light = rng.uniform(15, 60), rng.uniform(160, 235)
    m = int(margin * per)
    art = np.full((big.shape[0] + 2 * m, big.shape[1] + 2 * m), dark)
    art[m:m + big.shape[0], m:m + big.shape[1]] = light + (dark - light) * big
    surface = np.full((side, side), dark) + 10 * _field(rng, side, side, 2.2)
    return photograph(art, (side, side), rng, turn=turn, tilt=tilt, fill=(0.85, 1.0), background=surface,
                      blur=(blur, blur))


# ---- scenes without codes -------------------------------------------------------------

def keyboard(k):
    """The k-th photograph of a keyboard: rows of light or dark keys with
    dark or light gaps, a letter or two on each, seen at an angle."""
    rng = np.random.default_rng(6100 + k)
    key = int(rng.integers(48, 80))
    gap = int(key * rng.uniform(0.12, 0.3))
    rows, cols = 5 + int(rng.integers(0, 2)), 12 + int(rng.integers(0, 4))
    dark_keys = rng.random() < 0.5
    body, keys, ink = (40, 60, 220) if dark_keys else (90, 215, 30)
    pitch = key + gap
    art = np.full((rows * pitch + gap, cols * pitch + gap), float(body))
    letters = "QWERTYUIOPASDFGHJKLZXCVBNM1234567890"
    for r in range(rows):
        shift = int(r * pitch * rng.uniform(0.2, 0.5)) if r else 0
        c = 0
        x = gap + shift
        while x + key <= art.shape[1] - gap:
            wide = key * (2 if rng.random() < 0.08 else 1) + (gap if rng.random() < 0.08 else 0)
            wide = min(wide, art.shape[1] - gap - x)
            y = gap + r * pitch
            art[y:y + key, x:x + wide] = keys + rng.normal(0, 3)
            # Rounded corners and a shade at the bottom edge.
            art[y + key - max(2, key // 10):y + key, x:x + wide] = keys * 0.8
            ch = letters[int(rng.integers(len(letters)))]
            _draw_text(art, ch, x + key // 5, y + key // 2, ink, key / 60, rng=rng, thick=2)
            if rng.random() < 0.3:
                _draw_text(art, letters[int(rng.integers(len(letters)))], x + key // 5, y + key - key // 6, ink,
                           key / 110, rng=rng)
            x += wide + gap
            c += 1
    art = ndimage.gaussian_filter(art, 1.0)
    w, h = [(640, 480), (1024, 768), (1280, 960)][k % 3]
    return photograph(art, (w, h), rng, turn=rng.uniform(-15, 15), tilt=30, fill=(0.9, 1.3), blur=(0.5, 1.5))


def book_spines(k):
    """The k-th photograph of books on a shelf: spines side by side of many
    widths and colours, their titles along them (turned a quarter turn),
    bands and rules across, the shelf's edge below."""
    rng = np.random.default_rng(6300 + k)
    ah = int(rng.integers(700, 1000))
    parts, total = [], 0
    while total < 1.4 * ah:
        wide = int(rng.integers(30, 110))
        tone = rng.uniform(20, 235)
        spine = np.full((ah, wide), tone) + 6 * rng.normal(size=(1, wide))
        ink = 235 - tone * 0.8 if tone < 128 else tone * 0.2
        # The title along the spine: drawn across a strip, turned onto it.
        strip = np.full((wide, ah), tone)
        _draw_text(strip, _words(rng, int(rng.integers(2, 5))), int(rng.integers(10, ah // 4)),
                   int(wide * rng.uniform(0.55, 0.75)), ink, wide / 90 * rng.uniform(0.6, 1.0), rng=rng,
                   thick=int(rng.integers(1, 3)))
        if rng.random() < 0.5:
            _draw_text(strip, _words(rng, 1), int(ah * 0.8), int(wide * 0.6), ink, wide / 150, rng=rng)
        spine[:] = np.rot90(strip, 1 if rng.random() < 0.7 else -1) + 6 * rng.normal(size=(1, wide))
        for _ in range(int(rng.integers(0, 4))):
            y0 = int(rng.integers(0, ah - 20))
            spine[y0:y0 + int(rng.integers(3, 25))] = rng.uniform(0, 255)
        parts.append(spine)
        parts.append(np.full((ah, int(rng.integers(1, 4))), rng.uniform(0, 40)))
        total += wide
    art = np.hstack(parts)
    art = np.vstack([art, np.full((int(ah * 0.12), art.shape[1]), rng.uniform(60, 200))])
    w, h = [(640, 480), (1024, 768), (1280, 960)][k % 3]
    return photograph(art, (w, h), rng, turn=rng.uniform(-6, 6), tilt=20, fill=(1.0, 1.3), blur=(0.5, 1.3))


def text_page(k):
    """The k-th photograph of a printed page: lines of text in columns,
    headings, a rule or two, paper a little uneven."""
    rng = np.random.default_rng(6500 + k)
    aw, ah = 1400, 1800
    paper = rng.uniform(200, 245)
    page = np.full((ah, aw), int(paper), np.uint8)
    m = pyzenv.from_numpy(page)  # drawn into through the view
    columns = int(rng.integers(1, 3))
    size = rng.uniform(0.5, 0.9)
    ink = rng.uniform(0, 60)
    font = int(rng.integers(0, 8))
    for col in range(columns):
        x0 = 80 + col * (aw - 80) // columns
        y = 100
        while y < ah - 80:
            line, at, scale, thick = _words(rng, 3).upper(), y + 20, size * 1.6, 2
            if rng.random() < 0.08:
                y += int(70 * size) + 20
            elif rng.random() < 0.03:
                page[y:y + 3, x0:x0 + (aw - 160) // columns] = int(ink)
                y += 20
                continue
            else:
                n = int((aw - 160) / columns / (16 * size * 6)) + 1
                line, at, scale, thick = _words(rng, max(2, n)), y + int(22 * size), size, 1 + int(size > 0.75)
                y += int(34 * size) + 4
            z.draw(m, line, pyzenv.Point2i(int(x0), int(at)), pyzenv.ZnScalar(float(ink)), float(scale), font, thick)
    art = page + 4 * _field(rng, ah, aw, 2.5)
    w, h = [(800, 1000), (1024, 1280), (1200, 1600)][k % 3]
    return photograph(art, (w, h), rng, turn=rng.uniform(-5, 5), tilt=15, fill=(0.85, 1.0), blur=(0.4, 1.2),
                      background=60 + 30 * _field(rng, h, w, 2.5))


def turned_text(k):
    """The k-th photograph of a line or two of large print turned a quarter
    turn (a label on its side, a sign): letters as tall as a tenth of the
    frame or more."""
    rng = np.random.default_rng(6700 + k)
    aw, ah = 2000, int(rng.integers(200, 420))
    tone = rng.uniform(180, 245)
    art = tone + 5 * _field(rng, ah, aw, 2.5)
    ink = rng.uniform(0, 70)
    lines = 1 + int(rng.random() < 0.4)
    for i in range(lines):
        _draw_text(art, _words(rng, int(rng.integers(2, 4))).upper(), 40, int(ah * (0.55 + i * 0.4) / lines + 40),
                   ink, ah / lines / 40, rng=rng, thick=int(rng.integers(2, 6)))
    art = np.rot90(art, 1 if k % 2 else -1)
    w, h = [(480, 640), (768, 1024), (1280, 960)][k % 3]
    return photograph(art, (w, h), rng, turn=rng.uniform(-5, 5), tilt=20, fill=(0.85, 1.05), blur=(0.5, 1.5))


CODE_FREE = {"keyboards": keyboard, "book spines": book_spines, "text pages": text_page,
             "turned text lines": turned_text}
