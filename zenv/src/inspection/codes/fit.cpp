// The ideal bars of an EAN or UPC text fitted to the gray profile of a code
// (its scan lines averaged along the bars): where the module grid, bar width
// and blur that fit the profile best leave a stretch of the code unexplained,
// the text is not the code's (a digit read wrong, a bar drawn over it),
// unless a bar drawn over the code explains that stretch and no other text
// explains the rest nearly as well.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "inspection/codes/engine.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {
namespace codes {

namespace {

// The left-hand odd-parity patterns of the digits (1 a dark module); the
// right-hand ones are their complements, the even-parity ones those
// reversed.
const char* const kOdd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                              "0110001", "0101111", "0111011", "0110111", "0001011"};
// EAN-13: the parities (O odd, E even) of the left half's six digits that
// encode the first digit.
const char* const kEan13Parity[10] = {"OOOOOO", "OOEOEE", "OOEEOE", "OOEEEO", "OEOOEE",
                                      "OEEOOE", "OEEEOO", "OEOEOE", "OEOEEO", "OEEOEO"};
// UPC-E of number system 0: the parities of its six digits that encode the
// check digit (number system 1: each the other way).
const char* const kUpceParity[10] = {"EEEOOO", "EEOEOO", "EEOOEO", "EEOOOE", "EOEEOO",
                                     "EOOEEO", "EOOOEE", "EOEOEO", "EOEOOE", "EOOEOE"};

void put(std::vector<uchar>& out, const char* bits) {
    for (const char* p = bits; *p; ++p) out.push_back(uchar(*p == '1'));
}

// The seven modules of a digit as odd (left), even (left) or right-hand.
void digit_modules(int d, char kind, uchar* out) {
    const char* odd = kOdd[d];
    for (int k = 0; k < 7; ++k) {
        const int bit = odd[kind == 'E' ? 6 - k : k] == '1';
        out[k] = uchar(kind == 'O' ? bit : !bit);
    }
}

void put_digit(std::vector<uchar>& out, int d, char kind) {
    uchar seven[7];
    digit_modules(d, kind, seven);
    out.insert(out.end(), seven, seven + 7);
}

// The normal distribution's integral and density, tabulated over
// [-kReach, kReach].
constexpr double kReach = 3.5;
constexpr int kTable = 2048;

struct NormalTable {
    float cdf[kTable + 2], pdf[kTable + 2];
    // Per index the four values one lookup reads: cdf[i], cdf[i + 1],
    // pdf[i], pdf[i + 1].
    alignas(16) float quad[kTable + 1][4];
    NormalTable() {
        for (int i = 0; i <= kTable + 1; ++i) {
            const double x = -kReach + 2 * kReach * i / kTable;
            cdf[i] = float(0.5 * std::erfc(-x / std::sqrt(2.0)));
            pdf[i] = float(std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI));
        }
        for (int i = 0; i <= kTable; ++i) {
            quad[i][0] = cdf[i];
            quad[i][1] = cdf[i + 1];
            quad[i][2] = pdf[i];
            quad[i][3] = pdf[i + 1];
        }
    }
    // Both at x.
    void at(double x, double& c, double& d) const {
        if (x <= -kReach || x >= kReach) {
            c = x > 0 ? 1 : 0;
            d = 0;
            return;
        }
        const double f = (x + kReach) * (kTable / (2 * kReach));
        const int i = int(f);
        const double t = f - i;
        c = cdf[i] + t * (cdf[i + 1] - cdf[i]);
        d = pdf[i] + t * (pdf[i + 1] - pdf[i]);
    }
};

const NormalTable& normal_table() {
    static const NormalTable table;
    return table;
}

// The model of a profile over [lo, hi): module edge k at x0 + w k + c k (k -
// M) (a code seen in perspective narrows along its length), each dark run
// grown by g on either side, blurred by a Gaussian of s pixels, each pixel
// the blurred darkness D at its centre; the profile a + b D + e u, u the
// position over the span in [-1, 1] (uneven light). Parameters q = {x0, w,
// c, g, s, a, b, e}.
constexpr int kParams = 8;
// A text past a cover fits clearly better than another where its summed
// squared residual near the cover is below this share of the other's.
constexpr double kClearlyApart = 0.5;
// A text fitted again with its own grid fits clearly better than another
// where it leaves below this share of the other's summed squares.
constexpr double kClearlyWhole = 0.75;
// A text's neighbours looked at: those that differ from it in the slots it
// fits worst.
constexpr int kWorstSlots = 4;

// Whether the fit's kernels take their AVX2 build (the same operations in
// the same order: the same bits).
bool& fit_avx2() {
    static bool on = __builtin_cpu_supports("avx2");
    return on;
}

// The dark runs [first, last) of modules [from, to) of `bits`, appended.
void append_runs(const std::vector<uchar>& bits, int from, int to, std::vector<std::pair<int, int>>& out) {
    for (int k = from; k < to;) {
        if (!bits[std::size_t(k)]) {
            ++k;
            continue;
        }
        int e = k;
        while (e < to && bits[std::size_t(e)]) ++e;
        out.emplace_back(k, e);
        k = e;
    }
}

struct Model;
void render_runs_avx2(const Model& m, const double* q, double* dark, double* jac);
void normal_equations_avx2(const Model& m, const double* q, const double* dark, const double* jac,
                           double (*a)[kParams + 1]);

struct Model {
    const float* p = nullptr;
    int lo = 0, hi = 0;
    int modules = 0;
    std::vector<std::pair<int, int>> runs;  // dark modules [first, last)
    // Pixels left out of the fit (1; over [lo, hi)): none when empty.
    std::vector<uchar> skip;
    std::vector<double> us;  // u at each pixel of [lo, hi)

    bool used(int x) const { return skip.empty() || !skip[std::size_t(x - lo)]; }
    void set_runs(const std::vector<uchar>& bits) {
        runs.clear();
        append_runs(bits, 0, modules, runs);
    }

    double edge(const double* q, double k) const { return q[0] + q[1] * k + q[2] * k * (k - modules); }
    double u_of(int x) const { return (x - 0.5 * (lo + hi - 1)) / std::max(1.0, 0.5 * (hi - lo)); }
    double u(int x) const { return us[std::size_t(x - lo)]; }
    void set_span(int from, int to) {
        lo = from;
        hi = to;
        us.resize(std::size_t(std::max(0, hi - lo)));
        for (int x = lo; x < hi; ++x) us[std::size_t(x - lo)] = u_of(x);
    }
    bool valid(const double* q) const {
        return q[1] > 0.3 && q[4] >= 0.25 && q[4] <= 2.5 * q[1] + 1 && std::fabs(q[3]) <= 0.45 * q[1] &&
               std::fabs(q[2]) * modules <= 0.15 * q[1];
    }

    // The pixels a run's blurred edges reach: [x0, x1].
    void reach(const double* q, const std::pair<int, int>& run, double& a, double& b, int& x0, int& x1) const {
        a = edge(q, run.first) - q[3];
        b = edge(q, run.second) + q[3];
        x0 = std::max(lo, int(std::floor(a - kReach * q[4])));
        x1 = std::min(hi - 1, int(std::ceil(b + kReach * q[4])));
    }

    // One pixel of a run's contribution (edges a, b of modules ka, kb).
    void render_pixel(double a, double b, double ka, double kb, double inv, int x, double* dark, double* jac) const {
        const NormalTable& table = normal_table();
        const double za = (a - x) * inv, zb = (b - x) * inv;
        double ca, da, cb, db;
        table.at(za, ca, da);
        table.at(zb, cb, db);
        const std::size_t i = std::size_t(x - lo), n = std::size_t(hi - lo);
        if (dark) dark[i] += cb - ca;
        if (!jac) return;
        // d/d(edge b) = pdf(zb) / s, d/d(edge a) = -pdf(za) / s.
        const double gb = db * inv, ga = -da * inv;
        jac[i] += ga + gb;
        jac[n + i] += ga * ka + gb * kb;
        jac[2 * n + i] += ga * ka * (ka - modules) + gb * kb * (kb - modules);
        jac[3 * n + i] += gb - ga;
        jac[4 * n + i] += -(db * zb - da * za) * inv;
    }

