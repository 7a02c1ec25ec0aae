"""A NumPy reading of the sampling rules of the geometric transforms: inverse
positions, taps per method, borders per tap."""
import numpy as np

NEAREST, LINEAR, CUBIC, AREA = 0, 1, 2, 3
CONSTANT, REPLICATE, REFLECT, WRAP, REFLECT101, TRANSPARENT = 0, 1, 2, 3, 4, 5


def border_index(p, n, mode):
    """Source index of positions p on an axis of n pixels; -1 where the border
    value stands in."""
    p = np.asarray(p, np.int64)
    inside = (p >= 0) & (p < n)
    if mode in (CONSTANT, TRANSPARENT):
        out = np.where(inside, p, -1)
    elif mode == REPLICATE:
        out = np.clip(p, 0, n - 1)
    elif mode == WRAP:
        out = np.mod(p, n)
    elif mode == REFLECT:
        r = np.mod(p, 2 * n)
        out = np.where(r < n, r, 2 * n - 1 - r)
    else:
        if n == 1:
            return np.zeros_like(p)
        r = np.mod(p, 2 * n - 2)
        out = np.where(r < n, r, 2 * n - 2 - r)
    return np.where(inside, p, out)


def keys(t):
    a = -0.75
    d = np.stack([1 + t, t, 1 - t, 2 - t])
    near = ((a + 2) * d - (a + 3)) * d * d + 1
    far = ((a * d - 5 * a) * d + 8 * a) * d - 4 * a
    return np.where(d <= 1, near, far)


def taps(v, method):
    if method == NEAREST:
        return np.floor(v + 0.5)[None].astype(np.int64), np.ones((1,) + v.shape)
    f = np.floor(v)
    t = v - f
    f = f.astype(np.int64)
    if method == CUBIC:
        return np.stack([f - 1, f, f + 1, f + 2]), keys(t)
    return np.stack([f, f + 1]), np.stack([1 - t, t])


def sample(src, sx, sy, method, mode=CONSTANT, value=(0, 0, 0, 0)):
    """Float64 result (H, W, cn) of sampling src (h, w[, cn]) at the positions,
    and the mask of pixels a transparent border would leave alone."""
    src = np.asarray(src, np.float64)
    if src.ndim == 2:
        src = src[:, :, None]
    h, w, cn = src.shape
    method = LINEAR if method == AREA else method
    bad = ~(np.isfinite(sx) & np.isfinite(sy))
    sx = np.where(bad, 0, sx)
    sy = np.where(bad, 0, sy)
    xs, wx = taps(sx, method)
    ys, wy = taps(sy, method)
    xi = border_index(xs, w, mode)
    yi = border_index(ys, h, mode)
    out = np.zeros(sx.shape + (cn,))
    skip = bad.copy()
    val = np.asarray(value[:cn], np.float64)
    for j in range(len(ys)):
        for i in range(len(xs)):
            wgt = (wy[j] * wx[i])[..., None]
            ok = (xi[i] >= 0) & (yi[j] >= 0)
            skip |= ~ok & (wgt[..., 0] != 0)
            pix = src[np.where(ok, yi[j], 0), np.where(ok, xi[i], 0)]
            out += np.where(wgt != 0, wgt * np.where(ok[..., None], pix, val), 0)
    out[bad] = val
    return out, skip


def saturate(values, dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return values.astype(dtype)
    info = np.iinfo(dtype)
    return np.clip(np.rint(values), info.min, info.max).astype(dtype)


def affine_positions(inv, width, height):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    return inv[0][0] * x + inv[0][1] * y + inv[0][2], inv[1][0] * x + inv[1][1] * y + inv[1][2]


def axis_table(n_src, n_dst, method):
    """Resize weights along one axis as a dense (n_dst, n_src) matrix."""
    s = n_src / n_dst
    m = np.zeros((n_dst, n_src))
    for i in range(n_dst):
        if method == AREA and s > 1:
            lo, hi = i * s, (i + 1) * s
            for j in range(int(np.floor(lo)), int(np.ceil(hi))):
                m[i, min(max(j, 0), n_src - 1)] += max(0.0, min(hi, j + 1) - max(lo, j)) / s
            continue
        c = np.array([(i + 0.5) * s - 0.5])
        pos, wts = taps(c, LINEAR if method == AREA else method)
        for p, wt in zip(pos[:, 0], wts[:, 0]):
            m[i, min(max(p, 0), n_src - 1)] += wt
    return m


def resize(src, width, height, method):
    src = np.asarray(src, np.float64)
    squeeze = src.ndim == 2
    if squeeze:
        src = src[:, :, None]
    my = axis_table(src.shape[0], height, method)
    mx = axis_table(src.shape[1], width, method)
    out = np.einsum("ij,jkc,lk->ilc", my, src, mx)
    return out[:, :, 0] if squeeze else out
