"""Camera calibration, one thread on both sides: calibrate from features (20
views of a 15 x 11 board) against a NumPy closed form with SciPy's
least_squares(method='lm') (the same residuals; fx, fy, cx, cy, k1 within 1e-4;
goal twenty times faster; k2 and k3 lie in a flat valley of the cost, so the RMS
is compared instead: ours no larger), chessboard detection of a rendered 1280 x 1024 view
against scikit-image's corner_harris + corner_peaks + corner_subpix (ours
within 0.1 px of the true corners; goal ten times faster), and the point-pair
fits of 1,000 pairs against scikit-image's SimilarityTransform,
AffineTransform and ProjectiveTransform.estimate (goal ten times faster), and
rectify of a perspective pack, 2048 x 2048 uint8, against
ndimage.map_coordinates(order=1) of the same map (within one step; goal ten
times faster). Grid distortion: image_distortion of 2048 x 2048 uint8 on a 5 x 5
lattice against ndimage.map_coordinates(order=1) on the same inverse map
(within one step; goal ten times faster), polygon_distortion of 10^5
vertices against SciPy's RegularGridInterpolator(method='linear') on the
lattice's displacements (within 1e-3 px; goal five times faster). Joint calibration of two cameras
from 15 views each against SciPy's least_squares(method='lm') on the same
residuals from the same intrinsics (fx, fy, cx, cy, k1 and the relative pose
within 1e-4, the RMS within 1e-5 of the peer's; goal twenty times faster); hand-eye from 20 pose pairs and the
vision-system measures of a 2048 x 2048 target, reported alone."""
import numpy as np

import _pyzenv as z
import pyzenv

from case import Case
from tests.calib3d.calib_helpers import (homography, mat, plane_pose, project, read, reference_calibration,
                                        render_chessboard, rodrigues, view_poses)
from tests.core.small_matrices.vecx_helpers import matx_values

W, H = 1280, 1024
TRUE = (1500.0, 1500.0, 640.0, 512.0, -0.2, 0.0, 0.0, 0.0, 0.0)
COLS, ROWS, SPACING, DIST = 15, 11, 20.0, 800.0
BOARD = np.array([[i * SPACING, j * SPACING, 0] for j in range(ROWS) for i in range(COLS)], float)


def _point2f_vec(pts):
    v = pyzenv.Point2fVec()
    for x, y in pts:
        v.append(pyzenv.Point2f(float(x), float(y)))
    return v


def _point3f_vec(pts):
    v = pyzenv.ZnPoint3fVec()
    for x, y, w in pts:
        v.append(pyzenv.ZnPoint3f(float(x), float(y), float(w)))
    return v


def _ours_calibrate(views):
    feats = [z.new_CameraViewFeatures(_point2f_vec(img), _point3f_vec(BOARD)) for img in views]
    model = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H))
    out = [pyzenv.ZnMatx11d() for _ in range(9)]
    iv = pyzenv.ZnVec2i()

    def ours():
        c = z.new_SingleCameraCalib(model, False)
        z.SingleCameraCalib_set_ignore_tangent_dist(c, True)
        for k, f in enumerate(feats):
            z.SingleCameraCalib_add_view_feature(c, k, f)
        z.SingleCameraCalib_calibrate(c)
        z.CameraIntrinParamNoneLinear_get_param(z.CameraModel_get_camera_param(z.SingleCameraCalib_get_camera_model(c)),
                                                iv(0), iv(1), *[o.val for o in out])
        got = np.array([matx_values(o)[0] for o in out])[[0, 1, 2, 3, 4, 5, 8]]
        return np.append(got, z.SingleCameraCalib_get_rms(c))
    return ours


def _peer_calibrate(views):
    def peer():
        got, rms = reference_calibration([(v, BOARD) for v in views])
        return np.append(got, rms)
    return peer


