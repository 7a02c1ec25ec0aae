"""Matrix products and utilities against NumPy, with the argument rules of
their entries."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv

from tests.helpers import run_python
from .linalg_helpers import arrays, overload_text  # noqa: F401  (fixture)

IA, OA = pyzenv._InputArray, pyzenv._OutputArray
RNG = np.random.default_rng(5)

GEMM_TEXT = overload_text(
    "gemm",
    "zenv::gemm(zenv::InputArray,zenv::InputArray,double,zenv::InputArray,double,zenv::OutputArray,zenv::GemmFlags)",
    "zenv::gemm(zenv::InputArray,zenv::InputArray,double,zenv::InputArray,double,zenv::OutputArray)")


def op(a, transposed):
    return a.T if transposed else a


@pytest.mark.parametrize("dtype, tol", [(np.float32, 1e-4), (np.float64, 1e-12)])
@pytest.mark.parametrize("flags", range(8))
def test_gemm_against_numpy(arrays, dtype, tol, flags):
    t1, t2, t3 = flags & 1, flags & 2, flags & 4
    a = RNG.standard_normal((7, 5) if not t1 else (5, 7)).astype(dtype)
    b = RNG.standard_normal((5, 9) if not t2 else (9, 5)).astype(dtype)
    c = RNG.standard_normal((7, 9) if not t3 else (9, 7)).astype(dtype)
    out = np.zeros((7, 9), dtype)
    pyzenv.gemm(IA(arrays.mat(a, dtype)), IA(arrays.mat(b, dtype)), 1.5, IA(arrays.mat(c, dtype)), -0.5,
                OA(arrays.mat(out, dtype)), flags)
    got = arrays.kept[-1]
    want = 1.5 * op(a, t1).astype(np.float64) @ op(b, t2) - 0.5 * op(c, t3)
    assert np.allclose(got, want, rtol=tol, atol=tol)


def test_gemm_result_shape_and_type_come_from_the_factors(arrays):
    a = RNG.standard_normal((3, 4)).astype(np.float32)
    dst = pyzenv.Mat()
    pyzenv.gemm(IA(arrays.mat(a, np.float32)), IA(arrays.mat(a, np.float32)), 1, IA(), 0, OA(dst), pyzenv.kGemm2T)
    assert (dst.rows, dst.cols, dst.type()) == (3, 3, 5)
    assert np.allclose(arrays.array(dst), a @ a.T, rtol=1e-5)


def test_gemm_third_operand_is_ignored_when_beta_is_zero(arrays):
    a = arrays.mat([[1, 2], [3, 4]])
    dst = pyzenv.Mat()
    pyzenv.gemm(IA(a), IA(a), 1, IA(arrays.mat(np.ones((5, 5)))), 0, OA(dst))
    assert arrays.array(dst).tolist() == [[7, 10], [15, 22]]


def test_gemm_into_an_operand(arrays):
    a = arrays.mat([[1, 2], [3, 4]])
    pyzenv.gemm(IA(a), IA(a), 1, IA(a), 1, OA(a))
    assert arrays.kept[0].tolist() == [[8, 12], [18, 26]]


@pytest.mark.parametrize("a, b, c, beta", [
    (np.ones((2, 3)), np.ones((2, 3)), None, 0),                      # inner sizes differ
    (np.ones((2, 2)), np.ones((2, 2), np.float32), None, 0),          # two types
    (np.ones((2, 2)), np.ones((2, 2)), np.ones((3, 3)), 1),           # third operand's shape
    (np.ones((2, 2), np.uint8), np.ones((2, 2), np.uint8), None, 0),  # integer factors
    (np.ones((0, 2)), np.ones((2, 2)), None, 0),                      # empty factor
])
def test_gemm_refusals(arrays, a, b, c, beta):
    args = [IA(arrays.mat(a, a.dtype)), IA(arrays.mat(b, b.dtype)), 1.0,
            IA(arrays.mat(c, c.dtype)) if c is not None else IA(), beta, OA(pyzenv.Mat())]
    with pytest.raises(ValueError):
        pyzenv.gemm(*args)


def test_gemm_dispatch(arrays):
    a, dst = IA(arrays.mat([[1.0]])), OA(pyzenv.Mat())
    m = arrays.mat([[1.0]])
    z.gemm(a, a, 1, a, 0, dst)  # ints for the doubles
    z.gemm(a, a, 1.0, a, 0.0, pyzenv._InputOutputArray(m), 5)
    for args in [(m, a, 1.0, a, 0.0, dst), (a, a, 1.0, a, 0.0, dst, 2**31), (a, a, 1.0, a, 0.0),
                 (a, a, 1.0, None, 0.0, dst)]:
        with pytest.raises(TypeError) as info:
            z.gemm(*args)
        assert str(info.value) == GEMM_TEXT
    with pytest.raises(TypeError) as info:
        z.gemm(a, a, 1.0, a, 0.0, dst, 0, 0)
    assert str(info.value) == "gemm expected at most 7 arguments, got 8\nAdditional information:\n" + GEMM_TEXT


# --- mul_transposed ----------------------------------------------------------

@pytest.mark.parametrize("delta", [None, "full", "row", "col", "one"])
@pytest.mark.parametrize("a_ta", [True, False])
def test_mul_transposed(arrays, delta, a_ta):
    src = RNG.standard_normal((4, 3))
    d = {None: None, "full": RNG.standard_normal((4, 3)), "row": RNG.standard_normal((1, 3)),
         "col": RNG.standard_normal((4, 1)), "one": np.array([[0.5]])}[delta]
    dst = pyzenv.Mat()
    if d is None:
        pyzenv.mul_transposed(arrays.mat(src), dst, a_ta)
        e = src
    else:
        pyzenv.mul_transposed(arrays.mat(src), dst, a_ta, arrays.mat(d), 2.0)
        e = src - d
    want = (e.T @ e if a_ta else e @ e.T) * (1.0 if d is None else 2.0)
    assert np.allclose(arrays.array(dst), want, rtol=1e-12)


def test_mul_transposed_result_type(arrays):
    src = arrays.mat([[1, 2], [3, 4]], np.float32)
    dst = pyzenv.Mat()
    pyzenv.mul_transposed(src, dst, False, pyzenv.Mat(), 1.0, 6)
    assert dst.type() == 6 and arrays.array(dst).tolist() == [[5, 11], [11, 25]]
    pyzenv.mul_transposed(src, dst, False)
    assert dst.type() == 5
    with pytest.raises(ValueError):
        pyzenv.mul_transposed(src, dst, False, pyzenv.Mat(), 1.0, 0)
    with pytest.raises(ValueError):
        pyzenv.mul_transposed(src, dst, False, arrays.mat(np.ones((3, 3)), np.float32))


MUL_TEXT = overload_text(
    "mul_transposed",
    "zenv::mul_transposed(zenv::Mat const &,zenv::Mat &,bool,zenv::Mat const &,double,int)",
    "zenv::mul_transposed(zenv::Mat const &,zenv::Mat &,bool,zenv::Mat const &,double)",
    "zenv::mul_transposed(zenv::Mat const &,zenv::Mat &,bool,zenv::Mat const &)",
    "zenv::mul_transposed(zenv::Mat const &,zenv::Mat &,bool)")


@pytest.mark.parametrize("extra", [(1,), (False, None)])
def test_mul_transposed_dispatch(arrays, extra):
    with pytest.raises(TypeError) as info:
        z.mul_transposed(arrays.mat([[1.0]]), pyzenv.Mat(), *extra)
    assert str(info.value) == MUL_TEXT


# --- complete_symm, set_identity, determinant, trace -------------------------

@pytest.mark.parametrize("args, want", [((), [[1, 2, 3], [2, 5, 6], [3, 6, 9]]),
                                        ((False,), [[1, 2, 3], [2, 5, 6], [3, 6, 9]]),
                                        ((True,), [[1, 4, 7], [4, 5, 8], [7, 8, 9]])])
def test_complete_symm(args, want):
    a = np.arange(1, 10, dtype=np.uint8).reshape(3, 3)
    pyzenv.complete_symm(pyzenv.from_numpy(a), *args)
    assert a.tolist() == want


def test_complete_symm_refusals(arrays):
    with pytest.raises(ValueError):
        pyzenv.complete_symm(arrays.mat(np.ones((2, 3))))
    with pytest.raises(TypeError, match="overloaded function 'complete_symm'"):
        pyzenv.complete_symm(arrays.mat(np.ones((2, 2))), 0)


def test_set_identity():
    a = np.full((3, 4, 3), 9, np.uint8)
    pyzenv.set_identity(pyzenv.from_numpy(a), pyzenv.ZnScalar(1, 300, -4))
    want = np.zeros((3, 4, 3), np.uint8)
    for i in range(3):
        want[i, i] = [1, 255, 0]
    assert np.array_equal(a, want)
    b = np.full((2, 2), 9, np.uint8)
    pyzenv.set_identity(pyzenv.from_numpy(b))
    assert b.tolist() == [[1, 0], [0, 1]]
    with pytest.raises(TypeError, match="overloaded function 'set_identity'"):
        pyzenv.set_identity(pyzenv.from_numpy(b), (1, 0, 0, 0))


def test_set_identity_without_columns():
    # 2^31 - 1 rows of no column hold no element: the call returns at once
    # (walking the rows took minutes)
    rc, out, err = run_python(
        "import pyzenv\n"
        "m = pyzenv.Mat(2**31 - 1, 0, pyzenv.ZN_32FC1)\n"
        "pyzenv.set_identity(m, pyzenv.ZnScalar(1))\n"
        "print(m.rows, m.cols, m.empty())\n")
    assert (rc, out.split()) == (0, ["2147483647", "0", "True"]), err


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_determinant(arrays, dtype):
    a = RNG.standard_normal((5, 5)).astype(dtype)
    assert pyzenv.determinant(arrays.mat(a, dtype)) == pytest.approx(np.linalg.det(a.astype(np.float64)), rel=1e-9)
    assert pyzenv.determinant(arrays.mat([[1, 2], [2, 4]])) == 0.0
    with pytest.raises(ValueError):
        pyzenv.determinant(arrays.mat(np.ones((2, 3))))


def test_determinant_arguments():
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'determinant', argument 1 of type "
                                         r"'zenv::Mat const &'$"):
        z.determinant(None)
    with pytest.raises(TypeError, match=r"^in method 'determinant', argument 1 of type 'zenv::Mat const &'$"):
        z.determinant(2.0)


def test_trace():
    a = np.arange(24, dtype=np.uint8).reshape(2, 4, 3)
    m = pyzenv.from_numpy(a)
    s1, s2 = pyzenv.trace(m), pyzenv.trace(m)
    assert s1 is not s2 and s1.this != s2.this and [s1[i] for i in range(4)] == [0 + 15, 1 + 16, 2 + 17, 0]
    s1[0] = 99
    assert s2[0] == 15
    assert [pyzenv.trace(pyzenv.Mat())[i] for i in range(4)] == [0, 0, 0, 0]
    with pytest.raises(ValueError, match="invalid null reference in method 'trace'"):
        z.trace(None)
