// The code reader's whole-image 1-D search (codes::read_symbols: each row in
// black and white by codes::row_runs, over the image and its copies at a
// third, a ninth, ... of its size) against the symbology library's own
// search (ReadBarcodes): the same codes, texts, line counts and corners, in
// the same order. EAN-13 symbols drawn plain (read on the image; with wide
// modules also on its copies, where the library matches the two), printed
// as a fine halftone (read on a copy alone: its corners scaled up), or as
// a halftone of 3 x 3 cells (read two copies down), along the rows or the
// columns, alone or with others, in images of several sizes, with noise.
// Looks that pass by the rows noted as decoding nothing by looks at bands of
// the image's whole rows read the same.

#include <ReadBarcode.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "expect.h"
#include "inspection/codes/engine.h"
#include "zenv/inspection/barcode_defs.h"

namespace {

using zn_test::expect;
using zn_test::next;
using zenv::Mat;

// The 95 modules of an EAN-13 symbol (true: dark).
std::vector<bool> ean13_modules(const std::string& digits) {
    static const char* const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                       "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                            "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    std::string bits = "101";
    for (int k = 1; k <= 6; ++k) {
        const std::string l = kL[digits[std::size_t(k)] - '0'];
        if (kParity[digits[0] - '0'][k - 1] == 'L') {
            bits += l;
        } else {
            // G: the R pattern (L complemented) reversed.
            for (auto c = l.rbegin(); c != l.rend(); ++c) bits += *c == '0' ? '1' : '0';
        }
    }
    bits += "01010";
    for (int k = 7; k <= 12; ++k)
        for (const char c : std::string(kL[digits[std::size_t(k)] - '0'])) bits += c == '0' ? '1' : '0';
    bits += "101";
    std::vector<bool> out;
    for (const char c : bits) out.push_back(c == '1');
    return out;
}

// A symbol drawn into `m` from (x0, y0), `module` pixels a module along
// the rows (`columns`: along the columns, the symbol turned a quarter
// turn), `height` pixels across. `cell` 0: dark modules solid; else a
// checkerboard of cells of that many pixels (a halftone) within them.
void draw(Mat& m, const std::string& digits, int x0, int y0, double module, int height, bool columns, int cell) {
    const std::vector<bool> mods = ean13_modules(digits);
    const int length = int(std::lround(95 * module));
    for (int u = 0; u < length; ++u) {
        if (!mods[std::size_t(std::min(94, int(u / module)))]) continue;
        for (int v = 0; v < height; ++v) {
            const int x = columns ? x0 + v : x0 + u, y = columns ? y0 + u : y0 + v;
            if (x < 0 || y < 0 || x >= m.cols || y >= m.rows) continue;
            if (cell && ((x / cell + y / cell) & 1)) continue;
            m.ptr(y)[x] = 25;
        }
    }
}

Mat blank(int rows, int cols, int noise, std::uint32_t& seed) {
    Mat m(rows, cols, ZN_8UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.ptr(y)[x] = uchar(225 - (noise ? int(next(seed) % unsigned(noise)) : 0));
    return m;
}

// The library's search with the options read_symbols hands it.
ZXing::Barcodes theirs(const Mat& m, bool harder, bool rotate, int max_symbols) {
    ZXing::ReaderOptions o;
    o.setFormats(ZXing::BarcodeFormat::EAN13);
    o.setTryHarder(harder);
    o.setTryRotate(rotate);
    o.setTryInvert(false);
    o.setTryDownscale(true);
    o.setMinLineCount(2);
    o.setMaxNumberOfSymbols(uint8_t(max_symbols));
    o.setValidateOptionalChecksum(false);
    o.setReturnErrors(false);
    o.setIsPure(false);
    o.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore);
    o.setTextMode(ZXing::TextMode::Plain);
    o.setBinarizer(ZXing::Binarizer::LocalAverage);
    return ZXing::ReadBarcodes(ZXing::ImageView(m.ptr(0), m.cols, m.rows, ZXing::ImageFormat::Lum, int(m.step[0])), o);
}

// Our codes against the library's: texts, line counts and corners, in order.
void same_codes(const std::string& name, const std::vector<zenv::codes::Symbol>& ours, const ZXing::Barcodes& ref) {
    expect(ours.size() == ref.size(),
           name + ": " + std::to_string(ours.size()) + " codes, the library " + std::to_string(ref.size()));
    for (std::size_t k = 0; k < std::min(ours.size(), ref.size()); ++k) {
        const zenv::codes::Symbol& s = ours[k];
        const ZXing::Barcode& b = ref[k];
        bool same = s.text == b.text(ZXing::TextMode::Plain) && s.lines == b.lineCount();
        for (int c = 0; c < 4; ++c)
            same = same && s.quad[2 * c] == b.position()[std::size_t(c)].x &&
                   s.quad[2 * c + 1] == b.position()[std::size_t(c)].y;
        expect(same, name + ": code " + std::to_string(k));
    }
}

// Both searches of one image (ours also passing by the rows that bands of it
// read first found nothing on); `least` codes read at least (the case holds
// what it is meant to).
void compare(const std::string& what, const Mat& m, int least) {
    for (const bool harder : {false, true})
        for (const bool rotate : {false, true})
            for (const int max_symbols : {1, 255}) {
                zenv::codes::ReadOptions ro;
                ro.formats = zenv::codes::format_of_bar_type(zenv::kBarTypeEAN13);
                ro.try_harder = harder;
                ro.try_rotate = rotate;
                ro.try_downscale = true;
                ro.min_lines = 2;
                ro.max_symbols = max_symbols;
                const ZXing::Barcodes ref = theirs(m, harder, rotate, max_symbols);
                const std::string name = what + (harder ? " harder" : "") + (rotate ? " turned" : "") +
                                         " max " + std::to_string(max_symbols);
                if (harder && rotate && max_symbols > 1)
                    expect(int(ref.size()) >= least, name + ": the library reads " + std::to_string(ref.size()));
                same_codes(name, zenv::codes::read_symbols(m, ro), ref);
                if (!harder || rotate) continue;
                // Bands of whole rows read first, each noting the rows that
                // decoded nothing (some cutting through the codes), then the
                // whole image passing those by: the same codes.
                zenv::codes::QuietRows quiet;
                quiet.image = &m;
                quiet.options = ro;
                quiet.rows.assign(std::size_t(m.rows), 0);
                for (const auto& band : {std::pair<int, int>{0, m.rows / 3}, {m.rows / 4, m.rows / 2},
                                         {m.rows / 2, m.rows - m.rows / 2}, {m.rows / 5, 1}})
                    zenv::codes::read_symbols(m.row_range(band.first, band.first + band.second), ro, &quiet);
                int noted = 0;
                for (const uchar q : quiet.rows) noted += q;
                expect(noted > 0, name + ": rows noted");
                same_codes(name + " passing noted rows", zenv::codes::read_symbols(m, ro, &quiet), ref);
            }
}

// One symbol of a case: its text, place, module, height, direction and
// halftone cell (draw's arguments).
struct Drawn {
    const char* digits;
    int x0, y0;
    double module;
    int height;
    bool columns;
    int cell;
};

// A case: its image's size, the symbols drawn into it.
struct Case {
    const char* name;
    int rows, cols;
    std::vector<Drawn> symbols;
};

}  // namespace

