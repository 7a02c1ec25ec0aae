"""Shapes in space: the base and its kinds, every constructor form (against
NumPy), validity of degenerate constructions, the measuring members, copies
that the getters return, dispatch texts and the exported copies."""
import math

import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import euler, overload_text, pose, rt

P = pyzenv.ZnPoint3d
V = pyzenv.ZnVec3d


def xyz(p):
    return np.array([p.x, p.y, p.z]) if isinstance(p, pyzenv.ZnPoint3d) else np.array([p[0], p[1], p[2]])


KINDS = ["Unkown", "Plane3D", "Sphere3D", "Line3D", "LineSeg3D", "Circle3D", "AlignedBox3D", "Box3D", "Cylinder3D"]


def test_kinds_and_geometry_type():
    for value, name in enumerate(KINDS):
        assert getattr(z, "Geometry3DBase_k" + name) == value
    assert z.Geometry3DBase_geometry_type(z.new_Geometry3DBase()) == 0
    for value, name in enumerate(KINDS[1:], 1):
        shape = getattr(z, "new_" + name)()
        assert z.Geometry3DBase_geometry_type(shape) == value
        assert getattr(z, name + "_valid")(shape) is False  # a default shape is empty
        assert z.delete_Geometry3DBase(shape) is None  # deleted as its own class
    for other in (P(), z.new_Pose3DRT()):
        with pytest.raises(TypeError, match=r"^in method 'Geometry3DBase_geometry_type', argument 1 of type "
                                            r"'zenv::Geometry3DBase const \*'$"):
            z.Geometry3DBase_geometry_type(other)
    assert z.delete_Geometry3DBase(None) is None


NEW = {
    "Plane3D": ("zenv::Plane3D::Plane3D()", "zenv::Plane3D::Plane3D(zenv::Point3d const &,zenv::Vec3d const &)",
                "zenv::Plane3D::Plane3D(zenv::Point3d const &,zenv::Point3d const &,zenv::Point3d const &)"),
    "Line3D": ("zenv::Line3D::Line3D()", "zenv::Line3D::Line3D(zenv::Point3d const &,zenv::Vec3d const &)",
               "zenv::Line3D::Line3D(zenv::Point3d const &,zenv::Point3d const &)"),
    "LineSeg3D": ("zenv::LineSeg3D::LineSeg3D()",
                  "zenv::LineSeg3D::LineSeg3D(zenv::Point3d const &,zenv::Vec3d const &,double)",
                  "zenv::LineSeg3D::LineSeg3D(zenv::Point3d const &,zenv::Point3d const &)"),
    "Sphere3D": ("zenv::Sphere3D::Sphere3D()", "zenv::Sphere3D::Sphere3D(zenv::Point3d const &,double)",
                 "zenv::Sphere3D::Sphere3D(zenv::Point3d const &,zenv::Point3d const &,zenv::Point3d const &,"
                 "zenv::Point3d const &)"),
    "Circle3D": ("zenv::Circle3D::Circle3D()", "zenv::Circle3D::Circle3D(zenv::Point3d const &,zenv::Vec3d const &,double)"),
    "AlignedBox3D": ("zenv::AlignedBox3D::AlignedBox3D()",
                     "zenv::AlignedBox3D::AlignedBox3D(zenv::Point3d const &,zenv::Vec3d const &)",
                     "zenv::AlignedBox3D::AlignedBox3D(zenv::Point3d const &,zenv::Point3d const &)"),
    "Box3D": ("zenv::Box3D::Box3D()", "zenv::Box3D::Box3D(zenv::Pose3DRT const &,zenv::Vec3d const &)"),
    "Cylinder3D": ("zenv::Cylinder3D::Cylinder3D()", "zenv::Cylinder3D::Cylinder3D(zenv::Pose3DRT const &,double,double)"),
}
LARGEST = {"Plane3D": 3, "Line3D": 2, "LineSeg3D": 3, "Sphere3D": 4, "Circle3D": 3, "AlignedBox3D": 2, "Box3D": 2,
           "Cylinder3D": 3}
REFUSED = {
    "Plane3D": [(P(),), (P(), P()), (V(), V()), (P(), V(), None)],
    "Line3D": [(P(),), (V(), P()), (P(), None)],
    "LineSeg3D": [(P(), V()), (P(), V(), "2"), (P(), P(), 1.0)],
    "Sphere3D": [(P(),), (P(), P(), P()), (P(), "1"), (P(), 2 ** 1100)],
    "Circle3D": [(P(), V()), (P(), P(), 1.0)],
    "AlignedBox3D": [(V(), V()), (P(), None)],
    "Box3D": [(P(), V()), (z.new_Pose3DRT(), P())],
    "Cylinder3D": [(z.new_Pose3DRT(), 1.0), (P(), 1.0, 1.0)],
}


