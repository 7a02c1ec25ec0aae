// Rotated rectangles: construction, corners, rings, bounding boxes, sides
// and the two normal forms.
#include "lumenfold/geometry/rotate_rect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "detail/rotation.h"
#include "detail/rounding.h"
#include "detail/validate.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/rect.h"

namespace lumenfold {
namespace geometry {

namespace {

constexpr const char *kNegative2f = "RotateRect2f: the width and height must not be negative";
constexpr const char *kNegative2i = "RotateRect2i: the width and height must not be negative";
constexpr float kHalfPiF = 1.5707964f;  // the float nearest pi/2

// A corner before any rounding. Rings and bounding boxes both start from these, so each rounds in
// its own way at the end.
struct Corner {
    double x;
    double y;
};

// The corners in ring order: local (-w/2, -h/2), (-w/2, h/2), (w/2, h/2),
// (w/2, -h/2), turned and moved to the centre (the library's result
// orientation, as for axis-aligned rectangles at angle 0).
template <class R>
std::array<Corner, 4> corners(const R &r) {
    const detail::Rotation rot(r.radian.radian);
    const double cx = r.center.x, cy = r.center.y;
    // Halving in double keeps odd integer sizes exact: a width of 3 gives 1.5.
    const double hw = static_cast<double>(r.size.w) / 2.0, hh = static_cast<double>(r.size.h) / 2.0;
    const double us[4] = {-hw, -hw, hw, hw};
    const double vs[4] = {-hh, hh, hh, -hh};
    std::array<Corner, 4> out;
    // Centre (10, 20), size 4 x 2 and angle 0 give (8, 19), (8, 21), (12, 21), (12, 19).
    for (int i = 0; i < 4; ++i) out[i] = Corner{cx + rot.x(us[i], vs[i]), cy + rot.y(us[i], vs[i])};
    return out;
}

template <class Ring, class R>
Ring corner_ring(const R &r) {
    typedef typename Ring::Point Point;
    Ring ring;
    const auto cs = corners(r);
    // Runs to 4 inclusive, and i % 4 brings back corner 0, which closes the ring with a fifth
    // point.
    for (int i = 0; i <= 4; ++i) {
        Point p;
        // to_coord writes into the coordinate type of the ring's points, so the same loop serves
        // float and integer rings.
        detail::to_coord(cs[i % 4].x, p.x);
        detail::to_coord(cs[i % 4].y, p.y);
        ring.push_back(p);
    }
    return ring;
}

struct Extent {
    double xmin, ymin, xmax, ymax;
};

template <class R>
Extent extent(const R &r) {
    const auto cs = corners(r);
    // Starting from a real corner and not from 0 keeps boxes right that lie wholly on one side of
    // an axis.
    Extent e{cs[0].x, cs[0].y, cs[0].x, cs[0].y};
    for (const Corner &c : cs) {
        e.xmin = std::min(e.xmin, c.x);
        e.ymin = std::min(e.ymin, c.y);
        e.xmax = std::max(e.xmax, c.x);
        e.ymax = std::max(e.ymax, c.y);
    }
    return e;
}

Size2f checked(const Size2f &size) {
    detail::require_non_negative(size.w, kNegative2f);
    detail::require_non_negative(size.h, kNegative2f);
    return size;
}

// `angle` reduced into [0, period) in double, rounded once; a result that
// rounds up to the period (as a float) becomes 0.
float reduce(double angle, double period) {
    double r = std::fmod(angle, period);
    // fmod keeps the sign of the angle, so a negative remainder is lifted by one period: -0.1 with
    // period pi/2 gives about 1.4708.
    if (r < 0.0) r += period;
    const float f = static_cast<float>(r);
    // For an angle of -1e-20 the lift above yields the period itself, which would lie outside the
    // half-open range.
    return f >= static_cast<float>(period) ? 0.0f : f;
}

}  // namespace

RotateRect2f::RotateRect2f(Point c, Size s, Radian r) : center(c), size(checked(s)), radian(r) {}

RotateRect2f::RotateRect2f(Point c, Elem w, Elem h, Radian r) : center(c), radian(r) {
    if (w < 0 || h < 0) throw std::invalid_argument(kNegative2f);
    size = Size2f(static_cast<float>(w), static_cast<float>(h));
}

bool RotateRect2f::operator==(const RotateRect2f &other) const {
    return center == other.center && size == other.size && radian == other.radian;
}
IGeometry::GeometryType RotateRect2f::type() const { return kRotateRect2f; }
Ring2f RotateRect2f::to_ring() const { return corner_ring<Ring2f>(*this); }
Rect2f RotateRect2f::bounding_box() const {
    const Extent e = extent(*this);
    Rect2f box;
    box.min_corner = Point2f(detail::to_float(e.xmin), detail::to_float(e.ymin));
    // The width and height come from the unrounded extent, not from rounded corners, so each is
    // rounded just once.
    box.size = Size2f(detail::to_float(e.xmax - e.xmin), detail::to_float(e.ymax - e.ymin));
    return box;
}
float RotateRect2f::long_side() const { return std::max(size.w, size.h); }
float RotateRect2f::short_side() const { return std::min(size.w, size.h); }

RotateRect2f RotateRect2f::norm() const {
    RotateRect2f out(*this);
    // Equal sides do not count as a swap. Exchanging the sides turns the rectangle's own axes by a
    // quarter turn, so half_turn_angle is told of it and the outline can stay the same: 2 x 5
    // becomes 5 x 2.
    const bool swap = size.w < size.h;
    if (swap) std::swap(out.size.w, out.size.h);
    out.radian = Radian(detail::half_turn_angle(radian.radian, swap));
    return out;
}

RotateRect2f RotateRect2f::norm_compatible_zenv() const {
    RotateRect2f out(*this);
    // The angle moves by `turns` quarter turns into [-pi/2, 0); an odd number
    // of quarter turns exchanges the sides.
    if (!std::isfinite(radian.radian)) return out;  // no turn to count: left as it is
    long k = 0;
    long turns = 0;
    if (detail::quarter_turns(radian.radian, k)) {
        out.radian = Radian(-kHalfPiF);
        // From k quarter turns down to -1 is k + 1 steps. Angle 0 (k = 0) makes one step, so 4 x 2
        // becomes 2 x 4 at -pi/2; at pi/2 (k = 1) there are two steps and the sides stay.
        turns = k + 1;
    } else {
        const double a = radian.radian;
        // reduce gives [0, pi/2), and taking off pi/2 moves that to the wanted range: angle 1.0
        // becomes about -0.5708.
        const double t = static_cast<double>(reduce(a, detail::kHalfPi)) - detail::kHalfPi;
        float ft = static_cast<float>(t);
        // The quotient is a whole number except for the float rounding in reduce, which lround
        // removes. For angle 1.0 it is 1.5708 / 1.5708 = 1, so the sides are exchanged.
        turns = std::lround((a - t) / detail::kHalfPi);
        if (ft == 0.0f) {
            ft = -kHalfPiF;
            ++turns;
        }
        out.radian = Radian(ft);
    }
    // The test is against 0 and not 1 because the remainder of a negative odd count is -1: angle
    // -2.0 becomes about -0.4292 with turns = -1, and the sides must be exchanged.
    if (turns % 2 != 0) std::swap(out.size.w, out.size.h);
    return out;
}

RotateRect2i::RotateRect2i(Point c, Size s, Radian r) : center(c), size(s), radian(r) {}

RotateRect2i::RotateRect2i(Point c, Elem w, Elem h, Radian r) : center(c), radian(r) {
    // Tested while still signed, because the casts below would turn a negative side into a huge
    // one.
    if (w < 0 || h < 0) throw std::invalid_argument(kNegative2i);
    size = Size2i(static_cast<unsigned int>(w), static_cast<unsigned int>(h));
}

bool RotateRect2i::operator==(const RotateRect2i &other) const {
    return center == other.center && size == other.size && radian == other.radian;
}
IGeometry::GeometryType RotateRect2i::type() const { return kRotateRect2i; }
Ring2i RotateRect2i::to_ring() const { return corner_ring<Ring2i>(*this); }
Rect2i RotateRect2i::bounding_box() const {
    const Extent e = extent(*this);
    // The edges are rounded, not the width, so the far side of the box lies at the rounded
    // maximum. With x from 0.4 to 2.6 the box spans 0 to 3, while a rounded width of 2.2 would end
    // it at 2.
    const int x0 = detail::round_to_int(e.xmin), y0 = detail::round_to_int(e.ymin);
    const int x1 = detail::round_to_int(e.xmax), y1 = detail::round_to_int(e.ymax);
    // Subtracted in 64 bits, since the distance between two int edges can exceed the int range but
    // fits unsigned int.
    return Rect2i(Point2i(x0, y0), Size2i(static_cast<unsigned int>(static_cast<std::int64_t>(x1) - x0),
                                          static_cast<unsigned int>(static_cast<std::int64_t>(y1) - y0)));
}
unsigned int RotateRect2i::long_side() const { return std::max(size.w, size.h); }
unsigned int RotateRect2i::short_side() const { return std::min(size.w, size.h); }

}  // namespace geometry
}  // namespace lumenfold
