// Whether the walk's result, with its crossings rounded to the grid, stays
// as the exact one is (and valid) (see walk_graph.h).
//
// For every kept crossing that moves: no kept segment but its own two
// reaches the box of its cell and of the exact crossing's place; the edges
// it starts (arms, from the rounded point to the next point of their
// pieces) meet no kept segment but their own, the crossing segments at
// their ends and the segments that touch their far ends there, and no
// other crossing's box or arm but at shared ends; arms from one point keep
// the turns the two crossing segments make there; no two crossings round
// onto one point; and no ring lies in the sliver an arm sweeps.
// Conservative: any doubt asks for the snap-rounded overlay.
//
// The stages: the probes (a box per moved node, an arm per end of a kept
// piece at one, and the fixed stretches beside them); the turns at the
// nodes and at the arms' ends; then the quick test, segment by segment:
// most segments come near no other and their arms keep clear of the
// segments that cross or continue them, which settles their probes. The
// probes on the other segments (flagged) go to the fallback: the pair
// search lists the segments near each probe's, and the contact tests meet
// each flagged probe with the kept segments near it, with the probes near
// it, and each flagged arm's sliver with the rings near it.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clip/walk_graph.h"
#include "detail/box_tree.h"

namespace lumenfold {
namespace geometry {
namespace clip {

namespace {

using detail::ChainIndex;
using detail::Contact;
using detail::Envelope;
using detail::PointRun;
using detail::Pt;
using detail::PtHash;

// Sorts (key, value) pairs by key, smallest first: a radix sort a byte of
// the key at a time, passing over the bytes all keys share (short lists by
// comparison). Pairs of one key come in no particular order.
using Keyed = std::pair<std::uint64_t, std::size_t>;
void sort_by_key(std::vector<Keyed> &v) {
    if (v.size() < 256) {
        std::sort(v.begin(), v.end(), [](const Keyed &l, const Keyed &r) { return l.first < r.first; });
        return;
    }
    std::vector<Keyed> w(v.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t count[257] = {};
        for (const Keyed &e : v) ++count[((e.first >> shift) & 255) + 1];
        if (count[((v[0].first >> shift) & 255) + 1] == v.size()) continue;
        for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
        for (const Keyed &e : v) w[count[(e.first >> shift) & 255]++] = e;
        v.swap(w);
    }
}

detail::BoxTree::Box box_of_envelope(const Envelope &e) { return detail::BoxTree::Box{e.xmin, e.ymin, e.xmax, e.ymax}; }

// Calls f(i, j) for the pairs of boxes a[i] and b[j] that meet (closed
// boxes): each box of the shorter list asked of a tree of the other's, so
// that the cost is what the pairs that meet cost (long slanted boxes side
// by side, which overlap along any sweep, ask only their own
// neighbourhood). f returns false to stop, and so does this.
template <class F>
bool for_meeting_boxes(const std::vector<Envelope> &a, const std::vector<Envelope> &b, F &&f) {
    const bool a_tree = a.size() > b.size();
    const std::vector<Envelope> &treed = a_tree ? a : b, &asked = a_tree ? b : a;
    std::vector<detail::BoxTree::Box> boxes(treed.size());
    for (std::size_t i = 0; i < treed.size(); ++i) boxes[i] = box_of_envelope(treed[i]);
    const detail::BoxTree tree(boxes);
    const std::vector<std::uint32_t> &order = tree.order();
    bool go = true;
    for (std::size_t q = 0; q < asked.size() && go; ++q) {
        const detail::BoxTree::Box box = box_of_envelope(asked[q]);
        tree.walk([&](const detail::BoxTree::Box &node) { return go && node.meets(box); },
                  [&](std::uint32_t first, std::uint32_t end) {
                      for (std::uint32_t k = first; k < end && go; ++k) {
                          const std::size_t t = order[k];
                          if (boxes[t].meets(box)) go = a_tree ? f(t, q) : f(q, t);
                      }
                  });
    }
    return go;
}

// Calls f(i, j) for the pairs of intervals a[i] and b[j] (closed) that
// overlap, by a sweep of their lower ends.
template <class F>
void for_meeting_spans(const std::vector<std::pair<double, double>> &a, const std::vector<std::pair<double, double>> &b,
                       F &&f) {
    const auto sorted = [](const std::vector<std::pair<double, double>> &v) {
        std::vector<std::pair<double, std::size_t>> by(v.size());
        for (std::size_t i = 0; i < by.size(); ++i) by[i] = {v[i].first, i};
        std::sort(by.begin(), by.end());
        std::vector<std::size_t> order(v.size());
        for (std::size_t i = 0; i < by.size(); ++i) order[i] = by[i].second;
        return order;
    };
    const std::vector<std::size_t> oa = sorted(a), ob = sorted(b);
    std::vector<std::size_t> open_a, open_b;
    const auto against = [](double lo, const std::vector<std::pair<double, double>> &other, std::vector<std::size_t> &open,
                            auto &&call) {
        std::size_t kept = 0;
        for (std::size_t j : open)
            if (other[j].second >= lo) open[kept++] = j;
        open.resize(kept);
        for (std::size_t j : open) call(j);
    };
    for (std::size_t u = 0, v = 0; u < oa.size() || v < ob.size();) {
        if (v == ob.size() || (u < oa.size() && a[oa[u]].first <= b[ob[v]].first)) {
            const std::size_t i = oa[u++];
            against(a[i].first, b, open_b, [&](std::size_t j) { f(i, j); });
            open_a.push_back(i);
        } else {
            const std::size_t j = ob[v++];
            against(b[j].first, a, open_a, [&](std::size_t i) { f(i, j); });
            open_b.push_back(j);
        }
    }
}

// Collects every pair of segments that meet or come within the visit's
// reach of each other.
class PairCollector : public ChainIndex::ContactVisitor {
public:
    bool contact(const Segment &a, const Segment &b, Contact) override {
        pairs.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    bool near(const Segment &a, const Segment &b) override {
        pairs.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    std::vector<ChainIndex::Touch> pairs;
};

// Every pair of segments of one index that meet or come within `reach` of
// each other, as a walk of the index along each segment finds them: the
// pairs of different chains from the chain tree, the pairs within one
// chain by a scan along it (a chain moves forward in x and y, so the
// segments after one only draw away from it), each pair once.
std::vector<ChainIndex::Touch> self_pairs(const ChainIndex &index, double reach) {
    PairCollector collect;
    index.visit_self_near(reach, collect);
    const double reach2 = reach * (1 + 1e-6) * reach * (1 + 1e-6);
    std::vector<std::size_t> starts;
    for (std::size_t r = 0; r < index.runs(); ++r) {
        starts.clear();
        index.for_chain_starts(r, [&](std::size_t i) { starts.push_back(i); });
        starts.push_back(index.segments(r));
        for (std::size_t c = 0; c + 1 < starts.size(); ++c)
            for (std::size_t i = starts[c]; i < starts[c + 1]; ++i) {
                const Segment g{r, i};
                const Pt g1 = index.from(g), g2 = index.to(g);
                for (std::size_t j = i + 1; j < starts[c + 1]; ++j) {
                    const Segment h{r, j};
                    const Pt h1 = index.from(h), h2 = index.to(h);
                    const double gap_x = std::max(std::min(h1.x, h2.x) - std::max(g1.x, g2.x),
                                                  std::min(g1.x, g2.x) - std::max(h1.x, h2.x));
                    const double gap_y = std::max(std::min(h1.y, h2.y) - std::max(g1.y, g2.y),
                                                  std::min(g1.y, g2.y) - std::max(h1.y, h2.y));
                    if (gap_x > reach * 1.01 || gap_y > reach * 1.01) break;
                    if (detail::segment_contact(g1, g2, h1, h2) != Contact::kApart ||
                        detail::end_distance2(g1, g2, h1, h2) <= reach2)
                        collect.pairs.push_back(ChainIndex::Touch{g, h});
                }
            }
    }
    return std::move(collect.pairs);
}

// Collects the pairs of segments that come near each other (apart).
struct NearPairs : ChainIndex::ContactVisitor {
    bool contact(const Segment &, const Segment &, Contact) override { return false; }
    bool near(const Segment &a, const Segment &b) override {
        pairs.push_back(ChainIndex::Touch{a, b});
        return false;
    }
    std::vector<ChainIndex::Touch> pairs;
};

// Collects the segments of an index asked along one segment.
struct Collect : ChainIndex::ContactVisitor {
    std::vector<Segment> found;
    bool contact(const Segment &a, const Segment &, Contact) override {
        found.push_back(a);
        return false;
    }
    bool near(const Segment &a, const Segment &) override {
        found.push_back(a);
        return false;
    }
};

bool same(const Segment &a, const Segment &b) { return a.run == b.run && a.index == b.index; }

// Whether segment s1-s2 meets the closed box b (corners b[0] lowest, b[2]
// highest, in order around).
bool box_meets(const Pt *b, const Pt &s1, const Pt &s2) {
    for (const Pt *v : {&s1, &s2})
        if (v->x >= b[0].x && v->x <= b[2].x && v->y >= b[0].y && v->y <= b[2].y) return true;
    for (int k = 0; k < 4; ++k)
        if (detail::segment_contact(b[k], b[(k + 1) % 4], s1, s2) != Contact::kApart) return true;
    return false;
}

// Whether v -> o runs back along v -> e (the same direction).
bool back_along(const Pt &v, const Pt &e, const Pt &o) {
    return detail::orient(v, e, o) == 0 && (e.x != v.x ? (e.x > v.x) == (o.x > v.x) : (e.y > v.y) == (o.y > v.y));
}

// A probe: the box of a moved node's cell, an arm (from a moved node's
// rounded point to the next point of a kept piece), or a fixed stretch (a
// kept stretch between points that stay, on a segment that holds a moving
// crossing, which stands for that segment).
struct Probe {
    std::size_t node;  // the moved node (a box, or an arm's start)
    std::size_t far;   // an arm's far node (npos: a vertex of its run)
    int side;          // an arm's run's side, its segment there, and
    Segment seg;       // whether it runs the segment's way
    bool forward;
    bool box;
    bool fixed = false;
    Pt beyond{0, 0};  // an arm to a vertex: the next point of its piece past that vertex
};

// The arms from one node: a range of the arm list.
struct ArmRange {
    const std::size_t *first, *last;
    const std::size_t *begin() const { return first; }
    const std::size_t *end() const { return last; }
};

class RoundingCheck {
public:
    RoundingCheck(const WalkGraph &g, const Grid &grid, const std::vector<KeptPiece> &pieces)
        : g_(g), grid_(grid), pieces_(pieces), nodes_(g.nodes()) {}
    bool run();

private:
    static constexpr std::size_t npos = WalkGraph::npos;

    // ---- the probes
    bool round_nodes();
    bool box_of(std::size_t v);
    void arm(std::size_t v, const Pt &to, std::size_t far, int side, const Segment &seg, bool forward);
    bool make_probes();
    void add_fixed_stretches();
    bool note_landings();
    void index_arms();
    bool is_arm(std::size_t i) const { return !probes_[i].box && !probes_[i].fixed && !empty_[i]; }
    // whether probe i stands for itself (not the twin of one made before it)
    bool primary(std::size_t i) const { return twin_[i] == npos || twin_[i] > i; }
    ArmRange arms_of(std::size_t v) const {
        return ArmRange{arm_list_.data() + arm_start_[v], arm_list_.data() + arm_start_[v + 1]};
    }
    Pt start(std::size_t i) const { return pts_[first_[i]]; }
    Pt end(std::size_t i) const { return pts_[first_[i] + 1]; }
    void box_probes();
    const Envelope &probe_box(std::size_t i) const { return boxes_[i]; }
    // the turn two probes' segments make at a point, read the ways their arms run
    int exact_turn(const Probe &p, const Probe &q) const;
    // whether segments g and h of side s follow each other in their ring
    bool adjacent(int s, const Segment &g, const Segment &h) const {
        if (g.run != h.run) return false;
        const std::size_t n = g_.loop(s, g.run).size();
        return h.index == next_of(g.index, n) || g.index == next_of(h.index, n);
    }

    // ---- the turns at the nodes and at the arms' ends
    bool arms_turn_as_segments() const;
    bool landed_rings_turn_as_pieces() const;
    bool arms_ending_together_turn_as_segments() const;

    // ---- the quick test, segment by segment
    void sort_arms();
    void flag_near(const std::vector<ChainIndex::Touch> &pairs, int s, int t, double apart);
    void flag_near_pairs();
    bool far_from(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2) const;
    bool arm_ends_clear(std::size_t i) const;
    void flag_arms_on_segment(std::size_t g, std::size_t h);
    // arm i does not keep clear of segment h of side t, which crosses its own
    void flag_crossing(std::size_t i, int t, const Segment &h) {
        if (flagged_probe_[i] != kWhole) flagged_probe_[i] = kCrossed;
        crossing_found_.emplace_back(i, key(t, h));
    }
    void flag_arms_not_clear();
    bool flag_segments();
    bool flag_of(std::size_t i) const;
    bool flagged(std::size_t i) const { return flagged_any_[i] != 0; }

    // ---- the fallback: the pair search
    static std::uint64_t key(int s, const Segment &g) {
        return (std::uint64_t(s) << 63) | (std::uint64_t(g.run) << 32) | std::uint64_t(g.index);
    }
    static std::pair<int, Segment> seg_of(std::uint64_t k) {
        return std::make_pair(int(k >> 63),
                              Segment{std::size_t((k >> 32) & 0x7fffffffu), std::size_t(k & 0xffffffffu)});
    }
    std::size_t number(std::uint64_t k) const {
        return run_first_[k >> 63][(k >> 32) & 0x7fffffffu] + (k & 0xffffffffu);
    }
    std::vector<std::uint64_t> *partners_of(std::uint64_t k) {
        const std::uint32_t slot = partner_slot_[number(k)];
        return slot == kNoList ? nullptr : &partners_[slot].second;
    }
    template <class F>
    void probe_segments(std::size_t i, F &&f) const {
        const Probe &p = probes_[i];
        if (!p.box) return f(key(p.side, p.seg));
        f(key(0, nodes_[p.node].on[0]));
        f(key(1, nodes_[p.node].on[1]));
    }
    void make_lists();
    void link(int s, const Segment &g, int t, const Segment &h);
    void link_known_pairs();
    void link_crowded_pairs();
    void list_near_segments();
    void sort_lists();
    void near_lists();
    void crossing_lists();
    bool stands(std::uint64_t k);
    const std::vector<std::uint64_t> &near_probe(std::size_t i);
    bool is_near(std::size_t i, std::uint64_t k) const;
    bool near_to(std::size_t i, std::size_t j) const { return is_near(i, key(probes_[j].side, probes_[j].seg)); }
    Envelope segment_box(std::uint64_t k) const;

    // ---- the fallback: the contact tests
    bool probe_meets_segment(std::size_t i, std::uint64_t k) const;
    bool probes_meet_only_expected_segments();
    // (own_node: two arms from one node meet only at it; else, where one of
    // them stands for its twin too, they are asked as any two with a shared
    // end)
    bool lines_meet(const Pt &p1, const Pt &p2, std::size_t pn, bool pf, const Pt &q1, const Pt &q2, std::size_t qn,
                    bool qf, bool own_node = true) const;
    bool probes_meet(std::size_t i, std::size_t j) const;
    bool probes_meet_only_at_ends();
    bool sliver_holds_ring(std::size_t i, std::uint64_t k) const;
    Envelope sliver_box_of(std::size_t i) const;
    bool slivers_hold_no_ring();

    const WalkGraph &g_;
    const Grid &grid_;
    const std::vector<KeptPiece> &pieces_;
    const std::vector<Node> &nodes_;

    // the probes
    std::vector<Pt> at_;  // each node's point in the result
    std::vector<Probe> probes_;
    std::vector<Pt> pts_;
    std::vector<std::size_t> first_;  // per probe, its first point in pts_
    std::vector<Envelope> boxes_;     // per probe, its box
    // per arm of an edge between two moved points, the arm that runs it the
    // other way round (else npos): the one made first stands for both where
    // only the edge counts
    std::vector<std::size_t> twin_;
    std::vector<std::size_t> boxed_;  // the box probe of each moved node
    std::unordered_map<Pt, std::size_t, PtHash> landing_;
    // a node that rounds onto the vertex its arm runs to (the arm shrinks to
    // nothing): that vertex; and the probes that are such empty arms
    std::vector<Pt> lands_;
    std::vector<char> empty_;
    std::vector<std::size_t> arm_start_, arm_list_;  // the arms from each node, in one array
    std::vector<std::size_t> arms_;                  // the arms, by segment

    // the segments of both sides numbered in turn, and those flagged for
    // the fallback
    std::vector<std::size_t> run_first_[2];
    std::size_t segment_count_ = 0;
    std::vector<char> flagged_;        // per segment: it comes near another
    // per probe: an arm that does not keep clear of the segments that cross
    // its own (asked of those and what is near its own), or of something
    // else (asked of everything its segment's list holds)
    enum : char { kSettled, kCrossed, kWhole };
    std::vector<char> flagged_probe_;
    std::vector<char> flagged_any_;  // per probe: flagged for either reason (and not empty)
    std::vector<std::pair<std::size_t, std::uint64_t>> crossing_found_;
    // the pairs of segments of the two sides that touch, both ways round, by the first
    std::vector<std::pair<std::uint64_t, std::uint64_t>> touching_;

    // the fallback: per probe segment the list of segments near it
    static constexpr std::uint32_t kNoList = 0xffffffffu;
    std::vector<std::uint32_t> partner_slot_;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> partners_;
    std::vector<char> standing_;  // per segment: 1 where it stands as it is in the result, 2 where not
    std::vector<char> swept_;     // the probes whose lists are long (met through a tree of boxes)
    std::vector<std::uint64_t> listed_;  // the segments in the lists of swept probes
    std::vector<std::array<const std::vector<std::uint64_t> *, 2>> lists_of_;
    // the pairs of segments near each other (flag_near()), and per segment
    // the list of those near it (near_lists())
    std::vector<std::pair<std::uint64_t, std::uint64_t>> near_found_;
    std::vector<std::uint32_t> near_slot_;
    std::vector<std::vector<std::uint64_t>> near_lists_;
    // per arm flagged for its crossings, its own list
    std::vector<std::uint32_t> own_slot_;
    std::vector<std::vector<std::uint64_t>> own_lists_;
    std::vector<std::uint64_t> near_;
};

// ---------------------------------------------------------------- the probes

// Each node's point in the result; false when no node moves.
bool RoundingCheck::round_nodes() {
    at_.resize(nodes_.size());
    bool any = false;
    for (std::size_t v = 0; v < nodes_.size(); ++v) {
        at_[v] = nodes_[v].moved ? grid_.snap(nodes_[v].at) : nodes_[v].at;
        any = any || nodes_[v].moved;
    }
    return any;
}

// The box of a moved node (once): its cell and the exact crossing's place.
// False where two crossings round onto one point, or the box is not finite.
bool RoundingCheck::box_of(std::size_t v) {
    if (boxed_[v] != npos) return true;
    boxed_[v] = probes_.size();
    if (!landing_.emplace(at_[v], v).second) return false;
    const Cell cx = grid_.rounding_cell(at_[v].x), cy = grid_.rounding_cell(at_[v].y);
    Envelope e = nodes_[v].near;
    e.add(Pt{cx.lo, cy.lo});
    e.add(Pt{cx.hi, cy.hi});
    if (!std::isfinite(e.xmin) || !std::isfinite(e.xmax) || !std::isfinite(e.ymin) || !std::isfinite(e.ymax))
        return false;
    first_.push_back(pts_.size());
    pts_.insert(pts_.end(), {Pt{e.xmin, e.ymin}, Pt{e.xmax, e.ymin}, Pt{e.xmax, e.ymax}, Pt{e.xmin, e.ymax}});
    probes_.push_back(Probe{v, npos, 0, Segment{0, 0}, false, true});
    return true;
}

void RoundingCheck::arm(std::size_t v, const Pt &to, std::size_t far, int side, const Segment &seg, bool forward) {
    first_.push_back(pts_.size());
    pts_.insert(pts_.end(), {at_[v], to});
    probes_.push_back(Probe{v, far, side, seg, forward, false});
}

// A box per moved node and an arm per end of a kept piece at one, then the
// fixed stretches.
bool RoundingCheck::make_probes() {
    boxed_.assign(nodes_.size(), npos);
    landing_.reserve(nodes_.size());
    // (two arms and two fixed stretches at most per kept piece, a box per node)
    probes_.reserve(4 * pieces_.size() + nodes_.size());
    first_.reserve(probes_.capacity());
    pts_.reserve(8 * pieces_.size() + 4 * nodes_.size());
    for (const KeptPiece &e : pieces_) {
        if (e.k == npos || e.vanishes) continue;
        const std::vector<Event> &ev = g_.events(e.side, e.run);
        const Event &from = ev[e.k], &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
        const bool mf = nodes_[from.node].moved, mt = nodes_[to.node].moved;
        if (!mf && !mt) continue;
        if ((mf && !box_of(from.node)) || (mt && !box_of(to.node))) return false;
        const PointRun &l = g_.loop(e.side, e.run);
        const std::size_t n = l.size(), count = g_.piece_count(e.side, e.run, e.k), f = next_of(from.seg, n);
        if (mf) {
            arm(from.node, count ? l[f] : at_[to.node], count ? npos : to.node, e.side, Segment{e.run, from.seg},
                true);
            if (count) probes_.back().beyond = count > 1 ? l[next_of(f, n)] : at_[to.node];
        }
        if (mt) {
            arm(to.node, count ? l[(f + count - 1) % n] : at_[from.node], count ? npos : from.node, e.side,
                Segment{e.run, to.seg}, false);
            if (count) probes_.back().beyond = count > 1 ? l[(f + count - 2) % n] : at_[from.node];
        }
        if (mf && mt && !count) {
            // one edge between two moved points: its two arms are twins
            const std::size_t back = probes_.size() - 1;
            twin_.resize(probes_.size(), npos);
            twin_[back - 1] = back;
            twin_[back] = back - 1;
        }
    }
    add_fixed_stretches();
    twin_.resize(probes_.size(), npos);
    box_probes();
    return true;
}

// The kept stretches that stay on segments holding a moving crossing.
void RoundingCheck::add_fixed_stretches() {
    for (const KeptPiece &e : pieces_) {
        if (e.k == npos || e.vanishes) continue;
        const std::vector<Event> &ev = g_.events(e.side, e.run);
        const Event &from = ev[e.k], &to = ev[e.k + 1 < ev.size() ? e.k + 1 : 0];
        const bool mf = nodes_[from.node].moved, mt = nodes_[to.node].moved;
        const PointRun &l = g_.loop(e.side, e.run);
        const std::size_t n = l.size(), count = g_.piece_count(e.side, e.run, e.k), f = next_of(from.seg, n);
        const auto fixed = [&](const Pt &a, const Pt &b, std::size_t seg) {
            if (!g_.cut_segment(e.side, Segment{e.run, seg})) return;
            first_.push_back(pts_.size());
            pts_.insert(pts_.end(), {a, b});
            Probe p{npos, npos, e.side, Segment{e.run, seg}, true, false};
            p.fixed = true;
            probes_.push_back(p);
        };
        if (count == 0) {
            if (!mf && !mt) fixed(at_[from.node], at_[to.node], from.seg);
            continue;
        }
        if (!mf) fixed(at_[from.node], l[f], from.seg);
        if (!mt) fixed(l[(f + count - 1) % n], at_[to.node], (f + count - 1) % n);
    }
}

// A node that rounds onto the vertex its arm runs to (the arm shrinks to
// nothing): its ring goes on from that vertex, along the other arm. False
// where an arm between two nodes shrinks, or such a node has not two or
// four arms.
bool RoundingCheck::note_landings() {
    lands_.assign(nodes_.size(), Pt{NAN, NAN});
    std::vector<int> arm_count(nodes_.size(), 0);
    empty_.assign(probes_.size(), 0);
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (probes_[i].box || probes_[i].fixed) continue;
        ++arm_count[probes_[i].node];
        if (start(i) != end(i)) continue;
        if (probes_[i].far != npos) return false;
        empty_[i] = 1;
        lands_[probes_[i].node] = start(i);
    }
    for (std::size_t v = 0; v < nodes_.size(); ++v)
        if (!std::isnan(lands_[v].x) && arm_count[v] != 2 && arm_count[v] != 4) return false;
    return true;
}

void RoundingCheck::index_arms() {
    arm_start_.assign(nodes_.size() + 1, 0);
    for (std::size_t i = 0; i < probes_.size(); ++i)
        if (is_arm(i)) ++arm_start_[probes_[i].node + 1];
    for (std::size_t v = 0; v < nodes_.size(); ++v) arm_start_[v + 1] += arm_start_[v];
    arm_list_.resize(arm_start_.back());
    std::vector<std::size_t> fill(arm_start_.begin(), arm_start_.end() - 1);
    for (std::size_t i = 0; i < probes_.size(); ++i)
        if (is_arm(i)) arm_list_[fill[probes_[i].node]++] = i;
}

void RoundingCheck::box_probes() {
    boxes_.resize(probes_.size());
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        Envelope e = Envelope::none();
        for (std::size_t c = 0; c < (probes_[i].box ? 4u : 2u); ++c) e.add(pts_[first_[i] + c]);
        boxes_[i] = e;
    }
}

int RoundingCheck::exact_turn(const Probe &p, const Probe &q) const {
    const ChainIndex &ip = g_.index(p.side), &iq = g_.index(q.side);
    return detail::cross_sign(ip.from(p.seg), ip.to(p.seg), iq.from(q.seg), iq.to(q.seg)) * (p.forward ? 1 : -1) *
           (q.forward ? 1 : -1);
}

// ---------------------------------------------------------------- the turns

// Arms from one point make the turns the crossing segments make there, and
// none runs along another.
bool RoundingCheck::arms_turn_as_segments() const {
    for (std::size_t v = 0; v < nodes_.size(); ++v) {
        const ArmRange from = arms_of(v);
        for (const std::size_t *a = from.begin(); a != from.end(); ++a)
            for (const std::size_t *b = a + 1; b != from.end(); ++b) {
                const Probe &p = probes_[*a], &q = probes_[*b];
                const Pt o = at_[p.node], pe = end(*a), qe = end(*b);
                const int turn = detail::orient(o, pe, qe);
                if (turn == 0) {
                    const bool same_way = pe.x != o.x ? (pe.x > o.x) == (qe.x > o.x) : (pe.y > o.y) == (qe.y > o.y);
                    if (same_way) return false;
                    continue;
                }
                if (p.side == q.side) continue;
                if (exact_turn(p, q) != turn) return false;
            }
    }
    return true;
}

// Where a node rounds onto the vertex an arm runs to, its ring goes on from
// there as that arm's piece does: in the arm's place among the node's other
// arms, not back along one.
bool RoundingCheck::landed_rings_turn_as_pieces() const {
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (!empty_[i]) continue;
        const Probe &d = probes_[i];
        const Pt v = start(i), o = d.beyond;
        for (std::size_t k : arms_of(d.node)) {
            const Probe &q = probes_[k];
            const Pt qe = end(k);
            if (back_along(v, qe, o)) return false;
            if (q.side == d.side) continue;
            if (detail::orient(v, qe, o) != exact_turn(q, d)) return false;
        }
    }
    return true;
}

// Arms that end at one point keep there the turns their segments make.
bool RoundingCheck::arms_ending_together_turn_as_segments() const {
    // pair of arms pa, qb that end at one point, pa made first
    const auto turn_alike = [&](std::size_t pa, std::size_t qb) {
        const Probe &p = probes_[pa], &q = probes_[qb];
        if (p.node == q.node || p.far == q.node) return true;
        // (two arms to one moved node: its own arms, back to theirs,
        // are asked how they turn there)
        if (p.far != npos && p.far == q.far && nodes_[p.far].moved) return true;
        const Pt e = end(pa);
        const int turn = detail::orient(e, at_[p.node], at_[q.node]);
        // two pieces of one segment on either side of a point they
        // both end at: the segment passes straight through it, and
        // so must the arms
        if (p.far != npos && p.far == q.far && p.side == q.side && same(p.seg, q.seg)) {
            const Pt u = at_[p.node], w = at_[q.node];
            const bool apart = u.x != e.x ? (u.x < e.x) != (w.x < e.x) : (u.y < e.y) != (w.y < e.y);
            if (turn == 0 && apart) return true;
            return false;
        }
        // two arms to the vertex where their ring goes from one
        // segment to the next (no other piece meets there): the ring
        // may turn there either way, but not back along itself
        if (p.far == npos && q.far == npos && p.side == q.side && adjacent(p.side, p.seg, q.seg)) {
            if (turn == 0 && back_along(e, at_[p.node], at_[q.node])) return false;
            return true;
        }
        // from the end back along each arm's segment
        if (turn == 0 || exact_turn(p, q) != turn) return false;
        return true;
    };
    // (grouped by their ends through a table of the ends, each group a
    // chain; each pair asked with the arm made first as p). Arms to a moved
    // node only ask the table: two of them end together only at that node
    // (two moved nodes round onto one point nowhere), where its own arms are
    // asked.
    std::vector<std::size_t> arms, to_moved;
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (!is_arm(i)) continue;
        const std::size_t far = probes_[i].far;
        (far != npos && nodes_[far].moved ? to_moved : arms).push_back(i);
    }
    std::size_t size = 16;
    int bits = 4;
    for (; size < 2 * arms.size(); ++bits) size *= 2;
    std::vector<std::size_t> table(size, npos), next(arms.size(), npos);
    // (the top bits of a product, which every bit of the end sways)
    const auto slot = [bits](const Pt &e) {
        std::uint64_t x, y;
        const double ex = e.x + 0.0, ey = e.y + 0.0;  // (-0 as 0)
        std::memcpy(&x, &ex, sizeof x);
        std::memcpy(&y, &ey, sizeof y);
        const std::uint64_t h = ((x ^ (y >> 29) ^ (y << 35)) * 0x9e3779b97f4a7c15ull) ^ y;
        return static_cast<std::size_t>((h * 0xc2b2ae3d27d4eb4full) >> (64 - bits));
    };
    const auto find = [&](const Pt &e) {
        std::size_t h = slot(e);
        while (table[h] != npos && end(arms[table[h]]) != e) h = (h + 1) & (size - 1);
        return h;
    };
    for (std::size_t a = 0; a < arms.size(); ++a) {
        const std::size_t h = find(end(arms[a]));
        next[a] = table[h];
        table[h] = a;
    }
    for (std::size_t h = 0; h < size; ++h)
        for (std::size_t b = table[h]; b != npos; b = next[b])
            for (std::size_t a = next[b]; a != npos; a = next[a])
                if (!turn_alike(arms[a], arms[b])) return false;
    for (std::size_t m : to_moved)
        for (std::size_t b = table[find(end(m))]; b != npos; b = next[b])
            if (!(m < arms[b] ? turn_alike(m, arms[b]) : turn_alike(arms[b], m))) return false;
    return true;
}

// ---------------------------------------------------------------- the quick test

void RoundingCheck::sort_arms() {
    std::vector<Keyed> by_seg;
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (!is_arm(i)) continue;
        const Probe &p = probes_[i];
        by_seg.emplace_back((std::uint64_t(p.side) << 63) | (std::uint64_t(p.seg.run) << 32) | p.seg.index, i);
    }
    sort_by_key(by_seg);
    arms_.resize(by_seg.size());
    for (std::size_t k = 0; k < by_seg.size(); ++k) arms_[k] = by_seg[k].second;
}

// Flags the segments of the pairs (of sides s and t) that come within
// `apart` of each other.
void RoundingCheck::flag_near(const std::vector<ChainIndex::Touch> &pairs, int s, int t, double apart) {
    const ChainIndex &is = g_.index(s), &it = g_.index(t);
    for (const ChainIndex::Touch &c : pairs)
        if (detail::end_distance2(is.from(c.a), is.to(c.a), it.from(c.b), it.to(c.b)) <= apart * apart) {
            flagged_[number(key(s, c.a))] = 1;
            flagged_[number(key(t, c.b))] = 1;
            near_found_.emplace_back(key(s, c.a), key(t, c.b));
        }
}

// Flags the segments that come within twice the farthest a rounded point
// moves of a segment they do not meet (√2 steps: a rounded point's cell and
// the sliver its arm sweeps lie that near the exact segment, an arm half as
// near). Where the pairs near each other were too many to keep, the
// indexes are asked again for the pairs that near.
void RoundingCheck::flag_near_pairs() {
    const double apart = g_.reach() * (1.42 / 1.5);
    flag_near(g_.contacts().nears, 0, 1, apart);
    flag_near(g_.side(0).near_pairs(), 0, 0, apart);
    flag_near(g_.side(1).near_pairs(), 1, 1, apart);
    for (int s = 0; s < 2; ++s) {
        if (!g_.side(s).crowded()) continue;
        NearPairs near;
        g_.index(s).visit_self_near(apart, near);
        flag_near(near.pairs, s, s, apart);
    }
    if (g_.contacts().crowded) {
        NearPairs near;
        g_.index(0).visit_near(g_.index(1), apart, near);
        flag_near(near.pairs, 0, 1, apart);
    }
}

// Whether two segments that do not meet keep the rounding's reach.
bool RoundingCheck::far_from(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2) const {
    if (detail::segment_contact(p1, p2, q1, q2) != Contact::kApart) return false;
    return detail::end_distance2(p1, p2, q1, q2) > 1.01 * g_.reach() * g_.reach();
}

// Whether an arm keeps the reach from the segments before and after its
// own (or, where it ends at one, turns there as its segment does), and does
// not end at an input point of the other boundary.
bool RoundingCheck::arm_ends_clear(std::size_t i) const {
    const Probe &p = probes_[i];
    const Pt x = start(i), e = end(i);
    const int s = p.side;
    const ChainIndex &own = g_.index(s);
    const std::size_t n = g_.loop(s, p.seg.run).size();
    const Segment prev{p.seg.run, prev_of(p.seg.index, n)}, next{p.seg.run, next_of(p.seg.index, n)};
    const Pt a1 = own.from(p.seg), a2 = own.to(p.seg);
    for (const Segment &g : {prev, next}) {
        const Pt g1 = own.from(g), g2 = own.to(g);
        if (p.far == npos && (g1 == e || g2 == e)) {
            // the ring goes on from e along g: the same turn as from the
            // exact crossing
            const Pt o = g1 == e ? g2 : g1;
            const int exact = detail::cross_sign(a1, a2, e, o) * (p.forward ? 1 : -1);
            if (exact == 0 || detail::orient(x, e, o) != exact) return false;
            continue;
        }
        if (!far_from(x, e, g1, g2)) return false;
    }
    if (p.far != npos && nodes_[p.far].exact) return false;
    return true;
}

// Flags the arms [g, h) of arms_, all on one segment, that do not keep
// clear of the other points on it: an input point there (but the arm's own
// nodes), or a segment crossing it there that comes within the reach of the
// arm; and those whose ends are not clear. A long segment holds many
// crossings: the crossing segments are asked where their boxes, grown by
// twice the reach, meet the arm's (farther ones keep the reach, in double
// too).
void RoundingCheck::flag_arms_on_segment(std::size_t g, std::size_t h) {
    for (std::size_t k = g; k < h; ++k)
        if (primary(arms_[k]) && !arm_ends_clear(arms_[k])) flagged_probe_[arms_[k]] = kWhole;
    const Probe &p0 = probes_[arms_[g]];
    const int s = p0.side;
    const ChainIndex &own = g_.index(s), &other = g_.index(1 - s);
    const std::vector<Event> &ev = g_.events(s, p0.seg.run);
    auto it = std::lower_bound(ev.begin(), ev.end(), p0.seg.index,
                               [](const Event &f, std::size_t k) { return f.seg < k; });
    std::vector<const Event *> touched, crossed;  // the input points on it, and its crossings
    for (; it != ev.end() && it->seg == p0.seg.index; ++it) (it->kind != kCrossing ? touched : crossed).push_back(&*it);
    // (an arm lies where the result will have it; what stands for a
    // crossing segment, its arms and its fixed stretches, keeps within half
    // a step's diagonal of it, and so do the cells of the arm's rounded ends
    // and its sliver of the arm: an arm a little farther from the segment
    // than that meets none of them)
    const double kept_off = g_.reach() * (0.75 / 1.5);  // a little over half a step's diagonal
    const auto meets = [&](std::size_t i, const Event &c) {
        const Probe &p = probes_[i];
        if (c.node == p.node || c.node == p.far) return true;
        const Pt a1 = start(i), a2 = end(i), t1 = other.from(c.other), t2 = other.to(c.other);
        return detail::segment_contact(a1, a2, t1, t2) == Contact::kApart &&
               detail::end_distance2(a1, a2, t1, t2) > kept_off * kept_off;
    };
    if ((h - g) * (crossed.size() + touched.size()) <= 64) {
        for (std::size_t k = g; k < h; ++k) {
            if (!primary(arms_[k])) continue;
            const Probe &p = probes_[arms_[k]];
            for (const Event *v : touched)
                if (v->node != p.node && v->node != p.far) flagged_probe_[arms_[k]] = kWhole;
            for (const Event *c : crossed)
                if (!meets(arms_[k], *c)) flag_crossing(arms_[k], 1 - s, c->other);
        }
        return;
    }
    // Many: each crossing segment, and each input point, asked of the arms
    // along the stretch of this segment where they can come within that
    // reach of it (a point at distance d along the segment from where a
    // segment crosses or touches it lies d sin(angle) from that segment's
    // line, an arm's points within the reach of this segment), found by a
    // sweep of the places along the segment. At an input point the segments
    // of the other operand that touch this one are asked, the most nearly
    // parallel first.
    const Pt a1 = own.from(p0.seg), a2 = own.to(p0.seg);
    const double dx = a2.x - a1.x, dy = a2.y - a1.y, length = std::sqrt(dx * dx + dy * dy);
    const double slack = 1e-9 + 3 * g_.reach() / length;
    const auto sine_of = [&](const Pt &t1, const Pt &t2) {
        const double ux = t2.x - t1.x, uy = t2.y - t1.y;
        return std::fabs(dx * uy - dy * ux) / (length * std::sqrt(ux * ux + uy * uy));
    };
    const auto window = [&](double at, double err, double sine) {
        const double w = (kept_off + 2 * g_.reach()) * 1.01 / (length * sine) + slack + err;
        return std::isfinite(w) ? std::pair<double, double>(at - w, at + w)
                                : std::pair<double, double>(-INFINITY, INFINITY);
    };
    // (the points on it by node, to find an arm's ends among them)
    std::vector<std::pair<std::size_t, const Event *>> by_node;
    for (const std::vector<const Event *> *list : {&crossed, &touched})
        for (const Event *e : *list) by_node.emplace_back(e->node, e);
    std::sort(by_node.begin(), by_node.end(), [](const auto &l, const auto &r) { return l.first < r.first; });
    const auto place = [&](std::size_t node, double fallback) {
        const auto at = std::lower_bound(by_node.begin(), by_node.end(), node,
                                         [](const auto &l, std::size_t v) { return l.first < v; });
        if (at == by_node.end() || at->first != node) return std::make_pair(fallback, 1.0);
        const Event &e = *at->second;
        // (an input point's place: a quotient of differences, a few units of rounding)
        return std::make_pair(e.kind == kVertex ? 0.0 : e.t, e.kind == kCrossing ? e.err : 8 * DBL_EPSILON);
    };
    std::vector<std::pair<double, double>> arm_span(h - g), cross_span(crossed.size()), touch_span(touched.size());
    for (std::size_t k = g; k < h; ++k) {
        const Probe &p = probes_[arms_[k]];
        const auto from = place(p.node, 0.5);
        const auto to = p.far != npos ? place(p.far, p.forward ? 1.0 : 0.0)
                                      : std::pair<double, double>(p.forward ? 1.0 : 0.0, 0.0);
        const double err = from.second + to.second + slack;
        arm_span[k - g] = {std::min(from.first, to.first) - err, std::max(from.first, to.first) + err};
    }
    for (std::size_t c = 0; c < crossed.size(); ++c)
        cross_span[c] = window(crossed[c]->t, crossed[c]->err,
                               sine_of(other.from(crossed[c]->other), other.to(crossed[c]->other)));
    if (!touched.empty()) {
        double sine = INFINITY;
        const std::uint64_t me = key(s, p0.seg);
        const auto range = std::equal_range(touching_.begin(), touching_.end(), std::make_pair(me, std::uint64_t(0)),
                                            [](const auto &l, const auto &r) { return l.first < r.first; });
        for (auto t = range.first; t != range.second; ++t) {
            const auto sg = seg_of(t->second);
            sine = std::min(sine, sine_of(g_.index(sg.first).from(sg.second), g_.index(sg.first).to(sg.second)));
        }
        if (range.first == range.second) sine = 0;
        for (std::size_t v = 0; v < touched.size(); ++v) {
            const auto at = place(touched[v]->node, 0.5);
            touch_span[v] = window(at.first, at.second, sine);
        }
    }
    for_meeting_spans(arm_span, touch_span, [&](std::size_t k, std::size_t v) {
        if (!primary(arms_[g + k])) return;
        const Probe &p = probes_[arms_[g + k]];
        if (touched[v]->node != p.node && touched[v]->node != p.far) flagged_probe_[arms_[g + k]] = kWhole;
    });
    for_meeting_spans(arm_span, cross_span, [&](std::size_t k, std::size_t c) {
        if (primary(arms_[g + k]) && !meets(arms_[g + k], *crossed[c]))
            flag_crossing(arms_[g + k], 1 - s, crossed[c]->other);
    });
}

// Flags the arms that do not keep the rounding's reach from the segments
// that cross or continue their own (but where one ends at one, turning
// there as its segment does).
void RoundingCheck::flag_arms_not_clear() {
    const auto seg_less = [&](std::size_t l, std::size_t r) {
        const Probe &p = probes_[l], &q = probes_[r];
        if (p.side != q.side) return p.side < q.side;
        if (p.seg.run != q.seg.run) return p.seg.run < q.seg.run;
        return p.seg.index < q.seg.index;
    };
    for (std::size_t g = 0, h; g < arms_.size(); g = h) {
        h = g + 1;
        while (h < arms_.size() && !seg_less(arms_[g], arms_[h])) ++h;
        flag_arms_on_segment(g, h);
    }
    // (a twin as the arm made first: the same edge)
    for (std::size_t i : arms_)
        if (!primary(i)) flagged_probe_[i] = flagged_probe_[twin_[i]];
    const std::size_t found = crossing_found_.size();
    for (std::size_t f = 0; f < found; ++f) {
        const std::size_t t = twin_[crossing_found_[f].first];
        if (t != npos) crossing_found_.emplace_back(t, crossing_found_[f].second);
    }
}

// Most often no two segments come near each other and every arm keeps
// clear of the segments that cross or continue its own: then no edge can
// pass through a rounded point's cell or an arm's sliver. This holds probe
// by probe: a probe on a segment that comes near no other (an arm besides
// keeping clear) meets nothing but what is expected (what stands for a
// segment keeps within half the distance of two segments near each
// other), so only the other probes (flagged) go to the fallback's tests,
// which meet each with everything near its segments. True where some probe
// is flagged.
bool RoundingCheck::flag_segments() {
    for (int s = 0; s < 2; ++s) {
        const ChainIndex &index = g_.index(s);
        for (std::size_t r = 0; r < index.runs(); ++r) {
            run_first_[s].push_back(segment_count_);
            segment_count_ += index.segments(r);
        }
    }
    flagged_.assign(segment_count_, 0);
    flagged_probe_.assign(probes_.size(), 0);
    for (const ChainIndex::Touch &t : g_.contacts().touches) {
        touching_.emplace_back(key(0, t.a), key(1, t.b));
        touching_.emplace_back(key(1, t.b), key(0, t.a));
    }
    std::sort(touching_.begin(), touching_.end());
    flag_near_pairs();
    flag_arms_not_clear();
    bool any = false;
    flagged_any_.resize(probes_.size());
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        flagged_any_[i] = !empty_[i] && flag_of(i);
        any = any || flagged_any_[i];
    }
    return any;
}

