// Whole-array statistics (zenv/core/statistics.h): sums, means, deviations,
// non-zero elements, extremes.
//
// Every reduction walks the selected elements in blocks fixed by the source's
// extents (a dense source as one run cut into blocks of kBlock elements,
// others by whole rows), reduces each block on its own (blocks run on the
// pool) and combines the blocks' results in block order. Within a block,
// runs are cut into chunks of at most kChunk elements whose values are summed
// in fixed lanes (lane l takes values l, l + L, ...; L a multiple of the
// channel count), so the loops vectorise and the order of additions is fixed.

#include "zenv/core/statistics.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/mat/dest.h"
#include "core/elementwise/elementwise.h"
#include "core/mat/mat_walk.h"
#include "core/parallel/parallel.h"
#include "core/system/raise.h"
#include "core/elementwise/saturate.h"
#include "zenv/core/detail/mat_kernels.h"
#include "zenv/core/detail/polygon_raster.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// Being noreturn, it lets a caller such as the default branch of by_depth end without a return.
// Callers pass their own __LINE__, as a line taken in here would be the same for every refusal.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// 128 bits are needed for 32S squares: one square can reach 2^62, so two of them already pass the
// signed 64-bit range.
__extension__ typedef __int128 i128;

const std::int64_t kBlock = std::int64_t(1) << 16;  // elements per block of a dense source
// This bounds the narrow lanes. With L = 8 * cn each lane takes 512 values of a full chunk, so
// 16-bit sums reach at most 512 * 65535 = 33553920 and byte squares 512 * 65025 = 33292800, both
// well inside 32 bits. Check Lane and byte_moments again before raising it.
const size_t kChunk = 4096;                          // elements per lane pass

// ---- selection and blocks -------------------------------------------------------

using Spans = std::vector<std::vector<std::pair<int, int>>>;  // per row: [x0, x1)

// What a reduction looks at: the source, and a mask or row spans.
struct Selection {
    // The three pointers are borrowed: the source, the mask and the spans must outlive the
    // Selection, so callers keep their Spans in a named local until the reduction is over.
    const Mat* src = nullptr;
    const Mat* mask = nullptr;   // 8UC1 of the source's extents, or null
    const Spans* spans = nullptr;  // per row of a 2-D source, or null
    bool flat = false;           // one run cut into blocks of kBlock elements
    // Any number of dimensions is seen as rows: cols is the last extent and nrows the product of
    // the others. The total counts elements, not channel values.
    std::int64_t nrows = 0, cols = 0, total = 0;
    // rows_per_block has a meaning only when flat is false. An nblocks of 0 marks an empty source,
    // for which for_blocks does nothing.
    std::int64_t rows_per_block = 1, nblocks = 0;
};

// Checks the arguments and fixes how the source is cut into blocks, which then depends on extents
// and layout but not on the pool. An empty source returns at once with zero blocks, before the
// mask is looked at.
Selection select(const Mat& src, const Mat* mask, const Spans* spans, const char* func) {
    detail::check_storage(src, func);
    Selection s;
    s.src = &src;
    const int n = src.own_dims();
    if (n == 0 || src.total() == 0) return s;
    // The public overloads pass the address of their mask unconditionally, so an empty mask is
    // dropped here and then selects every element.
    if (mask && !mask->empty()) {
        detail::check_storage(*mask, func);
        if (mask->type() != ZN_8UC1) refuse("The mask must be 8UC1", func, __LINE__);
        // The dimension counts are compared first, so the loop indexes both size arrays only
        // within a length they share.
        bool same = mask->own_dims() == n;
        for (int k = 0; same && k < n; ++k) same = mask->own_sizes()[k] == src.own_sizes()[k];
        if (!same) refuse("The mask and the source differ in extents", func, __LINE__);
        s.mask = mask;
    }
    s.spans = spans;
    s.cols = src.own_sizes()[n - 1];
    s.nrows = 1;
    // A 2 x 3 x 5 source gives nrows = 6 and cols = 5, and a one-dimensional source gives a single
    // row.
    for (int k = 0; k < n - 1; ++k) s.nrows *= src.own_sizes()[k];
    s.total = s.nrows * s.cols;
    // The mask has to be dense as well, because block_runs reaches into it with the same element
    // offset as into the source. Spans are kept per row and so rule out the single run.
    s.flat = !spans && detail::dense(src) && (!s.mask || detail::dense(*s.mask));
    if (s.flat) {
        // Rounded up, so the last block may be short: 200000 elements give 4 blocks, the last with
        // 200000 - 3 * 65536 = 3392.
        s.nblocks = (s.total + kBlock - 1) / kBlock;
    } else {
        // Rows are never split between blocks: 1000 columns give 65 rows per block, while 100000
        // columns give 0, raised to one row per block.
        s.rows_per_block = std::max<std::int64_t>(1, kBlock / std::max<std::int64_t>(1, s.cols));
        s.nblocks = (s.nrows + s.rows_per_block - 1) / s.rows_per_block;
    }
    return s;
}

