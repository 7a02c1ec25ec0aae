"""Array operations II: norms, table look-up, scaled absolute values,
flips and transposes, sorts, reductions, channels, borders, transforms,
magnitudes and batch distances, against NumPy (and SciPy's cdist) doing the
same. Rows marked "1 thread" set the module to one thread (NumPy runs these
on one). Goals: norms at least 2x faster than NumPy on one thread; lut and
convert_scale_abs not slower than NumPy on one thread and within 2x of the
copy floor on all threads; transposes and turns of every depth and channel
count, 256^2 to 1920 x 1080, not slower than NumPy on one thread."""
import numpy as np

from case import Case


class _View:
    """The elements of a Mat as a NumPy array that keeps the Mat alive."""

    def __init__(self, m, dtype, shape):
        self.m = m
        self.__array_interface__ = {"data": (int(m.data), False), "typestr": np.dtype(dtype).str,
                                    "shape": tuple(shape), "version": 3}


def _array(m, dtype, cn=1):
    shape = (m.rows, m.cols) + ((cn,) if cn > 1 else ())
    return np.asarray(_View(m, dtype, shape))


def _over(pyzenv, a):
    """A Mat over a C-contiguous array (kept by the returned pair)."""
    a = np.ascontiguousarray(a)
    cn = a.shape[2] if a.ndim == 3 else 1
    depth = {np.uint8: 0, np.int8: 1, np.uint16: 2, np.int16: 3, np.int32: 4, np.float32: 5, np.float64: 6}
    holder = pyzenv.from_numpy(a.view(np.uint8).reshape(a.shape[0], -1))
    m = pyzenv.Mat(a.shape[0], a.shape[1], depth[a.dtype.type] + 8 * (cn - 1), holder.data)
    return m, (a, holder)


def _one_thread(z, fn):
    def run():
        before = z.get_thread_num()
        z.set_thread_num(1)
        try:
            return fn()
        finally:
            z.set_thread_num(before)
    return run


def _scipy_cdist(a, b, metric):
    def run():
        from scipy.spatial.distance import cdist
        return cdist(a, b, metric).astype(np.float32)
    return run


def _scipy_knn(a, b, k):
    def run():
        from scipy.spatial.distance import cdist
        d = cdist(a, b, "euclidean").astype(np.float32)
        part = np.argpartition(d, k, axis=1)[:, :k]
        order = np.take_along_axis(d, part, 1).argsort(axis=1, kind="stable")
        return np.take_along_axis(part, order, 1).astype(np.int32)
    return run


TURN_SIZES = ((256, 256), (512, 512), (1080, 1920))
TURN_DEPTHS = {np.uint8: "8U", np.uint16: "16U", np.float32: "32F", np.float64: "64F"}
TURN_TYPES = tuple((dt, cn) for dt in TURN_DEPTHS for cn in (1, 2, 3, 4))


def turn_cases(z, pyzenv, rng):
    """Transposes and turns on one thread, every depth and channel count
    (elements of 1 to 32 bytes), against NumPy's copies of the same views."""
    rows = []
    moves = (("transpose", lambda m, o: z.transpose(m, o), lambda a: np.ascontiguousarray(a.swapaxes(0, 1)),
              "numpy ascontiguousarray(a.T)"),
             ("rotate 90 clockwise", lambda m, o: z.vertical_rotate(m, o, z.kRotate90Clockwise),
              lambda a: np.ascontiguousarray(np.rot90(a, -1)), "numpy rot90 + copy"),
             ("rotate 180", lambda m, o: z.vertical_rotate(m, o, z.kRotate180),
              lambda a: np.ascontiguousarray(np.rot90(a, 2)), "numpy rot90 + copy"))
    for h, w in TURN_SIZES:
        for dt, cn in TURN_TYPES:
            shape = (h, w) + ((cn,) if cn > 1 else ())
            a = rng.integers(0, 1 << 14, shape).astype(dt)
            m, keep = _over(pyzenv, a)
            kind = "%dx%d %sC%d" % (w, h, TURN_DEPTHS[dt], cn)
            for name, ours, peer, peer_name in moves:
                out = pyzenv.Mat()

                def run(m=m, ours=ours, out=out, dt=dt, cn=cn):
                    ours(m, out)
                    return _array(out, dt, cn)
                run.keep = keep
                rows.append(Case("array_ops2", name, run, lambda a=a, peer=peer: peer(a), peer_name, kind,
                                 goal=1.0, threads=True, one_thread=True, smoke=h == 256))
    return rows