    // The darkness D over [lo, hi), and (`jac`) its derivatives by x0, w, c,
    // g and s: five rows of hi - lo.
    void render(const double* q, std::vector<double>& dark, std::vector<double>* jac) const {
        dark.assign(std::size_t(hi - lo), 0.0);
        if (jac) jac->assign(std::size_t(5 * (hi - lo)), 0.0);
        render_into(q, dark.data(), jac ? jac->data() : nullptr);
    }

    // The derivatives alone (the darkness at q drawn already).
    void render_derivatives(const double* q, std::vector<double>& jac) const {
        jac.assign(std::size_t(5 * (hi - lo)), 0.0);
        render_into(q, nullptr, jac.data());
    }

    // Adds each run's darkness (where `dark`) and derivatives (where `jac`).
    void render_into(const double* q, double* dark, double* jac) const {
        if (fit_avx2()) {
            render_runs_avx2(*this, q, dark, jac);
            return;
        }
        const double inv = 1 / q[4];
        for (const auto& run : runs) {
            double a, b;
            int x0, x1;
            reach(q, run, a, b, x0, x1);
            for (int x = x0; x <= x1; ++x) render_pixel(a, b, run.first, run.second, inv, x, dark, jac);
        }
    }

    // The summed squared residual of the darkness rendered at q.
    double sse(const double* q, const std::vector<double>& dark) const {
        double sse = 0;
        for (int x = lo; x < hi; ++x) {
            if (!used(x)) continue;
            const double r = p[x] - (q[5] + q[6] * dark[std::size_t(x - lo)] + q[7] * u(x));
            sse += r * r;
        }
        return sse;
    }

    // The levels a, b, e by least squares for the shape of q (b < 0 for dark
    // bars); false where the system is singular.
    bool levels(double* q, std::vector<double>& dark) const {
        if (!valid(q)) return false;
        render(q, dark, nullptr);
        // The sums of the products of (1, D, u) and with the profile, each in
        // a register (the matrix symmetric: its entries below the diagonal
        // the same sums).
        double n = 0, sd = 0, su = 0, sdd = 0, sdu = 0, suu = 0, sp = 0, sdp = 0, sup = 0;
        for (int x = lo; x < hi; ++x) {
            if (!used(x)) continue;
            const double d = dark[std::size_t(x - lo)], w = u(x), v = p[x];
            n += 1;
            sd += d;
            su += w;
            sdd += d * d;
            sdu += d * w;
            suu += w * w;
            sp += v;
            sdp += d * v;
            sup += w * v;
        }
        double m[3][4] = {{n, sd, su, sp}, {sd, sdd, sdu, sdp}, {su, sdu, suu, sup}};
        double out[3];
        if (!solve(&m[0][0], 3, out)) return false;
        q[5] = out[0];
        q[6] = out[1];
        q[7] = out[2];
        return true;
    }

    // Solves the n x n system in the rows of m (n + 1 columns each, the
    // right-hand side last) by elimination with partial pivoting.
    static bool solve(double* m, int n, double* out) {
        const int w = n + 1;
        for (int c = 0; c < n; ++c) {
            int piv = c;
            for (int r = c + 1; r < n; ++r)
                if (std::fabs(m[r * w + c]) > std::fabs(m[piv * w + c])) piv = r;
            if (std::fabs(m[piv * w + c]) < 1e-12) return false;
            if (piv != c)
                for (int k = 0; k < w; ++k) std::swap(m[c * w + k], m[piv * w + k]);
            for (int r = c + 1; r < n; ++r) {
                const double f = m[r * w + c] / m[c * w + c];
                for (int k = c; k < w; ++k) m[r * w + k] -= f * m[c * w + k];
            }
        }
        for (int r = n - 1; r >= 0; --r) {
            double v = m[r * w + n];
            for (int k = r + 1; k < n; ++k) v -= m[r * w + k] * out[k];
            out[r] = v / m[r * w + r];
        }
        return true;
    }
};

// The rows of the least squares' system at pixel x: the derivatives of the
// model by the eight parameters, and the residual.
inline double system_row(const Model& m, const double* q, const double* dark, const double* jac, int x,
                         double* row) {
    const std::size_t i = std::size_t(x - m.lo), n = std::size_t(m.hi - m.lo);
    row[0] = q[6] * jac[i];
    row[1] = q[6] * jac[n + i];
    row[2] = q[6] * jac[2 * n + i];
    row[3] = q[6] * jac[3 * n + i];
    row[4] = q[6] * jac[4 * n + i];
    row[5] = 1;
    row[6] = dark[i];
    row[7] = m.u(x);
    return m.p[x] - (q[5] + q[6] * dark[i] + q[7] * m.u(x));
}

void normal_equations_base(const Model& m, const double* q, const double* dark, const double* jac,
                           double (*a)[kParams + 1]) {
    for (int x = m.lo; x < m.hi; ++x) {
        if (!m.used(x)) continue;
        double row[kParams];
        const double r = system_row(m, q, dark, jac, x, row);
        for (int k = 0; k < kParams; ++k) {
            if (row[k] == 0) continue;
            for (int l = k; l < kParams; ++l) a[k][l] += row[k] * row[l];
            a[k][kParams] += row[k] * r;
        }
    }
}

// J'J and J'r, upper triangle and right-hand side (the lower triangle left
// as it is). The AVX2 build sums every entry over the pixels in the same
// order; the zero terms the baseline skips add nothing to a sum that is
// never -0, unless a term is not finite: a system with such an entry is
// summed again by the baseline.
void normal_equations(const Model& m, const double* q, const double* dark, const double* jac,
                      double (*a)[kParams + 1]) {
    if (fit_avx2()) {
        normal_equations_avx2(m, q, dark, jac, a);
        bool finite = true;
        for (int k = 0; k < kParams; ++k)
            for (int l = k; l <= kParams; ++l) finite = finite && std::isfinite(a[k][l]);
        if (finite) return;
        for (int k = 0; k < kParams; ++k)
            for (int l = 0; l <= kParams; ++l) a[k][l] = 0;
    }
    normal_equations_base(m, q, dark, jac, a);
}

__attribute__((target("avx2"))) void normal_equations_avx2(const Model& m, const double* q, const double* dark,
                                                            const double* jac, double (*a)[kParams + 1]) {
    // Rows 0-3 over columns 0-3 and 4-7, rows 4-7 over columns 4-7, and the
    // right-hand side of rows 0-3 and 4-7.
    __m256d lo0 = _mm256_setzero_pd(), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    __m256d hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0, hi4 = lo0, hi5 = lo0, hi6 = lo0, hi7 = lo0;
    __m256d rlo = lo0, rhi = lo0;
    for (int x = m.lo; x < m.hi; ++x) {
        if (!m.used(x)) continue;
        alignas(32) double row[kParams];
        const double r = system_row(m, q, dark, jac, x, row);
        const __m256d vl = _mm256_load_pd(row), vh = _mm256_load_pd(row + 4), vr = _mm256_set1_pd(r);
        __m256d b = _mm256_set1_pd(row[0]);
        lo0 = _mm256_add_pd(lo0, _mm256_mul_pd(b, vl));
        hi0 = _mm256_add_pd(hi0, _mm256_mul_pd(b, vh));
        b = _mm256_set1_pd(row[1]);
        lo1 = _mm256_add_pd(lo1, _mm256_mul_pd(b, vl));
        hi1 = _mm256_add_pd(hi1, _mm256_mul_pd(b, vh));
        b = _mm256_set1_pd(row[2]);
        lo2 = _mm256_add_pd(lo2, _mm256_mul_pd(b, vl));
        hi2 = _mm256_add_pd(hi2, _mm256_mul_pd(b, vh));
        b = _mm256_set1_pd(row[3]);
        lo3 = _mm256_add_pd(lo3, _mm256_mul_pd(b, vl));
        hi3 = _mm256_add_pd(hi3, _mm256_mul_pd(b, vh));
        hi4 = _mm256_add_pd(hi4, _mm256_mul_pd(_mm256_set1_pd(row[4]), vh));
        hi5 = _mm256_add_pd(hi5, vh);  // row[5] is 1: its products are the row itself
        hi6 = _mm256_add_pd(hi6, _mm256_mul_pd(_mm256_set1_pd(row[6]), vh));
        hi7 = _mm256_add_pd(hi7, _mm256_mul_pd(_mm256_set1_pd(row[7]), vh));
        rlo = _mm256_add_pd(rlo, _mm256_mul_pd(vl, vr));
        rhi = _mm256_add_pd(rhi, _mm256_mul_pd(vh, vr));
    }
    alignas(32) double out[16][4];
    const __m256d all[16] = {lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3, hi4, hi5, hi6, hi7, rlo, rhi};
    for (int k = 0; k < 14; ++k) _mm256_store_pd(out[k], all[k]);
    for (int k = 0; k < 4; ++k)
        for (int l = k; l < 4; ++l) a[k][l] = out[k][l];
    for (int k = 0; k < kParams; ++k)
        for (int l = std::max(k, 4); l < kParams; ++l) a[k][l] = out[4 + k][l - 4];
    for (int k = 0; k < kParams; ++k) a[k][kParams] = out[12 + k / 4][k % 4];
}

