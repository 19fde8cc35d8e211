#pragma once

#include <openssl/dsa.h>

#include "ssh/scoped.h"

namespace ox::ssh::util {

// A DSA signature (r, s).
class scoped_dsa_sig_t : public scoped_t<DSA_SIG> {
public:
    static void default_destructor(DSA_SIG* signature) { DSA_SIG_free(signature); }

    scoped_dsa_sig_t() = default;
    // Takes over `signature`, freed with default_destructor.
    explicit scoped_dsa_sig_t(DSA_SIG* signature) : scoped_t(signature, default_destructor) {}
    using scoped_t::scoped_t;

    const BIGNUM* r() const noexcept;
    const BIGNUM* s() const noexcept;
};

} // namespace ox::ssh::util
