// Distortion grids and the grid-based distortion of images, points,
// polygons and regions (zenv/calib3d/distortion.h).

#include "zenv/calib3d/distortion.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <immintrin.h>

#include "imgproc/sampling/sampling.h"
#include "zenv/core/rng.h"

namespace zenv {

using lumenfold::geometry::MultiPoint2f;
using lumenfold::geometry::MultiPolygon2f;
using GPoint = lumenfold::geometry::Point2f;
using lumenfold::geometry::Polygon2f;
using lumenfold::geometry::Ring2f;

namespace {

constexpr int kMaxSplinePoints = 1024;

struct P2 {
    double x, y;
};

double cross(const P2& a, const P2& b) { return a.x * b.y - a.y * b.x; }

std::vector<P2> points_of(const MultiPoint2f& g) {
    std::vector<P2> p(g.size());
    for (size_t i = 0; i < g.size(); ++i) p[i] = {g[i].x, g[i].y};
    return p;
}

// A k x k grid of points, row-major, whose cells are convex quadrilaterals
// of one orientation. Cell (i, j) has the corners a = (i, j), b = (i + 1,
// j), c = (i + 1, j + 1), d = (i, j + 1); a point of it is a + s E + t F +
// s t G with E = b - a, F = d - a, G = a - b - d + c.
class Mesh {
public:
    bool build(const std::vector<P2>& p) {
        const int n = static_cast<int>(p.size());
        int k = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
        if (k < 2 || k * k != n) return false;
        k_ = k;
        p_ = p;
        lo_ = hi_ = p[0];
        for (const P2& q : p) {
            lo_ = {std::min(lo_.x, q.x), std::min(lo_.y, q.y)};
            hi_ = {std::max(hi_.x, q.x), std::max(hi_.y, q.y)};
        }
        // An axis-aligned lattice (columns on one x, rows on one y, both
        // rising) finds its cells directly.
        axis_ = true;
        xs_.resize(k);
        ys_.resize(k);
        for (int i = 0; i < k; ++i) {
            xs_[i] = at(i, 0).x;
            ys_[i] = at(0, i).y;
        }
        for (int j = 0; j < k && axis_; ++j)
            for (int i = 0; i < k && axis_; ++i)
                axis_ = at(i, j).x == xs_[i] && at(i, j).y == ys_[j] && (i == 0 || xs_[i] > xs_[i - 1]) &&
                        (j == 0 || ys_[j] > ys_[j - 1]);
        int sign = 0;
        for (int j = 0; j + 1 < k; ++j)
            for (int i = 0; i + 1 < k; ++i) {
                const P2 c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                for (int m = 0; m < 4; ++m) {
                    const P2 &o = c[m], &nx = c[(m + 1) % 4], &pv = c[(m + 3) % 4];
                    const double z = cross({nx.x - o.x, nx.y - o.y}, {pv.x - o.x, pv.y - o.y});
                    const int sz = z > 0 ? 1 : (z < 0 ? -1 : 0);
                    if (sz == 0 || (sign != 0 && sz != sign)) return false;
                    sign = sz;
                }
            }
        return true;
    }

    int k() const { return k_; }
    bool axis_aligned() const { return axis_; }
    const P2& at(int i, int j) const { return p_[static_cast<size_t>(j) * k_ + i]; }

    // The point of bilinear coordinates (s, t) in cell (i, j).
    P2 eval(int i, int j, double s, double t) const {
        const P2 &a = at(i, j), &b = at(i + 1, j), &c = at(i + 1, j + 1), &d = at(i, j + 1);
        const double g = s * t;
        return {a.x + s * (b.x - a.x) + t * (d.x - a.x) + g * (a.x - b.x - d.x + c.x),
                a.y + s * (b.y - a.y) + t * (d.y - a.y) + g * (a.y - b.y - d.y + c.y)};
    }

