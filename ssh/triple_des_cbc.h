#pragma once

#include <string>

#include <boost/noncopyable.hpp>

#include "ssh/cipher.h"
#include "ssh/cipher_context.h"

namespace ox::ssh::transport {
class algo_factory_impl_t;
}

// "3des-cbc" (RFC 4253 section 6.3): three-key triple DES in CBC mode.
namespace ox::ssh::transport::cipher {

extern const EVP_CIPHER* const triple_des_cbc_ciph;
extern const unsigned triple_des_cbc_key_size;
extern const unsigned triple_des_cbc_iv_size;

namespace in {
class triple_des_cbc_t : boost::noncopyable, public in_cipher_t {
public:
    // Throws openssl_error "EVP_DecryptInit" when OpenSSL refuses key or IV.
    triple_des_cbc_t(const std::string& key, const std::string& iv);
    std::uint8_t block_size() const override { return context_.block_size(); }
    void decrypt(unsigned char* data, std::size_t n) override { context_.apply(data, n); }

private:
    util::cipher_context_t context_;
};
} // namespace in

namespace out {
class triple_des_cbc_t : boost::noncopyable, public out_cipher_t {
public:
    // Throws openssl_error "EVP_EncryptInit" when OpenSSL refuses key or IV.
    triple_des_cbc_t(const std::string& key, const std::string& iv);
    std::uint8_t block_size() const override { return context_.block_size(); }
    void encrypt(unsigned char* data, std::size_t n) override { context_.apply(data, n); }

private:
    util::cipher_context_t context_;
};
} // namespace out

// Registers "3des-cbc".
void add_3des_cbc(algo_factory_impl_t& factory);

} // namespace ox::ssh::transport::cipher