// The table's integral and density at four points (as NormalTable::at).
__attribute__((target("avx2"))) inline void table_at4(const NormalTable& table, __m256d z, __m256d& c, __m256d& d) {
    const __m256d lim = _mm256_set1_pd(kReach);
    const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(z, _mm256_sub_pd(_mm256_setzero_pd(), lim), _CMP_LE_OQ),
                                         _mm256_cmp_pd(z, lim, _CMP_GE_OQ));
    const __m256d co = _mm256_and_pd(_mm256_cmp_pd(z, _mm256_setzero_pd(), _CMP_GT_OQ), _mm256_set1_pd(1.0));
    // Four points beyond the table's span (an edge far from all of them).
    if (_mm256_movemask_pd(outside) == 15) {
        c = co;
        d = _mm256_setzero_pd();
        return;
    }
    const __m256d f = _mm256_mul_pd(_mm256_add_pd(z, lim), _mm256_set1_pd(kTable / (2 * kReach)));
    // Indices outside the table's span are not read.
    const __m128i i = _mm_andnot_si128(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                                           _mm256_castpd_si256(outside), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7))),
                                       _mm256_cvttpd_epi32(f));
    const __m256d t = _mm256_sub_pd(f, _mm256_cvtepi32_pd(i));
    // The four lookups' values, one load each, turned into columns.
    __m128 c0 = _mm_load_ps(table.quad[_mm_cvtsi128_si32(i)]), c1 = _mm_load_ps(table.quad[_mm_extract_epi32(i, 1)]);
    __m128 d0 = _mm_load_ps(table.quad[_mm_extract_epi32(i, 2)]), d1 = _mm_load_ps(table.quad[_mm_extract_epi32(i, 3)]);
    _MM_TRANSPOSE4_PS(c0, c1, d0, d1);
    const __m256d ci = _mm256_add_pd(_mm256_cvtps_pd(c0), _mm256_mul_pd(t, _mm256_cvtps_pd(_mm_sub_ps(c1, c0))));
    const __m256d di = _mm256_add_pd(_mm256_cvtps_pd(d0), _mm256_mul_pd(t, _mm256_cvtps_pd(_mm_sub_ps(d1, d0))));
    c = _mm256_blendv_pd(ci, co, outside);
    d = _mm256_blendv_pd(di, _mm256_setzero_pd(), outside);
}

// Adds v to the four doubles at p, only the lanes of `keep` where not all.
__attribute__((target("avx2"))) inline void add_lanes(double* p, __m256d v, __m256i keep, bool all) {
    if (all)
        _mm256_storeu_pd(p, _mm256_add_pd(_mm256_loadu_pd(p), v));
    else
        _mm256_maskstore_pd(p, keep, _mm256_add_pd(_mm256_maskload_pd(p, keep), v));
}

__attribute__((target("avx2"))) void render_runs_avx2(const Model& m, const double* q, double* dark, double* jac) {
    const NormalTable& table = normal_table();
    const double inv = 1 / q[4];
    const std::size_t n = std::size_t(m.hi - m.lo);
    const __m256d vinv = _mm256_set1_pd(inv), sign = _mm256_set1_pd(-0.0), steps = _mm256_setr_pd(0, 1, 2, 3);
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    for (const auto& run : m.runs) {
        double a, b;
        int x0, x1;
        m.reach(q, run, a, b, x0, x1);
        const double ka = run.first, kb = run.second;
        const __m256d va = _mm256_set1_pd(a), vb = _mm256_set1_pd(b), vka = _mm256_set1_pd(ka),
                      vkb = _mm256_set1_pd(kb);
        const __m256d ra = _mm256_set1_pd(ka - m.modules), rb = _mm256_set1_pd(kb - m.modules);
        // Four pixels at a time; the last one to three through a mask (the
        // lanes past the run's reach neither read nor written).
        for (int x = x0; x <= x1; x += 4) {
            const bool all = x + 3 <= x1;
            const __m256i keep = _mm256_cmpgt_epi64(_mm256_set1_epi64x(x1 - x + 1), lanes);
            const __m256d vx = _mm256_add_pd(_mm256_set1_pd(double(x)), steps);
            const __m256d za = _mm256_mul_pd(_mm256_sub_pd(va, vx), vinv), zb = _mm256_mul_pd(_mm256_sub_pd(vb, vx), vinv);
            __m256d ca, da, cb, db;
            table_at4(table, za, ca, da);
            table_at4(table, zb, cb, db);
            const std::size_t i = std::size_t(x - m.lo);
            if (dark) add_lanes(dark + i, _mm256_sub_pd(cb, ca), keep, all);
            if (!jac) continue;
            const __m256d gb = _mm256_mul_pd(db, vinv), ga = _mm256_mul_pd(_mm256_xor_pd(da, sign), vinv);
            double* j = jac + i;
            add_lanes(j, _mm256_add_pd(ga, gb), keep, all);
            j += n;
            add_lanes(j, _mm256_add_pd(_mm256_mul_pd(ga, vka), _mm256_mul_pd(gb, vkb)), keep, all);
            j += n;
            add_lanes(j,
                      _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(ga, vka), ra), _mm256_mul_pd(_mm256_mul_pd(gb, vkb), rb)),
                      keep, all);
            j += n;
            add_lanes(j, _mm256_sub_pd(gb, ga), keep, all);
            j += n;
            const __m256d s = _mm256_xor_pd(_mm256_sub_pd(_mm256_mul_pd(db, zb), _mm256_mul_pd(da, za)), sign);
            add_lanes(j, _mm256_mul_pd(s, vinv), keep, all);
        }
    }
}

// The buffers of one fit, shared by its steps.
struct Scratch {
    std::vector<double> jac, trial, trial_jac, res, stretches;
};

