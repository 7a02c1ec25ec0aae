// Regions: construction, access, run lists, rendering, morphology, set logic,
// connected parts, filling and translation, on the region engine.

#include "zenv/inspection/region.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/mat/mat_internal.h"
#include "imgproc/sampling/shape_cover.h"
#include "inspection/region/region_list.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

namespace detail {

// Region operations read the part list through RegionList::of, compute on pixel sets with the runs
// functions and wrap the result in a new Region, leaving their operands unchanged. Those built on
// each work part by part and carry the labels over, while those built on whole merge the pixels
// into a single part. Copies of a Region share one constant list through data_. Argument errors go
// through region_error, and its callers have no fallback after the call, so they rely on it not
// returning.
void region_error(const std::string& msg, const char* func, int line) {
    bad_argument(msg, func, ZN_SOURCE_FILE, line);
}

runs::PixelSet select_image(const Mat& image, int lo, int hi, bool invert, const char* func) {
    if (image.dims > 2) region_error("The image must be two-dimensional", func, __LINE__);
    // An empty image selects nothing and is not an error; the test stands before the channel check
    // so that such an image never reaches it.
    if (image.empty()) return runs::PixelSet();
    if (image.channels() != 1) region_error("The image must have one channel", func, __LINE__);
    return runs::threshold(image, lo, hi, invert);
}

runs::PixelSet select_image(const Mat& image, int lo, int hi, bool invert, const lumenfold::geometry::IGeometry& shape,
                            const char* func) {
    runs::PixelSet set = select_image(image, lo, hi, invert, func);
    runs::PixelSet covered;
    // The shape is rasterised only within the image's rectangle, so parts of it beyond the border
    // cannot add pixels. A shape that yields no cover there gives an empty set.
    if (image.empty() || !cover::shape_pixels(shape, Rect(0, 0, image.cols, image.rows), false, covered))
        return runs::PixelSet();
    return runs::intersect(set, covered);
}

// Both area limits are inclusive: with 5 and 20, holes of 5 and 20 pixels are filled and one of 21
// stays. The list holds pointers into hs, so hs must live until unite has run.
runs::PixelSet fill_holes(const runs::PixelSet& s, double lo, double hi) {
    std::vector<const runs::PixelSet*> parts{&s};
    const std::vector<runs::PixelSet> hs = runs::holes(s);
    for (const runs::PixelSet& h : hs) {
        const double a = double(h.area());
        if (a >= lo && a <= hi) parts.push_back(&h);
    }
    return parts.size() == 1 ? s : runs::unite(parts);
}

// Pixels of all parts as one set, without labels; a pixel covered by several parts counts once. A
// single part is returned directly, with no union to compute.
runs::PixelSet RegionList::all() const {
    if (parts.size() == 1) return parts[0].set;
    std::vector<const runs::PixelSet*> sets;
    for (const RegionPart& p : parts) sets.push_back(&p.set);
    return runs::unite(sets);
}

}  // namespace detail

