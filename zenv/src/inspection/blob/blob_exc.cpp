// BlobExc: construction, identity, measures (from the feature module) and
// region logic (on the region engine). Every change gives the blob new data,
// so copies that share data never see each other's changes.

#include "zenv/inspection/blob_exc.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "imgproc/sampling/shape_cover.h"
#include "inspection/blob/blob_data.h"
#include "inspection/blob/pipeline.h"
#include "inspection/region/region_list.h"

namespace zenv {

namespace {

namespace geo = lumenfold::geometry;
using blobs::blob_error;
using detail::BlobExcData;
using detail::fill_holes;

// The data shared by all default-made blobs, so making one costs no allocation and impl_ is not
// null. Sharing is harmless because the data is const and changes replace the pointer. The label
// is 0 here, not the 255 that BlobExcData starts with.
const std::shared_ptr<const BlobExcData>& default_data() {
    static const std::shared_ptr<const BlobExcData> none = [] {
        auto d = std::make_shared<BlobExcData>();
        d->label = 0;
        return d;
    }();
    return none;
}

// Gives a result without history: id -1, label 255, no links into a hierarchy and no grey
// statistics. The static region functions use it, while the member forms go through with_pixels
// and keep what the blob had.
std::shared_ptr<const BlobExcData> new_blob(runs::PixelSet set) {
    auto d = std::make_shared<BlobExcData>();
    d->shape = blobs::make_shape(std::move(set));
    return d;
}

const runs::PixelSet& set_of(const BlobExcData& d) { return d.shape->set; }
const features::Features& features_of(const BlobExcData& d) { return d.shape->features; }

// The blob with new pixels, keeping its identity and place; the grey
// statistics of the old pixels are forgotten.
std::shared_ptr<const BlobExcData> with_pixels(const BlobExcData& d, runs::PixelSet set) {
    auto n = std::make_shared<BlobExcData>(d);
    n->shape = blobs::make_shape(std::move(set));
    n->gray = blobs::Gray();
    return n;
}

// The frame comes from the ranges, and a whole range falls back to the bounds of s on that side.
// With both ranges whole, a row holding only x = 0 and x = 2 has the complement x = 1, since
// nothing outside the bounds counts.
runs::PixelSet complement_of(const runs::PixelSet& s, const Range& rows, const Range& cols, const char* func) {
    return runs::complement(s, blobs::frame_of(rows, cols, s.bounds(), func));
}

// Folds the sets from left to right, starting from a copy of the first, so a single blob gives its
// own pixels back. An empty list gives an empty set, as there is no first element to start from.
template <class F>
runs::PixelSet combine(const std::vector<BlobExc>& blobs, F op) {
    if (blobs.empty()) return runs::PixelSet();
    runs::PixelSet acc = set_of(detail::BlobExcAccess::data(blobs.front()));
    for (size_t i = 1; i < blobs.size(); ++i) acc = op(acc, set_of(detail::BlobExcAccess::data(blobs[i])));
    return acc;
}

// Picks one statistic through a member pointer, so the four grey getters share one path. An image
// that is not empty is measured afresh and the result is not stored. With an empty image the
// statistics kept at construction answer, or 0.0 when there are none, for example after
// union_with.
double gray_value(const BlobExcData& d, const Mat& image, double blobs::Gray::*field, const char* func) {
    if (!blobs::gray_image(image, func)) return d.gray.known ? d.gray.*field : 0.0;
    blobs::Gray g;
    blobs::gray_of(image, set_of(d), g);
    return g.*field;
}

}  // namespace

BlobExc::BlobExc() : impl_(default_data()) {}
BlobExc::BlobExc(const BlobExc& other) = default;
// Copies the pointer rather than moving it, so the moved-from blob still has data. The accessors
// dereference impl_ without a check, so a null left behind would crash the next call on that blob.
BlobExc::BlobExc(BlobExc&& other) noexcept : impl_(other.impl_) {}
BlobExc& BlobExc::operator=(const BlobExc& other) = default;
BlobExc& BlobExc::operator=(BlobExc&& other) noexcept {
    // As in the move constructor, the source keeps its data; this also makes a self-move harmless.
    impl_ = other.impl_;
    return *this;
}
// The data must not be null, since no accessor checks for it.
BlobExc::BlobExc(std::shared_ptr<const BlobExcData> data) : impl_(std::move(data)) {}

BlobExc::BlobExc(const Mat& image, int lo, int hi, bool invert, const geo::IGeometry& shape) {
    runs::PixelSet set = detail::select_image(image, lo, hi, invert, shape, "zenv::BlobExc::BlobExc");
    auto d = std::make_shared<BlobExcData>();
    // The grey statistics have to be taken before the next line, which moves the pixels out of
    // set.
    blobs::gray_of(image, set, d->gray);
    d->shape = blobs::make_shape(std::move(set));
    impl_ = std::move(d);
}

BlobExc::BlobExc(const Mat& image, int lo, int hi, bool invert) {
    runs::PixelSet set = detail::select_image(image, lo, hi, invert, "zenv::BlobExc::BlobExc");
    auto d = std::make_shared<BlobExcData>();
    // Same order as above: measure first, then hand the pixels over to the shape.
    blobs::gray_of(image, set, d->gray);
    d->shape = blobs::make_shape(std::move(set));
    impl_ = std::move(d);
}

BlobExc::BlobExc(const geo::IGeometry& shape) {
    Rect window;
    runs::PixelSet set;
    // When shape_window reports false, set stays empty and the blob is made with no pixels instead
    // of failing. No image is involved, so the grey statistics stay unknown.
    if (cover::shape_window(shape, window, "shape")) cover::shape_pixels(shape, window, false, set);
    impl_ = new_blob(std::move(set));
}

BlobExc BlobExc::clone() const {
    // Makes a separate data object, where plain copying shares the existing one. The shape inside
    // is still shared through its pointer, so neither the pixels nor the features are duplicated.
    return BlobExc(std::make_shared<const BlobExcData>(*impl_));
}

bool BlobExc::empty() const { return set_of(*impl_).empty(); }
int BlobExc::id() const { return impl_->id; }
unsigned char BlobExc::label() const { return impl_->label; }
bool BlobExc::filtered() const { return impl_->filtered; }
int BlobExc::parent() const { return impl_->parent; }
int BlobExc::prev_sibling() const { return impl_->prev; }
int BlobExc::next_sibling() const { return impl_->next; }
int BlobExc::first_child() const { return impl_->first; }
int BlobExc::last_child() const { return impl_->last; }
int BlobExc::children_count() const { return int(impl_->children.size()); }
std::vector<int> BlobExc::all_children() const { return impl_->children; }

double BlobExc::area() const { return features_of(*impl_).area(); }
double BlobExc::get_x_moment() const { return features_of(*impl_).moments().mu20; }
double BlobExc::get_y_moment() const { return features_of(*impl_).moments().mu02; }

// principal_moments yields both values at once, the smaller in lo and the larger in hi;
// get_max_moment makes the same call and returns the other one.
double BlobExc::get_min_moment() const {
    double lo = 0, hi = 0;
    features_of(*impl_).principal_moments(lo, hi);
    return lo;
}

double BlobExc::get_max_moment() const {
    double lo = 0, hi = 0;
    features_of(*impl_).principal_moments(lo, hi);
    return hi;
}

double BlobExc::get_elongation() const { return features_of(*impl_).elongation(); }
double BlobExc::get_circularity() const { return features_of(*impl_).circularity(); }
double BlobExc::get_roundness() const { return features_of(*impl_).roundness(); }
double BlobExc::get_convexity() const { return features_of(*impl_).convexity(); }
double BlobExc::get_compactness() const { return features_of(*impl_).compactness(); }
double BlobExc::get_rectangularity() const { return features_of(*impl_).rectangularity(); }
double BlobExc::get_perimeter() const { return features_of(*impl_).outline_length(); }

int BlobExc::get_boundary_length() const {
    // The outline count is 64 bits wide, so it is capped at INT_MAX before the narrowing to int.
    return int(std::min<std::int64_t>(features_of(*impl_).outline_count(), INT_MAX));
}

int BlobExc::connect_num() const { return features_of(*impl_).components(); }
int BlobExc::holes_num() const { return features_of(*impl_).holes(); }

geo::Point2f BlobExc::get_mass_center() const {
    const features::Moments& m = features_of(*impl_).moments();
    return geo::Point2f(float(m.cx), float(m.cy));
}

geo::Point2f BlobExc::get_geom_center() const { return features_of(*impl_).geom_center(); }
geo::Radian BlobExc::get_angle() const { return geo::Radian(float(features_of(*impl_).orientation())); }

geo::Rect2i BlobExc::get_bbox() const {
    const Rect& b = features_of(*impl_).bounds();
    return geo::Rect2i(geo::Point2i(b.x, b.y), b.width, b.height);
}

geo::RotateRect2f BlobExc::get_min_area_rect() const {
    const features::Features& f = features_of(*impl_);
    // An empty blob answers with a default rectangle, so min_rect is not asked for without pixels.
    return f.empty() ? geo::RotateRect2f() : features::rotate_rect_of(f.min_rect());
}

geo::RotateRect2f BlobExc::get_principal_bbox() const { return features_of(*impl_).principal_box(); }

geo::Circle2f BlobExc::get_min_enclosing_circle() const {
    const features::Features& f = features_of(*impl_);
    // The same guard as for the rectangle: without pixels there is no outer circle to read.
    if (f.empty()) return geo::Circle2f();
    const contours::Circle& c = f.outer_circle();
    return geo::Circle2f(geo::Point2f(float(c.center.x), float(c.center.y)), float(c.radius));
}

geo::Circle2f BlobExc::get_max_inscribed_circle() const { return features_of(*impl_).inner_circle(); }

geo::MultiPoint2i BlobExc::get_inner_points() const { return blobs::inner_points(set_of(*impl_)); }

// Holds one closed outer border only. A blob of several components yields just the first one
// found; get_all_regions covers the rest.
geo::Ring2i BlobExc::get_contour() const { return blobs::contour_of(features_of(*impl_)); }

geo::Polygon2i BlobExc::get_region() const {
    // Only the first polygon is returned, so compare connect_num with 1 before taking it for the
    // whole blob.
    const geo::MultiPolygon2i& p = features_of(*impl_).polygons();
    return p.empty() ? geo::Polygon2i() : p.front();
}

geo::MultiPolygon2i BlobExc::get_all_regions() const { return features_of(*impl_).polygons(); }

// Each grey getter given an image scans all the blob's pixels again and computes all four
// statistics to return one. Calling it with an empty Mat reads the values stored at construction
// instead.
double BlobExc::get_min_gray_val(const Mat& image) const {
    return gray_value(*impl_, image, &blobs::Gray::min, "zenv::BlobExc::get_min_gray_val");
}
double BlobExc::get_max_gray_val(const Mat& image) const {
    return gray_value(*impl_, image, &blobs::Gray::max, "zenv::BlobExc::get_max_gray_val");
}
double BlobExc::get_mean_gray_val(const Mat& image) const {
    return gray_value(*impl_, image, &blobs::Gray::mean, "zenv::BlobExc::get_mean_gray_val");
}
double BlobExc::get_std_dev_gray_val(const Mat& image) const {
    return gray_value(*impl_, image, &blobs::Gray::std_dev, "zenv::BlobExc::get_std_dev_gray_val");
}

void BlobExc::union_with(const BlobExc& other) {
    // The united set is complete before impl_ is replaced, so passing the blob itself as other
    // works. The id, label and hierarchy links of this blob stay; those of other are not used.
    impl_ = with_pixels(*impl_, runs::unite(set_of(*impl_), set_of(*other.impl_)));
}

void BlobExc::intersection_with(const BlobExc& other) {
    // If the blobs do not meet, the result is an empty shape that still carries this blob's id and
    // label.
    impl_ = with_pixels(*impl_, runs::intersect(set_of(*impl_), set_of(*other.impl_)));
}

void BlobExc::complement(const Range& rows, const Range& cols) {
    impl_ = with_pixels(*impl_, complement_of(set_of(*impl_), rows, cols, "zenv::BlobExc::complement"));
}

// The static forms compute the whole result before the output is written,
// so an output that is also an input is read as it was.
void BlobExc::blob_union(const std::vector<BlobExc>& blobs, BlobExc& out) {
    // Pointers are enough here because the sets stay in the data of the input blobs, which is not
    // released before the union has been computed.
    std::vector<const runs::PixelSet*> sets;
    for (const BlobExc& b : blobs) sets.push_back(&set_of(*b.impl_));
    // All sets are united in one call rather than pair by pair; an empty list is answered here
    // with an empty set.
    out.impl_ = new_blob(sets.empty() ? runs::PixelSet() : runs::unite(sets));
}

void BlobExc::blob_intersection(const std::vector<BlobExc>& blobs, BlobExc& out) {
    // An empty list gives an empty blob, not an unbounded region.
    out.impl_ = new_blob(combine(blobs, [](const runs::PixelSet& a, const runs::PixelSet& b) { return runs::intersect(a, b); }));
}

void BlobExc::blob_complement(const BlobExc& blob, BlobExc& out, const Range& rows, const Range& cols) {
    out.impl_ = new_blob(complement_of(set_of(*blob.impl_), rows, cols, "zenv::BlobExc::blob_complement"));
}

void BlobExc::blob_difference(const BlobExc& first, const BlobExc& second, BlobExc& out) {
    // The order matters: these are the pixels of first that are not in second. With [0, 10) and
    // [4, 6) in one row, the result is [0, 4) and [6, 10), and swapping the two leaves nothing.
    out.impl_ = new_blob(runs::subtract(set_of(*first.impl_), set_of(*second.impl_)));
}

void BlobExc::blob_symm_difference(const BlobExc& first, const BlobExc& second, BlobExc& out) {
    out.impl_ = new_blob(runs::symmetric_difference(set_of(*first.impl_), set_of(*second.impl_)));
}

void BlobExc::fill_up(double min_area, double max_area) {
    // Keeps the blob's identity but drops its grey statistics, whereas blob_fill_up writes a blob
    // with a fresh identity.
    impl_ = with_pixels(*impl_, fill_holes(set_of(*impl_), min_area, max_area));
}

void BlobExc::blob_fill_up(const BlobExc& blob, BlobExc& out, double min_area, double max_area) {
    out.impl_ = new_blob(fill_holes(set_of(*blob.impl_), min_area, max_area));
}

void BlobExc::connection(std::vector<BlobExc>& blobs, BlobConnectivityType type, const Range& rows,
                         const Range& cols) const {
    static const char kFunc[] = "zenv::BlobExc::connection";
    // The check must come before the switch, whose default branch would otherwise take an unknown
    // value for kBlobAndHole.
    if (type < kSingleWholeImageBlob || type > kBlobAndHole) blob_error("Unknown connectivity type", kFunc, __LINE__);
    const runs::PixelSet& s = set_of(*impl_);
    // Whole ranges give the bounds of the blob itself as the frame. Narrower ranges cut the blob
    // before extraction, so a part joined only through pixels outside the frame comes out as a
    // separate blob.
    const runs::PixelSet frame = runs::rectangle(blobs::frame_of(rows, cols, s.bounds(), kFunc));
    blobs::Settings st;
    switch (type) {
        case kSingleWholeImageBlob: st.kinds = blobs::kSingle; break;
        case kForegroundOnly: st.kinds = blobs::kForeground; break;
        case kAllBlobs: st.kinds = blobs::kForeground | blobs::kHoles | blobs::kOutside; break;
        default: st.kinds = blobs::kForeground | blobs::kHoles; break;
    }
    std::vector<blobs::Item> items;
    // The set is cut to the frame first, so that foreground and background are both judged within
    // the same pixels.
    blobs::extract_set(runs::intersect(s, frame), frame, st, nullptr, items);
    std::vector<BlobExc> out;
    out.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Only shape, label and id are filled in. The parent and sibling indices stay -1 and the
        // grey statistics unknown, so the results carry no hierarchy. The id is the position in
        // the output vector.
        auto d = std::make_shared<BlobExcData>();
        d->shape = std::move(items[i].shape);
        d->label = items[i].label;
        d->id = int(i);
        out.push_back(BlobExc(std::move(d)));
    }
    // Written last, because this blob may itself be an element of blobs and s refers to its data.
    // It also leaves blobs as it was if a step before fails.
    blobs.swap(out);
}

