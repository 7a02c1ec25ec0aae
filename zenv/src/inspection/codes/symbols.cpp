// The symbology library's reader over an image or a crop: its formats as
// bits of our own, its options, and its results in the texts the readers
// report.

#include <BinaryBitmap.h>
#include <MultiFormatReader.h>
#include <ReadBarcode.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "inspection/codes/engine.h"
#include "inspection/codes/row_look.h"
#include "zenv/inspection/barcode_defs.h"

namespace zenv {
namespace codes {

namespace {

using ZXing::BarcodeFormat;

// The library's formats behind each bit (the variants it returns).
struct FormatRow {
    int bit;
    BarcodeFormat asked;  // what is asked for
};

const FormatRow kFormats[] = {
    {1 << (kBarTypeCode128 - 1), BarcodeFormat::Code128}, {1 << (kBarTypeCode39 - 1), BarcodeFormat::Code39Std},
    {1 << (kBarTypeCode93 - 1), BarcodeFormat::Code93},   {1 << (kBarTypeEAN13 - 1), BarcodeFormat::EAN13},
    {1 << (kBarTypeEAN8 - 1), BarcodeFormat::EAN8},       {1 << (kBarTypeUPCA - 1), BarcodeFormat::UPCA},
    {1 << (kBarTypeUPCE - 1), BarcodeFormat::UPCE},       {format_dm(), BarcodeFormat::DataMatrix},
    {format_qr(), BarcodeFormat::QRCodeModel1},           {format_qr(), BarcodeFormat::QRCodeModel2},
    {format_micro_qr(), BarcodeFormat::MicroQRCode},
};

// The bit of a format the library returned (0 for one we never ask for).
int bit_of(BarcodeFormat f) {
    switch (f) {
    case BarcodeFormat::Code39:
    case BarcodeFormat::Code39Std:
    case BarcodeFormat::Code39Ext:
    case BarcodeFormat::Code32:
    case BarcodeFormat::PZN: return format_of_bar_type(kBarTypeCode39);
    case BarcodeFormat::QRCode: return format_qr();
    default: break;
    }
    for (const FormatRow& r : kFormats)
        if (r.asked == f) return r.bit;
    return 0;
}

ZXing::ReaderOptions options_of(const ReadOptions& o) {
    std::vector<BarcodeFormat> formats;
    for (const FormatRow& r : kFormats)
        if (o.formats & r.bit) formats.push_back(r.asked);
    // Code 39 as the library reads the symbology: also its Code 32 and PZN
    // forms, full ASCII only when asked.
    if (o.formats & format_of_bar_type(kBarTypeCode39)) {
        formats.push_back(BarcodeFormat::Code32);
        formats.push_back(BarcodeFormat::PZN);
        if (o.code39_extended) formats.push_back(BarcodeFormat::Code39Ext);
    }
    ZXing::ReaderOptions opts;
    opts.setFormats(ZXing::BarcodeFormats(std::move(formats)));
    opts.setTryHarder(o.try_harder);
    opts.setTryRotate(o.try_rotate);
    opts.setTryInvert(o.try_invert);
    opts.setTryDownscale(o.try_downscale);
    opts.setMinLineCount(static_cast<uint8_t>(std::max(1, std::min(255, o.min_lines))));
    opts.setMaxNumberOfSymbols(static_cast<uint8_t>(std::max(1, std::min(255, o.max_symbols))));
    opts.setValidateOptionalChecksum(o.code39_check);
    opts.setReturnErrors(o.return_errors);
    opts.setIsPure(o.pure);
    opts.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore);
    opts.setTextMode(ZXing::TextMode::Plain);
    switch (o.binarizer) {
    case Binarizer::kGlobalHistogram: opts.setBinarizer(ZXing::Binarizer::GlobalHistogram); break;
    case Binarizer::kFixedThreshold: opts.setBinarizer(ZXing::Binarizer::FixedThreshold); break;
    case Binarizer::kBoolCast: opts.setBinarizer(ZXing::Binarizer::BoolCast); break;
    default: opts.setBinarizer(ZXing::Binarizer::LocalAverage); break;
    }
    return opts;
}

// A 2-D symbol's modules across and down: from its sampled symbol, else
// from its version ("HxW" for Data Matrix, the number of a QR version, "M"
// and the number of a Micro QR version).
void modules_of(const ZXing::Barcode& b, int& x, int& y) {
    const ZXing::ImageView sym = b.symbol();
    if (sym.width() > 0 && sym.height() > 0) {
        x = sym.width();
        y = sym.height();
        return;
    }
    const std::string v = b.extra(ZXing::BarcodeExtra::Version);
    x = y = 0;
    if (v.empty()) return;
    const std::size_t times = v.find('x');
    if (times != std::string::npos) {
        y = std::atoi(v.c_str());
        x = std::atoi(v.c_str() + times + 1);
    } else if (v[0] == 'M') {
        x = y = 9 + 2 * std::atoi(v.c_str() + 1);
    } else if (v[0] >= '0' && v[0] <= '9') {
        x = y = 17 + 4 * std::atoi(v.c_str());
    }
}

// The result as a symbol of the asked formats: the library names a UPC-A
// or UPC-E symbol by its 13-digit GTIN and reads a UPC-A symbol as EAN-13
// when both are asked; the readers name them by their printed digits.
bool symbol_of(const ZXing::Barcode& b, int asked, Symbol& out) {
    if (b.format() == BarcodeFormat::None) return false;
    if (!b.isValid()) {
        out.error = true;
        const ZXing::Position& p = b.position();
        for (int k = 0; k < 4; ++k) {
            out.quad[2 * k] = p[k].x;
            out.quad[2 * k + 1] = p[k].y;
        }
        return true;
    }
    int bit = bit_of(b.format());
    std::string text = b.text(ZXing::TextMode::Plain);
    const int upca = format_of_bar_type(kBarTypeUPCA), ean13 = format_of_bar_type(kBarTypeEAN13);
    if (bit == upca && text.size() == 13 && text[0] == '0') text.erase(0, 1);
    if (bit == format_of_bar_type(kBarTypeUPCE)) {
        const std::string printed = b.extra(ZXing::BarcodeExtra::UPCE);
        if (!printed.empty()) text = printed;
    }
    if (bit == ean13 && (asked & upca) && text.size() == 13 && text[0] == '0') {
        bit = upca;
        text.erase(0, 1);
    }
    if (!(bit & asked)) return false;
    out.found = true;
    out.format = bit;
    out.text = std::move(text);
    const std::vector<uint8_t>& bytes = b.bytes();
    out.bytes.assign(bytes.begin(), bytes.end());
    const ZXing::Position& p = b.position();
    for (int k = 0; k < 4; ++k) {
        out.quad[2 * k] = p[k].x;
        out.quad[2 * k + 1] = p[k].y;
    }
    out.lines = b.lineCount();
    out.inverted = b.isInverted();
    out.mirrored = b.isMirrored();
    modules_of(b, out.modules_x, out.modules_y);
    const std::string id = b.symbologyIdentifier();
    out.check_valid = id.size() >= 3 && id[2] >= '0' && id[2] <= '9' && ((id[2] - '0') & 1) == 1;
    return true;
}

// The pattern of a row of black flags (0 or 0xff, `flags[-1]` readable and
// white): the widths of its runs, white first (0 when the row starts
// black) and last (0 when it ends black), as the library's readers take it.
void runs_of(const uint8_t* flags, int n, ZXing::PatternRow& res) {
    // At most n + 2 runs, written through a pointer (no check of the
    // vector's room per run), the vector cut to them after.
    res.resize(std::size_t(n) + 2);
    ZXing::PatternRow::value_type* out = res.data();
    int from = 0, x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + x));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + x - 1));
        unsigned changes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(cur, prev))) ^ 0xffffu;
        while (changes) {
            const int at = x + __builtin_ctz(changes);
            *out++ = static_cast<ZXing::PatternRow::value_type>(at - from);
            from = at;
            changes &= changes - 1;
        }
    }
