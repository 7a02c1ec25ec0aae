// The pages of TIFF files in memory, read as stored (tiff_memory.h says
// what each kind of page becomes).
//
// One road takes every page whose samples libtiff decodes: the strips or
// tiles of each plane are decoded as far as the image takes them
// (uncompressed, taken from the input bytes; Deflate, LZMA and Zstandard by
// tiff_streams.h, on the library's pool; any other compression by
// libtiff), their samples unpacked into the image's channels, and then the
// page's interpretation applied (white as 0 inverted, fewer than 8 bits
// scaled, palette indices looked up). libtiff's RGBA interface is left for
// the kinds only it converts (YCbCr without JPEG, CIE L*a*b*, LogLuv, old
// JPEG), asked for the rows in their stored order. Everything the page
// claims is checked against the bytes and the pixel cap before the image is
// allocated; any error libtiff records, or any warning it gives while
// decoding image data, ends the read.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/parallel/parallel.h"
#include "io/codecs/tiff_client.h"
#include "io/codecs/tiff_decoder_memory.h"
#include "io/codecs/tiff_memory.h"
#include "io/codecs/tiff_streams.h"
#include "io/codecs/tiff_tile_rows.h"
#include "zenv/core/defs.h"

namespace zenv {
namespace codecs {

namespace {

using namespace tiff;

bool refuse(std::string *reason, const std::string &text) {
    set_reason(reason, text);
    return false;
}

// A TIFF file opened for reading (in memory or from its source), or null
// with the reason. Bytes in memory are mapped (libtiff's default); a source
// is read at offsets ('m'). Strips as stored ('c': not chopped).
TiffHandle open_reading(MemFile &file, std::string *reason) {
    unsigned char head[4] = {0, 0, 0, 0};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 4));
    const bool read = file.source ? file.source->read_at(0, head, n) : (std::memcpy(head, file.in, n), true);
    if (!read || !tiff_signature(head, n)) {
        set_reason(reason, "not a TIFF file");
        return nullptr;
    }
    TiffHandle tif = open_memory(file, file.source ? "rmc" : "rc");
    if (!tif) set_reason(reason, libtiff_reason(file, "not a readable TIFF file"));
    return tif;
}

TiffHandle open_reading(const unsigned char *data, std::size_t size, MemFile &file, std::string *reason) {
    file.in = data;
    file.in_size = data ? size : 0;
    return open_reading(file, reason);
}

// How a page's samples are taken.
enum class Interpretation { kGrey, kWhiteZero, kRgb, kPalette, kCmyk, kRgba };

// What a page's tags say.
struct Page {
    std::uint32_t width = 0, height = 0;
    std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                  compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISBLACK, fill = FILLORDER_MSB2LSB,
                  extra = 0, orientation = ORIENTATION_TOPLEFT;
    Interpretation how = Interpretation::kGrey;
    int depth = -1;  // of the samples as unpacked
};

// The depth that holds samples of `bits` bits of a sample format, or -1.
// Unsigned samples of 1 to 7 bits are unpacked into 8U, of 9 to 15 into 16U.
int sample_depth(std::uint16_t bits, std::uint16_t format) {
    if (format == SAMPLEFORMAT_UINT) return bits >= 1 && bits <= 8 ? ZN_8U : bits > 8 && bits <= 16 ? ZN_16U : -1;
    if (format == SAMPLEFORMAT_INT) return bits == 8 ? ZN_8S : bits == 16 ? ZN_16S : bits == 32 ? ZN_32S : -1;
    if (format == SAMPLEFORMAT_IEEEFP) return bits == 16 ? ZN_16F : bits == 32 ? ZN_32F : bits == 64 ? ZN_64F : -1;
    return -1;
}

const char *format_text(std::uint16_t format) {
    switch (format) {
    case SAMPLEFORMAT_UINT: return "unsigned";
    case SAMPLEFORMAT_INT: return "signed";
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    default: return "untyped or complex";
    }
}

// Reads the tags of the current directory and picks the road; false with the
// reason for a page no road takes.
bool read_tags(TIFF *t, MemFile &file, Page &p, std::string *reason) {
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height))
        return refuse(reason, libtiff_reason(file, "the page has no image size"));
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &p.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &p.fill);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t *kinds = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &p.extra, &kinds);
    if (!TIFFGetField(t, TIFFTAG_ORIENTATION, &p.orientation) || p.orientation < 1 || p.orientation > 8)
        p.orientation = ORIENTATION_TOPLEFT;
    if (p.width == 0 || p.height == 0 || p.width > static_cast<std::uint32_t>(INT_MAX) ||
        p.height > static_cast<std::uint32_t>(INT_MAX))
        return refuse(reason, "the image size is out of range");
    if (p.spp == 0 || p.spp > ZN_CN_MAX)
        return refuse(reason, "the image has " + std::to_string(p.spp) + " samples per pixel");
    if (!TIFFIsCODECConfigured(p.compression))
        return refuse(reason, "the page's compression (" + std::to_string(p.compression) + ") is not supported");

    const int colours = p.spp - std::min<int>(p.extra, p.spp);
    std::uint16_t inkset = INKSET_CMYK;
    switch (p.photometric) {
    case PHOTOMETRIC_MINISBLACK: p.how = Interpretation::kGrey; break;
    case PHOTOMETRIC_MINISWHITE: p.how = Interpretation::kWhiteZero; break;
    case PHOTOMETRIC_RGB: p.how = p.spp >= 3 ? Interpretation::kRgb : Interpretation::kRgba; break;
    case PHOTOMETRIC_PALETTE: p.how = Interpretation::kPalette; break;
    case PHOTOMETRIC_SEPARATED:
        TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
        p.how = inkset == INKSET_CMYK && colours == 4 ? Interpretation::kCmyk : Interpretation::kRgba;
        break;
    case PHOTOMETRIC_YCBCR:
        // libtiff's JPEG decoder turns YCbCr into RGB itself.
        if (p.compression == COMPRESSION_JPEG && p.planar == PLANARCONFIG_CONTIG && p.bits == 8 &&
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
            p.how = Interpretation::kRgb;
        } else {
            p.how = Interpretation::kRgba;
        }
        break;
    default: p.how = Interpretation::kRgba; break;
    }
    if (p.compression == COMPRESSION_OJPEG) p.how = Interpretation::kRgba;
    if (p.how == Interpretation::kRgba) return true;

    p.depth = sample_depth(p.bits, p.format);
    if (p.depth < 0)
        return refuse(reason, "the page's " + std::to_string(p.bits) + "-bit " + format_text(p.format) +
                                  " samples are not read");
    if (p.how == Interpretation::kWhiteZero && p.format != SAMPLEFORMAT_UINT)
        return refuse(reason, "white as 0 is read for unsigned samples only");
    if (p.how == Interpretation::kPalette && (p.format != SAMPLEFORMAT_UINT || (p.bits > 8 && p.spp > 1)))
        return refuse(reason, "the palette page's samples are not read");
    return true;
}

