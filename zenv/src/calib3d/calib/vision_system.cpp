// Examination of a vision system from its target (zenv/calib3d/vision_system.h).

#include "zenv/calib3d/vision_system.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "calib3d/board/detect.h"
#include "calib3d/calib/calibrate.h"

namespace zenv {

namespace {

constexpr int kGrid = 7;                   // dots per side
constexpr double kSquareCentre = 6.5;      // the square's and the white box's distance from the centre
constexpr double kSquareHalf = 2.0;        // half the square's side
constexpr double kSquareTurn = M_PI / 36;  // 5°
constexpr double kWhiteHalf = 1.5;         // half the white box's side
constexpr double kBin = 0.25;              // the edge profile's bin, pixels
constexpr double kReach = 16.0;            // the edge profile's reach on each side, pixels

// p = H (x, y, 1), dehomogenised.
detail::Pt apply(const double H[9], double x, double y) {
    const double w = H[6] * x + H[7] * y + H[8];
    return {(H[0] * x + H[1] * y + H[2]) / w, (H[3] * x + H[4] * y + H[5]) / w};
}

// Each dot's centre as the centroid of its darkness (the window's brightest
// value less the pixel's) over a disc of 0.45 of the local spacing, twice:
// the blur and the perspective leave it where the outline's ellipse is not.
void refine_dots(const Mat& gray, std::vector<detail::Pt>& grid) {
    const auto at = [&](int i, int j) { return grid[static_cast<size_t>(j) * kGrid + i]; };
    std::vector<detail::Pt> out(grid.size());
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            detail::Pt c = at(i, j);
            const detail::Pt n = at(i + (i + 1 < kGrid ? 1 : -1), j), m = at(i, j + (j + 1 < kGrid ? 1 : -1));
            const double step = std::min(std::hypot(n[0] - c[0], n[1] - c[1]), std::hypot(m[0] - c[0], m[1] - c[1]));
            const double r = 0.45 * step;
            for (int pass = 0; pass < 2; ++pass) {
                const int x0 = std::max(0, static_cast<int>(std::floor(c[0] - r)));
                const int x1 = std::min(gray.cols - 1, static_cast<int>(std::ceil(c[0] + r)));
                const int y0 = std::max(0, static_cast<int>(std::floor(c[1] - r)));
                const int y1 = std::min(gray.rows - 1, static_cast<int>(std::ceil(c[1] + r)));
                double top = -1e300;
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        if ((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) <= r * r)
                            top = std::max(top, static_cast<double>(detail::row32f(gray, y)[x]));
                double sw = 0, sx = 0, sy = 0;
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        if ((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) > r * r) continue;
                        const double w = top - detail::row32f(gray, y)[x];
                        sw += w;
                        sx += w * x;
                        sy += w * y;
                    }
                if (!(sw > 0)) break;
                c = {sx / sw, sy / sw};
            }
            out[static_cast<size_t>(j) * kGrid + i] = c;
        }
    grid = out;
}

// The board in the image: the homography of the dot grid, its x axis the one
// with the square on its + side.
bool board_homography(const Mat& gray, double H[9]) {
    std::vector<detail::Dot> dots = detail::find_dots(gray, 0);
    if (dots.size() < static_cast<size_t>(kGrid * kGrid)) return false;
    // Dots alone: the square is far larger.
    std::vector<double> areas;
    for (const detail::Dot& d : dots) areas.push_back(std::fabs(d.area));
    std::nth_element(areas.begin(), areas.begin() + areas.size() / 2, areas.end());
    const double median = areas[areas.size() / 2];
    std::vector<detail::Pt> cand;
    for (const detail::Dot& d : dots)
        if (std::fabs(d.area) < 3 * median && std::fabs(d.area) > median / 3) cand.push_back(d.centre);
    std::vector<detail::Pt> grid;
    if (!detail::grow_lattice(cand, kGrid, kGrid, grid)) return false;
    refine_dots(gray, grid);
    std::vector<detail::Vec2> board, image;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            board.push_back({static_cast<double>(i - 3), static_cast<double>(j - 3)});
            image.push_back({grid[j * kGrid + i][0], grid[j * kGrid + i][1]});
        }
    double G[9];
    if (!detail::homography_dlt(board, image, G)) return false;
    // The square lies on the darkest of the four sides.
    const int turns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    int best = -1;
    double darkest = 1e300;
    for (int k = 0; k < 4; ++k) {
        const detail::Pt p = apply(G, kSquareCentre * turns[k][0], kSquareCentre * turns[k][2]);
        const int x = static_cast<int>(std::lround(p[0])), y = static_cast<int>(std::lround(p[1]));
        if (x < 0 || y < 0 || x >= gray.cols || y >= gray.rows) continue;
        const double v = detail::row32f(gray, y)[x];
        if (v < darkest) {
            darkest = v;
            best = k;
        }
    }
    if (best < 0) return false;
    // H = G · T with T turning board coordinates by the chosen quarter.
    const int* t = turns[best];
    const double T[9] = {double(t[0]), double(t[1]), 0, double(t[2]), double(t[3]), 0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) H[r * 3 + c] = G[r * 3] * T[c] + G[r * 3 + 1] * T[3 + c] + G[r * 3 + 2] * T[6 + c];
    return true;
}

