#pragma once

// The caliper engine that every caliper tool runs on: the sample grid of a
// rotated rectangle, its 32F samples, the projection across the rectangle
// (mask regions left out), the smoothed derivative along it, the edges at its
// extrema, and the clamped ramps of the scoring functions. Rules in
// docs/architecture/calipers.md.

#include <cstdint>
#include <vector>

#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/edge_polarity.h"

namespace zenv {
namespace caliper {

// ---- grey units of the depth ---------------------------------------------
//
// The one place of the rule of docs/architecture/calipers.md, "Grey units":
// grey values are the image's own; a grey setting left at its default is
// stated in 8-bit levels and read in the depth's (one level: 1 on 8U, 257 on
// 16U, 1 on 32F); the finders' and inspections' score is the contrast over
// the depth's full range (255 levels); equal scores rank by contrast.

struct DepthUnits {
    double unit = 1;  // one 8-bit level in the depth's values

    // A default stated in 8-bit levels, in the depth's values.
    double level(double eight_bit) const { return eight_bit * unit; }
    // A contrast over the depth's full range, at most 1.
    double score(double contrast) const;
};
// The units of an 8U, 16U or 32F image.
DepthUnits depth_units(const Mat &image);

// A grey setting (a contrast threshold): its default in 8-bit levels,
// following the image's depth until a value is set in the image's own
// values.
class GreyLevel {
public:
    explicit GreyLevel(double eight_bit) : value_(eight_bit) {}
    double get() const { return value_; }
    void set(double value) {
        value_ = value;
        own_ = true;
    }
    double in(const DepthUnits &units) const { return own_ ? value_ : units.level(value_); }

private:
    double value_;
    bool own_ = false;
};

// Whether a candidate of score a and contrast ca ranks before one of score
// b and contrast cb: the higher score, on equal scores the stronger
// contrast (the walk order decides the rest).
inline bool ranks_before(double a, double ca, double b, double cb) { return a > b || (a == b && ca > cb); }

// ---- scoring -------------------------------------------------------------

// A scoring function: the clamped ramp through (x0, y0) and (x1, y1), its
// weight and its switch. A grey ramp left at its default (`grey`) has its x
// in 8-bit levels.
struct Ramp {
    double x0, y0, x1, y1, weight;
    bool enabled;
    bool grey = false;

    // y0 at and below x0, y1 at and beyond x1, linear between; NaN gives y0.
    double at(double x) const;
    // The ramp in the image's values.
    Ramp in(const DepthUnits &units) const;
    // x0 < x1, y0 and y1 in [0, 1], weight >= 0, all finite.
    static bool valid(double x0, double y0, double x1, double y1, double weight);
    bool set(double nx0, double ny0, double nx1, double ny1, double nweight);
    void get(double &ox0, double &oy0, double &ox1, double &oy1, double &oweight) const;
};

// The weighted geometric mean of the enabled ramps' values: 1 when none
// with a positive weight is enabled, 0 when one of them gives 0.
class Score {
public:
    void add(const Ramp &ramp, double x);
    // A factor of weight 1 (the straddle test).
    void add_factor(bool enabled, double value);
    double value() const;

private:
    double log_sum_ = 0;
    double weight_ = 0;
    bool zero_ = false;
};

// ---- the sample grid --------------------------------------------------------

// Samples at s = -w/2 + 1/2 + i (i < n) along u = (cos θ, sin θ) and
// t = -h/2 + 1/2 + j (j < m) along v = (-sin θ, cos θ) about the centre c;
// n = round(w), m = round(h).
struct Frame {
    double cx, cy;
    double ux, uy;
    double vx, vy;
    int n, m;
    double s0, t0;

