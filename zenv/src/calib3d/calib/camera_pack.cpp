// The camera model pack and the grid calibration (zenv/calib3d/camera_pack.h).

#include "zenv/calib3d/camera_pack.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calib3d/calib/calibrate.h"
#include "calib3d/camera/camera_access.h"
#include "core/parallel/parallel.h"
#include "imgproc/geometry/transform_mat.h"
#include "zenv/imgproc/warp.h"

namespace zenv {

using GPoint = lumenfold::geometry::Point2f;

namespace detail {

// The views of a grid calibration: features and their projections.
struct CalibViews {
    // Keyed by view number. The map's order matters: calibrate() falls back to the smallest number
    // as the reference view.
    std::map<int, CameraViewFeatures> features;
    // Image positions of each view's board points under the last successful calibration. Only
    // calibrate() writes them, so a view added later has no entry until it runs again.
    std::map<int, std::vector<GPoint>> projected;
};

}  // namespace detail

namespace {

bool read_h(const Mat& m, double h[9]) { return detail::read_transform_mat(m, false, h); }

// Projective map of a point: divide by the third homogeneous coordinate. With h = diag(2, 2, 1),
// the point (3, 4) gives w = 1 and the result (6, 8).
bool apply_h(const double h[9], double x, double y, double& u, double& v) {
    const double w = h[6] * x + h[7] * y + h[8];
    // Written as a negated comparison so that a NaN w is rejected together with a vanishing one; u
    // and v are then left as they were.
    if (!(std::fabs(w) > 1e-300)) return false;
    u = (h[0] * x + h[1] * y + h[2]) / w;
    v = (h[3] * x + h[4] * y + h[5]) / w;
    return std::isfinite(u) && std::isfinite(v);
}

// Inverse by the adjugate over the determinant. The nine inputs are copied to locals first, so `o`
// may be the same array as `h`.
bool invert_h(const double h[9], double o[9]) {
    const double a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7], l = h[8];
    const double A = e * l - f * k, B = -(d * l - f * g), C = d * k - e * g;
    const double det = a * A + b * B + c * C;
    // Rejects a zero, NaN or infinite determinant before anything is written to `o`.
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det)) return false;
    // The cofactors in transposed order: A, B and C, from the first row of h, fill the first
    // column. For diag(2, 2, 1) the determinant is 4 and A is 2, so o[0] = 0.5.
    const double inv[9] = {A, -(b * l - c * k), b * f - c * e, B, a * l - c * g, -(a * f - c * d), C, -(a * k - b * g),
                           a * e - b * d};
    for (int i = 0; i < 9; ++i) o[i] = inv[i] / det;
    return true;
}

}  // namespace

// ---- CameraModelPack ---------------------------------------------------------

CameraModelPack::CameraModelPack()
    : pixel_scale_(1.0),
      camera_size_(0, 0),
      rectify_size_(0, 0),
      calibrated_(false),
      calib_type_(kNoneLinear) {}

CameraModelPack::~CameraModelPack() {}

CameraCalibType CameraModelPack::get_calib_type() const { return calib_type_; }

// World units per rectified pixel. The maps need no reset here, because the scale is part of the
// key that init_rectify_map() compares.
bool CameraModelPack::set_pixel_scale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    pixel_scale_ = scale;
    return true;
}

double CameraModelPack::get_pixel_scale() const { return pixel_scale_; }

// A refused size leaves the old one in place. An accepted one changes the map key, so the next
// rectification builds new maps.
bool CameraModelPack::set_camera_size(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    camera_size_ = Size(width, height);
    return true;
}

bool CameraModelPack::set_camera_size(const Size& size) { return set_camera_size(size.width, size.height); }
Size CameraModelPack::get_camera_size() const { return camera_size_; }

// The size follows from the world footprint, so the maps are brought up to date first. If that
// fails, the size of the last maps built is returned, or 0 x 0 when there were none.
Size CameraModelPack::get_rectify_size() {
    init_rectify_map();
    return rectify_size_;
}

// Checks only the model that calib_type_ selects. For a linear type a readable matrix is enough;
// whether it can be inverted shows up in image_to_world().
bool CameraModelPack::is_valid() const {
    if (!calibrated_ || camera_size_.width <= 0 || camera_size_.height <= 0) return false;
    if (calib_type_ == kNoneLinear) return camera_.is_valid();
    double h[9];
    return read_h(point_pair_.get_model(), h);
}