namespace {

using detail::region_error;
using detail::RegionList;
using detail::select_image;
using detail::RegionPart;
namespace geo = lumenfold::geometry;

// The frame of an integer rectangle as pixels: columns x ... x + w - 1, rows
// y ... y + h - 1; the all-zero rectangle stands for `fallback`.
Rect frame_of(const geo::Rect2i& r, const Rect& fallback, const char* func) {
    // Only four zeros select the fallback; a rectangle of zero size at another corner is taken as
    // given.
    if (r.min_corner.x == 0 && r.min_corner.y == 0 && r.size.w == 0 && r.size.h == 0) return fallback;
    // The product is formed in double and the sums in 64 bits, because int arithmetic could
    // overflow before the comparison. The exclusive right and bottom edges must fit an int as
    // well.
    if (double(r.size.w) * r.size.h > double(runs::kMaxPixels) ||
        std::int64_t(r.min_corner.x) + r.size.w > INT_MAX || std::int64_t(r.min_corner.y) + r.size.h > INT_MAX)
        region_error("The rectangle spans more than 2^26 pixels", func, __LINE__);
    return Rect(r.min_corner.x, r.min_corner.y, r.size.w, r.size.h);
}

// Hands make one part per input part, in the same order and with the same label, even where f
// returns an empty set. As f sees one part at a time, results of neighbouring parts may overlap
// and are not merged.
template <class F>
Region each(const Region& r, F f) {
    RegionList out;
    for (const RegionPart& p : RegionList::of(r).parts) out.parts.push_back(RegionPart{f(p.set), p.label});
    return RegionList::make(std::move(out));
}

Region whole(runs::PixelSet set) {
    return RegionList::one(std::move(set));
}

void check_size(const Size& size, const char* func) {
    // Sides below 1 are refused first, so the product below is positive; it is taken in double
    // since 65536 x 65536 would overflow an int.
    if (size.width < 1 || size.height < 1) region_error("The element size must be at least 1 x 1", func, __LINE__);
    if (double(size.width) * size.height > double(runs::kMaxPixels))
        region_error("The element spans more than 2^26 pixels", func, __LINE__);
}

void check_radius(size_t radius, const char* func) {
    // A disc of radius 4095 is 8191 pixels wide, and 8191 squared is just below 2^26, while 8193
    // squared is above it. The bound also makes the later cast to int lossless.
    if (radius > 4095) region_error("The radius must not exceed 4095", func, __LINE__);
}

}  // namespace

Region::Region() = default;
Region::Region(const Region& other) = default;
Region::Region(Region&& other) noexcept = default;
Region& Region::operator=(const Region& other) = default;
Region& Region::operator=(Region&& other) noexcept = default;
Region::~Region() = default;
Region::Region(std::shared_ptr<const detail::RegionList> data) : data_(std::move(data)) {}

Region::Region(const Mat& image, int lo, int hi, bool invert, const Mat& mask) {
    static const char kFunc[] = "zenv::Region::Region";
    runs::PixelSet set = select_image(image, lo, hi, invert, kFunc);
    if (!mask.empty()) {
        if (mask.dims > 2 || mask.rows != image.rows || mask.cols != image.cols || mask.channels() != 1)
            region_error("The mask must be a one-channel array of the image's size", kFunc, __LINE__);
        // The range 0 to 0 inverted selects the nonzero mask pixels, so any nonzero value admits a
        // pixel, not just 255.
        set = runs::intersect(set, runs::threshold(mask, 0, 0, true));
    }
    *this = whole(std::move(set));
}

Region::Region(const Mat& image, int lo, int hi, bool invert, const geo::IGeometry& shape) {
    *this = whole(detail::select_image(image, lo, hi, invert, shape, "zenv::Region::Region"));
}

Region::Region(const geo::IGeometry& shape) {
    Rect window;
    runs::PixelSet set;
    // There is no image to bound the shape, so the window comes from the shape itself; without a
    // window the region stays empty.
    if (cover::shape_window(shape, window, "shape")) cover::shape_pixels(shape, window, false, set);
    *this = whole(std::move(set));
}

Region::Region(const std::vector<short>& rows, const std::vector<short>& firsts, const std::vector<short>& lasts) {
    static const char kFunc[] = "zenv::Region::Region";
    if (rows.size() != firsts.size() || rows.size() != lasts.size())
        region_error("The three run lists must have the same length", kFunc, __LINE__);
    std::vector<runs::Run> list;
    list.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (firsts[i] > lasts[i]) region_error("A run's first column lies after its last", kFunc, __LINE__);
        // Runs are stored half-open while the lists give the last column inclusively: 3 to 5
        // becomes x0 = 3, x1 = 6. The addition is done in int, so a last column of 32767 does not
        // wrap.
        list.push_back(runs::Run{rows[i], firsts[i], lasts[i] + 1});
    }
    *this = whole(runs::normalised(std::move(list)));
}

// Tests pixels, not parts: a region may hold parts and still be empty, for example after an
// erosion that removed everything.
bool Region::empty() const {
    for (const RegionPart& p : RegionList::of(*this).parts)
        if (!p.set.empty()) return false;
    return true;
}

