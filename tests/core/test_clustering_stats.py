"""k-means, the covariance matrix, the Mahalanobis distance and PSNR: results
against NumPy, the seeding rules, the argument rules of the four entries."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv

from .linalg_helpers import arrays, overload_text  # noqa: F401  (fixture)

RNG = np.random.default_rng(11)

KMEANS_TEXT = overload_text(
    "kmeans",
    "zenv::kmeans(zenv::InputArray,int,zenv::InputOutputArray,zenv::TermCriteria,int,zenv::KmeansFlags,"
    "zenv::OutputArray)",
    "zenv::kmeans(zenv::InputArray,int,zenv::InputOutputArray,zenv::TermCriteria,int,zenv::KmeansFlags)")
COVAR_TEXT = overload_text(
    "calc_covar_matrix", "zenv::calc_covar_matrix(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::CovarFlags,int)",
    "zenv::calc_covar_matrix(zenv::Mat const &,zenv::Mat &,zenv::Mat &,zenv::CovarFlags)")
PSNR_TEXT = overload_text("psnr", "zenv::psnr(zenv::Mat const &,zenv::Mat const &,double)",
                          "zenv::psnr(zenv::Mat const &,zenv::Mat const &)")


def blobs(centres, per, spread, rng):
    centres = np.asarray(centres, np.float64)
    x = np.concatenate([c + spread * rng.standard_normal((per, centres.shape[1])) for c in centres])
    truth = np.repeat(np.arange(len(centres)), per)
    return x.astype(np.float32), truth


def same_partition(labels, truth):
    """labels split the samples as truth does, up to the names of the groups."""
    pairs = set(zip(labels.tolist(), truth.tolist()))
    return len(pairs) == len(set(labels.tolist())) == len(set(truth.tolist()))


class KmeansCall:
    """One kmeans call over NumPy samples; the labels and centres come back as
    arrays (the outputs are headers over arrays of the right shape, which
    kmeans writes in place)."""

    def __init__(self, arrays, x, labels=None):
        self.arrays = arrays
        self.data = arrays.mat(x, np.float32)
        n = x.size // x.shape[-1] if x.ndim == 3 else x.shape[0]
        self.labels_mat = arrays.mat(np.zeros((n, 1)) if labels is None else np.reshape(labels, (n, 1)), np.int32)
        self.labels = arrays.kept[-1]

    def __call__(self, k, flags, attempts=1, criteria=None, centres=True):
        crit = criteria or pyzenv.TermCriteria(pyzenv.TermCriteria.kCount | pyzenv.TermCriteria.kEps, 100, 0.0)
        args = [pyzenv._InputArray(self.data), k, pyzenv._InputOutputArray(self.labels_mat), crit, attempts, flags]
        self.centres = pyzenv.Mat()
        if centres:
            args.append(pyzenv._OutputArray(self.centres))
        return z.kmeans(*args)


@pytest.mark.parametrize("flags, attempts", [(pyzenv.kKmeansPPCenters, 1), (pyzenv.kKmeansRandomCenters, 4)])
def test_kmeans_recovers_separated_clusters(arrays, flags, attempts):
    means = [[0, 0], [10, 0], [0, 10], [10, 10]]
    x, truth = blobs(means, 25, 0.5, RNG)
    call = KmeansCall(arrays, x)
    for seed in range(21):
        pyzenv.set_rng_seed(seed)
        compactness = call(4, flags, attempts)
        labels = call.labels[:, 0]
        assert same_partition(labels, truth), seed
        centres = arrays.array(call.centres)
        assert centres.shape == (4, 2) and call.centres.type() == pyzenv.ZN_32FC1
        assert np.allclose(centres, [x[labels == k].mean(axis=0) for k in range(4)], atol=1e-4)
        want = sum(((x[labels == k] - centres[k]) ** 2).sum() for k in range(4))
        assert compactness == pytest.approx(want, rel=1e-5)


def test_kmeans_point_list_and_seed_reproduction(arrays):
    x, truth = blobs([[0, 0], [5, 5], [-5, 5]], 20, 0.3, RNG)
    points = x.reshape(1, -1, 2)                       # one row of 32FC2 points
    call = KmeansCall(arrays, points)
    pyzenv.set_rng_seed(7)
    first = call(3, pyzenv.kKmeansRandomCenters, 3)
    labels = call.labels[:, 0].copy()
    assert same_partition(labels, truth)
    pyzenv.set_rng_seed(7)
    assert call(3, pyzenv.kKmeansRandomCenters, 3) == first
    assert np.array_equal(call.labels[:, 0], labels)
    column = KmeansCall(arrays, x.reshape(-1, 1, 2))  # a column of points
    pyzenv.set_rng_seed(7)
    assert column(3, pyzenv.kKmeansRandomCenters, 3) == first


def test_kmeans_honours_initial_labels(arrays):
    x, truth = blobs([[0, 0, 0], [4, 0, 0], [0, 4, 0]], 30, 1.0, RNG)
    # One Lloyd step from the centres of the labels given.
    call = KmeansCall(arrays, x, truth)
    one = pyzenv.TermCriteria(pyzenv.TermCriteria.kCount, 1, 0.0)
    call(3, pyzenv.kKmeansUseInitialLabels, criteria=one)
    nearest = lambda c: np.argmin(((x[:, None, :] - c[None]) ** 2).sum(axis=2), axis=1)  # noqa: E731
    step = nearest(np.array([x[truth == k].mean(axis=0) for k in range(3)]))
    means = np.array([x[step == k].mean(axis=0) for k in range(3)])
    assert np.allclose(arrays.array(call.centres), means, atol=1e-5)
    assert np.array_equal(call.labels[:, 0], nearest(means))
    # Labels that name the clusters the other way round keep their names,
    # whatever the generator's state.
    swapped = KmeansCall(arrays, x, 2 - truth)
    pyzenv.set_rng_seed(1)
    a = swapped(3, pyzenv.kKmeansUseInitialLabels)
    got1 = swapped.labels[:, 0].copy()
    pyzenv.set_rng_seed(99)
    swapped.labels[:, 0] = 2 - truth
    assert swapped(3, pyzenv.kKmeansUseInitialLabels) == a
    assert np.array_equal(swapped.labels[:, 0], got1)
    assert np.mean(got1 == 2 - truth) > 0.9
    # A cluster the labels leave empty gets a sample.
    empty = KmeansCall(arrays, x, np.zeros(len(x)))
    empty(3, pyzenv.kKmeansUseInitialLabels)
    assert set(empty.labels[:, 0].tolist()) == {0, 1, 2}


def test_kmeans_results_do_not_depend_on_the_thread_count(arrays):
    x, _ = blobs(RNG.uniform(-20, 20, (8, 4)), 2500, 4.0, RNG)   # 20000 samples: several stripes
    call = KmeansCall(arrays, x)
    before = z.get_thread_num()
    results = []
    try:
        for threads in (1, 8):
            z.set_thread_num(threads)
            for flags in (pyzenv.kKmeansPPCenters, pyzenv.kKmeansRandomCenters):
                pyzenv.set_rng_seed(5)
                c = call(8, flags, 2)
                results.append((c, call.labels.copy(), arrays.array(call.centres)))
    finally:
        z.set_thread_num(before)
    for one, eight in zip(results[:2], results[2:]):
        assert one[0] == eight[0]
        assert np.array_equal(one[1], eight[1]) and np.array_equal(one[2], eight[2])


def test_kmeans_single_cluster_and_every_sample_its_own(arrays):
    x = RNG.standard_normal((6, 3)).astype(np.float32)
    call = KmeansCall(arrays, x)
    c = call(1, pyzenv.kKmeansPPCenters)
    assert np.all(call.labels == 0)
    assert c == pytest.approx(((x - x.mean(axis=0)) ** 2).sum(), rel=1e-5)
    assert call(6, pyzenv.kKmeansRandomCenters) == 0.0
    assert sorted(call.labels[:, 0].tolist()) == list(range(6))


@pytest.mark.parametrize("k, attempts, labels, text", [
    (0, 1, None, "K must lie in"),
    (7, 1, None, "K must lie in"),
    (2, 0, None, "attempts must be positive"),
    (2, 1, [0, 1, 2, 0, 1, 0], "initial labels must lie in"),
])
def test_kmeans_refusals(arrays, k, attempts, labels, text):
    call = KmeansCall(arrays, RNG.standard_normal((6, 2)), labels)
    flags = pyzenv.kKmeansUseInitialLabels if labels is not None else 0
    with pytest.raises(ValueError, match=text):
        call(k, flags, attempts)


def test_kmeans_refuses_other_depths_and_empty_samples(arrays):
    lab = pyzenv._InputOutputArray(pyzenv.Mat())
    crit = pyzenv.TermCriteria(1, 10, 0.0)
    with pytest.raises(ValueError, match="depth 32F"):
        z.kmeans(pyzenv._InputArray(arrays.mat(np.ones((4, 2)))), 2, lab, crit, 1, 0)
    with pytest.raises(ValueError, match="samples are empty"):
        z.kmeans(pyzenv._InputArray(pyzenv.Mat()), 1, lab, crit, 1, 0)


def test_kmeans_arguments(arrays):
    data = pyzenv._InputArray(arrays.mat(RNG.standard_normal((5, 2)), np.float32))
    labels = pyzenv.Mat()
    io = pyzenv._InputOutputArray(labels)
    crit = pyzenv.TermCriteria(pyzenv.TermCriteria.kCount, 10, 0.5)
    # six arguments: no centres; the labels come back as a 5 x 1 32S column
    assert isinstance(z.kmeans(data, 2, io, crit, 1, 4), float)   # 4 names no flag; passed on
    assert (labels.rows, labels.cols, labels.type()) == (5, 1, pyzenv.ZN_32SC1)
    z.kmeans(data, 2, io, crit, 1, 3)          # 3: initial labels (the ones just made), k-means++ after
    assert (crit.type, crit.max_count, crit.epsilon) == (1, 10, 0.5)
    # an adapter that writes is accepted as the samples and the centres
    centres = pyzenv.Mat()
    z.kmeans(pyzenv._InputOutputArray(arrays.mat(RNG.standard_normal((5, 2)), np.float32)), 2, io, crit, 1, 0,
             pyzenv._InputOutputArray(centres))
    assert (centres.rows, centres.cols) == (2, 2)
    for bad in ([arrays.mat(np.ones((5, 2)), np.float32), 2, io, crit, 1, 0],
                [data, 2, pyzenv._InputArray(labels), crit, 1, 0],
                [data, 2 ** 31, io, crit, 1, 0],
                [data, 2, io, None, 1, 0]):
        with pytest.raises(TypeError) as err:
            z.kmeans(*bad)
        assert str(err.value) == KMEANS_TEXT
    with pytest.raises(ValueError, match="K must lie"):
        z.kmeans(data, 2 ** 31 - 1, io, crit, 1, 0)
    with pytest.raises(TypeError) as err:
        z.kmeans(data, 2, io, crit, 1, 0, pyzenv._OutputArray(centres), 1)
    assert str(err.value) == ("kmeans expected at most 7 arguments, got 8\nAdditional information:\n" + KMEANS_TEXT)


COVAR_CASES = [
    ("kCovarNormal|kCovarRows", pyzenv.kCovarNormal | pyzenv.kCovarRows),
    ("kCovarNormal|kCovarRows|kCovarScale", pyzenv.kCovarNormal | pyzenv.kCovarRows | pyzenv.kCovarScale),
    ("kCovarNormal|kCovarCols|kCovarScale", pyzenv.kCovarNormal | pyzenv.kCovarCols | pyzenv.kCovarScale),
    ("kCovarScrambled|kCovarRows", pyzenv.kCovarScrambled | pyzenv.kCovarRows),
    ("kCovarScrambled|kCovarCols|kCovarScale", pyzenv.kCovarCols | pyzenv.kCovarScale),
    ("kCovarNormal|kCovarRows|kCovarUseAvg", pyzenv.kCovarNormal | pyzenv.kCovarRows | pyzenv.kCovarUseAvg),
    ("kCovarScrambled|kCovarCols|kCovarUseAvg", pyzenv.kCovarCols | pyzenv.kCovarUseAvg),
]


@pytest.mark.parametrize("name, flags", COVAR_CASES, ids=[c[0] for c in COVAR_CASES])
@pytest.mark.parametrize("ctype", [pyzenv.ZN_32F, pyzenv.ZN_64F])
def test_covariance_flags_against_numpy(arrays, name, flags, ctype):
    x = RNG.standard_normal((7, 4)) * [1, 2, 3, 4] + [5, -1, 0, 2]   # 7 samples of 4 as rows
    given = np.array([1.0, -2.0, 0.5, 3.0])
    by_cols = bool(flags & pyzenv.kCovarCols)
    if ctype == pyzenv.ZN_32F:                      # any source depth; here 16S
        x = x.astype(np.int16).astype(np.float64)
        src = arrays.mat(x.T if by_cols else x, np.int16)
    else:
        src = arrays.mat(x.T if by_cols else x)
    xs = x
    covar = pyzenv.Mat()
    use_avg = bool(flags & pyzenv.kCovarUseAvg)
    mean = arrays.mat(given[:, None] if by_cols else given) if use_avg else pyzenv.Mat()
    z.calc_covar_matrix(src, covar, mean, flags, ctype)
    mu = given if use_avg else xs.mean(axis=0)
    a = xs - mu
    n = len(xs)
    if flags & pyzenv.kCovarNormal:
        want = np.cov(xs, rowvar=False, bias=True) * n if not use_avg else a.T @ a
    else:
        want = a @ a.T
    if flags & pyzenv.kCovarScale:
        want = want / n
    tol = 1e-5 if ctype == pyzenv.ZN_32F else 1e-12
    assert covar.type() == ctype
    assert np.allclose(arrays.array(covar), want, rtol=tol, atol=tol * np.abs(want).max())
    got_mean = arrays.array(mean)
    assert got_mean.shape == ((4, 1) if by_cols else (1, 4))
    assert np.allclose(got_mean.ravel(), mu, rtol=tol)


def test_covariance_four_arguments_give_64f_and_refusals(arrays):
    x = arrays.mat(RNG.standard_normal((5, 3)), np.float32)
    covar, mean = pyzenv.Mat(), pyzenv.Mat()
    z.calc_covar_matrix(x, covar, mean, pyzenv.kCovarNormal | pyzenv.kCovarRows)
    assert covar.type() == mean.type() == pyzenv.ZN_64F
    for flags, ctype, text in [(pyzenv.kCovarNormal, 6, "Exactly one of kCovarRows and kCovarCols"),
                               (pyzenv.kCovarRows | pyzenv.kCovarCols, 6, "Exactly one"),
                               (pyzenv.kCovarRows, pyzenv.ZN_8U, "ZN_32F or ZN_64F"),
                               (pyzenv.kCovarRows | pyzenv.kCovarUseAvg, 6, "The mean is empty")]:
        with pytest.raises(ValueError, match=text):
            z.calc_covar_matrix(x, covar, pyzenv.Mat(), flags, ctype)
    with pytest.raises(TypeError) as err:
        z.calc_covar_matrix(x, covar, None, 1)
    assert str(err.value) == COVAR_TEXT
    with pytest.raises(TypeError) as err:
        z.calc_covar_matrix(x, covar, mean, 1, 6, 0)
    assert str(err.value) == ("calc_covar_matrix expected at most 5 arguments, got 6\nAdditional information:\n"
                              + COVAR_TEXT)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_mahalanobis(arrays, dtype):
    a, b = RNG.standard_normal(4), RNG.standard_normal(4)
    m = RNG.standard_normal((4, 4))
    icov = m @ m.T + np.eye(4)
    ia = lambda v: pyzenv._InputArray(arrays.mat(v, dtype))  # noqa: E731
    got = z.mahalanobis(ia(a), ia(b[:, None]), ia(icov))     # a row and a column
    assert got == pytest.approx(np.sqrt((a - b) @ icov @ (a - b)), rel=1e-5 if dtype == np.float32 else 1e-12)
    assert z.mahalanobis(ia(a), ia(b), ia(np.eye(4))) == pytest.approx(np.linalg.norm(a - b), rel=1e-5)
    assert z.mahalanobis(ia(a), ia(a), ia(icov)) == 0.0
    with pytest.raises(ValueError, match="d x d"):
        z.mahalanobis(ia(a), ia(b), ia(np.eye(3)))
    with pytest.raises(ValueError, match="one type"):
        z.mahalanobis(ia(a), pyzenv._InputArray(arrays.mat(b, np.float64 if dtype == np.float32 else np.float32)),
                      ia(icov))


def test_mahalanobis_argument_texts(arrays):
    v = pyzenv._InputArray(arrays.mat([1.0]))
    with pytest.raises(TypeError, match=r"^mahalanobis expected 3 arguments, got 2$"):
        z.mahalanobis(v, v)
    with pytest.raises(ValueError) as err:
        z.mahalanobis(None, v, v)
    assert str(err.value) == "invalid null reference in method 'mahalanobis', argument 1 of type 'zenv::InputArray'"
    with pytest.raises(TypeError) as err:
        z.mahalanobis(arrays.mat([1.0]), v, v)
    assert str(err.value) == "in method 'mahalanobis', argument 1 of type 'zenv::InputArray'"


def test_psnr(arrays):
    a = RNG.integers(0, 256, (6, 5, 3)).astype(np.uint8)
    b = np.clip(a.astype(int) + RNG.integers(-9, 10, a.shape), 0, 255).astype(np.uint8)
    ma, mb = arrays.mat(a, np.uint8), arrays.mat(b, np.uint8)
    mse = np.mean((a.astype(float) - b) ** 2)
    assert z.psnr(ma, mb) == pytest.approx(10 * np.log10(255.0 ** 2 / mse), rel=1e-12)
    assert z.psnr(ma, mb, 100) == pytest.approx(10 * np.log10(100.0 ** 2 / mse), rel=1e-12)
    assert z.psnr(ma, mb, True) == pytest.approx(10 * np.log10(1.0 / mse), rel=1e-12)
    assert z.psnr(ma, arrays.mat(a, np.uint8)) == float("inf")
    f = RNG.standard_normal((3, 4))
    assert z.psnr(arrays.mat(f), arrays.mat(f + 0.5), 1.0) == pytest.approx(10 * np.log10(1 / 0.25))
    with pytest.raises(ValueError, match="same size and type"):
        z.psnr(ma, arrays.mat(a[:5], np.uint8))
    with pytest.raises(ValueError, match="same size and type"):
        z.psnr(ma, arrays.mat(a, np.int16))
    for bad in [(ma, None), (ma, mb, "1")]:
        with pytest.raises(TypeError) as err:
            z.psnr(*bad)
        assert str(err.value) == PSNR_TEXT
