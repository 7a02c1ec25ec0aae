// PhotometricStero: construction, settings, the run and the getters, which
// compute what the run left out from the kept series. Rules in
// zenv/calib3d/photometric_stero.h.

#include <climits>
#include <cmath>

#include "calib3d/photometric/photometric.h"
#include "core/system/raise.h"
#include "zenv/calib3d/photometric_stero.h"

namespace zenv {

namespace geo = lumenfold::geometry;
namespace ps = detail::photometric;

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// The curvature getters call this before they look at solved_, so a wrong scale is an error even
// when no series has been run.
void check_scale(int scale, const char *func) {
    if (scale != 1 && scale != 3 && scale != 5 && scale != 7)
        detail::throw_library_error<exceptions::ArgumentsError>("The scale must be 1, 3, 5 or 7", func, kFile,
                                                                __LINE__);
}

// Forgets every result (the next getter computes it anew).
void forget_results(PhotometricStero &s) {
    // The images, lights, solver and solved_ are left alone. That lets set_precision call this and
    // the getters solve again from the kept series.
    s.albedo_ = Mat();
    s.normal_ = Mat();
    s.gradient_ = Mat();
    s.normalized_gradient_ = Mat();
    s.height_ = Mat();
    s.mean_shape_ = Mat();
    s.gauss_shape_ = Mat();
    s.has_albedo_ = s.has_normal_ = s.has_gradient_ = s.has_normalized_gradient_ = false;
    s.has_height_ = s.has_mean_shape_ = s.has_gauss_shape_ = false;
    s.mean_scale_ = s.gauss_scale_ = 0;
    // The derivatives belong to the height dropped above, so they must go with it.
    s.derivatives_.clear();
    s.derivative_source_ = Mat();
    s.derivatives_valid_ = false;
}

// Runs the per-pixel solve for the wanted results that are not there yet.
void solve_missing(PhotometricStero &s, bool albedo, bool normal, bool gradient, bool normalized) {
    // A pointer left null tells solve to skip that result. Those already computed stay null here,
    // so a kept matrix is not computed a second time.
    ps::SolveOutputs out;
    if (albedo && !s.has_albedo_) out.albedo = &s.albedo_;
    if (normal && !s.has_normal_) out.normal = &s.normal_;
    if (gradient && !s.has_gradient_) out.gradient = &s.gradient_;
    if (normalized && !s.has_normalized_gradient_) out.normalized_gradient = &s.normalized_gradient_;
    // With nothing missing, the pass over all images is saved; this is the usual path of a
    // repeated getter call.
    if (!out.albedo && !out.normal && !out.gradient && !out.normalized_gradient) return;
    ps::solve(s.images_, s.solver_, s.precision_, out);
    // The flags are raised after the solve has returned, and the |= preserves those set by earlier
    // calls.
    s.has_albedo_ |= out.albedo != nullptr;
    s.has_normal_ |= out.normal != nullptr;
    s.has_gradient_ |= out.gradient != nullptr;
    s.has_normalized_gradient_ |= out.normalized_gradient != nullptr;
}

// Integration needs the true slopes, so this asks for the plain gradient and not the normalised
// one. The gradient stays behind as a kept result, ready for get_gradient.
void ensure_height(PhotometricStero &s) {
    if (s.has_height_) return;
    solve_missing(s, false, false, true, false);
    s.height_ = ps::integrate(s.gradient_);
    s.has_height_ = true;
}

// The curvature of the height at the scale, through the kept derivatives.
Mat shape(PhotometricStero &s, int scale, bool gauss) {
    ensure_height(s);
    // Both curvatures share one set of derivatives: asking for the mean and then the Gaussian one
    // at scale 3 filters the height once. Another scale or another height buffer rebuilds the set.
    if (!s.derivatives_valid_ || s.derivative_scale_ != scale || s.derivative_source_.data != s.height_.data) {
        ps::derivative_kernels(scale, s.kernel_smooth_, s.kernel_first_, s.kernel_second_);
        s.derivatives_ = ps::derivatives(s.height_, s.kernel_smooth_, s.kernel_first_, s.kernel_second_);
        s.derivative_source_ = s.height_;
        s.derivative_scale_ = scale;
        s.derivatives_valid_ = true;
    }
    return ps::curvature(s.derivatives_, gauss);
}

// A curvature getter's result: the kept curvature when it is of this
// scale, else a new one.
Mat shape_result(PhotometricStero &s, Mat &kept, bool &has, int &kept_scale, bool gauss, bool view, int scale) {
    // Without a solved series there is no height to derive from, and the getter returns an empty
    // matrix.
    if (!s.solved_) return Mat();
    // One curvature of each kind is kept, for the last scale asked. Calls at scales 3, 5 and 3
    // again therefore compute three times.
    if (!has || kept_scale != scale) {
        kept = shape(s, scale, gauss);
        kept_scale = scale;
        has = true;
    }
    // The 8-bit view is made afresh on each call; what is kept is the float curvature.
    return view ? ps::view_8u(kept, ps::View::kSigned) : kept;
}

}  // namespace

