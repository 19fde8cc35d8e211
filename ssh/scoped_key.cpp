/*
 * Builds EVP public keys for RSA and DSA from their numbers through an OSSL_PARAM list, and reads
 * single numbers back out of a key. Each OpenSSL failure throws openssl_error named for the
 * failing step. Every temporary OpenSSL object (builder, parameter list, context, fetched number)
 * is held by a unique_ptr, so it is freed both on return and on a throw.
 */
#include "ssh/scoped_key.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include "ssh/openssl_error.h"

namespace ox::ssh::util {
namespace {

using named_number_t = std::pair<const char*, const bignum_t*>;

// A public key of `type` ("RSA", "DSA") from its numbers.
EVP_PKEY* public_key(const char* type, std::initializer_list<named_number_t> numbers)
{
    const std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                                  OSSL_PARAM_BLD_free);
    if (!builder)
        throw openssl_error("OSSL_PARAM_BLD_new");
    for (const auto& [name, number] : numbers)
        if (OSSL_PARAM_BLD_push_BN(builder.get(), name, number->get()) != 1)
            throw openssl_error("OSSL_PARAM_BLD_push_BN");
    const std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                         OSSL_PARAM_free);
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
    // A null parameter array and a null context are both reported under the name
    // EVP_PKEY_CTX_new_from_name.
    if (!params || !context)
        throw openssl_error("EVP_PKEY_CTX_new_from_name");
    EVP_PKEY* key = nullptr;
    // EVP_PKEY_PUBLIC_KEY asks for a key holding only the public parts; the caller owns the
    // returned key and must free it.
    if (EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        throw openssl_error("EVP_PKEY_fromdata");
    return key;
}

} // namespace

bignum_t scoped_key_t::parameter(const char* name) const
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(get(), name, &number) != 1)
        throw openssl_error("EVP_PKEY_get_bn_param");
    // OpenSSL allocated this number; owned frees it when the function returns, after bignum_t is
    // built, even if that construction throws.
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> owned(number, BN_free);
    return bignum_t(number);
}

scoped_rsa_t scoped_rsa_t::from_public(const bignum_t& e, const bignum_t& n)
{
    // The order of the named numbers does not matter, since OpenSSL looks each one up by its name.
    return scoped_rsa_t(public_key("RSA", {{OSSL_PKEY_PARAM_RSA_N, &n}, {OSSL_PKEY_PARAM_RSA_E, &e}}));
}

scoped_dsa_t scoped_dsa_t::from_public(const bignum_t& p, const bignum_t& q, const bignum_t& g, const bignum_t& y)
{
    return scoped_dsa_t(public_key("DSA", {{OSSL_PKEY_PARAM_FFC_P, &p},
                                           {OSSL_PKEY_PARAM_FFC_Q, &q},
                                           {OSSL_PKEY_PARAM_FFC_G, &g},
                                           {OSSL_PKEY_PARAM_PUB_KEY, &y}}));
}

} // namespace ox::ssh::util
