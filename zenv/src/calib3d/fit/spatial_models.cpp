// The spatial fit models: planes by principal components, spheres
// algebraically then geometrically. Rules in zenv/calib3d/fit_model.h.

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "calib3d/fit/plane_scatter.h"
#include "calib3d/fit/point_set.h"
#include "calib3d/shapes/vec3.h"
#include "core/mat/dest.h"
#include "zenv/calib3d/fit_model.h"

namespace zenv {

using detail::V3;

// ---- the least-squares plane of a scatter ------------------------------

namespace detail {

bool plane_from_scatter(const V3 &mean, const double s[6], Plane3D &plane) {
    Eigen::Matrix3d cov;
    cov << s[0], s[1], s[2], s[1], s[3], s[4], s[2], s[4], s[5];
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(cov);
    const Eigen::Vector3d ev = es.eigenvalues();
    if (!(ev(1) > 1e-12 * ev(2)) || !std::isfinite(ev(2))) return false;
    const Eigen::Vector3d v = es.eigenvectors().col(0);
    V3 n;
    if (!mean.finite() || !unit(V3(v(0), v(1), v(2)), n)) return false;
    plane.update(mean.point(), face_up(n).vec());
    return true;
}

}  // namespace detail

namespace {

// The selected points of a spatial set; false for another layout, an index
// outside the rows, fewer than `minimal` points or non-finite coordinates.
bool spatial_points(const Mat &points, const std::vector<int> &indexes, size_t minimal, std::vector<V3> &out) {
    detail::PointSet set;
    if (!set.read(points, 3) || !set.indexes_valid(indexes) || size_t(set.count(indexes)) < minimal) return false;
    // Appended in order (no zero fill of the list first).
    out.clear();
    out.reserve(size_t(set.count(indexes)));
    bool finite = true;
    set.each<3>(indexes, 0, set.count(indexes), [&](int, const double *q) {
        out.emplace_back(q[0], q[1], q[2]);
        finite &= out.back().finite();
    });
    return finite;
}

bool spatial_points(const std::vector<Point3d> &points, size_t minimal, std::vector<V3> &out) {
    if (points.size() < minimal) return false;
    out.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        out[i] = V3(points[i]);
        if (!out[i].finite()) return false;
    }
    return true;
}

template <class Res>
bool spatial_residuals(const Mat &points, Mat &dist, const std::vector<int> &indexes, Res res) {
    detail::PointSet set;
    if (!set.read(points, 3) || !set.indexes_valid(indexes)) return false;
    detail::write_residuals<3>(set, points, dist, indexes, [res](const double *p) { return res(V3(p[0], p[1], p[2])); });
    return true;
}

// The points about their mean, scaled to unit mean distance: original =
// mean + s * frame point. False when they all coincide.
struct Frame3 {
    std::vector<V3> p;
    V3 mean;
    double s = 1;
};

// The mean and the scale of a frame of the points (their mean distance from
// the mean); false when they all coincide.
bool frame_of(const std::vector<V3> &pts, V3 &m, double &d) {
    m = V3(0, 0, 0);
    for (const V3 &q : pts) m = m + q;
    m = m * (1.0 / double(pts.size()));
    d = 0;
    for (const V3 &q : pts) d += (q - m).norm();
    d /= double(pts.size());
    return d > 0 && std::isfinite(d);
}

bool normalise(const std::vector<V3> &pts, Frame3 &f) {
    V3 m;
    double d;
    if (!frame_of(pts, m, d)) return false;
    f.mean = m;
    f.s = d;
    f.p.clear();
    f.p.reserve(pts.size());
    for (const V3 &q : pts) f.p.push_back((q - m) * (1 / d));
    return true;
}

// The plane through three points, or the least-squares plane (the normal
// the direction of least spread) of more; false for (nearly) collinear
// points.
bool fit_plane(const std::vector<V3> &pts, Plane3D &plane) {
    if (pts.size() > 3) {
        // The scatter of the frame points, made as they are read (none kept).
        V3 m;
        double d;
        if (!frame_of(pts, m, d)) return false;
        const double inv = 1 / d;
        double s[6] = {0, 0, 0, 0, 0, 0};
        for (const V3 &q : pts) detail::add_scatter((q - m) * inv, s);
        return detail::plane_from_scatter(m, s, plane);
    }
    Frame3 f;
    if (!normalise(pts, f)) return false;
    V3 n;
    const V3 a = f.p[1] - f.p[0], b = f.p[2] - f.p[0];
    const V3 c = a.cross(b);
    if (!(c.norm() > 1e-12 * a.norm() * b.norm()) || !detail::unit(c, n)) return false;
    plane.update(f.mean.point(), detail::face_up(n).vec());
    return true;
}

// The sphere x^2 + y^2 + z^2 + D x + E y + F z + G = 0 by least squares in
// the frame; false for (nearly) coplanar points.
bool algebraic_sphere(const Frame3 &f, V3 &c, double &r) {
    Eigen::Matrix4d a = Eigen::Matrix4d::Zero();
    Eigen::Vector4d b = Eigen::Vector4d::Zero();
    for (const V3 &q : f.p) {
        const Eigen::Vector4d row(q.x, q.y, q.z, 1.0);
        a += row * row.transpose();
        b -= q.dot(q) * row;
    }
    Eigen::FullPivLU<Eigen::Matrix4d> lu(a);
    lu.setThreshold(1e-12);
    if (lu.rank() < 4) return false;
    const Eigen::Vector4d s = lu.solve(b);
    c = V3(-s(0) / 2, -s(1) / 2, -s(2) / 2);
    const double rr = c.dot(c) - s(3);
    if (!(rr > 0) || !std::isfinite(rr)) return false;
    r = std::sqrt(rr);
    return true;
}

// Levenberg-Marquardt on the distances |p - c| - r in the frame.
void refine_sphere(const Frame3 &f, V3 &c, double &r) {
    auto cost = [&](const V3 &q, double rq) {
        double s = 0;
        for (const V3 &p : f.p) {
            const double e = (p - q).norm() - rq;
            s += e * e;
        }
        return s;
    };
    double now = cost(c, r), lambda = 1e-3;
    for (int it = 0; it < 100; ++it) {
        Eigen::Matrix4d jtj = Eigen::Matrix4d::Zero();
        Eigen::Vector4d jte = Eigen::Vector4d::Zero();
        for (const V3 &p : f.p) {
            const V3 d = p - c;
            const double len = d.norm();
            if (!(len > 0)) continue;
            const Eigen::Vector4d j(-d.x / len, -d.y / len, -d.z / len, -1.0);
            jtj += j * j.transpose();
            jte += (len - r) * j;
        }
        bool stepped = false;
        for (int tries = 0; tries < 20 && !stepped; ++tries) {
            Eigen::Matrix4d m = jtj;
            m.diagonal() *= 1 + lambda;
            const Eigen::Vector4d step = m.ldlt().solve(-jte);
            const V3 qc = c + V3(step(0), step(1), step(2));
            const double qr = r + step(3);
            const double next = cost(qc, qr);
            if (std::isfinite(next) && next <= now) {
                const bool small = std::fabs(now - next) <= 1e-15 * std::max(now, 1e-300);
                c = qc;
                r = qr;
                now = next;
                lambda = std::max(lambda / 10, 1e-12);
                stepped = true;
                if (small) return;
            } else {
                lambda *= 10;
            }
        }
        if (!stepped) return;
    }
}

// The sphere through four points, or the algebraic sphere of more refined
// geometrically; false for (nearly) coplanar points.
bool fit_sphere(const std::vector<V3> &pts, bool refine, Sphere3D &sphere) {
    Frame3 f;
    if (!normalise(pts, f)) return false;
    V3 c;
    double r = 0;
    if (pts.size() == 4) {
        const Sphere3D s(f.p[0].point(), f.p[1].point(), f.p[2].point(), f.p[3].point());
        if (!s.valid()) return false;
        c = V3(s.center_);
        r = s.radius_;
    } else {
        if (!algebraic_sphere(f, c, r)) return false;
        if (refine) refine_sphere(f, c, r);
    }
    const V3 centre = f.mean + c * f.s;
    const double radius = r * f.s;
    if (!centre.finite() || !(radius > 0) || !std::isfinite(radius)) return false;
    sphere.update(centre.point(), radius);
    return true;
}

}  // namespace

