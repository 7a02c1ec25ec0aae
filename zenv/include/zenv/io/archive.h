#pragma once

// Binary serialization archives: a byte buffer, an output archive that turns
// objects into bytes and an input archive that turns them back.
//
// Each archive holds one underlying cereal binary archive, on which the
// records of the archive format work (their class-version state lives in
// it): the output archive cereal's own, writing into a byte sink of the
// archive; the input archive one on cereal's base that reads the archive's
// own copy of its bytes and knows how many are left (ByteReader). The
// archives put nothing of their own around the records.
//
// The typed members (write, read and operator& of each type of the archive
// format) are defined by the module that carries the records; they are
// declared here from the table of archive types.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zenv/core/exports.h"

#ifndef SWIG
#include <cereal/archives/binary.hpp>
#include <cereal/cereal.hpp>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "zenv/io/archive_types.h"
#endif

namespace zenv {
namespace serialize {

// A block of bytes, held in one std::vector<char>.
class ZENV_EXPORTS Buffer {
public:
    Buffer();
    // The first `size` bytes at data (none when data is null).
    Buffer(const char *data, size_t size);
    Buffer(const std::vector<char> &data);
#ifndef SWIG
    // Copies hold a vector of exactly the source's length (no storage for an
    // empty one); assignment reuses the target's capacity where it suffices
    // and changes nothing for a buffer assigned to itself. Exported by the
    // module.
    Buffer(const Buffer &other);
    Buffer &operator=(const Buffer &other);
    // Takes the bytes over.
    explicit Buffer(std::vector<char> &&bytes) noexcept;
    Buffer(Buffer &&other) noexcept;
    Buffer &operator=(Buffer &&other) noexcept;
#endif
    virtual ~Buffer();

    size_t byte_size() const;
    // The first byte (null when there are none).
    const char *data() const;
    char *data();
    // Copies `size` bytes from position `start`, or the first `size` bytes,
    // to dst. Returns false, copying nothing, when they pass the buffer's
    // end.
    bool dump_data(char *dst, size_t start, size_t size);
    bool dump_data(char *dst, size_t size);
    // Appends `size` bytes from data (none when data is null), or another
    // buffer's bytes (the buffer itself: its bytes once more).
    void append(const char *data, size_t size);
    void append(const Buffer &other);
    bool empty() const;

#ifndef SWIG
    std::vector<char> &bytes() { return bytes_; }
    const std::vector<char> &bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
#endif
};

#ifndef SWIG
__attribute__((used)) inline Buffer::Buffer(const Buffer &other) : bytes_() {
    if (!other.bytes_.empty()) bytes_.assign(other.bytes_.begin(), other.bytes_.end());
}

__attribute__((used)) inline Buffer &Buffer::operator=(const Buffer &other) {
    if (this != &other) bytes_.assign(other.bytes_.begin(), other.bytes_.end());
    return *this;
}

// The output archive's sink: the bytes written so far.
class ZENV_EXPORTS ByteSink : public std::streambuf {
public:
    std::vector<char> &bytes() { return bytes_; }

protected:
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    int_type overflow(int_type c) override;

private:
    std::vector<char> bytes_;
};

// The input archive's reader: an input archive on cereal's base over bytes
// it does not own, with cereal's binary loading and its texts. A read that
// asks for more bytes than are left takes what is left and throws
// cereal::Exception "Failed to read <asked> bytes from input stream! Read
// <obtained>".
class ZENV_EXPORTS ByteReader : public cereal::InputArchive<ByteReader, cereal::AllowEmptyClassElision> {
public:
    ByteReader(const char *data, std::size_t size);

    void loadBinary(void *data, std::size_t size);
    // Bytes not read yet, and where they start.
    std::size_t left() const { return static_cast<std::size_t>(end_ - cur_); }
    const char *position() const { return cur_; }
    // Steps over n bytes that the caller read in place (at most left()).
    void skip(std::size_t n) { cur_ += n < left() ? n : left(); }
    // Refuses, before anything is allocated, a block of `bytes` bytes that
    // the input cannot hold: takes the rest and throws the short-read error.
    void require(std::uint64_t bytes);

private:
    const char *cur_;
    const char *end_;
};

[[noreturn]] ZENV_EXPORTS void throw_short_read(std::uint64_t asked, std::uint64_t obtained);
#endif

class ZENV_EXPORTS BinaryOutputArchive {
public:
    BinaryOutputArchive();
    virtual ~BinaryOutputArchive();

