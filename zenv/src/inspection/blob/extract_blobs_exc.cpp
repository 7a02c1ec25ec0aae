// ExtractBlobsExc: settings, the extraction through the one pipeline, then
// filters and the sort order on the list; reading, drawing and the links of
// the hierarchy.

#include "zenv/inspection/extract_blobs_exc.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "inspection/blob/blob_data.h"
#include "inspection/blob/pipeline.h"

namespace zenv {

namespace detail {

// Extracts blobs by the chosen segmentation, morphology and connectivity, then filters, sorts and
// numbers them into a list that can be read, drawn or turned into contours and polygons. The
// setters store their values in this struct, and both execute overloads pass it to run_extraction,
// which replaces the whole list even when the extraction fails. Links between blobs are not made
// there: cal_blob_hierarchies adds them on request, after an execute, from the run number and the
// enclosing items kept here. A new execute makes new blobs, so the links must be calculated again.
struct ExtractBlobsExcImpl {
    blobs::Segmentation seg;
    std::vector<blobs::MorphStep> morph;
    BlobConnectivityType connectivity = kForegroundOnly;
    int min_area = 0;
    struct Filter {
        blobs::Measure measure;
        double lo, hi;
        bool invert;
    };
    std::vector<Filter> filters;
    ExtractBlobsExc::FilterLogic logic = ExtractBlobsExc::kAnd;
    bool sort = false;
    blobs::Measure sort_by = blobs::Measure::kLabel;
    bool descending = false;
    bool fill = false;
    double fill_lo = 0, fill_hi = DBL_MAX;
    bool gray = false;