def _close_params(o, p):
    """fx, fy, cx, cy (relative to 1500 px) and k1 within 1e-4, and an RMS no
    larger than the peer's: k2 and k3 lie in a flat valley of the cost, where
    the peer stops earlier (its RMS is the larger in the last digits)."""
    o, p = np.asarray(o), np.asarray(p)
    d = np.abs(o[:5] - p[:5]) / np.array([1500, 1500, 1500, 1500, 1])
    if d.max() > 1e-4:
        return "largest scaled difference %.3g" % d.max()
    return None if o[7] <= p[7] * (1 + 1e-9) else "RMS %.12f above the peer's %.12f" % (o[7], p[7])


def _corners_close(truth):
    def check(o, p):
        d = np.hypot(*(o - truth).T)
        return None if d.max() <= 0.1 else "largest corner error %.3f px" % d.max()
    return check


def _same_map(world, px):
    def check(o, p):
        def apply(h):
            q = np.c_[world, np.ones(len(world))] @ h.T
            return q[:, :2] / q[:, 2:]
        d = np.abs(apply(o) - apply(p)).max()
        return None if d <= px else "mapped points differ by %.3g px" % d
    return check


def cases():
    rng = np.random.default_rng(5)
    poses = view_poses(20, COLS, ROWS, SPACING, DIST, seed=5)
    views = [np.float32(project(TRUE, R, t, BOARD) + rng.normal(0, 0.1, (len(BOARD), 2))).astype(float)
             for R, t in poses]
    rows = [Case("calibration", "calibrate from features", _ours_calibrate(views), _peer_calibrate(views),
                 "numpy closed form + scipy least_squares(lm)", "20 views x 165 points", tol=None,
                 compare=_close_params, goal=0.05, one_thread=True)]
    # Chessboard detection on one rendered view.
    R, t = poses[3]
    img = render_chessboard(TRUE, R, t, COLS, ROWS, SPACING, W, H)
    truth = project(TRUE, R, t, BOARD)
    src = mat(img, np.uint8)
    board = z.new_CalibBoardModel(z.CalibBoardModel_kChessBoard, z.CalibBoardModel_kWhite, COLS, ROWS, SPACING)

    def ours(src=src, board=board):
        f = z.new_CameraViewFeatures()
        z.CalibBoardModel_detect(board, src, f)
        return np.array([[p.x, p.y] for p in z.CameraViewFeatures_get_image_pts(f)], float)

    def peer(img=img):
        from skimage.feature import corner_harris, corner_peaks, corner_subpix
        resp = corner_harris(img, sigma=1.5)
        peaks = corner_peaks(resp, min_distance=5, threshold_rel=0.02)
        return corner_subpix(img, peaks, window_size=11)[:, ::-1]
    rows.append(Case("calibration", "chessboard detection", ours, peer,
                     "skimage corner_harris + corner_peaks + corner_subpix", "1280x1024 uint8, 15x11 corners",
                     tol=None, compare=_corners_close(truth), goal=0.1, one_thread=True))
    # Point-pair fits.
    world = rng.uniform(-100, 100, (1000, 2))
    maps = {
        "kTranslationRotationScale": (z.PointPairCameraModel_kTranslationRotationScale, "SimilarityTransform",
                                      np.array([[2 * np.cos(0.3), -2 * np.sin(0.3), 400], [2 * np.sin(0.3),
                                                2 * np.cos(0.3), 300], [0, 0, 1]])),
        "kAffine": (z.PointPairCameraModel_kAffine, "AffineTransform",
                    np.array([[2.1, 0.3, 400], [-0.2, 1.9, 300], [0, 0, 1]])),
        "kPerspective": (z.PointPairCameraModel_kPerspective, "ProjectiveTransform",
                         np.array([[2.1, 0.3, 400], [-0.2, 1.9, 300], [1e-4, 2e-4, 1]])),
    }
    for name, (kind, peer_class, Hm) in maps.items():
        q = np.c_[world, np.ones(len(world))] @ Hm.T
        img_pts = q[:, :2] / q[:, 2:] + rng.normal(0, 0.2, world.shape)
        w32, i32 = np.float32(world), np.float32(img_pts)
        iv, wv = _point2f_vec(i32), _point2f_vec(w32)
        model = z.new_PointPairCameraModel(kind)
        rms = pyzenv.ZnMatx11d()

        def ours(model=model, iv=iv, wv=wv, rms=rms):
            z.PointPairCameraModel_calib(model, iv, wv, rms.val)
            return read(z.PointPairCameraModel_get_model(model), np.float64)

        def peer(w=w32.astype(float), i=i32.astype(float), cls=peer_class):
            import skimage.transform
            t = getattr(skimage.transform, cls)()
            t.estimate(w, i)
            return t.params / t.params[2, 2]
        rows.append(Case("calibration", "PointPairCameraModel_calib " + name, ours, peer,
                         "skimage %s.estimate" % peer_class, "1000 pairs", tol=None,
                         compare=_same_map(w32.astype(float), 0.02 if kind == z.PointPairCameraModel_kPerspective
                                           else 1e-3), goal=0.1, one_thread=True,
                         note="" if kind != z.PointPairCameraModel_kPerspective else
                         "ours refines the DLT on the image error; the peer stops at the DLT"))
    return rows + _rectify_rows(rng) + _distortion_rows() + _joint_rows() + _handeye_rows() + _vision_rows()


