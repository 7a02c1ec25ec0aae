// Polar coordinates, angles and magnitudes (zenv/core/polar.h).

#include "zenv/core/polar.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {

namespace {

// Converts paired 32F or 64F arrays between x, y and length, angle, channel by channel, with the
// arithmetic done in double. Each public function validates its inputs with check_pair, takes them
// through input_for, creates its outputs and then loops inside over_runs. The inputs must be taken
// before the outputs are created, since an output may be the very object passed as an input.
const char kFile[] = ZN_SOURCE_FILE;
const double kPi = 3.14159265358979323846;

// Inputs that an output overlaps other than element for element are read
// from copies.
Mat input_for(const Mat& in, const Mat& out1, const Mat* out2) {
    // Exact element-for-element overlap is no clash, because the loops read both inputs at an
    // index before writing any output there. A shifted overlap would let a store destroy values
    // not yet read.
    auto clash = [&](const Mat& o) { return detail::shares_bytes(in, o) && !detail::same_elements(in, o); };
    if (clash(out1) || (out2 && clash(*out2))) return in.clone();
    return in;
}

void check_pair(const Mat& a, const Mat& b, const char* func) {
    detail::check_storage(a, func);
    detail::check_storage(b, func);
    // Testing a alone is enough: the type comparison that follows extends the limit to b.
    if (a.depth() != ZN_32F && a.depth() != ZN_64F)
        detail::refuse_args("The arrays must be 32F or 64F", func, kFile, __LINE__);
    if (a.type() != b.type()) detail::refuse_args("The arrays differ in type", func, kFile, __LINE__);
    if (!detail::same_extents(a, b)) detail::refuse_args("The arrays differ in extents", func, kFile, __LINE__);
}

// The angle of (x, y) in [0, 2pi), or degrees in [0, 360).
inline double angle_of(double x, double y, bool degrees) {
    double a = std::atan2(y, x);
    // atan2 yields -pi to pi, so the lower half plane is moved up one turn: (0, -1) gives -pi/2,
    // then 3pi/2, or 270 degrees. A tiny negative angle can round to a full turn here, which
    // wrap_angle turns into 0.
    if (a < 0) a += 2 * kPi;
    if (degrees) a *= 180.0 / kPi;
    return a;
}

// The comparison comes after the conversion to T because rounding can reach the full turn:
// 359.99999999 becomes 360.0f and is returned as 0. NaN fails the comparison and passes through.
template <class T>
inline T wrap_angle(double a, bool degrees) {
    const T v = static_cast<T>(a);
    return v >= static_cast<T>(degrees ? 360.0 : 2 * kPi) ? T(0) : v;
}

// body(a, b, c, d, count) over runs of four headers of one type (c and d may
// be the same header as a and b, for three operands); fn does ops operations
// per value.
template <class Fn>
void over_runs(const Mat& a, const Mat& b, Mat& c, Mat& d, double ops, Fn fn) {
    const Mat* ms[4] = {&a, &b, &c, &d};
    // One element size serves all four, since the callers create the outputs with the inputs'
    // type.
    const size_t e = a.elem_size();
    const size_t esz[4] = {e, e, e, e};
    detail::Runs<4> runs(ms, esz);
    const size_t cn = static_cast<size_t>(a.channels());
    // Runs count elements while fn counts single values, so both the length and the cost are
    // scaled by the channels: 5 elements of 3 channels make 15 values.
    runs.run(ops * static_cast<double>(cn), [&](std::int64_t, uchar** p, size_t n) { fn(p, n * cn); });
}

}  // namespace

void cart_to_polar(const Mat& x, const Mat& y, Mat& magnitude, Mat& angle, bool angle_in_degrees) {
    const char* func = "cart_to_polar";
    check_pair(x, y, func);
    const Mat xs = input_for(x, magnitude, &angle), ys = input_for(y, magnitude, &angle);
    magnitude.create(xs.own_dims(), xs.own_sizes(), xs.type());
    angle.create(xs.own_dims(), xs.own_sizes(), xs.type());
    // The argument of run only carries the type, float or double, that T is deduced from.
    auto run = [&](auto zero) {
        using T = decltype(zero);
        over_runs(xs, ys, magnitude, angle, 40, [&](uchar** p, size_t n) {
            const T* a = reinterpret_cast<const T*>(p[0]);
            const T* b = reinterpret_cast<const T*>(p[1]);
            T* m = reinterpret_cast<T*>(p[2]);
            T* g = reinterpret_cast<T*>(p[3]);
            for (size_t i = 0; i < n; ++i) {
                const double u = a[i], v = b[i];
                // Squares of floats cannot overflow a double, so a plain root suffices. Squares of
                // doubles can, from about 1.3e154, hence hypot below.
                if constexpr (std::is_same<T, float>::value) m[i] = static_cast<float>(std::sqrt(u * u + v * v));
                else m[i] = std::hypot(u, v);
                g[i] = wrap_angle<T>(angle_of(u, v, angle_in_degrees), angle_in_degrees);
            }
        });
    };
    // check_pair has left only two depths, so the other branch is 64F.
    if (xs.depth() == ZN_32F) run(0.0f);
    else run(0.0);
}

