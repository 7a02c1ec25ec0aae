// The compressed blocks the TIFF page reader decodes itself
// (tiff_streams.h), and what libtiff does after its decoders.

#include "io/codecs/tiff_streams.h"

#include "io/codecs/tiff_lzw.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace zenv {
namespace codecs {
namespace tiff {

namespace {

// The scratch a stream's dropped bytes go to.
constexpr std::size_t kScratchBytes = 64 * 1024;
// The most memory liblzma may take for one stream (the most libtiff may
// allocate at once for a handle, tiff_memory.cpp).
constexpr std::uint64_t kLzmaMemory = 256u << 20;

// Gives back false in each case, so a caller can write return fail(...) and set the reason in one
// step. A null reason is allowed, and the text is then dropped.
bool fail(std::string *reason, const std::string &text) {
    if (reason) *reason = text;
    return false;
}

std::string cut_short(const char *name) { return std::string("the ") + name + " data are cut short"; }

// Where a stream's bytes go (BlockOut), then one byte more to the scratch:
// a stream that gives it goes on beyond what the block needs, and is
// decoded no further.
class Windows {
public:
    // Holds references only: the BlockOut and the scratch must outlive this object. The needed
    // size is worked out once here, as every window asks for it.
    Windows(const BlockOut &out, unsigned char *scratch) : out_(out), need_(out.need()), scratch_(scratch) {}

    // The next window, of at most `most` bytes (at least 1).
    unsigned char *next(std::size_t most, std::size_t &n) const {
        // The probe past the block: one byte in scratch, so nothing is written beyond dst, while
        // the decoder still gets room to reach its end marker and check value. A block that needs
        // 0 bytes starts here at once.
        if (got_ >= need_) {
            n = 1;
            return scratch_;
        }
        const std::size_t left = need_ - got_;
        if (!out_.dst) {
            n = std::min({left, kScratchBytes, most});
            return scratch_;
        }
        if (out_.contiguous()) {
            n = std::min(left, most);
            return out_.dst + got_;
        }
        // The position in the stream gives the row and the column. With row_bytes 100, keep 60 and
        // 250 bytes taken, r is 2 and c is 50: this window is the last 10 kept bytes of row 2, and
        // the next is the 40 dropped bytes, sent to scratch.
        const std::size_t r = got_ / out_.row_bytes, c = got_ % out_.row_bytes;
        if (c < out_.keep) {
            n = std::min({out_.keep - c, left, most});
            return out_.dst + r * out_.stride + c;
        }
        n = std::min({out_.row_bytes - c, left, kScratchBytes, most});
        return scratch_;
    }
    // Must follow each decoder call with the count it really gave, before the next window is asked
    // for, since next() works from this total. The test comes before the addition, so bytes that
    // just fill the block do not count as beyond it.
    void wrote(std::size_t n) {
        if (got_ >= need_) {
            beyond_ = beyond_ || n > 0;
            return;
        }
        got_ += n;
        // Windows into dst stop at the kept edge of a row, so the total lands exactly on it: with
        // row_bytes 100 and keep 60, a total of 260 reports row 2. The test of n stops a call that
        // gave no bytes from reporting the same row twice.
        if (out_.row_done && n && got_ >= out_.keep && (got_ - out_.keep) % out_.row_bytes == 0)
            out_.row_done(out_.context, (got_ - out_.keep) / out_.row_bytes);
    }
    // Whether the stream gave a byte beyond what the block needs.
    bool beyond() const { return beyond_; }

