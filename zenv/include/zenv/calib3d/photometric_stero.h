#pragma once

// Photometric stereo and its calibration on a specular sphere. Rules in
// docs/architecture/calib3d.md, "Conventions" and "Photometric stereo".
//
// Frame: x right, y down (the image's axes), z toward the camera; a surface
// facing the camera has the normal (0, 0, 1). Light i comes from the unit
// direction (sin s cos t, sin s sin t, cos s): s its slant (the angle to +z),
// t its tilt (from +x toward +y).
//
// - PhotometricStero::photometric_stereo takes N >= 3 one-channel images of
//   one size and depth (8U, 16U, 32F or 64F), the result types to compute at
//   once (none, or all_type among them: all), the slants and the tilts of the
//   N lights (an empty list: slants 45°, tilts 2πi/N). Per pixel it solves
//   the Lambertian model I = ρ L n by least squares, ρn = (LᵀL)⁻¹Lᵀ I with
//   the N × 3 light matrix L: albedo ρ = |ρn|, normal n = ρn / ρ. False
//   (nothing changed) for fewer than 3 images, images that differ in size
//   or type or are empty, a list of the wrong length or with an angle that
//   is not finite, an unknown result type, and lights that lie in one plane
//   through the origin (LᵀL singular).
// - A pixel is dark when its albedo is below the precision (set_precision:
//   positive, else false); a dark pixel has the normal (0, 0, 1). The
//   gradient (p, q) = (−nx / nz, −ny / nz) (32FC2) and the normalised
//   gradient (p, q) / √(1 + p² + q²) = (−nx, −ny) (32FC2) are 0 at dark
//   pixels and at pixels whose normal does not face the camera (nz <= 0).
// - The height (32FC1, in pixels) integrates the gradient in the Fourier
//   domain (least squares over a periodic image, mean 0): H = Re F⁻¹[F(p +
//   iq) · (−ωy − iωx) / (ωx² + ωy²)]. The mean and Gaussian curvatures (32FC1,
//   per pixel) come from the height's derivatives by the derivative kernels
//   of size `scale` (1, 3, 5 or 7; else ValueError): H = ((1 + hy²) hxx −
//   2 hx hy hxy + (1 + hx²) hyy) / (2 w³), K = (hxx hyy − hxy²) / w⁴, w² =
//   1 + hx² + hy² (H < 0 and K > 0 on a dome toward the camera).
// - A getter computes its result from the kept series when the run did not
//   (an empty matrix before the first successful run). With `view` it
//   returns an 8U image instead: albedo and height stretched from their
//   minimum to their maximum over 0 … 255, normals (n + 1) · 127.5 per
//   channel, curvatures 127.5 · (1 + v / max |v|). Results of a run are new
//   images: matrices handed out before are never written again.
// - PhotometricSteroCalib::calibration finds the sphere (find_sphere_model:
//   the pixels >= the find threshold in the per-pixel maximum of the
//   images, the largest outer border of their regions, the circle fitted to
//   it, widened by half a pixel to the pixels' outer edge; else the
//   position set by set_sphere_position), then in each image the centroid of
//   the sphere's pixels >= `threshold`, the sphere's normal there and the
//   light as the view direction (0, 0, 1) reflected about it. The slants and
//   the tilts (in [0, 2π)) replace the lists' contents. False (lists
//   unchanged) for no images, images that differ in size or type or have
//   more than one channel, no sphere, or an image without a highlight.

#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/radian.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS PhotometricStero {
public:
    enum ResultType {
        all_type = 0,
        albedo_type = 1,
        normal_type = 2,
        gradient_type = 3,
        normalized_gradient_type = 4,
        height_type = 5,
        mean_shape_type = 6,
        gauss_shape_type = 7,
    };

    PhotometricStero();
    virtual ~PhotometricStero();
    PhotometricStero(const PhotometricStero &o);
    PhotometricStero &operator=(const PhotometricStero &o);

    bool photometric_stereo(const std::vector<Mat> &images,
                            const std::vector<ResultType> &types = std::vector<ResultType>(),
                            const std::vector<lumenfold::geometry::Radian> &slants =
                                std::vector<lumenfold::geometry::Radian>(),
                            const std::vector<lumenfold::geometry::Radian> &tilts =
                                std::vector<lumenfold::geometry::Radian>());
    Mat get_albedo(bool view = false);
    Mat get_normal(bool view = false);
    Mat get_height(bool view = false);
    Mat get_gradient();
    Mat get_normalized_gradient();
    Mat get_mean_shape(bool view = false, int scale = 1);
    Mat get_gauss_shape(bool view = false, int scale = 1);
    // Positive (and not NaN); else false, nothing changed.
    bool set_precision(float precision);
    float get_precision() const;

#ifndef SWIG
    // Settings and the scales of the kept curvatures and derivatives.
    float precision_;
    int image_num_, derivative_scale_, mean_scale_, gauss_scale_;
    // The last series (sharing the caller's pixels) and its lights.
    std::vector<Mat> images_;
    std::vector<lumenfold::geometry::Radian> slants_, tilts_;
    // Results; the N × 3 light matrix and the 3 × N solver (LᵀL)⁻¹Lᵀ, 64F.
    Mat albedo_, normal_, gradient_, normalized_gradient_, height_, mean_shape_, gauss_shape_, lights_, solver_;
    bool has_albedo_, has_normal_, has_gradient_, has_normalized_gradient_, has_height_, has_mean_shape_,
        has_gauss_shape_, solved_, default_lights_;
    // The derivative kernels of derivative_scale_ (smoothing, first, second
    // order) and the height whose derivatives hx, hy, hxx, hxy, hyy are kept.
    Mat kernel_smooth_, kernel_first_, kernel_second_, derivative_source_;
    std::vector<Mat> derivatives_;
    bool derivatives_valid_;
