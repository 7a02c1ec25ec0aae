// The region logic operation: two polygon sets combined by the geometry
// library's overlays, rounded to integers, rasterised on the image.

#include <algorithm>
#include <cmath>

#include "core/mat/dest.h"
#include "core/mat/mat_internal.h"
#include "lumenfold/geometry/measures.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/inspection/region_logic.h"

namespace zenv {

namespace geo = lumenfold::geometry;

namespace {

// A polygon set whose coordinates are all finite.
bool finite(const geo::MultiPolygon2f& m) {
    // The outer ring and each hole pass through this same test. A set without polygons or points
    // passes, as there is nothing to reject.
    auto ring_ok = [](const geo::Ring2f& r) {
        for (const auto& p : r)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        return true;
    };
    for (const auto& p : m) {
        if (!ring_ok(p.outer)) return false;
        for (const auto& h : p.inners)
            if (!ring_ok(h)) return false;
    }
    return true;
}

}  // namespace

RegionLogicOperation::RegionLogicOperation()
    : operation_(kUnion), crop_image_(false), keep_image_size_(false), fill_color_(0, 0, 0, 0) {}

bool RegionLogicOperation::set_region1(const geo::MultiPolygon2i& region) { return set_region1(geo::MultiPolygon2f(region)); }

// The test comes before the assignment, so a refused region leaves the earlier one in use.
bool RegionLogicOperation::set_region1(const geo::MultiPolygon2f& region) {
    if (!finite(region)) return false;
    region1_ = region;
    return true;
}

bool RegionLogicOperation::set_region2(const geo::MultiPolygon2i& region) { return set_region2(geo::MultiPolygon2f(region)); }

bool RegionLogicOperation::set_region2(const geo::MultiPolygon2f& region) {
    if (!finite(region)) return false;
    region2_ = region;
    return true;
}

// The range test depends on kUnion being the first and kSymmetricDifference the last enumerator; a
// new operation must lie between them and get its own case in execute().
void RegionLogicOperation::set_operation(OperatorType operation) {
    if (operation < kUnion || operation > kSymmetricDifference)
        detail::bad_argument("Unknown region logic operation", "zenv::RegionLogicOperation::set_operation",
                             ZN_SOURCE_FILE, __LINE__);
    operation_ = operation;
}

void RegionLogicOperation::set_crop_image(bool crop) { crop_image_ = crop; }
void RegionLogicOperation::set_keep_image_size(bool keep) { keep_image_size_ = keep; }
void RegionLogicOperation::set_fill_color(const Scalar& color) { fill_color_ = color; }

// A false return leaves all three outputs as they were, since they are written only at the end.
// The limit of four channels matches the four values of the fill colour.
bool RegionLogicOperation::execute(const Mat& image, Mat& result_image, geo::MultiPolygon2i& result_region,
                                   Mat& result_mask) {
    if (image.empty() || image.dims > 2 || image.channels() > 4) return false;
    geo::MultiPolygon2f combined;
    switch (operation_) {
        case kUnion: geo::union_areal(region1_, region2_, combined); break;
        case kIntersection: geo::intersection(region1_, region2_, combined); break;
        case kDifference: geo::difference(region1_, region2_, combined); break;
        default: geo::sym_difference(region1_, region2_, combined); break;
    }
    // Rounding comes before the rasterising, so the mask and the returned polygons describe the
    // same integer shape.
    const geo::MultiPolygon2i rounded = geo::convert_to_int(combined);
    // The covered pixels of the image.
    const runs::PixelSet set =
        runs::from_rows(raster::window_runs(raster::from_geometry(rounded), 0, 0, image.cols, image.rows));
    // Also reached when the combined shape is not empty but covers no pixel of this image.
    if (set.empty()) return false;
    Mat mask(image.rows, image.cols, ZN_8UC1, Scalar(0));
    runs::paint(set, mask, 255);
    // The output starts in the fill colour, and the masked copy then replaces the covered pixels
    // alone.
    Mat out(image.rows, image.cols, image.type(), fill_color_);
    image.copy_to(out, mask);
    Rect frame(0, 0, image.cols, image.rows);
    // Keeping the image size wins over cropping when both are set. The image and the mask share
    // one frame, so they stay aligned.
    if (crop_image_ && !keep_image_size_) frame = set.bounds();
    // The clone gives the result its own pixels; a plain view would hold on to the whole full-size
    // buffer.
    Mat img = out(frame).clone();
    Mat msk = mask(frame).clone();
    // The outputs may be the input's own header: every result is made first.
    detail::deliver(img, result_image);
    detail::deliver(msk, result_mask);
    // The polygons stay in the coordinates of the full input image, even when the image and mask
    // have been cropped.
    result_region = rounded;
    return true;
}

}  // namespace zenv