def _rectify_rows(rng):
    side = 2048
    Hm = np.array([[4.0, 0.3, 100], [-0.2, 3.8, 80], [2e-4, 1e-4, 1]])
    world = np.array([[i * 20.0, j * 20.0] for j in range(ROWS) for i in range(COLS)])
    q = np.c_[world, np.ones(len(world))] @ Hm.T
    img_pts = q[:, :2] / q[:, 2:]
    c = z.new_CameraCalib()
    z.CameraCalib_set_calib_type(c, z.kPerspective)
    z.CameraCalib_add_view_feature(c, 0, _point2f_vec(img_pts), _point2f_vec(world), pyzenv.ZnSize(side, side))
    z.CameraCalib_calibrate(c)
    pack = z.CameraCalib_get_camera_model(c)
    z.CameraModelPack_set_pixel_scale(pack, 0.25)
    z.CameraModelPack_init_rectify_map(pack)
    size = z.CameraModelPack_get_rectify_size(pack)
    # The same map in NumPy: rectified (u, v) shows world (ox + u s, oy + v s),
    # (ox, oy) the smallest corner of the image's footprint.
    iv, model = pyzenv.ZnVec2i(), pyzenv.Mat()
    z.CameraModelPack_get_linear_param(pack, iv(0), iv(1), model)
    Hf = read(model, np.float64)
    corners = np.array([[0, 0, 1], [side - 1, 0, 1], [side - 1, side - 1, 1], [0, side - 1, 1]], float)
    w = corners @ np.linalg.inv(Hf).T
    w = w[:, :2] / w[:, 2:]
    ox, oy = w.min(0)
    v, u = np.mgrid[0:size.height, 0:size.width].astype(float)
    X, Y = ox + u * 0.25, oy + v * 0.25
    den = Hf[2, 0] * X + Hf[2, 1] * Y + Hf[2, 2]
    mx = ((Hf[0, 0] * X + Hf[0, 1] * Y + Hf[0, 2]) / den).astype(np.float32)
    my = ((Hf[1, 0] * X + Hf[1, 1] * Y + Hf[1, 2]) / den).astype(np.float32)
    src = rng.integers(0, 256, (side, side)).astype(np.uint8)
    m = mat(src, np.uint8)
    dst = pyzenv.Mat()

    def ours(pack=pack, m=m, dst=dst):
        z.CameraModelPack_rectify(pack, m, dst)
        return read(dst, np.uint8)

    def peer(src=src, mx=mx, my=my):
        from scipy import ndimage
        out = ndimage.map_coordinates(src.astype(np.float32), [my, mx], order=1, mode="constant", cval=0)
        return np.clip(np.rint(out), 0, 255).astype(np.uint8)

    def within_one(o, p):
        d = np.abs(o.astype(int) - p.astype(int))
        # The edge of the image: both sides fade to the border differently.
        inner = (mx > 1) & (my > 1) & (mx < side - 2) & (my < side - 2)
        worst = d[inner].max() if inner.any() else 0
        return None if o.shape == p.shape and worst <= 1 else "largest difference %s" % worst
    return [Case("calibration", "rectify (perspective)", ours, peer, "ndimage.map_coordinates(order=1)",
                 "%dx%d uint8 to %dx%d" % (side, side, size.width, size.height), tol=None, compare=within_one,
                 goal=0.1, threads=True, one_thread=True)]


