// Chessboard corners (calib3d/board/detect.h): the saddle response
// Ixy² − Ixx·Iyy of the smoothed image, its local maxima, a ring test that
// keeps the X-shaped corners (four light and dark sectors) and drops the
// L-shaped ones at the board's edge, then sub-pixel refinement.

#include <algorithm>
#include <cmath>

#include "calib3d/board/detect.h"
#include "zenv/core/term_criteria.h"
#include "zenv/imgproc/filter.h"
#include "zenv/imgproc/subpix.h"

namespace zenv {
namespace detail {

namespace {

// Bilinear read of a 32F image, edges clamped.
float at(const Mat& m, double x, double y) {
    x = std::min(std::max(x, 0.0), m.cols - 1.0);
    y = std::min(std::max(y, 0.0), m.rows - 1.0);
    const int x0 = std::min(static_cast<int>(x), m.cols - 2 < 0 ? 0 : m.cols - 2);
    const int y0 = std::min(static_cast<int>(y), m.rows - 2 < 0 ? 0 : m.rows - 2);
    const double fx = x - x0, fy = y - y0;
    const int x1 = std::min(x0 + 1, m.cols - 1), y1 = std::min(y0 + 1, m.rows - 1);
    const float* r0 = row32f(m, y0);
    const float* r1 = row32f(m, y1);
    return static_cast<float>((1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x1]));
}

// Four alternating sectors on a ring of radius r around (x, y).
bool x_corner(const Mat& img, double x, double y, double r) {
    const int n = 32;
    float v[n];
    float lo = 1e30f, hi = -1e30f;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        v[k] = at(img, x + r * std::cos(a), y + r * std::sin(a));
        lo = std::min(lo, v[k]);
        hi = std::max(hi, v[k]);
    }
    if (!(hi - lo > 10)) return false;
    const float mid = (lo + hi) / 2;
    int changes = 0;
    for (int k = 0; k < n; ++k)
        if ((v[k] > mid) != (v[(k + 1) % n] > mid)) ++changes;
    return changes == 4;
}

}  // namespace

std::vector<Pt> chessboard_corners(const Mat& gray) {
    Mat blur, ixx, iyy, ixy;
    gaussian_blur(gray, blur, Size(0, 0), 1.5);
    sobel(blur, ixx, ZN_32F, 2, 0, 3);
    sobel(blur, iyy, ZN_32F, 0, 2, 3);
    sobel(blur, ixy, ZN_32F, 1, 1, 3);
    Mat s(gray.rows, gray.cols, ZN_32FC1);
    float smax = 0;
    for (int y = 0; y < gray.rows; ++y) {
        const float* a = row32f(ixx, y);
        const float* b = row32f(iyy, y);
        const float* c = row32f(ixy, y);
        float* o = row32f(s, y);
        for (int x = 0; x < gray.cols; ++x) {
            o[x] = std::max(c[x] * c[x] - a[x] * b[x], 0.0f);
            smax = std::max(smax, o[x]);
        }
    }
    std::vector<Pt> out;
    if (!(smax > 0)) return out;
    const float thr = smax * 0.01f;
    const int w = 3;
    std::vector<lumenfold::geometry::Point2f> cands;
    for (int y = w; y < gray.rows - w; ++y) {
        const float* o = row32f(s, y);
        for (int x = w; x < gray.cols - w; ++x) {
            const float v = o[x];
            if (v <= thr) continue;
            bool peak = true;
            for (int dy = -w; dy <= w && peak; ++dy) {
                const float* q = row32f(s, y + dy);
                for (int dx = -w; dx <= w; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    // Ties go to the first in raster order.
                    if (q[x + dx] > v || (q[x + dx] == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                        peak = false;
                        break;
                    }
                }
            }
            if (peak && x_corner(blur, x, y, 4.0))
                cands.push_back(lumenfold::geometry::Point2f(static_cast<float>(x), static_cast<float>(y)));
        }
    }
    if (cands.empty()) return out;
    corner_sub_pix(gray, cands, Size(4, 4), Size(-1, -1), TermCriteria(TermCriteria::kCount + TermCriteria::kEps, 40, 1e-4));
    out.reserve(cands.size());
    for (const auto& p : cands) out.push_back({p.x, p.y});
    return out;
}

}  // namespace detail
}  // namespace zenv
