// The 3-D affine estimate: least squares over point pairs, and its robust
// form by random minimal samples. Rules in zenv/calib3d/spatial.h.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calib3d/calib/determinacy.h"
#include "calib3d/fit/point_set.h"
#include "core/mat/dest.h"
#include "core/system/raise.h"
#include "zenv/calib3d/spatial.h"
#include "zenv/core/rng.h"

namespace zenv {

namespace {

// Fits a 3 x 4 matrix [A | b] that maps source points to destination points, either by least
// squares over all pairs or by a search over 4-pair samples that tolerates outliers. The public
// overloads load both point sets into Pairs and hand them to plain or robust. Both of these solve
// with fit_affine and call write_affine only after a fit has succeeded, so a false return leaves
// the affine output untouched. Too high an iteration count is reported by an exception instead,
// before the points are read.
constexpr char kFile[] = ZN_SOURCE_FILE;
constexpr int kMaxIterations = 1 << 26;
// Bounds the refit loop of robust, where the inlier set could otherwise swing between two states
// without settling.
constexpr int kMaxRefits = 10;
// A fixed seed starts every call's generator in the same state, so the same pairs, threshold and
// iteration count draw the same samples.
constexpr uint64 kSeed = 0x5eed3d;

// The pairs as two runs of x, y, z.
struct Pairs {
    // Pair i takes elements 3i to 3i + 2 of both runs, so the runs must stay equally long; size()
    // looks at src alone.
    std::vector<double> src, dst;
    size_t size() const { return src.size() / 3; }
};

bool read_pairs(const Mat &src, const Mat &dst, Pairs &p) {
    detail::PointSet a, b;
    if (!a.read(src, 3) || !b.read(dst, 3) || a.rows() != b.rows()) return false;
    std::vector<int> rows;
    // One row list serves both gathers, which keeps source i matched with destination i; the equal
    // row counts checked above make it fit b as well.
    a.select({}, rows);
    return a.gather(rows, p.src) && b.gather(rows, p.dst);
}

bool read_pairs(const std::vector<Point3d> &src, const std::vector<Point3d> &dst, Pairs &p) {
    if (src.empty() || src.size() != dst.size()) return false;
    p.src.reserve(src.size() * 3);
    p.dst.reserve(dst.size() * 3);
    for (size_t i = 0; i < src.size(); ++i) {
        const double v[6] = {src[i].x, src[i].y, src[i].z, dst[i].x, dst[i].y, dst[i].z};
        // One non-finite coordinate refuses the whole input. Pairs read earlier stay in p, which
        // the callers then discard.
        for (double x : v)
            if (!std::isfinite(x)) return false;
        p.src.insert(p.src.end(), v, v + 3);
        p.dst.insert(p.dst.end(), v + 3, v + 6);
    }
    return true;
}

// The least-squares [A | b] (row-major 3 x 4) over the pairs `idx`: the
// centred sources' scatter S, A = C S^-1 with C the cross scatter. False for
// fewer than 4 pairs or sources in one plane (within their rounding): the
// map off that plane is then free.
bool fit_affine(const Pairs &p, const std::vector<int> &idx, double M[12]) {
    // The 12 unknowns need at least 4 pairs, since each pair gives 3 equations.
    if (idx.size() < 4) return false;
    Eigen::Vector3d ms = Eigen::Vector3d::Zero(), md = Eigen::Vector3d::Zero();
    for (int i : idx) {
        ms += Eigen::Vector3d(&p.src[3 * size_t(i)]);
        md += Eigen::Vector3d(&p.dst[3 * size_t(i)]);
    }
    // Centring takes b out of the problem, so only A is solved for; b follows at the end as md - A
    // ms.
    ms /= double(idx.size());
    md /= double(idx.size());
    // Minimising the sum of |d - A s|^2 over the centred pairs leads to A S = C.
    Eigen::Matrix3d S = Eigen::Matrix3d::Zero(), C = Eigen::Matrix3d::Zero();
    for (int i : idx) {
        const Eigen::Vector3d s = Eigen::Vector3d(&p.src[3 * size_t(i)]) - ms;
        const Eigen::Vector3d d = Eigen::Vector3d(&p.dst[3 * size_t(i)]) - md;
        S += s * s.transpose();
        C += d * s.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(S);
    const Eigen::Vector3d ev = es.eigenvalues();
    double magnitude = 0;
    for (int i : idx)
        for (int k = 0; k < 3; ++k) magnitude = std::max(magnitude, std::fabs(p.src[3 * size_t(i) + k]));
    // Eigen returns the eigenvalues in increasing order, so ev(0) belongs to the thinnest
    // direction of the sources and ev(2) to the widest. The inverse below divides by ev(0), so
    // this test must come first.
    if (!std::isfinite(ev(2)) || !detail::spread_determined(ev(0), ev(2), double(idx.size()), magnitude)) return false;
    // S^-1 through its eigen decomposition (S is symmetric positive definite).
    const Eigen::Matrix3d V = es.eigenvectors();
    const Eigen::Matrix3d Sinv = V * ev.cwiseInverse().asDiagonal() * V.transpose();
    const Eigen::Matrix3d A = C * Sinv;
    const Eigen::Vector3d b = md - A * ms;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) M[r * 4 + c] = A(r, c);
        M[r * 4 + 3] = b(r);
    }
    // M is already overwritten when this test fails, which is why robust refits into a separate
    // array.
    for (int k = 0; k < 12; ++k)
        if (!std::isfinite(M[k])) return false;
    return true;
}

// The distance from the mapped source to its destination, in destination units, as is the
// threshold: a source mapped to (1, 2, 3) with destination (1, 2, 5) has error 2.
double pair_error(const Pairs &p, size_t i, const double M[12]) {
    const double *s = &p.src[3 * i], *d = &p.dst[3 * i];
    double e2 = 0;
    for (int r = 0; r < 3; ++r) {
        const double e = M[r * 4] * s[0] + M[r * 4 + 1] * s[1] + M[r * 4 + 2] * s[2] + M[r * 4 + 3] - d[r];
        e2 += e * e;
    }
    return std::sqrt(e2);
}

void inliers_of(const Pairs &p, const double M[12], double threshold, std::vector<int> &in) {
    in.clear();
    // An error equal to the threshold, or NaN, is not an inlier. Indices come out in ascending
    // order, so robust can compare two sets with ==.
    for (size_t i = 0; i < p.size(); ++i)
        if (pair_error(p, i, M) < threshold) in.push_back(int(i));
}

void write_affine(const double M[12], Mat &affine) {
    Mat out(3, 4, ZN_64FC1);
    for (int r = 0; r < 3; ++r) {
        double *row = reinterpret_cast<double *>(out.ptr(r));
        for (int c = 0; c < 4; ++c) row[c] = M[r * 4 + c];
    }
    detail::deliver(out, affine);
}

bool plain(const Pairs &p, Mat &affine) {
    std::vector<int> all(p.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    double M[12];
    if (!fit_affine(p, all, M)) return false;
    write_affine(M, affine);
    return true;
}

bool robust(const Pairs &p, Mat &affine, double threshold, std::vector<bool> &inliers, int iterations) {
    // Written as a negation so that a NaN threshold is refused too.
    if (!(threshold > 0) || iterations < 1 || p.size() < 4) return false;
    const size_t n = p.size();
    RNG rng(kSeed);
    std::vector<int> sample(4), best, in;
    double M[12];
    for (int it = 0; it < iterations; ++it) {
        // k advances only on an index not drawn before, so a sample holds 4 distinct pairs. With
        // fewer than 4 pairs this loop could not end.
        for (int k = 0; k < 4;) {
            const int i = int(rng(unsigned(n)));
            bool seen = false;
            for (int j = 0; j < k; ++j) seen |= sample[size_t(j)] == i;
            if (!seen) sample[size_t(k++)] = i;
        }
        // A sample lying in one plane gives no map but still uses up its iteration.
        if (!fit_affine(p, sample, M)) continue;
        inliers_of(p, M, threshold, in);
        // The strict comparison keeps the earliest of equally large sets.
        if (in.size() > best.size()) best.swap(in);
    }
    // Later samples have overwritten the winner's M, so the map is fitted anew to all of its
    // inliers.
    if (best.size() < 4 || !fit_affine(p, best, M)) return false;
    for (int round = 0; round < kMaxRefits; ++round) {
        double next[12];
        inliers_of(p, M, threshold, in);
        // On every way out M is the fit to best, because the two change together below; the
        // reported inliers are thus the pairs M was fitted to.
        if (in == best || in.size() < 4 || !fit_affine(p, in, next)) break;
        best.swap(in);
        std::copy(next, next + 12, M);
    }
    write_affine(M, affine);
    inliers.assign(n, false);
    for (int i : best) inliers[size_t(i)] = true;
    return true;
}

// Counts below 1 pass here and make robust return false instead.
void check_iterations(int iterations) {
    if (iterations > kMaxIterations)
        detail::throw_library_error<exceptions::ArgumentsError>(
            "iterations must be at most 2^26, got " + std::to_string(iterations), "zenv::get_affine_mat_3d", kFile,
            __LINE__);
}

}  // namespace

bool get_affine_mat_3d(const Mat &src, const Mat &dst, Mat &affine) {
    Pairs p;
    return read_pairs(src, dst, p) && plain(p, affine);
}

bool get_affine_mat_3d(const std::vector<Point3d> &src, const std::vector<Point3d> &dst, Mat &affine) {
    Pairs p;
    return read_pairs(src, dst, p) && plain(p, affine);
}

bool get_affine_mat_3d(const Mat &src, const Mat &dst, Mat &affine, double threshold, std::vector<bool> &inliers,
                       int iterations) {
    check_iterations(iterations);
    Pairs p;
    return read_pairs(src, dst, p) && robust(p, affine, threshold, inliers, iterations);
}

bool get_affine_mat_3d(const std::vector<Point3d> &src, const std::vector<Point3d> &dst, Mat &affine,
                       double threshold, std::vector<bool> &inliers, int iterations) {
    check_iterations(iterations);
    Pairs p;
    return read_pairs(src, dst, p) && robust(p, affine, threshold, inliers, iterations);
}

}  // namespace zenv
