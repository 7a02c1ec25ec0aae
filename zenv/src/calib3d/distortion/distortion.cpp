// Distortion grids and the grid-based distortion of images, points,
// polygons and regions (zenv/calib3d/distortion.h).

#include "zenv/calib3d/distortion.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>
#include <immintrin.h>

#include "calib3d/calib/determinacy.h"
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

// A k x k grid of points, row-major. Cell (i, j) has the corners a = (i, j),
// b = (i + 1, j), c = (i + 1, j + 1), d = (i, j + 1); a point of it is a + s E
// + t F + s t G with E = b - a, F = d - a, G = a - b - d + c. The bilinear
// map of a cell is one-to-one exactly when the cell is convex (the
// determinant of its Jacobian is linear in s and t, so its sign at the
// corners decides), so a cell is sound when it is strictly convex with the
// grid's turn and its interior meets no other cell's hull.
class Mesh {
public:
    // False unless the points form a k x k lattice, k >= 2.
    bool build(const std::vector<P2>& p) {
        const int n = static_cast<int>(p.size());
        int k = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
        if (k < 2 || k * k != n) return false;
        k_ = k;
        m_ = k - 1;
        p_ = p;
        lo_ = hi_ = p[0];
        double magnitude = 0;
        for (const P2& q : p) {
            lo_ = {std::min(lo_.x, q.x), std::min(lo_.y, q.y)};
            hi_ = {std::max(hi_.x, q.x), std::max(hi_.y, q.y)};
            magnitude = std::max(magnitude, std::max(std::fabs(q.x), std::fabs(q.y)));
        }
        // Within this of a cell's side a point counts as on it: the rounding
        // of coordinates given as floats.
        tol_ = 16 * detail::kSingleEps * magnitude;
        tol2_ = tol_ * tol_;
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
        // The grid's turn: that of its total area.
        double area = 0;
        for (int j = 0; j < m_; ++j)
            for (int i = 0; i < m_; ++i) {
                const Cell c = cell(i, j);
                area += cross(c.E, c.F) + cross({c.E.x + c.G.x, c.E.y + c.G.y}, {c.F.x + c.G.x, c.F.y + c.G.y});
            }
        sign_ = area < 0 ? -1 : 1;
        sound_.assign(static_cast<size_t>(m_) * m_, 0);
        for (int j = 0; j < m_; ++j)
            for (int i = 0; i < m_; ++i) sound_[index(i, j)] = convex(i, j);
        border_.clear();
        for (int i = 0; i < m_; ++i) border_.push_back(at(i, 0));
        for (int j = 0; j < m_; ++j) border_.push_back(at(m_, j));
        for (int i = m_; i > 0; --i) border_.push_back(at(i, m_));
        for (int j = m_; j > 0; --j) border_.push_back(at(0, j));
        bin();
        // A cell whose interior meets another's hull maps nothing (a fold
        // elsewhere, or a border that crosses itself, lays them over each
        // other); every other pair only touches along sides and corners.
        std::vector<int> near;
        for (int c = 0; c < m_ * m_; ++c) {
            if (!sound_[c]) continue;
            candidates(box(c), near);
            for (int d : near)
                if (d != c && overlap(c, d)) {
                    sound_[c] = 0;
                    break;
                }
        }
        clean_ = std::all_of(sound_.begin(), sound_.end(), [](char s) { return s != 0; });
        return true;
    }

    int k() const { return k_; }
    int cells() const { return m_ * m_; }
    bool axis_aligned() const { return axis_; }
    // Every cell sound: the grid is a mesh.
    bool clean() const { return clean_; }
    bool sound(int c) const { return sound_[c] != 0; }
    int index(int i, int j) const { return j * m_ + i; }
    const P2& at(int i, int j) const { return p_[static_cast<size_t>(j) * k_ + i]; }

    // Cell (i, j) as its corner a, its sides E = b - a and F = d - a, and its
    // twist G = a - b - d + c: the cell's point at (s, t) is a + s E + t F + s t G.
    struct Cell {
        P2 a, E, F, G;
    };
    Cell cell(int i, int j) const {
        const P2 &a = at(i, j), &b = at(i + 1, j), &c = at(i + 1, j + 1), &d = at(i, j + 1);
        return {a, {b.x - a.x, b.y - a.y}, {d.x - a.x, d.y - a.y}, {a.x - b.x - d.x + c.x, a.y - b.y - d.y + c.y}};
    }

