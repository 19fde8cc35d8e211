/*
 * Wraps an OpenSSL EVP SHA-1 context. Construction initialises it, the update calls feed bytes
 * either raw or in SSH string and mpint wire form, and finish() yields the digest. Each OpenSSL
 * failure becomes openssl_error.
 */
#include "ssh/digest.h"

#include <vector>

#include "ssh/openssl_error.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::util {

digest_t::digest_t() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    if (!context_)
        throw openssl_error("EVP_MD_CTX_create");
    if (EVP_DigestInit_ex(context_.get(), EVP_sha1(), nullptr) != 1)
        throw openssl_error("EVP_DigestInit");
}

void digest_t::update(const void* bytes, std::size_t length)
{
    if (EVP_DigestUpdate(context_.get(), bytes, length) != 1)
        throw openssl_error("EVP_DigestUpdate");
}

void digest_t::update_string(const std::string& bytes)
{
    payload_t length;
    // A 3-byte string feeds 00 00 00 03 and then its three bytes.
    write_uint32(length, static_cast<std::uint32_t>(bytes.size()));
    update(length.data(), length.size());
    update(bytes.data(), bytes.size());
}

void digest_t::update_mpint(const bignum_t& number)
{
    const std::string mpint = number.to_mpint();
    update(mpint.data(), mpint.size());
}

std::string digest_t::finish()
{
    // EVP_MAX_MD_SIZE bounds any digest; for SHA-1, length comes back as 20.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context_.get(), value, &length) != 1)
        throw openssl_error("EVP_DigestFinal");
    return {reinterpret_cast<const char*>(value), length};
}

std::string digest_t::digest(const void* bytes, std::size_t length)
{
    // This is a one-shot helper: a fresh context each call, spent by finish().
    digest_t digest;
    digest.update(bytes, length);
    return digest.finish();
}

} // namespace ox::ssh::util
