// Operands of the relation engine: views of the caller's objects.

#include "relate/relate.h"

#include "lumenfold/geometry/shapes.h"

namespace lumenfold {
namespace geometry {
namespace detail {

namespace {

// Turns each supported geometry object into one uniform Operand, so that code taking operands need
// not be written per shape type. Each overload picks a kind tag and an integer flag and hands them
// to one builder. Shapes of fixed size are copied into up to five doubles, with unused slots left
// 0 and a null object pointer. Shapes of variable length are not copied: the operand borrows their
// address, so the caller's object must outlive it and stay in place.
Operand make(OperandKind kind, bool integer, double v0 = 0, double v1 = 0, double v2 = 0, double v3 = 0,
             double v4 = 0, const void *object = nullptr) {
    Operand o;
    o.kind = kind;
    o.integer = integer;
    o.v[0] = v0;
    o.v[1] = v1;
    o.v[2] = v2;
    o.v[3] = v3;
    o.v[4] = v4;
    o.object = object;
    return o;
}

}  // namespace

Operand operand(const Point2f &g) { return make(OperandKind::kPoint, false, g.x, g.y); }
Operand operand(const Point2i &g) { return make(OperandKind::kPoint, true, g.x, g.y); }
// Fills the same slots as a point, so only the kind tells the two apart.
Operand operand(const Vector2f &g) { return make(OperandKind::kVector, false, g.x, g.y); }
Operand operand(const Vector2i &g) { return make(OperandKind::kVector, true, g.x, g.y); }
Operand operand(const Line2f &g) { return make(OperandKind::kLine, false, g.a, g.b, g.c); }
// The cast to the vector base must come before the conversion to void pointer, which forgets the
// type and adjusts no address: a reader has to cast back to exactly this vector type, chosen by
// kind and integer flag.
Operand operand(const LineString2f &g) {
    return make(OperandKind::kLineString, false, 0, 0, 0, 0, 0, static_cast<const std::vector<Point2f> *>(&g));
}
Operand operand(const LineString2i &g) {
    return make(OperandKind::kLineString, true, 0, 0, 0, 0, 0, static_cast<const std::vector<Point2i> *>(&g));
}
Operand operand(const Ring2f &g) {
    return make(OperandKind::kRing, false, 0, 0, 0, 0, 0, static_cast<const std::vector<Point2f> *>(&g));
}
Operand operand(const Ring2i &g) {
    return make(OperandKind::kRing, true, 0, 0, 0, 0, 0, static_cast<const std::vector<Point2i> *>(&g));
}
// Unlike the vector-based shapes, the pointer is to the polygon object itself.
Operand operand(const Polygon2f &g) { return make(OperandKind::kPolygon, false, 0, 0, 0, 0, 0, &g); }
Operand operand(const Polygon2i &g) { return make(OperandKind::kPolygon, true, 0, 0, 0, 0, 0, &g); }
// Slots 2 and 3 hold the extent, not the opposite corner: corner (1, 2) with size 3 by 4 gives 1,
// 2, 3, 4.
Operand operand(const Rect2f &g) {
    return make(OperandKind::kRect, false, g.min_corner.x, g.min_corner.y, g.size.w, g.size.h);
}
Operand operand(const Rect2i &g) {
    return make(OperandKind::kRect, true, g.min_corner.x, g.min_corner.y, g.size.w, g.size.h);
}
// Starts from the center, not a corner, with the angle in slot 4.
Operand operand(const RotateRect2f &g) {
    return make(OperandKind::kRotateRect, false, g.center.x, g.center.y, g.size.w, g.size.h, g.radian.radian);
}
Operand operand(const RotateRect2i &g) {
    return make(OperandKind::kRotateRect, true, g.center.x, g.center.y, g.size.w, g.size.h, g.radian.radian);
}
Operand operand(const Circle2f &g) { return make(OperandKind::kCircle, false, g.center.x, g.center.y, g.radius); }
Operand operand(const Circle2i &g) { return make(OperandKind::kCircle, true, g.center.x, g.center.y, g.radius); }
Operand operand(const Ellipse2f &g) {
    return make(OperandKind::kEllipse, false, g.center.x, g.center.y, g.axis.w, g.axis.h, g.radian.radian);
}
Operand operand(const MultiPolygon2f &g) {
    return make(OperandKind::kMultiPolygon, false, 0, 0, 0, 0, 0, static_cast<const std::vector<Polygon2f> *>(&g));
}
Operand operand(const MultiPolygon2i &g) {
    return make(OperandKind::kMultiPolygon, true, 0, 0, 0, 0, 0, static_cast<const std::vector<Polygon2i> *>(&g));
}

// Slots 2 and 3 are the second endpoint itself, so (1, 2) to (4, 6) gives 1, 2, 4, 6.
Operand operand(const Segment2f &g) {
    return make(OperandKind::kSegment, false, g.first.x, g.first.y, g.second.x, g.second.y);
}
Operand operand(const Segment2i &g) {
    return make(OperandKind::kSegment, true, g.first.x, g.first.y, g.second.x, g.second.y);
}
Operand operand(const MultiPoint2f &g) {
    return make(OperandKind::kMultiPoint, false, 0, 0, 0, 0, 0, static_cast<const std::vector<Point2f> *>(&g));
}
Operand operand(const MultiPoint2i &g) {
    return make(OperandKind::kMultiPoint, true, 0, 0, 0, 0, 0, static_cast<const std::vector<Point2i> *>(&g));
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