#endif
};

class ZENV_EXPORTS PhotometricSteroCalib {
public:
    PhotometricSteroCalib();
    virtual ~PhotometricSteroCalib();
    PhotometricSteroCalib(const PhotometricSteroCalib &o);
    PhotometricSteroCalib &operator=(const PhotometricSteroCalib &o);

    bool calibration(const std::vector<Mat> &images, std::vector<lumenfold::geometry::Radian> &slants,
                     std::vector<lumenfold::geometry::Radian> &tilts, int threshold = 170);
    // The find threshold must not be negative; else false, nothing changed.
    bool set_find_sphere_model(bool find, int threshold = 40);
    bool get_find_sphere_model() const;
    // A finite centre and a positive finite radius (pixels); else false,
    // nothing changed. Turns finding the sphere off.
    bool set_sphere_position(const lumenfold::geometry::Point2f &center, const float &radius);
    // The sphere set or last found; false (outputs untouched) when there is none.
    bool get_sphere_position(lumenfold::geometry::Point2f &center, float &radius) const;

#ifndef SWIG
    float sphere_radius_;
    lumenfold::geometry::Point2f sphere_center_;
    bool find_sphere_model_, has_sphere_;
    int find_threshold_;
#endif
};

// The copies and destructors the module holds: member by member, in order.
#ifndef SWIG

__attribute__((used)) inline PhotometricStero::PhotometricStero(const PhotometricStero &o)
    : precision_(o.precision_), image_num_(o.image_num_), derivative_scale_(o.derivative_scale_),
      mean_scale_(o.mean_scale_), gauss_scale_(o.gauss_scale_), images_(o.images_), slants_(o.slants_),
      tilts_(o.tilts_), albedo_(o.albedo_), normal_(o.normal_), gradient_(o.gradient_),
      normalized_gradient_(o.normalized_gradient_), height_(o.height_), mean_shape_(o.mean_shape_),
      gauss_shape_(o.gauss_shape_), lights_(o.lights_), solver_(o.solver_), has_albedo_(o.has_albedo_),
      has_normal_(o.has_normal_), has_gradient_(o.has_gradient_),
      has_normalized_gradient_(o.has_normalized_gradient_), has_height_(o.has_height_),
      has_mean_shape_(o.has_mean_shape_), has_gauss_shape_(o.has_gauss_shape_), solved_(o.solved_),
      default_lights_(o.default_lights_), kernel_smooth_(o.kernel_smooth_), kernel_first_(o.kernel_first_),
      kernel_second_(o.kernel_second_), derivative_source_(o.derivative_source_),
      derivatives_(o.derivatives_), derivatives_valid_(o.derivatives_valid_) {}

__attribute__((used)) inline PhotometricStero &PhotometricStero::operator=(const PhotometricStero &o) {
    precision_ = o.precision_;
    image_num_ = o.image_num_;
    derivative_scale_ = o.derivative_scale_;
    mean_scale_ = o.mean_scale_;
    gauss_scale_ = o.gauss_scale_;
    images_ = o.images_;
    slants_ = o.slants_;
    tilts_ = o.tilts_;
    albedo_ = o.albedo_;
    normal_ = o.normal_;
    gradient_ = o.gradient_;
    normalized_gradient_ = o.normalized_gradient_;
    height_ = o.height_;
    mean_shape_ = o.mean_shape_;
    gauss_shape_ = o.gauss_shape_;
    lights_ = o.lights_;
    solver_ = o.solver_;
    has_albedo_ = o.has_albedo_;
    has_normal_ = o.has_normal_;
    has_gradient_ = o.has_gradient_;
    has_normalized_gradient_ = o.has_normalized_gradient_;
    has_height_ = o.has_height_;
    has_mean_shape_ = o.has_mean_shape_;
    has_gauss_shape_ = o.has_gauss_shape_;
    solved_ = o.solved_;
    default_lights_ = o.default_lights_;
    kernel_smooth_ = o.kernel_smooth_;
    kernel_first_ = o.kernel_first_;
    kernel_second_ = o.kernel_second_;
    derivative_source_ = o.derivative_source_;
    derivatives_ = o.derivatives_;
    derivatives_valid_ = o.derivatives_valid_;
    return *this;
}

__attribute__((used)) inline PhotometricStero::~PhotometricStero() {}

__attribute__((used)) inline PhotometricSteroCalib::PhotometricSteroCalib(const PhotometricSteroCalib &o)
    : sphere_radius_(o.sphere_radius_), sphere_center_(o.sphere_center_.x, o.sphere_center_.y),
      find_sphere_model_(o.find_sphere_model_), has_sphere_(o.has_sphere_), find_threshold_(o.find_threshold_) {}

__attribute__((used)) inline PhotometricSteroCalib &PhotometricSteroCalib::operator=(const PhotometricSteroCalib &o) {
    sphere_radius_ = o.sphere_radius_;
    sphere_center_.x = o.sphere_center_.x;
    sphere_center_.y = o.sphere_center_.y;
    find_sphere_model_ = o.find_sphere_model_;
    has_sphere_ = o.has_sphere_;
    find_threshold_ = o.find_threshold_;
    return *this;
}

__attribute__((used)) inline PhotometricSteroCalib::~PhotometricSteroCalib() {}

#endif  // SWIG

}  // namespace zenv
