// Fits of lines, circles and ellipses to point sets: least squares, and the
// Huber and Tukey estimators by iteratively reweighted least squares.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/mat/mat_internal.h"
#include "imgproc/contours/fit_frames.h"
#include "zenv/imgproc/contours.h"

namespace zenv {

namespace geo = lumenfold::geometry;
using contours::Pt;

namespace contours {

// Fits lines, circles and ellipses in a normalised frame, with the points centred on their mean
// and scaled to a mean distance of 1. Each public overload validates its options, calls normalise
// and then one of the *_frame functions, and narrows the result to float. Those functions give
// irls a callback that solves one weighted fit and, on request, fills in the residuals from which
// robust weights can be derived; the last solution is then mapped back through the frame's mean
// and scale. Unusable points yield false and leave the caller's outputs unchanged.
bool normalise(std::vector<Pt> points, Frame& f) {
    const size_t n = points.size();
    if (n == 0) return false;
    double mx = 0, my = 0;
    for (const Pt& q : points) {
        // One NaN or infinity would spoil the mean and with it every point, so the whole set is
        // refused.
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        mx += q.x;
        my += q.y;
    }
    mx /= double(n);
    my /= double(n);
    double d = 0;
    for (const Pt& q : points) {
        const double dx = q.x - mx, dy = q.y - my;
        d += std::sqrt(dx * dx + dy * dy);
    }
    if (!std::isfinite(d)) {  // squares beyond the double range: the slow, safe sum
        d = 0;
        for (const Pt& q : points) d += std::hypot(q.x - mx, q.y - my);
    }
    d /= double(n);
    // The mean distance is 0 when all points coincide, which leaves no scale to divide by.
    if (!(d > 0) || !std::isfinite(d)) return false;
    const double inv = 1 / d;
    // The points (0, 0) and (4, 0) have mean (2, 0) and mean distance 2, and become (-1, 0) and
    // (1, 0).
    for (Pt& q : points) q = Pt{(q.x - mx) * inv, (q.y - my) * inv};
    // The frame is written only from here on, so a failed call leaves it as it was.
    f.p = std::move(points);
    f.mx = mx;
    f.my = my;
    f.s = d;
    return true;
}

// Widens the float coordinates to double before any sums are formed, then leaves the checks to the
// overload above.
bool normalise(const geo::MultiPoint2f& points, Frame& f) {
    std::vector<Pt> p;
    p.reserve(points.size());
    for (const auto& q : points) p.push_back(Pt{q.x, q.y});
    return normalise(std::move(p), f);
}

// Turns residuals into weights relative to their own spread, so clip has no unit. r must not be
// empty and w must already have its size, as entries are written by index.
bool reweight(const std::vector<double>& r, int mode, double clip, std::vector<double>& w) {
    std::vector<double> a(r.size());
    for (size_t i = 0; i < r.size(); ++i) a[i] = std::fabs(r[i]);
    std::nth_element(a.begin(), a.begin() + long(a.size() / 2), a.end());
    // For normally distributed errors the median absolute residual is about 0.6745 standard
    // deviations, so this estimates the deviation while largely ignoring outliers. An even count
    // uses the upper of the two middle values.
    const double scale = a[a.size() / 2] / 0.6745;
    // More than half of the residuals being zero leaves no spread to measure; w is then untouched.
    if (!(scale > 0)) return false;
    const double t = clip * scale;
    for (size_t i = 0; i < r.size(); ++i) {
        const double e = std::fabs(r[i]);
        if (mode == kHuber) {
            // Beyond the threshold the weight falls as 1 / e, so a residual's pull stops growing:
            // with t = 2, a residual of 4 weighs 0.5.
            w[i] = e <= t ? 1 : t / e;
        } else {
            const double u = e / t;
            // The weight fades smoothly to 0 at the threshold and stays there, which removes far
            // points altogether: with t = 2, a residual of 1 weighs 0.75 * 0.75 = 0.5625.
            w[i] = u < 1 ? (1 - u * u) * (1 - u * u) : 0;
        }
    }
    return true;
}


// Uses a copy because nth_element reorders its input, and the residuals must keep matching their
// points. r must not be empty; an even count yields the upper middle value.
double median_abs(const std::vector<double>& r) {
    std::vector<double> a(r.size());
    for (size_t i = 0; i < r.size(); ++i) a[i] = std::fabs(r[i]);
    std::nth_element(a.begin(), a.begin() + long(a.size() / 2), a.end());
    return a[a.size() / 2];
}


// Minimises perpendicular rather than vertical distances, so steep lines fit as well as flat ones:
// the line passes through the weighted centroid, and its normal is the direction of least scatter.
bool fit_line_frame(const Frame& f, FitMode mode, double clip, LineFit& out) {
    if (f.p.size() < 2) return false;
    LineFit fit;
    const bool ok = irls(f.p.size(), 2, mode, clip, [&](const double* weights, std::vector<double>* r) {
        const size_t n = f.p.size();
        const Pt* p = f.p.data();
        return with_weights(weights, [&](auto w) {
            double sw = 0, sx = 0, sy = 0;
            for (size_t i = 0; i < n; ++i) {
                sw += w[i];
                sx += w[i] * p[i].x;
                sy += w[i] * p[i].y;
            }
            // Robust weights can all be 0, which would leave the centroid undefined.
            if (!(sw > 0)) return false;
            const double cx = sx / sw, cy = sy / sw;
            double cxx = 0, cxy = 0, cyy = 0;
            for (size_t i = 0; i < n; ++i) {
                const double dx = p[i].x - cx, dy = p[i].y - cy;
                cxx += w[i] * dx * dx;
                cxy += w[i] * dx * dy;
                cyy += w[i] * dy * dy;
            }
            Eigen::Matrix2d cov;
            cov << cxx, cxy, cxy, cyy;
            Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> es(cov);
            // Eigenvalues come in increasing order. If even the larger one is 0, the weighted
            // points coincide and no direction is defined.
            if (!(es.eigenvalues()(1) > 0)) return false;
            const Eigen::Vector2d nrm = es.eigenvectors().col(0);
            fit.a = nrm(0);
            fit.b = nrm(1);
            fit.c = -(fit.a * cx + fit.b * cy);
            fit.cx = cx;
            fit.cy = cy;
            if (r) {
                r->resize(n);
                // The normal has length 1, so this is the signed distance from the line.
                for (size_t i = 0; i < n; ++i) (*r)[i] = fit.a * p[i].x + fit.b * p[i].y + fit.c;
            }
            return true;
        });
    });
    if (!ok) return false;
    // Back to the caller's frame; the direction (-b, a) points to +x (or +y).
    LineFit g;
    g.a = fit.a;
    g.b = fit.b;
    // A line's normal is defined only up to sign, so one is chosen: (0.6, 0.8) gives direction
    // (-0.8, 0.6) and is flipped, making the direction (0.8, -0.6).
    if (-g.b < 0 || (g.b == 0 && g.a < 0)) {
        g.a = -g.a;
        g.b = -g.b;
    }
    g.cx = f.mx + f.s * fit.cx;
    g.cy = f.my + f.s * fit.cy;
    // Shifting and uniform scaling leave the normal unchanged but not the offset, which is
    // therefore rebuilt from the mapped centroid.
    g.c = -(g.a * g.cx + g.b * g.cy);
    out = g;
    return true;
}

// The distance of a frame point (coordinates of order 1) from (x, y).
static double frame_dist(const Pt& p, double x, double y) {
    const double dx = p.x - x, dy = p.y - y;
    // No hypot is needed: with a mean distance of 1, no point lies farther than n from the origin,
    // so the squares cannot overflow.
    return std::sqrt(dx * dx + dy * dy);
}

// Solves x^2 + y^2 + s0 x + s1 y + s2 = 0 as a linear system, which needs no starting guess. It
// minimises an algebraic error, not distances, and so serves as the start for refine_circle. The
// centre in c may already be overwritten when the result is false.
bool algebraic_circle(const Frame& f, const double* weights, CircleFit& c) {
    // The normal equations of the rows (x, y, 1) and right sides -(x^2 + y^2),
    // summed entry by entry as (w x) y.
    double axx = 0, axy = 0, ax = 0, ayy = 0, ay = 0, a1 = 0, bx = 0, by = 0, b1 = 0;
    const size_t n = f.p.size();
    const Pt* p = f.p.data();
    with_weights(weights, [&](auto w) {
        for (size_t i = 0; i < n; ++i) {
            const double x = p[i].x, y = p[i].y, z = -(x * x + y * y);
            const double wx = w[i] * x, wy = w[i] * y, wz = w[i] * z;
            axx += wx * x;
            axy += wx * y;
            ax += wx;
            ayy += wy * y;
            ay += wy;
            a1 += w[i];
            bx += wz * x;
            by += wz * y;
            b1 += wz;
        }
        return true;
    });
    Eigen::Matrix3d a;
    a << axx, axy, ax, axy, ayy, ay, ax, ay, a1;
    const Eigen::Vector3d b(bx, by, b1);
    Eigen::FullPivLU<Eigen::Matrix3d> lu(a);
    lu.setThreshold(1e-12);
    // Collinear points, or fewer than three distinct points with weight, do not determine a
    // circle.
    if (lu.rank() < 3) return false;
    const Eigen::Vector3d s = lu.solve(b);
    c.cx = -s(0) / 2;
    c.cy = -s(1) / 2;
    // Completing the square gives r^2 = cx^2 + cy^2 - s2. For the unit circle s = (0, 0, -1),
    // hence r^2 = 1; a value of 0 or less is no real circle.
    const double rr = c.cx * c.cx + c.cy * c.cy - s(2);
    if (!(rr > 0) || !std::isfinite(rr)) return false;
    c.r = std::sqrt(rr);
    return true;
}

// The weighted squared distances |p - c| - r of a circle and, in the same
// pass, the normal equations J^T J and J^T e of its Levenberg-Marquardt step
// (J the distances' derivatives by cx, cy and, unless the radius is fixed,
// r), the lower triangle of J^T J summed as (w j_r) j_c.
struct CircleSums {
    // Includes every point, even one lying exactly on the centre, which the sums below leave out.
    double cost = 0;
    double m00 = 0, m10 = 0, m11 = 0, m20 = 0, m21 = 0, m22 = 0;
    double g0 = 0, g1 = 0, g2 = 0;
};

static CircleSums circle_sums(const Frame& f, const double* weights, const CircleFit& q, bool fixed_radius) {
    CircleSums s;
    const size_t n = f.p.size();
    const Pt* p = f.p.data();
    // The distance residual falls by 1 per unit of radius. With a fixed radius the derivative is
    // 0, which clears the third row, column and gradient entry.
    const double cx = q.cx, cy = q.cy, r = q.r, jr = fixed_radius ? 0.0 : -1.0;
    with_weights(weights, [&](auto w) {
        // Point i's distance d and derivatives j0 = -dx / d, j1 = -dy / d
        // (unused where d is 0) join the sums in order.
        auto add = [&](size_t i, double d, double j0, double j1) {
            const double e = d - r;
            s.cost += w[i] * e * e;
            // At the centre the direction is 0 / 0; returning here keeps the NaN out of the
            // equations.
            if (!(d > 0)) return;
            const double w0 = w[i] * j0, w1 = w[i] * j1, w2 = w[i] * jr, we = w[i] * e;
            s.m00 += w0 * j0;
            s.m10 += w1 * j0;
            s.m11 += w1 * j1;
            s.m20 += w2 * j0;
            s.m21 += w2 * j1;
            s.m22 += w2 * jr;
            s.g0 += we * j0;
            s.g1 += we * j1;
            s.g2 += we * jr;
        };
        size_t i = 0;
#if defined(__SSE2__)
        // Two points a step in the lanes for the square root and the
        // divisions, which bound the loop; every lane computes what the
        // plain loop below would.
        static_assert(sizeof(Pt) == 2 * sizeof(double), "points of two packed doubles");
        // Flipping the sign bit by xor with -0.0 negates a lane, just as the unary minus does in
        // the plain loop.
        const __m128d vcx = _mm_set1_pd(cx), vcy = _mm_set1_pd(cy), sign = _mm_set1_pd(-0.0);
        for (; i + 2 <= n; i += 2) {
            const __m128d a = _mm_loadu_pd(&p[i].x), b = _mm_loadu_pd(&p[i + 1].x);
            // Regroups the points (x0, y0) and (x1, y1) into (x0, x1) and (y0, y1), so each
            // register holds one coordinate of both.
            const __m128d dx = _mm_sub_pd(_mm_unpacklo_pd(a, b), vcx), dy = _mm_sub_pd(_mm_unpackhi_pd(a, b), vcy);
            const __m128d d = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
            double dd[2], j0[2], j1[2];
            _mm_storeu_pd(dd, d);
            _mm_storeu_pd(j0, _mm_div_pd(_mm_xor_pd(dx, sign), d));
            _mm_storeu_pd(j1, _mm_div_pd(_mm_xor_pd(dy, sign), d));
            // The sums are still built one point at a time in index order, since another order
            // would round differently.
            add(i, dd[0], j0[0], j1[0]);
            add(i + 1, dd[1], j0[1], j1[1]);
        }
#endif
        // Handles the last point of an odd count, or all points where SSE2 is not available.
        for (; i < n; ++i) {
            const double dx = p[i].x - cx, dy = p[i].y - cy, d = std::sqrt(dx * dx + dy * dy);
            add(i, d, -dx / d, -dy / d);
        }
        return true;
    });
    return s;
}

// Levenberg-Marquardt descent on the weighted squared distances, starting from c. A step is taken
// only if the cost does not rise, so the result is never worse than the start.
static bool refine_circle(const Frame& f, const double* w, CircleFit& c, bool fixed_radius) {
    double lambda = 1e-3;
    // Each candidate's pass gives its cost and, should it be taken, the
    // next step's equations.
    CircleSums now = circle_sums(f, w, c, fixed_radius);
    for (int it = 0; it < 100; ++it) {
        Eigen::Matrix3d jtj;
        jtj << now.m00, now.m10, now.m20, now.m10, now.m11, now.m21, now.m20, now.m21, now.m22;
        const Eigen::Vector3d jte(now.g0, now.g1, now.g2);
        // Replaces the cleared corner so that the matrix can be solved; as the gradient entry is 0
        // too, the radius step comes out as 0.
        if (fixed_radius) jtj(2, 2) = 1;
        bool stepped = false;
        for (int tries = 0; tries < 20 && !stepped; ++tries) {
            Eigen::Matrix3d m = jtj;
            // A small lambda gives nearly the full Gauss-Newton step; each rejection makes lambda
            // ten times larger, which shortens the step.
            m.diagonal() *= 1 + lambda;
            const Eigen::Vector3d step = m.ldlt().solve(-jte);
            CircleFit q{c.cx + step(0), c.cy + step(1), fixed_radius ? c.r : c.r + step(2)};
            const CircleSums next = circle_sums(f, w, q, fixed_radius);
            // The finiteness test also rejects steps from a singular solve, whose NaN cost leads
            // to a retry with more damping.
            if (std::isfinite(next.cost) && next.cost <= now.cost) {
                // The floor keeps the threshold above 0 for a perfect fit, where both costs may be
                // exactly 0.
                const bool small = std::fabs(now.cost - next.cost) <= 1e-15 * std::max(now.cost, 1e-300);
                c = q;
                now = next;
                lambda = std::max(lambda / 10, 1e-12);
                stepped = true;
                if (small) return true;
            } else {
                lambda *= 10;
            }
        }
        // Twenty growing dampings without an acceptable step mean the current circle cannot be
        // improved noticeably.
        if (!stepped) break;
    }
    // Using up the rounds is not a failure in itself; the best circle so far is accepted if it is
    // usable.
    return std::isfinite(c.cx) && std::isfinite(c.cy) && c.r > 0;
}

// known is the radius in frame units, read only with fixed_radius. Knowing the radius leaves just
// the centre to find, so two points are enough.
bool fit_circle_frame(const Frame& f, FitMode mode, double clip, double known, bool fixed_radius, CircleFit& out) {
    if (f.p.size() < (fixed_radius ? 2u : 3u)) return false;
    CircleFit c;
    const bool ok = irls(f.p.size(), fixed_radius ? 2 : 3, mode, clip, [&](const double* w, std::vector<double>* r) {
        CircleFit start;
        if (!algebraic_circle(f, w, start)) {
            if (!fixed_radius) return false;
            // Two points or a collinear set have no algebraic circle, but a known radius can still
            // be fitted; the search then starts at the frame's origin, the mean of the points.
            start = CircleFit{0, 0, known};
        }
        if (fixed_radius) start.r = known;
        if (!refine_circle(f, w, start, fixed_radius)) return false;
        c = start;
        if (r) {
            r->resize(f.p.size());
            // Positive outside the circle and negative inside.
            for (size_t i = 0; i < f.p.size(); ++i) (*r)[i] = frame_dist(f.p[i], c.cx, c.cy) - c.r;
        }
        return true;
    });
    if (!ok) return false;
    // The centre is scaled and shifted back, while the radius is only scaled.
    out = CircleFit{f.mx + f.s * c.cx, f.my + f.s * c.cy, f.s * c.r};
    return true;
}

// The conic a x^2 + b xy + c y^2 + d x + e y + f = 0.
namespace {
// Only the ratios matter: multiplying all six coefficients by one nonzero number, even a negative
// one, describes the same curve.
struct Conic {
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};
}  // namespace

// The scatter sums S1 = sum w d1 d1^T, S2 = sum w d1 d2^T and S3 = sum w d2
// d2^T of the rows d1 = (x^2, xy, y^2) (aligned: (x^2, y^2)) and d2 = (x, y,
// 1), in one pass, each entry as (w d_r) d_c.
static void conic_scatter(const Frame& f, const double* weights, bool aligned, Eigen::Matrix3d& s1,
                          Eigen::Matrix3d& s2, Eigen::Matrix3d& s3) {
    const size_t n = f.p.size();
    const Pt* p = f.p.data();
    double a[3][3] = {}, b[3][3] = {}, c[3][3] = {};
    with_weights(weights, [&](auto w) {
        for (size_t i = 0; i < n; ++i) {
            const double x = p[i].x, y = p[i].y;
            // In the aligned case y^2 takes the place of xy, so the middle entries merely repeat
            // the last ones and direct_conic skips them.
            const double d1[3] = {x * x, aligned ? y * y : x * y, y * y}, d2[3] = {x, y, 1};
            const double w1[3] = {w[i] * d1[0], w[i] * d1[1], w[i] * d1[2]};
            const double w2[3] = {w[i] * d2[0], w[i] * d2[1], w[i] * d2[2]};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) {
                    a[r][k] += w1[r] * d1[k];
                    b[r][k] += w1[r] * d2[k];
                    c[r][k] += w2[r] * d2[k];
                }
        }
        return true;
    });
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            s1(r, k) = a[r][k];
            s2(r, k) = b[r][k];
            s3(r, k) = c[r][k];
        }
}

