// Conversions between geometry types, rounding to integers, and the
// rotation, scaling and translation of shapes. Every result is built in a
// value of our own before it is assigned, so a target that is also the
// source reads the source unchanged. Coordinates are mapped in double and
// rounded once (ints: to nearest, ties away from zero, saturating, NaN
// giving 0, as docs/architecture/numbers.md states).

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "lumenfold/geometry/matrix_builders.h"
#include "lumenfold/geometry/measures.h"
#include "lumenfold/geometry/shapes.h"
#include "detail/rounding.h"
#include "relate/exact.h"

namespace lumenfold {
namespace geometry {

namespace {

using detail::Pt;
using detail::round_to_int;

// ---- converting copies between the types' coordinate kinds ----

struct Map {
    // affine map (x, y) -> (a x + b y + tx, c x + d y + ty); `round` chooses
    // truncation for int results
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // Read only where the result is an int; the float overloads of put ignore it. The default,
    // false, rounds to nearest, which the transforms below rely on.
    bool truncate = false;
    // Everything is computed in double and nothing is rounded here, so an int result is rounded
    // once, when put stores it. With the default coefficients a finite point maps to itself.
    Pt operator()(double x, double y) const { return Pt{a * x + b * y + tx, c * x + d * y + ty}; }
};

// Turns a mapped coordinate into an int by either rule. Truncation drops the fraction towards
// zero, so 2.7 gives 2 and -2.7 gives -2, where rounding gives 3 and -3.
int to_int(double v, bool truncate) {
    if (!truncate) return round_to_int(v);
    // NaN has to be caught first: it fails both limit tests below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    // Both int limits are exact in a double, so the comparisons are exact too. A value such as 3e9
    // stops at 2147483647, and -3e9 at -2147483648.
    if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
    // The value now lies strictly between the limits and has no fraction, so the cast is defined
    // and exact.
    return static_cast<int>(t);
}

// The put overloads let the templates below work for any target: the type of out selects float
// narrowing or int rounding. The flag is unnamed here because floats have no use for it, yet it
// must stay so that all overloads are called alike.
void put(const Pt &p, Point2f &out, bool) { out = Point2f(static_cast<float>(p.x), static_cast<float>(p.y)); }
// x and y are converted independently, so one may saturate while the other keeps its value.
void put(const Pt &p, Point2i &out, bool t) { out = Point2i(to_int(p.x, t), to_int(p.y, t)); }
void put(const Pt &p, Vector2f &out, bool) { out = Vector2f(static_cast<float>(p.x), static_cast<float>(p.y)); }
void put(const Pt &p, Vector2i &out, bool t) { out = Vector2i(to_int(p.x, t), to_int(p.y, t)); }

// Works for any pair of types with x and y, points and vectors alike. The widening to double comes
// before the map, so integer products and sums cannot overflow int.
template <class In, class Out>
void map_point(const In &in, Out &out, const Map &m) {
    put(m(double(in.x), double(in.y)), out, m.truncate);
}

template <class InSeq, class OutSeq>
void map_points(const InSeq &in, OutSeq &out, const Map &m) {
    // The result grows in r and replaces out only when complete, so a failed allocation leaves the
    // target as it was.
    OutSeq r;
    // The size is carried over exactly: no vertex is added, dropped or merged. Equal input points
    // give equal output points, so a closed ring stays closed under any finite map.
    r.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) map_point(in[i], r[i], m);
    out = std::move(r);
}

template <class InPoly, class OutPoly>
void map_polygon(const InPoly &in, OutPoly &out, const Map &m) {
    OutPoly r;
    // Outer ring and holes go through the same map, and each hole keeps its index. An empty outer
    // ring simply gives an empty one.
    map_points(in.outer, r.outer, m);
    r.inners.resize(in.inners.size());
    for (std::size_t i = 0; i < in.inners.size(); ++i) map_points(in.inners[i], r.inners[i], m);
    out = std::move(r);
}

// Lifts a function for one element to a whole collection. f receives the source element and a
// default-constructed target, and has to fill that target completely, since nothing else writes to
// it.
template <class InMulti, class OutMulti, class F>
void map_each(const InMulti &in, OutMulti &out, F f) {
    OutMulti r;
    r.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) f(in[i], r[i]);
    out = std::move(r);
}

// Both ends are mapped before out is written. If in and out were the same segment, writing the
// first end straight away would still be harmless, but building r keeps the rule the same as for
// sequences.
template <class InSeg, class OutSeg>
void map_segment(const InSeg &in, OutSeg &out, const Map &m) {
    OutSeg r;
    map_point(in.first, r.first, m);
    map_point(in.second, r.second, m);
    out = r;
}

// The identity map, with rounding to nearest. Conversions that only change the container or the
// coordinate type share it, so they run through the same code as the transforms.
const Map kCopy{};

}  // namespace

