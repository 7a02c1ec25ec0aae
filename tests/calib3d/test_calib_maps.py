"""The calibration maps: ZnIntPose3DRTMap and ZnIntCameraViewFeaturesMap built
empty, from dicts and as copies; key order, element copies out, borrowed
elements in, texts; the calibrator's borrowed maps after their owner."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import read, rt
from tests.helpers import ROOT, run_python

MAPS = [("ZnIntPose3DRTMap", "zenv::Pose3DRT", pyzenv.Pose3DRT),
        ("ZnIntCameraViewFeaturesMap", "zenv::CameraViewFeatures", pyzenv.CameraViewFeatures)]


def new_text(name, elem):
    t = "std::map< int,%s >" % elem
    return ("Wrong number or type of arguments for overloaded function 'new_%s'.\n  Possible C/C++ prototypes are:\n"
            "    %s::map(std::less< int > const &)\n    %s::map()\n    %s::map(%s const &)\n" % (name, t, t, t, t))


@pytest.mark.parametrize("name,elem,cls", MAPS)
def test_dict_construction_order_and_copies(name, elem, cls):
    new = getattr(z, "new_" + name)
    a, b = cls(), cls()
    m = new({5: a, -3: b, 2147483647: cls()})
    assert list(getattr(z, name + "_keys")(m)) == [-3, 5, 2147483647]
    assert getattr(z, name + "_size")(m) == 3
    values = getattr(z, name + "_values")(m)
    assert all(isinstance(v, cls) and v.thisown for v in values)
    copy = new(m)
    getattr(z, name + "___delitem__")(m, 5)
    assert getattr(z, name + "_size")(copy) == 3 and getattr(z, name + "_size")(m) == 2
    for bad in [[(1, a)], {1: 2}, {2 ** 40: a}, {"k": a}]:
        with pytest.raises(TypeError) as e:
            new(bad)
        assert str(e.value) == new_text(name, elem)
    with pytest.raises(IndexError, match="key not found"):
        getattr(z, name + "___delitem__")(m, 77)


def test_pose_elements_are_borrowed_in_and_copied_out():
    m = z.new_ZnIntPose3DRTMap()
    p = z.new_Pose3DRT()
    z.ZnIntPose3DRTMap___setitem__(m, 1, p)
    z.Pose3DRT_translate(p, 9, 9, 9)  # the map keeps its own copy
    assert np.array_equal(rt(z.ZnIntPose3DRTMap___getitem__(m, 1)), np.eye(4))
    e = z.ZnIntPose3DRTMap___getitem__(m, 1)
    z.Pose3DRT_translate(e, 1, 2, 3)  # a borrowed element changes the stored pose
    assert np.array_equal(rt(z.ZnIntPose3DRTMap___getitem__(m, 1))[:3, 3], [1, 2, 3])
    v = z.ZnIntPose3DRTMap_values(m)[0]
    z.Pose3DRT_translate(v, 1, 1, 1)
    assert np.array_equal(rt(z.ZnIntPose3DRTMap___getitem__(m, 1))[:3, 3], [1, 2, 3])
    d = z.ZnIntPose3DRTMap_asdict(m)
    assert list(d) == [1] and np.array_equal(read(z.Pose3DRT_get_rt_matrix(d[1]), np.float64)[:3, 3], [1, 2, 3])


def test_calibrator_maps_are_borrowed_and_outlive_it():
    code = """
import numpy as np
import _pyzenv as z
from tests.calib3d.test_single_calib import calibrate_points, BOARD, COLS, ROWS, SPACING, DIST, TRUE
from tests.calib3d.calib_helpers import project, view_poses, rt
views = [project(TRUE, R, t, BOARD) for R, t in view_poses(4, COLS, ROWS, SPACING, DIST, seed=1)]
c = calibrate_points(views)
poses = z.SingleCameraCalib_get_all_view_pose(c)
feats = z.SingleCameraCalib_get_all_view_feature(c)
rms = z.SingleCameraCalib_get_all_view_rms(c)
print(type(poses).__name__, type(feats).__name__, type(rms).__name__, poses.thisown, rms.thisown)
print(list(z.ZnIntPose3DRTMap_keys(poses)), z.ZnIntCameraViewFeaturesMap_size(feats))
rms[0] = 5.0
print(z.SingleCameraCalib_get_all_view_rms(c)[0] < 1)
p0 = z.ZnIntPose3DRTMap___getitem__(poses, 0)
z.delete_SingleCameraCalib(c)
del c
import gc; gc.collect()
print(z.ZnIntPose3DRTMap_size(poses), round(float(rt(p0)[3, 3]), 3))
try:
    z.ZnIntPose3DRTMap_size(None)
except TypeError as e:
    print(e)
"""
    rc, out, err = run_python(code, extra_path=(ROOT,))
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[0] == "ZnIntPose3DRTMap ZnIntCameraViewFeaturesMap ZnIntDoubleMap False True"
    assert lines[1] == "[0, 1, 2, 3] 4"
    assert lines[2] == "True"
    assert lines[3] == "4 1.0"
    assert lines[4].startswith("in method 'ZnIntPose3DRTMap_size', argument 1 of type")


def test_allocator_and_argument_texts():
    m = z.new_ZnIntPose3DRTMap()
    assert "std::map< int,zenv::Pose3DRT >::allocator_type *" in repr(z.ZnIntPose3DRTMap_get_allocator(m))
    f = z.new_ZnIntCameraViewFeaturesMap()
    assert "std::map< int,zenv::CameraViewFeatures >::allocator_type *" in repr(
        z.ZnIntCameraViewFeaturesMap_get_allocator(f))
    with pytest.raises(TypeError, match=r"argument 1 of type 'std::map< int,zenv::Pose3DRT > const \*'"):
        z.ZnIntPose3DRTMap_size(f)


@pytest.mark.parametrize("remove", ["delitem", "erase", "clear", "setitem_key_only"])
def test_borrowed_elements_become_copies_when_their_node_goes(remove):
    code = """
import gc
import numpy as np
import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import rt
m = z.new_ZnIntPose3DRTMap({1: pyzenv.Pose3DRT(), 2: pyzenv.Pose3DRT()})
e = z.ZnIntPose3DRTMap___getitem__(m, 1)
z.Pose3DRT_translate(e, 4, 5, 6)
{'delitem': lambda: z.ZnIntPose3DRTMap___delitem__(m, 1), 'erase': lambda: z.ZnIntPose3DRTMap_erase(m, 1),
 'clear': lambda: z.ZnIntPose3DRTMap_clear(m), 'setitem_key_only': lambda: z.ZnIntPose3DRTMap___setitem__(m, 1)}[%r]()
junk = [pyzenv.Pose3DRT() for _ in range(100)]
print(rt(e)[:3, 3].tolist(), e.thisown)
del m
gc.collect()
print(rt(e)[:3, 3].tolist())
""" % remove
    rc, out, err = run_python(code, extra_path=(ROOT,))
    assert rc == 0, err
    assert out.splitlines() == ["[4.0, 5.0, 6.0] True", "[4.0, 5.0, 6.0]"]
