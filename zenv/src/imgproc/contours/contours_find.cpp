// find_contours: the boundary tracer's borders selected and linked by the
// retrieval mode, then approximated.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/mat/mat_internal.h"
#include "zenv/imgproc/contours.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

namespace {

// Extracts the borders of the nonzero pixels of an image or, in flood-fill mode, of the pixels of
// each separate value. Every overload checks its arguments, has runs::trace produce the borders
// with their hole flags and parent indices, and fills its outputs last. The four contour overloads
// share find, in which select picks borders and links them before each picked chain is
// approximated, so contour i and hierarchy entry i describe the same border. The polygon overload
// bypasses select and passes the whole traced list to runs::to_polygons.
constexpr char kFile[] = ZN_SOURCE_FILE;
constexpr char kFunc[] = "zenv::find_contours";

typedef std::vector<Point> Chain;

void check_arguments(const Mat& image, int mode, int method) {
    if (mode < kRetrievalExternal || mode > kRetrievalFloodfill)
        detail::bad_argument("Unknown retrieval mode " + std::to_string(mode), kFunc, kFile, __LINE__);
    if (method < kChainApproxNone || method > kChainApproxTC89Kcos)
        detail::bad_argument("Unknown contour approximation mode " + std::to_string(method), kFunc, kFile, __LINE__);
    // 32-bit labels are accepted in flood-fill mode alone; find relies on this when it reads any
    // depth other than 8U as int.
    const bool ok = image.dims <= 2 && (image.type() == ZN_8UC1 || (mode == kRetrievalFloodfill && image.type() == ZN_32SC1));
    if (!ok)
        detail::bad_argument("The image must be a two-dimensional 8UC1 array (or 32SC1 in flood-fill mode)", kFunc, kFile,
                             __LINE__);
}

// Ends of straight runs: points where the step direction changes (the
// contour is closed).
Chain approx_simple(const Chain& c) {
    const size_t n = c.size();
    // With one or two points the neighbours before and after coincide, so there is no run to
    // shorten.
    if (n < 3) return c;
    Chain out;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = c[(i + n - 1) % n];
        const Point& b = c[i];
        const Point& d = c[(i + 1) % n];
        // Compares whole steps, not angles. The eight border pixels of a 3x3 square reduce to its
        // four corners, because the two steps around each side's middle pixel are equal.
        if (b.x - a.x != d.x - b.x || b.y - a.y != d.y - b.y) out.push_back(b);
    }
    // On a closed chain all steps can be equal only if all are zero, that is, if one point
    // repeats; one copy is kept so that the contour is not empty.
    if (out.empty()) out.push_back(c[0]);
    return out;
}

// Dominant points (Teh and Chin): each point's region of support grows while
// the chord across it lengthens and the point's distance from the chord
// shrinks relative to it (at most 64 steps, so the work stays linear); the
// significance is the k-cosine (1 + cos of the angle at the point) or the L1
// length of the second difference over k; a point is kept when no point
// within half its region of support is more significant.
Chain approx_dominant(const Chain& c, bool kcos) {
    const long n = long(c.size());
    if (n < 4) return c;
    // The remainder of a negative index is negative in C++, so n is added before the second
    // remainder: with n = 10, index -3 reads point 7.
    auto at = [&](long i) -> const Point& { return c[size_t(((i % n) + n) % n)]; };
    std::vector<int> support(static_cast<size_t>(n));
    std::vector<double> sig(static_cast<size_t>(n));
    // Keeping 2k below n stops the two chord ends from meeting on the far side of the ring; 10
    // points allow k up to 4.
    const long kmax = std::min<long>(64, (n - 1) / 2);
    for (long i = 0; i < n; ++i) {
        const Point& p = at(i);
        auto chord = [&](long k, double& l, double& d) {
            const Point &a = at(i - k), &b = at(i + k);
            const double dx = b.x - a.x, dy = b.y - a.y;
            l = std::hypot(dx, dy);
            // The cross product over the chord length is the distance from the chord's line. When
            // both ends coincide there is no line, so the distance to that shared point is used.
            d = l > 0 ? std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / l : std::hypot(p.x - a.x, p.y - a.y);
        };
        long k = 1;
        double l, d;
        chord(1, l, d);
        while (k < kmax) {
            double l2, d2;
            chord(k + 1, l2, d2);
            if (!(l2 > l)) break;
            // A distance of 0 means the chain is straight so far. The ratio test is then skipped,
            // so support can grow along the run until it reaches a bend.
            if (d > 0 && !(d2 / l2 < d / l) && l > 0) break;
            l = l2;
            d = d2;
            ++k;
        }
        support[size_t(i)] = int(k);
        const Point &a = at(i - k), &b = at(i + k);
        const double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y;
        if (kcos) {
            const double na = std::hypot(ax, ay), nb = std::hypot(bx, by);
            // A straight continuation has cosine -1 and scores 0, a right angle scores 1 and a
            // full reversal 2. A chord end lying on the point itself has no angle and scores 0.
            sig[size_t(i)] = na > 0 && nb > 0 ? 1 + (ax * bx + ay * by) / (na * nb) : 0;
        } else {
            // The sum a + b - 2p vanishes on a straight run. A right-angled corner with k = 1 and
            // arms (-1, 0) and (0, 1) scores (1 + 1) / 1 = 2.
            sig[size_t(i)] = (std::fabs(ax + bx) + std::fabs(ay + by)) / double(k);
        }
    }
    Chain out;
    for (long i = 0; i < n; ++i) {
        const double s = sig[size_t(i)];
        if (!(s > 0)) continue;
        // Support 5 compares two neighbours on each side; support 1 would halve to 0, so at least
        // the direct neighbours are always compared.
        const long half = std::max(1, support[size_t(i)] / 2);
        bool best = true;
        for (long j = 1; j <= half && best; ++j) {
            // Ties go to the earlier point.
            if (sig[size_t(((i - j) % n + n) % n)] >= s || sig[size_t((i + j) % n)] > s) best = false;
        }
        if (best) out.push_back(at(i));
    }
    // Ties run around the ring: in a four-point diamond each point scores the same and loses to
    // the one before it. The first point then stands for the contour.
    if (out.empty()) out.push_back(c[0]);
    return out;
}

