// The cell a proper crossing of two segments rounds to on the integer grid,
// and its estimate: small integer segments take a path of their own, which
// must give, to the bit, what the expansion arithmetic gives (crossings on
// halves, both signs, both rounding rules), and the general path beyond it.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "clip/snap.h"
#include "expect.h"
#include "relate/exact.h"
#include "relate/expansion.h"

namespace clip = lumenfold::geometry::clip;
namespace d = lumenfold::geometry::detail;
using d::Expansion;
using d::Pt;
using zn_test::expect;

namespace {

// The grid value whose cell holds num / den, from the expansions alone.
double reference_round(const clip::Grid &g, const Expansion &num, const Expansion &den, bool pixel) {
    const int sd = den.sign();
    double c = g.round(num.estimate() / den.estimate());
    for (int step = 0; step < 64; ++step) {
        const clip::Cell cell = pixel ? g.cell(c) : g.rounding_cell(c);
        const int lo = (num - den * Expansion(cell.lo)).sign() * sd, hi = (num - den * Expansion(cell.hi)).sign() * sd;
        if (lo < 0 || (lo == 0 && !cell.lo_closed)) {
            c = g.below(c);
        } else if (hi > 0 || (hi == 0 && !cell.hi_closed)) {
            c = g.above(c);
        } else {
            break;
        }
    }
    return c;
}

Pt reference_cell(const clip::Grid &g, const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, Pt &estimate,
                  bool pixel) {
    const Expansion d1 = d::orientation_expansion(q1.x, q1.y, q2.x, q2.y, p1.x, p1.y);
    const Expansion d2 = d::orientation_expansion(q1.x, q1.y, q2.x, q2.y, p2.x, p2.y);
    const Expansion den = d1 - d2;
    const Expansion nx = d1 * Expansion(p2.x) - d2 * Expansion(p1.x), ny = d1 * Expansion(p2.y) - d2 * Expansion(p1.y);
    estimate = Pt{nx.estimate() / den.estimate(), ny.estimate() / den.estimate()};
    return Pt{reference_round(g, nx, den, pixel), reference_round(g, ny, den, pixel)};
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// crossing_cell against the reference, both rounding rules; the cell it
// gives by the result's rule into `cell`.
bool agrees(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, Pt *cell = nullptr) {
    const clip::Grid g(true);
    for (const bool pixel : {false, true}) {
        Pt e1, e2;
        const Pt a = clip::crossing_cell(g, p1, p2, q1, q2, &e1, pixel), b = reference_cell(g, p1, p2, q1, q2, e2, pixel);
        if (!same_bits(a.x, b.x) || !same_bits(a.y, b.y) || !same_bits(e1.x, e2.x) || !same_bits(e1.y, e2.y))
            return false;
        if (cell && !pixel) *cell = a;
    }
    return true;
}

void crossings_on_halves() {
    // a leg of slope 2/3 across a horizontal line, crossing at x 7.5 from the
    // leg's start, at both signs and far out
    for (const double off : {0.0, -30.0, 4096.0, -4096.0, 16777200.0, -16777215.0}) {
        const Pt p1{off, off}, p2{off + 15, off + 10}, q1{off - 10, off + 5}, q2{off + 30, off + 5};
        Pt cell;
        const bool ok = agrees(p1, p2, q1, q2, &cell);
        // halves go away from zero as the result is written
        const double x = off + 7.5;
        expect(ok && cell.x == (x > 0 ? std::floor(x) + 1 : std::ceil(x) - 1) && cell.y == off + 5,
               "a crossing on a half at offset " + std::to_string(off));
    }
}

void random_crossings() {
    std::uint32_t seed = 17;
    int compared = 0, wrong = 0;
    // ranges within the small-integer path, at its bound and beyond it
    for (const double range : {3.0, 100.0, 9010.0, 65536.0, 16777216.0, 33554432.0, 1073741824.0}) {
        for (int k = 0; k < 5000; ++k) {
            Pt p[4];
            for (Pt &v : p) {
                v.x = std::floor(range * (zn_test::next(seed) / 8388608.0 - 1));
                v.y = std::floor(range * (zn_test::next(seed) / 8388608.0 - 1));
            }
            if (k % 3 == 0) p[3].y = p[2].y;  // a horizontal segment, as a band's
            const int o1 = d::orient(p[2], p[3], p[0]), o2 = d::orient(p[2], p[3], p[1]);
            const int o3 = d::orient(p[0], p[1], p[2]), o4 = d::orient(p[0], p[1], p[3]);
            if (o1 * o2 >= 0 || o3 * o4 >= 0) continue;
            ++compared;
            if (!agrees(p[0], p[1], p[2], p[3])) ++wrong;
        }
    }
    expect(compared > 5000 && wrong == 0,
           "random crossings: " + std::to_string(wrong) + " of " + std::to_string(compared) + " differ");
}

}  // namespace

int main() {
    crossings_on_halves();
    random_crossings();
    return zn_test::report();
}
