/*
 * Initialises OpenSSL's crypto library once per process, guarded by a static flag that is set only
 * after success, so a failed call can be retried.
 */
#include "ssh/init_openssl.h"

#include <openssl/crypto.h>

#include "ssh/openssl_error.h"
#include "ssh/trace.h"

namespace ox::ssh::util {

void init_openssl()
{
    static bool initialized = false;
    if (initialized)
        return;
    const std::uint64_t options
        = OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG;
    if (OPENSSL_init_crypto(options, nullptr) != 1)
        throw openssl_error("OPENSSL_init_crypto");
    initialized = true;
    trace(trace_common, 2, "OpenSSL initialized");
}

} // namespace ox::ssh::util
