// Connected-component labelling of images: row stripes scan their rows into
// runs and join them as they go (the region engine's rule), the seams are
// joined after, then each stripe numbers its runs and writes its label rows;
// statistics and centroids from the runs.

#include "zenv/imgproc/connected_components.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include "core/mat/dest.h"
#include "core/mat/mat_internal.h"
#include "core/parallel/parallel.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;

// A growing array whose new elements the scan writes before it reads them.
template <class T>
struct Buffer {
    std::unique_ptr<T[]> p;
    size_t n = 0, cap = 0;

    void reserve_more(size_t extra) {
        if (n + extra <= cap) return;
        const size_t c = std::max(cap * 2, n + extra);
        std::unique_ptr<T[]> q(new T[c]);
        if (n) std::memcpy(q.get(), p.get(), n * sizeof(T));
        p.swap(q);
        cap = c;
    }
    T* data() { return p.get(); }
    const T* data() const { return p.get(); }
};

// A run's columns [x0, x1); its row comes from the stripe's row starts.
struct Span {
    int x0, x1;
};

// A stripe of rows y0 ... y1 - 1 labelled on its own, then joined to the
// stripes above and numbered.
struct Stripe {
    int y0 = 0, y1 = 0;
    Buffer<Span> runs;
    std::vector<int> start;  // first run of each row, then the stripe's run count
    // After the scan: each run's parent, a smaller run of its component in
    // the stripe, or itself for a stripe root; a stripe root joined to a
    // component above then holds ~label. Numbering puts each run's
    // component here.
    Buffer<int> parent;
    std::vector<int> roots;  // the stripe roots, in order
    // The stripe roots of the first and last rows' runs (once each, as met),
    // and each of those runs' place among them: the seams join these.
    std::vector<int> seam_roots, first_slot, last_slot;
    int slot_base = 0;  // the first seam root's place among all stripes'
    // Stripe roots joined above: each with the stripe and stripe root of
    // its component's root; and the joined ones in order.
    struct Join {
        int root, stripe, to;
    };
    std::vector<Join> joins;
    std::vector<int> joined;
    int base = 0;  // number of components whose first run lies above the stripe
    int count() const { return int(roots.size() - joined.size()); }
};

struct Labelled {
    std::vector<Stripe> stripes;
    int count = 0;
};

// The nonzero pixels of one 8-bit row as edge columns: run starts and ends
// alternate. bits has room for (w + 63) / 64 + 1 words.
int row_edges_8u(const uchar* row, int w, std::uint64_t* bits, int* pos) {
    const size_t words = (size_t(w) + 63) / 64;
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 64 <= w; x += 64) {
        const auto z = [&](int o) {
            return std::uint64_t(unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + o)), zero))));
        };
        bits[size_t(x) >> 6] = ~(z(0) | z(16) << 16 | z(32) << 32 | z(48) << 48);
    }
    if (x < w) {
        std::uint64_t b = 0;
        const int x0 = x;
        for (; x + 16 <= w; x += 16) {
            const unsigned m = unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), zero)));
            b |= std::uint64_t(~m & 0xffffu) << (x - x0);
        }
        for (; x < w; ++x)
            if (row[x]) b |= std::uint64_t(1) << (x - x0);
        bits[words - 1] = b;
    }
    bits[words] = 0;
    // Edges: bit i set where pixel i differs from pixel i - 1.
    int m = 0;
    std::uint64_t carry = 0;
    for (size_t k = 0; k <= words; ++k) {
        const std::uint64_t b = bits[k];
        std::uint64_t e = b ^ ((b << 1) | carry);
        carry = b >> 63;
        while (e) {
            pos[m++] = int(k * 64) + __builtin_ctzll(e);
            e &= e - 1;
        }
    }
    return m;
}

// The same for the other depths: nonzero and not NaN.
template <class T>
int row_edges(const T* row, int w, int* pos) {
    int m = 0;
    bool inside = false;
    for (int x = 0; x < w; ++x) {
        const T v = row[x];
        const bool in = v == v && v != T(0);
        if (in != inside) {
            pos[m++] = x;
            inside = in;
        }
    }
    if (inside) pos[m++] = w;
    return m;
}

