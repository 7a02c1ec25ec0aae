#pragma once

// Suppression of overlapping matches, shared by template matching and region
// search: each match is the model rectangle under its pose (a convex
// quadrilateral), two matches overlap by the area of their intersection over
// the area of their union (IoU), and a match is kept when no better-scored
// kept match overlaps it by more than the threshold.

#include <array>
#include <vector>

#include "zenv/core/mat.h"

namespace zenv {
namespace matching {

struct Quad {
    std::array<double, 8> xy;  // four corners, x then y, in order around the quadrilateral
};

// The corners of the rectangle [x0, x1] x [y0, y1] under the affine map m
// (x' = m[0] x + m[1] y + m[2], y' = m[3] x + m[4] y + m[5]).
Quad posed_rect(double x0, double y0, double x1, double y1, const double m[6]);

// The quadrilateral as an 8UC1 mask over its bounding box (pixels whose
// centres lie inside or on it are 255), the box's top-left corner in x0, y0;
// an empty Mat where the box is empty or larger than 2^26 pixels.
Mat quad_mask(const Quad& q, int& x0, int& y0);

// Area of the intersection over the area of the union; 0 when the union is
// empty.
double iou(const Quad& a, const Quad& b);

// The indexes of the matches kept, best first: `order` lists the matches
// from best to worst; a match is kept when its IoU with every match kept
// before it is at most `threshold`, until `limit` are kept (limit <= 0: no
// limit).
std::vector<int> suppress_overlaps(const std::vector<Quad>& quads, const std::vector<int>& order, double threshold,
                                   int limit);

}  // namespace matching
}  // namespace zenv
