// Axis-aligned rectangles: construction, corners, measures and rings.
#include "lumenfold/geometry/rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "detail/integer.h"
#include "detail/rounding.h"
#include "detail/validate.h"
#include "lumenfold/geometry/point_sequence.h"

namespace lumenfold {
namespace geometry {

namespace {

constexpr const char *kNegativeRect2f = "Rect2f: the width and height must not be negative";
constexpr const char *kNegativeRect2i = "Rect2i: the width and height must not be negative";

// Returns its argument so that the constructors can call it in their initializer lists, which puts
// the check ahead of the stored size.
Size2f checked_size(const Size2f &size) {
    detail::require_non_negative(size.w, kNegativeRect2f);
    detail::require_non_negative(size.h, kNegativeRect2f);
    return size;
}

// The signed corner coordinate plus the unsigned extent, modulo 2^32.
int wrap_add(int x, unsigned int w) { return detail::wrap(static_cast<std::uint32_t>(x) + w); }

// The closed ring of a rectangle's corners in the library's result
// orientation (see rect.h).
template <class Ring, class R>
Ring corner_ring(const R &r) {
    Ring ring;
    ring.push_back(r.xmin_ymin());
    ring.push_back(r.xmin_ymax());
    ring.push_back(r.xmax_ymax());
    ring.push_back(r.xmax_ymin());
    // The first corner is repeated to close the ring, so it has five points even when the width or
    // height is 0. With y pointing up the order runs clockwise: a 2 x 1 rectangle at the origin
    // gives (0,0), (0,1), (2,1), (2,0), (0,0).
    ring.push_back(r.xmin_ymin());
    return ring;
}

}  // namespace

// The integer extents are unsigned, so no sign check is needed. Large ones round to the nearest
// float: 16777217 becomes 16777216.
Rect2f::Rect2f(const Rect2i &other)
    : min_corner(other.min_corner),
      size(static_cast<float>(other.size.w), static_cast<float>(other.size.h)) {}

Rect2f::Rect2f(Point corner, Size extent) : min_corner(corner), size(checked_size(extent)) {}

Rect2f::Rect2f(Point corner, const Elem &w, const Elem &h) : min_corner(corner), size(checked_size(Size2f(w, h))) {}

// The corners may come in either order on each axis: (5, 1) and (2, 3) give the corner (2, 1) and
// the size 3 x 2. The size is rounded to float, so xmax_ymax() may differ from the larger input
// coordinates in the last digits.
Rect2f::Rect2f(const Point &corner1, const Point &corner2)
    : min_corner(std::min(corner1.x, corner2.x), std::min(corner1.y, corner2.y)),
      size(detail::to_float(std::abs(static_cast<double>(corner2.x) - corner1.x)),
           detail::to_float(std::abs(static_cast<double>(corner2.y) - corner1.y))) {}

bool Rect2f::operator==(const Rect2f &other) const {
    return min_corner == other.min_corner && size == other.size;
}
IGeometry::GeometryType Rect2f::type() const { return kRect2f; }
Rect2f::Point Rect2f::xmin_ymin() const { return min_corner; }
Rect2f::Point Rect2f::xmax_ymin() const { return Point(min_corner.x + size.w, min_corner.y); }
Rect2f::Point Rect2f::xmax_ymax() const { return Point(min_corner.x + size.w, min_corner.y + size.h); }
Rect2f::Point Rect2f::xmin_ymax() const { return Point(min_corner.x, min_corner.y + size.h); }
Rect2f::Elem Rect2f::area() const { return size.w * size.h; }
Rect2f::Elem Rect2f::perimeter() const {
    // Summed and doubled in double, so two large sides cannot overflow halfway; only the result is
    // rounded to float.
    return detail::to_float(2.0 * (static_cast<double>(size.w) + static_cast<double>(size.h)));
}
Rect2f::Elem Rect2f::long_side() const { return std::max(size.w, size.h); }
Rect2f::Elem Rect2f::short_side() const { return std::min(size.w, size.h); }
Rect2f::Ring Rect2f::to_ring() const { return corner_ring<Ring2f>(*this); }

Rect2i::Rect2i(Point corner, Size extent) : min_corner(corner), size(extent) {}

Rect2i::Rect2i(Point corner, const Elem &w, const Elem &h) : min_corner(corner) {
    // The sign must be tested before the casts, since -1 as an unsigned int would pass as
    // 4294967295. Zero is allowed.
    if (w < 0 || h < 0) throw std::invalid_argument(kNegativeRect2i);
    size = Size2i(static_cast<unsigned int>(w), static_cast<unsigned int>(h));
}

// The size is computed from min_corner, so min_corner has to be initialised first, which depends
// on the order of the members in the class. The 64-bit difference matters for wide spans:
// -2000000000 to 2000000000 gives 4000000000, which fits unsigned int but not int.
Rect2i::Rect2i(const Point &corner1, const Point &corner2)
    : min_corner(std::min(corner1.x, corner2.x), std::min(corner1.y, corner2.y)),
      size(static_cast<unsigned int>(std::max(corner1.x, corner2.x) - static_cast<std::int64_t>(min_corner.x)),
           static_cast<unsigned int>(std::max(corner1.y, corner2.y) - static_cast<std::int64_t>(min_corner.y))) {}

bool Rect2i::operator==(const Rect2i &other) const {
    return min_corner == other.min_corner && size == other.size;
}
IGeometry::GeometryType Rect2i::type() const { return kRect2i; }
Rect2i::Point Rect2i::xmin_ymin() const { return min_corner; }
// The modular sum undoes the subtraction of the two-corner constructor even when the width exceeds
// the int range: -2000000000 plus 4000000000 comes back as 2000000000.
Rect2i::Point Rect2i::xmax_ymin() const { return Point(wrap_add(min_corner.x, size.w), min_corner.y); }
Rect2i::Point Rect2i::xmax_ymax() const {
    return Point(wrap_add(min_corner.x, size.w), wrap_add(min_corner.y, size.h));
}
Rect2i::Point Rect2i::xmin_ymax() const { return Point(min_corner.x, wrap_add(min_corner.y, size.h)); }
// The unsigned product is taken modulo 2^32 and then handed out as a signed value: 65536 x 65536
// gives 0.
Rect2i::Elem Rect2i::area() const { return detail::wrap(size.w * size.h); }
Rect2i::Elem Rect2i::perimeter() const { return detail::wrap((size.w + size.h) * 2u); }
Rect2i::Elem Rect2i::long_side() const { return detail::wrap(std::max(size.w, size.h)); }
// The sides are compared while still unsigned; only the chosen one is turned into the signed
// element type.
Rect2i::Elem Rect2i::short_side() const { return detail::wrap(std::min(size.w, size.h)); }
Rect2i::Ring Rect2i::to_ring() const { return corner_ring<Ring2i>(*this); }

}  // namespace geometry
}  // namespace lumenfold
