"""Distances, intersections and rigid transforms in space against NumPy, and
the 3-D affine estimate (exact pairs, outliers, the robust forms' inlier
mask), with the dispatchers' forms and texts."""
import math
import sys

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import euler, mat, overload_text, pose, read, rt
from tests.calib3d.test_shapes3d import P, V, xyz
from tests.helpers import TEST_EXT

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

RNG = np.random.default_rng(11)

DISTANCE = ("zenv::distance_3d(zenv::Point3 const &,zenv::Point3 const &)",
            "zenv::distance_3d(zenv::Point3f const &,zenv::Point3f const &)",
            "zenv::distance_3d(zenv::Point3d const &,zenv::Point3d const &)",
            "zenv::distance_3d(zenv::Point3d const &,zenv::Line3D const &)",
            "zenv::distance_3d(zenv::Point3d const &,zenv::Plane3D const &)",
            "zenv::distance_3d(zenv::Point3d const &,zenv::Sphere3D const &)",
            "zenv::distance_3d(zenv::Line3D const &,zenv::Line3D const &)")
INTERSECTION = ("zenv::intersection_3d(zenv::Line3D const &,zenv::Line3D const &,zenv::Point3d &)",
                "zenv::intersection_3d(zenv::Line3D const &,zenv::Plane3D const &,zenv::Point3d &)",
                "zenv::intersection_3d(zenv::Plane3D const &,zenv::Plane3D const &,zenv::Line3D &)")
TRANSFORM = tuple("zenv::transform_3d(zenv::%s const &,zenv::Pose3DRT const &,zenv::%s &)" % (a, b) for a, b in (
    ("Point3d", "Point3d"), ("Line3D", "Line3D"), ("LineSeg3D", "LineSeg3D"), ("Plane3D", "Plane3D"),
    ("Sphere3D", "Sphere3D"), ("Circle3D", "Circle3D"), ("AlignedBox3D", "Box3D"), ("Box3D", "Box3D"),
    ("Cylinder3D", "Cylinder3D")))
VEC = "std::vector< zenv::Point3d,std::allocator< zenv::Point3d > > const &"
BOOLS = "std::vector< bool,std::allocator< bool > > &"
AFFINE = ("zenv::get_affine_mat_3d(zenv::Mat const &,zenv::Mat const &,zenv::Mat &)",
          "zenv::get_affine_mat_3d(%s,%s,zenv::Mat &)" % (VEC, VEC),
          "zenv::get_affine_mat_3d(zenv::Mat const &,zenv::Mat const &,zenv::Mat &,double,%s,int)" % BOOLS,
          "zenv::get_affine_mat_3d(zenv::Mat const &,zenv::Mat const &,zenv::Mat &,double,%s)" % BOOLS,
          "zenv::get_affine_mat_3d(%s,%s,zenv::Mat &,double,%s,int)" % (VEC, VEC, BOOLS),
          "zenv::get_affine_mat_3d(%s,%s,zenv::Mat &,double,%s)" % (VEC, VEC, BOOLS))


def test_point_distances_of_each_element_type():
    assert z.distance_3d(pyzenv.ZnPoint3(1, 2, 3), pyzenv.ZnPoint3(4, 6, 3)) == 5.0
    # int coordinates are subtracted in double: no wrap-around.
    big = z.distance_3d(pyzenv.ZnPoint3(-2 ** 31, 0, 0), pyzenv.ZnPoint3(2 ** 31 - 1, 0, 0))
    assert isinstance(big, float) and big == 2.0 ** 32 - 1
    assert z.distance_3d(pyzenv.ZnPoint3f(0, 0, 0.5), pyzenv.ZnPoint3f(0, 0, 0)) == 0.5
    assert z.distance_3d(P(1, 1, 1), P(1, 1, 1)) == 0.0


@pytest.mark.parametrize("args", [
    (pyzenv.ZnPoint3(), pyzenv.ZnPoint3f()), (pyzenv.ZnPoint3f(), P()), (z.new_Line3D(), P()),
    (z.new_Plane3D(), P()), (z.new_Sphere3D(), P()), (P(), z.new_LineSeg3D()), (P(), z.new_Circle3D()),
    (P(), None), (P(),), (), (P(), z.new_Geometry3DBase())])
