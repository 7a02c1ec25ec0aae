// The point-pair camera model (zenv/calib3d/point_pair.h).

#include "zenv/calib3d/point_pair.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>

#include "calib3d/calib/determinacy.h"
#include "calib3d/calib/lm.h"
#include "calib3d/camera/pose_estimate.h"
#include "imgproc/geometry/transform_mat.h"
#include "imgproc/sampling/sampling.h"
#include "lumenfold/geometry/estimate.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

using GPoint = lumenfold::geometry::Point2f;

namespace {

Mat from_values(const double h[9]) {
    Mat m(3, 3, ZN_64FC1);
    for (int i = 0; i < 9; ++i) reinterpret_cast<double*>(m.data)[i] = h[i];
    return m;
}

// Used by calib as a gate before fitting: a single NaN or infinity would otherwise spread through
// the sums and means to every entry of the map. An empty list passes, so the count checks in calib
// must catch that case.
bool finite_points(const std::vector<GPoint>& p) {
    for (const GPoint& q : p)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    return true;
}

// (u, v) = H (x, y, 1), false at infinity.
bool apply(const double h[9], double x, double y, double& u, double& v) {
    const double w = h[6] * x + h[7] * y + h[8];
    // The negated comparison also catches a NaN denominator, which a plain "<=" would let through.
    // The threshold only guards the division; a huge but finite quotient is still accepted.
    if (!(std::fabs(w) > 1e-300)) return false;
    u = (h[0] * x + h[1] * y + h[2]) / w;
    v = (h[3] * x + h[4] * y + h[5]) / w;
    return std::isfinite(u) && std::isfinite(v);
}

// Doubles as the invertibility test: set_model and calib call it and drop the result, so that a
// stored map can later be turned around by image_points_to_world_plane.
bool invert3(const double h[9], double out[9]) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = h[i];
    const double det = m.determinant();
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
    Eigen::Matrix3d inv = m.inverse();
    // A homography is defined up to scale, so dividing by the last entry changes no mapped point.
    // When that entry is practically zero the inverse stays unscaled, which apply handles equally
    // well because it divides by w.
    if (std::fabs(inv(2, 2)) > 1e-300) inv /= inv(2, 2);
    for (int i = 0; i < 9; ++i) out[i] = inv(i / 3, i % 3);
    return inv.allFinite();
}

// Least-squares similarity world → image: s R w + t, no reflection.
bool similarity(const std::vector<GPoint>& img, const std::vector<GPoint>& world, double h[9]) {
    const int n = static_cast<int>(img.size());
    double mx = 0, my = 0, mu = 0, mv = 0;
    for (int i = 0; i < n; ++i) {
        mx += world[i].x;
        my += world[i].y;
        mu += img[i].x;
        mv += img[i].y;
    }
    mx /= n;
    my /= n;
    mu /= n;
    mv /= n;
    // With complex numbers z = x + iy: a = Σ conj(w̃) ĩ / Σ |w̃|², image = a w + b.
    double re = 0, im = 0, den = 0;
    for (int i = 0; i < n; ++i) {
        // Both sets are centred first, which separates the rotation and scale from the shift; the
        // shift is recovered afterwards from the two means.
        const double x = world[i].x - mx, y = world[i].y - my, u = img[i].x - mu, v = img[i].y - mv;
        re += x * u + y * v;
        im += x * v - y * u;
        den += x * x + y * y;
    }
    // den is zero when all world points coincide, which leaves rotation and scale undefined.
    if (!(den > 0)) return false;
    const double a = re / den, b = im / den;
    // a and b both vanish when the image points coincide, or when the best fit without reflection
    // shrinks everything to one point; neither gives an invertible map.
    if (!(a * a + b * b > 0)) return false;
    // a = s cos, b = s sin. World (0,0), (1,0) seen at (5,5), (5,7): re = 0, im = 1, den = 0.5, so
    // a = 0, b = 2, a quarter turn with scale 2. The means (0.5,0) and (5,6) give the shift (5,5),
    // and (1,0) maps to (5,7) as measured.
    const double out[9] = {a, -b, mu - (a * mx - b * my), b, a, mv - (b * mx + a * my), 0, 0, 1};
    for (int i = 0; i < 9; ++i) h[i] = out[i];
    return true;
}

