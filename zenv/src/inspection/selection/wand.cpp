// The magic wand (the fixed-range fill from the seed, 8-connected) and the
// scribble selection (seeded region growing from two point lists), each
// into a mask or polygons, within an optional polygon set.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <queue>
#include <vector>

#include "core/mat/dest.h"
#include "inspection/selection/fill.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/inspection/selection.h"

namespace zenv {

namespace geo = lumenfold::geometry;

namespace {

// Half floats have to be refused here: scribble() has no case for them, and its default branch
// would read their two-byte elements as doubles. Four channels is the most that the bounds set in
// wand_rule() cover.
bool usable(const Mat& image) {
    return !image.empty() && image.dims <= 2 && image.depth() != ZN_16F && image.channels() <= 4;
}

// The image's pixels inside a polygon set (the rasteriser's rule on the
// image's window).
runs::PixelSet inside(const geo::MultiPolygon2i& within, const Mat& image) {
    return runs::from_rows(raster::window_runs(raster::from_geometry(within), 0, 0, image.cols, image.rows));
}

// A fill mask of the image's size blocking everything but the image's
// pixels inside `within`.
Mat fill_mask(const Mat& image, const geo::MultiPolygon2i& within) {
    // The mask starts fully blocked (1) and each run, half open from x0 to x1, is then opened by
    // zeros. An empty polygon set therefore leaves every pixel blocked.
    Mat mask(image.rows, image.cols, ZN_8UC1, Scalar(1));
    for (const runs::Run& r : inside(within, image).runs) std::memset(mask.ptr(r.y) + r.x0, 0, size_t(r.x1 - r.x0));
    return mask;
}

// The seed must lie on the image because wand() reads the mask at the seed before it calls the
// fill.
bool wand_usable(const Mat& image, const geo::Point2i& seed) {
    return usable(image) && seed.x >= 0 && seed.y >= 0 && seed.x < image.cols && seed.y < image.rows;
}

// The wand's fill rule: fixed range, 8-connected, the tolerance both ways.
selection::FillRule wand_rule(unsigned int tolerance) {
    selection::FillRule rule;
    rule.fixed = true;
    rule.connectivity = 8;
    // All four channel slots are set, so one rule serves every channel count that usable() admits.
    for (int c = 0; c < 4; ++c) rule.lo[c] = rule.up[c] = double(tolerance);
    return rule;
}

// Fills from the seed and returns the pixels as a set. On false, whether from unusable input or a
// seed outside the polygon set, `out` is left as it was.
bool wand(const Mat& image, const geo::Point2i& seed, unsigned int tolerance, const geo::MultiPolygon2i* within,
          runs::PixelSet& out) {
    if (!wand_usable(image, seed)) return false;
    Mat mask = within ? fill_mask(image, *within) : Mat(image.rows, image.cols, ZN_8UC1, Scalar(0));
    if (mask.ptr(seed.y)[seed.x]) return false;
    // The fill marks its pixels with 2, a value that differs from both the free 0 and the blocked
    // 1 already in the mask.
    out = runs::normalised(selection::fill(image, mask, Point(seed.x, seed.y), wand_rule(tolerance), 2));
    return true;
}

// Seeded region growing: labels 1 (first list) and 2 (second list) grow
// into 4-connected unlabelled pixels in order of the largest channel
// difference to the labelled neighbour, ties in insertion order.
template <class T>
bool grow(const Mat& image, const std::vector<geo::Point2i>& fg, const std::vector<geo::Point2i>& bg,
          const geo::MultiPolygon2i* within, runs::PixelSet& out) {
    const int w = image.cols, h = image.rows, cn = image.channels();
    // 0 free, 1 and 2 labels, 3 outside the restricting set.
    std::vector<uint8_t> label(size_t(w) * size_t(h), within ? 3 : 0);
    // Outside pixels keep the nonzero 3, so the tests that skip labelled pixels also stop the
    // growth at the polygon border, with no separate check.
    if (within)
        for (const runs::Run& r : inside(*within, image).runs)
            std::fill(label.begin() + std::ptrdiff_t(size_t(r.y) * w + r.x0), label.begin() + std::ptrdiff_t(size_t(r.y) * w + r.x1), 0);
    struct Item {
        double diff;
        std::uint64_t order;
        int x, y;
        uint8_t lab;
        // std::priority_queue puts the largest element on top, so the comparison is reversed: the
        // smallest difference comes out first, then the lowest order number. Items (diff 7, order
        // 1), (2, 5) and (2, 3) leave as (2, 3), (2, 5), (7, 1).
        bool operator<(const Item& o) const { return diff != o.diff ? diff > o.diff : order > o.order; }
    };
    std::priority_queue<Item> queue;
    std::uint64_t order = 0;
    auto at = [&](int x, int y) { return reinterpret_cast<const T*>(image.ptr(y)) + size_t(x) * cn; };
    // Queues the free neighbours of a pixel that has just been labelled. The difference is taken
    // to that pixel and not to the seed, so a region can follow a gradient: along values 10, 12,
    // 14, 16 each step costs 2, although the ends differ by 6.
    auto push_neighbours = [&](int x, int y, uint8_t lab) {
        static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        const T* p = at(x, y);
        for (int k = 0; k < 4; ++k) {
            const int nx = x + dx[k], ny = y + dy[k];
            // The bounds are tested before the label is read, since the index is valid only for a
            // pixel on the image.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || label[size_t(ny) * w + nx]) continue;
            const T* q = at(nx, ny);
            double d = 0;
            // With d as its first argument std::max keeps d when the difference is NaN, so no NaN
            // gets into the queue, where it would break the ordering.
            for (int c = 0; c < cn; ++c) d = std::max(d, std::abs(double(q[c]) - double(p[c])));
            queue.push(Item{d, order++, nx, ny, lab});
        }
    };
    bool has[3] = {false, false, false};
    // Points off the image or outside the polygon set are passed over, and a repeated point
    // changes nothing. A pixel named in both lists belongs to the first list, which is seeded
    // first, and does not count as a seed of the second.
    auto seed = [&](const std::vector<geo::Point2i>& pts, uint8_t lab) {
        for (const geo::Point2i& p : pts) {
            if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) continue;
            uint8_t& l = label[size_t(p.y) * w + p.x];
            if (l == 0) l = lab;
            has[lab] = has[lab] || l == lab;
        }
    };
    seed(fg, 1);
    seed(bg, 2);
    // Both labels need at least one pixel of their own; otherwise the call fails before `out` is
    // touched.
    if (!has[1] || !has[2]) return false;
    // All seeds are labelled before the first push, so no seed is queued as another's neighbour.
    // Scanning the image, not the lists, makes the tie order independent of the order in which the
    // points were given.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t l = label[size_t(y) * w + x];
            if (l == 1 || l == 2) push_neighbours(x, y, l);
        }
    while (!queue.empty()) {
        const Item it = queue.top();
        queue.pop();
        uint8_t& l = label[size_t(it.y) * w + it.x];
        // A pixel may be queued by several labelled neighbours, even with different labels. The
        // first item popped, the one with the smallest difference, decides, and later ones are
        // dropped here. Each pixel is thus labelled once and the loop ends.
        if (l) continue;
        l = it.lab;
        push_neighbours(it.x, it.y, it.lab);
    }
    // Only label 1 is returned, as half-open runs in row order: a row labelled 2 1 1 0 1 gives the
    // runs 1 to 3 and 4 to 5.
    std::vector<runs::Run> runs;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            if (label[size_t(y) * w + x] != 1) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && label[size_t(y) * w + x] == 1) ++x;
            runs.push_back(runs::Run{y, x0, x});
        }
    out.runs.swap(runs);
    return true;
}