int main() {
    const char *a = "4006381333931", *b = "9780201379624", *c = "5901234123457";
    const std::vector<Case> cases = {
        // Plain, fine modules: the image alone reads it.
        {"plain 2 px", 300, 800, {{a, 60, 80, 2, 140, false, 0}}},
        // Plain, wide modules: the image and its third both read it.
        {"plain 6.4 px", 300, 800, {{b, 45, 60, 6.4, 170, false, 0}}},
        // A fine halftone: its third alone (corners scaled by three).
        {"halftone 6 px", 300, 800, {{c, 40, 50, 6, 180, false, 1}}},
        // Along the columns, in an image of a width not a multiple of three.
        {"halftone 6 px along the columns", 802, 301, {{c, 50, 40, 6, 180, true, 1}}},
        // Three codes of all kinds in one image.
        {"three codes", 700, 1000,
         {{a, 80, 40, 2, 120, false, 0}, {b, 60, 220, 6, 170, false, 1}, {c, 900, 60, 5.2, 80, true, 0}}},
        // Halftone cells of 3 x 3: neither the image nor its third reads it,
        // the ninth (the width ratio 3205 / 356, taken whole) does.
        {"halftone of 3 px cells", 700, 3205, {{a, 150, 100, 27.3, 450, false, 3}}},
    };
    std::uint32_t seed = 11;
    for (const int noise : {0, 60})
        for (const Case& k : cases) {
            Mat m = blank(k.rows, k.cols, noise, seed);
            for (const Drawn& d : k.symbols) draw(m, d.digits, d.x0, d.y0, d.module, d.height, d.columns, d.cell);
            compare(std::string(k.name) + (noise ? " noisy" : ""), m, int(k.symbols.size()));
        }
    // Nothing to read: noise alone.
    compare("noise", blank(600, 900, 200, seed), 0);
    return zn_test::report();
}
