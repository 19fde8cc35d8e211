#pragma once

#include <string>

#include <boost/noncopyable.hpp>

#include "ssh/cipher.h"
#include "ssh/cipher_context.h"

namespace ox::ssh::transport {
class algo_factory_impl_t;
}

// "aes128-ctr", "aes192-ctr" and "aes256-ctr" (RFC 4344 section 4).
namespace ox::ssh::transport::cipher {

enum aes_type_t { aes128 = 0, aes192 = 1, aes256 = 2 };

const EVP_CIPHER* aes_ctr_cipher(aes_type_t type);

namespace in {
class aes_ctr_t : boost::noncopyable, public in_cipher_t {
public:
    // Throws openssl_error "EVP_DecryptInit" when OpenSSL refuses key or IV.
    aes_ctr_t(aes_type_t type, const std::string& key, const std::string& iv);
    std::uint8_t block_size() const override { return 16; }
    void decrypt(unsigned char* data, std::size_t n) override { context_.apply(data, n); }

private:
    util::cipher_context_t context_;
};
} // namespace in

namespace out {
class aes_ctr_t : boost::noncopyable, public out_cipher_t {
public:
    // Throws openssl_error "EVP_EncryptInit" when OpenSSL refuses key or IV.
    aes_ctr_t(aes_type_t type, const std::string& key, const std::string& iv);
    std::uint8_t block_size() const override { return 16; }
    void encrypt(unsigned char* data, std::size_t n) override { context_.apply(data, n); }

private:
    util::cipher_context_t context_;
};
} // namespace out

// Registers the cipher of `type` with the key and IV sizes OpenSSL gives it.
void add_aes_ctr(algo_factory_impl_t& factory, aes_type_t type);

} // namespace ox::ssh::transport::cipher