#endif
    for (; x < n; ++x)
        if (flags[x] != flags[x - 1]) {
            *out++ = static_cast<ZXing::PatternRow::value_type>(x - from);
            from = x;
        }
    *out++ = static_cast<ZXing::PatternRow::value_type>(n - from);
    if (n > 0 && flags[n - 1]) *out++ = 0;
    res.resize(std::size_t(out - res.data()));
}

// The library's black point of a row's histogram of 32 buckets: the valley
// between its two peaks nearer the light one, -1 with too little contrast.
int black_point_base(const uint16_t* buckets) {
    constexpr int kBuckets = 32;
    int first = 0;
    for (int x = 1; x < kBuckets; ++x)
        if (buckets[x] > buckets[first]) first = x;
    const int most = buckets[first];
    int second = 0, second_score = 0;
    for (int x = 0; x < kBuckets; ++x) {
        const int d = x - first, score = buckets[x] * d * d;
        if (score > second_score) {
            second = x;
            second_score = score;
        }
    }
    if (first > second) std::swap(first, second);
    if (second - first <= kBuckets / 16) return -1;
    int valley = second - 1, valley_score = -1;
    for (int x = second - 1; x > first; --x) {
        const int from_first = x - first, score = from_first * from_first * (second - x) * (most - buckets[x]);
        if (score > valley_score) {
            valley = x;
            valley_score = score;
        }
    }
    return valley << 3;
}

#if defined(__x86_64__)
// The largest of the lanes of four registers of eight buckets, and where
// it stands (bit 8 k + lane).
__attribute__((target("avx2"), always_inline)) inline int largest_of(const __m256i* v, int& at_mask) {
    __m256i m = _mm256_max_epi32(_mm256_max_epi32(v[0], v[1]), _mm256_max_epi32(v[2], v[3]));
    m = _mm256_max_epi32(m, _mm256_permute2x128_si256(m, m, 1));
    m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    unsigned mask = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        mask |= unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v[k], m)))) << (8 * k);
    at_mask = int(mask);
    return _mm256_cvtsi256_si32(m);
}

// The same black point, eight buckets to a register: each maximum found
// over the whole histogram, then its first bucket (its last for the
// valley, scanned downward in the plain version). Scores fit 32 bits: at
// most 31^2 * 31 * 65535. Every loop over the registers unrolled: they stay
// in registers.
__attribute__((target("avx2"))) int black_point_avx2(const uint16_t* buckets) {
    const __m256i lo = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buckets)));
    const __m256i lo2 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buckets + 8)));
    const __m256i hi = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buckets + 16)));
    const __m256i hi2 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buckets + 24)));
    const __m256i b[4] = {lo, lo2, hi, hi2};
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i index[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) index[k] = _mm256_add_epi32(step, _mm256_set1_epi32(8 * k));
    int mask = 0;
    const int most = largest_of(b, mask);
    int first = __builtin_ctz(unsigned(mask));
    __m256i score[4];
    const __m256i f = _mm256_set1_epi32(first);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m256i d = _mm256_sub_epi32(index[k], f);
        score[k] = _mm256_mullo_epi32(b[k], _mm256_mullo_epi32(d, d));
    }
    const int best = largest_of(score, mask);
    int second = best > 0 ? __builtin_ctz(unsigned(mask)) : 0;
    if (first > second) std::swap(first, second);
    if (second - first <= 2) return -1;
    const __m256i a = _mm256_set1_epi32(first), c = _mm256_set1_epi32(second), top = _mm256_set1_epi32(most);
    const __m256i none = _mm256_set1_epi32(-1);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m256i from_first = _mm256_sub_epi32(index[k], a);
        const __m256i s = _mm256_mullo_epi32(_mm256_mullo_epi32(from_first, from_first),
                                             _mm256_mullo_epi32(_mm256_sub_epi32(c, index[k]), _mm256_sub_epi32(top, b[k])));
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(index[k], a), _mm256_cmpgt_epi32(c, index[k]));
        score[k] = _mm256_blendv_epi8(none, s, inside);
    }
    largest_of(score, mask);
    return (31 - __builtin_clz(unsigned(mask))) << 3;
}
#endif