// The blocks (strips or tiles) of a page and the bytes of each decoded one.
struct Blocks {
    bool tiled = false;
    std::uint32_t width = 0, height = 0;  // of a block (a strip's height: its rows)
    std::uint32_t across = 1, down = 1, planes = 1;
    int samples = 1;                      // per pixel of a block: all, or one per plane
    std::uint64_t row_bytes = 0;          // of a decoded block's row

    std::uint32_t count() const { return across * down * planes; }
    // Rows decoded for a block at y0 (a page's last strip is shorter).
    std::uint32_t rows_at(std::uint32_t y0, std::uint32_t page_height) const {
        return tiled ? height : std::min(height, page_height - y0);
    }
};

bool plan_blocks(TIFF *t, const Page &p, Blocks &b, std::string *reason) {
    b.tiled = TIFFIsTiled(t) != 0;
    if (b.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &b.width);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &b.height);
        if (b.width == 0 || b.height == 0 || static_cast<std::uint64_t>(b.width) * b.height > kMaxDecodedPixels)
            return refuse(reason, "the tiles' size is out of range");
    } else {
        b.width = p.width;
        b.height = p.height;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &b.height);
        if (b.height == 0 || b.height > p.height) b.height = p.height;
    }
    b.across = static_cast<std::uint32_t>((static_cast<std::uint64_t>(p.width) + b.width - 1) / b.width);
    b.down = static_cast<std::uint32_t>((static_cast<std::uint64_t>(p.height) + b.height - 1) / b.height);
    const bool separate = p.planar == PLANARCONFIG_SEPARATE && p.spp > 1;
    b.planes = separate ? p.spp : 1;
    b.samples = separate ? 1 : p.spp;
    b.row_bytes = (static_cast<std::uint64_t>(b.width) * static_cast<std::uint64_t>(b.samples) * p.bits + 7) / 8;
    const std::uint64_t blocks = static_cast<std::uint64_t>(b.across) * b.down * b.planes;
    const std::uint64_t stored = b.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    if (blocks > UINT32_MAX || stored < blocks)
        return refuse(reason, b.tiled ? "the image lacks tiles" : "the image lacks strips");
    return true;
}

// Checks that every block has its offset (libtiff gives a missing one as 0)
// and its bytes within the input (uncompressed ones, `raw`: as many as its
// samples take), and that an image beyond the pixel cap has its samples
// stored uncompressed without sharing bytes; false with the reason
// otherwise. Nothing is allocated before.
bool check_blocks(TIFF *t, const Page &p, const Blocks &b, std::uint64_t size, bool raw, std::string *reason) {
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < b.count(); ++k) {
        const std::uint32_t y0 = (k / b.across) % b.down * b.height;
        const std::uint64_t need = raw ? b.rows_at(y0, p.height) * b.row_bytes : 1;
        int err = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, k, &err);
        const std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, k, &err);
        if (!err && offset == 0) return refuse(reason, b.tiled ? "the image lacks tiles" : "the image lacks strips");
        if (err || count < need || offset > size || size - offset < (raw ? need : count))
            return refuse(reason, "the image data are cut short");
        total += need;
    }
    if (static_cast<std::uint64_t>(p.width) * p.height > kMaxDecodedPixels && !(raw && total <= size))
        return refuse(reason, "the image has more than 2^28 pixels");
    return true;
}