// Levenberg and Marquardt's least squares over the model's parameters from
// q, for at most `iterations` steps; q becomes the best point, its summed
// squared residual returned; `best_dark` the darkness rendered at the best
// point (the start's given in it).
double least_squares(const Model& m, double* q, int iterations, Scratch& s, std::vector<double>& best_dark) {
    std::vector<double>&jac = s.jac, &trial_dark = s.trial, &trial_jac = s.trial_jac;
    if (!m.valid(q)) return HUGE_VAL;
    double best = m.sse(q, best_dark);
    if (!std::isfinite(best)) return best;
    double lambda = 1e-3;
    // Nearly every step tried is taken: each is rendered with its
    // derivatives, which the next iteration starts from (jac and best_dark
    // rendered at q; at the start, best_dark is given and the derivatives
    // drawn alone).
    if (iterations > 0) m.render_derivatives(q, jac);
    for (int it = 0; it < iterations; ++it) {
        // Normal equations J'J d = J'r over the eight parameters.
        double a[kParams][kParams + 1] = {};
        normal_equations(m, q, best_dark.data(), jac.data(), a);
        for (int k = 0; k < kParams; ++k)
            for (int l = 0; l < k; ++l) a[k][l] = a[l][k];
        bool improved = false;
        for (int tries = 0; tries < 6 && !improved; ++tries) {
            double sys[kParams][kParams + 1];
            for (int k = 0; k < kParams; ++k)
                for (int l = 0; l <= kParams; ++l) sys[k][l] = a[k][l] + (k == l ? lambda * (a[k][k] + 1e-9) : 0);
            double step[kParams];
            if (!Model::solve(&sys[0][0], kParams, step)) {
                lambda *= 10;
                continue;
            }
            double trial[kParams];
            for (int k = 0; k < kParams; ++k) trial[k] = q[k] + step[k];
            double c = HUGE_VAL;
            if (m.valid(trial)) {
                m.render(trial, trial_dark, &trial_jac);
                c = m.sse(trial, trial_dark);
            }
            if (c < best) {
                const double gain = best - c;
                std::copy(trial, trial + kParams, q);
                best_dark.swap(trial_dark);
                jac.swap(trial_jac);
                best = c;
                lambda = std::max(1e-7, lambda * 0.3);
                improved = true;
                if (gain <= 1e-3 * best) return best;
            } else {
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    return best;
}

// The fit's measures at q (a profile grouped by `group` pixels; `dark` the
// darkness rendered at q).
void measure(const Model& m, const double* q, int group, const std::vector<double>& dark, Scratch& s, BarsFit& out) {
    out = BarsFit();
    const double contrast = -q[6];
    if (!(contrast > 0)) return;
    std::vector<double>& res = s.res;
    res.resize(std::size_t(m.hi - m.lo));
    double all = 0;
    int counted = 0;
    for (int x = m.lo; x < m.hi; ++x) {
        const double r = m.used(x) ? m.p[x] - (q[5] + q[6] * dark[std::size_t(x - m.lo)] + q[7] * m.u(x)) : 0;
        res[std::size_t(x - m.lo)] = r;
        all += r * r;
        counted += m.used(x);
    }
    // Stretches of seven modules (a digit) every three and a half.
    std::vector<double>& stretches = s.stretches;
    stretches.clear();
    for (double k = 0; k + 7 <= m.modules + 1e-9; k += 3.5) {
        const int a = std::max(m.lo, int(std::lround(m.edge(q, k)))), b = std::min(m.hi, int(std::lround(m.edge(q, k + 7))));
        int n = 0;
        for (int x = a; x < b; ++x) n += m.used(x);
        // (a stretch mostly left out: not measured)
        if (b - a < 2 || 2 * n < b - a) continue;
        double sum = 0;
        for (int x = a; x < b; ++x) sum += res[std::size_t(x - m.lo)] * res[std::size_t(x - m.lo)];
        stretches.push_back(std::sqrt(sum / n) / contrast);
    }
    if (stretches.empty()) return;
    out.ok = true;
    out.module = q[1] * group;
    out.blur = q[4] * group;
    out.residual = std::sqrt(all / std::max(1, counted)) / contrast;
    out.worst = *std::max_element(stretches.begin(), stretches.end());
    std::nth_element(stretches.begin(), stretches.begin() + std::ptrdiff_t(stretches.size() / 2), stretches.end());
    out.typical = stretches[stretches.size() / 2];
}

}  // namespace

std::vector<uchar> ean_modules(int format, const std::string& text) {
    std::vector<uchar> out;
    for (char ch : text)
        if (ch < '0' || ch > '9') return out;
    const auto digit = [&](std::size_t i) { return text[i] - '0'; };
    std::string t = text;
    if (format == format_of_bar_type(kBarTypeUPCA) && t.size() == 12) t = "0" + t;
    const bool ean13 = (format == format_of_bar_type(kBarTypeEAN13) || format == format_of_bar_type(kBarTypeUPCA)) && t.size() == 13;
    if (ean13) {
        const std::string d = t;
        const char* parity = kEan13Parity[d[0] - '0'];
        put(out, "101");
        for (int k = 0; k < 6; ++k) put_digit(out, d[std::size_t(1 + k)] - '0', parity[k]);
        put(out, "01010");
        for (int k = 0; k < 6; ++k) put_digit(out, d[std::size_t(7 + k)] - '0', 'R');
        put(out, "101");
    } else if (format == format_of_bar_type(kBarTypeEAN8) && text.size() == 8) {
        put(out, "101");
        for (std::size_t k = 0; k < 4; ++k) put_digit(out, digit(k), 'O');
        put(out, "01010");
        for (std::size_t k = 4; k < 8; ++k) put_digit(out, digit(k), 'R');
        put(out, "101");
    } else if (format == format_of_bar_type(kBarTypeUPCE) && text.size() == 8 && digit(0) <= 1) {
        const char* parity = kUpceParity[digit(7)];
        put(out, "101");
        for (std::size_t k = 0; k < 6; ++k) {
            const char p = parity[k];
            put_digit(out, digit(1 + k), digit(0) == 0 ? p : (p == 'E' ? 'O' : 'E'));
        }
        put(out, "010101");
    }
    return out;
}

namespace {

// A fit under way: the profile (grouped), its model and the parameters.
struct Fit {
    std::vector<float> grouped;
    Model m;
    double q[kParams] = {};
    int group = 1;
    std::vector<double> dark;
    Scratch scratch;
};

// The model of `modules` over the profile and its start: from the library's
// ends (its first bar pixel is where its threshold met a blurred edge:
// within half a module), blur of half a module, the levels by least
// squares; false where there is none.
bool start_fit(const std::vector<float>& full, double start, double stop, const std::vector<uchar>& modules, Fit& f) {
    const int total = int(modules.size());
    if (total < 8 || stop <= start || full.size() < 16) return false;
    // Modules wider than two pixels and a half: the profile's pixels summed
    // in groups to one and a half pixels a module or more (the fit's cost
    // goes with the pixels; its precision with the modules).
    f.group = std::max(1, int((stop - start) / total / 1.5));
    const int group = f.group;
    if (group > 1) {
        f.grouped.assign(full.size() / std::size_t(group), 0.0f);
        for (std::size_t i = 0; i < f.grouped.size(); ++i) {
            float sum = 0;
            for (int k = 0; k < group; ++k) sum += full[i * std::size_t(group) + std::size_t(k)];
            f.grouped[i] = sum / float(group);
        }
        start = (start + 0.5) / group - 0.5;
        stop = (stop + 0.5) / group - 0.5;
    }
    const std::vector<float>& profile = group > 1 ? f.grouped : full;
    if (profile.size() < 16) return false;
    Model& m = f.m;
    m.p = profile.data();
    m.modules = total;
    m.set_runs(modules);
    const double w = (stop - start) / total;
    // The code and four modules of its quiet zones.
    m.set_span(std::max(0, int(std::floor(start - 4 * w))), std::min(int(profile.size()), int(std::ceil(stop + 4 * w)) + 1));
    if (m.hi - m.lo < total) return false;
    const double q0[kParams] = {start, w, 0, 0, std::max(0.4, 0.5 * w), 0, 0, 0};
    std::copy(q0, q0 + kParams, f.q);
    return m.levels(f.q, f.dark) && f.q[6] < 0;
}

// The last fit the least squares refined on this thread, by what it started
// from: the readers ask for one text's fit over one profile more than once
// (its measures, then whether it beats its neighbours), and the same start
// refines to the same fit.
struct KeptFit {
    bool valid = false;
    bool avx2 = false;  // the kernels' build it was refined with
    std::vector<float> full;
    double start = 0, stop = 0;
    std::vector<uchar> modules;
    Fit fit;
};

bool same_start(const KeptFit& k, const std::vector<float>& full, double start, double stop,
                const std::vector<uchar>& modules) {
    // (bit for bit: a -0 or a NaN of the profile is another start)
    return k.valid && k.avx2 == fit_avx2() && std::memcmp(&k.start, &start, sizeof start) == 0 && std::memcmp(&k.stop, &stop, sizeof stop) == 0 &&
           k.full.size() == full.size() && k.modules == modules &&
           std::memcmp(k.full.data(), full.data(), full.size() * sizeof(float)) == 0;
}

// A fit's state (its scratch aside), the model reading `profile` (the
// whole profile) or its own grouped copy.
void copy_fit(const Fit& from, Fit& to, const std::vector<float>& profile) {
    to.group = from.group;
    to.grouped = from.grouped;
    to.m = from.m;
    to.m.p = to.group > 1 ? to.grouped.data() : profile.data();
    std::copy(from.q, from.q + kParams, to.q);
    to.dark = from.dark;
}

// The fit kept from this start, if there is one.
bool kept_fit(const std::vector<float>& full, double start, double stop, const std::vector<uchar>& modules, Fit& f) {
    const KeptFit& kept = kept_per_thread<KeptFit>();
    if (!same_start(kept, full, start, stop, modules)) return false;
    copy_fit(kept.fit, f, full);
    return true;
}

// f (as start_fit left it) refined by the least squares, or the fit kept
// from the same start.
void refine(const std::vector<float>& full, double start, double stop, const std::vector<uchar>& modules, Fit& f) {
    if (kept_fit(full, start, stop, modules, f)) return;
    KeptFit& kept = kept_per_thread<KeptFit>();
    least_squares(f.m, f.q, 10, f.scratch, f.dark);
    kept.valid = false;
    kept.avx2 = fit_avx2();
    kept.full = full;
    kept.start = start;
    kept.stop = stop;
    kept.modules = modules;
    copy_fit(f, kept.fit, kept.full);
    kept.valid = true;
}

// A text's digits as drawn: per slot of seven modules (from the start
// guard on) its digit and parity ('O' odd, 'E' even, 'R' right-hand).
struct Slot {
    int digit;
    char parity;
};

// The slots' first modules and the parities each slot may take.
void slot_layout(int format, std::vector<int>& first, std::string& parities) {
    first.clear();
    parities.clear();
    const bool upce = format == format_of_bar_type(kBarTypeUPCE), ean8 = format == format_of_bar_type(kBarTypeEAN8);
    const int left = upce ? 6 : ean8 ? 4 : 6, right = upce ? 0 : ean8 ? 4 : 6;
    for (int k = 0; k < left; ++k) {
        first.push_back(3 + 7 * k);
        parities += ean8 ? 'O' : 'B';  // B: odd or even
    }
    for (int k = 0; k < right; ++k) {
        first.push_back(3 + 7 * left + 5 + 7 * k);
        parities += 'R';
    }
}

// The slots of a text (empty where it is none of the format's).
std::vector<Slot> slots_of(int format, const std::string& text) {
    std::vector<Slot> out;
    std::vector<int> first;
    std::string parities;
    slot_layout(format, first, parities);
    std::string t = text;
    if (format == format_of_bar_type(kBarTypeUPCA)) t = "0" + t;
    for (char ch : t)
        if (ch < '0' || ch > '9') return out;
    const auto d = [&](std::size_t i) { return t[i] - '0'; };
    if (format == format_of_bar_type(kBarTypeUPCE)) {
        if (t.size() != 8 || d(0) > 1) return out;
        const char* parity = kUpceParity[d(7)];
        for (std::size_t k = 0; k < 6; ++k)
            out.push_back({d(1 + k), d(0) == 0 ? parity[k] : (parity[k] == 'E' ? 'O' : 'E')});
    } else if (format == format_of_bar_type(kBarTypeEAN8)) {
        if (t.size() != 8) return out;
        for (std::size_t k = 0; k < 8; ++k) out.push_back({d(k), k < 4 ? 'O' : 'R'});
    } else {
        if (t.size() != 13) return out;
        for (std::size_t k = 0; k < 12; ++k) out.push_back({d(1 + k), k < 6 ? kEan13Parity[d(0)][k] : 'R'});
    }
    return out;
}

// The squared residuals over [lo, hi) of the darkness `dark` rendered at q.
void squared_residuals(const Model& m, const double* q, const std::vector<double>& dark, std::vector<double>& out) {
    out.resize(std::size_t(m.hi - m.lo));
    for (int x = m.lo; x < m.hi; ++x) {
        const double r = m.p[x] - (q[5] + q[6] * dark[std::size_t(x - m.lo)] + q[7] * m.u(x));
        out[std::size_t(x - m.lo)] = r * r;
    }
}

// The modules of a text (reversed where it was read so) fitted to a profile
// by least squares, dark bars darker; false where there is no such fit.
bool fit_modules(const std::vector<float>& full, double start, double stop, int format, const std::string& text,
                 bool reversed, std::vector<uchar>& modules, Fit& f) {
    modules = ean_modules(format, text);
    if (reversed) std::reverse(modules.begin(), modules.end());
    if (!kept_fit(full, start, stop, modules, f)) {
        if (!start_fit(full, start, stop, modules, f)) return false;
        refine(full, start, stop, modules, f);
    }
    return f.m.valid(f.q) && f.q[6] < 0;
}

// The digits that the parities of a text's left half stand for, by their
// mask (bit k: slot k even): EAN-13's first digit, UPC-E's number system and
// check digit; -1 where they stand for none.
struct ParityDigits {
    signed char ean13[64], upce_system[64], upce_check[64];
    ParityDigits() {
        std::fill(ean13, ean13 + 64, -1);
        std::fill(upce_system, upce_system + 64, -1);
        std::fill(upce_check, upce_check + 64, -1);
        const auto mask = [](const char* p) {
            int out = 0;
            for (int k = 0; k < 6; ++k) out |= (p[k] == 'E') << k;
            return out;
        };
        for (int d = 0; d < 10; ++d) {
            ean13[mask(kEan13Parity[d])] = static_cast<signed char>(d);
            const int m = mask(kUpceParity[d]);
            upce_system[m] = 0;
            upce_system[m ^ 63] = 1;
            upce_check[m] = upce_check[m ^ 63] = static_cast<signed char>(d);
        }
    }
};

const ParityDigits& parity_digits() {
    static const ParityDigits table;
    return table;
}

// The check digit of a text of a format given as its slots' digits and the
// mask of their parities (bit k: slot k even).
struct CheckSum {
    enum Kind { kEan13, kUpcA, kEan8, kUpcE } kind;
    explicit CheckSum(int format)
        : kind(format == format_of_bar_type(kBarTypeUPCE)   ? kUpcE
               : format == format_of_bar_type(kBarTypeEAN8) ? kEan8
               : format == format_of_bar_type(kBarTypeUPCA) ? kUpcA
                                                            : kEan13) {}
    // What the parities add to the sum (EAN-13's first digit; UPC-E's
    // number system three times and its check digit); -1 where they stand
    // for no text of the format.
    int lead(int mask) const {
        const ParityDigits& pd = parity_digits();
        if (kind == kEan8) return 0;
        if (kind == kUpcE) return pd.upce_system[mask] < 0 ? -1 : 3 * pd.upce_system[mask] + pd.upce_check[mask];
        return kind == kUpcA && pd.ean13[mask] != 0 ? -1 : pd.ean13[mask];
    }
    // The weight of slot k of n in the sum; a UPC-E's `last` digit places
    // the others in the UPC-A text it stands for.
    int weight(std::size_t k, std::size_t n, int last) const {
        if (kind != kUpcE) return k + 1 == n || k % 2 ? 1 : 3;
        static const int w[4][6] = {{1, 3, 3, 1, 3, 1}, {1, 3, 1, 1, 3, 0}, {1, 3, 1, 3, 3, 0}, {1, 3, 1, 3, 1, 3}};
        return w[last <= 2 ? 0 : last == 3 ? 1 : last == 4 ? 2 : 3][k];
    }
    // The sum mod 10 over n slots (0: the check digit is right); -1 where
    // the parities stand for no text of the format.
    int residue(const int* d, std::size_t n, int mask) const {
        int sum = lead(mask);
        if (sum < 0) return -1;
        for (std::size_t k = 0; k < n; ++k) sum += weight(k, n, d[n - 1]) * d[k];
        return sum % 10;
    }
};

// The pixel ranges that a bar drawn over the code could cover (over a
// model's span from `lo`), and the one that leaves out the most of some
// squared residuals.
struct Covers {
    std::vector<std::pair<int, int>> spans;
    int lo = 0;
    // The cover the text itself leaves out (none where empty).
    std::pair<int, int> own{0, 0};

    double sum(std::size_t c, const std::vector<double>& sq) const {
        double out = 0;
        for (int x = spans[c].first; x < spans[c].second; ++x) out += sq[std::size_t(x - lo)];
        return out;
    }
    // The first cover of the largest sum(c).
    template <class Sum>
    std::pair<int, int> best(const Sum& sum_of) const {
        std::size_t best = 0;
        double most = -1;
        for (std::size_t c = 0; c < spans.size(); ++c) {
            const double s = sum_of(c);
            if (s > most) {
                most = s;
                best = c;
            }
        }
        return spans[best];
    }
};

// Whether a text (its modules as fitted at q, drawn as `dark`, its squared
// residuals `own`) fits better than every other with a right check digit
// whose digits differ as drawn in one or two slots (a digit, or its
// parity): over the pixels of the modules where the two differ (a module
// more either way), its summed squares below `ratio` times the other's. Where `covers` are
// given, the pixels of the one that leaves out the most of the other's
// squares are not counted in the other's; those of the text's own cover
// (left out of `own`) are, unless the other leaves out that one instead. With `refit` above 0, another
// that fits there as well is fitted again with its own grid, blur and
// levels, and wins only where it leaves less than `refit` times the text's
// summed squares over the whole profile. `worst` above 0: only others that
// differ in the `worst` slots the text fits worst.
bool beats_neighbours(const Model& m, const double* q, const std::vector<double>& dark, const std::vector<uchar>& modules,
                      int format, const std::string& text, bool reversed, const std::vector<double>& own, const Covers* covers,
                      double ratio, double refit = 0, int worst = 0) {
    const std::vector<Slot> mine_slots = slots_of(format, text);
    std::vector<int> first;
    std::string parities;
    slot_layout(format, first, parities);
    if (mine_slots.size() != first.size() || modules.size() != std::size_t(m.modules)) return false;
    const std::size_t n = mine_slots.size();
    // Each slot's first module in the fit's order.
    std::vector<int> at(n);
    for (std::size_t k = 0; k < n; ++k) at[k] = reversed ? m.modules - first[k] - 7 : first[k];
    // The slots looked at (by the text's summed squares over them).
    std::vector<std::pair<double, std::size_t>> by_misfit;
    for (std::size_t k = 0; k < n; ++k) {
        const int x0 = std::max(m.lo, int(std::lround(m.edge(q, at[k])))), x1 = std::min(m.hi, int(std::lround(m.edge(q, at[k] + 7))));
        double sum = 0;
        for (int x = x0; x < x1; ++x) sum += own[std::size_t(x - m.lo)];
        by_misfit.emplace_back(-sum, k);
    }
    std::stable_sort(by_misfit.begin(), by_misfit.end());
    std::vector<bool> looked(n, worst <= 0);
    for (std::size_t k = 0; k < by_misfit.size() && int(k) < worst; ++k) looked[by_misfit[k].second] = true;

    // Another text's darkness differs from the text's only where the runs
    // the two do not share reach: each pixel sums its runs in order, so
    // elsewhere it is the text's own, to the bit. Its squared residuals are
    // the text's (before any cover) with those pixels rendered again, and a
    // cover that meets none of them sums what it sums over the text's.
    std::vector<double> base_sq;
    squared_residuals(m, q, dark, base_sq);
    std::vector<double> theirs_sq = base_sq, base_cover;
    if (covers)
        for (std::size_t c = 0; c < covers->spans.size(); ++c) base_cover.push_back(covers->sum(c, base_sq));
    double whole = 0;
    for (double v : own) whole += v;
    // The pixels over which each module's difference is summed.
    std::vector<int> from(std::size_t(m.modules)), to(std::size_t(m.modules));
    for (int k = 0; k < m.modules; ++k) {
        from[std::size_t(k)] = int(std::floor(m.edge(q, k - 1)));
        to[std::size_t(k)] = std::min(m.hi, int(std::ceil(m.edge(q, k + 2))));
    }

    // A slot's seven modules as another form draws them, in the fit's order.
    const auto form_modules = [&](const Slot& s, uchar* out) {
        uchar seven[7];
        digit_modules(s.digit, s.parity, seven);
        for (int t = 0; t < 7; ++t) out[t] = seven[reversed ? 6 - t : t];
    };
    std::vector<uchar> bits = modules;
    const auto put_form = [&](std::size_t k, const Slot& s) { form_modules(s, &bits[std::size_t(at[k])]); };
    const auto put_back = [&](std::size_t k) {
        std::copy(modules.begin() + at[k], modules.begin() + at[k] + 7, bits.begin() + at[k]);
    };
    const std::vector<std::pair<int, int>>& runs = m.runs;
    Model window = m;
    std::vector<double> window_dark;
    std::vector<std::pair<int, int>> near;
    // The squared residuals of the text drawn as `bits`, which differ from
    // its modules in [a, b) alone, over the pixels [lo, hi) that the runs it
    // does not share with the text reach, appended to `out`. Only the runs
    // that touch [a, b) can change; the window is rendered with the runs
    // that reach it.
    const auto render_changed = [&](int a, int b, int& lo, int& hi, std::vector<double>& out) {
        std::size_t r0 = 0, r1 = 0;
        while (r0 < runs.size() && runs[r0].second < a) ++r0;
        r1 = r0;
        while (r1 < runs.size() && runs[r1].first <= b) ++r1;
        const int from_module = r0 < r1 ? std::min(a, runs[r0].first) : a;
        const int to_module = r0 < r1 ? std::max(b, runs[r1 - 1].second) : b;
        near.clear();
        append_runs(bits, from_module, to_module, near);
        lo = m.hi;
        hi = m.lo;
        const auto widen = [&](const std::pair<int, int>& run) {
            double ea, eb;
            int x0, x1;
            m.reach(q, run, ea, eb, x0, x1);
            lo = std::min(lo, x0);
            hi = std::max(hi, x1 + 1);
        };
        for (std::size_t i = r0, j = 0; i < r1 || j < near.size();) {
            if (j == near.size() || (i < r1 && runs[i] < near[j]))
                widen(runs[i++]);
            else if (i == r1 || near[j] < runs[i])
                widen(near[j++]);
            else
                ++i, ++j;
        }
        hi = std::max(lo, hi);
        if (lo >= hi) return;
        // The text's runs on either side whose reach meets the window (the
        // reach grows with the run).
        double ea, eb;
        int x0, x1;
        std::size_t left = r0, right = r1;
        while (left > 0 && (m.reach(q, runs[left - 1], ea, eb, x0, x1), x1 >= lo)) --left;
        while (right < runs.size() && (m.reach(q, runs[right], ea, eb, x0, x1), x0 < hi)) ++right;
        window.runs.assign(runs.begin() + std::ptrdiff_t(left), runs.begin() + std::ptrdiff_t(r0));
        window.runs.insert(window.runs.end(), near.begin(), near.end());
        window.runs.insert(window.runs.end(), runs.begin() + std::ptrdiff_t(r1), runs.begin() + std::ptrdiff_t(right));
        window.lo = lo;
        window.hi = hi;
        window.render(q, window_dark, nullptr);
        for (int x = lo; x < hi; ++x) {
            const double r = m.p[x] - (q[5] + q[6] * window_dark[std::size_t(x - lo)] + q[7] * m.u(x));
            out.push_back(r * r);
        }
    };
    const std::size_t n_covers = covers ? covers->spans.size() : 0;
    const auto meets = [&](std::size_t c, int lo, int hi) {
        return lo < hi && covers->spans[c].first < hi && lo < covers->spans[c].second;
    };
    // Per slot and form (digit, even), the text with that slot alone drawn
    // so: its window and squared residuals there, rendered once, and the
    // sums of the covers that meet the window.
    struct Window {
        int lo = 0, hi = 0;
        std::size_t at = 0, sums = 0;
        bool done = false;
    };
    std::vector<Window> windows(n * 20);
    std::vector<double> rendered, cover_sums, joint;
    const auto alone = [&](std::size_t k, const Slot& s) -> const Window& {
        Window& w = windows[k * 20 + std::size_t(2 * s.digit + (s.parity == 'E'))];
        if (w.done) return w;
        w.done = true;
        w.at = rendered.size();
        put_form(k, s);
        render_changed(at[k], at[k] + 7, w.lo, w.hi, rendered);
        put_back(k);
        w.sums = cover_sums.size();
        cover_sums.resize(w.sums + n_covers);
        if (w.lo < w.hi && n_covers) {
            std::copy(rendered.begin() + std::ptrdiff_t(w.at), rendered.end(), theirs_sq.begin() + (w.lo - m.lo));
            for (std::size_t c = 0; c < n_covers; ++c)
                if (meets(c, w.lo, w.hi)) cover_sums[w.sums + c] = covers->sum(c, theirs_sq);
            std::copy(base_sq.begin() + (w.lo - m.lo), base_sq.begin() + (w.hi - m.lo), theirs_sq.begin() + (w.lo - m.lo));
        }
        return w;
    };

    // Whether the text fits better than the one with slot i drawn as si and
    // slot j as sj (i <= j; `apart`: a light module between them, so that no
    // run reaches from one into the other).
    const auto beats = [&](std::size_t i, const Slot& si, std::size_t j, const Slot& sj, bool apart) {
        struct Piece {
            int lo, hi;
            const double* sq;
        } pieces[2];
        int count = 0;
        const Window& wi = alone(i, si);
        const Window* wj = i == j ? nullptr : &alone(j, sj);
        uchar seven[2][7];
        std::size_t slot[2] = {i, j};
        form_modules(si, seven[0]);
        form_modules(sj, seven[1]);
        if (at[j] < at[i]) {
            std::swap(slot[0], slot[1]);
            std::swap(seven[0], seven[1]);
        }
        // Side by side, no run reaches across the two where the module on
        // one side of their border is light as drawn by both.
        const std::size_t border = std::size_t(at[slot[0]] + 7);
        apart = apart || (wj && int(border) == at[slot[1]] &&
                          ((!modules[border - 1] && !seven[0][6]) || (!modules[border] && !seven[1][0])));
        // Each a window of its own: the sums of the covers that meet one of
        // them are that window's.
        const bool each_alone = !wj || (apart && (wi.hi <= wj->lo || wj->hi <= wi.lo));
        if (each_alone) {
            pieces[count++] = {wi.lo, wi.hi, rendered.data() + wi.at};
            if (wj) pieces[count++] = {wj->lo, wj->hi, rendered.data() + wj->at};
        } else {
            put_form(i, si);
            put_form(j, sj);
            joint.clear();
            int lo, hi;
            render_changed(std::min(at[i], at[j]), std::max(at[i], at[j]) + 7, lo, hi, joint);
            put_back(i);
            put_back(j);
            pieces[count++] = {lo, hi, joint.data()};
        }
        for (int p = 0; p < count; ++p)
            if (pieces[p].lo < pieces[p].hi)
                std::copy(pieces[p].sq, pieces[p].sq + (pieces[p].hi - pieces[p].lo), theirs_sq.begin() + (pieces[p].lo - m.lo));
        std::pair<int, int> left_out(0, 0);
        if (covers)
            left_out = covers->best([&](std::size_t c) {
                const bool in_i = meets(c, pieces[0].lo, pieces[0].hi), in_j = count > 1 && meets(c, pieces[1].lo, pieces[1].hi);
                if (!in_i && !in_j) return base_cover[c];
                if (each_alone && in_i != in_j) return cover_sums[(in_i ? wi.sums : wj->sums) + c];
                return covers->sum(c, theirs_sq);
            });
        // The modules where the two differ, in order.
        const int ranges = i == j ? 1 : 2;
        double mine = 0, theirs = 0, theirs_at_own = 0;
        int last = m.lo;
        // The other has one cover, as the text has: the pixels of the
        // text's own cover count against the other unless its cover is
        // there too, whichever of the two leaves it less.
        const std::pair<int, int> own_cover = covers ? covers->own : std::pair<int, int>(0, 0);
        const auto in = [](int x, const std::pair<int, int>& c) { return x >= c.first && x < c.second; };
        int counted = own_cover.first;  // own-cover pixels below it counted with a module
        double extra = 0, extra_out = 0;
        const auto own_cover_up_to = [&](int x_end) {
            for (int x = std::max(counted, own_cover.first); x < std::min(x_end, own_cover.second); ++x) {
                extra += theirs_sq[std::size_t(x - m.lo)];
                if (!in(x, left_out)) extra_out += theirs_sq[std::size_t(x - m.lo)];
            }
            counted = std::max(counted, x_end);
        };
        for (int r = 0; r < ranges; ++r)
            for (int t = 0; t < 7; ++t) {
                const std::size_t k = std::size_t(at[slot[r]] + t);
                if (seven[r][t] == modules[k]) continue;
                const int x0 = std::max(last, from[k]), x1 = to[k];
                if (x0 < x1) own_cover_up_to(x0);
                for (int x = x0; x < x1; ++x) {
                    const double sq = theirs_sq[std::size_t(x - m.lo)];
                    mine += own[std::size_t(x - m.lo)];
                    if (!in(x, left_out)) theirs += sq;
                    if (!in(x, own_cover)) theirs_at_own += sq;
                }
                counted = std::max(counted, x1);
                last = std::max(last, x1);
            }
        if (own_cover.first < own_cover.second) {
            own_cover_up_to(own_cover.second);
            theirs = std::min(theirs + extra_out, theirs_at_own);
        }
        for (int p = 0; p < count; ++p)
            if (pieces[p].lo < pieces[p].hi)
                std::copy(base_sq.begin() + (pieces[p].lo - m.lo), base_sq.begin() + (pieces[p].hi - m.lo),
                          theirs_sq.begin() + (pieces[p].lo - m.lo));
        if (refit > 0 && !(mine < ratio * theirs)) {
            Model other = m;
            put_form(i, si);
            put_form(j, sj);
            other.set_runs(bits);
            put_back(i);
            put_back(j);
            double qo[kParams];
            std::copy(q, q + kParams, qo);
            Scratch scratch;
            std::vector<double> best_dark;
            other.render(qo, best_dark, nullptr);
            if (!(least_squares(other, qo, 10, scratch, best_dark) < refit * whole)) return true;
        }
        return mine < ratio * theirs;
    };

    // The others with a right check digit. For two slots, each form of the
    // first and parity of the second leave one digit of the second that
    // checks (its weight, 1 or 3, is prime to 10), except where the second
    // is UPC-E's last digit, which places the others.
    const CheckSum check(format);
    int digits[12] = {}, mask = 0, sum = 0;
    const int last_digit = mine_slots[n - 1].digit;
    for (std::size_t k = 0; k < n; ++k) {
        digits[k] = mine_slots[k].digit;
        mask |= (mine_slots[k].parity == 'E') << k;
        sum += check.weight(k, n, last_digit) * digits[k];
    }
    const auto same = [](const Slot& a, const Slot& b) { return a.digit == b.digit && a.parity == b.parity; };
    const auto kinds = [&](std::size_t k) { return parities[k] == 'B' ? "OE" : parities[k] == 'O' ? "O" : "R"; };
    const auto set_parity = [&](std::size_t k, char p) { mask = (mask & ~(1 << k)) | ((p == 'E') << k); };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) {
            if (!looked[i] || !looked[j]) continue;
            bool apart = false;
            for (int k = std::min(at[i], at[j]) + 7; k < std::max(at[i], at[j]) && !apart; ++k) apart = !modules[std::size_t(k)];
            const bool moves = check.kind == CheckSum::kUpcE && j + 1 == n;
            const int wi = check.weight(i, n, last_digit), wj = check.weight(j, n, last_digit);
            for (int di = 0; di < 10; ++di)
                for (const char* pi = kinds(i); *pi; ++pi) {
                    const Slot si = {di, *pi};
                    if (same(si, mine_slots[i])) continue;
                    digits[i] = di;
                    set_parity(i, *pi);
                    bool beaten = false;
                    if (j == i) {
                        beaten = check.residue(digits, n, mask) == 0 && !beats(i, si, i, si, false);
                    } else {
                        for (const char* pj = kinds(j); *pj && !beaten; ++pj) {
                            set_parity(j, *pj);
                            const auto try_digit = [&](int dj) {
                                const Slot sj = {dj, *pj};
                                beaten = beaten || (!same(sj, mine_slots[j]) && !beats(i, si, j, sj, apart));
                            };
                            if (moves) {
                                for (int dj = 0; dj < 10; ++dj) {
                                    digits[j] = dj;
                                    if (check.residue(digits, n, mask) == 0) try_digit(dj);
                                }
                                digits[j] = mine_slots[j].digit;
                            } else if (check.lead(mask) >= 0) {
                                // wj dj = -rest (mod 10); 3 and 7 are each other's inverses.
                                const int rest = check.lead(mask) + sum + wi * (di - mine_slots[i].digit) - wj * digits[j];
                                try_digit((10 - (rest % 10 + 10) % 10) % 10 * (wj == 3 ? 7 : 1) % 10);
                            }
                        }
                        set_parity(j, mine_slots[j].parity);
                    }
                    digits[i] = mine_slots[i].digit;
                    set_parity(i, mine_slots[i].parity);
                    if (beaten) return false;
                }
        }
    return true;
}

}  // namespace

void set_fit_avx2(bool on) { fit_avx2() = on && __builtin_cpu_supports("avx2"); }

BarsFit fit_bars(const std::vector<float>& full, double start, double stop, const std::vector<uchar>& modules,
                 const std::function<bool(const BarsFit&)>& enough) {
    BarsFit out;
    Fit f;
    if (!start_fit(full, start, stop, modules, f)) return out;
    // Measured as it starts; refined where that falls short of `enough`.
    // (The levels leave the shape, and so the darkness, as it was.)
    measure(f.m, f.q, f.group, f.dark, f.scratch, out);
    if (!(enough && out.ok && enough(out))) {
        refine(full, start, stop, modules, f);
        measure(f.m, f.q, f.group, f.dark, f.scratch, out);
    }
    return out;
}

BarsFit fit_bars_past_cover(const std::vector<float>& full, double start, double stop, int format,
                            const std::string& text, bool reversed) {
    std::vector<uchar> modules;
    Fit f;
    if (!fit_modules(full, start, stop, format, text, reversed, modules, f)) return BarsFit();
    Model& m = f.m;
    double* q = f.q;
    // The covers a bar drawn over the code could be: runs of its pixels at
    // its dark or its light level (within 30 % of the contrast) of a bar a
    // module and a half to two digits wide (its blurred edges cross those
    // levels about half a blur inside it, a pixel either way), each grown
    // by a blur and a pixel.
    const double w = q[1], grow = 1 + q[4];
    const int ca = std::max(m.lo, int(std::lround(m.edge(q, 0)))), cb = std::min(m.hi, int(std::lround(m.edge(q, m.modules))));
    Covers covers;
    covers.lo = m.lo;
    for (int level = 0; level < 2; ++level) {
        int first = -1;
        for (int x = ca; x <= cb; ++x) {
            const double d = x < cb ? (m.p[x] - q[5] - q[7] * m.u(x)) / q[6] : -1;
            const bool at = x < cb && (level ? d <= 0.3 : d >= 0.7);
            if (at && first < 0) first = x;
            if (at || first < 0) continue;
            if (x - first >= 1.5 * w - q[4] - 1 && x - first <= 14 * w)
                covers.spans.emplace_back(std::max(m.lo, int(std::floor(first - grow))), std::min(m.hi, int(std::ceil(x + grow))));
            first = -1;
        }
    }
    if (covers.spans.empty()) return BarsFit();
    std::vector<double> own;
    squared_residuals(m, q, f.dark, own);
    const std::pair<int, int> cover = covers.best([&](std::size_t c) { return covers.sum(c, own); });
    // The rest refitted and measured.
    m.skip.assign(std::size_t(m.hi - m.lo), 0);
    std::fill(m.skip.begin() + (cover.first - m.lo), m.skip.begin() + (cover.second - m.lo), uchar(1));
    BarsFit out;
    if (!m.levels(q, f.dark)) return out;
    least_squares(m, q, 10, f.scratch, f.dark);
    measure(m, q, f.group, f.dark, f.scratch, out);
    if (!out.ok) return out;
    // Each past its own cover, the text must fit clearly better than every
    // other near it.
    squared_residuals(m, q, f.dark, own);
    for (int x = cover.first; x < cover.second; ++x) own[std::size_t(x - m.lo)] = 0;
    covers.own = cover;
    if (!beats_neighbours(m, q, f.dark, modules, format, text, reversed, own, &covers, kClearlyApart)) return BarsFit();
    return out;
}

std::string text_by_fit(const std::vector<float>& full, double start, double stop, int format, const std::string& text,
                        bool reversed, int& text_format) {
    std::vector<uchar> modules;
    Fit f;
    if (!fit_modules(full, start, stop, format, text, reversed, modules, f)) return std::string();
    const Model& m = f.m;
    const double* q = f.q;
    const std::vector<Slot> mine = slots_of(format, text);
    std::vector<int> first;
    std::string parities;
    slot_layout(format, first, parities);
    if (mine.size() != first.size() || modules.size() != std::size_t(m.modules)) return std::string();
    const std::size_t n = mine.size();
    // Each slot drawn in every form with the others as the text draws them:
    // the form of the least summed squares over its modules (a module more
    // either way) is the slot's. Only the runs that reach those pixels are
    // rendered, over them alone: each pixel sums its runs in order, so its
    // darkness is the whole rendering's, to the bit.
    Model window = m;
    std::vector<uchar> bits = modules;
    std::vector<std::pair<int, int>> runs;
    std::vector<double> dark;
    int digits[12] = {}, mask = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const int at = reversed ? m.modules - first[k] - 7 : first[k];
        const int x0 = std::max(m.lo, int(std::floor(m.edge(q, at - 1)))), x1 = std::min(m.hi, int(std::ceil(m.edge(q, at + 8))));
        const char* kinds = parities[k] == 'B' ? "OE" : parities[k] == 'O' ? "O" : "R";
        double least = HUGE_VAL;
        Slot best = mine[k];
        for (int d = 0; d < 10; ++d)
            for (const char* p = kinds; *p; ++p) {
                uchar seven[7];
                digit_modules(d, *p, seven);
                for (int t = 0; t < 7; ++t) bits[std::size_t(at + t)] = seven[reversed ? 6 - t : t];
                runs.clear();
                append_runs(bits, 0, m.modules, runs);
                window.runs.clear();
                for (const auto& run : runs) {
                    double ea, eb;
                    int ra, rb;
                    m.reach(q, run, ea, eb, ra, rb);
                    if (rb >= x0 && ra < x1) window.runs.push_back(run);
                }
                double sum = 0;
                if (x0 < x1) {
                    window.lo = x0;
                    window.hi = x1;
                    window.render(q, dark, nullptr);
                    for (int x = x0; x < x1; ++x) {
                        const double r = m.p[x] - (q[5] + q[6] * dark[std::size_t(x - x0)] + q[7] * m.u(x));
                        sum += r * r;
                    }
                }
                if (sum < least) {
                    least = sum;
                    best = {d, *p};
                }
            }
        std::copy(modules.begin() + at, modules.begin() + at + 7, bits.begin() + at);
        digits[k] = best.digit;
        mask |= (best.parity == 'E') << k;
    }
    // The text those slots stand for, where its check digit is right; an
    // EAN-13 text where a UPC-A's left half reads with even parities.
    const ParityDigits& pd = parity_digits();
    std::string out;
    text_format = format;
    if (format == format_of_bar_type(kBarTypeUPCE)) {
        if (pd.upce_system[mask] < 0) return std::string();
        out += char('0' + pd.upce_system[mask]);
        for (std::size_t k = 0; k < n; ++k) out += char('0' + digits[k]);
        out += char('0' + pd.upce_check[mask]);
    } else if (format == format_of_bar_type(kBarTypeEAN8)) {
        for (std::size_t k = 0; k < n; ++k) out += char('0' + digits[k]);
    } else {
        if (pd.ean13[mask] < 0) return std::string();
        if (format == format_of_bar_type(kBarTypeUPCA) && pd.ean13[mask] != 0) text_format = format_of_bar_type(kBarTypeEAN13);
        if (text_format != format_of_bar_type(kBarTypeUPCA)) out += char('0' + pd.ean13[mask]);
        for (std::size_t k = 0; k < n; ++k) out += char('0' + digits[k]);
    }
    if (CheckSum(text_format).residue(digits, n, mask) != 0) return std::string();
    return out == text && text_format == format ? std::string() : out;
}

bool fits_better_than_neighbours(const std::vector<float>& full, double start, double stop, int format,
                                 const std::string& text, bool reversed) {
    std::vector<uchar> modules;
    Fit f;
    if (!fit_modules(full, start, stop, format, text, reversed, modules, f)) return false;
    std::vector<double> own;
    squared_residuals(f.m, f.q, f.dark, own);
    return beats_neighbours(f.m, f.q, f.dark, modules, format, text, reversed, own, nullptr, 1, kClearlyWhole, kWorstSlots);
}

}  // namespace codes
}  // namespace zenv
