// Mat::encode and Mat::decode: the image codecs on a matrix (the archive
// record of a Mat stores its ".tif" encoding and reads it back unchanged).

#include <string>
#include <vector>

#include "io/codecs/image_codecs.h"
#include "zenv/core/mat.h"

namespace zenv {

bool Mat::encode(std::string ext, std::vector<unsigned char>& buf) const {
    const codecs::Format f = codecs::format_of_name(ext);
    if (f == codecs::Format::kNone) {
        buf.clear();
        return false;
    }
    return codecs::encode_image(f, *this, std::vector<int>(), buf, "zenv::Mat::encode");
}

Mat Mat::decode(const std::vector<unsigned char>& buf) const { return decode(buf.data(), buf.size()); }

Mat Mat::decode(const unsigned char* data, size_t size) {
    return codecs::decode_image(data, size, kImreadUnchanged, "zenv::Mat::decode");
}

}  // namespace zenv
