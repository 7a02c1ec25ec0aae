"""Inversion, equation solving, eigen decompositions, polynomial roots and the
raw-buffer LU and Cholesky, against NumPy where it has a counterpart."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.small_matrices.vecx_helpers import matx_values

from .linalg_helpers import arrays, overload_text  # noqa: F401  (fixture)

IA, OA = pyzenv._InputArray, pyzenv._OutputArray
RNG = np.random.default_rng(11)
SQUARE = RNG.standard_normal((5, 5))
SPD = SQUARE @ SQUARE.T + 5 * np.eye(5)
TALL = RNG.standard_normal((6, 3))

LU, SVD, EIG, CHOL, QR, NORMAL = (pyzenv.kDecompLU, pyzenv.kDecompSVD, pyzenv.kDecompEIG, pyzenv.kDecompCholeshy,
                                  pyzenv.kDecompQR, pyzenv.kDecompNormal)


@pytest.mark.parametrize("method, src", [(LU, SQUARE), (SVD, SQUARE), (QR, SQUARE), (NORMAL, SQUARE),
                                         (CHOL, SPD), (EIG, SPD), (SVD, TALL), (QR, TALL), (NORMAL, TALL)])
@pytest.mark.parametrize("dtype, tol", [(np.float32, 1e-3), (np.float64, 1e-9)])
def test_invert_against_numpy(arrays, method, src, dtype, tol):
    dst = pyzenv.Mat()
    r = pyzenv.invert(arrays.mat(src, dtype), dst, method)
    assert isinstance(r, float) and r > 0
    assert dst.type() == (5 if dtype == np.float32 else 6)
    assert np.allclose(arrays.array(dst), np.linalg.pinv(src.astype(dtype).astype(np.float64)), rtol=tol, atol=tol)


def test_invert_ratio_of_svd(arrays):
    w = np.linalg.svd(SQUARE, compute_uv=False)
    assert pyzenv.invert(arrays.mat(SQUARE), pyzenv.Mat(), SVD) == pytest.approx(w[-1] / w[0], rel=1e-9)
    assert pyzenv.invert(arrays.mat(SQUARE), pyzenv.Mat()) == 1.0


SINGULAR = np.array([[1.0, 2.0], [2.0, 4.0]])


@pytest.mark.parametrize("method", [LU, CHOL, QR, NORMAL])
def test_singular_inverse_is_zero(arrays, method):
    dst = arrays.mat(np.full((2, 2), 7.0))
    assert pyzenv.invert(arrays.mat(SINGULAR), dst, method) == 0.0
    assert not arrays.kept[0].any()


def test_singular_inverse_by_svd_is_the_pseudo_inverse(arrays):
    dst = pyzenv.Mat()
    assert pyzenv.invert(arrays.mat(SINGULAR), dst, SVD) < 1e-12
    assert np.allclose(arrays.array(dst), np.linalg.pinv(SINGULAR))


@pytest.mark.parametrize("method", [LU, CHOL, EIG])
def test_non_square_inverse_reports_failure_with_the_transposed_shape(arrays, method):
    dst = pyzenv.Mat()
    assert pyzenv.invert(arrays.mat(TALL), dst, method) == 0.0
    assert (dst.rows, dst.cols) == (3, 6) and not arrays.array(dst).any()


@pytest.mark.parametrize("method", [LU, SVD, QR, NORMAL, CHOL, EIG])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_solve_against_numpy(arrays, method, dtype):
    a = SPD if method in (CHOL, EIG) else SQUARE
    b = RNG.standard_normal((5, 2))
    x = pyzenv.Mat()
    assert pyzenv.solve(arrays.mat(a, dtype), arrays.mat(b, dtype), x, method) is True
    tol = 1e-3 if dtype == np.float32 else 1e-9
    assert np.allclose(arrays.array(x), np.linalg.solve(a, b), rtol=tol, atol=tol)


@pytest.mark.parametrize("method", [SVD, QR, NORMAL])
def test_least_squares(arrays, method):
    b = RNG.standard_normal((6, 1))
    x = pyzenv.Mat()
    assert pyzenv.solve(arrays.mat(TALL), arrays.mat(b), x, method) is True
    assert np.allclose(arrays.array(x), np.linalg.lstsq(TALL, b, rcond=None)[0], rtol=1e-9)


@pytest.mark.parametrize("method, a", [(LU, SINGULAR), (CHOL, SINGULAR), (QR, SINGULAR), (NORMAL, SINGULAR),
                                       (LU, TALL[:2, :]), (EIG, TALL[:2, :])])
def test_solve_failure_gives_false_and_zeros(arrays, method, a):
    x = pyzenv.Mat()
    assert pyzenv.solve(arrays.mat(a), arrays.mat(np.ones((a.shape[0], 1))), x, method) is False
    assert (x.rows, x.cols) == (a.shape[1], 1) and not arrays.array(x).any()


@pytest.mark.parametrize("call", [
    lambda m: pyzenv.invert(m(np.eye(2)), pyzenv.Mat(), 99),
    lambda m: pyzenv.invert(m(np.eye(2), np.int32), pyzenv.Mat()),
    lambda m: pyzenv.invert(pyzenv.Mat(), pyzenv.Mat()),
    lambda m: pyzenv.solve(m(np.eye(2)), m(np.ones((3, 1))), pyzenv.Mat()),
    lambda m: pyzenv.solve(m(np.eye(2)), m(np.ones((2, 1)), np.float32), pyzenv.Mat()),
])
def test_solver_refusals(arrays, call):
    with pytest.raises(ValueError):
        call(arrays.mat)


@pytest.mark.parametrize("name, args, protos", [
    ("invert", (1,), ["zenv::invert(zenv::Mat const &,zenv::Mat &,zenv::DecompTypes)",
                      "zenv::invert(zenv::Mat const &,zenv::Mat &)"]),
    ("solve", (2**31,), ["zenv::solve(zenv::Mat const &,zenv::Mat const &,zenv::Mat &,zenv::DecompTypes)",
                         "zenv::solve(zenv::Mat const &,zenv::Mat const &,zenv::Mat &)"]),
])
def test_solver_dispatch(arrays, name, args, protos):
    m = arrays.mat(np.eye(2))
    text = overload_text(name, *protos)
    with pytest.raises(TypeError) as info:
        getattr(z, name)(m, None, *args[:0])
    assert str(info.value) == text
    if name == "solve":
        with pytest.raises(TypeError) as info:
            z.solve(m, m, m, *args)
        assert str(info.value) == text
        with pytest.raises(TypeError) as info:
            z.solve(m, m, m, 0, 0)
        assert str(info.value) == "solve expected at most 4 arguments, got 5\nAdditional information:\n" + text


# --- eigen decompositions -----------------------------------------------------

@pytest.mark.parametrize("dtype, tol", [(np.float32, 1e-4), (np.float64, 1e-10)])
def test_eigen_against_numpy(arrays, dtype, tol):
    values, vectors = pyzenv.Mat(), pyzenv.Mat()
    assert pyzenv.eigen(arrays.mat(SPD, dtype), values, OA(vectors)) is True
    w, v = np.linalg.eigh(SPD)
    got_w, got_v = arrays.array(values), arrays.array(vectors)
    assert got_w.shape == (5, 1) and np.allclose(got_w[:, 0], w[::-1], rtol=tol)
    for row, col in zip(got_v, v.T[::-1]):
        assert np.allclose(row, col * np.sign(col[np.argmax(np.abs(col))]), atol=tol)
        assert row[np.argmax(np.abs(row))] > 0


def test_eigen_without_vectors(arrays):
    values = pyzenv.Mat()
    assert z.eigen(arrays.mat(SPD), values) is True
    assert np.allclose(arrays.array(values)[:, 0], np.linalg.eigvalsh(SPD)[::-1])
    with pytest.raises(TypeError, match="overloaded function 'eigen'"):
        z.eigen(arrays.mat(SPD), values, None)


def test_eigen_non_symmetric(arrays):
    a = np.array([[0.0, -2.0, 0.0], [2.0, 0.0, 0.0], [0.0, 0.0, 3.0]])
    values, vectors = pyzenv.Mat(), pyzenv.Mat()
    pyzenv.eigen_non_symmetric(arrays.mat(a), values, OA(vectors))
    assert values.type() == 14 and vectors.type() == 14
    got = arrays.array(values)[:, 0]
    lam = got[:, 0] + 1j * got[:, 1]
    assert np.allclose(lam, [3, 2j, -2j])
    vec = arrays.array(vectors)
    vec = vec[..., 0] + 1j * vec[..., 1]
    for l, v in zip(lam, vec):
        assert np.allclose(a @ v, l * v) and np.isclose(np.linalg.norm(v), 1)


def test_eigen_non_symmetric_arguments(arrays):
    m = arrays.mat(np.eye(2))
    with pytest.raises(TypeError, match=r"^eigen_non_symmetric expected 3 arguments, got 2$"):
        z.eigen_non_symmetric(m, m)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'eigen_non_symmetric', argument 3 of "
                                         r"type 'zenv::OutputArray'$"):
        z.eigen_non_symmetric(m, m, None)


# --- polynomial roots ----------------------------------------------------------

@pytest.mark.parametrize("coeffs, roots", [
    ([1, -6, 11, -6], [1, 2, 3]),
    ([2, -12, 22, -12], [1, 2, 3]),
    ([-6, 11, -6], [1, 2, 3]),          # monic form
    ([1, 0, 0, -8], [2]),
    ([1, -3, 3, -1], [1, 1, 1]),
    ([0, 1, -3, 2], [1, 2]),            # quadratic
    ([0, 0, 2, -4], [2]),               # linear
    ([0, 1, 0, 1], []),
    ([0, 0, 0, 5], []),
])
def test_solve_cubic(arrays, coeffs, roots):
    dst = pyzenv.Mat()
    n = pyzenv.solve_cubic(IA(arrays.mat([coeffs])), OA(dst))
    assert n == len(roots)
    got = sorted(arrays.array(dst)[:, 0]) if n else []
    assert np.allclose(got, roots, atol=1e-6)


def test_solve_cubic_degenerate_and_arguments(arrays):
    assert pyzenv.solve_cubic(IA(arrays.mat([[0, 0, 0, 0]])), OA(pyzenv.Mat())) == -1
    with pytest.raises(ValueError):
        pyzenv.solve_cubic(IA(arrays.mat([[1, 2]])), OA(pyzenv.Mat()))
    with pytest.raises(TypeError, match=r"^solve_cubic expected 2 arguments, got 3$"):
        z.solve_cubic(IA(arrays.mat([[1, 2, 3]])), OA(pyzenv.Mat()), 1)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'solve_cubic', argument 1 of type "
                                         r"'zenv::InputArray'$"):
        z.solve_cubic(None, OA(pyzenv.Mat()))
    with pytest.raises(TypeError, match=r"^in method 'solve_cubic', argument 1 of type 'zenv::InputArray'$"):
        z.solve_cubic(arrays.mat([[1, 2, 3]]), OA(pyzenv.Mat()))


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("coeffs", [[-6, 11, -6, 1], [1, 0, 1], [2, -3, 0, 0, 1, 0], [5, 1]])
def test_solve_poly_against_numpy(arrays, dtype, coeffs):
    dst = pyzenv.Mat()
    err = pyzenv.solve_poly(IA(arrays.mat([coeffs], dtype)), OA(dst))
    got = arrays.array(dst)
    assert dst.type() == (13 if dtype == np.float32 else 14)
    roots = got[:, 0, 0] + 1j * got[:, 0, 1]
    want = np.roots(np.trim_zeros(coeffs, "b")[::-1])
    assert np.allclose(sorted(roots, key=lambda c: (c.real, c.imag)), sorted(want, key=lambda c: (c.real, c.imag)),
                       atol=1e-5 if dtype == np.float32 else 1e-9)
    assert err < 1e-9


@pytest.mark.parametrize("iters", [-5, 2**26 + 1])
def test_solve_poly_refuses_iteration_counts(arrays, iters):
    with pytest.raises(ValueError, match="max_iters"):
        pyzenv.solve_poly(IA(arrays.mat([[1, 2, 1]])), OA(pyzenv.Mat()), iters)


def test_solve_poly_with_no_iterations_returns_the_starting_points(arrays):
    dst = pyzenv.Mat()
    assert pyzenv.solve_poly(IA(arrays.mat([[-1, 0, 1]])), OA(dst), 0) > 0
    assert np.allclose(arrays.array(dst)[:, 0], [[1, 0], [0.4, 0.9]])


# --- LU and Cholesky over pointer objects --------------------------------------

def test_lu_float_solves_in_place():
    a, b = pyzenv.ZnMatx41f(1, 2, 3, 4), pyzenv.ZnMatx21f(5, 6)
    assert pyzenv.LU(a.val, 8, 2, b.val, 4, 1) == -1
    assert np.allclose(matx_values(b), np.linalg.solve([[1, 2], [3, 4]], [5, 6]))
    assert np.allclose(matx_values(a), [3, 4, 1 / 3, 2 - 4 / 3])


def test_lu_double_and_singular():
    a, b = pyzenv.ZnMatx41d(4, 2, 2, 3), pyzenv.ZnMatx21d(1, 2)
    assert pyzenv.LU(a.val, 16, 2, b.val, 8, 1) == 1
    assert np.allclose(matx_values(b), np.linalg.solve([[4, 2], [2, 3]], [1, 2]), rtol=1e-14)
    assert pyzenv.LU(pyzenv.ZnMatx41d(1, 2, 2, 4).val, 16, 2, None, 0, 0) == 0
    assert pyzenv.LU(None, 0, 0, None, 0, 0) == 1
    assert pyzenv.LU(pyzenv.ZnMatx11d(5).val, 8, 1, None, 0, 0) == 1


@pytest.mark.parametrize("vals, ok", [((4, 2, 2, 3), True), ((1, 2, 2, 1), False)])
def test_cholesky(vals, ok):
    a, b = pyzenv.ZnMatx41d(*vals), pyzenv.ZnMatx21d(1, 2)
    assert pyzenv.Cholesky(a.val, 16, 2, b.val, 8, 1) is ok
    if ok:
        l = np.linalg.cholesky(np.array(vals, float).reshape(2, 2))
        got = matx_values(a)
        assert np.allclose([got[0], got[2], got[3]], [l[0, 0], l[1, 0], l[1, 1]]) and got[1] == 2
        assert np.allclose(matx_values(b), np.linalg.solve(np.reshape(vals, (2, 2)), [1, 2]))


@pytest.mark.parametrize("entry", ["LU", "Cholesky"])
@pytest.mark.parametrize("args, text", [
    (lambda f, d: (f.val, 8, 3, None, 0, 0), "argument 1 of type 'float *': the pointer reaches 16 bytes, the call needs 28"),
    (lambda f, d: (f.val, 16, 2, None, 0, 0), "argument 1 of type 'float *': the pointer reaches 16 bytes, the call needs 24"),
    (lambda f, d: (d.val, 16, 2, pyzenv.ZnMatx21d().val, 8, 2),
     "argument 4 of type 'double *': the pointer reaches 16 bytes, the call needs 24"),
    (lambda f, d: (f.val, 2**63, 3, None, 0, 0),
     "argument 1 of type 'float *': the pointer reaches 16 bytes, the call needs more than 16"),
    (lambda f, d: (None, 8, 2, None, 0, 0), None),
])
def test_buffers_beyond_their_objects_are_refused(entry, args, text):
    f, d = pyzenv.ZnMatx41f(1, 2, 3, 4), pyzenv.ZnMatx41d(4, 2, 2, 3)
    before = matx_values(f), matx_values(d)
    with pytest.raises(ValueError) as info:
        getattr(pyzenv, entry)(*args(f, d))
    if text is None:
        text = "invalid null reference in method '%s', argument 1 of type 'float *'" % entry
        assert str(info.value) == text
    else:
        assert str(info.value) == "in method '%s', %s" % (entry, text)
    assert (matx_values(f), matx_values(d)) == before


@pytest.mark.parametrize("entry", ["LU", "Cholesky"])
def test_lu_cholesky_dispatch(entry):
    f, d = pyzenv.ZnMatx41f(), pyzenv.ZnMatx41d()
    text = overload_text(entry, "zenv::%s(float *,size_t,int,float *,size_t,int)" % entry,
                         "zenv::%s(double *,size_t,int,double *,size_t,int)" % entry)
    for args in [(f.val, 8, 2, d.val, 8, 1), (f.val, -1, 2, None, 0, 0), (f.val, 8, 2, None, 0),
                 ([1.0, 2.0], 8, 1, None, 0, 0)]:
        with pytest.raises(TypeError) as info:
            getattr(z, entry)(*args)
        assert str(info.value) == text
    with pytest.raises(TypeError) as info:
        getattr(z, entry)(f.val, 8, 2, None, 0, 0, 0)
    assert str(info.value) == "%s expected at most 6 arguments, got 7\nAdditional information:\n%s" % (entry, text)
    assert getattr(z, entry)(d.val, 16, 0, None, 0, 0) in (1, True)