    // Cell (i, j) as its corner a, its sides E = b - a and F = d - a, and its
    // twist G = a - b - d + c: the cell's point at (s, t) is a + s E + t F + s t G.
    struct Cell {
        P2 a, E, F, G;
    };
    Cell cell(int i, int j) const {
        const P2 &a = at(i, j), &b = at(i + 1, j), &c = at(i + 1, j + 1), &d = at(i, j + 1);
        return {a, {b.x - a.x, b.y - a.y}, {d.x - a.x, d.y - a.y}, {a.x - b.x - d.x + c.x, a.y - b.y - d.y + c.y}};
    }

    // What a Newton step toward q takes at (s, t): the residual r, the
    // Jacobian J and its determinant.
    struct Step {
        double rx, ry, j00, j01, j10, j11, det;
    };
    static Step step_at(const Cell& c, const P2& q, double s, double t) {
        Step st;
        st.rx = c.a.x + s * c.E.x + t * c.F.x + s * t * c.G.x - q.x;
        st.ry = c.a.y + s * c.E.y + t * c.F.y + s * t * c.G.y - q.y;
        st.j00 = c.E.x + t * c.G.x;
        st.j01 = c.F.x + s * c.G.x;
        st.j10 = c.E.y + t * c.G.y;
        st.j11 = c.F.y + s * c.G.y;
        st.det = st.j00 * st.j11 - st.j01 * st.j10;
        return st;
    }

    // The derivatives of eval by s and t at (s, t) in cell (i, j): (x_s, x_t,
    // y_s, y_t).
    void jacobian(int i, int j, double s, double t, double& xs, double& xt, double& ys, double& yt) const {
        const Cell c = cell(i, j);
        xs = c.E.x + t * c.G.x;
        xt = c.F.x + s * c.G.x;
        ys = c.E.y + t * c.G.y;
        yt = c.F.y + s * c.G.y;
    }

    // The shortest side of a cell.
    double narrowest() const {
        double m = HUGE_VAL;
        for (int j = 0; j < k_; ++j)
            for (int i = 0; i < k_; ++i) {
                const P2& a = at(i, j);
                if (i + 1 < k_) m = std::min(m, std::hypot(at(i + 1, j).x - a.x, at(i + 1, j).y - a.y));
                if (j + 1 < k_) m = std::min(m, std::hypot(at(i, j + 1).x - a.x, at(i, j + 1).y - a.y));
            }
        return m;
    }

    // The twist G = a - b - d + c of cell (i, j).
    void twist(int i, int j, double& gx, double& gy) const {
        const Cell c = cell(i, j);
        gx = c.G.x;
        gy = c.G.y;
    }

    // Bilinear coordinates of q in cell (i, j) by Newton's method from (s, t),
    // until a step is below `tol` (in cell units: what remains is of the
    // order of its square).
    void invert(int i, int j, const P2& q, double& s, double& t, double tol = 1e-13) const {
        const Cell c = cell(i, j);
        for (int it = 0; it < 50; ++it) {
            const Step st = step_at(c, q, s, t);
            if (!(std::fabs(st.det) > 0)) return;
            const double ds = (st.j11 * st.rx - st.j01 * st.ry) / st.det, dt = (st.j00 * st.ry - st.j10 * st.rx) / st.det;
            s -= ds;
            t -= dt;
            if (!(std::fabs(ds) + std::fabs(dt) > tol)) return;
        }
    }

    // One Newton step toward q's coordinates in cell (i, j) from (s, t);
    // returns the step's length (|ds| + |dt|).
    double newton_step(int i, int j, const P2& q, double& s, double& t) const {
        const Step st = step_at(cell(i, j), q, s, t);
        const double inv = 1 / st.det;
        const double ds = (st.j11 * st.rx - st.j01 * st.ry) * inv, dt = (st.j00 * st.ry - st.j10 * st.rx) * inv;
        s -= ds;
        t -= dt;
        return std::fabs(ds) + std::fabs(dt);
    }