std::vector<detail::Vec2> as_vec2(const std::vector<GPoint>& p) {
    std::vector<detail::Vec2> out(p.size());
    for (size_t i = 0; i < p.size(); ++i) out[i] = {p[i].x, p[i].y};
    return out;
}

// True when the world points leave no direction of the plane without
// spread: an affine map is then fixed off their line as well.
bool spans_plane(const std::vector<GPoint>& world) {
    const size_t n = world.size();
    if (n < 3) return false;
    double mx = 0, my = 0, m = 0;
    for (const GPoint& q : world) {
        mx += q.x;
        my += q.y;
        // The largest coordinate goes along with the spread, since the rounding of float
        // coordinates grows with their size: a small spread far from the origin means less than
        // the same spread near it.
        m = std::max(m, std::max(std::fabs(double(q.x)), std::fabs(double(q.y))));
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (const GPoint& q : world) {
        const double x = q.x - mx, y = q.y - my;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }
    // Closed-form eigenvalues mean - d and mean + d of the 2 x 2 scatter matrix. For (0,0), (1,1),
    // (2,2) all three sums are 2, so mean = 2 and d = 2, giving 0 and 4: the zero exposes the
    // line.
    const double mean = (sxx + syy) / 2, d = std::hypot((sxx - syy) / 2, sxy);
    return detail::spread_determined(mean - d, mean + d, double(n), m);
}

bool refine_perspective(const std::vector<GPoint>& img, const std::vector<GPoint>& world, double h[9]) {
    // The solver works on this copy, so h keeps the linear estimate unless the refinement
    // succeeds.
    double state[9], saved[9];
    for (int i = 0; i < 9; ++i) state[i] = h[i];
    const int n = static_cast<int>(img.size());
    detail::LmProblem p;
    p.block_count = 1;
    // Eight parameters for nine entries: state[8] stays at its starting value. Freeing it would
    // add a direction, the overall scale, that changes no residual and leaves the normal equations
    // singular.
    p.block_size = 8;
    p.evaluate = [&](int, std::vector<double>& r, std::vector<double>&, std::vector<double>& jb) {
        r.resize(2 * n);
        // Two rows of eight per point. The zero fill matters, because the loop writes only the
        // nonzero derivatives: u does not depend on entries 3 to 5, nor v on 0 to 2.
        jb.assign(16 * n, 0.0);
        for (int i = 0; i < n; ++i) {
            const double x = world[i].x, y = world[i].y;
            const double w = state[6] * x + state[7] * y + state[8];
            if (!(std::fabs(w) > 1e-300)) return false;
            const double u = (state[0] * x + state[1] * y + state[2]) / w;
            const double v = (state[3] * x + state[4] * y + state[5]) / w;
            r[2 * i] = u - img[i].x;
            r[2 * i + 1] = v - img[i].y;
            // Point i owns the entries from 16 i on, with the u row first. For i = 2 the u row
            // starts at 32 and the v row at 40.
            double* ju = &jb[16 * i];
            double* jv = ju + 8;
            ju[0] = x / w;
            ju[1] = y / w;
            ju[2] = 1 / w;
            // Quotient rule: u = N / w and dw/dh6 = x, so du/dh6 = -N x / w², which is -u x / w.
            ju[6] = -u * x / w;
            ju[7] = -u * y / w;
            jv[3] = x / w;
            jv[4] = y / w;
            jv[5] = 1 / w;
            jv[6] = -v * x / w;
            jv[7] = -v * y / w;
        }
        return true;
    };
    // The solver never sees the state itself; it changes it through apply and takes a step back
    // through save and restore, so these must cover all that evaluate reads.
    p.save = [&]() { std::copy(state, state + 9, saved); };
    p.restore = [&]() { std::copy(saved, saved + 9, state); };
    p.apply = [&](const double*, const double* const* db) {
        for (int k = 0; k < 8; ++k) state[k] += db[0][k];
    };
    const detail::LmResult res = detail::levenberg_marquardt(p);
    // A solution whose parameters are not all fixed by the data is refused even if the iteration
    // itself ended well.
    if (!res.ok || !res.determined()) return false;
    for (int i = 0; i < 9; ++i) h[i] = state[i];
    return true;
}

}  // namespace

