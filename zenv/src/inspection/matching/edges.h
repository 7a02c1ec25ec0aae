#pragma once

// Gradients and edge chains of the template matcher.
//
// Gradients: the 3x3 Sobel derivatives of a 32F image divided by 8 (a ramp
// rising by g per pixel gives g), borders replicated. Edges: the thinning of
// canny (non-maximum suppression across the gradient, hysteresis between
// the noise threshold and twice it; imgproc/filter/edge_thin.h) on these
// gradients. Chains: 8-connected runs of edge pixels, each point placed at
// the sub-pixel maximum of the magnitude across the edge (a parabola through
// the magnitudes of the pixel and its two neighbours in the suppression
// direction).

#include <algorithm>
#include <cstddef>
#include <vector>

#include "zenv/core/mat.h"

namespace zenv {
namespace matching {

struct Gradients {
    Mat gx, gy, mag;  // 32F, the image's size or the window's
    int x0 = 0, y0 = 0;  // the window's corner in the image
};

Gradients gradients(const Mat& image32f);
// The gradients of a window of the image (the image's pixels around it
// read as the filter reaches them).
Gradients gradients(const Mat& image32f, const Rect& window);

struct ChainPoint {
    int x, y;        // the pixel
    double sx, sy;   // its sub-pixel position
    double angle;    // gradient direction, radians in (-pi, pi]
    double mag;      // gradient magnitude
};

struct Chain {
    std::vector<ChainPoint> pts;
    bool closed = false;
    bool on_border = false;  // touches the border of the care mask or of the image
    double total = 0;        // sum of the magnitudes
};

// The edge chains of the gradients where `care` (8U, the image's size;
// empty: everywhere) is nonzero, with magnitudes above `low` (and, through
// hysteresis, connected to magnitudes above `high`).
std::vector<Chain> edge_chains(const Gradients& g, const Mat& care, double low, double high);

// The edge across (x, y) along the unit direction (dx, dy): the strongest
// maximum of the directional derivative g(t) = (dx, dy) . grad I(x + t dx,
// y + t dy) (|g| ignoring polarity) for t in [-reach, reach], at least
// `noise`, placed at the centroid of g over the run of samples about it that
// stay above a tenth of it (for a straight edge sampled by pixel areas the
// centroid is where the edge lies, whatever its sub-pixel phase). Samples
// every half pixel, bilinear.
struct EdgeHit {
    bool ok = false;
    double t = 0;    // the offset of the edge along the direction
    double g = 0;    // the derivative at the maximum
    double gx = 0, gy = 0;  // the gradient there
};

EdgeHit edge_across(const Gradients& g, double x, double y, double dx, double dy, double reach, bool ignore_polarity,
                    double noise);

// Bilinear sample of a 32F image at (x, y); false outside [0, cols - 1] x
// [0, rows - 1]. Inlined: the refinements sample every model pixel.
__attribute__((always_inline)) inline bool sample_bilinear(const Mat& m, double x, double y, double* v) {
    if (!(x >= 0 && y >= 0 && x <= m.cols - 1 && y <= m.rows - 1)) return false;
    const int x0 = std::min(static_cast<int>(x), std::max(m.cols - 2, 0));
    const int y0 = std::min(static_cast<int>(y), std::max(m.rows - 2, 0));
    const int x1 = std::min(x0 + 1, m.cols - 1), y1 = std::min(y0 + 1, m.rows - 1);
    const double fx = x - x0, fy = y - y0;
    const float* r0 = reinterpret_cast<const float*>(m.data + static_cast<std::size_t>(y0) * m.step.p[0]);
    const float* r1 = reinterpret_cast<const float*>(m.data + static_cast<std::size_t>(y1) * m.step.p[0]);
    *v = (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x1]);
    return true;
}

}  // namespace matching
}  // namespace zenv
