// The text engines' internals: the generated stroke-font table against its
// source files (glyph count and checksum of the records), UTF-8 decoding,
// and invalid UTF-8 and NULs through both engines.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imgproc/draw/text.h"
#include "imgproc/draw/utf8.h"
#include "expect.h"
#include "zenv/imgproc/detail/stroke_font.h"

using zn_test::expect;

namespace {

// Glyph count and FNV-1a of the vertex text of a .jhf file, records read
// across wrapped lines.
bool read_face(const std::string& path, int* count, unsigned* sum) {
    std::ifstream in(path);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        // A carriage return left by CRLF line ends would count towards the record's length and
        // enter the checksum.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    *count = 0;
    std::uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < lines.size();) {
        const std::string line = lines[i++];
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        // Columns 5 to 7 hold the number of vertex pairs and the text starts at column 8, two
        // characters a pair: a count of 12 takes 24 characters, joined from the following lines if
        // need be. stoi throws where the field holds no number.
        const int n = std::stoi(line.substr(5, 3));
        std::string body = line.substr(8);
        while (body.size() < static_cast<size_t>(2 * n) && i < lines.size()) body += lines[i++];
        // Cuts anything past the last pair. A record the file ends too early for is filled with
        // NULs, which enter the checksum too.
        body.resize(static_cast<size_t>(2 * n));
        // The unsigned char keeps bytes from 0x80 up from being sign-extended into the upper bits
        // of the hash.
        for (unsigned char c : body) h = (h ^ c) * 0x01000193u;
        ++*count;
    }
    *sum = h;
    return true;
}

void test_table_matches_its_sources() {
    expect(zenv::text_detail::kStrokeFaceCount == 8, "eight faces");
    for (int i = 0; i < zenv::text_detail::kStrokeFaceCount; ++i) {
        const auto& f = zenv::text_detail::kStrokeFaces[i];
        int count = 0;
        unsigned sum = 0;
        // A face whose file can't be opened fails the test, so the font files have to be installed
        // at this path.
        const bool ok = read_face(std::string("/usr/share/hershey-fonts/") + f.name + ".jhf", &count, &sum);
        expect(ok && count == f.glyph_count && sum == f.checksum, std::string("table of ") + f.name);
        expect(f.glyph_count >= 95, std::string("printable ASCII in ") + f.name);
    }
}

std::vector<std::uint32_t> decode(const std::string& s) {
    std::vector<std::uint32_t> out;
    // next_code_point moves i on itself; the loop ends only because each call consumes at least
    // one byte.
    for (size_t i = 0; i < s.size();) out.push_back(zenv::draw_detail::next_code_point(s, &i));
    return out;
}

// A cut-off but so far valid prefix gives one replacement (E2 82), while a byte that can't follow
// its lead leaves each byte to be replaced by itself (E0 80 80 gives three).
void test_decoding() {
    using V = std::vector<std::uint32_t>;
    const std::uint32_t R = zenv::draw_detail::kReplacement;
    expect(decode("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") == V{'a', 0xE9, 0x20AC, 0x1F600}, "valid sequences");
    // The explicit length keeps the NUL, where a plain literal would end at it.
    expect(decode(std::string("a\0b", 3)) == V{'a', 0, 'b'}, "NUL is a character");
    expect(decode("\xff\xfe") == V{R, R}, "bytes that start nothing");
    expect(decode("\x80x") == V{R, 'x'}, "a stray continuation");
    expect(decode("\xe2\x82") == V{R}, "a truncated sequence");
    expect(decode("\xe2\x82x") == V{R, 'x'}, "a truncated sequence before ASCII");
    expect(decode("\xc0\xaf") == V{R, R}, "an overlong sequence");
    expect(decode("\xe0\x80\x80") == V{R, R, R}, "an overlong three-byte sequence");
    // Taken bit by bit these bytes would give 0xD800, and those of the next case 0x110000.
    expect(decode("\xed\xa0\x80") == V{R, R, R}, "a surrogate");
    expect(decode("\xf4\x90\x80\x80") == V{R, R, R, R}, "beyond U+10FFFF");
}

void test_engines_take_any_bytes() {
    const std::vector<std::string> texts = {"\xff\xfe\xfd", std::string("a\0b\0", 4), "\xe2\x82", "\xc0\xaf\xed\xa0\x80",
                                            std::string(1, '\0'), "\x7f\x01\x1b[0m"};
    zenv::draw_detail::Pen pen;
    for (const std::string& t : texts) {
        zenv::draw_detail::Canvas canvas(200, 60);
        zenv::draw_detail::Box64 a, b;
        expect(zenv::draw_detail::stroke_text(t, 5, 40, 1.0, 0, pen, 0, &canvas, &a) && a.x1 > a.x0 && a.y1 > a.y0 &&
                   canvas.touched(),
               "stroke font draws a replacement for every character");
        // A fresh canvas, so that touched() tells of this engine's drawing alone.
        zenv::draw_detail::Canvas canvas2(200, 60);
        expect(zenv::draw_detail::utf8_text(t, 5, 40, 24, 0, &canvas2, &b) && b.x1 > b.x0 && b.y1 > b.y0 &&
                   canvas2.touched(),
               "the TrueType engine draws a shape for every character");
    }
}

}  // namespace

int main() {
    test_table_matches_its_sources();
    test_decoding();
    test_engines_take_any_bytes();
    return zn_test::report();
}
