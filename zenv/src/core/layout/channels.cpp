// Building matrices from channels and taking them apart
// (zenv/core/channels.h).

#include "zenv/core/channels.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mat/array_access.h"
#include "core/mat/dest.h"
#include "core/mat/runs.h"
#include "zenv/core/detail/mat_kernels.h"

namespace zenv {

namespace {

// Moves single channels between interleaved matrices of equal depth and extents. The public
// functions express their work as pairs of source and destination channel numbers and hand them to
// mix, which validates the pairs, protects sources that overlap a destination and calls
// copy_channel once per pair. Functions that shape their own output do so before calling mix,
// since mix only writes into matrices that already fit. Where a Destination is used, its finish()
// has to follow the last write.
const char kFile[] = ZN_SOURCE_FILE;

// E stands for a width, not for the element's real type: values travel as unsigned integers of the
// same size, so the bits of a float, NaN included, arrive unchanged. The strides are in bytes and
// span a whole element with its channels.
template <class E>
void copy_channel_typed(const uchar* s, size_t sstride, uchar* d, size_t dstride, size_t n) {
    for (size_t i = 0; i < n; ++i) *reinterpret_cast<E*>(d + i * dstride) = *reinterpret_cast<const E*>(s + i * sstride);
}

// Channel sc of s (null: zeros) into channel dc of d; same extents and depth.
void copy_channel(const Mat* s, int sc, Mat& d, int dc) {
    const size_t e1 = d.elem_size1();
    // With no source, d also takes the first slot, so the walk still has two matrices of the same
    // extents; p[0] is then left unread.
    const Mat& first = s ? *s : d;
    const Mat* ms[2] = {&first, &d};
    const size_t esz[2] = {first.elem_size(), d.elem_size()};
    detail::Runs<2> runs(ms, esz);
    runs.run(1, [&](std::int64_t, uchar** p, size_t n) {
        uchar* to = p[1] + static_cast<size_t>(dc) * e1;
        if (!s) {
            for (size_t i = 0; i < n; ++i) std::memset(to + i * esz[1], 0, e1);
            return;
        }
        const uchar* from = p[0] + static_cast<size_t>(sc) * e1;
        switch (e1) {
            case 1: copy_channel_typed<uchar>(from, esz[0], to, esz[1], n); break;
            case 2: copy_channel_typed<ushort>(from, esz[0], to, esz[1], n); break;
            case 4: copy_channel_typed<std::uint32_t>(from, esz[0], to, esz[1], n); break;
            default: copy_channel_typed<std::uint64_t>(from, esz[0], to, esz[1], n); break;
        }
    });
}

// Channels are numbered straight through the matrices of a list, in order. Pair k sends source
// channel from_to[2k] to destination channel from_to[2k + 1], and a negative source number fills
// the destination with zeros. The checks come before the first write, so a refused call has
// changed no pixel. Pairs run in order: if two name the same destination channel, the later one
// stays.
void mix(const Mat* src, size_t nsrcs, Mat* dst, size_t ndsts, const int* from_to, size_t npairs, const char* func) {
    if ((nsrcs && !src) || (ndsts && !dst) || (npairs && !from_to))
        detail::refuse_args("A count is positive where its array is missing", func, kFile, __LINE__);
    if (npairs == 0) return;
    if (nsrcs == 0 || ndsts == 0) detail::refuse_args("Channels need source and destination matrices", func, kFile, __LINE__);
    const Mat& ref = src[0];
    // Copies of the headers, so that an entry can be replaced by a clone below without touching
    // the caller's array.
    std::vector<Mat> sources(src, src + nsrcs);
    std::int64_t nsc = 0, ndc = 0;
    for (size_t i = 0; i < nsrcs; ++i) {
        detail::check_storage(src[i], func);
        if (src[i].depth() != ref.depth() || !detail::same_extents(src[i], ref))
            detail::refuse_args("The matrices differ in depth or extents", func, kFile, __LINE__);
        nsc += src[i].channels();
    }
    for (size_t i = 0; i < ndsts; ++i) {
        detail::check_storage(dst[i], func);
        if (dst[i].depth() != ref.depth() || !detail::same_extents(dst[i], ref))
            detail::refuse_args("The matrices differ in depth or extents", func, kFile, __LINE__);
        ndc += dst[i].channels();
    }
    for (size_t k = 0; k < npairs; ++k) {
        const int f = from_to[2 * k], t = from_to[2 * k + 1];
        // There is no lower bound for f, because a negative number is the request for zeros.
        if (f >= nsc) detail::refuse_args("A source channel is out of range", func, kFile, __LINE__);
        if (t < 0 || t >= ndc) detail::refuse_args("A destination channel is out of range", func, kFile, __LINE__);
    }
    // A destination sharing bytes with a source reads from a copy.
    for (size_t i = 0; i < nsrcs; ++i)
        for (size_t j = 0; j < ndsts; ++j)
            if (detail::shares_bytes(sources[i], dst[j])) {
                // Without the clone an early pair could overwrite what a later one reads: swapping
                // two channels in place with the pairs (0, 1) and (1, 0) would leave both equal.
                sources[i] = sources[i].clone();
                break;
            }
    // Turns a running channel number into a matrix index (at) and the channel within that matrix:
    // with matrices of 3 and 2 channels, number 4 gives at = 1 and channel 1. The number must be
    // below the list's total, as checked above, or the loop would run off the array.
    auto locate = [](const Mat* ms, int ch, int& at) {
        at = 0;
        while (ch >= ms[at].channels()) ch -= ms[at++].channels();
        return ch;
    };
    for (size_t k = 0; k < npairs; ++k) {
        const int f = from_to[2 * k], t = from_to[2 * k + 1];
        int di = 0;
        const int dc = locate(dst, t, di);
        if (f < 0) {
            copy_channel(nullptr, 0, dst[di], dc);
        } else {
            int si = 0;
            const int sc = locate(sources.data(), f, si);
            copy_channel(&sources[static_cast<size_t>(si)], sc, dst[di], dc);
        }
    }
}

}  // namespace

void merge(const std::vector<Mat>& mv, Mat& dst) {
    const char* func = "merge";
    if (mv.empty()) detail::refuse_args("No matrices to merge", func, kFile, __LINE__);
    const std::vector<Mat> src(mv);  // dst may be one of them
    int total = 0;
    for (const Mat& m : src) {
        if (m.depth() != src[0].depth() || !detail::same_extents(m, src[0]))
            detail::refuse_args("The matrices differ in depth or extents", func, kFile, __LINE__);
        total += m.channels();
        // Tested after each matrix rather than at the end, so the int sum cannot overflow on a
        // long list.
        if (total > ZN_CN_MAX) detail::refuse_args("Too many channels", func, kFile, __LINE__);
    }
    const Mat& ref = src[0];
    // Compared while dst still has its old storage; the answer goes to Destination, which prepares
    // the matrix written to.
    const bool alias = [&] {
        for (const Mat& m : src)
            if (detail::shares_bytes(m, dst)) return true;
        return false;
    }();
    detail::Destination target(dst, alias, ref.own_dims(), ref.own_sizes(), ZN_MAKETYPE(ref.depth(), total));
    Mat& d = target.out();
    // The running numbers make merging an identity: sources of 3 and 1 channels are numbers 0 to
    // 3, which are also the channels of d.
    std::vector<int> pairs;
    for (int c = 0; c < total; ++c) {
        pairs.push_back(c);
        pairs.push_back(c);
    }
    mix(src.data(), src.size(), &d, 1, pairs.data(), static_cast<size_t>(total), func);
    target.finish();
}

void split(const Mat& src, std::vector<Mat>& mv) {
    const char* func = "split";
    detail::check_storage(src, func);
    // The copy also keeps the source's header usable when the resize below moves or destroys the
    // elements of mv.
    const Mat s = src;  // src may be an element of mv
    const int cn = s.channels();
    if (mv.size() != static_cast<size_t>(cn)) {
        detail::before_list_write(mv);
        mv.resize(static_cast<size_t>(cn));
    }
    if (s.empty()) {
        // An empty source still leaves one matrix per channel in mv, each of them released.
        for (Mat& m : mv) m.release();
        return;
    }
    // Elements of the planes' shape and type are written in place, also
    // where they share bytes with src (mix reads src from a copy then).
    for (Mat& m : mv) m.create(s.own_dims(), s.own_sizes(), ZN_MAKETYPE(s.depth(), 1));
    std::vector<int> pairs;
    for (int c = 0; c < cn; ++c) {
        pairs.push_back(c);
        pairs.push_back(c);
    }
    mix(&s, 1, mv.data(), mv.size(), pairs.data(), static_cast<size_t>(cn), func);
}

void mix_channels(const Mat* src, size_t nsrcs, Mat* dst, size_t ndsts, const int* from_to, size_t npairs) {
    mix(src, nsrcs, dst, ndsts, from_to, npairs, "mix_channels");
}

void mix_channels(const std::vector<Mat>& src, std::vector<Mat>& dst, const std::vector<int>& from_to) {
    // Halving an odd size would silently drop the last number.
    if (from_to.size() % 2) detail::refuse_args("The channel pairs must come in twos", "mix_channels", kFile, __LINE__);
    mix(src.data(), src.size(), dst.data(), dst.size(), from_to.data(), from_to.size() / 2, "mix_channels");
}

void extract_channel(const Mat& src, Mat& dst, int coi) {
    const char* func = "extract_channel";
    detail::check_storage(src, func);
    if (coi < 0 || coi >= src.channels()) detail::refuse_args("The channel is out of range", func, kFile, __LINE__);
    const Mat s = src;
    detail::Destination target(dst, detail::shares_bytes(s, dst), s.own_dims(), s.own_sizes(),
                               ZN_MAKETYPE(s.depth(), 1));
    Mat& d = target.out();
    const int pair[2] = {coi, 0};
    // An empty source skips the copying but still goes through finish(), as a full one does.
    if (!s.empty()) mix(&s, 1, &d, 1, pair, 1, func);
    target.finish();
}

// Writes into dst as it stands: dst is never created or reshaped here, so it must already have the
// source's depth and extents, and its other channels keep their values.
void insert_channel(const Mat& src, Mat& dst, int coi) {
    const char* func = "insert_channel";
    detail::check_storage(src, func);
    if (src.channels() != 1) detail::refuse_args("The source must have one channel", func, kFile, __LINE__);
    if (coi < 0 || coi >= dst.channels()) detail::refuse_args("The channel is out of range", func, kFile, __LINE__);
    if (src.depth() != dst.depth() || !detail::same_extents(src, dst))
        detail::refuse_args("The matrices differ in depth or extents", func, kFile, __LINE__);
    const int pair[2] = {0, coi};
    if (!src.empty()) mix(&src, 1, &dst, 1, pair, 1, func);
}

}  // namespace zenv