@pytest.mark.parametrize("cls", sorted(NEW))
def test_constructor_dispatch_texts(cls):
    new = getattr(z, "new_" + cls)
    for args in REFUSED[cls]:
        with pytest.raises(TypeError) as e:
            new(*args)
        assert str(e.value) == overload_text("new_" + cls, *NEW[cls])
    n = LARGEST[cls] + 1
    with pytest.raises(TypeError) as e:
        new(*([P()] * n))
    assert str(e.value) == ("new_%s expected at most %d arguments, got %d\nAdditional information:\n" % (cls, n - 1, n)
                            + overload_text("new_" + cls, *NEW[cls]))


def test_plane_forms_and_measures():
    p = z.new_Plane3D(P(1, 2, 3), V(0, 0, 5))
    assert np.allclose(xyz(z.Plane3D_norm(p)), [0, 0, 1])
    assert z.Plane3D_distance(p, P(7, 7, 1)) == -2.0  # signed: below the normal's side
    assert z.distance_3d(P(7, 7, 1), p) == 2.0
    assert z.Plane3D_offset(p) == 3.0
    assert np.allclose(xyz(z.Plane3D_perpendicular_foot(p, P(7, 8, 10))), [7, 8, 3])
    assert z.Plane3D_tilt(p).radian == 0.0
    # Three points: normal (p2 - p1) x (p3 - p1), plane point p1.
    a, b, c = np.array([1.0, 0, 0]), np.array([0, 2.0, 0]), np.array([0, 0, 3.0])
    q = z.new_Plane3D(P(*a), P(*b), P(*c))
    n = np.cross(b - a, c - a)
    n /= np.linalg.norm(n)
    assert np.allclose(xyz(z.Plane3D_norm(q)), n, atol=1e-15)
    assert np.array_equal(xyz(z.Plane3D_plane_point(q)), a)
    pt = np.array([3.0, -1.0, 2.0])
    assert z.Plane3D_distance(q, P(*pt)) == pytest.approx(n @ (pt - a), abs=1e-14)
    assert z.Plane3D_offset(q) == pytest.approx(n @ a, abs=1e-15)
    assert z.Plane3D_tilt(q).radian == pytest.approx(math.acos(n[2]), abs=1e-6)
    assert z.Plane3D_rotation(q).radian == pytest.approx(math.atan2(n[1], n[0]), abs=1e-6)
    # Along each axis: the point's coordinate minus the plane's there.
    d = n @ (pt - a)
    assert np.allclose(xyz(z.Plane3D_axis_aligned_distance(q, P(*pt))), d / n)
    tilted = z.new_Plane3D(P(0, 0, 1), V(0, 1, 1))
    aa = xyz(z.Plane3D_axis_aligned_distance(tilted, P(5, 1, 3)))
    assert aa[0] == math.inf and aa[1] == pytest.approx(3.0) and aa[2] == pytest.approx(3.0)
    z.Plane3D_reverse_norm(q)
    assert np.allclose(xyz(z.Plane3D_norm(q)), -n)
    assert z.Plane3D_plane_angle(p, p).radian == 0.0
    assert z.Plane3D_plane_angle(p, tilted).radian == pytest.approx(math.pi / 4)
    z.Plane3D_update(p, P(0, 0, 0), V(1, 0, 0))
    assert np.array_equal(xyz(z.Plane3D_norm(p)), [1, 0, 0])


def test_line_and_segment_forms():
    line = z.new_Line3D(P(1, 1, 1), V(0, 3, 4))
    assert np.allclose(xyz(z.Line3D_norm(line)), [0, 0.6, 0.8])
    two = z.new_Line3D(P(1, 1, 1), P(1, 4, 5))
    assert np.allclose(xyz(z.Line3D_norm(two)), [0, 0.6, 0.8])
    assert np.array_equal(xyz(z.Line3D_point(two)), [1, 1, 1])
    assert z.Line3D_distance(line, P(3, 1, 1)) == 2.0
    assert np.allclose(xyz(z.Line3D_perpendicular_foot(line, P(3, 4, 5))), [1, 4, 5])
    seg = z.new_LineSeg3D(P(1, 0, 0), V(0, 0, 2), 3)  # an int length
    assert np.array_equal(xyz(z.LineSeg3D_point2(seg)), [1, 0, 3])
    assert z.LineSeg3D_length(seg) == 3.0
    assert np.array_equal(xyz(z.LineSeg3D_norm(seg)), [0, 0, 1])
    back = z.new_LineSeg3D(P(1, 0, 0), V(0, 0, 2), -3.0)
    assert np.array_equal(xyz(z.LineSeg3D_point2(back)), [1, 0, -3])
    z.LineSeg3D_update(seg, P(0, 0, 0), P(3, 4, 0))
    assert z.LineSeg3D_length(seg) == 5.0 and np.array_equal(xyz(z.LineSeg3D_point1(seg)), [0, 0, 0])