    // The verdict once the stream ended.
    bool ended(const char *name, std::string *reason) const {
        return got_ >= need_ || fail(reason, std::string("the ") + name + " data end before the block is full");
    }

private:
    const BlockOut &out_;
    std::size_t need_;
    unsigned char *scratch_;
    std::size_t got_ = 0;
    bool beyond_ = false;
};

const char *lzma_text(lzma_ret r) {
    switch (r) {
    case LZMA_MEMLIMIT_ERROR: return "the stream needs more memory than a block may take";
    case LZMA_FORMAT_ERROR: return "not in the xz format";
    case LZMA_OPTIONS_ERROR: return "options that are not supported";
    case LZMA_DATA_ERROR: return "corrupt data or a wrong check value";
    default: return "the decoder failed";
    }
}

}  // namespace

// These values match the cases in StreamDecoder::decode. One added here alone would make every
// block of that compression fail there.
bool own_stream(std::uint16_t compression) {
    return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
           compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD || compression == COMPRESSION_LZW ||
           compression == COMPRESSION_PACKBITS;
}

// Libraries' decoders are made when a block first needs them and kept for later blocks, so each
// stream function must first bring its decoder back to a fresh start.
struct StreamDecoder::State {
    std::uint16_t compression = COMPRESSION_NONE;
    std::vector<unsigned char> scratch = std::vector<unsigned char>(kScratchBytes);
    libdeflate_decompressor *deflate = nullptr;
    // Zeroed, because inflateInit reads the allocator and input fields; null allocators select
    // zlib's own.
    z_stream zs{};
    bool zs_ready = false;
    // This initial value is required before liblzma first sees the struct, and makes lzma_end
    // harmless when no xz block was decoded.
    lzma_stream xz = LZMA_STREAM_INIT;
    ZSTD_DCtx *zstd = nullptr;
    LzwReader lzw;
    PackBitsReader packbits;
    StreamFault fault = StreamFault::kNone;

    ~State() {
        if (deflate) libdeflate_free_decompressor(deflate);
        if (zs_ready) inflateEnd(&zs);
        lzma_end(&xz);
        if (zstd) ZSTD_freeDCtx(zstd);
    }

    // A decoder that could not get its memory.
    bool out_of_memory(std::string *reason, const char *name) {
        // The mark decode() reads afterwards to tell a lack of memory from bad data, as both
        // return false.
        fault = StreamFault::kMemory;
        return fail(reason, std::string("the ") + name + " decoder ran out of memory");
    }

