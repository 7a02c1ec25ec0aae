#pragma once

// TIFF files in memory, on libtiff: the one TIFF codec of the library. The
// `Mat` archive record stores its matrix as such a file (Mat::encode and
// Mat::decode with ".tif"), and the image file functions reuse it.
//
// Written files: one image per page, uncompressed strips of about 256 KiB,
// little-endian (BigTIFF only where a classic file cannot address the
// data), no date or software tags. Every depth and 1 ... ZN_CN_MAX channels
// are kept bit for bit: 3- and 4-channel images of every depth as RGB(A),
// the channels of the Mat (B, G, R[, A]) stored in file order R, G, B[, A];
// every other image as grey with its further channels as unspecified extra
// samples. Half floats are 16-bit IEEE samples. (Files written before kept
// 3- and 4-channel images of other depths than 8U and 16U as grey pages
// with extra samples in the Mat's order; they read back as they were
// written, as grey pages do.)
//
// Written files may instead be compressed (LZW, Deflate, PackBits) and carry
// a resolution.
//
// Read files: every page libtiff decodes, in strips or tiles, its samples
// contiguous or in separate planes, of 1 to 64 bits, uncompressed or in any
// compression libtiff decodes, as stored: grey (white as 0 turned over) and
// its further samples; R, G, B and the further samples (alpha, associated
// or not, as stored) as B, G, R, ...; CMYK as C, M, Y, K, ...; palette
// indices as the colour map's B, G, R (8 bits); YCbCr in JPEG as B, G, R.
// The depth of the samples: 8U for unsigned samples of 1 to 8 bits (fewer
// than 8 spread over 0 ... 255), 16U for 9 to 16 bits (values as stored),
// 8S, 16S, 32S, 16F, 32F and 64F. Kinds only libtiff's RGBA interface
// converts (YCbCr without JPEG, CIE L*a*b*, LogLuv, old-style JPEG) become
// 8-bit B, G, R. Rows come as stored: the page's orientation tag is
// reported, not applied. Everything a page claims is checked before the
// image is allocated: extents within int, at most ZN_CN_MAX samples, a
// compression libtiff decodes, each strip's or tile's offset present and its
// bytes within the input (uncompressed ones: all their samples), at most
// kMaxDecodedPixels pixels unless every sample is stored uncompressed in
// bytes of its own, and, for a page libtiff decodes, what its decoder takes
// for each block within what the page allows (tiff_decoder_memory.h).
// Deflate, LZMA and Zstandard blocks are decoded here from their bytes,
// each only as far as the image takes it (tiff_streams.h).
// libtiff's messages never reach the standard error stream: each handle has
// handlers of its own, and any error libtiff records, or any warning while
// it decodes image data (cut or corrupt data), fails the read with that
// text as the reason.

#include <cstddef>
#include <string>
#include <vector>

#include "io/codecs/byte_source.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace codecs {

// Encodes the 2-D matrices as the pages of one TIFF file, which replaces the
// contents of `out`. Returns false, with the reason, for a matrix a file
// cannot hold (not 2-D, no elements, wider than a TIFF row can say); `out`
// is then empty.
struct TiffWriteOptions {
    unsigned compression = 1;  // 1 none, 5 LZW, 8 Deflate, 32773 PackBits
    int resolution_unit = 0;   // 0: no resolution; 1 none, 2 inch, 3 centimetre
    double x_resolution = 72;
    double y_resolution = 72;
};

bool tiff_encode(const std::vector<const Mat *> &pages, std::vector<unsigned char> &out, std::string *reason,
                 const TiffWriteOptions &options = TiffWriteOptions());

// The most pixels a compressed or converted page may decode to.
constexpr unsigned long long kMaxDecodedPixels = 1ull << 28;

// Whether the bytes start like a TIFF file (either byte order, classic or
// BigTIFF).
bool tiff_signature(const unsigned char *data, std::size_t size);

// The number of pages of the TIFF file in data[0, size), or -1 with the
// reason when it is no readable TIFF file.
int tiff_page_count(const unsigned char *data, std::size_t size, std::string *reason);

// What a decoded page's channels hold, and its orientation tag.
enum class TiffColour { kGrey, kBgr, kCmyk };
struct TiffPageInfo {
    int orientation = 1;  // 1 ... 8 (1 when absent or out of range)
    TiffColour colour = TiffColour::kGrey;
};

// Decodes page `page` of the TIFF file in data[0, size) into `out` (a new
// matrix; `out` is replaced only on success). Returns false with the reason
// when the bytes are no TIFF file, the page does not exist, or its image is
// of a kind this reader does not take or cannot be decoded. `info` (when
// given) receives what the channels hold and the orientation tag.
bool tiff_decode(const unsigned char *data, std::size_t size, int page, Mat &out, std::string *reason,
                 TiffPageInfo *info = nullptr);

// The same for a file read at offsets from its source, taken only when the
// page's samples are stored uncompressed (they are read straight into the
// image): kNotTaken for any other page (no image, nothing refused), which
// the caller decodes from the file's bytes in memory.
enum class TiffRead { kDone, kFailed, kNotTaken };
TiffRead tiff_decode(ByteSource &source, int page, Mat &out, std::string *reason, TiffPageInfo *info = nullptr);

}  // namespace codecs
}  // namespace zenv
