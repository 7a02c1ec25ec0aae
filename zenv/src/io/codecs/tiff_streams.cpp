// The compressed blocks the TIFF page reader decodes itself
// (tiff_streams.h), and what libtiff does after its decoders.

#include "io/codecs/tiff_streams.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace zenv {
namespace codecs {
namespace tiff {

namespace {

// The scratch a stream's bytes beyond its block go to (only counted).
constexpr std::size_t kScratchBytes = 64 * 1024;
// The most memory liblzma may take for one stream (the most libtiff may
// allocate at once for a handle, tiff_memory.cpp).
constexpr std::uint64_t kLzmaMemory = 256u << 20;

bool fail(std::string *reason, const std::string &text) {
    if (reason) *reason = text;
    return false;
}

std::string cut_short(const char *name) { return std::string("the ") + name + " data are cut short"; }
std::string too_many(const char *name) { return std::string("the ") + name + " data hold far more than the block"; }

// Where a stream's bytes go: the block's `need` bytes first (when there is a
// block), then the scratch. A stream may give `limit` bytes; the windows
// hold one more, so that a stream giving more is seen.
class Windows {
public:
    Windows(unsigned char *dst, std::size_t need, unsigned char *scratch)
        : dst_(dst), need_(need), scratch_(scratch), limit_(need + std::max(need, kSpareBytes)) {}

    // The next window, of at most `most` bytes.
    unsigned char *next(std::size_t most, std::size_t &n) const {
        if (dst_ && got_ < need_) {
            n = std::min(need_ - got_, most);
            return dst_ + got_;
        }
        n = std::min({kScratchBytes, limit_ + 1 - got_, most});
        return scratch_;
    }
    void wrote(std::size_t n) { got_ += n; }
    bool overflowed() const { return got_ > limit_; }

    // The verdict once the stream ended.
    bool ended(const char *name, std::string *reason) const {
        if (overflowed()) return fail(reason, too_many(name));
        if (got_ < need_)
            return fail(reason, std::string("the ") + name + " data end before the block is full");
        return true;
    }

private:
    unsigned char *dst_;
    std::size_t need_;
    unsigned char *scratch_;
    std::size_t limit_;
    std::size_t got_ = 0;
};

const char *lzma_text(lzma_ret r) {
    switch (r) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "the stream needs more memory than a block may take";
    case LZMA_FORMAT_ERROR: return "not in the xz format";
    case LZMA_OPTIONS_ERROR: return "options that are not supported";
    case LZMA_DATA_ERROR: return "corrupt data or a wrong check value";
    default: return "the decoder failed";
    }
}

}  // namespace

bool own_stream(std::uint16_t compression) {
    return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
           compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD;
}

struct StreamDecoder::State {
    std::uint16_t compression = COMPRESSION_NONE;
    std::vector<unsigned char> scratch = std::vector<unsigned char>(kScratchBytes);
    libdeflate_decompressor *deflate = nullptr;
    z_stream zs{};
    bool zs_ready = false;
    lzma_stream xz = LZMA_STREAM_INIT;
    ZSTD_DCtx *zstd = nullptr;

    ~State() {
        if (deflate) libdeflate_free_decompressor(deflate);
        if (zs_ready) inflateEnd(&zs);
        lzma_end(&xz);
        if (zstd) ZSTD_freeDCtx(zstd);
    }

