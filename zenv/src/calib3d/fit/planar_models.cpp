// The fit-model base and the planar fit models (line, circle, ellipse) on the
// contour fits' own frame fits. Rules in zenv/calib3d/fit_model.h.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "calib3d/fit/point_set.h"
#include "core/mat/dest.h"
#include "imgproc/contours/fit_frames.h"
#include "zenv/calib3d/fit_model.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using contours::Frame;
using contours::Pt;

namespace {

// Fits lines, circles and ellipses to planar points and measures how far points lie from the
// stored shape. Both fit and init_model turn the selected points into a normalised Frame, solve
// there, and store the shape in original coordinates narrowed to float. The fit methods use the
// stored mode and clip factor, while init_model ignores both. A failed fit returns before the
// stored shape is written, so the previous one stays in force. The distance methods read only that
// stored shape, so they need a successful fit or init_model first.
bool known_mode(FitMode mode) { return mode == kLeastSquare || mode == kHuber || mode == kTukey; }

// The clip factor as stored: positive and finite as a float, else refused.
bool store_clip(double factor, float &clip) {
    // Narrowing comes before the test, so a factor of 1e-60, positive as a double, becomes 0 and
    // is refused. The negated comparison also refuses NaN, and a refusal leaves clip as it was.
    const float c = float(factor);
    if (!(c > 0) || !std::isfinite(c)) return false;
    clip = c;
    return true;
}

// The selected points of a planar set, normalised; false for another layout,
// an index outside the rows, fewer than `minimal` points, non-finite or
// coinciding points.
bool planar_frame(const Mat &points, const std::vector<int> &indexes, size_t minimal, Frame &f) {
    detail::PointSet set;
    // read must come first, since the index check and the count use the row number it stores. The
    // count takes list entries, so a repeated index counts each time.
    if (!set.read(points, 2) || !set.indexes_valid(indexes) || size_t(set.count(indexes)) < minimal) return false;
    std::vector<Pt> p;  // appended in order (no zero fill first)
    p.reserve(size_t(set.count(indexes)));
    // The point passed to the callback may sit in a buffer that the next row overwrites, so its
    // coordinates are copied out at once.
    set.each<2>(indexes, 0, set.count(indexes), [&](int, const double *q) { p.push_back(Pt{q[0], q[1]}); });
    return contours::normalise(std::move(p), f);
}

bool planar_frame(const geo::MultiPoint2f &points, size_t minimal, Frame &f) {
    return points.size() >= minimal && contours::normalise(points, f);
}

// Writes the residual of each selected point, res(x, y), as a new N x 1 64F
// matrix into dist (a destination of that shape and type is written in
// place; `ops` the work of one residual); false for another layout or an
// index outside the rows.
template <class Res>
bool planar_residuals(const Mat &points, Mat &dist, const std::vector<int> &indexes, Res res, double ops = 12) {
    detail::PointSet set;
    if (!set.read(points, 2) || !set.indexes_valid(indexes)) return false;
    // points is passed along with the set so that a dist sharing its bytes can be detected and
    // written through a temporary. The lambda holds res by value, which lets each parallel stripe
    // work on its own copy.
    detail::write_residuals<2>(set, points, dist, indexes, [res](const double *p) { return res(p[0], p[1]); }, ops);
    return true;
}

// ---- line ---------------------------------------------------------------

// The least and the greatest projection (p - c) . d of the points (finite).
// Two points a lane and two lanes for each bound, so the comparisons do not
// wait on each other; min and max pick the same values in any order.
void projection_range(const std::vector<Pt> &pts, double cx, double cy, double dx, double dy, double &lo,
                      double &hi) {
    // The range starts inverted, so the first projection replaces both bounds. With no points it
    // stays at +infinity and -infinity.
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    size_t i = 0;
    const size_t n = pts.size();
#if defined(__SSE2__)
    if (n >= 4) {
        // The lanes below read the points as one flat run x0 y0 x1 y1 and so on, which holds only
        // while Pt has no padding or further fields.
        static_assert(sizeof(Pt) == 2 * sizeof(double), "points of two packed doubles");
        const double *q = &pts[0].x;
        const __m128d vcx = _mm_set1_pd(cx), vcy = _mm_set1_pd(cy), vdx = _mm_set1_pd(dx), vdy = _mm_set1_pd(dy);
        __m128d lo0 = _mm_set1_pd(lo), lo1 = lo0, hi0 = _mm_set1_pd(hi), hi1 = hi0;
        // Unpacking turns (x0, y0) and (x1, y1) into (x0, x1) and (y0, y1), so one pass yields
        // both projections.
        auto project = [&](const double *two) {  // the projections of two points
            const __m128d a = _mm_loadu_pd(two), b = _mm_loadu_pd(two + 2);
            return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_unpacklo_pd(a, b), vcx), vdx),
                              _mm_mul_pd(_mm_sub_pd(_mm_unpackhi_pd(a, b), vcy), vdy));
        };
        // i carries on into the scalar loop: with 10 points the lanes take 0 to 7 and leave 8 and
        // 9.
        for (; i + 4 <= n; i += 4) {
            const __m128d t0 = project(q + 2 * i), t1 = project(q + 2 * i + 4);
            // The running bound is the second operand, the one SSE returns for a NaN, which
            // matches std::min(lo, t) keeping lo.
            lo0 = _mm_min_pd(t0, lo0);
            hi0 = _mm_max_pd(t0, hi0);
            lo1 = _mm_min_pd(t1, lo1);
            hi1 = _mm_max_pd(t1, hi1);
        }
        double l[4], h[4];
        _mm_storeu_pd(l, lo0);
        _mm_storeu_pd(l + 2, lo1);
        _mm_storeu_pd(h, hi0);
        _mm_storeu_pd(h + 2, hi1);
        for (int k = 0; k < 4; ++k) {
            lo = std::min(lo, l[k]);
            hi = std::max(hi, h[k]);
        }
    }
