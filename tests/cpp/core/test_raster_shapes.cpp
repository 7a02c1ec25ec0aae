// The rasteriser's double-vertex polygons, ellipses, sectors and the line
// rasteriser's three modes against brute force of their rules, clipping of
// far coordinates, and one result on any thread count.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expect.h"
#include "lumenfold/geometry/shapes.h"
#include "zenv/core/detail/line_raster.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/core/mat.h"
#include "core/utility"

using zn_test::expect;
using zenv::Mat;
using namespace zenv::raster;
using i64 = std::int64_t;

namespace {

// Draws the area with value 1 into a zeroed image and returns it packed, with pixel (x, y) at y *
// w + x. Rows are copied one at a time, so the result does not depend on the image's row step.
std::vector<uchar> mask_of(const Area& area, int w, int h) {
    Mat m(h, w, ZN_8UC1, zenv::Scalar(0));
    write_mask(area, m, 1);
    std::vector<uchar> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&out[static_cast<size_t>(y) * w], m.ptr(y), static_cast<size_t>(w));
    return out;
}

// Exact even-odd and boundary tests in integer units (coordinates scaled).
bool on_seg(i64 ax, i64 ay, i64 bx, i64 by, i64 x, i64 y) {
    // A zero cross product puts the point on the line through a and b, and the box test then
    // limits it to the segment. If a equals b the product is 0 for any point, and the box leaves
    // just that one point.
    const i64 cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    return cross == 0 && x >= std::min(ax, bx) && x <= std::max(ax, bx) && y >= std::min(ay, by) && y <= std::max(ay, by);
}
// Counts the edges crossed to the right of the point and flips the answer at each. A point on an
// edge is reported through on, and the return value alone does not settle it, so callers have to
// look at both.
bool in_ring(const std::vector<std::pair<i64, i64>>& r, i64 x, i64 y, bool* on) {
    bool in = false;
    *on = false;
    for (size_t i = 0; i < r.size(); ++i) {
        const auto a = r[i], b = r[(i + 1) % r.size()];
        if (on_seg(a.first, a.second, b.first, b.second, x, y)) *on = true;
        // An edge counts when exactly one end lies above y. A vertex level with the point is thus
        // not counted twice where the ring passes through it, and horizontal edges drop out, so dy
        // is never 0 below.
        if ((a.second > y) != (b.second > y)) {
            const i64 dy = b.second - a.second;
            // Tests whether x lies left of the crossing without dividing; the comparison turns
            // round when dy is negative. For the edge (8, 0) to (0, 8) and the point (2, 4), lhs
            // is -6 * 8 = -48 and rhs is 4 * -8 = -32, so it counts: the crossing is at x = 4.
            const i64 lhs = (x - a.first) * dy, rhs = (y - a.second) * (b.first - a.first);
            if (dy > 0 ? lhs < rhs : lhs > rhs) in = !in;
        }
    }
    return in;
}

