"""Results written into a destination that shares bytes with a source: a
region view keeps showing its parent, a Mat over a NumPy array shows the
result in the array; a destination of another shape or type takes a new
matrix and leaves the bytes it had alone."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import DTYPE, over, read

R = pyzenv.ZnRect
U8, I8, I32, F32 = np.uint8, np.int8, np.int32, np.float32

# Tables and matrices the calls read; kept alive with the module.
REVERSED = np.arange(255, -1, -1, dtype=U8).reshape(1, 256)
REVERSED_8S = REVERSED.view(I8)
PER_CHANNEL = np.stack([255 - np.arange(256), np.arange(256) // 2, np.arange(256) ^ 0x55], axis=-1).astype(U8)[None]
WIDE = (np.arange(256, dtype=np.uint16) * 200).reshape(1, 256)
SWAP = np.array([[0, 1, 0], [1, 0, 0], [0.5, 0, 2]])
PERSPECTIVE = np.array([[1, 0, 1], [0, 2, 0], [0, 0, 1]], dtype=np.float64)


def source(dtype, cn, shape, seed):
    """Values 1..119 (8S: -120..119)."""
    lo = -120 if dtype == I8 else 1
    a = np.random.default_rng(seed).integers(lo, 120, shape + ((cn,) if cn > 1 else ()))
    return a.astype(dtype)


def moved(a):
    """What PERSPECTIVE does to points: (x + 1, 2 y)."""
    return np.stack([a[..., 0] + 1, 2 * a[..., 1]], axis=-1).astype(a.dtype)


# name, dtype, channels, call(src, dst), the result from the source's values.
SAME_SHAPE = [
    ("lut", U8, 1, lambda s, d: z.lut(s, over(REVERSED), d), lambda a: 255 - a),
    ("lut_3ch", U8, 3, lambda s, d: z.lut(s, over(REVERSED), d), lambda a: 255 - a),
    ("lut_8s", I8, 1, lambda s, d: z.lut(s, over(REVERSED_8S), d), lambda a: REVERSED_8S[0][a.astype(int) + 128]),
    ("lut_per_channel", U8, 3, lambda s, d: z.lut(s, over(PER_CHANNEL), d),
     lambda a: PER_CHANNEL[0][a, np.arange(3)]),
    ("transform", F32, 3, lambda s, d: z.transform(s, d, over(SWAP)), lambda a: (a @ SWAP.T).astype(F32)),
    ("perspective_transform", F32, 2, lambda s, d: z.perspective_transform(s, d, over(PERSPECTIVE)),
     moved),
    ("convert_scale_abs", U8, 1, lambda s, d: z.convert_scale_abs(s, d, -3, 100),
     lambda a: np.clip(np.abs(100 - 3 * a.astype(int)), 0, 255).astype(U8)),
    ("transpose", U8, 1, lambda s, d: z.transpose(s, d), lambda a: a.T),
    ("flip_vertical", U8, 3, lambda s, d: z.flip(s, d, z.kVertical), lambda a: a[::-1]),
    ("flip_horizontal", I32, 1, lambda s, d: z.flip(s, d, z.kHorizontal), lambda a: a[:, ::-1]),
    ("flip_both", U8, 1, lambda s, d: z.flip(s, d, z.kBoth), lambda a: a[::-1, ::-1]),
    ("flip_135", F32, 1, lambda s, d: z.flip(s, d, z.kFlip135), lambda a: a[::-1, ::-1].T),
    ("rotate_clockwise", U8, 1, lambda s, d: z.vertical_rotate(s, d, z.kRotate90Clockwise),
     lambda a: np.rot90(a, -1)),
    ("rotate_counterclockwise", U8, 3, lambda s, d: z.vertical_rotate(s, d, z.kRotate90CounterClockwise),
     lambda a: np.rot90(a, 1)),
    ("sort", F32, 1, lambda s, d: z.sort(pyzenv._InputArray(s), pyzenv._OutputArray(d), 0),
     lambda a: np.sort(a, axis=1)),
    ("magnitude", F32, 1, lambda s, d: z.magnitude(s, s, d), lambda a: np.sqrt(2 * a.astype(np.float64) ** 2)),
    ("phase", F32, 1, lambda s, d: z.phase(s, s, d), lambda a: np.full(a.shape, np.pi / 4, F32)),
]


def pairs_of(m):
    v = pyzenv.ZnMatVec()
    v.push_back(m)
    v.push_back(m)
    return v


def on_own_view(dtype, cn, call, height):
    """call(view, view) on the region of columns 3..6 and `height` rows from
    row 2 of a new parent: the parent, its values before and the view."""
    parent = source(dtype, cn, (8, 9), height)
    before = parent.copy()
    view = over(parent)(R(3, 2, 4, height))
    call(view, view)
    return parent, before, view


def check(got, want):
    if got.dtype.kind == "f":
        np.testing.assert_allclose(got, want, rtol=1e-6)
    else:
        np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("name,dtype,cn,call,want", SAME_SHAPE, ids=[r[0] for r in SAME_SHAPE])
def test_a_region_view_as_source_and_destination_writes_its_parent(name, dtype, cn, call, want):
    parent, before, view = on_own_view(dtype, cn, call, 4)
    expected = before.copy()
    expected[2:6, 3:7] = want(before[2:6, 3:7])
    check(parent, expected)
    check(read(view, dtype, cn), expected[2:6, 3:7])


@pytest.mark.parametrize("name,dtype,cn,call,want", SAME_SHAPE, ids=[r[0] for r in SAME_SHAPE])
def test_a_mat_over_an_array_as_source_and_destination_writes_the_array(name, dtype, cn, call, want):
    arr = source(dtype, cn, (5, 5), 2)
    before = arr.copy()
    m = over(arr)
    call(m, m)
    check(arr, want(before))


def test_a_table_sharing_the_destination_is_read_before_it_is_written():
    # The destination is the table itself: the look-up sees the old table.
    table = np.random.default_rng(9).permutation(256).astype(U8).reshape(16, 16)
    before = table.copy()
    t = over(table)
    z.lut(t, t, t)
    np.testing.assert_array_equal(table, before.reshape(-1)[before])


@pytest.mark.parametrize("call,want", [
    (lambda s, d: z.lut(s, over(REVERSED), d), lambda a: REVERSED[0][a.astype(int) + 128]),
    (lambda s, d: z.convert_scale_abs(s, d, 2, -7), lambda a: np.clip(np.abs(2 * a.astype(int) - 7), 0, 255)),
], ids=["lut", "convert_scale_abs"])
def test_signed_bytes_mapped_into_an_unsigned_header_over_them(call, want):
    # Source and destination are the same elements under two types.
    arr = source(I8, 1, (7, 300), 10)
    before = arr.copy()
    call(over(arr), over(arr.view(U8)))
    np.testing.assert_array_equal(arr.view(U8), want(before))


def test_views_of_one_parent_joined_into_another_view():
    p = source(U8, 1, (8, 10), 3)
    b = p.copy()
    m = over(p)
    z.hconcat(m(R(0, 0, 2, 3)), m(R(2, 0, 3, 3)), m(R(1, 4, 5, 3)))
    z.vconcat(m(R(7, 0, 3, 2)), m(R(7, 2, 3, 2)), m(R(7, 4, 3, 4)))
    want = b.copy()
    want[4:7, 1:6] = np.hstack([b[0:3, 0:2], b[0:3, 2:5]])
    want[4:8, 7:10] = np.vstack([b[0:2, 7:10], b[2:4, 7:10]])
    np.testing.assert_array_equal(p, want)


@pytest.mark.parametrize("call,region,want", [
    (lambda s, d: z.copy_make_border(s, d, 1, 1, 2, 0, z.kBorderReplicate | z.kBorderIsolated),
     (2, 1, 6, 5), lambda a: np.pad(a, ((1, 1), (2, 0)), "edge")),
    (lambda s, d: z.repeat(s, 2, 1, d), (4, 2, 4, 6), lambda a: np.tile(a, (2, 1))),
], ids=["border", "repeat"])
def test_a_result_larger_than_its_source_fills_a_view_around_it(call, region, want):
    p = source(U8, 1, (9, 10), 4)
    b = p.copy()
    m = over(p)
    x, y, w, h = region
    call(m(R(4, 2, 4, 3)), m(R(x, y, w, h)))
    expected = b.copy()
    expected[y:y + h, x:x + w] = want(b[2:5, 4:8])
    np.testing.assert_array_equal(p, expected)


def test_channels_merged_split_and_extracted_into_views_of_their_own_bytes():
    # One buffer seen as a one-channel 4 x 6 image and as a two-channel 4 x 3 one.
    buf = source(U8, 1, (4, 6), 5)
    b = buf.copy()
    flat, pairs = over(buf), over(buf.reshape(4, 3, 2))
    planes = pyzenv.ZnMatVec()
    planes.push_back(flat(R(0, 0, 3, 4)))
    planes.push_back(flat(R(3, 0, 3, 4)))
    z.merge(planes, pairs)
    np.testing.assert_array_equal(buf.reshape(4, 3, 2), np.dstack([b[:, :3], b[:, 3:]]))

    buf[:] = b
    z.split(pairs, planes)
    np.testing.assert_array_equal(buf, np.hstack([b[:, 0::2], b[:, 1::2]]))

    buf[:] = b
    z.extract_channel(pairs, flat(R(0, 0, 3, 4)), 1)
    want = b.copy()
    want[:, :3] = b[:, 1::2]
    np.testing.assert_array_equal(buf, want)


def test_a_reduction_into_a_row_of_its_own_source():
    p = source(I32, 1, (5, 4), 6)
    b = p.copy()
    m = over(p)
    z.reduce(m, m(R(0, 2, 4, 1)), 0, z.kReduceSum)
    z.reduce(m(R(0, 0, 4, 2)), m(R(0, 4, 4, 1)), 0, z.kReduceMax)
    want = b.copy()
    want[2] = b.sum(axis=0)
    want[4] = want[:2].max(axis=0)
    np.testing.assert_array_equal(p, want)


def test_crop_results_fill_destinations_of_their_size():
    src = source(U8, 1, (6, 7), 7)
    b = src.copy()
    s = over(src)
    rect = pyzenv.Rect2i(pyzenv.Point2i(1, 2), 3, 2)
    inside = np.zeros((6, 7), bool)
    inside[2:5, 1:5] = True
    other, mask_arr = np.full((6, 7), 9, U8), np.full((6, 7), 9, U8)
    assert pyzenv.crop_roi(s, rect, over(other), over(mask_arr), True, True)
    np.testing.assert_array_equal(other, np.where(inside, b, 0))
    np.testing.assert_array_equal(mask_arr, np.where(inside, 255, 0))
    # The source itself as the destination.
    assert pyzenv.crop_roi(s, rect, s, over(mask_arr), True, True)
    np.testing.assert_array_equal(src, np.where(inside, b, 0))
    # A bounding-box crop gives a destination of another size a new matrix.
    src[:] = b
    d = over(other)
    assert pyzenv.crop_roi(s, rect, d, over(mask_arr))
    assert (d.rows, d.cols) == (3, 4)
    np.testing.assert_array_equal(read(d, U8), b[2:5, 1:5])


# name, dtype, channels, call(src, dst), the result from the source's values.
OTHER_SHAPE = [
    ("transpose", U8, 1, lambda s, d: z.transpose(s, d), lambda a: a.T),
    ("rotate", F32, 1, lambda s, d: z.vertical_rotate(s, d, z.kRotate90Clockwise), lambda a: np.rot90(a, -1)),
    ("lut_wider", U8, 1, lambda s, d: z.lut(s, over(WIDE), d), lambda a: a.astype(np.uint16) * 200),
    ("transform_fewer", F32, 3, lambda s, d: z.transform(s, d, over(SWAP[:1])), lambda a: a[..., 1]),
    ("convert_scale_abs_8s", I8, 1, lambda s, d: z.convert_scale_abs(s, d, -3, 100),
     lambda a: np.clip(np.abs(100 - 3 * a.astype(int)), 0, 255).astype(U8)),
    ("extract_channel", U8, 3, lambda s, d: z.extract_channel(s, d, 2), lambda a: a[..., 2]),
    ("merge_two", U8, 1, lambda s, d: z.merge(pairs_of(s), d), lambda a: np.dstack([a, a])),
    ("repeat", U8, 1, lambda s, d: z.repeat(s, 2, 1, d), lambda a: np.tile(a, (2, 1))),
    ("hconcat", U8, 1, lambda s, d: z.hconcat(s, s, d), lambda a: np.hstack([a, a])),
    ("border", U8, 1, lambda s, d: z.copy_make_border(s, d, 1, 0, 0, 1, z.kBorderReplicate | z.kBorderIsolated),
     lambda a: np.pad(a, ((1, 0), (0, 1)), "edge")),
    ("reduce", I32, 1, lambda s, d: z.reduce(s, d, 1, z.kReduceSum), lambda a: a.sum(axis=1, keepdims=True)),
]


@pytest.mark.parametrize("name,dtype,cn,call,want", OTHER_SHAPE, ids=[r[0] for r in OTHER_SHAPE])
def test_a_result_of_another_shape_or_type_takes_a_new_matrix(name, dtype, cn, call, want):
    parent, before, view = on_own_view(dtype, cn, call, 3)
    np.testing.assert_array_equal(parent, before)
    check(read(view, DTYPE[view.depth()], view.channels()), want(before[2:5, 3:7]))