inline int find_root(int* parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Joins the runs [b0, b1) of a row, just scanned, with the touching runs of
// the row above, [a0, a1) (slack 1 for 8-connectivity, 0 for 4): each new
// run's parent is the smallest root it meets, itself where it meets none.
// Roots are the smallest run index of their tree.
void join_rows(const Span* r, int* parent, int a0, int a1, int b0, int b1, int slack) {
    int i = a0;
    for (int j = b0; j < b1; ++j) {
        const int lo = r[j].x0 - slack, hi = r[j].x1 + slack;
        while (i < a1 && r[i].x1 <= lo) ++i;
        int root = j, k = i;
        for (; k < a1 && r[k].x0 < hi; ++k) {
            const int ra = find_root(parent, k);
            if (root == j) {
                root = ra;
            } else if (ra < root) {
                parent[root] = ra;
                root = ra;
            } else if (ra > root) {
                parent[ra] = root;
            }
        }
        parent[j] = root;
        if (k > i) i = k - 1;
    }
}

// Scans the stripe's rows into runs and joins them within the stripe; then
// lists the stripe roots.
void scan_stripe(const Mat& image, int slack, Stripe& st) {
    const int w = image.cols;
    const size_t most = (size_t(w) + 1) / 2;
    std::vector<int> pos(size_t(w) + 2);
    std::vector<std::uint64_t> bits((size_t(w) + 63) / 64 + 1);
    st.start.assign(size_t(st.y1 - st.y0) + 1, 0);
    int above = 0;  // first run of the row above
    for (int y = st.y0; y < st.y1; ++y) {
        int m;
        switch (image.depth()) {
            case ZN_8U: m = row_edges_8u(image.ptr(y), w, bits.data(), pos.data()); break;
            case ZN_8S: m = row_edges(reinterpret_cast<const schar*>(image.ptr(y)), w, pos.data()); break;
            case ZN_16U: m = row_edges(reinterpret_cast<const ushort*>(image.ptr(y)), w, pos.data()); break;
            case ZN_16S: m = row_edges(reinterpret_cast<const short*>(image.ptr(y)), w, pos.data()); break;
            case ZN_32S: m = row_edges(reinterpret_cast<const int*>(image.ptr(y)), w, pos.data()); break;
            case ZN_32F: m = row_edges(reinterpret_cast<const float*>(image.ptr(y)), w, pos.data()); break;
            default: m = row_edges(reinterpret_cast<const double*>(image.ptr(y)), w, pos.data()); break;
        }
        const int k = m / 2, b0 = int(st.runs.n);
        st.start[size_t(y - st.y0)] = b0;
        if (k) {
            // Room for the stripe's rows at this row's count, once; doubling after.
            const size_t room = st.runs.cap ? most : std::min(most * size_t(st.y1 - y), size_t(k + k / 4 + 8) * size_t(st.y1 - y));
            st.runs.reserve_more(room);
            st.parent.reserve_more(room);
            Span* r = st.runs.data();
            std::memcpy(static_cast<void*>(r + b0), pos.data(), size_t(k) * sizeof(Span));
            st.runs.n += size_t(k);
            st.parent.n = st.runs.n;
            join_rows(r, st.parent.data(), above, b0, b0, b0 + k, slack);
        }
        above = b0;
    }
    const int n = int(st.runs.n);
    st.start.back() = n;
    const int* parent = st.parent.data();
    st.roots.resize(size_t(n));
    int* roots = st.roots.data();
    int c = 0;
    for (int i = 0; i < n; ++i) {
        roots[c] = i;
        c += parent[i] == i;
    }
    st.roots.resize(size_t(c));
    // The seam rows' roots, each given its place as met; until the seams
    // are joined a seam root's parent holds ~place.
    int* par = st.parent.data();
    const auto slot = [&](int i) {
        for (;;) {
            const int p = par[i];
            if (p < 0 || p == i) break;
            const int q = par[p];
            if (q < 0 || q == p) {
                i = p;
                break;
            }
            par[i] = q;
            i = q;
        }
        if (par[i] < 0) return ~par[i];
        par[i] = ~int(st.seam_roots.size());
        st.seam_roots.push_back(i);
        return int(st.seam_roots.size()) - 1;
    };
    const int f1 = st.start[1], l0 = st.start[st.start.size() - 2];
    for (int i = 0; i < f1; ++i) st.first_slot.push_back(slot(i));
    for (int i = l0; i < n; ++i) st.last_slot.push_back(slot(i));
}

// Joins the last row of stripe a with the first row of stripe b (the next)
// over the seam roots' union-find `link` (roots the smallest by `key`, the
// stripe and then the run: the first run of a component in raster order).
void join_seam(const Stripe& a, const Stripe& b, int slack, std::vector<int>& link,
               const std::vector<std::int64_t>& key) {
    const auto find = [&](int x) {
        while (link[size_t(x)] != x) {
            link[size_t(x)] = link[size_t(link[size_t(x)])];
            x = link[size_t(x)];
        }
        return x;
    };
    const int a0 = a.start[a.start.size() - 2], a1 = a.start.back(), b1 = b.start[1];
    const Span* ra = a.runs.data();
    const Span* rb = b.runs.data();
    int i = a0, j = 0;
    while (i < a1 && j < b1) {
        if (ra[i].x0 < rb[j].x1 + slack && rb[j].x0 < ra[i].x1 + slack) {
            const int x = find(a.slot_base + a.last_slot[size_t(i - a0)]);
            const int y = find(b.slot_base + b.first_slot[size_t(j)]);
            if (key[size_t(x)] < key[size_t(y)]) link[size_t(y)] = x;
            else if (key[size_t(y)] < key[size_t(x)]) link[size_t(x)] = y;
        }
        if (ra[i].x1 < rb[j].x1) ++i;
        else ++j;
    }
}

// Scans the image in stripes, joins the stripes and numbers the components:
// count, each stripe's base, and the labels of the joined stripe roots.
Labelled label_stripes(const Mat& src, int connectivity, const char* func) {
    Labelled out;
    if (src.empty()) return out;
    Mat wide;
    if (src.depth() == ZN_16F) src.convert_to(wide, ZN_32F);
    const Mat& image = wide.empty() ? src : wide;
    const int rows = image.rows, slack = connectivity == 8 ? 1 : 0;
    const int nstripes = std::max(1, std::min(rows / 32, 64));
    out.stripes.resize(size_t(nstripes));
    for (int s = 0; s < nstripes; ++s) {
        out.stripes[size_t(s)].y0 = int(std::int64_t(s) * rows / nstripes);
        out.stripes[size_t(s)].y1 = int(std::int64_t(s + 1) * rows / nstripes);
    }
    // A comparison per value, a few operations per run edge.
    const double values = double(rows) * image.cols;
    const detail::Work work = detail::Work::bytes(values * double(image.elem_size())) + detail::Work::ops(values);
    detail::parallel_run(0, nstripes, nstripes, work, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t s = a; s < b; ++s) scan_stripe(image, slack, out.stripes[size_t(s)]);
    });
    std::int64_t total = 0;
    for (const Stripe& st : out.stripes) total += std::int64_t(st.runs.n);
    if (total > INT_MAX)
        detail::bad_argument("The image has more runs than the labeller can number", func, kFile, __LINE__);
    // The seams, on the seam roots alone.
    int slots = 0;
    std::vector<std::int64_t> key;
    for (size_t s = 0; s < out.stripes.size(); ++s) {
        Stripe& st = out.stripes[s];
        st.slot_base = slots;
        slots += int(st.seam_roots.size());
        for (int r : st.seam_roots) key.push_back(std::int64_t(s) << 32 | r);
    }
    std::vector<int> link(static_cast<size_t>(slots));
    for (int k = 0; k < slots; ++k) link[size_t(k)] = k;
    for (size_t s = 1; s < out.stripes.size(); ++s)
        join_seam(out.stripes[s - 1], out.stripes[s], slack, link, key);
    // A seam root whose place is not its own root's is joined above.
    size_t t = 0;
    int count = 0;
    for (int k = 0; k < slots; ++k) {
        while (out.stripes[t].slot_base + int(out.stripes[t].seam_roots.size()) <= k) ++t;
        int r = link[size_t(k)];
        while (link[size_t(r)] != r) r = link[size_t(r)];
        link[size_t(k)] = r;
        if (r == k) continue;
        Stripe& st = out.stripes[t];
        size_t u = t;
        while (out.stripes[u].slot_base > r) --u;
        const int m = st.seam_roots[size_t(k - st.slot_base)];
        st.joins.push_back({m, int(u), out.stripes[u].seam_roots[size_t(r - out.stripes[u].slot_base)]});
        st.joined.push_back(m);
    }
    for (Stripe& st : out.stripes) {
        std::sort(st.joined.begin(), st.joined.end());
        st.base = count;
        count += st.count();
    }
    out.count = count;
    // Each joined stripe root takes its component's label: the component
    // root's stripe base plus its rank among that stripe's roots that stayed
    // roots. Stripes in parallel, each writing its own.
    const std::int64_t n = std::int64_t(out.stripes.size());
    const detail::Work rework = detail::Work::ops(60.0 * double(slots));
    detail::parallel_run(0, n, n, rework, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t s = a; s < b; ++s) {
            Stripe& st = out.stripes[size_t(s)];
            int* parent = st.parent.data();
            for (int r : st.seam_roots) parent[r] = r;
            for (const Stripe::Join& j : st.joins) {
                const Stripe& rs = out.stripes[size_t(j.stripe)];
                const int rank = int(std::lower_bound(rs.roots.begin(), rs.roots.end(), j.to) - rs.roots.begin());
                const int before =
                    int(std::lower_bound(rs.joined.begin(), rs.joined.end(), j.to) - rs.joined.begin());
                parent[j.root] = ~(rs.base + rank - before);
            }
        }
    });
    return out;
}

