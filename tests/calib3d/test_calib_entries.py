"""One table of probes over every entry of the calibration and 3-D classes:
the argument count each takes, another class's proxy as the object (the
declared self type, const or not), the dispatchers' failure texts, deletes
given None; and the count of the 3-D shapes' and fitters' entries."""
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
SHAPES3D = {
    "Geometry3DBase": ({"geometry_type"}, set()),
    "Plane3D": ({"valid", "distance", "axis_aligned_distance", "perpendicular_foot", "tilt", "rotation", "offset",
                 "norm", "plane_point"}, set()),
    "Line3D": ({"valid", "distance", "perpendicular_foot", "norm", "point"}, set()),
    "LineSeg3D": ({"valid", "norm", "point1", "point2", "length"}, set()),
    "Sphere3D": ({"valid", "center", "radius", "distance", "axis_aligned_distance"}, set()),
    "Circle3D": ({"valid", "norm", "center", "radius"}, set()),
    "AlignedBox3D": ({"valid", "center", "size"}, set()),
    "Box3D": ({"valid", "pose", "center", "size"}, set()),
    "Cylinder3D": ({"valid", "pose", "center", "height", "radius"}, set()),
}
FIT_MODELS = {
    "FitModelBase": (set(), set()),
    "LineFitModel": ({"get_fit_mode", "get_clip_factor", "get_result", "get_line_pt", "get_line_vector",
                      "get_clipped_segment"}, {"fit", "distance"}),
    "CircleFitModel": ({"get_fit_mode", "get_clip_factor", "get_result"}, {"fit", "distance"}),
    "EllipseFitModel": ({"get_fit_mode", "get_clip_factor", "get_result", "get_ellipse"}, {"fit", "distance"}),
    "PlaneFitModel": ({"get_result"}, {"fit", "distance"}),
    "SphereFitModel": ({"get_result"}, {"fit", "distance"}),
}
FITTERS = {"RansacFit" + k: ({"get_fitted_model"}, set()) for k in ("Line", "Circle", "Ellipse", "Plane", "Sphere")}
MASKED = {"get_mask", "get_mask_offset"}
RANGE = {
    "RangeImage": ({"clone", "empty", "size", "get_offset", "get_resolution"}, {"set_image_data", "get_image_data"}),
    "HeightCalculator": (MASKED | {"get_need_histogram", "get_tail_frac", "get_height_range",
                                   "get_height_filter_type", "get_mean", "get_median", "get_minimum", "get_maximum",
                                   "get_low_tail", "get_high_tail", "get_sigma", "get_used_pixel_count"},
                         {"need_histogram"}),
    "Plane3DEstimator": (MASKED | {"keep_fit_points", "get_points_sample_type", "get_neighbor_window", "get_rms",
                                   "get_fitted_points"}, {"set_keep_fit_points", "execute"}),
    "VolumeCalculator": (MASKED | {"get_minimum_height"}, {"execute"}),
}
PHOTOMETRIC = {
    "PhotometricStero": ({"get_precision"}, {"photometric_stereo", "get_albedo", "get_normal", "get_height",
                                             "get_mean_shape", "get_gauss_shape"}),
    "PhotometricSteroCalib": ({"get_find_sphere_model", "get_sphere_position"},
                              {"calibration", "set_find_sphere_model"}),
}
CLASSES.update(RANGE)
CLASSES.update(PHOTOMETRIC)
CLASSES.update(SHAPES3D)
CLASSES.update(FIT_MODELS)
CLASSES.update(FITTERS)
# The C++ name of a class in the self texts, where it is not zenv::<Class>.
CPP = {"RansacFit" + k: "RansacFit< zenv::%sFitModel >" % k for k in ("Line", "Circle", "Ellipse", "Plane", "Sphere")}
# Static members take no object.
STATIC = {"Plane3D_plane_angle", "RangeImageProcessor_range_filter", "RangeImageProcessor_transform_height"}
SKIP = ("swigregister", "swiginit")


def entries():
    for cls, (const, overloaded) in CLASSES.items():
        for name in sorted(dir(z)):
            if (not name.startswith(cls + "_") or name.endswith(SKIP) or name in STATIC
                    or not callable(getattr(z, name))):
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
        cls, method, CPP.get(cls, cls), "const " if const else "")


@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_delete_given_none_does_nothing(cls):
    assert getattr(z, "delete_" + cls)(None) is None


def test_the_3d_family_has_its_213_entries():
    classes = list(SHAPES3D) + list(FIT_MODELS) + list(FITTERS)
    names = {n for n in dir(z) if callable(getattr(z, n)) and n.startswith(tuple(c + "_" for c in classes))}
    names |= {w + c for c in classes for w in ("new_", "delete_") if hasattr(z, w + c)}
    names |= {"distance_3d", "intersection_3d", "transform_3d", "get_affine_mat_3d"}
    assert len(names) == 213
