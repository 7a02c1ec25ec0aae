// The relation engine below the module: semantic tables on the library's
// relation functions for both number kinds, the documented answers for
// empty and degenerate operands, exactness near the int range, and the
// exact filters against Boost.Geometry's DE-9IM matrix on random cases.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bg/relate.h"
#include "expect.h"
#include "lumenfold/geometry/relations.h"
#include "lumenfold/geometry/shapes.h"
#include "relate/shape.h"

using namespace lumenfold::geometry;
using zn_test::expect;
namespace d = lumenfold::geometry::detail;

namespace {

// Indexed by the same integer that is cast to d::Relation, so the order has to follow the
// enumerators. Otherwise a failure in filters_agree_with_boost would be reported under the wrong
// name.
const char *const kNames[] = {"disjoint", "intersects", "within", "covered_by",
                              "equals",   "crosses",    "overlaps", "touches"};

// The eight answers of a pair as a string of 0/1 in the order of kNames.
template <class A, class B>
std::string answers(const A &a, const B &b) {
    std::string s;
    // Every relation is asked, not just the expected ones, so a table entry also pins the answers
    // that must be no. For example "01110000" reads as intersects, within and covered_by, and
    // nothing else.
    for (int r = 0; r < 8; ++r) s += d::relate(static_cast<d::Relation>(r), d::operand(a), d::operand(b)) ? '1' : '0';
    return s;
}

template <class A, class B>
void expect_answers(const A &a, const B &b, const std::string &want, const std::string &what) {
    const std::string got = answers(a, b);
    expect(got == want, what + ": got " + got + ", want " + want);
}

template <class P>
std::vector<P> pts(std::initializer_list<std::pair<int, int>> xy) {
    std::vector<P> out;
    // The tables are written in integers and cast to the point's own element type, so one table
    // serves float and int shapes with the same expected strings.
    for (auto &p : xy) out.emplace_back(static_cast<typename P::Elem>(p.first), static_cast<typename P::Elem>(p.second));
    return out;
}

template <class Ring, class P>
Ring ring(std::initializer_list<std::pair<int, int>> xy) {
    // Nothing is closed here: the ring is closed only if the list repeats its first point, as the
    // `reversed` square does and the others do not.
    Ring r;
    for (auto &p : pts<P>(xy)) r.push_back(p);
    return r;
}

template <class Polygon, class Ring, class P>
void areal_tables(const char *kind) {
    const std::string k = kind;
    //                 disjoint intersects within covered_by equals crosses overlaps touches
    Polygon square;
    square.outer = ring<Ring, P>({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Polygon inner;
    inner.outer = ring<Ring, P>({{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    Polygon crossing;
    crossing.outer = ring<Ring, P>({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    Polygon neighbour;  // shares the edge x = 10
    neighbour.outer = ring<Ring, P>({{10, 0}, {20, 0}, {20, 10}, {10, 10}});
    Polygon far;
    far.outer = ring<Ring, P>({{30, 30}, {40, 30}, {40, 40}});
    Polygon holed = square;  // a hole around `inner`
    holed.inners.push_back(ring<Ring, P>({{1, 1}, {6, 1}, {6, 6}, {1, 6}}));
    Polygon reversed;  // the square from another start, clockwise, closed
    reversed.outer = ring<Ring, P>({{10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}});
    Polygon touching_corner;
    touching_corner.outer = ring<Ring, P>({{10, 10}, {12, 10}, {12, 12}});

    expect_answers(inner, square, "01110000", k + " inside");
    // The answers have a direction. There is no digit for "contains", so with the operands swapped
    // only intersects stays 1.
    expect_answers(square, inner, "01000000", k + " contains");
    expect_answers(square, crossing, "01000010", k + " crossing boundaries");
    expect_answers(square, neighbour, "01000001", k + " shared edge");
    expect_answers(square, far, "10000000", k + " apart");
    // The hole spans 1 to 6 and `inner` only 2 to 4, so `inner` lies within the shell's outline
    // yet shares no point with the area. Not even the boundaries meet, hence disjoint in both
    // orders.
    expect_answers(inner, holed, "10000000", k + " in the hole");
    expect_answers(holed, inner, "10000000", k + " hole around");
    expect_answers(square, reversed, "01111000", k + " equal from another start and orientation");
    expect_answers(square, touching_corner, "01000001", k + " corner contact");
    expect_answers(square, square, "01111000", k + " with itself");
    Polygon midpoints;  // the square with a vertex in the middle of each side
    midpoints.outer = ring<Ring, P>({{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}});
    // Equality is that of point sets: the vertex count, the start, the direction and the closing
    // point all differ between these two rings.
    expect_answers(midpoints, reversed, "01111000", k + " equal with extra vertices on the sides");
    Polygon half;  // the left half of the square, sharing three sides in part
    half.outer = ring<Ring, P>({{0, 0}, {5, 0}, {5, 10}, {0, 10}});
    expect_answers(half, square, "01110000", k + " half inside, sharing sides");
    expect_answers(square, half, "01000000", k + " contains a half sharing sides");
    Polygon holed_twice = square;  // a hole whose ring touches the shell at a vertex
    holed_twice.inners.push_back(ring<Ring, P>({{0, 0}, {3, 1}, {1, 3}}));
    // Part of `half` falls in the triangular hole, so it is no longer within the square. The
    // square's right side lies outside `half`, and the rest is common to both, which makes this an
    // overlap.
    expect_answers(half, holed_twice, "01000010", k + " half over a hole at the corner");
    expect_answers(holed, square, "01110000", k + " holed square in the square");
}

template <class P, class Ring, class LineString, class Rect, class RotateRect, class Circle>
void mixed_tables(const char *kind) {
    const std::string k = kind;
    const Ring square = ring<Ring, P>({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const P on_edge(5, 0), inside(5, 5), outside(11, 5), corner(0, 0);
    // A point on the boundary is covered but not within, because within needs the interiors to
    // meet. The same contact counts as touches.
    expect_answers(on_edge, square, "01010001", k + " point on an edge");
    expect_answers(inside, square, "01110000", k + " point inside");
    expect_answers(outside, square, "10000000", k + " point outside");
    expect_answers(corner, square, "01010001", k + " point on a corner");
    expect_answers(square, on_edge, "01000001", k + " ring with a point on its edge");

    const Circle circle(P(0, 0), 5.0f);
    // 9 + 16 equals the squared radius 25, so the point is exactly on the circle. The next two
    // give 2 and 32, clearly inside and outside.
    expect_answers(P(3, 4), circle, "01010001", k + " point on a circle");
    expect_answers(P(1, 1), circle, "01110000", k + " point in a circle");
    expect_answers(P(4, 4), circle, "10000000", k + " point beyond a circle");
    // The centres are 10 apart, which is the sum of the radii, so the disks share the single point
    // (5, 0).
    expect_answers(circle, Circle(P(10, 0), 5.0f), "01000001", k + " circles tangent");
    expect_answers(Circle(P(1, 0), 2.0f), circle, "01110000", k + " circle in circle");
    expect_answers(circle, Circle(P(0, 0), 5.0f), "01111000", k + " equal circles");
    expect_answers(Circle(P(5, 5), 2.0f), square, "01110000", k + " disk in a ring");
    // The radius reaches each side of the square in one point. Boundary contact does not spoil
    // within, as long as no part sticks out and the interiors meet.
    expect_answers(Circle(P(5, 5), 5.0f), square, "01110000", k + " disk touching the ring inside");
    // Radius 6 passes each side by 1, but the square's corners are about 7.07 from the centre and
    // stay outside, so neither contains the other. Radius 8 on the next line takes in the corners
    // as well.
    expect_answers(Circle(P(5, 5), 6.0f), square, "01000010", k + " disk over the ring");
    expect_answers(square, Circle(P(5, 5), 8.0f), "01110000", k + " ring in a disk");

    const LineString through = {P(-5, 5), P(15, 5)};
    const LineString within = {P(2, 2), P(8, 8)};
    const LineString along = {P(0, 0), P(10, 0)};
    expect_answers(through, square, "01000100", k + " line string crossing a ring");
    expect_answers(within, square, "01110000", k + " line string inside a ring");
    // Every point of the line string is on the ring's boundary, so the interiors never meet.
    expect_answers(along, square, "01010001", k + " line string along an edge: covered, not within");
    // Two line strings cross when their interiors share only points, here (5, 5). The next pair
    // shares the stretch from x 5 to 10, which has length, and so overlaps instead.
    expect_answers(LineString{P(0, 0), P(10, 10)}, LineString{P(0, 10), P(10, 0)}, "01000100",
                   k + " line strings crossing");
    expect_answers(LineString{P(0, 0), P(10, 0)}, LineString{P(5, 0), P(15, 0)}, "01000010",
                   k + " line strings overlapping");
    expect_answers(LineString{P(0, 0), P(5, 0)}, LineString{P(0, 0), P(10, 0)}, "01110000",
                   k + " line string within another");
    expect_answers(through, Circle(P(0, 5), 3.0f), "01000100", k + " line string through a disk");

    const Rect rect(P(0, 0), P(10, 10));
    // Given by its centre and size, so it has to cover 0 to 10 on both axes, the same area as
    // `rect`.
    const RotateRect rot(P(5, 5), 10, 10);
    expect_answers(rect, square, "01111000", k + " rectangle equal to a ring");
    expect_answers(rot, square, "01111000", k + " rotated rectangle equal to a ring");
    expect_answers(rect, rot, "01111000", k + " rectangle equal to a rotated rectangle");
    expect_answers(P(10, 5), rect, "01010001", k + " point on a rectangle's edge");
    expect_answers(P(10, 5), rot, "01010001", k + " point on a rotated rectangle's edge");
    expect_answers(Circle(P(5, 5), 5.0f), rot, "01110000", k + " disk in a rotated rectangle");
}

void analytic_tables() {
    // The coefficients are those of ax + by + c = 0: `shifted` is y = 1, and `same` is again y = 0
    // although its coefficients have another scale and sign.
    const Line2f x_axis(0.0f, 1.0f, 0.0f), shifted(0.0f, 2.0f, -2.0f), same(0.0f, -3.0f, 0.0f), diagonal(1.0f, -1.0f, 0.0f);
    expect(d::relate(d::Relation::kDisjoint, d::operand(x_axis), d::operand(shifted)), "parallel lines apart");
    expect(d::relate(d::Relation::kEquals, d::operand(x_axis), d::operand(same)), "proportional lines equal");
    expect(d::relate(d::Relation::kIntersects, d::operand(x_axis), d::operand(diagonal)), "crossing lines meet");
    expect(!d::relate(d::Relation::kEquals, d::operand(x_axis), d::operand(shifted)), "parallel lines not equal");
    const Ellipse2f e(Point2f(0, 0), 2.0f, 1.0f, Radian(0.0f));
    expect(intersects(Line2f(1.0f, 0.0f, -1.0f), e), "line crossing an ellipse");
    // The ellipse reaches from -1 to 1 in y, so the line y = 1 meets it in the single point (0,
    // 1), and that contact counts as intersecting.
    expect(intersects(Line2f(0.0f, 1.0f, -1.0f), e), "line tangent to an ellipse");
    expect(disjoint(e, Line2f(0.0f, 1.0f, -1.5f)), "line missing an ellipse");
    const Ellipse2f turned(Point2f(0, 0), 2.0f, 1.0f, Radian(1.5707963f));
    // The quarter turn puts the half axis of 2 along y, so y = 1.9 now meets the ellipse.
    // Unturned, it would pass above the top at 1.
    expect(intersects(Line2f(0.0f, 1.0f, -1.9f), turned), "line meeting a turned ellipse");
    expect(disjoint(Line2f(0.0f, 1.0f, 0.0f), Line2f(0.0f, 0.0f, 1.0f)), "a line with a = b = 0 is empty");
    // With all three coefficients zero the equation holds everywhere, yet the line is taken as
    // empty and not as the whole plane. Only a and b decide that.
    expect(!intersects(Line2f(0.0f, 0.0f, 0.0f), Line2f(0.0f, 0.0f, 0.0f)), "empty lines meet nothing");
    expect(equals(Line2f(0.0f, 0.0f, 1.0f), Line2f(0.0f, 0.0f, 2.0f)), "two empty lines are equal");
    expect(equals(Point2f(1, 2), Vector2f(1, 2)) && !equals(Vector2i(1, 2), Point2i(2, 1)), "points with vectors");
}

void empty_and_degenerate() {
    const Ring2f empty_ring, one{Point2f(1, 1)}, two{Point2f(0, 0), Point2f(4, 0)};
    const Ring2f collinear{Point2f(0, 0), Point2f(2, 0), Point2f(4, 0)};
    const Ring2f square{Point2f(0, 0), Point2f(4, 0), Point2f(4, 4), Point2f(0, 4)};
    expect_answers(empty_ring, square, "10000000", "empty ring");
    // Two empty operands are disjoint and equal at once, while within and covered_by stay 0. So
    // equals does not imply covered_by here, and code that derives one from the other would break
    // this row.
    expect_answers(empty_ring, empty_ring, "10001000", "two empty rings are equal");
    expect_answers(Polygon2i(), MultiPolygon2i(), "10001000", "empty polygon and multi-polygon");
    expect_answers(one, square, "01110000", "one-point ring as its point");
    // The ring collapses to the segment from (0, 0) to (4, 0), which is the square's bottom edge:
    // covered, but not within.
    expect_answers(two, square, "01010001", "two-point ring along an edge");
    expect_answers(collinear, two, "01111000", "collinear ring as its segment");
    expect_answers(Rect2f(Point2f(1, 1), 0.0f, 0.0f), square, "01110000", "zero-size rectangle as its point");
    // It becomes the segment from (0, 2) to (4, 2). Both ends are on the boundary, but the stretch
    // between them is inside, which is enough for within.
    expect_answers(Rect2f(Point2f(0, 2), 4.0f, 0.0f), square, "01110000", "zero-height rectangle across");
    expect_answers(Circle2f(Point2f(4, 2), 0.0f), square, "01010001", "zero-radius circle on an edge");
    expect_answers(RotateRect2i(Point2i(2, 2), 0, 0), Point2i(2, 2), "01111000", "zero-size rotated rectangle");
    expect_answers(LineString2i(), Point2i(0, 0), "10000000", "empty line string");
    bool threw = false;
    try {
        intersects(Circle2f(Point2f(0, 0), -1.0f), Point2f(0, 0));
    } catch (const std::invalid_argument &) {
        threw = true;
    }
    expect(threw, "negative radius refused");
    // Without this reset the throw of the previous case would satisfy the next check, even if
    // nothing was thrown.
    threw = false;
    try {
        intersects(Ring2f{Point2f(0, 0), Point2f(NAN, 0), Point2f(1, 1)}, Point2f(0, 0));
    } catch (const std::invalid_argument &) {
        threw = true;
    }
    expect(threw, "non-finite coordinate refused");
    for (float bad : {INFINITY, -INFINITY, NAN}) {
        for (int at = 0; at < 5; ++at) {
            Polygon2f p;
            // Odd vertices get the bad value in y and even ones in x, so both coordinates and
            // every position, first and last included, are tried.
            p.outer = Ring2f{Point2f(0, 0), Point2f(4, 0), Point2f(4, 4), Point2f(2, 6), Point2f(0, 4)};
            (at % 2 ? p.outer[at].y : p.outer[at].x) = bad;
            threw = false;
            try {
                // The empty second operand could settle the answer without a look at the
                // coordinates, so this checks that they are examined even then.
                equals(p, Polygon2f());
            } catch (const std::invalid_argument &) {
                threw = true;
            }
            expect(threw, "non-finite coordinate refused at vertex " + std::to_string(at));
        }
    }
    // A self-intersecting ring and a ring with a zero-width spike answer
    // without crashing.
    const Ring2f bow{Point2f(0, 0), Point2f(4, 4), Point2f(4, 0), Point2f(0, 4)};
    const Ring2f spike{Point2f(0, 0), Point2f(4, 0), Point2f(4, 2), Point2f(8, 2), Point2f(4, 2), Point2f(4, 4),
                       Point2f(0, 4)};
    for (int r = 0; r < 8; ++r) {
        d::relate(static_cast<d::Relation>(r), d::operand(bow), d::operand(square));
        d::relate(static_cast<d::Relation>(r), d::operand(spike), d::operand(square));
    }
    // The ring walks from (4, 2) out to (8, 2) and straight back. That encloses no area, but the
    // points of the spike still belong to the ring's boundary.
    expect(covered_by(Point2f(6, 2), spike), "a point on a spike is covered");
}

void exact_near_int_range() {
    // An edge from (0, 0) to (2e9, 2e9 - 1); the point (2e9 - 1, 2e9 - 2)
    // lies one determinant unit to its right, outside the ring.
    const Ring2i r{Point2i(0, 0), Point2i(2000000000, 1999999999), Point2i(0, 1999999999)};
    // The determinant is 2000000000 * 1999999998 - 1999999999 * 1999999999 = -1. Near 4e18 doubles
    // are 512 apart, so rounded products could not be relied on to show this sign.
    expect(!covered_by(Point2i(1999999999, 1999999998), r), "one unit outside an edge near 2e9");
    expect(covered_by(Point2i(1999999998, 1999999998), r), "inside near 2e9");
    expect(d::orient(d::Pt{0, 0}, d::Pt{2e9, 2e9 - 1}, d::Pt{2e9 - 1, 2e9 - 2}) == -1, "orientation exact");
    expect(d::orient(d::Pt{0.1f, 0.1f}, d::Pt{0.3f, 0.3f}, d::Pt{0.2f, 0.2f}) != 0 ||
               d::orient(d::Pt{1, 1}, d::Pt{3, 3}, d::Pt{2, 2}) == 0,
           "orientation of float points");
}

// Random star-shaped polygons on a small grid: boundaries often share
// vertices and edges, which exercises every branch of the filters.
Polygon2i random_polygon(std::mt19937 &rng, int cx, int cy) {
    std::uniform_int_distribution<int> n_of(3, 9), r_of(1, 6);
    const int n = n_of(rng);
    Polygon2i p;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        const int r = r_of(rng);
        // Rounding to the grid can merge neighbours: with n = 9 and radius 1, the vertices at 160
        // and 200 degrees both become (-1, 0). A polygon may even lose its area, which is why the
        // caller looks at the shape's dimension.
        p.outer.push_back(Point2i(cx + static_cast<int>(std::lround(r * std::cos(a))),
                                  cy + static_cast<int>(std::lround(r * std::sin(a)))));
    }
    return p;
}

void filters_agree_with_boost() {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> c_of(-4, 4);
    int compared = 0, differed = 0;
    for (int t = 0; t < 6000; ++t) {
        const Polygon2i a = random_polygon(rng, c_of(rng), c_of(rng));
        Polygon2i b = random_polygon(rng, c_of(rng), c_of(rng));
        if (t % 3 == 0) {
            // a square ring with a square hole, both on the grid
            const int x = c_of(rng), y = c_of(rng);
            // The shell is 8 wide and the hole 4 wide, with opposite windings. Random polygons
            // have no holes, so only these cases test the filters on them.
            b.outer = Ring2i{Point2i(x - 4, y - 4), Point2i(x + 4, y - 4), Point2i(x + 4, y + 4), Point2i(x - 4, y + 4)};
            b.inners.assign(1, Ring2i{Point2i(x - 2, y - 2), Point2i(x - 2, y + 2), Point2i(x + 2, y + 2),
                                      Point2i(x + 2, y - 2)});
        }
        LineString2i l;
        for (int i = 0; i < 3; ++i) l.push_back(Point2i(c_of(rng) * 2, c_of(rng) * 2));
        d::Shape sa, sb, sl;
        d::make_shape(d::operand(a), sa);
        d::make_shape(d::operand(b), sb);
        d::make_shape(d::operand(l), sl);
        // A polygon or line string that collapsed to a lower dimension is skipped, because the
        // pairings below are meant for areas and lines.
        if (sa.dim != d::Dim::kArea || sb.dim != d::Dim::kArea || sl.dim != d::Dim::kLines) continue;
        // only valid polygons: Boost answers invalid ones its own way
        for (int r = 0; r < 8; ++r) {
            const auto rel = static_cast<d::Relation>(r);
            // Both sides get the same Shape objects, so a difference can only come from the way
            // the relation is worked out, not from the conversion of the operands.
            const bool ours = d::relate_polygonal(rel, sa, sb), boost = lumenfold::geometry::bg::relate_by_matrix(rel, sa, sb);
            const bool ours_l = d::relate_polygonal(rel, sl, sb), boost_l = lumenfold::geometry::bg::relate_by_matrix(rel, sl, sb);
            // a line string against the other's outer ring taken as one
            d::Shape so;
            LineString2i o;
            // The outer rings here are open, so the line string has no edge from the last vertex
            // back to the first. This gives the line against line pairing.
            o.assign(b.outer.begin(), b.outer.end());
            d::make_shape(d::operand(o), so);
            const bool ours_o = d::relate_polygonal(rel, sl, so), boost_o = lumenfold::geometry::bg::relate_by_matrix(rel, sl, so);
            const bool ours_r = d::relate_polygonal(rel, sb, sl), boost_r = lumenfold::geometry::bg::relate_by_matrix(rel, sb, sl);
            // Four pairings are compared per relation, but `differed` below rises by at most one
            // for them together.
            compared += 4;
            if (ours != boost || ours_l != boost_l || ours_o != boost_o || ours_r != boost_r) {
                ++differed;
                // Only the first four differences are printed one by one; the closing expectation
                // gives their total.
                if (differed < 5)
                    expect(false, std::string("filters differ from Boost on ") + kNames[r] + " case " + std::to_string(t));
            }
        }
    }
    expect(differed == 0, "filters agree with Boost (" + std::to_string(differed) + " of " + std::to_string(compared) + ")");
}

// Rings as pixel contours give them: self-touching, self-crossing, with
// spikes and repeated points. Every relation answers, none throws.
void invalid_rings_answer() {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> c_of(-3, 3), n_of(1, 9);
    int answered = 0;
    for (int t = 0; t < 3000; ++t) {
        Polygon2f a, b;
        const int na = n_of(rng), nb = n_of(rng);
        for (int i = 0; i < na; ++i) a.outer.push_back(Point2f(float(c_of(rng)), float(c_of(rng))));
        for (int i = 0; i < nb; ++i) b.outer.push_back(Point2f(float(c_of(rng)), float(c_of(rng))));
        // The first ring becomes a hole of the second wherever it happens to lie, even outside the
        // shell, and the two operands then share a whole boundary.
        if (t % 4 == 0) b.inners.push_back(a.outer);
        LineString2f l;
        l.assign(a.outer.begin(), a.outer.end());
        try {
            for (int r = 0; r < 8; ++r) {
                const auto rel = static_cast<d::Relation>(r);
                d::relate(rel, d::operand(a), d::operand(b));
                d::relate(rel, d::operand(l), d::operand(b));
                d::relate(rel, d::operand(b), d::operand(Circle2f(Point2f(0, 0), 1.5f)));
            }
            // Reached only after all 24 calls of the case have returned. A throw leaves the loop,
            // so the count then stays short of 3000.
            ++answered;
        } catch (const std::exception &e) {
            expect(false, std::string("invalid ring case threw: ") + e.what());
            break;
        }
    }
    expect(answered == 3000, "every invalid ring case answered");
}

// The exact midpoint predicates against 128-bit integer arithmetic, on
// doubles k * 2^-40 whose integers k span 60 bits (1e-12 beside 1e6: a
// rounded midpoint of such a pair is off its true place), with midpoints
// exactly on the line and one unit beside it.
void exact_midpoints() {
    std::mt19937_64 rng(55);
    const auto coordinate = [&](std::int64_t &k) {
        const std::int64_t m = static_cast<std::int64_t>(rng() % (1u << 24)) - (1 << 23);
        // `m` has at most 24 significant bits and the shift only appends zeros, so `k` converts to
        // double without rounding. Its size stays within 2^59, which leaves room in 64 bits for
        // the sums below.
        k = m * (std::int64_t(1) << (rng() % 37));
        return std::ldexp(static_cast<double>(k), -40);
    };
    const auto sign = [](__int128 v) { return (v > 0) - (v < 0); };
    int wrong = 0, on_line = 0;
    for (int t = 0; t < 20000; ++t) {
        std::int64_t ka[2], kb[2], ku[2], kw[2];
        d::Pt a{coordinate(ka[0]), coordinate(ka[1])}, b{coordinate(kb[0]), coordinate(kb[1])};
        d::Pt u{coordinate(ku[0]), coordinate(ku[1])}, w{0, 0};
        if (t % 2) {
            // w mirrors u through a (midpoint a), then moves by one unit or none
            const std::int64_t step = static_cast<std::int64_t>(t % 3) - 1;
            // This makes u + w equal to 2a + step in x and 2a in y, so the midpoint is `a` itself
            // or half a unit beside it. The determinant below then reduces to -(kb[1] - ka[1]) *
            // step, which is 0 whenever step is 0.
            kw[0] = 2 * ka[0] - ku[0] + step;
            kw[1] = 2 * ka[1] - ku[1];
        } else {
            // Only the integers are wanted here; the doubles returned are dropped because `w` is
            // built from `kw` below for both branches.
            for (auto &k : kw) coordinate(k);
        }
        w = d::Pt{std::ldexp(static_cast<double>(kw[0]), -40), std::ldexp(static_cast<double>(kw[1]), -40)};
        // A mirrored coordinate may need more than 53 bits. The conversion then rounds, and
        // reading the value back no longer gives `kw`, so the integers would describe another
        // point than the one tested.
        if (static_cast<std::int64_t>(std::ldexp(w.x, 40)) != kw[0] ||
            static_cast<std::int64_t>(std::ldexp(w.y, 40)) != kw[1])
            continue;  // w is no double
        // Uses u + w in place of the midpoint, which doubles the determinant but keeps its sign
        // and avoids halves. The factors stay within 2^60 and 2^61, so the products fit in 128
        // bits.
        const __int128 det = static_cast<__int128>(kb[0] - ka[0]) * (ku[1] + kw[1] - 2 * ka[1]) -
                             static_cast<__int128>(kb[1] - ka[1]) * (ku[0] + kw[0] - 2 * ka[0]);
        on_line += det == 0;
        wrong += d::orient_mid(a, b, d::Mid{u, w}) != sign(det);
        // Again the doubled form: the sign of u + w - 2a is that of the midpoint minus `a`. In
        // mirrored rounds this is the step itself, so equality and the closest misses are both
        // tried.
        wrong += d::compare_mid(u.x, w.x, a.x) != sign(static_cast<__int128>(ku[0]) + kw[0] - 2 * ka[0]);
        wrong += d::compare_mid(u.y, w.y, b.y) != sign(static_cast<__int128>(ku[1]) + kw[1] - 2 * kb[1]);
    }
    expect(wrong == 0, "exact midpoint predicates (" + std::to_string(wrong) + " wrong)");
    // Guards against a test that never meets the hard case. Step is 0 in about 3300 of the 20000
    // rounds, before those skipped because `w` is no double.
    expect(on_line > 1000, "midpoints on the line tried (" + std::to_string(on_line) + ")");
}

// A ring's orientation is the turn at its lowest, then leftmost vertex, also
// where that vertex lies inside a run of collinear edges or repeated points.
void ring_orientation() {
    std::mt19937 rng(38);
    std::uniform_int_distribution<int> c_of(0, 3), n_of(3, 12);
    int wrong = 0;
    for (int t = 0; t < 5000; ++t) {
        std::vector<d::Pt> pts;
        const int n = n_of(rng);
        for (int i = 0; i < n; ++i) pts.push_back(d::Pt{double(c_of(rng)), double(c_of(rng))});
        std::size_t best = 0;
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (pts[i].y < pts[best].y || (pts[i].y == pts[best].y && pts[i].x < pts[best].x)) best = i;
        const std::size_t m = pts.size();
        // The walks below pass over copies of the lowest point on both sides, as a turn through a
        // repeated point is 0 whatever the ring does. Stopping at `best` ends them when all points
        // are equal, and the expected turn is then 0.
        std::size_t before = (best + m - 1) % m, after = (best + 1) % m;
        while (before != best && pts[before] == pts[best]) before = (before + m - 1) % m;
        while (after != best && pts[after] == pts[best]) after = (after + 1) % m;
        d::ChainIndex index;
        index.add(d::PointRun(pts.data(), pts.size()), 0, false);
        wrong += index.orientation(0) != d::orient(pts[before], pts[best], pts[after]);
    }
    expect(wrong == 0, "ring orientation at the lowest vertex (" + std::to_string(wrong) + " wrong)");
}

// Contacts found through the tree of chain envelopes (many chains) are the
// pairs of segments that meet, each once; the lowest point of a stretch of
// a ring is the least (y, then x) of its points; `plain` tells repeated
// points and non-finite coordinates.
void chain_index_walks() {
    std::mt19937 rng(39);
    std::uniform_int_distribution<int> c_of(0, 40), n_of(100, 300);
    int wrong = 0;
    struct Collect : d::ChainIndex::ContactVisitor {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        bool contact(const d::ChainIndex::Segment &a, const d::ChainIndex::Segment &b, d::Contact) override {
            got.emplace_back(a.index, b.index);
            // Returning false has to let the walk go on: the comparison below needs all contacts,
            // not just the first.
            return false;
        }
    };
    for (int t = 0; t < 20; ++t) {
        // zigzags: many short chains, many contacts on a small grid
        std::vector<d::Pt> a, b;
        const int n = n_of(rng);
        for (int i = 0; i < n; ++i) a.push_back(d::Pt{double(c_of(rng)), double(c_of(rng))});
        for (int i = 0; i < n; ++i) b.push_back(d::Pt{double(c_of(rng)), double(c_of(rng))});
        d::ChainIndex ia, ib;
        // Added with npos, the runs count as open: the expected pairs below include no segment
        // from the last point back to the first.
        ia.add(d::PointRun(a.data(), a.size()), d::ChainIndex::npos, false);
        ib.add(d::PointRun(b.data(), b.size()), d::ChainIndex::npos, false);
        Collect found;
        ia.visit_contacts(ib, found);
        // The tree may report contacts in any order, while `want` is built in ascending order.
        // Duplicates are not removed, so a pair reported twice makes the lists differ.
        std::sort(found.got.begin(), found.got.end());
        std::vector<std::pair<std::size_t, std::size_t>> want;
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            for (std::size_t j = 0; j + 1 < b.size(); ++j)
                if (d::segment_contact(a[i], a[i + 1], b[j], b[j + 1]) != d::Contact::kApart) want.emplace_back(i, j);
        wrong += found.got != want;
        // the lowest point of stretches of a as a ring
        d::ChainIndex ring;
        ring.add(d::PointRun(a.data(), a.size()), 0, false);
        for (int k = 0; k < 20; ++k) {
            std::size_t lo = std::uniform_int_distribution<std::size_t>(0, a.size() - 1)(rng);
            // Both ends of the stretch are included and `hi` is never below `lo`, so a stretch may
            // be a single point but does not wrap past the ring's end.
            std::size_t hi = std::uniform_int_distribution<std::size_t>(lo, a.size() - 1)(rng);
            std::size_t best = lo;
            for (std::size_t i = lo; i <= hi; ++i)
                if (a[i].y < a[best].y || (a[i].y == a[best].y && a[i].x < a[best].x)) best = i;
            // Compares the points and not their indices, because on this small grid the lowest
            // point may occur more than once in the stretch.
            wrong += !(a[ring.lowest(0, lo, hi)] == a[best]);
        }
    }
    expect(wrong == 0, "contacts through the tree, lowest points (" + std::to_string(wrong) + " wrong)");
    // plain runs: no point equals the one before (the ring's first after
    // its last included), every coordinate finite
    const auto plain = [](std::vector<d::Pt> v) {
        d::ChainIndex index;
        bool ok = true;
        index.add(d::PointRun(v.data(), v.size()), 0, false, &ok);
        return ok;
    };
    std::vector<d::Pt> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    expect(plain(square), "a square is plain");
    std::vector<d::Pt> repeat = square, closed = square, nan = square, inf = square;
    // Each variant breaks one rule only: a doubled (1, 1) inside the run, a closing copy of the
    // first point, a NaN in x, an infinity in y. A rule that was not checked would therefore show
    // up on its own.
    repeat.insert(repeat.begin() + 2, repeat[2]);
    closed.push_back(closed[0]);
    nan[2].x = NAN;
    inf[3].y = INFINITY;
    expect(!plain(repeat) && !plain(closed) && !plain(nan) && !plain(inf), "repeats and non-finite points are told");
}

}  // namespace

int main() {
    areal_tables<Polygon2f, Ring2f, Point2f>("float");
    areal_tables<Polygon2i, Ring2i, Point2i>("int");
    mixed_tables<Point2f, Ring2f, LineString2f, Rect2f, RotateRect2f, Circle2f>("float");
    mixed_tables<Point2i, Ring2i, LineString2i, Rect2i, RotateRect2i, Circle2i>("int");
    analytic_tables();
    empty_and_degenerate();
    exact_near_int_range();
    filters_agree_with_boost();
    invalid_rings_answer();
    exact_midpoints();
    ring_orientation();
    chain_index_walks();
    return zn_test::report();
}
