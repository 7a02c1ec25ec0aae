#pragma once

// A file's bytes read at offsets, for a decoder that takes only the parts of
// a file it needs (the TIFF reader's uncompressed pages, read straight into
// the image).

#include <cstddef>
#include <cstdint>

namespace zenv {
namespace codecs {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads n bytes at offset into dst; false when they cannot all be read.
    // Never throws (libtiff's reading procedure calls it).
    virtual bool read_at(std::uint64_t offset, void* dst, std::size_t n) = 0;
    // Raises the source's own error when a read failed for another reason
    // than the bytes ending; returns otherwise.
    virtual void raise_failure(const char* func) const = 0;
};

}  // namespace codecs
}  // namespace zenv
