// Image sets (zenv/io/annotation.h): a multi-page TIFF file, or its bytes as
// base64 (nettle) after an ASCII header line.

#include <nettle/base64.h>

#include <charconv>
#include <cstring>

#include "io/codecs/tiff_memory.h"
#include "io/files/paths.h"
#include "zenv/io/annotation.h"

namespace zenv {
namespace extend {

namespace {

// Followed by the byte count in decimal and a newline, then the base64 text. A set of 3 bytes
// gives "ZNIMAGE 3", the newline and 4 characters.
const char kHeader[] = "ZNIMAGE ";

bool page_holds(const Mat& m) { return !m.empty() && m.dims == 2; }

// The file bytes of a set (none for an empty set).
bool encode_set(const std::vector<Mat>& images, std::vector<unsigned char>& out) {
    out.clear();
    if (images.empty()) return true;
    std::vector<const Mat*> pages;
    for (const Mat& m : images) pages.push_back(&m);
    return codecs::tiff_encode(pages, out, nullptr);
}

// All pages of the file bytes, or false.
bool decode_set(const unsigned char* data, std::size_t size, std::vector<Mat>& out) {
    out.clear();
    // No bytes stand for an empty set, the counterpart of encode_set(), so this is a success and
    // not a broken file.
    if (size == 0) return true;
    const int n = codecs::tiff_page_count(data, size, nullptr);
    if (n <= 0) return false;
    // Pages are decoded into a local list, so a page that fails leaves `out` empty and not half
    // filled.
    std::vector<Mat> images(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        if (!codecs::tiff_decode(data, size, i, images[static_cast<std::size_t>(i)], nullptr)) return false;
    out.swap(images);
    return true;
}

}  // namespace

ZnImage::ZnImage() : images_() {}

ZnImage::~ZnImage() {}

bool ZnImage::parse_from_file(const std::string& filename) {
    const files::FileBytes bytes = files::read_file(
        files::path_bytes(filename, "zenv::extend::ZnImage::parse_from_file"), "zenv::extend::ZnImage::parse_from_file");
    std::vector<Mat> images;
    if (!decode_set(bytes.data(), bytes.size(), images)) return false;
    images_.swap(images);
    return true;
}

bool ZnImage::save_to_file(const std::string& filename) const {
    const std::string path = files::path_bytes(filename, "zenv::extend::ZnImage::save_to_file");
    std::vector<unsigned char> bytes;
    if (!encode_set(images_, bytes)) return false;
    files::write_file(path, bytes, "zenv::extend::ZnImage::save_to_file");
    return true;
}

std::string ZnImage::serialize_to_string() const {
    std::vector<unsigned char> bytes;
    // An empty string means failure. An empty set is still told apart from it, as it gives the
    // header line with a count of 0.
    if (!encode_set(images_, bytes)) return std::string();
    std::string out = kHeader + std::to_string(bytes.size()) + "\n";
    const std::size_t head = out.size();
    out.resize(head + BASE64_ENCODE_RAW_LENGTH(bytes.size()));
    if (!bytes.empty()) nettle_base64_encode_raw(&out[head], bytes.size(), bytes.data());
    return out;
}

bool ZnImage::parse_from_string(const std::string& data) {
    const std::size_t prefix = sizeof kHeader - 1;
    const std::size_t eol = data.find('\n');
    // The header holds no newline, so once it matches, the first newline cannot lie inside it; one
    // directly after it means that the count is missing.
    if (data.compare(0, prefix, kHeader) != 0 || eol == std::string::npos || eol == prefix) return false;
    std::size_t count = 0;
    const char* b = data.data() + prefix;
    const char* e = data.data() + eol;
    const auto r = std::from_chars(b, e, count);
    // The number must reach right up to the newline, so trailing characters such as a carriage
    // return are refused.
    if (r.ec != std::errc() || r.ptr != e) return false;
    // For 5 bytes the length is (5 + 2) / 3 * 4 = 8 characters. Testing the count against the body
    // first keeps a huge count from wrapping round in that sum and matching a short body.
    const std::size_t body = data.size() - eol - 1;
    // The base64 text of exactly `count` bytes, padding included.
    if (count > body || BASE64_ENCODE_RAW_LENGTH(count) != body) return false;
    // The extra byte keeps the buffer from being empty when the set is.
    std::vector<unsigned char> bytes(BASE64_DECODE_LENGTH(body) + 1);
    base64_decode_ctx ctx;
    nettle_base64_decode_init(&ctx);
    std::size_t got = bytes.size();
    // nettle skips white space, so a body of the right length can still decode to fewer bytes;
    // comparing `got` with the count catches that. The final call refuses text that ends in the
    // middle of a group.
    if (!nettle_base64_decode_update(&ctx, &got, bytes.data(), body, data.data() + eol + 1) ||
        !nettle_base64_decode_final(&ctx) || got != count)
        return false;
    std::vector<Mat> images;
    if (!decode_set(bytes.data(), count, images)) return false;
    images_.swap(images);
    return true;
}

std::vector<Mat> ZnImage::get_images() const { return images_; }

bool ZnImage::set_images(const std::vector<Mat>& images) {
    // Every page is checked before the assignment, so one bad page leaves the old set in place. An
    // empty list is accepted and empties the set.
    for (const Mat& m : images)
        if (!page_holds(m)) return false;
    images_ = images;
    return true;
}

ZnImage ZnImage::clone() const {
    ZnImage copy;
    copy.images_.reserve(images_.size());
    for (const Mat& m : images_) copy.images_.push_back(m.clone());
    return copy;
}

}  // namespace extend
}  // namespace zenv
