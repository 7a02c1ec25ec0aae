// RotatedRect's library members: the three-corner constructor, the corners
// and the enclosing integer rectangle.
//
// Angles are degrees; a positive angle turns +x toward +y. The width side
// runs along u = (cos a, sin a), the height side along v = (-sin a, cos a).
// All geometry is computed in double and rounded to float once at the end.

#include <cmath>
#include <limits>
#include <string>

#include "core/system/raise.h"
#include "zenv/core/types.h"

namespace zenv {

namespace {

constexpr const char *kFile = "rotated_rect.cpp";
constexpr double kPi = 3.14159265358979323846;

// The largest |cos| between the two sides that the three-corner constructor
// still takes as a right angle (about 0.006 degrees): corners that went
// through float rounding are accepted, a visibly skewed shape is not.
constexpr double kRightAngleTolerance = 1e-4;

[[noreturn]] void bad_argument(const std::string &msg, const char *func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// Cosine and sine of an angle in degrees. Multiples of 90 degrees give exact
// values, so axis-aligned rectangles have exact corners.
void cos_sin_degrees(double degrees, double *c, double *s) {
    const double r = std::fmod(degrees, 360.0);  // exact; in (-360, 360)
    if (r == 0.0) {
        *c = 1.0, *s = 0.0;
    } else if (r == 90.0 || r == -270.0) {
        *c = 0.0, *s = 1.0;
    } else if (r == 180.0 || r == -180.0) {
        *c = -1.0, *s = 0.0;
    } else if (r == 270.0 || r == -90.0) {
        *c = 0.0, *s = -1.0;
    } else {
        const double t = r * (kPi / 180.0);
        *c = std::cos(t);
        *s = std::sin(t);
    }
}

// The direction of (dx, dy) in degrees, in (-180, 180].
double degrees_of(double dx, double dy) {
    const double a = std::atan2(dy, dx) * (180.0 / kPi);
    return a <= -180.0 ? a + 360.0 : a;
}

bool finite(const Point2f &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// d rounded to the nearest float; finite values beyond the float range
// become infinities explicitly, as rounding to nearest gives them.
float to_float(double d) {
    const double overflow = 0x1.ffffffp127;  // FLT_MAX plus half its spacing
    if (d >= overflow) return std::numeric_limits<float>::infinity();
    if (d <= -overflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

Point2f to_point(double x, double y) { return Point2f(to_float(x), to_float(y)); }

}  // namespace

RotatedRect::RotatedRect(const Point2f &pt1, const Point2f &pt2, const Point2f &pt3) {
    static const char *const kFunc = "zenv::RotatedRect::RotatedRect";
    if (!finite(pt1) || !finite(pt2) || !finite(pt3)) bad_argument("The corners must be finite", kFunc, __LINE__);

    const double ux = static_cast<double>(pt2.x) - pt1.x, uy = static_cast<double>(pt2.y) - pt1.y;
    const double vx = static_cast<double>(pt3.x) - pt2.x, vy = static_cast<double>(pt3.y) - pt2.y;
    const double w = std::hypot(ux, uy), h = std::hypot(vx, vy);
    if (w > 0.0 && h > 0.0 && std::fabs(ux * vx + uy * vy) > kRightAngleTolerance * w * h)
        bad_argument("The corners must form a right angle at the second point", kFunc, __LINE__);

    double a = 0.0;
    if (w > 0.0) {
        a = degrees_of(ux, uy);
    } else if (h > 0.0) {
        a = degrees_of(vx, vy) - 90.0;
        if (a <= -180.0) a += 360.0;
    }

    center = to_point((static_cast<double>(pt1.x) + pt3.x) / 2.0, (static_cast<double>(pt1.y) + pt3.y) / 2.0);
    size = Size2f(to_float(w), to_float(h));
    angle = static_cast<float>(a);
}

void RotatedRect::points(Point2f pts[]) const {
    double c, s;
    cos_sin_degrees(angle, &c, &s);
    const double hw = static_cast<double>(size.width) / 2.0, hh = static_cast<double>(size.height) / 2.0;
    const double ux = c * hw, uy = s * hw;    // half the width side
    const double vx = -s * hh, vy = c * hh;   // half the height side
    const double cx = center.x, cy = center.y;
    pts[0] = to_point(cx - ux - vx, cy - uy - vy);
    pts[1] = to_point(cx + ux - vx, cy + uy - vy);
    pts[2] = to_point(cx + ux + vx, cy + uy + vy);
    pts[3] = to_point(cx - ux + vx, cy - uy + vy);
}

Rect RotatedRect::bounding_rect() const {
    static const char *const kFunc = "zenv::RotatedRect::bounding_rect";
    Point2f pts[4];
    points(pts);
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Point2f &p : pts) {
        if (!finite(p)) bad_argument("The corners of the rectangle must be finite", kFunc, __LINE__);
        x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x);
        y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
    }
    x0 = std::floor(x0), y0 = std::floor(y0);
    x1 = std::ceil(x1), y1 = std::ceil(y1);
    const double lo = -2147483648.0, hi = 2147483647.0;
    if (x0 < lo || y0 < lo || x1 > hi || y1 > hi || x1 - x0 + 1.0 > hi || y1 - y0 + 1.0 > hi)
        bad_argument("The bounding rectangle does not fit the int range", kFunc, __LINE__);
    return Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0 + 1.0),
                static_cast<int>(y1 - y0 + 1.0));
}

}  // namespace zenv
