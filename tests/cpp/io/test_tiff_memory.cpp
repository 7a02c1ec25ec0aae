// The TIFF memory codec: every depth and channel count bit for bit (NaN
// payloads included), rows of a region, the layout of what is written, and
// refusals of what cannot be written or read.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expect.h"
#include "io/codecs/tiff_memory.h"
#include "zenv/core/defs.h"

using zn_test::expect;

namespace {

// Encodes matrices to TIFF in memory, decodes them again and compares raw bytes, so that float
// images are judged by their bits. The layout checks go round the decoder and read the directory
// straight from the encoded bytes, which catches an encoder and decoder that agree on a wrong
// format. The refusal checks look at the return value, the reason text and what becomes of the
// output. Seeded generators make each run use the same images.
zenv::Mat random_mat(int rows, int cols, int type, std::uint32_t seed) {
    zenv::Mat m(rows, cols, type);
    std::mt19937 gen(seed);
    const std::size_t n = m.total() * m.elem_size();
    // Writing through data as one run needs a matrix without gaps between rows, which holds for
    // one just allocated here but not for a region of a larger one.
    for (std::size_t i = 0; i < n; ++i) m.data[i] = static_cast<unsigned char>(gen());
    return m;
}

bool same_bytes(const zenv::Mat &a, const zenv::Mat &b) {
    if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type()) return false;
    // Only the pixels of a row are compared, reached through ptr(), because a region's rows lie as
    // far apart as its parent's: a 401-column 8UC3 region has 1203 bytes to compare out of each
    // 1500-byte parent row.
    const std::size_t row = static_cast<std::size_t>(a.cols) * a.elem_size();
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), row) != 0) return false;
    return true;
}

std::uint16_t u16(const std::vector<unsigned char> &b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// The value of tag `tag` of the first directory (a SHORT or LONG stored in
// place), or -1 when the directory lacks it.
long tag_value(const std::vector<unsigned char> &b, unsigned tag) {
    // Bytes 4 to 7 of the header hold the directory's offset, lowest byte first. The directory is
    // a 16-bit count followed by 12-byte entries, so entry 1 starts at ifd + 14.
    const std::size_t ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::size_t>(b[7]) << 24);
    const unsigned n = u16(b, ifd);
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        if (u16(b, e) != tag) continue;
        const unsigned type = u16(b, e + 2);
        // Type 3 is a SHORT, which fills just the first two of the four value bytes. The entry's
        // count is not read, so the result is the tag's value only where a single number is
        // stored.
        return type == 3 ? u16(b, e + 8) : static_cast<long>(b[e + 8] | (b[e + 9] << 8) | (b[e + 10] << 16) |
                                                             (static_cast<unsigned long>(b[e + 11]) << 24));
    }
    return -1;
}

void round_trips() {
    const int channels[] = {1, 3, 4, 7, 512};
    for (int depth = 0; depth < 8; ++depth) {
        for (int cn : channels) {
            const int type = ZN_MAKETYPE(depth, cn);
            // The 512-channel case uses a 3 by 5 image to stay small. The seed differs for each
            // pair, since channel counts stay below 1000: depth 2 with 7 channels gives 2007.
            zenv::Mat m = random_mat(cn > 100 ? 3 : 37, cn > 100 ? 5 : 53, type, static_cast<std::uint32_t>(depth * 1000 + cn));
            std::vector<unsigned char> bytes;
            std::string reason;
            const bool written = zenv::codecs::tiff_encode({&m}, bytes, &reason);
            expect(written, "encode depth " + std::to_string(depth) + " cn " + std::to_string(cn) + ": " + reason);
            zenv::Mat back;
            const bool read = zenv::codecs::tiff_decode(bytes.data(), bytes.size(), 0, back, &reason);
            expect(read && same_bytes(m, back),
                   "round trip depth " + std::to_string(depth) + " cn " + std::to_string(cn) + ": " + reason);
        }
    }
}

