// The message digests: lowercase hex digests of the running state (read
// from a copy), of one argument alone, or of nothing yet. SHA-1 and
// SHA-256 through OpenSSL's digest functions on a context held by value,
// which its 1.1.1 interface has (3.0 keeps them, and marks them as
// superseded by contexts it allocates itself); MD5 and SHA-3 on nettle.

// Before any OpenSSL header: the interface this source is written for.
#define OPENSSL_API_COMPAT 10101

#include "zenv/io/hash.h"

#include <cstdint>
#include <stdexcept>

#include "io/digest/keccak.h"

namespace zenv {
namespace hash {

namespace {

std::string hex(const std::uint8_t *digest, std::size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return out;
}

const std::uint8_t *bytes(const char *data) { return reinterpret_cast<const std::uint8_t *>(data); }

// One hash: its context, init, update and digest (nettle's forms).
template <class Ctx, void (*Init)(Ctx *), void (*Update)(Ctx *, size_t, const std::uint8_t *),
          void (*Digest)(Ctx *, size_t, std::uint8_t *), std::size_t Size>
struct Hash {
    static void add(Ctx &ctx, const char *data, std::size_t size) {
        if (data && size) Update(&ctx, size, bytes(data));
    }
    // The digest of a copy: the running state stays.
    static std::string digest(const Ctx &ctx) {
        Ctx copy = ctx;
        std::uint8_t out[Size];
        Digest(&copy, Size, out);
        return hex(out, Size);
    }
    static std::string of(const char *data, std::size_t size) {
        Ctx ctx;
        Init(&ctx);
        add(ctx, data, size);
        return digest(ctx);
    }
};

// OpenSSL's digest functions in nettle's forms (they cannot fail).
void sha1_init(SHA_CTX *ctx) { SHA1_Init(ctx); }
void sha1_update(SHA_CTX *ctx, size_t size, const std::uint8_t *data) { SHA1_Update(ctx, data, size); }
void sha1_digest(SHA_CTX *ctx, size_t, std::uint8_t *out) { SHA1_Final(out, ctx); }
void sha256_init(SHA256_CTX *ctx) { SHA256_Init(ctx); }
void sha256_update(SHA256_CTX *ctx, size_t size, const std::uint8_t *data) { SHA256_Update(ctx, data, size); }
void sha256_digest(SHA256_CTX *ctx, size_t, std::uint8_t *out) { SHA256_Final(out, ctx); }

using Md5 = Hash<md5_ctx, nettle_md5_init, nettle_md5_update, nettle_md5_digest, MD5_DIGEST_SIZE>;
using Sha1 = Hash<SHA_CTX, sha1_init, sha1_update, sha1_digest, SHA_DIGEST_LENGTH>;
using Sha256 = Hash<SHA256_CTX, sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_LENGTH>;
// SHA-3's update: whole blocks through our absorbing loop where it runs
// (zenv/src/io/digest/keccak.h), nettle for a started block and the tail.
template <class Ctx, void (*Update)(Ctx *, size_t, const std::uint8_t *), std::size_t Rate>
void sha3_update(Ctx *ctx, size_t size, const std::uint8_t *data) {
    if (!digest::keccak_fast() || size < Rate) return Update(ctx, size, data);
    if (ctx->index) {
        const std::size_t head = Rate - ctx->index;
        Update(ctx, head, data);
        data += head;
        size -= head;
    }
    if (ctx->index == 0 && size >= Rate) {
        const std::size_t blocks = size / Rate;
        digest::keccak_absorb_bmi(ctx->state.a, data, blocks, Rate / 8);
        data += blocks * Rate;
        size -= blocks * Rate;
    }
    if (size) Update(ctx, size, data);
}

// The four SHA-3 lengths, one alias each.
#define ZN_SHA3(bits)                                                                                    \
    using Sha3_##bits = Hash<sha3_##bits##_ctx, nettle_sha3_##bits##_init,                              \
                             sha3_update<sha3_##bits##_ctx, nettle_sha3_##bits##_update, SHA3_##bits##_BLOCK_SIZE>, \
                             nettle_sha3_##bits##_digest, SHA3_##bits##_DIGEST_SIZE>;
ZN_SHA3(224)
ZN_SHA3(256)
ZN_SHA3(384)
ZN_SHA3(512)
#undef ZN_SHA3

}  // namespace

#define ZN_DIGEST_MEMBERS(Class, Impl, init)                                                             \
    Class::Class() { init(&ctx_); }                                                                      \
    Class::~Class() {}                                                                                   \
    void Class::add(const char *data, size_t size) { Impl::add(ctx_, data, size); }                      \
    std::string Class::operator()(const char *data, size_t size) { return Impl::of(data, size); }        \
    std::string Class::operator()(const std::string &text) { return Impl::of(text.data(), text.size()); } \
    std::string Class::get_hash() { return Impl::digest(ctx_); }                                         \
    void Class::reset() { init(&ctx_); }

ZN_DIGEST_MEMBERS(MD5, Md5, nettle_md5_init)
ZN_DIGEST_MEMBERS(SHA1, Sha1, sha1_init)
ZN_DIGEST_MEMBERS(SHA256, Sha256, sha256_init)
#undef ZN_DIGEST_MEMBERS

// ---- SHA-3: one of four lengths --------------------------------------------

SHA3::SHA3(Bits bits) : bits_(bits) {
    if (bits != kBits224 && bits != kBits256 && bits != kBits384 && bits != kBits512)
        throw std::invalid_argument("SHA3: the digest length must be 224, 256, 384 or 512 bits, not " +
                                    std::to_string(static_cast<int>(bits)));
    reset();
}

SHA3::~SHA3() {}

void SHA3::reset() {
    switch (bits_) {
    case kBits224: nettle_sha3_224_init(&ctx_.s224); break;
    case kBits256: nettle_sha3_256_init(&ctx_.s256); break;
    case kBits384: nettle_sha3_384_init(&ctx_.s384); break;
    case kBits512: nettle_sha3_512_init(&ctx_.s512); break;
    }
}

void SHA3::add(const char *data, size_t size) {
    switch (bits_) {
    case kBits224: Sha3_224::add(ctx_.s224, data, size); break;
    case kBits256: Sha3_256::add(ctx_.s256, data, size); break;
    case kBits384: Sha3_384::add(ctx_.s384, data, size); break;
    case kBits512: Sha3_512::add(ctx_.s512, data, size); break;
    }
}

std::string SHA3::operator()(const char *data, size_t size) {
    switch (bits_) {
    case kBits224: return Sha3_224::of(data, size);
    case kBits256: return Sha3_256::of(data, size);
    case kBits384: return Sha3_384::of(data, size);
    default: return Sha3_512::of(data, size);
    }
}

std::string SHA3::operator()(const std::string &text) { return (*this)(text.data(), text.size()); }

std::string SHA3::get_hash() {
    switch (bits_) {
    case kBits224: return Sha3_224::digest(ctx_.s224);
    case kBits256: return Sha3_256::digest(ctx_.s256);
    case kBits384: return Sha3_384::digest(ctx_.s384);
    default: return Sha3_512::digest(ctx_.s512);
    }
}

}  // namespace hash
}  // namespace zenv