// Where the processor has AVX2 (and BMI1, which comes with it; picked once
// per process; set_row_bits_avx2).
bool has_row_bits_avx2() {
#if defined(__x86_64__)
    return has_avx2() && __builtin_cpu_supports("bmi");
#else
    return false;
#endif
}

bool& row_bits_avx2() {
    static bool on = has_row_bits_avx2();
    return on;
}

int black_point(const uint16_t* buckets) {
#if defined(__x86_64__)
    if (row_bits_avx2()) return black_point_avx2(buckets);
#endif
    return black_point_base(buckets);
}

#if defined(__x86_64__)
// 32 pixels' black flags as bits: sharpened (`cur` the pixels, `prev` and
// `next` one before and after them; black where 4 c - p - n is below
// `bound`, twice the threshold plus two), or at most a threshold. The
// pixels in pairs, a 16-bit lane each: 4 c - p of a pair's first pixel by a
// multiply-add of the lane one pixel back, of its second by one of the
// pair's own lane, less the pixel after each (the upper byte of the pair's
// own lane for the first, of the lane one pixel on for the second); the
// flags put back in the pixels' bytes.
__attribute__((target("avx2"))) inline uint32_t sharpened_bits(const uint8_t* prev, const uint8_t* cur,
                                                                const uint8_t* next, __m256i bound) {
    const __m256i weights = _mm256_set1_epi16(0x04ff);  // -1 for a pair's first pixel, 4 for its second
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next));
    const __m256i even = _mm256_sub_epi16(_mm256_maddubs_epi16(a, weights), _mm256_srli_epi16(c, 8));
    const __m256i odd = _mm256_sub_epi16(_mm256_maddubs_epi16(c, weights), _mm256_srli_epi16(b, 8));
    const __m256i black = _mm256_blendv_epi8(_mm256_cmpgt_epi16(bound, even), _mm256_cmpgt_epi16(bound, odd),
                                             _mm256_set1_epi16(short(0xff00)));
    return uint32_t(_mm256_movemask_epi8(black));
}

__attribute__((target("avx2"))) inline uint32_t threshold_bits(const uint8_t* p, __m256i threshold) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, threshold), v)));
}

// The runs ending at the changes of a word of flags (bit k: pixel x0 + k
// differs from the one before; some), the run open before them from
// `from`: four at a time whether or not there are so many (no branch per
// change; what is written past them is overwritten or cut), the output
// moved on by the changes there are. Past the last change the count of
// trailing zeros is 32: a value written beyond the count.
__attribute__((target("avx2,popcnt,bmi"), always_inline)) inline uint16_t* put_changes(uint32_t changes, int x0,
                                                                                        int& from, uint16_t* out) {
    const int count = __builtin_popcount(changes);
    const int last = x0 + 31 - __builtin_clz(changes);
    uint16_t* o = out;
    int at = from;
    do {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            // Stored alone (the compiler would gather the four into one
            // store by shifts).
            const int next = x0 + int(_tzcnt_u32(changes));
            __asm__("movw %w1, %0" : "=m"(o[k]) : "r"(next - at));
            at = next;
            changes = _blsr_u32(changes);
        }
        o += 4;
    } while (changes);
    from = last;
    return out + count;
}

// The runs a word of `count` black flags (bit k: pixel x0 + k) ends, after
// the flag `before` of the pixel before it; `before` moved on to its last.
__attribute__((target("avx2,popcnt,bmi"), always_inline)) inline uint16_t* put_word(uint32_t bits, int x0,
                                                                                     int count, uint32_t& before,
                                                                                     int& from, uint16_t* out) {
    uint32_t changes = bits ^ ((bits << 1) | before);
    if (count < 32) changes &= (1u << count) - 1;
    if (changes) out = put_changes(changes, x0, from, out);
    before = (bits >> (count - 1)) & 1u;
    return out;
}

