// The sampling engine: inverse mapping, taps, borders, and separable
// resampling. See sampling.h.

#include "imgproc/sampling/sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "imgproc/sampling/sampling_kernel.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/border.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace detail {

namespace {

// No source position: the border value stands in (positions of a region
// view may be negative).
constexpr int kOutside = std::numeric_limits<int>::min();

// Where a source may be read: positions relative to the source's first
// pixel, [x_lo, x_hi) x [y_lo, y_hi) (the parent's extent for a region view
// that is not isolated).
struct Source {
    const uchar* origin;
    std::ptrdiff_t step;
    int cn;
    int x_lo, x_hi, y_lo, y_hi;
};

Source source_of(const Mat& src, bool isolated) {
    Source s;
    s.origin = src.data;
    s.step = static_cast<std::ptrdiff_t>(src.step[0]);
    s.cn = src.channels();
    s.x_lo = 0;
    s.y_lo = 0;
    s.x_hi = src.cols;
    s.y_hi = src.rows;
    if (!isolated && src.is_submatrix()) {
        Size whole;
        Point ofs;
        src.locate_roi(whole, ofs);
        s.x_lo = -ofs.x;
        s.y_lo = -ofs.y;
        s.x_hi = whole.width - ofs.x;
        s.y_hi = whole.height - ofs.y;
    }
    return s;
}

// The source position a tap at p reads, or kOutside where the border value
// stands in (constant and transparent borders).
inline int tap_position(int p, int lo, int hi, int mode) {
    if (p >= lo && p < hi) return p;
    if (mode == kBorderConstant || mode == kBorderTransparent) return kOutside;
    return lo + border_interpolate(p - lo, hi - lo, static_cast<BorderTypes>(mode));
}

// floor(v) for |v| < 2^31, without a library call.
inline int ifloor(double v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<double>(i) > v);
}

// Keys' cubic convolution kernel, a = -0.75, at the four taps around t in
// [0, 1) (offsets -1, 0, 1, 2).
inline void cubic_weights(double t, double w[4]) {
    const double a = -0.75;
    const double d0 = 1 + t, d1 = t, d2 = 1 - t, d3 = 2 - t;
    w[0] = ((a * d0 - 5 * a) * d0 + 8 * a) * d0 - 4 * a;
    w[1] = ((a + 2) * d1 - (a + 3)) * d1 * d1 + 1;
    w[2] = ((a + 2) * d2 - (a + 3)) * d2 * d2 + 1;
    w[3] = ((a * d3 - 5 * a) * d3 + 8 * a) * d3 - 4 * a;
}

// The taps along one axis of position v: count, positions, weights.
inline int axis_taps(double v, int method, int pos[4], double w[4]) {
    if (method == kInterNearest) {
        pos[0] = ifloor(v + 0.5);
        w[0] = 1;
        return 1;
    }
    const int i = ifloor(v);
    const double t = v - i;
    if (method == kInterCubic) {
        pos[0] = i - 1;
        pos[1] = i;
        pos[2] = i + 1;
        pos[3] = i + 2;
        cubic_weights(t, w);
        return 4;
    }
    pos[0] = i;
    pos[1] = i + 1;
    w[0] = 1 - t;
    w[1] = t;
    return 2;
}

// Positions beyond this lie outside any source. Under replicate, constant
// and transparent borders they clamp to it, which keeps the integer
// conversions defined and leaves those rules' answers as they are; under the
// rules that repeat, their whole part moves by whole periods first
// (bring_near), so every finite position reads the pixel its rule names.
constexpr double kFar = 1 << 30;

// The period of a border rule that repeats over len pixels (the rule names
// the same pixel at p and p + period), 0 for the others.
inline std::int64_t border_period(std::int64_t len, int mode) {
    switch (mode) {
        case kBorderWrap: return len;
        case kBorderReflect: return 2 * len;
        case kBorderReflect101: return len == 1 ? 1 : 2 * len - 2;
        default: return 0;
    }
}

// A position within ±kFar that names the same pixels as v by the border
// rule: v itself within; beyond, clamped under replicate, constant and
// transparent borders; under the rules that repeat, moved by whole periods
// to [lo, lo + period) with its fraction kept, exact (std::fmod is, and whole
// part plus fraction fits a double) where that range lies within ±2^29, as
// it does for every axis under 2^28 pixels (an axis longer still clamps).
// Out of line: positions that far are rare.
__attribute__((noinline)) double bring_near(double v, int lo, int hi, int mode) {
    const std::int64_t period = border_period(std::int64_t(hi) - lo, mode), limit = std::int64_t(1) << 29;
    if (std::fabs(v) <= kFar) return v;
    if (period == 0 || lo < -limit || lo + period > limit) return std::min(std::max(v, -kFar), kFar);
    const double whole = std::floor(v);
    std::int64_t i = static_cast<std::int64_t>(std::fmod(whole, static_cast<double>(period))) - lo;
    i = lo + (i % period + period) % period;
    return static_cast<double>(i) + (v - whole);
}

// Pixels of T from a source of S (S is T, or 8U or 16U into 32F: the values
// of the source converted first).
template <class T, class S = T>
struct Pixel {
    const Source& s;
    int method;
    int border;
    const T* bval;  // the border value, per channel, in the depth

    // True when both taps of an axis at x0, x0 + 1 (or y0, y0 + 1) lie
    // outside the source, so a bilinear pixel there has no tap inside.
    bool far_outside(int x0, int y0) const {
        return x0 + 1 < s.x_lo || x0 >= s.x_hi || y0 + 1 < s.y_lo || y0 >= s.y_hi;
    }