// Calls run(p, m, count, index) for the runs of block b in order: p the first
// element, m the mask bytes of the run (null: every element counts), index
// the row-major index of the first element.
template <class Run>
void block_runs(const Selection& s, std::int64_t b, Run&& run) {
    const Mat& src = *s.src;
    const size_t esz = src.elem_size();
    if (s.flat) {
        // Both bounds count elements. The byte offset into the source needs esz, but the mask has
        // one byte per element and takes e0 as it is.
        const std::int64_t e0 = b * kBlock, e1 = std::min(s.total, e0 + kBlock);
        const uchar* m = s.mask ? s.mask->data + e0 : nullptr;
        run(src.data + static_cast<size_t>(e0) * esz, m, static_cast<size_t>(e1 - e0), e0);
        return;
    }
    const std::int64_t r0 = b * s.rows_per_block, r1 = std::min(s.nrows, r0 + s.rows_per_block);
    for (std::int64_t r = r0; r < r1; ++r) {
        // The offset is looked up for each row, since in this branch the rows need not follow each
        // other without gaps.
        const uchar* row = src.data + detail::row_offset(src, r);
        if (s.spans) {
            // A row without spans makes no call at all, so a block can pass without a single run,
            // and its result slot then keeps its initial state.
            for (const auto& sp : (*s.spans)[static_cast<size_t>(r)])
                run(row + static_cast<size_t>(sp.first) * esz, nullptr, static_cast<size_t>(sp.second - sp.first),
                    r * s.cols + sp.first);
        } else {
            // Source and mask may have different row strides, so each gets its own offset for the
            // same row number.
            const uchar* m = s.mask ? s.mask->data + detail::row_offset(*s.mask, r) : nullptr;
            run(row, m, static_cast<size_t>(s.cols), r * s.cols);
        }
    }
}

// Runs body(b) for every block on the pool; the body does ops_per_value
// operations on each value (channel) beyond reading it.
template <class Body>
void for_blocks(const Selection& s, double ops_per_value, Body&& body) {
    // Callers size their result vectors by nblocks, so with no blocks there is no slot that a body
    // could write to.
    if (s.nblocks == 0) return;
    const Mat& src = *s.src;
    const double elems = static_cast<double>(s.total);
    // The estimate takes the whole source, plus a byte per element for a mask. With spans it still
    // counts full rows, so it is then an upper bound on the elements read.
    const detail::Work work = detail::Work::bytes(elems * static_cast<double>(src.elem_size() + (s.mask ? 1 : 0))) +
                              detail::Work::ops(elems * src.channels() * ops_per_value);
    // Ranges of blocks may run at the same time and in any order. A body must therefore write only
    // to the slot of its own block, and the caller combines the slots afterwards in block order.
    detail::parallel_run(0, s.nblocks, s.nblocks, work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t b = lo; b < hi; ++b) body(b);
    });
}

Spans region_spans(const Mat& src, const lumenfold::geometry::MultiPolygon2i& region, const char* func) {
    // A source with no dimensions is refused here too, whereas select would take it as an empty
    // selection.
    if (src.own_dims() != 2) refuse("A region selects from a 2-D source", func, __LINE__);
    // One list for each row, as block_runs indexes the spans by row number. Rows the region does
    // not touch keep an empty list and add nothing.
    Spans spans(static_cast<size_t>(std::max(0, src.rows)));
    if (src.rows > 0 && src.cols > 0)
        raster::row_spans(raster::from_geometry(region), src.cols, src.rows,
                          [&](int y, int x0, int x1) { spans[static_cast<size_t>(y)].emplace_back(x0, x1); });
    return spans;
}

// Calls f(T()) with the element type of the depth; 16F is refused.
template <class F>
void by_depth(int depth, const char* func, F&& f) {
    // The zero handed to f only carries the type, which the generic lambdas recover with decltype.
    // The switch runs once per reduction, outside the loops over values.
    switch (depth) {
#define ZN_DEPTH_CASE(code, T) \
    case code:                 \
        f(static_cast<T>(0));  \
        return;
        ZN_ELEMENT_DEPTHS(ZN_DEPTH_CASE)
#undef ZN_DEPTH_CASE
    default:
        refuse("16F arrays take only the bitwise operations", func, __LINE__);
    }
}

// Calls f(std::integral_constant<int, L>) with L = 8 * cn for up to four
// channels, L = cn beyond.
template <class F>
void with_lanes(int cn, F&& f) {
    // Since L is a multiple of cn, lane l holds values of channel l % cn alone. The 0 passed for
    // more than four channels sends chunk_moments to its loop per channel.
    switch (cn) {
    case 1: f(std::integral_constant<int, 8>()); break;
    case 2: f(std::integral_constant<int, 16>()); break;
    case 3: f(std::integral_constant<int, 24>()); break;
    case 4: f(std::integral_constant<int, 32>()); break;
    default: f(std::integral_constant<int, 0>()); break;
    }
}

// ---- sums -----------------------------------------------------------------------------

// Lane accumulators of one chunk: sums (and sums of squares) exact on integer
// depths up to 16 bits in 32/64-bit lanes, 32S in 64-bit lanes, floats in
// double.
template <class T> struct Lane { using sum = double; using sq = double; };
template <> struct Lane<uchar> { using sum = std::uint32_t; using sq = std::uint32_t; };
// The sum must be signed because values can be negative, while squares, at most 16384 each,
// cannot.
template <> struct Lane<signed char> { using sum = std::int32_t; using sq = std::uint32_t; };
// The squares need 64 bits: 65535 * 65535 = 4294836225 just fits in 32 bits, but a second one
// would not.
template <> struct Lane<ushort> { using sum = std::uint32_t; using sq = std::uint64_t; };
template <> struct Lane<short> { using sum = std::int32_t; using sq = std::uint64_t; };
template <> struct Lane<int> { using sum = std::int64_t; using sq = i128; };