// The pattern of a row as RowBits makes it (sharpened, or at most a fixed
// threshold), its flags 32 to a word of bits and its runs read off their
// changes, without a row of flags between. Written to `out` (room for n + 2
// runs and 4 more); returns their end.
__attribute__((target("avx2,popcnt,bmi"))) uint16_t* runs_avx2(const uint8_t* p, int n, int threshold, bool sharpen,
                                                               uint16_t* out) {
    int from = 0;
    uint32_t before = 0;  // the flag of the pixel before the word (white before the row)
    // The end pixels of a sharpened row against the threshold alone.
    const uint32_t first = p[0] <= threshold, last = p[n - 1] <= threshold;
    const int limit = 2 * threshold + 1;
    int x = 0;
    if (n >= 34) {
        const __m256i lim = _mm256_set1_epi16(short(limit + 1)), t = _mm256_set1_epi8(char(threshold));
        // Whole words while the pixel after each is in the row (the first
        // of a sharpened row from the word one pixel on).
        for (; x + 32 < n; x += 32)
            out = put_word(!sharpen  ? threshold_bits(p + x, t)
                           : x == 0 ? (sharpened_bits(p, p + 1, p + 2, lim) << 1) | first
                                    : sharpened_bits(p + x - 1, p + x, p + x + 1, lim),
                           x, 32, before, from, out);
        // The last 1 to 32 pixels from the word that ends at the row's end
        // (sharpened: at its last inner pixel).
        const int count = n - x;
        uint32_t bits;
        if (!sharpen) {
            bits = threshold_bits(p + n - 32, t) >> (32 - count);
        } else {
            bits = count > 1 ? sharpened_bits(p + n - 34, p + n - 33, p + n - 32, lim) >> (33 - count) : 0;
            bits = (bits & ~(1u << (count - 1))) | (last << (count - 1));
        }
        out = put_word(bits, x, count, before, from, out);
    } else {
        for (; x < n; x += 32) {
            const int count = std::min(32, n - x);
            uint32_t bits = 0;
            for (int k = 0; k < count; ++k) {
                const int i = x + k;
                const bool alone = !sharpen || i == 0 || i == n - 1;
                bits |= uint32_t(alone ? p[i] <= threshold : 4 * p[i] - p[i - 1] - p[i + 1] <= limit) << k;
            }
            out = put_word(bits, x, count, before, from, out);
        }
    }
    *out++ = static_cast<uint16_t>(n - from);
    if (n > 0 && before) *out++ = 0;
    return out;
}

// Four registers of byte counters summed into four 16-bit fields, added to
// `sums`.
__attribute__((target("avx2"), always_inline)) inline void add_four_sums(const __m256i* acc, uint16_t* sums) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i s0 = _mm256_sad_epu8(acc[0], z), s1 = _mm256_sad_epu8(acc[1], z);
    const __m256i s2 = _mm256_sad_epu8(acc[2], z), s3 = _mm256_sad_epu8(acc[3], z);
    // Each 64-bit lane's four sums as its fields, the lanes added.
    const __m256i f = _mm256_or_si256(_mm256_or_si256(s0, _mm256_slli_epi64(s1, 16)),
                                      _mm256_or_si256(_mm256_slli_epi64(s2, 32), _mm256_slli_epi64(s3, 48)));
    __m128i h = _mm_add_epi16(_mm256_castsi256_si128(f), _mm256_extracti128_si256(f, 1));
    h = _mm_add_epi16(h, _mm_unpackhi_epi64(h, h));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(sums),
                     _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums)), h));
}

// A row's histogram (32 buckets, v >> 3) by table lookups: a pixel's bucket
// is its bits 3 to 6 (the lookup's index) in the lower or upper half (bit
// 7), and each lookup gives two buckets' counts as the nibbles of a byte
// (1 for the first, 16 for the second, 0 otherwise), so that eight tables
// looked up with the index kept where bit 7 is clear, and again with it
// kept where it is set, count all 32 buckets: 16 lookups and 16 byte
// additions per word of 32 pixels. The nibbles hold up to 15 words; their
// sums are taken every 15 words.
struct HistogramTables {
    alignas(32) uint8_t table[8][32]{};
    constexpr HistogramTables() {
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 32; ++i) table[j][i] = (i & 15) == 2 * j ? 1 : (i & 15) == 2 * j + 1 ? 16 : 0;
    }
};
constexpr HistogramTables kHistogramTables;
constexpr int kNibbleWords = 15;

// Two lookups of each of four tables (the lower half's index, the upper
// half's) counted at once: each lookup's result added as soon as it is
// made (written out, the compiler makes them all first, into registers the
// counters need).
template <class Index>
__attribute__((target("avx2"), always_inline)) inline void count_word(const __m256i* table, const Index& lower,
                                                                    const Index& upper, __m256i* acc) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        __m256i found;
        __asm__("vpshufb %2, %3, %1\n\tvpaddb %1, %0, %0"
                : "+x"(acc[k]), "=&x"(found)
                : "xm"(lower), "x"(table[k]));
        __asm__("vpshufb %2, %3, %1\n\tvpaddb %1, %0, %0"
                : "+x"(acc[4 + k]), "=&x"(found)
                : "xm"(upper), "x"(table[k]));
    }
}

// A word's lookup index for the lower half of the buckets: the pixels'
// bits 3 to 6, bit 7 as it is (set: the pixel is in the upper half, its
// lookups give 0). The upper half's is the same with bit 7 flipped.
__attribute__((target("avx2"), always_inline)) inline __m256i lower_index(__m256i v) {
    const __m256i low = _mm256_set1_epi8(15), top = _mm256_set1_epi8(char(0x80));
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 3), low), _mm256_and_si256(v, top));
}

// Tables From .. From + 3.
template <int From>
__attribute__((target("avx2"), always_inline)) inline void load_tables(__m256i* table) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        table[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kHistogramTables.table[From + k]));
}

// The nibbles of a group's counters as byte counters, added to their
// buckets' sums four at a time: tables From .. From + 3 give buckets
// 2 From .. 2 From + 7 from the lower half's lookups and 16 more from the
// upper half's.
template <int From>
__attribute__((target("avx2"), always_inline)) inline void add_nibbles(const __m256i* acc, uint16_t* sums) {
    const __m256i low = _mm256_set1_epi8(15);
    __m256i split[16];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        split[2 * k] = _mm256_and_si256(acc[k], low);
        split[2 * k + 1] = _mm256_and_si256(_mm256_srli_epi16(acc[k], 4), low);
    }
    add_four_sums(split, sums + 2 * From);
    add_four_sums(split + 4, sums + 2 * From + 4);
    add_four_sums(split + 8, sums + 16 + 2 * From);
    add_four_sums(split + 12, sums + 16 + 2 * From + 4);
}

