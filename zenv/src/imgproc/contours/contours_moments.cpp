// The Moments record and moments of images and polygons.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imgproc/contours/contours_internal.h"
#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/contours.h"

namespace zenv {

Moments::Moments()
    : m00(0), m10(0), m01(0), m20(0), m11(0), m02(0), m30(0), m21(0), m12(0), m03(0), mu20(0), mu11(0), mu02(0),
      mu30(0), mu21(0), mu12(0), mu03(0), nu20(0), nu11(0), nu02(0), nu30(0), nu21(0), nu12(0), nu03(0) {}

Moments::Moments(double m00_, double m10_, double m01_, double m20_, double m11_, double m02_, double m30_,
                 double m21_, double m12_, double m03_)
    : Moments() {
    m00 = m00_, m10 = m10_, m01 = m01_, m20 = m20_, m11 = m11_, m02 = m02_;
    m30 = m30_, m21 = m21_, m12 = m12_, m03 = m03_;
    if (m00 == 0) return;  // no centroid: the central moments stay 0
    const double cx = m10 / m00, cy = m01 / m00;
    mu20 = m20 - cx * m10;
    mu11 = m11 - cx * m01;
    mu02 = m02 - cy * m01;
    mu30 = m30 - cx * (3 * mu20 + cx * m10);
    mu21 = m21 - cx * (2 * mu11 + cx * m01) - cy * mu20;
    mu12 = m12 - cy * (2 * mu11 + cy * m10) - cx * mu02;
    mu03 = m03 - cy * (3 * mu02 + cy * m01);
    const double inv = 1 / m00, s2 = inv * inv, s3 = s2 * std::sqrt(std::fabs(inv));
    nu20 = mu20 * s2;
    nu11 = mu11 * s2;
    nu02 = mu02 * s2;
    nu30 = mu30 * s3;
    nu21 = mu21 * s3;
    nu12 = mu12 * s3;
    nu03 = mu03 * s3;
}

Moments::~Moments() {}

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;

// Sums of v, v x, v x^2, v x^3 along one row, in doubles.
template <class T>
void row_sums(const T* row, int cols, bool binary, double s[4]) {
    double a = 0, b = 0, c = 0, d = 0;
    for (int x = 0; x < cols; ++x) {
        double v = double(row[x]);
        if (binary) v = row[x] != 0 ? 1 : 0;
        const double xv = v * x, xxv = xv * x;
        a += v;
        b += xv;
        c += xxv;
        d += xxv * x;
    }
    s[0] = a, s[1] = b, s[2] = c, s[3] = d;
}

// 8-bit rows are summed exactly in 64-bit integers up to this width (the sum
// of 255 x^3 over a row of 16384 pixels is below 2^62); wider rows go
// through doubles.
constexpr int kExactRow = 16384;

// The sums of an 8-bit row from pixel 0 on, sixteen pixels a step, into acc
// (64-bit integers, wrapping: the row's totals fit). Each of 16 lanes holds
// the pixels x = x0 + 16 m + l of a segment of M steps and sums them
// repeatedly, s_k += s_(k-1) after s_0 += v: then with u = M - m,
// s_1 = sum u v, s_2 = sum u (u + 1) / 2 v, s_3 = sum u (u + 1) (u + 2) / 6 v,
// whose powers of x = c - 16 u (c = x0 + l + 16 M) give the row's sums. A
// segment of at most 128 steps keeps every lane below 2^32. Returns the
// pixels done.
__attribute__((target("avx2"))) int row_sums_u8_avx2(const uchar* row, int cols, bool binary, std::uint64_t acc[4]) {
    const int kStep = 16, kSegment = 128;
    const __m128i one = _mm_set1_epi8(1);
    int x0 = 0;
    while (cols - x0 >= kStep) {
        const int steps = std::min(kSegment, (cols - x0) / kStep);
        __m256i s[4][2];
        for (auto& level : s) level[0] = level[1] = _mm256_setzero_si256();
        for (int m = 0; m < steps; ++m) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x0 + m * kStep));
            if (binary) v = _mm_min_epu8(v, one);
            const __m256i half[2] = {_mm256_cvtepu8_epi32(v), _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8))};
            for (int h = 0; h < 2; ++h) {
                s[0][h] = _mm256_add_epi32(s[0][h], half[h]);
                s[1][h] = _mm256_add_epi32(s[1][h], s[0][h]);
                s[2][h] = _mm256_add_epi32(s[2][h], s[1][h]);
                s[3][h] = _mm256_add_epi32(s[3][h], s[2][h]);
            }
        }
        alignas(32) std::uint32_t lanes[4][16];
        for (int k = 0; k < 4; ++k) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[k]), s[k][0]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[k] + 8), s[k][1]);
        }
        for (int l = 0; l < kStep; ++l) {
            const std::uint64_t s0 = lanes[0][l], u1 = lanes[1][l];
            const std::uint64_t u2 = 2 * std::uint64_t(lanes[2][l]) - u1;
            const std::uint64_t u3 = 6 * std::uint64_t(lanes[3][l]) - 3 * u2 - 2 * u1;
            const std::uint64_t c = std::uint64_t(x0 + l + kStep * steps);
            acc[0] += s0;
            acc[1] += c * s0 - 16 * u1;
            acc[2] += c * c * s0 - 32 * c * u1 + 256 * u2;
            acc[3] += c * c * c * s0 - 48 * c * c * u1 + 768 * c * u2 - 4096 * u3;
        }
        x0 += steps * kStep;
    }
    return x0;
}

