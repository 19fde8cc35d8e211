/*
 * Reads each half of a DSA signature; the BIGNUMs returned are borrowed and stay owned by the
 * signature.
 */
#include "ssh/scoped_dsa_sig.h"

namespace ox::ssh::util {

const BIGNUM* scoped_dsa_sig_t::r() const noexcept
{
    const BIGNUM* r = nullptr;
    DSA_SIG_get0(get(), &r, nullptr);
    return r;
}

const BIGNUM* scoped_dsa_sig_t::s() const noexcept
{
    const BIGNUM* s = nullptr;
    DSA_SIG_get0(get(), nullptr, &s);
    return s;
}

} // namespace ox::ssh::util
