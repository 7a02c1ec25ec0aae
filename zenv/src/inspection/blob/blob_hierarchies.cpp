// BlobHierarchies and Blob: the hierarchy of one basic extraction, its view
// under filters and a sort order, and the blob handles into it.

#include "zenv/inspection/blob_hierarchies.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "inspection/blob/hierarchy.h"
#include "inspection/blob/pipeline.h"

namespace zenv {

namespace detail {

// Takes nodes that know only their parent and derives index, place, children and the top list.
// With parents -1, 0, 0, -1 the top list becomes 0, 3, node 0 gets the children 1, 2, and the
// places are 0, 0, 1, 1. Parent indices must be below the node count, as they are not checked.
std::shared_ptr<BlobHierarchiesImpl> BlobHierarchiesImpl::make(std::vector<BlobNode> nodes,
                                                              BlobHierarchies::ConnectivityType connectivity,
                                                              int min_area) {
    auto im = std::make_shared<BlobHierarchiesImpl>();
    im->connectivity = connectivity;
    im->min_area = min_area;
    im->nodes = std::move(nodes);
    // A handle on itself that ptr locks later. It does not count as an owner, otherwise the
    // hierarchy would keep itself alive for good.
    im->self = im;
    const int n = int(im->nodes.size());
    // From here on nodes must not grow or be reordered: the blobs hold the addresses of its
    // elements, and callers get the addresses of the blobs.
    im->blobs.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        BlobNode& b = im->nodes[size_t(i)];
        b.index = i;
        b.owner = im.get();
        // Cleared for all nodes in a loop of its own, because the next loop may add to a parent
        // that comes later in the list than its child.
        b.children.clear();
    }
    for (int i = 0; i < n; ++i) {
        BlobNode& b = im->nodes[size_t(i)];
        std::vector<int>& group = b.parent >= 0 ? im->nodes[size_t(b.parent)].children : im->top;
        // The size before the push is the position the node is about to take among its siblings,
        // which prev_sibling and next_sibling step from.
        b.place = int(group.size());
        group.push_back(i);
        im->blobs.push_back(Blob(&b));
    }
    im->update_view();
    return im;
}

// Gives the blob of node i, or a null pointer for an index outside the list, so -1 for "no parent"
// needs no special case in the callers.
Blob::Ptr BlobHierarchiesImpl::ptr(int i) const {
    if (i < 0 || size_t(i) >= blobs.size()) return Blob::Ptr();
    std::shared_ptr<BlobHierarchiesImpl> keep = self.lock();
    if (!keep) return Blob::Ptr();
    // The pointer shares ownership of the whole hierarchy while pointing at one blob in it. A
    // caller may therefore keep a blob after the BlobHierarchies is gone, at the price of keeping
    // all the nodes alive.
    return Blob::Ptr(keep, const_cast<Blob*>(&blobs[size_t(i)]));
}

namespace {

// A blob made by default points at this node, so the accessors can read data_ without a null
// check.
const BlobNode& empty_node() {
    static const BlobNode none;
    return none;
}

double feature(const BlobNode& b, BlobHierarchies::FilterType f) {
    using blobs::Measure;
    // Indexed by the FilterType value, so its order has to follow that enum; a value added or
    // moved there needs the same change here. The slot of kChildrenCount is not read.
    static const Measure kMap[] = {Measure::kLabel,      Measure::kArea,           Measure::kLabel,
                                   Measure::kAngle,      Measure::kBoxCenterX,     Measure::kBoxCenterY,
                                   Measure::kBoxX,       Measure::kBoxY,           Measure::kBoxWidth,
                                   Measure::kBoxHeight,  Measure::kBoundaryLength, Measure::kPerimeter};
    // The count belongs to the tree and not to the shape, so it is answered here. It includes
    // children that the filters hide.
    if (f == BlobHierarchies::kChildrenCount) return double(b.children.size());
    return blobs::measure(b.shape->features, static_cast<unsigned char>(b.label), kMap[f]);
}

// Keeps the index into kMap within bounds. It must run before a feature is stored, since
// update_view uses stored features without checking them.
void check_feature(int f, const char* func) {
    if (f < BlobHierarchies::kLabel || f > BlobHierarchies::kPerimeter)
        blobs::blob_error("Unknown blob feature", func, __LINE__);
}

}  // namespace

// Rebuilds passes and view from the nodes, so it has to follow every change of the filters or the
// sort. A node must satisfy all filters to enter the view. The tree links are left alone, so a
// blob in the view can have a parent that is not.
void BlobHierarchiesImpl::update_view() {
    const size_t n = nodes.size();
    passes.assign(n, 1);
    view.clear();
    for (size_t i = 0; i < n; ++i) {
        for (const Filter& f : filters)
            if (!blobs::passes(feature(nodes[i], f.feature), f.lo, f.hi, false)) {
                passes[i] = 0;
                break;
            }
        if (passes[i]) view.push_back(int(i));
    }
    if (sorted) {
        // Sized for all nodes, not for the view, because the comparison looks keys up by node
        // index. Computing them once spares measuring again at each comparison.
        std::vector<double> key(n);
        for (int i : view) key[size_t(i)] = feature(nodes[size_t(i)], sort_by);
        // The view is in node order at this point, and the stable sort keeps that order among
        // equal keys, in both directions.
        std::stable_sort(view.begin(), view.end(), [&](int a, int b) {
            const double ka = key[size_t(a)], kb = key[size_t(b)];
            // NaN goes last whether ascending or descending. Plain comparisons would make NaN
            // equal to everything and break the ordering std::stable_sort requires. Keys 3, NaN, 1
            // give the view 2, 0, 1 ascending and 0, 2, 1 descending.
            if (std::isnan(ka) || std::isnan(kb)) return !std::isnan(ka) && std::isnan(kb);
            return descending ? ka > kb : ka < kb;
        });
    }
}

}  // namespace detail

