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
// [0, rows - 1].
bool sample_bilinear(const Mat& m, double x, double y, double* v);

}  // namespace matching
}  // namespace zenv
