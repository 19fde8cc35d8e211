#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/evp.h>

namespace ox::ssh::util {

// One OpenSSL cipher context set up for one direction; it keeps the counter
// or the chaining value from one call to the next.
class cipher_context_t {
public:
    // Throws openssl_error "EVP_EncryptInit" or "EVP_DecryptInit" when
    // OpenSSL refuses the key or the IV.
    cipher_context_t(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, bool encrypt);

    std::uint8_t block_size() const;
    // Transforms the whole blocks of [data, data + n) in place; throws
    // openssl_error "EVP_Cipher".
    void apply(unsigned char* data, std::size_t n);

private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context_;
};

} // namespace ox::ssh::util
