#pragma once

// The vision library's basic value types.
//
// Records (plain values, no base class, no virtual functions):
//   - Point_<T>: a two-dimensional point (x, y);
//   - Point3_<T>: a three-dimensional point (x, y, z);
//   - Size_<T>: a width and a height;
//   - Rect_<T>: an axis-aligned rectangle, its top-left corner (x, y) and its
//     extent (width, height). It covers the half-open ranges
//     x <= px < x + width and y <= py < y + height;
//   - Scalar_<T>: four values, a Vec<T, 4> with colour and fill helpers.
// Each comes as int, float and double (Scalar_ as double). No invariant holds
// between the fields: negative extents, infinities and NaN are stored as
// given. Points enter and leave every rectangle as integer points.
//
// The other value types are declared in headers of their own, which are parts
// of this one (include this header, not them):
//   - RotatedRect (zenv/core/rotated_rect.h);
//   - Range and TermCriteria (zenv/core/range.h, zenv/core/term_criteria.h);
//   - float16_t and the bit-cast unions (zenv/core/float16.h).
//
// Numbers. Integer arithmetic wraps modulo 2^32 as two's-complement hardware
// does (products, sums, the right and bottom edges x + width and y + height);
// only Rect_<int>::area checks for overflow. Float members compute in single
// precision, double members in double, each operation rounded once (no fused
// multiply-add). A float coordinate becomes an int one by truncation toward
// zero in the constructors from float points and sizes and in Rect_::tl and
// Rect_::br, and by rounding to nearest, ties to even, in Point_::inside; a
// NaN or a value outside the int range becomes INT_MIN (-2147483648) in both.
//
// The member definitions are inline, in core/impl/types.impl, which
// zenv/core/matx.h includes.

#include "zenv/core/exports.h"

namespace lumenfold {
namespace geometry {
struct Point2i;
struct Point2f;
struct Size2f;
struct Size2i;
}  // namespace geometry
}  // namespace lumenfold

namespace zenv {

template <typename _Tp, int cn>
class Vec;
template <typename _Tp>
class Size_;
template <typename _Tp>
class Rect_;

// A point (x, y): x is the column, y the row.
template <typename _Tp>
class Point_ {
public:
    typedef _Tp value_type;

    // (0, 0).
    Point_();
    Point_(_Tp _x, _Tp _y);
    Point_(const Point_ &pt);
    Point_(Point_ &&pt) noexcept;
    // (width, height).
    Point_(const Size_<_Tp> &sz);
    // (v[0], v[1]).
    Point_(const Vec<_Tp, 2> &v);
    // The geometry library's points, converted to _Tp: an int point to float
    // rounds to the nearest float; a float point to int truncates toward zero
    // (NaN and values outside the int range give INT_MIN); to double is exact.
    Point_(const lumenfold::geometry::Point2i &pt);
    Point_(const lumenfold::geometry::Point2f &pt);

    Point_ &operator=(const Point_ &pt);
    Point_ &operator=(Point_ &&pt) noexcept;

    // x * pt.x + y * pt.y in _Tp (wrapping for int).
    _Tp dot(const Point_ &pt) const;
    // The same with every coordinate first converted to double.
    double ddot(const Point_ &pt) const;
    // x * pt.y - y * pt.x in double.
    double cross(const Point_ &pt) const;
    // r.contains() of this point as an integer point: float and double
    // coordinates are rounded to nearest, ties to even.
    bool inside(const Rect_<_Tp> &r) const;

    _Tp x;
    _Tp y;
};

typedef Point_<int> Point2i;
typedef Point_<float> Point2f;
typedef Point_<double> Point2d;
typedef Point2i Point;

// A point (x, y, z).
template <typename _Tp>
class Point3_ {
public:
    typedef _Tp value_type;

    // (0, 0, 0).
    Point3_();
    Point3_(_Tp _x, _Tp _y, _Tp _z);
    Point3_(const Point3_ &pt);
    Point3_(Point3_ &&pt) noexcept;
    // (v[0], v[1], v[2]).
    Point3_(const Vec<_Tp, 3> &v);

    Point3_ &operator=(const Point3_ &pt);
    Point3_ &operator=(Point3_ &&pt) noexcept;

    // (x * pt.x + y * pt.y) + z * pt.z in _Tp (wrapping for int).
    _Tp dot(const Point3_ &pt) const;
    // The same with every coordinate first converted to double.
    double ddot(const Point3_ &pt) const;
    // (y * pt.z - z * pt.y, z * pt.x - x * pt.z, x * pt.y - y * pt.x) in _Tp.
    Point3_ cross(const Point3_ &pt) const;

    _Tp x;
    _Tp y;
    _Tp z;
};

typedef Point3_<int> Point3i;
typedef Point3_<float> Point3f;
typedef Point3_<double> Point3d;
typedef Point3i Point3;

// A width and a height.
template <typename _Tp>
class Size_ {
public:
    typedef _Tp value_type;