// Least-squares conic under the constraint 4ac - b^2 > 0, which only ellipses meet. The linear
// part (d, e, f) is eliminated first, leaving a small eigenproblem for the quadratic part.
static bool direct_conic(const Frame& f, const double* w, bool aligned, Conic& q) {
    Eigen::Matrix3d s1, s2, s3;
    conic_scatter(f, w, aligned, s1, s2, s3);
    if (!aligned) {
        Eigen::FullPivLU<Eigen::Matrix3d> lu(s3);
        lu.setThreshold(1e-12);
        // S3 is built from (x, y, 1) and loses rank when the weighted points lie on one line.
        if (lu.rank() < 3) return false;
        // For a given quadratic part a1, the best linear part is t * a1; substituting it gives the
        // reduced scatter matrix m.
        const Eigen::Matrix3d t = -lu.solve(s2.transpose());
        const Eigen::Matrix3d m = s1 + s2 * t;
        Eigen::Matrix3d cinv_m;
        // Multiplies m by the inverse of the constraint matrix of 4ac - b^2, which only swaps,
        // halves and negates rows.
        cinv_m.row(0) = m.row(2) / 2;
        cinv_m.row(1) = -m.row(1);
        cinv_m.row(2) = m.row(0) / 2;
        // The product is not symmetric, so the general solver is needed; its results are complex,
        // hence the real parts below.
        Eigen::EigenSolver<Eigen::Matrix3d> es(cinv_m);
        int best = -1;
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector3d v = es.eigenvectors().col(k).real();
            // Among the eigenvectors that describe an ellipse, the one with the smallest
            // eigenvalue has the least residual.
            if (4 * v(0) * v(2) - v(1) * v(1) > 0 && (best < 0 || es.eigenvalues()(k).real() < es.eigenvalues()(best).real()))
                best = k;
        }
        if (best < 0) return false;
        const Eigen::Vector3d a1 = es.eigenvectors().col(best).real();
        const Eigen::Vector3d a2 = t * a1;
        q = Conic{a1(0), a1(1), a1(2), a2(0), a2(1), a2(2)};
        return true;
    }
    // The aligned rows (x^2, y^2) are the first and last of S1 and S2.
    Eigen::Matrix2d s1a;
    s1a << s1(0, 0), s1(0, 2), s1(2, 0), s1(2, 2);
    Eigen::Matrix<double, 2, 3> s2a;
    s2a.row(0) = s2.row(0);
    s2a.row(1) = s2.row(2);
    Eigen::FullPivLU<Eigen::Matrix3d> lu(s3);
    lu.setThreshold(1e-12);
    if (lu.rank() < 3) return false;
    const Eigen::Matrix<double, 3, 2> t = -lu.solve(s2a.transpose());
    const Eigen::Matrix2d m = s1a + s2a * t;
    Eigen::Matrix2d cinv_m;
    // Without b the constraint is 4ac, whose inverse matrix just swaps the two rows and halves
    // them.
    cinv_m.row(0) = m.row(1) / 2;
    cinv_m.row(1) = m.row(0) / 2;
    Eigen::EigenSolver<Eigen::Matrix2d> es(cinv_m);
    int best = -1;
    for (int k = 0; k < 2; ++k) {
        const Eigen::Vector2d v = es.eigenvectors().col(k).real();
        // Equal signs of the x^2 and y^2 coefficients are what 4ac > 0 asks for.
        if (v(0) * v(1) > 0 && (best < 0 || es.eigenvalues()(k).real() < es.eigenvalues()(best).real())) best = k;
    }
    if (best < 0) return false;
    const Eigen::Vector2d a1 = es.eigenvectors().col(best).real();
    const Eigen::Vector3d a2 = t * a1;
    q = Conic{a1(0), 0, a1(1), a2(0), a2(1), a2(2)};
    return true;
}

