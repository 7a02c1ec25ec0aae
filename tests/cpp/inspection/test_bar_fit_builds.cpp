// The builds of the bar fit's kernels give the same bits: EAN and UPC texts
// fitted to profiles of their bars (blurred, grown, unevenly lit, noisy, at
// one to four pixels a module, started off the grid, a bar drawn over some),
// to the bars of other texts and to flat profiles, refined or stopped at the
// start, and past a bar drawn over the code. A fit asked for again gives
// what it gives asked alone.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/codes/engine.h"
#include "zenv/inspection/barcode_defs.h"

namespace {

using zn_test::expect;
using zn_test::next;
namespace codes = zenv::codes;

double uniform(std::uint32_t& seed) { return next(seed) / 16777216.0; }

// A profile of the modules at `module` pixels each from `start`, blurred by
// a box of `blur` pixels, bars `grow` wider, light sloping, noise of
// `noise`, a dark bar of `cover` pixels drawn over its middle.
std::vector<float> profile(const std::vector<unsigned char>& modules, double start, double module, int blur,
                           double grow, double noise, int cover, std::uint32_t& seed) {
    const int n = int(std::ceil(start + (modules.size() + 10) * module));
    std::vector<float> sharp(std::size_t(n), 0.0f), out(std::size_t(n), 0.0f);
    for (int x = 0; x < n; ++x) {
        const double k = (x - start) / module;
        bool dark = false;
        for (double d : {-grow, 0.0, grow}) {
            const int m = int(std::floor(k + d));
            dark = dark || (m >= 0 && m < int(modules.size()) && modules[std::size_t(m)]);
        }
        dark = dark || std::abs(2 * x - n) < cover;
        sharp[std::size_t(x)] = float((dark ? 40 : 200) + 30.0 * x / n);
    }
    for (int x = 0; x < n; ++x) {
        double sum = 0;
        int count = 0;
        for (int d = -blur; d <= blur; ++d)
            if (x + d >= 0 && x + d < n) {
                sum += sharp[std::size_t(x + d)];
                ++count;
            }
        out[std::size_t(x)] = float(sum / count + noise * (uniform(seed) - 0.5));
    }
    return out;
}

bool same(const codes::BarsFit& a, const codes::BarsFit& b) {
    return a.ok == b.ok && std::memcmp(&a.residual, &b.residual, sizeof a.residual) == 0 &&
           std::memcmp(&a.worst, &b.worst, sizeof a.worst) == 0 &&
           std::memcmp(&a.typical, &b.typical, sizeof a.typical) == 0 &&
           std::memcmp(&a.module, &b.module, sizeof a.module) == 0 && std::memcmp(&a.blur, &b.blur, sizeof a.blur) == 0;
}

void test_builds() {
    const int ean13 = codes::format_of_bar_type(zenv::kBarTypeEAN13), upce = codes::format_of_bar_type(zenv::kBarTypeUPCE);
    const struct {
        int format;
        const char* text;
        const char* other;
    } texts[] = {{ean13, "9780441014989", "5780407014989"}, {upce, "01234565", "01243567"},
                 {codes::format_of_bar_type(zenv::kBarTypeEAN8), "96385074", "96385081"}};
    std::uint32_t seed = 11;
    int compared = 0, covered = 0;
    for (const auto& t : texts) {
        const std::vector<unsigned char> modules = codes::ean_modules(t.format, t.text);
        const std::vector<unsigned char> other = codes::ean_modules(t.format, t.other);
        for (int trial = 0; trial < 24; ++trial) {
            const double module = 1 + 3 * uniform(seed), start = 5 + 20 * uniform(seed);
            const int blur = int(next(seed) % 3);
            const double grow = 0.2 * uniform(seed), noise = trial % 4 == 0 ? 0 : 40 * uniform(seed);
            const int cover = trial % 3 == 1 ? int(3 * module) : 0;
            std::vector<float> p = profile(trial % 5 == 4 ? other : modules, start, module, blur, grow, noise, cover, seed);
            if (trial % 7 == 6) std::fill(p.begin(), p.end(), 128.0f);
            const double off = module * (uniform(seed) - 0.5);
            const double a = start + off, b = start + modules.size() * module + off;
            for (int enough = 0; enough < 2; ++enough) {
                const auto stop_early = [&](const codes::BarsFit& f) { return enough && f.residual < 0.3; };
                codes::set_fit_avx2(false);
                const codes::BarsFit base = codes::fit_bars(p, a, b, modules, stop_early);
                codes::set_fit_avx2(true);
                const codes::BarsFit best = codes::fit_bars(p, a, b, modules, stop_early);
                expect(same(base, best), std::string(t.text) + " trial " + std::to_string(trial) + ": same bits");
                ++compared;
            }
            codes::set_fit_avx2(false);
            const codes::BarsFit base = codes::fit_bars_past_cover(p, a, b, t.format, t.text, trial % 2 == 1);
            codes::set_fit_avx2(true);
            const codes::BarsFit best = codes::fit_bars_past_cover(p, a, b, t.format, t.text, trial % 2 == 1);
            expect(same(base, best), std::string(t.text) + " trial " + std::to_string(trial) + " past a cover: same bits");
            covered += best.ok;
        }
    }
    expect(compared == 144, "every fit compared");
    expect(covered > 0, "some fits past a cover");
}

// A fit asked for again (its measures, then past a cover, then against its
// neighbours) gives the bits it gives asked alone, and a profile that
// differs in one pixel (or only in the sign of a zero) is fitted afresh.
void test_asked_again() {
    const int upce = codes::format_of_bar_type(zenv::kBarTypeUPCE);
    const std::string text = "01234565";
    const std::vector<unsigned char> modules = codes::ean_modules(upce, text);
    std::uint32_t seed = 5;
    // A fit of its own between two asks: the next one starts afresh.
    const std::vector<float> apart = profile(modules, 9, 2.5, 1, 0.1, 5, 0, seed);
    const auto afresh = [&]() { codes::fit_bars(apart, 9, 9 + 2.5 * modules.size(), modules); };
    int compared = 0, changed = 0;
    for (int trial = 0; trial < 12; ++trial) {
        const double module = 1.2 + 2 * uniform(seed), start = 5 + 10 * uniform(seed);
        const int cover = trial % 3 == 1 ? int(3 * module) : 0;
        std::vector<float> p = profile(modules, start, module, int(next(seed) % 3), 0.15 * uniform(seed),
                                       20 * uniform(seed), cover, seed);
        if (trial % 4 == 3) p[p.size() / 2] = 0.0f;
        const double a = start, b = start + modules.size() * module;
        const bool reversed = trial % 2 == 1;
        // The one pixel changed: its bars at the middle made light, or a
        // zero made -0.
        std::vector<float> q = p;
        q[q.size() / 2] = trial % 4 == 3 ? -0.0f : q[q.size() / 2] + 90.0f;
        for (const std::vector<float>* v : {&p, &q}) {
            afresh();
            const codes::BarsFit fit = codes::fit_bars(*v, a, b, modules);
            afresh();
            const codes::BarsFit past = codes::fit_bars_past_cover(*v, a, b, upce, text, reversed);
            afresh();
            const bool beats = codes::fits_better_than_neighbours(*v, a, b, upce, text, reversed);
            // Asked one after another over the same profile, after the
            // other profile's fit.
            const std::string what = "trial " + std::to_string(trial) + (v == &q ? " (changed)" : "");
            codes::fit_bars(v == &p ? q : p, a, b, modules);
            expect(same(codes::fit_bars(*v, a, b, modules), fit), what + ": the fit asked again");
            expect(same(codes::fit_bars_past_cover(*v, a, b, upce, text, reversed), past), what + ": past a cover");
            expect(codes::fits_better_than_neighbours(*v, a, b, upce, text, reversed) == beats, what + ": neighbours");
            expect(same(codes::fit_bars(*v, a, b, modules), fit), what + ": the fit after the others");
            ++compared;
        }
        afresh();
        changed += !same(codes::fit_bars(p, a, b, modules), codes::fit_bars(q, a, b, modules));
    }
    expect(compared == 24, "every profile compared");
    expect(changed >= 6, "the changed pixel changes most fits");
}

}  // namespace

int main() {
    test_builds();
    test_asked_again();
    return zn_test::report();
}