void BlobExc::morphology(MorphologyTypes op, MorphShapes shape, const Size& size) {
    // The step is built from the arguments before the pixels are touched, so arguments it rejects
    // leave the blob unchanged.
    const blobs::MorphStep step = blobs::morph_step(op, shape, size, "zenv::BlobExc::morphology");
    impl_ = with_pixels(*impl_, blobs::apply_morphology(set_of(*impl_), {step}, nullptr));
}

bool BlobExc::cover_point(const Point2f& point) const {
    // Rounds to the nearest pixel with halves going up: 2.5 gives 3, -0.5 gives 0 and -0.6 gives
    // -1. The sum is made in double so that large float coordinates do not lose the half.
    const double x = std::floor(double(point.x) + 0.5), y = std::floor(double(point.y) + 0.5);
    // Written as a negated condition so that NaN, which fails every comparison, is turned away
    // too. Converting a value outside the range of int would be undefined.
    if (!(x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX)) return false;
    return runs::contains(set_of(*impl_), int(x), int(y));
}

Mat BlobExc::to_mat(const Size& size) const {
    static const char kFunc[] = "zenv::BlobExc::to_mat";
    const runs::PixelSet& s = set_of(*impl_);
    int w = size.width, h = size.height;
    if (w == 0 && h == 0) {
        // From the origin to the last row and column.
        if (s.empty()) return Mat();
        const Rect& b = features_of(*impl_).bounds();
        // A blob lying wholly left of or above the origin has no pixel to show. Otherwise the size
        // is the far edge, not the box size: x = 3 and width 4 give 7 columns, with columns 0 to 2
        // left black.
        if (b.x + b.width <= 0 || b.y + b.height <= 0) return Mat();
        w = b.x + b.width;
        h = b.y + b.height;
    } else if (w <= 0 || h <= 0) {
        // A single zero side, such as 0 x 10, ends here and is not taken as a request for the
        // automatic size.
        blob_error("The size must have two positive sides, or be 0 x 0", kFunc, __LINE__);
    }
    // Multiplied in double, since 70000 x 70000 is already beyond the range of int.
    if (double(w) * h > double(runs::kMaxPixels)) blob_error("The image spans more than 2^26 pixels", kFunc, __LINE__);
    Mat out(h, w, ZN_8UC1, Scalar(0));
    runs::paint(s, out, 255);
    return out;
}

}  // namespace zenv
