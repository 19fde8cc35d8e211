/*
 * Implements the HMAC-SHA1 MAC of the transport layer on OpenSSL's EVP_MAC interface. Each
 * instance fetches one HMAC context set to SHA-1 at construction and keeps the key. Every compute
 * call re-keys that same context, feeds in the packet sequence number and the data, and truncates
 * the result to the configured length. add_hmac_sha1 registers a factory that builds one instance
 * per derived key.
 */
#include "ssh/hmac_sha1.h"

#include <utility>

#include <openssl/core_names.h>

#include "ssh/algo_factory_impl.h"
#include "ssh/openssl_error.h"

namespace ox::ssh::transport::mac {
namespace {

EVP_MAC_CTX* new_hmac_sha1_context()
{
    // Freeing the fetched EVP_MAC on return is allowed because a context created from it holds its
    // own reference.
    const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                                 EVP_MAC_free);
    EVP_MAC_CTX* context = hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr;
    if (context == nullptr)
        throw openssl_error("HMAC_Init");
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // The context is freed here on failure, since no owner holds it yet.
    if (EVP_MAC_CTX_set_params(context, params) != 1) {
        EVP_MAC_CTX_free(context);
        throw openssl_error("HMAC_Init");
    }
    return context;
}

} // namespace

hmac_sha1_t::hmac_sha1_t(int mac_length, std::string key)
    : mac_length_(mac_length), key_(std::move(key)), context_(new_hmac_sha1_context(), EVP_MAC_CTX_free)
{
}

std::string hmac_sha1_t::compute(std::uint32_t sequence, const unsigned char* data, std::size_t n)
{
    // Big-endian, because the MAC input is the 32-bit sequence number followed by the packet:
    // sequence 258 gives the bytes 00 00 01 02.
    const unsigned char sequence_bytes[] = {
        static_cast<unsigned char>(sequence >> 24), static_cast<unsigned char>(sequence >> 16),
        static_cast<unsigned char>(sequence >> 8), static_cast<unsigned char>(sequence)};
    // Initialising with the key again starts a fresh MAC over the same key.
    if (EVP_MAC_init(context_.get(), reinterpret_cast<const unsigned char*>(key_.data()), key_.size(), nullptr)
        != 1)
        throw openssl_error("HMAC_Init");
    if (EVP_MAC_update(context_.get(), sequence_bytes, sizeof sequence_bytes) != 1
        || EVP_MAC_update(context_.get(), data, n) != 1)
        throw openssl_error("HMAC_Update");
    unsigned char value[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_MAC_final(context_.get(), value, &length, sizeof value) != 1)
        throw openssl_error("HMAC_Final");
    // For hmac-sha1-96 the 20-byte digest is cut to its first 12 bytes; for hmac-sha1 all 20 are
    // kept.
    return {reinterpret_cast<const char*>(value), static_cast<std::size_t>(mac_length_)};
}

void add_hmac_sha1(algo_factory_impl_t& factory, hmac_sha1_t::digest_size_t size)
{
    const char* name = size == hmac_sha1_t::sha1 ? "hmac-sha1" : size == hmac_sha1_t::sha1_96 ? "hmac-sha1-96" : nullptr;
    if (name == nullptr)
        return;
    // 20 is the key length requested from key derivation for both variants; the lambda copies
    // size, so each created MAC keeps its own output length.
    factory.add_mac_algo(name, 20,
                         [size](std::string key) { return std::make_unique<hmac_sha1_t>(size, std::move(key)); });
}

} // namespace ox::ssh::transport::mac