def cases():
    import _pyzenv as z
    import pyzenv

    rows = []
    rng = np.random.default_rng(5)
    IA = pyzenv._InputArray

    for side in (2048, 4096):
        size8 = "%dx%d 8UC1" % (side, side)
        size32 = "%dx%d 32FC1" % (side, side)
        g8 = rng.integers(0, 256, (side, side), dtype=np.uint8)
        f32 = rng.standard_normal((side, side)).astype(np.float32)
        s16 = rng.integers(-3000, 3000, (side, side)).astype(np.int16)
        m8, k8 = _over(pyzenv, g8)
        mf, kf = _over(pyzenv, f32)
        ms, ks = _over(pyzenv, s16)
        table = rng.integers(0, 256, 256, dtype=np.uint8)
        mt, kt = _over(pyzenv, table.reshape(1, 256))
        keep = (k8, kf, ks, kt)

        def norm_l2(mf=mf, keep=keep):
            return z.norm(IA(mf), z.kNormL2)

        def norm_l1(m8=m8):
            return z.norm(IA(m8), z.kNormL1)

        lut_out = pyzenv.Mat()

        def lut(m8=m8, mt=mt, out=lut_out):
            z.lut(m8, mt, out)
            return _array(out, np.uint8)

        csa_out = pyzenv.Mat()

        def csa(ms=ms, out=csa_out):
            z.convert_scale_abs(ms, out, 0.25, -3)
            return _array(out, np.uint8)

        def np_csa(s=s16):
            return np.clip(np.rint(np.abs(s * 0.25 - 3)), 0, 255).astype(np.uint8)

        def clone(m8=m8):
            return _array(z.Mat_clone(m8), np.uint8)

        rows += [
            Case("array_ops2", "norm L2 of 32F (1 thread)", _one_thread(z, norm_l2),
                 lambda f=f32: float(np.linalg.norm(f.astype(np.float64))), "numpy linalg.norm in double", size32,
                 tol=1e-12, goal=0.5),
            Case("array_ops2", "norm L1 of 8U (1 thread)", _one_thread(z, norm_l1),
                 lambda a=g8: float(np.abs(a).sum(dtype=np.int64)), "numpy sum(dtype=int64)", size8, goal=0.5),
            Case("array_ops2", "norm L2 of 32F", norm_l2, lambda f=f32: float(np.linalg.norm(f.astype(np.float64))),
                 "numpy linalg.norm in double", size32, tol=1e-12, threads=True),
            Case("array_ops2", "lut 8U -> 8U (1 thread)", _one_thread(z, lut), lambda a=g8, t=table: np.take(t, a),
                 "numpy take", size8, goal=1.0),
            Case("array_ops2", "lut 8U -> 8U", lut, lambda a=g8, t=table: np.take(t, a), "numpy take", size8,
                 floor=clone, floor_goal=2.0, threads=True),
            Case("array_ops2", "convert_scale_abs 16S (1 thread)", _one_thread(z, csa), np_csa,
                 "numpy clip(rint(abs(a*alpha+beta)))", "%dx%d 16SC1" % (side, side), goal=1.0),
            Case("array_ops2", "convert_scale_abs 16S", csa, np_csa, "numpy clip(rint(abs(a*alpha+beta)))",
                 "%dx%d 16SC1" % (side, side), floor=clone, floor_goal=2.0, threads=True),
        ]

    # Reordering, sorting, reduction, borders: 4096 x 4096.
    side = 4096
    g8 = rng.integers(0, 256, (side, side), dtype=np.uint8)
    f32 = rng.standard_normal((side, side)).astype(np.float32)
    m8, k8 = _over(pyzenv, g8)
    mf, kf = _over(pyzenv, f32)
    size8, size32 = "4096x4096 8UC1", "4096x4096 32FC1"

    def into(call, dtype, cn=1):
        out = pyzenv.Mat()

        def run():
            call(out)
            return _array(out, dtype, cn)
        run.keep = (k8, kf)
        return run

    small = rng.standard_normal((1024, 1024)).astype(np.float32)
    msmall, ksmall = _over(pyzenv, small)
    rgb = rng.integers(0, 256, (2048, 2048, 3), dtype=np.uint8)
    mrgb, krgb = _over(pyzenv, rgb)
    vec = pyzenv.ZnMatVec()
    z.split(mrgb, vec)
    planes = [rgb[..., c].copy() for c in range(3)]

    def split(mrgb=mrgb):
        v = pyzenv.ZnMatVec()
        z.split(mrgb, v)
        return np.stack([_array(v[c], np.uint8) for c in range(3)])

    rows += [
        Case("array_ops2", "flip both 8U", into(lambda o: z.flip(m8, o, z.kBoth), np.uint8),
             lambda a=g8: a[::-1, ::-1].copy(), "numpy flip + copy", size8, threads=True),
        Case("array_ops2", "transpose 32F", into(lambda o: z.transpose(mf, o), np.float32),
             lambda a=f32: np.ascontiguousarray(a.T), "numpy ascontiguousarray(a.T)", size32, threads=True),
        Case("array_ops2", "rotate 90 clockwise 8U", into(lambda o: z.vertical_rotate(m8, o, 0), np.uint8),
             lambda a=g8: np.ascontiguousarray(np.rot90(a, -1)), "numpy rot90 + copy", size8, threads=True),
        Case("array_ops2", "reduce sum to a row 8U -> 32S", into(lambda o: z.reduce(m8, o, 0, z.kReduceSum), np.int32),
             lambda a=g8: a.sum(axis=0, dtype=np.int32)[None, :], "numpy sum(axis=0)", size8, threads=True),
        Case("array_ops2", "reduce max to a column 32F", into(lambda o: z.reduce(mf, o, 1, z.kReduceMax), np.float32),
             lambda a=f32: a.max(axis=1)[:, None], "numpy max(axis=1)", size32, threads=True),
        Case("array_ops2", "copy_make_border reflect-101, 16 px", into(
            lambda o: z.copy_make_border(m8, o, 16, 16, 16, 16, z.kBorderReflect101), np.uint8),
             lambda a=g8: np.pad(a, 16, mode="reflect"), "numpy pad(reflect)", size8, threads=True),
        Case("array_ops2", "sort rows 32F", into(lambda o: z.sort(IA(msmall), pyzenv._OutputArray(o), 0),
                                                np.float32),
             lambda a=small: np.sort(a, axis=1), "numpy sort(axis=1)", "1024x1024 32FC1", threads=True),
        Case("array_ops2", "split 8UC3", split, lambda a=rgb: np.stack([a[..., c].copy() for c in range(3)]),
             "numpy channel copies", "2048x2048 8UC3", threads=True),
        Case("array_ops2", "merge 8UC1 x 3", into(lambda o: z.merge(vec, o), np.uint8, 3),
             lambda p=planes: np.stack(p, axis=2), "numpy stack", "2048x2048 8UC3", threads=True),
        Case("array_ops2", "magnitude 32F", into(lambda o: z.magnitude(mf, mf, o), np.float32),
             lambda a=f32: np.hypot(a, a), "numpy hypot", size32, tol=1e-6, threads=True),
    ]
    rows[-1].ours.keep = (k8, kf, ksmall, krgb)

    # Joining, repeating, normalising, angles and coordinates.
    half = f32[:, : side // 2].copy()
    mhalf, khalf = _over(pyzenv, half)
    xs = rng.standard_normal((2048, 2048)).astype(np.float32)
    ys = rng.standard_normal((2048, 2048)).astype(np.float32)
    mx, kx = _over(pyzenv, xs)
    my, ky = _over(pyzenv, ys)
    pts = rng.standard_normal((2048, 2048, 2)).astype(np.float32)
    mpts, kpts = _over(pyzenv, pts)
    hom = rng.standard_normal((3, 3))
    mhom, khom = _over(pyzenv, hom)

    def np_perspective(p=pts, h=hom):
        x = np.concatenate([p.astype(np.float64), np.ones(p.shape[:2] + (1,))], axis=2) @ h.T
        w = x[..., 2:]
        return np.where(w != 0, x[..., :2] / np.where(w != 0, w, 1), 0).astype(np.float32)

    def np_phase(x=xs, y=ys):
        a = np.mod(np.arctan2(y.astype(np.float64), x.astype(np.float64)), 2 * np.pi).astype(np.float32)
        return np.where(a >= np.float32(2 * np.pi), np.float32(0), a)

    more = [
        Case("array_ops2", "hconcat of two halves 32F", into(lambda o: z.hconcat(mhalf, mhalf, o), np.float32),
             lambda h=half: np.hstack([h, h]), "numpy hstack", size32, threads=True),
        Case("array_ops2", "repeat 2 x 2 of 2048x2048 32F", into(lambda o: z.repeat(mx, 2, 2, o), np.float32),
             lambda x=xs: np.tile(x, (2, 2)), "numpy tile", "4096x4096 32FC1", threads=True),
        Case("array_ops2", "normalize min-max 32F", into(lambda o: z.normalize(IA(mx), pyzenv._InputOutputArray(o), 0,
                                                                               1, z.kNormMinMax), np.float32),
             lambda x=xs: ((x.astype(np.float64) - x.min()) / (float(x.max()) - float(x.min()))).astype(np.float32),
             "numpy (x - min) / (max - min)", "2048x2048 32FC1", tol=1e-6, threads=True),
        Case("array_ops2", "phase 32F", into(lambda o: z.phase(mx, my, o), np.float32), np_phase,
             "numpy arctan2 mod 2pi", "2048x2048 32FC1", tol=1e-6, threads=True),
        Case("array_ops2", "polar_to_cart 32F", into(lambda o: z.polar_to_cart(mx, my, o, pyzenv.Mat()), np.float32),
             lambda m=xs, a=ys: (m.astype(np.float64) * np.cos(a.astype(np.float64))).astype(np.float32),
             "numpy m * cos(a)", "2048x2048 32FC1", tol=1e-6, threads=True),
        Case("array_ops2", "perspective_transform 32FC2", into(lambda o: z.perspective_transform(mpts, o, mhom),
                                                                np.float32, 2),
             np_perspective, "numpy matmul and division in double", "2048x2048 32FC2", tol=1e-5, threads=True),
        Case("array_ops2", "extract_channel 1 of 8UC3", into(lambda o: z.extract_channel(mrgb, o, 1), np.uint8),
             lambda a=rgb: a[..., 1].copy(), "numpy channel copy", "2048x2048 8UC3", threads=True),
    ]
    for row in more:
        row.ours.keep = (khalf, kx, ky, kpts, khom, krgb)
    rows += more

    # Per-element transform of 3-channel floats.
    px = rng.standard_normal((2048, 2048, 3)).astype(np.float32)
    mpx, kpx = _over(pyzenv, px)
    tm = rng.standard_normal((3, 3))
    mtm, ktm = _over(pyzenv, tm)
    t_run = into(lambda o: z.transform(mpx, o, mtm), np.float32, 3)
    t_run.keep = (kpx, ktm)
    rows.append(Case("array_ops2", "transform 3x3 of 32FC3", t_run,
                     lambda a=px, m=tm: (a.astype(np.float64) @ m.T).astype(np.float32), "numpy matmul in double",
                     "2048x2048 32FC3", tol=1e-6, threads=True))

    rows += turn_cases(z, pyzenv, rng)

    # Batch distances: 1000 x 1000 pairs of 128 floats.
    qa = rng.standard_normal((1000, 128)).astype(np.float32)
    qb = rng.standard_normal((1000, 128)).astype(np.float32)
    ma, ka = _over(pyzenv, qa)
    mb, kb = _over(pyzenv, qb)
    dist, nidx = pyzenv.Mat(), pyzenv.Mat()

    def full(ma=ma, mb=mb, keep=(ka, kb)):
        z.batch_distance(ma, mb, dist, -1, pyzenv._OutputArray(nidx))
        return _array(dist, np.float32).copy()

    def knn(ma=ma, mb=mb, keep=(ka, kb)):
        z.batch_distance(ma, mb, dist, -1, pyzenv._OutputArray(nidx), z.kNormL2, 2)
        return _array(nidx, np.int32).copy()

    rows += [
        Case("array_ops2", "batch_distance L2, K = 0", full, _scipy_cdist(qa, qb, "euclidean"), "scipy cdist",
             "1000 x 1000 x 128 32F", tol=1e-5, threads=True),
        Case("array_ops2", "batch_distance L2, K = 2", knn, _scipy_knn(qa, qb, 2), "scipy cdist + argpartition",
             "1000 x 1000 x 128 32F", threads=True),
    ]
    return rows
