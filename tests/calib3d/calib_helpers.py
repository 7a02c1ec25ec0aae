"""Matrices and poses between NumPy and the module, for the calibration tests."""
import numpy as np

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import DEPTH, over, read  # noqa: F401
from tests.core.linalg_helpers import overload_text  # noqa: F401


def mat(a, dtype=None):
    """An owned Mat holding a copy of `a` (2-D), of the array's element type
    where a Mat has it, else of doubles."""
    arr = np.asarray(a)
    if dtype is None:
        dtype = arr.dtype if arr.dtype.type in DEPTH else np.float64
    a = np.ascontiguousarray(np.atleast_2d(np.asarray(arr, dtype)))
    return over(a).clone()


def point2f_seq(cls, pts):
    """A new `cls` (Point2fVec, MultiPoint2f, Ring2f, ...) of the points."""
    v = cls()
    for x, y in pts:
        v.append(pyzenv.Point2f(float(x), float(y)))
    return v


def rt(pose):
    """The 4 x 4 matrix of a pose as an array."""
    return read(z.Pose3DRT_get_rt_matrix(pose), np.float64)


def rodrigues(r):
    r = np.asarray(r, float)
    theta = np.linalg.norm(r)
    if theta == 0:
        return np.eye(3)
    k = r / theta
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) * np.cos(theta) + (1 - np.cos(theta)) * np.outer(k, k) + np.sin(theta) * kx


def euler(a, b, c):
    """Rz(c) · Ry(b) · Rx(a)."""
    rx = rodrigues([a, 0, 0])
    ry = rodrigues([0, b, 0])
    rz = rodrigues([0, 0, c])
    return rz @ ry @ rx


def rigid(R, t):
    m = np.eye(4)
    m[:3, :3], m[:3, 3] = R, t
    return m


def pose(R, t):
    return pyzenv.Pose3DRT(mat(rigid(R, t)))


def distort(v, x, y):
    fx, fy, cx, cy, k1, k2, p1, p2, k3 = v
    r2 = x * x + y * y
    rad = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
    return (fx * (x * rad + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)) + cx,
            fy * (y * rad + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y) + cy)


def project(v, R, t, X):
    """Pixels of board points X (n x 3) seen from pose (R, t), in NumPy."""
    P = (R @ np.asarray(X, float).T).T + t
    u, w = distort(v, P[:, 0] / P[:, 2], P[:, 1] / P[:, 2])
    return np.stack([u, w], axis=1)


def undistort(v, u, w, iterations=12):
    """Normalised coordinates of pixels by fixed-point iteration."""
    fx, fy, cx, cy, k1, k2, p1, p2, k3 = v
    xd, yd = (u - cx) / fx, (w - cy) / fy
    x, y = xd.copy(), yd.copy()
    for _ in range(iterations):
        r2 = x * x + y * y
        rad = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
        x = (xd - (2 * p1 * x * y + p2 * (r2 + 2 * x * x))) / rad
        y = (yd - (p1 * (r2 + 2 * y * y) + 2 * p2 * x * y)) / rad
    return x, y


def board_coordinates(v, R, t, u, w):
    """The board-plane (X, Y) seen at pixels (u, w)."""
    x, y = undistort(v, u, w)
    d = np.stack([x, y, np.ones_like(x)], axis=-1) @ R  # Rᵀ d, row-wise
    rt_ = R.T @ t
    s = rt_[2] / d[..., 2]
    return s * d[..., 0] - rt_[0], s * d[..., 1] - rt_[1]


def render_chessboard(v, R, t, columns, rows, spacing, width, height, sigma=0.8, dark=40.0, light=220.0):
    """An 8-bit view of a chessboard of columns x rows inner corners (board
    point (i, j) at (i·spacing, j·spacing)), its squares a Gaussian PSF of
    sigma pixels wide at their edges (the PSF's step response along each
    board axis, scaled by the local pixel size), a white margin of one square
    around them."""
    u, w = np.meshgrid(np.arange(width, dtype=float), np.arange(height, dtype=float))
    X, Y = board_coordinates(v, R, t, u, w)
    # Board units per pixel along each board axis: |∇X| and |∇Y|.
    gx = np.hypot(*np.gradient(X))
    gy = np.hypot(*np.gradient(Y))
    from scipy.special import erf
    k = np.sqrt(2) * sigma

    def soft_square(c, g):
        # ±1 square wave of period 2·spacing, edges at multiples of spacing.
        f = c / spacing
        n = np.floor(f + 0.5)
        d = (f - n) * spacing / g  # signed distance to the nearest edge, pixels
        sign = np.where(n % 2 == 0, 1.0, -1.0)
        return -sign * erf(d / k)

    def inside(c, g, lo, hi):
        return 0.25 * (1 + erf((c - lo) / g / k)) * (1 + erf((hi - c) / g / k))

    checker = soft_square(X, gx) * soft_square(Y, gy)
    m = inside(X, gx, -spacing, columns * spacing) * inside(Y, gy, -spacing, rows * spacing)
    value = 1.0 + (checker - 1.0) * m  # white (+1) outside the squares
    img = (dark + light) / 2 + (light - dark) / 2 * value
    return np.clip(np.round(img), 0, 255).astype(np.uint8)


