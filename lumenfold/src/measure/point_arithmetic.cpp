// In-place point arithmetic, coordinate by coordinate: float points in
// single precision (IEEE results for a zero divisor), int points as the
// int value types' own operators do (sums, differences and products wrap
// modulo 2^32; quotients round to nearest, ties away from zero; a zero
// divisor or INT_MIN / -1 raises ZeroDivisionError). Both coordinates are
// computed before either is stored, so a raising call changes nothing and
// a point combined with itself reads its own old value.

#include "lumenfold/geometry/measures.h"
#include "lumenfold/geometry/shapes.h"
#include "detail/integer.h"

namespace lumenfold {
namespace geometry {

namespace {

template <class F>
void apply(Point2f &p, float qx, float qy, F f) {
    const float x = f(p.x, qx), y = f(p.y, qy);
    p.x = x;
    p.y = y;
}

template <class F>
void apply(Point2i &p, int qx, int qy, F f) {
    const int x = f(p.x, qx), y = f(p.y, qy);
    p.x = x;
    p.y = y;
}

float fadd(float a, float b) { return a + b; }
float fsub(float a, float b) { return a - b; }
float fmul(float a, float b) { return a * b; }
float fdiv(float a, float b) { return a / b; }

}  // namespace

void add_point(Point2f &p, const Point2f &q) { apply(p, q.x, q.y, fadd); }
void subtract_point(Point2f &p, const Point2f &q) { apply(p, q.x, q.y, fsub); }
void multiply_point(Point2f &p, const Point2f &q) { apply(p, q.x, q.y, fmul); }
void divide_point(Point2f &p, const Point2f &q) { apply(p, q.x, q.y, fdiv); }
void add_point(Point2i &p, const Point2i &q) { apply(p, q.x, q.y, detail::add); }
void subtract_point(Point2i &p, const Point2i &q) { apply(p, q.x, q.y, detail::sub); }
void multiply_point(Point2i &p, const Point2i &q) { apply(p, q.x, q.y, detail::mul); }
void divide_point(Point2i &p, const Point2i &q) { apply(p, q.x, q.y, detail::div_round); }

void add_value(Point2f &p, const float &v) { apply(p, v, v, fadd); }
void subtract_value(Point2f &p, const float &v) { apply(p, v, v, fsub); }
void multiply_value(Point2f &p, const float &v) { apply(p, v, v, fmul); }
void divide_value(Point2f &p, const float &v) { apply(p, v, v, fdiv); }
void add_value(Point2i &p, const int &v) { apply(p, v, v, detail::add); }
void subtract_value(Point2i &p, const int &v) { apply(p, v, v, detail::sub); }
void multiply_value(Point2i &p, const int &v) { apply(p, v, v, detail::mul); }
void divide_value(Point2i &p, const int &v) { apply(p, v, v, detail::div_round); }

}  // namespace geometry
}  // namespace lumenfold
