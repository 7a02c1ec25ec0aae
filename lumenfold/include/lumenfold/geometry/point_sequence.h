#pragma once

#include <initializer_list>
#include <list>
#include <vector>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point.h"

namespace lumenfold {
namespace geometry {

// Sequences of points: each is its vector of points and a shape. Points are
// stored as given (a ring is neither closed nor reoriented); measures are
// computed by Boost.Geometry on a closed, correctly oriented double copy, so
// closure and orientation change nothing, and rounded once to float.

struct LineString2i;
struct Ring2i;

// A polyline.
struct LUMENFOLD_EXPORTS LineString2f final : public std::vector<Point2f>, public IGeometry {
    typedef Point2f Point;

    LineString2f() {}
    explicit LineString2f(const LineString2i &other);
    LineString2f(const Point &first, const Point &second);
    LineString2f(const std::initializer_list<Point> &points);
    LineString2f(const std::list<Point> &points);

    IGeometry::GeometryType type() const override;
    float length() const;
};

struct LUMENFOLD_EXPORTS LineString2i final : public std::vector<Point2i>, public IGeometry {
    typedef Point2i Point;

    LineString2i() {}
    LineString2i(const Point &first, const Point &second);
    LineString2i(const std::initializer_list<Point> &points);
    LineString2i(const std::list<Point> &points);

    IGeometry::GeometryType type() const override;
    float length() const;
};

// A ring, open or closed, in either orientation. The area is never negative;
// the perimeter runs round the closed ring.
struct LUMENFOLD_EXPORTS Ring2f final : public std::vector<Point2f>, public IGeometry {
    typedef Point2f Point;

    Ring2f() {}
    explicit Ring2f(const Ring2i &other);
    Ring2f(const std::initializer_list<Point> &points);
    Ring2f(const std::list<Point> &points);

    IGeometry::GeometryType type() const override;
    float area() const;
    float perimeter() const;
};

struct LUMENFOLD_EXPORTS Ring2i final : public std::vector<Point2i>, public IGeometry {
    typedef Point2i Point;

    Ring2i() {}
    Ring2i(const std::initializer_list<Point> &points);
    Ring2i(const std::list<Point> &points);

    IGeometry::GeometryType type() const override;
    float area() const;
    float perimeter() const;
};

// A set of points.
struct LUMENFOLD_EXPORTS MultiPoint2f final : public std::vector<Point2f>, public IGeometry {
    typedef Point2f Point;

    MultiPoint2f() {}
    MultiPoint2f(const std::initializer_list<Point> &points);
    MultiPoint2f(const std::list<Point> &points);

    IGeometry::GeometryType type() const override;
};

struct LUMENFOLD_EXPORTS MultiPoint2i final : public std::vector<Point2i>, public IGeometry {
    typedef Point2i Point;

    MultiPoint2i() {}
    MultiPoint2i(const std::initializer_list<Point> &points);
    MultiPoint2i(const std::list<Point> &points);

    IGeometry::GeometryType type() const override;
};

}  // namespace geometry
}  // namespace lumenfold