def test_distance_refusals(args):
    with pytest.raises(TypeError) as e:
        z.distance_3d(*args)
    assert str(e.value) == overload_text("distance_3d", *DISTANCE)


def test_count_texts():
    with pytest.raises(TypeError) as e:
        z.distance_3d(P(), P(), P())
    assert str(e.value) == ("distance_3d expected at most 2 arguments, got 3\nAdditional information:\n"
                            + overload_text("distance_3d", *DISTANCE))
    with pytest.raises(TypeError) as e:
        z.intersection_3d(z.new_Line3D(), z.new_Line3D())
    assert str(e.value) == overload_text("intersection_3d", *INTERSECTION)
    with pytest.raises(TypeError) as e:
        z.transform_3d(P(), z.new_Pose3DRT(), P(), P())
    assert str(e.value) == ("transform_3d expected at most 3 arguments, got 4\nAdditional information:\n"
                            + overload_text("transform_3d", *TRANSFORM))


def closest(p1, d1, p2, d2):
    """The closest points of two lines (NumPy)."""
    a = np.array([[d1 @ d1, -d1 @ d2], [d1 @ d2, -d2 @ d2]])
    s, t = np.linalg.solve(a, [(p2 - p1) @ d1, (p2 - p1) @ d2])
    return p1 + s * d1, p2 + t * d2


def test_line_pairs():
    for _ in range(20):
        p1, d1, p2, d2 = (RNG.normal(size=3) * 5 for _ in range(4))
        a, b = closest(p1, d1, p2, d2)
        got = z.distance_3d(z.new_Line3D(P(*p1), V(*d1)), z.new_Line3D(P(*p2), V(*d2)))
        assert got == pytest.approx(np.linalg.norm(a - b), rel=1e-9, abs=1e-12)
    # Skew lines: the common perpendicular; no intersection, the output kept.
    l1, l2 = z.new_Line3D(P(0, 0, 0), V(1, 0, 0)), z.new_Line3D(P(0, 0, 2), V(0, 1, 0))
    assert z.distance_3d(l1, l2) == 2.0
    out = P(7, 7, 7)
    assert z.intersection_3d(l1, l2, out) is False and xyz(out).tolist() == [7, 7, 7]
    # Parallel lines: the distance of a point of the second from the first.
    par = z.new_Line3D(P(5, 3, 4), V(-2, 0, 0))
    assert z.distance_3d(l1, par) == 5.0
    assert z.intersection_3d(l1, par, out) is False
    assert z.intersection_3d(l1, l1, out) is False  # the same line: no single point
    # Lines that meet: the midpoint of the closest points, within 1e-9 relative.
    m1 = z.new_Line3D(P(1e6, 0, 0), V(1, 1, 0))
    m2 = z.new_Line3D(P(1e6, 2, 1e-2), V(0, -1, 0))
    assert z.intersection_3d(m1, m2, out) is False  # 1e-2 apart at 1e6: 1e-8 of it
    m2b = z.new_Line3D(P(1e6, 2, 1e-4), V(0, -1, 0))  # 1e-10 of it
    assert z.intersection_3d(m1, m2b, out) is True
    assert np.allclose(xyz(out), [1e6, 0, 5e-5], rtol=0, atol=1e-9)