bool RoundingCheck::flag_of(std::size_t i) const {
    const Probe &p = probes_[i];
    if (flagged_probe_[i]) return true;
    if (!p.box) return flagged_[number(key(p.side, p.seg))] != 0;
    return flagged_[number(key(0, nodes_[p.node].on[0]))] || flagged_[number(key(1, nodes_[p.node].on[1]))];
}

// ---------------------------------------------------------------- the fallback: the pair search

// A list for each segment of a probe flagged as a whole (the segments are
// numbered by flag_segments()).
void RoundingCheck::make_lists() {
    partner_slot_.assign(segment_count_, kNoList);
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (empty_[i] || flagged_probe_[i] != kWhole) continue;
        probe_segments(i, [&](std::uint64_t k) {
            std::uint32_t &slot = partner_slot_[number(k)];
            if (slot != kNoList) return;
            slot = static_cast<std::uint32_t>(partners_.size());
            partners_.emplace_back(k, std::vector<std::uint64_t>());
        });
    }
}

void RoundingCheck::link(int s, const Segment &g, int t, const Segment &h) {
    if (std::vector<std::uint64_t> *l = partners_of(key(s, g))) l->push_back(key(t, h));
}

// The segments that meet a probe's segment or come within the rounding's
// reach of it, as found with the contacts.
void RoundingCheck::link_known_pairs() {
    const Contacts &c = g_.contacts();
    for (const auto *list : {&c.crossings, &c.touches, &c.nears})
        for (const ChainIndex::Touch &t : *list) {
            link(0, t.a, 1, t.b);
            link(1, t.b, 0, t.a);
        }
    for (int s = 0; s < 2; ++s)
        for (const ChainIndex::Touch &t : g_.side(s).near_pairs()) {
            link(s, t.a, s, t.b);
            link(s, t.b, s, t.a);
        }
}

