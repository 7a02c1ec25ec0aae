"""Transform matrices: the builders' values (rotation, scaling, translation,
flip, inverse, affine and perspective from point pairs), the point-list
forms, Matrix3f <-> Mat, the transforms agreeing with the builders'
matrices, and the refusals (too few or degenerate points, singular
matrices, a line without direction, matrices of the wrong shape)."""
import math

import numpy as np
import pytest

import _pyzenv as m
import pyzenv
from tests.core.expr_helpers import over, read
from tests.geometry import relation_helpers as h

P, R = pyzenv.Point2f, pyzenv.Radian
VEC_T = "std::vector< lumenfold::geometry::Point2f,std::allocator< lumenfold::geometry::Point2f > > const &"


def elems(mat3):
    """The nine elements of a Matrix3f, as a 3 x 3 float32 array."""
    out = pyzenv.Mat()
    assert m.geometry_matrix3f_to_mat(mat3, out) is True
    assert (out.rows, out.cols, out.type()) == (3, 3, 5)
    return read(out, np.float32)


def matrix(rows):
    return pyzenv.Matrix3f(*[float(v) for v in np.asarray(rows, np.float32).ravel()])


def apply(a, pts):
    """Points mapped by a 3 x 3 matrix in double, divided by w."""
    a = np.asarray(a, np.float64)
    out = []
    for x, y in pts:
        v = a @ np.array([x, y, 1.0])
        out.append((v[0] / v[2], v[1] / v[2]))
    return np.array(out)


def points(pts):
    return [P(float(x), float(y)) for x, y in pts]


def f32(rows):
    return np.asarray(rows, np.float64).astype(np.float32)


# ---- Matrix3f <-> Mat ------------------------------------------------------

def test_matrix_to_mat_and_back_round_trips():
    a = matrix([[1, 2, 3], [4, 5, 6], [7.5, 8, 9]])
    assert elems(a).tolist() == [[1, 2, 3], [4, 5, 6], [7.5, 8, 9]]
    back = pyzenv.Matrix3f()
    mat = pyzenv.Mat()
    m.geometry_matrix3f_to_mat(a, mat)
    assert m.mat_to_geometry_matrix3f(mat, back) is True and back == a
    affine = matrix([[1, 2, 3], [4, 5, 6], [0, 0, 1]])
    short = pyzenv.Mat()
    assert m.geometry_matrix3f_to_mat(affine, short, False) is True
    assert (short.rows, short.cols, short.type()) == (2, 3, 5)
    assert read(short, np.float32).tolist() == [[1, 2, 3], [4, 5, 6]]
    back = pyzenv.Matrix3f(0)
    assert m.mat_to_geometry_matrix3f(short, back) is True and back == affine


def test_projective_matrix_is_not_cut_to_its_affine_part():
    target = over(np.full((2, 3), 7, np.float32))
    assert m.geometry_matrix3f_to_mat(matrix([[1, 0, 0], [0, 1, 0], [1e-3, 0, 1]]), target, False) is False
    assert read(target, np.float32).tolist() == [[7] * 3] * 2


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("rows", [2, 3])
def test_mat_to_matrix_takes_both_float_depths_and_nan(dtype, rows):
    arr = np.arange(1, 3 * rows + 1, dtype=dtype).reshape(rows, 3) / 4
    arr[0, 1] = np.nan
    arr[1, 0] = -np.inf
    out = pyzenv.Matrix3f(0)
    assert m.mat_to_geometry_matrix3f(over(arr), out) is True
    want = np.vstack([arr, [0, 0, 1]])[:3].astype(np.float32)
    np.testing.assert_array_equal(elems(out), want)


@pytest.mark.parametrize("arr", [
    np.zeros((3, 2), np.float32), np.zeros((4, 3), np.float32), np.zeros((1, 3), np.float64),
    np.zeros((3, 3), np.int32), np.zeros((2, 3), np.uint8), np.zeros((3, 3, 2), np.float32),
    np.array([[1, 0, 1e39], [0, 1, 0]]),                  # finite beyond the float range
], ids=["3x2", "4x3", "1x3", "int32", "uint8", "2-channel", "beyond-float"])
def test_mat_to_matrix_refuses_other_matrices_and_leaves_the_target(arr):
    out = matrix([[2, 0, 1], [0, 2, 1], [0, 0, 1]])
    assert m.mat_to_geometry_matrix3f(over(arr), out) is False
    assert elems(out).tolist() == [[2, 0, 1], [0, 2, 1], [0, 0, 1]]
    assert m.mat_to_geometry_matrix3f(pyzenv.Mat(), out) is False


