"""Rigid 3-D poses: constructors and their refusals, composition, inversion,
moves against NumPy, the rotation and translation setters, dispatch texts,
borrowed results and the abstract base."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import euler, mat, overload_text, pose, read, rigid, rodrigues, rt
from tests.helpers import ROOT, run_python

RNG = np.random.default_rng(7)


def random_pose():
    return rodrigues(RNG.normal(size=3)), RNG.normal(size=3) * 10


NEW = ("zenv::Pose3DRT::Pose3DRT()", "zenv::Pose3DRT::Pose3DRT(zenv::Mat const &)",
       "zenv::Pose3DRT::Pose3DRT(zenv::Pose3DRT const &)",
       "zenv::Pose3DRT::Pose3DRT(zenv::Mat const &,zenv::Mat const &)")
ROTATE = ("zenv::Pose3DRT::rotate(zenv::Point3d const &,lumenfold::geometry::Radian const &,"
          "lumenfold::geometry::Radian const &,lumenfold::geometry::Radian const &)",
          "zenv::Pose3DRT::rotate(zenv::Point3d const &,zenv::Vec3d const &,lumenfold::geometry::Radian const &)")
TRANSLATE = ("zenv::Pose3DRT::translate(double,double,double)", "zenv::Pose3DRT::translate(zenv::Vec3d const &)",
             "zenv::Pose3DRT::translate(zenv::Point3d const &)")


def test_default_pose_is_identity_and_getters_copy():
    p = z.new_Pose3DRT()
    m = z.Pose3DRT_get_rt_matrix(p)
    assert (m.rows, m.cols, m.type()) == (4, 4, 6)
    assert np.array_equal(read(m, np.float64), np.eye(4))
    assert np.array_equal(read(z.Pose3DRT_get_rotation(p), np.float64), np.eye(3))
    assert np.array_equal(read(z.Pose3DRT_get_translation(p), np.float64), np.zeros((3, 1)))
    # Writing into a returned matrix leaves the pose alone.
    m.set_to(pyzenv.ZnScalar(5))
    assert np.array_equal(rt(p), np.eye(4))


@pytest.mark.parametrize("rows,dtype", [(4, np.float64), (3, np.float64), (4, np.float32), (3, np.float32)])
def test_matrix_constructor_reads_3x4_and_4x4(rows, dtype):
    R, t = random_pose()
    m = rigid(R, t)[:rows].astype(dtype)
    got = rt(pyzenv.Pose3DRT(mat(m, dtype)))
    assert np.allclose(got, rigid(R, t), atol=1e-6 if dtype == np.float32 else 1e-15)
    assert np.array_equal(got[3], [0, 0, 0, 1])


@pytest.mark.parametrize("rotation", ["matrix", "vector_column", "vector_row"])
def test_rotation_translation_constructor(rotation):
    r = np.array([0.3, -0.2, 1.1])
    R, t = rodrigues(r), np.array([1.0, 2.0, 3.0])
    arg = {"matrix": R, "vector_column": r.reshape(3, 1), "vector_row": r.reshape(1, 3)}[rotation]
    p = z.new_Pose3DRT(mat(arg), mat(t.reshape(3, 1)))
    assert np.allclose(rt(p), rigid(R, t), atol=1e-14)


@pytest.mark.parametrize("args,text", [
    ((np.eye(3),), "the pose must be a 3 x 4 or 4 x 4 single-channel 32F or 64F matrix"),
    ((np.eye(4).astype(np.int32),), "the pose must be a 3 x 4 or 4 x 4 single-channel 32F or 64F matrix"),
    ((rigid(np.eye(3), [np.nan, 0, 0]),), "the pose must hold finite values"),
    ((np.eye(4) + np.diag([0, 0, 0, 1]),), r"the last row of a 4 x 4 pose must be \(0, 0, 0, 1\)"),
    ((rigid(np.diag([1, 1, -1]), [0, 0, 0]),), "the pose's rotation must be orthonormal with determinant \\+1"),
    ((rigid(np.eye(3) * 2, [0, 0, 0]),), "the pose's rotation must be orthonormal with determinant \\+1"),
    ((np.eye(3) * 2, np.zeros(3)), "the rotation must be an orthonormal 3 x 3 matrix"),
    ((np.eye(3), np.zeros(4)), "the translation must hold 3 finite elements"),
    ((np.eye(3), [0, np.inf, 0]), "the translation must hold 3 finite elements"),
])
def test_constructors_refuse_non_rigid_matrices(args, text):
    with pytest.raises(ValueError, match=text) as e:
        z.new_Pose3DRT(*[mat(a) for a in args])
    assert e.value.code == -20003


def test_copy_constructor_makes_an_independent_pose():
    R, t = random_pose()
    p = pose(R, t)
    q = z.new_Pose3DRT(p)
    z.delete_Pose3DRT(p)
    assert np.allclose(rt(q), rigid(R, t))
    z.Pose3DRT_translate(q, 1, 2, 3)
    assert np.allclose(rt(q)[:3, 3], t + [1, 2, 3])


@pytest.mark.parametrize("args", [(None,), (1.0,), ("m",), (pyzenv.Mat(), None), (pyzenv.ZnPoint3d(),)])
def test_new_refuses_other_types_with_the_prototypes(args):
    with pytest.raises(TypeError) as e:
        z.new_Pose3DRT(*args)
    assert str(e.value) == overload_text("new_Pose3DRT", *NEW)


def test_new_refuses_three_arguments_with_the_count():
    m = mat(np.eye(4))
    with pytest.raises(TypeError) as e:
        z.new_Pose3DRT(m, m, m)
    assert str(e.value).startswith("new_Pose3DRT expected at most 2 arguments, got 3\nAdditional information:\n")
    assert str(e.value).endswith(overload_text("new_Pose3DRT", *NEW))


def test_composition_inversion_and_transform_order():
    (Ra, ta), (Rb, tb) = random_pose(), random_pose()
    a, b = pose(Ra, ta), pose(Rb, tb)
    A, B = rigid(Ra, ta), rigid(Rb, tb)
    assert np.allclose(rt(z.Pose3DRT_return_compose_with(a, b)), A @ B, atol=1e-12)
    assert np.allclose(rt(z.Pose3DRT_return_invert(a)), np.linalg.inv(A), atol=1e-12)
    # Neither const member changes its operands.
    assert np.array_equal(rt(a), A) and np.array_equal(rt(b), B)
    # A pose times its inverse is the identity.
    assert np.abs(rt(z.Pose3DRT_return_compose_with(a, z.Pose3DRT_return_invert(a))) - np.eye(4)).max() < 1e-12
    z.Pose3DRT_transform(a, b)
    assert np.allclose(rt(a), B @ A, atol=1e-12)
    z.Pose3DRT_invert(a)
    assert np.allclose(rt(a), np.linalg.inv(B @ A), atol=1e-12)


def test_rotate_about_a_point_left_multiplies():
    R, t = random_pose()
    c = np.array([1.0, -2.0, 0.5])
    angles = [np.float32(v) for v in (0.3, -0.7, 1.2)]
    p = pose(R, t)
    z.Pose3DRT_rotate(p, pyzenv.ZnPoint3d(*c), *[pyzenv.Radian(float(a)) for a in angles])
    M = rigid(euler(*map(float, angles)), c - euler(*map(float, angles)) @ c)
    assert np.allclose(rt(p), M @ rigid(R, t), atol=1e-12)
    # About an axis: a right-hand turn; the axis's length does not matter.
    p = pose(R, t)
    ang = float(np.float32(0.9))
    z.Pose3DRT_rotate(p, pyzenv.ZnPoint3d(*c), pyzenv.ZnVec3d(0, 0, 5), pyzenv.Radian(ang))
    Rz = rodrigues([0, 0, ang])
    assert np.allclose(rt(p), rigid(Rz, c - Rz @ c) @ rigid(R, t), atol=1e-12)
    assert np.allclose(Rz @ [1, 0, 0], [np.cos(ang), np.sin(ang), 0])


def test_rotate_refuses_a_zero_axis_and_non_finite_numbers():
    p = z.new_Pose3DRT()
    with pytest.raises(ValueError, match="the rotation axis must not be zero"):
        z.Pose3DRT_rotate(p, pyzenv.ZnPoint3d(), pyzenv.ZnVec3d(0, 0, 0), pyzenv.Radian(1.0))
    with pytest.raises(ValueError, match="the centre and the angles must be finite"):
        z.Pose3DRT_rotate(p, pyzenv.ZnPoint3d(), pyzenv.Radian(float("nan")), pyzenv.Radian(0), pyzenv.Radian(0))
    with pytest.raises(ValueError, match="the offset must be finite"):
        z.Pose3DRT_translate(p, 0, float("inf"), 0)
    assert np.array_equal(rt(p), np.eye(4))


@pytest.mark.parametrize("args", [(1, 2, 3), (1.5, -2, 3.25)])
def test_translate_numbers(args):
    R, t = random_pose()
    p = pose(R, t)
    q = z.Pose3DRT_translate(p, *args)
    assert np.allclose(rt(p), rigid(R, t + np.array(args, float)), atol=1e-13)
    assert q is not p and np.array_equal(rt(q), rt(p))


@pytest.mark.parametrize("cls", [pyzenv.ZnVec3d, pyzenv.ZnPoint3d])
def test_translate_by_vector_or_point(cls):
    p = z.new_Pose3DRT()
    z.Pose3DRT_translate(p, cls(1, 2, 3))
    z.Pose3DRT_set_translation(p, 4, 5, 6) if cls is pyzenv.ZnPoint3d else None
    expect = [4, 5, 6] if cls is pyzenv.ZnPoint3d else [1, 2, 3]
    assert np.array_equal(rt(p)[:3, 3], expect)


@pytest.mark.parametrize("name,args,protos", [
    ("Pose3DRT_translate", (pyzenv.ZnPoint3f(1, 2, 3),), TRANSLATE),
    ("Pose3DRT_translate", (1, 2), TRANSLATE),
    ("Pose3DRT_translate", (None,), TRANSLATE),
    ("Pose3DRT_rotate", (pyzenv.ZnPoint3d(), pyzenv.Radian(0), pyzenv.Radian(0)), ROTATE),
    ("Pose3DRT_rotate", (pyzenv.ZnPoint3d(), 0.5, 0.5, 0.5), ROTATE),
])
def test_move_dispatch_texts(name, args, protos):
    with pytest.raises(TypeError) as e:
        getattr(z, name)(z.new_Pose3DRT(), *args)
    assert str(e.value) == overload_text(name, *protos)


def test_setters_refuse_and_keep_the_pose():
    R, t = random_pose()
    p = pose(R, t)
    bad = [np.eye(3) * 1.001, np.diag([1.0, 1, -1]), np.zeros((2, 2)), np.full((3, 1), np.nan)]
    for m in bad:
        assert z.Pose3DRT_set_rotation(p, mat(m)) is False
    for m in [np.zeros((2, 1)), np.array([[1.0, np.inf, 0]]), np.zeros((3, 3))]:
        assert z.Pose3DRT_set_translation_mat(p, mat(m)) is False
    assert np.array_equal(rt(p), rigid(R, t))
    assert z.Pose3DRT_set_rotation(p, mat([[0.0, 0.0, np.pi / 2]], np.float32)) is True
    assert np.allclose(rt(p)[:3, :3], rodrigues([0, 0, np.float32(np.pi / 2)]), atol=1e-7)
    assert z.Pose3DRT_set_translation_mat(p, mat([[7.0], [8.0], [9.0]])) is True
    assert np.array_equal(rt(p)[:3, 3], [7, 8, 9])
    with pytest.raises(ValueError, match="invalid null reference in method 'Pose3DRT_set_rotation', argument 2"):
        z.Pose3DRT_set_rotation(p, None)


def test_borrowed_results_keep_the_pose_alive():
    code = """
