#pragma once

// Exact predicates of the relation engine over plain point arrays: the
// orientation test, segment contact, point location by winding number, and a
// monotone-chain index of boundaries. Coordinates arrive as doubles (every
// float and int coordinate is one exactly); the orientation test is exact
// for any doubles: an error-bounded double evaluation decides when it can,
// an exact expansion sum of the six products otherwise.

#include <cmath>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumenfold {
namespace geometry {
namespace detail {

struct Pt {
    double x;
    double y;
};

inline bool operator==(const Pt &a, const Pt &b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const Pt &a, const Pt &b) { return !(a == b); }

// Hash of a point for tables keyed by exact coordinates (-0 and 0 alike).
struct PtHash {
    std::size_t operator()(const Pt &p) const {
        const std::size_t a = std::hash<double>()(p.x + 0.0), b = std::hash<double>()(p.y + 0.0);
        return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};

// Sign of the determinant of (b - a, c - a): +1 when c lies to the left of
// the directed line a -> b (counter-clockwise with y up), -1 right, 0 on it.
int orient(const Pt &a, const Pt &b, const Pt &c);

// A sequence of points read in place: the caller's Point2f or Point2i array
// (both hold x, y after the table pointer) or an array of doubles.
class PointRun {
public:
    PointRun() = default;
    template <class P>
    PointRun(const P *points, std::size_t n)
        : base_(reinterpret_cast<const char *>(&points->x)), stride_(sizeof(P)),
          lead_(static_cast<std::size_t>(base_ - reinterpret_cast<const char *>(points))), n_(n),
          integer_(std::is_integral<decltype(P::x)>::value), dbl_(nullptr) {}
    PointRun(const Pt *points, std::size_t n) : n_(n), dbl_(points) {}

