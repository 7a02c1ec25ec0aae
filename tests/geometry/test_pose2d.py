"""2-D poses held in Mats: every move against its matrix, world and local
forms, identities, results written over an input, malformed and singular
poses, and the entries' argument texts."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.core.expr_helpers import Inputs, read

P2 = pyzenv.Point2f
RAD = pyzenv.Radian
F32 = np.float32

POSE = np.array([[0.8, -0.6, 12.5], [0.5, 1.25, -3.0], [0, 0, 1]])


def f(v):
    return float(F32(v))


def turn(a):
    a = f(a)
    return np.array([[math.cos(a), -math.sin(a), 0], [math.sin(a), math.cos(a), 0], [0, 0, 1]])


def shift(x, y):
    return np.array([[1, 0, x], [0, 1, y], [0, 0, 1.0]])


def about(t, cx, cy):
    cx, cy = f(cx), f(cy)
    return shift(cx, cy) @ t @ shift(-cx, -cy)


def slant(ax, ay):
    ax, ay = f(ax), f(ay)
    return np.array([[math.cos(ax), -math.sin(ay), 0], [math.sin(ax), math.cos(ay), 0], [0, 0, 1]])


def mirror(dx, dy):
    n = dx * dx + dy * dy
    return np.array([[(dx * dx - dy * dy) / n, 2 * dx * dy / n, 0], [2 * dx * dy / n, (dy * dy - dx * dx) / n, 0],
                     [0, 0, 1]])


# entry, arguments between the pose and the result, the elementary transform,
# local (post-multiplied) or not
MOVES = [
    ("pose2d_translate", lambda: (4.0, -2.5), shift(4.0, -2.5), False),
    ("pose2d_translate_local", lambda: (4, -2), shift(4, -2), True),
    ("pose2d_rotate", lambda: (P2(3, 7), RAD(0.7)), about(turn(0.7), 3, 7), False),
    ("pose2d_rotate_local", lambda: (RAD(-1.1),), turn(-1.1), True),
    ("pose2d_scale", lambda: (P2(-2, 5), 2.0, -0.5), about(np.diag([2.0, -0.5, 1]), -2, 5), False),
    ("pose2d_scale_local", lambda: (3.0, 0.25), np.diag([3.0, 0.25, 1]), True),
    ("pose2d_slant", lambda: (P2(1, 2), RAD(0.3), RAD(-0.2)), about(slant(0.3, -0.2), 1, 2), False),
    ("pose2d_slant_local", lambda: (RAD(0.3), RAD(0.5)), slant(0.3, 0.5), True),
    ("pose2d_reflect", lambda: (P2(1, 1), P2(4, 5)), about(mirror(3, 4), 1, 1), False),
    ("pose2d_reflect_local", lambda: (P2(0, 2),), mirror(0, 2), True),
]


@pytest.fixture
def mats():
    return Inputs()


def call(name, pose, args, out):
    return getattr(z, name)(pose, *args, out)


def pose_of(m):
    return read(m, np.float64)


@pytest.mark.parametrize("name, args, t, local", MOVES, ids=[m[0] for m in MOVES])
def test_moves_multiply_by_their_transform(mats, name, args, t, local):
    pose = mats(POSE)
    out = pyzenv.Mat()
    assert call(name, pose, args(), out) is True
    want = POSE @ t if local else t @ POSE
    np.testing.assert_allclose(pose_of(out), want, rtol=1e-15, atol=1e-13)
    assert (pose_of(pose) == POSE).all()
    assert (out.rows, out.cols, out.type()) == (3, 3, 6)


@pytest.mark.parametrize("name, args, t, local", MOVES, ids=[m[0] for m in MOVES])
def test_result_written_over_its_input(mats, name, args, t, local):
    fresh = pyzenv.Mat()
    call(name, mats(POSE), args(), fresh)
    pose = mats(POSE)
    assert call(name, pose, args(), pose) is True
    assert (pose_of(pose) == pose_of(fresh)).all()


def test_a_fitting_result_header_is_written_in_place(mats):
    target = np.zeros((3, 3))
    out = mats(target)
    assert z.pose2d_translate(mats(POSE), 1, 2, out) is True
    assert (target == shift(1, 2) @ POSE).all()
    # another shape or type gets new storage; the array is left alone
    small = np.zeros((2, 3))
    out = mats(small)
    assert z.pose2d_translate(mats(POSE), 1, 2, out) is True
    assert (small == 0).all() and (pose_of(out) == shift(1, 2) @ POSE).all()


def test_compose_and_invert(mats):
    b = np.array([[0, 2.0, 1], [-1, 0, 4], [0, 0, 1]])
    out = pyzenv.Mat()
    assert z.pose2d_compose(mats(POSE), mats(b), out) is True
    np.testing.assert_allclose(pose_of(out), POSE @ b, rtol=1e-15)
    assert z.pose2d_invert(mats(POSE), out) is True
    np.testing.assert_allclose(pose_of(out), np.linalg.inv(POSE), rtol=1e-14, atol=1e-15)
    # a pose and its inverse compose to the identity
    ident = pyzenv.Mat()
    assert z.pose2d_compose(mats(POSE), out, ident) is True
    np.testing.assert_allclose(pose_of(ident), np.eye(3), atol=1e-13)
    # a translation's inverse is the opposite translation, exactly
    z.pose2d_invert(mats(shift(3.5, -8)), out)
    assert (pose_of(out) == shift(-3.5, 8)).all()


@pytest.mark.parametrize("aliases", ["aab", "bab", "aaa"])
def test_compose_into_an_operand(mats, aliases):
    a, b = np.array([[2.0, 1, 3], [0, 1, -1], [0, 0, 1]]), np.array([[1.0, 0, 5], [1, 1, 0], [0, 0, 1]])
    ma, mb = mats(a), mats(b)
    pick = {"a": ma, "b": mb}
    first, second, target = (pick[c] for c in aliases)
    want = (a if aliases[0] == "a" else b) @ (a if aliases[1] == "a" else b)
    assert z.pose2d_compose(first, second, target) is True
    assert (pose_of(target) == want).all()


def test_local_moves_are_moves_in_the_pose_frame(mats):
    # moving in the pose's frame is composing with the move of the identity
    ident = mats(np.eye(3))
    for name, args, _, local in MOVES:
        if not local:
            continue
        step, direct, composed = pyzenv.Mat(), pyzenv.Mat(), pyzenv.Mat()
        call(name, ident, args(), step)
        call(name, mats(POSE), args(), direct)
        z.pose2d_compose(mats(POSE), step, composed)
        np.testing.assert_allclose(pose_of(direct), pose_of(composed), rtol=1e-15, atol=1e-14)


def test_identities(mats):
    out, back = pyzenv.Mat(), pyzenv.Mat()
    # a quarter turn about a point is exact: +x turns toward +y
    z.pose2d_rotate(mats(np.eye(3)), P2(1, 1), RAD(math.pi / 2), out)
    assert (pose_of(out) == np.array([[0, -1, 2], [1, 0, 0], [0, 0, 1]])).all()
    # turning back about the same point restores the pose
    z.pose2d_rotate(mats(POSE), P2(3, -4), RAD(0.9), out)
    z.pose2d_rotate(out, P2(3, -4), RAD(-0.9), back)
    np.testing.assert_allclose(pose_of(back), POSE, atol=1e-14)
    # equal slant angles rotate; a reflection twice is the identity
    z.pose2d_slant(mats(POSE), P2(2, 2), RAD(0.4), RAD(0.4), out)
    z.pose2d_rotate(mats(POSE), P2(2, 2), RAD(0.4), back)
    assert (pose_of(out) == pose_of(back)).all()
    z.pose2d_reflect(mats(POSE), P2(-1, 3), P2(2, 0.5), out)
    z.pose2d_reflect(out, P2(-1, 3), P2(2, 0.5), back)
    np.testing.assert_allclose(pose_of(back), POSE, atol=1e-14)
    # scaling about a point keeps that point where the pose puts it
    z.pose2d_scale(mats(np.eye(3)), P2(5, 6), 3, 0.5, out)
    assert (pose_of(out) @ [5, 6, 1] == [5, 6, 1]).all()


def test_two_by_three_poses_are_read_and_three_by_three_written(mats):
    out = pyzenv.Mat()
    assert z.pose2d_translate(mats(POSE[:2]), 1, 2, out) is True
    assert (pose_of(out) == shift(1, 2) @ POSE).all()
    assert z.pose2d_compose(mats(POSE[:2]), mats(POSE[:2]), out) is True
    np.testing.assert_allclose(pose_of(out), POSE @ POSE, rtol=1e-15)


MALFORMED = [
    ("float", POSE.astype(np.float32)),
    ("int", np.eye(3, dtype=np.int32)),
    ("two channels", np.dstack([POSE, POSE])),
    ("3x4", np.hstack([POSE, np.zeros((3, 1))])),
    ("4x3", np.vstack([POSE, [0, 0, 1]])),
    ("2x2", np.eye(2)),
    ("1x3", POSE[:1]),
    ("projective row", np.array([[1.0, 0, 0], [0, 1, 0], [0.1, 0, 1]])),
    ("scaled last row", np.eye(3) * 2),
    ("nan", np.array([[1, 0, math.nan], [0, 1, 0], [0, 0, 1]])),
    ("inf", np.array([[math.inf, 0, 0], [0, 1, 0], [0, 0, 1]])),
    ("singular", np.array([[1.0, 2, 3], [2, 4, 5], [0, 0, 1]])),
    ("zero", np.zeros((2, 3))),
]


@pytest.mark.parametrize("label, bad", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_and_singular_poses_give_false(mats, label, bad):
    out = mats(shift(7, 7))
    good = mats(POSE)
    bad_mat = mats(bad)
    calls = [(name, (bad_mat,) + args() + (out,)) for name, args, _, _ in MOVES]
    calls += [("pose2d_invert", (bad_mat, out)), ("pose2d_compose", (good, bad_mat, out)),
              ("pose2d_compose", (bad_mat, good, out))]
    for name, args in calls:
        assert getattr(z, name)(*args) is False, name
        assert (pose_of(out) == shift(7, 7)).all(), name


def test_empty_and_three_dimensional_mats_give_false(mats):
    out = mats(shift(7, 7))
    sizes = pyzenv.ZnVec3i(3, 3, 3)
    cube = pyzenv.Mat()
    cube.create(3, sizes(0), 6)
    assert cube.dims == 3
    for pose in (pyzenv.Mat(), cube):
        assert z.pose2d_invert(pose, out) is False
        assert z.pose2d_compose(mats(POSE), pose, out) is False
    assert (pose_of(out) == shift(7, 7)).all()


@pytest.mark.parametrize("name, args", [
    ("pose2d_scale_local", (0.0, 1.0)),
    ("pose2d_scale", (P2(1, 1), 2.0, 0.0)),
    ("pose2d_scale_local", (math.nan, 1.0)),
    ("pose2d_translate", (math.inf, 0)),
    ("pose2d_translate_local", (0, -math.inf)),
    ("pose2d_scale_local", (1e300, 1e300)),
    ("pose2d_slant_local", (RAD(0), RAD(math.pi / 2))),
    ("pose2d_slant", (P2(0, 0), RAD(math.pi), RAD(math.pi / 2))),
    ("pose2d_rotate_local", (RAD(math.nan),)),
    ("pose2d_reflect", (P2(2, 3), P2(2, 3))),
    ("pose2d_reflect_local", (P2(0, 0),)),
    ("pose2d_reflect", (P2(0, 0), P2(math.inf, 1))),
], ids=lambda v: v if isinstance(v, str) else "")
def test_moves_that_leave_no_pose_give_false(mats, name, args):
    out = mats(shift(7, 7))
    assert getattr(z, name)(mats(POSE), *args, out) is False
    assert (pose_of(out) == shift(7, 7)).all()


def test_overflowing_compose_and_underflowing_invert_give_false(mats):
    big, tiny = np.diag([1e200, 1e200, 1]), np.diag([1e-200, 1e-200, 1])
    out = mats(shift(7, 7))
    assert z.pose2d_compose(mats(big), mats(big), out) is False
    assert z.pose2d_compose(mats(tiny), mats(tiny), out) is False
    assert (pose_of(out) == shift(7, 7)).all()


# The declared type of each argument, in order, by entry.
MAT_IN, MAT_OUT = "zenv::Mat const &", "zenv::Mat &"
POINT, ANGLE = "lumenfold::geometry::Point2f const &", "lumenfold::geometry::Radian const &"
SIGNATURES = {
    "pose2d_compose": [MAT_IN, MAT_IN, MAT_OUT],
    "pose2d_invert": [MAT_IN, MAT_OUT],
    "pose2d_reflect": [MAT_IN, POINT, POINT, MAT_OUT],
    "pose2d_reflect_local": [MAT_IN, POINT, MAT_OUT],
    "pose2d_rotate": [MAT_IN, POINT, ANGLE, MAT_OUT],
    "pose2d_rotate_local": [MAT_IN, ANGLE, MAT_OUT],
    "pose2d_scale": [MAT_IN, POINT, "double", "double", MAT_OUT],
    "pose2d_scale_local": [MAT_IN, "double", "double", MAT_OUT],
    "pose2d_slant": [MAT_IN, POINT, ANGLE, ANGLE, MAT_OUT],
    "pose2d_slant_local": [MAT_IN, ANGLE, ANGLE, MAT_OUT],
    "pose2d_translate": [MAT_IN, "double", "double", MAT_OUT],
    "pose2d_translate_local": [MAT_IN, "double", "double", MAT_OUT],
}
# a value that passes, and one of the wrong type, per declared type
GOOD = {MAT_IN: pyzenv.Mat, MAT_OUT: pyzenv.Mat, POINT: P2, ANGLE: RAD, "double": lambda: 1}
WRONG = {MAT_IN: lambda: np.eye(3), MAT_OUT: lambda: [[1, 0, 0]], POINT: lambda: pyzenv.Point2i(1, 1),
         ANGLE: lambda: 0.5, "double": lambda: "1"}


def argument_cases():
    for name, types in SIGNATURES.items():
        for i, t in enumerate(types):
            yield name, i, t


@pytest.mark.parametrize("name, i, decl", list(argument_cases()))
def test_argument_texts(name, i, decl):
    types = SIGNATURES[name]
    args = [GOOD[t]() for t in types]
    text = "in method '%s', argument %d of type '%s'" % (name, i + 1, decl)
    args[i] = WRONG[decl]()
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*args)
    assert str(e.value) == text
    # None: the null-reference text for references, a wrong type for doubles
    args[i] = None
    if decl == "double":
        with pytest.raises(TypeError) as e:
            getattr(z, name)(*args)
        assert str(e.value) == text
    else:
        with pytest.raises(ValueError) as e:
            getattr(z, name)(*args)
        assert str(e.value) == "invalid null reference " + text
    # a later bad argument is never looked at
    if i + 1 < len(types):
        args[i + 1] = object()
        with pytest.raises((TypeError, ValueError)) as e:
            getattr(z, name)(*args)
        assert text in str(e.value)


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_counts(name):
    n = len(SIGNATURES[name])
    for given in (n - 1, n + 1):
        with pytest.raises(TypeError) as e:
            getattr(z, name)(*([None] * given))
        assert str(e.value) == "%s expected %d arguments, got %d" % (name, n, given)


def test_doubles_take_ints_within_the_double_range(mats):
    out = pyzenv.Mat()
    assert z.pose2d_translate(mats(np.eye(3)), 1, True, out) is True
    assert (pose_of(out) == shift(1, 1)).all()
    with pytest.raises(TypeError) as e:
        z.pose2d_translate(mats(np.eye(3)), 10 ** 400, 0, out)
    assert str(e.value) == "in method 'pose2d_translate', argument 2 of type 'double'"
