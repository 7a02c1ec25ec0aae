#pragma once

// Shape-based template matching (rules in docs/architecture/matching.md):
// a TemplateMatchModel is trained on the edges of an image region, a
// TemplateMatchDof holds the search ranges of rotation and size, and a
// TemplateMatchRuntime searches images for the model inside a region and
// leaves its matches in a TemplateMatchResultSet.
//
// Every class here is a handle: its one data member shares an implementation
// object with every copy (a copy, or a handle assigned from another, reads
// and writes the same settings, trained data and results). The copy members
// are inline and exported (zenv/inspection/handle.h).
//
// Setters return false, storing nothing, for values they refuse. Getters of
// trained data return false on an untrained model and leave their output
// untouched.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/inspection/handle.h"
#include "zenv/inspection/point_feat.h"

namespace zenv {

namespace matching {
struct ModelData;
struct DofData;
struct MatchData;
struct ResultSetData;
struct RuntimeData;
struct Access;
}  // namespace matching

namespace serialize {
struct ModelRecord;
}  // namespace serialize

class ZENV_EXPORTS TemplateMatchModel {
public:
    TemplateMatchModel();
    TemplateMatchModel(const TemplateMatchModel &other);
    TemplateMatchModel &operator=(const TemplateMatchModel &other);
    virtual ~TemplateMatchModel();

    // The region is a mask (nonzero: the model) or a rotated rectangle; the
    // two doubles are the model origin in the image's coordinates. The
    // longer forms take a don't-care mask of the image's size in second
    // place (nonzero: no feature there).
    bool train(const Mat &image, const Mat &mask, double origin_x, double origin_y);
    bool train(const Mat &image, const lumenfold::geometry::RotateRect2f rect, double origin_x, double origin_y);
    bool train(const Mat &image, const Mat &dont_care, const Mat &mask, double origin_x, double origin_y);
    bool train(const Mat &image, const Mat &dont_care, const lumenfold::geometry::RotateRect2f rect, double origin_x,
               double origin_y);
    void untrain();
    bool is_trained() const;

    bool set_granularity(double granularity = 2.0);
    bool set_granularity_fine(double granularity = 1.0);
    bool set_downsample_ratio(double ratio = 1.0);
    bool set_dataset_width_height_fixed(int width, int height);
    bool set_dataset_width_height_unfixed();
    bool set_noise_thre(unsigned char thre = 10);
    bool set_total_grad_mag_thre(long thre = 500);
    bool set_total_grad_mag_relative_thre(double thre = 0.1);
    void set_auto_select_granularity(bool on = true);
    void set_auto_select_downsample_ratio(bool on = true);
    void set_auto_select_noiseThre(bool on = true);
    void set_auto_select_total_grad_mag_thre(bool on = true);
    double get_granularity() const;
    double get_granularity_fine() const;
    double get_downsample_ratio() const;
    int get_noise_thre() const;
    long get_total_grad_mag_thre() const;
    double get_total_grad_mag_relative_thre() const;
    bool get_auto_select_granularity() const;
    bool get_auto_select_downsample_ratio() const;
    bool get_auto_select_noiseThre() const;
    bool get_auto_select_total_grad_mag_thre() const;

    bool get_model_origin(Point2f &origin) const;
    bool get_train_src_image(Mat &image) const;
    bool get_train_result_image(Mat &image) const;
    bool get_train_model_image(Mat &image) const;
    bool get_train_mask_image(Mat &image) const;
    Mat get_train_affine_from_unit_sq() const;
    std::string get_train_info() const;
    int get_train_info_ID() const;
    // The coarse features, the fine features and every edge point; in the
    // model's frame (origin at the model origin) or, with false, in the
    // training image's.
    bool get_train_features(PointFeatArraySet &coarse, PointFeatArraySet &fine, PointFeatArraySet &all,
                            bool model_frame = true) const;

private:
    friend struct matching::Access;
    // The archive record of a model (the module's, io/archive_class_records.h)
    // stores this stream.
    friend struct serialize::ModelRecord;
    // The model as a versioned byte stream (format in the architecture
    // notes), and back: deserialize builds into a new implementation and
    // throws ArgumentsError on malformed bytes, leaving the model unchanged.
    std::stringstream serialize(bool with_images) const;
    bool deserialize(std::stringstream &stream);

    std::shared_ptr<matching::ModelData> impl_;
};

class ZENV_EXPORTS TemplateMatchDof {
public:
    TemplateMatchDof();
    TemplateMatchDof(const TemplateMatchDof &other);
    TemplateMatchDof &operator=(const TemplateMatchDof &other);
    virtual ~TemplateMatchDof();