    // The list (callers may edit it through the borrowed container), the
    // last extraction's number and the enclosing item of each of its items.
    std::vector<BlobExc> blobs;
    std::uint64_t run = 0;
    // Indexed by pipeline item, not by place in the list, and -1 where nothing encloses the item.
    // It also covers items the filters removed.
    std::vector<int> enclosing;
};

}  // namespace detail

namespace {

using blobs::blob_error;
using blobs::Measure;
using detail::BlobExcAccess;
using detail::BlobExcData;
namespace geo = lumenfold::geometry;

// Numbers start at 1 and are shared by all extractors in the process, so blobs of two extractions
// never carry the same number. The initial run of 0 therefore matches no extraction. The counter
// is atomic because extractors may run in several threads.
std::uint64_t next_run() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

Measure measure_of(int feature, const char* func) {
    // The feature value is the index into this table, so the entries must follow the order of the
    // feature enumeration, and the range check has to come before the look-up.
    static const Measure kMap[] = {
        Measure::kLabel,       Measure::kArea,         Measure::kAngle,       Measure::kBoxCenterX,
        Measure::kBoxCenterY,  Measure::kBoxX,         Measure::kBoxY,        Measure::kBoxRight,
        Measure::kBoxBottom,   Measure::kBoxWidth,     Measure::kBoxHeight,   Measure::kMassCenterX,
        Measure::kMassCenterY, Measure::kRectLong,     Measure::kRectShort,   Measure::kRectCenterX,
        Measure::kRectCenterY, Measure::kRectAngle,    Measure::kCircularity, Measure::kRectangularity,
    };
    if (feature < ExtractBlobsExc::kLabel || feature > ExtractBlobsExc::kRectangularity)
        blob_error("Unknown blob feature", func, __LINE__);
    return kMap[feature];
}

const BlobExcData& data(const BlobExc& b) { return BlobExcAccess::data(b); }

}  // namespace

ExtractBlobsExc::ExtractBlobsExc() : impl_(std::make_shared<detail::ExtractBlobsExcImpl>()) {}

namespace {

// A segmentation of the mode with the other settings at their defaults.
blobs::Segmentation& reset_segmentation(detail::ExtractBlobsExcImpl& im, blobs::Segmentation::Mode mode, bool invert) {
    // Starting from a fresh object keeps bounds, factors or block size of a former mode from
    // lingering. The last segmentation setter called decides the mode.
    im.seg = blobs::Segmentation();
    im.seg.mode = mode;
    im.seg.invert = invert;
    return im.seg;
}

}  // namespace

void ExtractBlobsExc::set_segment_thresh(int thresh, bool invert) {
    reset_segmentation(*impl_, blobs::Segmentation::kThreshold, invert).lo = thresh;
}

void ExtractBlobsExc::set_segment_thresh_range(int lo, int hi, bool invert) {
    blobs::Segmentation& s = reset_segmentation(*impl_, blobs::Segmentation::kRange, invert);
    s.lo = lo;
    s.hi = hi;
}

void ExtractBlobsExc::set_segment_mean_std_dev(double lower, double upper, bool invert) {
    // Checked before the reset, so an error leaves the former segmentation in force.
    if (std::isnan(lower) || std::isnan(upper))
        blob_error("The factors must not be NaN", "zenv::ExtractBlobsExc::set_segment_mean_std_dev", __LINE__);
    blobs::Segmentation& s = reset_segmentation(*impl_, blobs::Segmentation::kMeanStdDev, invert);
    // The pipeline thresholds from mean - a * sd to mean + b * sd, measured over the region and
    // not the whole image. With mean 100, deviation 20 and factors 1 and 2 the range is 80 to 140.
    s.a = lower;
    s.b = upper;
}

void ExtractBlobsExc::set_segment_adaptive(int block_size, double c, bool invert) {
    static const char kFunc[] = "zenv::ExtractBlobsExc::set_segment_adaptive";
    // An odd block has a centre pixel. 1 << 13 is 8192, itself even, so 8191 is the largest size
    // that passes. In this mode execute returns false for images that are not 8-bit unsigned.
    if (block_size < 3 || block_size % 2 == 0 || block_size > (1 << 13))
        blob_error("The block size must be odd, at least 3 and at most 8191", kFunc, __LINE__);
    if (std::isnan(c)) blob_error("c must not be NaN", kFunc, __LINE__);
    blobs::Segmentation& s = reset_segmentation(*impl_, blobs::Segmentation::kAdaptive, invert);
    s.block = block_size;
    s.c = c;
}

void ExtractBlobsExc::add_morph_ops(MorphologyTypes op, MorphShapes shape, const Size& size) {
    // Steps run in the order they were added, and the pipeline clips to the area after each one.
    // morph_step raises its errors before anything is appended.
    impl_->morph.push_back(blobs::morph_step(op, shape, size, "zenv::ExtractBlobsExc::add_morph_ops"));
}

void ExtractBlobsExc::clear_morph_ops() { impl_->morph.clear(); }

void ExtractBlobsExc::set_connectivity_type(BlobConnectivityType type) {
    if (type < kSingleWholeImageBlob || type > kBlobAndHole)
        blob_error("Unknown connectivity type", "zenv::ExtractBlobsExc::set_connectivity_type", __LINE__);
    impl_->connectivity = type;
}

void ExtractBlobsExc::clear_connectivity_type() { impl_->connectivity = kForegroundOnly; }

// Applied inside the pipeline, before the filters. The one blob of kSingleWholeImageBlob is exempt
// from it.
void ExtractBlobsExc::set_minimum_area(int area) { impl_->min_area = area; }

void ExtractBlobsExc::add_filter(FilterType feature, double lo, double hi, bool invert) {
    // Filters add up until clear_filters; the same feature may be listed more than once.
    impl_->filters.push_back({measure_of(feature, "zenv::ExtractBlobsExc::add_filter"), lo, hi, invert});
}

void ExtractBlobsExc::set_filter_logic(FilterLogic logic) {
    if (logic != kAnd && logic != kOr)
        blob_error("Unknown filter logic", "zenv::ExtractBlobsExc::set_filter_logic", __LINE__);
    impl_->logic = logic;
}

void ExtractBlobsExc::clear_filters() { impl_->filters.clear(); }

void ExtractBlobsExc::set_sort(FilterType feature, bool descending) {
    // An unknown feature raises here, before the sort flag changes.
    impl_->sort_by = measure_of(feature, "zenv::ExtractBlobsExc::set_sort");
    impl_->sort = true;
    impl_->descending = descending;
}

void ExtractBlobsExc::clear_sort() { impl_->sort = false; }

void ExtractBlobsExc::set_fill_up(bool fill, double min_area, double max_area) {
    // The bounds are inclusive and compared with the hole's area plus everything inside it: a hole
    // of 30 pixels around a part of 10 counts as 40. A hole that fits joins its enclosing part
    // together with its contents, and none of them is listed as a separate blob.
    impl_->fill = fill;
    impl_->fill_lo = min_area;
    impl_->fill_hi = max_area;
}

// While this is off, the blobs' grey statistics stay at known = false.
void ExtractBlobsExc::set_cal_gray_val(bool on) { impl_->gray = on; }

namespace {

bool run_extraction(detail::ExtractBlobsExcImpl& im, const Mat& image, const runs::PixelSet& roi) {
    blobs::Settings st;
    st.seg = im.seg;
    st.morph = im.morph;
    // The default branch serves kBlobAndHole, since the setter refuses values outside the
    // enumeration. kAllBlobs adds the pieces of background outside every hole.
    switch (im.connectivity) {
        case kSingleWholeImageBlob: st.kinds = blobs::kSingle; break;
        case kForegroundOnly: st.kinds = blobs::kForeground; break;
        case kAllBlobs: st.kinds = blobs::kForeground | blobs::kHoles | blobs::kOutside; break;
        default: st.kinds = blobs::kForeground | blobs::kHoles; break;
    }
    st.fill = im.fill;
    st.fill_lo = im.fill_lo;
    st.fill_hi = im.fill_hi;
    st.min_area = im.min_area;
    st.gray = im.gray;
    std::vector<blobs::Item> items;
    // The pipeline clears items first, so after a failure the steps below run on nothing: the list
    // becomes empty, the run number still advances and false is returned at the end.
    const bool ok = blobs::extract(image, roi, st, items);

    // Filters, then the sort order (stable both ways).
    const bool filtering = !im.filters.empty();
    std::vector<size_t> kept;
    for (size_t i = 0; i < items.size(); ++i) {
        // The start value is the neutral one, true for kAnd and false for kOr. Passes of true,
        // false, true give false under kAnd and true under kOr. Without filters kOr would end at
        // false, hence the test of filtering below.
        bool keep = im.logic == ExtractBlobsExc::kAnd;
        for (const auto& f : im.filters) {
            const bool pass = blobs::passes(blobs::measure(items[i].shape->features, items[i].label, f.measure), f.lo,
                                            f.hi, f.invert);
            keep = im.logic == ExtractBlobsExc::kAnd ? keep && pass : keep || pass;
        }
        if (!filtering || keep) kept.push_back(i);
    }
    if (im.sort) {
        // Keys are indexed by item and measured once, not at each comparison. Entries of removed
        // items stay 0 and are not read.
        std::vector<double> key(items.size());
        for (size_t i : kept) key[i] = blobs::measure(items[i].shape->features, items[i].label, im.sort_by);
        // NaN keys go last.
        auto less = [&](size_t a, size_t b) {
            const double ka = key[a], kb = key[b];
            // Two NaN keys count as equal and a NaN never precedes a number, which gives
            // stable_sort the consistent order it requires, in both directions.
            if (std::isnan(ka) || std::isnan(kb)) return !std::isnan(ka) && std::isnan(kb);
            // Descending swaps the comparison instead of reversing the result, so equal keys keep
            // the pipeline's order either way.
            return im.descending ? ka > kb : ka < kb;
        };
        std::stable_sort(kept.begin(), kept.end(), less);
    }
    const std::uint64_t run = next_run();
    std::vector<int> id_of(items.size(), -1);
    {
        // Ids follow the pipeline's order among the kept items, whatever the sort: if sorting
        // leaves items 4, 1, 3, the list carries ids 2, 0, 1.
        std::vector<size_t> in_order = kept;
        std::sort(in_order.begin(), in_order.end());
        for (size_t k = 0; k < in_order.size(); ++k) id_of[in_order[k]] = int(k);
    }
    std::vector<BlobExc> list;
    list.reserve(kept.size());
    for (size_t i : kept) {
        auto d = std::make_shared<BlobExcData>();
        d->shape = items[i].shape;
        d->label = items[i].label;
        d->id = id_of[i];
        // True for the whole list as soon as one filter is set, even if no blob was removed.
        d->filtered = filtering;
        d->gray = items[i].gray;
        // The run and item numbers let cal_blob_hierarchies recognise a blob after the caller has
        // reordered, copied or removed list entries.
        d->run = run;
        d->item = int(i);
        list.push_back(BlobExcAccess::make(std::move(d)));
    }
    // Taken for all items, so that a search for an enclosing blob can pass through removed ones.
    std::vector<int> enclosing(items.size());
    for (size_t i = 0; i < items.size(); ++i) enclosing[i] = items[i].parent;
    // The list object stays in place; its elements are new.
    im.blobs.swap(list);
    im.run = run;
    im.enclosing.swap(enclosing);
    return ok;
}

}  // namespace

bool ExtractBlobsExc::execute(const Mat& image, const geo::IGeometry& roi) {
    return run_extraction(*impl_, image, blobs::roi_pixels(image, roi));
}

bool ExtractBlobsExc::execute(const Mat& image) {
    // An image that is empty or has more than two dimensions gets an empty region; the pipeline
    // then reports false.
    return run_extraction(*impl_, image, image.empty() || image.dims > 2 ? runs::PixelSet()
                                                                         : runs::rectangle(Rect(0, 0, image.cols, image.rows)));
}

const BlobExc& ExtractBlobsExc::get_blob(int index) const {
    // The index is a place in the current list, not a blob's id. The returned reference ends with
    // the next execute, which replaces the elements.
    if (index < 0 || size_t(index) >= impl_->blobs.size()) throw std::out_of_range("blob index out of range");
    return impl_->blobs[size_t(index)];
}

const std::vector<BlobExc>& ExtractBlobsExc::get_all_blobs() const { return impl_->blobs; }

void ExtractBlobsExc::draw_blob(Mat& image, int index) const {
    // The pointers borrow from shapes that the list keeps alive during the call. A negative index
    // paints the whole list, one past its end nothing.
    std::vector<const runs::PixelSet*> sets;
    std::vector<uchar> labels;
    for (const BlobExc& b : impl_->blobs) {
        sets.push_back(&data(b).shape->set);
        labels.push_back(data(b).label);
    }
    blobs::draw_sets(image, sets, labels, index);
}

int ExtractBlobsExc::blob_count() const { return int(impl_->blobs.size()); }

std::vector<geo::Ring2i> ExtractBlobsExc::get_contours() const {
    std::vector<geo::Ring2i> out;
    out.reserve(impl_->blobs.size());
    // A blob without pixels still adds an empty ring, so ring i belongs to blob i.
    for (const BlobExc& b : impl_->blobs) out.push_back(blobs::contour_of(data(b).shape->features));
    return out;
}

bool ExtractBlobsExc::to_multipolygon(geo::MultiPolygon2i& polygons, bool holes) const {
    geo::MultiPolygon2i out;
    for (const BlobExc& b : impl_->blobs) {
        // Label 0 marks background of either kind, so without holes the outside pieces of
        // kAllBlobs are skipped too.
        if (data(b).label == 0 && !holes) continue;
        const geo::MultiPolygon2i& p = data(b).shape->features.polygons();
        out.insert(out.end(), p.begin(), p.end());
    }
    // Replaces what the caller passed in, also when the result is empty.
    polygons = std::move(out);
    return !polygons.empty();
}

void ExtractBlobsExc::cal_blob_hierarchies() {
    detail::ExtractBlobsExcImpl& im = *impl_;
    std::vector<BlobExc>& list = im.blobs;
    // The first place of each item of the last extraction in the list.
    std::vector<int> place(im.enclosing.size(), -1);
    for (size_t i = 0; i < list.size(); ++i) {
        const BlobExcData& d = data(list[i]);
        // Blobs from another run are passed over. Where the caller has duplicated an entry, the
        // first copy is the one that becomes a parent.
        if (d.run == im.run && d.item >= 0 && size_t(d.item) < place.size() && place[size_t(d.item)] < 0)
            place[size_t(d.item)] = int(i);
    }
    std::vector<int> parent(list.size(), -1);
    std::vector<std::vector<int>> children(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const BlobExcData& d = data(list[i]);
        if (d.run != im.run || d.item < 0 || size_t(d.item) >= place.size()) continue;
        // Climbs past items that are no longer listed. If part 2 lies in hole 1, hole 1 in part 0
        // and the hole was filtered out, part 2 becomes a child of part 0.
        int p = im.enclosing[size_t(d.item)];
        while (p >= 0 && place[size_t(p)] < 0) p = im.enclosing[size_t(p)];
        if (p < 0) continue;
        parent[i] = place[size_t(p)];
        // Children are appended in list order, so they follow the sort order.
        children[size_t(parent[i])].push_back(int(i));
    }
    std::vector<int> prev(list.size(), -1), next(list.size(), -1);
    for (const std::vector<int>& c : children)
        for (size_t k = 0; k + 1 < c.size(); ++k) {
            // Children 2, 5, 7 give next 5 for blob 2 and 7 for blob 5, with prev the other way
            // round; both ends keep -1.
            next[size_t(c[k])] = c[k + 1];
            prev[size_t(c[k + 1])] = c[k];
        }
    // Top-level blobs of the extraction are siblings too.
    int last_top = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const BlobExcData& d = data(list[i]);
        // Blobs of other runs stay out of the sibling chain and keep -1 in all their links.
        if (d.run != im.run || parent[i] >= 0) continue;
        if (last_top >= 0) {
            next[size_t(last_top)] = int(i);
            prev[i] = last_top;
        }
        last_top = int(i);
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // The links go into a fresh copy, which then replaces the old data, instead of being
        // written into the existing object. The pixels are not copied, as the shape is held by
        // shared pointer.
        auto d = std::make_shared<BlobExcData>(data(list[i]));
        // Links are places in the list as it stands now, not ids. After the list is edited or
        // reordered they need to be calculated again, which overwrites all of them.
        d->parent = parent[i];
        d->prev = prev[i];
        d->next = next[i];
        d->children = children[i];
        d->first = children[i].empty() ? -1 : children[i].front();
        d->last = children[i].empty() ? -1 : children[i].back();
        BlobExcAccess::set(list[i], std::move(d));
    }
}

}  // namespace zenv