// Where the pairs near each other were too many to keep: asked along the
// segment of the index itself, or, where most of an index's segments would
// be asked, all its pairs found in one pass instead (an operand near
// itself everywhere).
void RoundingCheck::link_crowded_pairs() {
    std::size_t asked[2] = {0, 0}, segments[2] = {0, 0};
    for (const auto &entry : partners_) ++asked[entry.first >> 63];
    for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < g_.index(s).runs(); ++r) segments[s] += g_.index(s).segments(r);
    const double margin = g_.reach() * (1 + 1e-9);  // every pair a walk along a segment finds, and more
    const auto crowded = [&](int s, int t) { return t == s ? g_.side(s).crowded() : g_.contacts().crowded; };
    bool whole[2][2] = {{false, false}, {false, false}};  // [side asking][index asked]
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) {
            if (!crowded(s, t) || 8 * asked[s] < segments[t]) continue;
            whole[s][t] = true;
            std::vector<ChainIndex::Touch> pairs;
            if (t == s) {
                pairs = self_pairs(g_.index(s), margin);
            } else {
                PairCollector collect;
                g_.index(0).visit_near(g_.index(1), margin, collect);
                pairs = std::move(collect.pairs);
            }
            const int u = t == s ? s : 0, w = t == s ? s : 1;  // the sides of a pair's two segments
            for (const ChainIndex::Touch &c : pairs) {
                if (u == s) link(u, c.a, w, c.b);
                if (w == s) link(w, c.b, u, c.a);
            }
        }
    for (auto &entry : partners_) {
        const auto sg = seg_of(entry.first);
        const int s = sg.first;
        const Pt g1 = g_.index(s).from(sg.second), g2 = g_.index(s).to(sg.second);
        for (int t = 0; t < 2; ++t) {
            if (!crowded(s, t) || whole[s][t]) continue;
            Collect collect;
            g_.index(t).visit_segment(g1, g2, g_.reach(), collect);
            for (const Segment &h : collect.found) entry.second.push_back(key(t, h));
        }
    }
}

