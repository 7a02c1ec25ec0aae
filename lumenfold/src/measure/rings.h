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

// Calls f(points, count, polygon, hole) for each ring of an operand of a
// ring kind, with the caller's points of type P; false when a polygon with
// holes but no outer ring was left out.
template <class P, class Polygon, class F>
bool for_each_typed_ring(const Operand &o, F &&f) {
    bool whole = true;
    const auto polygon = [&](const Polygon &p, std::size_t k) {
        if (p.outer.empty()) {
            whole = whole && p.inners.empty();
            return;
        }
        f(p.outer.data(), p.outer.size(), k, false);
        for (const auto &h : p.inners) f(h.data(), h.size(), k, true);
    };
    switch (o.kind) {
    case OperandKind::kRing: {
        const auto &r = *static_cast<const std::vector<P> *>(o.object);
        f(r.data(), r.size(), 0, false);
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
    return whole;
}

// Calls f(const PointRun &ring, std::size_t polygon, bool hole) for each
// ring of an operand of a ring kind.
template <class F>
void for_each_ring(const Operand &o, F &&f) {
    const auto run = [&](const auto *v, std::size_t n, std::size_t k, bool hole) { f(PointRun(v, n), k, hole); };
    if (o.integer)
        for_each_typed_ring<Point2i, Polygon2i>(o, run);
    else
        for_each_typed_ring<Point2f, Polygon2f>(o, run);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