def test_line_plane_and_plane_pairs():
    line = z.new_Line3D(P(1, 2, 10), V(0, 0, -1))
    plane = z.new_Plane3D(P(0, 0, 3), V(0, 0, 1))
    out = P()
    assert z.intersection_3d(line, plane, out) is True and xyz(out).tolist() == [1, 2, 3]
    flat = z.new_Line3D(P(1, 2, 10), V(1, 1, 0))
    out = P(9, 9, 9)
    assert z.intersection_3d(flat, plane, out) is False and xyz(out).tolist() == [9, 9, 9]
    assert z.intersection_3d(z.new_Line3D(), plane, out) is False  # an invalid line
    # Two planes: their line, starting at its point nearest the origin.
    a = z.new_Plane3D(P(0, 0, 3), V(0, 0, 1))
    b = z.new_Plane3D(P(2, 0, 0), V(1, 0, 0))
    got = z.new_Line3D()
    assert z.intersection_3d(a, b, got) is True
    assert xyz(z.Line3D_point(got)).tolist() == [2, 0, 3] and np.allclose(np.abs(xyz(z.Line3D_norm(got))), [0, 1, 0])
    for _ in range(10):
        n1, n2, q1, q2 = (RNG.normal(size=3) for _ in range(4))
        pa, pb = z.new_Plane3D(P(*q1), V(*n1)), z.new_Plane3D(P(*q2), V(*n2))
        assert z.intersection_3d(pa, pb, got)
        x, d = xyz(z.Line3D_point(got)), xyz(z.Line3D_norm(got))
        for p in (pa, pb):
            assert abs(z.Plane3D_distance(p, P(*x))) < 1e-12 and abs(z.Plane3D_distance(p, P(*(x + d)))) < 1e-12
        assert abs(x @ d) < 1e-12
    parallel = z.new_Plane3D(P(0, 0, 5), V(0, 0, -2))
    kept = z.new_Line3D(P(1, 1, 1), V(1, 0, 0))
    assert z.intersection_3d(a, parallel, kept) is False and xyz(z.Line3D_point(kept)).tolist() == [1, 1, 1]


def moved(R, t, p):
    return R @ p + t


@pytest.mark.parametrize("aliased", [False, True])
def test_transforms_against_numpy(aliased):
    R, t = euler(0.3, -0.7, 1.1), np.array([1.0, -2.0, 0.5])
    T = pose(R, t)
    a, b, n = np.array([1.0, 2.0, 3.0]), np.array([-1.0, 0.5, 2.0]), np.array([0.0, 0.6, 0.8])

    def run(src, make_out):
        out = src if aliased else make_out()
        assert z.transform_3d(src, T, out) is True
        return out

    p = run(P(*a), P)
    assert np.allclose(xyz(p), moved(R, t, a), atol=1e-14)
    line = run(z.new_Line3D(P(*a), V(*n)), z.new_Line3D)
    assert np.allclose(xyz(z.Line3D_point(line)), moved(R, t, a)) and np.allclose(xyz(z.Line3D_norm(line)), R @ n)
    seg = run(z.new_LineSeg3D(P(*a), P(*b)), z.new_LineSeg3D)
    assert np.allclose(xyz(z.LineSeg3D_point2(seg)), moved(R, t, b))
    plane = run(z.new_Plane3D(P(*a), V(*n)), z.new_Plane3D)
    assert np.allclose(xyz(z.Plane3D_norm(plane)), R @ n)
    assert z.Plane3D_distance(plane, P(*moved(R, t, a + 2 * n))) == pytest.approx(2.0)
    sphere = run(z.new_Sphere3D(P(*a), 2.5), z.new_Sphere3D)
    assert np.allclose(xyz(z.Sphere3D_center(sphere)), moved(R, t, a)) and z.Sphere3D_radius(sphere) == 2.5
    circle = run(z.new_Circle3D(P(*a), V(*n), 1.5), z.new_Circle3D)
    assert np.allclose(xyz(z.Circle3D_norm(circle)), R @ n) and z.Circle3D_radius(circle) == 1.5
    B = euler(0.1, 0.2, -0.3), np.array([3.0, 4.0, 5.0])
    box = run(z.new_Box3D(pose(*B), V(1, 2, 3)), z.new_Box3D)
    assert np.allclose(rt(z.Box3D_pose(box)), rt(T) @ rt(pose(*B))) and xyz(z.Box3D_size(box)).tolist() == [1, 2, 3]
    cyl = run(z.new_Cylinder3D(pose(*B), 4.0, 0.5), z.new_Cylinder3D)
    assert np.allclose(rt(z.Cylinder3D_pose(cyl)), rt(T) @ rt(pose(*B)))
    assert (z.Cylinder3D_height(cyl), z.Cylinder3D_radius(cyl)) == (4.0, 0.5)
    # An axis-aligned box becomes the box of pose (R, R c + t).
    ab = z.new_AlignedBox3D(P(*a), V(1, 2, 3))
    out = z.new_Box3D()
    assert z.transform_3d(ab, T, out) is True
    expect = np.eye(4)
    expect[:3, :3], expect[:3, 3] = R, moved(R, t, a)
    assert np.allclose(rt(z.Box3D_pose(out)), expect) and xyz(z.Box3D_size(out)).tolist() == [1, 2, 3]


