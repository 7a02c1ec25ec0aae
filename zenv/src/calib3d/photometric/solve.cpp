// The lights and the per-pixel least-squares solve of photometric stereo.
// Rules in zenv/calib3d/photometric_stero.h.

#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "calib3d/photometric/photometric.h"
#include "core/parallel/parallel.h"

namespace zenv {
namespace detail {
namespace photometric {

namespace geo = lumenfold::geometry;

// Each image is compared with the first, and the first with itself, so the checks for emptiness,
// dimensions and channels cover it too. The depth needs one test at the end because all types are
// equal by then.
bool is_series(const std::vector<Mat>& images) {
    if (images.empty()) return false;
    const Mat& a = images[0];
    for (const Mat& m : images) {
        if (m.empty() || m.dims != 2 || m.channels() != 1 || m.type() != a.type() || m.rows != a.rows ||
            m.cols != a.cols)
            return false;
    }
    const int d = a.depth();
    return d == ZN_8U || d == ZN_16U || d == ZN_32F || d == ZN_64F;
}

// The two lists are independent: given slants can go with default tilts and the other way round.
// The used angles are filled as the loop goes and may be incomplete after a failure, while lights
// and solver are written only once all checks have passed.
bool make_lights(int n, const std::vector<geo::Radian>& slants, const std::vector<geo::Radian>& tilts,
                 std::vector<geo::Radian>& used_slants, std::vector<geo::Radian>& used_tilts, Mat& lights,
                 Mat& solver) {
    if ((!slants.empty() && slants.size() != size_t(n)) || (!tilts.empty() && tilts.size() != size_t(n)))
        return false;
    const double kTwoPi = 6.283185307179586;
    used_slants.clear();
    used_tilts.clear();
    Eigen::MatrixXd L(n, 3);
    for (int i = 0; i < n; ++i) {
        // An eighth of a turn is the 45° slant. For four images the default tilts are 0°, 90°,
        // 180° and 270°.
        const geo::Radian s = slants.empty() ? geo::Radian(float(kTwoPi / 8)) : slants[size_t(i)];
        const geo::Radian t = tilts.empty() ? geo::Radian(float(kTwoPi * i / n)) : tilts[size_t(i)];
        if (!std::isfinite(s.radian) || !std::isfinite(t.radian)) return false;
        used_slants.push_back(s);
        used_tilts.push_back(t);
        const double sv = s.radian, tv = t.radian;
        // The unit vector towards the light, with the slant measured from the z axis and the tilt
        // from x towards y. Slant 45° and tilt 90° give (0, 0.707, 0.707).
        L(i, 0) = std::sin(sv) * std::cos(tv);
        L(i, 1) = std::sin(sv) * std::sin(tv);
        L(i, 2) = std::cos(sv);
    }
    // Lights in one plane through the origin leave LᵀL singular.
    const Eigen::Matrix3d A = L.transpose() * L;
    // The eigenvalues come in increasing order, so ev(0) is the smallest and ev(2) the largest.
    // Their ratio is tested, which makes the limit independent of the number of lights. Four
    // default lights give 1, 1 and 2 and pass; three lights of which two coincide give a smallest
    // value of about 0 and fail. The negated form also refuses NaN.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(A, Eigen::EigenvaluesOnly);
    const Eigen::Vector3d ev = eig.eigenvalues();
    if (!(ev(0) > 1e-9 * ev(2))) return false;
    const Eigen::MatrixXd M = A.inverse() * L.transpose();
    lights.create(n, 3, ZN_64F);
    solver.create(3, n, ZN_64F);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            // lights has one row per image, solver one column per image, so the indices swap roles
            // between the two.
            reinterpret_cast<double*>(lights.data + size_t(i) * lights.step.p[0])[k] = L(i, k);
            reinterpret_cast<double*>(solver.data + size_t(k) * solver.step.p[0])[i] = M(k, i);
        }
    return true;
}

namespace {

// g += m · I over a row of one image (the first image sets g).
template <class T>
void accumulate(const uchar* src, int cols, const float* m, bool first, float* gx, float* gy, float* gz) {
    // With first set, the sums are assigned instead of added to. The caller reuses its buffers
    // from row to row and relies on this to discard the previous row without clearing them.
    const T* p = reinterpret_cast<const T*>(src);
    const float m0 = m[0], m1 = m[1], m2 = m[2];
    if (first) {
        for (int j = 0; j < cols; ++j) {
            const float v = static_cast<float>(p[j]);
            gx[j] = m0 * v;
            gy[j] = m1 * v;
            gz[j] = m2 * v;
        }
    } else {
        for (int j = 0; j < cols; ++j) {
            const float v = static_cast<float>(p[j]);
            gx[j] += m0 * v;
            gy[j] += m1 * v;
            gz[j] += m2 * v;
        }
    }
}

// Bit k stands for entry k of the outs array in solve, which builds its mask by shifting; the two
// orders must stay the same.
enum : int { kAlbedo = 1, kNormal = 2, kGradient = 4, kNormalized = 8 };

// The current row of each output, null where it is not wanted. finish_row writes through a pointer
// only if its bit is in Want.
struct Rows {
    float* albedo;
    float* normal;
    float* gradient;
    float* normalized;
};

// The results of one row from ρn = (gx, gy, gz); one instance per set of
// outputs, so the loop holds no test of which it writes.
template <int Want>
void finish_row(const float* gx, const float* gy, const float* gz, int cols, float precision, const Rows& r) {
    for (int j = 0; j < cols; ++j) {
        const float x = gx[j], y = gy[j], z = gz[j];
        // The normal has length 1, so the length of the summed vector is the albedo. A sum of (60,
        // 0, 80) gives albedo 100, normal (0.6, 0, 0.8), gradient (−0.75, 0) and normalised
        // gradient (−0.6, 0).
        const float a = std::sqrt(x * x + y * y + z * z);
        // Below the precision the direction would be mostly noise. Such a pixel gets the normal
        // (0, 0, 1) and zero gradients but keeps its small albedo. As set_precision admits only
        // positive values, a lit pixel never divides by zero.
        const bool lit = a >= precision;
        const float inv = lit ? 1.0f / a : 0.0f;
        const float nx = x * inv, ny = y * inv, nz = lit ? z * inv : 1.0f;
        if (Want & kAlbedo) r.albedo[j] = a;
        if (Want & kNormal) {
            r.normal[3 * j] = nx;
            r.normal[3 * j + 1] = ny;
            r.normal[3 * j + 2] = nz;
        }
        if (Want & (kGradient | kNormalized)) {
            // A normal that lies in the image plane or points away from the viewer has no finite
            // slope as a height map, so both gradients are set to 0 there.
            const bool facing = lit && nz > 0.0f;
            if (Want & kGradient) {
                const float iz = facing ? 1.0f / nz : 0.0f;
                r.gradient[2 * j] = facing ? -nx * iz : 0.0f;
                r.gradient[2 * j + 1] = facing ? -ny * iz : 0.0f;
            }
            if (Want & kNormalized) {
                r.normalized[2 * j] = facing ? -nx : 0.0f;
                r.normalized[2 * j + 1] = facing ? -ny : 0.0f;
            }
        }
    }
}

using FinishFn = void (*)(const float*, const float*, const float*, int, float, const Rows&);

// Builds a table with one finish_row instance per mask. The sequence must run from 0 without gaps,
// because want is used directly as the index: 5 picks the instance for albedo and gradient.
template <int... W>
constexpr FinishFn pick(int want, std::integer_sequence<int, W...>) {
    FinishFn table[] = {&finish_row<W>...};
    return table[want];
}

using AccumulateFn = void (*)(const uchar*, int, const float*, bool, float*, float*, float*);

// The default case stands for 64F, the one depth left of the four that is_series lets through.
AccumulateFn accumulator(int depth) {
    switch (depth) {
    case ZN_8U: return &accumulate<uchar>;
    case ZN_16U: return &accumulate<unsigned short>;
    case ZN_32F: return &accumulate<float>;
    default: return &accumulate<double>;
    }
}

float* row_of(Mat* m, int y) {
    return m ? reinterpret_cast<float*>(m->data + size_t(y) * m->step.p[0]) : nullptr;
}

}  // namespace

// Works row by row: the row is first summed over all images into three buffers, then turned into
// the wanted outputs. It reads size and depth from the first image, so the images must already
// form a series.
void solve(const std::vector<Mat>& images, const Mat& solver, float precision, const SolveOutputs& out) {
    const int n = int(images.size()), rows = images[0].rows, cols = images[0].cols;
    // The order of both arrays follows the bits kAlbedo, kNormal, kGradient and kNormalized, since
    // position k sets bit k of the mask.
    Mat* outs[4] = {out.albedo, out.normal, out.gradient, out.normalized_gradient};
    const int types[4] = {ZN_32FC1, ZN_32FC3, ZN_32FC2, ZN_32FC2};
    int want = 0;
    for (int k = 0; k < 4; ++k)
        if (outs[k]) {
            *outs[k] = Mat(rows, cols, types[k]);
            want |= 1 << k;
        }
    // The solver's columns per image, in single precision.
    std::vector<float> m(size_t(n) * 3);
    // The solver is stored by component; here it is turned round so that the three factors of
    // image i lie together at m[3i], where accumulate reads them.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            m[size_t(i) * 3 + size_t(k)] =
                static_cast<float>(reinterpret_cast<const double*>(solver.data + size_t(k) * solver.step.p[0])[i]);
    std::vector<const uchar*> base(static_cast<size_t>(n));
    std::vector<size_t> step(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        base[size_t(i)] = images[size_t(i)].data;
        step[size_t(i)] = images[size_t(i)].step.p[0];
    }
    const AccumulateFn acc = accumulator(images[0].depth());
    const FinishFn finish = pick(want, std::make_integer_sequence<int, 16>());
    const double in_bytes = double(n) * double(images[0].elem_size()) * cols;
    // Floats written per pixel: one for the albedo, three for the normal and two for each
    // gradient. The sum feeds the work estimate given to parallel_run.
    const double out_bytes = 4.0 * cols * ((want & 1 ? 1 : 0) + (want & 2 ? 3 : 0) + (want & 4 ? 2 : 0) +
                                           (want & 8 ? 2 : 0));
    const Work work = Work::bytes((in_bytes + out_bytes) * rows) + Work::ops(double(rows) * cols * (n + 8) / 4.0);
    parallel_run(0, rows, work, [&](std::int64_t lo, std::int64_t hi) {
        // Each range of rows has its own scratch buffer, and the outputs of different ranges are
        // different rows, so the ranges share nothing they write to.
        std::vector<float> g(size_t(cols) * 3);
        // Three planes of cols floats in one allocation: x, then y, then z.
        float *gx = g.data(), *gy = gx + cols, *gz = gy + cols;
        for (std::int64_t yy = lo; yy < hi; ++yy) {
            const int y = int(yy);
            for (int i = 0; i < n; ++i)
                acc(base[size_t(i)] + size_t(y) * step[size_t(i)], cols, &m[size_t(i) * 3], i == 0, gx, gy, gz);
            const Rows r{row_of(out.albedo, y), row_of(out.normal, y), row_of(out.gradient, y),
                         row_of(out.normalized_gradient, y)};
            finish(gx, gy, gz, cols, precision, r);
        }
    });
}

}  // namespace photometric
}  // namespace detail
}  // namespace zenv
