"""Dense products: gemm on 512 x 512 matrices of 32F and 64F against
numpy.matmul, one thread on both sides (the module's products are
single-threaded; NumPy's BLAS is held to one thread with threadpoolctl).
Outputs agree to the rounding of the two summation orders. The note names
NumPy's BLAS and the kernel it picked."""
import numpy as np

import _pyzenv
import pyzenv

from case import Case

SIDE = 512


def _blas_note():
    try:
        from threadpoolctl import threadpool_info
    except ImportError:
        return "BLAS unknown (threadpoolctl missing)"
    for pool in threadpool_info():
        if pool.get("user_api") == "blas":
            return "NumPy BLAS: %s %s, kernel %s" % (pool.get("internal_api"), pool.get("version"),
                                                     pool.get("architecture"))
    return "NumPy BLAS: none found"


def _one_thread(fn):
    try:
        from threadpoolctl import threadpool_limits
    except ImportError:
        return fn

    def run():
        with threadpool_limits(limits=1, user_api="blas"):
            return fn()
    return run


def _mat(a, keep):
    keep.append(a)
    depth = {np.dtype(np.float32): 5, np.dtype(np.float64): 6}[a.dtype]
    return pyzenv.Mat(a.shape[0], a.shape[1], depth, pyzenv.from_numpy(a.view(np.uint8)).data)


def cases():
    rows = []
    rng = np.random.default_rng(19)
    note = _blas_note()
    for dtype, label, tol in ((np.float32, "32FC1", 1e-4), (np.float64, "64FC1", 1e-10)):
        keep = []
        a = rng.standard_normal((SIDE, SIDE)).astype(dtype)
        b = rng.standard_normal((SIDE, SIDE)).astype(dtype)
        out = np.zeros((SIDE, SIDE), dtype)
        ia, ib = pyzenv._InputArray(_mat(a, keep)), pyzenv._InputArray(_mat(b, keep))
        none = pyzenv._InputArray()
        oa = pyzenv._OutputArray(_mat(out, keep))

        def ours(ia=ia, ib=ib, none=none, oa=oa, out=out, keep=keep):
            _pyzenv.gemm(ia, ib, 1.0, none, 0.0, oa)
            return out

        def peer(a=a, b=b):
            return np.matmul(a, b)

        rows.append(Case("linalg", "gemm", ours, _one_thread(peer), "numpy.matmul (1 thread)",
                         "%dx%d %s" % (SIDE, SIDE, label), tol=tol, goal=2.0, threads=True, note=note))
    return rows