// The segments near each probe's: the segments themselves, their
// neighbours along their rings, and the segments that meet them or come
// within the rounding's reach of them. An edge that a rounded point or an
// arm from it meets comes that near the arm's segment: only these are
// asked.
void RoundingCheck::list_near_segments() {
    make_lists();
    link_known_pairs();
    link_crowded_pairs();
    for (auto &entry : partners_) {
        const auto sg = seg_of(entry.first);
        const std::size_t n = g_.loop(sg.first, sg.second.run).size();
        entry.second.push_back(entry.first);
        entry.second.push_back(key(sg.first, Segment{sg.second.run, prev_of(sg.second.index, n)}));
        entry.second.push_back(key(sg.first, Segment{sg.second.run, next_of(sg.second.index, n)}));
    }
    sort_lists();
}

// A probe whose segments' lists are short meets the segments in them one
// by one. A probe on a segment near many others (a long segment crossing
// many) meets only those whose boxes meet its own, found through a tree of
// the boxes, each asked whether it is in the probe's lists: so a long
// segment costs what the pairs that come near cost, not their square. The
// lists of such a probe's segments are sorted, so that a segment is looked
// up in them by bisection.
void RoundingCheck::sort_lists() {
    // every list sorted (a probe's segments looked up once), so that a
    // probe's near segments are its lists merged
    for (auto &entry : partners_) {
        std::vector<std::uint64_t> &l = entry.second;
        if (std::is_sorted(l.begin(), l.end())) continue;
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
    near_lists();
    crossing_lists();
    lists_of_.assign(probes_.size(), {nullptr, nullptr});
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (empty_[i]) continue;
        if (flagged_probe_[i] == kCrossed) {
            lists_of_[i][0] = &own_lists_[own_slot_[i]];
            continue;
        }
        int c = 0;
        probe_segments(i, [&](std::uint64_t g) {
            if (flagged_probe_[i] == kWhole) {
                lists_of_[i][c++] = partners_of(g);
            } else if (near_slot_[number(g)] != kNoList) {
                lists_of_[i][c++] = &near_lists_[near_slot_[number(g)]];
            }
        });
    }
    constexpr std::size_t kListed = 64;
    swept_.assign(probes_.size(), 0);
    // (each list taken once; per segment: whether it is listed)
    std::unordered_set<const std::vector<std::uint64_t> *> taken;
    std::vector<char> done(segment_count_, 0);
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (empty_[i]) continue;
        std::size_t size = 0;
        for (const std::vector<std::uint64_t> *l : lists_of_[i]) size += l ? l->size() : 0;
        if (size <= kListed) continue;
        swept_[i] = 1;
        for (const std::vector<std::uint64_t> *l : lists_of_[i])
            if (l && taken.insert(l).second)
                for (std::uint64_t k : *l) {
                    if (done[number(k)]) continue;
                    done[number(k)] = 1;
                    listed_.push_back(k);
                }
    }
    std::sort(listed_.begin(), listed_.end());
    standing_.assign(segment_count_, 0);
}

