#pragma once

// Drawing into images: geometry shapes, markers at points, ellipses and text.
//
// Every function draws into `image` in place and returns true, also when
// nothing of the shape lies on the image. It returns false, drawing nothing,
// for an image it cannot draw into (empty, more than two dimensions, more
// than four channels) and for parameters that name nothing: a line type
// other than kLine4, kLine8 and kLineAA, a thickness of 0 or below kFilled
// (-1), kFilled for a shape that encloses nothing, an unknown marker type, a
// marker size of 0 or less, fractional bits outside 0..16, a NaN opacity, a
// non-finite coordinate, radius or angle; for text also a scale of 0 or
// less or not finite, a pixel height of 0 or less, an unknown font or anchor
// (a scale or pixel height above 4096 raises ArgumentsError). The colour is saturated to the
// image's depth per channel; the opacity (the trailing float) is clamped to
// [0, 1]. Pixel rules, shape conventions and the blend are described in
// docs/ARCHITECTURE.md ("Drawing").

#include <string>
#include <vector>

#include "lumenfold/geometry/shapes.h"
#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/core/types.h"
#include "zenv/imgproc/defs.h"

namespace zenv {

ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Point2i &point, const Scalar &colour, MarkerType marker_type = kMarkerCircle,
                       int marker_size = 9, int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Point2f &point, const Scalar &colour, MarkerType marker_type = kMarkerCircle,
                       int marker_size = 9, int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Line2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Segment2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Segment2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Ray2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Ray2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::LineString2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::LineString2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Ring2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Ring2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Polygon2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Polygon2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Rect2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Rect2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::RotateRect2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::RotateRect2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Ellipse2f &shape, const lumenfold::geometry::Radian &start, const lumenfold::geometry::Radian &end,
                       const Scalar &colour, int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Circle2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Circle2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::Arc2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::MultiPoint2i &points, const Scalar &colour, MarkerType marker_type = kMarkerCircle,
                       int marker_size = 9, int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::MultiPoint2f &points, const Scalar &colour, MarkerType marker_type = kMarkerCircle,
                       int marker_size = 9, int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::MultiPolygon2i &shape, const Scalar &colour, bool filled = false,
                       int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::MultiPolygon2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::MultiLineString2f &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const lumenfold::geometry::MultiLineString2i &shape, const Scalar &colour, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const std::vector<std::vector<lumenfold::geometry::Point2i> > &contours, const Scalar &colour,
                       int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw(Mat &image, const std::string &text, const lumenfold::geometry::Point2i &position, const Scalar &colour,
                       double scale = 1.0, int font = kFontHersheyComplexSmall, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f, TextAnchor anchor = kTextAnchorBottomLeft);
ZENV_EXPORTS bool draw(Mat &image, const std::string &text, const lumenfold::geometry::Point2f &position, const Scalar &colour,
                       double scale = 1.0, int font = kFontHersheyComplexSmall, int thickness = 1,
                       LineType line_type = kLine8, float opacity = 1.0f, TextAnchor anchor = kTextAnchorBottomLeft);

ZENV_EXPORTS bool draw_ellipse(Mat &image, const Point &center, const Size &axes, const lumenfold::geometry::Radian &angle,
                               const lumenfold::geometry::Radian &start, const lumenfold::geometry::Radian &end,
                               const Scalar &colour, int thickness = 1, LineType line_type = kLine8, int shift = 0,
                               float opacity = 1.0f);
ZENV_EXPORTS bool draw_ellipse(Mat &image, const lumenfold::geometry::RotateRect2i &box, const Scalar &colour,
                               int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw_ellipse(Mat &image, const lumenfold::geometry::RotateRect2f &box, const Scalar &colour,
                               int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);
ZENV_EXPORTS bool draw_ellipse(Mat &image, const lumenfold::geometry::Ellipse2f &shape, const lumenfold::geometry::Radian &start,
                               const lumenfold::geometry::Radian &end, const Scalar &colour, int thickness = 1,
                               LineType line_type = kLine8, float opacity = 1.0f);

ZENV_EXPORTS bool draw_marker(Mat &image, Point position, const Scalar &colour, MarkerType marker_type = kMarkerCross,
                              int marker_size = 20, int thickness = 1, LineType line_type = kLine8, float opacity = 1.0f);

// Text in the embedded TrueType font (DejaVu Sans), pixel_height pixels per
// em; not shaped.
ZENV_EXPORTS bool draw_utf8(Mat &image, const std::string &text, const lumenfold::geometry::Point2i &position,
                            const Scalar &colour, int pixel_height, TextAnchor anchor = kTextAnchorBottomLeft);

// The rectangle a text of draw (any line type) or draw_utf8 covers, within
// [0, width) x [0, height) of `size`; nothing is drawn.
ZENV_EXPORTS lumenfold::geometry::Rect2i get_text_size(const Size &size, const std::string &text,
                                                       const lumenfold::geometry::Point2i &position, double scale = 1.0,
                                                       int font = kFontHersheyComplexSmall, int thickness = 1,
                                                       TextAnchor anchor = kTextAnchorBottomLeft);
ZENV_EXPORTS lumenfold::geometry::Rect2i get_text_size(const Size &size, const std::string &text,
                                                       const lumenfold::geometry::Point2f &position, double scale = 1.0,
                                                       int font = kFontHersheyComplexSmall, int thickness = 1,
                                                       TextAnchor anchor = kTextAnchorBottomLeft);
ZENV_EXPORTS lumenfold::geometry::Rect2i get_text_size_utf8(const Size &size, const std::string &text,
                                                            const lumenfold::geometry::Point2i &position, int pixel_height,
                                                            TextAnchor anchor = kTextAnchorBottomLeft);

}  // namespace zenv
