// Region measures (from runs: area, centres, moments, orientation, elliptic
// axes, boxes; from the outline: hulls, rectangles, circles, shape
// factors), features, grey statistics, selection, sorting, contours and
// shape transforms.

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/mat/mat_internal.h"
#include "imgproc/contours/contours_internal.h"
#include "imgproc/sampling/shape_cover.h"
#include "inspection/region/region_features.h"
#include "inspection/region/region_list.h"
#include "zenv/imgproc/contours.h"
#include "zenv/inspection/region.h"

namespace zenv {

namespace {

using detail::region_error;
using detail::RegionList;
using detail::RegionPart;
using features::Features;
namespace geo = lumenfold::geometry;

geo::Rect2i box_of(const Features& f) {
    const Rect& b = f.bounds();
    return geo::Rect2i(geo::Point2i(b.x, b.y), b.width, b.height);
}

// The Features object lives for this call alone, so asking for several features of one part
// repeats shared work such as the trace. Within the call only the measures behind the chosen
// feature are computed.
double feature_of(const RegionPart& part, int feature) {
    const runs::PixelSet& s = part.set;
    const Features f(s);
    using R = Region;
    switch (feature) {
        case R::kMaxArea: {
            double best = 0;
            // Area of the largest 8-connected part, not of the whole set. A set with parts of 5
            // and 9 pixels gives 9, and an empty one 0.
            for (const runs::PixelSet& c : runs::components(s, 8)) best = std::max(best, double(c.area()));
            return best;
        }
        case R::kLabel: return part.label;
        case R::kArea: return f.area();
        case R::kRow: return f.geom_center().y;
        case R::kColumn: return f.geom_center().x;
        case R::kWidth: return f.bounds().width;
        case R::kHeight: return f.bounds().height;
        case R::kRow1: return f.bounds().y;
        case R::kColumn1: return f.bounds().x;
        // The last row is inclusive: y = 3 with height 4 gives 6. An empty set has a zero box and
        // would give -1 without the test.
        case R::kRow2: return s.empty() ? 0 : f.bounds().y + f.bounds().height - 1;
        case R::kColumn2: return s.empty() ? 0 : f.bounds().x + f.bounds().width - 1;
        case R::kCircularity: return f.circularity();
        case R::kCompactness: return f.compactness();
        case R::kBoundaryLength: return f.outline_length();
        case R::kConvexity: return f.convexity();
        case R::kRectangularity: return f.rectangularity();
        // The test fixes the answer at 0 for no pixels, whatever the circle search leaves for an
        // empty point list.
        case R::kOuterRadius: return s.empty() ? 0 : f.outer_circle().radius;
        case R::kInnerRadius: return f.inner_circle().radius;
        case R::kInnerWidth: return f.largest_block().width;
        case R::kInnerHeight: return f.largest_block().height;
        case R::kRoundness: return f.roundness();
        case R::kConnectNum: return f.components();
        case R::kHolesNum: return f.holes();
        case R::kOrientation: return f.orientation();
        case R::kMassCenterRow: return f.moments().cy;
        case R::kMassCenterColumn: return f.moments().cx;
        // The long and short side are read straight from width and height with no swap here, so
        // these cases depend on the order in which min_area_rect returns them.
        case R::kMinAreaRectLongSide: return f.min_rect().width;
        case R::kMinAreaRectShortSide: return f.min_rect().height;
        case R::kMinAreaRectCenterRow: return f.min_rect().center.y;
        case R::kMinAreaRectCenterColumn: return f.min_rect().center.x;
        case R::kMinAreaRectAngle: return f.min_rect().angle;
        case R::kMomentX2nd: return f.moments().mu20;
        case R::kMomentY2nd: return f.moments().mu02;
        default: break;
    }
    region_error("Unknown region feature", "zenv::Region::region_features", __LINE__);
}

// f(features) for every region, in order.
template <class T, class F>
std::vector<T> per_region(const Region& r, F f) {
    // Each region gets a fresh Features, which is gone after its turn, so f has to return a value
    // and not a reference into it. Calls to different measures of a Region share nothing.
    std::vector<T> out;
    for (const RegionPart& p : RegionList::of(r).parts) {
        const Features features(p.set);
        out.push_back(f(features));
    }
    return out;
}

// The pixels a geometry shape covers, unclipped.
runs::PixelSet pixels_of(const geo::IGeometry& shape) {
    Rect window;
    runs::PixelSet set;
    // If the shape yields no window, the set stays empty and the caller gets no pixels.
    if (cover::shape_window(shape, window, "shape")) cover::shape_pixels(shape, window, false, set);
    return set;
}

// Calls f(value) for every pixel of the set inside a one-channel image.
template <class T, class F>
void visit(const Mat& image, const runs::PixelSet& s, F f) {
    // T must match the depth of the image, as the row is reinterpreted without a check; visit_any
    // picks it. Runs may reach outside the image: x from -2 to 3 visits 0, 1 and 2, and a run
    // wholly outside leaves a >= b and visits nothing.
    for (const runs::Run& r : s.runs) {
        if (r.y < 0 || r.y >= image.rows) continue;
        const int a = std::max(r.x0, 0), b = std::min(r.x1, image.cols);
        const T* row = reinterpret_cast<const T*>(image.ptr(r.y));
        for (int x = a; x < b; ++x) f(double(row[x]));
    }
}

// Turns the depth into the matching pixel type. For a depth not listed f is never called and the
// result is false, so callers that ignore the result must refuse such images beforehand.
template <class F>
bool visit_any(const Mat& image, const runs::PixelSet& s, F f) {
    switch (image.depth()) {
        case ZN_8U: visit<uchar>(image, s, f); return true;
        case ZN_8S: visit<schar>(image, s, f); return true;
        case ZN_16U: visit<ushort>(image, s, f); return true;
        case ZN_16S: visit<short>(image, s, f); return true;
        case ZN_32S: visit<int>(image, s, f); return true;
        case ZN_32F: visit<float>(image, s, f); return true;
        case ZN_64F: visit<double>(image, s, f); return true;
        default: return false;
    }
}

bool gray_image(const Mat& image) { return !image.empty() && image.dims <= 2 && image.channels() == 1; }

}  // namespace

// As in the other per-region measures, entry i belongs to region i. Empty regions get an entry as
// well, so the indices of different measures can be matched.
std::vector<double> Region::area() const {
    return per_region<double>(*this, [](const Features& f) { return f.area(); });
}

std::vector<geo::Point2f> Region::mass_center() const {
    return per_region<geo::Point2f>(*this, [](const Features& f) {
        return geo::Point2f(float(f.moments().cx), float(f.moments().cy));
    });
}

std::vector<geo::Point2f> Region::geom_center() const {
    return per_region<geo::Point2f>(*this, [](const Features& f) { return f.geom_center(); });
}

std::vector<double> Region::x_second_moment() const {
    return per_region<double>(*this, [](const Features& f) { return f.moments().mu20; });
}

std::vector<double> Region::y_second_moment() const {
    return per_region<double>(*this, [](const Features& f) { return f.moments().mu02; });
}

std::vector<geo::Radian> Region::orientation() const {
    return per_region<geo::Radian>(*this, [](const Features& f) { return geo::Radian(float(f.orientation())); });
}

std::vector<double> Region::circularity() const {
    return per_region<double>(*this, [](const Features& f) { return f.circularity(); });
}
std::vector<double> Region::roundness() const {
    return per_region<double>(*this, [](const Features& f) { return f.roundness(); });
}
std::vector<double> Region::convexity() const {
    return per_region<double>(*this, [](const Features& f) { return f.convexity(); });
}
std::vector<double> Region::compactness() const {
    return per_region<double>(*this, [](const Features& f) { return f.compactness(); });
}
std::vector<double> Region::rectangularity() const {
    return per_region<double>(*this, [](const Features& f) { return f.rectangularity(); });
}
std::vector<geo::Rect2i> Region::bounding_box() const { return per_region<geo::Rect2i>(*this, box_of); }

// An empty region gets a default rectangle without asking for the hull.
std::vector<geo::RotateRect2f> Region::min_area_rect() const {
    return per_region<geo::RotateRect2f>(*this, [](const Features& f) {
        return f.empty() ? geo::RotateRect2f() : features::rotate_rect_of(f.min_rect());
    });
}

std::vector<geo::Rect2i> Region::inner_rectangle() const {
    return per_region<geo::Rect2i>(*this, [](const Features& f) {
        const Rect& b = f.largest_block();
        return geo::Rect2i(geo::Point2i(b.x, b.y), b.width, b.height);
    });
}

std::vector<geo::Circle2f> Region::bounding_circle() const {
    return per_region<geo::Circle2f>(*this, [](const Features& f) {
        if (f.empty()) return geo::Circle2f();
        const contours::Circle& c = f.outer_circle();
        return geo::Circle2f(geo::Point2f(float(c.center.x), float(c.center.y)), float(c.radius));
    });
}

std::vector<geo::Circle2f> Region::inner_circle() const {
    return per_region<geo::Circle2f>(*this, [](const Features& f) { return f.inner_circle(); });
}

// Centre, axes and angle come from the same kept moments, so the runs are summed once. The first
// semi-axis is the longer one and lies along the orientation; a single pixel has both at 0.
std::vector<geo::Ellipse2f> Region::elliptic_axis() const {
    return per_region<geo::Ellipse2f>(*this, [](const Features& f) {
        const features::Moments& m = f.moments();
        double a = 0, b = 0;
        f.axes(a, b);
        return geo::Ellipse2f(geo::Point2f(float(m.cx), float(m.cy)), float(a), float(b),
                              geo::Radian(float(f.orientation())));
    });
}

std::vector<geo::Ring2i> Region::convex_hull() const {
    return per_region<geo::Ring2i>(*this, [](const Features& f) { return f.centre_hull(); });
}

// The check stands before the loop so that an unknown feature raises even when there are no
// regions. It relies on kMaxArea and kMomentY2nd being the first and last enumerators, as does
// select_shape.
std::vector<double> Region::region_features(FeatureType feature) const {
    if (feature < kMaxArea || feature > kMomentY2nd)
        region_error("Unknown region feature", "zenv::Region::region_features", __LINE__);
    std::vector<double> out;
    for (const RegionPart& p : RegionList::of(*this).parts) out.push_back(feature_of(p, feature));
    return out;
}

// Accepts 8-bit images only, as the results are uchar. On a false return both vectors keep their
// old content.
bool Region::min_max_gray(const Mat& image, std::vector<uchar>& mins, std::vector<uchar>& maxs) const {
    if (!gray_image(image) || image.depth() != ZN_8U) return false;
    std::vector<uchar> lo, hi;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        // Both starting values lie outside 0 ... 255, so the first pixel replaces them. If b is
        // still -1, no pixel of the region fell inside the image, and both results become 0.
        int a = 256, b = -1;
        visit<uchar>(image, p.set, [&](double v) {
            a = std::min(a, int(v));
            b = std::max(b, int(v));
        });
        lo.push_back(uchar(b < 0 ? 0 : a));
        hi.push_back(uchar(b < 0 ? 0 : b));
    }
    mins.swap(lo);
    maxs.swap(hi);
    return true;
}