// Tables 0 to 3 over `words` words of pixels from `p` (at most 15), making
// each word's two lookup indices on the way and keeping them in `index`
// for the other tables; then `extra` words of indices made already (the
// row's last pixels) from index[2 words].
__attribute__((target("avx2"), noinline)) void count_pixels(const uint8_t* p, int words, int extra, __m256i* index,
                                                            uint16_t* sums) {
    __m256i table[4], acc[8];
    load_tables<0>(table);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) acc[k] = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi8(char(0x80));
    for (int w = 0; w < words; ++w) {
        const __m256i lower = lower_index(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * w)));
        const __m256i upper = _mm256_xor_si256(lower, top);
        _mm256_store_si256(index + 2 * w, lower);
        _mm256_store_si256(index + 2 * w + 1, upper);
        count_word(table, lower, upper, acc);
    }
    for (int w = words; w < words + extra; ++w) count_word(table, index[2 * w], index[2 * w + 1], acc);
    add_nibbles<0>(acc, sums);
}

// Tables From .. From + 3 over `words` words of indices kept.
template <int From>
__attribute__((target("avx2"), noinline)) void count_lookups(const __m256i* index, int words, uint16_t* sums) {
    __m256i table[4], acc[8];
    load_tables<From>(table);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) acc[k] = _mm256_setzero_si256();
    for (int w = 0; w < words; ++w) count_word(table, index[2 * w], index[2 * w + 1], acc);
    add_nibbles<From>(acc, sums);
}

// The histogram of a row of at least 32 pixels.
__attribute__((target("avx2"))) void histogram_avx2(const uint8_t* p, int n, uint16_t* buckets) {
    // 32 bytes 0x80, 32 zeros: from `rest` the first 32 - rest lanes dropped.
    alignas(32) static const uint8_t kDrop[64] = {
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    const int full = n / 32, rest = n % 32, words = full + (rest > 0);
    const __m256i top = _mm256_set1_epi8(char(0x80));
    std::memset(buckets, 0, 32 * sizeof(uint16_t));
    __m256i index[2 * kNibbleWords];
    for (int w0 = 0; w0 < words; w0 += kNibbleWords) {
        const int count = std::min(kNibbleWords, words - w0), whole = std::min(count, full - w0);
        if (whole < count) {
            // The last `rest` pixels: the word ending at the row's end, the
            // pixels counted already dropped (bit 7 set in both indices).
            const __m256i drop = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kDrop + rest));
            const __m256i lower = lower_index(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32)));
            index[2 * whole] = _mm256_or_si256(lower, drop);
            index[2 * whole + 1] = _mm256_or_si256(_mm256_xor_si256(lower, top), drop);
        }
        count_pixels(p + 32 * w0, whole, count - whole, index, buckets);
        count_lookups<4>(index, count, buckets);
    }
}
#endif

// One row (or, turned a quarter turn clockwise as the library turns an
// image, one column) in black and white for 1-D reading, as the library's
// binarisers give it: fixed (black at most a threshold) or its global
// histogram (a row's black point, each pixel but the end ones sharpened
// by its neighbours first). The same bits, sixteen pixels at a time.
class RowBits : public ZXing::BinaryBitmap {
public:
    // `threshold` < 0: the global histogram.
    RowBits(const ZXing::ImageView& view, int threshold)
        : ZXing::BinaryBitmap(view), threshold_(threshold), scratch_(scratch_of_thread()) {}

    // Along the rows: rows [offset, offset + height) of `quiet` pass those
    // noted before and are noted where `readers` decoded nothing.
    void note_rows(QuietRows* quiet, int offset, const NotingReaders* readers) {
        quiet_ = quiet;
        offset_ = offset;
        readers_ = readers;
    }

    // Over shrink3's copy of `source` (the view given: its blocks of 3 x 3),
    // each row or column made as the library asks for it instead of the
    // whole copy (the library's look without trying harder reads 15 of
    // each).
    void shrunk_from(const Mat* source) { source_ = source; }

    // The row given last is noted when nothing was decoded on it (the
    // library reads a row to its end before it asks for the next).
    void close_row() const {
        if (current_ >= 0 && !readers_->decoded()) quiet_->rows[std::size_t(offset_ + current_)] = 1;
        current_ = -1;
    }

