#pragma once

// The point-pair camera model: a plane-to-plane map between the image and the
// world plane fitted from corresponding points. Rules in
// docs/architecture/calib3d.md, "Point-pair model".
//
// The model matrix maps world points to image points: 3 x 3 64F
// [[a, b, c], [d, e, f], [g, h, 1]] (the last row (0, 0, 1) for all kinds but
// the perspective one). calib(image_points, world_points, rms) fits the kind:
// kTranslation the mean offset (1 pair at least), kTranslationRotationScale
// the least-squares similarity in closed form (2), kAffine (3) and
// kPerspective (4, refined on the image error by Levenberg-Marquardt); the
// RMS of the Euclidean image errors is written to rms. False (model and rms
// unchanged) for lists of different lengths, too few pairs, non-finite
// values, an unknown kind, or a layout that does not determine the map:
// coinciding world points, for kAffine world points on one line, for
// kPerspective no four in general position (a map collapsing the plane, a
// refinement that leaves it free or ends with an RMS error above 5 % of the
// image points' RMS spread too). set_model accepts a 2 x 3
// or 3 x 3 one-channel 32F or 64F finite, invertible matrix (a 3 x 3 whose
// last row is (0, 0, 1) unless the kind is perspective). The mappings are
// false, the output unchanged, for a model not set or fitted, or a point
// that maps to infinity. image_to_world_plane(src, dst, scale, size): output
// pixel (u, v) shows the world point (u·scale, v·scale), bilinear, 0 outside
// the image; sizes above 2^26 pixels raise ValueError.

#include <vector>

#include "lumenfold/geometry/point.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

class ZENV_EXPORTS PointPairCameraModel {
public:
    enum PointPairCalibType {
        kTranslation = 0,
        kTranslationRotationScale = 1,
        kAffine = 2,
        kPerspective = 3,
    };

    PointPairCameraModel();
    PointPairCameraModel(PointPairCalibType type);
#ifndef SWIG
    PointPairCameraModel(const PointPairCameraModel &other);
    PointPairCameraModel &operator=(const PointPairCameraModel &other);
#endif
    virtual ~PointPairCameraModel();

    bool set_model(const Mat &model);
    void set_calib_type(PointPairCalibType type);
    PointPairCalibType get_calib_type() const;
    const Mat &get_model() const;
    bool calib(const std::vector<lumenfold::geometry::Point2f> &image_points,
               const std::vector<lumenfold::geometry::Point2f> &world_points, double &rms);
    bool image_points_to_world_plane(const std::vector<lumenfold::geometry::Point2f> &image_points,
                                     std::vector<lumenfold::geometry::Point2f> &world_points) const;
    bool world_plane_points_to_image(const std::vector<lumenfold::geometry::Point2f> &world_points,
                                     std::vector<lumenfold::geometry::Point2f> &image_points) const;
    bool image_to_world_plane(const Mat &src, Mat &dst, double scale, const Size &size) const;

#ifndef SWIG
    // Members in archive order.
    PointPairCalibType type_;
    Mat model_;
#endif
};

#ifndef SWIG

__attribute__((used)) inline PointPairCameraModel::PointPairCameraModel(const PointPairCameraModel &other)
    : type_(other.type_), model_(other.model_) {}

__attribute__((used)) inline PointPairCameraModel &PointPairCameraModel::operator=(const PointPairCameraModel &other) {
    type_ = other.type_;
    model_ = other.model_;
    return *this;
}

#endif  // SWIG

}  // namespace zenv
