// The library's look along the rows of a bitmap, its own row loop over row
// readers of its own kinds that note whether they decoded anything.

#include "inspection/codes/row_look.h"

#include <BinaryBitmap.h>
#include <oned/ODCode128Reader.h>
#include <oned/ODCode39Reader.h>
#include <oned/ODCode93Reader.h>
#include <oned/ODMultiUPCEANReader.h>
#include <oned/ODRowReader.h>

#include <algorithm>
#include <iterator>
#include <vector>

// The library's row loop (its 1-D reader's; no header declares it): the rows
// from the middle out, each in black and white read by every row reader
// either way round, trying harder from every place along it.
namespace ZXing::OneD {
BarcodesData DoDecode(const std::vector<std::unique_ptr<RowReader>>& readers, const BinaryBitmap& image,
                      bool tryHarder, bool rotate, bool isPure, int maxSymbols, int minLineCount, bool returnErrors);
}  // namespace ZXing::OneD

namespace zenv {
namespace codes {

namespace {

template <class Base>
class Noting final : public Base {
public:
    Noting(const ZXing::ReaderOptions& opts, bool& decoded) : Base(opts), decoded_(decoded) {}

    ZXing::BarcodeData decodePattern(int row, ZXing::PatternView& next,
                                     std::unique_ptr<ZXing::OneD::RowReader::DecodingState>& state) const override {
        ZXing::BarcodeData r = Base::decodePattern(row, next, state);
        if (r.isValid() || (this->_opts.returnErrors() && r.error)) decoded_ = true;
        return r;
    }

private:
    bool& decoded_;
};

}  // namespace

struct NotingReaders::Readers {
    std::vector<std::unique_ptr<ZXing::OneD::RowReader>> list;
};

// As the library's 1-D reader sets them up, in its order; the formats we ask
// for need no others.
NotingReaders::NotingReaders(const ZXing::ReaderOptions& opts) : readers_(new Readers), opts_(opts) {
    using ZXing::BarcodeFormat;
    using namespace ZXing::OneD;
    std::vector<std::unique_ptr<RowReader>>& l = readers_->list;
    if (opts.hasAnyFormat(BarcodeFormat::EANUPC)) l.emplace_back(new Noting<MultiUPCEANReader>(opts, decoded_));
    if (opts.hasAnyFormat(BarcodeFormat::Code39)) l.emplace_back(new Noting<Code39Reader>(opts, decoded_));
    if (opts.hasAnyFormat(BarcodeFormat::Code93)) l.emplace_back(new Noting<Code93Reader>(opts, decoded_));
    if (opts.hasAnyFormat(BarcodeFormat::Code128)) l.emplace_back(new Noting<Code128Reader>(opts, decoded_));
}

NotingReaders::~NotingReaders() = default;

// The library's 1-D reader's read (along the rows only) and its reader of
// several formats' keeping and ordering of what that returns.
ZXing::Barcodes NotingReaders::read(const ZXing::BinaryBitmap& bitmap, int max_symbols) const {
    ZXing::BarcodesData found = ZXing::OneD::DoDecode(readers_->list, bitmap, opts_.tryHarder(), false,
                                                      opts_.isPure(), max_symbols, opts_.minLineCount(),
                                                      opts_.returnErrors());
    ZXing::Barcodes res(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    if (!opts_.returnErrors()) std::erase_if(res, [](const ZXing::Barcode& s) { return !s.isValid(); });
    std::sort(res.begin(), res.end(), [](const ZXing::Barcode& l, const ZXing::Barcode& r) {
        auto lp = l.position().topLeft();
        auto rp = r.position().topLeft();
        return lp.y < rp.y || (lp.y == rp.y && lp.x < rp.x);
    });
    return res;
}

}  // namespace codes
}  // namespace zenv