import _pyzenv as z
p = z.new_Pose3DRT()
q = z.Pose3DRT_translate(p, 1, 2, 3)
z.delete_Pose3DRT(p)
try:
    z.Pose3DRT_get_rt_matrix(p)
except TypeError as e:
    print(e)
del p
import gc; gc.collect()
z.Pose3DRT_translate(q, 1, 1, 1)
import numpy as np
from tests.core.expr_helpers import read
m = read(z.Pose3DRT_get_rt_matrix(q), np.float64)
print(m[0, 3], m[2, 3])
try:
    z.Pose3DRT_invert(None)
except TypeError as e:
    print(e)
"""
    rc, out, err = run_python(code, extra_path=(ROOT,))
    assert rc == 0, err
    assert out.splitlines() == ["in method 'Pose3DRT_get_rt_matrix', argument 1 of type 'zenv::Pose3DRT const *'",
                                "2.0 4.0", "in method 'Pose3DRT_invert', argument 1 of type 'zenv::Pose3DRT *'"]


def test_base_entries_and_constants():
    R, t = random_pose()
    p = pose(R, t)
    assert np.array_equal(read(z.Pose3DBase_get_rt_matrix(p), np.float64), rt(p))
    assert (z.Pose3DBase_Pose3DType_kPoseRTMatrix, z.Pose3DBase_Pose3DType_kPoseAngleAxis,
            z.Pose3DBase_Pose3DType_kPoseQuad) == (0, 1, 2)
    assert not hasattr(z, "new_Pose3DBase")
    assert isinstance(p, pyzenv.Pose3DBase)
    assert z.delete_Pose3DBase(p) is None and not p.thisown
    assert z.delete_Pose3DBase(None) is None
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::Pose3DBase const \\*'"):
        z.Pose3DBase_get_rt_matrix(pyzenv.ZnPoint3d())


def test_results_borrowed_through_a_deleted_borrowed_pose_keep_the_owner():
    # a owns the pose; b borrows it through a move, c through b; deleting a
    # (deferred: views live) and then b (a borrowed proxy) must not free it.
    code = """
import gc
import _pyzenv as z
import pyzenv
a = z.new_Pose3DRT()
b = z.Pose3DRT_translate(a, 1, 2, 3)
z.delete_Pose3DRT(a)
c = z.Pose3DRT_invert(b)
z.delete_Pose3DRT(b)
del a, b
gc.collect()
junk = [pyzenv.Pose3DRT() for _ in range(100)]
print(z.Pose3DRT_get_translation(c).rows)
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["3"]
