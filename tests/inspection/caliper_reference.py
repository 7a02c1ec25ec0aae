"""A NumPy-only reference of the caliper engine (docs/architecture/calipers.md):
the sample grid of a rotated rectangle, bilinear samples with the image's
edges replicated, the projection, the smoothed derivative, the edges at its
extrema and the single-edge and dual-edge rules with their default scores.
It also makes the test scenes: straight edges, bars and wedges whose pixels
hold their exact coverage. The benchmark of the calipers imports it."""
import math

import numpy as np


# ---- scenes -----------------------------------------------------------------------------------

def coverage(delta, a, b):
    """The part of a unit pixel whose points p satisfy n.(p - c) <= delta,
    c the pixel's centre and n a unit normal with |n.x| = a, |n.y| = b."""
    a, b = max(a, b), min(a, b)
    x = np.asarray(delta, float)
    if b < 1e-12:
        return np.clip(x / a + 0.5, 0.0, 1.0)
    lo, mid = (a + b) / 2, (a - b) / 2
    return np.where(x <= -lo, 0.0, np.where(x <= -mid, (x + lo) ** 2 / (2 * a * b),
                    np.where(x <= mid, 0.5 + x / a, np.where(x < lo, 1 - (lo - x) ** 2 / (2 * a * b), 1.0))))


def light_part(shape, point, angle):
    """Per pixel, the exact part of it on the light side n.(p - point) >= 0
    of the line through `point` with normal n = (cos angle, sin angle)."""
    h, w = shape
    y, x = np.mgrid[0:h, 0:w].astype(float)
    n = (math.cos(angle), math.sin(angle))
    d = (x - point[0]) * n[0] + (y - point[1]) * n[1]
    return coverage(d, abs(n[0]), abs(n[1]))


def to_u8(values, noise=0.0, seed=0):
    """Grey levels with Gaussian noise of the given sigma (seeded), rounded
    into 8 bits."""
    v = np.asarray(values, float)
    if noise:
        v = v + np.random.default_rng(seed).normal(0.0, noise, v.shape)
    return np.clip(np.rint(v), 0, 255).astype(np.uint8)


def step_scene(shape, point, angle, dark=60.0, contrast=100.0):
    """A straight edge: dark below the line, dark + contrast above."""
    return dark + contrast * light_part(shape, point, angle)


def bar_scene(shape, point, angle, width, dark=60.0, contrast=100.0):
    """A light bar of the given width starting at the line through `point`
    (normal angle `angle`), on a dark ground."""
    n = (math.cos(angle), math.sin(angle))
    far = (point[0] + width * n[0], point[1] + width * n[1])
    return dark + contrast * (light_part(shape, point, angle) - light_part(shape, far, angle))


def wedge_scene(shape, center, angle, dark=60.0, contrast=100.0):
    """A half-plane whose edge is the line through `center` in the direction
    `angle`: light on the side the direction turns toward (+x toward +y), so
    an arc about `center` rising in angle crosses it from dark to light at
    `angle`."""
    return dark + contrast * light_part(shape, center, angle + math.pi / 2)


# ---- the engine -----------------------------------------------------------------------------

def frame(rect):
    """(n, m, u, v, s, t) of a rectangle (cx, cy, w, h, angle): samples at
    offsets s along u and t along v about the centre."""
    cx, cy, w, h, theta = rect
    n, m = int(math.floor(w + 0.5)), int(math.floor(h + 0.5))
    u = (math.cos(theta), math.sin(theta))
    v = (-u[1], u[0])
    s = -w / 2 + 0.5 + np.arange(n)
    t = -h / 2 + 0.5 + np.arange(m)
    return n, m, u, v, s, t


def grid(rect):
    """The sample positions (X, Y), m x n, of a rectangle."""
    cx, cy = rect[0], rect[1]
    n, m, u, v, s, t = frame(rect)
    X = cx + s[None, :] * u[0] + t[:, None] * v[0]
    Y = cy + s[None, :] * u[1] + t[:, None] * v[1]
    return X, Y


def bilinear(img, X, Y):
    """Bilinear samples of img at (X, Y), the image's edges replicated."""
    img = np.asarray(img, float)
    h, w = img.shape
    x0, y0 = np.floor(X).astype(int), np.floor(Y).astype(int)
    tx, ty = X - x0, Y - y0

    def at(yy, xx):
        return img[np.clip(yy, 0, h - 1), np.clip(xx, 0, w - 1)]
    return ((1 - ty) * ((1 - tx) * at(y0, x0) + tx * at(y0, x0 + 1)) +
            ty * ((1 - tx) * at(y0 + 1, x0) + tx * at(y0 + 1, x0 + 1)))


def derivative_taps(half):
    """Taps k = -(half + 1) ... half + 1 of the smoothed central difference:
    a Gaussian of sigma half / 2 over 2 half + 1 samples, scaled so that a
    step of height A reads A at its peak."""
    k = np.arange(-half, half + 1)
    g = np.exp(-k * k / (2 * (half / 2.0) ** 2))
    g /= g.sum()
    d = np.zeros(2 * half + 3)
    d[:-2] -= g          # -P_{i+j-1}
    d[2:] += g           # +P_{i+j+1}
    return d / d[half + 2:].sum()


