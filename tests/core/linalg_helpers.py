"""Matrices over NumPy arrays for the linear-algebra tests: a Mat header over
an array's own elements, and a copy of any Mat into a new array."""
import numpy as np
import pytest

import pyzenv

DEPTHS = {np.dtype(np.uint8): 0, np.dtype(np.int8): 1, np.dtype(np.uint16): 2, np.dtype(np.int16): 3,
          np.dtype(np.int32): 4, np.dtype(np.float32): 5, np.dtype(np.float64): 6}
DTYPES = {v: k for k, v in DEPTHS.items()}


class Arrays:
    """Keeps the arrays behind the headers it makes alive while it lives."""

    def __init__(self):
        self.kept = []

    def mat(self, values, dtype=np.float64):
        """A Mat over the elements of a C-contiguous copy of values (2-D, or 3-D
        with channels last)."""
        a = np.array(values, dtype=dtype, ndmin=2, order="C")
        self.kept.append(a)
        cn = a.shape[2] if a.ndim == 3 else 1
        mtype = DEPTHS[a.dtype] + ((cn - 1) << 3)
        if a.size == 0:
            return pyzenv.Mat(a.shape[0], a.shape[1], mtype)
        return pyzenv.Mat(a.shape[0], a.shape[1], mtype, pyzenv.from_numpy(a.view(np.uint8).reshape(a.shape[0], -1)).data)

    def array(self, m):
        """A copy of the elements of a 32F or 64F matrix: rows x cols, with a
        channel axis when m has more than one channel. The copy is the product
        with an identity matrix, which is exact."""
        mtype = m.type()
        cn, depth = (mtype >> 3) + 1, mtype & 7
        assert depth in (5, 6)
        out = np.zeros((m.rows, m.cols, cn), DTYPES[depth])
        if out.size:
            flat = m.reshape(1) if cn > 1 else m
            eye = self.mat(np.eye(m.cols * cn), out.dtype)
            pyzenv.gemm(pyzenv._InputArray(flat), pyzenv._InputArray(eye), 1.0, pyzenv._InputArray(), 0.0,
                        pyzenv._OutputArray(self.mat(out.reshape(m.rows, m.cols * cn), out.dtype)))
            out = self.kept[-1].reshape(m.rows, m.cols, cn)
        return out if cn > 1 else out[:, :, 0]


@pytest.fixture
def arrays():
    return Arrays()


def overload_text(name, *protos):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in protos))