    // How far (s, t) moves at the rates (ds, dt) before it leaves cell (i, j)
    // through a side that another cell holds.
    double reach(int i, int j, double s, double t, double ds, double dt) const {
        double r = HUGE_VAL;
        if (ds > 0 && i < k_ - 2) r = std::min(r, (1 - s) / ds);
        if (ds < 0 && i > 0) r = std::min(r, -s / ds);
        if (dt > 0 && j < k_ - 2) r = std::min(r, (1 - t) / dt);
        if (dt < 0 && j > 0) r = std::min(r, -t / dt);
        return r;
    }

    // True when locate keeps (s, t) in cell (i, j): within it, or beyond an
    // outer side.
    bool holds(int i, int j, double s, double t) const {
        return !(s < 0 && i > 0) && !(s > 1 && i < k_ - 2) && !(t < 0 && j > 0) && !(t > 1 && j < k_ - 2);
    }

    // The cell of q (walking from (i, j)) and q's coordinates in it; beyond
    // the grid the outer cell's coordinates run past [0, 1].
    void locate(const P2& q, int& i, int& j, double& s, double& t, double tol = 1e-13) const {
        if (axis_) {
            const auto cell = [](const std::vector<double>& v, double c, int& n, double& f) {
                n = static_cast<int>(std::upper_bound(v.begin() + 1, v.end() - 1, c) - v.begin()) - 1;
                f = (c - v[n]) / (v[n + 1] - v[n]);
            };
            cell(xs_, q.x, i, s);
            cell(ys_, q.y, j, t);
            return;
        }
        for (int step = 0; step < 4 * k_ + 8; ++step) {
            invert(i, j, q, s, t, tol);
            const int di = s < 0 && i > 0 ? -1 : (s > 1 && i < k_ - 2 ? 1 : 0);
            const int dj = t < 0 && j > 0 ? -1 : (t > 1 && j < k_ - 2 ? 1 : 0);
            if (di == 0 && dj == 0) return;
            i += di;
            j += dj;
            s -= di;
            t -= dj;
        }
    }

    // A starting cell for q from the grid's bounds.
    void guess(const P2& q, int& i, int& j) const {
        const auto cell = [&](double v, double lo, double hi) {
            const double f = hi > lo ? (v - lo) / (hi - lo) * (k_ - 1) : 0;
            return std::isfinite(f) ? static_cast<int>(std::min<double>(std::max(std::floor(f), 0.0), k_ - 2)) : 0;
        };
        i = cell(q.x, lo_.x, hi_.x);
        j = cell(q.y, lo_.y, hi_.y);
    }

private:
    int k_ = 0;
    bool axis_ = false;
    std::vector<double> xs_, ys_;  // an axis-aligned lattice's columns and rows
    std::vector<P2> p_;
    P2 lo_{0, 0}, hi_{0, 0};
};

// The thin-plate spline through (src[i], dst[i]): f(p) = a + B p + Σ w_i
// U(|p - src_i|), U(r) = r² log r², on coordinates centred and scaled by the
// sources' spread.
class Spline {
public:
    bool build(const std::vector<P2>& src, const std::vector<P2>& dst) {
        const int n = static_cast<int>(src.size());
        if (n < 3 || n > kMaxSplinePoints) return false;
        m_ = {0, 0};
        for (const P2& p : src) m_ = {m_.x + p.x / n, m_.y + p.y / n};
        double spread = 0;
        for (const P2& p : src) spread += std::hypot(p.x - m_.x, p.y - m_.y) / n;
        if (!(spread > 0) || !std::isfinite(spread)) return false;
        scale_ = 1 / spread;
        c_.resize(n);
        for (int i = 0; i < n; ++i) c_[i] = {(src[i].x - m_.x) * scale_, (src[i].y - m_.y) * scale_};
        Eigen::MatrixXd L = Eigen::MatrixXd::Zero(n + 3, n + 3);
        Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(n + 3, 2);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) L(i, j) = kernel(c_[i], c_[j]);
            L(i, n) = L(n, i) = 1;
            L(i, n + 1) = L(n + 1, i) = c_[i].x;
            L(i, n + 2) = L(n + 2, i) = c_[i].y;
            rhs(i, 0) = dst[i].x;
            rhs(i, 1) = dst[i].y;
        }
        Eigen::FullPivLU<Eigen::MatrixXd> lu(L);
        lu.setThreshold(1e-10);
        if (lu.rank() < n + 3) return false;  // repeated points, or all on one line
        w_ = lu.solve(rhs);
        return w_.allFinite();
    }

