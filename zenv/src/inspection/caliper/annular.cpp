// The annular caliper (zenv/inspection/caliper.h): the annulus about an arc
// spread into a rectangle and searched along the arc by the caliper engine.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "imgproc/sampling/sampling.h"
#include "inspection/caliper/single_impl.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/inspection/caliper.h"

namespace zenv {

AnnularCaliper::AnnularCaliper()
    : runs_(0),
      spread_cols_(0),
      spread_rows_(0),
      reserved_(0),
      normalize_angle_(true),
      sort_type_(kCaliperEdgeSortByScore),
      column_step_(0.0f),
      width_(0) {}

AnnularCaliper::~AnnularCaliper() = default;

void AnnularCaliper::set_edge_polarity(EdgePolarityType polarity) { caliper_.set_edge_polarity(polarity); }

EdgePolarityType AnnularCaliper::get_edge_polarity() const { return caliper_.get_edge_polarity(); }

bool AnnularCaliper::set_sensitivity_threshold(double threshold) {
    return caliper_.set_sensitivity_threshold(threshold);
}

double AnnularCaliper::get_sensitivity_threshold() const { return caliper_.get_sensitivity_threshold(); }

bool AnnularCaliper::set_contrast_threshold(double threshold) { return caliper_.set_contrast_threshold(threshold); }

double AnnularCaliper::get_contrast_threshold() const { return caliper_.get_contrast_threshold(); }

bool AnnularCaliper::set_filter_half_size(int half_size) { return caliper_.set_filter_half_size(half_size); }

int AnnularCaliper::get_filter_half_size() const { return caliper_.get_filter_half_size(); }

bool AnnularCaliper::set_max_result_num(int num) { return caliper_.set_max_result_num(num); }

int AnnularCaliper::get_max_result_num() const { return caliper_.get_max_result_num(); }

void AnnularCaliper::enable_angle_normalization(bool enable) { normalize_angle_ = enable; }

bool AnnularCaliper::is_angle_normalization() { return normalize_angle_; }

void AnnularCaliper::set_edge_sort_type(CaliperEdgeSortType type) { sort_type_ = static_cast<int>(type); }

CaliperEdgeSortType AnnularCaliper::get_edge_sort_type() { return static_cast<CaliperEdgeSortType>(sort_type_); }

bool AnnularCaliper::execute(const Mat &image, const lumenfold::geometry::Arc2f &arc, float width) {
    const Mat src = image;
    const lumenfold::geometry::Arc2f a = arc;
    const double r = a.radius, f = width;
    const double a1 = a.start_angle.radian;
    const double sweep = std::min(raster::sweep_of(a1, a.end_angle.radian), 2 * M_PI);
    const bool finite = std::isfinite(a.center.x) && std::isfinite(a.center.y) && std::isfinite(r) &&
                        std::isfinite(f) && std::isfinite(sweep) && std::isfinite(a1);
    const std::int64_t cols = finite ? caliper::samples_along(r * sweep) : 0, rows = finite ? caliper::samples_along(f) : 0;
    if (cols >= 1 && rows >= 1) detail::check_raster_size(cols, rows, "arc and width", "AnnularCaliper::execute");
    results_.clear();
    ++runs_;
    if (!finite || cols < 3 || rows < 1 || !caliper::image_ok(src)) return false;
    const caliper::SingleSettings &held = caliper_.impl_->settings;
    if (!caliper::polarity_known(held.polarity) ||
        (sort_type_ != kCaliperEdgeSortByScore && sort_type_ != kCaliperEdgeSortByDirection))
        return false;
    // Columns at the middles of cols equal steps of the arc, rows at the
    // middles of rows equal steps of the width (a single row on the arc).
    const double step = sweep / static_cast<double>(cols);
    // The angles as the held annulus keeps them (float).
    const double t1 = static_cast<float>(a1 + step / 2), t2 = static_cast<float>(a1 + sweep - step / 2);
    const double rstep = f / static_cast<double>(rows);
    const double r1 = r - f / 2 + rstep / 2, r2 = rows > 1 ? r + f / 2 - rstep / 2 : r1 + 1;
    if (r1 < 0) return false;
    // Only the part of the image the sector of the annulus reaches is read
    // (its own edges replicated, in 32F): its box is that of its four corners and of the points of the
    // outer circle at the multiples of a quarter turn it passes, widened by
    // two pixels for the taps.
    const double outer = r2 > r1 ? r2 : r1, inner = r2 > r1 ? r1 : r2;
    double bx0 = HUGE_VAL, bx1 = -HUGE_VAL, by0 = HUGE_VAL, by1 = -HUGE_VAL;
    auto take = [&](double radius, double t) {
        const double x = a.center.x + radius * std::cos(t), y = a.center.y + radius * std::sin(t);
        bx0 = std::min(bx0, x);
        bx1 = std::max(bx1, x);
        by0 = std::min(by0, y);
        by1 = std::max(by1, y);
    };
    for (double radius : {inner, outer}) {
        take(radius, t1);
        take(radius, t2);
    }
    for (double q = std::ceil(t1 / (M_PI / 2)) * (M_PI / 2); q <= t2; q += M_PI / 2) take(outer, q);
    const double lx = std::floor(bx0) - 2, hx = std::ceil(bx1) + 3;
    const double ly = std::floor(by0) - 2, hy = std::ceil(by1) + 3;
    const int x0 = static_cast<int>(std::min(std::max(lx, 0.0), static_cast<double>(src.cols)));
    const int x1 = static_cast<int>(std::min(std::max(hx, 0.0), static_cast<double>(src.cols)));
    const int y0 = static_cast<int>(std::min(std::max(ly, 0.0), static_cast<double>(src.rows)));
    const int y1 = static_cast<int>(std::min(std::max(hy, 0.0), static_cast<double>(src.rows)));
    if (x0 >= x1 || y0 >= y1) return false;
    const Mat part = src(Range(y0, y1), Range(x0, x1));
    // The spread transposed: one row per column of the arc, each a line along
    // the radius (the affine rows' kernels), then turned into the patch.
    const double lcx = static_cast<float>(a.center.x - x0), lcy = static_cast<float>(a.center.y - y0);
    const int W = static_cast<int>(cols), H = static_cast<int>(rows);
    const double dt = (t2 - t1) / (W - 1), dr = H > 1 ? (r2 - r1) / (H - 1) : 0.0;
    std::vector<double> lines(static_cast<size_t>(4 * W));
    for (int x = 0; x < W; ++x) {
        const double t = t1 + dt * x, c = std::cos(t), s = std::sin(t);
        double *l = &lines[static_cast<size_t>(4 * x)];
        l[0] = lcx + r1 * c;
        l[1] = lcy + r1 * s;
        l[2] = dr * c;
        l[3] = dr * s;
    }
    Mat across;
    if (!detail::sample_lines(part, across, H, W, lines.data(), kBorderReplicate | kBorderIsolated, true))
        return false;
    caliper::Profile p;
    p.patch.create(H, W, ZN_32F);
    // Turned row by row, the strides read once (a float store could change a
    // Mat's step as far as the compiler knows).
    const std::size_t to_step = p.patch.step[0] / sizeof(float), from_step = across.step[0] / sizeof(float);
    float *to = reinterpret_cast<float *>(p.patch.data);
    const float *from = reinterpret_cast<const float *>(across.data);
    for (int y = 0; y < H; ++y) {
        float *row = to + static_cast<std::size_t>(y) * to_step;
        for (int x = 0; x < W; ++x) row[x] = from[static_cast<std::size_t>(x) * from_step + y];
    }
    const Size dsize(W, H);
    if (!warp_.set_annular(a.center, r1, r2, lumenfold::geometry::Radian(static_cast<float>(t1)),
                           lumenfold::geometry::Radian(static_cast<float>(t2))))
        return false;
    arc_ = a;
    width_ = width;
    spread_cols_ = dsize.width;
    spread_rows_ = dsize.height;
    spread_rect_ = lumenfold::geometry::RotateRect2f(
        lumenfold::geometry::Point2f(static_cast<float>((cols - 1) / 2.0), static_cast<float>((rows - 1) / 2.0)),
        lumenfold::geometry::Size2f(static_cast<float>(cols), static_cast<float>(rows)));
    column_step_ = lumenfold::geometry::Radian(static_cast<float>(step));
    if (!caliper::analyse(p, held.half)) return false;
    caliper::SingleSettings s = held;
    s.order = sort_type_ == kCaliperEdgeSortByScore ? EdgeOrderType::kBestScore : EdgeOrderType::kFirstEdge;
    // The scoring functions take offsets in columns (about a pixel of arc
    // each); the results in pixels of arc.
    const caliper::Frame frame = caliper::pixel_frame(dsize.width, dsize.height);
    const double arc_px = step * r;
    const double t_span = t2 - t1;
    for (const caliper::Edge &e : caliper::single_edges(p, frame, s, caliper::depth_units(src))) {
        CaliperSingleEdgeResult res;
        lumenfold::geometry::Point2f polar(static_cast<float>(e.pos), static_cast<float>((rows - 1) / 2.0)), at;
        warp_.polar_to_cart(dsize, polar, at);
        double angle = t1 + t_span * e.pos / static_cast<double>(cols - 1);
        if (normalize_angle_) {
            angle = std::fmod(angle, 2 * M_PI);
            if (angle < 0) angle += 2 * M_PI;
            if (angle >= 2 * M_PI) angle = 0;
        }
        res.score = e.score;
        res.edge_point = at;
        res.offset = (e.pos - (cols - 1) / 2.0) * arc_px;
        res.contrast = e.contrast;
        res.angle.radian = static_cast<float>(angle);
        res.sensitivity = e.sensitivity;
        res.polarity = e.polarity;
        results_.push_back(res);
    }
    return true;
}

int AnnularCaliper::get_result_num() const { return static_cast<int>(results_.size()); }

bool AnnularCaliper::get_caliper_result(unsigned int index, CaliperSingleEdgeResult &result) const {
    if (index >= results_.size()) return false;
    result = results_[index];
    return true;
}

std::vector<CaliperSingleEdgeResult> AnnularCaliper::get_caliper_results() const { return results_; }

}  // namespace zenv