// Centre, semi-axes and angle of a conic that is a real ellipse; the first
// axis along the eigenvector of the smaller eigenvalue (the longer axis).
static bool conic_ellipse(const Conic& q, EllipseFit& e) {
    Eigen::Matrix2d a;
    a << 2 * q.a, q.b, q.b, 2 * q.c;
    const double det = a.determinant();
    // A zero determinant belongs to a parabola or a degenerate conic, which has no single centre.
    if (!(std::fabs(det) > 0)) return false;
    // The centre is where the conic's gradient vanishes: 2a x + b y = -d and b x + 2c y = -e.
    const Eigen::Vector2d c = a.inverse() * Eigen::Vector2d(-q.d, -q.e);
    const double f0 = q.a * c(0) * c(0) + q.b * c(0) * c(1) + q.c * c(1) * c(1) + q.d * c(0) + q.e * c(1) + q.f;
    Eigen::Matrix2d m;
    m << q.a, q.b / 2, q.b / 2, q.c;
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> es(m);
    const double l0 = es.eigenvalues()(0), l1 = es.eigenvalues()(1);
    // Squared semi-axes. For x^2 + 4y^2 - 4 = 0, f0 is -4 and the eigenvalues are 1 and 4, giving
    // 4 and 1, so w = 2 and h = 1. A hyperbola makes one of them negative.
    const double r0 = -f0 / l0, r1 = -f0 / l1;
    if (!(r0 > 0) || !(r1 > 0) || !std::isfinite(r0) || !std::isfinite(r1)) return false;
    e.cx = c(0);
    e.cy = c(1);
    e.w = std::sqrt(std::max(r0, r1));
    e.h = std::sqrt(std::min(r0, r1));
    // Compares the lengths rather than relying on eigenvalue order, because a conic with all signs
    // flipped has negative eigenvalues and its longer axis comes second.
    const Eigen::Vector2d v = r0 >= r1 ? es.eigenvectors().col(0) : es.eigenvectors().col(1);
    e.angle = std::atan2(v(1), v(0));
    return true;
}

