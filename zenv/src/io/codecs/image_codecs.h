#pragma once

// The image codecs behind the image files and images in memory: formats by
// suffix and by content, decoding with the read modes, encoding with the
// write parameters (zenv/io/imgcodecs.h says what each keeps).

#include <cstddef>
#include <string>
#include <vector>

#include "io/codecs/byte_source.h"
#include "zenv/core/mat.h"
#include "zenv/io/defs.h"

namespace zenv {
namespace codecs {

enum class Format { kNone, kPng, kJpeg, kTiff };

// The format a file name's suffix (after its last '.', any case) names.
Format format_of_name(const std::string& name);
// The format the bytes start like.
Format format_of_bytes(const unsigned char* data, std::size_t size);
const char* format_name(Format f);

// The most pixels a decoded image may have (2^28).
constexpr unsigned long long kMaxPixels = 1ull << 28;

// Decodes the image in data[0, size) by the read mode. Raises ArgumentsError
// (from `func`) naming the format and the reason when the bytes hold no
// image it can decode, or the mode asks for kImreadLoadGdal.
Mat decode_image(const unsigned char* data, std::size_t size, int flags, const char* func);
// The same for a file read from its source: a TIFF page of uncompressed
// samples is read straight into the image, every other file first into
// memory. A failed read raises the source's own error.
Mat decode_image(ByteSource& source, int flags, const char* func);

// Encodes img in `format` with the write parameters into out (replaced).
// Returns false, out empty, when the format cannot hold the image; raises
// ArgumentsError (from `func`) for parameters it refuses.
bool encode_image(Format format, const Mat& img, const std::vector<int>& params, std::vector<unsigned char>& out,
                  const char* func);

}  // namespace codecs
}  // namespace zenv
