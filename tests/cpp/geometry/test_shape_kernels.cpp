// The geometry library's shared shape kernels: hull against a brute-force
// hull, calipers against known rectangles, end-point fit, boundary sums
// against closed forms, outline distance with holes and its index against
// the scan of every segment.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expect.h"
#include "kernels/kernels.h"

using lumenfold::geometry::detail::Pt;
namespace k = lumenfold::geometry::kernels;
using zn_test::expect;

namespace {

// Twice the signed area, with the modulo closing the ring. Only the sign matters here: positive
// for counterclockwise when y points up. The ring (0,0), (1,0), (1,1) gives 0 + 1 + 0 = 1, twice
// its area of 0.5.
double shoelace(const std::vector<Pt> &p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return s;
}

// Hull vertices by brute force: points that are an end of an edge with every
// other point strictly on one side or on the edge's extension beyond it.
std::set<std::pair<double, double>> brute_hull(const std::vector<Pt> &p) {
    // A set of coordinates, not indices, so repeated points collapse and it doesn't matter which
    // copy the kernel picked.
    std::set<std::pair<double, double>> out;
    for (size_t i = 0; i < p.size(); ++i) {
        for (size_t j = 0; j < p.size(); ++j) {
            // Skips i == j and also duplicates. With a zero-length edge c, t and l would be 0 for
            // each q, so a repeated interior point would pass as a hull vertex.
            if (p[i] == p[j]) continue;
            bool left = true;
            for (size_t q = 0; q < p.size() && left; ++q) {
                // Positive when q lies left of the direction i to j. The callers' coordinates are
                // integers within 20 of zero, so the products are exact and c == 0 is a true
                // collinearity test.
                const double c = (p[j].x - p[i].x) * (p[q].y - p[i].y) - (p[j].y - p[i].y) * (p[q].x - p[i].x);
                if (c < 0) left = false;
                if (c == 0) {  // on the line: must lie between i and j
                    // t is the projection of q on the edge, scaled by the edge's length, and l is
                    // the squared length, so q lies between the ends when 0 <= t <= l. For i =
                    // (0,0), j = (2,0), q = (3,0), t is 6 and l is 4: the pair is rejected, and
                    // (2,0) isn't taken for a vertex through it.
                    const double t = (p[q].x - p[i].x) * (p[j].x - p[i].x) + (p[q].y - p[i].y) * (p[j].y - p[i].y);
                    const double l = (p[j].x - p[i].x) * (p[j].x - p[i].x) + (p[j].y - p[i].y) * (p[j].y - p[i].y);
                    if (t < 0 || t > l) left = false;
                }
            }
            if (left) {
                out.insert({p[i].x, p[i].y});
                out.insert({p[j].x, p[j].y});
            }
        }
    }
    return out;
}

// Small random integer sets go against brute_hull in both orientations, then come hand-made
// degenerate sets. Comparing coordinate sets says nothing about order, so orientation and starting
// point are checked separately.
void test_hull() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(-20, 20);
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes cycle from 3 to 42 points. On a 41 by 41 integer grid the larger sets often hold
        // duplicates and collinear triples.
        std::vector<Pt> p(3 + trial % 40);
        for (Pt &q : p) q = Pt{double(coord(rng)), double(coord(rng))};
        for (bool negative : {true, false}) {
            const std::vector<size_t> h = k::convex_hull(p.data(), p.size(), negative);
            std::set<std::pair<double, double>> got;
            std::vector<Pt> ring;
            for (size_t i : h) {
                got.insert({p[i].x, p[i].y});
                ring.push_back(p[i]);
            }
            const auto want = brute_hull(p);
            expect(got == want, "hull vertex set, trial " + std::to_string(trial));
            // Fewer than three vertices enclose no area, so the sign would be 0 and neither
            // orientation could hold.
            if (h.size() >= 3) expect(negative ? shoelace(ring) < 0 : shoelace(ring) > 0, "hull orientation");
            // Lowest means the smallest x, with ties going to the smaller y. The strict comparison
            // keeps the first of equal points.
            size_t lowest = 0;
            for (size_t i = 1; i < ring.size(); ++i)
                if (ring[i].x < ring[lowest].x || (ring[i].x == ring[lowest].x && ring[i].y < ring[lowest].y)) lowest = i;
            expect(lowest == 0, "hull starts at the lowest point");
        }
    }
    // Degenerate sets: one point, repeated points, collinear points, NaN.
    std::vector<Pt> one{{3, 4}, {3, 4}, {3, 4}};
    expect(k::convex_hull(one.data(), one.size()).size() == 1, "one distinct point");
    std::vector<Pt> line{{0, 0}, {2, 2}, {1, 1}, {3, 3}, {1, 1}};
    const auto hl = k::convex_hull(line.data(), line.size());
    // The smaller end comes first, as the starting rule demands even when there is no polygon.
    expect(hl.size() == 2 && line[hl[0]] == Pt{0, 0} && line[hl[1]] == Pt{3, 3}, "collinear points: the two ends");
    std::vector<Pt> nan{{0, 0}, {NAN, 1}, {1, 0}, {0, 1}};
    expect(k::convex_hull(nan.data(), nan.size()).size() == 3, "NaN points left out");
    // Exactness: nearly collinear points far from the origin.
    std::vector<Pt> tight{{1e15, 1e15}, {1e15 + 1, 1e15 + 1}, {1e15 + 2, 1e15 + 2 + 1e-1}};
    // Doubles near 1e15 are 0.125 apart, so the last y is stored as 1e15 + 2.125. The turn is then
    // 1 * 2.125 - 1 * 2 = 0.125, which products of the full coordinates, near 1e30, would lose to
    // rounding.
    expect(k::convex_hull(tight.data(), tight.size()).size() == 3, "exact turn far from the origin");
}