void test_real_polygons() {
    std::mt19937 rng(7);
    // Vertices on a grid of 1/8 px: the brute force runs in units of 1/8.
    std::uniform_int_distribution<int> coord(-40, 200);
    // Coordinates run from -40/8 = -5 to 200/8 = 25 px, beyond the 23 x 19 image on each side, so
    // clipping is exercised too. Eighths are exact in a double, so both forms describe the same
    // polygon.
    for (int t = 0; t < 200; ++t) {
        RealPolygon p;
        std::vector<std::pair<i64, i64>> outer, hole;
        const int n = 3 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            const int x = coord(rng), y = coord(rng);
            outer.push_back({x, y});
            p.outer.push_back({x / 8.0, y / 8.0});
        }
        // Odd rounds add a hole of four random points. It may cross itself or reach outside the
        // outer ring, and the rule below still defines the result.
        if (t % 2) {
            for (int i = 0; i < 4; ++i) {
                const int x = coord(rng), y = coord(rng);
                hole.push_back({x, y});
                p.holes.push_back({{x / 8.0, y / 8.0}});
            }
            RealRing hr;
            for (auto q : hole) hr.push_back({q.first / 8.0, q.second / 8.0});
            p.holes = {hr};
        }
        Area area;
        area.real_polygons.push_back(p);
        const int w = 23, h = 19;
        const auto m = mask_of(area, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool on, hon = false;
                // Pixel x is sampled at coordinate x, which is 8 * x in the scaled units. Points
                // on the outer boundary count as covered.
                bool cov = in_ring(outer, 8 * x, 8 * y, &on) || on;
                // A hole removes just the pixels strictly inside it; those on its edge stay
                // covered.
                if (cov && !hole.empty() && in_ring(hole, 8 * x, 8 * y, &hon) && !hon) cov = false;
                wrong += cov != (m[static_cast<size_t>(y) * w + x] == 1);
            }
        expect(wrong == 0, "real polygon " + std::to_string(t) + ": " + std::to_string(wrong) + " pixels differ");
    }
    // Integer-valued doubles give the integer rasteriser's spans, also far out.
    std::uniform_int_distribution<int> icoord(-10, 30);
    // The same vertices go through the integer and the double path, and the masks must be
    // identical. Every third round moves one vertex to x = 2000000000, close to the limit of a
    // 32-bit int.
    for (int t = 0; t < 100; ++t) {
        Polygon ip;
        RealPolygon rp;
        for (int i = 0; i < 5; ++i) {
            int x = icoord(rng), y = icoord(rng);
            if (i == 0 && t % 3 == 0) x = 2000000000;
            ip.outer.push_back({x, y});
            rp.outer.push_back({double(x), double(y)});
        }
        Area a1, a2;
        a1.polygons.push_back(ip);
        a2.real_polygons.push_back(rp);
        expect(mask_of(a1, 21, 21) == mask_of(a2, 21, 21), "integral doubles " + std::to_string(t));
    }
    // Far and huge vertices are clipped first; the part in the image stays.
    Area far, near;
    // The bands share their upper and lower edges and both extend past the 30 columns on either
    // side, so within the image they are the same shape.
    far.real_polygons.push_back(RealPolygon{{{-1e30, 2.5}, {1e30, 2.5}, {1e30, 7.25}, {-1e30, 7.25}}, {}});
    near.real_polygons.push_back(RealPolygon{{{-3.5, 2.5}, {40.5, 2.5}, {40.5, 7.25}, {-3.5, 7.25}}, {}});
    expect(mask_of(far, 30, 12) == mask_of(near, 30, 12), "huge vertices clipped");
    Area nan_area;
    // A single NaN coordinate voids the whole polygon; the remaining vertices are not drawn as a
    // smaller shape.
    nan_area.real_polygons.push_back(RealPolygon{{{0, 0}, {std::nan(""), 3}, {5, 5}}, {}});
    const auto nm = mask_of(nan_area, 8, 8);
    expect(std::count(nm.begin(), nm.end(), 1) == 0, "non-finite polygon covers nothing");
}

// Applies the coverage rule directly and reports in margin how far the point is from a change of
// answer, so that the caller can leave out near ties.
bool in_ellipse(const EllipseArea& e, double x, double y, double* margin) {
    const double X = x - e.cx, Y = y - e.cy;
    // Turns the offset from the centre into the ellipse's own axes, where the boundary is (u/a)² +
    // (v/b)² = 1.
    const double u = X * e.cos_angle + Y * e.sin_angle, v = -X * e.sin_angle + Y * e.cos_angle;
    const double val = (u / e.a) * (u / e.a) + (v / e.b) * (v / e.b);
    *margin = std::fabs(val - 1.0);
    bool in = val <= 1.0;
    // A sweep of a full turn or more skips the angle test. For less, the angle is taken after
    // dividing by the semi-axes, so it is the ellipse's parameter and equals the geometric angle
    // only on the axes or when a equals b.
    if (in && e.sweep < 2 * 3.141592653589793) {
        double t = std::atan2(v / e.b, u / e.a) - e.start;
        t = std::fmod(t, 2 * 3.141592653589793);
        // fmod keeps the sign of its first argument, so a negative rest needs one more turn. With
        // atan2 giving -3 and a start of 4, -7 becomes about -0.717 and then 5.566.
        if (t < 0) t += 2 * 3.141592653589793;
        // The nearest angular edge is either the end of the sweep or its start, and the start is
        // reached from both sides, at 0 and at a full turn.
        const double m2 = std::min(std::fabs(t - e.sweep), std::min(t, 2 * 3.141592653589793 - t));
        *margin = std::min(*margin, m2);
        in = t <= e.sweep;
        // The centre has no angle of its own but belongs to any sector. The margin of 1 makes sure
        // that this pixel is compared and not skipped.
        if (X == 0 && Y == 0) in = true, *margin = 1;
    }
    return in;
}

