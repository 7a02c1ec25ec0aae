#pragma once

#include <initializer_list>
#include <list>
#include <vector>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/segment.h"

namespace lumenfold {
namespace geometry {

struct Polygon2i;

// A polygon: an outer ring and its inner rings (holes), stored as given. The
// area is the outer ring's minus the holes'; the perimeter sums every ring.
// Copies are deep; assignment to itself changes nothing; the destructor
// releases the inner rings, then the outer ring's points. The list forms
// take the first ring as the outer one and the rest as holes.
struct LUMENFOLD_EXPORTS Polygon2f final : public IGeometry {
    typedef Ring2f Ring;
    typedef std::vector<Ring2f> RingList;

    Polygon2f() {}
    explicit Polygon2f(const Polygon2i &other);
    Polygon2f(const std::initializer_list<Ring> &rings);
    Polygon2f(const std::list<Ring> &rings);
#ifndef SWIG
    Polygon2f(const Polygon2f &other) = default;
    Polygon2f(Polygon2f &&other) = default;
    Polygon2f &operator=(const Polygon2f &other);
    Polygon2f &operator=(Polygon2f &&other) noexcept;
    ~Polygon2f() = default;
#endif

    IGeometry::GeometryType type() const override;
    float area() const;
    float perimeter() const;

    Ring outer;
    RingList inners;
};

struct LUMENFOLD_EXPORTS Polygon2i final : public IGeometry {
    typedef Ring2i Ring;
    typedef std::vector<Ring2i> RingList;

    Polygon2i() {}
    Polygon2i(const std::initializer_list<Ring> &rings);
    Polygon2i(const std::list<Ring> &rings);
#ifndef SWIG
    Polygon2i(const Polygon2i &other) = default;
    Polygon2i(Polygon2i &&other) = default;
    Polygon2i &operator=(const Polygon2i &other);
    Polygon2i &operator=(Polygon2i &&other) noexcept;
    ~Polygon2i() = default;
#endif

    IGeometry::GeometryType type() const override;
    float area() const;
    float perimeter() const;

    Ring outer;
    RingList inners;
};

struct MultiPolygon2i;
struct MultiLineString2i;

// Multi-geometries: each is its vector of parts and a shape.
struct LUMENFOLD_EXPORTS MultiPolygon2f final : public std::vector<Polygon2f>, public IGeometry {
    typedef Polygon2f Polygon;

    MultiPolygon2f() {}
    explicit MultiPolygon2f(const MultiPolygon2i &other);
    MultiPolygon2f(const std::initializer_list<Polygon> &polygons);
    MultiPolygon2f(const std::list<Polygon> &polygons);

    IGeometry::GeometryType type() const override;
};

struct LUMENFOLD_EXPORTS MultiPolygon2i final : public std::vector<Polygon2i>, public IGeometry {
    typedef Polygon2i Polygon;

    MultiPolygon2i() {}
    MultiPolygon2i(const std::initializer_list<Polygon> &polygons);
    MultiPolygon2i(const std::list<Polygon> &polygons);

    IGeometry::GeometryType type() const override;
};

struct LUMENFOLD_EXPORTS MultiLineString2f final : public std::vector<LineString2f>, public IGeometry {
    typedef LineString2f LineString;

    MultiLineString2f() {}
    explicit MultiLineString2f(const MultiLineString2i &other);
    MultiLineString2f(const std::initializer_list<LineString> &line_strings);

    IGeometry::GeometryType type() const override;
};

struct LUMENFOLD_EXPORTS MultiLineString2i final : public std::vector<LineString2i>, public IGeometry {
    typedef LineString2i LineString;

    MultiLineString2i() {}
    MultiLineString2i(const std::initializer_list<LineString> &line_strings);

    IGeometry::GeometryType type() const override;
};

// Segments need no destruction of their own; assignment to itself changes
// nothing.
struct LUMENFOLD_EXPORTS MultiSegment2f final : public std::vector<Segment2f>, public IGeometry {
    typedef Segment2f Segment;

    MultiSegment2f() {}
    MultiSegment2f(const std::initializer_list<Segment> &segments);
#ifndef SWIG
    MultiSegment2f(const MultiSegment2f &other) = default;
    MultiSegment2f(MultiSegment2f &&other) = default;
    MultiSegment2f &operator=(const MultiSegment2f &other);
    MultiSegment2f &operator=(MultiSegment2f &&other) noexcept;
    ~MultiSegment2f() = default;
#endif

    IGeometry::GeometryType type() const override;
};

}  // namespace geometry
}  // namespace lumenfold
