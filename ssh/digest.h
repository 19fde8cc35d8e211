#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "ssh/bignum.h"

namespace ox::ssh::util {

// A SHA-1 digest in progress, the only digest of the client (exchange hashes
// and signatures). OpenSSL failures throw openssl_error.
class digest_t {
public:
    static constexpr std::size_t size = 20;

    digest_t();

    void update(const void* bytes, std::size_t length);
    // Feeds the bytes in SSH string form: a 4-byte big-endian length first.
    void update_string(const std::string& bytes);
    // Feeds the number in SSH mpint form.
    void update_mpint(const bignum_t& number);
    // The 20-byte digest; the object is spent afterwards.
    std::string finish();

    // SHA-1 of bytes[0, length).
    static std::string digest(const void* bytes, std::size_t length);

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

} // namespace ox::ssh::util