// Numbers the runs of rows y0 ... y1 - 1 of a stripe, in order from its
// first row: each run's parent is replaced by its component (that of its
// parent, numbered before it; a root's next number; a joined root's label).
inline void number_rows(Stripe& st, int y0, int y1, int& seen) {
    int* parent = st.parent.data();
    const int a = st.start[size_t(y0 - st.y0)], b = st.start[size_t(y1 - st.y0)];
    for (int i = a; i < b; ++i) {
        const int p = parent[i];
        if (p < 0) {
            parent[i] = ~p;
            continue;
        }
        // A root takes the next number; the choice made without a branch.
        const int root = p == i, from = parent[p];
        parent[i] = root ? st.base + seen : from;
        seen += root;
    }
}

inline void store8(int* p, int v) {
    const __m128i x = _mm_set1_epi32(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), x);
}
inline void store8(ushort* p, ushort v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_set1_epi16(short(v))); }

// Fills [a, b) of a row of `cols` with v. A short stretch is one store of
// eight values, which may pass b (up to cols): the stretches after it, filled
// in order, cover what it passes.
template <class T>
inline void fill_stretch(T* row, int a, int b, int cols, T v) {
    if (b - a >= 8) {
        for (; a + 8 < b; a += 8) store8(row + a, v);
        store8(row + b - 8, v);
    } else if (a + 8 <= cols) {
        store8(row + a, v);
    } else {
        for (; a < b; ++a) row[a] = v;
    }
}

