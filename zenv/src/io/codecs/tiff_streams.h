#pragma once

// The compressed blocks of TIFF pages that the page reader decodes itself,
// from the block's bytes, instead of through libtiff: Deflate (libdeflate;
// zlib where a stream holds more than its block), LZMA (liblzma, the xz
// format) and Zstandard (libzstd). libtiff's own decoders of these stop
// once a block is full and leave the rest of a stream unread, and its
// whole-block Deflate path takes a stream that holds more than the block as
// decoded without writing the block.
//
// Here every stream is decoded to its end: a block's samples are the first
// bytes its stream gives, and a block fails when its library reports the
// stream invalid (a wrong check value too), when the stream stops before its
// end, when it gives fewer bytes than the block holds, or when it gives
// more than twice the block (at least kSpareBytes more), which no writer's
// padding explains. Bytes after a stream's end are not read.
//
// Then what libtiff does after its decoders: the byte order made native, and
// the predictors undone (horizontal differences of 8 to 64 bits, the
// floating-point predictor).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/codecs/tiff_client.h"

namespace zenv {
namespace codecs {
namespace tiff {

// Whether the reader decodes the blocks of this compression itself.
bool own_stream(std::uint16_t compression);

// At least this many bytes beyond a block may its stream hold (see above).
constexpr std::size_t kSpareBytes = 1 << 20;

// A decoder of one compression's streams, reused over blocks; one per thread.
class StreamDecoder {
public:
    explicit StreamDecoder(std::uint16_t compression);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // Decodes the stream in src[0, n) to its end, its first `need` bytes into
    // dst (with dst null they are only counted). False with the reason when
    // the block fails (see above).
    bool decode(const unsigned char *src, std::size_t n, unsigned char *dst, std::size_t need, std::string *reason);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a page's decoded blocks need before their samples are read.
struct BlockFinish {
    std::uint16_t predictor = PREDICTOR_NONE;
    int bits = 8;                 // per sample
    std::size_t stride = 1;       // samples per pixel of a block
    bool swab = false;            // the file's byte order is not the machine's
};

// The page's predictor and byte order; false with libtiff's reason for a
// predictor it does not undo for such samples.
bool read_finish(TIFF *t, std::uint16_t bits, std::uint16_t format, std::size_t stride, BlockFinish &finish,
                 std::string *reason);

// Brings a decoded block (rows of row_bytes) to the machine's byte order
// and undoes its predictor, row by row, as libtiff does after its decoders.
void finish_block(const BlockFinish &finish, unsigned char *block, std::size_t bytes, std::size_t row_bytes);

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