    bool getPatternRow(int row, int rotation, ZXing::PatternRow& res) const override {
        if (rotation != 0 && rotation != 90) return false;
        if (quiet_ && rotation == 0) {
            close_row();
            if (quiet_->rows[std::size_t(offset_ + row)]) return false;
            current_ = row;
            readers_->decoded() = false;
        }
        const int n = rotation ? height() : width();
        if (threshold_ < 0 && n < 3) return false;
        Scratch& scratch = scratch_;
        const uint8_t* p = _buffer.data(0, row);
        if (source_) {
            scratch.line.resize(std::size_t(n));
            uint8_t* line = scratch.line.data();
            if (rotation) {
                // Column `row` from the bottom up.
                shrink3_column_of(*source_, row, line);
                std::reverse(line, line + n);
            } else {
                shrink3_row_of(*source_, row, line);
            }
            p = line;
        } else if (rotation) {
            // Column `row` from the bottom up.
            scratch.line.resize(std::size_t(n));
            uint8_t* line = scratch.line.data();
            const uint8_t* q = _buffer.data(row, n - 1);
            const std::ptrdiff_t step = _buffer.rowStride();
            for (int k = 0; k < n; ++k, q -= step) line[k] = *q;
            p = line;
        }
        const bool avx2 = row_bits_avx2();
        int threshold = threshold_;
        if (threshold_ < 0) {
            uint16_t buckets[32];
            histogram_of(p, n, buckets, avx2);
            threshold = black_point(buckets) - 1;
            if (threshold <= 0) return false;
        }
#if defined(__x86_64__)
        if (avx2) {
            // At most n + 2 runs, and the few the writer may put past them.
            static_assert(std::is_same<ZXing::PatternRow::value_type, uint16_t>::value, "runs of 16 bits");
            scratch.runs.resize(std::size_t(n) + 6);
            const uint16_t* begin = scratch.runs.data();
            const uint16_t* end = runs_avx2(p, n, threshold, threshold_ < 0, scratch.runs.data());
            res.assign(begin, end);
            return true;
        }
#endif
        scratch.flags.resize(std::size_t(n) + 1);
        uint8_t* black = scratch.flags.data() + 1;
        black[-1] = 0;
        if (threshold_ >= 0)
            threshold_row(p, n, uint8_t(threshold), black);
        else
            sharpened_row(p, n, threshold, black);
        runs_of(black, n, res);
        return true;
    }

    std::shared_ptr<const ZXing::BitMatrix> getBlackMatrix() const override { return nullptr; }

private:
    // The 32 buckets (v >> 3) of a row's pixels, counted in four tables
    // (runs of one bucket wait on no store); a long row eight pixels to a
    // little-endian load, into 32-bit counts (16-bit ones stall on their
    // stores).
    static void histogram_of(const uint8_t* p, int n, uint16_t* buckets, bool avx2) {
#if defined(__x86_64__)
        // Vector counts where they beat the tables (a row's fixed costs).
        if (avx2 && n >= 64) return histogram_avx2(p, n, buckets);
#else
        static_cast<void>(avx2);
#endif
        int x = 0;
        if (n >= 64) {
            alignas(16) uint32_t h[4][32];
            zero(h, sizeof h);
            for (; x + 8 <= n; x += 8) {
                uint64_t w;
                std::memcpy(&w, p + x, 8);
                ++h[0][(w >> 3) & 31];
                ++h[1][(w >> 11) & 31];
                ++h[2][(w >> 19) & 31];
                ++h[3][(w >> 27) & 31];
                ++h[0][(w >> 35) & 31];
                ++h[1][(w >> 43) & 31];
                ++h[2][(w >> 51) & 31];
                ++h[3][(w >> 59) & 31];
            }
            for (; x < n; ++x) ++h[0][p[x] >> 3];
            for (int b = 0; b < 32; ++b) buckets[b] = uint16_t(h[0][b] + h[1][b] + h[2][b] + h[3][b]);
            return;
        }
        alignas(16) uint16_t h[4][32];
        zero(h, sizeof h);
        for (; x + 4 <= n; x += 4) {
            ++h[0][p[x] >> 3];
            ++h[1][p[x + 1] >> 3];
            ++h[2][p[x + 2] >> 3];
            ++h[3][p[x + 3] >> 3];
        }
        for (; x < n; ++x) ++h[0][p[x] >> 3];
        for (int b = 0; b < 32; ++b) buckets[b] = uint16_t(h[0][b] + h[1][b] + h[2][b] + h[3][b]);
    }

    // Zeroes a table of `bytes` (a multiple of 16, aligned to 16) by vector
    // stores: a string store's start-up costs more than a row's counts (the
    // zero hidden from the compiler, which would make the loop one).
    static void zero(void* table, std::size_t bytes) {
#if defined(__SSE2__)
        __m128i z = _mm_setzero_si128();
        __asm__("" : "+x"(z));
        __m128i* t = static_cast<__m128i*>(table);
        for (std::size_t k = 0; k < bytes / 16; ++k) _mm_store_si128(t + k, z);
#else
        std::memset(table, 0, bytes);
#endif
    }

    // The row's copy (a column's), its black flags and runs, kept per thread
    // (looked up once per bitmap, not per row).
    struct Scratch {
        std::vector<uint8_t> line, flags;
        std::vector<uint16_t> runs;
    };
    static Scratch& scratch_of_thread() {
        thread_local Scratch scratch;
        return scratch;
    }

    static void threshold_row(const uint8_t* p, int n, uint8_t threshold, uint8_t* black) {
        int x = 0;
#if defined(__SSE2__)
        const __m128i t = _mm_set1_epi8(char(threshold));
        for (; x + 16 <= n; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(black + x), _mm_cmpeq_epi8(_mm_min_epu8(v, t), v));
        }
#endif
        for (; x < n; ++x) black[x] = p[x] <= threshold ? 0xff : 0;
    }

    // Black where (4 p[x] - p[x-1] - p[x+1]) / 2, rounded toward zero, is at
    // most the threshold (> 0): where 4 p[x] - p[x-1] - p[x+1] is at most
    // twice it plus one. The end pixels against the threshold alone.
    static void sharpened_row(const uint8_t* p, int n, int threshold, uint8_t* black) {
        black[0] = p[0] <= threshold ? 0xff : 0;
        black[n - 1] = p[n - 1] <= threshold ? 0xff : 0;
        const int limit = 2 * threshold + 1;
        int x = 1;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), lim = _mm_set1_epi16(short(limit));
        for (; x + 9 <= n; x += 8) {
            const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x - 1)), zero);
            const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
            const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x + 1)), zero);
            const __m128i s = _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(b, 2), a), c);
            const __m128i light = _mm_packs_epi16(_mm_cmpgt_epi16(s, lim), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(black + x), _mm_xor_si128(light, _mm_set1_epi8(char(0xff))));
        }
