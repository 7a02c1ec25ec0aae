"""Copies, conversions and normalization from one region of an image into
another region of the same image: a destination of the result's shape and
type is written in its own bytes, whether the regions are apart, overlap or
are the same; a destination of another shape or type takes a new matrix."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import over, read

R = pyzenv.ZnRect
U8, F32 = np.uint8, np.float32
IA, OA, IOA = pyzenv._InputArray, pyzenv._OutputArray, pyzenv._InputOutputArray

# Every third element of a 4 x 5 region selected.
MASK = (np.arange(20).reshape(4, 5) % 3 == 0).astype(U8)
MASK_MAT = over(MASK)


def min_max(a, lo, hi, sel=None):
    v = a.astype(np.float64)
    s = v if sel is None else v[sel]
    return (v - s.min()) * (hi - lo) / (s.max() - s.min()) + lo


# name, dtype, call(src, dst), result(source values, destination values).
OPS = [
    ("copy_to", U8, lambda s, d: z.Mat_copy_to(s, OA(d)), lambda a, d: a),
    ("copy_to_masked", U8, lambda s, d: z.Mat_copy_to(s, IOA(d), MASK_MAT),
     lambda a, d: np.where(MASK != 0, a, d)),
    ("copy_to_float", F32, lambda s, d: z.Mat_copy_to(s, OA(d)), lambda a, d: a),
    ("convert_to_same_depth", U8, lambda s, d: z.Mat_convert_to(s, OA(d), -1),
     lambda a, d: a),
    ("convert_to_scaled", U8, lambda s, d: z.Mat_convert_to(s, OA(d), z.ZN_8U, 2, -30),
     lambda a, d: np.clip(2 * a.astype(int) - 30, 0, 255)),
    ("convert_to_scaled_float", F32, lambda s, d: z.Mat_convert_to(s, OA(d), -1, 0.5, 1),
     lambda a, d: a * 0.5 + 1),
    ("normalize_min_max", F32, lambda s, d: z.normalize(IA(s), IOA(d), 1, 3, z.kNormMinMax),
     lambda a, d: min_max(a, 1, 3)),
    ("normalize_l1", F32, lambda s, d: z.normalize(IA(s), IOA(d), 10, 0, z.kNormL1),
     lambda a, d: a * 10.0 / np.abs(a.astype(np.float64)).sum()),
    ("normalize_masked", F32,
     lambda s, d: z.normalize(IA(s), IOA(d), 0, 1, z.kNormMinMax, -1, IA(MASK_MAT)),
     lambda a, d: np.where(MASK != 0, min_max(a, 0, 1, MASK != 0), d)),
]

# (x, y) of the source and the destination regions, both 5 wide and 4 high.
PLACES = [
    ("apart", (0, 0), (6, 5)),
    ("overlapping", (1, 1), (3, 2)),
    ("one_column_right", (2, 3), (3, 3)),
    ("one_row_up", (4, 4), (4, 3)),
    ("itself", (3, 2), (3, 2)),
]


def image(dtype, seed=0):
    return np.random.default_rng(seed).integers(1, 200, (10, 12)).astype(dtype)


def check(got, want):
    if got.dtype.kind == "f":
        np.testing.assert_allclose(got, want, rtol=1e-6, atol=1e-6)
    else:
        np.testing.assert_array_equal(got, want)


@pytest.fixture(params=["numpy", "owned"])
def parent(request):
    """A Mat over an image and a reader of its elements: over a NumPy array,
    or a matrix of the library's own."""
    def make(arr):
        m = over(arr)
        if request.param == "numpy":
            return m, lambda: arr
        own = z.Mat_clone(m)
        return own, lambda: read(own, arr.dtype)
    return make


@pytest.mark.parametrize("place,src_at,dst_at", PLACES, ids=[p[0] for p in PLACES])
@pytest.mark.parametrize("name,dtype,call,result", OPS, ids=[o[0] for o in OPS])
def test_a_region_into_another_region_of_its_image(parent, name, dtype, call, result, place, src_at, dst_at):
    arr = image(dtype)
    before = arr.copy()
    m, values = parent(arr)
    (sx, sy), (dx, dy) = src_at, dst_at
    dst = m(R(dx, dy, 5, 4))
    call(m(R(sx, sy, 5, 4)), dst)
    want = before.astype(np.float64)
    want[dy:dy + 4, dx:dx + 5] = result(before[sy:sy + 4, sx:sx + 5], before[dy:dy + 4, dx:dx + 5])
    check(values(), want.astype(dtype))
    check(read(dst, dtype), want[dy:dy + 4, dx:dx + 5].astype(dtype))


