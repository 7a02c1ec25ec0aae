"""Element-wise operations and statistics on whole arrays against NumPy's
fastest formulation of the same result, ours on one thread (and on all,
reported beside), NumPy on one thread. Sizes 512 x 512 and 2048 x 2048 in
every depth an operation takes and in 8U with three channels; 4096 x 4096 in
8U, 8U with three channels and 32F (the larger depths at that size would hold
gigabytes of inputs on a machine shared by several builds). Inputs and
outputs are NumPy arrays seen by Mats without a copy (tests/imgproc's
helpers: the bridge and the outside-data constructor); adapters are built
outside the timed calls. The floor is numpy.copyto of the source's bytes in
the same run."""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.imgproc.ops_helpers import ia, oa, over, read

SIZES = (512, 2048, 4096)
DEPTHS = (np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64)
RNG = np.random.default_rng(2026)
WIDE = {np.uint8: np.int16, np.int8: np.int16, np.uint16: np.int32, np.int16: np.int32, np.int32: np.int64}

# Goals (on one thread) at 2048 and 4096, 8U: within 2x of the floor and not
# slower than NumPy; the reductions 2x faster than NumPy, or within 1.25x of
# the floor where NumPy itself runs within 2x of it.
STREAM_GOAL = dict(goal=1.0, floor_goal=2.0)
REDUCE_GOAL = dict(goal=0.5, floor_goal=1.25, floor_goal_when=2.0)
STREAMS = {"add", "absdiff", "compare", "bitwise_and"}
REDUCTIONS = {"sum", "mean_std_dev", "min_max_loc"}


def sample(dtype, shape):
    if np.dtype(dtype).kind == "f":
        return RNG.uniform(-1000, 1000, shape).astype(dtype)
    info = np.iinfo(dtype)
    return RNG.integers(info.min, info.max, shape, endpoint=True, dtype=np.int64).astype(dtype)


def saturate_into(out, values):
    """values (a wide array) rounded half to even, clipped and cast into out."""
    if out.dtype.kind != "f":
        info = np.iinfo(out.dtype)
        if values.dtype.kind == "f":
            np.rint(values, out=values)
        np.clip(values, info.min, info.max, out=values)
    np.copyto(out, values, casting="unsafe")
    return out


class Inputs:
    """Two sources, a destination and scratch of one depth and shape."""

    def __init__(self, dtype, shape):
        self.dtype, self.shape = dtype, shape
        self.a, self.b = sample(dtype, shape), sample(dtype, shape)
        self.ma, self.mb = over(self.a), over(self.b)
        self.ia, self.ib = ia(self.ma), ia(self.mb)
        self.out, self.peer_out = np.empty(shape, dtype), np.empty(shape, dtype)
        self.mout = over(self.out)
        self.oa = oa(self.mout)
        self.f64, self.f64b = np.empty(shape, np.float64), np.empty(shape, np.float64)
        self.wide = np.empty(shape, WIDE.get(dtype, dtype))
        self.copy = np.empty(shape, dtype)
        self.u8 = np.empty(shape, np.uint8)
        self.mu8 = over(self.u8)
        self.ou8 = oa(self.mu8)
        self.peer_u8 = np.empty(shape, np.uint8)
        self.boolean = np.empty(shape, bool)
        self.mask, self.peer_mask = np.empty(shape[:2], np.uint8), np.empty(shape[:2], np.uint8)
        self.omask = oa(over(self.mask))

    def floor(self):
        np.copyto(self.copy, self.a)
        return self.copy