Chain approximate(const Chain& c, int method) {
    switch (method) {
        case kChainApproxSimple: return approx_simple(c);
        case kChainApproxTC89L1: return approx_dominant(c, false);
        case kChainApproxTC89Kcos: return approx_dominant(c, true);
        default: return c;
    }
}

// The borders that a retrieval mode reports, in tracing order, with
// (next, previous, first child, parent) links among them.
void select(const std::vector<runs::Border>& borders, int mode, std::vector<const Chain*>& chains,
            std::vector<Vec4i>& links) {
    const int n = int(borders.size());
    // index maps a border to its place among the kept chains, -1 if dropped. A parent is looked up
    // while its child is handled, so it must come earlier in borders, or the child would land at
    // the top level.
    std::vector<int> index(size_t(n), -1), parent;
    for (int i = 0; i < n; ++i) {
        const runs::Border& b = borders[size_t(i)];
        int p = -1;
        bool keep = true;
        switch (mode) {
            case kRetrievalExternal: keep = !b.hole && b.parent < 0; break;
            case kRetrievalList: break;
            // Gives two levels: holes hang below their outer border, while an outer border lying
            // inside a hole starts again at the top.
            case kRetrievalConnectedComponent: p = b.hole ? b.parent : -1; break;
            default: p = b.parent; break;  // tree, and each region of the flood fill
        }
        if (!keep) continue;
        index[size_t(i)] = int(chains.size());
        // Stores a pointer, not a copy, so borders must stay alive and unmodified for as long as
        // chains is in use.
        chains.push_back(&b.points);
        parent.push_back(p >= 0 ? index[size_t(p)] : -1);
    }
    const int m = int(chains.size());
    links.assign(size_t(m), Vec4i(-1, -1, -1, -1));
    // Remembers the latest child of each parent, so siblings are linked in one pass without
    // searching.
    std::vector<int> last_child(size_t(m) + 1, -1);  // slot m: the top level
    for (int i = 0; i < m; ++i) {
        const int p = parent[size_t(i)];
        links[size_t(i)][3] = p;
        // Taken by reference so that the assignment at the end of the loop updates the slot. An
        // outer border 0 with holes 1 and 2 ends as (-1, -1, 1, -1), (2, -1, -1, 0) and (-1, 1,
        // -1, 0).
        int& last = last_child[size_t(p >= 0 ? p : m)];
        if (last >= 0) {
            links[size_t(last)][0] = i;
            links[size_t(i)][1] = last;
        } else if (p >= 0) {
            links[size_t(p)][2] = i;
        }
        last = i;
    }
}

struct Found {
    std::vector<Chain> contours;
    std::vector<Vec4i> hierarchy;
};

