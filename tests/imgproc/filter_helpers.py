"""NumPy oracles of the image filters: padding per border mode, windows in
float64, the library's rounding."""
import numpy as np

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import Inputs, saturate  # noqa: F401  (Inputs re-exported)

PAD_MODE = {z.kBorderConstant: "constant", z.kBorderReplicate: "edge", z.kBorderReflect: "symmetric",
            z.kBorderWrap: "wrap", z.kBorderReflect101: "reflect"}
BORDERS = list(PAD_MODE)
U8, I8, U16, I16, I32, F32, F64 = np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64
DEPTH_OF = {U8: 0, I8: 1, U16: 2, I16: 3, I32: 4, F32: 5, F64: 6}


def image(shape, dtype, seed=0):
    g = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        return g.integers(info.min, int(info.max) + 1, size=shape).astype(dtype)
    return (g.standard_normal(shape) * 50).astype(dtype)


def pad(a, top, bottom, left, right, border, value=0):
    widths = [(top, bottom), (left, right)] + [(0, 0)] * (a.ndim - 2)
    mode = PAD_MODE[border & ~z.kBorderIsolated]
    if mode == "constant":
        return np.pad(a.astype(np.float64), widths, mode="constant", constant_values=value)
    # NumPy pads one period at a time; repeat for pads wider than the image.
    out = a.astype(np.float64)
    if mode == "reflect":
        # a single row or column reflects onto itself
        for i in range(2):
            if out.shape[i] == 1 and any(widths[i]):
                edge = [(0, 0)] * out.ndim
                edge[i], widths[i] = widths[i], (0, 0)
                out = np.pad(out, edge, mode="edge")
    while any(w[0] or w[1] for w in widths):
        step = [(min(w[0], out.shape[i]), min(w[1], out.shape[i])) if i < 2 else (0, 0)
                for i, w in enumerate(widths)]
        if mode == "reflect":
            step = [(min(s[0], out.shape[i] - 1), min(s[1], out.shape[i] - 1)) if i < 2 else s
                    for i, s in enumerate(step)]
        out = np.pad(out, step, mode=mode)
        widths = [(w[0] - s[0], w[1] - s[1]) for w, s in zip(widths, step)]
    return out


def correlate(a, k, anchor=None, border=z.kBorderReflect101, value=0):
    """2-D correlation in float64 (no flip), anchor (x, y) or the centre."""
    kh, kw = k.shape
    ax, ay = anchor if anchor is not None else (kw // 2, kh // 2)
    p = pad(a, ay, kh - 1 - ay, ax, kw - 1 - ax, border, value)
    out = np.zeros(a.shape, np.float64)
    rows, cols = a.shape[:2]
    for i in range(kh):
        for j in range(kw):
            if k[i, j]:
                out += k[i, j] * p[i:i + rows, j:j + cols]
    return out


def store(values, dtype):
    """Values as the library stores them at a depth."""
    if np.issubdtype(dtype, np.integer):
        return saturate(values, dtype)
    return np.asarray(values).astype(dtype)


def channels(a):
    return a.shape[2] if a.ndim == 3 else 1
