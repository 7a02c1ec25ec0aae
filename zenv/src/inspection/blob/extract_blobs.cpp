// ExtractBlobs: settings, the extraction through the one pipeline and the
// hierarchy it makes.

#include "zenv/inspection/extract_blobs.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "imgproc/sampling/shape_cover.h"
#include "inspection/blob/hierarchy.h"
#include "inspection/blob/pipeline.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

namespace detail {

// Turns an image, a region of interest and the stored settings into a hierarchy of blobs. The
// setters keep their values until an execute call reads them, so their order before it does not
// matter. The execute overloads turn their region into pixels and share one extract function,
// which places the mask, fills the pipeline settings and makes nodes from the items found. The
// result, or null after a failed run, replaces the previous one and is what get_blob_hierarchies
// hands out. Inversion and minimum area are kept in the extractor itself, the other settings in
// this struct.
struct ExtractBlobsSettings {
    int thresh = 128;
    runs::PixelSet mask;  // in mask coordinates
    bool has_mask = false;
    lumenfold::geometry::Point2i offset;
    std::vector<ExtractBlobs::MorphOpType> ops;
    BlobHierarchies::ConnectivityType connectivity = BlobHierarchies::kWholeImageBlob;
};

}  // namespace detail

namespace {

namespace geo = lumenfold::geometry;
using blobs::blob_error;

// The rectangle of each step: 3 x 1, 1 x 3 or 3 x 3 (kDilate ... kClose
// without a size: 3 x 3).
blobs::MorphStep step_of(ExtractBlobs::MorphOpType op) {
    static const char kFunc[] = "zenv::ExtractBlobs::execute";
    static const int kOps[] = {kMorphologyDilate, kMorphologyErode, kMorphologyOpen, kMorphologyClose};
    if (op < ExtractBlobs::kDilate3x1 || op > ExtractBlobs::kClose) blob_error("Unknown morphology step", kFunc, __LINE__);
    if (op >= ExtractBlobs::kDilate) return blobs::morph_step(kOps[op - ExtractBlobs::kDilate], kMorphologyRect, Size(3, 3), kFunc);
    // Below kDilate the values run in threes, operation by operation: a value of 4 gives 4 % 3 =
    // 1, the 1 x 3 rectangle, and 4 / 3 = 1, the erosion. The enumeration and kOps must keep the
    // same order.
    const int shape = op % 3;
    const Size size = shape == 0 ? Size(3, 1) : shape == 1 ? Size(1, 3) : Size(3, 3);
    return blobs::morph_step(kOps[op / 3], kMorphologyRect, size, kFunc);
}

}  // namespace

ExtractBlobs::ExtractBlobs() : settings_(std::make_shared<detail::ExtractBlobsSettings>()) {}
ExtractBlobs::~ExtractBlobs() {}

void ExtractBlobs::segment_thresh(int thresh, bool invert) {
    settings_->thresh = thresh;
    invert_ = invert;
}

bool ExtractBlobs::set_mask(const Mat& mask) {
    if (mask.empty() || mask.dims > 2 || mask.channels() != 1 || mask.depth() != ZN_8U) return false;
    // The range 0 to 0, inverted, takes the non-zero pixels. A mask of zeros is accepted here, but
    // execute then returns false because its set is empty.
    settings_->mask = runs::threshold(mask, 0, 0, true);
    settings_->has_mask = true;
    return true;
}

void ExtractBlobs::set_mask_offset(const geo::Point2i& offset) { settings_->offset = offset; }

// The offset stays and applies to the next mask too.
void ExtractBlobs::clear_mask() {
    settings_->mask = runs::PixelSet();
    settings_->has_mask = false;
}

bool ExtractBlobs::get_morph_ops_vec(std::vector<MorphOpType>& ops, MorphOpType op, Size size) {
    if (op < kDilate || op > kClose) return false;
    if (size.width < 1 || size.height < 1 || size.width % 2 == 0 || size.height % 2 == 0) return false;
    // Multiplied as double, since the product of two large int sizes could overflow.
    if (double(size.width) * size.height > double(runs::kMaxPixels)) return false;
    // A w x h rectangle is (w - 1) / 2 steps of 3 x 1 and (h - 1) / 2 of 1 x 3;
    // opening erodes first, closing dilates first.
    auto add = [&](MorphOpType row, MorphOpType col, std::vector<MorphOpType>& out) {
        // Both sizes are odd here, so width / 2 equals (w - 1) / 2. Opening with 5 x 3 lists two
        // kErode3x1, one kErode1x3, two kDilate3x1 and one kDilate1x3; a 1 x 1 size gives an empty
        // list.
        out.insert(out.end(), size_t(size.width / 2), row);
        out.insert(out.end(), size_t(size.height / 2), col);
    };
    std::vector<MorphOpType> out;
    switch (op) {
        case kDilate: add(kDilate3x1, kDilate1x3, out); break;
        case kErode: add(kErode3x1, kErode1x3, out); break;
        case kOpen:
            add(kErode3x1, kErode1x3, out);
            add(kDilate3x1, kDilate1x3, out);
            break;
        default:
            add(kDilate3x1, kDilate1x3, out);
            add(kErode3x1, kErode1x3, out);
            break;
    }
    ops.swap(out);
    return true;
}

