#pragma once

#include <openssl/evp.h>

#include "ssh/bignum.h"
#include "ssh/scoped.h"

namespace ox::ssh::util {

// An OpenSSL key (public, or a key pair) behind the EVP interface.
class scoped_key_t : public scoped_t<EVP_PKEY> {
public:
    static void default_destructor(EVP_PKEY* key) { EVP_PKEY_free(key); }

    scoped_key_t() = default;
    // Takes over `key`, freed with default_destructor.
    explicit scoped_key_t(EVP_PKEY* key) : scoped_t(key, default_destructor) {}
    using scoped_t::scoped_t;

    // One of the key's numbers by its OpenSSL name ("n", "e", "p", "q", "g",
    // "pub"); throws openssl_error "EVP_PKEY_get_bn_param" when it has none.
    bignum_t parameter(const char* name) const;
};

// An RSA key.
class scoped_rsa_t : public scoped_key_t {
public:
    using scoped_key_t::scoped_key_t;
    // The public key (e, n), as an "ssh-rsa" key blob holds it.
    static scoped_rsa_t from_public(const bignum_t& e, const bignum_t& n);
};

// A DSA key.
class scoped_dsa_t : public scoped_key_t {
public:
    using scoped_key_t::scoped_key_t;
    // The public key (p, q, g, y), as an "ssh-dss" key blob holds it.
    static scoped_dsa_t from_public(const bignum_t& p, const bignum_t& q, const bignum_t& g, const bignum_t& y);
};

} // namespace ox::ssh::util
