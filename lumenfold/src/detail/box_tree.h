#pragma once

// A static tree of axis-aligned boxes for queries over many segments: each
// node halves its boxes by their centres along the longer side of their
// spread, down to eight a leaf. The tree only prunes: which boxes a walk
// reaches is decided by the caller's tests on node boxes, so any result
// built from it is the same as a scan of every box that passes the test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumenfold {
namespace geometry {
namespace detail {

class BoxTree {
public:
    struct Box {
        double x0, y0, x1, y1;
        bool meets(const Box &o) const { return !(o.x1 < x0 || o.x0 > x1 || o.y1 < y0 || o.y0 > y1); }
    };

    BoxTree() = default;
    // Boxes of finite coordinates, fewer than 2^32.
    explicit BoxTree(const std::vector<Box> &boxes) {
        const std::size_t n = boxes.size();
        order_.resize(n);
        for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
        if (!n) return;
        nodes_.reserve(2 * (n / kLeaf + 1));
        nodes_.push_back(Node{});
        build(boxes, 0, 0, static_cast<std::uint32_t>(n));
    }

    bool empty() const { return nodes_.empty(); }
    // The boxes' indices in tree order: every leaf holds a run of it.
    const std::vector<std::uint32_t> &order() const { return order_; }

    // Walks the nodes whose box `enter(box)` accepts (their ancestors
    // accepted too) and calls leaf(first, end) with the run of order() each
    // accepted leaf holds. With `key`, the child of the smaller key(box) is
    // walked first (a nearest query tightens `enter` as it goes).
    template <class Enter, class Leaf>
    void walk(Enter &&enter, Leaf &&leaf) const {
        walk(enter, leaf, [](const Box &) { return 0.0; });
    }
    template <class Enter, class Leaf, class Key>
    void walk(Enter &&enter, Leaf &&leaf, Key &&key) const {
        if (nodes_.empty()) return;
        std::uint32_t stack[2 * 64];
        int top = 0;
        stack[top++] = 0;
        while (top) {
            const Node &n = nodes_[stack[--top]];
            if (!enter(n.box)) continue;
            if (n.end > n.first) {
                leaf(n.first, n.end);
                continue;
            }
            const bool left_first = key(nodes_[n.left].box) <= key(nodes_[n.left + 1].box);
            stack[top++] = left_first ? n.left + 1 : n.left;
            stack[top++] = left_first ? n.left : n.left + 1;
        }
    }

private:
    static constexpr std::uint32_t kLeaf = 8;
    struct Node {
        Box box;
        std::uint32_t first = 0, end = 0;  // a leaf: its run of order_
        std::uint32_t left = 0;            // else its children: left, left + 1
    };

    void build(const std::vector<Box> &boxes, std::uint32_t node, std::uint32_t first, std::uint32_t end) {
        Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        double cx0 = INFINITY, cy0 = INFINITY, cx1 = -INFINITY, cy1 = -INFINITY;
        for (std::uint32_t i = first; i < end; ++i) {
            const Box &o = boxes[order_[i]];
            b.x0 = std::min(b.x0, o.x0), b.y0 = std::min(b.y0, o.y0);
            b.x1 = std::max(b.x1, o.x1), b.y1 = std::max(b.y1, o.y1);
            const double cx = o.x0 * 0.5 + o.x1 * 0.5, cy = o.y0 * 0.5 + o.y1 * 0.5;
            cx0 = std::min(cx0, cx), cx1 = std::max(cx1, cx);
            cy0 = std::min(cy0, cy), cy1 = std::max(cy1, cy);
        }
        nodes_[node].box = b;
        if (end - first <= kLeaf) {
            nodes_[node].first = first;
            nodes_[node].end = end;
            return;
        }
        const std::uint32_t mid = first + (end - first) / 2;
        const bool by_x = cx1 - cx0 >= cy1 - cy0;
        std::nth_element(order_.begin() + first, order_.begin() + mid, order_.begin() + end,
                         [&](std::uint32_t u, std::uint32_t v) {
                             const Box &p = boxes[u], &q = boxes[v];
                             return by_x ? p.x0 * 0.5 + p.x1 * 0.5 < q.x0 * 0.5 + q.x1 * 0.5
                                         : p.y0 * 0.5 + p.y1 * 0.5 < q.y0 * 0.5 + q.y1 * 0.5;
                         });
        const std::uint32_t left = static_cast<std::uint32_t>(nodes_.size());
        nodes_[node].left = left;
        nodes_.push_back(Node{});
        nodes_.push_back(Node{});
        build(boxes, left, first, mid);
        build(boxes, left + 1, mid, end);
    }

    std::vector<std::uint32_t> order_;
    std::vector<Node> nodes_;
};

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
