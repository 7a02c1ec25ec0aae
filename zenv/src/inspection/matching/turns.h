#pragma once

// The turns a matcher may report, shared by template matching and region
// search: a zone of a whole period or more is searched over [lo, lo +
// period) and its turns are folded into it; a narrower zone's refinement
// stays within [lo, hi].

#include <algorithm>
#include <cmath>
#include <limits>

namespace zenv {
namespace matching {

struct TurnRange {
    double lo = 0, hi = 0, period = 0;
    bool whole = false;

    TurnRange(double low, double high, double turn_period)
        : lo(low), hi(high), period(turn_period), whole(high - low >= turn_period - 1e-6) {}

    // A turn of a climb or a fit kept inside a narrower zone (a whole one
    // folds it at the end).
    double bound(double a) const { return whole ? a : std::min(std::max(a, lo), hi); }

    // The turn reported: folded by the period into [lo, lo + period), or
    // held within [lo, hi]; results hand it out as a float, which lies in
    // the range as well.
    double report(double a) const {
        if (whole) {
            a -= period * std::floor((a - lo) / period);
            if (a >= lo + period) a -= period;
            if (a < lo) a = lo;
        } else {
            a = bound(a);
        }
        const double end = whole ? lo + period : hi;
        auto inside = [&](float f) { return f >= lo && (whole ? f < end : f <= end); };
        float f = static_cast<float>(a);
        if (f < lo) f = std::nextafter(f, std::numeric_limits<float>::infinity());
        if (whole ? f >= end : f > end) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
        return inside(f) ? static_cast<double>(f) : a;
    }
};

}  // namespace matching
}  // namespace zenv
