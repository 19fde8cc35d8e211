/*
 * Sets up the Diffie-Hellman state both roles share: the group's prime, generator 2, a fresh
 * random secret and the public value, and then hands over to the role's initiate(). Hashing is
 * plain SHA-1 through digest_t.
 */
#include "ssh/dh_groupx_sha1.h"

#include <openssl/bn.h>

#include "ssh/digest.h"

namespace ox::ssh::transport::kex_algo {

const char* dh_groupx_sha1_t::name(group_t group)
{
    return group == group1 ? "diffie-hellman-group1-sha1" : "diffie-hellman-group14-sha1";
}

void dh_groupx_sha1_t::start(delegate_t& delegate)
{
    delegate_ = &delegate;
    // The Second Oakley Group and the 2048-bit MODP group, as OpenSSL holds them.
    BIGNUM* prime = group_ == group1 ? BN_get_rfc2409_prime_1024(nullptr) : BN_get_rfc3526_prime_2048(nullptr);
    if (prime == nullptr)
        throw std::bad_alloc();
    p_ = util::bignum_t(prime);
    BN_free(prime);
    g_.set_word(2);
    // The secret's size follows the group, so the larger prime gets the larger secret.
    x_.randomize(group_ == group1 ? 128 : 256);
    util::bignum_t::mod_exp(e_, g_, x_, p_);
    // initiate() runs last because the role sends e_, which must already be computed.
    initiate();
}

std::string dh_groupx_sha1_t::hash(const std::string& data)
{
    return util::digest_t::digest(data.data(), data.size());
}

} // namespace ox::ssh::transport::kex_algo