void row_sums_u8(const uchar* row, int cols, bool binary, double s[4]) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    std::uint64_t acc[4] = {0, 0, 0, 0};
    const int done = avx2 ? row_sums_u8_avx2(row, cols, binary, acc) : 0;
    for (int x = done; x < cols; ++x) {
        const std::uint64_t v = binary ? (row[x] != 0) : row[x];
        const std::uint64_t xv = v * std::uint64_t(x), xxv = xv * std::uint64_t(x);
        acc[0] += v;
        acc[1] += xv;
        acc[2] += xxv;
        acc[3] += xxv * std::uint64_t(x);
    }
    for (int k = 0; k < 4; ++k) s[k] = double(std::int64_t(acc[k]));
}

}  // namespace

Moments moments(InputArray array, bool binary_image) {
    const Mat m = array.get_mat();
    if (m.empty()) return Moments();
    const int t = m.type();
    if (m.channels() == 2 && (m.rows == 1 || m.cols == 1) && (t == ZN_32SC2 || t == ZN_32FC2)) {
        const std::vector<contours::Pt> p = contours::points_of(array, "zenv::moments");
        const auto b = contours::kernels::boundary_sums(p.data(), p.size());
        const double s = b.m00 < 0 ? -1 : 1;
        return Moments(s * b.m00, s * b.m10, s * b.m01, s * b.m20, s * b.m11, s * b.m02, s * b.m30, s * b.m21,
                       s * b.m12, s * b.m03);
    }
    if (m.dims > 2 || m.channels() != 1)
        detail::bad_argument("The image must be a two-dimensional one-channel array, or the points an N x 1 array of "
                             "32SC2 or 32FC2",
                             "zenv::moments", kFile, __LINE__);
    const int depth = m.depth();
    // Stripes of 32 rows, each summed on its own, then added in stripe order:
    // the result does not depend on the thread count.
    const std::int64_t per = 32, stripes = (m.rows + per - 1) / per;
    std::vector<double> part(size_t(stripes) * 10, 0.0);
    // Four weighted sums per value (vectorised for 8-bit rows).
    const double values = double(m.rows) * m.cols;
    const detail::Work work = detail::Work::bytes(values * double(m.elem_size())) +
                              detail::Work::ops(values * (depth == ZN_8U ? 1.0 : 8.0));
    detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t st = lo; st < hi; ++st) {
            double* acc = part.data() + st * 10;
            for (std::int64_t y = st * per; y < std::min<std::int64_t>(m.rows, (st + 1) * per); ++y) {
                const uchar* row = m.ptr(int(y));
                double s[4];
                switch (depth) {
                    case ZN_8U:
                        if (m.cols <= kExactRow) row_sums_u8(row, m.cols, binary_image, s);
                        else row_sums(row, m.cols, binary_image, s);
                        break;
                    case ZN_8S: row_sums(reinterpret_cast<const signed char*>(row), m.cols, binary_image, s); break;
                    case ZN_16U: row_sums(reinterpret_cast<const ushort*>(row), m.cols, binary_image, s); break;
                    case ZN_16S: row_sums(reinterpret_cast<const short*>(row), m.cols, binary_image, s); break;
                    case ZN_32S: row_sums(reinterpret_cast<const int*>(row), m.cols, binary_image, s); break;
                    case ZN_32F: row_sums(reinterpret_cast<const float*>(row), m.cols, binary_image, s); break;
                    case ZN_64F: row_sums(reinterpret_cast<const double*>(row), m.cols, binary_image, s); break;
                    default:
                        detail::bad_argument("The image depth is not supported", "zenv::moments", kFile, __LINE__);
                }
                const double yy = double(y), y2 = yy * yy, y3 = y2 * yy;
                acc[0] += s[0];
                acc[1] += s[1];
                acc[2] += s[0] * yy;
                acc[3] += s[2];
                acc[4] += s[1] * yy;
                acc[5] += s[0] * y2;
                acc[6] += s[3];
                acc[7] += s[2] * yy;
                acc[8] += s[1] * y2;
                acc[9] += s[0] * y3;
            }
        }
    });
    double r[10] = {0};
    for (std::int64_t st = 0; st < stripes; ++st)
        for (int k = 0; k < 10; ++k) r[k] += part[size_t(st * 10 + k)];
    return Moments(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]);
}

namespace {

template <class P>
Moments polygon_moments(const std::vector<P>& polygon) {
    const std::vector<contours::Pt> p = contours::points_of(polygon);
    const auto b = contours::kernels::boundary_sums(p.data(), p.size());
    const double s = b.m00 < 0 ? -1 : 1;
    return Moments(s * b.m00, s * b.m10, s * b.m01, s * b.m20, s * b.m11, s * b.m02, s * b.m30, s * b.m21, s * b.m12,
                   s * b.m03);
}

}  // namespace

Moments moments(const std::vector<lumenfold::geometry::Point2i>& polygon) { return polygon_moments(polygon); }
Moments moments(const std::vector<lumenfold::geometry::Point2f>& polygon) { return polygon_moments(polygon); }

}  // namespace zenv