// Sampson distance of a point from a conic: the algebraic residual over the
// gradient's length.
static double sampson(const Conic& q, const Pt& p) {
    const double v = q.a * p.x * p.x + q.b * p.x * p.y + q.c * p.y * p.y + q.d * p.x + q.e * p.y + q.f;
    const double gx = 2 * q.a * p.x + q.b * p.y + q.d, gy = q.b * p.x + 2 * q.c * p.y + q.e;
    const double g = std::hypot(gx, gy);
    // For x^2 + y^2 - 1 at (2, 0) this is 3 / 4, near the true distance 1; the estimate improves
    // closer to the curve. At the centre the gradient is 0 and the plain residual is returned.
    return g > 0 ? v / g : v;
}

// Maps an angle into [0, pi), since an axis turned by half a circle is the same axis: -pi/4
// becomes 3pi/4.
static double norm_angle(double a) {
    a = std::fmod(a, M_PI);
    if (a < 0) a += M_PI;
    // Adding pi to a tiny negative remainder can round to pi itself.
    if (a >= M_PI) a = 0;
    return a;
}

bool fit_ellipse_frame(const Frame& frame, FitMode mode, double clip, bool fixed, double theta, EllipseFit& out) {
    const double ct = std::cos(theta), st = std::sin(theta);
    Frame turned;
    if (fixed) {
        turned = frame;
        // Turning the points by -theta puts the wanted axis along x, so the ellipse has no xy
        // term.
        for (Pt& p : turned.p) p = Pt{p.x * ct + p.y * st, -p.x * st + p.y * ct};
    }
    const Frame& f = fixed ? turned : frame;
    // A conic has five free ratios, or four once the xy term is gone, and needs as many points.
    if (f.p.size() < (fixed ? 4u : 5u)) return false;
    EllipseFit e;
    Conic q;
    bool have_q = false;
    std::vector<double> gw;
    const bool ok = irls(f.p.size(), fixed ? 4 : 5, mode, clip, [&](const double* w, std::vector<double>* r) {
        // Robust rounds weigh each algebraic residual by the inverse squared
        // gradient of the last conic, so that they reweight (approximately)
        // geometric distances.
        const double* weights = w;
        if (mode != kLeastSquare && have_q) {
            double mean = 0;
            gw.resize(f.p.size());
            for (size_t i = 0; i < f.p.size(); ++i) {
                const Pt& p = f.p[i];
                const double gx = 2 * q.a * p.x + q.b * p.y + q.d, gy = q.b * p.x + 2 * q.c * p.y + q.e;
                gw[i] = gx * gx + gy * gy;
                mean += gw[i];
            }
            mean /= double(f.p.size());
            // The floor stops a point near the centre, where the gradient is almost 0, from
            // gaining a huge weight; the tiny constant covers a mean of 0. A null w counts as
            // weight 1.
            for (size_t i = 0; i < f.p.size(); ++i) gw[i] = (w ? w[i] : 1.0) / std::max(gw[i], 1e-12 * mean + 1e-300);
            weights = gw.data();
        }
        Conic fitted;
        EllipseFit shape;
        if (!direct_conic(f, weights, fixed, fitted) || !conic_ellipse(fitted, shape)) return false;
        // Kept for the next round's gradients, and replaced only once the new conic has proved to
        // be a real ellipse.
        q = fitted;
        have_q = true;
        e = shape;
        if (r) {
            r->resize(f.p.size());
            for (size_t i = 0; i < f.p.size(); ++i) (*r)[i] = sampson(q, f.p[i]);
        }
        return true;
    });
    if (!ok) return false;
    EllipseFit g;
    if (fixed) {
        // Keep the given orientation: w along theta, whichever is longer.
        const double ax = q.a, cy = q.c;
        const double x0 = -q.d / (2 * ax), y0 = -q.e / (2 * cy);
        // The constant left after completing both squares, that is, the conic's value at its
        // centre.
        const double f0 = q.f - ax * x0 * x0 - cy * y0 * y0;
        const double rw = -f0 / ax, rh = -f0 / cy;
        if (!(rw > 0) || !(rh > 0)) return false;
        g.w = std::sqrt(rw) * f.s;
        g.h = std::sqrt(rh) * f.s;
        // Turns the centre back by theta before the frame's scale and shift are undone.
        g.cx = f.mx + f.s * (x0 * ct - y0 * st);
        g.cy = f.my + f.s * (x0 * st + y0 * ct);
        g.angle = theta;
    } else {
        g.cx = f.mx + f.s * e.cx;
        g.cy = f.my + f.s * e.cy;
        g.w = e.w * f.s;
        g.h = e.h * f.s;
        g.angle = norm_angle(e.angle);
    }
    // Mapping back can overflow for extreme coordinates, so the final values are checked before
    // out is written.
    if (!std::isfinite(g.cx) || !std::isfinite(g.cy) || !std::isfinite(g.w) || !std::isfinite(g.h)) return false;
    out = g;
    return true;
}

}  // namespace contours

