// The pen on paths: thin lines through the line rasteriser, thick ones as
// the pixels within t/2 of each segment (a capsule: the segment's rectangle
// and a disc at each end, so joins are round), anti-aliased ones with
// coverage from the distance to the ideal pen. Segments are clipped to the
// image widened by the pen before any row is visited.

#include <algorithm>
#include <cmath>

#include "imgproc/draw/canvas.h"

namespace zenv {
namespace draw_detail {

namespace {

constexpr double kPi = 3.141592653589793;

// Liang-Barsky: the part of a + t (b - a), t in [t0, t1], inside the box.
bool clip_param(RealPoint a, RealPoint b, double xmin, double ymin, double xmax, double ymax, double* t0, double* t1) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    auto side = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > *t1) return false;
            *t0 = std::max(*t0, r);
        } else {
            if (r < *t0) return false;
            *t1 = std::min(*t1, r);
        }
        return true;
    };
    return side(-dx, a.x - xmin) && side(dx, xmax - a.x) && side(-dy, a.y - ymin) && side(dy, ymax - a.y) && *t0 <= *t1;
}

RealPoint at(RealPoint a, RealPoint b, double t) {
    if (t == 0) return a;
    if (t == 1) return b;
    return RealPoint{a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t};
}

// The x-range of row y within distance r of the segment a-b (a capsule).
bool capsule_row(RealPoint a, RealPoint b, double r, double y, double* lo, double* hi) {
    *lo = INFINITY;
    *hi = -INFINITY;
    for (const RealPoint& p : {a, b}) {
        const double dy = std::fabs(y - p.y);
        if (dy <= r) {
            const double h = std::sqrt((r - dy) * (r + dy));
            *lo = std::min(*lo, p.x - h);
            *hi = std::max(*hi, p.x + h);
        }
    }
    const double dx = b.x - a.x, dyv = b.y - a.y;
    const double len = std::hypot(dx, dyv);
    if (len > 0) {
        const double ux = dx / len, uy = dyv / len;
        // 0 <= (x - ax) ux + (y - ay) uy <= len and |-(x - ax) uy + (y - ay) ux| <= r
        double l = -INFINITY, h = INFINITY;
        auto band = [&](double alpha, double beta, double m, double M) {
            // m <= alpha * x + beta <= M
            if (alpha == 0) {
                if (beta < m || beta > M) l = INFINITY;
                return;
            }
            double p = (m - beta) / alpha, q = (M - beta) / alpha;
            if (p > q) std::swap(p, q);
            l = std::max(l, p);
            h = std::min(h, q);
        };
        band(ux, -a.x * ux + (y - a.y) * uy, 0.0, len);
        band(-uy, a.x * uy + (y - a.y) * ux, -r, r);
        if (l <= h) {
            *lo = std::min(*lo, l);
            *hi = std::max(*hi, h);
        }
    }
    return *lo <= *hi;
}

double segment_distance(RealPoint a, RealPoint b, double x, double y) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / l2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

int clamp_int(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

}  // namespace

void stroke_segment(Canvas& canvas, RealPoint a, RealPoint b, const Pen& pen) {
    const int w = canvas.width(), h = canvas.height();
    if (!pen.aa() && pen.thickness == 1) {
        raster::line_spans(a.x, a.y, b.x, b.y, pen.line_type == 4 ? raster::LineMode::kConnected4 : raster::LineMode::kConnected8,
                           w, h, [&](int y, int x0, int x1) { canvas.span(y, x0, x1); });
        return;
    }
    const double r = pen.radius();
    const double reach = pen.aa() ? r + 0.5 : r;
    double t0 = 0, t1 = 1;
    if (!clip_param(a, b, -reach - 1, -reach - 1, w + reach, h + reach, &t0, &t1)) return;
    const RealPoint p = at(a, b, t0), q = at(a, b, t1);
    const int y0 = clamp_int(std::ceil(std::min(p.y, q.y) - reach), 0, h), y1 = clamp_int(std::floor(std::max(p.y, q.y) + reach), -1, h - 1);
    for (int y = y0; y <= y1; ++y) {
        double lo, hi;
        if (!capsule_row(p, q, reach, y, &lo, &hi)) continue;
        const int x0 = clamp_int(std::ceil(lo), 0, w), x1 = clamp_int(std::floor(hi), -1, w - 1);
        if (x0 > x1) continue;
        if (!pen.aa()) {
            canvas.span(y, x0, x1 + 1);
            continue;
        }
        for (int x = x0; x <= x1; ++x) {
            const double d = segment_distance(p, q, x, y);
            canvas.pixel(y, x, static_cast<float>(std::min(1.0, r + 0.5 - d)));
        }
    }
}

void stroke_path(Canvas& canvas, const std::vector<RealPoint>& points, bool closed, const Pen& pen) {
    const size_t n = points.size();
    if (n == 0) return;
    if (n == 1) {
        stroke_segment(canvas, points[0], points[0], pen);
        return;
    }
    for (size_t i = 0; i + 1 < n; ++i) stroke_segment(canvas, points[i], points[i + 1], pen);
    if (closed && n > 2) stroke_segment(canvas, points[n - 1], points[0], pen);
}