    bool inflate_whole(const unsigned char *src, std::size_t n, const BlockOut &out, std::string *reason);
    bool deflate_stream(const unsigned char *src, std::size_t n, const BlockOut &out, std::string *reason);
    bool xz_stream(const unsigned char *src, std::size_t n, const BlockOut &out, std::string *reason);
    bool zstd_stream(const unsigned char *src, std::size_t n, const BlockOut &out, std::string *reason);
    template <class Reader>
    bool read_runs(Reader &r, const char *name, const unsigned char *src, std::size_t n, const BlockOut &out,
                   std::string *reason);
};

// libdeflate decodes a stream that ends within the block at once, into
// contiguous bytes; any other stream (one that goes on beyond the block, or
// one it refuses) goes through zlib, which stops where the block is full
// and names what is wrong.
bool StreamDecoder::State::inflate_whole(const unsigned char *src, std::size_t n, const BlockOut &out,
                                         std::string *reason) {
    // libdeflate writes one unbroken run, so blocks with gaps between rows, dropped bytes or a row
    // callback skip it.
    if (out.dst && out.contiguous()) {
        if (!deflate) deflate = libdeflate_alloc_decompressor();
        if (!deflate) return out_of_memory(reason, "Deflate");
        const std::size_t need = out.need();
        std::size_t used = 0, got = 0;
        // Passing &got lets a short stream count as a success, so its length is compared here. Any
        // other result falls through to zlib, which decodes again from the first byte and
        // overwrites what libdeflate may have left in dst.
        if (libdeflate_zlib_decompress_ex(deflate, src, n, out.dst, need, &used, &got) == LIBDEFLATE_SUCCESS)
            return got == need || fail(reason, "the Deflate data end before the block is full");
    }
    return deflate_stream(src, n, out, reason);
}

bool StreamDecoder::State::deflate_stream(const unsigned char *src, std::size_t n, const BlockOut &out,
                                          std::string *reason) {
    if (!zs_ready) {
        const int r = inflateInit(&zs);
        if (r == Z_MEM_ERROR) return out_of_memory(reason, "Deflate");
        if (r != Z_OK) return fail(reason, "the Deflate decoder could not be made");
        zs_ready = true;
    } else if (inflateReset(&zs) != Z_OK) {
        return fail(reason, "the Deflate decoder could not be made");
    }
    Windows to(out, scratch.data());
    std::size_t left = n;
    zs.next_in = const_cast<unsigned char *>(src);
    zs.avail_in = 0;
    for (;;) {
        if (zs.avail_in == 0 && left) {
            // zlib counts input in uInt, which can be narrower than size_t, so long input is fed
            // in pieces: with a 32-bit uInt, 5 GiB goes in as 4294967295 bytes and then
            // 1073741825.
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
            left -= zs.avail_in;
        }
        std::size_t room = 0;
        zs.next_out = to.next(UINT_MAX, room);
        zs.avail_out = static_cast<uInt>(room);
        const int r = inflate(&zs, Z_NO_FLUSH);
        to.wrote(room - zs.avail_out);
        // Tested before the status, so an error met in the same call as the extra byte does not
        // fail a block that already has all it needs.
        if (to.beyond()) return true;
        if (r == Z_STREAM_END) return to.ended("Deflate", reason);
        // The window has room for at least one byte, so no progress with all input used means the
        // stream stops too early. With input still left, the loop feeds more.
        if (r == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) return fail(reason, cut_short("Deflate"));
        if (r == Z_MEM_ERROR) return out_of_memory(reason, "Deflate");
        if (r != Z_OK && r != Z_BUF_ERROR)
            return fail(reason, std::string("the Deflate data are corrupt: ") +
                                    (zs.msg ? zs.msg : r == Z_NEED_DICT ? "a preset dictionary" : zError(r)));
    }
}

bool StreamDecoder::State::xz_stream(const unsigned char *src, std::size_t n, const BlockOut &out,
                                     std::string *reason) {
    // Starting again on the same struct lets liblzma reuse its memory. With flags of 0 it stops at
    // the end of the first xz stream and does not look for another.
    const lzma_ret start = lzma_stream_decoder(&xz, kLzmaMemory, 0);
    if (start == LZMA_MEM_ERROR) return out_of_memory(reason, "LZMA");
    if (start != LZMA_OK) return fail(reason, std::string("the LZMA decoder could not be made: ") + lzma_text(start));
    Windows to(out, scratch.data());
    xz.next_in = src;
    xz.avail_in = n;
    for (;;) {
        std::size_t room = 0;
        xz.next_out = to.next(SIZE_MAX, room);
        xz.avail_out = room;
        // All of the input is there: the decoder reports a stream that stops
        // before its end.
        const lzma_ret r = lzma_code(&xz, LZMA_FINISH);
        to.wrote(room - xz.avail_out);
        if (to.beyond()) return true;
        if (r == LZMA_STREAM_END) return to.ended("LZMA", reason);
        // liblzma reports this when it can make no progress; as output room is always given, the
        // input has run out.
        if (r == LZMA_BUF_ERROR) return fail(reason, cut_short("LZMA"));
        if (r == LZMA_MEM_ERROR) return out_of_memory(reason, "LZMA");
        if (r != LZMA_OK) return fail(reason, std::string("the LZMA data are corrupt: ") + lzma_text(r));
    }
}

bool StreamDecoder::State::zstd_stream(const unsigned char *src, std::size_t n, const BlockOut &out,
                                       std::string *reason) {
    if (!zstd) zstd = ZSTD_createDCtx();
    if (!zstd) return out_of_memory(reason, "Zstandard");
    // An earlier block may have been left in the middle of its frame, after its extra byte or an
    // error. The reset drops that frame but keeps the context.
    ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only);
    Windows to(out, scratch.data());
    ZSTD_inBuffer in{src, n, 0};
    for (;;) {
        std::size_t room = 0;
        ZSTD_outBuffer at{to.next(SIZE_MAX, room), 0, 0};
        at.size = room;
        const std::size_t r = ZSTD_decompressStream(zstd, &at, &in);
        to.wrote(at.pos);
        // The result is an error code or a hint of the input wanted next, so it is tested as an
        // error before it is compared with 0.
        if (ZSTD_isError(r)) {
            if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) return out_of_memory(reason, "Zstandard");
            return fail(reason, std::string("the Zstandard data are corrupt: ") + ZSTD_getErrorName(r));
        }
        if (to.beyond()) return true;
        // 0: the frame is decoded and every byte of it given out.
        if (r == 0) return to.ended("Zstandard", reason);
        // An unfilled window shows that the decoder holds no more output, so with the input used
        // up the frame is incomplete. A full window proves nothing, and the loop goes round again.
        // Empty input also ends here.
        if (in.pos == in.size && at.pos < at.size) return fail(reason, cut_short("Zstandard"));
    }
}