// Copies a row past the caches: 16-byte streaming stores where the
// destination is aligned, plain ones at the ends.
inline void stream_row(uchar* dst, const uchar* src, size_t bytes) {
    size_t head = (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15;
    if (head > bytes) head = bytes;
    std::memcpy(dst, src, head);
    size_t k = head;
    for (; k + 16 <= bytes; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
    std::memcpy(dst + k, src + k, bytes - k);
}

// The rows of a stripe into labels: the runs numbered row by row, each
// row written once (the background gaps 0, each run its component + 1).
// Labels larger than the caches are built a row at a time and streamed out.
template <class T>
void write_rows(Mat& dst, Stripe& st, bool stream) {
    const int cols = dst.cols;
    std::vector<T> buf(stream ? size_t(cols) : 0);
    int seen = 0;
    for (int y = st.y0; y < st.y1; ++y) {
        number_rows(st, y, y + 1, seen);
        T* row = stream ? buf.data() : reinterpret_cast<T*>(dst.ptr(y));
        const int a = st.start[size_t(y - st.y0)], b = st.start[size_t(y - st.y0) + 1];
        const Span* r = st.runs.data();
        const int* lab = st.parent.data();
        int x = 0;
        for (int i = a; i < b; ++i) {
            fill_stretch(row, x, r[i].x0, cols, T(0));
            fill_stretch(row, r[i].x0, r[i].x1, cols, T(lab[i] + 1));
            x = r[i].x1;
        }
        fill_stretch(row, x, cols, cols, T(0));
        if (stream) stream_row(dst.ptr(y), reinterpret_cast<const uchar*>(row), size_t(cols) * sizeof(T));
    }
    if (stream) _mm_sfence();
}

Labelled label_image(const Mat& image, Mat& labels, int connectivity, int ltype, int ccltype, const char* func) {
    if (image.dims > 2 || (!image.empty() && image.channels() != 1))
        detail::bad_argument("The image must be a two-dimensional one-channel array", func, kFile, __LINE__);
    if (connectivity != 4 && connectivity != 8)
        detail::bad_argument("The connectivity must be 4 or 8", func, kFile, __LINE__);
    if (ltype != ZN_32S && ltype != ZN_16U)
        detail::bad_argument("The label type must be ZN_32S or ZN_16U", func, kFile, __LINE__);
    if (ccltype < kCCLDefault || ccltype > kCCLSpaghetti)
        detail::bad_argument("Unknown labelling algorithm", func, kFile, __LINE__);
    Labelled out = label_stripes(image, connectivity, func);
    if (ltype == ZN_16U && out.count > 65535)
        detail::bad_argument("More than 65535 components do not fit 16-bit labels", func, kFile, __LINE__);
    detail::Destination dest(labels, detail::shares_bytes(image, labels), image.rows, image.cols, ltype);
    Mat& dst = dest.out();
    if (!image.empty()) {
        size_t nruns = 0;
        for (const Stripe& st : out.stripes) nruns += st.runs.n;
        const std::int64_t stripes = std::int64_t(out.stripes.size());
        // Labels past 8 MiB would only push what the caches hold out.
        const bool stream = double(image.rows) * dst.cols * double(dst.elem_size()) >= double(1 << 23);
        // Every label written, and each run's label looked up.
        const detail::Work work = detail::Work::bytes(double(image.rows) * dst.cols * double(dst.elem_size())) +
                                  detail::Work::ops(8.0 * double(nruns));
        detail::parallel_run(0, stripes, stripes, work, [&](std::int64_t a, std::int64_t b) {
            for (std::int64_t s = a; s < b; ++s) {
                if (ltype == ZN_32S) write_rows<int>(dst, out.stripes[size_t(s)], stream);
                else write_rows<ushort>(dst, out.stripes[size_t(s)], stream);
            }
        });
    }
    dest.finish();
    return out;
}

void write_stats(const Mat& image, const Labelled& l, OutputArray stats, OutputArray centroids) {
    const int n = l.count + 1;
    struct Acc {
        long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN, area = 0;
        double sx = 0, sy = 0;
    };
    std::vector<Acc> acc(static_cast<size_t>(n));
    for (const Stripe& st : l.stripes)
        for (int y = st.y0; y < st.y1; ++y)
            for (int i = st.start[size_t(y - st.y0)]; i < st.start[size_t(y - st.y0) + 1]; ++i) {
                const Span& r = st.runs.data()[i];
                Acc& a = acc[size_t(st.parent.data()[i]) + 1];
                const double len = double(r.x1) - r.x0;
                a.x0 = std::min<long long>(a.x0, r.x0);
                a.x1 = std::max<long long>(a.x1, r.x1 - 1);
                a.y0 = std::min<long long>(a.y0, y);
                a.y1 = std::max<long long>(a.y1, y);
                a.area += r.x1 - r.x0;
                a.sx += len * (double(r.x0) + double(r.x1) - 1) * 0.5;
                a.sy += len * y;
            }
    // The background: every pixel not in a run.
    Acc& bg = acc[0];
    const int rows = image.rows, cols = image.cols;
    double tx = 0, ty = 0, fx = 0, fy = 0;
    long long fg = 0;
    for (const Stripe& st : l.stripes)
        for (int y = st.y0; y < st.y1; ++y) {
            const Span* r = st.runs.data();
            const int i = st.start[size_t(y - st.y0)], j = st.start[size_t(y - st.y0) + 1];
            long long covered = 0;
            for (int k = i; k < j; ++k) covered += r[k].x1 - r[k].x0;
            if (covered < cols) {
                int first = 0, last = cols - 1;
                if (j > i) {
                    const Span& a = r[i];
                    const Span& b = r[j - 1];
                    first = a.x0 > 0 ? 0 : a.x1;
                    last = b.x1 < cols ? cols - 1 : b.x0 - 1;
                }
                bg.x0 = std::min<long long>(bg.x0, first);
                bg.x1 = std::max<long long>(bg.x1, last);
                bg.y0 = std::min<long long>(bg.y0, y);
                bg.y1 = y;
            }
            fg += covered;
        }
    for (int k = 1; k < n; ++k) {
        fx += acc[size_t(k)].sx;
        fy += acc[size_t(k)].sy;
    }
    const double w = cols, h = rows;
    tx = h * w * (w - 1) * 0.5;
    ty = w * h * (h - 1) * 0.5;
    bg.area = (long long)rows * cols - fg;
    bg.sx = tx - fx;
    bg.sy = ty - fy;
    if (stats.needed()) {
        stats.create(n, int(kCCStatMax), ZN_32S);
        Mat s = stats.get_mat();
        for (int k = 0; k < n; ++k) {
            const Acc& a = acc[size_t(k)];
            int* row = reinterpret_cast<int*>(s.ptr(k));
            const bool none = a.area == 0;
            row[kCCStatLeft] = none ? 0 : int(a.x0);
            row[kCCStatTop] = none ? 0 : int(a.y0);
            row[kCCStatWidth] = none ? 0 : int(a.x1 - a.x0 + 1);
            row[kCCStatHeight] = none ? 0 : int(a.y1 - a.y0 + 1);
            row[kCCStatAera] = int(a.area);
        }
    }
    if (centroids.needed()) {
        centroids.create(n, 2, ZN_64F);
        Mat c = centroids.get_mat();
        for (int k = 0; k < n; ++k) {
            const Acc& a = acc[size_t(k)];
            double* row = reinterpret_cast<double*>(c.ptr(k));
            const double nan = std::numeric_limits<double>::quiet_NaN();
            row[0] = a.area ? a.sx / double(a.area) : nan;
            row[1] = a.area ? a.sy / double(a.area) : nan;
        }
    }
}

}  // namespace

int connected_components(const Mat& image, Mat& labels, int connectivity, int ltype,
                         ConnectedComponentsAlgorithmsTypes ccltype) {
    return label_image(image, labels, connectivity, ltype, ccltype, "zenv::connected_components").count + 1;
}

int connected_components(const Mat& image, Mat& labels, int connectivity, int ltype) {
    return connected_components(image, labels, connectivity, ltype, kCCLDefault);
}

int connected_components_with_stats(const Mat& image, Mat& labels, OutputArray stats, OutputArray centroids,
                                    int connectivity, int ltype, ConnectedComponentsAlgorithmsTypes ccltype) {
    const Labelled l =
        label_image(image, labels, connectivity, ltype, ccltype, "zenv::connected_components_with_stats");
    write_stats(image, l, stats, centroids);
    return l.count + 1;
}

int connected_components_with_stats(const Mat& image, Mat& labels, OutputArray stats, OutputArray centroids,
                                    int connectivity, int ltype) {
    return connected_components_with_stats(image, labels, stats, centroids, connectivity, ltype, kCCLDefault);
}

}  // namespace zenv
