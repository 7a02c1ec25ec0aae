#pragma once

// The consensus fit of the shape finders and the edge inspections: a model
// through minimal samples of the edge points (every sample while there are
// at most kHypotheses of them, else kHypotheses samples drawn by a
// generator of fixed seed, one after the other: the same on every run and
// thread count, independent of the library's random generator), the one
// whose truncated squared distances sum least, refined by the contour fits
// (zenv::fit_line, fit_circle, fit_ellipse) over its inliers until the
// inliers stop changing. Rules in docs/architecture/edge-finders.md.

#include <cmath>
#include <vector>

#include "lumenfold/geometry/segment.h"
#include "zenv/imgproc/defs.h"

namespace zenv {
namespace finder {

constexpr int kHypotheses = 1024;

struct Pt {
    double x, y;
};

// A line through (px, py) along the unit direction (dx, dy).
struct LineModel {
    double px = 0, py = 0, dx = 1, dy = 0;
    double distance(const Pt &p) const { return (p.x - px) * dy - (p.y - py) * dx; }  // signed
};

struct CircleModel {
    double cx = 0, cy = 0, r = 0;
    double distance(const Pt &p) const {  // signed, positive outside
        const double dx = p.x - cx, dy = p.y - cy;
        return std::sqrt(dx * dx + dy * dy) - r;
    }
};

// Centre, semi-axes a (along theta) and b.
struct EllipseModel {
    double cx = 0, cy = 0, a = 0, b = 0, theta = 0;
    double distance(const Pt &p) const;  // Sampson's approximation, positive outside
};

// The outcome: the inlier flags (|distance| <= band), their count and the
// RMS distance of the inliers.
struct Consensus {
    std::vector<unsigned char> inlier;
    int inliers = 0;
    double rms = 0;
};

// Each returns false (the model as it was) for fewer points than a minimal
// sample, no usable sample, or fewer inliers than (1 - ratio) of the points.
bool fit_line(const std::vector<Pt> &pts, double band, double ratio, LineModel &model, Consensus &c);
bool fit_circle(const std::vector<Pt> &pts, double band, double ratio, CircleModel &model, Consensus &c);
// mode: a FitMode of the contour fits; fixed_angle: the major axis kept
// along `angle` (minimal samples of 4).
bool fit_ellipse(const std::vector<Pt> &pts, double band, double ratio, FitMode mode, bool fixed_angle, double angle,
                 EllipseModel &model, Consensus &c);

// The part of a line inside the rectangle of centre (cx, cy) with half sides
// hw along the unit direction (ux, uy) and hh across it, running along u;
// false when the line misses it.
bool clip(const LineModel &line, double cx, double cy, double ux, double uy, double hw, double hh,
          lumenfold::geometry::Segment2f &seg);

}  // namespace finder
}  // namespace zenv