// Only the point-pair model is replaced. The nonlinear camera and pose keep their old values, and
// calib_type_ decides which of them the projections read.
void CameraModelPack::set_linear(CameraCalibType type, const PointPairCameraModel& model, const Size& camera_size) {
    calib_type_ = type;
    point_pair_ = model;
    camera_size_ = camera_size;
    calibrated_ = true;
    // An empty key never matches, so the next use builds the maps again.
    map_key_ = Mat();
}

// `reference` takes board coordinates to camera coordinates: world_to_image() applies it to a
// world point before projecting. The world plane of the pack is therefore the board plane of that
// view.
void CameraModelPack::set_nonlinear(const CameraModel& model, const Pose3DRT& reference, const Size& camera_size) {
    calib_type_ = kNoneLinear;
    camera_ = model;
    reference_pose_ = reference;
    camera_size_ = camera_size;
    calibrated_ = true;
    map_key_ = Mat();
}

// A nonlinear pack moves the point into the camera frame and projects it with distortion. A linear
// pack maps the plane by its matrix, and z has no influence there.
bool CameraModelPack::world_to_image(double x, double y, double z, double& u, double& v) const {
    if (!is_valid()) return false;
    if (calib_type_ == kNoneLinear) {
        double R[9], t[3], P[3];
        detail::pose_rt(reference_pose_, R, t);
        const double X[3] = {x, y, z};
        detail::rigid_apply(R, t, X, P);
        return detail::project_camera_point(detail::intrinsics_of(camera_.get_camera_param()), P, u, v);
    }
    double h[9];
    return read_h(point_pair_.get_model(), h) && apply_h(h, x, y, u, v);
}

// The way back is defined for the world plane only, since a pixel gives a ray and not a point. The
// nonlinear case removes the distortion and meets that ray with the reference plane; the linear
// case inverts the matrix on each call.
bool CameraModelPack::image_to_world(double u, double v, double& x, double& y) const {
    if (!is_valid()) return false;
    if (calib_type_ == kNoneLinear) {
        double xn, yn;
        return detail::undistort_point(detail::intrinsics_of(camera_.get_camera_param()), u, v, xn, yn) &&
               detail::ray_on_plane(reference_pose_, xn, yn, x, y);
    }
    double h[9], inv[9];
    return read_h(point_pair_.get_model(), h) && invert_h(h, inv) && apply_h(inv, u, v, x, y);
}

