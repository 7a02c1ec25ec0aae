// Lattice growing (calib3d/board/detect.h): from a seed and its two nearest
// non-parallel neighbours, each grid step predicts the next point from the
// last step along the same grid line and takes the nearest candidate within
// a third of the step.

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "calib3d/board/detect.h"

namespace zenv {
namespace detail {

namespace {

double dist2(const Pt& a, const Pt& b) { return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]); }

// A bucket grid over the candidates for nearest-point queries.
class Buckets {
public:
    Buckets(const std::vector<Pt>& pts, double cell) : pts_(pts), cell_(cell) {
        for (size_t i = 0; i < pts.size(); ++i) cells_[key(pts[i])].push_back(static_cast<int>(i));
    }
    // The nearest candidate to p within r, or -1.
    int nearest(const Pt& p, double r) const {
        const long long x0 = static_cast<long long>(std::floor((p[0] - r) / cell_));
        const long long x1 = static_cast<long long>(std::floor((p[0] + r) / cell_));
        const long long y0 = static_cast<long long>(std::floor((p[1] - r) / cell_));
        const long long y1 = static_cast<long long>(std::floor((p[1] + r) / cell_));
        int best = -1;
        double bd = r * r;
        for (long long y = y0; y <= y1; ++y)
            for (long long x = x0; x <= x1; ++x) {
                auto it = cells_.find({x, y});
                if (it == cells_.end()) continue;
                for (int i : it->second) {
                    const double d = dist2(pts_[i], p);
                    if (d <= bd) {
                        bd = d;
                        best = i;
                    }
                }
            }
        return best;
    }

private:
    std::pair<long long, long long> key(const Pt& p) const {
        return {static_cast<long long>(std::floor(p[0] / cell_)), static_cast<long long>(std::floor(p[1] / cell_))};
    }
    const std::vector<Pt>& pts_;
    double cell_;
    std::map<std::pair<long long, long long>, std::vector<int>> cells_;
};

using Grid = std::map<std::pair<int, int>, int>;

// Grows the lattice from seed s with steps a, b; returns the grid.
Grid grow(const std::vector<Pt>& pts, const Buckets& buckets, int s, const Pt& a, const Pt& b, int limit) {
    Grid grid;
    std::vector<bool> used(pts.size(), false);
    grid[{0, 0}] = s;
    used[s] = true;
    std::vector<std::pair<int, int>> queue = {{0, 0}};
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (size_t q = 0; q < queue.size(); ++q) {
        const std::pair<int, int> c = queue[q];
        const Pt& p = pts[grid[c]];
        for (const auto& d : dirs) {
            const std::pair<int, int> n = {c.first + d[0], c.second + d[1]};
            if (grid.count(n)) continue;
            // The step along this grid line: from the point behind, else from
            // a neighbour on the other axis's line, else the seed's.
            Pt step = {d[0] * a[0] + d[1] * b[0], d[0] * a[1] + d[1] * b[1]};
            auto back = grid.find({c.first - d[0], c.second - d[1]});
            if (back != grid.end()) {
                step = {p[0] - pts[back->second][0], p[1] - pts[back->second][1]};
            } else {
                for (int side : {1, -1}) {
                    const std::pair<int, int> o = {c.first + d[1] * side, c.second + d[0] * side};
                    auto on = grid.find(o);
                    auto onn = grid.find({o.first + d[0], o.second + d[1]});
                    if (on != grid.end() && onn != grid.end()) {
                        step = {pts[onn->second][0] - pts[on->second][0], pts[onn->second][1] - pts[on->second][1]};
                        break;
                    }
                }
            }
            const Pt pred = {p[0] + step[0], p[1] + step[1]};
            const double r = 0.3 * std::sqrt(step[0] * step[0] + step[1] * step[1]);
            const int k = buckets.nearest(pred, r);
            if (k < 0 || used[k]) continue;
            grid[n] = k;
            used[k] = true;
            queue.push_back(n);
            if (static_cast<int>(grid.size()) > limit) return grid;
        }
    }
    return grid;
}

}  // namespace

std::vector<Pt> turn_lattice(const std::vector<Pt>& grid, int columns, int rows, int corner) {
    // Index of the point that lands on (i, j) after the turn.
    std::vector<Pt> out(grid.size());
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            int si = i, sj = j;
            switch (corner) {
                case 1:  // (0, 0) to the top-right: a quarter turn (square lattices)
                    si = j;
                    sj = columns - 1 - i;
                    break;
                case 2:
                    si = columns - 1 - i;
                    sj = rows - 1 - j;
                    break;
                case 3:
                    si = rows - 1 - j;
                    sj = i;
                    break;
                default:
                    break;
            }
            out[j * columns + i] = grid[sj * columns + si];
        }
    return out;
}

