"""Archives: a 4096 x 4096 Mat (8UC1, 8UC3, 32FC1) written into an output
archive, its bytes popped as a Buffer, read back by a new input archive into
a Mat, against `numpy.save` and `numpy.load` on an `io.BytesIO` doing the
same; the pixels must agree first. Each stage copies the pixels once
(encoding, the archive's sink, the input archive's own copy, decoding); the
goal is at most 1.5x NumPy. The typed dispatch: a write of a `Range` (tried
50th) against a write of a `Radian` (tried first), at most 1.3x. Records of
the library's classes: a `Pose3DRT` (its 4 x 4 64F matrix) and a calibrated
`CameraModelPack` (its six matrices among its fields) written, popped and
read back, against `numpy.save` and `numpy.load` of the same matrices on an
`io.BytesIO`; at most 1x."""
import io

import numpy as np

from case import Case


class _View:
    """The elements of a Mat as a NumPy array that keeps the Mat alive."""

    def __init__(self, m, dtype, shape):
        self.m = m
        self.__array_interface__ = {"data": (int(m.data), False), "typestr": np.dtype(dtype).str,
                                    "shape": tuple(shape), "version": 3}


def cases():
    import pyzenv

    rng = np.random.default_rng(11)
    images = [
        ("4096x4096 8UC1", rng.integers(0, 256, (4096, 4096), dtype=np.uint8), 0),
        ("4096x4096 8UC3", rng.integers(0, 256, (4096, 4096, 3), dtype=np.uint8), 16),
        ("4096x4096 32FC1", rng.standard_normal((4096, 4096), dtype=np.float32), 5),
    ]
    rows = []
    for size, a, typ in images:
        m = pyzenv.Mat(a.shape[0], a.shape[1], typ)
        np.asarray(_View(m, a.dtype, a.shape))[...] = a

        def ours(m=m, a=a):
            ar = pyzenv.BinaryOutputArchive()
            ar.write(m)
            back = pyzenv.Mat()
            pyzenv.BinaryInputArchive(ar.pop_buffer()).read(back)
            return np.asarray(_View(back, a.dtype, a.shape))

        def peer(a=a):
            f = io.BytesIO()
            np.save(f, a)
            return np.load(io.BytesIO(f.getbuffer()))

        rows.append(Case("archives", "Mat written, popped and read back", ours, peer, "numpy.save/load on BytesIO",
                         size=size, goal=1.5, threads=True))

    def write(obj, n=1000):
        def run():
            ar = pyzenv.BinaryOutputArchive()
            for _ in range(n):
                ar.write(obj)
            return ar.pop_buffer().byte_size()
        return run

    rows += _class_records(pyzenv)

    rows.append(Case("archives", "write of a Range (tried 50th)", write(pyzenv.Range(1, 2)),
                     write(pyzenv.Radian(0.5)), "write of a Radian (tried 1st)", size="1000 writes", tol=None,
                     goal=1.3))
    return rows


def _matrix(m):
    """A Mat's elements (64F) as a new array."""
    return np.array(np.asarray(_View(m, np.float64, (m.rows, m.cols))))


def _round_trip(pyzenv, obj, target):
    ar = pyzenv.BinaryOutputArchive()
    ar.write(obj)
    back = target()
    pyzenv.BinaryInputArchive(ar.pop_buffer()).read(back)
    return back


def _saved_and_loaded(arrays):
    f = io.BytesIO()
    for a in arrays:
        np.save(f, a)
    g = io.BytesIO(f.getbuffer())
    return [np.load(g) for _ in arrays]


def _class_records(pyzenv):
    import _pyzenv as z
    from tests.calib3d.test_camera_pack import nonlinear_calib

    pose = pyzenv.Pose3DRT()
    pose.rotate(pyzenv.ZnPoint3d(1, 2, 3), pyzenv.ZnVec3d(0.3, -0.5, 0.8), pyzenv.Radian(0.7))
    pose.translate(1.5, -2.0, 30.0)
    rt = _matrix(pose.get_rt_matrix())

    # A calibrated pack whose rectification has run: its camera matrix,
    # distortion, camera pose, point-pair model (empty), reference pose and
    # rectification origin.
    calib, _ = nonlinear_calib()
    pack = z.CameraCalib_get_camera_model(calib)
    assert pack.rectify(pyzenv.Mat(480, 640, 0), pyzenv.Mat())

    def camera_matrices(p):
        iv, K, D = pyzenv.ZnVec2i(), pyzenv.Mat(), pyzenv.Mat()
        assert p.get_nonlinear_param(iv(0), iv(1), K, D)
        return [_matrix(K), _matrix(D)]

    K, D = camera_matrices(pack)
    matrices = [K, D, np.eye(4), np.zeros((0, 0)), np.eye(4), np.eye(3)]

    return [
        Case("archives", "Pose3DRT written, popped and read back",
             lambda: _matrix(_round_trip(pyzenv, pose, pyzenv.Pose3DRT).get_rt_matrix()),
             lambda: _saved_and_loaded([rt])[0], "numpy.save/load on BytesIO", size="4x4 64F", goal=1.0,
             threads=True),
        Case("archives", "CameraModelPack written, popped and read back",
             lambda calib=calib: camera_matrices(_round_trip(pyzenv, pack, pyzenv.CameraModelPack)),
             lambda: _saved_and_loaded(matrices)[:2], "numpy.save/load of its 6 matrices on BytesIO",
             size="calibrated, 6 Mats", goal=1.0, threads=True),
    ]