// Per-channel results of one block: integer sums exact, float sums in double.
struct Moments {
    // Integer depths fill the first pair and floating depths the second. The unused pair stays
    // zero, so blocks can be added up without asking for the depth.
    std::vector<i128> isum, isq;
    std::vector<double> fsum, fsq;
    // Counted once per element whatever the number of channels, which makes it the right divisor
    // for each channel's mean.
    std::int64_t count = 0;  // selected elements
    explicit Moments(size_t cn = 0) : isum(cn), isq(cn), fsum(cn), fsq(cn) {}
};

// Sums of the 8-bit values of one channel: SSE2 sums of absolute differences.
std::uint64_t sum_bytes(const uchar* p, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    size_t i = 0;
    // Against zero, the absolute differences are the bytes themselves, so each step adds the sum
    // of eight bytes, at most 2040, to each 64-bit half.
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    std::uint64_t s = lanes[0] + lanes[1];
    // Takes the last n % 16 bytes one by one, as a full load would read past the end.
    for (; i < n; ++i) s += p[i];
    return s;
}

// Sums and sums of squares of n bytes of one channel (SSE2: sums of absolute
// differences, and squares as products of 16-bit pairs).
void byte_moments(const uchar* p, size_t n, std::uint64_t& sum, std::uint64_t& sq) {
    // Callers keep n within kChunk. A full chunk takes 256 steps, adding at most 256 * 130050 =
    // 33292800 to a 32-bit lane of q, which would wrap only after 33025 steps.
    const __m128i zero = _mm_setzero_si128();
    __m128i s = zero, q = zero;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        s = _mm_add_epi64(s, _mm_sad_epu8(v, zero));
        // The bytes are widened with zeros because _mm_madd_epi16 multiplies signed 16-bit values,
        // and 0 to 255 stay positive there.
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        // Two 32-bit sums of two squares each, at most 130050 per step: the
        // 32-bit lanes hold a chunk of kChunk elements with room to spare.
        q = _mm_add_epi32(q, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    std::uint64_t sl[2];
    std::uint32_t ql[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sl), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ql), q);
    sum = sl[0] + sl[1];
    // The cast on the first term makes the whole addition 64-bit, so the four 32-bit lanes cannot
    // wrap while being joined.
    sq = static_cast<std::uint64_t>(ql[0]) + ql[1] + ql[2] + ql[3];
    for (; i < n; ++i) {
        sum += p[i];
        sq += static_cast<std::uint64_t>(p[i]) * p[i];
    }
}

// Adds the values of x (n values, cn channels; deviations from `center` when
// given) to m: sums, and with squares the sums of squares.
template <class T, int L>
void chunk_moments(const T* x, size_t nv, int cn, bool squares, const double* center, Moments& m) {
    using S = typename Lane<T>::sum;
    using Q = typename Lane<T>::sq;
    constexpr bool integer = !std::is_floating_point<T>::value;
    const size_t ucn = static_cast<size_t>(cn);
    // In both branches the channel follows from the position in x, so x must start at the first
    // channel of an element and nv must be a multiple of cn.
    if constexpr (L > 0) {
        if (center) {  // floats, second pass: squared deviations in double lanes
            double c[L], acc[L] = {};
            // The centres are spread over the lanes beforehand, for three channels as 0, 1, 2, 0,
            // 1, 2 and so on, so the inner loop needs no remainder.
            for (int l = 0; l < L; ++l) c[l] = center[l % cn];
            size_t i = 0;
            for (; i + L <= nv; i += L)
                for (int l = 0; l < L; ++l) {
                    const double d = static_cast<double>(x[i + l]) - c[l];
                    acc[l] += d * d;
                }
            // The main loop leaves i at a multiple of L, so i % L puts the remaining values into
            // lanes 0, 1, ... and each value stays with its channel.
            for (; i < nv; ++i) {
                const double d = static_cast<double>(x[i]) - c[i % L];
                acc[i % L] += d * d;
            }
            // This pass fills fsq and leaves fsum alone. The caller already has the sums, since
            // the centre is the mean made from them.
            for (int l = 0; l < L; ++l) m.fsq[static_cast<size_t>(l % cn)] += acc[l];
            return;
        }
        S s[L] = {};
        Q q[L] = {};
        size_t i = 0;
        if (squares) {
            for (; i + L <= nv; i += L)
                for (int l = 0; l < L; ++l) {
                    s[l] += static_cast<S>(x[i + l]);
                    // The product is formed in S and widened only afterwards, so S must hold one
                    // square: 65535 squared fits std::uint32_t, 32768 squared is 2^30 in
                    // std::int32_t, and 2^31 squared is 2^62 in std::int64_t.
                    q[l] += static_cast<Q>(static_cast<S>(x[i + l]) * static_cast<S>(x[i + l]));
                }
            for (; i < nv; ++i) {
                s[i % L] += static_cast<S>(x[i]);
                q[i % L] += static_cast<Q>(static_cast<S>(x[i]) * static_cast<S>(x[i]));
            }
        } else {
            for (; i + L <= nv; i += L)
                for (int l = 0; l < L; ++l) s[l] += static_cast<S>(x[i + l]);
            for (; i < nv; ++i) s[i % L] += static_cast<S>(x[i]);
        }
        for (int l = 0; l < L; ++l) {
            const size_t c = static_cast<size_t>(l % cn);
            // Floating depths store only the sum here. Their squares come from the pass about the
            // centre, where deviations lose far less to cancellation than raw squares would.
            if constexpr (integer) {
                m.isum[c] += static_cast<i128>(s[l]);
                if (squares) m.isq[c] += static_cast<i128>(q[l]);
            } else {
                m.fsum[c] += s[l];
            }
        }
    } else {
        // Serves sources of more than four channels, and also each single element picked by a
        // mask, where nv equals cn and the inner loop runs once per channel.
        for (size_t c = 0; c < ucn; ++c) {
            i128 is = 0, iq = 0;
            double fs = 0, fq = 0;
            for (size_t i = c; i < nv; i += ucn) {
                if constexpr (integer) {
                    const std::int64_t v = static_cast<std::int64_t>(x[i]);
                    is += v;
                    // One factor is widened before the multiplication, so the product and the
                    // running sum are both 128-bit.
                    if (squares) iq += static_cast<i128>(v) * v;
                } else if (center) {
                    const double d = static_cast<double>(x[i]) - center[c];
                    fq += d * d;
                } else {
                    fs += static_cast<double>(x[i]);
                }
            }
            m.isum[c] += is;
            m.isq[c] += iq;
            if (center) m.fsq[c] += fq;
            else m.fsum[c] += fs;
        }
    }
}