def test_transform_refusals_and_invalid_input():
    T = z.new_Pose3DRT()
    for args in [(z.new_AlignedBox3D(), T, z.new_AlignedBox3D()), (pyzenv.ZnPoint3f(), T, P()),
                 (P(), T, pyzenv.ZnPoint3f()), (P(), None, P()), (z.new_Plane3D(), T, z.new_Line3D()),
                 (z.new_Box3D(), T)]:
        with pytest.raises(TypeError) as e:
            z.transform_3d(*args)
        assert str(e.value) == overload_text("transform_3d", *TRANSFORM)
    out = z.new_Sphere3D(P(1, 1, 1), 3.0)
    assert z.transform_3d(z.new_Sphere3D(), T, out) is False
    assert z.Sphere3D_radius(out) == 3.0
    assert z.transform_3d(P(math.nan, 0, 0), T, out := P(1, 2, 3)) is False and out.x == 1.0


def points_vec(a):
    v = pyzenv.ZnPoint3dVec()
    for p in a:
        v.append(P(*p))
    return v


def random_affine():
    A = RNG.normal(size=(3, 3)) + np.eye(3) * 2
    return np.c_[A, RNG.normal(size=3) * 5]


@pytest.mark.parametrize("form", ["mat64", "mat32", "channels", "vector"])
def test_affine_from_exact_pairs(form):
    M = random_affine()
    src = RNG.uniform(-10, 10, size=(12, 3))
    dst = src @ M[:, :3].T + M[:, 3]
    out = pyzenv.Mat()
    if form == "vector":
        args = (points_vec(src), points_vec(dst))
    elif form == "channels":
        args = (mat(src).reshape(3, 12), mat(dst).reshape(3, 12))
    else:
        dt = np.float32 if form == "mat32" else np.float64
        args = (mat(src.astype(dt)), mat(dst.astype(dt)))
        if dt == np.float32:
            dst = args[1]
            dst = read(dst, np.float32).astype(float)
            M = np.linalg.lstsq(np.c_[src.astype(np.float32).astype(float), np.ones(12)], dst, rcond=None)[0].T
    assert z.get_affine_mat_3d(*args, out) is True
    assert (out.rows, out.cols, out.type()) == (3, 4, 6)
    assert np.allclose(read(out, np.float64), M, atol=1e-9 if form != "mat32" else 1e-4)


def test_affine_refusals_leave_the_output():
    out = mat(np.full((3, 4), 7.0))
    src = RNG.uniform(size=(6, 3))
    flat = src.copy()
    flat[:, 2] = 1.0  # coplanar sources
    for a, b in [(src[:3], src[:3]), (src, src[:5]), (flat, flat), (src.T.copy(), src.T.copy()),
                 (np.r_[src, [[np.nan, 0, 0]]], np.r_[src, [[0, 0, 0]]])]:
        assert z.get_affine_mat_3d(mat(a), mat(b), out) is False
    assert z.get_affine_mat_3d(mat(src.astype(np.int32)), mat(src.astype(np.int32)), out) is False
    assert z.get_affine_mat_3d(pyzenv.ZnPoint3dVec(), pyzenv.ZnPoint3dVec(), out) is False
    assert np.array_equal(read(out, np.float64), np.full((3, 4), 7.0))