// The hull as the plain monotone chain finds it over every point, with no
// filter in front: the indices, their order and the start that the kernel
// must give whatever it drops before sorting.
std::vector<size_t> chain_hull(const std::vector<Pt> &p, bool negative) {
    // Holds indices into p, so the result can be compared with the kernel's index by index. NaN
    // points must be dropped before sorting, because NaN breaks the ordering that the sort relies
    // on.
    std::vector<size_t> order;
    for (size_t i = 0; i < p.size(); ++i)
        if (!std::isnan(p[i].x) && !std::isnan(p[i].y)) order.push_back(i);
    // Stability matters: equal points stay in index order, so the unique step below keeps the
    // lowest index of each group.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return p[a].x < p[b].x || (p[a].x == p[b].x && p[a].y < p[b].y);
    });
    order.erase(std::unique(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] == p[b]; }), order.end());
    // One or two distinct points are already the answer in sorted order, whichever orientation is
    // asked for.
    if (order.size() < 3) return order;
    // Room for both passes: the lower chain pushes at most order.size() entries and the upper
    // chain one fewer.
    std::vector<size_t> h(2 * order.size());
    size_t k = 0;
    // Lower chain, left to right. Points are popped until the last turn is strictly positive, so
    // the middle one of three collinear points goes too.
    for (size_t i = 0; i < order.size(); ++i) {
        while (k >= 2 && lumenfold::geometry::detail::orient(p[h[k - 2]], p[h[k - 1]], p[order[i]]) <= 0) --k;
        h[k++] = order[i];
    }
    // Upper chain, right to left. The loop body starts at the second-to-last point because the
    // last one is already on the stack. The bound lower = k + 1 keeps the pops from eating into
    // the finished lower chain.
    for (size_t i = order.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && lumenfold::geometry::detail::orient(p[h[k - 2]], p[h[k - 1]], p[order[i]]) <= 0) --k;
        h[k++] = order[i];
    }
    // The upper pass ends by pushing the starting point a second time, and this drops it.
    h.resize(k - 1);
    // Reversing from the second entry keeps the start in place: {0, 1, 2, 3} becomes {0, 3, 2, 1}.
    if (h.size() >= 3 && negative) std::reverse(h.begin() + 1, h.end());
    return h;
}

