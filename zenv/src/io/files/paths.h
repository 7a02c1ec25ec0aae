#pragma once

// Paths and whole files, for the image files, labels and image sets.
//
// A wide path becomes file-system bytes by Python's rule: UTF-8, with the
// lone surrogates U+DC80 ... U+DCFF standing for the bytes 0x80 ... 0xFF
// ("surrogateescape"); a narrow path's bytes are taken as they are. A NUL,
// or a character the rule cannot turn into bytes, raises ArgumentsError:
// never a shorter or another name. Files are opened as given (no search,
// no expansion, no command); only regular files are read or written. A
// failure to open, read or write raises IOError naming the path and the
// reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/codecs/byte_source.h"

namespace zenv {
namespace files {

std::string path_bytes(const std::wstring& path, const char* func);
std::string path_bytes(const std::string& path, const char* func);

// The text of a wide name for suffix tests: its characters below U+0080
// kept, every other one replaced by a character no suffix holds.
std::string suffix_text(const std::wstring& name);

// The bytes of a whole file, read into storage of their own (not cleared
// first: the file fills it).
class FileBytes {
public:
    const unsigned char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    friend class OpenedFile;
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

// A regular file opened for reading, whole or at offsets (the image
// decoders' source).
class OpenedFile : public codecs::ByteSource {
public:
    OpenedFile(const std::string& path, const char* func);
    ~OpenedFile() override;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t offset, void* dst, std::size_t n) override;
    void raise_failure(const char* func) const override;
    // Every byte, to the end of the file however long it is by then.
    FileBytes read_all(const char* func);

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    int error_ = 0;  // of the last read that failed
};

FileBytes read_file(const std::string& path, const char* func);

// Writes the bytes as the whole file (created or truncated). When writing
// fails part-way, the partial file is removed before the IOError.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes, const char* func);
void write_file(const std::string& path, const char* data, std::size_t size, const char* func);

}  // namespace files
}  // namespace zenv