void ExtractBlobs::morph_ops(const std::vector<MorphOpType>& ops) {
    // The whole list is checked before it is stored, so an error leaves the former steps in force.
    for (MorphOpType op : ops)
        if (op < kDilate3x1 || op > kClose) blob_error("Unknown morphology step", "zenv::ExtractBlobs::morph_ops", __LINE__);
    settings_->ops = ops;
}

void ExtractBlobs::connectivity_type(BlobHierarchies::ConnectivityType type) {
    if (type != BlobHierarchies::kWholeImageBlob && type != BlobHierarchies::kGrayScale)
        blob_error("Unknown connectivity type", "zenv::ExtractBlobs::connectivity_type", __LINE__);
    settings_->connectivity = type;
}

// The pipeline drops a region whose area is below this value and keeps one that equals it; the
// whole-area blob is exempt.
void ExtractBlobs::set_minimum_area(int area) { min_area_ = area; }

namespace {

// The hierarchy of one extraction within `roi` (image coordinates), or null
// when nothing can be analysed.
std::shared_ptr<detail::BlobHierarchiesImpl> extract(const Mat& image, runs::PixelSet roi,
                                                     const detail::ExtractBlobsSettings& s, bool invert, int min_area) {
    runs::PixelSet mask;
    if (s.has_mask) {
        // The sums are made in 64 bits so that they cannot wrap: offset 2147483640 with a mask 10
        // columns wide from column 0 ends at 2147483650, beyond INT_MAX, and the extraction gives
        // null.
        const std::int64_t ox = s.offset.x, oy = s.offset.y;
        const Rect b = s.mask.bounds();
        if (s.mask.empty() || ox + b.x + b.width > INT_MAX || ox + b.x < INT_MIN || oy + b.y + b.height > INT_MAX ||
            oy + b.y < INT_MIN)
            return nullptr;
        mask = runs::translate(s.mask, s.offset.x, s.offset.y);
    }
    blobs::Settings st;
    st.seg.mode = blobs::Segmentation::kThreshold;
    st.seg.lo = s.thresh;
    st.seg.invert = invert;
    // The settings borrow the translated mask, so it must outlive the pipeline call below.
    st.mask = s.has_mask ? &mask : nullptr;
    for (ExtractBlobs::MorphOpType op : s.ops) st.morph.push_back(step_of(op));
    // kWholeArea puts the background outside every hole first in the items, as the parent of blobs
    // that have no other.
    st.kinds = s.connectivity == BlobHierarchies::kWholeImageBlob ? blobs::kWholeArea | blobs::kForeground | blobs::kHoles
                                                                   : blobs::kForeground | blobs::kHoles;
    st.min_area = min_area;
    st.gray = true;
    std::vector<blobs::Item> items;
    if (!blobs::extract(image, roi, st, items)) return nullptr;
    // Nodes keep the order of the items, so the parent indices carry over unchanged.
    std::vector<detail::BlobNode> nodes(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        detail::BlobNode& n = nodes[i];
        n.shape = std::move(items[i].shape);
        n.label = items[i].label;
        n.clipped = items[i].clipped;
        n.gray = items[i].gray;
        n.parent = items[i].parent;
    }
    return detail::BlobHierarchiesImpl::make(std::move(nodes), s.connectivity, min_area);
}

}  // namespace

bool ExtractBlobs::execute(const Mat& image, const geo::Rect2i& roi) {
    auto im = extract(image, blobs::roi_pixels(image, roi), *settings_, invert_, min_area_);
    // A failed extraction clears the former result too; holders of an earlier hierarchy keep
    // theirs.
    result_ = im ? std::shared_ptr<BlobHierarchies>(new BlobHierarchies(std::move(im))) : nullptr;
    return bool(result_);
}

bool ExtractBlobs::execute(const Mat& image, const geo::Circle2f& roi) {
    auto im = extract(image, blobs::roi_pixels(image, roi), *settings_, invert_, min_area_);
    result_ = im ? std::shared_ptr<BlobHierarchies>(new BlobHierarchies(std::move(im))) : nullptr;
    return bool(result_);
}

bool ExtractBlobs::execute(const Mat& image, const geo::Ring2i& roi) {
    auto im = extract(image, blobs::roi_pixels(image, roi), *settings_, invert_, min_area_);
    result_ = im ? std::shared_ptr<BlobHierarchies>(new BlobHierarchies(std::move(im))) : nullptr;
    return bool(result_);
}

BlobHierarchies::Ptr ExtractBlobs::get_blob_hierarchies() { return result_; }

}  // namespace zenv