def test_affine_robust_forms_find_the_inliers():
    M = random_affine()
    n = 200
    src = RNG.uniform(-10, 10, size=(n, 3))
    dst = src @ M[:, :3].T + M[:, 3]
    bad = RNG.choice(n, size=60, replace=False)  # 30 % outliers
    dst[bad] += RNG.uniform(5, 50, size=(60, 3)) * RNG.choice([-1, 1], size=(60, 3))
    truth = np.ones(n, bool)
    truth[bad] = False
    for args in [(mat(src), mat(dst)), (points_vec(src), points_vec(dst))]:
        mask = _zntest.bool_vector([])
        out = pyzenv.Mat()
        assert z.get_affine_mat_3d(*args, out, 0.01, mask, 200) is True
        assert np.allclose(read(out, np.float64), M, atol=1e-9)
        assert np.array_equal(_zntest.bool_vector_values(mask), truth)
        # Five arguments: 10 iterations; the same fixed seed every call.
        first, again = _zntest.bool_vector([]), _zntest.bool_vector([])
        r1 = z.get_affine_mat_3d(*args, out, 0.01, first)
        r2 = z.get_affine_mat_3d(*args, out, 0.01, again)
        assert r1 == r2 and _zntest.bool_vector_values(first) == _zntest.bool_vector_values(again)
    mask = _zntest.bool_vector([True])
    out = mat(np.zeros((3, 4)))
    for threshold, count in [(0.0, 50), (-1.0, 50), (math.nan, 50), (0.01, 0), (0.01, -3)]:
        assert z.get_affine_mat_3d(mat(src), mat(dst), out, threshold, mask, count) is False
    assert _zntest.bool_vector_values(mask) == [True] and not read(out, np.float64).any()
    with pytest.raises(ValueError, match="iterations"):
        z.get_affine_mat_3d(mat(src), mat(dst), out, 0.01, mask, 2 ** 26 + 1)


def test_affine_dispatch():
    m = mat(np.zeros((4, 3)))
    v = points_vec(np.zeros((4, 3)))
    mask = _zntest.bool_vector([])
    for args in [(m, v, m), (m, m, m, 1.0), (m, m, m, 1.0, [True]), (m, m, m, 1.0, None), (m, m, m, 2 ** 1100, mask),
                 (m, m, m, 1.0, mask, 1.5), (m, m, m, 1.0, mask, 2 ** 31), ([P()] * 4, [P()] * 4, m), ()]:
        with pytest.raises(TypeError) as e:
            z.get_affine_mat_3d(*args)
        assert str(e.value) == overload_text("get_affine_mat_3d", *AFFINE)
    with pytest.raises(TypeError) as e:
        z.get_affine_mat_3d(m, m, m, 1.0, mask, 3, 4)
    assert str(e.value).startswith("get_affine_mat_3d expected at most 6 arguments, got 7\nAdditional information:\n")
    # An int threshold is taken as a double.
    assert z.get_affine_mat_3d(m, m, m, 3, mask) is False


def test_affine_six_arguments_try_point_vectors_first():
    # An object whose `this` is a point vector's at the first reading and a
    # Mat's after: tried as a point vector first, it passes the dispatcher's
    # test and then fails the chosen form's own conversion.
    vec, m = points_vec(np.zeros((4, 3))), mat(np.zeros((4, 3)))

    class Turncoat:
        reads = 0

        @property
        def this(self):
            Turncoat.reads += 1
            return vec.this if Turncoat.reads == 1 else m.this

    mask = _zntest.bool_vector([])
    with pytest.raises(TypeError) as e:
        z.get_affine_mat_3d(Turncoat(), vec, m, 1.0, mask, 3)
    assert str(e.value) == "in method 'get_affine_mat_3d', argument 1 of type '%s'" % VEC
    Turncoat.reads = 0
    with pytest.raises(TypeError) as e:  # five arguments: the Mat form first
        z.get_affine_mat_3d(Turncoat(), vec, m, 1.0, mask)
    assert str(e.value) == overload_text("get_affine_mat_3d", *AFFINE)
