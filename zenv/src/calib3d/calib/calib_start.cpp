// The starts of a calibration (calib3d/calib/calib_start.h).

#include "calib3d/calib/calib_start.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "calib3d/calib/calibrate.h"
#include "calib3d/pose/rotation.h"

namespace zenv {
namespace detail {

namespace {

bool planar_view(const CalibView& v) {
    if (v.pixels.size() < 4) return false;
    for (const Vec3& p : v.board)
        if (p[2] != 0) return false;
    return true;
}

// hiᵀ B hj as a row over B's unknowns: (B11, B22, B13, B23, B33) without
// skew, (B11, B12, B22, B13, B23, B33) with it.
void zero_skew_row(const Homography& H, int i, int j, double* v) {
    const double a1 = H[i], a2 = H[3 + i], a3 = H[6 + i], b1 = H[j], b2 = H[3 + j], b3 = H[6 + j];
    v[0] = a1 * b1;
    v[1] = a2 * b2;
    v[2] = a1 * b3 + a3 * b1;
    v[3] = a2 * b3 + a3 * b2;
    v[4] = a3 * b3;
}

void skew_row(const Homography& H, int i, int j, double* v) {
    const double a1 = H[i], a2 = H[3 + i], a3 = H[6 + i], b1 = H[j], b2 = H[3 + j], b3 = H[6 + j];
    v[0] = a1 * b1;
    v[1] = a1 * b2 + a2 * b1;
    v[2] = a2 * b2;
    v[3] = a1 * b3 + a3 * b1;
    v[4] = a2 * b3 + a3 * b2;
    v[5] = a3 * b3;
}

// The null vector of Zhang's two rows per view over n unknowns.
template <class Row>
Eigen::VectorXd zhang_null_vector(const std::vector<Homography>& hs, int n, Row row) {
    Eigen::MatrixXd A(2 * hs.size(), n);
    for (size_t k = 0; k < hs.size(); ++k) {
        double v12[6], v11[6], v22[6];
        row(hs[k], 0, 1, v12);
        row(hs[k], 0, 0, v11);
        row(hs[k], 1, 1, v22);
        for (int c = 0; c < n; ++c) {
            A(2 * k, c) = v12[c];
            A(2 * k + 1, c) = v11[c] - v22[c];
        }
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
    return svd.matrixV().col(n - 1);
}

// Hartley's normalisation of points: p goes to s (p - mean), mean distance
// √2.
void normalisation(const std::vector<Vec2>& p, double& mx, double& my, double& s) {
    mx = my = 0;
    for (const Vec2& q : p) {
        mx += q[0];
        my += q[1];
    }
    mx /= p.size();
    my /= p.size();
    double d = 0;
    for (const Vec2& q : p) d += std::hypot(q[0] - mx, q[1] - my);
    d /= p.size();
    s = d > 0 ? std::sqrt(2.0) / d : 1;
}

// One view in the division search: its board points (normalised once) and
// its normalised pixels, at most kSearchPoints of them, evenly spread.
constexpr size_t kSearchPoints = 32;

struct SearchView {
    std::vector<Vec2> board;  // Hartley-normalised
    std::vector<Vec2> pix;    // (pixel - centre) / side
};

// The DLT homography from the view's normalised board to `dst` through the
// normal equations (the search calls it many times). False when it is not
// finite.
bool fast_homography(const SearchView& v, const std::vector<Vec2>& dst, Eigen::Matrix3d& H) {
    double mx, my, s;
    normalisation(dst, mx, my, s);
    Eigen::Matrix<double, 9, 9> M = Eigen::Matrix<double, 9, 9>::Zero();
    for (size_t i = 0; i < dst.size(); ++i) {
        const double x = v.board[i][0], y = v.board[i][1];
        const double u = s * (dst[i][0] - mx), w = s * (dst[i][1] - my);
        Eigen::Matrix<double, 9, 1> a, b;
        a << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
        b << 0, 0, 0, x, y, 1, -w * x, -w * y, -w;
        M.noalias() += a * a.transpose() + b * b.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 9, 9>> es(M);
    if (es.info() != Eigen::Success) return false;
    const Eigen::Matrix<double, 9, 1> h = es.eigenvectors().col(0);
    Eigen::Matrix3d Hn;
    for (int i = 0; i < 9; ++i) Hn(i / 3, i % 3) = h(i);
    Eigen::Matrix3d Td;
    Td << 1 / s, 0, mx, 0, 1 / s, my, 0, 0, 1;
    H = Td * Hn;
    return H.allFinite();
}

// The squared distance, over the views, between the pixels and the board
// mapped by each view's homography onto undistorted points and distorted
// back by the division term λ (infinite where the term folds).
double division_cost(const std::vector<SearchView>& views, double lambda) {
    double cost = 0;
    std::vector<Vec2> und;
    for (const SearchView& v : views) {
        und.resize(v.pix.size());
        for (size_t i = 0; i < v.pix.size(); ++i) {
            const double d = 1 + lambda * (v.pix[i][0] * v.pix[i][0] + v.pix[i][1] * v.pix[i][1]);
            if (!(d > 0)) return HUGE_VAL;
            und[i] = {v.pix[i][0] / d, v.pix[i][1] / d};
        }
        Eigen::Matrix3d H;
        if (!fast_homography(v, und, H)) return HUGE_VAL;
        for (size_t i = 0; i < v.pix.size(); ++i) {
            const Eigen::Vector3d q = H * Eigen::Vector3d(v.board[i][0], v.board[i][1], 1);
            if (!(std::fabs(q(2)) > 0)) return HUGE_VAL;
            const double x = q(0) / q(2), y = q(1) / q(2);
            // r_d / r_u from λ r_u r_d² - r_d + r_u = 0, the root that
            // tends to 1 as λ → 0.
            const double disc = 1 - 4 * lambda * (x * x + y * y);
            if (!(disc >= 0)) return HUGE_VAL;
            const double g = 2 / (1 + std::sqrt(disc));
            const double ex = g * x - v.pix[i][0], ey = g * y - v.pix[i][1];
            cost += ex * ex + ey * ey;
        }
    }
    return std::isfinite(cost) ? cost : HUGE_VAL;
}

// (k1, k2) of the polynomial r_u (1 + k1 r_u² + k2 r_u⁴) nearest the
// division term λn (in normalised camera coordinates) over distorted radii
// up to rmax; zero when no such polynomial stays monotone over them.
void radial_from_division(double lambda_n, double rmax, double& k1, double& k2) {
    k1 = k2 = 0;
    if (lambda_n == 0 || !(rmax > 0) || !std::isfinite(lambda_n * rmax)) return;
    constexpr int kSamples = 32;
    Eigen::Matrix<double, kSamples, 2> A;
    Eigen::Matrix<double, kSamples, 1> b;
    double rumax = 0;
    for (int j = 0; j < kSamples; ++j) {
        const double rd = rmax * (j + 1) / kSamples, d = 1 + lambda_n * rd * rd;
        if (!(d > 0)) return;
        const double ru = rd / d;
        rumax = std::max(rumax, ru);
        A(j, 0) = ru * ru * ru;
        A(j, 1) = A(j, 0) * ru * ru;
        b(j) = rd - ru;
    }
    const auto monotone = [rumax](double a1, double a2) {
        for (int j = 0; j <= 64; ++j) {
            const double r2 = rumax * rumax * j / 64;
            if (!(1 + 3 * a1 * r2 + 5 * a2 * r2 * r2 > 0.05)) return false;
        }
        return true;
    };
    const Eigen::Vector2d k = A.colPivHouseholderQr().solve(b);
    if (k.allFinite() && monotone(k(0), k(1))) {
        k1 = k(0);
        k2 = k(1);
        return;
    }
    const double a = A.col(0).dot(b) / A.col(0).squaredNorm();
    if (std::isfinite(a) && monotone(a, 0)) k1 = a;
}

Homography unit(Homography H) {
    const double n = std::sqrt(std::inner_product(H.begin(), H.end(), H.begin(), 0.0));
    for (double& e : H) e /= n;
    return H;
}

}  // namespace

bool intrinsics_from_homographies(const std::vector<Homography>& hs, ClosedForm form, double k[4]) {
    double fx, fy, cx = 0, cy = 0;
    if (form == ClosedForm::kZeroSkew) {
        if (hs.size() < 3) return false;
        Eigen::VectorXd b = zhang_null_vector(hs, 5, zero_skew_row);
        if (b(0) < 0) b = -b;
        if (!(b(0) > 0) || !(b(1) > 0)) return false;
        cx = -b(2) / b(0);
        cy = -b(3) / b(1);
        const double mu = b(4) + cx * b(2) + cy * b(3);
        if (!(mu > 0)) return false;
        fx = std::sqrt(mu / b(0));
        fy = std::sqrt(mu / b(1));
    } else if (form == ClosedForm::kSkew) {
        if (hs.size() < 3) return false;
        Eigen::VectorXd b = zhang_null_vector(hs, 6, skew_row);
        if (b(0) < 0) b = -b;
        const double B11 = b(0), B12 = b(1), B22 = b(2), B13 = b(3), B23 = b(4), B33 = b(5);
        const double det = B11 * B22 - B12 * B12;
        if (!(B11 > 0) || !(det > 0)) return false;
        cy = (B12 * B13 - B11 * B23) / det;
        const double mu = B33 - (B13 * B13 + cy * (B12 * B13 - B11 * B23)) / B11;
        if (!(mu > 0)) return false;
        fx = std::sqrt(mu / B11);
        fy = std::sqrt(mu * B11 / det);
        const double skew = -B12 * fx * fx * fy / mu;
        cx = skew * cy / fy - B13 * fx * fx / mu;
    } else {
        // With B = diag(wx, wy, 1): h1ᵀBh2 = 0 and h1ᵀBh1 = h2ᵀBh2 are
        // linear in (wx, wy).
        Eigen::MatrixXd A(2 * hs.size(), 2);
        Eigen::VectorXd y(2 * hs.size());
        for (size_t k2 = 0; k2 < hs.size(); ++k2) {
            double v12[5], v11[5], v22[5];
            zero_skew_row(hs[k2], 0, 1, v12);
            zero_skew_row(hs[k2], 0, 0, v11);
            zero_skew_row(hs[k2], 1, 1, v22);
            A.row(2 * k2) << v12[0], v12[1];
            y(2 * k2) = -v12[4];
            A.row(2 * k2 + 1) << v11[0] - v22[0], v11[1] - v22[1];
            y(2 * k2 + 1) = -(v11[4] - v22[4]);
        }
        if (hs.empty()) return false;
        bool done = false;
        if (hs.size() >= 2) {
            const Eigen::Vector2d w = A.colPivHouseholderQr().solve(y);
            if (w(0) > 0 && w(1) > 0) {
                fx = 1 / std::sqrt(w(0));
                fy = 1 / std::sqrt(w(1));
                done = true;
            }
        }
        if (!done) {
            // fx = fy: one unknown.
            const Eigen::VectorXd a = A.col(0) + A.col(1);
            const double den = a.squaredNorm(), w = a.dot(y) / den;
            if (!(den > 0) || !(w > 0)) return false;
            fx = fy = 1 / std::sqrt(w);
        }
    }
    const double v[4] = {fx, fy, cx, cy};
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i])) return false;
        k[i] = v[i];
    }
    return true;
}