    std::size_t size() const { return n_; }
    Pt operator[](std::size_t i) const {
        if (dbl_) return dbl_[i];
        const char *p = base_ + i * stride_;
        if (integer_) return Pt{double(reinterpret_cast<const int *>(p)[0]), double(reinterpret_cast<const int *>(p)[1])};
        return Pt{double(reinterpret_cast<const float *>(p)[0]), double(reinterpret_cast<const float *>(p)[1])};
    }
    // Calls f with an accessor i -> Pt made for the run's storage, so that
    // loops over long runs carry no test of the storage per point.
    template <class F>
    decltype(auto) with(F &&f) const {
        if (dbl_) return f([p = dbl_](std::size_t i) { return p[i]; });
        if (integer_)
            return f([b = base_, s = stride_](std::size_t i) {
                const int *q = reinterpret_cast<const int *>(b + i * s);
                return Pt{double(q[0]), double(q[1])};
            });
        return f([b = base_, s = stride_](std::size_t i) {
            const float *q = reinterpret_cast<const float *>(b + i * s);
            return Pt{double(q[0]), double(q[1])};
        });
    }
    // The storage: doubles (`doubles()` non-null), or int or float pairs
    // `stride()` bytes apart from `raw()`.
    const Pt *doubles() const { return dbl_; }
    bool integer() const { return integer_; }
    const char *raw() const { return base_; }
    std::size_t stride() const { return stride_; }
    // Bytes from the start of an element to its x.
    std::size_t lead() const { return lead_; }
    // The same run without its last point (a ring given closed).
    PointRun drop_last() const {
        PointRun r = *this;
        if (r.n_) --r.n_;
        return r;
    }

private:
    const char *base_ = nullptr;
    std::size_t stride_ = 0;
    std::size_t lead_ = 0;
    std::size_t n_ = 0;
    bool integer_ = false;
    const Pt *dbl_ = nullptr;
};

struct Envelope {
    double xmin, ymin, xmax, ymax;
    bool empty() const { return xmin > xmax; }
    bool meets(const Envelope &o) const {
        return !(o.xmin > xmax || o.xmax < xmin || o.ymin > ymax || o.ymax < ymin);
    }
    // The same with this box grown by tol on every side.
    bool meets(const Envelope &o, double tol) const {
        return !(o.xmin > xmax + tol || o.xmax < xmin - tol || o.ymin > ymax + tol || o.ymax < ymin - tol);
    }
    void add(const Pt &p) {
        xmin = p.x < xmin ? p.x : xmin;
        xmax = p.x > xmax ? p.x : xmax;
        ymin = p.y < ymin ? p.y : ymin;
        ymax = p.y > ymax ? p.y : ymax;
    }
    void merge(const Envelope &o) {
        xmin = o.xmin < xmin ? o.xmin : xmin;
        xmax = o.xmax > xmax ? o.xmax : xmax;
        ymin = o.ymin < ymin ? o.ymin : ymin;
        ymax = o.ymax > ymax ? o.ymax : ymax;
    }
    static Envelope none() { return Envelope{INFINITY, INFINITY, -INFINITY, -INFINITY}; }
};

// Where a point lies relative to a shape.
enum class Location { kInterior, kBoundary, kExterior };

// How two segments meet: not at all, in one point interior to both that is
// no endpoint of either (a proper crossing), or otherwise (an endpoint on
// the other segment, a shared endpoint, a collinear overlap).
enum class Contact { kApart, kProper, kTouch };
Contact segment_contact(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2);

// True when p lies on the closed segment a-b.
bool on_segment(const Pt &a, const Pt &b, const Pt &p);

// Sign of the cross product (q1 - p1) x (q2 - p2) of two directions, each
// given by the two points it runs between: +1 when the second turns left of
// the first (y up), -1 right, 0 parallel. Exact.
int cross_sign(const Pt &p1, const Pt &q1, const Pt &p2, const Pt &q2);

// The least squared distance of an end of segment a-b or c-d to the other
// segment, in double (the squared distance of two segments that do not
// cross).
double end_distance2(const Pt &a, const Pt &b, const Pt &c, const Pt &d);

// Where the proper crossings of segment p1 -> p2 with the segments q1-q2
// and r1-r2 (each crosses it properly) lie along it: -1 when the crossing
// with q comes first, +1 when it comes later, 0 when they are one point.
// Exact: the two parameters are ratios of orientation determinants,
// compared in expansion arithmetic.
int crossing_order(const Pt &p1, const Pt &p2, const Pt &q1, const Pt &q2, const Pt &r1, const Pt &r2);

// The midpoint of u and w, never rounded: every test below reads it through
// exact sums of the original coordinates, so that a point halfway along a
// piece of boundary is located where it truly lies, also when u and w hold
// numbers of very different magnitude (8.66 beside 1.2e-15).
struct Mid {
    Pt u, w;
};
// Sign of (u + w) / 2 - v for one coordinate, exact.
int compare_mid(double u, double w, double v);
// orient(a, b, (u + w) / 2), exact.
int orient_mid(const Pt &a, const Pt &b, const Mid &m);

// Location of p relative to the region a ring bounds (open form: the last
// point joins the first), by winding number: inside where it is nonzero.
Location locate_in_ring(const PointRun &ring, const Pt &p);

// Location of p in an areal shape: polygons, each an outer ring and holes.
struct Area {
    std::vector<std::vector<PointRun>> polygons;
};
Location locate_in_area(const Area &area, const Pt &p);

// Location of p relative to line strings (their boundary: the endpoints of
// the strings that are not closed, by the mod-2 rule).
Location locate_on_lines(const std::vector<PointRun> &lines, const Pt &p);

// Monotone-chain index of a set of boundaries: rings (closing segment
// included) or open line strings, each cut into chains of segments along
// which neither x nor y turns back, so that the envelope of any stretch of
// a chain is the box of its two ends. Two indexes meet by halving pairs of
// chain stretches whose envelopes meet, down to pairs of segments; a point
// is located by a vertical ray, binary-searched in each chain it crosses.
class ChainIndex {
public:
    // A segment: the run it belongs to and its first point in the run.
    struct Segment {
        std::size_t run;
        std::size_t index;
    };
    // Two segments that touch (meet without a proper crossing).
    struct Touch {
        Segment a;
        Segment b;
    };
    // Receives pairs of segments that meet (a of the index walked, b of the
    // other); returning true ends the walk.
    class ContactVisitor {
    public:
        virtual bool contact(const Segment &a, const Segment &b, Contact c) = 0;
        // Two segments apart but within `reach` of each other (a
        // visit_near() sets it; a visitor may lower it during the walk, to 0
        // for no more): returning true ends the walk.
        virtual bool near(const Segment &, const Segment &) { return false; }
        double reach = 0;