# ---- elementary builders ---------------------------------------------------

def test_rotation_turns_x_toward_y_about_the_point_given():
    c, s = math.cos(0.3), math.sin(0.3)
    rot = elems(m.get_rotate_transform(R(0.3)))
    np.testing.assert_array_equal(rot, f32([[c, -s, 0], [s, c, 0], [0, 0, 1]]))
    about = m.get_rotate_transform(P(2, 3), R(math.pi / 2))
    assert elems(about).tolist() == [[0, -1, 5], [1, 0, 1], [0, 0, 1]]     # quarter turns exact
    assert apply(elems(about), [(2, 3), (3, 3)]).tolist() == [[2, 3], [2, 4]]
    assert m.get_rotate_transform(R(-math.pi)) == pyzenv.Matrix3f(-1, 0, 0, 0, -1, 0, 0, 0, 1)


def test_scale_and_translation():
    np.testing.assert_array_equal(elems(m.get_scale_transform(2, -3)), [[2, 0, 0], [0, -3, 0], [0, 0, 1]])
    about = elems(m.get_scale_transform(P(1, 2), 2, 3))
    assert apply(about, [(1, 2), (2, 3)]).tolist() == [[1, 2], [3, 5]]
    np.testing.assert_array_equal(elems(m.get_translate_transform(1.5, -2)), [[1, 0, 1.5], [0, 1, -2], [0, 0, 1]])
    inf = elems(m.get_scale_transform(math.inf, 1))   # non-finite factors pass, no NaN from 0 * inf
    assert inf[0, 0] == math.inf and np.isfinite(np.delete(inf.ravel(), 0)).all()


def test_inverse_of_a_translation_and_of_a_general_map():
    inv = m.get_inverse_transform(m.get_translate_transform(3, -4))
    assert inv == m.get_translate_transform(-3, 4)
    a = matrix([[2, 1, 5], [-1, 3, 2], [0.001, 0.002, 1]])
    np.testing.assert_allclose(elems(m.get_inverse_transform(a)) @ elems(a), np.eye(3), atol=1e-6)


@pytest.mark.parametrize("scale, shift", [(1e-4, 100), (1e-3, 1e5), (1e-5, -3e4)])
def test_inverse_of_a_small_scale_with_a_large_translation(scale, shift):
    # invertible however far the translation reaches: the inverse scales up
    a = matrix([[scale, 0, shift], [0, scale, -shift], [0, 0, 1]])
    want = np.linalg.inv(elems(a).astype(np.float64))
    np.testing.assert_allclose(elems(m.get_inverse_transform(a)), want, rtol=1e-6, atol=1e-9)


@pytest.mark.parametrize("line, fixed, image", [
    ((0, 1, -2), (5, 2), ((1, 0), (1, 4))),           # y = 2
    ((1, -1, 0), (3, 3), ((1, 0), (0, 1))),           # y = x
    ((3, 4, -25), (3, 4), ((0, 0), (6, 8))),          # through (3, 4), normal (3, 4)
])
def test_flip_reflects_across_the_line(line, fixed, image):
    f = elems(m.get_flip_transform(pyzenv.Line2f(*line)))
    np.testing.assert_allclose(apply(f, [fixed, image[0]]), [fixed, image[1]], atol=1e-5)
    np.testing.assert_allclose(f @ f, np.eye(3), atol=1e-6)


@pytest.mark.parametrize("call", [
    lambda: m.get_inverse_transform(matrix([[1, 2, 0], [2, 4, 0], [0, 0, 1]])),
    lambda: m.get_inverse_transform(pyzenv.Matrix3f(0)),
    lambda: m.get_inverse_transform(matrix([[1, 0, 0], [0, math.nan, 0], [0, 0, 1]])),
    lambda: m.get_inverse_transform(matrix([[1e-39, 0, 0], [0, 1, 0], [0, 0, 1]])),  # inverse beyond float
    lambda: m.get_flip_transform(pyzenv.Line2f(0, 0, 1)),
], ids=["rank-2", "zero", "nan", "huge-inverse", "a=b=0"])
def test_singular_matrices_and_lines_without_direction_raise(call):
    with pytest.raises(ValueError):
        call()


