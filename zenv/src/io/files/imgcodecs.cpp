// Image files and images in memory (zenv/io/imgcodecs.h): paths to file
// bytes, whole files read and written, the codecs of io/codecs.

#include "zenv/io/imgcodecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/raise.h"
#include "io/codecs/image_codecs.h"
#include "io/files/paths.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// The decoder reads from file itself, so the descriptor stays open until decoding ends; the
// destructor closes it even when decode_image() throws.
Mat read_image(const std::string& path, int flags, const char* func) {
    files::OpenedFile file(path, func);
    return codecs::decode_image(file, flags, func);
}

// The image is encoded in memory before the path is opened, so an unknown format or a failed
// encoding returns false and leaves an existing file as it was. Trouble with the file itself is
// thrown by write_file() instead.
bool write_image(const std::string& path, InputArray img, const std::vector<int>& params, const char* func) {
    const codecs::Format f = codecs::format_of_name(path);
    if (f == codecs::Format::kNone) return false;
    std::vector<unsigned char> bytes;
    if (!codecs::encode_image(f, img.get_mat(), params, bytes, func)) return false;
    files::write_file(path, bytes, func);
    return true;
}

// The bytes of an image in memory: a continuous 8-bit array (every element
// byte, row after row).
Mat decode_array(InputArray buf, ImreadModes flags, const char* func) {
    const Mat m = buf.get_mat();
    if (m.empty()) refuse("cannot decode the image: there are no bytes", func, __LINE__);
    // The decoder gets one pointer and one length, so gaps between rows would be taken for image
    // bytes. Only the depth is checked, not the number of channels.
    if (m.depth() != ZN_8U || !m.is_continuous())
        refuse("cannot decode the image: the bytes must be a continuous 8-bit array", func, __LINE__);
    // elem_size() counts all channels: 10 rows of 20 three-channel elements make 200 * 3 = 600
    // bytes.
    return codecs::decode_image(m.ptr(0), m.total() * m.elem_size(), flags, func);
}

Mat decode_vector(const std::vector<uchar>& buf, ImreadModes flags, const char* func) {
    if (buf.empty()) refuse("cannot decode the image: there are no bytes", func, __LINE__);
    return codecs::decode_image(buf.data(), buf.size(), flags, func);
}

}  // namespace

Mat imread(const std::wstring& filename, ImreadModes flags) {
    return read_image(files::path_bytes(filename, "zenv::imread"), flags, "zenv::imread");
}

Mat imread(const String& filename, ImreadModes flags) {
    return read_image(files::path_bytes(filename, "zenv::imread"), flags, "zenv::imread");
}

bool imwrite(const std::wstring& filename, InputArray img, const std::vector<int>& params) {
    return write_image(files::path_bytes(filename, "zenv::imwrite"), img, params, "zenv::imwrite");
}

bool imwrite(const String& filename, InputArray img, const std::vector<int>& params) {
    return write_image(files::path_bytes(filename, "zenv::imwrite"), img, params, "zenv::imwrite");
}

bool have_image_reader(const String& filename) { return codecs::format_of_name(filename) != codecs::Format::kNone; }

// The name is only matched, not opened, so suffix_text() serves here: unlike path_bytes() it does
// not throw on characters that no file name can hold.
bool have_image_reader(const std::wstring& filename) {
    return codecs::format_of_name(files::suffix_text(filename)) != codecs::Format::kNone;
}

bool have_image_writer(const String& filename) { return have_image_reader(filename); }

bool have_image_writer(const std::wstring& filename) { return have_image_reader(filename); }

// An unknown extension empties buf. Otherwise buf takes what the encoder produced, even when the
// result is false; if encoding throws, the swap is not reached and buf keeps its old contents.
bool imencode(const String& ext, InputArray img, std::vector<uchar>& buf, const std::vector<int>& params) {
    const codecs::Format f = codecs::format_of_name(ext);
    if (f == codecs::Format::kNone) {
        buf.clear();
        return false;
    }
    std::vector<unsigned char> bytes;
    const bool ok = codecs::encode_image(f, img.get_mat(), params, bytes, "zenv::imencode");
    buf.swap(bytes);
    return ok;
}

Mat imdecode(InputArray buf, ImreadModes flags) { return decode_array(buf, flags, "zenv::imdecode"); }

Mat imdecode(const std::vector<uchar>& buf, ImreadModes flags) { return decode_vector(buf, flags, "zenv::imdecode"); }

// dst may be null. It is assigned only after decoding has returned, so an exception leaves *dst
// unchanged.
Mat imdecode(InputArray buf, ImreadModes flags, Mat* dst) {
    Mat m = decode_array(buf, flags, "zenv::imdecode");
    if (dst) *dst = m;
    return m;
}

Mat imdecode(const std::vector<uchar>& buf, ImreadModes flags, Mat* dst) {
    Mat m = decode_vector(buf, flags, "zenv::imdecode");
    if (dst) *dst = m;
    return m;
}

}  // namespace zenv
