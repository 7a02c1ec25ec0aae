"""Flood fill against a NumPy breadth-first oracle (both ranges, 4 and 8,
three channels, given and made masks, mask-only, the rectangle, the count,
a region-of-interest view), the magic wand (masks, polygons re-rasterised,
the restricting set), scribble selection and the skeleton against a NumPy
reference of the same thinning rule."""
from collections import deque

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests import helpers
from tests.core.expr_helpers import over, polygon_set, read

FIXED, MASK_ONLY = z.kFloodfillFixedRange, z.kFloodfillMaskOnly


def oracle(img, seed, lo, up, fixed, conn, blocked=None):
    """The filled pixels by breadth-first search on the original values."""
    img = img.astype(np.float64)
    if img.ndim == 2:
        img = img[:, :, None]
    h, w, cn = img.shape
    lo, up = np.asarray(lo[:cn], float), np.asarray(up[:cn], float)
    done = np.zeros((h, w), bool) if blocked is None else blocked.copy()
    out = np.zeros((h, w), bool)
    sx, sy = seed
    if done[sy, sx]:
        return out
    nb = [(-1, 0), (1, 0), (0, -1), (0, 1)] + ([(-1, -1), (-1, 1), (1, -1), (1, 1)] if conn == 8 else [])
    out[sy, sx] = done[sy, sx] = True
    q = deque([(sy, sx)])
    while q:
        y, x = q.popleft()
        for dy, dx in nb:
            ny, nx = y + dy, x + dx
            if 0 <= ny < h and 0 <= nx < w and not done[ny, nx]:
                ref = img[sy, sx] if fixed else img[y, x]
                if np.all((img[ny, nx] >= ref - lo) & (img[ny, nx] <= ref + up)):
                    out[ny, nx] = done[ny, nx] = True
                    q.append((ny, nx))
    # A floating fill may reach a pixel from a later neighbour: repeat until stable.
    if not fixed:
        changed = True
        while changed:
            changed = False
            ys, xs = np.nonzero(out)
            for y, x in zip(ys, xs):
                for dy, dx in nb:
                    ny, nx = y + dy, x + dx
                    if 0 <= ny < h and 0 <= nx < w and not out[ny, nx] and (blocked is None or not blocked[ny, nx]):
                        if np.all((img[ny, nx] >= img[y, x] - lo) & (img[ny, nx] <= img[y, x] + up)):
                            out[ny, nx] = changed = True
    return out