def test_sphere_circle_and_boxes():
    s = z.new_Sphere3D(P(1, 2, 3), 2)  # an int radius
    assert z.Sphere3D_radius(s) == 2.0 and z.Sphere3D_distance(s, P(1, 2, 0)) == 1.0
    assert z.Sphere3D_distance(s, P(1, 2, 3)) == -2.0
    aa = xyz(z.Sphere3D_axis_aligned_distance(s, P(1, 3, 3)))
    assert aa[0] == pytest.approx(-math.sqrt(3)) and aa[1] == pytest.approx(-1) and aa[2] == pytest.approx(-math.sqrt(3))
    assert xyz(z.Sphere3D_axis_aligned_distance(s, P(1, 10, 10)))[0] == math.inf
    assert z.distance_3d(P(1, 2, 3), s) == 2.0
    four = np.array([[3, 2, 3], [1, 4, 3], [1, 2, 5], [1, 2, 1]], float)  # on the sphere above
    s4 = z.new_Sphere3D(*[P(*q) for q in four])
    assert np.allclose(xyz(z.Sphere3D_center(s4)), [1, 2, 3]) and z.Sphere3D_radius(s4) == pytest.approx(2)
    c = z.new_Circle3D(P(0, 0, 1), V(0, 2, 0), 1.5)
    assert np.array_equal(xyz(z.Circle3D_norm(c)), [0, 1, 0]) and z.Circle3D_radius(c) == 1.5
    ab = z.new_AlignedBox3D(P(1, 5, 2), P(3, 1, 0))  # two corners
    assert np.array_equal(xyz(z.AlignedBox3D_center(ab)), [2, 3, 1])
    assert np.array_equal(xyz(z.AlignedBox3D_size(ab)), [2, 4, 2])
    ab2 = z.new_AlignedBox3D(P(1, 5, 2), V(3, 1, 1))  # centre and size
    assert np.array_equal(xyz(z.AlignedBox3D_size(ab2)), [3, 1, 1])
    R, t = euler(0.1, 0.2, 0.3), np.array([1.0, 2.0, 3.0])
    box = z.new_Box3D(pose(R, t), V(1, 2, 3))
    assert np.array_equal(xyz(z.Box3D_center(box)), t) and np.array_equal(xyz(z.Box3D_size(box)), [1, 2, 3])
    cyl = z.new_Cylinder3D(pose(R, t), 4, 0.5)  # height, then radius
    assert (z.Cylinder3D_height(cyl), z.Cylinder3D_radius(cyl)) == (4.0, 0.5)
    assert np.array_equal(xyz(z.Cylinder3D_center(cyl)), t)
    # The pose getters return copies: moving them leaves the shapes alone.
    for getter, shape in ((z.Box3D_pose, box), (z.Cylinder3D_pose, cyl)):
        got = getter(shape)
        assert np.allclose(rt(got)[:3, :3], R)
        z.Pose3DRT_translate(got, 5, 5, 5)
        assert np.array_equal(rt(getter(shape))[:3, 3], t)
    z.Cylinder3D_update(cyl, z.new_Pose3DRT(), 1, 2)
    assert (z.Cylinder3D_height(cyl), z.Cylinder3D_radius(cyl)) == (1.0, 2.0)


NAN = float("nan")


@pytest.mark.parametrize("cls,args,ok", [
    ("Plane3D", (P(0, 0, 0), V(0, 0, 0)), False),
    ("Plane3D", (P(0, 0, 0), V(0, 0, 1e-300)), True),  # tiny normals keep their direction
    ("Plane3D", (P(0, 0, 0), P(1, 1, 1), P(2, 2, 2)), False),  # collinear
    ("Plane3D", (P(NAN, 0, 0), V(0, 0, 1)), False),
    ("Line3D", (P(1, 1, 1), P(1, 1, 1)), False),
    ("Line3D", (P(0, 0, 0), V(math.inf, 0, 0)), False),
    ("LineSeg3D", (P(1, 1, 1), P(1, 1, 1)), False),
    ("LineSeg3D", (P(1, 1, 1), V(0, 0, 0), 2.0), False),
    ("Sphere3D", (P(0, 0, 0), 0.0), False),
    ("Sphere3D", (P(0, 0, 0), -1.0), False),
    ("Sphere3D", (P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(1, 1, 0)), False),  # coplanar
    ("Circle3D", (P(0, 0, 0), V(0, 0, 1), math.inf), False),
    ("Circle3D", (P(0, 0, 0), V(0, 0, 0), 1.0), False),
    ("AlignedBox3D", (P(0, 0, 0), V(1, 0, 1)), False),
    ("AlignedBox3D", (P(0, 0, 0), P(1, 1, 0)), False),
    ("Box3D", (pose(np.eye(3), [0, 0, 0]), V(1, -1, 1)), False),
    ("Cylinder3D", (pose(np.eye(3), [0, 0, 0]), 1.0, NAN), False),
    ("Cylinder3D", (pose(np.eye(3), [0, 0, 0]), 1.0, 1.0), True),
])
def test_validity(cls, args, ok):
    shape = getattr(z, "new_" + cls)(*args)
    assert getattr(z, cls + "_valid")(shape) is ok