// The lists of the arms that do not keep clear of segments crossing their
// own: those segments, what the near list of their own segment holds, and
// their own segment and its neighbours.
void RoundingCheck::crossing_lists() {
    own_slot_.assign(probes_.size(), kNoList);
    std::sort(crossing_found_.begin(), crossing_found_.end());
    for (std::size_t f = 0; f < crossing_found_.size();) {
        const std::size_t i = crossing_found_[f].first;
        std::vector<std::uint64_t> l;
        for (; f < crossing_found_.size() && crossing_found_[f].first == i; ++f) l.push_back(crossing_found_[f].second);
        if (flagged_probe_[i] != kCrossed) continue;
        const std::uint64_t g = key(probes_[i].side, probes_[i].seg);
        if (near_slot_[number(g)] != kNoList) {
            const std::vector<std::uint64_t> &n = near_lists_[near_slot_[number(g)]];
            l.insert(l.end(), n.begin(), n.end());
        }
        const auto sg = seg_of(g);
        const std::size_t n = g_.loop(sg.first, sg.second.run).size();
        l.insert(l.end(), {g, key(sg.first, Segment{sg.second.run, prev_of(sg.second.index, n)}),
                           key(sg.first, Segment{sg.second.run, next_of(sg.second.index, n)})});
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
        own_slot_[i] = static_cast<std::uint32_t>(own_lists_.size());
        own_lists_.push_back(std::move(l));
    }
}

