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
