#pragma once

#include <stdexcept>

#include <openssl/err.h>

namespace ox::ssh {

// The failure of an OpenSSL call: "<function>: <OpenSSL's text for error>".
// By default the error is taken from the front of the thread's error queue,
// which is then cleared, so that a later failure does not report this one.
// Not an exception_t: it carries no disconnect reason.
std::runtime_error openssl_error(const char* function, unsigned long error = ERR_get_error());

} // namespace ox::ssh