    // The point of bilinear coordinates (s, t) in cell (i, j).
    P2 eval(int i, int j, double s, double t) const {
        const Cell c = cell(i, j);
        const double g = s * t;
        return {c.a.x + s * c.E.x + t * c.F.x + g * c.G.x, c.a.y + s * c.E.y + t * c.F.y + g * c.G.y};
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

    // How far (s, t) moves at the rates (ds, dt) before it leaves cell (i, j).
    static double reach(double s, double t, double ds, double dt) {
        double r = HUGE_VAL;
        if (ds > 0) r = std::min(r, (1 - s) / ds);
        if (ds < 0) r = std::min(r, -s / ds);
        if (dt > 0) r = std::min(r, (1 - t) / dt);
        if (dt < 0) r = std::min(r, -t / dt);
        return r;
    }

    // True when q lies in cell (i, j) of a sound cell (on its sides within
    // the tolerance).
    bool holds(int i, int j, const P2& q) const {
        const P2 c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        for (int m = 0; m < 4; ++m) {
            const P2 &u = c[m], &v = c[(m + 1) % 4];
            const P2 side{v.x - u.x, v.y - u.y};
            // Outside the side by more than the tolerance: z < -tol |side|.
            const double z = sign_ * cross(side, {q.x - u.x, q.y - u.y});
            if (z < 0 && z * z > tol2_ * (side.x * side.x + side.y * side.y)) return false;
        }
        return true;
    }

    // Newton's method toward q's bilinear coordinates in cell (i, j) from a
    // close guess (s, t): true, with (s, t) updated, once a step falls below
    // 1e-6 (what remains is of the order of the step's square) within four
    // steps.
    bool newton(int i, int j, const P2& q, double& s, double& t) const {
        const Cell c = cell(i, j);
        double gs = s, gt = t;
        for (int it = 0; it < 4; ++it) {
            const Step st = step_at(c, q, gs, gt);
            const double inv = 1 / st.det;
            const double ds = (st.j11 * st.rx - st.j01 * st.ry) * inv, dt = (st.j00 * st.ry - st.j10 * st.rx) * inv;
            gs -= ds;
            gt -= dt;
            if (std::fabs(ds) + std::fabs(dt) < 1e-6) {
                s = gs;
                t = gt;
                return true;
            }
        }
        return false;
    }

    // q's bilinear coordinates in cell (i, j), which holds it: the root in
    // [0, 1] of the quadratic that eliminates t (q = a + s E + t (F + s G)
    // crossed with F + s G), t by projection, then polished by Newton steps.
    void coordinates(int i, int j, const P2& q, double& s, double& t) const {
        const Cell c = cell(i, j);
        const P2 h{c.a.x - q.x, c.a.y - q.y};
        const double a2 = cross(c.E, c.G), a1 = cross(h, c.G) + cross(c.E, c.F), a0 = cross(h, c.F);
        if (!(std::fabs(a2) > 1e-12 * std::fabs(a1))) {
            s = -a0 / a1;
        } else {
            const double root = std::sqrt(std::max(a1 * a1 - 4 * a2 * a0, 0.0));
            const double w = -(a1 + std::copysign(root, a1)) / 2;
            const double s1 = w / a2, s2 = w != 0 ? a0 / w : s1;
            const auto away = [](double v) { return v < 0 ? -v : (v > 1 ? v - 1 : 0); };
            s = away(s1) <= away(s2) ? s1 : s2;
        }
        const P2 f{c.F.x + s * c.G.x, c.F.y + s * c.G.y}, e{h.x + s * c.E.x, h.y + s * c.E.y};
        t = -(e.x * f.x + e.y * f.y) / (f.x * f.x + f.y * f.y);
        for (int it = 0; it < 2; ++it) {
            const Step st = step_at(c, q, s, t);
            if (!(std::fabs(st.det) > 0)) break;
            s -= (st.j11 * st.rx - st.j01 * st.ry) / st.det;
            t -= (st.j00 * st.ry - st.j10 * st.rx) / st.det;
        }
    }

    // The runs of pixels x = 0 … n − 1 of row y that may lie in the grid (a
    // mesh, whose border does not cross itself): the spans between the
    // border's crossings of the row, and the reach of the border's sides
    // within `near` of the row, each widened by `near`: twice the tolerance
    // and at least 0.05 px. A pixel outside them lies farther than that
    // from every cell (the border point nearest to it would lie within it
    // along both axes), beyond what a cell's widened sides take in unless
    // a corner of the border is sharper than a degree and a half.
    void row_runs(double y, int n, std::vector<std::pair<int, int>>& runs) const {
        thread_local std::vector<double> cuts;
        cuts.clear();
        runs.clear();
        const double near = std::max(2 * tol_, 0.05);
        const auto add = [&](double x0, double x1) {
            const double a = std::max(std::ceil(x0 - near), 0.0), b = std::min(std::floor(x1 + near), n - 1.0);
            if (a <= b) runs.emplace_back(static_cast<int>(a), static_cast<int>(b));
        };
        const size_t count = border_.size();
        for (size_t e = 0; e < count; ++e) {
            const P2 &u = border_[e], &v = border_[(e + 1) % count];
            if (std::min(u.y, v.y) > y + near || std::max(u.y, v.y) < y - near) continue;
            if ((u.y <= y) != (v.y <= y)) cuts.push_back(u.x + (y - u.y) * (v.x - u.x) / (v.y - u.y));
            // The side's part within the tolerance of the row.
            double t0 = 0, t1 = 1;
            if (v.y != u.y) {
                t0 = (y - near - u.y) / (v.y - u.y);
                t1 = (y + near - u.y) / (v.y - u.y);
                if (t0 > t1) std::swap(t0, t1);
                t0 = std::max(t0, 0.0);
                t1 = std::min(t1, 1.0);
            }
            if (t0 <= t1) {
                const double xa = u.x + t0 * (v.x - u.x), xb = u.x + t1 * (v.x - u.x);
                add(std::min(xa, xb), std::max(xa, xb));
            }
        }
        std::sort(cuts.begin(), cuts.end());
        for (size_t c = 0; c + 1 < cuts.size(); c += 2) add(cuts[c], cuts[c + 1]);
        std::sort(runs.begin(), runs.end());
        size_t w = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            if (w > 0 && runs[r].first <= runs[w - 1].second + 1)
                runs[w - 1].second = std::max(runs[w - 1].second, runs[r].second);
            else
                runs[w++] = runs[r];
        }
        runs.resize(w);
    }

