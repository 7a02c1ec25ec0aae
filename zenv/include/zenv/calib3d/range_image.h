#pragma once

// Range images and the tools that measure them against a plane. Rules in
// docs/architecture/calib3d.md, "Conventions" and "Range images".
//
// A range image is a 32FC1, 64FC1 or 16UC1 image of values with an offset
// and a resolution (x, y, z each): pixel (col, row) holding v is the point
// (ox + col·rx, oy + row·ry, oz + v·rz); NaN (0 in 16U) marks no value.
// The offset must be finite and the resolution positive and finite:
// set_offset and set_resolution raise ValueError otherwise (the image
// unchanged), and every tool gives false for an image loaded with others.
// The height of a point is its signed distance to the plane, positive on the
// side the plane's normal points to.
//
// The masked tools use the pixels of their rectangle that lie in the image,
// hold a value and, when a mask is set, read non-zero in the mask at (x − ox,
// y − oy) for the mask offset (ox, oy): a pixel beyond the mask is not used.
// A tool loaded from an archive may hold settings its setters refuse (a
// mask that is not 8UC1, tail fractions outside [0, 0.5)): its execute then
// gives false and changes nothing.
//
// - RangeImageProcessor::range_filter keeps the values whose height lies in
//   [low, high] (outside it when `keep_inside` is false); the others, and
//   with `fill_invalid` the pixels without a value, take the fill: kFillZero
//   the value 0 (in 16U also the mark of no value), kFillStaturatedTrunc the value at the nearer
//   bound's height, kFillPlaneValues the plane's own value (height 0). False
//   for an empty source, an invalid plane, low > high or NaN bounds, a plane
//   parallel to the z axis when a fill needs the value at a height, or an
//   unknown fill.
// - RangeImageProcessor::transform_height writes the height (|h| when
//   `absolute`) plus `offset` into a 32FC1 or 64FC1 destination (64F for a
//   64F source) of the source's size, offset and x, y resolution, with z
//   offset 0 and z resolution 1; pixels without a value take the fill (zero
//   or plane fills: NaN; kFillStaturatedTrunc: `offset`). The source may be
//   the destination.
// - HeightCalculator::execute: mean, median, minimum, maximum, population σ,
//   the tails (quantiles at the low fraction and at 1 − the high one, NumPy's
//   linear rule) and the count of the used pixels whose height passes the
//   height filter; false (the last results kept) when no pixel is used, the
//   plane is invalid, the rectangle is empty or a statistic is not a number
//   (infinite values). With need_histogram the heights are kept for
//   compute_histogram (bin_num bins over [low, high), more than 2^26 bins
//   raise ValueError).
// - Plane3DEstimator::execute fits the plane model's plane (normal toward
//   +z) to the used pixels' points (a rectangle) or to the listed pixels:
//   each point the pixel's own (kSinglePoint), or from the points of the
//   valid values in the neighbour window around it: their mean
//   (kNeighborhood), or the point of the median z (kNeighborhoodMedian; the
//   mean of the two middle ones for an even count), so a window cut by the
//   image's edge still gives a point of a plane it samples; RMS of the orthogonal residuals; the points
//   kept when asked. False for fewer than 3 points or collinear ones.
// - VolumeCalculator::execute: Σ (Z − plane Z) · |rx·ry| over the used
//   pixels whose height is at least the minimum height, the count of those
//   pixels through `count` when given; false for a plane parallel to the z
//   axis or a rectangle that misses the image.

#include <cstdint>
#include <vector>

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/rect.h"
#include "zenv/calib3d/geometry3d.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

class ZENV_EXPORTS RangeImage {
public:
    RangeImage();
    virtual ~RangeImage();
#ifndef SWIG
    RangeImage(const RangeImage &o)
        : image_data_(o.image_data_), offset_x_(o.offset_x_), offset_y_(o.offset_y_), offset_z_(o.offset_z_),
          resolution_x_(o.resolution_x_), resolution_y_(o.resolution_y_), resolution_z_(o.resolution_z_) {}
    RangeImage &operator=(const RangeImage &o) {
        image_data_ = o.image_data_;
        offset_x_ = o.offset_x_;
        offset_y_ = o.offset_y_;
        offset_z_ = o.offset_z_;
        resolution_x_ = o.resolution_x_;
        resolution_y_ = o.resolution_y_;
        resolution_z_ = o.resolution_z_;
        return *this;
    }
#endif