#endif
    for (; i < n; ++i) {
        const double t = (pts[i].x - cx) * dx + (pts[i].y - cy) * dy;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
}

bool fit_line_model(const Frame &f, FitMode mode, double clip, LineFitModel &m) {
    contours::LineFit fit;
    if (!known_mode(mode) || !contours::fit_line_frame(f, mode, clip, fit)) return false;
    // The direction is (a, b) after a quarter turn: (0, 1) gives (-1, 0). The end points below are
    // c + t d with t = (p - c) . d, which is right only for a unit direction.
    const double dx = -fit.b, dy = fit.a;
    // The segment of the line that the fitted points span: their projections
    // (computed in the frame, then scaled back).
    const double fcx = (fit.cx - f.mx) / f.s, fcy = (fit.cy - f.my) / f.s;
    double lo, hi;
    // f.p holds frame coordinates, so the centre had to be moved into the frame first. The
    // direction needs no change, because a shift and a uniform scale keep it.
    projection_range(f.p, fcx, fcy, dx, dy, lo, hi);
    // Lengths in the frame are 1/s of the original ones: a range of -1.5 to 2 with s = 10 becomes
    // -15 to 20.
    lo *= f.s;
    hi *= f.s;
    m.line_pt_ = geo::Point2f(float(fit.cx), float(fit.cy));
    m.line_vector_ = geo::Vector2f(float(dx), float(dy));
    m.clipped_segment_ = geo::Segment2f(geo::Point2f(float(fit.cx + lo * dx), float(fit.cy + lo * dy)),
                                        geo::Point2f(float(fit.cx + hi * dx), float(fit.cy + hi * dy)));
    return true;
}

// ---- circle -------------------------------------------------------------

void store_circle(const contours::CircleFit &c, CircleFitModel &m) {
    m.circle_ = geo::Circle2f(geo::Point2f(float(c.cx), float(c.cy)), float(c.r));
}

// ---- ellipse ------------------------------------------------------------

void store_ellipse(const contours::EllipseFit &e, EllipseFitModel &m) {
    float angle = float(e.angle);
    // An angle just below pi can round up to float(M_PI) when narrowed. A half turn maps an
    // ellipse onto itself, so 0 describes the same shape.
    if (angle >= float(M_PI)) angle = 0;
    // The rectangle takes full sides, so half axes 3 and 2 are stored as 6 by 4. distance and
    // get_ellipse halve them again.
    m.ellipse_ = geo::RotateRect2f(geo::Point2f(float(e.cx), float(e.cy)), geo::Size2f(float(2 * e.w), float(2 * e.h)),
                                   geo::Radian(angle));
}

