#pragma once

// Message digests: MD5 (RFC 1321), SHA-1, SHA-256 (FIPS 180-4) and SHA-3
// (FIPS 202, 224 to 512 bits): SHA-1 and SHA-256 on OpenSSL's libcrypto
// (the code Python's hashlib runs, with its vector paths for processors
// without SHA instructions), MD5 and SHA-3 on nettle. MD5 and SHA-1 are
// broken as cryptographic hashes (collisions are practical): use them for
// checksums and the formats that name them, never for security.
//
// Each object is a running digest held by value inside it (the library's
// context, no pointers), so a member-wise copy is an independent digest in
// the same state. add() feeds the running digest; get_hash() gives its
// digest as lowercase hex without changing it; reset() starts it afresh;
// operator() gives the digest of its argument alone and leaves the running
// digest as it was.

#include <cstddef>
#include <string>

#include "zenv/core/exports.h"

#ifndef SWIG
#include <nettle/md5.h>
#include <nettle/sha3.h>
#include <openssl/sha.h>
#endif

namespace zenv {
namespace hash {

class ZENV_EXPORTS MD5 {
public:
    MD5();
#ifndef SWIG
    MD5(const MD5 &other);
    MD5 &operator=(const MD5 &other);
#endif
    virtual ~MD5();
    // The first `size` bytes at data (none when data is null).
    void add(const char *data, size_t size);
    std::string operator()(const char *data, size_t size);
    std::string operator()(const std::string &text);
    std::string get_hash();
    void reset();

private:
#ifndef SWIG
    md5_ctx ctx_;
#endif
};

class ZENV_EXPORTS SHA1 {
public:
    SHA1();
#ifndef SWIG
    SHA1(const SHA1 &other);
    SHA1 &operator=(const SHA1 &other);
#endif
    virtual ~SHA1();
    void add(const char *data, size_t size);
    std::string operator()(const char *data, size_t size);
    std::string operator()(const std::string &text);
    std::string get_hash();
    void reset();

private:
#ifndef SWIG
    SHA_CTX ctx_;
#endif
};

class ZENV_EXPORTS SHA256 {
public:
    SHA256();
#ifndef SWIG
    SHA256(const SHA256 &other);
    SHA256 &operator=(const SHA256 &other);
#endif
    virtual ~SHA256();
    void add(const char *data, size_t size);
    std::string operator()(const char *data, size_t size);
    std::string operator()(const std::string &text);
    std::string get_hash();
    void reset();

private:
#ifndef SWIG
    SHA256_CTX ctx_;
#endif
};

class ZENV_EXPORTS SHA3 {
public:
    // The digest length in bits.
    enum Bits { kBits224 = 224, kBits256 = 256, kBits384 = 384, kBits512 = 512 };

    // Any other length raises std::invalid_argument.
    SHA3(Bits bits);
    SHA3();
#ifndef SWIG
    SHA3(const SHA3 &other);
    SHA3 &operator=(const SHA3 &other);
#endif
    virtual ~SHA3();
    void add(const char *data, size_t size);
    std::string operator()(const char *data, size_t size);
    std::string operator()(const std::string &text);
    std::string get_hash();
    void reset();

private:
#ifndef SWIG
    union State {
        sha3_224_ctx s224;
        sha3_256_ctx s256;
        sha3_384_ctx s384;
        sha3_512_ctx s512;
    };
    State ctx_;
    Bits bits_;
#endif
};

#ifndef SWIG
// Copies: the whole state, member by member (the SHA-3 length with it).
// Exported by the module.
__attribute__((used)) inline MD5::MD5(const MD5 &other) : ctx_(other.ctx_) {}
__attribute__((used)) inline MD5 &MD5::operator=(const MD5 &other) {
    ctx_ = other.ctx_;
    return *this;
}
__attribute__((used)) inline SHA1::SHA1(const SHA1 &other) : ctx_(other.ctx_) {}
__attribute__((used)) inline SHA1 &SHA1::operator=(const SHA1 &other) {
    ctx_ = other.ctx_;
    return *this;
}
__attribute__((used)) inline SHA256::SHA256(const SHA256 &other) : ctx_(other.ctx_) {}
__attribute__((used)) inline SHA256 &SHA256::operator=(const SHA256 &other) {
    ctx_ = other.ctx_;
    return *this;
}
__attribute__((used)) inline SHA3::SHA3() : SHA3(kBits256) {}
__attribute__((used)) inline SHA3::SHA3(const SHA3 &other) : ctx_(other.ctx_), bits_(other.bits_) {}
__attribute__((used)) inline SHA3 &SHA3::operator=(const SHA3 &other) {
    ctx_ = other.ctx_;
    bits_ = other.bits_;
    return *this;
}
#endif

}  // namespace hash
}  // namespace zenv