    // Hands the bytes written so far out and starts afresh: a new underlying
    // archive, so the popped bytes are a whole archive of their own (class
    // versions included) and the next ones another.
    Buffer pop_buffer();
    // Drops the bytes written so far and starts afresh as pop_buffer does.
    void clear();

#ifndef SWIG
    // The `size` bytes at data, or the buffer's bytes, with no count.
    BinaryOutputArchive &write(const char *data, size_t size);
    BinaryOutputArchive &write(const Buffer &buffer);
#define ZN_ARCHIVE_WRITE_MEMBERS(T)              \
    BinaryOutputArchive &write(const T &value); \
    BinaryOutputArchive &operator&(const T &value);
    ZN_ARCHIVE_TYPES(ZN_ARCHIVE_WRITE_MEMBERS)
#undef ZN_ARCHIVE_WRITE_MEMBERS

    // The underlying archive the records write through.
    cereal::BinaryOutputArchive &archive() { return *archive_; }
    // Bytes written so far.
    std::size_t byte_size() const;

private:
    void restart();

    ByteSink sink_;
    std::ostream stream_;
    std::unique_ptr<cereal::BinaryOutputArchive> archive_;
#endif
};

class ZENV_EXPORTS BinaryInputArchive {
public:
    // Over a copy of the buffer's bytes, or of the `size` bytes at data.
    BinaryInputArchive(const Buffer &buffer);
    BinaryInputArchive(const char *data, size_t size);
    virtual ~BinaryInputArchive();

    // Bytes not read yet.
    size_t byte_size();
    // Reads a copy of new bytes from their start, with a new underlying
    // archive (no class version read yet).
    void reset_buffer(const Buffer &buffer);
    void reset_buffer(const char *data, size_t size);

#ifndef SWIG
    // The next `size` bytes, into data, or in place of the buffer's bytes.
    BinaryInputArchive &read(char *data, size_t size);
    BinaryInputArchive &read(Buffer &buffer, size_t size);
#define ZN_ARCHIVE_READ_MEMBERS(T)     \
    BinaryInputArchive &read(T &value); \
    BinaryInputArchive &operator&(T &value);
    ZN_ARCHIVE_TYPES(ZN_ARCHIVE_READ_MEMBERS)
#undef ZN_ARCHIVE_READ_MEMBERS

    // The underlying archive the records read through.
    ByteReader &archive() { return *reader_; }

private:
    void restart();

    std::vector<char> bytes_;
    std::unique_ptr<ByteReader> reader_;
#endif
};

}  // namespace serialize
}  // namespace zenv

#ifndef SWIG
// cereal's loading of numbers and named values, for the reader.
namespace zenv {
namespace serialize {

template <class T>
inline typename std::enable_if<std::is_arithmetic<T>::value, void>::type CEREAL_LOAD_FUNCTION_NAME(ByteReader &ar,
                                                                                                   T &t) {
    ar.loadBinary(std::addressof(t), sizeof(t));
}

}  // namespace serialize
}  // namespace zenv

namespace cereal {

template <class T>
inline void CEREAL_SERIALIZE_FUNCTION_NAME(zenv::serialize::ByteReader &ar, NameValuePair<T> &t) {
    ar(t.value);
}

}  // namespace cereal

// The reader reads what cereal's binary output archive writes (cereal's
// pairing of input and output archives; the output side stays paired with
// cereal's own binary input archive).
namespace cereal {
namespace traits {
namespace detail {
template <>
struct get_output_from_input<zenv::serialize::ByteReader> {
    using type = cereal::BinaryOutputArchive;
};
}  // namespace detail
}  // namespace traits
}  // namespace cereal
#endif