    protected:
        ~ContactVisitor() = default;
    };

    // Adds a ring of polygon `polygon` (hole: not its first ring) or, with
    // polygon = npos, an open line string. Returns false when a coordinate
    // at the end of a chain is not finite. With `plain`, sets *plain false
    // (and leaves it otherwise) when a coordinate is not finite or a point
    // equals the one before (a ring's first point after its last included).
    bool add(const PointRun &run, std::size_t polygon, bool hole, bool *plain = nullptr);
    // +1 when ring r runs counter-clockwise (y up), -1 clockwise, 0 flat.
    int orientation(std::size_t r) const;
    // The lowest, then leftmost of the points a ... b (a <= b < size) of
    // run r: its index. Along a chain y and x are monotone, so only the
    // ends of the chains' stretches in the range are asked (and, where the
    // lowest points lie level, the end of that level stretch, found by
    // binary search).
    std::size_t lowest(std::size_t r, std::size_t a, std::size_t b) const;
    // Calls f with the first point of each chain of run r: the run starts
    // there or turns back there in x or in y.
    template <class F>
    void for_chain_starts(std::size_t r, F &&f) const {
        for (std::size_t c = runs_[r].chain_begin; c < runs_[r].chain_end; ++c) f(chains_[c].first);
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t runs() const { return runs_.size(); }
    const PointRun &run(std::size_t r) const { return runs_[r].points; }
    bool closed(std::size_t r) const { return runs_[r].polygon != npos; }
    bool hole(std::size_t r) const { return runs_[r].hole; }
    std::size_t polygon(std::size_t r) const { return runs_[r].polygon; }
    const Envelope &envelope(std::size_t r) const { return runs_[r].env; }
    const Envelope &envelope() const { return env_; }
    std::size_t segments(std::size_t r) const;
    Pt from(const Segment &s) const { return point(s.run, s.index); }
    Pt to(const Segment &s) const { return point(s.run, s.index + 1); }

    // Walks all pairs of segments of this index and of `other` whose
    // envelopes meet. Returns kProper at the first proper crossing, else
    // kTouch when some pair touches (recording every touching pair in
    // `touches` when given), else kApart.
    Contact meet(const ChainIndex &other, std::vector<Touch> *touches = nullptr) const;
    // The same for the index against itself, each pair of segments once,
    // pairs within one chain left out: a chain moves forward in x and y, so
    // where no run repeats a point in succession, two of its segments meet
    // only where one follows the other. Chains are swept in x.
    Contact meet_self(std::vector<Touch> *touches = nullptr) const;
    // Every pair of segments of this index and of `other` that meet (a
    // proper crossing or a touch), and of the index against itself (each
    // pair once, pairs within one chain left out), in no fixed order; true
    // when the visitor ended the walk. Chains are paired through a tree of
    // their envelopes when there are many.
    bool visit_contacts(const ChainIndex &other, ContactVisitor &visitor) const;
    bool visit_self_contacts(ContactVisitor &visitor) const;
    // The same, reporting besides (through near()) the pairs of segments
    // that are apart but within `tol` of each other (the distance is
    // bounded in double, generously: a pair a little farther may come too).
    bool visit_near(const ChainIndex &other, double tol, ContactVisitor &visitor) const;
    bool visit_self_near(double tol, ContactVisitor &visitor) const;
    // Every segment of this index that meets segment p-q, passed as `a`
    // (with b = {npos, 0}), and through near() those within `tol` of it;
    // true when the visitor ended the walk. Stretches and nodes are pruned
    // by their boxes and by the line through p and q (a long slanted segment
    // is asked of the chains along it alone).
    bool visit_segment(const Pt &p, const Pt &q, double tol, ContactVisitor &visitor) const;


    // Location of p relative to the region ring `r` bounds (nonzero winding).
    Location locate_in_run(std::size_t r, const Pt &p) const;
    // Location of p in the area of all rings (polygons: outer ring first).
    Location locate_in_area(const Pt &p) const;
    // The same for the exact midpoint of two points.
    Location locate_in_area(const Mid &m) const;

private:
    struct Chain {
        std::size_t run;    // index into runs_
        std::size_t first;  // first segment: from point first to first + 1
        std::size_t count;  // segments
        bool reversed;      // x decreases along the run; walked backwards
        Envelope env;
    };
    struct Run {
        PointRun points;
        std::size_t polygon;
        bool hole;
        std::size_t chain_begin, chain_end;
        Envelope env;
    };
    // Along a y-monotone stretch a ... b of run r whose points at height y
    // form a run at one end (at a when `at_a`), the two neighbours that
    // straddle that run's inner edge: (last at y, first not) from a, or
    // (first at y, last not) from b.
    std::pair<std::size_t, std::size_t> level_edge(std::size_t r, std::size_t a, std::size_t b, double y,
                                                   bool at_a) const {
        while (b - a > 1) {
            const std::size_t m = a + (b - a) / 2;
            if ((point(r, m).y == y) == at_a)
                a = m;
            else
                b = m;
        }
        return {a, b};
    }
    Pt point(std::size_t run, std::size_t i) const {
        const PointRun &r = runs_[run].points;
        return r[i < r.size() ? i : i - r.size()];
    }
    // Segment k of a chain in x order, from its left end to its right end.
    Pt seg_from(const Chain &c, std::size_t k) const {
        return c.reversed ? point(c.run, c.first + c.count - k) : point(c.run, c.first + k);
    }
    Pt seg_to(const Chain &c, std::size_t k) const {
        return c.reversed ? point(c.run, c.first + c.count - 1 - k) : point(c.run, c.first + k + 1);
    }
    Segment seg_id(const Chain &c, std::size_t k) const {
        return Segment{c.run, c.reversed ? c.first + c.count - 1 - k : c.first + k};
    }
    // Meets the stretches [a0, a1) of chain a and [b0, b1) of chain b of
    // `other`; true when the visitor ends the walk.
    bool meet_stretches(const Chain &a, std::size_t a0, std::size_t a1, const ChainIndex &other, const Chain &b,
                        std::size_t b0, std::size_t b1, ContactVisitor &visitor) const;
    // A node of the tree of chain envelopes: its children are the nodes
    // [begin, end) of the level below, or on the lowest level the chains
    // tree_order_[begin, end).
    struct Node {
        Envelope env;
        std::size_t begin, end;
    };
    void build_tree() const;
    // Pairs the chains below node i of level l (level -1: chain i) with
    // those below node j of level m of `other`.
    bool visit_nodes(int l, std::size_t i, const ChainIndex &other, int m, std::size_t j,
                     ContactVisitor &visitor) const;
    bool visit_self_node(int l, std::size_t i, ContactVisitor &visitor) const;
    bool visit_pairs(const ChainIndex &other, ContactVisitor &visitor) const;
    bool visit_self_pairs(ContactVisitor &visitor) const;
    bool segment_stretch(const Chain &c, std::size_t a0, std::size_t a1, const Pt &p, const Pt &q, double tol,
                         ContactVisitor &visitor) const;
    bool segment_node(int l, std::size_t i, const Pt &p, const Pt &q, double tol, ContactVisitor &visitor) const;
    const Envelope &node_env(int l, std::size_t i) const { return l < 0 ? chains_[i].env : tree_[l][i].env; }
    // Point location for a query point of type Q (a Pt or a Mid).
    template <class Q>
    Location locate_run(std::size_t r, const Q &q) const;
    template <class Q>
    Location locate_area(const Q &q) const;

    std::vector<Run> runs_;
    std::vector<Chain> chains_;
    std::vector<std::size_t> starts_;  // scratch of add()
    Envelope env_ = Envelope::none();
    // the tree, built on first use once the chains are many (levels from
    // the lowest up to one root)
    mutable std::vector<std::vector<Node>> tree_;
    mutable std::vector<std::size_t> tree_order_;
};

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