// The root s of (r0 z0 / (s + r0))^2 + (z1 / (s + 1))^2 = 1 by bisection
// (Eberly's robust form of the point-ellipse distance).
double ellipse_root(double r0, double z0, double z1, double g) {
    const double n0 = r0 * z0;
    // The left side falls as s grows, so these ends bracket the root. At z1 - 1 the second term
    // alone is 1. For a point inside (g < 0) the root is below 0; otherwise, as r0 >= 1, the sum
    // at hypot(n0, z1) - 1 is at most 1.
    double s0 = z1 - 1, s1 = g < 0 ? 0 : std::hypot(n0, z1) - 1, s = 0;
    for (int i = 0; i < 1100; ++i) {
        s = (s0 + s1) / 2;
        // The midpoint of two neighbouring doubles rounds to one of them, so the interval can
        // shrink no further.
        if (s == s0 || s == s1) break;
        const double a = n0 / (s + r0), b = z1 / (s + 1);
        // The g passed in only chose the upper end; from here it holds the value at s. A positive
        // g means s is still below the root.
        g = a * a + b * b - 1;
        if (g > 0) {
            s0 = s;
        } else if (g < 0) {
            s1 = s;
        } else {
            break;
        }
    }
    return s;
}

// The distance of (y0, y1), both >= 0, from the ellipse x0^2/e0^2 + x1^2/e1^2
// = 1 with e0 >= e1 > 0.
double ellipse_distance_quadrant(double e0, double e1, double y0, double y1) {
    if (y1 > 0) {
        if (y0 > 0) {
            // g is positive outside the ellipse, zero on it and negative inside.
            const double z0 = y0 / e0, z1 = y1 / e1, g = z0 * z0 + z1 * z1 - 1;
            if (g == 0) return 0;
            const double r0 = (e0 / e1) * (e0 / e1);
            const double s = ellipse_root(r0, z0, z1, g);
            // The nearest point of the ellipse. For e0 = e1 = 1 and the point (3, 4), s is 4, the
            // nearest point (0.6, 0.8) and the distance 4. As y1 > 0 keeps s above -1, neither
            // denominator reaches zero.
            const double x0 = r0 * y0 / (s + r0), x1 = y1 / (s + 1);
            return std::hypot(x0 - y0, x1 - y1);
        }
        // On the shorter axis the nearest point is that axis's end, even from inside, because e1
        // <= e0.
        return std::fabs(y1 - e1);
    }
    const double numer = e0 * y0, denom = e0 * e0 - e1 * e1;
    // Near the centre of the long axis the nearest point lies off the axis. With e0 = 5, e1 = 3
    // and y0 = 1.6, xd is 8 / 16 = 0.5, giving (2.5, 2.6) at distance 2.75, while the axis end is
    // 3.4 away. A circle has denom 0, so it never divides here.
    if (numer < denom) {
        const double xd = numer / denom;
        const double x0 = e0 * xd, x1 = e1 * std::sqrt(1 - xd * xd);
        return std::hypot(x0 - y0, x1);
    }
    return std::fabs(y0 - e0);
}

}  // namespace

// ---- the base -----------------------------------------------------------

bool FitModelBase::check_data_valid(const Mat &points, std::vector<int> indexes) {
    detail::PointSet set;
    // The three-coordinate layout is tried only after the planar one fails. Neither the number of
    // points nor their finiteness is tested here.
    return (set.read(points, 2) || set.read(points, 3)) && set.indexes_valid(indexes);
}

// ---- LineFitModel -------------------------------------------------------

LineFitModel::LineFitModel() : fit_mode_(kLeastSquare), clip_factor_(1.0f), line_pt_(), line_vector_(), clipped_segment_() {}
// init_model and both fit methods pass this number as a literal of their own, so a change here
// must be made there too.
int LineFitModel::get_min_sample_num() { return 2; }
// Any value is stored as given; an unknown mode makes the next fit return false.
void LineFitModel::set_fit_mode(FitMode mode) { fit_mode_ = mode; }
FitMode LineFitModel::get_fit_mode() const { return fit_mode_; }
bool LineFitModel::set_clip_factor(double factor) { return store_clip(factor, clip_factor_); }
// The factor comes back with float precision: 0.1 reads as about 0.100000001.
double LineFitModel::get_clip_factor() const { return clip_factor_; }

