"""Discrete Fourier transforms of 1024 x 1024 and 4096 x 4096 float32 images,
one thread on both sides: the packed real spectrum against numpy.fft.rfft2 and
scipy.fft.rfft2 (workers=1), the complex spectrum against fft2, and the
inverses with kDftScale (kDftRealOutput from the complex spectrum) against
irfft2 and ifft2. Ours is unpacked to the peer's form
only for the comparison, outside the timed calls."""
import numpy as np

import _pyzenv
import pyzenv

from case import Case

SIDES = (1024, 4096)


def _mat_over(a):
    a = np.ascontiguousarray(a)
    holder = pyzenv.from_numpy(a.view(np.uint8).reshape(a.shape[0], -1))
    cn = a.shape[2] if a.ndim == 3 else 1
    m = pyzenv.Mat(a.shape[0], a.shape[1], 5 + 8 * (cn - 1), holder.data)
    return m, (a, holder)


class _View:
    """A NumPy view of a float32 Mat's elements; it keeps the Mat."""

    def __init__(self, m, cn):
        self.m = m
        self.__array_interface__ = {"shape": (m.rows, m.cols, cn) if cn > 1 else (m.rows, m.cols),
                                    "typestr": "<f4", "data": (int(m.data), False), "version": 3}


def _one_thread(fn):
    def run():
        before = _pyzenv.get_thread_num()
        _pyzenv.set_thread_num(1)
        try:
            return fn()
        finally:
            _pyzenv.set_thread_num(before)
    return run


def _dft(src, flags, cn, inverse=False):
    call = _pyzenv.idft if inverse else _pyzenv.dft

    def run():
        dst = pyzenv.Mat()
        call(src, dst, flags)
        return np.asarray(_View(dst, cn))
    return _one_thread(run)


def _unpack(p):
    """The half spectrum (rfft2 form) of a packed 2-D spectrum."""
    m, n = p.shape
    h = n // 2 + 1
    y = np.zeros((m, h), np.complex128)
    k = np.arange(1, (n + 1) // 2)
    y[:, k] = p[:, 2 * k - 1] + 1j * p[:, 2 * k]
    cols = [(0, 0)] + ([(n - 1, n // 2)] if n % 2 == 0 else [])
    for c, kk in cols:
        col = p[:, c].astype(np.float64)
        y[0, kk] = col[0]
        ls = np.arange(1, (m + 1) // 2)
        y[ls, kk] = col[2 * ls - 1] + 1j * col[2 * ls]
        y[m - ls, kk] = np.conj(y[ls, kk])
        if m % 2 == 0:
            y[m // 2, kk] = col[m - 1]
    return y


def _close(a, b, rel=2e-5):
    a, b = np.asarray(a), np.asarray(b)
    if a.shape != b.shape:
        return "shapes %s and %s" % (a.shape, b.shape)
    err = np.abs(a.astype(np.complex128) - b).max() / max(1.0, np.abs(b).max())
    return None if err <= rel else "relative difference %.3g" % err


def _scipy(name, *args, **kwargs):
    """A scipy.fft call on one worker; without SciPy its rows are skipped."""
    def run():
        import scipy.fft
        return getattr(scipy.fft, name)(*args, workers=1, **kwargs)
    return run


def cases():
    rows = []
    g = np.random.default_rng(0)
    for side in SIDES:
        x = g.standard_normal((side, side)).astype(np.float32)
        src, keep = _mat_over(x)
        size = "%dx%d 32FC1" % (side, side)
        packed = pyzenv.Mat()
        _pyzenv.dft(src, packed)
        full = pyzenv.Mat()
        _pyzenv.dft(src, full, _pyzenv.kDftComplexOutput)
        half = np.fft.rfft2(x)
        spectrum = np.fft.fft2(x)

        ours_packed = _dft(src, 0, 1)
        ours_complex = _dft(src, _pyzenv.kDftComplexOutput, 2)
        ours_packed.keep = ours_complex.keep = keep
        packed_cmp = lambda a, b: _close(_unpack(a), b)
        complex_cmp = lambda a, b: _close(a[..., 0] + 1j * a[..., 1], b)
        cmp = lambda a, b: _close(a, b)
        rows += [
            Case("spectral", "dft packed", ours_packed, lambda x=x: np.fft.rfft2(x), "numpy.fft.rfft2", size,
                 tol=None, compare=packed_cmp, goal=1.5),
            Case("spectral", "dft packed", ours_packed, _scipy("rfft2", x),
                 "scipy.fft.rfft2", size, tol=None, compare=packed_cmp),
            Case("spectral", "dft kDftComplexOutput", ours_complex, lambda x=x: np.fft.fft2(x), "numpy.fft.fft2",
                 size, tol=None, compare=complex_cmp, goal=1.5),
            Case("spectral", "dft kDftComplexOutput", ours_complex, _scipy("fft2", x),
                 "scipy.fft.fft2", size, tol=None, compare=complex_cmp),
            Case("spectral", "idft packed kDftScale", _dft(packed, _pyzenv.kDftScale, 1, True),
                 lambda h=half, s=x.shape: np.fft.irfft2(h, s=s), "numpy.fft.irfft2", size, tol=None,
                 compare=cmp, goal=1.5),
            Case("spectral", "idft packed kDftScale", _dft(packed, _pyzenv.kDftScale, 1, True),
                 _scipy("irfft2", half, s=x.shape), "scipy.fft.irfft2", size,
                 tol=None, compare=cmp),
            Case("spectral", "idft complex kDftScale|kDftRealOutput",
                 _dft(full, _pyzenv.kDftScale | _pyzenv.kDftRealOutput, 1, True),
                 lambda s=spectrum: np.fft.ifft2(s).real, "numpy.fft.ifft2", size, tol=None, compare=cmp,
                 goal=1.5),
        ]
    return rows