void test_ellipses() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-5, 35), ax(0.3, 25), ang(-4, 4), sw(0.05, 6.2);
    // Every fourth round is a circle and odd rounds are sectors, so the circles in this loop are
    // complete ones. The sweeps stay at or below 6.2, just short of a full turn.
    for (int t = 0; t < 300; ++t) {
        EllipseArea e;
        e.cx = pos(rng);
        e.cy = pos(rng);
        e.a = ax(rng);
        e.b = t % 4 == 0 ? e.a : ax(rng);
        const double an = ang(rng);
        e.cos_angle = std::cos(an);
        e.sin_angle = std::sin(an);
        if (t % 2) {
            e.start = ang(rng);
            e.sweep = sw(rng);
        }
        Area area;
        area.ellipses.push_back(e);
        const int w = 31, h = 29;
        const auto m = mask_of(area, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double margin;
                const bool in = in_ellipse(e, x, y, &margin);
                // This close to the boundary, rounding may send the two computations to different
                // sides, so neither answer is held to be wrong.
                if (margin < 1e-9) continue;
                wrong += in != (m[static_cast<size_t>(y) * w + x] == 1);
            }
        expect(wrong == 0, "ellipse " + std::to_string(t) + ": " + std::to_string(wrong) + " pixels differ");
    }
    // Integer circles take the pixels on the circle exactly: radius 5 holds (3, 4).
    Area c;
    c.ellipses.push_back(EllipseArea{10, 10, 5, 5, 1, 0, 0, 7});
    const auto m = mask_of(c, 21, 21);
    // From the centre (10, 10), the offsets (3, 4) and (0, 5) give 25 = 5² and are covered. (1, 5)
    // gives 26 and (6, 0) gives 36, so both are outside.
    expect(m[14 * 21 + 13] == 1 && m[15 * 21 + 10] == 1 && m[15 * 21 + 11] == 0 && m[10 * 21 + 16] == 0, "circle boundary");
    // A huge disc far off covers its part of the image, in bounded work.
    Area big;
    // The centre lies one radius to the left of x = 10, so on row 5 the disc ends exactly there
    // and covers columns 0 to 10, which makes 11.
    big.ellipses.push_back(EllipseArea{-1e9 + 10, 5, 1e9, 1e9, 1, 0, 0, 7});
    const auto bm = mask_of(big, 30, 10);
    int cols_in = 0;
    for (int x = 0; x < 30; ++x) cols_in += bm[5 * 30 + x];
    expect(cols_in == 11, "huge disc: " + std::to_string(cols_in));
}

// Pixels of a line mode as a set.
std::set<std::pair<int, int>> line_set(double ax, double ay, double bx, double by, LineMode mode, int w, int h) {
    std::set<std::pair<int, int>> out;
    int dup = 0;
    // Spans arrive as a row and a half-open column range, while the set stores (x, y). insert
    // reports false for a pixel already present, and dup counts those.
    line_spans(ax, ay, bx, by, mode, w, h, [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) dup += !out.insert({x, y}).second;
    });
    expect(dup == 0, "each pixel once");
    return out;
}

// Flood fill from the first pixel; the set is connected when the fill reaches as many pixels as it
// holds. With four set, diagonal neighbours do not count. An empty set passes.
bool connected(const std::set<std::pair<int, int>>& s, bool four) {
    if (s.empty()) return true;
    std::set<std::pair<int, int>> seen{*s.begin()};
    std::vector<std::pair<int, int>> stack{*s.begin()};
    while (!stack.empty()) {
        auto p = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (four && dx != 0 && dy != 0)) continue;
                std::pair<int, int> q{p.first + dx, p.second + dy};
                if (s.count(q) && seen.insert(q).second) stack.push_back(q);
            }
    }
    return seen.size() == s.size();
}

