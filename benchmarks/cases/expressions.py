"""Matrix expressions through MatOp on 4096 x 4096 8-bit images (one and
three channels) against NumPy computing the same result: the saturating sum,
the element product and the quotient (widen, operate, round, clip, narrow),
bitwise and (in place on both sides) and a copied transpose. The
element-wise rows are also held against a same-size copy of the bytes.

The module operator functions on the same images: comparisons of two
matrices and of a matrix with a number against NumPy's 0/255 mask (and a
same-size copy), `__add__` and `__mul__` by a number against their kernel
through MatOp (no extra pass), `__and__` against NumPy, and `__iadd__` in
place on both sides (a zero addend, so repeats keep the result)."""
import numpy as np

import _pyzenv
import pyzenv

from case import Case

SIDE = 4096


class _Value:
    """A NumPy view of an expression's value; it keeps the expression."""

    def __init__(self, expr, shape):
        self.expr = expr
        self.__array_interface__ = {"shape": shape, "typestr": "|u1", "data": (int(expr.a.data), False),
                                    "version": 3}


def _ours(op, name, args, shape):
    fn = getattr(_pyzenv, "MatOp_" + name)

    def run():
        r = pyzenv.MatExpr()
        fn(op, *args, r)
        return np.asarray(_Value(r, shape))
    return run


def _op(fn, args, shape):
    def run():
        return np.asarray(_Value(fn(*args), shape))
    return run


def _mask(x):
    return x.view(np.uint8) * np.uint8(255)


def _peer_quotient(a, b):
    q = np.zeros(a.shape, np.float64)
    np.divide(a, b, out=q, where=b != 0, dtype=np.float64)
    np.rint(q, out=q)
    np.clip(q, 0, 255, out=q)
    return q.astype(np.uint8)


def cases():
    rows = []
    rng = np.random.default_rng(7)
    for cn in (1, 3):
        shape = (SIDE, SIDE, cn) if cn > 1 else (SIDE, SIDE)
        a = rng.integers(0, 256, shape, dtype=np.uint8)
        b = rng.integers(0, 256, shape, dtype=np.uint8)
        b[::97] = 0  # quotients by zero
        ea, eb = pyzenv.MatExpr(pyzenv.from_numpy(a)), pyzenv.MatExpr(pyzenv.from_numpy(b))
        op = ea.op
        size = "%dx%d 8UC%d" % (SIDE, SIDE, cn)
        # bitwise and in place: x & b & b == x & b, so repeats keep the result
        ours_and, peer_and = a.copy(), a.copy()
        m_and = pyzenv.from_numpy(ours_and)

        def and_ours(m=m_and, eb=eb, out=ours_and):
            _pyzenv.MatOp_aug_assign_and(op, eb, m)
            return out

        def and_peer(out=peer_and, b=b):
            np.bitwise_and(out, b, out=out)
            return out

        common = dict(peer_name="numpy", size=size, threads=True)
        elementwise = dict(common, goal=1.0, floor=lambda a=a: a.copy(), floor_goal=2.0)
        rows += [
            Case("expressions", "saturating add", _ours(op, "add", (ea, eb), shape),
                 lambda a=a, b=b: np.minimum(a.astype(np.uint16) + b, 255).astype(np.uint8), **elementwise),
            Case("expressions", "element product", _ours(op, "multiply", (ea, eb), shape),
                 lambda a=a, b=b: np.minimum(a.astype(np.uint16) * b, 255).astype(np.uint8), **elementwise),
            Case("expressions", "quotient", _ours(op, "divide", (ea, eb), shape),
                 lambda a=a, b=b: _peer_quotient(a, b), **elementwise),
            Case("expressions", "bitwise and", and_ours, and_peer, **elementwise),
            Case("expressions", "transposition", _ours(op, "transpose", (ea,), shape),
                 lambda a=a: np.ascontiguousarray(np.swapaxes(a, 0, 1)), goal=1.0, **common),
        ]
        ma, mb = ea.a, eb.a
        zero = np.zeros(shape, np.uint8)
        ours_iadd, peer_iadd = a.copy(), a.copy()
        m_iadd, m_zero = pyzenv.from_numpy(ours_iadd), pyzenv.from_numpy(zero)

        def iadd_ours(m=m_iadd, zm=m_zero, out=ours_iadd):
            _pyzenv.__iadd__(m, zm)
            return out

        def iadd_peer(out=peer_iadd, zero=zero):
            np.add(out, zero, out=out)
            return out

        kernel = dict(common, peer_name="MatOp", goal=1.1)
        rows += [
            Case("expressions", "__gt__ matrices", _op(_pyzenv.__gt__, (ma, mb), shape),
                 lambda a=a, b=b: _mask(a > b), **elementwise),
            Case("expressions", "__lt__ number", _op(_pyzenv.__lt__, (ma, 100.0), shape),
                 lambda a=a: _mask(a < 100), **elementwise),
            Case("expressions", "__add__", _op(_pyzenv.__add__, (ma, mb), shape),
                 _ours(op, "add", (ea, eb), shape), **kernel),
            Case("expressions", "__mul__ number", _op(_pyzenv.__mul__, (ma, 1.5), shape),
                 _ours(op, "multiply", (ea, 1.5), shape), **kernel),
            Case("expressions", "__and__", _op(_pyzenv.__and__, (ma, mb), shape),
                 lambda a=a, b=b: a & b, **elementwise),
            Case("expressions", "__iadd__ in place", iadd_ours, iadd_peer,
                 note="writes into the left matrix, nothing allocated; NumPy's add wraps (same values for a zero addend)",
                 floor=lambda a=a: a.copy(), floor_goal=2.0, **common),
        ]
    return rows