PointPairCameraModel::PointPairCameraModel() : type_(kPerspective) {}
PointPairCameraModel::PointPairCameraModel(PointPairCalibType type) : type_(type) {}
PointPairCameraModel::~PointPairCameraModel() {}

bool PointPairCameraModel::set_model(const Mat& model) {
    double h[9];
    if (!detail::read_transform_mat(model, /*accept_32f=*/true, h)) return false;
    for (double v : h)
        if (!std::isfinite(v)) return false;
    // The simpler types need a last row of exactly 0 0 1, compared without tolerance. A matrix
    // scaled by 2 is therefore refused for them, though a perspective model takes it.
    if (type_ != kPerspective && (h[6] != 0 || h[7] != 0 || h[8] != 1)) return false;
    double inv[9];
    if (!invert3(h, inv)) return false;
    // Assigned only after every check, so a refused matrix leaves the previous model in place.
    model_ = from_values(h);
    return true;
}

// Affects later set_model and calib calls; the stored model is neither converted nor checked
// again.
void PointPairCameraModel::set_calib_type(PointPairCalibType type) { type_ = type; }
PointPairCameraModel::PointPairCalibType PointPairCameraModel::get_calib_type() const { return type_; }
const Mat& PointPairCameraModel::get_model() const { return model_; }

bool PointPairCameraModel::calib(const std::vector<GPoint>& image_points, const std::vector<GPoint>& world_points,
                                 double& rms) {
    const size_t n = image_points.size();
    if (n != world_points.size() || !finite_points(image_points) || !finite_points(world_points)) return false;
    // Starts as the identity because the translation and affine cases fill in only part of it and
    // rely on the last row 0 0 1.
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    switch (type_) {
        case kTranslation: {
            if (n < 1) return false;
            double du = 0, dv = 0;
            for (size_t i = 0; i < n; ++i) {
                du += static_cast<double>(image_points[i].x) - world_points[i].x;
                dv += static_cast<double>(image_points[i].y) - world_points[i].y;
            }
            // The mean displacement is the least-squares shift. Displacements of 2 and 4 along x
            // give h[2] = 3.
            h[2] = du / n;
            h[5] = dv / n;
            break;
        }
        case kTranslationRotationScale:
            if (n < 2 || !similarity(image_points, world_points, h)) return false;
            break;
        case kAffine: {
            double a[6];
            // The spread is tested before the fit, since collinear world points would leave the
            // map free across their line. The world points come first as the source, so the result
            // runs from world to image.
            if (!spans_plane(world_points) ||
                !lumenfold::geometry::estimate_affine(world_points.data(), image_points.data(), n, a))
                return false;
            for (int i = 0; i < 6; ++i) h[i] = a[i];
            break;
        }
        case kPerspective: {
            // The normalised linear transform, which refuses a layout that
            // does not fix the map (four world points in general position),
            // and a map that collapses the plane.
            if (!detail::homography_dlt(as_vec2(world_points), as_vec2(image_points), h)) return false;
            Eigen::Matrix3d m;
            for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = h[i];
            // The determinant grows with the cube of the matrix's scale, and so does the cubed
            // norm, so the test does not depend on how H is scaled: ten times H multiplies both
            // sides by 1000.
            if (!(std::fabs(m.determinant()) > 1e-12 * std::pow(m.norm(), 3))) return false;
            // Four pairs give eight equations for eight unknowns, so the linear result already
            // fits them and there is no error to minimise. From five on, the linear solution
            // minimises an algebraic error and is refined on the pixel error.
            if (n > 4 && !refine_perspective(image_points, world_points, h)) return false;
            break;
        }
        default:
            return false;
    }
    double inv[9];
    if (!invert3(h, inv)) return false;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        double u, v;
        if (!apply(h, world_points[i].x, world_points[i].y, u, v)) return false;
        // Squared distance per point, not per coordinate: a single point off by (3, 4) gives an
        // error of 5.
        sum += (u - image_points[i].x) * (u - image_points[i].x) + (v - image_points[i].y) * (v - image_points[i].y);
    }
    const double error = n ? std::sqrt(sum / n) : 0;
    // Only the perspective fit has its error weighed against the spread of the image points; for
    // the other types the caller judges the fit from rms.
    if (type_ == kPerspective && !detail::residual_consistent(error, detail::rms_spread(as_vec2(image_points))))
        return false;
    // model_ and rms are written together at the very end, so a failed calibration keeps the
    // earlier model and the caller's value.
    model_ = from_values(h);
    rms = error;
    return true;
}