// Sets large enough for the filter of interior points: the same indices in
// the same order as the unfiltered chain, repeated extreme points (the
// lowest index wins), points along the hull's edges, points one unit in
// the last place inside the extreme polygon, non-finite coordinates.
void test_hull_filter() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> small(-6, 6);
    // Each set carries a name, which ends up in the failure message.
    std::vector<std::pair<std::string, std::vector<Pt>>> sets;
    {
        std::vector<Pt> p(5000);
        for (Pt &q : p) q = Pt{double(float(1000 * unit(rng))), double(float(1000 * unit(rng)))};
        // The copies go after the 5000 originals, so a repeated hull vertex must come back with
        // its index below 5000.
        for (int i = 0; i < 400; ++i) p.push_back(p[std::uniform_int_distribution<size_t>(0, 4999)(rng)]);
        sets.push_back({"random square with repetitions", p});
    }
    {
        std::vector<Pt> p;  // every point of a grid: edges full of collinear points
        // Three passes over a 41 by 41 grid give 5043 points, each place three times. Only the
        // corners are vertices, and the first pass holds them at indices 0, 40, 1640 and 1680.
        for (int r = 0; r < 3; ++r)
            for (int x = -20; x <= 20; ++x)
                for (int y = -20; y <= 20; ++y) p.push_back(Pt{double(x), double(y)});
        sets.push_back({"grid", p});
    }
    {
        std::vector<Pt> p(3000);  // small integer disk: many ties in every direction
        // Draws are repeated until the point falls in the disk. A coordinate of 6 never survives,
        // since 36 is already over 30, while (5, 2) with 29 does.
        for (Pt &q : p) {
            do q = Pt{double(small(rng)), double(small(rng))};
            while (q.x * q.x + q.y * q.y > 30);
        }
        sets.push_back({"integer disk", p});
    }
    {
        std::vector<Pt> p;  // points on a circle: nothing inside to drop
        // The last angle is 1999 * 0.0031 = 6.1969, just short of a full turn, so the points don't
        // run over the start again.
        for (int i = 0; i < 2000; ++i) p.push_back(Pt{std::cos(i * 0.0031), std::sin(i * 0.0031)});
        sets.push_back({"circle", p});
    }
    {
        // a diamond far from the origin and points a unit in the last place
        // inside and outside its edges
        const double c = 1e15;
        // The four tips of the diamond. At this size neighbouring doubles are 0.125 apart, so the
        // tips and the half steps below are stored exactly.
        std::vector<Pt> p{{c - 4, c}, {c, c - 4}, {c + 4, c}, {c, c + 4}};
        // e walks along the edge from (c, c - 4) to (c + 4, c), where x - y is 4. Moving x by one
        // double gives 3.875, inside, or 4.125, outside. A filter that rounds carelessly would mix
        // these up, and dropping an outside point would change the hull.
        for (int i = -3; i <= 3; ++i) {
            const Pt e{c + 2 + 0.5 * i, c - 2 + 0.5 * i};
            p.push_back(Pt{std::nextafter(e.x, c), e.y});
            p.push_back(Pt{std::nextafter(e.x, 2 * c), e.y});
            p.push_back(e);
        }
        // At most 1 away from the centre in x and y, so well inside the diamond: these are points
        // a filter may drop.
        for (int i = 0; i < 50; ++i) p.push_back(Pt{c + unit(rng), c + unit(rng)});
        sets.push_back({"diamond far out", p});
    }
    {
        // One set is changed step by step and copied at each push_back, so the two NaN points stay
        // in all the sets that follow, the scaled one included.
        std::vector<Pt> p(200);
        for (Pt &q : p) q = Pt{unit(rng), unit(rng)};
        p[17] = Pt{NAN, 0};
        p[60] = Pt{0.5, NAN};
        sets.push_back({"with NaN", p});
        p[90] = Pt{INFINITY, 0};
        sets.push_back({"with an infinity", p});
        // Replaces the infinity. Differences of such values are finite, but their products
        // overflow to infinity.
        p[90] = Pt{1e300, -1e300};
        p[91] = Pt{-1e300, 1e300};
        sets.push_back({"with huge coordinates", p});
        std::vector<Pt> tiny(p.size());
        // Values up to 1 in size become subnormal, and products of two of them underflow to zero.
        // The two huge points shrink only to about 1e-10, so very different scales meet in one
        // set.
        for (size_t i = 0; i < p.size(); ++i) tiny[i] = Pt{p[i].x * 1e-310, p[i].y * 1e-310};
        sets.push_back({"subnormal coordinates", tiny});
    }
    for (const auto &set : sets) {
        for (bool negative : {true, false}) {
            const std::vector<size_t> got = k::convex_hull(set.second.data(), set.second.size(), negative);
            // Comparing the index vectors checks the vertices, their order, the start and the
            // choice among duplicates all at once.
            expect(got == chain_hull(set.second, negative), "filtered hull as the plain chain: " + set.first);
        }
    }
}