// Sums (and sums of squares) over the selection, per channel; floats' sums
// of squares are taken about `center` (a second pass) when it is given.
Moments moments(const Selection& s, bool squares, const double* center, const char* func) {
    const Mat& src = *s.src;
    const int cn = src.channels();
    const size_t ucn = static_cast<size_t>(cn);
    // One slot per block lets the bodies write without locks and keeps floating sums independent
    // of which block finishes first.
    std::vector<Moments> blocks(static_cast<size_t>(s.nblocks), Moments(ucn));
    by_depth(src.depth(), func, [&](auto zero) {
        using T = decltype(zero);
        with_lanes(cn, [&](auto lanes) {
            constexpr int L = decltype(lanes)::value;
            for_blocks(s, std::is_same<T, uchar>::value ? 0.5 : squares ? 2.0 : 1.0, [&](std::int64_t b) {
                Moments& m = blocks[static_cast<size_t>(b)];
                block_runs(s, b, [&](const uchar* p, const uchar* mk, size_t count, std::int64_t) {
                    const T* x = reinterpret_cast<const T*>(p);
                    if (!mk) {
                        m.count += static_cast<std::int64_t>(count);
                        // Chunks restart at the beginning of each run, so how floating values fall
                        // into lanes depends on the runs. The same elements chosen by a mask and
                        // by a region may thus differ in the last bits.
                        for (size_t j0 = 0; j0 < count; j0 += kChunk) {
                            const size_t n = std::min(kChunk, count - j0);
                            // L is 8 only for one channel, so x + j0 needs no channel factor and
                            // everything goes to channel 0.
                            if constexpr (std::is_same<T, uchar>::value && L == 8) {
                                if (!squares) {
                                    m.isum[0] += static_cast<i128>(sum_bytes(x + j0, n));
                                } else {
                                    std::uint64_t sum = 0, sq = 0;
                                    byte_moments(x + j0, n, sum, sq);
                                    m.isum[0] += static_cast<i128>(sum);
                                    m.isq[0] += static_cast<i128>(sq);
                                }
                                continue;
                            }
                            chunk_moments<T, L>(x + j0 * ucn, n * ucn, cn, squares, center, m);
                        }
                        return;
                    }
                    // Masked: the selected elements one by one, in order.
                    for (size_t j = 0; j < count; ++j) {
                        // Any non-zero mask byte selects its element; the value need not be 255.
                        if (!mk[j]) continue;
                        ++m.count;
                        chunk_moments<T, 0>(x + j * ucn, ucn, cn, squares, center, m);
                    }
                });
            });
        });
    });
    Moments total(ucn);
    // The blocks are added in index order, not in order of completion, which keeps the rounding of
    // floating sums the same from run to run.
    for (const Moments& m : blocks) {
        total.count += m.count;
        for (size_t c = 0; c < ucn; ++c) {
            total.isum[c] += m.isum[c];
            total.isq[c] += m.isq[c];
            total.fsum[c] += m.fsum[c];
            total.fsq[c] += m.fsq[c];
        }
    }
    return total;
}

// Per-channel sums as doubles (integers rounded once).
std::vector<double> sums_of(const Moments& m, bool integer) {
    std::vector<double> out(m.isum.size());
    for (size_t c = 0; c < out.size(); ++c)
        out[c] = integer ? static_cast<double>(m.isum[c]) : m.fsum[c];
    return out;
}

// Channels past the fourth would be dropped silently, so the paths leading here call at_most_four
// first. Entries beyond the source's channels keep what Scalar() gives them.
Scalar to_scalar(const std::vector<double>& v) {
    Scalar s;
    for (size_t c = 0; c < v.size() && c < 4; ++c) s[static_cast<int>(c)] = v[c];
    return s;
}

// Called before the reduction, so an unsuitable source is refused without reading its values.
void at_most_four(const Mat& src, const char* func) {
    if (src.channels() > 4) refuse("A Scalar result holds at most 4 channels", func, __LINE__);
}

Scalar sum_of(const Selection& s, const char* func) {
    at_most_four(*s.src, func);
    const Moments m = moments(s, false, nullptr, func);
    // The test relies on the integer depth codes lying below ZN_32F. It must agree with the choice
    // chunk_moments makes by type, or the pair that stayed zero would be read.
    return to_scalar(sums_of(m, s.src->depth() < ZN_32F));
}