// Builds the maps that rectify() samples with, or keeps the present ones if nothing they depend on
// has changed. It finds the world rectangle seen by the camera, lays a grid of pixel_scale_ over
// it and projects each grid point into the image. A false return leaves the earlier maps
// untouched.
bool CameraModelPack::init_rectify_map() {
    if (!is_valid() || !(pixel_scale_ > 0)) return false;
    // What the maps are made for: kind, scale, size and the model's numbers.
    std::vector<double> key = {static_cast<double>(calib_type_), pixel_scale_,
                               static_cast<double>(camera_size_.width), static_cast<double>(camera_size_.height)};
    double cam[9];
    camera_.get_camera_param().get_values(cam);
    // The key ends up with 4 + 9 + 12 + 9 = 34 numbers. Both kinds of model go in, whichever is
    // active; any new input of the maps must be added here too, or stale maps would be reused.
    key.insert(key.end(), cam, cam + 9);
    const double* pe = reference_pose_.data();
    key.insert(key.end(), pe, pe + 12);
    // Zeroed because the result of read_h() is not checked here: a nonlinear pack may have no
    // matrix to read.
    double h[9] = {0};
    read_h(point_pair_.get_model(), h);
    key.insert(key.end(), h, h + 9);
    if (!map_key_.empty() && map_key_.cols == static_cast<int>(key.size()) && !map_x_.empty()) {
        bool same = true;
        const double* k = reinterpret_cast<const double*>(map_key_.data);
        // NaN differs from itself, so two NaN entries are counted as equal; otherwise such a key
        // would force a rebuild on every call.
        for (size_t i = 0; i < key.size() && same; ++i) same = k[i] == key[i] || (std::isnan(k[i]) && std::isnan(key[i]));
        if (same) return true;
    }
    // The world footprint of the camera image: its border sampled.
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    const int W = camera_size_.width, H = camera_size_.height;
    // Each side gets 65 samples, both corners included. Corners alone would not do, because lens
    // distortion can bow an edge beyond them.
    const int steps = 64;
    for (int k = 0; k <= steps; ++k)
        for (int side = 0; side < 4; ++side) {
            const double f = static_cast<double>(k) / steps;
            // The sides run around the image: top to the right, right side down, bottom to the
            // left, left side up. With W = 641, the top side at k = 32 has f = 0.5 and u = 320.
            const double u = side == 0 ? f * (W - 1) : side == 1 ? W - 1 : side == 2 ? (1 - f) * (W - 1) : 0;
            const double v = side == 0 ? 0 : side == 1 ? f * (H - 1) : side == 2 ? H - 1 : (1 - f) * (H - 1);
            double x, y;
            // A single border pixel without a world point, such as one whose ray misses the plane,
            // leaves the footprint undefined, so no map is made.
            if (!image_to_world(u, v, x, y)) return false;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    const double s = pixel_scale_;
    // The extra 1 makes both ends of the footprint grid points. A width of 100 at scale 0.5 gives
    // floor(200) + 1 = 201 columns, the last one at x0 + 100.
    const double w = std::floor((x1 - x0) / s) + 1, hgt = std::floor((y1 - y0) / s) + 1;
    // Tested in double before the casts below, since a huge or infinite size would not fit an int.
    // The limit is 2^26 = 67108864 pixels; the negated comparisons also stop NaN.
    if (!(w >= 1) || !(hgt >= 1) || w * hgt > static_cast<double>(1 << 26)) return false;
    const int rw = static_cast<int>(w), rh = static_cast<int>(hgt);
    // For each rectified pixel, mx and my hold the image column and row to sample. They stay local
    // until they are filled.
    Mat mx(rh, rw, ZN_32FC1), my(rh, rw, ZN_32FC1);
    // A camera projection per pixel (distortion included): about 60 operations.
    detail::parallel_run(0, rh, detail::Work::ops(60.0 * rw * rh) + detail::Work::bytes(8.0 * rw * rh),
                         [&](std::int64_t r0, std::int64_t r1) {
        // Each task writes only the rows of its own range, so the shared maps need no lock.
        for (int r = static_cast<int>(r0); r < static_cast<int>(r1); ++r) {
            float* px = reinterpret_cast<float*>(mx.ptr(r));
            float* py = reinterpret_cast<float*>(my.ptr(r));
            for (int c = 0; c < rw; ++c) {
                double u, v;
                // The grid lies in the world plane, hence z = 0. The model is only read here,
                // which lets the tasks share it.
                if (world_to_image(x0 + c * s, y0 + r * s, 0, u, v)) {
                    px[c] = static_cast<float>(u);
                    py[c] = static_cast<float>(v);
                } else {
                    // Far outside any image the maps can serve, so remap() gives the pixel the
                    // constant border value.
                    px[c] = py[c] = -1e6f;
                }
            }
        }
    });
    // Members change only from here on, after the last step that can return false.
    map_x_ = mx;
    map_y_ = my;
    rectify_size_ = Size(rw, rh);
    Mat origin(3, 3, ZN_64FC1);
    // Takes a rectified pixel (c, r) to the world point (x0 + c * s, y0 + r * s). With s = 0.5 and
    // x0 = -10, column 20 lies at x = 0.
    const double o[9] = {s, 0, x0, 0, s, y0, 0, 0, 1};
    std::copy(o, o + 9, reinterpret_cast<double*>(origin.data));
    rectify_origin_ = origin;
    Mat k(1, static_cast<int>(key.size()), ZN_64FC1);
    std::copy(key.begin(), key.end(), reinterpret_cast<double*>(k.data));
    // Stored with the maps it describes; the comparison at the top of the next call relies on the
    // two belonging together.
    map_key_ = k;
    return true;
}

// The maps hold positions in pixels of camera_size_, and src is not compared with that size, so
// the caller must pass an image that matches it.
bool CameraModelPack::rectify(const Mat& src, Mat& dst) {
    if (src.empty() || src.dims != 2) return false;
    if (!init_rectify_map()) return false;
    return remap(src, dst, map_x_, map_y_, kInterLinear, kBorderConstant, Scalar());
}

// Computed in double and narrowed to float at the end. world_point is written only on success.
bool CameraModelPack::image_point_to_world_plane(const GPoint& image_point, GPoint& world_point) const {
    double x, y;
    if (!image_to_world(image_point.x, image_point.y, x, y)) return false;
    world_point = GPoint(static_cast<float>(x), static_cast<float>(y));
    return true;
}

// The z of the point counts for a nonlinear pack only; a linear one gives the same pixel for every
// z.
bool CameraModelPack::world_plane_point_to_image(const Point3f& world_point, GPoint& image_point) const {
    double u, v;
    if (!world_to_image(world_point.x, world_point.y, world_point.z, u, v)) return false;
    image_point = GPoint(static_cast<float>(u), static_cast<float>(v));
    return true;
}

bool CameraModelPack::world_plane_point_to_image(const GPoint& world_point, GPoint& image_point) const {
    return world_plane_point_to_image(Point3f(world_point.x, world_point.y, 0.f), image_point);
}

namespace {

// Maps each point of `in` by `one` into a new list; `out` is replaced only
// when every point maps (it may be `in`).
template <class In, class One>
bool map_each(const In& in, lumenfold::geometry::MultiPoint2f& out, One one) {
    // Filled apart from `out` so that a failure halfway leaves the caller's list whole, and so
    // that `in` is not overwritten while it is still being read.
    lumenfold::geometry::MultiPoint2f mapped;
    mapped.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        if (!one(in[i], mapped[i])) return false;
    // The cast reaches the vector base of the point list, whose swap exchanges the contents
    // without copying points. Empty input gives an empty list and true.
    static_cast<std::vector<GPoint>&>(out).swap(mapped);
    return true;
}

}  // namespace

bool CameraModelPack::image_points_to_world_plane(const lumenfold::geometry::MultiPoint2f& image_points,
                                                  lumenfold::geometry::MultiPoint2f& world_points) const {
    return map_each(image_points, world_points,
                    [this](const GPoint& p, GPoint& q) { return image_point_to_world_plane(p, q); });
}

bool CameraModelPack::world_plane_points_to_image(const std::vector<Point3f>& world_points,
                                                  lumenfold::geometry::MultiPoint2f& image_points) const {
    return map_each(world_points, image_points,
                    [this](const Point3f& p, GPoint& q) { return world_plane_point_to_image(p, q); });
}

bool CameraModelPack::world_plane_points_to_image(const lumenfold::geometry::MultiPoint2f& world_points,
                                                  lumenfold::geometry::MultiPoint2f& image_points) const {
    return map_each(world_points, image_points,
                    [this](const GPoint& p, GPoint& q) { return world_plane_point_to_image(p, q); });
}

// Fails for a linear pack, which has no intrinsics, and then writes none of the outputs.
bool CameraModelPack::get_nonlinear_param(int& width, int& height, double& fx, double& fy, double& cx, double& cy,
                                          double& k1, double& k2, double& p1, double& p2, double& k3) const {
    if (!is_valid() || calib_type_ != kNoneLinear) return false;
    int w, h;
    // The size held by the intrinsics goes to w and h and is dropped; the pack's own camera_size_
    // is what callers get, as set_camera_size() may have changed it.
    camera_.get_camera_param().get_param(w, h, fx, fy, cx, cy, k1, k2, p1, p2, k3);
    width = camera_size_.width;
    height = camera_size_.height;
    return true;
}

bool CameraModelPack::get_nonlinear_param(int& width, int& height, Mat& intrinsic, Mat& distortion) const {
    if (!is_valid() || calib_type_ != kNoneLinear) return false;
    int w, h;
    camera_.get_camera_param().get_param(w, h, intrinsic, distortion);
    width = camera_size_.width;
    height = camera_size_.height;
    return true;
}

// The counterpart for the linear types: it fails for a nonlinear pack.
bool CameraModelPack::get_linear_param(int& width, int& height, Mat& model) const {
    if (!is_valid() || calib_type_ == kNoneLinear) return false;
    width = camera_size_.width;
    height = camera_size_.height;
    // Cloned so that the caller can write to the matrix without changing the pack's model.
    model = point_pair_.get_model().clone();
    return true;
}

// ---- CameraCalib ---------------------------------------------------------------

CameraCalib::CameraCalib()
    : views_(std::make_shared<detail::CalibViews>()),
      board_type_(kChessBoard),
      grid_columns_(7),
      grid_rows_(7),
      reference_view_(std::numeric_limits<int>::min()),
      grid_scale_(1.0),
      calib_type_(kNoneLinear),
      rms_(0),
      calibrated_(false) {}

CameraCalib::~CameraCalib() {}

// Dropping the board makes add_view_image() build a new one with the new settings. Views already
// added keep the features found with the old board.
void CameraCalib::set_board_type(BoardType type) {
    board_type_ = type;
    board_.reset();
}
CameraCalib::BoardType CameraCalib::get_board_type() const { return static_cast<BoardType>(board_type_); }

bool CameraCalib::set_grid_size(int columns, int rows) {
    // The product is taken as long long because two large ints can overflow: 50000 x 50000 is
    // 2.5e9. At most 65536 grid points are accepted.
    if (columns < 3 || rows < 3 || static_cast<long long>(columns) * rows > (1 << 16)) return false;
    grid_columns_ = columns;
    grid_rows_ = rows;
    board_.reset();
    return true;
}

bool CameraCalib::set_grid_size(const Size& size) { return set_grid_size(size.width, size.height); }
Size_<int> CameraCalib::get_grid_size() const { return Size_<int>(grid_columns_, grid_rows_); }

// Applies to views added from now on; features stored earlier keep the spacing they were made
// with.
bool CameraCalib::set_grid_scale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    grid_scale_ = scale;
    board_.reset();
    return true;
}

