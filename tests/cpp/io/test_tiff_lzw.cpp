// The LZW reader of TIFF blocks given out in pieces of any size: the bytes
// and the verdict of a stream do not depend on how the pieces fall (long
// strings copied from the call's bytes, from the history of earlier calls,
// or spelled from the chain of prefixes once they lie before it), for
// TIFF's codes and the old, bit-reversed ones, intact and damaged.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expect.h"
#include "io/codecs/tiff_lzw.h"

using zenv::codecs::tiff::LzwReader;
using zn_test::expect;

namespace {

using Bytes = std::vector<unsigned char>;

// LZW codes of `data`: TIFF's (the first bit the highest, one bit wider one
// code before the table needs it, cleared at 4094 codes) or the old ones
// (the first bit the lowest, wider when the table needs it, cleared at
// 4096).
Bytes encode(const Bytes &data, bool old) {
    Bytes out;
    std::uint64_t acc = 0;
    unsigned nbits = 0, width = 9;
    auto put = [&](unsigned code) {
        if (old) {
            acc |= static_cast<std::uint64_t>(code) << nbits;
            nbits += width;
            for (; nbits >= 8; nbits -= 8, acc >>= 8) out.push_back(static_cast<unsigned char>(acc));
        } else {
            acc = acc << width | code;
            nbits += width;
            for (; nbits >= 8; nbits -= 8) out.push_back(static_cast<unsigned char>(acc >> (nbits - 8)));
        }
    };
    const unsigned full = old ? 4096 : 4094;
    std::map<std::uint32_t, unsigned> table;
    unsigned next = 258;
    put(256);
    int w = -1;
    for (unsigned char b : data) {
        if (w >= 0) {
            const auto found = table.find(static_cast<std::uint32_t>(w) << 8 | b);
            if (found != table.end()) {
                w = static_cast<int>(found->second);
                continue;
            }
            put(static_cast<unsigned>(w));
            table[static_cast<std::uint32_t>(w) << 8 | b] = next++;
            // The decoder's table is one code behind.
            if ((old ? next - 1 : next) == 1u << width && width < 12) ++width;
            if (next == full) {
                put(256);
                table.clear();
                next = 258;
                width = 9;
            }
        }
        w = b;
    }
    if (w >= 0) put(static_cast<unsigned>(w));
    if ((old ? next : next + 1) == 1u << width && width < 12) ++width;
    put(257);
    if (nbits) out.push_back(static_cast<unsigned char>(old ? acc : acc << (8 - nbits)));
    return out;
}

// Runs of random lengths (below `longest`) of a few values: long strings
// that come back after long stretches.
Bytes runs(std::size_t n, unsigned values, unsigned longest, std::uint32_t seed) {
    Bytes out;
    while (out.size() < n) {
        const std::size_t len = 1 + zn_test::next(seed) % longest;
        out.insert(out.end(), len, static_cast<unsigned char>(zn_test::next(seed) % values * 37));
    }
    out.resize(n);
    return out;
}

Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto &b : out) b = static_cast<unsigned char>(zn_test::next(seed));
    return out;
}

struct Decoded {
    Bytes bytes;
    std::string fault;
};

// The stream's first `want` bytes (and one more, as the page reader asks),
// taken in pieces of the sizes `piece` gives in turn.
template <class Piece>
Decoded decode(LzwReader &r, const Bytes &stream, std::size_t want, Piece piece) {
    Decoded d;
    d.bytes.resize(want + 1);
    r.start(stream.data(), stream.size());
    std::size_t at = 0;
    while (at < d.bytes.size()) {
        const std::size_t room = std::min(piece(), d.bytes.size() - at);
        const std::size_t got = r.read(d.bytes.data() + at, room);
        at += got;
        if (r.fault()) d.fault = r.fault();
        if (got < room) break;
    }
    d.bytes.resize(at);
    return d;
}

void pieces_do_not_matter() {
    const std::vector<Bytes> inputs = {runs(1 << 20, 4, 500, 1), runs(1 << 20, 2, 3000, 2), runs(400000, 16, 60, 3),
                                       noise(300000, 4), Bytes(2 << 20, 0)};
    auto r = std::make_unique<LzwReader>();
    for (bool old : {false, true}) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const Bytes &data = inputs[i];
            const Bytes stream = encode(data, old);
            const std::string what = std::string(old ? "old" : "TIFF") + " codes, input " + std::to_string(i);
            const Decoded whole = decode(*r, stream, data.size(), [] { return std::size_t(-1); });
            expect(whole.fault.empty() && whole.bytes == data, what + ": whole");
            std::uint32_t seed = 9;
            int turn = 0;
            const std::vector<std::pair<std::string, std::function<std::size_t()>>> splits = {
                {"rows of 17 kept, 16367 dropped", [&] { return ++turn % 2 ? std::size_t(17) : std::size_t(16367); }},
                {"pieces of 1 to 5", [&] { return std::size_t(1 + zn_test::next(seed) % 5); }},
                {"pieces of 1 to 100000", [&] { return std::size_t(1 + zn_test::next(seed) % 100000); }}};
            for (const auto &split : splits) {
                const Decoded d = decode(*r, stream, data.size(), split.second);
                expect(d.fault.empty() && d.bytes == data, what + ": " + split.first);
            }
        }
    }
}

void damaged_streams_do_not_depend_on_pieces() {
    const Bytes data = runs(200000, 4, 300, 5);
    auto r = std::make_unique<LzwReader>();
    for (bool old : {false, true}) {
        const Bytes intact = encode(data, old);
        for (std::uint32_t k = 0; k < 40; ++k) {
            Bytes stream = intact;
            std::uint32_t seed = 100 + k;
            if (k % 4 == 0) {
                stream.resize(zn_test::next(seed) % stream.size());
            } else {
                const std::size_t at = 2 + zn_test::next(seed) % (stream.size() - 6);
                for (std::size_t j = 0; j < 1 + k % 4; ++j) stream[at + j] = static_cast<unsigned char>(zn_test::next(seed));
            }
            const std::string what = std::string(old ? "old" : "TIFF") + " codes, damage " + std::to_string(k);
            const Decoded whole = decode(*r, stream, data.size(), [] { return std::size_t(-1); });
            std::uint32_t sizes = k;
            const Decoded parts = decode(*r, stream, data.size(), [&] { return std::size_t(1 + zn_test::next(sizes) % 20000); });
            expect(whole.bytes == parts.bytes && whole.fault == parts.fault, what);
        }
    }
}

}  // namespace

int main() {
    pieces_do_not_matter();
    damaged_streams_do_not_depend_on_pieces();
    return zn_test::report();
}