def view_poses(count, columns, rows, spacing, distance, seed=0, max_tilt=np.radians(35)):
    """Poses of the board in the camera: tilted up to max_tilt about an axis
    in the board plane, turned a little about the optical axis, its centre
    near the optical axis at the distance."""
    rng = np.random.default_rng(seed)
    out = []
    centre = np.array([(columns - 1) * spacing / 2, (rows - 1) * spacing / 2, 0])
    for _ in range(count):
        axis_angle = rng.uniform(0, 2 * np.pi)
        tilt = rng.uniform(0.3, 1.0) * max_tilt
        r = tilt * np.array([np.cos(axis_angle), np.sin(axis_angle), 0]) + [0, 0, rng.uniform(-0.2, 0.2)]
        R = rodrigues(r)
        c = np.array([rng.uniform(-0.1, 0.1) * distance, rng.uniform(-0.08, 0.08) * distance, distance])
        out.append((R, c - R @ centre))
    return out


def homography(src, dst):
    """The DLT homography (Hartley-normalised) taking 2-D points src to dst,
    scaled to h33 = 1."""
    def norm(p):
        c = p.mean(0)
        s = np.sqrt(2) / np.mean(np.linalg.norm(p - c, axis=1))
        return np.array([[s, 0, -s * c[0]], [0, s, -s * c[1]], [0, 0, 1]])
    ts, td = norm(src), norm(dst)
    a = (np.c_[src, np.ones(len(src))] @ ts.T)[:, :2]
    b = (np.c_[dst, np.ones(len(dst))] @ td.T)[:, :2]
    n = len(a)
    A = np.zeros((2 * n, 9))
    A[0::2, 0:2], A[0::2, 2] = a, 1
    A[1::2, 3:5], A[1::2, 5] = a, 1
    A[0::2, 6:8], A[0::2, 8] = -b[:, :1] * a, -b[:, 0]
    A[1::2, 6:8], A[1::2, 8] = -b[:, 1:] * a, -b[:, 1]
    h = np.linalg.svd(A)[2][-1].reshape(3, 3)
    h = np.linalg.inv(td) @ h @ ts
    return h / h[2, 2]


def plane_pose(K, h):
    """The pose (R, t) of a plane z = 0 whose homography onto pixels is h."""
    m = np.linalg.inv(K) @ h
    lam = 2 / (np.linalg.norm(m[:, 0]) + np.linalg.norm(m[:, 1]))
    r1, r2, t = m[:, 0] * lam, m[:, 1] * lam, m[:, 2] * lam
    if t[2] < 0:
        r1, r2, t = -r1, -r2, -t
    u, _, vt = np.linalg.svd(np.c_[r1, r2, np.cross(r1, r2)])
    return u @ vt, t


def reference_calibration(views, start=None, poses=None, errors=False):
    """SciPy's least_squares(method='lm') on the pixel errors of planar views
    [(pixels n x 2, board n x 3 with z = 0), ...] over fx, fy, cx, cy, k1, k2,
    k3 (no tangential terms) and six per view. It starts from Zhang's closed
    form (zero skew, no distortion; None when that has no real solution) or
    from the intrinsics `start` (9 values) with the poses `poses` [(R, t)]
    (when given; else from the views' homographies). Returns the 7
    intrinsics, the RMS of the Euclidean pixel errors and (with `errors`)
    the standard errors of the 7 from the final Jacobian."""
    from scipy.optimize import least_squares
    from scipy.spatial.transform import Rotation
    hs = [homography(b[:, :2], px) for px, b in views]
    if start is None:
        def row(h, i, j):
            a, b = h[:, i], h[:, j]
            return [a[0] * b[0], a[1] * b[1], a[0] * b[2] + a[2] * b[0], a[1] * b[2] + a[2] * b[1], a[2] * b[2]]
        V = []
        for h in hs:
            V.append(row(h, 0, 1))
            V.append(np.subtract(row(h, 0, 0), row(h, 1, 1)))
        b = np.linalg.svd(np.array(V))[2][-1]
        b = b if b[0] > 0 else -b
        cx, cy = -b[2] / b[0], -b[3] / b[1]
        mu = b[4] + cx * b[2] + cy * b[3]
        if not (mu / b[0] > 0 and mu / b[1] > 0):
            return None
        start = (np.sqrt(mu / b[0]), np.sqrt(mu / b[1]), cx, cy, 0, 0, 0, 0, 0)
    fx, fy, cx, cy, k1, k2, _, _, k3 = start
    K = np.array([[fx, 0, cx], [0, fy, cy], [0, 0, 1]])
    x0 = [fx, fy, cx, cy, k1, k2, k3]
    for h, pose_ in zip(hs, poses or [None] * len(hs)):
        R, t = pose_ if pose_ is not None else plane_pose(K, h)
        x0 += list(Rotation.from_matrix(R).as_rotvec()) + list(t)

    def residuals(p):
        fx, fy, cx, cy, k1, k2, k3 = p[:7]
        out = []
        for k, (px, board) in enumerate(views):
            q = p[7 + 6 * k: 13 + 6 * k]
            P = Rotation.from_rotvec(q[:3]).apply(board) + q[3:]
            x, y = P[:, 0] / P[:, 2], P[:, 1] / P[:, 2]
            r2 = x * x + y * y
            rad = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
            out.append(fx * x * rad + cx - px[:, 0])
            out.append(fy * y * rad + cy - px[:, 1])
        return np.concatenate(out)
    res = least_squares(residuals, np.array(x0, float), method="lm", xtol=1e-12, ftol=1e-12)
    n = sum(len(px) for px, _ in views)
    rms = np.sqrt(2 * res.cost / n)
    if not errors:
        return res.x[:7], rms
    dof = 2 * n - len(res.x)
    cov = np.linalg.pinv(res.jac.T @ res.jac) * (2 * res.cost / dof if dof > 0 else np.inf)
    return res.x[:7], rms, np.sqrt(np.abs(np.diag(cov)[:7]))