bool closed_form_from_homographies(const std::vector<Homography>& hs, double k[4]) {
    return intrinsics_from_homographies(hs, hs.size() >= 3 ? ClosedForm::kZeroSkew : ClosedForm::kCentred, k);
}

bool division_homographies(const std::vector<CalibView>& views, double cx0, double cy0, double side, double& lambda,
                           std::vector<Homography>& plain, std::vector<Homography>& hs, std::vector<size_t>& index) {
    std::vector<SearchView> search;
    std::vector<size_t> used;
    plain.clear();
    hs.clear();
    index.clear();
    double r2max = 0;
    for (size_t k = 0; k < views.size(); ++k) {
        const CalibView& v = views[k];
        if (!planar_view(v)) continue;
        // Views whose layout fixes no homography stay out.
        std::vector<Vec2> src(v.board.size()), dst(v.pixels.size());
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = {v.board[i][0], v.board[i][1]};
            dst[i] = {(v.pixels[i][0] - cx0) / side, (v.pixels[i][1] - cy0) / side};
            r2max = std::max(r2max, dst[i][0] * dst[i][0] + dst[i][1] * dst[i][1]);
        }
        Homography H;
        if (!homography_dlt(src, dst, H.data())) continue;
        plain.push_back(unit(H));
        SearchView sv;
        const size_t step = (src.size() + kSearchPoints - 1) / kSearchPoints;
        for (size_t i = 0; i < src.size(); i += step) {
            sv.board.push_back(src[i]);
            sv.pix.push_back(dst[i]);
        }
        double bx, by, bs;
        normalisation(sv.board, bx, by, bs);
        for (Vec2& q : sv.board) q = {bs * (q[0] - bx), bs * (q[1] - by)};
        search.push_back(std::move(sv));
        used.push_back(k);
    }
    if (search.empty()) return false;
    // A scan over κ = λ r²max, then the golden section about the best.
    lambda = 0;
    if (r2max > 0) {
        const auto cost = [&](double kappa) { return division_cost(search, kappa / r2max); };
        // κ = (i - 9) / 10 for i = 0 … 14: -0.9 … 0.5, 0 among them.
        const auto grid = [](int i) { return (i - 9) / 10.0; };
        double best = HUGE_VAL;
        int at = -1;
        for (int i = 0; i < 15; ++i) {
            const double c = cost(grid(i));
            if (c < best) {
                best = c;
                at = i;
            }
        }
        if (at >= 0) {
            const double g = (std::sqrt(5.0) - 1) / 2;
            double a = grid(at - 1), b = grid(at + 1);
            double c1 = b - g * (b - a), c2 = a + g * (b - a);
            double f1 = cost(c1), f2 = cost(c2);
            while (b - a > 1e-3) {
                if (f1 < f2) {
                    b = c2;
                    c2 = c1;
                    f2 = f1;
                    c1 = b - g * (b - a);
                    f1 = cost(c1);
                } else {
                    a = c1;
                    c1 = c2;
                    f1 = f2;
                    c2 = a + g * (b - a);
                    f2 = cost(c2);
                }
            }
            const double kappa = f1 < f2 ? c1 : c2;
            lambda = (std::min(f1, f2) <= best ? kappa : grid(at)) / r2max;
        }
    }
    if (lambda == 0) {
        hs = plain;
        index = used;
        return true;
    }
    std::vector<Homography> kept;
    for (size_t u = 0; u < used.size(); ++u) {
        const CalibView& v = views[used[u]];
        std::vector<Vec2> src(v.board.size()), dst(v.pixels.size());
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = {v.board[i][0], v.board[i][1]};
            const double x = (v.pixels[i][0] - cx0) / side, y = (v.pixels[i][1] - cy0) / side;
            const double d = 1 + lambda * (x * x + y * y);
            dst[i] = {x / d, y / d};
        }
        Homography H;
        if (!homography_dlt(src, dst, H.data())) continue;
        hs.push_back(unit(H));
        kept.push_back(plain[u]);
        index.push_back(used[u]);
    }
    plain = std::move(kept);
    return !hs.empty();
}