def test_builders_return_independent_matrices():
    t = m.get_translate_transform(1, 2)
    inv = m.get_inverse_transform(t)
    assert m.mat_to_geometry_matrix3f(over(np.eye(3)), inv)
    assert t == m.get_translate_transform(1, 2) and inv == pyzenv.Matrix3f()
    a, b = m.get_rotate_transform(R(1)), m.get_rotate_transform(R(1))
    assert a is not b and a == b
    m.mat_to_geometry_matrix3f(over(np.eye(3)), a)
    assert b == m.get_rotate_transform(R(1))


# ---- affine and perspective from point pairs --------------------------------

SRC = [(0, 0), (8, 0), (8, 4), (0, 4), (2, 6), (5, 1)]
AFFINE = [[1.5, -0.5, 3], [0.25, 2, -1], [0, 0, 1]]
HOMOGRAPHY = [[1.2, 0.1, 3], [-0.2, 0.9, 5], [0.01, -0.02, 1]]


@pytest.mark.parametrize("builder, truth, n", [
    ("get_affine_transform", AFFINE, 3), ("get_affine_transform", AFFINE, 6),
    ("get_perspective_transform", HOMOGRAPHY, 4), ("get_perspective_transform", HOMOGRAPHY, 6),
])
def test_builders_recover_the_map_from_its_pairs(builder, truth, n):
    dst = apply(truth, SRC[:n])
    got = elems(getattr(m, builder)(points(SRC[:n]), points(dst)))
    np.testing.assert_allclose(got, truth, rtol=1e-5, atol=1e-5)
    np.testing.assert_allclose(apply(got, SRC[:n]), dst, atol=1e-4)


def test_affine_least_squares_of_noisy_pairs():
    g = np.random.default_rng(3)
    src = g.uniform(-50, 50, (40, 2))
    dst = apply(AFFINE, src) + g.normal(0, 0.01, (40, 2))
    got = elems(m.get_affine_transform(points(src), points(dst)))
    np.testing.assert_allclose(got, AFFINE, atol=2e-3)


def _forms(pts):
    vec = pyzenv.Point2fVec(points(pts))
    mp, ring, ls = pyzenv.MultiPoint2f(), pyzenv.Ring2f(), pyzenv.LineString2f()
    for shape in (mp, ring, ls):
        for p in points(pts):
            m.Point2fVec_push_back(shape, p)
    return [points(pts), tuple(points(pts)), vec, mp, ring, ls]


def test_every_point_list_form_gives_the_same_matrix():
    src, dst = SRC[:4], apply(HOMOGRAPHY, SRC[:4])
    for builder in ("get_affine_transform", "get_perspective_transform"):
        want = getattr(m, builder)(points(src), points(dst))
        for a, b in zip(_forms(src), _forms(dst)):
            assert getattr(m, builder)(a, b) == want


def test_a_plain_sequence_is_copied_and_left_as_it_was():
    src, dst = points(SRC[:3]), points(apply(AFFINE, SRC[:3]))
    borrowed = pyzenv.RotateRect2f(P(0, 0), 1, 1, R(0)).center   # a borrowed Point2f is a Point2f
    src[0] = borrowed
    m.get_affine_transform(src, dst)
    assert len(src) == 3 and src[0] is borrowed


@pytest.mark.parametrize("n", [3, 5])
def test_affine_onto_one_point_collapses_the_plane(n):
    got = elems(m.get_affine_transform(points(SRC[:n]), points([(5, -2)] * n)))
    assert got.tolist() == [[0, 0, 5], [0, 0, -2], [0, 0, 1]]