    // Rotation: the nominal angle, and the zone (low, high) about it with the
    // period of the model's symmetry, which folds the zone.
    bool set_nominal_rotate(const lumenfold::geometry::Radian &nominal = lumenfold::geometry::Radian(0.0f));
    bool set_zone_rotate(const lumenfold::geometry::Radian &low = lumenfold::geometry::Radian(0.0f),
                         const lumenfold::geometry::Radian &high = lumenfold::geometry::Radian(0.0f),
                         const lumenfold::geometry::Radian &period = lumenfold::geometry::Radian(6.2831855f));
    // Size: the nominal factor, and the zone (low, high, the largest ratio of
    // neighbouring sizes searched); _x and _y multiply the plain size along
    // the model's axes.
    bool set_nominal_size(double nominal = 1.0);
    bool set_zone_size(double low = 1.0, double high = 1.0, double ratio = 1.4);
    bool set_nominal_size_x(double nominal = 1.0);
    bool set_zone_size_x(double low = 1.0, double high = 1.0, double ratio = 1.4);
    bool set_nominal_size_y(double nominal = 1.0);
    bool set_zone_size_y(double low = 1.0, double high = 1.0, double ratio = 1.4);
    // Nominal, low, high.
    bool get_rotate(lumenfold::geometry::Radian &nominal, lumenfold::geometry::Radian &low,
                    lumenfold::geometry::Radian &high) const;
    bool get_size(double &nominal, double &low, double &high) const;
    bool get_size_x(double &nominal, double &low, double &high) const;
    bool get_size_y(double &nominal, double &low, double &high) const;

private:
    friend struct matching::Access;
    std::shared_ptr<matching::DofData> impl_;
};

class ZENV_EXPORTS TemplateMatchResult {
public:
    TemplateMatchResult();
    TemplateMatchResult(const TemplateMatchResult &other);
    TemplateMatchResult &operator=(const TemplateMatchResult &other);
    ~TemplateMatchResult();

    double get_size_x() const;
    double get_size_y() const;
    lumenfold::geometry::Radian get_rotation() const;
    double get_aspect() const;
    double get_shear_angle() const;
    double get_score() const;
    double get_contrast() const;
    double get_weighted_score() const;
    double get_eval() const;
    double get_clutter() const;
    double get_coverage() const;
    double get_fit_error() const;
    bool accepted() const;
    bool is_fine_stage() const;
    int get_model_index() const;
    int get_dof_index() const;
    lumenfold::geometry::Rect2f match_rect() const;
    Mat match_region() const;
    Mat get_transform() const;
    lumenfold::geometry::Point2f get_auxiliary_model_origin1() const;
    lumenfold::geometry::Point2f get_auxiliary_model_origin2() const;
    // The given features (in the model's frame) under the match's pose.
    PointFeatArraySet get_feature(const PointFeatArraySet &features) const;

private:
    friend struct matching::Access;
    std::shared_ptr<matching::MatchData> impl_;
};

class ZENV_EXPORTS TemplateMatchResultSet {
public:
    TemplateMatchResultSet();
    TemplateMatchResultSet(const TemplateMatchResultSet &other);
    TemplateMatchResultSet &operator=(const TemplateMatchResultSet &other);
    virtual ~TemplateMatchResultSet();

    void reset();
    long get_results_num() const;
    std::vector<TemplateMatchResult> get_results() const;
    // std::out_of_range for an index outside the set.
    TemplateMatchResult get_result(long index) const;

private:
    friend struct matching::Access;
    std::shared_ptr<matching::ResultSetData> impl_;
};

class ZENV_EXPORTS TemplateMatchRuntime {
public:
    enum SearchMode { kQuick = 0, kFine = 1, kRobustFine = 2 };

    TemplateMatchRuntime();
    TemplateMatchRuntime(const TemplateMatchRuntime &other);
    TemplateMatchRuntime &operator=(const TemplateMatchRuntime &other);
    virtual ~TemplateMatchRuntime();

    bool set_model(const TemplateMatchModel &model);
    bool set_dof(const TemplateMatchDof &dof = TemplateMatchDof());
    bool set_accept_threshold(double threshold = 0.8);
    double get_accept_threshold() const;
    bool set_num_to_find(long num = 1);
    long get_num_to_find() const;
    void set_ignore_polarity(bool ignore = false);
    bool get_ignore_polarity() const;
    bool set_iou_threshold(double threshold);
    double get_iou_threshold() const;
    void set_search_mode(SearchMode mode);
    int get_search_mode() const;
    bool set_time_limit(long milliseconds);
    long get_time_limit() const;
    // Searches the image for model origins inside the region.
    bool execute(const Mat &image, const lumenfold::geometry::Rect2f &region);
    bool execute(const Mat &image, const lumenfold::geometry::MultiPolygon2f &region);
    bool execute_GPU(const Mat &image, const lumenfold::geometry::Rect2f &region);
    TemplateMatchResultSet get_result_set() const;

private:
    friend struct matching::Access;
    std::shared_ptr<matching::RuntimeData> impl_;
};

#ifndef SWIG
ZENV_HANDLE_COPY_MEMBERS(TemplateMatchModel)
ZENV_HANDLE_COPY_MEMBERS(TemplateMatchDof)
ZENV_HANDLE_COPY_MEMBERS(TemplateMatchResult)
ZENV_HANDLE_COPY_MEMBERS(TemplateMatchResultSet)
ZENV_HANDLE_COPY_MEMBERS(TemplateMatchRuntime)
#endif

}  // namespace zenv
