/*
 * Builds a callable that returns n bytes from OpenSSL's RAND_bytes.
 */
#include "ssh/randomizer.h"

#include <openssl/rand.h>

#include "ssh/openssl_error.h"

namespace ox::ssh::util {

std::function<std::string(unsigned)> make_randomizer()
{
    return [](unsigned n) {
        std::string bytes(n, '\0');
        // A request for 0 bytes returns an empty string without calling OpenSSL.
        if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
            throw openssl_error("RAND_bytes");
        return bytes;
    };
}

} // namespace ox::ssh::util
