"""The singular value decomposition: reconstruction, flags, back
substitution, solve_z, the argument rules and the lifetime of its proxies."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python

from .linalg_helpers import arrays, overload_text  # noqa: F401  (fixture)

RNG = np.random.default_rng(3)
SHAPES = [(5, 3), (3, 5), (4, 4)]


def signs_ok(vt):
    return all(row[np.argmax(np.abs(row))] > 0 for row in vt)


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("dtype, tol", [(np.float32, 1e-5), (np.float64, 1e-12)])
def test_decomposition_reconstructs(arrays, shape, dtype, tol):
    a = RNG.standard_normal(shape).astype(dtype)
    s = pyzenv.SVD(arrays.mat(a, dtype))
    u, w, vt = arrays.array(s.u), arrays.array(s.w), arrays.array(s.vt)
    k = min(shape)
    assert u.shape == (shape[0], k) and w.shape == (k, 1) and vt.shape == (k, shape[1])
    assert s.u.type() == s.w.type() == s.vt.type() == (5 if dtype == np.float32 else 6)
    assert np.all(np.diff(w[:, 0]) <= 0)
    assert np.allclose(w[:, 0], np.linalg.svd(a.astype(np.float64), compute_uv=False), rtol=tol * 10)
    assert np.allclose((u * w[:, 0]) @ vt, a, atol=tol * 10)
    assert signs_ok(vt)


@pytest.mark.parametrize("shape", SHAPES)
def test_full_and_no_uv(arrays, shape):
    a = RNG.standard_normal(shape)
    w, u, vt = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    pyzenv.SVD.compute(arrays.mat(a), w, u, vt, pyzenv.SVD.kFullUV)
    U, W, VT = arrays.array(u), arrays.array(w)[:, 0], arrays.array(vt)
    assert U.shape == (shape[0], shape[0]) and VT.shape == (shape[1], shape[1])
    assert np.allclose(U.T @ U, np.eye(shape[0])) and np.allclose(VT @ VT.T, np.eye(shape[1]))
    sigma = np.zeros(shape)
    sigma[:len(W), :len(W)] = np.diag(W)
    assert np.allclose(U @ sigma @ VT, a) and signs_ok(VT)
    s = pyzenv.SVD(arrays.mat(a), pyzenv.SVD.kNoUV)
    assert s.u.empty() and s.vt.empty() and np.allclose(arrays.array(s.w)[:, 0], W)
    w2 = pyzenv.Mat()
    pyzenv.SVD.compute(arrays.mat(a), w2)
    assert np.allclose(arrays.array(w2)[:, 0], W)


def test_results_are_deterministic(arrays):
    a = RNG.standard_normal((6, 4))
    first = pyzenv.SVD(arrays.mat(a))
    second = pyzenv.SVD(arrays.mat(a))
    assert np.array_equal(arrays.array(first.vt), arrays.array(second.vt))
    assert np.array_equal(arrays.array(first.u), arrays.array(second.u))


def test_svd_decomp_matches_compute(arrays):
    a = RNG.standard_normal((4, 3))
    w, u, vt = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    pyzenv.svd_decomp(arrays.mat(a), w, u, vt)
    s = pyzenv.SVD(arrays.mat(a))
    for x, y in ((w, s.w), (u, s.u), (vt, s.vt)):
        assert np.array_equal(arrays.array(x), arrays.array(y))


@pytest.mark.parametrize("shape", [(6, 3), (3, 3)])
def test_back_subst_solves_least_squares(arrays, shape):
    a, b = RNG.standard_normal(shape), RNG.standard_normal((shape[0], 2))
    s = pyzenv.SVD(arrays.mat(a))
    x1, x2, x3 = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    s.back_subst(arrays.mat(b), x1)
    pyzenv.SVD.back_subst(s.w, s.u, s.vt, arrays.mat(b), x2)
    pyzenv.svd_back_subst(s.w, s.u, s.vt, arrays.mat(b), x3)
    want = np.linalg.lstsq(a, b, rcond=None)[0]
    for x in (x1, x2, x3):
        assert np.allclose(arrays.array(x), want)
    pinv = pyzenv.Mat()
    s.back_subst(pyzenv.Mat(), pinv)
    assert np.allclose(arrays.array(pinv), np.linalg.pinv(a))


def test_back_subst_cuts_small_singular_values(arrays):
    a = np.array([[1.0, 2.0], [2.0, 4.0]])
    s = pyzenv.SVD(arrays.mat(a))
    x = pyzenv.Mat()
    s.back_subst(arrays.mat([[1.0], [2.0]]), x)
    assert np.allclose(arrays.array(x), np.linalg.pinv(a) @ [[1.0], [2.0]])


@pytest.mark.parametrize("shape, rank", [((2, 3), 2), ((3, 2), 1), ((3, 3), 2), ((4, 4), 4)])
def test_solve_z(arrays, shape, rank):
    a = RNG.standard_normal((shape[0], rank)) @ RNG.standard_normal((rank, shape[1]))
    dst = arrays.mat(np.zeros((7, 7), np.float32), np.float32)
    pyzenv.SVD.solve_z(arrays.mat(a), dst)
    zv = arrays.array(dst)
    assert zv.shape == (shape[1], 1) and dst.type() == 6
    flags = pyzenv.SVD.kFullUV if shape[0] < shape[1] else pyzenv.SVD.kDefault
    assert np.allclose(zv[:, 0], arrays.array(pyzenv.SVD(arrays.mat(a), flags).vt)[-1])
    assert np.isclose(np.linalg.norm(zv), 1)
    if rank < shape[1]:
        assert np.allclose(a @ zv, 0, atol=1e-10)


def test_solve_z_of_an_empty_source_raises():
    dst = pyzenv.Mat()
    with pytest.raises(ValueError):
        pyzenv.SVD.solve_z(pyzenv.Mat(), dst)
    assert dst.empty()


def test_refusals(arrays):
    with pytest.raises(ValueError):
        pyzenv.SVD(arrays.mat(np.ones((2, 2)), np.int32))
    with pytest.raises(ValueError):
        pyzenv.SVD(pyzenv.Mat())
    s = pyzenv.SVD(arrays.mat(np.eye(2)))
    with pytest.raises(ValueError):
        s.back_subst(arrays.mat(np.ones((3, 1))), pyzenv.Mat())


# --- entries and lifetimes ------------------------------------------------------

NEW_TEXT = overload_text("new_SVD", "zenv::SVD::SVD()", "zenv::SVD::SVD(zenv::Mat const &,zenv::SVD::Flags)",
                         "zenv::SVD::SVD(zenv::Mat const &)")
CALL_TEXT = overload_text("SVD___call__", "zenv::SVD::operator ()(zenv::Mat const &,zenv::SVD::Flags)",
                          "zenv::SVD::operator ()(zenv::Mat const &)")
COMPUTE_TEXT = overload_text(
    "SVD_compute",
    "zenv::SVD::compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &,zenv::SVD::Flags)",
    "zenv::SVD::compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &)",
    "zenv::SVD::compute(zenv::Mat const &,zenv::Mat &,zenv::SVD::Flags)",
    "zenv::SVD::compute(zenv::Mat const &,zenv::Mat &)")
BACK_TEXT = overload_text(
    "SVD_back_subst",
    "zenv::SVD::back_subst(zenv::Mat const &,zenv::Mat const &,zenv::Mat const &,zenv::Mat const &,zenv::Mat &)",
    "zenv::SVD::back_subst(zenv::Mat const &,zenv::Mat &) const")
DECOMP_TEXT = overload_text(
    "svd_decomp", "zenv::svd_decomp(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &,zenv::SVD::Flags)",
    "zenv::svd_decomp(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &)")


def test_constants_and_empty_construction():
    assert (z.SVD_kDefault, z.SVD_kModifyA, z.SVD_kNoUV, z.SVD_kFullUV) == (0, 1, 2, 4)
    s = pyzenv.SVD()
    assert s.u.empty() and s.w.empty() and s.vt.empty()


@pytest.mark.parametrize("call, text", [
    (lambda m: z.new_SVD(m, 2**31), NEW_TEXT),
    (lambda m: z.new_SVD(m, 1.0), NEW_TEXT),
    (lambda m: z.new_SVD(None), NEW_TEXT),
    (lambda m: z.SVD_compute(m), COMPUTE_TEXT),
    (lambda m: z.SVD_back_subst(m, m, m, m), BACK_TEXT),
    (lambda m: z.svd_decomp(m, m, m), DECOMP_TEXT),
])
def test_overload_refusals(arrays, call, text):
    with pytest.raises(TypeError) as info:
        call(arrays.mat(np.eye(2)))
    assert str(info.value) == text


def test_count_errors(arrays):
    m = arrays.mat(np.eye(2))
    with pytest.raises(TypeError) as info:
        z.new_SVD(m, 0, 0)
    assert str(info.value) == "new_SVD expected at most 2 arguments, got 3\nAdditional information:\n" + NEW_TEXT
    with pytest.raises(TypeError, match=r"^SVD_solve_z expected 2 arguments, got 1$"):
        z.SVD_solve_z(m)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'SVD_solve_z', argument 2 of type "
                                         r"'zenv::Mat &'$"):
        z.SVD_solve_z(m, None)
    with pytest.raises(TypeError, match=r"^in method 'SVD_solve_z', argument 1 of type 'zenv::Mat const &'$"):
        z.SVD_solve_z(1, m)


def test_flags_pass_through(arrays):
    a = arrays.mat(RNG.standard_normal((3, 2)))
    assert pyzenv.SVD(a, True).u.rows == 3  # kModifyA changes nothing
    s = pyzenv.SVD()
    assert z.SVD___call__(s, a, 2) is not s and s.u.empty()


def test_call_returns_a_borrowed_proxy(arrays):
    s = pyzenv.SVD()
    r = s(arrays.mat(np.diag([3.0, 2.0])))
    assert r is not s and not r.thisown
    del r
    assert arrays.array(s.w)[:, 0].tolist() == [3.0, 2.0]


def test_member_views_share_the_member(arrays):
    s = pyzenv.SVD()
    v1, v2 = s.u, s.u
    s.u = arrays.mat(np.eye(3))
    assert v1.rows == v2.rows == 3
    with pytest.raises(ValueError, match=r"invalid null reference in method 'SVD_u_set', argument 2"):
        s.u = None
    assert z.SVD_u_set(None, arrays.mat(np.eye(2))) is None
    assert z.delete_SVD(None) is None


@pytest.mark.parametrize("entry, args", [("SVD___call__", ("m",)), ("SVD_back_subst", ("m", "m")),
                                         ("SVD_u_get", ()), ("SVD_vt_get", ())])
def test_none_as_self_raises(arrays, entry, args):
    m = arrays.mat(np.eye(2))
    with pytest.raises(TypeError, match=r"argument 1 of type 'zenv::SVD"):
        getattr(z, entry)(None, *[m for _ in args])


def test_views_survive_delete_svd():
    code = """
import numpy as np, _pyzenv as z, pyzenv
a = np.array([[3.0, 0.0], [0.0, 2.0]])
src = pyzenv.Mat(2, 2, 6, pyzenv.from_numpy(a.view(np.uint8)).data)
s = pyzenv.SVD(src)
w = s.w
r = s(src)
z.delete_SVD(r)
z.delete_SVD(s)
try:
    s.u
except TypeError as e:
    print("refused")
del s
print(w.rows, w.cols, w.type())
out = np.zeros((2, 1))
pyzenv.gemm(pyzenv._InputArray(w), pyzenv._InputArray(pyzenv.Mat(1, 1, 6, pyzenv.from_numpy(np.ones((1, 1)).view(np.uint8)).data)),
            1.0, pyzenv._InputArray(), 0.0, pyzenv._OutputArray(pyzenv.Mat(2, 1, 6, pyzenv.from_numpy(out.view(np.uint8)).data)))
print(out.ravel().tolist())
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split("\n")[:3] == ["refused", "2 1 6", "[3.0, 2.0]"]