def _lattice(side, n=5, seed=1):
    g1, g2 = pyzenv.MultiPoint2f(), pyzenv.MultiPoint2f()
    z.get_distortion_grids(pyzenv.ZnSize(side, side), g1, g2, -1.0, seed, n)
    a = np.array([[p.x, p.y] for p in g1], float)
    b = np.array([[p.x, p.y] for p in g2], float)
    return g1, g2, a, b


def _displacement(a, b, n):
    """The lattice's displacement as a function of (x, y) arrays: bilinear
    per cell, the outer cells extended."""
    xs, ys = a[:n, 0], a[::n, 1]
    d = (b - a).reshape(n, n, 2)

    def f(x, y):
        i = np.clip(np.searchsorted(xs, x, side="right") - 1, 0, n - 2)
        j = np.clip(np.searchsorted(ys, y, side="right") - 1, 0, n - 2)
        s = (x - xs[i]) / (xs[i + 1] - xs[i])
        t = (y - ys[j]) / (ys[j + 1] - ys[j])
        s, t = s[..., None], t[..., None]
        return ((1 - s) * (1 - t) * d[j, i] + s * (1 - t) * d[j, i + 1] + (1 - s) * t * d[j + 1, i] +
                s * t * d[j + 1, i + 1])
    return xs, ys, d, f


def _distortion_rows():
    rows = []
    side, n = 2048, 5
    g1, g2, a, b = _lattice(side, n)
    _, _, _, disp = _displacement(a, b, n)
    # The inverse map: the source position p of every pixel q solves
    # p + d(p) = q (a contraction: the displacement's slope is small).
    v, u = np.mgrid[0:side, 0:side].astype(float)
    px, py = u.copy(), v.copy()
    for _ in range(25):
        d = disp(px, py)
        px, py = u - d[..., 0], v - d[..., 1]
    rng = np.random.default_rng(9)
    src = rng.integers(0, 256, (side, side)).astype(np.uint8)
    m, dst = mat(src, np.uint8), pyzenv.Mat()

    def ours(m=m, dst=dst, g1=g1, g2=g2):
        z.image_distortion(m, dst, g1, g2)
        return read(dst, np.uint8)

    def peer(src=src, mx=np.float32(px), my=np.float32(py)):
        from scipy import ndimage
        out = ndimage.map_coordinates(src.astype(np.float32), [my, mx], order=1, mode="constant", cval=0)
        return np.clip(np.rint(out), 0, 255).astype(np.uint8)

    def within_one(o, p):
        inner = (px > 1) & (py > 1) & (px < side - 2) & (py < side - 2)
        worst = np.abs(o.astype(int) - p.astype(int))[inner].max()
        return None if o.shape == p.shape and worst <= 1 else "largest difference %s" % worst
    rows.append(Case("calibration", "image_distortion (5 x 5 lattice)", ours, peer,
                     "ndimage.map_coordinates(order=1)", "%dx%d uint8" % (side, side), tol=None,
                     compare=within_one, goal=0.1, threads=True, one_thread=True))
    # A polygon of 10^5 vertices on a 640 x 480 lattice.
    g1, g2, a, b = _lattice(640, n, seed=3)
    xs, ys, d, _ = _displacement(a, b, n)
    k = 100000
    ang = np.linspace(0, 2 * np.pi, k, endpoint=False)
    rad = 150 + 60 * np.sin(7 * ang)
    verts = np.float32(np.c_[320 + rad * np.cos(ang), 240 + rad * np.sin(ang)])
    poly = pyzenv.Polygon2f()
    ring = pyzenv.Ring2f()
    for x, y in verts:
        ring.append(pyzenv.Point2f(float(x), float(y)))
    poly.outer = ring
    out = pyzenv.Polygon2f()

    def ours_poly(poly=poly, out=out, g1=g1, g2=g2):
        z.polygon_distortion(poly, out, g1, g2)
        return out

    def peer_poly(q=verts.astype(float)):
        from scipy.interpolate import RegularGridInterpolator
        f = RegularGridInterpolator((ys, xs), d, method="linear")
        return q + f(q[:, ::-1])

    def close(o, p):
        got = np.array([[pt.x, pt.y] for pt in o.outer], float)
        worst = np.abs(got - p).max()
        return None if worst <= 1e-3 else "largest difference %.3g px" % worst
    rows.append(Case("calibration", "polygon_distortion (5 x 5 lattice)", ours_poly, peer_poly,
                     "scipy RegularGridInterpolator(linear)", "10^5 vertices", tol=None, compare=close, goal=0.2,
                     one_thread=True))
    return rows


