#pragma once

// Region search (rules in docs/architecture/matching.md, "Region search"):
// normalised correlation of a trained image region over a search rectangle,
// over rotations and sizes, down an image pyramid. RegionSearch holds the
// settings, the trained model and its last results; RegionSearchResultSet
// and RegionSearchResult hand the matches out.
//
// The three classes are handles: one data member shares an implementation
// object with every copy; the copy members are inline and exported
// (zenv/inspection/handle.h). Setters return false, storing nothing, for
// values they refuse.

#include <memory>
#include <vector>

#include "lumenfold/geometry/radian.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/inspection/handle.h"

namespace zenv {

namespace matching {
struct RegionMatchData;
struct RegionSetData;
struct RegionSearchData;
struct RegionAccess;
}  // namespace matching

class ZENV_EXPORTS RegionSearchResult {
public:
    RegionSearchResult();
    RegionSearchResult(const RegionSearchResult &other);
    RegionSearchResult &operator=(const RegionSearchResult &other);
    ~RegionSearchResult();

    // Where the model origin lands, the rotation, the size, the score.
    Point2f get_position() const;
    lumenfold::geometry::Radian get_rotate() const;
    double get_size() const;
    double get_score() const;
    // The posed model as an 8U mask over its bounding box, and the map of
    // the model image into the searched image (2 x 3 64F).
    Mat get_match_region() const;
    Mat get_transform() const;
    bool is_accepted() const;

private:
    friend struct matching::RegionAccess;
    std::shared_ptr<matching::RegionMatchData> impl_;
};

class ZENV_EXPORTS RegionSearchResultSet {
public:
    RegionSearchResultSet();
    RegionSearchResultSet(const RegionSearchResultSet &other);
    RegionSearchResultSet &operator=(const RegionSearchResultSet &other);
    ~RegionSearchResultSet();

    void reset();
    long get_results_num() const;
    std::vector<RegionSearchResult> get_results() const;
    // std::out_of_range for an index outside the set.
    RegionSearchResult get_result(long index) const;
    // Score and size descending; position x, position y and angle ascending.
    void order_by_score();
    void order_by_positonX();
    void order_by_positonY();
    void order_by_angle();
    void order_by_size();

private:
    friend struct matching::RegionAccess;
    std::shared_ptr<matching::RegionSetData> impl_;
};

class ZENV_EXPORTS RegionSearch {
public:
    enum Algorithm { AlgorithmLinearSearch = 1, AlgorithmLinearCNLPAS = 2 };
    enum Accuracy { AccuracyVeryFine = 1, AccuracyFine = 2, AccuracyCoarse = 4 };

    RegionSearch();
    RegionSearch(const RegionSearch &other);
    RegionSearch &operator=(const RegionSearch &other);
    ~RegionSearch();

    bool set_algorithm(Algorithm algorithm);
    Algorithm get_algorithm() const;
    bool set_accuracy(Accuracy accuracy);
    Accuracy get_accuracy() const;
    bool set_pyramid_layers(int layers);
    int get_pyramid_layers() const;
    void set_auto_pyramid_layers(bool on = true);
    bool get_auto_pyramid_layers() const;
    // The angles searched, absolute (radians); two zeros: no rotation.
    bool set_rotate_extent(const lumenfold::geometry::Radian &low = lumenfold::geometry::Radian(0),
                           const lumenfold::geometry::Radian &high = lumenfold::geometry::Radian(0));
    void get_rotate_extent(lumenfold::geometry::Radian &low, lumenfold::geometry::Radian &high) const;
    bool set_rotate_step(const lumenfold::geometry::Radian &step);
    lumenfold::geometry::Radian get_rotate_step() const;
    void set_auto_rotate_step(bool on = true);
    bool get_auto_rotate_step() const;
    void set_scale_enabled(bool on = true);
    bool get_scale_enabled() const;
    bool set_scale_step(double step);
    double get_scale_step() const;
    void set_auto_scale_step(bool on = true);
    bool get_auto_scale_step() const;
    bool set_accept_threshold(double threshold = 0.8);
    double get_accept_threshold() const;
    bool set_confusion_threshold(double threshold = 1.0);
    double get_confusion_threshold() const;
    bool set_overlap_threshold(double threshold = 0.6);
    double get_overlap_threshold() const;
    bool set_num_to_find(long num = 1);
    long get_num_to_find() const;
    void set_ignore_polarity(bool ignore = true);
    bool get_ignore_polarity() const;
    void enable_full_image(bool on = true);
    bool get_is_full_image() const;

    // The model: the rectangle of the image (clipped to it; false when
    // nothing is left), optionally only where an 8U mask of the image's
    // size is nonzero; the origin in the image's coordinates.
    bool train(const Mat &image, Rect rect, Point2f origin);
    bool train(const Mat &image, const Mat &mask, Rect rect, Point2f origin);
    void untrain();
    bool is_trained() const;
    bool get_model_origin(Point2f &origin) const;
    bool get_train_src_image(Mat &image) const;
    bool get_train_model_image(Mat &image) const;
    bool get_train_mask_image(Mat &image) const;
    bool get_train_rect_region(Rect &rect) const;

    Rect get_search_rect() const;
    bool execute(const Mat &image, const Rect &rect);
    int get_result_num() const;
    RegionSearchResultSet get_result_set() const;

private:
    friend struct matching::RegionAccess;
    std::shared_ptr<matching::RegionSearchData> impl_;
};

#ifndef SWIG
ZENV_HANDLE_COPY_MEMBERS(RegionSearchResult)
ZENV_HANDLE_COPY_MEMBERS(RegionSearchResultSet)
ZENV_HANDLE_COPY_MEMBERS(RegionSearch)
#endif

}  // namespace zenv
