#pragma once

// The memory libtiff's decoders take for one block (strip or tile) of a TIFF
// page, known before they start from the page's tags and the block's own
// header, so that a page whose blocks claim far more than its image is
// refused before that memory is taken:
//
//   - JPEG: libjpeg buffers every coefficient of a frame it decodes in
//     several scans (progressive, or a first scan without every component),
//     sized by the frame its stream declares;
//   - CCITT (RLE, RLEW, Group 3, Group 4): the run arrays and reference row,
//     sized by the block's width;
//   - JBIG: the planes its stream declares, whole;
//   - WebP, LERC, SGILog: buffers of the whole block.
//
// Every other decoder libtiff runs takes a block's rows, or a band of them
// (baseline JPEG: rows of 8 or 16 pixels of a frame at most 65500 wide).

#include <cstddef>
#include <cstdint>

#include "io/codecs/tiff_client.h"

namespace zenv {
namespace codecs {
namespace tiff {

// The most libtiff's road may take to decode one block of a page whose
// decoded image takes image_bytes: 16 MiB, and 4 bytes more for each byte of
// the image (a frame of JPEG coefficients covering the whole page takes 2
// for each byte it decodes to, a little more with its blocks rounded up).
std::uint64_t decoder_budget(std::uint64_t image_bytes);

// What the decoder of the current page of `t` takes for a block.
class DecoderMemory {
public:
    explicit DecoderMemory(TIFF *t);

    // Whether the bytes depend on the block's stored bytes.
    bool per_block() const { return per_block_; }
    // The bytes the decoder takes for the block stored in data[0, n).
    std::uint64_t of_block(const unsigned char *data, std::size_t n) const;

private:
    std::uint16_t compression_ = COMPRESSION_NONE;
    std::uint64_t whole_ = 0;  // what every block takes
    bool per_block_ = false;
    bool reversed_ = false;    // libtiff reverses the bits of a JBIG stream first
};

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