void test_calipers() {
    // A rectangle 4 x 2 turned by 30 degrees.
    const double a = M_PI / 6;
    // Corners are given in the rectangle's own axes, then turned by a and moved to the centre (10,
    // 5).
    std::vector<Pt> r;
    for (auto uv : {std::pair<double, double>{-2, -1}, {2, -1}, {2, 1}, {-2, 1}})
        r.push_back(Pt{10 + uv.first * std::cos(a) - uv.second * std::sin(a), 5 + uv.first * std::sin(a) + uv.second * std::cos(a)});
    const k::MinRect m = k::min_area_rect(r.data(), r.size());
    expect(std::fabs(m.width - 4) < 1e-9 && std::fabs(m.height - 2) < 1e-9, "rectangle sides");
    expect(std::fabs(m.angle - a) < 1e-9, "rectangle angle");
    expect(std::fabs(m.center.x - 10) < 1e-9 && std::fabs(m.center.y - 5) < 1e-9, "rectangle centre");
    // Against every edge direction of random hulls.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<Pt> p(5 + trial);
        for (Pt &q : p) q = Pt{u(rng), u(rng)};
        // Alternating the orientation feeds the calipers rings that run both ways.
        const auto h = k::convex_hull(p.data(), p.size(), trial % 2 == 0);
        std::vector<Pt> hull;
        for (size_t i : h) hull.push_back(p[i]);
        // The smallest enclosing rectangle has a side along some hull edge, so trying the
        // direction of each edge finds the true minimum, only in quadratic time.
        double best = INFINITY, diameter = 0;
        for (size_t i = 0; i < hull.size(); ++i) {
            const Pt &s = hull[i], &e = hull[(i + 1) % hull.size()];
            const double len = std::hypot(e.x - s.x, e.y - s.y), ux = (e.x - s.x) / len, uy = (e.y - s.y) / len;
            // Extents along the edge direction (ux, uy) and along its perpendicular (-uy, ux).
            // Their product is the area of the rectangle resting on this edge.
            double lu = INFINITY, hu = -INFINITY, lv = INFINITY, hv = -INFINITY;
            for (const Pt &q : hull) {
                lu = std::min(lu, q.x * ux + q.y * uy), hu = std::max(hu, q.x * ux + q.y * uy);
                lv = std::min(lv, -q.x * uy + q.y * ux), hv = std::max(hv, -q.x * uy + q.y * ux);
                // s runs over the hull's vertices in the outer loop, so each pair of vertices gets
                // measured.
                diameter = std::max(diameter, std::hypot(q.x - s.x, q.y - s.y));
            }
            best = std::min(best, (hu - lu) * (hv - lv));
        }
        const k::MinRect mr = k::min_area_rect(hull.data(), hull.size());
        // Areas are compared rather than sides, because two edges may give nearly equal areas with
        // quite different sides.
        expect(std::fabs(mr.width * mr.height - best) < 1e-7 * best, "calipers area, trial " + std::to_string(trial));
        // The range is half open because a rectangle turned by pi is the same rectangle.
        expect(mr.angle >= 0 && mr.angle < M_PI, "calipers angle range");
        expect(std::fabs(k::hull_diameter(hull.data(), hull.size()) - diameter) < 1e-9, "diameter");
        for (const Pt &q : p) {  // every point inside the rectangle
            // Offsets from the centre, turned back by the angle into the rectangle's axes, where
            // being inside is just two comparisons with the half sides.
            const double du = (q.x - mr.center.x) * std::cos(mr.angle) + (q.y - mr.center.y) * std::sin(mr.angle);
            const double dv = -(q.x - mr.center.x) * std::sin(mr.angle) + (q.y - mr.center.y) * std::cos(mr.angle);
            expect(std::fabs(du) <= mr.width / 2 + 1e-7 && std::fabs(dv) <= mr.height / 2 + 1e-7, "point in rectangle");
        }
    }
    std::vector<Pt> seg{{0, 0}, {3, 4}};
    const k::MinRect ms = k::min_area_rect(seg.data(), seg.size());
    // Two points are a 3-4-5 segment: the width is its length, and the height must be exactly 0,
    // not merely small.
    expect(std::fabs(ms.width - 5) < 1e-12 && ms.height == 0, "segment rectangle");
}