Scalar mean_of(const Selection& s, const char* func) {
    at_most_four(*s.src, func);
    const Moments m = moments(s, false, nullptr, func);
    std::vector<double> v = sums_of(m, s.src->depth() < ZN_32F);
    // When nothing is selected the mean is 0 rather than the NaN of 0 / 0.
    for (double& x : v) x = m.count ? x / static_cast<double>(m.count) : 0.0;
    return to_scalar(v);
}

// Means and population deviations per channel.
void mean_dev_of(const Selection& s, std::vector<double>& mean, std::vector<double>& dev, const char* func) {
    const Mat& src = *s.src;
    const size_t cn = static_cast<size_t>(src.channels());
    // Both results are zeroed first, so the early return for an empty selection leaves zeros of
    // the right length.
    mean.assign(cn, 0.0);
    dev.assign(cn, 0.0);
    const bool integer = src.depth() < ZN_32F;
    if (src.depth() == ZN_16F) refuse("16F arrays take only the bitwise operations", func, __LINE__);
    // Integers get sums and squares in this one pass. Floats get only their sums, since the second
    // pass needs the finished means as centres.
    const Moments m = moments(s, integer, nullptr, func);
    if (m.count == 0) return;
    const double n = static_cast<double>(m.count);
    if (integer) {
        for (size_t c = 0; c < cn; ++c) {
            // n * sum(x^2) - sum(x)^2, exact, over n^2.
            const i128 num = static_cast<i128>(m.count) * m.isq[c] - m.isum[c] * m.isum[c];
            mean[c] = static_cast<double>(m.isum[c]) / n;
            dev[c] = std::sqrt(static_cast<double>(num) / n / n);
        }
        return;
    }
    for (size_t c = 0; c < cn; ++c) mean[c] = m.fsum[c] / n;
    // The selection is the same as in the first pass, so the count from there is still the right
    // divisor.
    const Moments d = moments(s, true, mean.data(), func);
    for (size_t c = 0; c < cn; ++c) dev[c] = std::sqrt(d.fsq[c] / n);
}

// ---- extremes ----------------------------------------------------------------------------

// Narrows [mn, mx] to the n bytes of x (SSE2, 16 at a time).
void byte_extremes(const uchar* x, size_t n, uchar& mn, uchar& mx) {
    // The incoming mn and mx seed every lane, so they must already be valid bounds. If n is below
    // 16 the lanes hand them back unchanged and the tail loop does the work.
    __m128i vmn = _mm_set1_epi8(static_cast<char>(mn)), vmx = _mm_set1_epi8(static_cast<char>(mx));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        vmn = _mm_min_epu8(vmn, v);
        vmx = _mm_max_epu8(vmx, v);
    }
    alignas(16) uchar lo[16], hi[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lo), vmn);
    _mm_store_si128(reinterpret_cast<__m128i*>(hi), vmx);
    for (int k = 0; k < 16; ++k) {
        mn = lo[k] < mn ? lo[k] : mn;
        mx = hi[k] > mx ? hi[k] : mx;
    }
    for (; i < n; ++i) {
        mn = x[i] < mn ? x[i] : mn;
        mx = x[i] > mx ? x[i] : mx;
    }
}

// Narrows [mn, mx] (neither NaN) to the n floating values of x, NaN ignored:
// SSE's minimum and maximum return their second operand when the first is
// NaN, the rule of the scalar loop (x < mn ? x : mn).
template <class T>
void float_extremes(const T* x, size_t n, T& mn, T& mx) {
    size_t i = 0;
    if constexpr (std::is_same<T, float>::value) {
        __m128 vmn = _mm_set1_ps(mn), vmx = _mm_set1_ps(mx);
        for (; i + 4 <= n; i += 4) {
            const __m128 v = _mm_loadu_ps(x + i);
            // The order of operands matters: with v first, a NaN in v yields the old bound, while
            // the other way round the NaN would enter vmn and stay until the next number replaced
            // it.
            vmn = _mm_min_ps(v, vmn);
            vmx = _mm_max_ps(v, vmx);
        }
        float lo[4], hi[4];
        _mm_storeu_ps(lo, vmn);
        _mm_storeu_ps(hi, vmx);
        for (int k = 0; k < 4; ++k) {
            mn = lo[k] < mn ? lo[k] : mn;
            mx = mx < hi[k] ? hi[k] : mx;
        }
    } else {
        __m128d vmn = _mm_set1_pd(mn), vmx = _mm_set1_pd(mx);
        for (; i + 2 <= n; i += 2) {
            const __m128d v = _mm_loadu_pd(x + i);
            vmn = _mm_min_pd(v, vmn);
            vmx = _mm_max_pd(v, vmx);
        }
        double lo[2], hi[2];
        _mm_storeu_pd(lo, vmn);
        _mm_storeu_pd(hi, vmx);
        for (int k = 0; k < 2; ++k) {
            mn = lo[k] < mn ? lo[k] : mn;
            mx = mx < hi[k] ? hi[k] : mx;
        }
    }
    // Takes the values left after the last full vector. A NaN fails both comparisons and leaves
    // the bounds as they are.
    for (; i < n; ++i) {
        mn = x[i] < mn ? x[i] : mn;
        mx = mx < x[i] ? x[i] : mx;
    }
}

