#pragma once

// UTF-8 decoding for the text engines: every maximal invalid subpart of a
// sequence (a stray continuation, a truncated or overlong sequence, a
// surrogate, a value beyond U+10FFFF) becomes one U+FFFD; NUL is a
// character.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zenv {
namespace draw_detail {

constexpr std::uint32_t kReplacement = 0xFFFD;

// The code point at s[*i], advancing *i past it; a byte that cannot continue
// the sequence is left for the next call.
inline std::uint32_t next_code_point(const std::string& s, std::size_t* i) {
    const std::size_t n = s.size();
    const unsigned char c = static_cast<unsigned char>(s[*i]);
    ++*i;
    if (c < 0x80) return c;
    int extra;
    std::uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range: no overlong, surrogate or beyond U+10FFFF
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1, cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2, cp = c & 0x0Fu;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3, cp = c & 0x07u;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        if (*i >= n) return kReplacement;
        const unsigned char d = static_cast<unsigned char>(s[*i]);
        if (d < lo || d > hi) return kReplacement;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (d & 0x3Fu);
        ++*i;
    }
    return cp;
}

}  // namespace draw_detail
}  // namespace zenv
