#include "ssh/sign.h"

#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "ssh/openssl_error.h"

namespace ox::ssh::util {
namespace {

// The SHA-1 signature of `data` in OpenSSL's form for the key's type (the
// PKCS #1 v1.5 block for RSA, a DER DSA-Sig-Value for DSA); `operation` names
// the failure.
std::vector<unsigned char> evp_sign(EVP_PKEY* key, const std::string& data, const char* operation)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
        throw openssl_error("EVP_MD_CTX_create");
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key) != 1)
        throw openssl_error("EVP_DigestInit");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t length = 0;
    if (EVP_DigestSign(context.get(), nullptr, &length, bytes, data.size()) != 1)
        throw openssl_error(operation);
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, bytes, data.size()) != 1)
        throw openssl_error(operation);
    signature.resize(length);
    return signature;
}

} // namespace

std::string rsa_sign(const scoped_rsa_t& key, const std::string& data)
{
    const std::vector<unsigned char> signature = evp_sign(key.get(), data, "RSA_sign");
    return {signature.begin(), signature.end()};
}

scoped_dsa_sig_t dsa_sign(const scoped_dsa_t& key, const std::string& data)
{
    const std::vector<unsigned char> der = evp_sign(key.get(), data, "DSA_do_sign");
    const unsigned char* cursor = der.data();
    DSA_SIG* signature = d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    if (signature == nullptr)
        throw openssl_error("DSA_do_sign");
    return scoped_dsa_sig_t(signature);
}

} // namespace ox::ssh::util
