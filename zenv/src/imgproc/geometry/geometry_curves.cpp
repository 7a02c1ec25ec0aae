// Line clipping and arc crossings (zenv/imgproc/geometry_curves.h).

#include "zenv/imgproc/geometry_curves.h"

#include <cmath>
#include <limits>

namespace lg = lumenfold::geometry;

namespace zenv {

namespace {

// Cuts a line down to the stretch its points project onto, and finds where a circle or arc meets
// another curve. For crossings, inter_between_arcs turns each argument into a Round or a Straight,
// both in double, so one solver serves the float and integer types alike. round_round and
// round_straight solve for the full circle first, then drop candidates outside the arc's sweep or
// the straight's t range. Two straight arguments are not handled and give false.
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Projects each point onto the line and keeps the extreme parameters, so the ends come out ordered
// along (-b, a). For y = 2 (a = 0, b = 1, c = -2), points (1, 5) and (4, 0) give t = -1 and -4,
// hence the segment (4, 2) to (1, 2). A single point gives a segment of no length.
bool clip(const lg::Line2f &line, const lg::Point2f *points, std::size_t n, lg::Segment2f &segment) {
    const double a = line.a, b = line.b, c = line.c;
    const double nn = a * a + b * b;
    // No points, or a = b = 0, which describes no line: segment is left as it was.
    if (n == 0 || nn == 0) return false;
    // the point of the line nearest the origin, and its direction
    const double px = -a * c / nn, py = -b * c / nn, dx = -b, dy = a;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
        // (dx, dy) is not a unit vector; dividing by its squared length nn makes px + t * dx land
        // on the projection.
        const double t = ((points[i].x - px) * dx + (points[i].y - py) * dy) / nn;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    segment = lg::Segment2f(lg::Point2f(static_cast<float>(px + lo * dx), static_cast<float>(py + lo * dy)),
                            lg::Point2f(static_cast<float>(px + hi * dx), static_cast<float>(py + hi * dy)));
    return true;
}

// A circle, or the part of it from `start` sweeping `sweep` radians toward
// +y.
struct Round {
    double cx, cy, r, start, sweep;
    bool full;
    bool holds(double x, double y) const {
        if (full) return true;
        // fmod keeps the sign of its first argument, so a negative angle is brought into one turn
        // from start. With start 3 and a point at angle -3, d goes from -6 to about 0.283, inside
        // a sweep of 1.
        double d = std::fmod(std::atan2(y - cy, x - cx) - start, kTwoPi);
        if (d < 0) d += kTwoPi;
        // The slack lets rounded crossings at the arc's ends count. A point a hair before start
        // has d close to a full turn, which the second test catches.
        return d <= sweep + 1e-9 || kTwoPi - d <= 1e-9;
    }
};

// A segment (t in [0, 1]), ray (t >= 0) or line (any t): p + t d.
struct Straight {
    double px, py, dx, dy, tmin, tmax;
};

// The type tag decides the downcast, so each case must name the class it casts to. For a full
// circle, holds never reads start or sweep.
bool as_round(const lg::IGeometry &g, Round &out) {
    switch (g.type()) {
    case lg::IGeometry::kCircle2f: {
        const auto &c = static_cast<const lg::Circle2f &>(g);
        out = Round{c.center.x, c.center.y, c.radius, 0, kTwoPi, true};
        return true;
    }
    case lg::IGeometry::kCircle2i: {
        const auto &c = static_cast<const lg::Circle2i &>(g);
        out = Round{double(c.center.x), double(c.center.y), double(c.radius), 0, kTwoPi, true};
        return true;
    }
    case lg::IGeometry::kArc2f: {
        const auto &c = static_cast<const lg::Arc2f &>(g);
        out = Round{c.center.x, c.center.y, c.radius, c.start_angle.radian, c.angle().radian, false};
        return true;
    }
    default:
        return false;
    }
}

// Directions are not normalised: t = 1 is a segment's second end, and for a ray just the sign of t
// matters.
bool as_straight(const lg::IGeometry &g, Straight &out) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (g.type()) {
    case lg::IGeometry::kSegment2f: {
        const auto &s = static_cast<const lg::Segment2f &>(g);
        out = Straight{s.first.x, s.first.y, double(s.second.x) - s.first.x, double(s.second.y) - s.first.y, 0, 1};
        return true;
    }
    case lg::IGeometry::kSegment2i: {
        const auto &s = static_cast<const lg::Segment2i &>(g);
        // Converting to double before subtracting keeps far apart integer ends from overflowing.
        out = Straight{double(s.first.x), double(s.first.y), double(s.second.x) - s.first.x,
                       double(s.second.y) - s.first.y, 0, 1};
        return true;
    }
    case lg::IGeometry::kRay2f: {
        const auto &r = static_cast<const lg::Ray2f &>(g);
        out = Straight{r.start.x, r.start.y, r.direction.x, r.direction.y, 0, inf};
        return true;
    }
    case lg::IGeometry::kRay2i: {
        const auto &r = static_cast<const lg::Ray2i &>(g);
        out = Straight{double(r.start.x), double(r.start.y), double(r.direction.x), double(r.direction.y), 0, inf};
        return true;
    }
    case lg::IGeometry::kLine2f: {
        const auto &l = static_cast<const lg::Line2f &>(g);
        const double nn = double(l.a) * l.a + double(l.b) * l.b;
        // A line with no normal has no direction either; the false makes inter_between_arcs fail.
        if (nn == 0) return false;
        out = Straight{-l.a * double(l.c) / nn, -l.b * double(l.c) / nn, -double(l.b), double(l.a), -inf, inf};
        return true;
    }
    default:
        return false;
    }
}

// Narrowing to float waits until here, so the sweep tests see the unrounded crossing.
void add(lg::MultiPoint2f &out, double x, double y) {
    out.push_back(lg::Point2f(static_cast<float>(x), static_cast<float>(y)));
}

void round_round(const Round &p, const Round &q, lg::MultiPoint2f &out) {
    const double dx = q.cx - p.cx, dy = q.cy - p.cy, d = std::hypot(dx, dy);
    // Same centre (even for identical circles), too far apart, or one inside the other: no points.
    // This also keeps d out of the divisions below as zero.
    if (d == 0 || d > p.r + q.r || d < std::fabs(p.r - q.r)) return;
    // a is the distance from p's centre to the common chord, h half the chord's length. Radii of 5
    // with centres (0, 0) and (8, 0) give a = 4 and h = 3, so the crossings are (4, 3) and (4,
    // -3).
    const double a = (p.r * p.r - q.r * q.r + d * d) / (2 * d);
    // At a tangency rounding can push h2 slightly below zero; it then counts as a single touching
    // point.
    const double h2 = p.r * p.r - a * a, h = h2 > 0 ? std::sqrt(h2) : 0;
    const double mx = p.cx + a * dx / d, my = p.cy + a * dy / d;
    const double xs[2] = {mx - h * dy / d, mx + h * dy / d}, ys[2] = {my + h * dx / d, my - h * dx / d};
    for (int k = 0; k < (h == 0 ? 1 : 2); ++k)
        if (p.holds(xs[k], ys[k]) && q.holds(xs[k], ys[k])) add(out, xs[k], ys[k]);
}

// Solves |p + t d - centre| = r as a quadratic in t. A circle of radius 5 at the origin and the
// segment (-10, 3) to (0, 3) give t = 0.6 and 1.4; the second lies past the end, leaving (-4, 3).
void round_straight(const Round &c, const Straight &s, lg::MultiPoint2f &out) {
    const double fx = s.px - c.cx, fy = s.py - c.cy;
    const double A = s.dx * s.dx + s.dy * s.dy, B = 2 * (fx * s.dx + fy * s.dy), C = fx * fx + fy * fy - c.r * c.r;
    if (A == 0) {
        // a segment or ray of no length: its point, when on the curve
        if (C == 0 && c.holds(s.px, s.py)) add(out, s.px, s.py);
        return;
    }
    const double disc = B * B - 4 * A * C;
    if (disc < 0) return;
    const double root = std::sqrt(disc);
    const double ts[2] = {(-B - root) / (2 * A), (-B + root) / (2 * A)};
    // A zero discriminant makes both roots equal, so the tangent point is added once.
    for (int k = 0; k < (disc == 0 ? 1 : 2); ++k) {
        const double t = ts[k];
        if (t < s.tmin || t > s.tmax) continue;
        const double x = s.px + t * s.dx, y = s.py + t * s.dy;
        if (c.holds(x, y)) add(out, x, y);
    }
}

}  // namespace

bool clip_line_to_segment(const lg::Line2f &line, const lg::MultiPoint2f &points, lg::Segment2f &segment) {
    return clip(line, points.data(), points.size(), segment);
}

bool clip_line_to_segment(const lg::Line2f &line, const std::vector<lg::Point2f> &points, lg::Segment2f &segment) {
    return clip(line, points.data(), points.size(), segment);
}

bool inter_between_arcs(const lg::IGeometry &a, const lg::IGeometry &b, lg::MultiPoint2f &points) {
    Round ra, rb;
    Straight s;
    lg::MultiPoint2f found;
    const bool a_round = as_round(a, ra), b_round = as_round(b, rb);
    bool ok = true;
    if (a_round && b_round) {
        round_round(ra, rb, found);
    } else if (a_round && as_straight(b, s)) {
        round_straight(ra, s, found);
    } else if (b_round && as_straight(a, s)) {
        round_straight(rb, s, found);
    } else {
        ok = false;
    }
    // Replaced on failure too, so false comes with an empty set; true with an empty set means the
    // curves do not meet.
    points = std::move(found);
    return ok;
}

}  // namespace zenv
