// One tile of a TIFF page read a row at a time through libtiff
// (tiff_tile_rows.h).

#include "io/codecs/tiff_tile_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "io/codecs/byte_source.h"

namespace zenv {
namespace codecs {
namespace tiff {

namespace {

// The file's bytes in memory, its header naming a directory of ours first,
// that directory after them (at `at`).
class WithDirectory : public ByteSource {
public:
    // Copies the first head_ bytes so that the header can be patched while the file's own bytes
    // stay untouched. The rest is read through in_, which is only a pointer, so those bytes must
    // outlive this object. head may be at most 16 and no more than the file's size.
    WithDirectory(const MemFile &file, std::size_t head, std::uint64_t at, std::vector<unsigned char> tail)
        : in_(file.in), in_size_(file.in_size), head_(head), at_(at), tail_(std::move(tail)) {
        std::memcpy(header_, in_, head_);
    }
    unsigned char *header() { return header_; }

    std::uint64_t size() const override { return at_ + tail_.size(); }
    // Each pass copies up to the end of the region that holds offset o, so one read may cross
    // header, file, zero padding and directory. With 1001 file bytes and at_ 1008, 20 bytes from
    // offset 996 take 5 from the file, 7 zeros and 8 from tail_.
    bool read_at(std::uint64_t offset, void *dst, std::size_t n) override {
        if (offset > size() || size() - offset < n) return false;
        unsigned char *d = static_cast<unsigned char *>(dst);
        for (std::size_t i = 0; i < n;) {
            const std::uint64_t o = offset + i;
            std::size_t m = 0;
            if (o < head_) {
                m = std::min<std::size_t>(n - i, static_cast<std::size_t>(head_ - o));
                std::memcpy(d + i, header_ + o, m);
            } else if (o < in_size_) {
                m = static_cast<std::size_t>(std::min<std::uint64_t>(n - i, in_size_ - o));
                std::memcpy(d + i, in_ + o, m);
            } else if (o < at_) {
                m = static_cast<std::size_t>(std::min<std::uint64_t>(n - i, at_ - o));
                std::memset(d + i, 0, m);
            } else {
                m = std::min<std::size_t>(n - i, static_cast<std::size_t>(size() - o));
                std::memcpy(d + i, tail_.data() + (o - at_), m);
            }
            i += m;
        }
        return true;
    }
    void raise_failure(const char *) const override {}

private:
    const unsigned char *in_;
    std::uint64_t in_size_;
    std::size_t head_;
    std::uint64_t at_;
    std::vector<unsigned char> tail_;
    unsigned char header_[16] = {};
};

// Integers in the file's byte order.
struct Order {
    bool big_endian = false;
    // The bytes 01 00 read as a 2-byte value give 256 when big_endian is set and 1 otherwise.
    std::uint64_t get(const unsigned char *p, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[big_endian ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }
    void put(unsigned char *p, std::uint64_t v, int bytes) const {
        for (int i = 0; i < bytes; ++i) p[big_endian ? bytes - 1 - i : i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

// The fields of the layout, which the directory of ours replaces.
bool replaced(std::uint64_t tag) {
    return tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_STRIPOFFSETS ||
           tag == TIFFTAG_ROWSPERSTRIP || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEWIDTH ||
           tag == TIFFTAG_TILELENGTH || tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_TILEBYTECOUNTS;
}

}  // namespace

// file is a reference, so the caller's MemFile must stay for as long as rows are read. Members are
// destroyed in reverse order: handle goes before strip and source, through which it reads.
struct TileRows::State {
    TIFF *page;
    const MemFile &file;
    std::uint32_t tile, planes;
    std::unique_ptr<WithDirectory> source;
    MemFile strip;
    TiffHandle handle;
    std::uint32_t row = 0;

    State(TIFF *t, const MemFile &f, std::uint32_t k, std::uint32_t n) : page(t), file(f), tile(k), planes(n) {}
    bool make(std::string *reason);
};

bool TileRows::State::make(std::string *reason) {
    const bool big = TIFFIsBigTIFF(page) != 0;
    const Order order{file.in_size >= 2 && file.in[0] == 'M'};
    const int word = big ? 8 : 4, count_bytes = big ? 8 : 2, entry_bytes = big ? 20 : 12;
    const std::size_t head = big ? 16 : 8;
    const std::uint64_t dir = TIFFCurrentDirOffset(page), size = file.in_size;
    auto bad = [&] {
        set_reason(reason, "the page's directory cannot be read again");
        return false;
    };
    if (size < head || dir > size || size - dir < static_cast<std::uint64_t>(count_bytes)) return bad();
    const std::uint64_t n = order.get(file.in + dir, count_bytes);
    // n comes from the file, so it is compared with a quotient; n * entry_bytes could wrap.
    if (n > (size - dir - count_bytes) / entry_bytes) return bad();

    // The page's own fields but those of the layout, and ours, by tag.
    std::vector<std::pair<std::uint16_t, std::vector<unsigned char>>> entries;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned char *e = file.in + dir + count_bytes + i * entry_bytes;
        const std::uint16_t tag = static_cast<std::uint16_t>(order.get(e, 2));
        if (!replaced(tag)) entries.emplace_back(tag, std::vector<unsigned char>(e, e + entry_bytes));
    }
    int err = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(page, tile, &err);
    const std::uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(page, tile, &err);
    if (err) return bad();
    std::uint32_t width = 0, height = 0;
    TIFFGetField(page, TIFFTAG_TILEWIDTH, &width);
    TIFFGetField(page, TIFFTAG_TILELENGTH, &height);
    // The strips' offsets and byte counts (one per plane, each the tile's),
    // in the value of their field or after the directory.
    const std::uint16_t long_type = big ? TIFF_LONG8 : TIFF_LONG;
    // With one plane the offset and the byte count fit the value part of their entries; with more,
    // that part holds the offset of an array.
    const bool inline_arrays = static_cast<std::uint64_t>(planes) * word <= static_cast<std::uint64_t>(word);
    const std::uint64_t at = (std::max<std::uint64_t>(size, head) + 7) & ~std::uint64_t(7);
    // The 5 counts the field() calls below and must change with them, since tail is sized and
    // filled from count.
    const std::size_t count = entries.size() + 5;
    // Length of the directory: the entry count, the entries and one word for the next directory's
    // offset, which stays zero to end the chain. In a classic file 15 entries give 2 + 180 + 4 =
    // 186, so the arrays start at at + 186.
    const std::size_t arrays = count_bytes + count * entry_bytes + word;
    if (!big && at + arrays + 2 * planes * word > UINT32_MAX) return bad();
    auto field = [&](std::uint16_t tag, std::uint16_t type, std::uint64_t values, std::uint64_t value) {
        std::vector<unsigned char> e(entry_bytes, 0);
        order.put(e.data(), tag, 2);
        order.put(e.data() + 2, type, 2);
        order.put(e.data() + 4, values, word);
        // A TIFF_LONG takes the first 4 bytes of the value part even in BigTIFF, where that part
        // has 8. Written as 8 bytes in big-endian order, the number would land in the last 4 and
        // read as zero.
        order.put(e.data() + 4 + word, value, type == TIFF_LONG ? 4 : word);
        entries.emplace_back(tag, std::move(e));
    };
    field(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width);
    field(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
    field(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height);
    field(TIFFTAG_STRIPOFFSETS, long_type, planes, inline_arrays ? offset : at + arrays);
    field(TIFFTAG_STRIPBYTECOUNTS, long_type, planes, inline_arrays ? bytes : at + arrays + planes * word);
    // TIFF wants entries in ascending tag order, and ours were appended after the page's own.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<unsigned char> tail(arrays + (inline_arrays ? 0 : 2 * planes * word), 0);
    order.put(tail.data(), count, count_bytes);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(tail.data() + count_bytes + i * entry_bytes, entries[i].second.data(), entry_bytes);
    if (!inline_arrays)
        for (std::uint32_t p = 0; p < planes; ++p) {
            // All offsets come first, then all byte counts: with 3 planes and 4-byte words the
            // offsets lie at arrays + 0, 4 and 8, the counts at arrays + 12, 16 and 20. This must
            // agree with the array offsets given to field() above.
            order.put(tail.data() + arrays + p * word, offset, word);
            order.put(tail.data() + arrays + (planes + p) * word, bytes, word);
        }
    source.reset(new WithDirectory(file, head, at, std::move(tail)));
    // The first directory's offset sits at byte 4 of a classic header and byte 8 of a BigTIFF one.
    // It has to be patched before open_memory(), which reads the header.
    order.put(source->header() + (big ? 8 : 4), at, word);
    strip.source = source.get();
    handle = open_memory(strip, "rmc");
    if (!handle) set_reason(reason, libtiff_reason(strip, "the page's directory cannot be read again"));
    return handle != nullptr;
}

TileRows::TileRows(TIFF *t, const MemFile &file, std::uint32_t k, std::uint32_t planes)
    : state_(new State(t, file, k, planes)) {}

TileRows::~TileRows() = default;

bool TileRows::open(bool jpeg_rgb, std::string *reason) {
    if (!state_->make(reason)) return false;
    if (jpeg_rgb) TIFFSetField(state_->handle.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    state_->strip.data_phase = true;
    return true;
}

std::uint64_t TileRows::row_bytes() const { return TIFFScanlineSize64(state_->handle.get()); }

bool TileRows::next_row(unsigned char *dst, std::string *reason) {
    MemFile &f = state_->strip;
    // Rows are asked for strictly in order, and row advances even when a read fails, so a failed
    // row is not tried again. Sample 0 is enough with separate planes, since the strip of every
    // plane points at this same tile. A recorded error fails the row even if libtiff returned 1.
    if (TIFFReadScanline(state_->handle.get(), dst, state_->row++, 0) == 1 && f.error.empty()) return true;
    set_reason(reason, libtiff_reason(f, "the image data are cut short"));
    return false;
}

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
