#pragma once

// The engine behind the geometry library's measures, constructions, set
// operations and editing functions (lumenfold/geometry/measures.h, generated
// from geometry/relations.tsv). Inputs arrive as the relation engine's
// operands, views of the caller's objects; every result is computed into a
// value of our own before the caller's output object is replaced, so an
// output that is also an input reads the input unchanged. The rules are
// those of docs/ARCHITECTURE.md (Measures and set operations).

#include <algorithm>
#include <vector>

#include "detail/integer.h"
#include "detail/rounding.h"
#include "lumenfold/geometry/shapes.h"
#include "lumenfold/geometry/simplicity.h"
#include "relate/exact.h"
#include "relate/relate.h"

namespace lumenfold {
namespace geometry {
namespace detail {

// ---- measures (measure/measures.cpp) ----
float distance(const Operand &a, const Operand &b);
Pt center(const Operand &a);
Pt centroid(const Operand &a);
void envelope(const Operand &a, Rect2f &out);
void envelope(const Operand &a, Rect2i &out);
float area(const Operand &a, const IGeometry &);
unsigned int area(const Operand &, const Rect2i &r);
float perimeter(const Operand &a, const IGeometry &);
unsigned int perimeter(const Operand &, const Rect2i &r);
float length(const Operand &a);
bool is_empty(const Operand &a);
void convex_hull(const Operand &a, Ring2f &out);
void convex_hull(const Operand &a, Ring2i &out);

// ---- shape tests (measure/shape_tests.cpp) ----
int validity(const Operand &a);                   // GeoIsValidFailureType bits
GeoIsSampleFailType simplicity(const Operand &a);
bool is_rect(const Operand &a);                   // a rectangle at any angle
bool is_axial_rect(const Operand &a);             // sides along the axes
bool is_rotate_rect(const Operand &a);            // sides not along the axes

// ---- constructions (measure/constructions.cpp) ----
void min_area_rect(const Operand &a, RotateRect2f &out);
void sampling(const Operand &a, std::size_t n, Ring2f &out);
MultiSegment2f segment_sampling(const Ring2f &g);
MultiSegment2f segment_sampling(const Ring2i &g);
MultiSegment2f segment_sampling(const Polygon2f &g);
MultiSegment2f segment_sampling(const Polygon2i &g);
MultiSegment2f segment_sampling(const MultiPolygon2f &g);
MultiSegment2f segment_sampling(const MultiPolygon2i &g);
void line_interpolate(const LineString2f &l, float d, Point2f &out);
void line_interpolate(const LineString2i &l, float d, Point2i &out);
void line_interpolate(const LineString2f &l, float d, MultiPoint2f &out);
void line_interpolate(const LineString2i &l, float d, MultiPoint2i &out);
float discrete_frechet_distance(const LineString2f &a, const LineString2f &b);
float discrete_frechet_distance(const LineString2i &a, const LineString2i &b);
void simplify(LineString2f &g, float t);
void simplify(LineString2i &g, float t);
void simplify(Ring2f &g, float t);
void simplify(Ring2i &g, float t);
void simplify(Polygon2f &g, float t);
void simplify(Polygon2i &g, float t);
void append(LineString2f &g, const Point2f &p);
void append(LineString2f &g, const MultiPoint2f &p);
void append(Ring2f &g, const Point2f &p);
void append(Ring2f &g, const MultiPoint2f &p);
void append(MultiPoint2f &g, const Point2f &p);
void append(MultiPoint2f &g, const MultiPoint2f &p);
void append(LineString2i &g, const Point2i &p);
void append(LineString2i &g, const MultiPoint2i &p);
void append(Ring2i &g, const Point2i &p);
void append(Ring2i &g, const MultiPoint2i &p);
void append(MultiPoint2i &g, const Point2i &p);
void append(MultiPoint2i &g, const MultiPoint2i &p);

template <class P>
P to_point(const Pt &p) {
    P r;
    to_coord(p.x, r.x);
    to_coord(p.y, r.y);
    return r;
}

// ---- point and vector products (measure/products.cpp) ----
float dot(const Point2f &a, const Point2f &b);
int dot(const Point2i &a, const Point2i &b);
float dot(const Vector2f &a, const Vector2f &b);
int dot(const Vector2i &a, const Vector2i &b);
float cross(const Point2f &a, const Point2f &b);
int cross(const Point2i &a, const Point2i &b);
Radian azimuth(const Point2f &a, const Point2f &b);
Radian azimuth(const Point2i &a, const Point2i &b);
Radian azimuth(const Vector2f &a, const Vector2f &b);
Radian azimuth(const Vector2i &a, const Vector2i &b);
Radian azimuth(const Vector2f &a);
Radian azimuth(const Vector2i &a);
Point2f vertical(const Point2f &p, const Line2f &line);
Point2f vertical(const Line2f &line, const Point2f &p);

// ---- set operations (measure/setops.cpp) ----
void intersection(const Operand &a, const Operand &b, MultiPoint2f &out);
void intersection(const Operand &a, const Operand &b, MultiPoint2i &out);
void intersection(const Operand &a, const Operand &b, MultiPolygon2f &out);
void intersection(const Operand &a, const Operand &b, MultiPolygon2i &out);
void intersection(const Operand &a, const Operand &b, Point2f &out);
void difference(const Operand &a, const Operand &b, MultiPolygon2f &out);
void difference(const Operand &a, const Operand &b, MultiPolygon2i &out);
void union_areal(const Operand &a, const Operand &b, MultiPolygon2f &out);
void union_areal(const Operand &a, const Operand &b, MultiPolygon2i &out);
void sym_difference(const Operand &a, const Operand &b, MultiPolygon2f &out);
void sym_difference(const Operand &a, const Operand &b, MultiPolygon2i &out);

// ---- editing (measure/edit.cpp) ----
// clear: no points; reverse: every ring or string backwards; unique: no
// point equal to its predecessor, a closed ring stays closed; correct:
// rings closed, outer rings with a negative shoelace sum and holes with a
// positive one (the result orientation); an ellipse as Ellipse2f::correct.
#define LUMENFOLD_EDIT_DECL(T) \
    void clear(T &g);          \
    void reverse(T &g);        \
    void unique(T &g);         \
    void correct(T &g);
LUMENFOLD_EDIT_DECL(LineString2f)
LUMENFOLD_EDIT_DECL(LineString2i)
LUMENFOLD_EDIT_DECL(Ring2f)
LUMENFOLD_EDIT_DECL(Ring2i)
LUMENFOLD_EDIT_DECL(Polygon2f)
LUMENFOLD_EDIT_DECL(Polygon2i)
LUMENFOLD_EDIT_DECL(MultiPolygon2f)
LUMENFOLD_EDIT_DECL(MultiPolygon2i)
#undef LUMENFOLD_EDIT_DECL
void clear(MultiPoint2f &g);
void clear(MultiPoint2i &g);
void correct(Ellipse2f &g);

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
