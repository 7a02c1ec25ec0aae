#pragma once

// Well-known text of points, line strings and polygons. Reading parses the
// whole text into a value of its own and assigns it only on success; every
// failure throws WktReadError (ValueError) naming the token and its position,
// and leaves the target as it was. Tags are read in any case. Integer
// targets read every number as a double and take it only when it is
// integral and within the int range. Writing gives every float32 coordinate
// in the shortest form that reads back to the same bits ("nan", "inf" and
// "-inf" included); rings are written as stored, an open ring with its
// closing point; an empty line string or polygon is "... EMPTY".

#include <string>

#include "lumenfold/geometry/exports.h"
#include "lumenfold/geometry/igeometry.h"

namespace lumenfold {
namespace geometry {

struct Point2i;
struct Point2f;
struct Polygon2i;
struct Polygon2f;
struct LineString2i;
struct LineString2f;

LUMENFOLD_EXPORTS void geometry_read_wkt(const std::string &wkt, Point2i &geometry);
LUMENFOLD_EXPORTS void geometry_read_wkt(const std::string &wkt, Point2f &geometry);
LUMENFOLD_EXPORTS void geometry_read_wkt(const std::string &wkt, Polygon2i &geometry);
LUMENFOLD_EXPORTS void geometry_read_wkt(const std::string &wkt, Polygon2f &geometry);
LUMENFOLD_EXPORTS void geometry_read_wkt(const std::string &wkt, LineString2i &geometry);
LUMENFOLD_EXPORTS void geometry_read_wkt(const std::string &wkt, LineString2f &geometry);

LUMENFOLD_EXPORTS std::string geometry_to_wkt(const Point2i &geometry);
LUMENFOLD_EXPORTS std::string geometry_to_wkt(const Point2f &geometry);
LUMENFOLD_EXPORTS std::string geometry_to_wkt(const Polygon2i &geometry);
LUMENFOLD_EXPORTS std::string geometry_to_wkt(const Polygon2f &geometry);
LUMENFOLD_EXPORTS std::string geometry_to_wkt(const LineString2i &geometry);
LUMENFOLD_EXPORTS std::string geometry_to_wkt(const LineString2f &geometry);

// The type code of a text's tag: the integer type when every number is an
// integer literal, else the float type (multi tags too).
LUMENFOLD_EXPORTS IGeometry::GeometryType wkt_geometry_type(const std::string &wkt);
// The class name of that type.
LUMENFOLD_EXPORTS std::string wkt_geoemtry_type_name(const std::string &wkt);

}  // namespace geometry
}  // namespace lumenfold