// ---- convert ----

#define LUMENFOLD_SAME(T)                     \
    void convert(const T &a, T &b) {          \
        if (&a != &b) b = a;                  \
    }
// Each line defines the conversion of a type to itself, a plain assignment that is skipped when
// both references name one object. The macro expands to a full function body, so its uses take no
// semicolon.
LUMENFOLD_SAME(Point2f)
LUMENFOLD_SAME(Point2i)
LUMENFOLD_SAME(Vector2f)
LUMENFOLD_SAME(Vector2i)
LUMENFOLD_SAME(Segment2f)
LUMENFOLD_SAME(Segment2i)
LUMENFOLD_SAME(LineString2f)
LUMENFOLD_SAME(LineString2i)
LUMENFOLD_SAME(Ring2f)
LUMENFOLD_SAME(Ring2i)
LUMENFOLD_SAME(Polygon2f)
LUMENFOLD_SAME(Polygon2i)
LUMENFOLD_SAME(Rect2f)
LUMENFOLD_SAME(Rect2i)
#undef LUMENFOLD_SAME

void convert(const Point2f &a, Vector2f &b) { b = Vector2f(a.x, a.y); }
// Point and vector share the coordinate type here, so the values are handed over directly, without
// passing through double or rounding.
void convert(const Point2i &a, Vector2i &b) { b = Vector2i(a.x, a.y); }
// Int to float can lose low bits: integers up to 2^24 in size are exact, but 16777217 becomes
// 16777216. The same holds for the other conversions from 2i to 2f that use kCopy.
void convert(const Point2i &a, Point2f &b) { map_point(a, b, kCopy); }
void convert(const Vector2i &a, Vector2f &b) { map_point(a, b, kCopy); }
void convert(const Segment2i &a, Segment2f &b) { map_segment(a, b, kCopy); }
// Replaces the target's former points and keeps the order of the source.
void convert(const LineString2i &a, LineString2f &b) { map_points(a, b, kCopy); }
void convert(const Ring2i &a, Ring2f &b) { map_points(a, b, kCopy); }
// The target's own holes are replaced along with its outer ring, so nothing of its former content
// remains.
void convert(const Polygon2i &a, Polygon2f &b) { map_polygon(a, b, kCopy); }
// Rectangles go through the constructor of Rect2f instead of the map, as their size is not a
// point.
void convert(const Rect2i &a, Rect2f &b) { b = Rect2f(a); }
void convert(const MultiPolygon2i &a, MultiPolygon2f &b) {
    // map_polygon is a template and cannot be passed on by name alone; the lambda fixes its types
    // and supplies the identity map.
    map_each(a, b, [](const Polygon2i &p, Polygon2f &q) { map_polygon(p, q, kCopy); });
}
void convert(const MultiLineString2i &a, MultiLineString2f &b) {
    // A line string is a plain sequence of points, so the point version serves as the element
    // function.
    map_each(a, b, [](const LineString2i &p, LineString2f &q) { map_points(p, q, kCopy); });
}

