#pragma once

// The fits of lines, circles and ellipses on a normalised frame of points,
// shared by the contour fits (contours_fit.cpp) and the planar fit models
// (calib3d/fit/): least squares, and the Huber and Tukey estimators by
// iteratively reweighted least squares.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "imgproc/contours/contours_internal.h"
#include "lumenfold/geometry/point_sequence.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace contours {

constexpr int kMaxFitRounds = 50;

// The points, centred on their mean and scaled to unit mean distance, so
// that the normal equations stay well conditioned: original = (mx, my) + s *
// frame point.
struct Frame {
    std::vector<Pt> p;
    double mx = 0, my = 0, s = 1;
};

// False for no points, non-finite coordinates or points that all coincide.
bool normalise(std::vector<Pt> points, Frame& f);
bool normalise(const lumenfold::geometry::MultiPoint2f& points, Frame& f);

// Robust weights from residuals: the scale is the median absolute residual
// over 0.6745, the clipping threshold `clip` times that scale (kHuber, else
// Tukey's biweight). False when the residuals are all zero (nothing left to
// reweight).
bool reweight(const std::vector<double>& r, int mode, double clip, std::vector<double>& w);

double median_abs(const std::vector<double>& r);

// Point weights as the fits read them: UnitWeights for the plain
// least-squares fit (every weight 1, no list kept), GivenWeights for a
// list. A product with 1.0 is exact, so both give the same sums on unit
// weights.
struct UnitWeights {
    double operator[](size_t) const { return 1.0; }
};
struct GivenWeights {
    const double* w;
    double operator[](size_t i) const { return w[i]; }
};

// body(weights) with the weights of the list w (nullptr: all 1).
template <class Body>
auto with_weights(const double* w, Body&& body) {
    return w ? body(GivenWeights{w}) : body(UnitWeights{});
}

// Runs solve(weights, residuals): weights nullptr for all 1, residuals
// nullptr when nothing reads them (the least-squares fit asks for none and
// keeps no lists of the points' size). The robust modes start from the fit with
// the smallest median residual among the least-squares fit and fits to 200
// subsets of `minimal` points (drawn with a fixed seed), concentrate it on
// the half of the points nearest it (refits on the points with the smaller
// residuals until that half stops changing), then reweight all points until
// the residuals settle. So a start pulled by outliers does not decide the
// scale, and the result is the same on every run.
template <class Solve>
bool irls(size_t n, size_t minimal, FitMode mode, double clip, Solve solve) {
    if (mode == kLeastSquare) return solve(nullptr, nullptr);
    std::vector<double> w(n, 1.0), r;
    if (!solve(nullptr, &r)) return false;
    std::vector<double> start = w;
    double best = median_abs(r);
    if (n > minimal) {
        std::mt19937 rng(0x5eed);
        std::uniform_int_distribution<size_t> pick(0, n - 1);
        std::vector<double> sw(n), sr;
        for (int trial = 0; trial < 200; ++trial) {
            std::fill(sw.begin(), sw.end(), 0.0);
            for (size_t k = 0; k < minimal;) {
                const size_t i = pick(rng);
                if (sw[i] == 0) {
                    sw[i] = 1;
                    ++k;
                }
            }
            if (!solve(sw.data(), &sr)) continue;
            const double m = median_abs(sr);
            if (m < best) {
                best = m;
                start = sw;
            }
        }
    }
    if (!solve(start.data(), &r)) return false;
    std::vector<char> chosen(n, 0);
    for (int round = 0; round < kMaxFitRounds; ++round) {
        std::vector<double> a(n);
        for (size_t i = 0; i < n; ++i) a[i] = std::fabs(r[i]);
        std::vector<double> sorted = a;
        const size_t h = n / 2 + 1;
        std::nth_element(sorted.begin(), sorted.begin() + long(h - 1), sorted.end());
        const double cut = sorted[h - 1];
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            const char in = a[i] <= cut;
            changed |= in != chosen[i];
            chosen[i] = in;
            w[i] = in ? 1.0 : 0.0;
        }
        if (!changed) break;
        std::vector<double> next;
        if (!solve(w.data(), &next)) break;  // too few distinct points in the half: keep the last fit
        r = next;
    }
    std::fill(w.begin(), w.end(), 1.0);
    for (int round = 0; round < kMaxFitRounds; ++round) {
        if (!reweight(r, mode, clip, w)) break;
        std::vector<double> before = r;
        if (!solve(w.data(), &r)) return false;
        double change = 0, size = 0;
        for (size_t i = 0; i < n; ++i) {
            change = std::max(change, std::fabs(r[i] - before[i]));
            size = std::max(size, std::fabs(r[i]));
        }
        if (change <= 1e-12 * std::max(size, 1.0)) break;
    }
    return true;
}

// Weighted total least squares: the unit normal (a, b), c, and the weighted
// centroid (cx, cy) on the line; in the caller's frame the direction (-b, a)
// points to +x (or +y).
struct LineFit {
    double a = 0, b = 0, c = 0, cx = 0, cy = 0;
};
bool fit_line_frame(const Frame& f, FitMode mode, double clip, LineFit& out);

// Circle: the algebraic fit x^2 + y^2 + D x + E y + F = 0, then geometric
// refinement of the distances |p - c| - r by Levenberg-Marquardt; with a
// known radius (in frame units) only the centre moves. The result is in the
// caller's frame.
struct CircleFit {
    double cx = 0, cy = 0, r = 0;
};
bool algebraic_circle(const Frame& f, const double* w, CircleFit& c);  // w nullptr: all 1
bool fit_circle_frame(const Frame& f, FitMode mode, double clip, double known, bool fixed_radius, CircleFit& out);

// Ellipse: the direct least-squares fit (Fitzgibbon, Pilu and Fisher, in the
// stable form of Halir and Flusser) of a x^2 + b xy + c y^2 + d x + e y + f =
// 0 under 4ac - b^2 = 1; with a fixed orientation `theta` the points are
// turned by it first and b is 0 (4ac = 1). The result is in the caller's
// frame: centre, semi-axes (w along the angle) and the angle in [0, pi).
struct EllipseFit {
    double cx = 0, cy = 0, w = 0, h = 0, angle = 0;
};
bool fit_ellipse_frame(const Frame& f, FitMode mode, double clip, bool fixed, double theta, EllipseFit& out);

}  // namespace contours
}  // namespace zenv
