#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

#include "ssh/mac.h"

namespace ox::ssh::transport {
class algo_factory_impl_t;
}

namespace ox::ssh::transport::mac {

// "hmac-sha1" (20-byte MAC) and "hmac-sha1-96" (its first 12 bytes), keyed
// with 20 bytes (RFC 4253 section 6.4).
class hmac_sha1_t : public mac_t {
public:
    enum digest_size_t { sha1 = 20, sha1_96 = 12 };

    // Throws openssl_error "HMAC_Init" when OpenSSL has no HMAC-SHA1.
    hmac_sha1_t(int mac_length, std::string key);

    std::size_t mac_length() const override { return static_cast<std::size_t>(mac_length_); }
    // HMAC-SHA1 over the sequence number (4 bytes, big-endian) and the data;
    // throws openssl_error "HMAC_Update" or "HMAC_Final".
    std::string compute(std::uint32_t sequence, const unsigned char* data, std::size_t n) override;

private:
    int mac_length_;
    std::string key_;
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context_;
};

// Registers "hmac-sha1" (sha1) or "hmac-sha1-96" (sha1_96); other values register nothing.
void add_hmac_sha1(algo_factory_impl_t& factory, hmac_sha1_t::digest_size_t size);

} // namespace ox::ssh::transport::mac