#define LUMENFOLD_SEQUENCES(K)                                                                         \
    void convert(const LineString##K &a, Ring##K &b) { map_points(a, b, kCopy); }                     \
    void convert(const Ring##K &a, LineString##K &b) { map_points(a, b, kCopy); }                     \
    void convert(const LineString##K &a, Polygon##K &b) {                                              \
        Polygon##K r;                                                                                  \
        map_points(a, r.outer, kCopy);                                                                 \
        b = std::move(r);                                                                              \
    }                                                                                                  \
    void convert(const Ring##K &a, Polygon##K &b) {                                                    \
        Polygon##K r;                                                                                  \
        map_points(a, r.outer, kCopy);                                                                 \
        b = std::move(r);                                                                              \
    }                                                                                                  \
    void convert(const Rect##K &a, Ring##K &b) { b = a.to_ring(); }                                    \
    void convert(const Rect##K &a, Polygon##K &b) {                                                    \
        Polygon##K r;                                                                                  \
        r.outer = a.to_ring();                                                                         \
        b = std::move(r);                                                                              \
    }                                                                                                  \
    void convert(const RotateRect##K &a, Ring##K &b) { b = a.to_ring(); }                              \
    void convert(const RotateRect##K &a, Polygon##K &b) {                                              \
        Polygon##K r;                                                                                  \
        r.outer = a.to_ring();                                                                         \
        b = std::move(r);                                                                              \
    }
// Sequences are copied vertex by vertex: turning a line string into a ring adds no closing point,
// and turning a ring into a line string removes none. Polygons made here have an outer ring only,
// so holes the target had before are gone. For rectangles, the order and closure of the vertices
// are whatever to_ring gives.
LUMENFOLD_SEQUENCES(2f)
LUMENFOLD_SEQUENCES(2i)
#undef LUMENFOLD_SEQUENCES

void convert(const Arc2f &a, Circle2f &b) { b = Circle2f(a.center, a.radius); }

// ---- convert_to_int ----

namespace {

// Turns the caller's strategy into a map that changes no coordinate and differs only in how put
// makes the int.
Map rounding(GeoConvertToIntStrategy s) {
    // An enum variable can hold a value outside its named constants, for instance after a cast.
    // Such a value is refused instead of falling into one of the two rules.
    if (s != kRoundToNearestInt && s != kRetainIntPart)
        throw std::invalid_argument("convert_to_int: the strategy is neither kRoundToNearestInt nor kRetainIntPart");
    Map m;
    // Only kRetainIntPart truncates. After the check above, false can only mean rounding to
    // nearest.
    m.truncate = s == kRetainIntPart;
    return m;
}

}  // namespace

// For (2.5, -2.5), rounding to nearest gives (3, -3), ties going away from zero, and keeping the
// integer part gives (2, -2).
Vector2i convert_to_int(const Vector2f &a, GeoConvertToIntStrategy s) {
    Vector2i r;
    map_point(a, r, rounding(s));
    return r;
}
Point2i convert_to_int(const Point2f &a, GeoConvertToIntStrategy s) {
    Point2i r;
    map_point(a, r, rounding(s));
    return r;
}
// The ends are converted independently, so a short segment may shrink to a point: (0.1, 0.1) to
// (0.4, 0.4) becomes (0, 0) to (0, 0).
Segment2i convert_to_int(const Segment2f &a, GeoConvertToIntStrategy s) {
    Segment2i r;
    map_segment(a, r, rounding(s));
    return r;
}
// The number of vertices stays the same. Neighbours that land on one integer point are both kept,
// so callers may meet repeated vertices in the result.
LineString2i convert_to_int(const LineString2f &a, GeoConvertToIntStrategy s) {
    LineString2i r;
    map_points(a, r, rounding(s));
    return r;
}
// A ring whose last point repeats its first still does so afterwards, since equal floats convert
// to equal ints.
Ring2i convert_to_int(const Ring2f &a, GeoConvertToIntStrategy s) {
    Ring2i r;
    map_points(a, r, rounding(s));
    return r;
}
// The strategy is turned into a map once, before any ring is visited, so a bad strategy throws
// even for an empty polygon.
Polygon2i convert_to_int(const Polygon2f &a, GeoConvertToIntStrategy s) {
    Polygon2i r;
    map_polygon(a, r, rounding(s));
    return r;
}
Rect2i convert_to_int(const Rect2f &a, GeoConvertToIntStrategy s) {
    const Map m = rounding(s);
    Rect2i r;
    map_point(a.min_corner, r.min_corner, m);
    // The size passes through int before it becomes unsigned, so a width beyond 2147483647 stops
    // there and a NaN width becomes 0.
    r.size.w = static_cast<unsigned int>(to_int(a.size.w, m.truncate));
    r.size.h = static_cast<unsigned int>(to_int(a.size.h, m.truncate));
    return r;
}
// The map is made once and shared by all polygons. Making it first also means that a bad strategy
// is refused when the collection is empty.
MultiPolygon2i convert_to_int(const MultiPolygon2f &a, GeoConvertToIntStrategy s) {
    const Map m = rounding(s);
    MultiPolygon2i r;
    // m is captured by reference, which is sound because map_each calls the lambda only while this
    // function runs.
    map_each(a, r, [&](const Polygon2f &p, Polygon2i &q) { map_polygon(p, q, m); });
    return r;
}
MultiLineString2i convert_to_int(const MultiLineString2f &a, GeoConvertToIntStrategy s) {
    const Map m = rounding(s);
    MultiLineString2i r;
    // Line strings keep their order and their number of points, and an empty one stays in its
    // place as an empty one.
    map_each(a, r, [&](const LineString2f &p, LineString2i &q) { map_points(p, q, m); });
    return r;
}

// ---- transforms about the origin ----

namespace {

// The transforms apply the builders' matrices (about the origin), so a
// transform and its matrix agree.
Map from_matrix(const Matrix3f &t) {
    // Takes over the upper two rows of the matrix. The third row is not read, so only affine
    // matrices, whose last row is 0 0 1, are represented faithfully. truncate keeps its default,
    // so transforms of int shapes round to nearest.
    Map m;
    m.a = t.at(0, 0);
    m.b = t.at(0, 1);
    // at takes the row, then the column. Column 2 holds the shift, which is why tx and ty come
    // from there and not from the last row.
    m.tx = t.at(0, 2);
    m.c = t.at(1, 0);
    m.d = t.at(1, 1);
    m.ty = t.at(1, 2);
    return m;
}

// Turns about the origin, not about the shape's own centre. To turn a shape in place, a caller has
// to translate it to the origin first and back afterwards.
Map rotation(const Radian &angle) { return from_matrix(get_rotate_transform(angle)); }
// Factors also act about the origin, so a shape away from it moves as well as grows: doubling
// takes the point (3, 1) to (6, 2).
Map scaling(float sx, float sy) { return from_matrix(get_scale_transform(sx, sy)); }
// For int shapes the shifted coordinate is rounded, not the shift: 3 moved by 0.4 stays 3, and 3
// moved by 0.5 becomes 4.
Map translation(float dx, float dy) { return from_matrix(get_translate_transform(dx, dy)); }

// Returns a new sequence of the same type, for line strings, rings and multi-points alike. The
// macro below passes the map as an argument, so it is built once for a call and not once for a
// point.
template <class T>
T points_of(const T &a, const Map &m) {
    T r;
    map_points(a, r, m);
    return r;
}

// Holes follow the outer ring through the same map, so for float polygons their relative place is
// kept up to rounding.
template <class T>
T polygon_of(const T &a, const Map &m) {
    T r;
    map_polygon(a, r, m);
    return r;
}

// The element type is taken from the collection, so one template serves both the float and the int
// polygons.
template <class T>
T multi_polygon_of(const T &a, const Map &m) {
    T r;
    map_each(a, r, [&](const typename T::value_type &p, typename T::value_type &q) { map_polygon(p, q, m); });
    return r;
}

// Valid only for maps that keep the axes apart, such as scaling and translation, because just two
// opposite corners are mapped. A rotated rectangle would need all four, and transform_rotate
// therefore returns a RotateRect instead.
template <class R>
R rect_of(const R &a, const Map &m) {
    // corners mapped, then the axis-aligned rectangle between them, so a
    // negative factor gives a rectangle of positive size
    const Pt p = m(double(a.min_corner.x), double(a.min_corner.y));
    // Corner and size are widened before they are added: an int corner plus an unsigned size could
    // otherwise wrap, for example -5 plus 3u.
    const Pt q = m(double(a.min_corner.x) + double(a.size.w), double(a.min_corner.y) + double(a.size.h));
    R r;
    // A factor of -2 on x from 1 with width 3 maps the corners to -2 and -8; taking the smaller
    // gives a corner at -8 and, below, a width of 6.
    put(Pt{std::min(p.x, q.x), std::min(p.y, q.y)}, r.min_corner, false);
    // The far corner is first stored in the corner's own type, so that it is rounded like any
    // other point. An int rectangle from 1 with width 3, scaled by 0.5, has corners 0.5 and 2,
    // which become 1 and 2, so the width is 1. Rounding the width 1.5 by itself would give 2 and
    // push the far side to 3.
    decltype(r.min_corner) hi;
    put(Pt{std::max(p.x, q.x), std::max(p.y, q.y)}, hi, false);
    // Rounding keeps order, so the difference is not negative. For ints the widest span, from
    // INT_MIN to INT_MAX, is 4294967295, which is exact in a double and still fits an unsigned
    // int.
    r.size.w = static_cast<decltype(r.size.w)>(double(hi.x) - double(r.min_corner.x));
    r.size.h = static_cast<decltype(r.size.h)>(double(hi.y) - double(r.min_corner.y));
    return r;
}

// The ends keep their roles: first maps to first, even where a negative factor reverses the
// direction.
template <class T>
T segment_of(const T &a, const Map &m) {
    T r;
    map_segment(a, r, m);
    return r;
}

}  // namespace

#define LUMENFOLD_TRANSFORMS(K)                                                                                   \
    Point##K transform_rotate(const Point##K &a, const Radian &t) {                                             \
        Point##K r;                                                                                                \
        map_point(a, r, rotation(t));                                                                              \
        return r;                                                                                                  \
    }                                                                                                              \
    LineString##K transform_rotate(const LineString##K &a, const Radian &t) { return points_of(a, rotation(t)); } \
    Ring##K transform_rotate(const Ring##K &a, const Radian &t) { return points_of(a, rotation(t)); }             \
    Polygon##K transform_rotate(const Polygon##K &a, const Radian &t) { return polygon_of(a, rotation(t)); }      \
    Vector##K transform_rotate(const Vector##K &a, const Radian &t) {                                           \
        Vector##K r;                                                                                               \
        map_point(a, r, rotation(t));                                                                              \
        return r;                                                                                                  \
    }                                                                                                              \
    Segment##K transform_rotate(const Segment##K &a, const Radian &t) { return segment_of(a, rotation(t)); }      \
    MultiPoint##K transform_rotate(const MultiPoint##K &a, const Radian &t) { return points_of(a, rotation(t)); } \
    MultiPolygon##K transform_rotate(const MultiPolygon##K &a, const Radian &t) {                                \
        return multi_polygon_of(a, rotation(t));                                                                   \
    }                                                                                                              \
    RotateRect##K transform_rotate(const RotateRect##K &a, const Radian &t) {                                    \
        RotateRect##K r = a;                                                                                       \
        map_point(a.center, r.center, rotation(t));                                                                \
        r.radian = Radian(a.radian.radian + t.radian);                                                             \
        return r;                                                                                                  \
    }                                                                                                              \
    RotateRect##K transform_rotate(const Rect##K &a, const Radian &t) {                                          \
        const double cx = double(a.min_corner.x) + double(a.size.w) / 2;                                           \
        const double cy = double(a.min_corner.y) + double(a.size.h) / 2;                                           \
        RotateRect##K r;                                                                                           \
        put(rotation(t)(cx, cy), r.center, false);                                                                 \
        r.size.w = a.size.w;                                                                                       \
        r.size.h = a.size.h;                                                                                       \
        r.radian = t;                                                                                              \
        return r;                                                                                                  \
    }                                                                                                              \
    Point##K transform_scale(const Point##K &a, float sx, float sy) {                                           \
        Point##K r;                                                                                                \
        map_point(a, r, scaling(sx, sy));                                                                          \
        return r;                                                                                                  \
    }                                                                                                              \
    LineString##K transform_scale(const LineString##K &a, float sx, float sy) {                                  \
        return points_of(a, scaling(sx, sy));                                                                      \
    }                                                                                                              \
    Ring##K transform_scale(const Ring##K &a, float sx, float sy) { return points_of(a, scaling(sx, sy)); }       \
    Polygon##K transform_scale(const Polygon##K &a, float sx, float sy) { return polygon_of(a, scaling(sx, sy)); } \
    Rect##K transform_scale(const Rect##K &a, float sx, float sy) { return rect_of(a, scaling(sx, sy)); }          \
    Vector##K transform_scale(const Vector##K &a, float sx, float sy) {                                         \
        Vector##K r;                                                                                               \
        map_point(a, r, scaling(sx, sy));                                                                          \
        return r;                                                                                                  \
    }                                                                                                              \
    Segment##K transform_scale(const Segment##K &a, float sx, float sy) { return segment_of(a, scaling(sx, sy)); } \
    MultiPoint##K transform_scale(const MultiPoint##K &a, float sx, float sy) {                                  \
        return points_of(a, scaling(sx, sy));                                                                      \
    }                                                                                                              \
    MultiPolygon##K transform_scale(const MultiPolygon##K &a, float sx, float sy) {                              \
        return multi_polygon_of(a, scaling(sx, sy));                                                               \
    }                                                                                                              \
    Ring##K transform_scale(const RotateRect##K &a, float sx, float sy) {                                        \
        return points_of(a.to_ring(), scaling(sx, sy));                                                            \
    }                                                                                                              \
    Point##K transform_translate(const Point##K &a, float dx, float dy) {                                       \
        Point##K r;                                                                                                \
        map_point(a, r, translation(dx, dy));                                                                      \
        return r;                                                                                                  \
    }                                                                                                              \
    LineString##K transform_translate(const LineString##K &a, float dx, float dy) {                              \
        return points_of(a, translation(dx, dy));                                                                  \
    }                                                                                                              \
    Ring##K transform_translate(const Ring##K &a, float dx, float dy) { return points_of(a, translation(dx, dy)); } \
    Polygon##K transform_translate(const Polygon##K &a, float dx, float dy) {                                    \
        return polygon_of(a, translation(dx, dy));                                                                 \
    }                                                                                                              \
    Rect##K transform_translate(const Rect##K &a, float dx, float dy) { return rect_of(a, translation(dx, dy)); }  \
    RotateRect##K transform_translate(const RotateRect##K &a, float dx, float dy) {                              \
        RotateRect##K r = a;                                                                                       \
        map_point(a.center, r.center, translation(dx, dy));                                                        \
        return r;                                                                                                  \
    }                                                                                                              \
    Vector##K transform_translate(const Vector##K &a, float, float) { return a; }                               \
    Segment##K transform_translate(const Segment##K &a, float dx, float dy) {                                    \
        return segment_of(a, translation(dx, dy));                                                                 \
    }                                                                                                              \
    MultiPoint##K transform_translate(const MultiPoint##K &a, float dx, float dy) {                              \
        return points_of(a, translation(dx, dy));                                                                  \
    }                                                                                                              \
    MultiPolygon##K transform_translate(const MultiPolygon##K &a, float dx, float dy) {                          \
        return multi_polygon_of(a, translation(dx, dy));                                                           \
    }