// Counts parts, including those without pixels, so a nonzero size does not mean that the region is
// nonempty.
size_t Region::size() const { return RegionList::of(*this).parts.size(); }

Region Region::get_region(size_t index) const {
    const RegionList& l = RegionList::of(*this);
    if (index >= l.parts.size()) throw std::out_of_range("Region index out of range");
    return RegionList::one(l.parts[index].set, l.parts[index].label);
}

Region Region::concat(const Region& other) const {
    // A copy is extended, so this region keeps its list, and joining a region with itself works.
    // Parts are appended without merging: those of other start at index size(), and overlaps
    // remain.
    RegionList out = RegionList::of(*this);
    const RegionList& b = RegionList::of(other);
    out.parts.insert(out.parts.end(), b.parts.begin(), b.parts.end());
    return RegionList::make(std::move(out));
}

unsigned char Region::label() const {
    const RegionList& l = RegionList::of(*this);
    // Speaks for the first part only; further parts may carry other labels. A region without parts
    // reports 0.
    return l.parts.empty() ? 0 : l.parts.front().label;
}

void Region::get_region_runs(std::vector<short>& rows, std::vector<short>& firsts, std::vector<short>& lasts) const {
    const runs::PixelSet all = RegionList::of(*this).all();
    // The lists are built aside and swapped in at the end, so a run out of range leaves the
    // caller's vectors as they were.
    std::vector<short> r, f, l;
    r.reserve(all.runs.size());
    f.reserve(all.runs.size());
    l.reserve(all.runs.size());
    for (const runs::Run& run : all.runs) {
        // x1 is exclusive, so 32768 is still allowed: the last column written is 32767.
        if (run.y < SHRT_MIN || run.y > SHRT_MAX || run.x0 < SHRT_MIN || run.x1 - 1 > SHRT_MAX)
            region_error("A run lies beyond the range of 16-bit run lists", "zenv::Region::get_region_runs", __LINE__);
        r.push_back(short(run.y));
        f.push_back(short(run.x0));
        l.push_back(short(run.x1 - 1));
    }
    rows.swap(r);
    firsts.swap(f);
    lasts.swap(l);
}

Mat Region::to_mat(const Size& size) const {
    static const char kFunc[] = "zenv::Region::to_mat";
    const RegionList& list = RegionList::of(*this);
    int w = size.width, h = size.height;
    if (w == 0 && h == 0) {
        // The extent from the origin to the last row and column.
        for (const RegionPart& p : list.parts)
            if (!p.set.empty()) {
                const Rect b = p.set.bounds();
                // The offset is included so that pixels keep their coordinates: a part on columns
                // 10 to 19 needs width 20. A region lying wholly at negative coordinates leaves a
                // side at 0 and gives an empty Mat.
                w = std::max(w, b.x + b.width);
                h = std::max(h, b.y + b.height);
            }
        if (w <= 0 || h <= 0) return Mat();
    } else if (w <= 0 || h <= 0) {
        region_error("The size must have two positive sides, or be 0 x 0", kFunc, __LINE__);
    }
    if (double(w) * h > double(runs::kMaxPixels)) region_error("The image spans more than 2^26 pixels", kFunc, __LINE__);
    Mat out(h, w, ZN_8UC1, Scalar(0));
    // Parts are painted in list order, so where they overlap the later label wins, and a part
    // labelled 0 paints background.
    for (const RegionPart& p : list.parts) runs::paint(p.set, out, p.label);
    return out;
}

Region Region::dilation_rectangle(const Size& size) const {
    check_size(size, "zenv::Region::dilation_rectangle");
    return each(*this, [&](const runs::PixelSet& s) { return runs::dilate_rect(s, size.width, size.height); });
}

Region Region::erosion_rectangle(const Size& size) const {
    check_size(size, "zenv::Region::erosion_rectangle");
    return each(*this, [&](const runs::PixelSet& s) { return runs::erode_rect(s, size.width, size.height); });
}