def test_invalid_shapes_measure_nan():
    flat = z.new_Plane3D(P(0, 0, 0), V(0, 0, 0))
    assert math.isnan(z.Plane3D_distance(flat, P(1, 1, 1)))
    assert math.isnan(z.distance_3d(P(1, 1, 1), z.new_Line3D()))
    assert math.isnan(z.Sphere3D_distance(z.new_Sphere3D(), P(1, 1, 1)))
    assert math.isnan(z.Plane3D_plane_angle(flat, flat).radian)


def test_getters_return_owned_copies():
    p = z.new_Plane3D(P(1, 2, 3), V(0, 0, 1))
    a, b = z.Plane3D_plane_point(p), z.Plane3D_plane_point(p)
    assert a is not b and a.thisown
    a.x = 100
    assert z.Plane3D_plane_point(p).x == 1.0


ARGS = [
    ("Plane3D_distance", 2, "zenv::Point3d const &"),
    ("Sphere3D_update", 3, "double"),
    ("Box3D_update", 2, "zenv::Pose3DRT const &"),
    ("Cylinder3D_update", 4, "double"),
    ("LineSeg3D_update", 3, "zenv::Point3d const &"),
]


@pytest.mark.parametrize("entry,argnum,typ", ARGS)
def test_argument_texts(entry, argnum, typ):
    cls = entry.split("_")[0]
    obj = getattr(z, "new_" + cls)()
    arity = {"distance": 2, "update": 4 if cls == "Cylinder3D" else 3}[entry.split("_", 1)[1]]
    good = {"Plane3D_distance": [P()], "Sphere3D_update": [P(), 1.0], "Box3D_update": [z.new_Pose3DRT(), V()],
            "Cylinder3D_update": [z.new_Pose3DRT(), 1.0, 1.0], "LineSeg3D_update": [P(), P()]}[entry]
    assert len(good) == arity - 1
    args = list(good)
    args[argnum - 2] = "x"
    with pytest.raises(TypeError, match=r"^in method '%s', argument %d of type '%s'$" % (entry, argnum, typ)):
        getattr(z, entry)(obj, *args)
    if typ != "double":
        args[argnum - 2] = None
        with pytest.raises(ValueError, match=r"^invalid null reference in method '%s', argument %d of type '%s'$"
                           % (entry, argnum, typ)):
            getattr(z, entry)(obj, *args)
    else:
        args[argnum - 2] = 2 ** 1100
        with pytest.raises(TypeError, match=r"argument %d of type 'double'" % argnum):
            getattr(z, entry)(obj, *args)
    with pytest.raises(TypeError, match=r"^in method 'Plane3D_plane_angle', argument 2 of type"):
        z.Plane3D_plane_angle(z.new_Plane3D(), P())


def test_exported_copies_carry_the_kind_and_fields():
    import ctypes
    from tests.helpers import exported_copy_members
    import _pyzenv
    lib, copy, assign, destroy = exported_copy_members(_pyzenv.__file__, "_ZN4zenv7Plane3D",
                                                       destructor_file=_libzenv())
    src = z.new_Plane3D(P(1, 2, 3), V(0, 1, 0))
    dst = z.new_Sphere3D(P(0, 0, 0), 1.0)
    # Assigning through the base parts copies only the kind.
    base_assign = getattr(lib, "_ZN4zenv14Geometry3DBaseaSERKS0_")
    base_assign.argtypes, base_assign.restype = [ctypes.c_void_p, ctypes.c_void_p], ctypes.c_void_p
    base_assign(int(dst), int(src))
    assert z.Geometry3DBase_geometry_type(dst) == 1 and z.Sphere3D_radius(dst) == 1.0
    other = z.new_Plane3D()
    assign(int(other), int(src))
    assert np.array_equal(xyz(z.Plane3D_norm(other)), [0, 1, 0]) and z.Plane3D_plane_point(other).z == 3.0


def _libzenv():
    import os
    import _pyzenv
    return os.path.join(os.path.dirname(_pyzenv.__file__), "libzenv.so")