@pytest.mark.parametrize("name,dtype,call,result", OPS, ids=[o[0] for o in OPS])
def test_a_whole_image_into_itself(name, dtype, call, result):
    arr = image(dtype, 1)
    before, own = arr[:4, :5].copy(), arr[:4, :5].copy()
    m = over(own)
    call(m, m)
    check(own, np.asarray(result(before, before)).astype(dtype))
    check(read(m, dtype), np.asarray(result(before, before)).astype(dtype))


# call(src, dst), the destination region's (width, height) and element type,
# result(source values): a 5 x 4 result of the source's type unless asked.
OTHER = [
    ("copy_to", lambda s, d: z.Mat_copy_to(s, OA(d)), (4, 4), U8, lambda a: a),
    ("copy_to_masked", lambda s, d: z.Mat_copy_to(s, IOA(d), MASK_MAT), (5, 3), U8,
     lambda a: np.where(MASK != 0, a, 0)),
    ("convert_to", lambda s, d: z.Mat_convert_to(s, OA(d), -1, 2, 0), (4, 4), U8,
     lambda a: np.clip(2 * a.astype(int), 0, 255)),
    ("convert_to_float", lambda s, d: z.Mat_convert_to(s, OA(d), z.ZN_32F, 0.5, 0), (5, 4), F32,
     lambda a: a * 0.5),
    ("normalize_float", lambda s, d: z.normalize(IA(s), IOA(d), 0, 1, z.kNormMinMax, z.ZN_32F), (5, 4), F32,
     lambda a: min_max(a, 0, 1)),
]


@pytest.mark.parametrize("name,call,size,dtype,result", OTHER, ids=[o[0] for o in OTHER])
def test_a_destination_of_another_shape_or_type_takes_a_new_matrix(name, call, size, dtype, result):
    arr = image(U8, 2)
    before = arr.copy()
    m = over(arr)
    dst = m(R(2, 2, *size))
    call(m(R(1, 1, 5, 4)), dst)
    np.testing.assert_array_equal(arr, before)
    assert (dst.rows, dst.cols) == (4, 5)
    check(read(dst, dtype), result(before[1:5, 1:6]).astype(dtype))


def test_an_unaliased_destination_of_the_same_shape_keeps_its_storage():
    src, out = image(U8, 3), np.zeros((10, 12), U8)
    d = over(out)
    z.Mat_convert_to(over(src), OA(d), -1, 1, 5)
    z.Mat_copy_to(over(src)(R(0, 0, 3, 3)), OA(d(R(9, 7, 3, 3))))
    want = np.clip(src.astype(int) + 5, 0, 255)
    want[7:10, 9:12] = src[:3, :3]
    np.testing.assert_array_equal(out, want)


def test_batch_distances_fill_a_region_of_a_larger_matrix():
    a = np.array([[0, 0], [3, 4], [1, 1]], F32)
    b = np.array([[0, 0], [6, 8]], F32)
    big = np.full((5, 6), -1, F32)
    full = over(big)(R(1, 1, 2, 3))
    unused = pyzenv.Mat()
    z.batch_distance(over(a), over(b), full, -1, OA(unused), z.kNormL2)
    nearest = over(big)(R(4, 0, 1, 3))
    places = np.full((4, 3), 9, np.int32)
    z.batch_distance(over(a), over(b), nearest, -1, OA(over(places)(R(1, 1, 1, 3))), z.kNormL2, 1)
    want = np.full((5, 6), -1, F32)
    want[1:4, 1:3] = np.linalg.norm(a[:, None] - b[None], axis=2)
    want[0:3, 4] = want[1:4, 1:3].min(axis=1)
    np.testing.assert_allclose(big, want, rtol=1e-6)
    # the indices land in the region of the index matrix too
    want_places = np.full((4, 3), 9, np.int32)
    want_places[1:4, 1] = want[1:4, 1:3].argmin(axis=1)
    np.testing.assert_array_equal(places, want_places)


def test_non_zero_places_fill_a_destination_of_their_shape():
    src = np.zeros((3, 4), U8)
    src[0, 2] = src[2, 1] = 7
    places = np.full((2, 2), -1, np.int32)
    z.find_non_zero(over(src), over(places.reshape(2, 1, 2)))
    np.testing.assert_array_equal(places, [[2, 0], [1, 2]])