// The number of zero bytes among n (SSE2: byte counters emptied into 64-bit
// sums every 255 steps).
size_t zero_bytes(const uchar* x, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    size_t i = 0;
    while (i + 16 <= n) {
        __m128i counts = zero;
        // A match compares as 0xFF, that is -1, so subtracting it adds one to that byte's counter.
        // After 255 steps (4080 bytes) a counter may stand at 255, and one more match would wrap
        // it to 0.
        for (int step = 0; step < 255 && i + 16 <= n; ++step, i += 16)
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)), zero));
        total = _mm_add_epi64(total, _mm_sad_epu8(counts, zero));
    }
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), total);
    size_t zeros = static_cast<size_t>(lanes[0] + lanes[1]);
    for (; i < n; ++i) zeros += x[i] == 0 ? 1 : 0;
    return zeros;
}

// The indices are row-major over the whole source. With nothing selected, or only NaN, the values
// stay 0 and the indices -1, so the indices tell that case from a true extreme of 0.
struct Extremes {
    double min = 0, max = 0;
    std::int64_t min_idx = -1, max_idx = -1;
};

template <class T>
void first_equal(const T* x, size_t n, T v, size_t& at) {
    // A result of n means that the value does not occur in this run.
    at = n;
    if constexpr (sizeof(T) == 1) {
        // Compares bit patterns, which works for signed char as well: -1 is searched as 255, the
        // byte that stores it.
        const void* f = std::memchr(x, static_cast<unsigned char>(v), n);
        if (f) at = static_cast<size_t>(static_cast<const uchar*>(f) - reinterpret_cast<const uchar*>(x));
    } else {
        for (size_t i = 0; i < n; ++i)
            if (x[i] == v) {
                at = i;
                return;
            }
    }
}

Extremes extremes(const Selection& s, const char* func) {
    const Mat& src = *s.src;
    if (src.channels() != 1) refuse("The source must have one channel", func, __LINE__);
    Extremes out;
    if (s.nblocks == 0) return out;
    by_depth(src.depth(), func, [&](auto zero) {
        using T = decltype(zero);
        // The two values are unset until any is true, so they must not be read before that. The
        // indices are filled only on the masked path.
        struct Block {
            T mn, mx;
            std::int64_t mn_idx = -1, mx_idx = -1;
            bool any = false;
        };
        std::vector<Block> blocks(static_cast<size_t>(s.nblocks));
        // Spans count as masked too, so the search for places at the end, which looks at every
        // element of a run, is used only when the whole source is selected.
        const bool masked = s.mask != nullptr || s.spans != nullptr;
        for_blocks(s, masked ? 3.0 : 0.5, [&](std::int64_t b) {
            Block& bl = blocks[static_cast<size_t>(b)];
            block_runs(s, b, [&](const uchar* p, const uchar* mk, size_t count, std::int64_t idx0) {
                const T* x = reinterpret_cast<const T*>(p);
                if (!masked) {
                    // Values only (vectorised); places are found afterwards.
                    size_t i = 0;
                    if (!bl.any) {
                        // Only NaN differs from itself, so integers stop at once. Seeding with the
                        // first real number is what float_extremes requires, and a run made only
                        // of NaN leaves any false for the next run.
                        for (; i < count && x[i] != x[i]; ++i) {
                        }
                        if (i == count) return;
                        bl.mn = bl.mx = x[i];
                        bl.any = true;
                    }
                    T mn = bl.mn, mx = bl.mx;
                    if constexpr (std::is_same<T, uchar>::value) {
                        byte_extremes(x + i, count - i, mn, mx);
                    } else if constexpr (std::is_floating_point<T>::value) {
                        float_extremes(x + i, count - i, mn, mx);
                    } else {
                        for (; i < count; ++i) {
                            mn = x[i] < mn ? x[i] : mn;
                            mx = mx < x[i] ? x[i] : mx;
                        }
                    }
                    bl.mn = mn;
                    bl.mx = mx;
                    return;
                }
                for (size_t i = 0; i < count; ++i) {
                    // With spans mk is null, and every element of the run counts unless it is NaN.
                    if ((mk && !mk[i]) || x[i] != x[i]) continue;
                    const std::int64_t idx = idx0 + static_cast<std::int64_t>(i);
                    if (!bl.any) {
                        bl.mn = bl.mx = x[i];
                        bl.mn_idx = bl.mx_idx = idx;
                        bl.any = true;
                        continue;
                    }
                    // Strict comparisons keep the earlier place on ties. The blocks' runs come in
                    // row-major order, so that is the lowest index in the block.
                    if (x[i] < bl.mn) {
                        bl.mn = x[i];
                        bl.mn_idx = idx;
                    }
                    if (bl.mx < x[i]) {
                        bl.mx = x[i];
                        bl.mx_idx = idx;
                    }
                }
            });
        });
        // Combine in block order; the first place wins ties.
        const Block* best_mn = nullptr;
        const Block* best_mx = nullptr;
        for (const Block& bl : blocks) {
            if (!bl.any) continue;
            // For block minima 3, 1, 1 the second block wins, as an equal value further on does
            // not replace it.
            if (!best_mn || bl.mn < best_mn->mn) best_mn = &bl;
            if (!best_mx || best_mx->mx < bl.mx) best_mx = &bl;
        }
        // No block found a number, so out keeps its zeros and its indices of -1.
        if (!best_mn) return;
        out.min = static_cast<double>(best_mn->mn);
        out.max = static_cast<double>(best_mx->mx);
        if (masked) {
            out.min_idx = best_mn->mn_idx;
            out.max_idx = best_mx->mx_idx;
            return;
        }
        // The first places of the two values: blocks in order from the first
        // block that holds each.
        const T want[2] = {best_mn->mn, best_mx->mx};
        std::int64_t* found[2] = {&out.min_idx, &out.max_idx};
        const std::int64_t first[2] = {best_mn - blocks.data(), best_mx - blocks.data()};
        for (int k = 0; k < 2; ++k) {
            // Every earlier block lacks the value (its extreme is not as far out).
            for (std::int64_t b = first[k]; b < s.nblocks && *found[k] < 0; ++b) {
                block_runs(s, b, [&](const uchar* p, const uchar*, size_t count, std::int64_t idx0) {
                    // A block of several rows makes several calls. Without this return a later row
                    // holding the same value would overwrite the first place.
                    if (*found[k] >= 0) return;
                    size_t at = count;
                    first_equal(reinterpret_cast<const T*>(p), count, want[k], at);
                    if (at < count) *found[k] = idx0 + static_cast<std::int64_t>(at);
                });
            }
        }
    });
    return out;
}

