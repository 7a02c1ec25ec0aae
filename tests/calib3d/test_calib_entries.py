"""One table of probes over every entry of the calibration classes: the
argument count each takes, another class's proxy as the object (the declared
self type, const or not), the dispatchers' failure texts, deletes given
None."""
import re

import pytest

import _pyzenv as z
import pyzenv

# Class: (its const members, its overloaded entries).
CLASSES = {
    "Pose3DBase": ({"get_rt_matrix"}, set()),
    "Pose3DRT": ({"get_rt_matrix", "get_rotation", "get_translation", "return_invert", "return_compose_with"},
                 {"rotate", "translate"}),
    "CameraIntrinParamNoneLinear": ({"get_param", "get_size", "get_intrinsic", "get_distoration", "is_valid"},
                                    {"get_param"}),
    "CameraModel": ({"compute_obj_pose", "is_valid", "image_points_to_world_plane", "world_plane_points_to_image",
                     "image_to_world_plane"}, {"get_camera_param", "get_camera_pose", "compute_obj_pose"}),
    "PointPairCameraModel": ({"get_calib_type", "get_model", "image_points_to_world_plane",
                              "world_plane_points_to_image", "image_to_world_plane"}, set()),
    "CameraViewFeatures": ({"is_valid", "get_image_pts", "get_indexs", "get_features", "estimate_pixel_scale"},
                           {"get_features"}),
    "CalibBoardModel": ({"detect"}, set()),
    "CameraModelPack": ({"get_calib_type", "get_pixel_scale", "get_camera_size", "is_valid",
                         "image_point_to_world_plane", "world_plane_point_to_image", "image_points_to_world_plane",
                         "world_plane_points_to_image", "get_nonlinear_param", "get_linear_param"},
                        {"set_camera_size", "world_plane_point_to_image", "world_plane_points_to_image",
                         "get_nonlinear_param"}),
    "CameraCalib": ({"get_board_type", "get_grid_size", "get_grid_scale", "get_calib_type", "get_view_feature"},
                    {"set_grid_size", "get_camera_model"}),
    "SingleCameraCalib": ({"get_ignore_tangent_dist", "get_view_feature", "get_all_view_feature", "get_view_pose",
                           "get_all_view_pose", "get_view_project_pts", "get_view_rms", "get_all_view_rms",
                           "get_view_max_err", "get_all_view_max_err", "get_world_coordinate"},
                          {"get_camera_model"}),
    "MultiCamerasCalib": ({"get_camera_model", "get_all_camera_model", "get_all_view_feature", "get_pose_in_ref",
                           "get_view_project_pts", "get_view_rms", "get_all_view_rms", "get_view_max_err",
                           "get_all_view_max_err"}, {"add_camera_view"}),
    "HandEyeCalib": ({"get_camera_view_pose", "get_all_camera_view_pose", "get_camera_model", "get_handeye_result"},
                     {"add_robot_camera_data"}),
    "HandEyeResult": ({"is_valid", "get_xxx_in_camera", "get_obj_in_xxx", "get_mean_position_error",
                       "get_mean_rotation_error", "get_max_position_error", "get_max_rotation_error",
                       "get_handeye_type", "get_delta_z"}, set()),
    "VisionSystemCalib": (set(), set()),
    "VisionSystemCalibResult": (set(), set()),
}
SKIP = ("swigregister", "swiginit")


def entries():
    for cls, (const, overloaded) in CLASSES.items():
        for name in sorted(dir(z)):
            if not name.startswith(cls + "_") or name.endswith(SKIP) or not callable(getattr(z, name)):
                continue
            method = name[len(cls) + 1:]
            yield cls, method, method in const, method in overloaded


PROBES = list(entries())


def test_every_class_has_its_probes():
    got = {c for c, *_ in PROBES}
    assert got == set(CLASSES)
    assert len(PROBES) + 2 * len(CLASSES) > 80


@pytest.mark.parametrize("cls,method,const,overloaded", PROBES, ids=[c + "_" + m for c, m, *_ in PROBES])
def test_wrong_object(cls, method, const, overloaded):
    entry = getattr(z, cls + "_" + method)
    with pytest.raises(TypeError) as e:
        entry()
    text = str(e.value)
    if overloaded:
        assert text.startswith("Wrong number or type of arguments for overloaded function '%s_%s'" % (cls, method))
        return
    found = re.match(r"%s_%s expected (\d+) arguments?, got 0" % (cls, method), text)
    count = int(found.group(1)) if found else 1  # a one-argument entry: the interpreter's own text
    # Another class's proxy as the object is refused before any other argument.
    with pytest.raises(TypeError) as e:
        entry(pyzenv.ZnPoint3d(), *([None] * (count - 1)))
    assert str(e.value) == "in method '%s_%s', argument 1 of type 'zenv::%s %s*'" % (
        cls, method, cls, "const " if const else "")


@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_delete_given_none_does_nothing(cls):
    assert getattr(z, "delete_" + cls)(None) is None
