#pragma once

// One tile of a TIFF page read a row at a time through libtiff, for a tile
// far wider than the image takes: libtiff decodes a tile only whole (all
// of each of its rows at once) and reads strips a row at a time, so the
// tile is offered as the one strip of a page of its own (one per plane).
// That page's directory is the page's own with the fields of the layout
// replaced (the tile's size as the image's, its offset and byte count as
// the strip's), put after the file's bytes, and the file's header names
// it first; every other field, and the values it points to, stay as they
// are.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/codecs/tiff_client.h"

namespace zenv {
namespace codecs {
namespace tiff {

class TileRows {
public:
    // Tile k of the current page of `t`, whose bytes are file.in; planes:
    // the page's planes of samples (1, or its samples in separate planes).
    TileRows(TIFF *t, const MemFile &file, std::uint32_t k, std::uint32_t planes);
    ~TileRows();
    TileRows(const TileRows &) = delete;
    TileRows &operator=(const TileRows &) = delete;

    // Opens the page; false with the reason when it cannot be made.
    // jpeg_rgb: libtiff's JPEG decoder gives YCbCr as RGB, as on the page.
    bool open(bool jpeg_rgb, std::string *reason);
    // The bytes of a row, once open.
    std::uint64_t row_bytes() const;
    // Reads the tile's next row into dst (row_bytes()); false with
    // libtiff's reason when it fails.
    bool next_row(unsigned char *dst, std::string *reason);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tiff
}  // namespace codecs
}  // namespace zenv
