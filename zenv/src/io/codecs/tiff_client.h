#pragma once

// libtiff's side of the TIFF memory codec: one file in memory as libtiff's
// client procedures see it, the handle with the codec's own message
// handlers, and the sample copy that exchanges red and blue. Shared by the
// writer (tiff_memory.cpp) and the page reader (tiff_read.cpp).

// libtiff's old integer names would clash with the library's own.
#define TIFF_DISABLE_DEPRECATED
#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/codecs/byte_source.h"

namespace zenv {
namespace codecs {
namespace tiff {

// One file: read from `in` (which libtiff also maps) or from `source` at
// offsets, or written into `out` in memory (libtiff seeks back to patch
// offsets). The message handlers
// keep libtiff's first error, and its first warning once `data_phase` is
// set: from then on libtiff decodes image data, where its warnings mean
// cut or corrupt data (while it reads the tags they only say that a tag it
// does not know or cannot use was passed over).
struct MemFile {
    const unsigned char *in = nullptr;
    std::size_t in_size = 0;
    ByteSource *source = nullptr;
    std::vector<unsigned char> *out = nullptr;
    std::uint64_t pos = 0;
    bool data_phase = false;
    std::string error;  // libtiff's first recorded error or warning

    std::uint64_t size() const { return out ? out->size() : source ? source->size() : in_size; }
};

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A handle on `file` in libtiff's mode ("r", "wl", "w8l", ...); null when
// libtiff refuses (its reason in file.error).
TiffHandle open_memory(MemFile &file, const char *mode);

inline void set_reason(std::string *reason, const std::string &text) {
    if (reason) *reason = text;
}

inline std::string libtiff_reason(const MemFile &f, const char *fallback) {
    return f.error.empty() ? std::string(fallback) : f.error;
}

// Copies `pixels` pixels of `cn` samples of `esz` bytes from src to dst with
// the first and third sample exchanged (BGR <-> RGB); src == dst exchanges in
// place. One pass over the pixels.
void copy_red_blue(const unsigned char *src, unsigned char *dst, std::size_t pixels, int cn, std::size_t esz);

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