namespace {

using namespace contours;

constexpr char kFile[] = ZN_SOURCE_FILE;

// Least squares does not check clip. The negated comparison rejects NaN as well as zero and
// negative values.
void check_mode(FitMode mode, double clip, const char* func) {
    if (mode != kLeastSquare && mode != kHuber && mode != kTukey)
        detail::bad_argument("Unknown fit mode " + std::to_string(int(mode)), func, kFile, __LINE__);
    if (mode != kLeastSquare && !(clip > 0))
        detail::bad_argument("The clipping constant must be positive", func, kFile, __LINE__);
}

// The float nearest to pi is slightly larger than pi, so an angle just below pi can round up to
// it; it then wraps to 0, the same axis.
float to_float_angle(double a) {
    float t = float(a);
    if (t >= float(M_PI)) t = 0;
    return t;
}

}  // namespace

bool fit_line(const geo::MultiPoint2f& points, geo::Line2f& line, FitMode mode, double clip) {
    check_mode(mode, clip, "zenv::fit_line");
    Frame f;
    LineFit fit;
    if (!normalise(points, f) || !fit_line_frame(f, mode, clip, fit)) return false;
    line.a = float(fit.a);
    line.b = float(fit.b);
    line.c = float(fit.c);
    return true;
}

// Gives the line as its weighted centroid and a unit direction along it, perpendicular to the
// normal (a, b).
bool fit_line(const geo::MultiPoint2f& points, geo::Point2f& point, geo::Vector2f& direction, FitMode mode, double clip) {
    check_mode(mode, clip, "zenv::fit_line");
    Frame f;
    LineFit fit;
    if (!normalise(points, f) || !fit_line_frame(f, mode, clip, fit)) return false;
    point.x = float(fit.cx);
    point.y = float(fit.cy);
    direction.x = float(-fit.b);
    direction.y = float(fit.a);
    return true;
}