// Checks that libtiff's decoder, with `more` bytes of the road's own, takes
// for each block (of `b`, when given) at most what a page whose image takes
// image_bytes allows (tiff_decoder_memory.h); false with the reason
// otherwise. Nothing is allocated before.
bool check_decoder_memory(TIFF *t, const MemFile &file, const Blocks *b, std::uint64_t image_bytes,
                          std::uint64_t more, std::string *reason) {
    const DecoderMemory memory(t);
    std::uint64_t most = memory.of_block(nullptr, 0);
    for (std::uint32_t k = 0; b && memory.per_block() && k < b->count(); ++k) {
        int err = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, k, &err);
        const std::uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, k, &err);
        if (!err) most = std::max(most, memory.of_block(file.in + offset, static_cast<std::size_t>(count)));
    }
    const std::uint64_t budget = decoder_budget(image_bytes);
    if (more + most <= budget) return true;
    return refuse(reason, "a block of the page takes " + std::to_string(more + most) +
                              " bytes to decode, more than the page allows (" + std::to_string(budget) + ")");
}

// Unpacks n samples of `bits` bits (first bit the highest) from a row's
// bytes into every `stride`-th element of dst.
template <class T>
void unpack(const unsigned char *src, std::size_t n, int bits, T *dst, std::size_t stride) {
    const std::uint32_t mask = (1u << bits) - 1;
    std::uint32_t acc = 0;
    int have = 0;
    for (std::size_t i = 0; i < n; ++i, dst += stride) {
        while (have < bits) {
            acc = (acc << 8) | *src++;
            have += 8;
        }
        have -= bits;
        *dst = static_cast<T>((acc >> have) & mask);
    }
}

// Copies one sample of `esz` bytes per pixel into every cn-th element.
template <class T>
void scatter(const unsigned char *src, std::size_t n, unsigned char *dst, int cn) {
    const T *s = reinterpret_cast<const T *>(src);
    T *d = reinterpret_cast<T *>(dst);
    for (std::size_t i = 0; i < n; ++i) d[i * static_cast<std::size_t>(cn)] = s[i];
}

// Where a decoded block's samples go.
struct Placement {
    int channel = 0;        // the image channel of the block's first sample
    bool red_blue = false;  // exchange the first and third sample of each pixel
};

// Puts the w x h samples of a decoded block (rows src_row bytes apart) at
// (x0, y0) of the image.
void place(const unsigned char *src, std::size_t src_row, const Blocks &b, const Page &p, std::uint32_t x0,
           std::uint32_t y0, std::uint32_t w, std::uint32_t h, const Placement &at, Mat &image) {
    const int cn = image.channels();
    const std::size_t esz = image.elem_size1();
    const bool whole = p.bits == 8 * esz;
    if (whole && b.samples == cn && !at.red_blue && src_row == image.step[0]) {
        std::memcpy(image.ptr(static_cast<int>(y0)), src, src_row * h);
        return;
    }
    for (std::uint32_t r = 0; r < h; ++r, src += src_row) {
        unsigned char *to =
            image.ptr(static_cast<int>(y0 + r)) + (static_cast<std::size_t>(x0) * cn + at.channel) * esz;
        const std::size_t n = static_cast<std::size_t>(w) * b.samples;
        if (whole && b.samples == cn) {
            if (at.red_blue) copy_red_blue(src, to, w, cn, esz);
            else std::memcpy(to, src, n * esz);
        } else if (whole) {
            switch (esz) {
            case 1: scatter<std::uint8_t>(src, w, to, cn); break;
            case 2: scatter<std::uint16_t>(src, w, to, cn); break;
            case 4: scatter<std::uint32_t>(src, w, to, cn); break;
            default: scatter<std::uint64_t>(src, w, to, cn); break;
            }
        } else {
            const std::size_t stride = b.samples == cn ? 1 : static_cast<std::size_t>(cn);
            if (esz == 1) unpack(src, n, p.bits, to, stride);
            else unpack(src, n, p.bits, reinterpret_cast<std::uint16_t *>(to), stride);
            if (at.red_blue) copy_red_blue(to, to, w, cn, esz);
        }
    }
}

// Where block k of a page lies in the image and where its samples go. A
// block is decoded as far as the image takes it: its first h rows (a tile
// below the page's last row, a strip longer than the page give no more),
// of each of which the image keeps the bytes of its first w pixels.
struct BlockAt {
    std::uint32_t x0 = 0, y0 = 0, w = 0, h = 0;
    std::size_t keep = 0;   // bytes of a row the image takes
    std::size_t bytes = 0;  // of the h rows, whole
    Placement at;
};