// LZW and PackBits (tiff_lzw.h): their readers fill each window whole
// unless their stream ends or fails there.
template <class Reader>
bool StreamDecoder::State::read_runs(Reader &r, const char *name, const unsigned char *src, std::size_t n,
                                     const BlockOut &out, std::string *reason) {
    r.start(src, n);
    Windows to(out, scratch.data());
    for (;;) {
        std::size_t room = 0;
        unsigned char *at = to.next(SIZE_MAX, room);
        const std::size_t got = r.read(at, room);
        to.wrote(got);
        if (to.beyond()) return true;
        if (r.fault()) return fail(reason, std::string("the ") + name + " data are corrupt: " + r.fault());
        // A short read without a fault is the end of the stream. If the block was already full,
        // this was the one-byte probe giving nothing, and ended() accepts it.
        if (got < room) return to.ended(name, reason);
    }
}

StreamDecoder::StreamDecoder(std::uint16_t compression) : state_(new State) { state_->compression = compression; }

// Defined here because unique_ptr needs the whole of State to delete it, and the header only
// declares it.
StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::decode(const unsigned char *src, std::size_t n, const BlockOut &out, std::string *reason,
                           StreamFault *fault) {
    // Cleared for each block, or an earlier lack of memory would be reported for a later block's
    // bad data.
    state_->fault = StreamFault::kNone;
    bool ok = false;
    switch (state_->compression) {
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: ok = state_->inflate_whole(src, n, out, reason); break;
    case COMPRESSION_LZMA: ok = state_->xz_stream(src, n, out, reason); break;
    case COMPRESSION_ZSTD: ok = state_->zstd_stream(src, n, out, reason); break;
    case COMPRESSION_LZW: ok = state_->read_runs(state_->lzw, "LZW", src, n, out, reason); break;
    case COMPRESSION_PACKBITS: ok = state_->read_runs(state_->packbits, "PackBits", src, n, out, reason); break;
    default: ok = fail(reason, "the compression is not decoded here"); break;
    }
    // Every failure not marked as memory counts as data, an unsupported compression included.
    if (fault) *fault = ok ? StreamFault::kNone : state_->fault == StreamFault::kMemory ? StreamFault::kMemory
                                                                                         : StreamFault::kData;
    return ok;
}

// ---- After the decoders -------------------------------------------------------

bool read_finish(TIFF *t, std::uint16_t bits, std::uint16_t format, std::size_t stride, BlockFinish &finish,
                 std::string *reason) {
    finish.bits = bits;
    finish.stride = stride;
    finish.swab = TIFFIsByteSwapped(t) != 0;
    std::uint16_t predictor = PREDICTOR_NONE;
    // A codec that does not know the tag makes the call return 0, and the page then counts as
    // having no predictor.
    if (!TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor)) predictor = PREDICTOR_NONE;
    finish.predictor = predictor;
    const std::string samples = " for " + std::to_string(bits) + "-bit samples";
    switch (predictor) {
    case PREDICTOR_NONE: return true;
    case PREDICTOR_HORIZONTAL:
        // Must agree with the widths in finish_block, whose default case adds as 64-bit samples:
        // another width let through here would be summed wrongly.
        return bits == 8 || bits == 16 || bits == 32 || bits == 64 ||
               fail(reason, "the page's horizontal differences are not undone" + samples);
    case PREDICTOR_FLOATINGPOINT:
        return (format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64)) ||
               fail(reason, "the page's floating-point predictor is not undone" + samples);
    default: return fail(reason, "the page's predictor (" + std::to_string(predictor) + ") is not supported");
    }
}