    // Writes the pixel sampled at (fx, fy) to out, or leaves it alone
    // (transparent border).
    void operator()(double fx, double fy, T* out) const {
        const int cn = s.cn;
        if (!(std::isfinite(fx) && std::isfinite(fy))) {
            if (border != kBorderTransparent)
                for (int c = 0; c < cn; ++c) out[c] = bval[c];
            return;
        }
        if (!(std::fabs(fx) <= kFar && std::fabs(fy) <= kFar)) {
            fx = bring_near(fx, s.x_lo, s.x_hi, border);
            fy = bring_near(fy, s.y_lo, s.y_hi, border);
        }
        int xs[4], ys[4];
        double wx[4], wy[4];
        const int kx = axis_taps(fx, method, xs, wx);
        const int ky = axis_taps(fy, method, ys, wy);
        for (int k = 0; k < kx; ++k) xs[k] = wx[k] != 0 ? tap_position(xs[k], s.x_lo, s.x_hi, border) : kOutside;
        for (int k = 0; k < ky; ++k) ys[k] = wy[k] != 0 ? tap_position(ys[k], s.y_lo, s.y_hi, border) : kOutside;
        if (border == kBorderTransparent) {
            for (int k = 0; k < kx; ++k)
                if (wx[k] != 0 && xs[k] == kOutside) return;
            for (int k = 0; k < ky; ++k)
                if (wy[k] != 0 && ys[k] == kOutside) return;
        }
        // No tap inside: the border value itself (not a weighted sum of it).
        bool any_x = false, any_y = false;
        for (int k = 0; k < kx; ++k) any_x = any_x || (wx[k] != 0 && xs[k] != kOutside);
        for (int k = 0; k < ky; ++k) any_y = any_y || (wy[k] != 0 && ys[k] != kOutside);
        if (!any_x || !any_y) {
            for (int c = 0; c < cn; ++c) out[c] = bval[c];
            return;
        }
        double acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < ky; ++j) {
            if (wy[j] == 0) continue;
            const S* row = ys[j] == kOutside ? nullptr : reinterpret_cast<const S*>(s.origin + ys[j] * s.step);
            for (int i = 0; i < kx; ++i) {
                if (wx[i] == 0) continue;
                const double w = wy[j] * wx[i];
                if (row && xs[i] != kOutside) {
                    const S* p = row + static_cast<std::ptrdiff_t>(xs[i]) * cn;
                    for (int c = 0; c < cn; ++c) acc[c] += w * static_cast<double>(p[c]);
                } else {
                    for (int c = 0; c < cn; ++c) acc[c] += w * static_cast<double>(bval[c]);
                }
            }
        }
        for (int c = 0; c < cn; ++c) out[c] = saturate<T>(acc[c]);
    }

    // A pixel the row kernels leave to this path (taps on both sides of an
    // edge): bilinear under a constant border, at a position within ±kFar,
    // without the general taps and border rules; the same sums in the same
    // order, so the same value as operator().
    void edge(double fx, double fy, T* out) const {
        if (!(method == kInterLinear && border == kBorderConstant && std::fabs(fx) < kFar && std::fabs(fy) < kFar)) {
            (*this)(fx, fy, out);
            return;
        }
        const int cn = s.cn;
        const int ix = ifloor(fx), iy = ifloor(fy);
        const double tx = fx - ix, ty = fy - iy;
        const double wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
        // A tap counts where its weight is not zero and it lies inside.
        const bool x0 = wx[0] != 0 && ix >= s.x_lo && ix < s.x_hi, x1 = wx[1] != 0 && ix + 1 >= s.x_lo && ix + 1 < s.x_hi;
        const bool y0 = wy[0] != 0 && iy >= s.y_lo && iy < s.y_hi, y1 = wy[1] != 0 && iy + 1 >= s.y_lo && iy + 1 < s.y_hi;
        if (!(x0 || x1) || !(y0 || y1)) {
            for (int c = 0; c < cn; ++c) out[c] = bval[c];
            return;
        }
        const bool inside_x[2] = {x0, x1}, inside_y[2] = {y0, y1};
        double acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < 2; ++j) {
            if (wy[j] == 0) continue;
            const S* row = inside_y[j] ? reinterpret_cast<const S*>(s.origin + (iy + j) * s.step) : nullptr;
            for (int i = 0; i < 2; ++i) {
                if (wx[i] == 0) continue;
                const double w = wy[j] * wx[i];
                if (row && inside_x[i]) {
                    const S* p = row + static_cast<std::ptrdiff_t>(ix + i) * cn;
                    for (int c = 0; c < cn; ++c) acc[c] += w * static_cast<double>(p[c]);
                } else {
                    for (int c = 0; c < cn; ++c) acc[c] += w * static_cast<double>(bval[c]);
                }
            }
        }
        for (int c = 0; c < cn; ++c) out[c] = saturate<T>(acc[c]);
    }
};

// Bilinear row of the other depths: the pixels whose four taps lie inside
// are computed here with the same weights as the exact path (so the same
// values), the others go to the exact path.
template <class T, class S>
void linear_row(const Source& s, const Pixel<T, S>& exact, const double* sx, const double* sy, int n, T* out) {
    const int cn = s.cn;
    const double lim = 1 << 30;
    for (int x = 0; x < n; ++x) {
        const double fx = sx[x], fy = sy[x];
        T* o = out + static_cast<std::ptrdiff_t>(x) * cn;
        if (!(fx > -lim && fx < lim && fy > -lim && fy < lim)) {
            exact(fx, fy, o);
            continue;
        }
        const int x0 = ifloor(fx), y0 = ifloor(fy);
        if (x0 < s.x_lo || x0 + 1 >= s.x_hi || y0 < s.y_lo || y0 + 1 >= s.y_hi) {
            if (exact.border == kBorderConstant && exact.far_outside(x0, y0))
                std::copy(exact.bval, exact.bval + cn, o);
            else
                exact(fx, fy, o);
            continue;
        }
        const double tx = fx - x0, ty = fy - y0;
        const S* p = reinterpret_cast<const S*>(s.origin + y0 * s.step) + static_cast<std::ptrdiff_t>(x0) * cn;
        const S* q = reinterpret_cast<const S*>(reinterpret_cast<const uchar*>(p) + s.step);
        if constexpr (std::is_same<T, float>::value) {
            // 32F: the float weights of the affine rows' kernel.
            for (int c = 0; c < cn; ++c)
                o[c] = blend_32f(p + c, q + c, cn, static_cast<float>(tx), static_cast<float>(ty));
            continue;
        }
        const double w00 = (1 - ty) * (1 - tx), w01 = (1 - ty) * tx, w10 = ty * (1 - tx), w11 = ty * tx;
        for (int c = 0; c < cn; ++c) {
            // The exact path's sums: row by row, tap by tap, taps of zero
            // weight left out (a NaN beside an integer position stays out).
            double acc = 0;
            if (w00 != 0) acc += w00 * static_cast<double>(p[c]);
            if (w01 != 0) acc += w01 * static_cast<double>(p[c + cn]);
            if (w10 != 0) acc += w10 * static_cast<double>(q[c]);
            if (w11 != 0) acc += w11 * static_cast<double>(q[c + cn]);
            o[c] = saturate<T>(acc);
        }
    }
}

// The area a row kernel may read, and whether its byte offsets, a pixel
// beyond each side included, fit 32-bit gather indices.
SourceArea area_of(const Source& s, int elem_size) {
    SourceArea a{s.origin, s.step, s.cn, s.x_lo, s.x_hi, s.y_lo, s.y_hi, false};
    const double px = static_cast<double>(s.cn) * elem_size;
    const double reach = std::max(std::fabs((s.y_lo - 1.0) * s.step), std::fabs((s.y_hi + 1.0) * s.step)) +
                         std::max(std::fabs((s.x_lo - 2.0) * px), std::fabs((s.x_hi + 2.0) * px));
    a.narrow_offsets = reach < 2147483647.0 - 64;
    return a;
}