    P2 eval(const P2& q) const {
        const int n = static_cast<int>(c_.size());
        const P2 p{(q.x - m_.x) * scale_, (q.y - m_.y) * scale_};
        double x = w_(n, 0) + w_(n + 1, 0) * p.x + w_(n + 2, 0) * p.y;
        double y = w_(n, 1) + w_(n + 1, 1) * p.x + w_(n + 2, 1) * p.y;
        for (int i = 0; i < n; ++i) {
            const double u = kernel(p, c_[i]);
            x += w_(i, 0) * u;
            y += w_(i, 1) * u;
        }
        return {x, y};
    }

private:
    static double kernel(const P2& a, const P2& b) {
        const double r2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
        return r2 > 0 ? r2 * std::log(r2) : 0.0;
    }

    P2 m_{0, 0};
    double scale_ = 1;
    std::vector<P2> c_;
    Eigen::MatrixXd w_;
};

// fx[k] = c[0] + c[1] k + … + c[5] k^5 (by Horner's rule) for from <= k < len,
// and fy from d likewise (the spans of GridMap::map_row).
void poly_rows_plain(const double c[6], const double d[6], int from, int len, double* fx, double* fy) {
    for (int k = from; k < len; ++k) {
        const double u = k;
        fx[k] = ((((c[5] * u + c[4]) * u + c[3]) * u + c[2]) * u + c[1]) * u + c[0];
        fy[k] = ((((d[5] * u + d[4]) * u + d[3]) * u + d[2]) * u + d[1]) * u + d[0];
    }
}

// The same eight pixels at a time (the same operations in the same order).
__attribute__((target("avx512f"))) void poly_rows_avx512(const double c[6], const double d[6], int len, double* fx,
                                                         double* fy) {
    int k = 1;
    __m512d u = _mm512_set_pd(8, 7, 6, 5, 4, 3, 2, 1);
    const __m512d eight = _mm512_set1_pd(8);
    for (; k < len; k += 8, u = _mm512_add_pd(u, eight)) {
        __m512d vx = _mm512_set1_pd(c[5]), vy = _mm512_set1_pd(d[5]);
        for (int m = 4; m >= 0; --m) {
            vx = _mm512_add_pd(_mm512_mul_pd(vx, u), _mm512_set1_pd(c[m]));
            vy = _mm512_add_pd(_mm512_mul_pd(vy, u), _mm512_set1_pd(d[m]));
        }
        const __mmask8 keep = static_cast<__mmask8>(len - k >= 8 ? 0xFF : (1u << (len - k)) - 1);
        _mm512_mask_storeu_pd(fx + k, keep, vx);
        _mm512_mask_storeu_pd(fy + k, keep, vy);
    }
}

void poly_rows(const double c[6], const double d[6], int len, double* fx, double* fy) {
    static const bool wide = __builtin_cpu_supports("avx512f");
    if (wide)
        poly_rows_avx512(c, d, len, fx, fy);
    else
        poly_rows_plain(c, d, 1, len, fx, fy);
}