// MTF50 of the straight edge from p to q (the dark side on the left of p→q
// or the right: the profile is oriented by its values) by the slanted-edge
// method: the pixels near the middle of the edge binned by their distance to
// it, the profile differentiated, its spectrum's half-height frequency.
double edge_mtf50(const Mat& gray, const detail::Pt& p, const detail::Pt& q) {
    const double dx = q[0] - p[0], dy = q[1] - p[1], len = std::hypot(dx, dy);
    if (!(len > 2 * kReach)) return 0;
    const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    const int bins = static_cast<int>(2 * kReach / kBin);
    std::vector<double> sum(bins, 0.0), count(bins, 0.0);
    const double lo_x = std::min(p[0], q[0]) - kReach, hi_x = std::max(p[0], q[0]) + kReach;
    const double lo_y = std::min(p[1], q[1]) - kReach, hi_y = std::max(p[1], q[1]) + kReach;
    for (int y = std::max(0, static_cast<int>(std::floor(lo_y))); y <= std::min(gray.rows - 1, static_cast<int>(hi_y));
         ++y) {
        const float* row = detail::row32f(gray, y);
        for (int x = std::max(0, static_cast<int>(std::floor(lo_x)));
             x <= std::min(gray.cols - 1, static_cast<int>(hi_x)); ++x) {
            const double rx = x - p[0], ry = y - p[1];
            const double along = rx * ux + ry * uy, across = rx * nx + ry * ny;
            if (along < 0.2 * len || along > 0.8 * len || std::fabs(across) >= kReach) continue;
            const int b = static_cast<int>(std::floor((across + kReach) / kBin));
            if (b < 0 || b >= bins) continue;
            sum[b] += row[x];
            count[b] += 1;
        }
    }
    std::vector<double> esf(bins);
    for (int b = 0; b < bins; ++b) {
        if (count[b] == 0) return 0;
        esf[b] = sum[b] / count[b];
    }
    // The line spread, windowed, and its spectrum.
    std::vector<double> lsf(bins, 0.0);
    for (int b = 1; b + 1 < bins; ++b) lsf[b] = (esf[b + 1] - esf[b - 1]) / 2;
    double total = 0;
    for (double v : lsf) total += v;
    if (total < 0)
        for (double& v : lsf) v = -v;
    // A Tukey window: flat over the middle half, cosine tapers outside.
    for (int b = 0; b < bins; ++b) {
        const double u = (b + 0.5) / bins;
        const double e = std::min(u, 1 - u);
        if (e < 0.25) lsf[b] *= 0.5 - 0.5 * std::cos(4 * M_PI * e);
    }
    const auto mtf_at = [&](double f) {
        std::complex<double> s = 0;
        for (int b = 0; b < bins; ++b) s += lsf[b] * std::polar(1.0, -2 * M_PI * f * b * kBin);
        // The central difference over two bins attenuates by sinc(2πfΔ).
        const double a = 2 * M_PI * f * kBin;
        return std::abs(s) / (a > 0 ? std::sin(a) / a : 1.0);
    };
    const double dc = mtf_at(0);
    if (!(dc > 0)) return 0;
    // The first frequency where the MTF falls to half, by bisection on a
    // bracket found in steps of 1/64 cycle per pixel.
    double f0 = 0, f1 = 0;
    for (double f = 1.0 / 64; f <= 1.0; f += 1.0 / 64) {
        if (mtf_at(f) / dc < 0.5) {
            f1 = f;
            break;
        }
        f0 = f;
    }
    if (f1 == 0) return 0;
    for (int it = 0; it < 40; ++it) {
        const double m = (f0 + f1) / 2;
        (mtf_at(m) / dc < 0.5 ? f1 : f0) = m;
    }
    return (f0 + f1) / 2;
}

}  // namespace