    // A copy with its own pixels.
    RangeImage clone() const;
    bool empty() const;
    Size size() const;
    // False (nothing changed) for an empty image, more than one channel or a
    // depth other than 32F, 64F and 16U; `deep_copy` stores a copy of the
    // pixels, else the image shares them.
    bool set_image_data(const Mat &image, bool deep_copy = false);
    const Mat &get_image_data() const;
    Mat &get_image_data();
    void set_offset(double x, double y, double z);
    void get_offset(double &x, double &y, double &z) const;
    void set_resolution(double x, double y, double z);
    void get_resolution(double &x, double &y, double &z) const;

#ifndef SWIG
    Mat image_data_;
    double offset_x_, offset_y_, offset_z_;
    double resolution_x_, resolution_y_, resolution_z_;
#endif
};

class ZENV_EXPORTS RangeImageProcessor {
public:
    enum OuterFillType {
        kFillZero = 0,
        kFillStaturatedTrunc = 1,
        kFillPlaneValues = 2,
    };

    RangeImageProcessor();
    virtual ~RangeImageProcessor();
#ifndef SWIG
    RangeImageProcessor(const RangeImageProcessor &) {}
    RangeImageProcessor &operator=(const RangeImageProcessor &) { return *this; }
#endif

    static bool range_filter(const RangeImage &src, RangeImage &dst, const Plane3D &plane, double low, double high,
                             bool keep_inside = true, bool fill_invalid = false, OuterFillType fill = kFillZero);
    static bool transform_height(const RangeImage &src, RangeImage &dst, const Plane3D &plane, bool absolute = false,
                                 double offset = 0.0, OuterFillType fill = kFillZero);
};

class ZENV_EXPORTS HeightCalculator {
public:
    enum HeightFilterType {
        kDisableHeightFilter = 0,
        kIncludeValuesInRange = 1,
        kExcludeValuesInRange = 2,
    };

    HeightCalculator();
    virtual ~HeightCalculator();
#ifndef SWIG
    HeightCalculator(const HeightCalculator &o)
        : height_filter_type_(o.height_filter_type_), low_tail_frac_(o.low_tail_frac_),
          high_tail_frac_(o.high_tail_frac_), height_min_(o.height_min_), height_max_(o.height_max_),
          mask_offset_(o.mask_offset_.x, o.mask_offset_.y), mask_(o.mask_), need_histogram_(o.need_histogram_),
          mean_(o.mean_), median_(o.median_), minimum_(o.minimum_), maximum_(o.maximum_), low_tail_(o.low_tail_),
          high_tail_(o.high_tail_), sigma_(o.sigma_), used_pixel_count_(o.used_pixel_count_), heights_(o.heights_) {}
    HeightCalculator &operator=(const HeightCalculator &o) {
        height_filter_type_ = o.height_filter_type_;
        low_tail_frac_ = o.low_tail_frac_;
        high_tail_frac_ = o.high_tail_frac_;
        height_min_ = o.height_min_;
        height_max_ = o.height_max_;
        mask_offset_.x = o.mask_offset_.x;
        mask_offset_.y = o.mask_offset_.y;
        mask_ = o.mask_;
        need_histogram_ = o.need_histogram_;
        mean_ = o.mean_;
        median_ = o.median_;
        minimum_ = o.minimum_;
        maximum_ = o.maximum_;
        low_tail_ = o.low_tail_;
        high_tail_ = o.high_tail_;
        sigma_ = o.sigma_;
        used_pixel_count_ = o.used_pixel_count_;
        heights_ = o.heights_;
        return *this;
    }
#endif

    // False (nothing changed) for a mask that is not 8UC1 or is empty.
    bool set_mask(const Mat &mask);
    Mat get_mask() const;
    void set_mask_offset(const lumenfold::geometry::Point2i &offset);
    lumenfold::geometry::Point2i get_mask_offset() const;
    void clear_mask();
    void need_histogram(bool need = true);
    bool get_need_histogram() const;
    // Fractions in [0, 0.5); else false, nothing changed.
    bool set_tail_frac(double low, double high);
    void get_tail_frac(double &low, double &high) const;
    // Finite bounds with min <= max; else false, nothing changed.
    bool set_height_range(double min, double max);
    void get_height_range(double &min, double &max) const;
    void set_height_filter_type(HeightFilterType type);
    HeightFilterType get_height_filter_type() const;
    bool execute(const RangeImage &image, const lumenfold::geometry::Rect2i &rect, const Plane3D &plane);
    double get_mean() const;
    double get_median() const;
    double get_minimum() const;
    double get_maximum() const;
    double get_low_tail() const;
    double get_high_tail() const;
    double get_sigma() const;
    unsigned long long get_used_pixel_count() const;
    // The counts of the last execute's heights in bin_num equal bins over
    // [low, high); false without kept heights or for no bins, bounds that
    // are not finite or low >= high.
    bool compute_histogram(int bin_num, double low, double high, std::vector<unsigned long long> &hist);

#ifndef SWIG
    HeightFilterType height_filter_type_;
    double low_tail_frac_, high_tail_frac_;
    double height_min_, height_max_;
    lumenfold::geometry::Point2i mask_offset_;
    Mat mask_;
    bool need_histogram_;
    double mean_, median_, minimum_, maximum_, low_tail_, high_tail_, sigma_;
    unsigned long long used_pixel_count_;
    std::vector<double> heights_;
#endif
};