// The mapping from one grid to the other: between meshes cell by cell,
// otherwise by the spline.
class GridMap {
public:
    // False when the grids give no mapping.
    bool build(const MultiPoint2f& from, const MultiPoint2f& to, int type) {
        if (type != kDistortionGrid && type != kDistortionStretch) return false;
        if (from.size() != to.size()) return false;
        const std::vector<P2> a = points_of(from), b = points_of(to);
        identity_ = true;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!std::isfinite(a[i].x + a[i].y + b[i].x + b[i].y)) return false;
            identity_ = identity_ && a[i].x == b[i].x && a[i].y == b[i].y;
        }
        if (from_.build(a) && to_.build(b)) {
            mesh_ = true;
            const double narrow = std::min(from_.narrowest(), to_.narrowest());
            span_ = 1;
            while (span_ < 64 && 4.0 * span_ * 2 <= narrow) span_ *= 2;
            return true;
        }
        mesh_ = false;
        return spline_.build(a, b);
    }

    // A cursor that keeps the last cell and coordinates, so that nearby
    // points start from them.
    struct Cursor {
        int i = -1, j = 0;
        double s = 0.5, t = 0.5;
    };

    P2 map(const P2& q, Cursor& c) const {
        if (identity_) return q;
        if (!mesh_) return spline_.eval(q);
        if (!std::isfinite(q.x + q.y)) return {NAN, NAN};
        if (c.i < 0) {
            from_.guess(q, c.i, c.j);
            c.s = c.t = 0.5;
        }
        from_.locate(q, c.i, c.j, c.s, c.t);
        return to_.eval(c.i, c.j, c.s, c.t);
    }

    P2 map(const P2& q) const {
        Cursor c;
        return map(q, c);
    }

    // The images of the points (x, y), x = 0 … n − 1, of one row. Between
    // meshes the row goes in spans of up to span_ pixels whose ends are
    // mapped exactly, with the first and second derivatives of the image
    // along the row; a span whose ends lie in one cell (all its pixels do:
    // the cells are convex) takes the quintic through them, within 1e-6
    // pixel of the exact images on the spans chosen below. A span stops
    // where the near end's derivatives leave its cell, and is halved while
    // its ends' cells differ or its far end lies away from where those
    // derivatives put it.
    void map_row(double y, int n, double* ox, double* oy) const {
        if (identity_ || !mesh_ || from_.axis_aligned()) {
            Cursor c;
            for (int x = 0; x < n; ++x) {
                const P2 p = map({static_cast<double>(x), y}, c);
                ox[x] = p.x;
                oy[x] = p.y;
            }
            return;
        }
        Knot a;
        from_.guess({0, y}, a.i, a.j);
        knot(0, y, a);
        ox[0] = a.px;
        oy[0] = a.py;
        while (a.x < n - 1) {
            int len = std::min(n - 1 - a.x, span_);
            // A span that would leave the cell ends where the first
            // derivatives leave it.
            if (a.smooth) {
                const double reach = from_.reach(a.i, a.j, a.s, a.t, a.ds, a.dt);
                if (reach < len) len = std::max(1, static_cast<int>(reach));
            }
            Knot b;
            for (;;) {
                b = a;
                const double off = knot(a.x + len, y, b);
                if (len == 1 || (a.smooth && b.smooth && a.i == b.i && a.j == b.j && off < 1e-3)) break;
                len = (len + 1) / 2;
            }
            if (len > 1) {
                double cx[6], cy[6];
                quintic(a.px, a.dx, a.ddx, b.px, b.dx, b.ddx, len, cx);
                quintic(a.py, a.dy, a.ddy, b.py, b.dy, b.ddy, len, cy);
                poly_rows(cx, cy, len, ox + a.x, oy + a.x);
            }
            ox[b.x] = b.px;
            oy[b.x] = b.py;
            a = b;
        }
    }

