// Camera intrinsics (zenv/calib3d/camera.h): the nine doubles and the two
// matrices kept in sync.

#include <cmath>
#include <string>

#include "core/system/raise.h"
#include "imgproc/geometry/transform_mat.h"
#include "zenv/calib3d/camera.h"

namespace zenv {

namespace {

// Stores a pinhole camera with five distortion coefficients twice over, as nine doubles and as a
// camera matrix and a distortion row. Constructors and matrix setters all end in set_values, which
// rewrites both forms together, so a new way of changing a value should go through it as well.
// Matrices from outside pass the read helpers first, which check shape and content. A refused
// matrix makes a setter return false but makes the matrix constructor raise, and a negative size
// raises in either case.
const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Elements of a one-channel 32F or 64F rows x cols matrix, all finite.
bool read_elements(const Mat& m, int rows, int cols, double* out) {
    // out may hold partly usable numbers after a false return, so callers must read it only on
    // true.
    if (!detail::read_small_mat(m, rows, cols, out)) return false;
    for (int i = 0; i < rows * cols; ++i)
        if (!std::isfinite(out[i])) return false;
    return true;
}

bool read_intrinsic(const Mat& m, double k[9]) {
    if (!read_elements(m, 3, 3, k)) return false;
    // The comparisons are exact: skew must be zero and the last element one. A matrix scaled by 2
    // describes the same projection but is refused, since its last element is 2.
    return k[1] == 0 && k[3] == 0 && k[6] == 0 && k[7] == 0 && k[8] == 1 && k[0] > 0 && k[4] > 0;
}

// k1, k2, p1, p2, k3 from 4 or 5 elements in a row or a column.
bool read_distortion(const Mat& m, double d[5]) {
    // Cleared first because the four-element shapes leave k3 unset. The shapes are tried in turn,
    // and d counts only if one of them succeeds.
    d[4] = 0;
    return read_elements(m, 1, 5, d) || read_elements(m, 5, 1, d) || read_elements(m, 1, 4, d) ||
           read_elements(m, 4, 1, d);
}

}  // namespace

// Without further values the size and focal lengths are zero, so the record is not valid until
// both are set.
CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear() : CameraIntrinParamNoneLinear(0, 0) {}

CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(int width, int height)
    : CameraIntrinParamNoneLinear(width, height, 0, 0, 0, 0) {}

CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(int width, int height, double fx, double fy, double cx,
                                                         double cy, double k1, double k2, double p1, double p2,
                                                         double k3)
    : width_(0), height_(0), calibrated_(false) {
    // set_size raises on a negative side, which ends the construction. Values given here do not
    // mark the record as calibrated.
    set_size(width, height);
    const double v[9] = {fx, fy, cx, cy, k1, k2, p1, p2, k3};
    set_values(v);
}

CameraIntrinParamNoneLinear::CameraIntrinParamNoneLinear(int width, int height, const Mat& intrinsic,
                                                         const Mat& distortion)
    : CameraIntrinParamNoneLinear(width, height) {
    // The delegated constructor has already filled the record with zeros, so each setter can keep
    // the half it does not replace, and their order does not affect the result.
    if (!set_intrinsic(intrinsic))
        refuse("the camera matrix must be 3 x 3 [[fx, 0, cx], [0, fy, cy], [0, 0, 1]] with positive fx, fy, "
               "single-channel 32F or 64F, finite",
               "CameraIntrinParamNoneLinear", __LINE__);
    if (!set_distoration(distortion))
        refuse("the distortion must hold 4 or 5 finite elements (k1, k2, p1, p2[, k3]) in one row or column, "
               "single-channel 32F or 64F",
               "CameraIntrinParamNoneLinear", __LINE__);
}

CameraIntrinParamNoneLinear::~CameraIntrinParamNoneLinear() {}

// The order fx, fy, cx, cy, k1, k2, p1, p2, k3 is shared with get_values, and the two must change
// together. Nothing is checked here: non-finite or zero values are stored, and is_valid() reports
// them later.
void CameraIntrinParamNoneLinear::set_values(const double v[9]) {
    fx_ = v[0];
    fy_ = v[1];
    cx_ = v[2];
    cy_ = v[3];
    k1_ = v[4];
    k2_ = v[5];
    p1_ = v[6];
    p2_ = v[7];
    k3_ = v[8];
    // New matrices: copies of this record share the old ones' data.
    Mat k(3, 3, ZN_64FC1), d(1, 5, ZN_64FC1);
    double* ke = reinterpret_cast<double*>(k.data);
    const double kv[9] = {fx_, 0, cx_, 0, fy_, cy_, 0, 0, 1};
    for (int i = 0; i < 9; ++i) ke[i] = kv[i];
    double* de = reinterpret_cast<double*>(d.data);
    const double dv[5] = {k1_, k2_, p1_, p2_, k3_};
    for (int i = 0; i < 5; ++i) de[i] = dv[i];
    intrinsic_ = k;
    distortion_ = d;
}

void CameraIntrinParamNoneLinear::get_values(double v[9]) const {
    const double out[9] = {fx_, fy_, cx_, cy_, k1_, k2_, p1_, p2_, k3_};
    for (int i = 0; i < 9; ++i) v[i] = out[i];
}

void CameraIntrinParamNoneLinear::get_param(int& width, int& height, double& fx, double& fy, double& cx, double& cy,
                                            double& k1, double& k2, double& p1, double& p2, double& k3) const {
    width = width_;
    height = height_;
    fx = fx_;
    fy = fy_;
    cx = cx_;
    cy = cy_;
    k1 = k1_;
    k2 = k2_;
    p1 = p1_;
    p2 = p2_;
    k3 = k3_;
}

// Clones are handed out because a shared matrix would let the caller alter the stored one without
// touching the nine doubles.
void CameraIntrinParamNoneLinear::get_param(int& width, int& height, Mat& intrinsic, Mat& distortion) const {
    width = width_;
    height = height_;
    intrinsic = intrinsic_.clone();
    distortion = distortion_.clone();
}

void CameraIntrinParamNoneLinear::get_size(int& width, int& height) const {
    width = width_;
    height = height_;
}

void CameraIntrinParamNoneLinear::set_size(int width, int height) {
    // The check comes before either assignment, so a refused size leaves the old one. Zero is
    // accepted and means the record is not yet valid.
    if (width < 0 || height < 0) refuse("width and height must not be negative", "set_size", __LINE__);
    width_ = width;
    height_ = height;
}

Mat CameraIntrinParamNoneLinear::get_intrinsic() const { return intrinsic_.clone(); }

bool CameraIntrinParamNoneLinear::set_intrinsic(const Mat& intrinsic) {
    double k[9];
    if (!read_intrinsic(intrinsic, k)) return false;
    // Picks the four parameters out of the row-major matrix and carries the distortion over. From
    // [[800, 0, 320], [0, 810, 240], [0, 0, 1]] it takes 800, 810, 320, 240.
    const double v[9] = {k[0], k[4], k[2], k[5], k1_, k2_, p1_, p2_, k3_};
    set_values(v);
    return true;
}

Mat CameraIntrinParamNoneLinear::get_distoration() const { return distortion_.clone(); }

bool CameraIntrinParamNoneLinear::set_distoration(const Mat& distortion) {
    double d[5];
    if (!read_distortion(distortion, d)) return false;
    // The camera matrix values are kept. Four given elements reset k3 to 0 instead of preserving
    // the earlier one.
    const double v[9] = {fx_, fy_, cx_, cy_, d[0], d[1], d[2], d[3], d[4]};
    set_values(v);
    return true;
}

// Judges the numbers alone: calibrated_ plays no part, so a hand-filled record can be valid.
bool CameraIntrinParamNoneLinear::is_valid() const {
    double v[9];
    get_values(v);
    for (double e : v)
        if (!std::isfinite(e)) return false;
    return width_ > 0 && height_ > 0 && fx_ > 0 && fy_ > 0;
}

}  // namespace zenv