// The kernel returns the indices of the points it keeps, so the expectations below are index
// lists.
void test_end_point_fit() {
    // A zigzag within 0.4 of a line is one chord; a corner stays.
    std::vector<Pt> p{{0, 0}, {1, 0.4}, {2, -0.4}, {3, 0.3}, {4, 0}, {4, 4}};
    auto keep = k::end_point_fit(p.data(), p.size(), 0.5, false);
    // The corner (4, 0) is 4 / sqrt(2), about 2.83, from the line joining the ends, so it stays.
    // Against the chord from point 0 to point 4 the zigzag strays by at most 0.4, under the
    // tolerance of 0.5, so points 1 to 3 go.
    expect(keep == std::vector<size_t>({0, 4, 5}), "open fit");
    keep = k::end_point_fit(p.data(), p.size(), 0.35, false);
    expect(keep.size() > 3 && keep.front() == 0 && keep.back() == 5, "tighter fit keeps more");
    keep = k::end_point_fit(p.data(), p.size(), 0, false);
    expect(keep.size() == p.size(), "no tolerance keeps every point");
    // Comparisons with NaN are false, so a test of the form "distance > tolerance" would drop the
    // inner points. This pins the opposite result.
    keep = k::end_point_fit(p.data(), p.size(), NAN, false);
    expect(keep.size() == p.size(), "NaN keeps every point");
    // A closed square with points along its sides and a repeated closing point.
    std::vector<Pt> sq{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}, {0, 0}};
    keep = k::end_point_fit(sq.data(), sq.size(), 1, true);
    // Index 8 repeats point 0 and must not be listed as a corner of its own. The odd indices lie
    // on the sides, at distance 0.
    expect(keep == std::vector<size_t>({0, 2, 4, 6}), "closed fit: the corners");
    // A long spiral: no recursion depth.
    std::vector<Pt> spiral;
    // The radius grows by 1 and the angle by 0.001 per step, giving about 32 turns. A recursive
    // fit could nest very deeply on so many kept points.
    for (int i = 0; i < 200000; ++i) spiral.push_back(Pt{i * std::cos(i * 0.001), i * std::sin(i * 0.001)});
    keep = k::end_point_fit(spiral.data(), spiral.size(), 1e-9, false);
    expect(keep.size() > 1000, "long path");
}

