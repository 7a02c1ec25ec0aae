#pragma once

// The basic blob extractor: a threshold, an optional mask placed at an
// offset, morphology steps of 3 x 1, 1 x 3 and 3 x 3 rectangles, a
// connectivity type and a minimum area; each execute makes a new
// BlobHierarchies. See docs/architecture/blobs.md.

#include <memory>
#include <vector>

#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rect.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/inspection/blob_hierarchies.h"

namespace zenv {

namespace detail {
struct ExtractBlobsSettings;
}

class ZENV_EXPORTS ExtractBlobs {
public:
    // Morphology steps applied to the binary image before labelling.
    enum MorphOpType {
        kDilate3x1 = 0,
        kDilate1x3 = 1,
        kDilate3x3 = 2,
        kErode3x1 = 3,
        kErode1x3 = 4,
        kErode3x3 = 5,
        kOpen3x1 = 6,
        kOpen1x3 = 7,
        kOpen3x3 = 8,
        kClose3x1 = 9,
        kClose1x3 = 10,
        kClose3x3 = 11,
        kDilate = 12,
        kErode = 13,
        kOpen = 14,
        kClose = 15,
    };

    ExtractBlobs();
    ExtractBlobs(const ExtractBlobs& other)
        : settings_(other.settings_), result_(other.result_), min_area_(other.min_area_), invert_(other.invert_) {}
    ExtractBlobs& operator=(const ExtractBlobs& other) {
        settings_ = other.settings_;
        result_ = other.result_;
        min_area_ = other.min_area_;
        invert_ = other.invert_;
        return *this;
    }
    virtual ~ExtractBlobs();

    // Foreground: v >= thresh (v < thresh with invert).
    void segment_thresh(int thresh, bool invert = false);
    // The analysed pixels: nonzero mask pixels (one 8-bit channel), the
    // mask's (0, 0) at the offset in the image; false for another mask.
    bool set_mask(const Mat& mask);
    void set_mask_offset(const lumenfold::geometry::Point2i& offset);
    void clear_mask();
    // The 3 x 1 and 1 x 3 steps of kDilate, kErode, kOpen or kClose with a
    // rectangle of the size (odd sides); false for other operations or sizes.
    static bool get_morph_ops_vec(std::vector<MorphOpType>& ops, MorphOpType op, Size size);
    void morph_ops(const std::vector<MorphOpType>& ops);
    void connectivity_type(BlobHierarchies::ConnectivityType type);
    void set_minimum_area(int area);
    // A Rect2i is a pixel range; circles and rings cover pixels by the shape
    // rule. False when nothing can be analysed.
    bool execute(const Mat& image, const lumenfold::geometry::Rect2i& roi);
    bool execute(const Mat& image, const lumenfold::geometry::Circle2f& roi);
    bool execute(const Mat& image, const lumenfold::geometry::Ring2i& roi);
    // The last execute's result (an empty pointer before the first).
    BlobHierarchies::Ptr get_blob_hierarchies();

private:
    std::shared_ptr<detail::ExtractBlobsSettings> settings_;
    std::shared_ptr<BlobHierarchies> result_;
    int min_area_ = 0;
    bool invert_ = false;
};

}  // namespace zenv
