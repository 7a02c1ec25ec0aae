// Morphology of integer region sets on the run-length pixel model: the
// polygons rasterised into runs, the runs morphed row by row (dilation a
// union of shifted and widened runs, erosion an intersection of narrowed
// ones), the result traced back into polygons.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "imgproc/filter/engine.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/imgproc/morphology.h"

namespace zenv {
namespace {

using filter::refuse;
using Span = std::pair<std::int64_t, std::int64_t>;  // columns [first, second)
using Rows = std::map<std::int64_t, std::vector<Span>>;

const char kFile[] = "zenv/src/filter/region_morphology.cpp";
const char kFunc[] = "morphology";

// Sorted, merged: touching or overlapping spans become one.
void normalise(std::vector<Span>& v) {
    std::sort(v.begin(), v.end());
    std::vector<Span> out;
    for (const Span& s : v) {
        if (s.first >= s.second) continue;
        if (!out.empty() && s.first <= out.back().second) out.back().second = std::max(out.back().second, s.second);
        else out.push_back(s);
    }
    v.swap(out);
}

std::vector<Span> intersect(const std::vector<Span>& a, const std::vector<Span>& b) {
    std::vector<Span> out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::int64_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
        if (lo < hi) out.push_back({lo, hi});
        if (a[i].second < b[j].second) ++i;
        else ++j;
    }
    return out;
}

std::vector<Span> subtract(const std::vector<Span>& a, const std::vector<Span>& b) {
    std::vector<Span> out;
    size_t j = 0;
    for (Span s : a) {
        while (j < b.size() && b[j].second <= s.first) ++j;
        size_t k = j;
        while (k < b.size() && b[k].first < s.second) {
            if (b[k].first > s.first) out.push_back({s.first, b[k].first});
            s.first = std::max(s.first, b[k].second);
            ++k;
        }
        if (s.first < s.second) out.push_back(s);
    }
    return out;
}

// One run of the element: row dy and columns [dx0, dx1) relative to its
// anchor.
struct ElementRun {
    int dy, dx0, dx1;
};

Rows dilate_rows(const Rows& s, const std::vector<ElementRun>& e) {
    Rows out;
    for (const auto& [y, spans] : s)
        for (const ElementRun& r : e) {
            std::vector<Span>& o = out[y + r.dy];
            for (const Span& sp : spans) o.push_back({sp.first + r.dx0, sp.second + r.dx1 - 1});
        }
    for (auto it = out.begin(); it != out.end();) {
        normalise(it->second);
        it = it->second.empty() ? out.erase(it) : std::next(it);
    }
    return out;
}

// A pixel stays where every element run, placed at it, lies inside the set.
Rows erode_rows(const Rows& s, const std::vector<ElementRun>& e) {
    Rows out;
    if (e.empty() || s.empty()) return out;
    const ElementRun& first = e.front();
    for (const auto& entry : s) {
        const std::int64_t y = entry.first - first.dy;
        std::vector<Span> cur;
        bool alive = true;
        for (size_t k = 0; k < e.size() && alive; ++k) {
            const ElementRun& r = e[k];
            auto it = s.find(y + r.dy);
            if (it == s.end()) {
                alive = false;
                break;
            }
            std::vector<Span> fit;
            for (const Span& sp : it->second) {
                const Span f{sp.first - r.dx0, sp.second - r.dx1 + 1};
                if (f.first < f.second) fit.push_back(f);
            }
            cur = k == 0 ? fit : intersect(cur, fit);
            alive = !cur.empty();
        }
        if (alive) out[y] = cur;
    }
    return out;
}

Rows difference(const Rows& a, const Rows& b) {
    Rows out;
    for (const auto& [y, spans] : a) {
        auto it = b.find(y);
        std::vector<Span> d = it == b.end() ? spans : subtract(spans, it->second);
        if (!d.empty()) out[y] = d;
    }
    return out;
}

}  // namespace

void morphology(const lumenfold::geometry::MultiPolygon2i& src, lumenfold::geometry::MultiPolygon2i& dst,
                MorphologyTypes op, const Size& ksize, MorphShapes shape) {
    if (op < kMorphologyErode || op > kMorphologyBlackHat)
        refuse("Unknown or unsupported morphology operation for regions", kFunc, kFile, __LINE__);
    if (shape < kMorphologyRect || shape > kMorphologyEllipse) refuse("Unknown element shape", kFunc, kFile, __LINE__);
    if (ksize.width < 1 || ksize.height < 1 || ksize.width > 4096 || ksize.height > 4096)
        refuse("The element size must lie in 1 ... 4096 a side", kFunc, kFile, __LINE__);
    const Mat k = get_structuring_element(shape, ksize, Point(-1, -1));
    std::vector<ElementRun> e;
    const int ax = ksize.width / 2, ay = ksize.height / 2;
    for (int y = 0; y < k.rows; ++y) {
        const uchar* p = k.ptr(y);
        for (int x = 0; x < k.cols;) {
            if (!p[x]) {
                ++x;
                continue;
            }
            int x1 = x;
            while (x1 < k.cols && p[x1]) ++x1;
            e.push_back({y - ay, x - ax, x1 - ax});
            x = x1;
        }
    }
    const runs::PixelSet set = runs::rasterise(src, "source region");
    Rows rows;
    for (const runs::Run& r : set.runs) rows[r.y].push_back({r.x0, r.x1});
    // The result's bounding box grows by at most the element: refuse work
    // beyond the pixel budget before any of it.
    if (!set.empty()) {
        const Rect b = set.bounds();
        const double w = static_cast<double>(b.width) + 2.0 * ksize.width, h = static_cast<double>(b.height) + 2.0 * ksize.height;
        if (w * h > static_cast<double>(runs::kMaxPixels) ||
            static_cast<std::int64_t>(b.x) + b.width + ksize.width >= INT_MAX - 2 ||
            static_cast<std::int64_t>(b.y) + b.height + ksize.height >= INT_MAX - 2 ||
            static_cast<std::int64_t>(b.x) - ksize.width <= INT_MIN + 2 ||
            static_cast<std::int64_t>(b.y) - ksize.height <= INT_MIN + 2)
            refuse("The region and its element span more than 2^26 pixels", kFunc, kFile, __LINE__);
    }
    std::vector<ElementRun> mirrored;
    for (const ElementRun& r : e) mirrored.push_back({-r.dy, 1 - r.dx1, 1 - r.dx0});
    std::sort(mirrored.begin(), mirrored.end(), [](const ElementRun& a, const ElementRun& b) { return a.dy < b.dy; });
    auto dil = [&](const Rows& r) { return dilate_rows(r, mirrored); };
    auto ero = [&](const Rows& r) { return erode_rows(r, e); };
    Rows out;
    switch (op) {
        case kMorphologyErode: out = ero(rows); break;
        case kMorphologyDilate: out = dil(rows); break;
        case kMorphologyOpen: out = dil(ero(rows)); break;
        case kMorphologyClose: out = ero(dil(rows)); break;
        case kMorphologyGradient: out = difference(dil(rows), ero(rows)); break;
        case kMorphologyTopHat: out = difference(rows, dil(ero(rows))); break;
        default: out = difference(ero(dil(rows)), rows); break;
    }
    runs::PixelSet result;
    for (const auto& [y, spans] : out)
        for (const Span& sp : spans)
            result.runs.push_back({static_cast<int>(y), static_cast<int>(sp.first), static_cast<int>(sp.second)});
    dst = runs::to_polygons(result);
}

}  // namespace zenv
