#pragma once

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "ssh/signature_capable_hostkey.h"

namespace ox::ssh {

// The RSA or DSA private key of a PEM file (traditional or PKCS #8), signing
// on `loop`. Throws boost::system::system_error: errno "Cannot open file
// '<path>'"; SSH encrypted_private_key when the file asks for a pass phrase
// (none is ever asked for); the first OpenSSL error in the SSL category
// "Cannot load private key '<path>'" when no key can be read; SSH
// unsupported_private_key_type for a key of another type.
std::unique_ptr<signature_capable_hostkey_t> load_private_key(boost::asio::io_context& loop, const std::string& path);

} // namespace ox::ssh
