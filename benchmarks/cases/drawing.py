"""Drawing into a copy of a 4096 x 4096 8-bit image against scikit-image's
draw module, which gives pixel lists that the peer then writes: a filled
simple 1,000-vertex polygon with every vertex off the pixel lattice
(draw.polygon), discs of radius 1000.5 (draw.disk: no pixel centre lies on
the circle, so its strict rule and our closed one agree), thickness-9 lines
(draw.polygon of each line's rectangle and two draw.disk caps: the pixels
within 4.5 of the segment, our rule) and 1-px anti-aliased lines
(draw.line_aa: another coverage model, so only reported). Masks are
compared first, ours on one thread against ours on all threads too."""
import math

import numpy as np

import _pyzenv
import pyzenv

from case import Case

SIDE = 4096


def _over(a):
    holder = pyzenv.from_numpy(a)
    return pyzenv.Mat(a.shape[0], a.shape[1], 0, holder.data), holder


def _ours(draw_calls):
    base = np.zeros((SIDE, SIDE), np.uint8)

    def run():
        img = base.copy()
        m, _ = _over(img)
        for call in draw_calls:
            assert call(m)
        return img
    return run


def _peer(pixel_lists):
    base = np.zeros((SIDE, SIDE), np.uint8)

    def run():
        img = base.copy()
        for rr, cc in pixel_lists():
            img[rr, cc] = 255
        return img
    return run


def _mask_compare(cause):
    def compare(ours, ref):
        diff = np.argwhere(ours != ref)
        if len(diff) == 0:
            return None
        lines = ["%d pixels differ" % len(diff)]
        for y, x in diff[:8]:
            lines.append("(%d, %d) ours %d peer %d: %s" % (x, y, ours[y, x], ref[y, x], cause(x, y)))
        print("      " + "\n      ".join(lines))
        return lines[0]
    return compare


def _edge_distance(xs, ys):
    ax, ay = xs, ys
    bx, by = np.roll(xs, -1), np.roll(ys, -1)

    def cause(x, y):
        dx, dy = bx - ax, by - ay
        t = np.clip(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0, 1)
        d = np.hypot(x - (ax + t * dx), y - (ay + t * dy)).min()
        return "centre %.3g px from an edge (%s)" % (d, "a tie of the two rules" if d < 1e-9 else "the rule")
    return cause


def _polygon_row():
    from skimage import draw

    rng = np.random.default_rng(7)
    n = 1000
    ang = np.sort(rng.uniform(0, 2 * math.pi, n))
    rad = rng.uniform(150, 350, n)
    xs = 2048.37 + rad * np.cos(ang)
    ys = 2047.61 + rad * np.sin(ang)
    # float32 vertices: the same values on both sides.
    xs, ys = xs.astype(np.float32).astype(np.float64), ys.astype(np.float32).astype(np.float64)
    ring = pyzenv.Ring2f([pyzenv.Point2f(float(x), float(y)) for x, y in zip(xs, ys)])
    colour = pyzenv.ZnScalar(255)
    return Case("drawing", "filled polygon, 1000 vertices off the lattice",
                _ours([lambda m: _pyzenv.draw(m, ring, colour, _pyzenv.kFilled)]),
                _peer(lambda: [draw.polygon(ys, xs, (SIDE, SIDE))]), "skimage.draw.polygon",
                size="4096x4096 8UC1", compare=_mask_compare(_edge_distance(xs, ys)), goal=0.2, threads=True)


def _disc_row():
    from skimage import draw

    centres = [(1100, 1200), (2900, 2950), (2048, 1000)]
    circles = [pyzenv.Circle2i(pyzenv.Point2i(x, y), 1000.5) for x, y in centres]
    colour = pyzenv.ZnScalar(255)

    def cause(x, y):
        return "distance from the nearest centre %.6f" % min(math.hypot(x - cx, y - cy) for cx, cy in centres)
    return Case("drawing", "filled discs, radius 1000.5 (3)",
                _ours([lambda m, c=c: _pyzenv.draw(m, c, colour, _pyzenv.kFilled) for c in circles]),
                _peer(lambda: [draw.disk((cy, cx), 1000.5, shape=(SIDE, SIDE)) for cx, cy in centres]),
                "skimage.draw.disk", size="4096x4096 8UC1", compare=_mask_compare(cause), goal=0.2, threads=True)


def _lines(seed, count):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        a = rng.uniform(100, SIDE - 100, 2)
        ang = rng.uniform(0, 2 * math.pi)
        length = rng.uniform(600, 1400)
        b = a + length * np.array([math.cos(ang), math.sin(ang)])
        a, b = a.astype(np.float32).astype(np.float64), np.clip(b, 0, SIDE - 1).astype(np.float32).astype(np.float64)
        out.append((a, b))
    return out


