"""Linear discriminant analysis: separation of classes in both argument
families, the directions against NumPy, projection and reconstruction, the
shared result matrices, the dispatchers and the lifetime of LDA proxies."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python

from .linalg_helpers import arrays, overload_text  # noqa: F401  (fixture)

RNG = np.random.default_rng(31)

NEW_TEXT = overload_text(
    "new_LDA", "zenv::LDA::LDA(int)", "zenv::LDA::LDA()",
    "zenv::LDA::LDA(zenv::InputArrayOfArrays,zenv::InputArray,int)",
    "zenv::LDA::LDA(zenv::InputArrayOfArrays,zenv::InputArray)",
    "zenv::LDA::LDA(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &,zenv::Mat const &,int)",
    "zenv::LDA::LDA(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &,zenv::Mat const &)")
COMPUTE_TEXT = overload_text(
    "LDA_compute", "zenv::LDA::compute(zenv::InputArrayOfArrays,zenv::InputArray)",
    "zenv::LDA::compute(std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &,zenv::Mat const &)")


def two_classes(n=40):
    """Two classes apart along (1, 1, 0), spread more widely along the third axis
    than along that one."""
    cov = np.array([[1.0, 0.5, 0.0], [0.5, 1.0, 0.0], [0.0, 0.0, 16.0]])
    a = RNG.multivariate_normal([0, 0, 0], cov, n)
    b = RNG.multivariate_normal([6, 6, 0], cov, n)
    return np.vstack([a, b]), np.repeat([0, 1], n)


def fisher_direction(x, labels):
    """The two-class discriminant: Sw⁻¹ (μ1 − μ0), unit, largest component positive."""
    m0, m1 = x[labels == 0].mean(axis=0), x[labels == 1].mean(axis=0)
    sw = sum((x[labels == k] - m).T @ (x[labels == k] - m) for k, m in ((0, m0), (1, m1)))
    w = np.linalg.solve(sw, m1 - m0)
    w /= np.linalg.norm(w)
    return w * np.sign(w[np.argmax(np.abs(w))])


def families(arrays, x, labels):
    """The same samples and labels in every accepted form: a list of one row
    per sample and a list of one matrix (concrete family), and adapters over
    either (adapter family)."""
    per_row = pyzenv.ZnMatVec()
    for row in x:
        per_row.append(arrays.mat(row))
    whole = pyzenv.ZnMatVec()
    whole.append(arrays.mat(x))
    lab = arrays.mat(labels[:, None], np.int32)
    return {
        "list of rows": (per_row, lab),
        "list of one matrix": (whole, lab),
        "adapter of a list": (pyzenv._InputArray(per_row), pyzenv._InputArray(lab)),
        "adapter of a matrix": (pyzenv._InputArray(arrays.mat(x)), pyzenv._InputArray(lab)),
    }


@pytest.mark.parametrize("form", ["list of rows", "list of one matrix", "adapter of a list", "adapter of a matrix"])
def test_two_classes_separate(arrays, form):
    x, labels = two_classes()
    src, lab = families(arrays, x, labels)[form]
    lda = pyzenv.LDA(src, lab)
    w = arrays.array(lda.eigenvectors())
    assert w.shape == (3, 1) and lda.eigenvalues().cols == 1
    assert np.allclose(w[:, 0], fisher_direction(x, labels), atol=1e-8)
    y = arrays.array(lda.project(arrays.mat(x)))[:, 0]
    assert y[labels == 0].max() < y[labels == 1].min() or y[labels == 1].max() < y[labels == 0].min()
    # the same through compute on a model made empty
    empty = pyzenv.LDA()
    assert empty.compute(src, lab) is None
    assert np.array_equal(arrays.array(empty.eigenvectors()), w)


def test_three_classes_and_the_component_count(arrays):
    means = np.array([[0, 0, 0, 0], [4, 0, 1, 0], [0, 4, 0, 2]])
    x = np.vstack([m + RNG.standard_normal((30, 4)) for m in means])
    labels = np.repeat([5, -1, 2], 30)                  # any label values
    src, lab = families(arrays, x, labels)["list of one matrix"]
    lda = pyzenv.LDA(src, lab)
    w, ev = arrays.array(lda.eigenvectors()), arrays.array(lda.eigenvalues())
    assert w.shape == (4, 2) and ev.shape == (1, 2) and ev[0, 0] >= ev[0, 1] > 0
    # the directions solve Sb w = λ Sw w
    mu = x.mean(axis=0)
    sw = sum((x[labels == k] - x[labels == k].mean(axis=0)).T @ (x[labels == k] - x[labels == k].mean(axis=0))
             for k in (5, -1, 2))
    sb = sum(30 * np.outer(x[labels == k].mean(axis=0) - mu, x[labels == k].mean(axis=0) - mu) for k in (5, -1, 2))
    for j in range(2):
        assert np.allclose(sb @ w[:, j], ev[0, j] * (sw @ w[:, j]), rtol=1e-6, atol=1e-6 * np.abs(sb).max())
    assert np.allclose(np.linalg.norm(w, axis=0), 1)
    one = pyzenv.LDA(src, lab, 1)
    assert np.allclose(arrays.array(one.eigenvectors())[:, 0], w[:, 0])
    assert pyzenv.LDA(src, lab, 7).eigenvectors().cols == 2


def test_projection_and_reconstruction(arrays):
    x, labels = two_classes(10)
    src, lab = families(arrays, x, labels)["list of rows"]
    lda = pyzenv.LDA(src, lab)
    w = arrays.array(lda.eigenvectors())
    probe = RNG.standard_normal((5, 3))
    mean = probe.mean(axis=0)
    y = arrays.array(lda.project(pyzenv._InputArray(arrays.mat(probe))))
    assert np.allclose(y, probe @ w)
    assert np.allclose(arrays.array(lda.reconstruct(arrays.mat(y))), y @ w.T)
    assert np.allclose(arrays.array(lda.project(arrays.mat(probe[0]))), probe[:1] @ w)   # one sample
    for family in (lambda m: m, pyzenv._InputArray):
        sp = z.LDA_subspace_project(*(family(arrays.mat(v)) for v in (w, mean, probe)))
        assert np.allclose(arrays.array(sp), (probe - mean) @ w)
        sr = z.LDA_subspace_reconstruct(*(family(arrays.mat(v)) for v in (w, mean[:, None], y)))
        assert np.allclose(arrays.array(sr), y @ w.T + mean)
    with pytest.raises(ValueError, match="rows of 3 values"):
        lda.project(arrays.mat(np.ones((2, 4))))


def test_result_matrices_share_the_model(arrays):
    x, labels = two_classes(10)
    src, lab = families(arrays, x, labels)["list of rows"]
    lda = pyzenv.LDA(src, lab)
    a, b = z.LDA_eigenvalues(lda), z.LDA_eigenvalues(lda)
    assert a is not b and a.thisown and b.thisown
    a.set_to(pyzenv.ZnScalar(42.0))
    assert arrays.array(b)[0, 0] == 42.0 and arrays.array(lda.eigenvalues())[0, 0] == 42.0
    kept = lda.eigenvectors()
    del lda
    assert (kept.rows, kept.cols) == (3, 1)


def test_refusals_of_the_library(arrays):
    x = RNG.standard_normal((6, 2))
    with pytest.raises(ValueError, match="at least two classes"):
        pyzenv.LDA(pyzenv._InputArray(arrays.mat(x)), pyzenv._InputArray(arrays.mat(np.zeros(6))))
    with pytest.raises(ValueError, match="one label per sample"):
        pyzenv.LDA(pyzenv._InputArray(arrays.mat(x)), pyzenv._InputArray(arrays.mat(np.arange(5) % 2)))
    uneven = pyzenv.ZnMatVec()
    uneven.append(arrays.mat(np.ones(3)))
    uneven.append(arrays.mat(np.ones(2)))
    with pytest.raises(ValueError, match="same number of elements"):
        pyzenv.LDA(uneven, arrays.mat([0, 1]))
    with pytest.raises(ValueError, match="The model is empty"):
        pyzenv.LDA().project(arrays.mat(x))


def test_dispatch(arrays):
    x, labels = two_classes(5)
    fam = families(arrays, x, labels)
    vec, lab = fam["list of rows"]
    ia, il = fam["adapter of a matrix"]
    assert z.new_LDA() is not None and z.new_LDA(0) is not None and z.new_LDA(True) is not None
    # an output adapter stands for an input one
    pyzenv.LDA(pyzenv._OutputArray(arrays.mat(x)), pyzenv._InputOutputArray(arrays.mat(labels, np.int32)), 1)
    for args in [(2 ** 31,), (2.0,), ([arrays.mat(r) for r in x], lab), (arrays.mat(x), lab), (ia, lab, 2),
                 (vec, il), (vec, lab, 2 ** 31)]:
        with pytest.raises(TypeError) as err:
            z.new_LDA(*args)
        assert str(err.value) == NEW_TEXT
    with pytest.raises(TypeError) as err:
        z.new_LDA(vec, lab, 1, 2)
    assert str(err.value) == "new_LDA expected at most 3 arguments, got 4\nAdditional information:\n" + NEW_TEXT
    model = pyzenv.LDA()
    for args in [(model, vec, None), (model, vec), (model, ia, lab)]:
        with pytest.raises(TypeError) as err:
            z.LDA_compute(*args)
        assert str(err.value) == COMPUTE_TEXT
    with pytest.raises(TypeError, match="in method 'LDA_eigenvalues', argument 1 of type 'zenv::LDA const \\*'"):
        z.LDA_eigenvalues(arrays.mat(x))
    with pytest.raises(TypeError, match="in method 'delete_LDA', argument 1 of type 'zenv::LDA \\*'"):
        z.delete_LDA(arrays.mat(x))
    assert z.delete_LDA(None) is None


def test_none_as_self_and_use_after_delete():
    code = """
import numpy as np, _pyzenv as z, pyzenv
m = pyzenv.Mat()
for call in (lambda: z.LDA_project(None, m), lambda: z.LDA_eigenvectors(None),
             lambda: z.LDA_compute(None, pyzenv.ZnMatVec(), m)):
    try:
        call()
    except TypeError as e:
        print(e)
lda = pyzenv.LDA(3)
z.delete_LDA(lda)
for call in (lambda: lda.eigenvalues(), lambda: lda.reconstruct(m)):
    try:
        call()
    except TypeError as e:
        print(e)
z.delete_LDA(lda)
del lda
print("done")
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split("\n")[:6] == [
        "in method 'LDA_project', argument 1 of type 'zenv::LDA *'",
        "in method 'LDA_eigenvectors', argument 1 of type 'zenv::LDA const *'",
        "in method 'LDA_compute', argument 1 of type 'zenv::LDA *'",
        "in method 'LDA_eigenvalues', argument 1 of type 'zenv::LDA const *'",
        "in method 'LDA_reconstruct', argument 1 of type 'zenv::LDA *'",
        "done"]
