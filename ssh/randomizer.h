#pragma once

#include <functional>
#include <string>

namespace ox::ssh::util {

// A source of n random bytes per call, from OpenSSL's cryptographic generator
// (the KEXINIT cookie and the packet padding). Throws openssl_error
// "RAND_bytes" if the generator fails.
std::function<std::string(unsigned)> make_randomizer();

} // namespace ox::ssh::util