// A bilinear row of given positions through the row kernels (8U, and 32F
// of 32F sources): the pixels whose taps lie all inside (or all outside,
// under a constant border) there, the others by the exact path.
template <class T>
void map_row(const Source& s, const SourceArea& a, const Pixel<T>& exact, const double* sx, const double* sy, int n,
             T* out, int* pending) {
    const T* border = exact.border == kBorderConstant ? exact.bval : nullptr;
    const SamplingKernels& k = sampling_kernels();
    int np;
    if constexpr (std::is_same<T, uchar>::value)
        np = k.map_8u(a, sx, sy, border, n, out, pending);
    else
        np = k.map_32f(a, sx, sy, border, n, out, pending);
    for (int i = 0; i < np; ++i) {
        const int x = pending[i];
        exact.edge(sx[x], sy[x], out + static_cast<std::ptrdiff_t>(x) * s.cn);
    }
}

// Bilinear rows of an affine map through the row kernels. 8U steps in 32.32
// fixed point (the step rounds to 2^-32 pixel, so a row of 2^19 pixels
// drifts by at most 2^-14 of the 1/2048 grid) and rounds positions to 1/2048
// pixel as above, for rows whose positions stay within ±2^19; 32F takes the
// double positions of the exact path and float weights, for rows within
// ±2^30. The kernels write the pixels whose taps lie all inside (or all
// outside, under a constant border); the others go to the exact path.
// With `lines`, row y is the line of its own start (lines[4y], lines[4y + 1])
// and step (lines[4y + 2], lines[4y + 3]) instead of the rows of the map m.
struct AffineRows {
    const double* m;
    double lim;
    const double* lines;

    double bx(int y) const { return lines ? lines[4 * y] : m[1] * y + m[2]; }
    double by(int y) const { return lines ? lines[4 * y + 1] : m[4] * y + m[5]; }
    double dx(int y) const { return lines ? lines[4 * y + 2] : m[0]; }
    double dy(int y) const { return lines ? lines[4 * y + 3] : m[3]; }
    bool in_range(int y, int n) const {
        const double x0 = bx(y), y0 = by(y), x1 = x0 + dx(y) * (n - 1), y1 = y0 + dy(y) * (n - 1);
        return std::fabs(x0) < lim && std::fabs(y0) < lim && std::fabs(x1) < lim && std::fabs(y1) < lim;
    }
    // floor(v) as an integer: below 2^52 in magnitude by the truncation
    // (exact there) stepped down where it rounded up, beyond by std::floor.
    static std::int64_t floor64(double v) {
        if (!(std::fabs(v) < 4503599627370496.0)) return static_cast<std::int64_t>(std::floor(v));
        const std::int64_t i = static_cast<std::int64_t>(v);
        return i - (static_cast<double>(i) > v);
    }
    AffineRow fixed(int y) const {
        const double one = 4294967296.0;
        if (!lines) return AffineRow{floor64(bx(y) * one + 0.5), floor64(by(y) * one + 0.5), step.dX, step.dY};
        return AffineRow{floor64(bx(y) * one + 0.5), floor64(by(y) * one + 0.5), floor64(dx(y) * one + 0.5),
                         floor64(dy(y) * one + 0.5)};
    }
    // The steps of the map's rows in fixed point (the same for every row).
    AffineRow step{0, 0, 0, 0};
    void fix_step() {
        const double one = 4294967296.0;
        if (m && !lines) step = AffineRow{0, 0, floor64(m[0] * one + 0.5), floor64(m[3] * one + 0.5)};
    }
    template <class T, class S>
    int kernel(const SourceArea& a, int y, const T* border, int from, int to, T* o, int* pending) const {
        const SamplingKernels& k = sampling_kernels();
        if constexpr (std::is_same<T, uchar>::value)
            return k.affine_8u(a, fixed(y), border, from, to, o, pending);
        else if constexpr (std::is_same<S, uchar>::value)
            return k.affine_8u_32f(a, fixed(y), border, from, to, o, pending);
        else if constexpr (std::is_same<S, ushort>::value)
            return k.affine_16u_32f(a, fixed(y), border, from, to, o, pending);
        else
            return k.affine_32f(a, fixed(y), border, from, to, o, pending);
    }

    // Columns [from, to) of row y.
    template <class T, class S>
    void row(const Source& s, const SourceArea& a, const Pixel<T, S>& exact, int y, int from, int to, T* o,
             int* pending) const {
        const T* border = exact.border == kBorderConstant ? exact.bval : nullptr;
        const int np = kernel<T, S>(a, y, border, from, to, o, pending);
        const double x0 = bx(y), y0 = by(y), sx = dx(y), sy = dy(y);
        for (int i = 0; i < np; ++i) {
            const int x = pending[i];
            exact.edge(sx * x + x0, sy * x + y0, o + static_cast<std::ptrdiff_t>(x) * s.cn);
        }
    }
};

// Columns per tile: a stripe's rows go tile by tile, so that the source
// pixels a tile reads stay in the cache from one row to the next. A row's
// last tile takes the columns left after it when they are fewer than a
// tile (each tile is a call of the kernels, which look at the row's ends
// once per call). Rows of a map whose lines lie three pixels apart or more
// read no source pixel in common and go whole.
constexpr int kAffineTile = 128;

// Rows [lo, hi) of out through the kernels; false (nothing written) when a
// row leaves the kernels' range.
template <class T, class S>
bool affine_tiles(const Source& s, const Pixel<T, S>& exact, const AffineRows& rows, int lo, int hi, Mat& out,
                  int* pending) {
    const int n = out.cols;
    for (int y = lo; y < hi; ++y)
        if (!rows.in_range(y, n)) return false;
    const SourceArea a = area_of(s, sizeof(S));
    const double* m = rows.m;
    const bool apart = !rows.lines && std::fabs(m[0] * m[4] - m[1] * m[3]) >= 3 * std::hypot(m[0], m[3]);
    for (int xb = 0, xe; xb < n; xb = xe) {
        xe = apart || n - xb < 2 * kAffineTile ? n : xb + kAffineTile;
        for (int y = lo; y < hi; ++y) rows.row(s, a, exact, y, xb, xe, reinterpret_cast<T*>(out.ptr(y)), pending);
    }
    return true;
}

bool method_known(int method) {
    return method == kInterNearest || method == kInterLinear || method == kInterCubic || method == kInterArea;
}

bool border_known(int mode) { return mode >= kBorderConstant && mode <= kBorderTransparent; }

// A destination for the result: dst itself, or working storage when dst
// shares storage with src. Under a transparent border the working storage
// starts as dst's pixels (or zero for a new destination).
struct Target {
    Mat& dst;
    Mat work;
    bool via_work;

    Target(const Mat& src, Mat& d, int width, int height, bool keep, int type = -1) : dst(d), via_work(false) {
        if (type < 0) type = src.type();
        const bool fits = dst.dims == 2 && dst.rows == height && dst.cols == width && dst.type() == type;
        via_work = dst.u != nullptr && dst.u == src.u;
        Mat& out = via_work ? work : dst;
        if (via_work && keep && fits) {
            work = dst.clone();
        } else if (!fits || via_work) {
            out.create(height, width, type);
            if (keep) out.set_to(0.0);
        }
    }
    Mat& out() { return via_work ? work : dst; }
    void finish() {
        if (!via_work) return;
        if (dst.dims == 2 && dst.rows == work.rows && dst.cols == work.cols && dst.type() == work.type())
            work.copy_to(dst);
        else
            dst = work;
    }
};