BlockAt block_at(const Page &p, const Blocks &b, std::uint32_t k) {
    BlockAt a;
    const std::uint32_t plane = k / (b.across * b.down);
    a.x0 = k % b.across * b.width;
    a.y0 = (k / b.across) % b.down * b.height;
    a.w = std::min(b.width, p.width - a.x0);
    a.h = std::min(b.height, p.height - a.y0);
    a.keep = static_cast<std::size_t>((static_cast<std::uint64_t>(a.w) * b.samples * p.bits + 7) / 8);
    a.bytes = static_cast<std::size_t>(a.h * b.row_bytes);
    const bool rgb = p.how == Interpretation::kRgb;
    a.at.channel = static_cast<int>(plane);
    if (rgb && b.planes > 1 && plane < 3) a.at.channel = 2 - static_cast<int>(plane);
    a.at.red_blue = rgb && b.planes == 1;
    return a;
}

// Whether a block fills whole rows of the image with its samples as they
// are, so that it is read or decoded straight into them.
bool into_rows(const Page &p, const Blocks &b, const Mat &image) {
    return !b.tiled && p.bits == 8 * image.elem_size1() && b.planes == 1;
}

// The decoded samples of a block (at `to`) into the image: placed, or, when
// they are its rows already, red and blue exchanged.
void put_block(const unsigned char *to, const Page &p, const Blocks &b, const BlockAt &a, bool rows, Mat &image) {
    if (!rows) place(to, static_cast<std::size_t>(b.row_bytes), b, p, a.x0, a.y0, a.w, a.h, a.at, image);
    else if (a.at.red_blue)
        copy_red_blue(to, image.ptr(static_cast<int>(a.y0)), static_cast<std::size_t>(a.w) * a.h, p.spp,
                      image.elem_size1());
}

// A tile's row the floating-point predictor needs whole (its bytes are
// planes across the row) is decoded into memory of its own: at most this
// long.
constexpr std::uint64_t kMaxWholeRowBytes = 16u << 20;

// What one thread of decode_streams decodes with.
struct StreamWork {
    StreamDecoder decoder;
    std::vector<unsigned char> buf, flipped;
    explicit StreamWork(std::uint16_t compression) : decoder(compression) {}
};

// One block's row at a time, for a block wider than the image takes: each
// row finished and placed as soon as its kept bytes are decoded.
struct RowPlacer {
    const Page &p;
    const Blocks &b;
    const BlockAt &a;
    const BlockFinish &finish;
    Mat &image;
    unsigned char *row;
    std::size_t bytes;  // of the row finished: the kept ones, or the whole row

    static void done(void *context, std::size_t r) {
        RowPlacer &s = *static_cast<RowPlacer *>(context);
        finish_block(s.finish, s.row, s.bytes, s.bytes);
        place(s.row, s.bytes, s.b, s.p, s.a.x0, s.a.y0 + static_cast<std::uint32_t>(r), s.a.w, 1, s.a.at, s.image);
    }
};

// Decodes block k into the image; false with the reason (and its kind)
// when it fails. Throws std::bad_alloc when its memory cannot be had.
bool decode_stream_block(const MemFile &file, const Page &p, const Blocks &b, const BlockFinish &finish,
                         std::uint32_t k, std::uint64_t offset, std::uint64_t size, StreamWork &w, Mat &image,
                         std::string *reason, StreamFault *fault) {
    const BlockAt a = block_at(p, b, k);
    const unsigned char *src = file.in + offset;
    const std::size_t n = static_cast<std::size_t>(size);
    // Bits in the other order are reversed before decoding, as libtiff does.
    if (p.fill != FILLORDER_MSB2LSB) {
        w.flipped.assign(src, src + n);
        TIFFReverseBits(w.flipped.data(), static_cast<tmsize_t>(n));
        src = w.flipped.data();
    }
    const std::size_t row_bytes = static_cast<std::size_t>(b.row_bytes);
    BlockOut out;
    out.row_bytes = row_bytes;
    out.rows = a.h;
    if (a.keep < row_bytes) {
        // Wider than the image takes: row by row, the rest of each row
        // dropped (kept whole for the floating-point predictor).
        const bool whole = finish.predictor == PREDICTOR_FLOATINGPOINT;
        out.keep = whole ? row_bytes : a.keep;
        w.buf.resize(out.keep);
        RowPlacer placer{p, b, a, finish, image, w.buf.data(), out.keep};
        out.dst = w.buf.data();
        out.row_done = RowPlacer::done;
        out.context = &placer;
        return w.decoder.decode(src, n, out, reason, fault);
    }
    const bool rows = into_rows(p, b, image);
    if (!rows) w.buf.resize(a.bytes);
    out.dst = rows ? image.ptr(static_cast<int>(a.y0)) : w.buf.data();
    out.keep = out.stride = row_bytes;
    if (!w.decoder.decode(src, n, out, reason, fault)) return false;
    finish_block(finish, out.dst, a.bytes, row_bytes);
    put_block(out.dst, p, b, a, rows, image);
    return true;
}