class ZENV_EXPORTS Plane3DEstimator {
public:
    enum PointSampleType {
        kSinglePoint = 0,
        kNeighborhood = 1,
        kNeighborhoodMedian = 2,
    };

    Plane3DEstimator();
    virtual ~Plane3DEstimator();
#ifndef SWIG
    Plane3DEstimator(const Plane3DEstimator &o)
        : keep_fit_points_(o.keep_fit_points_), points_sample_type_(o.points_sample_type_),
          neighbor_window_(o.neighbor_window_), mask_(o.mask_), mask_offset_(o.mask_offset_.x, o.mask_offset_.y),
          fitted_points_(o.fitted_points_), rms_(o.rms_) {}
    Plane3DEstimator &operator=(const Plane3DEstimator &o) {
        keep_fit_points_ = o.keep_fit_points_;
        points_sample_type_ = o.points_sample_type_;
        neighbor_window_ = o.neighbor_window_;
        mask_ = o.mask_;
        mask_offset_.x = o.mask_offset_.x;
        mask_offset_.y = o.mask_offset_.y;
        fitted_points_ = o.fitted_points_;
        rms_ = o.rms_;
        return *this;
    }
#endif

    void set_keep_fit_points(bool keep = true);
    bool keep_fit_points() const;
    void set_points_sample_type(PointSampleType type);
    PointSampleType get_points_sample_type() const;
    // Odd positive width and height; else false, nothing changed.
    bool set_neighbor_window(const Size &window);
    Size get_neighbor_window() const;
    bool set_mask(const Mat &mask);
    Mat get_mask() const;
    void set_mask_offset(const lumenfold::geometry::Point2i &offset);
    lumenfold::geometry::Point2i get_mask_offset() const;
    void clear_mask();
    bool execute(const RangeImage &image, const std::vector<lumenfold::geometry::Point2i> &points, Plane3D &estimate);
    bool execute(const RangeImage &image, const lumenfold::geometry::Rect2i &rect, Plane3D &estimate);
    double get_rms() const;
    const std::vector<Point3d> &get_fitted_points() const;

#ifndef SWIG
    bool keep_fit_points_;
    PointSampleType points_sample_type_;
    Size neighbor_window_;
    Mat mask_;
    lumenfold::geometry::Point2i mask_offset_;
    std::vector<Point3d> fitted_points_;
    double rms_;
#endif
};

class ZENV_EXPORTS VolumeCalculator {
public:
    VolumeCalculator();
    virtual ~VolumeCalculator();
#ifndef SWIG
    VolumeCalculator(const VolumeCalculator &o)
        : mask_(o.mask_), mask_offset_(o.mask_offset_.x, o.mask_offset_.y), minimum_height_(o.minimum_height_) {}
    VolumeCalculator &operator=(const VolumeCalculator &o) {
        mask_ = o.mask_;
        mask_offset_.x = o.mask_offset_.x;
        mask_offset_.y = o.mask_offset_.y;
        minimum_height_ = o.minimum_height_;
        return *this;
    }
#endif

    bool set_mask(const Mat &mask);
    Mat get_mask() const;
    void set_mask_offset(const lumenfold::geometry::Point2i &offset);
    lumenfold::geometry::Point2i get_mask_offset() const;
    void clear_mask();
    // False (nothing changed) for NaN.
    bool set_minimum_height(double height);
    double get_minimum_height() const;
    bool execute(const RangeImage &image, const lumenfold::geometry::Rect2i &rect, const Plane3D &plane,
                 double &volume, int *count = nullptr);

#ifndef SWIG
    Mat mask_;
    lumenfold::geometry::Point2i mask_offset_;
    double minimum_height_;
#endif
};

}  // namespace zenv