template <class T>
void border_value_in(const Scalar& value, T* out) {
    for (int c = 0; c < 4; ++c) out[c] = saturate<T>(value.val[c]);
}

template <class T, class S = T>
void sample_rows(const Source& s, Mat& out, const PositionRow& rows, const double* affine, int method, int border,
                 const Scalar& value, const double* lines) {
    T bval[4];
    border_value_in(value, bval);
    const Pixel<T, S> pixel{s, method == kInterArea ? kInterLinear : method, border, bval};
    const int width = out.cols;
    const bool fixed8 = std::is_same<T, uchar>::value && (method == kInterLinear || method == kInterArea);
    // Bilinear affine rows of 8U and 32F go through the row kernels, and so
    // do bilinear rows of given positions of 8U and of 32F from 32F.
    const bool fast_affine = (affine || lines) && pixel.method == kInterLinear &&
                             (std::is_same<T, uchar>::value || std::is_same<T, float>::value);
    constexpr bool map_kernels = std::is_same<T, uchar>::value || std::is_same<S, float>::value;
    const bool fast_map = map_kernels && pixel.method == kInterLinear;
    // Per channel of a pixel: its position, then the taps of the method (the
    // bilinear row kernels do a pixel's four taps in vector lanes).
    const double taps =
        pixel.method == kInterNearest ? 1 : pixel.method == kInterLinear ? (fast_affine || fast_map ? 1 : 4) : 16;
    const double px = static_cast<double>(out.rows) * width;
    const Work work = Work::bytes(px * static_cast<double>(out.elem_size()) * 2) + Work::ops(px * (4 + 3 * taps * s.cn));
    parallel_run(0, out.rows, work, [&](std::int64_t lo, std::int64_t hi) {
        std::vector<int> pending(fast_affine || fast_map ? static_cast<size_t>(width) : 0);
        AffineRows arows{affine, std::is_same<T, uchar>::value ? double(1 << 19) : double(1 << 30), lines};
        arows.fix_step();
        if constexpr (std::is_same<T, uchar>::value || std::is_same<T, float>::value) {
            if (fast_affine &&
                affine_tiles<T, S>(s, pixel, arows, static_cast<int>(lo), static_cast<int>(hi), out, pending.data()))
                return;
        }
        // The positions of a row (the affine rows through the kernels need
        // none).
        std::vector<double> sx(static_cast<size_t>(width)), sy(static_cast<size_t>(width));
        const SourceArea area = area_of(s, sizeof(S));
        for (std::int64_t y = lo; y < hi; ++y) {
            T* o = reinterpret_cast<T*>(out.ptr(static_cast<int>(y)));
            if constexpr (std::is_same<T, uchar>::value || std::is_same<T, float>::value) {
                if (fast_affine && arows.in_range(static_cast<int>(y), width)) {
                    arows.row(s, area, pixel, static_cast<int>(y), 0, width, o, pending.data());
                    continue;
                }
                if (fast_affine && fixed8) {
                    // 8U rows beyond the fixed-point range: the exact path.
                    const double bx = arows.bx(static_cast<int>(y)), by = arows.by(static_cast<int>(y));
                    for (int x = 0; x < width; ++x)
                        pixel(arows.dx(static_cast<int>(y)) * x + bx, arows.dy(static_cast<int>(y)) * x + by,
                              o + static_cast<std::ptrdiff_t>(x) * s.cn);
                    continue;
                }
            }
            rows(static_cast<int>(y), width, sx.data(), sy.data());
            if constexpr (map_kernels) {
                if (fast_map) {
                    map_row<T>(s, area, pixel, sx.data(), sy.data(), width, o, pending.data());
                    continue;
                }
            }
            if (pixel.method == kInterLinear) {
                linear_row(s, pixel, sx.data(), sy.data(), width, o);
                continue;
            }
            for (int x = 0; x < width; ++x) pixel(sx[x], sy[x], o + static_cast<std::ptrdiff_t>(x) * s.cn);
        }
    });
}

}  // namespace

bool sampling_source_ok(const Mat& src) {
    if (src.empty() || src.dims != 2 || src.channels() > 4) return false;
    const int d = src.depth();
    return d == ZN_8U || d == ZN_16U || d == ZN_16S || d == ZN_32F || d == ZN_64F;
}

void check_raster_size(std::int64_t width, std::int64_t height, const char* what, const char* func) {
    if (width > 0 && height > 0 && width * height > (std::int64_t(1) << 26)) {
        throw_library_error<exceptions::ArgumentsError>(
            std::string(what) + " asks for " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than 2^26",
            func, ZN_SOURCE_FILE, __LINE__);
    }
}

namespace {

// float_out: 8U and 16U sources give 32F pixels (the values of the source
// converted first).
bool sample_any(const Mat& src, Mat& dst, int width, int height, const PositionRow& rows, const double* affine,
                int method, int border_mode, const Scalar& value, bool float_out = false,
                const double* lines = nullptr) {
    const bool isolated = (border_mode & kBorderIsolated) != 0;
    const int border = border_mode & ~kBorderIsolated;
    if (!sampling_source_ok(src) || !method_known(method) || !border_known(border) || width <= 0 || height <= 0)
        return false;
    check_raster_size(width, height, "the destination size", "sample_image");
    const Source s = source_of(src, isolated);
    float_out = float_out && (src.depth() == ZN_8U || src.depth() == ZN_16U);
    Target target(src, dst, width, height, border == kBorderTransparent,
                  float_out ? ZN_MAKETYPE(ZN_32F, src.channels()) : -1);
    Mat& out = target.out();
    if (float_out) {
        if (src.depth() == ZN_8U)
            sample_rows<float, uchar>(s, out, rows, affine, method, border, value, lines);
        else
            sample_rows<float, ushort>(s, out, rows, affine, method, border, value, lines);
        target.finish();
        return true;
    }
    switch (src.depth()) {
        case ZN_8U: sample_rows<uchar>(s, out, rows, affine, method, border, value, lines); break;
        case ZN_16U: sample_rows<ushort>(s, out, rows, affine, method, border, value, lines); break;
        case ZN_16S: sample_rows<short>(s, out, rows, affine, method, border, value, lines); break;
        case ZN_32F: sample_rows<float>(s, out, rows, affine, method, border, value, lines); break;
        default: sample_rows<double>(s, out, rows, affine, method, border, value, lines); break;
    }
    target.finish();
    return true;
}

}  // namespace

bool sample_image(const Mat& src, Mat& dst, int width, int height, const PositionRow& rows, int method,
                  int border_mode, const Scalar& value) {
    return sample_any(src, dst, width, height, rows, nullptr, method, border_mode, value);
}