// The closed segment meets the half-open square of pixel (x, y) (no ties).
bool crosses(double ax, double ay, double bx, double by, int x, int y) {
    // t0 and t1 bound the part of the segment still inside the square, as fractions of its length.
    // Each clip narrows them, and the segment misses the square once t0 exceeds t1.
    double t0 = 0, t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    // Keeps the t with p * t <= q. A p of 0 means the segment runs parallel to that side, so q
    // alone decides; a negative p raises the lower bound and a positive one lowers the upper. From
    // x = 0 to 4 with pixel 2, the two x sides leave t in 0.375 to 0.625.
    auto clip = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        return t0 <= t1;
    };
    return clip(-dx, ax - (x - 0.5)) && clip(dx, (x + 0.5) - ax) && clip(-dy, ay - (y - 0.5)) && clip(dy, (y + 0.5) - ay);
}

void test_lines() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(-10, 50);
    std::uniform_int_distribution<int> ipos(-10, 50);
    const int w = 41, h = 37;
    for (int t = 0; t < 400; ++t) {
        // Even rounds use integer endpoints, where a line can pass exactly midway between two
        // pixels; odd rounds use real ones.
        const bool ints = t % 2 == 0;
        const double ax = ints ? ipos(rng) : pos(rng), ay = ints ? ipos(rng) : pos(rng);
        const double bx = ints ? ipos(rng) : pos(rng), by = ints ? ipos(rng) : pos(rng);
        const auto s8 = line_set(ax, ay, bx, by, LineMode::kConnected8, w, h);
        const auto s4 = line_set(ax, ay, bx, by, LineMode::kConnected4, w, h);
        // Unclipped reference in a large image, shifted.
        const auto r8 = line_set(ax + 100, ay + 100, bx + 100, by + 100, LineMode::kConnected8, 400, 400);
        std::set<std::pair<int, int>> c8;
        for (auto p : r8)
            if (p.first >= 100 && p.second >= 100 && p.first < 100 + w && p.second < 100 + h) c8.insert({p.first - 100, p.second - 100});
        expect(s8 == c8, "8-connected clipping changes nothing " + std::to_string(t));
        expect(connected(r8, false), "8-connected " + std::to_string(t));
        const auto r4 = line_set(ax + 100, ay + 100, bx + 100, by + 100, LineMode::kConnected4, 400, 400);
        expect(connected(r4, true), "4-connected " + std::to_string(t));
        bool superset = true;
        for (auto p : s8) superset = superset && s4.count(p);
        expect(superset, "4-connected holds the 8-connected pixels");
        // Every 8-connected pixel within half a pixel of the segment's line
        // along the minor axis; one per major step.
        const bool steep = std::fabs(by - ay) > std::fabs(bx - ax);
        // Two pixels on the same major step would collapse into one entry, so equal sizes below
        // prove one pixel per step.
        std::set<int> majors;
        bool near = true;
        for (auto p : r8) {
            majors.insert(steep ? p.second : p.first);
            // Undoes the shift by 100 and names the axes by role, u along the major one and v
            // along the minor, so one formula serves steep and flat lines. A segment of zero
            // length is not measured, as it would divide by 0.
            const double u = steep ? p.second - 100 : p.first - 100, v = steep ? p.first - 100 : p.second - 100;
            const double ua = steep ? ay : ax, ub = steep ? by : bx, va = steep ? ax : ay, vb = steep ? bx : by;
            if (ub != ua) near = near && std::fabs(va + (u - ua) * (vb - va) / (ub - ua) - v) <= 0.5 + 1e-9;
        }
        expect(majors.size() == r8.size() && near, "one pixel per step, near the line " + std::to_string(t));
        // Limited to real endpoints because crosses treats the square as closed on all sides.
        // Integer lines can touch a pixel's edge or corner exactly, where the half-open rule
        // answers differently.
        if (!ints) {
            const auto sc = line_set(ax, ay, bx, by, LineMode::kCrossed, w, h);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) wrong += crosses(ax, ay, bx, by, x, y) != (sc.count({x, y}) == 1);
            expect(wrong == 0, "crossed pixels " + std::to_string(t) + ": " + std::to_string(wrong));
        }
    }
    // Exact integer lines: symmetric in the endpoints, ties rounded up.
    expect(line_set(0, 0, 4, 2, LineMode::kConnected8, 10, 10) == line_set(4, 2, 0, 0, LineMode::kConnected8, 10, 10),
           "either direction");
    // The heights are 0, 0.25, 0.5, 0.75 and 1, so x = 2 is the tie and goes to row 1.
    const auto s = line_set(0, 0, 4, 1, LineMode::kConnected8, 10, 10);
    expect(s == std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}, "tie rounds up");
    // Far endpoints and huge values: bounded work, the same pixels.
    const auto far = line_set(-2147483647.0, 5, 2147483647.0, 5, LineMode::kConnected8, 30, 10);
    expect(far.size() == 30, "far horizontal line");
    std::set<std::pair<int, int>> diagonal;
    for (int i = 0; i < 20; ++i) diagonal.insert({i, i});
    expect(line_set(-1e6, -1e6, 1e6, 1e6, LineMode::kConnected8, 20, 20) == diagonal, "far diagonal");
    // The 20 diagonal pixels need one extra pixel between each neighbouring pair to be
    // 4-connected: 20 + 19 = 39.
    expect(line_set(-1e6 + 0.25, -1e6 + 0.25, 1e6 + 0.25, 1e6 + 0.25, LineMode::kConnected4, 20, 20).size() == 39,
           "far real diagonal, 4-connected");
    // Coordinates beyond any precision still give a bounded answer.
    const auto huge = line_set(-1e30, -1e30, 1e30, 1e30, LineMode::kConnected8, 20, 20);
    // Just the size is bounded here, to one pixel per column; which pixels come out is left open.
    expect(huge.size() <= 20, "huge diagonal: " + std::to_string(huge.size()));
    expect(line_set(0, 0, std::nan(""), 3, LineMode::kConnected4, 10, 10).empty(), "non-finite line");
    expect(line_set(3.2, 4.4, 3.2, 4.4, LineMode::kConnected8, 10, 10) == std::set<std::pair<int, int>>{{3, 4}}, "a point");
}