    // On an axis-aligned lattice: q's cell (its column and row) and its
    // coordinates there, directly; false beyond the lattice.
    bool on_lattice(const P2& q, int& i, int& j, double& s, double& t) const {
        if (!within(q)) return false;
        const auto line = [](const std::vector<double>& v, double c, int& n, double& f) {
            n = static_cast<int>(std::upper_bound(v.begin() + 1, v.end() - 1, c) - v.begin()) - 1;
            f = (c - v[n]) / (v[n + 1] - v[n]);
        };
        line(xs_, q.x, i, s);
        line(ys_, q.y, j, t);
        return true;
    }

    // The first cell listed in q's bin (sound or not) for which `take`
    // returns true; false when none does, and beyond the grid's bounds.
    template <class Take>
    bool find(const P2& q, Take take) const {
        if (!within(q)) return false;
        const int b = bin_of(q.y, lo_.y, bs_.y) * nb_ + bin_of(q.x, lo_.x, bs_.x);
        for (int e = start_[b]; e < start_[b + 1]; ++e)
            if (take(cells_[e] % m_, cells_[e] / m_)) return true;
        return false;
    }

private:
    struct Box {
        double x0, y0, x1, y1;
    };

    // Within the grid's bounds (and the tolerance).
    bool within(const P2& q) const {
        return q.x >= lo_.x - tol_ && q.x <= hi_.x + tol_ && q.y >= lo_.y - tol_ && q.y <= hi_.y + tol_;
    }

    // Strictly convex with the grid's turn: every corner turns the same way.
    bool convex(int i, int j) const {
        const P2 c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        for (int m = 0; m < 4; ++m) {
            const P2 &o = c[m], &nx = c[(m + 1) % 4], &pv = c[(m + 3) % 4];
            if (!(sign_ * cross({nx.x - o.x, nx.y - o.y}, {pv.x - o.x, pv.y - o.y}) > 0)) return false;
        }
        return true;
    }

