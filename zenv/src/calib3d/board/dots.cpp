// Dots of the dot boards (calib3d/board/detect.h): Otsu's threshold, the
// regions of the dots' colour, each outer border's ellipse fit for the
// centre. Regions touching the image's edge are left out.

#include <cmath>

#include "calib3d/board/detect.h"
#include "lumenfold/geometry/point_sequence.h"
#include "zenv/imgproc/contours.h"
#include "zenv/imgproc/defs.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/imgproc/threshold.h"

namespace zenv {
namespace detail {

std::vector<Dot> find_dots(const Mat& gray, int background) {
    Mat g8, mask;
    gray.convert_to(g8, ZN_8U);
    // Dark dots on white, bright dots on black: the dots become non-zero.
    threshold(g8, mask, 0, 255,
              static_cast<ThresholdTypes>((background == 0 ? kThresholdBinaryInverse : kThresholdBinary) | kThresholdOtsu));
    const std::vector<runs::Border> borders = runs::trace(runs::from_mask(mask));
    std::vector<int> holes(borders.size(), 0);
    for (const runs::Border& b : borders)
        if (b.hole && b.parent >= 0) ++holes[b.parent];
    std::vector<Dot> dots;
    for (size_t k = 0; k < borders.size(); ++k) {
        const runs::Border& b = borders[k];
        if (b.hole || b.points.size() < 6) continue;
        bool edge = false;
        lumenfold::geometry::MultiPoint2f pts;
        pts.reserve(b.points.size());
        for (const Point& p : b.points) {
            if (p.x <= 0 || p.y <= 0 || p.x >= gray.cols - 1 || p.y >= gray.rows - 1) edge = true;
            pts.push_back(lumenfold::geometry::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)));
        }
        if (edge) continue;
        lumenfold::geometry::Point2f c;
        Size2f axes;
        lumenfold::geometry::Radian angle;
        if (!fit_ellipse(pts, c, axes, angle)) continue;
        if (!(axes.height > 1) || axes.width > 4 * axes.height) continue;
        // A ring (a dot with a hole) counts with a negative area.
        const double area = M_PI * (axes.width + 0.5) * (axes.height + 0.5);
        dots.push_back({{c.x, c.y}, holes[k] ? -area : area});
    }
    return dots;
}

}  // namespace detail
}  // namespace zenv
