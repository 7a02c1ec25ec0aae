// Range image processing: the range filter and the height transform. Rules
// in zenv/calib3d/range_image.h.
//
// Both walk the image row by row, each row one loop over its values that
// the compiler turns into vector lanes (once more for AVX2 where the
// processor has it; no contraction, so both builds give the same bits): the
// heights from the column and row terms of detail::HeightRows, the outputs
// picked by selects, never by a branch per pixel.

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "calib3d/range/range_pixels.h"
#include "core/parallel/parallel.h"
#include "zenv/calib3d/range_image.h"

namespace zenv {

using detail::V3;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool known_fill(RangeImageProcessor::OuterFillType fill) {
    return fill == RangeImageProcessor::kFillZero || fill == RangeImageProcessor::kFillStaturatedTrunc ||
           fill == RangeImageProcessor::kFillPlaneValues;
}

// A value as stored in an image of element type T (16U: rounded and
// saturated, NaN as 0).
template <class T>
inline T stored(double v) {
    return static_cast<T>(v);
}
template <>
inline unsigned short stored<unsigned short>(double v) {
    return static_cast<unsigned short>(v == v ? std::nearbyint(std::min(std::max(v, 0.0), 65535.0)) : 0.0);
}

// The destination takes the source's offset and resolution and `image`.
void hand_over(const RangeImage &src, RangeImage &dst, const Mat &image, bool height_image) {
    const double ox = src.offset_x_, oy = src.offset_y_, oz = src.offset_z_;
    const double rx = src.resolution_x_, ry = src.resolution_y_, rz = src.resolution_z_;
    dst.image_data_ = image;
    dst.set_offset(ox, oy, height_image ? 0.0 : oz);
    dst.set_resolution(rx, ry, height_image ? 1.0 : rz);
}

// Rows in stripes on the thread pool; each pixel costs about `ops` vector
// operations and moves `bytes`.
template <class Row>
void for_rows(int rows, int cols, double ops, double bytes, Row &&row) {
    const double pixels = double(rows) * cols;
    detail::parallel_run(0, rows, detail::Work::ops(pixels * ops) + detail::Work::bytes(pixels * bytes),
                         [&](std::int64_t lo, std::int64_t hi) {
                             for (std::int64_t y = lo; y < hi; ++y) row(int(y));
                         });
}

bool avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// ---- The range filter's rows ---------------------------------------------------

// What a row of the range filter needs besides its values.
struct FilterRow {
    detail::HeightRows::ZTerm zt;
    double low, high;
    bool keep_inside, fill_invalid;
    RangeImageProcessor::OuterFillType fill;
    // The raw value at height t over a pixel, (p0_z + (t − x term − y term)
    // / n_z − o_z) / r_z, as the sum of a column's part, a row's part and
    // t·per_height (reciprocals of n_z and r_z taken once).
    const double *column_values;
    double per_height;
    // kFillStaturatedTrunc's height for pixels without a value.
    double empty_target;
};

template <class T, RangeImageProcessor::OuterFillType kFill>
inline void filter_row_t(const FilterRow &f, const double *ax, double by, double row_value, const T *__restrict p,
                         T *__restrict o, int n) {
    const detail::HeightRows::ZTerm zt = f.zt;
    const double low = f.low, high = f.high, per_height = f.per_height, empty = f.empty_target;
    const double *__restrict cv = f.column_values;
    const bool keep_inside = f.keep_inside, fill_invalid = f.fill_invalid;
    const T none = stored<T>(kNaN);
    for (int i = 0; i < n; ++i) {
        const T raw = p[i];
        const bool ok = detail::holds_value(raw);
        const double h = (ax[i] + by) + zt.of(double(raw));
        const bool inside = low <= h && h <= high;
        T fill;
        if (kFill == RangeImageProcessor::kFillZero) {
            fill = T(0);
        } else if (kFill == RangeImageProcessor::kFillPlaneValues) {
            fill = stored<T>(cv[i] + row_value);
        } else {
            const double t = ok ? (std::fabs(h - low) <= std::fabs(h - high) ? low : high) : empty;
            fill = stored<T>(cv[i] + row_value + t * per_height);
        }
        o[i] = (ok && inside == keep_inside) ? raw : ((ok || fill_invalid) ? fill : none);
    }
}

template <class T>
inline void filter_row(const FilterRow &f, const double *ax, double by, double rv, const T *p, T *o, int n) {
    switch (f.fill) {
        case RangeImageProcessor::kFillZero:
            filter_row_t<T, RangeImageProcessor::kFillZero>(f, ax, by, rv, p, o, n);
            break;
        case RangeImageProcessor::kFillStaturatedTrunc:
            filter_row_t<T, RangeImageProcessor::kFillStaturatedTrunc>(f, ax, by, rv, p, o, n);
            break;
        default: filter_row_t<T, RangeImageProcessor::kFillPlaneValues>(f, ax, by, rv, p, o, n); break;
    }
}

template <class T>
__attribute__((target("avx2"))) void filter_row_avx2(const FilterRow &f, const double *ax, double by, double rv,
                                                      const T *p, T *o, int n) {
    filter_row(f, ax, by, rv, p, o, n);
}

// ---- The height transform's rows ----------------------------------------------

struct HeightRow {
    detail::HeightRows::ZTerm zt;
    bool absolute;
    double offset, missing;
};

template <class T, class O, bool kAbsolute>
inline void height_row_t(const HeightRow &f, const double *ax, double by, const T *__restrict p, O *__restrict o,
                         int n) {
    const detail::HeightRows::ZTerm zt = f.zt;
    const double offset = f.offset;
    const O missing = static_cast<O>(f.missing);
    for (int i = 0; i < n; ++i) {
        const T raw = p[i];
        const double h = (ax[i] + by) + zt.of(double(raw));
        const O r = static_cast<O>((kAbsolute ? std::fabs(h) : h) + offset);
        o[i] = detail::holds_value(raw) ? r : missing;
    }
}

template <class T, class O>
inline void height_row(const HeightRow &f, const double *ax, double by, const T *p, O *o, int n) {
    if (f.absolute) height_row_t<T, O, true>(f, ax, by, p, o, n);
    else height_row_t<T, O, false>(f, ax, by, p, o, n);
}

template <class T, class O>
__attribute__((target("avx2"))) void height_row_avx2(const HeightRow &f, const double *ax, double by, const T *p,
                                                      O *o, int n) {
    height_row(f, ax, by, p, o, n);
}

}  // namespace