namespace {

// Horizontal differences: each sample the sum of its difference and the
// same sample of the pixel before, modulo 2^bits. Pixels of up to 4
// samples keep the pixel before in registers (read back from memory, each
// sum would wait for the store before it).
template <class T, std::size_t S>
void add_pixels(T *v, std::size_t n) {
    // Needs n of at least S, which add_across ensures. The first pixel is stored as it is, so the
    // sums start from it. With fewer than 4 samples the spare variables take v[0], which avoids
    // reading past the pixel. For S = 3, the 8-bit samples 10 20 30 1 2 255 become 10 20 30 11 22
    // 29.
    T a = v[0], b = v[S > 1 ? 1 : 0], c = v[S > 2 ? 2 : 0], d = v[S > 3 ? 3 : 0];
    std::size_t i = S;
    for (; i + S <= n; i += S) {
        v[i] = a = static_cast<T>(a + v[i]);
        if (S > 1) v[i + 1] = b = static_cast<T>(b + v[i + 1]);
        if (S > 2) v[i + 2] = c = static_cast<T>(c + v[i + 2]);
        if (S > 3) v[i + 3] = d = static_cast<T>(d + v[i + 3]);
    }
    // Samples of an incomplete last pixel, which the loop over whole pixels leaves.
    for (; i < n; ++i) v[i] = static_cast<T>(v[i] + v[i - S]);
}

template <class T>
void add_across(unsigned char *row, std::size_t row_bytes, std::size_t stride) {
    // The row is read and written as T, so it must be aligned for T.
    T *v = reinterpret_cast<T *>(row);
    const std::size_t n = row_bytes / sizeof(T);
    // A row of one pixel or less holds no differences, and add_pixels relies on a full first
    // pixel.
    if (n <= stride) return;
    switch (stride) {
    case 1: return add_pixels<T, 1>(v, n);
    case 2: return add_pixels<T, 2>(v, n);
    case 3: return add_pixels<T, 3>(v, n);
    case 4: return add_pixels<T, 4>(v, n);
    default: break;
    }
    for (std::size_t i = stride; i < n; ++i) v[i] = static_cast<T>(v[i] + v[i - stride]);
}

// The floating-point predictor: the row's bytes are differences, stored as
// planes of the samples' bytes, the most significant plane first.
void undo_float_row(unsigned char *row, std::size_t row_bytes, std::size_t bytes, std::size_t stride,
                    unsigned char *tmp) {
    // The sums run over single bytes at a distance of stride, straight across the plane borders,
    // so they must be finished before the planes are taken apart.
    for (std::size_t i = stride; i < row_bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - stride]);
    // Gathering samples in place would overwrite plane bytes still to be read.
    std::memcpy(tmp, row, row_bytes);
    const std::size_t n = row_bytes / bytes;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t b = 0; b < bytes; ++b) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            row[bytes * k + b] = tmp[b * n + k];
#else
            // The last plane holds the least significant bytes, which come first in memory here.
            // With 3 samples of 4 bytes, sample 1 takes tmp[10], tmp[7], tmp[4] and tmp[1].
            row[bytes * k + b] = tmp[(bytes - b - 1) * n + k];
#endif
        }
}

}  // namespace

void finish_block(const BlockFinish &finish, unsigned char *block, std::size_t bytes, std::size_t row_bytes) {
    // Returns before the byte swap on purpose: the planes are ordered by significance, so
    // undo_float_row already gives native samples whatever the file's byte order, and a swap would
    // reverse them.
    if (finish.predictor == PREDICTOR_FLOATINGPOINT) {
        std::vector<unsigned char> tmp(row_bytes);
        // Only whole rows are undone, and a shorter tail stays as it is. row_bytes must be above 0
        // for the loop to advance.
        for (std::size_t at = 0; at + row_bytes <= bytes; at += row_bytes)
            undo_float_row(block + at, row_bytes, static_cast<std::size_t>(finish.bits / 8), finish.stride, tmp.data());
        return;
    }
    // Swapping must come before the sums, as carries need native numbers. The big-endian 16-bit
    // values 00 FF and 00 01 give 255 + 1 = 256 once swapped; added unswapped on a little-endian
    // machine, they would be 65280 + 256, which wraps to 0.
    if (finish.swab) {
        switch (finish.bits) {
        case 16: TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t *>(block), static_cast<tmsize_t>(bytes / 2)); break;
        case 32: TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t *>(block), static_cast<tmsize_t>(bytes / 4)); break;
        case 64: TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t *>(block), static_cast<tmsize_t>(bytes / 8)); break;
        default: break;
        }
    }
    if (finish.predictor != PREDICTOR_HORIZONTAL) return;
    // Each row starts afresh from its own first pixel, so sums never carry over from the row
    // above.
    for (std::size_t at = 0; at + row_bytes <= bytes; at += row_bytes) {
        unsigned char *row = block + at;
        switch (finish.bits) {
        case 8: add_across<std::uint8_t>(row, row_bytes, finish.stride); break;
        case 16: add_across<std::uint16_t>(row, row_bytes, finish.stride); break;
        case 32: add_across<std::uint32_t>(row, row_bytes, finish.stride); break;
        default: add_across<std::uint64_t>(row, row_bytes, finish.stride); break;
        }
    }
}

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