std::vector<CalibStart> calibration_starts(const std::vector<CalibView>& views, int width, int height) {
    std::vector<CalibStart> out;
    if (width <= 0 || height <= 0) return out;
    const double cx0 = (width - 1) / 2.0, cy0 = (height - 1) / 2.0, s = std::max(width, height);
    double lambda = 0;
    std::vector<Homography> plain, hs;
    std::vector<size_t> index;
    const bool fitted = division_homographies(views, cx0, cy0, s, lambda, plain, hs, index);
    // The homographies in pixels: H ↦ diag(s, s, 1) with the centre · H.
    const auto in_pixels = [&](const std::vector<Homography>& h) {
        std::vector<Homography> per_view(views.size(), Homography{});
        for (size_t i = 0; i < h.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                per_view[index[i]][c] = s * h[i][c] + cx0 * h[i][6 + c];
                per_view[index[i]][3 + c] = s * h[i][3 + c] + cy0 * h[i][6 + c];
                per_view[index[i]][6 + c] = h[i][6 + c];
            }
        return per_view;
    };
    const std::vector<Homography> plain_px = in_pixels(plain), division_px = in_pixels(hs);
    // The largest distorted radius of the pixels under given intrinsics.
    const auto max_radius = [&](const double k[4]) {
        double r = 0;
        for (const CalibView& v : views)
            for (const Vec2& p : v.pixels) r = std::max(r, std::hypot((p[0] - k[2]) / k[0], (p[1] - k[3]) / k[1]));
        return r;
    };
    const auto add = [&](const double k[4], bool division, bool closed_form) {
        if (!(k[0] > 0) || !(k[1] > 0) || !(k[2] >= 0) || !(k[2] <= width - 1) || !(k[3] >= 0) ||
            !(k[3] <= height - 1))
            return false;
        CalibStart start;
        start.cam = {{k[0], k[1], k[2], k[3], 0, 0, 0, 0, 0}};
        // λ on pixels over the side: λ (f / side)² on normalised coordinates.
        if (division) radial_from_division(lambda * k[0] * k[1] / (s * s), max_radius(k), start.cam.v[4], start.cam.v[5]);
        for (const CalibStart& o : out) {
            bool same = true;
            for (int i = 0; i < 9 && same; ++i)
                same = std::fabs(o.cam.v[i] - start.cam.v[i]) <= 1e-9 * (i < 4 ? s : 1);
            if (same) return true;
        }
        if (closed_form) start.homographies = division ? division_px : plain_px;
        out.push_back(std::move(start));
        return true;
    };
    const auto from_homographies = [&](const std::vector<Homography>& h, ClosedForm form, bool division) {
        double k[4];
        if (!intrinsics_from_homographies(h, form, k)) return false;
        const double px[4] = {k[0] * s, k[1] * s, k[2] * s + cx0, k[3] * s + cy0};
        return add(px, division, true);
    };
    if (fitted) {
        if (!from_homographies(hs, ClosedForm::kZeroSkew, true)) from_homographies(hs, ClosedForm::kSkew, true);
        from_homographies(hs, ClosedForm::kCentred, true);
        // The closed form on the pixels as they are.
        double k[4];
        if (closed_form_from_homographies(plain, k)) {
            const double px[4] = {k[0] * s, k[1] * s, k[2] * s + cx0, k[3] * s + cy0};
            add(px, false, true);
        }
    }
    // Focal lengths of the image's size: fields of view of 113 and 90
    // degrees across its larger side (a longer lens bends lines little,
    // and the closed forms start it well).
    for (double f : {s / 3, s / 2}) {
        const double size_focal[4] = {f, f, cx0, cy0};
        add(size_focal, true, false);
    }
    return out;
}

void mirrored_plane_pose(const double R[9], const double t[3], const Vec3& c, double R2[9], double t2[3]) {
    const Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> r(R);
    const Eigen::Vector3d centre = r * Eigen::Vector3d(c[0], c[1], c[2]) + Eigen::Vector3d(t[0], t[1], t[2]);
    const Eigen::Vector3d n = r.col(2), sight = centre.normalized();
    const Eigen::Vector3d m = 2 * n.dot(sight) * sight - n;
    // The turn taking n to m about their common normal.
    const Eigen::Vector3d axis = n.cross(m);
    const double angle = std::atan2(axis.norm(), n.dot(m));
    double w[3] = {0, 0, 0}, Q[9];
    if (axis.norm() > 0)
        for (int i = 0; i < 3; ++i) w[i] = axis(i) / axis.norm() * angle;
    rotation_from_vector(w, Q);
    mul3(Q, R, R2);
    const Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> r2(R2);
    const Eigen::Vector3d tt = centre - r2 * Eigen::Vector3d(c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) t2[i] = tt(i);
}

}  // namespace detail
}  // namespace zenv