double CameraCalib::get_grid_scale() const { return grid_scale_; }
// Any value is stored; calibrate() returns false for a type it has no branch for.
void CameraCalib::set_calib_type(CameraCalibType type) { calib_type_ = type; }
CameraCalibType CameraCalib::get_calib_type() const { return static_cast<CameraCalibType>(calib_type_); }

// Finds the board in the image and stores its features under the view number, replacing earlier
// ones. If detection fails, the views stay as they were.
bool CameraCalib::add_view_image(int view, const Mat& image) {
    // Built on first use and kept for later views, until a setter of the board's type, size or
    // scale drops it.
    if (!board_) {
        const CalibBoardModel::BoardType t =
            board_type_ == kZNBoarRect ? CalibBoardModel::kZNBoardRect : CalibBoardModel::kChessBoard;
        board_ = std::make_shared<const CalibBoardModel>(t, CalibBoardModel::kWhite, grid_columns_, grid_rows_,
                                                         grid_scale_);
    }
    CameraViewFeatures f;
    if (!board_->detect(image, f)) return false;
    // Copies share the views: write a view set of our own.
    auto views = std::make_shared<detail::CalibViews>(*views_);
    views->features[view] = f;
    // The pointer moves to the extended copy, so another CameraCalib that holds the old set does
    // not see the new view.
    views_ = views;
    images_[view] = image;
    return true;
}

