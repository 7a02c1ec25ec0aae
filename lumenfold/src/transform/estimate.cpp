// Affine and projective estimation from point pairs, on Eigen.
//
// Both normalise the points first (centroid to the origin, mean distance
// sqrt(2)), solve in the normalised frame and map the result back, so the
// conditioning does not depend on where the points lie.

#include "lumenfold/geometry/estimate.h"

#include <cmath>

#include <Eigen/Dense>

namespace lumenfold {
namespace geometry {

namespace {

// Similarity t (3 x 3) with t·p normalised: centroid at 0, mean distance
// sqrt(2). False when a coordinate is not finite, and when the points
// coincide unless `one_point` allows it (t then only moves the centroid to
// the origin).
bool normaliser(const Point2f *p, std::size_t n, Eigen::Matrix3d &t, bool one_point = false) {
    double cx = 0, cy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
        cx += p[i].x;
        cy += p[i].y;
    }
    cx /= static_cast<double>(n);
    cy /= static_cast<double>(n);
    double d = 0;
    for (std::size_t i = 0; i < n; ++i) d += std::hypot(p[i].x - cx, p[i].y - cy);
    d /= static_cast<double>(n);
    if (!std::isfinite(d) || (!(d > 0) && !one_point)) return false;
    const double s = d > 0 ? std::sqrt(2.0) / d : 1.0;
    t << s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1;
    return true;
}

}  // namespace

bool estimate_affine(const Point2f *src, const Point2f *dst, std::size_t n, double a[6]) {
    if (n < 3) return false;
    Eigen::Matrix3d ts, td;
    // Targets may all be one point: the map then collapses the plane onto it.
    if (!normaliser(src, n, ts) || !normaliser(dst, n, td, true)) return false;
    const Eigen::Index rows = static_cast<Eigen::Index>(n);
    Eigen::MatrixXd m(rows, 3);
    Eigen::MatrixXd rhs(rows, 2);
    for (Eigen::Index i = 0; i < rows; ++i) {
        const Eigen::Vector3d s = ts * Eigen::Vector3d(src[i].x, src[i].y, 1.0);
        const Eigen::Vector3d d = td * Eigen::Vector3d(dst[i].x, dst[i].y, 1.0);
        m.row(i) << s.x(), s.y(), 1.0;
        rhs.row(i) << d.x(), d.y();
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const auto &sv = svd.singularValues();
    if (!(sv(2) > 1e-9 * sv(0))) return false;  // sources on one line
    const Eigen::MatrixXd x = svd.solve(rhs);   // 3 x 2
    Eigen::Matrix3d an = Eigen::Matrix3d::Identity();
    an.row(0) = x.col(0).transpose();
    an.row(1) = x.col(1).transpose();
    const Eigen::Matrix3d full = td.inverse() * an * ts;
    if (!full.allFinite()) return false;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) a[r * 3 + c] = full(r, c);
    return true;
}

bool estimate_perspective(const Point2f *src, const Point2f *dst, std::size_t n, double h[9]) {
    if (n < 4) return false;
    Eigen::Matrix3d ts, td;
    if (!normaliser(src, n, ts) || !normaliser(dst, n, td)) return false;
    const Eigen::Index rows = static_cast<Eigen::Index>(2 * n);
    Eigen::MatrixXd m(rows < 9 ? 9 : rows, 9);
    m.setZero();
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d s = ts * Eigen::Vector3d(src[i].x, src[i].y, 1.0);
        const Eigen::Vector3d d = td * Eigen::Vector3d(dst[i].x, dst[i].y, 1.0);
        const Eigen::Index r = static_cast<Eigen::Index>(2 * i);
        m.row(r) << s.x(), s.y(), 1, 0, 0, 0, -d.x() * s.x(), -d.x() * s.y(), -d.x();
        m.row(r + 1) << 0, 0, 0, s.x(), s.y(), 1, -d.y() * s.x(), -d.y() * s.y(), -d.y();
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeFullV);
    const auto &sv = svd.singularValues();
    // The map is fixed only when the null space (or least-squares minimum)
    // is one direction: the second smallest singular value stays clear of 0.
    if (!(sv(7) > 1e-9 * sv(0))) return false;
    const Eigen::VectorXd v = svd.matrixV().col(8);
    Eigen::Matrix3d hn;
    hn << v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8);
    Eigen::Matrix3d full = td.inverse() * hn * ts;
    // A map that sends a source point to infinity or collapses the plane
    // is no answer.
    if (!full.allFinite() || !(std::fabs(full.determinant()) > 1e-12 * std::pow(full.norm(), 3))) return false;
    if (std::fabs(full(2, 2)) > 1e-12 * full.norm())
        full /= full(2, 2);
    else
        full /= full.norm();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h[r * 3 + c] = full(r, c);
    return true;
}

}  // namespace geometry
}  // namespace lumenfold