bool sample_lines(const Mat& src, Mat& dst, int width, int height, const double* lines, int border_mode,
                  bool float_out) {
    return sample_any(
        src, dst, width, height,
        [lines](int y, int n, double* sx, double* sy) {
            const double* l = lines + 4 * static_cast<std::ptrdiff_t>(y);
            for (int x = 0; x < n; ++x) {
                sx[x] = l[2] * x + l[0];
                sy[x] = l[3] * x + l[1];
            }
        },
        nullptr, kInterLinear, border_mode, Scalar(), float_out, lines);
}

namespace {

bool affine_any(const Mat& src, Mat& dst, int width, int height, const double m[6], int method, int border_mode,
                const Scalar& value, bool float_out) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    return sample_any(
        src, dst, width, height,
        [=](int y, int n, double* sx, double* sy) {
            const double bx = b * y + c, by = e * y + f;
            for (int x = 0; x < n; ++x) {
                sx[x] = a * x + bx;
                sy[x] = d * x + by;
            }
        },
        m, method, border_mode, value, float_out);
}

}  // namespace

bool sample_affine(const Mat& src, Mat& dst, int width, int height, const double m[6], int method,
                   int border_mode, const Scalar& value) {
    return affine_any(src, dst, width, height, m, method, border_mode, value, false);
}

bool sample_affine_as_float(const Mat& src, Mat& dst, int width, int height, const double m[6], int method,
                            int border_mode, const Scalar& value) {
    return affine_any(src, dst, width, height, m, method, border_mode, value, true);
}

void sample_patch(const Mat& image, int width, int height, const double m[6], int depth, Mat& patch) {
    const int mode = kBorderReplicate | kBorderIsolated;
    if (depth == image.depth()) {
        sample_affine(image, patch, width, height, m, kInterLinear, mode, Scalar());
        return;
    }
    if (depth == ZN_32F && (image.depth() == ZN_8U || image.depth() == ZN_16U)) {
        // The float rows read the source's values directly: the same as
        // sampling the converted image.
        sample_affine_as_float(image, patch, width, height, m, kInterLinear, mode, Scalar());
        return;
    }
    // The taps of the grid's four corners bound those of every sample; only
    // the part of the image they reach is converted. Clamped to the image,
    // so its edges replicate as the image's own do.
    double lo_x = HUGE_VAL, hi_x = -HUGE_VAL, lo_y = HUGE_VAL, hi_y = -HUGE_VAL;
    for (int k = 0; k < 4; ++k) {
        const double x = (k & 1) ? width - 1 : 0, y = (k & 2) ? height - 1 : 0;
        const double sx = m[0] * x + m[1] * y + m[2], sy = m[3] * x + m[4] * y + m[5];
        lo_x = std::min(lo_x, sx);
        hi_x = std::max(hi_x, sx);
        lo_y = std::min(lo_y, sy);
        hi_y = std::max(hi_y, sy);
    }
    const double lim = 1 << 30;
    auto span = [&](double a, double b, int len, int& lo, int& hi) {
        // NaN bounds take the whole axis.
        const double fa = std::floor(a) >= -lim ? std::min(std::floor(a), lim) : -lim;
        const double fb = std::floor(b) + 2 <= lim ? std::max(std::floor(b) + 2, -lim) : lim;
        lo = static_cast<int>(std::min(std::max(fa, 0.0), static_cast<double>(len - 1)));
        hi = static_cast<int>(std::min(std::max(fb, static_cast<double>(lo + 1)), static_cast<double>(len)));
    };
    int x0, x1, y0, y1;
    span(lo_x, hi_x, image.cols, x0, x1);
    span(lo_y, hi_y, image.rows, y0, y1);
    Mat part;
    image(Range(y0, y1), Range(x0, x1)).convert_to(part, depth);
    const double shifted[6] = {m[0], m[1], m[2] - x0, m[3], m[4], m[5] - y0};
    sample_affine(part, patch, width, height, shifted, kInterLinear, mode, Scalar());
}

// ---- Separable resampling ------------------------------------------------

