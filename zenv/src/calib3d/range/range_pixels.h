#pragma once

// Reading range images: the point of a pixel, the used pixels of the masked
// tools, the height above a plane. Rules in zenv/calib3d/range_image.h.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calib3d/shapes/vec3.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/rect.h"
#include "zenv/calib3d/range_image.h"

namespace zenv {
namespace detail {

// An offset of finite numbers, a resolution of positive ones: what the
// setters take (an image loaded from an archive may hold others).
inline bool offset_ok(double x, double y, double z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
inline bool resolution_ok(double x, double y, double z) {
    return x > 0 && y > 0 && z > 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The values of a range image with its offset and resolution.
class RangeView {
public:
    // False for an empty image, one of another type, or an offset or
    // resolution the setters refuse.
    bool read(const RangeImage &r) {
        const Mat &m = r.image_data_;
        if (m.empty() || m.dims != 2 || m.channels() != 1) return false;
        if (!offset_ok(r.offset_x_, r.offset_y_, r.offset_z_) ||
            !resolution_ok(r.resolution_x_, r.resolution_y_, r.resolution_z_))
            return false;
        depth_ = m.depth();
        if (depth_ != ZN_32F && depth_ != ZN_64F && depth_ != ZN_16U) return false;
        data_ = m.data;
        step_ = m.step.p[0];
        cols_ = m.cols;
        rows_ = m.rows;
        ox_ = r.offset_x_;
        oy_ = r.offset_y_;
        oz_ = r.offset_z_;
        rx_ = r.resolution_x_;
        ry_ = r.resolution_y_;
        rz_ = r.resolution_z_;
        return true;
    }

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int depth() const { return depth_; }
    double rx() const { return rx_; }
    double ry() const { return ry_; }
    double rz() const { return rz_; }
    double oz() const { return oz_; }
    double x_of(int col) const { return ox_ + col * rx_; }
    double y_of(int row) const { return oy_ + row * ry_; }

    // The raw value at (col, row); false where there is none (NaN, 0 in 16U).
    bool value(int col, int row, double &v) const {
        const uchar *p = data_ + static_cast<size_t>(row) * step_;
        if (depth_ == ZN_32F) {
            v = reinterpret_cast<const float *>(p)[col];
            return !std::isnan(v);
        }
        if (depth_ == ZN_64F) {
            v = reinterpret_cast<const double *>(p)[col];
            return !std::isnan(v);
        }
        const unsigned short u = reinterpret_cast<const unsigned short *>(p)[col];
        v = u;
        return u != 0;
    }
    // The bytes of a row.
    const uchar *row(int row) const { return data_ + static_cast<size_t>(row) * step_; }
    // The z of a value.
    double z_of(double v) const { return oz_ + v * rz_; }
    // The point of (col, row); false where the pixel holds no value.
    bool point(int col, int row, V3 &q) const {
        double v;
        if (!value(col, row, v)) return false;
        q = V3(x_of(col), y_of(row), z_of(v));
        return true;
    }

private:
    const uchar *data_ = nullptr;
    size_t step_ = 0;
    int cols_ = 0, rows_ = 0, depth_ = 0;
    double ox_ = 0, oy_ = 0, oz_ = 0, rx_ = 1, ry_ = 1, rz_ = 1;
};

// The mask of a masked tool: pixel (x, y) is used when the mask reads
// non-zero at (x − ox, y − oy); no mask uses every pixel.
class MaskView {
public:
    MaskView(const Mat &mask, const lumenfold::geometry::Point2i &offset)
        : data_(mask.empty() ? nullptr : mask.data), step_(mask.empty() ? 0 : mask.step.p[0]), cols_(mask.cols),
          rows_(mask.rows), ox_(offset.x), oy_(offset.y) {}
    bool used(int x, int y) const {
        if (!data_) return true;
        const std::int64_t mx = std::int64_t(x) - ox_, my = std::int64_t(y) - oy_;
        if (mx < 0 || my < 0 || mx >= cols_ || my >= rows_) return false;
        return data_[static_cast<size_t>(my) * step_ + static_cast<size_t>(mx)] != 0;
    }
    // The columns [a, b) of row y within [x0, x1) that the mask covers, and
    // the mask's bytes from column a on (null without a mask, which uses
    // every column); false when the mask covers none of them.
    bool row(int y, int x0, int x1, int &a, int &b, const uchar *&m) const {
        if (!data_) {
            a = x0;
            b = x1;
            m = nullptr;
            return x0 < x1;
        }
        const std::int64_t my = std::int64_t(y) - oy_;
        if (my < 0 || my >= rows_) return false;
        a = int(std::max<std::int64_t>(x0, ox_));
        b = int(std::min<std::int64_t>(x1, ox_ + cols_));
        if (a >= b) return false;
        m = data_ + static_cast<size_t>(my) * step_ + static_cast<size_t>(std::int64_t(a) - ox_);
        return true;
    }

private:
    const uchar *data_;
    size_t step_;
    int cols_, rows_;
    std::int64_t ox_, oy_;
};

// A tool's mask: empty, or a non-empty 2-D 8UC1 matrix.
inline bool mask_ok(const Mat &mask) { return !mask.empty() && mask.dims == 2 && mask.type() == ZN_8UC1; }
// The mask an execute measures with: none, or one set_mask takes (a tool
// loaded from an archive may hold another; it then measures nothing).
inline bool mask_usable(const Mat &mask) { return mask.empty() || mask_ok(mask); }

// A tail fraction of the height statistics: in [0, 0.5).
inline bool tail_frac_ok(double f) { return f >= 0 && f < 0.5; }

// The rectangle clipped to the image: columns [x0, x1), rows [y0, y1);
// false when nothing is left.
inline bool clip_rect(const lumenfold::geometry::Rect2i &rect, int cols, int rows, int &x0, int &y0, int &x1,
                      int &y1) {
    const std::int64_t lx = rect.min_corner.x, ly = rect.min_corner.y;
    const std::int64_t hx = lx + std::int64_t(rect.size.w), hy = ly + std::int64_t(rect.size.h);
    x0 = int(lx < 0 ? 0 : lx);
    y0 = int(ly < 0 ? 0 : ly);
    x1 = int(hx > cols ? cols : hx);
    y1 = int(hy > rows ? rows : hy);
    return x0 < x1 && y0 < y1;
}

// The signed height above a plane: n · (q − p0).
class Height {
public:
    explicit Height(const Plane3D &plane) : p0_(plane.point_), n_(plane.norm_) {}
    double operator()(const V3 &q) const { return n_.dot(q - p0_); }
    const V3 &normal() const { return n_; }
    const V3 &origin() const { return p0_; }

private:
    V3 p0_, n_;
};

// Heights above a plane along the rows of a range image: the same sums as
// Height, (n_x (x − p0_x) + n_y (y − p0_y)) + n_z (z − p0_z), with the x term
// of every column and the y term of every row worked out once, so that a row
// is one loop over its values.
class HeightRows {
public:
    // Columns [x0, x1) of the view.
    HeightRows(const RangeView &view, const Plane3D &plane, int x0, int x1)
        : view_(view), x0_(x0), columns_(size_t(x1 > x0 ? x1 - x0 : 0)) {
        const Height h(plane);
        n_ = h.normal();
        p0_ = h.origin();
        for (size_t i = 0; i < columns_.size(); ++i) columns_[i] = n_.x * (view.x_of(x0 + int(i)) - p0_.x);
    }
    // n_x (x − p0_x) of columns x0, x0 + 1, ….
    const double *column_terms() const { return columns_.data(); }
    // n_y (y − p0_y) of a row.
    double row_term(int row) const { return n_.y * (view_.y_of(row) - p0_.y); }
    // The z term of the heights, n_z (z − p0_z) of raw value v, as values a
    // row loop keeps in registers.
    struct ZTerm {
        double oz, rz, nz, p0z;
        double of(double v) const { return nz * ((oz + v * rz) - p0z); }
    };
    ZTerm z_term() const { return ZTerm{view_.oz(), view_.rz(), n_.z, p0_.z}; }
    // Row `row` of the view's values from column x0 on, as T.
    template <class T>
    const T *values(int row) const {
        return reinterpret_cast<const T *>(view_.row(row)) + x0_;
    }
    const V3 &normal() const { return n_; }
    const V3 &origin() const { return p0_; }

private:
    const RangeView &view_;
    int x0_;
    std::vector<double> columns_;
    V3 n_, p0_;
};

// Whether a raw value is one: not NaN, not 0 in 16U.
inline bool holds_value(float v) { return v == v; }
inline bool holds_value(double v) { return v == v; }
inline bool holds_value(unsigned short v) { return v != 0; }

// f(T()) with the element type of a range image's depth.
template <class F>
void with_range_type(int depth, F &&f) {
    if (depth == ZN_32F) f(float());
    else if (depth == ZN_64F) f(double());
    else f((unsigned short)0);
}

}  // namespace detail
}  // namespace zenv