void stroke_circle(Canvas& canvas, double cx, double cy, double radius, const Pen& pen) {
    const int w = canvas.width(), h = canvas.height();
    if (!pen.aa() && pen.thickness == 1) {
        for (const auto& piece : ellipse_pieces(cx, cy, radius, radius, 1.0, 0.0, 0.0, 2 * kPi, w, h, 2.0))
            stroke_path(canvas, piece, false, pen);
        return;
    }
    // An annulus: pixels whose distance d from the centre has |d - radius|
    // within the pen, exact per row.
    const double r = pen.radius();
    const double reach = pen.aa() ? r + 0.5 : r;
    const double outer = radius + reach, inner = radius - reach;
    const int y0 = clamp_int(std::ceil(cy - outer), 0, h), y1 = clamp_int(std::floor(cy + outer), -1, h - 1);
    for (int y = y0; y <= y1; ++y) {
        const double dy = std::fabs(y - cy);
        if (dy > outer) continue;
        const double ho = std::sqrt((outer - dy) * (outer + dy));
        const int x0 = clamp_int(std::ceil(cx - ho), 0, w), x1 = clamp_int(std::floor(cx + ho), -1, w - 1);
        if (x0 > x1) continue;
        // The hole: d < inner, open.
        int h0 = 1, h1 = 0;
        if (inner > 0 && dy < inner) {
            const double hi = std::sqrt((inner - dy) * (inner + dy));
            h0 = clamp_int(std::floor(cx - hi) + 1, x0, x1 + 1);
            h1 = clamp_int(std::ceil(cx + hi) - 1, x0 - 1, x1);
        }
        if (!pen.aa()) {
            if (h0 > h1) {
                canvas.span(y, x0, x1 + 1);
            } else {
                canvas.span(y, x0, h0);
                canvas.span(y, h1 + 1, x1 + 1);
            }
            continue;
        }
        for (int x = x0; x <= x1; ++x) {
            if (x == h0 && h0 <= h1) x = h1 + 1;
            if (x > x1) break;
            const double d = std::fabs(std::hypot(x - cx, y - cy) - radius);
            canvas.pixel(y, x, static_cast<float>(std::min(1.0, r + 0.5 - d)));
        }
    }
}

void fill_area(Canvas& canvas, const raster::Area& area, const std::vector<std::vector<RealPoint> >& outlines,
               const Pen& pen) {
    raster::row_spans(area, canvas.width(), canvas.height(), [&](int y, int x0, int x1) { canvas.span(y, x0, x1); });
    if (!pen.aa()) return;
    Pen edge;
    edge.thickness = 1;
    edge.line_type = 16;
    for (const auto& o : outlines) stroke_path(canvas, o, true, edge);
}

std::vector<std::vector<RealPoint> > ellipse_pieces(double cx, double cy, double a, double b, double c, double s,
                                                    double start, double sweep, int width, int height, double reach) {
    std::vector<std::vector<RealPoint> > out;
    a = std::fabs(a);
    b = std::fabs(b);
    const double end = start + sweep;
    auto point = [&](double t) {
        const double u = a * std::cos(t), v = b * std::sin(t);
        return RealPoint{cx + u * c - v * s, cy + u * s + v * c};
    };
    // Parameters where the curve crosses the sides of the widened image.
    const double xmin = -reach, ymin = -reach, xmax = width - 1 + reach, ymax = height - 1 + reach;
    std::vector<double> ts{start, end};
    auto crossings = [&](double P, double Q, double centre, double bound) {
        // centre + P cos t + Q sin t = bound
        const double m = std::hypot(P, Q);
        if (!(m > 0)) return;
        const double k = (bound - centre) / m;
        if (!(std::fabs(k) <= 1)) return;
        const double phi = std::atan2(Q, P), d = std::acos(k);
        for (double t : {phi + d, phi - d}) {
            // Every copy of t within [start, end].
            double u = t + 2 * kPi * std::ceil((start - t) / (2 * kPi));
            for (int i = 0; u <= end && i < 3; ++i, u += 2 * kPi) ts.push_back(u);
        }
    };
    crossings(a * c, -b * s, cx, xmin);
    crossings(a * c, -b * s, cx, xmax);
    crossings(a * s, b * c, cy, ymin);
    crossings(a * s, b * c, cy, ymax);
    std::sort(ts.begin(), ts.end());
    const double rmax = std::max(a, b);
    // Steps whose chords stay within 0.1 px of the curve.
    const double step = rmax > 0.05 ? 2 * std::acos(1 - 0.1 / rmax) : 2 * kPi;
    auto inside = [&](const RealPoint& p) { return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax; };
    std::vector<RealPoint> cur;
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
        const double t0 = ts[i], t1 = ts[i + 1];
        if (!(t1 > t0)) continue;
        if (!inside(point(0.5 * (t0 + t1)))) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        // At most 2^20 steps per piece: beyond that the chord may leave the
        // 0.1 px band (an ellipse of more than ~10^10 px).
        const double n = std::min(std::ceil((t1 - t0) / step), 1048576.0);
        const int steps = std::max(1, static_cast<int>(n));
        if (cur.empty()) cur.push_back(point(t0));
        for (int k = 1; k <= steps; ++k) cur.push_back(point(k == steps ? t1 : t0 + (t1 - t0) * k / steps));
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    if (out.empty() && sweep == 0 && inside(point(start))) out.push_back({point(start)});
    return out;
}

}  // namespace draw_detail
}  // namespace zenv