namespace {

// Taps of one axis: for destination i, k taps at source positions first[i]
// + j (replicated into the source) with weights w[i * k + j].
template <class WT>
struct AxisTable {
    int k = 1;
    std::vector<int> first;
    std::vector<WT> w;
};

template <class WT>
AxisTable<WT> axis_table(int src_len, int dst_len, int method) {
    AxisTable<WT> t;
    const double s = static_cast<double>(src_len) / dst_len;
    const bool area = method == kInterArea && s > 1;
    if (area)
        t.k = static_cast<int>(std::ceil(s)) + (s == std::floor(s) ? 0 : 1);
    else
        t.k = method == kInterNearest ? 1 : method == kInterCubic ? 4 : 2;
    t.first.resize(static_cast<size_t>(dst_len));
    t.w.assign(static_cast<size_t>(dst_len) * t.k, WT(0));
    if (!area && method != kInterNearest && method != kInterCubic) {
        // Bilinear: axis_taps' two taps, element by element.
        int* first = t.first.data();
        WT* w = t.w.data();
        for (int i = 0; i < dst_len; ++i) {
            const double c = (i + 0.5) * s - 0.5;
            const int i0 = ifloor(c);
            const double f = c - i0;
            first[i] = i0;
            w[2 * i] = static_cast<WT>(1 - f);
            w[2 * i + 1] = static_cast<WT>(f);
        }
        return t;
    }
    for (int i = 0; i < dst_len; ++i) {
        WT* w = &t.w[static_cast<size_t>(i) * t.k];
        if (area) {
            const double lo = i * s, hi = (i + 1) * s;
            const int j0 = static_cast<int>(std::floor(lo));
            t.first[static_cast<size_t>(i)] = j0;
            for (int j = 0; j < t.k; ++j) {
                const double a = std::max(lo, static_cast<double>(j0 + j));
                const double b = std::min(hi, static_cast<double>(j0 + j + 1));
                w[j] = b > a ? static_cast<WT>((b - a) / s) : WT(0);
            }
            continue;
        }
        const double c = (i + 0.5) * s - 0.5;
        int pos[4];
        double wd[4];
        axis_taps(c, method == kInterArea ? kInterLinear : method, pos, wd);
        t.first[static_cast<size_t>(i)] = pos[0];
        for (int j = 0; j < t.k; ++j) w[j] = static_cast<WT>(wd[j]);
    }
    return t;
}

inline int clamp_index(int p, int len) { return p < 0 ? 0 : p >= len ? len - 1 : p; }

// The row kernels by element type: horizontal pass, vertical sums, store.
#define ZN_RESIZE_KERNELS(T, WT, sfx)                                                                  \
    inline void hpass(const SamplingKernels& k, const T* s, WT* h, const RowTaps<WT>& t) {            \
        k.hpass_##sfx(s, h, t);                                                                      \
    }                                                                                                \
    inline void vsum(const SamplingKernels& k, const T* const* r, const WT* w, int n, WT* acc, size_t len) { \
        k.vsum_##sfx(r, w, n, acc, len);                                                             \
    }                                                                                                \
    inline void store(const SamplingKernels& k, const WT* acc, T* o, size_t n) { k.store_##sfx(acc, o, n); }
ZN_RESIZE_KERNELS(uchar, float, 8u)
ZN_RESIZE_KERNELS(ushort, float, 16u)
ZN_RESIZE_KERNELS(short, float, 16s)
ZN_RESIZE_KERNELS(float, float, 32f)
ZN_RESIZE_KERNELS(double, double, 64f)
#undef ZN_RESIZE_KERNELS

// The horizontal taps of a row of dw pixels of cn channels, planar (tap j of
// every element, then tap j + 1), edges replicated into a source row of sw
// pixels.
template <class WT>
struct PlanarTaps {
    int k;
    std::vector<int> xo;
    std::vector<WT> w;

    std::vector<int> near, window;
    std::vector<uchar> windows;
    bool one_channel;

    // The blocks of 8 elements below `pairs` whose taps all lie within 4
    // runs of 8 elements of a row of len elements: the first element of the
    // runs (-1 for none) and their count.
    void windows_below(int pairs, int len) {
        const int n = static_cast<int>(xo.size() / static_cast<size_t>(k));
        window.assign(static_cast<size_t>(pairs / 8), -1);
        windows.assign(window.size(), 0);
        for (int b = 0; b < static_cast<int>(window.size()); ++b) {
            int lo = xo[static_cast<size_t>(b) * 8], hi = lo;
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < 8; ++i) {
                    const int o = xo[static_cast<size_t>(j) * n + static_cast<size_t>(b) * 8 + i];
                    lo = std::min(lo, o);
                    hi = std::max(hi, o);
                }
            const int runs = (hi - lo) / 8 + 1;
            const int from = std::min(lo, len - 8 * runs);
            if (runs > 4 || from < 0) continue;
            window[static_cast<size_t>(b)] = from;
            windows[static_cast<size_t>(b)] = static_cast<uchar>(runs);
        }
    }

    // The taps of a row of len elements, the first `wide` of them gathered;
    // with `blocks`, the blocks of pairs that lie within 16 elements.
    RowTaps<WT> taps(int wide, int len, bool blocks) {
        const int n = static_cast<int>(xo.size() / static_cast<size_t>(k));
        // Two taps at adjacent offsets from `pairs` to `wide`.
        int pairs = wide;
        if (k == 2) {
            int e = wide;
            while (e > 0 && xo[static_cast<size_t>(n + e - 1)] == xo[static_cast<size_t>(e - 1)] + 1) --e;
            pairs = (e + 7) & ~7;
        }
        near.assign(blocks && k == 2 ? static_cast<size_t>(wide / 8) : 0, -1);
        for (int b = pairs / 8; b < static_cast<int>(near.size()); ++b) {
            const auto first = xo.begin() + b * 8;
            // (With one channel the block's first and last offsets bound it.)
            const int lo = one_channel ? first[0] : *std::min_element(first, first + 8);
            const int hi = (one_channel ? first[7] : *std::max_element(first, first + 8)) + 1;
            if (hi - lo <= 15 && lo + 16 <= len) near[static_cast<size_t>(b)] = lo;
        }
        windows_below(pairs, len);
        return RowTaps<WT>{k,        n,
                           wide,     pairs,
                           xo.data(), w.data(),
                           near.empty() ? nullptr : near.data(), window.empty() ? nullptr : window.data(),
                           windows.data()};
    }

    PlanarTaps(const AxisTable<WT>& t, int sw, int dw, int cn) : k(t.k), one_channel(cn == 1) {
        const size_t n = static_cast<size_t>(dw) * cn;
        xo.resize(n * k);
        w.resize(n * k);
        if (cn == 1) {
            // One channel: tap j of every element in a run of its own.
            const int* first = t.first.data();
            const WT* tw = t.w.data();
            for (int j = 0; j < k; ++j) {
                int* xj = xo.data() + static_cast<size_t>(j) * n;
                WT* wj = w.data() + static_cast<size_t>(j) * n;
                for (int i = 0; i < dw; ++i) {
                    xj[i] = clamp_index(first[i] + j, sw);
                    wj[i] = tw[static_cast<size_t>(i) * k + j];
                }
            }
            return;
        }
        for (int i = 0; i < dw; ++i)
            for (int c = 0; c < cn; ++c)
                for (int j = 0; j < k; ++j) {
                    const size_t e = static_cast<size_t>(i) * cn + c + j * n;
                    xo[e] = clamp_index(t.first[static_cast<size_t>(i)] + j, sw) * cn + c;
                    w[e] = t.w[static_cast<size_t>(i) * k + j];
                }
    }

    // The leading elements, in whole vectors of 8, whose every tap offset
    // leaves `room` elements of a row of len elements to its end.
    int wide(int len, int room) const {
        const size_t n = xo.size() / static_cast<size_t>(k);
        const auto ok = [&](size_t e) {
            for (int j = 0; j < k; ++j)
                if (xo[e + j * n] + room > len) return false;
            return true;
        };
        size_t e = 0;
        if (one_channel) {
            // One channel: each tap's offsets never fall from one element to
            // the next (an axis's first taps never do, nor their clamping), so
            // the elements that leave room are the leading ones: counted from
            // the end.
            e = n;
            while (e > 0 && !ok(e - 1)) --e;
        } else {
            while (e < n && ok(e)) ++e;
        }
        return static_cast<int>(e & ~size_t(7));
    }
};

// The copies of a row of nearest pixels of `size` bytes, values of `values`
// bytes taking 0 added (NearestRow): the source pixel of each destination
// pixel, and, where every block of the destination row takes its bytes
// from a few loads within the source row, the blocks' loads and picks:
// blocks of 16 bytes for pixels of 1 to 3 bytes (at most kNearestLoads
// loads), of eight 4-byte lanes for pixels of 4 and 8 bytes (at most four;
// wider pixels, and lanes from more loads, copy as fast whole).
struct NearestTaps {
    int size = 0, values = 0, unit = 0;
    std::vector<int> xs, base, lanes;
    std::vector<uchar> loads, masks;

    template <class WT>
    NearestTaps(const AxisTable<WT>& tx, int sw, int dw, int n, int value_size)
        : size(n), values(value_size), xs(static_cast<size_t>(dw)) {
        for (int x = 0; x < dw; ++x) xs[static_cast<size_t>(x)] = clamp_index(tx.first[static_cast<size_t>(x)], sw);
        const std::int64_t src_bytes = static_cast<std::int64_t>(sw) * n, dst_bytes = static_cast<std::int64_t>(dw) * n;
        // Offsets stay within int.
        if (src_bytes >= (std::int64_t(1) << 30) || dst_bytes >= (std::int64_t(1) << 30)) return;
        if (n <= 3) unit = 1;
        else if (n == 4 || n == 8) unit = 4;
        else return;
        if (!build_blocks(static_cast<int>(src_bytes), static_cast<int>(dst_bytes))) {
            // A block the loads cannot serve: the whole row pixel by pixel.
            base.clear();
            loads.clear();
            masks.clear();
            lanes.clear();
        }
    }

