"""Arrays, adapters and outputs for the array-operation tests: Mats over
NumPy memory (zero-copy), adapters over them, pointer objects into small
vectors, and the library's thread count."""
import ctypes
import glob
import os

import numpy as np

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import DEPTH, over, polygon_set, read  # noqa: F401  (re-exported)
from tests.helpers import BUILD_PYTHON

DTYPES = [np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64]
INT_DTYPES = DTYPES[:5]
FLOAT_DTYPES = DTYPES[5:]


def ia(m):
    return z.new__InputArray(m)


def oa(m):
    return z.new__OutputArray(m)


def ioa(m):
    return z.new__InputOutputArray(m)


def values(m, dtype, cn=1):
    """The elements of a 2-D Mat as a new array ((rows, cols) or (rows, cols, cn))."""
    return read(m, dtype, cn)


def pointers(vec_class, n):
    """A small vector and the pointer objects of its first n elements."""
    v = vec_class()
    return v, [v(i) for i in range(n)]


_lib = None


def set_threads(n):
    """Sets the size of the library's thread pool (zenv::set_thread_num; -1: one per core)."""
    global _lib
    if _lib is None:
        path = glob.glob(os.path.join(BUILD_PYTHON, "libzenv.so*"))[0]
        _lib = ctypes.CDLL(path)
    getattr(_lib, "_ZN4zenv14set_thread_numEi")(ctypes.c_int(n))