def _joint_rows():
    from tests.calib3d.test_multi_calib import CAMS, IN0, rig_views
    from tests.calib3d.calib_helpers import rodrigues
    sigma = 0.1
    views = rig_views(15, seed=8, sigma=sigma, cams=2)
    start = [np.array(c) * [1.01, 0.99, 1.0, 1.0, 0, 0, 0, 0, 0] for c in CAMS[:2]]
    feats = [[z.new_CameraViewFeatures(_point2f_vec(v), _point3f_vec(BOARD)) for v in vs] for vs in views]
    models = pyzenv.ZnCameraModelVec()
    for s0 in start:
        models.append(z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(W, H, *s0)))
    out = [pyzenv.ZnMatx11d() for _ in range(9)]
    iv = pyzenv.ZnVec2i()

    def ours():
        c = z.new_MultiCamerasCalib(models, 0)
        for cam in range(2):
            for k, f in enumerate(feats[cam]):
                z.MultiCamerasCalib_add_camera_view(c, cam, k, f)
        z.MultiCamerasCalib_calibrate(c)
        got = []
        for cam in range(2):
            m = pyzenv.CameraModel()
            z.MultiCamerasCalib_get_camera_model(c, cam, m)
            z.CameraIntrinParamNoneLinear_get_param(z.CameraModel_get_camera_param(m), iv(0), iv(1),
                                                    *[o.val for o in out])
            got += [matx_values(o)[0] for o in out]
        p = read(z.Pose3DRT_get_rt_matrix(z.MultiCamerasCalib_get_pose_in_ref(c)[1]), np.float64)
        return np.r_[got, p[:3, :3].ravel(), p[:3, 3], z.MultiCamerasCalib_get_rms(c)]

    def peer():
        from scipy.optimize import least_squares
        from scipy.spatial.transform import Rotation

        def board_pose(K, img):
            return plane_pose(K, homography(BOARD[:, :2], img))
        Ks = [np.array([[s0[0], 0, s0[2]], [0, s0[1], s0[3]], [0, 0, 1]]) for s0 in start]
        b0 = [board_pose(Ks[0], v) for v in views[0]]
        R1, t1 = board_pose(Ks[1], views[1][0])
        # The reference camera in camera 1, from view 0.
        E = np.eye(4)
        E[:3, :3], E[:3, 3] = R1, t1
        B = np.eye(4)
        B[:3, :3], B[:3, 3] = b0[0]
        E = E @ np.linalg.inv(B)
        x0 = list(start[0][:9]) + list(start[1][:9]) + list(Rotation.from_matrix(E[:3, :3]).as_rotvec()) + \
            list(E[:3, 3])
        for R, t in b0:
            x0 += list(Rotation.from_matrix(R).as_rotvec()) + list(t)

        def project_cam(v, P):
            fx, fy, cx, cy, k1, k2, p1, p2, k3 = v
            x, y = P[:, 0] / P[:, 2], P[:, 1] / P[:, 2]
            r2 = x * x + y * y
            rad = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
            xd = x * rad + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
            yd = y * rad + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
            return fx * xd + cx, fy * yd + cy

        def residuals(p):
            e = Rotation.from_rotvec(p[18:21])
            res = []
            for k in range(15):
                q = p[24 + 6 * k: 30 + 6 * k]
                Y = Rotation.from_rotvec(q[:3]).apply(BOARD) + q[3:]
                for cam, P in ((0, Y), (1, e.apply(Y) + p[21:24])):
                    u, w = project_cam(p[9 * cam: 9 * cam + 9], P)
                    res += [u - views[cam][k][:, 0], w - views[cam][k][:, 1]]
            return np.concatenate(res)
        r = least_squares(residuals, np.array(x0), method="lm", xtol=1e-12, ftol=1e-12)
        inv = np.linalg.inv(np.r_[np.c_[Rotation.from_rotvec(r.x[18:21]).as_matrix(), r.x[21:24]], [[0, 0, 0, 1]]])
        return np.r_[r.x[:18], inv[:3, :3].ravel(), inv[:3, 3], np.sqrt(2 * r.cost / (2 * 15 * len(BOARD)))]

    def close(o, p):
        scale = np.r_[[1500] * 4, [1] * 5, [1500] * 4, [1] * 5, [1] * 9, [DIST] * 3]
        d = np.abs(o[:30] - p[:30]) / scale
        keep = np.r_[np.arange(5), np.arange(9, 14), np.arange(18, 30)]
        if d[keep].max() > 1e-4:
            return "largest scaled difference %.3g" % d[keep].max()
        # k2 and k3 lie in a flat valley of the cost: the RMS within 1e-5 of the peer's.
        return None if o[30] <= p[30] * (1 + 1e-5) else "RMS %.12f above the peer's %.12f" % (o[30], p[30])
    return [Case("calibration", "MultiCamerasCalib_calibrate", ours, peer, "scipy least_squares(lm)",
                 "2 cameras x 15 views x 165 points", tol=None, compare=close, goal=0.05, one_thread=True)]


