"""Archives: a 4096 x 4096 Mat (8UC1, 8UC3, 32FC1) written into an output
archive, its bytes popped as a Buffer, read back by a new input archive into
a Mat, against `numpy.save` and `numpy.load` on an `io.BytesIO` doing the
same; the pixels must agree first. Each stage copies the pixels once
(encoding, the archive's sink, the input archive's own copy, decoding); the
goal is at most 1.5x NumPy. The typed dispatch: a write of a `Range` (tried
50th) against a write of a `Radian` (tried first), at most 1.3x."""
import io

import numpy as np

from case import Case


class _View:
    """The elements of a Mat as a NumPy array that keeps the Mat alive."""

    def __init__(self, m, dtype, shape):
        self.m = m
        self.__array_interface__ = {"data": (int(m.data), False), "typestr": np.dtype(dtype).str,
                                    "shape": tuple(shape), "version": 3}


def cases():
    import pyzenv

    rng = np.random.default_rng(11)
    images = [
        ("4096x4096 8UC1", rng.integers(0, 256, (4096, 4096), dtype=np.uint8), 0),
        ("4096x4096 8UC3", rng.integers(0, 256, (4096, 4096, 3), dtype=np.uint8), 16),
        ("4096x4096 32FC1", rng.standard_normal((4096, 4096), dtype=np.float32), 5),
    ]
    rows = []
    for size, a, typ in images:
        m = pyzenv.Mat(a.shape[0], a.shape[1], typ)
        np.asarray(_View(m, a.dtype, a.shape))[...] = a

        def ours(m=m, a=a):
            ar = pyzenv.BinaryOutputArchive()
            ar.write(m)
            back = pyzenv.Mat()
            pyzenv.BinaryInputArchive(ar.pop_buffer()).read(back)
            return np.asarray(_View(back, a.dtype, a.shape))

        def peer(a=a):
            f = io.BytesIO()
            np.save(f, a)
            return np.load(io.BytesIO(f.getbuffer()))

        rows.append(Case("archives", "Mat written, popped and read back", ours, peer, "numpy.save/load on BytesIO",
                         size=size, goal=1.5, threads=True))

    def write(obj, n=1000):
        def run():
            ar = pyzenv.BinaryOutputArchive()
            for _ in range(n):
                ar.write(obj)
            return ar.pop_buffer().byte_size()
        return run

    rows.append(Case("archives", "write of a Range (tried 50th)", write(pyzenv.Range(1, 2)),
                     write(pyzenv.Radian(0.5)), "write of a Radian (tried 1st)", size="1000 writes", tol=None,
                     goal=1.3))
    return rows
