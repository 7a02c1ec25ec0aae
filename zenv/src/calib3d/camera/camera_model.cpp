// The camera model (zenv/calib3d/camera.h): pose estimates and the mappings
// between the image and a plane of the world.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calib3d/calib/determinacy.h"
#include "calib3d/camera/camera_access.h"
#include "calib3d/camera/pose_estimate.h"
#include "calib3d/camera/projection.h"
#include "imgproc/sampling/sampling.h"
#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// Ties a set of intrinsics to a pose and a name, and uses the intrinsics to move between pixels
// and the world. Poses are estimated from point pairs or from a board found in an image, the
// second ending in the first. The plane mappings work on the z = 0 plane of a pose passed by the
// caller; the model's own pose_ is not consulted. Pixels reach the plane by undistortion and a ray
// intersection, while points and whole images go the other way, by projecting plane positions into
// the camera.
CameraModel::CameraModel() : name_("default") {}

CameraModel::CameraModel(const CameraIntrinParamNoneLinear& param, const std::string& name, const Pose3DRT& pose)
    : name_(name), param_(param), pose_(pose) {}

CameraModel::~CameraModel() {}

void CameraModel::set_camera_param(const CameraIntrinParamNoneLinear& param) { param_ = param; }
CameraIntrinParamNoneLinear& CameraModel::get_camera_param() { return param_; }
const CameraIntrinParamNoneLinear& CameraModel::get_camera_param() const { return param_; }
void CameraModel::set_camera_pose(const Pose3DRT& pose) { pose_ = pose; }
Pose3DRT& CameraModel::get_camera_pose() { return pose_; }
const Pose3DRT& CameraModel::get_camera_pose() const { return pose_; }

bool CameraModel::is_valid() const { return param_.is_valid(); }

bool CameraModel::compute_obj_pose(const std::vector<lumenfold::geometry::Point2f>& image_points,
                                   const std::vector<Point3f>& object_points, Pose3DRT& pose) const {
    // Points are paired by index, so both lists must have the same length, with four pairs as the
    // minimum.
    if (!is_valid() || image_points.size() != object_points.size() || image_points.size() < 4) return false;
    std::vector<detail::Vec2> px(image_points.size());
    std::vector<detail::Vec3> obj(object_points.size());
    for (size_t i = 0; i < px.size(); ++i) {
        px[i] = {image_points[i].x, image_points[i].y};
        obj[i] = {object_points[i].x, object_points[i].y, object_points[i].z};
    }
    double R[9], t[3];
    const detail::Intrinsics cam = detail::intrinsics_of(param_);
    // The pose must also explain the points: a refinement that ends in a
    // minimum far from them found no pose.
    if (!detail::estimate_pose(cam, px, obj, R, t) ||
        !detail::residual_consistent(detail::reprojection_rms(cam, px, obj, R, t), detail::rms_spread(px)))
        return false;
    // The output is written only here, after both checks, so a failed estimate leaves the caller's
    // pose alone.
    detail::set_pose(pose, R, t);
    return true;
}

bool CameraModel::compute_obj_pose(const CalibBoardModel& board, const Mat& image, Pose3DRT& pose) const {
    if (!is_valid()) return false;
    CameraViewFeatures features;
    if (!board.detect(image, features)) return false;
    std::vector<lumenfold::geometry::Point2f> pts;
    std::vector<Point3f> obj;
    features.get_features(pts, obj);
    // The point overload applies its own count and residual checks, so a detected board can still
    // yield no pose.
    return compute_obj_pose(pts, obj, pose);
}

