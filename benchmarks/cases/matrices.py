"""Transform matrices from point pairs against scikit-image:
get_affine_transform of 3 and 1,000 pairs against AffineTransform.estimate,
get_perspective_transform of 4 and 1,000 pairs against
ProjectiveTransform.estimate. The pairs follow an exact map (coordinates
multiples of 1/4, destinations rounded to float32), so both sides recover
the same matrix; compared within 1e-4 of its largest element before timing.
The short lists are Python lists of Point2f, the long ones Point2fVec
proxies. One thread; goal: at least as fast as scikit-image per call."""
import numpy as np

import _pyzenv
import pyzenv

from case import Case

AFFINE = np.array([[1.5, -0.5, 3], [0.25, 2, -1], [0, 0, 1]])
HOMOGRAPHY = np.array([[1.2, 0.1, 3], [-0.2, 0.9, 5], [1e-4, -2e-4, 1]])


class _View:
    """A NumPy view of a 3 x 3 32FC1 Mat's elements; it keeps the Mat."""

    def __init__(self, m):
        self.m = m
        self.__array_interface__ = {"shape": (3, 3), "typestr": np.dtype(np.float32).str,
                                    "data": (int(m.data), False), "version": 3,
                                    "strides": (int(m.step1()) * 4, 4)}


def _elements(matrix):
    out = pyzenv.Mat()
    _pyzenv.geometry_matrix3f_to_mat(matrix, out)
    return np.array(_View(out), np.float64)


def _same_matrix(ours, peer):
    a, b = _elements(ours), np.asarray(peer.params, np.float64)
    err = np.abs(a - b).max() / np.abs(b).max()
    return None if err <= 1e-4 else "matrices differ by %.3g of the largest element" % err


def _pairs(n, truth, seed):
    g = np.random.default_rng(seed)
    src = np.round(g.uniform(0, 1000, (n, 2)) * 4) / 4
    h = np.c_[src, np.ones(n)] @ truth.T
    dst = (h[:, :2] / h[:, 2:]).astype(np.float32).astype(np.float64)
    return src, dst


def _points(a, as_vec):
    pts = [pyzenv.Point2f(float(x), float(y)) for x, y in a]
    return pyzenv.Point2fVec(pts) if as_vec else pts


def cases():
    import skimage
    from skimage import transform

    rows = []
    for builder, peer_cls, truth, counts in [
            ("get_affine_transform", transform.AffineTransform, AFFINE, (3, 1000)),
            ("get_perspective_transform", transform.ProjectiveTransform, HOMOGRAPHY, (4, 1000))]:
        for n in counts:
            src, dst = _pairs(n, truth, n)
            s, d = _points(src, n > 4), _points(dst, n > 4)
            fn = getattr(_pyzenv, builder)

            def peer(cls=peer_cls, src=src, dst=dst):
                t = cls()
                t.estimate(src, dst)
                return t

            rows.append(Case("matrices", "%s, %d pairs" % (builder, n), lambda fn=fn, s=s, d=d: fn(s, d), peer,
                             "scikit-image %s, %s.estimate" % (skimage.__version__, peer_cls.__name__),
                             size="%d pairs" % n, compare=_same_matrix, goal=1.0, one_thread=True))
    return rows
