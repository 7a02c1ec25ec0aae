#pragma once

// The rings of an areal operand (a ring, a polygon, a polygon set) read
// where they lie, in their given order: each polygon's outer ring, then its
// holes. A polygon whose outer ring is empty is left out with its holes.

#include <cstddef>
#include <vector>

#include "lumenfold/geometry/shapes.h"
#include "relate/exact.h"
#include "relate/relate.h"

namespace lumenfold {
namespace geometry {
namespace detail {

// True for the operand kinds whose rings for_each_ring reads.
inline bool ring_kind(const Operand &o) {
    return o.kind == OperandKind::kRing || o.kind == OperandKind::kPolygon || o.kind == OperandKind::kMultiPolygon;
}

namespace rings_detail {

template <class P, class Polygon, class F>
void walk(const Operand &o, F &&f) {
    const auto polygon = [&](const Polygon &p, std::size_t k) {
        if (p.outer.empty()) return;
        f(PointRun(p.outer.data(), p.outer.size()), k, false);
        for (const auto &h : p.inners) f(PointRun(h.data(), h.size()), k, true);
    };
    switch (o.kind) {
    case OperandKind::kRing: {
        const auto &r = *static_cast<const std::vector<P> *>(o.object);
        f(PointRun(r.data(), r.size()), 0, false);
        break;
    }
    case OperandKind::kPolygon: polygon(*static_cast<const Polygon *>(o.object), 0); break;
    case OperandKind::kMultiPolygon: {
        const auto &m = *static_cast<const std::vector<Polygon> *>(o.object);
        for (std::size_t k = 0; k < m.size(); ++k) polygon(m[k], k);
        break;
    }
    default: break;
    }
}

}  // namespace rings_detail

// Calls f(const PointRun &ring, std::size_t polygon, bool hole) for each
// ring of an operand of a ring kind.
template <class F>
void for_each_ring(const Operand &o, F &&f) {
    if (o.integer)
        rings_detail::walk<Point2i, Polygon2i>(o, f);
    else
        rings_detail::walk<Point2f, Polygon2f>(o, f);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