bool LineFitModel::init_model(const Mat &points, const std::vector<int> &indexes) {
    Frame f;
    return planar_frame(points, indexes, 2, f) && fit_line_model(f, kLeastSquare, 1.0, *this);
}

bool LineFitModel::fit(const Mat &points, const std::vector<int> &indexes) {
    Frame f;
    return planar_frame(points, indexes, 2, f) && fit_line_model(f, fit_mode_, clip_factor_, *this);
}

bool LineFitModel::fit(const geo::MultiPoint2f &points) {
    Frame f;
    return planar_frame(points, 2, f) && fit_line_model(f, fit_mode_, clip_factor_, *this);
}

bool LineFitModel::distance(const Mat &points, Mat &dist, const std::vector<int> &indexes) {
    // The stored direction was rounded to float, so its length is divided out again to keep
    // residuals true distances.
    const double vx = line_vector_.x, vy = line_vector_.y, len = std::hypot(vx, vy);
    if (!(len > 0)) return false;
    // The residual is signed by the side of the line: for a line through (0, 0) along (1, 0), the
    // point (5, 2) gives 2 and (5, -2) gives -2.
    const double nx = -vy / len, ny = vx / len, px = line_pt_.x, py = line_pt_.y;
    return planar_residuals(points, dist, indexes, [=](double x, double y) { return (x - px) * nx + (y - py) * ny; });
}

geo::Line2f LineFitModel::get_result() const { return geo::Line2f(line_pt_, line_vector_); }
const geo::Point2f &LineFitModel::get_line_pt() const { return line_pt_; }
const geo::Vector2f &LineFitModel::get_line_vector() const { return line_vector_; }
geo::Segment2f LineFitModel::get_clipped_segment() const { return clipped_segment_; }

// ---- CircleFitModel -----------------------------------------------------

CircleFitModel::CircleFitModel() : fit_mode_(kLeastSquare), clip_factor_(1.0f), circle_() {}
int CircleFitModel::get_min_sample_num() { return 3; }
void CircleFitModel::set_fit_mode(FitMode mode) { fit_mode_ = mode; }
FitMode CircleFitModel::get_fit_mode() const { return fit_mode_; }
bool CircleFitModel::set_clip_factor(double factor) { return store_clip(factor, clip_factor_); }
double CircleFitModel::get_clip_factor() const { return clip_factor_; }

bool CircleFitModel::init_model(const Mat &points, const std::vector<int> &indexes) {
    Frame f;
    contours::CircleFit c;
    if (!planar_frame(points, indexes, 3, f) || !contours::algebraic_circle(f, nullptr, c))
        return false;
    // algebraic_circle answers in frame coordinates, so the circle is mapped back here: mean (100,
    // 50), s = 10, centre (0.5, -0.2) and radius 1.2 give (105, 48) and 12. The fit methods store
    // the result of fit_circle_frame without this step.
    store_circle(contours::CircleFit{f.mx + f.s * c.cx, f.my + f.s * c.cy, f.s * c.r}, *this);
    return true;
}

bool CircleFitModel::fit(const Mat &points, const std::vector<int> &indexes) {
    Frame f;
    contours::CircleFit c;
    // The mode is tested first, so an unknown one is refused before any point is read.
    if (!known_mode(fit_mode_) || !planar_frame(points, indexes, 3, f) ||
        !contours::fit_circle_frame(f, fit_mode_, clip_factor_, 0, false, c))
        return false;
    store_circle(c, *this);
    return true;
}

bool CircleFitModel::fit(const geo::MultiPoint2f &points) {
    Frame f;
    contours::CircleFit c;
    if (!known_mode(fit_mode_) || !planar_frame(points, 3, f) ||
        !contours::fit_circle_frame(f, fit_mode_, clip_factor_, 0, false, c))
        return false;
    store_circle(c, *this);
    return true;
}

