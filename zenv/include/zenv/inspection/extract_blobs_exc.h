#pragma once

// The extended blob extractor: segmentation (a threshold, a range, mean and
// standard deviation, or adaptive), morphology steps, connectivity, minimum
// area, hole filling, feature filters and a sort order; the extracted blobs
// are BlobExc records in a list the extractor owns. A handle: copies share
// the settings and the results. See docs/architecture/blobs.md.

#include <memory>
#include <vector>

#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/polygon.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"
#include "zenv/inspection/blob_defs.h"
#include "zenv/inspection/blob_exc.h"
#include "zenv/inspection/handle.h"

namespace zenv {

namespace detail {
struct ExtractBlobsExcImpl;
}

class ZENV_EXPORTS ExtractBlobsExc {
public:
    enum FilterType {
        kLabel = 0,
        kArea = 1,
        kAngle = 2,
        kBBoxCenterX = 3,
        kBBoxCenterY = 4,
        kBBoxX = 5,
        kBBoxY = 6,
        kBBoxBottomRightX = 7,
        kBBoxBottomRightY = 8,
        kBBoxWidth = 9,
        kBBoxHeight = 10,
        kMassCenterX = 11,
        kMassCenterY = 12,
        kMinRectLongSide = 13,
        kMinRectShortSide = 14,
        kMinRectCenterX = 15,
        kMinRectCenterY = 16,
        kMinRectAngle = 17,
        kCircularity = 18,
        kRectangularity = 19,
    };
    enum FilterLogic {
        kAnd = 0,
        kOr = 1,
    };

    ExtractBlobsExc();
    virtual ~ExtractBlobsExc();
    ExtractBlobsExc(const ExtractBlobsExc& other);
    ExtractBlobsExc& operator=(const ExtractBlobsExc& other);

    // Segmentation (the flag selects the complement): v >= thresh;
    // lo <= v <= hi; mean - lower * sd <= v <= mean + upper * sd over the
    // analysed area; v > (block_size x block_size local mean) - c (8-bit).
    void set_segment_thresh(int thresh, bool invert = false);
    void set_segment_thresh_range(int lo, int hi, bool invert = false);
    void set_segment_mean_std_dev(double lower, double upper, bool invert = false);
    void set_segment_adaptive(int block_size, double c = 0.0, bool invert = false);
    void add_morph_ops(MorphologyTypes op, MorphShapes shape, const Size& size);
    void clear_morph_ops();
    void set_connectivity_type(BlobConnectivityType type);
    void clear_connectivity_type();
    void set_minimum_area(int area);
    // A blob passes a filter when lo <= feature <= hi (outside with invert).
    void add_filter(FilterType feature, double lo, double hi, bool invert = false);
    void set_filter_logic(FilterLogic logic);
    void clear_filters();
    void set_sort(FilterType feature, bool descending = false);
    void clear_sort();
    void set_fill_up(bool fill = false, double min_area = 0.0, double max_area = 1.7976931348623157e+308);
    void set_cal_gray_val(bool on = false);
    bool execute(const Mat& image, const lumenfold::geometry::IGeometry& roi);
    bool execute(const Mat& image);
    const BlobExc& get_blob(int index) const;
    const std::vector<BlobExc>& get_all_blobs() const;
    void draw_blob(Mat& image, int index = -1) const;
    int blob_count() const;
    std::vector<lumenfold::geometry::Ring2i> get_contours() const;
    bool to_multipolygon(lumenfold::geometry::MultiPolygon2i& polygons, bool holes = false) const;
    void cal_blob_hierarchies();

private:
    std::shared_ptr<detail::ExtractBlobsExcImpl> impl_;
};

#ifndef SWIG
ZENV_HANDLE_COPY_MEMBERS(ExtractBlobsExc)
// Gives up the extractor's share of its implementation.
__attribute__((used)) inline ExtractBlobsExc::~ExtractBlobsExc() {}
#endif

}  // namespace zenv