// Rotating a RotateRect moves its centre and adds the angles without wrapping them into one turn;
// a Rect becomes a RotateRect with angle t and its old size. An int centre is rounded: a 3 by 3
// Rect at the origin with t = 0 gets centre (2, 2) from (1.5, 1.5). Scaling a RotateRect returns a
// ring, because unequal factors can skew it into a parallelogram. Translating a vector returns it
// unchanged, since a vector has no position.
LUMENFOLD_TRANSFORMS(2f)
LUMENFOLD_TRANSFORMS(2i)
#undef LUMENFOLD_TRANSFORMS

Ellipse2f transform_rotate(const Ellipse2f &a, const Radian &t) {
    // Starting from a copy carries over the axes, which a rotation does not change; only the
    // centre and the angle are replaced.
    Ellipse2f r = a;
    map_point(a.center, r.center, rotation(t));
    // The angles are summed as they are, so repeated rotations can exceed a full turn; code that
    // compares angles has to allow for that.
    r.radian = Radian(a.radian.radian + t.radian);
    return r;
}

// A shift leaves the axes and the angle alone, so the centre is the one member that is mapped.
Ellipse2f transform_translate(const Ellipse2f &a, float dx, float dy) {
    Ellipse2f r = a;
    map_point(a.center, r.center, translation(dx, dy));
    return r;
}

}  // namespace geometry
}  // namespace lumenfold