bool CircleFitModel::distance(const Mat &points, Mat &dist, const std::vector<int> &indexes) {
    const double cx = circle_.center.x, cy = circle_.center.y, r = circle_.radius;
    // A zero or NaN radius is refused before dist is touched.
    if (!(r > 0)) return false;
    return planar_residuals(points, dist, indexes, [=](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        // Negative inside the circle, down to -r at its centre.
        return std::sqrt(dx * dx + dy * dy) - r;
    });
}

const geo::Circle2f &CircleFitModel::get_result() const { return circle_; }

// ---- EllipseFitModel ----------------------------------------------------

EllipseFitModel::EllipseFitModel() : fit_mode_(kLeastSquare), clip_factor_(1.0f), ellipse_() {}
int EllipseFitModel::get_min_sample_num() { return 5; }
void EllipseFitModel::set_fit_mode(FitMode mode) { fit_mode_ = mode; }
FitMode EllipseFitModel::get_fit_mode() const { return fit_mode_; }
bool EllipseFitModel::set_clip_factor(double factor) { return store_clip(factor, clip_factor_); }
double EllipseFitModel::get_clip_factor() const { return clip_factor_; }

bool EllipseFitModel::init_model(const Mat &points, const std::vector<int> &indexes) {
    Frame f;
    contours::EllipseFit e;
    // The mode and clip are fixed here, so a sample gives the same ellipse whatever the setters
    // stored.
    if (!planar_frame(points, indexes, 5, f) || !contours::fit_ellipse_frame(f, kLeastSquare, 1.0, false, 0, e))
        return false;
    store_ellipse(e, *this);
    return true;
}

bool EllipseFitModel::fit(const Mat &points, const std::vector<int> &indexes) {
    Frame f;
    contours::EllipseFit e;
    if (!known_mode(fit_mode_) || !planar_frame(points, indexes, 5, f) ||
        !contours::fit_ellipse_frame(f, fit_mode_, clip_factor_, false, 0, e))
        return false;
    store_ellipse(e, *this);
    return true;
}

bool EllipseFitModel::fit(const geo::MultiPoint2f &points) {
    Frame f;
    contours::EllipseFit e;
    if (!known_mode(fit_mode_) || !planar_frame(points, 5, f) ||
        !contours::fit_ellipse_frame(f, fit_mode_, clip_factor_, false, 0, e))
        return false;
    store_ellipse(e, *this);
    return true;
}

bool EllipseFitModel::distance(const Mat &points, Mat &dist, const std::vector<int> &indexes) {
    double a = ellipse_.size.w / 2.0, b = ellipse_.size.h / 2.0, angle = ellipse_.radian.radian;
    if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(angle)) return false;
    // ellipse_distance_quadrant requires e0 >= e1. Sides of 4 by 10 at angle 0 become a = 5, b = 2
    // at a quarter turn, which is the same ellipse.
    if (a < b) {  // the first axis the longer one
        std::swap(a, b);
        angle += M_PI / 2;
    }
    const double c = std::cos(angle), s = std::sin(angle), cx = ellipse_.center.x, cy = ellipse_.center.y;
    return planar_residuals(points, dist, indexes, [=](double x, double y) {
        // Moves the point to the centre and turns it by -angle, so u runs along the longer axis
        // and v along the shorter.
        const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
        // The ellipse is symmetric about both axes, so dropping the signs of u and v keeps the
        // distance and meets the helper's precondition.
        const double d = ellipse_distance_quadrant(a, b, std::fabs(u), std::fabs(v));
        // The helper returns an unsigned distance; the ellipse equation supplies the sign,
        // positive outside and negative inside.
        return (u / a) * (u / a) + (v / b) * (v / b) > 1 ? d : -d;
    }, 400);
}

const geo::RotateRect2f &EllipseFitModel::get_result() const { return ellipse_; }

geo::Ellipse2f EllipseFitModel::get_ellipse() const {
    // The half axes are passed in stored order, without the swap distance makes, so the first may
    // be the shorter and the angle still belongs to it.
    return geo::Ellipse2f(ellipse_.center, ellipse_.size.w / 2, ellipse_.size.h / 2, ellipse_.radian);
}

}  // namespace zenv
