#pragma once

// Mapping an annulus of an image onto a rectangle and back. Columns of the
// rectangle follow the angle, rows the radius: column x of a W-column
// rectangle lies at angle a1 + (a2 − a1) · x / (W − 1), row y of an H-row
// one at radius r1 + (r2 − r1) · y / (H − 1) (a single column or row at a1,
// r1); angles in radians, a positive sweep turning +x toward +y. The
// annulus point of (angle t, radius r) is center + r · (cos t, sin t).
// Sampling follows the rules of docs/ARCHITECTURE.md, "Geometric image
// transforms". False for an empty or unreadable source, a non-finite
// parameter, a negative radius, equal radii, equal angles or a sweep beyond
// one turn.

#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "zenv/core/array_defs.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

// The annulus of src spread into dst. dsize with a side of 0 or less: the
// outer arc's length and the radial width in pixels, plus one each.
ZENV_EXPORTS bool warp_circle_spread(const Mat& src, Mat& dst, const lumenfold::geometry::Point2f& center,
                                     double r1, double r2, const lumenfold::geometry::Radian& a1,
                                     const lumenfold::geometry::Radian& a2, Size dsize,
                                     InterMethod flags = kInterLinear, BorderTypes border_mode = kBorderConstant,
                                     const Scalar& border_value = Scalar());
// The rectangle src wrapped back onto the annulus of a dsize image (a side of
// 0 or less: the size that reaches the annulus's outer edge from the
// origin). Pixels off the annulus take the border rule at the rectangle's
// edges.
ZENV_EXPORTS bool warp_circle_spread_inv(const Mat& src, Mat& dst, const Size& dsize,
                                         const lumenfold::geometry::Point2f& center, double r1, double r2,
                                         const lumenfold::geometry::Radian& a1,
                                         const lumenfold::geometry::Radian& a2, InterMethod flags = kInterLinear,
                                         BorderTypes border_mode = kBorderConstant,
                                         const Scalar& border_value = Scalar());

// An annulus held by an object: the same mapping of images as the two
// functions above, and of points and polygon sets. A default object holds
// the annulus of centre (0, 0), radii 0 and 1, angles 0 and 2π. The `size`
// of the point and polygon mappings is the rectangle's (W x H columns and
// rows, as above). Polygon sets are densified to edges of at most one pixel
// (in the space they come from) before their vertices are mapped; integer
// results round to nearest, ties away from zero. Results are built aside,
// then stored in the output. False for an annulus that set_annular refuses,
// a size with a side below 1 or a non-finite point (outputs untouched).
class ZENV_EXPORTS WarpCirclePolar {
public:
    WarpCirclePolar();
    WarpCirclePolar(const lumenfold::geometry::Point2f& center, double r1, double r2,
                    const lumenfold::geometry::Radian& a1, const lumenfold::geometry::Radian& a2);
    WarpCirclePolar(const WarpCirclePolar& other);
    WarpCirclePolar& operator=(const WarpCirclePolar& other);
    virtual ~WarpCirclePolar();

    // Replaces the annulus; false (the annulus kept) for parameters the
    // functions above refuse.
    bool set_annular(const lumenfold::geometry::Point2f& center, double r1, double r2,
                     const lumenfold::geometry::Radian& a1, const lumenfold::geometry::Radian& a2);
    // Writes the annulus into the given objects; null pointers are skipped.
    void get_annular(lumenfold::geometry::Point2f& center, double* r1 = nullptr, double* r2 = nullptr,
                     lumenfold::geometry::Radian* a1 = nullptr, lumenfold::geometry::Radian* a2 = nullptr) const;
    // Rectangle coordinates (column, row) to image coordinates.
    bool polar_to_cart(const Size& size, const lumenfold::geometry::Point2f& src,
                       lumenfold::geometry::Point2f& dst) const;
    bool polar_to_cart(const Size& size, const lumenfold::geometry::MultiPolygon2f& src,
                       lumenfold::geometry::MultiPolygon2f& dst) const;
    bool polar_to_cart(const Size& size, const lumenfold::geometry::MultiPolygon2i& src,
                       lumenfold::geometry::MultiPolygon2i& dst) const;
    // Image coordinates to rectangle coordinates (the angle measured from a1
    // in the sweep's direction, as the inverse image mapping does).
    bool cart_to_polar(const Size& size, const lumenfold::geometry::Point2f& src,
                       lumenfold::geometry::Point2f& dst) const;
    bool cart_to_polar(const Size& size, const lumenfold::geometry::MultiPolygon2f& src,
                       lumenfold::geometry::MultiPolygon2f& dst) const;
    bool cart_to_polar(const Size& size, const lumenfold::geometry::MultiPolygon2i& src,
                       lumenfold::geometry::MultiPolygon2i& dst) const;
    // warp_circle_spread and warp_circle_spread_inv with the held annulus.
    bool circle_spread(const Mat& src, Mat& dst, const Size& dsize, InterMethod flags = kInterLinear,
                       BorderTypes border_mode = kBorderConstant, const Scalar& border_value = Scalar());
    bool circle_spread_inv(const Mat& src, Mat& dst, const Size& dsize, InterMethod flags = kInterLinear,
                           BorderTypes border_mode = kBorderConstant, const Scalar& border_value = Scalar());

private:
    lumenfold::geometry::Point2f center_;
    double r1_;
    double r2_;
    lumenfold::geometry::Radian a1_;
    lumenfold::geometry::Radian a2_;
};

}  // namespace zenv
