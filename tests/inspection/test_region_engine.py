"""The region engine through Region: set operations, morphology per shape,
connectivity types, holes and filling, translation, run lists and rendering,
against NumPy brute force on small masks; results on one and on all threads
are identical."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.inspection.region_helpers import (blobs, components, dilate, disc_offsets, erode, holes, mask_of,
                                             parts, rect_offsets, region_of, zntest)

SHAPE = (40, 48)


@pytest.fixture(params=[0, 1, 2])
def pair(request):
    seed = request.param
    a = blobs(SHAPE, seed, 0.45)
    b = blobs(SHAPE, seed + 10, 0.55)
    return a != 0, b != 0


@pytest.mark.parametrize("op,oracle", [
    ("union2", np.logical_or), ("intersection", np.logical_and), ("difference", lambda a, b: a & ~b),
    ("symm_difference", np.logical_xor),
])
def test_set_operations_match_numpy(pair, op, oracle):
    a, b = pair
    r = getattr(region_of(a * 255), op)(region_of(b * 255))
    np.testing.assert_array_equal(mask_of(r, SHAPE) != 0, oracle(a, b))


def test_shared_boundaries_empty_and_self_operands():
    a = np.zeros(SHAPE, np.uint8)
    a[5:15, 5:15] = 255
    b = np.zeros(SHAPE, np.uint8)
    b[5:15, 15:25] = 255  # touches a along a column: runs merge in the union
    ra, rb, empty = region_of(a), region_of(b), pyzenv.Region()
    u = ra.union2(rb)
    assert u.size() == 1
    np.testing.assert_array_equal(mask_of(u, SHAPE) != 0, (a | b) != 0)
    assert ra.intersection(rb).empty()
    assert ra.union2(empty).size() == 1 and mask_of(ra.union2(empty), SHAPE).sum() == a.sum()
    assert empty.intersection(ra).size() == 0
    assert ra.symm_difference(ra).empty()
    assert not ra.difference(empty).empty()


@pytest.mark.parametrize("seed", [3, 4])
@pytest.mark.parametrize("w,h", [(1, 1), (3, 3), (5, 2), (2, 7), (4, 4)])
def test_rectangle_morphology(seed, w, h):
    m = blobs(SHAPE, seed, 0.6)
    # Keep a margin so that dilation stays inside the array.
    m[:8, :] = 0
    m[-8:, :] = 0
    m[:, :8] = 0
    m[:, -8:] = 0
    r = region_of(m)
    off = rect_offsets(w, h)
    size = pyzenv.ZnSize(w, h)
    np.testing.assert_array_equal(mask_of(r.dilation_rectangle(size), SHAPE) != 0, dilate(m, off))
    np.testing.assert_array_equal(mask_of(r.erosion_rectangle(size), SHAPE) != 0, erode(m, off))
    np.testing.assert_array_equal(mask_of(r.opening_rectangle(size), SHAPE) != 0, dilate(erode(m, off), off))
    np.testing.assert_array_equal(mask_of(r.closing_rectangle(size), SHAPE) != 0, erode(dilate(m, off), off))
    for t, want in [(z.Region_kRegionMorphErode, erode(m, off)), (z.Region_kRegionMorphDilate, dilate(m, off))]:
        np.testing.assert_array_equal(mask_of(r.morphology(t, size), SHAPE) != 0, want)


@pytest.mark.parametrize("radius", [0, 1, 2, 3])
def test_circle_morphology(radius):
    m = blobs(SHAPE, 7, 0.65)
    m[:6, :] = m[-6:, :] = 0
    m[:, :6] = m[:, -6:] = 0
    r = region_of(m)
    off = disc_offsets(radius)
    np.testing.assert_array_equal(mask_of(r.dilation_circle(radius), SHAPE) != 0, dilate(m, off))
    np.testing.assert_array_equal(mask_of(r.erosion_circle(radius), SHAPE) != 0, erode(m, off))
    np.testing.assert_array_equal(mask_of(r.opening_circle(radius), SHAPE) != 0, dilate(erode(m, off), off))
    np.testing.assert_array_equal(mask_of(r.closing_circle(radius), SHAPE) != 0, erode(dilate(m, off), off))


def test_morphology_circle_shape_uses_the_circle_element():
    m = blobs(SHAPE, 8, 0.6)
    m[:6, :] = m[-6:, :] = 0
    m[:, :6] = m[:, -6:] = 0
    k = z.get_structuring_element(z.kMorphologyCircle, pyzenv.ZnSize(5, 3))
    from tests.core.expr_helpers import read
    e = read(k, np.uint8)
    off = [(y - 1, x - 2) for y in range(3) for x in range(5) if e[y, x]]
    r = region_of(m).morphology(z.Region_kRegionMorphDilate, pyzenv.ZnSize(5, 3), z.Region_kMorphCircle)
    np.testing.assert_array_equal(mask_of(r, SHAPE) != 0, dilate(m, off))


@pytest.mark.parametrize("seed", [11, 12, 13])
def test_connectivity_types(seed):
    m = blobs(SHAPE, seed, 0.4)
    r = region_of(m)
    labels8, n8 = components(m != 0, 8)
    fg = r.connection()
    assert fg.size() == n8
    for k, p in enumerate(parts(fg, SHAPE)):
        np.testing.assert_array_equal(p, labels8 == k + 1)
        assert fg.get_region(k).label() == 255
    whole = r.connection(z.Region_kSingleWholeImageRegion)
    assert whole.size() == 1
    np.testing.assert_array_equal(mask_of(whole, SHAPE) != 0, m != 0)
    # All regions: foreground (8) and background (4) parts of the union's box,
    # in raster order of their first pixel.
    ys, xs = np.nonzero(m)
    box = (slice(ys.min(), ys.max() + 1), slice(xs.min(), xs.max() + 1))
    sub = m[box] != 0
    lab_bg, nbg = components(~sub, 4)
    lab_fg, nfg = components(sub, 8)
    want = [(lab_fg == k) for k in range(1, nfg + 1)] + [(lab_bg == k) for k in range(1, nbg + 1)]
    first = lambda a: tuple(np.argwhere(a)[0])
    want.sort(key=first)
    allr = r.connection(z.Region_kAllRegions)
    got = [p[box] for p in parts(allr, SHAPE)]
    assert len(got) == len(want)
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)
    labels = [allr.get_region(i).label() for i in range(allr.size())]
    assert set(labels) <= {0, 255}
    # Regions and holes.
    hs = holes(m)
    rh = r.connection(z.Region_kRegionAndHole)
    assert rh.size() == n8 + len(hs)
    assert sum(1 for i in range(rh.size()) if rh.get_region(i).label() == 0) == len(hs)


def test_connection_within_a_rectangle():
    m = blobs(SHAPE, 21, 0.4)
    rect = pyzenv.Rect2i(pyzenv.Point2i(5, 6), 20, 10)
    got = region_of(m).connection(z.Region_kForegroundOnly, rect)
    cut = np.zeros_like(m)
    cut[6:16, 5:25] = m[6:16, 5:25]
    labels, n = components(cut != 0, 8)
    assert got.size() == n
    for k, p in enumerate(parts(got, SHAPE)):
        np.testing.assert_array_equal(p, labels == k + 1)


def test_holes_and_fill_up():
    m = np.zeros(SHAPE, np.uint8)
    m[4:30, 4:30] = 255
    m[8:10, 8:10] = 0      # hole of 4 pixels
    m[14:20, 14:20] = 0    # hole of 36 pixels
    m[22, 22] = 0          # hole of 1 pixel
    m[4, 12] = 0           # notch on the border: no hole
    r = region_of(m)
    small, big, one = holes(m)  # raster order of their first pixels
    assert (small.sum(), big.sum(), one.sum()) == (4, 36, 1)
    np.testing.assert_array_equal(mask_of(r.fill_up(), SHAPE) != 0, (m != 0) | small | big | one)
    np.testing.assert_array_equal(mask_of(r.fill_up(2, 10), SHAPE) != 0, (m != 0) | small)
    np.testing.assert_array_equal(mask_of(r.fill_up(5), SHAPE) != 0, (m != 0) | big)


def test_translate_complement_and_cover_point():
    m = np.zeros(SHAPE, np.uint8)
    m[3:6, 4:9] = 255
    r = region_of(m)
    moved = r.transform_translate(10, -2)
    want = np.zeros_like(m)
    want[1:4, 14:19] = 255
    np.testing.assert_array_equal(mask_of(moved, SHAPE), want)
    # Complement within a rectangle (x ... x + w - 1), and within the union's
    # box for the all-zero rectangle.
    c = r.complement(pyzenv.Rect2i(pyzenv.Point2i(0, 0), 12, 8))
    frame = np.zeros_like(m)
    frame[0:8, 0:12] = 255
    np.testing.assert_array_equal(mask_of(c, SHAPE), frame & ~m)
    assert r.complement().empty()
    assert r.cover_point(pyzenv.ZnPoint2f(4.4, 3.4)) and not r.cover_point(pyzenv.ZnPoint2f(3.4, 3.0))
    assert r.cover_point(pyzenv.ZnPoint2f(8.49, 5.0)) and not r.cover_point(pyzenv.ZnPoint2f(8.5, 5.0))
    assert not r.cover_point(pyzenv.ZnPoint2f(float("nan"), 3.0))
    with pytest.raises(ValueError):
        r.transform_translate(2**31 - 5, 0)


def test_run_lists_round_trip_and_rendering():
    m = blobs((20, 30), 5, 0.5)
    r = region_of(m)
    from tests.inspection.region_helpers import zntest as _zntest
    rows, firsts, lasts = _zntest.short_vector([]), _zntest.short_vector([]), _zntest.short_vector([])
    r.get_region_runs(rows, firsts, lasts)
    ys, x0, x1 = (_zntest.number_vector_values(v) for v in (rows, firsts, lasts))
    got = np.zeros_like(m)
    for y, a, b in zip(ys, x0, x1):
        assert a <= b
        got[y, a:b + 1] = 255
    np.testing.assert_array_equal(got, m)
    again = pyzenv.Region(rows, firsts, lasts)
    np.testing.assert_array_equal(mask_of(again, (20, 30)), m)
    # Overlapping and unsorted runs are merged.
    merged = pyzenv.Region(_zntest.short_vector([2, 0, 2]), _zntest.short_vector([5, 1, 3]),
                           _zntest.short_vector([9, 1, 6]))
    want = np.zeros((4, 12), np.uint8)
    want[2, 3:10] = 255
    want[0, 1] = 255
    np.testing.assert_array_equal(mask_of(merged, (4, 12)), want)
    # to_mat at 0 x 0 reaches from the origin to the last row and column.
    full = r.to_mat()
    ys_, xs_ = np.nonzero(m)
    assert (full.rows, full.cols) == (ys_.max() + 1, xs_.max() + 1)
    assert pyzenv.Region().to_mat().empty()


@pytest.mark.parametrize("rows,firsts,lasts", [([1], [5], [4]), ([1, 2], [0], [0]), ([1], [1, 2], [3, 4])])
def test_run_lists_refused(rows, firsts, lasts):
    from tests.inspection.region_helpers import zntest as _zntest
    with pytest.raises(ValueError):
        pyzenv.Region(_zntest.short_vector(rows), _zntest.short_vector(firsts), _zntest.short_vector(lasts))


def test_runs_beyond_int16_refused():
    from tests.inspection.region_helpers import zntest as _zntest
    m = np.zeros((2, 4), np.uint8)
    m[1, 1:3] = 255
    far = region_of(m).transform_translate(40000, 0)
    v = [_zntest.short_vector([]) for _ in range(3)]
    with pytest.raises(ValueError):
        far.get_region_runs(*v)


def test_threads_give_identical_results():
    m = blobs((300, 280), 31, 0.5)
    r = region_of(m)

    def run():
        c = r.connection()
        return (c.size(), mask_of(r.dilation_circle(2), (300, 280)).tobytes(),
                mask_of(c.get_region(c.size() // 2), (300, 280)).tobytes())
    before = z.get_thread_num()
    try:
        z.set_thread_num(1)
        one = run()
        z.set_thread_num(8)
        assert run() == one
    finally:
        z.set_thread_num(before)


def _runs(region):
    v = [zntest.short_vector([]) for _ in range(3)]
    region.get_region_runs(*v)
    return [list(zntest.number_vector_values(x)) for x in v]


@pytest.mark.parametrize("shape", [(30, 65), (12, 130), (9, 64)])
@pytest.mark.parametrize("op", ["dilation", "erosion"])
@pytest.mark.parametrize("element", [("rectangle", (3, 3)), ("rectangle", (2, 7)), ("rectangle", (70, 2)),
                                     ("rectangle", (1, 1)), ("circle", 0), ("circle", 5)])
def test_dense_sets_match_sparse_ones(shape, op, element):
    # A dense set is worked on bits; with a pixel far away the same set is
    # sparse and worked on runs: each part's result is the same.
    kind, arg = element
    apply = lambda r: getattr(r, "%s_%s" % (op, kind))(pyzenv.ZnSize(*arg) if kind == "rectangle" else arg)
    dense = region_of(blobs(shape, 21, 0.7)).transform_translate(-40, -3)
    lone = region_of(np.full((1, 1), 255, np.uint8)).transform_translate(9000, 700)
    assert _runs(apply(dense.union2(lone))) == _runs(apply(dense).union2(apply(lone)))
