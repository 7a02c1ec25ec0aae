// TIFF's own block codings: LZW and PackBits (tiff_lzw.h).

#include "io/codecs/tiff_lzw.h"

#include <algorithm>
#include <cstring>

namespace zenv {
namespace codecs {
namespace tiff {

namespace {

constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kMinWidth = 9, kMaxWidth = 12;
// The code before, when no code came yet.
constexpr int kNothing = -2;

// The first 8 bytes of the string of `head` (of len bytes) and one byte.
inline std::uint64_t grown(std::uint64_t head, std::size_t len, unsigned last) {
    return head | static_cast<std::uint64_t>(len < 8 ? last : 0) << (8 * (len & 7));
}

// A code's link: the code of its string but the last byte, its length and
// its last byte.
inline std::uint32_t link(unsigned prefix, std::size_t len, unsigned last) {
    return static_cast<std::uint32_t>(prefix | len << 12 | last << 24);
}
inline std::size_t length_of(std::uint32_t link) { return (link >> 12) & 0xFFF; }

// Writes bytes from..len-1 of a code's string at d from the chain of
// prefixes (the first `from` bytes are the head's).
inline void from_chain(const std::uint32_t *links, unsigned code, std::size_t len, std::size_t from,
                       unsigned char *d) {
    for (std::size_t i = len - 1; i > 0 && i >= from; --i) {
        d[i] = static_cast<unsigned char>(links[code] >> 24);
        code = links[code] & 0xFFF;
    }
    if (from == 0) d[0] = static_cast<unsigned char>(code);
}

}  // namespace

void LzwReader::start(const unsigned char *src, std::size_t n) {
    if (!ready_) {
        for (unsigned i = 0; i < 256; ++i) {
            heads_[i] = i;
            links_[i] = link(0, 1, i);
        }
        ready_ = true;
    }
    src_ = src;
    n_ = n;
    pos_ = 0;
    acc_ = 0;
    bits_ = 0;
    width_ = kMinWidth;
    next_ = kFirstFree;
    old_ = kNothing;
    done_ = false;
    fault_ = nullptr;
    pending_at_ = pending_end_ = 0;
}

// A code's string of up to 8 bytes is given out from its head, 8 bytes
// stored at once (the bytes beyond it are stored over by the next); a
// longer one from its head and the codes' chain of prefixes. The codes
// that clear, end, define the string they stand for, or come first after
// a clear take the slower way.
std::size_t LzwReader::read(unsigned char *dst, std::size_t room) {
    std::size_t out = 0;
    if (pending_at_ < pending_end_) {
        out = std::min(room, pending_end_ - pending_at_);
        std::memcpy(dst, pending_ + pending_at_, out);
        pending_at_ += out;
    }
    if (done_) return out;
    unsigned char *op = dst + out;
    unsigned char *const end = dst + room;
    const unsigned char *sp = src_ + pos_;
    const unsigned char *const send = src_ + n_;
    std::uint64_t acc = acc_;
    unsigned bits = bits_, width = width_, next = next_;
    int old = old_;
    std::uint64_t *const h = heads_;
    std::uint32_t *const t = links_;
    std::uint64_t old_head = old >= 0 ? h[old] : 0;
    std::size_t old_len = old >= 0 ? length_of(t[old]) : 0;
    while (op < end) {
        if (bits < width) {
            if (send - sp >= 8) {
                std::uint64_t v;
                std::memcpy(&v, sp, 8);
                v = __builtin_bswap64(v);
                const unsigned take = (63 - bits) >> 3;
                acc = (acc << (8 * take)) | (v >> (64 - 8 * take));
                sp += take;
                bits += 8 * take;
            } else {
                while (bits <= 56 && sp < send) {
                    acc = (acc << 8) | *sp++;
                    bits += 8;
                }
                // No whole code left: the stream ends here.
                if (bits < width) {
                    done_ = true;
                    break;
                }
            }
        }
        bits -= width;
        const unsigned mask = (1u << width) - 1;
        const unsigned code = static_cast<unsigned>(acc >> bits) & mask;
        if (__builtin_expect(code - kClear < 2 || code >= next || old < 0, 0)) {
            if (code == kClear) {
                next = kFirstFree;
                width = kMinWidth;
                old = -1;
                continue;
            }
            if (code == kEnd) {
                done_ = true;
                break;
            }
            if (old == kNothing) {
                fault_ = "the stream does not begin by clearing the table";
                done_ = true;
                break;
            }
            if (code > next || (old < 0 && code > 255)) {
                fault_ = "a code beyond the table";
                done_ = true;
                break;
            }
            if (old >= 0) {
                // The code being defined: the string before and its own
                // first byte.
                const unsigned first = static_cast<unsigned>(old_head & 0xFF);
                h[next] = grown(old_head, old_len, first);
                t[next] = link(static_cast<unsigned>(old), old_len + 1, first);
                if (++next >= mask && width < kMaxWidth) ++width;
            }
        } else if (next < kTable) {
            // The string before and the first byte of this one.
            const unsigned first = static_cast<unsigned>(h[code] & 0xFF);
            h[next] = grown(old_head, old_len, first);
            t[next] = link(static_cast<unsigned>(old), old_len + 1, first);
            // The codes widen one code before the table needs it.
            if (++next >= mask && width < kMaxWidth) ++width;
        }
        old = static_cast<int>(code);
        old_head = h[code];
        old_len = length_of(t[code]);
        const std::size_t left = static_cast<std::size_t>(end - op);
        if (old_len <= 8 && left >= 8) {
            std::memcpy(op, &old_head, 8);
            op += old_len;
            continue;
        }
        if (old_len > left) {
            from_chain(t, code, old_len, 0, pending_);
            std::memcpy(op, pending_, left);
            op = end;
            pending_at_ = left;
            pending_end_ = old_len;
            break;
        }
        if (old_len > 8) {
            std::memcpy(op, &old_head, 8);
            from_chain(t, code, old_len, 8, op);
        } else {
            from_chain(t, code, old_len, 0, op);
        }
        op += old_len;
    }
    pos_ = static_cast<std::size_t>(sp - src_);
    acc_ = acc;
    bits_ = bits;
    width_ = width;
    next_ = next;
    old_ = old;
    return static_cast<std::size_t>(op - dst);
}

void PackBitsReader::start(const unsigned char *src, std::size_t n) {
    src_ = src;
    n_ = n;
    pos_ = 0;
    copy_ = repeat_ = 0;
}

std::size_t PackBitsReader::read(unsigned char *dst, std::size_t room) {
    std::size_t out = 0;
    while (out < room) {
        if (repeat_) {
            const std::size_t k = std::min(repeat_, room - out);
            std::memset(dst + out, byte_, k);
            out += k;
            repeat_ -= k;
            continue;
        }
        if (copy_) {
            const std::size_t k = std::min({copy_, room - out, n_ - pos_});
            // A run of bytes cut short by the block's end.
            if (k == 0) break;
            std::memcpy(dst + out, src_ + pos_, k);
            pos_ += k;
            out += k;
            copy_ -= k;
            continue;
        }
        // Whole runs while any fits, short ones 16 bytes at once (the bytes
        // beyond them are stored over by the next).
        const unsigned char *sp = src_ + pos_, *const safe = src_ + n_ - std::min<std::size_t>(n_, 145);
        unsigned char *op = dst + out, *const fits = dst + room - std::min<std::size_t>(room, 144);
        while (sp < safe && op < fits) {
            const int c = static_cast<signed char>(*sp++);
            if (c >= 0) {
                const std::size_t len = static_cast<std::size_t>(c) + 1;
                if (len <= 16) std::memcpy(op, sp, 16);
                else std::memcpy(op, sp, len);
                sp += len;
                op += len;
            } else if (c != -128) {
                const std::size_t len = static_cast<std::size_t>(1 - c);
                if (len <= 16) std::memset(op, *sp, 16);
                else std::memset(op, *sp, len);
                ++sp;
                op += len;
            }
        }
        pos_ = static_cast<std::size_t>(sp - src_);
        out = static_cast<std::size_t>(op - dst);
        if (out >= room) break;
        if (pos_ >= n_) break;
        const int c = static_cast<signed char>(src_[pos_++]);
        if (c >= 0) {
            copy_ = static_cast<std::size_t>(c) + 1;
        } else if (c != -128) {
            if (pos_ >= n_) break;
            byte_ = src_[pos_++];
            repeat_ = static_cast<std::size_t>(1 - c);
        }
    }
    return out;
}

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
