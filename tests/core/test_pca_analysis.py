"""Principal component analysis: the analysis against NumPy (row and column
samples, the scrambled path, the component count and the retained
variance), projection round trips, the free functions, the dispatchers and
the lifetime of the PCA proxies."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python

from .linalg_helpers import arrays, overload_text  # noqa: F401  (fixture)

RNG = np.random.default_rng(23)

NEW_TEXT = overload_text(
    "new_PCA", "zenv::PCA::PCA()", "zenv::PCA::PCA(zenv::Mat const &,zenv::Mat const &,zenv::PCA::Flags,int)",
    "zenv::PCA::PCA(zenv::Mat const &,zenv::Mat const &,zenv::PCA::Flags)",
    "zenv::PCA::PCA(zenv::Mat const &,zenv::Mat const &,zenv::PCA::Flags,double)")
COMPUTE_TEXT = overload_text(
    "pca_compute", "zenv::pca_compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,int)",
    "zenv::pca_compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &)",
    "zenv::pca_compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &,int)",
    "zenv::pca_compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &)",
    "zenv::pca_compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,double)",
    "zenv::pca_compute(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::Mat &,double)")


def samples(n, d, rank=None):
    """n samples of d values with distinct variances along random axes."""
    rank = rank or min(n, d)
    basis = np.linalg.qr(RNG.standard_normal((d, d)))[0][:, :rank]
    coeff = RNG.standard_normal((n, rank)) * np.linspace(5, 1, rank)
    return coeff @ basis.T + RNG.standard_normal(d) * 3


def reference(x):
    """Eigenvalues (descending) and unit eigenvectors (rows) of the biased
    covariance of the rows of x, signs as the library fixes them."""
    a = x - x.mean(axis=0)
    _, s, vt = np.linalg.svd(a, full_matrices=False)
    vt = vt * np.sign(vt[np.arange(len(vt)), np.argmax(np.abs(vt), axis=1)])[:, None]
    return s ** 2 / len(x), vt


@pytest.mark.parametrize("n, d", [(40, 5), (4, 9)], ids=["covariance", "scrambled"])
@pytest.mark.parametrize("dtype, tol", [(np.float32, 1e-4), (np.float64, 1e-10)])
def test_analysis_against_numpy(arrays, n, d, dtype, tol):
    x = samples(n, d).astype(dtype)
    p = pyzenv.PCA(arrays.mat(x, dtype), pyzenv.Mat(), pyzenv.PCA.kDataAsRow)
    values, vectors = reference(x.astype(np.float64))
    k = min(n, d)
    ev, vec, mean = arrays.array(p.eigenvalues), arrays.array(p.eigenvectors), arrays.array(p.mean)
    assert ev.shape == (k, 1) and vec.shape == (k, d) and mean.shape == (1, d)
    assert p.eigenvectors.type() == (pyzenv.ZN_32FC1 if dtype == np.float32 else pyzenv.ZN_64FC1)
    assert np.allclose(ev[:, 0], values[:k], rtol=tol * 10, atol=tol * values[0])
    assert np.allclose(mean[0], x.astype(np.float64).mean(axis=0), rtol=tol, atol=tol)
    # directions of (numerically) zero variance are any unit vectors: compare the rest
    live = values[:k] > 1e-6 * values[0]
    assert np.allclose(vec[live], vectors[:k][live], atol=tol * 100)
    assert np.allclose(vec[live] @ vec[live].T, np.eye(live.sum()), atol=tol * 100)


def test_column_samples_and_round_trip(arrays):
    x = samples(30, 4)
    p = pyzenv.PCA(arrays.mat(x.T), pyzenv.Mat(), pyzenv.PCA.kDataAsCol)
    assert (p.mean.rows, p.mean.cols) == (4, 1)
    rows = pyzenv.PCA(arrays.mat(x), pyzenv.Mat(), pyzenv.PCA.kDataAsRow)
    assert np.allclose(arrays.array(p.eigenvectors), arrays.array(rows.eigenvectors))
    y = p.project(arrays.mat(x.T))                       # 4 x 30: components as rows
    assert (y.rows, y.cols) == (4, 30)
    assert np.allclose(arrays.array(y).T, arrays.array(rows.project(arrays.mat(x))))
    assert np.allclose(arrays.array(p.back_project(y)), x.T)
    back = arrays.mat(np.zeros((30, 4)))
    assert rows.back_project(rows.project(arrays.mat(x)), back) is None
    assert np.allclose(arrays.kept[-1], x)               # written into the destination's own storage


@pytest.mark.parametrize("fourth, count", [(2, 2), (0, 5), (9, 5), (0.5, None), (0.99, None), (1.0, 5), (0.0, 1)])
def test_component_count_and_retained_variance(arrays, fourth, count):
    x = samples(50, 5)
    p = pyzenv.PCA(arrays.mat(x), pyzenv.Mat(), 0, fourth)
    values, _ = reference(x)
    if count is None:
        share = np.cumsum(values) / values.sum()
        count = int(np.argmax(share >= fourth - 1e-12)) + 1
    assert p.eigenvectors.rows == p.eigenvalues.rows == count
    y = p.project(arrays.mat(x))
    assert (y.rows, y.cols) == (50, count)


def test_given_mean_is_used(arrays):
    x = samples(20, 3)
    given = np.array([[1.0, 2.0, 3.0]])
    for flags, mean in [(pyzenv.PCA.kUseAge, arrays.mat(given)), (0, arrays.mat(given.T))]:
        p = pyzenv.PCA(arrays.mat(x), mean, flags)
        assert np.allclose(arrays.array(p.mean), given)
        a = x - given
        values = np.sort(np.linalg.eigvalsh(a.T @ a / len(x)))[::-1]
        assert np.allclose(arrays.array(p.eigenvalues)[:, 0], values)
    with pytest.raises(ValueError, match="The mean is empty"):
        pyzenv.PCA(arrays.mat(x), pyzenv.Mat(), pyzenv.PCA.kUseAge)
    with pytest.raises(ValueError, match="one value per sample component"):
        pyzenv.PCA(arrays.mat(x), arrays.mat([[1.0, 2.0]]), 0)


def test_free_functions_match_the_class(arrays):
    x = samples(25, 4)
    p = pyzenv.PCA(arrays.mat(x), pyzenv.Mat(), 0, 3)
    mean, vectors, values = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
    z.pca_compute(arrays.mat(x), mean, vectors, values, 3)
    for a, b in ((mean, p.mean), (vectors, p.eigenvectors), (values, p.eigenvalues)):
        assert np.array_equal(arrays.array(a), arrays.array(b))
    m2, v2 = pyzenv.Mat(), pyzenv.Mat()
    z.pca_compute(arrays.mat(x), m2, v2, 0.5)                # double form
    assert v2.rows == pyzenv.PCA(arrays.mat(x), pyzenv.Mat(), 0, 0.5).eigenvectors.rows
    proj, back = pyzenv.Mat(), pyzenv.Mat()
    z.pca_project(arrays.mat(x), mean, vectors, proj)
    assert np.array_equal(arrays.array(proj), arrays.array(p.project(arrays.mat(x))))
    z.pca_back_project(proj, mean, vectors, back)
    assert np.array_equal(arrays.array(back), arrays.array(p.back_project(proj)))
    with pytest.raises(ValueError) as err:
        z.pca_project(arrays.mat(x), mean, vectors, None)
    assert str(err.value) == "invalid null reference in method 'pca_project', argument 4 of type 'zenv::Mat &'"
    with pytest.raises(TypeError, match=r"^pca_back_project expected 4 arguments, got 3$"):
        z.pca_back_project(proj, mean, vectors)


def test_refusals_of_the_library(arrays):
    p = pyzenv.PCA()
    with pytest.raises(ValueError, match="The analysis is empty"):
        p.project(arrays.mat(np.ones((2, 2))))
    with pytest.raises(ValueError, match="The data is empty"):
        pyzenv.PCA(pyzenv.Mat(), pyzenv.Mat(), 0)
    q = pyzenv.PCA(arrays.mat(samples(10, 3)), pyzenv.Mat(), 0)
    with pytest.raises(ValueError, match="one value per sample component"):
        q.project(arrays.mat(np.ones((2, 4))))
    with pytest.raises(ValueError, match="one value per component kept"):
        q.back_project(arrays.mat(np.ones((2, 4))))


def test_dispatch(arrays):
    x = arrays.mat(samples(12, 4))
    m = pyzenv.Mat()
    # the fourth argument chooses the form: int counts, float keeps variance
    assert z.new_PCA(x, m, 0, 2) is not None
    for fourth, rows in [(2, 2), (True, 1), (0.6, None), (2 ** 31, 4)]:
        p = pyzenv.PCA(x, m, 0, fourth)
        if rows is not None:
            assert p.eigenvectors.rows == rows          # 2**31 is a share above 1: everything
    assert pyzenv.PCA(x, m, 4).eigenvectors.rows == 4   # flags passed on unchecked
    for args in [(x,), (x, m), (x, None, 0), (x, m, 2 ** 31, 5)]:
        with pytest.raises(TypeError) as err:
            z.new_PCA(*args)
        assert str(err.value) == NEW_TEXT
    with pytest.raises(TypeError) as err:
        z.new_PCA(x, m, 0, 1, 2)
    assert str(err.value) == "new_PCA expected at most 4 arguments, got 5\nAdditional information:\n" + NEW_TEXT
    e, v = pyzenv.Mat(), pyzenv.Mat()
    z.pca_compute(x, m, e, v)                            # a Mat fourth: the four-matrix form
    assert v.rows == 4
    for args in [(x, m), (x, m, e, "1"), (x, m, e, v, None)]:
        with pytest.raises(TypeError) as err:
            z.pca_compute(*args)
        assert str(err.value) == COMPUTE_TEXT
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function 'PCA_project'"):
        z.PCA_project(pyzenv.PCA(), None)


def test_call_and_member_views(arrays):
    p = pyzenv.PCA()
    r = p(arrays.mat(samples(10, 3)), pyzenv.Mat(), 0)
    assert r is not p and not r.thisown and r.this == p.this
    del r
    assert p.eigenvectors.rows == 3
    view = p.eigenvectors
    p.eigenvectors = arrays.mat(np.eye(2))
    assert (view.rows, view.cols) == (2, 2)
    with pytest.raises(ValueError) as err:
        p.mean = None
    assert str(err.value) == "invalid null reference in method 'PCA_mean_set', argument 2 of type 'zenv::Mat *'"
    assert z.PCA_mean_set(None, arrays.mat(np.eye(2))) is None
    assert z.delete_PCA(None) is None


@pytest.mark.parametrize("entry, args", [("PCA___call__", ("m", "m", 0)), ("PCA_project", ("m",)),
                                         ("PCA_back_project", ("m", "m")), ("PCA_eigenvalues_get", ()),
                                         ("PCA_mean_get", ())])
def test_none_as_self_raises(arrays, entry, args):
    m = arrays.mat(np.eye(2))
    with pytest.raises(TypeError, match=r"in method '%s', argument 1 of type 'zenv::PCA (const )?\*'" % entry):
        getattr(z, entry)(None, *[m if a == "m" else a for a in args])


def test_delete_of_a_borrowed_proxy_and_views_after_delete():
    code = """
import numpy as np, _pyzenv as z, pyzenv
x = np.array([[1.0, 2.0], [3.0, 5.0], [4.0, 4.0], [0.0, 1.0]])
src = pyzenv.Mat(4, 2, 6, pyzenv.from_numpy(x.view(np.uint8)).data)
p = pyzenv.PCA(src, pyzenv.Mat(), 0)
r = p(src, pyzenv.Mat(), 0)
z.delete_PCA(r)                 # borrowed: frees nothing
print(p.eigenvalues.rows)
mean = p.mean
z.delete_PCA(p)
try:
    p.project(src)
except TypeError as e:
    print(e)
del p, r
print(mean.rows, mean.cols, mean.type())
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split("\n")[:3] == ["2", "in method 'PCA_project', argument 1 of type 'zenv::PCA const *'", "1 2 6"]