// The lists of the probes flagged only because their segments come near
// others: the segments each comes near (what crosses it or goes on from it,
// and its own other probes, its arms keep clear of). Each holds the other.
void RoundingCheck::near_lists() {
    near_slot_.assign(segment_count_, kNoList);
    const auto list = [&](std::uint64_t g) -> std::vector<std::uint64_t> & {
        std::uint32_t &slot = near_slot_[number(g)];
        if (slot == kNoList) {
            slot = static_cast<std::uint32_t>(near_lists_.size());
            near_lists_.emplace_back();
        }
        return near_lists_[slot];
    };
    for (const auto &pair : near_found_) {
        list(pair.first).push_back(pair.second);
        list(pair.second).push_back(pair.first);
    }
    for (std::vector<std::uint64_t> &l : near_lists_) {
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
}

// Whether a segment stands as it is in the result: kept, and holding no
// moving crossing (found once per segment).
bool RoundingCheck::stands(std::uint64_t k) {
    char &c = standing_[number(k)];
    if (!c) {
        const auto sg = seg_of(k);
        c = g_.cut_segment(sg.first, sg.second) || !g_.kept_segment(sg.first, sg.second) ? 2 : 1;
    }
    return c == 1;
}

// The segments near probe i: its segments' lists merged.
const std::vector<std::uint64_t> &RoundingCheck::near_probe(std::size_t i) {
    const std::vector<std::uint64_t> &l0 = *lists_of_[i][0];
    if (!lists_of_[i][1]) return l0;
    const std::vector<std::uint64_t> &l1 = *lists_of_[i][1];
    near_.clear();
    std::set_union(l0.begin(), l0.end(), l1.begin(), l1.end(), std::back_inserter(near_));
    return near_;
}

bool RoundingCheck::is_near(std::size_t i, std::uint64_t k) const {
    for (const std::vector<std::uint64_t> *l : lists_of_[i])
        if (l && std::binary_search(l->begin(), l->end(), k)) return true;
    return false;
}

Envelope RoundingCheck::segment_box(std::uint64_t k) const {
    const auto sg = seg_of(k);
    const ChainIndex &index = g_.index(sg.first);
    Envelope e = Envelope::none();
    e.add(index.from(sg.second));
    e.add(index.to(sg.second));
    return e;
}

// ---------------------------------------------------------------- the fallback: the contact tests

// Whether a probe (an arm or a box) keeps clear of the kept segment k near
// it: segments holding a moving crossing are stood for by their arms and
// fixed stretches; the crossing segments at an arm's ends, and its own, are
// expected.
bool RoundingCheck::probe_meets_segment(std::size_t i, std::uint64_t k) const {
    const Probe &p = probes_[i];
    const Pt *q = &pts_[first_[i]];
    const auto sg = seg_of(k);
    const int side = sg.first;
    const Segment b = sg.second;
    if (same(nodes_[p.node].on[side], b)) return true;
    if (!p.box && p.side == side && same(p.seg, b)) return true;
    if (!p.box && p.far != npos && !nodes_[p.far].exact && same(nodes_[p.far].on[side], b)) return true;
    const ChainIndex &index = g_.index(side);
    const Pt s1 = index.from(b), s2 = index.to(b);
    if (p.box) {
        if (!box_meets(q, s1, s2)) return true;
        // a segment from the far end of one of the node's arms, not
        // turning into the sliver between the arm and the exact piece
        bool fine = false;
        for (std::size_t k2 : arms_of(p.node)) {
            const Probe &a = probes_[k2];
            const Pt x = start(k2), e = end(k2);
            if (s1 != e && s2 != e) continue;
            const Pt o = s1 == e ? s2 : s1;
            const ChainIndex &ia = g_.index(a.side);
            const int exact = detail::cross_sign(ia.from(a.seg), ia.to(a.seg), e, o) * (a.forward ? -1 : 1);
            fine = fine || (exact != 0 && detail::orient(e, x, o) == exact);
        }
        // a segment going on from the vertex the node rounds onto, not
        // back along one of its arms
        const Pt v = lands_[p.node];
        if (!fine && (s1 == v || s2 == v)) {
            const Pt o = s1 == v ? s2 : s1;
            bool back = false;
            for (std::size_t k2 : arms_of(p.node)) back = back || back_along(v, end(k2), o);
            fine = !back;
        }
        return fine;
    }
    const Pt a1 = q[0], a2 = q[1];
    const Contact c = detail::segment_contact(a1, a2, s1, s2);
    if (c == Contact::kApart) return true;
    if (c == Contact::kTouch) {
        // touching only at the arm's far end
        if (detail::on_segment(s1, s2, a2) && !detail::on_segment(s1, s2, a1) &&
            (s1 == a2 || !detail::on_segment(a1, a2, s1)) && (s2 == a2 || !detail::on_segment(a1, a2, s2)))
            return true;
        // or only at its start, the vertex its node rounds onto, on a
        // segment going on from there (not back along the arm)
        const Pt v = lands_[p.node];
        if (a1 == v && (s1 == v || s2 == v) && !back_along(v, a2, s1 == v ? s2 : s1)) return true;
    }
    return false;
}

// Each arm and box against the operands' kept segments near it: one by one
// through the lists, or through a tree of the boxes for the probes whose lists
// are long.
bool RoundingCheck::probes_meet_only_expected_segments() {
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (probes_[i].fixed || empty_[i] || swept_[i] || !flagged(i)) continue;
        for (std::uint64_t k : near_probe(i))
            if (stands(k) && !probe_meets_segment(i, k)) return false;
    }
    std::vector<std::size_t> with;
    std::vector<Envelope> with_box;
    for (std::size_t i = 0; i < probes_.size(); ++i)
        if (!probes_[i].fixed && !empty_[i] && swept_[i] && flagged(i)) {
            with.push_back(i);
            with_box.push_back(probe_box(i));
        }
    // segments that hold a moving crossing are stood for by their arms and
    // fixed stretches; only kept segments count
    std::vector<std::uint64_t> kept;
    std::vector<Envelope> kept_box;
    for (std::uint64_t k : listed_) {
        if (!stands(k)) continue;
        kept.push_back(k);
        kept_box.push_back(segment_box(k));
    }
    return for_meeting_boxes(with_box, kept_box, [&](std::size_t u, std::size_t v) {
        return probe_meets_segment(with[u], kept[v]) || !is_near(with[u], kept[v]);
    });
}