// The blocks of the compressions the reader decodes itself (tiff_streams.h),
// each from its bytes in memory, on the library's pool: the block that
// fails first in the page's order gives the reason. A block whose decoder
// ran out of memory is decoded again after the others, one at a time on
// the calling thread, so the answer does not depend on how many blocks
// were decoded at once; a block that runs out of memory even then throws
// std::bad_alloc.
bool decode_streams(TIFF *t, const MemFile &file, const Page &p, const Blocks &b, const BlockFinish &finish,
                    Mat &image, std::string *reason) {
    const std::uint32_t count = b.count();
    std::vector<std::uint64_t> offsets(count), sizes(count);
    double bytes = 0;
    bool whole_rows = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        int err = 0;
        offsets[k] = TIFFGetStrileOffsetWithErr(t, k, &err);
        if (!err) sizes[k] = TIFFGetStrileByteCountWithErr(t, k, &err);
        if (err) return refuse(reason, libtiff_reason(file, "the image data are cut short"));
        const BlockAt a = block_at(p, b, k);
        bytes += static_cast<double>(a.bytes);
        whole_rows = whole_rows || a.keep < b.row_bytes;
    }
    if (whole_rows && finish.predictor == PREDICTOR_FLOATINGPOINT && b.row_bytes > kMaxWholeRowBytes)
        return refuse(reason, "the tiles' size is out of range");
    std::mutex lock;
    std::uint32_t failed = count;
    std::string why;
    std::vector<std::uint32_t> again;  // blocks whose decoder ran out of memory
    again.reserve(count);
    // About a nanosecond per decoded byte.
    detail::parallel_run(0, count, detail::Work::nanoseconds(bytes), [&](std::int64_t lo, std::int64_t hi) {
        std::int64_t k = lo;
        try {
            StreamWork w(p.compression);
            std::string text;
            for (; k < hi; ++k) {
                StreamFault fault = StreamFault::kNone;
                bool ok = false;
                try {
                    ok = decode_stream_block(file, p, b, finish, static_cast<std::uint32_t>(k), offsets[k], sizes[k],
                                             w, image, &text, &fault);
                } catch (const std::bad_alloc &) {
                    fault = StreamFault::kMemory;
                }
                if (ok) continue;
                std::lock_guard<std::mutex> hold(lock);
                if (fault == StreamFault::kMemory) {
                    again.push_back(static_cast<std::uint32_t>(k));
                    continue;
                }
                if (static_cast<std::uint32_t>(k) < failed) {
                    failed = static_cast<std::uint32_t>(k);
                    why = text;
                }
                return;
            }
        } catch (const std::bad_alloc &) {
            // The stripe's decoder itself: its blocks from k on, again.
            std::lock_guard<std::mutex> hold(lock);
            for (; k < hi; ++k) again.push_back(static_cast<std::uint32_t>(k));
        }
    });
    std::sort(again.begin(), again.end());
    if (!again.empty() && again.front() < failed) {
        StreamWork w(p.compression);
        std::string text;
        for (const std::uint32_t k : again) {
            if (k >= failed) break;
            StreamFault fault = StreamFault::kNone;
            if (decode_stream_block(file, p, b, finish, k, offsets[k], sizes[k], w, image, &text, &fault)) continue;
            if (fault == StreamFault::kMemory) throw std::bad_alloc();
            failed = k;
            why = text;
        }
    }
    return failed == count || refuse(reason, why);
}

// A tile wider than the image whose rows the image takes would need more
// than this whole: read a row at a time instead.
constexpr std::size_t kWholeTileRowsBytes = 16u << 20;

// Tile k, a row at a time (tiff_tile_rows.h), each row placed as it comes.
bool read_tile_rows(TIFF *t, const MemFile &file, const Page &p, const Blocks &b, std::uint32_t k,
                    const BlockAt &a, Mat &image, std::string *reason) {
    TileRows rows(t, file, k, b.planes);
    const bool jpeg_rgb = p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR &&
                          p.how == Interpretation::kRgb;
    if (!rows.open(jpeg_rgb, reason)) return false;
    if (rows.row_bytes() != b.row_bytes) return refuse(reason, "the tiles' rows are not what the page says");
    std::vector<unsigned char> row(static_cast<std::size_t>(b.row_bytes));
    for (std::uint32_t r = 0; r < a.h; ++r) {
        if (!rows.next_row(row.data(), reason)) return false;
        place(row.data(), row.size(), b, p, a.x0, a.y0 + r, a.w, 1, a.at, image);
    }
    return true;
}