    double x_at(double s, double t) const { return cx + s * ux + t * vx; }
    double y_at(double s, double t) const { return cy + s * uy + t * vy; }
    // The offset of the fractional sample column `pos`.
    double offset(double pos) const { return s0 + pos; }
};

// round(len) samples of a side: 0 for a length that is not positive (NaN
// included), at most 2^31 (beyond every cap).
std::int64_t samples_along(double len);

// The grid of a rectangle. False for a rectangle with a non-finite number or
// fewer than 3 x 1 samples; raises ArgumentsError (ValueError) naming `what`
// when it holds more than 2^26 samples.
bool make_frame(const lumenfold::geometry::RotateRect2f &rect, Frame &frame, const char *what, const char *func);

// The grid of an axis-aligned image of cols x rows samples at its pixels
// (the spread of an annulus).
Frame pixel_frame(int cols, int rows);

// A non-empty 2-D single-channel image of depth 8U, 16U or 32F.
bool image_ok(const Mat &image);

// True when some sample lies within a pixel of the image.
bool frame_meets(const Frame &frame, const Mat &image);

// ---- profile ----------------------------------------------------------------

// One run's samples, projection and derivative.
struct Profile {
    Mat patch;                         // m x n 32F samples
    std::vector<unsigned char> masked;  // m x n, 1 for a sample left out; empty: none
    std::vector<int> count;             // samples per column
    std::vector<float> proj;            // mean of each column; an empty column
                                        // takes the nearest column's mean
    std::vector<double> deriv;          // smoothed derivative along the grid
    std::vector<unsigned char> peakable;  // derivative usable as an extremum
    double max_abs = 0;                 // the largest |derivative| of the run
    int half = 0;                       // the filter half size of the derivative
};

// Samples the image over the frame (bilinear, the image's own edges
// replicated, in 32F) into profile.patch and leaves out the samples that
// the mask region covers. `patch` may be given ready (the spread of an
// annulus): then the image is not read.
void sample(const Mat &image, const Frame &frame, Profile &profile);
void apply_mask(const lumenfold::geometry::MultiPolygon2f &mask, const Frame &frame, Profile &profile);
// The projection and the derivative; false when every sample is left out.
bool analyse(Profile &profile, int half_size);

// The derivative taps of a half size: a Gaussian of sigma half / 2 over
// 2 half + 1 samples, differenced centrally; scaled so that a step of
// height A reads A at its peak. Taps k = -(half + 1) ... half + 1.
const std::vector<double> &derivative_taps(int half);

// ---- edges ------------------------------------------------------------------

struct Edge {
    int peak;         // the sample column of the extremum
    double pos;       // the refined column (peak + parabola vertex)
    double contrast;  // |derivative| at the peak
    double sensitivity;
    EdgePolarityType polarity;  // kDarkToLight or kLightToDark
    double score;
};

// The extrema of the derivative at or above the contrast threshold, in
// order along the grid.
std::vector<Edge> find_edges(const Profile &profile, double contrast_threshold);

// True when an edge of polarity `got` is one the setting `want` asks for.
bool polarity_matches(EdgePolarityType want, EdgePolarityType got);
bool polarity_known(EdgePolarityType p);

// The mean grey levels on the light and the dark side of an edge (half + 1
// samples beyond its peak, within the grid).
void sides(const Profile &profile, const Edge &edge, double &light, double &dark);

// The direction of the image gradient at an edge: 3 x 3 Sobel derivatives
// of the samples (the grid's edges replicated) summed over the edge's band
// (the columns within half + 1 of its nearest column) and every row, samples
// left out skipped, turned back into image axes; in (-π, π].
double gradient_angle(const Profile &profile, const Frame &frame, const Edge &edge);

// ---- the single-edge rule -----------------------------------------------------

// The single-edge scoring functions in the order of their declarations, as
// (name, index) rows for the tools' members.
#define ZN_CALIPER_SINGLE_SCORES(X)                                                                   \
    X(contrast, kScoreContrast) X(center_distance, kScoreCenterDistance) X(center_offset, kScoreCenterOffset) \
    X(polarity, kScorePolarity) X(light_polarity, kScoreLightPolarity) X(dark_polarity, kScoreDarkPolarity)

enum SingleScore { kScoreContrast, kScoreCenterDistance, kScoreCenterOffset, kScorePolarity, kScoreLightPolarity,
                   kScoreDarkPolarity, kSingleScoreCount };

struct SingleSettings {
    EdgePolarityType polarity = EdgePolarityType::kBoth;
    double sensitivity = 0;
    GreyLevel contrast{5};
    int half = 4;
    int max_num = 1;
    EdgeOrderType order = EdgeOrderType::kBestScore;
    Ramp ramps[kSingleScoreCount];

    SingleSettings();
};

// The edges that the settings keep, scored and in the settings' order (the
// best score first: equal scores by contrast, then along the grid); `frame`
// gives the offsets, `units` the image's depth.
std::vector<Edge> single_edges(const Profile &profile, const Frame &frame, const SingleSettings &settings,
                               const DepthUnits &units);

// ---- the dual-edge rule -------------------------------------------------------

// The dual-edge scoring functions of five parameters, as (name, index) rows;
// width_diff_norm has two ramps (below and above the expected width) and
// straddle none.
#define ZN_CALIPER_DUAL_SCORES(X)                                                                          \
    X(contrast, kDualContrast) X(center_distance, kDualCenterDistance) X(center_offset, kDualCenterOffset) \
    X(center_distance_norm, kDualCenterDistanceNorm) X(center_offset_norm, kDualCenterOffsetNorm)         \
    X(width_norm, kDualWidthNorm) X(width_diff_norm_abs, kDualWidthDiffNormAbs) X(average_gray, kDualAverageGray)

enum DualScore { kDualContrast, kDualCenterDistance, kDualCenterOffset, kDualCenterDistanceNorm,
                 kDualCenterOffsetNorm, kDualWidthNorm, kDualWidthDiffNormBelow, kDualWidthDiffNormAbove,
                 kDualWidthDiffNormAbs, kDualAverageGray, kDualScoreCount };

struct DualSettings {
    EdgePolarityType polarity1 = EdgePolarityType::kDarkToLight;
    EdgePolarityType polarity2 = EdgePolarityType::kLightToDark;
    double width = 20;
    GreyLevel contrast{5};
    int half = 4;
    int max_num = 1;
    Ramp ramps[kDualScoreCount];
    bool straddle = false;

    DualSettings();
};

struct Pair {
    Edge first;
    Edge second;
    double score;
};

// Candidates: the edges of the first polarity, each paired with every later
// edge of the second (among the 1024 strongest of each polarity); pairs are
// scored with the expected width `settings.width` and chosen greedily, best
// first (equal scores by the mean contrast, then in candidate order),
// skipping any pair that overlaps one already chosen, up to the maximum
// number. Best first.
std::vector<Pair> dual_pairs(const Profile &profile, const Frame &frame, const DualSettings &settings,
                             const DepthUnits &units);

// The mean grey level of the projection between two edges (the columns
// between them; none: the column nearest their middle).
double mean_between(const Profile &profile, double pos1, double pos2);

// The projection and derivative rows of a run, as 1 x n 32F images.
void profile_images(const Profile &profile, Mat &project, Mat &contrast);

// Setting checks shared by the tools.
bool half_size_ok(int half);
bool threshold_ok(double value);

}  // namespace caliper
}  // namespace zenv