bool CameraModel::image_points_to_world_plane(const Pose3DRT& pose,
                                              const std::vector<lumenfold::geometry::Point2f>& image_points,
                                              std::vector<lumenfold::geometry::Point2f>& world_points) const {
    if (!is_valid()) return false;
    const detail::Intrinsics cam = detail::intrinsics_of(param_);
    // Results are built aside and swapped in at the end. One point that misses the plane fails the
    // whole call with world_points unchanged, and the same vector may serve as input and output.
    std::vector<lumenfold::geometry::Point2f> out(image_points.size());
    for (size_t i = 0; i < image_points.size(); ++i) {
        double xn, yn, x, y;
        // Undistortion gives the normalised ray, which is then cut with the plane. For an
        // unrotated pose with t = (0, 0, 500), the ray (0.1, 0) meets it at s = 500, giving the
        // plane point (50, 0).
        if (!detail::undistort_point(cam, image_points[i].x, image_points[i].y, xn, yn) ||
            !detail::ray_on_plane(pose, xn, yn, x, y))
            return false;
        out[i] = lumenfold::geometry::Point2f(static_cast<float>(x), static_cast<float>(y));
    }
    world_points.swap(out);
    return true;
}

void CameraModel::world_plane_points_to_image(const Pose3DRT& pose, const std::vector<Point3f>& world_points,
                                              std::vector<lumenfold::geometry::Point2f>& image_points) const {
    const detail::Intrinsics cam = detail::intrinsics_of(param_);
    const double* e = pose.data();
    // The pose is stored row by row, four numbers to a row: the rotation fills the first three
    // columns and the translation the fourth, at 3, 7 and 11.
    const double R[9] = {e[0], e[1], e[2], e[4], e[5], e[6], e[8], e[9], e[10]}, t[3] = {e[3], e[7], e[11]};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<lumenfold::geometry::Point2f> out(world_points.size());
    for (size_t i = 0; i < world_points.size(); ++i) {
        const double X[3] = {world_points[i].x, world_points[i].y, world_points[i].z};
        double P[3], u, v;
        detail::rigid_apply(R, t, X, P);
        if (detail::project_camera_point(cam, P, u, v))
            out[i] = lumenfold::geometry::Point2f(static_cast<float>(u), static_cast<float>(v));
        else
            out[i] = lumenfold::geometry::Point2f(nan, nan);
    }
    image_points.swap(out);
}

bool CameraModel::image_to_world_plane(const Pose3DRT& pose, const Mat& src, Mat& dst, double scale,
                                       const Size& size) const {
    detail::check_raster_size(size.width, size.height, "size", "image_to_world_plane");
    // Written as !(scale > 0) so that a NaN scale is refused too; infinity needs the separate
    // test.
    if (!is_valid() || !(scale > 0) || !std::isfinite(scale) || size.width <= 0 || size.height <= 0) return false;
    if (!detail::sampling_source_ok(src)) return false;
    const detail::Intrinsics cam = detail::intrinsics_of(param_);
    const double* e = pose.data();
    const double R[9] = {e[0], e[1], e[2], e[4], e[5], e[6], e[8], e[9], e[10]}, t[3] = {e[3], e[7], e[11]};
    // The mapping runs backwards, from each output pixel to its source position, so every output
    // pixel is given one and no holes appear. Pixel (x, y) stands for the plane point (x * scale,
    // y * scale, 0): at scale 0.5, pixel (40, 10) is (20, 5, 0). The plane's origin therefore
    // lands on pixel (0, 0), and negative plane coordinates are outside the output unless the pose
    // is shifted.
    const detail::PositionRow rows = [&](int y, int n, double* sx, double* sy) {
        for (int x = 0; x < n; ++x) {
            const double X[3] = {x * scale, y * scale, 0};
            double P[3], u, v;
            detail::rigid_apply(R, t, X, P);
            if (detail::project_camera_point(cam, P, u, v)) {
                sx[x] = u;
                sy[x] = v;
            } else {
                // NaN in both coordinates marks an output pixel whose plane point has no
                // projection.
                sx[x] = sy[x] = std::numeric_limits<double>::quiet_NaN();
            }
        }
    };
    return detail::sample_image(src, dst, size.width, size.height, rows, kInterLinear, kBorderConstant, Scalar());
}

}  // namespace zenv
