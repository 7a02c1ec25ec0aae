#pragma once

// The stroke-font table the build generates from the Hershey font data
// (tools/hershey_table.py): per face its glyphs in file order, code points
// 32, 33, ... Glyph coordinates are font units, y pointing down; a point of
// (-128, -128) lifts the pen. C++ only.

namespace zenv {
namespace text_detail {

struct StrokeGlyph {
    signed char left, right;  // bearings: the glyph spans [left, right]
    int first;                // its first point in the face's point array
    int count;                // points, pen-ups included
};

struct StrokeFace {
    const char* name;  // the data file's name
    int glyph_count;
    const StrokeGlyph* glyphs;
    const signed char* points;  // x, y pairs
    int top, bottom;            // the extreme y of all glyphs
    unsigned checksum;          // FNV-1a over the records' vertex text
};

extern const StrokeFace kStrokeFaces[];
extern const int kStrokeFaceCount;

}  // namespace text_detail
}  // namespace zenv
