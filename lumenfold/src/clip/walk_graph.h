#pragma once

// What the walk along the two boundaries finds, as the rounding check
// reads it: the points where the boundaries meet (nodes), where each lies
// on the rings (events, in order along each ring), the pieces between them
// that the operation keeps, and the pairs of segments of the two operands
// that meet or come near each other.

#include <cstddef>
#include <vector>

#include "clip/walk.h"

namespace lumenfold {
namespace geometry {
namespace clip {

using Segment = detail::ChainIndex::Segment;

inline std::size_t next_of(std::size_t i, std::size_t n) { return i + 1 == n ? 0 : i + 1; }
inline std::size_t prev_of(std::size_t i, std::size_t n) { return i ? i - 1 : n - 1; }

// A point where the two boundaries meet, on one ring: at a vertex of the
// ring, or inside one of its segments (an input point of the other
// operand, or a crossing).
enum Kind { kVertex, kOnSegment, kCrossing };

struct Event {
    std::size_t seg;  // the segment it lies in (a vertex: the segment it starts)
    Kind kind;
    std::size_t node;
    double t, err;  // place along the segment; err bounds a crossing's error
    Segment other;  // a crossing: the other operand's segment
};

// The meeting points of the two boundaries: crossings, and touches
// (input points), each point once; and the pairs of segments that come
// near each other.
class Contacts : public detail::ChainIndex::ContactVisitor {
public:
    bool contact(const Segment &a, const Segment &b, detail::Contact c) override {
        (c == detail::Contact::kProper ? crossings : touches).push_back(detail::ChainIndex::Touch{a, b});
        return false;
    }
    bool near(const Segment &a, const Segment &b) override {
        if (nears.size() == kNearPairs) {
            crowded = true;
            reach = 0;
            return false;
        }
        nears.push_back(detail::ChainIndex::Touch{a, b});
        return false;
    }
    std::vector<detail::ChainIndex::Touch> crossings, touches, nears;
    bool crowded = false;  // too many pairs near each other: asked along each segment where needed
    static constexpr std::size_t kNearPairs = 4096;
};

// A point where the boundaries meet.
struct Node {
    detail::Pt at;
    bool exact;
    double ylow;  // a crossing lies no lower than this (both segments reach it)
    // a crossing: whether `at` is rounded (it moves when put on the
    // grid), the box the exact crossing lies in, and its two segments
    bool moved = false;
    detail::Envelope near = detail::Envelope::none();
    Segment on[2] = {{0, 0}, {0, 0}};
};

// A kept piece: from event k of a ring to the next (a ring without events:
// the whole ring, k = npos), turned round or not.
struct KeptPiece {
    int side;
    std::size_t run, k;
    bool back;
    std::size_t from, to;  // nodes (npos for a whole ring)
    bool used;
    bool vanishes = false;  // its ring shrinks to nothing when rounded
};

// The walk's findings over the two operands' rings (side 0 and 1).
class WalkGraph {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    WalkGraph(const Rings &a, const Rings &b) : side_{&a, &b} {
        for (int s = 0; s < 2; ++s) events_[s].resize(side_[s]->index().runs());
    }
    const Rings &side(int s) const { return *side_[s]; }
    const detail::ChainIndex &index(int s) const { return side_[s]->index(); }
    const detail::PointRun &loop(int s, std::size_t r) const { return side_[s]->run(r); }
    // the events of run r of side s, in order along it
    const std::vector<Event> &events(int s, std::size_t r) const { return events_[s][r]; }
    const std::vector<Node> &nodes() const { return nodes_; }
    const Contacts &contacts() const { return contacts_; }
    // how near two segments come where rounding matters
    double reach() const { return reach_; }
    // interior vertices of piece k of ring r
    std::size_t piece_count(int s, std::size_t r, std::size_t k) const;
    // whether segment `seg` of side s lies (in part) in a kept piece
    bool kept_segment(int s, const Segment &seg) const;
    // whether segment `seg` of side s holds a crossing that moves
    bool cut_segment(int s, const Segment &seg) const;

protected:
    const Rings *side_[2];
    std::vector<std::vector<Event>> events_[2];
    std::vector<Node> nodes_;
    // per side and run, whether each piece is kept (a run without events:
    // one flag for the whole ring)
    std::vector<std::vector<char>> kept_[2];
    // the pairs of segments (a of side 0, b of side 1) that meet or come
    // near each other, within reach_
    Contacts contacts_;
    double reach_ = 0;
};

// Whether the walk's result stays as the exact one is, and valid, with its
// moved crossings rounded to the grid: `pieces` are the kept pieces, after
// the rings that round to nothing are marked.
bool rounds_cleanly(const WalkGraph &graph, const Grid &grid, const std::vector<KeptPiece> &pieces);

}  // namespace clip
}  // namespace geometry
}  // namespace lumenfold