def analyse(samples, half):
    """Projection (column means) and derivative (edges of the projection
    replicated) of an m x n block of samples."""
    proj = np.asarray(samples, float).mean(axis=0)
    n = proj.size
    d = derivative_taps(half)
    r = half + 1
    idx = np.clip(np.arange(n)[:, None] + np.arange(-r, r + 1)[None, :], 0, n - 1)
    return proj, (proj[idx] * d[None, :]).sum(axis=1)


def find_edges(deriv, threshold):
    """(peak, refined position, contrast, polarity +1/-1) of each extremum of
    the derivative at or above the threshold, in order."""
    D = np.asarray(deriv, float)
    out = []
    for i in range(1, D.size - 1):
        b = D[i]
        sign = 1 if (b > 0 and b >= D[i - 1] and b > D[i + 1]) else -1 if (b < 0 and b <= D[i - 1] and b < D[i + 1]) else 0
        if not sign or abs(b) < threshold:
            continue
        l, c, r = sign * D[i - 1], sign * b, sign * D[i + 1]
        den = l - 2 * c + r
        delta = (l - r) / (2 * den) if den < 0 else 0.0
        out.append((i, i + min(0.5, max(-0.5, delta)), c, sign))
    return out


def full_range(dtype):
    """The full range of a depth, 255 grey levels in its values: 255 for 8U
    and 32F (its own values), 65535 for 16U."""
    return 65535.0 if np.dtype(dtype) == np.uint16 else 255.0


def single(samples, rect, half=4, threshold=5.0, polarity=0, max_num=1, full=255.0):
    """The edges the single-edge rule keeps with the default scores (score =
    min(1, contrast / full), full the depth's full range), best first (equal
    scores by contrast, then along the caliper): (offset, contrast, polarity
    0 dark to light / 1 light to dark, score). polarity: 0, 1 or 2 (both)."""
    _, deriv = analyse(samples, half)
    s0 = -rect[2] / 2 + 0.5
    keep = []
    for peak, pos, contrast, sign in find_edges(deriv, threshold):
        pol = 0 if sign > 0 else 1
        if polarity != 2 and pol != polarity:
            continue
        keep.append((s0 + pos, contrast, pol, min(1.0, contrast / full)))
    keep.sort(key=lambda e: (-e[3], -e[1]))   # stable: ties stay in order along the caliper
    return keep[:max_num]


def dual(samples, rect, half=4, threshold=5.0, polarities=(0, 1), max_num=1, full=255.0):
    """The pairs of the dual-edge rule with the default scores (mean contrast
    over the depth's full range), best first (equal scores by the mean
    contrast, then in candidate order): (offset 1, offset 2, width, score)."""
    _, deriv = analyse(samples, half)
    s0 = -rect[2] / 2 + 0.5
    edges = find_edges(deriv, threshold)

    def match(want, sign):
        return want == 2 or want == (0 if sign > 0 else 1)
    first = [e for e in edges if match(polarities[0], e[3])]
    second = [e for e in edges if match(polarities[1], e[3])]
    pairs = [(min(1.0, (a[2] + b[2]) / 2 / full), a, b) for a in first for b in second if b[1] > a[1]]
    pairs.sort(key=lambda p: (-p[0], -(p[1][2] + p[2][2])))
    chosen = []
    for score, a, b in pairs:
        if len(chosen) >= max_num:
            break
        if all(not (a[1] <= kb[1] and ka[1] <= b[1]) for _, ka, kb in chosen):
            chosen.append((score, a, b))
    return [(s0 + a[1], s0 + b[1], b[1] - a[1], score) for score, a, b in chosen]


def point_at(rect, offset):
    """The point of the centre line at an offset."""
    n, m, u, v, s, t = frame(rect)
    return rect[0] + offset * u[0], rect[1] + offset * u[1]


def measure_pairs(samples, rect, half=4, threshold=5.0, polarities=(0, 1)):
    """Consecutive pairs: an edge of the first polarity followed by one of
    the second, the walk going on after each pair. (offset 1, offset 2) per
    pair."""
    _, deriv = analyse(samples, half)
    s0 = -rect[2] / 2 + 0.5
    edges = find_edges(deriv, threshold)

    def match(want, sign):
        return want == 2 or want == (0 if sign > 0 else 1)
    out, i = [], 0
    while i + 1 < len(edges):
        if match(polarities[0], edges[i][3]) and match(polarities[1], edges[i + 1][3]):
            out.append((s0 + edges[i][1], s0 + edges[i + 1][1]))
            i += 2
        else:
            i += 1
    return out


def annular_grid(center, radius, start, end, width):
    """The sample positions (X, Y), rows x cols, of an annular caliper: cols
    = round(radius * sweep) columns at the middles of equal steps of the arc,
    rows = round(width) rows at the middles of equal steps of the width (one
    row: on the arc); with the angle of each column."""
    sweep = (end - start) % (2 * math.pi) or 2 * math.pi
    cols, rows = int(math.floor(radius * sweep + 0.5)), int(math.floor(width + 0.5))
    step = sweep / cols
    angles = start + step / 2 + np.arange(cols) * ((sweep - step) / (cols - 1))
    rstep = width / rows
    radii = radius - width / 2 + rstep / 2 + np.arange(rows) * rstep
    X = center[0] + radii[:, None] * np.cos(angles)[None, :]
    Y = center[1] + radii[:, None] * np.sin(angles)[None, :]
    return X, Y, angles
