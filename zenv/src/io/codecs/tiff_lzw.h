#pragma once

// TIFF's own block codings, decoded by the page reader (tiff_streams.h):
// LZW as TIFF writers store it (codes of 9 to 12 bits, the first bit the
// highest, each wider code taken one code before the table needs it,
// 256 clearing the table and 257 ending the stream), LZW of the old,
// bit-reversed kind (the first bit the lowest, each wider code taken when
// the table needs it; a block in it begins with the bytes 0 and an odd
// one), and PackBits runs.
//
// Both are read in pieces: each call gives the next bytes of the block,
// as many as fit, and keeps what did not fit (the rest of a string, of a
// run) for the next call, so that a block goes to memory of any size and
// stops anywhere. Neither reads beyond the bytes it is given.

#include <cstddef>
#include <cstdint>

namespace zenv {
namespace codecs {
namespace tiff {

class LzwReader {
public:
    // The stream in src[0, n): its first bytes tell which kind of codes.
    void start(const unsigned char *src, std::size_t n);
    // Up to `room` bytes of the block at dst; fewer only when the stream
    // ended (its end code, or no code left) or failed (fault()).
    std::size_t read(unsigned char *dst, std::size_t room);
    // Why the stream failed, or null.
    const char *fault() const { return fault_; }

private:
    static constexpr unsigned kTable = 4096;
    // The stream's last bytes before the call under way, by their offset
    // modulo this.
    static constexpr std::size_t kHistory = 64 * 1024;

    template <bool Old>
    std::size_t codes(unsigned char *dst, std::size_t room, std::size_t out);
    // Writes the string of `code` (longer than 8 bytes) at d; the bytes of
    // the call under way begin at dst, at offset `base` of the stream.
    void spell(unsigned code, std::size_t len, unsigned char *d, const unsigned char *dst, std::uint64_t base) const;
    void keep_history(const unsigned char *dst, std::size_t n);

    // A code's string: the string of code `prefix` and the byte `last`,
    // of `length` bytes (links_: the prefix in bits 0-11, the length in
    // bits 12-23, the last byte in 24-31), whose first 8 bytes (or fewer)
    // are heads_, from the lowest byte on; where_: an offset of the stream
    // at which the string was given out whole (for one longer than 8 bytes,
    // copied from there while it is within the history or the call's bytes).
    std::uint64_t heads_[kTable];
    std::uint32_t links_[kTable];
    std::uint64_t where_[kTable];
    bool ready_ = false;  // the literal entries are in the table
    bool old_style_ = false;
    const unsigned char *src_ = nullptr;
    std::size_t n_ = 0, pos_ = 0;
    std::uint64_t acc_ = 0;  // the next bits_ bits of the stream, at the bottom
    // The width of the next code; the next code to define (0 where no code
    // is in the table yet: before the first code, and after a clear).
    unsigned bits_ = 0, width_ = 9, next_ = 0;
    int old_ = -2;  // the code before, -1 after a clear, -2 before the first code
    std::uint64_t old_at_ = 0;  // where the code before was given out
    std::uint64_t given_ = 0;   // the bytes given out so far
    bool done_ = false;
    const char *fault_ = nullptr;
    unsigned char pending_[kTable];  // the rest of a string that did not fit
    std::size_t pending_at_ = 0, pending_end_ = 0;
    unsigned char history_[kHistory];
};

class PackBitsReader {
public:
    void start(const unsigned char *src, std::size_t n);
    // Up to `room` bytes of the block at dst; fewer only when the runs
    // ended.
    std::size_t read(unsigned char *dst, std::size_t room);
    const char *fault() const { return nullptr; }

private:
    const unsigned char *src_ = nullptr;
    std::size_t n_ = 0, pos_ = 0;
    std::size_t copy_ = 0, repeat_ = 0;  // left of the run under way
    unsigned char byte_ = 0;            // the byte repeated
};

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