    Box box(int c) const {
        const int i = c % m_, j = c / m_;
        const P2 q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        Box b{q[0].x, q[0].y, q[0].x, q[0].y};
        for (const P2& v : q) b = {std::min(b.x0, v.x), std::min(b.y0, v.y), std::max(b.x1, v.x), std::max(b.y1, v.y)};
        return b;
    }

    // The bin of a coordinate along an axis whose bins start at lo.
    int bin_of(double v, double lo, double size) const {
        return static_cast<int>(std::min<double>(std::max(std::floor((v - lo) / size), 0.0), nb_ - 1));
    }

    // The range of bins a coordinate range (widened by the tolerance) meets.
    void bin_range(double v0, double v1, double lo, double size, int& b0, int& b1) const {
        b0 = bin_of(v0 - tol_, lo, size);
        b1 = bin_of(v1 + tol_, lo, size);
    }

    // Each cell listed in the bins (about one per cell) its box meets.
    void bin() {
        nb_ = std::max(1, m_);
        bs_ = {std::max((hi_.x - lo_.x) / nb_, 1e-300), std::max((hi_.y - lo_.y) / nb_, 1e-300)};
        std::vector<int> count(static_cast<size_t>(nb_) * nb_ + 1, 0);
        const auto each_bin = [&](int c, auto f) {
            const Box b = box(c);
            int x0, x1, y0, y1;
            bin_range(b.x0, b.x1, lo_.x, bs_.x, x0, x1);
            bin_range(b.y0, b.y1, lo_.y, bs_.y, y0, y1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) f(y * nb_ + x);
        };
        for (int c = 0; c < m_ * m_; ++c) each_bin(c, [&](int b) { ++count[b + 1]; });
        for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
        start_ = count;
        cells_.resize(count.back());
        for (int c = 0; c < m_ * m_; ++c) each_bin(c, [&](int b) { cells_[count[b]++] = c; });
    }

    // The cells listed in the bins a box meets (each once, in order).
    void candidates(const Box& b, std::vector<int>& out) const {
        out.clear();
        int x0, x1, y0, y1;
        bin_range(b.x0, b.x1, lo_.x, bs_.x, x0, x1);
        bin_range(b.y0, b.y1, lo_.y, bs_.y, y0, y1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int e = start_[y * nb_ + x]; e < start_[y * nb_ + x + 1]; ++e) out.push_back(cells_[e]);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // True when the interior of cell c meets the hull of cell d: no line
    // through a pair of either's corners separates them by more than the
    // tolerance (the pairs include the sides of both hulls).
    bool overlap(int c, int d) const {
        const int ci = c % m_, cj = c / m_, di = d % m_, dj = d / m_;
        const P2 u[4] = {at(ci, cj), at(ci + 1, cj), at(ci + 1, cj + 1), at(ci, cj + 1)};
        const P2 v[4] = {at(di, dj), at(di + 1, dj), at(di + 1, dj + 1), at(di, dj + 1)};
        for (const P2* poly : {u, v})
            for (int a = 0; a < 4; ++a)
                for (int b = a + 1; b < 4; ++b) {
                    const P2 n{poly[a].y - poly[b].y, poly[b].x - poly[a].x};
                    const double len = std::hypot(n.x, n.y);
                    if (!(len > 0)) continue;
                    double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
                    for (int m = 0; m < 4; ++m) {
                        const double pu = (u[m].x * n.x + u[m].y * n.y) / len, pv = (v[m].x * n.x + v[m].y * n.y) / len;
                        u0 = std::min(u0, pu);
                        u1 = std::max(u1, pu);
                        v0 = std::min(v0, pv);
                        v1 = std::max(v1, pv);
                    }
                    if (std::min(u1, v1) - std::max(u0, v0) <= tol_) return false;
                }
        return true;
    }

    int k_ = 0, m_ = 0;  // points and cells per side
    int sign_ = 1;       // the grid's turn
    bool axis_ = false, clean_ = false;
    double tol_ = 0, tol2_ = 0;
    std::vector<double> xs_, ys_;  // an axis-aligned lattice's columns and rows
    std::vector<P2> p_, border_;  // the points; the border's in turn
    std::vector<char> sound_;
    P2 lo_{0, 0}, hi_{0, 0};
    // The bins: nb_ x nb_ over the bounds, each of size bs_; the cells of bin
    // b are cells_[start_[b], start_[b + 1]).
    int nb_ = 1;
    P2 bs_{1, 1};
    std::vector<int> start_, cells_;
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

// The mapping from one grid to the other: between lattices of which one is
// a mesh, cell by cell over the cells sound in both; otherwise by the
// spline.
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
        if (from_.build(a) && to_.build(b) && (from_.clean() || to_.clean())) {
            lattice_ = true;
            usable_.resize(from_.cells());
            for (int c = 0; c < from_.cells(); ++c) usable_[c] = from_.sound(c) && to_.sound(c);
            const double narrow = std::min(from_.narrowest(), to_.narrowest());
            span_ = 1;
            while (span_ < 64 && 4.0 * span_ * 2 <= narrow) span_ *= 2;
            return true;
        }
        lattice_ = false;
        return spline_.build(a, b);
    }