Region Region::opening_rectangle(const Size& size) const {
    check_size(size, "zenv::Region::opening_rectangle");
    return each(*this, [&](const runs::PixelSet& s) {
        // The erosion drops what cannot hold the element and the dilation grows the rest back:
        // with 3 x 3, a bar 2 pixels wide vanishes while a 5 x 5 square shrinks to 3 x 3 and
        // returns to 5 x 5.
        return runs::dilate_rect(runs::erode_rect(s, size.width, size.height), size.width, size.height);
    });
}

Region Region::closing_rectangle(const Size& size) const {
    check_size(size, "zenv::Region::closing_rectangle");
    return each(*this, [&](const runs::PixelSet& s) {
        // Dilating first bridges narrow gaps, and the erosion then takes the outer growth back.
        // Gaps between two parts are not bridged, as each part is closed alone; union_all
        // beforehand makes them one.
        return runs::erode_rect(runs::dilate_rect(s, size.width, size.height), size.width, size.height);
    });
}

Region Region::dilation_circle(size_t radius) const {
    check_radius(radius, "zenv::Region::dilation_circle");
    // The element's runs depend on the radius alone, so they are built once and reused for the
    // parts.
    const auto e = runs::disc_runs(int(radius));
    return each(*this, [&](const runs::PixelSet& s) { return runs::dilate(s, e); });
}

Region Region::erosion_circle(size_t radius) const {
    check_radius(radius, "zenv::Region::erosion_circle");
    const auto e = runs::disc_runs(int(radius));
    return each(*this, [&](const runs::PixelSet& s) { return runs::erode(s, e); });
}

Region Region::opening_circle(size_t radius) const {
    check_radius(radius, "zenv::Region::opening_circle");
    const auto e = runs::disc_runs(int(radius));
    return each(*this, [&](const runs::PixelSet& s) { return runs::dilate(runs::erode(s, e), e); });
}

Region Region::closing_circle(size_t radius) const {
    check_radius(radius, "zenv::Region::closing_circle");
    const auto e = runs::disc_runs(int(radius));
    return each(*this, [&](const runs::PixelSet& s) { return runs::erode(runs::dilate(s, e), e); });
}

Region Region::morphology(RegionMorphType type, const Size& size, RegionMorphShape shape) const {
    static const char kFunc[] = "zenv::Region::morphology";
    // The range test relies on the enumerators being consecutive from erode to close. It also lets
    // the default branches below stand for closing.
    if (type < kRegionMorphErode || type > kRegionMorphClose) region_error("Unknown morphology type", kFunc, __LINE__);
    if (shape != kMorphRect && shape != kMorphCircle) region_error("Unknown element shape", kFunc, __LINE__);
    check_size(size, kFunc);
    if (shape == kMorphRect) {
        switch (type) {
            case kRegionMorphErode: return erosion_rectangle(size);
            case kRegionMorphDilate: return dilation_rectangle(size);
            case kRegionMorphOpen: return opening_rectangle(size);
            default: return closing_rectangle(size);
        }
    }
    // Limits each side by itself, which is stricter than check_size: 10000 x 1 passes there and is
    // refused here.
    if (size.width > 8191 || size.height > 8191) region_error("The element spans more than 2^26 pixels", kFunc, __LINE__);
    // The library's circle element of the size.
    const auto e = runs::element_runs(kMorphologyCircle, size);
    return each(*this, [&](const runs::PixelSet& s) {
        switch (type) {
            case kRegionMorphErode: return runs::erode(s, e);
            case kRegionMorphDilate: return runs::dilate(s, e);
            case kRegionMorphOpen: return runs::dilate(runs::erode(s, e), e);
            default: return runs::erode(runs::dilate(s, e), e);
        }
    });
}

Region Region::intersection(const Region& other) const {
    // The other region is merged first, so a part keeps its pixels that lie in any part of other,
    // whatever their labels.
    const runs::PixelSet b = RegionList::of(other).all();
    return each(*this, [&](const runs::PixelSet& s) { return runs::intersect(s, b); });
}

Region Region::difference(const Region& other) const {
    const runs::PixelSet b = RegionList::of(other).all();
    return each(*this, [&](const runs::PixelSet& s) { return runs::subtract(s, b); });
}