    bool inflate_whole(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need,
                       std::string *reason);
    bool deflate_stream(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need,
                        std::string *reason);
    bool xz_stream(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need,
                   std::string *reason);
    bool zstd_stream(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need,
                     std::string *reason);
};

// libdeflate decodes a stream that fits the block at once; any other stream
// (more bytes than the block, or one it refuses) goes through zlib, which
// decodes it in parts and names what is wrong.
bool StreamDecoder::State::inflate_whole(const unsigned char *src, std::size_t n, unsigned char *dst,
                                         std::size_t need, std::string *reason) {
    if (dst) {
        if (!deflate) deflate = libdeflate_alloc_decompressor();
        if (!deflate) return fail(reason, "the Deflate decoder could not be made");
        std::size_t used = 0, got = 0;
        if (libdeflate_zlib_decompress_ex(deflate, src, n, dst, need, &used, &got) == LIBDEFLATE_SUCCESS)
            return got == need || fail(reason, "the Deflate data end before the block is full");
    }
    return deflate_stream(src, n, dst, need, reason);
}

bool StreamDecoder::State::deflate_stream(const unsigned char *src, std::size_t n, unsigned char *dst,
                                          std::size_t need, std::string *reason) {
    if (!zs_ready) {
        if (inflateInit(&zs) != Z_OK) return fail(reason, "the Deflate decoder could not be made");
        zs_ready = true;
    } else if (inflateReset(&zs) != Z_OK) {
        return fail(reason, "the Deflate decoder could not be made");
    }
    Windows out(dst, need, scratch.data());
    std::size_t left = n;
    zs.next_in = const_cast<unsigned char *>(src);
    zs.avail_in = 0;
    for (;;) {
        if (zs.avail_in == 0 && left) {
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
            left -= zs.avail_in;
        }
        std::size_t room = 0;
        zs.next_out = out.next(UINT_MAX, room);
        zs.avail_out = static_cast<uInt>(room);
        const int r = inflate(&zs, Z_NO_FLUSH);
        out.wrote(room - zs.avail_out);
        if (r == Z_STREAM_END) return out.ended("Deflate", reason);
        if (out.overflowed()) return fail(reason, too_many("Deflate"));
        if (r == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) return fail(reason, cut_short("Deflate"));
        if (r != Z_OK && r != Z_BUF_ERROR)
            return fail(reason, std::string("the Deflate data are corrupt: ") +
                                    (zs.msg ? zs.msg : r == Z_NEED_DICT ? "a preset dictionary" : zError(r)));
    }
}

bool StreamDecoder::State::xz_stream(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need,
                                     std::string *reason) {
    const lzma_ret start = lzma_stream_decoder(&xz, kLzmaMemory, 0);
    if (start != LZMA_OK) return fail(reason, std::string("the LZMA decoder could not be made: ") + lzma_text(start));
    Windows out(dst, need, scratch.data());
    xz.next_in = src;
    xz.avail_in = n;
    for (;;) {
        std::size_t room = 0;
        xz.next_out = out.next(SIZE_MAX, room);
        xz.avail_out = room;
        // All of the input is there: the decoder reports a stream that stops
        // before its end.
        const lzma_ret r = lzma_code(&xz, LZMA_FINISH);
        out.wrote(room - xz.avail_out);
        if (r == LZMA_STREAM_END) return out.ended("LZMA", reason);
        if (out.overflowed()) return fail(reason, too_many("LZMA"));
        if (r == LZMA_BUF_ERROR) return fail(reason, cut_short("LZMA"));
        if (r != LZMA_OK) return fail(reason, std::string("the LZMA data are corrupt: ") + lzma_text(r));
    }
}

bool StreamDecoder::State::zstd_stream(const unsigned char *src, std::size_t n, unsigned char *dst,
                                       std::size_t need, std::string *reason) {
    if (!zstd) zstd = ZSTD_createDCtx();
    if (!zstd) return fail(reason, "the Zstandard decoder could not be made");
    ZSTD_DCtx_reset(zstd, ZSTD_reset_session_only);
    Windows out(dst, need, scratch.data());
    ZSTD_inBuffer in{src, n, 0};
    for (;;) {
        std::size_t room = 0;
        ZSTD_outBuffer to{out.next(SIZE_MAX, room), 0, 0};
        to.size = room;
        const std::size_t r = ZSTD_decompressStream(zstd, &to, &in);
        out.wrote(to.pos);
        if (ZSTD_isError(r)) return fail(reason, std::string("the Zstandard data are corrupt: ") + ZSTD_getErrorName(r));
        // 0: the frame is decoded and every byte of it given out.
        if (r == 0) return out.ended("Zstandard", reason);
        if (out.overflowed()) return fail(reason, too_many("Zstandard"));
        if (in.pos == in.size && to.pos < to.size) return fail(reason, cut_short("Zstandard"));
    }
}

StreamDecoder::StreamDecoder(std::uint16_t compression) : state_(new State) { state_->compression = compression; }

StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::decode(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need,
                           std::string *reason) {
    switch (state_->compression) {
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return state_->inflate_whole(src, n, dst, need, reason);
    case COMPRESSION_LZMA: return state_->xz_stream(src, n, dst, need, reason);
    case COMPRESSION_ZSTD: return state_->zstd_stream(src, n, dst, need, reason);
    default: return fail(reason, "the compression is not decoded here");
    }
}

// ---- After the decoders -------------------------------------------------------

bool read_finish(TIFF *t, std::uint16_t bits, std::uint16_t format, std::size_t stride, BlockFinish &finish,
                 std::string *reason) {
    finish.bits = bits;
    finish.stride = stride;
    finish.swab = TIFFIsByteSwapped(t) != 0;
    std::uint16_t predictor = PREDICTOR_NONE;
    if (!TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor)) predictor = PREDICTOR_NONE;
    finish.predictor = predictor;
    const std::string samples = " for " + std::to_string(bits) + "-bit samples";
    switch (predictor) {
    case PREDICTOR_NONE: return true;
    case PREDICTOR_HORIZONTAL:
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
// same sample of the pixel before, modulo 2^bits.
template <class T>
void add_across(unsigned char *row, std::size_t row_bytes, std::size_t stride) {
    T *v = reinterpret_cast<T *>(row);
    const std::size_t n = row_bytes / sizeof(T);
    for (std::size_t i = stride; i < n; ++i) v[i] = static_cast<T>(v[i] + v[i - stride]);
}

// The floating-point predictor: the row's bytes are differences, stored as
// planes of the samples' bytes, the most significant plane first.
void undo_float_row(unsigned char *row, std::size_t row_bytes, std::size_t bytes, std::size_t stride,
                    unsigned char *tmp) {
    for (std::size_t i = stride; i < row_bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - stride]);
    std::memcpy(tmp, row, row_bytes);
    const std::size_t n = row_bytes / bytes;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t b = 0; b < bytes; ++b) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            row[bytes * k + b] = tmp[b * n + k];
#else
            row[bytes * k + b] = tmp[(bytes - b - 1) * n + k];
#endif
        }
}

}  // namespace

void finish_block(const BlockFinish &finish, unsigned char *block, std::size_t bytes, std::size_t row_bytes) {
    if (finish.predictor == PREDICTOR_FLOATINGPOINT) {
        std::vector<unsigned char> tmp(row_bytes);
        for (std::size_t at = 0; at + row_bytes <= bytes; at += row_bytes)
            undo_float_row(block + at, row_bytes, static_cast<std::size_t>(finish.bits / 8), finish.stride, tmp.data());
        return;
    }
    if (finish.swab) {
        switch (finish.bits) {
        case 16: TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t *>(block), static_cast<tmsize_t>(bytes / 2)); break;
        case 32: TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t *>(block), static_cast<tmsize_t>(bytes / 4)); break;
        case 64: TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t *>(block), static_cast<tmsize_t>(bytes / 8)); break;
        default: break;
        }
    }
    if (finish.predictor != PREDICTOR_HORIZONTAL) return;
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