// The blocks of every other compression, through libtiff (uncompressed ones
// in libtiff's bit order taken from the bytes, in memory or read from the
// source, as they are), each asked for the rows the image takes, one at a
// time; a tile far wider than the image, a row at a time. Nothing is
// filled before: libtiff's decoders report a block they cannot fill (an
// error, or a warning while they decode, which fails the read).
bool decode_blocks(TIFF *t, MemFile &file, const Page &p, const Blocks &b, Mat &image, std::string *reason) {
    const bool raw = p.compression == COMPRESSION_NONE && p.fill == FILLORDER_MSB2LSB;
    const bool rows = into_rows(p, b, image);
    std::vector<unsigned char> buf;
    file.data_phase = true;
    for (std::uint32_t k = 0; k < b.count(); ++k) {
        const BlockAt a = block_at(p, b, k);
        if (b.tiled && !raw && a.keep < b.row_bytes && a.bytes > kWholeTileRowsBytes) {
            if (!read_tile_rows(t, file, p, b, k, a, image, reason)) return false;
            continue;
        }
        int err = 0;
        const std::uint64_t offset = raw ? TIFFGetStrileOffsetWithErr(t, k, &err) : 0;
        if (err) return refuse(reason, libtiff_reason(file, "the image data are cut short"));
        if (raw && file.in) {
            place(file.in + offset, static_cast<std::size_t>(b.row_bytes), b, p, a.x0, a.y0, a.w, a.h, a.at, image);
            continue;
        }
        if (!rows) buf.resize(a.bytes);
        unsigned char *to = rows ? image.ptr(static_cast<int>(a.y0)) : buf.data();
        const tmsize_t n = static_cast<tmsize_t>(a.bytes);
        const bool got = raw       ? file.source->read_at(offset, to, a.bytes)
                         : b.tiled ? TIFFReadEncodedTile(t, k, to, n) == n
                                   : TIFFReadEncodedStrip(t, k, to, n) == n;
        if (!got) return refuse(reason, libtiff_reason(file, "the image data are cut short"));
        put_block(to, p, b, a, rows, image);
    }
    return true;
}

// Decodes every block of the page into `image` (allocated here).
bool read_samples(TIFF *t, MemFile &file, const Page &p, const Blocks &b, Mat &image, std::string *reason) {
    const bool own = own_stream(p.compression);
    BlockFinish finish;
    if (own && !read_finish(t, p.bits, p.format, static_cast<std::size_t>(b.samples), finish, reason)) return false;
    const std::uint64_t image_bytes = static_cast<std::uint64_t>(p.width) * p.height * p.spp *
                                      ZN_ELEM_SIZE1(ZN_MAKETYPE(p.depth, 1));
    if (!own && !check_decoder_memory(t, file, &b, image_bytes, 0, reason)) return false;
    image.create(static_cast<int>(p.height), static_cast<int>(p.width), ZN_MAKETYPE(p.depth, p.spp));
    if (!(own ? decode_streams(t, file, p, b, finish, image, reason) : decode_blocks(t, file, p, b, image, reason)))
        return false;
    // libtiff's decoders (and ours) give native byte order; raw samples are
    // as stored.
    const std::size_t esz = image.elem_size1();
    const bool raw = p.compression == COMPRESSION_NONE && p.fill == FILLORDER_MSB2LSB;
    if (raw && p.bits == 8 * esz && esz > 1 && TIFFIsByteSwapped(t)) {
        const tmsize_t count = static_cast<tmsize_t>(image.total() * image.channels());
        if (esz == 2) TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t *>(image.ptr(0)), count);
        else if (esz == 4) TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t *>(image.ptr(0)), count);
        else TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t *>(image.ptr(0)), count);
    }
    return true;
}

// White as 0: the first sample of every pixel turned over (max - v).
template <class T>
void invert_first(Mat &image, std::uint32_t max) {
    const int cn = image.channels();
    T *px = reinterpret_cast<T *>(image.ptr(0));
    const std::size_t n = image.total();
    for (std::size_t i = 0; i < n; ++i) px[i * cn] = static_cast<T>(max - px[i * cn]);
}

// Samples of fewer than 8 bits in channels first ... of an 8-bit image
// spread over 0 ... 255.
void scale_to_8_bits(Mat &image, int bits, int first) {
    const unsigned max = (1u << bits) - 1;
    unsigned char lut[256];
    for (unsigned v = 0; v < 256; ++v) lut[v] = static_cast<unsigned char>(v > max ? 255 : (v * 255 + max / 2) / max);
    const int cn = image.channels();
    unsigned char *px = image.ptr(0);
    const std::size_t n = image.total();
    for (std::size_t i = 0; i < n; ++i, px += cn)
        for (int k = first; k < cn; ++k) px[k] = lut[px[k]];
}