Region Region::union2(const Region& other) const {
    return whole(runs::unite(RegionList::of(*this).all(), RegionList::of(other).all()));
}

Region Region::union_all() const { return whole(RegionList::of(*this).all()); }

Region Region::symm_difference(const Region& other) const {
    // Both sides are merged before the comparison, so a pixel held by two parts of the same region
    // does not cancel itself out.
    return whole(runs::symmetric_difference(RegionList::of(*this).all(), RegionList::of(other).all()));
}

Region Region::complement(const geo::Rect2i& rect) const {
    const runs::PixelSet all = RegionList::of(*this).all();
    // With the all-zero rectangle the frame is the region's own bounding box, so a filled
    // rectangle has an empty complement.
    const Rect frame = frame_of(rect, all.bounds(), "zenv::Region::complement");
    return whole(runs::complement(all, frame));
}

Region Region::connection(ConnectivityType type, const geo::Rect2i& rect) const {
    static const char kFunc[] = "zenv::Region::connection";
    if (type < kSingleWholeImageRegion || type > kRegionAndHole) region_error("Unknown connectivity type", kFunc, __LINE__);
    runs::PixelSet all = RegionList::of(*this).all();
    const bool whole_frame = rect.min_corner.x == 0 && rect.min_corner.y == 0 && rect.size.w == 0 && rect.size.h == 0;
    const Rect frame = frame_of(rect, all.bounds(), kFunc);
    // Clipping is needed only for a rectangle given by the caller; the fallback frame is the
    // bounding box, which already holds all pixels.
    if (!whole_frame) all = runs::intersect(all, runs::rectangle(frame));
    if (type == kSingleWholeImageRegion) return whole(std::move(all));
    RegionList out;
    // Foreground joins across corners and background only across edges, so the two cannot cross
    // diagonally. Four pixels around a centre, touching at corners, form one part, and the centre
    // is a separate background part.
    for (runs::PixelSet& c : runs::components(all, 8)) out.parts.push_back(RegionPart{std::move(c), 255});
    if (type == kForegroundOnly) return RegionList::make(std::move(out));
    std::vector<runs::PixelSet> background;
    // All background components of the frame are taken here, including those that reach its
    // border; the other remaining type takes enclosed holes only.
    if (type == kAllRegions) background = runs::components(runs::complement(all, frame), 4);
    else background = runs::holes(all);
    for (runs::PixelSet& c : background) out.parts.push_back(RegionPart{std::move(c), 0});
    // Raster order of every part's first pixel.
    std::stable_sort(out.parts.begin(), out.parts.end(), [](const RegionPart& a, const RegionPart& b) {
        // front() needs at least one run, which holds because components and holes are not empty.
        // A ring starting on row 2 sorts ahead of its hole starting on row 3.
        const runs::Run& ra = a.set.runs.front();
        const runs::Run& rb = b.set.runs.front();
        return ra.y != rb.y ? ra.y < rb.y : ra.x0 < rb.x0;
    });
    return RegionList::make(std::move(out));
}

Region Region::fill_up(double min_area, double max_area) const {
    // Holes are found within one part at a time, so another part lying inside a hole neither
    // shrinks its measured area nor prevents the filling.
    return each(*this, [&](const runs::PixelSet& s) { return detail::fill_holes(s, min_area, max_area); });
}

Region Region::transform_translate(int dx, int dy) const {
    return each(*this, [&](const runs::PixelSet& s) { return runs::translate(s, dx, dy); });
}

bool Region::cover_point(const Point2f& point) const {
    // Pixel centres lie at whole coordinates and halves round up: 2.5 goes to 3 and -0.5 to 0.
    // Floor keeps this uniform below zero, where a plain cast would round toward zero.
    const double x = std::floor(double(point.x) + 0.5), y = std::floor(double(point.y) + 0.5);
    // Converting a value outside the int range is undefined, so this must precede the casts. The
    // negated form also turns away NaN, for which the comparisons are false.
    if (!(x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX)) return false;
    for (const RegionPart& p : RegionList::of(*this).parts)
        if (runs::contains(p.set, int(x), int(y))) return true;
    return false;
}

}  // namespace zenv