@pytest.mark.parametrize("builder, src, dst", [
    ("get_affine_transform", [], []),
    ("get_affine_transform", SRC[:2], SRC[:2]),
    ("get_affine_transform", SRC[:3], SRC[:4]),                          # lengths differ
    ("get_affine_transform", [(0, 0), (1, 1), (2, 2)], SRC[:3]),          # sources on one line
    ("get_affine_transform", [(0, 0), (0, 0), (0, 0)], SRC[:3]),
    ("get_affine_transform", [(0, 0), (1, 0), (math.nan, 1)], SRC[:3]),
    ("get_perspective_transform", [], []),
    ("get_perspective_transform", SRC[:3], SRC[:3]),
    ("get_perspective_transform", [(0, 0), (1, 0), (2, 0), (0, 1)], SRC[:4]),   # three on one line
    ("get_perspective_transform", SRC[:4], SRC[:5]),
])
def test_too_few_or_degenerate_points_raise(builder, src, dst):
    with pytest.raises(ValueError):
        getattr(m, builder)(points(src), points(dst))


@pytest.mark.parametrize("builder", ["get_affine_transform", "get_perspective_transform"])
def test_point_list_refusals_name_their_argument(builder):
    good = points(SRC[:4])
    lst = pyzenv.Point2fList(points(SRC[:4]))
    for bad in (lst, [P(0, 0), pyzenv.Point2i(1, 1)], pyzenv.MultiPoint2i(), pyzenv.Point2iVec(), 5, "abc",
                (p for p in good), [None]):
        with pytest.raises(TypeError) as e:
            getattr(m, builder)(good, bad)
        assert str(e.value) == "in method '%s', argument 2 of type '%s'" % (builder, VEC_T)
    with pytest.raises(ValueError) as e:
        getattr(m, builder)(None, good)
    assert str(e.value) == "invalid null reference in method '%s', argument 1 of type '%s'" % (builder, VEC_T)
    with pytest.raises(TypeError) as e:
        getattr(m, builder)(good)
    assert str(e.value) == "%s expected 2 arguments, got 1" % builder


def test_a_sequence_that_cannot_be_read_is_refused():
    class Broken:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise KeyError("broken")

    class NoLength:
        def __len__(self):
            raise ValueError("no length")

        def __getitem__(self, i):
            return P(0, 0)

    for bad in (Broken(), NoLength(), np.array(2)):
        with pytest.raises(TypeError) as e:
            m.get_affine_transform(bad, points(SRC[:3]))
        assert str(e.value) == "in method 'get_affine_transform', argument 1 of type '%s'" % VEC_T


# ---- entries: dispatch and argument texts -----------------------------------

ROTATE = ["lumenfold::geometry::get_rotate_transform(lumenfold::geometry::Radian const &)",
          "lumenfold::geometry::get_rotate_transform(lumenfold::geometry::Point2f const &,"
          "lumenfold::geometry::Radian const &)"]
SCALE = ["lumenfold::geometry::get_scale_transform(float,float)",
         "lumenfold::geometry::get_scale_transform(lumenfold::geometry::Point2f const &,float,float)"]
TO_MAT = ["zenv::geometry_matrix3f_to_mat(lumenfold::geometry::Matrix3f const &,zenv::Mat &,bool)",
          "zenv::geometry_matrix3f_to_mat(lumenfold::geometry::Matrix3f const &,zenv::Mat &)"]


@pytest.mark.parametrize("name, protos, args", [
    ("get_rotate_transform", ROTATE, (0.5,)),
    ("get_rotate_transform", ROTATE, (None,)),
    ("get_rotate_transform", ROTATE, (pyzenv.Point2i(0, 0), R(1))),
    ("get_rotate_transform", ROTATE, ()),
    ("get_scale_transform", SCALE, (1e39, 1)),
    ("get_scale_transform", SCALE, (None, 1, 1)),
    ("get_scale_transform", SCALE, (1,)),
    ("geometry_matrix3f_to_mat", TO_MAT, (pyzenv.Matrix3f(), pyzenv.Mat(), 1)),
    ("geometry_matrix3f_to_mat", TO_MAT, (pyzenv.Matrix3f(), None)),
])
def test_overload_failures(overload_text, name, protos, args):
    with pytest.raises(TypeError) as e:
        getattr(m, name)(*args)
    assert str(e.value) == overload_text(name, protos)