// Palette indices to B, G, R (the colour map's 16-bit entries taken as 8
// bits: their high bytes, or themselves in an old map that holds no entry
// above 255), further samples kept.
template <class T>
bool look_up(TIFF *t, const Page &p, Mat &image, std::string *reason) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        return refuse(reason, "the palette page has no colour map");
    const std::size_t entries = std::size_t(1) << p.bits;
    bool eight = true;
    for (std::size_t i = 0; i < entries && eight; ++i) eight = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const int shift = eight ? 0 : 8;
    std::vector<unsigned char> bgr(entries * 3);
    for (std::size_t i = 0; i < entries; ++i) {
        bgr[3 * i] = static_cast<unsigned char>(blue[i] >> shift);
        bgr[3 * i + 1] = static_cast<unsigned char>(green[i] >> shift);
        bgr[3 * i + 2] = static_cast<unsigned char>(red[i] >> shift);
    }
    const int cn = image.channels(), out_cn = cn + 2;
    Mat out(image.rows, image.cols, ZN_MAKETYPE(ZN_8U, out_cn));
    const T *src = reinterpret_cast<const T *>(image.ptr(0));
    unsigned char *dst = out.ptr(0);
    const std::size_t n = image.total();
    for (std::size_t i = 0; i < n; ++i, src += cn, dst += out_cn) {
        const unsigned char *c = &bgr[3 * static_cast<std::size_t>(src[0])];
        dst[0] = c[0];
        dst[1] = c[1];
        dst[2] = c[2];
        for (int k = 1; k < cn; ++k) dst[k + 2] = static_cast<unsigned char>(src[k]);
    }
    image = out;
    return true;
}

// The page's samples into `out` by the native road.
bool decode_samples(TIFF *t, MemFile &file, const Page &p, Mat &out, std::string *reason) {
    Blocks b;
    if (!plan_blocks(t, p, b, reason) ||
        !check_blocks(t, p, b, file.size(), p.compression == COMPRESSION_NONE, reason))
        return false;
    Mat image;
    if (!read_samples(t, file, p, b, image, reason)) return false;
    if (p.how == Interpretation::kWhiteZero) {
        const std::uint32_t max = p.bits >= 16 ? 0xFFFFu : (1u << p.bits) - 1;
        if (image.depth() == ZN_8U) invert_first<std::uint8_t>(image, max);
        else invert_first<std::uint16_t>(image, max);
    }
    if (p.how == Interpretation::kPalette) {
        if (!(p.bits > 8 ? look_up<std::uint16_t>(t, p, image, reason) : look_up<std::uint8_t>(t, p, image, reason)))
            return false;
        // Further samples of fewer than 8 bits: as in a grey page.
        if (p.bits < 8 && p.spp > 1) scale_to_8_bits(image, p.bits, 3);
    } else if (p.bits < 8) {
        scale_to_8_bits(image, p.bits, 0);
    }
    out = image;
    return true;
}

// The streams of a page that libtiff's RGBA interface decodes, checked as
// the reader checks its own (tiff_streams.h): each decoded as far as the
// bytes libtiff asks of its block. libtiff then decodes them
// (Deflate through zlib, whose partial decoding fills what it is asked).
bool check_streams(TIFF *t, const MemFile &file, const Page &p, const Blocks &b, std::string *reason) {
    if (p.compression == COMPRESSION_ADOBE_DEFLATE || p.compression == COMPRESSION_DEFLATE)
        TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
    StreamDecoder decoder(p.compression);
    std::vector<unsigned char> flipped;
    for (std::uint32_t k = 0; k < b.count(); ++k) {
        int err = 0;
        const unsigned char *src = file.in + TIFFGetStrileOffsetWithErr(t, k, &err);
        const std::size_t n = static_cast<std::size_t>(TIFFGetStrileByteCountWithErr(t, k, &err));
        if (err) return refuse(reason, libtiff_reason(file, "the image data are cut short"));
        if (p.fill != FILLORDER_MSB2LSB) {
            flipped.assign(src, src + n);
            TIFFReverseBits(flipped.data(), static_cast<tmsize_t>(n));
            src = flipped.data();
        }
        const std::uint32_t y0 = (k / b.across) % b.down * b.height;
        const std::uint64_t need = b.tiled ? TIFFTileSize64(t) : TIFFVStripSize64(t, b.rows_at(y0, p.height));
        BlockOut out;
        out.row_bytes = out.keep = static_cast<std::size_t>(need);
        out.rows = 1;
        if (!decoder.decode(src, n, out, reason)) return false;
    }
    return true;
}