    // A cursor that keeps the last cell (and coordinates there, a guess for
    // locate), so that nearby points try it first.
    struct Cursor {
        int i = -1, j = 0;
        double s = 0.5, t = 0.5;
    };

    // The one inverse of a lattice: the cell of `from` that holds q among
    // those sound in both grids (the cursor's cell first, then the cells
    // listed for q's place) and q's bilinear coordinates there, into the
    // cursor (`guessed`: the cursor's coordinates are close to q's). False
    // when no such cell holds q: q lies beyond the grid, or where a cell
    // folds or lies over another.
    __attribute__((always_inline)) bool locate(const P2& q, Cursor& c, bool guessed = false) const {
        if (!std::isfinite(q.x + q.y)) return false;
        if (from_.axis_aligned()) return from_.on_lattice(q, c.i, c.j, c.s, c.t) && usable_[from_.index(c.i, c.j)];
        // From a guess, coordinates that settle within [0, 1] place q in the
        // cell (it is convex); settled beyond a side, they are the guess in
        // the cell across it, tried once.
        const int m = from_.k() - 1;
        for (int hop = 0; guessed && hop < 2 && c.i >= 0 && usable_[from_.index(c.i, c.j)]; ++hop) {
            double s = c.s, t = c.t;
            if (!from_.newton(c.i, c.j, q, s, t)) break;
            const int di = s < 0 ? -1 : (s > 1 ? 1 : 0), dj = t < 0 ? -1 : (t > 1 ? 1 : 0);
            if (di == 0 && dj == 0) {
                c.s = s;
                c.t = t;
                return true;
            }
            if (c.i + di < 0 || c.i + di >= m || c.j + dj < 0 || c.j + dj >= m) break;
            c = {c.i + di, c.j + dj, s - di, t - dj};
        }
        if (c.i >= 0 && usable_[from_.index(c.i, c.j)] && from_.holds(c.i, c.j, q)) {
            from_.coordinates(c.i, c.j, q, c.s, c.t);
            return true;
        }
        return from_.find(q, [&](int i, int j) {
            if (!usable_[from_.index(i, j)] || !from_.holds(i, j, q)) return false;
            c.i = i;
            c.j = j;
            from_.coordinates(i, j, q, c.s, c.t);
            return true;
        });
    }

    // q's image into out; false (out untouched) where the mapping gives none.
    bool map(const P2& q, P2& out, Cursor& c) const {
        if (!std::isfinite(q.x + q.y)) return false;
        if (identity_) {
            out = q;
            return true;
        }
        if (!lattice_) {
            const P2 p = spline_.eval(q);
            if (!std::isfinite(p.x + p.y)) return false;
            out = p;
            return true;
        }
        if (!locate(q, c)) return false;
        out = to_.eval(c.i, c.j, c.s, c.t);
        return true;
    }

    bool map(const P2& q, P2& out) const {
        Cursor c;
        return map(q, out, c);
    }