void test_boundary_sums() {
    // Rectangle [1, 4] x [2, 7], both orientations.
    std::vector<Pt> r{{1, 2}, {4, 2}, {4, 7}, {1, 7}};
    const k::BoundarySums s = k::boundary_sums(r.data(), r.size());
    // The integral of t^p from a to b. Over an upright rectangle the moment of x^p y^q is a
    // product of two of these: m00 is 3 * 5 = 15 and m10 is 7.5 * 5 = 37.5.
    auto I = [](int p, double a, double b) { return (std::pow(b, p + 1) - std::pow(a, p + 1)) / (p + 1); };
    const double want[10] = {I(0, 1, 4) * I(0, 2, 7), I(1, 1, 4) * I(0, 2, 7), I(0, 1, 4) * I(1, 2, 7),
                             I(2, 1, 4) * I(0, 2, 7), I(1, 1, 4) * I(1, 2, 7), I(0, 1, 4) * I(2, 2, 7),
                             I(3, 1, 4) * I(0, 2, 7), I(2, 1, 4) * I(1, 2, 7), I(1, 1, 4) * I(2, 2, 7),
                             I(0, 1, 4) * I(3, 2, 7)};
    // Must list the sums in the order of want, with the first digit as the power of x and the
    // second as the power of y.
    const double got[10] = {s.m00, s.m10, s.m01, s.m20, s.m11, s.m02, s.m30, s.m21, s.m12, s.m03};
    for (int i = 0; i < 10; ++i) expect(std::fabs(got[i] - want[i]) < 1e-9 * std::fabs(want[i]), "rectangle moment " + std::to_string(i));
    std::vector<Pt> rev(r.rbegin(), r.rend());
    // The repeated point adds an edge of zero length, which must contribute nothing to the sums.
    rev.push_back(rev.front());  // closed
    const k::BoundarySums t = k::boundary_sums(rev.data(), rev.size());
    expect(t.m00 == -s.m00 && std::fabs(t.m21 + s.m21) < 1e-9 * s.m21, "reverse orientation flips the sign");
    // Closed, the sides add up to 3 + 5 + 3 + 5 = 16. Open, the last side of 5 is left out, giving
    // 11.
    expect(k::path_length(r.data(), r.size(), true) == 16 && k::path_length(r.data(), r.size(), false) == 11, "lengths");
}

void test_outline_distance() {
    k::Outline o;
    // The outer ring comes first, then the hole. The hole repeats its first point and the outer
    // ring does not, so both ways of closing a ring are covered.
    o.polygons.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}});
    expect(k::outline_distance(o, Pt{2, 5}) == 2, "inside");
    // The distance is positive inside the area and negative outside, and a hole counts as outside:
    // its nearest side is 1 away.
    expect(k::outline_distance(o, Pt{5, 5}) == -1, "in the hole");
    // The nearest place is the corner (10, 10), with offsets 3 and 4, hence 5.
    expect(k::outline_distance(o, Pt{13, 14}) == -5, "outside");
    expect(k::outline_distance(o, Pt{10, 3}) == 0, "on the outline");
    expect(k::outline_distance(k::Outline{}, Pt{0, 0}) == -INFINITY, "empty outline");
}

