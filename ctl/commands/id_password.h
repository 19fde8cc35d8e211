#pragma once

#include <string>

// The password of an archive that the mail service repacked for `id`: the
// first 48 bits of HMAC-SHA-256 keyed with `secret` over `id`, as 8 base64
// characters. Throws system_error EC_UNEXPECTED_ERROR "Cannot compute password".
std::string oc_derive_id_password(const std::string& secret, const std::string& id);
