#pragma once

#include <string>

#include "ssh/scoped_key.h"

// The SSH public key blobs (RFC 4253 section 6.6) of the client's two key types.
namespace ox::ssh::util {

// string "ssh-rsa", mpint e, mpint n.
std::string public_key_blob(const scoped_rsa_t& key);
// string "ssh-dss", mpint p, mpint q, mpint g, mpint y.
std::string public_key_blob(const scoped_dsa_t& key);

} // namespace ox::ssh::util
