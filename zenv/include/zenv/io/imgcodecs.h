#pragma once

// Image files and images in memory: PNG, JPEG and TIFF, read and written.
//
// Mats hold colour as B, G, R(, A); files hold R, G, B(, A). What each
// format keeps: PNG 8U and 16U with 1 to 4 channels; JPEG 8U with 1 or 3
// channels; TIFF every depth and 1 ... ZN_CN_MAX channels, several pages.
//
// Reading (imread, imdecode) decodes the first page by the file's content,
// whatever its name, and converts it by the read mode: kImreadUnchanged
// keeps depth, channels and alpha as stored; otherwise the depth becomes 8U
// unless kImreadAnyDepth is set, and the channels become grey
// (kImreadGrayscale, 0) or B, G, R (kImreadColor) unless kImreadAnyColor
// keeps them as stored (alpha dropped). The orientation a file records
// (EXIF, TIFF) is applied unless kImreadUnchanged or
// kImreadIgnoreOrientation is set. kImreadLoadGdal has no backend here:
// ArgumentsError. Content that cannot be decoded raises ArgumentsError
// naming the format and the reason; an image beyond 2^28 pixels, extents
// beyond int, or more than ZN_CN_MAX channels are refused before anything is
// allocated.
//
// Writing (imwrite, imencode) picks the format by the suffix (".png",
// ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", any case) and takes pairs of
// (parameter id, value) from params: kImwriteJpegQuality 0 ... 100 (95),
// kImwriteJpegProgressive and kImwriteJpegOptimize 0/1,
// kImwriteJpegRstInterval 0 ... 65535, kImwriteJpegLumaQuality and
// kImwriteJpegChromaQuality 0 ... 100; kImwritePngCompression 0 ... 9 (1),
// kImwritePngStrategy 0 ... 4, kImwritePngBilevel 0/1; kImwriteTiffResunit
// 1 ... 3, kImwriteTiffXdpi, kImwriteTiffYdpi > 0, kImwriteTiffCompression
// 1 (none), 5 (LZW), 8 (Deflate), 32773 (PackBits). An unknown id, a value
// out of its range or an odd count raises ArgumentsError; an id of another
// format is ignored. Returns false, writing nothing, when no writer takes
// the suffix or the format cannot hold the image.
//
// Paths: the wide forms turn the text into file-system bytes by Python's
// rule (UTF-8, with U+DC80 ... U+DCFF standing for the bytes 0x80 ... 0xFF);
// the narrow forms take the bytes of the UTF-8 text as they are. A path is
// opened as given; one holding a NUL, or a character the file system cannot
// name, raises ArgumentsError. A file that cannot be opened, read or written
// raises IOError naming the path and the reason. imwrite encodes first, so a
// failure to encode leaves an existing file as it was, and removes what it
// wrote when the writing fails.

#include <string>
#include <vector>

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"
#include "zenv/imgproc/layout_defs.h"
#include "zenv/io/defs.h"

namespace zenv {

typedef std::string String;
typedef TileOrderType TileOrder;

ZENV_EXPORTS Mat imread(const std::wstring& filename, ImreadModes flags = kImreadColor);
ZENV_EXPORTS Mat imread(const String& filename, ImreadModes flags = kImreadColor);
ZENV_EXPORTS bool imwrite(const std::wstring& filename, InputArray img,
                          const std::vector<int>& params = std::vector<int>());
ZENV_EXPORTS bool imwrite(const String& filename, InputArray img, const std::vector<int>& params = std::vector<int>());

// Whether a reader or a writer takes files of this name's suffix (any case).
ZENV_EXPORTS bool have_image_reader(const String& filename);
ZENV_EXPORTS bool have_image_reader(const std::wstring& filename);
ZENV_EXPORTS bool have_image_writer(const String& filename);
ZENV_EXPORTS bool have_image_writer(const std::wstring& filename);

// Encodes the image as a file of the format `ext` names (".png", "jpg", ...)
// into buf (replaced); false, buf emptied, when no writer takes it.
ZENV_EXPORTS bool imencode(const String& ext, InputArray img, std::vector<uchar>& buf,
                           const std::vector<int>& params = std::vector<int>());

// Decodes the bytes of an image file: a continuous 8-bit array or a byte
// vector. With a destination, the image is also assigned to it.
ZENV_EXPORTS Mat imdecode(InputArray buf, ImreadModes flags);
ZENV_EXPORTS Mat imdecode(const std::vector<uchar>& buf, ImreadModes flags);
ZENV_EXPORTS Mat imdecode(InputArray buf, ImreadModes flags, Mat* dst);
ZENV_EXPORTS Mat imdecode(const std::vector<uchar>& buf, ImreadModes flags, Mat* dst);

// Tiles the images into dst: n of them to a row (kTileOrderHorizontal) or to
// a column (kTileOrderVertical), each in a cell of the largest width and
// height among them, at the cell's top-left corner, the rest of dst set to
// fill. False, dst unchanged, for no images, n <= 0, images of different
// types, or a result whose size does not fit.
ZENV_EXPORTS bool tile_images(const std::vector<Mat>& images, Mat& dst, const int n, const TileOrder order,
                              const Scalar& fill = Scalar());

}  // namespace zenv