def _thick_row():
    from skimage import draw

    lines = _lines(3, 16)
    half = 4.5
    segs = [pyzenv.Segment2f(pyzenv.Point2f(*a), pyzenv.Point2f(*b)) for a, b in lines]
    colour = pyzenv.ZnScalar(255)

    def pixels():
        out = []
        for a, b in lines:
            d = b - a
            n = np.array([-d[1], d[0]]) / np.hypot(*d) * half
            corners = np.array([a + n, b + n, b - n, a - n])
            out.append(draw.polygon(corners[:, 1], corners[:, 0], (SIDE, SIDE)))
            out.append(draw.disk((a[1], a[0]), half, shape=(SIDE, SIDE)))
            out.append(draw.disk((b[1], b[0]), half, shape=(SIDE, SIDE)))
        return out

    def cause(x, y):
        d = min(float(np.hypot(*(np.array([x, y]) - (a + np.clip(np.dot([x, y] - a, b - a) / np.dot(b - a, b - a), 0, 1)
                                                          * (b - a))))) for a, b in lines)
        return "distance %.6f from the nearest segment (pen half-width 4.5)" % d
    return Case("drawing", "thickness-9 lines (16, 600-1400 px)",
                _ours([lambda m, s=s: _pyzenv.draw(m, s, colour, 9) for s in segs]), _peer(pixels),
                "skimage polygon + 2 disks", size="4096x4096 8UC1", compare=_mask_compare(cause), goal=0.2,
                threads=True)


def _aa_row():
    from skimage import draw

    lines = [(np.round(a), np.round(b)) for a, b in _lines(5, 64)]  # line_aa takes integer ends
    segs = [pyzenv.Segment2i(pyzenv.Point2i(int(a[0]), int(a[1])), pyzenv.Point2i(int(b[0]), int(b[1])))
            for a, b in lines]
    colour = pyzenv.ZnScalar(255)
    ours = _ours([lambda m, s=s: _pyzenv.draw(m, s, colour, 1, _pyzenv.kLineAA) for s in segs])

    def peer():
        img = np.zeros((SIDE, SIDE), np.uint8)
        for a, b in lines:
            rr, cc, val = draw.line_aa(int(a[1]), int(a[0]), int(b[1]), int(b[0]))
            ok = (rr >= 0) & (rr < SIDE) & (cc >= 0) & (cc < SIDE)
            rr, cc, val = rr[ok], cc[ok], val[ok]
            img[rr, cc] = np.maximum(img[rr, cc], np.round(val * 255).astype(np.uint8))
        return img

    note = ""
    try:
        o, p = ours(), peer()
        both = (o > 0) & (p > 0)
        note = ("touched pixels: ours %d, skimage %d, both %d; coverage sums ours %.0f, skimage %.0f (length %.0f); "
                "mean |difference| on common pixels %.3f (the models differ: ours 1 - distance to the pen)"
                % ((o > 0).sum(), (p > 0).sum(), both.sum(), o.sum() / 255, p.sum() / 255,
                   sum(float(np.hypot(*(b - a))) for a, b in lines),
                   np.abs(o[both].astype(float) - p[both]).mean() / 255))
    except ImportError:
        raise
    return Case("drawing", "1-px anti-aliased lines (64)", ours, peer, "skimage.draw.line_aa", size="4096x4096 8UC1",
                tol=None, threads=True, note=note)


LINE = "The quick brown fox jumps over the lazy dog; 0123456789 +-*/=<>!?"[:64]


def _text_row(name, draw_call, band):
    """Text drawn into a 4096 x 4096 image, reported without a peer; the
    band of rows it may touch is cleared first and returned."""
    img = np.zeros((SIDE, SIDE), np.uint8)
    m, _holder = _over(img)
    y0, y1 = band

    def run():
        img[y0:y1] = 0
        assert draw_call(m)
        return img[y0:y1].copy()
    run.keep = (m, _holder)
    return Case("drawing", name, run, size="64 glyphs, 4096x4096 8UC1", tol=None, threads=True,
                note="glyphs per second = 64 / time per call")


def _text_rows():
    colour = pyzenv.ZnScalar(255)
    at = pyzenv.Point2i(40, 2100)
    rows = []
    for scale in (1.0, 4.0):
        for thickness in (1, 3):
            for lt, lt_name in ((_pyzenv.kLine8, "kLine8"), (_pyzenv.kLineAA, "kLineAA")):
                rows.append(_text_row(
                    "stroke text, scale %g, thickness %d, %s" % (scale, thickness, lt_name),
                    lambda m, s=scale, t=thickness, l=lt: _pyzenv.draw(m, LINE, at, colour, s, _pyzenv.kFontHersheySimplex,
                                                                       t, l),
                    (1900, 2200)))
    for height in (16, 48):
        rows.append(_text_row("UTF-8 text, %d px" % height,
                              lambda m, h=height: _pyzenv.draw_utf8(m, LINE, at, colour, h), (1900, 2200)))
    return rows


def cases():
    return [_polygon_row(), _disc_row(), _thick_row(), _aa_row()] + _text_rows()