Extremes extremes_under(const Mat& src, const Mat& mask, const char* func) {
    const Selection s = select(src, &mask, nullptr, func);
    return extremes(s, func);
}

// With 5 columns, index 7 becomes x = 2, y = 1, and the index -1 becomes (-1, -1). For more than
// two dimensions y counts rows across all leading extents.
void place_of(std::int64_t idx, std::int64_t cols, int& x, int& y) {
    if (idx < 0) {
        x = y = -1;
        return;
    }
    x = static_cast<int>(idx % cols);
    y = static_cast<int>(idx / cols);
}

// At least 1, so an empty source can never give place_of a divisor of zero.
std::int64_t cols_of(const Mat& src) { return src.own_dims() ? std::max(1, src.own_sizes()[src.own_dims() - 1]) : 1; }

}  // namespace

Scalar sum(const Mat& src, const Mat& mask) { return sum_of(select(src, &mask, nullptr, "zenv::sum"), "zenv::sum"); }

Scalar sum(const Mat& src, const lumenfold::geometry::MultiPolygon2i& region) {
    // A region that covers no element selects nothing and the sum is zero, in contrast to an empty
    // mask, which selects everything.
    const Spans spans = region_spans(src, region, "zenv::sum");
    return sum_of(select(src, nullptr, &spans, "zenv::sum"), "zenv::sum");
}

Scalar mean(const Mat& src, const Mat& mask) {
    return mean_of(select(src, &mask, nullptr, "zenv::mean"), "zenv::mean");
}

Scalar mean(const Mat& src, const lumenfold::geometry::MultiPolygon2i& region) {
    const Spans spans = region_spans(src, region, "zenv::mean");
    return mean_of(select(src, nullptr, &spans, "zenv::mean"), "zenv::mean");
}

void mean_std_dev(const Mat& src, Mat& mean, Mat& stddev, const Mat& mask) {
    const char* func = "zenv::mean_std_dev";
    std::vector<double> m, d;
    mean_dev_of(select(src, &mask, nullptr, func), m, d, func);
    const int cn = static_cast<int>(m.size());
    // One row per channel, with no limit of four as in the Scalar overloads.
    Mat mo(std::max(cn, 1), 1, ZN_64FC1), dv(std::max(cn, 1), 1, ZN_64FC1);
    for (int c = 0; c < cn; ++c) {
        reinterpret_cast<double*>(mo.data)[c] = m[static_cast<size_t>(c)];
        reinterpret_cast<double*>(dv.data)[c] = d[static_cast<size_t>(c)];
    }
    // Both outputs are assigned only after the source and mask have been read, so either may be
    // the same object as an input.
    mean = mo;
    stddev = dv;
}

void mean_std_dev(const Mat& src, Scalar& mean, Scalar& stddev, const Mat& mask) {
    const char* func = "zenv::mean_std_dev";
    at_most_four(src, func);
    std::vector<double> m, d;
    mean_dev_of(select(src, &mask, nullptr, func), m, d, func);
    mean = to_scalar(m);
    stddev = to_scalar(d);
}

void mean_std_dev(const Mat& src, Scalar& mean, Scalar& stddev, const lumenfold::geometry::MultiPolygon2i& region) {
    const char* func = "zenv::mean_std_dev";
    // Tested before the region is rasterised, so a source with too many channels costs no work.
    at_most_four(src, func);
    const Spans spans = region_spans(src, region, func);
    std::vector<double> m, d;
    mean_dev_of(select(src, nullptr, &spans, func), m, d, func);
    mean = to_scalar(m);
    stddev = to_scalar(d);
}

