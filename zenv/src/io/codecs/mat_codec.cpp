// The image files of Mat::encode and Mat::decode.

#include <cctype>
#include <string>
#include <vector>

#include "core/system/raise.h"
#include "io/codecs/tiff_memory.h"
#include "zenv/core/mat.h"

namespace zenv {

namespace {

const char kFile[] = "zenv/src/io/codecs/mat_codec.cpp";

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool Mat::encode(std::string ext, std::vector<unsigned char>& buf) const {
    ext = lower(ext);
    if (ext != ".tif" && ext != ".tiff") {
        buf.clear();
        return false;
    }
    return codecs::tiff_encode({this}, buf, nullptr);
}

Mat Mat::decode(const std::vector<unsigned char>& buf) const { return decode(buf.data(), buf.size()); }

Mat Mat::decode(const unsigned char* data, size_t size) {
    std::string reason;
    Mat m;
    if (!codecs::tiff_signature(data, size)) {
        detail::throw_library_error<exceptions::ArgumentsError>("cannot decode the image: no image format recognised",
                                                                "zenv::Mat::decode", kFile, __LINE__);
    }
    if (!codecs::tiff_decode(data, size, 0, m, &reason)) {
        detail::throw_library_error<exceptions::ArgumentsError>("cannot decode the TIFF image: " + reason,
                                                                "zenv::Mat::decode", kFile, __LINE__);
    }
    return m;
}

}  // namespace zenv