private:
    // A pixel of a row mapped exactly: its cell and coordinates there, their
    // derivatives along the row, and the image with its derivatives.
    struct Knot {
        int x = 0, i = 0, j = 0;
        double s = 0.5, t = 0.5;
        double ds = 0, dt = 0, dds = 0, ddt = 0, ddds = 0, dddt = 0;
        double px = 0, py = 0, dx = 0, dy = 0, ddx = 0, ddy = 0;
        bool smooth = false;  // the derivatives are known
    };

    // Maps pixel x of row y, starting from k's cell and coordinates
    // (continued to x by k's derivatives); returns how far the coordinates
    // found lie from that start (in cells).
    double knot(int x, double y, Knot& k) const {
        double s0 = k.s, t0 = k.t;
        if (k.smooth) {
            const double step = x - k.x;
            s0 += ((k.ddds / 3 * step + k.dds) / 2 * step + k.ds) * step;
            t0 += ((k.dddt / 3 * step + k.ddt) / 2 * step + k.dt) * step;
        }
        const int i0 = k.i, j0 = k.j;
        const P2 q{static_cast<double>(x), y};
        k.x = x;
        k.s = s0;
        k.t = t0;
        // From a start this close one Newton step in the same cell leaves an
        // error of the order of the step's square; otherwise the walk.
        double moved = HUGE_VAL;
        if (k.smooth) moved = from_.newton_step(k.i, k.j, q, k.s, k.t);
        if (!(moved < 1e-6) || !from_.holds(k.i, k.j, k.s, k.t)) {
            k.s = s0;
            k.t = t0;
            from_.locate(q, k.i, k.j, k.s, k.t, 1e-10);
        }
        const double off = std::fabs(k.s + (k.i - i0) - s0) + std::fabs(k.t + (k.j - j0) - t0);
        const P2 p = to_.eval(k.i, k.j, k.s, k.t);
        k.px = p.x;
        k.py = p.y;
        // d(s, t)/dx from the inverse of the cell's Jacobian J; along the row
        // F(s, t) = (x, y) gives J w2 = -2 s' t' G and J w3 = -3 (s'' t' +
        // s' t'') G for the second and third derivatives w2, w3 of (s, t) (G
        // the cell's twist); then through the other grid's cell.
        double a00, a01, a10, a11, b00, b01, b10, b11, gx, gy, hx, hy;
        from_.jacobian(k.i, k.j, k.s, k.t, a00, a01, a10, a11);
        to_.jacobian(k.i, k.j, k.s, k.t, b00, b01, b10, b11);
        from_.twist(k.i, k.j, gx, gy);
        to_.twist(k.i, k.j, hx, hy);
        const double inv = 1 / (a00 * a11 - a01 * a10);
        k.ds = a11 * inv;
        k.dt = -a10 * inv;
        const double us = (a11 * gx - a01 * gy) * inv, ut = (a00 * gy - a10 * gx) * inv;  // J⁻¹ G
        const double st2 = 2 * k.ds * k.dt;
        k.dds = -st2 * us;
        k.ddt = -st2 * ut;
        const double st3 = 3 * (k.dds * k.dt + k.ds * k.ddt);
        k.ddds = -st3 * us;
        k.dddt = -st3 * ut;
        k.dx = b00 * k.ds + b01 * k.dt;
        k.dy = b10 * k.ds + b11 * k.dt;
        k.ddx = b00 * k.dds + b01 * k.ddt + st2 * hx;
        k.ddy = b10 * k.dds + b11 * k.ddt + st2 * hy;
        k.smooth = std::isfinite(k.ddds + k.dddt + k.dx + k.dy + k.ddx + k.ddy + k.px + k.py);
        return off;
    }

    // The quintic c[0] + c[1] u + … + c[5] u^5 with the value p, first
    // derivative v and second a at u = 0 and p1, v1, a1 at u = len.
    static void quintic(double p0, double v0, double a0, double p1, double v1, double a1, int len, double c[6]) {
        const double L = len;
        const double d = p1 - p0, V0 = v0 * L, V1 = v1 * L, A0 = a0 * L * L, A1 = a1 * L * L;
        c[0] = p0;
        c[1] = v0;
        c[2] = a0 / 2;
        c[3] = (10 * d - 6 * V0 - 4 * V1 - (3 * A0 - A1) / 2) / (L * L * L);
        c[4] = (-15 * d + 8 * V0 + 7 * V1 + (3 * A0 - 2 * A1) / 2) / (L * L * L * L);
        c[5] = (6 * d - 3 * V0 - 3 * V1 - (A0 - A1) / 2) / (L * L * L * L * L);
    }

    bool mesh_ = false;
    int span_ = 1;  // the longest span of map_row: a quarter of the narrowest side
    bool identity_ = false;  // equal grids: every point stays exactly where it is
    Mesh from_, to_;
    Spline spline_;
};

GPoint to_point(const P2& p) { return GPoint(static_cast<float>(p.x), static_cast<float>(p.y)); }

