#pragma once

// The data model of template matching, apart from the algorithms that fill
// and read it: training settings and trained data of a model, the ranges of
// a Dof, one match, a result set and the runtime's settings. The model's
// data is what its byte stream carries (model_stream.cpp).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zenv/core/mat.h"
#include "zenv/inspection/point_feat.h"
#include "zenv/inspection/template_match.h"

namespace zenv {
namespace matching {

// Training settings; the initial values are the setters' defaults.
struct TrainSettings {
    double granularity = 2.0;       // pixel size of the coarse features (a power of two: their pyramid level)
    double granularity_fine = 1.0;  // pixel size of the fine features
    double downsample_ratio = 1.0;  // spacing of the features along a chain, in pixels of their level
    bool dataset_fixed = false;     // images searched must have this size
    int dataset_width = 0, dataset_height = 0;
    int noise_thre = 10;                   // weakest edge, gray levels per pixel
    std::int64_t total_grad_mag_thre = 500;  // weakest chain: sum of its magnitudes at level 0
    double total_grad_mag_relative_thre = 0.1;  // weakest chain relative to the strongest
    bool auto_granularity = true;
    bool auto_downsample = true;
    bool auto_noise = true;
    bool auto_total = true;
};

// What training keeps.
struct TrainedModel {
    Mat src;     // the training image
    Mat model;   // the model image: the region resampled upright (8U or the image's depth)
    Mat mask;    // 8U, the model image's size: 255 where features may lie
    Mat result;  // the model image as 8U with the fine features marked 255
    float origin_x = 0, origin_y = 0;  // the model origin in the training image
    // The model frame (origin at the model origin, axes of the region) to the
    // training image, and the unit square to the region.
    double frame[6] = {1, 0, 0, 0, 1, 0};
    double unit_sq[6] = {1, 0, 0, 0, 1, 0};
    // The model rectangle [x0, x1] x [y0, y1] in the model frame.
    double rect[4] = {0, 0, 0, 0};
    // Features of every pyramid level 0 … levels - 1, in the model frame
    // (pixels of level 0), each set's chains with their records.
    std::vector<PointFeatArraySet> levels;
    PointFeatArraySet edge_points;  // every edge point of level 0 by chain, model frame
    int coarse_level = 0, fine_level = 0;
    std::string info;
    int info_id = 0;
};

// The bounds of a trained model, which training and the byte stream both
// hold it to, so that the search may rely on them: every coordinate (the
// origin, the features of its levels and its edge points, the corners of its
// rectangle, the entries of its frame and unit square) finite and within
// ±kMaxModelCoordinate pixels; feature directions finite; magnitudes,
// weights, scores and grid sizes finite and not negative; pyramid levels
// those of the model.
constexpr double kMaxModelCoordinate = 16777216.0;  // 2^24
bool model_in_bounds(const TrainedModel& m);

struct ModelData {
    mutable std::mutex lock;  // settings and trained data change together
    TrainSettings settings;
    bool trained = false;
    TrainedModel model;
};

// A zone of one degree of freedom: nominal value and range about it.
struct Zone {
    double nominal = 1.0, low = 1.0, high = 1.0, step_limit = 1.4;
};

struct DofData {
    mutable std::mutex lock;
    float rotate_nominal = 0.0f;                            // radians
    float rotate_low = 0.0f, rotate_high = 0.0f, rotate_period = 6.2831855f;
    Zone size, size_x, size_y;
};

// One match.
struct MatchData {
    double x = 0, y = 0;             // the model origin in the image
    double angle = 0;                // radians
    double scale = 1, scale_x = 1, scale_y = 1;
    double score = 0, weighted_score = 0, coverage = 0, clutter = 0, fit_error = 0, contrast = 0, eval = 0;
    bool accepted = false, fine_stage = false;
    int model_index = 0, dof_index = 0;
    double rect[4] = {0, 0, 0, 0};  // the model rectangle in the model frame
    Mat region_mask;                // 8U mask of the posed rectangle over its bounding box
    double region_x = 0, region_y = 0;  // the bounding box's corner

    // Model frame to image: x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5].
    void transform(double m[6]) const;
};

struct ResultSetData {
    mutable std::mutex lock;
    std::vector<TemplateMatchResult> results;
};

struct RuntimeData {
    mutable std::mutex lock;
    TemplateMatchModel model;
    bool has_model = false;
    TemplateMatchDof dof;
    double accept = 0.8;
    std::int64_t num_to_find = 1;
    bool ignore_polarity = false;
    double iou = 0.5;
    int search_mode = TemplateMatchRuntime::kFine;
    std::int64_t time_limit_ms = 0;
    TemplateMatchResultSet results;
};

// The library's way into the handles' implementations.
struct Access {
    static const std::shared_ptr<ModelData>& data(const TemplateMatchModel& m) { return m.impl_; }
    static const std::shared_ptr<DofData>& data(const TemplateMatchDof& d) { return d.impl_; }
    static const std::shared_ptr<MatchData>& data(const TemplateMatchResult& r) { return r.impl_; }
    static std::shared_ptr<MatchData>& data(TemplateMatchResult& r) { return r.impl_; }
    static const std::shared_ptr<ResultSetData>& data(const TemplateMatchResultSet& s) { return s.impl_; }
    static const std::shared_ptr<RuntimeData>& data(const TemplateMatchRuntime& r) { return r.impl_; }
    // The model's byte stream (for the archive records and the tests).
    static std::stringstream serialize(const TemplateMatchModel& m, bool with_images) {
        return m.serialize(with_images);
    }
    static bool deserialize(TemplateMatchModel& m, std::stringstream& s) { return m.deserialize(s); }
};

}  // namespace matching
}  // namespace zenv