bool fit_circle(const geo::MultiPoint2f& points, geo::Circle2f& circle, FitMode mode, double clip) {
    check_mode(mode, clip, "zenv::fit_circle");
    Frame f;
    CircleFit c;
    // The 0 stands in for a known radius and is not read while the radius is free.
    if (!normalise(points, f) || !fit_circle_frame(f, mode, clip, 0, false, c)) return false;
    circle.center.x = float(c.cx);
    circle.center.y = float(c.cy);
    circle.radius = float(c.r);
    return true;
}

bool fit_circle(const geo::MultiPoint2f& points, geo::Circle2f& circle, double radius, FitMode mode, double clip) {
    check_mode(mode, clip, "zenv::fit_circle");
    if (!(radius > 0) || !std::isfinite(radius))
        detail::bad_argument("The radius must be positive and finite", "zenv::fit_circle", kFile, __LINE__);
    Frame f;
    CircleFit c;
    // The radius is converted to frame units; the short-circuit ensures that f.s has been set, and
    // is positive, before the division.
    if (!normalise(points, f) || !fit_circle_frame(f, mode, clip, radius / f.s, true, c)) return false;
    circle.center.x = float(c.cx);
    circle.center.y = float(c.cy);
    // Returns the caller's radius itself, free of rounding from scaling it down and up again.
    circle.radius = float(radius);
    return true;
}