#endif
        for (; x < n - 1; ++x) black[x] = 4 * p[x] - p[x - 1] - p[x + 1] <= limit ? 0xff : 0;
    }

    int threshold_;
    Scratch& scratch_;
    const Mat* source_ = nullptr;
    QuietRows* quiet_ = nullptr;
    int offset_ = 0;
    const NotingReaders* readers_ = nullptr;
    mutable int current_ = -1;
};

ZXing::ImageView view_of(const Mat& image) {
    return ZXing::ImageView(image.ptr(0), image.cols, image.rows, ZXing::ImageFormat::Lum, int(image.step[0]));
}

// The blocks of 3 x 3 pixels of an image as the pixels of shrink3's copy.
ZXing::ImageView third_view_of(const Mat& image) {
    return ZXing::ImageView(image.ptr(0), image.cols / 3, image.rows / 3, ZXing::ImageFormat::Lum,
                            3 * int(image.step[0]), 3);
}

// Whether the library's search over an image of this size reads its
// downscaled copies too.
bool downscales_at(int cols, int rows, const ReadOptions& options) {
    if (!options.try_downscale) return false;
    const ZXing::ReaderOptions opts = options_of(options);
    return std::max(cols, rows) > int(opts.downscaleThreshold()) && std::min(cols, rows) >= int(opts.downscaleFactor());
}


bool same_options(const ReadOptions& a, const ReadOptions& b) {
    return a.formats == b.formats && a.try_harder == b.try_harder && a.binarizer == b.binarizer &&
           a.code39_extended == b.code39_extended && a.code39_check == b.code39_check && a.min_lines == b.min_lines &&
           a.try_rotate == b.try_rotate && a.try_invert == b.try_invert && a.try_downscale == b.try_downscale &&
           a.max_symbols == b.max_symbols && a.return_errors == b.return_errors && a.pure == b.pure;
}

// The readers of rows with the options given: the thread keeps the last
// few it set up (a reader keeps nothing from one read to the next, and
// setting one up costs as much as reading a short row; the rows of a crop
// are read in several pieces and variants).
struct RowReaders {
    ReadOptions key;
    std::unique_ptr<ZXing::ReaderOptions> opts;  // the readers refer to them
    std::unique_ptr<ZXing::MultiFormatReader> reader;
    std::unique_ptr<NotingReaders> noting;  // set up for the first look that notes rows
};

RowReaders& row_readers(const ReadOptions& o) {
    struct Readers {
        std::vector<RowReaders> kept;  // the most recently used last
    };
    std::vector<RowReaders>& kept = kept_per_thread<Readers>().kept;
    for (std::size_t k = kept.size(); k-- > 0;)
        if (same_options(kept[k].key, o)) {
            std::rotate(kept.begin() + std::ptrdiff_t(k), kept.begin() + std::ptrdiff_t(k) + 1, kept.end());
            return kept.back();
        }
    constexpr std::size_t kKeptReaders = 8;
    if (kept.size() == kKeptReaders) kept.erase(kept.begin());
    RowReaders k;
    k.key = o;
    k.opts = std::make_unique<ZXing::ReaderOptions>(options_of(o));
    k.reader = std::make_unique<ZXing::MultiFormatReader>(*k.opts);
    kept.push_back(std::move(k));
    return kept.back();
}

// Whether looks with these options read each row alike: the same row
// readers (formats and their options), trying harder, along the rows, not
// returning errors, the same black and white.
bool read_rows_alike(const ReadOptions& a, const ReadOptions& b) {
    return a.formats == b.formats && a.try_harder && b.try_harder && a.binarizer == b.binarizer &&
           a.code39_extended == b.code39_extended && a.code39_check == b.code39_check && !a.try_rotate &&
           !b.try_rotate && !a.return_errors && !b.return_errors && !a.pure && !b.pure;
}

// The first row of `quiet`'s image that is the first of `view` (a band of
// its whole rows), or -1.
int band_offset(const QuietRows& quiet, const Mat& view) {
    const Mat& image = *quiet.image;
    if (view.empty() || image.empty() || view.cols != image.cols || view.step[0] != image.step[0]) return -1;
    const std::ptrdiff_t d = view.ptr(0) - image.ptr(0), step = std::ptrdiff_t(image.step[0]);
    if (d < 0 || d % step != 0 || d / step + view.rows > image.rows) return -1;
    return int(d / step);
}