// Whether two arms or fixed stretches keep apart: they meet only at a
// shared end, not running along each other (one piece between two moved
// nodes is two arms on one segment; arms from one point were checked
// above). True where they do.
bool RoundingCheck::lines_meet(const Pt &p1, const Pt &p2, std::size_t pn, bool pf, const Pt &q1, const Pt &q2,
                               std::size_t qn, bool qf, bool own_node) const {
    if (pf && qf) return true;  // fixed stretches stay as the exact result has them
    if (p1 == q2 && p2 == q1) return true;
    if (own_node && pn == qn && !pf) return true;
    // (two that share an end touch there, and meet elsewhere only running
    // along each other from it)
    if (p1 == q1 || p2 == q2 || p1 == q2 || p2 == q1) {
        const Pt v = (p2 == q2 || p2 == q1) ? p2 : p1;
        return !back_along(v, v == p1 ? p2 : p1, v == q1 ? q2 : q1);
    }
    return detail::segment_contact(p1, p2, q1, q2) == Contact::kApart;
}

// The same for probe i against probe j; no box meets a fixed stretch.
bool RoundingCheck::probes_meet(std::size_t i, std::size_t j) const {
    const Probe &p = probes_[i], &q = probes_[j];
    const Pt *pq = &pts_[first_[i]];
    const Pt q1 = start(j), q2 = end(j);
    if (p.box) return !(q.fixed && box_meets(pq, q1, q2));
    return lines_meet(pq[0], pq[1], p.node, p.fixed, q1, q2, q.node, q.fixed);
}

