#pragma once

// The compressed blocks of TIFF pages that the page reader decodes itself,
// from the block's bytes, instead of through libtiff: Deflate (libdeflate;
// zlib where a stream holds more than its block), LZMA (liblzma, the xz
// format), Zstandard (libzstd), LZW and PackBits (tiff_lzw.h), several
// blocks at once on the library's pool. libtiff decodes one block at a
// time, a tile's rows whole however far they reach beyond the image, and
// its whole-block Deflate path takes a stream that holds more than the
// block as decoded without writing the block.
//
// A block's stream is decoded only as far as the image needs its bytes, and
// no further, as libtiff does: what a stream holds beyond them (a writer's
// padded last strip, a strip longer than the page, a tile's rows below the
// image) is never decoded, so its size costs nothing; of a tile's rows the
// part right of the image is decoded and dropped. A block fails when
// its library reports the stream invalid, when the stream stops before the
// bytes the image needs, or when it ends right after them with a wrong
// check value or without its end (cut short); a stream that goes on beyond
// them is taken as it is, its rest unchecked. Bytes after a stream's end
// are not read.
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

// Where the decoded bytes of one block go, in the stream's order: rows of
// row_bytes, of whose first `rows` the first `keep` bytes are kept (row r's
// at dst + r * stride); the rest of those rows is decoded and dropped, and
// nothing after them is decoded. With row_done, it is called
// with each row's index as soon as its kept bytes are there (a stride of 0
// then lands every row in the same bytes). With dst null the bytes are only
// counted.
struct BlockOut {
    unsigned char *dst = nullptr;
    std::size_t row_bytes = 0, keep = 0, stride = 0, rows = 0;
    void (*row_done)(void *context, std::size_t row) = nullptr;
    void *context = nullptr;

    // The bytes the block needs from its stream.
    std::size_t need() const { return rows * row_bytes; }
    // Whether the kept bytes are one run at dst.
    bool contiguous() const { return !row_done && (rows <= 1 || (keep == row_bytes && stride == row_bytes)); }
};

// How a block failed: its data, or the memory its decoder needs.
enum class StreamFault { kNone, kData, kMemory };

// A decoder of one compression's streams, reused over blocks; one per thread.
class StreamDecoder {
public:
    explicit StreamDecoder(std::uint16_t compression);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // Decodes the stream in src[0, n) as far as `out` needs (see above).
    // False with the reason when the block fails, and in `fault` whether
    // its data or the memory of its decoder failed.
    bool decode(const unsigned char *src, std::size_t n, const BlockOut &out, std::string *reason,
                StreamFault *fault = nullptr);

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