VisionSystemCalib::VisionSystemCalib(CalibBoardType type) : type_(type) {}
VisionSystemCalib::~VisionSystemCalib() {}

bool VisionSystemCalib::execute(const Mat& image, VisionSystemCalibResult& result) {
    if (type_ != kZN_TARN2 || image.empty() || image.dims != 2 || image.depth() != ZN_8U ||
        (image.channels() != 1 && image.channels() != 3))
        return false;
    Mat gray;
    if (!detail::gray_image(image, gray)) return false;
    double H[9];
    if (!board_homography(gray, H)) return false;
    VisionSystemCalibResult out;
    // Position, angle and scale at the board's centre: the Jacobian of H.
    const detail::Pt c = apply(H, 0, 0);
    const double w = H[8];
    const double J[4] = {(H[0] - c[0] * H[6]) / w, (H[1] - c[0] * H[7]) / w, (H[3] - c[1] * H[6]) / w,
                         (H[4] - c[1] * H[7]) / w};
    const double det = std::fabs(J[0] * J[3] - J[1] * J[2]);
    if (!(det > 0)) return false;
    out.board_pos = lumenfold::geometry::Point2f(static_cast<float>(c[0]), static_cast<float>(c[1]));
    out.board_angle = lumenfold::geometry::Radian(static_cast<float>(std::atan2(J[2], J[0])));
    out.pixel_equivalent = 1 / std::sqrt(det);
    // Verticality: the board's pose under the camera the homography fixes.
    detail::CalibView view;
    for (int j = -3; j <= 3; ++j)
        for (int i = -3; i <= 3; ++i) {
            const detail::Pt p = apply(H, i, j);
            view.pixels.push_back({p[0], p[1]});
            view.board.push_back({static_cast<double>(i), static_cast<double>(j), 0.0});
        }
    detail::Intrinsics cam;
    double R[9], t[3];
    if (detail::closed_form_intrinsics({view}, image.cols, image.rows, cam) &&
        detail::estimate_pose(cam, view.pixels, view.board, R, t)) {
        double n[3] = {R[2], R[5], R[8]};
        if (n[2] < 0)
            for (double& e : n) e = -e;
        out.verticality_x = std::atan2(n[0], n[2]) * 180 / M_PI;
        out.verticality_y = std::atan2(n[1], n[2]) * 180 / M_PI;
    }
    // MTF50 of the square's edge nearest the board (its side at x = 4.5).
    const double cs = std::cos(kSquareTurn), sn = std::sin(kSquareTurn);
    const auto corner = [&](double a, double b) {
        return apply(H, kSquareCentre + a * cs - b * sn, a * sn + b * cs);
    };
    out.mtf = edge_mtf50(gray, corner(-kSquareHalf, -kSquareHalf), corner(-kSquareHalf, kSquareHalf));
    // Channel means over the white box.
    Eigen::Matrix3d Hm;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) Hm(r, k) = H[r * 3 + k];
    const Eigen::Matrix3d Hi = Hm.inverse();
    double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
    for (int k = 0; k < 4; ++k) {
        const detail::Pt p = apply(H, -kSquareCentre + (k & 1 ? kWhiteHalf : -kWhiteHalf), k & 2 ? kWhiteHalf : -kWhiteHalf);
        lo_x = std::min(lo_x, p[0]);
        hi_x = std::max(hi_x, p[0]);
        lo_y = std::min(lo_y, p[1]);
        hi_y = std::max(hi_y, p[1]);
    }
    const int cn = image.channels();
    double sums[3] = {0, 0, 0};
    double n_px = 0;
    for (int y = std::max(0, static_cast<int>(std::ceil(lo_y))); y <= std::min(image.rows - 1, static_cast<int>(hi_y));
         ++y) {
        const uchar* row = image.ptr(y);
        for (int x = std::max(0, static_cast<int>(std::ceil(lo_x)));
             x <= std::min(image.cols - 1, static_cast<int>(hi_x)); ++x) {
            const Eigen::Vector3d b = Hi * Eigen::Vector3d(x, y, 1);
            const double bx = b(0) / b(2) + kSquareCentre, by = b(1) / b(2);
            if (std::fabs(bx) > kWhiteHalf || std::fabs(by) > kWhiteHalf) continue;
            for (int k = 0; k < cn; ++k) sums[k] += row[x * cn + k];
            n_px += 1;
        }
    }
    if (n_px > 0)
        for (int k = 0; k < cn; ++k) out.rgb[k] = sums[k] / n_px;
    result = out;
    return true;
}

}  // namespace zenv
