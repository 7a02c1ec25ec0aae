"""Rendered scenes of the matchers' tests and benchmarks: a plate shape drawn
at given poses into an 8-bit image, each pixel the mean of a supersampled
grid, with Gaussian noise.

The plate (model frame, origin at its centre, side `size` at scale 1): an
L-shaped outline, a disc beside it and a round hole through it, so that no
rotation maps it onto itself."""
import numpy as np

FG, BG = 200, 50


def _inside(u, v, size):
    """Whether model-frame points (u, v) lie on the plate of side `size`."""
    a, b = u / (0.5 * size), v / (0.5 * size)
    body = ((a >= -0.8) & (a <= 0.8) & (b >= -0.8) & (b <= -0.2)) | ((a >= -0.8) & (a <= 0.2) & (b >= -0.2) & (b <= 0.8))
    hole = (a + 0.35) ** 2 + (b - 0.35) ** 2 <= 0.2 ** 2
    disc = (a - 0.55) ** 2 + (b - 0.45) ** 2 <= 0.22 ** 2
    return (body & ~hole) | disc


def _square(u, v, size):
    return (np.abs(u) <= 0.5 * size) & (np.abs(v) <= 0.5 * size)


def render(width, height, poses, size=64, noise=3.0, seed=0, ss=4, shape=None, fg=FG, bg=BG):
    """The scene of the plate at each pose (x, y, angle in radians, scale): a
    positive angle turns +x toward +y, (x, y) is where the plate's centre
    lands (pixel centres at integers). Returns a uint8 array."""
    inside = shape or _inside
    acc = np.zeros((height, width), np.float64)
    offs = (np.arange(ss) + 0.5) / ss - 0.5
    for (px, py, ang, scale) in poses:
        r = 0.75 * size * scale + 2
        x0, x1 = max(0, int(np.floor(px - r))), min(width, int(np.ceil(px + r)) + 1)
        y0, y1 = max(0, int(np.floor(py - r))), min(height, int(np.ceil(py + r)) + 1)
        if x0 >= x1 or y0 >= y1:
            continue
        ys, xs = np.mgrid[y0:y1, x0:x1].astype(np.float64)
        cover = np.zeros(xs.shape)
        c, s = np.cos(ang), np.sin(ang)
        for oy in offs:
            for ox in offs:
                dx, dy = xs + ox - px, ys + oy - py
                u, v = (c * dx + s * dy) / scale, (-s * dx + c * dy) / scale
                cover += inside(u, v, size)
        acc[y0:y1, x0:x1] = np.maximum(acc[y0:y1, x0:x1], cover / (ss * ss))
    img = bg + (fg - bg) * acc
    if noise:
        img = img + np.random.default_rng(seed).normal(0.0, noise, img.shape)
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def render_square(width, height, x, y, side, **kw):
    """An axis-aligned square of the given side centred on (x, y)."""
    return render(width, height, [(x, y, 0.0, 1.0)], size=side, shape=_square, **kw)


def occlude(img, x0, y0, x1, y1, value=BG):
    """Paints the rectangle [x0, x1) x [y0, y1) over the scene."""
    out = img.copy()
    out[y0:y1, x0:x1] = value
    return out