void nan_payloads_and_regions() {
    zenv::Mat f(4, 4, ZN_32FC1);
    const std::uint32_t payloads[] = {0x7FC00001u, 0xFFBADBADu, 0x7F800001u, 0x80000000u};
    // Copying the bits avoids passing them through a float, which may alter a signalling NaN. The
    // pattern with only the sign bit set is negative zero, whose lost sign a float comparison
    // would miss.
    for (int i = 0; i < 16; ++i) std::memcpy(f.data + 4 * i, &payloads[i % 4], 4);
    std::vector<unsigned char> bytes;
    expect(zenv::codecs::tiff_encode({&f}, bytes, nullptr), "encode NaN payloads");
    zenv::Mat back;
    expect(zenv::codecs::tiff_decode(bytes.data(), bytes.size(), 0, back, nullptr) && same_bytes(f, back),
           "NaN payloads kept bit for bit");

    zenv::Mat big = random_mat(300, 500, ZN_8UC3, 7);
    // Columns 3 to 403 and rows 5 to 254 leave parent pixels on all sides, so an encoder that
    // ignored the row step or the starting offset would pick up wrong bytes.
    zenv::Mat roi(big, zenv::Rect(3, 5, 401, 250));
    expect(zenv::codecs::tiff_encode({&roi}, bytes, nullptr), "encode a region");
    expect(zenv::codecs::tiff_decode(bytes.data(), bytes.size(), 0, back, nullptr) && same_bytes(roi, back) &&
               back.is_continuous(),
           "a region's rows come back as a continuous image");
}

void layout() {
    zenv::Mat bgr(2, 3, ZN_8UC3);
    for (int i = 0; i < 18; ++i) bgr.data[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> bytes;
    expect(zenv::codecs::tiff_encode({&bgr}, bytes, nullptr), "encode 8UC3");
    expect(bytes.size() > 8 && bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42, "little-endian classic TIFF");
    expect(tag_value(bytes, 262) == 2, "8UC3 stored as RGB");
    expect(tag_value(bytes, 259) == 1, "no compression");
    expect(tag_value(bytes, 306) == -1 && tag_value(bytes, 305) == -1, "no date or software tag");
    const long offset = tag_value(bytes, 273);
    // A missing tag gives -1, so the test for a positive offset must come before the indexing. The
    // first pixel was filled with 0, 1, 2 and is therefore expected as 2, 1, 0.
    expect(offset > 0 && bytes[offset] == 2 && bytes[offset + 1] == 1 && bytes[offset + 2] == 0,
           "the first pixel's B, G, R stored as R, G, B");

    zenv::Mat grey(2, 3, ZN_MAKETYPE(ZN_16U, 5));
    expect(zenv::codecs::tiff_encode({&grey}, bytes, nullptr), "encode 16UC5");
    expect(tag_value(bytes, 262) == 1 && tag_value(bytes, 277) == 5, "five channels: grey with extra samples");

    std::vector<unsigned char> twice;
    zenv::Mat a = random_mat(9, 11, ZN_32FC2, 3);
    zenv::codecs::tiff_encode({&a}, bytes, nullptr);
    zenv::codecs::tiff_encode({&a}, twice, nullptr);
    expect(bytes == twice, "the same image gives the same bytes");
}

void refusals() {
    // The vector starts with three bytes so that finding it empty afterwards proves the refusal
    // cleared it.
    std::vector<unsigned char> bytes{1, 2, 3};
    std::string reason;
    zenv::Mat empty;
    expect(!zenv::codecs::tiff_encode({&empty}, bytes, &reason) && bytes.empty() && !reason.empty(),
           "an empty image is refused and the output left empty");
    zenv::Mat cube(std::vector<int>{2, 3, 4}, ZN_8UC1);
    expect(!zenv::codecs::tiff_encode({&cube}, bytes, &reason), "a 3-D matrix is refused");

    zenv::Mat m = random_mat(20, 30, ZN_16SC3, 11);
    std::vector<unsigned char> good;
    zenv::codecs::tiff_encode({&m}, good, nullptr);
    zenv::Mat keep = random_mat(2, 2, ZN_8UC1, 1);
    int refused = 0;
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        zenv::Mat out = keep;
        // The pointer comparison relies on the assignment sharing keep's buffer: an equal address
        // shows that the failed decode did not give the target new storage. Lengths run from 0 to
        // one byte short of the full file.
        if (!zenv::codecs::tiff_decode(good.data(), cut, 0, out, &reason) && out.data == keep.data) ++refused;
    }
    expect(refused == static_cast<int>(good.size()), "every cut file is refused and leaves the target");
    zenv::Mat out;
    // Pages count from 0, so index 1 is the first one past the end of a single-image file.
    expect(!zenv::codecs::tiff_decode(good.data(), good.size(), 1, out, &reason), "no second page");
    expect(zenv::codecs::tiff_page_count(good.data(), good.size(), nullptr) == 1, "one page");
    const unsigned char junk[] = "not a tiff at all";
    expect(!zenv::codecs::tiff_decode(junk, sizeof junk, 0, out, &reason) && reason == "not a TIFF file",
           "junk is no TIFF file");
}

}  // namespace

int main() {
    round_trips();
    nan_payloads_and_regions();
    layout();
    refusals();
    return zn_test::report();
}