def _rows(x):
    """(name, ours, peer, tol) of every operation on the inputs x."""
    a, b, dt = x.a, x.b, x.dtype
    is_float = np.dtype(dt).kind == "f"
    rows = []

    def wide_op(ufunc):
        def peer():
            if is_float:
                return ufunc(a, b, out=x.peer_out)
            ufunc(a, b, out=x.wide, dtype=x.wide.dtype)
            return saturate_into(x.peer_out, x.wide)
        return peer

    def call(fn, *args):
        def ours():
            fn(*args)
            return x.out
        return ours

    rows.append(("add", call(z.add, x.ia, x.ib, x.oa), wide_op(np.add), 0))
    rows.append(("subtract", call(z.subtract, x.ia, x.ib, x.oa), wide_op(np.subtract), 0))

    def absdiff_peer():
        if is_float:
            np.subtract(a, b, out=x.peer_out)
            return np.abs(x.peer_out, out=x.peer_out)
        if np.dtype(dt).kind == "u":
            np.maximum(a, b, out=x.peer_out)
            np.minimum(a, b, out=x.copy)
            return np.subtract(x.peer_out, x.copy, out=x.peer_out)
        np.subtract(a, b, out=x.wide, dtype=x.wide.dtype)
        np.abs(x.wide, out=x.wide)
        return saturate_into(x.peer_out, x.wide)
    rows.append(("absdiff", call(z.absdiff, x.ia, x.ib, x.oa), absdiff_peer, 0))

    def through_double(fn):
        def peer():
            fn(x.f64)
            return saturate_into(x.peer_out, x.f64)
        return peer

    if is_float:
        rows.append(("multiply", call(z.multiply, x.ia, x.ib, x.oa), lambda: np.multiply(a, b, out=x.peer_out), 0))
        rows.append(("divide", call(z.divide, x.ia, x.ib, x.oa), lambda: np.divide(a, b, out=x.peer_out), 0))
    else:
        rows.append(("multiply", call(z.multiply, x.ia, x.ib, x.oa),
                     through_double(lambda t: np.multiply(a, b, out=t, dtype=np.float64)), 0))

        def quotient(t):
            t[...] = 0
            np.divide(a, b, out=t, dtype=np.float64, where=b != 0)
        rows.append(("divide", call(z.divide, x.ia, x.ib, x.oa), through_double(quotient), 0))

    def weighted(t):
        np.multiply(a, 0.25, out=t, dtype=np.float64)
        np.multiply(b, 0.75, out=x.f64b, dtype=np.float64)
        t += x.f64b
        t += 3.0
    rows.append(("add_weighted", call(z.add_weighted, x.ma, 0.25, x.mb, 0.75, 3.0, x.mout), through_double(weighted),
                 1e-6 if dt == np.float32 else 0))

    def scaled(t):
        np.multiply(a, 2.0, out=t, dtype=np.float64)
        t += b
    rows.append(("scale_add", call(z.scale_add, x.ma, 2.0, x.mb, x.mout), through_double(scaled),
                 1e-6 if dt == np.float32 else 0))

    if is_float:
        for name, fn, src in (("sqrt", np.sqrt, np.abs(a) + 1), ("exp", np.exp, a / 1000),
                              ("log", np.log, np.abs(a) + 1)):
            src = np.ascontiguousarray(src, dt)
            m = over(src)
            rows.append((name, call(getattr(z, name), m, x.mout),
                         (lambda fn=fn, src=src: fn(src, out=x.peer_out)), 0 if name == "sqrt" else 1e-6))
        rows.append(("pow", call(z.pow, x.ma, 3.0, x.mout), lambda: np.power(a, 3, out=x.peer_out), 1e-6))
    else:
        rows.append(("pow", call(z.pow, x.ma, 2.0, x.mout),
                     through_double(lambda t: np.square(a, out=t, dtype=np.float64)), 0))

    for name, ufunc in (("min", np.minimum), ("max", np.maximum)):
        rows.append((name, call(getattr(z, name), x.ia, x.ib, x.oa), lambda u=ufunc: u(a, b, out=x.peer_out), 0))

    abv, bbv, pbv = a.view(np.uint8), b.view(np.uint8), x.peer_out.view(np.uint8)
    for name, ufunc in (("bitwise_and", np.bitwise_and), ("bitwise_or", np.bitwise_or),
                        ("bitwise_xor", np.bitwise_xor)):
        rows.append((name, call(getattr(z, name), x.ia, x.ib, x.oa),
                     lambda u=ufunc: u(abv, bbv, out=pbv).view(dt), 0))
    rows.append(("bitwise_not", call(z.bitwise_not, x.ia, x.oa), lambda: np.invert(abv, out=pbv).view(dt), 0))

    def compare_ours():
        z.compare(x.ia, x.ib, x.ou8, z.kCmpGT)
        return x.u8

    def compare_peer():
        np.greater(a, b, out=x.boolean)
        return np.multiply(x.boolean.view(np.uint8), 255, out=x.peer_u8)
    rows.append(("compare", compare_ours, compare_peer, 0))

    lo, hi = (-100, 200) if np.dtype(dt).kind != "u" else (20, 200)
    ilo, ihi = ia(over(np.array([[float(lo)]]))), ia(over(np.array([[float(hi)]])))

    def in_range_ours():
        z.in_range(x.ia, ilo, ihi, x.omask)
        return x.mask

    def in_range_peer():
        np.greater_equal(a, lo, out=x.boolean)
        x.boolean &= a <= hi
        inside = x.boolean.all(axis=2) if x.boolean.ndim == 3 else x.boolean
        return np.multiply(inside.view(np.uint8), 255, out=x.peer_mask)
    rows.append(("in_range", in_range_ours, in_range_peer, 0))

    rows.append(("check_range", lambda: z.check_range(x.ma, True, None, -2000.0, 2000.0),
                 lambda: bool(np.isfinite(a).all() and ((a >= -2000.0) & (a < 2000.0)).all()), 0))
    if is_float:
        na, nb = a.copy(), a.copy()
        na[::97, ::89] = np.nan
        nb[...] = na
        mna = over(na)
        rows.append(("patch_nans", lambda: (z.patch_nans(mna, 7.0), na)[1],
                     lambda: (np.putmask(nb, np.isnan(nb), 7.0), nb)[1], 0))

    def four(s):
        return [s[i] for i in range(4)]

    cn = a.shape[2] if a.ndim == 3 else 1
    axes = (0, 1)
    acc = np.float64 if is_float else (np.uint64 if np.dtype(dt).kind == "u" else np.int64)

    def padded(v):
        v = list(np.atleast_1d(v).astype(np.float64))
        return v + [0.0] * (4 - len(v))
    tol_sum = 1e-9 if is_float else 0
    rows.append(("sum", lambda: four(z.sum(x.ma)), lambda: padded(a.sum(axis=axes, dtype=acc)), tol_sum))
    rows.append(("mean", lambda: four(z.mean(x.ma)), lambda: padded(a.mean(axis=axes, dtype=np.float64)), 1e-9))
    sm, ss = pyzenv.ZnScalar(), pyzenv.ZnScalar()

    def msd_ours():
        z.mean_std_dev(x.ma, sm, ss)
        return four(sm) + four(ss)

    def msd_peer():
        return padded(a.mean(axis=axes, dtype=np.float64)) + padded(a.std(axis=axes, dtype=np.float64))
    rows.append(("mean_std_dev", msd_ours, msd_peer, 1e-9))
    if cn == 1:
        rows.append(("count_non_zero", lambda: z.count_non_zero(x.ma), lambda: int(np.count_nonzero(a)), 0))
        sparse = np.where(sample(np.uint8, a.shape) < 8, a, 0).astype(dt)
        msparse, found = over(sparse), pyzenv.Mat()

        def find_ours():
            z.find_non_zero(msparse, found)
            return read(found, np.int32, 2).reshape(-1, 2)
        rows.append(("find_non_zero", find_ours, lambda: np.argwhere(sparse)[:, ::-1].astype(np.int32), 0))
        vec = pyzenv.ZnVec2d()
        lo_p, hi_p = vec(0), vec(1)
        pmin, pmax = pyzenv.ZnPoint(), pyzenv.ZnPoint()
        cols = a.shape[1]

        def mml_ours():
            z.min_max_loc(x.ma, lo_p, hi_p, pmin, pmax)
            return [vec[0], vec[1], pmin.x, pmin.y, pmax.x, pmax.y]

        def mml_peer():
            i, j = int(a.argmin()), int(a.argmax())
            return [float(a.flat[i]), float(a.flat[j]), i % cols, i // cols, j % cols, j // cols]
        rows.append(("min_max_loc", mml_ours, mml_peer, 0))
        ivec = pyzenv.ZnVec2i()
        imin, imax = ivec(0), ivec(1)

        def mmi_ours():
            z.min_max_idx(x.ma, lo_p, hi_p, imin, imax)
            return [vec[0], vec[1], ivec[0], ivec[1]]
        rows.append(("min_max_idx", mmi_ours,
                     lambda: [float(a.min()), float(a.max()), int(a.argmin()), int(a.argmax())], 0))
    return rows


def cases():
    out = []
    shapes = []
    for side in SIZES:
        for dt in DEPTHS:
            if side < 4096 or dt in (np.uint8, np.float32):
                shapes.append((side, dt, 1))
        shapes.append((side, np.uint8, 3))
    for side, dt, cn in shapes:
        shape = (side, side) + ((cn,) if cn > 1 else ())
        x = Inputs(dt, shape)
        label = "%dx%d %s%s" % (side, side, np.dtype(dt).name, "x%d" % cn if cn > 1 else "")
        for name, ours, peer, tol in _rows(x):
            goals = {}
            if side >= 2048 and dt == np.uint8 and cn == 1:
                if name in STREAMS:
                    goals = STREAM_GOAL
                elif name in REDUCTIONS:
                    goals = REDUCE_GOAL
            out.append(Case("array_ops", name, ours, peer, "numpy", label, tol=tol, floor=x.floor,
                            threads=True, one_thread=True, smoke=side == 512, **goals))
    # Call overhead: an 8 x 8 add.
    x = Inputs(np.uint8, (8, 8))
    name, ours, peer, tol = _rows(x)[0]
    out.append(Case("array_ops", "add (call overhead)", ours, peer, "numpy", "8x8 uint8", tol=tol, floor=x.floor,
                    threads=True, one_thread=True))
    return out