using detail::BlobHierarchiesImpl;
using detail::BlobNode;
using detail::check_feature;
namespace geo = lumenfold::geometry;

// ---- Blob -------------------------------------------------------------------

Blob::Blob() : data_(&detail::empty_node()) {}
Blob::~Blob() {}

namespace {

const features::Features& features_of(const BlobNode* b) { return b->shape->features; }

// A node without an owner belongs to no hierarchy and has no relatives, hence the null pointer.
Blob::Ptr related(const BlobNode* b, int i) { return b->owner ? b->owner->ptr(i) : Blob::Ptr(); }

// Reads through the owner, so callers must have checked that there is one.
const std::vector<int>& siblings(const BlobNode* b) {
    return b->parent >= 0 ? b->owner->nodes[size_t(b->parent)].children : b->owner->top;
}

}  // namespace

bool Blob::empty() const { return data_->shape->set.empty(); }
Blob::Ptr Blob::parent() const { return related(data_, data_->parent); }

// Steps in the order of the nodes, not in that of the view, so filters and sorting do not affect
// it and it can return a blob that the filters reject. The first sibling gets a null pointer.
Blob::Ptr Blob::prev_sibling() const {
    if (!data_->owner || data_->place <= 0) return Blob::Ptr();
    return related(data_, siblings(data_)[size_t(data_->place - 1)]);
}

Blob::Ptr Blob::next_sibling() const {
    if (!data_->owner) return Blob::Ptr();
    const std::vector<int>& s = siblings(data_);
    // Adding 1 before comparing avoids size() - 1, which would wrap around on an empty list.
    return size_t(data_->place) + 1 < s.size() ? related(data_, s[size_t(data_->place) + 1]) : Blob::Ptr();
}

Blob::Ptr Blob::first_child() const {
    return data_->children.empty() ? Blob::Ptr() : related(data_, data_->children.front());
}

Blob::Ptr Blob::last_child() const {
    return data_->children.empty() ? Blob::Ptr() : related(data_, data_->children.back());
}

