"""Matrices over NumPy memory and back, for the expression and adapter tests."""
import numpy as np

import _pyzenv as z
import pyzenv

DEPTH = {np.uint8: 0, np.int8: 1, np.uint16: 2, np.int16: 3, np.int32: 4, np.float32: 5, np.float64: 6}
DTYPE = {v: k for k, v in DEPTH.items()}
FIXED_MAT = z._InputArray_kFixedType + z._InputArray_kFixedSize + z._InputArray_kMat


def mat_type(dtype, cn=1):
    return DEPTH[np.dtype(dtype).type] + 8 * (cn - 1)


def over(arr):
    """A Mat header over a C-contiguous array's own elements (2-D, or 3-D
    with the channels last)."""
    assert arr.flags.c_contiguous
    rows, cols = arr.shape[:2]
    cn = arr.shape[2] if arr.ndim == 3 else 1
    holder = pyzenv.from_numpy(arr.view(np.uint8).reshape(rows, -1))
    return pyzenv.Mat(rows, cols, mat_type(arr.dtype, cn), holder.data)


def read(m, dtype, cn=1):
    """The elements of a 2-D Mat (or of a MatExpr's value) as a new array."""
    if isinstance(m, pyzenv.MatExpr):
        m = m.a
    shape = (m.rows, m.cols) + ((cn,) if cn > 1 else ())
    out = np.zeros(shape, dtype)
    z._InputArray_copy_to(z.new__InputArray(m), z.new__OutputArray(FIXED_MAT, over(out)))
    return out


def expr(arr):
    """A MatExpr whose value is a copy of the array's elements."""
    return pyzenv.MatExpr(over(np.ascontiguousarray(arr)).clone())


def saturate(values, dtype):
    """NumPy's reading of the library's rule: round half to even, clamp."""
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return values.astype(dtype)
    info = np.iinfo(dtype)
    return np.clip(np.rint(values), info.min, info.max).astype(dtype)


class Inputs:
    """Mats over arrays the holder keeps alive."""

    def __init__(self):
        self.kept = []

    def __call__(self, arr, dtype=None):
        a = np.ascontiguousarray(arr if dtype is None else np.asarray(arr).astype(dtype))
        self.kept.append(a)
        return over(a)


def polygon_set(*polygons):
    """A MultiPolygon2i of (shell, *holes) point lists."""
    P, Ring = pyzenv.Point2i, pyzenv.Ring2i
    region = pyzenv.MultiPolygon2i()
    for shell, *holes in polygons:
        p = pyzenv.Polygon2i()
        p.outer = Ring([P(x, y) for x, y in shell])
        if holes:
            p.inners = pyzenv.Ring2iVec([Ring([P(x, y) for x, y in h]) for h in holes])
        region.push_back(p)
    return region