bool RangeImageProcessor::range_filter(const RangeImage &src, RangeImage &dst, const Plane3D &plane, double low,
                                       double high, bool keep_inside, bool fill_invalid, OuterFillType fill) {
    detail::RangeView view;
    if (!view.read(src) || !plane.valid() || !(low <= high) || !known_fill(fill)) return false;
    const detail::HeightRows rows(view, plane, 0, view.cols());
    const V3 n = rows.normal();
    if (fill != kFillZero && (!(std::fabs(n.z) > 0) || !(view.rz() != 0))) return false;
    FilterRow f;
    f.zt = rows.z_term();
    f.low = low;
    f.high = high;
    f.keep_inside = keep_inside;
    f.fill_invalid = fill_invalid;
    f.fill = fill;
    const double inv_nz = 1 / n.z, inv_rz = 1 / view.rz(), p0z = rows.origin().z;
    std::vector<double> column_values(size_t(view.cols()));
    for (size_t i = 0; i < column_values.size(); ++i) column_values[i] = -rows.column_terms()[i] * inv_nz * inv_rz;
    f.column_values = column_values.data();
    f.per_height = inv_nz * inv_rz;
    f.empty_target = std::min(std::max(0.0, low), high);
    Mat out(view.rows(), view.cols(), src.image_data_.type());
    detail::with_range_type(view.depth(), [&](auto zero) {
        using T = decltype(zero);
        for_rows(view.rows(), view.cols(), 4, 2.0 * sizeof(T), [&](int row) {
            const T *p = rows.values<T>(row);
            T *o = reinterpret_cast<T *>(out.ptr(row));
            const double by = rows.row_term(row), rv = ((p0z - view.oz()) - by * inv_nz) * inv_rz;
            if (avx2()) filter_row_avx2(f, rows.column_terms(), by, rv, p, o, view.cols());
            else filter_row(f, rows.column_terms(), by, rv, p, o, view.cols());
        });
    });
    hand_over(src, dst, out, false);
    return true;
}

bool RangeImageProcessor::transform_height(const RangeImage &src, RangeImage &dst, const Plane3D &plane, bool absolute,
                                           double offset, OuterFillType fill) {
    detail::RangeView view;
    if (!view.read(src) || !plane.valid() || !known_fill(fill)) return false;
    const detail::HeightRows rows(view, plane, 0, view.cols());
    HeightRow f;
    f.zt = rows.z_term();
    f.absolute = absolute;
    f.offset = offset;
    f.missing = fill == kFillZero ? kNaN : offset;
    const bool wide = view.depth() == ZN_64F;
    Mat out(view.rows(), view.cols(), wide ? ZN_64FC1 : ZN_32FC1);
    detail::with_range_type(view.depth(), [&](auto zero) {
        using T = decltype(zero);
        using O = std::conditional_t<std::is_same<T, double>::value, double, float>;
        for_rows(view.rows(), view.cols(), 2, double(sizeof(T) + sizeof(O)), [&](int row) {
            const T *p = rows.values<T>(row);
            O *o = reinterpret_cast<O *>(out.ptr(row));
            if (avx2()) height_row_avx2(f, rows.column_terms(), rows.row_term(row), p, o, view.cols());
            else height_row(f, rows.column_terms(), rows.row_term(row), p, o, view.cols());
        });
    });
    hand_over(src, dst, out, true);
    return true;
}

}  // namespace zenv