def noise(shape, seed, levels=8):
    rng = np.random.default_rng(seed)
    return (rng.integers(0, levels, shape) * (256 // levels)).astype(np.uint8)


@pytest.mark.parametrize("fixed", [False, True])
@pytest.mark.parametrize("conn", [4, 8])
@pytest.mark.parametrize("seed", [0, 1, 2])
def test_fill_matches_breadth_first(fixed, conn, seed):
    img = noise((30, 40), seed, 4)
    d = 70
    want = oracle(img, (5, 7), [d] * 4, [d] * 4, fixed, conn)
    a = img.copy()
    rect = pyzenv.ZnRect()
    n = z.flood_fill(over(a), pyzenv.ZnPoint(5, 7), pyzenv.ZnScalar(255), rect, pyzenv.ZnScalar(d), pyzenv.ZnScalar(d),
                     conn | (FIXED if fixed else 0))
    assert n == want.sum()
    np.testing.assert_array_equal(a, np.where(want, 255, img))
    ys, xs = np.nonzero(want)
    assert (rect.x, rect.y, rect.width, rect.height) == (xs.min(), ys.min(), np.ptp(xs) + 1, np.ptp(ys) + 1)


def test_three_channels_and_depths():
    rng = np.random.default_rng(3)
    img = rng.integers(0, 3, (20, 25, 3)).astype(np.float32) * 10
    want = oracle(img, (3, 4), [10, 0, 10], [0, 10, 10], True, 4)
    a = img.copy()
    n = z.flood_fill(over(a), pyzenv.ZnPoint(3, 4), pyzenv.ZnScalar(-1, -2, -3), None, pyzenv.ZnScalar(10, 0, 10),
                     pyzenv.ZnScalar(0, 10, 10), 4 | FIXED)
    assert n == want.sum()
    np.testing.assert_array_equal(a, np.where(want[:, :, None], np.array([-1, -2, -3], np.float32), img))
    # The new value saturates to the depth.
    b = np.zeros((4, 4), np.uint8)
    z.flood_fill(over(b), pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(300.6))
    assert (b == 255).all()
    c = np.zeros((4, 4), np.int16)
    z.flood_fill(over(c), pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(2.5))
    assert (c == 2).all()


def serpentine(h, w, step):
    """A one-pixel corridor (value 90) winding down and up through columns
    `step` apart, on 0."""
    a = np.zeros((h, w), np.uint8)
    for i, x in enumerate(range(1, w - 1, step)):
        a[1:h - 1, x] = 90
        y = h - 2 if i % 2 == 0 else 1
        a[y, x:min(x + step + 1, w - 1)] = 90
    return a


@pytest.mark.parametrize("shape", [(40, 37, 3), (33, 50, 4), (70, 90, 2)])
@pytest.mark.parametrize("transpose", [False, True])
@pytest.mark.parametrize("conn", [4, 8])
def test_fixed_fill_winding_corridor(shape, transpose, conn):
    # The 8-bit fixed-range fill turns back along the rows many times.
    img = serpentine(*shape)
    img = np.ascontiguousarray(img.T) if transpose else img
    img[img == 90] += np.arange((img == 90).sum(), dtype=np.uint8) % 3
    seed = tuple(int(v) for v in np.argwhere(img)[0][::-1])
    want = oracle(img, seed, [2] * 4, [2] * 4, True, conn)
    mask = np.zeros((img.shape[0] + 2, img.shape[1] + 2), np.uint8)
    n = z.flood_fill(over(img.copy()), over(mask), pyzenv.ZnPoint(*seed), pyzenv.ZnScalar(0), None, pyzenv.ZnScalar(2),
                     pyzenv.ZnScalar(2), conn | FIXED | MASK_ONLY)
    assert n == want.sum() and want.sum() > img.shape[0]
    np.testing.assert_array_equal(mask[1:-1, 1:-1] != 0, want)


def test_masks_given_made_and_mask_only():
    img = noise((16, 18), 5, 2)
    mask = np.zeros((18, 20), np.uint8)
    mask[1:17, 9] = 1  # a wall at image column 8
    want = oracle(img, (2, 2), [0] * 4, [0] * 4, False, 4, blocked=mask[1:-1, 1:-1] != 0)
    a = img.copy()
    n = z.flood_fill(over(a), over(mask), pyzenv.ZnPoint(2, 2), pyzenv.ZnScalar(9), None, pyzenv.ZnScalar(),
                     pyzenv.ZnScalar(), 4 | (7 << 8) | MASK_ONLY)
    assert n == want.sum()
    np.testing.assert_array_equal(a, img)  # mask only: the image is left
    np.testing.assert_array_equal(mask[1:-1, 1:-1] == 7, want)
    made = pyzenv.Mat()
    n2 = z.flood_fill(over(img.copy()), made, pyzenv.ZnPoint(2, 2), pyzenv.ZnScalar(9))
    got = read(made, np.uint8)
    assert got.shape == (18, 20) and (got[1:-1, 1:-1] == 1).sum() == n2
    assert got[0].sum() == 0


def test_roi_view_fills_its_own_pixels():
    store = np.zeros((10, 12), np.uint8)
    view = pyzenv.Mat(over(store), pyzenv.ZnRect(2, 3, 5, 4))
    n = z.flood_fill(view, pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(8))
    assert n == 20 and store[3:7, 2:7].sum() == 160 and store.sum() == 160


@pytest.mark.parametrize("call", [
    lambda a: z.flood_fill(a, pyzenv.Mat(3, 3, z.ZN_8UC1), pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(1)),
    lambda a: z.flood_fill(a, pyzenv.Mat(12, 12, z.ZN_32SC1), pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(1)),
    lambda a: z.flood_fill(a, pyzenv.ZnPoint(10, 0), pyzenv.ZnScalar(1)),
    lambda a: z.flood_fill(a, pyzenv.ZnPoint(0, -1), pyzenv.ZnScalar(1)),
    lambda a: z.flood_fill(a, pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(1), None, pyzenv.ZnScalar(), pyzenv.ZnScalar(), 6),
    lambda a: z.flood_fill(a, pyzenv.ZnPoint(0, 0), pyzenv.ZnScalar(1), None, pyzenv.ZnScalar(), pyzenv.ZnScalar(), 0),
])
def test_fill_refusals(call):
    a = np.zeros((10, 10), np.uint8)
    with pytest.raises(ValueError):
        call(over(a))
    assert a.sum() == 0


FF = "zenv::flood_fill"
FILL_PROTOS = [
    f"{FF}(zenv::Mat &,zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *,zenv::Scalar,zenv::Scalar,int)",
    f"{FF}(zenv::Mat &,zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *,zenv::Scalar,zenv::Scalar)",
    f"{FF}(zenv::Mat &,zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *,zenv::Scalar)",
    f"{FF}(zenv::Mat &,zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *)",
    f"{FF}(zenv::Mat &,zenv::Mat &,zenv::Point,zenv::Scalar)",
    f"{FF}(zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *,zenv::Scalar,zenv::Scalar,int)",
    f"{FF}(zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *,zenv::Scalar,zenv::Scalar)",
    f"{FF}(zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *,zenv::Scalar)",
    f"{FF}(zenv::Mat &,zenv::Point,zenv::Scalar,zenv::Rect *)",
    f"{FF}(zenv::Mat &,zenv::Point,zenv::Scalar)",
]
PT = "lumenfold::geometry::Point2i const &"
PV = "std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > > const &"
MP, MPC = "lumenfold::geometry::MultiPolygon2i &", "lumenfold::geometry::MultiPolygon2i const *"
WAND_PROTOS = [f"zenv::magic_wand_select(zenv::Mat const &,{PT},unsigned int,zenv::Mat &)",
               f"zenv::magic_wand_select(zenv::Mat const &,{PT},unsigned int,{MP},{MPC})",
               f"zenv::magic_wand_select(zenv::Mat const &,{PT},unsigned int,{MP})"]
SCRIBBLE_PROTOS = [f"zenv::scribble_selection(zenv::Mat const &,{PV},{PV},zenv::Mat &)",
                   f"zenv::scribble_selection(zenv::Mat const &,{PV},{PV},{MP},{MPC})",
                   f"zenv::scribble_selection(zenv::Mat const &,{PV},{PV},{MP})"]


@pytest.mark.parametrize("name,protos,most", [("flood_fill", FILL_PROTOS, 8), ("magic_wand_select", WAND_PROTOS, 5),
                                              ("scribble_selection", SCRIBBLE_PROTOS, 5)])
def test_overload_texts(name, protos, most):
    for fewest in range(0, 3):
        helpers.check_overload_counts(getattr(z, name), name, protos, most, fewest)


def test_fill_dispatch_and_defaults():
    img = np.zeros((6, 6), np.uint8)
    m, pt, s = over(img), pyzenv.ZnPoint(1, 1), pyzenv.ZnScalar(3)
    assert z.flood_fill(m, pt, s) == 36
    assert z.flood_fill(m, pyzenv.Mat(), pt, pyzenv.ZnScalar(4)) == 36
    assert z.flood_fill(m, pt, pyzenv.ZnScalar(5), None) == 36
    r = pyzenv.ZnRect()
    assert z.flood_fill(m, pyzenv.Mat(), pt, pyzenv.ZnScalar(6), r) == 36 and (r.width, r.height) == (6, 6)
    assert z.flood_fill(m, pt, pyzenv.ZnScalar(7), None, pyzenv.ZnScalar(1)) == 36
    for bad in [(m, (1, 1), s), (m, pt, m), (m, pt, s, None, s, s, 2 ** 31), (m, pt, s, None, s, s, 4.0),
                (None, pt, s)]:
        with pytest.raises(TypeError) as e:
            z.flood_fill(*bad)
        assert str(e.value) == helpers.overload_text("flood_fill", FILL_PROTOS)


def wand_peer(img, seed, t):
    return oracle(img, seed, [t] * 4, [t] * 4, True, 8)


@pytest.mark.parametrize("seed", [0, 1])
@pytest.mark.parametrize("tol", [0, 40, 100])
def test_magic_wand_mask_and_polygons(seed, tol):
    img = noise((24, 30), seed, 6)
    want = wand_peer(img, (4, 5), tol)
    mask = pyzenv.Mat()
    assert z.magic_wand_select(over(img), pyzenv.Point2i(4, 5), tol, mask)
    np.testing.assert_array_equal(read(mask, np.uint8), want * 255)
    polys = pyzenv.MultiPolygon2i()
    assert z.magic_wand_select(over(img), pyzenv.Point2i(4, 5), tol, polys)
    again = pyzenv.Mat(24, 30, z.ZN_8UC1, pyzenv.ZnScalar(0))
    z.Mat_set_to(again, pyzenv._InputArray(255.0), polys)
    np.testing.assert_array_equal(read(again, np.uint8), want * 255)


def test_magic_wand_mask_into_the_image_and_a_view():
    img = noise((24, 30), 3, 6)
    want = wand_peer(img, (4, 5), 40) * 255
    a = img.copy()
    m = over(a)
    assert z.magic_wand_select(m, pyzenv.Point2i(4, 5), 40, m)
    np.testing.assert_array_equal(a, want)
    store = np.full((30, 40), 7, np.uint8)
    view = pyzenv.Mat(over(store), pyzenv.ZnRect(3, 2, 30, 24))
    assert z.magic_wand_select(over(img), pyzenv.Point2i(4, 5), 40, view)
    np.testing.assert_array_equal(store[2:26, 3:33], want)
    store[2:26, 3:33] = 7
    assert (store == 7).all()


def test_magic_wand_restricting_set_and_aliasing():
    img = np.zeros((20, 20), np.uint8)
    half = polygon_set([[(0, 0), (9, 0), (9, 19), (0, 19)]])
    polys = pyzenv.MultiPolygon2i()
    assert z.magic_wand_select(over(img), pyzenv.Point2i(2, 2), 0, polys, half)
    m = pyzenv.Mat(20, 20, z.ZN_8UC1, pyzenv.ZnScalar(0))
    z.Mat_set_to(m, pyzenv._InputArray(255.0), polys)
    assert read(m, np.uint8).sum() // 255 == 200
    assert z.magic_wand_select(over(img), pyzenv.Point2i(2, 2), 0, half, half)  # fifth is the fourth
    m2 = pyzenv.Mat(20, 20, z.ZN_8UC1, pyzenv.ZnScalar(0))
    z.Mat_set_to(m2, pyzenv._InputArray(255.0), half)
    assert read(m2, np.uint8).sum() // 255 == 200
    assert not z.magic_wand_select(over(img), pyzenv.Point2i(15, 2), 0, polys, polygon_set([[(0, 0), (9, 0), (9, 19)]]))
    assert not z.magic_wand_select(over(img), pyzenv.Point2i(25, 2), 0, pyzenv.Mat())
    assert not z.magic_wand_select(pyzenv.Mat(), pyzenv.Point2i(0, 0), 0, pyzenv.Mat())


def test_wand_and_scribble_dispatch():
    img = over(np.zeros((5, 5), np.uint8))
    p = pyzenv.Point2i(1, 1)
    for tol in (0, 2 ** 32 - 1, True):
        assert z.magic_wand_select(img, p, tol, pyzenv.Mat())
    assert z.magic_wand_select(img, p, 3, pyzenv.MultiPolygon2i(), None)
    for bad in [(img, p, -1, pyzenv.Mat()), (img, p, 2 ** 32, pyzenv.Mat()), (img, p, 10.0, pyzenv.Mat()),
                (img, pyzenv.ZnPoint(1, 1), 3, pyzenv.Mat()), (img, p, 3, pyzenv.Mat(), None)]:
        with pytest.raises(TypeError) as e:
            z.magic_wand_select(*bad)
        assert str(e.value) == helpers.overload_text("magic_wand_select", WAND_PROTOS)
    pts = [pyzenv.Point2i(0, 0)]
    lists = [pyzenv.Point2iVec(pts), pyzenv.LineString2i(pts), pyzenv.Ring2i(pts), pyzenv.MultiPoint2i(pts)]
    other = pyzenv.Point2iVec([pyzenv.Point2i(4, 4)])
    for a in lists:
        assert z.scribble_selection(img, a, other, pyzenv.Mat()) in (True, False)
    with pytest.raises(TypeError) as e:
        z.scribble_selection(img, pts, other, pyzenv.Mat())
    assert str(e.value) == helpers.overload_text("scribble_selection", SCRIBBLE_PROTOS)


def test_scribble_two_regions():
    img = np.full((20, 30), 40, np.uint8)
    img[:, 15:] = 200
    img += np.random.default_rng(1).integers(0, 5, img.shape).astype(np.uint8)
    fg = pyzenv.Point2iVec([pyzenv.Point2i(3, 3), pyzenv.Point2i(5, 15)])
    bg = pyzenv.Point2iVec([pyzenv.Point2i(25, 10), pyzenv.Point2i(500, 500)])
    mask = pyzenv.Mat()
    assert z.scribble_selection(over(img), fg, bg, mask)
    got = read(mask, np.uint8)
    assert (got[:, :15] == 255).all() and (got[:, 15:] == 0).all()
    polys = pyzenv.MultiPolygon2i()
    assert z.scribble_selection(over(img), fg, bg, polys) and len(polys) == 1
    assert not z.scribble_selection(over(img), fg, pyzenv.Point2iVec([pyzenv.Point2i(-1, 0)]), mask)
    assert not z.scribble_selection(over(img), pyzenv.Point2iVec(), bg, mask)


def zhang_suen(a):
    """The two-subiteration rule in NumPy, the reference of skeleton."""
    p = np.pad(a != 0, 1).astype(np.uint8)
    while True:
        changed = False
        for step in (0, 1):
            P = [np.roll(np.roll(p, -dy, 0), -dx, 1) for dy, dx in
                 [(-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]]
            B = sum(P)
            A = sum(((P[k] == 0) & (P[(k + 1) % 8] == 1)).astype(int) for k in range(8))
            if step == 0:
                c = (P[0] * P[2] * P[4] == 0) & (P[2] * P[4] * P[6] == 0)
            else:
                c = (P[0] * P[2] * P[6] == 0) & (P[0] * P[4] * P[6] == 0)
            d = (p == 1) & (B >= 2) & (B <= 6) & (A == 1) & c
            # An isolated 2 x 2 block keeps its top-left pixel.
            code = sum(P[k].astype(int) << k for k in range(8))
            block = ((code == 28) & (np.roll(code, -1, 1) == 112) & (np.roll(code, -1, 0) == 7)
                     & (np.roll(np.roll(code, -1, 0), -1, 1) == 193))
            d &= ~block
            if d.any():
                p[d] = 0
                changed = True
        if not changed:
            return p[1:-1, 1:-1] * 255


def shapes():
    out = {}
    a = np.zeros((20, 30), np.uint8); a[5, 3:25] = 1; out["line"] = a
    a = np.zeros((20, 30), np.uint8); a[4:12, 3:25] = 1; out["rectangle"] = a
    yy, xx = np.mgrid[:40, :40]; r = np.hypot(yy - 20, xx - 20); out["ring"] = ((r > 8) & (r < 15)).astype(np.uint8)
    a = np.zeros((20, 20), np.uint8); a[np.arange(2, 16), np.arange(2, 16)] = 1; a[np.arange(2, 16), np.arange(3, 17)] = 1
    out["diagonal"] = a
    out["noise"] = (np.random.default_rng(4).random((40, 50)) < 0.6).astype(np.uint8)
    a = np.zeros((12, 12), np.uint8); a[2:4, 2:4] = 1; a[6:8, 7:9] = 1; a[9, 1] = 1; out["blocks"] = a
    return out


@pytest.mark.parametrize("name", sorted(shapes()))
def test_skeleton_matches_reference(name):
    a = shapes()[name] * 7
    out = pyzenv.Mat()
    assert z.skeleton(over(a), out)
    np.testing.assert_array_equal(read(out, np.uint8), zhang_suen(a))


@pytest.mark.parametrize("w", [1, 63, 64, 65, 130])
def test_skeleton_across_word_edges(w):
    # Noise, and 2 x 2 blocks whose 4 x 4 windows straddle the 64-pixel words
    # of the picture: isolated, then touched at a far corner of the window.
    a = (np.random.default_rng(w).random((90, w)) < 0.65).astype(np.uint8)
    a[:72] = 0
    for band, (dy, dx) in enumerate([(0, 0), (-1, 2), (2, -1)]):
        for i, x in enumerate(range(60, 66)):
            y = 24 * band + 4 * i + 1
            if x + 2 < w:
                a[y:y + 2, x:x + 2] = 1
                a[y + dy, x + dx] = 1
    out = pyzenv.Mat()
    assert z.skeleton(over(a), out)
    np.testing.assert_array_equal(read(out, np.uint8), zhang_suen(a))


def test_skeleton_texts_and_threads():
    a = over(np.ones((3, 3), np.uint8))
    for call, exc, text in [
        (lambda: z.skeleton(None, pyzenv.Mat()), ValueError,
         "invalid null reference in method 'skeleton', argument 1 of type 'zenv::Mat const &'"),
        (lambda: z.skeleton(5, pyzenv.Mat()), TypeError, "in method 'skeleton', argument 1 of type 'zenv::Mat const &'"),
        (lambda: z.skeleton(a, None), ValueError,
         "invalid null reference in method 'skeleton', argument 2 of type 'zenv::Mat &'"),
        (lambda: z.skeleton(a, 5), TypeError, "in method 'skeleton', argument 2 of type 'zenv::Mat &'"),
        (lambda: z.skeleton(a), TypeError, "skeleton expected 2 arguments, got 1")]:
        with pytest.raises(exc) as e:
            call()
        assert str(e.value) == text
    assert not z.skeleton(pyzenv.Mat(), pyzenv.Mat())
    big = (np.random.default_rng(2).random((300, 300)) < 0.7).astype(np.uint8)
    before = z.get_thread_num()
    try:
        outs = []
        for n in (1, 8):
            z.set_thread_num(n)
            o = pyzenv.Mat()
            z.skeleton(over(big), o)
            outs.append(read(o, np.uint8))
    finally:
        z.set_thread_num(before)
    np.testing.assert_array_equal(outs[0], outs[1])