void polar_to_cart(const Mat& magnitude, const Mat& angle, Mat& x, Mat& y, bool angle_in_degrees) {
    const char* func = "polar_to_cart";
    check_pair(magnitude, angle, func);
    const Mat ms = input_for(magnitude, x, &y), as = input_for(angle, x, &y);
    x.create(ms.own_dims(), ms.own_sizes(), ms.type());
    y.create(ms.own_dims(), ms.own_sizes(), ms.type());
    const double k = angle_in_degrees ? kPi / 180.0 : 1.0;
    auto run = [&](auto zero) {
        using T = decltype(zero);
        over_runs(ms, as, x, y, 40, [&](uchar** p, size_t n) {
            const T* m = reinterpret_cast<const T*>(p[0]);
            const T* a = reinterpret_cast<const T*>(p[1]);
            T* u = reinterpret_cast<T*>(p[2]);
            T* v = reinterpret_cast<T*>(p[3]);
            for (size_t i = 0; i < n; ++i) {
                // Both inputs are read before either store, which keeps in-place calls correct.
                // Angles beyond one turn and negative lengths are accepted: length -1 at angle 0
                // gives x = -1.
                const double r = m[i], t = static_cast<double>(a[i]) * k;
                u[i] = static_cast<T>(r * std::cos(t));
                v[i] = static_cast<T>(r * std::sin(t));
            }
        });
    };
    if (ms.depth() == ZN_32F) run(0.0f);
    else run(0.0);
}

void phase(const Mat& x, const Mat& y, Mat& angle, bool angle_in_degrees) {
    const char* func = "phase";
    check_pair(x, y, func);
    const Mat xs = input_for(x, angle, nullptr), ys = input_for(y, angle, nullptr);
    angle.create(xs.own_dims(), xs.own_sizes(), xs.type());
    auto run = [&](auto zero) {
        using T = decltype(zero);
        // The output is passed twice to fill the fourth slot, and p[3] is not used.
        over_runs(xs, ys, angle, angle, 30, [&](uchar** p, size_t n) {
            const T* a = reinterpret_cast<const T*>(p[0]);
            const T* b = reinterpret_cast<const T*>(p[1]);
            T* g = reinterpret_cast<T*>(p[2]);
            for (size_t i = 0; i < n; ++i)
                g[i] = wrap_angle<T>(angle_of(a[i], b[i], angle_in_degrees), angle_in_degrees);
        });
    };
    if (xs.depth() == ZN_32F) run(0.0f);
    else run(0.0);
}

void magnitude(const Mat& x, const Mat& y, Mat& magnitude) {
    const char* func = "magnitude";
    check_pair(x, y, func);
    const Mat xs = input_for(x, magnitude, nullptr), ys = input_for(y, magnitude, nullptr);
    magnitude.create(xs.own_dims(), xs.own_sizes(), xs.type());
    if (xs.depth() == ZN_32F) {
        over_runs(xs, ys, magnitude, magnitude, 10, [&](uchar** p, size_t n) {
            const float* a = reinterpret_cast<const float*>(p[0]);
            const float* b = reinterpret_cast<const float*>(p[1]);
            float* m = reinterpret_cast<float*>(p[2]);
            for (size_t i = 0; i < n; ++i) {
                const double u = a[i], v = b[i];
                m[i] = static_cast<float>(std::sqrt(u * u + v * v));
            }
        });
    } else {
        // The double branch has a higher cost per value because it calls hypot, which avoids
        // overflow in the intermediate squares.
        over_runs(xs, ys, magnitude, magnitude, 30, [&](uchar** p, size_t n) {
            const double* a = reinterpret_cast<const double*>(p[0]);
            const double* b = reinterpret_cast<const double*>(p[1]);
            double* m = reinterpret_cast<double*>(p[2]);
            for (size_t i = 0; i < n; ++i) m[i] = std::hypot(a[i], b[i]);
        });
    }
}

}  // namespace zenv