bool Region::mean_gray(const Mat& image, std::vector<double>& means) const {
    std::vector<double> sd;
    return mean_std_dev_gray(image, means, sd);
}

// Two passes per region, first the mean and then the squared deviations from it. The sum is
// divided by n, not n - 1: the values 2, 4 and 6 have mean 4, squares 8 and deviation sqrt(8 / 3),
// about 1.63.
bool Region::mean_std_dev_gray(const Mat& image, std::vector<double>& means, std::vector<double>& std_devs) const {
    // visit_any has no case for 16-bit floats, so they are refused here; otherwise such an image
    // would silently report 0 everywhere.
    if (!gray_image(image) || image.depth() == ZN_16F) return false;
    std::vector<double> mu, sd;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        double n = 0, sum = 0;
        // Counts the pixels actually read, which are fewer than the region's area when it reaches
        // past the image edge. With none, mean and deviation are 0.
        visit_any(image, p.set, [&](double v) {
            n += 1;
            sum += v;
        });
        const double mean = n > 0 ? sum / n : 0;
        double ss = 0;
        visit_any(image, p.set, [&](double v) { ss += (v - mean) * (v - mean); });
        mu.push_back(mean);
        sd.push_back(n > 0 ? std::sqrt(ss / n) : 0);
    }
    // Results are built aside and swapped in, so a refused image leaves the caller's vectors
    // alone.
    means.swap(mu);
    std_devs.swap(sd);
    return true;
}

