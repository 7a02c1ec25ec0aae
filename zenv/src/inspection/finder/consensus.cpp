// The consensus fit of the finders and inspections (consensus.h).

#include "inspection/finder/consensus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/vector.h"
#include "zenv/imgproc/contours.h"

namespace zenv {
namespace finder {

// Fits a line, circle or ellipse to points that may include outliers, and cuts a line to a
// rectangle. Each public fit hands the shared consensus template two callables: one builds a model
// from a minimal sample, the other refits a model over its inliers. The template ranks the sample
// models by cost, refines the best one and writes the caller's model and outcome only on success.
// The contour fits it calls work on float copies of the points.
double EllipseModel::distance(const Pt &p) const {
    const double c = std::cos(theta), s = std::sin(theta);
    const double x = (p.x - cx) * c + (p.y - cy) * s, y = -(p.x - cx) * s + (p.y - cy) * c;
    // f is 0 on the ellipse, and dividing it by the gradient length turns it into roughly a
    // distance. With a = 10, b = 5 and a point 11 out along a, f = 0.21 and g = 0.22, giving about
    // 0.95 for a true distance of 1.
    const double f = x * x / (a * a) + y * y / (b * b) - 1;
    const double gx = 2 * x / (a * a), gy = 2 * y / (b * b);
    const double g = std::hypot(gx, gy);
    // The gradient is zero at the centre, whose nearest point on the ellipse is the shorter
    // semi-axis away; inside counts as negative.
    return g > 0 ? f / g : -std::min(a, b);
}

namespace {

// SplitMix64: the draws of the samples beyond kHypotheses.
struct Draws {
    std::uint64_t state = 0x243F6A8885A308D3ull;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// The number of k-subsets of n, or more than `cap` (cap + 1).
std::int64_t subsets(std::int64_t n, int k, std::int64_t cap) {
    double c = 1;
    for (int i = 0; i < k; ++i) {
        // After each step c is itself a binomial coefficient: n = 5, k = 2 gives 5, then 5 * 4 / 2
        // = 10.
        c = c * static_cast<double>(n - i) / (i + 1);
        if (c > static_cast<double>(cap)) return cap + 1;
    }
    return static_cast<std::int64_t>(c + 0.5);
}

lumenfold::geometry::MultiPoint2f points_of(const std::vector<Pt> &pts, const std::vector<int> &pick) {
    lumenfold::geometry::MultiPoint2f out;
    out.reserve(pick.size());
    for (int i : pick)
        out.push_back(lumenfold::geometry::Point2f(static_cast<float>(pts[static_cast<size_t>(i)].x),
                                                   static_cast<float>(pts[static_cast<size_t>(i)].y)));
    return out;
}

template <class Model>
using Hypothesis = std::function<bool(const std::vector<int> &, Model &)>;

template <class Model>
bool consensus(const std::vector<Pt> &pts, int k, double band, double ratio, const Hypothesis<Model> &hypothesis,
               const Hypothesis<Model> &refine, Model &model, Consensus &c) {
    const int n = static_cast<int>(pts.size());
    // With n < k the enumeration below would start with indices past the end of pts. The negated
    // test also refuses a NaN band.
    if (n < k || !(band > 0)) return false;
    const double band2 = band * band;
    // The truncated cost, given up once it reaches `bound` (the terms are
    // never negative, so such a model cannot win).
    auto cost_of = [&](const Model &m, double bound) {
        double sum = 0;
        for (const Pt &p : pts) {
            const double d = m.distance(p);
            // Beyond the band each point costs the same, so a far outlier pulls no harder than a
            // near one: with band 2, distances 1 and 50 add 1 and 4.
            sum += std::min(d * d, band2);
            if (sum >= bound) return HUGE_VAL;
        }
        return sum;
    };
    Model best;
    double best_cost = HUGE_VAL;
    bool found = false;
    std::vector<int> pick(static_cast<size_t>(k));
    auto trial = [&]() {
        Model m;
        if (!hypothesis(pick, m)) return;
        const double cost = cost_of(m, best_cost);
        // The finite test drops a cost given up at the bound as well as a NaN from a degenerate
        // model. On a tie the earlier sample stays.
        if (std::isfinite(cost) && cost < best_cost) {
            best_cost = cost;
            best = m;
            found = true;
        }
    };
    // For lines, 45 points make 990 pairs and all are tried; 46 make 1035, over the limit, and
    // samples are drawn instead.
    if (subsets(n, k, kHypotheses) <= kHypotheses) {
        for (int i = 0; i < k; ++i) pick[static_cast<size_t>(i)] = i;
        for (;;) {
            trial();
            // Steps to the next subset in ascending order: find the rightmost index not yet at its
            // last value, raise it and restart those after it. With n = 4, k = 2, [0, 3] is
            // followed by [1, 2], and [2, 3] ends the loop.
            int i = k - 1;
            while (i >= 0 && pick[static_cast<size_t>(i)] == n - k + i) --i;
            if (i < 0) break;
            ++pick[static_cast<size_t>(i)];
            for (int j = i + 1; j < k; ++j) pick[static_cast<size_t>(j)] = pick[static_cast<size_t>(j - 1)] + 1;
        }
    } else {
        Draws draws;
        for (int h = 0; h < kHypotheses; ++h) {
            for (int i = 0; i < k; ++i) {
                int v;
                do {
                    v = static_cast<int>(draws.next() % static_cast<std::uint64_t>(n));
                } while (std::find(pick.begin(), pick.begin() + i, v) != pick.begin() + i);
                pick[static_cast<size_t>(i)] = v;
            }
            // Sorting makes the model depend on which points were drawn, not on the order of
            // drawing.
            std::sort(pick.begin(), pick.end());
            trial();
        }
    }
    if (!found) return false;
    // Refine over the inliers until they stop changing.
    std::vector<unsigned char> in(static_cast<size_t>(n), 0);
    auto mark = [&](const Model &m) {
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            const unsigned char f = std::fabs(m.distance(pts[static_cast<size_t>(i)])) <= band ? 1 : 0;
            changed = changed || f != in[static_cast<size_t>(i)];
            in[static_cast<size_t>(i)] = f;
        }
        return changed;
    };
    mark(best);
    // The rounds are limited because the inlier set could swing between two states instead of
    // settling.
    for (int round = 0; round < 8; ++round) {
        std::vector<int> idx;
        for (int i = 0; i < n; ++i)
            if (in[static_cast<size_t>(i)]) idx.push_back(i);
        if (static_cast<int>(idx.size()) < k) break;
        Model m = best;
        // On a failed refit best keeps the previous model, and the flags in `in` still belong to
        // it.
        if (!refine(idx, m)) break;
        best = m;
        if (!mark(best)) break;
    }
    int count = 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        if (!in[static_cast<size_t>(i)]) continue;
        const double d = best.distance(pts[static_cast<size_t>(i)]);
        sum += d * d;
        ++count;
    }
    // The small term keeps rounding noise from lifting a whole number to the next one. With ratio
    // 0.3, 10 points need 7 inliers and 11 need 8.
    const double need = std::ceil((1.0 - ratio) * n - 1e-9);
    // At ratio 1 need is zero, so the test against k is what keeps the division by count below
    // valid.
    if (count < k || count < need) return false;
    model = best;
    c.inlier = std::move(in);
    c.inliers = count;
    c.rms = std::sqrt(sum / count);
    return true;
}

}  // namespace

bool fit_line(const std::vector<Pt> &pts, double band, double ratio, LineModel &model, Consensus &c) {
    const Hypothesis<LineModel> two = [&](const std::vector<int> &pick, LineModel &m) {
        const Pt &p = pts[static_cast<size_t>(pick[0])], &q = pts[static_cast<size_t>(pick[1])];
        const double l = std::hypot(q.x - p.x, q.y - p.y);
        // Coinciding points give no direction, so the sample is passed over.
        if (!(l > 0)) return false;
        m.px = p.x;
        m.py = p.y;
        m.dx = (q.x - p.x) / l;
        m.dy = (q.y - p.y) / l;
        return true;
    };
    const Hypothesis<LineModel> refine = [&](const std::vector<int> &pick, LineModel &m) {
        lumenfold::geometry::Point2f at;
        lumenfold::geometry::Vector2f dir;
        if (!zenv::fit_line(points_of(pts, pick), at, dir)) return false;
        const double l = std::hypot(dir.x, dir.y);
        if (!(l > 0)) return false;
        // Keep the direction of the model it refines.
        const double sign = (dir.x * m.dx + dir.y * m.dy) < 0 ? -1.0 : 1.0;
        m.px = at.x;
        m.py = at.y;
        m.dx = sign * dir.x / l;
        m.dy = sign * dir.y / l;
        return true;
    };
    return consensus<LineModel>(pts, 2, band, ratio, two, refine, model, c);
}

bool fit_circle(const std::vector<Pt> &pts, double band, double ratio, CircleModel &model, Consensus &c) {
    const Hypothesis<CircleModel> three = [&](const std::vector<int> &pick, CircleModel &m) {
        const Pt &a = pts[static_cast<size_t>(pick[0])], &b = pts[static_cast<size_t>(pick[1])],
                 &q = pts[static_cast<size_t>(pick[2])];
        // Solves for the circumcentre relative to a; (ux, uy) leads from a to the centre, so its
        // length is the radius. For b - a = (2, 0) and q - a = (0, 2), d = 8 and u = (1, 1).
        const double bx = b.x - a.x, by = b.y - a.y, cx = q.x - a.x, cy = q.y - a.y;
        const double d = 2 * (bx * cy - by * cx);
        // d is four times the signed triangle area; near zero the points are almost collinear and
        // fix no circle.
        if (!(std::fabs(d) > 1e-12)) return false;
        const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
        const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
        m.cx = a.x + ux;
        m.cy = a.y + uy;
        m.r = std::hypot(ux, uy);
        return std::isfinite(m.r);
    };
    const Hypothesis<CircleModel> refine = [&](const std::vector<int> &pick, CircleModel &m) {
        lumenfold::geometry::Circle2f circle;
        if (!zenv::fit_circle(points_of(pts, pick), circle)) return false;
        m.cx = circle.center.x;
        m.cy = circle.center.y;
        m.r = circle.radius;
        return true;
    };
    return consensus<CircleModel>(pts, 3, band, ratio, three, refine, model, c);
}

bool fit_ellipse(const std::vector<Pt> &pts, double band, double ratio, FitMode mode, bool fixed_angle, double angle,
                 EllipseModel &model, Consensus &c) {
    const lumenfold::geometry::Radian along(static_cast<float>(angle));
    auto solve = [&](const std::vector<int> &pick, EllipseModel &m, FitMode how) {
        lumenfold::geometry::Ellipse2f e;
        const lumenfold::geometry::MultiPoint2f sample = points_of(pts, pick);
        // A fixed angle takes the place of the fit method: `how` has no effect then.
        const bool ok = fixed_angle ? zenv::fit_ellipse(sample, e, true, along) : zenv::fit_ellipse(sample, e, how);
        if (!ok || !(e.axis.w > 0) || !(e.axis.h > 0)) return false;
        m.cx = e.center.x;
        m.cy = e.center.y;
        m.a = e.axis.w;
        m.b = e.axis.h;
        m.theta = e.radian.radian;
        return std::isfinite(m.a) && std::isfinite(m.b);
    };
    const Hypothesis<EllipseModel> minimal = [&](const std::vector<int> &pick, EllipseModel &m) {
        // Samples are solved by least squares whatever the mode, which comes in with the
        // refinement.
        return solve(pick, m, kLeastSquare);
    };
    const Hypothesis<EllipseModel> refine = [&](const std::vector<int> &pick, EllipseModel &m) {
        return solve(pick, m, mode);
    };
    return consensus<EllipseModel>(pts, fixed_angle ? 4 : 5, band, ratio, minimal, refine, model, c);
}

bool clip(const LineModel &line, double cx, double cy, double ux, double uy, double hw, double hh,
          lumenfold::geometry::Segment2f &seg) {
    // Works in the rectangle's own frame, s along u and t across it, where both pairs of sides
    // become simple intervals.
    const double ps = (line.px - cx) * ux + (line.py - cy) * uy, pt = -(line.px - cx) * uy + (line.py - cy) * ux;
    double ds = line.dx * ux + line.dy * uy, dt = -line.dx * uy + line.dy * ux;
    double sign = 1;
    if (ds < 0 || (ds == 0 && dt < 0)) sign = -1;  // along u
    ds *= sign;
    dt *= sign;
    double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
    auto slab = [&](double p, double d, double half) {
        // A line parallel to these sides never crosses them; dividing by d is avoided, and it
        // either lies between them or misses.
        if (d == 0) return std::fabs(p) <= half;
        double a = (-half - p) / d, b = (half - p) / d;
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
        return lo <= hi;
    };
    // lo and hi stay infinite when the direction is zero in both axes, which leaves no end points
    // to compute.
    if (!slab(ps, ds, hw) || !slab(pt, dt, hh) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
    auto at = [&](double l) {
        const double s = ps + l * ds, t = pt + l * dt;
        return lumenfold::geometry::Point2f(static_cast<float>(cx + s * ux - t * uy),
                                            static_cast<float>(cy + s * uy + t * ux));
    };
    seg.first = at(lo);
    seg.second = at(hi);
    return true;
}

}  // namespace finder
}  // namespace zenv
