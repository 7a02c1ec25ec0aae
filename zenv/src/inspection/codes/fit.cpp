// The ideal bars of an EAN or UPC text fitted to the gray profile of a code
// (its scan lines averaged along the bars): where the module grid, bar width
// and blur that fit the profile best leave a stretch of the code unexplained,
// the text is not the code's (a digit read wrong, a bar drawn over it).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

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

// A digit as odd (left), even (left) or right-hand modules.
void put_digit(std::vector<uchar>& out, int d, char kind) {
    const char* odd = kOdd[d];
    for (int k = 0; k < 7; ++k) {
        const int bit = odd[kind == 'E' ? 6 - k : k] == '1';
        out.push_back(uchar(kind == 'O' ? bit : !bit));
    }
}

// The normal distribution's integral and density, tabulated over
// [-kReach, kReach].
constexpr double kReach = 3.5;
constexpr int kTable = 2048;

struct NormalTable {
    float cdf[kTable + 2], pdf[kTable + 2];
    NormalTable() {
        for (int i = 0; i <= kTable + 1; ++i) {
            const double x = -kReach + 2 * kReach * i / kTable;
            cdf[i] = float(0.5 * std::erfc(-x / std::sqrt(2.0)));
            pdf[i] = float(std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI));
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

struct Model {
    const float* p = nullptr;
    int lo = 0, hi = 0;
    int modules = 0;
    std::vector<std::pair<int, int>> runs;  // dark modules [first, last)

    double edge(const double* q, double k) const { return q[0] + q[1] * k + q[2] * k * (k - modules); }
    double u(int x) const { return (x - 0.5 * (lo + hi - 1)) / std::max(1.0, 0.5 * (hi - lo)); }
    bool valid(const double* q) const {
        return q[1] > 0.3 && q[4] >= 0.25 && q[4] <= 2.5 * q[1] + 1 && std::fabs(q[3]) <= 0.45 * q[1] &&
               std::fabs(q[2]) * modules <= 0.15 * q[1];
    }

    // The darkness D over [lo, hi), and (`jac`) its derivatives by x0, w, c,
    // g and s, five per pixel.
    void render(const double* q, std::vector<double>& dark, std::vector<double>* jac) const {
        const NormalTable& table = normal_table();
        dark.assign(std::size_t(hi - lo), 0.0);
        if (jac) jac->assign(std::size_t(5 * (hi - lo)), 0.0);
        const double s = q[4], inv = 1 / s;
        for (const auto& run : runs) {
            const double ka = run.first, kb = run.second;
            const double a = edge(q, ka) - q[3], b = edge(q, kb) + q[3];
            const int x0 = std::max(lo, int(std::floor(a - kReach * s))), x1 = std::min(hi - 1, int(std::ceil(b + kReach * s)));
            for (int x = x0; x <= x1; ++x) {
                const double za = (a - x) * inv, zb = (b - x) * inv;
                double ca, da, cb, db;
                table.at(za, ca, da);
                table.at(zb, cb, db);
                const std::size_t i = std::size_t(x - lo);
                dark[i] += cb - ca;
                if (!jac) continue;
                // d/d(edge b) = pdf(zb) / s, d/d(edge a) = -pdf(za) / s.
                const double gb = db * inv, ga = -da * inv;
                double* j = jac->data() + 5 * i;
                j[0] += ga + gb;
                j[1] += ga * ka + gb * kb;
                j[2] += ga * ka * (ka - modules) + gb * kb * (kb - modules);
                j[3] += gb - ga;
                j[4] += -(db * zb - da * za) * inv;
            }
        }
    }

    // The summed squared residual at q (HUGE_VAL outside the valid range).
    double cost(const double* q, std::vector<double>& dark) const {
        if (!valid(q)) return HUGE_VAL;
        render(q, dark, nullptr);
        return sse(q, dark);
    }

    // The summed squared residual of the darkness rendered at q.
    double sse(const double* q, const std::vector<double>& dark) const {
        double sse = 0;
        for (int x = lo; x < hi; ++x) {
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
        double m[3][4] = {};
        for (int x = lo; x < hi; ++x) {
            const double v[3] = {1, dark[std::size_t(x - lo)], u(x)};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) m[i][j] += v[i] * v[j];
                m[i][3] += v[i] * p[x];
            }
        }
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

// The buffers of one fit, shared by its steps.
struct Scratch {
    std::vector<double> dark, jac, trial, res, stretches;
};

// Levenberg and Marquardt's least squares over the model's parameters from
// q, for at most `iterations` steps; q becomes the best point, its summed
// squared residual returned; `best_dark` the darkness rendered at the best
// point (the start's given in it).
double least_squares(const Model& m, double* q, int iterations, Scratch& s, std::vector<double>& best_dark) {
    std::vector<double>&dark = s.dark, &jac = s.jac, &trial_dark = s.trial;
    if (!m.valid(q)) return HUGE_VAL;
    double best = m.sse(q, best_dark);
    if (!std::isfinite(best)) return best;
    double lambda = 1e-3;
    for (int it = 0; it < iterations; ++it) {
        m.render(q, dark, &jac);
        // Normal equations J'J d = J'r over the eight parameters.
        double a[kParams][kParams + 1] = {};
        for (int x = m.lo; x < m.hi; ++x) {
            const std::size_t i = std::size_t(x - m.lo);
            const double* j5 = jac.data() + 5 * i;
            const double row[kParams] = {q[6] * j5[0], q[6] * j5[1], q[6] * j5[2], q[6] * j5[3], q[6] * j5[4],
                                         1, dark[i], m.u(x)};
            const double r = m.p[x] - (q[5] + q[6] * dark[i] + q[7] * m.u(x));
            for (int k = 0; k < kParams; ++k) {
                if (row[k] == 0) continue;
                for (int l = k; l < kParams; ++l) a[k][l] += row[k] * row[l];
                a[k][kParams] += row[k] * r;
            }
        }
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
            const double c = m.cost(trial, trial_dark);
            if (c < best) {
                const double gain = best - c;
                std::copy(trial, trial + kParams, q);
                best_dark.swap(trial_dark);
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
    for (int x = m.lo; x < m.hi; ++x) {
        const double r = m.p[x] - (q[5] + q[6] * dark[std::size_t(x - m.lo)] + q[7] * m.u(x));
        res[std::size_t(x - m.lo)] = r;
        all += r * r;
    }
    // Stretches of seven modules (a digit) every three and a half.
    std::vector<double>& stretches = s.stretches;
    stretches.clear();
    for (double k = 0; k + 7 <= m.modules + 1e-9; k += 3.5) {
        const int a = std::max(m.lo, int(std::lround(m.edge(q, k)))), b = std::min(m.hi, int(std::lround(m.edge(q, k + 7))));
        if (b - a < 2) continue;
        double sum = 0;
        for (int x = a; x < b; ++x) sum += res[std::size_t(x - m.lo)] * res[std::size_t(x - m.lo)];
        stretches.push_back(std::sqrt(sum / (b - a)) / contrast);
    }
    if (stretches.empty()) return;
    out.ok = true;
    out.module = q[1] * group;
    out.blur = q[4] * group;
    out.residual = std::sqrt(all / double(res.size())) / contrast;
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

BarsFit fit_bars(const std::vector<float>& full, double start, double stop, const std::vector<uchar>& modules,
                 const std::function<bool(const BarsFit&)>& enough) {
    BarsFit out;
    const int total = int(modules.size());
    if (total < 8 || stop <= start || full.size() < 16) return out;
    // Modules wider than two pixels and a half: the profile's pixels summed
    // in groups to one and a half pixels a module or more (the fit's cost
    // goes with the pixels; its precision with the modules).
    const int group = std::max(1, int((stop - start) / total / 1.5));
    std::vector<float> grouped;
    if (group > 1) {
        grouped.assign(full.size() / std::size_t(group), 0.0f);
        for (std::size_t i = 0; i < grouped.size(); ++i) {
            float sum = 0;
            for (int k = 0; k < group; ++k) sum += full[i * std::size_t(group) + std::size_t(k)];
            grouped[i] = sum / float(group);
        }
        start = (start + 0.5) / group - 0.5;
        stop = (stop + 0.5) / group - 0.5;
    }
    const std::vector<float>& profile = group > 1 ? grouped : full;
    if (profile.size() < 16) return out;
    Model m;
    m.p = profile.data();
    m.modules = total;
    for (int k = 0; k < total;) {
        if (!modules[std::size_t(k)]) {
            ++k;
            continue;
        }
        int e = k;
        while (e < total && modules[std::size_t(e)]) ++e;
        m.runs.emplace_back(k, e);
        k = e;
    }
    const double w = (stop - start) / total;
    // The code and four modules of its quiet zones.
    m.lo = std::max(0, int(std::floor(start - 4 * w)));
    m.hi = std::min(int(profile.size()), int(std::ceil(stop + 4 * w)) + 1);
    if (m.hi - m.lo < total) return out;
    // From the library's ends (its first bar pixel is where its threshold
    // met a blurred edge: within half a module), blur of half a module.
    std::vector<double> dark;
    double q[kParams] = {start, w, 0, 0, std::max(0.4, 0.5 * w), 0, 0, 0};
    if (!m.levels(q, dark) || !(q[6] < 0)) return out;
    // Measured as it starts; refined where that falls short of `enough`.
    // (The levels leave the shape, and so the darkness, as it was.)
    Scratch scratch;
    measure(m, q, group, dark, scratch, out);
    if (!(enough && out.ok && enough(out))) {
        least_squares(m, q, 10, scratch, dark);
        measure(m, q, group, dark, scratch, out);
    }
    return out;
}

}  // namespace codes
}  // namespace zenv
