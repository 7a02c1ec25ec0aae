// The run-length pixel sets and the boundary tracer: known borders, their
// hierarchy and orientation, and polygon sets round-tripped through pixels.

#include <string>
#include <vector>

#include "expect.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/detail/pixel_runs.h"

using zn_test::expect;
namespace runs = zenv::runs;
namespace geo = lumenfold::geometry;

namespace {

// Builds an 8-bit mask from a picture: '#' becomes 255, any other character 0. The width comes
// from the first row, so there must be at least one row and no row may be shorter than the first.
zenv::Mat image(const std::vector<std::string>& rows) {
    zenv::Mat m(int(rows.size()), int(rows[0].size()), ZN_8UC1);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) m.ptr(y)[x] = rows[size_t(y)][size_t(x)] == '#' ? 255 : 0;
    return m;
}

bool same(const zenv::Point& a, const zenv::Point& b) { return a.x == b.x && a.y == b.y; }

bool same(const std::vector<zenv::Point>& a, const std::vector<zenv::Point>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// Twice the signed area of a ring whose last point need not repeat the first: the modulo supplies
// the closing edge. With y pointing down, a ring that goes down first is negative: (1,1), (1,4),
// (4,4), (4,1) sums to 3 - 12 - 12 + 3 = -18.
long long shoelace(const std::vector<zenv::Point>& p) {
    long long s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const zenv::Point &a = p[i], &b = p[(i + 1) % p.size()];
        s += (long long)a.x * b.y - (long long)b.x * a.y;
    }
    return s;
}

void test_holed_square() {
    const zenv::Mat m = image({"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"});
    const auto b = runs::trace(m);
    expect(b.size() == 2, "a holed square has two borders");
    expect(!b[0].hole && b[0].parent == -1 && b[0].points.size() == 12, "outer border of 12 pixels");
    // The hole border is 8-connected: it cuts the hole's corners.
    expect(b[1].hole && b[1].parent == 0 && b[1].points.size() == 8, "hole border of 8 pixels");
    // The hole's border starts at (1, 2), the pixel just left of the hole's first background pixel
    // (2, 2).
    expect(same(b[0].points[0], zenv::Point(1, 1)) && same(b[1].points[0], zenv::Point(1, 2)),
           "borders start at their first pixel in raster order");
    expect(shoelace(b[0].points) < 0 && shoelace(b[1].points) > 0, "outer negative, hole positive");
    const geo::MultiPolygon2i mp = runs::to_polygons(runs::from_mask(m));
    // The polygon ring repeats its first point to close, hence 13 points for the 12 border pixels.
    expect(mp.size() == 1 && mp[0].inners.size() == 1 && mp[0].outer.size() == 13 && mp[0].outer.front() == mp[0].outer.back(),
           "one closed shell with one hole");
    // Rings run through pixel centres, so the shell spans 1 to 4 and encloses 3 x 3 = 9. The
    // hole's ring is that same square less four corner triangles of 0.5, which is 7.
    expect(mp[0].area() == 9 - 7 && mp[0].outer.area() == 9, "areas through pixel centres");
    zenv::Mat back(6, 6, ZN_8UC1);
    // The comparison below covers background pixels too, so they must be 0 before the set is
    // painted.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) back.ptr(y)[x] = 0;
    runs::paint(runs::rasterise(mp), back, 255);
    bool same_pixels = true;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) same_pixels = same_pixels && back.ptr(y)[x] == m.ptr(y)[x];
    expect(same_pixels, "the polygons cover exactly the traced pixels");
}

void test_nesting_and_degenerates() {
    const zenv::Mat m = image({"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"});
    const auto b = runs::trace(m);
    expect(b.size() == 4, "nested squares: four borders");
    expect(b[1].hole && b[1].parent == 0 && !b[2].hole && b[2].parent == 1 && b[3].hole && b[3].parent == 2,
           "tree: outer, hole, outer inside it, its hole");
    const zenv::Mat d = image({"#..###", "......", ".#....", "..#...", "......"});
    const auto e = runs::trace(d);
    expect(e.size() == 3, "one pixel, a line, a diagonal pair");
    expect(e[0].points.size() == 1 && same(e[0].points[0], zenv::Point(0, 0)), "a one-pixel blob is its point");
    // The middle pixel (4, 0) appears twice, once each way, and the start is not repeated: three
    // pixels give four points.
    expect(same(e[1].points, std::vector<zenv::Point>({{3, 0}, {4, 0}, {5, 0}, {4, 0}})), "a line traced out and back");
    expect(e[2].points.size() == 2 && e[2].parent == -1, "8-connected diagonal pair");
    // Holes are 4-connected: a diagonal gap does not join two holes.
    const zenv::Mat h = image({"#####", "#.###", "##.##", "#####"});
    const auto hb = runs::trace(h);
    expect(hb.size() == 3 && hb[1].hole && hb[2].hole, "diagonal background pixels are two holes");
    // Frame contact: the whole image is foreground.
    zenv::Mat full(3, 4, ZN_8UC1);
    // The value 1 rather than 255 checks that foreground means nonzero. The border has 2 * (3 + 4)
    // - 4 = 10 pixels.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) full.ptr(y)[x] = 1;
    const auto fb = runs::trace(full, zenv::Point(10, 20));
    expect(fb.size() == 1 && fb[0].points.size() == 10 && same(fb[0].points[0], zenv::Point(10, 20)), "frame contact with offset");
}

void test_round_trip() {
    // A square with a square hole as a polygon set: rasterised, traced, rasterised again.
    geo::Polygon2i p;
    p.outer = geo::Ring2i({{-5, -5}, {20, -5}, {20, 12}, {-5, 12}});
    p.inners.push_back(geo::Ring2i({{2, 2}, {8, 2}, {8, 6}, {2, 6}}));
    geo::MultiPolygon2i mp;
    mp.push_back(p);
    const runs::PixelSet s = runs::rasterise(mp);
    // Boundary pixels belong to the shell: x from -5 to 20 is 26 columns, y from -5 to 12 is 18
    // rows. The hole removes its strict interior, columns 3 to 7 and rows 3 to 5.
    expect(s.area() == 26 * 18 - 5 * 3, "rasterised pixel count (hole boundary stays)");
    const geo::MultiPolygon2i back = runs::to_polygons(s);
    expect(back.size() == 1 && back[0].inners.size() == 1, "traced back: shell and hole");
    const runs::PixelSet again = runs::rasterise(back);
    // The run counts are compared first because the loop indexes both sets by the same i.
    bool same = again.runs.size() == s.runs.size();
    for (size_t i = 0; same && i < s.runs.size(); ++i)
        same = again.runs[i].y == s.runs[i].y && again.runs[i].x0 == s.runs[i].x0 && again.runs[i].x1 == s.runs[i].x1;
    expect(same, "traced rings rasterise to the same pixels");
    // A huge ring is refused before anything is allocated.
    geo::MultiPolygon2i huge;
    geo::Polygon2i hp;
    // The coordinates fit an int, but the triangle covers about 2^59 pixels.
    hp.outer = geo::Ring2i({{0, 0}, {1 << 30, 0}, {1 << 30, 1 << 30}});
    huge.push_back(hp);
    bool refused = false;
    try {
        runs::rasterise(huge);
    } catch (const zenv::exceptions::Exception&) {
        refused = true;
    }
    expect(refused, "a shape beyond the pixel cap is refused");
}

}  // namespace

int main() {
    test_holed_square();
    test_nesting_and_degenerates();
    test_round_trip();
    return zn_test::report();
}