int Blob::child_count() const { return int(data_->children.size()); }
// The node index, which stays the same under filters and sorting. It is not the position that
// get_blob takes.
int Blob::id() const { return data_->index; }
int Blob::label() const { return data_->label; }

// True means that the blob passed the filters, not that it was removed. Without any filter the
// answer is false for every blob. It reads the current state, so it can change after set_filter or
// clear_filters on the hierarchy.
bool Blob::filtered() {
    const BlobHierarchiesImpl* h = data_->owner;
    return h && !h->filters.empty() && h->passes[size_t(data_->index)];
}

bool Blob::clipped() const { return data_->clipped; }
double Blob::area() const { return features_of(data_).area(); }

geo::Point2f Blob::get_mass_center() const {
    const features::Moments& m = features_of(data_).moments();
    return geo::Point2f(float(m.cx), float(m.cy));
}

geo::Point2f Blob::get_geom_center() const { return features_of(data_).geom_center(); }

geo::Rect2i Blob::get_bbox() const {
    const Rect& b = features_of(data_).bounds();
    return geo::Rect2i(geo::Point2i(b.x, b.y), b.width, b.height);
}

geo::RotateRect2f Blob::get_min_area_bbox() const {
    const features::Features& f = features_of(data_);
    return f.empty() ? geo::RotateRect2f() : features::rotate_rect_of(f.min_rect());
}

double Blob::get_x_moment() const { return features_of(data_).moments().mu20; }
double Blob::get_y_moment() const { return features_of(data_).moments().mu02; }

double Blob::get_min_moment() const {
    double lo = 0, hi = 0;
    features_of(data_).principal_moments(lo, hi);
    return lo;
}

double Blob::get_max_moment() const {
    double lo = 0, hi = 0;
    features_of(data_).principal_moments(lo, hi);
    return hi;
}

geo::Radian Blob::get_angle() const { return geo::Radian(float(features_of(data_).orientation())); }
double Blob::get_elongation() const { return features_of(data_).elongation(); }
geo::RotateRect2f Blob::get_principal_bbox() const { return features_of(data_).principal_box(); }
double Blob::get_min_gray_val() const { return data_->gray.min; }
double Blob::get_max_gray_val() const { return data_->gray.max; }
double Blob::get_avg_gray_val() const { return data_->gray.mean; }
double Blob::get_stddiv_gray_val() const { return data_->gray.std_dev; }

int Blob::get_boundary_length() const {
    // Capped because the count is 64 bits wide.
    return int(std::min<std::int64_t>(features_of(data_).outline_count(), INT_MAX));
}

double Blob::get_perimeter() const { return features_of(data_).outline_length(); }
double Blob::get_circularity() const { return features_of(data_).circularity(); }
double Blob::get_roundness() const { return features_of(data_).roundness(); }
double Blob::get_compactness() const { return features_of(data_).compactness(); }
geo::Ring2i Blob::get_contour() const { return blobs::contour_of(features_of(data_)); }

geo::Polygon2i Blob::get_region() const {
    const geo::MultiPolygon2i& p = features_of(data_).polygons();
    return p.empty() ? geo::Polygon2i() : p.front();
}

geo::MultiPoint2i Blob::get_inner_points() const { return blobs::inner_points(data_->shape->set); }

// ---- BlobHierarchies -----------------------------------------------------------

BlobHierarchies::BlobHierarchies(std::shared_ptr<BlobHierarchiesImpl> impl) : impl_(std::move(impl)) {}
BlobHierarchies::~BlobHierarchies() {}

BlobHierarchies::ConnectivityType BlobHierarchies::connectivity_type() const { return impl_->connectivity; }
int BlobHierarchies::minimum_blob_area() const { return impl_->min_area; }

// Searches the view, so the answer follows the filters and the sort order: after a descending sort
// by area it is the largest top blob that passes. Null if no blob without a parent is in the view.
Blob::Ptr BlobHierarchies::first_top() const {
    for (int i : impl_->view)
        if (impl_->nodes[size_t(i)].parent < 0) return impl_->ptr(i);
    return Blob::Ptr();
}