    // (0, 0).
    Size_();
    Size_(_Tp _width, _Tp _height);
    Size_(const Size_ &sz);
    // The geometry library's sizes, converted to _Tp: from Size2f to int by
    // truncation toward zero (NaN and values outside the int range give
    // INT_MIN); from the unsigned Size2i to int by taking the 32 bits as a
    // signed value, to float by rounding to the nearest float; to double
    // exactly.
    Size_(const lumenfold::geometry::Size2f &sz);
    Size_(const lumenfold::geometry::Size2i &sz);
    Size_(Size_ &&sz) noexcept;
    // (x, y), converted like the integer sizes above.
    Size_(const Point &pt);

    Size_ &operator=(const Size_ &sz);
    Size_ &operator=(Size_ &&sz) noexcept;

    // width * height in _Tp (wrapping for int).
    _Tp area() const;
    // width / height in double; a zero height gives an infinity or NaN.
    double aspect_ratio() const;
    // width <= 0 or height <= 0 (a NaN alone does not make a size empty).
    bool empty() const;

    _Tp width;
    _Tp height;
};

typedef Size_<int> Size2i;
typedef Size_<float> Size2f;
typedef Size_<double> Size2d;
typedef Size2i Size;

// An axis-aligned rectangle: top-left corner (x, y), extent (width, height).
template <typename _Tp>
class Rect_ {
public:
    typedef _Tp value_type;

    // (0, 0, 0, 0).
    Rect_();
    Rect_(_Tp _x, _Tp _y, _Tp _width, _Tp _height);
    Rect_(const Rect_ &r);
    Rect_(Rect_ &&r) noexcept;
    // Corner org, extent sz (org converted to _Tp: to the nearest float, or
    // exactly to double).
    Rect_(const Point &org, const Size_<_Tp> &sz);
    // The rectangle spanned by two opposite corners: from the smaller to the
    // larger x and y. The minima are converted to _Tp; the extents are the
    // converted maxima minus them, in _Tp (wrapping for int).
    Rect_(const Point &pt1, const Point &pt2);

    Rect_ &operator=(const Rect_ &r);
    Rect_ &operator=(Rect_ &&r) noexcept;

    // The top-left corner (x, y), truncated toward zero to int.
    Point tl() const;
    // The corner (x + width, y + height) just outside the rectangle, summed in
    // _Tp (wrapping for int) and truncated toward zero to int.
    Point br() const;
    // (width, height).
    Size_<_Tp> size() const;
    // width * height in _Tp. For int it checks that the product fits in 32
    // bits; an overflowing product fails the check instead of wrapping.
    _Tp area() const;
    // width <= 0 or height <= 0 (a NaN alone does not make a rectangle empty).
    bool empty() const;
    // x <= pt.x < x + width and y <= pt.y < y + height, compared in _Tp after
    // converting pt (to the nearest float, or exactly to double). Any
    // comparison with a NaN is false, so a NaN member contains no point.
    bool contains(const Point &pt) const;

    _Tp x;
    _Tp y;
    _Tp width;
    _Tp height;
};

typedef Rect_<int> Rect2i;
typedef Rect_<float> Rect2f;
typedef Rect_<double> Rect2d;
typedef Rect2i Rect;

// Four values: a colour, a fill or border value, a per-channel result. It is a
// Vec<_Tp, 4> and adds no data, so it stands wherever that vector, or the
// 4 x 1 matrix it derives from, is expected.
template <typename _Tp>
class Scalar_ : public Vec<_Tp, 4> {
public:
    // (0, 0, 0, 0).
    Scalar_();
    // The given values; the ones left out are 0.
    Scalar_(_Tp v0, _Tp v1, _Tp v2 = 0, _Tp v3 = 0);
    Scalar_(_Tp v0);
    Scalar_(const Scalar_ &s);
    Scalar_(Scalar_ &&s) noexcept;

    Scalar_ &operator=(const Scalar_ &s);
    Scalar_ &operator=(Scalar_ &&s) noexcept;

    // Element i, 0 to 3; any other index fails the check (a negative index
    // too: it is compared as unsigned).
    _Tp get(int i) const;
    // Stores v as element i, with the same check.
    void set(int i, _Tp v);

    // (v0, v0, v0, v0).
    static Scalar_<_Tp> all(_Tp v0);

    // Element k is (this[k] * a[k]) * scale.
    Scalar_<_Tp> mul(const Scalar_<_Tp> &a, double scale = 1) const;
    // (this[0], -this[1], -this[2], -this[3]): the sign bits of elements 1 to
    // 3 are inverted, so 0 becomes -0 and a NaN keeps its payload.
    Scalar_<_Tp> conj() const;
    // Elements 1 to 3 all compare equal to zero (-0 counts; a NaN does not).
    bool is_real() const;
};

typedef Scalar_<double> Scalar;

}  // namespace zenv

#ifndef SWIG
#include "zenv/core/rotated_rect.h"
#include "zenv/core/range.h"
#include "zenv/core/term_criteria.h"
#include "zenv/core/float16.h"
#include "zenv/core/matx.h"  // Vec and Matx, then the inline code of core/impl/types.impl
#endif