    // Blocks of `per` units (of `unit` bytes) each, loads of as many.
    bool build_blocks(int src_bytes, int dst_bytes) {
        const int per = unit == 1 ? 16 : 8, block = per * unit;
        const int blocks = dst_bytes / block, src_units = src_bytes / unit;
        base.resize(static_cast<size_t>(blocks));
        loads.resize(static_cast<size_t>(blocks));
        if (unit == 1) masks.assign(static_cast<size_t>(blocks) * 16 * kNearestLoads, 0x80);
        else lanes.resize(static_cast<size_t>(blocks) * 8);
        int at[16];
        for (int b = 0; b < blocks; ++b) {
            // The source unit of each destination unit of the block.
            for (int j = 0; j < per; ++j) {
                const int e = b * block + j * unit;
                at[j] = (xs[static_cast<size_t>(e / size)] * size + e % size) / unit;
            }
            const int lo = *std::min_element(at, at + per), hi = *std::max_element(at, at + per);
            const int k = (hi - lo) / per + 1;
            const int from = std::min(lo, src_units - per * k);
            if (k > (unit == 1 ? kNearestLoads : 4) || from < 0) return false;
            base[static_cast<size_t>(b)] = from * unit;
            loads[static_cast<size_t>(b)] = static_cast<uchar>(k);
            for (int j = 0; j < per; ++j) {
                const int rel = at[j] - from;
                if (unit == 1)
                    masks[(static_cast<size_t>(b) * kNearestLoads + static_cast<size_t>(rel / 16)) * 16 + static_cast<size_t>(j)] =
                        static_cast<uchar>(rel % 16);
                else
                    lanes[static_cast<size_t>(b) * 8 + static_cast<size_t>(j)] = rel;
            }
        }
        return true;
    }