// The arms and fixed stretches against each other, and the boxes against
// the fixed stretches: each flagged probe asks those on the segments of its
// lists whose boxes meet its own (two flagged ones once; two meet alike
// either way round, but where one is a single point).
bool RoundingCheck::probes_meet_only_at_ends() {
    // the segments asked, and the arms and fixed stretches on each, ordered
    // along its longer axis by their boxes' lower ends
    std::vector<char> asked(segment_count_, 0);
    for (std::size_t i = 0; i < probes_.size(); ++i)
        if (!empty_[i] && flagged(i))
            for (const std::vector<std::uint64_t> *l : lists_of_[i])
                if (l)
                    for (std::uint64_t k : *l) asked[number(k)] = 1;
    std::vector<std::uint32_t> on_start(segment_count_ + 1, 0);
    const auto segment_of = [&](std::size_t i) { return number(key(probes_[i].side, probes_[i].seg)); };
    // (an arm stands for its twin: they are one edge)
    const auto listed = [&](std::size_t i) {
        return !empty_[i] && !probes_[i].box && primary(i) && asked[segment_of(i)];
    };
    for (std::size_t i = 0; i < probes_.size(); ++i)
        if (listed(i)) ++on_start[segment_of(i) + 1];
    for (std::size_t g = 0; g < segment_count_; ++g) on_start[g + 1] += on_start[g];
    struct OnSegment {
        double lo, hi;  // the box along the segment's longer axis
        std::size_t id;
    };
    std::vector<OnSegment> on(on_start.back());
    {
        std::vector<std::uint32_t> next(on_start.begin(), on_start.end() - 1);
        for (std::size_t i = 0; i < probes_.size(); ++i) {
            if (!listed(i)) continue;
            const std::size_t g = segment_of(i);
            const auto sg = seg_of(key(probes_[i].side, probes_[i].seg));
            const ChainIndex &index = g_.index(sg.first);
            const Pt a1 = index.from(sg.second), a2 = index.to(sg.second);
            const bool along_y = std::fabs(a2.y - a1.y) > std::fabs(a2.x - a1.x);
            const Envelope e = probe_box(i);
            on[next[g]++] = along_y ? OnSegment{e.ymin, e.ymax, i} : OnSegment{e.xmin, e.xmax, i};
        }
    }
    // (per segment: the longest span of the short ones, those beyond four
    // times their median span kept apart at the front, asked every time)
    std::vector<double> longest(segment_count_, 0);
    std::vector<std::uint32_t> short_start(segment_count_, 0);
    std::vector<double> spans;
    for (std::size_t g = 0; g < segment_count_; ++g) {
        const auto b = on.begin() + on_start[g], e = on.begin() + on_start[g + 1];
        short_start[g] = on_start[g];
        if (b == e) continue;
        spans.clear();
        for (auto it = b; it != e; ++it) spans.push_back(it->hi - it->lo);
        std::nth_element(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2), spans.end());
        const double limit = 4 * spans[spans.size() / 2];
        const auto split = std::partition(b, e, [limit](const OnSegment &o) { return o.hi - o.lo > limit; });
        short_start[g] = static_cast<std::uint32_t>(split - on.begin());
        std::sort(split, e, [](const OnSegment &l, const OnSegment &r) { return l.lo < r.lo; });
        for (auto it = split; it != e; ++it) longest[g] = std::max(longest[g], it->hi - it->lo);
    }
    // calls f(j) for the arms and fixed stretches on segment k whose boxes
    // meet box e; f returns false to stop, and so does this
    const auto meeting_on = [&](std::uint64_t k, const Envelope &e, auto &&f) {
        const std::size_t g = number(k);
        if (on_start[g] == on_start[g + 1]) return true;
        const auto sg = seg_of(k);
        const ChainIndex &index = g_.index(sg.first);
        const Pt a1 = index.from(sg.second), a2 = index.to(sg.second);
        const bool along_y = std::fabs(a2.y - a1.y) > std::fabs(a2.x - a1.x);
        const double lo = along_y ? e.ymin : e.xmin, hi = along_y ? e.ymax : e.xmax;
        const auto ask = [&](const OnSegment &o) {
            if (o.hi < lo || o.lo > hi) return true;
            const Envelope b = probe_box(o.id);
            if (b.xmin > e.xmax || e.xmin > b.xmax || b.ymin > e.ymax || e.ymin > b.ymax) return true;
            return f(o.id);
        };
        for (std::uint32_t x = on_start[g]; x < short_start[g]; ++x)
            if (!ask(on[x])) return false;
        auto first = std::lower_bound(on.begin() + short_start[g], on.begin() + on_start[g + 1], lo - longest[g],
                                      [](const OnSegment &o, double v) { return o.lo < v; });
        for (; first != on.begin() + on_start[g + 1] && first->lo <= hi; ++first)
            if (!ask(*first)) return false;
        return true;
    };
    // probe i against probe j, which meets its box
    const auto keep_apart = [&](std::size_t i, std::size_t j) {
        const Probe &p = probes_[i], &q = probes_[j];
        if (p.box) return !q.fixed || probes_meet(i, j);
        if (j == i || (p.fixed && q.fixed) || (flagged(j) && j < i && near_to(j, i))) return true;
        const Pt a1 = start(i), a2 = end(i), b1 = start(j), b2 = end(j);
        if (!lines_meet(a1, a2, p.node, p.fixed, b1, b2, q.node, q.fixed, false)) return false;
        return !(a1 == a2 || b1 == b2) || lines_meet(b1, b2, q.node, q.fixed, a1, a2, p.node, p.fixed, false);
    };
    // (a probe with long lists asks a tree of the boxes of all that are
    // asked, each found looked up in its lists)
    std::vector<std::size_t> tree_ids;
    detail::BoxTree tree;
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        if (empty_[i] || !flagged(i) || !primary(i)) continue;
        const Envelope e = probe_box(i);
        if (swept_[i]) {
            if (tree.empty() && !on.empty()) {
                std::vector<detail::BoxTree::Box> boxes;
                for (const OnSegment &o : on) {
                    tree_ids.push_back(o.id);
                    boxes.push_back(box_of_envelope(probe_box(o.id)));
                }
                tree = detail::BoxTree(boxes);
            }
            const detail::BoxTree::Box box = box_of_envelope(e);
            bool apart = true;
            tree.walk([&](const detail::BoxTree::Box &node) { return apart && node.meets(box); },
                      [&](std::uint32_t first, std::uint32_t end) {
                          for (std::uint32_t k = first; k < end && apart; ++k) {
                              const std::size_t j = tree_ids[tree.order()[k]];
                              if (!box_of_envelope(probe_box(j)).meets(box)) continue;
                              if (!is_near(i, key(probes_[j].side, probes_[j].seg))) continue;
                              apart = keep_apart(i, j);
                          }
                      });
            if (!apart) return false;
            continue;
        }
        for (const std::vector<std::uint64_t> *l : lists_of_[i]) {
            if (!l) continue;
            for (std::uint64_t k : *l)
                if (!meeting_on(k, e, [&](std::size_t j) { return keep_apart(i, j); })) return false;
        }
    }
    return true;
}

// Whether a ring of segment k, near arm i's, lies inside the sliver the arm
// sweeps (the hull of its start's box and its end): its first point in
// that hull.
bool RoundingCheck::sliver_holds_ring(std::size_t i, std::uint64_t k) const {
    const Pt *hull = &pts_[first_[boxed_[probes_[i].node]]];
    const Pt e = end(i);
    Envelope tri = Envelope::none();
    for (int c = 0; c < 4; ++c) tri.add(hull[c]);
    tri.add(e);
    const auto sg = seg_of(k);
    const ChainIndex &index = g_.index(sg.first);
    const std::size_t r = sg.second.run;
    if (sg.first == probes_[i].side && r == probes_[i].seg.run) return false;
    const Envelope &re = index.envelope(r);
    if (re.xmin < tri.xmin || re.xmax > tri.xmax || re.ymin < tri.ymin || re.ymax > tri.ymax) return false;
    const Pt v = index.run(r)[0];
    bool inside = v.x >= hull[0].x && v.x <= hull[2].x && v.y >= hull[0].y && v.y <= hull[2].y;
    for (int c = 0; c < 4 && !inside; ++c) {
        const Pt c1 = hull[c], c2 = hull[(c + 1) % 4];
        const int o1 = detail::orient(c1, c2, e), o2 = detail::orient(c2, e, v), o3 = detail::orient(e, c1, v),
                  o0 = detail::orient(c1, c2, v);
        inside = o1 != 0 && o0 * o1 >= 0 && o2 * o1 >= 0 && o3 * o1 >= 0;
    }
    return inside;
}

Envelope RoundingCheck::sliver_box_of(std::size_t i) const {
    Envelope tri = probe_box(boxed_[probes_[i].node]);
    tri.add(end(i));
    return tri;
}

// No ring inside the sliver an arm sweeps: a ring of a segment near the
// arm's, its first point in the sliver; a ring inside the sliver has its
// segments inside the sliver's box.
bool RoundingCheck::slivers_hold_no_ring() {
    // (no ring fits in a sliver narrower or lower than the smallest ring)
    double ring_width = INFINITY, ring_height = INFINITY;
    for (int s = 0; s < 2; ++s) {
        const ChainIndex &index = g_.index(s);
        for (std::size_t r = 0; r < index.runs(); ++r) {
            const Envelope &e = index.envelope(r);
            ring_width = std::min(ring_width, e.xmax - e.xmin);
            ring_height = std::min(ring_height, e.ymax - e.ymin);
        }
    }
    const auto ring_may_fit = [&](const Envelope &tri) {
        return tri.xmax - tri.xmin >= ring_width && tri.ymax - tri.ymin >= ring_height;
    };
    for (std::size_t i : arms_) {
        if (swept_[i] || !flagged(i) || !ring_may_fit(sliver_box_of(i))) continue;
        for (std::uint64_t k : near_probe(i))
            if (sliver_holds_ring(i, k)) return false;
    }
    std::vector<std::size_t> with;
    std::vector<Envelope> sliver_box, listed_box;
    for (std::size_t i : arms_) {
        if (!swept_[i] || !flagged(i)) continue;
        const Envelope tri = sliver_box_of(i);
        if (!ring_may_fit(tri)) continue;
        with.push_back(i);
        sliver_box.push_back(tri);
    }
    for (std::uint64_t k : listed_) listed_box.push_back(segment_box(k));
    return for_meeting_boxes(sliver_box, listed_box, [&](std::size_t u, std::size_t v) {
                                 return !sliver_holds_ring(with[u], listed_[v]) || !is_near(with[u], listed_[v]);
                             });
}

// ---------------------------------------------------------------- the stages in turn

bool RoundingCheck::run() {
    if (!round_nodes()) return true;
    if (!make_probes()) return false;
    if (probes_.empty()) return true;
    if (!note_landings()) return false;
    index_arms();
    if (!arms_turn_as_segments() || !landed_rings_turn_as_pieces() || !arms_ending_together_turn_as_segments())
        return false;
    sort_arms();
    if (!flag_segments()) return true;
    list_near_segments();
    return probes_meet_only_expected_segments() && probes_meet_only_at_ends() && slivers_hold_no_ring();
}

}  // namespace

bool rounds_cleanly(const WalkGraph &graph, const Grid &grid, const std::vector<KeptPiece> &pieces) {
    return RoundingCheck(graph, grid, pieces).run();
}

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