Blob::Ptr BlobHierarchies::last_top() const {
    for (auto it = impl_->view.rbegin(); it != impl_->view.rend(); ++it)
        if (impl_->nodes[size_t(*it)].parent < 0) return impl_->ptr(*it);
    return Blob::Ptr();
}

// The index is a position in the view. With the view 4, 1, 2, index 0 gives the blob whose id is
// 4. Each filter or sort change can therefore put another blob at the same index.
Blob::Ptr BlobHierarchies::get_blob(int index) const {
    if (index < 0 || size_t(index) >= impl_->view.size()) return Blob::Ptr();
    return impl_->ptr(impl_->view[size_t(index)]);
}

// Draws the first count blobs in view order, or all of them when count is 0 or negative, so
// sorting first selects which ones appear.
bool BlobHierarchies::draw_blob(Mat& image, int count) const {
    std::vector<const runs::PixelSet*> sets;
    std::vector<uchar> labels;
    for (int i : impl_->view) {
        if (count > 0 && int(sets.size()) >= count) break;
        sets.push_back(&impl_->nodes[size_t(i)].shape->set);
        labels.push_back(uchar(impl_->nodes[size_t(i)].label));
    }
    return blobs::draw_sets(image, sets, labels, -1);
}

int BlobHierarchies::blob_count() const { return int(impl_->view.size()); }

std::vector<Blob::Ptr> BlobHierarchies::get_all_blobs() const {
    std::vector<Blob::Ptr> out;
    out.reserve(impl_->view.size());
    for (int i : impl_->view) out.push_back(impl_->ptr(i));
    return out;
}

// One ring for each blob of the view, an empty one included, so that ring i always belongs to
// get_blob(i).
std::vector<geo::Ring2i> BlobHierarchies::get_contours() {
    std::vector<geo::Ring2i> out;
    out.reserve(impl_->view.size());
    for (int i : impl_->view) out.push_back(blobs::contour_of(impl_->nodes[size_t(i)].shape->features));
    return out;
}

bool BlobHierarchies::to_multipolygon(geo::MultiPolygon2i& polygons) const {
    geo::MultiPolygon2i out;
    for (int i : impl_->view) {
        const BlobNode& b = impl_->nodes[size_t(i)];
        // Blobs with label 0 add no polygons, although they are part of the view.
        if (b.label == 0) continue;
        const geo::MultiPolygon2i& p = b.shape->features.polygons();
        out.insert(out.end(), p.begin(), p.end());
    }
    // The output is replaced even when nothing was found; false then means that it is now empty.
    polygons = std::move(out);
    return !polygons.empty();
}

void BlobHierarchies::set_filter(FilterType feature, double a, double b) {
    check_feature(feature, "zenv::BlobHierarchies::set_filter");
    // With a NaN among them, std::min and std::max would both return a, and the filter would get
    // bounds nobody asked for.
    if (std::isnan(a) || std::isnan(b)) blobs::blob_error("The bounds must not be NaN", "zenv::BlobHierarchies::set_filter", __LINE__);
    // The bounds may come in either order: 100 and 10 are stored as 10 to 100. Filters add up, so
    // a second one on the same feature narrows the view further instead of replacing the first.
    impl_->filters.push_back({feature, std::min(a, b), std::max(a, b)});
    impl_->update_view();
}

void BlobHierarchies::clear_filters() {
    impl_->filters.clear();
    impl_->update_view();
}

// Only one sort key is held, so a new call replaces the previous one. The order is kept for later
// filter changes until clear_sort.
void BlobHierarchies::sort(FilterType feature, bool descending) {
    check_feature(feature, "zenv::BlobHierarchies::sort");
    impl_->sorted = true;
    impl_->sort_by = feature;
    impl_->descending = descending;
    impl_->update_view();
}

// Returns the view to node order; the filters stay in force.
void BlobHierarchies::clear_sort() {
    impl_->sorted = false;
    impl_->update_view();
}

}  // namespace zenv
