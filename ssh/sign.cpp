#include "ssh/sign.h"

#include <memory>
#include <vector>

#include <openssl/err.h>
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

// Whether `signature` (OpenSSL's form, as evp_sign makes it) verifies over
// SHA-1 of `data`; 0 from OpenSSL is a wrong signature, below 0 a failure.
bool evp_verify(EVP_PKEY* key, const std::string& data, const unsigned char* signature, std::size_t length,
                const char* operation)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
        throw openssl_error("EVP_MD_CTX_create");
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key) != 1)
        throw openssl_error("EVP_DigestInit");
    const int result = EVP_DigestVerify(context.get(), signature, length,
                                        reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (result < 0)
        throw openssl_error(operation);
    // A wrong signature leaves its reason queued; it is no failure of ours.
    ERR_clear_error();
    return result == 1;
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

bool rsa_verify(const scoped_key_t& key, const std::string& data, const std::string& signature)
{
    return evp_verify(key.get(), data, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                      "RSA_verify");
}

bool dsa_verify(const scoped_key_t& key, const std::string& data, const scoped_dsa_sig_t& signature)
{
    unsigned char* der = nullptr;
    const int length = i2d_DSA_SIG(signature.get(), &der);
    if (length <= 0)
        throw openssl_error("DSA_do_verify");
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, [](unsigned char* p) { OPENSSL_free(p); });
    return evp_verify(key.get(), data, der, static_cast<std::size_t>(length), "DSA_do_verify");
}

} // namespace ox::ssh::util