bool grow_lattice(const std::vector<Pt>& candidates, int columns, int rows, std::vector<Pt>& ordered) {
    const int n = static_cast<int>(candidates.size());
    const int want = columns * rows;
    if (n < want || columns < 2 || rows < 2) return false;
    // The typical spacing: the median nearest-neighbour distance.
    std::vector<double> nn(n, HUGE_VAL);
    for (int x = 0; x < n; ++x)
        for (int y = x + 1; y < n; ++y) {
            const double d = dist2(candidates[x], candidates[y]);
            nn[x] = std::min(nn[x], d);
            nn[y] = std::min(nn[y], d);
        }
    std::vector<double> sorted = nn;
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
    const double spacing = std::sqrt(sorted[n / 2]);
    if (!(spacing > 0) || !std::isfinite(spacing)) return false;
    const Buckets buckets(candidates, spacing);
    // Seeds: points nearest the candidates' centre first.
    Pt centre = {0, 0};
    for (const Pt& p : candidates) {
        centre[0] += p[0] / n;
        centre[1] += p[1] / n;
    }
    std::vector<int> seeds(n);
    for (int i = 0; i < n; ++i) seeds[i] = i;
    std::sort(seeds.begin(), seeds.end(),
              [&](int x, int y) { return dist2(candidates[x], centre) < dist2(candidates[y], centre); });
    const int tries = std::min(n, 40);
    for (int t = 0; t < tries; ++t) {
        const int s = seeds[t];
        // The nearest neighbour and the nearest one not parallel to it.
        std::vector<std::pair<double, int>> near;
        for (int i = 0; i < n; ++i)
            if (i != s) {
                const double d = dist2(candidates[i], candidates[s]);
                if (d < 9 * spacing * spacing) near.push_back({d, i});
            }
        std::sort(near.begin(), near.end());
        if (near.size() < 2) continue;
        const Pt& p = candidates[s];
        const Pt a = {candidates[near[0].second][0] - p[0], candidates[near[0].second][1] - p[1]};
        Pt b = {0, 0};
        bool found = false;
        for (size_t k = 1; k < near.size() && !found; ++k) {
            const Pt c = {candidates[near[k].second][0] - p[0], candidates[near[k].second][1] - p[1]};
            const double cosv = (a[0] * c[0] + a[1] * c[1]) / std::sqrt((a[0] * a[0] + a[1] * a[1]) * (c[0] * c[0] + c[1] * c[1]));
            if (std::fabs(cosv) < 0.5) {
                b = c;
                found = true;
            }
        }
        if (!found) continue;
        const Grid grid = grow(candidates, buckets, s, a, b, want);
        if (static_cast<int>(grid.size()) != want) continue;
        int i0 = 1 << 30, i1 = -(1 << 30), j0 = 1 << 30, j1 = -(1 << 30);
        for (const auto& e : grid) {
            i0 = std::min(i0, e.first.first);
            i1 = std::max(i1, e.first.first);
            j0 = std::min(j0, e.first.second);
            j1 = std::max(j1, e.first.second);
        }
        const int gw = i1 - i0 + 1, gh = j1 - j0 + 1;
        bool transpose;
        if (gw == columns && gh == rows)
            transpose = false;
        else if (gw == rows && gh == columns)
            transpose = true;
        else
            continue;
        // Grid (i, j) → lattice (column, row), then orient.
        std::vector<Pt> out(want);
        for (const auto& e : grid) {
            const int gi = e.first.first - i0, gj = e.first.second - j0;
            const int c = transpose ? gj : gi, r = transpose ? gi : gj;
            out[r * columns + c] = candidates[e.second];
        }
        // Handedness: the column and row directions at the centre must turn
        // like the image's x and y; else mirror the rows.
        // Directions through the centre: first to last column, first to
        // last row.
        auto dir = [&](const std::vector<Pt>& g, bool along_columns) {
            const int cm = columns / 2, rm = rows / 2;
            const Pt& q0 = along_columns ? g[rm * columns] : g[cm];
            const Pt& q1 = along_columns ? g[rm * columns + columns - 1] : g[(rows - 1) * columns + cm];
            return Pt{q1[0] - q0[0], q1[1] - q0[1]};
        };
        Pt dc = dir(out, true), dr = dir(out, false);
        if (dc[0] * dr[1] - dc[1] * dr[0] < 0) {
            std::vector<Pt> m(want);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) m[r * columns + c] = out[(rows - 1 - r) * columns + c];
            out.swap(m);
            dc = dir(out, true);
        }
        // The turn that points the columns most toward +x.
        int best = 0;
        double best_x = dc[0] / std::hypot(dc[0], dc[1]);
        const std::vector<int> turns = columns == rows ? std::vector<int>{1, 2, 3} : std::vector<int>{2};
        for (int corner : turns) {
            const std::vector<Pt> g = turn_lattice(out, columns, rows, corner);
            const Pt d = dir(g, true);
            const double x = d[0] / std::hypot(d[0], d[1]);
            if (x > best_x + 1e-12) {
                best_x = x;
                best = corner;
            }
        }
        ordered = best ? turn_lattice(out, columns, rows, best) : out;
        return true;
    }
    return false;
}

}  // namespace detail
}  // namespace zenv