// The library's search; its refusals (an image beyond its limits of 65535
// pixels a side) find nothing.
ZXing::Barcodes search(const Mat& image, const ReadOptions& options, QuietRows* quiet = nullptr) {
    if (image.empty() || image.type() != ZN_8UC1 || options.formats == 0 || image.cols > 0xffff ||
        image.rows > 0xffff)
        return {};
    try {
        // 1-D codes alone (not inverted), in the library's global
        // histogram: its search, each row (or column) in black and white by
        // RowBits, over the image and, downscaling, over its pyramid of
        // copies at a third, a ninth, ... (shrink3's, the library's own
        // copies) while their longer side exceeds the library's threshold.
        // A layer's codes are placed in the image as the library places
        // them (scaled by the whole ratio of the widths) before they are
        // matched with those found already.
        constexpr int kLinear = (1 << kBarTypeUPCE) - 1;  // the seven barcode types
        const ZXing::ReaderOptions opts = options_of(options);
        const bool downscales = search_downscales(image, options);
        if (!(options.formats & ~kLinear) && !options.pure && !options.try_invert &&
            (options.binarizer == Binarizer::kLocalAverage || options.binarizer == Binarizer::kGlobalHistogram) &&
            (!downscales || (!options.return_errors && opts.downscaleFactor() == 3))) {
            RowReaders& readers = row_readers(options);
            int left = opts.maxNumberOfSymbols() ? opts.maxNumberOfSymbols() : INT_MAX;
            ZXing::Barcodes out;
            // The image's own rows, where they are a band of the noted
            // image's, pass those that decoded nothing before and are noted.
            const int offset = quiet && quiet->image && read_rows_alike(quiet->options, options)
                                   ? band_offset(*quiet, image)
                                   : -1;
            // The last copy is read as shrink3's copy of `layer` made row by
            // row (`shrunk`).
            Mat layer = image;
            bool shrunk = false;
            for (;;) {
                const int cols = shrunk ? layer.cols / 3 : layer.cols;
                RowBits bitmap(shrunk ? third_view_of(layer) : view_of(layer), -1);
                if (shrunk) bitmap.shrunk_from(&layer);
                ZXing::Barcodes found;
                if (offset >= 0 && !shrunk && layer.ptr(0) == image.ptr(0)) {
                    if (!readers.noting) readers.noting = std::make_unique<NotingReaders>(*readers.opts);
                    bitmap.note_rows(quiet, offset, readers.noting.get());
                    found = readers.noting->read(bitmap, left);
                    bitmap.close_row();
                } else {
                    found = readers.reader->read(bitmap, left);
                }
                for (ZXing::Barcode& b : found) {
                    // The result's own data (not shared), as the library's
                    // search moves it.
                    if (cols != image.cols)
                        for (ZXing::PointI& q : const_cast<ZXing::Position&>(b.position())) {
                            q.x *= image.cols / cols;
                            q.y *= image.cols / cols;
                        }
                    if (std::find(out.begin(), out.end(), b) == out.end()) {
                        out.push_back(std::move(b));
                        --left;
                    }
                }
                if (shrunk || left <= 0 || !search_downscales(layer, options)) break;
                if (downscales_at(layer.cols / 3, layer.rows / 3, options)) {
                    Mat smaller;
                    shrink3(layer, smaller);
                    layer = smaller;
                } else {
                    shrunk = true;
                }
            }
            return out;
        }
        return ZXing::ReadBarcodes(view_of(image), opts);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

int format_of_bar_type(int bar_type) {
    return bar_type >= kBarTypeCode128 && bar_type <= kBarTypeUPCE ? 1 << (bar_type - 1) : 0;
}

int bar_type_of_format(int format) {
    for (int t = kBarTypeCode128; t <= kBarTypeUPCE; ++t)
        if (format_of_bar_type(t) == format) return t;
    return kBarTypeNone;
}

Symbol read_symbol(const Mat& image, const ReadOptions& options) {
    Symbol out;
    ReadOptions one = options;
    one.max_symbols = options.return_errors ? 255 : 1;
    for (const ZXing::Barcode& b : search(image, one)) {
        Symbol s;
        if (!symbol_of(b, options.formats, s)) continue;
        if (s.found) return s;
        if (!out.error) out = s;
    }
    return out;
}

std::vector<std::vector<Symbol>> read_rows(const Mat& lines, const ReadOptions& options) {
    std::vector<std::vector<Symbol>> out(std::size_t(std::max(0, lines.rows)));
    if (lines.empty() || lines.type() != ZN_8UC1 || options.formats == 0 || lines.cols > 0xffff) return out;
    // One reader for every row (its set-up costs as much as reading a short
    // row), each row a one-row image of its own.
    ReadOptions one = options;
    one.min_lines = 1;
    one.try_rotate = one.try_downscale = one.try_invert = false;
    try {
        // The library's global histogram for its local average too (its 1-D
        // rows).
        const int threshold = options.binarizer == Binarizer::kBoolCast         ? 0
                              : options.binarizer == Binarizer::kFixedThreshold ? 127
                                                                                : -1;
        const ZXing::MultiFormatReader& reader = *row_readers(one).reader;
        for (int r = 0; r < lines.rows; ++r) {
            const ZXing::ImageView row(lines.ptr(r), lines.cols, 1, ZXing::ImageFormat::Lum, int(lines.step[0]));
            const RowBits bitmap(row, threshold);
            for (const ZXing::Barcode& b : reader.read(bitmap, std::max(1, std::min(255, options.max_symbols)))) {
                Symbol s;
                if (symbol_of(b, options.formats, s) && s.found) out[std::size_t(r)].push_back(std::move(s));
            }
        }
    } catch (const std::exception&) {
    }
    return out;
}

bool row_runs(const Mat& image, int index, bool column, int threshold, std::vector<std::uint16_t>& runs) {
    runs.clear();
    if (image.empty() || image.type() != ZN_8UC1 || index < 0 || index >= (column ? image.cols : image.rows)) return false;
    ZXing::PatternRow res;
    if (!RowBits(view_of(image), threshold).getPatternRow(index, column ? 90 : 0, res)) return false;
    runs.assign(res.begin(), res.end());
    return true;
}

void set_row_bits_avx2(bool on) { row_bits_avx2() = on && has_row_bits_avx2(); }

bool search_downscales(const Mat& image, const ReadOptions& options) {
    return downscales_at(image.cols, image.rows, options);
}

std::vector<Symbol> read_symbols(const Mat& image, const ReadOptions& options, QuietRows* quiet) {
    std::vector<Symbol> out;
    for (const ZXing::Barcode& b : search(image, options, quiet)) {
        Symbol s;
        if (symbol_of(b, options.formats, s) && s.found) out.push_back(std::move(s));
    }
    return out;
}

}  // namespace codes
}  // namespace zenv