int count_non_zero(const Mat& src) {
    const char* func = "zenv::count_non_zero";
    const Selection s = select(src, nullptr, nullptr, func);
    if (src.channels() != 1) refuse("The source must have one channel", func, __LINE__);
    std::vector<std::int64_t> counts(static_cast<size_t>(s.nblocks), 0);
    by_depth(src.depth(), func, [&](auto zero) {
        using T = decltype(zero);
        for_blocks(s, 0.5, [&](std::int64_t b) {
            std::int64_t n = 0;
            block_runs(s, b, [&](const uchar* p, const uchar*, size_t count, std::int64_t) {
                const T* x = reinterpret_cast<const T*>(p);
                if constexpr (std::is_same<T, uchar>::value) {
                    // Zeros are counted and subtracted from the run's length, here as in the loop
                    // for the other depths.
                    n += static_cast<std::int64_t>(count - zero_bytes(x, count));
                    return;
                }
                for (size_t j0 = 0; j0 < count; j0 += kChunk) {
                    const size_t m = std::min(kChunk, count - j0);
                    std::uint32_t zeros = 0;
                    // A NaN is unequal to 0 and counts as non-zero, while -0.0 counts as zero. The
                    // 32-bit counter is enough because it restarts with each chunk.
                    for (size_t i = j0; i < j0 + m; ++i) zeros += x[i] == 0 ? 1u : 0u;
                    n += static_cast<std::int64_t>(m - zeros);
                }
            });
            counts[static_cast<size_t>(b)] = n;
        });
    });
    std::int64_t total = 0;
    for (std::int64_t c : counts) total += c;
    return static_cast<int>(total);
}

void find_non_zero(const Mat& src, Mat& idx) {
    const char* func = "zenv::find_non_zero";
    const Selection s = select(src, nullptr, nullptr, func);
    if (src.channels() != 1) refuse("The source must have one channel", func, __LINE__);
    // Each result is an (x, y) pair, which cannot name a place in more than two dimensions.
    if (src.own_dims() > 2) refuse("The source must be 2-D", func, __LINE__);
    // Each block collects its own list of alternating x and y. Joined in block order, the lists
    // give row-major order whichever block ends first.
    std::vector<std::vector<int>> found(static_cast<size_t>(s.nblocks));
    by_depth(src.depth(), func, [&](auto zero) {
        using T = decltype(zero);
        for_blocks(s, 1.0, [&](std::int64_t b) {
            std::vector<int>& out = found[static_cast<size_t>(b)];
            block_runs(s, b, [&](const uchar* p, const uchar*, size_t count, std::int64_t idx0) {
                const T* x = reinterpret_cast<const T*>(p);
                for (size_t i = 0; i < count; ++i) {
                    if (x[i] == 0) continue;
                    int px = 0, py = 0;
                    place_of(idx0 + static_cast<std::int64_t>(i), s.cols, px, py);
                    out.push_back(px);
                    out.push_back(py);
                }
            });
        });
    });
    size_t n = 0;
    for (const auto& f : found) n += f.size() / 2;
    Mat result;
    // Without any non-zero element nothing is created, and idx receives an empty matrix.
    if (n > 0) {
        result.create(static_cast<int>(n), 1, ZN_32SC2);
        int* d = reinterpret_cast<int*>(result.data);
        // std::copy returns the end of what it wrote, so each block's pairs continue right after
        // those of the block before.
        for (const auto& f : found) d = std::copy(f.begin(), f.end(), d);
    }
    // The output is touched only here, after all reading of src is done.
    detail::deliver(result, idx);
}

// Any of the four pointers may be null, and that result is then left out. If nothing is selected,
// the values are 0 and the points (-1, -1).
void min_max_loc(const Mat& src, double* min_val, double* max_val, Point* min_loc, Point* max_loc, const Mat& mask) {
    const Extremes e = extremes_under(src, mask, "zenv::min_max_loc");
    const std::int64_t cols = cols_of(src);
    if (min_val) *min_val = e.min;
    if (max_val) *max_val = e.max;
    if (min_loc) place_of(e.min_idx, cols, min_loc->x, min_loc->y);
    if (max_loc) place_of(e.max_idx, cols, max_loc->x, max_loc->y);
}

void min_max_loc(const Mat& src, double& min_val, double& max_val, lumenfold::geometry::Point2i& min_loc,
                 lumenfold::geometry::Point2i& max_loc, const Mat& mask) {
    const Extremes e = extremes_under(src, mask, "zenv::min_max_loc");
    const std::int64_t cols = cols_of(src);
    min_val = e.min;
    max_val = e.max;
    place_of(e.min_idx, cols, min_loc.x, min_loc.y);
    place_of(e.max_idx, cols, max_loc.x, max_loc.y);
}

// Coordinates refer to the whole source and not to the region, because block_runs numbers the
// elements of a span by their full row and column.
void min_max_loc(const Mat& src, double& min_val, double& max_val, lumenfold::geometry::Point2i& min_loc,
                 lumenfold::geometry::Point2i& max_loc, const lumenfold::geometry::MultiPolygon2i& region) {
    const char* func = "zenv::min_max_loc";
    const Spans spans = region_spans(src, region, func);
    const Extremes e = extremes(select(src, nullptr, &spans, func), func);
    const std::int64_t cols = cols_of(src);
    min_val = e.min;
    max_val = e.max;
    place_of(e.min_idx, cols, min_loc.x, min_loc.y);
    place_of(e.max_idx, cols, max_loc.x, max_loc.y);
}

// Each index is one row-major number, not one per dimension: in a 4 x 5 source, row 2 and column 3
// give 13. It is -1 when nothing is selected.
void min_max_idx(const Mat& src, double* min_val, double* max_val, int* min_idx, int* max_idx, const Mat& mask) {
    const Extremes e = extremes_under(src, mask, "zenv::min_max_idx");
    if (min_val) *min_val = e.min;
    if (max_val) *max_val = e.max;
    if (min_idx) *min_idx = static_cast<int>(e.min_idx);
    if (max_idx) *max_idx = static_cast<int>(e.max_idx);
}

}  // namespace zenv