bool PointPairCameraModel::image_points_to_world_plane(const std::vector<GPoint>& image_points,
                                                       std::vector<GPoint>& world_points) const {
    double h[9], inv[9];
    if (!detail::read_transform_mat(model_, false, h) || !invert3(h, inv)) return false;
    // Results are collected apart and swapped in at the end. One point at infinity fails the whole
    // call with the output untouched, and the same vector may serve as input and output.
    std::vector<GPoint> out(image_points.size());
    for (size_t i = 0; i < image_points.size(); ++i) {
        double x, y;
        if (!apply(inv, image_points[i].x, image_points[i].y, x, y)) return false;
        out[i] = GPoint(static_cast<float>(x), static_cast<float>(y));
    }
    world_points.swap(out);
    return true;
}

bool PointPairCameraModel::world_plane_points_to_image(const std::vector<GPoint>& world_points,
                                                       std::vector<GPoint>& image_points) const {
    double h[9];
    if (!detail::read_transform_mat(model_, false, h)) return false;
    std::vector<GPoint> out(world_points.size());
    for (size_t i = 0; i < world_points.size(); ++i) {
        double u, v;
        if (!apply(h, world_points[i].x, world_points[i].y, u, v)) return false;
        out[i] = GPoint(static_cast<float>(u), static_cast<float>(v));
    }
    image_points.swap(out);
    return true;
}

bool PointPairCameraModel::image_to_world_plane(const Mat& src, Mat& dst, double scale, const Size& size) const {
    detail::check_raster_size(size.width, size.height, "size", "image_to_world_plane");
    double h[9];
    if (!detail::read_transform_mat(model_, false, h)) return false;
    if (!(scale > 0) || !std::isfinite(scale) || size.width <= 0 || size.height <= 0) return false;
    if (!detail::sampling_source_ok(src)) return false;
    // Works backwards from the output: pixel (x, y) stands for the world point (x scale, y scale),
    // and H tells where the image shows it. With scale 0.5, pixel (10, 4) samples the image of
    // world point (5, 2). A pixel without an image gets NaN for both coordinates.
    const detail::PositionRow rows = [&](int y, int n, double* sx, double* sy) {
        for (int x = 0; x < n; ++x)
            if (!apply(h, x * scale, y * scale, sx[x], sy[x])) sx[x] = sy[x] = std::numeric_limits<double>::quiet_NaN();
    };
    return detail::sample_image(src, dst, size.width, size.height, rows, kInterLinear, kBorderConstant, Scalar());
}

}  // namespace zenv