// Kinds only libtiff's RGBA interface converts: B, G, R, rows as stored.
bool decode_rgba(TIFF *t, MemFile &file, const Page &p, Mat &out, std::string *reason) {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(t, why))
        return refuse(reason, libtiff_reason(file, why[0] ? why : "the page's kind of image is not read"));
    // Old-style JPEG pages may keep their data where other tags say.
    Blocks b;
    if (p.compression != COMPRESSION_OJPEG &&
        (!plan_blocks(t, p, b, reason) || !check_blocks(t, p, b, file.size(), false, reason) ||
         (own_stream(p.compression) && !check_streams(t, file, p, b, reason))))
        return false;
    if (static_cast<unsigned long long>(p.width) * p.height > kMaxDecodedPixels)
        return refuse(reason, "the image has more than 2^28 pixels");
    // The interface reads a block whole (a tile, or a strip of the page's
    // width), of each plane it takes, into a buffer of its own; the image
    // takes its raster and the B, G, R copy.
    const bool separate = p.planar == PLANARCONFIG_SEPARATE && p.spp > 1;
    const std::uint64_t block = TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t);
    const std::uint64_t pixels = static_cast<std::uint64_t>(p.width) * p.height;
    if (!check_decoder_memory(t, file, p.compression == COMPRESSION_OJPEG ? nullptr : &b, pixels * 7,
                              block * (separate ? std::min<std::uint16_t>(p.spp, 4) : 1), reason))
        return false;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, t, 1, why))
        return refuse(reason, libtiff_reason(file, why[0] ? why : "the page's kind of image is not read"));
    // Asked for the file's own orientation, libtiff flips nothing: the
    // orientation is the read mode's to apply.
    img.req_orientation = img.orientation;
    Mat rgba(static_cast<int>(p.height), static_cast<int>(p.width), ZN_8UC4);
    std::memset(rgba.ptr(0), 0, rgba.total() * 4);
    file.data_phase = true;
    const int ok = TIFFRGBAImageGet(&img, reinterpret_cast<std::uint32_t *>(rgba.ptr(0)), p.width, p.height);
    TIFFRGBAImageEnd(&img);
    if (!ok || !file.error.empty()) return refuse(reason, libtiff_reason(file, "the image data cannot be decoded"));
    Mat bgr(rgba.rows, rgba.cols, ZN_8UC3);
    const std::uint32_t *src = reinterpret_cast<const std::uint32_t *>(rgba.ptr(0));
    unsigned char *dst = bgr.ptr(0);
    const std::size_t n = rgba.total();
    for (std::size_t i = 0; i < n; ++i, dst += 3) {
        dst[0] = static_cast<unsigned char>(TIFFGetB(src[i]));
        dst[1] = static_cast<unsigned char>(TIFFGetG(src[i]));
        dst[2] = static_cast<unsigned char>(TIFFGetR(src[i]));
    }
    out = bgr;
    return true;
}

// Decodes page `page` of the open file; a file read from its source is
// only read when its samples are stored uncompressed in libtiff's bit order.
TiffRead decode_page(TIFF *t, MemFile &file, int page, Mat &out, std::string *reason, TiffPageInfo *info) {
    if (page < 0 || (page > 0 && !TIFFSetDirectory(t, static_cast<tdir_t>(page)))) {
        set_reason(reason, "the file has no page " + std::to_string(page));
        return TiffRead::kFailed;
    }
    Page p;
    Mat image;
    if (!read_tags(t, file, p, reason)) return TiffRead::kFailed;
    if (file.source && (p.how == Interpretation::kRgba || p.compression != COMPRESSION_NONE ||
                        p.fill != FILLORDER_MSB2LSB))
        return TiffRead::kNotTaken;
    const bool ok = p.how == Interpretation::kRgba ? decode_rgba(t, file, p, image, reason)
                                                   : decode_samples(t, file, p, image, reason);
    if (!ok) return TiffRead::kFailed;
    if (!file.error.empty()) {
        set_reason(reason, file.error);
        return TiffRead::kFailed;
    }
    if (info) {
        info->orientation = p.orientation;
        info->colour = p.how == Interpretation::kGrey || p.how == Interpretation::kWhiteZero ? TiffColour::kGrey
                       : p.how == Interpretation::kCmyk                                        ? TiffColour::kCmyk
                                                                                               : TiffColour::kBgr;
    }
    out = image;
    return TiffRead::kDone;
}

}  // namespace

int tiff_page_count(const unsigned char *data, std::size_t size, std::string *reason) {
    MemFile file;
    TiffHandle tif = open_reading(data, size, file, reason);
    if (!tif) return -1;
    const tdir_t n = TIFFNumberOfDirectories(tif.get());
    if (!file.error.empty()) {
        set_reason(reason, file.error);
        return -1;
    }
    return n > static_cast<tdir_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

bool tiff_decode(const unsigned char *data, std::size_t size, int page, Mat &out, std::string *reason,
                 TiffPageInfo *info) {
    MemFile file;
    TiffHandle tif = open_reading(data, size, file, reason);
    return tif && decode_page(tif.get(), file, page, out, reason, info) == TiffRead::kDone;
}

TiffRead tiff_decode(ByteSource &source, int page, Mat &out, std::string *reason, TiffPageInfo *info) {
    MemFile file;
    file.source = &source;
    TiffHandle tif = open_reading(file, reason);
    return tif ? decode_page(tif.get(), file, page, out, reason, info) : TiffRead::kFailed;
}

}  // namespace codecs
}  // namespace zenv
