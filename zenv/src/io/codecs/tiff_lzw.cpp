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

// The codes of a stream, taken from the bits of its bytes: TIFF's with the
// first bit of each byte the highest, the old ones with the lowest. `acc`
// holds the next `bits` bits (at the bottom, or, the first bit the lowest,
// from the lowest on); a refill brings at least 56.
template <bool Old>
struct CodeBits {
    static bool refill(std::uint64_t &acc, unsigned &bits, const unsigned char *&sp, const unsigned char *send) {
        if (send - sp >= 8) {
            std::uint64_t v;
            std::memcpy(&v, sp, 8);
            if (Old) {
                // The bytes above the count are the stream's next ones.
                acc |= v << bits;
                sp += (63 - bits) >> 3;
                bits |= 56;
            } else {
                v = __builtin_bswap64(v);
                const unsigned take = (63 - bits) >> 3;
                acc = (acc << (8 * take)) | (v >> (64 - 8 * take));
                sp += take;
                bits += 8 * take;
            }
            return true;
        }
        while (bits <= 56 && sp < send) {
            if (Old) acc |= static_cast<std::uint64_t>(*sp++) << bits;
            else acc = (acc << 8) | *sp++;
            bits += 8;
        }
        return false;
    }
    static unsigned take(std::uint64_t &acc, unsigned &bits, unsigned width) {
        const std::uint64_t mask = (1u << width) - 1;
        bits -= width;
        if (Old) {
            const unsigned code = static_cast<unsigned>(acc & mask);
            acc >>= width;
            return code;
        }
        return static_cast<unsigned>((acc >> bits) & mask);
    }
    // Whether the codes widen now that the table holds `next` codes (TIFF's
    // one code before the table needs it).
    static bool widen(unsigned next, unsigned width) { return next + (Old ? 0 : 1) >= (1u << width); }
};

}  // namespace

void LzwReader::start(const unsigned char *src, std::size_t n) {
    if (!ready_) {
        for (unsigned i = 0; i < 256; ++i) {
            heads_[i] = i;
            links_[i] = link(0, 1, i);
            where_[i] = 0;
        }
        ready_ = true;
    }
    src_ = src;
    n_ = n;
    pos_ = 0;
    acc_ = 0;
    bits_ = 0;
    width_ = kMinWidth;
    next_ = 0;
    old_ = kNothing;
    old_at_ = given_ = 0;
    done_ = false;
    fault_ = nullptr;
    pending_at_ = pending_end_ = 0;
    // The old codes begin by clearing the table: 256 with its lowest bit
    // first.
    old_style_ = n >= 2 && src[0] == 0 && (src[1] & 1);
}

// A string longer than 8 bytes is copied from where it was given out
// before: its bytes but the last from the call's bytes or the history,
// and its last byte; from its head and the chain of prefixes when it lies
// before the history.
void LzwReader::spell(unsigned code, std::size_t len, unsigned char *d, const unsigned char *dst,
                      std::uint64_t base) const {
    const std::uint64_t at = where_[code];
    const std::size_t n = len - 1;
    if (at >= base) {
        std::memcpy(d, dst + (at - base), n);
    } else if (base - at <= kHistory) {
        const std::size_t old = static_cast<std::size_t>(std::min<std::uint64_t>(n, base - at));
        const std::size_t from = static_cast<std::size_t>(at % kHistory);
        const std::size_t first = std::min(old, kHistory - from);
        std::memcpy(d, history_ + from, first);
        std::memcpy(d + first, history_, old - first);
        std::memcpy(d + old, dst, n - old);
    } else {
        std::memcpy(d, &heads_[code], 8);
        from_chain(links_, code, len, 8, d);
        return;
    }
    d[n] = static_cast<unsigned char>(links_[code] >> 24);
}

// The last bytes given out, for the strings of later calls.
void LzwReader::keep_history(const unsigned char *dst, std::size_t n) {
    const std::size_t k = std::min(n, kHistory);
    const std::size_t from = static_cast<std::size_t>((given_ + n - k) % kHistory);
    const std::size_t first = std::min(k, kHistory - from);
    std::memcpy(history_ + from, dst + n - k, first);
    std::memcpy(history_, dst + n - k + first, k - first);
}

std::size_t LzwReader::read(unsigned char *dst, std::size_t room) {
    std::size_t out = 0;
    if (pending_at_ < pending_end_) {
        out = std::min(room, pending_end_ - pending_at_);
        std::memcpy(dst, pending_ + pending_at_, out);
        pending_at_ += out;
    }
    if (!done_ && out < room) out = old_style_ ? codes<true>(dst, room, out) : codes<false>(dst, room, out);
    keep_history(dst, out);
    given_ += out;
    return out;
}

