/*
 * Turns path text into the bytes the system calls take, and reads and writes regular files through
 * POSIX descriptors. An OpenedFile holds one descriptor from constructor to destructor. Its
 * read_at() reads by offset and keeps the errno of a failure for raise_failure(), while read_all()
 * reads on from the descriptor's own position and throws at once. Unusable path text is thrown as
 * ArgumentsError, a failed system call as IOError with the path and the system's message.
 */
#include "io/files/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/system/raise.h"

namespace zenv {
namespace files {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

[[noreturn]] void bad_path(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

[[noreturn]] void io_failure(const std::string& what, const std::string& path, int err, const char* func, int line) {
    detail::throw_library_error<exceptions::IOError>(what + " '" + path + "': " + std::strerror(err), func, kFile,
                                                     line);
}

// The caller must have ruled out surrogates and values above 0x10FFFF, which are not checked here.
// U+20AC falls in the three-byte case and gives E2 82 AC.
void put_utf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string path_bytes(const std::wstring& path, const char* func) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        unsigned long c = static_cast<unsigned long>(path[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size()) {
            const unsigned long low = static_cast<unsigned long>(path[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c == 0) bad_path("the path holds a NUL character", func, __LINE__);
        // This test must come before the one for surrogates, whose range includes it. U+DCE9
        // becomes the single byte E9.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);  // a byte the file system name holds as such
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            char code[24];
            std::snprintf(code, sizeof code, "U+%04lX", c);
            bad_path(std::string("the path holds a character no file name can hold (") + code + ")", func, __LINE__);
        } else {
            put_utf8(out, c);
        }
    }
    return out;
}

std::string path_bytes(const std::string& path, const char* func) {
    if (path.find('\0') != std::string::npos) bad_path("the path holds a NUL character", func, __LINE__);
    return path;
}

// Each character gives exactly one byte, and anything outside ASCII becomes 0x7F. The result is
// good for matching a suffix but not for opening the file.
std::string suffix_text(const std::wstring& name) {
    std::string out;
    out.reserve(name.size());
    for (wchar_t c : name) out += static_cast<unsigned long>(c) < 0x80 ? static_cast<char>(c) : '\x7f';
    return out;
}

// The destructor does not run when a constructor throws, so each failure after open() closes the
// descriptor itself, saving errno first because close() may change it.
OpenedFile::OpenedFile(const std::string& path, const char* func) : path_(path) {
    // Not blocking on a FIFO or a device that waits; only regular files are read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) io_failure("cannot open", path, errno, func, __LINE__);
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        const int e = errno;
        ::close(fd_);
        io_failure("cannot read", path, e, func, __LINE__);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        io_failure("cannot read", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, func, __LINE__);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

OpenedFile::~OpenedFile() { ::close(fd_); }

// False means either that the file ended early or that a read failed; only the latter sets error_.
// Bytes already read stay in dst.
bool OpenedFile::read_at(std::uint64_t offset, void* dst, std::size_t n) {
    unsigned char* to = static_cast<unsigned char*>(dst);
    while (n > 0) {
        // off_t is signed, so a larger offset would turn negative in the cast below.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
        const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error_ = errno;
        if (got <= 0) return false;
        to += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Returns normally when no read error was recorded, so after a file that merely ended early the
// caller has to report the failure itself.
void OpenedFile::raise_failure(const char* func) const {
    if (error_) io_failure("cannot read", path_, error_, func, __LINE__);
}

// pread() does not move the descriptor's position, so earlier read_at() calls do not matter here.
// A second read_all() would start where the first one stopped.
FileBytes OpenedFile::read_all(const char* func) {
    FileBytes out;
    // Room for one byte more than the file had: a file that grew since is
    // seen to go on, and read on into larger storage.
    std::size_t room = static_cast<std::size_t>(size_) + 1;
    out.bytes_.reset(new unsigned char[room]);
    for (;;) {
        // Storage must grow before the next read: with no room left, read() would be asked for 0
        // bytes and its 0 would pass for the end of the file. A file still 100 bytes long has room
        // for 101 and does not grow.
        if (out.size_ == room) {
            std::unique_ptr<unsigned char[]> more(new unsigned char[room * 2]);
            std::memcpy(more.get(), out.bytes_.get(), out.size_);
            out.bytes_ = std::move(more);
            room *= 2;
        }
        const ssize_t n = ::read(fd_, out.bytes_.get() + out.size_, room - out.size_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) io_failure("cannot read", path_, errno, func, __LINE__);
        if (n == 0) break;
        out.size_ += static_cast<std::size_t>(n);
    }
    return out;
}

FileBytes read_file(const std::string& path, const char* func) { return OpenedFile(path, func).read_all(func); }

void write_file(const std::string& path, const char* data, std::size_t size, const char* func) {
    // O_TRUNC empties an existing file at once, so its old contents are gone even if a later write
    // fails.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) io_failure("cannot open", path, errno, func, __LINE__);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno ? errno : EINVAL;
        ::close(fd);
        io_failure("cannot write", path, e, func, __LINE__);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in for it. The partly written
            // file is removed before the error is thrown.
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            io_failure("cannot write", path, e, func, __LINE__);
        }
        done += static_cast<std::size_t>(n);
    }
    // close() can be the first call to report a delayed write error, so its result counts as part
    // of the writing.
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(path.c_str());
        io_failure("cannot write", path, e, func, __LINE__);
    }
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes, const char* func) {
    write_file(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), func);
}

}  // namespace files
}  // namespace zenv