void map_ring(const GridMap& m, Ring2f& ring) {
    GridMap::Cursor c;
    for (GPoint& p : ring) p = to_point(m.map({p.x, p.y}, c));
}

void map_polygon(const GridMap& m, Polygon2f& poly) {
    map_ring(m, poly.outer);
    for (Ring2f& r : poly.inners) map_ring(m, r);
}

}  // namespace

bool get_distortion_grids(const Size& size, MultiPoint2f& grid1, MultiPoint2f& grid2, float strength,
                          unsigned int seed, int n, DistortionTypes type) {
    if (size.width < 2 || size.height < 2 || n < 2 || !std::isfinite(strength)) return false;
    if (type != kDistortionGrid && type != kDistortionStretch) return false;
    detail::check_raster_size(n, n, "n", "get_distortion_grids");
    const double w = size.width, h = size.height;
    const double sx = (w - 1) / (n - 1), sy = (h - 1) / (n - 1);
    const double diagonal = std::hypot(w, h);
    double s = strength < 0 ? 0.02 * diagonal : static_cast<double>(strength);
    s = std::min(s, 0.45 * std::min(sx, sy));
    MultiPoint2f g1, g2;
    g1.reserve(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) g1.push_back(GPoint(static_cast<float>(i * sx), static_cast<float>(j * sy)));
    RNG rng(seed);
    g2.reserve(g1.size());
    if (type == kDistortionGrid) {
        for (const GPoint& p : g1) {
            const double dx = rng.uniform(-s, s);
            const double dy = rng.uniform(-s, s);
            g2.push_back(GPoint(static_cast<float>(p.x + dx), static_cast<float>(p.y + dy)));
        }
    } else {
        const double half = diagonal / 2;
        const double ax = rng.uniform(-s, s) / half, ay = rng.uniform(-s, s) / half;
        const double cx = (w - 1) / 2, cy = (h - 1) / 2;
        for (const GPoint& p : g1)
            g2.push_back(GPoint(static_cast<float>(cx + (p.x - cx) * (1 + ax)),
                                 static_cast<float>(cy + (p.y - cy) * (1 + ay))));
    }
    grid1 = std::move(g1);
    grid2 = std::move(g2);
    return true;
}

bool image_distortion(const Mat& src, Mat& dst, const MultiPoint2f& grid1, const MultiPoint2f& grid2,
                      DistortionTypes type) {
    if (!detail::sampling_source_ok(src)) return false;
    // Output pixel q shows the source at f⁻¹(q): the map from grid2 to grid1.
    GridMap inverse;
    if (!inverse.build(grid2, grid1, type)) return false;
    const detail::PositionRow rows = [&inverse](int y, int n, double* sx, double* sy) {
        inverse.map_row(y, n, sx, sy);
    };
    return detail::sample_image(src, dst, src.cols, src.rows, rows, kInterLinear, kBorderConstant, Scalar());
}

bool point_distortion(const GPoint& src, GPoint& dst, const MultiPoint2f& grid1, const MultiPoint2f& grid2,
                      DistortionTypes type) {
    GridMap m;
    if (!m.build(grid1, grid2, type)) return false;
    const P2 q = m.map({src.x, src.y});
    dst.x = static_cast<float>(q.x);
    dst.y = static_cast<float>(q.y);
    return true;
}

bool polygon_distortion(const Polygon2f& src, Polygon2f& dst, const MultiPoint2f& grid1, const MultiPoint2f& grid2,
                        DistortionTypes type) {
    GridMap m;
    if (!m.build(grid1, grid2, type)) return false;
    Polygon2f out(src);
    map_polygon(m, out);
    dst = std::move(out);
    return true;
}

bool region_distortion(const MultiPolygon2f& src, MultiPolygon2f& dst, const MultiPoint2f& grid1,
                       const MultiPoint2f& grid2, DistortionTypes type) {
    GridMap m;
    if (!m.build(grid1, grid2, type)) return false;
    MultiPolygon2f out(src);
    for (Polygon2f& p : out) map_polygon(m, p);
    dst = std::move(out);
    return true;
}

}  // namespace zenv