void test_shapes_and_threads() {
    lumenfold::geometry::Rect2i r(lumenfold::geometry::Point2i(2, 3), 4, 2);
    Area a;
    add_shape(a, r);
    const auto m = mask_of(a, 10, 10);
    // A rectangle at (2, 3) of size 4 x 2 covers columns 2 to 6 and rows 3 to 5 with both ends
    // included, so 5 * 3 = 15 pixels.
    expect(std::count(m.begin(), m.end(), 1) == 15 && m[3 * 10 + 2] == 1 && m[5 * 10 + 6] == 1, "rectangle corners included");
    lumenfold::geometry::Arc2f arc(lumenfold::geometry::Point2f(5, 5), 4, lumenfold::geometry::Radian(0.0f),
                                   lumenfold::geometry::Radian(1.5707964f));
    Area s;
    add_shape(s, arc);
    const auto sm = mask_of(s, 12, 12);
    // The sector spans a quarter turn from the x axis towards growing y. Offset (2, 2) is inside,
    // while (2, -2) and (-2, 2) are within the radius but outside the angle; the centre belongs to
    // it.
    expect(sm[5 * 12 + 5] == 1 && sm[7 * 12 + 7] == 1 && sm[3 * 12 + 7] == 0 && sm[7 * 12 + 3] == 0, "quarter sector");
    Area big;
    // Builds one large area of 40 rotated ellipses and 40 seven-point polygons from formulas,
    // without random numbers.
    for (int i = 0; i < 40; ++i) {
        EllipseArea e;
        e.cx = 17.0 * i;
        e.cy = 300 + 10.0 * i;
        e.a = 90.5;
        e.b = 40.25;
        e.cos_angle = std::cos(i * 0.3);
        e.sin_angle = std::sin(i * 0.3);
        big.ellipses.push_back(e);
        RealPolygon p;
        for (int k = 0; k < 7; ++k) p.outer.push_back({600 - 80 * std::cos(k * 0.9 + i) + i, 300 + 200 * std::sin(k * 2.1 - i)});
        big.real_polygons.push_back(p);
    }
    zenv::set_thread_num(1);
    const auto one = mask_of(big, 700, 700);
    zenv::set_thread_num(8);
    const auto many = mask_of(big, 700, 700);
    // Both masks come from the same area, so this shows that the thread count does not matter, not
    // that the pixels are right; the brute-force tests above cover that.
    expect(one == many, "one result on any thread count");
}

}  // namespace

// Each randomised test seeds its own generator, so adding or moving a test leaves the shapes drawn
// by the others unchanged.
int main() {
    test_real_polygons();
    test_ellipses();
    test_lines();
    test_shapes_and_threads();
    return zn_test::report();
}
