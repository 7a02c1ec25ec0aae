// The memory libtiff's decoders take for one block of a TIFF page
// (tiff_decoder_memory.h).

#include "io/codecs/tiff_decoder_memory.h"

#include <algorithm>
#include <vector>

namespace zenv {
namespace codecs {
namespace tiff {

namespace {

// libtiff's codes of the compressions whose decoders take more than rows.
constexpr std::uint16_t kJbig = 34661, kLerc = 34887, kWebp = 50001;

std::uint64_t round_up(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }
std::uint64_t ceil_div(std::uint64_t v, std::uint64_t by) { return (v + by - 1) / by; }

// ---- JPEG ------------------------------------------------------------------

struct JpegFrame {
    std::uint64_t width = 0, height = 0;
    int components = 0;
    unsigned h[256] = {}, v[256] = {};  // sampling factors
    bool progressive = false;
};

// libjpeg's whole-frame coefficient buffers: each component's blocks of
// 8 x 8 (rounded up to its sampling factors) of 64 coefficients of 2 bytes.
std::uint64_t coefficient_bytes(const JpegFrame &f) {
    unsigned max_h = 0, max_v = 0;
    for (int c = 0; c < f.components; ++c) {
        // libjpeg refuses other factors before it allocates.
        if (f.h[c] < 1 || f.h[c] > 4 || f.v[c] < 1 || f.v[c] > 4) return 0;
        max_h = std::max(max_h, f.h[c]);
        max_v = std::max(max_v, f.v[c]);
    }
    std::uint64_t bytes = 0;
    for (int c = 0; c < f.components; ++c) {
        const std::uint64_t across = ceil_div(f.width * f.h[c], max_h * 8u);
        const std::uint64_t down = ceil_div(f.height * f.v[c], max_v * 8u);
        bytes += round_up(across, f.h[c]) * round_up(down, f.v[c]) * 128u;
    }
    return bytes;
}

// Reads a frame header (the segment's bytes after its length); false where
// libjpeg refuses it.
bool read_frame(const unsigned char *s, std::size_t n, JpegFrame &f) {
    if (n < 6) return false;
    f.height = static_cast<std::uint64_t>(s[1]) << 8 | s[2];
    f.width = static_cast<std::uint64_t>(s[3]) << 8 | s[4];
    f.components = s[5];
    if (n != 6 + 3 * static_cast<std::size_t>(f.components)) return false;
    for (int c = 0; c < f.components; ++c) {
        f.h[c] = s[7 + 3 * c] >> 4;
        f.v[c] = s[7 + 3 * c] & 15;
    }
    return true;
}

// The bytes libjpeg buffers to decode the stream in p[0, n) when its frame
// comes in several scans (progressive, or a first scan that does not hold
// every component), else 0. The markers are walked as libjpeg reads them up
// to the first scan (bytes before a marker and fill bytes passed over); a
// stream libjpeg refuses before that takes nothing.
std::uint64_t jpeg_buffered_bytes(const unsigned char *p, std::size_t n) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
    JpegFrame frame;
    bool have_frame = false;
    std::size_t i = 2;
    for (;;) {
        unsigned marker = 0;
        while (marker == 0) {
            while (i < n && p[i] != 0xFF) ++i;
            while (i < n && p[i] == 0xFF) ++i;
            if (i >= n) return 0;
            marker = p[i++];
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no parameters
        if (n - i < 2) return 0;
        const std::size_t length = static_cast<std::size_t>(p[i]) << 8 | p[i + 1];
        if (length < 2 || length > n - i) return 0;
        const unsigned char *segment = p + i + 2;
        switch (marker) {
        case 0xC0: case 0xC1: case 0xC2: case 0xC9: case 0xCA:  // the frames libjpeg decodes
            if (have_frame || !read_frame(segment, length - 2, frame)) return 0;
            have_frame = true;
            frame.progressive = marker == 0xC2 || marker == 0xCA;
            break;
        case 0xDA:  // the first scan
            if (!have_frame || length < 3) return 0;
            return frame.progressive || segment[0] < frame.components ? coefficient_bytes(frame) : 0;
        case 0xC4: case 0xCC: case 0xDB: case 0xDC: case 0xDD: case 0xFE:  // tables, restarts, comments
            break;
        default:
            if (marker >= 0xE0 && marker <= 0xEF) break;  // application segments
            return 0;  // a second start of image, its end, frames libjpeg does not decode, unknown markers
        }
        i += length;
    }
}

// ---- JBIG -------------------------------------------------------------------

std::uint64_t be32(const unsigned char *b) {
    return static_cast<std::uint64_t>(b[0]) << 24 | static_cast<std::uint64_t>(b[1]) << 16 |
           static_cast<std::uint64_t>(b[2]) << 8 | b[3];
}

// The image height a JBIG stream's NEWLEN marker segment gives instead of
// its header's (libtiff has libjbig apply the first one, when it is not
// higher), else the header's: the stream's bytes after its header and any
// private table, stuffed 0xFF bytes of coded data passed over, up to the
// first NEWLEN, the end of the stream, or a marker that ends it.
std::uint64_t jbig_height(const unsigned char *s, std::size_t n) {
    const std::uint64_t yd = be32(s + 8);
    const unsigned dp = s[19] & 0x07;  // DPON 4, DPPRIV 2, DPLAST 1
    std::size_t i = 20 + (dp == 6 ? 1728 : 0);
    while (i + 1 < n) {
        if (s[i] != 0xFF || s[i + 1] == 0x00) {
            i += s[i] == 0xFF ? 2 : 1;
            continue;
        }
        switch (s[i + 1]) {
        case 0x02: case 0x03: i += 2; break;   // SDNORM, SDRST
        case 0x06: i += 8; break;              // ATMOVE
        case 0x07:                             // COMMENT
            if (n - i < 6) return yd;
            i += 6 + static_cast<std::size_t>(std::min<std::uint64_t>(be32(s + i + 2), n));
            break;
        case 0x05:                             // NEWLEN
            return n - i < 6 || be32(s + i + 2) > yd ? yd : be32(s + i + 2);
        default: return yd;                    // ABORT, or a marker that is none
        }
    }
    return yd;
}

// libjbig's planes at full resolution and at half, for the header and
// NEWLEN of the stream in s[0, n) (its bits as libtiff hands them over).
std::uint64_t jbig_bytes(const unsigned char *s, std::size_t n) {
    if (n < 20) return 0;
    const std::uint64_t planes = s[2], xd = be32(s + 4), yd = jbig_height(s, n);
    return planes * (yd * ceil_div(xd, 8) + ceil_div(yd, 2) * ceil_div(xd, 16));
}

}  // namespace

std::uint64_t decoder_budget(std::uint64_t image_bytes) { return (std::uint64_t(16) << 20) + 4 * image_bytes; }

DecoderMemory::DecoderMemory(TIFF *t) {
    std::uint32_t width = 0, height = 0, tile_width = 0, tile_height = 0, rows = 0;
    std::uint16_t spp = 1, bits = 1, planar = PLANARCONFIG_CONTIG, fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression_);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
    const bool tiled = TIFFIsTiled(t) != 0;
    if (tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tile_height);
    }
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
    // The pixels of a block as the whole-block decoders size it, and its
    // samples' bytes.
    const std::uint64_t block = tiled ? std::uint64_t(tile_width) * tile_height
                                      : std::uint64_t(width) * std::min(rows ? rows : height, height);
    const std::uint64_t samples = planar == PLANARCONFIG_CONTIG ? spp : 1;
    const std::uint64_t block_bytes = block * samples * ((bits + 7u) / 8u);
    switch (compression_) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: {
        // Two arrays of a run per pixel of a row (of the reference row's
        // runs too in two dimensions), and the reference row.
        std::uint32_t options = 0;
        if (compression_ == COMPRESSION_CCITTFAX3) TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &options);
        const bool two_d = compression_ == COMPRESSION_CCITTFAX4 || (options & GROUP3OPT_2DENCODING);
        const std::uint64_t row_pixels = tiled ? tile_width : width;
        const std::uint64_t row_bytes = tiled ? TIFFTileRowSize64(t) : TIFFScanlineSize64(t);
        whole_ = round_up(row_pixels, 32) * (two_d ? 2 : 1) * 2 * 4 + (two_d ? row_bytes : 0);
        break;
    }
    case COMPRESSION_JPEG: per_block_ = true; break;
    case kJbig:
        per_block_ = true;
        // libtiff's JBIG decoder reverses the stream's bits in the fill order
        // its handle was opened with.
        reversed_ = fill == FILLORDER_MSB2LSB;
        break;
    case kWebp: whole_ = block * (spp + 4u); break;  // the block's samples, and libwebp's pixels
    case kLerc: whole_ = 2 * (block_bytes + block_bytes / 3 + 100) + block; break;  // two buffers and a mask
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24: whole_ = block * 4; break;
    default: break;
    }
}

std::uint64_t DecoderMemory::of_block(const unsigned char *data, std::size_t n) const {
    if (!per_block_ || !data) return whole_;
    if (compression_ == COMPRESSION_JPEG) return jpeg_buffered_bytes(data, n);
    if (!reversed_) return jbig_bytes(data, n);
    // The header and NEWLEN of the stream as libjbig will see them.
    std::vector<unsigned char> bytes(data, data + n);
    TIFFReverseBits(bytes.data(), static_cast<tmsize_t>(n));
    return jbig_bytes(bytes.data(), n);
}

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
