/*
 * Turns an OpenSSL error code into a std::runtime_error with the failing function's name and
 * OpenSSL's text for the code.
 */
#include "ssh/openssl_error.h"

#include <mutex>
#include <string>

#include <openssl/crypto.h>

namespace ox::ssh {

std::runtime_error openssl_error(const char* function, unsigned long error)
{
    static std::once_flag strings_loaded;
    std::call_once(strings_loaded, [] { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); });
    // The code was read before this body ran, so anything else still queued is dropped here.
    ERR_clear_error();
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return std::runtime_error(std::string(function) + ": " + text);
}

} // namespace ox::ssh