// solved_ starts false, which makes the result getters return empty matrices until a run succeeds.
PhotometricStero::PhotometricStero()
    : precision_(1e-3f), image_num_(0), derivative_scale_(0), mean_scale_(0), gauss_scale_(0), has_albedo_(false),
      has_normal_(false), has_gradient_(false), has_normalized_gradient_(false), has_height_(false),
      has_mean_shape_(false), has_gauss_shape_(false), solved_(false), default_lights_(false),
      derivatives_valid_(false) {}

// Checks the images, the types and the lights before it touches the object, so a false return
// leaves the previous series and its results in use. At least three images are needed because each
// pixel has three unknowns, the components of albedo times normal.
bool PhotometricStero::photometric_stereo(const std::vector<Mat> &images, const std::vector<ResultType> &types,
                                          const std::vector<geo::Radian> &slants,
                                          const std::vector<geo::Radian> &tilts) {
    if (images.size() < 3 || images.size() > size_t(INT_MAX) || !ps::is_series(images)) return false;
    // Indexed by the ResultType value, which is why each type is range-checked below before it is
    // used as an index. An empty list of types asks for everything.
    bool want[8] = {};
    bool all = types.empty();
    for (ResultType t : types) {
        const int v = int(t);
        if (v < all_type || v > gauss_shape_type) return false;
        if (v == all_type) all = true;
        want[v] = true;
    }
    if (all)
        for (bool &w : want) w = true;
    const int n = int(images.size());
    std::vector<geo::Radian> used_slants, used_tilts;
    Mat lights, solver;
    if (!ps::make_lights(n, slants, tilts, used_slants, used_tilts, lights, solver)) return false;

    // The new series replaces the old, with everything computed from it.
    forget_results(*this);
    images_ = images;
    slants_.swap(used_slants);
    tilts_.swap(used_tilts);
    lights_ = lights;
    solver_ = solver;
    image_num_ = n;
    // True only if the caller gave neither list. The parameters are tested because slants_ and
    // tilts_ now hold the angles used, defaults included.
    default_lights_ = slants.empty() && tilts.empty();
    // Must be set before the curvature getters are called below, as they return an empty matrix
    // while it is false.
    solved_ = true;
    // The height and both curvatures start from the gradient, so it is requested here along with
    // the rest. One pass over the images then serves every wanted result, and ensure_height finds
    // the gradient ready.
    solve_missing(*this, want[albedo_type], want[normal_type], want[gradient_type] || want[height_type] ||
                                                                   want[mean_shape_type] || want[gauss_shape_type],
                  want[normalized_gradient_type]);
    if (want[height_type]) ensure_height(*this);
    // Called to fill the kept curvature at scale 1; the returned matrix is dropped. A later getter
    // call at another scale computes it anew.
    if (want[mean_shape_type]) get_mean_shape(false, 1);
    if (want[gauss_shape_type]) get_gauss_shape(false, 1);
    return true;
}

// Albedo, if the run left it out, is solved on the first call and then kept; the view is stretched
// from it each time.
Mat PhotometricStero::get_albedo(bool view) {
    if (!solved_) return Mat();
    solve_missing(*this, true, false, false, false);
    return view ? ps::view_8u(albedo_, ps::View::kStretch) : albedo_;
}

Mat PhotometricStero::get_normal(bool view) {
    if (!solved_) return Mat();
    solve_missing(*this, false, true, false, false);
    return view ? ps::view_8u(normal_, ps::View::kNormal) : normal_;
}

Mat PhotometricStero::get_height(bool view) {
    if (!solved_) return Mat();
    ensure_height(*this);
    return view ? ps::view_8u(height_, ps::View::kStretch) : height_;
}

Mat PhotometricStero::get_gradient() {
    if (!solved_) return Mat();
    solve_missing(*this, false, false, true, false);
    return gradient_;
}

Mat PhotometricStero::get_normalized_gradient() {
    if (!solved_) return Mat();
    solve_missing(*this, false, false, false, true);
    return normalized_gradient_;
}

// The scale is that of the derivative kernels. A kept result of the same scale is returned without
// filtering again.
Mat PhotometricStero::get_mean_shape(bool view, int scale) {
    check_scale(scale, "zenv::PhotometricStero::get_mean_shape");
    return shape_result(*this, mean_shape_, has_mean_shape_, mean_scale_, false, view, scale);
}

Mat PhotometricStero::get_gauss_shape(bool view, int scale) {
    check_scale(scale, "zenv::PhotometricStero::get_gauss_shape");
    return shape_result(*this, gauss_shape_, has_gauss_shape_, gauss_scale_, true, view, scale);
}

// The negated test also refuses NaN. A new value drops all results, since it moves the limit
// between lit and dark pixels on which normals, gradients and everything after them depend.
// Setting the same value again keeps them.
bool PhotometricStero::set_precision(float precision) {
    if (!(precision > 0)) return false;
    if (precision != precision_) {
        precision_ = precision;
        forget_results(*this);
    }
    return true;
}

float PhotometricStero::get_precision() const { return precision_; }

}  // namespace zenv
