#pragma once

// The relation engine behind the library's relation functions
// (lumenfold/geometry/relations.h, generated from geometry/relations.tsv).
// Each relation function turns its two arguments into operands, views of the
// caller's objects that copy no point, and asks relate(). The rules the engine
// follows are those of docs/ARCHITECTURE.md (Geometry relations).

#include <cstddef>

namespace lumenfold {
namespace geometry {

struct Point2f;
struct Point2i;
struct Vector2f;
struct Vector2i;
struct Line2f;
struct LineString2f;
struct LineString2i;
struct Ring2f;
struct Ring2i;
struct Polygon2f;
struct Polygon2i;
struct Rect2f;
struct Rect2i;
struct RotateRect2f;
struct RotateRect2i;
struct Circle2f;
struct Circle2i;
struct Ellipse2f;
struct MultiPolygon2f;
struct MultiPolygon2i;
struct Segment2f;
struct Segment2i;
struct MultiPoint2f;
struct MultiPoint2i;

namespace detail {

enum class Relation { kDisjoint, kIntersects, kWithin, kCoveredBy, kEquals, kCrosses, kOverlaps, kTouches };

enum class OperandKind {
    kPoint, kVector, kLine, kEllipse, kCircle, kLineString, kRing, kPolygon, kRect, kRotateRect, kMultiPolygon,
    kSegment, kMultiPoint
};

// A view of one argument. Numbers of the analytic kinds are read into `v`:
// point and vector (x, y); segment (x1, y1, x2, y2); line (a, b, c); circle (x, y, r); rectangle
// (x, y, w, h) of its minimum corner and size; rotated rectangle and ellipse
// (x, y, w, h, angle) of centre, size or semi-axes, angle. Point sequences,
// polygons and multi-polygons are read where they lie, through `object`.
struct Operand {
    OperandKind kind;
    bool integer;
    double v[5];
    const void *object;
};

Operand operand(const Point2f &g);
Operand operand(const Point2i &g);
Operand operand(const Vector2f &g);
Operand operand(const Vector2i &g);
Operand operand(const Line2f &g);
Operand operand(const LineString2f &g);
Operand operand(const LineString2i &g);
Operand operand(const Ring2f &g);
Operand operand(const Ring2i &g);
Operand operand(const Polygon2f &g);
Operand operand(const Polygon2i &g);
Operand operand(const Rect2f &g);
Operand operand(const Rect2i &g);
Operand operand(const RotateRect2f &g);
Operand operand(const RotateRect2i &g);
Operand operand(const Circle2f &g);
Operand operand(const Circle2i &g);
Operand operand(const Ellipse2f &g);
Operand operand(const MultiPolygon2f &g);
Operand operand(const MultiPolygon2i &g);
Operand operand(const Segment2f &g);
Operand operand(const Segment2i &g);
Operand operand(const MultiPoint2f &g);
Operand operand(const MultiPoint2i &g);

// Answers `rel` for a (first) and b (second). Throws std::invalid_argument
// for a non-finite number, a negative radius, size or semi-axis.
bool relate(Relation rel, const Operand &a, const Operand &b);

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
