// The region engine's set algebra on run lists: row-by-row merges for the
// set operations, translation, complement, and morphology by element runs
// (rectangles widen each run, then combine shifted rows by doubling).

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/mat/mat_internal.h"
#include "zenv/imgproc/detail/pixel_runs.h"
#include "zenv/imgproc/morphology.h"

namespace zenv {
namespace runs {

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;
using i64 = std::int64_t;

// Appends [x0, x1) of row y, merging with the last run when they touch.
inline void push(std::vector<Run>& out, int y, int x0, int x1) {
    if (x0 >= x1) return;
    if (!out.empty() && out.back().y == y && x0 <= out.back().x1) {
        out.back().x1 = std::max(out.back().x1, x1);
        return;
    }
    out.push_back(Run{y, x0, x1});
}

// The rows of a and b side by side; op(in_a, in_b) decides each stretch.
template <class Op>
PixelSet combine(const PixelSet& a, const PixelSet& b, Op op) {
    PixelSet out;
    out.runs.reserve(std::max(a.runs.size(), b.runs.size()));
    const Run* pa = a.runs.data();
    const Run* ea = pa + a.runs.size();
    const Run* pb = b.runs.data();
    const Run* eb = pb + b.runs.size();
    while (pa < ea || pb < eb) {
        const int y = pa == ea ? pb->y : pb == eb ? pa->y : std::min(pa->y, pb->y);
        const Run* qa = pa;
        while (qa < ea && qa->y == y) ++qa;
        const Run* qb = pb;
        while (qb < eb && qb->y == y) ++qb;
        // Sweep the boundaries of both rows.
        const Run *i = pa, *j = pb;
        bool ina = false, inb = false;
        i64 prev = INT64_MIN;
        for (;;) {
            const i64 na = i < qa ? (ina ? i->x1 : i->x0) : INT64_MAX;
            const i64 nb = j < qb ? (inb ? j->x1 : j->x0) : INT64_MAX;
            const i64 x = std::min(na, nb);
            if (x == INT64_MAX) break;
            if (prev != INT64_MIN && op(ina, inb)) push(out.runs, y, int(prev), int(x));
            prev = x;
            if (na == x) {
                if (ina) ++i;
                ina = !ina;
            }
            if (nb == x) {
                if (inb) ++j;
                inb = !inb;
            }
        }
        pa = qa;
        pb = qb;
    }
    return out;
}

void check_box(i64 x0, i64 y0, i64 x1, i64 y1, const char* func) {
    if (x0 <= INT_MIN + 1 || y0 <= INT_MIN + 1 || x1 >= INT_MAX - 1 || y1 >= INT_MAX - 1 ||
        (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxPixels)
        detail::bad_argument("The result spans more than 2^26 pixels or leaves the int range", func, kFile,
                             __LINE__);
}

// Shifts every run of a normalised set down by dy rows (no merge needed).
PixelSet shift_rows(const PixelSet& s, int dy) {
    PixelSet out = s;
    for (Run& r : out.runs) r.y += dy;
    return out;
}

// Union (dilate) or intersection (erode) of the set shifted by 0 ... -(h-1)
// rows: row Y of the result combines rows Y ... Y + h - 1 of s, by doubling.
PixelSet window_rows(const PixelSet& s, int h, bool dilate) {
    if (h <= 1) return s;
    PixelSet acc = s;  // rows Y ... Y + k - 1
    int k = 1;
    while (2 * k <= h) {
        const PixelSet up = shift_rows(acc, -k);
        acc = dilate ? unite(acc, up) : intersect(acc, up);
        k *= 2;
    }
    if (k < h) {
        const PixelSet up = shift_rows(acc, -(h - k));
        acc = dilate ? unite(acc, up) : intersect(acc, up);
    }
    return acc;
}

}  // namespace

PixelSet normalised(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
    PixelSet out;
    out.runs.reserve(runs.size());
    for (const Run& r : runs) push(out.runs, r.y, r.x0, r.x1);
    return out;
}

PixelSet unite(const PixelSet& a, const PixelSet& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return combine(a, b, [](bool x, bool y) { return x || y; });
}

PixelSet intersect(const PixelSet& a, const PixelSet& b) {
    if (a.empty() || b.empty()) return PixelSet();
    return combine(a, b, [](bool x, bool y) { return x && y; });
}

PixelSet subtract(const PixelSet& a, const PixelSet& b) {
    if (a.empty() || b.empty()) return a;
    return combine(a, b, [](bool x, bool y) { return x && !y; });
}

PixelSet symmetric_difference(const PixelSet& a, const PixelSet& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return combine(a, b, [](bool x, bool y) { return x != y; });
}

PixelSet unite(const std::vector<const PixelSet*>& sets) {
    std::vector<Run> all;
    size_t n = 0;
    for (const PixelSet* s : sets) n += s->runs.size();
    all.reserve(n);
    for (const PixelSet* s : sets) all.insert(all.end(), s->runs.begin(), s->runs.end());
    return normalised(std::move(all));
}

PixelSet translate(const PixelSet& set, int dx, int dy) {
    if (set.empty()) return set;
    const Rect b = set.bounds();
    check_box(i64(b.x) + dx, i64(b.y) + dy, i64(b.x) + b.width - 1 + dx, i64(b.y) + b.height - 1 + dy,
              "zenv::runs::translate");
    PixelSet out = set;
    for (Run& r : out.runs) {
        r.y += dy;
        r.x0 += dx;
        r.x1 += dx;
    }
    return out;
}

PixelSet rectangle(const Rect& rect) {
    PixelSet out;
    if (rect.width <= 0 || rect.height <= 0) return out;
    check_box(rect.x, rect.y, i64(rect.x) + rect.width - 1, i64(rect.y) + rect.height - 1, "zenv::runs::rectangle");
    out.runs.reserve(size_t(rect.height));
    for (int y = rect.y; y < rect.y + rect.height; ++y) out.runs.push_back(Run{y, rect.x, rect.x + rect.width});
    return out;
}

PixelSet complement(const PixelSet& set, const Rect& frame) { return subtract(rectangle(frame), set); }

bool contains(const PixelSet& set, int x, int y) {
    auto it = std::lower_bound(set.runs.begin(), set.runs.end(), Run{y, x, x}, [](const Run& a, const Run& b) {
        return a.y != b.y ? a.y < b.y : a.x1 <= b.x0;
    });
    return it != set.runs.end() && it->y == y && it->x0 <= x && x < it->x1;
}

std::vector<ElementRun> element_runs(int shape, Size size) {
    const Mat k = get_structuring_element(static_cast<MorphShapes>(shape), size, Point(-1, -1));
    std::vector<ElementRun> e;
    const int ax = size.width / 2, ay = size.height / 2;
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
    return e;
}

std::vector<ElementRun> disc_runs(int r) {
    std::vector<ElementRun> e;
    if (r < 0) return e;
    const i64 r2 = i64(r) * r;
    for (int dy = -r; dy <= r; ++dy) {
        int w = 0;
        while (i64(w + 1) * (w + 1) + i64(dy) * dy <= r2) ++w;
        e.push_back({dy, -w, w + 1});
    }
    return e;
}

namespace {

// The offsets an element's runs reach: columns [dx0, dx1), rows [dy0, dy1].
struct ElementReach {
    int dx0 = INT_MAX, dx1 = INT_MIN, dy0 = INT_MAX, dy1 = INT_MIN;
};

ElementReach reach_of(const std::vector<ElementRun>& e) {
    ElementReach k;
    for (const ElementRun& r : e) {
        k.dx0 = std::min(k.dx0, r.dx0);
        k.dx1 = std::max(k.dx1, r.dx1);
        k.dy0 = std::min(k.dy0, r.dy);
        k.dy1 = std::max(k.dy1, r.dy);
    }
    return k;
}

// The box of a set grown by the element, checked against the budget.
void check_grown(const PixelSet& set, const std::vector<ElementRun>& e, const char* func) {
    if (set.empty() || e.empty()) return;
    const ElementReach k = reach_of(e);
    const Rect b = set.bounds();
    check_box(i64(b.x) - k.dx1, i64(b.y) - k.dy1, i64(b.x) + b.width - 1 - k.dx0, i64(b.y) + b.height - 1 - k.dy0,
              func);
}

}  // namespace

namespace {

// The rows of a set: row y holds runs [a, b).
struct RowSpan {
    int y;
    size_t a, b;
};

std::vector<RowSpan> rows_of(const PixelSet& s) {
    std::vector<RowSpan> rows;
    for (size_t i = 0; i < s.runs.size(); ++i) {
        if (rows.empty() || rows.back().y != s.runs[i].y) rows.push_back(RowSpan{s.runs[i].y, i, i});
        rows.back().b = i + 1;
    }
    return rows;
}

// Intersection of two sorted, disjoint span lists into out.
void intersect_spans(const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b,
                     std::vector<std::pair<int, int>>& out) {
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const int lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
        if (lo < hi) out.push_back({lo, hi});
        if (a[i].second < b[j].second) ++i;
        else ++j;
    }
}

}  // namespace

namespace {

// Morphology on bits, for sets that fill their box densely: the set's rows
// as bit rows over a window (the set's box and the result's together), each
// element row's columns ORed (ANDed) along a row by doubling shifts, then
// rows combined. Pixels outside the window are background.
using u64 = std::uint64_t;

struct BitWindow {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    size_t words = 0;
    u64 last = 0;  // the valid bits of a row's last word
};

// dst[X] = src[X + s] along a row, zeros shifted in.
void shift_row(const u64* src, u64* dst, size_t words, std::int64_t s, u64 last) {
    const std::int64_t n = std::int64_t(words);
    if (s >= 0) {
        const std::int64_t q = s >> 6;
        const int r = int(s & 63);
        for (std::int64_t i = 0; i < n; ++i) {
            const u64 lo = i + q < n ? src[i + q] : 0;
            const u64 hi = i + q + 1 < n ? src[i + q + 1] : 0;
            dst[i] = r ? (lo >> r) | (hi << (64 - r)) : lo;
        }
    } else {
        const std::int64_t q = (-s) >> 6;
        const int r = int((-s) & 63);
        for (std::int64_t i = n - 1; i >= 0; --i) {
            const u64 hi = i - q >= 0 ? src[i - q] : 0;
            const u64 lo = i - q - 1 >= 0 ? src[i - q - 1] : 0;
            dst[i] = r ? (hi << r) | (lo >> (64 - r)) : hi;
        }
    }
    dst[n - 1] &= last;
}

// acc[X] op= acc[X + s], s > 0, in place (each word reads words not yet
// written).
template <bool Or>
void fold_row(u64* acc, size_t words, std::int64_t s, u64 last) {
    const std::int64_t n = std::int64_t(words), q = s >> 6;
    const int r = int(s & 63);
    for (std::int64_t i = 0; i < n; ++i) {
        const u64 lo = i + q < n ? acc[i + q] : 0;
        const u64 hi = i + q + 1 < n ? acc[i + q + 1] : 0;
        const u64 v = r ? (lo >> r) | (hi << (64 - r)) : lo;
        acc[i] = Or ? acc[i] | v : acc[i] & v;
    }
    acc[n - 1] &= last;
}

// dst[X] = op over t in [t0, t1) of src[X + t]: src shifted by t0, then
// folded over the span's length (the shifted bits stay inside the window,
// which holds the set's box and its dilation's).
template <bool Or>
void span_row(const u64* src, u64* dst, size_t words, int t0, int t1, u64 last) {
    shift_row(src, dst, words, t0, last);
    const std::int64_t len = std::int64_t(t1) - t0;
    std::int64_t k = 1;
    for (; 2 * k <= len; k *= 2) fold_row<Or>(dst, words, k, last);
    if (k < len) fold_row<Or>(dst, words, len - k, last);
}

// The window's bit rows of a set (the set inside the window).
std::vector<u64> set_bits(const PixelSet& set, const BitWindow& win) {
    std::vector<u64> bits(size_t(win.h) * win.words, 0);
    for (const Run& r : set.runs) {
        u64* row = bits.data() + size_t(r.y - win.y0) * win.words;
        const int a = r.x0 - win.x0, b = r.x1 - win.x0;
        const int wa = a >> 6, wb = (b - 1) >> 6;
        const u64 ma = ~u64(0) << (a & 63), mb = ~u64(0) >> (63 - ((b - 1) & 63));
        if (wa == wb) {
            row[wa] |= ma & mb;
        } else {
            row[wa] |= ma;
            for (int k = wa + 1; k < wb; ++k) row[k] = ~u64(0);
            row[wb] |= mb;
        }
    }
    return bits;
}

// The runs of the window's bit rows (about `hint` of them): edges (bit i set
// where pixel i differs from pixel i - 1) alternate between starts and
// ends; a row's runs go to the list at once.
PixelSet bits_to_set(const std::vector<u64>& bits, const BitWindow& win, size_t hint) {
    PixelSet out;
    out.runs.reserve(hint);
    std::vector<int> pos(size_t(win.w) + 2);
    for (int y = 0; y < win.h; ++y) {
        const u64* row = bits.data() + size_t(y) * win.words;
        u64 carry = 0;
        int m = 0;
        for (size_t k = 0; k <= win.words; ++k) {
            const u64 b = k < win.words ? row[k] : 0;
            u64 e = b ^ ((b << 1) | carry);
            carry = b >> 63;
            while (e) {
                pos[size_t(m++)] = win.x0 + int(k * 64) + __builtin_ctzll(e);
                e &= e - 1;
            }
        }
        if (!m) continue;
        const size_t n = out.runs.size(), k = size_t(m / 2);
        out.runs.resize(n + k);
        Run* r = out.runs.data() + n;
        for (size_t q = 0; q < k; ++q) r[q] = Run{win.y0 + y, pos[2 * q], pos[2 * q + 1]};
    }
    return out;
}

// Whether bits pay for a set and an element of columns [dx0, dx1) and rows
// dy0 ... dy1: a window of at most two words for each run of the set.
bool bits_pay(const PixelSet& set, int dx0, int dx1, int dy0, int dy1, BitWindow& win) {
    const Rect b = set.bounds();
    // The set's box and its dilation's box together.
    const i64 x0 = std::min<i64>(b.x, i64(b.x) - dx1 + 1), x1 = std::max<i64>(i64(b.x) + b.width, i64(b.x) + b.width - dx0);
    const i64 y0 = std::min<i64>(b.y, i64(b.y) - dy1), y1 = std::max<i64>(i64(b.y) + b.height, i64(b.y) + b.height - dy0);
    if (x1 - x0 > INT_MAX / 2 || y1 - y0 > INT_MAX / 2) return false;
    const i64 words = (x1 - x0 + 63) / 64;
    if (words * (y1 - y0) > 2 * i64(set.runs.size())) return false;
    win.x0 = int(x0);
    win.y0 = int(y0);
    win.w = int(x1 - x0);
    win.h = int(y1 - y0);
    win.words = size_t(words);
    win.last = (win.w & 63) ? (u64(1) << (win.w & 63)) - 1 : ~u64(0);
    return true;
}

bool bits_pay(const PixelSet& set, const std::vector<ElementRun>& e, BitWindow& win) {
    if (e.size() > 256) return false;
    const ElementReach k = reach_of(e);
    return bits_pay(set, k.dx0, k.dx1, k.dy0, k.dy1, win);
}

// A w x h rectangle (anchor ax, ay) on bits: the row span once, then rows
// combined by doubling.
template <bool Or>
PixelSet rect_bits(const PixelSet& set, int w, int h, int ax, int ay, const BitWindow& win) {
    const std::vector<u64> src = set_bits(set, win);
    const size_t words = win.words, rows = size_t(win.h), pad = size_t(ay);
    // ay zero rows above the window, then its rows with the span applied.
    std::vector<u64> acc((pad + rows) * words, 0);
    for (size_t y = 0; y < rows; ++y)
        span_row<Or>(src.data() + y * words, acc.data() + (pad + y) * words, words, -ax, w - ax, win.last);
    // Row Y: rows Y ... Y + k - 1 combined (rows past the end empty).
    const size_t all = pad + rows;
    const auto fold = [&](size_t k) {
        for (size_t y = 0; y < all; ++y) {
            u64* row = acc.data() + y * words;
            if (y + k < all) {
                const u64* s = row + k * words;
                for (size_t i = 0; i < words; ++i) row[i] = Or ? row[i] | s[i] : row[i] & s[i];
            } else if (!Or) {
                std::fill(row, row + words, u64(0));
            }
        }
    };
    size_t k = 1;
    for (; 2 * k <= size_t(h); k *= 2) fold(k);
    if (k < size_t(h)) fold(size_t(h) - k);
    // Result row Y combines source rows Y - ay ... Y - ay + h - 1: padded row Y.
    acc.resize(rows * words);
    return bits_to_set(acc, win, set.runs.size());
}

// Dilation (Or) or erosion of a dense set by element rows on bits.
template <bool Or>
PixelSet morph_bits(const PixelSet& set, const std::vector<ElementRun>& e, const BitWindow& win) {
    const std::vector<u64> src = set_bits(set, win);
    const size_t words = win.words, h = size_t(win.h);
    // Each distinct element row width once over every row.
    std::vector<std::pair<int, int>> spans;
    for (const ElementRun& r : e) spans.push_back({r.dx0, r.dx1});
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    std::vector<u64> spanned(spans.size() * h * words);
    for (size_t d = 0; d < spans.size(); ++d)
        for (size_t y = 0; y < h; ++y)
            span_row<Or>(src.data() + y * words, spanned.data() + (d * h + y) * words, words, spans[d].first,
                         spans[d].second, win.last);
    std::vector<size_t> plane(e.size());
    for (size_t k = 0; k < e.size(); ++k)
        plane[k] = size_t(std::lower_bound(spans.begin(), spans.end(), std::make_pair(e[k].dx0, e[k].dx1)) -
                          spans.begin());
    // Result row Y from source row Y + dy of each element row.
    std::vector<u64> out(h * words);
    for (size_t y = 0; y < h; ++y) {
        u64* row = out.data() + y * words;
        std::fill(row, row + words, Or ? u64(0) : ~u64(0));
        if (!Or) row[words - 1] = win.last;
        for (size_t k = 0; k < e.size(); ++k) {
            const i64 sy = i64(y) + e[k].dy;
            if (sy < 0 || sy >= i64(h)) {
                if (Or) continue;
                std::fill(row, row + words, u64(0));
                break;
            }
            const u64* s = spanned.data() + (plane[k] * h + size_t(sy)) * words;
            for (size_t i = 0; i < words; ++i) row[i] = Or ? row[i] | s[i] : row[i] & s[i];
        }
    }
    return bits_to_set(out, win, set.runs.size());
}

}  // namespace

PixelSet dilate(const PixelSet& set, const std::vector<ElementRun>& element) {
    if (set.empty() || element.empty()) return PixelSet();
    check_grown(set, element, "zenv::runs::dilate");
    BitWindow win;
    if (bits_pay(set, element, win)) return morph_bits<true>(set, element, win);
    // Element run e feeds result row Y from source row Y + e.dy; a source
    // run [x0, x1) covers [x0 - dx1 + 1, x1 - dx0). The result rows come in
    // order from one pointer per element run into the source rows.
    const std::vector<RowSpan> rows = rows_of(set);
    const size_t k = element.size();
    std::vector<size_t> at(k, 0);
    std::vector<std::pair<int, int>> spans;
    PixelSet out;
    out.runs.reserve(set.runs.size() * 2);
    for (;;) {
        std::int64_t y = INT64_MAX;
        for (size_t e = 0; e < k; ++e)
            if (at[e] < rows.size()) y = std::min<std::int64_t>(y, std::int64_t(rows[at[e]].y) - element[e].dy);
        if (y == INT64_MAX) break;
        spans.clear();
        for (size_t e = 0; e < k; ++e) {
            if (at[e] >= rows.size() || std::int64_t(rows[at[e]].y) - element[e].dy != y) continue;
            const RowSpan& r = rows[at[e]++];
            for (size_t i = r.a; i < r.b; ++i)
                spans.push_back({set.runs[i].x0 - element[e].dx1 + 1, set.runs[i].x1 - element[e].dx0});
        }
        std::sort(spans.begin(), spans.end());
        for (const auto& sp : spans) push(out.runs, int(y), sp.first, sp.second);
    }
    return out;
}

PixelSet erode(const PixelSet& set, const std::vector<ElementRun>& element) {
    if (set.empty() || element.empty()) return PixelSet();
    // Result row Y needs every element run's source row Y + e.dy; its
    // columns are the intersection of the narrowed runs [x0 - dx0,
    // x1 - dx1 + 1) of those rows.
    BitWindow win;
    if (bits_pay(set, element, win)) return morph_bits<false>(set, element, win);
    const std::vector<RowSpan> rows = rows_of(set);
    auto row_at = [&](std::int64_t y) -> const RowSpan* {
        auto it = std::lower_bound(rows.begin(), rows.end(), y,
                                   [](const RowSpan& r, std::int64_t v) { return std::int64_t(r.y) < v; });
        return it != rows.end() && it->y == y ? &*it : nullptr;
    };
    std::vector<std::pair<int, int>> acc, part, tmp;
    PixelSet out;
    const ElementRun& e0 = element.front();
    for (const RowSpan& r0 : rows) {
        const std::int64_t y = std::int64_t(r0.y) - e0.dy;
        acc.clear();
        for (size_t i = r0.a; i < r0.b; ++i) {
            const int a = set.runs[i].x0 - e0.dx0, b = set.runs[i].x1 - e0.dx1 + 1;
            if (a < b) acc.push_back({a, b});
        }
        for (size_t e = 1; e < element.size() && !acc.empty(); ++e) {
            const RowSpan* r = row_at(y + element[e].dy);
            if (!r) {
                acc.clear();
                break;
            }
            part.clear();
            for (size_t i = r->a; i < r->b; ++i) {
                const int a = set.runs[i].x0 - element[e].dx0, b = set.runs[i].x1 - element[e].dx1 + 1;
                if (a < b) part.push_back({a, b});
            }
            intersect_spans(acc, part, tmp);
            acc.swap(tmp);
        }
        for (const auto& sp : acc) out.runs.push_back(Run{int(y), sp.first, sp.second});
    }
    return out;
}

PixelSet dilate_rect(const PixelSet& set, int w, int h) {
    if (set.empty() || w < 1 || h < 1) return PixelSet();
    const int ax = w / 2, ay = h / 2;
    check_grown(set, {ElementRun{-ay, -ax, w - ax}, ElementRun{h - 1 - ay, -ax, w - ax}}, "zenv::runs::dilate");
    BitWindow win;
    if (bits_pay(set, -ax, w - ax, -ay, h - 1 - ay, win)) return rect_bits<true>(set, w, h, ax, ay, win);
    PixelSet wide;
    wide.runs.reserve(set.runs.size());
    for (const Run& r : set.runs) push(wide.runs, r.y, r.x0 - (w - 1 - ax), r.x1 + ax);
    // Result row Y unites source rows Y - ay ... Y - ay + h - 1.
    return shift_rows(window_rows(wide, h, true), ay);
}

PixelSet erode_rect(const PixelSet& set, int w, int h) {
    if (set.empty() || w < 1 || h < 1) return PixelSet();
    const int ax = w / 2, ay = h / 2;
    BitWindow win;
    if (bits_pay(set, -ax, w - ax, -ay, h - 1 - ay, win)) return rect_bits<false>(set, w, h, ax, ay, win);
    PixelSet narrow;
    narrow.runs.reserve(set.runs.size());
    for (const Run& r : set.runs) push(narrow.runs, r.y, r.x0 + ax, r.x1 - (w - 1 - ax));
    // Result row Y intersects source rows Y - ay ... Y - ay + h - 1.
    return shift_rows(window_rows(narrow, h, false), ay);
}

// The columns between consecutive run ends of all rows (bands) hold the same
// pixels in every row, and a rectangle of the set covers, in each of its
// rows, bands one run of that row covers: each row is searched over the
// bands of its runs alone, a histogram of heights per run (a band's height
// counts the rows down to this one that cover it) and the largest
// rectangle under it by a stack. The work is the bands the runs cover, at
// most the set's pixels, never its bounding box (two pixels far apart).
Rect largest_block(const PixelSet& set) {
    if (set.empty()) return Rect();
    std::vector<int> xs;
    xs.reserve(set.runs.size() * 2);
    for (const Run& r : set.runs) {
        xs.push_back(r.x0);
        xs.push_back(r.x1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    const auto band = [&](int x) { return size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin()); };
    std::vector<long long> height(xs.size(), 0), last(xs.size(), LLONG_MIN);
    std::vector<size_t> stack;
    long long best = 0;
    int bx = 0, by = 0, bw = 0, bh = 0;
    for (const Run& r : set.runs) {
        const long long y = r.y;
        const size_t a = band(r.x0), b = band(r.x1);
        stack.clear();
        for (size_t i = a; i <= b; ++i) {
            long long h = 0;
            if (i < b) {
                h = last[i] == y - 1 ? height[i] + 1 : 1;
                height[i] = h;
                last[i] = y;
            }
            while (!stack.empty() && height[stack.back()] >= h) {
                const size_t top = stack.back();
                stack.pop_back();
                const size_t left = stack.empty() ? a : stack.back() + 1;
                const long long area = height[top] * ((long long)xs[i] - xs[left]);
                if (area > best) {
                    best = area;
                    bx = xs[left];
                    bw = int((long long)xs[i] - xs[left]);
                    bh = int(height[top]);
                    by = int(y - height[top] + 1);
                }
            }
            if (i < b) stack.push_back(i);
        }
    }
    return Rect(bx, by, bw, bh);
}

}  // namespace runs
}  // namespace zenv
