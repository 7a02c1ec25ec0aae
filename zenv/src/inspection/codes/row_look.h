// The library's look along the rows of a bitmap with row readers that note,
// row by row, whether they decoded anything (a row that decoded nothing
// can then be passed by when the same rows are looked at again). Included
// by symbols.cpp alone; its source includes the library's row readers,
// which need C++20, and is built so.
#pragma once

#include <Barcode.h>
#include <ReaderOptions.h>

#include <memory>

namespace ZXing {
class BinaryBitmap;
}

namespace zenv {
namespace codes {

// The 1-D row readers the library's reader of several formats sets up for
// `opts` (which must outlive them), each noting when it decodes a symbol
// (or, returning errors, finds one).
class NotingReaders {
public:
    explicit NotingReaders(const ZXing::ReaderOptions& opts);
    ~NotingReaders();
    NotingReaders(const NotingReaders&) = delete;
    NotingReaders& operator=(const NotingReaders&) = delete;

    // The codes the library's reader of several formats reads in `bitmap`
    // along its rows (its options not turning the look): the same codes,
    // in the same order. Rows the bitmap does not give are passed by.
    ZXing::Barcodes read(const ZXing::BinaryBitmap& bitmap, int max_symbols) const;

    // Set when a reader decodes on the row being read; whoever gives the
    // rows clears it for each.
    bool& decoded() const { return decoded_; }

private:
    struct Readers;
    std::unique_ptr<Readers> readers_;
    const ZXing::ReaderOptions& opts_;
    mutable bool decoded_ = false;
};

}  // namespace codes
}  // namespace zenv