    NearestRow row() const {
        return NearestRow{size,        values,       static_cast<int>(xs.size()), xs.data(), unit,
                          static_cast<int>(base.size()), base.data(), loads.data(), masks.data(), lanes.data()};
    }
};

// The tables of a resize, kept per thread for the next ones of the same
// sizes and method (a caller rescaling many crops of one size builds them
// once; one rescaling a crop to a few sizes in turn, once per size).
template <class WT>
struct ResizeTables {
    int key[7] = {0, 0, 0, 0, 0, 0, 0};
    bool filled = false;
    AxisTable<WT> tx, ty;
    std::unique_ptr<PlanarTaps<WT>> planar;     // none for kInterNearest
    std::unique_ptr<NearestTaps> nearest;      // kInterNearest's alone
};

constexpr std::size_t kKeptTables = 8;

template <class WT>
struct KeptTables {
    std::array<ResizeTables<WT>, kKeptTables> sets;
    std::size_t next = 0;  // the set replaced next, the oldest
};

// (Nearest pixels copy their source pixels of esz bytes, values of
// value_size bytes taking 0 added: they take no planar taps, but copies by
// the pixel's size.)
template <class WT>
ResizeTables<WT>& resize_tables(int sw, int sh, int dw, int dh, int cn, int method, int esz = 0,
                                int value_size = 0) {
    thread_local KeptTables<WT> kept_here;
    KeptTables<WT>& kept = kept_here;
    const int key[7] = {sw, sh, dw, dh, cn, method, esz + 64 * value_size};
    for (ResizeTables<WT>& t : kept.sets)
        if (t.filled && std::equal(key, key + 7, t.key)) return t;
    // Built apart from the thread's store, then moved in.
    AxisTable<WT> tx = axis_table<WT>(sw, dw, method);
    AxisTable<WT> ty = axis_table<WT>(sh, dh, method);
    std::unique_ptr<PlanarTaps<WT>> planar;
    std::unique_ptr<NearestTaps> nearest;
    if (method == kInterNearest) nearest = std::make_unique<NearestTaps>(tx, sw, dw, esz, value_size);
    else planar = std::make_unique<PlanarTaps<WT>>(tx, sw, dw, cn);
    ResizeTables<WT>& t = kept.sets[kept.next];
    kept.next = (kept.next + 1) % kKeptTables;
    t.filled = false;
    t.tx = std::move(tx);
    t.ty = std::move(ty);
    t.planar = std::move(planar);
    t.nearest = std::move(nearest);
    std::copy(key, key + 7, t.key);
    t.filled = true;
    return t;
}

// True when every destination row y weighs source row y alone, by one (a
// height kept, whatever the method: the vertical taps sit on whole rows).
template <class WT>
bool rows_kept(const AxisTable<WT>& ty, int sh) {
    if (static_cast<int>(ty.first.size()) != sh) return false;
    for (int y = 0; y < sh; ++y) {
        const WT* w = &ty.w[static_cast<size_t>(y) * ty.k];
        for (int j = 0; j < ty.k; ++j) {
            if (w[j] == 0) continue;
            if (w[j] != 1 || clamp_index(ty.first[static_cast<size_t>(y)] + j, sh) != y) return false;
        }
    }
    return true;
}

// kInterNearest: each destination pixel a copy of its source pixel (tx's
// and ty's single taps, clamped; the row kernels' copies, floating values
// with 0 added as the separable passes' sums from 0 did, so the pixels stay
// those), a destination row whose source row is the one of the row above
// it in the stripe, a copy of that row.
void nearest_rows(const Mat& src, Mat& out, const NearestTaps& taps, const AxisTable<float>& ty) {
    const SamplingKernels& kern = sampling_kernels();
    const NearestRow r = taps.row();
    const int sh = src.rows, dh = out.rows;
    const size_t row_bytes = static_cast<size_t>(out.cols) * static_cast<size_t>(r.size);
    const double pixels = static_cast<double>(out.cols) * dh;
    const Work work = Work::bytes(2 * pixels * r.size) + Work::ops(pixels);
    const uchar* const s0 = src.data;
    uchar* const d0 = out.data;
    const std::ptrdiff_t sstep = static_cast<std::ptrdiff_t>(src.step[0]), dstep = static_cast<std::ptrdiff_t>(out.step[0]);
    const int* const first = ty.first.data();
    parallel_run(0, dh, work, [=, &kern, &r](std::int64_t lo, std::int64_t hi) {
        int above = -1;
        for (std::int64_t y = lo; y < hi; ++y) {
            const int sy = clamp_index(first[y], sh);
            uchar* row = d0 + y * dstep;
            if (sy == above) std::memcpy(row, row - dstep, row_bytes);
            else kern.nearest(s0 + sy * sstep, r, row);
            above = sy;
        }
    });
}

template <class T, class WT>
void resample_typed(const Mat& src, Mat& out, int method, bool rows_alone) {
    const SamplingKernels& kern = sampling_kernels();
    const int cn = src.channels();
    const int sw = src.cols, sh = src.rows, dw = out.cols, dh = out.rows;
    ResizeTables<WT>& tables = resize_tables<WT>(sw, sh, dw, dh, cn, method);
    const AxisTable<WT>& tx = tables.tx;
    const AxisTable<WT>& ty = tables.ty;
    PlanarTaps<WT>& planar = *tables.planar;
    const size_t row_len = static_cast<size_t>(dw) * cn;
    const int src_len = sw * cn;
    // The vector loads read 4 bytes at each offset; wider elements are not
    // gathered.
    const bool gathered = std::is_same<WT, float>::value;
    const int ky = ty.k;
    // The vertical taps over the source row, the horizontal ones over the
    // destination row (in vector lanes of four where gathered).
    const double lanes = gathered ? 4 : 1;
    const double row_work = (static_cast<double>(ky) * src_len + static_cast<double>(tx.k) * row_len) / lanes;
    const Work work = Work::ops(row_work * dh) +
                      Work::bytes((static_cast<double>(src_len) * sh + static_cast<double>(row_len) * dh) * sizeof(T));
    if (rows_alone && dh == sh && (std::is_integral<T>::value || dw > sw) && rows_kept(ty, sh)) {
        // The height kept: each destination row is its source row's
        // horizontal pass. The two-axis paths add that pass (shrinking, the
        // source row ahead of it) to 0 by weight one: integer depths store
        // the pass as it is (their values are exact as floats, and the only
        // change, -0 to +0, clamps to 0); floats keep the addition after the
        // pass, and shrinking (where a row of tiny values added first can
        // pass a zero of another sign) go the two-axis way.
        const RowTaps<WT> taps = planar.taps(gathered ? planar.wide(src_len, static_cast<int>(4 / sizeof(T))) : 0,
                                             src_len, std::is_same<T, float>::value);
        parallel_run(0, dh, work, [&](std::int64_t lo, std::int64_t hi) {
            std::vector<WT> h(row_len), acc(std::is_integral<T>::value ? 0 : row_len);
            const WT one = 1;
            for (std::int64_t y = lo; y < hi; ++y) {
                T* o = reinterpret_cast<T*>(out.ptr(static_cast<int>(y)));
                hpass(kern, reinterpret_cast<const T*>(src.ptr(static_cast<int>(y))), h.data(), taps);
                if (std::is_integral<T>::value) {
                    store(kern, h.data(), o, row_len);
                } else {
                    const WT* r = h.data();
                    vsum(kern, &r, &one, 1, acc.data(), row_len);
                    store(kern, acc.data(), o, row_len);
                }
            }
        });
        return;
    }
    if (dh <= sh && dw <= sw) {
        // Shrinking: each source row serves about one destination row, so the
        // vertical sums come first, over whole source rows, then one
        // horizontal pass.
        const RowTaps<WT> taps = planar.taps(gathered ? planar.wide(src_len, 1) : 0, src_len, gathered);
        // Floats with the height kept: the vertical sum of row y is 0 + the
        // source row (its one weight is one), and the horizontal pass goes
        // straight into the destination (the store of floats copies).
        const bool kept = rows_alone && std::is_floating_point<T>::value && dh == sh && rows_kept(ty, sh);
        parallel_run(0, dh, work, [&](std::int64_t lo, std::int64_t hi) {
            std::vector<WT> col(static_cast<size_t>(src_len)), acc(row_len);
            std::vector<const T*> rows(static_cast<size_t>(ky));
            for (std::int64_t y = lo; y < hi; ++y) {
                if (kept) {
                    const T* r = reinterpret_cast<const T*>(src.ptr(static_cast<int>(y)));
                    for (size_t i = 0; i < col.size(); ++i) col[i] = WT(0) + static_cast<WT>(r[i]);
                    hpass(kern, static_cast<const WT*>(col.data()), reinterpret_cast<WT*>(out.ptr(static_cast<int>(y))), taps);
                    continue;
                }
                const int first = ty.first[static_cast<size_t>(y)];
                for (int j = 0; j < ky; ++j) rows[static_cast<size_t>(j)] = reinterpret_cast<const T*>(src.ptr(clamp_index(first + j, sh)));
                vsum(kern, rows.data(), &ty.w[static_cast<size_t>(y) * ky], ky, col.data(), col.size());
                hpass(kern, static_cast<const WT*>(col.data()), acc.data(), taps);
                store(kern, acc.data(), reinterpret_cast<T*>(out.ptr(static_cast<int>(y))), row_len);
            }
        });
        return;
    }
    const RowTaps<WT> taps = planar.taps(gathered ? planar.wide(src_len, static_cast<int>(4 / sizeof(T))) : 0,
                                         src_len, std::is_same<T, float>::value);
    // Every stripe computes the horizontal rows its first row needs again.
    parallel_run(0, dh, work.min_stripe(4 * ky), [&](std::int64_t lo, std::int64_t hi) {
        // A ring of ky horizontal rows, keyed by their (unreplicated) position.
        std::vector<WT> ring(row_len * ky);
        std::vector<long> tag(static_cast<size_t>(ky), std::numeric_limits<long>::min());
        std::vector<const WT*> rows(static_cast<size_t>(ky));
        std::vector<WT> acc(row_len);
        for (std::int64_t y = lo; y < hi; ++y) {
            const int first = ty.first[static_cast<size_t>(y)];
            for (int j = 0; j < ky; ++j) {
                const int pos = first + j;
                const size_t slot = static_cast<size_t>(((pos % ky) + ky) % ky);
                WT* h = &ring[slot * row_len];
                if (tag[slot] != pos) {
                    tag[slot] = pos;
                    hpass(kern, reinterpret_cast<const T*>(src.ptr(clamp_index(pos, sh))), h, taps);
                }
                rows[static_cast<size_t>(j)] = h;
            }
            vsum(kern, rows.data(), &ty.w[static_cast<size_t>(y) * ky], ky, acc.data(), row_len);
            store(kern, acc.data(), reinterpret_cast<T*>(out.ptr(static_cast<int>(y))), row_len);
        }
    });
}

}  // namespace

bool resample(const Mat& src, Mat& dst, int width, int height, int method, bool rows_alone) {
    if (!sampling_source_ok(src) || !method_known(method) || width <= 0 || height <= 0) return false;
    check_raster_size(width, height, "the destination size", "resize");
    Target target(src, dst, width, height, false);
    Mat& out = target.out();
    if (method == kInterNearest) {
        const int values = src.depth() == ZN_32F ? 4 : src.depth() == ZN_64F ? 8 : 0;
        const ResizeTables<float>& t = resize_tables<float>(src.cols, src.rows, width, height, src.channels(),
                                                            kInterNearest, static_cast<int>(src.elem_size()), values);
        nearest_rows(src, out, *t.nearest, t.ty);
        target.finish();
        return true;
    }
    switch (src.depth()) {
        case ZN_8U: resample_typed<uchar, float>(src, out, method, rows_alone); break;
        case ZN_16U: resample_typed<ushort, float>(src, out, method, rows_alone); break;
        case ZN_16S: resample_typed<short, float>(src, out, method, rows_alone); break;
        case ZN_32F: resample_typed<float, float>(src, out, method, rows_alone); break;
        default: resample_typed<double, double>(src, out, method, rows_alone); break;
    }
    target.finish();
    return true;
}

}  // namespace detail
}  // namespace zenv