// ---- PlaneFitModel ------------------------------------------------------

PlaneFitModel::PlaneFitModel() : plane_() {}
int PlaneFitModel::get_min_sample_num() { return 3; }

bool PlaneFitModel::init_model(const Mat &points, const std::vector<int> &indexes) {
    std::vector<V3> p;
    return spatial_points(points, indexes, 3, p) && fit_plane(p, plane_);
}

bool PlaneFitModel::fit(const Mat &points, const std::vector<int> &indexes) {
    std::vector<V3> p;
    return spatial_points(points, indexes, 3, p) && fit_plane(p, plane_);
}

bool PlaneFitModel::fit(const std::vector<Point3d> &points) {
    std::vector<V3> p;
    return spatial_points(points, 3, p) && fit_plane(p, plane_);
}

bool PlaneFitModel::distance(const Mat &points, Mat &dist, const std::vector<int> &indexes) {
    if (!plane_.valid()) return false;
    const V3 n(plane_.norm_), p0(plane_.point_);
    return spatial_residuals(points, dist, indexes, [=](const V3 &p) { return n.dot(p - p0); });
}

const Plane3D &PlaneFitModel::get_result() const { return plane_; }

// ---- SphereFitModel -----------------------------------------------------

SphereFitModel::SphereFitModel() : sphere_() {}
int SphereFitModel::get_min_sample_num() { return 4; }

bool SphereFitModel::init_model(const Mat &points, const std::vector<int> &indexes) {
    std::vector<V3> p;
    return spatial_points(points, indexes, 4, p) && fit_sphere(p, false, sphere_);
}

bool SphereFitModel::fit(const Mat &points, const std::vector<int> &indexes) {
    std::vector<V3> p;
    return spatial_points(points, indexes, 4, p) && fit_sphere(p, true, sphere_);
}

bool SphereFitModel::fit(const std::vector<Point3d> &points) {
    std::vector<V3> p;
    return spatial_points(points, 4, p) && fit_sphere(p, true, sphere_);
}

bool SphereFitModel::distance(const Mat &points, Mat &dist, const std::vector<int> &indexes) {
    if (!sphere_.valid()) return false;
    const V3 c(sphere_.center_);
    const double r = sphere_.radius_;
    return spatial_residuals(points, dist, indexes, [=](const V3 &p) { return (p - c).norm() - r; });
}

const Sphere3D &SphereFitModel::get_result() const { return sphere_; }

}  // namespace zenv
