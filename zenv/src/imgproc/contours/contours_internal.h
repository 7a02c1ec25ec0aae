#pragma once

// What the contour sources share: point lists read from arrays and vectors,
// shapes of geometry objects as rings or analytic forms, and the smallest
// enclosing circle.

#include <vector>

#include "kernels/kernels.h"
#include "lumenfold/geometry/shapes.h"
#include "zenv/core/array.h"

namespace zenv {
namespace contours {

using Pt = lumenfold::geometry::detail::Pt;
namespace kernels = lumenfold::geometry::kernels;

// The points of an N x 1 or 1 x N matrix of 32SC2 or 32FC2 (an empty array
// gives none); any other array raises ValueError naming func. `integer`
// tells which of the two it was.
std::vector<Pt> points_of(InputArray array, const char* func, bool* integer = nullptr);
template <class P>
std::vector<Pt> points_of(const std::vector<P>& points) {
    std::vector<Pt> out;
    out.reserve(points.size());
    for (const P& p : points) out.push_back(Pt{double(p.x), double(p.y)});
    return out;
}

// A geometry object as the shape factors see it.
struct Shape {
    enum Kind { kNone, kPolygonal, kCircle, kEllipse } kind = kNone;
    // Polygonal: each polygon's outer ring, then its holes (as given).
    std::vector<std::vector<std::vector<Pt>>> polygons;
    // Circle and ellipse: centre, semi-axes (a along the angle), angle.
    Pt center{0, 0};
    double a = 0, b = 0, angle = 0;

    double area() const;
    double perimeter() const;
    // Every outer-ring point (polygonal), or a fine sampling of the curve.
    std::vector<Pt> outline_points() const;
};
Shape shape_of(const lumenfold::geometry::IGeometry& g);

struct Circle {
    Pt center{0, 0};
    double radius = 0;
};
// The smallest circle holding every point (randomised incremental method,
// fixed seed); false for no points.
bool enclosing_circle(const std::vector<Pt>& points, Circle& c);

}  // namespace contours
}  // namespace zenv