Region Region::select_shape(const std::vector<SelectFeature>& features, SelectLogic logic) const {
    static const char kFunc[] = "zenv::Region::select_shape";
    if (logic != kAnd && logic != kOr) region_error("Unknown selection logic", kFunc, __LINE__);
    // All conditions are checked up front, so a bad one raises even if the list of regions is
    // empty.
    for (const SelectFeature& f : features)
        if (f.feature < kMaxArea || f.feature > kMomentY2nd) region_error("Unknown region feature", kFunc, __LINE__);
    RegionList out;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        // The start value is the neutral one for each logic. It also settles an empty list of
        // conditions: kAnd then keeps every region and kOr keeps none.
        bool keep = logic == kAnd;
        for (const SelectFeature& f : features) {
            const double v = feature_of(p, f.feature);
            // Both limits are inclusive, so min equal to max selects one exact value. A NaN in the
            // value or a limit fails the condition.
            const bool pass = v >= f.min && v <= f.max;
            keep = logic == kAnd ? keep && pass : keep || pass;
        }
        // Kept regions are copied with their label and in their old order.
        if (keep) out.parts.push_back(p);
    }
    return RegionList::make(std::move(out));
}

// Builds one key per region, sorts a list of indices by these keys and copies the regions out in
// that order. The regions themselves are not moved while sorting, so keys, line numbers and parts
// can all be looked up by the same index.
Region Region::sort_region(SortMode mode, int column_first, bool descending, double row_tolerance) const {
    static const char kFunc[] = "zenv::Region::sort_region";
    if (mode < kFirstPoint || mode > kCharacter) region_error("Unknown sort mode", kFunc, __LINE__);
    // Written as a negated comparison so that NaN is refused too.
    if (!(row_tolerance >= 0)) region_error("The row tolerance must not be negative", kFunc, __LINE__);
    const RegionList& in = RegionList::of(*this);
    // The reference point of a region; none marks a region without pixels, whose coordinates mean
    // nothing.
    struct Key {
        double y, x;
        bool none;
    };
    std::vector<Key> keys;
    for (const RegionPart& p : in.parts) {
        const runs::PixelSet& s = p.set;
        if (s.empty()) {
            keys.push_back(Key{0, 0, true});
            continue;
        }
        const Rect b = s.bounds();
        const double left = b.x, right = b.x + b.width - 1, top = b.y, bottom = b.y + b.height - 1;
        switch (mode) {
            // The first and last runs stand for the first and last pixel, which relies on the set
            // keeping its runs ordered by row and then by column. x1 is exclusive, hence the - 1
            // in the next case.
            case kFirstPoint: keys.push_back(Key{double(s.runs.front().y), double(s.runs.front().x0), false}); break;
            case kLastPoint: keys.push_back(Key{double(s.runs.back().y), double(s.runs.back().x1 - 1), false}); break;
            case kLowerLeft: keys.push_back(Key{bottom, left, false}); break;
            case kLowerRight: keys.push_back(Key{bottom, right, false}); break;
            case kUpperLeft: keys.push_back(Key{top, left, false}); break;
            case kUpperRight: keys.push_back(Key{top, right, false}); break;
            // Reached by kCharacter, which starts from the upper left corners before its lines are
            // formed.
            default: keys.push_back(Key{top, left, false}); break;
        }
    }
    std::vector<size_t> order(in.parts.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Orders by row and then column, or the other way round with column_first. A region with
    // pixels comes before one without. Equal keys compare as neither before the other, and the
    // stable sort then keeps their input order.
    auto before = [&](size_t a, size_t b) {
        const Key &ka = keys[a], &kb = keys[b];
        if (ka.none != kb.none) return kb.none;
        if (column_first) return ka.x != kb.x ? ka.x < kb.x : ka.y < kb.y;
        return ka.y != kb.y ? ka.y < kb.y : ka.x < kb.x;
    };
    if (mode == kCharacter) {
        // Lines of text: regions whose rows overlap the line's rows by at
        // least the tolerance times the smaller height join it; lines top to
        // bottom, regions in a line left to right.
        std::stable_sort(order.begin(), order.end(), before);
        // Empty regions keep -1, which is no index into extents; the sort below therefore has to
        // test none before it looks up a line.
        std::vector<int> line(in.parts.size(), -1);
        std::vector<std::pair<double, double>> extents;  // top, bottom of each line
        for (size_t i : order) {
            if (keys[i].none) continue;
            const Rect b = in.parts[i].set.bounds();
            const double top = b.y, bottom = b.y + b.height - 1;
            int found = -1;
            // The search stops at the first line that fits, so a region that overlaps two lines
            // joins the one opened earlier.
            for (size_t k = 0; k < extents.size() && found < 0; ++k) {
                // Rows are inclusive, hence the + 1. A line over rows 10 ... 19 and a region over
                // 15 ... 24 share 19 - 15 + 1 = 5 rows; the smaller height is 10, so a tolerance
                // of 0.5 just lets the region join.
                const double overlap = std::min(bottom, extents[k].second) - std::max(top, extents[k].first) + 1;
                const double h = std::min(bottom - top + 1, extents[k].second - extents[k].first + 1);
                // The test for a positive overlap matters at tolerance 0, where separate rows
                // would otherwise pass. The overlap cannot exceed the smaller height, so a
                // tolerance above 1 puts each region on a line of its own.
                if (overlap > 0 && overlap >= row_tolerance * h) found = int(k);
            }
            if (found < 0) {
                found = int(extents.size());
                extents.push_back({top, bottom});
            } else {
                // The line grows to hold the new region, and later regions are measured against
                // the larger extent. In the example above it becomes 10 ... 24.
                extents[size_t(found)].first = std::min(extents[size_t(found)].first, top);
                extents[size_t(found)].second = std::max(extents[size_t(found)].second, bottom);
            }
            line[i] = found;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (keys[a].none != keys[b].none) return keys[b].none;
            if (line[a] != line[b]) return extents[size_t(line[a])].first < extents[size_t(line[b])].first;
            return keys[a].x < keys[b].x;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
    // For kCharacter this turns the whole reading order around, lines and the regions within them.
    // Regions with equal keys also end up in the reverse of their input order.
    if (descending) {
        // Reverse the ordered regions; empty ones stay last.
        auto end = std::stable_partition(order.begin(), order.end(), [&](size_t i) { return !keys[i].none; });
        std::reverse(order.begin(), end);
    }
    RegionList out;
    for (size_t i : order) out.parts.push_back(in.parts[i]);
    return RegionList::make(std::move(out));
}

namespace {

// Drops the points of a closed ring where it goes straight on.
void compress_ring(geo::Ring2i& ring) {
    // Such a ring has at most two points besides the closing one, so there is no straight stretch
    // to shorten.
    if (ring.size() < 4) return;
    const size_t n = ring.size() - 1;  // without the closing point
    geo::Ring2i out;
    for (size_t i = 0; i < n; ++i) {
        // The neighbours wrap around, so the start point is tested like the others and goes too if
        // it lies within a straight side. They are taken from the untouched ring, not from the
        // points kept so far.
        const geo::Point2i& p = ring[(i + n - 1) % n];
        const geo::Point2i& q = ring[i];
        const geo::Point2i& r = ring[(i + 1) % n];
        // The casts make the products 64 bits wide, as products of large coordinate differences
        // can exceed an int.
        const long long cross = (long long)(q.x - p.x) * (r.y - q.y) - (long long)(q.y - p.y) * (r.x - q.x);
        const long long dot = (long long)(q.x - p.x) * (r.x - q.x) + (long long)(q.y - p.y) * (r.y - q.y);
        // A zero cross product alone is not enough, since it also holds where the path turns back.
        // At (1,0) between (0,0) and (2,0) dot is 1 and the point goes; at the tip (2,0) between
        // (1,0) and (1,0) dot is -1 and the point stays, so thin lines keep their ends.
        if (cross != 0 || dot <= 0) out.push_back(q);
    }
    // The next line reads the first point, so the list must hold at least one.
    if (out.empty()) out.push_back(ring.front());
    // Restores the closing point that was left out of n, so the ring stays closed.
    out.push_back(out.front());
    ring.swap(out);
}

}  // namespace

std::vector<geo::MultiPolygon2i> Region::find_contours(bool holes, bool simplify) const {
    std::vector<geo::MultiPolygon2i> out;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        geo::MultiPolygon2i m = runs::to_polygons(p.set);
        for (geo::Polygon2i& poly : m) {
            // Holes are dropped before simplifying, so no work goes into rings that are not
            // returned.
            if (!holes) poly.inners.clear();
            if (simplify) {
                compress_ring(poly.outer);
                for (geo::Ring2i& h : poly.inners) compress_ring(h);
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Each input region yields one output region with the same label and position in the list. An
// empty region stays empty, since t is left untouched.
Region Region::shape_transform(ShapeTransType type) const {
    static const char kFunc[] = "zenv::Region::shape_transform";
    if (type < kConvex || type > kInnerRectangle) region_error("Unknown shape transform", kFunc, __LINE__);
    RegionList out;
    for (const RegionPart& p : RegionList::of(*this).parts) {
        const runs::PixelSet& s = p.set;
        runs::PixelSet t;
        if (!s.empty()) {
            const Features f(s);
            switch (type) {
                case kConvex: {
                    geo::Polygon2i poly;
                    poly.outer = f.centre_hull();
                    // The hull runs through pixel centres, so which border pixels it covers
                    // depends on the coverage rule. Uniting with the original set makes sure that
                    // no pixel of the region is lost.
                    t = runs::unite(pixels_of(poly), s);
                    break;
                }
                case kEllipse: {
                    const features::Moments& m = f.moments();
                    double a = 0, b = 0;
                    f.axes(a, b);
                    // Takes the ellipse of equal second moments, the same one elliptic_axis()
                    // reports. It need not contain the whole region.
                    t = pixels_of(geo::Ellipse2f(geo::Point2f(float(m.cx), float(m.cy)), float(a), float(b),
                                                 geo::Radian(float(f.orientation()))));
                    break;
                }
                case kOuterCircle: {
                    const contours::Circle& c = f.outer_circle();
                    t = pixels_of(geo::Circle2f(geo::Point2f(float(c.center.x), float(c.center.y)), float(c.radius)));
                    break;
                }
                case kInnerCircle: t = pixels_of(f.inner_circle()); break;
                // The box and the largest block are already whole pixels, so they become runs
                // directly and do not pass through the shape coverage.
                case kBoundingBox: t = runs::rectangle(f.bounds()); break;
                case kMinAreaRect: t = pixels_of(features::rotate_rect_of(f.min_rect())); break;
                // Reached by kInnerRectangle, as the range check above has refused values outside
                // the enumeration.
                default: t = runs::rectangle(f.largest_block()); break;
            }
        }
        out.parts.push_back(RegionPart{std::move(t), p.label});
    }
    return RegionList::make(std::move(out));
}

}  // namespace zenv