bool fit_ellipse(const geo::MultiPoint2f& points, geo::Ellipse2f& ellipse, FitMode mode, double clip) {
    check_mode(mode, clip, "zenv::fit_ellipse");
    Frame f;
    EllipseFit e;
    if (!normalise(points, f) || !fit_ellipse_frame(f, mode, clip, false, 0, e)) return false;
    ellipse.center.x = float(e.cx);
    ellipse.center.y = float(e.cy);
    // Semi-axes, the longer one in w.
    ellipse.axis.w = float(e.w);
    ellipse.axis.h = float(e.h);
    ellipse.radian.radian = to_float_angle(e.angle);
    return true;
}

bool fit_ellipse(const geo::MultiPoint2f& points, geo::RotateRect2f& box, FitMode mode, double clip) {
    check_mode(mode, clip, "zenv::fit_ellipse");
    Frame f;
    EllipseFit e;
    if (!normalise(points, f) || !fit_ellipse_frame(f, mode, clip, false, 0, e)) return false;
    box.center.x = float(e.cx);
    box.center.y = float(e.cy);
    // A box takes full side lengths, twice the semi-axes.
    box.size.w = float(2 * e.w);
    box.size.h = float(2 * e.h);
    box.radian.radian = to_float_angle(e.angle);
    return true;
}