// Takes matched points from the caller instead of detecting them. At least four pairs are needed,
// the number that fixes a plane homography, and the world points are placed on the plane z = 0.
bool CameraCalib::add_view_feature(int view, const std::vector<GPoint>& image_points,
                                   const std::vector<GPoint>& world_points, const Size& image_size) {
    if (image_points.size() != world_points.size() || image_points.size() < 4 || image_size.width <= 0 ||
        image_size.height <= 0)
        return false;
    std::vector<Point3f> board;
    for (const GPoint& p : world_points) board.push_back(Point3f(p.x, p.y, 0.f));
    CameraViewFeatures f(image_points, board);
    if (!f.is_valid()) return false;
    f.image_width_ = image_size.width;
    f.image_height_ = image_size.height;
    // The spacing is the current grid scale and is not measured from world_points, so
    // set_grid_scale() has to come first if it matters.
    f.spacing_ = grid_scale_;
    auto views = std::make_shared<detail::CalibViews>(*views_);
    views->features[view] = f;
    views_ = views;
    return true;
}

// Only a view that has already been added can be chosen.
bool CameraCalib::set_reference_view(int view) {
    if (!views_->features.count(view)) return false;
    reference_view_ = view;
    return true;
}

// Fits the chosen model and makes the reference view's board plane the world plane. Work is done
// on copies of the pack and the views, and the members are replaced only at the end, so a failed
// run keeps the previous calibration.
bool CameraCalib::calibrate() {
    const auto& features = views_->features;
    if (features.empty()) return false;
    // Without a valid choice, as with the initial reference number, the view with the smallest
    // number serves.
    const int ref = features.count(reference_view_) ? reference_view_ : features.begin()->first;
    const CameraViewFeatures& rf = features.at(ref);
    // The reference view's image size is used for the whole calibration, so all views should come
    // from images of that size.
    const Size size(static_cast<int>(rf.image_width_), static_cast<int>(rf.image_height_));
    if (size.width <= 0 || size.height <= 0) return false;
    auto views = std::make_shared<detail::CalibViews>(*views_);
    CameraModelPack pack = pack_;
    double rms = 0;
    if (calib_type_ == kTranslationRotationScale || calib_type_ == kAffine || calib_type_ == kPerspective) {
        // Indexed by calib_type_ below, so the three linear types must have the values 0, 1 and 2
        // in this order.
        const PointPairCameraModel::PointPairCalibType kinds[3] = {PointPairCameraModel::kTranslationRotationScale,
                                                                   PointPairCameraModel::kAffine,
                                                                   PointPairCameraModel::kPerspective};
        PointPairCameraModel model(kinds[calib_type_]);
        std::vector<GPoint> world;
        for (const Point3f& p : rf.board_pts_) world.push_back(GPoint(p.x, p.y));
        // A linear model is fitted to the reference view alone; the other views do not affect it.
        if (!model.calib(rf.image_pts_, world, rms)) return false;
        pack.set_linear(static_cast<CameraCalibType>(calib_type_), model, size);
        views->projected.clear();
        // All views go through that one model, so another view's projections meet its features
        // only where the board lay in the same pose. A view that cannot be projected gets no
        // entry.
        for (const auto& e : features) {
            std::vector<GPoint> w, out;
            for (const Point3f& p : e.second.board_pts_) w.push_back(GPoint(p.x, p.y));
            if (model.world_plane_points_to_image(w, out)) views->projected[e.first] = out;
        }
    } else if (calib_type_ == kNoneLinear) {
        // cviews and keys grow together, so one index names the same view in both and in the
        // solver's results.
        std::vector<detail::CalibView> cviews;
        std::vector<int> keys;
        size_t ref_index = 0;
        for (const auto& e : features) {
            detail::CalibView v;
            for (size_t i = 0; i < e.second.image_pts_.size(); ++i) {
                v.pixels.push_back({e.second.image_pts_[i].x, e.second.image_pts_[i].y});
                const Point3f& b = e.second.board_pts_[i];
                v.board.push_back({b.x, b.y, b.z});
            }
            // Taken before the push, when the size of keys is the index this view is about to get.
            if (e.first == ref) ref_index = keys.size();
            cviews.push_back(std::move(v));
            keys.push_back(e.first);
        }
        detail::CalibResult res;
        if (!detail::calibrate_camera(cviews, size.width, size.height, false, detail::Intrinsics(), false, res))
            return false;
        CameraIntrinParamNoneLinear param(size.width, size.height);
        param.set_values(res.cam.v);
        param.set_calibrated(true);
        Pose3DRT reference;
        detail::set_pose(reference, res.poses[ref_index].R, res.poses[ref_index].t);
        // The camera model receives the inverse pose, while the pack keeps the pose from board to
        // camera that its projections apply.
        pack.set_nonlinear(CameraModel(param, "default", reference.return_invert()), reference, size);
        rms = res.rms;
        views->projected.clear();
        for (size_t k = 0; k < keys.size(); ++k) {
            std::vector<GPoint> out;
            for (const detail::Vec2& q : res.projected[k])
                out.push_back(GPoint(static_cast<float>(q[0]), static_cast<float>(q[1])));
            views->projected[keys[k]] = out;
        }
    } else {
        return false;
    }
    const double scale = rf.estimate_pixel_scale();
    // A positive estimate replaces any scale set on the pack before; otherwise the earlier scale
    // stays.
    if (scale > 0) pack.set_pixel_scale(scale);
    // The commit: nothing after this point can fail.
    pack_ = pack;
    views_ = views;
    rms_ = rms;
    calibrated_ = true;
    return true;
}

bool CameraCalib::get_view_feature(int view, CameraViewFeatures& features) const {
    auto it = views_->features.find(view);
    if (it == views_->features.end()) return false;
    features = it->second;
    return true;
}

double CameraCalib::get_rms() { return rms_; }
const CameraModelPack& CameraCalib::get_camera_model() const { return pack_; }
// Lets callers adjust the pack in place, for example its pixel scale. Such changes last until a
// later calibrate() overwrites them.
CameraModelPack& CameraCalib::get_camera_model() { return pack_; }

// Returns false for a view without a stored projection. Adding features again under the same
// number does not refresh its points; calibrate() does.
bool CameraCalib::get_view_project_pts(int view, std::vector<GPoint>& points) {
    auto it = views_->projected.find(view);
    if (it == views_->projected.end()) return false;
    points = it->second;
    return true;
}

}  // namespace zenv
