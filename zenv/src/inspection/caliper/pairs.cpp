// The dual-edge rule of the caliper engine (engine.h): edge pairs, their
// scores and the greedy choice.

#include <algorithm>
#include <cmath>

#include "inspection/caliper/engine.h"

namespace zenv {
namespace caliper {

namespace {

// Pairing considers at most this many edges of each polarity (the strongest).
constexpr size_t kMaxCandidates = 1024;

// Cuts a list to the strongest edges, which bounds the pairing at 1024 x 1024 candidates. The
// stable sort lets the earlier edge win a tie at the cut, and the second sort restores grid order,
// on which the candidate order of dual_pairs relies.
std::vector<Edge> strongest(std::vector<Edge> edges) {
    if (edges.size() <= kMaxCandidates) return edges;
    std::stable_sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.contrast > b.contrast; });
    edges.resize(kMaxCandidates);
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.peak < b.peak; });
    return edges;
}

}  // namespace

// Only the contrast ramp starts enabled, so by default a pair's score is its mean contrast over
// the full range: 51 on an 8U image gives 51 / 255 = 0.2. The two ramps with the last flag set
// have x in 8-bit levels and follow the image's depth.
DualSettings::DualSettings() {
    ramps[kDualContrast] = Ramp{0, 0, 255, 1, 1, true, true};
    ramps[kDualCenterDistance] = Ramp{0, 1, 100, 0, 1, false};
    ramps[kDualCenterOffset] = Ramp{-100, 0, 100, 1, 1, false};
    ramps[kDualCenterDistanceNorm] = Ramp{0, 1, 1, 0, 1, false};
    ramps[kDualCenterOffsetNorm] = Ramp{-1, 0, 1, 1, 1, false};
    ramps[kDualWidthNorm] = Ramp{0, 0, 1, 1, 1, false};
    ramps[kDualWidthDiffNormBelow] = Ramp{-1, 0, 0, 1, 1, false};
    ramps[kDualWidthDiffNormAbove] = Ramp{0, 1, 1, 0, 1, false};
    ramps[kDualWidthDiffNormAbs] = Ramp{0, 1, 1, 0, 1, false};
    ramps[kDualAverageGray] = Ramp{0, 0, 255, 1, 1, false, true};
}

// Averages the whole columns from ceil(pos1) to floor(pos2): 10.3 and 14.6 take columns 11 to 14.
// When no whole column lies between, as for 10.2 and 10.7, the rounded middle (10) is read,
// clamped to the grid. The projection must hold at least one column.
double mean_between(const Profile &p, double pos1, double pos2) {
    const int n = static_cast<int>(p.proj.size());
    const int lo = std::max(0, static_cast<int>(std::ceil(pos1))), hi = std::min(n - 1, static_cast<int>(std::floor(pos2)));
    if (lo > hi) {
        const int mid = std::min(std::max(static_cast<int>(std::floor((pos1 + pos2) / 2 + 0.5)), 0), n - 1);
        return p.proj[static_cast<size_t>(mid)];
    }
    double sum = 0;
    for (int k = lo; k <= hi; ++k) sum += p.proj[static_cast<size_t>(k)];
    return sum / (hi - lo + 1);
}

// Works in three passes: split the edges by polarity, score each ordered pair, then sort and pick
// greedily. Candidates hold indices into the two lists, so those lists must not change once
// scoring begins.
std::vector<Pair> dual_pairs(const Profile &p, const Frame &f, const DualSettings &s, const DepthUnits &units) {
    const std::vector<Edge> edges = find_edges(p, s.contrast.in(units));
    std::vector<Edge> first, second;
    for (const Edge &e : edges) {
        // With a setting of both polarities one edge can enter both lists; the strict position
        // test below then keeps it from pairing with itself.
        if (polarity_matches(s.polarity1, e.polarity)) first.push_back(e);
        if (polarity_matches(s.polarity2, e.polarity)) second.push_back(e);
    }
    first = strongest(std::move(first));
    second = strongest(std::move(second));
    const double expected = s.width;
    Ramp r[kDualScoreCount];
    for (int k = 0; k < kDualScoreCount; ++k) r[k] = s.ramps[k].in(units);
    struct Candidate {
        unsigned a, b;
        double score, contrast;
    };
    std::vector<Candidate> pairs;
    for (unsigned ia = 0; ia < first.size(); ++ia) {
        const Edge &a = first[ia];
        for (unsigned ib = 0; ib < second.size(); ++ib) {
            const Edge &b = second[ib];
            if (!(b.pos > a.pos)) continue;
            // Offsets are measured from the rectangle's centre. On a 40-column grid, columns 9.5
            // and 29.5 become -10 and 10: centre 0, width 20.
            const double o1 = f.offset(a.pos), o2 = f.offset(b.pos);
            const double centre = (o1 + o2) / 2, width = o2 - o1;
            const double diff = (width - expected) / expected;
            Score score;
            const double contrast = (a.contrast + b.contrast) / 2;
            score.add(r[kDualContrast], contrast);
            score.add(r[kDualCenterDistance], std::fabs(centre));
            score.add(r[kDualCenterOffset], centre);
            score.add(r[kDualCenterDistanceNorm], std::fabs(centre) / expected);
            score.add(r[kDualCenterOffsetNorm], centre / expected);
            score.add(r[kDualWidthNorm], width / expected);
            if (r[kDualWidthDiffNormBelow].enabled) {
                // The switch of the lower ramp governs both halves, so the chosen side is forced
                // on. With 20 expected, a width of 15 gives -0.25 and one of 25 gives 0.25; the
                // default ramps score both 0.75.
                Ramp side = diff < 0 ? r[kDualWidthDiffNormBelow] : r[kDualWidthDiffNormAbove];
                side.enabled = true;
                score.add(side, diff);
            }
            score.add(r[kDualWidthDiffNormAbs], std::fabs(diff));
            score.add_factor(s.straddle, o1 <= 0 && o2 >= 0 ? 1.0 : 0.0);
            // Tested here first to avoid averaging columns for every candidate when the ramp is
            // off.
            if (r[kDualAverageGray].enabled) score.add(r[kDualAverageGray], mean_between(p, a.pos, b.pos));
            pairs.push_back(Candidate{ia, ib, score.value(), contrast});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Candidate &x, const Candidate &y) { return ranks_before(x.score, x.contrast, y.score, y.contrast); });
    std::vector<Pair> chosen;
    for (const Candidate &c : pairs) {
        if (chosen.size() >= static_cast<size_t>(s.max_num)) break;
        const Pair q{first[c.a], second[c.b], c.score};
        // The intervals are closed, so pairs that merely share an edge count as overlapping: after
        // 10 to 20 is chosen, 20 to 30 is skipped and 22 to 30 is kept.
        bool free = true;
        for (const Pair &k : chosen)
            if (q.first.pos <= k.second.pos && k.first.pos <= q.second.pos) free = false;
        if (free) chosen.push_back(q);
    }
    return chosen;
}

}  // namespace caliper
}  // namespace zenv
