#pragma once

// The data model of region search, apart from the search: settings and
// trained model of a RegionSearch, one match, a result set.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zenv/core/mat.h"
#include "zenv/inspection/region_search.h"

namespace zenv {
namespace matching {

struct RegionSettings {
    int algorithm = RegionSearch::AlgorithmLinearSearch;
    int accuracy = RegionSearch::AccuracyFine;
    int pyramid_layers = 3;
    bool auto_pyramid = true;
    float rotate_low = 0.0f, rotate_high = 0.0f;  // radians; two zeros: no rotation
    float rotate_step = 0.0f;
    bool auto_rotate_step = true;
    bool scale_enabled = true;
    double scale_step = 0.02;
    bool auto_scale_step = true;
    double accept = 0.8, confusion = 1.0, overlap = 0.6;
    std::int64_t num_to_find = 1;
    bool ignore_polarity = true;
    bool full_image = true;
};

struct RegionModel {
    Mat src, model, mask;  // the training image, the region (the image's type), 8U 255 where the model counts
    Rect rect;             // the region in the training image (clipped)
    Point2f origin;        // the origin in the training image
};

struct RegionMatchData {
    double x = 0, y = 0;  // where the origin lands
    double angle = 0, scale = 1, score = 0;
    bool accepted = false;
    double m[6] = {1, 0, 0, 0, 1, 0};  // model image -> searched image
    Mat region;                        // 8U mask of the posed model over its bounding box
};

struct RegionSetData {
    mutable std::mutex lock;
    std::vector<RegionSearchResult> results;
};

struct RegionSearchData {
    mutable std::mutex lock;
    RegionSettings settings;
    bool trained = false;
    RegionModel model;
    Rect search_rect;
    RegionSearchResultSet results;
};

struct RegionAccess {
    static const std::shared_ptr<RegionMatchData>& data(const RegionSearchResult& r) { return r.impl_; }
    static const std::shared_ptr<RegionSetData>& data(const RegionSearchResultSet& s) { return s.impl_; }
    static const std::shared_ptr<RegionSearchData>& data(const RegionSearch& s) { return s.impl_; }
};

}  // namespace matching
}  // namespace zenv