// The index's distance is the scan of every segment to the bit, and its side
// the area's: random outlines of many short segments (stars, holes, two
// polygons overlapping, a ring crossing itself) at random points and at
// their vertices; a coordinate that is not finite makes the index unusable.
void test_outline_index_against_the_scan() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    // A ring whose vertices lie at 0.7 to 1.3 times r from the centre. Each call advances the
    // shared rng, so adding or reordering calls changes the later outlines and probes.
    auto star = [&](double cx, double cy, double r, std::size_t n) {
        std::vector<Pt> ring;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 2 * M_PI * double(i) / double(n), s = r * (1 + 0.3 * u(rng));
            ring.push_back(Pt{cx + s * std::cos(a), cy + s * std::sin(a)});
        }
        return ring;
    };
    for (int round = 0; round < 40; ++round) {
        k::Outline o;
        // From 3 vertices up to 3 + 39 * 97 = 3786, so the index is tried on tiny and on large
        // rings.
        const std::size_t n = 3 + std::size_t(round) * 97;
        o.polygons.push_back({star(0, 0, 10, n), star(1, 1, 2, 7 + n / 10)});
        if (round % 3 == 0) o.polygons.push_back({star(4, 0, 5, 50)});
        // The ring's last and first vertices are both near angle 0, on the right, so a point at
        // the upper left adds two long edges that cut across the star.
        if (round % 5 == 0) o.polygons[0][0].push_back(Pt{-12, 12});
        // The same outline in the form locate_in_area takes. It is built once the rings are
        // complete, because the runs are made from their data pointers and a later push_back could
        // move that data.
        lumenfold::geometry::detail::Area area;
        for (const auto &polygon : o.polygons) {
            std::vector<lumenfold::geometry::detail::PointRun> runs;
            for (const auto &ring : polygon) runs.emplace_back(ring.data(), ring.size());
            area.polygons.push_back(runs);
        }
        const k::OutlineIndex index(o);
        expect(index.ok(), "finite outline");
        std::vector<Pt> probes;
        // The square reaches 15 each way while the first star ends at radius 13, so probes fall on
        // both sides of the outline.
        for (int i = 0; i < 300; ++i) probes.push_back(Pt{15 * u(rng), 15 * u(rng)});
        for (std::size_t i = 0; i < o.polygons[0][0].size(); i += 5) probes.push_back(o.polygons[0][0][i]);
        for (const Pt &p : probes) {
            double best = INFINITY;
            for (const auto &polygon : o.polygons)
                for (const auto &ring : polygon)
                    for (std::size_t i = 0; i < ring.size(); ++i)
                        best = std::min(best, k::segment_distance(ring[i], ring[(i + 1) % ring.size()], p));
            const bool inside = lumenfold::geometry::detail::locate_in_area(area, p) ==
                                lumenfold::geometry::detail::Location::kInterior;
            // Zero is settled before the side is looked at, so a probe on the outline gives 0
            // wherever locate_in_area places it.
            const double want = best == 0 ? 0 : inside ? best : -best;
            if (index.distance(p) != want) {
                // Seventeen significant digits are enough to restore a double exactly, so the
                // failing probe can be replayed from the output.
                std::printf("outline of %zu vertices at (%.17g, %.17g): %.17g, the scan %.17g\n", n, p.x, p.y,
                            index.distance(p), want);
                expect(false, "index against the scan");
                // Stops at the first mismatch, which keeps one broken case from printing thousands
                // of lines.
                return;
            }
        }
    }
    k::Outline bad;
    bad.polygons.push_back({{{0, 0}, {1, 0}, {NAN, 1}}});
    expect(!k::OutlineIndex(bad).ok(), "a coordinate that is not finite");
}

// Points laid out as the library's: a pointer first, then x and y.
template <class T>
struct Boxed {
    // The virtual destructor is there for its layout effect: common ABIs put a table pointer
    // before x. With 8-byte pointers a Boxed<float> takes 16 bytes with x at offset 8, so the
    // kernel must honour both offset and stride.
    virtual ~Boxed() = default;
    T x, y;
    Boxed(T x_, T y_) : x(x_), y(y_) {}
};

