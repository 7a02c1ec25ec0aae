#pragma once

// Element arithmetic shared by the float and int point and vector classes:
// float operations are single precision (IEEE division by zero included),
// int operations follow integer.h.

#include "integer.h"

namespace lumenfold {
namespace geometry {
namespace elem {

inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float mul(float a, float b) { return a * b; }
inline float neg(float a) { return -a; }
inline float div(float a, float b) { return a / b; }

inline int add(int a, int b) { return detail::add(a, b); }
inline int sub(int a, int b) { return detail::sub(a, b); }
inline int mul(int a, int b) { return detail::mul(a, b); }
inline int neg(int a) { return detail::neg(a); }
inline int div(int a, int b) { return detail::div_round(a, b); }

template <class T>
T dot(T ax, T ay, T bx, T by) {
    return add(mul(ax, bx), mul(ay, by));
}

}  // namespace elem
}  // namespace geometry
}  // namespace lumenfold
