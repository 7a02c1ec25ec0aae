#pragma once

// Regions: ordered lists of pixel sets on the region engine, their set
// logic, morphology, connected parts, measures and selection.
//
// A Region holds a list of regions, each a pixel set with a label (255 for
// foreground, 0 for background and holes). Copies share the pixel data
// until one side is given a new value (every method is const and returns a
// new Region). See docs/architecture/regions.md for the rules.

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"

namespace zenv {

namespace detail {
struct RegionList;
}

class ZENV_EXPORTS Region {
public:
    enum RegionMorphType {
        kRegionMorphErode = 0,
        kRegionMorphDilate = 1,
        kRegionMorphOpen = 2,
        kRegionMorphClose = 3,
    };
    enum RegionMorphShape {
        kMorphRect = 0,
        kMorphCircle = 2,
    };
    enum ConnectivityType {
        kSingleWholeImageRegion = -1,
        kForegroundOnly = 0,
        kAllRegions = 1,
        kRegionAndHole = 2,
    };
    enum FeatureType {
        kMaxArea,
        kLabel,
        kArea,
        kRow,
        kColumn,
        kWidth,
        kHeight,
        kRow1,
        kColumn1,
        kRow2,
        kColumn2,
        kCircularity,
        kCompactness,
        kBoundaryLength,
        kConvexity,
        kRectangularity,
        kOuterRadius,
        kInnerRadius,
        kInnerWidth,
        kInnerHeight,
        kRoundness,
        kConnectNum,
        kHolesNum,
        kOrientation,
        kMassCenterRow,
        kMassCenterColumn,
        kMinAreaRectLongSide,
        kMinAreaRectShortSide,
        kMinAreaRectCenterRow,
        kMinAreaRectCenterColumn,
        kMinAreaRectAngle,
        kMomentX2nd,
        kMomentY2nd,
    };
    enum SelectLogic {
        kAnd = 0,
        kOr = 1,
    };
    enum ShapeTransType {
        kConvex,
        kEllipse,
        kOuterCircle,
        kInnerCircle,
        kBoundingBox,
        kMinAreaRect,
        kInnerRectangle,
    };
    enum SortMode {
        kFirstPoint,
        kLastPoint,
        kLowerLeft,
        kLowerRight,
        kUpperLeft,
        kUpperRight,
        kCharacter,
    };

    // One filter of select_shape: a region passes when min <= its feature
    // <= max. The last member is not read. A default filter is all zero
    // bits, then feature kLabel and the whole double range.
    struct SelectFeature {
        SelectFeature() {
            std::memset(static_cast<void*>(this), 0, sizeof(*this));
            feature = kLabel;
            min = -DBL_MAX;
            max = DBL_MAX;
        }
        FeatureType feature;
        double min;
        double max;
        std::uint64_t reserved;
    };

    Region();
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    virtual ~Region();

    // The pixels of a one-channel image with lo <= v <= hi (outside that
    // range with invert), within the nonzero pixels of a non-empty mask of
    // the image's size: one region, label 255.
    Region(const Mat& image, int lo = 128, int hi = 255, bool invert = false, const Mat& mask = Mat());
    // The same within the pixels of the image that a shape covers.
    Region(const Mat& image, int lo, int hi, bool invert, const lumenfold::geometry::IGeometry& shape);
    // The pixels a shape covers (a line or ray alone covers none).
    explicit Region(const lumenfold::geometry::IGeometry& shape);
    // Runs: row, first column, last column (equal lengths, first <= last).
    Region(const std::vector<short>& rows, const std::vector<short>& firsts, const std::vector<short>& lasts);

    bool empty() const;
    size_t size() const;
    Region get_region(size_t index) const;
    Region concat(const Region& other) const;
    unsigned char label() const;
    void get_region_runs(std::vector<short>& rows, std::vector<short>& firsts, std::vector<short>& lasts) const;
    Mat to_mat(const Size& size = Size()) const;

    Region dilation_rectangle(const Size& size) const;
    Region dilation_circle(size_t radius) const;
    Region erosion_rectangle(const Size& size) const;
    Region erosion_circle(size_t radius) const;
    Region opening_rectangle(const Size& size) const;
    Region opening_circle(size_t radius) const;
    Region closing_rectangle(const Size& size) const;
    Region closing_circle(size_t radius) const;
    Region morphology(RegionMorphType type, const Size& size, RegionMorphShape shape = kMorphRect) const;

    Region intersection(const Region& other) const;
    Region union2(const Region& other) const;
    Region union_all() const;
    Region complement(const lumenfold::geometry::Rect2i& rect = lumenfold::geometry::Rect2i()) const;
    Region difference(const Region& other) const;
    Region symm_difference(const Region& other) const;
    Region connection(ConnectivityType type = kForegroundOnly,
                      const lumenfold::geometry::Rect2i& rect = lumenfold::geometry::Rect2i()) const;
    Region fill_up(double min_area = 0.0, double max_area = 1.7976931348623157e+308) const;
    Region transform_translate(int dx, int dy) const;
    bool cover_point(const Point2f& point) const;
    Region shape_transform(ShapeTransType type) const;

    std::vector<double> area() const;
    std::vector<lumenfold::geometry::Point2f> mass_center() const;
    std::vector<lumenfold::geometry::Point2f> geom_center() const;
    std::vector<double> x_second_moment() const;
    std::vector<double> y_second_moment() const;
    std::vector<lumenfold::geometry::Radian> orientation() const;
    std::vector<double> circularity() const;
    std::vector<double> roundness() const;
    std::vector<double> convexity() const;
    std::vector<double> compactness() const;
    std::vector<double> rectangularity() const;
    std::vector<lumenfold::geometry::Rect2i> bounding_box() const;
    std::vector<lumenfold::geometry::RotateRect2f> min_area_rect() const;
    std::vector<lumenfold::geometry::Rect2i> inner_rectangle() const;
    std::vector<lumenfold::geometry::Circle2f> bounding_circle() const;
    std::vector<lumenfold::geometry::Circle2f> inner_circle() const;
    std::vector<lumenfold::geometry::Ellipse2f> elliptic_axis() const;
    std::vector<lumenfold::geometry::Ring2i> convex_hull() const;
    std::vector<double> region_features(FeatureType feature) const;
    bool min_max_gray(const Mat& image, std::vector<uchar>& mins, std::vector<uchar>& maxs) const;
    bool mean_gray(const Mat& image, std::vector<double>& means) const;
    bool mean_std_dev_gray(const Mat& image, std::vector<double>& means, std::vector<double>& std_devs) const;

    Region select_shape(const std::vector<SelectFeature>& features, SelectLogic logic = kAnd) const;
    Region sort_region(SortMode mode, int rows = 0, bool descending = false, double row_tolerance = 0.15) const;
    std::vector<lumenfold::geometry::MultiPolygon2i> find_contours(bool holes = true, bool simplify = false) const;

private:
    explicit Region(std::shared_ptr<const detail::RegionList> data);
    std::shared_ptr<const detail::RegionList> data_;
    friend struct detail::RegionList;
};

}  // namespace zenv