Found find(const Mat& image, int mode, int method, Point offset) {
    check_arguments(image, mode, method);
    Found f;
    std::vector<runs::Border> borders;
    if (mode == kRetrievalFloodfill) {
        // Each region of one nonzero value apart, regions in order of their
        // first pixel; links stay within a value's borders.
        std::map<int, size_t> slot;
        // slot stores positions rather than pointers because this vector may reallocate as new
        // values appear.
        std::vector<runs::PixelSet> sets;
        for (int y = 0; y < image.rows; ++y) {
            const uchar* row = image.ptr(y);
            int x = 0;
            auto value = [&](int i) { return image.depth() == ZN_8U ? int(row[i]) : reinterpret_cast<const int*>(row)[i]; };
            while (x < image.cols) {
                const int v = value(x);
                const int x0 = x;
                while (x < image.cols && value(x) == v) ++x;
                if (v == 0) continue;
                auto it = slot.find(v);
                if (it == slot.end()) {
                    it = slot.emplace(v, sets.size()).first;
                    sets.emplace_back();
                }
                // Runs are half-open: the row 0 0 5 5 7 5 adds [2, 4) and [5, 6) to value 5 and
                // [4, 5) to value 7. The scan order leaves each set's runs sorted by row, then
                // column.
                sets[it->second].runs.push_back(runs::Run{y, x0, x});
            }
        }
        for (const runs::PixelSet& s : sets) {
            std::vector<runs::Border> b = runs::trace(s, offset);
            const int base = int(borders.size());
            for (runs::Border& e : b) {
                // trace numbers parents within its own set, so they are shifted by the borders
                // already collected; -1 must stay -1.
                if (e.parent >= 0) e.parent += base;
                borders.push_back(std::move(e));
            }
        }
    } else {
        borders = runs::trace(image, offset);
    }
    std::vector<const Chain*> chains;
    select(borders, mode, chains, f.hierarchy);
    f.contours.reserve(chains.size());
    // Approximation copies the points, so the result no longer depends on borders, which is
    // destroyed on return.
    for (const Chain* c : chains) f.contours.push_back(approximate(*c, method));
    return f;
}

void write_arrays(const Found& f, OutputArrayOfArrays contours, const _OutputArray* hierarchy) {
    if (contours.kind() != _InputArray::kStdVectorMat)
        detail::bad_argument("The contours must go to a list of matrices", kFunc, kFile, __LINE__);
    std::vector<Mat> mats;
    mats.reserve(f.contours.size());
    for (const Chain& c : f.contours) {
        Mat m(int(c.size()), 1, ZN_32SC2);
        // The raw copy needs Point to be two packed 32-bit integers, matching one ZN_32SC2 element
        // per row.
        if (!c.empty()) std::memcpy(m.data, c.data(), c.size() * sizeof(Point));
        mats.push_back(m);
    }
    Mat h;
    if (!f.hierarchy.empty()) {
        h.create(1, int(f.hierarchy.size()), ZN_32SC4);
        std::memcpy(h.data, f.hierarchy.data(), f.hierarchy.size() * sizeof(Vec4i));
    }
    // Everything is computed before either output changes.
    contours.assign(mats);
    if (hierarchy) {
        // With no contours the hierarchy is released, so entries of an earlier call do not remain.
        if (h.empty()) hierarchy->release();
        else hierarchy->assign(h);
    }
}

std::vector<std::vector<lumenfold::geometry::Point2i> > as_points(const Found& f) {
    std::vector<std::vector<lumenfold::geometry::Point2i> > out(f.contours.size());
    for (size_t i = 0; i < f.contours.size(); ++i) {
        out[i].reserve(f.contours[i].size());
        for (const Point& p : f.contours[i]) out[i].push_back(lumenfold::geometry::Point2i(p.x, p.y));
    }
    return out;
}

}  // namespace

void find_contours(const Mat& image, OutputArrayOfArrays contours, OutputArray hierarchy, RetrievalModes mode,
                   ContourApproximationModes method, Point offset) {
    write_arrays(find(image, mode, method, offset), contours, &hierarchy);
}

void find_contours(const Mat& image, std::vector<std::vector<lumenfold::geometry::Point2i> >& contours,
                   std::vector<Vec4i>& hierarchy, RetrievalModes mode, ContourApproximationModes method, Point offset) {
    Found f = find(image, mode, method, offset);
    auto points = as_points(f);
    // Swapping comes after all the work, so an exception during tracing or conversion leaves both
    // of the caller's vectors as they were.
    contours.swap(points);
    hierarchy.swap(f.hierarchy);
}

void find_contours(const Mat& image, OutputArrayOfArrays contours, RetrievalModes mode, ContourApproximationModes method,
                   Point offset) {
    write_arrays(find(image, mode, method, offset), contours, nullptr);
}

void find_contours(const Mat& image, std::vector<std::vector<lumenfold::geometry::Point2i> >& contours,
                   RetrievalModes mode, ContourApproximationModes method, Point offset) {
    auto points = as_points(find(image, mode, method, offset));
    contours.swap(points);
}

void find_contours(const Mat& image, lumenfold::geometry::MultiPolygon2i& polygons, bool simple) {
    // Tree mode is passed just to demand an 8UC1 image, since labels are not supported here.
    check_arguments(image, kRetrievalTree, kChainApproxNone);
    std::vector<runs::Border> borders = runs::trace(image);
    if (simple)
        for (runs::Border& b : borders) b.points = approx_simple(b.points);
    lumenfold::geometry::MultiPolygon2i out = runs::to_polygons(borders);
    polygons.swap(out);
}

}  // namespace zenv