// A code's string of up to 8 bytes is given out from its head, 8 bytes
// stored at once (the bytes beyond it are stored over by the next); a
// longer one is spelled. The codes that clear, end or define the string
// they stand for take the slower way, and so does the first after a clear
// (the table holds no code then: next_ is 0).
template <bool Old>
std::size_t LzwReader::codes(unsigned char *dst, std::size_t room, std::size_t out) {
    using Bits = CodeBits<Old>;
    unsigned char *op = dst + out;
    unsigned char *const end = dst + room;
    const std::uint64_t base = given_;
    // The offset in the stream of the byte at p: p + delta.
    const std::uint64_t delta = base - reinterpret_cast<std::uintptr_t>(dst);
    const unsigned char *sp = src_ + pos_;
    const unsigned char *const send = src_ + n_;
    std::uint64_t acc = acc_;
    unsigned bits = bits_, width = width_, next = next_;
    int old = old_;
    // Where the code before was given out.
    std::uintptr_t old_op = static_cast<std::uintptr_t>(old_at_ - delta);
    std::uint64_t old_head = old >= 0 ? heads_[old] : 0;
    std::size_t old_len = old >= 0 ? length_of(links_[old]) : 0;
    while (op < end) {
        // No whole code left: the stream ends here.
        if (bits < width && !Bits::refill(acc, bits, sp, send) && bits < width) {
            done_ = true;
            break;
        }
        const unsigned code = Bits::take(acc, bits, width);
        if (__builtin_expect(code - kClear < 2 || code >= next, 0)) {
            if (code == kClear) {
                next = 0;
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
            if (old < 0 ? code > 255 : code > next) {
                fault_ = "a code beyond the table";
                done_ = true;
                break;
            }
            if (old < 0) {
                next = kFirstFree;
            } else {
                // The code being defined: the string before and its own
                // first byte.
                const unsigned first = static_cast<unsigned>(old_head & 0xFF);
                heads_[next] = grown(old_head, old_len, first);
                links_[next] = link(static_cast<unsigned>(old), old_len + 1, first);
                where_[next] = old_op + delta;
                if (Bits::widen(++next, width) && width < kMaxWidth) ++width;
            }
        } else if (next < kTable) {
            // The string before and the first byte of this one.
            const unsigned first = static_cast<unsigned>(heads_[code] & 0xFF);
            heads_[next] = grown(old_head, old_len, first);
            links_[next] = link(static_cast<unsigned>(old), old_len + 1, first);
            // Only strings longer than 8 bytes are copied from where they
            // lie.
            if (old_len >= 8) where_[next] = old_op + delta;
            if (Bits::widen(++next, width) && width < kMaxWidth) ++width;
        }
        old = static_cast<int>(code);
        old_head = heads_[code];
        old_len = length_of(links_[code]);
        old_op = reinterpret_cast<std::uintptr_t>(op);
        const std::size_t left = static_cast<std::size_t>(end - op);
        if (old_len <= 8 && left >= 8) {
            std::memcpy(op, &old_head, 8);
            op += old_len;
            continue;
        }
        if (old_len > left) {
            if (old_len <= 8) std::memcpy(pending_, &old_head, 8);
            else spell(code, old_len, pending_, dst, base);
            std::memcpy(op, pending_, left);
            op = end;
            pending_at_ = left;
            pending_end_ = old_len;
            break;
        }
        if (old_len <= 8) {
            std::memcpy(op, &old_head, old_len);
        } else {
            const std::uint64_t at = where_[code];
            if (at >= base && left >= old_len + 15) {
                // 16 bytes at a time from the call's bytes: the string's
                // bytes but the last lie wholly before its place (the bytes
                // beyond them are stored over).
                const unsigned char *from = dst + (at - base);
                const std::size_t n = old_len - 1;
                for (std::size_t i = 0; i < n; i += 16) std::memcpy(op + i, from + i, 16);
                op[n] = static_cast<unsigned char>(links_[code] >> 24);
            } else {
                spell(code, old_len, op, dst, base);
            }
            // Found here from now on.
            where_[code] = old_op + delta;
        }
        op += old_len;
    }
    pos_ = static_cast<std::size_t>(sp - src_);
    acc_ = acc;
    bits_ = bits;
    width_ = width;
    next_ = next;
    old_ = old;
    old_at_ = old_op + delta;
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
