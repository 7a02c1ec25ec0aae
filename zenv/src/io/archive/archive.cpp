// The byte buffer and the two archive classes. The records of the archive
// format (the typed members) are the module's.

#include "zenv/io/archive.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace zenv {
namespace serialize {

// ---- Buffer -----------------------------------------------------------------

Buffer::Buffer() = default;

// Copies the bytes; a null pointer or a zero size leaves the buffer empty.
Buffer::Buffer(const char *data, size_t size) {
    if (data && size) bytes_.assign(data, data + size);
}

Buffer::Buffer(const std::vector<char> &data) : bytes_(data) {}

Buffer::Buffer(std::vector<char> &&bytes) noexcept : bytes_(std::move(bytes)) {}

Buffer::Buffer(Buffer &&other) noexcept : bytes_(std::move(other.bytes_)) {}

Buffer &Buffer::operator=(Buffer &&other) noexcept {
    bytes_ = std::move(other.bytes_);
    return *this;
}

Buffer::~Buffer() = default;

size_t Buffer::byte_size() const { return bytes_.size(); }

// An empty buffer gives null whatever the vector would return, so a caller must go by byte_size()
// before reading through the pointer.
const char *Buffer::data() const { return bytes_.empty() ? nullptr : bytes_.data(); }

char *Buffer::data() { return bytes_.empty() ? nullptr : bytes_.data(); }

// Copies size bytes from offset start, or nothing at all. With 10 bytes held, start 8 and size 3
// compare 3 with the 2 left and return false, leaving dst untouched.
bool Buffer::dump_data(char *dst, size_t start, size_t size) {
    // start + size may wrap: compare against what is left after start.
    if (start > bytes_.size() || size > bytes_.size() - start) return false;
    // A null dst is accepted only for zero bytes, which succeeds for any start up to and including
    // the end.
    if (size && !dst) return false;
    if (size) std::memcpy(dst, bytes_.data() + start, size);
    return true;
}

bool Buffer::dump_data(char *dst, size_t size) { return dump_data(dst, 0, size); }

void Buffer::append(const char *data, size_t size) {
    // data must not point into this buffer, since the insertion may move the storage; the overload
    // below handles the buffer's own bytes.
    if (data && size) bytes_.insert(bytes_.end(), data, data + size);
}

void Buffer::append(const Buffer &other) {
    if (&other == this) {
        // Its own bytes once more: copied first, since the insertion may
        // move the storage they are read from.
        const std::vector<char> copy(bytes_);
        bytes_.insert(bytes_.end(), copy.begin(), copy.end());
    } else {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    }
}

bool Buffer::empty() const { return bytes_.empty(); }

// ---- The output archive's sink ----------------------------------------------

std::streamsize ByteSink::xsputn(const char *s, std::streamsize n) {
    if (n > 0) bytes_.insert(bytes_.end(), s, s + n);
    return n > 0 ? n : 0;
}

ByteSink::int_type ByteSink::overflow(int_type c) {
    // eof stands for no character here, so nothing is stored, and not_eof turns it into a value
    // that does not read as a failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    bytes_.push_back(traits_type::to_char_type(c));
    return c;
}

// ---- The input archive's reader ---------------------------------------------

void throw_short_read(std::uint64_t asked, std::uint64_t obtained) {
    throw cereal::Exception("Failed to read " + std::to_string(asked) + " bytes from input stream! Read " +
                            std::to_string(obtained));
}

ByteReader::ByteReader(const char *data, std::size_t size)
    : cereal::InputArchive<ByteReader, cereal::AllowEmptyClassElision>(this), cur_(data), end_(data + size) {}

// A short read still hands over what there is. With 3 bytes left and 8 asked for, 3 are copied,
// the cursor stops at the end and the exception names 8 and 3.
void ByteReader::loadBinary(void *data, std::size_t size) {
    const std::size_t k = std::min(size, left());
    if (k) std::memcpy(data, cur_, k);
    cur_ += k;
    if (k != size) throw_short_read(size, k);
}

// Checks a length before anything is allocated or copied for it. The count stays 64 bits wide in
// the comparison, and on failure the cursor goes to the end, as after a short loadBinary.
void ByteReader::require(std::uint64_t bytes) {
    if (bytes <= left()) return;
    const std::size_t obtained = left();
    cur_ = end_;
    throw_short_read(bytes, obtained);
}

// ---- BinaryOutputArchive ----------------------------------------------------

BinaryOutputArchive::BinaryOutputArchive() : stream_(&sink_) { restart(); }

BinaryOutputArchive::~BinaryOutputArchive() = default;

// A cereal archive remembers the shared pointers and class versions it has written. A new one
// forgets them, so what follows can be read without the earlier output.
void BinaryOutputArchive::restart() {
    archive_.reset();
    archive_.reset(new cereal::BinaryOutputArchive(stream_));
}

Buffer BinaryOutputArchive::pop_buffer() {
    Buffer out(std::move(sink_.bytes()));
    // A moved-from vector has no specified content, so a new empty one takes its place before the
    // next write.
    sink_.bytes() = std::vector<char>();
    restart();
    return out;
}

void BinaryOutputArchive::clear() {
    sink_.bytes() = std::vector<char>();
    restart();
}

std::size_t BinaryOutputArchive::byte_size() const {
    return const_cast<ByteSink &>(sink_).bytes().size();
}

BinaryOutputArchive &BinaryOutputArchive::write(const char *data, size_t size) {
    if (size && !data) throw std::invalid_argument("BinaryOutputArchive::write: no bytes at a null pointer");
    // The bytes go in raw, with no length before them; the reader has to know how many to ask for.
    if (size) archive_->saveBinary(data, size);
    return *this;
}

BinaryOutputArchive &BinaryOutputArchive::write(const Buffer &buffer) {
    if (!buffer.empty()) archive_->saveBinary(buffer.bytes().data(), buffer.byte_size());
    return *this;
}

// ---- BinaryInputArchive -----------------------------------------------------

BinaryInputArchive::BinaryInputArchive(const Buffer &buffer) : bytes_(buffer.bytes()) { restart(); }

BinaryInputArchive::BinaryInputArchive(const char *data, size_t size) {
    if (data && size) bytes_.assign(data, data + size);
    restart();
}

BinaryInputArchive::~BinaryInputArchive() = default;

// The reader holds plain pointers into bytes_, so it has to be rebuilt after each change of
// bytes_. This also rewinds to the first byte.
void BinaryInputArchive::restart() {
    reader_.reset();
    reader_.reset(new ByteReader(bytes_.data(), bytes_.size()));
}

// Counts what is still unread, not the total: 6 after reading 4 of 10 bytes.
size_t BinaryInputArchive::byte_size() { return reader_->left(); }

void BinaryInputArchive::reset_buffer(const Buffer &buffer) {
    std::vector<char> copy(buffer.bytes());
    reader_.reset();
    bytes_.swap(copy);
    restart();
}

void BinaryInputArchive::reset_buffer(const char *data, size_t size) {
    // The copy is made before the old bytes go, so data may point into them, and a failed
    // allocation leaves the archive as it was.
    std::vector<char> copy;
    if (data && size) copy.assign(data, data + size);
    reader_.reset();
    bytes_.swap(copy);
    restart();
}

BinaryInputArchive &BinaryInputArchive::read(char *data, size_t size) {
    if (size && !data) throw std::invalid_argument("BinaryInputArchive::read: no room at a null pointer");
    if (size) reader_->loadBinary(data, size);
    return *this;
}

BinaryInputArchive &BinaryInputArchive::read(Buffer &buffer, size_t size) {
    // All or nothing: the buffer takes the bytes only when they are there.
    reader_->require(size);
    const char *from = reader_->position();
    // If this allocation throws, the position has not moved and the caller's buffer keeps its
    // content; the swap then replaces that content and does not append.
    std::vector<char> bytes(from, from + size);
    reader_->skip(size);
    buffer.bytes().swap(bytes);
    return *this;
}

}  // namespace serialize
}  // namespace zenv
