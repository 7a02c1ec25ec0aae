// Range images and the settings of their tools: construction and accessors.
// Rules in zenv/calib3d/range_image.h.

#include <cmath>

#include "calib3d/range/range_pixels.h"
#include "core/system/raise.h"
#include "zenv/calib3d/range_image.h"

namespace zenv {

namespace geo = lumenfold::geometry;

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// Called by the two RangeImage setters that return void, which therefore report bad arguments by
// throwing ArgumentsError where the other setters return false. The caller passes its own name and
// __LINE__, so the error points at the setter and not at this helper.
[[noreturn]] void refuse(const char* msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

}  // namespace

// The five mask members of the masked tools, alike in each: a mask is empty
// or a non-empty 2-D 8UC1 matrix (another is refused with false), shared
// with the caller; the offset is copied.
#define ZN_MASKED_TOOL_MEMBERS(Tool)                                                                   \
    bool Tool::set_mask(const Mat &mask) {                                                             \
        if (!detail::mask_ok(mask)) return false;                                                      \
        mask_ = mask;                                                                                  \
        return true;                                                                                   \
    }                                                                                                  \
    Mat Tool::get_mask() const { return mask_; }                                                       \
    void Tool::set_mask_offset(const geo::Point2i &offset) {                                           \
        mask_offset_.x = offset.x;                                                                     \
        mask_offset_.y = offset.y;                                                                     \
    }                                                                                                  \
    geo::Point2i Tool::get_mask_offset() const { return geo::Point2i(mask_offset_.x, mask_offset_.y); } \
    void Tool::clear_mask() { mask_ = Mat(); }

// set_mask goes through detail::mask_ok, which fails an empty matrix, so set_mask(Mat()) returns
// false and keeps the old mask; clear_mask is the way back to using every pixel. clear_mask leaves
// the offset as it was, and it applies again to the next mask set.
ZN_MASKED_TOOL_MEMBERS(HeightCalculator)
ZN_MASKED_TOOL_MEMBERS(Plane3DEstimator)
ZN_MASKED_TOOL_MEMBERS(VolumeCalculator)

#undef ZN_MASKED_TOOL_MEMBERS

// ---- RangeImage ------------------------------------------------------------

RangeImage::RangeImage()
    : image_data_(), offset_x_(0), offset_y_(0), offset_z_(0), resolution_x_(1), resolution_y_(1), resolution_z_(1) {}
RangeImage::~RangeImage() {}

// The copy brings the offset and resolution along but shares its pixels with this image until the
// clone replaces them; without that step, writes to the result would show up here.
RangeImage RangeImage::clone() const {
    RangeImage r(*this);
    r.image_data_ = image_data_.clone();
    return r;
}

bool RangeImage::empty() const { return image_data_.empty(); }
Size RangeImage::size() const { return Size(image_data_.cols, image_data_.rows); }

// Every check comes before the assignment, so a refused matrix leaves the previous image in place.
// Without deep_copy the pixels stay shared with the caller, whose later writes change this image
// too.
bool RangeImage::set_image_data(const Mat &image, bool deep_copy) {
    if (image.empty() || image.dims != 2 || image.channels() != 1) return false;
    const int d = image.depth();
    // The same three depths as in RangeView::read. detail::with_range_type takes whatever is
    // neither 32F nor 64F as unsigned short, so a depth added here alone would be refused by read,
    // and one added to both would be read as 16U.
    if (d != ZN_32F && d != ZN_64F && d != ZN_16U) return false;
    image_data_ = deep_copy ? image.clone() : image;
    return true;
}

const Mat &RangeImage::get_image_data() const { return image_data_; }
// A matrix assigned through this reference skips the checks of set_image_data; RangeView::read
// tests type, dimensions and emptiness again before it uses the pixels.
Mat &RangeImage::get_image_data() { return image_data_; }

// Zero and negative offsets are accepted. A pixel's coordinate is offset + index * resolution:
// with offset 10 and resolution 0.5, column 4 lies at x = 12. All three values are tested before
// the first is stored, so a throw leaves the old offset whole.
void RangeImage::set_offset(double x, double y, double z) {
    if (!detail::offset_ok(x, y, z)) refuse("the offset must be finite", "set_offset", __LINE__);
    offset_x_ = x;
    offset_y_ = y;
    offset_z_ = z;
}
void RangeImage::get_offset(double &x, double &y, double &z) const {
    x = offset_x_;
    y = offset_y_;
    z = offset_z_;
}
// Zero is refused as well as negative numbers, since the range filter divides by the z resolution
// to turn heights back into raw values. As in set_offset, a throw changes nothing.
void RangeImage::set_resolution(double x, double y, double z) {
    if (!detail::resolution_ok(x, y, z))
        refuse("the resolution must be positive and finite", "set_resolution", __LINE__);
    resolution_x_ = x;
    resolution_y_ = y;
    resolution_z_ = z;
}
void RangeImage::get_resolution(double &x, double &y, double &z) const {
    x = resolution_x_;
    y = resolution_y_;
    z = resolution_z_;
}

RangeImageProcessor::RangeImageProcessor() {}
RangeImageProcessor::~RangeImageProcessor() {}

// ---- HeightCalculator --------------------------------------------------------

HeightCalculator::HeightCalculator()
    : height_filter_type_(kDisableHeightFilter), low_tail_frac_(0.05), high_tail_frac_(0.05), height_min_(0),
      height_max_(0), mask_offset_(0, 0), mask_(), need_histogram_(false), mean_(0), median_(0), minimum_(0),
      maximum_(0), low_tail_(0), high_tail_(0), sigma_(0), used_pixel_count_(0), heights_() {}
HeightCalculator::~HeightCalculator() {}

void HeightCalculator::need_histogram(bool need) {
    need_histogram_ = need;
    // Swapping with a temporary gives the memory back at once, where clear() would keep the
    // capacity. Switching the histogram on computes nothing by itself.
    if (!need) std::vector<double>().swap(heights_);
}
bool HeightCalculator::get_need_histogram() const { return need_histogram_; }

// Both fractions are tested first, so the pair changes together or not at all. Each lies below
// 0.5, so the two tails cannot add up to the whole: 0.49 and 0.49 still leave 0.02 between them.
// NaN fails the comparisons and is refused.
bool HeightCalculator::set_tail_frac(double low, double high) {
    if (!detail::tail_frac_ok(low) || !detail::tail_frac_ok(high)) return false;
    low_tail_frac_ = low;
    high_tail_frac_ = high;
    return true;
}
void HeightCalculator::get_tail_frac(double &low, double &high) const {
    low = low_tail_frac_;
    high = high_tail_frac_;
}
bool HeightCalculator::set_height_range(double min, double max) {
    // The finite tests are needed besides the order test, because min > max is false when either
    // is NaN. Equal bounds are accepted.
    if (!std::isfinite(min) || !std::isfinite(max) || min > max) return false;
    height_min_ = min;
    height_max_ = max;
    return true;
}
void HeightCalculator::get_height_range(double &min, double &max) const {
    min = height_min_;
    max = height_max_;
}
// Independent of set_height_range: storing a range does not switch the filter on, and the type
// starts as kDisableHeightFilter.
void HeightCalculator::set_height_filter_type(HeightFilterType type) { height_filter_type_ = type; }
HeightCalculator::HeightFilterType HeightCalculator::get_height_filter_type() const { return height_filter_type_; }
// This and the getters below return stored results, which start at 0. Changing the mask, tails,
// range or filter type neither recomputes nor resets them, so they may belong to earlier settings.
double HeightCalculator::get_mean() const { return mean_; }
double HeightCalculator::get_median() const { return median_; }
double HeightCalculator::get_minimum() const { return minimum_; }
double HeightCalculator::get_maximum() const { return maximum_; }
double HeightCalculator::get_low_tail() const { return low_tail_; }
double HeightCalculator::get_high_tail() const { return high_tail_; }
double HeightCalculator::get_sigma() const { return sigma_; }
unsigned long long HeightCalculator::get_used_pixel_count() const { return used_pixel_count_; }

// ---- Plane3DEstimator --------------------------------------------------------

Plane3DEstimator::Plane3DEstimator()
    : keep_fit_points_(false), points_sample_type_(kSinglePoint), neighbor_window_(3, 3), mask_(),
      mask_offset_(0, 0), fitted_points_(), rms_(0) {}
Plane3DEstimator::~Plane3DEstimator() {}

// Unlike need_histogram(false), switching this off does not release the points already stored.
void Plane3DEstimator::set_keep_fit_points(bool keep) { keep_fit_points_ = keep; }
bool Plane3DEstimator::keep_fit_points() const { return keep_fit_points_; }
void Plane3DEstimator::set_points_sample_type(PointSampleType type) { points_sample_type_ = type; }
Plane3DEstimator::PointSampleType Plane3DEstimator::get_points_sample_type() const { return points_sample_type_; }
bool Plane3DEstimator::set_neighbor_window(const Size &window) {
    // Odd sides give the window a centre pixel: 5 x 3 reaches two columns and one row to either
    // side, and 1 x 1 is the pixel alone. The sign tests are needed too, since -3 % 2 is -1 in C++
    // and would pass as odd.
    if (window.width <= 0 || window.height <= 0 || window.width % 2 == 0 || window.height % 2 == 0) return false;
    neighbor_window_ = window;
    return true;
}
Size Plane3DEstimator::get_neighbor_window() const { return neighbor_window_; }
double Plane3DEstimator::get_rms() const { return rms_; }
// The reference is to the estimator's own vector: it must not outlive the estimator, and its
// contents change when the vector does. Copy it to keep the points.
const std::vector<Point3d> &Plane3DEstimator::get_fitted_points() const { return fitted_points_; }

// ---- VolumeCalculator --------------------------------------------------------

VolumeCalculator::VolumeCalculator() : mask_(), mask_offset_(0, 0), minimum_height_(0) {}
VolumeCalculator::~VolumeCalculator() {}

bool VolumeCalculator::set_minimum_height(double height) {
    // Only NaN is refused, as every ordering comparison with it would be false; negative and
    // infinite heights are accepted, unlike in set_height_range.
    if (std::isnan(height)) return false;
    minimum_height_ = height;
    return true;
}
double VolumeCalculator::get_minimum_height() const { return minimum_height_; }

}  // namespace zenv
