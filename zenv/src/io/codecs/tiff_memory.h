#pragma once

// TIFF files in memory, on libtiff: the one TIFF codec of the library. The
// `Mat` archive record stores its matrix as such a file (Mat::encode and
// Mat::decode with ".tif"), and the image file functions reuse it.
//
// Written files: one image per page, uncompressed strips of about 256 KiB,
// little-endian (BigTIFF only where a classic file cannot address the
// data), no date or software tags. Every depth and 1 ... ZN_CN_MAX channels
// are kept bit for bit: 3- and 4-channel 8U and 16U images as RGB(A), the
// channels of the Mat (B, G, R[, A]) stored in file order R, G, B[, A];
// every other image as grey with its further channels as unspecified extra
// samples. Half floats are 16-bit IEEE samples.
//
// Written files may instead be compressed (LZW, Deflate, PackBits) and carry
// a resolution.
//
// Read files: strips or tiles of contiguous samples, uncompressed or in any
// compression libtiff decodes, of the sample formats above as grey or RGB,
// read as stored; every other kind (palettes, white as 0, YCbCr, CMYK, 1 to
// 7 bits, separate planes) through libtiff's RGBA reading as 8-bit B, G, R,
// A. Everything a page claims is checked before the image is allocated:
// extents within int, at most ZN_CN_MAX samples, each strip's bytes present
// for uncompressed data (bounded by the bytes themselves), at most
// kMaxDecodedPixels pixels for the others. The page's orientation tag is
// reported, not applied. libtiff's messages never reach the standard error
// stream: each handle has handlers of its own that keep the first error as
// the reason of the failure.

#include <cstddef>
#include <string>
#include <vector>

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

// Decodes page `page` of the TIFF file in data[0, size) into `out` (a new
// matrix; `out` is replaced only on success). Returns false with the reason
// when the bytes are no TIFF file, the page does not exist, or its image is
// of a kind this reader does not take.
// `orientation` (when given) receives the page's orientation tag, 1 ... 8
// (1 when absent or applied by the reader).
bool tiff_decode(const unsigned char *data, std::size_t size, int page, Mat &out, std::string *reason,
                 int *orientation = nullptr);

}  // namespace codecs
}  // namespace zenv
