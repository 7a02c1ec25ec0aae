"""k-means on 100,000 x 8 float32 samples in 16 separated groups, K = 16, at
most 20 Lloyd iterations from the same initial centres on both sides, one
thread on both sides: ours through kKmeansUseInitialLabels (labels whose
centres are the peers' initial centres), scikit-learn's KMeans (algorithm
"lloyd", n_init=1, tol=0) and scipy.cluster.vq.kmeans2 (minit "matrix").

Two starts. "one seed per group": the initial labels are the nearest of one
sample of each group; the runs converge within a few iterations (ours and
scikit-learn stop there, kmeans2 always runs all 20) and the labels must be
equal. "random seeds": the nearest of 16 random samples, so some groups hold
two seeds and their boundary moves slowly through the group: all 20
iterations run on every side, and points that lie almost on a boundary go
one way or the other with the rounding of each side's distances
(scikit-learn's are |x|² − 2x·c + |c|² in float32), after which the runs
drift apart a little: the gate asks for 99.9 % equal labels and centres
within 0.05. Our timed call includes resetting the 100,000 initial labels (a
400 kB copy)."""
import numpy as np

import _pyzenv
import pyzenv

from case import Case

N, D, K, ITERATIONS = 100_000, 8, 16, 20


def _one_thread(fn):
    def run():
        try:
            from threadpoolctl import threadpool_limits
        except ImportError:
            threadpool_limits = None
        if threadpool_limits is None:
            return fn()
        with threadpool_limits(limits=1):
            return fn()
    return run


def _ours(data, initial):
    x = np.ascontiguousarray(data)
    labels = initial.reshape(-1, 1).copy()
    keep = (x, labels)
    src = pyzenv.Mat(N, D, pyzenv.ZN_32FC1, pyzenv.from_numpy(x.view(np.uint8)).data)
    lab = pyzenv.Mat(N, 1, pyzenv.ZN_32SC1, pyzenv.from_numpy(labels.view(np.uint8)).data)
    adapters = (pyzenv._InputArray(src), pyzenv._InputOutputArray(lab))
    crit = pyzenv.TermCriteria(pyzenv.TermCriteria.kCount, ITERATIONS, 0.0)

    def run():
        before = _pyzenv.get_thread_num()
        _pyzenv.set_thread_num(1)
        try:
            labels[:, 0] = initial
            centres = pyzenv.Mat()
            _pyzenv.kmeans(adapters[0], K, adapters[1], crit, 1, _pyzenv.kKmeansUseInitialLabels,
                           pyzenv._OutputArray(centres))
            out = np.zeros((K, D), np.float32)
            _pyzenv.gemm(pyzenv._InputArray(centres), pyzenv._InputArray(pyzenv.Mat(_eye)), 1.0,
                         pyzenv._InputArray(), 0.0,
                         pyzenv._OutputArray(pyzenv.Mat(K, D, pyzenv.ZN_32FC1,
                                                        pyzenv.from_numpy(out.view(np.uint8)).data)))
            return {"labels": labels[:, 0].copy(), "centres": out}
        finally:
            _pyzenv.set_thread_num(before)
    run.keep = keep
    return run


_eye_array = np.eye(D, dtype=np.float32)
_eye = pyzenv.Mat(D, D, pyzenv.ZN_32FC1, pyzenv.from_numpy(_eye_array.view(np.uint8)).data)


def _sklearn(data, centres):
    def run():
        from sklearn.cluster import KMeans
        km = KMeans(n_clusters=K, init=centres, n_init=1, max_iter=ITERATIONS, tol=0.0, algorithm="lloyd")
        km.fit(data)
        return {"labels": km.labels_.astype(np.int32), "centres": km.cluster_centers_.astype(np.float32)}
    return _one_thread(run)


def _scipy(data, centres):
    def run():
        from scipy.cluster.vq import kmeans2
        c, labels = kmeans2(data, centres.copy(), iter=ITERATIONS, minit="matrix")
        return {"labels": labels.astype(np.int32), "centres": c.astype(np.float32)}
    return _one_thread(run)


def _nearly(a, b):
    """99.9 % of the labels equal and the centres within 0.05."""
    same = float(np.mean(a["labels"] == b["labels"]))
    move = float(np.abs(a["centres"] - b["centres"]).max())
    if same >= 0.999 and move <= 0.05:
        return None
    return "%.4f of the labels equal, centres up to %.3g apart" % (same, move)


def _start(data, seeds):
    """Labels of the nearest seed and their centres (float32)."""
    d2 = ((data[:, None, :].astype(np.float64) - seeds[None].astype(np.float64)) ** 2).sum(axis=2)
    initial = np.argmin(d2, axis=1).astype(np.int32)
    centres = np.array([data[initial == k].astype(np.float64).mean(axis=0) for k in range(K)]).astype(np.float32)
    return initial, centres


def cases():
    g = np.random.default_rng(4)
    means = g.uniform(-50, 50, (K, D))
    group = g.integers(0, K, N)
    data = (means[group] + g.standard_normal((N, D)) * 3).astype(np.float32)
    size = "%dx%d 32FC1 K=%d" % (N, D, K)
    rows = []
    starts = [
        ("one seed per group", data[[int(np.nonzero(group == k)[0][0]) for k in range(K)]], 1e-4, None,
         "converges in a few iterations; kmeans2 runs all %d" % ITERATIONS),
        ("random seeds", data[g.choice(N, K, replace=False)], None, _nearly,
         "%d iterations on every side; near-boundary points round differently" % ITERATIONS),
    ]
    for label, seeds, tol, compare, note in starts:
        initial, centres = _start(data, seeds)
        ours = _ours(data, initial)
        name = "kmeans, %s" % label
        rows += [
            Case("clustering", name, ours, _sklearn(data, centres), "sklearn KMeans lloyd", size, tol=tol,
                 compare=compare, note=note),
            Case("clustering", name, ours, _scipy(data, centres), "scipy kmeans2", size, tol=tol,
                 compare=compare, note=note),
        ]
    return rows