// Runs the kernel on the points stored as Boxed<T> and again on the same values as double, and
// wants equal results. A plain loop then checks that the shared result is right, since both runs
// could be wrong alike.
template <class T>
void edge_sums_case(const std::vector<Pt> &pts, bool ring, const std::string &what) {
    std::vector<Boxed<T>> boxed;
    std::vector<Pt> exact;
    for (const Pt &p : pts) {
        // Converting to T rounds, and for int cuts toward zero, so -3.7 becomes -3. Reading the
        // stored value back into exact makes both inputs numerically equal.
        boxed.emplace_back(T(p.x), T(p.y));
        exact.push_back(Pt{double(boxed.back().x), double(boxed.back().y)});
    }
    // An input point serves as origin when there is one. For the sizes that test_edge_sums spoils,
    // index n / 3 is neither 5 nor n - 1, so the origin stays finite there.
    const Pt origin = exact.empty() ? Pt{0, 0} : exact[exact.size() / 3];
    const unsigned all = k::kEdgeArea | k::kEdgeMoments | k::kEdgeLength;
    const k::EdgeSums v = k::edge_sums(lumenfold::geometry::detail::PointRun(boxed.data(), boxed.size()), ring, origin, all);
    const k::EdgeSums s = k::edge_sums(lumenfold::geometry::detail::PointRun(exact.data(), exact.size()), ring, origin, all);
    // NaN differs from itself under ==, so two NaN results need their own case to count as equal.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    expect(same(v.area2, s.area2) && same(v.mx, s.mx) && same(v.my, s.my) && same(v.length, s.length) &&
               v.finite == s.finite,
           "edge sums: in place and in double give the same bits, " + what);
    // the shoelace sum alone (a build of its own where the CPU has one)
    const k::EdgeSums va = k::edge_sums(lumenfold::geometry::detail::PointRun(boxed.data(), boxed.size()), ring, origin,
                                        k::kEdgeArea);
    expect(same(va.area2, s.area2) && va.finite == s.finite, "edge sums: the shoelace sum alone, " + what);
    // against a plain loop
    double a2 = 0, len = 0;
    const std::size_t n = exact.size();
    // A path has one edge fewer than a ring. The 1 is added on the left because n is unsigned and
    // n - 1 would wrap around for n = 0.
    for (std::size_t i = 0; i + (ring ? 0 : 1) < n; ++i) {
        const Pt p = exact[i], q = exact[(i + 1) % n];
        // Twice the signed area swept as seen from the origin. For a closed ring the origin
        // cancels out, but for an open path the result depends on it, so both sides must use the
        // same one.
        a2 += (p.x - origin.x) * (q.y - origin.y) - (q.x - origin.x) * (p.y - origin.y);
        len += std::hypot(q.x - p.x, q.y - p.y);
    }
    // The kernel may add in another order than this loop, hence a tolerance. The 1 in it keeps the
    // bound usable when the sum is near zero. Sums that are not finite can't be compared this way.
    if (s.finite)
        expect(std::fabs(s.area2 - a2) <= 1e-9 * (1 + std::fabs(a2)) && std::fabs(s.length - len) <= 1e-9 * (1 + len),
               "edge sums: a plain loop, " + what);
}

void test_edge_sums() {
    std::mt19937 rng(38);
    std::uniform_real_distribution<double> coord(-1000, 1000);
    // Sizes include empty, a single point, and one below, at and above 16 and 24, where a blocked
    // loop hands over to its tail.
    for (std::size_t n : {0, 1, 2, 3, 7, 15, 16, 17, 23, 24, 25, 40, 1001}) {
        std::vector<Pt> p(n);
        for (Pt &q : p) q = Pt{coord(rng), coord(rng)};
        for (bool ring : {true, false}) {
            const std::string what = std::to_string(n) + (ring ? " ring" : " path");
            edge_sums_case<float>(p, ring, what + ", float");
            edge_sums_case<int>(p, ring, what + ", int");
            if (n > 20) {  // a coordinate that is not finite, inside the vector blocks and in the tail
                for (std::size_t at : {std::size_t(5), n - 1}) {
                    std::vector<Pt> bad = p;
                    bad[at].y = at == 5 ? INFINITY : NAN;
                    // Only the float case gets these points, since converting an infinity or NaN
                    // to int is undefined.
                    edge_sums_case<float>(bad, ring, what + ", not finite at " + std::to_string(at));
                    // Asks for the length alone, so the finite flag has to be right without the
                    // area and moment sums being requested.
                    const k::EdgeSums e = k::edge_sums(
                        lumenfold::geometry::detail::PointRun(bad.data(), bad.size()), ring, Pt{0, 0}, k::kEdgeLength);
                    expect(!e.finite, "edge sums: not finite found, " + what);
                }
            }
        }
    }
}

}  // namespace

int main() {
    test_hull();
    test_hull_filter();
    test_calipers();
    test_end_point_fit();
    test_boundary_sums();
    test_outline_distance();
    test_outline_index_against_the_scan();
    test_edge_sums();
    return zn_test::report();
}
