// Geometry value types: what Python cannot reach directly. The copy, move and
// destruction members other subsystems use for polygons and segment sets
// (deep copies, self-assignment changing nothing, moves leaving the source
// empty), the layout of the base parts, and a first look at the measures.

#include <cmath>
#include <cstddef>
#include <utility>

#include "expect.h"
#include "lumenfold/geometry/shapes.h"

using namespace lumenfold::geometry;
using zn_test::expect;

namespace {

// Open ring: the last corner does not repeat the first. measures() depends on this, as it appends
// the first corner itself to get the closed form.
Ring2f square(float x, float y, float side) {
    return Ring2f{Point2f(x, y), Point2f(x + side, y), Point2f(x + side, y + side), Point2f(x, y + side)};
}

// The holes start at x 2 and x 6, so one coordinate tells which hole is where after a copy or
// move. Their areas are 4 and 1.
Polygon2f holed() {
    Polygon2f p;
    p.outer = square(0, 0, 10);
    p.inners.push_back(square(2, 2, 2));
    p.inners.push_back(square(6, 6, 1));
    return p;
}

void polygon_copies_and_moves() {
    Polygon2f a = holed();
    Polygon2f b(a);
    // Writes to the shell and to a hole of the copy, since either level could share storage
    // without the other.
    b.outer[0].x = 99;
    b.inners[0][0].x = 99;
    expect(a.outer[0].x == 0 && a.inners[0][0].x == 2, "polygon copy is deep");

    Polygon2f c;
    c = a;
    expect(c.outer.size() == 4 && c.inners.size() == 2, "polygon copy assignment");

    // `self` names the same object as `c`, so an assignment that cleared its target before reading
    // the source would lose the rings.
    Polygon2f &self = c;
    c = self;
    expect(c.outer.size() == 4 && c.inners.size() == 2 && c.inners[1][0].x == 6,
           "polygon copy assignment to itself changes nothing");
    // The standard promises no particular content for a vector moved into itself, so the polygon's
    // own assignment has to keep the rings.
    c = std::move(self);
    expect(c.outer.size() == 4 && c.inners.size() == 2, "polygon move assignment to itself changes nothing");

    Polygon2f d;
    // A hole already in the target shows that the move replaces and does not append: afterwards
    // the first hole must start at x 2, not 0.
    d.inners.push_back(square(0, 0, 1));
    d = std::move(c);
    expect(d.outer.size() == 4 && d.inners.size() == 2 && d.inners[0][0].x == 2,
           "polygon move assignment takes the source's rings");
    expect(c.outer.empty() && c.inners.empty(), "polygon move assignment leaves the source empty");

    Polygon2i pi;
    pi.outer = Ring2i{Point2i(0, 0), Point2i(4, 0), Point2i(4, 4), Point2i(0, 4)};
    Polygon2i &pself = pi;
    pi = std::move(pself);
    expect(pi.outer.size() == 4, "int polygon move assignment to itself changes nothing");
}

void multi_segment_assignment() {
    MultiSegment2f a{Segment2f(Point2f(0, 0), Point2f(1, 1)), Segment2f(Point2f(2, 2), Point2f(3, 3))};
    MultiSegment2f b{Segment2f(Point2f(5, 5), Point2f(6, 6))};
    // `b` already holds another segment, so size 2 shows replacement where appending would give 3.
    b = a;
    expect(b.size() == 2 && b[1].second.x == 3, "segment set copy assignment");
    MultiSegment2f &self = b;
    b = std::move(self);
    expect(b.size() == 2, "segment set move assignment to itself changes nothing");
    MultiSegment2f c;
    c = std::move(b);
    expect(c.size() == 2 && b.empty(), "segment set move assignment leaves the source empty");
}

void base_parts_follow_the_table_pointer() {
    // The pair and vector bases sit right after the IGeometry table pointer.
    Segment2f s;
    Ring2f r;
    MultiPolygon2f mp;
    // Casting to a base class shifts the pointer by that base's offset, so comparing byte
    // addresses with the object's start reads the layout directly.
    const char *sb = reinterpret_cast<const char *>(&s);
    expect(reinterpret_cast<const char *>(static_cast<IGeometry *>(&s)) == sb, "segment: IGeometry first");
    expect(reinterpret_cast<const char *>(static_cast<std::pair<Point2f, Point2f> *>(&s)) == sb + sizeof(void *),
           "segment: pair base after the table pointer");
    expect(reinterpret_cast<const char *>(static_cast<std::vector<Point2f> *>(&r)) ==
               reinterpret_cast<const char *>(&r) + sizeof(void *),
           "ring: vector base after the table pointer");
    expect(reinterpret_cast<const char *>(static_cast<std::vector<Polygon2f> *>(&mp)) ==
               reinterpret_cast<const char *>(&mp) + sizeof(void *),
           "multi-polygon: vector base after the table pointer");
}

void measures() {
    Polygon2f p = holed();
    expect(p.area() == 100 - 4 - 1, "polygon area subtracts the holes");
    Ring2f cw = square(0, 0, 2);
    Ring2f closed = cw;
    // The repeated corner adds an edge of length zero, so neither area nor perimeter may change.
    closed.push_back(cw.front());
    expect(cw.area() == 4 && closed.area() == 4, "ring area: open and closed");
    expect(cw.perimeter() == 8 && closed.perimeter() == 8, "ring perimeter: open and closed");
    // The points are 5 apart (3, 4, 5), and the closing edge back to the first counts too, giving
    // 10.
    expect(Ring2f{Point2f(0, 0), Point2f(3, 4)}.perimeter() == 10, "ring perimeter of two points: there and back");
    expect(Ring2i{Point2i(0, 0), Point2i(3, 4), Point2i(0, 0)}.perimeter() == 10, "closed two-point ring");
    RotateRect2f rr(Point2f(10, 20), Size2f(4, 2), Radian(1.5707964f));
    Ring2f ring = rr.to_ring();
    // The half extents 2 and 1 swap axes in a quarter turn, so the corner is at (10 + 1, 20 - 2).
    // Five points mean the ring comes back closed. The comparison has no tolerance, although the
    // float angle is only near a quarter turn.
    expect(ring.size() == 5 && ring[0].x == 11 && ring[0].y == 18, "rotated corners at a quarter turn are exact");
    expect(Ellipse2f(2.0f, 3.0f).axis == Size2f(2, 3), "ellipse from a and b");
    // The corners come in reverse order: the smaller coordinates become the origin (1, 2), and the
    // size is 5 - 1 by 5 - 2.
    expect(Rect2i(Point2i(5, 5), Point2i(1, 2)) == Rect2i(Point2i(1, 2), 4, 3), "rectangle from two corners");
}

}  // namespace

int main() {
    polygon_copies_and_moves();
    multi_segment_assignment();
    base_parts_follow_the_table_pointer();
    measures();
    return zn_test::report();
}
