"""The Mat entries that take adapters or return expressions: Mat_t, Mat_inv,
Mat_mul, Mat_zeros, Mat_ones, Mat_eye, Mat_copy_to, Mat_convert_to and
Mat_set_to, checked against NumPy with their dispatch texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import mat_type, over, read

PROTOS = {
    "Mat_copy_to": ["zenv::Mat::copy_to(zenv::OutputArray) const",
                    "zenv::Mat::copy_to(zenv::OutputArray,zenv::Mat const &) const",
                    "zenv::Mat::copy_to(zenv::OutputArray,lumenfold::geometry::MultiPolygon2i const &) const"],
    "Mat_convert_to": ["zenv::Mat::convert_to(zenv::OutputArray,int,double,double) const",
                       "zenv::Mat::convert_to(zenv::OutputArray,int,double) const",
                       "zenv::Mat::convert_to(zenv::OutputArray,int) const"],
    "Mat_set_to": ["zenv::Mat::set_to(zenv::InputArray,zenv::Mat const &)", "zenv::Mat::set_to(zenv::InputArray)",
                   "zenv::Mat::set_to(zenv::InputArray,lumenfold::geometry::MultiPolygon2i const &)",
                   "zenv::Mat::set_to(double,zenv::Mat const &)", "zenv::Mat::set_to(double)",
                   "zenv::Mat::set_to(zenv::Scalar const &,zenv::Mat const &)",
                   "zenv::Mat::set_to(zenv::Scalar const &)"],
    "Mat_inv": ["zenv::Mat::inv(zenv::DecompTypes) const", "zenv::Mat::inv() const"],
    "Mat_mul": ["zenv::Mat::mul(zenv::Mat const &,double) const", "zenv::Mat::mul(zenv::Mat const &) const"],
    "Mat_zeros": ["zenv::Mat::zeros(int,int,int)", "zenv::Mat::zeros(int,int,zenv::DepthTypes,int)",
                  "zenv::Mat::zeros(zenv::Size,int)", "zenv::Mat::zeros(int,int const *,int)"],
    "Mat_ones": ["zenv::Mat::ones(int,int,int)", "zenv::Mat::ones(int,int,zenv::DepthTypes,int)",
                 "zenv::Mat::ones(zenv::Size,int)", "zenv::Mat::ones(int,int const *,int)"],
    "Mat_eye": ["zenv::Mat::eye(int,int,int)", "zenv::Mat::eye(int,int,zenv::DepthTypes,int)",
                "zenv::Mat::eye(zenv::Size,int)"],
}
MAX = {"Mat_copy_to": 3, "Mat_convert_to": 5, "Mat_set_to": 3, "Mat_inv": 2, "Mat_mul": 3, "Mat_zeros": 4,
       "Mat_ones": 4, "Mat_eye": 4}


def overload_text(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in PROTOS[name]))


@pytest.mark.parametrize("name", sorted(PROTOS))
def test_dispatch_texts(name):
    with pytest.raises(TypeError) as err:
        getattr(z, name)()
    assert str(err.value) == overload_text(name)
    n = MAX[name] + 1
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*([None] * n))
    assert str(err.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n%s"
                              % (name, n - 1, n, overload_text(name)))


def test_mat_t():
    a = np.arange(12, dtype=np.int32).reshape(3, 4)
    e = z.Mat_t(over(a))
    assert isinstance(e, pyzenv.MatExpr)
    np.testing.assert_array_equal(read(e, np.int32), a.T)
    with pytest.raises(TypeError, match="takes exactly one argument"):
        z.Mat_t(over(a), 1)


@pytest.mark.parametrize("name,args,value", [
    ("Mat_zeros", (2, 3, z.ZN_16SC1), 0), ("Mat_zeros", (pyzenv.ZnSize(3, 2), z.ZN_16SC1), 0),
    ("Mat_zeros", (2, 3, z.DepthTypes_kDepth_S16, 1), 0),
    ("Mat_ones", (2, 3, z.ZN_16SC1), 1), ("Mat_ones", (pyzenv.ZnSize(3, 2), z.ZN_16SC1), 1),
    ("Mat_ones", (2, 3, z.DepthTypes_kDepth_S16, 1), 1),
])
def test_constant_factories(name, args, value):
    np.testing.assert_array_equal(read(getattr(z, name)(*args), np.int16), np.full((2, 3), value, np.int16))


def test_factories_with_extent_arrays_and_identities():
    v = pyzenv.ZnVec2i(2, 3)
    e = z.Mat_ones(2, v(0), z.ZN_8UC3)
    assert (e.a.rows, e.a.cols, e.type()) == (2, 3, z.ZN_8UC3)
    np.testing.assert_array_equal(read(e, np.uint8, 3), np.ones((2, 3, 3), np.uint8))
    with pytest.raises(ValueError, match="holds fewer ints than its count"):
        z.Mat_zeros(2, v(1), z.ZN_8UC1)
    with pytest.raises(ValueError, match="invalid null reference in method 'Mat_zeros', argument 2"):
        z.Mat_zeros(2, None, z.ZN_8UC1)
    np.testing.assert_array_equal(read(z.Mat_eye(3, 4, z.ZN_64FC1), np.float64), np.eye(3, 4))
    np.testing.assert_array_equal(read(z.Mat_eye(pyzenv.ZnSize(2, 2), z.ZN_32FC1), np.float32), np.eye(2))
    with pytest.raises(TypeError, match="overloaded function 'Mat_eye'"):
        z.Mat_eye(2, None, 0)


def test_inv_and_mul():
    a = np.array([[4.0, 1.0], [2.0, 3.0]])
    m = over(a)
    np.testing.assert_allclose(read(z.Mat_inv(m), np.float64), np.linalg.inv(a), atol=1e-12)
    np.testing.assert_allclose(read(z.Mat_inv(m, z.kDecompSVD), np.float64), np.linalg.inv(a), atol=1e-12)
    with pytest.raises(ValueError):
        z.Mat_inv(m, 99)
    np.testing.assert_array_equal(read(z.Mat_mul(m, m), np.float64), a * a)
    np.testing.assert_array_equal(read(z.Mat_mul(m, m, 2), np.float64), a * a * 2)


def test_copy_to():
    a = np.arange(12, dtype=np.uint8).reshape(3, 4)
    m = over(a)
    dst = pyzenv.Mat()
    assert z.Mat_copy_to(m, z.new__OutputArray(dst)) is None
    np.testing.assert_array_equal(read(dst, np.uint8), a)
    assert int(dst.data) != a.ctypes.data
    # into an existing matrix through an input-output adapter, under a mask
    target = np.full((3, 4), 200, np.uint8)
    mask = (np.arange(12).reshape(3, 4) % 3 == 0).astype(np.uint8)
    z.Mat_copy_to(m, z.new__InputOutputArray(over(target)), over(mask))
    np.testing.assert_array_equal(target, np.where(mask, a, 200))
    for bad in [(pyzenv.Mat(),), (z.new__OutputArray(dst), None), (z.new__InputArray(dst),)]:
        with pytest.raises(TypeError, match="overloaded function 'Mat_copy_to'"):
            z.Mat_copy_to(m, *bad)


def test_copy_to_a_fresh_matrix_under_a_mask_zeroes_the_rest():
    a = np.full((2, 3), 9, np.uint8)
    mask = np.array([[1, 0, 1], [0, 0, 1]], np.uint8)
    dst = pyzenv.Mat()
    z.Mat_copy_to(over(a), z.new__OutputArray(dst), over(mask))
    np.testing.assert_array_equal(read(dst, np.uint8), mask * 9)


def test_convert_to():
    a = np.array([[0, 1, 2], [100, 127, 128]], np.uint8)
    out = pyzenv.Mat()
    z.Mat_convert_to(over(a), z.new__OutputArray(out), z.ZN_32FC1)
    np.testing.assert_array_equal(read(out, np.float32), a.astype(np.float32))
    z.Mat_convert_to(over(a), z.new__OutputArray(out), z.ZN_8SC1, 2)
    np.testing.assert_array_equal(read(out, np.int8), np.clip(a * 2.0, -128, 127).astype(np.int8))
    z.Mat_convert_to(over(a), z.new__OutputArray(out), -1, 0.5, 0.25)
    assert read(out, np.uint8).tolist() == [[0, 1, 1], [50, 64, 64]]  # 0.75, 1.25, 63.75, 64.25
    with pytest.raises(TypeError, match="overloaded function 'Mat_convert_to'"):
        z.Mat_convert_to(over(a), z.new__OutputArray(out), z.ZN_8UC1, 10 ** 400)


def test_set_to():
    a = np.zeros((2, 3, 3), np.uint8)
    m = over(a)
    r = z.Mat_set_to(m, 5)
    assert not r.thisown and r is not m and int(r.this) == int(m.this)
    assert (a == 5).all()
    z.Mat_set_to(m, True)
    assert (a == 1).all()
    z.Mat_set_to(m, pyzenv.ZnScalar(1, 2, 3))
    assert a[0, 0].tolist() == [1, 2, 3]
    z.Mat_set_to(m, z.new__InputArray(7.6))
    assert (a == 8).all()
    mask = np.array([[1, 0, 0], [0, 0, 1]], np.uint8)
    z.Mat_set_to(m, 0.0, over(mask))
    assert a[:, :, 0].tolist() == [[0, 8, 8], [8, 8, 0]]
    z.Mat_set_to(m, pyzenv.ZnScalar(300, -4, 2.5), over(mask))
    assert a[0, 0].tolist() == [255, 0, 2]
    for bad in [(3, None), (pyzenv.ZnVec4d(1, 2, 3, 4),), (None,), ("7",)]:
        with pytest.raises(TypeError, match="overloaded function 'Mat_set_to'"):
            z.Mat_set_to(m, *bad)
    with pytest.raises(ValueError, match="The value must hold one number, one per channel"):
        z.Mat_set_to(m, z.new__InputArray(over(np.zeros((3, 3), np.float64))))
