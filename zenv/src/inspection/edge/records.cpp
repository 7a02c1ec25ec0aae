// The records of the edge inspections (zenv/inspection/edge_records.h): the
// caliper edge sets and the fit, position-defect and gap parameters.

#include <cmath>

#include "zenv/inspection/edge_records.h"

namespace zenv {

namespace {

// A pair of bounds 0 <= lo <= hi (hi may be infinite).
bool bounds_ok(double lo, double hi) { return std::isfinite(lo) && lo >= 0 && !std::isnan(hi) && lo <= hi; }

// An enum variable can hold a number that names no enumerator, for instance after a cast from an
// integer, so the known values are compared one by one. A new sort type must be added here or the
// setters and is_valid will refuse it.
bool sort_known(EdgeFlawSortType t) {
    return t == kEdgeFlawSortBySize || t == kEdgeFlawSortByArea || t == kEdgeFlawSortByPos;
}

// Stores the pair when it is valid.
bool store_bounds(double lo, double hi, double &to_lo, double &to_hi) {
    // The pair is judged as a whole before either half is written, so a refusal keeps the old
    // pair. (2, infinity) is stored, and so is (3, 3); (5, 2), (-1, 3) and a NaN on either side
    // are refused.
    if (!bounds_ok(lo, hi)) return false;
    to_lo = lo;
    to_hi = hi;
    return true;
}

}  // namespace

// ---- caliper edge sets ----------------------------------------------------------

CaliperEdgeSet::CaliperEdgeSet() = default;

// The lists are matched by caliper index, so they are emptied together.
void CaliperEdgeSet::clear() {
    caplier_results.clear();
    estimate_pts.clear();
    fit_pts.clear();
}

CaliperDualEdgeSet::CaliperDualEdgeSet() = default;

// Empties all four lists for the same reason: a list left filled would no longer line up with the
// others by caliper.
void CaliperDualEdgeSet::clear() {
    caliper_edges.clear();
    estimate_pts.clear();
    fit_pts_edge1.clear();
    fit_pts_edge2.clear();
}

// ---- fit parameters ---------------------------------------------------------------

EdgeFitParams::EdgeFitParams(bool filter_outliers, int fit_distance_filter, bool rescore, bool refit)
    : filter_outliers_(filter_outliers), rescore_(rescore), refit_(refit), fit_distance_filter_(fit_distance_filter) {}

void EdgeFitParams::enable_filter_outliers(bool enable) { filter_outliers_ = enable; }
bool EdgeFitParams::get_filter_outliers_enabled() const { return filter_outliers_; }

// Distances below 1 are refused and the old one is kept. The constructor makes no such check,
// which is why fit_reference raises the value to at least 1 itself.
bool EdgeFitParams::set_fit_distance_filter(int distance) {
    if (distance < 1) return false;
    fit_distance_filter_ = distance;
    return true;
}

int EdgeFitParams::get_fit_distance_filter() const { return fit_distance_filter_; }
void EdgeFitParams::enable_rescore(bool enable) { rescore_ = enable; }
bool EdgeFitParams::get_rescore_enabled() const { return rescore_; }
void EdgeFitParams::enable_refit(bool enable) { refit_ = enable; }
bool EdgeFitParams::get_refit_enabled() const { return refit_; }

// ---- position-defect parameters ------------------------------------------------------

EdgePositionDefectParams::EdgePositionDefectParams(double distance_min, double distance_max, bool size_enabled,
                                                   double size_min, double size_max, bool area_enabled,
                                                   double area_min, double area_max, bool filter_left,
                                                   bool filter_right, EdgeFlawSortType sort_type, int max_num)
    : distance_min_(distance_min),
      distance_max_(distance_max),
      size_enabled_(size_enabled),
      size_min_(size_min),
      size_max_(size_max),
      area_enabled_(area_enabled),
      area_min_(area_min),
      area_max_(area_max),
      filter_left_(filter_left),
      filter_right_(filter_right),
      sort_type_(sort_type),
      max_num_(max_num) {}

// Returns false and keeps both old distances if the pair is out of order, negative or NaN. An
// infinite maximum sets no upper limit.
bool EdgePositionDefectParams::set_defect_distance(double min_distance, double max_distance) {
    return store_bounds(min_distance, max_distance, distance_min_, distance_max_);
}

void EdgePositionDefectParams::get_defect_distance(double &min_distance, double &max_distance) const {
    min_distance = distance_min_;
    max_distance = distance_max_;
}

// Changes the flag alone. The size range is kept while the switch is off and applies again once it
// is turned on.
void EdgePositionDefectParams::enable_defect_size(bool enable) { size_enabled_ = enable; }
bool EdgePositionDefectParams::get_defect_size_enabled() const { return size_enabled_; }

// The range can be set whether or not the size switch is on, and setting it does not turn the
// switch on.
bool EdgePositionDefectParams::set_defect_size(double min_size, double max_size) {
    return store_bounds(min_size, max_size, size_min_, size_max_);
}

void EdgePositionDefectParams::get_defect_size(double &min_size, double &max_size) const {
    min_size = size_min_;
    max_size = size_max_;
}

void EdgePositionDefectParams::enable_defect_area(bool enable) { area_enabled_ = enable; }
bool EdgePositionDefectParams::get_defect_area_enabled() const { return area_enabled_; }

// Obeys the same rules as the size range: a pair is stored whole or not at all, and the area
// switch is left alone.
bool EdgePositionDefectParams::set_defect_area(double min_area, double max_area) {
    return store_bounds(min_area, max_area, area_min_, area_max_);
}

void EdgePositionDefectParams::get_defect_area(double &min_area, double &max_area) const {
    min_area = area_min_;
    max_area = area_max_;
}

void EdgePositionDefectParams::enable_filter_left_defect(bool enable) { filter_left_ = enable; }
bool EdgePositionDefectParams::get_filter_left_defect_enabled() const { return filter_left_; }
void EdgePositionDefectParams::enable_filter_right_defect(bool enable) { filter_right_ = enable; }
bool EdgePositionDefectParams::get_filter_right_defect_enabled() const { return filter_right_; }

// Gives in one call the same two flags as the separate left and right getters.
void EdgePositionDefectParams::get_filter_defect_enabled(bool &left, bool &right) const {
    left = filter_left_;
    right = filter_right_;
}

// A sort type naming no enumerator is refused (nothing stored).
void EdgePositionDefectParams::set_defects_sort_type(EdgeFlawSortType sort_type) {
    // Nothing is returned, so a caller who needs to know whether the type was taken has to read it
    // back with the getter.
    if (sort_known(sort_type)) sort_type_ = sort_type;
}
EdgeFlawSortType EdgePositionDefectParams::get_defects_sort_type() const { return sort_type_; }

// Zero is accepted; only negative counts are refused, and then the old count stays.
bool EdgePositionDefectParams::set_defect_max_num(int max_num) {
    if (max_num < 0) return false;
    max_num_ = max_num;
    return true;
}

int EdgePositionDefectParams::get_defect_max_num() const { return max_num_; }

// Needed because the constructor stores its arguments unchecked, while the setters let only valid
// values in. Ranges are tested even when their switch is off: a size range of 5 to 2 makes the
// record invalid although size filtering is disabled.
bool EdgePositionDefectParams::is_valid() {
    return bounds_ok(distance_min_, distance_max_) && bounds_ok(size_min_, size_max_) &&
           bounds_ok(area_min_, area_max_) && max_num_ >= 0 && sort_known(sort_type_);
}

// ---- gap parameters -------------------------------------------------------------------

EdgeGapParams::EdgeGapParams(bool enabled, double size_min, double size_max, int max_num, bool ignore_gap_end,
                             EdgeFlawSortType sort_type)
    : enabled_(enabled),
      size_min_(size_min),
      size_max_(size_max),
      max_num_(max_num),
      ignore_gap_end_(ignore_gap_end),
      sort_type_(sort_type) {}

void EdgeGapParams::enable_gap(bool enable) { enabled_ = enable; }
bool EdgeGapParams::get_gap_enabled() const { return enabled_; }

// Keeps the old range on refusal. For gaps of 3 and more, pass 3 and infinity.
bool EdgeGapParams::set_gap_size(double min_size, double max_size) {
    return store_bounds(min_size, max_size, size_min_, size_max_);
}

void EdgeGapParams::get_gap_size(double &min_size, double &max_size) const {
    min_size = size_min_;
    max_size = size_max_;
}

// Takes zero and up, as the maximum count of defects does.
bool EdgeGapParams::set_gap_maxnum(int max_num) {
    if (max_num < 0) return false;
    max_num_ = max_num;
    return true;
}

int EdgeGapParams::get_gap_maxnum() const { return max_num_; }
void EdgeGapParams::enable_ignore_gap_end(bool enable) { ignore_gap_end_ = enable; }
bool EdgeGapParams::get_ignore_gap_end_enabled() const { return ignore_gap_end_; }
void EdgeGapParams::set_gaps_sort_type(EdgeFlawSortType sort_type) {
    // An unknown type is dropped without notice and the current order stays in force.
    if (sort_known(sort_type)) sort_type_ = sort_type;
}
EdgeFlawSortType EdgeGapParams::get_gaps_sort_type() const { return sort_type_; }

// Covers what the constructor lets through unchecked. The range, count and sort type have to be
// valid even while gaps are switched off.
bool EdgeGapParams::is_valid() { return bounds_ok(size_min_, size_max_) && max_num_ >= 0 && sort_known(sort_type_); }

}  // namespace zenv