bool scribble(const Mat& image, const std::vector<geo::Point2i>& fg, const std::vector<geo::Point2i>& bg,
              const geo::MultiPolygon2i* within, runs::PixelSet& out) {
    if (!usable(image)) return false;
    switch (image.depth()) {
        case ZN_8U: return grow<uchar>(image, fg, bg, within, out);
        case ZN_8S: return grow<schar>(image, fg, bg, within, out);
        case ZN_16U: return grow<ushort>(image, fg, bg, within, out);
        case ZN_16S: return grow<short>(image, fg, bg, within, out);
        case ZN_32S: return grow<int>(image, fg, bg, within, out);
        case ZN_32F: return grow<float>(image, fg, bg, within, out);
        // What remains is 64-bit floating point, because usable() has already turned half floats
        // away.
        default: return grow<double>(image, fg, bg, within, out);
    }
}

void to_mask(const runs::PixelSet& set, const Mat& image, Mat& mask) {
    Mat out(image.rows, image.cols, ZN_8UC1, Scalar(0));
    runs::paint(set, out, 255);
    detail::deliver(out, mask);
}

}  // namespace

bool magic_wand_select(const Mat& image, const geo::Point2i& seed_point, unsigned int tolerance, Mat& mask) {
    if (!wand_usable(image, seed_point)) return false;
    // The fill marks its pixels 255 straight in the zeroed output (through a
    // temporary when the output shares the image's bytes).
    detail::Destination dest(mask, detail::shares_bytes(image, mask), image.rows, image.cols, ZN_8UC1);
    Mat& out = dest.out();
    // The output is also the mask that tells the fill which pixels are blocked, so it has to be
    // all zero before the fill starts.
    out.set_to(0.0);
    selection::fill(image, out, Point(seed_point.x, seed_point.y), wand_rule(tolerance), 255);
    dest.finish();
    return true;
}

bool magic_wand_select(const Mat& image, const geo::Point2i& seed_point, unsigned int tolerance,
                       geo::MultiPolygon2i& polygons, const geo::MultiPolygon2i* within) {
    runs::PixelSet set;
    if (!wand(image, seed_point, tolerance, within, set)) return false;
    // The polygons are assigned only after a successful fill, so a false return leaves the
    // caller's value as it was.
    polygons = runs::to_polygons(set);
    return true;
}

bool scribble_selection(const Mat& image, const std::vector<geo::Point2i>& foreground,
                        const std::vector<geo::Point2i>& background, Mat& mask) {
    runs::PixelSet set;
    if (!scribble(image, foreground, background, nullptr, set)) return false;
    to_mask(set, image, mask);
    return true;
}

bool scribble_selection(const Mat& image, const std::vector<geo::Point2i>& foreground,
                        const std::vector<geo::Point2i>& background, geo::MultiPolygon2i& polygons,
                        const geo::MultiPolygon2i* within) {
    runs::PixelSet set;
    if (!scribble(image, foreground, background, within, set)) return false;
    polygons = runs::to_polygons(set);
    return true;
}

}  // namespace zenv