    // The images of the points (x, y), x = 0 … n − 1, of one row; NaN where
    // the mapping gives none. Between lattices the row goes in spans of up
    // to span_ pixels whose ends are mapped exactly by locate, with the
    // first and second derivatives of the image along the row; a span whose
    // ends lie in one cell (all its pixels do: the cell is convex) takes the
    // quintic through them, within 1e-6 pixel of the exact images on the
    // spans chosen below. A span stops where the near end's derivatives
    // leave its cell, and is halved while its ends' cells differ or its far
    // end lies away from where those derivatives put it; next to pixels that
    // map nowhere the row goes pixel by pixel.
    void map_row(double y, int n, double* ox, double* oy) const {
        if (identity_ || !lattice_ || from_.axis_aligned()) {
            Cursor c;
            for (int x = 0; x < n; ++x) {
                P2 p{NAN, NAN};
                map({static_cast<double>(x), y}, p, c);
                ox[x] = p.x;
                oy[x] = p.y;
            }
            return;
        }
        thread_local std::vector<std::pair<int, int>> runs;
        if (from_.clean())
            from_.row_runs(y, n, runs);
        else
            runs.assign(1, {0, n - 1});
        int x = 0;  // the pixels before it are written
        for (const auto& r : runs) {
            std::fill(ox + x, ox + r.first, NAN);
            std::fill(oy + x, oy + r.first, NAN);
            map_run(y, r.first, r.second, ox, oy);
            x = r.second + 1;
        }
        std::fill(ox + x, ox + n, NAN);
        std::fill(oy + x, oy + n, NAN);
    }

private:
    // map_row over the pixels x0 … x1.
    void map_run(double y, int x0, int x1, double* ox, double* oy) const {
        Knot a;
        knot(x0, y, a);
        ox[x0] = a.px;
        oy[x0] = a.py;
        while (a.x < x1) {
            int len = a.smooth ? std::min(x1 - a.x, span_) : 1;
            // A span that would leave the cell ends where the first
            // derivatives leave it.
            if (a.smooth) {
                const double reach = Mesh::reach(a.s, a.t, a.ds, a.dt);
                if (reach < len) len = std::max(1, static_cast<int>(reach));
            }
            Knot b;
            for (;;) {
                b = a;
                const double off = knot(a.x + len, y, b);
                if (len == 1 || (b.smooth && a.i == b.i && a.j == b.j && off < 1e-3)) break;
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

    // A pixel of a row mapped exactly: its cell and coordinates there, their
    // derivatives along the row, and the image with its derivatives.
    struct Knot {
        int x = 0, i = -1, j = 0;
        double s = 0.5, t = 0.5;
        double ds = 0, dt = 0, dds = 0, ddt = 0, ddds = 0, dddt = 0;
        double px = NAN, py = NAN, dx = 0, dy = 0, ddx = 0, ddy = 0;
        bool smooth = false;  // mapped, and the derivatives are known
    };

    // Maps pixel x of row y by locate, starting from k's cell; returns how
    // far the coordinates found lie from where k's derivatives put them (in
    // cells; infinite without them or where the pixel maps nowhere).
    double knot(int x, double y, Knot& k) const {
        double s0 = k.s, t0 = k.t;
        const bool predicted = k.smooth;
        if (predicted) {
            const double step = x - k.x;
            s0 += ((k.ddds / 3 * step + k.dds) / 2 * step + k.ds) * step;
            t0 += ((k.dddt / 3 * step + k.ddt) / 2 * step + k.dt) * step;
        }
        const int i0 = k.i, j0 = k.j;
        k.x = x;
        k.smooth = false;
        Cursor c{k.i, k.j, s0, t0};
        if (!locate({static_cast<double>(x), y}, c, predicted)) {
            k.px = k.py = NAN;
            return HUGE_VAL;
        }
        k.i = c.i;
        k.j = c.j;
        k.s = c.s;
        k.t = c.t;
        const double off = predicted ? std::fabs(k.s + (k.i - i0) - s0) + std::fabs(k.t + (k.j - j0) - t0) : HUGE_VAL;
        // The image, and d(s, t)/dx from the inverse of the cell's Jacobian
        // J; along the row F(s, t) = (x, y) gives J w2 = -2 s' t' G and J w3
        // = -3 (s'' t' + s' t'') G for the second and third derivatives w2,
        // w3 of (s, t) (G the cell's twist); then through the other grid's
        // cell.
        const Mesh::Cell A = from_.cell(k.i, k.j), B = to_.cell(k.i, k.j);
        const double st = k.s * k.t;
        k.px = B.a.x + k.s * B.E.x + k.t * B.F.x + st * B.G.x;
        k.py = B.a.y + k.s * B.E.y + k.t * B.F.y + st * B.G.y;
        const double a00 = A.E.x + k.t * A.G.x, a01 = A.F.x + k.s * A.G.x, a10 = A.E.y + k.t * A.G.y,
                     a11 = A.F.y + k.s * A.G.y;
        const double b00 = B.E.x + k.t * B.G.x, b01 = B.F.x + k.s * B.G.x, b10 = B.E.y + k.t * B.G.y,
                     b11 = B.F.y + k.s * B.G.y;
        const double gx = A.G.x, gy = A.G.y, hx = B.G.x, hy = B.G.y;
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

    bool lattice_ = false;
    int span_ = 1;  // the longest span of map_row: a quarter of the narrowest side
    bool identity_ = false;  // equal grids: every point stays exactly where it is
    Mesh from_, to_;
    std::vector<char> usable_;  // the cells sound in both grids
    Spline spline_;
};

GPoint to_point(const P2& p) { return GPoint(static_cast<float>(p.x), static_cast<float>(p.y)); }

// A ring's vertices mapped into `out`; false when one maps nowhere.
bool map_ring(const GridMap& m, const Ring2f& ring, Ring2f& out) {
    GridMap::Cursor c;
    out.resize(ring.size());
    for (size_t v = 0; v < ring.size(); ++v) {
        P2 p;
        if (!m.map({ring[v].x, ring[v].y}, p, c)) return false;
        out[v] = to_point(p);
    }
    return true;
}

bool map_polygon(const GridMap& m, const Polygon2f& poly, Polygon2f& out) {
    out.inners.resize(poly.inners.size());
    if (!map_ring(m, poly.outer, out.outer)) return false;
    for (size_t r = 0; r < poly.inners.size(); ++r)
        if (!map_ring(m, poly.inners[r], out.inners[r])) return false;
    return true;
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
        std::vector<P2> d(g1.size());
        for (P2& v : d) {
            v.x = rng.uniform(-s, s);
            v.y = rng.uniform(-s, s);
        }
        const auto moved = [&](int i, int j) {
            const size_t k = static_cast<size_t>(j) * n + i;
            return P2{static_cast<float>(g1[k].x + d[k].x), static_cast<float>(g1[k].y + d[k].y)};
        };
        // Every cell convex with room to spare: each corner's turn at least
        // an eighth of the lattice cell's. The corners of a cell short of it
        // have their moves halved until none is.
        const double least = sx * sy / 8;
        std::vector<char> halve(d.size());
        for (bool again = true; again;) {
            again = false;
            std::fill(halve.begin(), halve.end(), 0);
            for (int j = 0; j + 1 < n; ++j)
                for (int i = 0; i + 1 < n; ++i) {
                    const P2 c[4] = {moved(i, j), moved(i + 1, j), moved(i + 1, j + 1), moved(i, j + 1)};
                    for (int m = 0; m < 4; ++m) {
                        const P2 &o = c[m], &nx = c[(m + 1) % 4], &pv = c[(m + 3) % 4];
                        if (cross({nx.x - o.x, nx.y - o.y}, {pv.x - o.x, pv.y - o.y}) >= least) continue;
                        for (const size_t k : {static_cast<size_t>(j) * n + i, static_cast<size_t>(j) * n + i + 1,
                                               static_cast<size_t>(j + 1) * n + i + 1,
                                               static_cast<size_t>(j + 1) * n + i})
                            halve[k] = 1;
                        again = true;
                        break;
                    }
                }
            for (size_t k = 0; k < d.size(); ++k)
                if (halve[k]) d[k] = {d[k].x / 2, d[k].y / 2};
        }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const P2 p = moved(i, j);
                g2.push_back(GPoint(static_cast<float>(p.x), static_cast<float>(p.y)));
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
    P2 q;
    if (!m.build(grid1, grid2, type) || !m.map({src.x, src.y}, q)) return false;
    dst = to_point(q);
    return true;
}

bool polygon_distortion(const Polygon2f& src, Polygon2f& dst, const MultiPoint2f& grid1, const MultiPoint2f& grid2,
                        DistortionTypes type) {
    GridMap m;
    Polygon2f out(src);
    if (!m.build(grid1, grid2, type) || !map_polygon(m, src, out)) return false;
    dst = std::move(out);
    return true;
}

bool region_distortion(const MultiPolygon2f& src, MultiPolygon2f& dst, const MultiPoint2f& grid1,
                       const MultiPoint2f& grid2, DistortionTypes type) {
    GridMap m;
    if (!m.build(grid1, grid2, type)) return false;
    MultiPolygon2f out(src);
    for (size_t k = 0; k < src.size(); ++k)
        if (!map_polygon(m, src[k], out[k])) return false;
    dst = std::move(out);
    return true;
}

}  // namespace zenv