@pytest.mark.parametrize("name, protos, most", [("get_rotate_transform", ROTATE, 2),
                                                ("get_scale_transform", SCALE, 3),
                                                ("geometry_matrix3f_to_mat", TO_MAT, 3)])
def test_too_many_arguments(arity_text, name, protos, most):
    with pytest.raises(TypeError) as e:
        getattr(m, name)(*([1] * (most + 1)))
    assert str(e.value) == arity_text(name, most, most + 1, protos)


def test_number_and_class_argument_texts():
    assert elems(m.get_scale_transform(2, 3))[1, 1] == 3                 # ints as floats
    assert elems(m.get_translate_transform(math.inf, 0))[0, 2] == math.inf
    with pytest.raises(OverflowError, match=r"^in method 'get_translate_transform', argument 1 of type 'float'$"):
        m.get_translate_transform(1e39, 0)
    for bad in ("1", 10 ** 400):                                             # no number; beyond a double
        with pytest.raises(TypeError, match=r"^in method 'get_translate_transform', argument 2 of type 'float'$"):
            m.get_translate_transform(0, bad)
    texts = [
        (m.get_inverse_transform, "lumenfold::geometry::Matrix3f const &"),
        (m.get_flip_transform, "lumenfold::geometry::Line2f const &"),
    ]
    for fn, t in texts:
        with pytest.raises(TypeError) as e:
            fn(P(0, 0))
        assert str(e.value) == "in method '%s', argument 1 of type '%s'" % (fn.__name__, t)
        with pytest.raises(ValueError) as e:
            fn(None)
        assert str(e.value) == "invalid null reference in method '%s', argument 1 of type '%s'" % (fn.__name__, t)
        with pytest.raises(TypeError, match="takes exactly one argument"):
            fn()
    mat, mat3 = pyzenv.Mat(), pyzenv.Matrix3f()
    for args, n, t, err in [((None, mat3), 1, "zenv::Mat const &", ValueError),
                            ((mat3, mat3), 1, "zenv::Mat const &", TypeError),
                            ((mat, None), 2, "lumenfold::geometry::Matrix3f &", ValueError),
                            ((mat, mat), 2, "lumenfold::geometry::Matrix3f &", TypeError)]:
        with pytest.raises(err) as e:
            m.mat_to_geometry_matrix3f(*args)
        prefix = "invalid null reference in" if err is ValueError else "in"
        assert str(e.value) == "%s method 'mat_to_geometry_matrix3f', argument %d of type '%s'" % (prefix, n, t)


# ---- the transforms apply the builders' matrices ----------------------------

def _mapped(a, pts, kind):
    """Points mapped by the float matrix in double, rounded as the transforms
    round: to float, or to the nearest int with ties away from zero."""
    a = np.asarray(a, np.float64)
    out = []
    for x, y in np.asarray(pts, np.float32).astype(np.float64):
        u = a[0, 0] * x + a[0, 1] * y + a[0, 2]
        v = a[1, 0] * x + a[1, 1] * y + a[1, 2]
        if kind == "f":
            out.append((float(np.float32(u)), float(np.float32(v))))
        else:
            out.append(tuple(int(math.copysign(math.floor(abs(t) + 0.5), t)) for t in (u, v)))
    return out


@pytest.mark.parametrize("kind", "fi")
@pytest.mark.parametrize("transform, builder, args", [
    ("transform_rotate", "get_rotate_transform", (R(0.7),)),
    ("transform_rotate", "get_rotate_transform", (R(-2.5),)),
    ("transform_scale", "get_scale_transform", (1.5, -0.25)),
    ("transform_translate", "get_translate_transform", (2.5, -3.5)),
])
def test_transforms_equal_the_builders_matrices(kind, transform, builder, args):
    src = [(3, 4), (-7, 2), (11, -5), (0, 0)] if kind == "i" else [(0.1, 3.3), (-7.25, 2), (1e6, -5.5), (0, 0)]
    a = elems(getattr(m, builder)(*args))
    ring = getattr(m, transform)(h.ring(kind, src), *args)
    assert [(p.x, p.y) for p in ring] == _mapped(a, src, kind)
    point = getattr(m, transform)(getattr(pyzenv, "Point2" + kind)(*src[2]), *args)
    assert (point.x, point.y) == _mapped(a, src[2:3], kind)[0]