// Plain least squares without robust rounds. With fixed_angle, w is measured along the given angle
// and may be the shorter axis; otherwise the angle argument is not read.
bool fit_ellipse(const geo::MultiPoint2f& points, geo::Ellipse2f& ellipse, bool fixed_angle, const geo::Radian& angle) {
    EllipseFit e;
    if (fixed_angle && !std::isfinite(angle.radian))
        detail::bad_argument("The angle must be finite", "zenv::fit_ellipse", kFile, __LINE__);
    Frame f;
    if (!normalise(points, f) || !fit_ellipse_frame(f, kLeastSquare, 1.0, fixed_angle, fixed_angle ? angle.radian : 0.0, e))
        return false;
    ellipse.center.x = float(e.cx);
    ellipse.center.y = float(e.cy);
    ellipse.axis.w = float(e.w);
    ellipse.axis.h = float(e.h);
    // A fixed angle is returned exactly as given, even outside [0, pi).
    ellipse.radian.radian = fixed_angle ? angle.radian : to_float_angle(e.angle);
    return true;
}

bool fit_ellipse(const geo::MultiPoint2f& points, geo::Point2f& center, Size2f& axes, geo::Radian& angle, FitMode mode,
                 double clip) {
    check_mode(mode, clip, "zenv::fit_ellipse");
    Frame f;
    EllipseFit e;
    if (!normalise(points, f) || !fit_ellipse_frame(f, mode, clip, false, 0, e)) return false;
    center.x = float(e.cx);
    center.y = float(e.cy);
    // Semi-axes, as in the Ellipse2f overload, not the full lengths of the box overload.
    axes.width = float(e.w);
    axes.height = float(e.h);
    angle.radian = to_float_angle(e.angle);
    return true;
}

}  // namespace zenv
