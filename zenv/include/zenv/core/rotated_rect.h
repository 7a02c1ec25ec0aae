#pragma once

// A rectangle rotated about its centre. Part of zenv/core/types.h; include
// that header.
//
// Convention: angle is in degrees, and a positive angle turns +x toward +y
// (with y pointing down the image rows, clockwise on screen). The width runs
// along the direction (cos angle, sin angle), the height along
// (-sin angle, cos angle). No invariant holds between the fields: negative
// sizes and any angle are stored as given.
//
// The default, the centre-size-angle and the copy constructors, the
// assignment and the destructor are inline (core/impl/types.impl), exported
// entry points of every binary that compiles them; the three-corner
// constructor, points() and bounding_rect() are the library's
// (zenv/src/core/types/rotated_rect.cpp).

#include "zenv/core/exports.h"

namespace zenv {

class ZENV_EXPORTS RotatedRect {
public:
    // Centre (0, 0), size (0, 0), angle 0.
    RotatedRect();
    RotatedRect(const Point2f &center, const Size2f &size, float angle);
    // The rectangle with the consecutive corners pt1, pt2 and pt3 (its fourth
    // corner is pt1 + pt3 - pt2): centre the midpoint of pt1 and pt3, width
    // |pt2 - pt1|, height |pt3 - pt2|, angle the direction of pt2 - pt1 in
    // degrees, in (-180, 180]. When pt1 == pt2 the angle comes from the
    // height side (its direction minus 90 degrees), and when all three
    // points coincide it is 0. Computed in double, stored as float.
    // Raises exceptions::ArgumentsError when a coordinate is not finite or
    // when the two sides are not perpendicular (the cosine of the angle
    // between them exceeds 1e-4 in magnitude).
    RotatedRect(const Point2f &pt1, const Point2f &pt2, const Point2f &pt3);
    RotatedRect(const RotatedRect &r);
    RotatedRect &operator=(const RotatedRect &r);

    // Writes the four corners to pts[0] ... pts[3], in the order in which
    // the constructor above takes them: with angle 0 and a positive size the
    // top-left, top-right, bottom-right and bottom-left corner. With
    // u = (cos angle, sin angle) * width / 2 and
    // v = (-sin angle, cos angle) * height / 2 they are center - u - v,
    // center + u - v, center + u + v and center - u + v, computed in double
    // (multiples of 90 degrees exactly) and rounded to float.
    void points(Point2f pts[]) const;
    // The smallest integer rectangle that contains the four corners: it
    // spans the columns floor(min x) ... ceil(max x) and the rows
    // floor(min y) ... ceil(max y), both ends included (width and height are
    // therefore at least 1). Raises exceptions::ArgumentsError when a corner
    // is not finite or the rectangle does not fit the int range.
    Rect bounding_rect() const;

    Point2f center;
    Size2f size;
    float angle;

    virtual ~RotatedRect();
};

}  // namespace zenv