def _handeye_rows():
    from tests.calib3d.test_handeye import run, stations
    kind = z.kIsEyeInHandSixAxisRobot
    data = stations(kind, count=20, seed=4)

    def ours():
        c = run(kind, data)
        z.HandEyeCalib_calibrate(c)
        return z.HandEyeResult_get_max_position_error(z.HandEyeCalib_get_handeye_result(c))
    return [Case("calibration", "HandEyeCalib_calibrate", ours, None, "", "20 pose pairs", tol=None,
                 one_thread=True)]


def _vision_rows():
    from scipy import ndimage
    from tests.calib3d.test_vision_system import target_dark
    side, f = 2048, 4000.0
    R = rodrigues([np.radians(5), 0, 0])
    K = np.array([[f, 0, (side - 1) / 2], [0, f, (side - 1) / 2], [0, 0, 1]])
    Hm = K @ np.c_[R[:, :2], [0.2, 0.1, 50.0]]
    ys, xs = np.mgrid[0:side, 0:side].astype(float)
    Hi = np.linalg.inv(Hm)
    d = Hi[2, 0] * xs + Hi[2, 1] * ys + Hi[2, 2]
    dark = target_dark((Hi[0, 0] * xs + Hi[0, 1] * ys + Hi[0, 2]) / d, (Hi[1, 0] * xs + Hi[1, 1] * ys + Hi[1, 2]) / d)
    img = np.clip(np.rint(200 - 160 * ndimage.gaussian_filter(dark.astype(np.float32), 1.5)), 0, 255).astype(np.uint8)
    m = mat(img, np.uint8)
    calib, rec = z.new_VisionSystemCalib(), z.new_VisionSystemCalibResult()

    def ours(m=m, calib=calib, rec=rec):
        z.VisionSystemCalib_execute(calib, m, rec)
        return z.VisionSystemCalibResult_pixel_equivalent_get(rec)
    return [Case("calibration", "VisionSystemCalib_execute", ours, None, "", "%dx%d uint8" % (side, side), tol=None,
                 one_thread=True)]
